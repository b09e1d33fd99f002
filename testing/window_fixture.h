// A fresh headless screen for each test, with the window layer's queues
// emptied afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "testing/window_test_util.h"
#include "window/graphics/graphics_startup.h"
#include "window/startup/layer_reset.h"
#include "window/windows/event_pump.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_events.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"

// The screen point (y down) of a window point (y up).
inline plat::Point window_screen_point(const Gvrwin* w, int x, int y) {
  int hs = plat::screenSize().height;
  return {w->win->screen_box.first.x + x, hs - (w->win->screen_box.first.y + y) - 1};
}

// The window layer started afresh on the screen installed, and its windows
// and queues undone.
inline void window_layer_start() {
  wtest::resetColors();
  wtest::ensureFonts();
  skel_init_graphics();
  gfx_clear_events();
  gfx_set_quit_state(0);
}
inline void window_layer_stop() {
  gfx_close_all_windows();
  gfx_close_all_groups();
  skel_reset_window_layer();
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install({1000, 800});
    window_layer_start();
  }
  void TearDown() override {
    gfx_close_all_windows();
    gfx_close_all_groups();
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) delete *it;
    owned_.clear();
    skel_reset_window_layer();
  }

  // A top-level window over a screen box (y up), shown and drawn.
  Gvrwin* window(int x0, int y0, int x1, int y1, uint32_t flags = 0x1, int type = 13) {
    Imgbox b{{x0, y0}, {x1, y1}};
    auto* w = new Gvrwin("test", &b, flags, type);
    owned_.push_back(w);
    settle();
    return w;
  }

  // Serves everything that is ready, scripted input included, feeding
  // window events to their windows' callbacks. On a real X server only what
  // is ready now is served: it scripts no input.
  static void settle() {
    WinEvent e{};
    for (int round = 0; round < 4 || (plat::headless::installed() && plat::headless::pendingInput() > 0); ++round)
      gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
  }

  // The screen point (y down) of a window point (y up).
  static plat::Point screen_point(const Gvrwin* w, int x, int y) { return window_screen_point(w, x, y); }

  void forget(Gvrwin* w) { std::erase(owned_, w); }

  std::vector<Gvrwin*> owned_;
};

// Records the panel events a window's handlers see.
struct Seen {
  int type, x, y;
  uint32_t state, keysym;
  int button, delta;
  std::string text;
};
