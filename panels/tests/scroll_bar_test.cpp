// Scroll bars: the range they show, where their thumb sits, what the arrows,
// the trough and the thumb do to a list frame, a text list and a caller's
// range, and scrolling a list to one of its rows.
#include "panels/scroll_bars.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panels/list_frames.h"
#include "panels/text_lists.h"
#include "window/tests/window_test_util.h"

namespace {

// The icons of the arrows are 16 x 16; with their two-pixel border an arrow
// is 20 x 20.
constexpr int ARROW = 20;


// A free bar of the given length, 20 pixels across, at the origin.
struct FreeBar {
  pnl* p;
  pel* bar;
  ScrollBarRecord* r;
  explicit FreeBar(int length, bool horizontal = false, ScrollRange* range = nullptr) : p(panel_create()) {
    bar = pnl_add_scroll_bar(p, p->root, 5, range, horizontal);
    r = scrollbar_record(bar);
    if (horizontal) bar->rect = {{0, 0}, {length - 1, ARROW - 1}};
    else bar->rect = {{0, 0}, {ARROW - 1, length - 1}};
    scrollbar_layout(bar);
  }
  ~FreeBar() { pnl_free(p); }
};


}  // namespace

TEST(ScrollBarRange, PositionAndSizeFollowFirstVisibleAndTotal) {
  struct Case {
    const char* what;
    int first, visible, total;
    float position, size;
  } cases[] = {
      {"nothing to show", 3, 4, 0, 0, 0},
      {"part shown", 3, 4, 10, 0.5f, 0.4f},
      {"at the end", 6, 4, 10, 1, 0.4f},
      {"first beyond the total is clamped", 25, 4, 10, 1.5f, 0.4f},
      {"negative first is clamped", -5, 4, 10, 0, 0.4f},
      {"everything shown", 2, 10, 10, 0, 1},
      {"more room than rows", 0, 20, 10, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeBar b(200);
    scrollbar_set_range(b.r, c.first, c.visible, c.total);
    EXPECT_FLOAT_EQ(b.r->position, c.position);
    EXPECT_FLOAT_EQ(b.r->size, c.size);
  }
  // No visible count leaves the fractions as they were.
  FreeBar b(200);
  scrollbar_set_range(b.r, 3, 4, 10);
  scrollbar_set_range(b.r, 1, 0, 10);
  EXPECT_FLOAT_EQ(b.r->position, 0.5f);
  EXPECT_FLOAT_EQ(b.r->size, 0.4f);
}

TEST(ScrollBarGeometry, ArrowsAtTheEndsAndTheThumbAlongTheTravel) {
  // Vertical, 200 high: back arrow 180..199, forward arrow 0..19, travel
  // 180 - 19 - 15 = 146, thumb 14 high with its top at 179 - position x 146.
  // Horizontal, 200 wide: back arrow 0..19, forward 180..199, travel
  // 180 - 19 - 15 = 146, thumb left at 20 + position x 146.
  struct Case {
    bool horizontal;
    float position;
    Imgbox thumb;
  } cases[] = {
      {false, 0.0f, {{0, 166}, {19, 179}}},
      {false, 1.0f, {{0, 20}, {19, 33}}},
      {false, 0.5f, {{0, 93}, {19, 106}}},
      {false, 3.0f, {{0, 20}, {19, 33}}},  // clamped to the end
      {true, 0.0f, {{20, 0}, {33, 19}}},
      {true, 1.0f, {{166, 0}, {179, 19}}},
      {true, -1.0f, {{20, 0}, {33, 19}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.horizontal ? "horizontal " : "vertical ") << c.position);
    FreeBar b(200, c.horizontal);
    b.r->position = c.position;
    scrollbar_layout(b.bar);
    const Imgbox& t = b.r->thumb.rect;
    EXPECT_EQ(t.first.x, c.thumb.first.x);
    EXPECT_EQ(t.first.y, c.thumb.first.y);
    EXPECT_EQ(t.last.x, c.thumb.last.x);
    EXPECT_EQ(t.last.y, c.thumb.last.y);
    const Imgbox& back = b.r->back.rect;
    const Imgbox& fwd = b.r->forward.rect;
    if (c.horizontal) {
      EXPECT_EQ(back.first.x, 0);
      EXPECT_EQ(back.last.x, 19);
      EXPECT_EQ(fwd.first.x, 180);
      EXPECT_EQ(fwd.last.x, 199);
    } else {
      EXPECT_EQ(back.first.y, 180);
      EXPECT_EQ(back.last.y, 199);
      EXPECT_EQ(fwd.first.y, 0);
      EXPECT_EQ(fwd.last.y, 19);
    }
  }
}

TEST(ScrollBarGeometry, NaturalSizeIsTwoArrowsLongAndAtLeastSixteenThick) {
  FreeBar v(200), h(200, true);
  scrollbar_natural_size(v.bar);
  scrollbar_natural_size(h.bar);
  EXPECT_EQ(v.bar->width, ARROW);
  EXPECT_EQ(v.bar->height, 2 * ARROW);
  EXPECT_EQ(h.bar->width, 2 * ARROW);
  EXPECT_EQ(h.bar->height, ARROW);
  // Arrows without an icon are only their border: the bar keeps 16 across.
  v.r->back.image[0] = v.r->forward.image[0] = 0;
  scrollbar_natural_size(v.bar);
  EXPECT_EQ(v.bar->width, 16);
  EXPECT_EQ(v.bar->height, 8);
}

// The arrows and the trough of a list frame of 10 rows showing 4 (a page
// keeps one row in view) against a text list of 10 lines showing 4 (a page
// moves by the whole visible count), one action after the other.
TEST(ScrollBarActions, ACallersRangeStepsPagesAndWraps) {
  struct Case {
    const char* what;
    ScrollRange before;
    int action;
    float fraction;
    int first, last;
    bool changed;
  } cases[] = {
      {"step back wraps to the end", {10, 4, 0, 3, SCROLL_RANGE_WRAPS, 1, 0}, SCROLLBAR_ARROW_BACK, 0, 6, 9, true},
      {"step forward wraps to the start", {10, 4, 6, 9, SCROLL_RANGE_WRAPS, 1, 0}, SCROLLBAR_ARROW_FORWARD, 0, 0, 3, true},
      {"step back stops at the start", {10, 4, 1, 4, 0, 2, 0}, SCROLLBAR_ARROW_BACK, 0, 0, 3, true},
      {"step back at the start", {10, 4, 0, 3, 0, 1, 0}, SCROLLBAR_ARROW_BACK, 0, 0, 3, false},
      {"step forward by two", {10, 4, 0, 3, 0, 2, 0}, SCROLLBAR_ARROW_FORWARD, 0, 2, 5, true},
      {"step forward stops at the end", {10, 4, 5, 8, 0, 3, 0}, SCROLLBAR_ARROW_FORWARD, 0, 6, 9, true},
      {"page forward keeps one row", {10, 4, 0, 3, 0, 1, 0}, SCROLLBAR_PAGE_FORWARD, 0, 3, 6, true},
      {"page of its own size", {10, 4, 0, 3, 0, 1, 2}, SCROLLBAR_PAGE_FORWARD, 0, 2, 5, true},
      {"page forward at the end", {10, 4, 6, 9, 0, 1, 0}, SCROLLBAR_PAGE_FORWARD, 0, 6, 9, false},
      {"page back", {10, 4, 5, 8, 0, 1, 0}, SCROLLBAR_PAGE_BACK, 0, 2, 5, true},
      {"page back at the start", {10, 4, 0, 3, 0, 1, 0}, SCROLLBAR_PAGE_BACK, 0, 0, 3, false},
      {"track to the middle", {10, 4, 0, 3, 0, 1, 0}, SCROLLBAR_TRACK, 0.5f, 3, 6, true},
      {"track to where it is", {10, 4, 3, 6, 0, 1, 0}, SCROLLBAR_TRACK, 0.5f, 3, 6, false},
      {"fewer rows than room", {3, 4, 0, 2, 0, 1, 0}, SCROLLBAR_ARROW_FORWARD, 0, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScrollRange range = c.before;
    FreeBar b(200, false, &range);
    EXPECT_EQ(b.r->callback, &scrollbar_follow_range);
    EXPECT_EQ(b.r->callback(nullptr, b.bar, b.r, c.action, c.fraction), c.changed);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
  }
}

TEST(ScrollBarPointer, NoTravelLeavesTheThumbWhereItIs) {
  // Two arrows of 20 and a travel loss of 15: 54 pixels give a travel of 0,
  // 49 one of -5, 39 one of -15.
  for (int length : {54, 49, 39}) {
    for (bool horizontal : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (horizontal ? " horizontal" : " vertical"));
      ScrollRange range{100, 4, 10, 13, 0, 1, 0};
      FreeBar b(length, horizontal, &range);
      float before = b.r->position;
      const Imgbox& t = b.r->thumb.rect;
      int x = t.first.x + 2, y = t.last.y - 2;
      for (auto [dx, dy] : {std::pair{30, -30}, std::pair{-30, 30}, std::pair{0, 0}}) {
        EXPECT_FALSE(scrollbar_dispatch(nullptr, b.r, nullptr, &b.r->thumb, x, y, true));
        float f = scrollbar_pointer_fraction(b.r, x + dx, y + dy);
        EXPECT_FLOAT_EQ(f, before);
        EXPECT_FALSE(scrollbar_dispatch(nullptr, b.r, nullptr, &b.r->thumb, x + dx, y + dy, false));
        EXPECT_EQ(range.first, 10);
        EXPECT_EQ(range.last, 13);
      }
    }
  }
}

// A click in the trough pages unless it is within 5 pixels of the thumb's
// centre; above the centre of a vertical bar is back, below forward.
