/*
 * Runs a modal panel over a set of choices and hands them back only when it ends with result 0.
 * Choices flow downwards: a change of project resets the experiment chooser, and a change of
 * either reloads the sample/gel pairs. Events that do not end the panel finish in mUpdateControls,
 * which decides whether Save can be pressed. The components are null until mBuildControls has run,
 * so the getters and the loading code test for them first. Their identifiers form a chain, each
 * component starting where the one before it stopped, so the order of creation matters.
 */
#include "database/rename_panel.h"

#include <cstdio>
#include <string>

#include "database/adapter_options.h"
#include "database/server_selection.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_input.h"
#include "workset/items/item_names.h"

namespace {

// The three choosers' labels line up in this width group.
constexpr int32_t kChooserLabelGroup = 2;
constexpr int32_t kButtonSizeGroup = 3;
constexpr int kSaveIcon = 493;
constexpr int kSaveMargin = 15;
constexpr int kNameShownChars = 40;
constexpr int kDescriptionColumns = 40;
constexpr int kDescriptionRows = 3;
constexpr uint32_t kRunOpenFlags = 8;

constexpr const char* kReplaceQuestion = "Replace existing image?";
constexpr const char* kReplaceDetail =
    "The sample and gel you have selected are already associated with an image\n"
    "which will be deleted if you proceed.\nAre you sure you want to replace this image?";
constexpr int kYes = 0;

// Both halves must be present: an entry with a name but an empty pk counts as no choice, so it is
// neither remembered nor used as a key.
bool chosen(const DBNamePk& choice) { return !choice.name.empty() && !choice.pk.empty(); }

}  // namespace

DBAdapterRenamePanel::DBAdapterRenamePanel() = default;

DBAdapterRenamePanel::~DBAdapterRenamePanel() {
  {
    // The choosers are asked for their selections here, so this block has to come before the
    // resets below. A chooser without a complete choice sets nothing, and the options keep the
    // value they already had. The inner scope ends the options handle before the components go.
    DBAdapterOptions options;
    if (m_project) {
      const DBNamePk project = m_project->mGetSelection();
      if (chosen(project)) options.mSetSelectedProject(project);
    }
    if (m_experiment) {
      const DBNamePk experiment = m_experiment->mGetSelection();
      if (chosen(experiment)) options.mSetSelectedExperiment(experiment);
    }
    options.mWrite();
  }
  // The components go before the panel they registered with.
  m_options.reset();
  // The components are let go in the reverse of the order in which mBuildControls made them.
  m_pairs.reset();
  m_experiment.reset();
  m_project.reset();
}

void DBAdapterRenamePanel::mSetImageName(const std::string& name, bool fixed) {
  // A longer name is cut to the buffer, and snprintf still ends it with a null. The fixed flag has
  // to be set before mBuildControls, which picks the kind of name control by it.
  std::snprintf(m_name.data(), m_name.size(), "%s", name.c_str());
  m_nameFixed = fixed;
}

// The key getters ask the live components, so they give an empty string before the panel is built
// and must be called while the panel still exists.
std::string DBAdapterRenamePanel::mGetExperimentKey() const {
  return m_experiment ? m_experiment->mGetSelection().pk : std::string();
}

std::string DBAdapterRenamePanel::mGetSampleKey() const {
  return m_pairs ? m_pairs->mGetSelectedSampleKey() : std::string();
}

std::string DBAdapterRenamePanel::mGetGelKey() const {
  return m_pairs ? m_pairs->mGetSelectedGelKey() : std::string();
}

std::string DBAdapterRenamePanel::mGetImageDocumentKey() const {
  return m_pairs ? m_pairs->mGetSelectedImageDocumentKey() : std::string();
}

void DBAdapterRenamePanel::mLoadPairs(const PlacementDesc* /*placement*/) {
  if (!m_pairs || !m_experiment) return;
  const DBNamePk experiment = m_experiment->mGetSelection();
  // Without a complete experiment the list is emptied rather than left alone; otherwise pairs of
  // the experiment chosen before could still be selected and saved.
  if (!chosen(experiment)) {
    m_pairs->mClearList();
    return;
  }
  mBeginWait();
  m_pairs->mLoadExperiment(experiment.pk);
  mEndWait();
}

// A fixed name passes unchecked, since the user cannot change it here. The reason text is required
// by the call but dropped, because only the verdict counts.
bool DBAdapterRenamePanel::mNameAllowed() const {
  char reason[kItemNameReasonChars];
  return m_nameFixed || ws_validate_item_name(m_name.data(), reason, sizeof reason);
}

void DBAdapterRenamePanel::mBuildControls() {
  if (!m_title.empty()) mSetTitle(m_title.c_str());
  PanelBuilder b(this);
  PanelBuilder name = b.mAddTitledFrame(kNameFrame, ROW_NEW, "Image name", TITLED_FRAME_ETCHED);
  name.mAddValueLabel(kNameLabel, ROW_NEW, "Image name", kChooserLabelGroup);
  // Both variants use the same identifier and the same buffer, so the refresh in mUpdateControls
  // serves either one.
  if (m_nameFixed)
    name.mAddTextField(kNameInput, ROW_SAME, m_name.data(), int(m_name.size()), kNameShownChars, true, false, false);
  else
    name.mAddTextInput(kNameInput, ROW_SAME, m_name.data(), int(m_name.size()), kNameShownChars)->extra_flags |=
        PEL_EXTRA_CHARACTERS;
  name.mAddValueLabel(kDescriptionLabel, ROW_NEW, "Description", kChooserLabelGroup);
  name.mAddTextEditor(kDescriptionEditor, ROW_SAME, &m_description, kDescriptionRows, kDescriptionColumns);

  PanelBuilder location =
      b.mAddTitledFrame(kLocationFrame, ROW_NEW, "DataBase location (created in Vallory)", TITLED_FRAME_ETCHED);
  // The components number their controls from 119, just past the panel's own last identifier, 118.
  // Each later one starts at the mNextIdent of its predecessor, which must therefore exist
  // already.
  m_project = std::make_unique<CSelectProjectComponent>(this, kFirstComponentIdent, kChooserLabelGroup);
  m_project->mBuildControls(location, ROW_NEW);
  m_experiment =
      std::make_unique<CSelectExperimentComponent>(this, m_project->mNextIdent(), kChooserLabelGroup, false);
  m_experiment->mBuildControls(location, ROW_NEW);
  m_pairs = std::make_unique<CSelectSampleGelPairComponent>(this, m_experiment->mNextIdent(), kChooserLabelGroup,
                                                            kPairRows);
  m_pairs->mBuildControls(location, ROW_NEW);

  PanelBuilder options = b.mAddTitledFrame(kOptionsFrame, ROW_NEW, "Image options", TITLED_FRAME_ETCHED);
  m_options = std::make_unique<DBAdapterImageOptionsPanelComponent>(this, m_pairs->mNextIdent(), 0);
  m_options->mBuildControls(options, ROW_NEW);

  b.mAddButton(kSave, ROW_NEW, "Save", kButtonSizeGroup, kSaveMargin, kSaveIcon);
  b.mAddButton(kCancel, ROW_SAME, "Cancel", kButtonSizeGroup);
  mSetDefaultControl(kSave);
  mSetCancelControl(kCancel);

  // The place chosen last time, with its pairs listed at once.
  DBNamePk project, experiment;
  {
    // The two values are copied out, so they outlive the options handle, which is gone before the
    // choosers are touched.
    DBAdapterOptions remembered;
    project = remembered.mValues().project;
    experiment = remembered.mValues().experiment;
  }
  // Restoring goes from project to experiment to pairs and stops at the first missing link. A
  // remembered experiment without a remembered project is therefore ignored.
  if (!chosen(project)) return;
  m_project->mSetSelection(project);
  // The experiment chooser gets its project before its own selection, and mLoadPairs comes last
  // because it reads that selection.
  m_experiment->mSetProject(project.pk);
  if (!chosen(experiment)) return;
  m_experiment->mSetSelection(experiment);
  mLoadPairs(nullptr);
}

void DBAdapterRenamePanel::mUpdateControls() {
  if (!m_pairs || !m_experiment) return;
  // The pairs can be used only while an experiment is chosen.
  m_pairs->mEnable(chosen(m_experiment->mGetSelection()));
  const CMultiSelectList* list = m_pairs->mGetList();
  // An image name the workset would refuse is never handed on.
  mEnableControl(kSave, list && list->mFirstSelected() >= 0 && mNameAllowed());
  mRefreshControl(kNameInput, false);
  mRefreshControl(kDescriptionEditor, false);
}

int DBAdapterRenamePanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const CPanelComponent* by = mClaimingComponent();
  // The test of the pointer itself matters: when no component claims the event and the chooser is
  // not built yet, both sides are null and would compare equal.
  if (by && by == m_project.get()) {
    const DBNamePk project = m_project->mGetSelection();
    // The experiment chooser is brought in line first, because mLoadPairs then reads its
    // selection. If that leaves no experiment chosen, the pair list is cleared.
    if (chosen(project)) m_experiment->mSetProject(project.pk);
    else m_experiment->mClear();
    mLoadPairs(&placement);
  } else if (by && by == m_experiment.get()) {
    mLoadPairs(&placement);
  } else if (event.ident == kSave) {
    // The name is tested again at the moment of saving and does not rely on the button having been
    // disabled.
    if (!mNameAllowed()) return PANEL_GO_ON;
    // The question appears only when the chosen pair already has an image. Any answer other than
    // yes keeps the panel open with its choices intact.
    if (mHasExistingImage() && alert_query_yes_no(kReplaceQuestion, kReplaceDetail, kYes, &placement) != kYes)
      return PANEL_GO_ON;
    // The editor texts are fetched and the image options applied before the modal run ends, since
    // sRun reads the description straight after it.
    panel_fetch_editor_texts(mGetRecord());
    m_options->mApply();
    // Zero is the result sRun takes for success; Cancel sets PANEL_RESULT_CLOSED instead.
    mSetModalResult(0);
    return PANEL_END_MODAL;
  } else if (event.ident == kCancel) {
    mSetModalResult(PANEL_RESULT_CLOSED);
    return PANEL_END_MODAL;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int DBAdapterRenamePanel::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.ident == kNameInput && !m_nameFixed) {
    // The typed text is copied into m_name first, so that the check in mUpdateControls judges the
    // current name. A control without text counts as an empty name.
    if (const pel* input = mGetRecord() ? pnl_find(mGetRecord(), kNameInput) : nullptr)
      std::snprintf(m_name.data(), m_name.size(), "%s", input->text ? input->text : "");
    ws_check_item_name(m_name.data(), nullptr);
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int DBAdapterRenamePanel::mOnEvent14(ControlEvent&, PlacementDesc& /*placement*/) {
  // What the window gained over the panel (see the images panel).
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  // The growth of the window is given to the pair list.
  if (m_pairs && m_pairs->mGetList()) m_pairs->mGetList()->mResizeRows(dx, dy, false);
  return PANEL_GO_ON;
}

bool DBAdapterRenamePanel::sRun(DBRenameChoices& choices, const PlacementDesc* placement) {
  DBAdapterRenamePanel panel;
  panel.mSetPanelTitle(choices.title);
  PlacementDesc centre{};
  // The default placement is declared at function level because the panel is given its address; it
  // stays valid throughout the modal run.
  centre.mCentreOnScreen();
  panel.mSetPlacement(placement ? placement : &centre);
  panel.mSetImageName(choices.name, choices.name_fixed);
  panel.mSetDescription(choices.description);
  // On any other result the caller's choices stay untouched, although the panel's destructor still
  // remembers the project and experiment.
  if (panel.mRunModal(kRunOpenFlags) != 0) return false;
  choices.name = panel.mGetImageName();
  choices.description = panel.mGetDescription();
  choices.experiment = panel.mGetExperimentKey();
  choices.sample = panel.mGetSampleKey();
  choices.gel = panel.mGetGelKey();
  choices.image_document = panel.mGetImageDocumentKey();
  return true;
}
