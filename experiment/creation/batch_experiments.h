// "Batch Experiments..." (5003): several new experiments prepared one after
// the other in the new-experiment wizard (opened in batch mode, so that
// Finish hands its configuration back here instead of processing it), then
// made in one unattended run. The set-up panel keeps the definitions (add,
// edit, delete, reorder by dragging); Go closes it and runs the pipeline on
// every definition in list order in the status panel, which shows each
// one's time, outcome and a link to the new experiment's log and stays open
// after the run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class BatchExperimentsPanel;
class CMultiSelectList;
class CPanelTable;
class ExperimentConfiguration;
class ExperimentProcessor;
class ExperimentWizardPanel;
class MatchSet;
class Wsitem;
struct CommandRecord;
struct MultiSelectState;

constexpr int32_t kCmdBatchExperiments = 5003;
constexpr int kBatchExperimentsHelpTopic = 64089;

// Controls of the set-up panel.
enum : int32_t {
  BXS_OUTER_FRAME = 2,
  BXS_PICTURE_FRAME = 3,
  BXS_PICTURE = 4,
  BXS_LIST_OUTER_FRAME = 5,
  BXS_LIST_TITLE_FRAME = 6,
  BXS_LIST_TITLE = 7,
  BXS_LIST_FRAME = 8,
  BXS_BUTTON_FRAME = 9,
  BXS_ADD = 10,
  BXS_EDIT = 11,
  BXS_DELETE = 12,
  BXS_SEPARATOR = 13,
  BXS_BOTTOM_FRAME = 14,
  BXS_GO = 15,
  BXS_CANCEL = 16,
  BXS_HELP = 17,
};
constexpr int32_t kBxsListFirstIdent = 1000;
constexpr int kBxsListVisibleRows = 15;
constexpr int kBxsListWidth = 50;
constexpr int kBxsNameColumnWidth = 40;
constexpr int kBxsCountColumnWidth = 16;
constexpr int kBxsGoIcon = 483;

// Controls of the status panel.
enum : int32_t {
  BXP_OUTER_FRAME = 2,
  BXP_PICTURE_FRAME = 3,
  BXP_PICTURE = 4,
  BXP_TABLE_OUTER_FRAME = 5,
  BXP_TABLE_TITLE_FRAME = 6,
  BXP_TABLE_TITLE = 7,
  BXP_TABLE_FRAME = 8,
  BXP_SEPARATOR = 9,
  BXP_DONE_FRAME = 10,
  BXP_DONE = 11,
};
constexpr int32_t kBxpTableFirstIdent = 1000;
constexpr int kBxpTableVisibleRows = 15;
// The status table's columns.
enum : int {
  BXP_COLUMN_NAME = 0,
  BXP_COLUMN_TIME = 1,
  BXP_COLUMN_STATUS = 2,
  BXP_COLUMN_LOG = 3,
  BXP_COLUMN_COUNT = 4,
};
constexpr int kBxpLogIcon = 173;
// Colour tags of the status cells.
constexpr int kBxpTagInProgress = 204;
constexpr int kBxpTagDone = 206;
constexpr int kBxpTagFailed = 205;
// The log panel's open flags.
constexpr uint32_t kBxpLogOpenFlags = 8;

// Texts of the outcomes and the refusal of an experiment that exists.
constexpr const char* kBxpInProgress = "In Progress";
constexpr const char* kBxpDone = "Done";
constexpr const char* kBxpError = "Error";
constexpr const char* kBxpCanceled = "Canceled";
constexpr const char* kBxpNameExists = "Experiment name already exists.";
constexpr const char* kBxpNoLog = "No log available";

// The elapsed time of a definition as the Time column shows it: whole
// minutes, ":", the remaining whole seconds in two digits, " min".
std::string batch_time_text(long milliseconds);

// What the batch hands to the program; tests put their own in.
class BatchExperimentsServices {
 public:
  virtual ~BatchExperimentsServices() = default;
  // Runs the pipeline on one definition: EXP_PROCESS_* and the experiment
  // item it made, or null.
  virtual int mProcess(ExperimentProcessor& processor, ExperimentConfiguration& definition, int32_t commandCode,
                       const PlacementDesc* placement, Wsitem** item);
  // Shows the log of an experiment modally.
  virtual void mShowLog(MatchSet* experiment);
  // The status panel Go opens (not yet shown).
  virtual BatchExperimentsPanel* mNewStatusPanel(int32_t commandCode, std::vector<ExperimentConfiguration*> definitions);
};
// Null puts the program's own back.
void batch_experiments_set_services(BatchExperimentsServices* services);
BatchExperimentsServices& batch_experiments_services();

class BatchExperimentsSetupPanel : public CPanel {
 public:
  explicit BatchExperimentsSetupPanel(int32_t commandCode);
  ~BatchExperimentsSetupPanel() override;

  // The open set-up panel, or null.
  static BatchExperimentsSetupPanel* mOpenPanel();

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The wizard opened from here ended: Finish (cancelled false) or Cancel
  // and closing its window (cancelled true).
  void mOnWizardEnded(const ExperimentConfiguration& configuration, bool cancelled);

  int32_t mCommandCode() const { return command_code_; }
  bool mWizardOpen() const { return wizard_open_; }
  const std::vector<std::unique_ptr<ExperimentConfiguration>>& mDefinitions() const { return definitions_; }
  CMultiSelectList* mList() const { return list_.get(); }
  // Appends a definition (a copy) and rebuilds the list.
  void mAddDefinition(const ExperimentConfiguration& configuration);

 private:
  // Rows again from the definitions; the state (selection and scroll
  // position) given back when there is one.
  void mFillList(const MultiSelectState* state);
  void mApplyListOrder();
  void mAddExperiment();
  std::unique_ptr<ExperimentWizardPanel> mNewWizard();
  void mEditExperiment();
  void mDeleteExperiments(const PlacementDesc& placement);
  void mRunBatch();
  std::vector<int> mSelectedDefinitions() const;

  int32_t command_code_;
  std::unique_ptr<CMultiSelectList> list_;
  bool wizard_open_ = false;
  std::vector<std::unique_ptr<ExperimentConfiguration>> definitions_;
  ExperimentConfiguration* being_edited_ = nullptr;
};

class BatchExperimentsPanel : public CPanel {
 public:
  // The definitions are read while the table is built and during the run
  // only: the set-up panel that owns them is deleted right after the run.
  BatchExperimentsPanel(int32_t commandCode, std::vector<ExperimentConfiguration*> definitions);
  ~BatchExperimentsPanel() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  // Refused while the run goes on, which works on the panel.
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Runs every definition in order; returns when the batch is over.
  void mRun();

  bool mFinished() const { return finished_; }
  CPanelTable* mTable() const { return table_.get(); }
  int mRowCount() const { return int(names_.size()); }
  const std::string& mRowName(int row) const { return names_[std::size_t(row)]; }
  uint64_t mRowItemId(int row) const;
  const char* mCellText(int row, int column) const;

 private:
  void mSetStatus(int row, const char* text, int tag);
  void mOpenLog(int row, const PlacementDesc& placement);
  // Whether the definition's experiment file or data folder is there
  // already; the path found.
  static bool mExperimentExists(const ExperimentConfiguration& definition, std::string* path);

  int32_t command_code_;
  std::vector<ExperimentConfiguration*> definitions_;
  // Kept apart from the definitions, which are gone after the run.
  std::vector<std::string> names_;
  std::unique_ptr<CPanelTable> table_;
  bool running_ = false;
  bool finished_ = false;
};

// The handler of 5003.
int batch_experiments_command(CommandRecord* record);
void batch_experiments_install_commands();
// Forgets the open set-up panel and the services (tests).
void batch_experiments_reset();
