// The memory managers as the shell sets them up: a fatal failure of either
// writes its report into the temporary folder and ends the program with a
// failure status; the developer dumps number their files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "shell/memory_setup.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "shell/tests/prefs_fixture.h"

namespace {

using prefs_test::RecordingCommands;

// The report folder of one test: the same for the test and the process a
// death test starts, which runs the fixture again, and another for each
// test, as tests may run side by side.
class ReportFolder {
 public:
  ReportFolder()
      : root_(std::string(GV_TEST_OUTPUT_DIR "/shell_memory_") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    dir_delete_tree(root_.c_str());
    dir_create_path(root_.c_str(), false);
  }
  ~ReportFolder() { dir_delete_tree(root_.c_str()); }
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  bool exists(const std::string& name) const { return file_exists(path(name).c_str()); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

class MemorySetup : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    prefs_set_string(&user_preferences().paths.tmp_path, tmp_.root().c_str());
    app_set_commands(&commands_);
    memmon_reset();
  }
  void TearDown() override {
    app_set_commands(nullptr);
    user_preferences().mSetDefaults();
    memmon_reset();
  }
  ReportFolder tmp_;
  RecordingCommands commands_;
};

TEST_F(MemorySetup, AFatalLargeBlockFailureEndsWithAFailureStatusAndItsReport) {
  EXPECT_EXIT(
      {
        if (!qvm_is_setup() && memmon_setup_large(MEMMON_LARGE_FALLBACK) != nullptr) std::_Exit(99);
        int bogus = 0;
        qvb_handle(&bogus);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(MEMMON_EXIT_FAILURE), "");
  std::string report = read_file_text(tmp_.path("qvm.log"));
  const std::string head =
      "\nFailure report for Large Memory Manager\n\nQVM error: reference to unallocated buffer.\n";
  EXPECT_EQ(report.substr(0, head.size()), head);
  EXPECT_GT(report.size(), head.size()) << "the statistics and the dump follow";
}

TEST_F(MemorySetup, AFatalSmallAreaFailureEndsWithAFailureStatusAndItsReport) {
  EXPECT_EXIT(memmon_small_failure("Heap corrupted."), ::testing::ExitedWithCode(MEMMON_EXIT_FAILURE), "");
  std::string report = read_file_text(tmp_.path("sbm.log"));
  const std::string head = "\nFailure report for Small Memory Manager\n\nHeap corrupted.\n";
  EXPECT_EQ(report.substr(0, head.size()), head);
}

TEST_F(MemorySetup, SmallAreaDumpsAreNumberedInTheTemporaryFolder) {
  memmon_dump_small(nullptr);
  memmon_dump_small(nullptr);
  EXPECT_TRUE(tmp_.exists("smdump.000"));
  EXPECT_TRUE(tmp_.exists("smdump.001"));
  EXPECT_FALSE(tmp_.exists("smdump.002"));
}

// Run in a process of its own: the small area of the tests is replaced by a
// tiny one that fills up.
TEST_F(MemorySetup, TheNearlyFullWarningShowsOnceWhenTheAreaCannotGrow) {
  EXPECT_EQ(memmon_small_can_grow(), 0);
  memmon_nearly_full(nullptr, nullptr);
  EXPECT_TRUE(commands_.alerts.empty()) << "the tests' area can still grow";
  EXPECT_EXIT(
      {
        sm_shutdown();
        if (memmon_setup_small(100000, 100000) != nullptr) std::_Exit(2);
        try {
          for (int i = 0; i < 1000 && sm_can_grow(); ++i) sm_alloc(4000, "fill");
        } catch (...) {
        }
        if (sm_can_grow() || memmon_small_can_grow() != -1) std::_Exit(3);
        memmon_nearly_full(nullptr, nullptr);
        memmon_nearly_full(nullptr, nullptr);
        std::_Exit(commands_.alerts == std::vector<std::string>{
                                           "Memory is nearly full!|Please save all files and restart the program."}
                       ? 0
                       : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Exhaust Smallmem fills a small area that cannot grow past its reserve,
// dumps it, gives every block back and says how far it got: the count and
// the total agree with the alternating 8000 and 2000 byte blocks.
// Runs Exhaust Smallmem on an area of its own; 0 when all is as it should
// be, else which check failed.
int exhaust_on_a_small_area(const RecordingCommands& commands, const ReportFolder& tmp) {
  sm_shutdown();
  if (memmon_setup_small(100000, 100000) != nullptr) return 2;
  uint32_t free_bytes = 0, used_before = 0, free_blocks = 0, count_before = 0, largest = 0, largest_used = 0;
  sm_stats(&free_bytes, &used_before, &free_blocks, &count_before, &largest, &largest_used);
  memmon_exhaust_small(nullptr);
  uint32_t used_after = 0, count_after = 0;
  sm_stats(&free_bytes, &used_after, &free_blocks, &count_after, &largest, &largest_used);
  if (used_after != used_before || count_after != count_before) return 3;
  if (commands.alerts.size() != 1) return 4;
  int n = 0;
  const std::string& a = commands.alerts[0];
  if (std::sscanf(a.c_str(), "Smallmem capacity|%d", &n) != 1) return 5;
  // The reserve of ten times the start holds some hundred blocks, far below
  // the 4096 the command tries.
  if (n <= 0 || n >= 4096) return 6;
  uint32_t total = uint32_t((n + 1) / 2) * 8000u + uint32_t(n / 2) * 2000u;
  if (a != "Smallmem capacity|" + std::to_string(n) + " allocations, total size = " + fmt_byte_size(total)) return 7;
  return tmp.exists("smdump.000") ? 0 : 8;
}

// Exhaust Smallmem fills a small area that cannot grow past its reserve,
// dumps it, gives every block back and says how far it got: the count and
// the total agree with the alternating 8000 and 2000 byte blocks.
TEST_F(MemorySetup, ExhaustingTheSmallAreaCountsWhatFitAndGivesItAllBack) {
  EXPECT_EXIT(std::_Exit(exhaust_on_a_small_area(commands_, tmp_)), ::testing::ExitedWithCode(0), "");
}

// Dump QVM shows the large manager's statistics and writes both status
// reports into the temporary folder; without a folder to write in, the
// statistics still show.
TEST_F(MemorySetup, DumpQvmShowsTheStatisticsAndWritesBothReports) {
  bool own_large = !qvm_is_setup();
  if (own_large) {
    ASSERT_EQ(memmon_setup_large(MEMMON_LARGE_FALLBACK, tmp_.root().c_str()), nullptr);
  }
  memmon_dump_status(nullptr);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  std::string stats = commands_.alerts[0].substr(0, commands_.alerts[0].size() - 1);  // "<stats>|"
  EXPECT_FALSE(stats.empty());
  const std::string large = read_file_text(tmp_.path("qvm.log"));
  const std::string large_head = "\nStatus report for Large Memory Manager\n\n" + stats + "\n\n";
  EXPECT_EQ(large.substr(0, large_head.size()), large_head);
  EXPECT_GT(large.size(), large_head.size()) << "the manager's dump follows";
  const std::string small = read_file_text(tmp_.path("sbm.log"));
  const std::string small_head = "\nStatus report for Small Memory Manager\n\n\n\n";
  EXPECT_EQ(small.substr(0, small_head.size()), small_head);
  EXPECT_GT(small.size(), small_head.size()) << "the area's dump follows";

  prefs_set_string(&user_preferences().paths.tmp_path, tmp_.path("not there/either").c_str());
  memmon_dump_status(nullptr);
  EXPECT_EQ(commands_.alerts.size(), 2u);
  EXPECT_FALSE(tmp_.exists("not there"));
  if (own_large) qvm_shutdown();
}

}  // namespace
