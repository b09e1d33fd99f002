#include "platform/x11_activate.h"

namespace plat::x11 {

namespace {
// The source indication of _NET_ACTIVE_WINDOW: 1 an application, 2 a pager
// or another tool acting for the user. A later start is the user asking;
// managers apply their focus-stealing rules to 1 only.
constexpr long kSourceUser = 2;
}  // namespace

void bringToFront(Display* dpy, ::Window root, ::Window target, const std::vector<::Window>& ours,
                  bool managed) {
  if (managed) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = kSourceUser;
    e.xclient.data.l[1] = CurrentTime;
    e.xclient.data.l[2] = 0;  // no window of ours is active in the manager's eyes
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    for (auto it = ours.rbegin(); it != ours.rend(); ++it) XRaiseWindow(dpy, *it);
    XSetInputFocus(dpy, target, RevertToPointerRoot, CurrentTime);
  }
  XFlush(dpy);
}

}  // namespace plat::x11
