#include "numerics/tests/python_reference.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace pyref {

namespace {

const char kPython[] = "/usr/bin/python3";

void write_number(std::ostream& out, double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  out << buffer;
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

}  // namespace

Result run(const std::string& mode, const std::vector<Case>& cases) {
  Result result;
  if (access(kPython, X_OK) != 0) {
    result.reason = "Debian's /usr/bin/python3 is not installed";
    return result;
  }
  std::string base = temp_dir() + "/gv_numerics_ref_XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    result.reason = "cannot create a temporary file in " + temp_dir();
    return result;
  }
  close(fd);
  const std::string input(name.data());
  const std::string output = input + ".out";
  {
    std::ofstream out(input);
    out << "[";
    for (std::size_t c = 0; c < cases.size(); ++c) {
      out << (c ? ",{" : "{");
      bool first = true;
      for (const auto& [key, values] : cases[c].arrays) {
        out << (first ? "" : ",") << '"' << key << "\":[";
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (i) out << ",";
          write_number(out, values[i]);
        }
        out << "]";
        first = false;
      }
      for (const auto& [key, value] : cases[c].scalars) {
        out << (first ? "" : ",") << '"' << key << "\":";
        write_number(out, value);
        first = false;
      }
      out << "}";
    }
    out << "]\n";
  }
  const std::string script = std::string(GV_SOURCE_DIR) + "/numerics/tests/reference_fits.py";
  std::vector<std::string> args = {kPython, script, mode, input, output};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid) {
    result.reason = "cannot run " + std::string(kPython);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    result.reason = "python3-scipy, python3-statsmodels or python3-numpy is missing";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.available = true;
    result.reason = "reference script failed for mode " + mode;
  } else {
    result.available = true;
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<double> row;
      double v;
      while (fields >> v) row.push_back(v);
      result.rows.push_back(row);
    }
    if (result.rows.size() != cases.size()) result.reason = "reference script gave too few rows";
  }
  std::remove(input.c_str());
  std::remove(output.c_str());
  return result;
}

}  // namespace pyref
