#include "numerics/lowess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/tests/python_reference.h"
#include "numerics/tests/synthetic.h"

namespace {

struct Fit {
  std::vector<double> ys, rw, res;
};

Fit run(const std::vector<double>& x, const std::vector<double>& y, double f, int nsteps,
        double delta) {
  const int n = static_cast<int>(x.size());
  Fit r{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  lowess(x.data(), y.data(), n, f, nsteps, delta, r.ys.data(), r.rw.data(), r.res.data());
  return r;
}

TEST(LowessTest, SmallCasesAndLines) {
  EXPECT_EQ(run({3}, {8}, 0.5, 3, 0).ys[0], 8.0);
  // Two points: every window holds both, so the local line passes through them.
  Fit two = run({0, 1}, {2, 6}, 0.1, 0, 0);
  EXPECT_NEAR(two.ys[0], 2, 1e-12);
  EXPECT_NEAR(two.ys[1], 6, 1e-12);

  // A straight line is reproduced.
  std::vector<double> x(30), y(30);
  for (int i = 0; i < 30; ++i) {
    x[i] = i * 0.5;
    y[i] = 3 * x[i] - 2;
  }
  Fit line = run(x, y, 2.0 / 3, 3, 0);
  for (int i = 0; i < 30; ++i) EXPECT_NEAR(line.ys[i], y[i], 1e-9) << i;

  // All residuals exactly 0: cmad is 0 and every robustness weight is 1.
  Fit flat = run({0, 1, 2, 3}, {0, 0, 0, 0}, 1.0, 2, 0);
  for (double w : flat.rw) EXPECT_EQ(w, 1.0);
}

TEST(LowessTest, DeltaInterpolatesAndTiesShareTheirFit) {
  std::vector<double> x = {0, 1, 2, 3, 3, 3, 4, 5, 6, 20, 21};
  std::vector<double> y = {1, 4, 2, 5, 9, 1, 3, 6, 2, 8, 5};
  Fit full = run(x, y, 0.5, 0, 0);
  EXPECT_EQ(full.ys[4], full.ys[3]);
  EXPECT_EQ(full.ys[5], full.ys[3]);
  // With delta 10 only x = 0, the point after the gap and the last point are
  // fitted; the others lie on the straight line between their neighbours.
  Fit coarse = run(x, y, 0.5, 0, 10);
  EXPECT_EQ(coarse.ys[0], full.ys[0]);
  for (int i = 1; i <= 7; ++i) {
    const double alpha = x[i] / x[8];
    EXPECT_NEAR(coarse.ys[i], alpha * coarse.ys[8] + (1 - alpha) * coarse.ys[0], 1e-12) << i;
  }
  EXPECT_EQ(coarse.ys[10], full.ys[10]);
}

TEST(LowessTest, RobustnessIgnoresOutliers) {
  std::vector<double> x(50), y(50);
  synth::Noise noise(9);
  for (int i = 0; i < 50; ++i) {
    x[i] = i;
    y[i] = std::sin(i / 8.0) * 10 + noise(0.3);
  }
  y[20] += 40;
  y[35] -= 40;
  Fit plain = run(x, y, 0.3, 0, 0);
  Fit robust = run(x, y, 0.3, 3, 0);
  EXPECT_GT(std::fabs(plain.ys[20] - std::sin(20 / 8.0) * 10), 3);
  EXPECT_LT(std::fabs(robust.ys[20] - std::sin(20 / 8.0) * 10), 0.6);
  EXPECT_EQ(robust.rw[20], 0.0);
}

TEST(LowessTest, SelectKth) {
  std::vector<double> v = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < 10; ++k) {
    std::vector<double> w = v;
    select_kth(w.data(), 10, k);
    EXPECT_EQ(w[k], sorted[k]);
    for (int i = 0; i < k; ++i) EXPECT_LE(w[i], w[k]);
    for (int i = k + 1; i < 10; ++i) EXPECT_GE(w[i], w[k]);
  }
}

// Windows of two and three points fit most of a line with a few outliers to
// rounding: the median residual is then noise, and robustness weights drawn
// from it would throw good points out. R's lowess stops iterating there.
TEST(LowessTest, ResidualsAtRoundingEndTheRobustnessIterations) {
  struct Row {
    int n;
    double f;
    int it;
  } rows[] = {{30, 0.1, 3}, {40, 0.05, 2}, {25, 0.12, 4}};
  std::vector<pyref::Case> cases;
  std::vector<Fit> ours;
  std::vector<double> ranges;
  for (const Row& row : rows) {
    std::vector<double> x(row.n), y(row.n);
    for (int i = 0; i < row.n; ++i) {
      x[i] = 0.37 * i + 1.3;
      y[i] = 2.1 * x[i] - 7.3 + (i % 7 == 3 ? 10.0 : 0.0);
    }
    ours.push_back(run(x, y, row.f, row.it, 0));
    ranges.push_back(*std::max_element(y.begin(), y.end()) - *std::min_element(y.begin(), y.end()));
    cases.push_back({{{"x", x}, {"y", y}}, {{"frac", row.f}, {"it", row.it}, {"delta", 0.0}}});
  }
  // The first pass fits the line to rounding away from the outliers, so the
  // weights of the fit that stands are all 1.
  for (const Fit& fit : ours)
    for (double w : fit.rw) EXPECT_EQ(w, 1.0);
  pyref::Result ref = pyref::run("r_lowess", cases);
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_TRUE(ref.reason.empty()) << ref.reason;
  for (std::size_t c = 0; c < ours.size(); ++c) {
    ASSERT_EQ(ref.rows[c].size(), ours[c].ys.size());
    for (std::size_t i = 0; i < ours[c].ys.size(); ++i)
      EXPECT_NEAR(ours[c].ys[i], ref.rows[c][i], 1e-12 * ranges[c]) << "case " << c << " point " << i;
  }
}

// statsmodels clips and thresholds the robustness weights slightly
// differently from Cleveland's routine, so after robustness iterations the
// two agree to a small fraction of the data range only; R's lowess is
// Cleveland's routine itself and agrees to rounding.
TEST(LowessTest, AgreesWithStatsmodelsAndR) {
  struct Row {
    int n;
    double f;
    int it;
    double deltaFraction;
  } rows[] = {{60, 2.0 / 3, 3, 0.01}, {101, 0.3, 0, 0.0}, {200, 0.2, 2, 0.0},
              {37, 0.5, 3, 0.05}, {80, 0.4, 1, 0.02}};
  std::vector<pyref::Case> cases;
  std::vector<std::vector<double>> ours;
  std::vector<double> ranges;
  synth::Noise noise(17);
  for (const Row& row : rows) {
    std::vector<double> x(row.n), y(row.n);
    double xv = 0;
    for (int i = 0; i < row.n; ++i) {
      xv += 0.2 + std::fabs(noise(1.0));
      x[i] = xv;
      y[i] = 0.05 * xv * xv - xv + noise(2.0) + (i % 13 == 0 ? 15 : 0);
    }
    const double delta = row.deltaFraction * (x.back() - x.front());
    ours.push_back(run(x, y, row.f, row.it, delta).ys);
    ranges.push_back(*std::max_element(y.begin(), y.end()) - *std::min_element(y.begin(), y.end()));
    cases.push_back({{{"x", x}, {"y", y}}, {{"frac", row.f}, {"it", row.it}, {"delta", delta}}});
  }
  struct Tool {
    const char* mode;
    double tolerance;  // times the range of y
  } tools[] = {{"lowess", 5e-4}, {"r_lowess", 1e-12}};
  for (const Tool& tool : tools) {
    pyref::Result ref = pyref::run(tool.mode, cases);
    if (!ref.available) GTEST_SKIP() << ref.reason;
    ASSERT_TRUE(ref.reason.empty()) << ref.reason;
    for (std::size_t c = 0; c < ours.size(); ++c) {
      ASSERT_EQ(ref.rows[c].size(), ours[c].size());
      double worst = 0;
      for (std::size_t i = 0; i < ours[c].size(); ++i)
        worst = std::max(worst, std::fabs(ours[c][i] - ref.rows[c][i]));
      EXPECT_LE(worst, tool.tolerance * ranges[c]) << tool.mode << " case " << c;
    }
  }
}

}  // namespace
