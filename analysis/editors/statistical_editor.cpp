/*
 * Runs the panel section that edits a statistical analysis set: two operands, one of four methods,
 * a significance level and, for partial least squares, extra options and two drawn areas. A
 * control event that changes the working set ends in mRecompute, which evaluates the set, puts the
 * earlier outcome back if the run was stopped, and calls mUpdate. mUpdate works out from the
 * operand sizes which methods can be chosen and asks for redraws. The draw callbacks only read
 * results already held by the set; they reach the editor through a raw pointer, set in mOnOpened
 * and taken away in the destructor.
 */
#include "analysis/editors/statistical_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "platform/window.h"
#include "quantities/sample_experiment.h"
#include "quantities/sample_pairing_panel.h"
#include "quantities/spot_quantity_source.h"
#include "reports/statistical_table_reports.h"
#include "window/graphics/vgc.h"
#include "window/startup/startup.h"
#include "window/windows/panel_event.h"

namespace {

constexpr int32_t kStatCompareRadioGroup = 41;
constexpr int32_t kStatMethodRadioGroup = 42;
constexpr int32_t kStatLevelRadioGroup = 43;
// The name the working set starts with.
inline constexpr const char* kWorkingSetName = "Stati";

using Editor = AnalysisSetABStatComponent;

// The callback is a plain function, so the editor comes back to it through entry->owner. Redraw
// and expose events paint; other types, and events without a drawing context, are ignored.
int draw_importances(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE)
    if (auto* editor = static_cast<Editor*>(entry->owner)) editor->mDrawImportances(event->gc);
  return 0;
}

int draw_separability(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE)
    if (auto* editor = static_cast<Editor*>(entry->owner)) editor->mDrawSeparability(event->gc);
  return 0;
}

// The drawing area less the inset on every side; false when nothing is
// left of it.
bool inset_area(const vgc* g, Imgbox& box) {
  // The box is written even when the result is false, so callers must test the result before using
  // it. With an inset of 2, a side from 0 to 99 becomes 2 to 97. The comparisons are strict: an
  // area one pixel wide or high also counts as nothing left.
  box = g->drawable_box;
  box.first.x += Editor::kDrawingInset;
  box.first.y += Editor::kDrawingInset;
  box.last.x -= Editor::kDrawingInset;
  box.last.y -= Editor::kDrawingInset;
  return box.last.x > box.first.x && box.last.y > box.first.y;
}

}  // namespace

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_stat_editor(AnalysisSetEditorHost& host, int32_t firstIdent) {
  return std::make_unique<AnalysisSetABStatComponent>(host, firstIdent);
}

// STAT_COMPARE tells the base class where the Compare frame's idents start within this editor's
// range.
AnalysisSetABStatComponent::AnalysisSetABStatComponent(AnalysisSetEditorHost& host, int32_t firstIdent)
    : AnalysisSetABComponent(host, firstIdent, STAT_COMPARE) {
  m_lastIdent = firstIdent + kIdentCount - 1;
  StatisticalAnalysisSet* set = m_manager->mCreateStatisticalSet();
  mAdoptWorkingSet(set);
  set->mSetName(kWorkingSetName);
  set->m_method = StatisticalAnalysisSet::STAT_T_TEST;
  set->m_significance = STAT_SIGNIF_95;
  set->m_transform = 0;
  set->m_estimateMissing = 0;
  set->m_estimateSaturated = 0;
  // Stays 1 while the set is edited here. mBeginEdit sets it again for each edited set, and
  // mCommit and mDiscardWorkingSet clear it on the set they leave behind.
  set->m_interactive = 1;
}

AnalysisSetABStatComponent::~AnalysisSetABStatComponent() {
  // Set before anything is closed, so that a redraw arriving in the meantime finds both draw
  // methods returning at once.
  m_closing = true;
  mCloseTableReports();
  if (m_panel && m_panel->mGetRecord()) {
    // The callbacks hold this editor as a raw pointer. Left in place, they would reach into a
    // destroyed object at the panel's next redraw.
    m_panel->mSetControlDrawCallback(mIdent(STAT_IMPORTANCE), nullptr, nullptr, 0);
    m_panel->mSetControlDrawCallback(mIdent(STAT_GAUGE), nullptr, nullptr, 0);
  }
}

StatisticalAnalysisSet* AnalysisSetABStatComponent::mGetStatSet() const {
  // Unchecked cast that relies on the working set being of the statistical kind; null stays null.
  return static_cast<StatisticalAnalysisSet*>(m_workingSet);
}

void AnalysisSetABStatComponent::mAssignKindData(AnalysisSet& target, const AnalysisSet& source) {
  static_cast<StatisticalAnalysisSet&>(target) = static_cast<const StatisticalAnalysisSet&>(source);
}

int AnalysisSetABStatComponent::mScreenWidth() {
  // Before the window layer has measured the screen (a panel shown without
  // the program's start-up), the platform's screen serves.
  int width = gfx_screen_width();
  if (width <= 0) width = plat::screenSize().width;
  return width;
}

void AnalysisSetABStatComponent::mBeginEdit(AnalysisSet* set) {
  // The flag is written after the base call because a whole-set copy, as mAssignKindData makes it,
  // brings the source's m_interactive along, and that is 0 for a set committed earlier.
  AnalysisSetTemplateComponent::mBeginEdit(set);
  if (set && set->m_setType == ASET_STATISTICAL)
    if (StatisticalAnalysisSet* w = mGetStatSet()) w->m_interactive = 1;
}

void AnalysisSetABStatComponent::mRecompute(bool refresh) {
  StatisticalAnalysisSet* set = mGetStatSet();
  if (!set) return;
  // Stays true for the whole run, including the alert for a stopped run and the refresh of the
  // host's views.
  m_busy = true;
  // Copied before mEvaluate, which may replace the results; the copy is put back only when the run
  // was stopped.
  const StatisticalAnalysisSet::Outcome before = set->mGetOutcome();
  set->mEvaluate();
  m_lastRunStopped = set->mWasStopped();
  if (m_lastRunStopped) {
    // Stopped part-way, the run has no answer: the set keeps the last one.
    set->mRestoreOutcome(before);
    PlacementDesc placement = m_panel ? m_panel->mPlacementOverPanel() : PlacementDesc{};
    alert_message(kStoppedText, kStoppedDetail, m_panel ? &placement : nullptr);
  }
  // Runs after a stopped run as well. By then the earlier outcome is back, so the controls and
  // views agree with what the set holds.
  mUpdate();
  if (refresh) {
    m_host.mRefreshViews();
    m_host.mUpdateHostControls();
  }
  m_busy = false;
}

void AnalysisSetABStatComponent::mSetFilterEnabled(bool on) {
  // Without a working set this does nothing at all, since mRecompute also returns at once.
  if (m_workingSet) m_workingSet->m_filterEnabled = on;
  mRecompute(true);
}

bool AnalysisSetABStatComponent::mGetFilterEnabled() const { return m_workingSet && m_workingSet->m_filterEnabled; }

bool AnalysisSetABStatComponent::mCommit() {
  // A failed commit returns before the flag is touched, so the set still counts as being edited.
  // After a successful one, the set found by mFindEditedSet has the interactive flag cleared,
  // which editing had set to 1.
  if (!AnalysisSetTemplateComponent::mCommit()) return false;
  AnalysisSet* committed = mFindEditedSet();
  if (committed && committed->m_setType == ASET_STATISTICAL)
    static_cast<StatisticalAnalysisSet*>(committed)->m_interactive = 0;
  return true;
}

void AnalysisSetABStatComponent::mDiscardWorkingSet() {
  AnalysisSetTemplateComponent::mDiscardWorkingSet();
  // The edited set may be absent or of another kind. Both are tested before the cast, which would
  // not notice the difference itself.
  AnalysisSet* edited = mFindEditedSet();
  if (edited && edited->m_setType == ASET_STATISTICAL) static_cast<StatisticalAnalysisSet*>(edited)->m_interactive = 0;
}

void AnalysisSetABStatComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  // The width is looked at once, while the controls are built, and selects the sizes of the
  // slider, the plot and the gauge together.
  const bool narrow = mNarrowScreen(mScreenWidth());
  // The frame builder can return null for the separator, and then the height is left alone.
  if (pel* separator = mBuildCompareFrame(builder, rowMode, kStatCompareRadioGroup, false))
    separator->fixed_height = kSeparatorHeight;

  PanelBuilder method = builder.mAddTitledFrame(mIdent(STAT_METHOD), ROW_NEW, "Method", TITLED_FRAME_ETCHED);
  method.mAddRadioButton(mIdent(STAT_T_TEST), ROW_NEW, "Student's t-test", kStatMethodRadioGroup, 0);
  // The method's own name: the test ranks the two samples together.
  method.mAddRadioButton(mIdent(STAT_MANN_WHITNEY), ROW_NEW, "Mann-Whitney Rank-Sum Test", kStatMethodRadioGroup, 0);
  method.mAddRadioButton(mIdent(STAT_WILCOXON), ROW_NEW, "Wilcoxon Paired-Sample Test", kStatMethodRadioGroup, 0);
  method.mAddButton(mIdent(STAT_PAIR), ROW_SAME, "Pair Samples", 0);
  method.mAddRadioButton(mIdent(STAT_PLS), ROW_NEW, "Partial Least Squares", kStatMethodRadioGroup, 0);
  PanelBuilder options = method.mAddFrame(mIdent(STAT_OPTIONS), ROW_NEW);
  PanelBuilder pls = options.mAddFrame(mIdent(STAT_PLS_FRAME), ROW_NEW);
  pls.mAddCheckBox(mIdent(STAT_PREFILTER), ROW_NEW, "Prefilter noisy data", 0);
  pls.mAddCheckBox(mIdent(STAT_CONVERGENCE), ROW_NEW, "Iteratively remove insignificant spots", 0);
  pls.mAddCheckBox(mIdent(STAT_JACKKNIFE), ROW_NEW, "Compute confidence values", 0);
  pls.mAddCheckBox(mIdent(STAT_SCALE), ROW_NEW, "Scale spots to ignore size differences", 0);
  PanelBuilder transform = options.mAddFrame(mIdent(STAT_TRANSFORM_FRAME), ROW_NEW);
  transform.mAddCheckBox(mIdent(STAT_LOG), ROW_NEW, "Log transform", 0);
  transform.mAddButton(mIdent(STAT_TABLE), ROW_SAME, "Table", 0);

  PanelBuilder level = builder.mAddTitledFrame(mIdent(STAT_LEVEL), ROW_NEW, "Significance", TITLED_FRAME_ETCHED);
  level.mAddLabel(mIdent(STAT_LEVEL_LABEL), ROW_NEW, "Level(%)");
  const char* const levels[] = {"90", "95", "98", "99"};
  // The four buttons take consecutive idents in the order of the labels: i = 2 is "98" at
  // STAT_LEVEL_90 + 2. mOnControlEvent and mUpdate turn idents into levels and back by the same
  // arithmetic, so the labels, the STAT_LEVEL_ offsets and the STAT_SIGNIF_ values must keep one
  // common order.
  for (int i = 0; i < 4; ++i)
    level.mAddRadioButton(mIdent(STAT_LEVEL_90 + i), ROW_SAME, levels[i], kStatLevelRadioGroup, 0);
  const StatisticalAnalysisSet* set = mGetStatSet();
  // The slider starts at the set's own cutoff fraction, or at the default when there is no working
  // set.
  panel_add_slider(level, mIdent(STAT_CUTOFF_SLIDER), ROW_NEW, narrow ? kSliderNarrow : kSliderWide,
                   set ? set->m_signifCutoffFrac : StatisticalAnalysisSet::kDefaultCutoffFraction, false);
  level.mAddDrawingArea(mIdent(STAT_IMPORTANCE), ROW_NEW, narrow ? kPlotNarrowWidth : kPlotWideWidth,
                        narrow ? kPlotNarrowHeight : kPlotWideHeight);

  PanelBuilder separability =
      builder.mAddTitledFrame(mIdent(STAT_SEPARABILITY_FRAME), ROW_NEW, "Class Separability", TITLED_FRAME_ETCHED);
  separability.mAddLabel(mIdent(STAT_SEPARABILITY_LABEL), ROW_NEW, kSeparabilityLabel);
  separability.mAddTextInput(mIdent(STAT_SEPARABILITY), ROW_SAME, m_separabilityText, int(sizeof m_separabilityText),
                             kSeparabilityChars);
  // NO and YES take the colours with which mDrawSeparability fills the unreached and the reached
  // part of the gauge between them.
  if (pel* no = separability.mAddLabel(mIdent(STAT_NO), ROW_NEW, "NO")) no->mSetTextColor(kTagLow);
  separability.mAddDrawingArea(mIdent(STAT_GAUGE), ROW_SAME, narrow ? kGaugeNarrowWidth : kGaugeWideWidth,
                               kGaugeHeight);
  if (pel* yes = separability.mAddLabel(mIdent(STAT_YES), ROW_SAME, "YES")) yes->mSetTextColor(kTagHigh);
}

int AnalysisSetABStatComponent::mOnOpened() {
  // The callbacks are installed before mUpdate, which may ask for both areas to be redrawn.
  if (m_panel) {
    m_panel->mSetControlDrawCallback(mIdent(STAT_IMPORTANCE), &draw_importances, this, 0);
    m_panel->mSetControlDrawCallback(mIdent(STAT_GAUGE), &draw_separability, this, 0);
  }
  mUpdate();
  return 0;
}

void AnalysisSetABStatComponent::mResetOperands(int32_t operandType) {
  if (StatisticalAnalysisSet* set = mGetStatSet()) mSetCompareType(*set, operandType);
}

void AnalysisSetABStatComponent::mCloseTableReports() { stat_table_reports_close_all(); }

int AnalysisSetABStatComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  StatisticalAnalysisSet* set = mGetStatSet();
  if (!set) return PANEL_GO_ON;
  const int32_t offset = event.ident - m_firstIdent;
  // Reads the box from the panel at the time of the call and gives exactly 0 or 1, or 0 without a
  // panel. mUpdate compares m_transform with 1, so another nonzero value would show the log box
  // unchecked.
  auto checked = [&] { return uint8_t(m_panel && m_panel->mIsChecked(event.ident) ? 1 : 0); };
  switch (offset) {
    case STAT_GROUPS: mResetOperands(SQ_OPERAND_REPLICATES); break;
    case STAT_CLASSES: mResetOperands(SQ_OPERAND_CLASSES); break;
    case STAT_A_PICK:
    case STAT_B_PICK: {
      const bool a = offset == STAT_A_PICK;
      // Cancelling, or a chooser that fails, leaves the operand as it was.
      try {
        if (!mPickOperand(a ? set->m_operandA : set->m_operandB, mIdent(a ? STAT_A_FIELD : STAT_B_FIELD)))
          return PANEL_GO_ON;
      } catch (const CTLException&) {
        return PANEL_GO_ON;
      }
      break;
    }
    case STAT_T_TEST:
    case STAT_MANN_WHITNEY:
    case STAT_PLS:
      // Tables are shown for a given method and level, so those still open are closed before the
      // method changes.
      mCloseTableReports();
      set->m_method = offset == STAT_T_TEST         ? StatisticalAnalysisSet::STAT_T_TEST
                      : offset == STAT_MANN_WHITNEY ? StatisticalAnalysisSet::STAT_MANN_WHITNEY
                                                    : StatisticalAnalysisSet::STAT_PLS;
      break;
    case STAT_WILCOXON:
      mCloseTableReports();
      set->m_method = StatisticalAnalysisSet::STAT_WILCOXON;
      // Wrong sizes or a lost pairing are told at once.
      set->mResolveOperands(true);
      break;
    // Breaks instead of returning, so the set is evaluated again once the pairing panel has
    // closed, whatever was done in it.
    case STAT_PAIR: mPairSamples(); break;
    case STAT_LEVEL_90:
    case STAT_LEVEL_95:
    case STAT_LEVEL_98:
    case STAT_LEVEL_99: set->m_significance = STAT_SIGNIF_90 + (offset - STAT_LEVEL_90); break;
    case STAT_LOG: set->m_transform = checked(); break;
    // Showing a table changes nothing in the set, so there is nothing to evaluate.
    case STAT_TABLE: mShowTable(); return PANEL_GO_ON;
    case STAT_PREFILTER: set->m_preFilter = checked(); break;
    case STAT_CONVERGENCE: set->m_useConvergence = checked(); break;
    case STAT_JACKKNIFE: set->m_useJackknife = checked(); break;
    case STAT_SCALE: set->m_scaleSpots = checked(); break;
    default: return PANEL_GO_ON;
  }
  mRecompute(true);
  return PANEL_GO_ON;
}

int AnalysisSetABStatComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (!mGetStatSet()) return PANEL_GO_ON;
  if (!mEventRoutedHere()) {
    mRecompute(true);
    return PANEL_GO_ON;
  }
  if (event.ident != mIdent(STAT_SEPARABILITY)) return PANEL_GO_ON;
  // The field shows the model's result: a typed value that is not a finite
  // number is refused with the field's alert, and the field always goes
  // back to the result.
  const double typed = std::strtod(m_separabilityText, nullptr);
  if (!std::isfinite(typed)) {
    PlacementDesc placement = m_panel ? m_panel->mPlacementOverPanel() : PlacementDesc{};
    alert_kind(ALERT_KIND_ALERT, "Class Separability", m_separabilityText, m_panel ? &placement : nullptr);
  }
  mUpdate();
  return PANEL_GO_ON;
}

int AnalysisSetABStatComponent::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  StatisticalAnalysisSet* set = mGetStatSet();
  // The slider is read through the panel's record, so both have to exist before the value can be
  // fetched.
  if (!set || event.ident != mIdent(STAT_CUTOFF_SLIDER) || !m_panel || !m_panel->mGetRecord()) return PANEL_GO_ON;
  const float value = panel_get_slider_value(m_panel->mGetRecord(), event.ident);
  // A value that is not finite is dropped and the earlier cutoff stays. Others are held to the
  // range from 0 to 1, so 1.2 is stored as 1.0.
  if (std::isfinite(value)) set->m_signifCutoffFrac = std::clamp(value, 0.0f, 1.0f);
  // While the slider is being dragged only the fraction is stored. The evaluation waits for the
  // event flagged as final, so that a drag does not start a run at each step.
  if (event.extra & kSliderFinalValueFlag) mRecompute(true);
  return PANEL_GO_ON;
}

void AnalysisSetABStatComponent::mShowTable() {
  StatisticalAnalysisSet* set = mGetStatSet();
  if (!set) return;
  // The reports module alerts "No table available for this method." for a
  // method without one.
  stat_show_table(set->m_method, set->m_significance);
}

// Returns silently unless there is a working set, an experiment and a sample database. The panel
// runs modally on the ids of the two operands, and the evaluation afterwards is left to
// mOnControlEvent.
void AnalysisSetABStatComponent::mPairSamples() {
  StatisticalAnalysisSet* set = mGetStatSet();
  MatchSet* experiment = m_host.mGetMatchSet();
  if (!set || !experiment) return;
  SampleDatabase* database = sample_database_of(experiment->m_sampleDatabase.get());
  if (!database) return;
  SamplePairingPanel panel(database, m_host.mGetExperimentItem(), uint64_t(set->m_operandA.m_id),
                           uint64_t(set->m_operandB.m_id));
  panel.mRunModal(kSpairOpenFlags);
}

// Uses m_panel without a test, so it may be called only after a check like the one at the top of
// mUpdate.
void AnalysisSetABStatComponent::mEnable(int32_t offset, bool on) { m_panel->mEnableControl(mIdent(offset), on); }

int AnalysisSetABStatComponent::mUpdate() {
  StatisticalAnalysisSet* set = mGetStatSet();
  if (!set || !m_panel || !m_panel->mGetRecord()) return 0;
  mShowOperands(*set);

  m_panel->mSetChecked(mIdent(STAT_LOG), set->m_transform == 1);
  if (set->m_oprndType == SQ_OPERAND_REPLICATES) m_panel->mSetChecked(mIdent(STAT_GROUPS), true);
  if (set->m_oprndType == SQ_OPERAND_CLASSES) m_panel->mSetChecked(mIdent(STAT_CLASSES), true);
  // Methods and radio offsets are expected in the same order, so the distance from STAT_T_TEST
  // picks the button. The range test keeps an unexpected method from checking some unrelated
  // control. The level below works the same way.
  if (set->m_method >= StatisticalAnalysisSet::STAT_T_TEST && set->m_method <= StatisticalAnalysisSet::STAT_PLS)
    m_panel->mSetChecked(mIdent(STAT_T_TEST + set->m_method - StatisticalAnalysisSet::STAT_T_TEST), true);
  if (set->m_significance >= STAT_SIGNIF_90 && set->m_significance <= STAT_SIGNIF_99)
    m_panel->mSetChecked(mIdent(STAT_LEVEL_90 + set->m_significance - STAT_SIGNIF_90), true);
  m_panel->mSetChecked(mIdent(STAT_PREFILTER), set->m_preFilter != 0);
  m_panel->mSetChecked(mIdent(STAT_CONVERGENCE), set->m_useConvergence != 0);
  m_panel->mSetChecked(mIdent(STAT_JACKKNIFE), set->m_useJackknife != 0);
  m_panel->mSetChecked(mIdent(STAT_SCALE), set->m_scaleSpots != 0);

  auto redraw = [this] {
    m_panel->mRedrawControlWindow(mIdent(STAT_IMPORTANCE));
    m_panel->mRedrawControlWindow(mIdent(STAT_GAUGE));
  };
  // Both conditions must hold for the early exit. If the operands fail to resolve although both
  // are chosen, the code goes on and lets the sizes below decide what can be used.
  const bool emptyOperand = set->m_operandA.m_kind == SQ_OPERAND_NONE || set->m_operandB.m_kind == SQ_OPERAND_NONE;
  if (!set->mResolveOperands(false) && emptyOperand) {
    for (int32_t offset : {STAT_T_TEST, STAT_MANN_WHITNEY, STAT_WILCOXON, STAT_PAIR, STAT_PLS, STAT_TRANSFORM_FRAME,
                           STAT_PLS_FRAME, STAT_SEPARABILITY_FRAME})
      mEnable(offset, false);
    return 0;
  }

  SpotQuanSource source(m_host.mGetMatchSet());
  int countA = 0, countB = 0;
  try {
    source.mSetOperands({SpotQuanOperand(set->m_operandA), SpotQuanOperand(set->m_operandB)});
    countA = source.mGetOperandMemberCount(0);
    countB = source.mGetOperandMemberCount(1);
  } catch (const CTLException&) {
    // An exception may come after the first count has been read. Clearing both keeps a real size
    // from being judged against one that was never obtained.
    countA = countB = 0;
  }
  const bool classes = set->m_operandA.m_kind == SQ_OPERAND_CLASSES && set->m_operandB.m_kind == SQ_OPERAND_CLASSES;
  const bool tTest = stat_ttest_sizes_ok(countA, countB);
  const bool mannWhitney = stat_mannwhitney_sizes_ok(countA, countB);
  // The paired test asks for two class operands as well as fitting sizes. Replicate groups
  // therefore never enable it, whatever their counts.
  const bool wilcoxon = classes && stat_wilcoxon_sizes_ok(countA, countB);
  const bool pls = stat_pls_sizes_ok(countA, countB);
  mEnable(STAT_T_TEST, tTest);
  mEnable(STAT_MANN_WHITNEY, mannWhitney);
  mEnable(STAT_WILCOXON, wilcoxon);
  mEnable(STAT_PLS, pls);
  if (classes) mEnable(STAT_PAIR, true);

  // No method fits the sizes, so the options have nothing to act on. The two areas are still
  // redrawn, to bring them in line with the set.
  if (!tTest && !mannWhitney && !wilcoxon && !pls) {
    for (int32_t offset : {STAT_TRANSFORM_FRAME, STAT_PLS_FRAME, STAT_SEPARABILITY_FRAME}) mEnable(offset, false);
    redraw();
    return 0;
  }
  mEnable(STAT_TRANSFORM_FRAME, true);
  if (set->m_method == StatisticalAnalysisSet::STAT_PLS) {
    mEnable(STAT_PLS_FRAME, true);
    // The levels and the cutoff slider replace each other: with the jackknife on, significance is
    // chosen by level, and without it by the slider's fraction.
    for (int32_t offset = STAT_LEVEL_90; offset <= STAT_LEVEL_99; ++offset) mEnable(offset, set->m_useJackknife != 0);
    mEnable(STAT_CUTOFF_SLIDER, set->m_useJackknife == 0);
    panel_set_slider_value(m_panel->mGetRecord(), mIdent(STAT_CUTOFF_SLIDER), set->m_signifCutoffFrac);
    // A separability is shown only when convergence or the jackknife is on; otherwise the field
    // gets the kNoSeparability text. The cast drops the fraction, so 87.9 shows as 87, while the
    // gauge is drawn from the unrounded value.
    const bool separable = set->m_useConvergence || set->m_useJackknife;
    if (separable)
      std::snprintf(m_separabilityText, sizeof m_separabilityText, "%d", int(set->m_separability));
    else
      std::snprintf(m_separabilityText, sizeof m_separabilityText, "%s", kNoSeparability);
    mEnable(STAT_SEPARABILITY_FRAME, separable);
  } else {
    mEnable(STAT_PLS_FRAME, false);
    // The other methods use the levels without conditions and have neither a cutoff nor a
    // separability.
    for (int32_t offset = STAT_LEVEL_90; offset <= STAT_LEVEL_99; ++offset) mEnable(offset, true);
    mEnable(STAT_CUTOFF_SLIDER, false);
    mEnable(STAT_SEPARABILITY_FRAME, false);
  }
  m_panel->mRefreshControl(mIdent(STAT_SEPARABILITY), false);
  redraw();
  return 0;
}

void AnalysisSetABStatComponent::mDrawImportances(vgc* g) {
  if (m_closing || !g) return;
  // Clearing comes before the tests, so each return below leaves a blank area and not the drawing
  // of an earlier method.
  vgi_clear(g, kTagBackground);
  const StatisticalAnalysisSet* set = mGetStatSet();
  // The plot belongs to the cutoff slider and appears under the same condition, partial least
  // squares without the jackknife. The test for empty values also protects the dereferencing of
  // low and high below.
  if (!set || set->m_method != StatisticalAnalysisSet::STAT_PLS || set->m_useJackknife || set->m_plsValues.empty())
    return;
  Imgbox box;
  if (!inset_area(g, box)) return;
  const std::vector<float>& values = set->m_plsValues;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double smallest = *low, largest = *high;
  // Equal values would lead to a division by zero below. Written as a negation, the test also
  // returns when either limit is NaN.
  if (!(largest > smallest)) return;
  const double width = box.last.x - box.first.x + 1, height = box.last.y - box.first.y + 1;
  const double n = double(values.size());
  for (std::size_t j = 0; j < values.size(); ++j) {
    const double v = values[j];
    // Positions are spread evenly: 4 values over a width of 200 stand at offsets 0, 50, 100 and
    // 150. Line lengths are scaled between the smallest and the largest value: with values from 1
    // to 5 and a height of 100, a 3 reaches (3 - 1) * 100 / 4 = 50 from box.first.y, and the
    // smallest has no length.
    const double x = box.first.x + double(j) * width / n;
    const double y = box.first.y + (v - smallest) * height / (largest - smallest);
    // A value equal to the cutoff counts as high.
    vgi_set_color(g, v < set->m_plsCutoff ? kTagLow : kTagHigh);
    vgi_line(g, int(std::lround(x)), box.first.y, int(std::lround(x)), int(std::lround(y)));
  }
}

void AnalysisSetABStatComponent::mDrawSeparability(vgc* g) {
  if (m_closing || !g) return;
  vgi_clear(g, kTagBackground);
  const StatisticalAnalysisSet* set = mGetStatSet();
  // Uses the same condition as separable in mUpdate, and also needs values from a run, since
  // without them the separability has no result behind it.
  if (!set || set->m_method != StatisticalAnalysisSet::STAT_PLS || !(set->m_useConvergence || set->m_useJackknife) ||
      set->m_plsValues.empty())
    return;
  Imgbox box;
  if (!inset_area(g, box)) return;
  const double fraction = std::clamp(double(set->m_separability), 0.0, 100.0) / 100.0;
  // The split divides the width in proportion to the separability: from x = 10 to 210, a value of
  // 75 gives 10 + 200 * 0.75 = 160. The clamp above keeps it inside the box.
  const int split = box.first.x + int(std::lround((box.last.x - box.first.x) * fraction));
  vgi_set_color(g, kTagHigh);
  // The strict tests leave out an empty part: at 0 only the low colour is drawn, at 100 only the
  // high one.
  if (split > box.first.x) vgi_fill_rect(g, box.first.x, box.first.y, split, box.last.y);
  vgi_set_color(g, kTagLow);
  if (split < box.last.x) vgi_fill_rect(g, split, box.first.y, box.last.x, box.last.y);
}
