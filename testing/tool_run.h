// Runs one of the build's command-line tools (bench/tools, built with the
// benchmarks) with an argument vector, no shell, and reads back what it
// wrote to standard output and standard error and how it ended.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/file_text.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace gvtest {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not start or did not exit by itself
  std::string out, err;
};

// The tool's path in the build that holds the test binaries, empty when the
// build has no such tool (a build without the benchmarks).
inline std::string buildTool(const std::string& name) {
  const std::string path = std::string(GV_TEST_OUTPUT_DIR) + "/../bench/" + name;
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& args) {
  ToolRun r;
  TempDir dir("tool_run");
  const std::string out = dir.path("out"), err = dir.path("err");
  std::vector<std::string> all = {tool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int status = 0;
  const bool started = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (started) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  r.out = read_file_text(out);
  r.err = read_file_text(err);
  return r;
}

}  // namespace gvtest
