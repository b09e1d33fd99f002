/*
 * Keeps a set of standard points with the chosen curve kind and axis options, and turns them into
 * a curve that can be evaluated, sampled and described. CInterpolate copies usable points, takes
 * logarithms where an axis asks for them and builds the regression for the kind. The regression
 * thus works in transformed units, and the evaluating methods convert x on the way in and y on the
 * way out. An unknown kind leaves m_regression null, which the methods check before using it.
 */
#include "numerics/standard_curve.h"

#include <algorithm>
#include <cmath>

#include "numerics/logistic_curve.h"
#include "numerics/spline_curves.h"

CStandard& CStandard::operator=(const CStandard& other) {
  if (this == &other) return *this;
  m_x = other.m_x;
  m_y = other.m_y;
  m_kind = other.m_kind;
  m_xLogarithmic = other.m_xLogarithmic;
  m_yLogarithmic = other.m_yLogarithmic;
  m_throughOrigin = other.m_throughOrigin;
  return *this;
}

void CStandard::mAddPoint(double x, double y) {
  m_x.push_back(x);
  m_y.push_back(y);
}

void CStandard::mClearPoints() {
  m_x.clear();
  m_y.clear();
}

// Both arrays must have room for all the points, since no size is passed.
void CStandard::mGetPoints(double* x, double* y) const {
  std::copy(m_x.begin(), m_x.end(), x);
  std::copy(m_y.begin(), m_y.end(), y);
}

// The order of the names fixes which number each belongs to; numbers outside 0 to 6 give null.
const char* CStandard::mKindName(int kind) {
  static const char* const kNames[] = {"Linear",        "Quadratic",      "Cubic",
                                       "Logistic",      "Point to Point", "Cubic Spline",
                                       "Elder Southern"};
  return kind >= 0 && kind <= 6 ? kNames[kind] : nullptr;
}

CInterpolate::CInterpolate(const CStandard& standard) : m_standard(standard) {
  std::vector<double> x, y;
  const size_t n = std::min(standard.m_x.size(), standard.m_y.size());
  for (size_t i = 0; i < n; ++i) {
    // A value with no usable logarithm drops the whole point, so x and y stay paired and
    // m_pointsUsed can be below the number of standards. The negated comparison drops NaN as well.
    if (standard.m_xLogarithmic == 1 && !(standard.m_x[i] > 1e-20)) continue;
    if (standard.m_yLogarithmic == 1 && !(standard.m_y[i] > 1e-20)) continue;
    x.push_back(standard.m_xLogarithmic == 1 ? std::log10(standard.m_x[i]) : standard.m_x[i]);
    y.push_back(standard.m_yLogarithmic == 1 ? std::log10(standard.m_y[i]) : standard.m_y[i]);
  }
  m_pointsUsed = static_cast<int32_t>(x.size());
  // The two vectors end with this constructor, so a regression must copy what it needs later, as
  // CLocalRegression does.
  const double* px = x.data();
  const double* py = y.data();
  // The through-origin option reaches only the linear fit; the quadratic and cubic fits are passed
  // false.
  switch (standard.m_kind) {
    case CStandard::eLinear:
      m_regression =
          std::make_unique<CLinearRegression>(px, py, m_pointsUsed, standard.m_throughOrigin != 0);
      break;
    case CStandard::eQuadratic:
      m_regression = std::make_unique<CQuadraticRegression>(px, py, m_pointsUsed, false);
      break;
    case CStandard::eCubic:
      m_regression = std::make_unique<CCubicRegression>(px, py, m_pointsUsed, false);
      break;
    case CStandard::eLogistic:
      m_regression = std::make_unique<CLogisticRegression>(px, py, m_pointsUsed);
      break;
    case CStandard::ePointToPoint:
      m_regression = std::make_unique<CPiecewiseLinearRegression>(px, py, m_pointsUsed);
      break;
    case CStandard::eCubicSpline:
      m_regression = std::make_unique<CCubicSplineRegression>(px, py, m_pointsUsed, 0.0);
      break;
    case CStandard::eElderSouthern:
      m_regression = std::make_unique<CElderSouthernRegression>(px, py, m_pointsUsed);
      break;
    default:
      break;
  }
}

CInterpolate::~CInterpolate() = default;

// code is written only when a regression exists but did not fit; otherwise the caller's value
// stays.
bool CInterpolate::mIsFitted(int* code) const {
  if (!m_regression) return false;
  if (m_regression->mIsFitted()) return true;
  if (code) *code = m_regression->mErrorCode();
  return false;
}

bool CInterpolate::mEvaluate(double x, double& y) const {
  if (!m_regression) return false;
  // With both axes logarithmic, x = 100 is evaluated at 2, and a curve value of 3 comes back as
  // 1000.
  if (m_standard.m_xLogarithmic == 1) {
    if (x < 1e-20) return false;
    x = std::log10(x);
  }
  const bool ok = m_regression->mEvaluate(x, y);
  if (ok && m_standard.m_yLogarithmic == 1) y = std::pow(10.0, y);
  return ok;
}

void CInterpolate::mSampleCurve(double* xs, double* ys, int count, double from, double to,
                                double& smallestY, double& largestY) const {
  // The limits start reversed so that the first sample replaces both; with no samples they are
  // returned that way.
  smallestY = 1.7976931348623157e308;
  largestY = -1.7976931348623157e308;
  if (count <= 0) return;
  const bool xLog = m_standard.m_xLogarithmic == 1;
  if (xLog && from <= 1e-20) from = 1e-20;
  // One sample sits at from; there is no step to divide out.
  const int intervals = count > 1 ? count - 1 : 1;
  // On a logarithmic axis the samples keep a constant ratio: 1 to 1000 with count 4 has 3
  // intervals and a step of 1, giving 1, 10, 100 and 1000.
  const double step = xLog ? std::log10(to / from) / intervals : (to - from) / intervals;
  double x = from;
  for (int k = 0; k < count; ++k) {
    if (xLog)
      x = from * std::pow(10.0, k * step);
    else if (k > 0)
      x += step;
    double at = x;
    if (xLog) at = std::log10(at <= 1e-20 ? 1e-20 : at);
    if (at < -1e20) at = -1e20;
    double y = 0;
    // A point the curve cannot give is 0 on either y axis: taken through
    // the logarithm, the 0 would come back as 1.
    const bool evaluated = m_regression && m_regression->mEvaluate(at, y);
    // The exponent is held to -20 to 20, so a steep curve cannot overflow the sampled y; mEvaluate
    // has no such limit. A failed sample's 0 also enters smallestY and largestY.
    if (!evaluated) y = 0;
    else if (m_standard.m_yLogarithmic == 1) y = std::pow(10.0, std::clamp(y, -20.0, 20.0));
    xs[k] = x;
    ys[k] = y;
    smallestY = std::min(smallestY, y);
    largestY = std::max(largestY, y);
  }
}

char* CInterpolate::mEquationText(const char* xName, const char* yName, char* buffer,
                                  int size) const {
  if (m_regression) return m_regression->mEquationText(xName, yName, buffer, size);
  // No curve of an unknown kind: say so rather than leave the buffer as it was.
  return regression_text(buffer, size, "%s", CRegression::mCodeText(-1));
}
