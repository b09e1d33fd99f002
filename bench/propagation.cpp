// The classic matching of a member as "Match All Gels" runs it: eight
// landmarks, propagation from them, then three calls of the neighbour-list
// matcher, on warped pairs of 3,000 + 3,000 spots (gel B a smoothly warped
// copy of gel A with a tenth of the spots dropped and a tenth added).
// - BM_PropagationAndThreePasses: one pair; also propagation alone.
// - BM_MatchAllTenGels: a master and nine members, each member warped in a
//   way of its own, matched one after the other with one matcher of each
//   kind, as the command does.
// Counters: recall and precision of the pairs after the last iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "matching/neighbour_matcher.h"
#include "matching/propagation_matcher.h"
#include "matching/spot_match_list.h"
#include "testing/synthetic_gel_pair.h"

namespace {

constexpr int kBprSpots = 3000;
constexpr int kBprLandmarks = 8;
constexpr int kBprNeighbourCalls = 3;
constexpr int kBprMembers = 9;

void bpr_ensure_managers() {
  static bool ready = false;
  if (ready) return;
  sm_setup(1 << 20, 1 << 20, 64 << 20, nullptr, nullptr);
  if (const char* error = qvm_setup(512u << 20, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "%s\n", error);
    std::exit(1);
  }
  std::atexit([] {
    qvm_shutdown();
    sm_shutdown();
  });
  ready = true;
}

// One member and its list, with the landmarks a user would have set.
struct BprMember {
  gvmatch::SyntheticPair pair;
  std::unique_ptr<gvmatch::TestGel> gel;
  std::vector<int> landmarks;
  SpotMatchList* list = nullptr;

  BprMember(uint32_t variant, SpotMatchListManager& manager)
      : pair(kBprSpots, 2026, 0.10, 0.10, 2000, 2000, 10, variant),
        gel(std::make_unique<gvmatch::TestGel>(pair.b, 2200, 2200)),
        landmarks(gvmatch::spread_landmarks(pair, kBprLandmarks)),
        list(manager.mGetList(0, 1 + variant, SPOT_MATCH_LIST_CREATE)) {}

  void mReset() {
    for (int i = 0; i < list->mGetCount(); ++i) list->mClearMatch(i);
    for (int i : landmarks) list->mSetMatch(i, pair.truth[std::size_t(i)], SPOT_MATCH_LANDMARK, 0);
  }
  void mCount(int* correct, int* wrong, int* pairs) const {
    for (std::size_t i = 0; i < pair.truth.size(); ++i) {
      *pairs += pair.truth[i] >= 0;
      const int m = list->mGetMatch(int(i));
      if (m >= 0) (m == pair.truth[i] ? *correct : *wrong)++;
    }
  }
};

void bpr_counters(benchmark::State& state, int correct, int wrong, int pairs) {
  state.counters["recall"] = pairs ? double(correct) / pairs : 0;
  state.counters["precision"] = correct + wrong ? double(correct) / (correct + wrong) : 0;
}

void bpr_match_member(PropagationMatcher& propagation, NeighbourMatcher& neighbours, GelSpots* master,
                      BprMember& member, int calls) {
  propagation.mPropagatePair(master, member.gel->get(), member.list);
  for (int k = 0; k < calls; ++k)
    neighbours.mMatchGelPair(master, member.gel->get(), member.list, -1, -1, GSP_VALID, kSpotMatchScoreNeighbour);
}

// range(0): the neighbour calls after propagation (0: propagation alone).
void BM_PropagationAndThreePasses(benchmark::State& state) {
  bpr_ensure_managers();
  SpotMatchListManager manager(kBprSpots + kBprSpots / 5);
  BprMember member(0, manager);
  gvmatch::TestGel master(member.pair.a);
  const int calls = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    member.mReset();
    state.ResumeTiming();
    PropagationMatcher propagation(nullptr);
    NeighbourMatcher neighbours;
    neighbours.m_alert = [](const char*) {};
    bpr_match_member(propagation, neighbours, master.get(), member, calls);
    neighbours.mReleaseScratch();
  }
  int correct = 0, wrong = 0, pairs = 0;
  member.mCount(&correct, &wrong, &pairs);
  bpr_counters(state, correct, wrong, pairs);
}
BENCHMARK(BM_PropagationAndThreePasses)->Arg(0)->Arg(kBprNeighbourCalls)->Unit(benchmark::kMillisecond);

void BM_MatchAllTenGels(benchmark::State& state) {
  bpr_ensure_managers();
  SpotMatchListManager manager(kBprSpots + kBprSpots / 5);
  std::vector<std::unique_ptr<BprMember>> members;
  for (uint32_t m = 1; m <= kBprMembers; ++m) members.push_back(std::make_unique<BprMember>(m, manager));
  // Every member's gel A is the same master.
  gvmatch::TestGel master(members[0]->pair.a);
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& m : members) m->mReset();
    state.ResumeTiming();
    PropagationMatcher propagation(nullptr);
    NeighbourMatcher neighbours;
    neighbours.m_alert = [](const char*) {};
    for (auto& m : members) bpr_match_member(propagation, neighbours, master.get(), *m, kBprNeighbourCalls);
    neighbours.mReleaseScratch();
  }
  int correct = 0, wrong = 0, pairs = 0;
  for (const auto& m : members) m->mCount(&correct, &wrong, &pairs);
  bpr_counters(state, correct, wrong, pairs);
}
BENCHMARK(BM_MatchAllTenGels)->Unit(benchmark::kMillisecond);

}  // namespace
