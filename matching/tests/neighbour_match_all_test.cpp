/*
 * Runs cmd_match_all_gels_cross against a faked workset. One object is installed as the workset,
 * experiment and matching services, so a test controls the gels and lists those services report by
 * filling its fields. The first test seeds half of each pair's true matches and measures how many
 * of the others the command recovers. The second makes the workset report no experiment and
 * expects a refusal with an alert.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "matching/matching_experiment.h"
#include "matching/neighbour_matcher.h"
#include "matching/spot_match_list.h"
#include "shell/context_check.h"
#include "testing/panel_fixture.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/temp_dir.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"

namespace {

using gvmatch::SyntheticPair;
using gvmatch::TestGel;

// An opaque token: the fakes only hand it out and compare it, so no real MatchSet has to exist at
// this address.
MatchSet* const kNmaExperiment = reinterpret_cast<MatchSet*>(uintptr_t(0x2001));

// One experiment of three gels: the master and two members, each a warped
// copy of one gel, with lists for some pairs only.
class NmaWorld : public ContextWorksetServices,
                 public ExperimentContextServices,
                 public MatchingExperimentServices {
 public:
  bool loaded = true;
  std::vector<GelSpots*> gels;
  std::map<std::pair<GelSpots*, GelSpots*>, SpotMatchList*> lists;

  int mCountItems(int32_t type, int16_t subtype) override {
    return loaded && type == CTX_KIND_EXPERIMENT && subtype == CTX_SUB_GEL_EXPERIMENT;
  }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return loaded ? kNmaExperiment : nullptr; }
  // Index 0 is the master and is not counted, so three gels give 2. An empty vector would give -1.
  int mMemberCount(MatchSet* m) override { return m == kNmaExperiment ? int(gels.size()) - 1 : 0; }
  GelSpots* mGelSpots(MatchSet*, int gel) override {
    return gel >= 0 && gel < int(gels.size()) ? gels[std::size_t(gel)] : nullptr;
  }
  // The key is ordered: a list stored under (a, b) is not found when asked for as (b, a), which
  // yields null.
  SpotMatchList* mGetMatchList(MatchSet*, GelSpots* a, GelSpots* b) override {
    auto it = lists.find({a, b});
    return it == lists.end() ? nullptr : it->second;
  }
};

class MatchAllGelsCross : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    // A null return means success. If this fails, the rest of SetUp is skipped and manager stays
    // null, which TearDown's reset() tolerates.
    ASSERT_EQ(qvm_setup(104857600, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    app_set_commands(&commands);
    ctx_set_workset_services(&world);
    ctx_set_experiment_services(&world);
    matching_set_experiment_services(&world);
    manager = std::make_unique<SpotMatchListManager>(10);
  }
  void TearDown() override {
    // The manager was created after qvm_setup, so it is destroyed before qvm_shutdown.
    manager.reset();
    matching_set_experiment_services(nullptr);
    ctx_reset();
    app_set_commands(nullptr);
    qvm_shutdown();
    PanelTest::TearDown();
  }

  TempDir scratch{"match_all"};
  wtest::FakeCommands commands;
  NmaWorld world;
  std::unique_ptr<SpotMatchListManager> manager;
};

TEST_F(MatchAllGelsCross, EveryPairWithAListIsMatchedAndOthersAreLeft) {
  // Gels 1 and 2 are the same warped copy of the master, so every pair has
  // a known answer: master to member i -> truth, member to member -> i.
  SyntheticPair pair(500, 8, 0.0, 0.0);
  TestGel master(pair.a), one(pair.b, 2200, 2200), two(pair.b, 2200, 2200);
  world.gels = {master.get(), one.get(), two.get()};
  std::vector<int> identity(pair.b.size());
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = int(i);
  struct Pair {
    int a, b;
    const std::vector<int>* truth;
  };
  const Pair pairs[] = {{0, 1, &pair.truth}, {0, 2, &pair.truth}, {1, 2, &identity}};
  std::vector<SpotMatchList*> made;
  for (const Pair& p : pairs) {
    // The loop below seeds even indices only, leaving the odd ones for the command to find.
    SpotMatchList* list = manager->mGetList(p.a, p.b, SPOT_MATCH_LIST_CREATE);
    // A seed of one true pair in two.
    for (std::size_t i = 0; i < p.truth->size(); i += 2)
      list->mSetMatch(int(i), (*p.truth)[i], SPOT_MATCH_LANDMARK, 0);
    world.lists[{world.gels[std::size_t(p.a)], world.gels[std::size_t(p.b)]}] = list;
    made.push_back(list);
  }
  CommandRecord record{};
  EXPECT_EQ(cmd_match_all_gels_cross(&record), 0);
  EXPECT_TRUE(commands.alerts.empty());
  for (std::size_t k = 0; k < made.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<int>& truth = *pairs[k].truth;
    int right = 0;
    // Counts odd indices only, since the even ones were given as seeds and would inflate the
    // score.
    for (std::size_t i = 1; i < truth.size(); i += 2) right += made[k]->mGetMatch(int(i)) == truth[i];
    // Integer arithmetic rounds the bar down: 500 truth entries leave 250 unseeded, and 250 * 95 /
    // 100 requires 237.
    EXPECT_GE(right, int(truth.size() / 2) * 95 / 100);
  }
  // The pair (2, 1) has no list: nothing made one.
  EXPECT_EQ(manager->mGetList(2, 1, SPOT_MATCH_LIST_LOOKUP), nullptr);
  // The scratch went with the command.
  EXPECT_EQ(qvm_find_and_lock("nbrlist", ""), nullptr);
}

TEST_F(MatchAllGelsCross, WithoutAnExperimentTheCheckRefuses) {
  world.loaded = false;
  CommandRecord record{};
  EXPECT_EQ(cmd_match_all_gels_cross(&record), -1);
  // Must be an ASSERT, because the next line indexes alerts[0].
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_NE(commands.alerts[0].message.find("applies only to Experiments"), std::string::npos);
}

}  // namespace
