// Window types, native-window operations in the layer's y-up screen
// coordinates, and the placement of new windows where enough of them shows.
#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "platform/input.h"
#include "platform/window.h"
#include "testing/window_fixture.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/windows/window_types.h"

namespace {

// Numbers without a type, whether negative or past the end, give no flags and the name "Unknown"
// and do not fail.
TEST(WindowTypes, FlagsNamesAndScrollModes) {
  EXPECT_EQ(gvr_window_type_flags(WT_DOCUMENT), 0x125u);
  EXPECT_EQ(gvr_window_type_flags(WT_TILE), 0x21au);
  EXPECT_EQ(gvr_window_type_flags(23), 0u);
  EXPECT_EQ(gvr_window_type_flags(-1), 0u);
  EXPECT_STREQ(gvr_window_type_name(WT_SCANNER_IMAGE), "Scanner Panel Image");
  EXPECT_STREQ(gvr_window_type_name(23), "Unknown");
}

class WindowOps : public WindowTest {};

TEST_F(WindowOps, TypeChangesAndScrollModes) {
  Gvrwin* w = window(100, 100, 199, 199, 0x1, WT_PANEL_GRAPHICS);
  // A refused change returns false and leaves the type as it was.
  EXPECT_FALSE(w->mSetType(WT_MODELESS_DIALOG));
  EXPECT_EQ(w->mType(), WT_PANEL_GRAPHICS);
  // Number 23 is accepted although it has no flags, so success does not mean that the type is a
  // known one.
  EXPECT_TRUE(w->mSetType(23));
  EXPECT_EQ(w->mTypeFlags(), 0u);  // no document window, no scroll bars
  // Three yes-or-no values choose the type. The result is 0 only when none is set and the type
  // becomes unknown.
  struct Case {
    int a, b, c, type, result;
  } from_flags[] = {{0, 0, 0, WT_UNKNOWN, 0}, {1, 0, 0, WT_DESKTOP, 1}, {0, 1, 0, WT_PROGRAM, 1},
                    {1, 1, 0, WT_FLOATING, 1}, {0, 0, 1, WT_HEADER, 1}, {1, 1, 1, WT_DOCUMENT, 1}};
  for (const Case& c : from_flags) {
    EXPECT_EQ(w->mSetTypeFromFlags(c.a, c.b, c.c), c.result);
    EXPECT_EQ(w->mType(), c.type);
  }
  // Pairs of type and expected scroll mode; the number printed on failure is the type.
  int modes[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 2}, {7, 1}, {10, 2}, {12, 0}, {22, 0}};
  for (auto& m : modes) {
    w->mSetType(m[0]);
    EXPECT_EQ(w->mScrollMode(), m[1]) << m[0];
  }
}

TEST_F(WindowOps, ScreenRectsMoveAndSizeInYUpCoordinates) {
  Gvrwin* w = window(100, 100, 299, 199);
  Imgbox now = w->win->screen_box;
  // A result of -1 means that nothing was changed, which callers have to tell apart from 0 for a
  // move that was made.
  EXPECT_EQ(gfx_set_window_rect(w->win, now), -1);  // unchanged: nothing moves
  EXPECT_EQ(w->mSetScreenRect(now), -1);
  // The new size follows from inclusive corners: 349 - 150 + 1 = 200 and 259 - 120 + 1 = 140.
  Imgbox to{{150, 120}, {349, 259}};
  EXPECT_EQ(w->mSetScreenRect(to), 0);
  settle();
  EXPECT_EQ(w->win->screen_box.first.x, 150);
  EXPECT_EQ(w->win->screen_box.last.y, 259);
  EXPECT_EQ(w->win->width, 200);
  EXPECT_EQ(w->win->height, 140);
  // Keeping the top-right corner.
  EXPECT_EQ(w->mSetSize(100, 40, false), 0);
  EXPECT_EQ(w->win->screen_box.last.x, 349);
  EXPECT_EQ(w->win->screen_box.last.y, 259);
  // The right edge stays at 349, so a width of 100 puts the left one at 349 - 100 + 1 = 250.
  EXPECT_EQ(w->win->screen_box.first.x, 250);
  // The size is already 100 by 40, so nothing happens whichever corner is to be kept.
  EXPECT_EQ(w->mSetSize(100, 40, true), -1);
  // The native rectangle (y down) matches.
  plat::Rect r = plat::clientScreenRect(w->win->handle);
  // Converts the native rectangle to a y-up box and back. Getting the same rectangle shows that
  // neither direction loses a pixel at the edges.
  Imgbox back = gfx_box_from_screen_rect(r.left, r.top, r.right, r.bottom);
  EXPECT_EQ(back.first.y, w->win->screen_box.first.y);
  int l, t, rr, b;
  gfx_screen_rect_from_box(back, &l, &t, &rr, &b);
  EXPECT_EQ((plat::Rect{l, t, rr, b}), r);
}

TEST_F(WindowOps, ScrollBarsOnlyForWindowsMadeWithThem) {
  Gvrwin* plain = window(100, 100, 199, 199);
  // Again 0 is yes and -1 is no. Setting a scroll bar on a window made without them is refused
  // with -1.
  EXPECT_EQ(gfx_has_scrollbars(plain->win), -1);
  EXPECT_EQ(gfx_set_scrollbar(plain->win, 1, 0, 5, 100, 10), -1);
  Gvrwin* bars = window(300, 100, 499, 299, 0x1 | 0x800);
  EXPECT_EQ(gfx_has_scrollbars(bars->win), 0);
  EXPECT_TRUE(gfx_scrollbars_shown(bars->win));
  EXPECT_EQ(gfx_set_scrollbar(bars->win, 1, 0, 5, 100, 10), 0);
  plat::ScrollInfo v = plat::scrollInfo(bars->win->handle, plat::ScrollBar::Vertical);
  EXPECT_EQ(v.pos, 5);
  EXPECT_EQ(v.page, 10);
  gfx_show_scrollbars(bars->win, false);
  EXPECT_FALSE(gfx_scrollbars_shown(bars->win));
}

TEST_F(WindowOps, DescendantsAndModifierState) {
  Gvrwin* top = window(100, 100, 299, 299);
  auto* child = new Gvrwin(top, Imgbox{{0, 0}, {50, 50}}, 0, WT_CHILD);
  owned_.push_back(child);
  // The possible ancestor comes first. This one answers 1 or 0, and a null ancestor contains every
  // window.
  EXPECT_EQ(gfx_is_descendant(top->win, child->win), 1);
  EXPECT_EQ(gfx_is_descendant(child->win, top->win), 0);
  EXPECT_EQ(gfx_is_descendant(nullptr, child->win), 1);
  // The window itself is not counted.
  EXPECT_EQ(gfx_count_descendants(top->win), 1);
  EXPECT_EQ(child->mParent(), top);
  plat::input::key(plat::vk::Control, true);
  plat::input::key(plat::vk::Menu, true);
  // Two keys are held, which sets two bits: 8 + 4 = 12. Both are released below, so the key state
  // does not carry over to other tests.
  EXPECT_EQ(gfx_modifier_state(), 12u);
  plat::input::key(plat::vk::Menu, false);
  plat::input::key(plat::vk::Control, false);
  EXPECT_EQ(gfx_modifier_state(), 0u);
}

TEST_F(WindowOps, NewWindowsMoveWhereAThirdOfThemShows) {
  // A floating window (stacking level 3) over the middle of the screen.
  Gvrwin* cover = window(300, 250, 699, 549, 0x4, WT_FLOATING);
  ASSERT_GT(cover->win->style.layer, 2);
  // This box of 200 by 200 lies wholly under the cover, which spans x 300..699 and y 250..549, so
  // it has to move. Its size is kept: 199 - 0 + 1 = 200.
  Imgbox under{{400, 300}, {599, 499}};
  Imgbox placed = placeWindowOnScreen(under);
  // Centred is covered too: the bottom-left corner it is.
  EXPECT_EQ(placed.first.x, 0);
  EXPECT_EQ(placed.first.y, 0);
  EXPECT_EQ(placed.last.x - placed.first.x, 199);
  // A box mostly in the open stays.
  Imgbox open{{700, 600}, {899, 799}};
  // The box starts at x 700, one pixel right of the cover, and is returned as it was.
  EXPECT_EQ(placeWindowOnScreen(open).first.x, 700);
  // An empty box is never acceptable: it ends at the last candidate.
  Imgbox empty{{10, 10}, {9, 9}};
  EXPECT_EQ(placeWindowOnScreen(empty).first.x, 0);
}

}  // namespace

namespace {

// Adds 1 so that the result shows both that the hook ran and that it got the code: 5 gives 6. A
// lost owner would give -1.
int hook_state(void* owner, int funcode) { return owner ? funcode + 1 : -1; }

TEST_F(WindowOps, MenuStateHookDescendantsAndPaletteNotice) {
  Gvrwin* top = window(100, 100, 299, 299);
  EXPECT_FALSE(top->mHasMenuStateHook());
  // Asking without a hook throws, so callers check mHasMenuStateHook first.
  EXPECT_THROW(top->mMenuStateFromHook(5), CTLException);
  // Only passed along and compared, so an address without an object is enough.
  auto* wizard = reinterpret_cast<CDetectWizard*>(uintptr_t(0x40));
  top->mSetMenuStateHook(hook_state, wizard);
  EXPECT_EQ(top->mMenuStateFromHook(5), 6);
  EXPECT_EQ(top->mMenuStateOwner(), wizard);

  auto* a = new Gvrwin(top, Imgbox{{0, 0}, {50, 50}}, 0, WT_CHILD);
  auto* b = new Gvrwin(a, Imgbox{{0, 0}, {20, 20}}, 0, WT_CHILD);
  auto* c = new Gvrwin(top, Imgbox{{60, 0}, {90, 50}}, 0, WT_CHILD);
  owned_.insert(owned_.end(), {a, b, c});
  std::vector<Gvrwin*> list;
  gfx_collect_descendants(&list, top->win);
  // Each window is followed by its own children before its next sibling: b, inside a, comes before
  // c.
  EXPECT_EQ(list, (std::vector<Gvrwin*>{a, b, c}));
  EXPECT_EQ(gfx_count_descendants(top->win), 3);
  EXPECT_EQ(gfx_count_descendants(nullptr), 0);

  static Gvrwin* s_noticed;
  s_noticed = nullptr;
  skel_router_hooks().palette_changed = [](Gvrwin* w) { s_noticed = w; };
  gfx_send_palette_event(a->win);
  EXPECT_EQ(s_noticed, a);
  gfx_send_palette_event(gfx_root_window());  // the root is never told
  EXPECT_EQ(s_noticed, a);
  // The hooks are shared by the whole process; left in place, this one would be called in later
  // tests.
  skel_router_hooks().palette_changed = nullptr;
}

// These two do nothing and are told apart by their addresses alone.
int image_view(PanelEvent*, HandlerEntry*) { return 0; }
int layer(PanelEvent*, HandlerEntry*) { return 0; }

TEST_F(WindowOps, ImageViewBecomesTheOnlyDrawHandlerAndDropsItsLayers) {
  Gvrwin* w = window(100, 100, 299, 299);
  g_image_draw_handler = image_view;
  w->mAddDrawHandler(layer, nullptr, 0);
  // Replaces the list, so the layer added before it is gone and only the image handler remains.
  w->mUseImageDrawHandler();
  ASSERT_EQ(w->mDrawHandlers().size(), 1u);
  EXPECT_EQ(w->mDrawHandlers()[0]->callback, &image_view);
  w->mAddDrawHandler(layer, nullptr, 0);
  w->mAddDrawHandler(layer, nullptr, 1);
  // Three handlers are in the list before this call and one after it.
  w->mDropImageView(true);
  EXPECT_EQ(w->mDrawHandlers().size(), 1u);
  g_image_draw_handler = nullptr;
}

}  // namespace

namespace {

TEST_F(WindowOps, LabelsSitOnTheirFilledBox) {
  Gvrwin* w = window(100, 100, 399, 299);
  // Selected before drawing and measuring, so that the width taken below is that of the text on
  // the screen.
  vgi_select_font(w->gc, 9, 0);
  w->mDrawLabel(w->gc, Imgloc{10, 20}, "Gel 12", TAG_FIXED_YELLOW, TAG_FIXED_BLACK);
  plat::Surface s = plat::headless::windowPixels(w->win->handle);
  int h = w->win->height;
  // Turns y-up window coordinates into surface rows, which count from the top.
  auto at = [&](int x, int y) { return s.pixel(x, h - 1 - y, plat::defaultPalette()); };
  plat::Rgb yellow = at(11, 21);
  EXPECT_GT(int(yellow.r), 150);
  EXPECT_GT(int(yellow.g), 150);
  EXPECT_LT(int(yellow.b), 100);
  int width = vgi_text_width(w->gc, "Gel 12");
  // The box reaches past the text by a digit; outside it nothing was drawn.
  EXPECT_EQ(at(10 + width + 1, 21), yellow);
  // The box starts at x 10, so the pixel just left of it must keep the background.
  EXPECT_NE(at(9, 21), yellow);
  bool ink = false;
  // Any black pixel within the text's width will do, which keeps the check independent of the
  // shapes of the letters.
  for (int x = 10; x < 10 + width; ++x)
    for (int y = 20; y < 40; ++y) ink |= at(x, y) == plat::Rgb{0, 0, 0};
  EXPECT_TRUE(ink);
}

}  // namespace

namespace {

TEST_F(WindowOps, AChildOutlivingItsParentForgetsTheNativeWindow) {
  Gvrwin* top = window(100, 100, 299, 299);
  auto* child = new Gvrwin(top, Imgbox{{0, 0}, {50, 50}}, 0, WT_CHILD);
  // Takes the window out of the fixture's hands, because the test deletes it itself.
  forget(top);
  delete top;
  // The native child goes with its parent, but the C++ object lives on with null pointers. Its
  // methods must cope with that: showing does nothing and sizing returns -1.
  EXPECT_EQ(child->win, nullptr);
  EXPECT_EQ(child->gc, nullptr);
  child->mShowHide(true);
  EXPECT_EQ(child->mSetSize(10, 10, true), -1);
  delete child;
}

TEST_F(WindowOps, OwnedWindowsLoseTheirNativeWindowWithTheOwner) {
  Gvrwin* main = window(100, 100, 299, 299);
  gfx_set_main_window(main->win);
  Gvrwin* owned = window(400, 100, 499, 199);
  // A window made after the main window is set is owned by it and is not its child, yet it loses
  // its native window in the same way.
  ASSERT_EQ(plat::ownerWindow(owned->win->handle), main->win->handle);
  forget(main);
  delete main;
  EXPECT_EQ(owned->win, nullptr);
  EXPECT_EQ(owned->gc, nullptr);
  // The object outlives its native window and still has to be deleted.
  forget(owned);
  delete owned;
}

}  // namespace
