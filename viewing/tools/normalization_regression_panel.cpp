/*
 * Shows one gel's spot quantities against the reference gel's, with the reviewed gel's fitted
 * curve drawn over them. The panel keeps one quantity source for its whole life; mBuildPlot gives
 * it the current pair of gels, loads a fresh plot model from it and attaches that model to the
 * drawing area. Opening the panel, stepping to another gel and switching the MA box all lead back
 * to mBuildPlot. The plot's handlers on the window carry the plot's address, so a plot has to be
 * detached before it is freed.
 */
#include "viewing/tools/normalization_regression_panel.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/member_curve.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "platform/window.h"
#include "quantities/normalization_model.h"
#include "quantities/normalization_panel.h"
#include "quantities/normalization_review.h"
#include "quantities/spot_quantity_source.h"
#include "shell/text_inputs.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/commands/keysyms.h"
#include "window/menus/guide_panels.h"
#include "window/services/command_services.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/panel_event.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int32_t kButtonGroup = 1;

// The operand is named after the member's image. A member without gel spots gives a default
// operand, which is why mBuildPlot looks at the member counts before it loads a plot.
SpotQuanOperand gel_operand(MatchSet* experiment, int member) {
  GelSpots* gs = experiment->mGetMemberGelSpots(member);
  if (!gs) return SpotQuanOperand();
  SpotQuanOperand operand(SpotQuanTypes::SQ_OPERAND_GELS, gs->m_gspId);
  operand.mSetName(experiment->mGetMemberImageName(member));
  return operand;
}

constexpr MemberReviewControls kSteps{NREG_MASTER, NREG_REVIEW, NREG_REVIEW_PICK, NREG_PREVIOUS, NREG_NEXT};

// An empty name stands for no choice, since aset_choose_set may return null.
std::string choose_set(MatchSet* experiment, CPanel* panel, int32_t control) {
  AnalysisSet* set = aset_choose_set(experiment, panel, control);
  return set ? set->mGetName() : std::string();
}

// Nothing here keeps the panel: it deletes itself when Done is pressed, so the returned pointer is
// good only while the panel is open.
NormalizationMemberReview* open_review(MatchSet* experiment, NormalizationModel* model, NormalizationPanel* owner) {
  auto* review = new NormalizationRegressionPanel(experiment, model, owner);
  review->mShow(PNL_OPEN_MODELESS);
  return review;
}

}  // namespace

NormalizationRegressionPanel::NormalizationRegressionPanel(MatchSet* experiment, NormalizationModel* model,
                                                           NormalizationPanel* owner)
    : NormalizationMemberReview(experiment, model, owner, kSteps) {
  // Raw quantities, one cell a gel; saturated and unmatched spots flagged
  // and left out.
  m_source = std::make_unique<SpotQuanSource>(experiment);
  m_source->m_normalize = false;
  m_source->m_avgMode = SQ_AVERAGE_NONE;
  m_source->m_saturMethod = SQ_METHOD_FLAG;
  m_source->m_unmatMethod = SQ_METHOD_FLAG;
}

// The plot goes before the other members: its handlers must leave the window, and it borrows
// m_curve, which is declared later and would otherwise be destroyed first.
NormalizationRegressionPanel::~NormalizationRegressionPanel() {
  if (m_plot) m_plot->mDetachWindow(m_window);
  m_plot.reset();
}

void NormalizationRegressionPanel::mBuildControls() {
  const plat::Size s = plat::screenSize();
  // On a 1920 by 1080 screen, 1080 - 150 = 930 is cut to 800, and the plot is 800 by 800. On 1024
  // by 768 the height is 618 and the width is raised to 650.
  const int height = std::min(std::min(s.width, s.height) - kNregScreenAllowance, kNregLargestHeight);
  const int width = std::max(height, kNregSmallestWidth);
  PanelBuilder b(this);
  b.mAddDrawingArea(NREG_PLOT, ROW_NEW, width, height);
  PanelBuilder f = b.mAddFrame(NREG_FRAME, ROW_NEW);
  f.mAddLabel(NREG_REVIEW_LABEL, ROW_NEW, "Review Gel");
  f.mAddLabel(NREG_REVIEW_AXIS, ROW_SAME, "(X-Axis)");
  f.mAddComboField(NREG_REVIEW, NREG_REVIEW_PICK, ROW_SAME, m_review, int(sizeof m_review), kNormReviewNameChars);
  f.mAddIconButton(NREG_PREVIOUS, ROW_SAME, "", kNormReviewPreviousIcon, 0);
  f.mAddIconButton(NREG_NEXT, ROW_SAME, "", kNormReviewNextIcon, 0);
  f.mAddLabel(NREG_KEYS_LABEL, ROW_SAME, "Use arrow keys to change gel.");
  f.mAddCheckBox(NREG_MA_PLOT, ROW_NEW, "Display MA plot", 0);
  f.mAddLabel(NREG_MASTER_LABEL, ROW_NEW, "Master");
  f.mAddLabel(NREG_MASTER_AXIS, ROW_SAME, "(Y-Axis)");
  f.mAddTextField(NREG_MASTER, ROW_SAME, m_master, int(sizeof m_master), kNormReviewNameChars, false, false, false);
  f.mAddButton(NREG_OPTIONS, ROW_SAME, "Display options", kButtonGroup);
  b.mAddDoneButton(NREG_DONE, ROW_NEW, kButtonGroup, 0);
  b.mAddPrintButton(NREG_PRINT, ROW_SAME, kButtonGroup, 0);
  b.mAddHelpButton(NREG_HELP, ROW_SAME, kButtonGroup, 0);
  mSetDefaultControl(NREG_DONE);
  mSetTitle(kNregTitle);
}

void NormalizationRegressionPanel::mFitToScreen() {
  pnl* p = mGetRecord();
  gfxwin* w = p && p->window ? p->window->win : nullptr;
  if (!w) return;
  // The plot's height leaves the rest of the panel about 150 pixels of the
  // screen; a frame and controls that take more would push Done off it.
  const Imgbox room = gfx_allowed_area();
  // Height of the panel with its window frame, less the room on the screen; the box's ends are
  // both inside it, hence the + 1. A panel of 900 with 30 of frame in a room of 900 has an excess
  // of 30, and a plot 800 high goes down to 770.
  const int excess = p->panel_height + (w->outer_height - w->height) - (room.last.y - room.first.y + 1);
  if (excess <= 0) return;
  int width = 0, height = 0;
  mGetControlWindowSize(NREG_PLOT, &width, &height);
  const int fitted = std::max(kNregLeastSide, height - excess);
  if (fitted == height) return;
  mSetControlWindowHeight(NREG_PLOT, fitted);
  mRefreshControl(NREG_PLOT, false);
}

void NormalizationRegressionPanel::mAfterOpen() {
  // The size is settled first, then the window is fetched, and only then is the plot built,
  // because mBuildPlot attaches the plot to m_window.
  mFitToScreen();
  m_window = mGetControlWindow(NREG_PLOT);
  mInstallKeys();
  mBuildPlot(false);
  mUpdateControls();
}

void NormalizationRegressionPanel::mBuildPlot(bool keepSpot) {
  int32_t selected = -1;
  if (m_plot) {
    // The selection is a master spot's index, not a position among the points, so it still fits
    // after the points are computed anew.
    selected = m_plot->m_selectedSpot;
    m_plot->mDetachWindow(m_window);
    m_plot.reset();
  }
  // The order sets the axes: operand 0, the reviewed gel, is x and operand 1, the reference, is y.
  m_source->mSetOperands({gel_operand(m_experiment, m_member), gel_operand(m_experiment, m_reference)});
  if (m_source->mGetOperandMemberCount(0) <= 0 || m_source->mGetOperandMemberCount(1) <= 0) return;
  try {
    // The model takes its own copy of the source, so the next mSetOperands does not change a plot
    // already loaded.
    m_plot = ScatterPlotModel::mLoad(*m_source, m_maPlot);
  } catch (const CTLException& e) {
    // No matched spot in the experiment: the area stays empty, and says why.
    app_commands().mAlert(ALERT_ALERT, e.text(), m_experiment->mGetMemberImageName(m_member).c_str(),
                          mGetRecord() ? mGetRecord()->window : nullptr);
    return;
  }
  if (keepSpot) m_plot->m_selectedSpot = selected;
  // The old plot is gone by now, so replacing the curve leaves no plot with a pointer to a freed
  // one. The new plot borrows the curve; m_curve owns it.
  m_curve = m_model->mGetMemberCurve(m_member);
  m_plot->m_localCurve = m_curve.get();
  m_plot->m_showReport = false;
  m_plot->m_centerOnClick = true;
  m_plot->m_showMatchOnClick = true;
  // Attached last, so that the curve and the switches are in place before the window is drawn
  // again.
  m_plot->mAttachWindow(m_window);
}

void NormalizationRegressionPanel::mUpdateControls() {
  mShowStepping();
  if (!mGetRecord()) return;
  mSetChecked(NREG_MA_PLOT, m_maPlot);
  mRedrawControlWindow(NREG_PLOT);
}

int NormalizationRegressionPanel::mOnEvent14(ControlEvent& /*event*/, PlacementDesc& /*placement*/) {
  // What the window gained or lost over the panel goes to the plot.
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  if (mGrowControlWindow(NREG_PLOT, Imgloc{dx, dy}, Imgloc{kNregLeastSide, kNregLeastSide}) == 0) return PANEL_GO_ON;
  mRefreshControl(NREG_PLOT, false);
  return PANEL_GO_ON;
}

int NormalizationRegressionPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (mOnStepEvent(event.ident)) return PANEL_GO_ON;
  switch (event.ident) {
    case NREG_MA_PLOT:
      // The box mirrors the switch, so a click turns the switch over.
      m_maPlot = !m_maPlot;
      // The same pair of gels is shown in the other form, so the highlighted spot is kept;
      // stepping to another gel drops it.
      mBuildPlot(true);
      mUpdateControls();
      break;
    case NREG_OPTIONS:
      if (m_plot) m_plot->mShowOptions();
      break;
    case NREG_PRINT:
      if (m_plot) m_plot->mPrint(m_window);
      break;
    case NREG_HELP: guide_services().mShowHelpTopic(kNregHelpTopic); break;
    // The panel is gone after this, so no member may be touched and PANEL_STOP is returned at
    // once.
    case NREG_DONE: delete this; return PANEL_STOP;
    default: break;
  }
  return PANEL_GO_ON;
}

void normalization_regression_install() {
  NormalizationPanelHooks hooks;
  hooks.chooseSet = &choose_set;
  hooks.openRegressionReview = &open_review;
  normalization_panel_set_hooks(hooks);
}
