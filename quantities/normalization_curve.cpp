/*
 * Turns matched quantity pairs of a member gel and the reference gel into a correction curve. The
 * pairs become MA points, which are sorted by A and smoothed, and the negated smoothed values are
 * the curve's points. A straight line through a thinned copy of that curve is kept as a summary.
 * The log-ratio statistics work on the raw pairs and take no part in the fit.
 */
#include "quantities/normalization_curve.h"

#include <algorithm>
#include <cmath>

#include "numerics/line_fits.h"
#include "numerics/lowess.h"

// Both quantities must be above zero, since nothing is filtered here and log10 of 0 is not finite.
// For r = 100 and q = 1000, A is 2.5 and M is 1.
std::vector<MaPoint> ma_transform(const std::vector<QuantityPair>& pairs) {
  std::vector<MaPoint> out;
  out.reserve(pairs.size());
  for (const QuantityPair& p : pairs) {
    // In double: the product of two large quantities leaves the float range.
    const double r = p.r, q = p.q;
    out.push_back(MaPoint{float(std::log10(std::sqrt(q * r))), float(std::log10(q / r))});
  }
  return out;
}

// The sign is opposite to M: r = 100 and q = 1000 give -1.
double log_ratio(const QuantityPair& pair) { return std::log10(double(pair.r) / double(pair.q)); }

LogRatioStats log_ratio_stats(const std::vector<QuantityPair>& pairs) {
  LogRatioStats s;
  s.n = int32_t(pairs.size());
  if (s.n == 0) return s;
  double sum = 0, squares = 0;
  for (const QuantityPair& p : pairs) {
    const double a = log_ratio(p);
    sum += a;
    squares += a * a;
  }
  s.mean = sum / s.n;
  // Rounding can leave a tiny negative difference when the ratios are nearly equal; fabs keeps it
  // out of the root. Ratios 1 and 3 give sqrt((10 - 16 / 2) / 2) = 1.
  s.sd = std::sqrt(std::fabs(squares - sum * sum / s.n) / s.n);
  return s;
}

void normalization_lowess(std::vector<MaPoint>& points, std::vector<double>& fitted) {
  fitted.clear();
  const std::size_t n = points.size();
  if (n < 2) return;
  // The smoother needs ascending x. The caller's own vector is reordered, so that fitted[i]
  // belongs to points[i].
  std::stable_sort(points.begin(), points.end(), [](const MaPoint& a, const MaPoint& b) { return a.a < b.a; });
  std::vector<double> x(n), y(n), rw(n), res(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = points[i].a;
    y[i] = points[i].m;
  }
  const double delta = kNormLowessDeltaFraction * (x[n - 1] - x[0]);
  fitted.assign(n, 0.0);
  lowess(x.data(), y.data(), int(n), kNormLowessSpan, kNormLowessIterations, delta, fitted.data(), rw.data(),
         res.data());
}

MemberCurveFit normalization_fit_member(const std::vector<QuantityPair>& pairs) {
  MemberCurveFit fit;
  std::vector<MaPoint> points = ma_transform(pairs);
  if (points.size() < 2) return fit;
  std::vector<double> ys;
  normalization_lowess(points, ys);
  fit.points.reserve(points.size());
  // Negated, the value is added to a member's log quantity: a fitted M of 0.3 becomes -0.3, a
  // factor of about 0.5.
  for (std::size_t i = 0; i < points.size(); ++i) fit.points.emplace_back(points[i].a, float(-ys[i]));
  // The straight-line summary, over the thinned curve's quantity pairs.
  NormalizationCurve thinned(NormalizationCurve::kDefaultSampleSize);
  thinned.mBuild(fit.points);
  std::vector<float> member, reference;
  for (int i = 0; i < thinned.mCount(); ++i) {
    const auto [q, r] = thinned.mPointQuantities(i);
    member.push_back(float(std::log10(double(q))));
    reference.push_back(float(std::log10(double(r))));
  }
  double slope = 1, intercept = 0;
  // Points of one A have no line through them: the summary stays neutral.
  if (linear_fit_f(member.data(), reference.data(), unsigned(member.size()), &slope, &intercept, nullptr) == 0) {
    fit.slope = float(slope);
    fit.intercept = float(intercept);
  }
  // Counts all the fitted points, not the thinned ones.
  fit.pairCount = int32_t(points.size());
  return fit;
}

std::unique_ptr<NormalizationCurve> normalization_curve_from_fit(const MemberCurveFit& fit) {
  if (fit.pairCount < 2 || fit.points.size() < 2) return nullptr;
  std::vector<std::pair<float, float>> points = fit.points;
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto curve = std::make_unique<NormalizationCurve>(NormalizationCurve::kDefaultSampleSize);
  curve->mBuild(points);
  return curve;
}
