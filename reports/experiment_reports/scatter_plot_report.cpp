/*
 * Draws a scatter plot for each pair of members in a paged grid of report cells. Applying options
 * makes a new ScatterPlotList with one model per pair. mLayout sizes the cells and adds the grid's
 * rows and columns, then mBuildCells makes a cell for each plot on the current page, holding the
 * list's pointer and a plot number. A cell draws by calling back into the list, which scales
 * everything by its one m_unit, so the unit has to suit the current output before cells are built
 * or drawn.
 */
#include "reports/experiment_reports/scatter_plot_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace {

// The palette window and the page navigation; no spreadsheet export.
constexpr uint32_t kScatterReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_HIDE_EXPORT;
// Every output, no border; the model and the box are the plot's drawing.
constexpr uint32_t kScatterCellFlags = REPORT_SHOWN_EVERYWHERE;
constexpr int kScatterTextFont = TINY_SANS_FONT;
constexpr int kScatterBoxFill = 216;  // medium_bg
constexpr int kScatterInk = 201;      // fixed_black
// On the screen the unit is this part of the height of "W".
constexpr double kScatterScreenUnitShare = 0.9;

// The box inside the cell and the plot square, in units from the cell's
// lower-left corner.
constexpr int32_t kBoxInset = 1, kBoxRight = 31, kBoxTop = 15;
// The plot is a square of 12 units, one unit inside the box at the left, top and bottom; the box's
// width from unit 14 to 31 is left for the texts.
constexpr int32_t kPlotFrom = 2, kPlotTo = 14;
// Baselines of the texts above the box's bottom, in units.
constexpr int32_t kBaselineA = 11, kBaselineVs = 9, kBaselineB = 7, kBaselineN = 5, kBaselineR = 3;

}  // namespace

std::string scatter_report_short_name(const std::string& name) {
  char buffer[kScatterNameSize];
  str_ncopy(buffer, name.c_str(), sizeof buffer, true);
  return buffer;
}

// ---- the plot list ----

ScatterPlotList::ScatterPlotList(MatchSet* experiment) : m_experiment(experiment) {
  const int n = experiment ? experiment->mUsedMemberCount() : 0;
  // n members give n(n-1)/2 models, so 4 members give 6 and fewer than two give none. m_plots and
  // m_members grow together, and plot k is the same pair in both.
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      std::unique_ptr<ScatterPlotModel> model = ScatterPlotModel::mInit(experiment, false);
      model->m_markerStyle = SCATTER_MARK_POINTS;
      model->m_scaling = SCATTER_SCALE_SYMMETRIC;
      model->m_showAxes = false;
      model->m_show45Line = true;
      model->m_showLegend = false;
      model->m_showReport = false;
      model->mSetOperands(i, j);
      m_plots.push_back(std::move(model));
      m_members.emplace_back(i, j);
    }
}

// Defined here because the header only forward-declares ScatterPlotModel, and deleting through the
// unique_ptr needs the complete type.
ScatterPlotList::~ScatterPlotList() = default;

ScatterPlotModel* ScatterPlotList::mPlot(int32_t k) const {
  return k >= 0 && k < mCount() ? m_plots[std::size_t(k)].get() : nullptr;
}

std::pair<int, int> ScatterPlotList::mMembers(int32_t k) const {
  return k >= 0 && k < mCount() ? m_members[std::size_t(k)] : std::pair<int, int>{0, 0};
}

void ScatterPlotList::mSetCellUnit(vgc* g, int32_t pageWidth) {
  int32_t unit = 0;
  if (pageWidth > 0) {
    // Integer division rounds down: a page 650 wide gives (650 - 10) / 64 = 10, so cells are 320
    // by 160 and two fit side by side.
    unit = (pageWidth - kScatterPageMargin) / kScatterPageUnits;
  } else if (g) {
    // The font has to be selected before measuring, and it's the one mDrawPlot writes with, so the
    // cells grow with their texts. A height of 15 gives 13.5, cut to 13.
    vgi_set_font(g, kScatterTextFont, 0, 0.0f);
    unit = int32_t(kScatterScreenUnitShare * vgi_text_height(g, "W"));
  }
  // A page narrower than 74 pixels would give cells of no width, by which
  // the grid divides.
  m_unit = std::max(unit, int32_t(1));
  m_cellWidth = kScatterCellUnitsWide * m_unit;
  m_cellHeight = kScatterCellUnitsHigh * m_unit;
}

// The order of the texts matches the baselines in mDrawPlot, which pairs them by index. The
// correlation prints with six decimals, as 0.98 becomes "r = 0.980000", because the 5 in the
// format is only a minimum width.
std::vector<std::string> ScatterPlotList::mPlotTexts(int32_t k) const {
  const ScatterPlotModel* model = mPlot(k);
  if (!model) return {};
  char count[32], r[32];
  std::snprintf(count, sizeof count, "N = %i", int(model->m_points.size()));
  // Without a line through the points there is no correlation to show.
  if (model->mHasFit()) std::snprintf(r, sizeof r, "r = %5f", model->m_correlation);
  else std::snprintf(r, sizeof r, "r = %s", kScatterNotAvailable);
  return {scatter_report_short_name(model->mPointLabel(0)), "vs.", scatter_report_short_name(model->mPointLabel(1)),
          count, r};
}

bool ScatterPlotList::mDrawPlot(int32_t k, vgc* g, int32_t left, int32_t bottom) {
  ScatterPlotModel* model = mPlot(k);
  if (!model || !g) return false;
  const int32_t u = m_unit;
  vgi_set_font(g, kScatterTextFont, 0, 0.0f);
  // Heights grow upwards from the cell's lower-left corner, so T is larger than B.
  const int32_t L = left + kBoxInset * u, R = left + kBoxRight * u;
  const int32_t B = bottom + kBoxInset * u, T = bottom + kBoxTop * u;
  vgi_set_color(g, kScatterBoxFill);
  vgi_fill_rect(g, L, B, R, T);
  vgi_set_color(g, kScatterInk);
  vgi_rect(g, L, B, R, T);
  // The arguments run top, left, right, bottom. With a unit of 10 and the corner at (0, 0) they
  // are 140, 20, 140, 20.
  const CWindowRect square(bottom + kPlotTo * u, left + kPlotFrom * u, left + kPlotTo * u, bottom + kPlotFrom * u);
  model->mDraw(g, CRealRect(square, g->view).mToCrdbox());
  // The model has drawn with the same context, so colour and font are set again for the texts.
  vgi_set_color(g, kScatterInk);
  vgi_set_font(g, kScatterTextFont, 0, 0.0f);
  // The middle of the box's right half, a quarter of its width in from the right edge. With a unit
  // of 10 and left 0, L is 10 and R is 310, giving 310 - 75 + 1 = 236.
  const int32_t centre = R - (R - L + 1) / 4 + 1;
  const int32_t baselines[] = {kBaselineA, kBaselineVs, kBaselineB, kBaselineN, kBaselineR};
  const std::vector<std::string> texts = mPlotTexts(k);
  // A sixth text would need a sixth baseline, as the loop runs over the texts and not over the
  // baselines.
  for (std::size_t i = 0; i < texts.size(); ++i)
    vgi_text(g, centre - vgi_text_width(g, texts[i].c_str()) / 2, B + baselines[i] * u, texts[i].c_str());
  return true;
}

// ---- the plot cell ----

CReportScatterPlotCell::CReportScatterPlotCell(const CWindowRect& rect, uint32_t flags, ScatterPlotList* list,
                                               int32_t plot)
    : CReportCell(rect.m_top, rect.m_left, rect.m_right, rect.m_bottom, 0, flags), m_list(list), m_plot(plot) {}

bool CReportScatterPlotCell::mDraw(vgc* g) {
  // The base cell draws first; if it returns false, the plot is left out as well.
  if (!CReportCell::mDraw(g) || !m_list) return false;
  return m_list->mDrawPlot(m_plot, g, m_rect.m_left, m_rect.m_bottom);
}

// ---- the panel ----

ScatterPlotReportPanel::ScatterPlotReportPanel(MatchSet* experiment, const ScatterPlotReportOptions& options)
    : ExperimentReportPanel(experiment, kScatterReportHelpTopic),
      m_options(options),
      m_master(experiment ? experiment->mGetGelSpots(0) : nullptr) {
  if (!mExperimentItem() || !m_master) throw CTLException();
}

void ScatterPlotReportPanel::mBuildControls() {
  PanelBuilder root(this);
  mBuildHeaderControls(root);
  mBuildButtons(root, SPREP_ID_DONE, SPREP_ID_CANCEL, SPREP_ID_HELP);
}

// ---- the report ----

ScatterPlotReport::ScatterPlotReport(MatchSet* experiment)
    : ExperimentReport(experiment, kCmdScatterPlotReport, kScatterReportPrefix, kScatterReportFlags),
      m_master(experiment->mGetGelSpots(0)) {
  if (!m_master) throw CTLException();
  static_cast<ExperimentReportTexts&>(m_options) = experiment_report_initial_texts(*experiment);
}

ScatterPlotReport::~ScatterPlotReport() = default;

std::unique_ptr<ExperimentReportPanel> ScatterPlotReport::mMakeOptionsPanel() {
  return std::make_unique<ScatterPlotReportPanel>(mExperiment(), m_options);
}

void ScatterPlotReport::mApplyOptions(ExperimentReportPanel& panel) {
  mApplyOptions(static_cast<ScatterPlotReportPanel&>(panel).m_options);
}

void ScatterPlotReport::mApplyOptions(const ScatterPlotReportOptions& options) {
  m_options = options;
  mApplyTexts(m_options, m_options.style);
  // The old models are freed before the new ones are computed, so both sets never exist together.
  // If the new list throws, m_list stays null and the layout has no plot rows. Cells point to the
  // list without owning it, so those built before this call must not be drawn after it.
  m_list.reset();
  m_list = std::make_unique<ScatterPlotList>(mExperiment());
}

int32_t ScatterPlotReport::mUnitPageWidth() const {
  // A width of 0 makes mSetCellUnit go by the text height.
  return mCurrentMode() == REPORT_MODE_SCREEN ? 0 : m_page_width;
}

void ScatterPlotReport::mComputeGrid(vgc* g) {
  if (!m_list) {
    m_rows = 0;
    m_plotsPerRow = 1;
    return;
  }
  m_list->mSetCellUnit(g, mUnitPageWidth());
  // A page narrower than one cell still gets one plot per row, which also keeps the divisor below
  // from being zero.
  m_plotsPerRow = std::max(m_page_width / m_list->m_cellWidth, int32_t(1));
  // Rounds up so that a part-filled last row counts: 7 plots at 3 per row give (7 + 2) / 3 = 3
  // rows.
  m_rows = (m_list->mCount() + m_plotsPerRow - 1) / m_plotsPerRow;
}

void ScatterPlotReport::mLayout(vgc* g) {
  if (!g) return;
  // Comes first because the body rows and columns below need the cell size and grid counts it
  // sets.
  mComputeGrid(g);
  const int32_t height = mHeaderRowHeight(g);
  mAddTitleRows(height);
  if (m_list && m_rows > 0) {
    mAddBodyRows(m_list->m_cellHeight, m_rows, REPORT_SHOWN_EVERYWHERE);
    mAddBodyColumns(m_list->m_cellWidth, m_plotsPerRow, REPORT_SHOWN_EVERYWHERE);
  }
  mAddFooterRow(height);
}

void ScatterPlotReport::mBuildCells(vgc* g) {
  if (!g) return;
  // Printing uses the printer's unit.
  if (m_list) m_list->mSetCellUnit(g, mUnitPageWidth());
  mBeginCells(g);
  mAddTitleCells(g, REPORT_NO_INDEX);
  mAddHeadingCell(g, kScatterReportHeading, REPORT_CELL_CENTRED, REPORT_NO_INDEX);
  const int32_t count = m_list ? m_list->mCount() : 0;
  // A negative first row or column ends its loop at once, so a page without body rows gets no plot
  // cells.
  for (int32_t r = mPageFirstRow(); m_list && r >= 0 && r <= mPageLastRow(); ++r)
    for (int32_t c = mPageFirstColumn(); c >= 0 && c <= mPageLastColumn(); ++c) {
      // m_plotsPerRow comes from the last mComputeGrid, so the layout has to run before this. At 3
      // per row, row 2 column 0 is plot 6, the last of 7; column 1 would be plot 7 and ends the
      // row.
      const int64_t k = int64_t(m_plotsPerRow) * r + c;
      if (k >= count) break;
      mAddCell(std::make_unique<CReportScatterPlotCell>(mCellRect(REPORT_BODY_ROWS, r, REPORT_BODY_COLUMNS, c),
                                                        kScatterCellFlags, m_list.get(), int32_t(k)),
               0);
    }
  mAddFooterCells(g);
}

// ---- the command ----

int cmd_scatter_plot_report(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MSET_LOADED);
  if (!c || !c->mset) return -1;
  Gvrwin* window = c->win;
  if (c->mset->m_treelevel >= kMsetGelTreeLevel + 1) {
    app_commands().mAlert(ALERT_ALERT, kScatterOnlyLevelOne, nullptr, window);
    return -1;
  }
  // A single member forms no pair, so the list would be empty; the command stops before any report
  // is made.
  if (c->mset->mUsedMemberCount() < 2) {
    app_commands().mAlert(ALERT_ALERT, kScatterNotApplicable, kScatterNeedsTwoMembers, window);
    return -1;
  }
  return experiment_report_command(record, true, [](CommandContext& context) -> std::unique_ptr<CReport> {
    return std::make_unique<ScatterPlotReport>(context.mset);
  });
}
