// The plots of the scatter plot report for a seeded 20-gel experiment of
// 3,000 spots a gel: the 190 member pairs' points gathered and their lines
// fitted each iteration, as "Done" in the report's options panel does. The
// counter "us_per_plot" is the time of one pair's plot.
#include <benchmark/benchmark.h>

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
#include "matching/spot_match_list.h"
#include "reports/experiment_reports/scatter_plot_report.h"
#include "viewing/tools/scatter_plot_model.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"

namespace {

constexpr int kGels = 20;
constexpr int kSpots = 3000;
constexpr int64_t kMasterId = 0x4D00000001ll;
int64_t member_id(int m) { return 0x4700000000ll + m * 977; }

struct Experiment {
  std::vector<GelSpotsPtr> gels;
  std::unique_ptr<WsFileItem> item;
  std::unique_ptr<MatchSet> set;
};

GelSpots* make_gel(Experiment& x, int64_t id) {
  GelSpots* gs = bench_add_gel(x.gels, kSpots, id);
  for (int i = 0; i < kSpots; ++i) gs->pixel_ratio[i] = 1;
  gs->gel->norm_comp_factor = 1;
  return gs;
}

// Master spot i is spot i of every member; quantities over three decades,
// each member scattered about the first, a few without a quantity.
Experiment& experiment() {
  static Experiment x = [] {
    bench_ensure_managers();
    Experiment e;
    e.item = std::make_unique<WsFileItem>(WS_KIND_EXPERIMENT, 1, "bench", 1, 1, 1, 0);
    e.set = std::make_unique<MatchSet>(false);
    MatchSet& set = *e.set;
    set.m_item = e.item.get();
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->m_gsp = make_gel(e, kMasterId);
    for (int m = 1; m <= kGels; ++m) {
      auto member = std::make_unique<MatchSetMember>(&set);
      member->m_gsp = make_gel(e, member_id(m));
      member->m_name = "gel " + std::to_string(m);
      set.mAppendMember(std::move(member));
    }
    set.mReserveMatchLists(0);
    std::mt19937 rng(2026);
    std::normal_distribution<double> level(2.5, 0.6), noise(0.0, 0.1);
    std::uniform_real_distribution<double> uniform(0, 1);
    for (int m = 1; m <= kGels; ++m) {
      SpotMatchList* list = set.m_matchLists->mGetList(kMasterId, member_id(m), SPOT_MATCH_LIST_CREATE);
      for (int i = 0; i < kSpots; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
    }
    for (int i = 0; i < kSpots; ++i) {
      const double u = level(rng);
      for (int m = 1; m <= kGels; ++m)
        set.mGetMemberGelSpots(m)->bstdpm[i] = uniform(rng) < 0.02 ? 0.0f : float(std::pow(10.0, u + noise(rng)));
    }
    return e;
  }();
  return x;
}

void BM_ScatterPlotReportPlots(benchmark::State& state) {
  Experiment& x = experiment();
  int64_t plots = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ScatterPlotList list(x.set.get());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    plots += list.mCount();
    benchmark::DoNotOptimize(list.mPlot(list.mCount() - 1)->m_correlation);
  }
  state.counters["us_per_plot"] = plots > 0 ? seconds * 1e6 / double(plots) : 0.0;
}
BENCHMARK(BM_ScatterPlotReportPlots)->Unit(benchmark::kMillisecond);

}  // namespace
