// The experiment summary of 50 members of 3,000 spots (every figure: spots,
// matches, rates, the correlations with the master, two replicate groups
// and the totals with their coefficients of variation) against one pass
// that reads every member's matched quantities, the least any summary has
// to do. The target: at most 2x that pass (summary_over_pass).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_managers.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/creation/experiment_summary.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "matching/spot_match_list.h"
#include "testing/gel_spots_files.h"
#include "workset/items/workset_state.h"

namespace {

// Builds one experiment on disk at the first call of summary_bench, opens it again through the
// experiment file item, and lets both benchmarks work on that one loaded set. The first benchmark
// times the bare pass. The second times the summary and then, with the library's timer paused, the
// same pass again, so each ratio comes from measurements taken side by side. The item hooks are
// installed before the item is opened, and the data is loaded before the set is fetched from it.
constexpr int kMembers = 50;
constexpr int kSpots = 3000;
// Two master spots of three are matched in each member.
constexpr int kUnmatchedEvery = 3;

struct SummaryBench {
  std::string root;
  WsMsetFileItem* item = nullptr;
  MatchSet* set = nullptr;
};

SummaryBench& summary_bench() {
  // The initialiser runs once, on the first call, and the object is never deleted, so the exit
  // handler below can still read root through made.
  static SummaryBench* made = [] {
    bench_ensure_managers();
    ws_reset_state();
    gsp_install_item_hooks();
    mset_install_item_hooks();
    auto* b = new SummaryBench;
    const char* tmp = std::getenv("TMPDIR");
    b->root = std::string(tmp && *tmp ? tmp : "/tmp") + "/gv_bench_summary_" + std::to_string(getpid());
    const std::string data = b->root + "/" + mset_data_dir_name("bench.ms");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(b->root + "/gels");
    {
      MatchSet set(false);
      set.m_msetId = 4343;
      set.m_matchLists->mResizeAll(kSpots);
      auto master = write_gel_spots_file(data, "bench", kSpots, 1, GSP_SUB_MASTER);
      set.m_master = std::make_unique<MatchSetMaster>(&set);
      set.m_master->mSetGspRef(master.first, uint64_t(master.second));
      for (int i = 1; i <= kMembers; ++i) {
        auto gel = write_gel_spots_file(b->root + "/gels", "gel" + std::to_string(i), kSpots, uint32_t(i + 1));
        auto m = std::make_unique<MatchSetMember>(&set, i);
        m->mSetGspRef(gel.first, uint64_t(gel.second));
        m->m_name = "gel" + std::to_string(i) + " v1";
        set.m_members.push_back(std::move(m));
        SpotMatchList* list = set.m_matchLists->mGetList(master.second, gel.second, SPOT_MATCH_LIST_CREATE);
        // The partner is the master spot's index shifted by 7 * i and wrapped at kSpots, so no two
        // master spots share one. For i = 1, spot 0 goes to 7 and spot 2 is left out, as 2 + 1
        // divides by 3; for i = 50, spot 2999 wraps to 3349 - 3000 = 349. Each member gets 2,000
        // matches.
        for (int s = 0; s < kSpots; ++s)
          if ((s + i) % kUnmatchedEvery) list->mSetMatch(s, (s + 7 * i) % kSpots, SPOT_MATCH_AUTOMATIC, 1);
      }
      // The members were pushed straight into m_members, so the count is set by hand before the
      // set is written.
      set.m_memberCount = kMembers;
      MatchSetIO(&set).mWriteTo(b->root + "/bench.ms");
    }
    b->item = mset_open_item(MSET_SUB_GELS, b->root.c_str(), "bench.ms", MSET_OPEN_QUIET);
    b->item->mAttachToRoot(false);
    b->item->mLoadData();
    b->set = b->item->mGetMatchSet();
    // Two replicate groups of 25.
    for (int g = 0; g < 2; ++g) {
      MatchSetGroup* group = b->set->mAddGroup();
      std::snprintf(group->m_name, sizeof group->m_name, "group %d", g + 1);
      // g = 0 takes members 1 to 25 and g = 1 takes 26 to 50; the bounds are tied to kMembers
      // being 50.
      for (int m = 1 + 25 * g; m <= 25 + 25 * g; ++m) b->set->mSetMemberReplGroup(m, group->m_id);
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made->root, ignored);
    });
    return b;
  }();
  return *made;
}

// Every member's normalised quantity of every master spot it matches.
double read_matched_quantities(const MatchSet& set) {
  double sum = 0;
  const GelSpots* master = set.mGetGelSpots(0);
  for (int m = 1; m <= set.mUsedMemberCount(); ++m) {
    const GelSpots* gs = set.mGetGelSpots(m);
    const SpotMatchList* list = set.mGetMasterMatchList(m);
    if (!gs || !list) continue;
    for (int i = 0; i < master->totspots; ++i) {
      const int j = list->mGetMatch(i);
      // The match is checked against the member's own spots first, so a master spot without a
      // valid partner adds nothing to the sum.
      if (gs->mIsValidSpot(j)) sum += set.mGetSpotQuantity(m, j, false);
    }
  }
  return sum;
}

double summarise(MatchSet* set) {
  // A new model for each call keeps figures computed in one run from being reused in the next. The
  // sum returned is no statistic, only a value that depends on the results.
  ExperimentSummaryModel model(set);
  model.mSetDefaultReference();
  model.mCompute(false);
  return model.mMeanCV() + model.mMembers().back().correlation;
}

void BM_ReadMatchedQuantities(benchmark::State& state) {
  SummaryBench& b = summary_bench();
  for (auto _ : state) benchmark::DoNotOptimize(read_matched_quantities(*b.set));
}
BENCHMARK(BM_ReadMatchedQuantities)->Unit(benchmark::kMillisecond);

void BM_ExperimentSummary(benchmark::State& state) {
  SummaryBench& b = summary_bench();
  double summary = 0, pass = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(summarise(b.set));
    const auto t1 = std::chrono::steady_clock::now();
    // The pass is kept out of the time the library reports, while the steady clock still measures
    // it for the ratio.
    state.PauseTiming();
    benchmark::DoNotOptimize(read_matched_quantities(*b.set));
    const auto t2 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    summary += std::chrono::duration<double>(t1 - t0).count();
    pass += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["members"] = kMembers;
  // Total over total, not a mean of ratios: 30 ms of summaries against 20 ms of passes gives 1.5.
  state.counters["summary_over_pass"] = pass > 0 ? summary / pass : 0;
}
BENCHMARK(BM_ExperimentSummary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
