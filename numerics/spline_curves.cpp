/*
 * Fits standard curves that follow the points, either by straight segments or by a cubic spline,
 * and reads them in both directions. The shared base sorts the points by x, decides whether y
 * rises or falls and checks that it does so strictly. The derived constructors then withdraw
 * m_fitted when the count, the order of y or the spline solution rules a curve out. Inversion
 * first asks mFindSegment for the segment holding y and solves within it, which is why it depends
 * on y being monotonic.
 */
#include "numerics/spline_curves.h"

#include <algorithm>
#include <cmath>
#include <utility>

CLocalRegression::CLocalRegression(const double* x, const double* y, int n) : CRegression(x, y, n) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < n; ++i) points.emplace_back(x[i], y[i]);
  std::sort(points.begin(), points.end(),
            [](const auto& l, const auto& r) { return l.first < r.first; });
  for (const auto& p : points) {
    m_x.push_back(p.first);
    m_y.push_back(p.second);
  }
  if (n > 0) {
    // The two ends decide the direction, and the loop below holds each neighbouring pair to it.
    // Equal ends count as falling and then fail the strict test as soon as there are two points.
    m_increasing = m_y.front() < m_y.back();
    if (!m_increasing) {
      m_yMin = m_y.back();
      m_yMax = m_y.front();
    }
    for (int i = 0; i + 1 < n; ++i) {
      if (m_increasing ? !(m_y[i] < m_y[i + 1]) : !(m_y[i] > m_y[i + 1])) {
        m_monotonic = false;
        break;
      }
    }
  }
  m_fitted = true;
  if (!m_monotonic) m_errorCode = 1;
}

char* CLocalRegression::mEquationText(const char*, const char*, char* buffer, int size) const {
  if (!m_fitted) return mErrorText(buffer, size);
  return regression_text(buffer, size, "%s", "A single equation is not available for this method");
}

// An inner standard's own y belongs to the segment that ends at it. A y equal to the lowest or
// highest standard already sets code 6. On a falling curve the low end is the last segment, n - 2.
int CLocalRegression::mFindSegment(double y) {
  const int n = static_cast<int>(m_y.size());
  if (!m_fitted || !m_monotonic || n < 2) return 0;
  if (y <= m_yMin) {
    m_errorCode = 6;
    return m_increasing ? 0 : n - 2;
  }
  if (y >= m_yMax) {
    m_errorCode = 6;
    return m_increasing ? n - 2 : 0;
  }
  for (int i = 0; i + 1 < n; ++i) {
    if (m_increasing ? (m_y[i] < y && y <= m_y[i + 1]) : (m_y[i] > y && y >= m_y[i + 1])) return i;
  }
  return 0;
}

// Point to point -------------------------------------------------------------

CPiecewiseLinearRegression::CPiecewiseLinearRegression(const double* x, const double* y, int n)
    : CLocalRegression(x, y, n) {
  if (n <= 1) {
    m_errorCode = 2;
    m_fitted = false;
  } else if (!m_monotonic) {
    m_errorCode = 1;
    m_fitted = false;
  }
}

// Outside the standards the curve stays flat at the end values, whereas mInvert extends the end
// segments.
bool CPiecewiseLinearRegression::mEvaluate(double x, double& y) const {
  if (!m_fitted) return false;
  const int n = static_cast<int>(m_x.size());
  if (x <= m_x[0]) {
    y = m_y[0];
    return true;
  }
  if (x >= m_x[n - 1]) {
    y = m_y[n - 1];
    return true;
  }
  // x lies strictly between the first and last point here, so a segment is found; one of zero
  // width cannot match.
  int i = 0;
  while (i + 1 < n && !(m_x[i] < x && x <= m_x[i + 1])) ++i;
  const double width = m_x[i + 1] - m_x[i];
  if (std::fabs(width) <= 1e-10) return false;
  y = m_y[i] + (m_y[i + 1] - m_y[i]) * (x - m_x[i]) / width;
  return true;
}

bool CPiecewiseLinearRegression::mInvert(double y, double& x) {
  m_errorCode = 0;
  if (!m_fitted) {
    m_errorCode = 7;
    return false;
  }
  // Beyond the ends this still succeeds, with code 6 left set. With points (0, 0) and (1, 10), y =
  // 20 gives segment 0 and x = 0 + 1 * 20 / 10 = 2.
  const int i = mFindSegment(y);
  const double rise = m_y[i + 1] - m_y[i];
  if (std::fabs(rise) > 1e-10) {
    x = m_x[i] + (m_x[i + 1] - m_x[i]) * (y - m_y[i]) / rise;
    return true;
  }
  m_errorCode = 7;
  return false;
}

// Cubic spline ---------------------------------------------------------------

CCubicSplineRegression::CCubicSplineRegression(const double* x, const double* y, int n, double s)
    : CLocalRegression(x, y, n), m_smoothing(s) {
  // The count is tested before mSmooth runs, because that writes n entries into arrays of kKnots;
  // 5 to 95 points are accepted.
  if (n <= 4) {
    m_errorCode = 2;
    m_fitted = false;
  } else if (n >= kKnots) {
    m_errorCode = 3;
    m_fitted = false;
  } else if (!m_monotonic) {
    m_errorCode = 1;
    m_fitted = false;
  } else if (!mSmooth()) {
    m_errorCode = 4;
    m_fitted = false;
  }
}

// Reinsch's smoothing spline (Numer. Math. 10, 1967), with the weight of each
// standard |y|. With S = 0 the first test ends at p = 0 and this is the
// natural cubic spline through the points.
bool CCubicSplineRegression::mSmooth() {
  const int n = static_cast<int>(m_x.size());
  // Two standards at the same x would make a divisor below zero.
  for (int i = 0; i + 1 < n; ++i)
    if (m_x[i + 1] - m_x[i] == 0.0) return false;
  // Work arrays indexed from -2 to n + 1, all zero to begin with.
  const int offset = 2;
  std::vector<double> work(7 * (n + 4), 0.0);
  double* r = work.data() + offset;
  double* r1 = r + (n + 4);
  double* r2 = r1 + (n + 4);
  double* t = r2 + (n + 4);
  double* t1 = t + (n + 4);
  double* u = t1 + (n + 4);
  double* v = u + (n + 4);
  std::vector<double> dy(n), qa(n + 2, 0.0), qb(n + 2, 0.0), qc(n + 2, 0.0), qd(n + 2, 0.0);
  for (int i = 0; i < n; ++i) dy[i] = std::fabs(m_y[i]);
  const double* x = m_x.data();
  const double* y = m_y.data();
  const int m1 = 1, m2 = n - 2;

  double h = x[m1] - x[0];
  double f = (y[m1] - y[0]) / h;
  double g = 0, e = 0;
  // Sets up the linear system for the quadratic coefficients: qa holds the changes of slope at the
  // inner points, t and t1 the tridiagonal part from the spacings, and r2, r1, r the second
  // differences weighted with dy.
  for (int i = m1; i <= m2; ++i) {
    g = h;
    h = x[i + 1] - x[i];
    e = f;
    f = (y[i + 1] - y[i]) / h;
    qa[i] = f - e;
    t[i] = (g + h) * 0.6666666666666666;
    t1[i] = h * 0.3333333333333333;
    r2[i] = dy[i - 1] / g;
    r[i] = dy[i + 1] / h;
    r1[i] = -dy[i] / g - dy[i] / h;
  }
  // The three diagonals of the symmetric matrix that p multiplies: the main one and the two beside
  // it.
  for (int i = m1; i <= m2; ++i) {
    qb[i] = r[i] * r[i] + r1[i] * r1[i] + r2[i] * r2[i];
    qc[i] = r[i] * r1[i + 1] + r1[i] * r2[i + 1];
    qd[i] = i + 2 < n ? r[i] * r2[i + 2] : 0.0;
  }
  // Starting at -S keeps the second stopping test from ending the first pass, where p and
  // therefore current are 0, when S is positive.
  double p = 0, previous = -m_smoothing;
  for (int iteration = 0; iteration < 200; ++iteration) {
    f = g = h = 0;
    // Factors the five-diagonal matrix and carries the right side forward; r keeps the reciprocal
    // pivots. The loop after it substitutes backwards and leaves the solution in u, with u zero at
    // both end points.
    for (int i = m1; i <= m2; ++i) {
      r1[i - 1] = f * r[i - 1];
      r2[i - 2] = g * r[i - 2];
      r[i] = 1 / (p * qb[i] + t[i] - f * r1[i - 1] - g * r2[i - 2]);
      u[i] = qa[i] - r1[i - 1] * u[i - 1] - r2[i - 2] * u[i - 2];
      f = p * qc[i] + t1[i] - h * r1[i - 1];
      g = h;
      h = qd[i] * p;
    }
    for (int i = m2; i >= m1; --i) u[i] = r[i] * u[i] - r1[i] * u[i + 1] - r2[i] * u[i + 2];
    e = h = 0;
    // v times p is the distance the curve moves from a point, so e * p * p is the sum of the
    // squared distances, each divided by its dy.
    for (int i = 0; i <= m2; ++i) {
      g = h;
      h = (u[i + 1] - u[i]) / (x[i + 1] - x[i]);
      v[i] = (h - g) * dy[i] * dy[i];
      e += v[i] * (h - g);
    }
    g = v[n - 1] = -h * dy[n - 1] * dy[n - 1];
    e -= g * h;
    const double current = e * p * p;
    if (current >= 0.9999 * m_smoothing || 0.9999 * current <= previous) break;
    f = 0;
    h = (v[m1] - v[0]) / (x[m1] - x[0]);
    for (int i = m1; i <= m2; ++i) {
      g = h;
      h = (v[i + 1] - v[i]) / (x[i + 1] - x[i]);
      g = h - g - r1[i - 1] * r[i - 1] - r2[i - 2] * r[i - 2];
      f += g * r[i] * g;
      r[i] = g;
    }
    h = e - p * f;
    if (h <= 0) break;
    p += (m_smoothing - current) / (p + h * std::sqrt(m_smoothing / e));
    previous = current;
  }
  for (int i = 0; i < n; ++i) {
    // With p = 0 the curve keeps y itself and passes through the points.
    m_a[i] = y[i] - p * v[i];
    m_c[i] = u[i];
  }
  // d makes the second derivative meet that of the next point, and b makes the segment end at the
  // next a.
  for (int i = 0; i < n - 1; ++i) {
    const double hi = x[i + 1] - x[i];
    m_d[i] = (m_c[i + 1] - m_c[i]) / (3 * hi);
    m_b[i] = (m_a[i + 1] - m_a[i]) / hi - (hi * m_d[i] + m_c[i]) * hi;
  }
  // The last entry is no segment between points but the continuation past the last one. It takes
  // over value and slope from the end of the segment before, so mEvaluate runs on without a step.
  const double last = x[n - 1] - x[n - 2];
  m_d[n - 1] = m_d[n - 2];
  m_c[n - 1] = u[n - 1];
  m_b[n - 1] = last * (m_c[n - 1] + m_c[n - 2]) + m_b[n - 2];
  m_a[n - 1] = ((m_d[n - 2] * last + m_c[n - 2]) * last + m_b[n - 2]) * last + m_a[n - 2];
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(m_a[i]) || !std::isfinite(m_b[i]) || !std::isfinite(m_c[i]) ||
        !std::isfinite(m_d[i]))
      return false;
  return true;
}

bool CCubicSplineRegression::mEvaluate(double x, double& y) const {
  if (!m_fitted) return false;
  const int n = static_cast<int>(m_x.size());
  int i = 0;
  // Below the first point segment 0 is used with a negative t, and from the last point on the
  // extra entry n - 1, so this curve extrapolates at both ends.
  if (x >= m_x[n - 1])
    i = n - 1;
  else if (x >= m_x[1])
    while (i + 1 < n && m_x[i + 1] <= x) ++i;
  const double t = x - m_x[i];
  y = ((m_d[i] * t + m_c[i]) * t + m_b[i]) * t + m_a[i];
  return true;
}

bool CCubicSplineRegression::mInvert(double y, double& x) {
  m_errorCode = 0;
  if (!m_fitted || !m_monotonic) {
    m_errorCode = 7;
    return false;
  }
  const int i = mFindSegment(y);
  const double width = m_x[i + 1] - m_x[i];
  double t = 0;
  if (regression_cubic_root(m_a[i], m_b[i], m_c[i], m_d[i], y, width / 2, t) != 0) t = -1;
  x = m_x[i] + t;
  const double first = m_y[i], second = m_y[i + 1];
  if (std::min(first, second) <= y && y <= std::max(first, second)) return true;
  // For y beyond the end standards, the root counts only if it lies on the outer side of the end
  // segment: on a rising curve a y below the first point needs an x at or left of it.
  const bool rising = first < second;
  if ((rising ? y < first : y > first) && x <= m_x[i]) return true;
  if ((rising ? y > second : y < second) && x >= m_x[i + 1]) return true;
  return false;
}
