// Rubber bands driven by scripted pointer input on the headless screen: the
// window's pixels come back exactly, and the band's results for clicks,
// drags, square drags and Escape.
#include <gtest/gtest.h>

#include "window/interactive_drawing.h"
#include "window/keysyms.h"
#include "window/tests/window_fixture.h"

namespace {

class RubberBand : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    w = window(100, 100, 299, 249);
    g = w->gc;
    ASSERT_NE(g, nullptr);
    // A busy picture, so that a band that restores the wrong pixels shows.
    for (int x = 0; x < g->pixel_width; x += 3) {
      vgi_set_color(g, TAG_FIXED_RED + x % 4);
      vgi_fill_rect(g, x, 0, x + 2, g->pixel_height - 1);
    }
    vgi_set_color(g, TAG_FIXED_BLACK);
    vgi_line(g, 0, 0, g->pixel_width - 1, g->pixel_height - 1);
    settle();
    before = plat::headless::windowPixels(w->win->handle);
  }
  plat::Point at(int x, int y) const { return screen_point(w, x, y); }
  // Presses at the start (so the tool starts with the button held) and
  // scripts the rest of the drag.
  void press(int x, int y) {
    plat::headless::move(at(x, y));
    plat::headless::press(at(x, y));
    settle();
  }
  bool unchanged() {
    plat::Surface now = plat::headless::windowPixels(w->win->handle);
    return now.byteSize() == before.byteSize() &&
           std::equal(now.bits(), now.bits() + now.byteSize(), before.bits());
  }
  Gvrwin* w = nullptr;
  vgc* g = nullptr;
  plat::Surface before;
};

TEST_F(RubberBand, ADragGivesItsBoxAndLeavesThePixelsAsTheyWere) {
  press(20, 30);
  bool sawBand = false;
  plat::headless::move(at(60, 50));
  plat::headless::move(at(90, 110));
  plat::headless::call([&] {
    // Mid-drag the band is on the window in the band colour.
    plat::Surface mid = plat::headless::windowPixels(w->win->handle);
    sawBand = !std::equal(mid.bits(), mid.bits() + mid.byteSize(), before.bits());
  });
  plat::headless::move(at(80, 100));
  plat::headless::release(at(80, 100));
  Imgbox box;
  EXPECT_EQ(vgi_rubber_band(w, g, &box, {20, 30}, 0, false), 0);
  EXPECT_TRUE(sawBand);
  EXPECT_EQ(box.first.x, 20);
  EXPECT_EQ(box.first.y, 30);
  EXPECT_EQ(box.last.x, 80);
  EXPECT_EQ(box.last.y, 100);
  settle();
  EXPECT_TRUE(unchanged());
}

struct BandCase {
  const char* name;
  std::vector<Imgloc> moves;  // after the press at (50, 50); released at the last
  bool square;
  bool escape;
  int result;
  Imgbox box;
};

TEST_F(RubberBand, ClicksShrinksSquaresAndEscape) {
  const BandCase cases[] = {
      {"a click", {{50, 50}}, false, false, -2, {{50, 50}, {50, 50}}},
      {"grows to 20 and back to 3", {{70, 70}, {52, 52}}, false, false, -1, {{50, 50}, {52, 52}}},
      {"square drag by (+30, +5)", {{80, 55}}, true, false, 0, {{50, 50}, {80, 80}}},
      {"square drag by (-5, -30)", {{45, 20}}, true, false, 0, {{20, 20}, {50, 50}}},
      {"a drag up and to the left", {{10, 5}}, false, false, 0, {{10, 5}, {50, 50}}},
      {"escape", {{90, 90}}, false, true, -1, {{50, 50}, {90, 90}}},
      {"past the window's edge", {{400, 60}}, false, false, 0, {{50, 50}, {400, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    press(50, 50);
    for (const Imgloc& p : c.moves) plat::headless::move(at(p.x, p.y));
    if (c.escape) plat::headless::key(0x1B);
    plat::headless::release(at(c.moves.back().x, c.moves.back().y));
    Imgbox box;
    EXPECT_EQ(vgi_rubber_band(w, g, &box, {50, 50}, 0, c.square), c.result);
    if (!c.escape) {
      EXPECT_EQ(box.first.x, c.box.first.x);
      EXPECT_EQ(box.first.y, c.box.first.y);
      EXPECT_EQ(box.last.x, c.box.last.x);
      EXPECT_EQ(box.last.y, c.box.last.y);
    }
    settle();
    EXPECT_TRUE(unchanged());
  }
}

TEST_F(RubberBand, RefusedOffScreenAndOutsideTheWindow) {
  wtest::Canvas bitmap(30, 30);
  Imgbox box;
  EXPECT_EQ(vgi_rubber_band(w, bitmap.g, &box, {1, 1}, 0, false), -1);
  plat::headless::move({5, 5});  // outside the window
  settle();
  int beeps = plat::headless::beepCount();
  EXPECT_FALSE(vgi_cursor_in_active_window(g));
  EXPECT_EQ(vgi_rubber_band(w, g, &box, {1, 1}, 0, false), -1);
  EXPECT_EQ(plat::headless::beepCount(), beeps + 1);
  press(10, 12);
  Imgloc p;
  ASSERT_EQ(vgi_pointer_pixel(g, &p), 0);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 12);
  EXPECT_EQ(vgi_button_state(g) & 0x100, 0x100u);
  EXPECT_EQ(vgi_pointer_pixel(bitmap.g, &p), -1);
  plat::headless::release(at(10, 12));
  settle();
}

}  // namespace
