// The normalisation curve of one gel for local-regression normalisation:
// pairs of (x, y) sample points, at most m_maxSampleSize of them used for a
// fit. Owned by its member; stored in the experiment file.
#pragma once
#include <cstdint>
#include <vector>

struct NormalizationCurve {
  // The sample size a new curve is fitted with.
  static constexpr int32_t kDefaultSampleSize = 100;

  int32_t m_maxSampleSize = kDefaultSampleSize;
  // Both arrays hold the same number of points.
  std::vector<float> m_x;
  std::vector<float> m_y;

  int32_t mCount() const { return int32_t(m_x.size()); }
  bool operator==(const NormalizationCurve&) const = default;
};
