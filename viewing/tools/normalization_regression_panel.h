// The local-regression review of the normalisation tool ("Local
// Regression Scatter Plot"): the reviewed member's raw quantities (x)
// against the reference gel's (y), as a scatter or an MA plot, with the
// member's fitted curve from the tool's model. It never changes the
// model's settings; the reviewed member and the MA switch are its own.
#pragma once
#include <cstdint>
#include <memory>

#include "quantities/normalization_member_review.h"

class Gvrwin;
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

// The drawing area: min(screen sides) less this, at most the largest
// height, never narrower than the smallest width.
constexpr int kNregScreenAllowance = 150;
constexpr int kNregLargestHeight = 800;
constexpr int kNregSmallestWidth = 650;
// The drawing area follows the panel's size, never below this.
constexpr int kNregLeastSide = 400;
constexpr int32_t kNregHelpTopic = 64084;
inline constexpr const char* kNregTitle = "Local Regression Scatter Plot";

class NormalizationRegressionPanel : public NormalizationMemberReview {
 public:
  // Borrows the model; see NormalizationMemberReview for the owner.
  NormalizationRegressionPanel(MatchSet* experiment, NormalizationModel* model, NormalizationPanel* owner);
  ~NormalizationRegressionPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;

  // A new plot of the reviewed member; `keepSpot` keeps the highlighted spot.
  void mBuildPlot(bool keepSpot);

  bool mMaPlot() const { return m_maPlot; }
  const ScatterPlotModel* mPlot() const { return m_plot.get(); }
  const NormalizationCurve* mCurve() const { return m_curve.get(); }
  Gvrwin* mPlotWindow() const { return m_window; }

 private:
  void mShowMember() override { mBuildPlot(false); }
  // A panel taller than the screen's room gives up plot height (down to
  // the least side) until Done and the other controls are in view.
  void mFitToScreen();

  bool m_maPlot = false;
  std::unique_ptr<SpotQuanSource> m_source;
  std::unique_ptr<ScatterPlotModel> m_plot;
  std::unique_ptr<NormalizationCurve> m_curve;
  Gvrwin* m_window = nullptr;
};

// Gives the normalisation tool its analysis set chooser and this review.
void normalization_regression_install();
