// The panel record's element tree: the adders' presets, the control map,
// deletion of elements and the registry of live records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/panel_fixture.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"

namespace {

class PanelRecord : public PanelTest {};

TEST_F(PanelRecord, ANewRecordHasItsRootAndIsLive) {
  pnl* p = panel();
  ASSERT_NE(p->root, nullptr);
  // The root is registered under ident 0, so it is found by the same lookup as the elements added
  // later.
  EXPECT_EQ(p->root->ident, 0);
  EXPECT_EQ(p->mFindPel(0), p->root);
  EXPECT_STREQ(p->root->tag, "FRM");
  EXPECT_EQ(p->root->packing[0], 8);
  for (uint8_t m : p->root->margin) EXPECT_EQ(m, 0);
  EXPECT_EQ(p->root->color[PEL_COLOR_BACKGROUND], ColorSpec::mFromTag(234));
  EXPECT_EQ(p->root->color[PEL_COLOR_TEXT], ColorSpec::mFromTag(201));
  // Both flags stand on a fresh record. Opening the panel is what clears PNL_CANNOT_DRAW, as the
  // reopening test shows.
  EXPECT_EQ(p->state & (PNL_CANNOT_DRAW | PNL_NEW), PNL_CANNOT_DRAW | PNL_NEW);
  EXPECT_TRUE(panel_is_live(p));
  EXPECT_NE(std::find(panel_live_panels().begin(), panel_live_panels().end(), p), panel_live_panels().end());
}

TEST_F(PanelRecord, AddersGiveTheirKindsTagsAndPresets) {
  pnl* p = panel();
  char buffer[32] = "";
  char* choice = buffer;
  struct Case {
    pel* e;
    int32_t kind;
    const char* tag;
    uint32_t state;
    int32_t font;
  };
  // The adders run while this table is being filled, from top to bottom. By the time the loop
  // starts, elements 1 to 18 all hang below one root, and the lookups by number further down
  // depend on those idents.
  const Case cases[] = {
      {p->mAddFrame(p->root, 1, 4), PEL_FRAME, "FRM", PEL_TAKES_INPUT, 0},
      {p->mAddListFrame(p->root, 2, 0), PEL_LIST_FRAME, "LST", PEL_TAKES_INPUT | PEL_SCROLLING_ROWS, 26},
      {p->mAddTitledFrame(p->root, 3, 0, "T"), PEL_TITLED_FRAME, "TFM", PEL_TAKES_INPUT, 27},
      {p->mAddSpacer(p->root, 4, 5, 6), PEL_BOX, "BOX", PEL_TAKES_INPUT, 0},
      {p->mAddLabel(p->root, 5, "L"), PEL_LABEL, "STR", PEL_TAKES_INPUT, 10},
      {p->mAddTextInput(p->root, 6, buffer, 32, 10), PEL_TEXT_INPUT, "PTI", PEL_TAKES_INPUT, 30},
      {p->mAddTextField(p->root, 7, buffer, 32, 10), PEL_TEXT_FIELD, "PTO", PEL_NO_INPUT, 30},
      {p->mAddTextList(p->root, 8, "a\nb", 4), PEL_TEXT_LIST, "PST", PEL_TAKES_INPUT, 0},
      {p->mAddTextEditor(p->root, 9, buffer, 3, 20), PEL_GRAPHICS_FRAME, "PTE", PEL_TAKES_INPUT, 30},
      {p->mAddToggleButton(p->root, 10, "B"), PEL_BUTTON, "BTN", PEL_TAKES_INPUT, 28},
      {p->mAddPushButton(p->root, 11, "OK"), PEL_BUTTON, "ACT", PEL_TAKES_INPUT | PEL_PUSH_BUTTON, 29},
      {p->mAddChoiceButton(p->root, 12, &choice, 8), PEL_CHOICE, "PTB", PEL_TAKES_INPUT, 28},
      {p->mAddTabButton(p->root, 13, &choice, 8), PEL_CHOICE, "TAB", PEL_TAKES_INPUT, 29},
      {p->mAddButtonWindow(p->root, 14, 30, 20, 0, "W"), PEL_BUTTON_WINDOW, "PGB",
       PEL_TAKES_INPUT | PEL_SELECTABLE, 28},
      {p->mAddScrollBar(p->root, 15, 100), PEL_SCROLL_BAR, "PSB", PEL_TAKES_INPUT, 30},
      {p->mAddSlider(p->root, 16, 100, 5, false), PEL_SLIDER, "PSL", PEL_TAKES_INPUT, 30},
      {p->mAddGraphicsFrame(p->root, 17, 40, 30, 1), PEL_GRAPHICS_FRAME, "PGF", PEL_TAKES_INPUT, 9},
      {p->mAddGauge(p->root, 18, "%", "%d", 0, 100, 5, 1.5f, 100, 10), PEL_GAUGE, "PGG", PEL_TAKES_INPUT, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Stops at a failed adder before the checks below read through its pointer.
    ASSERT_NE(c.e, nullptr);
    EXPECT_EQ(c.e->kind, c.kind);
    EXPECT_STREQ(c.e->tag, c.tag);
    EXPECT_EQ(c.e->state, c.state);
    EXPECT_EQ(c.e->font, c.font);
    EXPECT_EQ(c.e->parent, p->root);
    EXPECT_EQ(p->mFindPel(c.e->ident), c.e);
  }
  EXPECT_EQ(p->mFindPel(11)->min_width, 79);
  EXPECT_EQ(p->mFindPel(11)->min_height, 16);
  EXPECT_EQ(p->mFindPel(9)->window_width, 160);
  EXPECT_EQ(p->mFindPel(9)->window_height, 66);
  EXPECT_EQ(p->mFindPel(9)->drawing_mode, 17);
  // The gauge was given 1.5 as its fraction, which is cut to the full value of 1.
  EXPECT_EQ(p->mFindPel(18)->gauge.fraction, 1.0f);
  EXPECT_EQ(p->mFindPel(15)->align[0], 72);
  // A vertical scroll bar comes from its own adder and is told from the plain one, 72, by this
  // alignment.
  EXPECT_EQ(p->mAddVerticalScrollBar(p->root, 19, 10)->align[0], 132);
  // A missing required text or buffer makes nothing.
  EXPECT_EQ(p->mAddTextInput(p->root, 20, nullptr, 0, 0), nullptr);
  EXPECT_EQ(p->mAddTextList(p->root, 21, nullptr, 1), nullptr);
  EXPECT_EQ(p->mAddChoiceButton(p->root, 22, nullptr, 1), nullptr);
  // A refused element must not leave its ident behind in the map.
  EXPECT_EQ(p->mFindPel(20), nullptr);
}

TEST_F(PanelRecord, ListItemsAreNumberedAsTheyAreAdded) {
  pnl* p = panel();
  // The last two arguments are the first ident and the count, so the items get the idents 100, 101
  // and 102.
  pel* list = p->mAddListItems(p->root, 1, 0, 100, 3);
  ASSERT_EQ(list->child_count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->children[i]->ident, 100 + i);
    // Rows count from 1, while the index in the child array counts from 0.
    EXPECT_EQ(list->children[i]->row, i + 1);
    EXPECT_EQ(list->children[i]->state, PEL_SELECTABLE | PEL_TAKES_INPUT);
  }
}

TEST_F(PanelRecord, ChildArraysGrowByAThirdAndTwenty) {
  pnl* p = panel();
  pel* frame = p->mAddFrame(p->root, 1, 0);
  // An empty frame holds no child array; the first child brings it.
  EXPECT_EQ(frame->child_capacity, 0);
  p->mAddLabel(frame, 2, nullptr);
  EXPECT_EQ(frame->child_capacity, 20);
  // Adds 19 labels to the one already there, which fills the 20 places exactly without growing.
  for (int i = 1; i < 20; ++i) p->mAddLabel(frame, 3 + i, nullptr);
  EXPECT_EQ(frame->child_capacity, 20);
  // The 21st child makes the array grow: 20, plus a third of it rounded down to 6, plus 20 gives
  // 46.
  p->mAddLabel(frame, 99, nullptr);
  EXPECT_EQ(frame->child_capacity, 46);
}

TEST_F(PanelRecord, ChildCountsHoldMoreThanSixteenBits) {
  // Above 65535, the largest count that fits in 16 bits. A count of that size would wrap to 4464.
  constexpr int kItems = 70000;
  pnl* p = panel();
  pel* list = p->mAddListFrame(p->root, 1, 0);
  for (int i = 0; i < kItems; ++i) p->mAddListItem(list, 10 + i, nullptr);
  ASSERT_EQ(list->child_count, kItems);
  // The capacity grows in steps, so its exact value is not fixed here.
  EXPECT_GE(list->child_capacity, kItems);
  // The last ident is 70009. This element is kept to watch its numbering change when an earlier
  // one goes.
  pel* last = p->mFindPel(10 + kItems - 1);
  EXPECT_EQ(list->children[kItems - 1], last);
  EXPECT_EQ(last->position, kItems - 1);
  EXPECT_EQ(last->row, kItems);
  // Taking one out of the middle renumbers those after it.
  p->mDeletePel(p->mFindPel(10 + 5));
  EXPECT_EQ(list->child_count, kItems - 1);
  // The last element moves down from position 69999 to 69998, so its stored position still matches
  // its place in the array.
  EXPECT_EQ(last->position, kItems - 2);
  // The place of the deleted ident 15 is taken by its neighbour, 16.
  EXPECT_EQ(list->children[5]->ident, 10 + 6);
}

TEST_F(PanelRecord, DeletingAnElementTakesItOutOfItsParent) {
  pnl* p = panel();
  pel* frame = p->mAddFrame(p->root, 1, 0);
  pel* a = p->mAddLabel(frame, 2, "a");
  pel* b = p->mAddLabel(frame, 3, "b");
  pel* c = p->mAddLabel(frame, 4, "c");
  // After this b points to a deleted element, so the checks below go by its ident and by its
  // siblings.
  p->mDeletePel(b);
  ASSERT_EQ(frame->child_count, 2);
  EXPECT_EQ(frame->children[0], a);
  EXPECT_EQ(frame->children[1], c);
  // c was at position 2 and closes the gap.
  EXPECT_EQ(c->position, 1);
  EXPECT_EQ(p->mFindPel(3), nullptr);
  // The parent is laid out and walked afterwards without touching b.
  panel_layout(p);
  EXPECT_GT(frame->width, 0);
  // A container goes with everything below it.
  p->mDeletePel(frame);
  EXPECT_EQ(p->root->child_count, 0);
  // The labels leave the ident map together with their frame, so no lookup can return a deleted
  // element.
  EXPECT_EQ(p->mFindPel(2), nullptr);
  EXPECT_EQ(p->mFindPel(4), nullptr);
}

TEST_F(PanelRecord, TwoElementsOfOneIdent) {
  pnl* p = panel();
  pel* first = p->mAddLabel(p->root, 5, "first");
  pel* second = p->mAddLabel(p->root, 5, "second");
  // With a repeated ident, the lookup gives the element that was added first.
  EXPECT_EQ(p->mFindPel(5), first);
  // Deleting the second must not drop the map entry that belongs to the first.
  p->mDeletePel(second);
  EXPECT_EQ(p->mFindPel(5), first);
  ASSERT_EQ(p->root->child_count, 1);
  EXPECT_EQ(p->root->children[0], first);
}

TEST_F(PanelRecord, DeletingAReferencedElementForgetsTheReference) {
  struct Case {
    const char* name;
    // A pointer to a member of the record, so that one loop can set and check each of the four
    // references.
    pel* pnl::*slot;
  };
  const Case cases[] = {{"pressed", &pnl::pressed},
                        {"focus", &pnl::focus},
                        {"pointer", &pnl::under_pointer},
                        {"captured", &pnl::drag_pressed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case keeps one deletion from influencing the next.
    pnl* p = panel();
    pel* e = p->mAddToggleButton(p->root, 1, "x");
    p->*c.slot = e;
    // The mark is set in every case, so the test sees both when it is cleared and when it is kept.
    p->state |= PNL_CURRENT_MARKED;
    p->mDeletePel(e);
    EXPECT_EQ(p->*c.slot, nullptr);
    // Only the pressed element's mark goes with it.
    EXPECT_EQ((p->state & PNL_CURRENT_MARKED) != 0, c.slot != &pnl::pressed);
  }
}

TEST_F(PanelRecord, OrphansAreAdoptedByTheRoot) {
  pnl* p = panel();
  // Without a parent, the element belongs to the record but hangs nowhere in the tree.
  pel* loose = p->mAddLabel(nullptr, 3, "loose");
  EXPECT_EQ(loose->parent, nullptr);
  p->mAdoptOrphans();
  EXPECT_EQ(loose->parent, p->root);
  EXPECT_EQ(p->root->child_count, 1);
}

TEST_F(PanelRecord, RemovingAChildRemovesEveryOccurrenceInOrder) {
  pnl* p = panel();
  pel* frame = p->mAddFrame(p->root, 1, 0);
  pel* a = p->mAddLabel(frame, 2, "a");
  pel* b = p->mAddLabel(frame, 3, "b");
  // This takes the label out of the frame without deleting it, unlike mDeletePel, so a may still
  // be read below.
  pel_remove_child(frame, a);
  ASSERT_EQ(frame->child_count, 1);
  EXPECT_EQ(frame->children[0], b);
  // b moves from position 1 to 0.
  EXPECT_EQ(b->position, 0);
  EXPECT_EQ(a->parent, nullptr);
  // The detached label is hung below the root again, so it does not stay loose in the record.
  p->mAdoptOrphans();
}

TEST_F(PanelRecord, ARecordIsDestroyedOnce) {
  // Created directly and not through the fixture's panel(), because this test destroys the record
  // itself.
  pnl* p = panel_create();
  p->mAddLabel(p->root, 1, "x");
  panel_destroy(p);
  // The pointer now serves as a value to look up; the record behind it is gone.
  EXPECT_FALSE(panel_is_live(p));
  // A second destroy of the same record does nothing (the sanitizers see
  // any touch of the freed record).
  panel_destroy(p);
}

TEST_F(PanelRecord, ClosingTheWindowKeepsTheRecordForAnotherOpen) {
  pnl* p = panel();
  // A sized spacer gives the panel something to lay out and show.
  sized(p->mAddSpacer(p->root, 1, 0, 0), 30, 10);
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  settle();
  EXPECT_FALSE(p->state & PNL_CANNOT_DRAW);
  panel_close_window(p);
  EXPECT_EQ(p->window, nullptr);
  // The closing flag and the null window are what remain of the first opening. The record and its
  // elements stay.
  EXPECT_TRUE(p->state & PNL_CLOSING);
  EXPECT_TRUE(panel_is_live(p));
  ASSERT_EQ(panel_open(p, nullptr, nullptr, 0x20), 0);
  settle();
  EXPECT_NE(p->window, nullptr);
  // The second opening has to clear the closing flag as well as make a new window.
  EXPECT_FALSE(p->state & PNL_CLOSING);
}

TEST_F(PanelRecord, ActiveAndVisibleByTheirFlags) {
  struct Case {
    uint32_t state;
    bool active, visible;
  };
  // An element is active when it takes input and is not collapsed, hidden, tree-hidden, disabled
  // or current. Visibility ignores input, so the empty, disabled and current cases are inactive
  // yet visible.
  const Case cases[] = {
      {PEL_TAKES_INPUT, true, true},        {0, false, true},
      {PEL_TAKES_INPUT | PEL_COLLAPSED, false, false}, {PEL_TAKES_INPUT | PEL_HIDDEN, false, false},
      {PEL_TAKES_INPUT | PEL_TREE_HIDDEN, false, false}, {PEL_TAKES_INPUT | PEL_DISABLED, false, true},
      {PEL_TAKES_INPUT | PEL_CURRENT, false, true},
  };
  // A zeroed element outside any record is enough, as the flags set in the loop decide both
  // answers.
  pel e{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    e.state = c.state;
    EXPECT_EQ(pel_is_active(&e), c.active);
    EXPECT_EQ(pel_is_visible(&e), c.visible);
  }
  // A missing element counts as hidden, so this call accepts null.
  EXPECT_TRUE(pel_is_tree_hidden(nullptr));
}

}  // namespace
