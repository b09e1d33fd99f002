/*
 * Edits an arbitrary analysis set by changing a working set that the constructor gets from the
 * manager. Control events pick the method, arm a spot pick, import a list or choose the member
 * operand, and mUpdate then copies the working set's state back to the controls. Spot clicks take
 * a separate path: mOnMasterSpotPicked turns the clicked spot into a master spot and
 * mPickMasterSpot adds or removes it. The two paths share the working set and m_pickMode, so a
 * pick changes nothing until one of the two pick buttons has set the mode.
 */
#include "analysis/editors/arbitrary_editor.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "analysis/analysis_set_manager.h"
#include "analysis/editors/analysis_template_panel.h"
#include "analysis/operand_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "workset/items/wsitem.h"

namespace {

// The four method radio buttons share this group number; the add and remove buttons are plain
// buttons outside it.
constexpr int32_t kArbitMethodRadioGroup = 35;
// The commands the editor puts on the mouse button, and takes off again
// (a command the user assigned meanwhile stays).
constexpr int32_t kPickCommands[] = {kAtpCmdAddSpot, kAtpCmdRemoveSpot};

void clearPickCommands() { mouse_clear_commands(kPickCommands, int(std::size(kPickCommands))); }
// A pick needs an experiment with its master's spots.
constexpr uint32_t kArbitPickContext = CTX_MSET_LOADED | CTX_MASTER_SPOTS;
inline constexpr const char* kAddGuide = "Select the spots on the master image which should be added to the set.";
inline constexpr const char* kRemoveGuide = "Select the spots on the master image which should be removed from the set.";
inline constexpr const char* kCannotAdd = "Unable to add spots";
// The %s receives the name of the dialog's experiment, not that of the clicked gel.
inline constexpr const char* kOtherExperiment = "This gel is not part of the Experiment '%s'";
inline constexpr const char* kGelNotMatched = "This gel is not matched.";
inline constexpr const char* kSpotNotMatched = "This spot is not matched.";
inline constexpr const char* kAlreadyInSet = "This spot is already in the set.";
inline constexpr const char* kNotInSet = "This spot is not in the set.";

}  // namespace

// The caller owns the editor; the host is taken by reference and must outlive it.
std::unique_ptr<AnalysisSetTemplateComponent> aset_make_arbitrary_editor(AnalysisSetEditorHost& host,
                                                                         int32_t firstIdent) {
  return std::make_unique<AnalysisSetArbitComponent>(host, firstIdent);
}

AnalysisSetArbitComponent::AnalysisSetArbitComponent(AnalysisSetEditorHost& host, int32_t firstIdent)
    : AnalysisSetTemplateComponent(host, firstIdent) {
  // Last ident of the editor's range, inclusive: with firstIdent 9000 and 15 idents it is 9014, so
  // offsets 0 to 14 belong to this editor.
  m_lastIdent = firstIdent + kIdentCount - 1;
  ArbitraryAnalysisSet* set = m_manager->mCreateArbitrarySet();
  mAdoptWorkingSet(set);
  // A fresh set starts with the hand-picked method, the one under which mUpdate enables the pick
  // buttons.
  set->m_method = ArbitraryAnalysisSet::ARBIT_NO_SPOTS;
}

AnalysisSetArbitComponent::~AnalysisSetArbitComponent() {
  // The pick commands mean nothing once the editor is gone.
  clearPickCommands();
}

ArbitraryAnalysisSet* AnalysisSetArbitComponent::mGetArbitSet() const {
  // The unchecked cast holds because the constructor adopts an ArbitraryAnalysisSet; a null
  // working set stays null, which callers test for.
  return static_cast<ArbitraryAnalysisSet*>(m_workingSet);
}

void AnalysisSetArbitComponent::mAssignKindData(AnalysisSet& target, const AnalysisSet& source) {
  // The casts select ArbitraryAnalysisSet's own assignment. Nothing is checked at run time, so
  // both arguments must really be arbitrary sets.
  static_cast<ArbitraryAnalysisSet&>(target) = static_cast<const ArbitraryAnalysisSet&>(source);
}

void AnalysisSetArbitComponent::mBuildControls(PanelBuilder& builder, int rowMode) {
  PanelBuilder operand = builder.mAddTitledFrame(mIdent(ARBIT_OPERAND), rowMode, "Operand", TITLED_FRAME_ETCHED);
  operand.mAddLabel(mIdent(ARBIT_MEMBER_LABEL), ROW_NEW, "Member");
  // The field is given m_memberName as its buffer; mUpdate rewrites that text and then refreshes
  // the control.
  operand.mAddComboField(mIdent(ARBIT_MEMBER_FIELD), mIdent(ARBIT_MEMBER_PICK), ROW_SAME, m_memberName,
                         int(sizeof m_memberName), kAsetOperandFieldChars);
  PanelBuilder method = builder.mAddTitledFrame(mIdent(ARBIT_METHOD), ROW_NEW, "Method", TITLED_FRAME_ETCHED);
  method.mAddRadioButton(mIdent(ARBIT_NO_SPOTS), ROW_NEW, "No spots", kArbitMethodRadioGroup, 0);
  // This button and the remove button belong to the "No spots" method, although the remove button
  // shares its row with "All spots in member"; mUpdate enables both by method, not by position.
  if (pel* add = method.mAddButton(mIdent(ARBIT_ADD_SPOTS), ROW_SAME, "Add spots to set", 0, 0, kIconAddSpots))
    add->mSetMessage(kAddGuide);
  method.mAddRadioButton(mIdent(ARBIT_ALL_IN_MEMBER), ROW_NEW, "All spots in member", kArbitMethodRadioGroup, 0);
  if (pel* remove = method.mAddButton(mIdent(ARBIT_REMOVE_SPOTS), ROW_SAME, "Remove spots from set", 0, 0,
                                      kIconRemoveSpots))
    remove->mSetMessage(kRemoveGuide);
  method.mAddRadioButton(mIdent(ARBIT_SATURATED), ROW_NEW, "Saturated spots", kArbitMethodRadioGroup, 0);
  method.mAddRadioButton(mIdent(ARBIT_IMPORT), ROW_NEW, "Import list of SSPs from text file", kArbitMethodRadioGroup,
                         0);
  builder.mAddHelpButton(mIdent(ARBIT_HELP), ROW_NEW, 0, 0);
}

// Every method change also empties the operand, so choosing "All spots in member" a second time
// drops the member picked before. With clearMouse the pick commands leave the mouse button and the
// mode returns to PICK_NONE together, so later clicks cannot alter a set that is no longer
// hand-picked.
void AnalysisSetArbitComponent::mSetMethod(int32_t method, bool clearMouse) {
  ArbitraryAnalysisSet* set = mGetArbitSet();
  set->m_method = method;
  AnalysisSetOperand empty(m_manager->mGetHeap());
  set->m_operand = empty;
  if (clearMouse) {
    clearPickCommands();
    m_pickMode = PICK_NONE;
  }
}

int AnalysisSetArbitComponent::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  ArbitraryAnalysisSet* set = mGetArbitSet();
  if (!set) return PANEL_GO_ON;
  // An event that was not routed to this editor still recomputes the working set, but leaves the
  // editor's controls as they are.
  if (!mEventRoutedHere()) {
    mRecompute(true);
    return PANEL_GO_ON;
  }
  // Works on offsets: with first ident 9000, control 9004 gives 4, ARBIT_ADD_SPOTS.
  switch (event.ident - m_firstIdent) {
    // Passing false keeps an armed pick command and its mode, since picking stays valid under this
    // method.
    case ARBIT_NO_SPOTS: mSetMethod(ArbitraryAnalysisSet::ARBIT_NO_SPOTS, false); break;
    case ARBIT_ADD_SPOTS:
      // Pressing the button only arms the pick; the set changes later, when a click arrives. The
      // mode must be set along with the command, because mPickMasterSpot goes by the mode and
      // never looks at which command was run.
      m_pickMode = PICK_ADD;
      mouse_assign_command(kMouseRow, kAtpCmdAddSpot);
      return PANEL_GO_ON;
    case ARBIT_REMOVE_SPOTS:
      m_pickMode = PICK_REMOVE;
      mouse_assign_command(kMouseRow, kAtpCmdRemoveSpot);
      return PANEL_GO_ON;
    case ARBIT_ALL_IN_MEMBER: mSetMethod(ArbitraryAnalysisSet::ARBIT_ALL_IN_MEMBER, true); break;
    case ARBIT_SATURATED: mSetMethod(ArbitraryAnalysisSet::ARBIT_SATURATED, true); break;
    case ARBIT_IMPORT:
      mSetMethod(ArbitraryAnalysisSet::ARBIT_IMPORTED, true);
      // A successful import returns here and so skips the mRecompute after the switch; a failed
      // one goes through it.
      if (set->mImportSspList(&placement)) {
        m_host.mShowDescription(set->mGetDescription());
        mUpdate();
        m_host.mRefreshViews();
        return PANEL_GO_ON;
      }
      // Nothing imported: back to the hand-picked set.
      set->m_method = ArbitraryAnalysisSet::ARBIT_NO_SPOTS;
      // The pick mode was already cleared by mSetMethod, so the user has to press a pick button
      // again.
      break;
    case ARBIT_MEMBER_PICK:
      // Without a new operand, nothing is recomputed or redrawn.
      if (!mPickOperand(set->m_operand, mIdent(ARBIT_MEMBER_FIELD))) return PANEL_GO_ON;
      break;
    case ARBIT_HELP: mShowHelp(); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  mRecompute(true);
  mUpdate();
  return PANEL_GO_ON;
}

int AnalysisSetArbitComponent::mPickMasterSpot(int masterSpot, const PlacementDesc* placement) {
  ArbitraryAnalysisSet* set = mGetArbitSet();
  // Spot 0 is a valid index; only negative numbers are refused, without an alert.
  if (!set || masterSpot < 0) return -1;
  if (m_pickMode == PICK_ADD) {
    if (set->mContainsSpot(masterSpot)) {
      alert_message(kAlreadyInSet, nullptr, placement);
      return -1;
    }
    set->mAddSpot(masterSpot);
    return 0;
  }
  if (m_pickMode == PICK_REMOVE) {
    if (!set->mRemoveSpot(masterSpot)) {
      alert_message(kNotInSet, nullptr, placement);
      return -1;
    }
    return 0;
  }
  // With no pick armed, the click is refused without an alert.
  return -1;
}

int AnalysisSetArbitComponent::mOnMasterSpotPicked(const CommandRecord* command) {
  if (!command) return -1;
  CommandContext* context = fun_check_context(const_cast<CommandRecord*>(command), kArbitPickContext);
  if (!context) return -1;
  MatchSet* experiment = m_host.mGetMatchSet();
  // Spot numbers are only meaningful within one experiment, so a click on a gel of another one is
  // refused before any spot is looked up.
  if (context->mset != experiment) {
    Wsitem* item = m_host.mGetExperimentItem();
    char detail[256];
    std::snprintf(detail, sizeof detail, kOtherExperiment, item ? item->mName().c_str() : "");
    alert_message(kCannotAdd, detail, context->placement);
    return -1;
  }
  // The index found here counts in the clicked gel's own spots, which need not be the master's.
  const int spot = gsp_spot_at_cursor(command, GSP_VALID, true);
  if (spot < 0) return -1;
  // Further alerts stand at the spot.
  PlacementDesc at{};
  at.mAtPoint(command->window, Imgloc{command->x, command->y}, 0);
  int masterSpot = spot;
  // Gel spots 0 are the master's, and a click there needs no translation. On another gel the
  // reverse match gives the master spot: if member spot 12 is matched to master spot 40, 40 is
  // passed on.
  if (context->gel_spots != experiment->mGetGelSpots(0)) {
    SpotMatchList* list = context->master_matches;
    if (!list) {
      alert_message(kGelNotMatched, nullptr, &at);
      return -1;
    }
    masterSpot = list->mGetReverseMatch(spot);
    if (masterSpot < 0) {
      alert_message(kSpotNotMatched, nullptr, &at);
      return -1;
    }
  }
  return mPickMasterSpot(masterSpot, &at);
}

int AnalysisSetArbitComponent::mUpdate() {
  ArbitraryAnalysisSet* set = mGetArbitSet();
  // Until the panel has its record there are no controls to update.
  if (!set || !m_panel || !m_panel->mGetRecord()) return 0;
  const bool member = set->m_method == ArbitraryAnalysisSet::ARBIT_ALL_IN_MEMBER;
  // The member name is blanked for the other methods, so no stale name stays in the disabled
  // field.
  std::snprintf(m_memberName, sizeof m_memberName, "%s", member ? mOperandFieldText(set->m_operand).c_str() : "");
  m_panel->mEnableControl(mIdent(ARBIT_OPERAND), member);
  m_panel->mRefreshControl(mIdent(ARBIT_MEMBER_FIELD), false);
  const bool picked = set->m_method == ArbitraryAnalysisSet::ARBIT_NO_SPOTS;
  m_panel->mEnableControl(mIdent(ARBIT_ADD_SPOTS), picked);
  m_panel->mEnableControl(mIdent(ARBIT_REMOVE_SPOTS), picked);
  struct Radio {
    // Methods and control offsets are separate numberings, so this table pairs them.
    int32_t method, offset;
  } const radios[] = {{ArbitraryAnalysisSet::ARBIT_NO_SPOTS, ARBIT_NO_SPOTS},
                      {ArbitraryAnalysisSet::ARBIT_ALL_IN_MEMBER, ARBIT_ALL_IN_MEMBER},
                      {ArbitraryAnalysisSet::ARBIT_IMPORTED, ARBIT_IMPORT},
                      {ArbitraryAnalysisSet::ARBIT_SATURATED, ARBIT_SATURATED}};
  for (const Radio& r : radios)
    if (r.method == set->m_method) m_panel->mSetChecked(mIdent(r.offset), true);
  return 0;
}
