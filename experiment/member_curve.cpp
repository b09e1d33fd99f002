#include "experiment/member_curve.h"

#include <algorithm>
#include <cmath>

namespace {

// The least-squares slope of y on x over points a..b; 0 when every x is the
// same (nothing to fit a slope to).
double end_slope(const std::vector<float>& xs, const std::vector<float>& ys, int a, int b) {
  const long double m = b - a + 1;
  long double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (int i = a; i <= b; ++i) {
    const long double x = xs[std::size_t(i)], y = ys[std::size_t(i)];
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  const long double denominator = sxx - sx * (sx / m);
  if (denominator == 0) return 0;
  return double((sxy - sx * (sy / m)) / denominator);
}

}  // namespace

bool NormalizationCurve::mGetPoint(int i, float* x, float* y) const {
  if (i < 0 || i >= mCount()) return false;
  if (x) *x = m_x[std::size_t(i)];
  if (y) *y = m_y[std::size_t(i)];
  return true;
}

void NormalizationCurve::mFree() {
  m_x.clear();
  m_y.clear();
}

void NormalizationCurve::mBuild(const std::vector<std::pair<float, float>>& points) {
  const std::size_t n = points.size();
  if (n < 2) return;
  float lowest = points[0].first, highest = points[0].first;
  for (const auto& p : points) {
    lowest = std::min(lowest, p.first);
    highest = std::max(highest, p.first);
  }
  // A curve read from a damaged file may carry any sample size.
  const int32_t intervals = std::max<int32_t>(m_maxSampleSize - 1, 1);
  const float step = (highest - lowest) / float(intervals);
  std::vector<float> x, y;
  auto keep = [&](std::size_t i) {
    x.push_back(points[i].first);
    y.push_back(points[i].second);
  };
  keep(0);
  std::size_t last = 0;
  for (std::size_t u = 1; u < n; ++u) {
    const float d = points[u].first - points[last].first;
    if (!(d > step) && u != n - 1) continue;
    if (d > 2 * step && u - last > 1) keep(u - 1);
    keep(u);
    last = u;
  }
  m_x = std::move(x);
  m_y = std::move(y);
}

double NormalizationCurve::mEvaluate(double x) const {
  const int n = mCount();
  if (n == 0) return 0;
  if (n == 1) return m_y[0];
  if (x < m_x[0]) {
    const double s = end_slope(m_x, m_y, 0, std::min(n - 1, kEndPoints - 1));
    return m_y[0] - (m_x[0] - x) * s;
  }
  if (x > m_x[std::size_t(n - 1)]) {
    const double s = end_slope(m_x, m_y, std::max(n - kEndPoints, 0), n - 1);
    return m_y[std::size_t(n - 1)] + (x - m_x[std::size_t(n - 1)]) * s;
  }
  // The points at x, else the segment i, i + 1 that brackets it. Thinning
  // keeps the last point even where it shares the x of the point before,
  // and a segment of zero width has no slope: points of equal x give the
  // mean of the first and the last of them.
  const auto begin = m_x.begin(), end = m_x.begin() + n;
  const int first = int(std::lower_bound(begin, end, x, [](float p, double v) { return double(p) < v; }) - begin);
  const int i = int(std::upper_bound(begin, end, x, [](double v, float p) { return v < double(p); }) - begin) - 1;
  if (first <= i) return (double(m_y[std::size_t(first)]) + double(m_y[std::size_t(i)])) / 2;
  const double x0 = m_x[std::size_t(i)], x1 = m_x[std::size_t(i + 1)];
  const double y0 = m_y[std::size_t(i)], y1 = m_y[std::size_t(i + 1)];
  return y0 + (y1 - y0) / (x1 - x0) * (x - x0);
}

float NormalizationCurve::mCorrect(float q) const {
  if (mCount() < 2 || !(q > 0) || !std::isfinite(q)) return q;
  const double t = std::log10(double(q));
  return float(std::pow(10.0, mEvaluate(t) + t));
}

std::pair<float, float> NormalizationCurve::mPointQuantities(int i) const {
  float x = 0, y = 0;
  if (!mGetPoint(i, &x, &y)) return {0.0f, 0.0f};
  const double r = std::sqrt(std::pow(10.0, 2.0 * x + y));
  const double q = std::pow(10.0, 2.0 * x) / r;
  return {float(q), float(r)};
}
