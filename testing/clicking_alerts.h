// The recorded alerts of testing/recorded_alerts.h that also answer what a
// click on an image window needs: the left button's command (mouse row 0)
// and the real point of a window pixel, so that a press runs the command.
#pragma once
#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "shell/mouse_buttons.h"
#include "testing/recorded_alerts.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"

namespace gvtest {

struct ClickingAlerts : RecordedAlerts {
  bool mMouseButton(int, MouseButtonRow* out) override {
    const MouseRow& r = mouse_row(0);
    if (r.code == 0) return false;
    *out = MouseButtonRow{r.code, nullptr, nullptr, 0};
    return true;
  }
  bool mWindowReal(Gvrwin* w, int x, int y, Crdloc* out) override {
    if (!w || !w->gc || !out) return false;
    *out = crd_pixel_to_real({x, y}, w->gc->view.window);
    return true;
  }
};

}  // namespace gvtest
