/*
 * Runs the panel section that edits a matching analysis set: spots matched to every member,
 * unmatched in a limited number of members, or unique to one picked member. Control and text
 * events write into the working set, and mUpdate copies the set back into the two text buffers and
 * the radio buttons. A typed count goes through mTakeCount, which also switches the method, so
 * entering a number selects the choice it belongs to.
 */
#include "analysis/editors/matching_editor.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"

namespace {

constexpr int32_t kMatchMethodRadioGroup = 34;
inline constexpr const char* kInvalidInput = "Invalid input";

}  // namespace

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_matching_editor(AnalysisSetEditorHost& host,
                                                                        int32_t firstIdent) {
  return std::make_unique<AnalysisSetMatchComponent>(host, firstIdent);
}

AnalysisSetMatchComponent::AnalysisSetMatchComponent(AnalysisSetEditorHost& host, int32_t firstIdent)
    : AnalysisSetTemplateComponent(host, firstIdent) {
  m_lastIdent = firstIdent + kIdentCount - 1;
  MatchingAnalysisSet* set = m_manager->mCreateMatchingSet();
  mAdoptWorkingSet(set);
  set->m_method = MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER;
  set->m_unMatchCount = 0;
}

MatchingAnalysisSet* AnalysisSetMatchComponent::mGetMatchingSet() const {
  // Unchecked cast: the working set must be of the matching kind. Null passes through, and callers
  // test for it, except mSetMethod.
  return static_cast<MatchingAnalysisSet*>(m_workingSet);
}

void AnalysisSetMatchComponent::mAssignKindData(AnalysisSet& target, const AnalysisSet& source) {
  static_cast<MatchingAnalysisSet&>(target) = static_cast<const MatchingAnalysisSet&>(source);
}

void AnalysisSetMatchComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  PanelBuilder operand = builder.mAddTitledFrame(mIdent(MATCH_OPERAND), rowMode, "Operand", TITLED_FRAME_ETCHED);
  operand.mAddLabel(mIdent(MATCH_MEMBER_LABEL), ROW_NEW, "Member");
  // The field works on m_memberName, a member of the editor, as the count field does on
  // m_countText. The editor must therefore stay alive as long as the controls do.
  operand.mAddComboField(mIdent(MATCH_MEMBER_FIELD), mIdent(MATCH_MEMBER_PICK), ROW_SAME, m_memberName,
                         int(sizeof m_memberName), kAsetOperandFieldChars);
  PanelBuilder method = builder.mAddTitledFrame(mIdent(MATCH_METHOD), ROW_NEW, "Method", TITLED_FRAME_ETCHED);
  method.mAddRadioButton(mIdent(MATCH_EVERY), ROW_NEW, "Spots matched to every member", kMatchMethodRadioGroup, 0);
  method.mAddRadioButton(mIdent(MATCH_AT_MOST), ROW_NEW, "Spots unmatched in no more than ", kMatchMethodRadioGroup, 0);
  method.mAddTextInput(mIdent(MATCH_COUNT), ROW_SAME, m_countText, int(sizeof m_countText), kCountChars);
  method.mAddLabel(mIdent(MATCH_COUNT_LABEL), ROW_SAME, "members");
  method.mAddRadioButton(mIdent(MATCH_UNIQUE), ROW_NEW, "Spots unique to member", kMatchMethodRadioGroup, 0);
  builder.mAddHelpButton(mIdent(MATCH_HELP), ROW_NEW, 0, 0);
}

int AnalysisSetMatchComponent::mOnOpened() {
  // The set is evaluated with refresh off on opening; mUpdate then fills the fields from it.
  mRecompute(false);
  mUpdate();
  return 0;
}

// Needs a working set: it makes no null test, because mOnControlEvent has already returned without
// one.
void AnalysisSetMatchComponent::mSetMethod(int32_t method) {
  MatchingAnalysisSet* set = mGetMatchingSet();
  set->m_method = method;
  // Each choice of a method clears the operand, even a click on the method already chosen, so a
  // member picked earlier has to be picked again.
  AnalysisSetOperand empty(m_manager->mGetHeap());
  set->m_operand = empty;
}

int AnalysisSetMatchComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  MatchingAnalysisSet* set = mGetMatchingSet();
  if (!set) return PANEL_GO_ON;
  if (!mEventRoutedHere()) {
    mRecompute(true);
    return PANEL_GO_ON;
  }
  switch (event.ident - m_firstIdent) {
    case MATCH_EVERY: mSetMethod(MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER); break;
    case MATCH_UNIQUE: mSetMethod(MatchingAnalysisSet::MATCH_UNIQUE_TO_MEMBER); break;
    case MATCH_AT_MOST: mSetMethod(MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST); break;
    case MATCH_MEMBER_PICK:
      // Without a picked member there is nothing new to evaluate, so the handler leaves before the
      // recompute.
      if (!mPickOperand(set->m_operand, mIdent(MATCH_MEMBER_FIELD))) return PANEL_GO_ON;
      break;
    case MATCH_HELP: mShowHelp(); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  mRecompute(true);
  mUpdate();
  return PANEL_GO_ON;
}

bool AnalysisSetMatchComponent::mTakeCount(const char* text, const PlacementDesc* placement) {
  MatchingAnalysisSet* set = mGetMatchingSet();
  MatchSet* mset = m_host.mGetMatchSet();
  if (!set || !mset) return false;
  // The upper limit is one less than the number of used members: with 5 of them, 0 to 4 are
  // accepted and 5 is refused.
  const int members = mset->mUsedMemberCount();
  // strtol reports overflow through errno and does not clear it on success, so an old ERANGE would
  // make a good number look too large.
  errno = 0;
  char* end = nullptr;
  const long typed = std::strtol(text ? text : "", &end, 10);
  // An end equal to the start means that no digits were read. Text after the digits is ignored, so
  // "3x" counts as 3.
  const bool number = end != text && errno != ERANGE;
  if (!number || typed < 0 || typed > long(members) - 1) {
    const std::string detail = "Please enter a value between 0 and " + std::to_string(members - 1) + ".";
    alert_message(kInvalidInput, detail.c_str(), placement);
    return false;
  }
  set->m_unMatchCount = int32_t(typed);
  set->m_method = MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST;
  return true;
}

int AnalysisSetMatchComponent::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (!mGetMatchingSet()) return PANEL_GO_ON;
  if (!mEventRoutedHere()) {
    mRecompute(true);
    return PANEL_GO_ON;
  }
  if (event.ident != mIdent(MATCH_COUNT)) return PANEL_GO_ON;
  // A refused entry skips the evaluation, but mUpdate still runs and writes the stored count over
  // what was typed.
  if (mTakeCount(m_countText, &placement)) mRecompute(true);
  mUpdate();
  return PANEL_GO_ON;
}

int AnalysisSetMatchComponent::mUpdate() {
  MatchingAnalysisSet* set = mGetMatchingSet();
  if (!set || !m_panel || !m_panel->mGetRecord()) return 0;
  const bool unique = set->m_method == MatchingAnalysisSet::MATCH_UNIQUE_TO_MEMBER;
  // The name is shown for the unique method alone and is blank for the others. A name longer than
  // the buffer is cut, and the text stays terminated.
  std::snprintf(m_memberName, sizeof m_memberName, "%s", unique ? mOperandFieldText(set->m_operand).c_str() : "");
  m_panel->mEnableControl(mIdent(MATCH_OPERAND), unique);
  m_panel->mRefreshControl(mIdent(MATCH_MEMBER_FIELD), false);
  std::snprintf(m_countText, sizeof m_countText, "%d", int(set->m_unMatchCount));
  m_panel->mRefreshControl(mIdent(MATCH_COUNT), false);
  // No control in the enum has offset 0, so 0 can stand for a method without a radio button, and
  // then nothing is checked.
  const int32_t radio = set->m_method == MatchingAnalysisSet::MATCH_IN_EVERY_MEMBER    ? MATCH_EVERY
                        : set->m_method == MatchingAnalysisSet::MATCH_UNIQUE_TO_MEMBER ? MATCH_UNIQUE
                        : set->m_method == MatchingAnalysisSet::MATCH_UNMATCHED_AT_MOST ? MATCH_AT_MOST
                                                                                        : 0;
  if (radio) m_panel->mSetChecked(mIdent(radio), true);
  return 0;
}
