// The new-experiment wizard, its pages' base and the command that opens it.
#include "experiment/creation/experiment_wizard.h"

#include <cmath>
#include <string>
#include <vector>

#include "experiment/creation/batch_experiments.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/experiment_services.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/files/mset_file_paths.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kWizardTitle = "New Experiment";
constexpr const char* kWizardPicture = "SetupExperiment.jpg";
constexpr const char* kErrorsTitle = "Errors during experiment creation.";
constexpr const char* kErrorsDetail = "Please review log.";
constexpr const char* kReadOnlyLocation = "Unable to save the Experiment in this location.";
constexpr const char* kReadOnlyLocationAdvice = "Please choose a folder that may be written.";
// The detection wizard's picks stay usable while the wizard is open, and
// so does the workset listing.
constexpr int32_t kAllowedCodes[] = {3041, 3042, 3043, 3044, kCmdWorksetListing};

struct WizardState {
  ExperimentWizardPanel* open = nullptr;
  ExperimentPageMakers makers;
};
WizardState g_wizard;

}  // namespace

ExperimentPageMakers& experiment_page_makers() { return g_wizard.makers; }

// ---------------------------------------------------------------------------
// The pages' base

ExperimentComp::ExperimentComp(CPanel* panel, int32_t firstIdent)
    : CWizardComponent(panel, firstIdent), panel_(panel), owner_(dynamic_cast<ExperimentPanel*>(panel)) {
  if (!owner_) throw CTLException();
}

ExperimentConfiguration* ExperimentComp::mGetConfiguration() const {
  return owner_ ? owner_->mGetConfiguration() : nullptr;
}
int ExperimentComp::mGetHeadingLayout() const { return owner_ ? owner_->mGetHeadingLayout() : -1; }
int ExperimentComp::mGetButtonSizeGroup() const { return owner_ ? owner_->mGetButtonSizeGroup() : -1; }
int ExperimentComp::mGetSummaryPage() const { return owner_ ? owner_->mGetSummaryPage() : -1; }
bool ExperimentComp::mIsEditing() const { return owner_ && owner_->mIsEditing(); }
bool ExperimentComp::mIsBatch() const { return owner_ && owner_->mIsBatch(); }
void ExperimentComp::mShowHelp(void*) {
  if (owner_) owner_->mShowHelp();
}

bool ExperimentComp::mOnFinish(void*) {
  const ExperimentConfiguration* c = mGetConfiguration();
  if (!c || mIsEditing()) return true;
  const PlacementDesc placement = panel_->mPlacementOverPanel();
  return experiment_location_writable(c->mGetDirectory(), &placement);
}

bool experiment_location_writable(const std::string& location, const PlacementDesc* placement) {
  if (location.empty() || !file_is_directory(location.c_str()) || mset_path_writable(location)) return true;
  const std::string detail = "The folder '" + location + "' is read-only.\n" + kReadOnlyLocationAdvice;
  alert_show(kReadOnlyLocation, detail.c_str(), placement);
  return false;
}

// ---------------------------------------------------------------------------
// The wizard

ExperimentWizardPanel::ExperimentWizardPanel(int32_t commandCode, bool batch)
    : CWizardPanel(kExpWizardFirstIdent), command_code_(commandCode), batch_(batch) {
  // The configuration first: the pages read it as they are made.
  configuration_ = std::make_unique<ExperimentConfiguration>(false);
  const struct {
    const char* title;
    ExperimentPageMaker maker;
    int32_t first;
  } pages[] = {
      {"Name the Experiment", g_wizard.makers.name, EXP_PAGE_NAME},
      {"Select Gel Images", g_wizard.makers.member, EXP_PAGE_MEMBER},
      {"Group Replicate Gel Images", g_wizard.makers.group, EXP_PAGE_GROUP},
      {"Group Multichannel Gel Images", g_wizard.makers.multiplex, EXP_PAGE_MULTIPLEX},
      {"Choose Processing Template", g_wizard.makers.load, EXP_PAGE_LOAD},
      {"Choose Spot Detection and Matching Parameters", g_wizard.makers.parameter, EXP_PAGE_PARAMETER},
      {"Choose Master Gel", g_wizard.makers.master, EXP_PAGE_MASTER},
      {"Choose Normalization Parameters", g_wizard.makers.norm, EXP_PAGE_NORM},
      {"Automatically Create Analysis Sets", g_wizard.makers.analysis, EXP_PAGE_ANALYSIS},
      {"Summary", g_wizard.makers.summary, EXP_PAGE_SUMMARY},
  };
  for (const auto& p : pages)
    if (p.maker)
      if (std::unique_ptr<ExperimentComp> page = p.maker(this, p.first, false)) mAddPage(p.title, std::move(page));
  mSetPictureName(kWizardPicture);
  mSetWizardTitle(kWizardTitle);
  mShowHelpButton(true);
  const char* menu = fun_menu_text(commandCode);
  mRestrictCommands(kExpWizardAllowedFlags, kAllowedCodes, int(std::size(kAllowedCodes)),
                    menu ? menu : "Unknown command");
  mBlockFileCommands();
  g_wizard.open = this;
  det_set_wizard_owner(kCmdNewExperiment, this);
}

ExperimentWizardPanel::~ExperimentWizardPanel() {
  // Closing the window is an ending the batch hears of too.
  mReportToBatch(true);
  mClearCommandRestriction();
  mUnblockFileCommands();
  if (g_wizard.open == this) {
    g_wizard.open = nullptr;
    det_set_wizard_owner(kCmdNewExperiment, nullptr);
  }
}

ExperimentWizardPanel* ExperimentWizardPanel::mOpenWizard() { return g_wizard.open; }

int ExperimentWizardPanel::mGetSummaryPage() {
  for (int i = 0; i < int(m_pages.size()); ++i)
    if (m_pages[std::size_t(i)].component && m_pages[std::size_t(i)].component->mFirstIdent() == EXP_PAGE_SUMMARY)
      return i;
  return -1;
}

void ExperimentWizardPanel::mShowHelp() { guide_services().mShowHelpTopic(kExpWizardHelpTopic); }

void ExperimentWizardPanel::mOnCancel() { mReportToBatch(true); }

void ExperimentWizardPanel::mReportToBatch(bool cancelled) {
  if (!batch_ || reported_) return;
  reported_ = true;
  if (BatchExperimentsSetupPanel* setup = BatchExperimentsSetupPanel::mOpenPanel())
    setup->mOnWizardEnded(*configuration_, cancelled);
}

void ExperimentWizardPanel::mTakeConfiguration(const ExperimentConfiguration& configuration) {
  *configuration_ = configuration;
}

void ExperimentWizardPanel::mOnDetectionParameters(const DetectionParameters& set, const std::string& name) {
  CPanel::mEnableInput();
  if (name.empty()) return;
  configuration_->mSetDetectionParameters(set, name);
  CWizardPanel::mNextPage();
}

void ExperimentWizardPanel::mOnFinish() {
  // A batch's wizard only collects: the set-up panel keeps the definition.
  if (batch_) {
    mReportToBatch(false);
    return;
  }
  mClose();
  // The wizard is gone for the user once Finish closed it, and the pipeline
  // runs the same commands as the menus (the detection filters among
  // them): what the open wizard kept from running must run now, though the
  // panel itself lives until this event is over.
  mClearCommandRestriction();
  mUnblockFileCommands();
  ExperimentProcessor processor;
  const int errors = processor.processNewExperiment(*configuration_, command_code_, nullptr, false);
  WsMsetFileItem* item = processor.mItem();
  MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
  if (!experiment) return;
  if (errors) alert_show(kErrorsTitle, kErrorsDetail, nullptr);
  {
    MatchSetLogPanel log(experiment);
    log.mRunModal(0);
  }
  // After a clean run with automatic analysis the spot review tool takes
  // the last analysis set that has spots (nothing follows when every set is
  // empty); otherwise the summary opens in the new item's window.
  const ExperimentAnalysisSets* sets = experiment->m_analysisSets.get();
  if (!errors && configuration_->start_spot_review_tool && sets && sets->mCount() > 0) {
    experiment_review_services().mStartSpotReview(experiment);
    return;
  }
  // Run now: a queued command would wait for the user's next command,
  // which the open summary would then refuse.
  if (Gvrwin* w = item->mFindWindow(false))
    fun_exec_cmd(kCmdExperimentSummary, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The command

int new_experiment_command(CommandRecord* record) {
  // A request queued at start-up gives way to what the user opened.
  if (record && record->data && ws_root_item()->mChildCount() > 0) return -1;
  if (ExperimentWizardPanel* open = ExperimentWizardPanel::mOpenWizard()) {
    open->mRaiseWindow();
    return 0;
  }
  auto* wizard = new ExperimentWizardPanel(record ? record->code : kCmdNewExperiment, false);
  wizard->mShowDefault();
  return 0;
}

void experiment_wizard_install_commands() {
  skel_add_command_handler({kCmdNewExperiment, &new_experiment_command, 0});
}
