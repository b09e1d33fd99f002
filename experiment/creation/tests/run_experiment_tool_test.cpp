// gv_run_experiment as a user runs it, a process of its own on gels the
// test writes: members of the same file name (one image twice, or gel.tif
// of two folders) keep data files of their own and are matched; SIGTERM
// ends the tool while it works and leaves no temporary folder; a blank
// member ends the run saying what failed, without leaving a data folder;
// rows that cannot be written are a failure; a damaged parameter file is
// refused by name. Every run has a guard that
// kills a tool that never ends (a tool without input must never wait). The
// tool is built with the benchmarks: without them the tests skip.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/gel_tiff.h"
#include "testing/scoped_env.h"
#include "testing/synthetic_gels.h"
#include "testing/temp_dir.h"
#include "testing/tool_run.h"

namespace {

namespace fs = std::filesystem;

// Long past any run of a few small gels, sanitized builds included: a tool
// still running then waits for something that never comes.
constexpr int kRunGuardSeconds = 600;
// How often the test looks for the folder a run makes.
constexpr int kLookMs = 10;
// The gel of the same-name members and their master.
constexpr uint64_t kGelSeed = 10;

class RunExperimentTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = gvtest::buildTool("gv_run_experiment");
    if (tool.empty()) GTEST_SKIP() << "gv_run_experiment is built with the benchmarks (GELVARA_BENCH=ON), not in this build";
  }
  // A small synthetic gel of the seed written at the path (folders made).
  std::string gel(const std::string& name, uint64_t seed) const {
    const std::string path = dir.path(name);
    fs::create_directories(fs::path(path).parent_path());
    const bool written = gvtest::writeSyntheticGelTiff(gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(seed)), path);
    EXPECT_TRUE(written) << path;
    return path;
  }
  // The rows of each gel of the CSV, by gel number, without the gel and
  // file fields.
  static std::map<int, std::vector<std::string>> rows_by_gel(const std::string& csv) {
    std::map<int, std::vector<std::string>> out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const std::size_t first = line.find(','), second = line.find(',', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      out[std::stoi(line.substr(0, first))].push_back(line.substr(second + 1));
    }
    return out;
  }
  static std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ignored)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string tool;
  TempDir dir{"run_experiment_tool"};
};

// Before, the second member's items joined the first's in the experiment and
// replaced them: a use after free, a hang on a "locate the file" prompt, or
// "Operation incomplete", at random.
TEST_F(RunExperimentTool, MembersOfTheSameFileNameKeepDataFilesOfTheirOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> members;  // below the case's folder
  };
  const Case cases[] = {
      {"one image twice", {"gel.tif", "gel.tif"}},
      {"gel.tif of two folders", {"a/gel.tif", "b/gel.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir.mkdir(c.name);
    // The master made from a gel of its own, the two members matched to it.
    // (One gel everywhere: the members must match the master.)
    std::vector<std::string> args = {"--experiment", root + "/x.ms", gel(c.name + std::string("/m.tif"), kGelSeed)};
    for (const std::string& m : c.members) {
      const std::string path = c.name + std::string("/") + m;
      if (!fs::exists(dir.path(path))) gel(path, kGelSeed);
      args.push_back(dir.path(path));
    }
    const gvtest::ToolRun run = gvtest::ToolProcess(tool, args).wait(kRunGuardSeconds);
    ASSERT_FALSE(run.hung) << run.err;
    ASSERT_EQ(run.signal, 0) << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // Each member's scan, gel image and gel spots under a name of its own.
    const std::vector<std::string> data = names_in(root + "/_x Data");
    for (const char* f : {"gel.gsc", "gel.gim", "gel.gsp", "gel v2.gsc", "gel v2.gim", "gel v2.gsp"})
      EXPECT_NE(std::find(data.begin(), data.end(), f), data.end()) << f;
    const std::map<int, std::vector<std::string>> gels = rows_by_gel(run.out);
    ASSERT_EQ(gels.size(), 4u) << run.out;  // the master, its own member and both others
    ASSERT_FALSE(gels.at(2).empty());
    ASSERT_FALSE(gels.at(3).empty());
    // The same pixels twice give the same spots and the same matches.
    EXPECT_EQ(gels.at(2), gels.at(3));
  }
}

// Before, SIGTERM reached the program's main window in the middle of the
// processing, which went on with its window gone and crashed.
TEST_F(RunExperimentTool, SigtermEndsTheRunAndLeavesNoTemporaryFolder) {
  const std::string tmp = dir.mkdir("tmp");
  std::vector<std::string> args;
  for (int i = 0; i < 4; ++i) args.push_back(gel("g" + std::to_string(i) + ".tif", 20 + uint64_t(i)));
  const ScopedEnv tmpdir("TMPDIR", tmp);
  gvtest::ToolProcess run(tool, args);
  ASSERT_TRUE(run.started());
  // The data folder is the processing's first step: the run is under way.
  auto processing = [&] {
    for (const std::string& work : names_in(tmp))
      if (fs::exists(tmp + "/" + work + "/experiment/_run_experiment Data")) return true;
    return false;
  };
  while (run.running() && !processing()) std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  run.signal(SIGTERM);
  const gvtest::ToolRun ended = run.wait(kRunGuardSeconds);
  EXPECT_FALSE(ended.hung) << ended.err;
  EXPECT_EQ(ended.signal, SIGTERM) << "status " << ended.status << "\n" << ended.err;
  // (The test's own files of the run lie there too.)
  for (const std::string& left : names_in(tmp)) EXPECT_NE(left.rfind("gv_run_experiment.", 0), 0u) << left;
}

// Before, the run said "the experiment's log says which" with no log
// written anywhere, and left the data folder of the members it had done.
TEST_F(RunExperimentTool, ABlankMemberEndsTheRunSayingWhyAndLeavesNoDataFolder) {
  const std::string blank = dir.write("blank.tif", gvtest::greyTiffBytes(300, 400, 16, gvtest::kTiffBlackIsZero,
                                                                           [](int, int) { return 3000; }));
  const std::string root = dir.mkdir("experiment");
  const gvtest::ToolRun run =
      gvtest::ToolProcess(tool, {"--experiment", root + "/x.ms", gel("m.tif", 5), blank, gel("n.tif", 6)})
          .wait(kRunGuardSeconds);
  ASSERT_FALSE(run.hung) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  // The member, its file and what went wrong with it.
  EXPECT_NE(run.err.find("Detect member 2: 'blank'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Detection failed."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Unable to load file '" + blank + "'."), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("says which"), std::string::npos) << run.err;
  EXPECT_EQ(names_in(root), std::vector<std::string>{});
}

// Before, rows that filled more than a buffer went to a full disk and the
// tool ended with 0.
TEST_F(RunExperimentTool, RowsThatCannotBeWrittenAreAFailureThatSaysSo) {
  const gvtest::ToolRun run =
      gvtest::ToolProcess(tool, {gel("m.tif", kGelSeed), gel("n.tif", kGelSeed)}, "/dev/full").wait(kRunGuardSeconds);
  ASSERT_FALSE(run.hung) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("the rows could not be written"), std::string::npos) << run.err;
}

// Before, the message said the defaults were used while the tool stopped.
TEST_F(RunExperimentTool, ADamagedParameterFileIsRefusedByName) {
  const std::string params = dir.write("damaged.sdx", "<spot_detection_parameters sensitivity=");
  const gvtest::ToolRun run =
      gvtest::ToolProcess(tool, {"--params", params, gel("m.tif", 5), gel("n.tif", 6)}).wait(kRunGuardSeconds);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(params + ": the parameter file is refused"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("default"), std::string::npos) << run.err;
}

}  // namespace
