// The cross-section plot: the strips of a 400 x 300 window, the values
// along the row and the column through the pixel (through the scan's
// quantity table) against NumPy, the three
// channels of a colour window each read through its own view, a profile of
// largest value 0 left undrawn, the fitted spot model drawn over a filtered
// image's profiles, the lines of the corner box's texts, and the refusal
// of a point in the plot.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "detection/tests/gel_window_fixture.h"
#include "foundation/coordinate_systems.h"
#include "testing/python_runner.h"
#include "viewing/cross_section_plot.h"
#include "viewing/tests/scan_windows.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/rgb_mapper.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/image_access.h"

namespace {

// A seeded pattern of 8-bit values (a linear congruential sequence).
int seeded(int c, int r, int salt) { return int((uint32_t(c * 7919 + r * 104729 + salt) * 2654435761u) >> 24); }

bool operator==(const Imgbox& a, const Imgbox& b) {
  return a.first.x == b.first.x && a.first.y == b.first.y && a.last.x == b.last.x && a.last.y == b.last.y;
}

class CrossSection : public viewtest::ScanWindowTest {
 protected:
  // The quantity table of the scan in the window's slot.
  static std::vector<uint16_t> table_of(Gvrwin* w, int slot) {
    ImageAccess* a = w->slots[slot].access;
    const uint16_t* t = a ? a->mClaimQtyTable() : nullptr;
    if (!t) return {};
    std::vector<uint16_t> out(t, t + a->mQtyTableLength());
    a->mReleaseQtyTable();
    return out;
  }
};

TEST(CrossSectionLayout, StripsOfAWindowAndTheCursorsOutsideThem) {
  EXPECT_EQ(cross_section_strip(400, 300), 75);
  EXPECT_EQ(cross_section_strip(300, 400), 75);
  EXPECT_EQ(cross_section_strip(99, 500), 24);
  const Imgbox whole{{0, 0}, {399, 299}};
  struct Case {
    Imgbox range, horizontal, vertical, corner;
  } cases[] = {
      // The image fills the window: the strips along the top and the left.
      {whole, {{75, 225}, {399, 299}}, {{0, 0}, {74, 224}}, {{0, 225}, {74, 299}}},
      // An image inset in the window: the strips stay at its edges.
      {{{100, 20}, {349, 199}}, {{100, 200}, {349, 274}}, {{25, 20}, {99, 199}}, {{25, 200}, {99, 274}}},
  };
  for (const Case& c : cases) {
    const CrossSectionLayout l = cross_section_layout(c.range, whole, 75);
    EXPECT_TRUE(l.horizontal == c.horizontal) << l.horizontal.first.x << "," << l.horizontal.first.y;
    EXPECT_TRUE(l.vertical == c.vertical) << l.vertical.first.x << "," << l.vertical.last.y;
    EXPECT_TRUE(l.corner == c.corner) << l.corner.first.x << "," << l.corner.last.x;
  }
  const CrossSectionLayout l = cross_section_layout(whole, whole, 75);
  EXPECT_TRUE(cross_section_valid(l, whole, {200, 100}));
  EXPECT_FALSE(cross_section_valid(l, whole, {200, 225}));  // in the horizontal strip
  EXPECT_FALSE(cross_section_valid(l, whole, {74, 100}));   // in the vertical strip
  EXPECT_FALSE(cross_section_valid(l, whole, {400, 100}));  // outside the range
}

// The texts of the corner box stand on lines of their own, top to bottom:
// each value under its title, none on another's line.
TEST(CrossSectionLayout, TheCornerTextsStandOnLinesOfTheirOwn) {
  constexpr int kTop = 299, kHeight = 13;
  struct Case {
    bool verbose;
    int channels;
  } cases[] = {{false, 1}, {true, 1}, {false, 3}, {true, 3}};
  for (const Case& c : cases) {
    const CrossSectionTextRows r = cross_section_text_rows(kTop, kHeight, c.verbose, c.channels);
    ASSERT_EQ(r.values.size(), std::size_t(c.channels));
    ASSERT_EQ(r.maxima.size(), std::size_t(c.channels));
    std::vector<int> lines = {r.position_title, r.position};
    if (c.verbose) lines.push_back(r.pixel);
    lines.push_back(r.quantity_title);
    lines.insert(lines.end(), r.values.begin(), r.values.end());
    lines.push_back(r.max_title);
    lines.insert(lines.end(), r.maxima.begin(), r.maxima.end());
    EXPECT_EQ(lines.front(), kTop - kHeight);
    for (std::size_t k = 1; k < lines.size(); ++k)
      EXPECT_GE(lines[k - 1] - lines[k], kHeight) << "verbose " << c.verbose << ", " << c.channels << " channels: line " << k;
    // A value line 1.2 lines under its title, a title 1.6 lines under what
    // comes before it.
    EXPECT_EQ(r.quantity_title - r.values.front(), int(1.2 * kHeight));
    EXPECT_EQ(r.values.back() - r.max_title, int(1.6 * kHeight));
    EXPECT_EQ(r.max_title - r.maxima.front(), int(1.2 * kHeight));
  }
}

TEST_F(CrossSection, TheValuesShownAreTheRowAndColumnThroughThePixel) {
  constexpr int kWidth = 200, kHeight = 150;
  Gvrwin* w = image_window();
  show(w, viewtest::scan_of(kWidth, kHeight, 1, [](int c, int r) { return seeded(c, r, 85); }));
  CrossSectionPlot plot(w);
  ASSERT_TRUE(plot.mSetCursorPixel(w->gc, {231, 117}));
  EXPECT_FALSE(plot.mSetCursorPixel(w->gc, {231, 260}));  // in the strip: the cursor stays
  EXPECT_EQ(plot.layout.horizontal.first.y, 225);
  EXPECT_EQ(plot.layout.horizontal.last.y, 299);
  EXPECT_EQ(plot.layout.vertical.last.x, 74);
  plot.mSetUpChannels();
  ASSERT_TRUE(plot.mDraw(w->gc));
  ASSERT_EQ(plot.channels.size(), 1u);
  const CrossSectionChannel& c = plot.channels[0];
  EXPECT_EQ(c.index, 0);
  EXPECT_TRUE(c.profile_drawn);

  std::ostringstream input;
  input << kWidth << ' ' << kHeight;
  for (int r = 0; r < kHeight; ++r)
    for (int x = 0; x < kWidth; ++x) input << ' ' << seeded(x, r, 85);
  const std::vector<uint16_t> table = table_of(w, SLOT_GREY);
  ASSERT_EQ(table.size(), 256u);
  input << ' ' << table.size();
  for (uint16_t v : table) input << ' ' << v;
  input << ' ' << c.image_pixel.x << ' ' << c.image_pixel.y;
  std::string text, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("viewing/tests/trace_reference.py"), "section", input.str(), &text, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(text);
  for (const std::vector<double>* shown : {&c.row, &c.column}) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream values(line);
    std::vector<double> numpy;
    for (double v; values >> v;) numpy.push_back(v);
    EXPECT_EQ(*shown, numpy);
  }
  EXPECT_EQ(c.value, c.row[std::size_t(c.image_pixel.x)]);
}

TEST_F(CrossSection, EachChannelOfAColourWindowIsReadThroughItsOwnView) {
  Gvrwin* w = image_window(0x4000001);
  ASSERT_EQ(w->gc->kind, VGC_WINDOW_RGB);
  // Three images of different sizes, so that the views differ.
  const int sizes[4][2] = {{0, 0}, {200, 150}, {100, 75}, {160, 60}};
  for (int ch = RGB_CHANNEL_RED; ch <= RGB_CHANNEL_BLUE; ++ch)
    show(w, viewtest::scan_of(sizes[ch][0], sizes[ch][1], 1, [ch](int c, int r) { return seeded(c, r, ch); }), ch);
  w->current_slot = SLOT_RGB;
  CrossSectionPlot plot(w);
  const Imgloc at{240, 130};
  ASSERT_TRUE(plot.mSetCursorPixel(w->gc, at));
  plot.mSetUpChannels();
  ASSERT_TRUE(plot.mDraw(w->gc));
  ASSERT_EQ(plot.channels.size(), 3u);
  std::vector<Imgloc> pixels;
  for (const CrossSectionChannel& c : plot.channels) {
    SCOPED_TRACE(c.index);
    ASSERT_TRUE(vgi_select_rgb_channel(w->gc, c.index));
    const crd_view& v = w->gc->view;
    const Imgloc want = crd_real_to_pixel(crd_pixel_to_real(at, v.window), v.image);
    EXPECT_EQ(c.image_pixel.x, want.x);
    EXPECT_EQ(c.image_pixel.y, want.y);
    const std::vector<uint16_t> table = table_of(w, c.index);
    ASSERT_EQ(table.size(), 256u);
    ASSERT_EQ(c.row.size(), std::size_t(sizes[c.index][0]));
    ASSERT_EQ(c.column.size(), std::size_t(sizes[c.index][1]));
    for (int x = 0; x < sizes[c.index][0]; ++x) ASSERT_EQ(c.row[std::size_t(x)], table[std::size_t(seeded(x, want.y, c.index))]) << x;
    for (int y = 0; y < sizes[c.index][1]; ++y) ASSERT_EQ(c.column[std::size_t(y)], table[std::size_t(seeded(want.x, y, c.index))]) << y;
    pixels.push_back(c.image_pixel);
  }
  EXPECT_NE(pixels[0].x, pixels[1].x);  // the views are the channels' own
}

TEST_F(CrossSection, AProfileOfLargestValueZeroIsNotDrawnAndAPointInThePlotIsRefused) {
  Gvrwin* w = image_window();
  show(w, viewtest::scan_of(200, 150, 2, [](int, int) { return 0; }));
  CommandRecord inside = record(XS_CMD_CROSS_SECTION, w, {30, 100});
  EXPECT_EQ(cmd_cross_section(&inside), -1);
  EXPECT_EQ(alert_texts(), std::vector<std::string>{
                               "The cursor is in the plot area.\n\nCenter the image on the area of interest\nand try again."});
  EXPECT_EQ(CrossSectionPlot::mFind(w), nullptr);
  CrossSectionPlot plot(w);
  ASSERT_TRUE(plot.mSetCursorPixel(w->gc, {200, 100}));
  plot.mSetUpChannels();
  ASSERT_TRUE(plot.mDraw(w->gc));
  ASSERT_EQ(plot.channels.size(), 1u);
  EXPECT_EQ(plot.channels[0].largest, 0);
  EXPECT_FALSE(plot.channels[0].profile_drawn);
  EXPECT_TRUE(plot.horizontal_drawn && plot.vertical_drawn);
}

class CrossSectionModel : public gwtest::GelWindowTest {};

TEST_F(CrossSectionModel, TheFittedSpotModelIsDrawnOverAFilteredImagesProfiles) {
  const std::vector<gwtest::PaintedSpot> spots = {{150, 100, 5, 3000}, {230, 60, 4, 2500}};
  ASSERT_NE(open_gel(300, 200, spots), nullptr);
  WsGspFileItem* item = place_spots(spots);
  ASSERT_NE(item, nullptr);
  // The gel image in front again, its gel spots beside it.
  gim->mShowInWindow(window, gwtest::kGwPrepareView, SLOT_CLAIM_HOLD);
  settle();
  CrossSectionPlot plot(window);
  const Imgloc at = crd_real_to_pixel(real_of(150, 100), window->gc->view.window);
  ASSERT_TRUE(plot.mSetCursorPixel(window->gc, at));
  plot.mSetUpChannels();
  ASSERT_TRUE(plot.mDraw(window->gc));
  ASSERT_EQ(plot.channels.size(), 1u);
  EXPECT_EQ(plot.channels[0].gel_spots, item->mGetGelSpots());
  EXPECT_TRUE(plot.channels[0].profile_drawn);
  EXPECT_TRUE(plot.channels[0].model_drawn);
}

}  // namespace
