// The queue of synthetic panel events as the window layer's loops serve it,
// the menu refresh hold, the panel that receives input and the plain
// windows' draw handler.
#include "panels/input_utilities.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/panel_fixture.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/services/panel_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/window_types.h"

namespace {

// Drives the toolkit's input functions on headless windows, with the toolkit's services installed
// after the base fixture's setup so that the window layer's calls reach them. Timer records go
// into the queue and are popped again, by the function itself or through the service slot; the
// other tests look at the menu hold, the active window's panel and the pixels the draw handler
// leaves. Queue order and active window last from one call to the next, so the steps within a test
// depend on their order.
class InputUtilitiesTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    panels_install_services();
  }
  static PanelEvent timer_event(Gvrwin* w, uint32_t id) {
    PanelEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = PE_TIMER;
    e.window = w;
    // Without a window the gc stays null too, so a pop that answers with both has filled them in
    // itself.
    e.gc = w ? w->gc : nullptr;
    e.timer_id = id;
    return e;
  }
};

TEST_F(InputUtilitiesTest, EmptyQueueAnswersZeroAndLeavesTheRecordAlone) {
  PanelEvent out;
  // A non-zero pattern, so that even a pop that only zeroed the record would show in the
  // comparison.
  std::memset(&out, 0x5a, sizeof out);
  PanelEvent before = out;
  EXPECT_EQ(skel_pop_queued_event(&out), 0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  EXPECT_EQ(skel_pop_queued_event(nullptr), 0);
  EXPECT_FALSE(skel_queue_event(nullptr));
}

TEST_F(InputUtilitiesTest, EventsLeaveInTheQueuesOrderThroughTheWindowLayer) {
  Gvrwin* w = window(10, 10, 209, 209);
  PanelEvent a = timer_event(w, 1), b = timer_event(w, 2);
  skel_queue_event(&a);
  skel_queue_event(&b);
  PanelEvent out{};
  // The window layer asks through its service slot.
  ASSERT_TRUE(panel_services().mPopQueuedEvent(&out));
  EXPECT_EQ(out.timer_id, 1u);
  // Event 2 still waits when the order changes. Event 3, queued after it, now leaves first and 2
  // follows, where the order before gave 1 ahead of 2.
  skel_set_queued_event_order(QUEUED_EVENTS_LAST_IN);
  PanelEvent c = timer_event(w, 3);
  skel_queue_event(&c);
  ASSERT_EQ(skel_pop_queued_event(&out), 1);
  EXPECT_EQ(out.timer_id, 3u);
  ASSERT_EQ(skel_pop_queued_event(&out), 1);
  EXPECT_EQ(out.timer_id, 2u);
  EXPECT_EQ(skel_queued_event_count(), 0);
}

TEST_F(InputUtilitiesTest, EventWithoutWindowGoesToTheActiveImageGroup) {
  Gvrwin* doc = window(10, 10, 409, 309, 0x1, WT_DOCUMENT);
  WindowGroup* group = doc->mTileGroup({{0, 0}, {399, 299}}, 1, 2, false, 0, WT_TILE);
  ASSERT_NE(group, nullptr);
  settle();
  // The event names no window, so the pop has to find one: the member selected here, in the group
  // of the window made active next.
  doc->mSelectGroupMember(1, true);
  skel_set_active_window(doc, false);
  ASSERT_EQ(gfx_current_image_group(), group);
  PanelEvent e = timer_event(nullptr, 7);
  skel_queue_event(&e);
  PanelEvent out{};
  ASSERT_EQ(skel_pop_queued_event(&out), 1);
  ASSERT_NE(out.window, nullptr);
  EXPECT_EQ(out.gc, out.window->gc);
  EXPECT_EQ(out.window, group->mMember(1));
}

// The refresh the toolkit shares with the window layer is the layer's one:
// a hold keeps every part of it from running.
TEST_F(InputUtilitiesTest, HeldMenuRefreshChangesNothingUntilReleased) {
  struct CountingServices : PanelServices {
    int refreshes = 0;
    void mUpdateMenus() override { ++refreshes; }
  } counting;
  panel_set_services(&counting);
  skel_suppress_menu_update(true);
  skel_update_menus();
  EXPECT_EQ(counting.refreshes, 0);
  skel_suppress_menu_update(false);
  skel_update_menus();
  EXPECT_EQ(counting.refreshes, 1);
  // Takes the local services out of use before they go out of scope at the end of the test.
  panel_set_services(nullptr);
}

TEST_F(InputUtilitiesTest, CurrentPanelIsTheActiveWindowsPanel) {
  EXPECT_EQ(skel_get_current_pnl(), nullptr);
  pnl* p = panel();
  p->mAddLabel(p->root, 100, "Input here");
  ASSERT_GE(panel_open_modeless(p, nullptr, nullptr), 0);
  settle();
  skel_set_active_window(p->window, false);
  EXPECT_EQ(skel_get_current_pnl(), p);
  Gvrwin* plain = window(600, 100, 700, 200);
  skel_set_active_window(plain, false);
  EXPECT_EQ(skel_get_current_pnl(), nullptr);
}

TEST_F(InputUtilitiesTest, DefaultDrawHandlerClearsWholeRedrawsOnly) {
  Gvrwin* w = window(10, 10, 109, 109);
  vgi_clear(w->gc, TAG_FIXED_RED);
  PanelEvent e{};
  e.window = w;
  e.gc = w->gc;
  e.type = PE_EXPOSE;
  // An expose that asks for no fill must leave the red; the same event with the flag at 0 paints
  // the window background over it.
  e.no_fill = 1;
  EXPECT_EQ(skel_default_draw_handler(&e, nullptr), 0);
  EXPECT_EQ(at(plat::headless::windowPixels(w->win->handle), 50, 50), wtest::tagColor(TAG_FIXED_RED));
  e.no_fill = 0;
  skel_default_draw_handler(&e, nullptr);
  EXPECT_EQ(at(plat::headless::windowPixels(w->win->handle), 50, 50), wtest::tagColor(TAG_WIN_BG));
  // Red again, since the call before cleared it: a motion must leave it although no_fill is still
  // 0.
  vgi_clear(w->gc, TAG_FIXED_RED);
  e.type = PE_MOTION;
  skel_default_draw_handler(&e, nullptr);
  EXPECT_EQ(at(plat::headless::windowPixels(w->win->handle), 50, 50), wtest::tagColor(TAG_FIXED_RED));
  e.type = PE_RESIZE;
  EXPECT_EQ(skel_default_draw_handler(&e, nullptr), 0);
  EXPECT_EQ(skel_default_draw_handler(nullptr, nullptr), 0);
}

}  // namespace
