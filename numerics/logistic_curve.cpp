#include "numerics/logistic_curve.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Weighted straight line u = intercept + slope * t from running sums.
struct WeightedLine {
  double sw = 0, swt = 0, swt2 = 0, swu = 0, swtu = 0;

  void add(double t, double u, double w) {
    sw += w;
    swt += w * t;
    swt2 += w * t * t;
    swu += w * u;
    swtu += w * t * u;
  }
  void solve(double& slope, double& intercept) const {
    double meanT = 0, meanU = 0;
    if (std::fabs(sw) >= 1e-20) {
      meanT = swt / sw;
      meanU = swu / sw;
    }
    const double stt = swt2 - swt * meanT;
    slope = std::fabs(stt) < 1e-20 ? 0.0 : (swtu - swt * meanU) / stt;
    intercept = meanU - meanT * slope;
  }
};

double logistic(double eta) { return 1.0 / (1.0 + std::exp(-eta)); }

// Reweighting passes of the fit: at least kMinPasses, at most kMaxPasses,
// and done between the two once a pass moves the curve by less than
// kSettled (relative). The passes converge linearly, slowly where the
// standards stop short of a plateau (some 2,000 passes for six standards on
// the rising half of the curve); a pass costs one exponential per standard.
const int kMinPasses = 4;
const int kMaxPasses = 10000;
const double kSettled = 1e-10;

}  // namespace

CLogisticRegression::CLogisticRegression(const double* x, const double* y, int n)
    : CRegression(x, y, n) {
  std::vector<double> xs, ys;
  for (int i = 0; i < n; ++i)
    if (x[i] >= 1e-10) {
      xs.push_back(x[i]);
      ys.push_back(y[i]);
    }
  m_count = static_cast<int32_t>(xs.size());
  if (m_count <= 4) {
    m_errorCode = 2;
    return;
  }
  bool ok = false;
  try {
    ok = mFit(xs.data(), ys.data(), m_count);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    m_errorCode = 4;
    return;
  }
  m_fitted = true;
}

bool CLogisticRegression::mFit(const double* x, const double* y, int n) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < n; ++i) points.emplace_back(x[i] < 1e-20 ? 1e-6 : std::min(x[i], 1e7), y[i]);
  std::sort(points.begin(), points.end(),
            [](const auto& l, const auto& r) { return l.first < r.first; });
  double a = points.front().second;
  double d = points.back().second;
  if (std::fabs(a - d) < 1e-20) return false;
  std::vector<double> t(n), v(n);
  for (int i = 0; i < n; ++i) {
    t[i] = std::log(points[i].first);
    v[i] = points[i].second;
  }

  double slope = 0, offset = 0;
  {
    WeightedLine line;
    for (int i = 0; i < n; ++i) {
      if (t[i] < -23 || t[i] > 23) continue;
      const double f = (v[i] - d) / (a - d);
      if (f < 0.05 || f > 0.95) continue;
      const double g = f * (1 - f) * (a - d);
      line.add(t[i], std::log(f / (1 - f)), g * g / v[i]);
    }
    line.solve(slope, offset);
  }

  // Four passes leave the parameters well short of where they settle when
  // the standards do not reach both plateaus: the passes go on until one
  // moves the plateaus by less than kSettled of their span and the
  // log-odds line by less than kSettled.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const double previousA = a, previousD = d, previousSlope = slope, previousOffset = offset;
    WeightedLine plateaus;
    for (int i = 0; i < n; ++i) {
      const double l = logistic(slope * t[i] + offset);
      plateaus.add(l, v[i], 1.0 / (l * (a - d) + d));
    }
    double span = 0, base = 0;
    plateaus.solve(span, base);
    d = base;
    a = base + span;
    if (std::fabs(a - d) < 1e-20) d -= 0.0001;

    WeightedLine line;
    const double delta = a - d;
    for (int i = 0; i < n; ++i) {
      if (t[i] < -23 || t[i] > 23) continue;
      const double eta = slope * t[i] + offset;
      const double l = logistic(eta);
      if (std::fabs(l) < 1e-20 || std::fabs(1 - l) < 1e-20) {
        line.add(t[i], eta, 0.0);
      } else {
        const double g = l * delta * (1 - l);
        line.add(t[i], eta + ((v[i] - d) / delta - l) / (l * (1 - l)), g * g / (d + l * delta));
      }
    }
    line.solve(slope, offset);
    const double rise = std::fabs(a - d);
    const bool settled = std::fabs(a - previousA) <= kSettled * rise &&
                         std::fabs(d - previousD) <= kSettled * rise &&
                         std::fabs(slope - previousSlope) <= kSettled * (1 + std::fabs(slope)) &&
                         std::fabs(offset - previousOffset) <= kSettled * (1 + std::fabs(offset));
    if (pass + 1 >= kMinPasses && settled) break;
    if (!std::isfinite(a + d + slope + offset)) return false;
  }

  double c = 0;
  if (std::fabs(offset) > 1e-20 && std::fabs(slope) > 1e-20 && std::fabs(offset / slope) < 709.5)
    c = std::exp(-offset / slope);
  m_a = a;
  m_b = -slope;
  m_c = c;
  m_d = d;
  // A weight of 1/y on a standard at y = 0 poisons the sums; a curve of
  // non-numbers is no fit.
  return std::fabs(c) >= 1e-20 && std::isfinite(a) && std::isfinite(m_b) && std::isfinite(c) &&
         std::isfinite(d);
}

void CLogisticRegression::mGetCoefficients(double* out) const {
  out[0] = m_a;
  out[1] = m_b;
  out[2] = m_c;
  out[3] = m_d;
}

bool CLogisticRegression::mEvaluate(double x, double& y) const {
  if (!m_fitted || x < 0 || std::fabs(m_c) <= 1e-10) return false;
  y = (m_a - m_d) / (1 + std::pow(x / m_c, m_b)) + m_d;
  return true;
}

bool CLogisticRegression::mInvert(double y, double& x) {
  m_errorCode = 0;
  if (!m_fitted) {
    m_errorCode = 7;
    return false;
  }
  const bool inside = m_a >= m_d ? (m_d < y && y <= m_a) : (m_a <= y && y < m_d);
  if (!inside) return false;
  const double r = (m_a - y) / (y - m_d);
  if (r >= 1e-10 || m_b > 0) {
    x = m_c * std::pow(r, 1 / m_b);
    return true;
  }
  m_errorCode = 7;
  return false;
}

char* CLogisticRegression::mEquationText(const char* xName, const char* yName, char* buffer,
                                         int size) const {
  if (!m_fitted) return mErrorText(buffer, size);
  return regression_text(buffer, size, "%s = (%.3G %c %.3G ) / ( 1 + ( %s / %.3G )^%.3G) %c %.3G",
                         yName, m_a, regression_sign(-m_d), std::fabs(m_d), xName, m_c, m_b,
                         regression_sign(m_d), std::fabs(m_d));
}
