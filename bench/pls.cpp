// Partial least squares over a seeded table of 3,000 spots by 20 gels
// (10 + 10, 300 spots differing between the groups): the model filled,
// filtered, scaled and its iterative variable selection run with
// leave-one-out jackknives (each iteration 21 three-component fits), beside
// scikit-learn's PLSRegression(n_components=3, scale=True) fitted 20 times,
// once per left-out gel, timed once at start under Debian's python3 (best
// of three runs; reading the table not timed). The counter "ratio" is our
// time over scikit-learn's (0 when it is missing); the target is at most 10.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/partial_least_squares.h"
#include "bench/python_timing.h"

namespace {

constexpr unsigned kGroupGels = 10;
constexpr unsigned kGels = 2 * kGroupGels;
constexpr unsigned kSpots = 3000;
constexpr unsigned kDifferingSpots = 300;
constexpr unsigned kComponents = 3;

// Spots of lognormal sizes with 20 % lognormal noise; the differing spots
// are larger in group B by 30 to 80 %.
std::vector<double> make_table() {
  std::mt19937 rng(2031);
  std::normal_distribution<double> size(7.0, 1.0), noise(0.0, 0.2);
  std::uniform_real_distribution<double> step(0.3, 0.8);
  std::vector<double> table(std::size_t(kSpots) * kGels);
  for (unsigned v = 0; v < kSpots; ++v) {
    const double base = std::exp(size(rng));
    const double factor = v < kDifferingSpots ? 1.0 + step(rng) : 1.0;
    for (unsigned s = 0; s < kGels; ++s)
      table[std::size_t(v) * kGels + s] = base * (s >= kGroupGels ? factor : 1.0) * std::exp(noise(rng));
  }
  return table;
}

constexpr const char* kScikitLearnScript = R"PY(
import sys, time
try:
    import numpy as np
    from sklearn.cross_decomposition import PLSRegression
except ImportError:
    sys.exit(3)
x = np.loadtxt(sys.argv[1]).T
n = x.shape[0]
y = np.where(np.arange(n) < n // 2, -1.0, 1.0)
best = None
for _ in range(3):
    start = time.perf_counter()
    for left in range(n):
        keep = np.arange(n) != left
        PLSRegression(n_components=3, scale=True).fit(x[keep], y[keep]).predict(x[~keep])
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY";

double time_scikit_learn(const std::vector<double>& table) {
  return bench_python_seconds("pls", kScikitLearnScript, [&](FILE* out) {
    for (unsigned v = 0; v < kSpots; ++v) {
      for (unsigned s = 0; s < kGels; ++s)
        if (std::fprintf(out, "%.17g ", table[std::size_t(v) * kGels + s]) < 0) return false;
      std::fputc('\n', out);
    }
    return true;
  });
}

struct Reference {
  std::vector<double> table;
  double scikit_learn_seconds = 0;
};

Reference& reference() {
  static Reference r = [] {
    Reference x;
    x.table = make_table();
    x.scikit_learn_seconds = time_scikit_learn(x.table);
    return x;
  }();
  return r;
}

void BM_PlsIterativeSelection(benchmark::State& state) {
  Reference& r = reference();
  double total = 0;
  int iterations = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    CPartialLeastSquares model(kGroupGels, kGroupGels, kSpots);
    model.mSetValidationMode(CMultivariateStatistics::kSelectLeaveOneOut);
    model.mSetScaling(CMultivariateStatistics::kScaleAutoscale);
    model.mSetComponentCount(kComponents);
    for (unsigned v = 0; v < kSpots; ++v) {
      for (unsigned s = 0; s < kGels; ++s) model.mSetValue(v, s, r.table[std::size_t(v) * kGels + s]);
      model.mSetVariableId(v, int(v));
    }
    model.mCompute();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    iterations = model.mGetSelectionIterations();
    benchmark::DoNotOptimize(model.mGetValidPercent());
  }
  const double ours = total / double(state.iterations());
  state.counters["selection_iterations"] = iterations;
  state.counters["sklearn_ms"] = r.scikit_learn_seconds * 1000;
  state.counters["ratio"] = r.scikit_learn_seconds > 0 ? ours / r.scikit_learn_seconds : 0.0;
}
BENCHMARK(BM_PlsIterativeSelection)->Unit(benchmark::kMillisecond);

}  // namespace
