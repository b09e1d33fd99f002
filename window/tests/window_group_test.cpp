// Window groups: grid shapes, even splits, tiling of the members over the
// base window, selection and look-ups; and the document-window registry.
#include <gtest/gtest.h>

#include "foundation/small_memory.h"
#include "testing/window_fixture.h"
#include "window/services/shell_services.h"
#include "window/services/workset_services.h"
#include "window/windows/window_types.h"

namespace {

// Columns are n divided by the rows, rounded up. For 7 the root 2.6 gives 2 rows, and 7 / 2 rounds
// up to 4 columns, so a grid can have more cells than asked for. Both numbers stay within 1 and
// 15: 0 still gives one cell, and 1000 gives only 225.
TEST(GridShape, RowsAreTheFloorOfTheRootAndColumnsMakeUpTheRest) {
  struct Case {
    int n, rows, columns;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 2, 2}, {5, 2, 3},
               {7, 2, 4}, {9, 3, 3}, {10, 3, 4}, {225, 15, 15}, {226, 15, 15}, {1000, 15, 15}};
  for (const Case& c : cases) {
    int r = 0, col = 0;
    gfx_grid_shape(c.n, &r, &col);
    EXPECT_EQ(r, c.rows) << c.n;
    EXPECT_EQ(col, c.columns) << c.n;
  }
}

// Each value is where a part ends, counted from the start and rounded down. For 11 in 4 parts the
// ends 2.75, 5.5, 8.25 and 11 become 2, 5, 8 and 11, so the last one always meets the full length.
TEST(SplitExtent, SpreadsTheRemainderEvenly) {
  struct Case {
    int length, parts;
    std::vector<int> ends;
  } cases[] = {{10, 3, {3, 6, 10}}, {200, 2, {100, 200}}, {7, 7, {1, 2, 3, 4, 5, 6, 7}},
               {5, 1, {5}}, {11, 4, {2, 5, 8, 11}}};
  for (const Case& c : cases) {
    // The array belongs to the caller, who must release it with sm_free.
    int* ends = gfx_split_extent(c.length, c.parts);
    EXPECT_EQ(std::vector<int>(ends, ends + c.parts), c.ends) << c.length << "/" << c.parts;
    sm_free(ends, "test");
  }
}

// Gives each test a document window as owner, since other types of window get no group.
class Groups : public WindowTest {
 protected:
  void SetUp() override {
    // Must run first: window() belongs to the base fixture.
    WindowTest::SetUp();
    owner = window(100, 100, 401, 301, 0x1, WT_DOCUMENT);
  }
  // Compares the box of the member's native window, which is relative to the base window and
  // includes both corners.
  static void expect_box(const Gvrwin* m, int x0, int y0, int x1, int y1) {
    const Imgbox& b = m->win->box;
    EXPECT_EQ(b.first.x, x0);
    EXPECT_EQ(b.first.y, y0);
    EXPECT_EQ(b.last.x, x1);
    EXPECT_EQ(b.last.y, y1);
  }
  Gvrwin* owner = nullptr;
};

// Members are numbered along the rows from the top, so with y going up 0 and 1 have the larger y
// values. Their x ranges 1..99 and 101..199 leave column 100 free between them and column 0 at the
// edge, where the frames are drawn.
TEST_F(Groups, TwoByTwoLeavesOnePixelFramesAndStartsTopLeft) {
  WindowGroup* g = owner->mTileGroup({{0, 0}, {201, 101}}, 2, 2, false, 0, WT_TILE);
  ASSERT_NE(g, nullptr);
  settle();
  ASSERT_EQ(g->mCount(), 4);
  EXPECT_EQ(g->base->mType(), WT_MATRIX_BASE);
  expect_box(g->mMember(0), 1, 51, 99, 99);
  expect_box(g->mMember(1), 101, 51, 199, 99);
  expect_box(g->mMember(2), 1, 1, 99, 49);
  expect_box(g->mMember(3), 101, 1, 199, 49);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g->mMember(i)->group_id, i);
    EXPECT_EQ(g->mMember(i)->mGetGroup(), g);
    EXPECT_EQ(g->mMember(i)->mType(), WT_TILE);
  }
  EXPECT_EQ(owner->mGetGroup(), g);
  EXPECT_EQ(owner->mGroupMember(3), g->mMember(3));
}

// Counts the removal notices of the window the handler sits on.
int count_removals(PanelEvent* e, HandlerEntry* entry) {
  // The pointer passed as owner when the handler was pushed comes back in the entry; here it is
  // the address of the test's counter.
  if (e->type == PE_REMOVED) ++*static_cast<int*>(entry->owner);
  return HANDLER_GO_ON;
}

TEST_F(Groups, OneByOneUsesTheWholeBaseAndRetilingReplacesMembers) {
  WindowGroup* g = owner->mTileGroup({{0, 0}, {201, 101}}, 1, 1, false, 0, WT_TILE);
  // A single member has no frame around it and fills the base from corner to corner.
  expect_box(g->mMember(0), 0, 0, 201, 101);
  // A new member may be given the freed member's address: the old one's
  // going is seen by a handler of its own instead.
  int removals = 0;
  g->mMember(0)->mPushEventHandler(count_removals, &removals, 0);
  int r = 0, c = 0;
  gfx_grid_shape(7, &r, &c);
  // Tiling again keeps the group object, so g stays usable, but every pointer to an old member is
  // dead. Seven gives 2 rows of 4, hence 8 members.
  owner->mTileGroup({{0, 0}, {201, 101}}, r, c, false, 0, WT_TILE);
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(g->mCount(), 8);
  std::vector<Gvrwin*> members;
  for (int i = 0; i < g->mCount(); ++i) {
    members.push_back(g->mMember(i));
    EXPECT_EQ(g->mMember(i)->mFindEventHandler(count_removals, &removals), nullptr) << i;
  }
  // The base holds nothing but the new members.
  std::vector<Gvrwin*> on_base;
  gfx_collect_descendants(&on_base, g->base->win);
  // The order matters too: descendants are listed in the order of the member numbers.
  EXPECT_EQ(on_base, members);
  // A window that is no document gets no group.
  Gvrwin* plain = window(500, 500, 599, 599);
  EXPECT_EQ(plain->mTileGroup({{0, 0}, {50, 50}}, 1, 1, false, 0, WT_TILE), nullptr);
}

// The flag of mSelectedMember allows falling back to the previous selection. Without it, and with
// nothing selected, the first member is returned.
TEST_F(Groups, SelectionTogglesAndFallsBack) {
  WindowGroup* g = owner->mTileGroup({{0, 0}, {201, 101}}, 2, 2, false, 0, WT_TILE);
  EXPECT_EQ(g->mSelectedMember(false), g->mMember(0));  // none: the first
  // With true the member is selected whatever the state was; with false, selecting the selected
  // one takes the selection away and remembers it as the previous one.
  owner->mSelectGroupMember(2, true);
  EXPECT_EQ(g->selected, 2);
  EXPECT_EQ(g->mSelectedMember(false), g->mMember(2));
  owner->mSelectGroupMember(2, false);  // the selected one again: cleared
  EXPECT_EQ(g->selected, -1);
  EXPECT_EQ(g->previous, 2);
  EXPECT_EQ(g->mSelectedMember(true), g->mMember(2));
  EXPECT_EQ(g->mSelectedMember(false), g->mMember(0));
  // The first click on a member returns true. It returns false only once that member is both
  // selected and the last one clicked.
  EXPECT_TRUE(g->mNoteClick(1));
  owner->mSelectGroupMember(1, true);
  EXPECT_FALSE(g->mNoteClick(1));  // selected and clicked last: acts on it
  g->mClear();
  // An empty group has nothing to fall back to, so callers must expect null.
  EXPECT_EQ(g->mSelectedMember(true), nullptr);
  EXPECT_EQ(g->rows, 0);
}

TEST_F(Groups, SelectedMemberIsFramedInGreen) {
  WindowGroup* g = owner->mTileGroup({{0, 0}, {201, 101}}, 2, 2, false, 0, WT_TILE);
  settle();
  owner->mSelectGroupMember(3, true);
  settle();
  plat::Surface s = plat::headless::windowPixels(g->base->win->handle);
  // Member 3 spans x 101..199, y 1..49 (y up); its frame runs one pixel
  // outside, at x = 100 on the base, seen from the top of the surface.
  int h = g->base->win->height;
  // Surface rows count from the top, so y 25 is row h - 1 - 25. Column 100 lies between members 2
  // and 3 and takes the colour of the selected one, while column 0 borders only member 2 and stays
  // black.
  plat::Rgb frame = s.pixel(100, h - 1 - 25, plat::defaultPalette());
  plat::Rgb outline = s.pixel(0, h - 1 - 25, plat::defaultPalette());
  EXPECT_GT(int(frame.g), int(frame.r) + 50);
  EXPECT_EQ(outline, (plat::Rgb{0, 0, 0}));
}

// Reads the type of an item from the low four bits of its address, so items need no memory behind
// them. Types up to 15 fit, and a null item has type 0.
class FakeWorkset : public WorksetServices {
 public:
  int mItemType(const Wsitem* item) override { return item ? int(reinterpret_cast<uintptr_t>(item) & 0xF) : 0; }
  std::string mItemTitle(const Wsitem*) override { return "Experiment A"; }
};

struct PrefShell : ShellServices {
  std::string click_to_focus, auto_all_same;
  std::string mConfigString(const char* key) override {
    std::string k = key;
    return k == "click_to_focus" ? click_to_focus : k == "auto_all_same" ? auto_all_same : "";
  }
};

// Makes an address and not an object: type 7 gives 0x1007, whose low four bits are 7 again.
// Nothing may follow such a pointer.
Wsitem* fake_item(int type) { return reinterpret_cast<Wsitem*>(uintptr_t(0x1000 + type)); }

TEST_F(Groups, FindsTheMemberShowingAKindOfItem) {
  FakeWorkset ws;
  workset_set_services(&ws);
  WindowGroup* g = owner->mTileGroup({{0, 0}, {201, 101}}, 1, 3, false, 0, WT_TILE);
  // The search looks at what a member shows, so both the current slot and the item in it are set.
  g->mMember(1)->current_slot = 1;
  g->mMember(1)->slots[1].item = fake_item(7);
  EXPECT_EQ(owner->mFindGroupMemberShowing(7, 0), g->mMember(1));
  EXPECT_EQ(owner->mFindGroupMemberShowing(6, 0), nullptr);
  PrefShell shell;
  shell.click_to_focus = "yes";  // only the selected member counts
  app_set_shell(&shell);
  // The item is still there, but no member is selected, so with this preference nothing is found
  // until member 1 is.
  EXPECT_EQ(owner->mFindGroupMemberShowing(7, 0), nullptr);
  owner->mSelectGroupMember(1, true);
  EXPECT_EQ(owner->mFindGroupMemberShowing(7, 0), g->mMember(1));
  // The slot's item type, of the current slot or by number; 0 when empty.
  EXPECT_EQ(g->mMember(1)->mSlotItemType(SLOT_CURRENT), 7);
  EXPECT_EQ(g->mMember(1)->mSlotItemType(1), 7);
  EXPECT_EQ(g->mMember(1)->mSlotItemType(2), 0);
  EXPECT_EQ(g->mMember(1)->mSlotItemType(GVR_SLOT_RECORDS), 0);
  // The shell and the workset are local objects and must be withdrawn before they go out of scope.
  app_set_shell(nullptr);
  // Emptied while the fake services can still answer for it, so that closing the window later does
  // not meet a made-up address.
  g->mMember(1)->slots[1].item = nullptr;
  workset_set_services(nullptr);
}

TEST_F(Groups, CloseReportsNoMembersWhileItRuns) {
  WindowGroup* g = owner->mTileGroup({{0, 0}, {201, 101}}, 2, 2, false, 0, WT_TILE);
  // Static, because the handler is a plain function pointer and its lambda can capture nothing.
  static WindowGroup* s_group;
  static int s_count_seen;
  s_group = g;
  // A value no count can have, so the test also fails if the handler never runs.
  s_count_seen = -1;
  g->mMember(0)->mPushEventHandler(
      [](PanelEvent* e, HandlerEntry*) {
        if (e->type == PE_REMOVED) s_count_seen = s_group->mCount();
        return 0;
      },
      nullptr, 0);
  owner->mDropGroup();
  // The group counts as empty before its members are told of their removal, so a handler cannot
  // reach one that is half gone.
  EXPECT_EQ(s_count_seen, 0);
  EXPECT_EQ(owner->mGetGroup(), nullptr);
  EXPECT_TRUE(gfx_window_groups().empty());
}

TEST_F(Groups, DocumentWindowsCascadeListAndClose) {
  Imgbox a = gfx_allowed_area();
  // Inclusive corners, hence the added 1.
  int ah = a.last.y - a.first.y + 1, aw = a.last.x - a.first.x + 1;
  Gvrwin* d1 = gvrwin_new_document("One", nullptr);
  Gvrwin* d2 = gvrwin_new_document("Two", nullptr);
  settle();
  const Imgbox& b1 = d1->win->screen_box;
  const Imgbox& b2 = d2->win->screen_box;
  EXPECT_EQ(b1.first.x, a.first.x + 20);
  // The top edge lies 60 below the top of the area. In an area of y 0..799 the window's last row
  // would be 739.
  EXPECT_EQ(b1.last.y + 1, a.first.y + ah - 60);
  EXPECT_EQ(b1.last.x - b1.first.x + 1, aw / 2 + 100);
  // Each further document is placed 20 to the right of the one before and 20 lower.
  EXPECT_EQ(b2.first.x, b1.first.x + 20);
  EXPECT_EQ(b2.last.y, b1.last.y - 20);
  EXPECT_EQ(gfx_window_list(false), (std::vector<Gvrwin*>{d1, d2}));
  // A new document already has a group with one member, without a call to mTileGroup.
  ASSERT_NE(d1->mGroupMember(0), nullptr);
  EXPECT_EQ(d1->mGroupMember(0)->mGetDocumentWindow(), d1);
  EXPECT_EQ(d1->mGetDocumentWindow(), d1);

  // A window whose group shows an item stays when asked, without handlers.
  d2->mGroupMember(0)->slots[1].item = fake_item(6);
  // With true the close may be refused. Even then the document has lost its draw and event
  // handlers, so a caller cannot treat a refusal as if nothing had happened.
  EXPECT_FALSE(gfx_close_window(d2, true));
  EXPECT_TRUE(d2->mDrawHandlers().empty());
  EXPECT_TRUE(d2->mEventHandlers().empty());
  d2->mGroupMember(0)->slots[1].item = nullptr;
  EXPECT_TRUE(gfx_close_window(d2, true));
  EXPECT_TRUE(gfx_close_window(d1, false));
  // Once no document is registered, the cascade starts over at 20 and 60, and the third document
  // lands where the first one was.
  EXPECT_EQ(gfx_registered_count(), 0);
  int x = 0, y = 0;
  gfx_cascade_offsets(&x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 60);
  Gvrwin* d3 = gvrwin_new_document("Three", nullptr);
  EXPECT_EQ(d3->win->screen_box.first.x, a.first.x + 20);
}

TEST_F(Groups, DocumentDrawHandlerFillsAndTitlesFromTheItem) {
  FakeWorkset ws;
  workset_set_services(&ws);
  Gvrwin* d = gvrwin_new_document("Untitled gel", nullptr);
  settle();
  EXPECT_EQ(plat::title(d->win->handle), "Untitled gel");
  // The tile in front shows a gel of the experiment; the experiment the
  // document shows names its window.
  Gvrwin* m = d->mGroupMember(0);
  m->current_slot = 1;
  m->slots[1].item = fake_item(6);
  d->current_slot = 1;
  d->slots[1].item = fake_item(2);
  // The title changes only when the draw handlers run, so setting the slots alone would leave the
  // old one.
  skel_redraw_all(d);
  EXPECT_EQ(plat::title(d->win->handle), "Experiment A");
  m->slots[1].item = nullptr;
  d->slots[1].item = nullptr;
  workset_set_services(nullptr);
}

TEST_F(Groups, ToolWindowInADocToolBaseBelongsToItsDocument) {
  Gvrwin* d = gvrwin_new_document("Doc", nullptr);
  // The chain is document, tool base, tool. The search from the tool passes through the base to
  // the document, while the base itself belongs to none.
  auto* base = new Gvrwin(d, Imgbox{{0, 0}, {50, 50}}, 0, WT_DOC_TOOL_BASE);
  auto* tool = new Gvrwin(base, Imgbox{{0, 0}, {20, 20}}, 0, WT_PANEL_GRAPHICS);
  uint32_t flags = 0;
  EXPECT_EQ(gvrwin_document_window(tool, &flags), d);
  EXPECT_EQ(flags, gvr_window_type_flags(WT_DOCUMENT));
  EXPECT_EQ(gvrwin_document_window(base), nullptr);
  // Here 0 means yes and -1 means no, so the result must not be used as a truth value.
  EXPECT_EQ(gfx_is_ancestor(d, tool), 0);
  EXPECT_EQ(gfx_is_ancestor(tool, d), -1);
  // The child goes before its parent, whose end would take the native window of the child with it.
  delete tool;
  delete base;
}

TEST_F(Groups, WithoutImageWindowsTheMainWindowIsTheActiveDocument) {
  Gvrwin* main = window(0, 700, 999, 799, 0x1, WT_PROGRAM);
  gfx_set_main_window(main->win);
  // The main window stands in only while no document exists. It has no image group, so the group
  // look-up still returns null.
  EXPECT_EQ(gfx_active_document_window(), main);
  EXPECT_EQ(gfx_current_image_group(), nullptr);
  Gvrwin* d = gvrwin_new_document("Doc", nullptr);
  EXPECT_EQ(gfx_current_image_group(), d->mGetGroup());
  EXPECT_EQ(gfx_current_image_window(), d->mGroupMember(0));
}

}  // namespace

namespace {

// A 1 x 1 grid turns the single view and the owner's scroll bars on, and a 1 x 2 grid turns both
// off, unless the auto_all_same preference keeps the single view.
TEST_F(Groups, AdjustingTheOwnerFollowsTheGridAndTheSingleViewKey) {
  Gvrwin* doc = window(100, 400, 401, 601, 0x1 | 0x800, WT_DOCUMENT);
  WindowGroup* g = doc->mTileGroup({{0, 0}, {201, 101}}, 1, 1, true, 0, WT_TILE);
  EXPECT_TRUE(doc->flags & GVR_SINGLE_VIEW);
  EXPECT_TRUE(gfx_scrollbars_shown(doc->win));
  doc->mTileGroup({{0, 0}, {201, 101}}, 1, 2, true, 0, WT_TILE);
  EXPECT_FALSE(doc->flags & GVR_SINGLE_VIEW);
  EXPECT_FALSE(gfx_scrollbars_shown(doc->win));
  EXPECT_TRUE(g->mMember(1)->flags & GVR_GROUPED);
  PrefShell shell;
  shell.auto_all_same = "1";
  app_set_shell(&shell);
  doc->mTileGroup({{0, 0}, {201, 101}}, 1, 2, true, 0, WT_TILE);
  EXPECT_TRUE(doc->flags & GVR_SINGLE_VIEW);
  // Of the four bits under the mask, 0x1000 and 0x4000 must be set and the other two clear.
  EXPECT_EQ(g->mMember(0)->flags & 0xF000u, 0x5000u);
  app_set_shell(nullptr);
}

}  // namespace
