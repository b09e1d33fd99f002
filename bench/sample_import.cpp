// The sample import of a tab-delimited file, each run into a fresh
// database:
// - BM_ImportSampleLines: 10,000 sample lines with 10 attribute columns
//   (values repeating within each column, as groups and doses do); target
//   at most 5x.
// - BM_ImportGelLines: 5,000 lines with an image column, two gels of the
//   experiment to each of 2,500 samples and 3 attributes, which moves every
//   gel to its line's sample; target at most 2x.
// Beside each, Python's csv module (Debian's python3, best of five,
// measured in the same run) reads the same file into rows; "ratio_csv_wall"
// and "ratio_csv_cpu" are our mean time over its, by the clock and by the
// process's CPU time, "ratio_best_csv_wall" and "ratio_best_csv_cpu" our
// best run over its, the same measure on both sides, which a busy machine
// moves least (0 when python3 is missing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_managers.h"
#include "bench/python_timing.h"
#include "quantities/sample_database.h"
#include "workset/items/file_item.h"

namespace {

constexpr int kLines = 10000;
constexpr int kAttributes = 10;
constexpr int kGelLines = 5000;
constexpr int kGelsPerSample = 2;
constexpr int kGelAttributes = 3;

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

std::string gel_name(int i) { return "gel " + std::to_string(10000 + i); }

bool write_gels(FILE* out) {
  if (std::fprintf(out, "image\tsample\tTreatment\tDose\tWeek\n") < 0) return false;
  for (int i = 0; i < kGelLines; ++i) {
    const int sample = i / kGelsPerSample;
    if (std::fprintf(out, "%s v1\tpatient %d\tgroup %d\t%d \xB5g\t%d\n", gel_name(i).c_str(), 100000 + sample,
                     sample % 4, 5 * (sample % 6), sample % 12) < 0)
      return false;
  }
  return true;
}

// A gel's scan, with an identity of its own as the experiment's members
// have.
class BenchScanItem : public WsFileItem {
 public:
  BenchScanItem(const std::string& name, uint64_t id) : WsFileItem(WS_KIND_SCAN, 2, name, 1, 1, 1, 0), m_id(id) {}
  ~BenchScanItem() override { mBeginDestruction(); }
  uint64_t mGetImageId() const override { return m_id; }

 private:
  uint64_t m_id;
};


void run_import(benchmark::State& state, const char* tag, bool (*write)(FILE*), int lines, int samples,
                const std::vector<Wsitem*>& items) {
  bench_ensure_managers();
  const std::string path = bench_temp_path(std::string(tag) + ".txt");
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!out || !write(out.get())) {
      state.SkipWithError("the sample file cannot be written");
      return;
    }
  }
  double wall = 0, cpu = 0;
  double best_wall = std::numeric_limits<double>::infinity(), best_cpu = best_wall;
  SampleImportCounts counts;
  for (auto _ : state) {
    SampleDatabase db;
    const double c = bench_cpu_seconds();
    const auto w = std::chrono::steady_clock::now();
    counts = db.mImportLines(path, items);
    const double run_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count();
    const double run_cpu = bench_cpu_seconds() - c;
    wall += run_wall, cpu += run_cpu;
    best_wall = std::min(best_wall, run_wall), best_cpu = std::min(best_cpu, run_cpu);
    if (counts.samples != samples) state.SkipWithError("not every line was imported");
  }
  std::remove(path.c_str());
  const std::string wall_tag = std::string(tag) + "_wall", cpu_tag = std::string(tag) + "_cpu";
  const std::string tab = "'\\t'";
  const double python_wall =
      bench_python_seconds(wall_tag, bench_csv_read_script("perf_counter", tab, lines + 1).c_str(), write);
  const double python_cpu =
      bench_python_seconds(cpu_tag, bench_csv_read_script("process_time", tab, lines + 1).c_str(), write);
  const double runs = double(state.iterations());
  state.counters["lines"] = lines;
  state.counters["cpu_ms"] = cpu / runs * 1e3;
  state.counters["best_cpu_ms"] = best_cpu * 1e3;
  state.counters["python_csv_wall_ms"] = python_wall * 1e3;
  state.counters["python_csv_cpu_ms"] = python_cpu * 1e3;
  state.counters["ratio_csv_wall"] = python_wall > 0 ? wall / runs / python_wall : 0;
  state.counters["ratio_csv_cpu"] = python_cpu > 0 ? cpu / runs / python_cpu : 0;
  state.counters["ratio_best_csv_wall"] = python_wall > 0 ? best_wall / python_wall : 0;
  state.counters["ratio_best_csv_cpu"] = python_cpu > 0 ? best_cpu / python_cpu : 0;
}

void BM_ImportSampleLines(benchmark::State& state) {
  run_import(state, "sample_import", write_samples, kLines, kLines, {});
}
BENCHMARK(BM_ImportSampleLines)->Unit(benchmark::kMillisecond);

void BM_ImportGelLines(benchmark::State& state) {
  std::vector<std::unique_ptr<BenchScanItem>> gels;
  std::vector<Wsitem*> items;
  for (int i = 0; i < kGelLines; ++i) {
    gels.push_back(std::make_unique<BenchScanItem>(gel_name(i), 0x60000 + uint64_t(i)));
    items.push_back(gels.back().get());
  }
  run_import(state, "gel_import", write_gels, kGelLines, kGelLines / kGelsPerSample, items);
}
BENCHMARK(BM_ImportGelLines)->Unit(benchmark::kMillisecond);

}  // namespace
