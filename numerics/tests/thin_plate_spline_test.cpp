/*
 * Checks the matrix helpers, the LU solver and the thin plate spline built from two lists of
 * control points. The first tests settle products, factors and solutions on small integer
 * matrices. The spline tests then go from rejected shapes through exactly affine data and
 * unsolvable layouts to random points compared with SciPy. A spline takes its source and target
 * points, one per row, in the constructor, and mBuild must succeed before mMap, the weights or the
 * bending energy mean anything. Mismatched matrix shapes give an empty result, whereas the spline
 * reports bad input by throwing.
 */
#include "numerics/thin_plate_spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "foundation/exceptions.h"
#include "numerics/tests/scipy_oracle.h"
#include "testing/thrown_text.h"

namespace {

// The first row fixes the column count, so rows must not be empty and no later row may be longer
// than the first.
CDoubleMatrix from_rows(const std::vector<std::vector<double>>& rows) {
  CDoubleMatrix m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) m[r][c] = rows[r][c];
  return m;
}

}  // namespace

TEST(MatrixOperations, ShapesMustAgree) {
  const CDoubleMatrix a = from_rows({{1, 2, 3}, {4, 5, 6}});
  const CDoubleMatrix b = from_rows({{1, 0}, {0, 1}, {2, 3}});
  const CDoubleMatrix c = matrix_multiply(a, b);
  ASSERT_EQ(c.mRows(), 2);
  ASSERT_EQ(c.mColumns(), 2);
  // Exact comparison is fine because small integers have no rounding: 1*1 + 2*0 + 3*2 = 7.
  EXPECT_EQ(c[0][0], 7);
  EXPECT_EQ(c[0][1], 11);
  EXPECT_EQ(c[1][0], 16);
  EXPECT_EQ(c[1][1], 23);
  // A 2 x 3 matrix cannot multiply itself, since 3 columns meet 2 rows; the answer is an empty
  // matrix, not an exception.
  EXPECT_TRUE(matrix_multiply(a, a).mIsEmpty());
  EXPECT_EQ(matrix_multiply(a, a).mRows(), 0);
  EXPECT_TRUE(matrix_add(a, b).mIsEmpty());
  EXPECT_EQ(matrix_add(a, a)[1][2], 12);
}

TEST(LUDecomposition, SolvesWithPivotingAndRefusesSingularSystems) {
  // A zero in the first pivot position forces a row exchange.
  const CDoubleMatrix a = from_rows({{0, 2, 1}, {1, 1, 1}, {2, 1, 3}});
  const CDoubleMatrix b = from_rows({{5, 1}, {6, 0}, {13, 2}});
  LUDecomposition lu(a);
  ASSERT_TRUE(lu.mIsNonsingular());
  const CDoubleMatrix x = lu.mSolve(b);
  ASSERT_EQ(x.mRows(), 3);
  const CDoubleMatrix back = matrix_multiply(a, x);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(back[i][j], b[i][j], 1e-12);
  EXPECT_EQ(a[0][0], 0) << "the factored matrix is a private copy";
  // The determinant is the product of the factors' diagonal, negated for an odd number of row
  // exchanges. Expanding along the first row gives 0 - 2 * (3 - 2) + 1 * (1 - 2) = -3, so a wrong
  // pivot sign would show up as +3.
  double det = lu.mPivotSign();
  for (int i = 0; i < 3; ++i) det *= lu.mFactors()[i][i];
  EXPECT_NEAR(det, -3, 1e-12);

  // Two right-hand rows do not fit a 3 x 3 system, and the solver answers with an empty matrix.
  EXPECT_TRUE(lu.mSolve(from_rows({{1}, {2}})).mIsEmpty());
  // The second row is twice the first, so elimination leaves exactly 0 as the last pivot.
  LUDecomposition singular(from_rows({{1, 2}, {2, 4}}));
  EXPECT_FALSE(singular.mIsNonsingular());
  EXPECT_TRUE(singular.mSolve(from_rows({{1}, {2}})).mIsEmpty());
}

TEST(ThinPlateSpline, RefusesMismatchedShapes) {
  const CDoubleMatrix two = from_rows({{0, 0}, {1, 0}, {0, 1}});
  const CDoubleMatrix three = from_rows({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  const CDoubleMatrix shorter = from_rows({{0, 0}, {1, 0}});
  // The two shapes agree here, but points must have two columns; the next checks vary only the
  // target's columns and then its row count. All are refused by the constructor, before any build.
  EXPECT_EQ(thrown_text([&] { ThinPlateSpline(three, three); }), "Dimensions do not match");
  EXPECT_EQ(thrown_text([&] { ThinPlateSpline(two, three); }), "Dimensions do not match");
  EXPECT_EQ(thrown_text([&] { ThinPlateSpline(two, shorter); }), "Dimensions do not match");
}

// Three points off one line give six equations for the six coefficients of a plane affine map, so
// nothing is left for the kernel weights to bend.
TEST(ThinPlateSpline, ThreePointsGiveTheAffineMap) {
  const CDoubleMatrix source = from_rows({{0, 0}, {10, 0}, {0, 20}});
  // target = (2x - y + 3, 0.5x + 3y - 1)
  const CDoubleMatrix target = from_rows({{3, -1}, {23, 4}, {-17, 59}});
  ThinPlateSpline spline(source, target);
  spline.mBuild();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(spline.mWeights()[0][i], 0, 1e-12);
    EXPECT_NEAR(spline.mWeights()[1][i], 0, 1e-12);
  }
  EXPECT_NEAR(spline.mBendingEnergy(), 0, 1e-12);
  // Most of these positions lie outside the triangle, so extrapolation has to follow the same map.
  for (double x : {-5.0, 3.5, 40.0})
    for (double y : {-2.0, 7.0, 100.0}) {
      double mx, my;
      spline.mMap(x, y, mx, my);
      EXPECT_NEAR(mx, 2 * x - y + 3, 1e-9);
      EXPECT_NEAR(my, 0.5 * x + 3 * y - 1, 1e-9);
    }
}

// Whether the control points determine a spline is a matter of their
// geometry, not of how many pixels they spread over.
TEST(ThinPlateSpline, LargeCoordinatesAreSolved) {
  // The kernel grows like r^2 log r, about 1.4e9 at this distance, while the system also holds
  // entries of 1. A singularity test with a fixed threshold would misjudge such a range.
  const double side = 12000;
  const CDoubleMatrix source = from_rows({{0, 0}, {side, 0}, {0, side}});
  // target = (0.98x + 0.03y + 40, -0.02x + 1.01y - 25)
  CDoubleMatrix target(3, 2);
  for (int i = 0; i < 3; ++i) {
    target[i][0] = 0.98 * source[i][0] + 0.03 * source[i][1] + 40;
    target[i][1] = -0.02 * source[i][0] + 1.01 * source[i][1] - 25;
  }
  ThinPlateSpline spline(source, target);
  spline.mBuild();
  EXPECT_NEAR(spline.mAffine()[0][0], 0.98, 1e-12);
  EXPECT_NEAR(spline.mAffine()[0][1], 0.03, 1e-12);
  EXPECT_NEAR(spline.mAffine()[1][0], -0.02, 1e-12);
  EXPECT_NEAR(spline.mAffine()[1][1], 1.01, 1e-12);
  // Looser than the slopes: a slope error of 1e-12 across 12000 pixels already moves the offset by
  // about 1.2e-8.
  EXPECT_NEAR(spline.mTranslation()[0][0], 40, 1e-8);
  EXPECT_NEAR(spline.mTranslation()[1][0], -25, 1e-8);
  EXPECT_NEAR(spline.mBendingEnergy(), 0, 1e-12);
  for (double x : {-500.0, 3000.0, 11000.0})
    for (double y : {-20.0, 6000.0, 13000.0}) {
      double mx, my;
      spline.mMap(x, y, mx, my);
      EXPECT_NEAR(mx, 0.98 * x + 0.03 * y + 40, 1e-7);
      EXPECT_NEAR(my, -0.02 * x + 1.01 * y - 25, 1e-7);
    }
}

TEST(ThinPlateSpline, ReportsSingularConfigurations) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> points;
  };
  // An affine part needs three points off one line, and a repeated point gives two equal rows. In
  // the last case 1/3 is rounded, so the points may miss the line by a rounding error and a pivot
  // need not come out exactly 0.
  const Case cases[] = {
      {"two points", {{0, 0}, {1, 1}}},
      {"a repeated point", {{0, 0}, {5, 0}, {0, 5}, {5, 0}}},
      {"points on one line", {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {-4, -8}}},
      {"points on a line off the axes", {{0.1, 0.3}, {1.1, 0.3 + 1.0 / 3}, {3.1, 0.3 + 1.0}}},
  };
  for (const Case& c : cases) {
    CDoubleMatrix source(static_cast<int>(c.points.size()), 2);
    for (size_t i = 0; i < c.points.size(); ++i) {
      source[i][0] = c.points[i][0];
      source[i][1] = c.points[i][1];
    }
    // With the source as its own target the identity map would fit, so a refusal can only come
    // from the layout of the points.
    ThinPlateSpline spline(source, source.mDeepCopy());
    const std::string text = thrown_text([&] { spline.mBuild(); });
    EXPECT_NE(text, "(nothing thrown)") << c.what;
    // A failed build must leave no control points behind.
    EXPECT_EQ(spline.mCount(), 0) << c.what;
  }
}

struct GelSize {
  double width, height;
};

// Spots of a member gel of 1000 x 1000 pixels and of one of 5000 x 6000.
class ThinPlateGel : public testing::TestWithParam<GelSize> {};

TEST_P(ThinPlateGel, ReproducesControlPointsAndAgreesWithScipy) {
  const double width = GetParam().width, height = GetParam().height;
  // The fixed seed makes runs repeatable. Control points and query points draw from this one
  // engine, so an additional draw changes everything after it.
  std::mt19937 random(12);
  std::uniform_real_distribution<double> across(0, width), down(0, height), shift(-15, 15);
  const int n = 40;
  CDoubleMatrix source(n, 2), target(n, 2);
  std::vector<double> sx, sy, tx, ty;
  for (int i = 0; i < n; ++i) {
    source[i][0] = across(random);
    source[i][1] = down(random);
    // The affine part alone would give zero weights; the random shift of up to 15 pixels forces
    // real bending and a positive energy.
    target[i][0] = 1.02 * source[i][0] + 0.01 * source[i][1] + 5 + shift(random);
    target[i][1] = -0.02 * source[i][0] + 0.98 * source[i][1] - 8 + shift(random);
    sx.push_back(source[i][0]);
    sy.push_back(source[i][1]);
    tx.push_back(target[i][0]);
    ty.push_back(target[i][1]);
  }
  ThinPlateSpline spline(source, target);
  spline.mBuild();
  // With the side conditions P^T W = 0 the energy trace(T^T S T) is also
  // the sum over both coordinates of w^T K w.
  double energy = 0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        energy +=
            spline.mWeights()[c][i] * spline.mWeights()[c][j] *
            thin_plate_kernel(std::hypot(source[i][0] - source[j][0], source[i][1] - source[j][1]));
  EXPECT_GT(spline.mBendingEnergy(), 0);
  EXPECT_NEAR(spline.mBendingEnergy(), energy, 1e-9 * std::fabs(energy));
  // The weights of each coordinate must sum to 0, also when multiplied by x, which keeps the
  // kernel part free of any affine share. The second bound scales with the width because x does.
  for (int c = 0; c < 2; ++c) {
    double sum = 0, sumX = 0;
    for (int i = 0; i < n; ++i) {
      sum += spline.mWeights()[c][i];
      sumX += spline.mWeights()[c][i] * source[i][0];
    }
    EXPECT_NEAR(sum, 0, 1e-12);
    EXPECT_NEAR(sumX, 0, 1e-12 * width);
  }
  for (int i = 0; i < n; ++i) {
    double mx, my;
    spline.mMap(source[i][0], source[i][1], mx, my);
    EXPECT_NEAR(mx, target[i][0], 1e-7);
    EXPECT_NEAR(my, target[i][1], 1e-7);
    // Closer than 1e-9 the point's own kernel term is 0: still its partner.
    spline.mMap(source[i][0] + 1e-10, source[i][1], mx, my);
    EXPECT_NEAR(mx, target[i][0], 1e-7);
  }

  std::vector<double> qx, qy;
  // The range runs from -100 to 1100 for a side of 1000, so some queries fall outside the gel and
  // test extrapolation too.
  for (int i = 0; i < 300; ++i) {
    qx.push_back(across(random) * 1.2 - 100);
    qy.push_back(down(random) * 1.2 - 100);
  }
  std::vector<double> expected;
  ORACLE_OR_SKIP("thin_plate",
                 "{\"source\":" + oracle::points(sx, sy) + ",\"target\":" + oracle::points(tx, ty) +
                     ",\"query\":" + oracle::points(qx, qy) + "}",
                 expected);
  // The oracle returns x and y alternately, 600 numbers for 300 queries; a shorter answer would
  // make the loop read past the end.
  ASSERT_EQ(expected.size(), 2 * qx.size());
  double worst = 0;
  for (size_t i = 0; i < qx.size(); ++i) {
    double mx, my;
    spline.mMap(qx[i], qy[i], mx, my);
    worst = std::max({worst, std::fabs(mx - expected[2 * i]), std::fabs(my - expected[2 * i + 1])});
  }
  EXPECT_LT(worst, 1e-9 * height) << "largest difference from RBFInterpolator, in pixels";
}

INSTANTIATE_TEST_SUITE_P(GelSizes, ThinPlateGel,
                         testing::Values(GelSize{1000, 1000}, GelSize{5000, 6000}),
                         [](const testing::TestParamInfo<GelSize>& info) {
                           // Test names may not contain a dot, and std::to_string of a double
                           // would write 1000.000000; the cast gives 1000x1000.
                           return std::to_string(static_cast<int>(info.param.width)) + "x" +
                                  std::to_string(static_cast<int>(info.param.height));
                         });
