// Runs one of the build's command-line tools (bench/tools, built with the
// benchmarks) with an argument vector, no shell, and reads back what it
// wrote to standard output and standard error and how it ended. A tool may
// be left running (ToolProcess) to be signalled and waited for, with a
// guard that kills one that never ends rather than hang the test.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_text.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace gvtest {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not start or did not exit by itself
  int signal = 0;   // the signal that ended it, 0 when none did
  bool hung = false;  // still running at the guard's end, and killed
  std::string out, err;
};

// The tool's path in the build that holds the test binaries, empty when the
// build has no such tool (a build without the benchmarks).
inline std::string buildTool(const std::string& name) {
  const std::string path = std::string(GV_TEST_OUTPUT_DIR) + "/../bench/" + name;
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// A started tool. Standard output goes to `stdout_path` when one is given
// (it must exist: /dev/full, say), else to a file read back at the end.
class ToolProcess {
 public:
  ToolProcess(const std::string& tool, const std::vector<std::string>& args, const std::string& stdout_path = "")
      : out_(stdout_path.empty() ? dir_.path("out") : stdout_path), err_(dir_.path("err")), own_out_(stdout_path.empty()) {
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(),
                                     own_out_ ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ToolProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether it still runs (false once it ended, or never started).
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    note(status);
    pid_ = -1;
    return false;
  }
  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Waits for the end; after `guard_seconds` (0: no guard) a tool still
  // running is killed and the run says it hung.
  ToolRun wait(int guard_seconds = 0) {
    if (pid_ > 0) {
      if (guard_seconds > 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
        while (running() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        if (pid_ > 0) {
          run_.hung = true;
          ::kill(pid_, SIGKILL);
        }
      }
      if (pid_ > 0) reap(0);
    }
    if (own_out_) run_.out = read_file_text(out_);
    run_.err = read_file_text(err_);
    return run_;
  }

 private:
  static constexpr int kPollMs = 20;
  void note(int status) {
    if (WIFEXITED(status) && !run_.hung) run_.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run_.signal = WTERMSIG(status);
  }
  void reap(int flags) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
    }
    if (got == pid_) note(status);
    pid_ = -1;
  }

  TempDir dir_{"tool_run"};
  std::string out_, err_;
  bool own_out_;
  pid_t pid_ = -1;
  ToolRun run_;
};

inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& args,
                       const std::string& stdout_path = "") {
  return ToolProcess(tool, args, stdout_path).wait();
}

}  // namespace gvtest
