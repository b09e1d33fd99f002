// The experiment edit panel and its command.
#include "experiment/creation/experiment_edit_panel.h"

#include <cstdio>
#include <set>
#include <sstream>

#include "detection/gel_spots.h"
#include "detection/select_det_params_panel.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_select_comp.h"
#include "experiment/creation/wizard_gel_pages.h"
#include "experiment/experiment_services.h"
#include "experiment/files/match_set_window.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "panels/wizard_panel.h"
#include "quantities/multiplex_gels.h"
#include "quantities/normalization_model.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_element_state.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/report_table.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kEepPicture = "ConfigureExperiment.jpg";
constexpr const char* kEepUnknownCommand = "Unknown command";
// The pages share one place and one size: a group of their own, since the
// tabs' toggle group sizes the tabs alike.
constexpr int32_t kEepPageSlot = 99;
// Help topic of the panel.
constexpr int kEepHelpTopic = kExpEditHelpTopic;  // 64088
// The command's context: an experiment is loaded.
constexpr uint32_t kEepContextRequirement = CTX_MSET_LOADED;  // 1

// mConfirmMasterChange ends its messages with one of these words, so they must read well after
// "cannot be" and "can be".
constexpr const char* kWordChanged = "changed";
constexpr const char* kWordRedetected = "redetected";

// Holds the one panel that may be open at a time. The constructor sets the pointer and the
// destructor clears it, and edit_experiment_command reads it through mOpenPanel to raise that
// panel instead of making a second one.
struct EditState {
  ExperimentEditPanel* open = nullptr;
};
EditState g_edit;

// One tab and its page: key is the ident of the tab's toggle and also names the page, frame is the
// ident of the page frame the toggle shows, and first is where the idents of the page's own
// controls start. A gelsOnly page is left out for experiments above the gel tree level.
struct PageEntry {
  int32_t key;
  const char* label;
  int32_t frame;
  int32_t first;
  bool gelsOnly;
};
// The order here is the order of the tabs, since the constructor fills pages_ by walking this
// table. The first entry is the page shown at opening, because current_ starts at 0.
const PageEntry kPageEntries[] = {
    {EEP_TAB_GENERAL, "General", 7, EEP_PAGE_GENERAL, false},
    {EEP_TAB_MEMBERS, "Members", 11, EEP_PAGE_MEMBERS, false},
    {EEP_TAB_GROUPS, "Groups", 9, EEP_PAGE_GROUPS, true},
    {EEP_TAB_MULTICHANNEL, "Multichannel", 13, EEP_PAGE_MULTICHANNEL, true},
    {EEP_TAB_SAMPLES, "Samples", 15, EEP_PAGE_SAMPLES, true},
    {EEP_TAB_ATTRIBUTES, "Attributes", 17, EEP_PAGE_ATTRIBUTES, true},
};

// Callers in mBuildControls use the result without a null check. That holds because the keys in
// pages_ are taken from this same table.
const PageEntry* entry_of(int32_t key) {
  for (const PageEntry& s : kPageEntries)
    if (s.key == key) return &s;
  return nullptr;
}

// The page of a key; null for a page this program does not make.
std::unique_ptr<ExperimentComp> make_page(CPanel* panel, int32_t key, int32_t first, bool membersPrivate,
                                          bool higherLevel) {
  switch (key) {
    case EEP_TAB_GENERAL:
      return std::make_unique<ExperimentCompName>(panel, first, membersPrivate, higherLevel);
    case EEP_TAB_MEMBERS:
      return std::make_unique<ExperimentCompMember>(panel, first, higherLevel);
    case EEP_TAB_GROUPS:
      return std::make_unique<ExperimentCompGroup>(panel, first);
    case EEP_TAB_MULTICHANNEL:
      return std::make_unique<ExperimentCompMultiplex>(panel, first);
    case EEP_TAB_SAMPLES:
      return std::make_unique<ExperimentCompSamples>(panel, first);
    case EEP_TAB_ATTRIBUTES:
      return std::make_unique<ExperimentCompAttribute>(panel, first);
    default:
      return nullptr;
  }
}

// What tells one member from another across the copy: its files.
std::string member_identity(const MatchSetMember& m) {
  // The prefixes keep the two kinds of member apart: an experiment member gives "E:" and its path,
  // while a scan a.scn with gel spots a.gsp gives "S:a.scn|G:a.gsp". Two members with the same
  // files get the same identity, which is why mApplyChanges counts identities in multisets.
  if (!m.m_childMsetPathname.empty()) return "E:" + m.m_childMsetPathname;
  return "S:" + m.m_SCNpathname + "|G:" + m.m_GSPpathname;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  // Empty text still gives one empty line, so that a caller can read element 0 without checking.
  // The audit of a cleared description depends on this.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------
// The panel

ExperimentEditPanel::ExperimentEditPanel(MatchSet* experiment, int32_t commandCode)
    : experiment_(experiment), command_code_(commandCode) {
  // Without an experiment or its item the panel works on an empty configuration. Otherwise the
  // spot counts are updated before the working copy is taken, so the copy starts from the updated
  // counts that mValidate looks at later.
  if (experiment_ && experiment_->m_item) {
    mAttachItem(experiment_->m_item);
    experiment_->mUpdateSpotCounts();
    configuration_ = std::make_unique<ExperimentConfiguration>(*experiment_);
  } else {
    configuration_ = std::make_unique<ExperimentConfiguration>(false);
  }
  const bool higherLevel = experiment_ && experiment_->m_treelevel > kMsetGelTreeLevel;
  const bool membersPrivate = experiment_ && experiment_->m_membersPrivate;
  for (const PageEntry& s : kPageEntries) {
    // A page left out here makes mPage return null for its key, and mApplyChanges then takes that
    // part as unchanged.
    if (s.gelsOnly && higherLevel) continue;
    if (std::unique_ptr<ExperimentComp> page = make_page(this, s.key, s.first, membersPrivate, higherLevel))
      pages_.push_back({s.key, std::move(page)});
  }
  g_edit.open = this;
  // Registers this panel as the receiver of the detection wizard's parameters, which arrive in
  // mOnDetectionParameters. The destructor has to take it back, or the registration would point to
  // a deleted panel.
  det_set_wizard_owner(DET_WIZARD_FOR_EXPERIMENT_EDIT, this);
}

ExperimentEditPanel::~ExperimentEditPanel() {
  mDetachItem();
  // The pages go before the configuration, since they reach it through the panel's
  // mGetConfiguration.
  pages_.clear();
  configuration_.reset();
  if (g_edit.open == this) {
    g_edit.open = nullptr;
    det_set_wizard_owner(DET_WIZARD_FOR_EXPERIMENT_EDIT, nullptr);
  }
}

ExperimentEditPanel* ExperimentEditPanel::mOpenPanel() { return g_edit.open; }

void ExperimentEditPanel::mShowHelp() { guide_services().mShowHelpTopic(kEepHelpTopic); }

std::vector<int32_t> ExperimentEditPanel::mPageKeys() const {
  std::vector<int32_t> keys;
  for (const Page& p : pages_) keys.push_back(p.key);
  return keys;
}

// Gives -1 when there is no page at the current position.
int32_t ExperimentEditPanel::mCurrentKey() const { return current_ < pages_.size() ? pages_[current_].key : -1; }

ExperimentComp* ExperimentEditPanel::mPage(int32_t key) const {
  for (const Page& p : pages_)
    if (p.key == key) return p.page.get();
  return nullptr;
}

// Builds the picture, the row of tabs, the page frames and the buttons. All toggles and frames
// must exist before panel_resolve_links runs, because each toggle names its frame by ident; the
// current tab is switched on last, once links and groups are set up.
void ExperimentEditPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder outer = root.mAddFrame(EEP_FRAME_OUTER, ROW_NEW);
  PanelBuilder picture = outer.mAddFrame(EEP_FRAME_INNER, ROW_NEW);
  picture.mAddJpegImage(EEP_PICTURE, ROW_NEW, wizard_picture_path(kEepPicture).c_str());
  PanelBuilder tabs = outer.mAddFrame(EEP_TAB_FRAME, ROW_SAME);
  bool first = true;
  for (const Page& p : pages_) {
    const PageEntry* s = entry_of(p.key);
    pel* toggle = tabs.mAddGroupToggle(p.key, first ? ROW_NEW : ROW_SAME, s->label, EEP_TAB_FRAME, s->frame);
    // Ties the tab to its page frame: the General toggle, ident 6, points to frame 7.
    if (toggle) toggle->link_target = s->frame;
    first = false;
  }
  first = true;
  for (const Page& p : pages_) {
    PanelBuilder frame = tabs.mAddPageFrame(entry_of(p.key)->frame, first ? ROW_NEW : ROW_SAME, kEepPageSlot);
    p.page->mBuildControls(frame, ROW_NEW);
    first = false;
  }
  root.mAddHorizontalSeparator(EEP_SEPARATOR, ROW_NEW, 0, 0);
  PanelBuilder buttons = root.mAddFrame(EEP_BUTTON_FRAME, ROW_NEW);
  buttons.mAddButton(EEP_APPLY, ROW_NEW, "Apply", EEP_APPLY);
  buttons.mAddButton(EEP_CANCEL, ROW_SAME, "Cancel", EEP_APPLY);
  buttons.mAddButton(EEP_HELP, ROW_SAME, "Help", EEP_APPLY);
  mSetCancelControl(EEP_CANCEL);

  // The title is the menu text of the command followed by the experiment's name in quotes. A
  // command code without menu text falls back to kEepUnknownCommand.
  const char* menu = fun_menu_text(command_code_);
  const std::string name = experiment_ && experiment_->m_item ? experiment_->m_item->mName() : std::string();
  mSetTitle((std::string(menu ? menu : kEepUnknownCommand) + " '" + name + "'").c_str());
  panel_resolve_links(mGetRecord());
  panel_init_radio_groups(mGetRecord());
  if (current_ < pages_.size()) panel_set_element_on(mGetRecord(), pages_[current_].key, true, false, true);
}

// The first page gets its enter and update calls here, because mShowPage returns early for the
// page that is already current.
void ExperimentEditPanel::mAfterOpen() {
  if (current_ >= pages_.size()) return;
  pages_[current_].page->mOnEnter();
  pages_[current_].page->mUpdate();
}

void ExperimentEditPanel::mShowPage(int32_t key) {
  // The size of pages_ stands for "not found". An unknown key or the current page's key changes
  // nothing and calls no page; otherwise the old page is left before current_ moves and the new
  // one is entered.
  std::size_t target = pages_.size();
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].key == key) target = i;
  if (target == pages_.size() || target == current_) return;
  if (current_ < pages_.size()) pages_[current_].page->mOnLeave();
  current_ = target;
  pages_[current_].page->mOnEnter();
  pages_[current_].page->mUpdate();
}

void ExperimentEditPanel::mTurnToTab(int32_t key) {
  // The toggle can only be set once the panel has its record. The page itself is switched either
  // way.
  if (mGetRecord()) mSetChecked(key, true);
  mShowPage(key);
}

int ExperimentEditPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // Texts still in the editors are fetched before any control is handled, so that a tab change or
  // Apply works with what the user has typed.
  if (mGetRecord()) panel_fetch_editor_texts(mGetRecord());
  switch (event.ident) {
    case EEP_TAB_GENERAL:
    case EEP_TAB_GROUPS:
    case EEP_TAB_MEMBERS:
    case EEP_TAB_MULTICHANNEL:
    case EEP_TAB_SAMPLES:
    case EEP_TAB_ATTRIBUTES:
      // A clicked tab is only pressed: turning it on in its group shows its
      // frame and hides the others.
      mTurnToTab(event.ident);
      return PANEL_GO_ON;
    case EEP_APPLY:
      // A refusal keeps the panel open with the working copy as it is. The same answer comes back
      // when the detection wizard was started, and then the changes are applied later through
      // edit_experiment_command.
      if (!mValidate(&placement)) return PANEL_GO_ON;
      mApplyChanges(&placement);
      return mOnCloseRequest(event, placement);
    case EEP_CANCEL:
      return mOnCloseRequest(event, placement);
    case EEP_HELP:
      mShowHelp();
      return PANEL_GO_ON;
    default:
      return PANEL_GO_ON;
  }
}

// Asks, in order, about what a new or redetected master would make invalid. Excised spots refuse
// the change outright, while annotations and analysis sets can be deleted after a confirmation.
// Both deletions act on the open experiment and not on the working copy, so Cancel does not bring
// them back. The marks must be set by mValidate beforehand, since they choose the wording.
bool ExperimentEditPanel::mConfirmMasterChange(const PlacementDesc& placement) {
  const std::string word = master_changed_ ? kWordChanged : kWordRedetected;
  if (experiment_->mHasExcisedSpots()) {
    alert_show(("The current Experiment has Excised Spots.\nThe Master cannot be " + word).c_str(), nullptr,
               &placement);
    return false;
  }
  // What is deleted here stays deleted though a later check refuses.
  const std::string undone = "\n\nThis cannot be undone.";
  if (experiment_->mHasAnnotations(true)) {
    const std::string text = "The current Experiment has Annotations.\nAll Annotations need to deleted before\n"
                             "the Master Member can be " +
                             word + ".\n\nDo you want to delete all Annotations?" + undone;
    if (!experiment_->mDeleteAllAnnotations(text.c_str(), placement)) return false;
  }
  ExperimentAnalysisSets* sets = experiment_->m_analysisSets ? experiment_->mGetAnalysisSets() : nullptr;
  if (sets && sets->mCount() > 0) {
    const std::string text = "The current Experiment has Analysis Sets.\nAll Analysis Sets need to be deleted "
                             "before\nthe Master Member can be " +
                             word + ".\n\nDo you want to delete all Analysis Sets?" + undone;
    constexpr int kYes = 0;
    if (alert_yes_no(text.c_str(), nullptr, kYes, &placement) != kYes) return false;
    // Deleting from the end keeps the remaining indices valid: with three sets the order is 2, 1,
    // 0.
    for (int i = sets->mCount() - 1; i >= 0; --i) sets->mDeleteSetAt(i);
  }
  return true;
}

// Checks the working copy from the cheapest refusal to the most costly question and returns false
// at the first one that fails. On success it leaves behind what mApplyChanges needs: the master
// marks, the choice of private copies and the detection parameters. It reads the experiment
// without a null check, so the panel must have been opened on one.
bool ExperimentEditPanel::mValidate(const PlacementDesc* given) {
  const PlacementDesc placement = given ? *given : mPlacementOverPanel();
  // The page shown gets the same leave call as on a tab change, so that whatever it does on
  // leaving is done before the configuration is read.
  if (current_ < pages_.size()) pages_[current_].page->mOnLeave();
  ExperimentConfiguration& c = *configuration_;
  MatchSet& copy = *c.experiment;
  if (c.master_index == -1) {
    alert_show("No master selected", "Please select a master before continuing.", &placement);
    mTurnToTab(EEP_TAB_MEMBERS);
    return false;
  }
  // The multichannel checks apply only if the copy both holds a gel manager and counts as
  // multiplex; otherwise master choice is not restricted here.
  if (auto* setup = dynamic_cast<MultiplexGelManager*>(copy.m_multichannel.get()); setup && copy.mIsMultiplex()) {
    std::string message;
    if (!setup->mValidate(false, message)) {
      alert_show("Unable to proceed", message.c_str(), &placement);
      mTurnToTab(EEP_TAB_MULTICHANNEL);
      return false;
    }
    const std::vector<int16_t> candidates = c.mMasterCandidates();
    bool found = false;
    for (int16_t m : candidates) found = found || m == c.master_index;
    // An empty candidate list sets no restriction. With candidates 2 and 5, a master at 3 is
    // refused and the user is taken to the Members tab.
    if (!candidates.empty() && !found) {
      alert_show("Invalid multichannel Experiment setup.",
                 "The Master needs to be assigned to a gel image with an internal standard.", &placement);
      mTurnToTab(EEP_TAB_MEMBERS);
      return false;
    }
  }
  const std::vector<int16_t> undetected = ExperimentProcessor::selectMembers(copy, EXP_SELECT_UNDETECTED);
  // Detecting members requires private copies of them, so the question comes up only when the
  // experiment shares its members and copying has not been chosen yet.
  if (!undetected.empty() && !experiment_->m_membersPrivate && !c.private_member_copies) {
    constexpr int kYes = 0;
    if (alert_yes_no("This Experiment has shared members.",
                     "Some members of this Experiment need to be detected.\nTherefore all members need to be copied "
                     "into the Experiment\ndata folder.\n\nDo you want to continue?",
                     kYes, &placement) != kYes)
      return false;
    // The choice is kept in the configuration, so a second Apply after a later refusal does not
    // ask again.
    c.private_member_copies = true;
  }
  // Comes after the question about private copies, because the configuration passed in then
  // already includes that choice.
  if (!ExperimentProcessor::checkDiskSpace(c, &placement, true)) return false;

  // Cleared on every attempt, so that marks from an earlier refused Apply do not carry over to a
  // different master.
  master_changed_ = master_redetected_ = false;
  const int64_t chosen = copy.mGetMemberGspId(c.master_index);
  // The master gel spots are a copy with an id of their own: the gel they
  // were made from is the current master gel.
  const GelSpots* master = experiment_->mGetGelSpots(0);
  const int64_t current = master ? master->from_gsp_id : -1;
  // At most one mark is set. If the current master gel was made from gel 41 and gel 41 is chosen,
  // the master is unchanged, and it counts as redetected only when its spot count in the copy is
  // -1. Any other chosen id counts as changed.
  if (chosen != current) master_changed_ = true;
  else if (copy.mGetMemberSpotCount(c.master_index) == -1) master_redetected_ = true;
  if ((master_changed_ || master_redetected_) && !mConfirmMasterChange(placement)) return false;

  // Comes last because it may hand over to the detection wizard, whose follow-up applies the
  // changes without running these checks again.
  if (!undetected.empty() && !mChooseDetectionParameters(undetected, &placement)) return false;
  return true;
}

// Has three outcomes: a cancelled chooser returns false, chosen parameters are stored and return
// true, and the wizard path returns false although the work goes on. In that last case the panel
// stays open with input disabled, mOnDetectionParameters stores the result, and the follow-up in
// edit_experiment_command applies the changes.
bool ExperimentEditPanel::mChooseDetectionParameters(const std::vector<int16_t>& members,
                                                     const PlacementDesc* /*placement*/) {
  ExperimentConfiguration& c = *configuration_;
  std::string text;
  for (int16_t m : members) text += c.experiment->mGetMemberName(m) + "\n";
  SelectDetParamsPanel chooser(c.experiment.get(), text);
  chooser.mSetCurrent(c.spot_detection_parameters, c.detection_parameter_name);
  if (chooser.mRunModal(0) != SDP_RESULT_OK) return false;
  if (chooser.mWizardChosen()) {
    // Input is blocked before the wizard starts, so the working copy that was just checked cannot
    // be edited while the wizard is up.
    CPanel::mDisableInput();
    const std::vector<int> list(members.begin(), members.end());
    if (!start_detect_wizard(c.experiment.get(), list, DET_WIZARD_FOR_EXPERIMENT_EDIT, nullptr, ""))
      // No wizard came up, so nothing would hand the input back.
      CPanel::mEnableInput();
    return false;
  }
  c.mSetDetectionParameters(chooser.mGetParameters(), chooser.mGetParameterName());
  return true;
}

void ExperimentEditPanel::mOnDetectionParameters(const DetectionParameters& set, const std::string& name) {
  // Only stores the parameters and gives the input back; the changes are applied by the separate
  // follow-up command.
  configuration_->mSetDetectionParameters(set, name);
  CPanel::mEnableInput();
}

// Carries the checked working copy into the open experiment. Everything that compares old with new
// is gathered first, because the assignment overwrites the old state. Detection, loading of
// members, the master change, the window, matching and normalization follow in that order, and the
// audit entries are written once the outcome is known. It relies on the marks and parameters left
// by mValidate and does nothing if the experiment has no experiment file item.
void ExperimentEditPanel::mApplyChanges(const PlacementDesc* /*placement*/) {
  auto* item = experiment_ ? dynamic_cast<WsMsetFileItem*>(experiment_->m_item) : nullptr;
  if (!item) return;
  if (mGetRecord()) mShowWindow(false);
  MatchSet& experiment = *experiment_;
  ExperimentConfiguration& c = *configuration_;

  // The change marks of the pages; a higher-level experiment has no pages
  // for groups, multichannel gels or samples, and so none of those changed.
  auto list_of = [&](int32_t key) -> ExperimentSelectComp* {
    auto* page = dynamic_cast<ExperimentListPage*>(mPage(key));
    return page ? page->mGetList() : nullptr;
  };
  auto* groupsPage = dynamic_cast<ExperimentCompGroup*>(mPage(EEP_TAB_GROUPS));
  auto* multiplexPage = dynamic_cast<ExperimentCompMultiplex*>(mPage(EEP_TAB_MULTICHANNEL));
  auto* samplesPage = dynamic_cast<ExperimentCompSamples*>(mPage(EEP_TAB_SAMPLES));
  const bool groupsChanged = groupsPage && groupsPage->mGroupsChanged();
  const bool multichannelChanged = multiplexPage && multiplexPage->mMultichannelChanged();
  const bool samplesChanged = samplesPage && samplesPage->mSamplesChanged();
  auto* attributesPage = dynamic_cast<ExperimentCompAttribute*>(mPage(EEP_TAB_ATTRIBUTES));
  const bool attributesChanged = attributesPage && attributesPage->mAttributesChanged();
  bool reordered = false;
  for (int32_t key : {EEP_TAB_GROUPS, EEP_TAB_MEMBERS, EEP_TAB_MULTICHANNEL, EEP_TAB_SAMPLES})
    if (ExperimentSelectComp* list = list_of(key); list && !reordered) reordered = list->m_changes.members_reordered;
  const std::string newDescription = c.mGetDescription();
  // Has to be compared before the assignment below, after which both descriptions would be the
  // same.
  const bool descriptionChanged = newDescription != experiment.m_description;

  // Who was there before the copy, to tell the removed and the added.
  std::multiset<std::string> before;
  // The names are kept along with the identities, because a removed member can no longer be asked
  // for its name after the copy.
  std::vector<std::pair<std::string, std::string>> oldMembers;
  for (int i = 1; i <= experiment.m_memberCount; ++i)
    if (const MatchSetMember* m = experiment.mGetMember(i)) {
      before.insert(member_identity(*m));
      oldMembers.emplace_back(member_identity(*m), experiment.mGetMemberName(i));
    }
  std::multiset<std::string> after;
  for (int i = 1; i <= c.experiment->m_memberCount; ++i)
    if (const MatchSetMember* m = c.experiment->mGetMember(i)) after.insert(member_identity(*m));

  experiment = *c.experiment;
  // The assignment brings along the copy's item pointer, so the experiment is tied to its own item
  // again.
  experiment.m_item = item;
  // The panel's own claim on the item is no lock against the steps below
  // (matching refuses a locked experiment as well as a master change does).
  MatchSetLockOwner owner;
  owner.m_notify = &panel_item_notify;
  owner.m_owner = static_cast<CPanel*>(this);
  experiment.mSetLockOwner(owner);

  ExperimentProcessor processor(EXP_DESTINATION_DISK);
  bool detected = false, detectionDone = true;
  // A detection that stops drops the members it did not finish and moves
  // those after them down: the chosen master is found again by its member,
  // and is no master to change to once it was dropped.
  const MatchSetMember* chosenMaster = experiment.mGetMember(c.master_index);
  int masterIndex = c.master_index;
  // Runs on the experiment after the copy, so that the new members are already in it. Undetected
  // members are looked up again here instead of being passed on from mValidate.
  if (!ExperimentProcessor::selectMembers(experiment, EXP_SELECT_UNDETECTED).empty()) {
    detected = true;
    detectionDone =
        processor.detectNewMembers(experiment, c.spot_detection_parameters, c.detection_parameter_name) ==
        EXP_PROCESS_DONE;
    if (!detectionDone) {
      // Zero means that the chosen master was dropped, and the master change and its audit entry
      // below are then skipped. If member 2 of 5 is dropped and the master was 4, the search finds
      // it again at 3.
      masterIndex = 0;
      for (int i = 1; i <= experiment.m_memberCount; ++i)
        if (experiment.mGetMember(i) == chosenMaster) masterIndex = i;
    }
  }

  std::vector<std::string> removed, added;
  for (const auto& [identity, name] : oldMembers) {
    // Each old member uses up one equal identity, so duplicates are counted correctly: two members
    // with the same files before and one after give one removed.
    auto at = after.find(identity);
    if (at == after.end()) removed.push_back(name);
    else after.erase(at);
  }
  experiment.mRemoveForeignItems();
  experiment.mLoadMembers(nullptr);
  for (int i = 1; i <= experiment.m_memberCount; ++i) {
    const MatchSetMember* m = experiment.mGetMember(i);
    if (!m) continue;
    // The same counting the other way round: members that were there before are used up and
    // skipped, and what is left over is new.
    auto at = before.find(member_identity(*m));
    if (at != before.end()) {
      before.erase(at);
      continue;
    }
    added.push_back(experiment.mGetMemberName(i));
    if (Wsitem* scan = experiment.mGetMemberScanItem(i)) ExperimentProcessor::copyDetectionParameterFile(scan, experiment);
    // Only added members reach this point. Their excised marks are cleared, while members that
    // were already in the experiment keep theirs.
    if (GelSpots* spots = experiment.mGetMemberGelSpots(i)) spots->mClearSetBits(kEepExcisedSpotBit);
  }
  const bool membersChanged = !removed.empty() || !added.empty();

  const bool masterMark = master_changed_ || master_redetected_;
  if (masterMark && masterIndex > 0) experiment.mChangeMaster(masterIndex);

  // Chosen private copies take precedence. Without them, an experiment above the gel tree level is
  // set to shared members, and a gel experiment keeps the setting it has.
  if (c.private_member_copies) experiment.m_membersPrivate = 1;
  else if (experiment.m_treelevel > kMsetGelTreeLevel) experiment.m_membersPrivate = 0;
  if (experiment.m_membersPrivate) item->mAdoptMemberFiles(nullptr);
  experiment.mApplyMemberColours();

  // Changes to the members, their order, their spots or the master discard the subwindow layout
  // and show the window anew. A change of groups alone only needs the member subwindows redrawn.
  if (detected || membersChanged || masterMark || reordered) {
    experiment.mDiscardSubwinConfig();
    experiment.mShowWindow(nullptr, kMswinClaimKind);
    item->mSetItemKey(-1);
  } else if (groupsChanged) {
    experiment.mRedrawMemberSubwindows();
  }

  // Removing or reordering members alone does not match again, and neither does anything after a
  // detection that stopped early.
  if (detectionDone && (masterMark || !added.empty() || detected)) {
    processor.rematchMembers(experiment, command_code_);
    // A method of 0 means that the experiment is not normalized. The model is rebuilt after
    // matching, so that it works from the new matches.
    if (experiment.m_norm_method != 0) {
      std::string failure;
      bool normalized = false;
      try {
        NormalizationModel model(&experiment);
        model.mSetMethod(experiment.m_norm_method);
        model.mCompute();
        normalized = model.mValidate(failure);
        // The result is applied only after it has passed validation.
        if (normalized) model.mApply();
      } catch (const CTLException& e) {
        failure = e.text();
      }
      // A failed validation and a thrown exception both end here. Normalization is switched off
      // with a warning in the log, and the other changes stay in force.
      if (!normalized) {
        alert_show("Normalization disabled.", failure.c_str(), nullptr);
        experiment.m_norm_method = 0;
        experiment.mLogWarning(("Unable to normalize Experiment.\n" + failure).c_str());
      }
    }
  }

  if (descriptionChanged) {
    WsAuditDetails lines;
    const std::vector<std::string> text = split_lines(newDescription);
    lines.push_back("Description changed : " + text[0]);
    // The first line of the description shares its entry with the heading, and each further line
    // becomes a detail line of its own.
    for (std::size_t i = 1; i < text.size(); ++i) lines.push_back(text[i]);
    item->mAuditCommand(command_code_, kExpAuditExperiment, lines);
  }
  if (c.private_member_copies)
    item->mAuditCommand(command_code_, kExpAuditExperiment, {"Changed member sharing: no sharing"});
  if (membersChanged) {
    WsAuditDetails lines;
    for (const std::string& n : removed) lines.push_back("Removed member: " + n);
    for (const std::string& n : added) lines.push_back("Added member: " + n);
    item->mAuditCommand(command_code_, kExpAuditExperiment, lines);
  }
  // Only a changed master is recorded here, not a redetected one, and only if it survived
  // detection.
  if (master_changed_ && masterIndex > 0)
    item->mAuditCommand(command_code_, kExpAuditExperiment,
                        {"Master changed: " + experiment.mGetMemberName(masterIndex)});
  if (groupsChanged) {
    WsAuditDetails lines{"Replicate groups changed"};
    for (int i = 1; i <= experiment.mUsedMemberCount(); ++i)
      lines.push_back(experiment.mGetMemberName(i) + " - " + experiment.mGetMemberGroupName(i));
    item->mAuditCommand(command_code_, kExpAuditExperiment, lines);
  }
  auto* setup = dynamic_cast<MultiplexGelManager*>(experiment.m_multichannel.get());
  if (multichannelChanged && setup && experiment.mIsMultiplex()) {
    WsAuditDetails lines{"Multichannel Experiment setup changed"};
    for (int i = 1; i <= experiment.mUsedMemberCount(); ++i) {
      const int64_t id = experiment.mGetMemberGspId(i);
      // The asterisk marks a member whose gel is an internal standard.
      lines.push_back(experiment.mGetMemberName(i) + " - " + setup->mGetGelName(id) +
                      (setup->mIsInternalStandard(id) ? " *" : ""));
    }
    item->mAuditCommand(command_code_, kExpAuditExperiment, lines);
  }
  if (samplesChanged || attributesChanged) {
    std::unique_ptr<ReportTable> report = experiment.mMakeClassReport();
    // Without a report, or with one that has no rows, a single text entry says that no classes are
    // defined. Otherwise each row gives its class header followed by its non-empty cells.
    if (report && report->mRows() > 0) {
      WsAuditDetails lines{"Samples/Attribute changed"};
      for (int r = 0; r < report->mRows(); ++r) {
        lines.push_back("Class: " + report->mGetRowHeader(r));
        for (int col = 0; col < report->mColumns(); ++col)
          if (!report->mCell(r, col).empty()) lines.push_back(report->mCell(r, col));
      }
      item->mAuditCommand(command_code_, kEepAuditSamples, lines);
    } else {
      item->mAuditText("Samples/Attribute changed: No classes defined.");
    }
  }
  processor.closeStatusPanel();
  // An empty owner ends the exemption given to the panel's claim before the steps above.
  experiment.mSetLockOwner(MatchSetLockOwner{});
}

// ---------------------------------------------------------------------------
// The command

int edit_experiment_command(CommandRecord* record) {
  CommandContext* context = fun_check_context(record, kEepContextRequirement);
  if (!context) return -1;
  // The detection wizard's way back to the waiting panel. The checks and confirmations were passed
  // before the wizard started, so the changes are applied directly and the panel is deleted here
  // instead of through a close request.
  if (record && record->argument == kDetWizardEditFollowUp) {
    ExperimentEditPanel* panel = ExperimentEditPanel::mOpenPanel();
    if (!panel) return -1;
    panel->mRaiseWindow();
    panel->mApplyChanges(nullptr);
    delete panel;
    return 0;
  }
  MatchSet* experiment = context->mset;
  if (!experiment) return -1;
  // An open panel is raised whichever experiment it belongs to, since only one can exist at a
  // time.
  if (ExperimentEditPanel* open = ExperimentEditPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  // The claims are counted before the panel is created, because the constructor attaches the panel
  // to the item as well. Two claims pass and a third refuses.
  if (experiment->m_item && experiment->m_item->mClaimCount() > kEepFreeClaims) {
    alert_show("Experiment in use.", "The Experiment cannot be modified while it is in use.", nullptr);
    return 0;
  }
  // A version of 3.0 passes and anything lower is refused. The buffer is bounded by snprintf, so a
  // very long experiment name only shortens the message.
  if (experiment->m_desc_ver < kEepLeastFormatVersion) {
    char detail[512];
    const std::string name = experiment->m_item ? experiment->m_item->mName() : std::string();
    std::snprintf(detail, sizeof detail,
                  "The Experiment '%s' is in the old format.\nPlease save it so that it will be converted to the new "
                  "format,\nthen repeat this operation.",
                  name.c_str());
    alert_show("Experiment needs to be converted.", detail, nullptr);
    return 0;
  }
  // The panel is modeless and outlives this call, so no owner is kept here; it is found again
  // through mOpenPanel. Without a record the command code falls back to 5002, which the title and
  // the audit entries use.
  auto* panel = new ExperimentEditPanel(experiment, record ? record->code : kCmdConfigureExperiment);
  panel->mShow(kEepOpenModeless);
  return 0;
}

void experiment_edit_install_commands() {
  skel_add_command_handler({kCmdConfigureExperiment, &edit_experiment_command, 0});
}
