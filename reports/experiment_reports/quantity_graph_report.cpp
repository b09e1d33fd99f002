/*
 * Builds a sorted grid of bar graphs from the choices made in an options panel. The panel edits
 * its own copy of the options, and mApplyOptions turns them into a spot list, a quantity source
 * and a graph page, which replace the report's old ones together. After that, mLayout derives the
 * grid from the page's plot size, and mBuildCells maps each grid position to a plot number. That
 * number indexes the page's selection in its sorted order, so cells, grid and page must belong
 * together. Each cell carries its master spot in its index, which is how a click finds the spot
 * again.
 */
#include "reports/experiment_reports/quantity_graph_report.h"

#include <algorithm>
#include <cstdio>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "quantities/quan_graph_page.h"
#include "quantities/spot_quantity_source.h"
#include "reports/experiment_reports/spot_report_lists.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace {

// The radio of each sort key, in the order of the keys' names.
struct QgrSortRadio {
  int32_t key;
  int32_t ident;
  const char* name;
};
// Searched by value, never indexed by key, because the keys jump from 1 to 5. The table serves the
// "sorted by" line, the selected radio and the translation of a click into a key. A new key also
// needs its radio in mBuildControls and its case in mApplyOptions.
constexpr QgrSortRadio kQgrSortRadios[] = {
    {QGR_SORT_SSP, QGR_ID_SORT_SSP, "SSP"},
    {QGR_SORT_DSN, QGR_ID_SORT_DSN, "DSN"},
    {QGR_SORT_TREND, QGR_ID_SORT_TREND, "Trend"},
    {QGR_SORT_QUANTITY, QGR_ID_SORT_QUANTITY, "Quantity"},
};

// The gap between two plots is a quarter of the height of "W" in this font.
constexpr int32_t kQgrSpacingFont = MEDIUM_SANS_FONT;
constexpr double kQgrSpacingShare = 0.25;

// One number above zero is enough. A missing master or a missing DSN array counts as having none.
bool qgr_master_has_dsn(const GelSpots* master) {
  if (!master || !master->dsn) return false;
  for (int i = 0; i < master->totspots; ++i)
    if (master->dsn[i] > 0) return true;
  return false;
}

}  // namespace

// The name follows the colon directly, so QGR_SORT_TREND gives "sorted by:Trend".
std::string quantity_graph_sorted_by(int32_t sortKey) {
  std::string line = kQgrSortedBy;
  for (const QgrSortRadio& r : kQgrSortRadios)
    if (r.key == sortKey) line += r.name;
  return line;
}

// Every plot takes its spacing with it, the last one of a row included. With a page 1000 wide,
// plots of 180 by 120 and spacing 20, a column is 200 and a row 140, so 5 plots go in a row and 12
// spots need (12 + 4) / 5 = 3 rows. A page narrower than one column still gets one plot per row,
// which also keeps the division for the rows away from zero.
QuantityGraphGrid quantity_graph_grid(int32_t pageWidth, int32_t plotWidth, int32_t plotHeight, int32_t spacing,
                                      int32_t spots) {
  QuantityGraphGrid grid;
  grid.rowHeight = plotHeight + spacing;
  grid.columnWidth = plotWidth + spacing;
  grid.plotsPerRow = grid.columnWidth > 0 ? std::max(pageWidth / grid.columnWidth, 1) : 1;
  grid.rows = spots > 0 ? (spots + grid.plotsPerRow - 1) / grid.plotsPerRow : 0;
  return grid;
}

// ---- the plot cell ----

CReportGraphCell::CReportGraphCell(const CWindowRect& rect, uint32_t colour, uint32_t flags, QuanGraphPage* page,
                                   int plot)
    : CReportCell(rect.m_top, rect.m_left, rect.m_right, rect.m_bottom, colour, flags), m_page(page), m_plot(plot) {}

bool CReportGraphCell::mDraw(vgc* g) {
  // The plot draws its own frame and background: nothing of the plain cell.
  if (!g || !m_page || !mIsShown()) return false;
  // The plot number counts in the page's sorted selection, so the cell is valid only as long as
  // that page and its order are.
  return m_page->mDrawSpotGraph(m_plot, g, Imgloc{m_rect.m_left, m_rect.m_bottom}, m_selected);
}

// ---- the panel ----

QuantityGraphReportPanel::QuantityGraphReportPanel(MatchSet* experiment, const QuantityGraphReportOptions& options)
    : ExperimentReportPanel(experiment, kQgrHelpTopic),
      m_options(options),
      m_master(experiment ? experiment->mGetGelSpots(0) : nullptr) {
  if (!mExperimentItem() || !m_master) throw CTLException();
  // Scanned once per panel; mUpdateSortControls uses the stored answer after every event.
  m_hasDsn = qgr_master_has_dsn(m_master);
}

void QuantityGraphReportPanel::mBuildControls() {
  PanelBuilder root(this);
  mBuildHeaderControls(root);
  PanelBuilder spots = root.mAddTitledFrame(QGR_ID_SPOTS_FRAME, ROW_NEW, "Which spots", TITLED_FRAME_ETCHED);
  spots.mAddRadioButton(QGR_ID_ALL_MATCHED, ROW_NEW, "All matched spots", QGR_RADIO_SPOTS, 0);
  spots.mAddRadioButton(QGR_ID_IN_SET, ROW_NEW, "Analysis set", QGR_RADIO_SPOTS, 0);
  spots.mAddComboField(QGR_ID_SET_NAME, QGR_ID_CHOOSE_SET, ROW_SAME, m_setNameText, kQgrSetNameSize, kQgrSetNameChars);
  PanelBuilder sort = root.mAddTitledFrame(QGR_ID_SORT_FRAME, ROW_SAME, "Sort by", TITLED_FRAME_ETCHED);
  // Two inner frames put the four radios in two columns. They share the group QGR_RADIO_SORT
  // across both frames, so they still act as one choice.
  PanelBuilder left = sort.mAddFrame(QGR_ID_SORT_LEFT, ROW_NEW);
  left.mAddRadioButton(QGR_ID_SORT_SSP, ROW_NEW, "SSP", QGR_RADIO_SORT, 0);
  left.mAddRadioButton(QGR_ID_SORT_DSN, ROW_NEW, "DSN", QGR_RADIO_SORT, 0);
  PanelBuilder right = sort.mAddFrame(QGR_ID_SORT_RIGHT, ROW_SAME);
  right.mAddRadioButton(QGR_ID_SORT_TREND, ROW_NEW, "Trend", QGR_RADIO_SORT, 0);
  right.mAddRadioButton(QGR_ID_SORT_QUANTITY, ROW_NEW, "Quantity", QGR_RADIO_SORT, 0);
  mBuildButtons(root, QGR_ID_DONE, QGR_ID_CANCEL, QGR_ID_HELP);
}

void QuantityGraphReportPanel::mUpdateControls() {
  ExperimentReportPanel::mUpdateControls();
  mUpdateSpotControls();
  mUpdateSortControls();
}

void QuantityGraphReportPanel::mUpdateSpotControls() {
  // The controls are updated after every event, typing included: what was
  // typed into the name's field since it was shown is the set's name.
  if (mTakeTypedText(QGR_ID_SET_NAME, m_setNameText, kQgrSetNameSize, m_shownSetName))
    m_options.setName = m_setNameText;
  const bool sets = aset_count_sets(mExperiment()) > 0;
  if (sets) {
    mSelectControl(m_options.spotChoice == QGR_SPOTS_IN_SET ? QGR_ID_IN_SET : QGR_ID_ALL_MATCHED);
    // Typed text has already gone into the option above, so the two differ only when the name came
    // from elsewhere, such as a pick from the list. Only then is the field rewritten, which leaves
    // the user's typing alone.
    if (m_options.setName != m_setNameText) {
      std::snprintf(m_setNameText, sizeof m_setNameText, "%s", m_options.setName.c_str());
      shell_input_show(this, QGR_ID_SET_NAME, m_setNameText);
    }
    // What the field shows now is the baseline against which the next update looks for typed text.
    m_shownSetName = m_setNameText;
    mRefreshControl(QGR_ID_SET_NAME, true);
    mEnableControl(QGR_ID_SET_NAME, m_options.spotChoice == QGR_SPOTS_IN_SET);
  } else {
    // Without any set the choice itself is put back, not just the radio, so the panel cannot hand
    // on a request for a set's spots.
    m_options.spotChoice = QGR_SPOTS_MATCHED;
    mSelectControl(QGR_ID_ALL_MATCHED);
    for (int32_t ident : {QGR_ID_IN_SET, QGR_ID_SET_NAME, QGR_ID_CHOOSE_SET}) mEnableControl(ident, false);
  }
}

void QuantityGraphReportPanel::mUpdateSortControls() {
  // With no DSN above zero there is nothing useful to sort by, so the radio is disabled.
  mEnableControl(QGR_ID_SORT_DSN, m_hasDsn);
  for (const QgrSortRadio& r : kQgrSortRadios)
    if (r.key == m_options.sortKey) mSelectControl(r.ident);
}

void QuantityGraphReportPanel::mChooseAnalysisSet() {
  AnalysisSet* set = spot_report_choose_set(mExperiment(), this, QGR_ID_SET_NAME);
  // No set was picked: name and spot choice stay as they were.
  if (!set) return;
  m_pickedSet = set;
  // The report gets the name, not the pointer, and looks the set up again in mApplyOptions. The
  // next mUpdateSpotControls sees the changed name and shows it in the field.
  m_options.setName = set->mGetName();
  m_options.spotChoice = QGR_SPOTS_IN_SET;
}

// Tests only that a name was given. Whether the name yields spots comes out later, in
// mBuildSpotList.
bool QuantityGraphReportPanel::mCheckOptions() {
  if (m_options.spotChoice == QGR_SPOTS_IN_SET && m_options.setName.empty()) {
    app_commands().mAlert(ALERT_ALERT, kSpotReportSpecifySet, nullptr, mExperiment()->mGetDisplayWindow(false));
    return false;
  }
  return true;
}

bool QuantityGraphReportPanel::mAcceptDone(PlacementDesc& /*placement*/) {
  // The field's text is the set's name, typed or picked.
  mTakeTypedText(QGR_ID_SET_NAME, m_setNameText, kQgrSetNameSize, m_options.setName);
  // Copied whatever mTakeTypedText returned, so text that an earlier update already took is kept
  // as well.
  m_options.setName = m_setNameText;
  return mCheckOptions();
}

int QuantityGraphReportPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case QGR_ID_ALL_MATCHED: m_options.spotChoice = QGR_SPOTS_MATCHED; return PANEL_GO_ON;
    case QGR_ID_IN_SET: m_options.spotChoice = QGR_SPOTS_IN_SET; return PANEL_GO_ON;
    case QGR_ID_CHOOSE_SET: mChooseAnalysisSet(); return PANEL_GO_ON;
    default: break;
  }
  for (const QgrSortRadio& r : kQgrSortRadios)
    if (r.ident == event.ident) {
      m_options.sortKey = r.key;
      return PANEL_GO_ON;
    }
  // Everything else, the Done, Cancel and Help buttons included, goes to the base class.
  return ExperimentReportPanel::mOnControlEvent(event, placement);
}

// ---- the report ----

QuantityGraphReport::QuantityGraphReport(MatchSet* experiment)
    : ExperimentReport(experiment, kCmdQuantityGraphReport, kQgrTitlePrefix, kQgrReportFlags),
      m_master(experiment->mGetGelSpots(0)) {
  if (!m_master) throw CTLException();
  // Assigns only the inherited text part of the options; spot choice and sort key keep their
  // defaults, all matched spots by SSP.
  static_cast<ExperimentReportTexts&>(m_options) = experiment_report_initial_texts(*experiment);
}

QuantityGraphReport::~QuantityGraphReport() {
  // The plots' marks are the master's spot flags: they go with the page.
  if (m_page) m_page->mClearMarks();
}

// Zero until options have been applied, which gives a grid without rows.
int QuantityGraphReport::mSpotCount() const { return m_page ? m_page->mSelectedCount() : 0; }

std::unique_ptr<ExperimentReportPanel> QuantityGraphReport::mMakeOptionsPanel() {
  return std::make_unique<QuantityGraphReportPanel>(mExperiment(), m_options);
}

// Never returns an empty list: it throws with the message that fits the choice, so the caller can
// use the indices untested.
std::unique_ptr<MatchSetSpotList> QuantityGraphReport::mBuildSpotList(const QuantityGraphReportOptions& options) {
  const bool inSet = options.spotChoice == QGR_SPOTS_IN_SET;
  std::unique_ptr<MatchSetSpotList> list = spot_report_list_spots(*mExperiment(), inSet, options.setName);
  if (!list || list->m_indices.empty()) throw CTLException(inSet ? kQgrNoSetSpots : kQgrNoMatchedSpots);
  return list;
}

void QuantityGraphReport::mApplyOptions(ExperimentReportPanel& panel) {
  const QuantityGraphReportOptions options = static_cast<QuantityGraphReportPanel&>(panel).m_options;
  // Everything is made before anything is replaced: options that give no
  // spots leave the report as it was.
  std::unique_ptr<MatchSetSpotList> spots = mBuildSpotList(options);
  auto source = std::make_unique<SpotQuanSource>(mExperiment());
  source->mLoadActiveConfig();
  // Each plot's trend is worked out with its quantities.
  source->m_trend = true;
  auto page = std::make_unique<QuanGraphPage>(*source, nullptr, QGP_MODE_GRID);
  // The list goes in before the sort below, which reorders this selection.
  page->mSetSpotList(spots->m_indices);
  page->mSetHighlightMarks(true);
  // Each sort keeps the order of equal keys, so ties stay in the list's
  // order of master spots.
  switch (options.sortKey) {
    case QGR_SORT_SSP: page->mSortBySsp(false); break;
    case QGR_SORT_DSN: page->mSortByDsn(false); break;
    case QGR_SORT_TREND: page->mSortByTrend(false); break;
    // A plot's quantity is its largest bar.
    case QGR_SORT_QUANTITY: page->mSortByMaximum(true); break;
    default: break;
  }
  // The old page's marks are flags on the master's spots, so they are taken off while that page is
  // still there to do it.
  if (m_page) m_page->mClearMarks();
  m_options = options;
  m_set = options.spotChoice == QGR_SPOTS_IN_SET ? aset_find_set_by_name(mExperiment(), options.setName) : nullptr;
  m_spots = std::move(spots);
  m_source = std::move(source);
  m_page = std::move(page);
  mApplyTexts(m_options, m_options.style);
  m_sortedBy = quantity_graph_sorted_by(m_options.sortKey);
}

void QuantityGraphReport::mComputeGrid(vgc* g) {
  // An empty grid has no rows, so mLayout then adds neither body rows nor body columns.
  if (!g || !m_page) {
    m_grid = QuantityGraphGrid{};
    return;
  }
  // Called before the slot sizes are read below, so that they belong to this context. mBuildCells
  // repeats the call for the context it gets.
  m_page->mCalculatePlotsPerPage(g);
  vgi_set_font(g, kQgrSpacingFont, 0, 0.0f);
  // The fraction is dropped: a "W" 18 high gives 4.5, so a gap of 4.
  const int32_t spacing = int32_t(kQgrSpacingShare * vgi_text_height(g, "W"));
  m_grid = quantity_graph_grid(m_page_width, m_page->m_slotWidth, m_page->m_slotHeight, spacing, mSpotCount());
}

void QuantityGraphReport::mLayout(vgc* g) {
  // The grid depends on the page width, so it is worked out afresh for each layout, before any row
  // is added.
  mComputeGrid(g);
  const int32_t height = mHeaderRowHeight(g);
  mAddTitleRows(height);
  if (m_grid.rows > 0) {
    mAddBodyRows(m_grid.rowHeight, m_grid.rows, REPORT_SHOWN_EVERYWHERE);
    mAddBodyColumns(m_grid.columnWidth, m_grid.plotsPerRow, REPORT_SHOWN_EVERYWHERE);
  }
  mAddFooterRow(height);
}

void QuantityGraphReport::mBuildCells(vgc* g) {
  mBeginCells(g);
  mAddTitleCells(g, REPORT_NO_INDEX);
  if (m_page) m_page->mCalculatePlotsPerPage(g);
  mAddHeadingCell(g, m_sortedBy, kExpRepCellLeft, REPORT_NO_INDEX);
  mAddHeadingCell(g, kQgrHeading, REPORT_CELL_CENTRED, REPORT_NO_INDEX);
  const int32_t count = mSpotCount();
  const int32_t firstRow = mPageFirstRow(), lastRow = mPageLastRow();
  const int32_t firstColumn = mPageFirstColumn(), lastColumn = mPageLastColumn();
  // A first row or column below zero means nothing to draw, and the loop ends at once.
  for (int32_t r = firstRow; m_page && r >= 0 && r <= lastRow; ++r)
    for (int32_t c = firstColumn; c >= 0 && c <= lastColumn; ++c) {
      // With 5 plots per row, row 2 and column 3 hold plot 13. The product is made in 64 bits so
      // that it cannot overflow before it is compared with the count.
      const int64_t plot = int64_t(m_grid.plotsPerRow) * r + c;
      // The last row may be only partly filled: with 12 spots and 5 per row, it stops after plots
      // 10 and 11.
      if (plot >= count) break;
      // The cell's index holds the master spot rather than the plot number, so mOnCellsSelected
      // needs no knowledge of the sort order.
      const int spot = m_page->mGetSelectedSpot(int(plot));
      mAddCell(std::make_unique<CReportGraphCell>(mCellRect(REPORT_BODY_ROWS, r, REPORT_BODY_COLUMNS, c),
                                                  kQgrPlotColour, kQgrPlotFlags, m_page.get(), int(plot)),
               mMakeCellIndex(spot, 0));
    }
  mAddFooterCells(g);
}

// Only the first selected cell counts, and one that yields no spot is ignored.
void QuantityGraphReport::mOnCellsSelected(const std::vector<ReportCellIndex>& cells) {
  if (cells.empty()) return;
  int32_t spot = -1, column = 0;
  mSplitCellIndex(cells.front(), &spot, &column);
  if (spot < 0) return;
  mExperiment()->mCenterImages(spot, true);
  mExperiment()->mShowMatchOfMasterSpot(spot);
}

// ---- the command ----

int cmd_quantity_graph_report(CommandRecord* record) {
  // A new report has no graph page yet; mApplyOptions makes it from the panel's choices.
  return experiment_report_command(record, true, [](CommandContext& c) -> std::unique_ptr<CReport> {
    return std::make_unique<QuantityGraphReport>(c.mset);
  });
}
