// The program itself, as a process under a private Xvfb: it starts, shows
// its main window, ends with status 0 on its Exit accelerator and leaves its
// instance lock free; a later start hands its file over and ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Starts the program with the display, the runtime directory of its lock and
// the X11 backend; the leak check ignores fontconfig's block only.
pid_t start_program(const std::vector<std::string>& files, const std::string& display,
                    const std::string& runtime_dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    for (const char* drop : {"DISPLAY=", "GELVARA_BACKEND=", "XDG_RUNTIME_DIR=", "LSAN_OPTIONS="})
      if (v.rfind(drop, 0) == 0) v.clear();
    if (!v.empty()) env.push_back(v);
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("GELVARA_BACKEND=x11");
  env.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
  env.push_back(std::string("LSAN_OPTIONS=suppressions=") + GV_SOURCE_DIR + "/testing/lsan.supp");
  std::vector<std::string> args{GELVARA_PROGRAM};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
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

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Program, StartsUnderX11AndEndsWithStatusZeroOnItsExitKey) {
  if (!gvtest::haveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
  gvtest::Xvfb xvfb;
  std::string why;
  if (!xvfb.start(1280, 1024, &why)) GTEST_SKIP() << "Xvfb cannot start: " << why;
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
  pid_t second = start_program({"/data/one.gel"}, xvfb.display(), runtime);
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

// The build puts the printed quick guide and the about picture beside the
// program, where it looks for them, as they are in the source tree.
TEST(Program, FindsItsGuideAndPictureBesideItself) {
  std::string dir = std::string(GELVARA_PROGRAM);
  dir.erase(dir.rfind('/'));
  struct Case {
    const char* installed;
    const char* source;
  } cases[] = {{"/guide.ps", "/guide.ps"}, {"/pictures/about.jpg", "/pictures/about.jpg"}};
  for (const Case& c : cases) {
    std::string installed = read_all(dir + c.installed);
    EXPECT_FALSE(installed.empty()) << dir + c.installed;
    EXPECT_EQ(installed, read_all(std::string(GELVARA_DATA_DIR) + c.source)) << c.installed;
  }
  EXPECT_EQ(read_all(dir + "/guide.ps").rfind("%!PS-Adobe-3.0\n", 0), 0u);
  if (!gvtest::haveProgram("djpeg")) GTEST_SKIP() << "djpeg is not installed (libjpeg-turbo-progs)";
  std::string pnm = ::testing::TempDir() + "gelvara_about.pnm";
  ASSERT_EQ(gvtest::runTool({"djpeg", "-pnm", "-outfile", pnm, dir + "/pictures/about.jpg"}, ""), 0);
  EXPECT_EQ(read_all(pnm).rfind("P6\n400 150\n", 0), 0u);
}
