// Panels as a user sees them: a private Xvfb under a window manager
// (openbox), the window layer started on it instead of the headless screen.
// Tests skip when Xvfb, openbox or xwd is missing or cannot start. The
// fixture's name puts its tests in the group that runs one at a time.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "platform/x11_backend.h"
#include "testing/panel_fixture.h"
#include "testing/test_output.h"
#include "testing/x11_screen.h"
#include "testing/xvfb.h"
#include "window/windows/event_pump.h"
#include "window/windows/native_windows.h"
#include "window/graphics/graphics_startup.h"

// Xlib's names (None, Window ...) come last, after the layer's own.
#include "testing/window_manager.h"

class X11Test : public PanelTest {
 protected:
  gvtest::Desktop desktop;
  gvtest::Xvfb& xvfb = desktop.xvfb;
  std::string& why = desktop.why;
  bool up = false;

  void SetUp() override {
    if (!desktop.start({"openbox", "xwd"})) return;
    PanelTest::SetUp();
    plat::installBackend(std::make_unique<plat::X11Backend>(xvfb.display()));
    // The root window takes the real screen's size, not the headless one's.
    gfx_destroy_window(gfx_root_window());
    skel_init_graphics();
    up = true;
  }
  void TearDown() override {
    if (up) {
      PanelTest::TearDown();
      plat::headless::install();
    }
  }

  // Call first in every test: skips when the display could not be set up.
  bool skipped() const { return !up; }

  plat::X11Backend& x11() { return dynamic_cast<plat::X11Backend&>(plat::backend()); }

  // Serves the window layer for a while: the manager and the server answer
  // in their own time.
  void serve(int ms) { gvtest::x11_serve(ms); }

  // The whole screen as the server has it, also kept as NAME.png in the
  // build's test output.
  plat::Surface screenshot(const std::string& name) { return gvtest::x11_screenshot(xvfb, name); }
};

#define GV_SKIP_WITHOUT_X11() \
  if (skipped()) GTEST_SKIP() << "no X server for screenshots: " << why
