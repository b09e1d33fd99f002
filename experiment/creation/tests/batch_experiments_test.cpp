// Batch experiments on the headless screen: the set-up panel's list and
// buttons, the wizard in batch mode handing its configuration back (Finish,
// Cancel, its window closed), deleting and reordering; the status panel's
// run with a stand-in pipeline (outcomes, times, item ids, the log cells,
// an experiment that exists already), the status panel outliving the set-up
// panel; and the command. The real pipeline's run is in
// batch_experiments_program_test.cpp.
#include "experiment/creation/batch_experiments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/creation/experiment_wizard.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "foundation/file_utils.h"
#include "panels/multi_select_list.h"
#include "panels/panel_table.h"
#include "panels/scroll_bars.h"
#include "panels/wizard_panel.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/experiment_gels.h"
#include "testing/program_run.h"
#include "testing/panel_run.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "workset/items/wsitem.h"

namespace {

// An experiment item with an image id of its own.
class IdentifiedItem : public msmtest::ExperimentItem {
 public:
  IdentifiedItem(const std::string& name, uint64_t id) : ExperimentItem(name), id_(id) {}
  uint64_t mGetImageId() const override { return id_; }

 private:
  uint64_t id_;
};

// The pipeline's stand-in: answers from a script per definition name,
// making an item when asked, and notes the logs shown.
struct ScriptedRuns : BatchExperimentsServices {
  struct Outcome {
    int result;
    uint64_t id;  // 0: no item
  };
  std::map<std::string, Outcome> outcomes;
  std::vector<std::string> processed;
  std::vector<int32_t> codes;
  std::vector<MatchSet*> logs;
  MatchSet* experiment = nullptr;
  int mProcess(ExperimentProcessor&, ExperimentConfiguration& definition, int32_t code, const PlacementDesc*,
               Wsitem** item) override {
    processed.push_back(definition.mGetName());
    codes.push_back(code);
    const Outcome o = outcomes.at(definition.mGetName());
    if (o.id) {
      auto* made = new IdentifiedItem(definition.mGetName(), o.id);
      made->set = experiment;
      made->mAttachToRoot(false);
      *item = made;
    }
    return o.result;
  }
  void mShowLog(MatchSet* set) override { logs.push_back(set); }
  BatchExperimentsPanel* mNewStatusPanel(int32_t code, std::vector<ExperimentConfiguration*> definitions) override {
    status = BatchExperimentsServices::mNewStatusPanel(code, std::move(definitions));
    return status;
  }
  BatchExperimentsPanel* status = nullptr;
};

class BatchExperimentsTest : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    scrollbar_install_hooks();
    alert_answers::shown().clear();
    saved_makers_ = experiment_page_makers();
    experiment_page_makers() = {};
    batch_experiments_reset();
    batch_experiments_set_services(&runs_);
    log_set_ = std::make_unique<MatchSet>(false);
    runs_.experiment = log_set_.get();
  }
  void TearDown() override {
    if (ExperimentWizardPanel* w = ExperimentWizardPanel::mOpenWizard()) delete w;
    if (BatchExperimentsSetupPanel* p = BatchExperimentsSetupPanel::mOpenPanel()) delete p;
    if (runs_.status && panel_is_live(status_record_)) delete runs_.status;
    batch_experiments_reset();
    experiment_page_makers() = saved_makers_;
    panel_base_reset();
    multi_select_list_reset();
    ws_reset_state();
    log_set_.reset();
    MatchingExperimentTest::TearDown();
  }

  // The set-up panel opened by the command.
  BatchExperimentsSetupPanel& open() {
    CommandRecord record{};
    record.code = kCmdBatchExperiments;
    EXPECT_EQ(batch_experiments_command(&record), 0);
    settle();
    BatchExperimentsSetupPanel* p = BatchExperimentsSetupPanel::mOpenPanel();
    EXPECT_NE(p, nullptr);
    return *p;
  }
  // A definition named so, of that many gels, in the folder.
  static std::unique_ptr<ExperimentConfiguration> definition(const std::string& name, int gels,
                                                             const std::string& folder = "/nonexistent") {
    auto d = std::make_unique<ExperimentConfiguration>(false);
    d->mSetName(name);
    d->directory = folder;
    for (int i = 0; i < gels; ++i) {
      MatchSetMember* m = d->experiment->mAppendMember(std::make_unique<MatchSetMember>(d->experiment.get()));
      m->m_name = name + " gel " + std::to_string(i + 1);
    }
    return d;
  }
  static void add(BatchExperimentsSetupPanel& p, const std::string& name, int gels = 2,
                  const std::string& folder = "/nonexistent") {
    p.mAddDefinition(*definition(name, gels, folder));
  }
  static std::vector<std::string> names(const BatchExperimentsSetupPanel& p) {
    std::vector<std::string> out;
    for (const auto& d : p.mDefinitions()) out.push_back(d->mGetName());
    return out;
  }
  static std::vector<std::string> rows(const BatchExperimentsSetupPanel& p) {
    std::vector<std::string> out;
    for (int r = 0; r < p.mList()->mRowCount(); ++r) out.push_back(p.mList()->mGetRowText(r));
    return out;
  }
  static void select(BatchExperimentsSetupPanel& p, const std::vector<int>& selected) {
    p.mList()->mClearSelection();
    for (int r : selected) p.mList()->mSetSelected(r, true);
    p.mUpdateControls();
  }
  static int press(CPanel& p, int32_t ident) {
    const int answer = ptest::deliver(p.mGetRecord(), CE_ACTION, ident);
    settle();
    return answer;
  }
  static void finish_wizard(const std::string& name) {
    ExperimentWizardPanel* w = ExperimentWizardPanel::mOpenWizard();
    ASSERT_NE(w, nullptr);
    w->mGetConfiguration()->mSetName(name);
    press(*w, kExpWizardFirstIdent + WIZ_FINISH);
    EXPECT_EQ(ExperimentWizardPanel::mOpenWizard(), nullptr);
  }
  // Answers the next alerts with that message once each is up, noting
  // them: count of them, one after the other (each told apart from the one
  // before by its record or its detail, as a record may be reused).
  static void answer(const std::string& message, int button, int count = 1) {
    answer_from(message, button, count, gfx_cursor_depth(), nullptr, "");
  }
  static std::string alert_text(pnl* p) {
    pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
    std::string text = m && m->text ? m->text : "";
    if (pel* d = p ? pnl_find(p, ALERT_ID_DETAIL) : nullptr; d && d->text && *d->text)
      text += std::string("\n") + d->text;
    return text;
  }
  static void answer_from(const std::string& message, int button, int count, int depth, const pnl* answered,
                          const std::string& answered_text) {
    atest::when(
        [message, depth, answered, answered_text] {
          pnl* p = atest::top_panel();
          pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
          return (p != answered || alert_text(p) != answered_text) && gfx_cursor_depth() > depth && m && m->text &&
                 message == m->text;
        },
        [message, button, count, depth] {
          pnl* p = atest::top_panel();
          const std::string text = alert_text(p);
          alert_answers::shown().push_back(text);
          plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
          if (count > 1) answer_from(message, button, count - 1, depth, p, text);
        });
  }

  ScriptedRuns runs_;
  std::unique_ptr<MatchSet> log_set_;
  pnl* status_record_ = nullptr;
  ExperimentPageMakers saved_makers_;
  TempDir dir_{"batch"};
};

TEST(BatchTimeText, MinutesAndTwoDigitSeconds) {
  const struct {
    long ms;
    const char* text;
  } cases[] = {{0, "0:00 min"},      {999, "0:00 min"},       {59000, "0:59 min"},  {61500, "1:01 min"},
               {125000, "2:05 min"}, {3600000, "60:00 min"}, {-1500, "0:00 min"}};
  for (const auto& c : cases) EXPECT_EQ(batch_time_text(c.ms), c.text) << c.ms;
}

TEST_F(BatchExperimentsTest, TheButtonsFollowTheListAndDeletingAsksByCount) {
  BatchExperimentsSetupPanel& p = open();
  EXPECT_FALSE(p.mIsEnabled(BXS_GO));
  EXPECT_FALSE(p.mIsEnabled(BXS_EDIT));
  EXPECT_FALSE(p.mIsEnabled(BXS_DELETE));
  for (const char* n : {"alpha", "beta", "gamma", "delta"}) add(p, n, 3);
  p.mUpdateControls();
  EXPECT_TRUE(p.mIsEnabled(BXS_GO));
  EXPECT_EQ(rows(p), (std::vector<std::string>{"alpha\t3", "beta\t3", "gamma\t3", "delta\t3"}));
  select(p, {1});
  EXPECT_TRUE(p.mIsEnabled(BXS_EDIT));
  EXPECT_TRUE(p.mIsEnabled(BXS_DELETE));
  select(p, {1, 2});
  EXPECT_FALSE(p.mIsEnabled(BXS_EDIT));
  EXPECT_TRUE(p.mIsEnabled(BXS_DELETE));

  // One: No keeps it. Three: Yes deletes them, the others keep their order.
  select(p, {1});
  answer("Confirm delete Experiment", alert_answers::NO);
  press(p, BXS_DELETE);
  EXPECT_EQ(names(p).size(), 4u);
  select(p, {0, 1, 3});
  answer("Confirm delete 3 Experiments", alert_answers::YES);
  press(p, BXS_DELETE);
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{"Confirm delete Experiment", "Confirm delete 3 Experiments"}));
  EXPECT_EQ(names(p), std::vector<std::string>{"gamma"});
  EXPECT_EQ(rows(p), std::vector<std::string>{"gamma\t3"});
  EXPECT_FALSE(p.mIsEnabled(BXS_DELETE));

  // A second command raises the same panel.
  CommandRecord record{};
  record.code = kCmdBatchExperiments;
  EXPECT_EQ(batch_experiments_command(&record), 0);
  EXPECT_EQ(BatchExperimentsSetupPanel::mOpenPanel(), &p);
  press(p, BXS_CANCEL);
  EXPECT_EQ(BatchExperimentsSetupPanel::mOpenPanel(), nullptr);
}

TEST_F(BatchExperimentsTest, TheWizardHandsBackEveryEnding) {
  BatchExperimentsSetupPanel& p = open();
  // Add, then Finish: a new definition; the panel is disabled meanwhile.
  press(p, BXS_ADD);
  ExperimentWizardPanel* w = ExperimentWizardPanel::mOpenWizard();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->mIsBatch());
  EXPECT_TRUE(p.mWizardOpen());
  EXPECT_FALSE(p.mIsEnabled(BXS_OUTER_FRAME));
  EXPECT_FALSE(p.mIsEnabled(BXS_BOTTOM_FRAME));
  finish_wizard("alpha");
  EXPECT_FALSE(p.mWizardOpen());
  EXPECT_TRUE(p.mIsEnabled(BXS_OUTER_FRAME));
  EXPECT_EQ(names(p), std::vector<std::string>{"alpha"});
  add(p, "beta");

  // Edit, and the wizard's window closed: the definition stays as it was
  // and the panel takes input again.
  select(p, {0});
  press(p, BXS_EDIT);
  w = ExperimentWizardPanel::mOpenWizard();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->mGetConfiguration()->mGetName(), "alpha");
  w->mGetConfiguration()->mSetName("changed");
  delete w;
  EXPECT_FALSE(p.mWizardOpen());
  EXPECT_EQ(names(p), (std::vector<std::string>{"alpha", "beta"}));

  // Edit and Finish replace in place; an Add after it appends.
  select(p, {1});
  press(p, BXS_EDIT);
  finish_wizard("beta 2");
  EXPECT_EQ(names(p), (std::vector<std::string>{"alpha", "beta 2"}));
  press(p, BXS_ADD);
  finish_wizard("gamma");
  EXPECT_EQ(names(p), (std::vector<std::string>{"alpha", "beta 2", "gamma"}));

  // Cancel: nothing added.
  press(p, BXS_ADD);
  answer(WIZ_CANCEL_QUESTION, alert_answers::YES);
  press(*ExperimentWizardPanel::mOpenWizard(), kExpWizardFirstIdent + WIZ_CANCEL);
  EXPECT_EQ(ExperimentWizardPanel::mOpenWizard(), nullptr);
  EXPECT_FALSE(p.mWizardOpen());
  EXPECT_EQ(names(p).size(), 3u);

  // A wizard that outlives its panel hands back to nobody.
  press(p, BXS_ADD);
  press(p, BXS_CANCEL);
  EXPECT_EQ(BatchExperimentsSetupPanel::mOpenPanel(), nullptr);
  finish_wizard("late");
}

TEST_F(BatchExperimentsTest, DraggingARowChangesTheRunOrderAndKeepsTheSelection) {
  BatchExperimentsSetupPanel& p = open();
  for (const char* n : {"alpha", "beta", "gamma"}) add(p, n);
  select(p, {0});
  // The list moves the row as it is dragged; the release settles the order.
  p.mList()->mSwapRows(0, 1);
  p.mList()->mSwapRows(1, 2);
  p.mList()->mSelectOnly(2);
  const int32_t row = p.mList()->mRow(2)->ident;
  ptest::deliver(p.mGetRecord(), CE_DRAG, row, 0, CE_DRAG_RELEASE);
  settle();
  EXPECT_EQ(names(p), (std::vector<std::string>{"beta", "gamma", "alpha"}));
  EXPECT_EQ(rows(p), (std::vector<std::string>{"beta\t2", "gamma\t2", "alpha\t2"}));
  EXPECT_EQ(p.mList()->mFirstSelected(), 2);
  EXPECT_EQ(p.mList()->mCountSelected(), 1);
}

TEST_F(BatchExperimentsTest, TheRunRecordsEachOutcomeAndOutlivesTheSetUpPanel) {
  // A definition whose experiment file is there already, one whose data
  // folder is, and the same name twice in one folder.
  const std::string folder = dir_.root();
  std::ofstream(folder + "/kept.ms") << "an earlier experiment";
  ASSERT_TRUE(dir_create_path((folder + "/" + mset_data_dir_name("folder only.ms")).c_str(), false) == 0);
  runs_.outcomes = {{"alpha", {EXP_PROCESS_DONE, 0x100000002ull}},
                    {"beta", {EXP_PROCESS_FAILED, 0}},
                    {"gamma", {EXP_PROCESS_FAILED, 7}},
                    {"delta", {EXP_PROCESS_CANCELED, 9}},
                    {"epsilon", {EXP_PROCESS_DONE, 11}}};
  BatchExperimentsSetupPanel& p = open();
  add(p, "alpha");
  add(p, "kept", 2, folder);
  add(p, "beta");
  add(p, "folder only", 2, folder);
  add(p, "gamma");
  add(p, "delta");
  add(p, "epsilon");
  answer(kBxpNameExists, 0, 2);
  press(p, BXS_GO);
  EXPECT_EQ(BatchExperimentsSetupPanel::mOpenPanel(), nullptr);
  ASSERT_NE(runs_.status, nullptr);
  status_record_ = runs_.status->mGetRecord();
  BatchExperimentsPanel& s = *runs_.status;

  // The existing ones never reached the pipeline; the cancelled one ended
  // the run.
  EXPECT_EQ(runs_.processed, (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
  EXPECT_EQ(runs_.codes, std::vector<int32_t>(4, kCmdBatchExperiments));
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{std::string(kBxpNameExists) + "\n" + folder + "/kept.ms",
                                      std::string(kBxpNameExists) + "\n" + folder + "/_folder only Data"}));
  std::string kept;
  std::getline(std::ifstream(folder + "/kept.ms"), kept);
  EXPECT_EQ(kept, "an earlier experiment");
  const struct {
    const char* name;
    const char* status;
    bool timed;
    uint64_t id;
  } expected[] = {{"alpha", "Done", true, 0x100000002ull}, {"kept", "Error", true, 0},
                  {"beta", "Error", true, 0},              {"folder only", "Error", true, 0},
                  {"gamma", "Error", true, 7},             {"delta", "Canceled", true, 9},
                  {"epsilon", "", false, 0}};
  ASSERT_EQ(s.mRowCount(), 7);
  for (int r = 0; r < 7; ++r) {
    SCOPED_TRACE(expected[r].name);
    EXPECT_EQ(s.mRowName(r), expected[r].name);
    EXPECT_STREQ(s.mCellText(r, BXP_COLUMN_NAME), expected[r].name);
    EXPECT_STREQ(s.mCellText(r, BXP_COLUMN_STATUS), expected[r].status);
    EXPECT_STREQ(s.mCellText(r, BXP_COLUMN_TIME), expected[r].timed ? "0:00 min" : "");
    EXPECT_EQ(s.mRowItemId(r), expected[r].id);
    const pel* log = s.mTable()->mCellElement(r, BXP_COLUMN_LOG);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(!(log->state & PEL_DISABLED), expected[r].id != 0);
  }
  EXPECT_STREQ(s.mCellText(TABLE_HEADER_ROW, BXP_COLUMN_STATUS), "Status");
  EXPECT_TRUE(s.mFinished());
  EXPECT_TRUE(s.mIsEnabled(BXP_DONE));

  // The log cells, with the definitions long gone: an item still open
  // shows its experiment's log; one closed since has none.
  press(s, s.mTable()->mCellElement(0, BXP_COLUMN_LOG)->ident);
  EXPECT_EQ(runs_.logs, std::vector<MatchSet*>{log_set_.get()});
  Wsitem* gamma = ws_root_item()->mFindByImageId(7, WS_KIND_EXPERIMENT, nullptr);
  ASSERT_NE(gamma, nullptr);
  ws_delete_item(gamma);
  answer(kBxpNoLog, 0);
  press(s, s.mTable()->mCellElement(4, BXP_COLUMN_LOG)->ident);
  EXPECT_EQ(alert_answers::shown().back(), kBxpNoLog);
  EXPECT_EQ(runs_.logs.size(), 1u);
  // Clicks elsewhere in the table do nothing.
  press(s, s.mTable()->mCellElement(0, BXP_COLUMN_NAME)->ident);
  EXPECT_EQ(runs_.logs.size(), 1u);

  press(s, BXP_DONE);
  EXPECT_FALSE(panel_is_live(status_record_));
}

// ---------------------------------------------------------------------------
// Inside the program

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers the toolkit's alerts that carry one of the given messages with
// their first button (OK, Yes), noting them, until stopped; an alert is
// clicked again should its first click come while its window was still
// settling.
struct AnswerAlerts {
  static constexpr int kTicksBetweenClicks = 20;
  std::vector<std::string> messages;
  std::vector<std::string> texts;
  bool stopped = false;
  const pnl* current = nullptr;
  std::string current_text;
  int ticks = 0;
  void start() {
    plat::headless::call([this] { tick(); });
  }
  void tick() {
    if (stopped) return;
    pnl* p = atest::top_panel();
    pel* m = p && pnl_find(p, ALERT_ID_FIRST_BUTTON) ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
    const std::string message = m && m->text ? m->text : "";
    std::string text = message;
    if (pel* d = p ? pnl_find(p, ALERT_ID_DETAIL) : nullptr; d && d->text && *d->text)
      text += std::string("\n") + d->text;
    if (std::find(messages.begin(), messages.end(), message) == messages.end()) {
      current = nullptr;
    } else if (p != current || text != current_text) {
      // A new alert may take the last one's place in memory.
      current = p;
      current_text = text;
      ticks = 0;
      texts.push_back(text);
    } else if (ticks++ % kTicksBetweenClicks == 1) {
      plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON));
    }
    plat::headless::pause(10);
    plat::headless::call([this] { tick(); });
  }
};

// The real pipeline, watched: the status panel Go makes, the bytes of the
// first experiment's file after its run, and a cancel pressed in the
// status panel of one definition as its first command runs.
struct WatchedRuns : BatchExperimentsServices {
  std::vector<std::string> processed;
  std::vector<std::string> logs;
  BatchExperimentsPanel* status = nullptr;
  ExperimentProcessor* processor = nullptr;
  std::string cancel_name, first_path, first_bytes;
  bool cancel_now = false;
  int mProcess(ExperimentProcessor& p, ExperimentConfiguration& definition, int32_t code,
               const PlacementDesc* placement, Wsitem** item) override {
    processed.push_back(definition.mGetName());
    processor = &p;
    cancel_now = definition.mGetName() == cancel_name;
    const int result = BatchExperimentsServices::mProcess(p, definition, code, placement, item);
    if (processed.size() == 1) first_bytes = file_bytes(first_path);
    processor = nullptr;
    return result;
  }
  void mShowLog(MatchSet* set) override { logs.push_back(set && set->m_item ? set->m_item->mName() : "?"); }
  BatchExperimentsPanel* mNewStatusPanel(int32_t code, std::vector<ExperimentConfiguration*> definitions) override {
    status = BatchExperimentsServices::mNewStatusPanel(code, std::move(definitions));
    return status;
  }
  static int press_cancel(CommandRecord*, void* self) {
    auto* runs = static_cast<WatchedRuns*>(self);
    if (runs->cancel_now && runs->processor && runs->processor->mStatusPanel()) {
      runs->cancel_now = false;
      ptest::deliver(runs->processor->mStatusPanel()->mGetRecord(), CE_ACTION, ESP_CANCEL);
    }
    return 0;
  }
};

TEST(BatchExperimentsProgram, EveryDefinitionRunsThroughThePipelineInTurn) {
  TempDir dir("batchrun");
  gvtest::ExperimentGelsOptions options;
  options.members = 1;
  options.seed = 29;
  const gvtest::ExperimentGels gels = gvtest::makeExperimentGels(options);
  const std::string lab = dir.mkdir("lab");
  const std::vector<std::string> images{dir.path("master.tif"), dir.path("member.tif")};
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gels.master, images[0]));
  ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gels.members[0].gel, images[1]));
  const std::string missing = dir.path("missing.tif");
  const struct {
    const char* name;
    bool missing_image;
  } definitions[] = {{"alpha", false}, {"alpha", false}, {"broken", true}, {"gamma", false}, {"omega", false}};

  WatchedRuns runs;
  runs.cancel_name = "gamma";
  runs.first_path = lab + "/alpha.ms";
  AnswerAlerts answers;
  answers.messages = {kBxpNameExists, "Detection failed.", "Confirm cancel", "Detection canceled."};
  std::vector<std::string> statuses, times;
  std::vector<bool> log_cells;
  bool registered = false, setup_gone = false;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir.path("program"), [&] {
    batch_experiments_set_services(&runs);
    const FunctionTableEntry* entry = fun_table_find(kCmdBatchExperiments);
    registered = entry && entry->handler == &batch_experiments_command;
    if (!registered) return 1;
    CommandRecord record{};
    record.code = kCmdBatchExperiments;
    if (entry->handler(&record) != 0 || !BatchExperimentsSetupPanel::mOpenPanel()) return 1;
    BatchExperimentsSetupPanel& setup = *BatchExperimentsSetupPanel::mOpenPanel();
    for (const auto& d : definitions) {
      ExperimentRunRequest request;
      request.images = {images[0], d.missing_image ? missing : images[1]};
      request.directory = lab;
      request.name = d.name;
      setup.mAddDefinition(*experiment_run_configuration(request));
    }
    fun_add_hook(&WatchedRuns::press_cancel, &runs, FUN_HOOK_BEFORE, "batch cancel");
    answers.start();
    ptest::deliver(setup.mGetRecord(), CE_ACTION, BXS_GO);
    fun_remove_hook(&WatchedRuns::press_cancel, &runs);
    setup_gone = BatchExperimentsSetupPanel::mOpenPanel() == nullptr;
    if (!runs.status) return 1;
    BatchExperimentsPanel& status = *runs.status;
    for (int r = 0; r < status.mRowCount(); ++r) {
      statuses.push_back(status.mCellText(r, BXP_COLUMN_STATUS));
      times.push_back(status.mCellText(r, BXP_COLUMN_TIME));
      const pel* log = status.mTable()->mCellElement(r, BXP_COLUMN_LOG);
      log_cells.push_back(log && !(log->state & PEL_DISABLED));
    }
    // The first row's log is its experiment's.
    ptest::deliver(status.mGetRecord(), CE_ACTION, status.mTable()->mCellElement(0, BXP_COLUMN_LOG)->ident);
    ptest::deliver(status.mGetRecord(), CE_ACTION, BXP_DONE);
    batch_experiments_set_services(nullptr);
    answers.stopped = true;
    // Nothing is left to ask about at the program's end.
    while (Wsitem* item = ws_root_item()->mFindDescendant(WS_KIND_EXPERIMENT, 0)) ws_delete_item(item);
    return 0;
  });
  ASSERT_TRUE(run.ran) << "the program did not start: " << run.program_status << " " << run.error;
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(registered);
  EXPECT_TRUE(setup_gone);

  // The second "alpha" never reached the pipeline and left the first
  // experiment's file as its run wrote it.
  EXPECT_EQ(runs.processed, (std::vector<std::string>{"alpha", "broken", "gamma"}));
  EXPECT_FALSE(runs.first_bytes.empty());
  EXPECT_EQ(file_bytes(lab + "/alpha.ms"), runs.first_bytes);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Done", "Error", "Error", "Canceled", ""}));
  ASSERT_EQ(times.size(), 5u);
  for (int r = 0; r < 4; ++r) EXPECT_NE(times[std::size_t(r)].find(" min"), std::string::npos) << r;
  EXPECT_EQ(times[4], "");
  // The failed run kept its experiment (of the gel detected), the
  // cancelled one none.
  EXPECT_EQ(log_cells, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(runs.logs, std::vector<std::string>{"alpha"});

  // What the user was told, in order: the refused name with its file, the
  // missing image by its path, and the cancel.
  ASSERT_EQ(answers.texts.size(), 4u);
  EXPECT_EQ(answers.texts[0], std::string(kBxpNameExists) + "\n" + lab + "/alpha.ms");
  EXPECT_EQ(answers.texts[1].rfind("Detection failed.\nUnable to load file '" + missing + "'.", 0), 0u)
      << answers.texts[1];
  EXPECT_EQ(answers.texts[2], "Confirm cancel");
  EXPECT_EQ(answers.texts[3], "Detection canceled.");
}

// A definition whose gels cannot be loaded leaves no experiment, and no
// data folder either: run again it goes through the pipeline once more
// instead of being refused for a name that only the failed run took.
TEST(BatchExperimentsProgram, ADefinitionThatLeftNoExperimentRunsAgain) {
  TempDir dir("batchagain");
  const std::string lab = dir.mkdir("lab");
  const std::vector<std::string> images{dir.path("master.tif"), dir.path("member.tif")};
  WatchedRuns runs;
  AnswerAlerts answers;
  answers.messages = {kBxpNameExists, "Detection failed."};
  std::vector<std::string> statuses;
  bool folder_left = true;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir.path("program"), [&] {
    batch_experiments_set_services(&runs);
    CommandRecord record{};
    record.code = kCmdBatchExperiments;
    if (batch_experiments_command(&record) != 0 || !BatchExperimentsSetupPanel::mOpenPanel()) return 1;
    BatchExperimentsSetupPanel& setup = *BatchExperimentsSetupPanel::mOpenPanel();
    for (int twice = 0; twice < 2; ++twice) {
      ExperimentRunRequest request;
      request.images = images;
      request.directory = lab;
      request.name = "lost";
      setup.mAddDefinition(*experiment_run_configuration(request));
    }
    answers.start();
    ptest::deliver(setup.mGetRecord(), CE_ACTION, BXS_GO);
    if (!runs.status) return 1;
    for (int r = 0; r < runs.status->mRowCount(); ++r) statuses.push_back(runs.status->mCellText(r, BXP_COLUMN_STATUS));
    folder_left = std::filesystem::exists(lab + "/" + mset_data_dir_name("lost.ms"));
    ptest::deliver(runs.status->mGetRecord(), CE_ACTION, BXP_DONE);
    batch_experiments_set_services(nullptr);
    answers.stopped = true;
    return 0;
  });
  ASSERT_TRUE(run.ran) << "the program did not start: " << run.program_status << " " << run.error;
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(runs.processed, (std::vector<std::string>{"lost", "lost"}));
  EXPECT_EQ(statuses, (std::vector<std::string>{"Error", "Error"}));
  EXPECT_FALSE(folder_left);
  ASSERT_EQ(answers.texts.size(), 2u) << answers.texts.back();
  for (const std::string& text : answers.texts)
    EXPECT_EQ(text.rfind("Detection failed.\nUnable to load file '" + images[0] + "'.", 0), 0u) << text;
}

}  // namespace
