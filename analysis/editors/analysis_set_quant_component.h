// The editor of quantitative analysis sets: what to compare (gels,
// replicate groups or classes), operands A and B, the selection method, and
// the upper and lower limits on two sliders, with a square drawing area
// that shows a diagram of the limits or the scatter plot of B against A.
// Every change evaluates the working set at once, so that its marks follow
// in the experiment's images.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/editors/analysis_set_template_component.h"

class QuantitativeAnalysisSet;
class ScatterPlotModel;
struct vgc;

// The slider of one limit: a label, the slider and a number field, over a
// linear, logarithmic or tabled scale.
class AnalysisSetSliderComponent : public CPanelComponent {
 public:
  enum ScaleMode : int { SLIDER_LINEAR = 0, SLIDER_LOGARITHMIC = 1, SLIDER_TABLE = 2 };
  // Offsets of its idents from the first.
  enum : int32_t { SLIDER_FRAME = 0, SLIDER_LABEL = 2, SLIDER_CONTROL = 3, SLIDER_NUMBER = 4, SLIDER_IDENTS = 6 };
  static constexpr float kDefaultStep = 0.01f;
  static constexpr int kNumberChars = 7;
  static constexpr int kTrackLength = 250;

  AnalysisSetSliderComponent(CPanel* panel, int32_t firstIdent, const std::string& label, int labelWidth);

  void mSetMaximum(double x) { m_maximum = x; }
  void mSetMinimum(double x) { m_minimum = x; }
  double mGetValue() const;
  // Places the slider at the value, clamped to the range: a value of 0 or
  // below on the logarithmic scale takes the minimum.
  void mSetValue(double x);
  void mSetScaleMode(int mode);
  int mGetScaleMode() const { return m_scaleMode; }
  void mSetTable(const std::vector<float>& values);
  float mGetPosition() const { return m_position; }
  float mGetStep() const { return m_step; }
  int mGetTableIndex() const { return m_tableIndex; }
  const char* mGetNumberText() const { return m_numberText; }
  void mEnable(bool on);

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  // Told after the user moved the slider or typed a value.
  std::function<void(AnalysisSetSliderComponent&)> m_onChange;
  // The number field as typed (the field writes into it).
  char m_numberText[kNumberChars + 1] = {};

 private:
  void mShowPosition();

  std::string m_label;
  int m_labelWidth;
  int m_scaleMode = SLIDER_LINEAR;
  std::vector<float> m_table;
  double m_minimum = 0.0;
  double m_maximum = 1.0;
  float m_position = 0.0f;
  float m_step = kDefaultStep;
  int m_tableIndex = 0;
};

// Fold text of a factor: "+2.0 fold", "-2.0 fold", "unchanged" or "out of
// range".
std::string aset_fold_text(double factor);

class AnalysisSetABQuantComponent : public AnalysisSetABComponent {
 public:
  static constexpr int32_t kHelpTopic = 64040;
  static constexpr int32_t kIdentCount = 54;
  // Offsets of the controls from the first ident.
  enum : int32_t {
    QUANT_UPPER_SLIDER = 1,
    QUANT_LOWER_SLIDER = 11,
    QUANT_SEPARATOR = 22,
    QUANT_COMPARE = 23,
    QUANT_COMPARE_KINDS = 25,
    QUANT_GELS = 26,
    QUANT_GROUPS = 27,
    QUANT_CLASSES = 28,
    QUANT_OPERANDS = 29,
    QUANT_A_LABEL = 30,
    QUANT_A_FIELD = 31,
    QUANT_A_PICK = 32,
    QUANT_B_LABEL = 33,
    QUANT_B_FIELD = 34,
    QUANT_B_PICK = 35,
    QUANT_ROW = 36,
    QUANT_LEFT = 37,
    QUANT_DRAWING = 39,
    QUANT_METHOD = 41,
    QUANT_ABOVE = 42,
    QUANT_BELOW = 43,
    QUANT_BETWEEN = 44,
    QUANT_OUTSIDE = 45,
    QUANT_DISPLAY = 46,
    QUANT_HISTOGRAM = 48,
    QUANT_SCATTER = 49,
    QUANT_LOG_SCALE = 50,
    QUANT_LINK = 51,
    QUANT_HELP = 52,
  };
  static_assert(QUANT_SEPARATOR == QUANT_COMPARE + AB_SEPARATOR && QUANT_GELS == QUANT_COMPARE + AB_GELS &&
                    QUANT_B_PICK == QUANT_COMPARE + AB_B_PICK,
                "the Compare frame's parts lie where the frame builder puts them");
  enum DisplayMode : int { QUANT_SHOW_DIAGRAM = 0, QUANT_SHOW_SCATTER = 1 };
  static constexpr double kSliderMinimum = 0.1;
  static constexpr double kSliderMaximum = 10.0;
  static constexpr float kDefaultUpper = 2.0f;
  static constexpr float kDefaultLower = 0.5f;
  static constexpr float kDefaultQualitFactor = 8.0f;

  AnalysisSetABQuantComponent(AnalysisSetEditorHost& host, int32_t firstIdent);
  ~AnalysisSetABQuantComponent() override;

  void mBeginEdit(AnalysisSet* set) override;
  void mRecompute(bool refresh) override;
  bool mGetIncludeQualitative() const override;
  void mSetIncludeQualitative(bool on) override;
  void mSetFilterEnabled(bool on) override;
  bool mGetFilterEnabled() const override;
  void mSetQualitativeFactor(double factor) override;
  double mGetQualitativeFactor() const override;
  void mDiscardWorkingSet() override;
  int32_t mGetHelpTopic() const override { return kHelpTopic; }

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnOpened() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  QuantitativeAnalysisSet* mGetQuantSet() const;
  AnalysisSetSliderComponent& mUpperSlider() { return *m_upper; }
  AnalysisSetSliderComponent& mLowerSlider() { return *m_lower; }
  int mGetDisplayMode() const { return m_displayMode; }
  bool mGetLogScale() const { return m_logScale; }
  bool mGetLink() const { return m_link; }
  // The lower slider takes 1 / upper when the upper value is above 0 and
  // not below its inverse.
  void mApplyLink();
  // Rebuilds the scatter plot; false (after the alert) when it cannot be
  // built.
  bool mBuildScatterPlot();
  const ScatterPlotModel* mGetScatterPlot() const { return m_plot.get(); }
  void mDrawDiagram(vgc* g);
  void mDrawScatterPlot(vgc* g);
  void mDraw(vgc* g);
  // The square side of the drawing area for a screen height.
  static int mDrawingSide(int screenHeight);

 protected:
  void mAssignKindData(AnalysisSet& target, const AnalysisSet& source) override;

 private:
  void mSliderMoved(AnalysisSetSliderComponent& slider);
  int32_t mIdent(int32_t offset) const { return m_firstIdent + offset; }

  int m_displayMode = QUANT_SHOW_DIAGRAM;
  bool m_logScale = true;
  bool m_link = false;
  bool m_closing = false;
  std::unique_ptr<AnalysisSetSliderComponent> m_upper;
  std::unique_ptr<AnalysisSetSliderComponent> m_lower;
  std::unique_ptr<ScatterPlotModel> m_plot;
  // The slider whose move is being recomputed.
  const AnalysisSetSliderComponent* m_moved = nullptr;
};

// The factory the dialog makes the quantitative editor with.
std::unique_ptr<AnalysisSetTemplateComponent> aset_make_quant_editor(AnalysisSetEditorHost& host,
                                                                     int32_t firstIdent);
