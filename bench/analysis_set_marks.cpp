// A redraw of the analysis set marks on the master's window: 10 sets of
// 3,000 spots each (every spot of a master of 3,000 spots), drawn as the
// window's marks tool draws them, in an 800 x 1000 headless window. The
// target is at most 20 ms a redraw (the counter "target_ratio" is the time
// over 20 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/editors/analysis_set_marks.h"
#include "analysis/operand_sets.h"
#include "bench/bench_managers.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "window/graphics/fonts.h"
#include "window/graphics/graphics_startup.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"

namespace {

// Builds one match set with its master and analysis sets on first use, then times repeated draws
// of their marks into a window. experiment() hands the same static objects to later calls, so the
// building stays outside the timed loop. The benchmark installs the headless platform, the fonts
// and the graphics before it makes the window, and reports the mean draw time against the target.
constexpr int kSpots = 3000;
constexpr int kSets = 10;
constexpr int kWinW = 800, kWinH = 1000;
constexpr double kTargetSeconds = 0.020;
// Window creation flags: shown.
constexpr uint32_t kMarksShown = 0x1;

struct Experiment {
  // Owns the spots that m_master->m_gsp points to. Members are destroyed in reverse order, so
  // declaring it before set lets the spots outlive the match set.
  GelSpotsPtr master;
  std::unique_ptr<MatchSet> set;
};

Experiment& experiment() {
  static Experiment x = [] {
    Experiment e;
    bench_ensure_managers();
    // On the heap, so that the address given to the master and the manager below stays the same
    // when e is returned.
    e.set = std::make_unique<MatchSet>(false);
    MatchSet& set = *e.set;
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    e.master.reset(gsp_create());
    GelSpots* gs = e.master.get();
    if (!gs || gs->mAllocSpotArrays(kSpots, kGspOptionNoGelRecord) < 0) {
      std::fprintf(stderr, "no memory for the gel spots\n");
      std::exit(1);
    }
    // The count is held in 16 bits, so kSpots must not exceed 32767.
    gs->totspots = int16_t(kSpots);
    // The fixed seed makes the generator repeat its sequence from run to run.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> x(5.0f, float(kWinW - 5)), y(5.0f, float(kWinH - 5)), s(1.0f, 4.0f);
    for (int i = 0; i < kSpots; ++i) {
      gs->set[i] = GSP_VALID;
      gs->xcrd[i] = x(rng);
      gs->ycrd[i] = y(rng);
      gs->xsig[i] = s(rng);
      gs->ysig[i] = s(rng);
    }
    set.m_master->m_gsp = gs;
    set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
    AnalysisSetManager& m = *aset_manager_of(&set);
    for (int k = 0; k < kSets; ++k) {
      ArbitraryAnalysisSet& a = *m.mCreateArbitrarySet();
      a.mSetSymbolFormat(k);
      for (int i = 0; i < kSpots; ++i) a.mAddSpot(i);
      a.m_loading = false;
    }
    return e;
  }();
  return x;
}

void BM_MarksRedrawTenSetsOnTheMaster(benchmark::State& state) {
  plat::headless::install({1280, 1100});
  plat::pinFontConfiguration();
  if (!gfx_fonts_ready()) initialize_fonts();
  skel_init_graphics();
  Experiment& x = experiment();
  AnalysisSetManager& m = *aset_manager_of(x.set.get());
  // Both corners are inside the box: 100 to 899 is 800 pixels, 50 to 1049 is 1000.
  Imgbox box{{100, 50}, {100 + kWinW - 1, 50 + kWinH - 1}};
  auto w = std::make_unique<Gvrwin>("marks", &box, kMarksShown, 0);
  double total = 0;
  int drawn = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    drawn = aset_draw_manager_member_marks(m, 0, w.get(), w->gc);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Holds the count of the last draw, since each iteration overwrites it.
  if (drawn != kSets) state.SkipWithError("not every set drew");
  const double ours = total / double(state.iterations());
  state.counters["target_ms"] = kTargetSeconds * 1000;
  state.counters["target_ratio"] = ours / kTargetSeconds;
  state.counters["marks"] = double(kSets) * kSpots;
}
BENCHMARK(BM_MarksRedrawTenSetsOnTheMaster)->Unit(benchmark::kMillisecond);

}  // namespace
