/*
 * Drives the log and the debug printer, then compares the log file and the captured debugger text
 * with what each call should have left there. The log and its switches belong to the whole
 * process, so the fixture resets them before and after each test and points HOME at a directory of
 * its own. The environment switch needs a new process: the last test spawns this binary again, and
 * the initializer of g_child does the writing and exits before any test starts.
 */
#include "foundation/debug_log.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/system_error.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

// Run as the child of EnvironmentSwitchesLoggingOn, the binary writes one
// line through the printer and ends before any test starts.
const bool g_child = [] {
  // Only the spawning test sets this variable, and it sets GELVARA_DEBUG_LOG along with it, so the
  // strcmp below gets a real string.
  if (!std::getenv("GV_DEBUG_LOG_CHILD")) return false;
  dbg_printf("line from the child\n");
  int rc = 0;
  // Flushed per write: the line is there before the log is closed.
  if (std::strcmp(std::getenv("GELVARA_DEBUG_LOG"), "flush") == 0 &&
      read_file_text(log_path()).find("line from the child") == std::string::npos)
    rc = 3;
  // _Exit runs no destructors or exit handlers, so the log must be closed first or text still held
  // in a buffer could be lost. The exit code carries the verdict to the parent.
  log_close();
  std::_Exit(rc);
}();

// Points HOME at a fresh directory and leaves logging off with no log open.
class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    log_reset_for_tests();
    log_set_logging(false);
    log_set_flush(false);
    plat::startDebugCapture();
  }
  // Runs before the fixture's members are destroyed, so the log is closed while its directory
  // still exists.
  void TearDown() override {
    log_reset_for_tests();
    log_set_logging(false);
    log_set_flush(false);
    plat::stopDebugCapture();
  }
  std::string logPath() const { return home + "/debuglog"; }

  // The order matters: home is taken from homeDir, and homeSetting from home. On the way out HOME
  // is put back before the directory object goes.
  TempDir homeDir{"log_test"};
  const std::string home = homeDir.root();
  ScopedEnv homeSetting{"HOME", home};
};

TEST_F(DebugLog, LoggingOffWritesNoFileButReachesTheDebugger) {
  log_puts("puts\n");
  log_printf("printf %d\n", 1);
  // Unlike dbg_printf, this call is silent everywhere while logging is off, so its text is missing
  // from the captured output too.
  dbg_printf_logging("only when logging %d\n", 2);
  EXPECT_EQ(log_open(), nullptr);
  EXPECT_EQ(log_file(), nullptr);
  dbg_printf("to the debugger %s\n", "always");
  EXPECT_FALSE(path_exists(logPath()));
  EXPECT_EQ(plat::debugCaptured(), "to the debugger always\n");
}

TEST_F(DebugLog, LoggingOnWritesTheLogWithItsOpeningLine) {
  log_set_logging(true);
  // The file is read below while the log is still open, so each write has to reach it at once.
  log_set_flush(true);
  log_puts("first\n");
  log_printf("second %d\n", 2);
  dbg_printf("third %s\n", "line");
  dbg_printf_logging("fourth\n");
  // With the flush switch on everything is in the file before it closes.
  std::string text = read_file_text(logPath());
  std::regex expected(
      "Log opened at [A-Z][a-z]+ [0-9]{2}, [0-9]{4}\n"
      "first\nsecond 2\nthird line\nfourth\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_EQ(plat::debugCaptured(), "third line\nfourth\n");
  EXPECT_STREQ(log_path(), logPath().c_str());
}

TEST_F(DebugLog, OpeningTruncatesAnOldLog) {
  { std::ofstream(logPath()) << "stale text from an earlier run\n"; }
  log_set_logging(true);
  // No log_open is needed first: the first write opens the log, and that empties the old file.
  log_puts("fresh\n");
  log_close();
  std::string text = read_file_text(logPath());
  EXPECT_EQ(text.find("stale"), std::string::npos);
  EXPECT_EQ(text.substr(0, 14), "Log opened at ");
  EXPECT_NE(text.find("\nfresh\n"), std::string::npos);
}

TEST_F(DebugLog, AnOpenLogKeepsReceivingAfterTheSwitchGoesOff) {
  log_set_logging(true);
  ASSERT_NE(log_open(), nullptr);
  // The switch is tested by log_puts, while dbg_printf writes to whatever log is open. That is why
  // only one of the two lines below arrives.
  log_set_logging(false);
  dbg_printf("still logged\n");
  log_puts("not logged\n");
  log_close();
  std::string text = read_file_text(logPath());
  EXPECT_NE(text.find("still logged\n"), std::string::npos);
  EXPECT_EQ(text.find("not logged"), std::string::npos);
}

TEST_F(DebugLog, UnwritableHomeLogsToTheNullDevice) {
  std::string missing = home + "/no/such/dir";
  homeSetting.set(missing);
  log_set_logging(true);
  EXPECT_NE(log_open(), nullptr);  // the null device
  log_printf("discarded %d\n", 1);
  dbg_printf("debugger only\n");
  EXPECT_FALSE(path_exists(missing + "/debuglog"));
  // Opening the log must not create the missing directories either.
  EXPECT_FALSE(path_exists(missing));
  EXPECT_EQ(plat::debugCaptured(), "debugger only\n");
}

TEST_F(DebugLog, HomeTooLongForTheLogPathGivesNoLog) {
  std::string longHome = home + "/" + std::string(130, 'd');
  homeSetting.set(longHome);
  EXPECT_STREQ(log_path(), "");
  log_set_logging(true);
  EXPECT_NE(log_open(), nullptr);  // the null device
  log_puts("discarded\n");
  homeSetting.set(std::nullopt);
  // With HOME unset the path falls back to /tmp. log_path follows the current HOME even while the
  // null device is the open log.
  EXPECT_STREQ(log_path(), "/tmp/debuglog");
}

TEST_F(DebugLog, LongTextsAreCutOnlyForTheDebugger) {
  log_set_logging(true);
  std::string longText(1500, 'x');
  dbg_printf("%s\n", longText.c_str());
  log_close();
  // The line has 1501 characters with its newline. The debugger gets the first 1023, so the
  // newline is cut off as well, while the file gets all of them.
  EXPECT_EQ(plat::debugCaptured(), std::string(1023, 'x'));
  std::string text = read_file_text(logPath());
  EXPECT_NE(text.find(longText + "\n"), std::string::npos);
}

TEST_F(DebugLog, ErrorBoxIsTitledAndCut) {
  plat::clearErrorBoxes();
  // An empty function takes the place of the real display, so the test does not show a box. The
  // boxes are still recorded for the checks below.
  plat::setErrorBoxShower([](const char*, const char*) {});
  error_box_printf("Cannot start: %s (%d)", "no memory", 12);
  std::string longText(2000, 'e');
  error_box_printf("%s", longText.c_str());
  plat::setErrorBoxShower(nullptr);
  const auto& boxes = plat::errorBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "The Larimont Vizezi");
  EXPECT_EQ(boxes[0].text, "Cannot start: no memory (12)");
  EXPECT_EQ(boxes[1].text, std::string(1027, 'e'));
  plat::clearErrorBoxes();
}

TEST_F(DebugLog, SystemErrorTexts) {
  // A code other than 0 is looked up itself, and 0 stands for the last error set. A code without a
  // text falls back to a line that gives its number.
  const struct {
    int code;
    int last;
    const char* expected;
  } cases[] = {
      {ENOENT, 0, "No such file or directory\n"},
      {0, EACCES, "Permission denied\n"},
      {99999, 0, "Format message failed.  Error: 99999\n"},
  };
  for (const auto& c : cases) {
    plat::startDebugCapture();
    plat::setLastError(c.last);
    log_win32_error(c.code);
    EXPECT_EQ(plat::debugCaptured(), c.expected) << c.code;
  }
}

// The environment switch is read once per process, so it is checked in a
// child run of this same binary.
TEST_F(DebugLog, EnvironmentSwitchesLoggingOn) {
  const struct {
    const char* value;
    bool logged;
  } cases[] = {{"1", true}, {"flush", true}, {"0", false}, {"", false}};
  for (const auto& c : cases) {
    // The log of the previous case must go, or path_exists would answer for the wrong child.
    std::remove(logPath().c_str());
    // These three strings are the child's whole environment, so no setting of the calling shell
    // can change the outcome. envp points into them, so env must stay unchanged until the spawn.
    std::vector<std::string> env = {"HOME=" + home, std::string("GELVARA_DEBUG_LOG=") + c.value,
                                    "GV_DEBUG_LOG_CHILD=1"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The link is resolved in the new process before it loads another program, so it still names
    // this test binary.
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, exe, &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(rc, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Code 3 means that the flush case found its line missing from the file while the log was
    // still open.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.value;
    EXPECT_EQ(path_exists(logPath()), c.logged) << c.value;
    if (c.logged) {
      EXPECT_NE(read_file_text(logPath()).find("\nline from the child\n"), std::string::npos)
          << c.value;
    }
  }
}

}  // namespace
