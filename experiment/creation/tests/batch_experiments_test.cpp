// Batch experiments on the headless screen: the set-up panel's list and
// buttons, the wizard in batch mode handing its configuration back (Finish,
// Cancel, its window closed), deleting and reordering; the status panel's
// run with a stand-in pipeline (outcomes, times, item ids, the log cells,
// an experiment that exists already), the status panel outliving the set-up
// panel; and the command. The real pipeline's run is in
// batch_experiments_program_test.cpp.
#include "experiment/creation/batch_experiments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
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
#include "testing/panel_run.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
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
  // them: count of them, one after the other.
  static void answer(const std::string& message, int button, int count = 1) {
    answer_from(message, button, count, gfx_cursor_depth(), nullptr);
  }
  static void answer_from(const std::string& message, int button, int count, int depth, const pnl* answered) {
    atest::when(
        [message, depth, answered] {
          pnl* p = atest::top_panel();
          pel* m = p ? pnl_find(p, ALERT_ID_MESSAGE) : nullptr;
          return p != answered && gfx_cursor_depth() > depth && m && m->text && message == m->text;
        },
        [message, button, count, depth] {
          pnl* p = atest::top_panel();
          std::string text = pnl_find(p, ALERT_ID_MESSAGE)->text;
          if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
          alert_answers::shown().push_back(text);
          plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
          if (count > 1) answer_from(message, button, count - 1, depth, p);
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

}  // namespace
