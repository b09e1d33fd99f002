/*
 * Lays out a scrollable, sortable grid of cells as nested panel frames, with optional row headers,
 * header row and footer row. Callers first set up columns and cells; mBuildControls then makes
 * elements that point into the cell buffers and measures them to decide on scroll bars. Later cell
 * calls go from row and column to the cell, to its ident, to the element. Sorting moves cells and
 * frames together while their idents stay with them, so events are mapped back through
 * m_rowOfBuilt. Scrolling collapses what lies outside m_vRange and m_hRange and lays the table out
 * again.
 */
#include "panels/panel_table.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"

namespace {

constexpr const char* TABLE_ERROR = "HA";

// Offsets of the fixed idents from the table's first ident.
enum : int32_t {
  TABLE_OUTER = 0, TABLE_HEADER_BAND = 1, TABLE_FOOTER_BAND = 2, TABLE_HEADER_FRAME = 3,
  TABLE_FOOTER_FRAME = 4, TABLE_ROW_HEADER_FRAME = 5, TABLE_GRID = 6, TABLE_SPACER = 7,
  TABLE_VERTICAL_BAR = 8, TABLE_HORIZONTAL_BAR = 9, TABLE_CORNER = 10, TABLE_FOOTER_CORNER = 11,
  // From here on the offsets depend on the table's size: two runs of one ident per column, two
  // runs of one ident per row, then the body cells row by row. sIdentSpan and mLocate both rest on
  // this order, so a change to one needs the other.
  TABLE_FIRST_CELL = 12,
};

// The outer frame's etched look when it has a border.
constexpr int16_t TABLE_OUTER_STYLE = PEL_FRAME_ETCHED;  // 256
static_assert(TABLE_OUTER_STYLE == 256);
constexpr int TABLE_HEADER_RIGHT_MARGIN = 16;
constexpr int TABLE_HBAR_RIGHT_MARGIN = 18;
constexpr int TABLE_BAR_GAP = 2;

// Alignments of the cell kinds.
constexpr uint8_t TABLE_ALIGN_TEXT = PEL_ALIGN_LEFT | PEL_ALIGN_MIDDLE;  // 18
static_assert(TABLE_ALIGN_TEXT == 18);

// Colour tags of the cell kinds.
constexpr int TAG_CELL_BODY = 202, TAG_CELL_ON = 235, TAG_CELL_HEADER = 241;
constexpr int TABLE_RIGHT_CLICK_ALIGNMENT = 17;
// The longest text a formatted cell is given.
constexpr size_t TABLE_FORMAT_LIMIT = 2047;

// Kinds whose element shows the cell's text through the cell's pointer.
bool pt_shows_cell_text(int kind) {
  // Input and field kinds are left out because mBuildCell hands their builder calls the buffer
  // itself. A drawing cell is built without text.
  return kind == TABLE_CELL_LABEL || kind == TABLE_CELL_CHECK_TOGGLE || kind == TABLE_CELL_CHECK_BOX ||
         kind == TABLE_CELL_TOGGLE || kind == TABLE_CELL_RADIO || kind == TABLE_CELL_BUTTON_WINDOW;
}

// Gives the text colour of a freshly built cell; mSetCellColour uses it again to undo a colour set
// by mSetCellForeground.
ColorSpec pt_default_text_colour() {
  ColorSpec c;
  std::memset(c.bytes, 0xFF, sizeof c.bytes);
  return c;
}

// Copies at most capacity characters and ends the text, so the target needs capacity + 1 bytes. A
// null source gives an empty text. Unlike CTableCell::mSetText it marks a cut with no dots.
void pt_copy_cut(char* to, const char* from, int capacity) {
  size_t n = from ? std::min(std::strlen(from), static_cast<size_t>(capacity)) : 0;
  if (n) std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

// ---- cells ----

CTableCell::CTableCell(int capacity)
    : m_buffer(std::make_unique<char[]>(static_cast<size_t>(std::max(capacity, 0)) + 1)),
      m_capacity(std::max(capacity, 0)) {
  // Elements keep the address of this member as well as the text it points to (see mBindElement),
  // so a cell must stay where it is in memory while it is shown. That is why cells are held by
  // unique_ptr and moved by pointer.
  m_text = m_buffer.get();
}

// Makes a cell of another capacity that can take over from the old one: text, on state and data
// words come along, and so does the ident, by which mReplaceCell finds the element to rebind. Text
// longer than the new capacity is cut.
CTableCell::CTableCell(const CTableCell& other, int capacity) : CTableCell(capacity) {
  pt_copy_cut(m_text, other.m_text, m_capacity);
  m_on = other.m_on;
  m_data[0] = other.m_data[0];
  m_data[1] = other.m_data[1];
  m_ident = other.m_ident;
}

// Turns a graphics cell back into a plain one of equal capacity; its size and callbacks are not
// carried over.
CTableCell::CTableCell(const CTableGraphicsCell& other) : CTableCell(other, other.mCapacity()) {}

CTableCell::~CTableCell() = default;

// Stores the text in place, so elements that point at the buffer need a redraw but no new binding.
// Null counts as empty. Text that is too long is cut, and its last three characters become dots
// when the capacity is above 6: with capacity 10, "Temperature" becomes "Tempera...". With
// capacity 6 it is plainly cut to "Temper".
void CTableCell::mSetText(const char* text) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  size_t capacity = static_cast<size_t>(m_capacity);
  if (length <= capacity) {
    std::memcpy(m_text, text, length + 1);
    return;
  }
  std::memcpy(m_text, text, capacity);
  m_text[capacity] = '\0';
  constexpr int DOTS_FROM = 6;
  if (m_capacity > DOTS_FROM) std::memcpy(m_text + capacity - 3, "...", 3);
}

// The capacity is fixed at TABLE_DEFAULT_WIDTH whatever the column width; the size gives the
// pixels of the drawing area or button window.
CTableGraphicsCell::CTableGraphicsCell(const TableSize& size) : CTableCell(TABLE_DEFAULT_WIDTH), m_size(size) {}

CTableGraphicsCell::CTableGraphicsCell(const CTableCell& other, const TableSize& size)
    : CTableCell(other, TABLE_DEFAULT_WIDTH), m_size(size) {}

// Row headers start out as labels and body columns as text inputs, until mSetColumnKind and its
// companions say otherwise.
TableColumn::TableColumn(bool row_headers) : m_kind(row_headers ? TABLE_CELL_LABEL : TABLE_CELL_INPUT) {}

// Sets the element's margins from the column settings. The fields are bytes, hence the clamping,
// and a left margin of 0 stands for 1: left 0 and right 300 give 1 and 255.
void TableColumn::mApplyMargins(pel* e) const {
  if (!e) return;
  e->margin[2] = 1;
  e->margin[3] = 0;
  e->margin[0] = static_cast<uint8_t>(std::clamp(m_leftMargin == 0 ? 1 : m_leftMargin, 0, 255));
  e->margin[1] = static_cast<uint8_t>(std::clamp(m_rightMargin, 0, 255));
}

// Makes one text cell per column, sized by the column's width at this moment; a later width change
// has to go through mRebuildCells.
TableCellRow::TableCellRow(const std::vector<std::unique_ptr<TableColumn>>& columns)
    : m_count(static_cast<int>(columns.size())) {
  if (columns.empty()) throw CTLException(TABLE_ERROR);
  m_cells.reserve(columns.size());
  for (const auto& c : columns) m_cells.push_back(std::make_unique<CTableCell>(c->m_width));
}

// ---- the table ----

CPanelTable::CPanelTable(CPanel* panel, int32_t first_ident, int rows, int columns, int visible_rows,
                         const TableSize* size)
    : CPanelComponent(panel, first_ident), m_rows(std::max(rows, 0)), m_columns(std::max(columns, 0)),
      m_visibleRows(std::max(visible_rows, 0)) {
  // Every element of the table needs an ident of its own.
  int64_t last = int64_t{first_ident} + sIdentSpan(m_rows, m_columns);
  // The sum is done in 64 bits, because rows times columns can pass the 32-bit ident range long
  // before either count looks large.
  if (last > INT32_MAX) throw CTLException(TABLE_ERROR);
  m_lastIdent = static_cast<int32_t>(last);
  // A limit of 0 means no limit: mBuildControls adds a scroll bar only for a limit above 0, though
  // it may derive a height from m_visibleRows.
  if (size) {
    m_maxWidth = std::max(size->width, 0);
    m_maxHeight = std::max(size->height, 0);
  }
  for (int c = 0; c < m_columns; ++c) m_columnRecords.push_back(std::make_unique<TableColumn>(false));
  m_rowHeaderColumn = std::make_unique<TableColumn>(true);
  // The column records must exist by now, since the cells take their capacities from them. A table
  // with rows but no columns throws here, as TableCellRow refuses an empty column list.
  for (int r = 0; r < m_rows; ++r) m_cellRows.push_back(std::make_unique<TableCellRow>(m_columnRecords));
  for (int r = 0; r < m_rows; ++r) {
    // Both maps start as the identity and stay inverse to each other. A built row is the number
    // baked into the idents; a row is the current position after sorting.
    m_rowOfBuilt.push_back(r);
    m_builtOfRow.push_back(r);
  }
}

// Counts the fixed idents plus the runs for columns, rows and cells. With 3 rows and 2 columns
// that is 12 + 4 + 6 + 6 = 28. The widening to 64 bits comes before the products.
int64_t CPanelTable::sIdentSpan(int rows, int columns) {
  const int64_t r = std::max(rows, 0), c = std::max(columns, 0);
  return TABLE_FIRST_CELL + 2 * c + 2 * r + r * c;
}

// The cells are freed after this body has run, so the elements are taken out of the panel while
// their buffers still exist. If the panel is already gone, m_panel is null and there is nothing to
// remove.
CPanelTable::~CPanelTable() {
  // The elements point into the cells: they go first.
  if (m_built && m_panel) m_panel->mRemoveControl(m_firstIdent);
}

// Returns null for a column outside the table, which makes the setters ignore such a call. The row
// headers have a record of their own, outside m_columnRecords.
TableColumn* CPanelTable::mColumnRecord(int column) const {
  if (column == TABLE_ROW_HEADERS) return m_rowHeaderColumn.get();
  if (column < 0 || column >= m_columns) return nullptr;
  return m_columnRecords[static_cast<size_t>(column)].get();
}

pel* CPanelTable::mFind(int32_t ident) const {
  pnl* p = m_panel ? m_panel->mGetRecord() : nullptr;
  return p ? pnl_find(p, ident) : nullptr;
}

// Drawing needs a built table, a panel record with a window, and the consent of panel_can_draw.
// Setters may therefore be called earlier: they store their change, and the first drawing shows
// it.
bool CPanelTable::mCanRedraw() const {
  pnl* p = m_panel ? m_panel->mGetRecord() : nullptr;
  return m_built && p && p->window && panel_can_draw(p, nullptr);
}

void CPanelTable::mRedrawIdent(int32_t ident) {
  if (mCanRedraw()) panel_redraw_element(m_panel->mGetRecord(), ident);
}

// Refreshes the outer frame, and with it the whole table. Does nothing until m_built is set, so
// mBuildControls sets that flag before its own call.
void CPanelTable::mRelayout() {
  if (m_built && m_panel) m_panel->mRefreshControl(m_firstIdent, false);
}

// ---- column settings ----

void CPanelTable::mSetColumnKind(int column, int kind) {
  // The column settings are read while mBuildControls runs, the sort type again at each sort.
  // Changing a kind or margin after that leaves the elements already built as they are.
  if (TableColumn* c = mColumnRecord(column)) c->m_kind = kind;
}
// mBuildControls reads this kind from the row header record alone, so it matters for column
// TABLE_ROW_HEADERS; body columns use m_kind instead.
void CPanelTable::mSetColumnStyle(int column, int row_header_kind) {
  if (TableColumn* c = mColumnRecord(column)) c->m_rowHeaderKind = row_header_kind;
}
void CPanelTable::mSetColumnAttr(int column, int footer_kind) {
  if (TableColumn* c = mColumnRecord(column)) c->m_footerKind = footer_kind;
}
void CPanelTable::mSetColumnType(int column, int sort_type) {
  if (TableColumn* c = mColumnRecord(column)) c->m_sortType = sort_type;
}
void CPanelTable::mSetColumnBorderWidth(int column, int width) {
  if (TableColumn* c = mColumnRecord(column)) c->m_borderWidth = width;
}
void CPanelTable::mSetColumnMargins(int column, int left, int right) {
  if (TableColumn* c = mColumnRecord(column)) {
    c->m_leftMargin = left;
    c->m_rightMargin = right;
  }
}

void CPanelTable::mBindElement(pel* e, CTableCell* cell) const {
  if (!e || !cell) return;
  // An input or field works directly on the cell's buffer, and its value holds the number of
  // characters allowed, without the ending zero.
  if (e->kind == PEL_TEXT_INPUT || e->kind == PEL_TEXT_FIELD) {
    e->text_address = cell->m_text;
    e->value = cell->mCapacity();
  } else {
    // The element shows the cell's buffer, not a copy of its own.
    e->choice_text = &cell->m_text;
    // Clears the element's own text, so that what shows comes through choice_text.
    e->mSetText("");
  }
}

// Exchanges a cell while its element lives on. The assignment frees the old cell, so the element
// holds dead pointers until it is bound to the new one; nothing may draw or look at it in between.
void CPanelTable::mReplaceCell(std::unique_ptr<CTableCell>* slot, std::unique_ptr<CTableCell> cell) {
  CTableCell* fresh = cell.get();
  *slot = std::move(cell);
  // An ident of 0 means the cell was never built and has no element to rebind. Otherwise the ident
  // came over from the old cell in the copy constructor.
  if (m_built && fresh->m_ident != 0) mBindElement(mFind(fresh->m_ident), fresh);
}

// Replaces a column's text cells with cells of the new capacity, keeping their contents as far as
// they fit. The slots are gathered first, so one loop serves row headers, corners, body, header
// and footer alike.
void CPanelTable::mRebuildCells(int column, int characters, bool footer_only) {
  TableColumn* record = mColumnRecord(column);
  if (!record || characters < 0) return;
  // Cells that mCellSlot creates later take their capacity from this width. A footer-only change
  // is not recorded, so it affects just the footer cell that exists now.
  if (!footer_only) record->m_width = characters;
  std::vector<std::unique_ptr<CTableCell>*> slots;
  if (column == TABLE_ROW_HEADERS) {
    if (!footer_only) {
      for (auto& c : m_rowHeaderCells) slots.push_back(&c);
      if (m_corner) slots.push_back(&m_corner);
    }
    if (m_footerCorner) slots.push_back(&m_footerCorner);
  } else {
    size_t c = static_cast<size_t>(column);
    if (!footer_only) {
      for (auto& row : m_cellRows) slots.push_back(&row->m_cells[c]);
      if (m_headerCells) slots.push_back(&m_headerCells->m_cells[c]);
    }
    if (m_footerCells) slots.push_back(&m_footerCells->m_cells[c]);
  }
  for (auto* slot : slots) {
    // A graphics cell keeps its fixed capacity and its callbacks.
    if (dynamic_cast<CTableGraphicsCell*>(slot->get())) continue;
    mReplaceCell(slot, std::make_unique<CTableCell>(**slot, characters));
  }
}

void CPanelTable::mSetColumnWidth(int column, int characters) { mRebuildCells(column, characters, false); }

// Changes the footer cell alone. Create that cell first, for example by setting its text, because
// the width is not remembered for later.
void CPanelTable::mSetHeader2Width(int column, int characters) { mRebuildCells(column, characters, true); }

// Turns the cells of a column into graphics cells, which the drawing and button window kinds
// require. Cells that are graphics already just take the new size and keep their callbacks. Header
// or footer cells created after this call start as text cells, so create them first if they need
// the size too.
void CPanelTable::mSetColumnSize(int column, const TableSize& size) {
  TableColumn* record = mColumnRecord(column);
  if (!record) return;
  record->m_size = size;
  std::vector<std::unique_ptr<CTableCell>*> slots;
  if (column == TABLE_ROW_HEADERS) {
    for (auto& c : m_rowHeaderCells) slots.push_back(&c);
    if (m_corner) slots.push_back(&m_corner);
    if (m_footerCorner) slots.push_back(&m_footerCorner);
  } else {
    size_t c = static_cast<size_t>(column);
    for (auto& row : m_cellRows) slots.push_back(&row->m_cells[c]);
    if (m_headerCells) slots.push_back(&m_headerCells->m_cells[c]);
    if (m_footerCells) slots.push_back(&m_footerCells->m_cells[c]);
  }
  for (auto* slot : slots) {
    if (auto* g = dynamic_cast<CTableGraphicsCell*>(slot->get())) {
      g->mSetSize(size);
      continue;
    }
    mReplaceCell(slot, std::make_unique<CTableGraphicsCell>(**slot, size));
  }
}

// ---- cell addressing ----

CTableCell* CPanelTable::mFindCell(int row, int column) const {
  if (column == TABLE_ROW_HEADERS) {
    if (row == TABLE_HEADER_ROW) return m_corner.get();
    if (row == TABLE_FOOTER_ROW) return m_footerCorner.get();
    if (row < 0 || row >= m_rows || m_rowHeaderCells.empty()) return nullptr;
    return m_rowHeaderCells[static_cast<size_t>(row)].get();
  }
  if (column < 0 || column >= m_columns) return nullptr;
  size_t c = static_cast<size_t>(column);
  if (row == TABLE_HEADER_ROW) return m_headerCells ? m_headerCells->m_cells[c].get() : nullptr;
  if (row == TABLE_FOOTER_ROW) return m_footerCells ? m_footerCells->m_cells[c].get() : nullptr;
  if (row < 0 || row >= m_rows) return nullptr;
  return m_cellRows[static_cast<size_t>(row)]->m_cells[c].get();
}

// Creates the optional parts on first use, which is also how a caller asks for them:
// mBuildControls lays out the header row, footer row, corners and row headers that exist by then.
// One row header brings a cell for every row, and one header cell brings the whole row. Parts
// created after the build have ident 0 and no element. Returns null outside the table, otherwise
// the slot itself, so that mReplaceCell could exchange the cell.
std::unique_ptr<CTableCell>* CPanelTable::mCellSlot(int row, int column) {
  if (column == TABLE_ROW_HEADERS) {
    int capacity = m_rowHeaderColumn->m_width;
    if (row == TABLE_HEADER_ROW) {
      if (!m_corner) m_corner = std::make_unique<CTableCell>(capacity);
      return &m_corner;
    }
    if (row == TABLE_FOOTER_ROW) {
      if (!m_footerCorner) m_footerCorner = std::make_unique<CTableCell>(capacity);
      return &m_footerCorner;
    }
    if (row < 0 || row >= m_rows) return nullptr;
    if (m_rowHeaderCells.empty())
      for (int r = 0; r < m_rows; ++r) m_rowHeaderCells.push_back(std::make_unique<CTableCell>(capacity));
    return &m_rowHeaderCells[static_cast<size_t>(row)];
  }
  if (column < 0 || column >= m_columns) return nullptr;
  size_t c = static_cast<size_t>(column);
  if (row == TABLE_HEADER_ROW) {
    if (!m_headerCells) m_headerCells = std::make_unique<TableCellRow>(m_columnRecords);
    return &m_headerCells->m_cells[c];
  }
  if (row == TABLE_FOOTER_ROW) {
    if (!m_footerCells) m_footerCells = std::make_unique<TableCellRow>(m_columnRecords);
    return &m_footerCells->m_cells[c];
  }
  if (row < 0 || row >= m_rows) return nullptr;
  return &m_cellRows[static_cast<size_t>(row)]->m_cells[c];
}

// Returns null before the build, so the look and state setters below do nothing until then. A
// non-null answer also means that m_panel and its record exist, which is why those setters use
// them unchecked.
pel* CPanelTable::mCellElement(int row, int column) const {
  if (!m_built) return nullptr;
  CTableCell* cell = mFindCell(row, column);
  return cell && cell->m_ident != 0 ? mFind(cell->m_ident) : nullptr;
}

// ---- cell operations ----

void CPanelTable::mSetCellText(int row, int column, const char* text) {
  // Going through mCellSlot means that setting a header or footer text also creates that row. The
  // text can be set before the build, when the ident is still 0 and no redraw is tried.
  std::unique_ptr<CTableCell>* slot = mCellSlot(row, column);
  if (!slot) return;
  CTableCell* cell = slot->get();
  cell->mSetText(text);
  if (cell->m_ident != 0) mRedrawIdent(cell->m_ident);
}

void CPanelTable::mFormatCell(int row, int column, const char* format, ...) {
  if (!format) return;
  // The text is composed in a local buffer first, so the arguments may point at the text of the
  // cell being set. It is cut at TABLE_FORMAT_LIMIT here and again at the cell's capacity in
  // mSetText.
  char text[TABLE_FORMAT_LIMIT + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  mSetCellText(row, column, text);
}

// The pointer leads into the cell's own buffer: later text changes show through it, and it dies
// when the cell is replaced by a width or size change. Null means no such cell.
const char* CPanelTable::mGetCellText(int row, int column) const {
  CTableCell* cell = mFindCell(row, column);
  return cell ? cell->mGetText() : nullptr;
}

const char* CPanelTable::mGetClickedCellText() const {
  // The flag is cleared by clicks on the header or corner and by events at idents mLocate does not
  // know, so an old position is not mistaken for a fresh click.
  if (!m_cellClicked) return nullptr;
  return mGetCellText(m_clickedRow, m_clickedColumn);
}

void CPanelTable::mSetCellData(int row, int column, uint32_t word1, uint32_t word2) {
  std::unique_ptr<CTableCell>* slot = mCellSlot(row, column);
  if (!slot) return;
  (*slot)->m_data[0] = word1;
  (*slot)->m_data[1] = word2;
}

// A cell that does not exist and one whose data words are both 0 give the same answer.
uint64_t CPanelTable::mGetCellData(int row, int column) const {
  CTableCell* cell = mFindCell(row, column);
  return cell ? cell->mGetData() : 0;
}

// Takes effect on graphics cells alone, so mSetColumnSize has to come first; on a text cell the
// call is dropped. mBuildCell passes the stored callback on to the panel, so it belongs before the
// build.
void CPanelTable::mSetCellDrawCallback(int row, int column, handler_callback function, void* object) {
  std::unique_ptr<CTableCell>* slot = mCellSlot(row, column);
  if (!slot) return;
  if (auto* g = dynamic_cast<CTableGraphicsCell*>(slot->get())) g->mSetDrawCallback(function, object);
}

void CPanelTable::mSetCellPointerCallback(int row, int column, handler_callback function, void* object) {
  std::unique_ptr<CTableCell>* slot = mCellSlot(row, column);
  if (!slot) return;
  if (auto* g = dynamic_cast<CTableGraphicsCell*>(slot->get())) g->mSetPointerCallback(function, object);
}

// Needs the built element; before the build the call changes nothing, not even m_on. The last
// argument tells pel_set_on whether the cell belongs to a radio group.
void CPanelTable::mSetCellChecked(int row, int column, bool on) {
  pel* e = mCellElement(row, column);
  if (!e) return;
  mFindCell(row, column)->m_on = on;
  pel_set_on(m_panel->mGetRecord(), e, on, mCanRedraw(), e->radio_group != 0);
}

// Asks the element rather than m_on, since mSetCellChecked updates m_on of one cell while a radio
// group can switch off another.
bool CPanelTable::mIsCellChecked(int row, int column) const {
  pel* e = mCellElement(row, column);
  return e && (e->state & PEL_ON);
}

void CPanelTable::mEnableCell(int row, int column, bool enable) {
  if (pel* e = mCellElement(row, column)) pel_enable(m_panel->mGetRecord(), e, enable, mCanRedraw());
}

// Covers the body cells and, where they exist, the header and footer cell. The row header column
// is outside the accepted range.
void CPanelTable::mEnableColumn(int column, bool enable) {
  if (column < 0 || column >= m_columns || !m_built) return;
  for (int r = 0; r < m_rows; ++r) mEnableCell(r, column, enable);
  if (m_headerCells) mEnableCell(TABLE_HEADER_ROW, column, enable);
  if (m_footerCells) mEnableCell(TABLE_FOOTER_ROW, column, enable);
}

// Gives background and frame one colour and puts the text back to its default, so a special text
// colour has to be set after this call.
void CPanelTable::mSetCellColour(int row, int column, int tag, bool redraw) {
  pel* e = mCellElement(row, column);
  if (!e) return;
  e->mSetBackgroundColor(tag);
  e->mSetFrameColor(tag);
  e->color[PEL_COLOR_TEXT] = pt_default_text_colour();
  if (redraw) mRedrawIdent(e->ident);
}

void CPanelTable::mSetCellForeground(int row, int column, int tag, bool redraw) {
  pel* e = mCellElement(row, column);
  if (!e) return;
  // The normal text and the text of the greyed look.
  constexpr int GREYED_TEXT_SLOT = 12;
  e->mSetTextColor(tag);
  e->color[GREYED_TEXT_SLOT] = ColorSpec::mFromTag(tag);
  if (redraw) mRedrawIdent(e->ident);
}

void CPanelTable::mSetCellBackground(int row, int column, int tag, bool redraw) {
  pel* e = mCellElement(row, column);
  if (!e) return;
  e->mSetFrameColor(tag);
  if (redraw) mRedrawIdent(e->ident);
}

// For a header or corner cell the icon lasts until the next sort, because mSortByColumn writes the
// same image slot to mark the sorted column.
void CPanelTable::mSetCellIcon(int row, int column, int icon, bool redraw) {
  pel* e = mCellElement(row, column);
  if (!e) return;
  e->image[0] = icon;
  if (redraw) mRedrawIdent(e->ident);
}

void CPanelTable::mSetCellGuideText(int row, int column, const char* text, bool redraw) {
  pel* e = mCellElement(row, column);
  if (!e) return;
  // The element owns its message and frees it with itself, so it keeps a
  // copy rather than the caller's pointer.
  e->mSetMessage(text);
  if (redraw) mRedrawIdent(e->ident);
}

void CPanelTable::mRedraw() { mRedrawIdent(m_firstIdent); }

void CPanelTable::mRedrawCell(int row, int column) {
  if (pel* e = mCellElement(row, column)) mRedrawIdent(e->ident);
}

// Without a vertical scroll bar the table starts at row 0. TABLE_NOT_SHOWN is the answer as long
// as there is no window, even if the table is built.
int CPanelTable::mGetFirstVisibleRow() const {
  pnl* p = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!m_built || !p || !p->window) return TABLE_NOT_SHOWN;
  return m_vScroll ? m_vRange.first : 0;
}

// ---- building ----

pel* CPanelTable::mBuildCell(PanelBuilder& builder, CTableCell* cell, int32_t ident, int row_mode, int kind,
                             int column, int32_t width_group, int32_t height_group, bool body) {
  const TableColumn* record = mColumnRecord(column);
  const char* text = cell->mGetText();
  pel* e = nullptr;
  auto* graphics = dynamic_cast<CTableGraphicsCell*>(cell);
  switch (kind) {
    case TABLE_CELL_LABEL:
      e = builder.mAddValueLabel(ident, row_mode, text, width_group);
      e->border = 1;
      break;
    case TABLE_CELL_INPUT:
      // The builder is told the buffer size with the ending zero and the character limit without
      // it; both must match the cell, as the user types straight into its buffer.
      e = builder.mAddTextInput(ident, row_mode, cell->m_text, cell->mCapacity() + 1, cell->mCapacity());
      e->input_mode |= m_inputKind;
      e->align[0] = TABLE_ALIGN_TEXT;
      break;
    case TABLE_CELL_FIELD:
      e = builder.mAddTextField(ident, row_mode, cell->m_text, cell->mCapacity() + 1, cell->mCapacity(), false, true,
                                false);
      if (body) {
        e->mSetBackgroundColor(TAG_CELL_BODY);
        e->border_style = 0;
      } else {
        e->mSetBackgroundColor(TAG_CELL_HEADER);
      }
      e->mSetDisabledColor(TAG_CELL_HEADER);
      e->align[0] = TABLE_ALIGN_TEXT;
      break;
    case TABLE_CELL_CHECK_TOGGLE:
      e = builder.mAddToggleButton(ident, row_mode, text, 0, 0, true);
      e->mSetBackgroundColor(TAG_CELL_BODY);
      e->mSetColor5(TAG_CELL_ON);
      if (body) e->border_style = 0;
      break;
    case TABLE_CELL_CHECK_BOX:
      e = builder.mAddCheckBox(ident, row_mode, text, 0);
      e->align[0] = PEL_ALIGN_LEFT;
      e->align[2] = PEL_ALIGN_CENTRE;
      break;
    case TABLE_CELL_TOGGLE:
      e = builder.mAddToggleButton(ident, row_mode, text, 0);
      e->align[0] = PEL_ALIGN_LEFT;
      e->align[1] = PEL_ALIGN_CENTRE;
      e->align[2] = PEL_ALIGN_CENTRE;
      break;
    case TABLE_CELL_RADIO:
      // The buttons of one column exclude each other.
      e = builder.mAddRadioButton(ident, row_mode, text, width_group, 0);
      e->align[0] = PEL_ALIGN_LEFT;
      if (body) e->border_style = 0;
      break;
    case TABLE_CELL_DRAWING:
    case TABLE_CELL_BUTTON_WINDOW: {
      if (!graphics) return nullptr;
      TableSize size = graphics->mGetSize();
      e = kind == TABLE_CELL_DRAWING
              ? builder.mAddDrawingArea(ident, row_mode, size.width, size.height)
              : builder.mAddButtonWindow(ident, row_mode, size.width, size.height, text, 0, 0);
      break;
    }
    default:
      return nullptr;
  }
  // From here on the cell can be found from its row and column, as the lookups go through this
  // ident. It stays with the cell through sorting and replacing.
  cell->m_ident = ident;
  e->width_group = width_group;
  e->height_group = height_group;
  e->color[PEL_COLOR_TEXT] = pt_default_text_colour();
  if (pt_shows_cell_text(kind)) mBindElement(e, cell);
  if (cell->m_on) e->state |= PEL_ON;
  if (m_minCellWidth > 0) e->min_width = m_minCellWidth;
  if (m_minCellHeight > 0) e->min_height = m_minCellHeight;
  // A column border overrides the border the kind has set above. The pressed colour then follows
  // the background, so pressing the cell does not change its colour.
  if (record && record->m_borderWidth != 0) {
    e->border = static_cast<int16_t>(record->m_borderWidth);
    e->color[PEL_COLOR_PRESSED] = e->color[PEL_COLOR_BACKGROUND];
  }
  if (record) record->mApplyMargins(e);
  // The panel keeps callbacks by control ident, so they can be passed on once the element has been
  // added.
  if (graphics && (kind == TABLE_CELL_DRAWING || kind == TABLE_CELL_BUTTON_WINDOW)) {
    if (graphics->m_drawFunction)
      m_panel->mSetControlDrawCallback(ident, graphics->m_drawFunction, graphics->m_drawObject, 0);
    if (graphics->m_pointerFunction)
      m_panel->mSetControlEventCallback(ident, graphics->m_pointerFunction, graphics->m_pointerObject, 0);
  }
  return e;
}

// Builds the frames from top to bottom, measuring on the way: the first row decides the vertical
// bar before the footer is added, and the widest band decides the horizontal bar at the end. A
// second call does nothing, and a builder without a record throws.
void CPanelTable::mBuildControls(PanelBuilder& builder, int row_mode) {
  if (!builder.mRecord()) throw CTLException(TABLE_ERROR);
  if (m_built) return;
  pnl* p = builder.mRecord();
  const int32_t F = m_firstIdent;
  const int C = m_columns, R = m_rows;

  PanelBuilder outer = builder.mAddFrame(F + TABLE_OUTER, row_mode);
  outer.mElement()->border = static_cast<int16_t>(m_outerBorder);
  outer.mElement()->packing[0] = static_cast<uint16_t>(std::max(m_outerSpace, 0));
  if (m_outerBorder > 0) outer.mElement()->style = TABLE_OUTER_STYLE;

  // The header band: corner cell and header row.
  PanelBuilder band = outer.mAddFrame(F + TABLE_HEADER_BAND, ROW_NEW);
  if (m_corner) {
    pel* e = band.mAddCellButton(F + TABLE_CORNER, ROW_NEW, m_corner->mGetText(), F + TABLE_CORNER, 0);
    // The corner shares this height group with the header cells, and its width group with the row
    // headers, the footer corner and the spacer below. That keeps the left column equally wide in
    // every band.
    e->height_group = F + TABLE_CORNER;
    m_rowHeaderColumn->mApplyMargins(e);
    mBindElement(e, m_corner.get());
    m_corner->m_ident = F + TABLE_CORNER;
    if (m_rowHeaderColumn->m_sortType != TABLE_SORT_NONE) {
      // The first sortable column, with the corner tried first, counts as the current sort column
      // although nothing is sorted yet. The first click on it therefore flips its direction
      // instead of starting a new sort.
      if (m_sortColumn == TABLE_NO_SORT) m_sortColumn = TABLE_ROW_HEADERS;
    } else {
      e->state &= ~PEL_TAKES_INPUT;
    }
  }
  PanelBuilder header = band.mAddFrame(F + TABLE_HEADER_FRAME, ROW_SAME);
  header.mElement()->margin[1] = TABLE_HEADER_RIGHT_MARGIN;
  if (m_headerCells) {
    for (int c = 0; c < C; ++c) {
      CTableCell* cell = m_headerCells->m_cells[static_cast<size_t>(c)].get();
      const TableColumn* record = m_columnRecords[static_cast<size_t>(c)].get();
      pel* e = header.mAddCellButton(mHeaderIdent(c), c == 0 ? ROW_NEW : ROW_SAME, cell->mGetText(),
                                     F + TABLE_FIRST_CELL + c, 0);
      e->height_group = F + TABLE_CORNER;
      record->mApplyMargins(e);
      mBindElement(e, cell);
      cell->m_ident = mHeaderIdent(c);
      if (record->m_sortType != TABLE_SORT_NONE && m_sortColumn == TABLE_NO_SORT) m_sortColumn = c;
      // Unlike the corner, a header cell that cannot be sorted gives up input only when the table
      // asks for a plain header.
      if (m_plainHeader && record->m_sortType == TABLE_SORT_NONE) e->state &= ~PEL_TAKES_INPUT;
    }
  }

  // The row headers and the grid beside them.
  PanelBuilder row_headers = outer.mAddFrame(F + TABLE_ROW_HEADER_FRAME, ROW_NEW);
  // The row headers, the grid and the vertical bar share one height group, so that they end level
  // with each other.
  row_headers.mElement()->height_group = F + TABLE_VERTICAL_BAR;
  if (!m_rowHeaderCells.empty()) {
    for (int r = 0; r < R; ++r)
      mBuildCell(row_headers, m_rowHeaderCells[static_cast<size_t>(r)].get(), mRowHeaderIdent(r), ROW_NEW,
                 m_rowHeaderColumn->m_rowHeaderKind, TABLE_ROW_HEADERS, F + TABLE_CORNER, mRowHeaderIdent(r), false);
  }
  PanelBuilder grid = outer.mAddFrame(F + TABLE_GRID, ROW_SAME);
  pel* g = grid.mElement();
  std::memset(g->margin, 1, sizeof g->margin);
  g->height_group = F + TABLE_VERTICAL_BAR;
  // The horizontal bar joins this group too, which makes it as wide as the grid above it.
  g->width_group = F + TABLE_HORIZONTAL_BAR;
  for (int r = 0; r < R; ++r) {
    PanelBuilder row = grid.mAddFrame(mRowFrameIdent(r), ROW_NEW);
    TableCellRow& cells = *m_cellRows[static_cast<size_t>(r)];
    for (int c = 0; c < C; ++c) {
      const TableColumn& record = *m_columnRecords[static_cast<size_t>(c)];
      pel* e = mBuildCell(row, cells.m_cells[static_cast<size_t>(c)].get(), mBodyIdent(r, c),
                          c == 0 ? ROW_NEW : ROW_SAME, record.m_kind, c, F + TABLE_FIRST_CELL + c, mRowHeaderIdent(r),
                          true);
      // A drawing kind over a text cell ends the row.
      if (!e) break;
    }
  }

  // The height of a row and the width of the grid.
  int full_width = 0;
  pel* first_row = R > 0 ? pnl_find(p, mRowFrameIdent(0)) : nullptr;
  if (first_row) {
    // Elements have no size until they are laid out, so the first row is measured here; it stands
    // for the height of the other rows as well.
    p->mComputeElementSize(first_row);
    m_rowHeight = first_row->height;
    full_width = first_row->width;
    if (pel* rh = pnl_find(p, mRowHeaderIdent(0)); rh && !m_rowHeaderCells.empty()) {
      p->mComputeElementSize(rh);
      // A row header can be taller than the row beside it, so its height with upper and lower
      // margins counts too: a row of 18 beside a header of 20 with margins 1 and 0 gives 21.
      m_rowHeight = std::max(m_rowHeight, rh->height + rh->margin[2] + rh->margin[3]);
    }
  }
  // An explicit height limit wins over the number of visible rows. With rows of 20 and 5 visible
  // rows the limit becomes 100; 12 rows need 240, so the vertical bar is added.
  if (m_visibleRows > 0 && m_maxHeight == 0) m_maxHeight = m_rowHeight * m_visibleRows;
  if (m_maxHeight > 0 && m_maxHeight < m_rowHeight * R) {
    pel* bar = outer.mAddVerticalScrollBar(F + TABLE_VERTICAL_BAR, ROW_SAME, &m_vRange);
    bar->height_group = F + TABLE_VERTICAL_BAR;
    bar->margin[0] = TABLE_BAR_GAP;
    // The range must be filled before mApplyRowWindow reads it to collapse the rows below the
    // first page.
    mInitRowWindow();
    row_headers.mSetMaxHeight(m_maxHeight);
    grid.mSetMaxHeight(m_maxHeight);
    row_headers.mElement()->layout_flags |= PEL_LAYOUT_ROWS_BY_HEIGHT;
    g->layout_flags |= PEL_LAYOUT_ROWS_BY_HEIGHT;
    mApplyRowWindow();
  }

  // The footer band: footer corner and footer row.
  PanelBuilder footer_band = outer.mAddFrame(F + TABLE_FOOTER_BAND, ROW_NEW);
  if (m_footerCorner)
    mBuildCell(footer_band, m_footerCorner.get(), F + TABLE_FOOTER_CORNER, ROW_NEW, m_rowHeaderColumn->m_footerKind,
               TABLE_ROW_HEADERS, F + TABLE_CORNER, F + TABLE_FOOTER_CORNER, false);
  PanelBuilder footer = footer_band.mAddFrame(F + TABLE_FOOTER_FRAME, ROW_SAME);
  footer.mElement()->margin[1] = TABLE_HEADER_RIGHT_MARGIN;
  if (m_footerCells) {
    for (int c = 0; c < C; ++c)
      mBuildCell(footer, m_footerCells->m_cells[static_cast<size_t>(c)].get(), mFooterIdent(c),
                 c == 0 ? ROW_NEW : ROW_SAME, m_columnRecords[static_cast<size_t>(c)]->m_footerKind, c,
                 F + TABLE_FIRST_CELL + c, F + TABLE_FOOTER_CORNER, false);
  }

  // Column widths as the window counts them: the widest of each column's
  // body, header and footer cell.
  m_columnWidths.assign(static_cast<size_t>(C), 0);
  for (int c = 0; c < C; ++c) {
    for (pel* e : {mFind(mBodyIdent(0, c)), mFind(mHeaderIdent(c)), mFind(mFooterIdent(c))}) {
      // An ident can belong to an element elsewhere; with no rows, for instance, the ident of body
      // cell 0 is not one of the table's cells. The parent test keeps such a match out of the
      // widths.
      if (!e || (e->parent != first_row && e->parent != header.mElement() && e->parent != footer.mElement()))
        continue;
      p->mComputeElementSize(e);
      m_columnWidths[static_cast<size_t>(c)] =
          std::max(m_columnWidths[static_cast<size_t>(c)], e->width + e->margin[0] + e->margin[1]);
    }
  }
  for (pel* frame : {header.mElement(), footer.mElement()}) {
    p->mComputeElementSize(frame);
    // Header and footer can be wider than the body, so the widest of the three is compared with
    // the limit.
    full_width = std::max(full_width, frame->width);
  }
  if (m_maxWidth > 0 && m_maxWidth < full_width) {
    // The empty label takes the width of the row header column, which pushes the horizontal bar
    // under the grid.
    outer.mAddEmptyLabel(F + TABLE_SPACER, ROW_NEW, F + TABLE_CORNER);
    pel* bar = outer.mAddHorizontalScrollBar(F + TABLE_HORIZONTAL_BAR, ROW_SAME, &m_hRange);
    bar->width_group = F + TABLE_HORIZONTAL_BAR;
    bar->margin[2] = TABLE_BAR_GAP;
    bar->margin[1] = TABLE_HBAR_RIGHT_MARGIN;
    // This reads m_columnWidths, so it has to follow the measuring loop above.
    mInitColumnWindow();
    header.mSetMaxWidth(m_maxWidth);
    footer.mSetMaxWidth(m_maxWidth);
    grid.mSetMaxWidth(m_maxWidth);
    header.mElement()->layout_flags |= PEL_LAYOUT_ROWS_BY_WIDTH;
    footer.mElement()->layout_flags |= PEL_LAYOUT_ROWS_BY_WIDTH;
    mApplyColumnWindow();
  }

  // This must come before mRelayout, which returns at once while the flag is false.
  m_built = true;
  // Sizes measured above were provisional: the groups decide them.
  p->mResetLayout();
  mRelayout();
}

// ---- the vertical window ----

void CPanelTable::mInitRowWindow() {
  // Counts how many whole rows fit, starting from the last, so that the final page can hold them
  // uncut. With rows of 20 and a limit of 70, three fit, and the window starts as rows 0 to 2. At
  // least one row counts as visible, even if it is taller than the limit. The range uses 16-bit
  // numbers, hence the cap on the total.
  pel* g = mFind(m_firstIdent + TABLE_GRID);
  pnl* p = m_panel->mGetRecord();
  int sum = 0, count = 0;
  for (int k = m_rows - 1; g && k >= 0 && k < g->child_count; --k) {
    pel* frame = g->children[k];
    if (frame->height == 0) p->mComputeElementSize(frame);
    if (sum + frame->height > m_maxHeight) break;
    sum += frame->height;
    ++count;
  }
  int visible = std::max(count, 1);
  m_vRange = ScrollRange{static_cast<int16_t>(std::min(m_rows, int{INT16_MAX})), static_cast<int16_t>(visible), 0,
                         static_cast<int16_t>(visible - 1), 0, 1, static_cast<int16_t>(visible)};
  m_vScroll = true;
}

// Collapses the rows outside first to last in the grid and in the row headers alike, so the two
// stay side by side. It changes no sizes itself; the callers lay the table out again afterwards.
void CPanelTable::mApplyRowWindow() {
  pnl* p = m_panel ? m_panel->mGetRecord() : nullptr;
  if (!p) return;
  int first = m_vRange.first, last = m_vRange.last;
  for (pel* list : {mFind(m_firstIdent + TABLE_GRID), mFind(m_firstIdent + TABLE_ROW_HEADER_FRAME)}) {
    if (!list) continue;
    for (int k = 0; k < list->child_count; ++k)
      pel_set_collapsed(p, list->children[k], k < first || k > last, false, false);
    list->first_row = first;
    list->last_row = last;
  }
}

// Moves the window so that the given row comes first. Near the end it holds fewer rows: with 10
// rows, 4 visible and row 8, it runs from 8 to 9. Rows outside the table, or a table without a
// vertical bar, are ignored.
void CPanelTable::mSetFirstRow(int row) {
  if (!m_vScroll || row < 0 || row >= m_vRange.total) return;
  m_vRange.first = static_cast<int16_t>(row);
  m_vRange.last = static_cast<int16_t>(std::min(row + m_vRange.visible, int{m_vRange.total}) - 1);
  pnl* p = m_panel->mGetRecord();
  if (pel* bar = mFind(m_firstIdent + TABLE_VERTICAL_BAR))
    if (ScrollBarRecord* r = scrollbar_record(bar)) {
      // If drawing is possible the bar is updated on screen; otherwise only its record changes,
      // and a later drawing picks that up.
      if (mCanRedraw()) scrollbar_update(p, r, bar);
      else scrollbar_set_range(r, m_vRange.first, m_vRange.visible, m_vRange.total);
    }
  mApplyRowWindow();
  // Rows that were collapsed until now were passed over by mApplyColumnWindow, so their columns
  // have to be brought in line before the new layout.
  if (m_hScroll) mApplyColumnWindow();
  mRelayout();
}

void CPanelTable::mScrollToRow(int row) {
  if (!m_vScroll || row < 0 || row >= m_vRange.total) return;
  if (row >= m_vRange.first && row <= m_vRange.last) return;
  // A row above the window becomes its last row, and a row below it becomes its first. With 4
  // visible rows starting at 6, row 3 gives a first row of 0 and row 12 gives 12. The clamp covers
  // rows near the top: row 1 would give -2.
  int first = row < m_vRange.first ? row + 1 - m_vRange.visible : row;
  mSetFirstRow(std::clamp(first, 0, m_vRange.total - 1));
}

void CPanelTable::mScrollRowToTop(int row) { mSetFirstRow(row); }

// ---- the horizontal window ----

void CPanelTable::mInitColumnWindow() {
  // Works like mInitRowWindow, from the right and with the measured widths. Widths of 30, 30, 50
  // and 60 with a limit of 120 give 60, then 110, and the next 30 is too much, so two columns
  // count as visible.
  int sum = 0, count = 0;
  for (int c = m_columns - 1; c >= 0; --c) {
    int w = m_columnWidths[static_cast<size_t>(c)];
    if (sum + w > m_maxWidth) break;
    sum += w;
    ++count;
  }
  int visible = std::max(count, 1);
  m_hRange = ScrollRange{static_cast<int16_t>(std::min(m_columns, int{INT16_MAX})), static_cast<int16_t>(visible), 0,
                         static_cast<int16_t>(visible - 1), 0, 1, static_cast<int16_t>(visible)};
  m_hScroll = true;
}

bool CPanelTable::mApplyColumnWindowToRow(pel* list) {
  if (!list) return false;
  pnl* p = m_panel->mGetRecord();
  // Starts one before the first column, so a list with nothing to show ends up with an empty
  // range.
  int first = m_hRange.first, last = first - 1, shown = 0;
  for (int k = 0; k < list->child_count; ++k) {
    // A column that crosses the limit is still shown, and those after it are collapsed. With
    // widths of 40 and a limit of 100, columns 0 to 2 show; the sum is then 120, so column 3 does
    // not. Just the first column is taken from m_hRange, because the number that fits varies with
    // the widths.
    bool show = k >= first && shown <= m_maxWidth;
    pel_set_collapsed(p, list->children[k], !show, false, false);
    if (show) {
      shown += k < m_columns ? m_columnWidths[static_cast<size_t>(k)] : 0;
      last = k;
    }
  }
  bool moved = list->first_row != first;
  list->first_row = first;
  list->last_row = last;
  // Answers true when the first column has changed and the shown columns leave part of the width
  // free.
  return moved && shown < m_maxWidth;
}

bool CPanelTable::mApplyColumnWindow() {
  bool full = false;
  // Each row is a frame with its own cells, so the column window is applied row by row. Collapsed
  // rows are skipped to save work; whoever brings them back calls this again.
  if (pel* g = mFind(m_firstIdent + TABLE_GRID))
    for (int k = 0; k < g->child_count; ++k)
      if (!(g->children[k]->state & PEL_COLLAPSED)) full |= mApplyColumnWindowToRow(g->children[k]);
  full |= mApplyColumnWindowToRow(mFind(m_firstIdent + TABLE_HEADER_FRAME));
  full |= mApplyColumnWindowToRow(mFind(m_firstIdent + TABLE_FOOTER_FRAME));
  return full;
}

// ---- events ----

bool CPanelTable::mLocate(int32_t ident, int* row, int* column) const {
  // Turns an ident into the current row and column, undoing the order of the ident runs. With 3
  // rows and 2 columns, offset 25 from the first ident leaves 9 here; that is past the row
  // headers, so 6 more come off, and 3 is built row 1, column 1. The row then goes through
  // m_rowOfBuilt, since idents keep their built number after a sort. Header, footer and frame
  // idents give false and leave the outputs alone.
  int64_t offset = int64_t{ident} - m_firstIdent - TABLE_FIRST_CELL - 2 * int64_t{m_columns};
  if (offset >= 0 && offset < m_rows) {
    *row = m_rowOfBuilt[static_cast<size_t>(offset)];
    *column = TABLE_ROW_HEADERS;
    return true;
  }
  offset -= 2 * int64_t{m_rows};
  if (m_columns > 0 && offset >= 0 && offset < int64_t{m_rows} * m_columns) {
    *row = m_rowOfBuilt[static_cast<size_t>(offset / m_columns)];
    *column = static_cast<int>(offset % m_columns);
    return true;
  }
  return false;
}

int CPanelTable::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t ident = event.ident;
  if (ident == m_firstIdent + TABLE_CORNER) {
    // The panel reports the click whether or not sorting applies; mSortByColumn itself returns if
    // the column has no sort type.
    mSortByColumn(TABLE_ROW_HEADERS);
    m_clickedRow = TABLE_HEADER_ROW;
    m_clickedColumn = TABLE_ROW_HEADERS;
    m_cellClicked = false;
    return 0;
  }
  int32_t header = ident - m_firstIdent - TABLE_FIRST_CELL;
  if (header >= 0 && header < m_columns) {
    mSortByColumn(header);
    m_clickedRow = TABLE_HEADER_ROW;
    m_cellClicked = false;
    return 0;
  }
  int row = 0, column = 0;
  if (!mLocate(ident, &row, &column)) {
    m_cellClicked = false;
    return 0;
  }
  m_clickedRow = row;
  m_clickedColumn = column;
  m_cellClicked = true;
  m_doubleClick = event.kind == CE_DOUBLE_CLICK;
  if (CTableCell* cell = mFindCell(row, column))
    if (pel* e = mFind(ident)) cell->m_on = (e->state & PEL_ON) != 0;
  return 0;
}

int CPanelTable::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  int row = 0, column = 0;
  // Typing in a body cell makes it the current one, as a click would, but does not count as a
  // click.
  if (mLocate(event.ident, &row, &column) && column != TABLE_ROW_HEADERS) {
    m_clickedRow = row;
    m_clickedColumn = column;
  }
  return 0;
}

int CPanelTable::mOnScrollBarEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == m_firstIdent + TABLE_VERTICAL_BAR && m_vScroll) {
    // The bar was built over m_vRange, so the range is applied here rather than worked out. As in
    // mSetFirstRow, the columns follow the rows and the layout comes last.
    mApplyRowWindow();
    if (m_hScroll) mApplyColumnWindow();
    mRelayout();
  } else if (event.ident == m_firstIdent + TABLE_HORIZONTAL_BAR && m_hScroll) {
    mApplyColumnWindow();
    mRelayout();
  }
  return 0;
}

int CPanelTable::mOnRightButton(ControlEvent& event, PlacementDesc&) {
  int row = 0, column = 0;
  int32_t header = event.ident - m_firstIdent - TABLE_FIRST_CELL;
  if (event.ident == m_firstIdent + TABLE_CORNER) {
    row = TABLE_HEADER_ROW;
    column = TABLE_ROW_HEADERS;
  } else if (header >= 0 && header < m_columns) {
    row = TABLE_HEADER_ROW;
    column = header;
  } else if (!mLocate(event.ident, &row, &column)) {
    return 0;
  }
  pnl* p = m_panel ? m_panel->mGetRecord() : nullptr;
  // The placement is a member and still holds the previous click, so it is cleared first; without
  // a window it stays empty.
  m_rightClickPlacement.mClear();
  if (p && p->window) m_rightClickPlacement.mAtPoint(p->window, Imgloc{event.x, event.y}, TABLE_RIGHT_CLICK_ALIGNMENT);
  // A deriving table overrides this call to show a menu or the like at the placement. Its answer
  // decides whether the event goes on.
  return mOnCellRightClick(row, column, &m_rightClickPlacement);
}

int CPanelTable::mOnCellRightClick(int, int, PlacementDesc*) { return 0; }

// ---- stepping through edits ----

void CPanelTable::mAdvanceEditRow(int32_t ident) {
  int row = 0, column = 0;
  if (!mLocate(ident, &row, &column) || column == TABLE_ROW_HEADERS) return;
  m_clickedRow = row;
  m_clickedColumn = column;
  int next = row + 1;
  if (next >= m_rows) return;
  // Scrolls by a single row when the next one lies just below the window: with 4 rows visible from
  // 0, leaving row 3 makes the window start at 1. This comes before the focus call, as the target
  // is collapsed until then.
  if (m_vScroll && next >= m_vRange.first + m_vRange.visible) mSetFirstRow(m_vRange.first + 1);
  if (CTableCell* cell = mFindCell(next, column); cell && cell->m_ident) m_panel->mSetFocus(cell->m_ident, 0);
}

void CPanelTable::mScrollUpRow(int32_t ident) {
  int row = 0, column = 0;
  if (!mLocate(ident, &row, &column) || column == TABLE_ROW_HEADERS) return;
  m_clickedRow = row;
  m_clickedColumn = column;
  if (row == 0) return;
  int previous = row - 1;
  // The mirror of mAdvanceEditRow: with the window starting at row 5, going up from 5 makes it
  // start at 4 before the focus moves.
  if (m_vScroll && previous < m_vRange.first) mSetFirstRow(m_vRange.first - 1);
  if (CTableCell* cell = mFindCell(previous, column); cell && cell->m_ident) m_panel->mSetFocus(cell->m_ident, 0);
}

// ---- sorting ----

namespace {

// Gathers what must travel together when a row changes place. The text points into a cell buffer,
// which stays valid while records are moved, since moving a unique_ptr does not move the cell.
struct PtSortRecord {
  std::unique_ptr<TableCellRow> cells;
  pel* frame = nullptr;
  std::unique_ptr<CTableCell> header_cell;
  pel* header = nullptr;
  const char* text = "";
  long long integer = 0;
  double real = 0;
  int built = 0;
};

// Three-way comparisons that cannot overflow; a text that is no number
// (NaN) sorts after every number, so the order stays a strict one.
int pt_compare_integer(long long a, long long b) { return (a > b) - (a < b); }
// Two NaN values count as equal. A plain comparison would call NaN equal to every number, which
// breaks the consistent order std::stable_sort requires.
int pt_compare_real(double a, double b) {
  bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return int{na} - int{nb};
  return (a > b) - (a < b);
}

}  // namespace

// Reorders the rows by one column without rebuilding: cells, frames and row headers are moved out
// into records, sorted and put back, then the maps, icons and layout follow. Rows keep their
// idents, so focus, callbacks and events still find the right cell.
void CPanelTable::mSortByColumn(int column) {
  if (!m_built) return;
  pnl* p = m_panel->mGetRecord();
  pel* grid = mFind(m_firstIdent + TABLE_GRID);
  TableColumn* record = mColumnRecord(column);
  // The loops below index the grid's children by row, so their number must match exactly.
  if (!grid || grid->child_count != m_rows || !record || record->m_sortType == TABLE_SORT_NONE) return;
  if (column == TABLE_ROW_HEADERS && m_rowHeaderCells.empty()) return;
  pel* headers = mFind(m_firstIdent + TABLE_ROW_HEADER_FRAME);
  bool with_headers = headers && !m_rowHeaderCells.empty() && headers->child_count == m_rows;

  // Sorting the current column again flips its direction; another column starts ascending.
  if (m_sortColumn == column) {
    record->m_ascending = !record->m_ascending;
  } else {
    m_sortColumn = column;
    record->m_ascending = true;
  }
  const int type = record->m_sortType;

  std::vector<PtSortRecord> records(static_cast<size_t>(m_rows));
  int smallest = INT32_MAX, smallest_header = INT32_MAX;
  for (int k = 0; k < m_rows; ++k) {
    PtSortRecord& r = records[static_cast<size_t>(k)];
    // From here until the rows are put back, m_cellRows holds null pointers, so nothing in between
    // may look up a cell through mFindCell.
    r.cells = std::move(m_cellRows[static_cast<size_t>(k)]);
    r.frame = grid->children[k];
    smallest = std::min(smallest, r.frame->row);
    if (with_headers) {
      r.header_cell = std::move(m_rowHeaderCells[static_cast<size_t>(k)]);
      r.header = headers->children[k];
      smallest_header = std::min(smallest_header, r.header->row);
    }
    r.built = m_builtOfRow[static_cast<size_t>(k)];
    CTableCell* key = column == TABLE_ROW_HEADERS
                          ? (with_headers ? r.header_cell.get() : m_rowHeaderCells[static_cast<size_t>(k)].get())
                          : r.cells->m_cells[static_cast<size_t>(column)].get();
    r.text = key->mGetText();
    // Text that does not start with a number gives 0 here and in strtod, so "abc" sorts together
    // with "0". Trailing text is ignored: "12 mm" counts as 12.
    r.integer = std::strtoll(r.text, nullptr, 10);
    r.real = std::strtod(r.text, nullptr);
    if (type == TABLE_SORT_ON_STATE) {
      // The element has the state as the user sees it, so it is asked instead of m_on. On counts
      // as 1 and off as 0, which puts the rows that are off first when ascending.
      pel* e = key->m_ident ? pnl_find(p, key->m_ident) : nullptr;
      r.integer = e && (e->state & PEL_ON) ? 1 : 0;
    }
  }
  auto three_way = [type](const PtSortRecord& a, const PtSortRecord& b) {
    switch (type) {
      case TABLE_SORT_INTEGER:
      case TABLE_SORT_ON_STATE: return pt_compare_integer(a.integer, b.integer);
      case TABLE_SORT_REAL: return pt_compare_real(a.real, b.real);
      case TABLE_SORT_TEXT: return str_compare(a.text, b.text);
      case TABLE_SORT_TEXT_NOCASE: return str_icmp(a.text, b.text);
      default: return 0;
    }
  };
  const bool ascending = record->m_ascending;
  // Stable, so that rows of equal keys keep the order the user saw.
  std::stable_sort(records.begin(), records.end(), [&](const PtSortRecord& a, const PtSortRecord& b) {
    // Descending order swaps the arguments instead of negating the result, so equal rows still
    // compare as not less and keep their order both ways.
    return ascending ? three_way(a, b) < 0 : three_way(b, a) < 0;
  });

  for (int k = 0; k < m_rows; ++k) {
    PtSortRecord& r = records[static_cast<size_t>(k)];
    m_cellRows[static_cast<size_t>(k)] = std::move(r.cells);
    grid->children[k] = r.frame;
    r.frame->position = k;
    // The frames are numbered afresh from the lowest row number they had, since the layout goes by
    // these numbers and not just by the order of the children.
    r.frame->row = smallest + k;
    if (with_headers) {
      m_rowHeaderCells[static_cast<size_t>(k)] = std::move(r.header_cell);
      headers->children[k] = r.header;
      r.header->position = k;
      r.header->row = smallest_header + k;
    }
    m_builtOfRow[static_cast<size_t>(k)] = r.built;
    // Keeps the maps inverse. If built rows 2, 0, 1 now stand in this order, m_builtOfRow is 2, 0,
    // 1 and m_rowOfBuilt is 1, 2, 0, so a click on an ident of built row 2 is reported as row 0.
    m_rowOfBuilt[static_cast<size_t>(r.built)] = k;
  }

  // A negative icon number is replaced by 0, so a valid slot value is stored in any case.
  const int up = std::max(0, icon_number("ScrollUpWinIcon"));
  const int down = std::max(0, icon_number("ScrollDownWinIcon"));
  const int none = std::max(0, icon_number("eNullIcon"));
  auto mark = [&](int32_t ident, bool sorted) {
    if (pel* e = pnl_find(p, ident)) {
      e->image[0] = sorted ? (ascending ? up : down) : none;
      mRedrawIdent(ident);
    }
  };
  // Every header is marked, not just the new one, to take the arrow off the column sorted before.
  if (m_headerCells)
    for (int c = 0; c < m_columns; ++c) mark(mHeaderIdent(c), c == column);
  if (m_corner) mark(m_firstIdent + TABLE_CORNER, column == TABLE_ROW_HEADERS);

  // The rows moved: everything is measured and placed again.
  p->mResetLayout();
  // The collapsed state moved along with the frames, so the visible rows may now be scattered.
  // Going back to row 0 sets the window anew and lays the table out; without a vertical bar the
  // layout alone is enough.
  if (m_vScroll) mSetFirstRow(0);
  else mRelayout();
}
