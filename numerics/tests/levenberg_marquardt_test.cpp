/*
 * Exercises two damped least-squares fitters on the same noisy Gaussian: lm_step in double
 * precision with arrays indexed from 1, and marq_step in single precision on a Marqvars record
 * indexed from 0. Lambda steers both: lm_step starts a fit on a negative value, either goes on
 * with a positive one, and 0 asks for the covariance once the steps are done. lm_step keeps work
 * storage between calls, so a fit has to follow that order. The two report failure differently,
 * lm_step by throwing CError and marq_step by returning -1.
 */
#include "numerics/levenberg_marquardt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "numerics/tests/synthetic.h"

namespace {

// Data of one Gaussian on x = 1..n, 1-based like the fitter's arrays.
struct Data {
  // Element 0 of each array is padding. x[i] holds i - 1, so peak centres count from 0 although
  // the arrays are indexed from 1. With sig at 1.0 throughout, the chi-square is the plain sum of
  // squared residuals.
  std::vector<double> x, y, sig;
  int n;
  explicit Data(const std::vector<synth::Peak>& peaks, int count = 40, double sigma = 0.0)
      : x(count + 1), y(count + 1), sig(count + 1, 1.0), n(count) {
    std::vector<double> v = synth::line(count, peaks, 0, 0, sigma, 7);
    for (int i = 1; i <= count; ++i) {
      x[i] = i - 1;
      y[i] = v[i - 1];
    }
  }
};

// The derivatives are all zero, and so is the curvature matrix built from them. Raising its
// diagonal by a factor can't help, since zero times anything is zero, and the solver meets a
// singular system.
void zero_model(double, const double a[], double* y, double dyda[], int ma) {
  *y = a[1];
  for (int j = 1; j <= ma; ++j) dyda[j] = 0.0;
}

TEST(LevenbergMarquardtTest, DoubleVariantConvergesAndExpandsCovariance) {
  Data d({{100, 18.3, 4.2}}, 40, 1.0);
  std::vector<double> a = {0, 80, 16, 6};
  std::vector<int> fit = {0, 1, 1, 1};
  LmMatrix covar(3), alpha(3);
  // The negative lambda makes the next call start a new fit; chisq is filled in by that call and
  // needs no value beforehand.
  double chisq = 0, lambda = -1;
  lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
          alpha.rows(), &chisq, gauss_sum_model, &lambda);
  for (int i = 0; i < 30; ++i) {
    // Kept to tell an accepted step from a rejected one. A step that lowers the chi-square must
    // cut lambda to a tenth; any other must raise it tenfold and leave both the chi-square and the
    // parameters exactly as they were.
    const double before = chisq, lambdaBefore = lambda;
    const std::vector<double> aBefore = a;
    lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
            alpha.rows(), &chisq, gauss_sum_model, &lambda);
    if (chisq < before) {
      EXPECT_DOUBLE_EQ(lambda, lambdaBefore * 0.1);
    } else {
      EXPECT_DOUBLE_EQ(lambda, lambdaBefore * 10);
      EXPECT_EQ(chisq, before);
      EXPECT_EQ(a, aBefore);
    }
  }
  EXPECT_NEAR(a[1], 100, 2);
  EXPECT_NEAR(a[2], 18.3, 0.1);
  EXPECT_NEAR(a[3], 4.2, 0.1);
  // Closes the fit: with lambda at 0 the call leaves the undamped curvature in alpha and its
  // inverse in covar, so their product below has to be the identity matrix.
  lambda = 0;
  lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
          alpha.rows(), &chisq, gauss_sum_model, &lambda);
  // The covariance is the inverse of the curvature.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0;
      for (int k = 1; k <= 3; ++k) s += covar[i][k] * alpha[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9) << i << "," << j;
    }
}

TEST(LevenbergMarquardtTest, FixedParameterGetsZeroCovarianceRows) {
  Data d({{50, 20, 5}}, 40, 0.5);
  std::vector<double> a = {0, 40, 20, 6};
  std::vector<int> fit = {0, 1, 0, 1};  // centre fixed
  LmMatrix covar(3), alpha(3);
  double chisq = 0, lambda = -1;
  for (int i = 0; i < 20; ++i) {
    lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
            alpha.rows(), &chisq, gauss_sum_model, &lambda);
  }
  // Compared exactly, not within a tolerance: a parameter whose fit flag is 0 must never be
  // written, not even by a rounding error.
  EXPECT_EQ(a[2], 20.0);
  lambda = 0;
  lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
          alpha.rows(), &chisq, gauss_sum_model, &lambda);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(covar[2][k], 0.0);
    EXPECT_EQ(covar[k][2], 0.0);
  }
  // alpha is in fitted order (height, width); covar maps them to 1 and 3.
  const double det = alpha[1][1] * alpha[2][2] - alpha[1][2] * alpha[2][1];
  EXPECT_NEAR(covar[1][1], alpha[2][2] / det, 1e-12);
  EXPECT_NEAR(covar[3][3], alpha[1][1] / det, 1e-12);
  EXPECT_NEAR(covar[1][3], -alpha[1][2] / det, 1e-12);
}

TEST(LevenbergMarquardtTest, NoFittedParameterIsARejectedStep) {
  Data d({{50, 20, 5}});
  std::vector<double> a = {0, 40, 21, 6};
  std::vector<int> fit = {0, 0, 0, 0};
  LmMatrix covar(3), alpha(3);
  double chisq = 0, lambda = -1;
  lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
          alpha.rows(), &chisq, gauss_sum_model, &lambda);
  // With nothing to vary, the trial parameters equal the old ones and the chi-square can't fall,
  // so the step counts as rejected. The value 0.01 fits a starting lambda of 0.001 raised tenfold.
  EXPECT_DOUBLE_EQ(lambda, 0.01);
  EXPECT_EQ(a, (std::vector<double>{0, 40, 21, 6}));
  lambda = 0;
  lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
          alpha.rows(), &chisq, gauss_sum_model, &lambda);
}

TEST(LevenbergMarquardtTest, SingularSystemThrowsAndNeedsANewStart) {
  Data d({{50, 20, 5}});
  std::vector<double> a = {0, 1, 2};
  std::vector<int> fit = {0, 1, 1};
  LmMatrix covar(2), alpha(2);
  double chisq = 0, lambda = -1;
  try {
    lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 2, covar.rows(),
            alpha.rows(), &chisq, zero_model, &lambda);
    // FAIL() returns from the test, so the checks below run only after the exception was caught.
    FAIL() << "no CError";
  } catch (const CError& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_STREQ(e.text, "FitGaussians() in CProfile");
  }
  // The work storage is gone: a plain step cannot go on from the failure.
  lambda = 0.01;
  EXPECT_THROW(lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 2,
                       covar.rows(), alpha.rows(), &chisq, gauss_sum_model, &lambda),
               CError);
}

TEST(LevenbergMarquardtTest, GaussJordanInvertsWithPivoting) {
  LmMatrix a(3), b(3);
  // The zero in the first place forces a row or column exchange at once. The right-hand side 3, 1,
  // 4 holds the row sums, so the solution is 1, 1, 1.
  const double m[3][3] = {{0, 2, 1}, {1, 0, 0}, {3, 0, 1}};  // zero on the diagonal
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 1][j + 1] = m[i][j];
  b[1][1] = 3;
  b[2][1] = 1;
  b[3][1] = 4;
  gauss_jordan(a.rows(), 3, b.rows(), 1);
  EXPECT_NEAR(b[1][1], 1, 1e-12);
  EXPECT_NEAR(b[2][1], 1, 1e-12);
  EXPECT_NEAR(b[3][1], 1, 1e-12);
  // gauss_jordan has overwritten a with the inverse, so the product is taken with m, which still
  // holds the original values.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += m[i][k] * a[k + 1][j + 1];
      EXPECT_NEAR(s, i == j, 1e-12);
    }
  LmMatrix singular(2), rhs(2);
  // The second row is twice the first, so the determinant 1 * 4 - 2 * 2 is 0 and no inverse
  // exists.
  singular[1][1] = 1;
  singular[1][2] = 2;
  singular[2][1] = 2;
  singular[2][2] = 4;
  EXPECT_THROW(gauss_jordan(singular.rows(), 2, rhs.rows(), 1), CError);
}

// ------------------------------------------------------------- single

void gauss_float(double x, float a[], float* y, float dyda[], int) {
  const double t = (x - a[1]) / a[2];
  const double e = std::exp(-t * t);
  *y = static_cast<float>(a[0] * e);
  dyda[0] = static_cast<float>(e);
  dyda[1] = static_cast<float>(2 * a[0] * e * t / a[2]);
  dyda[2] = static_cast<float>(2 * a[0] * e * t * t / a[2]);
}

void zero_float(double, float a[], float* y, float dyda[], int ma) {
  *y = a[0];
  for (int j = 0; j < ma; ++j) dyda[j] = 0.0f;
}

// Holds the same samples, unit errors and first guess as the double-precision fit, shifted to
// index 0, so the results can be compared. The destructor frees the record even when a failed
// ASSERT leaves the test early.
struct MarqFixture {
  Marqvars* mv;
  MarqFixture(int mfit, marq_model model) {
    mv = alloc_marqvars(40, 3, mfit, nullptr);
    std::vector<double> v = synth::line(40, {{100, 18.3, 4.2}}, 0, 0, 1.0, 7);
    for (int i = 0; i < 40; ++i) {
      mv->x[i] = static_cast<float>(i);
      mv->y[i] = static_cast<float>(v[i]);
      mv->sig[i] = 1.0f;
    }
    mv->a[0] = 80;
    mv->a[1] = 16;
    mv->a[2] = 6;
    mv->model = model;
    // Set by hand to a positive value: these fits begin without the negative lambda that lm_step
    // takes.
    mv->lambda = 0.001f;
  }
  ~MarqFixture() { free_marqvars(mv); }
};

TEST(MarqvarsTest, SingleVariantAgreesWithTheDoubleVariant) {
  MarqFixture f(3, gauss_float);
  EXPECT_EQ(f.mv->lista[2], 2);
  float previous = 0;
  // The first step has no earlier chi-square to be judged against, so the lambda rule is checked
  // from the second one on.
  for (int i = 0; i < 40; ++i) {
    const float lambda = f.mv->lambda;
    previous = f.mv->chisq;
    ASSERT_EQ(marq_step(f.mv), 0);
    if (i > 0 && f.mv->chisq < previous) {
      EXPECT_FLOAT_EQ(f.mv->lambda, lambda * 0.1f);
    } else if (i > 0) {
      EXPECT_FLOAT_EQ(f.mv->lambda, lambda * 10.0f);
      EXPECT_EQ(f.mv->chisq, previous);
    }
  }
  Data d({{100, 18.3, 4.2}}, 40, 1.0);
  std::vector<double> a = {0, 80, 16, 6};
  std::vector<int> fit = {0, 1, 1, 1};
  LmMatrix covar(3), alpha(3);
  double chisq = 0, lambda = -1;
  for (int i = 0; i < 40; ++i)
    lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
            alpha.rows(), &chisq, gauss_sum_model, &lambda);
  lambda = 0;
  lm_step(d.x.data(), d.y.data(), d.sig.data(), d.n, a.data(), fit.data(), 3, covar.rows(),
          alpha.rows(), &chisq, gauss_sum_model, &lambda);
  // The limit is a thousandth of the value, as floats can't follow the double fit more closely in
  // every digit. For the covariances below it is scaled by the diagonal element, because those off
  // the diagonal may lie near 0.
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.mv->a[j], a[j + 1], 1e-3 * std::fabs(a[j + 1]));
  f.mv->lambda = 0;
  ASSERT_EQ(marq_step(f.mv), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(f.mv->covar[i][j], covar[i + 1][j + 1], 1e-3 * std::fabs(covar[i + 1][i + 1]));
}

TEST(MarqvarsTest, PermutationListOrdersTheFittedParameters) {
  MarqFixture f(2, gauss_float);
  f.mv->lista[0] = 2;  // width, then height; the centre stays fixed
  f.mv->lista[1] = 0;
  f.mv->a[1] = 18.3f;
  for (int i = 0; i < 30; ++i) ASSERT_EQ(marq_step(f.mv), 0);
  // Only two places were filled by the test; marq_step itself completes the list with the
  // parameter that is not fitted.
  EXPECT_EQ(f.mv->lista[2], 1);
  EXPECT_EQ(f.mv->a[1], 18.3f);
  EXPECT_NEAR(f.mv->a[2], 4.2, 0.1);
  f.mv->lambda = 0;
  ASSERT_EQ(marq_step(f.mv), 0);
  // The covariance comes back in parameter order, not list order: the fixed centre has zeros in
  // row and column 1, while height and width sit at 0 and 2.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(f.mv->covar[1][k], 0.0f);
    EXPECT_EQ(f.mv->covar[k][1], 0.0f);
  }
  EXPECT_GT(f.mv->covar[0][0], 0.0f);
  EXPECT_GT(f.mv->covar[2][2], 0.0f);
  EXPECT_EQ(f.mv->covar[0][2], f.mv->covar[2][0]);
}

const char* g_last_error = nullptr;
// Keeps the pointer, not a copy of the text; the test only asks whether it was called.
void remember(const char* text) { g_last_error = text; }

TEST(MarqvarsTest, FailuresAreMinusOne) {
  EXPECT_EQ(marq_step(nullptr), -1);
  {
    MarqFixture f(2, gauss_float);
    // A parameter listed twice is refused, and so is an index outside 0 to 2.
    f.mv->lista[0] = 1;
    f.mv->lista[1] = 1;
    EXPECT_EQ(marq_step(f.mv), -1);
    f.mv->lista[1] = 7;  // outside the parameters
    EXPECT_EQ(marq_step(f.mv), -1);
  }
  Marqvars* mv = alloc_marqvars(10, 2, 2, remember);
  for (int i = 0; i < 10; ++i) mv->sig[i] = 1.0f;
  mv->model = zero_float;
  mv->lambda = 0.001f;
  mv->a[0] = 1.5f;
  g_last_error = nullptr;
  EXPECT_EQ(marq_step(mv), -1);
  EXPECT_NE(g_last_error, nullptr);
  // The failed step must leave the parameters as they were.
  EXPECT_EQ(mv->a[0], 1.5f);
  free_marqvars(mv);
  // Three fitted parameters out of two can't be, so no record is made.
  EXPECT_EQ(alloc_marqvars(10, 2, 3, nullptr), nullptr);
  marq_release_work();
}

// A row that the small memory area can not give frees the rows before it
// and the row pointers.
TEST(MarqvarsTest, FailedMatrixAllocationLeavesNothingBehind) {
  uint32_t freeBytes, allocated, freeBlocks, before, largestFree, largestAllocated;
  // Any set-up done on first use happens here, before the figures are taken, and can't pass for a
  // leftover.
  free_fmatrix(alloc_fmatrix(1, 1), "warm-up", 1);
  sm_stats(&freeBytes, &allocated, &freeBlocks, &before, &largestFree, &largestAllocated);
  // 400 million floats outgrow the area's whole reserve.
  EXPECT_THROW(alloc_fmatrix(3, 400000000), CTLMemoryException);
  uint32_t after = 0;
  sm_stats(&freeBytes, &allocated, &freeBlocks, &after, &largestFree, &largestAllocated);
  EXPECT_EQ(after, before);
}

}  // namespace
