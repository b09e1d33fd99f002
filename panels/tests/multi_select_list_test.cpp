// The multi-select list: selection by click with Shift and Control, the
// four sort kinds, reordering and range selection by dragging rows, column
// resizing by dragging titles, rows added to a built list, and its state.
#include "panels/multi_select_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "testing/thrown_text.h"
#include "testing/window_fixture.h"
#include "window/graphics/text.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/panel_event.h"

namespace {

// Exercises a multi-select list inside a panel, through its own methods as well as through control
// events and pointer input. A test makes the list, adds rows, shows the panel and then acts; where
// elements are needed, showing must come first, since the lookups go through the panel's record.
// Row idents start at this first ident plus MSL_FIRST_ROW and the title buttons follow the rows,
// while a row's index is only its present place. Tests therefore hold on to idents through sorts
// and drags, and compare the rows with their elements.
constexpr int32_t kFirst = 100;

// The list is handed over after construction, because it needs the panel's pointer, and must be in
// place before the controls are built, as mBuildControls uses it directly.
class ListPanel : public CPanel {
 public:
  std::unique_ptr<CMultiSelectList> list;
  void mBuildControls() override {
    PanelBuilder root(this);
    list->mBuildControls(root, ROW_NEW);
  }
};

// The panel owns the list and the list pointer only looks into it, so it is good just until the
// panel is deleted or make runs again.
class MultiSelectListTest : public WindowTest {
 protected:
  ListPanel* panel = nullptr;
  CMultiSelectList* list = nullptr;

  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    panel = new ListPanel;
  }
  void TearDown() override {
    // The panel goes first, taking its list with it, while the window layer that the base fixture
    // tears down last is still up.
    delete panel;
    panel_base_reset();
    multi_select_list_reset();
    WindowTest::TearDown();
  }

  CMultiSelectList* make(int visible, int width, bool multi = true) {
    panel->list = std::make_unique<CMultiSelectList>(panel, kFirst, visible, width, multi, 0);
    list = panel->list.get();
    return list;
  }
  void rows(int n) {
    for (int i = 0; i < n; ++i) list->mAddRow(("row " + std::to_string(i)).c_str(), 0);
  }
  void show() {
    panel->mShow(PNL_OPEN_MODELESS);
    settle();
  }
  pnl* record() const { return panel->mGetRecord(); }
  pel* element(int32_t ident) const { return pnl_find(record(), ident); }
  // Found by the row's ident, so the element is right for the row's present place even after a
  // sort or drag.
  pel* row_element(int row) const { return element(list->mRow(row)->ident); }

  // A control event as the window layer queues it, with the keys held and
  // the pointer (panel points, y up).
  int send(int32_t kind, int32_t ident, int32_t extra = 0, uint32_t keys = 0, int x = 0, int y = 0) {
    PanelEvent e{};
    e.state = keys;
    e.x = x;
    e.y = y;
    e.button = 1;
    // The record is pushed and dispatched in one go, so a test can check the outcome on its next
    // line. Titles are sent as PEL_LIST_ITEM like rows; the ident tells them apart.
    panel_push_event(record(), kind, &e, PEL_LIST_ITEM, ident, extra);
    return panel_sync_dispatch(record());
  }
  int click(int row, uint32_t keys = 0) { return send(CE_ACTION, list->mRow(row)->ident, 0, keys); }

  std::set<int> selected() const {
    std::set<int> out;
    for (int i = 0; i < list->mRowCount(); ++i)
      if (list->mIsSelected(i)) out.insert(i);
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < list->mRowCount(); ++i) out.push_back(list->mGetRowText(i));
    return out;
  }
  // The texts of the row elements in the list frame's order.
  std::vector<std::string> element_texts() const {
    std::vector<std::string> out;
    // Reads what is in the frame, where texts() reads the list's own rows; a test compares the two
    // to see that the elements followed.
    pel* frame = element(list->mRowFrameIdent());
    for (int i = 0; i < frame->child_count; ++i) out.push_back(frame->children[i]->text);
    return out;
  }
  plat::Point centre(const pel* e) const {
    return screen_point(record()->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
};

TEST_F(MultiSelectListTest, ClicksWithShiftAndControlSelectRangesAndToggle) {
  // Shift works from the topmost selected row when the click is below it, and down to the bottom
  // of its block when the click is above. With 0, 5 and 6 selected, a click on 3 keeps 0 as the
  // start, giving 0 to 3, and 5 and 6 go. Control touches only the clicked row.
  struct Case {
    const char* what;
    bool multi;
    std::set<int> before;
    int row;
    uint32_t keys;
    std::set<int> after;
  };
  const Case cases[] = {
      {"shift below a block extends from its top", true, {2, 3}, 6, MSL_KEY_SHIFT, {2, 3, 4, 5, 6}},
      {"shift above a block runs to its bottom", true, {2, 3}, 0, MSL_KEY_SHIFT, {0, 1, 2, 3}},
      {"shift with nothing selected", true, {}, 4, MSL_KEY_SHIFT, {4}},
      {"shift inside a block cuts it", true, {2, 3, 4, 5}, 4, MSL_KEY_SHIFT, {2, 3, 4}},
      {"shift drops other blocks", true, {0, 5, 6}, 3, MSL_KEY_SHIFT, {0, 1, 2, 3}},
      {"control adds a row", true, {2, 3}, 5, MSL_KEY_CONTROL, {2, 3, 5}},
      {"control removes a row", true, {2, 3}, 3, MSL_KEY_CONTROL, {2}},
      {"a plain click selects only the row", true, {2, 3}, 5, 0, {5}},
      {"a single-select list ignores shift", false, {2}, 6, MSL_KEY_SHIFT, {6}},
      {"and control", false, {2}, 6, MSL_KEY_CONTROL, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete panel;
    panel = new ListPanel;
    make(0, 20, c.multi);
    rows(8);
    show();
    for (int r : c.before) list->mSetSelected(r, true);
    click(c.row, c.keys);
    EXPECT_EQ(selected(), c.after);
    EXPECT_EQ(list->mCurrentRow(), c.row);
    EXPECT_TRUE(list->mHitRow());
    // The elements follow the rows: on and marked while selected.
    for (int i = 0; i < 8; ++i) EXPECT_EQ((row_element(i)->state & PEL_ON) != 0, c.after.count(i) == 1) << i;
  }
}

TEST_F(MultiSelectListTest, AReadOnlyListBeepsAndKeepsItsSelection) {
  make(0, 20);
  list->mSetReadOnly(true);
  rows(3);
  show();
  // Read-only stops the user's click, not the program: this call still selects row 1.
  list->mSetSelected(1, true);
  int beeps = plat::headless::beepCount();
  click(2);
  EXPECT_EQ(plat::headless::beepCount(), beeps + 1);
  EXPECT_EQ(selected(), std::set<int>{1});
  EXPECT_FALSE(list->mHitRow());
}

TEST_F(MultiSelectListTest, SortsStablyByColumnInFourKinds) {
  // Rows are chosen so that a wrong rule gives another order. The descending case has keys 5, 7,
  // 5, 7 in x, y, z, w and wants y, w, x, z; turning the ascending result round would give w, y,
  // z, x. For the empty field, reading on to -5 would put a before b with its -1, while 0 puts it
  // after.
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    int column, kind, direction;
    std::vector<std::string> sorted;
  };
  // Both keys start with b and would sort after a. At full length the key does not compare, so its
  // row stays first; one character less and it moves behind.
  const std::string long_key(MSL_MAX_KEY_LENGTH, 'b');
  const std::string longest_usable(MSL_MAX_KEY_LENGTH - 1, 'b');
  const Case cases[] = {
      {"integers: 10 after 9", {"a\t10", "b\t9", "c\t2"}, 1, MSL_SORT_INTEGER, MSL_ASCENDING, {"c\t2", "b\t9", "a\t10"}},
      {"text: 10 before 9", {"a\t10", "b\t9", "c\t2"}, 1, MSL_SORT_TEXT, MSL_ASCENDING, {"a\t10", "c\t2", "b\t9"}},
      {"case ignored: b after A, A and a keep their order", {"b", "A", "a"}, 0, MSL_SORT_TEXT_NO_CASE, MSL_ASCENDING,
       {"A", "a", "b"}},
      {"character codes: B before a", {"b", "a", "B"}, 0, MSL_SORT_TEXT, MSL_ASCENDING, {"B", "a", "b"}},
      {"reals", {"x\t1.5", "y\t-2", "z\t1e1"}, 1, MSL_SORT_REAL, MSL_ASCENDING, {"y\t-2", "x\t1.5", "z\t1e1"}},
      {"descending keeps equal keys in order", {"x\t5", "y\t7", "z\t5", "w\t7"}, 1, MSL_SORT_INTEGER, MSL_DESCENDING,
       {"y\t7", "w\t7", "x\t5", "z\t5"}},
      {"equal keys keep their order ascending", {"p\t1", "q\t0", "r\t1", "s\t0"}, 1, MSL_SORT_INTEGER, MSL_ASCENDING,
       {"q\t0", "s\t0", "p\t1", "r\t1"}},
      {"a row without the field compares with none", {"c", "a\t1"}, 1, MSL_SORT_INTEGER, MSL_ASCENDING, {"c", "a\t1"}},
      {"nor descending", {"a\t1", "c"}, 1, MSL_SORT_INTEGER, MSL_DESCENDING, {"a\t1", "c"}},
      {"an empty number field is 0, not the next field", {"a\t\t-5", "b\t-1\t9"}, 1, MSL_SORT_INTEGER,
       MSL_ASCENDING, {"b\t-1\t9", "a\t\t-5"}},
      {"nor a blank one", {"a\t \t-5", "b\t-1\t9"}, 1, MSL_SORT_REAL, MSL_ASCENDING, {"b\t-1\t9", "a\t \t-5"}},
      {"a line feed ends the fields", {"b\n\t1", "a\t2"}, 1, MSL_SORT_INTEGER, MSL_DESCENDING, {"b\n\t1", "a\t2"}},
      {"a key of 1024 characters does not compare", {"x\t" + long_key, "y\ta"}, 1, MSL_SORT_TEXT, MSL_ASCENDING,
       {"x\t" + long_key, "y\ta"}},
      {"one of 1023 does", {"x\t" + longest_usable, "y\ta"}, 1, MSL_SORT_TEXT, MSL_ASCENDING,
       {"y\ta", "x\t" + longest_usable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Never built, so the sort is seen on the rows alone. texts() reads through the list pointer,
    // which is aimed at this local for the length of the pass.
    CMultiSelectList l(panel, kFirst, 0, 20, true, 0);
    list = &l;
    for (const std::string& t : c.rows) l.mAddRow(t.c_str(), 0);
    l.mSortRows(c.column, c.kind, c.direction);
    EXPECT_EQ(texts(), c.sorted);
  }
}

// Each list sorts by its own column and kind: another list's sort changes
// nothing of it, and the rows keep their idents and data through a sort.
TEST_F(MultiSelectListTest, ASortBelongsToItsListAndRowsKeepTheirIdents) {
  make(0, 20);
  CMultiSelectList other(panel, 500, 0, 20, true, 0);
  for (const char* t : {"b\t3", "a\t1", "c\t2"}) list->mAddRowWithData(t, 0, t[0]);
  other.mAddRow("z", 0);
  other.mAddRow("y", 0);
  show();
  const int32_t ident_b = list->mRow(0)->ident;
  list->mSortRows(1, MSL_SORT_INTEGER, MSL_ASCENDING);
  other.mSortRows(0, MSL_SORT_TEXT, MSL_DESCENDING);
  EXPECT_EQ(list->mSortColumn(), 1);
  EXPECT_EQ(other.mSortColumn(), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a\t1", "c\t2", "b\t3"}));
  EXPECT_EQ(list->mRowIndex(ident_b), 2);
  EXPECT_EQ(list->mGetRowData(2), 'b');
  // The elements were built again in the new order.
  EXPECT_EQ(element_texts(), texts());
  EXPECT_EQ(row_element(2)->ident, ident_b);
}

TEST_F(MultiSelectListTest, DraggingARowMovesItOneRowPerMotionAndTheEndingClickIsSwallowed) {
  make(0, 20);
  list->mSetReorderDrag(true);
  rows(6);
  show();
  const int32_t dragged = list->mRow(1)->ident;
  ASSERT_TRUE(row_element(1)->extra_flags & PEL_EXTRA_DRAG);
  send(CE_DRAG, dragged, CE_DRAG_PRESS);
  // Each motion below the dragged row's bottom moves it one place down.
  for (int step = 0; step < 2; ++step) {
    // Looked up again before each motion, because the row has moved away from its old rectangle.
    // With y growing upwards, first.y - 2 lies just under the row's lower edge, so row 1 goes to
    // index 2 and then, from its new place, to 3. The ident in the events stays the same
    // throughout.
    const pel* e = element(dragged);
    send(CE_DRAG, dragged, 0, 0, e->rect.first.x + 2, e->rect.first.y - 2);
    EXPECT_EQ(list->mRowIndex(dragged), 2 + step);
  }
  // A motion inside the row moves nothing.
  const pel* e = element(dragged);
  send(CE_DRAG, dragged, 0, 0, e->rect.first.x + 2, (e->rect.first.y + e->rect.last.y) / 2);
  send(CE_DRAG, dragged, CE_DRAG_RELEASE, 0, e->rect.first.x + 2, (e->rect.first.y + e->rect.last.y) / 2);
  EXPECT_EQ(texts(), (std::vector<std::string>{"row 0", "row 2", "row 3", "row 1", "row 4", "row 5"}));
  EXPECT_EQ(element_texts(), texts());
  EXPECT_EQ(selected(), std::set<int>{3});
  EXPECT_EQ(list->mCurrentRow(), 3);
  // The click that ends the drag changes nothing.
  send(CE_ACTION, dragged, 0, MSL_KEY_CONTROL);
  // Control on a selected row would otherwise have taken row 3 out.
  EXPECT_EQ(selected(), std::set<int>{3});
  EXPECT_TRUE(list->mHitRow());
  // Motion above the row moves it back up; the layout rows stay in order.
  send(CE_DRAG, dragged, CE_DRAG_PRESS);
  e = element(dragged);
  send(CE_DRAG, dragged, 0, 0, e->rect.first.x + 2, e->rect.last.y + 2);
  EXPECT_EQ(list->mRowIndex(dragged), 2);
  pel* frame = element(list->mRowFrameIdent());
  for (int i = 1; i < frame->child_count; ++i) EXPECT_LT(frame->children[i - 1]->row, frame->children[i]->row);
}

// The same drag with the pointer: the window layer hands the list the
// moves made with the button held.
TEST_F(MultiSelectListTest, ARowDraggedWithThePointerMovesDownAndStaysSelected) {
  make(0, 20);
  list->mSetReorderDrag(true);
  rows(4);
  show();
  const int32_t dragged = list->mRow(1)->ident;
  plat::headless::press(centre(row_element(1)));
  settle();
  const pel* e = element(dragged);
  plat::headless::move(screen_point(record()->window, e->rect.first.x + 2, e->rect.first.y - 2));
  settle();
  // Fetched again after the move, so that the button is let go inside the row's new rectangle and
  // the release causes no further step.
  e = element(dragged);
  plat::headless::release(
      screen_point(record()->window, e->rect.first.x + 2, (e->rect.first.y + e->rect.last.y) / 2));
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"row 0", "row 2", "row 1", "row 3"}));
  EXPECT_EQ(selected(), std::set<int>{2});
}

// Rows that drag get no click from the window layer: a press and release
// without motion selects the row as a click would.
TEST_F(MultiSelectListTest, APressAndReleaseOnADraggableRowIsItsClick) {
  make(0, 20);
  list->mSetReorderDrag(true);
  rows(4);
  show();
  list->mSetSelected(0, true);
  plat::headless::click(centre(row_element(2)));
  settle();
  EXPECT_EQ(selected(), std::set<int>{2});
  EXPECT_EQ(texts()[2], "row 2");
}

TEST_F(MultiSelectListTest, DraggingWithRangeSelectionSelectsUpToThePointer) {
  make(0, 20);
  list->mSetRangeDrag(true);
  rows(6);
  show();
  list->mSetSelected(5, true);
  const int32_t pressed = list->mRow(1)->ident;
  send(CE_DRAG, pressed, CE_DRAG_PRESS);
  EXPECT_EQ(selected(), std::set<int>{1});
  for (int step = 0; step < 2; ++step) {
    // The events keep the pressed row's ident while the pointer goes under row 1 and then row 2,
    // so the list must find the range's end from the position, reaching 2 and then 3.
    const pel* anchor = row_element(1 + step);
    send(CE_DRAG, pressed, 0, 0, anchor->rect.first.x + 2, anchor->rect.first.y - 2);
  }
  EXPECT_EQ(selected(), (std::set<int>{1, 2, 3}));
  const pel* last = row_element(3);
  send(CE_DRAG, pressed, CE_DRAG_RELEASE, 0, last->rect.first.x + 2, last->rect.first.y + 2);
  EXPECT_EQ(selected(), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(texts()[1], "row 1");  // nothing moved
}

TEST_F(MultiSelectListTest, TitleDragsResizeColumnsNeverBelowTenCharacters) {
  make(4, 0);
  list->mAddColumn(20, "Name");
  list->mAddColumn(15, "Volume");
  list->mAddColumn(12, "Area");
  list->mSetColumnResizing(true);
  rows(3);
  show();
  int cw = 0, ch = 0;
  vgi_digit_size(&cw, &ch, MSL_COLUMN_FONT);
  const int floor = MSL_MIN_COLUMN_CHARS * cw;
  // 20 + 15 + 12 characters. The sum must hold through the drags, as what one column gains another
  // gives.
  const int total = 47 * cw;
  auto widths = [&] {
    std::vector<int> w(list->mColumnWidths().begin(), list->mColumnWidths().end());
    return w;
  };
  // Motion and release are at the same x, so the release asks for no further width. The resize is
  // seen active after the motion and ended by the release.
  auto drag = [&](int column, int dx) {
    int32_t title = list->mTitleIdent(column);
    send(CE_DRAG, title, CE_DRAG_PRESS, 0, 200, 5);
    send(CE_DRAG, title, 0, 0, 200 + dx, 5);
    EXPECT_TRUE(msl_column_resize_active());
    send(CE_DRAG, title, CE_DRAG_RELEASE, 0, 200 + dx, 5);
    EXPECT_FALSE(msl_column_resize_active());
  };
  // Widening the name column takes from the last column down to its floor,
  // then from the middle one.
  drag(0, 4 * cw);
  // Four characters were asked for, but the last column has only 12 - 10 = 2 to give and one
  // motion takes from a single column, so 20 becomes 22 and the middle column keeps 15.
  EXPECT_EQ(widths(), (std::vector<int>{22 * cw, 15 * cw, 10 * cw}));
  drag(0, 1000);
  EXPECT_EQ(widths()[2], floor);
  EXPECT_EQ(widths()[1], floor);
  // The middle column has given its 15 - 10 = 5, which leaves 47 - 20 = 27 characters for the name
  // column however far the pointer went.
  EXPECT_EQ(widths()[0], total - 2 * floor);
  // Shrinking stops at the floor, and the width goes to a column right of it.
  drag(0, -1000);
  EXPECT_EQ(widths()[0], floor);
  EXPECT_EQ(widths()[0] + widths()[1] + widths()[2], total);
  for (int w : widths()) EXPECT_GE(w, floor);
  // The row list's columns follow the titles.
  pel* frame = element(list->mRowFrameIdent());
  EXPECT_EQ(frame->column_stops[1], widths()[0]);
  EXPECT_EQ(frame->list_values[2], total);
  EXPECT_EQ(element(list->mTitleIdent(0))->max_width, floor);
}

// Asks for the limit directly, without events or a shown panel. With widths of 20, 12 and 10
// characters and a floor of 10, widening the first by 5 gets only the 2 that the second can spare,
// since the last is at its floor. Shrinking it by 15 stops at 10 and hands the width to the last
// column.
TEST_F(MultiSelectListTest, TheTitleDragLimitsInATable) {
  make(4, 0);
  list->mAddColumn(20, "A");
  list->mAddColumn(12, "B");
  list->mAddColumn(10, "C");
  int cw = 0, ch = 0;
  vgi_digit_size(&cw, &ch, MSL_COLUMN_FONT);
  struct Case {
    const char* what;
    int column, delta;
    int limited, other;
  };
  const Case cases[] = {
      {"widening takes from a column above its floor", 0, 5 * cw, 2 * cw, 1},
      {"no further than the floor", 1, 5 * cw, 0, -1},
      {"the last column cannot widen", 2, cw, 0, -1},
      {"shrinking down to the floor", 0, -15 * cw, -10 * cw, 2},
      {"a column at its floor does not shrink", 2, -cw, 0, -1},
      {"no motion", 0, 0, 0, -1},
      {"a column outside the list", 5, cw, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int other = -7;
    EXPECT_EQ(list->mLimitTitleDrag(c.column, c.delta, &other), c.limited);
    if (c.limited != 0) {
      EXPECT_EQ(other, c.other);
    }
  }
}

// Rows added after the build take idents past the title buttons', are
// clickable at once, and the titles stay clickable too.
TEST_F(MultiSelectListTest, ARowAddedAfterTheBuildAndTheTitlesAreClickable) {
  make(0, 0);
  list->mAddColumn(12, "Name");
  list->mAddColumn(8, "Value");
  list->mAddRow("first\t1", 0);
  list->mAddRow("second\t2", 0);
  show();
  ASSERT_TRUE(list->mIsBuilt());
  EXPECT_EQ(list->mTitleIdent(0), kFirst + MSL_FIRST_ROW + 2);
  int added = list->mAddRow("third\t3", 0);
  const int32_t ident = list->mRow(added)->ident;
  EXPECT_NE(ident, list->mTitleIdent(0));
  EXPECT_NE(ident, list->mTitleIdent(1));
  EXPECT_TRUE(list->mOwnsControl(ident));
  settle();
  pel* e = element(ident);
  ASSERT_NE(e, nullptr);
  ASSERT_GT(e->rect.last.y, e->rect.first.y);
  plat::headless::click(centre(e));
  settle();
  EXPECT_EQ(selected(), std::set<int>{2});
  EXPECT_EQ(list->mCurrentRow(), 2);
  EXPECT_EQ(list->mClickedColumn(), -1);
  plat::headless::click(centre(element(list->mTitleIdent(1))));
  settle();
  EXPECT_EQ(list->mClickedColumn(), 1);
  EXPECT_EQ(selected(), std::set<int>{2});
}

// A list of columns takes the width of its columns while it is still empty,
// so that the rows that come later do not widen its panel.
TEST_F(MultiSelectListTest, AnEmptyListOfColumnsIsAsWideAsAFilledOne) {
  make(4, 0);
  list->mAddColumn(30, "Name");
  list->mAddColumn(12, "Value");
  show();
  const int empty = element(list->mRowFrameIdent())->width;
  list->mAddRow("first\t1", 0);
  list->mAddRow("second\t2", 0);
  panel_layout(record());
  EXPECT_EQ(element(list->mRowFrameIdent())->width, empty);
}

// Refilled as its owners refill it (the rows' elements freed, the rows
// cleared, added again and built), the rows take their idents from the
// first row's on each time and the titles follow the last row: a list
// refilled over and over keeps to its range, beyond which lie the idents
// of the panel's next controls.
TEST_F(MultiSelectListTest, ARefilledListTakesItsIdentsFromTheFirstRowsAgain) {
  make(4, 0);
  list->mAddColumn(12, "Name");
  list->mAddColumn(8, "Value");
  rows(6);
  show();
  for (int refill = 0; refill < 30; ++refill) {
    // Goes 6, 7, 8 and round again, so the list shrinks as well as grows. The last pass has 29 % 3
    // = 2 and therefore 8 rows, which is why row 7 is looked up at the end.
    const int n = 6 + refill % 3;
    list->mSaveSizeAndClear();
    list->mClearRows();
    rows(n);
    PanelBuilder root(panel);
    list->mBuildControls(root, ROW_NEW);
    for (int i = 0; i < n; ++i) ASSERT_EQ(list->mRow(i)->ident, kFirst + MSL_FIRST_ROW + i) << refill;
    ASSERT_EQ(list->mTitleIdent(0), kFirst + MSL_FIRST_ROW + n) << refill;
    // Two titles take the idents at offsets n and n + 1. After a fill of 8 rows the second title
    // sat at offset 9; the next fill has 6 rows, and 6 + 3 = 9 must no longer belong to the list.
    ASSERT_FALSE(list->mOwnsControl(kFirst + MSL_FIRST_ROW + n + 3)) << refill;
  }
  settle();
  // The rows and titles of the last fill are the ones the panel finds.
  EXPECT_EQ(row_element(7)->text, std::string("row 7"));
  plat::headless::click(centre(element(list->mTitleIdent(1))));
  settle();
  EXPECT_EQ(list->mClickedColumn(), 1);
}

TEST_F(MultiSelectListTest, IconsLineUpTheTextsOfIconlessRows) {
  EXPECT_EQ(icon_number("Blank16Icon"), MSL_BLANK_ICON);
  make(0, 20);
  list->mAddRow("plain", 0);
  list->mAddRow("with icon", ICON_DONE);
  list->mAddRow("after", 0);
  // The first row was added without an icon, yet carries the blank one now that a row with an icon
  // is in the list; the row added after that keeps 0.
  EXPECT_EQ(list->mRow(0)->icon, MSL_BLANK_ICON);
  EXPECT_EQ(list->mRow(1)->icon, ICON_DONE);
  EXPECT_EQ(list->mRow(2)->icon, 0);
}

TEST_F(MultiSelectListTest, RowOperationsIgnoreRowsOutsideTheListAndUnknownIdentsThrow) {
  make(0, 20);
  rows(2);
  // Only rows 0 and 1 exist. Changes aimed outside them are dropped, and mFirstSelected at -1
  // shows that nothing was selected on the way; an unknown ident is the case that throws.
  list->mSetSelected(5, true);
  list->mSetRowText(-1, "x");
  list->mSelectRange(9);
  EXPECT_EQ(list->mGetRowText(2), "");
  EXPECT_EQ(list->mGetRowData(-1), 0);
  EXPECT_EQ(list->mFirstSelected(), -1);
  EXPECT_EQ(thrown_text([&] { list->mRowIndex(kFirst + 50); }), "Row ident not found");
  list->mSetRowText2(1, "key");
  EXPECT_EQ(list->mFindRowByKey("key"), 1);
  EXPECT_EQ(list->mFindRowByKey("none"), -1);
  EXPECT_EQ(list->mSelectRowsByKey("key", true), 1);
  EXPECT_EQ(list->mCountSelected(), 1);
}

TEST_F(MultiSelectListTest, SavedStateRestoresScrollSelectionAndWidthsAtTheNextBuild) {
  make(3, 20);
  rows(10);
  list->mAddColumn(10, "A");
  list->mAddColumn(12, "B");
  show();
  list->mScrollTo(4);
  list->mSetSelected(6, true);
  // Taken before the widths, elements and selection are changed below, so that the restore has
  // something to bring back.
  std::unique_ptr<MultiSelectState> state = list->mSaveState();
  EXPECT_EQ(state->first_visible, 4);
  EXPECT_EQ(state->first_selected, 6);
  list->mResizeColumn(0, 10, 1);
  // Frees the elements but not the rows: the first ident is no longer found, while row 6 can still
  // be selected again.
  list->mSaveSizeAndClear();
  EXPECT_FALSE(list->mIsBuilt());
  EXPECT_EQ(element(kFirst), nullptr);
  list->mClearSelection();
  // Widths and selection are back at once; the scroll position is checked only after the next
  // build, when there is a frame to scroll.
  list->mRestoreState(*state);
  EXPECT_EQ(list->mColumnWidths(), state->column_widths);
  EXPECT_EQ(selected(), std::set<int>{6});
  PanelBuilder root(panel);
  list->mBuildControls(root, ROW_NEW);
  settle();
  EXPECT_EQ(list->mGetScrollRow(), 4);
}

TEST_F(MultiSelectListTest, HeightChangesShowMoreOrFewerRows) {
  struct Case {
    const char* what;
    int visible, rows, lines;
    bool limit;
    int result, shown;
  };
  // The height change is given in pixels as a number of lines times ch: 4 + 2 gives 6 rows, and 4
  // - 9 is held at 1. The limited list already shows its 10 rows and answers 0, unchanged; without
  // the limit it goes to 12, past its last row.
  const Case cases[] = {
      {"two lines taller", 4, 10, 2, false, 3, 6},
      {"two lines shorter", 4, 10, -2, false, 3, 2},
      {"never below one row", 4, 10, -9, false, 3, 1},
      {"a limited list that shows every row does not grow", 10, 10, 2, true, 0, 10},
      {"unless unlimited", 10, 10, 2, false, 3, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete panel;
    panel = new ListPanel;
    make(c.visible, 20);
    rows(c.rows);
    show();
    int cw = 0, ch = 0;
    vgi_digit_size(&cw, &ch, MSL_DEFAULT_FONT);
    EXPECT_EQ(list->mResizeRows(0, c.lines * ch, c.limit), c.result);
    EXPECT_EQ(list->mVisibleRows(), c.shown);
  }
}

}  // namespace
