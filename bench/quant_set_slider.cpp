// A slider move in the quantitative set editor over a seeded experiment of
// 20 member gels (two replicate groups of 10) and 3,000 spots: the upper
// limit goes back and forth between two positions, and each move
// re-evaluates the working set as the editor does (read both sliders,
// evaluate, update the editor's controls, redraw the views). Comparing two
// gels and comparing the two groups; the target is at most 30 ms a move
// (the counter "target_ratio" is the time over 30 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/editors/analysis_set_quant_component.h"
#include "analysis/operand_sets.h"
#include "bench/bench_managers.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "panels/panel_base.h"

namespace {

constexpr int kGelsPerGroup = 10;
constexpr int kSpots = 3000;
constexpr int kGroupA = 1, kGroupB = 2;
constexpr double kTargetSeconds = 0.030;

struct Experiment {
  std::vector<GelSpotsPtr> gels;
  std::unique_ptr<MatchSet> set;
};

GelSpots* make_gel(Experiment& x, int64_t id) {
  GelSpotsPtr gs(gsp_create());
  if (!gs || gs->mAllocSpotArrays(kSpots, kGspOptionNoGelRecord) < 0) {
    std::fprintf(stderr, "no memory for the gel spots\n");
    std::exit(1);
  }
  gs->totspots = int16_t(kSpots);
  gs->m_gspId = id;
  for (int i = 0; i < kSpots; ++i) gs->set[i] = GSP_VALID;
  x.gels.push_back(std::move(gs));
  return x.gels.back().get();
}

void make_experiment(Experiment& x) {
  bench_ensure_managers();
  x.set = std::make_unique<MatchSet>(false);
  MatchSet& set = *x.set;
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_master->m_gsp = make_gel(x, 1000);
  set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
  std::mt19937 rng(41);
  std::lognormal_distribution<double> level(5.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.4);
  std::vector<double> base(kSpots);
  for (double& b : base) b = level(rng);
  for (int m = 1; m <= 2 * kGelsPerGroup; ++m) {
    auto member = std::make_unique<MatchSetMember>(&set);
    GelSpots* gs = make_gel(x, 1000 + m);
    member->m_gsp = gs;
    member->m_replGroup = int16_t(m <= kGelsPerGroup ? kGroupA : kGroupB);
    const int number = set.mAppendMember(std::move(member))->m_midx;
    SpotMatchList* list = set.mGetMatchList(0, number, true);
    list->mResize(kSpots);
    for (int i = 0; i < kSpots; ++i) {
      gs->bstdpm[i] = float(base[std::size_t(i)] * std::exp(noise(rng)));
      list->mSetMatchBySymbol(i, i, 'a');
    }
  }
}

// The dialog's part for the editor: a panel that is never shown.
class BenchHost : public CPanel, public AnalysisSetEditorHost {
 public:
  explicit BenchHost(MatchSet* set) : m_set(set) {}
  void mBuildControls() override {}
  MatchSet* mGetMatchSet() const override { return m_set; }
  Wsitem* mGetExperimentItem() const override { return nullptr; }
  CPanel* mGetHostPanel() override { return this; }
  void mRefreshViews() override { m_set->mRedrawMemberSubwindows(); }
  void mShowDescription(const std::string&) override {}
  void mUpdateHostControls() override {}

 private:
  MatchSet* m_set;
};

Experiment& experiment() {
  static Experiment x = [] {
    Experiment e;
    make_experiment(e);
    return e;
  }();
  return x;
}

void run_moves(benchmark::State& state, bool groups) {
  Experiment& x = experiment();
  BenchHost host(x.set.get());
  AnalysisSetABQuantComponent editor(host, 2000);
  QuantitativeAnalysisSet& set = *editor.mGetQuantSet();
  set.mSetOperandType(groups ? SpotQuanTypes::SQ_OPERAND_REPLICATES : SpotQuanTypes::SQ_OPERAND_GELS);
  set.m_operandA.m_kind = set.m_operandB.m_kind = set.m_oprndType;
  set.m_operandA.m_id = groups ? spot_quan_replicate_group_id(kGroupA) : x.set->mGetMemberGelSpots(1)->m_gspId;
  set.m_operandB.m_id = groups ? spot_quan_replicate_group_id(kGroupB) : x.set->mGetMemberGelSpots(2)->m_gspId;
  set.m_method = QuantitativeAnalysisSet::QUANT_OUTSIDE;
  AnalysisSetSliderComponent& upper = editor.mUpperSlider();
  const double positions[2] = {1.5, 1.25};
  double total = 0;
  int move = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    upper.mSetValue(positions[move++ & 1]);
    upper.m_onChange(upper);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(set.mGetSpotCount());
  }
  if (set.mGetSpotCount() == 0) state.SkipWithError("the set selected no spot");
  const double ours = total / double(state.iterations());
  state.counters["target_ms"] = kTargetSeconds * 1000;
  state.counters["target_ratio"] = ours / kTargetSeconds;
  state.counters["spots"] = double(set.mGetSpotCount());
  editor.mDiscardWorkingSet();
}

void BM_SliderMoveTwoGels(benchmark::State& state) { run_moves(state, false); }
BENCHMARK(BM_SliderMoveTwoGels)->Unit(benchmark::kMillisecond);

void BM_SliderMoveTwoGroupsOfTen(benchmark::State& state) { run_moves(state, true); }
BENCHMARK(BM_SliderMoveTwoGroupsOfTen)->Unit(benchmark::kMillisecond);

}  // namespace
