// The account, host and groups, checked against the system's own tools
// (id, getent, hostname), and the local groups of a group file made here.
#include "security/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "testing/command_output.h"
#include "testing/temp_dir.h"

namespace {

// Compares what the identity functions say of the account running the tests with what id, getent
// and hostname print, so no expected name is written here. The helpers bring the tools' output
// into comparable form. The second test sets a group file of its own, which is shared state that
// TearDown resets.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Sorted, because the order of the groups carries no meaning; the caller sorts its own list
// likewise.
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  std::sort(out.begin(), out.end());
  return out;
}

class Identity : public ::testing::Test {
 protected:
  // Without the reset, the group file set by one test would stay in force for the next.
  void TearDown() override { identity_reset(); }
};

}  // namespace

TEST_F(Identity, TheProcessAccountHostAndGroupsAreTheSystemsOwn) {
  const std::string account = trimmed(command_output("id -un"));
  ASSERT_FALSE(account.empty()) << "id is missing";
  EXPECT_EQ(user_account_name(), account);
  // getent's fifth field is the GECOS field; the full name is its first part.
  std::string entry = trimmed(command_output("getent passwd " + account));
  std::vector<std::string> fields;
  std::stringstream in(entry);
  for (std::string f; std::getline(in, f, ':');) fields.push_back(f);
  ASSERT_GE(fields.size(), 5u);
  // Without a comma, find gives npos and substr takes the whole field.
  std::string gecos = fields[4].substr(0, fields[4].find(','));
  EXPECT_EQ(user_full_name(), gecos);
  // An account without a full name answers with its own name, and so does an unknown account.
  EXPECT_EQ(account_full_name(account), gecos.empty() ? account : gecos);
  EXPECT_EQ(account_full_name("no-such-account-gv"), "no-such-account-gv");

  EXPECT_EQ(workstation_name(), trimmed(command_output("hostname")));
  std::vector<std::string> groups = account_group_names(account, false);
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, words(command_output("id -Gn " + account)));
  EXPECT_TRUE(account_group_names("no-such-account-gv", false).empty());
}

TEST_F(Identity, LocalGroupsComeFromTheGroupFileByMembershipOrPrimaryGroup) {
  const std::string account = trimmed(command_output("id -un"));
  const std::string primary = trimmed(command_output("id -g"));
  TempDir tmp("identity");
  // The account is a listed member of lrs_tech, while home lists nobody and matches by the primary
  // group number. LRS_USERS lists only a longer name that begins with the account's, which must
  // not match.
  set_local_group_file(tmp.write("group", "lrs_tech:x:5000:nobody," + account +
                                              "\n"
                                              "LRS_GUEST:x:5001:nobody\n"
                                              "LRS_USERS:x:5002:" + account + "x\n"
                                              "home:x:" + primary + ":\n"));
  // The groups come in the order of the file, with their names spelled as there.
  EXPECT_EQ(account_group_names(account, true), (std::vector<std::string>{"lrs_tech", "home"}));
  EXPECT_TRUE(account_in_group(account, "LRS_TECH", true)) << "the case is not minded";
  EXPECT_FALSE(account_in_group(account, "LRS_GUEST", true));
  EXPECT_FALSE(account_in_group(account, "LRS_USER", true)) << "a longer name is another group";
  EXPECT_FALSE(account_in_group(account, "LRS_TECH", false)) << "the name service has no such group";

  GroupDirectory directory;
  EXPECT_TRUE(directory.mGroupExists("LRS_GUEST", true));
  EXPECT_TRUE(directory.mGroupExists("lrs_guest", true));
  EXPECT_FALSE(directory.mGroupExists("LRS_USER", true));
  set_local_group_file(tmp.path("missing"));
  EXPECT_TRUE(account_group_names(account, true).empty()) << "no group file, no local groups";
}
