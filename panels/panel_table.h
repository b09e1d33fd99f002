// The table component: a grid of rows x columns of cells, each shown by one
// element of its column's kind, with optional header and footer rows, a
// row-header column and its corner cells, scrolling by collapsing the rows
// and columns outside a window, sorting by a column on a header click, and
// stepping through editable cells. The cells own the text buffers their
// elements show, so a redraw shows a changed text.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "panels/panel_component.h"
#include "panels/scroll_bars.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

// The drawing size of a graphics cell, and the largest size of a table.
struct TableSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Cell kinds: the element that shows a cell.
enum : int {
  TABLE_CELL_LABEL = 0,
  TABLE_CELL_INPUT = 1,
  TABLE_CELL_FIELD = 2,
  TABLE_CELL_CHECK_TOGGLE = 3,
  TABLE_CELL_CHECK_BOX = 4,
  TABLE_CELL_TOGGLE = 5,
  TABLE_CELL_RADIO = 6,
  TABLE_CELL_DRAWING = 7,
  TABLE_CELL_BUTTON_WINDOW = 8,
};

// Sort types of a column.
enum : int {
  TABLE_SORT_NONE = 0,
  TABLE_SORT_INTEGER = 1,
  TABLE_SORT_REAL = 2,
  TABLE_SORT_TEXT = 3,
  TABLE_SORT_TEXT_NOCASE = 4,
  TABLE_SORT_ON_STATE = 5,
};

// Addresses beside the ordinary rows and columns.
constexpr int TABLE_HEADER_ROW = -2;
constexpr int TABLE_FOOTER_ROW = -3;
constexpr int TABLE_ROW_HEADERS = -2;  // the row-header column
constexpr int TABLE_NO_SORT = -1;
constexpr int TABLE_DEFAULT_WIDTH = 16;
// What the first visible row answers while the table cannot be seen.
constexpr int TABLE_NOT_SHOWN = 0xffff;

class CTableGraphicsCell;

class CTableCell {
 public:
  explicit CTableCell(int capacity = TABLE_DEFAULT_WIDTH);
  // A copy with another capacity: the text cut to it; state, data and ident
  // kept.
  CTableCell(const CTableCell& other, int capacity);
  explicit CTableCell(const CTableGraphicsCell& other);
  virtual ~CTableCell();
  CTableCell(const CTableCell&) = delete;
  CTableCell& operator=(const CTableCell&) = delete;

  // A text cell has no drawing: it ignores the size and the callbacks.
  virtual void mSetSize(const TableSize& /*size*/) {}
  virtual TableSize mGetSize() const { return {}; }
  virtual void mSetDrawCallback(handler_callback /*function*/, void* /*object*/) {}
  virtual void mSetPointerCallback(handler_callback /*function*/, void* /*object*/) {}

  // A text longer than the capacity is cut to it, and ends in "..." when
  // the capacity leaves room for more than the dots.
  void mSetText(const char* text);
  const char* mGetText() const { return m_text; }
  int mCapacity() const { return m_capacity; }
  uint64_t mGetData() const { return (uint64_t{m_data[0]} << 32) | m_data[1]; }

  // The buffer the cell's element shows (capacity + 1 bytes); elements that
  // show a text keep the address of this pointer.
  char* m_text = nullptr;
  bool m_on = false;
  uint32_t m_data[2] = {0, 0};
  int32_t m_ident = 0;

 private:
  std::unique_ptr<char[]> m_buffer;
  int m_capacity;
};

class CTableGraphicsCell : public CTableCell {
 public:
  explicit CTableGraphicsCell(const TableSize& size);
  // Text, state, data and ident of the other cell; no callbacks.
  CTableGraphicsCell(const CTableCell& other, const TableSize& size);

  void mSetSize(const TableSize& size) override { m_size = size; }
  TableSize mGetSize() const override { return m_size; }
  void mSetDrawCallback(handler_callback function, void* object) override {
    m_drawFunction = function;
    m_drawObject = object;
  }
  void mSetPointerCallback(handler_callback function, void* object) override {
    m_pointerFunction = function;
    m_pointerObject = object;
  }

  TableSize m_size;
  handler_callback m_drawFunction = nullptr;
  void* m_drawObject = nullptr;
  handler_callback m_pointerFunction = nullptr;
  void* m_pointerObject = nullptr;
};

struct TableColumn {
  explicit TableColumn(bool row_headers);
  // The cell elements' margins: top 1, bottom 0, left the left margin (1
  // when 0), right the right margin.
  void mApplyMargins(pel* e) const;

  int m_kind;
  int m_rowHeaderKind = TABLE_CELL_LABEL;
  int m_footerKind = TABLE_CELL_LABEL;
  int m_width = TABLE_DEFAULT_WIDTH;
  int m_borderWidth = 0;
  int m_leftMargin = 0;
  int m_rightMargin = 0;
  int m_sortType = TABLE_SORT_NONE;
  bool m_ascending = true;
  TableSize m_size;
};

struct TableCellRow {
  // One cell per column record, each with its column's width; a row of no
  // cells is refused with CTLException.
  explicit TableCellRow(const std::vector<std::unique_ptr<TableColumn>>& columns);
  int m_count;
  std::vector<std::unique_ptr<CTableCell>> m_cells;
};

class CPanelTable : public CPanelComponent {
 public:
  // The size (may be null) gives the largest width and height in pixels (0:
  // none).
  CPanelTable(CPanel* panel, int32_t first_ident, int rows, int columns, int visible_rows, const TableSize* size);
  ~CPanelTable() override;
  // How far past its first ident a table of the size numbers its elements
  // (its last ident is the first one plus this).
  static int64_t sIdentSpan(int rows, int columns);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;

  // Column settings; column -2 is the row-header column, any other column
  // outside the table changes nothing.
  void mSetColumnKind(int column, int kind);
  void mSetColumnStyle(int column, int row_header_kind);
  void mSetColumnAttr(int column, int footer_kind);
  void mSetColumnType(int column, int sort_type);
  void mSetColumnBorderWidth(int column, int width);
  void mSetColumnMargins(int column, int left, int right);
  void mSetColumnWidth(int column, int characters);
  void mSetHeader2Width(int column, int characters);
  void mSetColumnSize(int column, const TableSize& size);

  // Cells: row -2 the header row, -3 the footer row, column -2 the row
  // headers. Addressing a header, footer, corner or row-header cell makes
  // it (that is what makes those rows appear at the build); reading one
  // never does.
  std::unique_ptr<CTableCell>* mCellSlot(int row, int column);
  CTableCell* mFindCell(int row, int column) const;
  void mSetCellText(int row, int column, const char* text);
  void mFormatCell(int row, int column, const char* format, ...) __attribute__((format(printf, 4, 5)));
  const char* mGetCellText(int row, int column) const;
  const char* mGetClickedCellText() const;
  void mSetCellData(int row, int column, uint32_t word1, uint32_t word2);
  uint64_t mGetCellData(int row, int column) const;
  void mSetCellDrawCallback(int row, int column, handler_callback function, void* object);
  void mSetCellPointerCallback(int row, int column, handler_callback function, void* object);

  // On the built elements; nothing before the build.
  void mSetCellChecked(int row, int column, bool on);
  bool mIsCellChecked(int row, int column) const;
  void mEnableCell(int row, int column, bool enable);
  void mEnableColumn(int column, bool enable);
  void mSetCellColour(int row, int column, int tag, bool redraw);
  void mSetCellForeground(int row, int column, int tag, bool redraw);
  void mSetCellBackground(int row, int column, int tag, bool redraw);
  void mSetCellIcon(int row, int column, int icon, bool redraw);
  void mSetCellGuideText(int row, int column, const char* text, bool redraw);
  void mRedraw();
  void mRedrawCell(int row, int column);

  bool mHasHeaderRow() const { return m_headerCells != nullptr; }
  bool mHasRowHeaders() const { return !m_rowHeaderCells.empty(); }
  int mGetClickedRow() const { return m_clickedRow; }
  int mGetClickedColumn() const { return m_clickedColumn; }
  bool mWasCellClicked() const { return m_cellClicked; }
  bool mWasDoubleClick() const { return m_doubleClick; }
  PlacementDesc mGetPlacementDesc() const { return m_rightClickPlacement; }
  int mGetFirstVisibleRow() const;
  int mGetSortColumn() const { return m_sortColumn; }
  bool mIsBuilt() const { return m_built; }
  int mRowCount() const { return m_rows; }
  int mVisibleRows() const { return m_visibleRows; }
  int mColumnCount() const { return m_columns; }
  const ScrollRange& mRowWindow() const { return m_vRange; }
  const ScrollRange& mColumnWindow() const { return m_hRange; }

  // Idents of the elements, by the row they were built in.
  int32_t mHeaderIdent(int column) const { return m_firstIdent + 12 + column; }
  int32_t mFooterIdent(int column) const { return m_firstIdent + 12 + m_columns + column; }
  int32_t mRowHeaderIdent(int built_row) const { return m_firstIdent + 12 + 2 * m_columns + built_row; }
  int32_t mRowFrameIdent(int built_row) const { return m_firstIdent + 12 + 2 * m_columns + m_rows + built_row; }
  int32_t mBodyIdent(int built_row, int column) const {
    return m_firstIdent + 12 + 2 * m_columns + 2 * m_rows + built_row * m_columns + column;
  }
  // The element of a cell as the table now orders its rows; null before
  // the build.
  pel* mCellElement(int row, int column) const;

  void mScrollToRow(int row);
  void mScrollRowToTop(int row);
  void mAdvanceEditRow(int32_t ident);
  void mScrollUpRow(int32_t ident);
  void mSortByColumn(int column);

  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnScrollBarEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnRightButton(ControlEvent& event, PlacementDesc& placement) override;
  virtual int mOnCellRightClick(int row, int column, PlacementDesc* placement);

  // Public, as callers set them before the build.
  int m_outerBorder = 3;
  int m_outerSpace = 3;
  int m_minCellWidth = 0;
  int m_minCellHeight = 0;
  bool m_plainHeader = false;
  uint32_t m_inputKind = 0;

 private:
  TableColumn* mColumnRecord(int column) const;
  pel* mFind(int32_t ident) const;
  bool mCanRedraw() const;
  void mRedrawIdent(int32_t ident);
  // The row and column that an element's ident stands for in the current
  // order; false for idents outside the cells and row headers.
  bool mLocate(int32_t ident, int* row, int* column) const;
  void mRebuildCells(int column, int characters, bool footer_only);
  // Puts a new cell into a slot; a built element is pointed at its buffer.
  void mReplaceCell(std::unique_ptr<CTableCell>* slot, std::unique_ptr<CTableCell> cell);
  void mBindElement(pel* e, CTableCell* cell) const;
  pel* mBuildCell(PanelBuilder& builder, CTableCell* cell, int32_t ident, int row_mode, int kind, int column,
                  int32_t width_group, int32_t height_group, bool body);
  void mInitRowWindow();
  void mApplyRowWindow();
  void mSetFirstRow(int row);
  void mInitColumnWindow();
  bool mApplyColumnWindowToRow(pel* list);
  bool mApplyColumnWindow();
  void mRelayout();

  int m_rows;
  int m_columns;
  int m_visibleRows;
  int m_maxWidth = 0;
  int m_maxHeight = 0;
  std::vector<std::unique_ptr<TableCellRow>> m_cellRows;
  std::vector<std::unique_ptr<TableColumn>> m_columnRecords;
  std::unique_ptr<TableCellRow> m_headerCells;
  std::unique_ptr<TableCellRow> m_footerCells;
  std::unique_ptr<TableColumn> m_rowHeaderColumn;
  std::vector<std::unique_ptr<CTableCell>> m_rowHeaderCells;
  std::unique_ptr<CTableCell> m_corner;
  std::unique_ptr<CTableCell> m_footerCorner;
  ScrollRange m_vRange{};
  ScrollRange m_hRange{};
  bool m_vScroll = false;
  bool m_hScroll = false;
  int m_rowHeight = 0;
  // The widths the column window counts, measured at the build.
  std::vector<int> m_columnWidths;
  int m_sortColumn = TABLE_NO_SORT;
  bool m_built = false;
  // The row each built row's elements now stand in, and the other way.
  std::vector<int> m_rowOfBuilt;
  std::vector<int> m_builtOfRow;
  int m_clickedRow = -1;
  int m_clickedColumn = -1;
  bool m_cellClicked = false;
  bool m_doubleClick = false;
  PlacementDesc m_rightClickPlacement{};
};
