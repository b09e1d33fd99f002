// Placement descriptors of every kind put the panel's window where they say
// on a 1000 x 800 screen (y up).
#include <gtest/gtest.h>

#include "testing/window_fixture.h"
#include "window/graphics/vgc.h"
#include "window/windows/placement.h"

namespace {

class Placement : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    w = window(200, 300, 499, 499);  // client box on the screen
    panel = PlacementPanel{};
    panel.width = 100;
    panel.height = 50;
  }
  void expect_at(int x0, int y0) {
    ASSERT_EQ(panel_compute_placement(&panel), 0);
    EXPECT_EQ(panel.position.x, x0);
    EXPECT_EQ(panel.position.y, y0);
    EXPECT_EQ(panel.result.last.x - panel.result.first.x + 1, panel.width);
    EXPECT_EQ(panel.result.last.y - panel.result.first.y + 1, panel.height);
  }
  Gvrwin* w = nullptr;
  PlacementPanel panel;
};

TEST_F(Placement, PointKindWithMinusOneCentresOnTheScreenWhateverTheWindow) {
  place_at_point(&panel.placement, w, -1, -1, 0);
  expect_at(499 - 50, 399 + 25 - 49);
  // A point of the window: the panel's top-left corner at it.
  place_at_point(&panel.placement, w, 10, 100, ALIGN_LEFT | ALIGN_TOP);
  expect_at(210, 400 - 49);
  EXPECT_TRUE(panel.anchored_top_left);
  // The right edge and bottom edge at the point.
  place_at_point(&panel.placement, w, 10, 100, ALIGN_RIGHT | ALIGN_BOTTOM);
  expect_at(210 - 99, 400);
  EXPECT_FALSE(panel.anchored_top_left);
}

TEST_F(Placement, CentredOnAWindowOrTheScreen) {
  place_centre_on(&panel.placement, w);
  expect_at(349 - 50, 399 + 25 - 49);
  panel_set_placement(&panel, nullptr);
  EXPECT_EQ(panel.placement.kind, PLACE_CENTRE);
  EXPECT_EQ(panel.placement.alignment, 0x44u);
  expect_at(449, 375);
}

TEST_F(Placement, AlignedToTheEdgesOfTheScreenAndOfAWindowFrame) {
  // Anchor at the screen's top-right corner, the panel's top-right at it.
  place_align_to(&panel.placement, nullptr, 0x1200 | ALIGN_RIGHT | ALIGN_TOP);
  expect_at(900, 750);
  // Below the window's outer frame, left edges together.
  place_align_to(&panel.placement, w, 0x2100 | ALIGN_LEFT | ALIGN_TOP);
  const Imgbox& outer = w->win->outer_screen_box;
  expect_at(outer.first.x, outer.first.y - 49);
}

TEST_F(Placement, BesideAnotherPanelOrItsElement) {
  PlacementPanel other{};
  other.window = w;
  other.screen = w->win->screen_box;
  place_beside_panel(&panel.placement, &other);
  // Right edge minus half the width (not left of the middle), 20 below its top.
  int ax = std::max(499 - 50, 349);
  expect_at(ax, 499 - 20 - 49);

  // Not shown: centred on the screen instead.
  PlacementPanel hidden{};
  place_beside_panel(&panel.placement, &hidden);
  expect_at(449, 375);

  other.element_box = [](const PlacementPanel*, int ident, Imgbox* out) {
    if (ident != 7) return false;
    *out = {{20, 100}, {139, 119}};  // in the panel window's pixels
    return true;
  };
  panel.placement.mBesideElement(&other, 7);
  EXPECT_EQ(panel.placement.kind, PLACE_BESIDE_ELEMENT);
  ASSERT_EQ(panel_compute_placement(&panel), 0);
  // As wide as the element, under it, left edges together.
  EXPECT_EQ(panel.result.first.x, 220);
  EXPECT_EQ(panel.result.last.x, 339);
  EXPECT_EQ(panel.result.last.y, 400);

  // Ident 0: centred on the other panel's window.
  panel.width = 100;
  panel.placement.mBesideElement(&other, 0);
  EXPECT_EQ(panel.placement.kind, PLACE_CENTRE);
  expect_at(299, 375);
}

TEST_F(Placement, NearAnImagePointWithALeader) {
  // A point near the right edge of the screen: the panel goes left of it.
  Gvrwin* right = window(900, 300, 999, 499);
  Imgloc probe = vgi_world_to_pixel(right->gc, 80, 100);
  place_at_image_point(&panel.placement, right, 80, 100);
  ASSERT_EQ(panel_compute_placement(&panel), 0);
  int px = probe.x + right->win->screen_box.first.x, py = probe.y + right->win->screen_box.first.y;
  EXPECT_EQ(panel.result.last.x, px - 20);
  EXPECT_TRUE(panel.has_leader);
  EXPECT_EQ(panel.leader[0][0].x, px);
  EXPECT_EQ(panel.leader[0][1].x, panel.result.last.x);
  EXPECT_EQ(panel.leader[1][0].y, py - 1);
  // Without a graphics context nothing can be mapped.
  PlacementPanel lone{};
  lone.width = lone.height = 10;
  place_at_image_point(&lone.placement, nullptr, 1, 1);
  EXPECT_EQ(panel_compute_placement(&lone), -1);
  EXPECT_EQ(panel_compute_placement(nullptr), -1);
}

TEST_F(Placement, WorldPointAndRectangle) {
  Imgloc probe = vgi_world_to_pixel(w->gc, 40, 30);
  panel.placement.mClear();
  panel.placement.kind = PLACE_WORLD_POINT;
  panel.placement.window = w;
  panel.placement.fx = 40;
  panel.placement.fy = 30;
  panel.placement.alignment = ALIGN_LEFT | ALIGN_BOTTOM;
  expect_at(probe.x + 200, probe.y + 300);

  // A rectangle reaching past the screen's right and top edges comes back on.
  panel.placement.mClear();
  panel.placement.kind = PLACE_RECT;
  panel.placement.window = nullptr;
  int r[4] = {950, 780, 1049, 829};
  std::copy(r, r + 4, panel.placement.rect);
  expect_at(900, 750);
  // Clearing keeps the rectangle.
  panel.placement.mClear();
  EXPECT_EQ(panel.placement.rect[0], 950);
  EXPECT_EQ(panel.placement.kind, PLACE_DEFAULT);
}

TEST_F(Placement, DefaultKindHangsFromTheMainWindowAndKeptPanelsOnlyResize) {
  gfx_set_main_window(w->win);
  panel.placement.mClear();
  panel.placement.x = -1;
  panel.placement.y = -1;
  const Imgbox& outer = w->win->outer_screen_box;
  expect_at(outer.first.x + 40, outer.first.y - 2 - 49);
  panel.keep_position = true;
  Imgloc before = panel.position;
  panel.width = 300;
  ASSERT_EQ(panel_compute_placement(&panel), 0);
  EXPECT_EQ(panel.position.x, before.x);
  EXPECT_EQ(panel.result.last.x, before.x + 299);
}

}  // namespace
