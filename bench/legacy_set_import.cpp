// The import of an older experiment's analysis set file of 10,000 spot
// lines ("ssp:index;", every spot of a master of 10,000 spots once, in a
// shuffled order, behind the key lines) into a set. Beside it Python's csv
// module (Debian's python3, best of five, measured in the same run) reads
// the same file into rows; "ratio_csv_wall" and "ratio_csv_cpu" are our
// time over its, by the clock and by the process's CPU time (0 when python3
// is missing). Target: at most 2x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/legacy_set_files.h"
#include "bench/bench_managers.h"
#include "bench/python_timing.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"

namespace {

constexpr int kSpots = 10000;
constexpr int kFirstSsp = 1001;
// The key lines before the spot lines.
constexpr int kKeyLines = 4;
constexpr const char* kSetName = "picked";

std::vector<int> spot_order() {
  std::vector<int> order(kSpots);
  for (int i = 0; i < kSpots; ++i) order[std::size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(29));
  return order;
}

bool write_set(FILE* out) {
  if (std::fprintf(out,
                   "set type = Arbitrary\noperand type = gels\noperator = no spots\n"
                   "description = spots picked by hand\n") < 0)
    return false;
  for (int spot : spot_order())
    if (std::fprintf(out, "%d:%d;\n", kFirstSsp + spot, spot) < 0) return false;
  return true;
}

struct Experiment {
  GelSpotsPtr master;
  std::unique_ptr<MatchSet> set;
};

std::unique_ptr<Experiment> experiment(const std::string& directory) {
  auto e = std::make_unique<Experiment>();
  e->set = std::make_unique<MatchSet>(false);
  MatchSet& set = *e->set;
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_dataDirectory = directory;
  e->master.reset(gsp_create());
  GelSpots* gs = e->master.get();
  if (!gs || gs->mAllocSpotArrays(kSpots, kGspOptionNoGelRecord) < 0) return nullptr;
  gs->totspots = int16_t(kSpots);
  for (int i = 0; i < kSpots; ++i) {
    gs->set[i] = GSP_VALID;
    gs->sspnum[i] = kFirstSsp + i;
  }
  set.m_master->m_gsp = gs;
  return e;
}


void BM_ImportLegacySetOf10000Spots(benchmark::State& state) {
  bench_ensure_managers();
  const std::string directory = bench_temp_path("legacy_sets");
  const std::string path = directory + "/" + kSetName + kLegacyExtension;
  std::unique_ptr<Experiment> e = experiment(directory);
  bool written = e && ::mkdir(directory.c_str(), 0700) == 0;
  if (written) {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "w"), &std::fclose);
    written = out && write_set(out.get());
  }
  if (!written) {
    state.SkipWithError("the experiment or its set file cannot be made");
    return;
  }
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    e->set->m_analysisSets = std::make_unique<AnalysisSetManager>(e->set.get());
    AnalysisSetManager& manager = *aset_manager_of(e->set.get());
    std::string error;
    state.ResumeTiming();
    const double c = bench_cpu_seconds();
    const auto w = std::chrono::steady_clock::now();
    const int result = analysis_set_read_legacy_file(std::string(kSetName) + kLegacyExtension, manager, kSetName, error);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w).count();
    cpu += bench_cpu_seconds() - c;
    const AnalysisSet* made = manager.mGetSet(0);
    if (result != 0 || !made || made->mGetSpotCount() != uint32_t(kSpots)) state.SkipWithError("the set was not read whole");
  }
  e->set->m_analysisSets.reset();
  std::remove(path.c_str());
  ::rmdir(directory.c_str());
  const int rows = kSpots + kKeyLines;
  const double python_wall =
      bench_python_seconds("legacy_set_wall", bench_csv_read_script("perf_counter", "':'", rows).c_str(), write_set);
  const double python_cpu =
      bench_python_seconds("legacy_set_cpu", bench_csv_read_script("process_time", "':'", rows).c_str(), write_set);
  const double runs = double(state.iterations());
  state.counters["spots"] = kSpots;
  state.counters["cpu_ms"] = cpu / runs * 1e3;
  state.counters["python_csv_wall_ms"] = python_wall * 1e3;
  state.counters["python_csv_cpu_ms"] = python_cpu * 1e3;
  state.counters["ratio_csv_wall"] = python_wall > 0 ? wall / runs / python_wall : 0;
  state.counters["ratio_csv_cpu"] = python_cpu > 0 ? cpu / runs / python_cpu : 0;
}
BENCHMARK(BM_ImportLegacySetOf10000Spots)->Unit(benchmark::kMillisecond);

}  // namespace
