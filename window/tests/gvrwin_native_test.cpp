// The native-window functions of program windows, their cursors and the
// lists of windows, on the headless screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cursor.h"
#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "testing/window_fixture.h"
#include "window/graphics/cursors.h"
#include "window/graphics/vgc.h"
#include "window/services/workset_services.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/window_list.h"
#include "window/windows/window_types.h"

namespace {

using NativeFunctions = WindowTest;

// Every function on a missing window, and on one whose native window went
// with its parent: outs zero, nothing done, nothing read from freed memory.
TEST_F(NativeFunctions, WithoutANativeWindowOutsAreZeroAndNothingHappens) {
  // The box corners are inclusive throughout these tests: 100 to 299 is a window 200 wide and 200
  // high.
  Gvrwin* top = window(100, 100, 299, 299);
  auto* orphan = new Gvrwin(top, Imgbox{{10, 10}, {59, 39}}, 0, WT_CHILD);
  // The Gvrwin object stays allocated and only its native window is gone, so each call in the loop
  // has to cope with a valid pointer that has nothing native behind it.
  gvrwin_native_gone(orphan);
  // Gives the check at the end of the loop something to compare with: if activate, raise or
  // restore acted on a missing window, the active window would no longer be top.
  skel_set_active_window(top, false);
  for (Gvrwin* w : {static_cast<Gvrwin*>(nullptr), orphan}) {
    SCOPED_TRACE(w ? "native window gone" : "no window");
    // The outs start at 7 so that a function returning early without writing them is caught: the
    // sum would be 14, not 0. They are set back to 7 before each further call for the same reason.
    int a = 7, b = 7;
    gvrwin_origin(w, &a, &b);
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(gvrwin_origin_of(w).x + gvrwin_origin_of(w).y, 0);
    a = b = 7;
    gvrwin_offset_between(&a, &b, w, top);
    EXPECT_EQ(a + b, 0);
    a = b = 7;
    gvrwin_client_size(w, &a, &b);
    EXPECT_EQ(a + b, 0);
    a = b = 7;
    gvrwin_extent(w, &a, &b);
    EXPECT_EQ(a + b, 0);
    a = b = 7;
    gvrwin_min_size(w, &a, &b);
    EXPECT_EQ(a + b, 0);
    Imgbox r{{1, 2}, {3, 4}};
    gvrwin_client_rect(w, &r);
    EXPECT_TRUE(box_equal(r, Imgbox{}));
    r = {{1, 2}, {3, 4}};
    gvrwin_screen_rect(w, &r);
    EXPECT_TRUE(box_equal(r, Imgbox{}));
    EXPECT_EQ(gvrwin_native_flags(w), 0u);
    // Functions with a status answer -1 here, for stopping a timer as well as for starting one.
    EXPECT_EQ(gvrwin_set_client_size(w, 50, 50), -1);
    EXPECT_EQ(gvrwin_set_timer(w, 5, 10, true), -1);
    EXPECT_EQ(gvrwin_set_timer(w, 5, 10, false), -1);
    gvrwin_show_scroll_bars(w, false);
    gvrwin_reset_view(w);
    gvrwin_activate(w, true);
    gvrwin_raise(w);
    gvrwin_restore(w);
    gvrwin_set_cursor(w, SK_DrawCursor);
    gvrwin_set_default_cursor(w, SK_DrawCursor);
    gvrwin_apply_cursor(w);
    EXPECT_EQ(skel_active_window(), top) << "nothing was activated";
  }
  int a = 7, b = 7;
  // The missing window may also be the second of the pair; the loop above tried it only as the
  // first.
  gvrwin_offset_between(&a, &b, top, nullptr);
  EXPECT_EQ(a + b, 0);
  // Unlike the windows put in owned_, this one was never handed to the fixture, so the test
  // deletes it itself, after the last use.
  delete orphan;
}

// A child window's geometry read every way, against the native window's
// own rectangles (y down).
TEST_F(NativeFunctions, OriginsBoxesAndSizesOfAChildWindow) {
  Gvrwin* top = window(100, 150, 399, 349, 0x1 | GFX_OPEN_SIZABLE);
  auto* child = new Gvrwin(top, Imgbox{{20, 30}, {119, 79}}, GFX_OPEN_SIZABLE | 0x80000, WT_CHILD);
  // The fixture's owned_ list takes the child, which is why no delete follows in this test.
  owned_.push_back(child);
  settle();
  Imgbox r;
  gvrwin_client_rect(child, &r);
  // The client rectangle of a child is relative to its parent, so it gives back the very box the
  // child was created with.
  EXPECT_TRUE(box_equal(r, Imgbox{{20, 30}, {119, 79}}));
  int w = 0, h = 0;
  gvrwin_client_size(child, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  gvrwin_extent(child, &w, &h);
  // Both sizes are packed into one number, 100 * 1000 + 50 = 100050. Swapped outs would give 50100
  // and fail.
  EXPECT_EQ(w * 1000 + h, 100 * 1000 + 50);
  gvrwin_screen_rect(child, &r);
  // Parent origin plus child box: 100 + 20 = 120 and 150 + 30 = 180 for the first corner, 100 +
  // 119 = 219 and 150 + 79 = 229 for the last.
  EXPECT_TRUE(box_equal(r, Imgbox{{120, 180}, {219, 229}}));
  int x = 0, y = 0;
  gvrwin_origin(child, &x, &y);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 180);
  EXPECT_EQ(gvrwin_origin_of(top).x, 100);
  // Against the native rectangle, which counts y down from the top.
  const plat::Rect native = plat::clientScreenRect(child->win->handle);
  EXPECT_EQ(native.left, 120);
  // Window coordinates count y up from the bottom of the screen, so the child's lower edge at 180
  // is the native bottom at screen height minus 180.
  EXPECT_EQ(native.bottom, plat::screenSize().height - 180);
  int dx = 0, dy = 0;
  gvrwin_offset_between(&dx, &dy, child, top);
  // The offset is the first window's origin minus the second's: 120 - 100 = 20 across and 180 -
  // 150 = 30 up.
  EXPECT_EQ(dx, 20);
  EXPECT_EQ(dy, 30);
  gvrwin_offset_between(&dx, &dy, child, child);
  EXPECT_EQ(dx + dy, 0);
  // A child keeps only some of the flags it is given, and is a child.
  EXPECT_EQ(gvrwin_native_flags(child), 0x80000u | GFX_OPEN_CHILD);
  // The limits are written straight into the native window's record, so the call below is tested
  // as a plain reader of these two fields.
  child->win->min_width = 40;
  child->win->min_height = 30;
  gvrwin_min_size(child, &w, &h);
  EXPECT_EQ(w * 1000 + h, 40 * 1000 + 30);
}

// The client area is sized, the frame added around it, the top-left corner
// kept; sizes below 1 are refused.
TEST_F(NativeFunctions, SettingTheClientSizeAddsTheFrame) {
  Gvrwin* w = window(100, 150, 399, 349, 0x1 | GFX_OPEN_SIZABLE);
  // Taken before any resize, since every case is measured against the corner the window had at the
  // start.
  const Imgbox before = w->win->screen_box;
  // The frame's share is the outer size less the client size. It is measured once and must stay
  // the same whatever client size is set later.
  const int outer_w = w->win->outer_width - w->win->width, outer_h = w->win->outer_height - w->win->height;
  // Without a frame the outer and client sizes would be equal, and the outer checks below would
  // show nothing about adding it.
  ASSERT_GT(outer_w, 0);
  struct Case {
    int width, height, result;
  };
  // The cases run in order on one window. The repeated 250 x 120 shows that setting the present
  // size still succeeds, and the two refused sizes come last so that 400 x 300 must survive them.
  const Case cases[] = {{250, 120, 0}, {250, 120, 0}, {400, 300, 0}, {0, 100, -1}, {100, -5, -1}};
  // The size at opening, from the inclusive box: 399 - 100 + 1 = 300 and 349 - 150 + 1 = 200.
  int expect_w = 300, expect_h = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(gvrwin_set_client_size(w, c.width, c.height), c.result);
    settle();
    // A refused size leaves the expectation alone, so the checks below also prove that the window
    // did not change.
    if (c.result == 0) expect_w = c.width, expect_h = c.height;
    int cw = 0, ch = 0;
    gvrwin_client_size(w, &cw, &ch);
    EXPECT_EQ(cw, expect_w);
    EXPECT_EQ(ch, expect_h);
    const plat::Rect outer = plat::windowRect(w->win->handle);
    EXPECT_EQ(outer.width(), expect_w + outer_w);
    EXPECT_EQ(outer.height(), expect_h + outer_h);
    // With y counted up, the top-left corner is made of first.x and last.y. A change of height
    // therefore moves first.y, which is not compared.
    EXPECT_EQ(w->win->screen_box.first.x, before.first.x);
    EXPECT_EQ(w->win->screen_box.last.y, before.last.y);
  }
}

TEST_F(NativeFunctions, ScrollBarsViewAndTimers) {
  Gvrwin* w = window(100, 100, 299, 299, 0x1 | GFX_OPEN_SCROLLBARS);
  // The bars must be showing at the start, or hiding them below would prove nothing.
  ASSERT_TRUE(gfx_scrollbars_shown(w->win));
  gvrwin_show_scroll_bars(w, false);
  EXPECT_FALSE(gfx_scrollbars_shown(w->win));
  gvrwin_show_scroll_bars(w, true);
  EXPECT_TRUE(gfx_scrollbars_shown(w->win));

  // A 1:1 view of the context's whole size again.
  w->gc->drawable_box = {{10, 10}, {19, 19}};
  gvrwin_reset_view(w);
  // Corners are inclusive, hence the minus 1: a context 200 pixels wide is viewed from 0 to 199.
  EXPECT_TRUE(box_equal(w->gc->drawable_box, Imgbox{{0, 0}, {w->gc->pixel_width - 1, w->gc->pixel_height - 1}}));
  EXPECT_EQ(w->gc->pixel_width, w->win->width);

  // The handler is passed as a plain function pointer, so its lambda can capture nothing; a static
  // is reachable without a capture. It outlives the test, hence the clear before use.
  static std::vector<uint32_t> s_timers;
  s_timers.clear();
  w->mPushEventHandler(
      [](PanelEvent* e, HandlerEntry*) -> int {
        // Other events may arrive while the loop waits; they are passed on, so only timers are
        // recorded and only a timer ends the loop.
        if (e->type != PE_TIMER) return 0;
        s_timers.push_back(e->timer_id);
        // Asks the event loop to end, which the waiting call further down reports as -2.
        skel_quit();
        return HANDLER_STOP;
      },
      nullptr, 0);
  // Timer 41 is started and stopped before any event is handled. Its delay of 20 is shorter than
  // the 30 of timer 42, so if the stop had failed, 41 would have been recorded first.
  EXPECT_EQ(gvrwin_set_timer(w, 41, 20, true), 0);
  EXPECT_EQ(gvrwin_set_timer(w, 41, 20, false), 0);
  EXPECT_EQ(gvrwin_set_timer(w, 41, 20, false), -1) << "no longer running";
  EXPECT_EQ(gvrwin_set_timer(w, 42, 30, true), 0);
  PanelEvent e;
  EXPECT_EQ(skel_next_event(nullptr, &e, 0), -2);
  EXPECT_EQ(s_timers, (std::vector<uint32_t>{42}));
  // Stopping answers -1 for a timer that is not running, which is how the test sees that 42 ended
  // by itself after firing.
  EXPECT_EQ(gvrwin_set_timer(w, 42, 30, false), -1) << "a timer fires once";
}

// Activation: on request only; a raise activates too, except the program
// window and windows made not to be activated.
TEST_F(NativeFunctions, ActivatingRaisingAndRestoring) {
  Gvrwin* first = window(100, 100, 299, 299);
  Gvrwin* second = window(400, 100, 599, 299);
  Gvrwin* aside = window(650, 100, 849, 299, 0x1 | GFX_OPEN_NOT_ACTIVATED);
  skel_set_active_window(first, false);
  // With false the call must leave the active window alone; the same call with true then moves
  // activation and the focus together.
  gvrwin_activate(second, false);
  EXPECT_EQ(skel_active_window(), first);
  gvrwin_activate(second, true);
  EXPECT_EQ(skel_active_window(), second);
  EXPECT_EQ(gfx_focus_window(), second->win);

  // Hidden first, so that the raise has to show the window as well as bring it to the front and
  // activate it.
  first->mShowHide(false);
  ASSERT_FALSE(plat::isVisible(first->win->handle));
  gvrwin_raise(first);
  EXPECT_TRUE(plat::isVisible(first->win->handle));
  EXPECT_EQ(skel_active_window(), first);
  // The list of top-level windows runs from the front to the back, so front() is the one on top.
  EXPECT_EQ(plat::topLevelWindows().front(), first->win->handle);
  gvrwin_raise(aside);
  EXPECT_EQ(plat::topLevelWindows().front(), aside->win->handle) << "raised";
  EXPECT_EQ(skel_active_window(), first) << "but not activated";

  plat::Window* h = second->win->handle;
  // The rectangle before minimizing and maximizing, to which the last restore has to return.
  const plat::Rect normal = plat::windowRect(h);
  plat::showWindow(h, plat::ShowCmd::Minimize);
  ASSERT_TRUE(plat::isMinimized(h));
  gvrwin_restore(second);
  EXPECT_FALSE(plat::isMinimized(h));
  plat::showWindow(h, plat::ShowCmd::Maximize);
  ASSERT_TRUE(plat::isMaximized(h));
  gvrwin_restore(second);
  EXPECT_FALSE(plat::isMaximized(h));
  EXPECT_EQ(plat::windowRect(h), normal);
  // A hidden window that is neither is not shown by a restore.
  second->mShowHide(false);
  gvrwin_restore(second);
  EXPECT_FALSE(plat::isVisible(h));
}

// The hook is a plain function without user data, so the cursor it answers is kept at file level,
// where each case can change it.
int g_mouse_cursor = 0;
int32_t mouse_cursor_of(Gvrwin*) { return g_mouse_cursor; }

// Which cursor a window shows: the override, else (without the lock) the
// mouse command's, else the default; "keep" leaves the cursor as it was,
// none shows the arrow.
TEST_F(NativeFunctions, TheCursorAWindowShows) {
  Gvrwin* w = window(100, 100, 299, 299);
  skel_router_hooks().mouse_cursor = &mouse_cursor_of;
  struct Case {
    int32_t override_cursor, default_cursor, mouse;
    bool locked;
    int32_t shown;
  };
  // No row sets this cursor by itself, so finding it afterwards can only mean that the window's
  // cursor was left as it was.
  constexpr int32_t kBefore = SK_SizeNSCursor;
  const Case cases[] = {
      {GVR_CURSOR_UNSET, GVR_CURSOR_UNSET, 0, false, SK_NormCursor},
      {GVR_CURSOR_UNSET, SK_AdjustCursor, 0, false, SK_AdjustCursor},
      {GVR_CURSOR_UNSET, SK_AdjustCursor, SK_ZoomInCursor, false, SK_ZoomInCursor},
      {GVR_CURSOR_UNSET, SK_AdjustCursor, SK_ZoomInCursor, true, SK_AdjustCursor},
      {SK_DrawCursor, SK_AdjustCursor, SK_ZoomInCursor, false, SK_DrawCursor},
      {SK_DrawCursor, SK_AdjustCursor, SK_ZoomInCursor, true, SK_DrawCursor},
      {GVR_CURSOR_KEEP, SK_AdjustCursor, SK_ZoomInCursor, false, kBefore},
      {GVR_CURSOR_UNSET, GVR_CURSOR_KEEP, 0, false, kBefore},
      {GVR_CURSOR_UNSET, GVR_CURSOR_KEEP, SK_ZoomInCursor, false, SK_ZoomInCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.override_cursor) + " " + std::to_string(c.default_cursor) + " " +
                 std::to_string(c.mouse) + (c.locked ? " locked" : ""));
    g_mouse_cursor = c.mouse;
    // The lock is global state, not the window's, so every case sets it and it is released after
    // the loop.
    skel_set_cursor_lock(c.locked);
    // The fields are written directly instead of through the setters, which apply at once. The
    // cursor is thus worked out a single time, from the complete state of the case.
    w->default_cursor = c.default_cursor;
    w->cursor_override = c.override_cursor;
    gfx_set_window_cursor(w->win, kBefore);
    gvrwin_apply_cursor(w);
    EXPECT_EQ(w->win->cursor, c.shown);
  }
  skel_set_cursor_lock(false);

  // The setters apply at once; the pointer over the window shows it.
  g_mouse_cursor = 0;
  w->cursor_override = GVR_CURSOR_UNSET;
  gvrwin_set_default_cursor(w, SK_CrossCursor);
  EXPECT_EQ(w->win->cursor, SK_CrossCursor);
  gvrwin_set_cursor(w, SK_DrawCursor);
  EXPECT_EQ(w->win->cursor, SK_DrawCursor);
  // Taking the override away uncovers the default set earlier; the default was not lost while the
  // override hid it.
  gvrwin_set_cursor(w, GVR_CURSOR_UNSET);
  EXPECT_EQ(w->win->cursor, SK_CrossCursor);
  g_mouse_cursor = SK_ZoomOutCursor;
  // Puts a different cursor on the window without applying anything, so the zoom-out cursor found
  // after the move must come from the pointer's arrival.
  gfx_set_window_cursor(w->win, kBefore);
  plat::headless::move(screen_point(w, 50, 50));
  settle();
  EXPECT_EQ(w->win->cursor, SK_ZoomOutCursor) << "the pointer's set-cursor applies the window's cursor";
  EXPECT_EQ(plat::currentCursor().name(), std::string(gfx_cursor_name(SK_ZoomOutCursor)));
  // The hooks are shared by the whole program, so the pointer is taken out before another test
  // runs.
  skel_router_hooks().mouse_cursor = nullptr;
}

// Items named for the windows' current slots.
class NamedWorkset : public WorksetServices {
 public:
  // The item pointer is really a C string made by named(), so it is only cast back and never used
  // as a Wsitem. A null item must not get here, as a string cannot be built from a null pointer.
  std::string mItemName(const Wsitem* item) override {
    return reinterpret_cast<const char*>(item);
  }
};

// The reverse of NamedWorkset::mItemName. The const is cast away only to fit the type; nothing
// writes through the pointer.
Wsitem* named(const char* name) { return reinterpret_cast<Wsitem*>(const_cast<char*>(name)); }

TEST_F(NativeFunctions, WindowListsOfGroupsAndOfChildren) {
  EXPECT_EQ(gvrwin_list_all()->mCount(), 0);
  Gvrwin* d1 = gvrwin_new_document("One", nullptr);
  Gvrwin* panel = window(600, 100, 899, 299);
  WindowGroup* g = panel->mCreateGroup({{0, 0}, {299, 199}}, false, 0, WT_PANEL_IMAGE);
  ASSERT_NE(g, nullptr);
  // One by two tiles, so this group adds two members to the list of all.
  g->mRetile(1, 2);
  Gvrwin* d2 = gvrwin_new_document("Two", nullptr);
  d2->mTileGroup({{0, 0}, {199, 99}}, 2, 2, true, 0, WT_TILE);
  settle();
  // With true only the document windows are listed, so the panel is left out although it has a
  // group too.
  const WindowListPtr documents = gvrwin_list_new(true);
  ASSERT_TRUE(documents);
  EXPECT_EQ(documents->mWindows(), (std::vector<Gvrwin*>{d1, d2}));
  const WindowListPtr all = gvrwin_list_all();
  // Seven windows in the order their owners were made: one tile of the first document, two members
  // of the panel's group, four of the second document's 2 x 2 tiling.
  const std::vector<Gvrwin*> expected{d1->mGroupMember(0), g->mMember(0), g->mMember(1), d2->mGroupMember(0),
                                      d2->mGroupMember(1), d2->mGroupMember(2), d2->mGroupMember(3)};
  EXPECT_EQ(all->mWindows(), expected);
  EXPECT_EQ(all->mAt(1), g->mMember(0));
  // Valid indexes run from 0 to 6. One past the end and a negative one both answer null.
  EXPECT_EQ(all->mAt(7), nullptr);
  EXPECT_EQ(all->mAt(-1), nullptr);

  // Below a document: its base window, then the members on it, depth first.
  const WindowListPtr below = d2->mChildWindowList();
  ASSERT_EQ(below->mCount(), 5);
  EXPECT_EQ(below->mAt(0), d2->mGetGroup()->base);
  // Skips the base window at index 0. The second document's tiles start at expected[3], after one
  // tile and two panel members.
  EXPECT_EQ(std::vector<Gvrwin*>(below->begin() + 1, below->end()),
            std::vector<Gvrwin*>(expected.begin() + 3, expected.end()));
  EXPECT_EQ(d2->mGroupMember(0)->mChildWindowList()->mCount(), 0);

  // Sorted by item name without regard to case; equal names and windows
  // without an item keep their order, and windows without one come first.
  NamedWorkset names;
  workset_set_services(&names);
  // Worked through: 1 and 5 have no item and lead, then 6 (alpha), then 2 and 4 (both "gel a"
  // without case), then 0 and 3 (both "gel b"). Within each pair the earlier window stays first.
  const char* shown[] = {"gel B", nullptr, "Gel a", "gel b", "GEL A", nullptr, "alpha"};
  for (size_t i = 0; i < expected.size(); ++i) {
    expected[i]->current_slot = SLOT_GREY;
    expected[i]->slots[0].item = shown[i] ? named(shown[i]) : nullptr;
  }
  all->mSortByItemName();
  EXPECT_EQ(all->mWindows(), (std::vector<Gvrwin*>{expected[1], expected[5], expected[6], expected[2],
                                                    expected[4], expected[0], expected[3]}));
  // The items are strings, not real Wsitems, so they are removed before the windows are torn down.
  // The services go next, because names is a local that ends with this test.
  for (Gvrwin* w : expected) w->slots[0].item = nullptr;
  workset_set_services(nullptr);
  gvrwin_list_free(nullptr);
}

}  // namespace
