// A headless screen with the window layer started, for tests of panels: a
// fresh panel record freed afterwards, its rectangles, and the pixels of its
// window read back in the panels' own coordinates (y up).
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "testing/window_fixture.h"

class PanelTest : public WindowTest {
 protected:
  void TearDown() override {
    for (pnl* p : panels_)
      if (panel_is_live(p)) panel_close(p);
    panels_.clear();
    WindowTest::TearDown();
  }

  // A record that the fixture closes and frees at the end.
  pnl* panel() {
    panels_.push_back(panel_create());
    return panels_.back();
  }

  // An element of a fixed size: nothing of it is measured.
  static pel* sized(pel* e, int width, int height) {
    e->fixed_width = width;
    e->fixed_height = height;
    return e;
  }

  static plat::Surface pixels(const pnl* p) {
    settle();
    return plat::headless::windowPixels(p->window->win->handle);
  }
  // A pixel at a panel point (y up).
  static plat::Rgb at(const plat::Surface& s, int x, int y) {
    return s.pixel(x, s.height() - 1 - y, plat::defaultPalette());
  }

 private:
  std::vector<pnl*> panels_;
};
