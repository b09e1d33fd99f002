// How well the engine matches seeded synthetic gel pairs whose truth is
// known: the master spots are placed by the program's synthetic gel
// generator (and, as a further case, in clusters by the pair generator), the
// member is the master under a thin-plate-spline warp made with SciPy, with
// jitter, dropped and added spots. Precision and recall are reported per
// spot level, and the mapping error inside the matched hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/vessa_matcher.h"
#include "testing/python_runner.h"
#include "testing/scipy_tps.h"
#include "testing/synthetic_gel_masters.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/synthetic_spot_pairs.h"
#include "testing/vessa_points.h"
#include "testing/test_output.h"

namespace {

// Monotone chain hull, counter-clockwise.
std::vector<synth::Point> acc_hull(std::vector<synth::Point> p) {
  std::sort(p.begin(), p.end(), [](const synth::Point& a, const synth::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  auto cross = [](const synth::Point& o, const synth::Point& a, const synth::Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<synth::Point> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k > 0 ? k - 1 : 0);
  return h;
}

bool acc_inside(const std::vector<synth::Point>& hull, const synth::Point& q) {
  for (size_t i = 0; i < hull.size(); ++i) {
    const synth::Point& a = hull[i];
    const synth::Point& b = hull[(i + 1) % hull.size()];
    if ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x) < 0) return false;
  }
  return !hull.empty();
}

struct AccLevelScore {
  int pairs = 0, correct = 0, partnered = 0;
};

struct AccOutcome {
  AccLevelScore level[11];
  AccLevelScore upper;  // levels 3 and above
  AccLevelScore all;
  double meanError = 0, maxError = 0;
  int mapped = 0;
  std::string table;
};

AccOutcome acc_judge(VessaMatcher& m, const synth::Pair& pair) {
  AccOutcome o;
  std::vector<int> level(pair.master.size(), 0);
  for (int32_t i = 0; i < m.mGetMasterPointCount(); ++i) {
    auto [id, l] = m.mGetMasterRankedLevel(i);
    level[static_cast<size_t>(id)] = l;
  }
  auto add = [&](int l, auto&& f) {
    f(o.level[l]);
    f(o.all);
    if (l >= 3) f(o.upper);
  };
  for (size_t i = 0; i < pair.master.size(); ++i)
    if (pair.partner[i] >= 0) add(level[i], [](AccLevelScore& s) { ++s.partnered; });
  std::vector<synth::Point> matched;
  for (int32_t k = 0; k < m.mGetMatchCount(); ++k) {
    const int a = m.mGetMatchMasterId(k), b = m.mGetMatchMemberId(k);
    const bool right = pair.partner[static_cast<size_t>(a)] == b;
    add(level[static_cast<size_t>(a)], [right](AccLevelScore& s) {
      ++s.pairs;
      s.correct += right;
    });
    matched.push_back({pair.master[static_cast<size_t>(a)].x, pair.master[static_cast<size_t>(a)].y});
  }
  const std::vector<synth::Point> hull = acc_hull(matched);
  double sum = 0;
  for (size_t i = 0; i < pair.master.size(); ++i) {
    const synth::Point q{pair.master[i].x, pair.master[i].y};
    if (matched.size() < 4 || !acc_inside(hull, q)) continue;
    auto [u, v] = m.mMapToMember(static_cast<float>(q.x), static_cast<float>(q.y));
    const double e = std::hypot(u - pair.truePosition[i].x, v - pair.truePosition[i].y);
    sum += e;
    o.maxError = std::max(o.maxError, e);
    ++o.mapped;
  }
  o.meanError = o.mapped ? sum / o.mapped : 0;
  std::ostringstream t;
  t.setf(std::ios::fixed);
  t.precision(1);
  t << "level  pairs  correct  precision%  recall%\n";
  auto row = [&](const char* name, const AccLevelScore& s) {
    t << name << "  " << s.pairs << "  " << s.correct << "  " << (s.pairs ? 100.0 * s.correct / s.pairs : 100.0) << "  "
      << (s.partnered ? 100.0 * s.correct / s.partnered : 100.0) << "\n";
  };
  for (int l = 10; l >= 1; --l) row(std::to_string(l).c_str(), o.level[l]);
  row(">=3", o.upper);
  row("all", o.all);
  t.precision(2);
  t << "mapping error inside the hull (" << o.mapped << " spots): mean " << o.meanError << ", max " << o.maxError
    << " pixels\n";
  o.table = t.str();
  return o;
}

double acc_precision(const AccLevelScore& s) { return s.pairs ? static_cast<double>(s.correct) / s.pairs : 1.0; }
double acc_recall(const AccLevelScore& s) { return s.partnered ? static_cast<double>(s.correct) / s.partnered : 1.0; }

void acc_report(const std::string& name, const std::string& text) {
  std::printf("%s\n%s\n", name.c_str(), text.c_str());
  std::ofstream out(gvtest::testOutputPath("engine_accuracy_" + name + ".txt"));
  out << text;
}

// Where the master spots come from.
enum class AccPlacement { kGelGenerator, kClusters };

struct AccCase {
  AccPlacement placement;
  int n;
};

std::string acc_case_name(const AccCase& c) {
  return std::string(c.placement == AccPlacement::kGelGenerator ? "gel_" : "clusters_") + std::to_string(c.n);
}

class EngineAccuracy : public ::testing::TestWithParam<AccCase> {
 protected:
  void SetUp() override { vessa_reset_tuning(); }
  void TearDown() override { vessa_reset_tuning(); }
  std::vector<synth::Spot> masters(uint32_t seed) const {
    const AccCase& c = GetParam();
    if (c.placement == AccPlacement::kClusters) return synth::master_spots(c.n, seed + static_cast<uint32_t>(c.n));
    std::vector<synth::Spot> out;
    EXPECT_TRUE(synth::gel_master_spots(synth::gel_master_settings(c.n), seed + static_cast<uint32_t>(c.n), out));
    return out;
  }
  // The cases' bodies, shared by the suites of both placements.
  void identity_case();
  void moderate_warp_case();
};

// The pair generator's clustered placement: denser patches and sparse gaps,
// which the generator's even spread lacks. One size keeps the suite quick.
class EngineAccuracyClusters : public EngineAccuracy {};

void EngineAccuracy::identity_case() {
  synth::WarpSettings w;
  synth::Pair pair;
  const std::vector<synth::Spot> master = masters(1000);
  ASSERT_FALSE(master.empty());
  ASSERT_TRUE(synth::make_pair(master, w, 77, synth::affine_warp(w), pair));
  VessaMatcher m;
  m.mSetMasterSpots(synth::vessa_points(pair.master));
  m.mSetMemberSpots(synth::vessa_points(pair.member));
  m.mRun(nullptr);
  AccOutcome o = acc_judge(m, pair);
  acc_report("identity_" + acc_case_name(GetParam()), o.table);
  EXPECT_EQ(o.all.correct, o.all.pairs) << o.table;
  EXPECT_GT(o.all.pairs, 0);
  EXPECT_GE(acc_recall(o.upper), 0.9) << o.table;
}

void EngineAccuracy::moderate_warp_case() {
  const int n = GetParam().n;
  std::mt19937 g(4242 + static_cast<uint32_t>(n));
  const synth::WarpSettings w = synth::moderate_warp(g);
  std::string why;
  synth::Pair pair;
  const std::vector<synth::Spot> master = masters(2000);
  ASSERT_FALSE(master.empty());
  if (!synth::make_pair(master, w, 99 + n, synth::scipy_tps_warp(synth::warp_controls(w, 5 + n), &why), pair)) {
    if (synth::scipy_missing(why)) GTEST_SKIP() << why;
    FAIL() << why;
  }
  VessaMatcher m;
  m.mSetMasterSpots(synth::vessa_points(pair.master));
  m.mSetMemberSpots(synth::vessa_points(pair.member));
  m.mRun(nullptr);
  AccOutcome o = acc_judge(m, pair);
  std::ostringstream head;
  head.precision(4);
  head << "scale " << w.scaleX << " x " << w.scaleY << ", rotation " << w.rotationDegrees << " degrees, shift " << w.shiftX
       << ", " << w.shiftY << ", bend up to " << w.bend << " pixels\n";
  acc_report("warp_" + acc_case_name(GetParam()), head.str() + o.table);
  EXPECT_GE(acc_precision(o.upper), 0.97) << o.table;
  EXPECT_GE(acc_recall(o.upper), 0.90) << o.table;
}

TEST_P(EngineAccuracy, IdentityIsMatchedWithoutError) { identity_case(); }
TEST_P(EngineAccuracy, ModerateWarpIsMatchedOnTheStrongerLevels) { moderate_warp_case(); }
TEST_P(EngineAccuracyClusters, ModerateWarpIsMatchedOnTheStrongerLevels) { moderate_warp_case(); }

std::string acc_param_name(const ::testing::TestParamInfo<AccCase>& info) { return acc_case_name(info.param); }

// The engine's weak spot, seen from outside: 3,000 spots with a fifth of each
// side missing (dropped from the master, added to the member) under a nearly
// affine warp. Where a master spot's partner was dropped, the engine pairs it
// to a neighbour of that place instead, and a region of the gel loses a large
// share of its pairs: recall 0.908, 0.906 and 0.915 at precision 0.979-0.981,
// the weakest 500 x 500 cell keeping 54 %, 69 % and 60 % of its true pairs
// (seeds 7, 11 and 39). The matching driver's check of the local distortion
// makes up for it; these floors keep the engine's own figures from sinking.
TEST(EngineWeakSpot, AFifthMissingOnEachSideUnderANearlyAffineWarp) {
  struct Case {
    uint32_t seed;
    double recall, weakest;  // as measured
  };
  const Case cases[] = {{7, 0.908, 0.536}, {11, 0.906, 0.691}, {39, 0.915, 0.599}};
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    vessa_reset_tuning();
    const gvmatch::SyntheticPair pair(3000, c.seed, 0.2, 0.2);
    VessaMatcher m;
    m.mSetMasterSpots(synth::vessa_points(pair.a));
    m.mSetMemberSpots(synth::vessa_points(pair.b));
    m.mRun(nullptr);
    struct Partners {
      std::vector<int> of;
      int mGetMatch(int i) const { return of[static_cast<size_t>(i)]; }
    } partners{std::vector<int>(pair.a.size(), -1)};
    for (int32_t k = 0; k < m.mGetMatchCount(); ++k)
      partners.of[static_cast<size_t>(m.mGetMatchMasterId(k))] = m.mGetMatchMemberId(k);
    const gvmatch::PairScore score = gvmatch::score_pairs(partners, pair.truth);
    const gvmatch::RegionScore weakest = gvmatch::worst_region(pair, [&](int i) { return partners.mGetMatch(i); });
    std::ostringstream t;
    t.precision(4);
    t << "seed " << c.seed << ": precision " << score.precision() << ", recall " << score.recall() << " (" << score.correct
      << " of " << score.pairs << "), weakest cell at " << weakest.x << ", " << weakest.y << " keeps " << weakest.found
      << " of " << weakest.pairs << " (" << weakest.kept << ")\n";
    acc_report("weak_spot_" + std::to_string(c.seed), t.str());
    EXPECT_GE(score.precision(), 0.97) << t.str();
    EXPECT_GE(score.recall(), c.recall - 0.02) << t.str();
    EXPECT_GE(weakest.kept, c.weakest - 0.1) << t.str();
  }
}

INSTANTIATE_TEST_SUITE_P(Spots, EngineAccuracy,
                         ::testing::Values(AccCase{AccPlacement::kGelGenerator, 500}, AccCase{AccPlacement::kGelGenerator, 1500},
                                           AccCase{AccPlacement::kGelGenerator, 3000}),
                         acc_param_name);
INSTANTIATE_TEST_SUITE_P(Spots, EngineAccuracyClusters, ::testing::Values(AccCase{AccPlacement::kClusters, 1500}),
                         acc_param_name);

}  // namespace
