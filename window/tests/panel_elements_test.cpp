#include "window/panel_elements.h"

#include <gtest/gtest.h>

#include <vector>

#include "window/tests/command_test_util.h"
#include "window/tests/window_test_util.h"

namespace {

struct PanelElements : ::testing::Test {
  wtest::CommandFixture fx;
  std::vector<pel*> made;
  void SetUp() override { wtest::resetColors(); }
  void TearDown() override {
    for (auto it = made.rbegin(); it != made.rend(); ++it) pel::mFree(*it);
  }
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
  EXPECT_EQ(a->child_capacity, 46);
  EXPECT_EQ(a->child_count, 21);
  pel::mAddChild(b, kids[3]);
  EXPECT_EQ(a->child_count, 20);
  EXPECT_EQ(kids[3]->parent, b);
  EXPECT_EQ(kids[3]->position, 0);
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
}

TEST_F(PanelElements, HelpFontsAndSizes) {
  fx.commands.menu[7502] = {"Open...", 1, 1};
  pel* e = make(PEL_BUTTON, 1);
  EXPECT_FALSE(e->mHasHelp());
  EXPECT_EQ(e->mHelpText(), "no help");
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
  for (pel* p : {root, inner, e}) pel::mSetFont(p, PEL_FONT_INHERIT);
  EXPECT_EQ(pel::mGetFont(e), 1);
  pel::mSetFont(root, 27);
  EXPECT_EQ(pel::mGetFont(e), 27);

  e->saved_width = 40, e->saved_height = 20, e->width = 99;
  inner->saved_width = 80, inner->width = 1;
  pel::mRestoreSize(root);
  EXPECT_EQ(e->width, 40);
  EXPECT_EQ(e->height, 20);
  EXPECT_EQ(inner->width, 80);
}

}  // namespace
