// The OpenGL component on a real X server: the frame rendered off screen
// reaches the screen inside the drawing area, pixel for pixel as without a
// display.
#include <gtest/gtest.h>

#include "foundation/coordinates.h"
#include "platform/surface.h"
#include "testing/gl_scene.h"
#include "testing/panel_x11_fixture.h"
#include "viewing/opengl_comp.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin_native.h"

namespace {

TEST_F(X11Test, TheOpenGLFrameReachesTheScreenInTheDrawingArea) {
  GV_SKIP_WITHOUT_X11();
  glscene::ScenePanel panel;
  panel.mShow(PNL_OPEN_MODELESS);
  serve(300);
  panel.comp.mAttachWindow();
  panel.comp.mInstallHandlers();
  serve(300);
  const plat::Surface screen = screenshot("opengl_scene");
  // The area's box on the screen counts y upwards from the bottom.
  Imgbox box{};
  gvrwin_screen_rect(panel.comp.mWindow(), &box);
  const int left = box.first.x, top = screen.height() - 1 - box.last.y;
  EXPECT_EQ(glscene::wrong_pixels(screen, glscene::kWidth, glscene::kHeight, glscene::kBackground, left, top), 0)
      << "area at " << left << ", " << top;
  panel.mClose();
}

}  // namespace
