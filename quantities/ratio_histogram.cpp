/*
 * Turns the spot ratios of one gel into a histogram of their base-10 logarithms, fits Gaussian
 * peaks to it and takes the peak of largest area as the gel's mean and standard deviation. The
 * panel shows this for one member at a time. A change of gel or of axis goes through mRefresh,
 * which rebuilds the plot, refits and hands the average ratio to the manager. mUpdateControls has
 * to follow it, since the text fields are written from the mean and deviation the fit leaves
 * behind.
 */
#include "quantities/ratio_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/histogram_plot.h"
#include "panels/panel_builder.h"
#include "quantities/multiplex_gels.h"
#include "window/commands/keysyms.h"
#include "window/services/command_services.h"
#include "window/windows/panel_event.h"

// ---------------------------------------------------------------------------
// RatioHistogram

void RatioHistogram::mSetup(double minimum, double maximum, uint16_t bins) {
  // The negated comparison also rejects NaN limits, and the finite test rejects a range that
  // overflows.
  if (bins == 0 || !(maximum > minimum) || !std::isfinite(maximum - minimum))
    throw CTLException("The ratio histogram needs bins over a range.");
  m_minimum = minimum;
  m_maximum = maximum;
  m_bins = bins;
  m_counts.assign(bins, 0);
  m_highest = 0;
}

uint16_t RatioHistogram::mBinOf(double value) const {
  // Written as a negation so that NaN, which fails both comparisons, throws as well.
  if (!(value >= m_minimum && value <= m_maximum)) throw CTLException(kRatioValueOutOfRange);
  const double bin = std::trunc((value - m_minimum) / ((m_maximum - m_minimum) / m_bins));
  // Both ends of the range belong to it, so the maximum itself goes into the last bin. With 4 bins
  // over -1 to 1, 0.3 gives 1.3 / 0.5 = 2.6 and bin 2, while 1 gives 4 and is moved to bin 3.
  if (bin == m_bins) return uint16_t(m_bins - 1);
  if (bin > m_bins || bin < 0) throw CTLException(kRatioIndexOutOfRange);
  return uint16_t(bin);
}

// A value outside the range throws in mBinOf before a count changes, so callers filter first.
void RatioHistogram::mAdd(double value, int weight) {
  uint16_t& count = m_counts.at(mBinOf(value));
  count = uint16_t(count + weight);
  m_highest = std::max(m_highest, count);
}

// Profile positions equal bin numbers, from 0 to bins - 1, which the fit relies on when it turns a
// centre back into a value.
CProfile RatioHistogram::mToProfile() const {
  if (m_bins == 0) throw CTLException("The ratio histogram has no bins.");
  return CProfile(0, m_bins - 1, m_counts.data(), "");
}

// With the bin count at zero mToProfile throws until mSetup is called again.
void RatioHistogram::mFree() {
  m_counts.clear();
  m_counts.shrink_to_fit();
  m_bins = 0;
  m_highest = 0;
}

// ---------------------------------------------------------------------------
// The fit

namespace {

// Parameters of the peak search, and the refinement's tolerance.
constexpr double kFitThresholdPercent = 100.0;
constexpr double kFitMaxWidth = 100.0;
constexpr double kFitTolerance = 0.001;

}  // namespace

// Returns nothing when there is no usable peak. The error text stays empty unless the peak search
// or the fit threw, which lets the caller tell the two cases apart.
std::optional<RatioFit> ratio_histogram_fit(const CProfile& profile, double minimum, double maximum,
                                            std::string* error) {
  if (error) error->clear();
  if (profile.mCount() <= 0 || !(profile.mMaximum() > 0)) return std::nullopt;
  CProfile *p = nullptr, *h = nullptr, *w = nullptr;
  unsigned char found = 0;
  try {
    profile.FindPeaks(&p, &h, &w, &found, kFitThresholdPercent, kFitMaxWidth);
  } catch (const CError& e) {
    if (error) *error = e.text;
    return std::nullopt;
  }
  // The searches hand back raw profiles that this function must free, so they are owned from here
  // on, through each early return below.
  std::unique_ptr<CProfile> pos(p), hgt(h), wid(w);
  if (!found || !pos) return std::nullopt;
  CProfile *rp = nullptr, *rh = nullptr, *rw = nullptr;
  try {
    profile.FitGaussians(pos.get(), 1, hgt.get(), 1, wid.get(), 1, &rp, &rh, &rw, kFitTolerance);
  } catch (const CError& e) {
    // The fit may have allocated some results before it threw; deleting the ones still null does
    // nothing.
    delete rp;
    delete rh;
    delete rw;
    if (error) *error = e.text;
    return std::nullopt;
  }
  std::unique_ptr<CProfile> fp(rp), fh(rh), fw(rw);
  if (!fp || !fh || !fw) return std::nullopt;
  // The main peak is the one of largest area (h |w| sqrt(pi)), not a small
  // outlier peak that happens to come last.
  int chosen = -1;
  double best = 0;
  for (int i = fh->mFirst(); i <= fh->mLast(); ++i) {
    // The factor sqrt(pi) is common to all peaks and is left out. Height 10 with width 4 gives 40
    // and beats height 30 with width 1. Peaks without a positive height or with non-finite numbers
    // are skipped, and on a tie the earlier one stays.
    const double area = (*fh)[i] * std::fabs((*fw)[i]);
    if (!((*fh)[i] > 0) || !std::isfinite(area) || !std::isfinite((*fp)[i])) continue;
    if (chosen < 0 || area > best) {
      chosen = i;
      best = area;
    }
  }
  if (chosen < 0) return std::nullopt;
  // Converts from bins to histogram units. Over -1 to 1 with 100 bins a bin is 0.02 wide, so a
  // centre of 49.5 gives a mean of -1 + 50 * 0.02 = 0, and a width of 10 gives a deviation of
  // about 0.141.
  const double binWidth = (maximum - minimum) / profile.mCount();
  RatioFit fit;
  fit.centre = (*fp)[chosen];
  fit.height = (*fh)[chosen];
  // The width enters the Gaussian squared, so its sign carries no meaning.
  fit.width = std::fabs((*fw)[chosen]);
  // Bin k covers [minimum + k b, minimum + (k + 1) b]: its value is its middle.
  fit.mean = minimum + (fit.centre - profile.mFirst() + 0.5) * binWidth;
  // exp(-((x - p)/w)^2) is a normal density of SD w / sqrt(2).
  fit.sd = fit.width / std::numbers::sqrt2 * binWidth;
  return fit;
}

// ---------------------------------------------------------------------------
// The panel

namespace {

constexpr int32_t kButtonGroup = 1;
constexpr int32_t kLabelGroup = 2;

int ratio_plot_draw(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  auto* panel = static_cast<DIGERatioNormPanel*>(entry->owner);
  if (panel && (event->type == PE_REDRAW || event->type == PE_EXPOSE)) panel->mDrawPlot(event->gc);
  return 0;
}

// Returns 1 for a key the panel used and 0 for the rest.
int ratio_panel_keys(pnl*, PanelEvent* e, void* argument) {
  auto* panel = static_cast<DIGERatioNormPanel*>(argument);
  if (!panel || !e || e->type != PE_KEY_PRESS) return 0;
  return panel->mOnKey(int(e->keysym)) ? 1 : 0;
}

// Cuts the text to fit and always terminates it: size 5 keeps four characters. The size must be at
// least 1, because size - 1 is unsigned and would wrap.
void copy_cut(char* target, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace

// Alerts the user before it throws, so a caller need not report the failure again. Once it
// succeeds m_manager is not null, and the other methods use it unchecked.
DIGERatioNormPanel::DIGERatioNormPanel(MatchSet* experiment) : m_experiment(experiment) {
  m_manager = experiment ? multiplex_manager_of(experiment) : nullptr;
  if (!m_manager) {
    app_commands().mAlert(ALERT_ALERT, kRatioNoSetup, nullptr, nullptr);
    throw CTLException(kRatioNoSetup);
  }
  std::string message;
  if (!m_manager->mValidate(true, message)) {
    app_commands().mAlert(ALERT_ALERT, kRatioNoSetup, message.c_str(), nullptr);
    throw CTLException(kRatioNoSetup);
  }
}

DIGERatioNormPanel::~DIGERatioNormPanel() = default;

void DIGERatioNormPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder plot = root.mAddFrame(RATIO_PLOT_FRAME, ROW_NEW);
  plot.mAddDrawingArea(RATIO_PLOT, ROW_NEW, kRatioPlotWidth, kRatioPlotHeight);
  PanelBuilder info = root.mAddFrame(RATIO_INFO_FRAME, ROW_NEW);
  info.mAddLabel(RATIO_POOLED_LABEL, ROW_NEW, "Pooled")->width_group = kLabelGroup;
  // The text fields are tied to member buffers, so mUpdateControls changes them by writing the
  // buffer and refreshing the control.
  info.mAddTextField(RATIO_POOLED, ROW_SAME, m_pooled, int(sizeof m_pooled), kRatioNameChars, false, false, false);
  info.mAddLabel(RATIO_MEAN_LABEL, ROW_SAME, "Mean");
  info.mAddTextField(RATIO_MEAN, ROW_SAME, m_meanText, int(sizeof m_meanText), kRatioMeanChars, false, false, false);
  info.mAddLabel(RATIO_SD_LABEL, ROW_SAME, "Standard Deviation");
  info.mAddTextField(RATIO_SD, ROW_SAME, m_sdText, int(sizeof m_sdText), kRatioSdChars, false, false, false);
  info.mAddCheckBox(RATIO_LOG_RATIOS, ROW_SAME, "Log Ratios", 0);
  info.mAddLabel(RATIO_REVIEW_LABEL, ROW_NEW, "Review Gel")->width_group = kLabelGroup;
  info.mAddComboField(RATIO_REVIEW, RATIO_REVIEW_PICK, ROW_SAME, m_review, int(sizeof m_review), kRatioNameChars);
  info.mAddLabel(RATIO_KEYS_LABEL, ROW_SAME, "Use arrow keys to change gel.");
  PanelBuilder buttons = root.mAddFrame(RATIO_BUTTON_FRAME, ROW_NEW);
  buttons.mAddDoneButton(RATIO_DONE, ROW_NEW, kButtonGroup, 0);
  buttons.mAddHelpButton(RATIO_HELP, ROW_SAME, kButtonGroup, 0);
  mSetTitle(kRatioPanelTitle);
}

void DIGERatioNormPanel::mAfterOpen() {
  mSetControlDrawCallback(RATIO_PLOT, ratio_plot_draw, this, 0);
  mSetKeyFilter(&ratio_panel_keys, this);
  mRefresh();
  mUpdateControls();
}

void DIGERatioNormPanel::mUpdateControls() {
  const std::vector<int16_t>& index = m_manager->mGetMemberIndex();
  // The member index gives, for each gel, the member holding its pooled standard; a missing or
  // non-positive entry leaves the name blank.
  const int standard = m_current >= 0 && std::size_t(m_current) < index.size() ? index[std::size_t(m_current)] : -1;
  copy_cut(m_pooled, sizeof m_pooled, standard > 0 ? m_experiment->mGetMemberImageName(standard) : std::string());
  copy_cut(m_review, sizeof m_review, m_current >= 1 ? m_experiment->mGetMemberImageName(m_current) : std::string());
  char text[64];
  // The mean is kept as a logarithm and shown as a ratio unless log ratios are on: -1 reads as
  // 0.10000000. The deviation below stays in log units either way. Both texts are cut to the
  // field's length, not rounded to it.
  std::snprintf(text, sizeof text, "%.8f", m_logRatios ? double(m_mean) : std::pow(10.0, double(m_mean)));
  copy_cut(m_meanText, sizeof m_meanText, std::string(text).substr(0, kRatioMeanChars - 1));
  std::snprintf(text, sizeof text, "%.8f", double(m_sd));
  copy_cut(m_sdText, sizeof m_sdText, std::string(text).substr(0, kRatioSdChars - 1));
  // The buffers are filled even without a record; the controls are touched only when there is one.
  if (!mGetRecord()) return;
  for (int32_t ident : {RATIO_POOLED, RATIO_REVIEW, RATIO_MEAN, RATIO_SD}) mRefreshControl(ident, false);
  mSetChecked(RATIO_LOG_RATIOS, m_logRatios);
}

// Returns true only when a fit was found; a gel without spots, standard or match lists gives false
// early. Merely stepping to a gel runs this, and so stores its average ratio in the manager.
bool DIGERatioNormPanel::mRefresh() {
  RatioHistogram histogram(kRatioLogMinimum, kRatioLogMaximum, kRatioBins);
  m_minimum = kRatioLogMinimum;
  m_maximum = kRatioLogMaximum;
  GelSpots* gs = m_experiment->mGetMemberGelSpots(m_current);
  // Rebuilt before the index is read, so the standard looked up below is current.
  m_manager->mBuildMemberIndex(true);
  const std::vector<int16_t>& index = m_manager->mGetMemberIndex();
  const int standard = m_current >= 0 && std::size_t(m_current) < index.size() ? index[std::size_t(m_current)] : -1;
  if (!gs || standard <= 0 || !m_experiment->mGetMasterMatchList(m_current) ||
      !m_experiment->mGetMasterMatchList(standard))
    return false;
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    const double r = m_manager->mPixelRatio(int16_t(m_current), i, false, false);
    // Drops zero, negative and NaN ratios, which have no usable logarithm.
    if (!(r > 0)) continue;
    const double x = std::log10(r);
    // The strict limits keep infinities and out-of-range values away from mAdd, which would throw
    // on them.
    if (x > kRatioLogMinimum && x < kRatioLogMaximum) histogram.mAdd(x, 1);
  }
  const CProfile profile = histogram.mToProfile();
  m_plot = std::make_unique<HistogramPlot>(profile, m_minimum, m_maximum);
  m_plot->mSetBackgroundColour(kRatioBarColour);
  // The data are logarithms in both cases; the option changes just the axis drawn under them.
  if (m_logRatios) m_plot->mShowXAxis(false);
  else m_plot->mShowLogXAxis(false);
  m_plot->mShowYAxis(false);
  // The plot must exist by now, because a successful fit adds its curve to it.
  const bool fitted = mFitHistogram(profile);
  if (fitted) {
    m_plot->mAddMarker(m_mean, kRatioMeanColour, kRatioMarkerStyle, kRatioMarkerWidth, "Mean");
    m_plot->mAddMarker(m_mean - m_sd, kRatioSdColour, kRatioMarkerStyle, kRatioMarkerWidth, "Standard Deviation");
    m_plot->mAddMarker(m_mean + m_sd, kRatioSdColour, kRatioMarkerStyle, kRatioMarkerWidth, "");
    // Only this gel's own fit becomes its average ratio.
    m_manager->mSetAverageRatio(int16_t(m_current), float(std::pow(10.0, double(m_mean))));
  }
  if (mGetRecord()) mRedrawControlWindow(RATIO_PLOT);
  return fitted;
}

bool DIGERatioNormPanel::mFitHistogram(const CProfile& profile) {
  if (profile.mCount() <= 0) return false;
  std::string error;
  const std::optional<RatioFit> fit = ratio_histogram_fit(profile, m_minimum, m_maximum, &error);
  if (!fit) {
    // Without a fit nothing is stored for this gel; the user is told.
    app_commands().mAlert(ALERT_ALERT, kRatioFitFailed, error.empty() ? kRatioNoFit : error.c_str(), nullptr);
    return false;
  }
  m_mean = float(fit->mean);
  m_sd = float(fit->sd);
  if (m_plot) {
    // The plot's curves are in its x units, bin i drawn centred at
    // minimum + i bin widths; the fit is in bins.
    const double bin = (m_maximum - m_minimum) / profile.mCount();
    // Replaces earlier curves with the chosen peak. No half bin is added here, unlike in the mean:
    // from -1 with bins of 0.02, centre 50 puts the curve at 0 and the mean at 0.01. The width
    // stays in the Gaussian's own form, without the division by sqrt(2).
    m_plot->m_curves.clear();
    m_plot->m_curves.push_back(
        {float(m_minimum + fit->centre * bin), float(fit->width * bin), float(fit->height)});
  }
  return true;
}

// Members count from 1, and a number outside the experiment is ignored.
void DIGERatioNormPanel::mSetCurrentGel(int member) {
  if (member < 1 || member > m_experiment->m_memberCount) return;
  m_current = member;
  mRefresh();
  mUpdateControls();
}

void DIGERatioNormPanel::mNextGel() {
  if (m_current < m_experiment->m_memberCount) mSetCurrentGel(m_current + 1);
}

void DIGERatioNormPanel::mPreviousGel() {
  if (m_current > 1) mSetCurrentGel(m_current - 1);
}

// An arrow key counts as used even at the first or last gel, where the step does nothing.
bool DIGERatioNormPanel::mOnKey(int key) {
  switch (key) {
    case XK_Left:
    case XK_Up: mPreviousGel(); return true;
    case XK_Right:
    case XK_Down: mNextGel(); return true;
    default: return false;
  }
}

// The axis is chosen while the plot is built, so a switch needs a full refresh.
void DIGERatioNormPanel::mSetLogRatios(bool on) {
  m_logRatios = on;
  mRefresh();
  mUpdateControls();
}

int DIGERatioNormPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case RATIO_LOG_RATIOS: mSetLogRatios(mIsChecked(RATIO_LOG_RATIOS)); return PANEL_GO_ON;
    case RATIO_REVIEW_PICK: {
      const int member = m_experiment->mChooseMember(this, RATIO_REVIEW, false, false);
      // A result of zero or less leaves the current gel as it is.
      if (member > 0) mSetCurrentGel(member);
      return PANEL_GO_ON;
    }
    case RATIO_DONE:
      // A modal run is ended through the return value; otherwise the panel closes itself.
      if (mRunningModally()) return PANEL_END_MODAL;
      mClose();
      return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

void DIGERatioNormPanel::mDrawPlot(vgc* g) {
  // There is no plot until a refresh has got as far as building one.
  if (m_plot && g) m_plot->mDraw(g);
}

// Returns false when the constructor refused the experiment, and true once the panel has run,
// whether or not a fit was found.
bool ratio_norm_panel_run(MatchSet* experiment) {
  std::unique_ptr<DIGERatioNormPanel> panel;
  try {
    panel = std::make_unique<DIGERatioNormPanel>(experiment);
  } catch (const CTLException&) {
    return false;
  }
  panel->mRunModal(0);
  return true;
}
