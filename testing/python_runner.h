// Runs a reference script under Debian's system python3 (never the python3
// on PATH) with an input file, and reads back the text it writes.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "testing/file_text.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace pyrun {

inline constexpr const char* kPython = "/usr/bin/python3";

inline bool python_available() { return ::access(kPython, X_OK) == 0; }

// Not "Status": Xlib defines that name as a macro.
enum RunStatus { kOk, kUnavailable, kFailed };

// The exit status by which a script says that a Python package it needs is
// missing.
inline constexpr int kPackageMissing = 3;

// Runs /usr/bin/python3 <script> <mode> <input file> <output file>. A script
// that exits with kPackageMissing gives kUnavailable.
inline RunStatus run(const std::string& script, const std::string& mode, const std::string& input,
                  std::string* output, std::string* why) {
  output->clear();
  if (!python_available()) {
    *why = "Debian's /usr/bin/python3 is not installed";
    return kUnavailable;
  }
  TempDir dir("pyref");
  const std::string in = dir.path("input"), out = dir.path("output");
  if (!write_file_text(in, input)) {
    *why = "cannot write the input of the reference script to " + in;
    return kFailed;
  }
  std::vector<std::string> args = {kPython, script, mode, in, out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  *output = read_file_text(out);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kPackageMissing) {
    *why = "NumPy, SciPy or statsmodels is missing from /usr/bin/python3";
    return kUnavailable;
  }
  if (status != 0) {
    *why = "the reference script " + script + " failed for " + mode;
    return kFailed;
  }
  return kOk;
}

// The path of a file of the source tree, such as a test's script.
inline std::string source_file(const std::string& relative) {
  return std::string(GV_SOURCE_DIR) + "/" + relative;
}

// Numbers as a JSON array, each with the digits that read back exactly.
inline std::string json_numbers(const std::vector<double>& values) {
  std::ostringstream out;
  out.precision(17);
  out << "[";
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  out << "]";
  return out.str();
}

}  // namespace pyrun
