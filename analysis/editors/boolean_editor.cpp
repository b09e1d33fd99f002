/*
 * Runs the panel section that edits a Boolean analysis set: a list of lettered operand sets and a
 * choice of five ways to combine them. The constructor takes a fresh set from the manager and
 * adopts it as the working set, and control events then change that set directly. The list is only
 * a view of the set's operand ids, refilled when an edit begins and after an operand is added or
 * removed. A change made through a control ends in mRecompute and then mUpdate, which enables and
 * checks the controls to match the set.
 */
#include "analysis/editors/boolean_editor.h"

#include <cstdio>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"

namespace {

constexpr int32_t kBoolMethodRadioGroup = 33;
inline constexpr const char* kConfirmRemoveOne = "Confirm remove set";
inline constexpr const char* kConfirmRemoveMany = "Confirm remove %d sets";
// The question's buttons.
constexpr int kAnswerYes = 0;

// A, B ... Z, then AA, AB ...
std::string rowLetters(int index) {
  // Works from the last letter to the first. There is no letter for zero, so the quotient is
  // lowered by one at each step: 25 gives Z, while 26 gives A and then 26 / 26 - 1 = 0, a second
  // A, hence AA. Below 26 the step yields -1, which ends the loop. A negative index gives an empty
  // string.
  std::string letters;
  for (int i = index; i >= 0; i = i / 26 - 1) letters.insert(letters.begin(), char('A' + i % 26));
  return letters;
}

}  // namespace

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_boolean_editor(AnalysisSetEditorHost& host,
                                                                       int32_t firstIdent) {
  return std::make_unique<AnalysisSetBooleanComponent>(host, firstIdent);
}

AnalysisSetBooleanComponent::AnalysisSetBooleanComponent(AnalysisSetEditorHost& host, int32_t firstIdent)
    : AnalysisSetTemplateComponent(host, firstIdent) {
  // The range is inclusive: with a first ident of 100 the editor's own idents are 100 to 127, and
  // the list, at offset 28, starts at 128.
  m_lastIdent = firstIdent + kIdentCount - 1;
  BooleanAnalysisSet* set = m_manager->mCreateBooleanSet();
  mAdoptWorkingSet(set);
  set->m_method = BooleanAnalysisSet::BOOL_A_BUT_NOT_B;
  // Made here and not in mBuildControls, which uses m_list without testing it for null.
  m_list = std::make_unique<CMultiSelectList>(m_panel, mIdent(BOOL_LIST), kListRows, kListChars, true, 0);
  mFillList();
}

// Defined here because the header only forward-declares CMultiSelectList, and unique_ptr needs the
// complete type to delete it.
AnalysisSetBooleanComponent::~AnalysisSetBooleanComponent() = default;

BooleanAnalysisSet* AnalysisSetBooleanComponent::mGetBooleanSet() const {
  // The cast is unchecked and relies on the working set being of the Boolean kind. A null working
  // set stays null, and the methods here test for that.
  return static_cast<BooleanAnalysisSet*>(m_workingSet);
}

void AnalysisSetBooleanComponent::mAssignKindData(AnalysisSet& target, const AnalysisSet& source) {
  // Both sides are cast so that the Boolean kind's assignment is chosen, with the members that
  // kind adds. Neither cast is checked: both arguments must be Boolean sets.
  static_cast<BooleanAnalysisSet&>(target) = static_cast<const BooleanAnalysisSet&>(source);
}

void AnalysisSetBooleanComponent::mBeginEdit(AnalysisSet* set) {
  // The base class goes first, so that the list is filled from the working set as it stands once
  // the edit has begun.
  AnalysisSetTemplateComponent::mBeginEdit(set);
  mFillList();
}

std::string AnalysisSetBooleanComponent::mRowText(int index, const AnalysisSet& set) {
  const uint32_t count = set.mGetSpotCount();
  return rowLetters(index) + "  " + set.mGetName() + "   (" + std::to_string(count) + " spot" + (count == 1 ? "" : "s") +
         ")";
}

void AnalysisSetBooleanComponent::mFillList() {
  if (!m_list) return;
  m_list->mClearRows();
  BooleanAnalysisSet* set = mGetBooleanSet();
  if (set) {
    // The letter advances only for operands the manager finds, so an unknown id leaves no gap:
    // with the second of three missing, the rows read A and B. Each row carries its set id as
    // data, and mRemoveSelected removes by that id, not by the letter.
    int row = 0;
    for (int64_t id : set->mGetOperandIds())
      if (AnalysisSet* operand = m_manager->mFindSetById(id, false))
        m_list->mAddRowWithData(mRowText(row++, *operand).c_str(), 0, id);
  }
  // The constructor fills the list before its controls are built; at that point the rows are only
  // stored.
  if (m_list->mIsBuilt()) m_list->mRebuildRows();
}

void AnalysisSetBooleanComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  PanelBuilder compare = builder.mAddTitledFrame(mIdent(BOOL_COMPARE), rowMode, "Compare", TITLED_FRAME_ETCHED);
  PanelBuilder listFrame = compare.mAddFrame(mIdent(BOOL_LIST_FRAME), ROW_NEW);
  m_list->mBuildControls(listFrame, ROW_NEW);
  PanelBuilder buttons = compare.mAddFrame(mIdent(BOOL_BUTTONS), ROW_NEW);
  buttons.mAddButton(mIdent(BOOL_ADD), ROW_NEW, "Add set", 0);
  buttons.mAddButton(mIdent(BOOL_REMOVE), ROW_SAME, "Remove set", 0);

  PanelBuilder method = builder.mAddTitledFrame(mIdent(BOOL_METHOD), ROW_NEW, "Method", TITLED_FRAME_ETCHED);
  // The radio buttons of both columns share one group number, so the five of them form a single
  // choice. Each icon has an ident of its own, and mOnControlEvent treats it like the radio button
  // beside it.
  PanelBuilder first = method.mAddFrame(mIdent(BOOL_FIRST_COLUMN), ROW_NEW);
  first.mAddIconButton(mIdent(BOOL_A_BUT_NOT_B_ICON), ROW_NEW, "", kIconAButNotB, 0);
  first.mAddRadioButton(mIdent(BOOL_A_BUT_NOT_B), ROW_SAME, "In A and not in B", kBoolMethodRadioGroup, 0);
  first.mAddIconButton(mIdent(BOOL_NOT_A_BUT_B_ICON), ROW_NEW, "", kIconNotAButB, 0);
  first.mAddRadioButton(mIdent(BOOL_NOT_A_BUT_B), ROW_SAME, "Not in A and in B", kBoolMethodRadioGroup, 0);
  first.mAddIconButton(mIdent(BOOL_ONLY_A_OR_B_ICON), ROW_NEW, "", kIconOnlyAOrB, 0);
  first.mAddRadioButton(mIdent(BOOL_ONLY_A_OR_B), ROW_SAME, "In only A or only in B", kBoolMethodRadioGroup, 0);
  PanelBuilder second = method.mAddFrame(mIdent(BOOL_SECOND_COLUMN), ROW_SAME);
  second.mAddIconButton(mIdent(BOOL_INTERSECTION_ICON), ROW_NEW, "", kIconIntersection, 0);
  second.mAddRadioButton(mIdent(BOOL_INTERSECTION), ROW_SAME, "Intersection", kBoolMethodRadioGroup, 0);
  second.mAddIconButton(mIdent(BOOL_UNION_ICON), ROW_NEW, "", kIconUnion, 0);
  second.mAddRadioButton(mIdent(BOOL_UNION), ROW_SAME, "Union", kBoolMethodRadioGroup, 0);
  builder.mAddHelpButton(mIdent(BOOL_HELP), ROW_NEW, 0, 0);
}

// Neither evaluates the set nor updates the controls; mOnControlEvent does both afterwards. When
// the set refuses the operand, the list and the method stay as they were.
bool AnalysisSetBooleanComponent::mAddOperand(int64_t setId, const PlacementDesc* placement) {
  BooleanAnalysisSet* set = mGetBooleanSet();
  if (!set || !set->mAddOperandSet(setId, placement)) return false;
  mFillList();
  // mUpdate enables the pairwise methods for exactly two operands, so keeping one of them with a
  // third operand would leave a disabled button as the current choice.
  if (set->mGetOperandCount() > 2 && set->m_method != BooleanAnalysisSet::BOOL_INTERSECTION &&
      set->m_method != BooleanAnalysisSet::BOOL_UNION)
    set->m_method = BooleanAnalysisSet::BOOL_INTERSECTION;
  return true;
}

int AnalysisSetBooleanComponent::mRemoveSelected(const PlacementDesc* placement) {
  BooleanAnalysisSet* set = mGetBooleanSet();
  const int selected = m_list->mCountSelected();
  if (!set || selected == 0) return 0;
  // The longest text, with a ten-digit count, is 30 characters, and snprintf would cut anything
  // beyond the buffer.
  char question[64];
  if (selected == 1)
    std::snprintf(question, sizeof question, "%s", kConfirmRemoveOne);
  else
    std::snprintf(question, sizeof question, kConfirmRemoveMany, selected);
  if (alert_query_yes_no(question, nullptr, kAnswerYes, placement) != kAnswerYes) return 0;
  int removed = 0;
  // The rows keep their ids until mFillList rebuilds them, so taking operands out of the set does
  // not disturb the rows still to be visited. A row counts as removed only when the set reports
  // success.
  for (int row = m_list->mRowCount() - 1; row >= 0; --row)
    if (m_list->mIsSelected(row) && set->mRemoveOperandSet(m_list->mGetRowData(row))) ++removed;
  mFillList();
  return removed;
}

int AnalysisSetBooleanComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  BooleanAnalysisSet* set = mGetBooleanSet();
  if (!set) return PANEL_GO_ON;
  if (!mEventRoutedHere()) {
    mRecompute(true);
    return PANEL_GO_ON;
  }
  // Offsets make the cases independent of where the ident range starts: with a first ident of 100,
  // ident 116 is BOOL_INTERSECTION.
  switch (event.ident - m_firstIdent) {
    case BOOL_INTERSECTION:
    case BOOL_INTERSECTION_ICON: set->m_method = BooleanAnalysisSet::BOOL_INTERSECTION; break;
    case BOOL_NOT_A_BUT_B:
    case BOOL_NOT_A_BUT_B_ICON: set->m_method = BooleanAnalysisSet::BOOL_NOT_A_BUT_B; break;
    case BOOL_A_BUT_NOT_B:
    case BOOL_A_BUT_NOT_B_ICON: set->m_method = BooleanAnalysisSet::BOOL_A_BUT_NOT_B; break;
    case BOOL_UNION:
    case BOOL_UNION_ICON: set->m_method = BooleanAnalysisSet::BOOL_UNION; break;
    case BOOL_ONLY_A_OR_B:
    case BOOL_ONLY_A_OR_B_ICON: set->m_method = BooleanAnalysisSet::BOOL_ONLY_A_OR_ONLY_B; break;
    case BOOL_ADD: {
      // The list leaves out the sets already chosen (the working set is
      // never listed).
      std::vector<int64_t> exclusions = set->mGetOperandIds();
      exclusions.push_back(set->m_setId);
      AnalysisSet* chosen = m_manager->mSelectSetDialog(&placement, exclusions);
      if (chosen) mAddOperand(chosen->m_setId, &placement);
      break;
    }
    case BOOL_REMOVE: mRemoveSelected(&placement); break;
    case BOOL_HELP: mShowHelp(); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  mRecompute(true);
  mUpdate();
  return PANEL_GO_ON;
}

int AnalysisSetBooleanComponent::mUpdate() {
  BooleanAnalysisSet* set = mGetBooleanSet();
  if (!set || !m_panel || !m_panel->mGetRecord()) return 0;
  m_panel->mEnableControl(mIdent(BOOL_REMOVE), m_list->mCountSelected() > 0);
  const int operands = set->mGetOperandCount();
  // With 0 or 1 operands there is nothing to combine and no method is enabled; 2 enable all five,
  // and 3 or more leave intersection and union.
  const bool any = operands > 1, pair = operands == 2;
  m_panel->mEnableControl(mIdent(BOOL_METHOD), any);
  for (int32_t offset : {BOOL_INTERSECTION, BOOL_INTERSECTION_ICON, BOOL_UNION, BOOL_UNION_ICON})
    m_panel->mEnableControl(mIdent(offset), any);
  for (int32_t offset : {BOOL_NOT_A_BUT_B, BOOL_NOT_A_BUT_B_ICON, BOOL_A_BUT_NOT_B, BOOL_A_BUT_NOT_B_ICON,
                         BOOL_ONLY_A_OR_B, BOOL_ONLY_A_OR_B_ICON})
    m_panel->mEnableControl(mIdent(offset), pair);
  // Ties each stored method to its radio button, so the two enums need not share an order. A
  // method without an entry checks nothing.
  struct Radio {
    int32_t method, offset;
  } const radios[] = {{BooleanAnalysisSet::BOOL_INTERSECTION, BOOL_INTERSECTION},
                      {BooleanAnalysisSet::BOOL_NOT_A_BUT_B, BOOL_NOT_A_BUT_B},
                      {BooleanAnalysisSet::BOOL_A_BUT_NOT_B, BOOL_A_BUT_NOT_B},
                      {BooleanAnalysisSet::BOOL_UNION, BOOL_UNION},
                      {BooleanAnalysisSet::BOOL_ONLY_A_OR_ONLY_B, BOOL_ONLY_A_OR_B}};
  for (const Radio& r : radios)
    if (r.method == set->m_method) m_panel->mSetChecked(mIdent(r.offset), true);
  return 0;
}
