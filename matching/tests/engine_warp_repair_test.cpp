// The engine's re-pairing under the local warp and its judgement of pairs,
// and members turned or mirrored against the master: a few hundred spots
// under a known smooth warp, started from a third of their true pairs with
// wrong ones planted, must come back nearly whole; pairs at random must be
// judged as following no warp; a turned member must get no pairs and a
// reason that names how it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/member_orientation.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/engine/warp_repair.h"
#include "testing/synthetic_spot_pairs.h"
#include "testing/vessa_points.h"

namespace {

// A smooth warp: a turn of a degree, scales of a few per cent, a shift and a
// bend of up to kWrtBend pixels with a wavelength of most of the frame.
constexpr double kWrtBend = 8;
constexpr double kWrtWavelength = 1500;
constexpr double kWrtJitter = 0.5;
constexpr double kWrtDropShare = 0.1;

struct WrtGels {
  std::vector<WarpPoint> master, member;
  std::vector<int32_t> partner;  // member index of each master spot, or -1
};

WarpPoint wrt_warp(double x, double y) {
  const double a = std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const double k = 2 * std::numbers::pi / kWrtWavelength;
  const double u = 1.02 * (c * x - s * y) + 30 + kWrtBend * std::sin(k * y);
  const double v = 0.98 * (s * x + c * y) - 20 + kWrtBend * std::cos(k * x);
  return {u, v};
}

// n master spots; a tenth dropped from the member and a tenth added to it.
WrtGels wrt_gels(int n, uint32_t seed) {
  WrtGels g;
  std::mt19937 rng(seed);
  std::normal_distribution<double> jitter(0, kWrtJitter);
  for (const synth::Spot& s : synth::master_spots(n, seed)) g.master.push_back({s.x, s.y});
  for (const WarpPoint& p : g.master) {
    if (synth::uniform(rng) < kWrtDropShare) {
      g.partner.push_back(-1);
      continue;
    }
    const WarpPoint w = wrt_warp(p.x, p.y);
    g.partner.push_back(static_cast<int32_t>(g.member.size()));
    g.member.push_back({w.x + jitter(rng), w.y + jitter(rng)});
  }
  for (const synth::Spot& s : synth::master_spots(n / 10, seed + 1)) g.member.push_back({s.x, s.y});
  return g;
}

struct WrtScore {
  double precision, recall;
};

WrtScore wrt_score(const WrtGels& g, const std::vector<WarpPair>& pairs) {
  int correct = 0, truth = 0;
  for (int32_t p : g.partner) truth += p >= 0;
  for (const WarpPair& p : pairs) correct += g.partner[static_cast<size_t>(p.first)] == p.second;
  return {pairs.empty() ? 0 : double(correct) / double(pairs.size()), double(correct) / double(truth)};
}

TEST(EngineWarpRepair, AThirdOfTheTruePairsAndPlantedWrongOnesComeBackNearlyWhole) {
  constexpr int kSpots = 400;
  constexpr int kEvery = 3;
  constexpr int kPlanted = 12;
  for (uint32_t seed : {3u, 17u, 29u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const WrtGels g = wrt_gels(kSpots, seed);
    std::vector<WarpPair> start;
    std::vector<bool> fixed;
    std::set<int32_t> used;
    for (size_t i = 0; i < g.master.size(); i += kEvery)
      if (g.partner[i] >= 0) start.push_back({static_cast<int32_t>(i), g.partner[i]}), used.insert(g.partner[i]);
    // Wrong pairs: master spots given the partner of a spot further on.
    std::vector<WarpPair> planted;
    for (size_t i = 1; planted.size() < kPlanted && i + 1 < g.master.size(); i += kEvery) {
      const int32_t wrong = g.partner[i + 1];
      if (wrong < 0 || used.count(wrong)) continue;
      planted.push_back({static_cast<int32_t>(i), wrong});
      used.insert(wrong);
    }
    start.insert(start.end(), planted.begin(), planted.end());
    fixed.assign(start.size(), false);
    // A fixed pair stays even when the warp contradicts it.
    fixed.back() = true;
    const WarpRepairResult r = warp_repair(g.master, g.member, start, fixed);
    ASSERT_TRUE(r.judgement.judged);
    EXPECT_TRUE(r.judgement.consistent);
    const WrtScore s = wrt_score(g, r.pairs);
    EXPECT_GE(s.recall, 0.98);
    EXPECT_GE(s.precision, 0.99);
    const std::set<WarpPair> result(r.pairs.begin(), r.pairs.end());
    for (size_t k = 0; k + 1 < planted.size(); ++k) EXPECT_FALSE(result.count(planted[k])) << planted[k].first;
    EXPECT_TRUE(result.count(planted.back()));
    // Each spot at most once on either side.
    std::set<int32_t> masters, members;
    for (const WarpPair& p : r.pairs) {
      EXPECT_TRUE(masters.insert(p.first).second);
      EXPECT_TRUE(members.insert(p.second).second);
    }
  }
}

TEST(EngineWarpRepair, PairsAtRandomFollowNoWarpAndSmallSetsAreNotJudged) {
  const WrtGels g = wrt_gels(400, 5);
  std::vector<WarpPair> truth;
  for (size_t i = 0; i < g.master.size(); ++i)
    if (g.partner[i] >= 0) truth.push_back({static_cast<int32_t>(i), g.partner[i]});
  std::vector<WarpPair> shuffled = truth;
  std::mt19937 rng(9);
  std::vector<int32_t> members;
  for (const WarpPair& p : shuffled) members.push_back(p.second);
  std::shuffle(members.begin(), members.end(), rng);
  for (size_t k = 0; k < shuffled.size(); ++k) shuffled[k].second = members[k];
  const std::vector<WarpPair> few(truth.begin(), truth.begin() + 5);
  const WrtGels small = wrt_gels(kWarpJudgedSpots - 10, 5);
  std::vector<WarpPair> smallTruth;
  for (size_t i = 0; i < small.master.size(); ++i)
    if (small.partner[i] >= 0) smallTruth.push_back({static_cast<int32_t>(i), small.partner[i]});
  struct Case {
    const char* name;
    const WrtGels& gels;
    const std::vector<WarpPair>& pairs;
    bool judged, consistent;
  } cases[] = {
      {"true pairs", g, truth, true, true},
      {"pairs at random", g, shuffled, true, false},
      {"five true pairs of 400 spots", g, few, true, false},
      {"a set too small to judge", small, smallTruth, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WarpJudgement j = warp_judge(c.gels.master, c.gels.member, c.pairs);
    EXPECT_EQ(j.judged, c.judged);
    EXPECT_EQ(j.consistent, c.consistent) << "scatter " << j.scatter << ", spacing " << j.spacing;
    // The repair leaves pairs that follow no warp as they were.
    if (!c.consistent) {
      EXPECT_EQ(warp_repair(c.gels.master, c.gels.member, c.pairs, {}).pairs, c.pairs);
    }
  }
}

// Members of the master's spots turned or mirrored (and warped a little):
// positions written out here rather than by the function under test, turns
// clockwise as seen with y downwards.
TEST(EngineMemberOrientation, ATurnedOrMirroredMemberGetsNoPairsAndAReasonThatSaysHowItLies) {
  // Enough spots for the pattern stages to pair at random, few enough for the
  // sanitized build (every orientation may be tried).
  constexpr int kSpots = 800;
  const std::vector<synth::Spot> master = synth::master_spots(kSpots, 21);
  struct Case {
    VessaOrientation how;
    const char* words;
    WarpPoint (*turn)(double x, double y);
  } cases[] = {
      {VessaOrientation::kTurned180, "turned 180 degrees", [](double x, double y) { return WarpPoint{-x, -y}; }},
      {VessaOrientation::kMirroredLeftRight, "mirrored left to right", [](double x, double y) { return WarpPoint{-x, y}; }},
      {VessaOrientation::kTurned90, "turned 90 degrees clockwise", [](double x, double y) { return WarpPoint{-y, x}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    vessa_reset_tuning();
    std::vector<VessaSpotPoint> a = synth::vessa_points(master), b = a;
    for (VessaSpotPoint& p : b) {
      const WarpPoint w = wrt_warp(p.x, p.y);
      const WarpPoint t = c.turn(w.x, w.y);
      p.x = static_cast<float>(t.x + 4000), p.y = static_cast<float>(t.y + 4000);
    }
    VessaMatcher m;
    m.mSetMasterSpots(a);
    m.mSetMemberSpots(b);
    m.mRun(nullptr);
    m.mRunWarpRepair();
    EXPECT_EQ(m.mGetMatchCount(), 0);
    EXPECT_EQ(vessa_find_member_orientation(a, b), c.how);
    const std::string why = vessa_unmatched_reason(m, a, b, "master.csv", "member.csv");
    EXPECT_EQ(why.rfind(kVessaNoWarp, 0), 0u) << why;
    EXPECT_NE(why.find(c.words), std::string::npos) << why;
    // Put back, the member matches spot for spot.
    VessaMatcher back;
    back.mSetMasterSpots(a);
    back.mSetMemberSpots(vessa_orientation_undone(b, c.how));
    back.mRun(nullptr);
    back.mRunWarpRepair();
    int correct = 0;
    for (int32_t k = 0; k < back.mGetMatchCount(); ++k) correct += back.mGetMatchMasterId(k) == back.mGetMatchMemberId(k);
    EXPECT_GE(correct, kSpots * 99 / 100);
    EXPECT_GE(correct, back.mGetMatchCount() * 99 / 100);
  }
}

}  // namespace
