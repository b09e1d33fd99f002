/*
 * Draws through the vgi_* and dsp_* calls and reads the pixels back, so each expectation is about
 * the picture or the state of the context and not about how it was reached. A Canvas supplies a
 * context on a bitmap, a palette bitmap or a window. The usual order is clear, then set the
 * colour, then draw, then look, because clearing also changes the current colour. Coordinates
 * count from 0 at the bottom-left with y going up, and both corners of a box belong to it. The
 * colour tables and the 16-bit limit are shared between tests, so the fixture resets them around
 * each one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "window/windows/native_windows.h"

#include "testing/window_test_util.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"

using wtest::Canvas;
using wtest::tagColor;

namespace {

const plat::Rgb kWhite{255, 255, 255};

// SetUp puts the colour tables back before each test, which matters after a test that freed the
// palette. TearDown switches the 16-bit limit off, because the test that turns it on leaves it on
// and later shapes would be refused.
class Vgc : public ::testing::Test {
 protected:
  void SetUp() override { wtest::resetColors(); }
  void TearDown() override { gfx_set_sixteen_bit_limit(false); }
};

// One shape and what it must leave on a white canvas. The bounds are inclusive and must match
// exactly; the red points must be painted and the white points must be untouched, which catches
// shapes that are filled, mirrored or one pixel too long.
struct ShapeCase {
  const char* name;
  std::function<void(vgc*)> draw;
  Imgbox bounds;  // of the red pixels
  int count;      // of the red pixels; -1 not checked
  std::vector<Imgloc> red, white;
};

// Runs each row of the table on three kinds of target, so a difference between bitmap and window
// drawing shows up under the name of the shape.
TEST_F(Vgc, PrimitivesDrawTheirPixels) {
  // Counts follow from inclusive ends. The line from x 5 to 15 has 15 - 5 + 1 = 11 pixels. The
  // outline 2..10 by 3..8 is 9 wide and 6 high: two rows of 9 plus two sides of 4 between them, 26
  // pixels, so that no corner is counted twice.
  const ShapeCase cases[] = {
      {"horizontal line keeps its end pixel", [](vgc* g) { vgi_line(g, 5, 5, 15, 5); },
       {{5, 5}, {15, 5}}, 11, {{5, 5}, {15, 5}}, {{4, 5}, {16, 5}}},
      {"vertical line, y up", [](vgc* g) { vgi_line(g, 3, 2, 3, 12); }, {{3, 2}, {3, 12}}, 11,
       {{3, 2}, {3, 12}}, {{3, 13}}},
      {"diagonal line", [](vgc* g) { vgi_line(g, 0, 0, 9, 9); }, {{0, 0}, {9, 9}}, 10,
       {{0, 0}, {5, 5}, {9, 9}}, {{1, 0}}},
      {"rectangle outline", [](vgc* g) { vgi_rect(g, 2, 3, 10, 8); }, {{2, 3}, {10, 8}},
       2 * 9 + 2 * 4, {{2, 3}, {10, 3}, {10, 8}, {2, 8}}, {{6, 5}}},
      {"filled rectangle is inclusive", [](vgc* g) { vgi_fill_rect(g, 2, 3, 10, 8); },
       {{2, 3}, {10, 8}}, 9 * 6, {{6, 5}}, {{11, 3}, {2, 9}}},
      {"filled rectangle of swapped corners",
       [](vgc* g) { vgi_fill_rect_r(g, {{10, 8}, {2, 3}}); }, {{2, 3}, {10, 8}}, 9 * 6, {}, {}},
      {"circle", [](vgc* g) { vgi_circle(g, 20, 15, 5); }, {{15, 10}, {25, 20}}, -1,
       {{25, 15}, {15, 15}, {20, 20}, {20, 10}}, {{20, 15}}},
      {"filled circle", [](vgc* g) { vgi_fill_circle(g, 20, 15, 5); }, {{15, 10}, {25, 20}}, -1,
       {{20, 15}, {18, 17}}, {{15, 10}}},
      {"ellipse", [](vgc* g) { vgi_ellipse(g, 20, 15, 8, 3); }, {{12, 12}, {28, 18}}, -1,
       {{28, 15}, {20, 18}}, {{20, 15}}},
      {"quarter arc counter-clockwise from +x", [](vgc* g) { vgi_arc(g, 20, 15, 8, 0, 90); },
       {{20, 15}, {28, 23}}, -1, {{28, 15}, {20, 23}}, {{12, 15}, {20, 7}}},
      {"pie", [](vgc* g) { vgi_pie(g, 20, 15, 8, 90, 90); }, {{12, 15}, {20, 23}}, -1,
       {{16, 19}}, {{24, 19}, {16, 11}}},
      {"filled polygon", [](vgc* g) {
         // The slanted side runs along x + y = 14. Point (2, 11) has the sum 13 and is inside,
         // while (11, 11) has 22 and stays white although it lies within the bounds.
         Imgloc p[3] = {{2, 2}, {12, 2}, {2, 12}};
         vgi_fill_polygon(g, p, 3);
       }, {{2, 2}, {12, 12}}, -1, {{3, 3}, {2, 11}}, {{11, 11}}},
      {"triangle outline", [](vgc* g) { vgi_triangle(g, 20, 10, 6); }, {{14, 6}, {26, 18}}, -1,
       {{14, 6}, {26, 6}, {20, 18}}, {{20, 10}}},
      {"filled triangle", [](vgc* g) { vgi_fill_triangle(g, 20, 10, 6); }, {{14, 6}, {26, 18}},
       -1, {{20, 10}, {20, 16}}, {{14, 7}}},
      {"polyline through points", [](vgc* g) {
         // Unlike vgi_line, this call leaves out the very last point. The first leg gives x 1..9
         // and the second y 1..9, so 18 pixels in all, and (10, 10) stays white.
         int xs[3] = {1, 10, 10}, ys[3] = {1, 1, 10};
         vgi_polyline_to(g, 3, xs, ys);
       }, {{1, 1}, {10, 9}}, 9 + 9, {{1, 1}, {10, 1}, {10, 9}}, {{10, 10}}},
  };
  // The same pictures on a memory bitmap, a palette bitmap and a native window.
  plat::headless::install({400, 300});
  gfxwin* root = gfx_build_window(nullptr, nullptr, 0, nullptr, "rootwin");
  // Inclusive corners: 59 - 20 + 1 = 40 wide and 49 - 20 + 1 = 30 high, the same size as the
  // bitmap canvases, so one table of expectations fits all three.
  Imgbox box{{20, 20}, {59, 49}};
  gfxwin* window = gfx_build_window(root, &box, 0, nullptr, "shapes");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->width, 40);
  gfx_show_deferred();
  for (int target = 0; target < 3; ++target) {
    for (const ShapeCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(target == 0 ? "bitmap" : target == 1 ? "palette bitmap" : "window");
      // Bitmap targets get a new canvas for each case, but the window is shared by all cases and
      // still shows the shape before.
      std::unique_ptr<Canvas> made =
          target == 2 ? std::make_unique<Canvas>(40, 30, window)
                      : std::make_unique<Canvas>(40, 30, target == 0 ? plat::PixelFormat::Rgb32
                                                                     : plat::PixelFormat::Index8);
      Canvas& cv = *made;
      // Removes what the previous case left in the shared window; otherwise its red pixels would
      // widen the bounds.
      vgi_clear(cv.g, TAG_FIXED_WHITE);
      // Has to come after the clear, which leaves white as the current colour.
      vgi_set_color(cv.g, TAG_SATUR_RED);
      c.draw(cv.g);
      cv.snapshot();
      plat::Rgb red = tagColor(TAG_SATUR_RED);
      Imgbox b;
      // Stops here if nothing red was drawn, as there would be no bounds to compare.
      ASSERT_TRUE(cv.bounds(red, &b));
      EXPECT_EQ(b.first.x, c.bounds.first.x);
      EXPECT_EQ(b.first.y, c.bounds.first.y);
      EXPECT_EQ(b.last.x, c.bounds.last.x);
      EXPECT_EQ(b.last.y, c.bounds.last.y);
      if (c.count >= 0) {
        EXPECT_EQ(cv.count(red), c.count);
      }
      for (const Imgloc& p : c.red) EXPECT_TRUE(cv.is(p.x, p.y, red)) << p.x << "," << p.y;
      for (const Imgloc& p : c.white) EXPECT_TRUE(cv.is(p.x, p.y, kWhite)) << p.x << "," << p.y;
    }
  }
  // By now the last canvas on the window is gone, since each one ends with its round of the loop.
  gfx_destroy_window(root);
}

TEST_F(Vgc, ClipIsIntersectedWithTheDrawable) {
  Canvas cv(30, 20);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  Imgbox clip{{20, 5}, {40, 12}};
  vgi_set_clip(cv.g, &clip);
  vgi_set_color(cv.g, TAG_FIXED_BLUE);
  vgi_fill_rect(cv.g, 0, 0, 29, 19);
  Imgbox b;
  ASSERT_TRUE(cv.bounds(tagColor(TAG_FIXED_BLUE), &b));
  EXPECT_EQ(b.first.x, 20);
  EXPECT_EQ(b.first.y, 5);
  EXPECT_EQ(b.last.x, 29);
  EXPECT_EQ(b.last.y, 12);
  // A null clip opens the whole drawable again. The line on column 0 lies outside the old clip, so
  // its 20 pixels prove that the clip is gone.
  vgi_set_clip(cv.g, nullptr);
  vgi_set_color(cv.g, TAG_FIXED_GREEN);
  vgi_line(cv.g, 0, 0, 0, 19);
  EXPECT_EQ(cv.count(tagColor(TAG_FIXED_GREEN)), 20);
}

TEST_F(Vgc, WorldAndImageCoordinates) {
  Canvas cv(50, 40);
  // Half a world unit per pixel; world (0, 0) at pixel (10, 5).
  crd_system window{};
  window.origin_x = 0;
  window.origin_y = 0;
  window.reference_x = 10;
  window.reference_y = 5;
  window.size_x = window.size_y = 0.5f;
  // Image pixels are two world units wide, image pixel (0, 0) at world (1, 1).
  crd_system image{};
  image.origin_x = image.origin_y = 1;
  image.size_x = image.size_y = 2;
  image.width = image.height = 10;
  // The image system comes first and the window system second. Both are of the same type, so
  // swapping them would compile and give wrong positions.
  vgi_set_view(cv.g, &image, &window);
  // A pixel is the reference plus the world distance from the origin divided by the unit size: 10
  // + 3 / 0.5 = 16 and 5 + 2 / 0.5 = 9.
  Imgloc p = vgi_world_to_pixel(cv.g, 3, 2);
  EXPECT_EQ(p.x, 16);
  EXPECT_EQ(p.y, 9);
  // World (-5, -2.5) is pixel (0, 0), the first one visible. World x -6 falls on pixel -2, and
  // world y 20 on pixel 45, beyond the 40 rows.
  EXPECT_TRUE(vgi_world_point_visible(cv.g, 0, 0));
  EXPECT_TRUE(vgi_world_point_visible(cv.g, -5, -2.5));
  EXPECT_FALSE(vgi_world_point_visible(cv.g, -6, 0));
  EXPECT_FALSE(vgi_world_point_visible(cv.g, 0, 20));

  plat::Rgb red = tagColor(TAG_SATUR_RED), blue = tagColor(TAG_SATUR_BLUE);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_SATUR_RED);
  vgi_world_line(cv.g, 0, 0, 5, 0);  // pixels 10 ... 20 on row 5
  EXPECT_TRUE(cv.is(10, 5, red));
  EXPECT_TRUE(cv.is(20, 5, red));
  EXPECT_FALSE(cv.is(21, 5, red));
  vgi_set_color(cv.g, TAG_SATUR_BLUE);
  // Image pixel (1, 2) is world (3, 5), window pixel (16, 15); (3, 2) is (20, 15).
  vgi_image_line(cv.g, 1, 2, 3, 2);
  // Image coordinates go through world coordinates first. The far end, image x 3, is world 1 + 2 *
  // 3 = 7 and so pixel 10 + 14 = 24, which is still drawn.
  EXPECT_TRUE(cv.is(16, 15, blue));
  EXPECT_TRUE(cv.is(24, 15, blue));
  EXPECT_FALSE(cv.is(25, 15, blue));
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_SATUR_RED);
  // The corners become pixels (6, 3) and (14, 11): 10 - 2 / 0.5 = 6 and 5 - 1 / 0.5 = 3, then 10 +
  // 4 = 14 and 5 + 6 = 11.
  vgi_world_fill_rect(cv.g, -2, -1, 2, 3);
  Imgbox b;
  ASSERT_TRUE(cv.bounds(red, &b));
  EXPECT_EQ(b.first.x, 6);
  EXPECT_EQ(b.first.y, 3);
  EXPECT_EQ(b.last.x, 14);
  EXPECT_EQ(b.last.y, 11);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_SATUR_RED);
  vgi_world_circle(cv.g, 5, 5, 3);  // centre (20, 15), radius 6 pixels
  ASSERT_TRUE(cv.bounds(red, &b));
  EXPECT_EQ(b.first.x, 14);
  EXPECT_EQ(b.last.x, 26);
  EXPECT_EQ(b.last.y, 21);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_SATUR_RED);
  vgi_image_rect(cv.g, 0, 0, 2, 1);  // world (1,1)-(5,3): pixels (12,7)-(20,11)
  ASSERT_TRUE(cv.bounds(red, &b));
  EXPECT_EQ(b.first.x, 12);
  EXPECT_EQ(b.first.y, 7);
  EXPECT_EQ(b.last.x, 20);
  EXPECT_EQ(b.last.y, 11);
  // A line width given in pixels is kept in world units.
  // Bitmaps start with a line of a third of a point: 0.44 pixels.
  EXPECT_EQ(vgi_set_line_width(cv.g, 3), 0);
  // Three pixels of half a unit are 1.5 units, and the pen made from that is 3 pixels wide again.
  EXPECT_FLOAT_EQ(cv.g->line_width, 1.5f);
  EXPECT_EQ(dsp_hdc(cv.g)->pen().width, 3);
}

// Uses the device's counters of pens and brushes made to show that setting an unchanged colour
// costs nothing.
TEST_F(Vgc, PensAndBrushesAreMadeOnlyWhenTheStateChanged) {
  Canvas cv(10, 10);
  dsp_device* d = cv.g->device;
  vgi_set_color(cv.g, TAG_FIXED_RED);
  // Read after the first colour is set, so the pen made for that colour is not counted below.
  int pens = d->pens_made, brushes = d->brushes_made;
  vgi_set_color(cv.g, TAG_FIXED_RED);
  EXPECT_EQ(d->pens_made, pens);
  EXPECT_EQ(d->brushes_made, brushes);
  gfx_palentry e{0, 1, 2, 3, 0};
  // The setter returns the state it replaces, whether a tag or a direct colour, and that value can
  // be handed to vgi_restore_color.
  vgc_color saved = vgi_set_color_rgb(cv.g, e);
  EXPECT_EQ(saved.tag, TAG_FIXED_RED);
  EXPECT_FALSE(saved.direct);
  EXPECT_EQ(d->pens_made, pens + 1);
  vgi_set_color_rgb(cv.g, e);
  EXPECT_EQ(d->pens_made, pens + 1);
  // Going back to the tag is a change again and needs the second new pen. The returned value
  // carries the direct colour, whose green of 2 is checked after restoring it.
  vgc_color direct = vgi_set_color(cv.g, TAG_FIXED_RED);
  EXPECT_TRUE(direct.direct);
  EXPECT_EQ(d->pens_made, pens + 2);
  vgi_restore_color(cv.g, direct);
  EXPECT_TRUE(cv.g->color.direct);
  EXPECT_EQ(cv.g->color.entry.green, 2);

  // A number that is no usable tag is handed back and leaves the direct colour in place.
  EXPECT_EQ(vgi_set_color_checked(cv.g, 400), 400);
  EXPECT_TRUE(cv.g->color.direct);
  vgi_set_color_checked(cv.g, TAG_FIXED_BLUE);
  EXPECT_EQ(cv.g->color.tag, TAG_FIXED_BLUE);

  // Clearing makes its tag the current colour and does not put the old one back, so callers must
  // set their colour afterwards.
  vgi_clear(cv.g, TAG_FIXED_GREEN);
  EXPECT_EQ(cv.g->color.tag, TAG_FIXED_GREEN);
  EXPECT_TRUE(cv.is(5, 5, tagColor(TAG_FIXED_GREEN)));
}

TEST_F(Vgc, LineStylesAndWidths) {
  Canvas cv(40, 10);
  const plat::DeviceContext* dc = dsp_hdc(cv.g);
  vgi_set_line_width(cv.g, 5);
  EXPECT_EQ(dc->pen().width, 5);
  EXPECT_EQ(dc->pen().style, plat::PenStyle::Solid);
  // A dashed pen is made one pixel wide, but the context keeps the width of 5, which returns as
  // soon as the style is solid again.
  vgi_set_line_style(cv.g, VGC_DASHED);
  EXPECT_EQ(dc->pen().width, 1);
  EXPECT_EQ(dc->pen().style, plat::PenStyle::Dash);
  // Style 4 gives a solid pen. The return value is the style that was set before.
  EXPECT_EQ(vgi_set_line_style(cv.g, 4), VGC_DASHED);
  EXPECT_EQ(dc->pen().style, plat::PenStyle::Solid);
  EXPECT_EQ(dc->pen().width, 5);

  // A dotted line leaves gaps; a solid one does not.
  vgi_set_line_width(cv.g, 1);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  vgi_set_line_style(cv.g, VGC_DOTTED);
  vgi_line(cv.g, 0, 2, 39, 2);
  vgi_set_line_style(cv.g, VGC_SOLID);
  vgi_line(cv.g, 0, 6, 39, 6);
  int dotted = 0, solid = 0;
  for (int x = 0; x < 40; ++x) {
    dotted += cv.is(x, 2, {0, 0, 0});
    solid += cv.is(x, 6, {0, 0, 0});
  }
  EXPECT_EQ(solid, 40);
  // The limits leave the exact dash pattern open: anything from 11 to 29 of the 40 pixels passes.
  EXPECT_GT(dotted, 10);
  EXPECT_LT(dotted, 30);

  // Value 1 of the scaled width is one pixel on a window-like device.
  vgi_set_line_width_scaled(cv.g, 1);
  EXPECT_EQ(dc->pen().width, 1);
}

TEST_F(Vgc, FillPatterns) {
  Canvas cv(16, 16);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  vgi_fill_pattern(cv.g, VGC_FILL_PATTERN);
  dsp_hdc(cv.g)->setBackgroundMode(plat::BackgroundMode::Transparent);
  vgi_fill_rect(cv.g, 0, 0, 15, 15);
  // The pattern sets half of the 16 x 16 = 256 pixels.
  EXPECT_EQ(cv.count({0, 0, 0}), 128);
  vgi_clear(cv.g, TAG_FIXED_WHITE);  // the pattern stays on
  // A clear covers every pixel even while a pattern is selected; with the pattern applied, half of
  // the black would have remained.
  EXPECT_EQ(cv.count({0, 0, 0}), 0);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  vgi_fill_pattern(cv.g, VGC_FILL_HATCH);
  vgi_fill_rect(cv.g, 0, 0, 15, 15);
  int hatch = cv.count({0, 0, 0});
  EXPECT_GT(hatch, 0);
  EXPECT_LT(hatch, 128);
  vgi_fill_pattern(cv.g, VGC_FILL_SOLID);
  vgi_fill_rect(cv.g, 0, 0, 15, 15);
  EXPECT_EQ(cv.count({0, 0, 0}), 256);
}

// Calls with too few points or without a device report it in their result and leave the picture
// alone.
TEST_F(Vgc, DegenerateCallsDrawNothing) {
  Canvas cv(20, 20);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  Imgloc one[1] = {{5, 5}};
  EXPECT_EQ(vgi_polyline(cv.g, 0, one), 0);
  EXPECT_EQ(vgi_polyline(cv.g, 1, one), 0);
  int xs[1] = {3}, ys[1] = {3};
  EXPECT_EQ(vgi_polyline_to(cv.g, 1, xs, ys), 0);
  EXPECT_EQ(cv.count({0, 0, 0}), 0);

  // This context was never attached to a device. Each kind of call has its own failure value: -1,
  // a null bitmap or 0.
  vgc* bare = vgi_new(VGC_PRINTER);
  EXPECT_EQ(dsp_end_doc(bare), -1);
  EXPECT_EQ(dsp_new_bitmap(bare, 10, 10), nullptr);
  EXPECT_EQ(vgi_line(bare, 0, 0, 5, 5), 0);
  vgi_free(bare);
}

TEST_F(Vgc, SixteenBitLimit) {
  Canvas cv(20, 20);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  // The centre is at y 16394 and the radius 16384, so the lowest point touches y 10. The top is at
  // 32778, just past 32767, the largest signed 16-bit number.
  EXPECT_EQ(vgi_circle(cv.g, 10, 16384 + 10, 16384), 1);
  EXPECT_GT(cv.count({0, 0, 0}), 0);  // the bottom of the huge circle crosses row 10
  gfx_set_sixteen_bit_limit(true);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  EXPECT_EQ(vgi_circle(cv.g, 10, 16384 + 10, 16384), 0);
  // With the limit on, a line wholly outside the 20 x 20 bitmap returns 0. The next one starts and
  // ends outside but crosses it, so it returns 1 and paints all 20 columns.
  EXPECT_EQ(vgi_line(cv.g, 30, 30, 40, 35), 0);
  EXPECT_EQ(cv.count({0, 0, 0}), 0);
  EXPECT_EQ(vgi_line(cv.g, -10, 5, 40, 5), 1);
  EXPECT_EQ(cv.count({0, 0, 0}), 20);
}

TEST_F(Vgc, BitmapsCopyWithYUp) {
  Canvas cv(20, 20);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  // A 6 x 4 bitmap: bottom row red, the rest blue (rows are stored top-down).
  dsp_bitmap* b = dsp_make_bitmap(plat::PixelFormat::Rgb32, 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      b->surface->setRawPixel(x, y, y == 3 ? 0xFF0000u : 0x0000FFu);
  // Three pixels wide and two high, smaller than the bitmap, so (5, 2) and (2, 4) just outside
  // must stay white.
  Imgbox box{{2, 2}, {4, 3}};
  EXPECT_EQ(dsp_put_bitmap(cv.g, box, b, nullptr), 0);
  // The copy starts at the bitmap's bottom-left: row 2 gets red, row 3 blue.
  EXPECT_TRUE(cv.is(2, 2, {255, 0, 0}));
  EXPECT_TRUE(cv.is(4, 2, {255, 0, 0}));
  EXPECT_TRUE(cv.is(3, 3, {0, 0, 255}));
  EXPECT_TRUE(cv.is(5, 2, kWhite));
  EXPECT_TRUE(cv.is(2, 4, kWhite));
  // The source point also counts from the bottom: y 1 is the row above the red one, hence blue.
  Imgloc src{0, 1};
  Imgbox one{{10, 10}, {10, 10}};
  dsp_put_bitmap(cv.g, one, b, &src);
  EXPECT_TRUE(cv.is(10, 10, {0, 0, 255}));
  dsp_free_bitmap(b);
}

// In restore mode a shape decides which pixels change, and the backing store decides their colour.
TEST_F(Vgc, RestoreModeTakesShapesBack) {
  Canvas cv(20, 20);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  dsp_bitmap* dib = dsp_ensure_dib(cv.g);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->bits_per_pixel, 8);  // kind 7 backing stores hold palette indices
  // The backing store holds green where the picture is.
  uint8_t green = uint8_t(gfx_color_table()[TAG_SATUR_GREEN].index);
  // Raw values are written here, so they must be palette indices and not colours.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) dib->surface->setRawPixel(x, y, green);
  vgi_set_restore_mode(cv.g, true);
  vgi_set_color(cv.g, TAG_FIXED_BLACK);
  vgi_rect(cv.g, 3, 4, 12, 9);
  plat::Rgb g = tagColor(TAG_SATUR_GREEN);
  EXPECT_EQ(cv.count({0, 0, 0}), 0);
  // The outline is 10 wide and 6 high: 20 pixels for the rows and 8 for the sides between them.
  // Black is absent although it is the current colour.
  EXPECT_EQ(cv.count(g), 2 * 10 + 2 * 4);
  EXPECT_TRUE(cv.is(3, 4, g));
  EXPECT_TRUE(cv.is(12, 9, g));
  EXPECT_TRUE(cv.is(7, 6, kWhite));
  vgi_set_restore_mode(cv.g, false);
  vgi_rect(cv.g, 3, 4, 12, 9);
  EXPECT_EQ(cv.count({0, 0, 0}), 28);
}

TEST_F(Vgc, PaletteBitmapsStoreTableIndices) {
  Canvas cv(8, 8, plat::PixelFormat::Index8);
  vgi_clear(cv.g, TAG_FIXED_RED);
  // Two views of one pixel: the stored value is the index from the colour table, and reading it
  // through the palette gives the colour of the tag.
  EXPECT_EQ(cv.surface().rawPixel(3, 3), gfx_color_table()[TAG_FIXED_RED].index);
  EXPECT_TRUE(cv.is(3, 3, tagColor(TAG_FIXED_RED)));
  // On palette devices a colour value draws as its nearest tag.
  vgi_set_color_spec(cv.g, ColorSpec{{60, 0, 178, 2}});
  EXPECT_EQ(cv.g->color.tag, TAG_FIXED_GREEN);
  // A context of the RGB kind keeps the exact value as a direct colour, and even a table row set
  // on it becomes direct.
  vgc* rgb = vgi_new(VGC_WINDOW_RGB);
  vgi_set_color_spec(rgb, ColorSpec{{60, 0, 178, 2}});
  EXPECT_TRUE(rgb->color.direct);
  EXPECT_EQ(rgb->color.entry.green, 178);
  vgi_set_color_row(rgb, TAG_WIN_BG);
  EXPECT_TRUE(rgb->color.direct);
  EXPECT_EQ(rgb->color.entry.blue, 130);
  vgi_free(rgb);
}

}  // namespace

namespace {

// Attaching fails cleanly without a palette: it returns -1, writes a message and leaves the
// context without a device, so the same context can be attached later.
TEST_F(Vgc, AttachNeedsThePalette) {
  // Fonts are prepared while the palette still exists, because the successful attach below selects
  // one.
  wtest::ensureFonts();
  gfx_free_palette();
  wtest::DebugCapture capture;
  dsp_bitmap* b = dsp_make_bitmap(plat::PixelFormat::Rgb32, 4, 4);
  vgc* g = vgi_new(VGC_BITMAP);
  g->pixel_height = 4;
  EXPECT_EQ(dsp_attatch(g, nullptr, nullptr, b), -1);
  EXPECT_EQ(g->device, nullptr);
  EXPECT_NE(capture.text().find("Missing palette in dsp_attatch.\n"), std::string::npos);
  wtest::resetColors();
  EXPECT_EQ(dsp_attatch(g, nullptr, nullptr, b), 0);
  EXPECT_EQ(g->font.number, 2);  // attaching selects font 2
  // The first call ends the attachment; the second finds no device and returns -1.
  EXPECT_EQ(dsp_end_doc(g), 0);
  EXPECT_EQ(dsp_end_doc(g), -1);
  vgi_free(g);
  dsp_free_bitmap(b);
}

}  // namespace
