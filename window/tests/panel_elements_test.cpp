/*
 * Checks panel elements as objects of their own: the colours and sizes they start with, how frames
 * keep their children, where help text and font come from, and how an embedded window is shown or
 * hidden. The first group of tests works on loose elements without a panel; its fixture frees
 * those made through make(). The second opens a real panel round one graphics frame, because the
 * window behind the frame is made on opening. Adding and detaching work on the child's parent
 * pointer and the frame's list together, so the tests look at both sides.
 */
#include "window/panels/panel_elements.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_lifecycle.h"
#include "window/panels/panel_windows.h"

namespace {

struct PanelElements : ::testing::Test {
  wtest::CommandFixture fx;
  std::vector<pel*> made;
  void SetUp() override { wtest::resetColors(); }
  // Frees the newest first. An element can be older than its parent, as e is in HelpFontsAndSizes,
  // so a frame may go while its child is still to come. This relies on mFree() taking the one
  // element and leaving its children alone.
  void TearDown() override {
    for (auto it = made.rbegin(); it != made.rend(); ++it) pel::mFree(*it);
  }
  // The list owns the element, so tests must not free what they get from here.
  pel* make(int kind, int ident) {
    made.push_back(pel::mNew(kind, kind <= 3 ? "FRM" : "BTN", ident));
    return made.back();
  }
};

TEST_F(PanelElements, NewElementDefaults) {
  pel* e = make(PEL_BUTTON, 7);
  EXPECT_EQ(e->color[PEL_COLOR_TEXT], ColorSpec::mFromTag(201));
  EXPECT_EQ(e->color[PEL_COLOR_TEXT].mTagIndex(), 0);
  EXPECT_EQ(e->color[PEL_COLOR_BACKGROUND], ColorSpec::mFromTag(239));
  EXPECT_EQ(e->color[PEL_COLOR_FRAME], ColorSpec::mFromTag(247));
  EXPECT_EQ(e->color[PEL_COLOR_PRESSED], ColorSpec::mFromTag(240));
  for (int slot : {1, 2, 10}) EXPECT_EQ(e->color[slot], (ColorSpec{{0, 0, 0, 0}})) << slot;
  EXPECT_EQ(e->align[0], 33);
  EXPECT_EQ(e->align[1], 17);
  EXPECT_EQ(e->align[2], 0);
  EXPECT_EQ(e->state, PEL_TAKES_INPUT);
  EXPECT_EQ(e->packing[0], 2);
  EXPECT_EQ(e->margin[3], 2);
  EXPECT_EQ(e->ident, 7);
  EXPECT_STREQ(e->tag, "BTN");
  e->mSetTextColor(205);
  // Tag 201 has index 0, so 205 gives 205 - 201 = 4. A new text colour does not count as a
  // difference for mColorsDiffer(); a colour in slot 1 does.
  EXPECT_EQ(e->color[PEL_COLOR_TEXT].mTagIndex(), 4);
  EXPECT_FALSE(pel::mColorsDiffer(e));
  e->color[1] = ColorSpec::mFromTag(210);
  EXPECT_TRUE(pel::mColorsDiffer(e));
}

TEST_F(PanelElements, ChildrenGrowMoveAndRenumber) {
  pel* a = make(PEL_FRAME, 1);
  pel* b = make(PEL_FRAME, 2);
  std::vector<pel*> kids;
  for (int i = 0; i < 21; ++i) {
    kids.push_back(make(PEL_LABEL, 100 + i));
    pel::mAddChild(a, kids.back());
    if (i == 0) {
      EXPECT_EQ(a->child_capacity, 20);
    }
  }
  // The first child brings room for 20, so the 21st is the one that does not fit, and the capacity
  // is 46 after it.
  EXPECT_EQ(a->child_capacity, 46);
  EXPECT_EQ(a->child_count, 21);
  pel::mAddChild(b, kids[3]);
  EXPECT_EQ(a->child_count, 20);
  EXPECT_EQ(kids[3]->parent, b);
  EXPECT_EQ(kids[3]->position, 0);
  // Taking kids[3] out closes the gap: kids[4] slides down to index 3. An element's position has
  // to equal its index in the parent's list, so those behind the gap are renumbered.
  for (int i = 0; i < a->child_count; ++i) EXPECT_EQ(a->children[i]->position, i);
  EXPECT_EQ(a->children[3], kids[4]);
  pel::mAddChild(a, kids[3]);  // the only child of b goes back
  EXPECT_EQ(b->child_count, 0);
  EXPECT_EQ(a->children[20], kids[3]);
  // A non-container parent is only remembered.
  pel* leaf = make(PEL_BUTTON, 9);
  pel* loose = make(PEL_LABEL, 10);
  pel::mAddChild(leaf, loose);
  EXPECT_EQ(loose->parent, leaf);
  pel::mDetach(loose);
  EXPECT_EQ(loose->parent, nullptr);
  EXPECT_EQ(loose->position, -1);
  // Adding a child twice keeps one entry.
  pel::mAddChild(b, kids[0]);
  pel::mAddChild(b, kids[0]);
  EXPECT_EQ(b->child_count, 1);
}

// A child handed to something that is not a container (or to nothing) leaves
// its old frame's list; freeing the frame or the child afterwards must not
// touch a stale entry (AddressSanitizer catches one).
TEST_F(PanelElements, ChildLeavesItsFrameForANonContainer) {
  for (bool to_nothing : {false, true}) {
    SCOPED_TRACE(to_nothing ? "no parent" : "a button");
    // Made without make(), since the test frees these itself and the fixture would free them a
    // second time.
    pel* frame = pel::mNew(PEL_FRAME, "FRM", 1);
    pel* child = pel::mNew(PEL_LABEL, "STR", 2);
    pel* sibling = pel::mNew(PEL_LABEL, "STR", 3);
    pel* leaf = pel::mNew(PEL_BUTTON, "BTN", 4);
    pel::mAddChild(frame, child);
    pel::mAddChild(frame, sibling);
    pel::mAddChild(to_nothing ? nullptr : leaf, child);
    EXPECT_EQ(child->parent, to_nothing ? nullptr : leaf);
    EXPECT_EQ(child->position, -1);
    ASSERT_EQ(frame->child_count, 1);
    EXPECT_EQ(frame->children[0], sibling);
    EXPECT_EQ(sibling->position, 0);
    pel::mFree(child);
    pel::mFreeTree(frame);  // would free the child again through a stale entry
    pel::mFree(leaf);
  }
}

TEST_F(PanelElements, HelpFontsAndSizes) {
  fx.commands.menu[7502] = {"Open...", 1, 1};
  pel* e = make(PEL_BUTTON, 1);
  EXPECT_FALSE(e->mHasHelp());
  EXPECT_EQ(e->mHelpText(), "no help");
  // A message of blanks counts as none, so the text comes from the menu entry of command 7502. The
  // real message set further down goes before it.
  e->mSetMessage("   ");
  e->code[0] = 7502;
  EXPECT_TRUE(e->mHasHelp());
  EXPECT_EQ(e->mHelpText(), "Open...");
  e->mSetMessage("Opens a file");
  EXPECT_EQ(e->mHelpText(), "Opens a file");

  pel* root = make(PEL_FRAME, -2);
  pel* inner = make(PEL_FRAME, 3);
  pel::mAddChild(root, inner);
  pel::mAddChild(inner, e);
  // With all three levels set to inherit, the search ends without a font and gives 1. Once the
  // root has 27, e gets it through inner, which still inherits.
  for (pel* p : {root, inner, e}) pel::mSetFont(p, PEL_FONT_INHERIT);
  EXPECT_EQ(pel::mGetFont(e), 1);
  pel::mSetFont(root, 27);
  EXPECT_EQ(pel::mGetFont(e), 27);

  e->saved_width = 40, e->saved_height = 20, e->width = 99;
  inner->saved_width = 80, inner->width = 1;
  // Restoring goes down from the root, so e, two levels below, gets back its 40 in place of 99.
  pel::mRestoreSize(root);
  EXPECT_EQ(e->width, 40);
  EXPECT_EQ(e->height, 20);
  EXPECT_EQ(inner->width, 80);
}

// Keeps one open panel at a time in p, which TearDown() closes before the window layer is taken
// down.
class EmbeddedWindows : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  pnl* p = nullptr;
  void TearDown() override {
    if (p) panel_close(p);
    WindowTest::TearDown();
  }
  static int ignore(pnl*, void*) { return 0; }
  // A panel with one graphics frame (ident 7) whose window has the flags.
  pel* open_with(uint32_t window_flags) {
    // Size and flags have to be in place before the panel opens, as the window is made then. The
    // count 4 below includes the PD_END row. The returned element belongs to the panel in p and
    // must not be used after that is closed.
    panel_desc_row rows[] = {
        {7, PD_TYPE, 42, nullptr}, {-1, 9, 60, nullptr}, {-1, 10, 40, nullptr}, {0, PD_END, 0, nullptr},
    };
    panel_desc d{rows, 4};
    int32_t row = 0;
    p = panel_create_from_desc(&d, &row);
    pel* g = pnl_find(p, 7);
    g->width = 60, g->height = 40;
    g->window_flags = window_flags;
    EXPECT_EQ(panel_open_modeless(p, ignore, nullptr), 0);
    settle();
    return g;
  }
  static bool shown(Gvrwin* w) { return plat::isVisible(w->win->handle); }
};

TEST_F(EmbeddedWindows, ShowsAndHidesTheGroupOrTheWindow) {
  pel* g = open_with(PEL_WINDOW_GROUP_TILED);
  ASSERT_NE(g->embedded, nullptr);
  WindowGroup* group = g->embedded->mGetGroup();
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->mCount(), 1);
  ASSERT_TRUE(shown(group->base));
  pel::mShowEmbedded(g, false);
  EXPECT_FALSE(shown(group->base));
  EXPECT_FALSE(shown(group->mMember(0)));
  pel::mShowEmbedded(g, true);
  EXPECT_TRUE(shown(group->base));
  EXPECT_TRUE(shown(group->mMember(0)));
  // open_with() overwrites p, so the first panel is closed here. The null keeps TearDown() from
  // closing it again if the second one is not made.
  panel_close(p);
  p = nullptr;

  pel* plain = open_with(0);
  ASSERT_NE(plain->embedded, nullptr);
  ASSERT_EQ(plain->embedded->mGetGroup(), nullptr);
  pel::mShowEmbedded(plain, false);
  EXPECT_FALSE(shown(plain->embedded));
  pel::mShowEmbedded(plain, true);
  EXPECT_TRUE(shown(plain->embedded));
  pel* label = pnl_find(p, -2);  // no window: nothing to do
  pel::mShowEmbedded(label, false);
  pel::mShowEmbedded(nullptr, true);
}

}  // namespace
