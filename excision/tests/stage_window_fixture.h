// A headless window of kStageSide pixels a side that shows one stage unit a
// pixel, the origin at its corner, cleared to black; with the colour of a
// pixel (y upwards) and the count of pixels of a colour tag.
#pragma once
#include <gtest/gtest.h>

#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"

class StageWindowTest : public WindowTest {
 protected:
  static constexpr int kStageSide = 200;

  void SetUp() override {
    WindowTest::SetUp();
    w = window(100, 100, 100 + kStageSide - 1, 100 + kStageSide - 1);
    g = w->gc;
    ASSERT_NE(g, nullptr);
    wtest::unitView(g);
  }
  plat::Rgb at(int x, int y) const {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    return s.pixel(x, kStageSide - 1 - y, *gfx_palette());
  }
  int count(int tag) const {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const plat::Rgb c = wtest::tagColor(tag);
    int n = 0;
    for (int y = 0; y < kStageSide; ++y)
      for (int x = 0; x < kStageSide; ++x) n += s.pixel(x, y, *gfx_palette()) == c;
    return n;
  }

  Gvrwin* w = nullptr;
  vgc* g = nullptr;
};
