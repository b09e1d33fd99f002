// The X windows that mirror the layer's top-level windows: their creation,
// titles and hints, their pixels, and keeping them in line with the layer.
// Members of X11Backend::Impl, declared in platform/x11_display.h.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/frame.h"
#include "platform/geometry.h"
#include "platform/outside_events.h"
#include "platform/system.h"
#include "platform/window.h"
#include "platform/x11_display.h"

#include <X11/Xatom.h>

namespace plat {

namespace {

// Xlib's allocations given back with XFree.
struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};

// The manager hints of a window: it takes the keyboard focus and opens in
// the normal state; with a leader, it belongs to the leader's group.
std::unique_ptr<XWMHints, XFreeDeleter> wmHints(::Window leader) {
  std::unique_ptr<XWMHints, XFreeDeleter> wh(XAllocWMHints());
  if (wh) {
    wh->flags = InputHint | StateHint;
    wh->input = 1;
    wh->initial_state = NormalState;
    if (leader) {
      wh->flags |= WindowGroupHint;
      wh->window_group = leader;
    }
  }
  return wh;
}

}  // namespace

std::vector<long> X11Backend::Impl::longItems(::Window xid, Atom name, Atom type, long most) const {
  Atom got = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy, xid, name, 0, most, 0, type, &got, &format, &items, &after, &data) == Success &&
      data && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);
    out.assign(v, v + items);
  }
  if (data) XFree(data);
  return out;
}

void X11Backend::Impl::setTitle(const Mirror& m, const Window* w) {
  std::string utf8 = cp1252ToUtf8(w->title);
  XChangeProperty(dpy, m.xid, netWmName, utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  // The plain name for window managers that read only WM_NAME (Latin-1).
  std::string latin;
  for (char c : w->title) {
    uint32_t u = cp1252ToUnicode(uint8_t(c));
    latin += u < 0x100 ? char(u) : '?';
  }
  XStoreName(dpy, m.xid, latin.c_str());
}

X11Backend::Impl::Mirror& X11Backend::Impl::create(Window* w) {
  Mirror& m = mirrors[w];
  m.serial = w->serial;
  m.decorated = wm && (w->style & style::Caption);
  Rect r = wantedXRect(m, w);
  XSetWindowAttributes a{};
  a.background_pixmap = 0;  // nothing cleared on expose: we put every pixel
  a.border_pixel = 0;
  a.colormap = colormap;
  a.bit_gravity = NorthWestGravity;
  a.override_redirect = wm && !m.decorated;  // popups and menus place themselves
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                 ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                 FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
  m.xid = XCreateWindow(dpy, root, r.left, r.top, unsigned(r.width()), unsigned(r.height()), 0,
                        depth, InputOutput, visual,
                        CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity |
                            CWOverrideRedirect | CWEventMask,
                        &a);
  m.xrect = r;
  m.requested = r;
  byX[m.xid] = w;
  XSetWMProtocols(dpy, m.xid, &wmDelete, 1);
  // Hints Xlib cannot allocate are left out.
  std::unique_ptr<XSizeHints, XFreeDeleter> sh(XAllocSizeHints());
  if (sh) {
    // The position asked for is the client area's, as the layer keeps it:
    // a window manager places its frame around it (with the default
    // north-west gravity the frame's corner went there, and every window
    // the program moved, or put back, landed lower by the title bar).
    sh->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    sh->win_gravity = StaticGravity;
    sh->x = r.left;
    sh->y = r.top;
    sh->width = r.width();
    sh->height = r.height();
  }
  // Owners may not have their X windows yet: the group comes at mapping.
  std::unique_ptr<XWMHints, XFreeDeleter> wh = wmHints(0);
  std::unique_ptr<XClassHint, XFreeDeleter> ch(XAllocClassHint());
  std::string resName = program_invocation_short_name;
  std::string resClass = w->cls;
  if (ch) {
    ch->res_name = resName.data();
    ch->res_class = resClass.data();
  }
  XSetWMProperties(dpy, m.xid, nullptr, nullptr, nullptr, 0, sh.get(), wh.get(), ch.get());
  long pid = long(getpid());
  XChangeProperty(dpy, m.xid, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  setTitle(m, w);
  return m;
}

void X11Backend::Impl::destroy(const Window* w) {
  auto it = mirrors.find(w);
  if (it == mirrors.end()) return;
  byX.erase(it->second.xid);
  if (pointerX == it->second.xid) pointerX = 0;
  if (definedOn == it->second.xid) definedOn = 0;
  if (requestedFocus == it->second.xid) requestedFocus = 0;
  std::erase(stackOrder, it->second.xid);
  XDestroyWindow(dpy, it->second.xid);
  mirrors.erase(it);
}

::Window X11Backend::Impl::managerOwner(const Window* w) const {
  if (!w->owner) return 0;
  // A modal window (its owner is disabled while it runs) belongs with the
  // window the user works in, the front-most of the others: named after
  // its owner only, it could open behind a document window the manager
  // keeps above the owner.
  if (isModal(w))
    for (const Window* t : desktop().root.children) {
      if (t == w || !alive(t) || t->destroying || !t->shown || t->minimized) continue;
      auto it = mirrors.find(t);
      if (it != mirrors.end() && it->second.mapped && it->second.decorated) return it->second.xid;
    }
  // A window of the program's main window (a document window, a palette)
  // belongs with the program's windows as a group: the manager keeps it
  // above the main window as it would above an owner it names, but
  // minimises it alone. Named after the main window, it went with the
  // manager's minimising of the whole chain it belongs to, the main window
  // and every other window of the program.
  if (!w->owner->owner && !isModal(w) && mirrors.count(w->owner)) return root;
  auto owner = mirrors.find(w->owner);
  return owner == mirrors.end() ? 0 : owner->second.xid;
}

::Window X11Backend::Impl::groupLeader(const Window* w) const {
  while (w->owner) w = w->owner;
  auto it = mirrors.find(w);
  return it == mirrors.end() ? 0 : it->second.xid;
}

void X11Backend::Impl::setManagerHints(const Mirror& m, const Window* w) {
  if (::Window leader = groupLeader(w)) {
    if (std::unique_ptr<XWMHints, XFreeDeleter> wh = wmHints(leader)) XSetWMHints(dpy, m.xid, wh.get());
  }
  if (::Window owner = managerOwner(w))
    XSetTransientForHint(dpy, m.xid, owner);
  else
    XDeleteProperty(dpy, m.xid, XA_WM_TRANSIENT_FOR);
  std::vector<Atom> states;
  if (w->exStyle & exstyle::Topmost) states.push_back(netWmStateAbove);
  // The manager keeps a modal window above the window it names and gives
  // it the focus when that window is clicked.
  if (isModal(w)) states.push_back(netWmStateModal);
  if (!states.empty())
    XChangeProperty(dpy, m.xid, netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
  else
    XDeleteProperty(dpy, m.xid, netWmState);
}

void X11Backend::Impl::keepBand(Mirror& m, const Window* w) {
  int band = 0;
  if (wm && w == mainWindow() && m.mapped) {
    Rect bar = menuBarRect(w);
    if (!bar.empty()) band = std::max(0, bar.bottom - windowRect(w).top);
  }
  if (band == m.band) return;
  m.band = band;
  if (!band) {
    XDeleteProperty(dpy, m.xid, netWmStrutPartial);
    XDeleteProperty(dpy, m.xid, netWmStrut);
    return;
  }
  // Left, right, top and bottom widths, then the extent of each along its
  // edge: the top rows across the whole screen.
  enum { Left, Right, Top, Bottom, TopStartX = 8, TopEndX = 9, Fields = 12 };
  long strut[Fields] = {};
  strut[Top] = band;
  strut[TopStartX] = 0;
  strut[TopEndX] = DisplayWidth(dpy, screen) - 1;
  XChangeProperty(dpy, m.xid, netWmStrutPartial, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), Fields);
  XChangeProperty(dpy, m.xid, netWmStrut, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), Bottom + 1);
}

void X11Backend::Impl::keepMainAtTheTop(const Window* w, const Mirror& m) {
  // More states than the desktop conventions name.
  constexpr long kMostStates = 64;
  if (!m.band || w != mainWindow()) return;
  bool maximised = false;
  for (long a : longItems(m.xid, netWmState, XA_ATOM, kMostStates))
    maximised |= Atom(a) == netWmStateMaxVert || Atom(a) == netWmStateMaxHorz;
  if (!maximised) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = m.xid;
  e.xclient.message_type = netWmState;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 0;  // remove
  e.xclient.data.l[1] = long(netWmStateMaxVert);
  e.xclient.data.l[2] = long(netWmStateMaxHorz);
  e.xclient.data.l[3] = 1;  // asked by the application
  XSendEvent(dpy, root, 0, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void X11Backend::Impl::unmapped(const XUnmapEvent& u) {
  Window* w = windowOf(u.window);
  if (!wm || !w || w->owner) return;
  auto it = mirrors.find(w);
  if (it == mirrors.end() || !it->second.mapped) return;  // we unmapped it
  std::vector<long> state = longItems(u.window, wmState, wmState, 1);
  bool iconic = !state.empty() && state[0] == IconicState;
  if (!iconic) return;
  for (const auto& [t, m] : mirrors)
    if (t != w && m.mapped && alive(t) && groupLeader(t) == u.window) XIconifyWindow(dpy, m.xid, screen);
}

void X11Backend::Impl::putPixels(Mirror& m, const Window* w, const Rect& outerBox) {
  Rect shownBox = m.shown.bounds().intersect(outerBox);
  if (shownBox.empty()) return;
  Insets d = m.decorated ? decoration(w) : Insets{};
  Rect xbox = shownBox.offset(-d.left, -d.top).intersect({0, 0, m.xrect.width(), m.xrect.height()});
  if (xbox.empty()) return;
  int sx = xbox.left + d.left, sy = xbox.top + d.top;
  if (directPixels) {
    XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(m.shown.bits()), unsigned(m.shown.width()),
                               unsigned(m.shown.height()), 32, m.shown.stride());
    if (!img) return;
    img->byte_order = LSBFirst;  // 0x00RRGGBB words in the host's order
    XPutImage(dpy, m.xid, gc, img, sx, sy, xbox.left, xbox.top, unsigned(xbox.width()),
              unsigned(xbox.height()));
    img->data = nullptr;
    XDestroyImage(img);
    return;
  }
  // Any other TrueColor layout: convert through the visual's masks.
  XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr,
                             unsigned(xbox.width()), unsigned(xbox.height()), 32, 0);
  if (!img) return;
  // The pixels stay ours: the image only borrows them.
  std::vector<char> pixels(size_t(img->bytes_per_line) * size_t(xbox.height()));
  img->data = pixels.data();
  auto scale = [](uint8_t v, unsigned long mask) -> unsigned long {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return ((unsigned long)(v) * max / 255) << shift;
  };
  for (int y = 0; y < xbox.height(); ++y)
    for (int x = 0; x < xbox.width(); ++x) {
      Rgb c = unpackRgb(m.shown.rawPixel(sx + x, sy + y));
      XPutPixel(img, x, y,
                scale(c.r, visual->red_mask) | scale(c.g, visual->green_mask) |
                    scale(c.b, visual->blue_mask));
    }
  XPutImage(dpy, m.xid, gc, img, 0, 0, xbox.left, xbox.top, unsigned(xbox.width()),
            unsigned(xbox.height()));
  img->data = nullptr;
  XDestroyImage(img);
}

void X11Backend::Impl::updatePixels(Mirror& m, const Window* w) {
  // The program mostly waits with its windows unchanged: it composes only
  // the windows whose state moved since they were last put.
  composeState.clear();
  appendComposeState(w, composeState);
  if (composeState == m.composedState) return;
  m.composedState.swap(composeState);
  Rect outer = windowRect(w);
  Surface now(PixelFormat::Rgb32, outer.width(), outer.height());
  {
    DeviceContext dc(&now);
    composeWindow(w, dc, {0, 0}, now.bounds());
  }
  bool full = !(now.size() == m.shown.size());
  int first = 0, last = now.height();
  if (!full) {
    size_t rowBytes = size_t(now.width()) * 4;
    while (first < last && std::memcmp(now.row(first), m.shown.row(first), rowBytes) == 0) ++first;
    while (last > first && std::memcmp(now.row(last - 1), m.shown.row(last - 1), rowBytes) == 0) --last;
    if (first == last) return;
  }
  m.shown = std::move(now);
  putPixels(m, w, {0, first, m.shown.width(), last});
}

void X11Backend::Impl::sync() {
  Desktop& d = desktop();
  lastSync = now();
  // Mirrors of windows that went without a notice (the backend came later).
  for (auto it = mirrors.begin(); it != mirrors.end();) {
    if (!alive(it->first) || it->first->serial != it->second.serial) {
      const Window* gone = it->first;
      ++it;
      destroy(gone);
    } else {
      ++it;
    }
  }
  // Every window gets its X window first, so that owners are there to name.
  for (Window* t : d.root.children)
    if (!t->destroying && !mirrors.count(t)) create(t);
  std::vector<::Window> order;
  for (Window* t : d.root.children) {
    if (t->destroying) continue;
    Mirror& m = mirrors[t];
    bool want = t->shown && !t->minimized;
    Rect r = wantedXRect(m, t);
    if (!(r == m.xrect) && !(r == m.requested)) {
      XMoveResizeWindow(dpy, m.xid, r.left, r.top, unsigned(r.width()), unsigned(r.height()));
      m.xrect = r;
      m.requested = r;
    }
    if (want && !m.mapped) {
      setManagerHints(m, t);
      updatePixels(m, t);
      m.mapped = true;
      // The reserved rows are there before the manager places the window.
      keepBand(m, t);
      XMapWindow(dpy, m.xid);
    } else {
      if (!want && m.mapped) {
        if (wm && t->minimized)
          XIconifyWindow(dpy, m.xid, screen);
        else
          XUnmapWindow(dpy, m.xid);
        m.mapped = false;
      }
      keepBand(m, t);
    }
    if (m.mapped) {
      updatePixels(m, t);
      order.push_back(m.xid);
    }
  }
  if (order != stackOrder) {
    if (!order.empty()) {
      if (wm) {
        // A managed window's siblings are the manager's frames; it stacks on request.
        if (d.active && mirrors.count(d.active) && mirrors[d.active].mapped)
          XRaiseWindow(dpy, mirrors[d.active].xid);
      } else {
        XRestackWindows(dpy, order.data(), int(order.size()));
      }
    }
    stackOrder = order;
  }
  // The input focus follows the layer's active window when that changes.
  Window* a = d.active;
  if (a != focusedWindow || (a && a->serial != focusedSerial)) {
    auto it = a ? mirrors.find(a) : mirrors.end();
    if (it != mirrors.end() && it->second.mapped) {
      XSetInputFocus(dpy, it->second.xid, RevertToPointerRoot, CurrentTime);
      requestedFocus = it->second.xid;
      focusedWindow = a;
      focusedSerial = a->serial;
    } else if (!a) {
      focusedWindow = nullptr;
    }
  }
  showCursor();
  XFlush(dpy);
}

}  // namespace plat
