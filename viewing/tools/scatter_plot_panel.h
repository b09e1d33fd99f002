// "Scatter Plot...": a modeless panel comparing two operands of a
// gel-level experiment, two member gels or two replicate groups, in a
// scatter plot with its regression; a click on a dot centres the
// experiment's images on that spot and shows its matches. The panel
// prints the plot, opens its display options and queues the report of
// all gel pairs.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/panel_base.h"
#include "quantities/spot_quantity_operand.h"

class AnalysisSet;
class GelSpots;
class Gvrwin;
class MatchSet;
class ScatterPlotModel;
class SpotQuanSource;
class Wsitem;
struct CommandRecord;

constexpr int32_t kScatterPlotCmd = 6036;
constexpr int32_t kScatterPlotReportCmd = 6103;
constexpr int32_t kScatterPlotHelpTopic = 64013;

enum : int32_t {
  SPP_FRAME = 101,
  SPP_SEPARATOR = 102,
  SPP_COMPARE = 103,
  SPP_KIND_FRAME = 105,
  SPP_GELS = 106,
  SPP_GROUPS = 107,
  SPP_CLASSES = 108,
  SPP_OPERAND_FRAME = 109,
  SPP_A_LABEL = 110,
  SPP_A_NAME = 111,
  SPP_A_PICK = 112,
  SPP_B_LABEL = 113,
  SPP_B_NAME = 114,
  SPP_B_PICK = 115,
  SPP_SET_LABEL = 116,
  SPP_SET_NAME = 117,
  SPP_SET_PICK = 118,
  SPP_NORMALIZE = 119,
  SPP_OPTIONS = 120,
  SPP_DRAWING = 121,
  SPP_HINT = 122,
  SPP_PRINT = 123,
  SPP_PRINT_ALL = 124,
  SPP_HELP = 125,
  SPP_DONE = 126,
};

class ScatterPlotPanel : public CPanel {
 public:
  // Gel 1 against gel 2. Throws CTLException "HA" without master gel spots
  // or an experiment item.
  explicit ScatterPlotPanel(MatchSet* experiment);
  ~ScatterPlotPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemChanged(Wsitem* item) override;
  void mOnItemNotify(int notice, Wsitem* item) override;

  // The plot made again from the operands; keep carries the selected spot
  // over. Throws what the plot's construction throws ("No matched spots.").
  void mRebuildPlot(bool keep);
  void mResetOperands();
  ScatterPlotModel* mPlot() const { return m_plot.get(); }
  Gvrwin* mDrawingWindow() const { return m_drawWindow; }

  MatchSet* m_experiment;
  Wsitem* m_item = nullptr;
  GelSpots* m_master = nullptr;
  int32_t m_compareType = SpotQuanTypes::SQ_OPERAND_GELS;
  SpotQuanOperand m_operandA, m_operandB;
  AnalysisSet* m_analysisSet = nullptr;
  bool m_normalize = false;
  std::unique_ptr<SpotQuanSource> m_source;
  std::unique_ptr<ScatterPlotModel> m_plot;
  Gvrwin* m_drawWindow = nullptr;
  bool m_centerOnClick = true;
  bool m_showMatchOnClick = true;
  char m_nameA[40] = {};
  char m_nameB[40] = {};
  char m_setName[40] = {};

 private:
  void mDropPlot();
  void mPickOperand(SpotQuanOperand* operand, int32_t field);
  int mDrawingSide() const;
};

// The command's handler, and its row in the program's command table.
int cmd_scatter_plot(CommandRecord* record);
void scatter_plot_install();
