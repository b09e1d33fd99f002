// Statistical sets of a seeded experiment of 20 member gels (two replicate
// groups of 10) and 3,000 spots, evaluated by the pooled t-test and by the
// Mann-Whitney test, beside SciPy's vectorised ttest_ind and
// mannwhitneyu(axis=1, method="exact") on the same 3,000 x 20 matrix, timed
// once at start under Debian's python3 (best of three runs; reading the
// matrix not timed). The counter "ratio" is our time over SciPy's (0 when
// it is missing); the targets are at most 10 for the t-test and at most
// 0.5 for the Mann-Whitney test.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "bench/seeded_experiment.h"
#include "experiment/match_set.h"

namespace {

constexpr int kGelsPerGroup = 10;
constexpr int kSpots = 3000;
constexpr int kGroupA = 1, kGroupB = 2;

// The seeded experiment of the benchmark.
const SeededExperimentShape kShape{.gelsPerGroup = kGelsPerGroup, .spots = kSpots, .seed = 31, .noise = 0.2,
                                   .shiftedSpots = true, .groupA = kGroupA, .groupB = kGroupB};

constexpr const char* kScipyScript = R"PY(
import sys, time
try:
    import numpy as np
    from scipy import stats
except ImportError:
    sys.exit(3)
m = np.loadtxt(sys.argv[1])
a, b = m[:, :10], m[:, 10:]
def best(f):
    f()
    t = None
    for _ in range(3):
        start = time.perf_counter()
        f()
        e = time.perf_counter() - start
        t = e if t is None else min(t, e)
    return t
print(best(lambda: stats.ttest_ind(a, b, axis=1)))
print(best(lambda: stats.mannwhitneyu(a, b, axis=1, method="exact")))
)PY";

std::string bench_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

struct Reference {
  SeededExperiment experiment;
  double ttest_seconds = 0;
  double mannwhitney_seconds = 0;
};

void time_scipy(Reference& r) {
  const std::string data = bench_path("statistical_sets.txt"), script = bench_path("statistical_sets.py");
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(data.c_str(), "w"), &std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> py(std::fopen(script.c_str(), "w"), &std::fclose);
    if (!out || !py || std::fputs(kScipyScript, py.get()) < 0) return;
    for (int i = 0; i < kSpots; ++i) {
      for (const std::vector<float>& member : r.experiment.values)
        std::fprintf(out.get(), "%.9g ", double(member[std::size_t(i)]));
      std::fputc('\n', out.get());
    }
  }
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + data + "' 2>/dev/null";
  {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
    if (!p || std::fscanf(p.get(), "%lf %lf", &r.ttest_seconds, &r.mannwhitney_seconds) != 2)
      r.ttest_seconds = r.mannwhitney_seconds = 0;
  }
  std::remove(data.c_str());
  std::remove(script.c_str());
}

Reference& reference() {
  static Reference r = [] {
    Reference x;
    make_seeded_experiment(x.experiment, kShape);
    time_scipy(x);
    return x;
  }();
  return r;
}

void run_set(benchmark::State& state, int method, double reference_seconds) {
  Reference& r = reference();
  AnalysisSetManager* manager = aset_manager_of(r.experiment.set.get());
  StatisticalAnalysisSet set(manager, true);
  set.m_operandA.m_kind = set.m_operandB.m_kind = SpotQuanTypes::SQ_OPERAND_REPLICATES;
  set.m_operandA.m_id = spot_quan_replicate_group_id(kGroupA);
  set.m_operandB.m_id = spot_quan_replicate_group_id(kGroupB);
  set.m_method = method;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    set.mEvaluate();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(set.mGetSpotCount());
  }
  if (set.mGetSpotCount() == 0) state.SkipWithError("the set selected no spot");
  const double ours = total / double(state.iterations());
  state.counters["scipy_ms"] = reference_seconds * 1000;
  state.counters["ratio"] = reference_seconds > 0 ? ours / reference_seconds : 0.0;
  state.counters["spots"] = double(set.mGetSpotCount());
}

void BM_TTestSet(benchmark::State& state) {
  run_set(state, StatisticalAnalysisSet::STAT_T_TEST, reference().ttest_seconds);
}
BENCHMARK(BM_TTestSet)->Unit(benchmark::kMillisecond);

void BM_MannWhitneySet(benchmark::State& state) {
  run_set(state, StatisticalAnalysisSet::STAT_MANN_WHITNEY, reference().mannwhitney_seconds);
}
BENCHMARK(BM_MannWhitneySet)->Unit(benchmark::kMillisecond);

}  // namespace
