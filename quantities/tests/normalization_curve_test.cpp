// The local-regression fit of one member against the reference gel: the MA
// transform and log-ratio statistics, LOWESS beside R's lowess and
// statsmodels', the stored curve beside NumPy's interpolation and end lines,
// and the fits of gels whose relation to the reference is known.
#include "quantities/normalization_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "quantities/tests/normalization_reference.h"

namespace {

// Pairs as a member and the reference give them: reference quantities over
// three decades (log10 normal about 2), the member's off by a bias that
// depends on A (the MA mean log quantity) and lognormal noise, a few
// outliers where a spot was mismatched.
struct PairShape {
  int n;
  uint32_t seed;
  double (*bias)(double a);
  double sigma;
  double outliers;
};

std::vector<QuantityPair> make_pairs(const PairShape& s) {
  std::mt19937 rng(s.seed);
  std::normal_distribution<double> level(2.0, 0.55), noise(0.0, s.sigma);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<QuantityPair> pairs;
  for (int i = 0; i < s.n; ++i) {
    const double u = std::clamp(level(rng), 0.3, 3.9);
    double e = noise(rng) / std::log(10.0);
    if (uniform(rng) < s.outliers) e += uniform(rng) < 0.5 ? -0.6 : 0.6;
    // log10 q - u = bias(A) + e with A = (u + log10 q) / 2, solved for
    // log10 q by a few steps (the bias varies slowly with A).
    double v = u;
    for (int k = 0; k < 30; ++k) v = u + s.bias((u + v) / 2) + e;
    pairs.push_back({float(std::pow(10.0, u)), float(std::pow(10.0, v))});
  }
  return pairs;
}

double linear_bias(double a) { return 0.1 + 0.05 * (a - 2); }
double curved_bias(double a) { return 0.15 * std::sin(1.3 * a) - 0.05 * (a - 2) * (a - 2); }
double no_bias(double) { return 0; }

const PairShape kShapes[] = {
    {3000, 11, linear_bias, 0.05, 0.0},
    {1200, 12, curved_bias, 0.08, 0.02},
    {300, 13, linear_bias, 0.2, 0.05},
    {40, 14, curved_bias, 0.05, 0.0},
};

TEST(NormalizationPairs, MaPointsAndLogRatioStatistics) {
  const std::vector<QuantityPair> pairs = {{100, 400}, {10, 10}, {2e30f, 1e30f}};
  const std::vector<MaPoint> ma = ma_transform(pairs);
  ASSERT_EQ(ma.size(), 3u);
  EXPECT_NEAR(ma[0].a, std::log10(200.0), 1e-6);
  EXPECT_NEAR(ma[0].m, std::log10(4.0), 1e-6);
  EXPECT_FLOAT_EQ(ma[1].a, 1.0f);
  EXPECT_FLOAT_EQ(ma[1].m, 0.0f);
  // The product of the quantities is beyond the float range; A is not.
  EXPECT_NEAR(ma[2].a, 30 + std::log10(std::sqrt(2.0)), 1e-5);
  EXPECT_NEAR(log_ratio(pairs[0]), -std::log10(4.0), 1e-12);

  const LogRatioStats s = log_ratio_stats(pairs);
  EXPECT_EQ(s.n, 3);
  const double a[] = {-std::log10(4.0), 0.0, std::log10(2.0)};
  const double mean = (a[0] + a[1] + a[2]) / 3;
  double var = 0;
  for (double x : a) var += (x - mean) * (x - mean);
  EXPECT_NEAR(s.mean, mean, 1e-9);
  EXPECT_NEAR(s.sd, std::sqrt(var / 3), 1e-9);
  const LogRatioStats none = log_ratio_stats({});
  EXPECT_EQ(none.n, 0);
  EXPECT_EQ(none.mean, 0);
  EXPECT_EQ(none.sd, 0);
}

// Our LOWESS of each shape, and the same points as R and statsmodels get them.
struct Fitted {
  std::vector<normref::Case> cases;
  std::vector<std::vector<double>> ours;
};

Fitted fit_shapes() {
  Fitted f;
  for (const PairShape& shape : kShapes) {
    std::vector<MaPoint> points = ma_transform(make_pairs(shape));
    std::vector<double> ys;
    normalization_lowess(points, ys);
    std::vector<double> x, y;
    for (const MaPoint& p : points) {
      x.push_back(p.a);
      y.push_back(p.m);
    }
    f.cases.push_back({{"x", x}, {"y", y}});
    f.ours.push_back(ys);
  }
  return f;
}

// Relative to the spread of the log ratios fitted: values that cross 0
// have no scale of their own.
void expect_same_fit(const Fitted& f, const std::vector<std::vector<double>>& reference) {
  ASSERT_EQ(reference.size(), f.ours.size());
  for (std::size_t c = 0; c < f.ours.size(); ++c) {
    SCOPED_TRACE("shape " + std::to_string(c));
    ASSERT_EQ(reference[c].size(), f.ours[c].size());
    const std::vector<double>& y = f.cases[c][1].second;
    const double range = *std::max_element(y.begin(), y.end()) - *std::min_element(y.begin(), y.end());
    double worst = 0;
    for (std::size_t i = 0; i < f.ours[c].size(); ++i) worst = std::max(worst, std::fabs(f.ours[c][i] - reference[c][i]));
    EXPECT_LE(worst / range, 1e-9);
  }
}

TEST(NormalizationLowess, EqualsRsLowessWithItsDefaults) {
  const Fitted f = fit_shapes();
  const normref::Result r = normref::run("r", f.cases);
  NORMREF_REQUIRE(r);
  expect_same_fit(f, r.rows);
}

TEST(NormalizationLowess, EqualsStatsmodels) {
  const Fitted f = fit_shapes();
  const normref::Result r = normref::run("statsmodels", f.cases);
  NORMREF_REQUIRE(r);
  expect_same_fit(f, r.rows);
}

TEST(NormalizationLowess, TheStoredCurveIsNumpysInterpolationWithSixPointEndLines) {
  std::vector<normref::Case> cases;
  std::vector<std::vector<double>> ours;
  for (const PairShape& shape : kShapes) {
    const MemberCurveFit fit = normalization_fit_member(make_pairs(shape));
    std::unique_ptr<NormalizationCurve> curve = normalization_curve_from_fit(fit);
    ASSERT_NE(curve, nullptr);
    EXPECT_LE(curve->mCount(), NormalizationCurve::kDefaultSampleSize + 2);
    std::vector<double> x(curve->m_x.begin(), curve->m_x.end()), y(curve->m_y.begin(), curve->m_y.end());
    // Between the points, at them and beyond both ends.
    std::vector<double> at = {x.front() - 1.5, x.front() - 0.01, x.back() + 0.02, x.back() + 2};
    for (std::size_t i = 0; i < x.size(); i += 7) at.push_back(x[i]);
    std::mt19937 rng(shape.seed);
    std::uniform_real_distribution<double> inside(x.front(), x.back());
    for (int k = 0; k < 60; ++k) at.push_back(inside(rng));
    std::vector<double> values;
    for (double a : at) values.push_back(curve->mEvaluate(a));
    cases.push_back({{"x", x}, {"y", y}, {"at", at}});
    ours.push_back(values);
  }
  const normref::Result r = normref::run("curve", cases);
  NORMREF_REQUIRE(r);
  ASSERT_EQ(r.rows.size(), ours.size());
  for (std::size_t c = 0; c < ours.size(); ++c) {
    ASSERT_EQ(r.rows[c].size(), ours[c].size());
    for (std::size_t i = 0; i < ours[c].size(); ++i)
      EXPECT_NEAR(ours[c][i], r.rows[c][i], 1e-9) << "shape " << c << " at " << cases[c][2].second[i];
  }
}

TEST(NormalizationFit, GelsOfAKnownRelationToTheReference) {
  // The reference against itself: M = 0 everywhere, a flat curve at 0.
  std::vector<QuantityPair> self;
  for (const QuantityPair& p : make_pairs({800, 21, no_bias, 0.0, 0.0})) self.push_back({p.r, p.r});
  const MemberCurveFit flat = normalization_fit_member(self);
  EXPECT_EQ(flat.pairCount, 800);
  for (const auto& [x, y] : flat.points) ASSERT_NEAR(y, 0.0f, 1e-6) << x;
  std::unique_ptr<NormalizationCurve> same = normalization_curve_from_fit(flat);
  ASSERT_NE(same, nullptr);
  for (float q : {3.0f, 150.0f, 9000.0f}) EXPECT_NEAR(same->mCorrect(q) / q, 1.0, 1e-5);
  EXPECT_NEAR(flat.slope, 1.0, 1e-4);
  EXPECT_NEAR(flat.intercept, 0.0, 1e-4);

  // Twice the reference everywhere: corrected quantities are the reference's.
  std::vector<QuantityPair> twice;
  for (const QuantityPair& p : self) twice.push_back({p.r, 2 * p.r});
  const MemberCurveFit half = normalization_fit_member(twice);
  std::unique_ptr<NormalizationCurve> curve = normalization_curve_from_fit(half);
  ASSERT_NE(curve, nullptr);
  for (const auto& [x, y] : half.points) ASSERT_NEAR(y, -std::log10(2.0), 1e-6) << x;
  for (const QuantityPair& p : twice) ASSERT_NEAR(curve->mCorrect(p.q) / p.r, 1.0, 1e-5);
  EXPECT_NEAR(half.slope, 1.0, 1e-4);
  EXPECT_NEAR(half.intercept, -std::log10(2.0), 1e-4);

  // Fewer than two pairs: no fit, no curve.
  for (std::size_t n : {0u, 1u}) {
    const MemberCurveFit none = normalization_fit_member(std::vector<QuantityPair>(twice.begin(), twice.begin() + n));
    EXPECT_EQ(none.pairCount, 0);
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.intercept, 0.0f);
    EXPECT_EQ(none.slope, 1.0f);
    EXPECT_EQ(normalization_curve_from_fit(none), nullptr);
  }
}

}  // namespace
