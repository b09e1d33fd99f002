// The higher-level experiment wizard and its command.
#include "experiment/creation/experiment_hl_wizard.h"

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/wizard_gel_pages.h"
#include "experiment/files/ms_file_item.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kHlTitle = "Compare Experiment";
constexpr const char* kHlPicture = "CompareExperiments.jpg";

struct HlState {
  // The constructor sets this and the destructor clears it, so compare_experiments_command can
  // raise the existing wizard instead of making a second one.
  ExperimentHLPanel* open = nullptr;
};
HlState g_hl;

}  // namespace

ExperimentHLPanel::ExperimentHLPanel(int32_t commandCode)
    : CWizardPanel(kExpWizardFirstIdent), command_code_(commandCode) {
  // The configuration first: the pages read it as they are made.
  configuration_ = std::make_unique<ExperimentConfiguration>(true);
  // With automatic selection off, master_index decides the master, so it needs a starting value
  // before the pages are made.
  configuration_->auto_select_master = false;
  configuration_->master_index = kExpHlFirstMaster;
  const ExperimentPageMakers& makers = experiment_page_makers();
  mAddPage("Name the High Level Experiment", std::make_unique<ExperimentCompName>(this, EXP_HL_PAGE_NAME, true, true));
  mAddPage("Select Experiments", std::make_unique<ExperimentCompMember>(this, EXP_HL_PAGE_MEMBER, true));
  // A null maker leaves its page out, so the wizard has two to four pages, in this order.
  if (makers.master) mAddPage("Master Gel", makers.master(this, EXP_HL_PAGE_MASTER, true));
  if (makers.summary) mAddPage("Summary", makers.summary(this, EXP_HL_PAGE_SUMMARY, true));
  mSetPictureName(kHlPicture);
  mSetWizardTitle(kHlTitle);
  mShowHelpButton(true);
  g_hl.open = this;
}

ExperimentHLPanel::~ExperimentHLPanel() {
  configuration_.reset();
  // The comparison keeps an older panel from clearing the entry of one created after it.
  if (g_hl.open == this) g_hl.open = nullptr;
}

ExperimentHLPanel* ExperimentHLPanel::mOpenWizard() { return g_hl.open; }

void ExperimentHLPanel::mShowHelp() { guide_services().mShowHelpTopic(kExpHigherLevelHelpTopic); }

void ExperimentHLPanel::mOnFinish() {
  // The configuration and the command code are read after this call, so closing must not destroy
  // the panel at once.
  mClose();
  ExperimentProcessor processor;
  // The return code is not used here: whether the processor still has an item decides if a summary
  // is shown.
  processor.createHigherLevelExperiment(*configuration_, command_code_);
  // The summary of the new experiment, in the window that shows it; run
  // now, since a queued command would wait for the user's next one.
  if (WsMsetFileItem* item = processor.mItem())
    if (Gvrwin* window = item->mFindWindow(false))
      fun_exec_cmd(kCmdExperimentSummary, window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

int compare_experiments_command(CommandRecord* record) {
  if (ExperimentHLPanel* open = ExperimentHLPanel::mOpenWizard()) {
    open->mRaiseWindow();
    return 0;
  }
  // No pointer is kept here; later calls find the panel through mOpenWizard. Without a record, the
  // command code falls back to 5001.
  auto* wizard = new ExperimentHLPanel(record ? record->code : kCmdCompareExperiments);
  wizard->mShowDefault();
  return 0;
}

void experiment_hl_install_commands() {
  skel_add_command_handler({kCmdCompareExperiments, &compare_experiments_command, 0});
}
