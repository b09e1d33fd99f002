// The window layer on a private X server, for tests: serving it while the
// server and the manager answer, and screenshots of the whole screen.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "platform/x11_backend.h"
#include "testing/test_output.h"
#include "testing/xvfb.h"
#include "window/windows/event_pump.h"
#include "window/windows/native_windows.h"

namespace gvtest {

// Serves the window layer on the X server for ms milliseconds.
inline void x11_serve(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    WinEvent e{};
    for (int i = 0; i < 8; ++i) gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
    dynamic_cast<plat::X11Backend&>(plat::backend()).flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The whole screen of the server, also kept as NAME.png in the build's test
// output.
inline plat::Surface x11_screenshot(const Xvfb& xvfb, const std::string& name) {
  std::string xwd = testOutputPath(name + ".xwd");
  EXPECT_EQ(runTool({"xwd", "-root", "-silent", "-out", xwd}, xvfb.display()), 0);
  plat::Surface s = readXwd(xwd);
  std::remove(xwd.c_str());
  plat::writePng(testOutputPath(name + ".png"), s);
  return s;
}

}  // namespace gvtest
