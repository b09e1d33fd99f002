/*
 * Lists master spots and their quantities as a paged table with one row per spot: fixed SSP and
 * DSN columns, then named columns such as Mr and trend, then a group of columns for each operand.
 * mApplyOptions selects and sorts the spots, computes a quantity table for each and fixes the
 * number of columns. mLayout then measures headings and sample texts to size the columns, and
 * mBuildCells fills the cells of the current page with what mCellText returns. These steps must
 * run in that order, and all of them must agree on the sequence of the columns. A cell's index
 * carries its master spot, which a click uses to centre the images.
 */
#include "reports/experiment_reports/quantity_table_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "quantities/quan_config.h"
#include "quantities/spot_quantity_source.h"
#include "quantities/spot_quantity_table.h"
#include "reports/experiment_reports/experiment_report_data.h"
#include "shell/context_check.h"
#include "window/graphics/color_table.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"

namespace {

constexpr uint32_t kQuantityTableReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_SELECT_ROW;
[[maybe_unused]] constexpr uint32_t kHeadingLineFlags = REPORT_SHOWN_OFF_SCREEN | REPORT_CELL_NOT_SELECTABLE;
constexpr uint32_t kColumnHeadingFill = 213;  // msg_bg
constexpr uint32_t kColumnHeadingFlags =
    REPORT_SHOWN_EVERYWHERE | REPORT_CELL_NOT_SELECTABLE | REPORT_CELL_FILL | REPORT_CELL_CENTRED;
constexpr uint32_t kNumberCellFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_FILL | REPORT_CELL_CENTRED;
constexpr uint32_t kValueCellFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_FILL | REPORT_CELL_RIGHT;
// A quantity cell's colour tag that leaves the cell as the others are.
constexpr int kUncolouredTag = 201;
// The annotation cell shows at most this many characters.
constexpr std::size_t kAnnotationChars = 127;
// Index columns of a row: the SSP cell, the DSN cell, then the body cells.
constexpr int32_t kFirstBodyCellIndex = 2;

// The widest texts the fixed and named columns hold.
constexpr const char* kSspSample = "00001R";
constexpr const char* kDsnSample = "AA001R";
constexpr const char* kMrSample = "123.12";
constexpr const char* kPiSample = "14.00";
constexpr const char* kTrendSample = "999.99";
constexpr const char* kCountSample = "999";
constexpr const char* kCvSample = "999.9%";
constexpr const char* kRatioSample = "999.99";

// Indexed directly by the sort key, so the names must stand in the order of the key numbers.
constexpr const char* kSortNames[] = {"SSP", "DSN", "Mr", "pI", "Ratio", "Trend"};

std::string two_decimals(float value) {
  // The largest float has 39 digits before the point, so sign, two decimals and terminator always
  // fit in 64 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", double(value));
  return text;
}

// The first row (gel-level experiment) that holds cells of the operand.
int first_row_of(const SpotQuanTable& table, int operand) {
  for (int r = 0; r < table.mGetRowCount(); ++r)
    if (table.mGetCellCount(r, operand) > 0) return r;
  // With no cells anywhere, row 0 still gives the callers a row to ask for its text.
  return 0;
}

// NaN keys after every other, either way.
bool key_before(double a, double b, bool descending) {
  // Two NaN keys count as equal and keep their order. The keys 3, NaN, 1 become 1, 3, NaN
  // ascending and 3, 1, NaN descending. Plain comparisons with NaN are all false, which would
  // break the consistent ordering std::stable_sort requires.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return descending ? a > b : a < b;
}

}  // namespace

QuantityTableReportOptions quantity_table_initial_options(const MatchSet& experiment) {
  QuantityTableReportOptions o;
  static_cast<ExperimentReportTexts&>(o) = experiment_report_initial_texts(experiment);
  // Normalizing starts switched on only when the experiment has a normalization method.
  o.normalize = experiment.m_norm_method != MSET_NORM_NONE;
  return o;
}

// Reorders the indices in place. A missing number array, a spot out of range or a key not handled
// here gives the key 0.0, and since the sort is stable, such spots keep their order among
// themselves. Mr and pI may be NaN, which key_before puts last.
void quantity_table_sort_spots(MatchSetSpotList& list, int32_t sortKey, bool descending) {
  const GelSpots* gs = list.m_spots;
  if (!gs) return;
  auto key = [gs, sortKey](int32_t s) -> double {
    switch (sortKey) {
      case QTR_SORT_SSP: return gs->sspnum && s >= 0 && s < gs->totspots ? double(gs->sspnum[s]) : 0.0;
      case QTR_SORT_DSN: return gs->dsn && s >= 0 && s < gs->totspots ? double(gs->dsn[s]) : 0.0;
      case QTR_SORT_MR: return double(gs->mGetSpotMr(s));
      case QTR_SORT_PI: return double(gs->mGetSpotPi(s));
      default: return 0.0;
    }
  };
  std::stable_sort(list.m_indices.begin(), list.m_indices.end(),
                   [&](int32_t a, int32_t b) { return key_before(key(a), key(b), descending); });
}

// ---- the report ----

QuantityTableReport::QuantityTableReport(MatchSet* experiment, int32_t functionCode)
    : ExperimentReport(experiment, functionCode, kQuantityTableReportPrefix, kQuantityTableReportFlags),
      m_master(experiment->mGetGelSpots(0)),
      m_options(quantity_table_initial_options(*experiment)) {
  // The cell methods use m_master without testing it, so a report without the master's spots must
  // not come into being.
  if (!m_master) throw CTLException();
}

QuantityTableReport::~QuantityTableReport() = default;

std::unique_ptr<ExperimentReportPanel> QuantityTableReport::mMakeOptionsPanel() {
  auto panel = std::make_unique<QuantityTableReportPanel>(mExperiment());
  panel->mShowOperandNames(m_options);
  return panel;
}

// Only unpacks the panel's options; the overload below does the work and needs no panel.
void QuantityTableReport::mApplyOptions(ExperimentReportPanel& panel) {
  mApplyOptions(static_cast<QuantityTableReportPanel&>(panel).m_options);
}

// Works on local objects until everything that can fail for want of spots is done. If it throws
// for that reason, the members are untouched and the report still shows its previous table.
void QuantityTableReport::mApplyOptions(const QuantityTableReportOptions& o) {
  MatchSet& e = *mExperiment();
  // The set's spots carry the mark the spot list is made from.
  AnalysisSet* set = o.analysisSetName.empty() ? nullptr : aset_find_set_by_name(&e, o.analysisSetName);
  if (set) set->mFlagMasterSpots(kMsetAnalysisSetBit);
  // A category that is not named leaves this null, and the annotation column is then dropped even
  // if the options ask for it.
  const ExperimentAnnotationCategory* category =
      o.categoryName.empty() ? nullptr : experiment_report_find_category(e, o.categoryName);

  const bool inSet = o.spotChoice == QTR_SPOTS_IN_SET;
  // A set that is gone leaves the marks of whichever set was marked last:
  // those spots are not its spots.
  if (inSet && !set) throw CTLException(kNoSpotsInAnalysisSet);
  std::unique_ptr<MatchSetSpotList> list =
      e.mListMasterSpots(inSet ? kMsetAnalysisSetBit : kMsetSpotValidBit, MSET_LIST_MATCHED_ANY);
  if (!list || list->m_indices.empty()) throw CTLException(inSet ? kNoSpotsInAnalysisSet : kNoMatchedSpots);
  // Only keys that belong to the spot itself are sorted here. Ratio and trend depend on computed
  // quantities and are sorted on the finished rows below.
  if (o.sortKey >= QTR_SORT_SSP && o.sortKey <= QTR_SORT_PI) quantity_table_sort_spots(*list, o.sortKey, o.descending);

  auto source = std::make_unique<SpotQuanSource>(&e);
  SpotQuanConfig config;
  // The active configuration is taken over only when it does no averaging; otherwise a default one
  // is used, because the options decide here what the operands are.
  if (const SpotQuanConfig* active = quan_active_config(e); active && active->m_avgMode == SQ_AVERAGE_NONE)
    config = *active;
  // Colours are switched on whatever the options say; mBuildCells decides through colouredColumns
  // whether they are shown.
  config.m_colorize = 1;
  switch (o.configuration) {
    case QTR_CONFIG_GROUPS: source->mUseGroupOperands(config); break;
    case QTR_CONFIG_CLASSES: source->mUseClassOperands(config); break;
    default: source->mUseGelOperands(config); break;
  }
  // These settings must be in place before the loop below makes a table for each spot from the
  // source.
  source->m_round = o.roundToInteger;
  source->m_normalize = o.normalize;
  source->m_saturMethod = o.saturatedRule;
  source->m_unmatMethod = o.missingRule;
  // Zero stands for no reference operand, and a hidden ratio column gives zero too.
  source->m_refOperand = o.ratioColumn && o.ratioOperand != 0 ? o.ratioOperand : 0;
  source->m_trend = o.trendColumn;

  auto rows = std::make_unique<SpotQuanTableList>();
  for (int32_t s : list->m_indices) source->mAddSpotTable(*rows, s);
  // The option holds an operand's number, which is turned into its position in the source first.
  // The ratio sort follows the chosen direction, while the trend sort has a fixed one.
  if (o.sortKey == QTR_SORT_RATIO)
    rows->mSortByRatio(0, source->mFindOperandIndex(o.sortOperand), 0, o.descending != 0);
  else if (o.sortKey == QTR_SORT_TREND)
    rows->mSortByTrend(0, false);

  // Everything is made: the report takes it.
  m_options = o;
  m_set = set;
  m_category = category;
  m_spotList = std::move(list);
  m_source = std::move(source);
  m_rows = std::move(rows);
  m_rowCount = m_rows->mSize();
  // Example: count and CV shown without ratio make 1 + 1 + 1 = 3 columns per operand. With Mr, pI
  // and trend as 3 named columns and 4 operands, the body has 3 + 4 * 3 = 15 columns.
  m_columnsPerOperand = 1 + (o.groupCount ? 1 : 0) + (o.groupCv ? 1 : 0) + (o.ratioColumn ? 1 : 0);
  // The tests here must match those in mLayout and mCellText, or headings, widths and texts would
  // shift against each other.
  m_namedColumns = (o.mrPiColumns ? 2 : 0) + (o.trendColumn ? 1 : 0) + (o.annotationColumn && m_category ? 1 : 0);
  const int32_t operands = int32_t(m_source->mGetOperands().size());
  m_bodyColumns = m_namedColumns + operands * m_columnsPerOperand;
  // Headings and widths belong to the old columns. Until mLayout fills them again, the widths are
  // zero and mGetColumnHeading answers "<unknown>".
  m_headings.clear();
  m_widths.assign(std::size_t(m_bodyColumns), 0);
  mApplyTexts(m_options, m_options.style);
  // The clamp keeps a key outside the list of names from reading past its ends.
  m_sortedByLine = std::string("sorted by:") + kSortNames[std::clamp(o.sortKey, 0, int32_t(std::size(kSortNames)) - 1)];
  m_ratioLine.clear();
  if (o.ratioColumn && o.ratioOperand != 0)
    m_ratioLine = "Ratio based on:" + m_source->mMakeOperand(o.configuration, o.ratioOperand).mGetName();
}

void QuantityTableReport::mAddColumnHeading(const std::string& text) { m_headings.push_back(text); }

std::string QuantityTableReport::mGetColumnHeading(int32_t column) const {
  if (column < 0 || column >= int32_t(m_headings.size())) return "<unknown>";
  return m_headings[std::size_t(column)];
}

int32_t QuantityTableReport::mColumnWidth(int32_t column) const {
  return column >= 0 && column < int32_t(m_widths.size()) ? m_widths[std::size_t(column)] : 0;
}

int32_t QuantityTableReport::mRowSpot(int32_t row) const {
  const SpotQuanTable* t = m_rows ? m_rows->mAt(row) : nullptr;
  // A row without a table gives -1, which mBuildCells takes as a row to skip.
  return t ? t->m_masterSpot : -1;
}

std::string QuantityTableReport::mCellText(int32_t row, int32_t column, int* fill) const {
  // Set first, so that every early return leaves the cell uncoloured; only an operand's value
  // column changes it.
  if (fill) *fill = kUncolouredTag;
  const SpotQuanTable* t = m_rows ? m_rows->mAt(row) : nullptr;
  if (!t || column < 0 || column >= m_bodyColumns) return {};
  const int32_t s = t->m_masterSpot;
  const QuantityTableReportOptions& o = m_options;
  if (column < m_namedColumns) {
    // k is the position among the named columns still to be considered. Each group shown takes its
    // columns off k, so what is left after Mr, pI and trend is the annotation.
    int32_t k = column;
    if (o.mrPiColumns) {
      if (k == 0) return two_decimals(m_master->mGetSpotMr(s));
      if (k == 1) return two_decimals(m_master->mGetSpotPi(s));
      k -= 2;
    }
    if (o.trendColumn) {
      if (k == 0) return t->mTrendText(0);
      --k;
    }
    std::string text;
    if (m_category && m_category->mEntryText(m_master->mGetSpotAnnotationKey(s), &text) &&
        text.size() > kAnnotationChars)
      text.resize(kAnnotationChars);
    return text;
  }
  // With 3 named columns and 3 per operand, column 7 gives (7 - 3) / 3 = 1 and a remainder of 1:
  // the second column of operand 1.
  const int32_t operand = (column - m_namedColumns) / m_columnsPerOperand;
  int32_t k = (column - m_namedColumns) % m_columnsPerOperand;
  if (k == 0) {
    if (fill) *fill = t->mOperandColorIndex(operand);
    return t->mColumnText(operand, o.saturatedText, o.missingText);
  }
  const int r = first_row_of(*t, operand);
  // k is lowered only for columns that are shown, because && skips the decrement when the option
  // is off. With count, CV and ratio shown, k = 3 drops to 2 and then 1, neither test hits, and
  // the ratio is returned. With the count hidden, k = 1 reaches zero at the CV.
  if (o.groupCount && --k == 0) return t->mCountText(r, operand, 0);
  if (o.groupCv && --k == 0) return t->mCvText(r, operand, 0);
  return t->mRatioText(r, operand, 0);
}

void QuantityTableReport::mLayout(vgc* g) {
  if (!g || !m_source || !m_rows) return;
  const QuantityTableReportOptions& o = m_options;
  const ExperimentReportStyle& st = o.style;
  // Comes before the heading widths are measured: no font is set for them here, so they use the
  // one the context has after this call.
  const int32_t rowHeight = mHeaderRowHeight(g, &m_headingLineHeight);
  // The headings, each column as wide as its heading in the heading font.
  m_headings.clear();
  m_sspWidth = vgi_text_width(g, "SSP");
  m_dsnWidth = vgi_text_width(g, "DSN");
  // Runs parallel to m_headings, one sample for each heading in the same order, because both are
  // matched to m_widths by position.
  std::vector<const char*> samples;
  if (o.mrPiColumns) {
    mAddColumnHeading("Mr");
    mAddColumnHeading("pI");
    samples.insert(samples.end(), {kMrSample, kPiSample});
  }
  if (o.trendColumn) {
    mAddColumnHeading("Trend");
    samples.push_back(kTrendSample);
  }
  // Declared outside the block because samples keeps a pointer to its characters until the widths
  // are measured.
  std::string longestEntry;
  if (o.annotationColumn && m_category) {
    mAddColumnHeading(m_category->mName());
    longestEntry = m_category->mLongestEntryText();
    if (longestEntry.size() > kAnnotationChars) longestEntry.resize(kAnnotationChars);
    samples.push_back(longestEntry.c_str());
  }
  std::vector<std::string> largest;
  const int operands = int(m_source->mGetOperands().size());
  largest.reserve(std::size_t(operands));
  for (int e = 0; e < operands; ++e) {
    mAddColumnHeading(m_source->mGetOperandName(e));
    largest.push_back(m_rows->mMaxValueText(0, e));
    if (o.groupCount) mAddColumnHeading("N");
    if (o.groupCv) mAddColumnHeading("CV");
    if (o.ratioColumn) mAddColumnHeading("Ratio");
  }
  // A second loop, because samples points into the strings of largest. Those pointers are taken
  // only once that vector is complete and no longer changes.
  for (int e = 0; e < operands; ++e) {
    samples.push_back(largest[std::size_t(e)].c_str());
    if (o.groupCount) samples.push_back(kCountSample);
    if (o.groupCv) samples.push_back(kCvSample);
    if (o.ratioColumn) samples.push_back(kRatioSample);
  }
  m_widths.assign(std::size_t(m_bodyColumns), 0);
  for (std::size_t i = 0; i < m_widths.size() && i < m_headings.size(); ++i)
    m_widths[i] = vgi_text_width(g, m_headings[i].c_str());
  // The widest texts in the body font.
  vgi_set_font(g, st.bodyFont, 0, 0.0f);
  // Read after the body font is set, so the body rows get the height of that font.
  m_bodyLineHeight = g->font.height;
  m_sspWidth = std::max(m_sspWidth, int32_t(vgi_text_width(g, kSspSample)));
  m_dsnWidth = std::max(m_dsnWidth, int32_t(vgi_text_width(g, kDsnSample)));
  // A column ends up as wide as the wider of its heading and its sample: one headed "N" grows to
  // the width of "999".
  for (std::size_t i = 0; i < m_widths.size() && i < samples.size(); ++i)
    m_widths[i] = std::max(m_widths[i], int32_t(vgi_text_width(g, samples[i])));

  mAddTitleRows(rowHeight);
  mAddHeaderRows(rowHeight, 1, REPORT_SHOWN_EVERYWHERE);
  mAddBodyRows(m_bodyLineHeight, m_rowCount, REPORT_SHOWN_EVERYWHERE);
  mAddFixedColumns(m_sspWidth, 1, REPORT_SHOWN_EVERYWHERE);
  // When shown, DSN is the second fixed column, which is why mBuildCells addresses it as fixed
  // column 1.
  if (o.dsnColumn) mAddFixedColumns(m_dsnWidth, 1, REPORT_SHOWN_EVERYWHERE);
  for (int32_t width : m_widths) mAddBodyColumns(width, 1, REPORT_SHOWN_EVERYWHERE);
  mAddFooterRow(rowHeight);
}

void QuantityTableReport::mBuildCells(vgc* g) {
  if (!g || !m_rows) return;
  const QuantityTableReportOptions& o = m_options;
  const ExperimentReportStyle& st = o.style;
  // Added to the flags of the heading and body cells, so the gridlines option switches all their
  // borders together.
  const uint32_t border = o.gridlines ? REPORT_CELL_BORDER : 0;
  mBeginCells(g);
  mAddTitleCells(g, REPORT_NO_INDEX);
  mAddHeadingCell(g, m_sortedByLine, kExpRepCellLeft, REPORT_NO_INDEX);
  mAddHeadingCell(g, kQuantityTableHeading, REPORT_CELL_CENTRED, REPORT_NO_INDEX);
  if (!m_ratioLine.empty()) mAddHeadingCell(g, m_ratioLine, REPORT_CELL_RIGHT, REPORT_NO_INDEX);

  const int32_t headingRow = mOwnHeaderRow();
  auto heading = [&](int columnKind, int32_t column, const std::string& text) {
    mAddTextCell(g,
                 report_cell_desc(mCellRect(REPORT_HEADER_ROWS, headingRow, columnKind, column), text, st.headingFont,
                           st.headingTextColour, kColumnHeadingFill, kColumnHeadingFlags | border),
                 REPORT_NO_INDEX);
  };
  heading(REPORT_FIXED_COLUMNS, 0, "SSP");
  if (o.dsnColumn) heading(REPORT_FIXED_COLUMNS, 1, "DSN");
  const int32_t firstColumn = mPageFirstColumn(), lastColumn = mPageLastColumn();
  // Body headings are made only for the columns on this page, while SSP and DSN head every page.
  for (int32_t i = firstColumn; i >= 0 && i <= lastColumn; ++i) heading(REPORT_BODY_COLUMNS, i, mGetColumnHeading(i));

  for (int32_t j = mPageFirstRow(); j >= 0 && j <= mPageLastRow(); ++j) {
    const int32_t s = mRowSpot(j);
    if (s < 0) continue;
    // The spot goes above the low 16 bits, which number the cell within its row. For spot 5 the
    // row starts at 327680, DSN is 327681 and body column 3 is 327680 + 2 + 3 = 327685.
    const ReportCellIndex spotIndex = ReportCellIndex(s) << 16;
    mAddTextCell(g,
                 report_cell_desc(mCellRect(REPORT_BODY_ROWS, j, REPORT_FIXED_COLUMNS, 0), m_master->mGetSspText(s),
                           st.bodyFont, st.bodyTextColour, st.bodyFill, kNumberCellFlags | border),
                 spotIndex);
    if (o.dsnColumn)
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_BODY_ROWS, j, REPORT_FIXED_COLUMNS, 1), m_master->mGetDsnText(s),
                             st.bodyFont, st.bodyTextColour, st.bodyFill, kNumberCellFlags | border),
                   spotIndex + 1);
    for (int32_t i = firstColumn; i >= 0 && i <= lastColumn; ++i) {
      int fill = kUncolouredTag;
      const std::string text = mCellText(j, i, &fill);
      uint32_t textColour = st.bodyTextColour, background = st.bodyFill;
      // The text colour is chosen to contrast with the operand's colour, since the style's own
      // text colour might not be readable on it.
      if (o.colouredColumns && fill != kUncolouredTag) {
        background = uint32_t(fill);
        textColour = uint32_t(skel_contrast_color(fill));
      }
      mAddTextCell(g,
                   report_cell_desc(mCellRect(REPORT_BODY_ROWS, j, REPORT_BODY_COLUMNS, i), text, st.bodyFont, textColour,
                             background, kValueCellFlags | border),
                   spotIndex + kFirstBodyCellIndex + i);
    }
  }
  mAddFooterCells(g);
}

void QuantityTableReport::mOnCellsSelected(const std::vector<ReportCellIndex>& cells) {
  // A negative index belongs to no spot, so the click does nothing.
  if (cells.empty() || cells.front() < 0) return;
  // Undoes the shift of mBuildCells: 327685 >> 16 gives spot 5. All cells of a row share that
  // spot, so the first selected cell is enough.
  const int spot = int(cells.front() >> 16);
  MatchSet* e = mExperiment();
  e->mCenterImages(spot, true);
  e->mShowMatchOfMasterSpot(spot);
}

// ---- the command ----

namespace {

std::unique_ptr<CReport> make_quantity_table_report(CommandContext& context) {
  // The report is given the function code it was called with, rather than a fixed one.
  return std::make_unique<QuantityTableReport>(context.mset, context.funcode);
}

}  // namespace

int cmd_quantity_table_report(CommandRecord* record) {
  return experiment_report_command(record, true, &make_quantity_table_report);
}
