#include "matching/neighbour_matcher.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/large_memory.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/synthetic_gel_pair.h"

namespace {

using gvmatch::SyntheticPair;
using gvmatch::TestGel;
using gvmatch::TestSpot;

class NeighbourMatcherTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    manager = std::make_unique<SpotMatchListManager>(10);
    matcher = std::make_unique<NeighbourMatcher>();
    matcher->m_alert = [this](const char* message) { alerts.push_back(message); };
  }
  void TearDown() override {
    matcher.reset();
    manager.reset();
    MatchMemoryTest::TearDown();
  }
  SpotMatchList* newList() { return manager->mGetList(1, 2, SPOT_MATCH_LIST_CREATE); }

  std::unique_ptr<SpotMatchListManager> manager;
  std::unique_ptr<NeighbourMatcher> matcher;
  std::vector<std::string> alerts;
};

struct Score {
  int correct = 0, wrong = 0, pairs = 0;
  double precision() const { return correct + wrong ? double(correct) / (correct + wrong) : 0; }
  double recall() const { return pairs ? double(correct) / pairs : 0; }
};

Score score(const SpotMatchList& list, const std::vector<int>& truth) {
  Score s;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const int m = list.mGetMatch(int(i));
    s.pairs += truth[i] >= 0;
    if (m < 0) continue;
    if (m == truth[i]) ++s.correct;
    else ++s.wrong;
  }
  return s;
}

// A close start, as propagation from landmarks leaves it: three in five
// true pairs, one in twenty a near miss (the true partner's nearest
// neighbour in gel B), the rest unmatched.
void closeStart(SpotMatchList& list, const SyntheticPair& pair, uint32_t seed) {
  std::mt19937 random(seed);
  const int n = int(pair.a.size());
  // The experiment sizes its lists for its largest gel.
  list.mResize(int(std::max(pair.a.size(), pair.b.size())));
  auto nearestOther = [&pair](int j) {
    int best = -1;
    double bestD = 0;
    for (int k = 0; k < int(pair.b.size()); ++k) {
      if (k == j) continue;
      const double dx = pair.b[std::size_t(k)].x - pair.b[std::size_t(j)].x;
      const double dy = pair.b[std::size_t(k)].y - pair.b[std::size_t(j)].y;
      if (best < 0 || dx * dx + dy * dy < bestD) best = k, bestD = dx * dx + dy * dy;
    }
    return best;
  };
  for (int i = 0; i < n; ++i) {
    const int truth = pair.truth[std::size_t(i)];
    if (truth < 0) continue;
    const unsigned r = random() % 100;
    if (r < 60)
      list.mSetMatch(i, truth, SPOT_MATCH_PROPAGATED, 1);
    else if (r < 65)
      list.mSetMatch(i, nearestOther(truth), SPOT_MATCH_PROPAGATED, 1);
  }
}

TEST_F(NeighbourMatcherTest, AWarpedGelIsMatchedFromACloseStart) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    SyntheticPair pair(1500, seed, 0.10, 0.10);
    TestGel a(pair.a), b(pair.b, 2200, 2200);
    SpotMatchList& list = *manager->mGetList(seed, 100 + seed, SPOT_MATCH_LIST_CREATE);
    closeStart(list, pair, seed);
    const Score before = score(list, pair.truth);
    ASSERT_LT(before.recall(), 0.65);
    ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, -1, -1, GSP_VALID, 3), 0);
    const Score after = score(list, pair.truth);
    EXPECT_GE(after.precision(), 0.95) << after.correct << " right, " << after.wrong << " wrong";
    EXPECT_GE(after.recall(), 0.95) << after.correct << " of " << after.pairs;
    // The matcher's own matches carry its kind and score.
    for (int i = 0; i < int(pair.a.size()); ++i)
      if (list.mHasMatch(i) && list.mGetKind(i) != SPOT_MATCH_PROPAGATED) {
        EXPECT_EQ(list.mGetKind(i), SPOT_MATCH_AUTOMATIC);
        EXPECT_EQ(list.mGetScore(i), 3);
      }
    matcher->mReleaseScratch();
  }
}

TEST_F(NeighbourMatcherTest, FixedPairsStayAndTheirGelBSpotsAreNotTaken) {
  SyntheticPair pair(800, 11, 0.10, 0.10);
  TestGel a(pair.a), b(pair.b, 2200, 2200);
  SpotMatchList& list = *newList();
  closeStart(list, pair, 11);
  // Fixed pairs, some of them wrong on purpose.
  struct Fixed {
    int a, b, kind;
  };
  std::vector<Fixed> fixed;
  for (int i = 5; i < 800; i += 40) {
    const int truth = pair.truth[std::size_t(i)];
    const int partner = (i / 40) % 2 || truth < 0 ? (i * 7) % int(pair.b.size()) : truth;
    if (list.mHasReverseMatch(partner) && list.mIsFixed(list.mGetReverseMatch(partner))) continue;
    const int kind = (i / 40) % 3 == 0 ? SPOT_MATCH_MANUAL : (i / 40) % 3 == 1 ? SPOT_MATCH_LANDMARK
                                                                            : SPOT_MATCH_ENGINE;
    list.mSetMatch(i, partner, kind, 0);
    fixed.push_back({i, partner, kind});
  }
  ASSERT_GT(fixed.size(), 10u);
  ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, -1, -1, GSP_VALID, 3), 0);
  for (const Fixed& f : fixed) {
    SCOPED_TRACE(f.a);
    EXPECT_EQ(list.mGetMatch(f.a), f.b);
    EXPECT_EQ(list.mGetReverseMatch(f.b), f.a);
    EXPECT_EQ(list.mGetKind(f.a), f.kind);
  }
  EXPECT_GE(score(list, pair.truth).precision(), 0.9);
}

// Spots the tests can place one by one: a regular grid of gel A and the
// same grid shifted in gel B.
std::vector<TestSpot> nbtGrid(float dx, float dy, int columns, int rows, float step) {
  std::vector<TestSpot> s;
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) s.push_back({100 + c * step + dx, 100 + r * step + dy});
  return s;
}

TEST_F(NeighbourMatcherTest, ASpotWithTwoMatchedNeighboursLosesItsMatch) {
  // Three isolated spots far from each other's lists except for their
  // own small cluster: spot 0 sees spots 1 and 2 matched, not three.
  std::vector<TestSpot> spots = {{500, 500}, {520, 500}, {500, 520}, {1500, 1500}};
  TestGel a(spots), b(spots);
  SpotMatchList& list = *newList();
  list.mSetMatch(0, 3, SPOT_MATCH_AUTOMATIC, 3);
  list.mSetMatch(1, 1, SPOT_MATCH_AUTOMATIC, 3);
  list.mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, 1, 0, GSP_VALID, 3), 0);
  EXPECT_EQ(list.mGetMatch(0), -1);
  EXPECT_EQ(list.mGetMatch(2), 2);  // fixed
}

TEST_F(NeighbourMatcherTest, APredictionFarFromEveryCandidateLeavesTheSpotUnassigned) {
  // Gel B is gel A shifted by 30 units; the anchors are fixed, the rest of
  // A is matched to its true partners but the partners of one spot are gone.
  std::vector<TestSpot> ga = nbtGrid(0, 0, 8, 8, 60), gb = nbtGrid(30, 30, 8, 8, 60);
  gb[27].set = GSP_CANCELLED;  // not valid: no candidate near its prediction
  TestGel a(ga), b(gb, 2200, 2200);
  SpotMatchList& list = *newList();
  for (int i = 0; i < 64; ++i)
    list.mSetMatch(i, i, i % 3 == 0 ? SPOT_MATCH_LANDMARK : SPOT_MATCH_AUTOMATIC, 3);
  list.mSetMatch(27, 27, SPOT_MATCH_AUTOMATIC, 3);
  ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, -1, -1, GSP_VALID, 3), 0);
  EXPECT_EQ(list.mGetMatch(27), -1);
  for (int i = 0; i < 64; ++i)
    if (i != 27) {
      EXPECT_EQ(list.mGetMatch(i), i) << i;
    }
  // The prediction follows the neighbours' shift.
  matcher->mLoadGelA(a.get());
  matcher->mLoadGelB(b.get());
  ASSERT_EQ(matcher->mPredictFromNeighbours(a.get(), 20, b.get(), &list), 1);
  EXPECT_NEAR(matcher->m_predictedX, int(gb[20].x * 10), 2);
  EXPECT_NEAR(matcher->m_predictedY, int(gb[20].y * 10), 2);
}

TEST_F(NeighbourMatcherTest, AGelWiderThanTheLimitIsMatchedUpToItOnly) {
  std::vector<TestSpot> ga = nbtGrid(0, 0, 70, 3, 58.0f);  // x up to 4102
  TestGel a(ga, 4200, 400), b(ga, 4200, 400);
  SpotMatchList& list = *newList();
  list.mResize(int(ga.size()));
  for (int i = 0; i < int(ga.size()); ++i) list.mSetMatch(i, i, i % 2 ? SPOT_MATCH_AUTOMATIC : SPOT_MATCH_LANDMARK, 3);
  ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, -1, -1, GSP_VALID, 3), 0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "The image is too large to be matched.");
  for (int i = 0; i < int(ga.size()); ++i) {
    if (i % 2 == 0) continue;
    const int expected = ga[std::size_t(i)].x > 4000 ? -1 : i;
    EXPECT_EQ(list.mGetMatch(i), expected) << i;
  }
}

TEST_F(NeighbourMatcherTest, MissingArgumentsChangeNothingAndScratchGoesByName) {
  std::vector<TestSpot> ga = nbtGrid(0, 0, 6, 6, 50);
  TestGel a(ga), b(ga);
  SpotMatchList& list = *newList();
  list.mSetMatch(0, 0, SPOT_MATCH_AUTOMATIC, 3);
  EXPECT_EQ(matcher->mMatchGelPair(nullptr, b.get(), &list, -1, -1, GSP_VALID, 3), -1);
  EXPECT_EQ(matcher->mMatchGelPair(a.get(), nullptr, &list, -1, -1, GSP_VALID, 3), -1);
  EXPECT_EQ(matcher->mMatchGelPair(a.get(), b.get(), nullptr, -1, -1, GSP_VALID, 3), -1);
  EXPECT_EQ(matcher->mMatchGelPair(a.get(), a.get(), &list, -1, -1, GSP_VALID, 3), -1);
  EXPECT_EQ(list.mGetMatch(0), 0);
  EXPECT_EQ(qvm_find_and_lock("nbrlist", ""), nullptr);

  for (int i = 0; i < 36; ++i) list.mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 3);
  ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, -1, -1, GSP_VALID, 3), 0);
  // The neighbour lists outlive the call; the pass tables do not.
  EXPECT_NE(qvm_find_and_lock("nbrlist", ""), nullptr);
  EXPECT_NE(qvm_find_and_lock("nbr_storage", ""), nullptr);
  for (const char* name : {"gs0tmp", "gs1tmp", "intxcd", "intycd"})
    EXPECT_EQ(qvm_find_and_lock(name, ""), nullptr) << name;
  matcher->mReleaseScratch();
  EXPECT_EQ(qvm_find_and_lock("nbrlist", ""), nullptr);
  EXPECT_EQ(qvm_find_and_lock("nbr_storage", ""), nullptr);
}

TEST(NeighbourMatcherThreshold, TwoPercentOfGelAAtLeastTwenty) {
  const std::pair<int, int> cases[] = {{0, 20}, {1000, 20}, {1050, 20}, {1100, 21},
                                       {2000, 39}, {5000, 99}, {32767, 655}};
  for (auto [spots, threshold] : cases) EXPECT_EQ(NeighbourMatcher::mDefaultThreshold(spots), threshold) << spots;
}

TEST_F(NeighbourMatcherTest, TheChangeCountFollowsTheSnapshot) {
  std::vector<TestSpot> ga = nbtGrid(0, 0, 10, 10, 50);
  TestGel a(ga);
  SpotMatchList& list = *newList();
  EXPECT_EQ(matcher->mCountChanges(a.get(), &list), std::numeric_limits<int>::max());
  EXPECT_EQ(matcher->mCountChanges(a.get(), &list), 0);
  list.mSetMatch(3, 4, SPOT_MATCH_AUTOMATIC, 3);
  list.mSetMatch(5, 6, SPOT_MATCH_AUTOMATIC, 3);
  EXPECT_EQ(matcher->mCountChanges(a.get(), &list), 2);
  SpotMatchList& other = *manager->mGetList(2, 1, SPOT_MATCH_LIST_CREATE);
  EXPECT_EQ(matcher->mCountChanges(a.get(), &other), std::numeric_limits<int>::max());
}

// Lists that were damaged after they were built are rebuilt once, in the
// middle of a pass, and the pass goes on with them.
TEST_F(NeighbourMatcherTest, BrokenNeighbourListsAreRebuiltDuringThePass) {
  SyntheticPair pair(600, 5, 0.10, 0.10);
  TestGel a(pair.a), b(pair.b, 2200, 2200);
  SpotMatchList& list = *newList();
  closeStart(list, pair, 5);
  ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, 1, 0, GSP_VALID, 3), 0);
  auto* table = static_cast<uint32_t*>(qvm_find_and_lock("nbrlist", ""));
  ASSERT_NE(table, nullptr);
  table[2 + 2 * 300] = 99;  // the length of spot 300's list
  ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, -1, -1, GSP_VALID, 3), 0);
  table = static_cast<uint32_t*>(qvm_find_and_lock("nbrlist", ""));
  ASSERT_NE(table, nullptr);
  EXPECT_LE(table[2 + 2 * 300], 40u);
  EXPECT_GE(score(list, pair.truth).recall(), 0.95);
}

// Gel-A spot i, examined first, wants b (also wanted by k) and b' (also
// wanted by k'); fixed anchors around them make every prediction the spot's
// own position. Whichever of i's choices leaves the smaller sum of
// distances wins, and the rival of the other choice takes that one.
TEST_F(NeighbourMatcherTest, AContestedSpotTakesTheChoiceOfTheSmallerSum) {
  struct Case {
    const char* what;
    float k, k2;  // x of k and k' (i lies at 1000, b at 1002, b' at 997.5)
    int i_gets, k_gets, k2_gets;  // 0: b, 1: b', -1: nothing
  };
  const Case cases[] = {
      // d(i,b) + d(k',b') = 400 + 225 < d(i,b') + d(k,b) = 625 + 400
      {"i takes b, k' takes b'", 1004.0f, 996.0f, 0, -1, 1},
      // 400 + 1225 > 625 + 4: i takes b', k takes b
      {"i takes b', k takes b", 1002.2f, 994.0f, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestSpot> ga = {{1000, 1000}, {c.k, 1000}, {c.k2, 1000}};
    std::vector<TestSpot> gb = {{1002, 1000}, {997.5f, 1000}};
    std::vector<TestSpot> anchors;
    for (int col = 0; col < 9; ++col)
      for (int row = 0; row < 9; ++row)
        if (col != 4 || row != 4) anchors.push_back({800 + 50.0f * col, 800 + 50.0f * row});
    ga.insert(ga.end(), anchors.begin(), anchors.end());
    gb.insert(gb.end(), anchors.begin(), anchors.end());
    TestGel a(ga), b(gb);
    SpotMatchList& list = *manager->mGetList(int64_t(&c - cases), 9, SPOT_MATCH_LIST_CREATE);
    for (int n = 0; n < int(anchors.size()); ++n) list.mSetMatch(3 + n, 2 + n, SPOT_MATCH_LANDMARK, 0);
    ASSERT_EQ(matcher->mMatchGelPair(a.get(), b.get(), &list, 1, 0, GSP_VALID, 3), 0);
    EXPECT_EQ(list.mGetMatch(0), c.i_gets);
    EXPECT_EQ(list.mGetMatch(1), c.k_gets);
    EXPECT_EQ(list.mGetMatch(2), c.k2_gets);
    matcher->mReleaseScratch();
  }
}

}  // namespace
