/*
 * Feeds the program's message loop: senders append time-stamped messages, getMessage or
 * peekMessage take them one at a time, translate adds characters and dispatch hands them to a
 * window procedure through send. Quit, paint and timer messages are made up by takeNext from
 * desktop state once the queue is empty. The queue, the timers, the quit flag and the key tables
 * live in the shared Desktop object. A loop should call translate before dispatch, because the
 * character goes to the front of the queue and is then the next message taken. Windows without a
 * procedure fall to defaultProc, which may send further messages.
 */
#include "platform/message_queue.h"

#include <algorithm>
#include <cctype>

#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/outside_events.h"
#include "platform/session_end.h"

namespace plat {

// The table is indexed by the enumerator's value, so its order has to follow MsgId. A value past
// the end gives "?".
const char* msgName(MsgId id) {
  static const char* const names[] = {
      "None",        "Create",       "Destroy",       "KeyDown",       "KeyUp",
      "SysKeyDown",  "SysKeyUp",     "Char",          "SysChar",       "MouseMove",     "LButtonDown",
      "LButtonUp",   "LButtonDblClk", "MButtonDown",  "MButtonUp",     "MButtonDblClk",
      "RButtonDown", "RButtonUp",    "RButtonDblClk", "MouseWheel",    "MouseLeave",
      "SetCursor",   "Paint",        "Size",          "Move",          "Close",
      "Command",     "Timer",        "HScroll",       "VScroll",       "SetFocus",
      "KillFocus",   "Activate",     "ActivateApp",   "NcActivate",    "SysCommand",
      "GetMinMaxInfo", "WindowPosChanging", "QueryEndSession", "EndSession", "OpenRequest",
      "Quit",        "App"};
  size_t i = size_t(id);
  return i < std::size(names) ? names[i] : "?";
}

// A window that is no longer alive answers 0. The message is a copy, so setting the window and
// time leaves the caller's untouched, and a nonzero time, as on a queued message, is kept.
long send(Window* w, Msg msg) {
  if (!alive(w)) return 0;
  msg.window = w;
  if (!msg.time) msg.time = tickCount();
  if (!w->proc) return defaultProc(w, msg);
  return w->proc(w, msg);
}

// A null window is accepted, and dispatch later drops the message with 0. The time is overwritten
// here, unlike in send.
bool post(Window* w, Msg msg) {
  if (w && !alive(w)) return false;
  msg.window = w;
  msg.time = tickCount();
  desktop().queue.push_back(std::move(msg));
  return true;
}

// Keeps the window the caller set and does not check that it is alive; send makes that check at
// dispatch.
void queueInput(Msg m) {
  m.time = tickCount();
  desktop().queue.push_back(std::move(m));
}

// Sets a flag and queues nothing, so messages already waiting are still delivered before the loop
// sees Quit.
void postQuit(int code) {
  desktop().quit = true;
  desktop().quitCode = code;
}

int quitCode() { return desktop().quitCode; }

namespace {

// The key state that keyDown() reports follows the input taken from the queue.
void followKeys(const Msg& m) {
  // The mask keeps the index within 0 to 255. A double-click message stands for a press, so it
  // sets the button just as a plain down does.
  auto& k = desktop().keysSync;
  switch (m.id) {
    case MsgId::KeyDown:
    case MsgId::SysKeyDown: k[m.vkey & 255] = true; break;
    case MsgId::KeyUp:
    case MsgId::SysKeyUp: k[m.vkey & 255] = false; break;
    case MsgId::LButtonDown:
    case MsgId::LButtonDblClk: k[vk::LButton] = true; break;
    case MsgId::LButtonUp: k[vk::LButton] = false; break;
    case MsgId::RButtonDown:
    case MsgId::RButtonDblClk: k[vk::RButton] = true; break;
    case MsgId::RButtonUp: k[vk::RButton] = false; break;
    case MsgId::MButtonDown:
    case MsgId::MButtonDblClk: k[vk::MButton] = true; break;
    case MsgId::MButtonUp: k[vk::MButton] = false; break;
    default: break;
  }
}

// Searches depth first, testing a child before its descendants. A hidden or minimized window takes
// its whole subtree out of the search, and the invalid areas there stay as they are.
Window* findPaint(Window* w) {
  for (Window* c : w->children) {
    if (!c->shown || c->minimized) continue;
    if (!c->invalid.empty()) return c;
    if (Window* d = findPaint(c)) return d;
  }
  return nullptr;
}

// With remove false this is a pure look: the queue, key state, quit flag, invalid area and timer
// due time stay unchanged.
bool takeNext(Msg& out, bool remove) {
  Desktop& d = desktop();
  if (!d.queue.empty()) {
    out = d.queue.front();
    if (remove) {
      d.queue.pop_front();
      followKeys(out);
    }
    return true;
  }
  if (d.quit) {
    out = {};
    out.id = MsgId::Quit;
    out.param = d.quitCode;
    // Quit is delivered once; the code stays readable through quitCode().
    if (remove) d.quit = false;
    return true;
  }
  if (Window* w = findPaint(&d.root)) {
    out = {};
    out.id = MsgId::Paint;
    out.window = w;
    out.paintBox = w->invalid;
    out.time = tickCount();
    // The area travels in paintBox and is cleared here. Otherwise findPaint would return the same
    // window again and the timers below would not get their turn.
    if (remove) w->invalid = {};
    return true;
  }
  if (!d.timers.empty()) {
    uint64_t now = tickCount();
    // Timers due at the same moment go by sequence number, the one set earlier first.
    auto it = std::min_element(d.timers.begin(), d.timers.end(), [](const Timer& a, const Timer& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (it->due <= now) {
      out = {};
      out.id = MsgId::Timer;
      out.window = it->window;
      out.timerId = it->id;
      out.time = now;
      // Counts from now and not from the old due time, so missed intervals collapse into one
      // message: a 100 ms timer due at 1000 but taken at 1350 is next due at 1450.
      if (remove) it->due = now + it->interval;
      return true;
    }
  }
  return false;
}

std::optional<uint64_t> nextTimerDue() {
  Desktop& d = desktop();
  if (d.timers.empty()) return std::nullopt;
  uint64_t due = d.timers.front().due;
  for (const Timer& t : d.timers) due = std::min(due, t.due);
  return due;
}

}  // namespace

namespace {
// A SIGTERM or SIGHUP asks the main window whether the session may end; one
// that comes before any window exists waits for one.
bool serveSessionEnd() {
  static bool pending = false;
  if (sessionEndFd() >= 0 && takeSessionEnd()) pending = true;
  if (!pending || !mainWindow()) return false;
  // Cleared before the call, so that a message loop running inside endSession() would not serve
  // the same request twice.
  pending = false;
  input::endSession();
  return true;
}
}  // namespace

// The session end is served once no message is ready, and then the queue is tried again, since
// serving may have added to it. The loop also covers a wait that returns with nothing to take.
bool getMessage(Msg& out) {
  for (;;) {
    if (takeNext(out, true)) return out.id != MsgId::Quit;
    if (serveSessionEnd()) continue;
    backend().wait(nextTimerDue());
  }
}

// The display is polled as the last resort, when neither the queue nor a session end gave a
// message.
bool peekMessage(Msg& out, bool remove) {
  if (takeNext(out, remove)) return true;
  if (serveSessionEnd() && takeNext(out, remove)) return true;
  if (backend().poll()) return takeNext(out, remove);
  return false;
}

void serveDisplay() { backend().poll(); }

void showDrawnNow() { backend().flush(); }

bool translate(const Msg& m) {
  bool sys = m.id == MsgId::SysKeyDown && m.altDown;
  if (m.id != MsgId::KeyDown && !sys) return false;
  Desktop& d = desktop();
  // Control is ignored together with Alt: Ctrl+Alt+A gives 'a' here, where Control alone would
  // give 1.
  uint8_t ch = keyCharacter(m.vkey, d.keysSync[vk::Shift], sys ? false : d.keysSync[vk::Control]);
  if (!ch) return false;
  Msg c;
  c.id = sys ? MsgId::SysChar : MsgId::Char;
  c.window = m.window;
  c.ch = ch;
  c.vkey = m.vkey;
  c.time = m.time;
  // Pushed to the front so that the character directly follows its key, ahead of input that was
  // already waiting.
  d.queue.push_front(c);
  return true;
}

long dispatch(Msg& m) {
  if (!m.window) return 0;
  return send(m.window, m);
}

// Keyboard commands climb to the top-level window and come back through send, so a window's own
// procedure sees them first and can act on them or refuse.
long defaultProc(Window* w, Msg& m) {
  switch (m.id) {
    case MsgId::Close:
      destroyWindow(w);
      return 0;
    case MsgId::SysCommand:
      switch (m.sysCommand) {
        case syscmd::Close: {
          // Sent as a message instead of destroying the window here, so that its procedure can ask
          // the user or refuse.
          Msg c;
          c.id = MsgId::Close;
          send(w, c);
          return 0;
        }
        case syscmd::Minimize: showWindow(w, ShowCmd::Minimize); return 0;
        case syscmd::Maximize: showWindow(w, ShowCmd::Maximize); return 0;
        case syscmd::Restore: showWindow(w, ShowCmd::Restore); return 0;
        case syscmd::MouseMenu: openMenuBar(w, menuBarItemAt(w, m.screenPt)); return 0;
        case syscmd::KeyMenu: {
          Window* top = topLevelWindow(w);
          Menu* bar = windowMenu(top);
          if (!bar) return 0;
          // Without a character the bar opens with item -1, meaning none chosen. A character that
          // matches no item beeps and opens nothing.
          int item = m.param ? bar->mnemonicItem(uint8_t(m.param)) : -1;
          if (m.param && item < 0) {
            backend().beep();
            return 0;
          }
          openMenuBar(top, item);
          return 0;
        }
        default: return 0;
      }
    case MsgId::SysKeyDown:
      // F1 + 3 is F4, as the function keys are numbered in a row.
      if (m.vkey == vk::F1 + 3 && m.altDown) {
        Msg c;
        c.id = MsgId::SysCommand;
        c.sysCommand = syscmd::Close;
        send(topLevelWindow(w), c);
      }
      return 0;
    case MsgId::SysChar:
      // Alt with a letter or digit opens the bar's menu of that mnemonic.
      if (m.ch > ' ') {
        Msg c;
        c.id = MsgId::SysCommand;
        c.sysCommand = syscmd::KeyMenu;
        // Lower case makes Alt+Shift+F and Alt+F send the same 'f'.
        c.param = std::tolower(m.ch);
        send(topLevelWindow(w), c);
      }
      return 0;
    case MsgId::SysKeyUp:
      // Alt pressed and released on its own opens the menu bar.
      if (m.vkey == vk::Menu && m.param) {
        Msg c;
        c.id = MsgId::SysCommand;
        c.sysCommand = syscmd::KeyMenu;
        send(topLevelWindow(w), c);
      }
      return 0;
    case MsgId::SetCursor: {
      Cursor c = m.hit == HitPart::Client ? windowCursor(w) : Cursor::system(SystemCursor::Arrow);
      setCursor(c);
      return 1;
    }
    case MsgId::MouseWheel:
      // Passes the wheel up parent by parent until a procedure handles it or no parent is left.
      if (Window* p = parentWindow(w)) return send(p, m);
      return 0;
    case MsgId::QueryEndSession:
    // 1 is consent: a window with no opinion does not hold up the end of the session.
    case MsgId::NcActivate:
      return 1;
    default:
      return 0;
  }
}

// Setting an existing timer again restarts it from now. An interval of 0 is raised to 1 ms, since
// with 0 the timer would be due again at the moment it was taken.
void setTimer(Window* w, uint32_t id, uint32_t ms) {
  Desktop& d = desktop();
  if (!alive(w)) return;
  uint64_t due = tickCount() + std::max<uint32_t>(ms, 1);
  for (Timer& t : d.timers)
    if (t.window == w && t.id == id) {
      t.interval = std::max<uint32_t>(ms, 1);
      t.due = due;
      t.seq = ++d.timerSeq;
      return;
    }
  d.timers.push_back({w, id, std::max<uint32_t>(ms, 1), due, ++d.timerSeq});
}

// takeNext makes timer messages on demand, so removing the entry leaves none waiting.
bool killTimer(Window* w, uint32_t id) {
  auto& ts = desktop().timers;
  auto n = std::erase_if(ts, [&](const Timer& t) { return t.window == w && t.id == id; });
  return n > 0;
}

uint64_t tickCount() { return backend().now(); }
void sleepFor(uint32_t ms) { backend().sleep(ms); }
void pauseFor(uint32_t microseconds) { backend().pause(microseconds); }

bool keyDown(int v) { return desktop().keysSync[v & 255]; }
bool asyncKeyDown(int v) { return desktop().keys[v & 255]; }

uint8_t keyCharacter(int v, bool shift, bool control) {
  if (v >= 'A' && v <= 'Z') {
    // Control with a letter gives the control codes 1 to 26, for example Ctrl+C gives 3. Without
    // it, adding 32 turns 'A' (65) into 'a' (97).
    if (control) return uint8_t(v - 'A' + 1);
    return uint8_t(shift ? v : v + 32);
  }
  // Past the letters, Control suppresses the character, even for Space and Return.
  if (control) return 0;
  // The string holds the shifted symbols in digit order, so Shift+2 picks index 2, '@'.
  if (v >= '0' && v <= '9') return uint8_t(shift ? ")!@#$%^&*("[v - '0'] : v);
  if (v >= vk::Numpad0 && v <= vk::Numpad0 + 9) return uint8_t('0' + v - vk::Numpad0);
  switch (v) {
    case vk::Space: return ' ';
    case vk::Return: return 13;
    case vk::Back: return 8;
    case vk::Tab: return 9;
    case vk::Escape: return 27;
    case vk::Multiply: return '*';
    case vk::Add: return '+';
    case vk::Subtract: return '-';
    case vk::Decimal: return '.';
    case vk::Divide: return '/';
    case vk::OemSemicolon: return shift ? ':' : ';';
    case vk::OemPlus: return shift ? '+' : '=';
    case vk::OemComma: return shift ? '<' : ',';
    case vk::OemMinus: return shift ? '_' : '-';
    case vk::OemPeriod: return shift ? '>' : '.';
    case vk::OemSlash: return shift ? '?' : '/';
    case vk::OemBackquote: return shift ? '~' : '`';
    case vk::OemOpenBracket: return shift ? '{' : '[';
    case vk::OemBackslash: return shift ? '|' : '\\';
    case vk::OemCloseBracket: return shift ? '}' : ']';
    case vk::OemQuote: return shift ? '"' : '\'';
    default: return 0;
  }
}

// Inverts keyCharacter by trying the keys, all unshifted ones first, so Shift is reported when no
// plain key fits: 'a' gives key 65 without Shift, 'A' gives key 65 with it.
KeyStroke keyForCharacter(uint8_t ch) {
  // The main block first, so that '0' comes from the digit row, not the keypad.
  for (bool shift : {false, true})
    for (int v = 1; v < 256; ++v) {
      if (v >= vk::Numpad0 && v <= vk::Divide) continue;
      if (keyCharacter(v, shift, false) == ch) return {v, shift};
    }
  return {};
}

}  // namespace plat
