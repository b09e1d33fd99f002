#include "quantities/normalization_review.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "experiment/match_set.h"
#include "panels/histogram_plot.h"
#include "panels/panel_builder.h"
#include "quantities/normalization_model.h"
#include "quantities/ratio_histogram.h"
#include "shell/text_inputs.h"
#include "window/commands/keysyms.h"
#include "window/menus/guide_panels.h"
#include "window/services/command_services.h"
#include "window/windows/panel_event.h"

namespace {

constexpr int32_t kButtonGroup = 1;
constexpr int32_t kLabelGroup = 2;
constexpr int kBarColour = 219;
constexpr int kMeanColour = 205;
constexpr int kSdColour = 207;
constexpr int kMarkerStyle = 2;
constexpr int kMarkerWidth = 3;

void copy_cut(char* target, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

int review_draw(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  auto* panel = static_cast<NormalizeRatiosPanel*>(entry->owner);
  if (panel && (event->type == PE_REDRAW || event->type == PE_EXPOSE)) panel->mDrawPlot(event->gc);
  return 0;
}

int review_keys(pnl*, PanelEvent* e, void* argument) {
  auto* panel = static_cast<NormalizeRatiosPanel*>(argument);
  if (!panel || !e || e->type != PE_KEY_PRESS) return 0;
  return panel->mOnKey(int(e->keysym)) ? 1 : 0;
}

}  // namespace

int normalization_review_first_member(int reference, int members) {
  return reference == 1 && members > 1 ? 2 : 1;
}

NormalizeRatiosPanel::NormalizeRatiosPanel(MatchSet* experiment, NormalizationModel* model, CPanel* owner)
    : m_experiment(experiment), m_model(model), m_owner(owner) {
  m_reference = model->mReferenceMember();
  m_member = normalization_review_first_member(m_reference, model->mMemberCount());
  if (m_owner) m_owner->mDisableInput();
}

NormalizeRatiosPanel::~NormalizeRatiosPanel() {
  if (m_owner) {
    m_owner->mEnableInput();
    if (m_owner->mGetRecord()) m_owner->mUpdateControls();
  }
}

void NormalizeRatiosPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder plot = root.mAddFrame(NREV_PLOT_FRAME, ROW_NEW);
  plot.mAddDrawingArea(NREV_PLOT, ROW_NEW, kNrevPlotWidth, kNrevPlotHeight);
  PanelBuilder info = root.mAddFrame(NREV_INFO_FRAME, ROW_NEW);
  info.mAddLabel(NREV_MASTER_LABEL, ROW_NEW, "Master")->width_group = kLabelGroup;
  info.mAddTextField(NREV_MASTER, ROW_SAME, m_master, int(sizeof m_master), kNrevNameChars, false, false, false);
  info.mAddLabel(NREV_MEAN_LABEL, ROW_SAME, "Mean");
  info.mAddTextField(NREV_MEAN, ROW_SAME, m_meanText, int(sizeof m_meanText), kNrevMeanChars, false, false, false);
  info.mAddLabel(NREV_SD_LABEL, ROW_SAME, "Standard Deviation");
  info.mAddTextField(NREV_SD, ROW_SAME, m_sdText, int(sizeof m_sdText), kNrevSdChars, false, false, false);
  info.mAddCheckBox(NREV_LOG_RATIOS, ROW_SAME, "Log Ratios", 0);
  info.mAddLabel(NREV_REVIEW_LABEL, ROW_NEW, "Review Gel")->width_group = kLabelGroup;
  info.mAddComboField(NREV_REVIEW, NREV_REVIEW_PICK, ROW_SAME, m_review, int(sizeof m_review), kNrevNameChars);
  info.mAddIconButton(NREV_PREVIOUS, ROW_SAME, "", kNrevPreviousIcon, 0);
  info.mAddIconButton(NREV_NEXT, ROW_SAME, "", kNrevNextIcon, 0);
  info.mAddLabel(NREV_KEYS_LABEL, ROW_SAME, "Use arrow keys to change gel.");
  PanelBuilder buttons = root.mAddFrame(NREV_BUTTON_FRAME, ROW_NEW);
  buttons.mAddDoneButton(NREV_DONE, ROW_NEW, kButtonGroup, 0);
  buttons.mAddHelpButton(NREV_HELP, ROW_SAME, kButtonGroup, 0);
  mSetTitle(kNrevTitle);
}

void NormalizeRatiosPanel::mAfterOpen() {
  mSetControlDrawCallback(NREV_PLOT, review_draw, this, 0);
  mSetKeyFilter(&review_keys, this);
  mRecompute();
  mUpdateControls();
}

void NormalizeRatiosPanel::mRecompute() {
  const double limit = std::log10(kNrevRatioLimit);
  RatioHistogram histogram(-limit, limit, kNrevBins);
  const std::vector<QuantityPair> pairs = m_model->mGetQuantityPairs(m_member);
  m_counted = 0;
  for (const QuantityPair& p : pairs) {
    const double x = log_ratio(p);
    if (x >= -limit && x < limit) {
      histogram.mAdd(x, 1);
      ++m_counted;
    }
  }
  const LogRatioStats s = log_ratio_stats(pairs);
  m_mean = s.mean;
  m_sd = s.sd;
  m_plot = std::make_unique<HistogramPlot>(histogram.mToProfile(), -limit, limit);
  m_plot->mSetBackgroundColour(kBarColour);
  if (m_logRatios) m_plot->mShowXAxis(false);
  else m_plot->mShowLogXAxis(false);
  m_plot->mShowYAxis(false);
  m_plot->mAddMarker(m_mean, kMeanColour, kMarkerStyle, kMarkerWidth, "Mean");
  m_plot->mAddMarker(m_mean - m_sd, kSdColour, kMarkerStyle, kMarkerWidth, "Standard Deviation");
  m_plot->mAddMarker(m_mean + m_sd, kSdColour, kMarkerStyle, kMarkerWidth, "");
  if (mGetRecord()) mRedrawControlWindow(NREV_PLOT);
}

void NormalizeRatiosPanel::mUpdateControls() {
  copy_cut(m_master, sizeof m_master, m_reference > 0 ? m_experiment->mGetMemberImageName(m_reference) : std::string());
  copy_cut(m_review, sizeof m_review, m_experiment->mGetMemberImageName(m_member));
  char text[64];
  std::snprintf(text, sizeof text, "%.8f", m_logRatios ? m_mean : std::pow(10.0, m_mean));
  copy_cut(m_meanText, sizeof m_meanText, std::string(text).substr(0, kNrevMeanChars - 1));
  std::snprintf(text, sizeof text, "%.8f", m_sd);
  copy_cut(m_sdText, sizeof m_sdText, std::string(text).substr(0, kNrevSdChars - 1));
  if (!mGetRecord()) return;
  shell_input_show(this, NREV_MASTER, m_master);
  shell_input_show(this, NREV_REVIEW, m_review);
  shell_input_show(this, NREV_MEAN, m_meanText);
  shell_input_show(this, NREV_SD, m_sdText);
  mSetChecked(NREV_LOG_RATIOS, m_logRatios);
  mEnableControl(NREV_PREVIOUS, m_member > 1);
  mEnableControl(NREV_NEXT, m_member < m_model->mMemberCount());
}

void NormalizeRatiosPanel::mSetMember(int member) {
  if (member < 1 || member > m_model->mMemberCount()) return;
  m_member = member;
  mRecompute();
  mUpdateControls();
}

bool NormalizeRatiosPanel::mOnKey(int key) {
  switch (key) {
    case XK_Left:
    case XK_Up: mSetMember(m_member - 1); return true;
    case XK_Right:
    case XK_Down: mSetMember(m_member + 1); return true;
    default: return false;
  }
}

void NormalizeRatiosPanel::mDrawPlot(vgc* g) {
  if (m_plot && g) m_plot->mDraw(g);
}

int NormalizeRatiosPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case NREV_REVIEW_PICK: {
      const int member = m_experiment->mChooseMember(this, NREV_REVIEW, false, false);
      if (member > 0) mSetMember(member);
      break;
    }
    case NREV_PREVIOUS: mSetMember(m_member - 1); break;
    case NREV_NEXT: mSetMember(m_member + 1); break;
    case NREV_LOG_RATIOS:
      // The box mirrors the switch, so a click turns the switch over.
      m_logRatios = !m_logRatios;
      mRecompute();
      mUpdateControls();
      break;
    case NREV_HELP: guide_services().mShowHelpTopic(kNrevHelpTopic); break;
    case NREV_DONE:
      if (mRunningModally()) return PANEL_END_MODAL;
      delete this;
      return PANEL_STOP;
    default: break;
  }
  return PANEL_GO_ON;
}
