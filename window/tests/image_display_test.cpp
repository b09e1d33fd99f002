/*
 * Checks how image pixels become window pixels. CTransform turns contrast limits and gamma into a
 * table from pixel value to grey level, a crd_view says which image pixel lies under each window
 * pixel, and the vgi image calls combine the two into a backing store and, on request, the window.
 * The first tests run the table and row operations on plain arrays; the fixture tests draw a small
 * zoomed image and recompute each expected pixel independently. Window y counts up from the bottom
 * while surface rows count down from the top, hence the repeated kWinH - 1 - y.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "window/windows/native_windows.h"

#include "foundation/exceptions.h"
#include "testing/window_test_util.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "window/startup/layer_reset.h"

using wtest::Canvas;

namespace {

// At zoom 2 the image covers 20 by 16 pixels of the 40 by 30 window, so background is left on all
// four sides.
constexpr int kWinW = 40, kWinH = 30, kImgW = 10, kImgH = 8;
constexpr uint32_t kBackground = 0x00102030;  // red 0x10, green 0x20, blue 0x30
const plat::Rgb kBackgroundRgb{0x10, 0x20, 0x30};

ImgState stateOf(float low, float high, float gamma) {
  ImgState s;
  s.mincon = low;
  s.maxcon = high;
  s.mSetGamma(gamma);
  return s;
}

// Image pixels shown at zoom 2: window pixel x shows image column
// floor(-2.25 + 0.5 x + 0.5), row floor(-1.25 + 0.5 y + 0.5); so the image
// covers window columns 4..23 and rows 2..17.
crd_view zoomedView() {
  crd_system image;
  image.width = kImgW;
  image.height = kImgH;
  crd_system window;
  // Half an image pixel per window pixel, which is zoom 2.
  window.size_x = window.size_y = 0.5f;
  window.origin_x = -2.25f;
  window.origin_y = -1.25f;
  window.width = kWinW;
  window.height = kWinH;
  crd_view v;
  crd_view_clear(&v);
  EXPECT_EQ(crd_view_setup(&v, &image, &window), 0);
  return v;
}

// Column 4 gives floor(0.25) = 0 and column 23 gives floor(9.75) = 9, the last image column. The
// floor matters left of the image: column 3 gives -0.25, which a plain cast would turn into 0 and
// so count as image.
int imageColumn(int x) { return int(std::floor(-2.25 + 0.5 * x + 0.5)); }
// Row 2 gives floor(0.25) = 0 and row 17 gives floor(7.75) = 7; row 18 gives 8, which is past the
// image.
int imageRow(int y) { return int(std::floor(-1.25 + 0.5 * y + 0.5)); }

// Gives each test a fresh headless screen with a root window and one child of kWinW by kWinH to
// draw in.
class ImageDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::resetColors();
    plat::headless::install({400, 300});
    root_ = gfx_build_window(nullptr, nullptr, 0, nullptr, "rootwin");
    // Box corners are inclusive, so 20 to 59 makes the 40 columns.
    Imgbox box{{20, 20}, {20 + kWinW - 1, 20 + kWinH - 1}};
    window_ = gfx_build_window(root_, &box, 0, nullptr, "image");
    ASSERT_NE(window_, nullptr);
    gfx_show_deferred();
  }
  // The window layer as the next test expects to find it.
  void TearDown() override {
    gfx_destroy_window(root_);
    skel_reset_window_layer();
  }

  // Every window pixel is the transform's table entry of the image pixel
  // under it, or the background outside the image.
  template <typename Pixel>
  void expectWindowShows(Canvas& cv, const std::vector<Pixel>& image, const CTransform& t) {
    cv.snapshot();
    int mismatches = 0;
    for (int y = 0; y < kWinH; ++y) {
      for (int x = 0; x < kWinW; ++x) {
        const int ix = imageColumn(x), iy = imageRow(y);
        plat::Rgb want = kBackgroundRgb;
        if (ix >= 0 && ix < kImgW && iy >= 0 && iy < kImgH) {
          const uint8_t l = t.mLevel(image[size_t(iy) * kImgW + ix]);
          want = {l, l, l};
        }
        // Counts all mismatches but reports only the first four, so a wholly wrong picture does
        // not flood the output.
        if (!(cv.at(x, y) == want) && ++mismatches < 5)
          ADD_FAILURE() << "window pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  gfxwin* root_ = nullptr;
  gfxwin* window_ = nullptr;
};

// Levels are the position between the limits, raised to 1 / gamma, times 255 and rounded. Value
// 125 in 100..200 with gamma 2 is 0.25, its root 0.5, times 255 is 127.5, hence 128. With gamma
// 0.5, value 150 gives 0.5 squared, 63.75, hence 64.
TEST(DisplayTransform, TableFollowsContrastLimitsAndGamma) {
  struct Case {
    float low, high, gamma;
    uint32_t value;
    int level;
  } cases[] = {
      {100, 200, 1, 0, 0},      {100, 200, 1, 100, 0},   {100, 200, 1, 150, 128},
      {100, 200, 1, 200, 255},  {100, 200, 1, 65535, 255}, {100, 200, 2, 125, 128},
      {100, 200, 0.5f, 150, 64}, {0, 255, 1, 51, 51},    {1000, 3000, 1, 1500, 64},
      // A range without width is a step at its limit.
      {50, 50, 1, 49, 0},       {50, 50, 1, 50, 0},      {50, 50, 1, 51, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high << " gamma " << c.gamma
                                      << " value " << c.value);
    CTransform t(stateOf(c.low, c.high, c.gamma), 4);
    EXPECT_EQ(t.mLevel(c.value), c.level);
    // A four-byte pixel repeats the level in its three colour bytes and leaves the top byte zero:
    // 128 becomes 0x808080.
    EXPECT_EQ(t.mDisplayValue(c.value), uint32_t(c.level) * 0x010101u);
  }
}

TEST(DisplayTransform, UnusableGammaCountsAsOne) {
  for (float gamma : {0.0f, -2.0f, NAN}) {
    ImgState s = stateOf(0, 100, 1);
    // Written straight to the field, so the value reaches CTransform without passing through
    // mSetGamma.
    s.gamma = gamma;
    CTransform t(s, 1);
    EXPECT_EQ(t.mLevel(50), 128) << gamma;
  }
}

TEST(DisplayTransform, AnInvertedTableTurnsLevelsAndDisplayPixelsRound) {
  std::vector<uint8_t> map(256);
  // Halving the index makes a mapped palette pixel differ from the level it came from, so the two
  // results can be told apart.
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(i / 2);
  CTransform one(stateOf(10, 60, 1), 1, map.data());
  CTransform four(stateOf(10, 60, 1), 4);
  one.mInvertTable();
  four.mInvertTable();
  for (uint32_t v : {0u, 10u, 35u, 60u, 65535u}) {
    // A transform that was not inverted serves as the reference. Value 35 in 10..60 has level 128,
    // inverted 127; the one-byte transform then shows map[127] = 63, so the inversion comes before
    // the palette map.
    const CTransform plain(stateOf(10, 60, 1), 4);
    const uint8_t l = uint8_t(255 - plain.mLevel(v));
    EXPECT_EQ(one.mLevel(v), l) << v;
    EXPECT_EQ(one.mDisplayValue(v), map[l]) << v;
    EXPECT_EQ(four.mDisplayValue(v), uint32_t(l) * 0x010101u) << v;
  }
  // Rebuilding works from the limits again and so drops the inversion: the upper limit 60 is back
  // at 255 instead of 0.
  four.mBuildTable();
  EXPECT_EQ(four.mLevel(60), 255);
}

TEST(DisplayTransform, RowOperationsWriteDisplayPixels) {
  const uint8_t grey[256] = {};
  std::vector<uint8_t> map(grey, grey + 256);
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(255 - i);
  CTransform one(stateOf(0, 255, 1), 1, map.data());
  CTransform four(stateOf(0, 255, 1), 4);
  const uint8_t src8[4] = {0, 10, 200, 255};
  const uint16_t src16[4] = {0, 10, 200, 300};
  // Gives the source column for each window column. Repeated entries are what zooming in produces,
  // and the entries need not ascend.
  const int32_t columns[5] = {3, 3, 1, 0, 2};
  uint8_t out[32];
  // A filler byte that none of the expected pixels uses, so a write past the requested columns
  // shows up in out[3].
  std::memset(out, 0xee, sizeof out);
  // The column range is inclusive: 1 to 3 picks source columns 3, 1 and 0, and the result points
  // just past the third byte written.
  EXPECT_EQ(one.mConvertRow8(out, src8, columns, 1, 3), out + 3);
  EXPECT_EQ(out[0], 0);    // 255 through the palette map
  EXPECT_EQ(out[1], 245);  // 10
  EXPECT_EQ(out[2], 255);  // 0
  EXPECT_EQ(out[3], 0xee);
  // Columns 0 and 1 both pick source value 300, which lies above the upper limit and is held at
  // level 255. Two pixels of four bytes move the pointer by 8.
  EXPECT_EQ(four.mConvertRow16(out, src16, columns, 0, 1), out + 8);
  const uint8_t want16[8] = {255, 255, 255, 0, 255, 255, 255, 0};
  EXPECT_EQ(std::memcmp(out, want16, 8), 0);
  // Unlike the convert calls, 0 and 2 here yield two pixels, not three. The colour is already a
  // display pixel and is stored with its low byte, blue, first.
  EXPECT_EQ(four.mFillRow(out, kBackground, 0, 2), out + 8);
  const uint8_t wantFill[8] = {0x30, 0x20, 0x10, 0, 0x30, 0x20, 0x10, 0};
  EXPECT_EQ(std::memcmp(out, wantFill, 8), 0);
  uint8_t copy[8] = {};
  four.mCopyRow(copy, out, 2);
  EXPECT_EQ(std::memcmp(copy, wantFill, 8), 0);
}

TEST(DisplayTransform, OverlayComposesBlueGreenRedZero) {
  const uint8_t r[3] = {1, 2, 3}, g[3] = {4, 5, 6}, b[3] = {7, 8, 9};
  const int32_t columns[3] = {2, 0, 1};
  uint8_t out[12] = {};
  // Returns the number of pixels, not a pointer. The first takes source column 2 from all three
  // planes: blue 9, green 6, red 3, then a zero byte.
  EXPECT_EQ(overlay_row_compose(out, columns, 0, 2, r, g, b), 3);
  const uint8_t want[12] = {9, 6, 3, 0, 7, 4, 1, 0, 8, 5, 2, 0};
  EXPECT_EQ(std::memcmp(out, want, 12), 0);
}

TEST_F(ImageDisplay, EightBitImageThroughTheTransform) {
  std::vector<uint8_t> image(kImgW * kImgH);
  // Values run from 7 to 244 without repeats, so they fall below, inside and above the contrast
  // limits 40 to 200 used below.
  for (int i = 0; i < kImgW * kImgH; ++i) image[i] = uint8_t(i * 3 + 7);
  Canvas cv(kWinW, kWinH, window_);
  crd_view view = zoomedView();
  ASSERT_EQ(view.visible_window.first.x, 4);
  ASSERT_EQ(view.visible_window.last.x, 23);
  ASSERT_EQ(view.visible_window.first.y, 2);
  ASSERT_EQ(view.visible_window.last.y, 17);
  CTransform t(stateOf(40, 200, 1.8f), 4);
  ASSERT_EQ(vgi_image_rows(cv.g, &view, image.data(), {{0, 0}, {kWinW - 1, kWinH - 1}}, &t,
                           kBackground, 0, true), 0);
  expectWindowShows(cv, image, t);
  // The tables stay with the view for the next redraw.
  EXPECT_NE(view.column_table, nullptr);
  // The tables stay allocated with the view after drawing, so the test frees them itself.
  crd_view_free_tables(&view);
}

TEST_F(ImageDisplay, SixteenBitImageThroughTheTransform) {
  std::vector<uint16_t> image(kImgW * kImgH);
  // The largest value is 79 * 511 = 40369, which fits 16 bits and lies above the upper limit of
  // 30000.
  for (int i = 0; i < kImgW * kImgH; ++i) image[i] = uint16_t(i * 511);
  Canvas cv(kWinW, kWinH, window_);
  crd_view view = zoomedView();
  CTransform t(stateOf(3000, 30000, 0.6f), 4);
  // Formatted in two boxes, the second one shown.
  ASSERT_EQ(vgi_imgformat(cv.g, &view, image.data(), {{0, 0}, {kWinW - 1, 11}}, &t, kBackground,
                          0, false), 0);
  ASSERT_EQ(vgi_imgformat(cv.g, &view, image.data(), {{0, 12}, {kWinW - 1, kWinH - 1}}, &t,
                          kBackground, 0, true), 0);
  // The first box was formatted without being shown, so rows 0 to 11 reach the window only through
  // this copy from the store.
  ASSERT_EQ(vgi_restore_rect(cv.g, 0, 0, kWinW - 1, 11), 0);
  expectWindowShows(cv, image, t);
  // Bit 0 of the options frees the tables afterwards.
  cv.g->options |= 1;
  ASSERT_EQ(vgi_imgformat(cv.g, &view, image.data(), {{0, 0}, {5, 5}}, &t, kBackground, 0, true),
            0);
  EXPECT_EQ(view.column_table, nullptr);
  EXPECT_EQ(view.row_table, nullptr);
}

TEST_F(ImageDisplay, BoxLeftOfTheImageIsBackgroundAndZoomedRowsAreCopies) {
  std::vector<uint8_t> image(kImgW * kImgH);
  for (int i = 0; i < kImgW * kImgH; ++i) image[i] = uint8_t(i * 3);
  Canvas cv(kWinW, kWinH, window_);
  crd_view view = zoomedView();
  CTransform t(stateOf(0, 255, 1), 4);
  // Columns 0 to 3 end just before the first image column at 4, so no image pixel lies under this
  // box.
  ASSERT_EQ(vgi_image_rows(cv.g, &view, image.data(), {{0, 0}, {3, kWinH - 1}}, &t, kBackground,
                           0, false), 0);
  dsp_bitmap* store = dsp_ensure_dib(cv.g);
  ASSERT_NE(store, nullptr);
  for (int y = 0; y < kWinH; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(store->surface->rawPixel(x, kWinH - 1 - y), kBackground) << x << "," << y;
  EXPECT_EQ(store->surface->rawPixel(4, kWinH - 1 - 2), 0u);  // not formatted yet
  ASSERT_EQ(vgi_image_rows(cv.g, &view, image.data(), {{0, 0}, {kWinW - 1, kWinH - 1}}, &t,
                           kBackground, 0, false), 0);
  // Window rows 2 and 3 show image row 0, 4 and 5 row 1.
  for (int y : {2, 4, 16}) {
    const uint8_t* a = store->surface->row(kWinH - 1 - y);
    const uint8_t* b = store->surface->row(kWinH - 1 - (y + 1));
    EXPECT_EQ(std::memcmp(a, b, size_t(kWinW) * 4), 0) << y;
  }
  // Guards the row copying against going one row too far: window row 3 shows image row 0, row 4
  // already image row 1.
  EXPECT_NE(std::memcmp(store->surface->row(kWinH - 1 - 3), store->surface->row(kWinH - 1 - 4),
                        size_t(kWinW) * 4), 0);
  crd_view_free_tables(&view);
}

TEST_F(ImageDisplay, PaletteStoresTakeOneBytePixels) {
  std::vector<uint8_t> image(kImgW * kImgH);
  for (int i = 0; i < kImgW * kImgH; ++i) image[i] = uint8_t(i);
  std::vector<uint8_t> map(256);
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(i / 2);
  Canvas cv(kWinW, kWinH, plat::PixelFormat::Index8);
  crd_view view = zoomedView();
  CTransform one(stateOf(10, 60, 1), 1, map.data());
  CTransform four(stateOf(10, 60, 1), 4);
  // A transform of another pixel size is refused.
  EXPECT_EQ(vgi_image_rows(cv.g, &view, image.data(), {{0, 0}, {9, 9}}, &four, 0, 0, false), -1);
  // In a one-byte store the background 7 is a palette index written as it stands, not a red, green
  // and blue value.
  ASSERT_EQ(vgi_image_rows(cv.g, &view, image.data(), {{0, 0}, {kWinW - 1, kWinH - 1}}, &one, 7,
                           0, false), 0);
  dsp_bitmap* store = dsp_ensure_dib(cv.g);
  ASSERT_NE(store, nullptr);
  for (int y = 0; y < kWinH; ++y) {
    for (int x = 0; x < kWinW; ++x) {
      const int ix = imageColumn(x), iy = imageRow(y);
      uint32_t want = 7;
      if (ix >= 0 && ix < kImgW && iy >= 0 && iy < kImgH)
        want = map[one.mLevel(image[size_t(iy) * kImgW + ix])];
      ASSERT_EQ(store->surface->rawPixel(x, kWinH - 1 - y), want) << x << "," << y;
    }
  }
  crd_view_free_tables(&view);
}

TEST_F(ImageDisplay, OverlayFillsTheVisiblePartOfTheBox) {
  std::vector<uint8_t> r(kImgW * kImgH), g(kImgW * kImgH), b(kImgW * kImgH);
  for (int i = 0; i < kImgW * kImgH; ++i) {
    r[i] = uint8_t(i);
    g[i] = uint8_t(100 + i);
    b[i] = uint8_t(200 - i);
  }
  Canvas cv(kWinW, kWinH, window_);
  crd_view view = zoomedView();
  ASSERT_EQ(vgi_image_overlay_rows(cv.g, &view, {{0, 0}, {kWinW - 1, kWinH - 1}}, true, r.data(),
                                   g.data(), b.data()), 0);
  cv.snapshot();
  for (int y = 0; y < kWinH; ++y) {
    for (int x = 0; x < kWinW; ++x) {
      const int ix = imageColumn(x), iy = imageRow(y);
      // The overlay call takes no background colour, so pixels outside the image are not checked.
      if (ix < 0 || ix >= kImgW || iy < 0 || iy >= kImgH) continue;
      const size_t i = size_t(iy) * kImgW + ix;
      ASSERT_TRUE(cv.at(x, y) == (plat::Rgb{r[i], g[i], b[i]})) << x << "," << y;
    }
  }
  crd_view_free_tables(&view);
  // A canvas made without a window is refused, even though the view and planes are the same as
  // before.
  Canvas bitmap(8, 8);
  EXPECT_EQ(vgi_image_overlay_rows(bitmap.g, &view, {{0, 0}, {7, 7}}, false, r.data(), g.data(),
                                   b.data()), -1);
}

TEST(ImageDisplayKinds, ScreenAndStore) {
  vgc* g = vgi_new(VGC_WINDOW);
  EXPECT_TRUE(vgc_is_screen(g));
  EXPECT_TRUE(vgi_no_backing_store(g));
  // Without a store there is nothing to copy from, so the restore fails instead of leaving the
  // window silently unchanged.
  EXPECT_EQ(vgi_restore_rect(g, 0, 0, 3, 3), -1);
  vgi_free(g);
  g = vgi_new(VGC_PRINTER);
  EXPECT_FALSE(vgc_is_screen(g));
  // False here does not mean that a store exists for drawing: the printer context was only just
  // made and is not a screen.
  EXPECT_FALSE(vgi_no_backing_store(g));
  vgi_free(g);
}

}  // namespace

namespace {

TEST_F(ImageDisplay, RgbBuffersBecomeBlueGreenRedZero) {
  Canvas cv(kWinW, kWinH, window_);
  // One red and one blue pixel, so swapped channels would show at once.
  const uint8_t rgb[6] = {255, 0, 0, 0, 0, 255};
  dsp_bitmap* b = vgi_rgb_bitmap(cv.g, 2, 1, rgb);
  ASSERT_NE(b, nullptr);
  const uint8_t want[8] = {0, 0, 255, 0, 255, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b->surface->row(0), want, 8), 0);
  // The bitmap belongs to the caller and has to be freed here.
  dsp_free_bitmap(b);
  vgi_clear(cv.g, TAG_FIXED_WHITE);
  ASSERT_EQ(vgi_put_rgb_image(cv.g, 2, 1, rgb), 0);
  cv.snapshot();
  EXPECT_TRUE(cv.is(0, 0, (plat::Rgb{255, 0, 0})));
  EXPECT_TRUE(cv.is(1, 0, (plat::Rgb{0, 0, 255})));
  // The pixel just right of the two-pixel image keeps the white of the clear, so the image did not
  // write past its width.
  EXPECT_TRUE(cv.is(2, 0, (plat::Rgb{255, 255, 255})));
  EXPECT_THROW(vgi_put_rgb_image(cv.g, 0, 1, rgb), CTLException);
  Canvas bitmap(4, 4);
  // A canvas without a window raises an exception here, where the overlay call reports the same
  // case with -1.
  EXPECT_THROW(vgi_put_rgb_image(bitmap.g, 2, 1, rgb), CTLException);
}

}  // namespace

namespace {

// Tools that take their marks back nest the restore mode, so each must get
// the setting it found and put it back.
TEST(ImageDisplayKinds, TheRestoreModeReportsWhatItReplaced) {
  Canvas cv(8, 8);
  // The result is the mode that was replaced, 0 or 1, so a caller can hand it back later. The
  // value -1 for a null context cannot be mistaken for either.
  EXPECT_EQ(vgi_set_restore_mode(cv.g, true), 0);
  EXPECT_EQ(vgi_set_restore_mode(cv.g, true), 1);
  EXPECT_EQ(vgi_set_restore_mode(cv.g, false), 1);
  EXPECT_EQ(vgi_set_restore_mode(cv.g, false), 0);
  EXPECT_EQ(vgi_set_restore_mode(nullptr, true), -1);
}

}  // namespace
