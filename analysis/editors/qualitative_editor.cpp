/*
 * Runs the panel section that edits a qualitative analysis set, comparing operands A and B by an
 * on-in-A or on-in-B method and a fold factor over the background. The Compare frame and the
 * operand handling come from AnalysisSetABComponent; the method buttons and the factor field are
 * added here. An accepted change is written into the working set and passed to mRecompute, which
 * evaluates the set and updates the controls. The flag m_typingFold links the text handler with
 * mUpdate, so that an update caused by typing leaves the field alone.
 */
#include "analysis/editors/qualitative_editor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"

namespace {

constexpr int32_t kQualitCompareRadioGroup = 31;
constexpr int32_t kQualitMethodRadioGroup = 32;
inline constexpr const char* kFoldLabel = "Min. fold over background";

}  // namespace

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_qualit_editor(AnalysisSetEditorHost& host,
                                                                      int32_t firstIdent) {
  return std::make_unique<AnalysisSetABQualitComponent>(host, firstIdent);
}

// QUALIT_COMPARE tells the base class where the Compare frame's idents start within this editor's
// range. The static_assert in the header holds the QUALIT_ offsets to that layout, so moving one
// means moving the others.
AnalysisSetABQualitComponent::AnalysisSetABQualitComponent(AnalysisSetEditorHost& host, int32_t firstIdent)
    : AnalysisSetABComponent(host, firstIdent, QUALIT_COMPARE) {
  m_lastIdent = firstIdent + kIdentCount - 1;
  QualitativeAnalysisSet* set = m_manager->mCreateQualitativeSet();
  mAdoptWorkingSet(set);
  set->m_method = QualitativeAnalysisSet::QUALIT_ON_IN_A;
  set->m_qualitFactor = kNewSetFactor;
}

// Unchecked cast that relies on the working set being of the qualitative kind; null stays null.
QualitativeAnalysisSet* AnalysisSetABQualitComponent::mGetQualitSet() const {
  return static_cast<QualitativeAnalysisSet*>(m_workingSet);
}

void AnalysisSetABQualitComponent::mAssignKindData(AnalysisSet& target, const AnalysisSet& source) {
  static_cast<QualitativeAnalysisSet&>(target) = static_cast<const QualitativeAnalysisSet&>(source);
}

// Evaluation comes first, so that the controls and the host's views show the new result. mUpdate
// is called in here, which is why the handlers below do not call it again after a recompute.
void AnalysisSetABQualitComponent::mRecompute(bool refresh) {
  if (m_workingSet) m_workingSet->mEvaluate();
  mUpdate();
  if (refresh) {
    m_host.mRefreshViews();
    m_host.mUpdateHostControls();
  }
}

void AnalysisSetABQualitComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  mBuildCompareFrame(builder, rowMode, kQualitCompareRadioGroup, true);

  PanelBuilder method = builder.mAddTitledFrame(mIdent(QUALIT_METHOD), ROW_NEW, "Method", TITLED_FRAME_ETCHED);
  PanelBuilder methods = method.mAddFrame(mIdent(QUALIT_METHODS), ROW_NEW);
  methods.mAddIconButton(mIdent(QUALIT_ON_IN_B_ICON), ROW_NEW, "", kIconOnInB, 0);
  methods.mAddRadioButton(mIdent(QUALIT_ON_IN_B), ROW_SAME, "On in B", kQualitMethodRadioGroup, 0);
  methods.mAddIconButton(mIdent(QUALIT_ON_IN_A_ICON), ROW_NEW, "", kIconOnInA, 0);
  methods.mAddRadioButton(mIdent(QUALIT_ON_IN_A), ROW_SAME, "On in A", kQualitMethodRadioGroup, 0);

  PanelBuilder fold = builder.mAddFrame(mIdent(QUALIT_FOLD_FRAME), ROW_NEW);
  fold.mAddLabel(mIdent(QUALIT_FOLD_LABEL), ROW_NEW, kFoldLabel);
  fold.mAddTextInput(mIdent(QUALIT_FOLD), ROW_SAME, m_foldText, int(sizeof m_foldText), kFoldChars);
}

int AnalysisSetABQualitComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  QualitativeAnalysisSet* set = mGetQualitSet();
  if (!set) return PANEL_GO_ON;
  if (!mEventRoutedHere()) {
    mRecompute(true);
    return PANEL_GO_ON;
  }
  switch (event.ident - m_firstIdent) {
    case QUALIT_GELS: mSetCompareType(*set, SQ_OPERAND_GELS); break;
    case QUALIT_GROUPS: mSetCompareType(*set, SQ_OPERAND_REPLICATES); break;
    case QUALIT_CLASSES: mSetCompareType(*set, SQ_OPERAND_CLASSES); break;
    // A pick that returns false leaves before the recompute, as there is no new operand to
    // evaluate.
    case QUALIT_A_PICK:
      if (!mPickOperand(set->m_operandA, mIdent(QUALIT_A_FIELD))) return PANEL_GO_ON;
      break;
    case QUALIT_B_PICK:
      if (!mPickOperand(set->m_operandB, mIdent(QUALIT_B_FIELD))) return PANEL_GO_ON;
      break;
    case QUALIT_ON_IN_A:
    case QUALIT_ON_IN_A_ICON: set->m_method = QualitativeAnalysisSet::QUALIT_ON_IN_A; break;
    case QUALIT_ON_IN_B:
    case QUALIT_ON_IN_B_ICON: set->m_method = QualitativeAnalysisSet::QUALIT_ON_IN_B; break;
    default: return PANEL_GO_ON;
  }
  mRecompute(true);
  return PANEL_GO_ON;
}

int AnalysisSetABQualitComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  QualitativeAnalysisSet* set = mGetQualitSet();
  if (!set) return PANEL_GO_ON;
  if (!mEventRoutedHere()) {
    mRecompute(true);
    return PANEL_GO_ON;
  }
  if (event.ident != mIdent(QUALIT_FOLD)) return PANEL_GO_ON;
  // The leading number of the field, 0 without one; "inf" or "nan" would
  // make every comparison with the background meaningless: refused.
  const double factor = std::strtod(m_foldText, nullptr);
  if (!std::isfinite(factor)) {
    // The alert is placed over the panel when there is one; otherwise it gets a null placement.
    PlacementDesc placement = m_panel ? m_panel->mPlacementOverPanel() : PlacementDesc{};
    alert_kind(ALERT_KIND_ALERT, kFoldLabel, m_foldText, m_panel ? &placement : nullptr);
    // m_typingFold is false here, so this puts the stored factor back in place of the refused
    // text.
    mUpdate();
    return PANEL_GO_ON;
  }
  set->m_qualitFactor = float(factor);
  // The field keeps what is being typed; it shows the factor once another
  // change updates the controls.
  m_typingFold = true;
  // mRecompute reaches mUpdate while the flag is set. Typing "2." stores 2 and leaves "2." in the
  // field, where a rewrite would turn it into "2.0" in the middle of the entry. The flag has to
  // drop right afterwards, or later updates would not show the stored factor.
  mRecompute(true);
  m_typingFold = false;
  return PANEL_GO_ON;
}

int AnalysisSetABQualitComponent::mUpdate() {
  QualitativeAnalysisSet* set = mGetQualitSet();
  if (!set || !m_panel || !m_panel->mGetRecord()) return 0;
  mShowOperands(*set);
  // Shows one decimal, while the set keeps the factor as it was entered. The buffer has room for
  // six characters and the terminator, for example "9999.9".
  if (!m_typingFold) std::snprintf(m_foldText, sizeof m_foldText, "%.1f", double(set->m_qualitFactor));
  m_panel->mRefreshControl(mIdent(QUALIT_FOLD), false);
  mCheckCompareKind(set->m_oprndType);
  // A method other than these two leaves the radio buttons as they are.
  if (set->m_method == QualitativeAnalysisSet::QUALIT_ON_IN_A || set->m_method == QualitativeAnalysisSet::QUALIT_ON_IN_B)
    m_panel->mSetChecked(mIdent(set->m_method == QualitativeAnalysisSet::QUALIT_ON_IN_A ? QUALIT_ON_IN_A : QUALIT_ON_IN_B),
                         true);
  return 0;
}
