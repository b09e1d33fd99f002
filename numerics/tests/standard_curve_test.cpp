/*
 * Tests the regression classes one by one, then CInterpolate, which builds a curve from the
 * points, kind and axis settings of a CStandard. Most cases fit data made from a known formula and
 * check the coefficients, evaluation, inversion, error code and equation text against it. The
 * later comparisons pass the same standards to a Python script and compare its numbers, and are
 * skipped where SciPy is missing. An inverse can succeed and still leave an error code behind, so
 * the tests look at the return value and the code separately.
 */
#include "numerics/standard_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "numerics/logistic_curve.h"
#include "numerics/regression.h"
#include "numerics/spline_curves.h"
#include "numerics/tests/scipy_oracle.h"

namespace {

// Returns a copy, since the buffer ends with the call. For a failed fit the text is the error
// message instead of an equation.
std::string equation(const CRegression& r, const char* x = "Vol", const char* y = "Conc") {
  char buffer[256];
  return r.mEquationText(x, y, buffer, sizeof buffer);
}

std::string error_text(const CRegression& r) {
  char buffer[256];
  return r.mErrorText(buffer, sizeof buffer);
}

const char kTooFew[] = "Unable to calculate regression: Too few data points";
const char kMonotonic[] = "Unable to calculate regression: Data must be monotonic";

// Standards of a typical sigmoid response: volumes and quantities, y rising
// with x, with a little noise so that no fit is exact.
const std::vector<double> kX = {10, 20, 40, 80, 160, 320, 640, 1280, 2560};
// The curve runs from 2 to 100 with its midpoint, 51, at x = 150. The noise is small enough that y
// still rises from each standard to the next, which the point-to-point and spline fits require.
std::vector<double> standard_y() {
  const double noise[] = {0.4, -0.6, 0.9, -1.2, 0.8, 1.1, -0.9, 0.5, -0.3};
  std::vector<double> y;
  for (size_t i = 0; i < kX.size(); ++i)
    y.push_back((2 - 100) / (1 + std::pow(kX[i] / 150, 1.3)) + 100 + noise[i]);
  return y;
}

// Leaves out the outer braces so that callers can add members such as degree or query.
std::string xy_json(const std::vector<double>& x, const std::vector<double>& y) {
  return "\"x\":" + oracle::array(x) + ",\"y\":" + oracle::array(y);
}

}  // namespace

TEST(Regression, ErrorTexts) {
  // The index is the error code. Code 6 can accompany an inverse that succeeded, while 7 goes with
  // one that failed.
  const char* texts[] = {"",
                         kMonotonic,
                         kTooFew,
                         "Unable to calculate regression: Too many data points",
                         "Unable to calculate regression: Internal math error",
                         "Multiple solutions were found.",
                         "The y value is below YMin or above YMax.",
                         "There is no real root"};
  for (int code = 0; code <= 7; ++code) EXPECT_STREQ(CRegression::mCodeText(code), texts[code]);
  // Codes outside the table fall back to the common first part of the messages.
  EXPECT_STREQ(CRegression::mCodeText(8), "Unable to calculate regression");
  EXPECT_STREQ(CRegression::mCodeText(-1), "Unable to calculate regression");
  const double x[] = {1}, y[] = {2};
  CLinearRegression one(x, y, 1, false);
  // Room for nine characters and the terminator, so the message is cut after "Unable to".
  char small[10];
  EXPECT_STREQ(one.mErrorText(small, sizeof small), "Unable to");
}

TEST(Regression, LinearCases) {
  const double x1[] = {1, 2}, y1[] = {3, 5};
  CLinearRegression up(x1, y1, 2, false);
  ASSERT_TRUE(up.mIsFitted());
  double c[2];
  up.mGetCoefficients(c);
  // Coefficients come lowest power first: intercept 3 - 2 * 1 = 1, then slope (5 - 3) / (2 - 1) =
  // 2.
  EXPECT_DOUBLE_EQ(c[0], 1);
  EXPECT_DOUBLE_EQ(c[1], 2);
  EXPECT_DOUBLE_EQ(up.mGoodnessOfFit(), 1);
  EXPECT_EQ(equation(up), "Conc = 2 * Vol + 1");
  EXPECT_EQ(error_text(up), "");
  double x = 0;
  EXPECT_TRUE(up.mInvert(9, x));
  // (9 - 1) / 2 = 4, although 9 is above the highest standard, 5. The value is extrapolated and
  // code 6 marks it.
  EXPECT_DOUBLE_EQ(x, 4);
  EXPECT_EQ(up.mErrorCode(), 6) << "above y max, still inverted";
  EXPECT_TRUE(up.mInvert(4, x));
  // An inverse within the range 3 to 5 clears the code left by the previous call.
  EXPECT_EQ(up.mErrorCode(), 0);

  const double y2[] = {1, -1};
  EXPECT_EQ(equation(CLinearRegression(x1, y2, 2, false)), "Conc = -2 * Vol + 3");

  const double x3[] = {1, 2, 3}, y3[] = {2, 4.5, 5.5};
  CLinearRegression origin(x3, y3, 3, true);
  origin.mGetCoefficients(c);
  EXPECT_EQ(c[0], 0);
  // Through the origin the slope is the sum of x * y over the sum of x * x: (2 + 9 + 16.5) / (1 +
  // 4 + 9).
  EXPECT_NEAR(c[1], (2 + 9 + 16.5) / 14.0, 1e-12);
  // -1 stands in place of an R squared for a line forced through the origin.
  EXPECT_EQ(origin.mGoodnessOfFit(), -1);

  CLinearRegression one(x1, y1, 1, false);
  EXPECT_FALSE(one.mIsFitted());
  EXPECT_EQ(one.mErrorCode(), 2);
  EXPECT_EQ(error_text(one), kTooFew);
  EXPECT_EQ(equation(one), kTooFew);
  EXPECT_FALSE(one.mEvaluate(1, x));
  EXPECT_FALSE(one.mInvert(1, x));

  // Without spread in x there is no slope to find. Through the origin the sum of squares would be
  // 12 and a slope could be computed, yet that fit must be refused too.
  const double same[] = {2, 2, 2};
  for (bool throughOrigin : {false, true}) {
    CLinearRegression flat(same, y3, 3, throughOrigin);
    EXPECT_FALSE(flat.mIsFitted());
    EXPECT_EQ(flat.mErrorCode(), 4);
  }
}

TEST(Regression, QuadraticAndCubicCases) {
  const double x[] = {1, 2, 3}, y[] = {1, 4, 9};
  CQuadraticRegression q(x, y, 3);
  ASSERT_TRUE(q.mIsFitted());
  double c[4];
  q.mGetCoefficients(c);
  EXPECT_NEAR(c[0], 0, 1e-9);
  EXPECT_NEAR(c[1], 0, 1e-9);
  EXPECT_NEAR(c[2], 1, 1e-9);
  EXPECT_NEAR(q.mGoodnessOfFit(), 1, 1e-12);
  double root = 0;
  ASSERT_TRUE(q.mInvert(4, root));
  EXPECT_NEAR(root, 2, 1e-9);
  // The fitted parabola x^2 never goes below 0, so y = -1 has no real root.
  EXPECT_FALSE(q.mInvert(-1, root));
  EXPECT_EQ(q.mErrorCode(), 7);
  EXPECT_EQ(CQuadraticRegression(x, y, 2).mErrorCode(), 2);

  // y = 2x^3 - 3x^2 + 0.5x - 4
  std::vector<double> cx, cy;
  // Steps of 0.5 are exact in binary, so the loop reaches 3 and yields 11 points with mean 0.5.
  for (double v = -2; v <= 3; v += 0.5) {
    cx.push_back(v);
    cy.push_back(((2 * v - 3) * v + 0.5) * v - 4);
  }
  CCubicRegression cubic(cx.data(), cy.data(), static_cast<int>(cx.size()));
  ASSERT_TRUE(cubic.mIsFitted());
  cubic.mGetCoefficients(c);
  EXPECT_NEAR(c[0], -4, 1e-8);
  EXPECT_NEAR(c[1], 0.5, 1e-8);
  EXPECT_NEAR(c[2], -3, 1e-8);
  EXPECT_NEAR(c[3], 2, 1e-8);
  EXPECT_EQ(equation(cubic), "Conc = 2 * (Vol)^3 - 3 * (Vol)^2 + 0.5 * Vol - 4");
  // Three real roots near the mean x (0.5): the one nearest is taken.
  ASSERT_TRUE(cubic.mInvert(-4, root));
  // For y = -4 the constant cancels and x (2x^2 - 3x + 0.5) = 0 remains, with roots 0, 0.191 and
  // 1.309. Their distances from 0.5 are 0.5, 0.309 and 0.809, so 0.191 is taken.
  EXPECT_NEAR(root, (3 - std::sqrt(5.0)) / 4, 1e-9);
  // One real root far out.
  ASSERT_TRUE(cubic.mInvert(100, root));
  // The root has no tidy closed form, so it is checked by putting it back into the polynomial.
  EXPECT_NEAR(((2 * root - 3) * root + 0.5) * root - 4, 100, 1e-8);
  EXPECT_EQ(CCubicRegression(cx.data(), cy.data(), 3).mErrorCode(), 2);
  EXPECT_EQ(equation(q), "Conc = 1 * (Vol)^2 + 0 Vol + 0");
}

TEST(Regression, ElderSouthernCases) {
  std::vector<double> x, y;
  // These points lie on (x - 2)(y - 1) = 6, with x = 2 as the vertical asymptote and y = 1 as the
  // horizontal one.
  for (double v : {3.0, 4.0, 5.0, 8.0, 12.0, 20.0}) {
    x.push_back(v);
    y.push_back(6 / (v - 2) + 1);
  }
  CElderSouthernRegression es(x.data(), y.data(), 6);
  ASSERT_TRUE(es.mIsFitted());
  double c[5];
  es.mGetCoefficients(c);
  // In order: the constant 6, the y asymptote 1, the value at x = 0, which is 1 - 6 / 2 = -2, the
  // x asymptote 2, and minus that asymptote over the constant.
  EXPECT_NEAR(c[0], 6, 1e-9);
  EXPECT_NEAR(c[1], 1, 1e-9);
  EXPECT_NEAR(c[2], 1 - 6 / 2.0, 1e-9);
  EXPECT_NEAR(c[3], 2, 1e-9);
  EXPECT_NEAR(c[4], -2 / 6.0, 1e-9);
  // This fit reports 0 even for exact data, so the number must not be read as an R squared.
  EXPECT_EQ(es.mGoodnessOfFit(), 0);
  double v = 0;
  // x = 2 is the asymptote, where the formula would divide by 0.
  EXPECT_FALSE(es.mEvaluate(2, v));
  ASSERT_TRUE(es.mEvaluate(5, v));
  EXPECT_NEAR(v, 3, 1e-9);
  ASSERT_TRUE(es.mInvert(3, v));
  // 2 + 6 / (3 - 1) = 5.
  EXPECT_NEAR(v, 5, 1e-9);
  // The curve approaches y = 1 but does not reach it, hence no root.
  EXPECT_FALSE(es.mInvert(1, v));
  EXPECT_EQ(es.mErrorCode(), 7);
  EXPECT_EQ(equation(es), " (Conc - 1) * ( Vol - 2) = 6");
  EXPECT_EQ(CElderSouthernRegression(x.data(), y.data(), 1).mErrorCode(), 2);
}

TEST(Regression, ElderSouthernNeedsThreeStandards) {
  // Two points leave the three constants of the hyperbola undetermined; the
  // rounding in the solve used to pass for a curve far from both points.
  const double x[] = {40276.924056597672, 36059.66625265425};
  const double y[] = {48.715136049452703, 99.083011133887425};
  CElderSouthernRegression two(x, y, 2);
  EXPECT_FALSE(two.mIsFitted());
  EXPECT_EQ(two.mErrorCode(), 2);
  EXPECT_EQ(equation(two), kTooFew);
  // Standards on a straight line are no hyperbola either, at any scale.
  for (double scale : {1.0, 1e4}) {
    // On y = 2x the x and y terms of the fit are proportional, so the system has no single
    // solution. At scale 1e4 the products x * y grow by 1e8, and a fixed threshold for "nearly
    // singular" would judge the two scales differently.
    const double lx[] = {1 * scale, 2 * scale, 3 * scale, 5 * scale};
    const double ly[] = {2 * scale, 4 * scale, 6 * scale, 10 * scale};
    CElderSouthernRegression line(lx, ly, 4);
    EXPECT_FALSE(line.mIsFitted()) << scale;
    EXPECT_EQ(line.mErrorCode(), 4) << scale;
  }
  // Three standards determine it.
  const double hx[] = {3, 5, 8}, hy[] = {7, 3, 2};
  // The points satisfy (x - 2)(y - 1) = 6 exactly: 1 * 6, 3 * 2 and 6 * 1.
  CElderSouthernRegression three(hx, hy, 3);
  ASSERT_TRUE(three.mIsFitted());
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    ASSERT_TRUE(three.mEvaluate(hx[i], v));
    EXPECT_NEAR(v, hy[i], 1e-9) << i;
  }
}

// Standards whose volumes sit far from 0: the fits work on x less its
// mean, and the quadratic inverse judges its square term by its size over
// the standards, not by the bare coefficient.
TEST(Regression, VolumesFarFromZero) {
  // y = 2 + 3e-5 x + 2e-11 x^2 over volumes of 1e6 to 2e6.
  std::vector<double> x, y;
  for (int k = 0; k <= 10; ++k) {
    // At x = 1e6 the terms are 2, 30 and 20, and at 2e6 they are 2, 60 and 80. The square term
    // matters despite its coefficient of 2e-11, so treating it as zero would spoil the inverse.
    x.push_back(1e6 + 1e5 * k);
    y.push_back(2 + 3e-5 * x.back() + 2e-11 * x.back() * x.back());
  }
  const int n = static_cast<int>(x.size());
  CQuadraticRegression q(x.data(), y.data(), n);
  ASSERT_TRUE(q.mIsFitted());
  double c[4];
  q.mGetCoefficients(c);
  EXPECT_NEAR(c[2], 2e-11, 1e-18);
  for (double v : {1.0e6, 1.05e6, 1.5e6, 1.99e6}) {
    const double at = 2 + 3e-5 * v + 2e-11 * v * v;
    double back = 0;
    ASSERT_TRUE(q.mInvert(at, back)) << v;
    // The parabola turns at x = -7.5e5, so the second root lies below that, far from the mean of
    // 1.5e6, and the expected root is v itself.
    EXPECT_NEAR(back, v, 1e-6 * v) << v;
  }

  // At offset 1e9 the standards span just 900 while their squares reach 1e18, more than the 53
  // bits of a double hold exactly. Sums over the bare x would lose the differences that determine
  // the slope.
  struct Case {
    int degree;
    double offset, step;
  } cases[] = {{1, 1e7, 1}, {1, 1e9, 100}, {2, 5e4, 10}, {3, 1e3, 1}, {3, 1e4, 10}};
  const int points = 10;
  std::string json;
  // Fits are kept until the loop is over so that one script run can answer for the whole table.
  std::vector<std::unique_ptr<CRegression>> fits;
  std::vector<std::vector<double>> xs;
  for (const Case& cs : cases) {
    std::vector<double> px, py;
    const double noise[points] = {0.3, -0.2, 0.5, -0.4, 0.1, 0.25, -0.35, 0.05, -0.15, 0.2};
    for (int k = 0; k < points; ++k) {
      px.push_back(cs.offset + cs.step * k);
      // The response depends on the index, not on the offset, so each case has the same shape. The
      // cubic term and the noise leave a misfit, which makes the R squared worth comparing.
      const double u = k - 4.5;
      py.push_back(50 + 4 * u - 0.3 * u * u + 0.05 * u * u * u + noise[k]);
    }
    // px and py end with this pass of the loop, while the fits are evaluated after it. A
    // regression must therefore not rely on the caller's arrays once it is constructed.
    const double* vx = px.data();
    const double* vy = py.data();
    if (cs.degree == 1) fits.push_back(std::make_unique<CLinearRegression>(vx, vy, points, false));
    if (cs.degree == 2) fits.push_back(std::make_unique<CQuadraticRegression>(vx, vy, points));
    if (cs.degree == 3) fits.push_back(std::make_unique<CCubicRegression>(vx, vy, points));
    EXPECT_TRUE(fits.back()->mIsFitted()) << cs.degree << " at " << cs.offset;
    json += std::string(json.empty() ? "" : ",") + "{" + xy_json(px, py) +
            ",\"degree\":" + std::to_string(cs.degree) + "}";
    xs.push_back(px);
  }
  std::vector<double> expected;
  ORACLE_OR_SKIP("polynomial_fit", "{\"cases\":[" + json + "]}", expected);
  // Each case returns its ten fitted values followed by R squared, so case c starts at c * 11.
  ASSERT_EQ(expected.size(), std::size(cases) * (points + 1));
  for (size_t c = 0; c < std::size(cases); ++c) {
    const double* want = &expected[c * (points + 1)];
    // The missing fit has already been reported in the loop above.
    if (!fits[c]->mIsFitted()) continue;
    for (int k = 0; k < points; ++k) {
      double at = 0;
      ASSERT_TRUE(fits[c]->mEvaluate(xs[c][k], at));
      EXPECT_NEAR(at, want[k], 1e-6) << cases[c].degree << " at " << xs[c][k];
    }
    EXPECT_NEAR(fits[c]->mGoodnessOfFit(), want[points], 1e-9)
        << cases[c].degree << " at " << cases[c].offset;
  }
}

TEST(Regression, LogisticCases) {
  // Five standards are enough for a logistic, so the code is 4, not 2: values that jump up and
  // down and end where they began follow no sigmoid.
  const double flatX[] = {1, 2, 3, 4, 5}, flatY[] = {7, 3, 9, 2, 7};
  CLogisticRegression flat(flatX, flatY, 5);
  EXPECT_FALSE(flat.mIsFitted());
  EXPECT_EQ(flat.mErrorCode(), 4);
  const double zeroX[] = {0, 0, 1, 2, 3, 4}, zeroY[] = {1, 1, 2, 3, 4, 5};
  CLogisticRegression zeros(zeroX, zeroY, 6);
  // The two standards at x = 0 are dropped, and the four left are too few. mCount gives the number
  // left, not the number passed in.
  EXPECT_EQ(zeros.mErrorCode(), 2);
  EXPECT_EQ(zeros.mCount(), 4);

  // Exact data of A = 100, B = 1.5, C = 20, D = 5.
  std::vector<double> x, y;
  for (double v : {1.0, 3.0, 6.0, 10.0, 15.0, 20.0, 30.0, 50.0, 90.0, 200.0, 500.0}) {
    x.push_back(v);
    y.push_back(95 / (1 + std::pow(v / 20, 1.5)) + 5);
  }
  CLogisticRegression curve(x.data(), y.data(), static_cast<int>(x.size()));
  ASSERT_TRUE(curve.mIsFitted());
  double c[4];
  curve.mGetCoefficients(c);
  EXPECT_NEAR(c[0], 100, 1.0);
  EXPECT_NEAR(c[1], 1.5, 0.03);
  EXPECT_NEAR(c[2], 20, 0.5);
  EXPECT_NEAR(c[3], 5, 1.0);
  double back = 0;
  ASSERT_TRUE(curve.mInvert(c[0], back));
  // With B > 0 the power term vanishes at x = 0, leaving y = A.
  EXPECT_EQ(back, 0) << "y = A lies at x = 0 for B > 0";
  // y = D would need an infinite x, and values beyond D are off the curve altogether, so both are
  // refused.
  EXPECT_FALSE(curve.mInvert(c[3], back));
  EXPECT_FALSE(curve.mInvert(c[3] - 1, back));
  double at = 0;
  ASSERT_TRUE(curve.mEvaluate(25, at));
  ASSERT_TRUE(curve.mInvert(at, back));
  EXPECT_NEAR(back, 25, 1e-9);
  // A negative x has no real power for a fractional B.
  EXPECT_FALSE(curve.mEvaluate(-1, at));
}

// Standards on an exact curve give back that curve, also when they stop
// short of its plateaus (where four reweighting passes left a plateau off
// by up to a sixth of the span).
TEST(Regression, LogisticRecoversExactCurves) {
  // The third case runs from x = 4 to 150, where y goes from about 92 to 9.4, so neither plateau
  // (100 and 5) is seen and both must be inferred from the bend. The cases with a below d rise,
  // the others fall.
  struct Case {
    double a, b, c, d;
    std::vector<double> x;
  } cases[] = {
      {100, 1.5, 20, 5, {1, 3, 6, 10, 20, 50, 90, 500}},
      {2, 1.3, 150, 100, {10, 20, 40, 80, 160, 320, 640, 1280}},
      {100, 1.5, 20, 5, {4, 7, 12, 20, 33, 55, 90, 150}},
      {100, 1.5, 20, 5, {2, 8, 20, 60, 300}},
      {100, 1.5, 20, 5, {5, 10, 20, 40, 80}},
      {100, 1.0, 20, 5, {5, 10, 20, 40, 80, 160}},
      {10, 0.8, 50, 200, {10, 20, 40, 80, 160, 320}},
      {2, 1.3, 150, 100, {20, 50, 90, 150, 250, 450}},
  };
  for (const Case& cs : cases) {
    const auto curve = [&](double v) {
      return (cs.a - cs.d) / (1 + std::pow(v / cs.c, cs.b)) + cs.d;
    };
    std::vector<double> y;
    for (double v : cs.x) y.push_back(curve(v));
    CLogisticRegression fit(cs.x.data(), y.data(), static_cast<int>(cs.x.size()));
    const std::string what = std::to_string(cs.x.size()) + " standards from " +
                             std::to_string(cs.x.front()) + ", D = " + std::to_string(cs.d);
    ASSERT_TRUE(fit.mIsFitted()) << what;
    double c[4];
    fit.mGetCoefficients(c);
    // Plateau errors are measured against the height of the curve: a relative tolerance on a = 2
    // would be much stricter than one on d = 100. B and C are compared relative to their own size.
    const double span = std::fabs(cs.a - cs.d);
    EXPECT_NEAR(c[0], cs.a, 1e-6 * span) << what;
    EXPECT_NEAR(c[1], cs.b, 1e-6 * cs.b) << what;
    EXPECT_NEAR(c[2], cs.c, 1e-6 * cs.c) << what;
    EXPECT_NEAR(c[3], cs.d, 1e-6 * span) << what;
    // Steps of 10 percent also land between the standards, so a curve that merely passes through
    // the points would not do.
    for (double v = cs.x.front(); v <= cs.x.back(); v *= 1.1) {
      double at = 0;
      ASSERT_TRUE(fit.mEvaluate(v, at));
      EXPECT_NEAR(at, curve(v), 1e-6 * span) << what << " at " << v;
    }
  }
}

TEST(Regression, LogisticEquationText) {
  // The text only depends on the coefficients; fit exact curves to get them.
  for (double d : {5.0, -5.0}) {
    std::vector<double> x, y;
    for (double v : {0.5, 2.0, 5.0, 10.0, 20.0, 40.0, 80.0, 200.0, 1000.0, 10000.0}) {
      x.push_back(v);
      y.push_back((100 - d) / (1 + std::pow(v / 20, 1.5)) + d);
    }
    CLogisticRegression curve(x.data(), y.data(), static_cast<int>(x.size()));
    ASSERT_TRUE(curve.mIsFitted());
    double c[4];
    curve.mGetCoefficients(c);
    char expected[256];
    // Built from the fitted coefficients, so small fitting errors cannot upset the comparison. D
    // is printed as a magnitude with its sign apart: D = -5 gives "100 + 5" in the numerator and
    // "- 5" at the end.
    std::snprintf(expected, sizeof expected,
                  "Conc = (%.3G %c %.3G ) / ( 1 + ( Vol / %.3G )^%.3G) %c %.3G", c[0],
                  c[3] > 0 ? '-' : '+', std::fabs(c[3]), c[2], c[1], c[3] < 0 ? '-' : '+',
                  std::fabs(c[3]));
    EXPECT_EQ(equation(curve), expected);
    // The literal text is compared just when the coefficients round to it at three digits: 99.96
    // prints as 100, but 99.94 as 99.9.
    if (std::fabs(c[0] - 100) < 0.05 && std::fabs(c[1] - 1.5) < 0.0005 &&
        std::fabs(c[2] - 20) < 0.05 && std::fabs(c[3] - d) < 0.005) {
      EXPECT_EQ(equation(curve), d > 0 ? "Conc = (100 - 5 ) / ( 1 + ( Vol / 20 )^1.5) + 5"
                                       : "Conc = (100 + 5 ) / ( 1 + ( Vol / 20 )^1.5) - 5");
    }
  }
}

TEST(Regression, PointToPointCases) {
  const double x[] = {4, 1, 2}, y[] = {30, 10, 20};  // not in x order
  CPiecewiseLinearRegression p(x, y, 3);
  ASSERT_TRUE(p.mIsFitted());
  double v = 0;
  ASSERT_TRUE(p.mEvaluate(3, v));
  // Sorted by x the points are (1, 10), (2, 20), (4, 30), and 3 lies halfway along the last
  // segment.
  EXPECT_DOUBLE_EQ(v, 25);
  ASSERT_TRUE(p.mEvaluate(0, v));
  // Outside the standards evaluation holds the end value: 10 to the left, 30 to the right.
  EXPECT_DOUBLE_EQ(v, 10);
  ASSERT_TRUE(p.mEvaluate(5, v));
  EXPECT_DOUBLE_EQ(v, 30);
  ASSERT_TRUE(p.mInvert(25, v));
  EXPECT_DOUBLE_EQ(v, 3);
  EXPECT_EQ(p.mErrorCode(), 0);
  ASSERT_TRUE(p.mInvert(40, v));
  // The inverse, unlike evaluation, extends the end segment: it rises 5 per unit, so 40 lies at 4
  // + 10 / 5 = 6, marked by code 6.
  EXPECT_DOUBLE_EQ(v, 6);
  EXPECT_EQ(p.mErrorCode(), 6);
  EXPECT_EQ(equation(p), "A single equation is not available for this method");

  const double down[] = {30, 20, 10};
  const double dx[] = {1, 2, 3};
  CPiecewiseLinearRegression falling(dx, down, 3);
  ASSERT_TRUE(falling.mInvert(25, v));
  EXPECT_DOUBLE_EQ(v, 1.5);
  ASSERT_TRUE(falling.mInvert(5, v));
  // Falling standards are extended in the same way: 3 + (10 - 5) / 10 = 3.5.
  EXPECT_DOUBLE_EQ(v, 3.5);

  // Three standards are too few for a spline (code 2 comes first), so the
  // spline shows the same fault with five.
  const double bx[] = {1, 2, 3, 4, 5}, by[] = {10, 5, 20, 30, 40};
  CPiecewiseLinearRegression bad(bx, by, 3);
  CCubicSplineRegression badSpline(bx, by, 5);
  EXPECT_EQ(badSpline.mErrorCode(), 1);
  for (const CRegression* r :
       {static_cast<const CRegression*>(&bad), static_cast<const CRegression*>(&badSpline)}) {
    EXPECT_FALSE(r->mIsFitted());
    EXPECT_EQ(equation(*r), "Unable to calculate regression: Data must be monotonic");
  }
  EXPECT_EQ(bad.mErrorCode(), 1);
  EXPECT_EQ(CPiecewiseLinearRegression(x, y, 1).mErrorCode(), 2);
}

TEST(Regression, CubicSplineCases) {
  std::vector<double> x, y;
  for (int i = 0; i < 96; ++i) {
    x.push_back(i);
    y.push_back(3 * i + 1);
  }
  // The spline accepts 5 to 95 standards; both sides of each limit are tried here and in the cases
  // below.
  EXPECT_EQ(CCubicSplineRegression(x.data(), y.data(), 4).mErrorCode(), 2);
  EXPECT_EQ(CCubicSplineRegression(x.data(), y.data(), 96).mErrorCode(), 3);
  EXPECT_TRUE(CCubicSplineRegression(x.data(), y.data(), 95).mIsFitted());
  // The y values rise, so the order check passes. The fault is the interval of width 0 between the
  // two standards at x = 2, by which a spline would have to divide.
  const double twice[] = {1, 2, 2, 3, 4}, rising[] = {1, 2, 3, 4, 5};
  CCubicSplineRegression repeated(twice, rising, 5);
  EXPECT_FALSE(repeated.mIsFitted());
  EXPECT_EQ(repeated.mErrorCode(), 4);

  // A smoothing value S lets the curve leave the points until the weighted
  // squared misfit (weights |y|) reaches about S; a large S leaves the
  // weighted least-squares line, with no curvature left.
  const double sx[] = {1, 2, 3, 4, 5, 6, 7, 8}, sy[] = {1.2, 1.9, 3.4, 3.9, 5.3, 5.8, 7.4, 7.9};
  for (double smoothing : {0.001, 0.01}) {
    CCubicSplineRegression smooth(sx, sy, 8, smoothing);
    ASSERT_TRUE(smooth.mIsFitted());
    double misfit = 0;
    // Residuals are taken relative to y. A total of 0.01 over eight standards means about 3.5
    // percent each.
    for (int i = 0; i < 8; ++i) misfit += std::pow((smooth.mA(i) - sy[i]) / sy[i], 2);
    EXPECT_NEAR(misfit, smoothing, 0.3 * smoothing);
  }
  CCubicSplineRegression stiff(sx, sy, 8, 100.0);
  for (int i = 0; i < 8; ++i) EXPECT_LT(std::fabs(stiff.mC(i)), 0.01);

  // Five points on a line, given out of order.
  const double lx[] = {4, 0, 3, 1, 2}, ly[] = {13, 1, 10, 4, 7};
  // The points lie on y = 3x + 1. Evaluation against that line shows that x and y are kept paired
  // when the standards are sorted.
  CCubicSplineRegression line(lx, ly, 5);
  ASSERT_TRUE(line.mIsFitted());
  for (double v = -0.5; v <= 4.0; v += 0.25) {
    double out = 0;
    ASSERT_TRUE(line.mEvaluate(v, out));
    EXPECT_NEAR(out, 3 * v + 1, 1e-12) << v;
    double back = 0;
    // Evaluation may go left of the first standard, but there y falls below 1, the lowest
    // standard, so the inverse is tried from 0 on.
    if (v >= 0) {
      ASSERT_TRUE(line.mInvert(3 * v + 1, back)) << v;
      EXPECT_NEAR(back, v, 1e-9);
    }
  }
}

TEST(StandardCurve, Interpolation) {
  CStandard s;
  for (double x : {1.0, 2.0, 3.0}) s.mAddPoint(x, 2 * x);
  s.m_kind = CStandard::eLinear;
  {
    // Each block builds a new CInterpolate after the settings of s have changed.
    CInterpolate curve(s);
    double y = 0;
    ASSERT_TRUE(curve.mIsFitted());
    ASSERT_TRUE(curve.mEvaluate(5, y));
    EXPECT_NEAR(y, 10, 1e-12);
  }
  s.m_xLogarithmic = s.m_yLogarithmic = 1;
  {
    CInterpolate curve(s);
    double y = 0, c[2];
    curve.mRegression()->mGetCoefficients(c);
    // With both axes logarithmic, y = 2x becomes log y = log 2 + 1 * log x. The coefficients
    // therefore belong to the logarithms, while mEvaluate takes and returns plain values.
    EXPECT_NEAR(c[0], std::log10(2.0), 1e-12);
    EXPECT_NEAR(c[1], 1, 1e-12);
    ASSERT_TRUE(curve.mEvaluate(5, y));
    EXPECT_NEAR(y, 10, 1e-9);
    // 0 has no logarithm, so evaluation fails before the line comes into it.
    EXPECT_FALSE(curve.mEvaluate(0, y));
    double xs[3], ys[3], lo, hi;
    // Samples are evenly spaced on the axis in use: three from 1 to 100 on a logarithmic one give
    // 1, 10 and 100. lo and hi receive the lowest and highest sampled y, here 2 and 200.
    curve.mSampleCurve(xs, ys, 3, 1, 100, lo, hi);
    EXPECT_NEAR(xs[0], 1, 1e-12);
    EXPECT_NEAR(xs[1], 10, 1e-12);
    EXPECT_NEAR(xs[2], 100, 1e-12);
    EXPECT_NEAR(ys[2], 200, 1e-9);
    EXPECT_NEAR(lo, 2, 1e-9);
    EXPECT_NEAR(hi, 200, 1e-9);
  }
  s.m_yLogarithmic = 0;
  s.mClearPoints();
  s.mAddPoint(0, 1);
  s.mAddPoint(2, 5);
  {
    CInterpolate curve(s);
    int code = -1;
    EXPECT_FALSE(curve.mIsFitted(&code));
    // On the logarithmic x axis the standard at x = 0 is left out. One point remains, and a line
    // needs two.
    EXPECT_EQ(code, 2);
    EXPECT_EQ(curve.mPointsUsed(), 1);
  }
  s.m_xLogarithmic = 0;
  // No curve belongs to kind 9. Evaluation must fail, sampling must yield 0 and the equation text
  // must be the general message, without a regression object to ask.
  s.m_kind = 9;
  {
    CInterpolate curve(s);
    int code = -1;
    EXPECT_FALSE(curve.mIsFitted(&code));
    EXPECT_EQ(code, -1);
    double y = 0, xs[2], ys[2], lo, hi;
    EXPECT_FALSE(curve.mEvaluate(1, y));
    curve.mSampleCurve(xs, ys, 2, 0, 1, lo, hi);
    EXPECT_EQ(ys[1], 0);
    char text[64];
    EXPECT_STREQ(curve.mEquationText("Vol", "Conc", text, sizeof text),
                 "Unable to calculate regression");
  }
  CStandard copy;
  // Assignment has to carry the points as well as the settings.
  copy = s;
  EXPECT_EQ(copy.mCount(), 2);
  EXPECT_EQ(copy.m_kind, 9);
  double px[2], py[2];
  copy.mGetPoints(px, py);
  EXPECT_EQ(px[1], 2);
  EXPECT_EQ(py[1], 5);
  EXPECT_STREQ(CStandard::mKindName(4), "Point to Point");
  // Kinds 0 to 6 have names; past them the result is null, so it must be checked before printing.
  EXPECT_EQ(CStandard::mKindName(7), nullptr);
}

// A curve that cannot be evaluated samples 0 whatever its axes are: on a
// logarithmic y axis the 0 must not go through 10^y and come back as 1.
TEST(StandardCurve, AFailedSampleIsZeroOnEitherYAxis) {
  struct Case {
    int kind;
    int xLog, yLog;
  };
  // Two standards are too few for a cubic; kind 9 makes no curve at all.
  const Case cases[] = {{CStandard::eCubic, 0, 0}, {CStandard::eCubic, 0, 1}, {CStandard::eCubic, 1, 1},
                        {9, 0, 1}, {9, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " x log " + std::to_string(c.xLog) + " y log " +
                 std::to_string(c.yLog));
    CStandard s;
    // Both x and y are positive, so the logarithms exist and the failure comes from the kind
    // alone.
    s.mAddPoint(1, 2);
    s.mAddPoint(10, 20);
    s.m_kind = c.kind;
    s.m_xLogarithmic = c.xLog;
    s.m_yLogarithmic = c.yLog;
    CInterpolate curve(s);
    ASSERT_FALSE(curve.mIsFitted());
    double xs[4], ys[4], lo, hi;
    curve.mSampleCurve(xs, ys, 4, 1, 10, lo, hi);
    for (double y : ys) EXPECT_EQ(y, 0.0);
    // The range of a failed curve is 0 to 0, so code that scales a plot by hi - lo must expect a
    // height of 0.
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);
  }
}

TEST(StandardCurve, EveryKindRefusesTooFewStandards) {
  // The fewest standards each kind refuses.
  const int tooFew[7] = {1, 2, 3, 4, 1, 4, 2};
  for (int kind = 0; kind <= 6; ++kind) {
    CStandard s;
    s.m_kind = kind;
    // The points are (10, 1), (20, 4), (30, 7) and so on: distinct, positive and rising, so the
    // count is the one possible reason for refusal.
    for (int i = 0; i < tooFew[kind]; ++i) s.mAddPoint(10.0 * (i + 1), 3.0 * i + 1);
    CInterpolate curve(s);
    int code = 0;
    EXPECT_FALSE(curve.mIsFitted(&code)) << CStandard::mKindName(kind);
    EXPECT_EQ(code, 2) << CStandard::mKindName(kind);
    char text[256];
    EXPECT_STREQ(curve.mEquationText("Vol", "Conc", text, sizeof text), kTooFew)
        << CStandard::mKindName(kind);
  }
}

TEST(StandardCurve, FitsAgreeWithNumpyAndScipy) {
  const std::vector<double> y = standard_y();
  const int n = static_cast<int>(kX.size());
  std::vector<double> query;
  // The factor 1.37 puts the queries after the first, such as 13.7 and 18.8, between the
  // standards, which double each time.
  for (double v = 10; v <= 2560; v *= 1.37) query.push_back(v);
  const std::string points = xy_json(kX, y);

  // Polynomials against polyfit: coefficients and R squared.
  for (int degree = 1; degree <= 3; ++degree) {
    std::unique_ptr<CRegression> r;
    if (degree == 1) r = std::make_unique<CLinearRegression>(kX.data(), y.data(), n, false);
    if (degree == 2) r = std::make_unique<CQuadraticRegression>(kX.data(), y.data(), n);
    if (degree == 3) r = std::make_unique<CCubicRegression>(kX.data(), y.data(), n);
    ASSERT_TRUE(r->mIsFitted()) << degree;
    std::vector<double> expected;
    // The macro returns from the test when SciPy is missing, so the comparisons further down are
    // then skipped as well.
    ORACLE_OR_SKIP("polynomial", "{" + points + ",\"degree\":" + std::to_string(degree) + "}",
                   expected);
    // degree + 1 coefficients, lowest power first, and then R squared.
    ASSERT_EQ(expected.size(), static_cast<size_t>(degree + 2));
    double c[4];
    r->mGetCoefficients(c);
    for (int k = 0; k <= degree; ++k)
      EXPECT_NEAR(c[k], expected[k], 1e-7 * (std::fabs(expected[k]) + 1e-6)) << degree << " c" << k;
    EXPECT_NEAR(r->mGoodnessOfFit(), expected[degree + 1], 1e-9) << degree;
    // A polynomial through sigmoid standards turns back; the inverse takes
    // the root nearest the mean x, which need not be q but must map to its y.
    for (double q : {50.0, 700.0, 2000.0}) {
      double at = 0, back = 0, again = 0;
      ASSERT_TRUE(r->mEvaluate(q, at));
      ASSERT_TRUE(r->mInvert(at, back)) << degree << " at " << q;
      ASSERT_TRUE(r->mEvaluate(back, again));
      EXPECT_NEAR(again, at, 1e-8 * std::fabs(at)) << degree << " at " << q;
    }
  }

  // Elder-Southern against the least-squares plane x y = Y0 x + X0 y + c.
  {
    // The jitter takes the points off the exact hyperbola, so agreement shows that both sides
    // minimise the same error, not just that both solve it.
    std::vector<double> hx, hy;
    const double jitter[] = {0.02, -0.03, 0.01, 0.04, -0.02, 0.0, -0.01};
    int i = 0;
    for (double v : {3.0, 4.0, 6.0, 9.0, 14.0, 25.0, 40.0}) {
      hx.push_back(v);
      hy.push_back(6 / (v - 2) + 1 + jitter[i++]);
    }
    CElderSouthernRegression es(hx.data(), hy.data(), static_cast<int>(hx.size()));
    ASSERT_TRUE(es.mIsFitted());
    std::vector<double> expected;
    ORACLE_OR_SKIP("elder_southern", "{" + xy_json(hx, hy) + "}", expected);
    double c[5];
    es.mGetCoefficients(c);
    // The script returns the x asymptote, the y asymptote and the constant, which sit at 3, 1 and
    // 0 in the coefficient array.
    EXPECT_NEAR(c[3], expected[0], 1e-9);
    EXPECT_NEAR(c[1], expected[1], 1e-9);
    EXPECT_NEAR(c[0], expected[2], 1e-9);
  }

  // Point to point against np.interp, inside the standards.
  {
    CPiecewiseLinearRegression p(kX.data(), y.data(), n);
    std::vector<double> expected;
    ORACLE_OR_SKIP("point_to_point", "{" + points + ",\"query\":" + oracle::array(query) + "}",
                   expected);
    for (size_t i = 0; i < query.size(); ++i) {
      double at = 0, back = 0;
      ASSERT_TRUE(p.mEvaluate(query[i], at));
      EXPECT_NEAR(at, expected[i], 1e-9) << query[i];
      ASSERT_TRUE(p.mInvert(at, back));
      // The queries stay within 10 to 2560, where the inverse undoes evaluation. Outside,
      // evaluation holds the end value and the x would be lost.
      EXPECT_NEAR(back, query[i], 1e-9 * query[i]);
    }
  }

  // The spline against CubicSpline with natural ends.
  {
    CCubicSplineRegression s(kX.data(), y.data(), n);
    ASSERT_TRUE(s.mIsFitted());
    std::vector<double> expected;
    ORACLE_OR_SKIP("spline", "{" + points + ",\"query\":" + oracle::array(query) + "}", expected);
    for (size_t i = 0; i < query.size(); ++i) {
      double at = 0, back = 0;
      ASSERT_TRUE(s.mEvaluate(query[i], at));
      EXPECT_NEAR(at, expected[i], 1e-9 * std::fabs(expected[i]) + 1e-9) << query[i];
      // Beyond the last standard's y (the natural spline overshoots it
      // between the last two) the x is written but the result is false.
      const bool inside = at >= y.front() && at <= y.back();
      EXPECT_EQ(s.mInvert(at, back), inside) << query[i];
      EXPECT_NEAR(back, query[i], 1e-7 * query[i]);
    }
  }

  // The logistic against curve_fit. The fit here weights the points by their
  // variance model and stops after four rounds, so the two agree on the
  // curve, not to the last digit.
  {
    CLogisticRegression l(kX.data(), y.data(), n);
    ASSERT_TRUE(l.mIsFitted());
    std::vector<double> expected;
    ORACLE_OR_SKIP("logistic", "{" + points + ",\"query\":" + oracle::array(query) + "}", expected);
    // A, B, C and D come first, then the curve at each query, which is why the loop below reads
    // from index 4.
    ASSERT_EQ(expected.size(), 4 + query.size());
    double c[4];
    l.mGetCoefficients(c);
    EXPECT_NEAR(c[1], expected[1], 0.05 * expected[1]) << "B";
    EXPECT_NEAR(c[2], expected[2], 0.02 * expected[2]) << "C";
    EXPECT_NEAR(c[3], expected[3], 0.01 * std::fabs(expected[3])) << "D";
    const double span = std::fabs(expected[3] - expected[0]);
    for (size_t i = 0; i < query.size(); ++i) {
      double at = 0, back = 0;
      ASSERT_TRUE(l.mEvaluate(query[i], at));
      // One percent of the height between the plateaus, roughly one unit here.
      EXPECT_NEAR(at, expected[4 + i], 0.01 * span) << query[i];
      ASSERT_TRUE(l.mInvert(at, back));
      // Much tighter than the comparison with SciPy, because the inverse is applied to this fit's
      // own value and the difference in weighting plays no part.
      EXPECT_NEAR(back, query[i], 1e-8 * query[i]);
    }
  }
}
