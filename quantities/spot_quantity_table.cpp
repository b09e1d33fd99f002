/*
 * Stores the quantities of one master spot as a grid of cell lists, derives sort keys from them,
 * turns them into text and sorts whole lists of such grids. A grid must be sized, given its
 * operands and filled with rows before its cells can be reached. Readers then get copies, while a
 * source writes through pointers. The keys build on one another: the row maximum is stored first,
 * the trend divides by it, and the sorts by maximum and ratio read what was computed earlier. Text
 * goes through one cell formatter that puts codes in place of flagged values and checks a format
 * before printf sees it.
 */
#include "quantities/spot_quantity_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "experiment/match_set.h"
#include "numerics/line_fits.h"
#include "quantities/spot_quantity_source.h"
#include "window/graphics/color_table.h"
#include "window/services/samples_services.h"
#include "workset/items/wsitem.h"

namespace {

// sq_print falls back to this format without checking it again, so it must itself hold exactly one
// floating-point conversion.
constexpr const char* kSqDefaultFormat = "%.1f";
constexpr const char* kSqRoundFormat = "%.0f";
constexpr const char* kSqDefaultSaturatedText = "-3.0";
constexpr const char* kSqDefaultUnmatchedText = "-1.0";
constexpr const char* kSqNoCellText = "0";
constexpr const char* kSqUnknownRowText = "Unknown";
constexpr const char* kSqSspPrefix = "SSP ";
constexpr const char* kSqDsnPrefix = "DSN ";
constexpr const char* kSqNoSspText = "N/A";
constexpr const char* kSqNoMaximumText = "999999.99";
constexpr const char* kSqCountFormat = "%d";
constexpr const char* kSqCvFormat = "%.1f%%";
constexpr const char* kSqTrendFormat = "%.2f";
constexpr const char* kSqRatioFormat = "%.2f";
// The top of a variation bar: the value and its CV in percent.
constexpr double kSqPercent = 0.01;
// A trend is made relative to the row maximum only from 1 upwards.
constexpr float kSqTrendMinimumReference = 1.0f;
// Widths and precisions a cell format may ask for: two digits each.
constexpr int kSqFormatDigits = 2;

// Whether the format prints one double and nothing else: "%%" anywhere,
// one conversion f, F, e, E, g or G with flags, a width and a precision of
// at most two digits each.
bool sq_is_float_format(const std::string& format) {
  // Scans the format once and counts conversions. "%6.2f" and "%.1f%%" pass; "%s", "%*f", "%.1lf"
  // and "%123f" fail, since a star, a length letter or a third digit is not accepted. This keeps
  // printf from reading an argument that was not passed.
  int conversions = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // Steps onto the character after the percent sign. A second percent sign is literal text and
    // is not counted; a format that ends here falls through to the conversion test below, which
    // refuses it.
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
    // Leading zeros were already taken as flags, so they do not count towards the two digits of
    // the width.
    int digits = 0;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i, ++digits;
    if (digits > kSqFormatDigits) return false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      // The precision is counted afresh. No digits after the point is accepted too, as in "%.f",
      // which printf takes as precision 0.
      digits = 0;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i, ++digits;
      if (digits > kSqFormatDigits) return false;
    }
    // On success the index rests on the conversion letter, and the loop's own increment moves past
    // it.
    if (i >= format.size() || std::string_view("fFeEgG").find(format[i]) == std::string_view::npos) return false;
    ++conversions;
  }
  // Exactly one double is passed to printf, so "%f %f" is refused because it would read a second,
  // and plain text is refused because it would not show the value.
  return conversions == 1;
}

// Prints into a stack buffer first and allocates only when the text does not fit. A failed
// conversion gives an empty string.
std::string sq_print(const std::string& format, double value) {
  // One branch is a temporary, so the result is a temporary as well, and binding it to the
  // reference keeps it alive to the end of the function.
  const std::string& use = sq_is_float_format(format) ? format : std::string(kSqDefaultFormat);
  char buffer[128];
  // The format is checked above: one double, bounded width and precision.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buffer, sizeof buffer, use.c_str(), value);
  if (n < 0) return {};
  // The returned length leaves out the terminator, so 127 characters still fit the 128 bytes and
  // 128 do not.
  if (std::size_t(n) < sizeof buffer) return std::string(buffer, std::size_t(n));
  // Only a huge number is this long.
  std::string out(std::size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), use.c_str(), value);
#pragma GCC diagnostic pop
  // The string was made one longer to hold the terminator that printf writes; this drops it again.
  out.resize(std::size_t(n));
  return out;
}

// The result is not checked for length, so use it with short formats such as "%d", whose longest
// int fits the buffer easily.
std::string sq_int_text(const char* format, int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Takes the fixed formats of this code without checking them. Text that does not fit goes to
// sq_print, which does check; the CV format passes there because "%%" is not counted as a
// conversion.
std::string sq_float_text(const char* format, double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  if (n >= 0 && std::size_t(n) < sizeof buffer) return buffer;
  return sq_print(format, value);
}

// A key that is not a number goes after every number, in either order, so
// the sort's order stays strict.
bool sq_key_before(float a, float b, bool descending) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // True only for a number against a non-number. Two non-numbers compare as equal, so a stable
  // sort leaves them in their existing order.
  if (na || nb) return !na && nb;
  return descending ? a > b : a < b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells.

void SpotQuanCell::mSetCv(double sum, double sumOfSquares, int n, double mean, int unbiased) {
  // Set first, so that each early return leaves 0 and not the CV of an earlier call. Written as a
  // negation, the mean test also turns away a mean that is not a number.
  m_cv = 0;
  if (n <= 0 || !(mean > 0)) return;
  double d = 0;
  if (unbiased == 1)
    d = n - 1;
  else if (unbiased == 0)
    d = n;
  // With the unbiased divisor a single value gives n - 1 = 0 and stops here, before the division.
  if (d <= 0) return;
  // For the values 2 and 4 the sum is 6, the sum of squares 20 and the mean 3: 20 - 36 / 2 = 2,
  // divided by 1 when unbiased, root 1.414, over 3 gives about 47.1 percent. The absolute value is
  // there because rounding can push the difference of nearly equal values slightly below 0, which
  // would break the root.
  m_cv = float(std::sqrt(std::fabs(sumOfSquares - sum * sum / n) / d) / mean * 100.0);
}

// Replaces m_value alone; m_raw keeps its reading. Without an experiment the cell stays unchanged.
void SpotQuanCell::mNormalize(MatchSet* experiment, int member, int memberSpot) {
  if (!experiment) return;
  m_value = memberSpot < 0 ? experiment->mGetMemberDetectionLimit(member)
                           : experiment->mGetSpotQuantity(member, memberSpot, false);
}

std::string SpotQuanCell::mFormat(int round, int saturatedMethod, int unmatchedMethod,
                                  const std::string& saturatedText, const std::string& unmatchedText,
                                  const std::string& format, bool useRaw, float scale) const {
  // An averaged cell has a count above 0 and skips both flag branches, so it prints its number
  // even if a flag is set on it.
  const bool single = m_valueCount == 0;
  // Saturation is tested first: a cell that is both saturated and unmatched never reaches the
  // unmatched branch. Under method 1 a saturated cell still prints its value, whereas an unmatched
  // one turns blank.
  if (single && m_saturated) {
    if (saturatedMethod == SQ_METHOD_FLAG_CODE) return saturatedText.empty() ? kSqDefaultSaturatedText : saturatedText;
  } else if (single && m_unmatched) {
    if (unmatchedMethod == SQ_METHOD_FLAG) return {};
    if (unmatchedMethod == SQ_METHOD_FLAG_CODE) return unmatchedText.empty() ? kSqDefaultUnmatchedText : unmatchedText;
  }
  const std::string use = round == 1 ? std::string(kSqRoundFormat) : format.empty() ? kSqDefaultFormat : format;
  // The scale applies to the number only; the code texts returned above are not scaled.
  return sq_print(use, double(scale * (useRaw ? m_raw : m_value)));
}

std::string SpotQuanCell::mFormatForSource(const SpotQuanSource& source, const std::string& format, bool useRaw,
                                           float scale) const {
  // The codes are printed with the format the cell itself gets, so they line up with the values: a
  // code of -3 reads "-3" when rounding and "-3.0" with the default format.
  const std::string codeFormat =
      source.m_round == 1 ? std::string(kSqRoundFormat) : format.empty() ? kSqDefaultFormat : format;
  return mFormat(source.m_round, source.m_saturMethod, source.m_unmatMethod, sq_print(codeFormat, source.m_saturCode),
                 sq_print(codeFormat, source.m_unmatCode), format, useRaw, scale);
}

// ---------------------------------------------------------------------------
// Storage.

void SpotQuanTable::mClear() {
  // Operands, methods, codes and the master spot's data are kept; only the grid, the rows and the
  // trend state go. Pointers obtained from mCellList or mBackgroundCell are invalid afterwards.
  m_cells.clear();
  m_background.clear();
  m_rows.clear();
  m_allocRows = m_allocColumns = 0;
  m_trend = 0;
  m_ratiosDone = false;
}

void SpotQuanTable::mAllocate(int rows, int columns) {
  // A second call does nothing until mClear has run, so existing cells cannot be lost by a resize.
  if (m_allocRows > 0 || m_allocColumns > 0 || rows <= 0 || columns <= 0) return;
  m_allocRows = rows;
  m_allocColumns = columns;
  m_cells.assign(std::size_t(rows) * std::size_t(columns), CellList());
  m_background.assign(std::size_t(rows) * std::size_t(columns), SpotQuanCell());
}

// Rows take grid positions in the order they are added, starting at 0. Adding more than were
// allocated still stores the row, but mInside refuses its cells. The experiment is kept as a plain
// pointer and is not owned.
int SpotQuanTable::mAddRow(MatchSet* experiment, int spot) {
  m_rows.push_back({experiment, spot, SpotQuanCell()});
  return int(m_rows.size()) - 1;
}

void SpotQuanTable::mSetSpot(MatchSet* experiment, int spot) {
  m_experiment = experiment;
  m_masterSpot = spot;
  // Reset before the checks, so that a spot outside the master does not keep the numbers of the
  // spot set before it. The index itself is kept, and mContainsSpot will find it.
  m_x = m_y = 0;
  m_ssp = m_dsn = 0;
  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  if (!master || spot < 0 || spot >= master->totspots) return;
  const CRealPoint p = master->mGetSpotPosition(spot);
  m_x = p.m_x;
  m_y = p.m_y;
  // The number arrays are optional on a master; where one is absent its number stays 0.
  if (master->sspnum) m_ssp = master->sspnum[spot];
  if (master->dsn) m_dsn = master->dsn[spot];
}

// Tests against both the filled and the allocated size. In a 3 by 4 grid with one row added, row 1
// counts as outside although its storage exists, and no column is inside until the operands are
// set.
bool SpotQuanTable::mInside(int row, int column) const {
  // Rows are filled in order, so a filled row always lies within the size.
  return row >= 0 && row < int(m_rows.size()) && row < m_allocRows && column >= 0 &&
         column < int(m_operands.size()) && column < m_allocColumns;
}

const SpotQuanTable::CellList* SpotQuanTable::mList(int row, int column) const {
  if (!mInside(row, column)) return nullptr;
  // The stride is the allocated column count, not the operand count: with 4 allocated columns, row
  // 2, column 1 is list 9.
  return &m_cells[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
}

// The pointer goes into the list's own storage, so it holds only until that list is changed.
const SpotQuanCell* SpotQuanTable::mCellAt(int row, int column, int item) const {
  const CellList* list = mList(row, column);
  if (!list || item < 0 || std::size_t(item) >= list->size()) return nullptr;
  return &(*list)[std::size_t(item)];
}

SpotQuanTable::CellList* SpotQuanTable::mCellList(int row, int column) {
  // Reuses the const lookup; casting the const away is sound because this method is itself called
  // on a non-const table.
  return const_cast<CellList*>(mList(row, column));
}

SpotQuanCell* SpotQuanTable::mBackgroundCell(int row, int column) {
  if (!mInside(row, column)) return nullptr;
  return &m_background[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
}

int SpotQuanTable::mGetCellCount(int row, int column) const {
  const CellList* list = mList(row, column);
  return list ? int(list->size()) : 0;
}

SpotQuanCell SpotQuanTable::mGetCell(int row, int column, int item) const {
  const SpotQuanCell* cell = mCellAt(row, column, item);
  return cell ? *cell : SpotQuanCell();
}

SpotQuanTable::CellList SpotQuanTable::mGetCellList(int row, int column) const {
  const CellList* list = mList(row, column);
  return list ? *list : CellList();
}

SpotQuanCell SpotQuanTable::mGetBackgroundCell(int row, int column) const {
  if (!mInside(row, column)) return {};
  return m_background[std::size_t(row) * std::size_t(m_allocColumns) + std::size_t(column)];
}

SpotQuanCell SpotQuanTable::mGetRowMaxCell(int row) const {
  if (row < 0 || row >= int(m_rows.size())) return {};
  return m_rows[std::size_t(row)].maxCell;
}

std::string SpotQuanTable::mOperandName(int column) const {
  if (column < 0 || std::size_t(column) >= m_operands.size()) return kSqUnknownName;
  return m_operands[std::size_t(column)].mGetName();
}

// ---------------------------------------------------------------------------
// Derived keys.

bool SpotQuanTable::mIsFlagged(const SpotQuanCell& cell) const {
  // The value count is not looked at, which is why callers leave this test out in averaging mode.
  return (cell.m_saturated && m_saturMethod != SQ_METHOD_ESTIMATE) ||
         (cell.m_unmatched && m_unmatMethod != SQ_METHOD_ESTIMATE);
}

// Keeps a copy of the winning cell, so run it again after cells change and before mComputeTrend or
// a sort by maximum. Flagged cells compete like the others.
void SpotQuanTable::mComputeRowMax(int row) {
  if (row < 0 || row >= int(m_rows.size())) return;
  const SpotQuanCell* best = nullptr;
  double top = 0;
  for (int c = 0; c < mGetOperandCount(); ++c) {
    const CellList* list = mList(row, c);
    if (!list) continue;
    for (const SpotQuanCell& cell : *list) {
      double v = cell.m_value;
      // The top of the bar is the mean plus its deviation: value 100 with CV 20 reaches 120 and
      // beats value 110 with CV 5, which reaches 115.5. The stored cell then has the lower m_value
      // of the two.
      if (m_avgMode == SQ_AVERAGE_OPERANDS) v = double(cell.m_value) * (double(cell.m_cv) * kSqPercent + 1.0);
      // A strict comparison starting from 0 keeps the first of equal cells and passes over zero,
      // negative and non-number values.
      if (v > top) {
        top = v;
        best = &cell;
      }
    }
  }
  m_rows[std::size_t(row)].maxCell = best ? *best : SpotQuanCell();
}

// Relies on the row maximum being stored already; with an empty maximum cell the values are
// divided by 1. A table holds one trend, so each call replaces the result for the row before.
float SpotQuanTable::mComputeTrend(int row) {
  m_trend = 0;
  if (row < 0 || row >= int(m_rows.size())) return m_trend;
  const float maximum = m_rows[std::size_t(row)].maxCell.m_value;
  const float reference = maximum >= kSqTrendMinimumReference ? maximum : kSqTrendMinimumReference;
  std::vector<std::pair<float, float>> points;
  for (int c = 0; c < mGetOperandCount(); ++c) {
    const CellList* list = mList(row, c);
    if (!list) continue;
    for (const SpotQuanCell& cell : *list) {
      if (m_avgMode != SQ_AVERAGE_OPERANDS && mIsFlagged(cell)) continue;
      // The position counts included cells, so a skipped cell leaves no gap. Values 10, 20 and 40
      // with maximum 40 give the points (0, 0.25), (1, 0.5) and (2, 1), with slope 0.375.
      points.emplace_back(float(points.size()), cell.m_value / reference);
    }
  }
  if (points.size() < 2) return m_trend;
  double slope = 0, intercept = 0;
  // The slope is taken only when the fit returns 0; otherwise the trend stays at the 0 set above.
  if (linear_fit_pairs(points, &slope, &intercept, nullptr) == 0) m_trend = float(slope);
  return m_trend;
}

bool SpotQuanTable::mIsMissing(const SpotQuanCell& cell) const {
  // An unmatched single cell is missing under methods 1 and 2 but not under 0, where its
  // background value counts as an estimate.
  return cell.m_valueCount == 0 && cell.m_unmatched && !cell.m_saturated && m_unmatMethod != SQ_METHOD_ESTIMATE;
}

// Only m_ratio is written, so the reference values stay intact while the loop passes over their
// own column, whose usable cells get ratio 1.
void SpotQuanTable::mComputeRatios(int row, int referenceColumn) {
  const CellList* reference = mList(row, referenceColumn);
  for (int c = 0; c < mGetOperandCount(); ++c) {
    CellList* list = mCellList(row, c);
    if (!list) continue;
    for (std::size_t k = 0; k < list->size(); ++k) {
      SpotQuanCell& cell = (*list)[k];
      // Cleared before the tests, so each skipped cell ends with 0 and not with a ratio to an
      // earlier reference.
      cell.m_ratio = 0;
      // Cells are paired by list position; a list longer than the reference's has no partner for
      // its tail.
      if (!reference || k >= reference->size()) continue;
      const float a = (*reference)[k].m_value;
      if (!(a > 0)) continue;
      if (m_avgMode != SQ_AVERAGE_OPERANDS && mIsFlagged(cell)) continue;
      // A background value stands in for a spot no member measured; it is
      // no quantity to take a ratio of, or against.
      if (mIsMissing((*reference)[k]) || mIsMissing(cell)) continue;
      cell.m_ratio = cell.m_value / a;
    }
  }
  m_ratiosDone = true;
}

// ---------------------------------------------------------------------------
// Texts.

std::string SpotQuanTable::mExperimentText(int row) const {
  if (row < 0 || row >= int(m_rows.size())) return kSqUnknownRowText;
  const MatchSet* e = m_rows[std::size_t(row)].experiment;
  return e && e->m_item ? e->m_item->mName() : std::string(kSqUnknownRowText);
}

std::string SpotQuanTable::mSspText(int row) const {
  if (row < 0 || row >= int(m_rows.size())) return kSqUnknownRowText;
  const Row& r = m_rows[std::size_t(row)];
  // A row without a spot reads "SSP N/A", while a row with a spot but no master gel reads "SSP 0".
  if (r.spot < 0) return std::string(kSqSspPrefix) + kSqNoSspText;
  GelSpots* master = r.experiment ? r.experiment->mGetGelSpots(0) : nullptr;
  return std::string(kSqSspPrefix) + (master ? master->mGetSspText(r.spot) : std::string(kSqNoCellText));
}

std::string SpotQuanTable::mDsnText(int row) const {
  if (row < 0 || row >= int(m_rows.size())) return kSqUnknownRowText;
  const Row& r = m_rows[std::size_t(row)];
  GelSpots* master = r.experiment ? r.experiment->mGetGelSpots(0) : nullptr;
  // Unlike in mSspText, a missing master or a negative spot is not handled here but passed on to
  // the attribute service.
  return std::string(kSqDsnPrefix) + gsp_attribute_experiment().mDsnText(master, r.spot);
}

std::string SpotQuanTable::mQuanUnitsText(int row) const {
  if (row < 0 || row >= int(m_rows.size()) || !m_rows[std::size_t(row)].experiment) return kSqUnknownRowText;
  return m_rows[std::size_t(row)].experiment->mGetQuanUnitsText();
}

std::string SpotQuanTable::mNormUnitsText(int row) const {
  if (row < 0 || row >= int(m_rows.size()) || !m_rows[std::size_t(row)].experiment) return kSqUnknownRowText;
  return m_rows[std::size_t(row)].experiment->mGetNormUnitsText();
}

std::string SpotQuanTable::mCellText(const SpotQuanCell& cell, const std::string& saturatedText,
                                     const std::string& unmatchedText) const {
  // The blank format selects "%.1f", or "%.0f" when the table rounds.
  return cell.mFormat(m_round, m_saturMethod, m_unmatMethod, saturatedText, unmatchedText, std::string(), false, 1.0f);
}

std::string SpotQuanTable::mValueText(int row, int column, int item) const {
  const SpotQuanCell* cell = mCellAt(row, column, item);
  if (!cell) return kSqNoCellText;
  // The codes keep one decimal even in a rounding table: a value of 12.4 then shows as "12" but a
  // code of -3 as "-3.0".
  return mCellText(*cell, sq_print(kSqDefaultFormat, m_saturCode), sq_print(kSqDefaultFormat, m_unmatCode));
}

std::string SpotQuanTable::mColumnText(int column, const std::string& saturatedText,
                                       const std::string& unmatchedText) const {
  for (int r = 0; r < mGetRowCount(); ++r) {
    const CellList* list = mList(r, column);
    if (list && !list->empty()) return mCellText(list->front(), saturatedText, unmatchedText);
  }
  return kSqNoCellText;
}

// A per-gel cell also reads "0", so this text does not tell it from a cell that is not there.
std::string SpotQuanTable::mCountText(int row, int column, int item) const {
  const SpotQuanCell* cell = mCellAt(row, column, item);
  return cell ? sq_int_text(kSqCountFormat, cell->m_valueCount) : std::string(kSqNoCellText);
}

std::string SpotQuanTable::mCvText(int row, int column, int item) const {
  const SpotQuanCell* cell = mCellAt(row, column, item);
  return cell ? sq_float_text(kSqCvFormat, cell->m_cv) : std::string(kSqNoCellText);
}

std::string SpotQuanTable::mTrendText(int row) const {
  if (row < 0 || row >= m_allocRows) return kSqNoCellText;
  return sq_float_text(kSqTrendFormat, m_trend);
}

// Before mComputeRatios has run, an existing cell reads "0.00"; one that is not there reads "0".
std::string SpotQuanTable::mRatioText(int row, int column, int item) const {
  const SpotQuanCell* cell = mCellAt(row, column, item);
  return cell ? sq_float_text(kSqRatioFormat, cell->m_ratio) : std::string(kSqNoCellText);
}

int SpotQuanTable::mOperandColorIndex(int column) const {
  if (column < 0 || std::size_t(column) >= m_operands.size()) return kSqNoColumnColorIndex;
  // Looked up on each call against the current palette, so do not keep the index across a palette
  // change.
  return palette_find_nearest_color(skel_current_colors(), m_operands[std::size_t(column)].m_color);
}

// ---------------------------------------------------------------------------
// Lists of tables.

bool spot_quan_table_before_by_dsn(const SpotQuanTable& a, const SpotQuanTable& b, bool descending) {
  // Equal numbers give false in both directions, which is the strict order a sort requires.
  return descending ? a.m_dsn > b.m_dsn : a.m_dsn < b.m_dsn;
}

bool spot_quan_table_before_by_ssp(const SpotQuanTable& a, const SpotQuanTable& b, bool descending) {
  return descending ? a.m_ssp > b.m_ssp : a.m_ssp < b.m_ssp;
}

// Takes ownership and returns a pointer that stays valid when the list grows or is sorted, because
// only the owning pointers move. Null is never stored, so the other methods use their tables
// without a check.
SpotQuanTable* SpotQuanTableList::mAppend(std::unique_ptr<SpotQuanTable> table) {
  if (!table) return nullptr;
  m_tables.push_back(std::move(table));
  return m_tables.back().get();
}

SpotQuanTable* SpotQuanTableList::mAt(int index) const {
  return index >= 0 && index < mSize() ? m_tables[std::size_t(index)].get() : nullptr;
}

bool SpotQuanTableList::mContainsSpot(int spot) const {
  return std::any_of(m_tables.begin(), m_tables.end(), [spot](const auto& t) { return t->m_masterSpot == spot; });
}

void SpotQuanTableList::mSortByDsn(bool descending) {
  std::stable_sort(m_tables.begin(), m_tables.end(), [descending](const auto& a, const auto& b) {
    return spot_quan_table_before_by_dsn(*a, *b, descending);
  });
}

void SpotQuanTableList::mSortBySsp(bool descending) {
  std::stable_sort(m_tables.begin(), m_tables.end(), [descending](const auto& a, const auto& b) {
    return spot_quan_table_before_by_ssp(*a, *b, descending);
  });
}

void SpotQuanTableList::mSortByTrend(int row, bool descending) {
  // Keys are computed once per table before sorting, not inside the comparison. This overwrites
  // the trend of each table, and the row maxima must already be there.
  for (const auto& t : m_tables) t->mComputeTrend(row);
  std::stable_sort(m_tables.begin(), m_tables.end(), [descending](const auto& a, const auto& b) {
    return sq_key_before(a->m_trend, b->m_trend, descending);
  });
}

void SpotQuanTableList::mSortByMax(int row, bool descending) {
  // Reads the stored maximum without computing it; a table whose mComputeRowMax has not run sorts
  // with key 0.
  for (const auto& t : m_tables) t->m_maxKey = t->mGetRowMaxCell(row).m_value;
  std::stable_sort(m_tables.begin(), m_tables.end(), [descending](const auto& a, const auto& b) {
    return sq_key_before(a->m_maxKey, b->m_maxKey, descending);
  });
}

void SpotQuanTableList::mSortByRatio(int row, int column, int item, bool descending) {
  // Needs mComputeRatios beforehand. A table without such a cell gets an empty one and sorts with
  // key 0.
  for (const auto& t : m_tables) t->m_ratioKey = t->mGetCell(row, column, item).m_ratio;
  std::stable_sort(m_tables.begin(), m_tables.end(), [descending](const auto& a, const auto& b) {
    return sq_key_before(a->m_ratioKey, b->m_ratioKey, descending);
  });
}

// Compares plain values, without the CV or the flags, and remembers where the greatest sits so
// that the text is made by its own table, with that table's rounding, methods and codes.
std::string SpotQuanTableList::mMaxValueText(int row, int column) const {
  const SpotQuanTable* bestTable = nullptr;
  int bestItem = -1;
  float best = 0;
  for (const auto& t : m_tables) {
    const int count = t->mGetCellCount(row, column);
    for (int k = 0; k < count; ++k) {
      const float v = t->mGetCell(row, column, k).m_value;
      if (v > best) {
        best = v;
        bestTable = t.get();
        bestItem = k;
      }
    }
  }
  return bestTable ? bestTable->mValueText(row, column, bestItem) : std::string(kSqNoMaximumText);
}
