#include "numerics/tests/scipy_oracle.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace oracle {

namespace {

const char* kPython = "/usr/bin/python3";

std::string temp_file(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/gv_oracle_XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), static_cast<int>(std::string(suffix).size()));
  if (fd < 0) return std::string();
  close(fd);
  return name.data();
}

}  // namespace

Status run(const std::string& command, const std::string& json, std::vector<double>& out,
           std::string& why) {
  out.clear();
  if (access(kPython, X_OK) != 0) {
    why = "Debian's /usr/bin/python3 is not installed";
    return kUnavailable;
  }
  const std::string input = temp_file(".json"), output = temp_file(".txt");
  if (input.empty() || output.empty()) {
    why = "cannot create temporary files for the SciPy oracle";
    return kFailed;
  }
  {
    std::ofstream f(input);
    f << json;
  }
  std::vector<std::string> args = {kPython,
                                   std::string(GV_SOURCE_DIR) + "/numerics/tests/scipy_oracle.py",
                                   command, input, output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid)
    status = -1;
  std::ifstream f(output);
  std::string word;
  while (f >> word) out.push_back(std::strtod(word.c_str(), nullptr));
  std::remove(input.c_str());
  std::remove(output.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    why = "NumPy or SciPy is missing from /usr/bin/python3";
    return kUnavailable;
  }
  if (status != 0) {
    why = "the SciPy oracle failed for " + command;
    return kFailed;
  }
  return kOk;
}

std::string array(const std::vector<double>& values) {
  std::ostringstream s;
  s.precision(17);
  s << '[';
  for (size_t i = 0; i < values.size(); ++i) s << (i ? "," : "") << values[i];
  s << ']';
  return s.str();
}

std::string points(const std::vector<double>& x, const std::vector<double>& y) {
  std::ostringstream s;
  s.precision(17);
  s << '[';
  for (size_t i = 0; i < x.size(); ++i) s << (i ? "," : "") << '[' << x[i] << ',' << y[i] << ']';
  s << ']';
  return s.str();
}

}  // namespace oracle
