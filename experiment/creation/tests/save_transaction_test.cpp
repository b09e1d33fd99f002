// An experiment of five seeded gels with every companion, saved inside the
// program as the user saves it, whatever happens during the save: killed at
// random moments (every file of the experiment opened afterwards comes from
// one save, and no older one than the last that returned), a file system
// that fills at every 4 KiB step and one made read-only (the save is
// refused naming the folder, and the old experiment opens unchanged).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/address_poisoning.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "testing/child_process.h"
#include "testing/file_text.h"
#include "testing/experiment_savekill.h"
#include "testing/program_run.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"
#include "workset/items/wsitem.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "serum";

// The bytes of every file below a folder, by path relative to it.
std::map<std::string, std::string> files_below(const std::string& folder) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) all[fs::relative(e.path(), folder).string()] = read_file_text(e.path().string());
  return all;
}

std::string joined_lines(const std::vector<std::string>& lines) {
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
    std::vector<std::string> images;
    ASSERT_TRUE(gvtest::savekill_write_gels(made_->root(), &images));
    const std::string lab = made_->mkdir("lab");
    std::string why;
    const gvtest::ProgramRun run =
        gvtest::run_in_program(made_->path("program"), [&] { return gvtest::savekill_make(lab, kName, images, &why) ? 0 : 1; });
    ASSERT_TRUE(run.ran) << run.error;
    ASSERT_EQ(run.result, 0) << why << "\n" << joined_lines(run.alerts);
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
  // child process (as the user opening it after the kill), with the
  // messages of the opening.
  struct Opened {
    gvtest::SavekillCheck check;
    std::vector<std::string> alerts;
  };
  Opened open_in_child() const {
    // Records apart by RS, the fields of a file by US.
    constexpr char kRecord = '\x1e', kField = '\x1f';
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const int status = exit_status_in_child([&] {
      ::close(fds[0]);
      gvtest::SavekillCheck check;
      const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
        check = gvtest::savekill_check(lab_, kName);
        return 0;
      });
      std::string text = "S" + std::to_string(check.status) + kRecord + "E" + check.error;
      for (const gvtest::SavekillFile& f : check.files)
        text += kRecord + ("F" + std::to_string(f.generation)) + kField + f.file;
      for (const std::string& a : run.alerts) text += kRecord + ("A" + a);
      const bool written = ::write(fds[1], text.data(), text.size()) == ssize_t(text.size());
      ::close(fds[1]);
      return written ? 0 : 1;
    });
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(fds[0]);
    Opened opened;
    if (status != 0) {
      opened.check.error = "the check did not finish (" + std::to_string(status) + ")";
      return opened;
    }
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = text.find(kRecord, at);
      if (end == std::string::npos) end = text.size();
      const std::string record = text.substr(at, end - at);
      at = end + 1;
      if (record.empty()) continue;
      const std::string value = record.substr(1);
      switch (record[0]) {
        case 'S': opened.check.status = std::stoi(value); break;
        case 'E': opened.check.error = value; break;
        case 'A': opened.alerts.push_back(value); break;
        case 'F': {
          const std::size_t field = value.find(kField);
          opened.check.files.push_back({value.substr(field + 1), std::stol(value.substr(0, field))});
          break;
        }
        default: break;
      }
    }
    return opened;
  }
  gvtest::SavekillCheck check_in_child() const { return open_in_child().check; }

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

// Each kill opens the experiment twice and saves it a few times, several
// times slower in the sanitized build: there a third as many kills fall.
constexpr int kKills = GV_ADDRESS_SANITIZER ? 10 : 30;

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
  for (int kill = 0; kill < kKills; ++kill) {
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
  std::printf("%d kills: %d found the interrupted save committed, %d rolled back\n", kKills, newer, kKills - newer);
}

// One save in the lab: the experiment's stored paths are the lab's own
// then, and no other experiment holds its files.
void save_once(const std::string& program, const std::string& lab) {
  std::string why;
  const gvtest::ProgramRun run =
      gvtest::run_in_program(program, [&] { return gvtest::savekill_loop(lab, kName, 1, nullptr, &why) == 1 ? 0 : 1; });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << why << "\n" << joined_lines(run.alerts);
}

// Each file of the experiment cut to half its length, and with one bit
// changed where its reader checks it: the file is named in one message as
// damaged (never as tampered with) and set aside with its bytes, and the
// rest of the experiment opens, every other file of the same save; only
// the experiment file and its master cannot be done without.
TEST_F(SaveTransaction, EachDamagedFileIsNamedInOneMessageAndSetAsideAndTheRestOpens) {
  save_once(dir_.path("program"), lab_);
  const std::string pristine = dir_.path("pristine");
  fs::copy(lab_, pristine, fs::copy_options::recursive);
  const std::string data = std::string("_") + kName + " Data/";
  struct Case {
    std::string file;     // below the lab
    std::string stamped;  // the check's name of what it holds; empty: none
    bool needed;          // the experiment cannot open without it
    long flip_at;         // the byte whose bit 4 changes
  };
  // The stable files' block count; the groups' first id.
  const std::vector<Case> cases = {
      {std::string(kName) + ".ms", "", true, 137},
      {data + kName + ".sgs", "", true, 137},
      {data + "member1.gsp", "member1 v1", false, 137},
      {data + "member1.gim", "", false, 137},
      {data + "member1.gsc", "", false, 137},
      {data + kName + ".gasd", "analysis sets", false, 137},
      {data + kName + ".gsqc", "graph configurations", false, 137},
      {data + kName + ".gsdb", "sample database", false, 137},
      {data + "replgrps", "replgrps", false, 0},
      {data + kName + ".ms.glog", "log", false, 137},
  };
  for (const Case& c : cases)
    for (const bool cut : {true, false}) {
      SCOPED_TRACE(c.file + (cut ? " cut short" : " with a bit changed"));
      fs::remove_all(lab_);
      fs::copy(pristine, lab_, fs::copy_options::recursive);
      const std::string path = lab_ + "/" + c.file;
      std::string bytes = read_file_text(path);
      ASSERT_GT(bytes.size(), std::size_t(c.flip_at));
      if (cut) bytes.resize(bytes.size() / 2);
      else bytes[std::size_t(c.flip_at)] = char(bytes[std::size_t(c.flip_at)] ^ 0x10);
      ASSERT_TRUE(write_file_text(path, bytes));

      const Opened opened = open_in_child();
      const std::string named = "'" + path + "' is damaged: ";
      for (const std::string& a : opened.alerts) EXPECT_EQ(a.find("tampered"), std::string::npos) << a;
      if (c.needed) {
        EXPECT_EQ(opened.check.status, gvtest::kSavekillUnopened);
        EXPECT_EQ(opened.check.error.rfind(named, 0), 0u) << opened.check.error;
        EXPECT_TRUE(opened.alerts.empty()) << joined_lines(opened.alerts);
        continue;
      }
      ASSERT_EQ(opened.alerts.size(), 1u) << joined_lines(opened.alerts);
      EXPECT_EQ(opened.alerts[0].rfind(named, 0), 0u) << opened.alerts[0];
      ASSERT_NE(opened.check.status, gvtest::kSavekillUnopened) << opened.check.error;
      for (const gvtest::SavekillFile& f : opened.check.files)
        EXPECT_EQ(f.generation, f.file == c.stamped ? -1 : 1) << f.file;
      // Set aside with its bytes, under the name the message gives.
      EXPECT_FALSE(fs::exists(path));
      const std::size_t kept = opened.alerts[0].find("It is kept as '");
      ASSERT_NE(kept, std::string::npos) << opened.alerts[0];
      const std::size_t from = kept + std::strlen("It is kept as '");
      const std::string aside = opened.alerts[0].substr(from, opened.alerts[0].find('\'', from) - from);
      EXPECT_EQ(read_file_text(aside), bytes);
    }
}

// Leaves `bytes` free on the file system of the filler file, the rest of
// it taken by the filler.
bool leave_free(const std::string& filler, std::uintmax_t bytes) {
  struct statvfs st;
  if (::statvfs(fs::path(filler).parent_path().c_str(), &st) != 0) return false;
  const std::uintmax_t free = std::uintmax_t(st.f_bavail) * st.f_frsize;
  std::error_code ec;
  const std::uintmax_t now = fs::exists(filler, ec) ? fs::file_size(filler, ec) : 0;
  if (free + now < bytes) return false;
  const off_t size = off_t(now + free - bytes);
  const int fd = ::open(filler.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) return false;
  const bool done = size <= off_t(now) ? ::ftruncate(fd, size) == 0 : ::posix_fallocate(fd, 0, size) == 0;
  ::close(fd);
  return done;
}

// A save that does not fit, at every 4 KiB step of free space from none to
// enough, and one into a folder made read-only: each is refused or undone
// with a message naming the folder or file, and not one byte of the
// experiment changes; once the room is there the save goes through.
TEST_F(SaveTransaction, AFullDiskAtEveryStepAndAReadOnlyFolderChangeNothing) {
  ScratchMount disk(dir_.mkdir("disk"), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string lab = dir_.path("disk/lab"), filler = dir_.path("disk/filler");
  fs::copy(lab_, lab, fs::copy_options::recursive);
  save_once(dir_.path("program"), lab);
  const std::map<std::string, std::string> before = files_below(lab);
  // First as the file system tells its free space (the save refuses before
  // it writes), then with a figure that lets every save start (the disk
  // fills while it writes, and the save is undone).
  for (const bool told : {true, false}) {
  SCOPED_TRACE(told ? "free space told" : "free space unknown");
  int refused = 0, saved_at = -1;
  std::vector<std::string> problems;
  disk_inject_free_bytes(told ? -1 : 1e15);
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    WsMsetFileItem* item = gvtest::savekill_detail::open_experiment(lab, kName);
    for (int step = 0; step < 4096 && saved_at < 0; ++step) {
      if (!leave_free(filler, std::uintmax_t(step) * 4096)) {
        problems.push_back("the free space cannot be set at step " + std::to_string(step));
        break;
      }
      gvtest::savekill_detail::stamp(item, 2);
      try {
        item->mSave();
        saved_at = step;
      } catch (const CTLException& e) {
        ++refused;
        const std::string text = e.text();
        if (text.find(lab) == std::string::npos) problems.push_back("step " + std::to_string(step) + ": " + text);
        if (files_below(lab) != before) {
          problems.push_back("step " + std::to_string(step) + " changed the experiment: " + text);
          break;
        }
      }
    }
    ws_delete_item(item);
    return 0;
  });
  disk_inject_free_bytes(-1);
  ASSERT_TRUE(run.ran) << run.error;
  EXPECT_EQ(problems, std::vector<std::string>{});
  // Nothing fits in the first steps; a few hundred kilobytes do.
  EXPECT_GT(refused, 20);
  ASSERT_GT(saved_at, 0);
  fs::remove(filler);
  EXPECT_EQ(leftovers(lab), std::vector<std::string>{});
  lab_ = lab;
  const gvtest::SavekillCheck check = check_in_child();
  EXPECT_EQ(check.status, gvtest::kSavekillWhole) << generations(check);
  EXPECT_EQ(check.files.front().generation, 2) << generations(check);
  // The second pass starts from the same experiment.
  fs::remove_all(lab);
  fs::create_directories(lab);
  for (const auto& [name, bytes] : before) {
    fs::create_directories(fs::path(lab + "/" + name).parent_path());
    ASSERT_TRUE(write_file_text(lab + "/" + name, bytes));
  }
  }

  // Read-only: the save says which folder, and the experiment opens as it
  // was.
  const std::map<std::string, std::string> saved = files_below(lab);
  std::string refusal;
  const gvtest::ProgramRun again = gvtest::run_in_program(dir_.path("program"), [&] {
    WsMsetFileItem* item = gvtest::savekill_detail::open_experiment(lab, kName);
    if (!disk.makeReadOnly()) refusal = "cannot be made read-only";
    gvtest::savekill_detail::stamp(item, 3);
    try {
      item->mSave();
    } catch (const CTLException& e) {
      refusal = e.text();
    }
    ws_delete_item(item);
    return 0;
  });
  ASSERT_TRUE(again.ran) << again.error;
  // The first folder of the save met that may not be written.
  EXPECT_EQ(refusal.rfind("The directory '" + lab, 0), 0u) << refusal;
  EXPECT_NE(refusal.find("' is Read Only.\n"), std::string::npos) << refusal;
  EXPECT_TRUE(files_below(lab) == saved);
  const gvtest::SavekillCheck check = check_in_child();
  EXPECT_EQ(check.status, gvtest::kSavekillWhole) << generations(check);
  EXPECT_EQ(check.files.front().generation, 1) << generations(check);
}

}  // namespace
