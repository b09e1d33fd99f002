// The list component of the toolkit: a scrolling list of rows (a text with
// an optional icon), one or more of them selected, optional columns under
// title buttons, sorting by a column, reordering and range selection by
// dragging, column resizing by dragging the titles, and a saved state of
// its scroll position, selection and column widths.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_component.h"
#include "panels/scroll_bars.h"
#include "window/graphics/color_table.h"

class CPanel;
class PanelBuilder;

// Offsets of the list's controls from its first ident; the rows follow.
enum : int32_t {
  MSL_OUTER_FRAME = 0,
  MSL_TITLE_FRAME = 1,
  MSL_ROW_FRAME = 2,
  MSL_HORIZONTAL_BAR = 4,
  MSL_FIRST_ROW = 5,
};

// Sort kinds and directions.
enum : int {
  MSL_SORT_TEXT_NO_CASE = 0,
  MSL_SORT_TEXT = 1,
  MSL_SORT_INTEGER = 2,
  MSL_SORT_REAL = 3,
};
enum : int { MSL_ASCENDING = 0, MSL_DESCENDING = 1 };

// Modifier bits of a click's key state.
enum : uint32_t { MSL_KEY_SHIFT = 0x1, MSL_KEY_CONTROL = 0x4 };

// The list's own font, and the font of lists with columns.
constexpr int MSL_DEFAULT_FONT = 26;
constexpr int MSL_COLUMN_FONT = 0;
// The icon that iconless rows show once any row has one, so texts line up.
constexpr int MSL_BLANK_ICON = 303;  // Blank16Icon
// Cursors while a row is dragged: reordering, range selection.
constexpr int MSL_REORDER_CURSOR = 6;
constexpr int MSL_RANGE_CURSOR = 1;
// A column never gets narrower than this many character widths by a drag.
constexpr int MSL_MIN_COLUMN_CHARS = 10;
// Sort keys of this length or longer do not compare.
constexpr size_t MSL_MAX_KEY_LENGTH = 1024;

struct MultiSelectRow {
  int32_t ident = 0;      // stays with the row when rows move
  std::string text;       // with columns: the values separated by tabs
  int64_t data = 0;       // the caller's
  std::string key;        // a second text to find rows by
  int icon = 0;           // 0: none
  ColorSpec colour{};     // the element's text colour
  int font = MSL_DEFAULT_FONT;
  bool selected = false;
  bool enabled = true;
};

struct MultiSelectState {
  int first_visible = 0;
  int first_selected = -1;
  int32_t anchor_ident = -1;
  std::vector<int16_t> column_widths;
};

class CMultiSelectList : public CPanelComponent {
 public:
  CMultiSelectList(CPanel* panel, int32_t first_ident, int visible_rows, int width_chars, bool multi_select,
                   int default_icon);
  ~CMultiSelectList() override;

  // Options, all off after construction.
  // Rows keep the alternating backgrounds the builder gives them.
  void mSetPlainRows(bool zebra) { m_zebraRows = zebra; }
  void mSetDragMark(bool on) { m_dragMark = on; }
  void mSetRangeDrag(bool on) { m_rangeDrag = on; }
  void mSetReorderDrag(bool on) { m_reorderDrag = on; }
  void mSetReadOnly(bool on) { m_readOnly = on; }
  void mSetColumnResizing(bool on) { m_columnResizing = on; }
  void mSetFixedHeader(bool on);
  void mSetHeaderRow(bool on);
  void mSetFont(int font);
  // The last ident of the owner's range that the list may own (none after
  // construction): rows and titles that would pass it take idents of a
  // block the panel spares, so that the controls after the owner's range
  // never share an ident with a row.
  void mSetLastOwnIdent(int32_t last) { m_lastOwnIdent = last; }

  // Columns (before the build).
  void mSetColumnCount(int count);
  void mAddColumn(int width_chars, const char* title);
  void mSetColumnTitle(int column, const char* title);
  void mSetColumnWidth(int column, int chars);
  int mColumnCount() const { return static_cast<int>(m_widths.size()); }
  const std::vector<int16_t>& mColumnWidths() const { return m_widths; }

  // Rows. Every operation ignores a row outside the list; a change of a
  // built list reaches the row's element at once.
  int mAddRow(const char* text, int icon);
  int mAddRowWithData(const char* text, int icon, int64_t data);
  int mRowCount() const { return static_cast<int>(m_rows.size()); }
  // Drops every row (a list being refilled; a built list is cleared first
  // with mSaveSizeAndClear).
  void mClearRows();
  const MultiSelectRow* mRow(int row) const;
  void mSetRowText(int row, const char* text);
  std::string mGetRowText(int row) const;
  void mSetRowText2(int row, const char* key);
  std::string mGetRowText2(int row) const;
  void mSetRowData(int row, int64_t data);
  int64_t mGetRowData(int row) const;
  void mSetRowIcon(int row, int icon);
  void mSetRowColour(int row, int colour_tag);
  void mSetRowEnabled(int row, bool enabled);

  // Selection.
  void mSetSelected(int row, bool selected);
  void mToggleRow(int row);
  void mSelectOnly(int row);
  void mSelectAll();
  void mClearSelection();
  bool mIsSelected(int row) const;
  int mCountSelected() const;
  int mFirstSelected() const;
  // From the nearest selected block above the row (else below it) to the row.
  void mSelectRange(int row);

  // Finding.
  int mFindRowByKey(const char* key) const;
  int mSelectRowsByKey(const char* key, bool selected);
  // Throws CTLException "Row ident not found".
  int mRowIndex(int32_t ident) const;

  void mSwapRows(int i, int j);
  // A stable sort by the column's tab-separated field, then the rows are
  // built again.
  void mSortRows(int column, int kind, int direction);
  void mRebuildRows();

  // Scrolling and size.
  int mGetScrollRow() const;
  void mScrollTo(int row);
  void mScrollToRow(int row);
  // 3 when the list's size changed, else 0.
  int mResizeRows(int width_change, int height_change, bool limit);
  void mRelayout();
  void mSaveSizeAndClear();

  std::unique_ptr<MultiSelectState> mSaveState() const;
  void mRestoreState(const MultiSelectState& state);

  // What the owner reads after an event.
  int mCurrentRow() const { return m_currentRow; }
  int mClickedColumn() const { return m_clickedColumn; }
  bool mWasDoubleClick() const { return m_doubleClick; }
  bool mHitRow() const { return m_hitRow; }
  bool mIsBuilt() const { return m_built; }
  int mVisibleRows() const { return m_visibleRows; }
  int mWidthChars() const { return m_widthChars; }
  int32_t mTitleIdent(int column) const;
  int32_t mRowFrameIdent() const { return m_firstIdent + MSL_ROW_FRAME; }
  const ScrollRange& mHorizontalRange() const { return m_hrange; }
  // The sort last made (column, kind, direction), -1 before any.
  int mSortColumn() const { return m_sortColumn; }

  // Component operations.
  // Its own range and the spare idents its rows took.
  bool mOwnsControl(int32_t ident) const override;
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnScrollBarEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnRightButton(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
  virtual int mOnTitleDrag(ControlEvent& event, PlacementDesc& placement);

  // The width a title drag may move (limited; 0 refuses), with the column
  // that gives or takes it.
  int mLimitTitleDrag(int column, int delta, int* other) const;
  int mLimitWidthChange(int delta, int* column) const;
  void mResizeColumn(int column, int delta, int other);

 private:
  void mApplyRowState(int row);
  void mBuildTitles(PanelBuilder& titles);
  void mBuildRows(PanelBuilder& list);
  pel* mBuildRow(PanelBuilder& list, const MultiSelectRow& row);
  void mSizeRows();
  void mPlaceTitles();
  void mSetColumnStops();
  void mClickRow(int row, uint32_t keys);
  int mDragTarget(int anchor, int y);
  void mShowRowBar();
  void mRefresh();
  void mMeasureIcons();
  int mCharsOfIcon() const;
  int32_t mTakeIdent() { return mTakeIdents(1); }
  // The first of count idents in a row (the titles are numbered from the
  // first).
  int32_t mTakeIdents(int count);
  pel* mElement(int32_t ident) const;
  pnl* mRecord() const;
  void mEndDragCursor();
  bool mIsTitle(int32_t ident) const;
  bool mValid(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }

  int m_visibleRows;
  int m_widthChars;
  int m_widestChars = 0;
  int m_iconWidth = 0, m_iconHeight = 0;
  bool m_multiSelect;
  int m_defaultIcon;
  bool m_zebraRows = false, m_dragMark = false, m_rangeDrag = false, m_reorderDrag = false;
  bool m_fixedHeader = false, m_readOnly = false, m_columnResizing = false, m_headerRow = false;
  int m_font = MSL_DEFAULT_FONT;
  int m_charWidth = 0, m_charHeight = 0;
  std::vector<int16_t> m_widths;
  std::vector<int16_t> m_naturalWidths;
  std::vector<std::string> m_titles;
  std::vector<MultiSelectRow> m_rows;
  int m_currentRow = -1;
  int m_clickedColumn = -1;
  bool m_doubleClick = false;
  bool m_hitRow = false;
  int32_t m_holderIdent = -1;
  // The next ident a row or title takes; rows added after the build take
  // idents past the titles'. Clearing the rows of an unbuilt list starts
  // them at the first row's again.
  int32_t m_nextIdent;
  int32_t m_firstTitle = -1, m_lastTitle = -1;
  // Past m_lastOwnIdent (0: no limit) idents come from the spare block of
  // the panel, taken at the first need and kept: from its first ident up
  // to one before m_spareEnd the idents are in use.
  int32_t m_lastOwnIdent = 0;
  int32_t m_spareFirst = -1, m_spareEnd = -1;
  bool m_inSpare = false;
  ScrollRange m_hrange{};
  bool m_needsHorizontalBar = false;
  int m_scrollAfterBuild = -1;
  bool m_built = false;
  bool m_dragging = false;
  bool m_swallowClick = false;
  bool m_cursorPushed = false;
  bool m_titleMoved = false;
  int m_dragX = 0, m_dragY = 0;
  int32_t m_dragTitle = -1;
  int32_t m_anchorIdent = -1;
  int m_rowHeight = 0;
  int m_sortColumn = -1, m_sortKind = -1, m_sortDirection = -1;
  // Size limits of the row elements kept across rebuilds.
  int m_savedMinWidth = 0, m_savedMaxWidth = 0, m_savedMinHeight = 0, m_savedMaxHeight = 0;
};

// Whether a column of any list is being resized by a title drag now.
bool msl_column_resize_active();
// Back to a fresh start (no resize under way).
void multi_select_list_reset();
