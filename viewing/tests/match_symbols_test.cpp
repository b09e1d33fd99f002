// The match symbols drawn headless: with show_landmark_symbol on, a
// landmark is a triangle in 223 edged in 201 and a manual match a small
// square (225, or 224 for an added spot), whatever the label; off, a
// labelled match is a box with its letter, an unlabelled one as with the
// option on; a large font caps the box at 25 world units without the
// letter. The sheet is kept as match_symbols.png in the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/coordinate_systems.h"
#include "platform/png_writer.h"
#include "shell/preferences.h"
#include "testing/test_output.h"
#include "testing/window_test_util.h"
#include "viewing/match_symbols.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/vgc.h"

namespace {

class MatchSymbols : public ::testing::Test {
 protected:
  static constexpr int kWidth = 360, kHeight = 240;

  void SetUp() override {
    wtest::resetColors();
    wtest::ensureFonts();
    saved_ = user_preferences().gel;
    canvas = std::make_unique<wtest::Canvas>(kWidth, kHeight);
    vgi_clear(canvas->g, TAG_FIXED_OFFWHITE);
    gfx_select_font(canvas->g, LARGE_SANS_FONT, 0, 0);
  }
  void TearDown() override {
    canvas.reset();
    user_preferences().gel = saved_;
  }

  // Pixels of the tag within the box of half side r around (x, y).
  int ink(int tag, int x, int y, int r) const {
    const plat::Rgb c = wtest::tagColor(tag);
    int n = 0;
    for (int j = y - r; j <= y + r; ++j)
      for (int i = x - r; i <= x + r; ++i) n += canvas->is(i, j, c);
    return n;
  }
  // Pixels other than the background within the box of half side r.
  int marked(int x, int y, int r) const {
    return (2 * r + 1) * (2 * r + 1) - ink(TAG_FIXED_OFFWHITE, x, y, r);
  }
  // The bounds of the tag's pixels within the box of half side r.
  Imgbox bounds(int tag, int x, int y, int r) const {
    const plat::Rgb c = wtest::tagColor(tag);
    Imgbox b{{x + r + 1, y + r + 1}, {x - r - 1, y - r - 1}};
    for (int j = y - r; j <= y + r; ++j)
      for (int i = x - r; i <= x + r; ++i)
        if (canvas->is(i, j, c)) {
          b.first.x = std::min(b.first.x, i), b.first.y = std::min(b.first.y, j);
          b.last.x = std::max(b.last.x, i), b.last.y = std::max(b.last.y, j);
        }
    return b;
  }
  float fontHeight() const { return canvas->g->font.world_height; }

  // One row of the sheet: landmark, manual and added-spot manual match.
  void drawRow(int y, int label) {
    draw_landmark_symbol(canvas->g, 60, float(y), label);
    draw_manual_match_symbol(canvas->g, 160, float(y), label, 0);
    draw_manual_match_symbol_alt(canvas->g, 260, float(y), label ? label + 1 : 0);
  }

  std::unique_ptr<wtest::Canvas> canvas;
  GelDisplayPrefs saved_{};
};

TEST_F(MatchSymbols, ShapesByOptionLabelAndFont) {
  const float f = fontHeight();
  ASSERT_GT(f, 8);
  // Row 1: the option on, labelled; row 2: the option off, labelled; row 3:
  // the option off, without a label.
  user_preferences().gel.show_landmark_symbol = true;
  drawRow(200, 'a');
  user_preferences().gel.show_landmark_symbol = false;
  drawRow(140, 'a');
  drawRow(80, 0);
  // Row 4: four world units a pixel, so that half the font height passes 25.
  crd_system w{};
  w.size_x = w.size_y = 4;
  vgi_set_view(canvas->g, nullptr, &w);
  gfx_select_font(canvas->g, LARGE_SANS_FONT, 0, 0);
  const float large = fontHeight();
  ASSERT_GE(kMsymBoxPart * large, kMsymBoxCap);
  draw_landmark_symbol(canvas->g, 60 * 4, 25 * 4, 'd');
  draw_manual_match_symbol(canvas->g, 160 * 4, 25 * 4, 'e', MSYM_TAG_MANUAL);
  plat::writePng(gvtest::testOutputPath("match_symbols.png"), canvas->surface(), *gfx_palette());

  const int r = 30;
  for (int y : {200, 80}) {
    SCOPED_TRACE(y);
    // The triangle in 223 with its edge in 201, nothing of the manual
    // colours; a square of half side 0.3 F in 225 and in 224.
    EXPECT_GT(ink(MSYM_TAG_LANDMARK, 60, y, r), 10);
    EXPECT_GT(ink(MSYM_TAG_EDGE, 60, y, r), 10);
    const Imgbox t = bounds(MSYM_TAG_EDGE, 60, y, r);
    EXPECT_NEAR(t.last.x - t.first.x, 2 * (0.4 * f + 1), 2.5);
    EXPECT_GT(t.last.y, y + 0.4 * f) << "the apex points up";
    EXPECT_LT(t.first.y, y);
    for (auto [x, tag] : {std::pair{160, int(MSYM_TAG_MANUAL)}, std::pair{260, int(MSYM_TAG_ADDED)}}) {
      const Imgbox s = bounds(tag, x, y, r);
      EXPECT_NEAR(s.last.x - s.first.x, 2 * 0.3 * f, 1.5) << tag;
      EXPECT_NEAR(s.last.y - s.first.y, 2 * 0.3 * f, 1.5) << tag;
      // An outline: its middle is empty.
      EXPECT_EQ(ink(tag, x, y, int(0.3 * f) - 2), 0) << tag;
      EXPECT_EQ(ink(MSYM_TAG_EDGE, x, y, r), 0) << tag;
    }
  }
  // The option off with a label: boxes of half side 0.5 F, three lines
  // thick, each with its letter inside, in the symbol's colour.
  for (auto [x, tag] : {std::pair{60, int(MSYM_TAG_LANDMARK)}, std::pair{160, int(MSYM_TAG_MANUAL)},
                        std::pair{260, int(MSYM_TAG_ADDED)}}) {
    SCOPED_TRACE(tag);
    const Imgbox b = bounds(tag, x, 140, r);
    EXPECT_NEAR(b.last.x - b.first.x, 2 * 0.5 * f, 1.5);
    EXPECT_NEAR(b.last.y - b.first.y, 2 * 0.5 * f, 1.5);
    EXPECT_EQ(ink(MSYM_TAG_EDGE, x, 140, r), 0) << "no triangle";
    EXPECT_GT(marked(x, 140, int(0.5 * f) - 3), 5) << "the letter";
    EXPECT_EQ(ink(tag, b.first.x + 1, b.first.y + 1, 1), 9) << "three nested outlines";
  }
  // The large font: a box of half side 25 world units (6 pixels) and no
  // letter inside it.
  for (auto [x, tag] : {std::pair{60, int(MSYM_TAG_LANDMARK)}, std::pair{160, int(MSYM_TAG_MANUAL)}}) {
    SCOPED_TRACE(tag);
    const Imgbox b = bounds(tag, x, 25, 20);
    EXPECT_NEAR(b.last.x - b.first.x, 2 * 25 / 4.0, 1.5);
    EXPECT_EQ(marked(x, 25, 2), 0) << "no letter";
    EXPECT_EQ(ink(MSYM_TAG_EDGE, x, 25, 20), 0);
  }
}

TEST_F(MatchSymbols, RectangleSetterOrdersOnlyWhenAsked) {
  struct Case {
    float left, bottom, right, top;
    bool order;
    CRealRect want;  // top, left, right, bottom
  } cases[] = {
      {1, 2, 3, 4, false, CRealRect(4, 1, 3, 2)},
      {3, 2, 1, 4, false, CRealRect(4, 3, 1, 2)},
      {3, 4, 1, 2, true, CRealRect(4, 1, 3, 2)},
      {1, 4, 3, 2, true, CRealRect(4, 1, 3, 2)},
      {-5, -1, -5, -1, true, CRealRect(-1, -5, -5, -1)},
  };
  for (const Case& c : cases) {
    CRealRect r(9, 9, 9, 9);
    EXPECT_EQ(&frect_set(r, c.left, c.bottom, c.right, c.top, c.order), &r);
    EXPECT_EQ(r, c.want) << c.left << " " << c.bottom << " " << c.right << " " << c.top << " " << c.order;
  }
}

}  // namespace
