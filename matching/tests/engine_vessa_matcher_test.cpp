// The engine facade: parameters, pairs by caller id, progress and mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/vessa_matcher.h"
#include "testing/file_text.h"
#include "testing/synthetic_spot_pairs.h"
#include "testing/temp_dir.h"
#include "window/services/shell_services.h"

namespace {

// Turns synthetic spots into engine points, narrowing to float. Ids run from idBase in list order,
// so different bases for the two sides expose any mix-up of sides, or of ids and indices.
std::vector<VessaSpotPoint> vf_points(const std::vector<synth::Spot>& spots, int idBase) {
  std::vector<VessaSpotPoint> out;
  for (size_t i = 0; i < spots.size(); ++i) {
    VessaSpotPoint p;
    p.x = static_cast<float>(spots[i].x);
    p.y = static_cast<float>(spots[i].y);
    p.height = static_cast<float>(spots[i].height);
    p.id = idBase + static_cast<int32_t>(i);
    out.push_back(p);
  }
  return out;
}

// Resets the process-wide tuning before and after each test, so changed settings neither reach a
// test nor leak out of it. The progress reports sit in static storage because note is a static
// function without an object, and SetUp must therefore clear what an earlier test recorded.
class VessaFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    vessa_reset_tuning();
    progress().clear();
  }
  void TearDown() override { vessa_reset_tuning(); }
  static std::vector<double>& progress() {
    static std::vector<double> seen;
    return seen;
  }
  static void note(double f) { progress().push_back(f); }
};

TEST_F(VessaFacade, TuningValuesAtStartAndPreciseness) {
  const VessaTuning& t = vessa_tuning();
  EXPECT_EQ(t.vessa_window_mode, 2);
  EXPECT_DOUBLE_EQ(t.vessa_length_tolerance, 1.2);
  EXPECT_DOUBLE_EQ(t.vessa_slope_tolerance, 0.2);
  EXPECT_EQ(t.vessa_similarity_stiffness, 25);
  EXPECT_DOUBLE_EQ(t.vessa_liberty_fraction, 0.4);
  EXPECT_FALSE(t.vessa_forced_pairs);
  EXPECT_FALSE(t.vessa_alt_similarity);
  struct Row {
    int preciseness;
    int stiffness;
    double length, slope;
  };
  // Values run linearly from preciseness 0 to 100, and the stiffness is rounded up: 97 gives 10 +
  // 0.25 * 97 = 34.25, so 35, while 96 gives exactly 34. At 50 the length is 1.4 - 0.003 * 50 =
  // 1.25 and the slope 0.3 - 0.002 * 50 = 0.2. Out of range, as with 101 or -1, the values are
  // those of preciseness 0.
  const Row rows[] = {{100, 35, 1.1, 0.1}, {0, 10, 1.4, 0.3}, {101, 10, 1.4, 0.3}, {-1, 10, 1.4, 0.3},
                      {50, 23, 1.25, 0.2}, {99, 35, 1.103, 0.102}, {97, 35, 1.109, 0.106}, {96, 34, 1.112, 0.108}};
  VessaMatcher m;
  for (const Row& r : rows) {
    // The setter writes to the shared tuning, which is why the results are read through t and not
    // from the matcher.
    m.mSetPreciseness(r.preciseness);
    EXPECT_EQ(t.vessa_similarity_stiffness, r.stiffness) << r.preciseness;
    EXPECT_NEAR(t.vessa_length_tolerance, r.length, 1e-12) << r.preciseness;
    EXPECT_NEAR(t.vessa_slope_tolerance, r.slope, 1e-12) << r.preciseness;
  }
  EXPECT_EQ(m.params.preciseness, 96);
  m.mSetExtendLibertyFactor(55);
  EXPECT_DOUBLE_EQ(t.vessa_liberty_fraction, 0.55);
  // Unlike preciseness, a liberty factor out of range is ignored and the earlier 0.55 stays.
  m.mSetExtendLibertyFactor(101);
  EXPECT_DOUBLE_EQ(t.vessa_liberty_fraction, 0.55);
  m.mSetMatchOverlap(true);
  EXPECT_EQ(t.vessa_window_mode, 0);
  m.mSetMatchOverlap(false);
  EXPECT_EQ(t.vessa_window_mode, 2);
  VessaMatcher::sSetRestrictedExtension(true);
  EXPECT_TRUE(t.vessa_forced_pairs);
  // Merely constructing a matcher for inspection raises the shared debug level, for other matchers
  // too, until the tuning is reset.
  VessaMatcher inspecting{VessaInspection{}};
  EXPECT_EQ(t.vessa_debug_level, 3);
}

TEST_F(VessaFacade, GridCellsOnlyInRange) {
  VessaTuning& t = vessa_tuning();
  vessa_set_grid_cells(9, 71);
  EXPECT_EQ(t.vessa_grid_cells_x, 40);
  EXPECT_EQ(t.vessa_grid_cells_y, 40);
  vessa_set_grid_cells(10, 70);
  EXPECT_EQ(t.vessa_grid_cells_x, 10);
  EXPECT_EQ(t.vessa_grid_cells_y, 70);
  // There is no reset between these calls, so the refused 9 keeps the 10 set just before and does
  // not fall back to the initial 40.
  vessa_set_grid_cells(9, 50);
  EXPECT_EQ(t.vessa_grid_cells_x, 10);
  EXPECT_EQ(t.vessa_grid_cells_y, 50);
}

TEST_F(VessaFacade, EmptySidesAndProgress) {
  VessaMatcher m;
  m.mRun(&note);
  // With both sides empty the run reports nothing at all; with only one side loaded it finds no
  // pairs but still ends with a report of 1.0.
  EXPECT_TRUE(progress().empty());
  m.mSetMasterSpots(vf_points(synth::master_spots(100, 3), 0));
  m.mRun(&note);
  EXPECT_EQ(m.mGetMatchCount(), 0);
  ASSERT_FALSE(progress().empty());
  EXPECT_EQ(progress().back(), 1.0);
}

TEST_F(VessaFacade, ProgressThroughCellsThenCyclesThenDone) {
  // The same list serves as both sides, so true partners lie at identical positions and the
  // extension has plenty to add.
  const auto spots = vf_points(synth::master_spots(600, 11), 0);
  VessaMatcher m;
  m.mSetMasterSpots(spots);
  m.mSetMemberSpots(spots);
  m.mRun(&note);
  const auto& p = progress();
  ASSERT_GE(p.size(), 3u);
  // One step per cell of the 5 x 5 grid.
  ASSERT_GT(p.size(), 26u);
  // k is shared by both loops: the first 25 reports belong to the cells and rise from 0.13 to
  // 0.85, the rest to the extension cycles.
  size_t k = 0;
  for (; k < 25; ++k) EXPECT_NEAR(p[k], 0.1 + 0.03 * static_cast<double>(k + 1), 1e-9) << k;
  // Each cycle covers a third of what remains from 0.75: 0.8333, then 0.8889, and so on. The first
  // of these lies just under the last cell's 0.85, so reports do not strictly rise. The loop stops
  // before the final report, which is 1.0.
  double f = 0.75;
  for (; k + 1 < p.size(); ++k) {
    // Rounded to float at each step, with a tolerance wide enough for single precision.
    f = static_cast<float>(f + (1 - f) / 3);
    EXPECT_NEAR(p[k], f, 1e-6) << k;
  }
  EXPECT_EQ(p.back(), 1.0);
  // A further extension after a restart of the progress reports 1/3, 5/9, ...
  progress().clear();
  // From 0 the same rule gives 0 + 1/3, then 1/3 + (2/3)/3 = 5/9.
  m.mSetProgressStart(0);
  m.mRunExtension(&note);
  ASSERT_FALSE(progress().empty());
  EXPECT_NEAR(progress()[0], 1.0 / 3, 1e-6);
  // The number of cycles depends on the spots, so a second report is checked only if there is one.
  if (progress().size() > 1) {
    EXPECT_NEAR(progress()[1], 5.0 / 9, 1e-6);
  }
}

TEST_F(VessaFacade, PairsByCallerIdMappingAndTruncation) {
  // A similarity between the gels: the piecewise map must reproduce it. The
  // added spots make the member frame other than the image of the master's.
  synth::WarpSettings w;
  w.scaleX = w.scaleY = 1.03;
  w.shiftX = 40;
  w.shiftY = -25;
  w.addShare = 0.1;
  synth::Pair pair;
  ASSERT_TRUE(synth::make_pair(synth::master_spots(300, 5), w, 9, synth::affine_warp(w), pair));
  VessaMatcher m;
  // The bases 1000 and 5000 keep caller ids apart from list positions and from each other.
  m.mSetMasterSpots(vf_points(pair.master, 1000));
  m.mSetMemberSpots(vf_points(pair.member, 5000));
  m.mResetMatches();
  // (0, 0) is the answer when there are too few pairs to map with. Three pairs still give it; the
  // truncation further down shows that four are enough.
  EXPECT_EQ(m.mMapToMember(10, 10), std::make_pair(0.f, 0.f));
  for (int i = 0; i < 3; ++i) m.mAddMatchPair(1000 + i, 5000 + pair.partner[static_cast<size_t>(i)]);
  EXPECT_EQ(m.mMapToMember(10, 10), std::make_pair(0.f, 0.f));
  int added = 3;
  for (size_t i = 3; i < pair.master.size(); ++i) {
    // A negative partner marks a master spot without a counterpart in the member list.
    if (pair.partner[i] < 0) continue;
    // Adding a pair returns the new total, which starts here from the three added above.
    EXPECT_EQ(m.mAddMatchPair(1000 + static_cast<int>(i), 5000 + pair.partner[i]), ++added);
  }
  EXPECT_EQ(m.mGetMatchMasterId(0), 1000);
  EXPECT_EQ(m.mGetMatchMemberId(0), 5000 + pair.partner[0]);
  // Checks the forward map against the known warp, then sends its result back through the reverse
  // map, which must return to the start. Both directions must hold within 0.05 pixels.
  auto expect_maps = [&](double x, double y) {
    auto [u, v] = m.mMapToMember(static_cast<float>(x), static_cast<float>(y));
    std::vector<synth::Point> truth;
    synth::affine_warp(w)({{x, y}}, truth);
    EXPECT_NEAR(u, truth[0].x, 0.05) << x << "," << y;
    EXPECT_NEAR(v, truth[0].y, 0.05) << x << "," << y;
    auto [bx, by] = m.mMapToMaster(u, v);
    EXPECT_NEAR(bx, x, 0.05) << "back " << x << "," << y;
    EXPECT_NEAR(by, y, 0.05) << "back " << x << "," << y;
  };
  expect_maps(1000, 900);
  expect_maps(pair.master[0].x, pair.master[0].y);  // on a matched point
  expect_maps(-500, 3000);                           // far outside the matched hull
  expect_maps(2600, -300);
  // Truncation beyond the count changes nothing; down to 4 still maps.
  m.mTruncateMatches(added + 1);
  EXPECT_EQ(m.mGetMatchCount(), added);
  m.mTruncateMatches(added);
  EXPECT_EQ(m.mGetMatchCount(), added);
  expect_maps(700, 700);
  m.mTruncateMatches(4);
  EXPECT_EQ(m.mGetMatchCount(), 4);
  // With four pairs left only the fact that a mapping exists is checked, by ruling out the (0, 0)
  // of an unmapped point.
  auto [u, v] = m.mMapToMember(700, 700);
  EXPECT_FALSE(u == 0 && v == 0);
  // Loading a side discards the fixed and the result pairs.
  m.mAddFixedPair(1000, 5000);
  EXPECT_EQ(m.fixedPairs.mSize(), 1);
  // Even loading the same spots again drops the pairs, so fixed pairs have to be added after both
  // sides are loaded.
  m.mSetMemberSpots(vf_points(pair.member, 5000));
  EXPECT_EQ(m.mGetMatchCount(), 0);
  EXPECT_EQ(m.fixedPairs.mSize(), 0);
}

TEST_F(VessaFacade, ExtensionRetryToleratesOneIdleCycle) {
  const auto spots = vf_points(synth::master_spots(400, 21), 0);
  size_t cycles[2] = {0, 0};
  // The run without retry comes first because the one with retry leaves the alternative similarity
  // switched on, and the loop does not reset the tuning in between.
  for (bool retry : {false, true}) {
    progress().clear();
    VessaMatcher m;
    m.mSetMasterSpots(spots);
    m.mSetMemberSpots(spots);
    m.mSetExtensionRetry(retry);
    ASSERT_GT(m.mRunPrimary(nullptr), 1);
    const int32_t before = m.mGetMatchCount();
    m.mSetProgressStart(0);
    const int32_t added = m.mRunExtension(&note);
    EXPECT_EQ(m.mGetMatchCount(), before + added);
    // One report per cycle; the retry switches to the other similarity once.
    cycles[retry] = progress().size();
    EXPECT_EQ(vessa_tuning().vessa_alt_similarity, retry);
  }
  EXPECT_GE(cycles[0], 1u);
  // With retry, an idle cycle switches the similarity instead of ending the extension, so at least
  // one more cycle must follow.
  EXPECT_GE(cycles[1], cycles[0] + 1);
}

}  // namespace

namespace {

// Stands outside the fixture and so resets the tuning itself. It looks for jumps in the reverse
// map beyond the matched spots, where an error at a triangle border would show as two neighbouring
// positions landing far apart.
TEST(VessaFacadeMapping, ReverseMappingOutsideTheHullIsContinuous) {
  vessa_reset_tuning();
  // A bent relation, and added member spots that widen the member frame
  // beyond the image of the master's.
  synth::WarpSettings w;
  w.addShare = 0.15;
  // The sine and cosine terms make the relation differ from place to place, so no single affine
  // map fits it and neighbouring triangles map differently.
  auto bent = [](const std::vector<synth::Point>& from, std::vector<synth::Point>& to) {
    to.clear();
    for (const synth::Point& p : from)
      to.push_back({p.x * 1.02 + 25 * std::sin(p.y / 300), p.y * 0.97 + 20 * std::cos(p.x / 400)});
    return true;
  };
  synth::Pair pair;
  ASSERT_TRUE(synth::make_pair(synth::master_spots(150, 8), w, 4, bent, pair));
  VessaMatcher m;
  m.mSetMasterSpots(vf_points(pair.master, 0));
  m.mSetMemberSpots(vf_points(pair.member, 0));
  m.mResetMatches();
  for (size_t i = 0; i < pair.master.size(); ++i)
    if (pair.partner[i] >= 0) m.mAddMatchPair(static_cast<int>(i), pair.partner[i]);
  // Walk member positions beside the matched hull in steps of 1/10 pixel:
  // neighbouring positions must map next to each other, also where the
  // walk crosses from one triangle of the member mesh into the next.
  double worst = 0;
  // Side 0 walks along y = -300 and side 2 along x = -300, each from -500 to 2500.
  for (int side = 0; side < 4; side += 2) {
    std::pair<float, float> last{};
    for (int k = 0; k <= 30000; ++k) {
      const float t = -500.f + 0.1f * static_cast<float>(k);
      const float x = side < 2 ? t : (side == 2 ? -300.f : 2400.f);
      const float y = side < 2 ? (side == 0 ? -300.f : 2200.f) : t;
      auto here = m.mMapToMaster(x, y);
      // The first position of a walk has no predecessor, so comparing starts at k = 1; otherwise
      // the distance to the zero point would count as a jump.
      if (k > 0) worst = std::max(worst, static_cast<double>(std::hypot(here.first - last.first, here.second - last.second)));
      last = here;
    }
  }
  // A step of 0.1 may grow to 0.35 at most, which leaves room for local stretch but not for a
  // break between triangles.
  EXPECT_LT(worst, 0.35);
}

}  // namespace

namespace {

// A shell whose "tmp path" is a private folder.
struct VfTmpPathShell : ShellServices {
  std::string dir;
  // Answers only the key for the temporary folder; for others it returns an empty string.
  std::string mConfigString(const char* key) override { return std::string(key) == "tmp path" ? dir : std::string(); }
};

TEST(VessaFacadeLogged, DebugFilesGoToTheTemporaryFolderAndEnginesStayForInspection) {
  vessa_reset_tuning();
  TempDir dir("vessa");
  VfTmpPathShell shell;
  shell.dir = dir.root();
  // The shell is a local object, so it must be installed before the logged runs write their files
  // and removed again before this test returns.
  app_set_shell(&shell);
  const auto spots = vf_points(synth::master_spots(500, 17), 100);
  {
    // The inner scope ends the matcher's life while the shell is still installed.
    VessaMatcher m{VessaInspection{}};
    m.mSetMasterSpots(spots);
    m.mSetMemberSpots(spots);
    m.mRunPrimaryLogged();
    const std::string log = read_file_text(dir.path("vessa.txt"));
    // Both sides hold the same spots, so both frame scales must be exactly 1.
    EXPECT_NE(log.find("installing global match\nrelframes computed: xframescale = 1  yframescale = 1\ngrid_size: 5\n"),
              std::string::npos);
    EXPECT_NE(log.find("  final atlas collects "), std::string::npos);
    ASSERT_GT(m.mGetCellPatternCount(), 20);
    for (int32_t cell = 0; cell < m.mGetCellPatternCount(); ++cell) {
      // A pattern has 5 to 12 points, the upper limit being the pattern size in the tuning.
      EXPECT_GT(m.mGetCellPatternMasterIds(cell).size(), 4u);
      EXPECT_LE(m.mGetCellPatternMasterIds(cell).size(), 12u);
      ASSERT_LE(m.mGetCellMatchingCount(cell), 1);
      // The identity: each pattern point's member is itself.
      if (m.mGetCellMatchingCount(cell) == 1) {
        // The two id lists run in parallel, entry by entry, so for identical sides they must be
        // equal in order as well as in content.
        EXPECT_EQ(m.mGetCellMatchingMemberIds(cell, 0), m.mGetCellPatternMasterIds(cell));
      }
    }
    // The 5 x 5 grid numbers its cells 0 to 24; asking for cell 25 gives a box marked as not
    // valid.
    EXPECT_TRUE(m.mGetCellBox(24).valid);
    EXPECT_FALSE(m.mGetCellBox(25).valid);
    EXPECT_GT(m.mGetMatchCount(), 100);
    m.mRunExtensionLogged();
    EXPECT_NE(read_file_text(dir.path("vessa.txt")).find("Computing extension"), std::string::npos);
    EXPECT_NE(read_file_text(dir.path("skeltab.txt")).find("Skeleton Table for :"), std::string::npos);
    EXPECT_NE(read_file_text(dir.path("cantab.txt")).find("Source Point: "), std::string::npos);
    ASSERT_GT(m.mGetSkeletonCount(), 0);
    // Skeleton rows are asked for by master id, so a valid id is taken from the first row.
    const int32_t row = m.mGetSkeletonMasterId(0);
    int32_t ids[3];
    GM_Point_2 predicted;
    EXPECT_TRUE(m.mGetSkeletonMemberTriangle(row, ids, &predicted));
    // The ids here start at 100 and 99999 is not among them, so the lookup reports false. The
    // predicted point may be left out.
    EXPECT_FALSE(m.mGetSkeletonMasterTriangle(99999, ids));
    // Enclosing vertices have negative numbers: -1 lies left of the origin, whereas -4 is answered
    // with x = 0.
    EXPECT_EQ(m.mGetMasterEnclosingVertex(-4).x, 0);
    EXPECT_LT(m.mGetMasterEnclosingVertex(-1).x, 0);
  }
  app_set_shell(nullptr);
  vessa_reset_tuning();
}

// A pair of gels of n spots, the member turned, stretched and shifted, with
// jitter and a tenth of the spots dropped and added.
synth::Pair vf_warped_pair(int n, uint32_t seed) {
  synth::WarpSettings w;
  w.scaleX = 1.02;
  w.rotationDegrees = 0.4;
  w.shiftX = 30;
  w.jitter = 0.5;
  w.dropShare = w.addShare = 0.1;
  synth::Pair pair;
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(synth::make_pair(synth::master_spots(n, seed), w, 3, synth::affine_warp(w), pair));
  return pair;
}

// The pairs of a run at the default settings, as (master id, member id).
std::vector<std::pair<int, int>> vf_run(const std::vector<synth::Spot>& master,
                                        const std::vector<synth::Spot>& member) {
  // A new matcher for each call, so only process-wide state can carry over from one run to the
  // next. Ids count from 0 on both sides and thus equal the list positions.
  VessaMatcher m;
  m.mSetMasterSpots(vf_points(master, 0));
  m.mSetMemberSpots(vf_points(member, 0));
  m.mRun(nullptr);
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < m.mGetMatchCount(); ++i) out.emplace_back(m.mGetMatchMasterId(i), m.mGetMatchMemberId(i));
  return out;
}

TEST(VessaFacadeRuns, TheSameInputGivesTheSamePairsWhateverRanBefore) {
  vessa_reset_tuning();
  const synth::Pair pair = vf_warped_pair(700, 23);
  // The tuning is deliberately left alone between the two runs: the second starts with whatever
  // state the first left behind and must still give the same pairs in the same order.
  const auto first = vf_run(pair.master, pair.member);
  const auto second = vf_run(pair.master, pair.member);
  // Keeps two empty or nearly empty results from passing as equal.
  EXPECT_GT(first.size(), 500u);
  EXPECT_EQ(first, second);
}

}  // namespace

namespace {

// Pairs are one to one also when a list holds a spot twice at exactly the
// same place (a detector that reports a spot twice, a list merged from two
// detections).
TEST(VessaFacadeRuns, EverySpotIsInOnePairAtMost) {
  vessa_reset_tuning();
  const synth::Pair pair = vf_warped_pair(700, 23);
  // Appends a copy of every tenth spot, so 700 spots gain ids 700 to 769 at the places of 0, 10,
  // ..., 690. The length is taken before the loop because the list grows while it runs, and the
  // list is passed by value so the original pair stays intact.
  auto doubled = [](std::vector<synth::Spot> spots) {
    const size_t n = spots.size();
    for (size_t i = 0; i < n; i += 10) spots.push_back(spots[i]);
    return spots;
  };
  // Each side is doubled in turn, since either one could end up with a spot used twice.
  for (bool masterTwice : {true, false}) {
    SCOPED_TRACE(masterTwice ? "master spots twice at one place" : "member spots twice at one place");
    const auto pairs = masterTwice ? vf_run(doubled(pair.master), pair.member) : vf_run(pair.master, doubled(pair.member));
    EXPECT_GT(pairs.size(), 500u);
    std::set<int> masters, members;
    for (const auto& [master, member] : pairs) {
      // insert reports false in second when the id is already in the set, meaning an earlier pair
      // used that spot.
      EXPECT_TRUE(masters.insert(master).second) << "master " << master << " twice";
      EXPECT_TRUE(members.insert(member).second) << "member " << member << " twice";
    }
  }
}

}  // namespace
