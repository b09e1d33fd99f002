// The local-regression review of the normalisation tool ("Local
// Regression Scatter Plot"): the reviewed member's raw quantities (x)
// against the reference gel's (y), as a scatter or an MA plot, with the
// member's fitted curve from the tool's model. It never changes the
// model's settings; the reviewed member and the MA switch are its own.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/panel_base.h"

class Gvrwin;
class MatchSet;
class NormalizationModel;
class ScatterPlotModel;
class SpotQuanSource;
struct NormalizationCurve;

enum : int32_t {
  NREG_PLOT = 101,
  NREG_FRAME = 102,
  NREG_MASTER_LABEL = 103,
  NREG_MASTER_AXIS = 104,
  NREG_MASTER = 105,
  NREG_REVIEW_LABEL = 106,
  NREG_REVIEW_AXIS = 107,
  NREG_REVIEW = 108,
  NREG_REVIEW_PICK = 109,
  NREG_PREVIOUS = 110,
  NREG_NEXT = 111,
  NREG_KEYS_LABEL = 112,
  NREG_MA_PLOT = 113,
  NREG_OPTIONS = 114,
  NREG_DONE = 115,
  NREG_PRINT = 116,
  NREG_HELP = 117,
};

constexpr int kNregNameChars = 40;
// The drawing area: min(screen sides) less this, at most the largest
// height, never narrower than the smallest width.
constexpr int kNregScreenAllowance = 150;
constexpr int kNregLargestHeight = 800;
constexpr int kNregSmallestWidth = 650;
constexpr int32_t kNregHelpTopic = 64084;
constexpr int32_t kNregPreviousIcon = 466;
constexpr int32_t kNregNextIcon = 462;
inline constexpr const char* kNregTitle = "Local Regression Scatter Plot";

class NormalizationRegressionPanel : public CPanel {
 public:
  // Borrows the model; `owner` (may be null) has its input disabled while
  // this panel lives, re-enabled and refreshed when it goes.
  NormalizationRegressionPanel(MatchSet* experiment, NormalizationModel* model, CPanel* owner);
  ~NormalizationRegressionPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // A new plot of the reviewed member; `keepSpot` keeps the highlighted spot.
  void mBuildPlot(bool keepSpot);
  void mSetMember(int member);
  bool mOnKey(int key);

  int mMember() const { return m_member; }
  bool mMaPlot() const { return m_maPlot; }
  const ScatterPlotModel* mPlot() const { return m_plot.get(); }
  const NormalizationCurve* mCurve() const { return m_curve.get(); }

 private:
  MatchSet* m_experiment;
  NormalizationModel* m_model;
  CPanel* m_owner;
  int m_reference = 0;
  int m_member = 1;
  bool m_maPlot = false;
  std::unique_ptr<SpotQuanSource> m_source;
  std::unique_ptr<ScatterPlotModel> m_plot;
  std::unique_ptr<NormalizationCurve> m_curve;
  Gvrwin* m_window = nullptr;
  char m_master[kNregNameChars + 1] = "";
  char m_review[kNregNameChars + 1] = "";
};

// Gives the normalisation tool its analysis set chooser and this review.
void normalization_regression_install();
