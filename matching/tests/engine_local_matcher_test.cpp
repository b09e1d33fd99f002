// The voting of the local pattern matcher: scale shares, edge-pair weights,
// angle bins, length bounds and peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/local_pattern_matcher.h"

namespace {

class LocalMatcherVotes : public ::testing::Test {
 protected:
  void SetUp() override {
    vessa_reset_tuning();
    member.runningBox = FrameBox(0, 0, 390, 390);
    matcher = std::make_unique<LocalPatternMatcher>(fixed, &member, 1.0, 1.0, &scratch);
    matcher->mAllocateGrids(member);
  }
  void TearDown() override { vessa_reset_tuning(); }
  double at(int grid, int x, int y) const { return matcher->grids[static_cast<size_t>(grid)]->values[x][y]; }

  MatchPairList fixed;
  SpotPointSet member;
  PointOwner scratch;
  std::unique_ptr<LocalPatternMatcher> matcher;
};

struct LpmVoteCase {
  double ratio;
  int lowGrid;
  double lowShare;
  int highGrid;
  double highShare;
};

TEST_F(LocalMatcherVotes, ScaleSharesFollowTheLevels) {
  // Grids 0..4 hold the scales 1/1.44, 1/1.2, 1, 1.2, 1.44.
  const LpmVoteCase cases[] = {
      {1.0, 2, 1.0, 3, 0.0},
      {1.3, 3, 0.7, 4, 0.3},
      {0.99, 2, 0.78333333333, 1, 0.21666666667},
      {1.1, 2, 0.5, 3, 0.5},
  };
  for (const LpmVoteCase& c : cases) {
    SetUp();
    matcher->mAddVote(5, 7, c.ratio, 1.0);
    EXPECT_NEAR(at(c.lowGrid, 5, 7), c.lowShare, 1e-9) << "ratio " << c.ratio;
    EXPECT_NEAR(at(c.highGrid, 5, 7), c.highShare, 1e-9) << "ratio " << c.ratio;
    EXPECT_EQ(matcher->voteCount, 1);
    EXPECT_DOUBLE_EQ(matcher->voteTotal, 1.0);
  }
}

TEST_F(LocalMatcherVotes, ScalesBeyondTheLevelsAndLastCellsOnlyCount) {
  const double beyond[] = {1.5, 1 / 1.5, 3.0};
  for (double r : beyond) matcher->mAddVote(5, 7, r, 0.5);
  // The last index in x or y and negative or undefined cells get nothing.
  matcher->mAddVote(39, 7, 1.0, 0.5);
  matcher->mAddVote(5, 39, 1.0, 0.5);
  matcher->mAddVote(-1, 7, 1.0, 0.5);
  matcher->mAddVote(std::nan(""), 7, 1.0, 0.5);
  matcher->mAddVote(HUGE_VAL, 7, 1.0, 0.5);
  // Weightless votes are not counted at all.
  matcher->mAddVote(5, 7, 1.0, 0.0);
  for (const auto& g : matcher->grids)
    for (int x = 0; x < kScoringGridMax; ++x)
      for (int y = 0; y < kScoringGridMax; ++y) ASSERT_EQ(g->values[x][y], 0.0);
  EXPECT_EQ(matcher->voteCount, 8);
  EXPECT_DOUBLE_EQ(matcher->voteTotal, 4.0);
  matcher->mAddVote(38, 38, 1.0, 0.5);
  EXPECT_DOUBLE_EQ(at(2, 38, 38), 0.5);
}

EdgeVector lpm_edge_at(GM_Point& a, GM_Point& b, double angle, int levelA, int levelB) {
  a = GM_Point(0, 0, 1, 0);
  b = GM_Point(std::cos(angle) * 10, std::sin(angle) * 10, 1, 1);
  a.level = levelA;
  b.level = levelB;
  EdgeVector e(&a, &b);
  e.angle = angle;  // exactly, also at +-pi/2
  return e;
}

struct LpmWeightCase {
  double masterAngle, memberAngle;
  int levels[4];  // master a, master b, member a, member b
  double weight;
};

TEST(LocalMatcherWeights, PairWeightsAtTheStartValues) {
  vessa_reset_tuning();
  // (1 - 0.08 (da^2 + db^2)) (1 - 3 delta), at least 0.4.
  const LpmWeightCase cases[] = {
      {0.5, 0.6, {5, 5, 5, 5}, 0.7},
      {0.5, 0.5, {5, 5, 6, 6}, 0.84},
      {0.5, 0.5, {5, 5, 8, 5}, 0.4},
      {0.5, 0.5, {5, 5, 5, 5}, 1.0},
      {0.5, 0.3, {5, 5, 5, 5}, 0.0},  // a difference equal to the tolerance
      {1.55, 1.5, {5, 5, 5, 5}, 0.85},  // direct form, difference 0.05
      {1.55, -1.5, {5, 6, 6, 5}, 1 - 3 * (3.142 - 3.05)},  // crossed form: a meets b
  };
  for (const LpmWeightCase& c : cases) {
    GM_Point ea, eb, fa, fb;
    EdgeVector e = lpm_edge_at(ea, eb, c.masterAngle, c.levels[0], c.levels[1]);
    EdgeVector f = lpm_edge_at(fa, fb, c.memberAngle, c.levels[2], c.levels[3]);
    EXPECT_NEAR(EdgeVector::mPairWeight(e, f), c.weight, 1e-9) << c.masterAngle << " vs " << c.memberAngle;
  }
}

TEST(LocalMatcherBins, MemberEdgesEnterThreeWrappingBinsAndMasterEdgesOfEveryAngleFindThem) {
  vessa_reset_tuning();
  const double angles[] = {-std::numbers::pi / 2, 1.5707, 0.0, 1.4};
  GM_Point pts[8];
  EdgeList list(16);
  for (int i = 0; i < 4; ++i) {
    pts[2 * i] = GM_Point(0, 0, 1, 2 * i);
    pts[2 * i + 1] = GM_Point(std::cos(angles[i]) * 10, std::sin(angles[i]) * 10, 1, 2 * i + 1);
    list.mAddEdge(&pts[2 * i], &pts[2 * i + 1]);
  }
  list.edges[0]->angle = -std::numbers::pi / 2;
  EdgeAngleIndex index;
  index.mBuild(list);
  ASSERT_EQ(index.binCount, 16);
  auto holds = [&](int bin, const EdgeVector* e) {
    const auto& b = index.bins[static_cast<size_t>(bin)];
    return std::find(b.begin(), b.end(), e) != b.end();
  };
  // -pi/2 lies in bin 0: bins 15, 0 and 1; the last bin: 14, 15 and 0.
  for (int bin : {15, 0, 1}) EXPECT_TRUE(holds(bin, list.edges[0])) << bin;
  for (int bin : {14, 15, 0}) EXPECT_TRUE(holds(bin, list.edges[1])) << bin;
  for (int bin = 0; bin < 16; ++bin) {
    int entries = 0;
    for (const EdgeVector* e : index.bins[static_cast<size_t>(bin)]) entries += e == list.edges[0] || e == list.edges[1];
    EXPECT_LE(entries, 2);
  }
  // A master edge steeper than 1.37275 rad still looks into the bins of
  // nearby member edges, on both sides of +-pi/2.
  for (double a : {1.38, 1.45, 1.5707, -1.5707}) {
    int bin = index.mBinOf(a);
    ASSERT_GE(bin, 0);
    ASSERT_LT(bin, 16);
    EXPECT_TRUE(holds(bin, list.edges[1]) || holds(bin, list.edges[0])) << a;
  }
  EXPECT_TRUE(holds(index.mBinOf(1.4), list.edges[3]));
  EXPECT_FALSE(holds(index.mBinOf(0.0), list.edges[3]));
}

TEST(LocalMatcherBins, LengthBoundsOfABin) {
  GM_Point pts[10];
  EdgeList list(8);
  const double lengths[] = {1, 2, 4, 8, 16};
  for (int i = 0; i < 5; ++i) {
    pts[2 * i] = GM_Point(0, 0, 1, 2 * i);
    pts[2 * i + 1] = GM_Point(lengths[i], 0, 1, 2 * i + 1);
    list.mAddEdge(&pts[2 * i], &pts[2 * i + 1]);
  }
  GM_Edgevector bin(list.edges.begin(), list.edges.end());
  struct Bound {
    double at;
    int lower;
  };
  const Bound cases[] = {{0.5, 0}, {3, 2}, {4, 2}, {20, 4}, {1, 0}};
  for (const Bound& c : cases) EXPECT_EQ(EdgeAngleIndex::mLowerIndex(bin, c.at), c.lower) << c.at;
  EXPECT_EQ(EdgeAngleIndex::mUpperIndex(bin, 0.5), 0);  // below every length: the first still counts
  EXPECT_EQ(EdgeAngleIndex::mUpperIndex(bin, 3), 1);
  EXPECT_EQ(EdgeAngleIndex::mUpperIndex(bin, 4), 2);
  EXPECT_EQ(EdgeAngleIndex::mUpperIndex(bin, 20), 4);
  GM_Edgevector single(list.edges.begin() + 2, list.edges.begin() + 3);
  // One edge in a bin pairs with every master edge, whatever its length.
  EXPECT_EQ(EdgeAngleIndex::mLowerIndex(single, 100), 0);
  EXPECT_EQ(EdgeAngleIndex::mUpperIndex(single, 0.01), 0);
  EXPECT_EQ(EdgeAngleIndex::mUpperIndex(GM_Edgevector(), 1), -1);
}

TEST_F(LocalMatcherVotes, PeaksExceedTheThresholdAndTieWithNeighbours) {
  vessa_set_grid_cells(10, 10);
  for (auto& g : matcher->grids) g->mZero();
  matcher->grids[2]->values[4][4] = 3;
  matcher->grids[2]->values[4][5] = 3;  // equal neighbours: both are peaks
  matcher->grids[2]->values[7][7] = 2;  // exactly the threshold: no peak
  auto peaks = matcher->mFindPeaks(2.0);
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0].x, 4);
  EXPECT_EQ(peaks[0].y, 4);
  EXPECT_EQ(peaks[1].y, 5);
  // A larger value at the level above hides both; it is the peak now.
  matcher->grids[3]->values[5][5] = 4;
  peaks = matcher->mFindPeaks(2.0);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].level, 3);
  EXPECT_EQ(peaks[0].x, 5);
}

TEST(LocalMatcherSlack, LevelSlackFromLevelWeight) {
  const int table[][2] = {{-1, 1}, {0, 3}, {1, 3}, {2, 2}, {3, 1}, {7, 1}};
  for (const auto& row : table) EXPECT_EQ(vessa_level_slack_for(row[0]), row[1]) << row[0];
}

}  // namespace
