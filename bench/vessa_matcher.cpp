// The point-pattern engine's full run (primary matching, extension, done) on
// synthetic gel pairs of 1,500 + 1,500 and 3,000 + 3,000 spots: the member is
// the master scaled by 1.02 x 0.98, turned by half a degree and shifted, with
// jitter and 10 % of the spots dropped and replaced by others. Loading both
// sides is part of the time; matched_pairs reports the result. The second
// case adds the re-pairing under the local warp, as gv_match_spots and the
// matching driver run it.
#include <benchmark/benchmark.h>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/vessa_matcher.h"
#include "testing/synthetic_spot_pairs.h"
#include "testing/vessa_points.h"

namespace {

void vm_run(benchmark::State& state, bool repair) {
  const int n = static_cast<int>(state.range(0));
  synth::WarpSettings w;
  w.scaleX = 1.02;
  w.scaleY = 0.98;
  w.rotationDegrees = 0.5;
  w.shiftX = 60;
  w.shiftY = -40;
  w.jitter = 0.7;
  w.heightNoise = 0.2;
  w.dropShare = 0.1;
  w.addShare = 0.1;
  synth::Pair pair;
  if (!synth::make_pair(synth::master_spots(n, 31 + n), w, 7, synth::affine_warp(w), pair)) {
    state.SkipWithError("no synthetic pair");
    return;
  }
  const auto master = synth::vessa_points(pair.master), member = synth::vessa_points(pair.member);
  int32_t pairs = 0;
  for (auto _ : state) {
    vessa_reset_tuning();
    VessaMatcher m;
    m.mSetMasterSpots(master);
    m.mSetMemberSpots(member);
    m.mRun(nullptr);
    if (repair) m.mRunWarpRepair();
    pairs = m.mGetMatchCount();
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["matched_pairs"] = pairs;
}
void BM_VessaRun(benchmark::State& state) { vm_run(state, false); }
void BM_VessaRunRepaired(benchmark::State& state) { vm_run(state, true); }
BENCHMARK(BM_VessaRun)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VessaRunRepaired)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
