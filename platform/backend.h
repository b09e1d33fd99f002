// What a display connection provides to the layer. Everything else (queue,
// timers, hit testing, menus, scroll bars, rasteriser, fonts) is shared; a
// backend only tells time, waits for input and feeds it in through input.h,
// and mirrors windows onto its display.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace plat {

class Window;

enum class WindowChange { Created, Destroyed, Shown, Hidden, Geometry, Title, ZOrder, Cursor };

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  virtual Size screenSize() const = 0;
  virtual Rect workArea() const = 0;
  // Milliseconds since an arbitrary start.
  virtual uint64_t now() = 0;
  virtual void sleep(uint32_t milliseconds) = 0;
  // A wait shorter than the clock's millisecond, for a loop that polls a
  // device between its looks at the queue: a real clock sleeps it, a
  // virtual one (headless) does not move for it.
  virtual void pause(uint32_t microseconds) { (void)microseconds; }
  // Called when the queue, paint and due timers are all empty: feeds input
  // in, or waits until the deadline (absolute, from now()) when there is one.
  // A backend that knows nothing can ever arrive reports it here (the
  // headless one throws StarvationError).
  virtual void wait(std::optional<uint64_t> deadline) = 0;
  // Feeds in input that is ready, without waiting; true when it fed any.
  virtual bool poll() = 0;
  virtual void windowChanged(Window*, WindowChange) {}
  // Pixels of a window's client area changed (drawn and ready to show).
  virtual void present(Window*, const Rect&) {}
  // Every window as it is now goes to the screen, however recently the
  // last did, and the call returns when the display has shown it.
  virtual void flush() {}
  virtual void beep() {}
  // The program moves the pointer: the display's own pointer follows.
  virtual void warpPointer(Point) {}
  // A top-level window the layer has just activated goes in front of other
  // programs' windows too (a later start of the program asks for it).
  virtual void bringToFront(Window*) {}
  // The clipboard's text in UTF-8; the default keeps it inside the program.
  virtual void setClipboard(const std::string& utf8) { clipboard_ = utf8; }
  virtual std::string clipboard() { return clipboard_; }

 private:
  std::string clipboard_;
};

// The backend in use: chosen by GELVARA_BACKEND (headless or x11), else x11
// when DISPLAY is set; without either it throws std::runtime_error.
Backend& backend();
// The backend, or null when none can be chosen (no display, no setting).
Backend* backendIfAvailable();
// Installs a backend; null returns to the choice above.
void installBackend(std::unique_ptr<Backend> b);

}  // namespace plat
