// "Compare Experiments..." (5001): a short wizard that names an experiment
// of experiments, chooses its component experiments and its master, and
// shows a summary; Finish makes the experiment and queues its summary.
#pragma once
#include <cstdint>
#include <memory>

#include "experiment/creation/experiment_wizard.h"

class ExperimentConfiguration;
struct CommandRecord;

constexpr int32_t kCmdCompareExperiments = 5001;
// The pages' first idents.
enum : int32_t {
  EXP_HL_PAGE_NAME = 1000,
  EXP_HL_PAGE_MEMBER = 3000,
  EXP_HL_PAGE_MASTER = 5000,
  EXP_HL_PAGE_SUMMARY = 7000,
};
// The component proposed as the master at first.
constexpr int kExpHlFirstMaster = 1;

class ExperimentHLPanel : public CWizardPanel, public ExperimentPanel {
 public:
  explicit ExperimentHLPanel(int32_t commandCode);
  ~ExperimentHLPanel() override;

  // The wizard that is open, or null.
  static ExperimentHLPanel* mOpenWizard();

  ExperimentConfiguration* mGetConfiguration() override { return configuration_.get(); }
  int mGetHeadingLayout() override { return 0; }
  int mGetButtonSizeGroup() override { return 1; }
  int mGetSummaryPage() override { return -1; }
  bool mIsEditing() override { return false; }
  bool mIsBatch() override { return false; }
  void mShowHelp() override;

  void mOnCancel() override {}
  void mOnFinish() override;
  int32_t mCommandCode() const { return command_code_; }

 private:
  int32_t command_code_;
  std::unique_ptr<ExperimentConfiguration> configuration_;
};

// The handler of 5001.
int compare_experiments_command(CommandRecord* record);
void experiment_hl_install_commands();
