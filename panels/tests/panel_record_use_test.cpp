// The toolkit builds on the window layer's panel record: what it adds is
// found by ident, hangs under its parent, and goes with the record.
#include <gtest/gtest.h>

#include "window/panels/panel_desc.h"

TEST(PanelRecordUse, AddedElementsAreFoundAndGoWithTheRecord) {
  pnl* p = panel_create();
  ASSERT_TRUE(panel_is_live(p));
  pel* frame = p->mAddFrame(p->root, 10, 0);
  pel* label = p->mAddLabel(frame, 11, "Name");
  EXPECT_EQ(p->mFindPel(0), p->root);
  EXPECT_EQ(p->mFindPel(11), label);
  ASSERT_EQ(frame->child_count, 1);
  EXPECT_EQ(frame->children[0], label);
  EXPECT_STREQ(label->text, "Name");
  pnl_free(p);
  EXPECT_FALSE(panel_is_live(p));
}
