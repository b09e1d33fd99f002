/*
 * Runs a Python script as a child process and exchanges data with it through two temporary files.
 * The input is written and closed first, then the child is started and waited for, its output is
 * read, and both files are removed before the exit status is judged.
 */
#include "numerics/tests/python_runner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace pyrun {

namespace {

const char kPython[] = "/usr/bin/python3";

std::string temp_file() {
  // An empty TMPDIR counts as unset.
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/gv_pyref_XXXXXX";
  // mkstemp overwrites the X characters in place and creates the file, so it needs a writable,
  // terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  close(fd);
  return name.data();
}

}  // namespace

std::string test_script(const char* name) { return std::string(GV_SOURCE_DIR) + "/numerics/tests/" + name; }

Status run(const std::string& script, const std::string& mode, const std::string& input, std::string* output,
           std::string* why) {
  output->clear();
  if (access(kPython, X_OK) != 0) {
    *why = "Debian's /usr/bin/python3 is not installed";
    return kUnavailable;
  }
  const std::string in = temp_file(), out = temp_file();
  if (in.empty() || out.empty()) {
    *why = "cannot create temporary files for the reference script";
    return kFailed;
  }
  {
    // The inner scope closes the stream, which flushes the input before the child opens it.
    std::ofstream f(in);
    f << input;
  }
  std::vector<std::string> args = {kPython, script, mode, in, out};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change until the child is started.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  // If starting or waiting fails, -1 ends up as kFailed below.
  if (posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid)
    status = -1;
  {
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    *output = s.str();
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    *why = "NumPy, SciPy or statsmodels is missing from /usr/bin/python3";
    return kUnavailable;
  }
  // Also covers a child ended by a signal, since its status is not zero either.
  if (status != 0) {
    *why = "the reference script " + script + " failed for " + mode;
    return kFailed;
  }
  return kOk;
}

}  // namespace pyrun
