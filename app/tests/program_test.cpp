// The program itself, as a process under a private Xvfb: it starts, shows
// its main window, ends with status 0 on its Exit accelerator and leaves its
// instance lock free; a later start hands its file over and ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_utils.h"
#include "platform/png_writer.h"
#include "platform/single_instance.h"
#include "platform/surface.h"
#include "testing/file_text.h"
#include "testing/gel_tiff.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/window_manager.h"
#include "testing/xvfb.h"
#include <X11/Xlib.h>

extern char** environ;

namespace {

// The account the program finds in the password database.
std::string account_name() {
  const passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name && *pw->pw_name ? pw->pw_name : "user";
}

}  // namespace

namespace {

// The settings folders of the runs: the shared settings (XDG_DATA_DIRS), the
// user's settings (XDG_CONFIG_HOME) and the home folder, below one temporary
// folder for the test program, so that no run writes the user's own. The
// user's preferences keep the quick guide from opening at every start and
// the main window at its own size (a maximised main window leaves modeless
// panels such as the About box undrawn under X11).
const std::string& settings_root() {
  static const TempDir root("program_settings");
  static const bool made = [] {
    root.mkdir("share");
    root.mkdir("home");
    root.write("config/The Larimont Vizezi/" + account_name() + "_gelvara.cfg", "auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\n#End.\n");
    return true;
  }();
  (void)made;
  return root.root();
}

// The shared settings folder the program settles below settings_root().
std::string shared_settings() { return settings_root() + "/share/The Larimont Vizezi"; }

// Starts the program with `settings` ("NAME=value") in place of its display,
// backend, runtime and temporary directories, settings folders and screen
// size; the leak check ignores fontconfig's block only. Standard error goes
// to `stderr_path` when one is given.
pid_t start_with(const std::vector<std::string>& files, const std::vector<std::string>& settings,
                 const std::string& stderr_path = "", int terminal = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    for (const char* drop : {"DISPLAY=", "GELVARA_BACKEND=", "XDG_RUNTIME_DIR=", "LSAN_OPTIONS=",
                             "TMPDIR=", "LRS_SCREEN_SIZE=", "XDG_DATA_DIRS=", "XDG_CONFIG_HOME=",
                             "HOME=", "LRS_INSTALL=", "ZEL_USER_INSTALL=", "ZEL_INSTALL="})
      if (v.rfind(drop, 0) == 0) v.clear();
    if (!v.empty()) env.push_back(v);
  }
  const std::string root = settings_root();
  env.insert(env.end(), {"XDG_DATA_DIRS=" + root + "/share", "XDG_CONFIG_HOME=" + root + "/config",
                         "HOME=" + root + "/home"});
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
  // A terminal of the test's own as the program's input and its messages.
  if (terminal >= 0) {
    posix_spawn_file_actions_adddup2(&actions, terminal, 0);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
  }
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

// Ends the program with its Exit key; its exit status (-1 when it did not
// end). The key may come before the window has the focus: then once more.
int quit_by_key(pid_t program, const std::string& display) {
  gvtest::runTool({"xdotool", "key", "ctrl+q"}, display);
  int status = wait_for(program, 5, false);
  if (status != -2) return status;
  gvtest::runTool({"xdotool", "key", "ctrl+q"}, display);
  return wait_for(program, 15);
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

// For a failure message: how a started program stands (still running, or
// how it ended; an ended one is reaped) and what it wrote to standard error.
std::string program_report(pid_t pid, const std::string& stderr_path) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  std::string state = r == pid ? describe_status(status) : r == 0 ? "still running" : "ended (waited for)";
  return "the program: " + state + "; its standard error:\n" + read_file_text(stderr_path);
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

// What a run may not leave in its runtime directory and the temporary
// folder of its settings (where its scratch file goes).
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& folder : {dir, shared_settings() + "/tmp"}) {
    std::error_code ignored;
    for (std::filesystem::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
      std::string n = it->path().filename().string();
      if (n.rfind("qvmwork.", 0) == 0 || n.rfind("gelvara-fonts-", 0) == 0 ||
          (n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0))
        out.push_back(n);
    }
  }
  return out;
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
  // Xvfb with openbox managing its windows, and the tools that look at the
  // screen; the test is skipped without them. The program is started only
  // once openbox manages windows: the program looks for a window manager as
  // it connects, and a window it maps while openbox is still taking the
  // screen may get a frame but never be shown.
  void need_desktop() {
    for (const char* tool : {"xwd", "xwininfo", "openbox"})
      if (!gvtest::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    need_xvfb();
    if (IsSkipped()) return;
    ASSERT_EQ(desktop.manage(), "");
  }
  // The program on the Xvfb, with dir as its runtime and temporary directory;
  // its standard error goes to stderr_path when one is given.
  pid_t start_on_xvfb(const std::string& dir, std::vector<std::string> settings = {},
                      const std::string& stderr_path = "") {
    settings.insert(settings.end(), {"DISPLAY=" + xvfb.display(), "GELVARA_BACKEND=x11",
                                     "XDG_RUNTIME_DIR=" + dir, "TMPDIR=" + dir});
    return start_with({}, settings, stderr_path);
  }
  gvtest::Desktop desktop;  // its window manager runs once need_desktop asked for it
  gvtest::Xvfb& xvfb = desktop.xvfb;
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
    std::string text = read_file_text(err);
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
    EXPECT_TRUE(std::filesystem::exists(shared_settings() + "/tmp/qvmwork." + std::to_string(pid)));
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

// Looks for a window of the started program, 100 ms apart.
constexpr int kProgramStartTries = 300;

TEST_F(Program, StartsUnderX11AndEndsWithStatusZeroOnItsExitKey) {
  need_xvfb();
  if (IsSkipped()) return;
  char pattern[] = "/tmp/gv_program_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string runtime = pattern;

  pid_t first = start_program({}, xvfb.display(), runtime);
  ASSERT_GT(first, 0);
  // The window is up once the search finds it (a sanitized build under the
  // load of the whole suite takes a while to start).
  bool shown = false;
  for (int i = 0; i < kProgramStartTries && !shown; ++i) {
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
  // No kind of this build opens the file: the first instance says so in one
  // alert, which is answered before the exit key.
  bool alerted = false;
  for (int i = 0; i < kProgramStartTries && !alerted; ++i) {
    alerted = gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^Gelvara$"},
                              xvfb.display()) == 0;
    if (!alerted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(alerted) << "no alert about the file handed over";
  // A key may come before the alert has the focus: Return until it goes.
  for (int i = 0; i < kProgramStartTries / 3 && alerted; ++i) {
    gvtest::runTool({"xdotool", "key", "Return"}, xvfb.display());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    alerted = gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^Gelvara$"},
                              xvfb.display()) == 0;
  }
  EXPECT_FALSE(alerted) << "the alert about the file handed over did not go";

  EXPECT_EQ(quit_by_key(first, xvfb.display()), 0);
  // The start settled its settings folders and seeded the fixed parameters
  // from the installation.
  EXPECT_EQ(read_file_text(shared_settings() + "/fixed.prm/guide.ps"), read_file_text(std::string(GELVARA_DATA_DIR) + "/guide.ps"));
  EXPECT_TRUE(std::filesystem::is_directory(settings_root() + "/config/The Larimont Vizezi/" + account_name() +
                                            "_gelvara.prm"));

  plat::SingleInstance after;
  EXPECT_EQ(after.acquire("Gelvara", runtime), plat::SingleInstance::Role::Primary)
      << "the instance lock was left held";
  after.release();
  dir_delete_tree(runtime.c_str());
}

// The build folder is an installation: the program in its bin folder with
// the pictures and help pages beside it, the printed quick guide among the
// files that seed the fixed parameters; each as it is in the source tree.
TEST_F(Program, FindsItsGuideAndPicturesInItsInstallation) {
  std::string dir = std::string(GELVARA_PROGRAM);
  dir.erase(dir.rfind('/'));
  EXPECT_EQ(dir, std::string(GELVARA_INSTALL_DIR) + "/bin");
  dir.erase(dir.rfind('/'));
  struct Case {
    const char* installed;
    const char* source;
  } cases[] = {{"/Fixed.prm/guide.ps", "/guide.ps"},
               {"/Fixed.prm/StrenixPlateCarrier.jpg", "/pictures/carrier.jpg"},
               {"/bin/pictures/about.jpg", "/pictures/about.jpg"},
               {"/bin/pictures/splash_2211.bmp", "/pictures/splash_2211.bmp"},
               {"/bin/pictures/splash_2212.bmp", "/pictures/splash_2212.bmp"},
               {"/bin/help/index.html", "/help/index.html"}};
  for (const Case& c : cases) {
    std::string installed = read_file_text(dir + c.installed);
    EXPECT_FALSE(installed.empty()) << dir + c.installed;
    EXPECT_EQ(installed, read_file_text(std::string(GELVARA_DATA_DIR) + c.source)) << c.installed;
  }
  EXPECT_EQ(read_file_text(dir + "/Fixed.prm/guide.ps").rfind("%!PS-Adobe-3.0\n", 0), 0u);
  for (const char* splash : {"/bin/pictures/splash_2211.bmp", "/bin/pictures/splash_2212.bmp"})
    EXPECT_EQ(read_file_text(dir + splash).rfind("BM", 0), 0u) << splash;
  if (!gvtest::haveProgram("djpeg")) GTEST_SKIP() << "djpeg is not installed (libjpeg-turbo-progs)";
  std::string pnm = ::testing::TempDir() + "gelvara_about.pnm";
  ASSERT_EQ(gvtest::runTool({"djpeg", "-pnm", "-outfile", pnm, dir + "/bin/pictures/about.jpg"}, ""), 0);
  EXPECT_EQ(read_file_text(pnm).rfind("P6\n400 150\n", 0), 0u);
}

namespace {

// Runs xdotool until it succeeds (the program may not be ready yet); true
// when it did within the seconds given.
bool xdotool_until(const std::vector<std::string>& args, const std::string& display, int seconds) {
  std::vector<std::string> full{"xdotool"};
  full.insert(full.end(), args.begin(), args.end());
  for (int i = 0; i < seconds * 10; ++i) {
    if (gvtest::runTool(full, display) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Where the window of that name lies on the screen, as xwininfo says (x, y,
// width, height of its client area); false when there is none.
bool window_geometry(const std::string& name, const std::string& display, const std::string& file,
                     int out[4]) {
  if (gvtest::runTool({"sh", "-c", "xwininfo -name '" + name + "' > '" + file + "'"}, display) != 0)
    return false;
  std::string text = read_file_text(file);
  const char* keys[] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
  for (int i = 0; i < 4; ++i) {
    size_t at = text.find(keys[i]);
    if (at == std::string::npos) return false;
    out[i] = std::atoi(text.c_str() + at + std::strlen(keys[i]));
  }
  return out[2] > 0 && out[3] > 0;
}

}  // namespace

// A new user's way through the menus under a window manager: Alt+H and A
// open the About box with its picture and version line (kept as
// gelvara_about_box.png beside the program), the keys of commands that
// cannot run raise no alert, and Ctrl+Q ends the program.
TEST_F(Program, AboutBoxFromTheKeyboardUnderAWindowManager) {
  need_desktop();
  if (IsSkipped()) return;
  char pattern[] = "/tmp/gv_program_about_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string runtime = pattern;
  std::string dir = std::string(GELVARA_PROGRAM);
  dir.erase(dir.rfind('/'));

  pid_t program = start_program({}, xvfb.display(), runtime);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - ", "windowactivate", "--sync"},
                            xvfb.display(), 20))
      << "no main window";
  // Alt+H opens Help, A chooses About Gelvara.
  int about[4] = {0, 0, 0, 0};
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    gvtest::runTool({"xdotool", "key", "alt+h"}, xvfb.display());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gvtest::runTool({"xdotool", "key", "a"}, xvfb.display());
    shown = xdotool_until({"search", "--onlyvisible", "--name", "^About Gelvara$"}, xvfb.display(), 5);
  }
  ASSERT_TRUE(shown) << "no About box after Alt+H, A";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(window_geometry("About Gelvara", xvfb.display(), runtime + "/about.txt", about));
  std::string shot = runtime + "/about.xwd";
  ASSERT_EQ(gvtest::runTool({"xwd", "-root", "-silent", "-out", shot}, xvfb.display()), 0);
  plat::Surface screen = gvtest::readXwd(shot);
  ASSERT_GT(screen.width(), 0);
  plat::Surface box(plat::PixelFormat::Rgb32, about[2], about[3]);
  for (int y = 0; y < about[3]; ++y)
    for (int x = 0; x < about[2]; ++x) box.setRawPixel(x, y, screen.rawPixel(about[0] + x, about[1] + y));
  std::string png = dir + "/gelvara_about_box.png";
  plat::writePng(png, box);
  std::printf("screenshot of the About box: %s\n", png.c_str());
  // The picture's blue band (in colour) and the black version line under it.
  int blue = 0, black = 0;
  for (int y = 0; y < box.height(); ++y)
    for (int x = 0; x < box.width(); ++x) {
      plat::Rgb c = plat::unpackRgb(box.rawPixel(x, y));
      if (c.b > 110 && c.r < 100 && c.b > c.r + 40) ++blue;
      if (c.r < 40 && c.g < 40 && c.b < 40 && y > box.height() / 2) ++black;
    }
  EXPECT_GT(blue, 400 * 30) << png;
  EXPECT_GT(black, 100) << png;

  // Return presses "Ok"; then the keys of Save, View Entire Image and Hide
  // Overlays, which cannot run without a document, beep without an alert.
  gvtest::runTool({"xdotool", "key", "Return"}, xvfb.display());
  EXPECT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - ", "windowactivate", "--sync"},
                            xvfb.display(), 5));
  gvtest::runTool({"xdotool", "key", "ctrl+s", "F1", "Escape", "Escape"}, xvfb.display());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_NE(gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^Gelvara$"}, xvfb.display()), 0)
      << "a message box came up";

  EXPECT_EQ(quit_by_key(program, xvfb.display()), 0);
  dir_delete_tree(runtime.c_str());
}

namespace {

// The pixels of a window's client area on the screen, from a screenshot of
// the root window; an empty surface when it cannot be had.
plat::Surface window_pixels(const std::string& name, const std::string& display, const std::string& dir) {
  int at[4] = {0, 0, 0, 0};
  if (!window_geometry(name, display, dir + "/geometry.txt", at)) return {};
  std::string shot = dir + "/screen.xwd";
  if (gvtest::runTool({"xwd", "-root", "-silent", "-out", shot}, display) != 0) return {};
  plat::Surface screen = gvtest::readXwd(shot);
  if (screen.width() < at[0] + at[2] || screen.height() < at[1] + at[3]) return {};
  plat::Surface out(plat::PixelFormat::Rgb32, at[2], at[3]);
  for (int y = 0; y < at[3]; ++y)
    for (int x = 0; x < at[2]; ++x) out.setRawPixel(x, y, screen.rawPixel(at[0] + x, at[1] + y));
  return out;
}

}  // namespace

// The start under a window manager: the splash shows its picture, closes by
// itself, and the main window's title carries the product, its version and
// the marks of the modes the preferences ask for (the database server's
// name and nobody logged in to it). Screenshots of both go to the build's
// test-output folder.
TEST_F(Program, SplashShowsAndClosesAndTheTitleCarriesTheModes) {
  need_desktop();
  if (IsSkipped()) return;
  TempDir run("program_splash");
  write_file_text(settings_root() + "/config/The Larimont Vizezi/" + account_name() + "_gelvara.cfg",
                  "auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\ndb_server_host = labdb\nenableDBServer_GVR = 1\n#End.\n");

  const std::string err = run.path("stderr.txt");
  pid_t program = start_on_xvfb(run.root(), {}, err);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^LogoClass$"}, xvfb.display(), 60))
      << "no splash; " << program_report(program, err);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  plat::Surface splash = window_pixels("LogoClass", xvfb.display(), run.root());
  // The picture inside its one-pixel dialog frame.
  ASSERT_EQ(splash.width(), 360 + 2) << program_report(program, err);
  ASSERT_EQ(splash.height(), 200 + 2);
  std::string splash_png = gvtest::testOutputPath("gelvara_splash.png");
  plat::writePng(splash_png, splash);
  std::printf("screenshot of the splash: %s\n", splash_png.c_str());
  // The picture's blue ground at the top and its pale gel on the left.
  plat::Rgb sky = plat::unpackRgb(splash.rawPixel(1 + 300, 1 + 4)), gel = plat::unpackRgb(splash.rawPixel(1 + 20, 1 + 40));
  EXPECT_TRUE(sky.b > 100 && sky.b > sky.r + 40) << int(sky.r) << "," << int(sky.g) << "," << int(sky.b);
  EXPECT_TRUE(gel.r > 150 && gel.g > 150) << int(gel.r) << "," << int(gel.g) << "," << int(gel.b);

  const std::string title = "Gelvara - 8.0.1 (labdb)  <not logged in>";
  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - 8\\.0\\.1 \\(labdb\\)  <not logged in>$"},
                            xvfb.display(), 30))
      << "no main window titled \"" << title << "\"; " << program_report(program, err);
  EXPECT_NE(gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^LogoClass$"}, xvfb.display()), 0)
      << "the splash stayed";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string shot = run.path("screen.xwd");
  ASSERT_EQ(gvtest::runTool({"xwd", "-root", "-silent", "-out", shot}, xvfb.display()), 0);
  std::string screen_png = gvtest::testOutputPath("gelvara_main_title.png");
  plat::writePng(screen_png, gvtest::readXwd(shot));
  std::printf("screenshot of the main window: %s\n", screen_png.c_str());

  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - ", "windowactivate", "--sync"},
                            xvfb.display(), 5)) << program_report(program, err);
  EXPECT_EQ(quit_by_key(program, xvfb.display()), 0) << program_report(program, err);
}

namespace {

// The grey pixels of a window's client area: how many are dark and how
// many bright, as a gel shows them (the toolkit's own greys lie between).
struct GelPixels {
  int dark = 0, bright = 0;
};
GelPixels gel_pixels(const plat::Surface& s) {
  GelPixels g;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      plat::Rgb c = plat::unpackRgb(s.rawPixel(x, y));
      if (c.r != c.g || c.g != c.b) continue;
      if (c.r < 40) ++g.dark;
      if (c.r > 200 && c.r < 250) ++g.bright;
    }
  return g;
}

// The screen kept as NAME.png in the test output.
void keep_screen(const std::string& name, const std::string& display, const TempDir& run) {
  std::string shot = run.path(name + ".xwd");
  ASSERT_EQ(gvtest::runTool({"xwd", "-root", "-silent", "-out", shot}, display), 0);
  std::string png = gvtest::testOutputPath(name + ".png");
  plat::writePng(png, gvtest::readXwd(shot));
  std::printf("screenshot: %s\n", png.c_str());
}

}  // namespace

// A user's three ways to a gel: named on the command line, chosen with
// File > Open (Ctrl+O, the name typed into the file dialog), and handed to
// the running program by a second start. Each gel shows in a document
// window titled with its name and kind; a screenshot after each step goes
// to the test output (gelvara_gel_command_line.png, gelvara_gel_file_open.png,
// gelvara_gel_second_start.png).
TEST_F(Program, GelsOpenInDocumentWindowsFromTheCommandLineFileOpenAndASecondStart) {
  need_desktop();
  if (IsSkipped()) return;
  TempDir run("program_gels");
  write_file_text(settings_root() + "/config/The Larimont Vizezi/" + account_name() + "_gelvara.cfg",
                  "auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\n#End.\n");
  for (const char* name : {"gel_a.tif", "gel_b.tif", "gel_c.tif"})
    ASSERT_TRUE(gvtest::writeGelTiff(run.path(name), 300, 400)) << name;
  const std::string display = xvfb.display();
  const std::vector<std::string> settings{"DISPLAY=" + display, "GELVARA_BACKEND=x11",
                                          "XDG_RUNTIME_DIR=" + run.root(), "TMPDIR=" + run.root()};

  // Each document window: its title, and its client area shows the gel.
  auto shows_gel = [&](const std::string& name) {
    const std::string title = name + " (Raw 2-D Image, New)";
    if (!xdotool_until({"search", "--onlyvisible", "--name", "^" + name + " \\(Raw 2-D Image, New\\)$"}, display, 30))
      return ::testing::AssertionFailure() << "no window titled \"" << title << "\"";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    plat::Surface s = window_pixels(title, display, run.root());
    GelPixels g = gel_pixels(s);
    // The gel's dark background and its bright spots, many of each.
    if (g.dark < 5000 || g.bright < 200)
      return ::testing::AssertionFailure() << title << ": " << g.dark << " dark and " << g.bright << " bright pixels";
    return ::testing::AssertionSuccess();
  };

  pid_t program = start_with({run.path("gel_a.tif")}, settings);
  ASSERT_GT(program, 0);
  EXPECT_TRUE(shows_gel("gel_a"));
  keep_screen("gelvara_gel_command_line", display, run);

  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - ", "windowactivate", "--sync"}, display, 10));
  bool dialog = false;
  for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
    gvtest::runTool({"xdotool", "key", "ctrl+o"}, display);
    dialog = xdotool_until({"search", "--onlyvisible", "--name", "^Open$"}, display, 5);
  }
  ASSERT_TRUE(dialog) << "no Open dialog after Ctrl+O";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  gvtest::runTool({"xdotool", "type", "--delay", "20", run.path("gel_b.tif")}, display);
  gvtest::runTool({"xdotool", "key", "Return"}, display);
  EXPECT_TRUE(shows_gel("gel_b"));
  keep_screen("gelvara_gel_file_open", display, run);

  pid_t second = start_with({run.path("gel_c.tif")}, settings);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_for(second, 20), 0);
  EXPECT_TRUE(shows_gel("gel_c"));
  keep_screen("gelvara_gel_second_start", display, run);
  // The first two are still there.
  EXPECT_EQ(gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^gel_a \\("}, display), 0);
  EXPECT_EQ(gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^gel_b \\("}, display), 0);

  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - ", "windowactivate", "--sync"}, display, 5));
  // The gels converted from TIFF files are unsaved: Exit asks about them
  // first, and Cancel keeps the program running with its windows.
  gvtest::runTool({"xdotool", "key", "ctrl+q"}, display);
  EXPECT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara$"}, display, 10))
      << "no save query after Exit with unsaved gels";
  keep_screen("gelvara_gel_exit_query", display, run);
  gvtest::runTool({"xdotool", "key", "Escape"}, display);
  EXPECT_EQ(wait_status(program, 2), -1) << "the program ended although the question was cancelled";
}

namespace {

// Where runs of a colour lie on one row of a picture: their first and last
// columns, for runs at least `min_length` long.
std::vector<std::pair<int, int>> runs_on_row(const plat::Surface& s, int y, bool (*is)(plat::Rgb), int min_length) {
  std::vector<std::pair<int, int>> out;
  int start = -1;
  for (int x = 0; x <= s.width(); ++x) {
    bool on = x < s.width() && is(plat::unpackRgb(s.rawPixel(x, y)));
    if (on && start < 0) start = x;
    if (!on && start >= 0) {
      if (x - start >= min_length) out.push_back({start, x - 1});
      start = -1;
    }
  }
  return out;
}

bool is_white(plat::Rgb c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// The rows of a picture where a white run at least that long starts a box
// (the row above has none there): the text inputs of a panel.
std::vector<std::pair<int, int>> white_boxes(const plat::Surface& s, int min_length) {
  std::vector<std::pair<int, int>> out;  // (x middle, y middle)
  for (int y = 1; y < s.height(); ++y)
    for (auto [first, last] : runs_on_row(s, y, is_white, min_length)) {
      // Measured down its left edge, which no text reaches.
      int x = first + 1;
      if (is_white(plat::unpackRgb(s.rawPixel(x, y - 1)))) continue;
      int bottom = y;
      while (bottom + 1 < s.height() && is_white(plat::unpackRgb(s.rawPixel(x, bottom + 1)))) ++bottom;
      if (bottom - y >= 8) out.push_back({(first + last) / 2, (y + bottom) / 2});
    }
  return out;
}

}  // namespace

// A user changes the temporary folder in the running program: Edit >
// Preferences... from the keyboard, the Paths tab, a new folder typed over
// the old one and OK; the user's preference file then names the new folder.
// Screenshots: the main window's header band (gelvara_header_band.png), the
// dialog as it opens, on its Paths tab and with the new folder typed
// (gelvara_prefs_opened.png, gelvara_prefs_paths_tab.png,
// gelvara_prefs_paths.png), and the screen after OK (gelvara_prefs_saved.png).
TEST_F(Program, PreferencesFromTheMenuChangeAPathThatTheFileOnDiskKeeps) {
  need_desktop();
  if (IsSkipped()) return;
  TempDir run("program_prefs");
  const std::string user_file = settings_root() + "/config/The Larimont Vizezi/" + account_name() + "_gelvara.cfg";
  write_file_text(user_file, "auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\n#End.\n");
  const std::string folder = run.mkdir("new tmp");

  pid_t program = start_on_xvfb(run.root());
  ASSERT_GT(program, 0);
  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - ", "windowactivate", "--sync"},
                            xvfb.display(), 60))
      << "no main window";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int main_at[4] = {0, 0, 0, 0};
  ASSERT_TRUE(window_geometry("Gelvara - 8.0.1", xvfb.display(), run.path("main.txt"), main_at));
  {
    plat::Surface main_window = window_pixels("Gelvara - 8.0.1", xvfb.display(), run.root());
    ASSERT_GT(main_window.width(), 0);
    std::string png = gvtest::testOutputPath("gelvara_header_band.png");
    plat::writePng(png, main_window);
    std::printf("screenshot of the header band: %s\n", png.c_str());
    // The maker's logo, blue, at the band's right end and nowhere left of it.
    // The band is the window's lowest rows (xwininfo may count the window
    // manager's title bar in, which is blue too).
    constexpr int kBandRows = 40;
    auto blue = [&](int x0, int x1) {
      int n = 0;
      for (int y = std::max(0, main_window.height() - kBandRows); y < main_window.height(); ++y)
        for (int x = x0; x < x1; ++x) {
          plat::Rgb c = plat::unpackRgb(main_window.rawPixel(x, y));
          if (c.b > 100 && c.b > c.r + 60) ++n;
        }
      return n;
    };
    int w = main_window.width();
    EXPECT_GT(blue(w - 150, w), 1000) << png;
    EXPECT_EQ(blue(0, w - 150), 0) << png;
  }

  // Alt+E opens Edit, P chooses Preferences...
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    gvtest::runTool({"xdotool", "key", "alt+e"}, xvfb.display());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gvtest::runTool({"xdotool", "key", "p"}, xvfb.display());
    shown = xdotool_until({"search", "--onlyvisible", "--name", "^Preferences$"}, xvfb.display(), 5);
  }
  ASSERT_TRUE(shown) << "no Preferences dialog after Alt+E, P";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int at[4] = {0, 0, 0, 0};
  ASSERT_TRUE(window_geometry("Preferences", xvfb.display(), run.path("prefs.txt"), at));
  plat::Surface opened = window_pixels("Preferences", xvfb.display(), run.root());
  ASSERT_GT(opened.width(), 0);
  plat::writePng(gvtest::testOutputPath("gelvara_prefs_opened.png"), opened);

  // The tabs are the first row of buttons, Paths the second of them: the
  // first row with eight edges across the dialog's grey is their top.
  int tab_x = -1, tab_y = -1;
  {
    // The dialog's grey is its most common colour.
    static plat::Rgb ground;
    std::map<uint32_t, int> counts;
    for (int y = 0; y < opened.height(); ++y)
      for (int x = 0; x < opened.width(); ++x) ++counts[opened.rawPixel(x, y)];
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    ground = plat::unpackRgb(most->first);
    auto edge = [](plat::Rgb c) { return !(c.r == ground.r && c.g == ground.g && c.b == ground.b); };
    for (int y = 0; y < opened.height() / 3 && tab_x < 0; ++y) {
      std::vector<std::pair<int, int>> tops = runs_on_row(opened, y, edge, 30);
      if (tops.size() == 8) tab_x = (tops[1].first + tops[1].second) / 2, tab_y = y + 8;
    }
  }
  ASSERT_GE(tab_x, 0) << "no row of tabs";
  auto click = [&](int x, int y) {
    gvtest::runTool({"xdotool", "mousemove", std::to_string(at[0] + x), std::to_string(at[1] + y)}, xvfb.display());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gvtest::runTool({"xdotool", "click", "1"}, xvfb.display());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  // A click may first only bring the dialog the focus.
  std::vector<std::pair<int, int>> inputs;
  for (int attempt = 0; attempt < 3 && inputs.empty(); ++attempt) {
    click(tab_x, tab_y);
    plat::Surface paths = window_pixels("Preferences", xvfb.display(), run.root());
    plat::writePng(gvtest::testOutputPath("gelvara_prefs_paths_tab.png"), paths);
    inputs = white_boxes(paths, 100);
  }
  ASSERT_EQ(inputs.size(), 2u) << "the Log and Temporary inputs of the Paths tab";
  // The Temporary folder's input: its text goes, the new folder comes.
  click(inputs[1].first, inputs[1].second);
  gvtest::runTool({"xdotool", "key", "End"}, xvfb.display());
  std::vector<std::string> erase{"xdotool", "key"};
  for (int i = 0; i < 200; ++i) erase.push_back("BackSpace");
  gvtest::runTool(erase, xvfb.display());
  gvtest::runTool({"xdotool", "type", "--delay", "20", folder}, xvfb.display());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  plat::Surface typed = window_pixels("Preferences", xvfb.display(), run.root());
  plat::writePng(gvtest::testOutputPath("gelvara_prefs_paths.png"), typed);
  // OK, the first button of the bottom row, at the dialog's left; the
  // input keeps the focus.
  constexpr int kOkX = 50, kOkFromBottom = 12;
  click(kOkX, typed.height() - kOkFromBottom);
  bool closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    closed = gvtest::runTool({"xdotool", "search", "--onlyvisible", "--name", "^Preferences$"}, xvfb.display()) != 0;
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed) << "OK closes the dialog";
  keep_screen("gelvara_prefs_saved", xvfb.display(), run);
  EXPECT_NE(read_file_text(user_file).find("\ntmp path = " + folder + "\n"), std::string::npos) << read_file_text(user_file);

  ASSERT_TRUE(xdotool_until({"search", "--onlyvisible", "--name", "^Gelvara - ", "windowactivate", "--sync"},
                            xvfb.display(), 5));
  EXPECT_EQ(quit_by_key(program, xvfb.display()), 0);
  write_file_text(user_file, "auto_quick_guide = 0\nautostart wizard = 0\nmaximized = 0\n#End.\n");
}

// The field technician's option on a terminal: the program asks twice for
// the new field-service password without echoing it, stores only its hash
// in the installation's cutter settings and ends without a display.
TEST_F(Program, TheFieldServicePasswordOptionReadsTheWordWithoutEcho) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  pid_t pid = start_with({"--set-field-service-password"}, {"TMPDIR=" + dir, "XDG_RUNTIME_DIR=" + dir}, "", slave);
  ASSERT_GT(pid, 0);
  // The user types each line once its prompt shows; a guard of 60 s
  // against a program that never asks.
  auto read_until = [&](const std::string& until) {
    std::string shown;
    char c = 0;
    while (shown.find(until) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0 || ::read(master, &c, 1) != 1) break;
      shown.push_back(c);
    }
    return shown;
  };
  const std::string word = "Tech-Visit-7\n";
  std::string shown = read_until("password: ");
  ASSERT_EQ(::write(master, word.data(), word.size()), ssize_t(word.size()));
  shown += read_until("again: ");
  ASSERT_EQ(::write(master, word.data(), word.size()), ssize_t(word.size()));
  shown += read_until("changed.");
  EXPECT_TRUE(endedAs(wait_status(pid, 60), 0, 0)) << shown;
  ::close(master);
  ::close(slave);
  EXPECT_NE(shown.find("New field service password: "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Tech-Visit-7"), std::string::npos) << "echoed: " << shown;
  const std::string settings = read_file_text(shared_settings() + "/install.prm/SC_CalibSettings.prm");
  EXPECT_NE(settings.find("[Field Service]"), std::string::npos) << settings;
  EXPECT_NE(settings.find("kFieldServicePasswordHash = $y$"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("Tech-Visit"), std::string::npos) << settings;
  std::filesystem::remove_all(dir);
}
