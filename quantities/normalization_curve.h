// The local-regression normalisation of one member gel against the reference
// gel: matched quantity pairs turned into MA points (A the mean log10
// quantity, M the log10 ratio), a robust LOWESS fit of M on A, the fitted
// points as the member's correction curve, and the log-ratio statistics of
// the mean-log-ratio method.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "experiment/member_curve.h"

// (r, q): the reference gel's and the member's raw quantities of one master
// spot.
struct QuantityPair {
  float r = 0;
  float q = 0;
};

// A = log10(sqrt(q x r)), M = log10(q / r).
struct MaPoint {
  float a = 0;
  float m = 0;
};

// The smoother span, robustness iterations and interpolation distance (a
// fraction of the A range) of the fit.
constexpr double kNormLowessSpan = 2.0 / 3.0;
constexpr int kNormLowessIterations = 3;
constexpr double kNormLowessDeltaFraction = 0.01;

std::vector<MaPoint> ma_transform(const std::vector<QuantityPair>& pairs);
// log10(r / q).
double log_ratio(const QuantityPair& pair);

struct LogRatioStats {
  int32_t n = 0;
  double mean = 0;
  // The population standard deviation.
  double sd = 0;
};
LogRatioStats log_ratio_stats(const std::vector<QuantityPair>& pairs);

// What the fit of one member gives.
struct MemberCurveFit {
  // (A, -fitted M) in ascending A.
  std::vector<std::pair<float, float>> points;
  // The straight line log10(reference) = intercept + slope x log10(member)
  // through the thinned curve's quantity pairs; 0 and 1 without a fit.
  float intercept = 0;
  float slope = 1;
  // The pairs the fit used; 0 when there were fewer than 2.
  int32_t pairCount = 0;
};

// The MA points sorted by A with their LOWESS values (in double precision),
// for the points as the fit orders them. Fewer than 2 points give none.
void normalization_lowess(std::vector<MaPoint>& points, std::vector<double>& fitted);
MemberCurveFit normalization_fit_member(const std::vector<QuantityPair>& pairs);
// The member's stored curve from its fitted points: sorted by x and thinned
// to NormalizationCurve::kDefaultSampleSize; none from fewer than 2 points.
std::unique_ptr<NormalizationCurve> normalization_curve_from_fit(const MemberCurveFit& fit);
