// Point patterns, transforms and their consistency; candidate rows, the
// neighbour similarities and the extension's choices.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/match_extender.h"
#include "matching/engine/point_pattern.h"
#include "matching/engine/spot_point_set.h"

namespace {

LocalMatching ext_matching_of(double sx, double sy, GM_Point_2 source, GM_Point_2 target) {
  LocalMatching m;
  m.transform.xscale = sx;
  m.transform.yscale = sy;
  m.transform.source = source;
  m.transform.target = target;
  return m;
}

TEST(EnginePatterns, ConsistencyOfTwoMatchings) {
  struct Case {
    LocalMatching a, b;
    double expected;
  };
  const Case cases[] = {
      // Equal scales, equal images of the midpoint.
      {ext_matching_of(1, 1, {0, 0}, {10, 10}), ext_matching_of(1, 1, {100, 0}, {110, 10}), 1.0},
      // A scale ratio of exactly 0.8 agrees not at all; just above it does.
      {ext_matching_of(1, 1, {0, 0}, {10, 10}), ext_matching_of(1.25, 1, {0, 0}, {10, 10}), 0.0},
      {ext_matching_of(1, 1, {0, 0}, {10, 10}), ext_matching_of(1.2, 1, {0, 0}, {10, 10}), 1 / 1.2},
      // Midpoint images 2 apart with target centres 102 apart: D = 4 / 102^2.
      {ext_matching_of(1, 1, {0, 0}, {0, 0}), ext_matching_of(1, 1, {100, 0}, {102, 0}), 1 - 10 * 4.0 / (102 * 102)},
      // D = 30^2 / 130^2, beyond 0.05, gives 0.
      {ext_matching_of(1, 1, {0, 0}, {0, 0}), ext_matching_of(1, 1, {100, 0}, {130, 0}), 0.0},
      // A scale of 0 agrees with nothing.
      {ext_matching_of(0, 1, {0, 0}, {0, 0}), ext_matching_of(0, 1, {0, 0}, {0, 0}), 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.a.mConsistency(c.b), c.expected, 1e-9);
    EXPECT_NEAR(c.b.mConsistency(c.a), c.expected, 1e-9);
  }
  EXPECT_EQ(ext_matching_of(0, 1, {}, {}).transform.mScaleAgreement(ext_matching_of(1, 1, {}, {}).transform), 0.0);
  EXPECT_DOUBLE_EQ(ext_matching_of(2, 1, {}, {}).transform.mScaleAgreement(ext_matching_of(1, 1.5, {}, {}).transform), 0.5);
}

TEST(EnginePatterns, MappingKeepsTheRecordAndOwnsNewPoints) {
  PointPattern p;
  EXPECT_EQ(p.mMinLevel(), 10);
  EXPECT_EQ(p.centre.x, 0);
  GM_Point a(10, 20, 5, 3), b(30, 60, 7, 4);
  a.level = 6;
  b.level = 4;
  a.representative = &a;
  p.mAdd(&a);
  p.mAdd(&b);
  EXPECT_EQ(p.mMinLevel(), 4);
  PatternTransform t;
  t.source = {20, 40};
  t.target = {100, 200};
  t.xscale = 2;
  t.yscale = 0.5;
  PointOwner owner;
  PointPattern mapped;
  p.mTransformed(t, owner, mapped);
  ASSERT_EQ(mapped.count, 2);
  ASSERT_EQ(owner.size(), 2u);
  EXPECT_DOUBLE_EQ(mapped.points[0]->x, 80);
  EXPECT_DOUBLE_EQ(mapped.points[0]->y, 190);
  EXPECT_EQ(mapped.points[0]->id, 3);
  EXPECT_EQ(mapped.points[0]->level, 6);
  EXPECT_EQ(mapped.points[0]->representative, &a);
  EXPECT_EQ(mapped.centre.x, 100);
  EXPECT_DOUBLE_EQ(mapped.box.xmax, 120);
  // A copy never shares the edge list.
  p.edges = std::make_unique<EdgeList>(4);
  PointPattern copy(p);
  EXPECT_EQ(copy.edges, nullptr);
  EXPECT_EQ(copy.points, p.points);
}

TEST(EngineExtension, ScaledEdgeSimilarity) {
  ScaledEdge u(3, 4);
  EXPECT_DOUBLE_EQ(u.mSimilarity(ScaledEdge(3, 4), 25), 1.0);
  // |u - v|^2 = 1, |u|^2 + |v|^2 = 25 + 32: falls by k / 57.
  EXPECT_NEAR(u.mSimilarity(ScaledEdge(4, 4), 25), 1 - 25.0 / 57, 1e-12);
  EXPECT_NEAR(u.mSimilarity25(ScaledEdge(0, 0)), 1 - 25.0, 1e-12);  // a null vector: far below any bound
  GM_Point p(1, 1, 0, 0), q(3, 5, 0, 1);
  ScaledEdge s(p, q, 0.5, 2);
  EXPECT_DOUBLE_EQ(s.dx, 1);
  EXPECT_DOUBLE_EQ(s.dy, 8);
  EXPECT_DOUBLE_EQ(s.squaredLength, 65);
}

TEST(EngineExtension, CandidateRowsKeepScoreOrderAndSums) {
  GM_Point source(0, 0, 1, 0), m1(1, 0, 1, 1), m2(2, 0, 1, 2), m3(3, 0, 1, 3);
  CandidateRow row(&source, {0, 0}, 4);
  row.mAddCandidate(Candidate(&m1, 0.5, 0.1));
  row.mAddCandidate(Candidate(&m2, 0.7, 0.2));
  row.mAddCandidate(Candidate(&m3, 0.2, 0));
  ASSERT_EQ(row.candidates.size(), 3u);
  EXPECT_EQ(row.candidates[0].point, &m2);
  // The same member point again adds to its entry, which moves forward.
  row.mAddCandidate(Candidate(&m3, 0.6, 0.3));
  ASSERT_EQ(row.candidates.size(), 3u);
  EXPECT_EQ(row.candidates[0].point, &m3);
  EXPECT_NEAR(row.candidates[0].score, 0.8, 1e-12);
  EXPECT_NEAR(row.scoreSum, 2.0, 1e-12);
  row.mTruncate(1);
  EXPECT_EQ(row.candidates.size(), 1u);
  EXPECT_NEAR(row.scoreSum, 0.8, 1e-12);
  EXPECT_NEAR(row.supportSum, 0.3, 1e-12);
}

// A star of recorded edges from a centre point to its neighbours.
struct ExtStar {
  explicit ExtStar(double cx, double cy, const std::vector<std::pair<double, double>>& arms, int centreLevel = 5)
      : centre(cx, cy, 100, 0), list(64) {
    centre.level = centreLevel;
    neighbours.reserve(arms.size());
    for (size_t i = 0; i < arms.size(); ++i) {
      neighbours.emplace_back(cx + arms[i].first, cy + arms[i].second, 50, static_cast<int32_t>(i + 1));
      neighbours.back().level = 5;
    }
    for (GM_Point& n : neighbours) {
      EdgeVector* e = list.mAddEdge(&centre, &n);
      (e->a == &centre ? centre.edgesA : centre.edgesB).push_back(e);
    }
    centre.mSortEdges();
  }
  GM_Point centre;
  std::vector<GM_Point> neighbours;
  EdgeList list;
};

TEST(EngineExtension, NeighbourEdgeSimilarity) {
  const std::vector<std::pair<double, double>> arms = {{3, 0}, {0, -4}, {-2, 2}};
  ExtStar s(100, 100, arms), c(500, 300, arms);
  // Equal near edges score 1; a candidate two levels stronger 0.8.
  EXPECT_NEAR(neighbourEdgeSimilarity(s.centre, c.centre, 1, 1, 100), 1.0, 1e-12);
  c.centre.level = 7;
  EXPECT_NEAR(neighbourEdgeSimilarity(s.centre, c.centre, 1, 1, 100), 0.8, 1e-12);
  c.centre.level = 5;
  // The scales are applied to the source's edges.
  ExtStar wide(500, 300, {{6, 0}, {0, -4}, {-4, 2}});
  EXPECT_NEAR(neighbourEdgeSimilarity(s.centre, wide.centre, 2, 1, 100), 1.0, 1e-12);
  // No edge inside 400 times the limit: no score.
  EXPECT_EQ(neighbourEdgeSimilarity(s.centre, c.centre, 1, 1, 0.01), 0.0);
  // Neighbour levels 2 apart weaken a far edge to 0.6.
  for (GM_Point& n : c.neighbours) n.level = 3;
  EXPECT_NEAR(neighbourEdgeSimilarity(s.centre, c.centre, 1, 1, 1), 0.6, 1e-12);
}

class MatchedNeighbours : public ::testing::Test {
 protected:
  void SetUp() override { vessa_reset_tuning(); }
  // A source with one matched neighbour at the given direction, its partner
  // at the origin, and a candidate at direction `towards` from the partner.
  double score_for(double edgeDegrees, double towardsDegrees) {
    const double e = edgeDegrees * std::numbers::pi / 180, t = towardsDegrees * std::numbers::pi / 180;
    ExtStar s(100, 100, {{10 * std::cos(e), 10 * std::sin(e)}});
    s.neighbours[0].matched = 1;
    GM_Point partner(-1, 0, 10, 0), candidate(-1 + 10 * std::cos(t), 10 * std::sin(t), 10, 1);
    pairs.pairs.clear();
    pairs.pairs.push_back({&s.neighbours[0], &partner});
    s.neighbours[0].pairIndex = 0;
    return matchedNeighbourSimilarity(s.centre, candidate, pairs);
  }
  MatchPairList pairs;
};

TEST_F(MatchedNeighbours, DirectionsAreLinesThatWrapAtNinetyDegrees) {
  // +89 and -89 degrees are 2 degrees apart; the partner lies at x = -1,
  // which is a real position.
  EXPECT_NEAR(score_for(89, -89), 1.0, 1e-9);
  EXPECT_NEAR(score_for(30, 30 + 180), 1.0, 1e-9);
  EXPECT_GT(score_for(30, 39.9), 0.0);
  EXPECT_EQ(score_for(30, 40.01), 0.0);
  EXPECT_EQ(score_for(-85, 80), 0.0);
}

TEST_F(MatchedNeighbours, UnmatchedNeighboursGiveNoScore) {
  ExtStar s(100, 100, {{10, 0}, {0, 10}});
  GM_Point candidate(5, 5, 10, 0);
  EXPECT_EQ(matchedNeighbourSimilarity(s.centre, candidate, pairs), 0.0);
}

TEST(EngineExtension, SkeletonLevelFromThePairCount) {
  const int table[][2] = {{0, 7}, {150, 7}, {151, 6}, {250, 6}, {251, 5}, {400, 5}, {401, 4},
                          {500, 4}, {501, 3}, {1000, 3}, {1001, 2}, {1500, 2}, {1501, 1}};
  for (const auto& row : table) EXPECT_EQ(MatchExtender::mAutomaticLevel(row[0]), row[1]) << row[0];
}

TEST(EngineExtension, ForcedPairsNeedAScoreAboveTheLibertyAndAFreePoint) {
  vessa_reset_tuning();
  GM_Point s1(0, 0, 1, 0), s2(10, 0, 1, 1), s3(20, 0, 1, 2), m1(0, 0, 1, 0), m2(10, 0, 1, 1);
  CandidateTable table;
  table.rows.emplace_back(&s1, GM_Point_2{0, 0}, 0);
  table.rows.back().mAddCandidate(Candidate(&m1, 0.4, 0));  // equal to the liberty fraction
  table.rows.emplace_back(&s2, GM_Point_2{0, 0}, 0);
  table.rows.back().mAddCandidate(Candidate(&m2, 0.41, 0));
  table.rows.emplace_back(&s3, GM_Point_2{0, 0}, 0);  // no candidates
  MatchPairList pairs;
  pairs.mSetMarkMatched();
  EXPECT_EQ(table.mForcePairs(pairs), 1);
  ASSERT_EQ(pairs.pairs.size(), 1u);
  EXPECT_EQ(pairs.pairs[0].member, &m2);
}

TEST(EngineExtension, ExtensionStepRefusesAMemberPointTwice) {
  // Two skeleton rows want one member point: beside each other, the edge
  // between them has no image and fails the similarity test; at one place
  // (a spot listed twice) the edge has no length and passes it.
  for (double x2 : {52.0, 50.0}) {
    SCOPED_TRACE(x2);
    vessa_reset_tuning();
    GM_Point a(0, 0, 1, 0), b(100, 0, 1, 1), s1(50, 50, 1, 2), s2(x2, 50, 1, 3);
    GM_Point ma(0, 0, 1, 0), mb(100, 0, 1, 1), mc(50, 50, 1, 2), md(80, 20, 1, 3);
    MatchPairList pairs;
    pairs.mSetMarkMatched();
    pairs.mAdd({&a, &ma});
    pairs.mAdd({&b, &mb});
    CandidateTable table;
    table.rows.emplace_back(&s1, GM_Point_2{50, 50}, 0);
    table.rows.back().mAddCandidate(Candidate(&mc, 0.9, 0));
    table.rows.emplace_back(&s2, GM_Point_2{x2, 50}, 0);
    table.rows.back().mAddCandidate(Candidate(&mc, 0.8, 0));
    table.rows.back().mAddCandidate(Candidate(&md, 0.1, 0));
    EXPECT_EQ(table.mExtendStep(pairs), 1);
    ASSERT_EQ(pairs.pairs.size(), 3u);
    EXPECT_EQ(pairs.pairs[2].master, &s1);
    EXPECT_EQ(pairs.pairs[2].member, &mc);
    EXPECT_FALSE(s2.matched);
  }
}

}  // namespace

namespace {

TEST(EngineExtension, EqualScoresKeepTheCandidateNearestThePrediction) {
  vessa_reset_tuning();
  // Four matched corners, and member spots without mesh edges (all score 0):
  // the one left of the prediction lies farther than the one right of it.
  SpotPointSet master, member;
  std::vector<SpotXYH> m = {{0, 0, 9}, {1000, 0, 9}, {0, 1000, 9}, {1000, 1000, 9}, {500, 500, 1}};
  std::vector<SpotXYH> n = {{0, 0, 9}, {1000, 0, 9}, {0, 1000, 9}, {1000, 1000, 9}, {494, 500, 1}, {503, 500, 1}};
  master.mLoad(m);
  member.mLoad(n);
  for (GM_Point& p : member.points) p.edgesA.clear(), p.edgesB.clear();
  for (GM_Point& p : master.points) p.edgesA.clear(), p.edgesB.clear();
  MatchPairList pairs;
  pairs.mSetMarkMatched();
  for (int i = 0; i < 4; ++i) pairs.mAdd({&master.points[static_cast<size_t>(i)], &member.points[static_cast<size_t>(i)]});
  member.mSortByXY();
  CandidateTable table;
  table.rows.emplace_back(&master.points[4], GM_Point_2{500, 500}, 500.0 * 500 * 2);
  table.mFindCandidates(pairs, member);
  ASSERT_FALSE(table.rows[0].candidates.empty());
  EXPECT_EQ(table.rows[0].candidates[0].point, &member.points[5]);
  EXPECT_EQ(table.rows[0].candidates[0].score, 0.0);
}

}  // namespace
