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
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/editors/analysis_set_quant_component.h"
#include "analysis/operand_sets.h"
#include "bench/seeded_experiment.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "panels/panel_base.h"

namespace {

constexpr int kGelsPerGroup = 10;
constexpr int kSpots = 3000;
constexpr int kGroupA = 1, kGroupB = 2;
constexpr double kTargetSeconds = 0.030;

// The seeded experiment of the benchmark.
const SeededExperimentShape kShape{
    .gelsPerGroup = kGelsPerGroup, .spots = kSpots, .seed = 41, .noise = 0.4, .groupA = kGroupA, .groupB = kGroupB};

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

SeededExperiment& experiment() {
  static SeededExperiment x = [] {
    SeededExperiment e;
    make_seeded_experiment(e, kShape);
    return e;
  }();
  return x;
}

void run_moves(benchmark::State& state, bool groups) {
  SeededExperiment& x = experiment();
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
