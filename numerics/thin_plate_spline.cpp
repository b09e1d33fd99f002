#include "numerics/thin_plate_spline.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/exceptions.h"

CDoubleMatrix matrix_multiply(const CDoubleMatrix& a, const CDoubleMatrix& b) {
  if (a.mColumns() != b.mRows()) return CDoubleMatrix();
  CDoubleMatrix c(a.mRows(), b.mColumns(), 0.0);
  for (int i = 0; i < a.mRows(); ++i) {
    const double* ai = a[i];
    double* ci = c[i];
    for (int k = 0; k < a.mColumns(); ++k) {
      const double aik = ai[k];
      const double* bk = b[k];
      for (int j = 0; j < b.mColumns(); ++j) ci[j] += aik * bk[j];
    }
  }
  return c;
}

CDoubleMatrix matrix_add(const CDoubleMatrix& a, const CDoubleMatrix& b) {
  if (a.mRows() != b.mRows() || a.mColumns() != b.mColumns()) return CDoubleMatrix();
  CDoubleMatrix c(a.mRows(), a.mColumns());
  for (int i = 0; i < a.mRows(); ++i)
    for (int j = 0; j < a.mColumns(); ++j) c[i][j] = a[i][j] + b[i][j];
  return c;
}

LUDecomposition::LUDecomposition(const CDoubleMatrix& matrix)
    : m_lu(matrix.mDeepCopy()), m_rows(matrix.mRows()), m_columns(matrix.mColumns()) {
  m_pivots.resize(m_rows);
  for (int i = 0; i < m_rows; ++i) m_pivots[i] = i;
  std::vector<double> column(m_rows);
  for (int j = 0; j < m_columns; ++j) {
    for (int i = 0; i < m_rows; ++i) column[i] = m_lu[i][j];
    for (int i = 0; i < m_rows; ++i) {
      double* row = m_lu[i];
      const int kmax = std::min(i, j);
      double s = 0.0;
      for (int k = 0; k < kmax; ++k) s += row[k] * column[k];
      row[j] = column[i] -= s;
    }
    int p = j;
    for (int i = j + 1; i < m_rows; ++i)
      if (std::fabs(column[i]) > std::fabs(column[p])) p = i;
    if (p != j && p < m_rows) {
      for (int k = 0; k < m_columns; ++k) std::swap(m_lu[p][k], m_lu[j][k]);
      std::swap(m_pivots[p], m_pivots[j]);
      m_pivotSign = -m_pivotSign;
    }
    if (j < m_rows && m_lu[j][j] != 0.0)
      for (int i = j + 1; i < m_rows; ++i) m_lu[i][j] /= m_lu[j][j];
  }
}

bool LUDecomposition::mIsNonsingular() const {
  for (int j = 0; j < std::min(m_rows, m_columns); ++j)
    if (m_lu[j][j] == 0.0) return false;
  return true;
}

double LUDecomposition::mLargestPivot() const {
  double largest = 0.0;
  for (int j = 0; j < std::min(m_rows, m_columns); ++j)
    largest = std::max(largest, std::fabs(m_lu[j][j]));
  return largest;
}

double LUDecomposition::mSmallestPivot() const {
  const int count = std::min(m_rows, m_columns);
  if (count == 0) return 0.0;
  double smallest = std::fabs(m_lu[0][0]);
  for (int j = 1; j < count; ++j) smallest = std::min(smallest, std::fabs(m_lu[j][j]));
  return smallest;
}

CDoubleMatrix LUDecomposition::mSolve(const CDoubleMatrix& b) const {
  // Only square systems have one solution to give.
  if (b.mRows() != m_rows || m_rows != m_columns || m_rows == 0 || !mIsNonsingular())
    return CDoubleMatrix();
  const int nx = b.mColumns();
  CDoubleMatrix x(m_rows, nx);
  for (int i = 0; i < m_rows; ++i)
    for (int j = 0; j < nx; ++j) x[i][j] = b[m_pivots[i]][j];
  const int n = m_columns;
  for (int k = 0; k < n; ++k)
    for (int i = k + 1; i < n; ++i) {
      const double f = m_lu[i][k];
      if (f == 0.0) continue;
      for (int j = 0; j < nx; ++j) x[i][j] -= x[k][j] * f;
    }
  for (int k = n - 1; k >= 0; --k) {
    for (int j = 0; j < nx; ++j) x[k][j] /= m_lu[k][k];
    for (int i = 0; i < k; ++i) {
      const double f = m_lu[i][k];
      if (f == 0.0) continue;
      for (int j = 0; j < nx; ++j) x[i][j] -= x[k][j] * f;
    }
  }
  return x;
}

double thin_plate_kernel(double r) { return r < 1e-9 ? 0.0 : r * r * std::log(r); }

ThinPlateSpline::ThinPlateSpline(const CDoubleMatrix& source, const CDoubleMatrix& target)
    : m_source(source), m_target(target) {
  if (source.mColumns() != 2 || target.mColumns() != 2 || source.mRows() != target.mRows())
    throw CTLException("Dimensions do not match");
}

ThinPlateSpline::~ThinPlateSpline() = default;

namespace {

// The system of the spline is singular for these configurations; finding them
// from the geometry gives the caller a reason instead of a vague failure, and
// catches the collinear case that rounding would otherwise let through the
// exact-zero pivot test with a nonsense solution.
void check_control_points(const CDoubleMatrix& p) {
  const int n = p.mRows();
  if (n < 3)
    throw CTLException("A thin-plate spline needs at least three control points, not " +
                       std::to_string(n));
  int far = 0;
  double farDistance = 0.0;
  for (int i = 1; i < n; ++i) {
    const double d = std::hypot(p[i][0] - p[0][0], p[i][1] - p[0][1]);
    if (d > farDistance) {
      farDistance = d;
      far = i;
    }
  }
  const double dx = p[far][0] - p[0][0], dy = p[far][1] - p[0][1];
  double offLine = 0.0;
  for (int i = 0; i < n; ++i)
    offLine = std::max(
        offLine, std::fabs(dx * (p[i][1] - p[0][1]) - dy * (p[i][0] - p[0][0])) / farDistance);
  if (farDistance == 0.0 || offLine <= 1e-10 * farDistance)
    throw CTLException("The control points of a thin-plate spline lie on one line");
}

}  // namespace

void ThinPlateSpline::mBuild() {
  const int n = m_source.mRows();
  check_control_points(m_source);
  CDoubleMatrix l(n + 3, n + 3, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double r = std::hypot(m_source[i][0] - m_source[j][0], m_source[i][1] - m_source[j][1]);
      if (r < 1e-9)
        throw CTLException("Control points " + std::to_string(i + 1) + " and " +
                           std::to_string(j + 1) + " of a thin-plate spline coincide");
      l[i][j] = l[j][i] = thin_plate_kernel(r);
    }
    l[i][n] = l[n][i] = 1.0;
    l[i][n + 1] = l[n + 1][i] = m_source[i][0];
    l[i][n + 2] = l[n + 2][i] = m_source[i][1];
  }
  LUDecomposition lu(l);
  CDoubleMatrix identity(n + 3, n + 3, 0.0);
  for (int i = 0; i < n + 3; ++i) identity[i][i] = 1.0;
  CDoubleMatrix inverse = lu.mSolve(identity);
  bool usable = !inverse.mIsEmpty() && lu.mSmallestPivot() > 1e-14 * lu.mLargestPivot();
  for (int i = 0; usable && i < n + 3; ++i)
    for (int j = 0; j < n + 3; ++j)
      if (!std::isfinite(inverse[i][j])) {
        usable = false;
        break;
      }
  if (!usable) throw CTLException("The system of the thin-plate spline is singular");

  CDoubleMatrix s(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s[i][j] = inverse[i][j];
  CDoubleMatrix w = matrix_multiply(s, m_target);
  m_weights = w.mTranspose();
  CDoubleMatrix r(3, n);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < n; ++j) r[i][j] = inverse[n + i][j];
  CDoubleMatrix a = matrix_multiply(r, m_target);
  m_translation = CDoubleMatrix(2, 1);
  m_translation[0][0] = a[0][0];
  m_translation[1][0] = a[0][1];
  m_affine = CDoubleMatrix(2, 2);
  m_affine[0][0] = a[1][0];
  m_affine[0][1] = a[2][0];
  m_affine[1][0] = a[1][1];
  m_affine[1][1] = a[2][1];
  CDoubleMatrix e = matrix_multiply(matrix_multiply(m_target.mTranspose(), s), m_target);
  m_bendingEnergy = e[0][0] + e[1][1];
  m_count = n;
}

void ThinPlateSpline::mMap(double x, double y, double& mappedX, double& mappedY) const {
  if (m_count == 0) throw CTLException("The thin-plate spline has not been built");
  double sx = m_translation[0][0] + m_affine[0][0] * x + m_affine[0][1] * y;
  double sy = m_translation[1][0] + m_affine[1][0] * x + m_affine[1][1] * y;
  const double* w0 = m_weights[0];
  const double* w1 = m_weights[1];
  for (int i = 0; i < m_count; ++i) {
    // r^2 ln r as r^2 ln(r^2) / 2 saves a square root per control point.
    const double dx = x - m_source[i][0], dy = y - m_source[i][1];
    const double r2 = dx * dx + dy * dy;
    const double u = r2 < 1e-18 ? 0.0 : 0.5 * r2 * std::log(r2);
    sx += w0[i] * u;
    sy += w1[i] * u;
  }
  mappedX = sx;
  mappedY = sy;
}
