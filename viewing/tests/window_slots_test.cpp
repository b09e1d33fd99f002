// The slot a slot number reaches: the four records, the colour pairs and
// triplet, the current slot number and the numbers that stand for nothing.
#include <gtest/gtest.h>

#include "testing/window_fixture.h"
#include "window/windows/gvrwin.h"

namespace {

class WindowSlots : public WindowTest {};

TEST_F(WindowSlots, EveryNumberReachesItsRecord) {
  Gvrwin* w = window(10, 10, 200, 200);
  struct Case {
    int number;
    int record;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {4, 1}, {5, 1}, {7, 1}, {8, 1}, {9, 1}, {2, 2}, {6, 2}, {10, 2}, {3, 3},
      // Numbers that name no slot reach the first.
      {12, 0}, {-1, 0}, {-100, 0}, {1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(w->mGetSlot(c.number), &w->slots[c.record]);
  }
}

TEST_F(WindowSlots, ElevenFollowsTheCurrentSlotNumberOnce) {
  Gvrwin* w = window(10, 10, 200, 200);
  struct Case {
    int current;
    int record;
  };
  const Case cases[] = {{0, 0}, {2, 2}, {3, 3}, {7, 1}, {10, 2}, {11, 0}, {12, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    w->current_slot = c.current;
    EXPECT_EQ(w->mGetSlot(SLOT_CURRENT), &w->slots[c.record]);
    // A pure lookup: the current number stays.
    EXPECT_EQ(w->current_slot, c.current);
  }
}

}  // namespace
