// Quantity graph pages of 500 master spots over an experiment of 20 member
// gels, as "Graph Sets" shows them on the master's window: the spots'
// quantities gathered, the page laid out for a 1280 x 1024 window and its
// graphs drawn, two columns beside the image (mode 1) and a grid of its
// own (mode 2). The target for the whole is at most 100 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_gels.h"
#include "bench/bench_managers.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "quantities/quan_graph_page.h"
#include "testing/window_test_util.h"
#include "window/graphics/fonts.h"
#include "window/graphics/graphics_startup.h"

namespace {

constexpr int kMembers = 20;
constexpr int kSpots = 500;
constexpr int kWidth = 1280, kHeight = 1024;

struct Experiment {
  std::vector<GelSpotsPtr> gels;
  std::unique_ptr<MatchSet> set;
};

GelSpots* make_gel(Experiment& x, int64_t id, std::mt19937& rng) {
  GelSpots* gs = bench_add_gel(x.gels, kSpots, id);
  std::lognormal_distribution<double> level(5.0, 1.0);
  std::uniform_real_distribution<float> place(0, 1000);
  for (int i = 0; i < kSpots; ++i) {
    gs->bstdpm[i] = float(level(rng));
    gs->pixel_ratio[i] = 1;
    gs->xcrd[i] = place(rng);
    gs->ycrd[i] = place(rng);
  }
  if (gs->gel) gs->gel->norm_comp_factor = 1;
  return gs;
}

Experiment& experiment() {
  static Experiment x;
  if (x.set) return x;
  bench_ensure_managers();
  plat::headless::install({kWidth, kHeight});
  plat::pinFontConfiguration();
  wtest::resetColors();
  if (!gfx_fonts_ready()) initialize_fonts();
  skel_init_graphics();
  std::mt19937 rng(17);
  x.set = std::make_unique<MatchSet>(false);
  MatchSet& set = *x.set;
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_master->m_gsp = make_gel(x, 1000, rng);
  for (int m = 1; m <= kMembers; ++m) {
    auto member = std::make_unique<MatchSetMember>(&set);
    member->m_gsp = make_gel(x, 1000 + m, rng);
    const int number = set.mAppendMember(std::move(member))->m_midx;
    SpotMatchList* list = set.mGetMatchList(0, number, true);
    list->mResize(kSpots);
    // One spot in ten is unmatched in each member.
    for (int i = 0; i < kSpots; ++i)
      if ((i + m) % 10) list->mSetMatchBySymbol(i, i, 'a');
  }
  return x;
}

void BM_GraphSets(benchmark::State& st) {
  Experiment& x = experiment();
  const int mode = int(st.range(0));
  SpotQuanSource source(x.set.get());
  std::vector<SpotQuanOperand> operands;
  for (int m = 1; m <= kMembers; ++m) operands.emplace_back(x.set->mGetGelSpots(m));
  source.mSetOperands(operands);
  std::vector<int> spots(kSpots);
  for (int i = 0; i < kSpots; ++i) spots[std::size_t(i)] = i;
  wtest::Canvas canvas(kWidth, kHeight);
  int drawn = 0, perPage = 0, bars = 0;
  for (auto _ : st) {
    QuanGraphPage page(source, nullptr, mode);
    page.mSetSpotList(spots);
    page.mCalculatePlotsPerPage(canvas.g);
    page.mDraw(canvas.g);
    drawn = int(page.mGraphs().size());
    perPage = page.mPlotsPerPage();
    bars = drawn ? int(page.mGraphs()[0]->m_plots.at(0).m_bars.size()) : 0;
    benchmark::ClobberMemory();
  }
  st.counters["graphs_drawn"] = drawn;
  st.counters["per_page"] = perPage;
  st.counters["bars_per_graph"] = bars;
  st.SetLabel(mode == QGP_MODE_GRID ? "grid" : "two columns");
}
BENCHMARK(BM_GraphSets)->Arg(QGP_MODE_COLUMNS)->Arg(QGP_MODE_GRID)->Unit(benchmark::kMillisecond);

// Redrawing a page already gathered, as each expose of the window does.
void BM_GraphPageRedraw(benchmark::State& st) {
  Experiment& x = experiment();
  SpotQuanSource source(x.set.get());
  std::vector<SpotQuanOperand> operands;
  for (int m = 1; m <= kMembers; ++m) operands.emplace_back(x.set->mGetGelSpots(m));
  source.mSetOperands(operands);
  std::vector<int> spots(kSpots);
  for (int i = 0; i < kSpots; ++i) spots[std::size_t(i)] = i;
  wtest::Canvas canvas(kWidth, kHeight);
  QuanGraphPage page(source, nullptr, QGP_MODE_GRID);
  page.mSetSpotList(spots);
  page.mCalculatePlotsPerPage(canvas.g);
  for (auto _ : st) {
    page.mDraw(canvas.g);
    benchmark::ClobberMemory();
  }
  st.counters["graphs_drawn"] = double(page.mGraphs().size());
}
BENCHMARK(BM_GraphPageRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
