// Rights by group: the level from the groups, the command flags, the cache
// and its re-reads, and the user information, with the groups of a fake
// source.
#include "security/rights.h"

#include <gtest/gtest.h>

#include "security/current_user.h"
#include "security/tests/user_fakes.h"
#include "security/user_services.h"
#include "window/services/security_services.h"

namespace {

// Signs in one user, lab1, whose groups each test rewrites in the fake source before asking the
// cfr_ questions. A level runs from 0, the most rights, to 3, the least, with -1 for no LRS group.
// It is kept between questions, so new groups count only after a cache reset, a change of group
// mode or an administrator's question.
class Rights : public ::testing::Test {
 protected:
  utest::FakeGroups groups;
  UserSecurityServices services;
  // The cache is emptied last, so the first question of a test reads lab1's groups from this
  // source and not a level kept from an earlier test.
  void SetUp() override {
    set_group_source(&groups);
    app_set_security(&services);
    security_set_current_user({"lab1", "Lab One"});
    cfr_reset_rights_cache();
  }
  // The registered services object is a member of the fixture, so it is taken out before the
  // fixture is destroyed.
  void TearDown() override {
    app_set_security(nullptr);
    identity_reset();
    security_current_user_reset();
    cfr_reset_rights_cache();
  }
};

}  // namespace

// The lowest level number among the groups wins: LRS_GUEST (3) with LRS_ADMINISTRATOR (0) gives 0.
// Names are compared whole but in either case, so lrs_user gives 1 while LRS_USERS gives nothing.
TEST_F(Rights, TheLevelIsTheMostRightsOfTheGroupsInEitherGroupMode) {
  struct Case {
    const char* what;
    std::vector<std::string> local, named;
    int local_level, named_level;
  } cases[] = {
      {"administrator and guest", {"LRS_GUEST", "LRS_ADMINISTRATOR"}, {}, 0, -1},
      {"technician only", {"staff", "LRS_TECH"}, {"LRS_TECH"}, 2, 2},
      {"spelled in lower case", {}, {"lrs_user"}, -1, 1},
      {"a longer name is another group", {"LRS_USERS", "XLRS_GUEST"}, {"LRS_TECH"}, -1, 2},
      {"no group", {"staff"}, {"wheel"}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    groups.local = {{"lab1", c.local}};
    groups.named = {{"lab1", c.named}};
    EXPECT_EQ(cfr_user_level(true), c.local_level);
    EXPECT_EQ(cfr_user_level(false), c.named_level) << "a change of the group mode reads again";
    for (int level = 0; level <= 3; ++level) {
      // Having a level means having at least its rights: a local level of 2 passes for 2 and 3 and
      // fails for 0 and 1, and -1 passes for none.
      EXPECT_EQ(cfr_user_has_level(level, true), c.local_level >= 0 && c.local_level <= level) << level;
      // Each case's name-service groups hold one of the four at most.
      EXPECT_EQ(cfr_user_in_group(level, false), c.named_level == level) << level;
    }
    cfr_reset_rights_cache();
  }
}

// Without flags, levels 0 and 1 are allowed. CFR_TECH_OK adds 2 and CFR_GUEST_OK adds 2 and 3.
// CFR_ADMIN_ONLY leaves only 0, even beside CFR_GUEST_OK, and CFR_EVERYBODY wins over
// CFR_ADMIN_ONLY and admits a user of no group.
TEST_F(Rights, CommandFlagsNeedTheirLevels) {
  struct Case {
    uint32_t flags;
    bool allowed[5];  // levels 0, 1, 2, 3, and none
  } cases[] = {
      {0, {true, true, false, false, false}},
      {CFR_TECH_OK, {true, true, true, false, false}},
      {CFR_GUEST_OK, {true, true, true, true, false}},
      {CFR_GUEST_OK | CFR_TECH_OK, {true, true, true, true, false}},
      {CFR_ADMIN_ONLY, {true, false, false, false, false}},
      {CFR_ADMIN_ONLY | CFR_GUEST_OK, {true, false, false, false, false}},
      {CFR_EVERYBODY, {true, true, true, true, true}},
      {CFR_EVERYBODY | CFR_ADMIN_ONLY, {true, true, true, true, true}},
  };
  const char* const group_of[] = {"LRS_ADMINISTRATOR", "LRS_USER", "LRS_TECH", "LRS_GUEST", "staff"};
  for (const Case& c : cases)
    for (int level = 0; level < 5; ++level) {
      groups.named = {{"lab1", {group_of[level]}}};
      // The group mode stays the same through the loop, so without the reset a question such as
      // CFR_TECH_OK would be answered from the previous round's level.
      cfr_reset_rights_cache();
      EXPECT_EQ(cfr_command_allowed(c.flags, false), c.allowed[level]) << std::hex << c.flags << " level " << level;
    }
}

TEST_F(Rights, TheLevelIsKeptButReadAgainForTheAdministratorsQuestions) {
  groups.named = {{"lab1", {"LRS_ADMINISTRATOR"}}};
  EXPECT_TRUE(cfr_command_allowed(0, false));
  const int after_first = groups.member_questions;
  EXPECT_TRUE(cfr_command_allowed(CFR_TECH_OK, false));
  EXPECT_TRUE(cfr_user_has_level(LRS_TECH, false));
  EXPECT_EQ(groups.member_questions, after_first) << "the level is kept between ordinary questions";

  // Taken out of the administrators: the next administrator's question sees it.
  groups.named = {{"lab1", {"LRS_USER"}}};
  EXPECT_TRUE(cfr_user_has_level(LRS_USER, false)) << "kept: still the old level";
  // Asking for the administrator's level reads the groups afresh: lab1 is now at 1, which is not
  // enough for 0.
  EXPECT_FALSE(cfr_user_has_level(LRS_ADMINISTRATOR, false));
  groups.named = {{"lab1", {"LRS_ADMINISTRATOR"}}};
  EXPECT_TRUE(cfr_command_allowed(CFR_ADMIN_ONLY, false));
  groups.named = {{"lab1", {"LRS_GUEST"}}};
  EXPECT_FALSE(cfr_command_allowed(CFR_ADMIN_ONLY, false));
  EXPECT_FALSE(cfr_user_in_group(LRS_ADMINISTRATOR, false));
  // The guest level 3 has replaced the kept 0, and a command without flags needs 0 or 1.
  EXPECT_FALSE(cfr_command_allowed(0, false)) << "the level read for it counts for the others too";
}

TEST_F(Rights, TheUserInformationNamesTheGroupsOfTheLevels) {
  groups.local = {{"lab1", {"LRS_GUEST", "staff", "lrs_tech"}}};
  const std::string head = "Username:\nlab1\n----------\nFull Name:\nLab One\n----------\nGroup Membership:\n";
  // The lines follow the order of the levels, not of the membership list: LRS_TECH (2) comes
  // before LRS_GUEST (3). The names appear in their standard spelling, and staff is left out.
  EXPECT_EQ(cfr_user_information_text(true),
            head + "Is a member of " + workstation_name() + "\\LRS_TECH\nIs a member of " + workstation_name() +
                "\\LRS_GUEST\n");
  EXPECT_EQ(cfr_user_information_text(false), head + "\nIs not a member of any CFR groups.");
}

TEST_F(Rights, TheGroupDirectoryReadsOncePerGroupMode) {
  groups.all_local = {"staff", "lrs_administrator"};
  groups.all_named = {"LRS_USER"};
  GroupDirectory directory;
  EXPECT_TRUE(directory.mGroupExists("LRS_ADMINISTRATOR", true));
  EXPECT_FALSE(directory.mGroupExists("LRS_USER", true));
  EXPECT_EQ(groups.list_questions, 1);
  EXPECT_TRUE(directory.mGroupExists("LRS_USER", false));
  EXPECT_FALSE(directory.mGroupExists("LRS_ADMINISTRATOR", false));
  EXPECT_FALSE(directory.mGroupExists(nullptr, false));
  // One list read for each group mode: the repeated questions and the null name add none.
  EXPECT_EQ(groups.list_questions, 2);
  EXPECT_EQ(directory.mListGroups(false), std::vector<std::string>{"LRS_USER"});
}
