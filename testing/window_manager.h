// A window manager (openbox) on a test's private X server, for looking at
// windows as a user sees them: framed, with the manager's title bars.
#pragma once
#include <X11/Xlib.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "testing/x11_windows.h"
#include "testing/xvfb.h"

namespace gvtest {

// Starts openbox on the display and waits until it manages windows; empty,
// or what went wrong.
inline std::string startOpenbox(Background& wm, Display* d, const std::string& display) {
  if (!wm.start({"openbox", "--sm-disable"}, display)) return "openbox cannot be started";
  // The manager announces itself on the root window once it runs.
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", 0);
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, 0, AnyPropertyType, &type, &format,
                       &items, &after, &data);
    up = data && items == 1;
    if (data) XFree(data);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!up) return "openbox did not start";
  // It names its check window early in its start: it manages windows once
  // a window of ours gets a frame.
  ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(d, probe);
  XSync(d, 0);
  for (int i = 0; i < 500 && parentIsRoot(d, probe); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i % 20 == 19) {  // mapped before the manager took the screen: map it again
      XUnmapWindow(d, probe);
      XMapWindow(d, probe);
      XSync(d, 0);
    }
  }
  bool managed = !parentIsRoot(d, probe);
  XDestroyWindow(d, probe);
  XSync(d, 0);
  return managed ? "" : "openbox does not manage windows";
}

// A private X server with openbox managing its windows, for screenshots as
// a user sees them; start() answers false with the reason in why.
struct Desktop {
  Xvfb xvfb;
  Background wm;
  Display* display = nullptr;
  std::string why;
  // The screen start() makes; a test of a smaller screen sets it first.
  int width = 1280, height = 1024;

  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  ~Desktop() {
    if (display) XCloseDisplay(display);
  }

  bool start(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
      if (!haveProgram(tool)) {
        why = std::string(tool) + " is not installed (scripts/install-deps installs it)";
        return false;
      }
    if (!xvfb.start(width, height, &why)) return false;
    why = manage();
    return why.empty();
  }
  // Openbox on the started Xvfb; the reason when it does not manage windows.
  std::string manage() {
    display = XOpenDisplay(xvfb.display().c_str());
    if (!display) return "cannot connect to " + xvfb.display();
    return startOpenbox(wm, display, xvfb.display());
  }
};

}  // namespace gvtest
