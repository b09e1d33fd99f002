// An analysis set's spot list against std::unordered_set: 30,000 master
// spots added in a shuffled order, then 1,000,000 membership queries, half
// of them for spots the set does not hold. Both sides are timed in the same
// iterations; the counters set_ns and std_ns are per iteration and ratio =
// set_ns / std_ns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <unordered_set>
#include <vector>

#include "analysis/analysis_set_kinds.h"
#include "analysis/analysis_set_manager.h"
#include "bench/bench_managers.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSpots = 30000;
constexpr int kQueries = 1000000;

double ns(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

void BM_SpotListFillAndQuery(benchmark::State& state) {
  bench_ensure_managers();
  std::mt19937 rng(7);
  std::vector<int32_t> order(kSpots);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  std::uniform_int_distribution<int32_t> pick(0, 2 * kSpots - 1);
  std::vector<int32_t> queries(kQueries);
  for (int32_t& q : queries) q = pick(rng);

  double setSide = 0, stdSide = 0;
  for (auto _ : state) {
    {
      AnalysisSetManager manager(nullptr);
      TransferredAnalysisSet set(&manager, true);
      auto t0 = Clock::now();
      for (int32_t spot : order) set.mAddSpot(spot);
      long hits = 0;
      for (int32_t q : queries) hits += set.mContainsSpot(q);
      benchmark::DoNotOptimize(hits);
      setSide += ns(Clock::now() - t0);
    }
    {
      auto t1 = Clock::now();
      std::unordered_set<int32_t> spots;
      for (int32_t spot : order) spots.insert(spot);
      long hits = 0;
      for (int32_t q : queries) hits += long(spots.count(q));
      benchmark::DoNotOptimize(hits);
      stdSide += ns(Clock::now() - t1);
    }
  }
  double n = double(state.iterations());
  state.counters["set_ns"] = setSide / n;
  state.counters["std_ns"] = stdSide / n;
  state.counters["ratio"] = stdSide > 0 ? setSide / stdSide : 0;
}
BENCHMARK(BM_SpotListFillAndQuery)->Unit(benchmark::kMillisecond);

}  // namespace
