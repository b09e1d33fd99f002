/*
 * Runs the chooser of a set's kind and the dialog that creates or edits an analysis set. The
 * dialog checks the experiment, has the registered factory make the kind's editor, and acts as
 * that editor's host. Edits go to the editor's working set, and the controls are filled again from
 * that set and from the manager's display settings. Saving commits through the editor; cancelling,
 * closing the window or closing the experiment discards the working set. One dialog runs at a
 * time, and it deletes itself on save, cancel or close, so it must be allocated with new.
 */
#include "analysis/editors/analysis_template_panel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_item_claims.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/item_names.h"
#include "workset/items/wsitem.h"

namespace {

// Size groups and the radio group of the layouts.
constexpr int32_t kAstpKindSizeGroup = 3;
constexpr int32_t kAstpButtonSizeGroup = 2;
constexpr int32_t kAtpEstimateSizeGroup = 5;
constexpr int32_t kAtpButtonSizeGroup = 6;
// Joins the three "Mark spots on" radios into one choice; mUpdateControls ticks one and relies on
// the group to clear the others.
constexpr int32_t kAtpMarkRadioGroup = 12;
constexpr int32_t kAtpMarkSizeGroup = 13;
constexpr int32_t kAtpSeparatorHeightGroup = 17;
constexpr int kAtpButtonMargin = 6;
constexpr int kAtpSwatchSide = 16;
// How a text field answers: the field's buffer is the text.
constexpr int kAtpFirstFocus = 1;

inline constexpr const char* kAstpTitle = "Select Set Type";
inline constexpr const char* kAstpAbTitle = "A-B Analyses";
inline constexpr const char* kAstpAbDescription = "Used for A-B experiments: control vs. treated, healthy vs. diseased, etc.";
inline constexpr const char* kAstpOtherTitle = "Other Analyses";
inline constexpr const char* kAstpOtherDescription = "Arbitrary and boolean sets.";

// The one running dialog (the module's state, reset by the dialog's
// destructor).
struct TemplatePanelState {
  // Not owned. Set once the editor has been made, and cleared by the destructor of the same
  // dialog.
  AnalysisTemplatePanel* running = nullptr;
};

TemplatePanelState& state() {
  static TemplatePanelState s;
  return s;
}

// Copies at most `most` characters, cuts to what the buffer holds and terminates the text. With a
// 10-byte buffer, a limit of 20 and a text of 30, 9 characters are copied. The size must be at
// least 1, or size - 1 wraps round.
void copy_text(char* to, std::size_t size, const std::string& text, std::size_t most) {
  std::size_t n = std::min(text.size(), std::min(most, size - 1));
  std::memcpy(to, text.data(), n);
  to[n] = 0;
}

// Where a kind's editor lies in the dialog: the ident of the frame around it and the first ident
// of its own controls.
struct EditorPlace {
  int32_t setType, frame, first;
};
// A kind without a row here gets no editor, even when a factory is registered for it.
constexpr EditorPlace kEditorPlaces[] = {
    {ASET_ARBITRARY, ATP_FRAME_ARBITRARY, ATP_EDITOR_ARBITRARY},
    {ASET_BOOLEAN, ATP_FRAME_BOOLEAN, ATP_EDITOR_BOOLEAN},
    {ASET_MATCHING, ATP_FRAME_MATCHING, ATP_EDITOR_MATCHING},
    {ASET_QUALITATIVE, ATP_FRAME_QUALITATIVE, ATP_EDITOR_QUALITATIVE},
    {ASET_QUANTITATIVE, ATP_FRAME_QUANTITATIVE, ATP_EDITOR_QUANTITATIVE},
    {ASET_STATISTICAL, ATP_FRAME_STATISTICAL, ATP_EDITOR_STATISTICAL},
};

}  // namespace

// Either output may be null when the caller does not need it. On false both are left untouched, so
// callers set their defaults beforehand.
bool atp_editor_place(int32_t setType, int32_t* frameIdent, int32_t* firstIdent) {
  for (const EditorPlace& p : kEditorPlaces)
    if (p.setType == setType) {
      if (frameIdent) *frameIdent = p.frame;
      if (firstIdent) *firstIdent = p.first;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------------------
// The kind chooser.

AnalysisSetTypePanel::AnalysisSetTypePanel(MatchSet* experiment)
    : m_experiment(experiment), m_higherLevel(experiment && experiment->m_treelevel != kMsetGelTreeLevel) {}

void AnalysisSetTypePanel::mBuildControls() {
  mSetTitle(kAstpTitle);
  PanelBuilder root = PanelBuilder(this).mAddFrame(ASTP_ROOT, ROW_NEW);
  // For an experiment above the gel level the three A-B kinds are not offered; arbitrary, boolean
  // and matching sets remain.
  if (!m_higherLevel) {
    root.mAddTitleLabel(ASTP_AB_TITLE, ROW_NEW, kAstpAbTitle, kAstpAbDescription);
    PanelBuilder ab = root.mAddFrame(ASTP_AB_FRAME, ROW_NEW);
    ab.mAddToggleButton(ASTP_QUALITATIVE, ROW_NEW, "Qualitative", kAstpKindSizeGroup);
    ab.mAddToggleButton(ASTP_QUANTITATIVE, ROW_NEW, "Quantitative", kAstpKindSizeGroup);
    ab.mAddToggleButton(ASTP_STATISTICAL, ROW_NEW, "Statistic", kAstpKindSizeGroup);
  }
  root.mAddTitleLabel(ASTP_OTHER_TITLE, ROW_NEW, kAstpOtherTitle, kAstpOtherDescription);
  PanelBuilder other = root.mAddFrame(ASTP_OTHER_FRAME, ROW_NEW);
  other.mAddToggleButton(ASTP_ARBITRARY, ROW_NEW, "Arbitrary", kAstpKindSizeGroup);
  other.mAddToggleButton(ASTP_BOOLEAN, ROW_NEW, "Boolean", kAstpKindSizeGroup);
  other.mAddToggleButton(ASTP_MATCHING, ROW_NEW, "Matching", kAstpKindSizeGroup);
  root.mAddCancelButton(ASTP_CANCEL, ROW_NEW, kAstpButtonSizeGroup, 0);
  root.mAddHelpButton(ASTP_HELP, ROW_SAME, kAstpButtonSizeGroup, 0);
  // Names the button that stands for cancelling the panel.
  mSetCancelControl(ASTP_CANCEL);
}

// A kind button stores its set type and then ends the modal run with kAstpChosen, so the type is
// ready when the caller sees the result. Cancel ends the run without setting a type; help leaves
// the panel open.
int AnalysisSetTypePanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  static constexpr struct {
    int32_t ident, setType;
  } kinds[] = {{ASTP_QUALITATIVE, ASET_QUALITATIVE}, {ASTP_QUANTITATIVE, ASET_QUANTITATIVE},
               {ASTP_STATISTICAL, ASET_STATISTICAL}, {ASTP_ARBITRARY, ASET_ARBITRARY},
               {ASTP_BOOLEAN, ASET_BOOLEAN},         {ASTP_MATCHING, ASET_MATCHING}};
  for (const auto& k : kinds)
    if (event.ident == k.ident) {
      m_setType = k.setType;
      mSetModalResult(kAstpChosen);
      return PANEL_END_MODAL;
    }
  if (event.ident == ASTP_CANCEL) {
    mSetModalResult(kAstpCancelled);
    return PANEL_END_MODAL;
  }
  if (event.ident == ASTP_HELP) guide_services().mShowHelpTopic(kAstpHelpTopic);
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// The dialog.

AnalysisTemplatePanel* AnalysisTemplatePanel::mRunning() { return state().running; }

AnalysisTemplatePanel::AnalysisTemplatePanel(AnalysisTemplateOwner* owner, MatchSet* experiment, int32_t setType)
    : m_owner(owner), m_setType(setType), m_experiment(experiment) {
  // Throws before anything is registered. The destructor does not run for a dialog refused here,
  // so the owner gets no closing call and a dialog already running is undisturbed.
  mCheckExperiment(false);
  mMakeEditor(nullptr);
}

AnalysisTemplatePanel::AnalysisTemplatePanel(AnalysisTemplateOwner* owner, AnalysisSet* set)
    : m_owner(owner), m_setType(set ? set->m_setType : ASET_NONE), m_experiment(set ? set->mGetMatchSet() : nullptr) {
  // A null set gives a null experiment in the initialisers, which this check refuses with an
  // exception.
  mCheckExperiment(true);
  mMakeEditor(set);
}

// Refuses an experiment the dialog cannot work on. The pointers are tested before they are used,
// and the test for a running dialog comes last, so a fault of the experiment is reported in
// preference to it.
void AnalysisTemplatePanel::mCheckExperiment(bool editing) {
  m_experimentItem = m_experiment ? m_experiment->m_item : nullptr;
  // Member 0 is the master gel, whose spots must exist and number at least one.
  m_masterSpots = m_experiment ? m_experiment->mGetGelSpots(0) : nullptr;
  if (!m_experiment || !m_experimentItem || !m_masterSpots) throw CTLException(kAsetHeapTag);
  if (m_masterSpots->totspots < 1) throw CTLException(kAtpNoMasterSpots);
  m_masterSpotsItem = m_experiment->mGetMemberGspItem(0);
  if (!m_masterSpotsItem) throw CTLException(kAsetHeapTag);
  if (m_experiment->mUsedMemberCount() == 0) throw CTLException(kAtpNoMembers);
  if (state().running) throw CTLException(editing ? kAtpRunningEdit : kAtpRunningCreate);
}

void AnalysisTemplatePanel::mMakeEditor(AnalysisSet* edited) {
  int32_t frame = 0, first = 0;
  // With no place or no factory for the kind, m_editor stays null: the dialog still opens, but
  // without an editor frame and with Save disabled.
  if (atp_editor_place(m_setType, &frame, &first)) {
    m_editor = aset_make_editor(m_setType, *this, first);
    if (m_editor) {
      // Null when a set is being created; the base implementation ignores it, and the working set
      // keeps the defaults of its kind.
      m_editor->mBeginEdit(edited);
      // Qualitative sets get the two estimate options. Quantitative sets get those and the
      // qualitative options as well; other kinds show no Options frame.
      m_optionsShown = m_setType == ASET_QUALITATIVE || m_setType == ASET_QUANTITATIVE;
      m_estimateOptionsShown = m_optionsShown;
      m_qualitativeOptionsShown = m_setType == ASET_QUANTITATIVE;
    }
  }
  if (AnalysisSetManager* manager = aset_manager_of(m_experiment)) manager->m_editedSet = edited;
  // Registered after the editor is made, so an exception from the factory or from mBeginEdit does
  // not leave a dead dialog recorded as running.
  state().running = this;
  m_running = true;
  // Lets the closing of the experiment's item reach mOnItemNotify.
  mAttachItem(m_experimentItem);
}

// The manager's pointers are withdrawn before the editor goes, because the editor's destructor may
// delete the working set that m_onlySet refers to. The editor is reset explicitly while its host
// is still a complete dialog.
AnalysisTemplatePanel::~AnalysisTemplatePanel() {
  if (m_owner) m_owner->mTemplatePanelClosed();
  mDetachItem();
  mReleaseManager();
  m_editor.reset();
  if (m_running && state().running == this) state().running = nullptr;
}

// Does nothing for a dialog that did not get as far as running, or on a second call after the
// experiment closed, when m_experiment is already null.
void AnalysisTemplatePanel::mReleaseManager() {
  AnalysisSetManager* manager = m_experiment && m_running ? aset_manager_of(m_experiment) : nullptr;
  if (!manager) return;
  manager->m_editedSet = nullptr;
  // The set-only mode keeps no set the dialog gave it.
  if (m_onlySetGiven && manager->m_onlySet == m_onlySetGiven) manager->m_onlySet = nullptr;
  m_onlySetGiven = nullptr;
}

AnalysisSet* AnalysisTemplatePanel::mGetWorkingSet() const { return m_editor ? m_editor->mGetWorkingSet() : nullptr; }

void AnalysisTemplatePanel::mBuildControls() {
  char title[256];
  // The temporary name lives until the call ends, so its characters can be passed on directly. A
  // longer title is cut to 255 characters.
  std::snprintf(title, sizeof title, kAtpTitleFormat, m_experimentItem ? m_experimentItem->mDisplayName().c_str() : "");
  mSetTitle(title);
  PanelBuilder root = PanelBuilder(this).mAddFrame(ATP_ROOT, ROW_NEW);
  root.mAddLabel(ATP_NAME_LABEL, ROW_NEW, "Name");
  root.mAddTextInput(ATP_NAME, ROW_SAME, m_nameText, int(sizeof m_nameText), kAtpNameChars);
  root.mAddLabel(ATP_DESCRIPTION_LABEL, ROW_NEW, "Description");
  root.mAddTextInput(ATP_DESCRIPTION, ROW_SAME, m_descriptionText, int(sizeof m_descriptionText),
                     kAtpDescriptionChars);

  int32_t frameIdent = 0;
  bool editorRow = m_editor && atp_editor_place(m_setType, &frameIdent, nullptr);
  if (editorRow) {
    PanelBuilder frame = root.mAddFrame(frameIdent, ROW_NEW);
    // The shared options are added first, so they stand above the editor's own controls in the
    // same frame.
    mBuildOptions(frame);
    m_editor->mBuildControls(frame, ROW_NEW);
  }
  // Stands beside the editor's frame; without that frame it has to open the row itself.
  root.mAddVerticalSeparator(ATP_SEPARATOR, editorRow ? ROW_SAME : ROW_NEW, kAtpSeparatorHeightGroup);
  PanelBuilder display = root.mAddFrame(ATP_DISPLAY_FRAME, ROW_SAME);
  display.mAddCheckBox(ATP_MARK_SPOTS, ROW_NEW, "Mark spots", 0);
  display.mAddDrawingArea(ATP_SWATCH, ROW_SAME, kAtpSwatchSide, kAtpSwatchSide);
  display.mAddCheckBox(ATP_HIDE_OTHERS, ROW_NEW, "Hide other sets", 0);
  PanelBuilder markOn = display.mAddTitledFrame(ATP_MARK_ON, ROW_NEW, "Mark spots on", TITLED_FRAME_ETCHED);
  markOn.mAddRadioButton(ATP_MARK_MASTER, ROW_NEW, "Master gel", kAtpMarkRadioGroup, kAtpMarkSizeGroup);
  markOn.mAddRadioButton(ATP_MARK_OPERANDS, ROW_NEW, "Operand gels", kAtpMarkRadioGroup, kAtpMarkSizeGroup);
  markOn.mAddRadioButton(ATP_MARK_ALL, ROW_NEW, "All gels", kAtpMarkRadioGroup, kAtpMarkSizeGroup);
  PanelBuilder show = display.mAddTitledFrame(ATP_SHOW, ROW_NEW, "Show", TITLED_FRAME_ETCHED);
  show.mAddCheckBox(ATP_SHOW_LABELS, ROW_NEW, "Window labels", 0);
  show.mAddCheckBox(ATP_SHOW_SSPS, ROW_NEW, "SSP number", 0);
  show.mAddButton(ATP_FORMAT, ROW_NEW, "Format", 0);
  display.mAddLabel(ATP_COUNT_LABEL, ROW_NEW, "Spot count");
  display.mAddTextField(ATP_COUNT, ROW_SAME, m_spotCountText, int(sizeof m_spotCountText), kAtpCountChars, true,
                        false, false);

  root.mAddButton(ATP_SAVE, ROW_NEW, "Save", kAtpButtonSizeGroup, kAtpButtonMargin);
  root.mAddCancelButton(ATP_CANCEL, ROW_SAME, kAtpButtonSizeGroup, kAtpButtonMargin);
  root.mAddHelpButton(ATP_HELP, ROW_SAME, kAtpButtonSizeGroup, kAtpButtonMargin);
}

void AnalysisTemplatePanel::mBuildOptions(PanelBuilder& frame) {
  if (!m_optionsShown) return;
  PanelBuilder options = frame.mAddTitledFrame(ATP_OPTIONS, ROW_NEW, "Options", TITLED_FRAME_ETCHED);
  if (m_estimateOptionsShown) {
    options.mAddCheckBox(ATP_ESTIMATE_MISSING, ROW_NEW, "Estimate missing spots", kAtpEstimateSizeGroup);
    options.mAddCheckBox(ATP_ESTIMATE_SATURATED, ROW_SAME, "Estimate saturated spots", kAtpEstimateSizeGroup);
  }
  if (m_qualitativeOptionsShown) {
    options.mAddCheckBox(ATP_INCLUDE_QUALITATIVE, ROW_NEW, "Include qualitative changes", 0);
    PanelBuilder fold = options.mAddFrame(ATP_FOLD_FRAME, ROW_SAME);
    fold.mAddLabel(ATP_FOLD_LABEL, ROW_NEW, "Min. fold over background");
    fold.mAddTextInput(ATP_FOLD, ROW_SAME, m_foldText, int(sizeof m_foldText), kAtpFoldChars);
  }
}

// Does the work that needs the controls to exist, such as attaching the symbol swatch to its
// drawing area. The controls are filled last, so they show the state left by the steps before.
void AnalysisTemplatePanel::mAfterOpen() {
  if (m_editor) {
    m_editor->mOnOpened();
    m_editor->mAttachPreview(this, ATP_SWATCH);
  }
  mSetFocus(ATP_NAME, kAtpFirstFocus);
  mRefreshViews();
  AnalysisSet* working = mGetWorkingSet();
  if (working && !working->mResolveOperands(true)) {
    // The alert has named the operands; the dialog stays open to mend them.
  }
  if (AnalysisSetManager* manager = aset_manager_of(m_experiment)) {
    // Makes the working set the one that "Hide other sets" leaves visible. The dialog keeps its
    // own copy of the pointer so that mReleaseManager can tell whether the manager still holds it.
    manager->m_onlySet = working;
    m_onlySetGiven = working;
  }
  mUpdateControls();
}

// Copies the state of the working set, the editor and the manager into the controls, in that
// direction only. Text typed but not yet taken into the working set is overwritten.
void AnalysisTemplatePanel::mUpdateControls() {
  // Before the panel is open there are no controls to fill; mAfterOpen calls again once there are.
  if (!mGetRecord()) return;
  AnalysisSet* working = mGetWorkingSet();
  if (working) {
    copy_text(m_nameText, sizeof m_nameText, working->mGetName(), kAtpNameChars - 1);
    copy_text(m_descriptionText, sizeof m_descriptionText, working->mGetDescription(), kAtpDescriptionChars - 1);
    std::snprintf(m_spotCountText, sizeof m_spotCountText, "%d", int(working->mGetSpotCount()));
  } else {
    m_nameText[0] = m_descriptionText[0] = 0;
    std::snprintf(m_spotCountText, sizeof m_spotCountText, "0");
  }
  mRefreshControl(ATP_NAME, false);
  mRefreshControl(ATP_DESCRIPTION, false);
  mRefreshControl(ATP_COUNT, false);
  if (m_editor && m_estimateOptionsShown) {
    mSetChecked(ATP_ESTIMATE_MISSING, m_editor->mGetEstimateMissing());
    mSetChecked(ATP_ESTIMATE_SATURATED, m_editor->mGetEstimateSaturated());
    // The estimate options apply to groups and classes; for a comparison of single gels they keep
    // their ticks but cannot be changed.
    const bool gels = m_editor->mComparesGels();
    mEnableControl(ATP_ESTIMATE_MISSING, !gels);
    mEnableControl(ATP_ESTIMATE_SATURATED, !gels);
  }
  if (m_editor && m_qualitativeOptionsShown) {
    const bool include = m_editor->mGetIncludeQualitative();
    mSetChecked(ATP_INCLUDE_QUALITATIVE, include);
    // Disabling the frame takes the fold label and its input with it.
    mEnableControl(ATP_FOLD_FRAME, include);
    // Shown with one decimal, so a factor of 2.37 appears as 2.4. The editor's own value is not
    // rounded by this.
    std::snprintf(m_foldText, sizeof m_foldText, "%.1f", m_editor->mGetQualitativeFactor());
    mRefreshControl(ATP_FOLD, false);
  }
  if (AnalysisSetManager* manager = aset_manager_of(m_experiment)) {
    // A mode that is neither master only nor operand gels is shown as "All gels".
    const int32_t mark = manager->m_markMode == ASET_MARK_MASTER_ONLY     ? ATP_MARK_MASTER
                         : manager->m_markMode == ASET_MARK_OPERAND_GELS ? ATP_MARK_OPERANDS
                                                                          : ATP_MARK_ALL;
    mSetChecked(mark, true);
    mSetChecked(ATP_HIDE_OTHERS, manager->m_setOnlyMode);
    mSetChecked(ATP_SHOW_LABELS, manager->m_showLabels != 0);
    mSetChecked(ATP_SHOW_SSPS, manager->m_showSSPs != 0);
    // The text format can be changed only while SSP numbers are shown.
    mEnableControl(ATP_FORMAT, manager->m_showSSPs != 0);
  }
  mSetChecked(ATP_MARK_SPOTS, working && working->m_display);
  // Save stays disabled until the operands resolve. The check runs at every update, so it uses the
  // form that passes false, unlike the one in mAfterOpen that raises the alert.
  mEnableControl(ATP_SAVE, m_editor && m_editor->mOperandsResolve());
  if (m_editor) m_editor->mUpdate();
}

void AnalysisTemplatePanel::mAlert(const char* message, const char* detail) {
  PlacementDesc placement = mPlacementOverPanel();
  alert_kind(ALERT_KIND_ALERT, message, detail, &placement);
}

// Takes the text of a dialog field into the working set or the editor. Events of the editor's own
// controls are left to the editor.
int AnalysisTemplatePanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (m_editor && mClaimingComponent() == m_editor.get()) return PANEL_GO_ON;
  AnalysisSet* working = mGetWorkingSet();
  switch (event.ident) {
    case ATP_NAME:
      // A refused name stays in the field while the working set keeps its former one; mSave checks
      // the field again.
      if (working && mCheckSetName(m_nameText)) working->mSetName(m_nameText);
      mRefreshViews();
      break;
    case ATP_DESCRIPTION:
      if (working) working->mSetDescription(m_descriptionText);
      break;
    case ATP_FOLD: {
      if (!m_editor) break;
      char* end = nullptr;
      // Reads the leading number and ignores what follows: "2.5x" gives 2.5. "abc" leaves end at
      // the start of the text, and "inf", "nan" or "1e999" are not finite, so these are refused
      // below.
      const double factor = std::strtod(m_foldText, &end);
      // A field that starts with no number, or with one that is not finite,
      // is refused: the factor stays as it was.
      if (end == m_foldText || !std::isfinite(factor)) {
        mAlert(kAtpBadFold, m_foldText);
        break;
      }
      m_editor->mSetQualitativeFactor(factor);
      break;
    }
    default: break;
  }
  return PANEL_GO_ON;
}

// Cases that end in break change what is drawn and share the redraw at the end. Cases that return
// at once either leave the redraw to the editor, as the A-B estimate setters do through
// mRecompute, or have nothing to redraw.
int AnalysisTemplatePanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (m_editor && mClaimingComponent() == m_editor.get()) {
    // The editor has already handled its event; this picks up whether a compare button emptied the
    // operands, so that marks of the old ones disappear.
    if (m_editor->mTakeOperandsReset()) mRefreshViews();
    return PANEL_GO_ON;
  }
  AnalysisSetManager* manager = aset_manager_of(m_experiment);
  AnalysisSet* working = mGetWorkingSet();
  switch (event.ident) {
    case ATP_ESTIMATE_MISSING:
      if (m_editor) m_editor->mSetEstimateMissing(mIsChecked(event.ident));
      return PANEL_GO_ON;
    case ATP_ESTIMATE_SATURATED:
      if (m_editor) m_editor->mSetEstimateSaturated(mIsChecked(event.ident));
      return PANEL_GO_ON;
    case ATP_INCLUDE_QUALITATIVE:
      if (m_editor) m_editor->mSetIncludeQualitative(mIsChecked(event.ident));
      return PANEL_GO_ON;
    case ATP_MARK_SPOTS:
      if (working) working->mSetDisplay(mIsChecked(event.ident));
      break;
    case ATP_HIDE_OTHERS:
      if (manager) manager->m_setOnlyMode = mIsChecked(event.ident);
      break;
    case ATP_MARK_MASTER:
    case ATP_MARK_OPERANDS:
    case ATP_MARK_ALL:
      if (manager)
        manager->mSetMarkMode(event.ident == ATP_MARK_MASTER     ? ASET_MARK_MASTER_ONLY
                              : event.ident == ATP_MARK_OPERANDS ? ASET_MARK_OPERAND_GELS
                                                                 : ASET_MARK_ALL_GELS);
      break;
    case ATP_SHOW_LABELS:
      if (manager) manager->mSetShowLabels(mIsChecked(event.ident));
      break;
    case ATP_SHOW_SSPS:
      if (manager) manager->mSetShowSSPs(mIsChecked(event.ident));
      break;
    case ATP_FORMAT:
      if (manager) manager->mQueryTextFormat(mGetPlacementAt(0));
      break;
    case ATP_SAVE:
      if (mSave()) {
        // No member may be touched after this. PANEL_STOP tells the dispatcher to stop handling
        // the event for this panel.
        delete this;
        return PANEL_STOP;
      }
      // The commit was refused or a check failed: the dialog stays open with the working set
      // intact.
      return PANEL_GO_ON;
    case ATP_CANCEL:
      if (m_editor) m_editor->mDiscardWorkingSet();
      delete this;
      return PANEL_STOP;
    case ATP_HELP:
      if (m_editor) guide_services().mShowHelpTopic(m_editor->mGetHelpTopic());
      return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  mRefreshViews();
  return PANEL_GO_ON;
}

// Closing the window counts as Cancel: the edits are dropped without a question.
int AnalysisTemplatePanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  if (m_editor) m_editor->mDiscardWorkingSet();
  delete this;
  return PANEL_STOP;
}

// Afterwards the dialog object still exists for a while, so its other methods must cope with a
// null experiment and no working set.
void AnalysisTemplatePanel::mOnItemNotify(int notice, Wsitem*) {
  // The experiment closes: its manager may go with it, so the working set
  // goes now; the panel base deletes the dialog after the notices.
  if (notice != PANEL_ITEM_CLOSED && notice != PANEL_ITEM_DESTROYED) return;
  if (m_editor) m_editor->mDiscardWorkingSet();
  // Must run before m_experiment is cleared, since it finds the manager through it.
  mReleaseManager();
  // The experiment may be gone before the dialog is deleted.
  m_experiment = nullptr;
  m_experimentItem = nullptr;
}

void AnalysisTemplatePanel::mRefreshViews() {
  if (m_experiment) m_experiment->mRedrawMemberSubwindows();
}

// Changes the field and its buffer, not the description stored in the working set. Before the
// panel opens only the buffer is filled.
void AnalysisTemplatePanel::mShowDescription(const std::string& text) {
  copy_text(m_descriptionText, sizeof m_descriptionText, text, kAtpDescriptionChars - 1);
  if (mGetRecord()) mRefreshControl(ATP_DESCRIPTION, false);
}

void AnalysisTemplatePanel::mOnSliderChanged() {
  // Evaluated first, so that the marks and the spot count shown next belong to the new slider
  // value.
  if (m_editor) m_editor->mRecompute(true);
  mRefreshViews();
  mUpdateControls();
}

// Hands a spot picked on the master to the editor and returns its answer. Without an editor the
// answer is kAsetNoSpotPicking, the same as from an editor that does not pick spots.
int AnalysisTemplatePanel::mOnSpotCommand(const CommandRecord* command) {
  if (!m_editor) return kAsetNoSpotPicking;
  const int result = m_editor->mOnMasterSpotPicked(command);
  mRefreshViews();
  mUpdateControls();
  return result;
}

// Tests the general rules for item names first, then looks for another set with this name in the
// manager. Without a manager the second test is skipped.
bool AnalysisTemplatePanel::mCheckSetName(const std::string& name) {
  if (!ws_check_item_name(name.c_str(), nullptr)) return false;
  AnalysisSetManager* manager = aset_manager_of(m_experiment);
  AnalysisSet* working = mGetWorkingSet();
  // The working set of an edited set carries that set's id, so renaming it
  // to its own name in another case is no conflict.
  const int64_t own = working ? working->m_setId : (m_editor ? m_editor->mGetEditedSetId() : 0);
  if (manager && manager->mFindSetByName(name, own)) {
    mAlert(kAtpNameConflict, kAtpNameConflictDetail);
    return false;
  }
  return true;
}

// Checks the name, commits, and returns true only when the dialog may close. The caller deletes
// the dialog on true, so any alert has to be shown in here.
bool AnalysisTemplatePanel::mSave() {
  AnalysisSet* working = mGetWorkingSet();
  if (!working || !m_editor) return false;
  if (working->mGetName().empty()) {
    mAlert(kAtpEnterName, nullptr);
    return false;
  }
  if (!mCheckSetName(m_nameText)) return false;
  // The field's text is what the user sees: it is the name committed.
  if (m_nameText[0]) working->mSetName(m_nameText);
  // From here on `working` must not be used: when an existing set is edited, the commit deletes
  // the working set after copying it.
  const bool committed = m_editor->mCommit();
  // The note is set when the edited set was deleted meanwhile and the changes were kept as a new
  // set. The save still counts as done.
  if (committed && !m_editor->mCommitNote().empty()) mAlert(m_editor->mCommitNote().c_str(), nullptr);
  return committed;
}

// ---------------------------------------------------------------------------

int atp_spot_command(CommandRecord* record) {
  // Gives -1 for a missing record and 0 when no dialog is running. Otherwise the editor's answer
  // is passed through, which is also -1 when it does not pick spots.
  if (!record) return -1;
  AnalysisTemplatePanel* running = AnalysisTemplatePanel::mRunning();
  if (!running) return 0;
  return running->mOnSpotCommand(record);
}
