// The display options of one scatter plot: markers, scaling, the fold
// lines and their fold, the identity and regression lines and the axes.
// Done applies them to the plot; however the panel closes, what the plot
// shows then becomes the user's stored options.
#pragma once
#include <cstdint>

#include "panels/panel_base.h"

class Gvrwin;
class ScatterPlotModel;

enum : int32_t {
  SPO_DISPLAY_FRAME = 101,
  SPO_REGRESSION = 102,
  SPO_LINE_45 = 103,
  SPO_AXES = 104,
  SPO_MARKERS = 105,
  SPO_FOLD = 106,
  SPO_FOLD_LABEL = 107,
  SPO_POINTS_FRAME = 108,
  SPO_MARK_POINTS = 109,
  SPO_MARK_CROSS = 110,
  SPO_MARK_CIRCLE = 111,
  SPO_SCALING_FRAME = 112,
  SPO_SCALE_AUTO = 113,
  SPO_SCALE_SYMMETRIC = 114,
  SPO_SCALE_ZERO_ORIGIN = 115,
  SPO_DONE = 116,
  SPO_CANCEL = 117,
  SPO_HELP = 118,
};
constexpr int32_t kScatterOptionsHelpTopic = 64085;

class ScatterPlotOptionsPanel : public CPanel {
 public:
  explicit ScatterPlotOptionsPanel(ScatterPlotModel* model);
  ~ScatterPlotOptionsPanel() override;

  // Modal, centred on the window (the screen without one).
  int mRunWith(Gvrwin* window);

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  // The panel's choices into the model, whose points are computed again.
  void mApply();

  ScatterPlotModel* m_model;
  bool m_foldLines;
  float m_fold;
  bool m_regression;
  bool m_line45;
  bool m_axes;
  int32_t m_markerIdent;
  int32_t m_scalingIdent;
  char m_foldText[16] = {};
};
