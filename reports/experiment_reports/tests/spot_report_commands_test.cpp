// The start-up of the quantity graph and member reports: the program's
// start-up list runs the experiment reports' entry, which installs both
// commands for technicians too; each command refuses members without
// matches before any panel.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/program_services.h"
#include "reports/experiment_reports/experiment_reports_install.h"
#include "reports/experiment_reports/member_report.h"
#include "reports/experiment_reports/quantity_graph_report.h"
#include "reports/experiment_reports/tests/spot_reports_fixture.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"

namespace {

using SpotReportCommands = sptest::SpotReportTest;

// The test runs the entry itself instead of the whole start-up list. The pointer comparison ties
// the two together: once the list's entry is known to be this function, whatever the direct call
// installs is what the list would install.
TEST_F(SpotReportCommands, TheStartUpListInstallsBothCommandsForTechnicians) {
  const ProgramServices list;
  const auto& entries = list.mEntries();
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [](const ProgramService& e) { return e.name == "experiment reports"; });
  ASSERT_NE(entry, entries.end());
  EXPECT_EQ(entry->install, &experiment_reports_install_services);
  experiment_reports_install_services();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  const struct {
    int32_t code;
    int (*handler)(CommandRecord*);
  } commands[] = {{kCmdQuantityGraphReport, &cmd_quantity_graph_report}, {kCmdMemberReport, &cmd_member_report}};
  for (const auto& c : commands) {
    // The rows are a plain array, so rows + count stands for the end. The assertion after the
    // search has to stop the test before that end pointer is read as a row.
    const SkelCommandHandler* row = std::find_if(rows, rows + count, [&](const auto& r) { return r.code == c.code; });
    ASSERT_NE(row, rows + count) << c.code;
    EXPECT_EQ(row->handler, c.handler) << c.code;
    EXPECT_EQ(row->flags, uint32_t(CFR_TECH_OK)) << c.code;
  }
}

TEST_F(SpotReportCommands, BothRefuseAMemberWithoutMatchesBeforeAnyPanel) {
  MatchSet& set = numbered(2, 5);
  // The set has five spots, so indices 0 to 4 leave member 2 with no match at all.
  for (int i = 0; i < 5; ++i) unmatch(2, i);
  for (auto [code, command] : {std::pair{kCmdQuantityGraphReport, &cmd_quantity_graph_report},
                               std::pair{kCmdMemberReport, &cmd_member_report}}) {
    SCOPED_TRACE(code);
    // Without clearing, the second command would be counted together with the first one's alert
    // and the size check of 1 would fail.
    commands.alerts.clear();
    CommandRecord record{};
    record.code = code;
    EXPECT_EQ(command(&record), -1);
    ASSERT_EQ(commands.alerts.size(), 1u);
    EXPECT_EQ(commands.alerts[0].message, kUnableToPrintReport);
    EXPECT_EQ(commands.alerts[0].detail, kNotAllMembersMatched);
    // The return value and the alert alone would not show that a report had been left open.
    EXPECT_TRUE(CReport::mOpenReports().empty());
  }
  (void)set;
}

}  // namespace
