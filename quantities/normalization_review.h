// The log-ratio review of the normalisation tool ("Log Ratios Histogram"):
// one member at a time, the histogram of log10(reference / member) over
// its quantity pairs, their mean and SD. It reads the model and never
// changes its settings; only the reviewed member and the ratio switch are
// its own.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/panel_base.h"

class HistogramPlot;
class MatchSet;
class NormalizationModel;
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
constexpr int kNrevNameChars = 40;
constexpr int kNrevMeanChars = 12;
constexpr int kNrevSdChars = 6;
constexpr int32_t kNrevHelpTopic = 64083;
constexpr int32_t kNrevPreviousIcon = 466;
constexpr int32_t kNrevNextIcon = 462;
inline constexpr const char* kNrevTitle = "Log Ratios Histogram";

class NormalizeRatiosPanel : public CPanel {
 public:
  // Borrows the model; `owner` (may be null) has its input disabled while
  // this panel lives, and re-enabled and refreshed when it goes.
  NormalizeRatiosPanel(MatchSet* experiment, NormalizationModel* model, CPanel* owner);
  ~NormalizeRatiosPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mRecompute();
  void mSetMember(int member);
  bool mOnKey(int key);
  void mDrawPlot(vgc* g);

  int mMember() const { return m_member; }
  int mReference() const { return m_reference; }
  double mMean() const { return m_mean; }
  double mSd() const { return m_sd; }
  int mCounted() const { return m_counted; }
  const char* mMeanText() const { return m_meanText; }
  const char* mSdText() const { return m_sdText; }
  const char* mReviewText() const { return m_review; }

 private:
  MatchSet* m_experiment;
  NormalizationModel* m_model;
  CPanel* m_owner;
  int m_reference = 0;
  int m_member = 1;
  bool m_logRatios = true;
  double m_mean = 0, m_sd = 0;
  int m_counted = 0;
  std::unique_ptr<HistogramPlot> m_plot;
  char m_master[kNrevNameChars + 1] = "";
  char m_review[kNrevNameChars + 1] = "";
  char m_meanText[kNrevMeanChars + 1] = "";
  char m_sdText[kNrevSdChars + 1] = "";
};

// The first member a review shows: 1, or 2 when member 1 is the reference
// (1 again for a single member).
int normalization_review_first_member(int reference, int members);
