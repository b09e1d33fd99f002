// The program itself, as a process under a private Xvfb: it starts, shows
// its main window, ends with status 0 on its Exit accelerator and leaves its
// instance lock free; a later start hands its file over and ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_utils.h"
#include "platform/single_instance.h"
#include "testing/xvfb.h"

extern char** environ;

namespace {

// Starts the program with `settings` ("NAME=value") in place of its display,
// backend, runtime and temporary directories and screen size; the leak
// check ignores fontconfig's block only. Standard error goes to
// `stderr_path` when one is given.
pid_t start_with(const std::vector<std::string>& files, const std::vector<std::string>& settings,
                 const std::string& stderr_path = "") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    for (const char* drop : {"DISPLAY=", "GELVARA_BACKEND=", "XDG_RUNTIME_DIR=", "LSAN_OPTIONS=",
                             "TMPDIR=", "LRS_SCREEN_SIZE="})
      if (v.rfind(drop, 0) == 0) v.clear();
    if (!v.empty()) env.push_back(v);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  env.push_back(std::string("LSAN_OPTIONS=suppressions=") + GV_SOURCE_DIR + "/testing/lsan.supp");
  std::vector<std::string> args{GELVARA_PROGRAM};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderr_path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  pid_t pid = -1;
  int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Starts the program on the display with the runtime directory of its lock
// and the X11 backend.
pid_t start_program(const std::vector<std::string>& files, const std::string& display,
                    const std::string& runtime_dir) {
  return start_with(files, {"DISPLAY=" + display, "GELVARA_BACKEND=x11", "XDG_RUNTIME_DIR=" + runtime_dir});
}

// The exit status, or -1 when it ended by a signal or has not ended within
// the time (then it is killed when asked to be).
int wait_for(pid_t pid, int seconds, bool kill_late = true) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!kill_late) return -2;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The wait status, or -1 when it has not ended within the time (then it
// is killed).
int wait_status(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string describe_status(int status) {
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// True once a visible window whose name matches is on the display.
bool window_shown(const std::string& display, const std::string& name, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", name}, display) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string make_temp_dir() {
  char pattern[] = "/tmp/gv_program_XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "";
}

// What a run may not leave in its temporary and runtime directory.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.rfind("qvmwork.", 0) == 0 || n.rfind("gelvara-fonts-", 0) == 0 ||
        (n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0))
      out.push_back(n);
  }
  return out;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The wait status as expected: ended by `signal`, or (signal 0) exited
// with `code`.
::testing::AssertionResult endedAs(int status, int signal, int code = 0) {
  bool ok = status != -1 && (signal ? WIFSIGNALED(status) && WTERMSIG(status) == signal
                                    : WIFEXITED(status) && WEXITSTATUS(status) == code);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe_status(status);
}

class Program : public ::testing::Test {
 protected:
  // A private Xvfb for the test; skips the test when there can be none.
  void need_xvfb() {
    if (!gvtest::haveProgram("xdotool"))
      GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
    std::string why;
    if (!xvfb.start(1280, 1024, &why)) GTEST_SKIP() << "Xvfb cannot start: " << why;
  }
  // The program on the Xvfb, with dir as its runtime and temporary directory.
  pid_t start_on_xvfb(const std::string& dir, std::vector<std::string> settings = {}) {
    settings.insert(settings.end(), {"DISPLAY=" + xvfb.display(), "GELVARA_BACKEND=x11",
                                     "XDG_RUNTIME_DIR=" + dir, "TMPDIR=" + dir});
    return start_with({}, settings);
  }
  gvtest::Xvfb xvfb;
};

}  // namespace

// Without a display the message names what works; the headless backend
// (the tests', with nobody to see it or type) is refused the same way,
// never an abort, and neither leaves a file behind.
TEST_F(Program, WithoutADisplayOrHeadlessItEndsWithAClearMessageAndStatusTwo) {
  std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  struct Case {
    const char* name;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"no display", {}},
      {"headless", {"GELVARA_BACKEND=headless"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> settings = c.settings;
    settings.push_back("TMPDIR=" + dir);
    settings.push_back("XDG_RUNTIME_DIR=" + dir);
    std::string err = dir + "/stderr.txt";
    pid_t pid = start_with({}, settings, err);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(endedAs(wait_status(pid, 60), 0, 2)) << c.name;
    std::string text = read_text(err);
    EXPECT_EQ(text.rfind("Gelvara cannot start: ", 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find("on a display, or under Xvfb"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("to run without one"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << c.name;
  }
  std::filesystem::remove_all(dir);
}

// Ctrl+C ends the program at once; the end of the session (SIGTERM, SIGHUP)
// closes it through its main window. No scratch file or socket stays.
TEST_F(Program, InterruptOrEndOfSessionLeavesNoScratchFileOrSocket) {
  need_xvfb();
  if (IsSkipped()) return;
  struct Case {
    int signal;
    bool ends_by_it;  // else the main window closes and the program ends with 0
  };
  for (const Case& c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, false}}) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    pid_t pid = start_on_xvfb(dir);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(window_shown(xvfb.display(), "^Gelvara - ", 60)) << "no main window";
    // While it runs its scratch file and socket are there to be left.
    EXPECT_TRUE(std::filesystem::exists(dir + "/qvmwork." + std::to_string(pid)));
    EXPECT_TRUE(std::filesystem::exists(dir + "/Gelvara.sock"));
    kill(pid, c.signal);
    EXPECT_TRUE(endedAs(wait_status(pid, 30), c.ends_by_it ? c.signal : 0)) << strsignal(c.signal);
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << strsignal(c.signal);
    std::filesystem::remove_all(dir);
  }
}

// While the "screen too small" alert is up nothing could answer the end of
// the session: SIGTERM and SIGHUP end the program at once. Answered, the
// refusal ends with a status that says the program did not run.
TEST_F(Program, ScreenTooSmallAlertEndsOnSignalsAndTheRefusalIsNotSuccess) {
  need_xvfb();
  if (IsSkipped()) return;
  for (int sig : {SIGTERM, SIGHUP, 0}) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    pid_t pid = start_on_xvfb(dir, {"LRS_SCREEN_SIZE=800x600"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(window_shown(xvfb.display(), "^Gelvara$", 60)) << "no alert";
    int status;
    if (sig) {
      kill(pid, sig);
      EXPECT_TRUE(endedAs(wait_status(pid, 10), sig)) << strsignal(sig);
    } else {
      // The key may come before the alert has the focus.
      status = -1;
      for (int i = 0; i < 10 && status == -1; ++i) {
        gvtest::runTool({"xdotool", "key", "Return"}, xvfb.display());
        for (int j = 0; j < 20 && status == -1; ++j) {
          int s = 0;
          if (waitpid(pid, &s, WNOHANG) == pid) status = s;
          else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      if (status == -1) status = wait_status(pid, 1);
      EXPECT_TRUE(endedAs(status, 0, 1)) << "answered";
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << sig;
    std::filesystem::remove_all(dir);
  }
}

TEST_F(Program, StartsUnderX11AndEndsWithStatusZeroOnItsExitKey) {
  need_xvfb();
  if (IsSkipped()) return;
  char pattern[] = "/tmp/gv_program_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string runtime = pattern;

  pid_t first = start_program({}, xvfb.display(), runtime);
  ASSERT_GT(first, 0);
  // The window is up once the search finds it.
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^Gelvara - "},
                            xvfb.display()) == 0;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(shown) << "no main window titled \"Gelvara - ...\"";

  // A second start hands its file to the first and ends at once.
  std::ofstream(runtime + "/one.gel") << "gel";
  pid_t second = start_program({runtime + "/one.gel"}, xvfb.display(), runtime);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_for(second, 20), 0);

  gvtest::runTool({"xdotool", "key", "ctrl+q"}, xvfb.display());
  int status = wait_for(first, 5, false);
  if (status == -2) {
    // The key came before the window had the focus.
    gvtest::runTool({"xdotool", "key", "ctrl+q"}, xvfb.display());
    status = wait_for(first, 15);
  }
  EXPECT_EQ(status, 0);

  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", runtime), plat::SingleInstance::Role::Primary)
      << "the instance lock was left held";
  after.release();
  dir_delete_tree(runtime.c_str());
}
