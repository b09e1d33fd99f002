// A private Xvfb under a window manager (openbox) with the window layer
// started on it instead of the headless screen, under any fixture derived
// from WindowTest. Tests skip when Xvfb, openbox or xwd is missing or cannot
// start. The X11 tests run a few at a time (scripts/test): a fixture made from
// this one is named X11Test, as testing/panel_x11_fixture.h names its own.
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
#include "testing/test_output.h"
#include "testing/xvfb.h"
#include "window/windows/event_pump.h"
#include "window/windows/native_windows.h"
#include "window/graphics/graphics_startup.h"

// Xlib's names (None, Window ...) come last, after the layer's own.
#include "testing/window_manager.h"

template <class Base>
class X11DesktopTest : public Base {
 protected:
  gvtest::Desktop desktop;
  gvtest::Xvfb& xvfb = desktop.xvfb;
  std::string& why = desktop.why;
  bool up = false;

  // Starts the server and its manager; a fixture whose tests run more
  // tools asks for them here.
  virtual bool startDesktop() { return desktop.start({"openbox", "xwd"}); }

  void SetUp() override {
    if (!startDesktop()) return;
    Base::SetUp();
    plat::installBackend(std::make_unique<plat::X11Backend>(xvfb.display()));
    // The root window takes the real screen's size, not the headless one's.
    gfx_destroy_window(gfx_root_window());
    skel_init_graphics();
    up = true;
  }
  void TearDown() override {
    if (up) {
      Base::TearDown();
      plat::headless::install();
    }
  }

  // Call first in every test: skips when the display could not be set up.
  bool skipped() const { return !up; }

  plat::X11Backend& x11() { return dynamic_cast<plat::X11Backend&>(plat::backend()); }

  // Serves the window layer for a while: the manager and the server answer
  // in their own time.
  void serve(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      WinEvent e{};
      for (int i = 0; i < 8; ++i) gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
      x11().flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The whole screen as the server has it, also kept as NAME.png in the
  // build's test output.
  plat::Surface screenshot(const std::string& name) {
    std::string xwd = gvtest::testOutputPath(name + ".xwd");
    EXPECT_EQ(gvtest::runTool({"xwd", "-root", "-silent", "-out", xwd}, xvfb.display()), 0);
    plat::Surface s = gvtest::readXwd(xwd);
    std::remove(xwd.c_str());
    plat::writePng(gvtest::testOutputPath(name + ".png"), s);
    return s;
  }
};

#define GV_SKIP_WITHOUT_X11() \
  if (skipped()) GTEST_SKIP() << "no X server for screenshots: " << why
