// The image window view on the headless screen: zoom, pan and presets keep
// image and window coordinates consistent, the drawn pixels are the image
// pixels under the view, rubber bands leave the picture as it was, the
// scroll bars of the document window drive the view, and the windows of a
// group follow one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/color_table.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/images/rgb_mapper.h"
#include "window/services/command_services.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/windows/window_types.h"

namespace {

// An image of the test, attached to a stand-in item for the image
// display's in-memory images (the window layer only passes the pointer
// around).
struct TestImage {
  std::vector<uint16_t> pixels;
  MemoryImage memory;

  TestImage(int w, int h, float pw, float ph) {
    // Neighbouring pixels differ widely, so a pixel taken from the wrong
    // place shows.
    pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = uint16_t((x * 37 + y * 91) % 251);
    memory.width = w;
    memory.height = h;
    memory.bits = 16;
    memory.pixels = pixels.data();
    memory.physical_width = pw;
    memory.physical_height = ph;
    memory.state.mincon = 0;
    memory.state.maxcon = 250;
    image_render_attach(item(), &memory);
  }
  ~TestImage() { image_render_attach(item(), nullptr); }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;
  Wsitem* item() { return reinterpret_cast<Wsitem*>(this); }
  int width() const { return memory.width; }
  uint16_t at(int x, int y) const { return pixels[size_t(y) * memory.width + x]; }
};

class TestImages : public ImageServices {
 public:
  float mPercentZoom() override { return percent_zoom; }
  float mPercentPan() override { return percent_pan; }
  bool mAutoImitateZoom() override { return imitate; }
  bool mAutoAllSame() override { return all_same; }
  Crdloc mGelPositionOffset(const Gvrwin*, const Gvrwin*, const Crdloc&) override { return offset; }

  float percent_zoom = 0, percent_pan = 0;
  bool imitate = false, all_same = false;
  Crdloc offset{0, 0};
};

// A message line to read the refusals from.
struct LineCommands : CommandServices {
  bool mMessageLineWindow() override { return true; }
};

void show(Gvrwin* w, TestImage& image) {
  w->current_slot = 1;
  w->slots[1].item = image.item();
}

class ImageViewTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    image_set_services(&images);
    skel_msg_reset();
    skel_msg_set_available(true);
    app_set_commands(&commands);
  }
  void TearDown() override {
    WindowTest::TearDown();
    app_set_commands(nullptr);
    image_set_services(nullptr);
    skel_msg_reset();
  }
  // A top-level image window of 300 x 200 pixels showing the image.
  Gvrwin* imageWindow(TestImage& image) {
    Gvrwin* w = window(100, 100, 399, 299, 0x1, WT_PANEL_IMAGE);
    show(w, image);
    panel_init_image_view(w);
    settle();
    return w;
  }
  static plat::Surface pixels(Gvrwin* w) { return plat::headless::windowPixels(w->win->handle); }
  static bool samePixels(const plat::Surface& a, const plat::Surface& b) {
    return a.byteSize() == b.byteSize() && std::memcmp(a.bits(), b.bits(), a.byteSize()) == 0;
  }

  TestImages images;
  LineCommands commands;
  // 200 x 100 pixels of one real unit each.
  TestImage image{200, 100, 2.0f, 1.0f};
};

// ---- the image system ----

TEST_F(ImageViewTest, ImageSystemPutsTheLowerLeftCornerAtTheOrigin) {
  Gvrwin* w = window(100, 100, 399, 299, 0x1, WT_PANEL_IMAGE);
  crd_system s;
  EXPECT_EQ(panel_image_scale(w, &s), -1);
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.size_x, 0.0f);
  EXPECT_EQ(panel_setup_image_view(w), nullptr);
  EXPECT_FALSE(panel_has_image_view(w));

  TestImage scan(50, 40, 2.5f, 4.0f);
  show(w, scan);
  ASSERT_EQ(panel_image_scale(w, &s), 0);
  EXPECT_FLOAT_EQ(s.size_x, 100 * 2.5f / 50);
  EXPECT_FLOAT_EQ(s.size_y, 100 * 4.0f / 40);
  EXPECT_FLOAT_EQ(s.inverse_x, 1 / s.size_x);
  EXPECT_EQ(s.width, 50);
  EXPECT_EQ(s.height, 40);
  Crdbox edges;
  crd_box_to_real_edges(&edges, {{0, 0}, {49, 39}}, s);
  EXPECT_FLOAT_EQ(edges.first.x, 0);
  EXPECT_FLOAT_EQ(edges.first.y, 0);
  EXPECT_FLOAT_EQ(edges.last.x, 250);
  EXPECT_FLOAT_EQ(edges.last.y, 400);

  ASSERT_NE(panel_setup_image_view(w), nullptr);
  EXPECT_TRUE(panel_has_image_view(w));
  EXPECT_EQ(w->mDrawHandlers().size(), 1u);
  panel_setup_image_view(w);  // a second set-up adds nothing
  EXPECT_EQ(w->mDrawHandlers().size(), 1u);
  panel_remove_image_view(w);
  EXPECT_FALSE(panel_has_image_view(w));
}

// ---- zoom and pan: the view and the coordinate round trips ----

struct ViewCase {
  const char* name;
  float percent_zoom;
  std::function<void(Gvrwin*)> act;
  Crdloc centre;  // expected real centre
  float size;     // expected pixel size (both axes)
};

TEST_F(ImageViewTest, ZoomAndPanKeepImageAndWindowCoordinatesConsistent) {
  // Fitting 200 x 100 (widened by 0.5 % each side) into 300 x 200: the
  // width governs.
  const float fit = 202.0f / 300;
  const float step = 1.5f;
  const ViewCase cases[] = {
      {"fitted", 0, [](Gvrwin*) {}, {100, 50}, fit},
      {"zoom in at the centre", 0, [](Gvrwin* w) { panel_zoom(w, VIEW_ZOOM_IN, {0, 0}, VIEW_ORIGIN_PROGRAM); },
       {100, 50}, fit / step},
      {"zoom in by 20 %", 20, [](Gvrwin* w) { panel_zoom(w, VIEW_ZOOM_IN, {0, 0}, 3); }, {100, 50}, fit / 1.2f},
      {"zoom out, 150 % counts as unset", 150, [](Gvrwin* w) { panel_zoom(w, VIEW_ZOOM_OUT, {0, 0}, 3); },
       {100, 50}, fit * step},
      {"zoom in at a clicked point", 0, [](Gvrwin* w) { panel_zoom(w, VIEW_ZOOM_IN, {60, 140}, VIEW_ORIGIN_MOUSE); },
       {100 + (60 - 149.5f) * fit, 50 + (140 - 99.5f) * fit}, fit / step},
      {"centre at a point", 0, [](Gvrwin* w) { panel_zoom(w, VIEW_CENTRE_AT, {200, 50}, 3); },
       {100 + (200 - 149.5f) * fit, 50 + (50 - 99.5f) * fit}, fit},
      {"preset 5, the middle", 0, [](Gvrwin* w) { panel_zoom_preset(w, 5); }, {100, 50}, 0.37f * 200 / 300},
      {"preset 1, lower left", 0, [](Gvrwin* w) { panel_zoom_preset(w, 1); }, {200.0f / 6, 100.0f / 6},
       0.37f * 200 / 300},
      {"preset 9, upper right", 0, [](Gvrwin* w) { panel_zoom_preset(w, 9); }, {200 * 5.0f / 6, 100 * 5.0f / 6},
       0.37f * 200 / 300},
      {"preset 5 then a step right", 0,
       [](Gvrwin* w) {
         panel_zoom_preset(w, 5);
         panel_pan(w, VIEW_PAN_RIGHT);
       },
       {100 + 0.04f * 300 * 0.37f * 200 / 300, 50}, 0.37f * 200 / 300},
      {"preset 1 then a page down stops at the limit", 0,
       [](Gvrwin* w) {
         panel_zoom_preset(w, 1);
         panel_pan(w, VIEW_PAGE_DOWN);
       },
       {200.0f / 6, 0.425f * 200 * 0.37f * 200 / 300}, 0.37f * 200 / 300},
      {"preset 1 then a step left at the limit", 0,
       [](Gvrwin* w) {
         panel_zoom_preset(w, 1);
         panel_pan(w, VIEW_PAN_LEFT);
         panel_pan(w, VIEW_PAN_LEFT);
         panel_pan(w, VIEW_PAN_LEFT);
       },
       {0.425f * 300 * 0.37f * 200 / 300, 100.0f / 6}, 0.37f * 200 / 300},
  };
  Gvrwin* w = imageWindow(image);
  vgc* g = w->gc;
  ASSERT_EQ(g->pixel_width, 300);
  ASSERT_EQ(g->pixel_height, 200);
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    images.percent_zoom = c.percent_zoom;
    panel_init_image_view(w);
    c.act(w);
    const Crdloc centre = view_centre(g);
    EXPECT_NEAR(centre.x, c.centre.x, 1e-3 * 200);
    EXPECT_NEAR(centre.y, c.centre.y, 1e-3 * 100);
    EXPECT_NEAR(g->view.window.size_x, c.size, 1e-4);
    EXPECT_NEAR(g->view.window.size_y, c.size, 1e-4);
    // The corners and the centre of the window: the image pixel under a
    // window pixel holds its real position, and its centre maps back to
    // within half an image pixel of where it was.
    const Imgloc points[] = {{0, 0}, {299, 0}, {0, 199}, {299, 199}, {150, 100}};
    for (const Imgloc& p : points) {
      const CRealPoint real(CWindowPoint(p.x, p.y), g->view);
      const CImagePoint ip(CWindowPoint(p.x, p.y), g->view);
      EXPECT_NEAR(ip.m_x, (real.m_x - 0.5) / 1.0, 0.5 + 1e-3) << p.x << "," << p.y;
      EXPECT_NEAR(ip.m_y, (real.m_y - 0.5) / 1.0, 0.5 + 1e-3) << p.x << "," << p.y;
      const CWindowPoint back(ip, g->view, 0);
      EXPECT_LE(std::fabs(back.m_x - p.x), 0.5 / c.size + 1) << p.x << "," << p.y;
      EXPECT_LE(std::fabs(back.m_y - p.y), 0.5 / c.size + 1) << p.x << "," << p.y;
    }
    // At zoom above 1 every visible image pixel survives the round trip.
    if (c.size < 1) {
      const Imgbox& vi = g->view.visible_image;
      for (const Imgloc& ip : {vi.first, vi.last, Imgloc{(vi.first.x + vi.last.x) / 2, (vi.first.y + vi.last.y) / 2}}) {
        const CImagePoint again(CWindowPoint(CImagePoint(ip.x, ip.y), g->view, 0), g->view);
        EXPECT_EQ(again.m_x, ip.x);
        EXPECT_EQ(again.m_y, ip.y);
      }
    }
  }
}

TEST_F(ImageViewTest, ZoomStopsAtItsLimitsButAClickStillCentres) {
  Gvrwin* w = imageWindow(image);
  vgc* g = w->gc;
  // Four image columns across the whole window.
  ASSERT_EQ(vgi_set_scale_center(g, {4.0f / 300, 4.0f / 300}, {100, 50}, 0), 0);
  EXPECT_EQ(g->view.visible_image.last.x - g->view.visible_image.first.x + 1, 4);
  const float size = g->view.window.size_x;
  panel_zoom(w, VIEW_ZOOM_IN, {0, 0}, VIEW_ORIGIN_PROGRAM);
  EXPECT_STREQ(skel_msg_text(), "At zoom-in limit.");
  EXPECT_FLOAT_EQ(g->view.window.size_x, size);
  EXPECT_NEAR(view_centre(g).x, 100, 1e-4);
  // From the mouse the click point becomes the centre all the same.
  const Crdloc at = crd_pixel_to_real({250, 100}, g->view.window);
  panel_zoom(w, VIEW_ZOOM_IN, {250, 100}, VIEW_ORIGIN_MOUSE);
  EXPECT_FLOAT_EQ(g->view.window.size_x, size);
  EXPECT_NEAR(view_centre(g).x, at.x, 1e-4);
  EXPECT_NEAR(view_centre(g).y, at.y, 1e-4);

  skel_clear_msg();
  ASSERT_EQ(vgi_set_scale_center(g, {25, 25}, {100, 50}, 0), 0);  // 8 window columns of image
  panel_zoom(w, VIEW_ZOOM_OUT, {0, 0}, VIEW_ORIGIN_PROGRAM);
  EXPECT_STREQ(skel_msg_text(), "At zoom-out limit.");
  EXPECT_FLOAT_EQ(g->view.window.size_x, 25);
}

TEST_F(ImageViewTest, PanLimitsLeaveSevenAndAHalfPercentBeyondTheEdge) {
  Gvrwin* w = imageWindow(image);
  vgc* g = w->gc;
  ASSERT_EQ(vgi_set_scale_center(g, {0.2f, 0.2f}, {100, 50}, 0), 0);
  CRealRect L;
  panel_pan_limits(&L, g);
  EXPECT_NEAR(L.m_left, 0.425 * 300 * 0.2, 1e-4);
  EXPECT_NEAR(L.m_right, 200 - 0.425 * 300 * 0.2, 1e-4);
  EXPECT_NEAR(L.m_bottom, 0.425 * 200 * 0.2, 1e-4);
  EXPECT_NEAR(L.m_top, 100 - 0.425 * 200 * 0.2, 1e-4);
  // Wider than 1 / 0.85 of the image: both ranges collapse to its centre.
  ASSERT_EQ(vgi_set_scale_center(g, {0.8f, 0.8f}, {100, 50}, 0), 0);
  panel_pan_limits(&L, g);
  EXPECT_FLOAT_EQ(L.m_left, 100);
  EXPECT_FLOAT_EQ(L.m_right, 100);
  EXPECT_FLOAT_EQ(L.m_top, 50);
  EXPECT_FLOAT_EQ(L.m_bottom, 50);
  Crdloc p{-5, 70};
  rrect_clamp_point(L, &p);
  EXPECT_FLOAT_EQ(p.x, 100);
  EXPECT_FLOAT_EQ(p.y, 50);
  // Panning up never changes x.
  ASSERT_EQ(vgi_set_scale_center(g, {0.2f, 0.2f}, {40, 30}, 0), 0);
  panel_pan(w, VIEW_PAN_UP);
  EXPECT_NEAR(view_centre(g).x, 40, 1e-4);
  EXPECT_NEAR(view_centre(g).y, 30 + 0.04 * 200 * 0.2, 1e-3);
  // Page steps: "percent pan" when it lies in [1, 100], else half the window.
  const struct {
    float percent;
    double fraction;
  } pages[] = {{20, 0.2}, {0, 0.5}, {101, 0.5}, {1, 0.01}};
  for (const auto& p : pages) {
    images.percent_pan = p.percent;
    ASSERT_EQ(vgi_set_scale_center(g, {0.2f, 0.2f}, {100, 50}, 0), 0);
    panel_pan(w, VIEW_PAGE_LEFT);
    EXPECT_NEAR(view_centre(g).x, 100 - p.fraction * 300 * 0.2, 1e-3) << p.percent;
    EXPECT_NEAR(view_centre(g).y, 50, 1e-4);
  }
}

// ---- the drawn pixels ----

TEST_F(ImageViewTest, TheWindowShowsTheImagePixelsUnderTheView) {
  Gvrwin* w = imageWindow(image);
  vgc* g = w->gc;
  CTransform t(image.memory.state, 1);
  const gfx_palentry* rows = gfx_color_table();
  const plat::Palette& palette = *gfx_palette();
  auto expected = [&](int x, int y) {
    const CImagePoint ip(CWindowPoint(x, y), g->view);
    const Imgbox& vw = g->view.visible_window;
    if (x < vw.first.x || x > vw.last.x || y < vw.first.y || y > vw.last.y)
      return palette[int(vgi_background_pixel(g, 1))];
    const int level = t.mLevel(image.at(ip.m_x, ip.m_y));
    return palette[rows[int(std::rint(level * 200.0 / 255))].index];
  };
  const std::function<void()> steps[] = {
      [] {},
      [&] { panel_zoom(w, VIEW_ZOOM_IN, {40, 30}, VIEW_ORIGIN_MOUSE); },
      [&] { panel_zoom(w, VIEW_ZOOM_IN, {0, 0}, VIEW_ORIGIN_PROGRAM); },
      [&] { panel_pan(w, VIEW_PAGE_RIGHT); },
      [&] { panel_pan(w, VIEW_PAN_DOWN); },
      [&] { panel_zoom_preset(w, 7); },
  };
  int step = 0;
  for (const auto& act : steps) {
    SCOPED_TRACE(step++);
    act();
    settle();
    plat::Surface s = pixels(w);
    int mismatches = 0;
    for (int y = 0; y < 200; y += 3)
      for (int x = 0; x < 300; x += 3)
        if (s.pixel(x, 199 - y, plat::defaultPalette()) != expected(x, y)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
  }
  // An expose puts back what the store holds, without the image.
  plat::Surface before = pixels(w);
  vgi_set_color(g, TAG_FIXED_BLACK);
  vgi_fill_rect(g, 10, 10, 120, 90);
  skel_expose(w, g, nullptr);
  settle();
  EXPECT_TRUE(samePixels(pixels(w), before));
}

// ---- rubber bands ----

class ImageViewBand : public ImageViewTest {
 protected:
  void SetUp() override {
    ImageViewTest::SetUp();
    w = imageWindow(image);
    panel_zoom(w, VIEW_ZOOM_IN, {0, 0}, VIEW_ORIGIN_PROGRAM);
    settle();
    before = pixels(w);
  }
  plat::Point at(int x, int y) const { return screen_point(w, x, y); }
  void press(int x, int y) {
    plat::headless::move(at(x, y));
    plat::headless::press(at(x, y));
    settle();
  }
  Gvrwin* w = nullptr;
  plat::Surface before;
};

TEST_F(ImageViewBand, ABandOverTheImageLeavesItsPixelsExactlyAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<Imgloc> moves;
    bool escape;
    int result;
  } cases[] = {
      {"cancelled with Escape", {{60, 50}, {200, 150}}, true, -1},
      {"grown and shrunk back", {{120, 120}, {52, 42}}, false, -1},
      {"across the window's edge and back", {{400, 300}, {250, 180}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(50, 40);
    bool sawBand = false;
    for (const Imgloc& p : c.moves) plat::headless::move(at(p.x, p.y));
    plat::headless::call([&] { sawBand = !samePixels(pixels(w), before); });
    if (c.escape) plat::headless::key(0x1B);
    plat::headless::release(at(c.moves.back().x, c.moves.back().y));
    Imgbox box;
    EXPECT_EQ(vgi_rubber_band_box(w, w->gc, &box, {50, 40}, 0), c.result);
    EXPECT_TRUE(sawBand);
    settle();
    EXPECT_TRUE(samePixels(pixels(w), before));
  }
}

TEST_F(ImageViewBand, TheZoomBoxToolZoomsOnTheBoxAndAClickFitsTheImage) {
  vgc* g = w->gc;
  const float size = g->view.window.size_x;
  // Cancelled: nothing changes, not even a pixel.
  press(50, 40);
  plat::headless::move(at(120, 100));
  plat::headless::key(0x1B);
  plat::headless::release(at(120, 100));
  EXPECT_EQ(panel_zoom_box_tool(w, {50, 40}), -1);
  settle();
  EXPECT_TRUE(samePixels(pixels(w), before));
  EXPECT_FLOAT_EQ(g->view.window.size_x, size);

  // A box of 121 x 61 pixels: its real box is fitted into the window.
  Crdbox real;
  crd_box_to_real(&real, {{50, 40}, {170, 100}}, g->view.window);
  press(50, 40);
  plat::headless::move(at(170, 100));
  plat::headless::release(at(170, 100));
  EXPECT_EQ(panel_zoom_box_tool(w, {50, 40}), 0);
  EXPECT_NEAR(view_centre(g).x, (real.first.x + real.last.x) / 2, 1e-3);
  EXPECT_NEAR(view_centre(g).y, (real.first.y + real.last.y) / 2, 1e-3);
  EXPECT_NEAR(g->view.window.size_x, (real.last.x - real.first.x) / 300, 1e-5);

  // A click fits the whole image.
  press(80, 80);
  plat::headless::release(at(80, 80));
  EXPECT_EQ(panel_zoom_box_tool(w, {80, 80}), 0);
  EXPECT_NEAR(g->view.window.size_x, 202.0f / 300, 1e-5);
}

// ---- dragging ----

TEST_F(ImageViewBand, DraggingTheImageMovesItWithThePointer) {
  vgc* g = w->gc;
  const Crdloc start = view_centre(g);
  const float s = g->view.window.size_x;
  press(100, 100);
  plat::headless::move(at(110, 95));
  plat::headless::move(at(130, 90));
  plat::headless::release(at(130, 90));
  panel_drag_pan(w, {100, 100});
  // The picture moved 30 right and 10 down: the view's centre the other way.
  EXPECT_NEAR(view_centre(g).x, start.x - 30 * s, 1e-3);
  EXPECT_NEAR(view_centre(g).y, start.y + 10 * s, 1e-3);
  // The dragged view is the newest on the ring, after the fitted view that
  // opening the image recorded and the zoomed one.
  ASSERT_EQ(w->view_history_pos, 3);
  EXPECT_NEAR(w->view_history[2][0], start.x - 30 * s, 1e-3);
  EXPECT_FLOAT_EQ(w->view_history[2][2], s);
  EXPECT_NEAR(w->view_history[1][0], start.x, 1e-3);
  panel_previous_view(w);
  EXPECT_NEAR(view_centre(g).x, start.x, 1e-3);
}

TEST_F(ImageViewTest, PreviousViewGoesBackThroughTheRing) {
  // Opening the image records the fitted view; every zoom records its own.
  Gvrwin* w = imageWindow(image);
  vgc* g = w->gc;
  const Crdloc fitted = view_centre(g);
  const float fit = g->view.window.size_x;
  panel_zoom(w, VIEW_ZOOM_IN, {60, 60}, VIEW_ORIGIN_MOUSE);
  panel_zoom(w, VIEW_ZOOM_IN, {200, 150}, VIEW_ORIGIN_MOUSE);
  const float twice = g->view.window.size_x;
  EXPECT_NEAR(twice, fit / 2.25f, 1e-5);
  panel_previous_view(w);
  EXPECT_NEAR(g->view.window.size_x, fit / 1.5f, 1e-5);
  panel_previous_view(w);
  EXPECT_NEAR(g->view.window.size_x, fit, 1e-5);
  EXPECT_NEAR(view_centre(g).x, fitted.x, 1e-3);
  // Before the ring's first view there is only that view again.
  panel_previous_view(w);
  EXPECT_NEAR(g->view.window.size_x, fit, 1e-5);
  vgi_free_view_history(g);
  EXPECT_EQ(w->view_history_pos, -1);
  ASSERT_EQ(vgi_set_scale_center(g, {0.1f, 0.1f}, {20, 20}, 0), 0);
  panel_previous_view(w);  // nothing to go back to: the whole image
  EXPECT_NEAR(g->view.window.size_x, fit, 1e-5);
  EXPECT_NEAR(view_centre(g).x, fitted.x, 1e-3);
}

TEST_F(ImageViewTest, AUserResizeKeepsTheViewAndRedrawsTheImage) {
  Gvrwin* w = imageWindow(image);
  vgc* g = w->gc;
  panel_zoom(w, VIEW_ZOOM_IN, {100, 80}, VIEW_ORIGIN_MOUSE);
  settle();
  const Crdloc c = view_centre(g);
  const float s = g->view.window.size_x;
  plat::Rect outer = plat::windowRect(w->win->handle);
  outer.right -= 100;
  outer.bottom -= 40;
  // What the window showed of the image, between its outer window pixels.
  const Imgbox& range = g->view.visible_window;
  const float shown_w = float(range.last.x - range.first.x) * s;
  const float shown_h = float(range.last.y - range.first.y) * g->view.window.size_y;
  plat::headless::userMoveResize(w->win->handle, outer);
  settle();
  ASSERT_EQ(w->win->width, 200);
  EXPECT_EQ(g->pixel_width, 200);
  EXPECT_EQ(g->pixel_height, 160);
  EXPECT_NEAR(view_centre(g).x, c.x, 1e-3);
  EXPECT_NEAR(view_centre(g).y, c.y, 1e-3);
  // The smaller window still shows all of it.
  const float now = std::max({shown_w / 200, shown_h / 160, std::min(300.0f / 200, 200.0f / 160) * s});
  EXPECT_NEAR(g->view.window.size_x, now, 1e-4);
  EXPECT_NEAR(g->view.window.size_y, now, 1e-4);
  // The window's centre pixel shows the image pixel at the view's centre.
  const plat::Surface px = pixels(w);
  const CImagePoint ip(CRealPoint(c.x, c.y), g->view.image);
  CTransform t(image.memory.state, 1);
  const int level = t.mLevel(image.at(ip.m_x, ip.m_y));
  const Imgloc centre = crd_real_to_pixel(c, g->view.window);
  EXPECT_EQ(px.pixel(centre.x, 159 - centre.y, plat::defaultPalette()),
            (*gfx_palette())[gfx_color_table()[int(std::rint(level * 200.0 / 255))].index]);
  // Centring on a real point puts it in the middle at the same zoom, and an
  // unknown view code fits the whole image.
  w->mCenterViewOn({150, 30});
  EXPECT_NEAR(view_centre(g).x, 150, 0.5 * now);
  EXPECT_NEAR(view_centre(g).y, 30, 0.5 * now);
  EXPECT_NEAR(g->view.window.size_x, now, 1e-4);
  panel_zoom(w, 2099, {0, 0}, VIEW_ORIGIN_PROGRAM);
  EXPECT_NEAR(g->view.window.size_x, 202.0f / 200, 1e-5);
}

// A colour window keeps one view per channel: each image the window takes
// into a slot becomes the channel of that number, and zooming and resizing
// move every channel.
TEST_F(ImageViewTest, ColourWindowsChangeTheViewOfEveryChannel) {
  Gvrwin* w = window(100, 100, 399, 299, 0x4000001, WT_PANEL_IMAGE);
  ASSERT_EQ(w->gc->kind, VGC_WINDOW_RGB);
  vgc* g = w->gc;
  show(w, image);
  panel_reset_image_view(w);
  EXPECT_EQ(vgi_get_rgb_mapper(g)->current_channel, 1);
  EXPECT_TRUE(vgi_rgb_channel_mapped(g, RGB_CHANNEL_RED));
  // A finer scan of a smaller area as the blue channel.
  TestImage blue(300, 120, 1.5f, 0.6f);
  w->current_slot = 3;
  w->slots[3].item = blue.item();
  panel_reset_image_view(w);
  std::vector<int> list;
  vgi_rgb_active_channels(g, &list, RGB_COMBINATION_ALL);
  ASSERT_EQ(list, (std::vector<int>{RGB_CHANNEL_RED, RGB_CHANNEL_BLUE}));
  auto channel = [&](int c) {
    EXPECT_TRUE(vgi_select_rgb_channel(g, c));
    return std::pair<Crdloc, float>{view_centre(g), g->view.window.size_x};
  };
  const auto red = channel(RGB_CHANNEL_RED), blue_view = channel(RGB_CHANNEL_BLUE);
  // One scale, each centred on its own image.
  EXPECT_FLOAT_EQ(red.second, blue_view.second);
  EXPECT_NEAR(red.first.x, 100, 1e-3);
  EXPECT_NEAR(blue_view.first.x, 75, 1e-3);
  EXPECT_NEAR(blue_view.first.y, 30, 1e-3);

  // A printed page of the window takes each channel's image system, and
  // then the window's views.
  vgc* page = vgi_new(VGC_PRINTER_RGB);
  vgi_set_pixel_size(page, 150, 100);
  vgi_copy_window_rgb_mappings(page, w);
  EXPECT_EQ(w->current_slot, 3);
  std::vector<int> printed;
  vgi_rgb_active_channels(page, &printed, RGB_COMBINATION_ALL);
  EXPECT_EQ(printed, list);
  ASSERT_TRUE(vgi_select_rgb_channel(page, RGB_CHANNEL_RED));
  EXPECT_EQ(page->view.image.width, 200);
  ASSERT_TRUE(vgi_select_rgb_channel(page, RGB_CHANNEL_BLUE));
  EXPECT_EQ(page->view.image.width, 300);
  ASSERT_EQ(vgi_copy_mapping(page, g, nullptr), 0);
  ASSERT_TRUE(vgi_select_rgb_channel(page, RGB_CHANNEL_BLUE));
  EXPECT_NEAR(view_centre(page).x, 75, 1e-3);
  EXPECT_NEAR(page->view.window.size_x, 2 * blue_view.second, 2e-2 * blue_view.second);
  vgi_free(page);
  // A window without channels gives a page nothing.
  vgc* plain = vgi_new(VGC_PRINTER);
  vgi_copy_window_rgb_mappings(plain, w);
  EXPECT_EQ(plain->rgb_mapper, nullptr);
  vgi_free(plain);

  panel_zoom(w, VIEW_ZOOM_IN, {0, 0}, VIEW_ORIGIN_PROGRAM);
  for (int c : list) {
    SCOPED_TRACE(c);
    const auto v = channel(c);
    EXPECT_NEAR(v.second, red.second / 1.5f, 1e-5);
    EXPECT_NEAR(v.first.x, (c == RGB_CHANNEL_RED ? red : blue_view).first.x, 1e-3);
  }
  vgi_resize(g, {150, 200});
  for (int c : list) {
    SCOPED_TRACE(c);
    const auto v = channel(c);
    EXPECT_EQ(g->view.window.width, 150);
    EXPECT_NEAR(v.first.x, (c == RGB_CHANNEL_RED ? red : blue_view).first.x, 1e-3);
  }
  // A channel whose image is taken away is no longer moved.
  vgi_clear_rgb_channel(g, RGB_CHANNEL_BLUE);
  panel_zoom(w, VIEW_ZOOM_OUT, {0, 0}, VIEW_ORIGIN_PROGRAM);
  vgi_rgb_active_channels(g, &list, RGB_COMBINATION_ALL);
  EXPECT_EQ(list, std::vector<int>{RGB_CHANNEL_RED});
  w->slots[3].item = nullptr;
}

// ---- document windows: scroll bars and groups ----

class ImageViewGroup : public ImageViewTest {
 protected:
  void SetUp() override {
    ImageViewTest::SetUp();
    // A document window with scroll bars and two tiles of 150 x 100.
    doc = window(100, 100, 401, 201, 0x801, WT_DOCUMENT);
    group = doc->mTileGroup({{0, 0}, {301, 101}}, 1, 2, false, 0, WT_TILE);
    settle();
    a = group->mMember(0);
    b = group->mMember(1);
    show(a, image);
    show(b, other);
    // a's scroll handler goes on top: the document's scroll events are a's.
    panel_init_image_view(b);
    panel_init_image_view(a);
    settle();
  }
  plat::ScrollInfo bar(plat::ScrollBar which) const { return plat::scrollInfo(doc->win->handle, which); }
  void scroll(int kind, int bar_flags, int before, int after) {
    PanelEvent e{};
    e.type = PE_SCROLL;
    e.window = doc;
    e.gc = doc->gc;
    e.scroll_kind = kind;
    e.scroll_bar = bar_flags;
    e.scroll_before = before;
    e.scroll_after = after;
    skel_dispatch_event(doc, &e);
  }
  Gvrwin *doc = nullptr, *a = nullptr, *b = nullptr;
  WindowGroup* group = nullptr;
  TestImage other{100, 100, 1.0f, 1.0f};
};

TEST_F(ImageViewGroup, ScrollBarsFollowTheViewAndDriveIt) {
  ASSERT_TRUE(gfx_scrollbars_shown(doc->win));
  vgc* g = a->gc;
  const int W = a->gc->pixel_width, H = a->gc->pixel_height;
  ASSERT_GT(W, 140);
  ASSERT_GT(H, 90);
  // A window wider than 1 / 0.85 of the image has no horizontal range.
  ASSERT_EQ(vgi_set_scale_center(g, {2, 2}, {100, 50}, 0), 0);
  panel_redisplay(a);
  EXPECT_EQ(bar(plat::ScrollBar::Horizontal).max, 0);
  EXPECT_EQ(bar(plat::ScrollBar::Horizontal).pos, 0);
  ASSERT_EQ(vgi_set_scale_center(g, {0.25f, 0.25f}, {100, 50}, 0), 0);
  panel_redisplay(a);
  CRealRect L;
  panel_pan_limits(&L, g);
  EXPECT_EQ(bar(plat::ScrollBar::Horizontal).max, VIEW_SCROLL_RANGE);
  EXPECT_EQ(bar(plat::ScrollBar::Horizontal).pos,
            int(std::rint((100 - L.m_left) * VIEW_SCROLL_RANGE / (L.m_right - L.m_left))));
  EXPECT_EQ(bar(plat::ScrollBar::Vertical).pos,
            int(std::rint((L.m_top - 50) * VIEW_SCROLL_RANGE / (L.m_top - L.m_bottom))));

  // The thumb from one end to the other crosses the whole range.
  ASSERT_EQ(vgi_set_scale_center(g, {0.25f, 0.25f}, {L.m_left, 50}, 0), 0);
  scroll(SCROLL_SET, 0x8, 0, VIEW_SCROLL_RANGE);
  EXPECT_NEAR(view_centre(g).x, L.m_right, 1e-3);
  scroll(SCROLL_SET, 0x4, 0, VIEW_SCROLL_RANGE);
  EXPECT_NEAR(view_centre(g).y, L.m_bottom, 1e-3);
  // A line step up, and one that would go past the top stops there.
  scroll(SCROLL_LINE_BACK, 0x4, 0, 0);
  EXPECT_NEAR(view_centre(g).y, L.m_bottom + 0.04f * H * 0.25f, 1e-3);
  for (int i = 0; i < 100; ++i) scroll(SCROLL_LINE_BACK, 0x4, 0, 0);
  EXPECT_NEAR(view_centre(g).y, L.m_top, 1e-3);
  // A page left by half the window.
  scroll(SCROLL_PAGE_BACK, 0x8, 0, 0);
  EXPECT_NEAR(view_centre(g).x, L.m_right - 0.5f * W * 0.25f, 1e-3);
  // Thumb released: the view goes on the history.
  const int before = a->view_history_pos;
  scroll(SCROLL_LINE_BACK, 0x2, 0, 0);
  EXPECT_EQ(a->view_history_pos, (before + 1) % VIEW_RING_SIZE);
  // A window that keeps its bars leaves them alone.
  a->keep_scrollbars = 1;
  const plat::ScrollInfo kept = bar(plat::ScrollBar::Horizontal);
  panel_zoom_preset(a, 1);
  EXPECT_EQ(bar(plat::ScrollBar::Horizontal), kept);
}

// The whole image fitted into the window leaves nothing to scroll: the
// arrows, pages and thumb of both bars leave the view and the pixels alone.
// a's image is wider than its window, b's fills its height exactly.
TEST_F(ImageViewGroup, AFittedImageStaysPutUnderEveryScroll) {
  for (Gvrwin* w : {a, b}) {
    SCOPED_TRACE(w == a ? "wide" : "exactly as high");
    // The window's scroll handler on top takes the document's scroll events.
    panel_init_image_view(w);
    vgc* g = w->gc;
    ASSERT_EQ(vgi_fit_image(g, 1, 1.0), 0);
    panel_redisplay(w);
    settle();
    EXPECT_EQ(bar(plat::ScrollBar::Vertical).max, 0);
    EXPECT_EQ(bar(plat::ScrollBar::Horizontal).max, 0);
    const Crdloc centre = view_centre(g);
    const plat::Surface before = plat::headless::windowPixels(w->win->handle);
    for (int flags : {0x4, 0x8})
      for (int kind : {SCROLL_LINE_BACK, SCROLL_LINE_ON, SCROLL_PAGE_BACK, SCROLL_PAGE_ON, SCROLL_SET}) {
        SCOPED_TRACE(flags * 10 + kind);
        for (int i = 0; i < 3; ++i) scroll(kind, flags, 0, kind == SCROLL_SET ? VIEW_SCROLL_RANGE : 0);
        settle();
        EXPECT_FLOAT_EQ(view_centre(g).x, centre.x);
        EXPECT_FLOAT_EQ(view_centre(g).y, centre.y);
        EXPECT_TRUE(samePixels(plat::headless::windowPixels(w->win->handle), before));
      }
  }
}

TEST_F(ImageViewGroup, TheGroupFollowsTheViewOfAMember) {
  const Crdscale bSize = view_pixel_size(b->gc);
  const Crdloc bCentre = view_centre(b->gc);
  // A zoom changes its own window only: the commands decide what follows.
  images.imitate = true;
  panel_zoom(a, VIEW_ZOOM_IN, {30, 30}, VIEW_ORIGIN_MOUSE);
  EXPECT_FLOAT_EQ(b->gc->view.window.size_x, bSize.x);
  EXPECT_NEAR(view_centre(b->gc).x, bCentre.x, 1e-4);

  images.offset = {3, -2};
  panel_zoom(a, VIEW_ZOOM_IN, {100, 60}, VIEW_ORIGIN_MOUSE);
  panel_sync_group_view(a, 0, 0, 0);
  EXPECT_FLOAT_EQ(b->gc->view.window.size_x, a->gc->view.window.size_x);
  EXPECT_NEAR(view_centre(b->gc).x, view_centre(a->gc).x + 3, 1e-3);
  EXPECT_NEAR(view_centre(b->gc).y, view_centre(a->gc).y - 2, 1e-3);

  // All At Cursor: the centre follows, the pixel size stays b's own.
  ASSERT_EQ(vgi_set_scale_center(b->gc, {0.5f, 0.5f}, {50, 50}, 0), 0);
  panel_sync_group_view(a, VIEW_ALL_AT_CURSOR, 0, 0);
  EXPECT_FLOAT_EQ(b->gc->view.window.size_x, 0.5f);
  EXPECT_NEAR(view_centre(b->gc).x, view_centre(a->gc).x + 3, 1e-3);

  // A move of the scroll bars moves b by the same real amount.
  ASSERT_EQ(vgi_set_scale_center(a->gc, {0.25f, 0.25f}, {100, 50}, 0), 0);
  ASSERT_EQ(vgi_set_scale_center(b->gc, {0.25f, 0.25f}, {50, 50}, 0), 0);
  const Crdloc before = view_centre(a->gc);
  scroll(SCROLL_LINE_ON, 0x8, 0, 0);
  const int moved = int(view_centre(a->gc).x - before.x);
  EXPECT_EQ(moved, int(0.04f * a->gc->pixel_width * 0.25f));
  EXPECT_GE(moved, 1);
  EXPECT_NEAR(view_centre(b->gc).x, 50 + moved, 1e-3);
  EXPECT_FLOAT_EQ(b->gc->view.window.size_x, 0.25f);
}

TEST_F(ImageViewGroup, DraggingAnImageOntoAnotherWindowSwapsThemWithTheirViews) {
  ASSERT_EQ(vgi_set_scale_center(a->gc, {0.3f, 0.3f}, {70, 40}, 0), 0);
  ASSERT_EQ(vgi_set_scale_center(b->gc, {0.6f, 0.6f}, {30, 60}, 0), 0);
  auto drag = [&](Gvrwin* from, Imgloc start, Imgloc end_in_from) {
    plat::headless::move(screen_point(from, start.x, start.y));
    plat::headless::press(screen_point(from, start.x, start.y));
    settle();
    plat::headless::move(screen_point(from, end_in_from.x, end_in_from.y));
    plat::headless::release(screen_point(from, end_in_from.x, end_in_from.y));
    panel_drag_swap(from, start);
    settle();
  };
  // Within the same window nothing happens.
  drag(a, {20, 20}, {120, 80});
  EXPECT_EQ(gvrwin_slot_item(a), image.item());
  EXPECT_NEAR(view_centre(a->gc).x, 70, 1e-3);
  // Onto b (which lies to the right of a).
  drag(a, {20, 20}, {200, 50});
  EXPECT_EQ(gvrwin_slot_item(a), other.item());
  EXPECT_EQ(gvrwin_slot_item(b), image.item());
  EXPECT_NEAR(view_centre(b->gc).x, 70, 1e-3);
  EXPECT_NEAR(view_centre(b->gc).y, 40, 1e-3);
  EXPECT_FLOAT_EQ(b->gc->view.window.size_x, 0.3f);
  EXPECT_NEAR(view_centre(a->gc).x, 30, 1e-3);
  EXPECT_FLOAT_EQ(a->gc->view.window.size_x, 0.6f);
  EXPECT_EQ(b->gc->view.image.width, 200);
  EXPECT_EQ(a->gc->view.image.width, 100);
  // Onto a window without an image: the source is left empty, without a
  // view that would draw the image that went away.
  b->slots[b->current_slot].item = nullptr;
  drag(a, {20, 20}, {200, 50});
  EXPECT_EQ(gvrwin_slot_item(a), nullptr);
  EXPECT_FALSE(panel_has_image_view(a));
  EXPECT_EQ(gvrwin_slot_item(b), other.item());
  EXPECT_NEAR(view_centre(b->gc).x, 30, 1e-3);
  skel_expose(a, a->gc, nullptr);
  settle();
  plat::Surface s = plat::headless::windowPixels(a->win->handle);
  EXPECT_EQ(s.pixel(10, 10, plat::defaultPalette()), wtest::tagColor(213));
}

TEST_F(ImageViewGroup, TheScrollHandlerGoesWithItsWindow) {
  auto handlers = [&] {
    int n = 0;
    for (HandlerEntry* e : doc->mEventHandlers()) n += e->callback == panel_scroll_handler;
    return n;
  };
  EXPECT_EQ(handlers(), 2);
  panel_setup_image_view(a);  // once per window
  EXPECT_EQ(handlers(), 2);
  panel_remove_image_view(a);
  EXPECT_EQ(handlers(), 1);
  // Retiling deletes the members: their handlers go with them, and a
  // scroll afterwards reaches nothing.
  doc->mTileGroup({{0, 0}, {301, 101}}, 1, 1, false, 0, WT_TILE);
  settle();
  EXPECT_EQ(handlers(), 0);
  scroll(SCROLL_SET, 0x8, 0, 100);
}

TEST_F(ImageViewTest, TheLocationPictureOutlinesImageAndWindow) {
  Gvrwin* w = imageWindow(image);
  vgc* g = w->gc;
  panel_show_location(w);
  settle();
  plat::Surface s = pixels(w);
  // Fitted, the window is larger than the image: both are drawn at two
  // thirds about the window's centre; the image's left edge lies at two
  // thirds of 100 real units left of the centre.
  const float size = g->view.window.size_x;
  const int left = int(std::lround(149.5 - 100 * 0.66667 / size));
  const plat::Rgb imageColour = wtest::tagColor(224);
  bool found = false;
  for (int x = left - 1; x <= left + 1; ++x) found |= s.pixel(x, 199 - 100, plat::defaultPalette()) == imageColour;
  EXPECT_TRUE(found);
  EXPECT_EQ(w->mDrawHandlers().size(), 2u);
}

}  // namespace
