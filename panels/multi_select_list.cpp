/*
 * Shows a list of selectable rows on a panel, with optional titled columns, sorting and dragging.
 * The rows in m_rows are the model; once the list is built, a row also has a panel element, found
 * by the row's ident, and changes go to the row first and then to its element. Rows and columns
 * are set up before mBuildControls creates the elements; mSaveSizeAndClear removes the elements
 * but keeps the rows for another build. Events arrive with an ident, which mIsTitle and mRowIndex
 * turn back into a column or a row.
 */
#include "panels/multi_select_list.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/list_frames.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "window/graphics/cursors.h"
#include "window/graphics/text.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_lifecycle.h"

namespace {

constexpr const char* ROW_NOT_FOUND = "Row ident not found";
constexpr const char* kMslNoIdents = "The list has no control idents left.";
// The spare idents a list takes once its rows pass its owner's range: room
// for as many rows as an experiment has members, with their titles.
constexpr int32_t kMslSpareIdents = int32_t{1} << 16;

// The outer frame: one pixel of inner space and a one-pixel border; the
// row list has the same (the builder's rows frame).
constexpr int FRAME_INNER_SPACE = 1, FRAME_BORDER = 1;
constexpr int FRAME_INSET = FRAME_INNER_SPACE + FRAME_BORDER;
// Alignments: the title row left and top (34), the row list filling the
// width from the top (42), the horizontal bar left and bottom (66).
constexpr uint8_t ALIGN_TITLES = PEL_ALIGN_LEFT | PEL_ALIGN_TOP;
constexpr uint8_t ALIGN_ROW_LIST = PEL_ALIGN_LEFT | PEL_ALIGN_FILL_WIDTH | PEL_ALIGN_TOP;
constexpr uint8_t ALIGN_BAR = PEL_ALIGN_LEFT | PEL_ALIGN_BOTTOM;
static_assert(ALIGN_TITLES == 34 && ALIGN_ROW_LIST == 42 && ALIGN_BAR == 66);
// Row backgrounds: every row, and the alternate ones of zebra rows.
constexpr int TAG_ROW_PLAIN = 202;
// The colour entries that carry the background's colour along with it: msl_set_background sets
// them together and mSwapRows swaps them together.
constexpr int BEVEL_SLOTS[] = {14, 15, 16, 17};
// Row element flags: a selected row (0x10002), a disabled one (0x20040).
constexpr uint32_t ROW_SELECTED_BITS = PEL_ON | PEL_MARKED;
static_assert(ROW_SELECTED_BITS == 0x10002 && PEL_DISABLED_BITS == 0x20040);
// Rows scrolled out, hidden or collapsed are not redrawn.
static_assert(PEL_INVISIBLE_BITS == 0x10000a0);
// Beside the horizontal bar, room for the row list's vertical bar.
constexpr uint8_t BAR_RIGHT_MARGIN = 16;
// Rows with no measured height yet: the text or icon and this much.
constexpr int EMPTY_ROW_EXTRA = 6;
// What a list frame adds to its rows' height, and to a row pitch.
constexpr int RESIZE_FRAME_EXTRA = 4;
constexpr int RESIZE_ROW_EXTRA = 6;
constexpr int SIZE_CHANGED = 3;
// Between a row's icon and its text, as the element drawing leaves it.
constexpr int ICON_TEXT_GAP = 2;

// Shared by all lists in the program: the flag is true from the first move of a title drag until
// its release or a reset.
struct MslShared {
  bool column_resize = false;
};
MslShared g_msl;

// Deletes a list frame's rows from the end, so that no child list is
// shifted and no search runs for each row.
void msl_clear_rows(pnl* p, pel* list) {
  while (list->child_count > 0) {
    pel* child = list->children[list->child_count - 1];
    pel::mDetach(child);
    panel_delete_pel(p, child);
  }
}

ColorSpec msl_automatic_colour() {
  ColorSpec c;
  std::memset(c.bytes, 0xFF, sizeof c.bytes);
  return c;
}

void msl_set_background(pel* e, int tag) {
  e->mSetBackgroundColor(tag);
  for (int slot : BEVEL_SLOTS) e->color[slot] = ColorSpec::mFromTag(tag);
}

// The sort key of one row, taken once before the sort.
struct MslKey {
  // Stays false for a negative column, a text with too few columns, or a field of
  // MSL_MAX_KEY_LENGTH characters or more.
  bool usable = false;
  std::string text;
  int64_t integer = 0;
  double real = 0;
};

// Where the column-th tab-separated field of a text starts and ends; a
// field ends at a tab, a line feed or the end of the text.
bool msl_field(const std::string& text, int column, size_t* begin, size_t* end) {
  // In "a\tbc\nd" column 1 is the range 2 to 4, end excluded. Column 2 is refused, because the
  // line feed ends the first line; begin and end are then left as they were.
  size_t at = 0;
  for (int c = 0; c < column; ++c) {
    size_t stop = text.find_first_of("\t\n", at);
    if (stop == std::string::npos || text[stop] == '\n') return false;
    at = stop + 1;
  }
  size_t stop = text.find_first_of("\t\n", at);
  *begin = at;
  *end = stop == std::string::npos ? text.size() : stop;
  return true;
}

MslKey msl_key(const std::string& text, int column, int kind) {
  MslKey k;
  size_t begin = 0, end = 0;
  if (column < 0 || !msl_field(text, column, &begin, &end) || end - begin >= MSL_MAX_KEY_LENGTH) return k;
  k.usable = true;
  if (kind != MSL_SORT_INTEGER && kind != MSL_SORT_REAL) {
    k.text.assign(text, begin, end - begin);
    return k;
  }
  // An empty number field is usable and counts as 0, so it sorts among the zeros.
  if (begin == end) return k;
  // A number read in place stops at the tab or line feed that ends its
  // field; one that starts blank is read from a copy, or the reading would
  // skip over the field's end into the next one.
  std::string copy;
  const char* digits = text.c_str() + begin;
  if (std::isspace(static_cast<unsigned char>(*digits))) {
    copy.assign(text, begin, end - begin);
    digits = copy.c_str();
  }
  // Text that is no number reads as 0, and an integer out of range as the nearest limit of its
  // type.
  if (kind == MSL_SORT_INTEGER) k.integer = std::strtoll(digits, nullptr, 10);
  else k.real = std::strtod(digits, nullptr);
  return k;
}

// Whether a comes before b; keys that cannot be compared never do.
bool msl_less(const MslKey& a, const MslKey& b, int kind) {
  if (!a.usable || !b.usable) return false;
  switch (kind) {
    case MSL_SORT_TEXT_NO_CASE: return str_icmp(a.text.c_str(), b.text.c_str()) < 0;
    case MSL_SORT_TEXT: return str_compare(a.text.c_str(), b.text.c_str()) < 0;
    case MSL_SORT_INTEGER: return a.integer < b.integer;
    case MSL_SORT_REAL: return a.real < b.real;
    // With an unknown kind no row comes before another, so the stable sort leaves the order as it
    // was.
    default: return false;
  }
}

}  // namespace

bool msl_column_resize_active() { return g_msl.column_resize; }
void multi_select_list_reset() { g_msl = MslShared{}; }

// Negative sizes become 0, which has its own meaning at the build: 0 visible rows shows them all,
// and 0 width takes the widest row's.
CMultiSelectList::CMultiSelectList(CPanel* panel, int32_t first_ident, int visible_rows, int width_chars,
                                   bool multi_select, int default_icon)
    : CPanelComponent(panel, first_ident), m_visibleRows(std::max(visible_rows, 0)),
      m_widthChars(std::max(width_chars, 0)), m_multiSelect(multi_select), m_defaultIcon(default_icon),
      m_nextIdent(first_ident + MSL_FIRST_ROW) {
  // The same value that mTakeIdents reaches after one row, so an empty list and a list of one row
  // claim the same range.
  m_lastIdent = m_nextIdent + 1;
  // A digit of the current font is the unit of the widths given in characters, so mSetFont
  // measures it again.
  vgi_digit_size(&m_charWidth, &m_charHeight, m_font);
}

CMultiSelectList::~CMultiSelectList() {
  // A list destroyed in the middle of a drag gets no release event, so its cursor has to be popped
  // here.
  mEndDragCursor();
  if (m_built && m_panel && mRecord()) m_panel->mRemoveControl(m_firstIdent + MSL_OUTER_FRAME);
}

pnl* CMultiSelectList::mRecord() const { return m_panel ? m_panel->mGetRecord() : nullptr; }

pel* CMultiSelectList::mElement(int32_t ident) const {
  pnl* p = mRecord();
  return p ? pnl_find(p, ident) : nullptr;
}

// Hands out a run of consecutive idents, from the owner's range while the run fits and then from
// one spare block. A run is not split. With m_lastOwnIdent 120 and m_nextIdent 119, one ident
// gives 119; the next call moves to the spare block, since 120 + 1 passes 120. An m_lastOwnIdent
// of 0 or less sets no limit.
int32_t CMultiSelectList::mTakeIdents(int count) {
  // The list owns one ident past its last row's: that one too must stay
  // in the owner's range.
  if (m_lastOwnIdent > 0 && !m_inSpare && int64_t{m_nextIdent} + count > m_lastOwnIdent) {
    // The block is asked for once and kept through mClearRows, so a refilled list uses the same
    // spare idents again.
    if (m_spareFirst < 0) {
      if (!m_panel) throw CTLException(kMslNoIdents);
      m_spareFirst = m_panel->mTakeSpareIdents(kMslSpareIdents);
    }
    m_inSpare = true;
    m_nextIdent = m_spareEnd = m_spareFirst;
  }
  const int32_t first = m_nextIdent;
  if (m_inSpare) {
    // Summed in 64 bits, so that idents near the int32_t limit do not overflow before the
    // comparison.
    if (int64_t{first} + count > int64_t{m_spareFirst} + kMslSpareIdents) throw CTLException(kMslNoIdents);
    m_nextIdent += count;
    // One past the highest spare ident handed out. mOwnsControl claims the block just this far,
    // not to its full size.
    m_spareEnd = std::max(m_spareEnd, m_nextIdent);
  } else {
    m_nextIdent += count;
    m_lastIdent = std::max(m_lastIdent, m_nextIdent);
  }
  return first;
}

bool CMultiSelectList::mOwnsControl(int32_t ident) const {
  // Spare idents do not widen m_lastIdent, so they need a test of their own.
  return CPanelComponent::mOwnsControl(ident) || (m_spareFirst >= 0 && ident >= m_spareFirst && ident < m_spareEnd);
}

bool CMultiSelectList::mIsTitle(int32_t ident) const {
  return m_firstTitle >= 0 && ident >= m_firstTitle && ident <= m_lastTitle;
}

int32_t CMultiSelectList::mTitleIdent(int column) const {
  if (m_firstTitle < 0 || column < 0 || column >= mColumnCount()) return -1;
  return m_firstTitle + column;
}

// ---- configuration ----

void CMultiSelectList::mSetFont(int font) {
  if (font == m_font) return;
  // Elements already built keep their font until they are built again; the rows and the character
  // size change at once.
  m_font = font;
  for (MultiSelectRow& r : m_rows) r.font = font;
  vgi_digit_size(&m_charWidth, &m_charHeight, m_font);
}

void CMultiSelectList::mSetFixedHeader(bool on) {
  m_fixedHeader = on;
  if (on) mSetFont(MSL_COLUMN_FONT);
}

void CMultiSelectList::mSetHeaderRow(bool on) {
  if (!on) {
    m_headerRow = false;
    return;
  }
  // Turning titles on needs columns and an unbuilt list, since the titles frame is made in
  // mBuildControls.
  if (m_widths.empty() || m_built) return;
  m_headerRow = true;
  mSetFont(MSL_COLUMN_FONT);
}

void CMultiSelectList::mSetColumnCount(int count) {
  // A built list accepts a count of 0 alone, which drops its columns. The new columns start with
  // no width and no title, and the titles row is not turned on here.
  if (m_built && count != 0) return;
  count = std::clamp(count, 0, PEL_MAX_COLUMNS);
  m_widths.assign(size_t(count), 0);
  m_naturalWidths.assign(size_t(count), 0);
  m_titles.assign(size_t(count), std::string());
  m_fixedHeader = true;
  mSetFont(MSL_COLUMN_FONT);
}

void CMultiSelectList::mAddColumn(int width_chars, const char* title) {
  if (mColumnCount() >= PEL_MAX_COLUMNS) return;
  m_fixedHeader = true;
  // The font comes before the width, which is counted in its digits: 10 characters of 7 pixels
  // make 70.
  mSetFont(MSL_COLUMN_FONT);
  auto width = static_cast<int16_t>(std::clamp(width_chars * m_charWidth, 0, int(INT16_MAX)));
  m_widths.push_back(width);
  m_naturalWidths.push_back(width);
  m_titles.emplace_back(title ? title : "");
  if (!m_built) m_headerRow = true;
}

void CMultiSelectList::mSetColumnTitle(int column, const char* title) {
  if (m_built || column < 0 || column >= mColumnCount()) return;
  m_titles[size_t(column)] = title ? title : "";
}

void CMultiSelectList::mSetColumnWidth(int column, int chars) {
  if (column < 0 || column >= mColumnCount()) return;
  auto width = static_cast<int16_t>(std::clamp(chars * m_charWidth, 0, int(INT16_MAX)));
  // The natural width is the one asked for. Resizing changes m_widths alone and uses the natural
  // widths to choose which column gives or takes space.
  m_widths[size_t(column)] = m_naturalWidths[size_t(column)] = width;
}

// ---- rows ----

int CMultiSelectList::mAddRow(const char* text, int icon) { return mAddRowWithData(text, icon, 0); }

int CMultiSelectList::mAddRowWithData(const char* text, int icon, int64_t data) {
  MultiSelectRow r;
  // Taking the ident may throw, so it is done before m_rows is touched.
  r.ident = mTakeIdent();
  r.text = text ? text : "";
  r.data = data;
  r.icon = icon;
  r.colour = msl_automatic_colour();
  r.font = m_font;
  int index = static_cast<int>(m_rows.size());
  m_rows.push_back(std::move(r));
  // A row with an icon gives the blank icon to the earlier rows that have none; rows that have one
  // keep it.
  if (icon != 0) {
    for (int i = 0; i < index; ++i)
      if (m_rows[size_t(i)].icon == 0) {
        m_rows[size_t(i)].icon = MSL_BLANK_ICON;
        mApplyRowState(i);
      }
  }
  if (m_built) {
    // A row added to a built list is clickable at once: its element joins
    // the row list and the list is laid out again.
    if (pel* list = mElement(m_firstIdent + MSL_ROW_FRAME)) {
      PanelBuilder rows(m_panel, list->ident);
      mBuildRow(rows, m_rows.back());
      // The new element must be in the list by now: the sizing covers all children, and the bar's
      // range counts them. The layout follows once, at the end.
      mSizeRows();
      mShowRowBar();
      mRefresh();
    }
  }
  return index;
}

const MultiSelectRow* CMultiSelectList::mRow(int row) const { return mValid(row) ? &m_rows[size_t(row)] : nullptr; }

void CMultiSelectList::mSetRowText(int row, const char* text) {
  if (!mValid(row)) return;
  // m_widestChars is not updated here; the next mBuildControls counts the texts again.
  m_rows[size_t(row)].text = text ? text : "";
  if (!m_built) return;
  if (pel* e = mElement(m_rows[size_t(row)].ident)) e->mSetText(m_rows[size_t(row)].text.c_str());
  mRelayout();
}

std::string CMultiSelectList::mGetRowText(int row) const { return mValid(row) ? m_rows[size_t(row)].text : ""; }

void CMultiSelectList::mSetRowText2(int row, const char* key) {
  // The key is kept apart from the shown text; mFindRowByKey and mSelectRowsByKey look rows up by
  // it, while sorting reads the text.
  if (mValid(row)) m_rows[size_t(row)].key = key ? key : "";
}

std::string CMultiSelectList::mGetRowText2(int row) const { return mValid(row) ? m_rows[size_t(row)].key : ""; }

void CMultiSelectList::mSetRowData(int row, int64_t data) {
  if (mValid(row)) m_rows[size_t(row)].data = data;
}

int64_t CMultiSelectList::mGetRowData(int row) const { return mValid(row) ? m_rows[size_t(row)].data : 0; }

void CMultiSelectList::mSetRowIcon(int row, int icon) {
  if (!mValid(row)) return;
  m_rows[size_t(row)].icon = icon;
  mApplyRowState(row);
}

void CMultiSelectList::mSetRowColour(int row, int colour_tag) {
  if (!mValid(row)) return;
  m_rows[size_t(row)].colour = ColorSpec::mFromTag(colour_tag);
  mApplyRowState(row);
}

void CMultiSelectList::mSetRowEnabled(int row, bool enabled) {
  if (!mValid(row)) return;
  m_rows[size_t(row)].enabled = enabled;
  mApplyRowState(row);
}

// Copies a row's selection, enabling, colour and icon to its element. On an unbuilt list it does
// nothing, and mBuildRow sets the same values later.
void CMultiSelectList::mApplyRowState(int row) {
  if (!m_built || !mValid(row)) return;
  const MultiSelectRow& r = m_rows[size_t(row)];
  pel* e = mElement(r.ident);
  if (!e) return;
  uint32_t before = e->state;
  if (r.selected) e->state |= ROW_SELECTED_BITS;
  else e->state &= ~ROW_SELECTED_BITS;
  // In a disabled list the row's own bits are left alone, so enabling a row does not bring it out
  // of its disabled parent.
  if (e->parent && !(e->parent->state & PEL_DISABLED)) {
    if (r.enabled) e->state &= ~PEL_DISABLED_BITS;
    else e->state |= PEL_DISABLED_BITS;
  }
  // Compared before the colour and the icon are written; afterwards they would always match.
  bool changed = before != e->state || !(e->color[PEL_COLOR_TEXT] == r.colour) || e->image[0] != r.icon;
  e->color[PEL_COLOR_TEXT] = r.colour;
  e->image[0] = r.icon;
  if (changed && pel_is_visible_state(e->state)) panel_redraw_pel(mRecord(), e);
}

// ---- selection ----

void CMultiSelectList::mSetSelected(int row, bool selected) {
  // Unchanged rows return here, so mSelectAll, mClearSelection and mSelectOnly redraw just the
  // rows that change.
  if (!mValid(row) || m_rows[size_t(row)].selected == selected) return;
  m_rows[size_t(row)].selected = selected;
  mApplyRowState(row);
}

void CMultiSelectList::mToggleRow(int row) {
  if (mValid(row)) mSetSelected(row, !m_rows[size_t(row)].selected);
}

void CMultiSelectList::mSelectOnly(int row) {
  if (!mValid(row)) return;
  for (int i = 0; i < mRowCount(); ++i) mSetSelected(i, i == row);
}

void CMultiSelectList::mSelectAll() {
  for (int i = 0; i < mRowCount(); ++i) mSetSelected(i, true);
}

void CMultiSelectList::mClearSelection() {
  for (int i = 0; i < mRowCount(); ++i) mSetSelected(i, false);
}

bool CMultiSelectList::mIsSelected(int row) const { return mValid(row) && m_rows[size_t(row)].selected; }

int CMultiSelectList::mCountSelected() const {
  return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const MultiSelectRow& r) { return r.selected; }));
}

int CMultiSelectList::mFirstSelected() const {
  for (int i = 0; i < mRowCount(); ++i)
    if (m_rows[size_t(i)].selected) return i;
  return -1;
}

// Selects from the nearest selected block to the row and clears the rest. Blocks at or above the
// row come first: with 2..4 selected, row 7 gives 2..7, and row 3 gives 2..3. With nothing
// selected above, row 1 and a block at 5..6 give 1..6. With nothing selected at all, the row alone
// is selected.
void CMultiSelectList::mSelectRange(int row) {
  if (!mValid(row)) return;
  const int n = mRowCount();
  int from = row, to = row;
  int above = row;
  while (above >= 0 && !m_rows[size_t(above)].selected) --above;
  if (above >= 0) {
    while (above > 0 && m_rows[size_t(above - 1)].selected) --above;
    from = above;
  } else {
    int below = row + 1;
    while (below < n && !m_rows[size_t(below)].selected) ++below;
    if (below < n) {
      while (below + 1 < n && m_rows[size_t(below + 1)].selected) ++below;
      to = below;
    }
  }
  for (int i = 0; i < n; ++i) mSetSelected(i, i >= from && i <= to);
}

// ---- finding ----

int CMultiSelectList::mFindRowByKey(const char* key) const {
  if (!key) return -1;
  for (int i = 0; i < mRowCount(); ++i)
    if (m_rows[size_t(i)].key == key) return i;
  return -1;
}

int CMultiSelectList::mSelectRowsByKey(const char* key, bool selected) {
  if (!key) return -1;
  int first = -1;
  for (int i = 0; i < mRowCount(); ++i)
    if (m_rows[size_t(i)].key == key) {
      mSetSelected(i, selected);
      if (first < 0) first = i;
    }
  return first;
}

int CMultiSelectList::mRowIndex(int32_t ident) const {
  // Rows that never moved sit at their ident's place.
  int guess = ident - (m_firstIdent + MSL_FIRST_ROW);
  if (mValid(guess) && m_rows[size_t(guess)].ident == ident) return guess;
  // Rows that were sorted or swapped, and those with spare idents, are found by this search.
  for (int i = 0; i < mRowCount(); ++i)
    if (m_rows[size_t(i)].ident == ident) return i;
  // The event handlers catch this and ignore the event, so an ident without a row does no harm
  // there; other callers must expect it.
  throw CTLException(ROW_NOT_FOUND);
}

// ---- moving and sorting ----

void CMultiSelectList::mSwapRows(int i, int j) {
  if (!mValid(i) || !mValid(j) || i == j) return;
  std::swap(m_rows[size_t(i)], m_rows[size_t(j)]);
  if (!m_built) return;
  // The rows are swapped already, so a is the element of the row now at i and still stands at the
  // place of j.
  pel* a = mElement(m_rows[size_t(i)].ident);
  pel* b = mElement(m_rows[size_t(j)].ident);
  if (!a || !b || a->parent != b->parent || !a->parent) return;
  // The elements trade places but keep their ident, text and icon. The background belongs to the
  // place, so it is swapped back and a zebra pattern stays as it was.
  std::swap(a->row, b->row);
  std::swap(a->rect, b->rect);
  std::swap(a->color[PEL_COLOR_BACKGROUND], b->color[PEL_COLOR_BACKGROUND]);
  for (int slot : BEVEL_SLOTS) std::swap(a->color[slot], b->color[slot]);
  pel* list = a->parent;
  // Uses the old positions as indexes, so it has to come before the positions are swapped.
  std::swap(list->children[a->position], list->children[b->position]);
  std::swap(a->position, b->position);
  pnl* p = mRecord();
  for (pel* e : {a, b})
    if (pel_is_visible_state(e->state)) panel_redraw_pel(p, e);
}

void CMultiSelectList::mSortRows(int column, int kind, int direction) {
  m_sortColumn = column;
  m_sortKind = kind;
  m_sortDirection = direction;
  const size_t n = m_rows.size();
  std::vector<MslKey> keys;
  keys.reserve(n);
  for (const MultiSelectRow& r : m_rows) keys.push_back(msl_key(r.text, column, kind));
  // order[k] is the old index of the row that ends up at k: {2, 0, 1} puts the old row 2 first.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  // A merge sort: rows whose keys are equal, or do not compare, keep their
  // order in either direction.
  if (direction == MSL_ASCENDING)
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return msl_less(keys[a], keys[b], kind); });
  else
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return msl_less(keys[b], keys[a], kind); });
  std::vector<MultiSelectRow> sorted;
  sorted.reserve(n);
  // Rows move whole, with their ident, selection and data, so an ident still names the same row
  // after the sort.
  for (size_t at : order) sorted.push_back(std::move(m_rows[at]));
  m_rows.swap(sorted);
  mRebuildRows();
}

void CMultiSelectList::mClearRows() {
  m_rows.clear();
  m_currentRow = -1;
  m_anchorIdent = -1;
  // Unbuilt, nothing shows the old idents any more: the rows take theirs
  // from the first row's again and the titles theirs after the last row at
  // the next build. A list refilled over and over would otherwise run into
  // the idents of the controls that follow it on the panel. A built list
  // still shows the old rows' elements until it is rebuilt.
  if (!m_built) {
    m_nextIdent = m_firstIdent + MSL_FIRST_ROW;
    m_firstTitle = m_lastTitle = -1;
    m_lastIdent = m_nextIdent + 1;
    m_inSpare = false;
    m_spareEnd = m_spareFirst;
  }
}

void CMultiSelectList::mRebuildRows() {
  if (!m_built) return;
  pel* list = mElement(m_firstIdent + MSL_ROW_FRAME);
  if (!list) return;
  pnl* p = mRecord();
  // Read before the rows go, because the rebuild below starts the view at the top.
  int first = list->first_row;
  msl_clear_rows(p, list);
  list->next_row = 0;
  PanelBuilder rows(m_panel, list->ident);
  mBuildRows(rows);
  mShowRowBar();
  // With fewer rows than before the position is cut to the last one: 10 becomes 3 for 4 rows. An
  // empty list asks for row 0, which pnl_scroll_list_frame turns down.
  if (first > 0) pnl_scroll_list_frame(p, list, std::min(first, std::max(mRowCount() - 1, 0)), false);
  mRefresh();
}

// ---- building ----

void CMultiSelectList::mMeasureIcons() {
  m_iconWidth = m_iconHeight = 0;
  auto consider = [&](int icon) {
    const IconImage* image = icon > 0 ? icon_image(icon) : nullptr;
    if (image && image->width > m_iconWidth && image->height > m_iconHeight) {
      m_iconWidth = image->width;
      m_iconHeight = image->height;
    }
  };
  consider(m_defaultIcon);
  for (const MultiSelectRow& r : m_rows) consider(r.icon);
}

int CMultiSelectList::mCharsOfIcon() const {
  // Rounded up to whole characters: an icon 16 pixels wide at 7 pixels a character counts as 3.
  return m_charWidth > 0 ? (m_iconWidth + m_charWidth - 1) / m_charWidth : 0;
}

void CMultiSelectList::mBuildControls(PanelBuilder& builder, int row_mode) {
  // Goes first, since the widest row, the first title and the column stops all use the icon size.
  mMeasureIcons();
  m_widestChars = 0;
  for (const MultiSelectRow& r : m_rows)
    m_widestChars = std::max(m_widestChars, static_cast<int>(r.text.size()) + mCharsOfIcon());
  // A width of 0 is settled here and then kept, so later builds do not follow the widest row
  // again.
  if (m_widthChars == 0) m_widthChars = m_widestChars;
  // Lists of two or more columns get no horizontal bar, however long their texts are.
  m_needsHorizontalBar = mColumnCount() < 2 && m_widthChars < m_widestChars;
  m_holderIdent = builder.mIdent();

  const int32_t F = m_firstIdent;
  PanelBuilder outer = builder.mAddFrame(F + MSL_OUTER_FRAME, row_mode);
  outer.mElement()->packing[0] = FRAME_INNER_SPACE;
  outer.mElement()->border = FRAME_BORDER;
  const int count = mRowCount();
  // With no set number of rows the list is as high as its content, and an empty one still has room
  // for a row.
  const int shown = m_visibleRows > 0 ? m_visibleRows : std::max(count, 1);
  auto row_list = [&](bool grouped) {
    PanelBuilder list = outer.mAddListFrame(F + MSL_ROW_FRAME, ROW_NEW, std::max(count, 1), shown, LIST_FRAME_ROWS);
    pel* e = list.mElement();
    e->align[0] = ALIGN_ROW_LIST;
    msl_set_background(e, TAG_ROW_PLAIN);
    if (grouped) e->width_group = F + MSL_ROW_FRAME;
    return list;
  };
  if (m_fixedHeader && m_headerRow && !m_widths.empty()) {
    PanelBuilder titles = outer.mAddListFrame(F + MSL_TITLE_FRAME, ROW_NEW, 1, 1, LIST_FRAME_ROWS);
    titles.mElement()->align[0] = ALIGN_TITLES;
    titles.mElement()->border = 0;
    titles.mElement()->packing[0] = 0;
    mBuildTitles(titles);
    PanelBuilder list = row_list(false);
    // Looks the row list up by ident, so the list frame has to exist before this call.
    mSetColumnStops();
    mBuildRows(list);
  } else {
    PanelBuilder list = row_list(true);
    if (!m_widths.empty()) mSetColumnStops();
    mBuildRows(list);
    if (m_needsHorizontalBar) {
      m_hrange = ScrollRange{};
      // One character more than the widest row. With 30 characters of 7 pixels and 20 shown, total
      // is 217, visible 140 and last 139.
      m_hrange.total = static_cast<int16_t>(std::min((m_widestChars + 1) * m_charWidth, int(INT16_MAX)));
      m_hrange.visible = static_cast<int16_t>(std::min(m_widthChars * m_charWidth, int(INT16_MAX)));
      m_hrange.first = 0;
      m_hrange.last = static_cast<int16_t>(m_hrange.visible - 1);
      m_hrange.step = static_cast<int16_t>(std::max(m_charWidth, 1));
      // The bar is given the address of m_hrange, and mOnScrollBarEvent reads the position from
      // there, so the range must live as long as the bar.
      pel* bar = outer.mAddHorizontalScrollBar(F + MSL_HORIZONTAL_BAR, ROW_NEW, &m_hrange);
      bar->align[0] = ALIGN_BAR;
      bar->width_group = F + MSL_ROW_FRAME;
      if (list_scroll_bar_shown(list.mElement())) bar->margin[1] = BAR_RIGHT_MARGIN;
    }
  }
  // Must be set before the scrolling below, because mScrollTo does nothing on an unbuilt list.
  m_built = true;
  mShowRowBar();
  mRefresh();
  // A position from mRestoreState waits until the rows exist and are laid out; -1 means that none
  // is waiting.
  if (m_scrollAfterBuild >= 0) {
    mScrollTo(m_scrollAfterBuild);
    m_scrollAfterBuild = -1;
  }
}

void CMultiSelectList::mBuildTitles(PanelBuilder& titles) {
  // Title idents are taken at the first build and used again by later ones, until mClearRows on an
  // unbuilt list gives them up.
  if (m_firstTitle < 0) {
    if (mColumnCount() > 0) {
      m_firstTitle = mTakeIdents(mColumnCount());
      m_lastTitle = m_firstTitle + mColumnCount() - 1;
    } else {
      m_firstTitle = m_nextIdent;
    }
  }
  for (int c = 0; c < mColumnCount(); ++c) {
    pel* e = titles.mAddCellButton(m_firstTitle + c, c == 0 ? ROW_NEW : ROW_SAME, m_titles[size_t(c)].c_str(), 0, 0);
    e->font = MSL_COLUMN_FONT;
    // The first title also covers the rows' icons, so the second title starts where the second
    // column's text does.
    int width = m_widths[size_t(c)] + (c == 0 ? m_iconWidth : 0);
    // Equal limits pin the title to its column's width.
    e->min_width = e->max_width = width;
    e->margin[2] = e->margin[3] = 0;
    if (m_columnResizing) {
      e->state |= PEL_SPLITTER;
      // The window layer hands a splitter's press and release over only
      // to an element that asks for drags.
      e->extra_flags |= PEL_EXTRA_DRAG;
    }
  }
}

void CMultiSelectList::mSetColumnStops() {
  pel* list = mElement(m_firstIdent + MSL_ROW_FRAME);
  if (!list) return;
  std::vector<int16_t> ends;
  int at = 0;
  // Running sums: widths 50, 30 and 20 give the ends 50, 80 and 100, held at the int16_t limit.
  for (int16_t w : m_widths) ends.push_back(static_cast<int16_t>(std::min(at += w, int(INT16_MAX))));
  PanelBuilder(m_panel, list->ident).mSetRowValues(ends);
  // The drawing reads where each column's text starts: the first column's
  // after the rows' icons, the others below their titles, which follow the
  // first title widened by the icons.
  list->column_count = static_cast<int16_t>(m_widths.size());
  // With icons 16 wide and widths 50, 30 and 20, the texts start at 18, 66 and 96. The gap after
  // the icon shifts the first column's text alone.
  int start = m_iconWidth;
  for (size_t c = 0; c < m_widths.size(); ++c) {
    int text_at = c == 0 && m_iconWidth > 0 ? m_iconWidth + ICON_TEXT_GAP : start;
    list->column_stops[c] = static_cast<int16_t>(std::min(text_at, int(INT16_MAX)));
    start += m_widths[c];
  }
}

pel* CMultiSelectList::mBuildRow(PanelBuilder& list, const MultiSelectRow& row) {
  pel* e = list.mAddListRow(row.ident, ROW_NEW, row.text.c_str(), 0, row.icon, row.font);
  e->color[PEL_COLOR_TEXT] = row.colour;
  // Zebra rows keep the background that the builder gave them.
  if (!m_zebraRows) msl_set_background(e, TAG_ROW_PLAIN);
  if (m_readOnly) e->state &= ~PEL_TAKES_INPUT;
  // Written straight to the element, since mApplyRowState does nothing until m_built is set at the
  // end of the build.
  if (!row.enabled) e->state |= PEL_DISABLED_BITS;
  if (row.selected) e->state |= ROW_SELECTED_BITS;
  if (m_dragMark) e->state |= PEL_DRAG_MARKED;
  if (m_rangeDrag || m_reorderDrag) e->extra_flags |= PEL_EXTRA_DRAG;
  if (!m_widths.empty()) e->state |= PEL_TAB_COLUMNS;
  // Limits that mSaveSizeAndClear took from the previous build; 0 means there is none to apply.
  if (m_savedMinWidth) e->min_width = m_savedMinWidth;
  if (m_savedMaxWidth) e->max_width = m_savedMaxWidth;
  if (m_savedMinHeight) e->min_height = m_savedMinHeight;
  if (m_savedMaxHeight) e->max_height = m_savedMaxHeight;
  return e;
}

void CMultiSelectList::mBuildRows(PanelBuilder& list) {
  for (const MultiSelectRow& r : m_rows) mBuildRow(list, r);
  // Sizes are given after all rows exist, because one measured row sets the height for them all.
  mSizeRows();
}

void CMultiSelectList::mSizeRows() {
  pel* list = mElement(m_firstIdent + MSL_ROW_FRAME);
  pnl* p = mRecord();
  if (!list || !p) return;
  const bool columns = !m_widths.empty();
  // Without columns, 20 characters of 7 pixels give 144 with the inset of 2 on both sides. The
  // icons are added below.
  int row_width = columns ? std::accumulate(m_widths.begin(), m_widths.end(), 0)
                          : m_widthChars * m_charWidth + 2 * FRAME_INSET;
  row_width = std::max(row_width + m_iconWidth, m_savedMinWidth);
  int row_height;
  if (list->child_count > 0) {
    // Measured once and kept for rows added later; mSaveSizeAndClear sets it back to 0 so that the
    // next build measures again.
    if (m_rowHeight <= 0) {
      // Measured on a row with text: a row without any (a blank row of a
      // list that lines up with another) would give no line its height.
      pel* measured = list->children[0];
      for (int i = 0; i < list->child_count; ++i)
        if (list->children[i]->text && *list->children[i]->text) {
          measured = list->children[i];
          break;
        }
      pel_reset_layout(measured);
      p->mComputeElementSize(measured);
      m_rowHeight = measured->height;
      // No row has text here, so the line's height is added by hand from the character or the
      // icon, whichever is higher.
      if (!measured->text || !*measured->text) m_rowHeight += std::max(m_charHeight, m_iconHeight);
      // Laid out again with the others, at the sizes given below.
      pel_reset_layout(measured);
    }
    row_height = std::max(m_rowHeight, m_savedMinHeight);
  } else {
    // An estimate for an empty list: characters 12 high and icons 16 high give 22.
    row_height = std::max(m_charHeight, m_iconHeight) + EMPTY_ROW_EXTRA;
    // A list of columns is as wide empty as its rows will be.
    if (!columns) row_width = m_widthChars * m_charWidth + m_iconWidth + EMPTY_ROW_EXTRA;
  }
  for (int i = 0; i < list->child_count; ++i) {
    pel* e = list->children[i];
    // Rows with columns get one exact size, so their columns line up. The others get a minimum,
    // and a long text may make its row wider.
    if (columns) {
      e->fixed_width = row_width;
      e->fixed_height = row_height;
    } else {
      // Every row a line high, blank ones too, so that rows line up.
      e->min_width = std::max(e->min_width, row_width);
      e->min_height = std::max(e->min_height, row_height);
    }
  }
  int shown = m_visibleRows > 0 ? m_visibleRows : std::max(mRowCount(), 1);
  // Five shown rows of 18 pixels make 94 with the insets. This minimum is what holds the list open
  // at its number of rows.
  list->min_height = 2 * FRAME_INSET + shown * row_height;
  list->min_width = 2 * FRAME_INSET + row_width;
}

void CMultiSelectList::mShowRowBar() {
  pel* list = mElement(m_firstIdent + MSL_ROW_FRAME);
  pnl* p = mRecord();
  if (!list || !p || m_visibleRows <= 0) return;
  // pnl_set_visible_rows returns the view to row 0, so the position is read before it and put back
  // after, if that row still exists.
  int first = list->first_row;
  pnl_set_visible_rows(p, list, m_visibleRows);
  if (first > 0 && first < list->child_count) pnl_scroll_list_frame(p, list, first, false);
}

void CMultiSelectList::mRefresh() {
  if (m_panel) m_panel->mRefreshControl(m_firstIdent + MSL_OUTER_FRAME, false);
}

void CMultiSelectList::mRelayout() {
  mRefresh();
}

void CMultiSelectList::mSaveSizeAndClear() {
  if (!m_built) return;
  // The first row's limits stand for all: mBuildRow gives them to each row of the next build. An
  // empty list keeps what was saved earlier.
  if (pel* list = mElement(m_firstIdent + MSL_ROW_FRAME); list && list->child_count > 0) {
    const pel* e = list->children[0];
    m_savedMinWidth = e->min_width;
    m_savedMaxWidth = e->max_width;
    m_savedMinHeight = e->min_height;
    m_savedMaxHeight = e->max_height;
  }
  // The elements are about to go, so a drag in progress is ended here instead of by its release.
  mEndDragCursor();
  m_dragging = false;
  m_built = false;
  m_rowHeight = 0;
  if (m_panel) m_panel->mRemoveControl(m_firstIdent + MSL_OUTER_FRAME);
}

// ---- events ----

void CMultiSelectList::mClickRow(int row, uint32_t keys) {
  // Shift wins when both keys are down. A single-select list ignores the keys and selects the row
  // alone.
  if (m_multiSelect && (keys & MSL_KEY_SHIFT)) mSelectRange(row);
  else if (m_multiSelect && (keys & MSL_KEY_CONTROL)) mToggleRow(row);
  else mSelectOnly(row);
  m_currentRow = row;
}

int CMultiSelectList::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // m_hitRow and m_doubleClick describe the latest event alone, so they are cleared before any of
  // the returns below.
  m_hitRow = false;
  m_doubleClick = false;
  // The click after a reorder drag: the selection is already right, so it is left alone, but the
  // event still counts as a hit on a row.
  if (m_swallowClick) {
    m_swallowClick = false;
    m_hitRow = true;
    return 0;
  }
  // Tested before the read-only check, so a read-only list still reports clicks on its titles.
  if (mIsTitle(event.ident)) {
    m_clickedColumn = event.ident - m_firstTitle;
    return 0;
  }
  if (event.ident < m_firstIdent + MSL_FIRST_ROW) return 0;
  if (m_readOnly) {
    panel_beep(mRecord());
    return 0;
  }
  int row;
  try {
    row = mRowIndex(event.ident);
  } catch (const CTLException&) {
    return 0;
  }
  mClickRow(row, event.keys);
  m_doubleClick = event.kind == CE_DOUBLE_CLICK;
  m_hitRow = true;
  return 0;
}

// Selects the row under the pointer whatever keys are down. Unlike a left click it leaves m_hitRow
// and m_doubleClick as they are.
int CMultiSelectList::mOnRightButton(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (mIsTitle(event.ident)) {
    m_clickedColumn = event.ident - m_firstTitle;
    return 0;
  }
  if (event.ident < m_firstIdent + MSL_FIRST_ROW) return 0;
  try {
    int row = mRowIndex(event.ident);
    mSelectOnly(row);
    m_currentRow = row;
  } catch (const CTLException&) {
  }
  return 0;
}

int CMultiSelectList::mOnScrollBarEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.ident != m_firstIdent + MSL_HORIZONTAL_BAR || !m_built) return 0;
  pel* list = mElement(m_firstIdent + MSL_ROW_FRAME);
  if (!list) return 0;
  // The rows stay where they are and their content moves left: a bar position of 35 gives an
  // offset of -35.
  for (int i = 0; i < list->child_count; ++i) list->children[i]->content_offset[0] = -m_hrange.first;
  panel_redraw_pel(mRecord(), list);
  return 0;
}

// Answers with the anchor or one of its two neighbours, however far the pointer is, so a drag
// passes the rows one event at a time. The anchor must be a valid row.
int CMultiSelectList::mDragTarget(int anchor, int y) {
  pel* e = mElement(m_rows[size_t(anchor)].ident);
  pel* list = mElement(m_firstIdent + MSL_ROW_FRAME);
  if (!e) return anchor;
  // Panel points count upwards: above the row is a larger y.
  if (y > e->rect.last.y && anchor > 0) {
    int target = anchor - 1;
    // A neighbour outside the view brings the list along by one row, which lets a drag go on past
    // the edge of the list.
    if (list && list_scroll_bar_shown(list) && target < list->first_row) mScrollTo(list->first_row - 1);
    return target;
  }
  if (y < e->rect.first.y && anchor + 1 < mRowCount()) {
    int target = anchor + 1;
    if (list && list_scroll_bar_shown(list) && target > list->last_row) mScrollTo(list->first_row + 1);
    return target;
  }
  return anchor;
}

void CMultiSelectList::mEndDragCursor() {
  // Keeps pushes and pops paired: a second call, or one without a drag, pops nothing.
  if (!m_cursorPushed) return;
  gfx_pop_cursor();
  m_cursorPushed = false;
}

// A drag runs as press, moves and release. The press notes the anchor row, a move shifts the row
// or extends the selection by a step, and the release settles the selection and drops the cursor.
// Idents that belong to no row go to the title drag when columns can be resized.
int CMultiSelectList::mOnDragEvent(ControlEvent& event, PlacementDesc& placement) {
  if (mIsTitle(event.ident) || event.ident < m_firstIdent + MSL_FIRST_ROW)
    return m_columnResizing ? mOnTitleDrag(event, placement) : 0;
  int row;
  try {
    row = mRowIndex(event.ident);
  } catch (const CTLException&) {
    return 0;
  }
  if (event.extra & CE_DRAG_PRESS) {
    m_dragX = event.x;
    m_dragY = event.y;
    // Held as an ident and not as an index, so it still names the dragged row after a swap has
    // moved it.
    m_anchorIdent = event.ident;
    m_dragging = true;
    // The window layer gives a row that drags no click of its own: a stale
    // flag from an earlier drag must not eat the next one.
    m_swallowClick = false;
    mEndDragCursor();
    if (m_reorderDrag) {
      gfx_push_cursor(MSL_REORDER_CURSOR);
      m_cursorPushed = true;
    } else if (m_rangeDrag) {
      gfx_push_cursor(MSL_RANGE_CURSOR);
      m_cursorPushed = true;
      mSelectOnly(row);
      m_currentRow = row;
    }
    return 0;
  }
  // Moves and releases without a press are ignored, such as those that arrive after
  // mSaveSizeAndClear ended the drag.
  if (!m_dragging) return 0;
  int anchor;
  try {
    anchor = mRowIndex(m_anchorIdent);
  } catch (const CTLException&) {
    return 0;
  }
  int target = mDragTarget(anchor, event.y);
  if (event.extra & CE_DRAG_RELEASE) {
    m_dragging = false;
    if (m_rangeDrag) {
      mSelectRange(target);
    } else if (m_reorderDrag) {
      // During a reorder drag this flag also tells that the row has moved at least once.
      if (m_swallowClick) {
        mSelectOnly(target);
      } else {
        // A press and release without a move is the row's click.
        mClickRow(target, event.keys);
        m_hitRow = true;
      }
    }
    m_currentRow = target;
    m_anchorIdent = m_rows[size_t(target)].ident;
    mEndDragCursor();
    return 0;
  }
  if (target == anchor) return 0;
  if (m_reorderDrag) {
    m_swallowClick = true;
    // The dragged row now sits at target under its old ident, so the anchor needs no change here.
    mSwapRows(anchor, target);
    mSelectOnly(target);
    mUpdate();
  } else if (m_rangeDrag) {
    // Extends from the block that is already selected: a drag from row 3 down to 5 selects 3..5,
    // and back at 4 it selects 3..4.
    mSelectRange(target);
    // The next event is measured from this row; with the old anchor the drag would not get past
    // its neighbour.
    m_anchorIdent = m_rows[size_t(target)].ident;
  }
  return 0;
}

int CMultiSelectList::mUpdate() {
  if (!m_built) return 0;
  // Redraws the list without a new layout, which is enough when rows have just traded places.
  if (pel* list = mElement(m_firstIdent + MSL_ROW_FRAME)) panel_redraw_pel(mRecord(), list);
  return 0;
}

int CMultiSelectList::mOnTitleDrag(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (!mIsTitle(event.ident)) return 0;
  if (event.extra & CE_DRAG_PRESS) {
    m_dragX = event.x;
    m_dragTitle = event.ident;
    m_titleMoved = false;
    return 0;
  }
  // A drag belongs to the title it was pressed on; events that name another title are ignored.
  if (event.ident != m_dragTitle) return 0;
  const int column = event.ident - m_firstTitle;
  if (event.extra & CE_DRAG_RELEASE) {
    g_msl.column_resize = false;
    m_dragTitle = -1;
    // A title pressed and let go without resizing is its click.
    if (!m_titleMoved) m_clickedColumn = column;
    return 0;
  }
  g_msl.column_resize = true;
  int other = -1;
  // The change is counted from the previous event, since m_dragX moves on with each one.
  int delta = mLimitTitleDrag(column, event.x - m_dragX, &other);
  m_dragX = event.x;
  if (delta != 0) {
    mResizeColumn(column, delta, other);
    m_titleMoved = true;
  }
  return 0;
}

// Works out how far a title may be dragged and which column to its right makes up for it, so the
// total width stays the same. Returns the allowed change, or 0 with other at -1 when nothing can
// move.
int CMultiSelectList::mLimitTitleDrag(int column, int delta, int* other) const {
  const int n = mColumnCount();
  const int w = MSL_MIN_COLUMN_CHARS * m_charWidth;
  *other = -1;
  if (column < 0 || column >= n || delta == 0) return 0;
  auto width = [&](int c) { return int(m_widths[size_t(c)]); };
  auto natural = [&](int c) { return int(m_naturalWidths[size_t(c)]); };
  if (delta > 0) {
    // The rightmost column wider than its natural width gives first, then the rightmost one above
    // the minimum. With a minimum of 20, widths 50, 60, 40 and natural widths 50, 60, 30, widening
    // column 0 by 25 takes from column 2 and is cut to 20.
    int giver = -1;
    for (int c = n - 1; c > column && giver < 0; --c)
      if (width(c) > std::max(w, natural(c))) giver = c;
    for (int c = n - 1; c > column && giver < 0; --c)
      if (width(c) > w) giver = c;
    if (giver < 0) return 0;
    *other = giver;
    return std::min(delta, width(giver) - w);
  }
  // A column at its minimum cannot shrink, and the last one has no column to its right that could
  // take the space.
  if (width(column) <= w || column + 1 >= n) return 0;
  // Both numbers are negative: a width of 50 with a minimum of 20 cuts -45 to -30.
  delta = std::max(delta, w - width(column));
  // The space goes to the rightmost column below its natural width, or to the last column when
  // there is none.
  int taker = n - 1;
  for (int c = n - 1; c > column; --c)
    if (width(c) < natural(c)) {
      taker = c;
      break;
    }
  *other = taker;
  return delta;
}

// Chooses the one column that takes up a change of the whole list's width. It follows the rules of
// mLimitTitleDrag, but all columns can be chosen and no second one makes up for the change.
int CMultiSelectList::mLimitWidthChange(int delta, int* column) const {
  const int n = mColumnCount();
  const int w = MSL_MIN_COLUMN_CHARS * m_charWidth;
  *column = -1;
  if (n == 0 || delta == 0) return 0;
  auto width = [&](int c) { return int(m_widths[size_t(c)]); };
  auto natural = [&](int c) { return int(m_naturalWidths[size_t(c)]); };
  if (delta < 0) {
    int giver = -1;
    for (int c = n - 1; c >= 0 && giver < 0; --c)
      if (width(c) > std::max(w, natural(c))) giver = c;
    for (int c = n - 1; c >= 0 && giver < 0; --c)
      if (width(c) > w) giver = c;
    if (giver < 0) return 0;
    *column = giver;
    // May allow less than was asked: -30 on a column of 40 with a minimum of 20 gives -20.
    return std::max(delta, w - width(giver));
  }
  int taker = n - 1;
  for (int c = n - 1; c >= 0; --c)
    if (width(c) < natural(c)) {
      taker = c;
      break;
    }
  *column = taker;
  return delta;
}

// Moves delta pixels from one column to the other. It does not check the minimum width, so delta
// has to come from mLimitTitleDrag.
void CMultiSelectList::mResizeColumn(int column, int delta, int other) {
  const int n = mColumnCount();
  if (column < 0 || column >= n || other < 0 || other >= n || other == column || delta == 0) return;
  m_widths[size_t(column)] = static_cast<int16_t>(m_widths[size_t(column)] + delta);
  m_widths[size_t(other)] = static_cast<int16_t>(m_widths[size_t(other)] - delta);
  if (!m_built) return;
  mSetColumnStops();
  for (int i = 0; i < mRowCount(); ++i) mApplyRowState(i);
  mPlaceTitles();
  if (pel* list = mElement(m_firstIdent + MSL_ROW_FRAME)) panel_redraw_pel(mRecord(), list);
}

// Writes the title rectangles directly, so a drag needs no new layout. The width limits are set to
// match, so that the next layout comes to the same widths.
void CMultiSelectList::mPlaceTitles() {
  pel* frame = mElement(m_firstIdent + MSL_TITLE_FRAME);
  if (!frame || m_firstTitle < 0) return;
  const int w = MSL_MIN_COLUMN_CHARS * m_charWidth;
  int x = frame->rect.first.x + pel_inset(frame);
  for (int c = 0; c < mColumnCount(); ++c) {
    pel* e = mElement(m_firstTitle + c);
    if (!e) continue;
    int width = std::max(int(m_widths[size_t(c)]), w) + (c == 0 ? m_iconWidth : 0);
    e->min_width = e->max_width = width;
    e->rect.first.x = x;
    // The last pixel is inclusive: x 2 and width 50 cover 2..51, and the next title starts at 52.
    e->rect.last.x = x + width - 1;
    x += width;
  }
  panel_redraw_pel(mRecord(), frame);
}

// ---- scrolling, size and state ----

int CMultiSelectList::mGetScrollRow() const {
  return m_panel ? m_panel->mGetListScrollRow(m_firstIdent + MSL_ROW_FRAME) : 0;
}

void CMultiSelectList::mScrollTo(int row) {
  if (m_panel && m_built) m_panel->mScrollListTo(m_firstIdent + MSL_ROW_FRAME, row);
}

void CMultiSelectList::mScrollToRow(int row) {
  if (!m_built || !mValid(row) || !mRecord()) return;
  // Moves the list just far enough to show the row, and not at all while its bar is hidden.
  // mScrollTo makes the row the first instead.
  panel_scroll_to_pel(mRecord(), m_firstIdent + MSL_ROW_FRAME, m_rows[size_t(row)].ident);
}

int CMultiSelectList::mResizeRows(int width_change, int height_change, bool limit) {
  pel* list = mElement(m_firstIdent + MSL_ROW_FRAME);
  if (!list) return 0;
  int result = 0;
  const int h = std::max(std::max(m_iconHeight, m_charHeight), 1);
  const int pitch = h + RESIZE_ROW_EXTRA;
  if (height_change != 0) {
    // Division drops the remainder: with h 14 and 5 rows, a change of 30 gives 7 rows and one of
    // 10 changes nothing.
    int rows = m_visibleRows + height_change / h;
    if (height_change < 0) rows = std::max(rows, 1);
    // With limit set, a list that already has room for all its rows does not grow.
    bool refused = limit && height_change > 0 && m_visibleRows >= mRowCount();
    if (!refused && rows != m_visibleRows) {
      int height = pitch * rows + RESIZE_FRAME_EXTRA;
      // Applied just when both limits are set. Seven rows at a pitch of 20 need 144.
      if (list->min_height > 0 && list->max_height > 0) height = std::clamp(height, list->min_height, list->max_height);
      // Counted again from the height, which the limits may have cut: 130 leaves room for 6 rows
      // of 20.
      int now = std::max((height - RESIZE_FRAME_EXTRA) / pitch, 1);
      if (now != m_visibleRows) {
        m_visibleRows = now;
        list->min_height = height;
        mShowRowBar();
        result = SIZE_CHANGED;
      }
    }
  }
  if (width_change != 0 && m_charWidth > 0) {
    if (list->max_width > 0) width_change = std::min(width_change, list->max_width - list->width);
    // Comes after the maximum, so the minimum wins if the two disagree.
    if (list->min_width > 0 && list->width > 0) width_change = std::max(width_change, list->min_width - list->width);
    if (limit) width_change = std::min(width_change, (m_widestChars - m_widthChars) * m_charWidth);
    if (width_change != 0) {
      // Rounded to the nearest character: 20 characters of 7 pixels widened by 10 become 21,
      // widened by 11 they become 22.
      m_widthChars = std::max((width_change + m_charWidth * m_widthChars + m_charWidth / 2) / m_charWidth, 0);
      for (int i = 0; i < list->child_count; ++i) {
        pel* e = list->children[i];
        // Matches mSizeRows, which gives rows with columns a fixed width and the others a minimum.
        if (e->fixed_width > 0) e->fixed_width += width_change;
        else e->min_width = std::max(0, e->min_width + width_change);
      }
      list->min_width = std::max(0, list->min_width + width_change);
      if (!m_widths.empty()) {
        int column = -1;
        int change = mLimitWidthChange(width_change, &column);
        // The column is -1 when none can shrink any further, and the widths then stay as they are.
        if (column >= 0) {
          m_widths[size_t(column)] = static_cast<int16_t>(m_widths[size_t(column)] + change);
          mSetColumnStops();
          mPlaceTitles();
        }
      }
      if (pel* bar = mElement(m_firstIdent + MSL_HORIZONTAL_BAR)) {
        // Once the widest row fits, the bar stays in place but takes no input.
        if (m_widthChars >= m_widestChars) {
          bar->state &= ~PEL_TAKES_INPUT;
        } else {
          bar->state |= PEL_TAKES_INPUT;
          m_hrange.first = 0;
          m_hrange.visible = static_cast<int16_t>(std::min(m_widthChars * m_charWidth, int(INT16_MAX)));
        }
      }
      result = SIZE_CHANGED;
    }
  }
  // Height and width changes share this one layout.
  if (result) mRefresh();
  return result;
}

std::unique_ptr<MultiSelectState> CMultiSelectList::mSaveState() const {
  auto s = std::make_unique<MultiSelectState>();
  // The position comes from the list on the panel, so the state has to be saved while the list is
  // still built.
  s->first_visible = mGetScrollRow();
  s->first_selected = mFirstSelected();
  s->anchor_ident = m_anchorIdent;
  s->column_widths = m_widths;
  return s;
}

void CMultiSelectList::mRestoreState(const MultiSelectState& state) {
  // Just noted here, as there may be no rows to scroll yet; the next mBuildControls scrolls to it.
  m_scrollAfterBuild = std::max(state.first_visible, 0);
  // Goes by index, not by ident, and adds to the selection without clearing it. Of several
  // selected rows just the first was saved.
  if (mValid(state.first_selected)) mSetSelected(state.first_selected, true);
  // The saved ident is not used, since the rows may have new idents by now.
  m_anchorIdent = -1;
  // Widths saved for another number of columns are ignored. The natural widths are not part of the
  // state and stay as they are.
  if (state.column_widths.size() == m_widths.size()) m_widths = state.column_widths;
}
