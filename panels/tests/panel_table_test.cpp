// The panel table: cells cut their texts to their capacity, header rows
// exist only once addressed, the idents of the grid, the vertical window,
// sorting (integers of any size, the direction of first and second clicks,
// clicks on rows that a sort moved), and stepping through edited cells.
#include "panels/panel_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_lifecycle.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"

namespace {

class TableHost : public CPanel {
 public:
  std::function<void(PanelBuilder&)> build;
  void mBuildControls() override {
    PanelBuilder b(this);
    if (build) build(b);
  }
};

class PanelTableTest : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  TableHost* host = nullptr;
  std::unique_ptr<CPanelTable> table;

  void SetUp() override {
    WindowTest::SetUp();
    scrollbar_install_hooks();
    host = new TableHost;
  }
  void TearDown() override {
    table.reset();
    delete host;
    panel_base_reset();
    WindowTest::TearDown();
  }

  CPanelTable& make(int rows, int columns, int visible = 0, const TableSize* size = nullptr) {
    table = std::make_unique<CPanelTable>(host, FIRST, rows, columns, visible, size);
    host->build = [this](PanelBuilder& b) { table->mBuildControls(b, ROW_NEW); };
    return *table;
  }
  void build() { host->mBuildControls(); }
  void show() {
    host->mShow(PNL_OPEN_MODELESS);
    settle();
  }
  pel* find(int32_t ident) { return pnl_find(host->mGetRecord(), ident); }

  // The rows whose frames are not collapsed, in the table's order.
  std::vector<int> shownRows() {
    std::vector<int> rows;
    for (int r = 0; r < table->mRowCount(); ++r)
      if (pel* e = table->mCellElement(r, 0); e && !(e->parent->state & PEL_COLLAPSED)) rows.push_back(r);
    return rows;
  }
  std::vector<std::string> column(int c) {
    std::vector<std::string> texts;
    for (int r = 0; r < table->mRowCount(); ++r) texts.push_back(table->mGetCellText(r, c));
    return texts;
  }
  void click(int32_t ident, int32_t kind = CE_ACTION) {
    ControlEvent e{};
    e.kind = kind;
    e.ident = ident;
    PlacementDesc where{};
    host->mDispatchToComponents(e, where, nullptr);
  }

  static constexpr int32_t FIRST = 1000;
};

std::vector<int> table_rows(int first, int last) {
  std::vector<int> v;
  for (int r = first; r <= last; ++r) v.push_back(r);
  return v;
}

TEST(TableCellText, LongTextsAreCutToTheCapacityWithDotsAboveSix) {
  struct Case {
    int capacity;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {16, "Spot volume of the master gel", "Spot volume o..."},  // 13 characters and the dots
      {16, "exactly sixteen!", "exactly sixteen!"},
      {16, "short", "short"},
      {7, "abcdefghij", "abcd..."},
      {6, "abcdefghij", "abcdef"},
      {2, "abc", "ab"},
      {0, "abc", ""},
      {16, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    CTableCell cell(c.capacity);
    EXPECT_STREQ(cell.mGetText(), "");
    cell.mSetText(c.text);
    EXPECT_STREQ(cell.mGetText(), c.shown);
  }
}

TEST(TableCellText, CopiesKeepStateAndDataAndCutTheText) {
  CTableCell cell(16);
  cell.mSetText("abcdefghijkl");
  cell.m_on = true;
  cell.m_data[0] = 0x12345678;
  cell.m_data[1] = 0x9abcdef0;
  cell.m_ident = 77;
  CTableCell narrow(cell, 4);
  EXPECT_STREQ(narrow.mGetText(), "abcd");
  EXPECT_TRUE(narrow.m_on);
  EXPECT_EQ(narrow.mGetData(), 0x123456789abcdef0ull);
  EXPECT_EQ(narrow.m_ident, 77);
  CTableGraphicsCell graphics(cell, TableSize{40, 20});
  EXPECT_EQ(graphics.mCapacity(), 16);
  EXPECT_STREQ(graphics.mGetText(), "abcdefghijkl");
  EXPECT_EQ(graphics.mGetSize().width, 40);
  EXPECT_EQ(graphics.m_drawFunction, nullptr);
  // A text cell has no drawing size.
  cell.mSetSize(TableSize{5, 5});
  EXPECT_EQ(cell.mGetSize().width, 0);
}

TEST(TableCellRow, ARowOfNoColumnsIsRefused) {
  std::vector<std::unique_ptr<TableColumn>> none;
  EXPECT_THROW(TableCellRow{none}, CTLException);
  TableHost host;
  EXPECT_THROW(CPanelTable(&host, 10, 3, 0, 0, nullptr), CTLException);
}

// Reading a header, footer, corner or row-header cell never makes it, so
// reading alone does not make those rows appear.
TEST_F(PanelTableTest, ReadingHeaderCellsDoesNotMakeThem) {
  CPanelTable& t = make(3, 2);
  EXPECT_EQ(t.mGetCellText(TABLE_HEADER_ROW, 0), nullptr);
  EXPECT_EQ(t.mGetCellText(TABLE_FOOTER_ROW, 1), nullptr);
  EXPECT_EQ(t.mGetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS), nullptr);
  EXPECT_EQ(t.mGetCellText(1, TABLE_ROW_HEADERS), nullptr);
  EXPECT_EQ(t.mGetCellData(TABLE_HEADER_ROW, 0), 0u);
  EXPECT_FALSE(t.mIsCellChecked(TABLE_FOOTER_ROW, 0));
  EXPECT_FALSE(t.mHasHeaderRow());
  EXPECT_FALSE(t.mHasRowHeaders());
  // Outside the table: nothing, and nothing made.
  EXPECT_EQ(t.mGetCellText(3, 0), nullptr);
  EXPECT_EQ(t.mGetCellText(0, 2), nullptr);
  EXPECT_EQ(t.mGetCellText(-4, 0), nullptr);
  t.mSetCellText(0, 5, "ignored");
  build();
  EXPECT_EQ(find(t.mHeaderIdent(0)), nullptr);
  EXPECT_EQ(find(t.mFooterIdent(0)), nullptr);
  EXPECT_EQ(find(t.mRowHeaderIdent(0)), nullptr);
  EXPECT_EQ(find(FIRST + 10), nullptr);
  ASSERT_NE(find(FIRST + 1), nullptr);
  EXPECT_EQ(find(FIRST + 3)->child_count, 0);  // the header band holds an empty header row
}

// Every element of a table with all its parts has the ident its place gives.
TEST_F(PanelTableTest, AddressedHeaderCellsMakeTheirRowsWithTheIdentsOfTheGrid) {
  CPanelTable& t = make(3, 2);
  t.mSetCellText(TABLE_HEADER_ROW, 0, "Spot");
  t.mSetCellText(TABLE_HEADER_ROW, 1, "Volume");
  t.mSetCellText(TABLE_FOOTER_ROW, 1, "Total");
  t.mSetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS, "#");
  t.mSetCellText(TABLE_FOOTER_ROW, TABLE_ROW_HEADERS, "");
  for (int r = 0; r < 3; ++r) t.mFormatCell(r, TABLE_ROW_HEADERS, "%d", r + 1);
  EXPECT_TRUE(t.mHasHeaderRow());
  EXPECT_TRUE(t.mHasRowHeaders());
  build();
  const int C = 2, R = 3;
  EXPECT_EQ(t.mLastIdent(), FIRST + 12 + 2 * C + 2 * R + R * C);
  for (int32_t fixed = 0; fixed <= 6; ++fixed) EXPECT_NE(find(FIRST + fixed), nullptr) << fixed;
  EXPECT_NE(find(FIRST + 10), nullptr);
  EXPECT_NE(find(FIRST + 11), nullptr);
  for (int c = 0; c < C; ++c) {
    EXPECT_EQ(find(t.mHeaderIdent(c))->parent, find(FIRST + 3));
    EXPECT_EQ(find(t.mFooterIdent(c))->parent, find(FIRST + 4));
    EXPECT_EQ(t.mHeaderIdent(c), FIRST + 12 + c);
    EXPECT_EQ(t.mFooterIdent(c), FIRST + 12 + C + c);
  }
  for (int r = 0; r < R; ++r) {
    EXPECT_EQ(find(FIRST + 12 + 2 * C + r)->parent, find(FIRST + 5));
    EXPECT_EQ(find(FIRST + 12 + 2 * C + R + r)->parent, find(FIRST + 6));
    for (int c = 0; c < C; ++c) {
      pel* cell = find(FIRST + 12 + 2 * C + 2 * R + r * C + c);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->parent, find(FIRST + 12 + 2 * C + R + r));
      EXPECT_EQ(cell->width_group, FIRST + 12 + c);
      EXPECT_EQ(cell->height_group, FIRST + 12 + 2 * C + r);
      EXPECT_EQ(cell->kind, PEL_TEXT_INPUT);  // the default kind
    }
  }
  // The label elements show the cells' buffers: a new text needs no copy.
  t.mSetCellText(TABLE_HEADER_ROW, 1, "Area");
  EXPECT_EQ(panel_shown_text(find(t.mHeaderIdent(1))), "Area");
  // No scrolling was asked for.
  EXPECT_EQ(find(FIRST + 8), nullptr);
  EXPECT_EQ(find(FIRST + 9), nullptr);
}

TEST_F(PanelTableTest, TwelveRowsShowFiveAndScrollIntoTheWindow) {
  CPanelTable& t = make(12, 2, 5);
  for (int c = 0; c < 2; ++c) t.mSetColumnKind(c, TABLE_CELL_LABEL);
  for (int r = 0; r < 12; ++r) t.mFormatCell(r, 0, "row %d", r);
  build();
  ASSERT_NE(find(FIRST + 8), nullptr);  // the vertical scroll bar
  EXPECT_EQ(t.mRowWindow().visible, 5);
  EXPECT_EQ(shownRows(), table_rows(0, 4));
  EXPECT_EQ(t.mGetFirstVisibleRow(), TABLE_NOT_SHOWN);
  show();
  EXPECT_EQ(t.mGetFirstVisibleRow(), 0);
  t.mScrollToRow(9);
  EXPECT_EQ(shownRows(), table_rows(9, 11));
  EXPECT_EQ(t.mGetFirstVisibleRow(), 9);
  t.mScrollToRow(10);  // inside the window: nothing moves
  EXPECT_EQ(shownRows(), table_rows(9, 11));
  t.mScrollToRow(7);
  EXPECT_EQ(shownRows(), table_rows(3, 7));
  t.mScrollRowToTop(12);  // past the end: ignored
  EXPECT_EQ(shownRows(), table_rows(3, 7));
  // The grid and the row headers show the window of rows, and the grid is
  // no taller than five rows.
  EXPECT_EQ(find(FIRST + 6)->first_row, 3);
  EXPECT_EQ(find(FIRST + 6)->last_row, 7);
  pel* row = find(t.mRowFrameIdent(3));
  EXPECT_LE(find(FIRST + 6)->height, 5 * row->height + 2 * 1 + 2);
}

// The bar moves the range it follows; its event applies the new window.
TEST_F(PanelTableTest, TheScrollBarMovesTheWindowOfRows) {
  CPanelTable& t = make(12, 1, 5);
  build();
  show();
  pel* bar = find(FIRST + 8);
  ScrollBarRecord* r = scrollbar_record(bar);
  ASSERT_NE(r, nullptr);
  for (int action : {SCROLLBAR_ARROW_FORWARD, SCROLLBAR_ARROW_FORWARD, SCROLLBAR_PAGE_FORWARD}) {
    ASSERT_TRUE(r->callback(host->mGetRecord(), bar, r, action, 0));
    click(FIRST + 8, CE_SCROLL);
  }
  EXPECT_EQ(shownRows(), table_rows(7, 11));
  EXPECT_EQ(t.mGetFirstVisibleRow(), 7);
}

TEST_F(PanelTableTest, AdvancingTheEditRowScrollsAtTheWindowsEndAndStopsAtTheLastRow) {
  CPanelTable& t = make(12, 1, 5);
  build();
  show();
  t.mAdvanceEditRow(t.mBodyIdent(4, 0));
  EXPECT_EQ(shownRows(), table_rows(1, 5));
  EXPECT_EQ(host->mGetFocusIdent(), t.mBodyIdent(5, 0));
  t.mScrollUpRow(t.mBodyIdent(1, 0));
  EXPECT_EQ(shownRows(), table_rows(0, 4));
  EXPECT_EQ(host->mGetFocusIdent(), t.mBodyIdent(0, 0));
  t.mScrollToRow(11);  // a row below the window becomes its first
  EXPECT_EQ(shownRows(), table_rows(11, 11));
  host->mSetFocus(t.mBodyIdent(11, 0), 0);
  t.mAdvanceEditRow(t.mBodyIdent(11, 0));
  EXPECT_EQ(shownRows(), table_rows(11, 11));
  EXPECT_EQ(host->mGetFocusIdent(), t.mBodyIdent(11, 0));
}

// Integer keys compare without overflow, at both ends of 32 and 64 bits.
TEST_F(PanelTableTest, IntegerSortsOrderExtremeValues) {
  const std::vector<std::string> values = {"5", "2147483647", "-2147483648", "9223372036854775807", "-3",
                                           "-9223372036854775808", "0"};
  CPanelTable& t = make(static_cast<int>(values.size()), 2);
  t.mSetColumnWidth(0, 24);
  t.mSetCellText(TABLE_HEADER_ROW, 0, "n");
  t.mSetCellText(TABLE_HEADER_ROW, 1, "name");
  t.mSetColumnType(1, TABLE_SORT_TEXT);
  t.mSetColumnType(0, TABLE_SORT_INTEGER);
  for (size_t r = 0; r < values.size(); ++r) t.mSetCellText(static_cast<int>(r), 0, values[r].c_str());
  build();
  EXPECT_EQ(t.mGetSortColumn(), 0);  // the first sortable column counts as sorted, unsorted
  EXPECT_EQ(column(0), values);
  t.mSortByColumn(1);
  t.mSortByColumn(0);
  const std::vector<std::string> ascending = {"-9223372036854775808", "-2147483648", "-3", "0", "5", "2147483647",
                                              "9223372036854775807"};
  EXPECT_EQ(column(0), ascending);
  t.mSortByColumn(0);
  EXPECT_EQ(column(0), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

TEST_F(PanelTableTest, HeaderClicksSortAndReverseAndMarkTheSortedColumn) {
  CPanelTable& t = make(4, 3);
  t.mSetColumnType(0, TABLE_SORT_REAL);
  t.mSetColumnType(1, TABLE_SORT_TEXT_NOCASE);
  const char* reals[] = {"2.5", "-1", "10", "2.25"};
  const char* names[] = {"beta", "Alpha", "delta", "Gamma"};
  for (int r = 0; r < 4; ++r) {
    t.mSetCellText(r, 0, reals[r]);
    t.mSetCellText(r, 1, names[r]);
    t.mSetCellText(r, 2, names[r]);
  }
  for (int c = 0; c < 3; ++c) t.mSetCellText(TABLE_HEADER_ROW, c, "h");
  build();
  // The column marked at the build sorts descending on its first click.
  click(t.mHeaderIdent(0));
  EXPECT_EQ(column(0), (std::vector<std::string>{"10", "2.5", "2.25", "-1"}));
  const int up = icon_number("ScrollUpWinIcon"), down = icon_number("ScrollDownWinIcon");
  EXPECT_EQ(find(t.mHeaderIdent(0))->image[0], down);
  EXPECT_EQ(t.mGetClickedRow(), TABLE_HEADER_ROW);
  EXPECT_FALSE(t.mWasCellClicked());
  // Any other sortable column sorts ascending first, then reverses.
  click(t.mHeaderIdent(1));
  EXPECT_EQ(column(1), (std::vector<std::string>{"Alpha", "beta", "delta", "Gamma"}));
  EXPECT_EQ(find(t.mHeaderIdent(1))->image[0], up);
  EXPECT_EQ(find(t.mHeaderIdent(0))->image[0], 0);
  click(t.mHeaderIdent(1));
  EXPECT_EQ(column(1), (std::vector<std::string>{"Gamma", "delta", "beta", "Alpha"}));
  // The rows moved as wholes, and the row frames show them in that order.
  EXPECT_EQ(column(2), column(1));
  pel* grid = find(FIRST + 6);
  for (int r = 0; r + 1 < 4; ++r) EXPECT_LT(grid->children[r]->row, grid->children[r + 1]->row);
  EXPECT_EQ(grid->children[0], t.mCellElement(0, 0)->parent);
  // An unsortable column changes nothing, and the clicked cell stays.
  click(t.mBodyIdent(0, 2));
  std::vector<std::string> before = column(1);
  t.mSortByColumn(2);
  click(t.mHeaderIdent(2));
  EXPECT_EQ(column(1), before);
  t.mSortByColumn(1);
  EXPECT_EQ(t.mGetClickedColumn(), 2);
}

// After a sort a click on a cell element names the row the cell now stands
// in, and the text read back is the clicked one.
TEST_F(PanelTableTest, ClicksAfterASortNameTheRowsTheCellsMovedTo) {
  CPanelTable& t = make(4, 2);
  t.mSetColumnType(0, TABLE_SORT_INTEGER);
  const char* values[] = {"40", "10", "30", "20"};
  for (int r = 0; r < 4; ++r) {
    t.mSetCellText(r, 0, values[r]);
    t.mFormatCell(r, 1, "built %d", r);
    t.mFormatCell(r, TABLE_ROW_HEADERS, "h%d", r);
  }
  t.mSetCellText(TABLE_HEADER_ROW, 0, "value");
  build();
  t.mSortByColumn(TABLE_ROW_HEADERS);  // not sortable: nothing moves
  t.mSortByColumn(0);
  t.mSortByColumn(0);  // descending, then ascending
  ASSERT_EQ(column(0), (std::vector<std::string>{"10", "20", "30", "40"}));
  // The element built for row 0 ("40") now stands last.
  click(t.mBodyIdent(0, 1));
  EXPECT_TRUE(t.mWasCellClicked());
  EXPECT_EQ(t.mGetClickedRow(), 3);
  EXPECT_EQ(t.mGetClickedColumn(), 1);
  EXPECT_STREQ(t.mGetClickedCellText(), "built 0");
  click(t.mRowHeaderIdent(1), CE_DOUBLE_CLICK);
  EXPECT_EQ(t.mGetClickedRow(), 0);
  EXPECT_EQ(t.mGetClickedColumn(), TABLE_ROW_HEADERS);
  EXPECT_TRUE(t.mWasDoubleClick());
  EXPECT_STREQ(t.mGetClickedCellText(), "h1");
  // The element operations address the sorted order too.
  t.mSetCellIcon(3, 1, 5, false);
  EXPECT_EQ(find(t.mBodyIdent(0, 1))->image[0], 5);
  // A check toggle's on state goes into the cell of its current row.
  EXPECT_EQ(t.mCellElement(3, 1), find(t.mBodyIdent(0, 1)));
}

TEST_F(PanelTableTest, OnStateSortsAndColumnWidthsOfABuiltTableKeepTheElementsOnTheirCells) {
  CPanelTable& t = make(3, 2);
  t.mSetColumnKind(0, TABLE_CELL_CHECK_BOX);
  t.mSetColumnKind(1, TABLE_CELL_LABEL);
  t.mSetColumnType(0, TABLE_SORT_ON_STATE);
  for (int r = 0; r < 3; ++r) t.mFormatCell(r, 1, "row %d with a long name", r);
  build();
  EXPECT_STREQ(t.mGetCellText(0, 1), "row 0 with a ...");
  t.mSetCellChecked(0, 0, true);
  t.mSetCellChecked(2, 0, true);
  // Without a header row no column counts as sorted: the first sort ascends.
  t.mSortByColumn(0);
  EXPECT_EQ(column(1), (std::vector<std::string>{"row 1 with a ...", "row 0 with a ...", "row 2 with a ..."}));
  EXPECT_FALSE(t.mIsCellChecked(0, 0));
  EXPECT_TRUE(t.mIsCellChecked(1, 0));
  // Re-made cells: the elements show the new buffers.
  t.mSetColumnWidth(1, 5);
  EXPECT_STREQ(t.mGetCellText(0, 1), "row 1");
  EXPECT_EQ(panel_shown_text(t.mCellElement(0, 1)), "row 1");
  t.mSetCellText(0, 1, "new");
  EXPECT_EQ(panel_shown_text(t.mCellElement(0, 1)), "new");
}

// The element frees its guide text with itself: it keeps a copy, never the
// caller's buffer. Element operations before the build do nothing.
TEST_F(PanelTableTest, GuideTextsAreCopiedAndElementOperationsWaitForTheBuild) {
  CPanelTable& t = make(2, 1);
  t.mSetCellChecked(0, 0, true);
  t.mSetCellIcon(0, 0, 5, true);
  EXPECT_FALSE(t.mIsCellChecked(0, 0));
  EXPECT_EQ(t.mCellElement(0, 0), nullptr);
  build();
  char guide[] = "Volume of the spot";
  t.mSetCellGuideText(1, 0, guide, false);
  guide[0] = 'X';
  ASSERT_NE(t.mCellElement(1, 0)->message, nullptr);
  EXPECT_STREQ(t.mCellElement(1, 0)->message, "Volume of the spot");
  table.reset();  // frees the elements with their texts
  EXPECT_EQ(find(FIRST), nullptr);
}

TEST_F(PanelTableTest, RightClicksReportTheCellAndAPointPlacement) {
  struct Recording : CPanelTable {
    using CPanelTable::CPanelTable;
    int row = 99, column = 99;
    int mOnCellRightClick(int r, int c, PlacementDesc* placement) override {
      row = r;
      column = c;
      EXPECT_NE(placement, nullptr);
      return 0;
    }
  };
  auto* t = new Recording(host, FIRST, 2, 2, 0, nullptr);
  table.reset(t);
  host->build = [t](PanelBuilder& b) { t->mBuildControls(b, ROW_NEW); };
  t->mSetCellText(TABLE_HEADER_ROW, 1, "h");
  show();
  ControlEvent e{};
  e.kind = CE_RIGHT_PRESS;
  e.ident = t->mBodyIdent(1, 0);
  e.x = 12;
  e.y = 7;
  PlacementDesc where{};
  host->mDispatchToComponents(e, where, nullptr);
  EXPECT_EQ(t->row, 1);
  EXPECT_EQ(t->column, 0);
  EXPECT_EQ(t->mGetPlacementDesc().kind, PLACE_POINT);
  e.ident = t->mHeaderIdent(1);
  host->mDispatchToComponents(e, where, nullptr);
  EXPECT_EQ(t->row, TABLE_HEADER_ROW);
  EXPECT_EQ(t->column, 1);
}

TEST_F(PanelTableTest, ATableWiderThanItsLimitScrollsItsColumns) {
  TableSize size{150, 0};
  CPanelTable& t = make(3, 6, 0, &size);
  for (int c = 0; c < 6; ++c) {
    t.mSetColumnKind(c, TABLE_CELL_LABEL);
    t.mFormatCell(TABLE_HEADER_ROW, c, "column %d", c);
  }
  build();
  ASSERT_NE(find(FIRST + 9), nullptr);
  const ScrollRange& w = t.mColumnWindow();
  EXPECT_EQ(w.total, 6);
  EXPECT_GE(w.visible, 1);
  EXPECT_LT(w.visible, 6);
  EXPECT_TRUE(find(t.mBodyIdent(0, 5))->state & PEL_COLLAPSED);
  EXPECT_FALSE(find(t.mBodyIdent(0, 0))->state & PEL_COLLAPSED);
  EXPECT_TRUE(find(t.mHeaderIdent(5))->state & PEL_COLLAPSED);
}

}  // namespace
