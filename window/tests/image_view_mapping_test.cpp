// The view mapping of graphics contexts: fitting rectangles and images,
// the ring of recorded views, resizing, copying one context's view into a
// box of another, mapping a whole image into a box, the magnification and
// the marking of image areas for repainting.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "testing/window_fixture.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"

namespace {

// A plain image grid: pixel p at world p x size + origin.
crd_system grid(int width, int height, float size = 1, float origin_x = 0, float origin_y = 0) {
  crd_system s;
  s.size_x = s.size_y = size;
  s.origin_x = origin_x;
  s.origin_y = origin_y;
  s.width = width;
  s.height = height;
  crd_update_inverse(&s);
  return s;
}

// A context without a device (an off-screen bitmap), freed with the test.
struct Context {
  explicit Context(int w, int h, int32_t kind = VGC_BITMAP) : g(vgi_new(kind)) {
    vgi_set_pixel_size(g, w, h);
  }
  ~Context() { vgi_free(g); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  vgc* operator->() const { return g; }
  vgc* g;
};

// The 100 x 50 image of one world unit per pixel, pixel (0, 0) at the origin.
const crd_system kImage = grid(100, 50);

}  // namespace

// ---- fitting ----

TEST(ViewMapping, FittingTheImageWidensItByHalfAPercentAndCentresIt) {
  Context c(200, 200);
  vgi_set_image_system(c.g, kImage);
  ASSERT_EQ(vgi_fit_image(c.g, 0, 1), 0);
  // -0.5..99.5 x -0.5..49.5 widened to -1..100 x -0.75..49.75: 101 / 200.
  EXPECT_FLOAT_EQ(c->view.window.size_x, 0.505f);
  EXPECT_FLOAT_EQ(c->view.window.size_y, 0.505f);
  const Crdloc centre = view_centre(c.g);
  EXPECT_NEAR(centre.x, 49.5f, 1e-4);
  EXPECT_NEAR(centre.y, 24.5f, 1e-4);
  EXPECT_EQ(c->view.window.reference_x, 0);
  EXPECT_EQ(c->view.window.reference_y, 0);
  // The whole image is visible and the drawable's world box follows.
  EXPECT_EQ(c->view.visible_image.first.x, 0);
  EXPECT_EQ(c->view.visible_image.last.x, 99);
  EXPECT_EQ(c->view.visible_image.last.y, 49);
  EXPECT_LT(c->world_box.first.x, -0.5f);
  EXPECT_GT(c->world_box.last.x, 99.5f);
}

TEST(ViewMapping, FitRectTakesTheLargerScaleWithTheAspect) {
  struct Case {
    const char* name;
    int w, h;
    Crdbox rect;
    double aspect;
    int result;
    Crdscale scale;
    Crdloc centre;
  } cases[] = {
      {"twice as wide as the window", 200, 100, {{0, 0}, {800, 200}}, 1, 0, {4, 4}, {400, 100}},
      {"aspect 0 counts as 1", 200, 100, {{0, 0}, {800, 200}}, 0, 0, {4, 4}, {400, 100}},
      {"a negative aspect counts as 1", 200, 100, {{0, 0}, {800, 200}}, -3, 0, {4, 4}, {400, 100}},
      {"x decides, y is x times the aspect", 200, 100, {{0, 0}, {800, 200}}, 2, 0, {4, 8}, {400, 100}},
      {"a tall rectangle: y decides", 200, 100, {{100, 0}, {200, 400}}, 1, 0, {4, 4}, {150, 200}},
      {"y decides, x is y over the aspect", 200, 100, {{100, 0}, {200, 400}}, 0.5, 0, {8, 4}, {150, 200}},
      {"divided by the pixel counts", 100, 100, {{0, 0}, {99, 99}}, 1, 0, {0.99f, 0.99f}, {49.5f, 49.5f}},
      {"an empty rectangle", 200, 100, {{10, 10}, {10, 10}}, 1, -1, {}, {}},
      {"a minimised window", 0, 0, {{0, 0}, {800, 200}}, 1, -1, {}, {}},
      {"a window without rows", 200, 0, {{0, 0}, {800, 200}}, 1, -1, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Context c(k.w, k.h);
    vgi_set_image_system(c.g, grid(1000, 1000));
    const crd_system before = c->view.window;
    ASSERT_EQ(vgi_fit_rect(c.g, k.rect, 0, k.aspect), k.result);
    if (k.result != 0) {
      // A refused fit leaves the view as it was.
      EXPECT_EQ(c->view.window.size_x, before.size_x);
      EXPECT_EQ(c->view.window.origin_x, before.origin_x);
      continue;
    }
    EXPECT_FLOAT_EQ(c->view.window.size_x, k.scale.x);
    EXPECT_FLOAT_EQ(c->view.window.size_y, k.scale.y);
    EXPECT_NEAR(view_centre(c.g).x, k.centre.x, 1e-3);
    EXPECT_NEAR(view_centre(c.g).y, k.centre.y, 1e-3);
  }
  // Nor does a null context fail any less quietly.
  EXPECT_EQ(vgi_fit_rect(nullptr, {{0, 0}, {1, 1}}, 0, 1), -1);
  EXPECT_EQ(vgi_fit_image(nullptr, 0, 1), -1);
}

TEST(ViewMapping, AViewWithoutImageInTheWindowIsRefused) {
  Context c(200, 200);
  vgi_set_image_system(c.g, kImage);
  ASSERT_EQ(vgi_fit_image(c.g, 0, 1), 0);
  const crd_system before = c->view.window;
  EXPECT_EQ(vgi_set_scale_center(c.g, {0.5f, 0.5f}, {5000, 5000}, 0), -1);
  EXPECT_EQ(vgi_set_scale_center(c.g, {0, 0.5f}, {50, 25}, 0), -1);
  EXPECT_EQ(vgi_set_scale_center(c.g, {NAN, 0.5f}, {50, 25}, 0), -1);
  EXPECT_EQ(c->view.window.origin_x, before.origin_x);
  EXPECT_EQ(c->view.window.size_x, before.size_x);
}

// ---- resizing ----

TEST(ViewMapping, ResizingKeepsWhatWasShownCentred) {
  struct Case {
    const char* name;
    Crdscale scale;  // the view before, centred on (50, 25)
    Imgres size;
    Crdscale expected;
  } cases[] = {
      // A fitted image in a window grown both ways: zoomed in by the smaller
      // growth, 200 / 400.
      {"grown both ways", {0.505f, 0.505f}, {400, 300}, {0.2525f, 0.2525f}},
      // A zoomed view in a smaller window: all that showed still shows,
      // 199 window pixels of 0.2 in 50 rows.
      {"shrunk", {0.2f, 0.2f}, {100, 50}, {199 * 0.2f / 50, 199 * 0.2f / 50}},
      // Grown across only: the rows that showed fill the height again.
      {"grown across", {0.2f, 0.2f}, {400, 200}, {199 * 0.2f / 200, 199 * 0.2f / 200}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Context c(200, 200);
    vgi_set_image_system(c.g, kImage);
    ASSERT_EQ(vgi_set_scale_center(c.g, k.scale, {50, 25}, 0), 0);
    ASSERT_EQ(vgi_resize(c.g, k.size), 0);
    EXPECT_EQ(c->pixel_width, k.size.x);
    EXPECT_EQ(c->pixel_height, k.size.y);
    EXPECT_EQ(c->drawable_box.last.x, k.size.x - 1);
    EXPECT_NEAR(c->view.window.size_x, k.expected.x, 1e-4);
    EXPECT_NEAR(c->view.window.size_y, k.expected.y, 1e-4);
    EXPECT_NEAR(view_centre(c.g).x, 50, 1e-3);
    EXPECT_NEAR(view_centre(c.g).y, 25, 1e-3);
  }
}

TEST(ViewMapping, ResizingToNothingChangesNothing) {
  for (const Imgres size : {Imgres{0, 100}, Imgres{100, 0}, Imgres{0, 0}, Imgres{-5, 40}}) {
    Context c(200, 200);
    vgi_set_image_system(c.g, kImage);
    ASSERT_EQ(vgi_set_scale_center(c.g, {0.3f, 0.3f}, {40, 20}, 0), 0);
    EXPECT_EQ(vgi_resize(c.g, size), 0);
    EXPECT_EQ(c->pixel_width, 200);
    EXPECT_EQ(c->view.window.height, 200);
    EXPECT_FLOAT_EQ(c->view.window.size_x, 0.3f);
    EXPECT_NEAR(view_centre(c.g).x, 40, 1e-4);
  }
}

// ---- copying a view and mapping an image into a box ----

TEST(ViewMapping, CopyingAViewShowsTheSourceCentreAtTheBoxCentre) {
  Context source(200, 200);
  vgi_set_image_system(source.g, kImage);
  ASSERT_EQ(vgi_fit_image(source.g, 0, 1), 0);
  struct Case {
    const char* name;
    bool whole;
    CWindowRect box;
    float scale;
    Crdloc box_centre;  // in destination pixels
  } cases[] = {
      // 200 / 100 = 2 times the source's scale.
      {"no box: the whole destination", true, {}, 1.01f, {49.5f, 49.5f}},
      {"the lower left quarter", false, {49, 0, 49, 0}, 2.02f, {24.5f, 24.5f}},
      {"given upside down", false, {0, 0, 49, 49}, 2.02f, {24.5f, 24.5f}},
      {"the upper right quarter", false, {99, 50, 99, 50}, 2.02f, {74.5f, 74.5f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Context destination(100, 100);
    ASSERT_EQ(vgi_copy_mapping(destination.g, source.g, k.whole ? nullptr : &k.box), 0);
    const crd_system& win = destination->view.window;
    EXPECT_EQ(destination->view.image.width, 100);
    EXPECT_FLOAT_EQ(destination->view.image.size_x, 1);
    EXPECT_NEAR(win.size_x, k.scale, 1e-5);
    EXPECT_NEAR(win.size_y, k.scale, 1e-5);
    // The destination pixel (real-valued) that shows the source's centre.
    const Crdloc c = view_centre(source.g);
    EXPECT_NEAR((c.x - win.origin_x) / win.size_x, k.box_centre.x, 1e-3);
    EXPECT_NEAR((c.y - win.origin_y) / win.size_y, k.box_centre.y, 1e-3);
  }
  EXPECT_EQ(vgi_copy_mapping(nullptr, source.g, nullptr), -1);
}

TEST(ViewMapping, MappingTheImageIntoABoxShowsAllOfItWithOneScale) {
  struct Case {
    const char* name;
    int top, left, right, bottom;
    int result;
    float scale;
  } cases[] = {
      {"a box the image fills", 49, 0, 99, 0, 0, 1},
      {"a box half as high", 24, 50, 149, 0, 0, 2},
      {"a box one pixel wide", 2, 10, 10, 0, 0, 100},
      // The image, half a pixel high, falls between the centres of two rows.
      {"one pixel wide, two high", 1, 10, 10, 0, -1, 0},
      {"one pixel", 0, 0, 0, 0, 0, 100},
      {"a box with no columns", 49, 10, 9, 0, -1, 0},
      {"a box with no rows", 9, 0, 99, 10, -1, 0},
  };
  Context source(300, 300);
  vgi_set_image_system(source.g, kImage);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Context destination(200, 200);
    ASSERT_EQ(vgi_map_image_to_rect(source.g, destination.g, k.top, k.left, k.right, k.bottom), k.result);
    if (k.result != 0) continue;
    const crd_system& win = destination->view.window;
    EXPECT_FLOAT_EQ(win.size_x, k.scale);
    EXPECT_FLOAT_EQ(win.size_y, win.size_x);
    EXPECT_GE(win.size_x * float(k.right - k.left + 1), 100 - 1e-3f);
    EXPECT_GE(win.size_y * float(k.top - k.bottom + 1), 50 - 1e-3f);
    // The image's centre lies at the box's centre.
    EXPECT_NEAR((49.5f - win.origin_x) / win.size_x, (k.left + k.right) / 2.0f, 1e-3);
    EXPECT_NEAR((24.5f - win.origin_y) / win.size_y, (k.top + k.bottom) / 2.0f, 1e-3);
  }
  // The box the image fills shows its edges on the box's outer pixel edges.
  Context destination(200, 200);
  ASSERT_EQ(vgi_map_image_to_rect(source.g, destination.g, 49, 0, 99, 0), 0);
  const crd_system& win = destination->view.window;
  EXPECT_NEAR((-0.5f - win.origin_x) / win.size_x, -0.5f, 1e-3);
  EXPECT_NEAR((99.5f - win.origin_x) / win.size_x, 99.5f, 1e-3);
  EXPECT_EQ(vgi_map_image_to_rect(nullptr, destination.g, 49, 0, 99, 0), -1);
  EXPECT_EQ(vgi_map_image_to_rect(source.g, nullptr, 49, 0, 99, 0), -1);
  Context empty(0, 0);
  EXPECT_EQ(vgi_map_image_to_rect(source.g, empty.g, 49, 0, 99, 0), -1);
}

TEST(ViewMapping, MagnificationComparesDeviceAndWorldWidths) {
  EXPECT_EQ(vgi_magnification(nullptr), 1.0);
  Context c(200, 200);
  vgi_set_image_system(c.g, kImage);
  // Two window pixels per image pixel; without a device an inch is one
  // pixel, 254 world units.
  ASSERT_EQ(vgi_set_scale_center(c.g, {0.5f, 0.5f}, {49.5f, 24.5f}, 0), 0);
  EXPECT_NEAR(vgi_magnification(c.g), 200 * 254.0 / 100, 1e-6);
  // A view that shows no image column.
  c->view.visible_image.last.x = c->view.visible_image.first.x - 1;
  EXPECT_EQ(vgi_magnification(c.g), 1.0);
  vgi_set_image_system(c.g, grid(100, 50, 0));
  EXPECT_EQ(vgi_magnification(c.g), 1.0);
}

// ---- on a window: the ring, the device and repainting ----

class ViewMappingWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    w = window(100, 100, 299, 299, 0x1, 13);
    g = w->gc;
    ASSERT_NE(g, nullptr);
    vgi_set_image_system(g, kImage);
    vgi_free_view_history(g);
  }
  void zoom(float scale, const Crdloc& centre) { ASSERT_EQ(vgi_set_scale_center(g, {scale, scale}, centre, 1), 0); }
  void expectView(float scale, const Crdloc& centre) {
    EXPECT_NEAR(g->view.window.size_x, scale, 1e-5);
    EXPECT_NEAR(view_centre(g).x, centre.x, 1e-3);
    EXPECT_NEAR(view_centre(g).y, centre.y, 1e-3);
  }
  Gvrwin* w = nullptr;
  vgc* g = nullptr;
};

TEST_F(ViewMappingWindow, UndoStepsBackThroughTheRecordedViews) {
  // Right after the first recorded zoom the ring holds only it.
  zoom(0.25f, {30, 20});
  EXPECT_EQ(vgi_undo_view(g), 0);
  expectView(0.25f, {30, 20});
  // After two recorded zooms the first comes back.
  vgi_free_view_history(g);
  zoom(0.25f, {30, 20});
  zoom(0.1f, {60, 30});
  vgi_undo_view(g);
  expectView(0.25f, {30, 20});
  // A view set without recording is left for the recorded one before it.
  vgi_free_view_history(g);
  zoom(0.25f, {30, 20});
  zoom(0.2f, {40, 20});
  ASSERT_EQ(vgi_set_scale_center(g, {0.05f, 0.05f}, {70, 40}, 0), 0);
  vgi_undo_view(g);
  expectView(0.25f, {30, 20});
}

TEST_F(ViewMappingWindow, UndoWalksBackSevenViewsAtMost) {
  for (int i = 1; i <= 10; ++i) zoom(0.05f * float(i), {float(40 + i), 25});
  // The ring holds views 3 to 10; going back from 10 reaches 9, 8, ... 3.
  for (int i = 9; i >= 3; --i) {
    SCOPED_TRACE(i);
    vgi_undo_view(g);
    expectView(0.05f * float(i), {float(40 + i), 25});
  }
}

TEST_F(ViewMappingWindow, UndoWithoutARingFitsTheImageKeepingTheAspect) {
  ASSERT_EQ(vgi_set_scale_center(g, {0.1f, 0.2f}, {30, 20}, 0), 0);
  EXPECT_EQ(w->view_history_pos, -1);
  EXPECT_EQ(vgi_undo_view(g), 0);
  EXPECT_FLOAT_EQ(g->view.window.size_y / g->view.window.size_x, 2.0f);
  EXPECT_EQ(g->view.visible_image.first.x, 0);
  EXPECT_EQ(g->view.visible_image.last.x, 99);
  EXPECT_EQ(g->view.visible_image.last.y, 49);
  // Undoing is not itself recorded.
  EXPECT_EQ(w->view_history_pos, -1);
  EXPECT_EQ(vgi_undo_view(nullptr), -1);
}

TEST_F(ViewMappingWindow, MagnificationCountsTheDeviceResolution) {
  ASSERT_NE(g->device, nullptr);
  ASSERT_GT(g->device->dpi_x, 0);
  zoom(0.5f, {49.5f, 24.5f});
  EXPECT_NEAR(vgi_magnification(g), 200 * (254.0 / g->device->dpi_x) / 100, 1e-6);
}

TEST_F(ViewMappingWindow, ImageAreasAreMarkedOutToTheirPixelEdges) {
  // Two window pixels per image pixel, image pixel 0 on window pixel 0.
  ASSERT_EQ(vgi_set_scale_center(g, {0.5f, 0.5f}, {0.25f * float(g->pixel_width - 1), 0.25f * float(g->pixel_height - 1)}, 0), 0);
  const int bottom_row = g->pixel_height - 1;
  // Window rows count upwards, native rows downwards; right and bottom
  // exclusive.
  auto native = [&](int top, int left, int right, int bottom) {
    return plat::Rect{left, bottom_row - top, right + 1, bottom_row - bottom + 1};
  };
  struct Case {
    const char* name;
    std::function<void()> mark;
    plat::Rect expected;
  } cases[] = {
      {"a window rectangle", [&] { vgi_invalidate_rect(g, CWindowRect(40, 20, 60, 10)); }, native(40, 20, 60, 10)},
      {"without erase", [&] { vgi_invalidate_rect_no_erase(g, CWindowRect(40, 20, 60, 10)); },
       native(40, 20, 60, 10)},
      // Image pixels 10..30 x 5..20 are window pixels 20..60 x 10..40, and
      // half an image pixel more on each side.
      {"an image rectangle", [&] { vgi_invalidate_image_rect(g, CImageRect(20, 10, 30, 5)); },
       native(41, 19, 61, 9)},
      // Its outline reaches two image pixels beyond each edge.
      {"an image rectangle's outline", [&] { vgi_invalidate_image_rect_outline(g, CImageRect(20, 10, 30, 5)); },
       native(45, 15, 65, 5)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    plat::validate(w->win->handle);
    k.mark();

    const plat::Rect r = plat::invalidBox(w->win->handle);
    EXPECT_EQ(r.left, k.expected.left);
    EXPECT_EQ(r.top, k.expected.top);
    EXPECT_EQ(r.right, k.expected.right);
    EXPECT_EQ(r.bottom, k.expected.bottom);
  }
  // Nothing to mark on a null context or one without a window.
  vgi_invalidate_rect(nullptr, CWindowRect(1, 0, 1, 0));
  vgi_invalidate_image_rect(nullptr, CImageRect(1, 0, 1, 0));
  vgi_invalidate_image_rect_outline(nullptr, CImageRect(1, 0, 1, 0));
  Context bitmap(10, 10);
  vgi_invalidate_image_rect(bitmap.g, CImageRect(1, 0, 1, 0));
}

TEST_F(ViewMappingWindow, AResizeMarksTheWholeNewDrawable) {
  zoom(0.3f, {40, 20});
  plat::validate(w->win->handle);
  ASSERT_EQ(vgi_resize(g, {150, 120}), 0);
  const plat::Rect r = plat::invalidBox(w->win->handle);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, 120);
}
