// Leaving server mode against testing/lab_server.py: nothing is sent, so a
// stopped server does not hold it up; the tally gains its one row; the
// password of the login that ended is not sent again.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "database/tests/lab_client_fixture.h"
#include "testing/file_text.h"
#include "testing/lab_server.h"

namespace {

std::size_t tally_rows(const std::string& path) {
  std::size_t rows = 0;
  for (char c : read_file_text(path)) rows += c == '\n';
  return rows;
}

}  // namespace

TEST_F(LabClient, LeavingServerModeSendsNothingAndWritesOneTallyRowEvenWithTheServerStopped) {
  const std::string tally = dir_.path(std::string("logs/") + kDbTallyFileName);
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "running");
    std::optional<LabServerProcess> lab;
    lab.emplace(std::vector<std::string>{"--seed", seed_});
    ASSERT_EQ(lab->ports.size(), 2u) << "the laboratory server did not start";
    use(*lab, false);
    const std::size_t rows = tally_rows(tally);
    DatabaseAdapter::sSetLogin(kUser, kPassword, kDatabase, kStation);
    db_client_state().loggedIn = true;
    const std::size_t sent = requests(*lab).size();
    if (stopped) lab.reset();
    DatabaseAdapter::sLeaveServerMode();
    EXPECT_FALSE(db_client_state().loggedIn);
    EXPECT_EQ(db_client_state().password, "");
    // The header comes with the first row.
    EXPECT_EQ(tally_rows(tally), rows + (rows ? 1 : 2));
    if (lab) {
      EXPECT_EQ(requests(*lab).size(), sent);
    }
    // Not logged in any more: leaving again writes nothing.
    DatabaseAdapter::sLeaveServerMode();
    EXPECT_EQ(tally_rows(tally), rows + (rows ? 1 : 2));
  }
}

TEST_F(LabClient, ServerStateAfterLeavingServerModeSendsAnEmptyPassword) {
  START_LAB(lab, "--seed", seed_);
  db_client_state().loggedIn = true;
  connected(lab, false)->mGetStatus();
  DatabaseAdapter::sLeaveServerMode();
  connected(lab, false)->mGetStatus();
  const std::vector<std::string> commands = lab.commandLines();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], "Get Status\tLabDB\tann\tpassword=***\tws1\t");
  EXPECT_EQ(commands[1], "Get Status\tLabDB\tann\tpassword=(empty)\tws1\t");
}
