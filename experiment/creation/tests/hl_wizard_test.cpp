// The higher-level experiment wizard inside the program on the headless
// screen: one wizard at a time, its master page without the automatic
// choice, a Finish whose experiment cannot be made leaving no item and
// opening no summary, and one of two saved experiments opening its summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_hl_wizard.h"
#include "experiment/creation/experiment_summary.h"
#include "experiment/creation/tests/saved_experiment_fixture.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "workset/items/wsitem.h"

namespace {

using gvtest::joined;

TEST(HigherLevelWizard, OneIsOpenAtATimeAndItsMasterIsNeverChosenAutomatically) {
  TempDir dir;
  // Each of these starts at the opposite of what is expected below, so a value the body never sets
  // fails its check instead of passing by default.
  bool same = false, pages = false, automatic = true, chosen = false;
  int32_t masterIndex = -1;
  bool autoSelect = true;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir.path("program"), [&] {
    compare_experiments_command(nullptr);
    ExperimentHLPanel* first = ExperimentHLPanel::mOpenWizard();
    if (!first) return 1;
    // The command is given a second time while the first wizard is still open; comparing the
    // pointers shows that no other wizard took its place.
    compare_experiments_command(nullptr);
    same = ExperimentHLPanel::mOpenWizard() == first;
    pages = first->mPageCount() == 4;
    automatic = atest::ident_showing("Automatically select Master gel") != -1;
    chosen = atest::ident_showing("Select Master gel:") != -1;
    masterIndex = first->mGetConfiguration()->master_index;
    autoSelect = first->mGetConfiguration()->auto_select_master;
    // mOpenWizard must return null once the wizard is deleted. A pointer left behind gives result
    // 2, while 1 means that the command opened no wizard at all.
    delete first;
    return ExperimentHLPanel::mOpenWizard() == nullptr ? 0 : 2;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0);
  EXPECT_TRUE(same);
  EXPECT_TRUE(pages);
  EXPECT_FALSE(automatic);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(masterIndex, 1);
  EXPECT_FALSE(autoSelect);
}

TEST(HigherLevelWizard, AFinishThatMakesNoExperimentLeavesNoItemAndOpensNoSummary) {
  TempDir dir;
  // The two counts start unequal, so the comparison at the end cannot succeed unless both were
  // really taken.
  int itemsBefore = -1, itemsAfter = -2;
  bool summary = true;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir.path("program"), [&] {
    auto* wizard = new ExperimentHLPanel(kCmdCompareExperiments);
    wizard->mShowDefault();
    // A name that cannot become a file.
    wizard->mGetConfiguration()->name = "../outside";
    wizard->mGetConfiguration()->directory = dir.mkdir("lab");
    itemsBefore = ws_root_item()->mChildCount();
    // Both calls must come before mOnFinish, which raises its alert while it runs: the list is
    // emptied so that the count of one below covers this Finish alone, and the answer has to be
    // waiting when the alert comes up.
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    const int queuedBefore = fun_queue_count();
    wizard->mOnFinish();
    // A summary counts as opened if its panel is already there or if Finish changed the number of
    // queued functions, which would catch an opening put off until later.
    summary = fun_queue_count() != queuedBefore || ExperimentSummaryPanel::mOpenPanel() != nullptr;
    itemsAfter = ws_root_item()->mChildCount();
    delete wizard;
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(itemsAfter, itemsBefore);
  EXPECT_FALSE(summary);
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the alert may go on after the name.
  EXPECT_EQ(alert_answers::shown()[0].rfind("Creation of Experiment failed.\nSorry, the name '../outside' may not be used.", 0),
            0u)
      << alert_answers::shown()[0];
}

using HigherLevelFinish = gvtest::SavedExperimentTest;

TEST_F(HigherLevelFinish, MakesTheExperimentOfTwoSavedOnesAndOpensItsSummary) {
  bool summary = false, saved = false;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    // The two experiments share the first file and differ in the second. The results 1 and 2 tell
    // which of them could not be made.
    if (!make_saved("first", {files_[0], files_[1]})) return 1;
    if (!make_saved("second", {files_[0], files_[2]})) return 2;
    auto* wizard = new ExperimentHLPanel(kCmdCompareExperiments);
    wizard->mShowDefault();
    // A reference to the wizard's own configuration, so the changes reach mOnFinish; it is not
    // used after the wizard is deleted.
    ExperimentConfiguration& c = *wizard->mGetConfiguration();
    c.name = "compared";
    c.directory = lab_;
    append_component(*c.experiment, lab_ + "/first.ms");
    append_component(*c.experiment, lab_ + "/second.ms");
    wizard->mOnFinish();
    delete wizard;
    // Looked up after the wizard is gone, so the summary has to outlive it. Deleting a null panel
    // does nothing, so a missing summary still reaches the checks.
    ExperimentSummaryPanel* panel = ExperimentSummaryPanel::mOpenPanel();
    summary = panel != nullptr;
    delete panel;
    saved = std::filesystem::exists(lab_ + "/compared.hms");
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(summary);
}

}  // namespace
