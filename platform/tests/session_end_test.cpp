// Files the process must not leave behind go however it ends: each way of
// ending runs in a child process, which registers a file and a folder and
// then ends that way; the parent looks for them afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/session_end.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string tempFolder() {
  char pattern[] = "/tmp/gv_session_end_XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "";
}

void throwing() { throw std::runtime_error("an error nothing caught"); }
// What an exception leaving main comes to.
void escape() noexcept { throwing(); }

struct Ending {
  const char* name;
  std::function<void()> end;
  int signal;  // the signal the child dies of, or 0: it exits with status 0
};

// A child that registers `file` and `folder` (with a file and a folder in
// it), then ends as told. Returns its wait status.
int runChild(const std::string& file, const std::string& folder, const std::function<void()>& end) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit noCore{0, 0};  // the aborts and SIGQUIT leave no core file behind
    setrlimit(RLIMIT_CORE, &noCore);
    std::ofstream(file) << "scratch";
    mkdir(folder.c_str(), 0700);
    mkdir((folder + "/cache").c_str(), 0700);
    std::ofstream(folder + "/fonts.conf") << "conf";
    std::ofstream(folder + "/cache/a.cache-9") << "cache";
    if (!plat::removeAtEnd(file) || !plat::removeAtEnd(folder, true)) _exit(90);
    end();
    _exit(91);  // the ending did not end the process
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST(SessionEnd, RegisteredFilesGoHoweverTheProcessEnds) {
  const Ending endings[] = {
      {"exit", [] { std::exit(0); }, 0},
      {"uncaught exception", [] { escape(); }, SIGABRT},
      {"abort", [] { std::abort(); }, SIGABRT},
      {"SIGINT", [] { raise(SIGINT); }, SIGINT},
      {"SIGQUIT", [] { raise(SIGQUIT); }, SIGQUIT},
      {"SIGTERM with nothing to ask",
       [] {
         plat::installSessionEndSignals();
         plat::setSessionEndQueried(false);
         raise(SIGTERM);
       },
       SIGTERM},
      {"SIGHUP with nothing to ask",
       [] {
         plat::installSessionEndSignals();
         plat::setSessionEndQueried(false);
         raise(SIGHUP);
       },
       SIGHUP},
      {"SIGTERM without the session-end handlers", [] { raise(SIGTERM); }, SIGTERM},
      {"_Exit after the removals",
       [] {
         plat::removeAtEndNow();
         std::_Exit(0);
       },
       0},
  };
  std::string dir = tempFolder();
  ASSERT_FALSE(dir.empty());
  for (const Ending& e : endings) {
    std::string file = dir + "/qvmwork.1", folder = dir + "/gelvara-fonts-1";
    int status = runChild(file, folder, e.end);
    if (e.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == e.signal)
          << e.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e.name << ": status " << status;
    }
    EXPECT_FALSE(exists(file)) << e.name;
    EXPECT_FALSE(exists(folder)) << e.name;
    std::filesystem::remove_all(folder);
    std::filesystem::remove(file);
  }
  rmdir(dir.c_str());
}

TEST(SessionEnd, AQueriedSigtermLeavesTheFilesToTheEndOfTheRun) {
  std::string dir = tempFolder();
  ASSERT_FALSE(dir.empty());
  std::string file = dir + "/socket", folder = dir + "/folder";
  int status = runChild(file, folder, [&] {
    if (plat::installSessionEndSignals() < 0) _exit(92);
    plat::setSessionEndQueried(true);
    raise(SIGTERM);
    // The query waits in the pipe; the files stay while the program runs.
    if (!plat::takeSessionEnd() || !exists(file) || !exists(folder)) _exit(93);
    std::exit(0);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(folder));
  rmdir(dir.c_str());
}

TEST(SessionEnd, OnlyTheOwnerRemovesAndKeptPathsStay) {
  std::string dir = tempFolder();
  ASSERT_FALSE(dir.empty());
  std::string file = dir + "/owned", folder = dir + "/kept";
  int status = runChild(file, folder, [&] {
    // A forked child inherits the list but not the files.
    pid_t grandchild = fork();
    if (grandchild == 0) std::exit(0);
    int s = 0;
    waitpid(grandchild, &s, 0);
    if (!exists(file) || !exists(folder)) _exit(94);
    plat::keepAtEnd(folder);
    std::exit(0);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(exists(file));
  EXPECT_TRUE(exists(folder + "/cache/a.cache-9")) << "a path the owner kept was removed";
  std::filesystem::remove_all(dir);
}
