// Plat headers come first: Xlib's macros (None, True, Bool, ...) must not
// reach them.
#include "platform/x11_backend.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/desktop.h"
#include "platform/font.h"
#include "platform/input.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"
#include "platform/system.h"
#include "platform/x11_keys.h"
#include "platform/x11_modifiers.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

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

// The cp1252 byte of a typed character, or 0 when cp1252 has none.
uint8_t cp1252Of(uint32_t u) {
  if (u == 0) return 0;
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return uint8_t(u);
  for (int c = 0x80; c < 0xA0; ++c)
    if (cp1252ToUnicode(uint8_t(c)) == u) return uint8_t(c);
  return 0;
}

constexpr uint64_t kPollSyncInterval = 20;  // ms between screen updates while the program polls

}  // namespace

struct X11Backend::Impl {
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  GC gc = nullptr;
  bool directPixels = false;  // the visual's pixels are 0x00RRGGBB in 32 bits
  bool wm = false;
  // The clipboard: an unmapped window of ours owns CLIPBOARD while the
  // program's text is on it.
  ::Window clipWindow = 0;
  Atom clipboardAtom = 0, targetsAtom = 0, clipProperty = 0;
  std::string clipText;  // UTF-8
  unsigned numLockMask = 0;
  unsigned altMask = Mod1Mask;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  uint64_t lastSync = 0;

  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, netWmState = 0,
       netWmStateAbove = 0, netWmPid = 0, netWorkarea = 0;

  struct Mirror {
    ::Window xid = 0;
    uint64_t serial = 0;
    bool decorated = false;  // the window manager draws caption and borders
    bool mapped = false;
    Rect xrect;              // the X window's place on the screen as last asked for or told
    Surface shown{PixelFormat::Rgb32, 0, 0};  // the composed outer rectangle as last put
  };
  std::unordered_map<const Window*, Mirror> mirrors;
  std::unordered_map<::Window, Window*> byX;
  std::vector<::Window> stackOrder;  // as last restacked, front-most first
  const Window* focusedWindow = nullptr;
  uint64_t focusedSerial = 0;
  ::Window requestedFocus = 0;
  ::Window pointerX = 0;  // our X window under the pointer
  std::map<int, ::Cursor> systemCursors;
  // Each entry keeps its cursor's image alive, so its address names no other.
  std::map<const CursorImage*, std::pair<Cursor, ::Cursor>> imageCursors;
  ::Cursor definedCursor = 0;
  ::Window definedOn = 0;

  uint64_t now() const {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count()) +
           1;
  }

  // Caption and borders: what a window manager's frame replaces.
  static Insets decoration(const Window* w) {
    return frameInsets(w->style & (style::Caption | style::ThickFrame | style::Border),
                       w->exStyle & exstyle::ToolWindow, false);
  }

  Rect wantedXRect(const Mirror& m, const Window* w) const {
    Rect r = windowRect(w);
    if (m.decorated) {
      Insets d = decoration(w);
      r = {r.left + d.left, r.top + d.top, r.right - d.right, r.bottom - d.bottom};
    }
    if (r.width() < 1) r.right = r.left + 1;
    if (r.height() < 1) r.bottom = r.top + 1;
    return r;
  }

  Window* windowOf(::Window xid) const {
    auto it = byX.find(xid);
    if (it == byX.end() || !alive(it->second)) return nullptr;
    return it->second;
  }

  void setTitle(const Mirror& m, const Window* w) {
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

  Mirror& create(Window* w) {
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
                   FocusChangeMask | StructureNotifyMask;
    m.xid = XCreateWindow(dpy, root, r.left, r.top, unsigned(r.width()), unsigned(r.height()), 0,
                          depth, InputOutput, visual,
                          CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity |
                              CWOverrideRedirect | CWEventMask,
                          &a);
    m.xrect = r;
    byX[m.xid] = w;
    XSetWMProtocols(dpy, m.xid, &wmDelete, 1);
    XSizeHints* sh = XAllocSizeHints();
    sh->flags = USPosition | PPosition | USSize | PSize;
    sh->x = r.left;
    sh->y = r.top;
    sh->width = r.width();
    sh->height = r.height();
    XWMHints* wh = XAllocWMHints();
    wh->flags = InputHint | StateHint;
    wh->input = 1;
    wh->initial_state = NormalState;
    XClassHint* ch = XAllocClassHint();
    std::string resName = program_invocation_short_name;
    std::string resClass = w->cls;
    ch->res_name = resName.data();
    ch->res_class = resClass.data();
    XSetWMProperties(dpy, m.xid, nullptr, nullptr, nullptr, 0, sh, wh, ch);
    XFree(sh);
    XFree(wh);
    XFree(ch);
    long pid = long(getpid());
    XChangeProperty(dpy, m.xid, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    setTitle(m, w);
    return m;
  }

  void destroy(const Window* w) {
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

  // Hints the window manager reads when the window is mapped: its owner and
  // its stacking level.
  void setManagerHints(const Mirror& m, const Window* w) {
    auto owner = w->owner ? mirrors.find(w->owner) : mirrors.end();
    if (owner != mirrors.end())
      XSetTransientForHint(dpy, m.xid, owner->second.xid);
    else
      XDeleteProperty(dpy, m.xid, XA_WM_TRANSIENT_FOR);
    if (w->exStyle & exstyle::Topmost)
      XChangeProperty(dpy, m.xid, netWmState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&netWmStateAbove), 1);
    else
      XDeleteProperty(dpy, m.xid, netWmState);
  }

  void putPixels(Mirror& m, const Window* w, const Rect& outerBox) {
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
    img->data = static_cast<char*>(std::malloc(size_t(img->bytes_per_line) * size_t(xbox.height())));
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
    XDestroyImage(img);
  }

  // Composes the window as the layer has it now and puts what changed.
  void updatePixels(Mirror& m, const Window* w) {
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

  ::Cursor xCursor(const Cursor& c) {
    if (c.isSystem()) {
      int shape = int(c.systemShape());
      auto it = systemCursors.find(shape);
      if (it != systemCursors.end()) return it->second;
      static const unsigned kFont[] = {XC_left_ptr,   XC_xterm,       XC_watch,
                                       XC_crosshair,  XC_sb_up_arrow, XC_bottom_left_corner,
                                       XC_sb_v_double_arrow, XC_bottom_right_corner,
                                       XC_sb_h_double_arrow, XC_fleur, XC_X_cursor, XC_hand2,
                                       XC_watch,      XC_question_arrow};
      unsigned f = size_t(shape) < std::size(kFont) ? kFont[shape] : XC_left_ptr;
      return systemCursors[shape] = XCreateFontCursor(dpy, f);
    }
    const CursorImage* img = c.image();
    if (!img) return 0;
    auto it = imageCursors.find(img);
    if (it != imageCursors.end()) return it->second.second;
    // Our planes: rows padded to 16 bits, the first pixel in the high bit.
    // X bitmaps: rows padded to 8 bits, the first pixel in the low bit. A
    // pixel the AND plane keeps and the XOR plane inverts cannot be shown
    // by X; it becomes black, which is what it shows over white.
    int w = img->size.width, h = img->size.height;
    int ourRow = (w + 15) / 16 * 2, xRow = (w + 7) / 8;
    std::vector<char> source(size_t(xRow * h)), mask(size_t(xRow * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        size_t at = size_t(y * ourRow + x / 8);
        bool andBit = img->andPlane[at] & (0x80 >> (x % 8));
        bool xorBit = img->xorPlane[at] & (0x80 >> (x % 8));
        char bit = char(1 << (x % 8));
        if (!andBit || xorBit) mask[size_t(y * xRow + x / 8)] |= bit;
        if (!andBit && xorBit) source[size_t(y * xRow + x / 8)] |= bit;
      }
    Pixmap src = XCreateBitmapFromData(dpy, root, source.data(), unsigned(w), unsigned(h));
    Pixmap msk = XCreateBitmapFromData(dpy, root, mask.data(), unsigned(w), unsigned(h));
    XColor white{}, black{};
    white.red = white.green = white.blue = 0xFFFF;
    white.flags = black.flags = DoRed | DoGreen | DoBlue;
    ::Cursor xc = XCreatePixmapCursor(dpy, src, msk, &white, &black,
                                      unsigned(std::clamp(img->hotspot.x, 0, w - 1)),
                                      unsigned(std::clamp(img->hotspot.y, 0, h - 1)));
    XFreePixmap(dpy, src);
    XFreePixmap(dpy, msk);
    imageCursors[img] = {c, xc};
    return xc;
  }

  void showCursor() {
    if (!pointerX) return;
    ::Cursor xc = xCursor(currentCursor());
    if (xc == definedCursor && definedOn == pointerX) return;
    XDefineCursor(dpy, pointerX, xc);
    definedCursor = xc;
    definedOn = pointerX;
  }

  void sync() {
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
      if (!(r == m.xrect)) {
        XMoveResizeWindow(dpy, m.xid, r.left, r.top, unsigned(r.width()), unsigned(r.height()));
        m.xrect = r;
      }
      if (want && !m.mapped) {
        setManagerHints(m, t);
        updatePixels(m, t);
        XMapWindow(dpy, m.xid);
        m.mapped = true;
      } else if (!want && m.mapped) {
        if (wm && t->minimized)
          XIconifyWindow(dpy, m.xid, screen);
        else
          XUnmapWindow(dpy, m.xid);
        m.mapped = false;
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

  // A point of one of our X windows on the layer's screen. It is reckoned
  // from where the layer has the window rather than from the root
  // coordinates, so that hit testing agrees with the pointer even when
  // something the layer does not know of (a manager that does not follow
  // the desktop conventions) has moved or reparented the window.
  Point screenPoint(::Window xid, int x, int y) const {
    Window* w = windowOf(xid);
    auto it = w ? mirrors.find(w) : mirrors.end();
    if (it == mirrors.end()) return {x, y};
    Rect r = wantedXRect(it->second, w);
    return {r.left + x, r.top + y};
  }

  // Turns one X event into layer input; true when it fed any.
  bool handle(XEvent& e) {
    switch (e.type) {
      case Expose: {
        Window* w = windowOf(e.xexpose.window);
        if (!w) return false;
        Mirror& m = mirrors[w];
        if (!(m.shown.size() == Size{windowRect(w).width(), windowRect(w).height()}))
          updatePixels(m, w);
        Insets d = m.decorated ? decoration(w) : Insets{};
        Rect box{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                 e.xexpose.y + e.xexpose.height};
        putPixels(m, w, box.offset(d.left, d.top));
        return false;
      }
      case MotionNotify: {
        if (!windowOf(e.xmotion.window)) return false;
        // Only the latest of a run of moves matters.
        if (XPending(dpy)) {
          XEvent next;
          XPeekEvent(dpy, &next);
          if (next.type == MotionNotify && next.xmotion.window == e.xmotion.window) return false;
        }
        pointerX = e.xmotion.window;
        input::pointerMove(screenPoint(e.xmotion.window, e.xmotion.x, e.xmotion.y));
        return true;
      }
      case EnterNotify:
        if (windowOf(e.xcrossing.window)) pointerX = e.xcrossing.window;
        return false;
      case LeaveNotify: {
        if (e.xcrossing.mode != NotifyNormal || !windowOf(e.xcrossing.window)) return false;
        if (pointerX == e.xcrossing.window) pointerX = 0;
        // Into another of our windows: its own move follows.
        if (XPending(dpy)) {
          XEvent next;
          XPeekEvent(dpy, &next);
          if (next.type == EnterNotify && windowOf(next.xcrossing.window)) return false;
        }
        input::pointerMove(screenPoint(e.xcrossing.window, e.xcrossing.x, e.xcrossing.y));
        return true;
      }
      case ButtonPress:
      case ButtonRelease: {
        if (!windowOf(e.xbutton.window)) return false;
        bool down = e.type == ButtonPress;
        Point p = screenPoint(e.xbutton.window, e.xbutton.x, e.xbutton.y);
        switch (e.xbutton.button) {
          case Button1: input::button(input::Button::Left, down, p); return true;
          case Button2: input::button(input::Button::Middle, down, p); return true;
          case Button3: input::button(input::Button::Right, down, p); return true;
          case Button4:
          case Button5:
            // One notch of the wheel, away from the user for button 4.
            if (!down) return false;
            input::wheel(p, e.xbutton.button == Button4 ? 120 : -120);
            return true;
          default: return false;
        }
      }
      case KeyPress:
      case KeyRelease: return key(e.xkey);
      case FocusIn: {
        // A window manager gave one of our windows the focus (a click on its
        // frame, a key of its own): the layer activates it.
        if (!wm || e.xfocus.mode != NotifyNormal || e.xfocus.window == requestedFocus) return false;
        Window* w = windowOf(e.xfocus.window);
        if (!w || activeWindow() == w) return false;
        requestedFocus = e.xfocus.window;
        focusedWindow = w;
        focusedSerial = w->serial;
        activateWindow(w);
        return true;
      }
      case ConfigureNotify: return configured(e.xconfigure);
      case ClientMessage: {
        Window* w = windowOf(e.xclient.window);
        if (!w || e.xclient.message_type != wmProtocols || Atom(e.xclient.data.l[0]) != wmDelete)
          return false;
        input::closeRequest(w);
        return true;
      }
      case SelectionRequest: answerSelection(e.xselectionrequest); return false;
      case SelectionClear:
        if (e.xselectionclear.selection == clipboardAtom) clipText.clear();
        return false;
      case MappingNotify:
        if (e.xmapping.request == MappingKeyboard || e.xmapping.request == MappingModifier) {
          XRefreshKeyboardMapping(&e.xmapping);
          findNumLock();
          altMask = x11AltMask(dpy);
        }
        return false;
      default: return false;
    }
  }

  bool key(XKeyEvent& k) {
    if (!windowOf(k.window)) return false;
    input::modifiers(x11HeldModifiers(k.state, altMask));
    bool down = k.type == KeyPress;
    KeySym ks = XLookupKeysym(&k, 0);
    // The keypad's digits when Num Lock is on, its movement keys otherwise.
    if (ks >= XK_KP_Space && ks <= XK_KP_9 && (k.state & numLockMask)) {
      KeySym alt = XLookupKeysym(&k, 1);
      if ((alt >= XK_KP_0 && alt <= XK_KP_9) || alt == XK_KP_Decimal || alt == XK_KP_Separator) ks = alt;
    }
    if (int v = virtualKeyFromKeysym(uint32_t(ks))) {
      input::key(v, down);
      return true;
    }
    if (!down) return false;
    // A key the table does not know that types a character of this layout.
    char buf[32];
    KeySym sym = 0;
    XLookupString(&k, buf, sizeof buf, &sym, nullptr);
    uint8_t ch = cp1252Of(keysymToUnicode(uint32_t(sym)));
    if (!ch) return false;
    input::character(ch);
    return true;
  }

  bool configured(const XConfigureEvent& c) {
    Window* w = windowOf(c.window);
    if (!w || !wm) return false;  // on a bare server only we move windows
    Mirror& m = mirrors[w];
    if (!m.decorated) return false;
    int x = c.x, y = c.y;
    if (!c.send_event) {
      // Real events of a reparented window are relative to its frame.
      ::Window child;
      XTranslateCoordinates(dpy, c.window, root, 0, 0, &x, &y, &child);
    }
    Rect xr{x, y, x + c.width, y + c.height};
    if (xr == m.xrect) return false;
    m.xrect = xr;
    Insets d = decoration(w);
    Rect outer{xr.left - d.left, xr.top - d.top, xr.right + d.right, xr.bottom + d.bottom};
    if (outer == windowRect(w)) return false;
    input::userMoveResize(w, outer);
    return true;
  }

  void findNumLock() {
    numLockMask = 0;
    XModifierKeymap* mm = XGetModifierMapping(dpy);
    if (!mm) return;
    KeyCode nl = XKeysymToKeycode(dpy, XK_Num_Lock);
    for (int mod = 0; mod < 8; ++mod)
      for (int i = 0; i < mm->max_keypermod; ++i)
        if (nl && mm->modifiermap[mod * mm->max_keypermod + i] == nl) numLockMask |= 1u << mod;
    XFreeModifiermap(mm);
  }

  // Another program asks for our clipboard text.
  void answerSelection(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    // Clients of the old conventions name no property: the target stands for it.
    Atom property = r.property ? r.property : r.target;
    reply.property = 0;
    if (r.selection == clipboardAtom && r.owner == clipWindow) {
      if (r.target == targetsAtom) {
        Atom targets[] = {targetsAtom, utf8String, XA_STRING};
        XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), 3);
        reply.property = property;
      } else if (r.target == utf8String || r.target == XA_STRING) {
        std::string data = clipText;
        if (r.target == XA_STRING) {
          // Latin-1: what cp1252 adds beyond it has no byte there.
          data.clear();
          for (char c : utf8ToCp1252(clipText)) {
            uint32_t u = cp1252ToUnicode(uint8_t(c));
            data += u < 0x100 ? char(u) : '?';
          }
        }
        XChangeProperty(dpy, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        reply.property = property;
      }
    }
    XSendEvent(dpy, r.requestor, 0, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
  }

  // Asks the owner of CLIPBOARD for its text as `target` and waits up to a
  // second for the answer; other events stay queued in their order.
  std::optional<std::string> requestClipboard(Atom target) {
    XDeleteProperty(dpy, clipWindow, clipProperty);
    XConvertSelection(dpy, clipboardAtom, target, clipProperty, clipWindow, CurrentTime);
    XFlush(dpy);
    auto end = now() + 1000;
    XEvent e;
    for (;;) {
      if (XCheckTypedWindowEvent(dpy, clipWindow, SelectionNotify, &e)) break;
      // The owner may be a window of ours.
      if (XCheckTypedWindowEvent(dpy, clipWindow, SelectionRequest, &e)) {
        answerSelection(e.xselectionrequest);
        continue;
      }
      uint64_t t = now();
      if (t >= end) return std::nullopt;
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&p, 1, int(end - t));
    }
    if (e.xselection.property == 0) return std::nullopt;
    std::string out;
    long offset = 0;
    for (;;) {
      Atom type;
      int format;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, clipWindow, clipProperty, offset, 65536, 0, AnyPropertyType,
                             &type, &format, &items, &after, &data) != Success)
        break;
      if (data && format == 8) out.append(reinterpret_cast<char*>(data), items);
      if (data) XFree(data);
      // Owners that send large texts in pieces (INCR) are not followed.
      if (format != 8 || after == 0) break;
      offset += long(items / 4);
    }
    XDeleteProperty(dpy, clipWindow, clipProperty);
    if (target == XA_STRING) {
      std::string utf8;
      for (char c : out) {
        auto u = uint8_t(c);
        if (u < 0x80) {
          utf8 += c;
        } else {
          utf8 += char(0xC0 | (u >> 6));
          utf8 += char(0x80 | (u & 0x3F));
        }
      }
      return utf8;
    }
    return out;
  }

  // Takes events up to the first that feeds input. The rest wait until the
  // program is idle again, so that each input's messages (and the
  // SetCursor sent before it) come before the next input's, as they do
  // when the layer takes input one item at a time.
  bool drain() {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (handle(e)) return true;
    }
    return false;
  }
};

X11Backend::X11Backend(const std::string& displayName) : impl_(std::make_unique<Impl>()) {
  Impl& x = *impl_;
  const char* name = displayName.empty() ? nullptr : displayName.c_str();
  std::string shown = name ? name : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
  x.dpy = XOpenDisplay(name);
  if (!x.dpy) throw std::runtime_error("cannot open the X display \"" + shown +
                             "\" (set GELVARA_BACKEND=headless to run without one)");
  x.screen = DefaultScreen(x.dpy);
  x.root = RootWindow(x.dpy, x.screen);
  XVisualInfo want{};
  want.screen = x.screen;
  want.c_class = TrueColor;
  int n = 0;
  XVisualInfo* found = XGetVisualInfo(x.dpy, VisualScreenMask | VisualClassMask, &want, &n);
  XVisualInfo* best = nullptr;
  for (int i = 0; i < n; ++i)
    if (found[i].depth == 24 || (!best && found[i].depth >= 15)) best = &found[i];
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
  x.netWmPid = atom("_NET_WM_PID");
  x.netWorkarea = atom("_NET_WORKAREA");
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
  Atom check = atom("_NET_SUPPORTING_WM_CHECK");
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.dpy, x.root, check, 0, 1, 0, XA_WINDOW, &type, &format, &items, &after,
                         &data) == Success &&
      data && items == 1)
    x.wm = true;
  if (data) XFree(data);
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
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  Rect r = full;
  if (XGetWindowProperty(x.dpy, x.root, x.netWorkarea, 0, 4, 0, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data && items >= 4 && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);
    Rect wa{int(v[0]), int(v[1]), int(v[0] + v[2]), int(v[1] + v[3])};
    if (!wa.intersect(full).empty()) r = wa.intersect(full);
  }
  if (data) XFree(data);
  return r;
}

uint64_t X11Backend::now() { return impl_->now(); }

void X11Backend::sleep(uint32_t ms) {
  impl_->sync();
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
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
