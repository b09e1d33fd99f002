// Helpers of the tests that run the whole program on the headless screen.
#pragma once
#include "platform/input.h"
#include "platform/window.h"
#include "window/windows/gfxwin.h"
#include "window/windows/native_windows.h"

namespace wtest {

// The main window's native window, or null.
inline plat::Window* main_native() {
  gfxwin* m = gfx_main_window();
  return m ? m->handle : nullptr;
}

// A click at once, from inside a scripted step (the script's own clicks
// would come after the rest of the script).
inline void click_now(plat::Point p) {
  plat::input::pointerMove(p);
  plat::input::button(plat::input::Button::Left, true, p);
  plat::input::button(plat::input::Button::Left, false, p);
}

}  // namespace wtest
