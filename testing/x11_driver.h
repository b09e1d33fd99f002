// A user's hands and eyes on a real X server, for tests that drive the
// program as a separate process: keys and pointer through the XTest
// extension, the program's windows found by their titles, pixels of the
// screen read back, and waits for what a user waits for (a window, a title,
// a change on the screen) instead of fixed sleeps.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/surface.h"

namespace gvtest {

// A rectangle of the screen, in pixels from its top-left corner.
struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(int px, int py) const { return px >= x && py >= y && px < right() && py < bottom(); }
};

// A window on the screen as a user sees it: its title (UTF-8, as the
// window manager shows it) and where its client area lies.
struct ScreenWindow {
  unsigned long id = 0;
  std::string title;
  ScreenBox box;
  long pid = 0;            // _NET_WM_PID, 0 when the window does not say
  bool popup = false;      // placed by itself, without the manager's frame (menus)
};

// Polls `done` until it is true or the seconds run out; true when it was.
bool waitFor(const std::function<bool()>& done, double seconds, int poll_ms = 40);

// Waits until the process `pid` has used next to no processor time for a
// moment (its queued input handled, the work a click started over), or the
// seconds run out; true when it went quiet or is gone. Quiet is at most
// `quiet_ticks` clock ticks of processor time in a moment of 600 ms: a
// program idling with a blinking caret recomposes its windows at each blink,
// which a sanitized build does several times slower.
constexpr long kQuietTicks = 3;
bool awaitProcessQuiet(long pid, double seconds, long quiet_ticks = kQuietTicks);

class X11Driver {
 public:
  // Connects to the display; ok() says whether it and its XTest extension
  // are there, why() what is missing.
  explicit X11Driver(const std::string& display);
  ~X11Driver();
  X11Driver(const X11Driver&) = delete;
  X11Driver& operator=(const X11Driver&) = delete;

  bool ok() const;
  const std::string& why() const { return why_; }
  const std::string& display() const { return display_; }

  // The mapped windows of the screen, framed or placed by themselves,
  // bottom first; only those of the process `pid` when it is not 0.
  std::vector<ScreenWindow> windows(long pid = 0);
  // The first window whose title matches the ECMAScript pattern whole.
  std::optional<ScreenWindow> window(const std::string& title_pattern, long pid = 0);
  std::optional<ScreenWindow> waitForWindow(const std::string& title_pattern, double seconds, long pid = 0);
  // True once no window's title matches.
  bool waitForNoWindow(const std::string& title_pattern, double seconds, long pid = 0);
  // The window the manager calls active, or 0.
  unsigned long activeWindow();
  // Asks the window manager to raise and focus the window, and waits until
  // it has; false when it did not within the seconds.
  bool activate(const ScreenWindow& w, double seconds = 5);

  // The whole screen, or a part of it, as the server holds it now.
  plat::Surface screenshot();
  plat::Surface screenshot(const ScreenBox& box);
  // A window's client area, found again by its id (it may have moved).
  plat::Surface windowPixels(const ScreenWindow& w);
  // Where a window lies now; empty when it is gone.
  ScreenBox whereIs(const ScreenWindow& w);

  // Keys: "Return", "ctrl+s", "alt+f", "shift+Tab", "F2" (X keysym names
  // joined by '+', modifiers ctrl, shift, alt).
  void key(const std::string& combo);
  // Types UTF-8 text, characters the keyboard lacks through a spare key.
  void type(const std::string& utf8);
  // The pointer: moves, clicks and drags at screen positions.
  void moveTo(int x, int y);
  void click(int x, int y, int button = 1);
  void doubleClick(int x, int y);
  void drag(int from_x, int from_y, int to_x, int to_y, int button = 1);
  // A drag in parts, for a test that looks at the screen while the button
  // is held: the button pressed at a point, the pointer moved there in
  // steps, and the button let go where the pointer is.
  void press(int x, int y, int button = 1);
  void dragTo(int x, int y);
  void release(int button = 1);
  // Lets the server and the programs catch up with what was sent.
  void settle(int ms = 150);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string display_, why_;
};

// True when two surfaces of the same size differ in at most `tolerance`
// pixels.
bool samePixels(const plat::Surface& a, const plat::Surface& b, int tolerance = 0);
// How many pixels of two surfaces of the same size differ (all of them
// when the sizes differ).
long differingPixels(const plat::Surface& a, const plat::Surface& b);

}  // namespace gvtest
