// The layer's own state: the window records, the queue and timers, focus,
// activation and capture. Internal to platform/.
#pragma once
#include <array>
#include <deque>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/backend.h"
#include "platform/cursor.h"
#include "platform/window.h"

namespace plat {

class Window {
 public:
  std::string cls;
  std::string title;
  uint32_t style = 0, exStyle = 0;
  Window* parent = nullptr;
  Window* owner = nullptr;
  std::vector<Window*> children;  // front-most first
  Rect outer;                     // in the parent's client area
  Rect restoreOuter;              // before minimising or maximising
  bool shown = false, enabled = true, minimized = false, maximized = false;
  bool destroying = false;
  WindowProc proc = nullptr;
  void* user = nullptr;
  Surface surface{PixelFormat::Rgb32, 0, 0};
  DeviceContext dc;
  std::optional<Rect> clipBeforePaint;
  Rect invalid;
  Menu* menu = nullptr;
  ScrollInfo hscroll, vscroll;
  Window* lastFocus = nullptr;  // top-level windows: where the focus was
  Cursor cursor;
  uint64_t serial = 0;

  Insets insets() const { return frameInsets(style, exStyle, menu != nullptr); }
};

struct Timer {
  Window* window;
  uint32_t id;
  uint32_t interval;
  uint64_t due;
  uint64_t seq;
};

struct Desktop {
  Window root;
  std::unordered_set<const Window*> alive;
  std::deque<Msg> queue;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  uint64_t timerSeq = 0, windowSerial = 0;
  Window* focus = nullptr;
  Window* active = nullptr;
  Window* capture = nullptr;
  Window* hover = nullptr;  // the window whose client area holds the pointer
  std::vector<Window*> leaveTracked;
  bool appActive = false;
  Point pointer;
  std::array<bool, 256> keys{};      // now
  std::array<bool, 256> keysSync{};  // as of the last input message taken
  // Double clicks.
  Window* lastPressWindow = nullptr;
  int lastPressButton = -1;
  uint64_t lastPressTime = 0;
  Point lastPressPoint;
  bool lastWasDouble = false;
  // A scroll-bar thumb being dragged.
  Window* thumbWindow = nullptr;
  int thumbBar = 0;
  int thumbGrab = 0;
  Cursor cursor;  // the cursor shown
  bool altAlone = false;  // Alt came in with no other key or button since

  Desktop();
};

Desktop& desktop();
bool alive(const Window* w);
// Clears every window and message, for a fresh start (tests).
void resetDesktop();
// Purges a destroyed window from the queue, timers and focus state.
void forgetWindow(Window* w);
// Queues an input message stamped with the clock.
void queueInput(Msg m);
// Which part of a top-level or child window a screen point falls in.
HitPart hitTest(const Window* w, Point screen);
// The frame parts on the screen.
Rect scrollBarRect(const Window* w, ScrollBar bar);
// A press on the drawn menu bar (menu.cpp).
void menuBarPressed(Window* w, Point screen);
void applyGeometry(Window* w, const Rect& outer, bool sendMessages);
void raiseWindow(Window* w);

}  // namespace plat
