// Opening an experiment of 50 members with 3,000 spots each through its
// item (the experiment file with its match lists, the data directory, the
// checks against open items, every member's gel spots file found, read and
// placed in the workset) against reading its 51 gel spots files alone, as
// gel spots documents read them (open_over_files, at most 3) and as bare
// records (open_over_records, for comparison: a document's read also
// completes the spots, their indexes and their synthetic image's top).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_managers.h"
#include "testing/gel_spots_files.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_file.h"
#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "foundation/stable_file.h"
#include "matching/spot_match_list.h"
#include "workset/items/item_types.h"
#include "workset/items/workset_state.h"

namespace {

constexpr int kMembers = 50;
constexpr int kSpots = 3000;
// Every other master spot is matched in each member.
constexpr int kMatchEvery = 2;

struct BenchExperiment {
  std::string root;
  std::string path;
  std::vector<std::string> gelFiles;
};

BenchExperiment& bench_experiment() {
  static BenchExperiment* made = [] {
    bench_ensure_managers();
    ws_reset_state();
    gsp_install_item_hooks();
    mset_install_item_hooks();
    auto* b = new BenchExperiment;
    const char* tmp = std::getenv("TMPDIR");
    b->root = std::string(tmp && *tmp ? tmp : "/tmp") + "/gv_bench_open_" + std::to_string(getpid());
    const std::string data = b->root + "/" + mset_data_dir_name("bench.ms");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(b->root + "/gels");
    MatchSet set(false);
    set.m_msetId = 4242;
    set.m_matchLists->mResizeAll(kSpots);
    int64_t masterId = 0;
    auto master = write_gel_spots_file(data, "bench", kSpots, 1, GSP_SUB_MASTER);
    masterId = master.second;
    b->gelFiles.push_back(master.first);
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->mSetGspRef(b->gelFiles.back(), uint64_t(masterId));
    for (int i = 1; i <= kMembers; ++i) {
      auto made = write_gel_spots_file(b->root + "/gels", "gel" + std::to_string(i), kSpots, uint32_t(i + 1));
      const int64_t id = made.second;
      b->gelFiles.push_back(made.first);
      auto m = std::make_unique<MatchSetMember>(&set, i);
      m->mSetGspRef(b->gelFiles.back(), uint64_t(id));
      m->m_name = "gel" + std::to_string(i) + " v1";
      set.m_members.push_back(std::move(m));
      SpotMatchList* list = set.m_matchLists->mGetList(masterId, id, SPOT_MATCH_LIST_CREATE);
      for (int s = 0; s < kSpots; s += kMatchEvery) list->mSetMatch(s, (s + i) % kSpots, SPOT_MATCH_AUTOMATIC, 1);
    }
    set.m_memberCount = kMembers;
    b->path = b->root + "/bench.ms";
    MatchSetIO(&set).mWriteTo(b->path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made->root, ignored);
    });
    return b;
  }();
  return *made;
}

void open_experiment(const BenchExperiment& b) {
  WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, b.root.c_str(), "bench.ms", MSET_OPEN_INTERACTIVE);
  item->mAttachToRoot(false);
  item->mLoadData();
  benchmark::DoNotOptimize(item->mGetMatchSet()->mGetGelSpots(kMembers)->xcrd[kSpots - 1]);
  ws_delete_item(item);
}

// The files read as a gel spots document reads its file (the road File >
// Open of a ".gsp" takes): the records, then what the gel spots complete
// after any read (indexes, display state).
void read_gels_alone(const BenchExperiment& b) {
  for (const std::string& path : b.gelFiles) {
    const std::filesystem::path p(path);
    std::unique_ptr<Wsitem> item(gsp_item_open(GSP_SUB_OF_GEL, p.parent_path().c_str(), p.filename().c_str()));
    benchmark::DoNotOptimize(item->mGetGelSpots()->xcrd[kSpots - 1]);
  }
}

// The records alone, without what the gel spots complete after a read.
void read_records_alone(const BenchExperiment& b) {
  for (const std::string& path : b.gelFiles) {
    GelSpotsPtr gs(gsp_create());
    SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
    gsp_read_file(gs.get(), h.get(), 0);
    h->mClose();
    benchmark::DoNotOptimize(gs->xcrd[kSpots - 1]);
  }
}

void BM_ReadGelSpotsRecordsAlone(benchmark::State& state) {
  const BenchExperiment& b = bench_experiment();
  for (auto _ : state) read_records_alone(b);
  state.counters["files"] = double(b.gelFiles.size());
}
BENCHMARK(BM_ReadGelSpotsRecordsAlone)->Unit(benchmark::kMillisecond);

void BM_ReadGelSpotsFilesAlone(benchmark::State& state) {
  const BenchExperiment& b = bench_experiment();
  for (auto _ : state) read_gels_alone(b);
  state.counters["files"] = double(b.gelFiles.size());
}
BENCHMARK(BM_ReadGelSpotsFilesAlone)->Unit(benchmark::kMillisecond);

void BM_OpenExperiment(benchmark::State& state) {
  const BenchExperiment& b = bench_experiment();
  double opening = 0, alone = 0, records = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    open_experiment(b);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    read_gels_alone(b);
    const auto t2 = std::chrono::steady_clock::now();
    read_records_alone(b);
    const auto t3 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    opening += std::chrono::duration<double>(t1 - t0).count();
    alone += std::chrono::duration<double>(t2 - t1).count();
    records += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["members"] = kMembers;
  // The target: at most 3 against the files read as gel spots documents.
  state.counters["open_over_files"] = alone > 0 ? opening / alone : 0;
  // For comparison: against their records alone.
  state.counters["open_over_records"] = records > 0 ? opening / records : 0;
}
BENCHMARK(BM_OpenExperiment)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
