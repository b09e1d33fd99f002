// The annotation import of 3,000 comma-delimited lines into 30 categories:
// every line holds a master spot's number in its four-digit form and one
// text for each category, each run into the same categories emptied
// before (90,000 entries made). Beside it, Python's csv module (Debian's
// python3, best of five, measured in the same run) reads the same file into
// rows; "ratio_csv_wall" and "ratio_csv_cpu" are our mean time over its, by
// the clock and by the process's CPU time, "ratio_best_csv_wall" and
// "ratio_best_csv_cpu" our best run over its (0 when python3 is missing).
// Target: at most 3x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "annotations/annotation_import.h"
#include "annotations/annotations_install.h"
#include "annotations/spot_annotations.h"
#include "bench/panel_bench.h"
#include "bench/python_timing.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "foundation/large_memory.h"
#include "window/services/command_services.h"
#include "workset/items/file_item.h"

namespace {

constexpr int kLines = 3000;
constexpr int kCategories = 30;
// Spots fill the grid's cells 30 at a time: serials below 100, which the
// four-digit form can address.
constexpr int kSpotsPerCell = 30;
constexpr std::size_t kPool = 104857600;

int32_t spot_number(int i) { return (i / kSpotsPerCell) * kSspCellFactor + i % kSpotsPerCell + 1; }

bool write_lines(FILE* out) {
  for (int i = 0; i < kLines; ++i) {
    std::string line = ssp_format(spot_number(i));
    for (int c = 0; c < kCategories; ++c) line += ",protein " + std::to_string(c) + "-" + std::to_string(i);
    line += "\r\n";
    if (std::fputs(line.c_str(), out) < 0) return false;
  }
  return true;
}

struct Silent : CommandServices {
  void mAlert(int, const char*, const char*, Gvrwin*) override {}
};

class QuietItem : public WsFileItem {
 public:
  QuietItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "bench", 1, 1, 1, 0) {}
  void mAuditCommand(int32_t, int, const WsAuditDetails&) override {}
};

// The large memory manager the experiment's lists live in: set up before
// the experiment is made.
struct LargeMemory {
  LargeMemory() {
    if (!qvm_is_setup() && qvm_setup(kPool, nullptr, nullptr, nullptr, nullptr, nullptr)) std::abort();
  }
};

struct Experiment {
  Experiment() {
    master->mAllocSpotArrays(kLines, kGspOptionNoGelRecord);
    master->totspots = int16_t(kLines);
    for (int i = 0; i < kLines; ++i) {
      master->set[i] = GSP_VALID;
      master->sspnum[i] = spot_number(i);
    }
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->m_gsp = master.get();
    set.m_item = &item;
    // The experiment's own store, as the program makes it.
    annotations_install_services();
    store = annot_store_of(&set);
    if (!store) std::abort();
    for (int c = 0; c < kCategories; ++c) store->mAddCategory(("Category " + std::to_string(c)).c_str(), 0);
  }
  LargeMemory memory;
  GelSpotsPtr master{gsp_create()};
  MatchSet set{false};
  QuietItem item;
  CSpotAnnotStore* store = nullptr;
};

void BM_ImportAnnotationLines(benchmark::State& state) {
  panelbench::set_up();
  Silent silent;
  app_set_commands(&silent);
  const std::string path = bench_temp_path("annotation_import.txt");
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!out || !write_lines(out.get())) {
      state.SkipWithError("the import file cannot be written");
      return;
    }
  }
  Experiment e;
  double wall = 0, cpu = 0;
  double best_wall = std::numeric_limits<double>::infinity(), best_cpu = best_wall;
  for (auto _ : state) {
    for (int c = 0; c < e.store->mCount(); ++c) e.store->mCategoryAt(c)->mDeleteAllAnnotations();
    CImportAnnotations panel(&e.set);
    if (!panel.mOpenPath(path, nullptr)) state.SkipWithError("the import file cannot be read");
    panel.mSetFirstLineIsHeader(false);
    for (int c = 0; c < kCategories; ++c) panel.mRelate(c + 1, e.store->mCategoryAt(c));
    const double c0 = bench_cpu_seconds();
    const auto w = std::chrono::steady_clock::now();
    const int made = panel.mImport(nullptr);
    const double run_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count();
    const double run_cpu = bench_cpu_seconds() - c0;
    wall += run_wall, cpu += run_cpu;
    best_wall = std::min(best_wall, run_wall), best_cpu = std::min(best_cpu, run_cpu);
    if (made != kLines * kCategories) state.SkipWithError("not every field was imported");
  }
  std::remove(path.c_str());
  const std::string comma = "','";
  const double python_wall = bench_python_seconds("annotation_import_wall",
                                                  bench_csv_read_script("perf_counter", comma, kLines).c_str(),
                                                  write_lines);
  const double python_cpu = bench_python_seconds("annotation_import_cpu",
                                                 bench_csv_read_script("process_time", comma, kLines).c_str(),
                                                 write_lines);
  app_set_commands(nullptr);
  const double runs = double(state.iterations());
  state.counters["entries"] = kLines * kCategories;
  state.counters["cpu_ms"] = cpu / runs * 1e3;
  state.counters["best_cpu_ms"] = best_cpu * 1e3;
  state.counters["python_csv_wall_ms"] = python_wall * 1e3;
  state.counters["python_csv_cpu_ms"] = python_cpu * 1e3;
  state.counters["ratio_csv_wall"] = python_wall > 0 ? wall / runs / python_wall : 0;
  state.counters["ratio_csv_cpu"] = python_cpu > 0 ? cpu / runs / python_cpu : 0;
  state.counters["ratio_best_csv_wall"] = python_wall > 0 ? best_wall / python_wall : 0;
  state.counters["ratio_best_csv_cpu"] = python_cpu > 0 ? best_cpu / python_cpu : 0;
}
BENCHMARK(BM_ImportAnnotationLines)->Unit(benchmark::kMillisecond);

}  // namespace
