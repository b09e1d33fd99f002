// "Scatter Plot Report..." (6103): every member gel of an experiment of
// gels against every other, one scatter plot of the spot quantities of
// member j against member i (i < j) per cell, both on log10 scales, with
// the two members' names, the number of plotted spots and the correlation
// r beside the plot. The plots fill a grid of equal cells row by row over
// as many pages as needed. Each plot is a ScatterPlotModel of the viewing
// tools; the report sets it up, sizes the cells and writes the texts.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/experiment_reports/experiment_report.h"
#include "reports/report_cells.h"

class GelSpots;
class ScatterPlotModel;

constexpr int32_t kScatterReportHelpTopic = 64055;
inline constexpr const char* kScatterReportPrefix = "Scatter Plot Report - ";
inline constexpr const char* kScatterReportHeading = "Scatter Plot";
inline constexpr const char* kScatterOnlyLevelOne = "ScatterPlot is only valid on level one matchsets.";
inline constexpr const char* kScatterNotApplicable = "Not applicable for this Experiment.";
inline constexpr const char* kScatterNeedsTwoMembers =
    "The scatter plot reports requires an Experiment with at least 2 members.";

// Controls of the options panel after the header controls.
enum : int32_t { SPREP_ID_DONE = 109, SPREP_ID_CANCEL = 110, SPREP_ID_HELP = 111 };

// A cell is 32 units wide and 16 high; a printed page is 64 units and a
// margin wide.
constexpr int32_t kScatterCellUnitsWide = 32;
constexpr int32_t kScatterCellUnitsHigh = 16;
constexpr int32_t kScatterPageUnits = 64;
constexpr int32_t kScatterPageMargin = 10;
// An operand's name beside a plot: at most 15 characters, longer ones cut
// to 12 and "...".
constexpr std::size_t kScatterNameSize = 16;

struct ScatterPlotReportOptions : ExperimentReportTexts {
  ExperimentReportStyle style;
};

// The plots of every member pair of an experiment, with the cell geometry
// they are drawn in.
class ScatterPlotList {
 public:
  // A model per pair (1,2), (1,3) ... (1,n), (2,3) ... (n-1,n), each
  // quantity against quantity, points only, symmetric scales, the 45-degree
  // line, no axes, legend or report text. Throws CTLException as the model
  // does ("No matched spots.").
  explicit ScatterPlotList(MatchSet* experiment);
  ~ScatterPlotList();
  ScatterPlotList(const ScatterPlotList&) = delete;
  ScatterPlotList& operator=(const ScatterPlotList&) = delete;

  // The unit of a printed page of the width, (width - 10) / 64; on the
  // screen (width 0) 0.9 of the height of "W" in font 0. At least 1.
  void mSetCellUnit(vgc* g, int32_t pageWidth);
  // Plot k into the cell whose lower-left corner is given: the box, the plot
  // square, the members' names, N and r. False for no such plot.
  bool mDrawPlot(int32_t k, vgc* g, int32_t left, int32_t bottom);

  int32_t mCount() const { return int32_t(m_plots.size()); }
  ScatterPlotModel* mPlot(int32_t k) const;
  // The member numbers of plot k (x axis, y axis); {0, 0} for no such plot.
  std::pair<int, int> mMembers(int32_t k) const;
  // The texts beside plot k, from the top.
  std::vector<std::string> mPlotTexts(int32_t k) const;

  MatchSet* m_experiment;
  std::vector<std::unique_ptr<ScatterPlotModel>> m_plots;
  std::vector<std::pair<int, int>> m_members;
  int32_t m_cellWidth = kScatterCellUnitsWide;
  int32_t m_cellHeight = kScatterCellUnitsHigh;
  int32_t m_unit = 1;
};

// An operand's name cut to fit beside a plot.
std::string scatter_report_short_name(const std::string& name);

// One plot of the report's list in a cell; the list is the report's.
class CReportScatterPlotCell : public CReportCell {
 public:
  CReportScatterPlotCell(const CWindowRect& rect, uint32_t flags, ScatterPlotList* list, int32_t plot);
  bool mDraw(vgc* g) override;

  ScatterPlotList* m_list;
  int32_t m_plot;
};

class ScatterPlotReportPanel : public ExperimentReportPanel {
 public:
  // Throws CTLException without the experiment's item or master gel spots.
  ScatterPlotReportPanel(MatchSet* experiment, const ScatterPlotReportOptions& options);

  ExperimentReportTexts& mTexts() override { return m_options; }
  void mBuildControls() override;

  ScatterPlotReportOptions m_options;

 private:
  GelSpots* m_master;
};

class ScatterPlotReport : public ExperimentReport {
 public:
  // Throws CTLException without an experiment, its item or the master's
  // gel spots.
  explicit ScatterPlotReport(MatchSet* experiment);
  ~ScatterPlotReport() override;

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;
  // The plot cells abut.
  int32_t mGetCellMargin(vgc* /*g*/) override { return 0; }

  // Takes the options and computes every pair's plot again.
  void mApplyOptions(const ScatterPlotReportOptions& options);
  // The unit for the context, plots per row (at least 1) and rows of plots.
  void mComputeGrid(vgc* g);

  const ScatterPlotReportOptions& mOptions() const { return m_options; }
  ScatterPlotList* mPlotList() const { return m_list.get(); }
  int32_t mPlotsPerRow() const { return m_plotsPerRow; }
  int32_t mRowsOfPlots() const { return m_rows; }

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override;
  void mApplyOptions(ExperimentReportPanel& panel) override;

 private:
  // The page width the unit follows: the page's on paper, 0 on the screen.
  int32_t mUnitPageWidth() const;

  GelSpots* m_master;
  ScatterPlotReportOptions m_options;
  std::unique_ptr<ScatterPlotList> m_list;
  int32_t m_rows = 0;
  int32_t m_plotsPerRow = 1;
};

// "Scatter Plot Report..." (6103): 0, or -1 when refused.
int cmd_scatter_plot_report(CommandRecord* record);
