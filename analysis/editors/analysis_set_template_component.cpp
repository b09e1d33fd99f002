/*
 * Maps each registered set kind to the factory of its editor, and carries out the work the editors
 * share on a working set held by the experiment's set manager. An editor adopts a working set,
 * copies the data of an existing set into it when editing, and evaluates it again as options
 * change. A commit either copies the working set back into the edited set, found by id, or
 * releases it as a regular set. Commit and discard both leave the working set pointer null, so
 * destruction deletes just a set that was neither committed nor discarded.
 */
#include "analysis/editors/analysis_set_template_component.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/named_heap.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "quantities/spot_quantity_source.h"
#include "window/menus/guide_panels.h"
#include "workset/items/wsitem.h"

namespace {

// The editor registry: one factory per kind.
struct EditorRegistry {
  std::map<int32_t, AnalysisSetEditorFactory> factories;
};

// The state is constructed on the first call, so registrations made by static initialisers
// elsewhere do not depend on initialisation order.
EditorRegistry& registry() {
  static EditorRegistry state;
  return state;
}

}  // namespace

void aset_register_editor(int32_t setType, AnalysisSetEditorFactory factory) {
  if (factory)
    registry().factories[setType] = factory;
  else
    registry().factories.erase(setType);
}

AnalysisSetEditorFactory aset_editor_factory(int32_t setType) {
  auto it = registry().factories.find(setType);
  return it == registry().factories.end() ? nullptr : it->second;
}

std::unique_ptr<AnalysisSetTemplateComponent> aset_make_editor(int32_t setType, AnalysisSetEditorHost& host,
                                                               int32_t firstIdent) {
  AnalysisSetEditorFactory factory = aset_editor_factory(setType);
  return factory ? factory(host, firstIdent) : nullptr;
}

void aset_reset_editor_registry() { registry() = EditorRegistry{}; }

// ---------------------------------------------------------------------------

AnalysisSetTemplateComponent::AnalysisSetTemplateComponent(AnalysisSetEditorHost& host, int32_t firstIdent)
    : CPanelComponent(host.mGetHostPanel(), firstIdent), m_host(host) {
  // A throw from here runs the base's destructor but not this class's own; no working set has been
  // adopted yet, so none is left behind.
  MatchSet* experiment = host.mGetMatchSet();
  m_manager = experiment ? aset_get_manager(experiment) : nullptr;
  if (!m_manager) throw CTLException();
}

// During destruction the call reaches this class's version, not an override in a deriving editor.
// After a commit it finds null and deletes nothing.
AnalysisSetTemplateComponent::~AnalysisSetTemplateComponent() { mDiscardWorkingSet(); }

void AnalysisSetTemplateComponent::mAdoptWorkingSet(AnalysisSet* set) {
  m_workingSet = set;
  if (!set) return;
  m_manager->mSetWorking(set, true);
  set->m_loading = true;
  set->mSetName(set->mGetTypeShortName());
}

void AnalysisSetTemplateComponent::mBeginEdit(AnalysisSet* set) {
  // A null set is the normal case when a new set is created: the edited id stays 0, which mCommit
  // takes to mean "create".
  if (!set || !m_workingSet || set->m_setType != m_workingSet->m_setType) return;
  // Reserving the heap room has to come before the copy below, so that the copy does not move the
  // heap.
  mSetEditedSet(set);
  mAssignKindData(*m_workingSet, *set);
  // Set again after the copy, so that the working set counts as loading whatever the kind's
  // assignment did to the flag.
  m_workingSet->m_loading = true;
}

void AnalysisSetTemplateComponent::mRecompute(bool refresh) {
  if (m_workingSet) m_workingSet->mEvaluate();
  if (refresh) m_host.mRefreshViews();
}

void AnalysisSetTemplateComponent::mAttachPreview(CPanel* panel, int32_t ident) {
  if (m_workingSet && panel) m_workingSet->mAttachSymbolSwatch(panel, ident);
}

AnalysisSet* AnalysisSetTemplateComponent::mFindEditedSet() const {
  return m_manager ? m_manager->mFindSetById(m_editedSetId, false) : nullptr;
}

void AnalysisSetTemplateComponent::mSetEditedSet(AnalysisSet* set) {
  m_editedSetId = set ? set->m_setId : 0;
  if (set) mReserveHeapRoom(set);
}

// Allocates one block of the size a copy needs and frees it at once: the heap has then grown, and
// the room stays for the copy. A spot list capacity of 1000 reserves 40 + 4 * 1000 = 4040 bytes.
void AnalysisSetTemplateComponent::mReserveHeapRoom(const AnalysisSet* set) {
  if (!set || !m_manager) return;
  mm_heap* heap = m_manager->mGetHeap();
  if (!heap) return;
  uint64_t room = kAsetReserveBaseBytes;
  if (set->m_spotList) room += uint64_t(kAsetReserveBytesPerSpot) * set->m_spotList->m_capacity;
  // The sum is held in 64 bits because mm_alloc takes a 32-bit size. A capacity of 1073741814
  // gives 4294967296, one more than fits, and throws instead of wrapping to 0.
  if (room > std::numeric_limits<uint32_t>::max()) throw CTLMemoryException(kAsetHeapTag);
  void* block = mm_alloc(heap, uint32_t(room), kAsetHeapTag);
  if (!block) throw CTLMemoryException(kAsetHeapTag);
  mm_free(heap, block, kAsetHeapTag);
}

// Reads and clears the flag in one step, so a second call gives false until mSetCompareType
// empties the operands again.
bool AnalysisSetTemplateComponent::mTakeOperandsReset() { return std::exchange(m_operandsReset, false); }

// Also returns false when no working set is held, as after an earlier commit or a discard. On
// success the caller must drop its own pointer to the working set, which may have been deleted.
bool AnalysisSetTemplateComponent::mCommit() {
  m_commitNote.clear();
  if (!m_workingSet) return false;
  AnalysisSet* target = m_workingSet;
  bool editing = m_editedSetId > 0;
  if (editing) {
    // Looked up by id at this moment, since a pointer kept from mBeginEdit would dangle if the set
    // had been deleted meanwhile.
    AnalysisSet* edited = mFindEditedSet();
    if (edited && edited->m_setType != m_workingSet->m_setType) return false;
    if (edited) {
      // Room is reserved for the working set's present size, which can differ from the size
      // reserved when the edit began.
      mReserveHeapRoom(m_workingSet);
      mAssignKindData(*edited, *m_workingSet);
      // Comes after the copy because it deletes the source. It also nulls m_workingSet, so the
      // release further down is skipped.
      mDiscardWorkingSet();
      target = edited;
    } else {
      // The set went while the dialog was open: the edits are kept as a new
      // set rather than lost.
      m_commitNote = "The analysis set was deleted while it was being edited; the changes are kept as a new set.";
      m_workingSet->mAssignNewId();
      // Makes the audit entry below read as a creation.
      editing = false;
    }
  }
  // Reached for a new set and for one whose original has gone. Clearing the pointer hands the set
  // to the manager; otherwise the destructor would delete it.
  if (target == m_workingSet) {
    m_manager->mSetWorking(target, false);
    m_workingSet = nullptr;
  }
  target->m_loading = false;
  target->mSetModified(true);
  m_editedSetId = target->m_setId;

  // An experiment without a workset item gets no audit entry, and the commit still succeeds.
  if (Wsitem* item = m_host.mGetExperimentItem()) {
    WsAuditDetails lines{editing ? kAsetAuditEditText : kAsetAuditCreateText};
    std::vector<std::string> description;
    target->mGetDescriptionText(description);
    lines.insert(lines.end(), description.begin(), description.end());
    item->mAuditCommand(kAsetAuditCommandCode, kAsetAuditCategory, lines);
  }
  return true;
}

// The pointer is cleared before the set is deleted, so repeated calls do nothing. The dialog
// relies on this when it discards on cancel and then destroys the editor.
void AnalysisSetTemplateComponent::mDiscardWorkingSet() {
  AnalysisSet* set = std::exchange(m_workingSet, nullptr);
  if (set && m_manager) m_manager->mDeleteSet(set, false);
}

bool AnalysisSetTemplateComponent::mOperandsResolve() {
  return m_workingSet && m_workingSet->mResolveOperands(false);
}

bool AnalysisSetTemplateComponent::mEventRoutedHere() const {
  return m_panel && m_panel->mClaimingComponent() == this;
}

// The suffix goes on before the cut, so the result stays within 40 characters and fits the 41-byte
// field buffers. A valid name of 45 characters loses its last 5.
std::string AnalysisSetTemplateComponent::mOperandFieldText(AnalysisSetOperand& operand) const {
  if (operand.m_kind == SQ_OPERAND_NONE && operand.m_id == 0) return {};
  std::string text = operand.mGetName();
  if (!m_workingSet || !m_workingSet->mOperandHasGels(operand)) text += kAsetInvalidOperandSuffix;
  if (text.size() > std::size_t(kAsetOperandFieldChars)) text.resize(kAsetOperandFieldChars);
  return text;
}

bool AnalysisSetTemplateComponent::mPickOperand(AnalysisSetOperand& operand, int32_t fieldIdent) {
  if (!m_workingSet) return false;
  try {
    SpotQuanSource source(m_host.mGetMatchSet());
    // Cancelling throws out of this call, before any field of the operand is written. Other
    // exceptions pass on to the caller.
    SpotQuanOperand chosen = source.mChooseOperand(m_workingSet->m_oprndType, m_panel, fieldIdent);
    operand.m_kind = chosen.m_kind;
    operand.m_id = chosen.m_id;
    operand.mSetName(chosen.mGetName());
    // The members listed for the previous choice do not belong to the new one.
    operand.mClearMembers();
    return true;
  } catch (const CTLCanceledException&) {
    return false;
  }
}

// Empties both operands because their ids were chosen under the former type. The flag lets the
// dialog redraw the views once the event is handled; evaluating the set is left to the caller.
void AnalysisSetTemplateComponent::mSetCompareType(ComparisonAnalysisSet& set, int32_t operandType) {
  set.mSetOperandType(operandType);
  AnalysisSetManager* manager = set.mGetManager();
  mm_heap* heap = manager ? manager->mGetHeap() : nullptr;
  AnalysisSetOperand empty(heap);
  set.m_operandA = empty;
  set.m_operandB = empty;
  m_operandsReset = true;
}

void AnalysisSetTemplateComponent::mShowHelp() const { guide_services().mShowHelpTopic(mGetHelpTopic()); }

// ---------------------------------------------------------------------------
// The editors of sets over operands A and B.

AnalysisSetABComponent::AnalysisSetABComponent(AnalysisSetEditorHost& host, int32_t firstIdent, int32_t compare)
    : AnalysisSetTemplateComponent(host, firstIdent), m_compare(compare) {}

// Without a working set the option is dropped, but the views are still redrawn.
void AnalysisSetABComponent::mSetEstimateMissing(bool on) {
  if (m_workingSet) m_workingSet->m_estimateMissing = on;
  mRecompute(true);
}

void AnalysisSetABComponent::mSetEstimateSaturated(bool on) {
  if (m_workingSet) m_workingSet->m_estimateSaturated = on;
  mRecompute(true);
}

bool AnalysisSetABComponent::mGetEstimateMissing() const { return m_workingSet && m_workingSet->m_estimateMissing; }

bool AnalysisSetABComponent::mGetEstimateSaturated() const {
  return m_workingSet && m_workingSet->m_estimateSaturated;
}

bool AnalysisSetABComponent::mComparesGels() const {
  return m_workingSet && m_workingSet->m_oprndType == SQ_OPERAND_GELS;
}

// Idents are sums: with a first ident of 100 and a frame offset of 20, the frame is 120, field A
// is 128 and the separator is 119. The ident just before the frame must therefore stay free.
pel* AnalysisSetABComponent::mBuildCompareFrame(PanelBuilder& builder, int rowMode, int radioGroup, bool withGels) {
  PanelBuilder compare = builder.mAddTitledFrame(mCompareIdent(0), rowMode, "Compare", TITLED_FRAME_ETCHED);
  PanelBuilder kinds = compare.mAddFrame(mCompareIdent(AB_KINDS), ROW_NEW);
  if (withGels) kinds.mAddRadioButton(mCompareIdent(AB_GELS), ROW_NEW, "Gels", radioGroup, 0);
  kinds.mAddRadioButton(mCompareIdent(AB_GROUPS), ROW_NEW, "Repl. Gels", radioGroup, 0);
  kinds.mAddRadioButton(mCompareIdent(AB_CLASSES), ROW_NEW, "Classes", radioGroup, 0);
  pel* separator = compare.mAddVerticalSeparator(mCompareIdent(AB_SEPARATOR), ROW_SAME, 0);
  PanelBuilder operands = compare.mAddFrame(mCompareIdent(AB_OPERANDS), ROW_SAME);
  operands.mAddLabel(mCompareIdent(AB_A_LABEL), ROW_NEW, "A");
  operands.mAddComboField(mCompareIdent(AB_A_FIELD), mCompareIdent(AB_A_PICK), ROW_SAME, m_nameA, int(sizeof m_nameA),
                          kAsetOperandFieldChars);
  operands.mAddLabel(mCompareIdent(AB_B_LABEL), ROW_NEW, "B");
  operands.mAddComboField(mCompareIdent(AB_B_FIELD), mCompareIdent(AB_B_PICK), ROW_SAME, m_nameB, int(sizeof m_nameB),
                          kAsetOperandFieldChars);
  return separator;
}

// The fields display these buffers, so the text is written first and the controls refreshed
// afterwards.
void AnalysisSetABComponent::mShowOperands(ComparisonAnalysisSet& set) {
  std::snprintf(m_nameA, sizeof m_nameA, "%s", mOperandFieldText(set.m_operandA).c_str());
  std::snprintf(m_nameB, sizeof m_nameB, "%s", mOperandFieldText(set.m_operandB).c_str());
  m_panel->mRefreshControl(mCompareIdent(AB_A_FIELD), false);
  m_panel->mRefreshControl(mCompareIdent(AB_B_FIELD), false);
}

void AnalysisSetABComponent::mCheckCompareKind(int32_t operandType) {
  m_panel->mSetChecked(mCompareIdent(operandType == SQ_OPERAND_REPLICATES ? AB_GROUPS
                                     : operandType == SQ_OPERAND_CLASSES  ? AB_CLASSES
                                                                          : AB_GELS),
                       true);
}
