// Thin-plate spline warps of the plane and the small dense linear algebra
// they are solved with.
#pragma once
#include <vector>

#include "numerics/double_matrix.h"

// C = A B; an empty matrix when A's columns differ from B's rows.
CDoubleMatrix matrix_multiply(const CDoubleMatrix& a, const CDoubleMatrix& b);
// C = A + B; an empty matrix when the shapes differ.
CDoubleMatrix matrix_add(const CDoubleMatrix& a, const CDoubleMatrix& b);

// LU decomposition with partial pivoting of a private copy of a matrix.
class LUDecomposition {
 public:
  explicit LUDecomposition(const CDoubleMatrix& matrix);

  // False when a diagonal element of U is exactly 0.
  bool mIsNonsingular() const;
  // X with A X = B; an empty matrix for a B of the wrong height or a singular A.
  CDoubleMatrix mSolve(const CDoubleMatrix& b) const;

  int mPivotSign() const { return m_pivotSign; }
  const std::vector<int>& mPivots() const { return m_pivots; }
  const CDoubleMatrix& mFactors() const { return m_lu; }

 private:
  CDoubleMatrix m_lu;
  int m_rows = 0;
  int m_columns = 0;
  int m_pivotSign = 1;
  std::vector<int> m_pivots;
};

// Maps the plane so that every source control point lands on its target
// partner, bending as little as possible in between.
class ThinPlateSpline {
 public:
  // Both n x 2 (x, y per row), sharing storage with the caller's matrices.
  // Throws CTLException "Dimensions do not match" otherwise.
  ThinPlateSpline(const CDoubleMatrix& source, const CDoubleMatrix& target);
  ~ThinPlateSpline();

  // Solves the spline; throws CTLException when the control points do not
  // determine one (fewer than three, two at one place, all on one line).
  void mBuild();
  void mMap(double x, double y, double& mappedX, double& mappedY) const;

  int mCount() const { return m_count; }
  double mBendingEnergy() const { return m_bendingEnergy; }
  const CDoubleMatrix& mAffine() const { return m_affine; }
  const CDoubleMatrix& mWeights() const { return m_weights; }
  const CDoubleMatrix& mTranslation() const { return m_translation; }

 private:
  // Solves the system for the control points moved by (-cx, -cy) and
  // divided by scale, and stores the spline in pixels.
  void mSolveScaled(double cx, double cy, double scale);

  CDoubleMatrix m_source;
  CDoubleMatrix m_target;
  CDoubleMatrix m_affine;
  CDoubleMatrix m_weights;
  CDoubleMatrix m_translation;
  int m_count = 0;
  double m_bendingEnergy = 0;
};

// U(r) = r^2 ln r, 0 for r below 1e-9.
double thin_plate_kernel(double r);
