#include "numerics/thin_plate_spline.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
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

  // The system is solved for the points centred on their mean and scaled
  // into the unit disc. In pixels the kernel values (r^2 ln r) outgrow the
  // 1, x, y of the affine part by orders of magnitude, and the factorisation
  // would see a badly scaled matrix where the geometry is perfectly sound.
  // The spline itself does not change: scaling by s turns U(r) into
  // (U(r) - r^2 ln s) / s^2, and the r^2 term is affine in the query point
  // once the weights meet their side conditions, so it folds into the
  // affine part below.
  double cx = 0.0, cy = 0.0;
  for (int i = 0; i < n; ++i) {
    cx += m_source[i][0];
    cy += m_source[i][1];
  }
  cx /= n;
  cy /= n;
  double scale = 0.0;
  for (int i = 0; i < n; ++i)
    scale = std::max(scale, std::hypot(m_source[i][0] - cx, m_source[i][1] - cy));
  // The collinearity check has refused every set of points without spread.
  assert(scale > 0.0);

  try {
    mSolveScaled(cx, cy, scale);
  } catch (const std::bad_alloc&) {
    throw CTLException("Not enough memory for a thin-plate spline of " + std::to_string(n) +
                       " control points");
  }
}

void ThinPlateSpline::mSolveScaled(double cx, double cy, double scale) {
  const int n = m_source.mRows();
  const double inverseScale = 1.0 / scale;
  const int size = n + 3;
  Eigen::MatrixXd l(size, size), rhs(size, 2);
  std::vector<double> qx(static_cast<std::size_t>(n)), qy(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    qx[i] = (m_source[i][0] - cx) * inverseScale;
    qy[i] = (m_source[i][1] - cy) * inverseScale;
  }
  const double coincident = 1e-9 * 1e-9;
  for (int j = 0; j < n; ++j) {
    // Column j below the diagonal; the matrix is symmetric.
    double* column = l.col(j).data();
    column[j] = 0.0;
    for (int i = j + 1; i < n; ++i) {
      const double dx = m_source[i][0] - m_source[j][0], dy = m_source[i][1] - m_source[j][1];
      const double r2 = dx * dx + dy * dy;
      if (r2 < coincident)
        throw CTLException("Control points " + std::to_string(j + 1) + " and " +
                           std::to_string(i + 1) + " of a thin-plate spline coincide");
      const double sx = qx[i] - qx[j], sy = qy[i] - qy[j];
      const double rho2 = sx * sx + sy * sy;
      // r^2 ln r as r^2 ln(r^2) / 2 saves a square root per pair.
      column[i] = 0.5 * rho2 * std::log(rho2);
    }
    column[n] = 1.0;
    column[n + 1] = qx[j];
    column[n + 2] = qy[j];
  }
  l.bottomRightCorner(3, 3).setZero();
  for (int j = 1; j < size; ++j)
    for (int i = 0; i < std::min(j, n); ++i) l(i, j) = l(j, i);
  for (int i = 0; i < n; ++i) {
    rhs(i, 0) = m_target[i][0];
    rhs(i, 1) = m_target[i][1];
  }
  rhs.bottomRows(3).setZero();

  // The geometry is sound, so the system is regular; an exact zero pivot
  // or a solution that is not a number still stops the build.
  Eigen::PartialPivLU<Eigen::Ref<Eigen::MatrixXd>> lu(l);
  const Eigen::MatrixXd solution = lu.solve(rhs);
  if (!solution.allFinite() || (lu.matrixLU().diagonal().array() == 0.0).any())
    throw CTLException("The system of the thin-plate spline is singular");

  // Back to pixels: w = w' / s^2, the linear part a' / s, and the constant
  // absorbs the centring and the r^2 ln s term, whose weighted sum over the
  // control points is -ln s * sum w' |q|^2 for every query point.
  CDoubleMatrix weights(2, n), translation(2, 1), affine(2, 2);
  double energy = 0.0;
  for (int c = 0; c < 2; ++c) {
    double curvature = 0.0;
    for (int i = 0; i < n; ++i) {
      const double w = solution(i, c);
      weights[c][i] = w * inverseScale * inverseScale;
      curvature += w * (qx[i] * qx[i] + qy[i] * qy[i]);
      // trace(T' S T) with W = S T.
      energy += m_target[i][c] * weights[c][i];
    }
    const double ax = solution(n + 1, c) * inverseScale, ay = solution(n + 2, c) * inverseScale;
    affine[c][0] = ax;
    affine[c][1] = ay;
    translation[c][0] = solution(n, c) - ax * cx - ay * cy - std::log(scale) * curvature;
  }
  m_weights = weights;
  m_translation = translation;
  m_affine = affine;
  m_bendingEnergy = energy;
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
