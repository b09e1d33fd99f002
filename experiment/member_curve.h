// The normalisation curve of one gel for local-regression normalisation:
// (x, y) points with x = A, the mean log10 quantity of a matched pair, and
// y the correction in log10 units (minus the fitted log ratio of the gel
// against the reference gel), at most about m_maxSampleSize of them after
// thinning. Evaluated piecewise-linearly, with the straight line of the six
// outermost points beyond either end. Owned by its member; stored in the
// experiment file.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

struct NormalizationCurve {
  // The sample size a new curve is thinned to.
  static constexpr int32_t kDefaultSampleSize = 100;
  // The points of each end whose least-squares line extrapolates.
  static constexpr int kEndPoints = 6;

  NormalizationCurve() = default;
  explicit NormalizationCurve(int32_t maxSampleSize) : m_maxSampleSize(maxSampleSize) {}

  int32_t m_maxSampleSize = kDefaultSampleSize;
  // Both arrays hold the same number of points, x ascending.
  std::vector<float> m_x;
  std::vector<float> m_y;

  int32_t mCount() const { return int32_t(m_x.size() < m_y.size() ? m_x.size() : m_y.size()); }
  // Point i; false (nothing written) outside the curve.
  bool mGetPoint(int i, float* x, float* y) const;
  void mFree();
  // Replaces the curve by a thinned copy of points sorted by x: the first
  // and the last point, and every point more than one step (the x range over
  // m_maxSampleSize - 1) beyond the last one kept, with the point before it
  // where the gap exceeds two steps. Fewer than 2 points leave the curve
  // as it is.
  void mBuild(const std::vector<std::pair<float, float>>& points);
  // y at x: the segment that brackets x (the mean of both ends of a segment
  // of zero width), else the end line. A curve without points answers 0,
  // one of a single point its y.
  double mEvaluate(double x) const;
  // q x 10^(y at log10 q): the curve is indexed by A but evaluated at the
  // quantity's own log10, which stands in for A. A quantity that is not
  // above 0, and any quantity under a curve of fewer than 2 points, stays
  // as it is.
  float mCorrect(float q) const;
  // The quantity pair on the curve at point i: (member q, reference r) with
  // q x r = 10^(2x) and log10(q / r) = -y.
  std::pair<float, float> mPointQuantities(int i) const;

  bool operator==(const NormalizationCurve&) const = default;
};
