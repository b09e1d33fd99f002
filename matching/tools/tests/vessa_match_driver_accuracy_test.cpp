// How well the driver matches whole experiments whose truth is known, beside
// the engine alone on the same pairs: the engine's weak spot (a fifth of the
// spots missing on each side under a nearly affine warp), and the engine
// tests' pairs warped by SciPy's thin-plate spline, a master with nine
// members each (fewer in the sanitized build, see below).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "foundation/address_poisoning.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/tools/tests/driver_fixture.h"
#include "matching/tools/vessa_match_driver.h"
#include "testing/python_runner.h"
#include "testing/scipy_tps.h"
#include "testing/synthetic_gel_masters.h"
#include "testing/test_output.h"
#include "testing/vessa_points.h"

namespace {

// The list's partners of gel A's spots, or the engine's.
struct DaPartners {
  std::vector<int> of;
  int mGetMatch(int i) const { return of[std::size_t(i)]; }
};

DaPartners da_partners(const SpotMatchList& list, std::size_t n) {
  DaPartners p{std::vector<int>(n, -1)};
  for (std::size_t i = 0; i < n; ++i) p.of[i] = list.mGetMatch(int(i));
  return p;
}

DaPartners da_engine_alone(const std::vector<VessaSpotPoint>& master, const std::vector<VessaSpotPoint>& member) {
  vessa_reset_tuning();
  VessaMatcher m;
  m.mSetMasterSpots(master);
  m.mSetMemberSpots(member);
  m.mRun(nullptr);
  DaPartners p{std::vector<int>(master.size(), -1)};
  for (int32_t k = 0; k < m.mGetMatchCount(); ++k) p.of[std::size_t(m.mGetMatchMasterId(k))] = m.mGetMatchMemberId(k);
  return p;
}

void da_report(const std::string& name, const std::string& text) {
  std::printf("%s", text.c_str());
  std::ofstream(gvtest::testOutputPath("driver_accuracy_" + name + ".txt")) << text;
}

class DriverAccuracy : public DriverTest {};

// The sanitized build runs the engine several times slower: there the
// experiments keep their first members only, the same pairs as here (each
// member's pair is made from its own seed), the same driver and the same
// checks, member by member; the optimised build matches them all.
constexpr int kWeakSpotMembers = GV_ADDRESS_SANITIZER ? 1 : 3;
constexpr int kScipyMembers = GV_ADDRESS_SANITIZER ? 2 : 9;

// A member's settings, by the name its list carries.
struct DaSettings {
  const char* name;
  const char* file;  // the file's lines; null: no file (the defaults)
};

// Through "Match All Gels" with the default settings (no extension) and with
// "Automatch Settings" (the classic extension): the check of the local
// distortion drops the pairs that put a master spot on a neighbour of its
// dropped partner, and the engine's extension and the neighbour passes find
// the true partners.
class DriverWeakSpot : public DriverAccuracy, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DriverWeakSpot, TheEnginesWeakSpotIsMadeUpForInEveryRegion) {
  const uint32_t seed = GetParam();
  const DaSettings settings[] = {
      {"Default Match Settings", nullptr},
      {"Automatch Settings", "[MatchingSettings]\nkExtendMethode = 2\n"},
  };
  for (const DaSettings& s : settings)
    if (s.file) settingsFile(s.name, s.file);
  std::ostringstream table;
  table.precision(4);
  table << "seed  warp  settings  engine precision recall weakest  driver precision recall weakest\n";
  // One master, three members (one in the sanitized build) under warps of
  // their own.
  std::vector<gvmatch::SyntheticPair> pairs;
  for (uint32_t variant = 0; variant < uint32_t(kWeakSpotMembers); ++variant)
    pairs.emplace_back(3000, seed, 0.2, 0.2, 2000, 2000, 14, variant);
  std::vector<std::vector<drvtest::Spot>> members;
  std::vector<DaPartners> engine;
  for (const auto& p : pairs) {
    members.push_back(drvtest::spots_of(p.b));
    engine.push_back(da_engine_alone(synth::vessa_points(p.a), synth::vessa_points(p.b)));
  }
  for (const DaSettings& s : settings) {
    SCOPED_TRACE(s.name);
    MatchSet& set = experiment(drvtest::spots_of(pairs[0].a), members);
    for (int m = 1; m <= kWeakSpotMembers; ++m) list(m, true)->mSetMatchSettingsName(s.name);
    VessaMatchDriver driver;
    driver.mMatchAllGels(&set, false);
    EXPECT_TRUE(alerts_.texts.empty());
    for (int m = 1; m <= kWeakSpotMembers; ++m) {
      const gvmatch::SyntheticPair& pair = pairs[std::size_t(m - 1)];
      const DaPartners& alone = engine[std::size_t(m - 1)];
      const DaPartners found = da_partners(*list(m), pair.a.size());
      const gvmatch::PairScore e = gvmatch::score_pairs(alone, pair.truth), d = gvmatch::score_pairs(found, pair.truth);
      const auto partner = [&](const DaPartners& p) { return [&p](int i) { return p.mGetMatch(i); }; };
      const gvmatch::RegionScore ew = gvmatch::worst_region(pair, partner(alone)),
                                 dw = gvmatch::worst_region(pair, partner(found));
      table << seed << "  " << m - 1 << "  " << s.name << "  " << e.precision() << " " << e.recall() << " " << ew.kept
            << "  " << d.precision() << " " << d.recall() << " " << dw.kept << " (cell " << dw.x << ", " << dw.y
            << ")\n";
      EXPECT_GE(d.precision(), 0.98) << "member " << m;
      EXPECT_GE(d.recall(), 0.95) << "member " << m;
      EXPECT_GE(dw.kept, 0.80) << "member " << m << ", cell " << dw.x << ", " << dw.y;
    }
  }
  da_report("weak_spot_" + std::to_string(seed), table.str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, DriverWeakSpot, ::testing::Values(7u, 11u, 39u));

// The engine tests' warped pairs: masters from the synthetic gel generator,
// members warped by SciPy's thin-plate spline through jittered control
// points, with position noise and a tenth of the spots dropped and added.
// Masters as the gel generator spreads them, and (crowded) in clusters of the
// pair generator, with spots as close as 5 pixels.
struct DaMasters {
  bool clusters;
  int n;
  friend void PrintTo(const DaMasters& m, std::ostream* out) {
    *out << (m.clusters ? "clusters of " : "gel generator, ") << m.n << " spots";
  }
};

class DriverAccuracyScipy : public DriverAccuracy, public ::testing::WithParamInterface<DaMasters> {};

TEST_P(DriverAccuracyScipy, MatchAllGelsMatchesEveryMemberAtLeastAsWellAsTheEngine) {
  const int n = GetParam().n;
  constexpr int kMembers = kScipyMembers;
  std::vector<synth::Spot> master;
  if (GetParam().clusters) master = synth::master_spots(n, 2000 + uint32_t(n));
  else ASSERT_TRUE(synth::gel_master_spots(synth::gel_master_settings(n), 2000 + uint32_t(n), master));
  // The members' warps in one run of SciPy.
  std::vector<synth::WarpSettings> warps;
  std::vector<std::vector<std::pair<synth::Point, synth::Point>>> controls;
  for (int k = 0; k < kMembers; ++k) {
    std::mt19937 g(4242 + uint32_t(n) + 17 * uint32_t(k));
    warps.push_back(synth::moderate_warp(g));
    controls.push_back(synth::warp_controls(warps.back(), 5 + uint32_t(n + k)));
  }
  std::vector<synth::Point> from;
  for (const synth::Spot& s : master) from.push_back({s.x, s.y});
  std::vector<std::vector<synth::Point>> warped;
  std::string why;
  if (synth::scipy_tps_map_each(controls, from, warped, &why) != pyrun::kOk) {
    if (synth::scipy_missing(why)) GTEST_SKIP() << why;
    FAIL() << why;
  }
  std::vector<synth::Pair> pairs(kMembers);
  std::vector<std::vector<drvtest::Spot>> members;
  for (int k = 0; k < kMembers; ++k) {
    const uint32_t seed = 99 + uint32_t(n + k);
    ASSERT_TRUE(synth::make_pair(master, warps[std::size_t(k)], seed, synth::known_warp(from, warped[std::size_t(k)]),
                                 pairs[std::size_t(k)]));
    members.push_back(drvtest::spots_of(pairs[std::size_t(k)].member));
  }
  MatchSet& set = experiment(drvtest::spots_of(master), members);
  VessaMatchDriver driver;
  driver.mMatchAllGels(&set, false);
  EXPECT_TRUE(alerts_.texts.empty());
  std::ostringstream table;
  table.precision(4);
  table << "member  engine precision recall  driver precision recall\n";
  gvmatch::PairScore engineAll, driverAll;
  for (int m = 1; m <= kMembers; ++m) {
    const synth::Pair& pair = pairs[std::size_t(m - 1)];
    const DaPartners engine = da_engine_alone(synth::vessa_points(pair.master), synth::vessa_points(pair.member));
    const gvmatch::PairScore e = gvmatch::score_pairs(engine, pair.partner),
                             d = gvmatch::score_pairs(da_partners(*list(m), pair.master.size()), pair.partner);
    engineAll.add(e);
    driverAll.add(d);
    table << m << "  " << e.precision() << " " << e.recall() << "  " << d.precision() << " " << d.recall() << "\n";
    EXPECT_GE(d.precision(), e.precision()) << "member " << m;
    EXPECT_GE(d.recall(), e.recall()) << "member " << m;
    EXPECT_EQ(set.mGetMember(m)->m_matchingMethod, kVessaMatchingMethod);
  }
  table << "all  " << engineAll.precision() << " " << engineAll.recall() << "  " << driverAll.precision() << " "
        << driverAll.recall() << "\n";
  da_report(std::string(GetParam().clusters ? "scipy_clusters_" : "scipy_") + std::to_string(n), table.str());
}

std::string da_masters_name(const ::testing::TestParamInfo<DaMasters>& info) {
  return std::string(info.param.clusters ? "clusters_" : "gel_") + std::to_string(info.param.n);
}

INSTANTIATE_TEST_SUITE_P(Spots, DriverAccuracyScipy,
                         ::testing::Values(DaMasters{false, 1500}, DaMasters{false, 3000}, DaMasters{true, 1500}),
                         da_masters_name);

}  // namespace
