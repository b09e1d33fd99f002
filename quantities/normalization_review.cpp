/*
 * Shows one member gel's quantity ratios against the master as a histogram of log10 ratios, with
 * markers at the mean and one standard deviation to either side. mRecompute takes the quantity
 * pairs from the borrowed model and leaves a plot, a mean and a deviation in the panel;
 * mUpdateControls turns the numbers into text, and the draw callback paints the plot that is held.
 * Recomputing therefore has to come before updating. The Log Ratios switch changes the axis and
 * the mean's text, while the bins stay in log units.
 */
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

// Copies what fits and always terminates. The size must be at least 1, since size - 1 is unsigned
// and would wrap at 0.
void copy_cut(char* target, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// The entry's owner is the panel handed over in mAfterOpen, so the cast holds only while this
// callback is installed for a NormalizeRatiosPanel.
int review_draw(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  auto* panel = static_cast<NormalizeRatiosPanel*>(entry->owner);
  if (panel && (event->type == PE_REDRAW || event->type == PE_EXPOSE)) panel->mDrawPlot(event->gc);
  return 0;
}

constexpr MemberReviewControls kSteps{NREV_MASTER, NREV_REVIEW, NREV_REVIEW_PICK, NREV_PREVIOUS, NREV_NEXT};

}  // namespace

NormalizeRatiosPanel::NormalizeRatiosPanel(MatchSet* experiment, NormalizationModel* model, NormalizationPanel* owner)
    : NormalizationMemberReview(experiment, model, owner, kSteps) {}

// Defined here, where HistogramPlot is a complete type, as deleting the held plot requires.
NormalizeRatiosPanel::~NormalizeRatiosPanel() = default;

void NormalizeRatiosPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder plot = root.mAddFrame(NREV_PLOT_FRAME, ROW_NEW);
  plot.mAddDrawingArea(NREV_PLOT, ROW_NEW, kNrevPlotWidth, kNrevPlotHeight);
  PanelBuilder info = root.mAddFrame(NREV_INFO_FRAME, ROW_NEW);
  // Shares a width group with the "Review Gel" label below, so the fields after them line up.
  info.mAddLabel(NREV_MASTER_LABEL, ROW_NEW, "Master")->width_group = kLabelGroup;
  info.mAddTextField(NREV_MASTER, ROW_SAME, m_master, int(sizeof m_master), kNormReviewNameChars, false, false,
                     false);
  info.mAddLabel(NREV_MEAN_LABEL, ROW_SAME, "Mean");
  info.mAddTextField(NREV_MEAN, ROW_SAME, m_meanText, int(sizeof m_meanText), kNrevMeanChars, false, false, false);
  info.mAddLabel(NREV_SD_LABEL, ROW_SAME, "Standard Deviation");
  info.mAddTextField(NREV_SD, ROW_SAME, m_sdText, int(sizeof m_sdText), kNrevSdChars, false, false, false);
  info.mAddCheckBox(NREV_LOG_RATIOS, ROW_SAME, "Log Ratios", 0);
  info.mAddLabel(NREV_REVIEW_LABEL, ROW_NEW, "Review Gel")->width_group = kLabelGroup;
  info.mAddComboField(NREV_REVIEW, NREV_REVIEW_PICK, ROW_SAME, m_review, int(sizeof m_review), kNormReviewNameChars);
  info.mAddIconButton(NREV_PREVIOUS, ROW_SAME, "", kNormReviewPreviousIcon, 0);
  info.mAddIconButton(NREV_NEXT, ROW_SAME, "", kNormReviewNextIcon, 0);
  info.mAddLabel(NREV_KEYS_LABEL, ROW_SAME, "Use arrow keys to change gel.");
  PanelBuilder buttons = root.mAddFrame(NREV_BUTTON_FRAME, ROW_NEW);
  buttons.mAddDoneButton(NREV_DONE, ROW_NEW, kButtonGroup, 0);
  buttons.mAddHelpButton(NREV_HELP, ROW_SAME, kButtonGroup, 0);
  mSetTitle(kNrevTitle);
}

// The statistics must exist before mUpdateControls formats them, hence the order of the last two
// calls.
void NormalizeRatiosPanel::mAfterOpen() {
  mSetControlDrawCallback(NREV_PLOT, review_draw, this, 0);
  mInstallKeys();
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
    // The range is half open: a ratio exactly at the upper limit is left out, and so is a NaN,
    // which fails both comparisons. A ratio limit of 100 would give an axis from -2 to 2.
    if (x >= -limit && x < limit) {
      histogram.mAdd(x, 1);
      ++m_counted;
    }
  }
  // Taken over all the pairs, including those outside the plotted range, so the mean and deviation
  // can rest on more pairs than m_counted.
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
  // Before the panel has a record there is no window to redraw.
  if (mGetRecord()) mRedrawControlWindow(NREV_PLOT);
}

void NormalizeRatiosPanel::mUpdateControls() {
  mShowStepping();
  char text[64];
  // The mean is held as a log10 value. A mean of 0.5 shows as 0.50000000 with log ratios on and as
  // 3.16227766, the geometric mean ratio, with them off. The deviation below stays in log units
  // either way.
  std::snprintf(text, sizeof text, "%.8f", m_logRatios ? m_mean : std::pow(10.0, m_mean));
  // Surplus digits are cut off, not rounded.
  copy_cut(m_meanText, sizeof m_meanText, std::string(text).substr(0, kNrevMeanChars - 1));
  std::snprintf(text, sizeof text, "%.8f", m_sd);
  copy_cut(m_sdText, sizeof m_sdText, std::string(text).substr(0, kNrevSdChars - 1));
  if (!mGetRecord()) return;
  shell_input_show(this, NREV_MEAN, m_meanText);
  shell_input_show(this, NREV_SD, m_sdText);
  mSetChecked(NREV_LOG_RATIOS, m_logRatios);
}

void NormalizeRatiosPanel::mDrawPlot(vgc* g) {
  // Nothing is drawn until mRecompute has made the first plot.
  if (m_plot && g) m_plot->mDraw(g);
}

int NormalizeRatiosPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // Stepping controls are offered to the shared review code first; only events it declines reach
  // the switch.
  if (mOnStepEvent(event.ident)) return PANEL_GO_ON;
  switch (event.ident) {
    case NREV_LOG_RATIOS:
      // The box mirrors the switch, so a click turns the switch over.
      m_logRatios = !m_logRatios;
      mRecompute();
      mUpdateControls();
      break;
    case NREV_HELP: guide_services().mShowHelpTopic(kNrevHelpTopic); break;
    case NREV_DONE:
      // A modal run is ended by the return code and the panel is not deleted here. Otherwise the
      // panel deletes itself, so no member may be touched after that and PANEL_STOP is returned at
      // once.
      if (mRunningModally()) return PANEL_END_MODAL;
      delete this;
      return PANEL_STOP;
    default: break;
  }
  return PANEL_GO_ON;
}
