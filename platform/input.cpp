/*
 * Turns raw pointer, button, wheel and key events into window messages and keeps the desktop's
 * record of held keys, pointer, thumb drag and last press. Mouse and key messages are queued for
 * the program's loop, while cursor, scroll and size queries are sent at once, so their handlers
 * run in the middle of these functions and may destroy the window; that is why alive() is asked
 * again after them. A captured window gets the mouse input wherever the pointer is, and a disabled
 * window gets none.
 */
#include "platform/input.h"

#include <cstdlib>
#include <utility>

#include "platform/desktop.h"
#include "platform/frame.h"
#include "platform/message_queue.h"
#include "platform/outside_events.h"

namespace plat::input {

namespace {

constexpr uint64_t kDoubleClickTime = 500;
constexpr int kDoubleClickDistance = 4;

uint32_t keyFlags() {
  const auto& k = desktop().keys;
  uint32_t f = 0;
  if (k[vk::LButton]) f |= keyflag::LButton;
  if (k[vk::RButton]) f |= keyflag::RButton;
  if (k[vk::MButton]) f |= keyflag::MButton;
  if (k[vk::Shift]) f |= keyflag::Shift;
  if (k[vk::Control]) f |= keyflag::Control;
  return f;
}

int buttonKey(Button b) {
  return b == Button::Left ? vk::LButton : b == Button::Right ? vk::RButton : vk::MButton;
}

// A double click takes precedence over down; callers pass dbl only for presses, so a release
// always maps to the Up message.
MsgId buttonMsg(Button b, bool down, bool dbl) {
  switch (b) {
    case Button::Left: return dbl ? MsgId::LButtonDblClk : down ? MsgId::LButtonDown : MsgId::LButtonUp;
    case Button::Middle:
      return dbl ? MsgId::MButtonDblClk : down ? MsgId::MButtonDown : MsgId::MButtonUp;
    default: return dbl ? MsgId::RButtonDblClk : down ? MsgId::RButtonDown : MsgId::RButtonUp;
  }
}

void sendSetCursor(Window* w, HitPart part, MsgId mouse) {
  Msg m;
  m.id = MsgId::SetCursor;
  m.hit = part;
  m.mouseMsg = mouse;
  m.screenPt = desktop().pointer;
  m.pt = screenToClient(w, desktop().pointer);
  send(w, m);
}

// Posts MouseLeave to tracked windows the pointer is no longer over.
void checkLeave(Window* under, HitPart part) {
  Desktop& d = desktop();
  // Walks a copy, because the loop erases from the list itself.
  std::vector<Window*> tracked = d.leaveTracked;
  for (Window* w : tracked) {
    if (w == under && part == HitPart::Client) continue;
    // Tracking ends with the message: a window is told once and then not again until it is back in
    // the list.
    std::erase(d.leaveTracked, w);
    Msg m;
    m.id = MsgId::MouseLeave;
    m.window = w;
    queueInput(m);
  }
}

void sendScroll(Window* w, ScrollBar bar, ScrollCode code, int pos) {
  Msg m;
  m.id = bar == ScrollBar::Vertical ? MsgId::VScroll : MsgId::HScroll;
  m.scrollCode = code;
  m.scrollPos = pos;
  send(w, m);
}

void scrollBarPress(Window* w, ScrollBar bar, Point p) {
  ScrollGeometry g = scrollGeometry(w, bar);
  if (!g.enabled) return;
  Desktop& d = desktop();
  if (g.lineUp.contains(p)) {
    sendScroll(w, bar, ScrollCode::LineUp, 0);
  } else if (g.lineDown.contains(p)) {
    sendScroll(w, bar, ScrollCode::LineDown, 0);
  } else if (g.thumb.contains(p)) {
    // A press on the thumb only starts a drag. pointerMove() then sends the ThumbTrack messages,
    // and button() sends the final position and EndScroll on release.
    d.thumbWindow = w;
    d.thumbBar = int(bar);
    d.thumbGrab = g.vertical ? p.y - g.thumb.top : p.x - g.thumb.left;
    return;
  } else if (g.track.contains(p)) {
    bool before = g.vertical ? p.y < g.thumb.top : p.x < g.thumb.left;
    sendScroll(w, bar, before ? ScrollCode::PageUp : ScrollCode::PageDown, 0);
  } else {
    return;
  }
  // The handler of the line or page message may have destroyed the window.
  if (alive(w)) sendScroll(w, bar, ScrollCode::EndScroll, 0);
}

// Gives the distance of the dragged thumb from the start of the track. With the track at 20 and
// the thumb at 40, a press at 46 grabs it at 6; moving the pointer to 66 gives 66 - 20 - 6 = 40.
int thumbOffset(Window* w, ScrollBar bar, Point p) {
  ScrollGeometry g = scrollGeometry(w, bar);
  return (g.vertical ? p.y - g.track.top : p.x - g.track.left) - desktop().thumbGrab;
}

void captionPress(Window* w, Point p) {
  // The caption buttons, right to left: close, maximise, minimise.
  Rect r = windowRect(w);
  Insets in = w->insets();
  // The buttons are squares as high as the caption, which is the top inset less the frame's width
  // and the menu bar. With insets of 27 on top and 4 at the left, no menu and the right edge at
  // 500, the side is 23 and the boxes start at 473, 450 and 427.
  int c = in.top - in.left - (w->menu ? metric::MenuBarHeight : 0);
  int x = r.right - in.left - c;
  auto hitBox = [&](int left) { return Rect{left, r.top + in.left, left + c, r.top + in.left + c}.contains(p); };
  int cmd = 0;
  if ((w->style & style::SysMenu) && hitBox(x)) cmd = syscmd::Close;
  // Stepped whether or not the window has the button, so a missing one leaves a gap and the others
  // keep their places.
  x -= c;
  if (!cmd && (w->style & style::MaximizeBox) && hitBox(x))
    cmd = w->maximized ? syscmd::Restore : syscmd::Maximize;
  x -= c;
  if (!cmd && (w->style & style::MinimizeBox) && hitBox(x)) cmd = syscmd::Minimize;
  if (!cmd) return;
  Msg m;
  m.id = MsgId::SysCommand;
  m.sysCommand = cmd;
  m.screenPt = p;
  // Posted, so that the command is carried out from the message loop and not inside the press.
  post(w, m);
}

}  // namespace

Point pointer() { return desktop().pointer; }

void warp(Point screen) {
  if (Backend* b = backendIfAvailable()) b->warpPointer(screen);
  // Called even without a backend, so that the recorded pointer and the messages follow the warp.
  pointerMove(screen);
}

void pointerMove(Point screen) {
  Desktop& d = desktop();
  d.pointer = screen;
  // A thumb drag takes over the pointer: no window gets MouseMove, MouseLeave or SetCursor until
  // it ends.
  if (d.thumbWindow) {
    Window* w = d.thumbWindow;
    ScrollBar bar = ScrollBar(d.thumbBar);
    sendScroll(w, bar, ScrollCode::ThumbTrack, scrollPosForThumb(w, bar, thumbOffset(w, bar, screen)));
    return;
  }
  HitPart part;
  Window* under = windowFromPoint(screen, &part);
  // Uses the window really under the pointer, so a leave is noticed during capture too.
  checkLeave(under, part);
  Window* target = d.capture ? d.capture : under;
  if (!target) {
    setCursor(Cursor::system(SystemCursor::Arrow));
    return;
  }
  if (!isEnabled(target)) return;
  if (!d.capture) sendSetCursor(target, part, MsgId::MouseMove);
  // Outside the client area a move gives only SetCursor, unless the mouse is captured.
  if (!alive(target) || (!d.capture && part != HitPart::Client)) return;
  Msg m;
  m.id = MsgId::MouseMove;
  m.window = target;
  m.pt = screenToClient(target, screen);
  m.screenPt = screen;
  m.keyFlags = keyFlags();
  queueInput(m);
}

void button(Button b, bool down, Point screen) {
  Desktop& d = desktop();
  d.pointer = screen;
  if (down) d.altAlone = false;  // Alt held for a click does not open the menu bar
  // Recorded before the message is built, so keyFlags() includes the button on its press and no
  // longer on its release.
  d.keys[buttonKey(b)] = down;
  if (d.thumbWindow) {
    // During a drag only the left release has an effect; other button events are swallowed.
    if (!down && b == Button::Left) {
      Window* w = d.thumbWindow;
      ScrollBar bar = ScrollBar(d.thumbBar);
      int pos = scrollPosForThumb(w, bar, thumbOffset(w, bar, screen));
      // Cleared before the messages go out, so that a handler which takes in more input is no
      // longer in the drag.
      d.thumbWindow = nullptr;
      sendScroll(w, bar, ScrollCode::ThumbPosition, pos);
      if (alive(w)) sendScroll(w, bar, ScrollCode::EndScroll, 0);
    }
    return;
  }
  HitPart part = HitPart::Client;
  Window* under = windowFromPoint(screen, &part);
  Window* target = d.capture ? d.capture : under;
  if (!target) return;
  if (!isEnabled(target)) {
    if (down) bringModalToFront();
    return;
  }
  if (down && !d.capture) {
    // The window is activated before it gets the press. Handlers run by the activation may destroy
    // the target, hence the check after it.
    Window* top = topLevelWindow(target);
    if (top && activeWindow() != top) activateWindow(top);
    if (!alive(target)) return;
  }
  if (!d.capture && part != HitPart::Client) {
    // Frame parts react to the left press alone; releases and other buttons end here.
    if (!down || b != Button::Left) return;
    switch (part) {
      case HitPart::MenuBar: menuBarPressed(target, screen); break;
      case HitPart::VScroll: scrollBarPress(target, ScrollBar::Vertical, screen); break;
      case HitPart::HScroll: scrollBarPress(target, ScrollBar::Horizontal, screen); break;
      case HitPart::Caption: captionPress(target, screen); break;
      default: break;
    }
    return;
  }
  bool dbl = false;
  if (down) {
    uint64_t now = tickCount();
    // A press that completed a double click cannot start another: four quick presses give single,
    // double, single, double. The limits are inclusive, so presses 500 ms and 4 pixels apart still
    // pair, while 501 ms do not.
    dbl = !d.lastWasDouble && d.lastPressWindow == target && d.lastPressButton == int(b) &&
          now - d.lastPressTime <= kDoubleClickTime &&
          std::abs(screen.x - d.lastPressPoint.x) <= kDoubleClickDistance &&
          std::abs(screen.y - d.lastPressPoint.y) <= kDoubleClickDistance;
    d.lastWasDouble = dbl;
    d.lastPressWindow = target;
    d.lastPressButton = int(b);
    d.lastPressTime = now;
    d.lastPressPoint = screen;
  }
  MsgId id = buttonMsg(b, down, dbl);
  if (!d.capture) sendSetCursor(target, part, id);
  if (!alive(target)) return;
  Msg m;
  m.id = id;
  m.window = target;
  m.pt = screenToClient(target, screen);
  m.screenPt = screen;
  m.keyFlags = keyFlags();
  queueInput(m);
}

void wheel(Point screen, int delta) {
  Desktop& d = desktop();
  d.pointer = screen;
  // The wheel goes to the focused window even when the pointer is over another one.
  Window* target = d.focus ? d.focus : windowFromPoint(screen);
  if (!target || !isEnabled(target)) return;
  Msg m;
  m.id = MsgId::MouseWheel;
  m.window = target;
  // Screen coordinates here, unlike the client coordinates of the other mouse messages.
  m.pt = screen;
  m.screenPt = screen;
  m.wheelDelta = delta;
  m.keyFlags = keyFlags();
  queueInput(m);
}

void key(int v, bool down) {
  Desktop& d = desktop();
  // Whether Alt is pressed and released on its own is known as the keys
  // come in: the messages may be served only after several keys came.
  bool alt_alone = false;
  if (v == vk::Menu) {
    // Repeated presses while Alt is held do not count, or Alt, F and a repeat of Alt would look
    // like Alt on its own.
    if (down && !d.keys[vk::Menu]) d.altAlone = true;
    if (!down) alt_alone = std::exchange(d.altAlone, false);
  } else if (down) {
    d.altAlone = false;
  }
  // Recorded before a target is sought, so the key state stays right even when no window can take
  // the key.
  d.keys[v & 255] = down;
  Window* target = d.focus ? d.focus : d.active;
  if (!target || !isEnabled(target)) return;
  bool alt = d.keys[vk::Menu] || v == vk::Menu;  // Alt's own release is a system key too
  // Control with Alt gives ordinary keys, and F1 + 9, which is F10, is a system key even without
  // Alt. Pressing Control while Alt is down is thus a KeyDown, but its release a SysKeyUp.
  bool sys = (alt && !d.keys[vk::Control]) || v == vk::F1 + 9;
  Msg m;
  m.id = sys ? (down ? MsgId::SysKeyDown : MsgId::SysKeyUp) : (down ? MsgId::KeyDown : MsgId::KeyUp);
  m.window = target;
  m.vkey = v;
  m.altDown = alt;
  m.param = alt_alone ? 1 : 0;
  queueInput(m);
}

// Brings the recorded modifiers in line with those reported held, making key events only for the
// ones that differ.
void modifiers(unsigned held) {
  Desktop& d = desktop();
  const struct {
    int vkey;
    unsigned bit;
  } keys[] = {{vk::Shift, mod::Shift}, {vk::Control, mod::Control}, {vk::Menu, mod::Alt}};
  for (const auto& k : keys) {
    bool on = (held & k.bit) != 0;
    if (d.keys[k.vkey] == on) continue;
    // Cleared on both sides of the call: before it, so that a made-up Alt release does not count
    // as Alt alone, and after it, because a made-up press sets the mark.
    d.altAlone = false;
    key(k.vkey, on);
    d.altAlone = false;
  }
}

void character(uint8_t ch) {
  Desktop& d = desktop();
  Window* target = d.focus ? d.focus : d.active;
  if (!target || !isEnabled(target)) return;
  Msg m;
  m.id = MsgId::Char;
  m.window = target;
  m.ch = ch;
  queueInput(m);
}

void closeRequest(Window* w) {
  // The script may hold a window that has been destroyed by the time its turn comes.
  if (!alive(w) || !isEnabled(w)) return;
  Msg m;
  m.id = MsgId::Close;
  post(w, m);
}

void userMoveResize(Window* w, const Rect& outer) {
  if (!alive(w) || !isEnabled(w)) return;
  MinMaxInfo mm;
  // As large as a frame around a client area of the whole screen, so that a
  // window the window manager maximised keeps every pixel it was given.
  Size screen = screenSize();
  Insets in = w->insets();
  mm.maxTrackSize = {screen.width + in.left + in.right, screen.height + in.top + in.bottom};
  Rect wa = workArea();
  mm.maxPosition = {wa.left, wa.top};
  mm.maxSize = {wa.width(), wa.height()};
  Msg g;
  g.id = MsgId::GetMinMaxInfo;
  g.minMax = &mm;
  // Sent, not posted: the handler changes mm through the pointer, and mm lives only as long as
  // this call.
  send(w, g);
  if (!alive(w)) return;
  // clamp() needs its upper bound not below the lower one, so the minimum wins a conflict: with a
  // minimum of 200 and a maximum of 100 the width is 200.
  int width = std::clamp(outer.width(), mm.minTrackSize.width, std::max(mm.minTrackSize.width, mm.maxTrackSize.width));
  int height = std::clamp(outer.height(), mm.minTrackSize.height,
                          std::max(mm.minTrackSize.height, mm.maxTrackSize.height));
  setWindowPos(w, ZPlace::Top, nullptr, outer.left, outer.top, width, height,
               swp::NoZOrder | swp::NoActivate);
}

void openRequest(const char* text) {
  Window* main = mainWindow();
  if (!main) return;
  Msg m;
  m.id = MsgId::OpenRequest;
  m.text = text ? text : "";
  post(main, m);
}

bool endSession() {
  Window* main = mainWindow();
  if (!main) return true;
  Msg q;
  q.id = MsgId::QueryEndSession;
  bool ok = send(main, q) != 0;
  // The query's handler may have closed the main window, in which case nobody is left to tell.
  // After a refusal EndSession is still sent, with active false.
  if (mainWindow() == main) {
    Msg e;
    e.id = MsgId::EndSession;
    e.active = ok;
    send(main, e);
  }
  return ok;
}

}  // namespace plat::input
