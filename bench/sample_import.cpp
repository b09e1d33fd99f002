// The sample import of a tab-delimited file of 10,000 sample lines with 10
// attribute columns (values repeating within each column, as groups and
// doses do), each run into a fresh database. Beside it Python's csv module
// (Debian's python3, best of five, measured in the same run) reads the same
// file into rows; "ratio_csv_wall" and "ratio_csv_cpu" are our time over
// its, by the clock and by the process's CPU time (0 when python3 is
// missing). Target: at most 5x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_managers.h"
#include "bench/python_timing.h"
#include "quantities/sample_database.h"

namespace {

constexpr int kLines = 10000;
constexpr int kAttributes = 10;

bool write_samples(FILE* out) {
  std::string header = "sample";
  for (int a = 1; a <= kAttributes; ++a) header += "\tattribute " + std::to_string(a);
  if (std::fprintf(out, "%s\n", header.c_str()) < 0) return false;
  for (int i = 0; i < kLines; ++i) {
    std::string line = "patient " + std::to_string(100000 + i);
    for (int a = 1; a <= kAttributes; ++a) line += "\tvalue " + std::to_string((i * a + a) % (5 * a + 3));
    if (std::fprintf(out, "%s\n", line.c_str()) < 0) return false;
  }
  return true;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best of five reads, by the clock (perf_counter) or by the process's
// CPU time (process_time).
std::string csv_script(const std::string& clock) {
  std::string script = R"PY(
import csv, sys, time
best = 1e9
for _ in range(5):
    t = time.CLOCK()
    with open(sys.argv[1], newline="") as f:
        rows = list(csv.reader(f, delimiter="\t"))
    best = min(best, time.CLOCK() - t)
    assert len(rows) == 10001
print(best)
)PY";
  for (std::size_t at; (at = script.find("CLOCK")) != std::string::npos;) script.replace(at, 5, clock);
  return script;
}

void BM_ImportSampleLines(benchmark::State& state) {
  bench_ensure_managers();
  const std::string path = bench_temp_path("samples.txt");
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!out || !write_samples(out.get())) {
      state.SkipWithError("the sample file cannot be written");
      return;
    }
  }
  double wall = 0, cpu = 0;
  SampleImportCounts counts;
  for (auto _ : state) {
    SampleDatabase db;
    const double c = cpu_seconds();
    const auto w = std::chrono::steady_clock::now();
    counts = db.mImportLines(path, {});
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count();
    cpu += cpu_seconds() - c;
    if (counts.samples != kLines) state.SkipWithError("not every line was imported");
  }
  std::remove(path.c_str());
  const double python_wall = bench_python_seconds("sample_import_wall", csv_script("perf_counter").c_str(), write_samples);
  const double python_cpu = bench_python_seconds("sample_import_cpu", csv_script("process_time").c_str(), write_samples);
  const double runs = double(state.iterations());
  state.counters["lines"] = kLines;
  state.counters["cpu_ms"] = cpu / runs * 1e3;
  state.counters["python_csv_wall_ms"] = python_wall * 1e3;
  state.counters["python_csv_cpu_ms"] = python_cpu * 1e3;
  state.counters["ratio_csv_wall"] = python_wall > 0 ? wall / runs / python_wall : 0;
  state.counters["ratio_csv_cpu"] = python_cpu > 0 ? cpu / runs / python_cpu : 0;
}
BENCHMARK(BM_ImportSampleLines)->Unit(benchmark::kMillisecond);

}  // namespace
