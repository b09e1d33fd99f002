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
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/panel_event.h"
#include "testing/window_test_util.h"

namespace {

// The icons of the arrows are 16 x 16; with their two-pixel border an arrow
// is 20 x 20.
constexpr int ARROW = 20;
constexpr int ROW_HEIGHT = 30;

struct PanelRecord {
  pnl* p;
  PanelRecord() : p(panel_create()) { scrollbar_install_hooks(); }
  ~PanelRecord() { pnl_free(p); }
};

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

// A list frame of labels, one per row, showing some of them, laid out.
struct ListFrame : PanelRecord {
  pel* list;
  explicit ListFrame(int rows, int visible) {
    list = p->mAddFrame(p->root, 10, rows);
    list->state |= PEL_SCROLLING_ROWS;
    for (int i = 0; i < rows; ++i) {
      pel* row = p->mAddLabel(list, 100 + i, ("row " + std::to_string(i)).c_str());
      row->row = static_cast<int16_t>(i + 1);
      // Rows of 30 pixels: four of them give the bar an even travel.
      row->fixed_height = ROW_HEIGHT;
    }
    pnl_set_visible_rows(p, list, visible);
    panel_layout(p);
  }
  pel* bar() const { return list_scroll_bar(list); }
  ScrollBarRecord* record() const { return scrollbar_record(bar()); }
  std::pair<int, int> shown() const { return {list->first_row, list->last_row}; }
};

std::string lines(int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += "line " + std::to_string(i) + "\n";
  return t;
}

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
TEST(ScrollBarActions, ArrowsAndPagesMoveTheShownRows) {
  struct Step {
    int action;
    int first, last;
    bool changed;
  };
  struct Case {
    const char* what;
    bool text_list;
    std::vector<Step> steps;
  } cases[] = {
      {"list frame",
       false,
       {{SCROLLBAR_ARROW_FORWARD, 1, 4, true},
        {SCROLLBAR_PAGE_FORWARD, 4, 7, true},
        {SCROLLBAR_PAGE_BACK, 0, 3, true},
        {SCROLLBAR_ARROW_BACK, 0, 3, false},
        {SCROLLBAR_PAGE_BACK, 0, 3, false},
        {SCROLLBAR_PAGE_FORWARD, 3, 6, true},
        {SCROLLBAR_PAGE_FORWARD, 6, 9, true},
        {SCROLLBAR_ARROW_FORWARD, 6, 9, false},
        {SCROLLBAR_PAGE_FORWARD, 6, 9, false},
        {SCROLLBAR_ARROW_BACK, 5, 8, true}}},
      {"text list",
       true,
       {{SCROLLBAR_ARROW_FORWARD, 1, 4, true},
        {SCROLLBAR_PAGE_FORWARD, 5, 8, true},
        {SCROLLBAR_PAGE_FORWARD, 6, 9, true},
        {SCROLLBAR_PAGE_BACK, 2, 5, true},
        {SCROLLBAR_PAGE_BACK, 0, 3, true},
        {SCROLLBAR_ARROW_BACK, 0, 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelRecord rec;
    pel* list = nullptr;
    std::string text = lines(10);
    if (c.text_list) {
      list = pnl_add_text_list(rec.p, rec.p->root, 10, text.c_str(), 4);
    } else {
      list = rec.p->mAddFrame(rec.p->root, 10, 10);
      list->state |= PEL_SCROLLING_ROWS;
      for (int i = 0; i < 10; ++i) rec.p->mAddLabel(list, 100 + i, "row")->row = static_cast<int16_t>(i + 1);
      pnl_set_visible_rows(rec.p, list, 4);
    }
    panel_layout(rec.p);
    pel* bar = list_scroll_bar(list);
    ScrollBarRecord* r = scrollbar_record(bar);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(list_scroll_bar_shown(list));
    for (const Step& s : c.steps) {
      SCOPED_TRACE(testing::Message() << "action " << s.action);
      EXPECT_EQ(r->callback(rec.p, bar, r, s.action, 0), s.changed);
      if (c.text_list) {
        const TextListRecord* t = textlist_record(list);
        EXPECT_EQ(t->first_line, s.first);
        EXPECT_EQ(t->last_line, s.last);
      } else {
        EXPECT_EQ(list->first_row, s.first);
        EXPECT_EQ(list->last_row, s.last);
      }
      // The bar shows the new view.
      EXPECT_FLOAT_EQ(r->position, s.first / 6.0f);
    }
  }
}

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

TEST(ScrollBarPointer, DraggingTheThumbToTheMiddleOfAHundredRowsShowsRowFortyEight) {
  ListFrame f(100, 4);
  ScrollBarRecord* r = f.record();
  ASSERT_NE(r, nullptr);
  const Imgbox thumb = r->thumb.rect;
  int travel = r->back.rect.first.y - r->forward.rect.last.y - SCROLLBAR_TRAVEL_LOSS;
  ASSERT_GT(travel, 0);
  ASSERT_EQ(travel % 2, 0) << "the middle of the travel is a whole pixel";
  int x = (thumb.first.x + thumb.last.x) / 2, y = thumb.last.y - 3;
  EXPECT_FALSE(scrollbar_dispatch(f.p, r, nullptr, &r->thumb, x, y, true));
  EXPECT_TRUE(scrollbar_dispatch(f.p, r, nullptr, &r->thumb, x, y - travel / 2, false));
  // round(0.5 x (100 - 4)) = 48
  EXPECT_EQ(f.shown(), std::make_pair(48, 51));
  // The thumb followed the pointer.
  EXPECT_EQ(r->thumb.rect.last.y, thumb.last.y - travel / 2);
  // All the way down and beyond: the last rows.
  EXPECT_TRUE(scrollbar_dispatch(f.p, r, nullptr, &r->thumb, x, y - 10 * travel, false));
  EXPECT_EQ(f.shown(), std::make_pair(96, 99));
}

TEST(ScrollBarPointer, TheArrowsStepByOneRow) {
  ListFrame f(10, 4);
  ScrollBarRecord* r = f.record();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(scrollbar_dispatch(f.p, r, nullptr, &r->forward, 0, 0, true));
  EXPECT_EQ(f.shown(), std::make_pair(1, 4));
  EXPECT_TRUE(scrollbar_dispatch(f.p, r, nullptr, &r->back, 0, 0, true));
  EXPECT_EQ(f.shown(), std::make_pair(0, 3));
  EXPECT_FALSE(scrollbar_dispatch(f.p, r, nullptr, &r->back, 0, 0, true));
}

// A bar too short for its thumb to travel: the pointer asks for the
// position the thumb already has, whatever it does.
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
TEST(ScrollBarPointer, TroughClicksPageOutsideTheDeadZone) {
  struct Case {
    int offset;  // pixels from the thumb's centre, upwards
    std::pair<int, int> shown;
    bool changed;
  } cases[] = {
      {0, {3, 6}, false},   {5, {3, 6}, false},  {-5, {3, 6}, false}, {6, {0, 3}, true},
      {-6, {6, 9}, true},   {40, {0, 3}, true},  {-40, {6, 9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset);
    ListFrame f(10, 4);
    ASSERT_EQ(pnl_scroll_list_frame(f.p, f.list, 3, false), 0);
    ScrollBarRecord* r = f.record();
    scrollbar_layout(f.bar());
    int centre = (r->thumb.rect.first.y + r->thumb.rect.last.y) / 2;
    EXPECT_EQ(scrollbar_page_click(f.p, r, nullptr, f.bar()->rect.first.x + 2, centre + c.offset, f.bar()), c.changed);
    EXPECT_EQ(f.shown(), c.shown);
  }
}

TEST(ListFrameRows, ShowingAllRowsHidesTheBar) {
  struct Case {
    int rows, visible;
    bool shown;
  } cases[] = {{10, 4, true}, {4, 4, false}, {3, 4, false}, {10, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.visible << " shown");
    ListFrame f(c.rows, c.visible);
    EXPECT_EQ(list_scroll_bar_shown(f.list), c.shown);
    EXPECT_EQ(f.shown(), std::make_pair(0, std::min(c.rows, c.visible) - 1));
  }
  // No rows at all: the bar is hidden.
  ListFrame f(10, 4);
  pnl_set_visible_rows(f.p, f.list, 0);
  EXPECT_FALSE(list_scroll_bar_shown(f.list));
}

TEST(ListFrameRows, ScrollingToARowOrToAnElement) {
  ListFrame f(10, 4);
  // A row out of range changes nothing.
  EXPECT_EQ(pnl_scroll_list_frame(f.p, f.list, 10, false), 0);
  EXPECT_EQ(pnl_scroll_list_frame(f.p, f.list, -1, false), 0);
  EXPECT_EQ(f.shown(), std::make_pair(0, 3));
  EXPECT_EQ(pnl_scroll_list_frame(f.p, nullptr, 2, false), -1);
  EXPECT_EQ(pnl_scroll_list_frame(f.p, f.list, 8, false), 0);
  EXPECT_EQ(f.shown(), std::make_pair(8, 9));
  struct Case {
    int from, to;  // first shown row before, row of the element
    std::pair<int, int> shown;
  } cases[] = {
      {0, 7, {4, 7}},  // below the view: it becomes the last shown
      {5, 2, {2, 5}},  // above: the first shown
      {2, 4, {2, 5}},  // in view: nothing moves
      {0, 9, {6, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.to);
    ASSERT_EQ(pnl_scroll_list_frame(f.p, f.list, c.from, false), 0);
    pnl_scroll_to_element(f.p, f.list->children[c.to]);
    EXPECT_EQ(f.shown(), c.shown);
  }
  // By idents: the element's own row is scrolled into view.
  ASSERT_EQ(pnl_scroll_list_frame(f.p, f.list, 0, false), 0);
  panel_scroll_to_pel(f.p, 10, 108);
  EXPECT_EQ(f.shown(), std::make_pair(5, 8));
}

TEST(TextLists, TheOwnTextIsTrimmedAndCountedInLines) {
  struct Case {
    const char* text;
    int lines;
    const char* shown;  // the first two lines
  } cases[] = {
      {"one\ntwo\nthree", 3, "one\ntwo"},
      {"one\ntwo\nthree\n\n \t\r\n", 3, "one\ntwo"},
      {"single", 1, "single"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PanelRecord rec;
    pel* list = pnl_add_text_list(rec.p, rec.p->root, 10, c.text, 2);
    TextListRecord* t = textlist_record(list);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->total_lines, c.lines);
    textlist_select_lines(t->text, t);
    EXPECT_STREQ(t->label.text ? t->label.text : "", c.shown);
  }
}

// Drawn into a bitmap: a hidden bar is only its container's background; a
// shown one has its patterned trough and its thumb; a bar whose rows all
// fit draws no thumb and greys its parts.
TEST(ScrollBarDrawing, HiddenBarsAreBackgroundAndShownBarsHaveTroughAndThumb) {
  wtest::ensureFonts();
  struct Case {
    const char* what;
    int rows, visible;
    int16_t extra_flags;
    bool trough, thumb;
  } cases[] = {
      {"hidden: every row fits", 3, 4, 0, false, false},
      {"shown", 10, 4, 0, true, true},
      {"full: parts greyed, no thumb", 10, 4, SCROLLBAR_FULL, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wtest::Canvas cv(40, 200);
    PanelRecord rec;
    pel* list = rec.p->mAddFrame(rec.p->root, 10, c.rows);
    list->state |= PEL_SCROLLING_ROWS;
    list->mSetBackgroundColor(205);
    for (int i = 0; i < c.rows; ++i) rec.p->mAddLabel(list, 100 + i, "row")->row = static_cast<int16_t>(i + 1);
    pnl_set_visible_rows(rec.p, list, c.visible);
    pel* bar = list_scroll_bar(list);
    ScrollBarRecord* r = scrollbar_record(bar);
    ASSERT_NE(r, nullptr);
    r->flags |= c.extra_flags;
    bar->rect = {{10, 0}, {29, 199}};
    scrollbar_layout(bar);
    vgi_set_color(cv.g, 240);
    vgi_fill_rect(cv.g, 0, 0, 40, 200);
    scrollbar_draw(rec.p, r, cv.g, bar, true);
    const plat::Rgb container = wtest::tagColor(205), outside = wtest::tagColor(240);
    int container_pixels = 0, trough_pixels = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 10; x < 30; ++x) {
        container_pixels += cv.at(x, y) == container;
        trough_pixels += cv.at(x, y) == wtest::tagColor(SCROLLBAR_TROUGH_TAG);
      }
    // Nothing beside the bar is touched.
    EXPECT_EQ(cv.at(5, 100), outside);
    EXPECT_EQ(cv.at(35, 100), outside);
    if (!c.trough) {
      EXPECT_EQ(container_pixels, 20 * 200);
      continue;
    }
    EXPECT_GT(trough_pixels, 0);
    // Inside the thumb's box the trough shows only where no thumb is drawn.
    int thumb_trough = 0;
    const Imgbox& t = r->thumb.rect;
    for (int y = t.first.y + 3; y <= t.last.y - 3; ++y)
      for (int x = t.first.x + 3; x <= t.last.x - 3; ++x) thumb_trough += cv.at(x, y) == wtest::tagColor(SCROLLBAR_TROUGH_TAG);
    if (c.thumb) EXPECT_EQ(thumb_trough, 0);
    else EXPECT_GT(thumb_trough, 0);
    bool greyed = (r->back.state & PEL_DISABLED_BITS) == PEL_DISABLED_BITS;
    EXPECT_EQ(greyed, !c.thumb);
  }
}

// The same through the window layer's pointer handling: the press finds the
// thumb inside the bar, the drag with the button held moves it, and each
// change queues a scroll entry for the panel's owner.
TEST(ScrollBarPointer, ThePanelsPointerHandlingDragsTheThumb) {
  ListFrame f(100, 4);
  ScrollBarRecord* r = f.record();
  ASSERT_NE(r, nullptr);
  int travel = r->back.rect.first.y - r->forward.rect.last.y - SCROLLBAR_TRAVEL_LOSS;
  const Imgbox thumb = r->thumb.rect;
  int x = (thumb.first.x + thumb.last.x) / 2, y = thumb.last.y - 3;
  ASSERT_EQ(panel_hit(f.p, x, y), &r->thumb);
  auto pointer = [&](int type, int px, int py) {
    PanelEvent e{};
    e.type = type;
    e.x = px;
    e.y = py;
    e.button = 1;
    e.state = type == PE_BUTTON_PRESS ? 0 : 0x100;  // the first button held while dragging
    panel_handle_event(f.p, &e);
  };
  pointer(PE_BUTTON_PRESS, x, y);
  int queued = f.p->queue_count;
  pointer(PE_MOTION, x, y - travel / 2);
  EXPECT_EQ(f.shown(), std::make_pair(48, 51));
  EXPECT_EQ(f.p->queue_count, queued + 1);
  EXPECT_EQ(f.p->frames[1 + f.p->queue_count].kind, CE_SCROLL);
  pointer(PE_BUTTON_RELEASE, x, y - travel / 2);
  // The forward arrow, then a trough click below the thumb.
  const Imgbox& fwd = r->forward.rect;
  pointer(PE_BUTTON_PRESS, (fwd.first.x + fwd.last.x) / 2, (fwd.first.y + fwd.last.y) / 2);
  pointer(PE_BUTTON_RELEASE, (fwd.first.x + fwd.last.x) / 2, (fwd.first.y + fwd.last.y) / 2);
  EXPECT_EQ(f.shown(), std::make_pair(49, 52));
  int below = r->thumb.rect.first.y - 10;
  ASSERT_GT(below, fwd.last.y);
  pointer(PE_BUTTON_PRESS, x, below);
  EXPECT_EQ(f.shown(), std::make_pair(52, 55));
}
