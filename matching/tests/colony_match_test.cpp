#include "matching/colony_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "detection/gel_spots.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/synthetic_gel_pair.h"

namespace {

using gvmatch::SyntheticPair;
using gvmatch::TestGel;
using gvmatch::TestSpot;

class ColonyTest : public MatchMemoryTest {
 protected:
  void SetUp() override {
    MatchMemoryTest::SetUp();
    manager = std::make_unique<SpotMatchListManager>(10);
  }
  void TearDown() override {
    manager.reset();
    MatchMemoryTest::TearDown();
  }
  SpotMatchList* newList(int size = 0) {
    ++lists;
    SpotMatchList* list = manager->mGetList(lists, 1000 + lists, SPOT_MATCH_LIST_CREATE);
    if (size > 0) list->mResize(size);
    return list;
  }
  std::unique_ptr<SpotMatchListManager> manager;
  int lists = 0;
};

ColonyLandmark cmt_landmark(float ax, float ay, float bx, float by) {
  ColonyLandmark l;
  l.ax = ax, l.ay = ay, l.bx = bx, l.by = by;
  return l;
}

// Gel B is gel A turned by angle about the origin and moved.
struct CmtRigid {
  double c, s, dx, dy;
  void map(double x, double y, double* X, double* Y) const {
    *X = c * x - s * y + dx;
    *Y = s * x + c * y + dy;
  }
};

TEST(ColonyTransforms, PairsKeepUnitScaleAndTakeTheGelBSegmentOntoGelA) {
  const double angle = 0.1;
  const CmtRigid rigid{std::cos(angle), std::sin(angle), 35, -20};
  double bx, by, cx, cy;
  rigid.map(200, 300, &bx, &by);
  rigid.map(900, 700, &cx, &cy);
  const ColonyLandmark i = cmt_landmark(200, 300, float(bx), float(by));
  const ColonyLandmark j = cmt_landmark(900, 700, float(cx), float(cy));
  const ColonyTransform t = colony_pair_transform(i, j);
  EXPECT_NEAR(t.a, std::cos(-angle), 1e-6);
  EXPECT_NEAR(t.b, std::sin(-angle), 1e-6);
  EXPECT_NEAR(t.weight, std::hypot(700.0, 400.0), 1e-9);
  // B(i) goes home.
  EXPECT_NEAR(t.tx + t.a * i.bx - t.b * i.by, 200, 1e-3);
  EXPECT_NEAR(t.ty + t.b * i.bx + t.a * i.by, 300, 1e-3);

  // A stretched gel B (half as long again): the rotation keeps unit length
  // and the gel-B start moves along the segment by half the difference.
  const ColonyLandmark p = cmt_landmark(100, 100, 100, 100), q = cmt_landmark(300, 100, 400, 100);
  const ColonyTransform u = colony_pair_transform(p, q);
  EXPECT_DOUBLE_EQ(u.a, 1);
  EXPECT_DOUBLE_EQ(u.b, 0);
  EXPECT_DOUBLE_EQ(u.weight, 200);
  // S = 100 + (200 - 300) / 2 = 50 maps onto 100.
  EXPECT_DOUBLE_EQ(u.tx, 50);
  EXPECT_DOUBLE_EQ(u.ty, 0);

  // Landmarks on one gel-B spot, or on one spot of both gels, give nothing.
  for (const ColonyLandmark& r : {cmt_landmark(300, 100, 100, 100), cmt_landmark(100, 100, 100, 100)}) {
    const ColonyTransform none = colony_pair_transform(p, r);
    EXPECT_EQ(none.weight, 0);
    EXPECT_EQ(none.a, 1);
    EXPECT_EQ(none.b, 0);
    EXPECT_EQ(none.tx, 0);
  }
}

TEST(ColonyTransforms, PredictionsBlendTheLandmarksByInverseSquaredDistance) {
  // Two landmarks, each with a transform of its own: a shift and a quarter
  // turn (both from gel B to gel A).
  ColonyLandmark marks[2] = {cmt_landmark(0, 0, 0, 0), cmt_landmark(100, 0, 0, 0)};
  for (ColonyLandmark& l : marks) l.set = 1;
  marks[0].a = 1, marks[0].b = 0, marks[0].tx = 10, marks[0].ty = 0;
  marks[1].a = 0, marks[1].b = 1, marks[1].tx = 0, marks[1].ty = 0;
  double X = 0, Y = 0;
  // On a landmark: its own transform at weight 1000000 against 100.
  ASSERT_TRUE(colony_predict(0, 0, marks, 2, &X, &Y));
  EXPECT_NEAR(X, -10, 0.01);
  EXPECT_NEAR(Y, 0, 0.01);
  // Midway the rotations blend to (0.5, 0.5): half a rotation's length
  // squared, divided out, so the point keeps its distance from the centre.
  ASSERT_TRUE(colony_predict(50, 0, marks, 2, &X, &Y));
  // Mean transform: t = (5, 0), a = b = 0.5; inverse of (50, 0).
  EXPECT_NEAR(X, (0.5 * 45 + 0.5 * 0) / 0.5, 1e-9);
  EXPECT_NEAR(Y, (0.5 * 0 - 0.5 * 45) / 0.5, 1e-9);
  // Rotations that cancel, and landmarks without transforms, give no prediction.
  marks[1].a = -1, marks[1].b = 0;
  EXPECT_FALSE(colony_predict(50, 0, marks, 2, &X, &Y));
  marks[0].set = marks[1].set = 0;
  EXPECT_FALSE(colony_predict(50, 0, marks, 2, &X, &Y));

  // Transforms of landmarks: the weighted mean over the other landmarks;
  // one whose only partner shares its gel-B spot keeps none.
  ColonyLandmark three[3] = {cmt_landmark(0, 0, 10, 0), cmt_landmark(100, 0, 110, 0),
                             cmt_landmark(200, 0, 110, 0)};
  colony_landmark_transforms(three, 2);
  EXPECT_EQ(three[0].set, 1);
  EXPECT_DOUBLE_EQ(three[0].tx, -10);
  EXPECT_DOUBLE_EQ(three[1].a, 1);
  ColonyLandmark pair[2] = {three[1], three[2]};
  pair[0].set = pair[1].set = 0;
  colony_landmark_transforms(pair, 2);
  EXPECT_EQ(pair[0].set, 0);
  EXPECT_EQ(pair[1].set, 0);
}

// A rigid gel B with two landmarks: every spot predicted onto its partner.
TEST_F(ColonyTest, TwoLandmarksMatchARigidlyMovedGel) {
  const CmtRigid rigid{std::cos(0.05), std::sin(0.05), 40, 25};
  std::vector<TestSpot> ga, gb;
  for (int c = 0; c < 12; ++c)
    for (int r = 0; r < 12; ++r) {
      const double x = 150 + 120 * c + 13 * (r % 3), y = 150 + 120 * r + 7 * (c % 4);
      double X, Y;
      rigid.map(x, y, &X, &Y);
      ga.push_back({float(x), float(y)});
      gb.push_back({float(X), float(Y)});
    }
  TestGel a(ga), b(gb);
  SpotMatchList& list = *newList();
  list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  list.mSetMatch(143, 143, SPOT_MATCH_LANDMARK, 0);
  // Matches of every other kind go first, right or wrong.
  list.mSetMatch(5, 9, SPOT_MATCH_MANUAL, 0);
  list.mSetMatch(6, 6, SPOT_MATCH_ENGINE, 1);
  EXPECT_EQ(colony_match(a.get(), b.indexed(), &list), 142);
  for (int i = 0; i < 144; ++i) {
    EXPECT_EQ(list.mGetMatch(i), i) << i;
    const bool landmark = i == 0 || i == 143;
    EXPECT_EQ(list.mGetKind(i), landmark ? SPOT_MATCH_LANDMARK : SPOT_MATCH_AUTOMATIC);
    EXPECT_EQ(list.mGetScore(i), landmark ? 0 : kSpotMatchScoreAutomatic);
  }
}

TEST_F(ColonyTest, FewerThanTwoLandmarksOrMissingGelsLeaveTheList) {
  std::vector<TestSpot> ga = {{100, 100}, {500, 100}, {900, 900}};
  std::vector<TestSpot> gb = ga;
  gb[1].set = GSP_CANCELLED;  // the second landmark's gel-B spot is not valid
  TestGel a(ga), b(gb);
  SpotMatchList& list = *newList();
  list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  list.mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
  list.mSetMatch(2, 2, SPOT_MATCH_MANUAL, 0);
  EXPECT_EQ(colony_match(a.get(), b.indexed(), &list), -1);
  EXPECT_EQ(colony_match(nullptr, b.get(), &list), -1);
  EXPECT_EQ(colony_match(a.get(), nullptr, &list), -1);
  EXPECT_EQ(colony_match(a.get(), b.get(), nullptr), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.mGetMatch(i), i);
}

// Two landmarks on a horizontal line with gel B = gel A make every
// prediction exact; each spot's gel-B spot is placed at a chosen squared
// distance from it. The mean of the five is 4, so the drop limit is
// 2 x (4 + 0.5) = 9.
TEST_F(ColonyTest, MatchesFartherThanTwiceTheMeanAndAHalfAreDropped) {
  struct Offset {
    float dx, dy;  // squared distance dx^2 + dy^2
  };
  struct Case {
    const char* what;
    Offset offsets[5];
    bool lastKept;
  };
  const Case cases[] = {
      {"at the limit", {{1, 0}, {1, 1}, {2, 0}, {2, 0}, {3, 0}}, true},                      // 1 2 4 4 9
      {"above it", {{1, 0.25f}, {1.25f, 0.25f}, {2, 0}, {2, 0.5f}, {3, 0.25f}}, false},  // 1.0625 1.625 4 4.25 9.0625
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestSpot> ga = {{100, 1000}, {1900, 1000}}, gb = ga;
    for (int k = 0; k < 5; ++k) {
      const float x = 300 + 300.0f * float(k), y = 500;
      ga.push_back({x, y});
      gb.push_back({x + c.offsets[k].dx, y + c.offsets[k].dy});
    }
    TestGel a(ga), b(gb);
    SpotMatchList& list = *newList();
    list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
    list.mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
    EXPECT_EQ(colony_match(a.get(), b.indexed(), &list), c.lastKept ? 5 : 4);
    for (int k = 2; k < 6; ++k) EXPECT_EQ(list.mGetMatch(k), k);
    EXPECT_EQ(list.mGetMatch(6), c.lastKept ? 6 : -1);
  }
}

TEST_F(ColonyTest, AContestedGelBSpotGoesToTheStrictlyNearerPrediction) {
  struct Case {
    const char* what;
    float second;  // x of the second gel-A spot (the first lies at 1000)
    int winner;    // gel-A spot that holds gel-B spot 2 at (1000, 1000)
  };
  const Case cases[] = {
      {"the second is nearer", 1001, 3},
      {"a tie at distance 0 stays with the first", 1000, 2},
      {"the second is farther", 1003, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TestSpot> ga = {{100, 100}, {1900, 100}, {1000, 1000}, {c.second, 1000}};
    std::vector<TestSpot> gb = {{100, 100}, {1900, 100}, {c.winner == 3 ? 1001.0f : 1000.0f, 1000}};
    TestGel a(ga), b(gb);
    SpotMatchList& list = *newList();
    list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
    list.mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
    colony_match(a.get(), b.indexed(), &list);
    EXPECT_EQ(list.mGetReverseMatch(2), c.winner);
    EXPECT_EQ(list.mGetMatch(5 - c.winner), -1);
  }
  // A landmark's gel-B spot, and a manually unmatched one, are never taken.
  std::vector<TestSpot> ga = {{100, 100}, {1900, 100}, {102, 100}, {1000, 1000}};
  std::vector<TestSpot> gb = {{100, 100}, {1900, 100}, {1000, 1001, 100, 2, 2, GSP_VALID | GSP_MANUALLY_UNMATCHED}};
  TestGel a(ga), b(gb);
  SpotMatchList& list = *newList();
  list.mSetMatch(0, 0, SPOT_MATCH_LANDMARK, 0);
  list.mSetMatch(1, 1, SPOT_MATCH_LANDMARK, 0);
  EXPECT_EQ(colony_match(a.get(), b.indexed(), &list), 0);
  EXPECT_EQ(list.mGetReverseMatch(0), 0);
  EXPECT_EQ(list.mGetMatch(2), -1);
  EXPECT_EQ(list.mGetMatch(3), -1);
}

TEST_F(ColonyTest, EightLandmarksMatchAWarpedPair) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    SyntheticPair pair(2000, seed, 0.10, 0.10);
    TestGel a(pair.a), b(pair.b, 2200, 2200);
    SpotMatchList& list = *newList(int(std::max(pair.a.size(), pair.b.size())));
    for (int i : gvmatch::spread_landmarks(pair, 8)) list.mSetMatch(i, pair.truth[std::size_t(i)], SPOT_MATCH_LANDMARK, 0);
    ASSERT_GT(colony_match(a.get(), b.indexed(), &list), 0);
    int correct = 0, wrong = 0;
    for (std::size_t i = 0; i < pair.truth.size(); ++i) {
      const int m = list.mGetMatch(int(i));
      if (m >= 0) (m == pair.truth[i] ? correct : wrong)++;
    }
    EXPECT_GE(double(correct) / (correct + wrong), 0.90) << correct << " right, " << wrong << " wrong";
  }
}

}  // namespace
