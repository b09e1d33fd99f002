// The histogram of a member gel's log10 pixel-volume ratios to its internal
// standard, and the panel ("Log Ratios Histogram") that shows it, fits a
// Gaussian to it and stores 10^centre as the member's average ratio.
//
// RatioHistogram is a plain counting class over a value range; the ratio
// normalisation panels use it as well. ratio_histogram_fit is the fit
// alone, without a panel: it needs only the histogram's profile and range.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "numerics/profile.h"
#include "panels/panel_base.h"

class HistogramPlot;
class MatchSet;
class MultiplexGelManager;
struct vgc;

inline constexpr const char* kRatioValueOutOfRange = "value out of range";
inline constexpr const char* kRatioIndexOutOfRange = "index out of range";

// Counters of values in bins of equal width over [minimum, maximum]; the
// maximum itself falls into the last bin. Counters are 16 bits and add
// without overflow checks.
class RatioHistogram {
 public:
  RatioHistogram() = default;
  RatioHistogram(double minimum, double maximum, uint16_t bins) { mSetup(minimum, maximum, bins); }

  // Stores the range and the bin count; every counter and the highest
  // count 0. Throws CTLException for no bins or an empty range.
  void mSetup(double minimum, double maximum, uint16_t bins);
  // Throws CTLException kRatioValueOutOfRange outside the range (and for
  // NaN), kRatioIndexOutOfRange for a bin beyond the last.
  uint16_t mBinOf(double value) const;
  void mAdd(double value, int weight);
  // The counters over the indexes 0 .. bins - 1, no name.
  CProfile mToProfile() const;
  void mFree();

  uint16_t mBins() const { return m_bins; }
  double mMinimum() const { return m_minimum; }
  double mMaximum() const { return m_maximum; }
  uint16_t mHighestCount() const { return m_highest; }
  uint16_t mCount(uint16_t bin) const { return m_counts[bin]; }

 private:
  std::vector<uint16_t> m_counts;
  uint16_t m_bins = 0;
  double m_minimum = 0, m_maximum = 0;
  uint16_t m_highest = 0;
};

// One Gaussian h exp(-((x - p)/w)^2) fitted to a histogram, in bin units
// (centre, height, width), and its mean and standard deviation in the
// histogram's value units.
struct RatioFit {
  double centre = 0, height = 0, width = 0;
  double mean = 0, sd = 0;
};

// Peak search (both parameters 100) and a refinement of every parameter
// (tolerance 0.001) over a histogram profile of the range; of the refined
// Gaussians of positive height the one of largest area. Nothing for an
// empty profile, no peak or no positive Gaussian; a numeric failure puts
// its text in *error (left empty otherwise).
std::optional<RatioFit> ratio_histogram_fit(const CProfile& profile, double minimum, double maximum,
                                            std::string* error);

// The histogram range and bins of the panel: log10(1/10) .. log10(10).
constexpr double kRatioLogMinimum = -1.0;
constexpr double kRatioLogMaximum = 1.0;
constexpr uint16_t kRatioBins = 500;

// Controls of the panel.
enum : int32_t {
  RATIO_PLOT_FRAME = 101,
  RATIO_PLOT = 102,
  RATIO_INFO_FRAME = 103,
  RATIO_POOLED_LABEL = 104,
  RATIO_POOLED = 105,
  RATIO_MEAN_LABEL = 106,
  RATIO_MEAN = 107,
  RATIO_SD_LABEL = 108,
  RATIO_SD = 109,
  RATIO_REVIEW_LABEL = 110,
  RATIO_REVIEW = 111,
  RATIO_REVIEW_PICK = 112,
  RATIO_KEYS_LABEL = 113,
  RATIO_LOG_RATIOS = 114,
  RATIO_BUTTON_FRAME = 115,
  RATIO_DONE = 116,
  RATIO_HELP = 117,
};

constexpr int kRatioPlotWidth = 700;
constexpr int kRatioPlotHeight = 270;
constexpr int kRatioNameChars = 40;
constexpr int kRatioMeanChars = 12;
constexpr int kRatioSdChars = 6;
// Colours and line of the plot: bars, the mean's marker and the SD's.
constexpr int kRatioBarColour = 219;
constexpr int kRatioMeanColour = 205;
constexpr int kRatioSdColour = 207;
constexpr int kRatioMarkerStyle = 2;
constexpr int kRatioMarkerWidth = 3;

inline constexpr const char* kRatioPanelTitle = "Log Ratios Histogram";
inline constexpr const char* kRatioNoSetup = "No valid multiplex gel setup found";
inline constexpr const char* kRatioFitFailed = "Fitting failed";
inline constexpr const char* kRatioNoFit = "No Gaussian could be fitted to the ratios of this gel.";

class DIGERatioNormPanel : public CPanel {
 public:
  // Throws CTLException (after the alert "No valid multiplex gel setup
  // found") without a multichannel setup or when it does not validate.
  explicit DIGERatioNormPanel(MatchSet* experiment);
  ~DIGERatioNormPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Histogram, fit and plot of the current gel; its average ratio is
  // stored only when the fit of this gel succeeded. True when it was.
  bool mRefresh();
  // The fit of the histogram; false (alert shown where numeric) without a
  // result, the previous mean and SD kept.
  bool mFitHistogram(const CProfile& profile);
  void mNextGel();
  void mPreviousGel();
  // Left and Up, Right and Down: true when the key was one of them.
  bool mOnKey(int key);
  void mDrawPlot(vgc* g);
  void mSetLogRatios(bool on);
  void mSetCurrentGel(int member);

  int mCurrentGel() const { return m_current; }
  float mMean() const { return m_mean; }
  float mSd() const { return m_sd; }
  bool mLogRatios() const { return m_logRatios; }
  const HistogramPlot* mPlot() const { return m_plot.get(); }
  const char* mPooledText() const { return m_pooled; }
  const char* mReviewText() const { return m_review; }
  const char* mMeanText() const { return m_meanText; }
  const char* mSdText() const { return m_sdText; }

 private:
  MatchSet* m_experiment;
  MultiplexGelManager* m_manager;
  std::unique_ptr<HistogramPlot> m_plot;
  int m_current = 1;
  double m_minimum = kRatioLogMinimum, m_maximum = kRatioLogMaximum;
  float m_mean = 0, m_sd = 0;
  bool m_logRatios = true;
  char m_pooled[kRatioNameChars + 1] = "";
  char m_review[kRatioNameChars + 1] = "";
  char m_meanText[kRatioMeanChars + 1] = "";
  char m_sdText[kRatioSdChars + 1] = "";
};

// Creates the panel over the experiment, runs it modally and destroys it;
// false when it could not be made (the alert shown).
bool ratio_norm_panel_run(MatchSet* experiment);
