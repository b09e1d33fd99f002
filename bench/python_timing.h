// Times a reference implementation under Debian's python3: the script and
// its data go into files below $TMPDIR, /usr/bin/python3 runs the script on
// the data file and prints the seconds it took. 0 when a file cannot be
// written, python3 or a package it imports is missing, or it prints no
// number; both files are removed afterwards.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

inline std::string bench_temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

inline double bench_python_seconds(const std::string& tag, const char* script,
                                   const std::function<bool(FILE*)>& write_data) {
  const std::string data = bench_temp_path(tag + ".txt"), code = bench_temp_path(tag + ".py");
  bool written = false;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(data.c_str(), "w"), &std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> py(std::fopen(code.c_str(), "w"), &std::fclose);
    written = out && py && std::fputs(script, py.get()) >= 0 && write_data(out.get());
  }
  double seconds = 0;
  if (written) {
    const std::string cmd = "/usr/bin/python3 '" + code + "' '" + data + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
    if (!p || std::fscanf(p.get(), "%lf", &seconds) != 1) seconds = 0;
  }
  std::remove(data.c_str());
  std::remove(code.c_str());
  return seconds;
}
