/*
 * Exercises PropagationMatcher, which spreads matches from known spot pairs to nearby spots by
 * assuming that a neighbour in gel A has moved by the same offset in gel B. Two ways in are
 * covered: mPropagatePair starts from the landmarks of a list and works in generations, and
 * mPropagateFrom grows outwards from a single given pair. Most cases use a gel B that is an exact
 * shift of gel A, so that correct partners have equal indices and one rule can be tested at a
 * time. The later parts run a whole experiment through the service interfaces, then warped
 * synthetic gels on which NeighbourMatcher refines the propagated result.
 */
#include "matching/propagation_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "matching/matching_experiment.h"
#include "matching/neighbour_matcher.h"
#include "matching/pair_list_services.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/synthetic_gel_pair.h"

namespace {

using gvmatch::SyntheticPair;
using gvmatch::TestGel;
using gvmatch::TestSpot;

// Gives each test a list manager on top of the memory the base fixture sets up. Lists belong to
// the manager, so the pointers from newList() are valid only until TearDown.
class PropagationTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    manager = std::make_unique<SpotMatchListManager>(10);
  }
  void TearDown() override {
    // The manager goes before the base fixture is torn down, the reverse of SetUp, so that it does
    // not outlive what the base provides.
    manager.reset();
    MatchMemoryTest::TearDown();
  }
  // Each call uses a new pair of gel ids, (1, 1001), then (2, 1002) and so on, so a test that
  // loops over cases gets a fresh list every time instead of the matches left by the case before.
  // A size of 0 leaves the list at the size the manager gave it.
  SpotMatchList* newList(int size = 0) {
    ++lists;
    SpotMatchList* list = manager->mGetList(lists, 1000 + lists, SPOT_MATCH_LIST_CREATE);
    if (size > 0) list->mResize(size);
    return list;
  }
  // Looks up the matcher's two coordinate blocks by name. Tests call it after a run to check that
  // neither block was left behind.
  static bool scratchHeld() {
    return qvm_find_and_lock(PropagationMatcher::kBlockA, "") || qvm_find_and_lock(PropagationMatcher::kBlockB, "");
  }

  std::unique_ptr<SpotMatchListManager> manager;
  int lists = 0;
};

// Gel B is gel A moved by a whole-unit offset, so every prediction falls
// on the partner itself.
constexpr float kPmtDx = 20, kPmtDy = 10;

// Takes the spots by value and moves the copy, keeping the order, so spot i of gel A has spot i of
// the result as its partner.
std::vector<TestSpot> pmt_shifted(std::vector<TestSpot> spots) {
  for (TestSpot& s : spots) s.x += kPmtDx, s.y += kPmtDy;
  return spots;
}

// A row of spots 50 apart starting with a landmark: spot k is reached by
// generation k. Spot 6 lies far away, in no window of the row; gel B has
// one more far spot (6 and 7) for wrong partners.
struct PmtRow {
  std::vector<TestSpot> a, b;
  PmtRow() {
    // The step of 50 is inside the 60-unit window while two steps, 100, are outside. A spot
    // therefore reaches only its direct neighbours, and spot 3 at x = 250 can be matched only
    // after spot 2 at x = 200.
    for (int k = 0; k < 6; ++k) a.push_back({100.0f + 50 * k, 500});
    a.push_back({1500, 1500});
    b = pmt_shifted(a);
    // Added after the shift, so no gel-A spot has its prediction here. A match to index 7 can only
    // be one that the test set itself.
    b.push_back({1700, 1700});
  }
};

// A spot that already has a match gives it up only if its rank, the score, is greater than the
// generation that reaches it. A neighbour match of rank 3 is replaced in generations 1 and 2 but
// stays in generation 3, where the two are equal.
TEST_F(PropagationTest, AMatchOfRankAtMostTheGenerationStays) {
  struct Case {
    const char* what;
    int spot;  // reached by this generation
    int kind, score;
    bool taken;
  };
  const Case cases[] = {
      {"neighbour match, generation 1", 1, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour, true},
      {"neighbour match, generation 2", 2, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour, true},
      {"neighbour match, generation 3", 3, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour, false},
      {"extension match, generation 4", 4, SPOT_MATCH_ENGINE, kSpotMatchScoreExtension, true},
      {"primary engine match, generation 1", 1, SPOT_MATCH_ENGINE, kSpotMatchScoreEngine, false},
      {"primary engine match, generation 2", 2, SPOT_MATCH_ENGINE, kSpotMatchScoreEngine, false},
      {"manual match", 1, SPOT_MATCH_MANUAL, kSpotMatchScoreFixed, false},
      {"old file match", 5, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreOldFile, true},
  };
  PmtRow row;
  TestGel a(row.a), b(row.b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpotMatchList& list = *newList();
    list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    // The old partner is the far gel-B spot 7, so a replaced match shows as the spot's own index
    // and a kept one as 7.
    list.mSetMatch(c.spot, 7, c.kind, c.score);
    PropagationMatcher matcher(nullptr);
    matcher.mPropagatePair(a.get(), b.get(), &list);
    if (c.taken) {
      EXPECT_EQ(list.mGetMatch(c.spot), c.spot);
      EXPECT_EQ(list.mGetKind(c.spot), SPOT_MATCH_PROPAGATED);
      // A propagated match stores its generation as its score, which in this row equals the spot's
      // index.
      EXPECT_EQ(list.mGetScore(c.spot), c.spot);
      // Replacing the match must also release the old partner in the reverse direction, or gel-B
      // spot 7 would still count as held.
      EXPECT_EQ(list.mGetReverseMatch(7), -1);
    } else {
      EXPECT_EQ(list.mGetMatch(c.spot), 7);
      EXPECT_EQ(list.mGetKind(c.spot), c.kind);
      EXPECT_EQ(list.mGetScore(c.spot), c.score);
    }
    // The spots before it are reached generation by generation.
    for (int k = 1; k < c.spot; ++k) {
      EXPECT_EQ(list.mGetMatch(k), k);
      EXPECT_EQ(list.mGetScore(k), k);
    }
    // The generation counter is back at 0 after a run, which matters to a matcher that is used for
    // several pairs.
    EXPECT_EQ(matcher.m_generation, 0);
    EXPECT_FALSE(scratchHeld());
  }
}

// The same rank rule seen from gel B: the wanted partner is already held by another gel-A spot.
// Generation 2 takes it from a match of rank 3 but not from one of rank 2. A landmark keeps its
// partner whatever its score, as the case with rank 50 shows.
TEST_F(PropagationTest, AGelBSpotHeldByALandmarkOrAStrongerMatchIsNotTaken) {
  struct Case {
    const char* what;
    int kind, score;
    bool taken;
  };
  // Far spot 6 of gel A holds the partner of spot 2 (reached by generation 2).
  const Case cases[] = {
      {"landmark", SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed, false},
      {"landmark of a high rank", SPOT_MATCH_LANDMARK, 50, false},
      {"manual match", SPOT_MATCH_MANUAL, kSpotMatchScoreFixed, false},
      {"rank 2", SPOT_MATCH_AUTOMATIC, 2, false},
      {"neighbour match (rank 3)", SPOT_MATCH_AUTOMATIC, kSpotMatchScoreNeighbour, true},
  };
  PmtRow row;
  TestGel a(row.a), b(row.b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpotMatchList& list = *newList();
    list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, kSpotMatchScoreFixed);
    list.mSetMatch(6, 2, c.kind, c.score);
    PropagationMatcher matcher(nullptr);
    matcher.mPropagatePair(a.get(), b.get(), &list);
    // When the partner is taken, its former holder, spot 6, ends up unmatched; otherwise spot 2
    // stays without a match.
    EXPECT_EQ(list.mGetMatch(6), c.taken ? -1 : 2);
    EXPECT_EQ(list.mGetMatch(2), c.taken ? 2 : -1);
    if (!c.taken) {
      EXPECT_EQ(list.mGetKind(6), c.kind);
    }
    // The landmark and its spots stay as they were.
    EXPECT_EQ(list.mGetMatch(0), 0);
    EXPECT_EQ(list.mGetReverseMatch(0), 0);
    EXPECT_EQ(list.mGetKind(0), SPOT_MATCH_LANDMARK);
    EXPECT_EQ(list.mGetScore(0), kSpotMatchScoreFixed);
  }
}

TEST_F(PropagationTest, TheWindowsAndTheSearchInGelB) {
  // Candidates around a landmark at (1000, 1000): x from 940 up to (not
  // including) 1060, y from 940 to 1060 inclusive.
  struct Case {
    const char* what;
    float x, y;
    bool reached;
  };
  const Case cases[] = {
      {"60 units below", 1000, 940, true},  {"60 units above", 1000, 1060, true},
      {"61 units below", 1000, 939, false}, {"61 units above", 1000, 1061, false},
      {"60 units left", 940, 1000, true},   {"59 units right", 1059, 1000, true},
      {"60 units right", 1060, 1000, false}, {"61 units left", 939, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestSpot> ga = {{1000, 1000}, {c.x, c.y}};
    // The spots are put in ascending x order, which can place the landmark second, as with the
    // spot at x = 940. Its index is looked up afterwards, and the other spot is then 1 - landmark.
    std::sort(ga.begin(), ga.end(), [](const TestSpot& p, const TestSpot& q) { return p.x < q.x; });
    const int landmark = ga[0].x == 1000 && ga[0].y == 1000 ? 0 : 1;
    TestGel a(ga), b(pmt_shifted(ga));
    SpotMatchList& list = *newList();
    list.mSetMatch(landmark, landmark, SPOT_MATCH_LANDMARK, 0);
    PropagationMatcher matcher(nullptr);
    EXPECT_EQ(matcher.mPropagatePair(a.get(), b.get(), &list), c.reached ? 1 : 0);
    EXPECT_EQ(list.mGetMatch(1 - landmark), c.reached ? 1 - landmark : -1);
  }

  // The nearest gel-B spot: x from x - 4 up to (not including) x + 4,
  // |dy| <= 4, valid and not manually unmatched, the first on a tie.
  std::vector<TestSpot> gb = {{496, 500}, {498, 503}, {500, 504}, {502, 500}, {504, 500},
                              {500.5f, 499.9f, 100, 2, 2, GSP_VALID | GSP_MANUALLY_UNMATCHED},
                              {501, 501, 100, 2, 2, GSP_CANCELLED}};
  // The two unusable spots lie nearer to (500, 500) than the expected answer does: squared
  // distances of about 0.26 and 2 against 4 for (502, 500). A search that ignored their flags
  // would return one of them.
  std::sort(gb.begin(), gb.end(), [](const TestSpot& p, const TestSpot& q) { return p.x < q.x; });
  TestGel b(gb);
  PropagationMatcher matcher(nullptr);
  // mNearestInB searches the coordinates loaded here, so the load has to come first;
  // mFreeCoordinates gives the block back at the end.
  ASSERT_TRUE(matcher.mLoadGelB(b.get()));
  // Finds the index a spot has after sorting. It returns -2 when there is no such spot, so a
  // mistyped coordinate cannot pass for the -1 of an unsuccessful search.
  auto at = [&gb](float x, float y) {
    for (std::size_t k = 0; k < gb.size(); ++k)
      if (gb[k].x == x && gb[k].y == y) return int(k);
    return -2;
  };
  EXPECT_EQ(matcher.mNearestInB(500, 500), at(502, 500));  // 4, before (498, 503) at 13
  EXPECT_EQ(matcher.mNearestInB(500, 505), at(500, 504));
  EXPECT_EQ(matcher.mNearestInB(500, 509), -1);            // 5 rows away from (500, 504)
  EXPECT_EQ(matcher.mNearestInB(492, 500), -1);            // 496 is 4 to the right: excluded
  EXPECT_EQ(matcher.mNearestInB(508, 500), at(504, 500));  // 4 to the left: included
  EXPECT_EQ(matcher.mNearestInB(499, 500), at(496, 500));  // 9, as (502, 500): the first in x order
  EXPECT_EQ(qvm_find_and_lock(PropagationMatcher::kBlockB, "xcd1") != nullptr, true);
  matcher.mFreeCoordinates();
  EXPECT_FALSE(scratchHeld());
}

// Covers the limit on pairs per generation and on landmark seeds. Spots cut off by the limit are
// not lost, because the next generation reaches them from the matches just made.
TEST_F(PropagationTest, AGenerationTakesAtMost2000Pairs) {
  // 61 x 61 spots two units apart around one landmark: all lie in its window.
  std::vector<TestSpot> ga;
  for (int c = 0; c < 61; ++c)
    for (int r = 0; r < 61; ++r) ga.push_back({940.0f + 2 * c, 940.0f + 2 * r});
  TestGel a(ga), b(pmt_shifted(ga));
  SpotMatchList& list = *newList(int(ga.size()));
  // Column 30, row 30 of a grid stored column by column: index 1860, at (1000, 1000).
  const int centre = 30 * 61 + 30;
  list.mSetMatch(centre, centre, SPOT_MATCH_LANDMARK, 0);
  PropagationMatcher matcher(nullptr);
  EXPECT_EQ(matcher.mPropagatePair(a.get(), b.get(), &list), int(ga.size()) - 1);
  std::map<int, int> byGeneration;
  for (int i = 0; i < int(ga.size()); ++i) {
    ASSERT_EQ(list.mGetMatch(i), i);
    if (i != centre) ++byGeneration[list.mGetScore(i)];
  }
  // Of the 3721 spots one is the landmark. The other 3720 split into 2000 in generation 1 and 1720
  // in generation 2.
  EXPECT_EQ(byGeneration[1], PropagationMatcher::kMaxPairs);
  EXPECT_EQ(byGeneration[2], int(ga.size()) - 1 - PropagationMatcher::kMaxPairs);

  // The seeds are capped too: the first 2000 landmarks in spot order.
  for (int i = 0; i < int(ga.size()); ++i) list.mSetMatch(i, i, SPOT_MATCH_LANDMARK, 0);
  // An invalid gel-A spot does not seed and takes up no place among the 2000. Entries from 5 on
  // are thus shifted by one, and the last, entry 1999, holds spot 2000.
  a.set[5] = GSP_CANCELLED;
  EXPECT_EQ(matcher.mCollectLandmarkSeeds(a.get(), &list), PropagationMatcher::kMaxPairs);
  EXPECT_EQ(matcher.m_new[4].a, 4);
  EXPECT_EQ(matcher.m_new[5].a, 6);  // not valid in gel A
  EXPECT_EQ(matcher.m_new[PropagationMatcher::kMaxPairs - 1].a, PropagationMatcher::kMaxPairs);
}

// Calls without a usable seed, gel or list must return without touching the list or keeping
// memory.
TEST_F(PropagationTest, NoLandmarksNoMatchesAndMissingGelsChangeNothing) {
  PmtRow row;
  TestGel a(row.a), b(row.b);
  SpotMatchList& list = *newList();
  list.mSetMatch(0, 0, SPOT_MATCH_MANUAL, 0);  // a manual match seeds nothing
  PropagationMatcher matcher(nullptr);
  EXPECT_EQ(matcher.mPropagatePair(a.get(), b.get(), &list), 0);
  for (int i = 1; i < int(row.a.size()); ++i) EXPECT_EQ(list.mGetMatch(i), -1);
  // From here on the list has a landmark that would reach spot 1, so the zeros below come from the
  // bad arguments and not from a lack of seeds. The check on spot 1 at the end relies on this.
  list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  EXPECT_EQ(matcher.mPropagatePair(nullptr, b.get(), &list), 0);
  EXPECT_EQ(matcher.mPropagatePair(a.get(), a.get(), &list), 0);
  EXPECT_EQ(matcher.mPropagatePair(a.get(), b.get(), nullptr), 0);
  // Without an experiment there is no list to make.
  EXPECT_EQ(matcher.mPropagatePair(a.get(), b.get()), 0);
  EXPECT_EQ(matcher.mPropagateFrom(nullptr, a.indexed(), 0, b.indexed(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(matcher.mPropagateFrom(&list, a.get(), 0, a.get(), 0, nullptr, nullptr), 0);
  // Gel A has only seven spots, so seed 99 is out of range. The last argument is a count carried
  // in, and it comes back unchanged as 5 when nothing is added.
  EXPECT_EQ(matcher.mPropagateFrom(&list, a.get(), 99, b.get(), 0, nullptr, nullptr, 5), 5);
  EXPECT_EQ(list.mGetMatch(1), -1);
  EXPECT_FALSE(scratchHeld());
}

// A path of spots 50 apart that winds through the gel in rows 120 apart,
// joined at their ends by one spot between them, so that each spot's
// window holds little more than its neighbours on the path: one
// generation, or one seed, per step.
std::vector<TestSpot> pmt_winding_path(int count) {
  std::vector<TestSpot> s;
  for (int k = 0; k < count; ++k) {
    // Each row takes 41 path positions: 40 spots along x and one joint 60 units further in y.
    // Position 39 is at (2010, 60), the joint 40 at (2010, 120), and position 41 starts the next
    // row at (2010, 180), running back towards x = 60.
    const int row = k / 41, at = k % 41;
    const float y = 60.0f + 120.0f * float(row);
    if (at < 40)
      s.push_back({60.0f + 50.0f * float(row % 2 ? 39 - at : at), y});
    else
      s.push_back({row % 2 ? 60.0f : 2010.0f, y + 60});
  }
  // Sorting by x destroys the path order, so an index no longer says how far along the path a spot
  // lies. The stable sort keeps path order among spots of equal x.
  std::stable_sort(s.begin(), s.end(), [](const TestSpot& p, const TestSpot& q) { return p.x < q.x; });
  return s;
}

// Runs both ways of propagating along a chain of 4000 spots, where a call nested once per step
// would go thousands of levels deep.
TEST_F(PropagationTest, LongChainsRunWithoutExhaustingTheStack) {
  const std::vector<TestSpot> ga = pmt_winding_path(4000);
  TestGel a(ga, 2100, 12000), b(pmt_shifted(ga), 2100, 12000);
  // The path's start: the spot at (60, 60).
  int start = -1;
  for (int i = 0; i < int(ga.size()); ++i)
    if (ga[std::size_t(i)].x == 60 && ga[std::size_t(i)].y == 60) start = i;
  ASSERT_GE(start, 0);
  SpotMatchList& generations = *newList(int(ga.size()));
  generations.mSetMatch(start, start, SPOT_MATCH_LANDMARK, 0);
  PropagationMatcher matcher(nullptr);
  EXPECT_EQ(matcher.mPropagatePair(a.get(), b.get(), &generations), int(ga.size()) - 1);
  int deepest = 0;
  for (int i = 0; i < int(ga.size()); ++i) {
    EXPECT_EQ(generations.mGetMatch(i), i);
    if (i != start) deepest = std::max(deepest, int(generations.mGetScore(i)));
  }
  // The depth stays below 3999 because a window at a turn also holds the spot diagonal to the
  // joint. Each of the 97 turns saves two steps, which leaves roughly 3800 generations.
  EXPECT_GT(deepest, 3000);

  SpotMatchList& one = *newList(int(ga.size()));
  one.mSetMatch(start, start, SPOT_MATCH_MANUAL, 0);
  EXPECT_EQ(matcher.mPropagateFrom(&one, a.indexed(), start, b.indexed(), start, nullptr, nullptr), int(ga.size()) - 1);
  EXPECT_EQ(matcher.m_pairMatches, int(ga.size()) - 1);
  for (int i = 0; i < int(ga.size()); ++i) {
    EXPECT_EQ(one.mGetMatch(i), i);
    if (i != start) {
      // Matches grown from one pair all carry the same fixed score, however many steps they are
      // from the seed, unlike the generation numbers above.
      EXPECT_EQ(one.mGetScore(i), PropagationMatcher::kPairScore);
    }
  }
}

// The larger quantity may be up to five times the smaller, with the limit included and in either
// direction: 50 to 10 passes, 51 to 10 does not. The spot lies well inside the window and its
// prediction is exact, so the quantities alone decide.
TEST_F(PropagationTest, FromOnePairTheQuantitiesMustBeWithinOneToFive) {
  struct Case {
    float qa, qb;
    bool matched;
  };
  const Case cases[] = {{10, 50, true}, {10, 51, false}, {50, 10, true}, {51, 10, false}, {10, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.qa << " and " << c.qb);
    std::vector<TestSpot> ga = {{500, 500}, {530, 520}};
    ga[1].quantity = c.qa;
    std::vector<TestSpot> gb = pmt_shifted(ga);
    gb[1].quantity = c.qb;
    TestGel a(ga), b(gb);
    SpotMatchList& list = *newList();
    list.mSetMatch(0, 0, SPOT_MATCH_MANUAL, 0);
    PropagationMatcher matcher(nullptr);
    EXPECT_EQ(matcher.mPropagateFrom(&list, a.indexed(), 0, b.indexed(), 0, nullptr, nullptr), c.matched ? 1 : 0);
    EXPECT_EQ(list.mGetMatch(1), c.matched ? 1 : -1);
  }
}

// Growing from one pair does not displace existing matches. Spots 1 and 4 are blocked by matches
// of rank 3, which mPropagatePair would replace in generation 1 or 2.
TEST_F(PropagationTest, FromOnePairOnlyUnmatchedSpotsNearThePredictionAreTaken) {
  // Around the seed (0 <-> 0): spot 1 is matched already, spot 2's
  // prediction misses its partner by 7 units in x (outside the box), spot 3
  // is taken, spot 4's partner is held by another spot; spot 5 is beyond
  // the windows of the seed and of spot 3.
  std::vector<TestSpot> ga = {{500, 500}, {520, 510}, {540, 470}, {545, 545}, {560, 530}, {700, 500}};
  std::vector<TestSpot> gb = pmt_shifted(ga);
  gb[2].x += 7;
  gb.push_back({1500, 1500});
  TestGel a(ga), b(gb);
  SpotMatchList& list = *newList();
  list.mSetMatch(0, 0, SPOT_MATCH_MANUAL, 0);
  list.mSetMatch(1, 6, SPOT_MATCH_AUTOMATIC, 3);
  // Spot 1000 is far beyond the six spots of gel A, so the list has to grow before it can hold
  // that match.
  list.mResize(1010);
  list.mSetMatch(1000, 4, SPOT_MATCH_AUTOMATIC, 3);  // a stale match holds gel-B spot 4 (560)
  PropagationMatcher matcher(nullptr);
  // Only spot 3 qualifies. Spot 5 at x = 700 is 200 units from the seed and still 155 from spot 3,
  // so the new match does not bring it into reach.
  EXPECT_EQ(matcher.mPropagateFrom(&list, a.indexed(), 0, b.indexed(), 0, nullptr, nullptr), 1);
  EXPECT_EQ(list.mGetMatch(1), 6);
  EXPECT_EQ(list.mGetMatch(2), -1);
  EXPECT_EQ(list.mGetMatch(3), 3);
  EXPECT_EQ(list.mGetKind(3), SPOT_MATCH_PROPAGATED);
  EXPECT_EQ(list.mGetMatch(4), -1);
  EXPECT_EQ(list.mGetMatch(5), -1);
}

// ---------------------------------------------------------------------------
// An experiment of three gels whose pair lists are made on request.

MatchSet* const kPmtExperiment = reinterpret_cast<MatchSet*>(uintptr_t(0x3001));

// Serves both interfaces from a plain vector of gels and the test's list manager. Index 0 is the
// master gel, and an entry may be null for a member without spots. The gels and the manager are
// borrowed, not owned.
class PmtWorld : public MatchingExperimentServices, public MatchingPairListServices {
 public:
  explicit PmtWorld(SpotMatchListManager* lists) : manager(lists) {}
  SpotMatchListManager* manager;
  std::vector<GelSpots*> gels;
  // The master is not counted, so valid gel indices run from 0 up to and including this number.
  // Four entries give 3.
  int mMemberCount(MatchSet* m) override { return m == kPmtExperiment ? int(gels.size()) - 1 : 0; }
  GelSpots* mGelSpots(MatchSet*, int gel) override {
    return gel >= 0 && gel < int(gels.size()) ? gels[std::size_t(gel)] : nullptr;
  }
  // Looks up only, so asking for a list this way does not create one.
  SpotMatchList* mGetMatchList(MatchSet* m, GelSpots* a, GelSpots* b) override {
    return mGetPairMatchList(m, a, b, SPOT_MATCH_LIST_LOOKUP);
  }
  // Lists are keyed by the two gel ids in order: a to b and b to a are different lists. The
  // caller's flags decide whether a list that does not exist is made.
  SpotMatchList* mGetPairMatchList(MatchSet*, GelSpots* a, GelSpots* b, int flags) override {
    return a && b ? manager->mGetList(a->m_gspId, b->m_gspId, flags) : nullptr;
  }
};

TEST_F(PropagationTest, EveryOrderedPairOfTheExperimentIsPropagatedOnListsMadeForIt) {
  PmtRow row;
  TestGel master(row.a), one(row.b), two(row.b);
  master.gel->m_gspId = 11, one.gel->m_gspId = 12, two.gel->m_gspId = 13;
  PmtWorld world(manager.get());
  world.gels = {master.get(), one.get(), nullptr, two.get()};  // member 2 has no spots loaded
  matching_set_experiment_services(&world);
  matching_set_pair_list_services(&world);
  // Landmarks in two lists only; the others are made empty.
  SpotMatchList* toOne = manager->mGetList(11, 12, SPOT_MATCH_LIST_CREATE);
  toOne->mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  SpotMatchList* twoToOne = manager->mGetList(13, 12, SPOT_MATCH_LIST_CREATE);
  twoToOne->mSetMatch(5, 5, SPOT_MATCH_LANDMARK, 0);
  PropagationMatcher matcher(kPmtExperiment);
  // In each of the two seeded lists one landmark at an end of the row reaches the five other spots
  // of the row. The far spot stays out of reach, and the empty lists add nothing.
  EXPECT_EQ(matcher.mPropagateAllPairs(), 5 + 5);
  // Three loaded gels make 3 * 2 = 6 ordered pairs. The null member contributes none.
  EXPECT_EQ(manager->mGetListCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(toOne->mGetMatch(i), i);
    EXPECT_EQ(twoToOne->mGetMatch(i), i);
  }
  EXPECT_EQ(manager->mGetList(11, 13, SPOT_MATCH_LIST_LOOKUP)->mGetMatch(1), -1);
  EXPECT_FALSE(scratchHeld());

  // One pair through the experiment: the list is made when missing.
  manager->mRemoveGel(13);
  // A new id means that no list exists yet for this pair. The first call makes an empty one and
  // returns 0; once a landmark is placed in it, the second call finds the same list and matches
  // the five other row spots.
  two.gel->m_gspId = 14;
  EXPECT_EQ(matcher.mPropagatePair(master.get(), two.get()), 0);
  SpotMatchList* made = manager->mGetList(11, 14, SPOT_MATCH_LIST_LOOKUP);
  ASSERT_NE(made, nullptr);
  made->mSetMatch(2, 2, SPOT_MATCH_LANDMARK, 0);
  EXPECT_EQ(matcher.mPropagatePair(master.get(), two.get()), 5);
  // The world is a local of this test, so both services are unset before it goes out of scope.
  matching_set_pair_list_services(nullptr);
  matching_set_experiment_services(nullptr);
}

// ---------------------------------------------------------------------------
// Warped pairs: eight true landmarks, propagation, three neighbour passes.

struct PmtScore {
  int correct = 0, wrong = 0, pairs = 0;
  // Both ratios return 0 when there is nothing to divide by, so an empty result fails the lower
  // limits instead of producing a NaN.
  double precision() const { return correct + wrong ? double(correct) / (correct + wrong) : 0; }
  double recall() const { return pairs ? double(correct) / pairs : 0; }
};

PmtScore pmt_score(const SpotMatchList& list, const std::vector<int>& truth) {
  PmtScore s;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const int m = list.mGetMatch(int(i));
    s.pairs += truth[i] >= 0;
    // A match on a spot that has no true partner counts as wrong, since its truth is negative and
    // cannot equal m. Unmatched spots lower only the recall.
    if (m >= 0) (m == truth[i] ? s.correct : s.wrong)++;
  }
  return s;
}

// Runs the two matchers in sequence on gels where the offset varies from place to place.
// Propagation spreads eight landmarks into a rough set of matches, and each neighbour pass then
// works on the list the previous step left.
TEST_F(PropagationTest, EightLandmarksPropagationAndThreeNeighbourPassesMatchAWarpedPair) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    SyntheticPair pair(2000, seed, 0.10, 0.10);
    TestGel a(pair.a), b(pair.b, 2200, 2200);
    SpotMatchList& list = *newList(int(std::max(pair.a.size(), pair.b.size())));
    const std::vector<int> marks = gvmatch::spread_landmarks(pair, 8);
    for (int i : marks) list.mSetMatch(i, pair.truth[std::size_t(i)], SPOT_MATCH_LANDMARK, 0);
    PropagationMatcher propagation(nullptr);
    propagation.mPropagatePair(a.get(), b.get(), &list);
    // Scored before the neighbour passes only to appear in the failure message, where it shows
    // which of the two stages went wrong.
    const PmtScore propagated = pmt_score(list, pair.truth);
    NeighbourMatcher neighbours;
    for (int pass = 0; pass < 3; ++pass)
      neighbours.mMatchGelPair(a.get(), b.get(), &list, -1, -1, GSP_VALID, kSpotMatchScoreNeighbour);
    // The neighbour lists stay in memory under fixed names after a pass, so they are released
    // before the next seed brings other gels.
    neighbours.mReleaseScratch();
    const PmtScore after = pmt_score(list, pair.truth);
    EXPECT_GE(after.precision(), 0.95) << after.correct << " right, " << after.wrong << " wrong; propagation "
                                       << propagated.correct << " right, " << propagated.wrong << " wrong";
    EXPECT_GE(after.recall(), 0.80) << after.correct << " of " << after.pairs;
    // Landmarks are fixed: neither propagation nor the neighbour passes may change their partner
    // or their kind.
    for (int i : marks) {
      EXPECT_EQ(list.mGetMatch(i), pair.truth[std::size_t(i)]);
      EXPECT_EQ(list.mGetKind(i), SPOT_MATCH_LANDMARK);
    }
  }
}

}  // namespace
