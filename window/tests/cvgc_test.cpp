// The drawing helper: its guards, its shapes in their styles, and the state
// it restores.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/exceptions.h"
#include "testing/window_test_util.h"
#include "window/graphics/cvgc.h"

namespace {

const plat::Rgb kWhite{255, 255, 255};

class DrawingHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::resetColors();
    canvas = std::make_unique<wtest::Canvas>(40, 40);
    vgi_clear(cv().g, TAG_FIXED_WHITE);
    vgi_set_color(cv().g, TAG_SATUR_RED);
  }
  // Made after the colours, whose palette the canvas's context uses.
  std::unique_ptr<wtest::Canvas> canvas;
  wtest::Canvas& cv() { return *canvas; }
  void clear() {
    vgi_clear(cv().g, TAG_FIXED_WHITE);
    vgi_set_color(cv().g, TAG_SATUR_RED);
  }
  plat::Rgb red() const { return wtest::tagColor(TAG_SATUR_RED); }
};

TEST_F(DrawingHelper, ANullVgcThrowsHA) {
  try {
    CVgc c(nullptr);
    FAIL() << "no exception";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "HA");
  }
}

TEST_F(DrawingHelper, OneShapeStylesAreUndone) {
  {
    CVgc c(cv().g);
    c.mLine(CWindowPoint(0, 5), CWindowPoint(39, 5), 4);
    EXPECT_EQ(cv().g->line_style, VGC_SOLID);
    float width = cv().g->line_width;
    c.mXMarker(CWindowPoint(20, 20), 5, 2);
    EXPECT_EQ(cv().g->line_width, width);
    EXPECT_TRUE(cv().is(16, 15, red()));  // two pixels wide
    c.mSetFill(true, 2);
    EXPECT_EQ(cv().g->fill_pattern, VGC_FILL_HATCH);
  }
  EXPECT_EQ(cv().g->fill_pattern, VGC_FILL_SOLID);
  // Dash-dot-dot leaves gaps on its row.
  int on = 0;
  for (int x = 0; x < 39; ++x) on += cv().is(x, 5, red());
  EXPECT_GT(on, 10);
  EXPECT_LT(on, 36);
}

TEST_F(DrawingHelper, RectStylesAndDegenerateBoxes) {
  CVgc c(cv().g);
  // Three concentric outlines fill a 5 x 5 box but for its centre pixel.
  c.mRect(CWindowRect(14, 10, 14, 10), 2);
  EXPECT_EQ(cv().count(red()), 24);
  EXPECT_TRUE(cv().is(12, 12, kWhite));
  EXPECT_TRUE(cv().is(11, 11, red()));
  // On a 2 x 2 box the inner outlines collapse onto it.
  c.mRect(CWindowRect(31, 30, 31, 30), 2);
  EXPECT_EQ(cv().count(red()), 28);
  c.mRect(CWindowRect(39, 0, 5, 35), 7);  // not a style: nothing
  EXPECT_EQ(cv().count(red()), 28);
}

TEST_F(DrawingHelper, PolygonStyleZeroDrawsNothingAndCrosshairsKeepAnOpenCentre) {
  CVgc c(cv().g);
  std::vector<CRealPoint> tri = {{2, 2}, {30, 2}, {2, 30}};
  c.mFillPolygon(tri, 0);
  EXPECT_EQ(cv().count(red()), 0);
  c.mFillPolygon(tri, 1);
  EXPECT_GT(cv().count(red()), 300);

  clear();
  c.mCrosshair(CWindowPoint(20, 20), 10, 1);
  for (int d = -2; d <= 2; ++d) EXPECT_TRUE(cv().is(20 + d, 20, kWhite)) << d;
  EXPECT_TRUE(cv().is(20, 30, red()));
  EXPECT_TRUE(cv().is(21, 12, red()));
  EXPECT_TRUE(cv().is(20, 17, red()));  // offset 0 opens three pixels each way
  EXPECT_TRUE(cv().is(21, 16, red()));
  EXPECT_TRUE(cv().is(21, 17, kWhite));  // offsets +-1 open four
}

TEST_F(DrawingHelper, CircleStyles) {
  CVgc c(cv().g);
  c.mCircle(CWindowPoint(20, 20), 8, 2);
  EXPECT_TRUE(cv().is(28, 20, red()));
  EXPECT_TRUE(cv().is(27, 20, red()));
  EXPECT_TRUE(cv().is(26, 20, red()));
  EXPECT_TRUE(cv().is(25, 20, kWhite));
  clear();
  c.mCircle(CWindowPoint(20, 20), 8, 3);
  EXPECT_TRUE(cv().is(20, 20, red()));
  clear();
  c.mCircle(CWindowPoint(20, 20), 8, 9);
  EXPECT_EQ(cv().count(red()), 0);
}

// World pixels twice as tall as wide: the same world radius in both axes
// is twice as many pixels across as up.
TEST_F(DrawingHelper, WorldEllipseTakesEachRadiusInItsOwnAxis) {
  crd_system window{};
  window.origin_x = window.origin_y = 0;
  window.size_x = 0.5f, window.size_y = 1.0f;
  window.inverse_x = 2.0f, window.inverse_y = 1.0f;
  window.width = window.height = 40;
  vgi_set_view(cv().g, nullptr, &window);
  CVgc c(cv().g);
  c.mWorldEllipse(CRealPoint(10, 20), CRealSize(6, 6), 0);
  Imgloc centre = vgi_world_to_pixel(cv().g, 10, 20);
  ASSERT_EQ(centre.x, 20);
  ASSERT_EQ(centre.y, 20);
  // 12 pixels to either side, 6 up and down.
  EXPECT_TRUE(cv().is(20, 26, red()) || cv().is(20, 25, red()));
  EXPECT_TRUE(cv().is(20, 14, red()));
  EXPECT_TRUE(cv().is(20, 28, kWhite));
  EXPECT_TRUE(cv().is(8, 20, red()));
  EXPECT_TRUE(cv().is(31, 20, red()) || cv().is(32, 20, red()));
  int across = 0;
  for (int x = 0; x < 40; ++x) across += cv().is(x, 20, red());
  EXPECT_EQ(across, 2);
}

}  // namespace
