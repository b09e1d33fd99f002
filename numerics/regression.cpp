#include "numerics/regression.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

const double kHuge = 1.7976931348623157e308;
// Below this share of the other terms the square term of a quadratic curve
// is left out of its inverse.
const double kNegligibleSquare = 1e-10;
// Fewest standards of an Elder-Southern curve, and the 1 - r^2 of x against
// y below which its standards count as lying on one line.
const int kElderSouthernMinimum = 3;
// Relative rounding of a polynomial's coefficients moved from powers of
// x - mean to powers of x: some 64 units in the last place.
const double kExpansionRounding = 64 * 2.220446049250313e-16;
const double kElderSouthernSingular = 1e-12;

// Sums of one regressor f against one response e, after a transformation of
// the points: 1 (x, y), 2 (x^2, y), 3 (x^3, y), 4 (x^2, x), 5 (x^3, x), 6 (x^3, x^2).
// The transformations act on x - shift. The centred sums are taken about the
// means in a second pass: the textbook sum f^2 - (sum f)^2 / n cancels away
// the digits of x values that sit far from 0.
struct LeastSquares {
  double slope = 0, intercept = 0, r = 0;
  double meanF = 0, meanE = 0, sff = 0, see = 0;
  double minF = 0, maxF = 0, minE = 0, maxE = 0;
};

// The power of x that each transformation takes as f and as e (0: e is y).
const int kTransformationPowers[7][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 1}, {3, 1}, {3, 2}};

double power_of(double x, int power) { return power == 1 ? x : power == 2 ? x * x : x * x * x; }

void transformed(double x, double y, int transformation, double& f, double& e) {
  const int* powers = kTransformationPowers[transformation];
  f = power_of(x, powers[0]);
  e = powers[1] == 0 ? y : power_of(x, powers[1]);
}

bool least_squares(const double* x, const double* y, int n, int transformation, double shift,
                   LeastSquares& out) {
  if (n <= 0 || transformation < 1 || transformation > 6) return false;
  double sf = 0, se = 0;
  out.minF = out.minE = kHuge;
  out.maxF = out.maxE = -kHuge;
  for (int i = 0; i < n; ++i) {
    double f, e;
    transformed(x[i] - shift, y[i], transformation, f, e);
    sf += f;
    se += e;
    if (f < out.minF) out.minF = f;
    if (f > out.maxF) out.maxF = f;
    if (e < out.minE) out.minE = e;
    if (e > out.maxE) out.maxE = e;
  }
  const double meanF = sf / n, meanE = se / n;
  double sff = 0, see = 0, sfe = 0;
  for (int i = 0; i < n; ++i) {
    double f, e;
    transformed(x[i] - shift, y[i], transformation, f, e);
    sff += (f - meanF) * (f - meanF);
    see += (e - meanE) * (e - meanE);
    sfe += (f - meanF) * (e - meanE);
  }
  if (std::fabs(sff) < 1e-20) return false;
  out.slope = sfe / sff;
  out.intercept = meanE - meanF * out.slope;
  const double root = std::sqrt(sff * see);
  if (root < 1e-20)
    out.r = see < 1e-20 ? 1.0 : 0.0;
  else
    out.r = sfe / root;
  if (n > 2) out.r = std::fmax(-1.0, std::fmin(1.0, out.r));
  out.meanF = meanF;
  out.meanE = meanE;
  out.sff = sff;
  out.see = see;
  return true;
}

double mean_of(const double* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i];
  return sum / n;
}

// The coefficients of the polynomial sum d[k] (x - m)^k in powers of x. A
// coefficient that the rounding of its own terms can not tell from 0 is 0:
// y = x^2 through (1, 1), (2, 4), (3, 9) reads "+ 0 Vol + 0", not 1.6E-15.
void expand_about(const double* d, int degree, double m, double* c) {
  assert(degree >= 1 && degree <= 3);
  for (int k = 0; k <= degree; ++k) c[k] = 0;
  // Horner's rule on polynomials: c = (...(d[deg] (x - m) + d[deg-1]) (x - m) ...) + d[0].
  for (int k = degree; k >= 0; --k) {
    for (int j = degree; j >= 1; --j) c[j] = c[j - 1] - m * c[j];
    c[0] = -m * c[0] + d[k];
  }
  // The same expansion on magnitudes bounds the terms each c[k] sums.
  double bound[4] = {0, 0, 0, 0};
  for (int k = degree; k >= 0; --k) {
    for (int j = degree; j >= 1; --j) bound[j] = bound[j - 1] + std::fabs(m) * bound[j];
    bound[0] = std::fabs(m) * bound[0] + std::fabs(d[k]);
  }
  for (int k = 0; k <= degree; ++k)
    if (std::fabs(c[k]) <= kExpansionRounding * bound[k]) c[k] = 0;
}

}  // namespace

char* regression_text(char* buffer, int size, const char* format, ...) {
  if (!buffer || size <= 0) return buffer;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  return buffer;
}

char regression_sign(double value) { return value < 0 ? '-' : '+'; }

CRegression::CRegression(const double* x, const double* y, int n) : m_count(n) {
  m_xMin = m_yMin = kHuge;
  m_xMax = m_yMax = -kHuge;
  for (int i = 0; i < n; ++i) {
    if (x[i] < m_xMin) m_xMin = x[i];
    if (x[i] > m_xMax) m_xMax = x[i];
    if (y[i] < m_yMin) m_yMin = y[i];
    if (y[i] > m_yMax) m_yMax = y[i];
  }
}

void CRegression::mGetCoefficients(double*) const {}

double CRegression::mGoodnessOfFit() const { return -1.0; }

const char* CRegression::mCodeText(int code) {
  switch (code) {
    case 0:
      return "";
    case 1:
      return "Unable to calculate regression: Data must be monotonic";
    case 2:
      return "Unable to calculate regression: Too few data points";
    case 3:
      return "Unable to calculate regression: Too many data points";
    case 4:
      return "Unable to calculate regression: Internal math error";
    case 5:
      return "Multiple solutions were found.";
    case 6:
      return "The y value is below YMin or above YMax.";
    case 7:
      return "There is no real root";
    default:
      return "Unable to calculate regression";
  }
}

char* CRegression::mErrorText(char* buffer, int size) const {
  return regression_text(buffer, size, "%s", m_fitted ? "" : mCodeText(m_errorCode));
}

void CRegression::mCheckYRange(double y) {
  if (y < m_yMin || y > m_yMax) m_errorCode = 6;
}

// Linear ---------------------------------------------------------------------

CLinearRegression::CLinearRegression(const double* x, const double* y, int n, bool throughOrigin)
    : CRegression(x, y, n) {
  if (n < 2) {
    m_errorCode = 2;
    return;
  }
  LeastSquares ls;
  if (!least_squares(x, y, n, 1, 0.0, ls)) {
    m_errorCode = 4;
    return;
  }
  if (throughOrigin) {
    double sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
      sxy += x[i] * y[i];
      sxx += x[i] * x[i];
    }
    m_a0 = 0;
    m_a1 = sxy / sxx;
    m_goodness = -1;
  } else {
    m_a0 = ls.intercept;
    m_a1 = ls.slope;
    m_goodness = ls.r * ls.r;
  }
  m_fitted = true;
}

void CLinearRegression::mGetCoefficients(double* out) const {
  out[0] = m_a0;
  out[1] = m_a1;
}

bool CLinearRegression::mEvaluate(double x, double& y) const {
  if (!m_fitted) return false;
  y = m_a0 + m_a1 * x;
  return true;
}

bool CLinearRegression::mInvert(double y, double& x) {
  m_errorCode = 0;
  if (!m_fitted) {
    m_errorCode = 7;
    return false;
  }
  mCheckYRange(y);
  if (std::fabs(m_a1) > 1e-10) {
    x = (y - m_a0) / m_a1;
    return true;
  }
  m_errorCode = 7;
  return false;
}

char* CLinearRegression::mEquationText(const char* xName, const char* yName, char* buffer,
                                       int size) const {
  if (!m_fitted) return mErrorText(buffer, size);
  return regression_text(buffer, size, "%s = %.3G * %s %c %.3G", yName, m_a1, xName,
                         regression_sign(m_a0), std::fabs(m_a0));
}

// Quadratic ------------------------------------------------------------------

CQuadraticRegression::CQuadraticRegression(const double* x, const double* y, int n, bool)
    : CRegression(x, y, n) {
  if (n < 3) {
    m_errorCode = 2;
    return;
  }
  // The fit runs on u = x - mean x: x and x^2 of volumes far from 0 are
  // correlated to within rounding, u and u^2 are not. The curve is the same.
  const double mean = mean_of(x, n);
  LeastSquares s1, s2, s4;
  if (!least_squares(x, y, n, 1, mean, s1) || !least_squares(x, y, n, 2, mean, s2) ||
      !least_squares(x, y, n, 4, mean, s4)) {
    m_errorCode = 4;
    return;
  }
  const double r1 = s1.r, r2 = s2.r, r12 = s4.r;
  const double denominator = 1 - r12 * r12;
  if (denominator <= 1e-20) {
    m_errorCode = 4;
    return;
  }
  const double beta1 = (r1 - r12 * r2) / denominator;
  const double beta2 = (r2 - r12 * r1) / denominator;
  double d[3];
  d[1] = beta1 * std::sqrt(s1.see / s1.sff);
  d[2] = beta2 * std::sqrt(s1.see / s2.sff);
  d[0] = s1.meanE - d[1] * s1.meanF - d[2] * s2.meanF;
  expand_about(d, 2, mean, m_c);
  m_goodness = beta1 * r1 + beta2 * r2;
  m_meanX = mean;
  m_fitted = true;
}

void CQuadraticRegression::mGetCoefficients(double* out) const {
  for (int i = 0; i < 3; ++i) out[i] = m_c[i];
}

bool CQuadraticRegression::mEvaluate(double x, double& y) const {
  if (!m_fitted) return false;
  y = (m_c[2] * x + m_c[1]) * x + m_c[0];
  return true;
}

bool CQuadraticRegression::mInvert(double y, double& x) {
  m_errorCode = 0;
  if (!m_fitted) {
    m_errorCode = 7;
    return false;
  }
  mCheckYRange(y);
  // The square term is left out when it adds less than kNegligibleSquare of
  // the other two terms anywhere over the standards. A bare bound on c2
  // would drop the curvature of every curve over volumes in the millions.
  const double reach = std::fmax(std::fabs(m_xMin), std::fabs(m_xMax));
  if (std::fabs(m_c[2]) * reach * reach <
      kNegligibleSquare * (std::fabs(m_c[1]) * reach + std::fabs(m_c[0]))) {
    if (std::fabs(m_c[1]) < 1e-20) return false;
    x = (y - m_c[0]) / m_c[1];
    return true;
  }
  const double disc = m_c[1] * m_c[1] - 4 * m_c[2] * (m_c[0] - y);
  if (disc < 0) {
    m_errorCode = 7;
    return false;
  }
  // The root that adds two terms of one sign comes from the textbook form,
  // the other from the product of the roots, (c0 - y) / c2: the textbook
  // form would cancel it away when c2 is small.
  const double root = std::sqrt(disc);
  double first, second;
  if (m_c[1] >= 0) {
    const double q = -(m_c[1] + root) / 2;
    first = q / m_c[2];
    second = q != 0 ? (m_c[0] - y) / q : 0.0;
  } else {
    const double q = (root - m_c[1]) / 2;
    second = q / m_c[2];
    first = (m_c[0] - y) / q;
  }
  x = std::fabs(second - m_meanX) < std::fabs(first - m_meanX) ? second : first;
  return true;
}

char* CQuadraticRegression::mEquationText(const char* xName, const char* yName, char* buffer,
                                          int size) const {
  if (!m_fitted) return mErrorText(buffer, size);
  return regression_text(buffer, size, "%s = %.3G * (%s)^2 %c %.3G %s %c %.3G", yName, m_c[2],
                         xName, regression_sign(m_c[1]), std::fabs(m_c[1]), xName,
                         regression_sign(m_c[0]), std::fabs(m_c[0]));
}

// Cubic ----------------------------------------------------------------------

CCubicRegression::CCubicRegression(const double* x, const double* y, int n, bool)
    : CRegression(x, y, n) {
  if (n < 4) {
    m_errorCode = 2;
    return;
  }
  // On u = x - mean x, as the quadratic: the correlation matrix of x, x^2
  // and x^3 turns singular to rounding long before the data does.
  const double mean = mean_of(x, n);
  LeastSquares s[7];
  for (int t = 1; t <= 6; ++t)
    if (!least_squares(x, y, n, t, mean, s[t])) {
      m_errorCode = 4;
      return;
    }
  const double r1y = s[1].r, r2y = s[2].r, r3y = s[3].r;
  const double r12 = s[4].r, r13 = s[5].r, r23 = s[6].r;
  const double det = 1 + 2 * r12 * r13 * r23 - r12 * r12 - r13 * r13 - r23 * r23;
  if (det <= 1e-20) {
    m_errorCode = 4;
    return;
  }
  const double b1 =
      (r13 * (r23 * r2y - r3y) + r12 * (r23 * r3y - r2y) + (1 - r23 * r23) * r1y) / det;
  const double b2 =
      (r23 * (r13 * r1y - r3y) + r12 * (r13 * r3y - r1y) + (1 - r13 * r13) * r2y) / det;
  const double b3 =
      (r23 * (r12 * r1y - r2y) + r13 * (r12 * r2y - r1y) + (1 - r12 * r12) * r3y) / det;
  const double syy = s[1].see;
  double d[4];
  d[1] = b1 * std::sqrt(syy / s[1].sff);
  d[2] = b2 * std::sqrt(syy / s[2].sff);
  d[3] = b3 * std::sqrt(syy / s[3].sff);
  d[0] = s[1].meanE - d[1] * s[1].meanF - d[2] * s[2].meanF - d[3] * s[3].meanF;
  expand_about(d, 3, mean, m_c);
  m_goodness = b1 * r1y + b2 * r2y + b3 * r3y;
  m_meanX = mean;
  m_fitted = true;
}

void CCubicRegression::mGetCoefficients(double* out) const {
  for (int i = 0; i < 4; ++i) out[i] = m_c[i];
}

bool CCubicRegression::mEvaluate(double x, double& y) const {
  if (!m_fitted) return false;
  y = ((m_c[3] * x + m_c[2]) * x + m_c[1]) * x + m_c[0];
  return true;
}

int regression_cubic_root(double c0, double c1, double c2, double c3, double y, double near,
                          double& x) {
  double root = 0;
  if (std::fabs(c3) < 1e-20) {
    const double disc = c1 * c1 - 4 * c2 * (c0 - y);
    if (disc < 0) return 7;
    if (std::fabs(c2) < 1e-20) {
      if (std::fabs(c1) <= 1e-10) return 7;
      root = (y - c0) / c1;
    } else {
      const double first = (-c1 - std::sqrt(disc)) / (2 * c2);
      const double second = (std::sqrt(disc) - c1) / (2 * c2);
      root = (std::fabs(second - near) < std::fabs(first - near) && second > 0) ? second : first;
    }
  } else {
    const double a = c2 / c3, b = c1 / c3, c = (c0 - y) / c3;
    const double q = (a * a - 3 * b) * 0.1111111111111111;
    const double r = (2 * a * a * a - 9 * a * b + 27 * c) * 0.018518518518518517;
    const double q3 = q * q * q;
    if (q3 - r * r < 0) {
      const double w = std::pow(std::sqrt(r * r - q3) + std::fabs(r), 0.3333333333333333);
      root = r >= 0 ? -a / 3 - (w + q / w) : -a / 3 + (w + q / w);
    } else if (q <= 0) {
      // Q = R = 0: one triple root; the angle below would divide by zero.
      root = -a / 3;
    } else {
      // Rounding can push the cosine a hair past 1 for a double root.
      const double cosine = std::fmax(-1.0, std::fmin(1.0, r / std::sqrt(q3)));
      const double theta = std::acos(cosine);
      const double roots[3] = {-2 * std::sqrt(q) * std::cos(theta / 3) - a / 3,
                               -2 * std::sqrt(q) * std::cos((theta + 6.283185308) / 3) - a / 3,
                               -2 * std::sqrt(q) * std::cos((theta + 12.566370616) / 3) - a / 3};
      root = roots[0];
      for (int i = 1; i < 3; ++i)
        if (std::fabs(roots[i] - near) < std::fabs(root - near)) root = roots[i];
    }
  }
  if (!std::isfinite(root)) return 4;
  x = root;
  return 0;
}

bool CCubicRegression::mInvert(double y, double& x) {
  m_errorCode = 0;
  if (!m_fitted) {
    m_errorCode = 7;
    return false;
  }
  mCheckYRange(y);
  const int code = regression_cubic_root(m_c[0], m_c[1], m_c[2], m_c[3], y, m_meanX, x);
  if (code != 0) m_errorCode = code;
  return code == 0;
}

char* CCubicRegression::mEquationText(const char* xName, const char* yName, char* buffer,
                                      int size) const {
  if (!m_fitted) return mErrorText(buffer, size);
  return regression_text(buffer, size, "%s = %.3G * (%s)^3 %c %.3G * (%s)^2 %c %.3G * %s %c %.3G",
                         yName, m_c[3], xName, regression_sign(m_c[2]), std::fabs(m_c[2]), xName,
                         regression_sign(m_c[1]), std::fabs(m_c[1]), xName, regression_sign(m_c[0]),
                         std::fabs(m_c[0]));
}

// Elder-Southern -------------------------------------------------------------

CElderSouthernRegression::CElderSouthernRegression(const double* x, const double* y, int n)
    : CRegression(x, y, n) {
  // Three constants need three standards: through two points passes a
  // whole family of hyperbolas, and the solve below would pick one by
  // rounding.
  if (n < kElderSouthernMinimum) {
    m_errorCode = 2;
    return;
  }
  double mx = 0, my = 0, mxy = 0;
  for (int i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
    mxy += x[i] * y[i];
  }
  mx /= n;
  my /= n;
  mxy /= n;
  double a = 0, b = 0, c = 0, p = 0, q = 0;
  for (int i = 0; i < n; ++i) {
    const double dx = x[i] - mx, dy = y[i] - my, pi = x[i] * y[i] - mxy;
    a += dx * dx;
    b += dy * dy;
    c += dx * dy;
    p += dx * pi;
    q += dy * pi;
  }
  // M / (A B) is 1 - r^2 of x against y: standards on one straight line
  // leave the regression of x y on x and y singular at any scale.
  const double m = a * b - c * c;
  if (std::fabs(m) < 1e-20 || m <= kElderSouthernSingular * a * b) {
    m_errorCode = 4;
    return;
  }
  const double x0 = (q * a - p * c) / m;
  if (std::fabs(x0) < 1e-20) {
    m_errorCode = 4;
    return;
  }
  const double y0 = (p * b - q * c) / m;
  const double v = (x[0] - x0) * (y[0] - y0);
  double deviation = 0;
  for (int i = 0; i < n; ++i) deviation += (x[i] - x0) * (y[i] - y0) - v;
  const double k = v + deviation / n;
  m_k = k;
  m_y0 = y0;
  m_intercept = y0 - k / x0;
  if (std::fabs(k / x0) < 1e-10) {
    // A vanishing K leaves no hyperbola (y would be the constant Y0); say
    // why instead of failing without a reason.
    m_errorCode = 4;
    return;
  }
  m_x0 = x0;
  m_slope = -x0 / k;
  m_fitted = true;
}

void CElderSouthernRegression::mGetCoefficients(double* out) const {
  out[0] = m_k;
  out[1] = m_y0;
  out[2] = m_intercept;
  out[3] = m_x0;
  out[4] = m_slope;
}

bool CElderSouthernRegression::mEvaluate(double x, double& y) const {
  if (!m_fitted || std::fabs(x - m_x0) < 1e-10) return false;
  y = m_k / (x - m_x0) + m_y0;
  return true;
}

bool CElderSouthernRegression::mInvert(double y, double& x) {
  m_errorCode = 0;
  if (!m_fitted) {
    m_errorCode = 7;
    return false;
  }
  if (std::fabs(y - m_y0) < 1e-10) {
    m_errorCode = 7;
    return false;
  }
  mCheckYRange(y);
  x = m_k / (y - m_y0) + m_x0;
  return true;
}

char* CElderSouthernRegression::mEquationText(const char* xName, const char* yName, char* buffer,
                                              int size) const {
  if (!m_fitted) return mErrorText(buffer, size);
  return regression_text(buffer, size, " (%s %c %.3G) * ( %s %c %.3G) = %.3G", yName,
                         regression_sign(-m_y0), std::fabs(m_y0), xName, regression_sign(-m_x0),
                         std::fabs(m_x0), m_k);
}
