// The calibration object: when a stored calibration counts as complete, the
// mappings between camera and stage through the calibration cells (inside,
// on shared edges, outside the grid, mirrored rectangles) and the setup log.
#include "cutters/spot_cutter_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/spot_cutter_calib_file.h"
#include "testing/calibration_fixture.h"
#include "cutters/tests/test_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "testing/file_text.h"

namespace {

using cutter_test::fill_calibration;
using cutter_test::stage_to_pixel;

// Checks a stored calibration by passing it through real files and by comparing its mappings with
// a known camera geometry. The completeness tests fill a record, save it through one calibration
// object and read it back through another made for a cutter, so the file in the test's own folder
// is what links the two. The mapping tests leave the disk out: they fill the record of a
// calibration without a cutter and compare both directions with stage_to_pixel. The log test goes
// through the sc_setup_log functions, where the size taken after one entry is the offset for a
// later one. The fixture gives every test fresh parameter folders, so no calibration or log is
// left over from another test.
class SpotCutterCalibrationTest : public cutter_test::CutterFolderTest {
 protected:
  // Rectangles are given as top, left, right, bottom with y pointing up, so (200, 0, 300, 0) is
  // 300 wide and 200 high and agrees with the cutting size.
  std::unique_ptr<cutter_test::TestCutter> cutter(int model) {
    return std::make_unique<cutter_test::TestCutter>(model, true, true, CRealRect(200, 0, 300, 0),
                                                     CRealRect(200, 0, 300, 0), CRealSize(300, 200));
  }
};

// A calibration saved under one model and read by a cutter of another
// model, or missing a part, is loaded but does not count.
TEST_F(SpotCutterCalibrationTest, OnlyAWholeDatedCalibrationOfTheCuttersModelIsComplete) {
  using Change = std::function<void(SpotCutterCalibrationRecord&)>;
  // A row is saved by a cutter of model saved_as after change has altered the filled record, then
  // read by one of model read_as. The stamp goes to mSave and decides whether the file gets a
  // date.
  struct Case {
    const char* what;
    int saved_as, read_as;
    bool stamp;
    Change change;
    bool complete;
  } const cases[] = {
      {"whole, same model", 4, 4, true, [](SpotCutterCalibrationRecord&) {}, true},
      {"model 4 read by model 5", 4, 5, true, [](SpotCutterCalibrationRecord&) {}, false},
      {"pixel size 1.0", 4, 4, true, [](SpotCutterCalibrationRecord& c) { c.m_MMperPix.m_x = 1.0f; }, false},
      {"saved without a date", 1, 1, false, [](SpotCutterCalibrationRecord&) {}, false},
      {"no flat field", 2, 2, true,
       [](SpotCutterCalibrationRecord& c) {
         // The row and column counts go to zero with the cells, so the record describes a table
         // that is absent, not one whose counts contradict its contents.
         c.m_flatFieldCells.clear();
         c.m_flatFieldRows = c.m_flatFieldCols = 0;
       },
       false},
      {"no lens grid", 2, 2, true,
       [](SpotCutterCalibrationRecord& c) {
         c.m_lensGrid.clear();
         c.m_lensGridRows = c.m_lensGridCols = 0;
       },
       false},
      {"no calibration points", 5, 5, true,
       [](SpotCutterCalibrationRecord& c) {
         c.m_calibGrid.clear();
         c.m_calibGridRows = c.m_calibGridCols = 0;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto saver = cutter(c.saved_as);
    {
      // The inner scope ends the writing object before the file is copied or read. It starts out
      // incomplete because no file of this model exists yet: each round removes its files at the
      // end.
      CSpotCutterCalibration calibration(saver.get());
      EXPECT_FALSE(calibration.mIsComplete());
      fill_calibration(calibration.mRecord());
      c.change(calibration.mRecord());
      calibration.mSave(c.stamp);
    }
    // Only the file's place changes. For 4 read by 5, the copy lies where model 5 looks but still
    // says model 4 inside, and that mismatch is what keeps it from being complete. The folder is
    // created first because nothing has been saved for model 5.
    if (c.read_as != c.saved_as) {
      std::filesystem::create_directories(sc_calibration_folder(c.read_as));
      std::filesystem::copy_file(sc_calibration_path(c.saved_as), sc_calibration_path(c.read_as),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    auto reader = cutter(c.read_as);
    CSpotCutterCalibration calibration(reader.get());
    // An incomplete calibration is still a readable one: the load error stays 0 in every row, so
    // callers can't use it to tell whether the calibration counts.
    EXPECT_EQ(calibration.mLoadError(), 0);
    EXPECT_EQ(calibration.mRecord().m_savedModel, c.saved_as);
    EXPECT_EQ(calibration.mRecord().m_calibClock != 0, c.stamp);
    EXPECT_EQ(calibration.mIsComplete(), c.complete);
    EXPECT_EQ(calibration.mIsCalibrated(), c.complete);
    // Without this the next row that uses the model would find a file and fail its first check.
    // When both models are the same, the second remove finds nothing and merely returns false.
    std::filesystem::remove(sc_calibration_path(c.saved_as));
    std::filesystem::remove(sc_calibration_path(c.read_as));
  }
  // A cutter without a file keeps the initial values.
  auto fresh = cutter(4);
  CSpotCutterCalibration calibration(fresh.get());
  // The initial pixel size of 1.0 is also the value that makes a saved record incomplete in the
  // table above, so it works as the mark of a size not yet measured.
  EXPECT_EQ(calibration.mRecord().m_savedModel, kCalibUnsavedModel);
  EXPECT_EQ(calibration.mPixelSizeX(), 1.0f);
  EXPECT_EQ(calibration.mRecord().m_reliable_center_xi, -1);
  EXPECT_EQ(calibration.mRecord().point_layout, kCalibLayoutInitial);
  uint32_t seconds = 1;
  EXPECT_FALSE(calibration.mGetCalibrationTime(&seconds));
}

// A cutter reads its model's calibration when it is made; clearing it saves
// the file undated and leaves the cutter without one.
TEST_F(SpotCutterCalibrationTest, ACutterReadsItsCalibrationAndClearingItUndatesTheFile) {
  {
    // The file has to be there before kv25 is made, since a cutter reads its calibration while it
    // is constructed.
    auto saver = cutter(CSpotCutterTypes::kModelKarvosta25);
    CSpotCutterCalibration calibration(saver.get());
    fill_calibration(calibration.mRecord());
    calibration.mSave(true);
  }
  auto kv25 = cutter(CSpotCutterTypes::kModelKarvosta25);
  ASSERT_NE(kv25->mCalibration(), nullptr);
  EXPECT_TRUE(kv25->mIsCalibrated());
  EXPECT_NE(kv25->mGetCalibrationStatus(), "Uncalibrated");
  EXPECT_EQ(kv25->mGetExposureTime(), 350u);
  // The point goes from stage to pixel by the fixture's formula and back through the cutter, so x
  // has to come out as 42 again.
  EXPECT_NEAR(kv25->mImageToStage(stage_to_pixel({42, 101})).m_x, 42, 1e-3);
  kv25->mClearStoredCalibration();
  EXPECT_EQ(kv25->mCalibration(), nullptr);
  EXPECT_FALSE(kv25->mIsCalibrated());
  EXPECT_EQ(kv25->mGetCalibrationStatus(), "Uncalibrated");
  // Clearing took the object away from kv25, but a new cutter does get one from the file. Its
  // clock is 0, so it does not count, while the grid of 3 rows by 4 columns still has its 12
  // points.
  auto again = cutter(CSpotCutterTypes::kModelKarvosta25);
  EXPECT_FALSE(again->mIsCalibrated());
  EXPECT_EQ(again->mCalibration()->mRecord().m_calibClock, 0);
  EXPECT_EQ(again->mCalibration()->mRecord().m_calibGrid.size(), 12u);
}

// The camera sees the stage at 5 pixels a mm, mirrored in y; the cells'
// maps are exact for such a grid, also beyond it.
TEST_F(SpotCutterCalibrationTest, CameraAndStageMapThroughTheCells) {
  CSpotCutterCalibration calibration;
  fill_calibration(calibration.mRecord());
  struct Case {
    const char* what;
    CRealPoint mm;
  } const cases[] = {
      {"inside a cell", {23.5f, 131.25f}},
      {"a calibration point", {50, 110}},
      {"the shared edge of two cells in a row", {50, 127.5f}},
      {"the shared edge of two rows of cells", {77.5f, 110}},
      {"the grid's corner", {130, 70}},
      {"left of the grid", {-15, 120}},
      {"below the grid", {60, 40}},
      {"beyond the far corner", {160, 175}},
  };
  // Each direction is compared with the exact formula and not just with the other, since two
  // errors that cancel would pass a round trip. At 5 pixels a mm, the tolerance of 5e-3 pixels
  // equals the 1e-3 mm used on the stage side.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CRealPoint px = stage_to_pixel(c.mm);
    const CRealPoint mm = calibration.mCameraToStage(px);
    EXPECT_NEAR(mm.m_x, c.mm.m_x, 1e-3);
    EXPECT_NEAR(mm.m_y, c.mm.m_y, 1e-3);
    const CRealPoint back = calibration.mStageToCamera(c.mm);
    EXPECT_NEAR(back.m_x, px.m_x, 5e-3);
    EXPECT_NEAR(back.m_y, px.m_y, 5e-3);
  }
  // A rectangle whose mapping mirrors y comes back normalised.
  const CRealRect mm(140, 20, 100, 90);  // top, left, right, bottom
  // The stage top of 140 maps to a smaller pixel y than the bottom of 90, so the two change
  // places: 140 gives the bottom of the result and 90 the top.
  const CRealRect px = calibration.mStageRectToCamera(mm);
  EXPECT_TRUE(px.mIsNormal());
  EXPECT_NEAR(px.m_left, stage_to_pixel({20, 0}).m_x, 5e-3);
  EXPECT_NEAR(px.m_right, stage_to_pixel({100, 0}).m_x, 5e-3);
  EXPECT_NEAR(px.m_bottom, stage_to_pixel({0, 140}).m_y, 5e-3);
  EXPECT_NEAR(px.m_top, stage_to_pixel({0, 90}).m_y, 5e-3);
  EXPECT_NEAR(calibration.mImageToStage(stage_to_pixel({33, 99})).m_x, 33, 1e-3);
}

// A distorted grid: a point on the edge two cells share maps the same
// through both, between the edge's two corners.
TEST_F(SpotCutterCalibrationTest, ASharedEdgeMapsBetweenItsCorners) {
  // The reference matters: c is the calibration's own record, so the distortion below reaches the
  // mapping.
  CSpotCutterCalibration calibration;
  SpotCutterCalibrationRecord& c = calibration.mRecord();
  fill_calibration(c);
  // The new point is built from the old x and y before it is assigned, so the second term does not
  // see the changed x. A camera point (300, 300) would become (303, 294).
  for (CalibrationPoint& p : c.m_calibGrid)
    p.cameraPt = CRealPoint(p.cameraPt.m_x + 0.01f * p.cameraPt.m_y, p.cameraPt.m_y - 0.02f * p.cameraPt.m_x);
  // Cells (0, 0) and (0, 1) share the edge of points (0, 1) and (1, 1).
  const CalibrationPoint &a = *calibration.mGetCalibrationPoint(0, 1), &b = *calibration.mGetCalibrationPoint(1, 1);
  // The values 0 and 1 are the corners themselves. At 0.25 the pixel lies a quarter of the way
  // from a to b, and the stage point has to lie a quarter of the way between their robot points.
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    SCOPED_TRACE(t);
    const CRealPoint px(a.cameraPt.m_x + t * (b.cameraPt.m_x - a.cameraPt.m_x),
                        a.cameraPt.m_y + t * (b.cameraPt.m_y - a.cameraPt.m_y));
    const CRealPoint mm = calibration.mCameraToStage(px);
    EXPECT_NEAR(mm.m_x, a.robotPt.m_x + t * (b.robotPt.m_x - a.robotPt.m_x), 1e-3);
    EXPECT_NEAR(mm.m_y, a.robotPt.m_y + t * (b.robotPt.m_y - a.robotPt.m_y), 1e-3);
  }
  // Rows run from 0 to 2 and columns from 0 to 3. One past either end or a negative index gives
  // null, and (2, 3) is the last of the 12 points.
  EXPECT_EQ(calibration.mGetCalibrationPoint(3, 0), nullptr);
  EXPECT_EQ(calibration.mGetCalibrationPoint(0, 4), nullptr);
  EXPECT_EQ(calibration.mGetCalibrationPoint(-1, 0), nullptr);
  EXPECT_EQ(calibration.mGetCalibrationPoint(2, 3), &c.m_calibGrid.back());
}

// A cell needs two rows and two columns of points. Three rows of one or no column, or one row of
// four, have none, and the mappings then return (0, 0) instead of a guess from the points there
// are.
TEST_F(SpotCutterCalibrationTest, WithoutACellBothMappingsGiveTheOrigin) {
  for (int columns : {1, 0}) {
    CSpotCutterCalibration calibration;
    fill_calibration(calibration.mRecord(), 3, columns);
    EXPECT_EQ(calibration.mCameraToStage({300, 300}), CRealPoint(0, 0));
    EXPECT_EQ(calibration.mStageToCamera({30, 100}), CRealPoint(0, 0));
  }
  CSpotCutterCalibration calibration;
  fill_calibration(calibration.mRecord(), 1, 4);
  EXPECT_EQ(calibration.mCameraToStage({300, 300}), CRealPoint(0, 0));
}

// The log's entries carry the model's name; an entry written at an offset
// replaces everything after it, also a longer old tail.
TEST_F(SpotCutterCalibrationTest, TheSetupLogAppendsAndReplacesFromAnOffset) {
  EXPECT_EQ(sc_setup_log_size(), -1);
  std::string text;
  EXPECT_FALSE(sc_setup_log_read(text));
  // Writing at an offset needs an existing file, so this fails and raises an alert, while the
  // append with -1 further down creates the log.
  EXPECT_FALSE(sc_setup_log_append(4, "nowhere", 0));
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0], "Unable to open setup log file.|" + sc_setup_log_path());

  ASSERT_TRUE(sc_setup_log_append(4, "Flat field done.", -1));
  const long after_first = sc_setup_log_size();
  ASSERT_GT(after_first, 0);
  ASSERT_TRUE(sc_setup_log_append(4, "Lens step: a long report\nof two lines and more words than the next", -1));
  // The offset is the end of the first entry, so the lens entry goes. It is longer than its
  // replacement, so overwriting alone would leave its last words behind the new text.
  ASSERT_TRUE(sc_setup_log_append(5, "Robot step.", after_first));
  const std::string file = read_file_text(sc_setup_log_path());
  EXPECT_EQ(file.find("Lens step"), std::string::npos);
  EXPECT_EQ(file.find("more words"), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 12), "Robot step.\n");
  EXPECT_EQ(long(file.size()), sc_setup_log_size());

  // Reading adds to the string it is given, so the text already there has to come out as the first
  // line.
  text = "before\n";
  ASSERT_TRUE(sc_setup_log_read(text));
  std::vector<std::string> read;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    read.push_back(text.substr(at, end - at));
  // One line was there before, and each of the two remaining entries has a heading with the
  // model's name and a line of text: 1 + 2 * 2 = 5.
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0], "before");
  EXPECT_NE(read[1].find(" - Strenix with Gel Head"), std::string::npos) << read[1];
  EXPECT_EQ(read[2], "Flat field done.");
  EXPECT_NE(read[3].find(" - Strenix with Membrane Head"), std::string::npos) << read[3];
  EXPECT_EQ(read[4], "Robot step.");

  // A line longer than a piece comes in pieces of 127 characters.
  ASSERT_TRUE(write_file_text(sc_setup_log_path(), std::string(130, 'x') + "\n\n\ny\n"));
  // Emptied because the read would otherwise append to the earlier log. The 130 characters then
  // come as 127 and 3, and the two empty lines vanish.
  text.clear();
  ASSERT_TRUE(sc_setup_log_read(text));
  EXPECT_EQ(text, std::string(127, 'x') + "\nxxx\ny\n");
}

}  // namespace
