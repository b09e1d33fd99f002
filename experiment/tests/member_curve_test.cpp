// The local-regression curve of a member: thinning of fitted points, its
// evaluation between, at and beyond its points, and the correction of a
// quantity by it.
#include "experiment/member_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<float, float>>;

NormalizationCurve built(const Points& points, int sampleSize) {
  NormalizationCurve c(sampleSize);
  c.mBuild(points);
  return c;
}

TEST(MemberCurveThinning, KeepsTheEndsAndOnePointAStepAndBridgesWideGaps) {
  // Sample size 11 over x 0..10: a step of 1.
  struct Case {
    const char* what;
    std::vector<float> x;
    std::vector<float> kept;
  } cases[] = {
      {"dense points: one a step, and the last", {0, 0.4f, 0.8f, 1.2f, 1.6f, 2.5f, 3.6f, 10}, {0, 1.2f, 2.5f, 3.6f, 10}},
      // 0 -> 3.6 and 3.6 -> 10 are gaps of more than two steps with points
      // skipped before them.
      {"a wide gap brings the point before it", {0, 0.5f, 0.9f, 3.6f, 4, 10}, {0, 0.9f, 3.6f, 4, 10}},
      {"a point within one step is dropped", {0, 1.5f, 2.2f, 3.4f, 10}, {0, 1.5f, 3.4f, 10}},
      {"a gap just over two steps with nothing skipped", {0, 2.1f, 10}, {0, 2.1f, 10}},
      // The last point is always kept, even at the x of the point before.
      {"a last point of equal x", {0, 5, 10, 10}, {0, 5, 10, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Points p;
    for (float x : c.x) p.emplace_back(x, x * 2);
    NormalizationCurve curve = built(p, 11);
    EXPECT_EQ(curve.m_x, c.kept);
    ASSERT_EQ(curve.m_y.size(), c.kept.size());
    for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(curve.m_y[i], c.kept[i] * 2);
  }
  // Fewer than two points leave the curve as it was.
  NormalizationCurve c = built({{0, 1}, {1, 2}}, 100);
  c.mBuild({{5, 5}});
  c.mBuild({});
  EXPECT_EQ(c.m_x, (std::vector<float>{0, 1}));
  // A sample size read from a damaged file thins to the two ends.
  EXPECT_EQ(built({{0, 0}, {1, 1}, {2, 2}}, 0).m_x, (std::vector<float>{0, 2}));
}

TEST(MemberCurveEvaluation, BetweenAtAndBeyondThePoints) {
  NormalizationCurve c;
  // A curve of eight points: the ends extrapolate with the line of six.
  c.m_x = {0, 1, 2, 3, 4, 5, 6, 7};
  c.m_y = {0, 1, 2, 3, 4, 5, 9, 9};
  EXPECT_DOUBLE_EQ(c.mEvaluate(2.5), 2.5);
  EXPECT_DOUBLE_EQ(c.mEvaluate(5.5), 7.0);   // the bracketing segment, not the one beside it
  EXPECT_DOUBLE_EQ(c.mEvaluate(6.0), 9.0);   // a stored x returns its y
  EXPECT_DOUBLE_EQ(c.mEvaluate(0.0), 0.0);
  EXPECT_DOUBLE_EQ(c.mEvaluate(-2.0), -2.0);  // the first six lie on y = x
  // The last six: x 2..7, y 2 3 4 5 9 9: slope 27 / 17.5.
  EXPECT_NEAR(c.mEvaluate(9.0), 9 + 2 * (27 / 17.5), 1e-12);

  // Two points: both ends use the line through them.
  NormalizationCurve two;
  two.m_x = {1, 3};
  two.m_y = {1, 2};
  EXPECT_DOUBLE_EQ(two.mEvaluate(0), 0.5);
  EXPECT_DOUBLE_EQ(two.mEvaluate(5), 3.0);
  EXPECT_DOUBLE_EQ(two.mEvaluate(2), 1.5);
}

TEST(MemberCurveEvaluation, SegmentsOfZeroWidthHaveNoSlope) {
  // Thinning keeps a last point at the x of the one before.
  NormalizationCurve end;
  end.m_x = {0, 1, 2, 2};
  end.m_y = {0, 1, 2, 4};
  EXPECT_DOUBLE_EQ(end.mEvaluate(2), 3.0);  // the mean of the segment's ends
  EXPECT_DOUBLE_EQ(end.mEvaluate(1.5), 1.5);
  EXPECT_TRUE(std::isfinite(end.mEvaluate(2.5)));
  // Every point at one x: no slope anywhere, finite values everywhere.
  NormalizationCurve flat;
  flat.m_x = {3, 3};
  flat.m_y = {-1, 1};
  for (double x : {0.0, 3.0, 9.0}) EXPECT_TRUE(std::isfinite(flat.mEvaluate(x))) << x;
  EXPECT_DOUBLE_EQ(flat.mEvaluate(3), 0.0);
  EXPECT_DOUBLE_EQ(flat.mEvaluate(0), -1.0);
  EXPECT_DOUBLE_EQ(flat.mEvaluate(9), 1.0);
}

TEST(MemberCurveCorrection, OnTheLogScaleAndThePairsOnTheCurve) {
  // Everywhere -log10(2): a gel of twice the reference's quantities.
  NormalizationCurve half;
  half.m_x = {0, 1, 2, 3};
  half.m_y.assign(4, float(-std::log10(2.0)));
  for (float q : {0.5f, 20.0f, 300.0f, 1e5f}) EXPECT_NEAR(half.mCorrect(q) / q, 0.5, 1e-6) << q;
  for (float q : {0.0f, -1.0f, std::nanf("")}) {
    const float c = half.mCorrect(q);
    EXPECT_TRUE(c == q || (std::isnan(c) && std::isnan(q))) << q;
  }
  // A curve of one point cannot be evaluated: the quantity stays.
  NormalizationCurve one;
  one.m_x = {1};
  one.m_y = {1};
  EXPECT_EQ(one.mCorrect(5.0f), 5.0f);

  // Point 1: A = 1, M = log10(q / r) = 0.3.
  half.m_y[1] = -0.3f;
  auto [q, r] = half.mPointQuantities(1);
  EXPECT_NEAR(std::log10(std::sqrt(double(q) * r)), 1.0, 1e-6);
  EXPECT_NEAR(std::log10(double(q) / r), 0.3, 1e-6);
  EXPECT_EQ(half.mPointQuantities(9), (std::pair<float, float>{0.0f, 0.0f}));
}

}  // namespace
