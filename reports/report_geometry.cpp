/*
 * Holds the band sizes a report is laid out from and the pages that carry its cells. Ranges and
 * page fits are measured on a band's prefix sums, which depend on the mode given to mReset; so
 * mReset comes first, mAddSizes extends the sums, and mScale rebuilds them. Pages own their cells,
 * draw them in the order added and keep the selection in the cells' own flags.
 */
#include "reports/report_geometry.h"

#include <algorithm>
#include <climits>

#include "reports/report_cells.h"

namespace {

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

const CReportDimensions::Band* CReportDimensions::mBand(int kind) const {
  return kind >= REPORT_HEADER_ROWS && kind <= REPORT_BODY_COLUMNS ? &m_bands[kind - 1] : nullptr;
}

CReportDimensions::Band* CReportDimensions::mBand(int kind) {
  return kind >= REPORT_HEADER_ROWS && kind <= REPORT_BODY_COLUMNS ? &m_bands[kind - 1] : nullptr;
}

void CReportDimensions::mReset(int32_t margin, uint32_t mode) {
  m_margin = margin;
  m_mode = mode;
  // A fresh Band starts with one 0 in prefix, so prefix is one longer than sizes and back() has a
  // value from the start.
  for (Band& b : m_bands) b = Band{};
}

void CReportDimensions::mAddSizes(int kind, int32_t size, int32_t count, uint32_t mask) {
  Band* b = mBand(kind);
  if (!b || count <= 0) return;
  const int32_t entry = clamp32(int64_t(size) + 2 * int64_t(m_margin));
  // A hidden entry keeps its size and mask but adds 0 to the sums, so indexes do not depend on the
  // mode. Size 20 with margin 3, added twice, gives the sums 0, 26, 52 if shown and 0, 0, 0 if
  // hidden.
  const int64_t shown = mIsShownInMode(mask) ? entry : 0;
  b->sizes.insert(b->sizes.end(), size_t(count), entry);
  b->masks.insert(b->masks.end(), size_t(count), mask);
  b->prefix.reserve(b->prefix.size() + size_t(count));
  for (int32_t i = 0; i < count; ++i) b->prefix.push_back(b->prefix.back() + shown);
}

int32_t CReportDimensions::mSumSizes(int kind, int32_t first, int32_t last) const {
  const Band* b = mBand(kind);
  if (!b) return 0;
  const int32_t n = int32_t(b->sizes.size());
  if (first == -1 && last == -1) {
    first = 0;
    last = n - 1;
  }
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  if (last < first) return 0;
  return clamp32(b->prefix[size_t(last) + 1] - b->prefix[size_t(first)]);
}

int32_t CReportDimensions::mCount(int kind) const {
  const Band* b = mBand(kind);
  return b ? int32_t(b->sizes.size()) : 0;
}

int32_t CReportDimensions::mSize(int kind, int32_t index) const { return mSumSizes(kind, index, index); }

bool CReportDimensions::mIsShownInMode(uint32_t mask) const { return (mask & report_shown_bit(m_mode)) != 0; }

void CReportDimensions::mRebuildSums(Band* band) const {
  band->prefix.assign(1, 0);
  band->prefix.reserve(band->sizes.size() + 1);
  for (size_t i = 0; i < band->sizes.size(); ++i)
    band->prefix.push_back(band->prefix.back() + (mIsShownInMode(band->masks[i]) ? band->sizes[i] : 0));
}

void CReportDimensions::mScale(float x, float y) {
  for (int kind = REPORT_HEADER_ROWS; kind <= REPORT_BODY_COLUMNS; ++kind) {
    Band* b = mBand(kind);
    const float f = kind <= REPORT_FOOTER_ROWS ? y : x;
    // The sums are rebuilt from the truncated sizes, not scaled themselves: three entries of 5 at
    // 0.5 become 2 each and sum to 6, not 7.
    for (int32_t& s : b->sizes) s = int32_t(f * float(s));
    mRebuildSums(b);
  }
  m_margin = int32_t(x * float(m_margin));
}

int32_t CReportDimensions::mLastFitting(int kind, int32_t first, int64_t room) const {
  const Band* b = mBand(kind);
  if (!b || first < 0 || size_t(first) >= b->sizes.size()) return first;
  // The running sums never fall, so the fit is the last sum within reach.
  const int64_t limit = b->prefix[size_t(first)] + room;
  // With prefix 0, 10, 30, 60, first 0 and room 35, the first sum above 35 is at 3, so last is 1.
  // Hidden entries after the last fit are taken along, as the sum does not rise over them.
  auto end = std::upper_bound(b->prefix.begin() + first + 1, b->prefix.end(), limit);
  // end - 1 is prefix[i + 1] of the last i that fits.
  int32_t last = int32_t(end - b->prefix.begin()) - 2;
  return std::max(last, first);
}

CReportPage::CReportPage(int32_t first_row, int32_t last_row, int32_t first_column, int32_t last_column)
    : m_first_row(first_row), m_last_row(last_row), m_first_column(first_column), m_last_column(last_column) {}

// Defined here because deleting the cells needs the full CReportCell, which the header only
// declares.
CReportPage::~CReportPage() = default;

void CReportPage::mAddCell(std::unique_ptr<CReportCell> cell) {
  if (!cell) return;
  m_cells.push_back(std::move(cell));
  m_built = true;
}

void CReportPage::mSetBuilt(bool built) {
  m_built = built;
  if (!built) m_cells.clear();
}

bool CReportPage::mDraw(vgc* g) {
  if (!g) return true;
  bool result = true;
  for (auto& c : m_cells) result = c->mDraw(g);
  return result;
}

std::vector<ReportCellIndex> CReportPage::mGetSelectedIndexes() const {
  std::vector<ReportCellIndex> out;
  for (const auto& c : m_cells)
    if (c->m_selected) out.push_back(c->m_index);
  return out;
}

std::vector<ReportCellIndex> CReportPage::mSelectInRect(const CWindowRect& rect) {
  std::vector<ReportCellIndex> old = mGetSelectedIndexes();
  for (auto& c : m_cells) {
    if (c->m_flags & REPORT_CELL_NOT_SELECTABLE) continue;
    CWindowRect r = c->m_rect;
    // Two cells sharing an edge line have no tested pixel in common: x 10 to 20 and 20 to 30 are
    // tested as 11 to 20 and 21 to 30.
    CWindowRect shrunk(r.m_top - 1, r.m_left + 1, r.m_right, r.m_bottom);
    c->m_selected = shrunk.mIntersects(rect);
  }
  // The list starts as the whole new selection, so a cell that stays selected is marked as changed
  // too.
  std::vector<ReportCellIndex> changed = mGetSelectedIndexes();
  for (ReportCellIndex i : old)
    if (std::find(changed.begin(), changed.end(), i) == changed.end()) changed.push_back(i);
  for (auto& c : m_cells)
    if (std::find(changed.begin(), changed.end(), c->m_index) != changed.end()) c->m_selection_changed = true;
  return changed;
}

void CReportPage::mDrawCells(vgc* g, const std::vector<ReportCellIndex>& indexes) {
  if (!g || indexes.empty()) return;
  for (auto& c : m_cells)
    if (std::find(indexes.begin(), indexes.end(), c->m_index) != indexes.end()) c->mDraw(g);
}

// The edges count as inside. The page keeps ownership of the cell, so the pointer dies with
// mSetBuilt(false).
CReportCell* CReportPage::mSelectedCellAt(int32_t x, int32_t y) const {
  for (const auto& c : m_cells) {
    const CWindowRect& r = c->m_rect;
    if (c->m_selected && r.m_left <= x && x <= r.m_right && r.m_bottom <= y && y <= r.m_top) return c.get();
  }
  return nullptr;
}
