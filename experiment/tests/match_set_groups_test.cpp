#include "experiment/match_set_groups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/file_text.h"
#include "testing/temp_dir.h"

void PrintTo(const MsetGroupLine& g, std::ostream* os) { *os << g.id << " '" << g.name << "'"; }

namespace {

TEST(GroupsFile, LinesAreTheIdInSixColumnsTheNameAndCrLf) {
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

TEST(GroupsFile, EveryLineEndIsReadAndBadLinesAreSkipped) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<MsetGroupLine> groups;
  } cases[] = {
      {"LF", "1     A\n2     B\n", {{1, "A"}, {2, "B"}}},
      {"CR", "1     A\r2     B", {{1, "A"}, {2, "B"}}},
      {"CR LF", "1     A\r\n2     B\r\n", {{1, "A"}, {2, "B"}}},
      {"LF CR", "1     A\n\r2     B\n\r", {{1, "A"}, {2, "B"}}},
      {"short lines", "7\n\n12  \n3     C\n", {{3, "C"}}},
      {"ids out of range", "0     zero\n-4    neg\n32768 big\nxx    text\n5     ok\n", {{5, "ok"}}},
      {"repeated id", "2     first\n2     again\n", {{2, "first"}}},
      {"long name", "4     " + std::string(40, 'n') + "\n", {{4, std::string(30, 'n')}}},
  };
  for (const Case& c : cases) EXPECT_EQ(mset_parse_groups(c.text), c.groups) << c.what;
}

TEST(GroupsFile, AMissingFileReadsAsNothingAndAFailedWriteKeepsTheOldFile) {
  TempDir tmp("mset_groups_fail");
  std::vector<MsetGroupLine> groups = {{9, "kept"}};
  EXPECT_FALSE(mset_read_groups_file(tmp.path("none"), &groups));
  EXPECT_EQ(groups.size(), 1u);

  EXPECT_EQ(mset_write_groups_file(tmp.path("missing/replgrps"), groups), -1);

  std::string dir = tmp.path("ro");
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  std::string path = dir + "/" + MSET_GROUPS_FILE;
  ASSERT_TRUE(write_file_text(path, "1     old\r\n"));
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  if (::access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
  EXPECT_EQ(mset_write_groups_file(path, {{1, "new"}}), -1);
  EXPECT_EQ(read_file_text(path), "1     old\r\n");
}

}  // namespace
