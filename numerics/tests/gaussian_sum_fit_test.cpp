// The joint fit of a sum of two-dimensional Gaussians: overlapping spots,
// a weak one on a strong one's flank and a wide one under a small one, from
// rough first guesses, against the truth on exact data and against SciPy's
// least_squares on noisy data, also where widths are held at the widest
// allowed; steps held within the parameters' ranges;
// the chi-square and the model's values as the fit sees them; the profiles
// of the fits' tables against the exponential taken value by value.
#include "numerics/gaussian_sum_fit.h"
#include "numerics/gaussian_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "numerics/tests/scipy_oracle.h"

namespace {

constexpr int kGsW = 70, kGsH = 60;

std::vector<double> gs_data(const std::vector<GaussianComponent>& truth, double offset, double noise) {
  std::mt19937 rng(5);
  std::normal_distribution<double> n(0, 1);
  std::vector<double> d(std::size_t(kGsW) * kGsH);
  for (int j = 0; j < kGsH; ++j)
    for (int i = 0; i < kGsW; ++i) {
      double v = offset;
      for (const GaussianComponent& c : truth) {
        const double u = (i - c.x) / c.sx, w = (j - c.y) / c.sy;
        v += c.h * std::exp(-u * u - w * w);
      }
      d[std::size_t(j) * kGsW + std::size_t(i)] = v + noise * n(rng);
    }
  return d;
}

struct GsCase {
  const char* name;
  std::vector<GaussianComponent> truth, guess;
  double max_sigma = 30;  // the widest width: below a true one, the fit holds it there
};

std::vector<GsCase> gs_cases() {
  return {
      {"overlapping pair", {{30, 28, 4, 4.5, 5000}, {35, 31, 3.5, 4, 3000}}, {{29, 27, 3, 3, 4000}, {36.5, 32, 3, 3, 2000}}},
      {"weak on a flank", {{30, 30, 5, 5, 10000}, {39, 30, 3, 3, 2000}}, {{30.5, 30, 6, 6, 9000}, {38, 31, 2, 2, 1000}}},
      {"small on a wide one", {{35, 30, 12, 10, 3000}, {42, 24, 2.5, 2.5, 2500}}, {{34, 31, 9, 9, 2500}, {41, 25, 3, 3, 1500}}},
  };
}

// Fits whose best widths lie beyond the widest allowed: the rest of the
// fit goes on with those widths held at it.
std::vector<GsCase> gs_held_cases() {
  return {
      {"wide spot held", {{35, 30, 12, 10, 3000}, {42, 24, 2.5, 2.5, 2500}}, {{34, 31, 6, 6, 2500}, {41, 25, 3, 3, 1500}}, 8},
      {"pair held", {{30, 28, 6, 6.5, 5000}, {38, 31, 5.5, 6, 3000}}, {{29, 27, 3, 3, 4000}, {37, 32, 3, 3, 2000}}, 5},
  };
}

TEST(GaussianSumFit, OverlappingSpotsAreFoundTogetherFromRoughGuesses) {
  for (const GsCase& c : gs_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> d = gs_data(c.truth, 120, 0);
    const GaussianSumWindow w{d.data(), nullptr, kGsW, kGsH, 0, 0};
    std::vector<GaussianComponent> comps = c.guess;
    double offset = 0;
    GaussianSumWork work;
    const GaussianSumOutcome o = fit_gaussian_sum(w, comps, &offset, GaussianSumLimits(), work);
    EXPECT_TRUE(o.converged);
    EXPECT_NEAR(offset, 120, 0.01);
    for (std::size_t k = 0; k < comps.size(); ++k) {
      EXPECT_NEAR(comps[k].x, c.truth[k].x, 1e-3);
      EXPECT_NEAR(comps[k].y, c.truth[k].y, 1e-3);
      EXPECT_NEAR(comps[k].sx, c.truth[k].sx, 1e-3);
      EXPECT_NEAR(comps[k].sy, c.truth[k].sy, 1e-3);
      EXPECT_NEAR(comps[k].h, c.truth[k].h, 1e-3 * c.truth[k].h);
    }
    EXPECT_NEAR(o.chisq, 0, 1e-3);
    EXPECT_NEAR(gaussian_sum_chisq(w, comps, offset, work), o.chisq, 1e-3);
  }
}

TEST(GaussianSumFit, TheFitIsSciPysLeastSquaresOnNoisyData) {
  std::vector<GsCase> cases = gs_cases();
  for (const GsCase& c : gs_held_cases()) cases.push_back(c);
  for (const GsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> d = gs_data(c.truth, 120, 25);
    const GaussianSumWindow w{d.data(), nullptr, kGsW, kGsH, 0, 0};
    std::vector<GaussianComponent> comps = c.guess;
    double offset = 100;
    GaussianSumWork work;
    GaussianSumLimits limits;
    limits.max_sigma = c.max_sigma;
    const GaussianSumOutcome o = fit_gaussian_sum(w, comps, &offset, limits, work);
    EXPECT_TRUE(o.converged);
    std::vector<double> start;
    for (const GaussianComponent& g : c.guess) start.insert(start.end(), {g.x, g.y, g.sx, g.sy, g.h});
    start.push_back(100);
    std::ostringstream json;
    json.precision(17);
    json << "{\"nx\":" << kGsW << ",\"ny\":" << kGsH << ",\"x0\":0,\"y0\":0,\"min_sigma\":" << limits.min_sigma
         << ",\"max_sigma\":" << limits.max_sigma << ",\"data\":" << oracle::array(d)
         << ",\"start\":" << oracle::array(start) << "}";
    std::vector<double> scipy;
    ORACLE_OR_SKIP("gaussian_sum", json.str(), scipy);
    ASSERT_EQ(scipy.size(), start.size() + 1);
    // With widths held the chi-square is flatter about its least: the
    // centres agree as closely as the fits' own tolerances, the chi-square
    // as closely as before.
    const double at = c.max_sigma < GaussianSumLimits().max_sigma ? 0.01 : 1e-3;
    for (std::size_t k = 0; k < comps.size(); ++k) {
      EXPECT_NEAR(comps[k].x, scipy[5 * k], at);
      EXPECT_NEAR(comps[k].y, scipy[5 * k + 1], at);
      EXPECT_NEAR(comps[k].sx, scipy[5 * k + 2], 1e-3 * scipy[5 * k + 2]);
      EXPECT_NEAR(comps[k].sy, scipy[5 * k + 3], 1e-3 * scipy[5 * k + 3]);
      EXPECT_NEAR(comps[k].h, scipy[5 * k + 4], 1e-3 * scipy[5 * k + 4]);
    }
    EXPECT_NEAR(offset, scipy[start.size() - 1], 0.05);
    EXPECT_NEAR(o.chisq, scipy.back(), 1e-6 * scipy.back());
  }
}

TEST(GaussianSumFit, StepsStayWithinTheRangesAndTheValuesAreTheModels) {
  // One spot wider than the widest allowed: the fit stops at the edge.
  const std::vector<double> d = gs_data({{35, 30, 20, 20, 1000}}, 0, 0);
  const GaussianSumWindow w{d.data(), nullptr, kGsW, kGsH, 0, 0};
  std::vector<GaussianComponent> comps = {{35, 30, 5, 5, 1000, 8}};
  double offset = 0;
  GaussianSumWork work;
  fit_gaussian_sum(w, comps, &offset, GaussianSumLimits(), work);
  EXPECT_LE(comps[0].sx, 8);
  EXPECT_LE(comps[0].sy, 8);
  EXPECT_GT(comps[0].h, 0);
  // A first guess outside the window starts at its edge and still fits.
  std::vector<GaussianComponent> outside = {{-20, 30, 5, 5, 500}};
  double b = 0;
  const std::vector<double> one = gs_data({{3, 30, 4, 4, 800}}, 0, 0);
  const GaussianSumWindow w1{one.data(), nullptr, kGsW, kGsH, 0, 0};
  fit_gaussian_sum(w1, outside, &b, GaussianSumLimits(), work);
  EXPECT_NEAR(outside[0].x, 3, 1e-3);
  EXPECT_NEAR(outside[0].h, 800, 0.1);
  // The model's values and the weighted chi-square.
  std::vector<double> values(d.size()), weights(d.size(), 4.0);
  const std::vector<GaussianComponent> spot = {{35, 30, 20, 20, 1000}};
  gaussian_sum_values(w, spot, 7, work, values.data());
  EXPECT_NEAR(values[std::size_t(30) * kGsW + 35], 1007, 1e-9);
  EXPECT_NEAR(values[std::size_t(30) * kGsW + 55], 7 + 1000 * std::exp(-1.0), 1e-9);
  const GaussianSumWindow weighted{d.data(), weights.data(), kGsW, kGsH, 0, 0};
  EXPECT_NEAR(gaussian_sum_chisq(weighted, spot, 7, work), 4.0 * 49 * kGsW * kGsH, 1e-6);
}

// Lines of narrow and wide spots, starting on either side of the centre or
// on it, and lines reaching into the far tails: every value within what
// u^2's own rounding allows (a few parts in 1e15 near the centre) of exp(-u^2) (far tails: exactly it), in doubles and floats.
TEST(GaussianProfile, EveryValueIsTheExponentialOfItsPosition) {
  const struct Case {
    double u0, du;
    int n;
  } cases[] = {{-4.4, 1 / 1.1, 10}, {-3.5, 1 / 15.0, 106}, {0.3, 0.25, 40},  {0, 1, 1},
               {-19.5, 1 / 0.8, 33}, {-40, 1 / 0.8, 70},   {25, -0.5, 60},  {2.0, -1 / 6.0, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "u0 " << c.u0 << " du " << c.du);
    std::vector<double> d(std::size_t(c.n));
    std::vector<float> f(std::size_t(c.n));
    gaussian_profile(c.u0, c.du, c.n, d.data());
    gaussian_profile(c.u0, c.du, c.n, f.data());
    const bool far = std::fabs(c.u0) > kGaussianProfileReach || std::fabs(c.u0 + (c.n - 1) * c.du) > kGaussianProfileReach;
    for (int i = 0; i < c.n; ++i) {
      const double u = c.u0 + i * c.du, want = std::exp(-u * u);
      if (far) EXPECT_EQ(d[std::size_t(i)], want) << i;
      else EXPECT_NEAR(d[std::size_t(i)], want, 2e-15 * (1 + u * u) * want) << i;
      EXPECT_NEAR(f[std::size_t(i)], want, 1e-7 * want + 1e-44) << i;  // floats: to their denormals
    }
  }
}

}  // namespace
