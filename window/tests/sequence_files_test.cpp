/*
 * Checks how the sequence number and the node identifier are kept in small text files, and how
 * user names are built. The fixture points the "local path" preference at a temporary directory;
 * the tests then plant or damage files there, call the seq_ functions and compare the file texts.
 * Taking a number returns the stored one and stores its successor in a main file and a backup,
 * which is what lets a damaged or deleted main file be survived.
 */
#include "window/commands/sequence_files.h"
#include "window/services/shell_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/file_utils.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "testing/window_test_util.h"

namespace {

// The directory is declared first and so destroyed last, after the fixture members that work with
// it. GoogleTest builds a new fixture for each test, so no number carries over.
struct SequenceFiles : ::testing::Test {
  TempDir dir{"window"};
  wtest::CommandFixture fx;
  wtest::DebugCapture debug;
  void SetUp() override { fx.shell.prefs["local path"] = dir.root(); }
  std::string file(const char* name) { return dir.path(name); }
};

TEST_F(SequenceFiles, NodeIdentifierReadsWithoutLineEndAndIsCutToTwelve) {
  char buffer[32];
  EXPECT_EQ(seq_read_node_id(buffer, sizeof buffer), -1);  // missing
  write_file_text(file("dbnodeid"), "LAB7\r\n");
  ASSERT_EQ(seq_read_node_id(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "LAB7");
  // The size is checked against the longest identifier, not the stored one: "LAB7" would fit in 12
  // bytes, but 13 are required.
  EXPECT_EQ(seq_read_node_id(buffer, 12), -1);  // no room for 12 and the end

  ASSERT_EQ(seq_write_node_id("ABCDEFGHIJKLMNOP"), 0);
  EXPECT_EQ(read_file_text(file("dbnodeid")), "ABCDEFGHIJKL\n");
  ASSERT_EQ(seq_read_node_id(buffer, 13), 0);
  EXPECT_STREQ(buffer, "ABCDEFGHIJKL");
}

TEST_F(SequenceFiles, NumberFileLayoutAndWrap) {
  EXPECT_EQ(seq_read_mset_number(), 0);  // fresh installation
  struct Case {
    int written;
    const char* stored;
  } cases[] = {{42, "00042\n"}, {99999, "99999\n"}, {100000, "00000\n"}, {7, "00007\n"}};
  // Five digits are stored, so 100000 wraps to 00000. Both files must hold the same text after
  // each write.
  for (const Case& c : cases) {
    ASSERT_EQ(seq_write_mset_number(c.written), 0);
    EXPECT_EQ(read_file_text(file("msetseqn")), c.stored) << c.written;
    EXPECT_EQ(read_file_text(file("msetseqn.bak")), c.stored) << c.written;
  }
  EXPECT_EQ(seq_read_mset_number(), 7);
}

TEST_F(SequenceFiles, OlderFileNameIsReadButNeverWritten) {
  write_file_text(file("msetseqno"), "00031\r\n");
  EXPECT_EQ(seq_read_mset_number(), 31);
  EXPECT_EQ(seq_take_mset_number(), 31);
  EXPECT_EQ(read_file_text(file("msetseqn")), "00032\n");
  EXPECT_EQ(read_file_text(file("msetseqno")), "00031\r\n");
  // The older file still says 31, so getting 32 shows that msetseqn is preferred once it exists.
  EXPECT_EQ(seq_take_mset_number(), 32);
}

TEST_F(SequenceFiles, NumbersAreNeverHandedOutTwice) {
  EXPECT_EQ(seq_take_mset_number(), 1);  // below 1 becomes 1
  EXPECT_EQ(seq_take_mset_number(), 2);
  EXPECT_EQ(seq_take_mset_number(), 3);
  // A restart reads the files again: no state is kept in memory.
  EXPECT_EQ(seq_read_mset_number(), 4);

  // The main file damaged: the backup gives the number.
  write_file_text(file("msetseqn"), "0x#!!\n");
  // Taking 3 left 00004 in both files, so the backup gives 4 and the main file is rewritten with
  // 5.
  EXPECT_EQ(seq_take_mset_number(), 4);
  EXPECT_NE(debug.text().find("msetseqn' is damaged; the sequence number is taken from its backup"),
            std::string::npos);
  EXPECT_EQ(read_file_text(file("msetseqn")), "00005\n");

  // The main file deleted: the backup still knows.
  std::filesystem::remove(file("msetseqn"));
  EXPECT_EQ(seq_take_mset_number(), 5);

  // Truncated main and damaged backup: refused, nothing written.
  write_file_text(file("msetseqn"), "000");
  write_file_text(file("msetseqn.bak"), "");
  // "000" is too short to count as a number. Reading it as 0 would start again at 1 and repeat
  // numbers already handed out.
  EXPECT_EQ(seq_take_mset_number(), -1);
  EXPECT_NE(debug.text().find("has no usable backup"), std::string::npos);
  EXPECT_EQ(read_file_text(file("msetseqn")), "000");
}

TEST_F(SequenceFiles, FailedWriteKeepsTheNewerNumberSafe) {
  ASSERT_EQ(seq_write_mset_number(10), 0);
  // The backup is written, the main file's commit fails.
  file_inject_replace_failures(0);
  EXPECT_EQ(seq_take_mset_number(), 10);
  // The take before handed out 10 and stored 11; the failed write of 50 must leave that 11 in
  // place.
  file_inject_replace_failures(1);
  EXPECT_EQ(seq_write_mset_number(50), -1);
  file_inject_replace_failures(0);
  EXPECT_EQ(read_file_text(file("msetseqn")), "00011\n");
  EXPECT_EQ(seq_read_mset_number(), 11);
}

TEST_F(SequenceFiles, MainWriteFailureAfterBackupIsNoReuse) {
  ASSERT_EQ(seq_write_mset_number(20), 0);
  // Only the main file unwritable: its directory entry is a directory.
  std::filesystem::remove(file("msetseqn"));
  std::filesystem::create_directory(file("msetseqn"));
  // A directory cannot be replaced by a file, so the main write fails, yet 21 is read back
  // afterwards from the backup. This relies on the backup being written first; otherwise it would
  // still say 20.
  EXPECT_EQ(seq_write_mset_number(21), -1);
  std::filesystem::remove(file("msetseqn"));
  EXPECT_EQ(seq_read_mset_number(), 21);
}

TEST(UserNames, BlankIsUserAndQualifiedAddsTheShortName) {
  EXPECT_STREQ(skel_user_qualified_name("", false), "user");
  EXPECT_STREQ(skel_user_qualified_name(nullptr, true), "user_gelvara");
  EXPECT_STREQ(skel_user_qualified_name("anna", true), "anna_gelvara");
  EXPECT_STREQ(skel_user_qualified_name("anna", false), "anna");
  struct Renamed : ShellServices {
    std::string mProductTitle() override { return "GelLab"; }
  } renamed;
  app_set_shell(&renamed);
  EXPECT_STREQ(skel_user_qualified_name("anna", true), "anna_gellab");
  // The shell is a local object, so it has to be unset before it goes out of scope.
  app_set_shell(nullptr);
}

}  // namespace
