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

// A script for bench_python_seconds: the data file's rows, as Python's csv
// module reads them with the delimiter (a Python literal, as above), written
// by csv.writer with that delimiter and "\r\n" line ends to a file of its
// own, flushed and synced; it prints the best of five writes by the clock
// and removes its file. Reading the rows is not timed.
inline std::string bench_csv_write_script(const std::string& delimiter) {
  return "import csv, os, sys, time\n"
         "with open(sys.argv[1], newline='') as f:\n"
         "    rows = list(csv.reader(f, delimiter=" + delimiter + "))\n"
         "out = sys.argv[1] + '.py.txt'\n"
         "best = 1e9\n"
         "for _ in range(5):\n"
         "    t = time.perf_counter()\n"
         "    with open(out, 'w', newline='') as f:\n"
         "        csv.writer(f, delimiter=" + delimiter + ", lineterminator='\\r\\n').writerows(rows)\n"
         "        f.flush(); os.fsync(f.fileno())\n"
         "    best = min(best, time.perf_counter() - t)\n"
         "os.remove(out)\n"
         "print(best)\n";
}

// Python's csv.writer writing the rows of a file of ours again
// (bench_csv_write_script): its best time in seconds, 0 as above or when
// our file cannot be read.
inline double bench_python_csv_writer_seconds(const std::string& tag, const std::string& our_file,
                                              const std::string& delimiter) {
  return bench_python_seconds(tag, bench_csv_write_script(delimiter).c_str(), [&our_file](FILE* out) {
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(our_file.c_str(), "rb"), &std::fclose);
    if (!in) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
      if (std::fwrite(buffer, 1, n, out) != n) return false;
    return true;
  });
}
