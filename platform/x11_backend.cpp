// The X11 backend: the connection to the display and the backend's calls.
// The window mirrors, events, clipboard and cursors are in x11_windows.cpp,
// x11_events.cpp, x11_clipboard.cpp and x11_cursors.cpp.
#include "platform/x11_backend.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/outside_events.h"
#include "platform/x11_modifiers.h"
#include "platform/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include "platform/x11_activate.h"

namespace plat {

namespace {

// Requests on windows that have just gone (a destroyed window, focus on an
// unmapped one) fail harmlessly; Xlib's default handler would end the program.
int g_lastXError = 0;
int onXError(Display*, XErrorEvent* e) {
  g_lastXError = e->error_code;
  return 0;
}

int onXIOError(Display* d) {
  std::fprintf(stderr, "The connection to the X display %s was lost.\n", DisplayString(d));
  std::fflush(stderr);
  _exit(1);
}

constexpr uint64_t kPollSyncInterval = 20;  // ms between screen updates while the program polls

}  // namespace

X11Backend::X11Backend(const std::string& displayName) : impl_(std::make_unique<Impl>()) {
  Impl& x = *impl_;
  const char* name = displayName.empty() ? nullptr : displayName.c_str();
  std::string shown = name ? name : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
  x.dpy = XOpenDisplay(name);
  if (!x.dpy) throw std::runtime_error("cannot open the X display \"" + shown + "\"");
  x.screen = DefaultScreen(x.dpy);
  x.root = RootWindow(x.dpy, x.screen);
  XVisualInfo want{};
  want.screen = x.screen;
  want.c_class = TrueColor;
  int n = 0;
  XVisualInfo* found = XGetVisualInfo(x.dpy, VisualScreenMask | VisualClassMask, &want, &n);
  // The screen's own visual when it is a 24-bit one: the manager's frames and
  // the root have it, and on Xvfb a window of another (a GL visual) inside
  // such a frame stayed black on the screen when it opened over another of
  // our windows.
  XVisualInfo* best = nullptr;
  for (int i = 0; i < n; ++i)
    if (found[i].depth == 24 || (!best && found[i].depth >= 15)) best = &found[i];
  for (int i = 0; i < n; ++i)
    if (found[i].depth == 24 && found[i].visual == DefaultVisual(x.dpy, x.screen)) best = &found[i];
  if (!best) {
    if (found) XFree(found);
    XCloseDisplay(x.dpy);
    x.dpy = nullptr;
    throw std::runtime_error("the X display \"" + shown +
                             "\" has no TrueColor visual; Gelvara needs a true-colour screen");
  }
  x.visual = best->visual;
  x.depth = best->depth;
  x.directPixels = best->depth == 24 && best->red_mask == 0xFF0000 && best->green_mask == 0xFF00 &&
                   best->blue_mask == 0xFF;
  if (x.directPixels) {
    int count = 0;
    XPixmapFormatValues* f = XListPixmapFormats(x.dpy, &count);
    bool bpp32 = false;
    for (int i = 0; i < count; ++i)
      if (f[i].depth == 24 && f[i].bits_per_pixel == 32) bpp32 = true;
    if (f) XFree(f);
    x.directPixels = bpp32;
  }
  XFree(found);
  x.colormap = x.visual == DefaultVisual(x.dpy, x.screen)
                   ? DefaultColormap(x.dpy, x.screen)
                   : XCreateColormap(x.dpy, x.root, x.visual, AllocNone);
  auto atom = [&](const char* a) { return XInternAtom(x.dpy, a, 0); };
  x.wmProtocols = atom("WM_PROTOCOLS");
  x.wmDelete = atom("WM_DELETE_WINDOW");
  x.netWmName = atom("_NET_WM_NAME");
  x.utf8String = atom("UTF8_STRING");
  x.netWmState = atom("_NET_WM_STATE");
  x.netWmStateAbove = atom("_NET_WM_STATE_ABOVE");
  x.netWmStateModal = atom("_NET_WM_STATE_MODAL");
  x.netWmPid = atom("_NET_WM_PID");
  x.netWorkarea = atom("_NET_WORKAREA");
  x.netWmStrut = atom("_NET_WM_STRUT");
  x.netWmStrutPartial = atom("_NET_WM_STRUT_PARTIAL");
  x.wmState = atom("WM_STATE");
  x.netWmStateMaxVert = atom("_NET_WM_STATE_MAXIMIZED_VERT");
  x.netWmStateMaxHorz = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  x.clipboardAtom = atom("CLIPBOARD");
  x.targetsAtom = atom("TARGETS");
  x.clipProperty = atom("GELVARA_CLIPBOARD");
  {
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    x.clipWindow = XCreateWindow(x.dpy, x.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWEventMask, &a);
  }
  // A window manager that follows the desktop conventions names its check window on the root.
  if (x.longItems(x.root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 1).size() == 1) x.wm = true;
  // Any manager that follows the older conventions owns WM_Sn.
  std::string managerSelection = "WM_S" + std::to_string(x.screen);
  if (XGetSelectionOwner(x.dpy, atom(managerSelection.c_str()))) x.wm = true;
  // The visual may not be the root's, so the context is made on a window of it.
  ::Window probe = 0;
  {
    XSetWindowAttributes a{};
    a.colormap = x.colormap;
    a.border_pixel = 0;
    probe = XCreateWindow(x.dpy, x.root, 0, 0, 1, 1, 0, x.depth, InputOutput, x.visual,
                          CWColormap | CWBorderPixel, &a);
  }
  x.gc = XCreateGC(x.dpy, probe, 0, nullptr);
  XDestroyWindow(x.dpy, probe);
  // Held keys repeat as further presses without releases between them.
  int supported = 0;
  XkbSetDetectableAutoRepeat(x.dpy, 1, &supported);
  x.findNumLock();
  x.altMask = x11AltMask(x.dpy);
  XSync(x.dpy, 0);
}

X11Backend::~X11Backend() {
  Impl& x = *impl_;
  if (!x.dpy) return;
  std::vector<const Window*> ws;
  for (auto& [w, m] : x.mirrors) ws.push_back(w);
  for (const Window* w : ws) x.destroy(w);
  for (auto& [s, c] : x.systemCursors) XFreeCursor(x.dpy, c);
  for (auto& [i, c] : x.imageCursors) XFreeCursor(x.dpy, c.second);
  XDestroyWindow(x.dpy, x.clipWindow);
  XFreeGC(x.dpy, x.gc);
  if (x.colormap != DefaultColormap(x.dpy, x.screen)) XFreeColormap(x.dpy, x.colormap);
  XCloseDisplay(x.dpy);
}

Size X11Backend::screenSize() const {
  return {DisplayWidth(impl_->dpy, impl_->screen), DisplayHeight(impl_->dpy, impl_->screen)};
}

Rect X11Backend::workArea() const {
  Impl& x = *impl_;
  Size s = screenSize();
  Rect full{0, 0, s.width, s.height};
  if (!x.wm) return full;
  // The first desktop's x, y, width and height.
  constexpr long kAreaItems = 4;
  std::vector<long> v = x.longItems(x.root, x.netWorkarea, XA_CARDINAL, kAreaItems);
  if (v.size() < kAreaItems) return full;
  Rect wa{int(v[0]), int(v[1]), int(v[0] + v[2]), int(v[1] + v[3])};
  return wa.intersect(full).empty() ? full : wa.intersect(full);
}

uint64_t X11Backend::now() { return impl_->now(); }

void X11Backend::sleep(uint32_t ms) {
  impl_->sync();
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void X11Backend::pause(uint32_t microseconds) {
  // No sync: the polls around it bring the screen up to date at their pace.
  constexpr long kNsPerUs = 1000, kUsPerS = 1000000;
  timespec t{time_t(microseconds / kUsPerS), long(microseconds % kUsPerS) * kNsPerUs};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void X11Backend::wait(std::optional<uint64_t> deadline) {
  Impl& x = *impl_;
  for (;;) {
    x.sync();
    bool fed = x.drain();
    fed |= serveOutsideEvents();
    if (fed || sessionEndWaiting()) return;
    int timeout = -1;
    if (deadline) {
      uint64_t t = x.now();
      if (t >= *deadline) return;
      timeout = int(std::min<uint64_t>(*deadline - t, 60000));
    }
    pollfd fds[4];
    fds[0] = {ConnectionNumber(x.dpy), POLLIN, 0};
    int outside[3];
    int n = outsideFds(outside, 3);
    for (int i = 0; i < n; ++i) fds[1 + i] = {outside[i], POLLIN, 0};
    int r = ::poll(fds, nfds_t(1 + n), timeout);
    if (sessionEndWaiting()) return;
    if (r == 0 && deadline && x.now() >= *deadline) return;
    // Readable, interrupted or a long wait's slice over: look again.
  }
}

bool X11Backend::poll() {
  Impl& x = *impl_;
  if (x.now() - x.lastSync >= kPollSyncInterval) x.sync();
  bool fed = x.drain();
  fed |= serveOutsideEvents();
  return fed;
}

void X11Backend::windowChanged(Window* w, WindowChange c) {
  Impl& x = *impl_;
  switch (c) {
    case WindowChange::Destroyed: x.destroy(w); break;
    case WindowChange::Title: {
      auto it = x.mirrors.find(w);
      if (it != x.mirrors.end()) x.setTitle(it->second, w);
      break;
    }
    case WindowChange::Cursor: x.showCursor(); break;
    default: break;  // the next update reconciles places, stacking and pixels
  }
}

void X11Backend::present(Window*, const Rect&) {
  // Drawing ends here; the screen follows at the next wait or poll.
}

void X11Backend::beep() { XBell(impl_->dpy, 0); }

void X11Backend::warpPointer(Point screen) {
  XWarpPointer(impl_->dpy, None, impl_->root, 0, 0, 0, 0, screen.x, screen.y);
  XFlush(impl_->dpy);
}

void X11Backend::bringToFront(Window* w) {
  Impl& x = *impl_;
  x.sync();  // mapped and stacked as the layer has it
  auto it = x.mirrors.find(w);
  if (it == x.mirrors.end() || !it->second.mapped) return;
  x11::bringToFront(x.dpy, x.root, it->second.xid, x.stackOrder, x.wm);
}

void X11Backend::setClipboard(const std::string& utf8) {
  Impl& x = *impl_;
  x.clipText = utf8;
  XSetSelectionOwner(x.dpy, x.clipboardAtom, x.clipWindow, CurrentTime);
  XFlush(x.dpy);
}

std::string X11Backend::clipboard() {
  Impl& x = *impl_;
  ::Window owner = XGetSelectionOwner(x.dpy, x.clipboardAtom);
  if (owner == x.clipWindow) return x.clipText;
  if (!owner) return {};
  if (auto t = x.requestClipboard(x.utf8String)) return *t;
  return x.requestClipboard(XA_STRING).value_or(std::string());
}

bool X11Backend::windowManager() const { return impl_->wm; }

unsigned long X11Backend::xWindow(const Window* w) const {
  auto it = impl_->mirrors.find(w);
  return it == impl_->mirrors.end() ? 0 : it->second.xid;
}

void X11Backend::flush() {
  impl_->sync();
  XSync(impl_->dpy, 0);
}

}  // namespace plat
