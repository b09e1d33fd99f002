// The neighbour-list matcher as the classic matching runs it: three passes
// over a gel pair of 3,000 + 3,000 spots (gel B a smoothly warped copy of
// gel A with a tenth of the spots dropped and a tenth added), from a close
// start of three true pairs in five. Each iteration builds the neighbour
// lists anew. Counters: recall and precision of the pairs after the passes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_managers.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "matching/neighbour_matcher.h"
#include "matching/spot_match_list.h"
#include "testing/synthetic_gel_pair.h"

namespace {

void BM_ThreeNeighbourPasses(benchmark::State& state) {
  bench_ensure_managers();
  const int spots = int(state.range(0));
  gvmatch::SyntheticPair pair(spots, 2026, 0.10, 0.10, 2000, 2000, 10);
  gvmatch::TestGel a(pair.a), b(pair.b, 2200, 2200);
  SpotMatchListManager manager(uint32_t(std::max(pair.a.size(), pair.b.size())));
  SpotMatchList& list = *manager.mGetList(1, 2, SPOT_MATCH_LIST_CREATE);
  // The start: three true pairs in five.
  std::vector<int> start(pair.a.size(), -1);
  std::mt19937 random(5);
  for (std::size_t i = 0; i < pair.a.size(); ++i)
    if (pair.truth[i] >= 0 && random() % 5 < 3) start[i] = pair.truth[i];
  int correct = 0, wrong = 0, pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < list.mGetCount(); ++i) list.mClearMatch(i);
    for (std::size_t i = 0; i < start.size(); ++i)
      if (start[i] >= 0) list.mSetMatch(int(i), start[i], SPOT_MATCH_PROPAGATED, 1);
    state.ResumeTiming();
    NeighbourMatcher matcher;
    matcher.m_alert = [](const char*) {};
    matcher.mMatchGelPair(a.get(), b.get(), &list, 3, 0, GSP_VALID, kSpotMatchScoreNeighbour);
    matcher.mReleaseScratch();
  }
  for (std::size_t i = 0; i < pair.truth.size(); ++i) {
    pairs += pair.truth[i] >= 0;
    const int m = list.mGetMatch(int(i));
    if (m >= 0) (m == pair.truth[i] ? correct : wrong)++;
  }
  state.counters["recall"] = pairs ? double(correct) / pairs : 0;
  state.counters["precision"] = correct + wrong ? double(correct) / (correct + wrong) : 0;
}
BENCHMARK(BM_ThreeNeighbourPasses)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

