// The experiment file of 100 members with 3,000 spots each and the match
// lists between the master and every member: written and read whole, and
// the same lists written and read alone in a stable file of their own. The
// experiment's own records, checks and safe write may cost at most as much
// again as the lists (the ratio counter of the first benchmark).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_managers.h"
#include "experiment/match_set.h"
#include "experiment/match_set_io.h"
#include "foundation/stable_file_io.h"
#include "matching/spot_match_io.h"
#include "matching/spot_match_list.h"

namespace {

constexpr int kMembers = 100;
constexpr int kSpots = 3000;

std::string bench_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

std::unique_ptr<MatchSet> bench_experiment() {
  auto set = std::make_unique<MatchSet>(false);
  set->m_msetId = 123456789;
  set->m_description = "100 serum gels";
  set->m_matchLists->mResizeAll(kSpots);
  set->m_master = std::make_unique<MatchSetMaster>(set.get());
  set->m_master->m_gspId = 1000;
  set->m_master->m_name = "master v1";
  set->m_master->m_spotCount = kSpots;
  for (int i = 1; i <= kMembers; ++i) {
    auto m = std::make_unique<MatchSetMember>(set.get(), i);
    m->m_gspId = uint64_t(1000 + i);
    m->m_name = "gel " + std::to_string(i) + " v1";
    m->mSetScanPath("/lab/run/gel" + std::to_string(i) + ".scn");
    m->mSetGspPath("/lab/run/gel" + std::to_string(i) + ".gsp");
    m->m_spotCount = kSpots;
    m->m_replGroup = int16_t(1 + i % 4);
    set->m_members.push_back(std::move(m));
    SpotMatchList* list = set->m_matchLists->mGetList(1000, 1000 + i, SPOT_MATCH_LIST_CREATE);
    for (int s = 0; s < kSpots; s += 2) list->mSetMatch(s, (s + i) % kSpots, SPOT_MATCH_AUTOMATIC, 1);
  }
  set->m_memberCount = kMembers;
  return set;
}

// A stable file that holds nothing but match lists.
class ListsOnlyIO : public CStableFileIO {
 public:
  void mRegisterRecordTypes() override {}
  void* mAllocateRecords() override { return nullptr; }
};

void lists_round_trip(SpotMatchListManager& lists, const std::string& path) {
  ::unlink(path.c_str());
  {
    ListsOnlyIO io;
    io.mOpen(path.c_str(), false, kMsioBlockParameter, "match lists", false);
    lists.mWrite(&io, kSpotMatchDictionaryRecord, kSpotMatchDataRecord);
    io.mClose();
  }
  SpotMatchListManager back(kMsetMatchListReserve);
  ListsOnlyIO io;
  io.mOpen(path.c_str(), true, kMsioBlockParameter, nullptr, false);
  back.mRead(&io, kSpotMatchDictionaryRecord, kSpotMatchDataRecord);
  io.mClose();
  benchmark::DoNotOptimize(back.mGetListCount());
}

void BM_MatchListsAlone(benchmark::State& state) {
  bench_ensure_managers();
  auto set = bench_experiment();
  const std::string path = bench_path("lists.sf");
  for (auto _ : state) lists_round_trip(*set->m_matchLists, path);
  ::unlink(path.c_str());
}

void BM_ExperimentFile(benchmark::State& state) {
  bench_ensure_managers();
  auto set = bench_experiment();
  const std::string path = bench_path("experiment.ms");
  const std::string listsPath = bench_path("lists-same-run.sf");
  double experimentSeconds = 0, listsSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      MatchSetIO io(set.get());
      io.mWriteTo(path);
    }
    MatchSet back(false);
    {
      MatchSetIO io(&back);
      io.mRead(path);
    }
    benchmark::DoNotOptimize(back.m_memberCount);
    auto middle = std::chrono::steady_clock::now();
    // The lists alone in the same run, for the ratio.
    state.PauseTiming();
    lists_round_trip(*set->m_matchLists, listsPath);
    auto end = std::chrono::steady_clock::now();
    state.ResumeTiming();
    experimentSeconds += std::chrono::duration<double>(middle - start).count();
    listsSeconds += std::chrono::duration<double>(end - middle).count();
  }
  state.counters["experiment_over_lists"] = listsSeconds > 0 ? experimentSeconds / listsSeconds : 0;
  ::unlink(path.c_str());
  ::unlink(listsPath.c_str());
}

}  // namespace

BENCHMARK(BM_MatchListsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExperimentFile)->Unit(benchmark::kMillisecond);
