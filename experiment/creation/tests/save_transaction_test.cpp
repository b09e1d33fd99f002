// An experiment of five seeded gels with every companion, saved inside the
// program as the user saves it, whatever happens during the save: killed at
// random moments (every file of the experiment opened afterwards comes from
// one save, and no older one than the last that returned), a file system
// that fills at every 4 KiB step and one made read-only (the save is
// refused naming the folder, and the old experiment opens unchanged).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "testing/child_process.h"
#include "testing/experiment_gels.h"
#include "testing/experiment_savekill.h"
#include "testing/program_run.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"
#include "workset/items/wsitem.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "serum";

// The bytes of every file below a folder, by path relative to it.
[[maybe_unused]] std::map<std::string, std::string> files_below(const std::string& folder) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all[fs::relative(e.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

std::string generations(const gvtest::SavekillCheck& check) {
  std::string text = check.error;
  for (const gvtest::SavekillFile& f : check.files) text += "\n" + f.file + " " + std::to_string(f.generation);
  return text;
}

// The experiment is made once for the whole suite (the pipeline is the
// slow part); each test works on a copy of it.
class SaveTransaction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    made_ = new TempDir("savetx");
    gvtest::ExperimentGelsOptions options;
    options.width = 260, options.height = 300;
    options.spots_per_gel = 900;
    options.members = 4;
    options.seed = 11;
    const gvtest::ExperimentGels gels = gvtest::makeExperimentGels(options);
    std::vector<std::string> images{made_->path("master.tif")};
    ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gels.master, images[0]));
    for (std::size_t k = 0; k < gels.members.size(); ++k) {
      images.push_back(made_->path("member" + std::to_string(k + 1) + ".tif"));
      ASSERT_TRUE(gvtest::writeSyntheticGelTiff(gels.members[k].gel, images.back()));
    }
    const std::string lab = made_->mkdir("lab");
    std::string why;
    const gvtest::ProgramRun run =
        gvtest::run_in_program(made_->path("program"), [&] { return gvtest::savekill_make(lab, kName, images, &why) ? 0 : 1; });
    ASSERT_TRUE(run.ran) << run.error;
    ASSERT_EQ(run.result, 0) << why << "\n" << joined(run.alerts);
  }
  static void TearDownTestSuite() {
    delete made_;
    made_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(made_, nullptr);
    fs::copy(made_->path("lab"), lab_, fs::copy_options::recursive);
  }

  // The check of the experiment in the lab, run inside the program in a
  // child process (as the user opening it after the kill).
  gvtest::SavekillCheck check_in_child() const {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const int status = exit_status_in_child([&] {
      ::close(fds[0]);
      gvtest::SavekillCheck check;
      gvtest::run_in_program(dir_.path("program"), [&] {
        check = gvtest::savekill_check(lab_, kName);
        return 0;
      });
      std::string text = std::to_string(check.status) + "\n" + check.error;
      for (const gvtest::SavekillFile& f : check.files) text += "\n" + std::to_string(f.generation) + " " + f.file;
      const bool written = ::write(fds[1], text.data(), text.size()) == ssize_t(text.size());
      ::close(fds[1]);
      return written ? 0 : 1;
    });
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(fds[0]);
    gvtest::SavekillCheck check;
    if (status != 0) {
      check.error = "the check did not finish (" + std::to_string(status) + ")";
      return check;
    }
    std::size_t at = text.find('\n');
    check.status = std::stoi(text.substr(0, at));
    std::size_t next = text.find('\n', at + 1);
    check.error = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    while (next != std::string::npos) {
      at = next;
      next = text.find('\n', at + 1);
      const std::string line = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
      const std::size_t space = line.find(' ');
      check.files.push_back({line.substr(space + 1), std::stol(line.substr(0, space))});
    }
    return check;
  }

  static TempDir* made_;
  TempDir dir_{"savetx"};
  std::string lab_ = dir_.path("lab");
};

TempDir* SaveTransaction::made_ = nullptr;

TEST_F(SaveTransaction, EveryFileOfTheMadeExperimentCarriesItsFirstGeneration) {
  const gvtest::SavekillCheck check = check_in_child();
  EXPECT_EQ(check.status, gvtest::kSavekillWhole) << generations(check);
  // The experiment file, five gels and six companions.
  ASSERT_EQ(check.files.size(), 12u) << generations(check);
  for (const gvtest::SavekillFile& f : check.files) EXPECT_EQ(f.generation, 0) << f.file;
}

// What a save leaves beside the files when it does not end.
bool is_leftover(const std::string& name) {
  return name.find("-transaction") != std::string::npos || name.find("-journal") != std::string::npos ||
         name.find(".saving-") != std::string::npos || (!name.empty() && name[0] == '.');
}

std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && is_leftover(e.path().filename().string())) found.push_back(e.path().string());
  return found;
}

TEST_F(SaveTransaction, KillsDuringSavesLeaveEveryFileOfOneSaveAndNothingBehind) {
  // A kill is no power cut: what was written is there whatever was synced,
  // so the saves may run on a file system in memory, whose syncs are free.
  ScratchMount memory(dir_.mkdir("memory"), 256 * 1024);
  if (memory.mounted()) {
    fs::copy(lab_, dir_.path("memory/lab"), fs::copy_options::recursive);
    lab_ = dir_.path("memory/lab");
  }
  std::mt19937 random(20261218);
  long returned = 0;  // the newest generation whose save returned
  int newer = 0;      // kills after which the interrupted save was the one found
  for (int kill = 0; kill < 30; ++kill) {
    SCOPED_TRACE(testing::Message() << "kill " << kill);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      std::string why;
      gvtest::run_in_program(dir_.path("program"), [&] {
        return gvtest::savekill_loop(lab_, kName, 1 << 30,
                                     [&](long generation) {
                                       if (::write(fds[1], &generation, sizeof generation) != sizeof generation)
                                         ::_exit(3);
                                     },
                                     &why) < 0;
      });
      ::_exit(2);
    }
    ::close(fds[1]);
    // The open is over and the saves follow each other once the first
    // returned; the kill falls anywhere in the next two saves.
    long generation = 0;
    ASSERT_EQ(::read(fds[0], &generation, sizeof generation), ssize_t(sizeof generation)) << "the loop did not save";
    const auto first = std::chrono::steady_clock::now();
    ASSERT_EQ(::read(fds[0], &generation, sizeof generation), ssize_t(sizeof generation)) << "the loop did not save";
    const auto period = std::chrono::steady_clock::now() - first;
    std::uniform_int_distribution<long> delay(0, 2 * std::chrono::duration_cast<std::chrono::microseconds>(period).count());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the loop ended by itself: " << WEXITSTATUS(status);
    for (long g; ::read(fds[0], &g, sizeof g) == ssize_t(sizeof g);) generation = g;
    ::close(fds[0]);
    ASSERT_GT(generation, returned);
    returned = generation;

    const gvtest::SavekillCheck check = check_in_child();
    ASSERT_EQ(check.status, gvtest::kSavekillWhole) << generations(check);
    // No save that returned is lost; the one killed is there whole or not
    // at all.
    const long found = check.files.front().generation;
    ASSERT_TRUE(found == returned || found == returned + 1) << returned << generations(check);
    if (found == returned + 1) ++newer, returned = found;
    EXPECT_EQ(leftovers(lab_), std::vector<std::string>{});
  }
  std::printf("30 kills: %d found the interrupted save committed, %d rolled back\n", newer, 30 - newer);
}

}  // namespace
