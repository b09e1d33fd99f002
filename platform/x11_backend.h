// The X11 backend: the layer's top-level windows as X windows on a real
// display (or Xvfb). The layer composes each window (its frame, client
// pixels and children) and puts the result to the screen after drawing and
// on expose. Where a window manager runs, it draws captions and borders and
// moves, stacks and focuses windows; on a bare server the layer's own frames
// are shown and the layer stacks and focuses by itself.
#pragma once
#include <memory>
#include <string>

#include "platform/backend.h"

namespace plat {

class X11Backend : public Backend {
 public:
  // Connects to the display (empty: $DISPLAY). Throws std::runtime_error
  // naming the display when it cannot be opened or has no TrueColor visual.
  explicit X11Backend(const std::string& displayName = "");
  ~X11Backend() override;

  const char* name() const override { return "x11"; }
  Size screenSize() const override;
  Rect workArea() const override;
  uint64_t now() override;
  void sleep(uint32_t milliseconds) override;
  void pause(uint32_t microseconds) override;
  void wait(std::optional<uint64_t> deadline) override;
  bool poll() override;
  void windowChanged(Window* w, WindowChange c) override;
  void present(Window* w, const Rect& r) override;
  void beep() override;
  void warpPointer(Point screen) override;
  void bringToFront(Window* w) override;
  // CLIPBOARD, with UTF8_STRING and Latin-1 STRING.
  void setClipboard(const std::string& utf8) override;
  std::string clipboard() override;

  // True when a window manager runs on the display.
  bool windowManager() const;
  // The X window that shows a top-level window, or 0.
  unsigned long xWindow(const Window* w) const;
  // Puts every window as it is now to the screen and waits until the server
  // has done it.
  void flush() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
