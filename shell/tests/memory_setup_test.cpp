// The memory managers as the shell sets them up: a fatal failure of either
// writes its report into the temporary folder and ends the program with a
// failure status; the developer dumps number their files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "shell/memory_setup.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "foundation/file_utils.h"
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

}  // namespace
