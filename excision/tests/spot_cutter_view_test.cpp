// The stage view a cutter centres: the cutters' scale with the point in the
// middle of the window, whatever scale and centre the window had.
#include "excision/spot_cutter.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "testing/window_fixture.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"

namespace {

class SpotCutterView : public WindowTest {};

TEST_F(SpotCutterView, CentringSetsTheStageScaleWithThePointInTheMiddle) {
  Gvrwin* w = window(100, 100, 499, 399);
  ASSERT_NE(w->gc, nullptr);
  // A stage image of 1600 x 1200 pixels, a unit a pixel.
  constexpr int32_t kStageWidth = 1600, kStageHeight = 1200;
  crd_system image;
  image.width = kStageWidth;
  image.height = kStageHeight;
  vgi_set_view(w->gc, &image, nullptr);
  // 15/28 mm a pixel.
  constexpr float kStageScale = 15.0f / 28.0f;
  constexpr float kTolerance = 1e-3f;
  const Crdloc points[] = {{0.0f, 0.0f}, {120.5f, 80.25f}, {-30.0f, 200.0f}};
  for (const Crdloc& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    vgi_set_scale_center(w->gc, Crdscale{2.0f, 3.0f}, Crdloc{500.0f, -500.0f}, 0);
    CSpotCutter::sCenterView(w, w->gc, p);
    const Crdscale size = view_pixel_size(w->gc);
    const Crdloc centre = view_centre(w->gc);
    EXPECT_NEAR(size.x, kStageScale, kTolerance);
    EXPECT_NEAR(size.y, kStageScale, kTolerance);
    EXPECT_NEAR(centre.x, p.x, kStageScale);
    EXPECT_NEAR(centre.y, p.y, kStageScale);
  }
  // No window or context: nothing to do, nothing thrown.
  CSpotCutter::sCenterView(nullptr, w->gc, {0.0f, 0.0f});
  CSpotCutter::sCenterView(w, nullptr, {0.0f, 0.0f});
}

}  // namespace
