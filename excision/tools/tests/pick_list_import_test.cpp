// Pick lists read, converted and imported: fields and separators, missing
// columns, lines of any length, values that are negative or not finite,
// units, origins, centring and dragging, the Dravelle lists laid on the data
// area, and the import into the request list with its overlap and off-gel
// counts.
#include "excision/tools/pick_list_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/tools/pick_list_import_panel.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "testing/window_fixture.h"

namespace {

// A cutter image of 0.5-unit pixels, 1000 x 800 pixels, its lower left
// corner at (100, 50) of the real coordinates.
const PickListImage kImage = {450, 0.5f, 0.5f, CRealPoint(350, 250)};
const CRealRect kImageRect(450, 100, 600, 50);

PickListPoint at(float x, float y) { return {x, y, "", 0, 0}; }

std::vector<std::pair<float, float>> xy(const std::vector<PickListPoint>& points) {
  std::vector<std::pair<float, float>> out;
  for (const PickListPoint& p : points) out.emplace_back(p.x, p.y);
  return out;
}

std::string field_or_failure(const std::string& line, int column) {
  try {
    return pick_list_field(line, column);
  } catch (const CTLException& e) {
    return std::string("! ") + e.text();
  }
}

TEST(PickListFields, SeparatorsQuotesAndMissingColumns) {
  struct Case {
    std::string line;
    int column;
    std::string field;
  } cases[] = {
      {"a,,b", 1, "a"},
      {"a,,b", 2, "b"},  // a run of separators counts as one
      {"a,,b", 3, "! Column 3 not found in input file.\n"},
      {"a\tb", 2, "b"},  // a tab separates like a comma
      {"   lead,  inner space ", 1, "lead"},
      {"   lead,  inner space ", 2, "inner space "},  // blanks inside a field stay
      {"12.5,7.25\r", 2, "7.25"},
      {"\"x, y\",z", 1, "\"x, y\""},  // quotes keep commas and stay in the field
      {"\"x, y\"tail,z", 1, "\"x, y\"tail"},
      {"\"x, y\",z", 2, "z"},
      {"\"open, to the end", 1, "\"open, to the end"},  // no closing quote
      {"\"open, to the end", 2, "! Column 2 not found in input file.\n"},
      {"", 1, "! Column 1 not found in input file.\n"},
      {",,\t ,", 1, "! Column 1 not found in input file.\n"},
      {"a,b", 0, "! Column 0 not found in input file.\n"},
      {std::string("a\x01" "b", 3), 2, "b"},  // other control characters separate fields too
  };
  for (const Case& c : cases) EXPECT_EQ(field_or_failure(c.line, c.column), c.field) << c.line << " " << c.column;
}

TEST(PickListFields, NumbersReadTheirLongestPrefix) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12.5", 12.5}, {"  7.25mm", 7.25}, {"\"3\"", 0}, {"", 0}, {"1e2,", 100}, {"-4", -4}, {"x9", 0}};
  for (const Case& c : cases) EXPECT_EQ(pick_list_number(c.text), c.value) << c.text;
}

TEST(PickListRead, PointsSkippedLinesAndTheFirstLine) {
  PickListColumns columns;
  columns.spot_number = 3;
  columns.mr = 4;
  columns.pi = 5;
  const std::string text =
      "12.5,7.25,A1,25000,5.5\n"
      "-1,2,A2,1,1\n"    // negative x
      "1,-0.5,A3,1,1\n"  // negative y
      "inf,2,A4,1,1\n"
      "1,nan,A5,1,1\n"
      "1e39,2,A6,1,1\n"  // beyond a float
      "3,4,A7,nan,1\n"   // an Mr that is not a number
      "0,0,\"B 1\",12000,4.25";  // no line feed at the end
  PickListRead read = pick_list_read(text, columns);
  EXPECT_FALSE(read.failed) << read.failure;
  EXPECT_EQ(read.skipped, 6);
  ASSERT_EQ(read.points.size(), 2u);
  EXPECT_EQ(read.points[0], (PickListPoint{12.5f, 7.25f, "A1", 25000, 5.5f}));
  EXPECT_EQ(read.points[1], (PickListPoint{0, 0, "\"B 1\"", 12000, 4.25f}));
  EXPECT_EQ(pick_list_skipped_text(6), "6 points skipped due to negative coordinates.");
  EXPECT_EQ(pick_list_skipped_text(1), "1 point skipped due to negative coordinates.");

  columns = PickListColumns{};
  columns.skip_first_line = true;
  read = pick_list_read("x,y\n1,2\n3,4\n", columns);
  EXPECT_EQ(xy(read.points), (std::vector<std::pair<float, float>>{{1, 2}, {3, 4}}));
}

// A line with fewer fields than the Y column stops the reading; the points
// before it stay.
TEST(PickListRead, AMissingColumnStopsTheReading) {
  const PickListRead read = pick_list_read("1,2\n3\n5,6\n", PickListColumns{});
  EXPECT_TRUE(read.failed);
  EXPECT_EQ(read.failure, "Column 2 not found in input file.\n");
  EXPECT_EQ(xy(read.points), (std::vector<std::pair<float, float>>{{1, 2}}));
}

// A line is read whole, however long: a 100 kB line is one point, not a
// point and a tail of garbage lines.
TEST(PickListRead, LongLinesAreOneLineEach) {
  const std::string padding(100000, ' ');
  PickListColumns columns;
  columns.spot_number = 3;
  const std::string long_spot(100000, 'S');
  const std::string text = "3.5," + padding + "4.5,x\n" + "7," + long_spot.substr(0, 200) + ",9," + padding + "\n" +
                           "1,2," + long_spot + "\n";
  const PickListRead read = pick_list_read(text, columns);
  EXPECT_FALSE(read.failed) << read.failure;
  // The second line's Y is the spot-like text: no number, so 0.
  EXPECT_EQ(xy(read.points), (std::vector<std::pair<float, float>>{{3.5f, 4.5f}, {7, 0}, {1, 2}}));
  ASSERT_EQ(read.points.size(), 3u);
  EXPECT_EQ(read.points[2].spot_number, long_spot);
}

TEST(PickListConvert, UnitsAndOriginsScaleAndFlip) {
  const std::vector<PickListPoint> read = {at(12.5f, 7.25f)};
  struct Case {
    int32_t units, origin;
    std::pair<float, float> scaled;  // before the offset
  } cases[] = {
      {PICK_UNITS_MM, PICK_ORIGIN_LOWER_LEFT, {125, 72.5f}},
      {PICK_UNITS_CM, PICK_ORIGIN_LOWER_LEFT, {1250, 725}},
      {PICK_UNITS_INCHES, PICK_ORIGIN_LOWER_LEFT, {3175, 1841.5f}},
      {PICK_UNITS_PIXELS, PICK_ORIGIN_LOWER_LEFT, {6.25f, 3.625f}},
      {PICK_UNITS_MM, PICK_ORIGIN_UPPER_LEFT, {125, 450 - 72.5f}},
      {PICK_UNITS_PIXELS, PICK_ORIGIN_UPPER_LEFT, {6.25f, 450 - 3.625f}},
  };
  for (const Case& c : cases) {
    PickListPlacement placement;
    placement.units = c.units;
    placement.origin = c.origin;
    const std::vector<PickListPoint> out = pick_list_convert(read, placement, kImage);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].x - placement.offset.m_x, c.scaled.first) << c.units << " " << c.origin;
    EXPECT_FLOAT_EQ(out[0].y - placement.offset.m_y, c.scaled.second) << c.units << " " << c.origin;
  }
}

// Points in real units are centred on the image until they are dragged; a
// change of units centres them again, a change of origin after a drag only
// forgets the offset.
TEST(PickListConvert, CentringDraggingAndChanges) {
  const std::vector<PickListPoint> read = {at(10, 20), at(30, 40), at(50, 90)};
  PickListPlacement placement;
  auto mean = [](const std::vector<PickListPoint>& points) {
    double x = 0, y = 0;
    for (const PickListPoint& p : points) x += p.x, y += p.y;
    return std::pair{float(x / double(points.size())), float(y / double(points.size()))};
  };
  std::vector<PickListPoint> out = pick_list_convert(read, placement, kImage);
  EXPECT_EQ(mean(out), (std::pair{350.0f, 250.0f}));
  // The spread of the points is kept: 10 real units a millimetre.
  EXPECT_FLOAT_EQ(out[2].x - out[0].x, 400);

  // Drag by (+15, -5): while dragging the points follow; after the release
  // the offset holds the way and nothing is centred again.
  pick_list_drag_press(placement, CRealPoint(200, 200));
  pick_list_drag_motion(placement, CRealPoint(215, 195));
  out = pick_list_convert(read, placement, kImage);
  EXPECT_EQ(mean(out), (std::pair{365.0f, 245.0f}));
  pick_list_drag_release(placement);
  EXPECT_FALSE(placement.dragging);
  out = pick_list_convert(read, placement, kImage);
  EXPECT_EQ(mean(out), (std::pair{365.0f, 245.0f}));

  // A new origin forgets the offset: the points stand at their bare
  // flipped positions.
  pick_list_set_origin(placement, PICK_ORIGIN_UPPER_LEFT);
  out = pick_list_convert(read, placement, kImage);
  EXPECT_EQ(xy(out), (std::vector<std::pair<float, float>>{{100, 250}, {300, 50}, {500, -450}}));

  // New units centre the points again.
  pick_list_set_units(placement, PICK_UNITS_CM);
  out = pick_list_convert(read, placement, kImage);
  EXPECT_EQ(mean(out), (std::pair{350.0f, 250.0f}));
  EXPECT_FLOAT_EQ(out[2].x - out[0].x, 4000);
  // Pixels are never centred: the offset stays 0.
  pick_list_set_units(placement, PICK_UNITS_PIXELS);
  out = pick_list_convert(read, placement, kImage);
  EXPECT_EQ(xy(out), (std::vector<std::pair<float, float>>{{5, 440}, {15, 430}, {25, 405}}));
}

// A value a float holds may pass the float range once scaled: that point is
// left out of the conversion and of the centring, the others stay.
TEST(PickListConvert, PointsThatOverflowTheUnitsAreLeftOut) {
  const PickListRead read = pick_list_read("10,20\n3e38,1\n30,40\n1,3e38\n", PickListColumns{});
  ASSERT_EQ(read.points.size(), 4u);  // all finite as read
  for (int32_t units : {PICK_UNITS_MM, PICK_UNITS_CM, PICK_UNITS_INCHES}) {
    PickListPlacement placement;
    placement.units = units;
    const std::vector<PickListPoint> out = pick_list_convert(read.points, placement, kImage);
    ASSERT_EQ(out.size(), 2u) << units;
    EXPECT_FLOAT_EQ((out[0].x + out[1].x) / 2, 350) << units;
    EXPECT_FLOAT_EQ((out[0].y + out[1].y) / 2, 250) << units;
  }
}

// In the pick-list mode pixel (1, 1) lands on the data area's upper left
// corner, pixel (px, py) at (left + (px - 1) w, top - (py - 1) h).
TEST(PickListConvert, DravellePixelsLandOnTheDataArea) {
  struct Case {
    CRealRect area;
    std::pair<float, float> first_pixel;
  } cases[] = {
      {CRealRect(400, 150, 500, 100), {150, 400}},
      {CRealRect(), {0, 0}},  // no data area
  };
  const std::vector<PickListPoint> read = {at(1, 1), at(11, 21)};
  for (const Case& c : cases) {
    PickListPlacement placement;
    placement.units = PICK_UNITS_PIXELS;
    placement.origin = PICK_ORIGIN_UPPER_LEFT;
    placement.offset = pick_list_data_area_offset(c.area, kImage);
    const std::vector<PickListPoint> out = pick_list_convert(read, placement, kImage);
    EXPECT_EQ(xy(out), (std::vector<std::pair<float, float>>{
                           c.first_pixel, {c.first_pixel.first + 10 * 0.5f, c.first_pixel.second - 20 * 0.5f}}))
        << c.area.m_left;
  }
  const PickListColumns d = pick_list_dravelle_columns();
  const PickListRead read_file =
      pick_list_read("SSP\tX\tY\tName\tMr\tpI\n1203\t11\t21\tspot\t25000\t5.5\n", d);
  ASSERT_EQ(read_file.points.size(), 1u);
  EXPECT_EQ(read_file.points[0], (PickListPoint{11, 21, "1203", 25000, 5.5f}));
}

TEST(PickListColumns, TheXAndYFieldsAreCoupled) {
  struct Case {
    int x, y;
    bool type_x;
    int typed;
    int new_x, new_y;
  } cases[] = {
      {1, 2, true, 3, 3, 4},  {1, 2, true, -5, 5, 6},  {1, 2, false, 1, 2, 1},
      {3, 4, false, 3, 2, 3}, {1, 2, false, 7, 1, 7}, {2, 3, false, -2, 1, 2},
  };
  for (const Case& c : cases) {
    PickListColumns columns;
    columns.x = c.x;
    columns.y = c.y;
    if (c.type_x) pick_list_type_x_column(columns, c.typed);
    else pick_list_type_y_column(columns, c.typed);
    EXPECT_EQ((std::pair{columns.x, columns.y}), (std::pair{c.new_x, c.new_y})) << c.x << c.y << c.typed;
  }
}

// The 1.0 mm tip: requests closer than 10 units overlap.
class PickListImportTest : public cutter_test::CutterFolderTest {
 protected:
  void SetUp() override {
    CutterFolderTest::SetUp();
    cutter = std::make_unique<cutter_test::TestCutter>(1, true, true, CRealRect(500, 0, 700, 0),
                                                       CRealRect(420, 120, 580, 60), CRealSize(46, 36));
    CExcisionToolOptions o;
    o.mSetTipChoice(CExcisionToolOptions::kTip10);
    o.mSelectPlateType(MTP_TYPE_96_WELL);
    list = std::make_unique<CExcisionRequestList>(cutter.get(), o);
  }
  std::unique_ptr<cutter_test::TestCutter> cutter;
  std::unique_ptr<CExcisionRequestList> list;
};

TEST_F(PickListImportTest, OverlappingAndOffGelPointsAreCounted) {
  list->mAddPointRequest(CRealPoint(200, 200));
  const std::vector<PickListPoint> points = {
      {205, 205, "near", 1, 1},    // 7.1 units from the request: overlaps
      {300, 300, "S1", 25000, 5.5f},
      {90, 300, "left", 1, 1},     // left of the image: not added
      {590, 440, "corner", 2, 2},  // on the image, outside the cutting area
      {300, 300.5f, "again", 1, 1},  // overlaps the point just added
  };
  // The cutting area in image coordinates for the test.
  auto cuttable = [](const CRealPoint& p) { return p.m_x >= 120 && p.m_x <= 580 && p.m_y >= 60 && p.m_y <= 420; };
  std::vector<std::pair<int, int>> progress;
  const PickListImportCounts counts = pick_list_import(
      *list, points, kImageRect, cuttable, [&progress](int done, int total) { progress.emplace_back(done, total); });
  EXPECT_EQ(counts.added, 2);
  EXPECT_EQ(counts.overlapping, 2);
  EXPECT_EQ(counts.off_gel, 2);
  EXPECT_EQ(progress.size(), points.size());
  EXPECT_EQ(progress.back(), (std::pair{5, 5}));
  ASSERT_EQ(list->mCountRequests(), 3);
  const CExcisionRequest& added = *list->mRequests()[1];
  EXPECT_EQ(added.mGetSpotNumber(), "S1");
  EXPECT_EQ(pick_list_import_messages(counts),
            (std::vector<std::string>{"2 cuts overlap other cuts.", "2 cuts are off the gel."}));
  EXPECT_EQ(pick_list_import_messages({1, 1, 1}),
            (std::vector<std::string>{"1 cut overlaps another.", "1 cut is off the gel."}));
  EXPECT_TRUE(pick_list_import_messages({3, 0, 0}).empty());
}

// Through the progress panel: the overlapping point is counted in the alert.
class PickListImportShown : public WindowTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
  }
  void TearDown() override {
    tear_down();
    WindowTest::TearDown();
  }
};

TEST_F(PickListImportShown, OneOverlappingCutIsReported) {
  cutter_test::TestCutter cutter(1, true, true, CRealRect(500, 0, 700, 0), CRealRect(420, 120, 580, 60),
                                 CRealSize(46, 36));
  CExcisionToolOptions o;
  o.mSetTipChoice(CExcisionToolOptions::kTip10);
  CExcisionRequestList list(&cutter, o);
  list.mAddPointRequest(CRealPoint(300, 300));
  Gvrwin* image = window(100, 100, 299, 299);
  const PickListImportCounts counts = pick_list_import_with_progress(
      list, {PickListPoint{309, 300, "", 0, 0}, PickListPoint{200, 200, "", 0, 0}}, kImageRect, nullptr, image);
  EXPECT_EQ(counts.overlapping, 1);
  EXPECT_EQ(list.mCountRequests(), 2);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"1 cut overlaps another.|"});
}

}  // namespace
