// Times a reference implementation under Debian's python3: the script and
// its data go into files below $TMPDIR, /usr/bin/python3 runs the script on
// the data file and prints the seconds it took. 0 when a file cannot be
// written, python3 or a package it imports is missing, or it prints no
// number; both files are removed afterwards.
#pragma once
#include <time.h>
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

// The process's CPU time, for a counter beside the clock's.
inline double bench_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A script for bench_python_seconds: Python's csv module reads the data file
// (Windows-1252) into its rows, which must be `rows`; it prints the best of
// five reads by `clock` ("perf_counter" for the clock, "process_time" for
// the CPU time). The delimiter is a Python literal ("'\\t'", "':'").
inline std::string bench_csv_read_script(const std::string& clock, const std::string& delimiter, int rows) {
  return "import csv, sys, time\n"
         "best = 1e9\n"
         "for _ in range(5):\n"
         "    t = time." + clock + "()\n"
         "    with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
         "        rows = list(csv.reader(f, delimiter=" + delimiter + "))\n"
         "    best = min(best, time." + clock + "() - t)\n"
         "    assert len(rows) == " + std::to_string(rows) + "\n"
         "print(best)\n";
}
