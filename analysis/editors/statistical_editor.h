// The editor of statistical analysis sets: replicate groups or classes
// compared, operands A and B, the test (Student's t-test, the Mann-Whitney
// rank-sum test, the Wilcoxon paired-sample test or partial least squares),
// the significance level and the options of partial least squares, with
// the importance plot and the class separability gauge of the model. It
// pairs samples for the Wilcoxon test and opens the critical-value table of
// the chosen test as a report. Every change evaluates the working set at
// once; a run the user stops from its progress panel keeps the spots the
// set had before.
#pragma once
#include <cstdint>
#include <memory>

#include "analysis/editors/analysis_set_template_component.h"
#include "numerics/two_sample_tests.h"

class StatisticalAnalysisSet;
struct vgc;

class AnalysisSetABStatComponent : public AnalysisSetABComponent, public virtual CStatEnums {
 public:
  static constexpr int32_t kHelpTopic = 64041;
  // The editor owns its first ident to the first + 45.
  static constexpr int32_t kIdentCount = 46;
  // Offsets of the controls from the first ident.
  enum : int32_t {
    STAT_SEPARATOR = 1,
    STAT_COMPARE = 2,
    STAT_COMPARE_KINDS = 4,
    STAT_GROUPS = 6,
    STAT_CLASSES = 7,
    STAT_OPERANDS = 8,
    STAT_A_LABEL = 9,
    STAT_A_FIELD = 10,
    STAT_A_PICK = 11,
    STAT_B_LABEL = 12,
    STAT_B_FIELD = 13,
    STAT_B_PICK = 14,
    STAT_METHOD = 16,
    STAT_T_TEST = 17,
    STAT_MANN_WHITNEY = 18,
    STAT_WILCOXON = 19,
    STAT_PLS = 20,
    STAT_PAIR = 21,
    STAT_LEVEL_LABEL = 22,
    STAT_LEVEL = 23,
    STAT_LEVEL_90 = 24,
    STAT_LEVEL_95 = 25,
    STAT_LEVEL_98 = 26,
    STAT_LEVEL_99 = 27,
    STAT_CUTOFF_SLIDER = 28,
    STAT_IMPORTANCE = 29,
    STAT_OPTIONS = 30,
    STAT_TRANSFORM_FRAME = 31,
    STAT_LOG = 32,
    STAT_TABLE = 33,
    STAT_PLS_FRAME = 34,
    STAT_PREFILTER = 35,
    STAT_CONVERGENCE = 36,
    STAT_JACKKNIFE = 37,
    STAT_SCALE = 38,
    STAT_SEPARABILITY_FRAME = 39,
    STAT_SEPARABILITY_LABEL = 40,
    STAT_SEPARABILITY = 41,
    STAT_NO = 42,
    STAT_GAUGE = 43,
    STAT_YES = 44,
  };
  static_assert(STAT_SEPARATOR == STAT_COMPARE + AB_SEPARATOR && STAT_GROUPS == STAT_COMPARE + AB_GROUPS &&
                    STAT_B_PICK == STAT_COMPARE + AB_B_PICK,
                "the Compare frame's parts lie where the frame builder puts them");
  static constexpr int kSeparabilityChars = 5;
  // The slider event of the value the user let go of.
  static constexpr int32_t kSliderFinalValueFlag = 0x20;
  // A screen at most this wide is narrow: the smaller plot, gauge and slider.
  static constexpr int kNarrowScreenWidth = 1024;
  static constexpr int kSliderNarrow = 150, kSliderWide = 200;
  static constexpr int kPlotNarrowWidth = 300, kPlotNarrowHeight = 60;
  static constexpr int kPlotWideWidth = 400, kPlotWideHeight = 80;
  static constexpr int kGaugeNarrowWidth = 260, kGaugeWideWidth = 360, kGaugeHeight = 20;
  static constexpr int kSeparatorHeight = 130;
  // The plot and the gauge leave this many pixels free on every side.
  static constexpr int kDrawingInset = 5;
  // Colour tags: the background, below the cutoff / "NO", at or above it /
  // "YES".
  static constexpr int kTagBackground = 202;
  static constexpr int kTagLow = 205;
  static constexpr int kTagHigh = 206;
  inline static constexpr const char* kStoppedText = "The statistical test was stopped.";
  inline static constexpr const char* kStoppedDetail = "The set keeps the spots it had before.";
  inline static constexpr const char* kNoSeparability = "N/A";
  inline static constexpr const char* kSeparabilityLabel =
      "Are A and B classes different (0 = No, 50 = Unlikely, 100 = Yes)?";

  AnalysisSetABStatComponent(AnalysisSetEditorHost& host, int32_t firstIdent);
  // Closes the open table reports, then leaves the panel.
  ~AnalysisSetABStatComponent() override;

  void mBeginEdit(AnalysisSet* set) override;
  // Evaluates the working set; a run stopped from its progress panel gives
  // back the spots of the run before and says so.
  void mRecompute(bool refresh) override;
  void mSetFilterEnabled(bool on) override;
  bool mGetFilterEnabled() const override;
  bool mCommit() override;
  void mDiscardWorkingSet() override;
  bool mComparesGels() const override { return true; }
  int32_t mGetHelpTopic() const override { return kHelpTopic; }

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnOpened() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  StatisticalAnalysisSet* mGetStatSet() const;
  // "Table": the critical values of the method's test at the set's level
  // as a report; "No table available for this method." otherwise.
  void mShowTable();
  // "Pair Samples": the pairing panel over classes A and B, run modally.
  void mPairSamples();
  void mCloseTableReports();
  void mResetOperands(int32_t operandType);
  void mDrawImportances(vgc* g);
  void mDrawSeparability(vgc* g);
  bool mBusy() const { return m_busy; }
  // Whether the last recompute was stopped by the user.
  bool mLastRunStopped() const { return m_lastRunStopped; }
  static bool mNarrowScreen(int screenWidth) { return screenWidth <= kNarrowScreenWidth; }
  static int mScreenWidth();

  char m_separabilityText[kSeparabilityChars + 1] = {};

 protected:
  void mAssignKindData(AnalysisSet& target, const AnalysisSet& source) override;

 private:
  int32_t mIdent(int32_t offset) const { return m_firstIdent + offset; }
  void mEnable(int32_t offset, bool on);

  bool m_busy = false;
  bool m_lastRunStopped = false;
  bool m_closing = false;
};

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_stat_editor(AnalysisSetEditorHost& host, int32_t firstIdent);
