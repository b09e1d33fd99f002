// The quantity graph report: one small bar graph of a master spot's
// quantities per cell, for all matched spots or the spots of an analysis
// set, in a grid that fills each page with as many plots as fit, sorted by
// SSP, DSN, trend or quantity. The graphs themselves, their operands (the
// experiment's active graph configuration) and their scales are the
// quantity graph page's; the report arranges them on pages. A click on a
// plot centres the experiment's images on its spot and shows its match.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "quantities/spot_quantity_table.h"
#include "reports/experiment_reports/experiment_report.h"

class AnalysisSet;
class GelSpots;
class QuanGraphPage;
class SpotQuanSource;
struct MatchSetSpotList;

// Which spots: all matched, or those of an analysis set.
enum : int32_t { QGR_SPOTS_MATCHED = 0, QGR_SPOTS_IN_SET = 1 };
// Sort keys (the numbers the options keep).
enum : int32_t { QGR_SORT_SSP = 0, QGR_SORT_DSN = 1, QGR_SORT_TREND = 5, QGR_SORT_QUANTITY = 6 };

// Controls of the options panel after the header rows.
enum : int32_t {
  QGR_ID_SPOTS_FRAME = 109,
  QGR_ID_ALL_MATCHED = 110,
  QGR_ID_IN_SET = 111,
  QGR_ID_SET_NAME = 112,
  QGR_ID_CHOOSE_SET = 113,
  QGR_ID_SORT_FRAME = 114,
  QGR_ID_SORT_LEFT = 115,
  QGR_ID_SORT_RIGHT = 116,
  QGR_ID_SORT_SSP = 117,
  QGR_ID_SORT_DSN = 118,
  QGR_ID_SORT_TREND = 119,
  QGR_ID_SORT_QUANTITY = 120,
  QGR_ID_DONE = 121,
  QGR_ID_CANCEL = 122,
  QGR_ID_HELP = 123,
};
// Radio groups of the panel.
enum : int32_t { QGR_RADIO_SPOTS = 5, QGR_RADIO_SORT = 7 };
constexpr int32_t kQgrHelpTopic = 64053;
// The set name's buffer (with its terminator) and the characters shown.
constexpr int kQgrSetNameSize = 256;
constexpr int kQgrSetNameChars = 32;
// Report flags: the palette window, the page navigation, no spreadsheet
// export, a click selects the cell under the pointer.
constexpr uint32_t kQgrReportFlags = REPORT_PALETTE_WINDOW | REPORT_SHOW_NAVIGATION | REPORT_HIDE_EXPORT |
                                     REPORT_SELECT_CLICK;
// The plot cells' colour (white_ovly) and flags (shown everywhere, framed).
constexpr uint32_t kQgrPlotColour = REPORT_TAG_PAGE;
constexpr uint32_t kQgrPlotFlags = REPORT_SHOWN_EVERYWHERE | REPORT_CELL_BORDER;

inline constexpr const char* kQgrTitlePrefix = "Quantity Graph Report - ";
inline constexpr const char* kQgrHeading = "Quantitation Graphs";
inline constexpr const char* kQgrSortedBy = "sorted by:";
inline constexpr const char* kQgrNoSetSpots = "There are no spots in the Analysis Set.";
inline constexpr const char* kQgrNoMatchedSpots = "There are no matched spots.";

struct QuantityGraphReportOptions : ExperimentReportTexts {
  std::string setName;
  int32_t spotChoice = QGR_SPOTS_MATCHED;
  int32_t sortKey = QGR_SORT_SSP;
  ExperimentReportStyle style;
};

// "sorted by:" and the key's name, nothing appended for a key of no name.
std::string quantity_graph_sorted_by(int32_t sortKey);

// The grid of plots on a page of the width: plots per row (at least one)
// and rows for the count, each plot with its spacing.
struct QuantityGraphGrid {
  int32_t rows = 0, plotsPerRow = 1, rowHeight = 0, columnWidth = 0;
};
QuantityGraphGrid quantity_graph_grid(int32_t pageWidth, int32_t plotWidth, int32_t plotHeight, int32_t spacing,
                                      int32_t spots);

// One plot of the graph page in a cell: the plot's lower-left corner at the
// cell's, selected as the cell is. The page is the report's.
class CReportGraphCell : public CReportCell {
 public:
  CReportGraphCell(const CWindowRect& rect, uint32_t colour, uint32_t flags, QuanGraphPage* page, int plot);
  bool mDraw(vgc* g) override;

  QuanGraphPage* m_page;
  int m_plot;
};

class QuantityGraphReportPanel : public ExperimentReportPanel {
 public:
  // Throws CTLException without the experiment's item or master gel spots.
  QuantityGraphReportPanel(MatchSet* experiment, const QuantityGraphReportOptions& options);

  ExperimentReportTexts& mTexts() override { return m_options; }
  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  bool mAcceptDone(PlacementDesc& placement) override;

  void mUpdateSpotControls();
  void mUpdateSortControls();
  void mChooseAnalysisSet();
  bool mCheckOptions();
  bool mHasDsnNumbers() const { return m_hasDsn; }

  QuantityGraphReportOptions m_options;
  char m_setNameText[kQgrSetNameSize] = {};

 private:
  GelSpots* m_master;
  std::string m_shownSetName;  // what the name's field was last given
  bool m_hasDsn = false;
  AnalysisSet* m_pickedSet = nullptr;
};

class QuantityGraphReport : public ExperimentReport {
 public:
  // Throws CTLException without an experiment, its item or the master's
  // gel spots.
  explicit QuantityGraphReport(MatchSet* experiment);
  ~QuantityGraphReport() override;

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;
  int32_t mGetCellMargin(vgc* /*g*/) override { return 0; }
  void mOnCellsSelected(const std::vector<ReportCellIndex>& cells) override;

  // Plots per row and rows of plots for the context's page.
  void mComputeGrid(vgc* g);

  const QuantityGraphReportOptions& mOptions() const { return m_options; }
  const std::string& mSortedByLine() const { return m_sortedBy; }
  const QuantityGraphGrid& mGrid() const { return m_grid; }
  QuanGraphPage* mGraphPage() const { return m_page.get(); }
  int mSpotCount() const;

 protected:
  std::unique_ptr<ExperimentReportPanel> mMakeOptionsPanel() override;
  void mApplyOptions(ExperimentReportPanel& panel) override;

 private:
  std::unique_ptr<MatchSetSpotList> mBuildSpotList(const QuantityGraphReportOptions& options);

  GelSpots* m_master;
  QuantityGraphReportOptions m_options;
  AnalysisSet* m_set = nullptr;
  std::unique_ptr<SpotQuanSource> m_source;
  std::unique_ptr<MatchSetSpotList> m_spots;
  std::unique_ptr<QuanGraphPage> m_page;
  std::string m_sortedBy;
  QuantityGraphGrid m_grid;
};

// "Quantity Graph Report..." (6101).
int cmd_quantity_graph_report(CommandRecord* record);
