/*
 * Runs a modal panel that edits the display options of one scatter plot model. The constructor
 * copies the model's fields into working members, and the control and text events change only
 * those copies. Done writes the copies back in one go and has the model compute its points again,
 * while Cancel ends the panel without touching the model's fields. The destructor then has the
 * model save its option defaults, whichever way the panel ended.
 */
#include "viewing/tools/scatter_plot_options.h"

#include <cstdio>
#include <cstdlib>

#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/help_engine.h"
#include "shell/text_inputs.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/placement.h"

namespace {

constexpr const char* kSpoTitle = "Scatter Plot Options";
constexpr const char* kSpoInvalidInput = "Invalid input";
constexpr const char* kSpoFoldTooSmall = "Value needs to be greater than 1";
constexpr int32_t kSpoMarkerGroup = 1, kSpoScalingGroup = 2, kSpoButtonGroup = 3;
constexpr int kSpoButtonMargin = 6;
constexpr int kSpoFoldChars = 4;
// The panel runs as a plain modal panel.
constexpr uint32_t kSpoOpenFlags = PNL_OPEN_PLAIN;

// A style outside the known values falls back to points, so there is a button to check whatever
// the model holds.
int32_t marker_ident(int32_t style) {
  switch (style) {
    case SCATTER_MARK_CROSS: return SPO_MARK_CROSS;
    case SCATTER_MARK_CIRCLE: return SPO_MARK_CIRCLE;
    default: return SPO_MARK_POINTS;
  }
}

// Unknown values map to symmetric here, the same fallback mApply uses on the way back.
int32_t scaling_ident(int32_t scaling) {
  switch (scaling) {
    case SCATTER_SCALE_AUTO: return SPO_SCALE_AUTO;
    case SCATTER_SCALE_ZERO_ORIGIN: return SPO_SCALE_ZERO_ORIGIN;
    default: return SPO_SCALE_SYMMETRIC;
  }
}

}  // namespace

// One check box and one number stand for both fold lines, and they start from the fold-down fields
// alone. The model pointer is kept and used until the destructor, so the model must outlive the
// panel.
ScatterPlotOptionsPanel::ScatterPlotOptionsPanel(ScatterPlotModel* model)
    : m_model(model),
      m_foldLines(model->m_showFoldDown),
      m_fold(model->m_foldDownFactor),
      m_regression(model->m_showRegression),
      m_line45(model->m_show45Line),
      m_axes(model->m_showAxes),
      m_markerIdent(marker_ident(model->m_markerStyle)),
      m_scalingIdent(scaling_ident(model->m_scaling)) {
  std::snprintf(m_foldText, sizeof m_foldText, "%.1f", double(m_fold));
}

// Saves from the model's fields, not from the panel's copies, so edits dropped by Cancel are not
// passed on.
ScatterPlotOptionsPanel::~ScatterPlotOptionsPanel() { m_model->mSaveOptionDefaults(); }

int ScatterPlotOptionsPanel::mRunWith(Gvrwin* window) {
  PlacementDesc placement{};
  placement.mClear();
  // Without a window the placement stays as mClear left it.
  if (window) placement.mCentreOn(window);
  mSetPlacement(&placement);
  return mRunModal(kSpoOpenFlags);
}

void ScatterPlotOptionsPanel::mBuildControls() {
  mSetTitle(kSpoTitle);
  PanelBuilder b(this);
  PanelBuilder points = b.mAddTitledFrame(SPO_POINTS_FRAME, ROW_NEW, "Points", TITLED_FRAME_ETCHED);
  points.mAddRadioButton(SPO_MARK_POINTS, ROW_NEW, "Points", kSpoMarkerGroup, 0);
  points.mAddRadioButton(SPO_MARK_CROSS, ROW_NEW, "Cross", kSpoMarkerGroup, 0);
  points.mAddRadioButton(SPO_MARK_CIRCLE, ROW_NEW, "Circle", kSpoMarkerGroup, 0);
  PanelBuilder scaling = b.mAddTitledFrame(SPO_SCALING_FRAME, ROW_SAME, "Scaling", TITLED_FRAME_ETCHED);
  scaling.mAddRadioButton(SPO_SCALE_AUTO, ROW_NEW, "Automatic", kSpoScalingGroup, 0);
  scaling.mAddRadioButton(SPO_SCALE_SYMMETRIC, ROW_NEW, "Symmetric", kSpoScalingGroup, 0);
  scaling.mAddRadioButton(SPO_SCALE_ZERO_ORIGIN, ROW_NEW, "Zero Origin", kSpoScalingGroup, 0);
  PanelBuilder display = b.mAddTitledFrame(SPO_DISPLAY_FRAME, ROW_SAME, "Display", TITLED_FRAME_ETCHED);
  display.mAddCheckBox(SPO_MARKERS, ROW_NEW, "Markers ", 0);
  display.mAddTextInput(SPO_FOLD, ROW_SAME, m_foldText, int(sizeof m_foldText), kSpoFoldChars);
  display.mAddLabel(SPO_FOLD_LABEL, ROW_SAME, "-fold");
  display.mAddCheckBox(SPO_LINE_45, ROW_NEW, "45 degree line", 0);
  display.mAddCheckBox(SPO_REGRESSION, ROW_NEW, "Regression line", 0);
  display.mAddCheckBox(SPO_AXES, ROW_NEW, "Axes", 0);
  b.mAddDoneButton(SPO_DONE, ROW_NEW, kSpoButtonGroup, kSpoButtonMargin);
  b.mAddCancelButton(SPO_CANCEL, ROW_SAME, kSpoButtonGroup, kSpoButtonMargin);
  b.mAddHelpButton(SPO_HELP, ROW_SAME, kSpoButtonGroup, kSpoButtonMargin);
  mSetDefaultControl(SPO_DONE);
  mSetCancelControl(SPO_CANCEL);
}

void ScatterPlotOptionsPanel::mUpdateControls() {
  mSetChecked(SPO_MARKERS, m_foldLines);
  // The text is rounded to one decimal while m_fold keeps its full value: 2.54 is shown as 2.5.
  std::snprintf(m_foldText, sizeof m_foldText, "%.1f", double(m_fold));
  shell_input_show(this, SPO_FOLD, m_foldText);
  mRefreshControl(SPO_FOLD, false);
  mEnableControl(SPO_FOLD, m_foldLines);
  mSetChecked(SPO_REGRESSION, m_regression);
  mSetChecked(SPO_AXES, m_axes);
  mSetChecked(SPO_LINE_45, m_line45);
  // The two idents hold the chosen button of each group, so checking these is enough to show the
  // marker style and the scaling.
  mSetChecked(m_markerIdent, true);
  mSetChecked(m_scalingIdent, true);
}

int ScatterPlotOptionsPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case SPO_REGRESSION: m_regression = mIsChecked(SPO_REGRESSION); break;
    case SPO_LINE_45: m_line45 = mIsChecked(SPO_LINE_45); break;
    case SPO_AXES: m_axes = mIsChecked(SPO_AXES); break;
    case SPO_MARKERS:
      m_foldLines = mIsChecked(SPO_MARKERS);
      mEnableControl(SPO_FOLD, m_foldLines);
      break;
    case SPO_MARK_POINTS:
    case SPO_MARK_CROSS:
    case SPO_MARK_CIRCLE: m_markerIdent = event.ident; break;
    case SPO_SCALE_AUTO:
    case SPO_SCALE_SYMMETRIC:
    case SPO_SCALE_ZERO_ORIGIN: m_scalingIdent = event.ident; break;
    case SPO_DONE:
      // The copies must reach the model before the modal loop ends, because the destructor saves
      // from the model.
      mApply();
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case SPO_CANCEL: mSetModalResult(PANEL_RESULT_CLOSED); return PANEL_END_MODAL;
    case SPO_HELP:
      if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kScatterOptionsHelpTopic);
      break;
    default: break;
  }
  return PANEL_GO_ON;
}

int ScatterPlotOptionsPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // Typing alone changes nothing; the value is taken only on Return or when the input commits.
  if (event.ident != SPO_FOLD || (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT)) return PANEL_GO_ON;
  char text[sizeof m_foldText] = {};
  if (!shell_input_take(this, SPO_FOLD, text, int(sizeof text))) return PANEL_GO_ON;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // end == text means no number was read. The negated comparison also rejects NaN, which value <=
  // 1 would let through. Entering 0.5 raises the alert and puts the last accepted factor back.
  if (end == text || !(value > 1)) {
    alert_error(kSpoInvalidInput, kSpoFoldTooSmall, &placement);
    std::snprintf(m_foldText, sizeof m_foldText, "%.1f", double(m_fold));
    shell_input_show(this, SPO_FOLD, m_foldText);
    mRefreshControl(SPO_FOLD, false);
    return PANEL_GO_ON;
  }
  m_fold = float(value);
  return PANEL_GO_ON;
}

// The two factors are reciprocals, so the fold lines lie equally far from the identity on a log
// scale: a fold of 4 gives 0.25 and 4, or about -0.602 and +0.602 in log10.
void ScatterPlotOptionsPanel::mApply() {
  ScatterPlotModel& m = *m_model;
  m.m_showFoldUp = m.m_showFoldDown = m_foldLines;
  // The starting value comes from a public model field and may not have passed the text check; a
  // zero here would break the division below.
  if (!(m_fold > 0)) m_fold = 1;
  m.m_foldUpFactor = 1.0f / m_fold;
  m.m_foldDownFactor = m_fold;
  m.m_showRegression = m_regression;
  m.m_show45Line = m_line45;
  m.m_showAxes = m_axes;
  m.m_markerStyle = m_markerIdent == SPO_MARK_CROSS    ? SCATTER_MARK_CROSS
                    : m_markerIdent == SPO_MARK_CIRCLE ? SCATTER_MARK_CIRCLE
                                                       : SCATTER_MARK_POINTS;
  m.m_scaling = m_scalingIdent == SPO_SCALE_AUTO          ? SCATTER_SCALE_AUTO
                : m_scalingIdent == SPO_SCALE_ZERO_ORIGIN ? SCATTER_SCALE_ZERO_ORIGIN
                                                          : SCATTER_SCALE_SYMMETRIC;
  // Comes last so that the computation sees the new option values.
  m.mComputePoints();
}
