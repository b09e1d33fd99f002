// The Report menu's commands: their refusals (no experiment, members not
// all matched, no analysis sets, no experiment item) each with its reason,
// Cancel at open, and which of them the start-up installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reports/experiment_reports/analysis_set_report.h"
#include "reports/experiment_reports/experiment_reports_install.h"
#include "reports/experiment_reports/quantity_table_report.h"
#include "reports/experiment_reports/sample_report.h"
#include "reports/experiment_reports/scatter_plot_report.h"
#include "reports/experiment_reports/tests/experiment_report_fixture.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

namespace {

using ReportCommands = exptest::ExperimentReportTest;

// The steps build on one another, and the alerts are cleared before each later call, so a size of
// 1 counts that step's alert alone. The results differ too: -1 for no experiment and for unmatched
// members, 0 for missing sets and a missing item.
TEST_F(ReportCommands, TheCommandsRefuseWithoutAnExperimentAndSayWhyAReportCannotBeMade) {
  CommandRecord record{};
  record.code = kCmdQuantityTableReport;
  EXPECT_EQ(cmd_quantity_table_report(&record), -1) << "no experiment";
  ASSERT_EQ(commands.alerts.size(), 1u) << "the context check says why";
  // A search that may match only at position 0 is a prefix test, so the rest of the message is
  // left free.
  EXPECT_EQ(commands.alerts[0].message.rfind("This function applies only to Experiments", 0), 0u)
      << commands.alerts[0].message;
  EXPECT_TRUE(CReport::mOpenReports().empty());

  MatchSet& set = experiment(3, 6);
  // Master spots 0 to 5 are all the spots of this experiment, so member 2 ends with no match while
  // members 1 and 3 keep theirs. One such member is enough for the refusal.
  for (int i = 0; i < 6; ++i) unmatch(2, i);
  commands.alerts.clear();
  EXPECT_EQ(cmd_quantity_table_report(&record), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to print report");
  EXPECT_EQ(commands.alerts[0].detail, "Not all members are matched.");

  // The analysis set report asks for no matching, but for sets.
  record.code = kCmdAnalysisSetReport;
  commands.alerts.clear();
  // The result is 0 although an alert is raised, so the result alone does not tell whether a
  // report was opened. The empty list of open reports does.
  EXPECT_EQ(cmd_analysis_set_report(&record), 0);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to print report");
  EXPECT_EQ(commands.alerts[0].detail, "No Analysis Sets defined");
  EXPECT_TRUE(CReport::mOpenReports().empty());

  // An experiment without its item: the reason has no text of its own.
  set.m_item = nullptr;
  // Member 2 gets its matches back first. Otherwise the refusal for unmatched members would answer
  // here and the missing item would not be reached.
  for (int i = 0; i < 6; ++i) match(2, i, spot_of(2, i));
  commands.alerts.clear();
  record.code = kCmdQuantityTableReport;
  EXPECT_EQ(cmd_quantity_table_report(&record), 0);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to print report");
  EXPECT_EQ(commands.alerts[0].detail, "");
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

TEST_F(ReportCommands, CancelAtOpenLeavesNoReportAndSaysNothing) {
  experiment(2, 5);
  CommandRecord record{};
  record.code = kCmdQuantityTableReport;
  // The click has to be registered before the command is called, because the next line already
  // checks the command's result.
  when_running([] { click(QTR_ID_CANCEL); });
  EXPECT_EQ(cmd_quantity_table_report(&record), 0);
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_TRUE(CReport::mOpenReports().empty());
}

TEST_F(ReportCommands, EveryReportCommandIsInstalledForTechnicians) {
  experiment_reports_install_services();
  int count = 0;
  // The call fills in the count, and rows are looked up by code because their order in the table
  // is not part of the test.
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  auto added = [&](int32_t code) -> const SkelCommandHandler* {
    for (int i = 0; i < count; ++i)
      if (rows[i].code == code) return &rows[i];
    return nullptr;
  };
  for (int32_t code : {kCmdQuantityTableReport, kCmdAnalysisSetReport}) {
    const SkelCommandHandler* row = added(code);
    // A missing row ends the test here, before the flags and the handler comparisons below
    // dereference it.
    ASSERT_NE(row, nullptr) << code;
    EXPECT_EQ(row->flags, uint32_t(CFR_TECH_OK)) << code;
  }
  EXPECT_EQ(added(kCmdQuantityTableReport)->handler, &cmd_quantity_table_report);
  EXPECT_EQ(added(kCmdAnalysisSetReport)->handler, &cmd_analysis_set_report);
  for (int32_t code : {kCmdScatterPlotReport, kCmdSampleReport, kCmdClassReport}) {
    const SkelCommandHandler* row = added(code);
    ASSERT_NE(row, nullptr) << code;
    EXPECT_EQ(row->flags, uint32_t(CFR_TECH_OK)) << code;
  }
  EXPECT_EQ(added(kCmdSampleReport)->handler, &cmd_sample_report);
  EXPECT_EQ(added(kCmdClassReport)->handler, &cmd_class_report);
  EXPECT_EQ(added(kCmdScatterPlotReport)->handler, &cmd_scatter_plot_report);
}

}  // namespace
