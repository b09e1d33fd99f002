/*
 * Checks how a mask of set bits picks gel spots, how the picked spots are counted overall and
 * inside a view box, and how label, level and counts become one line of text. The counts rest on
 * the membership rule tested first.
 */
#include "detection/marked_sets.h"

#include <gtest/gtest.h>

#include "detection/tests/spot_tools_fixture.h"

namespace {

using sptest::Spot;
class MarkedSets : public sptest::SpotToolsTest {};

// A word lacking the valid bit that the mask asks for fails. Of the mask's other bits one is
// enough: a faint spot passes a mask of cancelled and faint.
TEST_F(MarkedSets, MembershipNeedsTheValidBitsAndAnotherOne) {
  struct Case {
    uint32_t word, mask;
    bool member;
  } cases[] = {
      {GSP_VALID, GSP_VALID, false},  // the valid set alone marks nothing
      {GSP_VALID | GSP_CANCELLED, GSP_CANCELLED, true},
      {GSP_CANCELLED, GSP_VALID | GSP_CANCELLED, false},
      {GSP_VALID | GSP_FAINT, GSP_VALID | GSP_CANCELLED | GSP_FAINT, true},
      {GSP_MR_MARKER, 0x60000, true},
      {0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gsp_marked_set_member(c.word, c.mask), c.member) << std::hex << c.word << " " << c.mask;
}

TEST_F(MarkedSets, CountsAndTheLineOfText) {
  GelSpotsPtr gs = sptest::make_spots({{100, 100, 2, 2, 1, 1, GSP_VALID | GSP_LOW_QUANTITY},
                                       {200, 200, 2, 2, 1, 1, GSP_VALID | GSP_LOW_QUANTITY},
                                       // Just outside the view: its ellipse may reach in, but it
                                       // is not counted in Win.
                                       {203, 100, 8, 8, 1, 1, GSP_VALID | GSP_LOW_QUANTITY},
                                       {150, 150, 2, 2, 1, 1, GSP_VALID}});
  ASSERT_TRUE(gs);
  int tot = 0, win = 0;
  // The box corners count as inside, so the spots at (100, 100) and (200, 200) give 2; the one at
  // x = 203 is only in the total.
  gsp_marked_set_counts(gs.get(), GSP_LOW_QUANTITY, Crdbox{{100, 100}, {200, 200}}, &tot, &win);
  EXPECT_EQ(tot, 3);
  EXPECT_EQ(win, 2);
  gsp_marked_set_counts(gs.get(), GSP_VALID, Crdbox{{0, 0}, {1000, 1000}}, &tot, &win);
  EXPECT_EQ(tot, 0);
  EXPECT_EQ(win, 0);

  EXPECT_EQ(gsp_marked_set_text(gsp_marked_set_label("Low quantity", GSP_LOW_QUANTITY), 250, 3, 2),
            "Low quantity 250.00, Tot=3, Win=2");
  // Without a given label the name comes from the mask, and a level of 0 leaves the number out of
  // the text.
  EXPECT_EQ(gsp_marked_set_text(gsp_marked_set_label(nullptr, GSP_CANCELLED | GSP_SATURATED), 0, 7, 0),
            "Cancelled, Tot=7, Win=0");
  EXPECT_EQ(gsp_marked_set_label("", GSP_VALID | GSP_FAINT), "Valid");
}

}  // namespace
