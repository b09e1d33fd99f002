// The consensus of a group of eight gels beside the 28 pairwise matchings
// it is made of. Each gel is one master of 2,000 spots under a smooth warp
// of its own, a tenth of its spots dropped and a tenth added; the members
// are matched to the master once, before the timing.
// - BM_PairwiseMatchings: VessaMatchDriver::mMatchMember on every pair of
//   the eight gels, in the group's order, one driver for all of them.
// - BM_GroupConsensus: what adding spots by group runs: the pairwise
//   matching of the group, the pair mappers, the consensus spots and
//   conflicts with their positions, the merges, the matches to the master,
//   the order by quantity, the mappers again and the histogram.
// Counters: consensus_spots, conflicts, and whole (the share of the master
// spots kept by all eight gels whose consensus spot holds their eight true
// partners).
// - BM_ThreeGroupsEngine / BM_ThreeGroupsReviewTool: three replicate groups
//   of four gels of 2,000 spots each, by the consensus alone and by opening
//   the review tool on them (its consensus, table and panel); the tool is
//   to take at most 1.3 times the engine. The members' matches to the
//   master are completed once before the timing, so that neither run has
//   matches to add (and the tool nothing to tell).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_managers.h"
#include "bench/panel_bench.h"
#include "experiment/match_set.h"
#include "matching/engine/engine_tuning.h"
#include "matching/spot_match_list.h"
#include "matching/tools/group_consensus.h"
#include "matching/tools/vessa_match_driver.h"
#include "testing/synthetic_gel_pair.h"
#include "viewing/tools/group_review_tool.h"

namespace {

constexpr int kBgcSpots = 2000;
constexpr int kBgcGels = 8;
constexpr uint32_t kBgcSeed = 2027;

struct BgcData {
  std::vector<gvmatch::SyntheticPair> pairs;
  std::unique_ptr<gvmatch::TestGel> master;
  std::vector<std::unique_ptr<gvmatch::TestGel>> members;
  std::unique_ptr<MatchSet> set;
  std::vector<int> group;

  BgcData() {
    bench_ensure_managers();
    panelbench::set_up();
    for (uint32_t v = 0; v < kBgcGels; ++v) pairs.emplace_back(kBgcSpots, kBgcSeed, 0.10, 0.10, 2000, 2000, 10, v);
    master = std::make_unique<gvmatch::TestGel>(pairs[0].a, 2200, 2200);
    master->gel->m_gspId = 1;
    set = std::make_unique<MatchSet>(false);
    set->m_master = std::make_unique<MatchSetMaster>(set.get());
    set->m_master->m_gsp = master->get();
    for (uint32_t v = 0; v < kBgcGels; ++v) {
      members.push_back(std::make_unique<gvmatch::TestGel>(pairs[v].b, 2200, 2200));
      members.back()->gel->m_gspId = 2 + v;
      set->mAppendMember(std::make_unique<MatchSetMember>(set.get()))->m_gsp = members.back()->get();
      group.push_back(int(v) + 1);
    }
    vessa_reset_tuning();
    VessaMatchDriver().mMatchAllGels(set.get(), false);
  }
};

// The whole consensus of one group, as the tool runs it.
void bgt_consensus(GroupConsensus& g, MatchSet* set, const std::vector<int>& members) {
  g.mSetup(set, members, "Bench");
  g.mMatchGroup(nullptr, false);
  g.mPrepareMappers();
  g.mUpdate(nullptr);
  while (g.mMergePass() > 0) {
  }
  g.mMatchToMaster();
  g.mSortConsensusSpots(kConsensusLargestFirst);
  g.mPrepareMappers();
  g.mBuildHistogram();
}

BgcData& bgc_data() {
  static BgcData data;
  return data;
}

void BM_PairwiseMatchings(benchmark::State& state) {
  BgcData& d = bgc_data();
  for (auto _ : state) {
    VessaMatchDriver driver;
    driver.m_ownSettings = true;
    for (int i = 1; i <= kBgcGels; ++i)
      for (int j = i + 1; j <= kBgcGels; ++j) driver.mMatchMember(d.set.get(), i, j, false, true);
  }
}
BENCHMARK(BM_PairwiseMatchings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupConsensus(benchmark::State& state) {
  BgcData& d = bgc_data();
  int spots = 0, conflicts = 0;
  double whole = 0;
  for (auto _ : state) {
    GroupConsensus g;
    bgt_consensus(g, d.set.get(), d.group);
    spots = g.mGetConsensusSpotCount();
    conflicts = g.mGetConflictCount();
    state.PauseTiming();
    int full = 0, right = 0;
    for (std::size_t i = 0; i < d.pairs[0].a.size(); ++i) {
      bool kept = true;
      for (int v = 0; v < kBgcGels && kept; ++v) kept = d.pairs[std::size_t(v)].truth[i] >= 0;
      if (!kept) continue;
      ++full;
      ConsensusSpot* c = g.mFindConsensusSpot(0, d.pairs[0].truth[i]);
      bool all = c != nullptr;
      for (int v = 1; v < kBgcGels && all; ++v) all = c->mGetSpot(v) == d.pairs[std::size_t(v)].truth[i];
      right += all;
    }
    whole = full ? double(right) / full : 0;
    state.ResumeTiming();
  }
  state.counters["consensus_spots"] = spots;
  state.counters["conflicts"] = conflicts;
  state.counters["whole"] = whole;
}
BENCHMARK(BM_GroupConsensus)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kBgtGroups = 3, kBgtGelsPerGroup = 4;
constexpr uint32_t kBgtSeed = 2031;

struct BgtData {
  std::vector<gvmatch::SyntheticPair> pairs;
  std::unique_ptr<gvmatch::TestGel> master;
  std::vector<std::unique_ptr<gvmatch::TestGel>> members;
  std::unique_ptr<MatchSet> set;
  std::vector<std::vector<int>> groups;

  BgtData() {
    bench_ensure_managers();
    panelbench::set_up();
    const int gels = kBgtGroups * kBgtGelsPerGroup;
    for (int v = 0; v < gels; ++v) pairs.emplace_back(kBgcSpots, kBgtSeed, 0.10, 0.10, 2000, 2000, 10, uint32_t(v));
    master = std::make_unique<gvmatch::TestGel>(pairs[0].a, 2200, 2200);
    master->gel->m_gspId = 1;
    set = std::make_unique<MatchSet>(false);
    set->m_master = std::make_unique<MatchSetMaster>(set.get());
    set->m_master->m_gsp = master->get();
    for (int v = 0; v < gels; ++v) {
      members.push_back(std::make_unique<gvmatch::TestGel>(pairs[std::size_t(v)].b, 2200, 2200));
      members.back()->gel->m_gspId = 100 + v;
      set->mAppendMember(std::make_unique<MatchSetMember>(set.get()))->m_gsp = members.back()->get();
    }
    for (int g = 0; g < kBgtGroups; ++g) {
      groups.emplace_back();
      for (int k = 1; k <= kBgtGelsPerGroup; ++k) groups.back().push_back(g * kBgtGelsPerGroup + k);
    }
    vessa_reset_tuning();
    VessaMatchDriver().mMatchAllGels(set.get(), false);
    for (const std::vector<int>& members_of : groups) {
      GroupConsensus g;
      bgt_consensus(g, set.get(), members_of);
    }
  }
};

BgtData& bgt_data() {
  static BgtData data;
  return data;
}

void BM_ThreeGroupsEngine(benchmark::State& state) {
  BgtData& d = bgt_data();
  int spots = 0;
  for (auto _ : state) {
    spots = 0;
    for (const std::vector<int>& members : d.groups) {
      GroupConsensus g;
      bgt_consensus(g, d.set.get(), members);
      spots += g.mGetConsensusSpotCount();
    }
  }
  state.counters["consensus_spots"] = spots;
}
BENCHMARK(BM_ThreeGroupsEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreeGroupsReviewTool(benchmark::State& state) {
  BgtData& d = bgt_data();
  int spots = 0;
  for (auto _ : state) {
    auto* tool = new GroupReviewTool(d.set.get(), kGroupConsensusCmd);
    for (int g = 0; g < kBgtGroups; ++g) tool->mAddGroup(d.groups[std::size_t(g)], "Group " + std::to_string(g + 1));
    tool->mBuildConsensus();
    tool->mShowDefault();
    spots = 0;
    for (int g = 0; g < tool->mGroupCount(); ++g) spots += tool->mConsensus(g)->mGetConsensusSpotCount();
    delete tool;
  }
  state.counters["consensus_spots"] = spots;
}
BENCHMARK(BM_ThreeGroupsReviewTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
