// Local-regression normalisation of a seeded 20-gel experiment of 3,000
// spots a gel, whose members differ from the reference gel by an
// intensity-dependent bias with lognormal noise: a model made, its pairs
// collected and the 19 member curves fitted each iteration, beside
// statsmodels' lowess (f 2/3, 3 iterations, delta 1 % of the A range) on
// the same 19 MA series, timed once at start under Debian's python3 (best
// of three runs; reading the series not timed). The counter "ratio" is our
// time over statsmodels' (0 when it is missing); the target is at most 1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_gels.h"
#include "bench/bench_managers.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "matching/spot_match_list.h"
#include "quantities/normalization_curve.h"
#include "quantities/normalization_model.h"

namespace {

constexpr int kGels = 20;
constexpr int kSpots = 3000;
constexpr int64_t kMasterId = 0x4D00000001ll;
// Ids are 977 apart, so members 1 to 20 get distinct ones, and all stay below kMasterId.
int64_t member_id(int m) { return 0x4700000000ll + m * 977; }

// The log10 shift of a member against the reference at mean log level a: 0.1 at a = 2 and 0.15 at
// a = 3.
double bias(double a) { return 0.1 + 0.05 * (a - 2); }

// Members are destroyed in reverse order, so the set goes before the gels its m_gsp pointers refer
// to. Moving an Experiment leaves the MatchSet at its heap address, which keeps the &set given to
// master and members valid.
struct Experiment {
  std::vector<GelSpotsPtr> gels;
  std::unique_ptr<MatchSet> set;
};

// Gives all spots the same quantity and ratio, so gels differ only by what make_experiment writes
// afterwards.
GelSpots* make_gel(Experiment& x, int64_t id) {
  GelSpots* gs = bench_add_gel(x.gels, kSpots, id);
  for (int i = 0; i < kSpots; ++i) {
    gs->bstdpm[i] = 100;
    gs->pixel_ratio[i] = 1;
  }
  gs->gel->norm_comp_factor = 1;
  return gs;
}

// Master spot i is spot i of the reference gel and a shuffled spot of each
// other member; a few spots saturated, invalid, empty or unmatched.
void make_experiment(Experiment& x) {
  bench_ensure_managers();
  x.set = std::make_unique<MatchSet>(false);
  MatchSet& set = *x.set;
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_master->m_gsp = make_gel(x, kMasterId);
  set.m_master->m_gsp->from_gsp_id = member_id(1);
  for (int m = 1; m <= kGels; ++m) {
    auto member = std::make_unique<MatchSetMember>(&set);
    member->m_gsp = make_gel(x, member_id(m));
    member->m_name = "gel " + std::to_string(m);
    set.mAppendMember(std::move(member));
  }
  set.mReserveMatchLists(0);
  std::mt19937 rng(2024);
  // order[m][i] is the spot of member m that matches master spot i. Members count from 1, so row 0
  // is not used.
  std::vector<std::vector<int>> order(kGels + 1, std::vector<int>(kSpots));
  for (int m = 1; m <= kGels; ++m) {
    for (int i = 0; i < kSpots; ++i) order[std::size_t(m)][std::size_t(i)] = i;
    // Member 1 keeps the identity order, which lets the code below write its spot i directly.
    if (m > 1) std::shuffle(order[std::size_t(m)].begin(), order[std::size_t(m)].end(), rng);
    SpotMatchList* list = set.m_matchLists->mGetList(kMasterId, member_id(m), SPOT_MATCH_LIST_CREATE);
    for (int i = 0; i < kSpots; ++i) list->mSetMatch(i, order[std::size_t(m)][std::size_t(i)], SPOT_MATCH_AUTOMATIC, 1);
  }
  std::normal_distribution<double> level(2.0, 0.55), noise(0.0, 0.05);
  std::uniform_real_distribution<double> uniform(0, 1);
  for (int i = 0; i < kSpots; ++i) {
    // u is the log10 of the true quantity; the clamp keeps quantities between about 2 and 7943.
    const double u = std::clamp(level(rng), 0.3, 3.9);
    set.mGetMemberGelSpots(1)->bstdpm[i] = float(std::pow(10.0, u));
    for (int m = 2; m <= kGels; ++m) {
      // Turns noise in natural logs into log10 units: a deviation of 0.05 becomes about 0.0217.
      const double e = noise(rng) / std::log(10.0);
      double v = u;
      // The bias depends on the mean of u and v, so v is found by fixed-point iteration. With u =
      // 2 and e = 0 it goes 2.1, 2.1025, 2.10256; each round shrinks the error by a factor of 40,
      // so 20 rounds are ample.
      for (int k = 0; k < 20; ++k) v = u + bias((u + v) / 2) + e;
      set.mGetMemberGelSpots(m)->bstdpm[order[std::size_t(m)][std::size_t(i)]] = float(std::pow(10.0, v));
    }
  }
  for (int m = 1; m <= kGels; ++m)
    for (int i = 0; i < kSpots; ++i) {
      // One draw picks at most one defect through cumulative limits: 1 % saturated, 1 % with all
      // flags cleared, 0.5 % with zero quantity and 3.5 % unmatched. A draw of 0.023 zeroes the
      // quantity. This runs after the levels are written, which would otherwise overwrite the
      // zeros. Flags and quantities go by member spot s, the match by master spot i.
      const double u = uniform(rng);
      GelSpots* gs = set.mGetMemberGelSpots(m);
      const int s = order[std::size_t(m)][std::size_t(i)];
      if (u < 0.01)
        gs->set[s] |= GSP_SATURATED;
      else if (u < 0.02)
        gs->set[s] = 0;
      else if (u < 0.025)
        gs->bstdpm[s] = 0;
      else if (u < 0.06 && m > 1)
        set.mGetMasterMatchList(m)->mClearMatch(i);
    }
}

// Each input line is split in half into A and M values. The short lowess call on 50 points keeps
// first-call costs out of the timed runs. Without the packages the script exits without printing,
// which the caller reads as 0 seconds.
constexpr const char* kStatsmodelsScript = R"PY(
import sys, time
try:
    import numpy as np
    from statsmodels.nonparametric.smoothers_lowess import lowess
except ImportError:
    sys.exit(3)
series = []
with open(sys.argv[1]) as f:
    for line in f:
        values = np.array([float(v) for v in line.split()])
        n = len(values) // 2
        series.append((values[:n], values[n:]))
lowess(series[0][1][:50], series[0][0][:50], frac=2.0 / 3.0, it=3)
best = None
for _ in range(3):
    start = time.perf_counter()
    for a, m in series:
        lowess(m, a, frac=2.0 / 3.0, it=3, delta=0.01 * (a.max() - a.min()))
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY";

// The process id keeps runs going on at the same time from sharing files. An unset or empty TMPDIR
// falls back to /tmp.
std::string bench_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

// The 19 members' MA series (A values, then M values, one line a member).
double time_statsmodels(MatchSet& set) {
  NormalizationModel model(&set);
  model.mSetMethod(MSET_NORM_MEAN_LOG_RATIOS);  // collects the pairs
  const std::string data = bench_path("normalization.txt"), script = bench_path("normalization.py");
  {
    // The enclosing block closes, and so flushes, both files before Python opens them.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(data.c_str(), "w"), &std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> py(std::fopen(script.c_str(), "w"), &std::fclose);
    if (!out || !py || std::fputs(kStatsmodelsScript, py.get()) < 0) return 0;
    for (int m = 1; m <= model.mMemberCount(); ++m) {
      // The reference has no curve against itself, which leaves 19 of the 20 members.
      if (m == model.mReferenceMember()) continue;
      const std::vector<MaPoint> points = ma_transform(model.mGetQuantityPairs(m));
      // Nine significant digits are enough to restore a 32-bit float exactly.
      for (const MaPoint& p : points) std::fprintf(out.get(), "%.9g ", double(p.a));
      for (const MaPoint& p : points) std::fprintf(out.get(), "%.9g ", double(p.m));
      std::fputc('\n', out.get());
    }
  }
  double seconds = 0;
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + data + "' 2>/dev/null";
  {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
    // A failed start or output without a number gives 0, which the counters treat as no reference
    // time.
    if (!p || std::fscanf(p.get(), "%lf", &seconds) != 1) seconds = 0;
  }
  std::remove(data.c_str());
  std::remove(script.c_str());
  return seconds;
}

struct Reference {
  Experiment experiment;
  double statsmodels_seconds = 0;
};

Reference& reference() {
  // The static is built on the first call only, so the experiment and the Python timing are shared
  // by later calls and stay outside the measured section.
  static Reference r = [] {
    Reference x;
    make_experiment(x.experiment);
    x.statsmodels_seconds = time_statsmodels(*x.experiment.set);
    return x;
  }();
  return r;
}

void BM_LocalRegressionNormalization(benchmark::State& state) {
  Reference& r = reference();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // A new model each time, so pairs are collected and curves fitted again and not reused from
    // the iteration before.
    NormalizationModel model(r.experiment.set.get());
    model.mSetMethod(MSET_NORM_LOCAL_REGRESSION);
    std::string text;
    if (!model.mValidate(text)) state.SkipWithError(text.c_str());
    // The clock stops before the model is destroyed at the end of the iteration, so its release is
    // not counted.
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Reading the slope of member 2, the first one that is not the reference, keeps the fit's
    // result in use.
    benchmark::DoNotOptimize(model.mGetRecord(2).fit.slope);
  }
  const double ours = total / double(state.iterations());
  state.counters["statsmodels_ms"] = r.statsmodels_seconds * 1000;
  state.counters["ratio"] = r.statsmodels_seconds > 0 ? ours / r.statsmodels_seconds : 0.0;
}
BENCHMARK(BM_LocalRegressionNormalization)->Unit(benchmark::kMillisecond);

}  // namespace
