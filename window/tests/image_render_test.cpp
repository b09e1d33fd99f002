// A window's image drawn through the image renderer: pixels against the
// display transform at zoom 2, failures on the message line, automatic
// contrast, scrolling through the background store, the grey ramp and the
// masked-image bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "foundation/exceptions.h"
#include "platform/headless.h"
#include "testing/window_fixture.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "window/services/command_services.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"

namespace {

// At zoom 2 the 10 x 8 image covers 20 x 16 window pixels, columns 4 to 23 and rows 2 to 17 before
// scrolling, so background shows on all four sides and a draw that spills over an edge is caught.
constexpr int kWinW = 40, kWinH = 30, kImgW = 10, kImgH = 8;
// The same colour in two forms: this one is handed to the contexts, the next is compared with the
// pixels read back. Change both together.
const gfx_palentry kBackground{0, 0x10, 0x20, 0x30, 0};
const plat::Rgb kBackgroundRgb{0x10, 0x20, 0x30};

// Only a key that ties a window slot to the attached image. It points at no object, so nothing may
// read through it.
Wsitem* fakeItem() { return reinterpret_cast<Wsitem*>(uintptr_t(0x5150)); }

// Zoom 2 with the image's corner a little inside the window: window pixel x
// shows image column floor(-2.25 + 0.5 x + 0.5) (and the same for rows with
// -1.25), once the window has scrolled by (sx, sy).
int imageColumn(int x, int sx = 0) { return int(std::floor(-2.25 + 0.5 * (x - sx) + 0.5)); }
// The floor matters below zero: row 1 gives -0.25, which floor turns into -1 (background), while a
// plain cast would give image row 0. Rows 2 and 3 give 0.25 and 0.75, both image row 0.
int imageRow(int y, int sy = 0) { return int(std::floor(-1.25 + 0.5 * (y - sy) + 0.5)); }

class ImageWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    skel_msg_reset();
    pixels_.resize(kImgW * kImgH);
    // Each pixel gets a value of its own, from 100 to 31700, so a swapped row or column shifts the
    // expected value. The ends lie outside the contrast limits 2000 and 28000 set below, which
    // brings clipping into the comparison.
    for (int i = 0; i < kImgW * kImgH; ++i) pixels_[i] = uint16_t(400 * i + 100);
    image_.width = kImgW;
    image_.height = kImgH;
    image_.bits = 16;
    // The image borrows this buffer, so pixels_ must not be resized while it is attached.
    image_.pixels = pixels_.data();
    image_.state.mincon = 2000;
    image_.state.maxcon = 28000;
    image_.state.mSetGamma(1.4);
    image_render_attach(fakeItem(), &image_);
  }
  void TearDown() override {
    // Detached while image_ still exists. The tests register render services that live on their
    // own stack, so the null on the next line keeps the pointer from outliving them.
    image_render_attach(fakeItem(), nullptr);
    image_render_set_services(nullptr);
    skel_msg_reset();
    WindowTest::TearDown();
  }

  // A plain window (type 0) showing the image at zoom 2.
  Gvrwin* imageWindow(bool rgb = true, int type = 0) {
    // The corners are inclusive, hence the -1. The rgb flag decides between a true-colour window
    // and one whose store holds palette indices.
    Gvrwin* w = window(100, 100, 100 + kWinW - 1, 100 + kWinH - 1, 0x1 | (rgb ? 0x4000000 : 0),
                       type);
    w->current_slot = 0;
    w->slots[0].item = fakeItem();
    crd_system image;
    image.width = kImgW;
    image.height = kImgH;
    crd_system win;
    win.size_x = win.size_y = 0.5f;
    // With this origin the sampled position is 0.5 x - 1.75, which ends in .25 or .75 for every
    // whole x, and the row origin does the same. No sample falls on an image pixel's edge, where
    // rounding could pick either neighbour.
    win.origin_x = -2.25f;
    win.origin_y = -1.25f;
    vgi_set_view(w->gc, &image, &win);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(crd_view_update(&w->gc->view), 0);
    vgi_set_background_rgb(w->gc, kBackground);
    return w;
  }

  static Imgbox all() { return {{0, 0}, {kWinW - 1, kWinH - 1}}; }

  // The grey level that window pixel (x, y) must show, or -1 for the
  // background.
  int expectedLevel(const CTransform& t, int x, int y, int sx = 0, int sy = 0) const {
    const int ix = imageColumn(x, sx), iy = imageRow(y, sy);
    if (ix < 0 || ix >= kImgW || iy < 0 || iy >= kImgH) return -1;
    // Pixels are stored row by row. Window pixel (6, 5) is image column 1, row 1, so index 11 with
    // the value 4500.
    return t.mLevel(pixels_[size_t(iy) * kImgW + ix]);
  }

  // Every pixel of the window on the screen against the transform's table.
  int screenMismatches(Gvrwin* w, int sx = 0, int sy = 0) const {
    // Built from the state as it is now, so call this after the draw: automatic contrast may
    // change the limits while drawing.
    CTransform t(image_.state, 4);
    plat::Surface s = plat::headless::windowPixels(w->win->handle);
    int bad = 0;
    for (int y = 0; y < kWinH; ++y)
      for (int x = 0; x < kWinW; ++x) {
        const int l = expectedLevel(t, x, y, sx, sy);
        const plat::Rgb want = l < 0 ? kBackgroundRgb : plat::Rgb{uint8_t(l), uint8_t(l), uint8_t(l)};
        // Window rows count upwards and surface rows downwards, hence the flip. Every mismatch is
        // counted, but only the first three are reported.
        if (!(s.pixel(x, kWinH - 1 - y, *gfx_palette()) == want) && ++bad < 4)
          ADD_FAILURE() << "window pixel " << x << "," << y;
      }
    return bad;
  }

  std::vector<uint16_t> pixels_;
  MemoryImage image_;
};

TEST_F(ImageWindow, ImageAtZoomTwoShowsTheTransformsTable) {
  Gvrwin* w = imageWindow();
  const Imgbox box = all();
  ASSERT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
  EXPECT_EQ(screenMismatches(w), 0);
  // Zoomed rows are shown twice; the corner of the image lies at (4, 2).
  EXPECT_EQ(w->gc->view.visible_window.first.x, 4);
  EXPECT_EQ(w->gc->view.visible_window.first.y, 2);
}

TEST_F(ImageWindow, PaletteWindowsShowTheGreyRampIndices) {
  Gvrwin* w = imageWindow(false);
  ASSERT_EQ(w->gc->kind, VGC_WINDOW);
  const Imgbox box = all();
  ASSERT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
  dsp_bitmap* store = w->gc->device->dib;
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->surface->format(), plat::PixelFormat::Index8);
  CTransform t(image_.state, 4);
  const uint8_t* ramp = vgi_gamma_table(false);
  const uint32_t background = vgi_background_pixel(w->gc, 1);
  for (int y = 0; y < kWinH; ++y)
    for (int x = 0; x < kWinW; ++x) {
      const int l = expectedLevel(t, x, y);
      // Raw indices are compared, not colours, so a wrong index fails even if its palette entry
      // happens to look the same.
      ASSERT_EQ(store->surface->rawPixel(x, kWinH - 1 - y), l < 0 ? background : ramp[l])
          << x << "," << y;
    }
}

TEST_F(ImageWindow, BitmapVgcsGetTheImageInTheirBitmap) {
  Gvrwin* w = imageWindow();
  wtest::Canvas bitmap(kWinW, kWinH);
  // The bitmap takes over the window's two coordinate systems, but its column and row tables are
  // its own: crd_view_update builds them here and the end of the test frees them.
  vgi_set_view(bitmap.g, &w->gc->view.image, &w->gc->view.window);
  ASSERT_EQ(crd_view_update(&bitmap.g->view), 0);
  vgi_set_background_rgb(bitmap.g, kBackground);
  const Imgbox box = all();
  ASSERT_EQ(vgi_display_image(w, bitmap.g, &box, false, true), 0);
  CTransform t(image_.state, 4);
  const uint8_t* ramp = vgi_gamma_table(false);
  const plat::Palette& palette = *gfx_palette();
  int bad = 0;
  for (int y = 0; y < kWinH; ++y)
    for (int x = 0; x < kWinW; ++x) {
      const int l = expectedLevel(t, x, y);
      const plat::Rgb want = l < 0 ? palette[vgi_background_pixel(bitmap.g, 1)] : palette[ramp[l]];
      // The canvas is read with window rows as they are, without the flip that the window surfaces
      // need.
      bad += !(bitmap.at(x, y) == want);
    }
  EXPECT_EQ(bad, 0);
  crd_view_free_tables(&bitmap.g->view);
}

TEST(ImageStore, AStoreThatCannotBeClaimedIsLoggedBySixteenBitFormatting) {
  wtest::DebugCapture debug;
  // A window-type context made on its own, with no window behind it, so there is no store to
  // claim.
  vgc* g = vgi_new(VGC_WINDOW_RGB);
  vgi_set_pixel_size(g, 8, 8);
  crd_system image;
  image.width = image.height = 4;
  crd_view view;
  crd_view_clear(&view);
  crd_system win;
  win.width = win.height = 8;
  ASSERT_EQ(crd_view_setup(&view, &image, &win), 0);
  CTransform t(ImgState{}, 4);
  const uint16_t p16[16] = {};
  const uint8_t p8[16] = {};
  EXPECT_EQ(vgi_image_rows(g, &view, p8, {{0, 0}, {7, 7}}, &t, 0, 0, false), -1);
  // Checked between the two calls, so that the message below can only come from the second one.
  EXPECT_EQ(debug.text(), "");
  EXPECT_EQ(vgi_imgformat(g, &view, p16, {{0, 0}, {7, 7}}, &t, 0, 0, false), -1);
  EXPECT_EQ(debug.text(), "dsp_claim_bkgstore failed in vgi_imgformat\n");
  crd_view_free_tables(&view);
  vgi_free(g);
}

TEST(GreyRamp, EntriesAreThePaletteIndicesOfRampLevels) {
  wtest::resetColors();
  const uint8_t* t = vgi_gamma_table(true);
  const gfx_palentry* table = gfx_color_table();
  for (int i : {0, 1, 2, 127, 128, 254, 255}) {
    // The 256 entries are spread over levels 0 to 200, so neighbours can share one: 127 gives 99.6
    // and 128 gives 100.4, both level 100.
    const int level = int(std::rint(i * 200.0 / 255));
    EXPECT_EQ(t[i], table[level].index) << i;
  }
  EXPECT_EQ(t[255], table[200].index);
  // Pointers are compared: the second call must return the same table, not an equal copy.
  EXPECT_EQ(vgi_gamma_table(false), t);
  vgi_free_gamma_table();
}

// Renderers that fail, and a log of the rects drawn.
struct Throwing : ImageRenderer {
  bool ctl;
  // Stands in for the real renderer; ctl picks which of the two exceptions leaves mRenderScreen.
  Throwing(Gvrwin* w, vgc* g, const Imgbox& r, bool ctl) : ImageRenderer(w, g, r, false), ctl(ctl) {}
  void mRenderScreen() override {
    if (ctl) throw CTLException("boom");
    throw std::runtime_error("other");
  }
};

struct Services : ImageRenderServices {
  int mode = 0;  // 0 the default renderer, 1 CTLException, 2 another exception
  std::vector<Imgbox> rects;
  std::unique_ptr<ImageRenderer> mMakeRenderer(Gvrwin* w, vgc* g, const Imgbox& r,
                                               bool from_store) override {
    // Logged before the mode is looked at, so draws that are going to fail are recorded too. In
    // mode 0 the base class supplies the real renderer, and pixels can be checked along with the
    // rects.
    rects.push_back(r);
    if (mode) return std::make_unique<Throwing>(w, g, r, mode == 1);
    return ImageRenderServices::mMakeRenderer(w, g, r, from_store);
  }
};

struct MessageWindow : CommandServices {
  bool mMessageLineWindow() override { return true; }
};

TEST_F(ImageWindow, FailuresReachTheMessageLine) {
  MessageWindow commands;
  app_set_commands(&commands);
  skel_msg_set_available(true);
  Gvrwin* w = imageWindow();
  const Imgbox box = all();
  EXPECT_EQ(vgi_display_image(nullptr, w->gc, &box, false, true), -1);
  EXPECT_EQ(vgi_display_image(w, nullptr, &box, false, true), -1);
  EXPECT_EQ(vgi_display_image(w, w->gc, nullptr, false, true), -1);
  Services services;
  image_render_set_services(&services);
  services.mode = 1;
  // The exception must not escape: it becomes -1, and its text appears behind a fixed prefix.
  EXPECT_EQ(vgi_display_image(w, w->gc, &box, false, false), -1);
  ASSERT_NE(skel_msg_text(), nullptr);
  EXPECT_STREQ(skel_msg_text(), "Display error: boom");
  // The busy cursor went again.
  EXPECT_EQ(gfx_cursor_depth(), 0);
  // Cleared so that the null check below speaks for the second failure alone.
  skel_msg_reset();
  services.mode = 2;
  EXPECT_EQ(vgi_display_image(w, w->gc, &box, false, true), -1);
  // Only a CTLException has its text shown; other exceptions fail the draw without a message.
  EXPECT_EQ(skel_msg_text(), nullptr);
  // A slot without an image draws nothing and is no failure.
  services.mode = 0;
  w->slots[0].item = nullptr;
  EXPECT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
  // The commands object is local to this test, and the fixture's own TearDown does not unregister
  // it.
  app_set_commands(nullptr);
}

TEST_F(ImageWindow, AutomaticContrastFollowsTheVisibleImageOfPlainWindows) {
  // Only the left half of the image in view.
  image_.state.state |= 0x2000;
  // Type 13 must keep its limits and type 0 must change them. Both share image_, so the limits are
  // set afresh on each pass.
  for (int type : {13, 0}) {
    SCOPED_TRACE(type);
    image_.state.mincon = 2000;
    image_.state.maxcon = 28000;
    Gvrwin* w = imageWindow(true, type);
    // At 25 pixels to the right, window columns 29 to 39 show image columns 0 to 5. The visible
    // values then run from 100 to 30100, while the whole image would reach 31700, so limits taken
    // from hidden pixels fail the test.
    crd_view_scroll(&w->gc->view, 25, 0);
    const Imgbox v = w->gc->view.visible_image;
    ASSERT_EQ(v.first.x, 0);
    ASSERT_LT(v.last.x, kImgW - 1);
    const Imgbox box = all();
    ASSERT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
    if (type != 0) {
      EXPECT_EQ(image_.state.maxcon, 28000);
      continue;
    }
    // One per cent of the visible pixels is below one pixel: the limits are
    // the smallest and largest visible values.
    uint16_t low = 65535, high = 0;
    for (int y = v.first.y; y <= v.last.y; ++y)
      for (int x = v.first.x; x <= v.last.x; ++x) {
        low = std::min(low, pixels_[size_t(y) * kImgW + x]);
        high = std::max(high, pixels_[size_t(y) * kImgW + x]);
      }
    EXPECT_EQ(image_.state.mincon, low);
    EXPECT_EQ(image_.state.maxcon, high);
  }
}

TEST_F(ImageWindow, ScrollingMovesTheStoreAndDrawsOnlyWhatCameIntoView) {
  Gvrwin* w = imageWindow();
  const Imgbox box = all();
  // Fills the store before the recording services are installed, so this full draw is not in the
  // log.
  ASSERT_EQ(vgi_display_image(w, w->gc, &box, false, true), 0);
  Services services;
  image_render_set_services(&services);
  struct Case {
    int dx, dy;
    std::vector<Imgbox> strips;
  } cases[] = {
      {3, -2, {{{0, 0}, {2, kWinH - 1}}, {{3, kWinH - 2}, {kWinW - 1, kWinH - 1}}}},
      {-5, 0, {{{kWinW - 5, 0}, {kWinW - 1, kWinH - 1}}}},
      {0, 4, {{{0, 0}, {kWinW - 1, 3}}}},
  };
  // The view keeps every move, so the expected picture needs the running sum: (3, -2), then (-2,
  // -2), then (-2, 2).
  int sx = 0, sy = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
    services.rects.clear();
    vgi_scroll_image(w, w->gc, c.dx, c.dy);
    sx += c.dx;
    sy += c.dy;
    // Number and order both count. For (3, -2) the columns on the left come first, and the strip
    // along the top starts at x = 3 so that the corner is not drawn twice.
    ASSERT_EQ(services.rects.size(), c.strips.size());
    for (size_t i = 0; i < c.strips.size(); ++i) {
      EXPECT_EQ(services.rects[i].first.x, c.strips[i].first.x);
      EXPECT_EQ(services.rects[i].first.y, c.strips[i].first.y);
      EXPECT_EQ(services.rects[i].last.x, c.strips[i].last.x);
      EXPECT_EQ(services.rects[i].last.y, c.strips[i].last.y);
    }
    // The moved pixels and the new strips together must equal a full redraw at the summed offset.
    EXPECT_EQ(screenMismatches(w, sx, sy), 0);
  }
  // No move, or a move that leaves no image in view, changes nothing.
  services.rects.clear();
  const float origin = w->gc->view.window.origin_x;
  vgi_scroll_image(w, w->gc, 0, 0);
  vgi_scroll_image(w, w->gc, 500, 0);
  EXPECT_TRUE(services.rects.empty());
  EXPECT_EQ(w->gc->view.window.origin_x, origin);
  EXPECT_EQ(screenMismatches(w, sx, sy), 0);
}

// Three colour channels, each with a view of its own.
struct ChannelViews : ImageServices {
  crd_view views[3]{};
  int mChannelCount(vgc*) override { return 3; }
  // Hands view c to the context. The struct copy includes the table pointers, so they are cleared
  // in views[c]; otherwise the next mSaveChannel would free tables the context still uses.
  bool mSelectChannel(vgc* g, int c) override {
    crd_view_free_tables(&g->view);
    g->view = views[c];
    views[c].column_table = views[c].row_table = nullptr;
    return true;
  }
  // The way back: the old tables of views[c] go first, then the context gives up its own pointers,
  // so that selecting the next channel does not free what was just saved.
  void mSaveChannel(vgc* g, int c) override {
    crd_view_free_tables(&views[c]);
    views[c] = g->view;
    g->view.column_table = g->view.row_table = nullptr;
  }
};

TEST_F(ImageWindow, ColourWindowsScrollEveryChannelAndDrawOnce) {
  Gvrwin* w = imageWindow();
  ChannelViews channels;
  for (crd_view& v : channels.views) v = w->gc->view;
  w->gc->view.column_table = w->gc->view.row_table = nullptr;
  image_set_services(&channels);
  Services services;
  image_render_set_services(&services);
  const float size = w->gc->view.window.size_x;
  const float origin = w->gc->view.window.origin_x;
  vgi_scroll_image(w, w->gc, 4, 0);
  // Each channel moves once by 4 pixels of 0.5, from -2.25 to -4.25.
  for (const crd_view& v : channels.views) EXPECT_FLOAT_EQ(v.window.origin_x, origin - 4 * size);
  ASSERT_EQ(services.rects.size(), 1u);
  // A strip for this move would end at x = 3. Ending at the window's far corner shows that the
  // single draw is not limited to the strip.
  EXPECT_EQ(services.rects[0].last.x, kWinW - 1);
  EXPECT_EQ(services.rects[0].last.y, kWinH - 1);
  // A move that leaves every channel without image does nothing.
  services.rects.clear();
  vgi_scroll_image(w, w->gc, 900, 0);
  EXPECT_TRUE(services.rects.empty());
  for (crd_view& v : channels.views) crd_view_free_tables(&v);
  // The channel services are local as well, and the fixture's own TearDown resets only the render
  // services.
  image_set_services(nullptr);
}

TEST_F(ImageWindow, MaskedImagesReuseTheirBitmapWhileTheSizeFits) {
  Gvrwin* w = imageWindow();
  // A white ground makes masked pixels recognisable: they must still be white afterwards.
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  vgi_free_mask_cache();
  // The counter is compared with this start value, so bitmaps made by earlier tests do not matter.
  const int made = vgi_mask_cache_generation();
  // 3 x 2 pixels, the middle column masked out.
  const uint8_t values[18] = {255, 0, 0, 9, 9, 9, 0, 0, 255, 0, 255, 0, 9, 9, 9, 0, 0, 0};
  // 1 draws a pixel and 0 leaves the window as it was. The masked pixels hold 9, 9, 9, which would
  // show up against the white if they were drawn.
  const uint8_t mask[6] = {1, 0, 1, 1, 0, 1};
  const Imgbox at{{5, 6}, {7, 7}};
  ASSERT_EQ(vgi_put_masked_image(w->gc, &at, values, mask, {3, 2}), 0);
  EXPECT_EQ(vgi_mask_cache_generation(), made + 1);
  ASSERT_EQ(vgi_put_masked_image(w->gc, &at, values, mask, {3, 2}), 0);
  // Same size and depth, so the second call must not make a bitmap.
  EXPECT_EQ(vgi_mask_cache_generation(), made + 1);
  plat::Surface s = plat::headless::windowPixels(w->win->handle);
  auto at_ = [&](int x, int y) { return s.pixel(x, kWinH - 1 - y, *gfx_palette()); };
  // Rows run from the top: the first row lies at y = 7.
  EXPECT_EQ(at_(5, 7), (plat::Rgb{255, 0, 0}));
  EXPECT_EQ(at_(6, 7), (plat::Rgb{255, 255, 255}));
  EXPECT_EQ(at_(7, 7), (plat::Rgb{0, 0, 255}));
  EXPECT_EQ(at_(5, 6), (plat::Rgb{0, 255, 0}));
  EXPECT_EQ(at_(7, 6), (plat::Rgb{0, 0, 0}));
  // Just right of the box, so the image must not have spread beyond its three columns.
  EXPECT_EQ(at_(8, 6), (plat::Rgb{255, 255, 255}));
  // Another size, or another depth, makes a new bitmap.
  ASSERT_EQ(vgi_put_masked_image(w->gc, nullptr, values, mask, {2, 3}), 0);
  // 2 x 3 has as many pixels as 3 x 2, so the count alone must not be taken for a fit.
  EXPECT_EQ(vgi_mask_cache_generation(), made + 2);
  Gvrwin* indexed = imageWindow(false);
  // A palette window takes one byte per pixel, a palette index, instead of three colour bytes.
  const uint8_t index[6] = {uint8_t(gfx_color_table()[TAG_SATUR_RED].index), 0, 0, 0, 0, 0};
  ASSERT_EQ(vgi_put_masked_image(indexed->gc, nullptr, index, mask, {2, 3}), 0);
  EXPECT_EQ(vgi_mask_cache_generation(), made + 3);
  s = plat::headless::windowPixels(indexed->win->handle);
  // Without a box the image sits in the lower left corner. Its first row of three is window row 2,
  // which is surface row kWinH - 3.
  EXPECT_EQ(s.pixel(0, kWinH - 3, *gfx_palette()), wtest::tagColor(TAG_SATUR_RED));
  vgi_free_mask_cache();
  wtest::Canvas bitmap(8, 8);
  // A bitmap context is refused, and so is an image without columns.
  EXPECT_EQ(vgi_put_masked_image(bitmap.g, nullptr, values, mask, {3, 2}), -1);
  EXPECT_EQ(vgi_put_masked_image(w->gc, nullptr, values, mask, {0, 2}), -1);
}

}  // namespace
