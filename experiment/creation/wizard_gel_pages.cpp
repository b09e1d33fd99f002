// The naming, gel, group, multichannel and sample pages of the experiment
// wizards and of the edit panel.
#include "experiment/creation/wizard_gel_pages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_select_comp.h"
#include "experiment/creation/experiment_wizard.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "platform/text_encoding.h"
#include "quantities/multiplex_gels.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"
#include "window/dialogs/file_dialogs.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_names.h"
#include "workset/items/item_types.h"

namespace {

// The subtype of an experiment of gels saved as its own file.
constexpr int16_t kExperimentFileSubtype = 1;
// The slot of an element's layout values that takes the owner's heading
// layout.
constexpr int kHeadingLayoutSlot = 0;
// The picture beside the hint that rows can be dragged.
constexpr int kDragHintIcon = 215;
// The text inputs show this many characters.
constexpr int kNameVisibleChars = 50;
// These widths set only how much text is visible at once. How much a field can hold comes from the
// kExp...TextSize constant passed beside the buffer, so the two can be changed independently.
constexpr int kWizardTextVisibleChars = 67;
constexpr int kEditDescriptionVisibleChars = 60;
// The Yes of a Yes/No question.
constexpr int kAnswerYes = 0;

// Texts of the name page.
constexpr const char* kIntroGels =
    "This wizard will guide you through the process of setting up a new Experiment.\nYou will select gel images and "
    "analysis parameters to use for the Experiment.";
constexpr const char* kIntroHigher =
    "Use this wizard to set up a High Level Experiment where results from several Experiments\ncan be compared.";
constexpr const char* kBlankName = "Please enter a valid Experiment name.";
constexpr const char* kDirectoryNotFound = "Directory not found";
// Goes below the missing path in the detail text of the "Directory not found" question, separated
// from it by an empty line.
constexpr const char* kCreateDirectory = "Do you want to create the directory?";
constexpr const char* kCannotCreate = "Unable to create directory.";
constexpr const char* kInvalidDirectory = "Invalid directory.";
constexpr const char* kNameExists = "Experiment name already exists.\nPlease select another name.";

// Texts of the member page.
constexpr const char* kSharedMembers = "This Experiment has shared members.";
constexpr const char* kSharedAddDetail =
    "To add members to a Experiment with shared members\nall members need to be copied into the Experiment data "
    "folder.\n\nDo you want to continue?";
constexpr const char* kSharedRedetectDetail =
    "To redetect members of a Experiment with shared members\nall members need to be copied into the Experiment "
    "data folder.\n\nDo you want to continue?";

// Headline of both refusals in ExperimentCompMultiplex::mNextPage. The detail under it is
// kNoMultichannelGels when there is no gel manager, and otherwise the text that mValidate wrote.
constexpr const char* kInvalidMultichannel = "Invalid Multichannel Experiment setup.";
constexpr const char* kNoMultichannelGels = "No multichannel gels defined.";

// An empty string counts as blank, since the loop ends at once. The cast to unsigned char is
// needed because std::isspace is undefined for negative values, which a plain char above 0x7F can
// be.
bool is_blank(const char* text) {
  for (const char* c = text; *c; ++c)
    if (!std::isspace(static_cast<unsigned char>(*c))) return false;
  return true;
}

// Text that does not fit is cut and the result still ends in a terminator: with size 8,
// "Experiment" becomes "Experim". Passing the text through "%s" keeps a percent sign in a name or
// path from being read as a format. The size must be that of the real array, which is why callers
// pass sizeof of a member buffer.
void copy_cut(char* buffer, std::size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
}

// A null element is accepted, so the result of mAddLabel can be passed straight in.
void set_heading(pel* e, int layout) {
  if (e) e->layout[kHeadingLayoutSlot] = layout;
}

// Gives null for a missing panel and for a panel without a record. mCheckNameAndLocation relies on
// that null to choose the name check that needs no window.
Gvrwin* page_window(CPanel* panel) {
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  return record ? record->window : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Name page

ExperimentCompName::ExperimentCompName(CPanel* panel, int32_t firstIdent, bool membersPrivate, bool higherLevel)
    : ExperimentComp(panel, firstIdent), m_membersPrivate(membersPrivate), m_higherLevel(higherLevel) {
  // The page claims the identifiers from firstIdent up to this end. Controls are numbered as
  // firstIdent plus an EXP_NAME_ offset, so a new offset has to stay inside EXP_NAME_IDENT_RANGE.
  m_lastIdent = firstIdent + EXP_NAME_IDENT_RANGE;
}

// Builds one of two layouts, for the edit panel or for the wizard. The text controls work directly
// on m_name, m_location and m_description, which is why code that writes one of these buffers has
// to refresh its control afterwards, and why mOnLeave can read the buffers without asking the
// controls.
void ExperimentCompName::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int buttons = mGetButtonSizeGroup();
  PanelBuilder page = builder.mAddFrame(0, row_mode);
  if (mIsEditing()) {
    page.mAddLabel(f + EXP_NAME_NAME_LABEL, ROW_NEW, "Experiment Name");
    page.mAddTextField(f + EXP_NAME_NAME, ROW_NEW, m_name, kExpNameTextSize, kWizardTextVisibleChars, true, false,
                       false);
    page.mAddLabel(f + EXP_NAME_LOCATION_LABEL, ROW_NEW, "Location");
    page.mAddTextField(f + EXP_NAME_LOCATION, ROW_NEW, m_location, kExpLocationTextSize, kWizardTextVisibleChars,
                       true, false, false);
    page.mAddLabel(f + EXP_NAME_DESCRIPTION_LABEL, ROW_NEW, "Description");
    page.mAddTextInput(f + EXP_NAME_DESCRIPTION, ROW_NEW, m_description, kExpDescriptionTextSize,
                       kEditDescriptionVisibleChars);
    // mUpdate sets this check box under the same condition. The two tests must be changed
    // together, or mUpdate would address a control that was not built.
    if (!m_membersPrivate && !m_higherLevel)
      page.mAddCheckBox(f + EXP_NAME_PRIVATE_COPIES, ROW_NEW, "Make a private copy of shared member images", 0);
    page.mAddButton(f + EXP_NAME_VIEW_LOG, ROW_NEW, "View Log", buttons);
    return;
  }
  page.mAddLabel(f + EXP_NAME_INTRO, ROW_NEW, m_higherLevel ? kIntroHigher : kIntroGels);
  page.mAddLabel(f + EXP_NAME_NAME_LABEL, ROW_NEW,
                 m_higherLevel ? "Enter the name of the High Level Experiment:" : "Enter the name of the Experiment:");
  page.mAddTextInput(f + EXP_NAME_NAME, ROW_NEW, m_name, kExpNameTextSize, kNameVisibleChars);
  page.mAddButton(f + EXP_NAME_AUTO, ROW_SAME, "Auto", buttons);
  page.mAddLabel(f + EXP_NAME_DESCRIPTION_LABEL, ROW_NEW, "Description (optional):");
  page.mAddTextInput(f + EXP_NAME_DESCRIPTION, ROW_NEW, m_description, kExpDescriptionTextSize,
                     kWizardTextVisibleChars);
  page.mAddLabel(f + EXP_NAME_LOCATION_LABEL, ROW_NEW,
                 m_higherLevel ? "Select location to save the High Level Experiment:"
                               : "Select location to save the Experiment:");
  page.mAddTextInput(f + EXP_NAME_LOCATION, ROW_NEW, m_location, kExpLocationTextSize, kWizardTextVisibleChars);
  page.mAddButton(f + EXP_NAME_BROWSE, ROW_SAME, "Browse...", buttons);
  // A batch run and a High Level Experiment get no autostart choice. mUpdate repeats this test,
  // with the editing case excluded there explicitly because the edit layout has already returned
  // above.
  if (!m_higherLevel && !mIsBatch())
    page.mAddCheckBox(f + EXP_NAME_AUTOSTART, ROW_NEW, "Start this wizard when the program launches", 0);
}

// Loads the page's buffers from the configuration, cutting what is too long for them. Without a
// configuration the buffers stay as they are. Only the description is refreshed here, because
// mUpdate refreshes the name and the location.
void ExperimentCompName::mOnEnter() {
  const ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  copy_cut(m_name, sizeof m_name, c->mGetName());
  copy_cut(m_location, sizeof m_location, c->mGetDirectory());
  copy_cut(m_description, sizeof m_description, c->mGetDescription());
  mPanel()->mRefreshControl(m_firstIdent + EXP_NAME_DESCRIPTION, false);
}

// The counterpart of mOnEnter: typed text reaches the configuration only here. The check boxes are
// different, as mOnControlEvent stores their state at the moment of the click.
void ExperimentCompName::mOnLeave() {
  ExperimentConfiguration* c = mGetConfiguration();
  if (!c) return;
  c->mSetName(m_name);
  c->mSetDirectory(m_location);
  c->mSetDescription(m_description);
}

// Brings the controls in line with the buffers, the preferences and the configuration. Each check
// box is touched only under the condition that built it in mBuildControls.
int ExperimentCompName::mUpdate() {
  CPanel* p = mPanel();
  p->mRefreshControl(m_firstIdent + EXP_NAME_NAME, false);
  p->mRefreshControl(m_firstIdent + EXP_NAME_LOCATION, false);
  if (!m_higherLevel && !mIsEditing() && !mIsBatch())
    p->mSetChecked(m_firstIdent + EXP_NAME_AUTOSTART, user_preferences().gel.autostart_wizard);
  if (mIsEditing() && !m_membersPrivate && !m_higherLevel)
    if (const ExperimentConfiguration* c = mGetConfiguration())
      p->mSetChecked(m_firstIdent + EXP_NAME_PRIVATE_COPIES, c->private_member_copies);
  return 0;
}

// Handles only CE_ACTION events and turns the identifier into an offset, so the cases do not
// depend on where the page's range starts. Each path returns PANEL_GO_ON: a failure in one of
// these actions does not end the panel.
int ExperimentCompName::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.kind != CE_ACTION) return PANEL_GO_ON;
  CPanel* p = mPanel();
  const int32_t offset = event.ident - m_firstIdent;
  switch (offset) {
    case EXP_NAME_AUTO:
      // The new name is written over m_name in place, so the input shows the old text until it is
      // refreshed.
      mset_next_sequence_name(m_name, sizeof m_name);
      p->mRefreshControl(event.ident, false);
      break;
    case EXP_NAME_BROWSE:
      try {
        // The dialog works on a copy that starts at the present location. m_location is replaced
        // only when the dialog reports success, so cancelling keeps the typed folder.
        std::string folder = m_location;
        if (CSelectDirectoryDlg::RunDialog(folder, nullptr, page_window(p))) {
          copy_cut(m_location, sizeof m_location, folder);
          p->mRefreshControl(m_firstIdent + EXP_NAME_LOCATION, false);
          // Said at once, not only when the experiment is to be made there.
          const PlacementDesc placement = p->mPlacementOverPanel();
          // The result is deliberately unused here: the chosen folder stays in the field either
          // way, and mCheckNameAndLocation makes the same test again before the page can be left
          // forwards.
          experiment_location_writable(m_location, &placement);
        }
      } catch (const std::exception&) {
        // A folder dialog that fails leaves the location as it was.
      }
      break;
    case EXP_NAME_AUTOSTART: {
      UserPreferences& prefs = user_preferences();
      // The preference changes in memory first, so the choice holds for the running program even
      // when the files below are not written.
      prefs.gel.autostart_wizard = p->mIsChecked(event.ident);
      // A program without a user folder has no preference files to write.
      if (!install_paths().user_folder.empty()) prefs_write_config_files(prefs, true);
      break;
    }
    case EXP_NAME_PRIVATE_COPIES:
      // Stored at once rather than in mOnLeave, so ExperimentCompMember::mConfirmPrivateCopies
      // finds the choice and does not ask about it again.
      if (ExperimentConfiguration* c = mGetConfiguration()) c->private_member_copies = p->mIsChecked(event.ident);
      break;
    case EXP_NAME_VIEW_LOG:
      if (const ExperimentConfiguration* c = mGetConfiguration()) {
        // The log panel is a local object: it must outlive its modal run, and it is destroyed when
        // the case ends.
        MatchSetLogPanel log(c->mGetExperiment());
        log.mRunModal(0);
      }
      break;
    default: break;
  }
  return PANEL_GO_ON;
}

// Gives an early warning when a text input is committed. Nothing is undone or blocked here, as
// both check results are dropped; the decision falls in mNextPage. A blank name is passed over
// quietly, so moving through an empty field raises no message. While editing, the name and
// location are not checked.
int ExperimentCompName::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.kind != CE_TEXT_COMMIT || mIsEditing()) return PANEL_GO_ON;
  if (event.ident == m_firstIdent + EXP_NAME_NAME && !is_blank(m_name))
    ws_check_item_name(m_name, page_window(mPanel()));
  if (event.ident == m_firstIdent + EXP_NAME_LOCATION) {
    const PlacementDesc placement = mPanel()->mPlacementOverPanel();
    experiment_location_writable(m_location, &placement);
  }
  return PANEL_GO_ON;
}

// Returning the current index keeps the wizard on this page, which is how a failed check shows
// itself to the wizard.
int ExperimentCompName::mNextPage(int current, void* /*data*/) {
  return mCheckNameAndLocation(mPanel()->mPlacementOverPanel()) ? current + 1 : current;
}

// The checks run from cheap to dependent: name, existence of the folder, its being a directory,
// its being writable, and last a clash with an existing file. Each later step relies on the
// earlier ones, and the first failure returns false. The one lasting effect is a folder the user
// agreed to create, which stays even if a later check fails.
bool ExperimentCompName::mCheckNameAndLocation(const PlacementDesc& placement) {
  if (is_blank(m_name)) {
    alert_show(kBlankName, nullptr, &placement);
    return false;
  }
  // The name becomes a file name in the location: it is checked before any
  // path is formed from it, so that no name leads out of the location.
  if (Gvrwin* window = page_window(mPanel())) {
    if (!ws_check_item_name(m_name, window)) return false;
  } else {
    // Without a window the name is still checked, but the reason is only collected and not
    // displayed; the method just returns false.
    char reason[kItemNameReasonChars];
    if (!ws_validate_item_name(m_name, reason, sizeof reason)) return false;
  }
  const std::string location = m_location;
  // Only a missing location leads to the question. The path shown to the user is the one that
  // dir_create_path then receives.
  if (!file_exists(location)) {
    const std::string detail = location + "\n\n" + kCreateDirectory;
    // Any answer other than Yes counts as a refusal and leaves the disk untouched.
    if (alert_query_yes_no(kDirectoryNotFound, detail.c_str(), kAnswerYes, &placement) != kAnswerYes) return false;
    // Zero means success. On failure errno supplies the system's reason for the message, so no
    // call that could change it belongs between this line and the strerror below.
    if (dir_create_path(location.c_str(), false) != 0) {
      const std::string error = std::strerror(errno) + std::string("\n") + location;
      alert_error(kCannotCreate, error.c_str(), &placement);
      return false;
    }
  }
  // Only the parent is used afterwards; last is there because the split returns both halves.
  std::string parent, last;
  path_split_std(location, parent, last);
  // A location that is a file could hold no experiment either.
  if (!file_is_directory(parent.c_str()) || !file_is_directory(location.c_str())) {
    alert_show(kInvalidDirectory, nullptr, &placement);
    return false;
  }
  // Tested after the directory checks, so that the answer concerns a folder known to exist,
  // including one just created above.
  if (!experiment_location_writable(location, &placement)) return false;
  // The extension can be null, in which case the bare name is tested. For the name "Run 1" the
  // path below is "Run 1" plus the extension, inside the location. The user sees that full path if
  // it is already taken.
  const char* extension = ws_type_extension(WS_KIND_EXPERIMENT, kExperimentFileSubtype);
  const std::string path = path_join(location, text_to_utf8(m_name) + (extension ? extension : ""));
  if (file_exists(path)) {
    alert_show(kNameExists, path.c_str(), &placement);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The pages around a members list

ExperimentListPage::ExperimentListPage(CPanel* panel, int32_t firstIdent) : ExperimentComp(panel, firstIdent) {
  // This range also has to cover the list, whose identifiers start at EXP_PAGE_LIST inside it.
  m_lastIdent = firstIdent + EXP_PAGE_IDENT_RANGE;
}

// Defined here, where ExperimentSelectComp is a complete type, as destroying the owned m_list
// requires.
ExperimentListPage::~ExperimentListPage() = default;

// Makes the list on the first call and reuses it on later ones, so its recorded changes survive a
// rebuild of the controls. The columns therefore count only on the first call. Derived pages call
// this from mBuildControls before adding the buttons that act on the list.
void ExperimentListPage::mBuildList(PanelBuilder& builder, int32_t frameOffset, const MemberListColumns& columns) {
  PanelBuilder frame = builder.mAddFrame(m_firstIdent + frameOffset, ROW_NEW);
  if (!m_list) {
    const ExperimentConfiguration* c = mGetConfiguration();
    // The list takes the experiment the configuration has at this moment, or null without a
    // configuration. Nothing in this class hands it another one later.
    m_list = std::make_unique<ExperimentSelectComp>(mPanel(), m_firstIdent + EXP_PAGE_LIST,
                                                    c ? c->mGetExperiment() : nullptr, kMemberListDefaultRows,
                                                    kMemberListWantedAttribute);
    m_list->m_columns = columns;
    if (c) m_list->mSetMaster(c->master_index);
  }
  m_list->mBuildControls(frame, ROW_NEW);
}

// Each page owns a separate list, so the master chosen on one page reaches the next through
// master_index in the configuration. It is set before the rows are filled, so the fill works with
// the current master.
void ExperimentListPage::mEnterList() {
  if (!m_list) return;
  if (const ExperimentConfiguration* c = mGetConfiguration()) m_list->mSetMaster(c->master_index);
  m_list->mFillList();
}

// Hands the master back to the configuration for the next page. A page that overrides mOnLeave
// without calling this would lose a master changed in its list.
void ExperimentListPage::mLeaveList() {
  if (!m_list) return;
  if (ExperimentConfiguration* c = mGetConfiguration()) c->master_index = m_list->mGetMaster();
}

// Sorts events for the derived pages: those of the list can only lead to mOnListDoubleClick, and
// other actions arrive in mOnButton as offsets from m_firstIdent. mOnButton is also called for
// offsets a page does not know, so its switch needs a default that does nothing.
int ExperimentListPage::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  const PlacementDesc here = mPanel()->mPlacementOverPanel();
  // The list has seen the event already (components are asked last made
  // first); what it took stays its own, a double click on a row runs the
  // page's action.
  if (m_list && m_list->mOwnsControl(event.ident)) {
    // A double click can show in the event itself or only in what the list remembers of it, so
    // both are asked.
    if (event.kind == CE_DOUBLE_CLICK || m_list->mWasDoubleClick()) mOnListDoubleClick(here);
    return PANEL_GO_ON;
  }
  if (event.kind != CE_ACTION) return PANEL_GO_ON;
  mOnButton(event.ident - m_firstIdent, here);
  return PANEL_GO_ON;
}

// A press or a release on the list can change what is selected, and the buttons depend on the
// selection, so they are updated then. Drag events with neither flag cause no update.
int ExperimentListPage::mOnDragEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (m_list && m_list->mOwnsControl(event.ident) && (event.extra & (CE_DRAG_PRESS | CE_DRAG_RELEASE))) mUpdate();
  return PANEL_GO_ON;
}

void ExperimentListPage::mEnable(int32_t offset, bool on) { mPanel()->mEnableControl(m_firstIdent + offset, on); }

// False also before the list exists, so callers need no separate null test.
bool ExperimentListPage::mHasSelection() const { return m_list && m_list->mCountSelected() > 0; }

// ---------------------------------------------------------------------------
// Member page

ExperimentCompMember::ExperimentCompMember(CPanel* panel, int32_t firstIdent, bool higherLevel)
    : ExperimentListPage(panel, firstIdent), m_higherLevel(higherLevel) {}

// The list is built before the buttons, which is what lets mOnButton use m_list without a null
// test. The wizard has the heading; the edit panel has instead the count, the drag hint and the
// buttons for the master and, with gels, for redetection.
void ExperimentCompMember::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const bool editing = mIsEditing();
  const int buttons = mGetButtonSizeGroup();
  PanelBuilder page = builder.mAddFrame(0, row_mode);
  if (!editing)
    set_heading(page.mAddLabel(f + EXP_MEMBER_HEADING, ROW_NEW,
                               m_higherLevel ? "Select all component Experiments for the High Level Experiment:"
                                             : "Select all gel images for this Experiment:"),
                mGetHeadingLayout());
  MemberListColumns columns;
  columns.state_icons = true;
  if (m_higherLevel) columns.count = true;
  else columns.size = columns.parameter = true;
  PanelBuilder body = page.mAddFrame(0, ROW_NEW);
  mBuildList(body, EXP_MEMBER_LIST_FRAME, columns);
  PanelBuilder side = body.mAddFrame(0, ROW_SAME);
  side.mAddButton(f + EXP_MEMBER_ADD, ROW_NEW, "Add", buttons);
  side.mAddButton(f + EXP_MEMBER_REMOVE, ROW_NEW, "Remove", buttons);
  // The conditions on these two buttons return in mUpdate, which enables them only where they were
  // built.
  if (!m_higherLevel) side.mAddButton(f + EXP_MEMBER_EDIT_SIZE, ROW_NEW, "Edit size", buttons);
  if (editing && !m_higherLevel) side.mAddButton(f + EXP_MEMBER_REDETECT, ROW_NEW, "Redetect", buttons);
  if (editing) {
    side.mAddButton(f + EXP_MEMBER_MASTER, ROW_NEW, "Master", buttons);
    page.mAddLabel(f + EXP_MEMBER_DRAG_HINT, ROW_NEW, "Drag items to reorder them", kDragHintIcon);
    page.mAddLabel(f + EXP_MEMBER_COUNT_LABEL, ROW_NEW, m_higherLevel ? "Experiment count" : "Gel image count");
    // The field shows m_countText, which mUpdate fills and then refreshes.
    page.mAddTextField(f + EXP_MEMBER_COUNT, ROW_SAME, m_countText, kExpMemberCountTextSize,
                       kExpMemberCountTextSize, true, false, false);
  }
}

// On the first visit in a wizard of gels the user is offered the file choice right away. The flag
// is set before the dialog opens, so cancelling it does not bring it up again on the next visit.
// The list is filled afterwards, so it includes the files just added.
void ExperimentCompMember::mOnEnter() {
  if (!m_addDialogShown && !mIsEditing() && !m_higherLevel && m_list) {
    m_addDialogShown = true;
    const PlacementDesc centred = mPanel()->mPlacementOverPanel();
    m_list->mAddFiles(&centred);
  }
  mEnterList();
}

void ExperimentCompMember::mOnLeave() { mLeaveList(); }

// Enables the buttons from the present selection. With three rows selected, Remove and Redetect
// are on while Master is off, since there can be only one master.
int ExperimentCompMember::mUpdate() {
  if (!m_list) return 0;
  const int selected = m_list->mCountSelected();
  mEnable(EXP_MEMBER_REMOVE, selected > 0);
  if (!m_higherLevel) mEnable(EXP_MEMBER_EDIT_SIZE, selected > 0 && m_list->mSelectionEligibleForSizeEdit());
  if (mIsEditing()) {
    const MatchSet* experiment = m_list->mGetExperiment();
    // A missing experiment or a negative count is shown as 0.
    std::snprintf(m_countText, sizeof m_countText, "%d", experiment ? std::max(0, int(experiment->m_memberCount)) : 0);
    mPanel()->mRefreshControl(m_firstIdent + EXP_MEMBER_COUNT, false);
    mEnable(EXP_MEMBER_MASTER, selected == 1);
    if (!m_higherLevel) mEnable(EXP_MEMBER_REDETECT, selected > 0);
  }
  return 0;
}

// Returns true when the action may go on. The question is asked only while editing an experiment
// of gels whose members are shared and for which copies have not been chosen yet. Yes records the
// choice in the configuration, so the next Add or Redetect runs without asking; the name page's
// check box shows it too. Any other answer changes nothing and cancels the action.
bool ExperimentCompMember::mConfirmPrivateCopies(const char* detail, const PlacementDesc& placement) {
  ExperimentConfiguration* c = mGetConfiguration();
  const MatchSet* experiment = c ? c->mGetExperiment() : nullptr;
  if (!c || !experiment || !mIsEditing() || m_higherLevel || experiment->m_membersPrivate || c->private_member_copies)
    return true;
  if (alert_query_yes_no(kSharedMembers, detail, kAnswerYes, &placement) != kAnswerYes) return false;
  c->private_member_copies = true;
  return true;
}

// Add and Redetect go through mConfirmPrivateCopies first; the other actions go straight to the
// list.
void ExperimentCompMember::mOnButton(int32_t offset, const PlacementDesc& placement) {
  switch (offset) {
    case EXP_MEMBER_ADD:
      if (mConfirmPrivateCopies(kSharedAddDetail, placement)) m_list->mAddFiles(&placement);
      break;
    case EXP_MEMBER_REMOVE: m_list->mRemoveSelected(&placement); break;
    case EXP_MEMBER_EDIT_SIZE: m_list->mEditSizeOfSelected(&placement); break;
    case EXP_MEMBER_MASTER: m_list->mSetMasterFromSelection(&placement); break;
    case EXP_MEMBER_REDETECT:
      if (mConfirmPrivateCopies(kSharedRedetectDetail, placement)) m_list->mRedetectSelected(&placement);
      break;
    default: break;
  }
}

// An experiment without members cannot go on. The disk space check applies only to a new
// experiment of gels: a High Level Experiment and the edit panel advance without it.
int ExperimentCompMember::mNextPage(int current, void* /*data*/) {
  const PlacementDesc here = mPanel()->mPlacementOverPanel();
  ExperimentConfiguration* c = mGetConfiguration();
  const MatchSet* experiment = c ? c->mGetExperiment() : nullptr;
  if (!experiment || experiment->m_memberCount == 0) {
    alert_show(m_higherLevel ? "No Experiments selected." : "No gel images selected", nullptr, &here);
    return current;
  }
  if (m_higherLevel || mIsEditing()) return current + 1;
  return ExperimentProcessor::checkDiskSpace(*c, &here, false) ? current + 1 : current;
}

// Reports only reordering done in this page's list, and false if that list was never built.
bool ExperimentCompMember::mMembersReordered() const { return m_list && m_list->m_changes.members_reordered; }

// ---------------------------------------------------------------------------
// Group page

ExperimentCompGroup::ExperimentCompGroup(CPanel* panel, int32_t firstIdent) : ExperimentListPage(panel, firstIdent) {}

// The multichannel check box exists only in the wizard, and mUpdate sets it under the same
// condition.
void ExperimentCompGroup::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int buttons = mGetButtonSizeGroup();
  PanelBuilder page = builder.mAddFrame(0, row_mode);
  set_heading(page.mAddLabel(f + EXP_GROUP_HEADING, ROW_NEW,
                             "Group the gel images that are from the same sample or the same treatment:"),
              mGetHeadingLayout());
  MemberListColumns columns;
  columns.group = true;
  PanelBuilder body = page.mAddFrame(0, ROW_NEW);
  mBuildList(body, EXP_GROUP_LIST_FRAME, columns);
  PanelBuilder side = body.mAddFrame(0, ROW_SAME);
  side.mAddButton(f + EXP_GROUP_GROUP, ROW_NEW, "Group", buttons);
  side.mAddButton(f + EXP_GROUP_UNGROUP, ROW_NEW, "Ungroup", buttons);
  side.mAddButton(f + EXP_GROUP_EDIT, ROW_NEW, "Edit", buttons);
  side.mAddButton(f + EXP_GROUP_AUTO_ASSIGN, ROW_NEW, "Auto-Assign", buttons);
  if (!mIsEditing())
    page.mAddCheckBox(f + EXP_GROUP_MULTICHANNEL, ROW_NEW, "This is a multichannel experiment with internal standards.",
                      0);
}

// m_multichannel is the page's working copy. It is read here, changed by the check box in
// mOnButton, and written back in mOnLeave, so the configuration keeps the old value while the page
// is open.
void ExperimentCompGroup::mOnEnter() {
  if (const ExperimentConfiguration* c = mGetConfiguration()) m_multichannel = c->multichannel;
  mEnterList();
}

void ExperimentCompGroup::mOnLeave() {
  if (ExperimentConfiguration* c = mGetConfiguration()) c->multichannel = m_multichannel;
  mLeaveList();
}

// The check box is set before the test for a list, since it does not depend on one. With two rows
// selected and grouped true, Group and Ungroup are on but Edit is off, as a name is edited from a
// single row.
int ExperimentCompGroup::mUpdate() {
  if (!mIsEditing()) mPanel()->mSetChecked(m_firstIdent + EXP_GROUP_MULTICHANNEL, m_multichannel);
  if (!m_list) return 0;
  const int selected = m_list->mCountSelected();
  const bool grouped = selected > 0 && m_list->mSelectionHasGroupedMember();
  mEnable(EXP_GROUP_GROUP, selected > 0);
  mEnable(EXP_GROUP_UNGROUP, grouped);
  mEnable(EXP_GROUP_EDIT, grouped && selected == 1);
  mEnable(EXP_GROUP_AUTO_ASSIGN, m_list->mHasUngroupedMembers());
  return 0;
}

void ExperimentCompGroup::mOnButton(int32_t offset, const PlacementDesc& placement) {
  switch (offset) {
    // The control already holds its new state when the action arrives, so it is read rather than
    // toggled.
    case EXP_GROUP_MULTICHANNEL: m_multichannel = mPanel()->mIsChecked(m_firstIdent + offset); break;
    case EXP_GROUP_GROUP: m_list->mGroupSelected(&placement); break;
    case EXP_GROUP_UNGROUP: m_list->mUngroupSelected(&placement); break;
    case EXP_GROUP_EDIT: m_list->mEditGroupName(&placement); break;
    case EXP_GROUP_AUTO_ASSIGN: m_list->mAutoAssignGroups(&placement); break;
    default: break;
  }
}

// A selection that has a group opens the group's name; one without a group starts a new group. An
// empty selection does nothing.
void ExperimentCompGroup::mOnListDoubleClick(const PlacementDesc& placement) {
  if (m_list->mSelectionHasGroupedMember()) m_list->mEditGroupName(&placement);
  else if (m_list->mCountSelected() > 0) m_list->mGroupSelected(&placement);
}

// From page 2, for instance, this leads to page 3 with multichannel gels and to page 4 without.
// The numbers hold only while the multichannel page directly follows this one, so inserting a page
// between them means changing both.
int ExperimentCompGroup::mNextPage(int current, void* /*data*/) {
  // The multichannel page follows this one; without multichannel gels it is
  // passed over.
  return m_multichannel ? current + 1 : current + 2;
}

bool ExperimentCompGroup::mGroupsChanged() const { return m_list && m_list->m_changes.groups_changed; }
bool ExperimentCompGroup::mMembersReordered() const { return m_list && m_list->m_changes.members_reordered; }

// ---------------------------------------------------------------------------
// Multichannel page

ExperimentCompMultiplex::ExperimentCompMultiplex(CPanel* panel, int32_t firstIdent)
    : ExperimentListPage(panel, firstIdent) {}

// As on the other list pages, mBuildList comes before the buttons, so their handlers can count on
// m_list.
void ExperimentCompMultiplex::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int buttons = mGetButtonSizeGroup();
  PanelBuilder page = builder.mAddFrame(0, row_mode);
  set_heading(page.mAddLabel(f + EXP_MULTIPLEX_HEADING, ROW_NEW,
                             "Group gel images scanned from the same multichannel gel and then identify the gel "
                             "images\nwith internal standards:"),
              mGetHeadingLayout());
  MemberListColumns columns;
  columns.multichannel = true;
  PanelBuilder body = page.mAddFrame(0, ROW_NEW);
  mBuildList(body, EXP_MULTIPLEX_LIST_FRAME, columns);
  PanelBuilder side = body.mAddFrame(0, ROW_SAME);
  side.mAddButton(f + EXP_MULTIPLEX_GROUP, ROW_NEW, "Group", buttons);
  side.mAddButton(f + EXP_MULTIPLEX_UNGROUP, ROW_NEW, "Ungroup", buttons);
  side.mAddButton(f + EXP_MULTIPLEX_EDIT, ROW_NEW, "Edit", buttons);
  side.mAddButton(f + EXP_MULTIPLEX_STANDARD, ROW_NEW, "Internal Std.", buttons);
  side.mAddButton(f + EXP_MULTIPLEX_AUTO_ASSIGN, ROW_NEW, "Auto-Assign", buttons);
}

void ExperimentCompMultiplex::mOnEnter() { mEnterList(); }
void ExperimentCompMultiplex::mOnLeave() { mLeaveList(); }

// Ungroup and Internal Std. accept several rows as long as the selection has a gel, while Edit
// needs exactly one. Auto-Assign ignores the selection and depends only on members still without a
// gel.
int ExperimentCompMultiplex::mUpdate() {
  if (!m_list) return 0;
  const int selected = m_list->mCountSelected();
  const bool gel = selected > 0 && m_list->mSelectionHasMultichannelGel();
  mEnable(EXP_MULTIPLEX_GROUP, selected > 0);
  mEnable(EXP_MULTIPLEX_UNGROUP, gel);
  mEnable(EXP_MULTIPLEX_STANDARD, gel);
  mEnable(EXP_MULTIPLEX_EDIT, gel && selected == 1);
  mEnable(EXP_MULTIPLEX_AUTO_ASSIGN, m_list->mHasMembersWithoutGel());
  return 0;
}

void ExperimentCompMultiplex::mOnButton(int32_t offset, const PlacementDesc& placement) {
  switch (offset) {
    case EXP_MULTIPLEX_GROUP: m_list->mMakeMultichannelGel(&placement); break;
    case EXP_MULTIPLEX_UNGROUP: m_list->mUngroupMultichannel(&placement); break;
    case EXP_MULTIPLEX_EDIT: m_list->mEditGelName(&placement); break;
    case EXP_MULTIPLEX_STANDARD: m_list->mSetInternalStandards(&placement); break;
    case EXP_MULTIPLEX_AUTO_ASSIGN: m_list->mAutoAssignMultichannel(&placement); break;
    default: break;
  }
}

// Chooses between renaming and creating by whether the selection already has a gel, in the same
// way as the group page does with groups.
void ExperimentCompMultiplex::mOnListDoubleClick(const PlacementDesc& placement) {
  if (m_list->mSelectionHasMultichannelGel()) m_list->mEditGelName(&placement);
  else if (m_list->mCountSelected() > 0) m_list->mMakeMultichannelGel(&placement);
}

// The page can be left forwards only with a multichannel setup that passes validation. Both
// refusals return the current index after telling the user why.
int ExperimentCompMultiplex::mNextPage(int current, void* /*data*/) {
  const PlacementDesc here = mPanel()->mPlacementOverPanel();
  const ExperimentConfiguration* c = mGetConfiguration();
  MatchSet* experiment = c ? c->mGetExperiment() : nullptr;
  // The cast gives null when m_multichannel is empty or holds another kind of manager, so these
  // cases join a missing configuration, a missing experiment and a non-multiplex one in the single
  // test below.
  auto* gels = experiment && experiment->mIsMultiplex()
                   ? dynamic_cast<MultiplexGelManager*>(experiment->m_multichannel.get())
                   : nullptr;
  if (!gels) {
    alert_show(kInvalidMultichannel, kNoMultichannelGels, &here);
    return current;
  }
  // The master is chosen on a later page: no standard of it is required yet.
  std::string message;
  // On failure mValidate leaves its reason in message, which becomes the detail of the alert.
  if (!gels->mValidate(false, message)) {
    alert_show(kInvalidMultichannel, message.c_str(), &here);
    return current;
  }
  return current + 1;
}

// The change record belongs to this page's own list, so a change made through another page's list
// does not show here.
bool ExperimentCompMultiplex::mMultichannelChanged() const {
  return m_list && m_list->m_changes.multichannel_changed;
}

// ---------------------------------------------------------------------------
// Samples page

ExperimentCompSamples::ExperimentCompSamples(CPanel* panel, int32_t firstIdent)
    : ExperimentListPage(panel, firstIdent) {}

void ExperimentCompSamples::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  const int buttons = mGetButtonSizeGroup();
  PanelBuilder page = builder.mAddFrame(0, row_mode);
  set_heading(page.mAddLabel(f + EXP_SAMPLES_HEADING, ROW_NEW, "Please associate a sample with each image."),
              mGetHeadingLayout());
  MemberListColumns columns;
  columns.sample = true;
  PanelBuilder body = page.mAddFrame(0, ROW_NEW);
  mBuildList(body, EXP_SAMPLES_LIST_FRAME, columns);
  PanelBuilder side = body.mAddFrame(0, ROW_SAME);
  side.mAddButton(f + EXP_SAMPLES_ASSIGN, ROW_NEW, "Assign", buttons);
  side.mAddButton(f + EXP_SAMPLES_DEASSIGN, ROW_NEW, "De-Assign", buttons);
  side.mAddButton(f + EXP_SAMPLES_EDIT, ROW_NEW, "Edit", buttons);
  side.mAddButton(f + EXP_SAMPLES_AUTO_ASSIGN, ROW_NEW, "Auto-Assign", buttons);
}

void ExperimentCompSamples::mOnEnter() { mEnterList(); }
void ExperimentCompSamples::mOnLeave() { mLeaveList(); }

// Edit needs exactly one row that has a sample. De-Assign takes any number of rows if the
// selection has a sample, and Assign takes any selection, including rows that already have one.
int ExperimentCompSamples::mUpdate() {
  if (!m_list) return 0;
  mEnable(EXP_SAMPLES_ASSIGN, mHasSelection());
  mEnable(EXP_SAMPLES_DEASSIGN, mHasSelection() && m_list->mSelectionHasSample());
  mEnable(EXP_SAMPLES_EDIT, m_list->mCountSelected() == 1 && m_list->mSelectedMemberHasSample());
  mEnable(EXP_SAMPLES_AUTO_ASSIGN, m_list->mHasMembersWithoutSample());
  return 0;
}

void ExperimentCompSamples::mOnButton(int32_t offset, const PlacementDesc& placement) {
  switch (offset) {
    case EXP_SAMPLES_ASSIGN: m_list->mAssignSample(&placement); break;
    case EXP_SAMPLES_DEASSIGN: m_list->mDeassignSample(&placement); break;
    case EXP_SAMPLES_EDIT: m_list->mEditSample(&placement); break;
    case EXP_SAMPLES_AUTO_ASSIGN: m_list->mAutoAssignSamples(&placement); break;
    default: break;
  }
}

// One row with a sample opens that sample for editing. Any other selection, such as several rows
// at once, goes to assignment.
void ExperimentCompSamples::mOnListDoubleClick(const PlacementDesc& placement) {
  if (m_list->mCountSelected() == 1 && m_list->mSelectedMemberHasSample()) m_list->mEditSample(&placement);
  else if (mHasSelection()) m_list->mAssignSample(&placement);
}

// m_imported is kept apart from the list's own record, so it alone makes this true, even before
// the list has been built.
bool ExperimentCompSamples::mSamplesChanged() const {
  return m_imported || (m_list && m_list->m_changes.samples_changed);
}

// ---------------------------------------------------------------------------
// Makers

std::unique_ptr<ExperimentComp> experiment_make_name_page(CPanel* panel, int32_t firstIdent, bool higherLevel) {
  // A new experiment starts with shared members.
  return std::make_unique<ExperimentCompName>(panel, firstIdent, false, higherLevel);
}

// The caller owns the returned page. The panel is passed on as a plain pointer, and the page goes
// on using it after this call.
std::unique_ptr<ExperimentComp> experiment_make_member_page(CPanel* panel, int32_t firstIdent, bool higherLevel) {
  return std::make_unique<ExperimentCompMember>(panel, firstIdent, higherLevel);
}

// The level flag has no effect on this page; it is accepted so that the signature matches the
// makers of the name and member pages.
std::unique_ptr<ExperimentComp> experiment_make_group_page(CPanel* panel, int32_t firstIdent, bool /*higherLevel*/) {
  return std::make_unique<ExperimentCompGroup>(panel, firstIdent);
}

std::unique_ptr<ExperimentComp> experiment_make_multiplex_page(CPanel* panel, int32_t firstIdent,
                                                               bool /*higherLevel*/) {
  return std::make_unique<ExperimentCompMultiplex>(panel, firstIdent);
}

// Puts the makers into the shared table from which pages can be created without naming their
// classes. It has to run before the table is used, as these four entries keep their former values
// until then. Running it again stores the same functions and does no harm.
void experiment_gel_pages_install() {
  ExperimentPageMakers& makers = experiment_page_makers();
  makers.name = &experiment_make_name_page;
  makers.member = &experiment_make_member_page;
  makers.group = &experiment_make_group_page;
  makers.multiplex = &experiment_make_multiplex_page;
}
