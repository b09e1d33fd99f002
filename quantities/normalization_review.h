// The log-ratio review of the normalisation tool ("Log Ratios Histogram"):
// one member at a time, the histogram of log10(reference / member) over
// its quantity pairs, their mean and SD. It reads the model and never
// changes its settings; only the reviewed member and the ratio switch are
// its own.
#pragma once
#include <cstdint>
#include <memory>

#include "quantities/normalization_member_review.h"

class HistogramPlot;
struct vgc;

enum : int32_t {
  NREV_PLOT_FRAME = 101,
  NREV_PLOT = 102,
  NREV_INFO_FRAME = 103,
  NREV_MASTER_LABEL = 104,
  NREV_MASTER = 105,
  NREV_MEAN_LABEL = 106,
  NREV_MEAN = 107,
  NREV_SD_LABEL = 108,
  NREV_SD = 109,
  NREV_REVIEW_LABEL = 110,
  NREV_REVIEW = 111,
  NREV_REVIEW_PICK = 112,
  NREV_PREVIOUS = 113,
  NREV_NEXT = 114,
  NREV_KEYS_LABEL = 115,
  NREV_LOG_RATIOS = 116,
  NREV_BUTTON_FRAME = 117,
  NREV_DONE = 118,
  NREV_HELP = 119,
};

constexpr int kNrevPlotWidth = 700;
constexpr int kNrevPlotHeight = 270;
// Bins over +-log10(40).
constexpr uint16_t kNrevBins = 100;
constexpr double kNrevRatioLimit = 40.0;
constexpr int kNrevMeanChars = 12;
constexpr int kNrevSdChars = 6;
constexpr int32_t kNrevHelpTopic = 64083;
inline constexpr const char* kNrevTitle = "Log Ratios Histogram";

class NormalizeRatiosPanel : public NormalizationMemberReview {
 public:
  // Borrows the model; see NormalizationMemberReview for the owner.
  NormalizeRatiosPanel(MatchSet* experiment, NormalizationModel* model, NormalizationPanel* owner);
  ~NormalizeRatiosPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mRecompute();
  void mDrawPlot(vgc* g);

  double mMean() const { return m_mean; }
  double mSd() const { return m_sd; }
  int mCounted() const { return m_counted; }
  const char* mMeanText() const { return m_meanText; }
  const char* mSdText() const { return m_sdText; }

 private:
  void mShowMember() override { mRecompute(); }

  bool m_logRatios = true;
  double m_mean = 0, m_sd = 0;
  int m_counted = 0;
  std::unique_ptr<HistogramPlot> m_plot;
  char m_meanText[kNrevMeanChars + 1] = "";
  char m_sdText[kNrevSdChars + 1] = "";
};
