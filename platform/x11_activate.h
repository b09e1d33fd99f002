// Bringing one of the program's top-level X windows in front of every other
// program's windows, with the focus, as a later start of the program asks.
// Internal to the X11 backend.
#pragma once
#include <vector>

#include <X11/Xlib.h>

namespace plat::x11 {

// Under a window manager only the manager may raise above other programs'
// windows: it is asked with _NET_ACTIVE_WINDOW, as on a user's request.
// Without one the program's windows (`ours`, front-most first, `target`
// among them) go above the others in their order, and `target` takes the
// focus.
void bringToFront(Display* dpy, ::Window root, ::Window target, const std::vector<::Window>& ours,
                  bool managed);

}  // namespace plat::x11
