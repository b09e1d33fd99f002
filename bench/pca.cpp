// Principal component analysis over a seeded table of 3,000 spots by 20
// gels (lognormal sizes driven by three response patterns): a single fit
// of the filled model (filtered, autoscaled, decomposed), and the same with
// the model made and filled first, beside
// numpy.linalg.svd(full_matrices=False) of the same centred, scaled matrix
// (gels x spots), timed once at start under Debian's python3 (best of 50
// runs; reading the matrix not timed). The counter "ratio" is our time
// over numpy's, best run against best run (0 when numpy is missing); the
// target is at most 2.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "analysis/principal_component_analysis.h"
#include "bench/python_timing.h"

namespace {

constexpr unsigned kGels = 20;
constexpr unsigned kSpots = 3000;
constexpr unsigned kPatterns = 3;

std::vector<double> make_table() {
  std::mt19937 rng(2031);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> patterns(std::size_t(kPatterns) * kGels);
  for (double& p : patterns) p = normal(rng);
  std::vector<double> table(std::size_t(kSpots) * kGels);
  for (unsigned v = 0; v < kSpots; ++v) {
    const double size = std::exp(7.0 + normal(rng));
    double weights[kPatterns];
    for (double& w : weights) w = 0.3 * normal(rng);
    for (unsigned s = 0; s < kGels; ++s) {
      double e = 0.05 * normal(rng);
      for (unsigned f = 0; f < kPatterns; ++f) e += weights[f] * patterns[std::size_t(f) * kGels + s];
      table[std::size_t(v) * kGels + s] = size * std::exp(e);
    }
  }
  return table;
}

std::unique_ptr<CPrincipalComponentAnalysis> fit(const std::vector<double>& table) {
  auto model = std::make_unique<CPrincipalComponentAnalysis>(kGels, 0, kSpots);
  model->mSetValidationMode(CMultivariateStatistics::kSingleFit);
  model->mSetScaling(CMultivariateStatistics::kScaleAutoscale);
  model->mSetComponentCount(kGels);
  for (unsigned v = 0; v < kSpots; ++v) {
    for (unsigned s = 0; s < kGels; ++s) model->mSetValue(v, s, table[std::size_t(v) * kGels + s]);
    model->mSetVariableId(v, int(v));
  }
  model->mCompute();
  return model;
}

constexpr const char* kNumpyScript = R"PY(
import sys, time
try:
    import numpy as np
except ImportError:
    sys.exit(3)
x = np.ascontiguousarray(np.loadtxt(sys.argv[1]).T)
best = None
for _ in range(50):
    start = time.perf_counter()
    np.linalg.svd(x, full_matrices=False)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY";

// numpy's time on the model's own centred, scaled matrix.
double time_numpy(CPrincipalComponentAnalysis& scaled) {
  const int kept = scaled.mGetVariableCount();
  return bench_python_seconds("pca", kNumpyScript, [&](FILE* out) {
    for (int j = 0; j < kept; ++j) {
      for (unsigned s = 0; s < kGels; ++s)
        if (std::fprintf(out, "%.17g ", scaled.mGetValue(unsigned(j), s)) < 0) return false;
      std::fputc('\n', out);
    }
    return true;
  });
}

struct Reference {
  std::vector<double> table;
  double numpy_seconds = 0;
};

Reference& reference() {
  static Reference r = [] {
    Reference x;
    x.table = make_table();
    x.numpy_seconds = time_numpy(*fit(x.table));
    return x;
  }();
  return r;
}

// Best run of the work, by what it covers: the fit of a filled model
// (filter, autoscaling, decomposition), or also the model made and filled.
template <bool kFill>
void pca_benchmark(benchmark::State& state) {
  Reference& r = reference();
  // Measured as numpy is, by the best run: on a shared machine the mean
  // follows the load more than the code.
  double best = 0;
  auto model = fit(r.table);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (kFill) model = fit(r.table);
    else model->mCompute();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = best == 0 ? t : std::min(best, t);
    benchmark::DoNotOptimize(model->mGetXVariance().data());
  }
  state.counters["best_ms"] = best * 1000;
  state.counters["numpy_ms"] = r.numpy_seconds * 1000;
  state.counters["ratio"] = r.numpy_seconds > 0 ? best / r.numpy_seconds : 0.0;
}

void BM_PcaSingleFit(benchmark::State& state) { pca_benchmark<false>(state); }
void BM_PcaFilledAndFitted(benchmark::State& state) { pca_benchmark<true>(state); }
BENCHMARK(BM_PcaSingleFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcaFilledAndFitted)->Unit(benchmark::kMillisecond);

}  // namespace
