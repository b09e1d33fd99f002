// X events into the layer's input: pointer, buttons and wheel, keys through
// the key-symbol table, focus given by a window manager, its moves and
// resizes, close requests and keyboard mapping changes.
// Members of X11Backend::Impl, declared in platform/x11_display.h.
#include "platform/font.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/x11_keys.h"
#include "platform/x11_modifiers.h"
#include "platform/x11_display.h"

#include <X11/keysym.h>

namespace plat {

namespace {

// The cp1252 byte of a typed character, or 0 when cp1252 has none.
uint8_t cp1252Of(uint32_t u) {
  if (u == 0) return 0;
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return uint8_t(u);
  for (int c = 0x80; c < 0xA0; ++c)
    if (cp1252ToUnicode(uint8_t(c)) == u) return uint8_t(c);
  return 0;
}

}  // namespace

Point X11Backend::Impl::screenPoint(::Window xid, int x, int y) const {
  Window* w = windowOf(xid);
  auto it = w ? mirrors.find(w) : mirrors.end();
  if (it == mirrors.end()) return {x, y};
  Rect r = wantedXRect(it->second, w);
  return {r.left + x, r.top + y};
}

bool X11Backend::Impl::handle(XEvent& e) {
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
      if (!w->enabled && bringModalToFront()) return true;
      requestedFocus = e.xfocus.window;
      focusedWindow = w;
      focusedSerial = w->serial;
      activateWindow(w);
      return true;
    }
    case ConfigureNotify: return configured(e.xconfigure);
    case UnmapNotify: unmapped(e.xunmap); return false;
    case PropertyNotify: {
      // The manager sets the state after it has moved the window.
      Window* w = windowOf(e.xproperty.window);
      if (!w || e.xproperty.atom != netWmState) return false;
      auto it = mirrors.find(w);
      if (it != mirrors.end()) keepMainAtTheTop(w, it->second);
      return false;
    }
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

bool X11Backend::Impl::key(XKeyEvent& k) {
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

bool X11Backend::Impl::configured(const XConfigureEvent& c) {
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

void X11Backend::Impl::findNumLock() {
  numLockMask = 0;
  XModifierKeymap* mm = XGetModifierMapping(dpy);
  if (!mm) return;
  KeyCode nl = XKeysymToKeycode(dpy, XK_Num_Lock);
  for (int mod = 0; mod < 8; ++mod)
    for (int i = 0; i < mm->max_keypermod; ++i)
      if (nl && mm->modifiermap[mod * mm->max_keypermod + i] == nl) numLockMask |= 1u << mod;
  XFreeModifiermap(mm);
}

bool X11Backend::Impl::drain() {
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (handle(e)) return true;
  }
  return false;
}

}  // namespace plat
