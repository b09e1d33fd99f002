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
#include "window/panels/panel_lifecycle.h"
#include "window/windows/panel_event.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int32_t kButtonGroup = 1;

SpotQuanOperand gel_operand(MatchSet* experiment, int member) {
  GelSpots* gs = experiment->mGetMemberGelSpots(member);
  if (!gs) return SpotQuanOperand();
  SpotQuanOperand operand(SpotQuanTypes::SQ_OPERAND_GELS, gs->m_gspId);
  operand.mSetName(experiment->mGetMemberImageName(member));
  return operand;
}

void copy_name(char* to, std::size_t size, const std::string& name) { std::snprintf(to, size, "%s", name.c_str()); }

int regression_keys(pnl*, PanelEvent* e, void* argument) {
  auto* panel = static_cast<NormalizationRegressionPanel*>(argument);
  if (!panel || !e || e->type != PE_KEY_PRESS) return 0;
  return panel->mOnKey(int(e->keysym)) ? 1 : 0;
}

std::string choose_set(MatchSet* experiment, CPanel* panel, int32_t control) {
  AnalysisSet* set = aset_choose_set(experiment, panel, control);
  return set ? set->mGetName() : std::string();
}

CPanel* open_review(MatchSet* experiment, NormalizationModel* model, CPanel* owner) {
  auto* review = new NormalizationRegressionPanel(experiment, model, owner);
  review->mShow(PNL_OPEN_MODELESS);
  return review;
}

}  // namespace

NormalizationRegressionPanel::NormalizationRegressionPanel(MatchSet* experiment, NormalizationModel* model,
                                                           CPanel* owner)
    : m_experiment(experiment), m_model(model), m_owner(owner) {
  m_reference = model->mReferenceMember();
  m_member = normalization_review_first_member(m_reference, model->mMemberCount());
  // Raw quantities, one cell a gel; saturated and unmatched spots flagged
  // and left out.
  m_source = std::make_unique<SpotQuanSource>(experiment);
  m_source->m_normalize = false;
  m_source->m_avgMode = SQ_AVERAGE_NONE;
  m_source->m_saturMethod = SQ_METHOD_FLAG;
  m_source->m_unmatMethod = SQ_METHOD_FLAG;
  if (m_owner) m_owner->mDisableInput();
}

NormalizationRegressionPanel::~NormalizationRegressionPanel() {
  if (m_plot) m_plot->mDetachWindow(m_window);
  m_plot.reset();
  if (m_owner) {
    m_owner->mEnableInput();
    if (m_owner->mGetRecord()) m_owner->mUpdateControls();
  }
}

void NormalizationRegressionPanel::mBuildControls() {
  const plat::Size s = plat::screenSize();
  const int height = std::min(std::min(s.width, s.height) - kNregScreenAllowance, kNregLargestHeight);
  const int width = std::max(height, kNregSmallestWidth);
  PanelBuilder b(this);
  b.mAddDrawingArea(NREG_PLOT, ROW_NEW, width, height);
  PanelBuilder f = b.mAddFrame(NREG_FRAME, ROW_NEW);
  f.mAddLabel(NREG_REVIEW_LABEL, ROW_NEW, "Review Gel");
  f.mAddLabel(NREG_REVIEW_AXIS, ROW_SAME, "(X-Axis)");
  f.mAddComboField(NREG_REVIEW, NREG_REVIEW_PICK, ROW_SAME, m_review, int(sizeof m_review), kNregNameChars);
  f.mAddIconButton(NREG_PREVIOUS, ROW_SAME, "", kNregPreviousIcon, 0);
  f.mAddIconButton(NREG_NEXT, ROW_SAME, "", kNregNextIcon, 0);
  f.mAddLabel(NREG_KEYS_LABEL, ROW_SAME, "Use arrow keys to change gel.");
  f.mAddCheckBox(NREG_MA_PLOT, ROW_NEW, "Display MA plot", 0);
  f.mAddLabel(NREG_MASTER_LABEL, ROW_NEW, "Master");
  f.mAddLabel(NREG_MASTER_AXIS, ROW_SAME, "(Y-Axis)");
  f.mAddTextField(NREG_MASTER, ROW_SAME, m_master, int(sizeof m_master), kNregNameChars, false, false, false);
  f.mAddButton(NREG_OPTIONS, ROW_SAME, "Display options", kButtonGroup);
  b.mAddDoneButton(NREG_DONE, ROW_NEW, kButtonGroup, 0);
  b.mAddPrintButton(NREG_PRINT, ROW_SAME, kButtonGroup, 0);
  b.mAddHelpButton(NREG_HELP, ROW_SAME, kButtonGroup, 0);
  mSetDefaultControl(NREG_DONE);
  mSetTitle(kNregTitle);
}

void NormalizationRegressionPanel::mAfterOpen() {
  m_window = mGetControlWindow(NREG_PLOT);
  mSetKeyFilter(&regression_keys, this);
  mBuildPlot(false);
  mUpdateControls();
}

void NormalizationRegressionPanel::mBuildPlot(bool keepSpot) {
  int32_t selected = -1;
  if (m_plot) {
    selected = m_plot->m_selectedSpot;
    m_plot->mDetachWindow(m_window);
    m_plot.reset();
  }
  m_source->mSetOperands({gel_operand(m_experiment, m_member), gel_operand(m_experiment, m_reference)});
  if (m_source->mGetOperandMemberCount(0) <= 0 || m_source->mGetOperandMemberCount(1) <= 0) return;
  try {
    m_plot = ScatterPlotModel::mLoad(*m_source, m_maPlot);
  } catch (const CTLException&) {
    return;  // no matched spot: the area stays empty
  }
  if (keepSpot) m_plot->m_selectedSpot = selected;
  m_curve = m_model->mGetMemberCurve(m_member);
  m_plot->m_localCurve = m_curve.get();
  m_plot->m_showReport = false;
  m_plot->m_centerOnClick = true;
  m_plot->m_showMatchOnClick = true;
  m_plot->mAttachWindow(m_window);
}

void NormalizationRegressionPanel::mUpdateControls() {
  copy_name(m_master, sizeof m_master, m_reference > 0 ? m_experiment->mGetMemberImageName(m_reference) : "");
  copy_name(m_review, sizeof m_review, m_experiment->mGetMemberImageName(m_member));
  if (!mGetRecord()) return;
  shell_input_show(this, NREG_MASTER, m_master);
  shell_input_show(this, NREG_REVIEW, m_review);
  mSetChecked(NREG_MA_PLOT, m_maPlot);
  mEnableControl(NREG_PREVIOUS, m_member > 1);
  mEnableControl(NREG_NEXT, m_member < m_model->mMemberCount());
  mRedrawControlWindow(NREG_PLOT);
}

void NormalizationRegressionPanel::mSetMember(int member) {
  if (member < 1 || member > m_model->mMemberCount()) return;
  m_member = member;
  mBuildPlot(false);
  mUpdateControls();
}

bool NormalizationRegressionPanel::mOnKey(int key) {
  switch (key) {
    case XK_Left:
    case XK_Up: mSetMember(m_member - 1); return true;
    case XK_Right:
    case XK_Down: mSetMember(m_member + 1); return true;
    default: return false;
  }
}

int NormalizationRegressionPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case NREG_REVIEW_PICK: {
      const int member = m_experiment->mChooseMember(this, NREG_REVIEW, false, false);
      if (member > 0) mSetMember(member);
      break;
    }
    case NREG_PREVIOUS: mSetMember(m_member - 1); break;
    case NREG_NEXT: mSetMember(m_member + 1); break;
    case NREG_MA_PLOT:
      // The box mirrors the switch, so a click turns the switch over.
      m_maPlot = !m_maPlot;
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
