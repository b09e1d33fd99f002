// The nearest-spot search that the spot tools and matchers run at every
// click and for every spot: 1,000,000 queries on a gel of 3,000 spots.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"

namespace {

constexpr int kLookupSpots = 3000;
constexpr int kLookupQueries = 1000000;
constexpr std::size_t kLookupPool = 104857600;  // the smallest pool the manager accepts
constexpr float kLookupFrame = 2000;
constexpr float kLookupReach = 20;

// The generator's seed is fixed, so the separate instance each benchmark holds has the same spots
// and the same queries.
struct LookupGel {
  GelSpotsPtr gs;
  std::vector<std::pair<float, float>> queries;

  LookupGel() {
    const std::string dir = (std::filesystem::temp_directory_path() / "gv_bench_spot_lookups").string();
    std::filesystem::create_directories(dir);
    // The pool belongs to the process, so the second instance to be constructed finds it set up
    // and skips this.
    if (!qvm_is_setup()) qvm_setup(kLookupPool, dir.c_str(), nullptr, nullptr, nullptr, nullptr);
    gs.reset(gsp_create());
    gs->mAllocSpotArrays(kLookupSpots, 0);
    gs->totspots = kLookupSpots;
    gs->fstx = gs->fsty = 0;
    gs->lasx = gs->lasy = kLookupFrame;
    std::mt19937 rng(3000);
    std::uniform_real_distribution<float> at(0, kLookupFrame);
    for (int i = 0; i < kLookupSpots; ++i) {
      gs->xcrd[i] = at(rng);
      gs->ycrd[i] = at(rng);
      gs->set[i] = GSP_VALID;
    }
    // Comes after the loop because the index is built from the spots' final coordinates.
    gsp_build_xindex(gs.get());
    queries.resize(kLookupQueries);
    // A braced list is evaluated left to right, so x is drawn before y and the sequence is
    // reproducible.
    for (auto& q : queries) q = {at(rng), at(rng)};
  }
};

void BM_NearestSpotQueries(benchmark::State& state) {
  // Static, so the gel is built once, outside the timed loop, even when the library calls this
  // function again with more iterations.
  static LookupGel gel;
  int found = 0;
  for (auto _ : state) {
    for (const auto& [x, y] : gel.queries)
      found += gsp_find_nearest_spot(gel.gs.get(), x, y, kLookupReach, kLookupReach, GSP_VALID, 0) >= 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookupQueries);
}
BENCHMARK(BM_NearestSpotQueries)->Unit(benchmark::kMillisecond);

// The same answers from a scan of every spot, for scale.
void BM_NearestSpotByFullScan(benchmark::State& state) {
  static LookupGel gel;
  const GelSpots* gs = gel.gs.get();
  const long reach = std::lround(kLookupReach);
  int found = 0;
  for (auto _ : state) {
    for (const auto& [x, y] : gel.queries) {
      const long X = std::lround(x), Y = std::lround(y);
      long best = 999999999;
      int answer = -1;
      for (int j = 0; j < gs->totspots; ++j) {
        const long ax = std::labs(long(gs->xcrd[j]) - X), ay = std::labs(long(gs->ycrd[j]) - Y);
        // The reach bounds each axis on its own and is exclusive: offsets (19, 19) pass with a
        // squared distance of 722, while (20, 0) fails. On equal distances the lower index stays.
        if (!(gs->set[j] & GSP_VALID) || ax >= reach || ay >= reach || ax * ax + ay * ay >= best) continue;
        best = ax * ax + ay * ay;
        answer = j;
      }
      found += answer >= 0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kLookupQueries);
}
// One iteration already makes 1,000,000 x 3,000 = 3 billion spot tests, so the count is fixed at
// one.
BENCHMARK(BM_NearestSpotByFullScan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
