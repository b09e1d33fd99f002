/*
 * Tests the replicate groups of an experiment, first as text and file through free functions, then
 * through the methods of a MatchSet. The first half needs no experiment: group lines are
 * formatted, written, parsed and compared, and damage comes back as a string. The second half adds
 * groups to a set, assigns members to them by id and follows the list through removal, saving,
 * loading and failure. Its tests set m_dataDirectory before saving or loading, because the path of
 * the group file is built from it.
 */
#include "experiment/match_set_groups.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "experiment/tests/match_set_lookups_fixture.h"
#include "testing/file_text.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"

// Stands outside the unnamed namespaces so that GoogleTest finds it by argument-dependent lookup
// and prints id and name when a comparison fails.
void PrintTo(const MsetGroupLine& g, std::ostream* os) { *os << g.id << " '" << g.name << "'"; }

namespace {

TEST(GroupsFile, LinesAreTheIdInSixColumnsTheNameAndCrLf) {
  // 32767 is the largest id an int16_t holds. It fills five of the six columns, so a blank still
  // parts it from the name, even an empty one.
  std::vector<MsetGroupLine> groups = {{1, "Control"}, {12, "Treated 2h"}, {32767, ""}};
  EXPECT_EQ(mset_groups_text(groups), "1     Control\r\n12    Treated 2h\r\n32767 \r\n");
  TempDir tmp("mset_groups");
  std::string path = tmp.path(MSET_GROUPS_FILE);
  ASSERT_EQ(mset_write_groups_file(path, groups), 0);
  EXPECT_EQ(read_file_text(path), "1     Control\r\n12    Treated 2h\r\n32767 \r\n");
  std::vector<MsetGroupLine> back;
  ASSERT_TRUE(mset_read_groups_file(path, &back));
  EXPECT_EQ(back, (std::vector<MsetGroupLine>{{1, "Control"}, {12, "Treated 2h"}, {32767, ""}}));
}

TEST(GroupsFile, EveryLineEndIsReadAndBadLinesAreSkippedAndNamed) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<MsetGroupLine> groups;
    // What the program's own files never hold.
    std::string damage;
  } cases[] = {
      {"LF", "1     A\n2     B\n", {{1, "A"}, {2, "B"}}, ""},
      {"CR", "1     A\r2     B", {{1, "A"}, {2, "B"}}, "its last line is cut short"},
      {"CR LF", "1     A\r\n2     B\r\n", {{1, "A"}, {2, "B"}}, ""},
      {"LF CR", "1     A\n\r2     B\n\r", {{1, "A"}, {2, "B"}}, ""},
      {"short lines", "7\n\n12  \n3     C\n", {{3, "C"}}, ""},
      {"ids out of range", "0     zero\n-4    neg\n32768 big\nxx    text\n5     ok\n", {{5, "ok"}},
       "line 1 is no replicate group"},
      {"repeated id", "2     first\r\n2     again\r\n", {{2, "first"}}, "line 2 is no replicate group"},
      {"long name", "4     " + std::string(40, 'n') + "\n", {{4, std::string(30, 'n')}}, ""},
      {"emptied", "", {}, "the file is empty"},
      {"cut in a name", "1     Control\r\n2     Trea", {{1, "Control"}, {2, "Trea"}}, "its last line is cut short"},
      {"bytes of another file", "1     A\x01\x02\r\n", {{1, "A\x01\x02"}}, "line 1 holds control characters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mset_parse_groups(c.text), c.groups) << c.what;
    // Starts as a text the parser does not produce, so that an empty result proves the parser
    // cleared it for undamaged input.
    std::string damage = "not set";
    mset_parse_groups(c.text, &damage);
    EXPECT_EQ(damage, c.damage) << c.what;
  }
}

TEST(GroupsFile, AMissingFileReadsAsNothingAndAFailedWriteKeepsTheOldFile) {
  TempDir tmp("mset_groups_fail");
  std::vector<MsetGroupLine> groups = {{9, "kept"}};
  EXPECT_FALSE(mset_read_groups_file(tmp.path("none"), &groups));
  // A failed read must leave the caller's list as it was, here with its one entry.
  EXPECT_EQ(groups.size(), 1u);

  EXPECT_EQ(mset_write_groups_file(tmp.path("missing/replgrps"), groups), -1);

  // A file system that fills up while the new file is written.
  std::string dir = tmp.path("full");
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ScratchMount mount(dir, 64);
  // Without the small mount the rest is skipped with the reason; the checks above have already run
  // by then.
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  std::string path = dir + "/" + MSET_GROUPS_FILE;
  ASSERT_TRUE(write_file_text(path, "1     old\r\n"));
  std::string filler(60 * 1024, 'x');
  write_file_text(dir + "/filler", filler);
  std::vector<MsetGroupLine> many;
  // A line is 6 columns, 27 characters of name and CR LF, 35 bytes, so 2000 lines make 70000
  // bytes, more than the filler leaves room for.
  for (int id = 1; id <= 2000; ++id) many.push_back({id, "a group name of some length"});
  EXPECT_EQ(mset_write_groups_file(path, many), -1);
  EXPECT_EQ(read_file_text(path), "1     old\r\n");
}

}  // namespace

// ---- on an experiment ----

namespace {

// Each test calls make before add, since add works on set_.
class Groups : public ExperimentTest {
 protected:
  MatchSetGroup* add(const char* name) {
    MatchSetGroup* g = set_->mAddGroup();
    std::snprintf(g->m_name, sizeof g->m_name, "%s", name);
    return g;
  }
  TempDir data_{"mset_groups_data"};
};

TEST_F(Groups, IdsCountsAndNames) {
  MatchSet& set = make(3);
  EXPECT_EQ(add("Control")->m_id, 1);
  EXPECT_EQ(add("Treated")->m_id, 2);
  EXPECT_EQ(add("Unused")->m_id, 3);
  set.mSetMemberReplGroup(1, 1);
  set.mSetMemberReplGroup(2, 1);
  set.mSetMemberReplGroup(3, 9);  // no such entry
  // Group 1 counts once although two members use it. Groups 2 and 3 have no members, and id 9 has
  // no entry in the list.
  EXPECT_EQ(set.mCountUsedGroups(false), 1);
  EXPECT_TRUE(set.mHasGroups(false));
  EXPECT_EQ(set.mCountMembersInGroup(1), 2);
  EXPECT_EQ(set.mCountMembersInGroup(0), 0);
  EXPECT_TRUE(set.mIsMemberInGroup(2, 1));
  EXPECT_FALSE(set.mIsMemberInGroup(2, 0));
  EXPECT_EQ(set.mGetMemberGroupName(1), "Control");
  EXPECT_EQ(set.mGetMemberGroupName(3), "Unknown");
  EXPECT_EQ(set.mGetGroupName(42), "Unknown");
  EXPECT_EQ(set.mFindGroupByName("Treated")->m_id, 2);
  // The lookup by name is case-sensitive.
  EXPECT_EQ(set.mFindGroupByName("treated"), nullptr);
  EXPECT_EQ(set.mGetGroupIds(), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(set.mGetMemberLabel(1), "Control");
}

TEST_F(Groups, AGroupInUseStaysAndRemovingTheFirstUnusedOneMarksTheList) {
  MatchSet& set = make(2);
  add("Control");
  add("Treated");
  set.mSetMemberReplGroup(1, 2);
  // Member 1 is in group 2, so the removal is refused and both entries stay.
  EXPECT_FALSE(set.mRemoveGroup(2));
  EXPECT_EQ(set.m_replicateGroups.size(), 2u);
  EXPECT_TRUE(set.mRemoveGroup(1));
  EXPECT_EQ(set.mGetGroupIds(), std::vector<int16_t>{2});
  // The removed entry can carry no mark of its own, so the set's flag tells the next save of the
  // removal.
  EXPECT_TRUE(set.m_flags & MSET_GROUPS_CHANGED);
  EXPECT_TRUE(set.mRemoveGroup(77));  // nothing to remove
}

TEST_F(Groups, SavedAndReadBackWithUnusedGroupsDropped) {
  MatchSet& set = make(2);
  set.m_dataDirectory = data_.root();
  add("Control")->m_changed = 1;
  add("Treated");
  add("Nobody");
  set.mSetMemberReplGroup(1, 1);
  set.mSetMemberReplGroup(2, 2);
  EXPECT_TRUE(set.mGroupsChanged());
  ASSERT_EQ(set.mSaveGroups(), 0);
  EXPECT_FALSE(set.mGroupsChanged());
  EXPECT_EQ(read_file_text(data_.path("replgrps")), "1     Control\r\n2     Treated\r\n3     Nobody\r\n");

  set.m_replicateGroups.clear();
  ASSERT_EQ(set.mLoadGroups(), 0);
  // Saving wrote all three groups; loading drops id 3 because no member refers to it, and that
  // does not count as a change.
  EXPECT_EQ(set.mGetGroupIds(), (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(set.mGetGroupName(2), "Treated");
  EXPECT_FALSE(set.m_flags & MSET_GROUPS_CHANGED);
  EXPECT_FALSE(set.mGroupsChanged());
}

// A damaged file loses no group silently: it is named in one message and
// kept aside, what can be read of it is taken, and the next save writes
// that anew beside the kept file.
TEST_F(Groups, ADamagedFileIsNamedAndKeptAsideAndNeverWrittenOver) {
  MatchSet& set = make(2);
  set.m_dataDirectory = data_.root();
  // Members are assigned before the load, which would otherwise drop both groups as unused.
  set.mSetMemberReplGroup(1, 1);
  set.mSetMemberReplGroup(2, 2);
  const std::string path = data_.path("replgrps");
  const std::string damaged = "1     Control\r\n2     Trea";
  ASSERT_TRUE(write_file_text(path, damaged));
  ASSERT_EQ(set.mLoadGroups(), 0);
  ASSERT_EQ(alerts_.texts.size(), 1u);
  // rfind from position 0 is a prefix test; the name of the kept file, which follows, is left
  // open.
  EXPECT_EQ(alerts_.texts[0].rfind("'" + path + "' is damaged: its last line is cut short.|It is kept as '", 0), 0u)
      << alerts_.texts[0];
  EXPECT_FALSE(path_exists(path));
  EXPECT_EQ(set.mGetMemberGroupName(1), "Control");
  EXPECT_EQ(set.mGetMemberGroupName(2), "Trea");
  set.mSaveSubDocuments(false);
  EXPECT_EQ(read_file_text(path), "1     Control\r\n2     Trea\r\n");
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(data_.root()))
    if (e.path().filename().string().find(".unreadable") != std::string::npos) {
      ++kept;
      EXPECT_EQ(read_file_text(e.path().string()), damaged);
    }
  EXPECT_EQ(kept, 1);
}

TEST_F(Groups, RemovingEveryGroupRemovesTheFileOnTheNextSave) {
  MatchSet& set = make(1);
  set.m_dataDirectory = data_.root();
  add("Control");
  set.mSetMemberReplGroup(1, 1);
  ASSERT_EQ(set.mSaveGroups(), 0);
  ASSERT_TRUE(path_exists(data_.path("replgrps")));
  // Takes the last member out of the group; while it is in there, mRemoveGroup refuses.
  set.mSetMemberReplGroup(1, -1);
  ASSERT_TRUE(set.mRemoveGroup(1));
  // The companion save writes the removal although no group holds members.
  set.mSaveSubDocuments(false);
  EXPECT_FALSE(path_exists(data_.path("replgrps")));
  EXPECT_FALSE(set.m_flags & MSET_GROUPS_CHANGED);
  // Without a removal an empty list leaves the directory alone.
  ASSERT_TRUE(write_file_text(data_.path("replgrps"), "1     other\r\n"));
  EXPECT_EQ(set.mSaveGroups(), 0);
  EXPECT_TRUE(path_exists(data_.path("replgrps")));
}

TEST_F(Groups, AFailedWriteSaysWhichFileAndKeepsTheMarks) {
  MatchSet& set = make(1);
  set.m_dataDirectory = data_.path("missing");
  add("Control")->m_changed = 1;
  set.mSetMemberReplGroup(1, 1);
  EXPECT_EQ(set.mSaveGroups(), -1);
  EXPECT_EQ(alerts_.texts, std::vector<std::string>{"Unable to write file '" + data_.path("missing/replgrps") + "'|"});
  // The marks outlive the failed write, so a later save still knows there is something to write.
  EXPECT_TRUE(set.mGroupsChanged());
  try {
    set.mSaveSubDocuments(true);
    FAIL();
  } catch (const CTLWorksetException& e) {
    EXPECT_STREQ(e.text(), "Unable to save replicate groups.");
    EXPECT_EQ(e.code, 1);
  }
}

}  // namespace
