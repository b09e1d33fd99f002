// The base of the analysis set editors: the component that the analysis set
// dialog places in its window for the kind of the set being created or
// edited. It owns the working set of its kind, which lives in the
// experiment's set manager (marked as a working set, so that nothing but its
// editor lists, finds, evaluates or saves it) while the dialog is open, and
// the operations the dialog calls on every editor.
//
// Each kind registers a factory (aset_register_editor) at start-up; the
// dialog makes the editor of a kind through it, and a kind without a
// factory has no editor (the read-only kinds).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/analysis_set.h"
#include "panels/panel_component.h"
#include "quantities/spot_quantity_operand.h"

class AnalysisSetManager;
class AnalysisSetOperand;
class CPanel;
class ComparisonAnalysisSet;
class MatchSet;
class Wsitem;
struct CommandRecord;

// Editor slot 31: the editor offers no qualitative factor.
constexpr double kAsetNoQualitativeFactor = -1.0;
// Editor slot 34: the editor does not pick spots.
constexpr int kAsetNoSpotPicking = -1;
// The width of an operand's text field, and the suffix of an operand that
// names no member gel of the experiment.
constexpr int kAsetOperandFieldChars = 40;
inline constexpr const char* kAsetInvalidOperandSuffix = " (invalid)";
// The first line of the audit entry of a commit, and its entry codes.
inline constexpr const char* kAsetAuditEditText = "Edit Analysis Set";
inline constexpr const char* kAsetAuditCreateText = "Create new Analysis Set";
constexpr int32_t kAsetAuditCommandCode = 1581;
constexpr int kAsetAuditCategory = 403;
// The heap room reserved before a commit copies a set: 40 bytes and 4 bytes
// for each element of the set's spot list capacity.
constexpr uint32_t kAsetReserveBaseBytes = 40;
constexpr uint32_t kAsetReserveBytesPerSpot = 4;

// What an editor asks of the dialog that hosts it (AnalysisTemplatePanel).
class AnalysisSetEditorHost {
 public:
  virtual ~AnalysisSetEditorHost() = default;
  // The experiment the dialog edits a set of, and its workset item (null
  // when the experiment has none).
  virtual MatchSet* mGetMatchSet() const = 0;
  virtual Wsitem* mGetExperimentItem() const = 0;
  // The panel the editor's controls live on.
  virtual CPanel* mGetHostPanel() = 0;
  // Redraws the sub-windows of the experiment's members, so that the marks
  // of the working set follow its changes.
  virtual void mRefreshViews() = 0;
  // Shows the text in the dialog's description field (cut to its width).
  virtual void mShowDescription(const std::string& text) = 0;
  // The controls of the dialog (and of its editor) show the working set.
  virtual void mUpdateHostControls() = 0;
};

class AnalysisSetTemplateComponent : public CPanelComponent, public virtual SpotQuanTypes {
 public:
  // Registers with the host's panel at firstIdent. The experiment must have
  // a set manager, else CTLException (the dialog then opens no editor). The
  // deriving editor then creates its working set with mAdoptWorkingSet and
  // sets its kind's defaults.
  AnalysisSetTemplateComponent(AnalysisSetEditorHost& host, int32_t firstIdent);
  // Discards a working set that is still held, and leaves the panel's
  // component list.
  ~AnalysisSetTemplateComponent() override;

  // ---- slots 18 - 37 ----
  // Edit an existing set: remember it and copy its kind data into the
  // working set. Ignored for null, without a working set, or for a set of
  // another kind. The default remembers it (mSetEditedSet) and copies it
  // with mAssignKindData; an editor that overrides calls mSetEditedSet.
  virtual void mBeginEdit(AnalysisSet* set);
  // Evaluates the working set; with refresh, the host redraws the views.
  virtual void mRecompute(bool refresh);
  virtual AnalysisSet* mGetWorkingSet() const { return m_workingSet; }
  // The working set's symbol swatch on a drawing area of the panel.
  virtual void mAttachPreview(CPanel* panel, int32_t ident);
  virtual void mSetEstimateMissing(bool /*on*/) {}
  virtual void mSetEstimateSaturated(bool /*on*/) {}
  virtual bool mGetIncludeQualitative() const { return false; }
  virtual void mSetIncludeQualitative(bool /*on*/) {}
  virtual void mSetFilterEnabled(bool /*on*/) {}
  virtual bool mGetEstimateMissing() const { return false; }
  virtual bool mGetEstimateSaturated() const { return false; }
  virtual bool mGetFilterEnabled() const { return false; }
  virtual void mSetQualitativeFactor(double /*factor*/) {}
  virtual double mGetQualitativeFactor() const { return kAsetNoQualitativeFactor; }
  // Copies the working set into the edited set (found again by its id;
  // when it is gone the working set becomes a new set, and commitNote()
  // says so), or keeps the working set as the new set; writes the audit
  // entry. False only for an edited set of another kind.
  virtual bool mCommit();
  // Deletes the working set without marking the manager modified.
  virtual void mDiscardWorkingSet();
  virtual int mOnMasterSpotPicked(const CommandRecord* /*command*/) { return kAsetNoSpotPicking; }
  virtual bool mOperandsResolve();
  virtual bool mComparesGels() const { return false; }
  virtual int32_t mGetHelpTopic() const = 0;

  // ---- what every editor shares ----
  AnalysisSetEditorHost& mGetHost() const { return m_host; }
  AnalysisSetManager* mGetManager() const { return m_manager; }
  // The id of the set being edited (0 when a new set is created), and the
  // set itself when the manager still holds it.
  int64_t mGetEditedSetId() const { return m_editedSetId; }
  AnalysisSet* mFindEditedSet() const;
  // Remembers the set being edited (by its id) and reserves the heap room
  // for copying it; called by every editor's mBeginEdit.
  void mSetEditedSet(AnalysisSet* set);
  // Grows the manager's heap so that a copy of the set finds room without
  // moving it.
  void mReserveHeapRoom(const AnalysisSet* set);
  // Set when the last commit found the edited set gone and kept the working
  // set as a new set instead: the text the dialog shows ("" otherwise).
  const std::string& mCommitNote() const { return m_commitNote; }
  // True once since the editor last emptied its operands (a compare button);
  // the dialog then redraws the views.
  bool mTakeOperandsReset();

 protected:
  // Takes the set the manager just created as the working set: named with
  // its kind's short name, flagged as loading and as a working set.
  void mAdoptWorkingSet(AnalysisSet* set);
  // Copies other into the working set with the kind's assignment; only
  // called with a set of the working set's kind.
  virtual void mAssignKindData(AnalysisSet& target, const AnalysisSet& source) = 0;
  // Whether the panel's dispatch routed the current event to this editor.
  bool mEventRoutedHere() const;
  // The operand's field text: its display name, " (invalid)" when it names
  // no member gel, cut to the field's width; "" for an empty operand.
  std::string mOperandFieldText(AnalysisSetOperand& operand) const;
  // The operand chooser of the set's operand type beside the field; the
  // choice becomes the operand (true), cancelling leaves it (false).
  bool mPickOperand(AnalysisSetOperand& operand, int32_t fieldIdent);
  // "Gels", "Repl. Gels", "Classes": the operand type, both operands empty.
  void mSetCompareType(ComparisonAnalysisSet& set, int32_t operandType);
  // Shows the help topic through the help engine.
  void mShowHelp() const;

  AnalysisSetEditorHost& m_host;
  AnalysisSetManager* m_manager = nullptr;
  AnalysisSet* m_workingSet = nullptr;
  int64_t m_editedSetId = 0;
  bool m_operandsReset = false;
  std::string m_commitNote;
};

// The editors of the sets that compare operand A with operand B
// (qualitative, quantitative, statistical): their "Compare" frame, whose
// parts lie at fixed offsets (AB_*) after the frame's own offset, the texts
// of the operand fields, and the working set's estimate options.
class AnalysisSetABComponent : public AnalysisSetTemplateComponent {
 public:
  // Offsets of the frame's parts from the frame's own offset.
  static constexpr int32_t AB_SEPARATOR = -1, AB_KINDS = 2, AB_GELS = 3, AB_GROUPS = 4, AB_CLASSES = 5,
                          AB_OPERANDS = 6, AB_A_LABEL = 7, AB_A_FIELD = 8, AB_A_PICK = 9, AB_B_LABEL = 10,
                          AB_B_FIELD = 11, AB_B_PICK = 12;

  // The working set's estimates of missing and saturated spots; a change
  // evaluates the set again.
  void mSetEstimateMissing(bool on) override;
  void mSetEstimateSaturated(bool on) override;
  bool mGetEstimateMissing() const override;
  bool mGetEstimateSaturated() const override;
  // Whether the working set compares member gels.
  bool mComparesGels() const override;

  // The texts of the operand fields.
  char m_nameA[kAsetOperandFieldChars + 1] = {};
  char m_nameB[kAsetOperandFieldChars + 1] = {};

 protected:
  // The frame lies at offset `compare` of the editor's idents.
  AnalysisSetABComponent(AnalysisSetEditorHost& host, int32_t firstIdent, int32_t compare);
  // "Compare": the kind radios in the radio group ("Gels" first when
  // asked), a separator, and the fields of operands A and B with their
  // pick buttons. The separator, or null.
  pel* mBuildCompareFrame(PanelBuilder& builder, int rowMode, int radioGroup, bool withGels);
  // The operand fields show the set's operands.
  void mShowOperands(ComparisonAnalysisSet& set);
  // Ticks the kind radio of the operand type (replicate groups, classes,
  // else gels).
  void mCheckCompareKind(int32_t operandType);
  // The ident of a part of the frame.
  int32_t mCompareIdent(int32_t part) const { return m_firstIdent + m_compare + part; }

 private:
  int32_t m_compare;
};

// Makes the editor of one kind for the host at the first ident.
using AnalysisSetEditorFactory = std::unique_ptr<AnalysisSetTemplateComponent> (*)(AnalysisSetEditorHost& host,
                                                                                   int32_t firstIdent);
// A later registration of a kind replaces the earlier one; null removes it.
void aset_register_editor(int32_t setType, AnalysisSetEditorFactory factory);
// The factory of the kind, or null when the kind has no editor.
AnalysisSetEditorFactory aset_editor_factory(int32_t setType);
// The editor of the kind, or null when it has none.
std::unique_ptr<AnalysisSetTemplateComponent> aset_make_editor(int32_t setType, AnalysisSetEditorHost& host,
                                                               int32_t firstIdent);
// Forgets every registration (the module's one reset).
void aset_reset_editor_registry();
