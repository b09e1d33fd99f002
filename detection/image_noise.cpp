#include "detection/image_noise.h"

#include <algorithm>
#include <cmath>

namespace {

// The kernel's response to white noise has 6 times the noise's s.d.
constexpr double kNzKernelGain = 6.0;
// A normal's s.d. over its median absolute value.
constexpr double kNzMadToSd = 1.482602218505602;
// Integer data hold at least the noise of their rounding, 1 / sqrt(12).
constexpr double kNzRoundingSd = 0.28867513459481287;

// |L| of pixel (x, y), 0 < x < w - 1, 0 < y < h - 1.
inline float nz_response(const uint16_t* p, int w, int x, int y) {
  const uint16_t* a = p + std::ptrdiff_t(y - 1) * w + x;
  const uint16_t* b = a + w;
  const uint16_t* c = b + w;
  const int v = (int(a[-1]) + int(a[1]) + int(c[-1]) + int(c[1])) -
                2 * (int(a[0]) + int(c[0]) + int(b[-1]) + int(b[1])) + 4 * int(b[0]);
  return float(v < 0 ? -v : v);
}

// Every `step`-th row and column of [x0, x1) x [y0, y1) that has neighbours.
double nz_cell_sd(const uint16_t* p, int w, int h, int x0, int x1, int y0, int y1, int step,
                  std::vector<float>& values) {
  values.clear();
  for (int y = std::max(1, y0); y < std::min(h - 1, y1); y += step)
    for (int x = std::max(1, x0); x < std::min(w - 1, x1); x += (step + 1) / 2) values.push_back(nz_response(p, w, x, y));
  if (values.empty()) return 0;
  return kNzMadToSd * noise_interpolated_median(values) / kNzKernelGain;
}

// Correlation exp(-d^2 / 4c^2) of noise blurred by a Gaussian of s.d. c.
double nz_correlation(double c, double d) { return c > 0 ? std::exp(-d * d / (4 * c * c)) : (d == 0 ? 1.0 : 0.0); }
// Variance of a second difference at lag k in units of the pixel variance.
double nz_second_difference_variance(double c, double k) {
  return 6 - 8 * nz_correlation(c, k) + 2 * nz_correlation(c, 2 * k);
}
constexpr double kNzMostCorrelation = 3.0;
// Rows (columns) sampled for the correlation.
constexpr int kNzCorrelationStep = 16;

// Solves ratio(c) = measured for c (the ratio falls from 1 as c grows).
double nz_solve_correlation(double measured, double white) {
  if (!(measured < white)) return 0;
  double lo = 0, hi = kNzMostCorrelation;
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    const double r = nz_second_difference_variance(mid, 1) / nz_second_difference_variance(mid, 2);
    (r > measured ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The matched filter's variance factor along one axis: the sum over lags of
// the template's own correlation exp(-d^2 / 2 s^2) times the noise's.
double nz_filter_factor2(double c, double s) {
  if (!(c > 0)) return 1;
  const int reach = int(std::ceil(6 * std::max(c, 0.1) + 1));
  double f = 0;
  for (int d = -reach; d <= reach; ++d) f += std::exp(-double(d * d) / (2 * s * s)) * nz_correlation(c, d);
  return f;
}

}  // namespace

double NoiseCorrelation::mPixelFactor() const {
  const double white = nz_second_difference_variance(0, 1);
  return white / std::sqrt(nz_second_difference_variance(cx, 1) * nz_second_difference_variance(cy, 1));
}

double NoiseCorrelation::mFilterFactor(double sx, double sy) const {
  return std::sqrt(nz_filter_factor2(cx, std::max(0.3, sx)) * nz_filter_factor2(cy, std::max(0.3, sy)));
}

namespace {

template <class T>
NoiseCorrelation nz_measure_correlation(const T* pixels, int width, int height, double white) {
  NoiseCorrelation c;
  if (!pixels || width < 5 || height < 5) return c;
  std::vector<float> lag1, lag2;
  auto ratio = [&](bool along_x) {
    lag1.clear();
    lag2.clear();
    const int lines = along_x ? height : width, length = along_x ? width : height;
    const std::ptrdiff_t step = along_x ? 1 : width, across = along_x ? width : 1;
    const int every = lines > 8 * kNzCorrelationStep ? kNzCorrelationStep : 1;
    const std::size_t count = std::size_t((lines + every - 1) / every) * std::size_t(std::max(0, length - 4));
    lag1.reserve(count);
    lag2.reserve(count);
    auto take = [&](const T* line, int i) {
      const double v = double(line[i * step]);
      const double a = double(line[(i - 1) * step]) + double(line[(i + 1) * step]) - 2 * v;
      const double b = double(line[(i - 2) * step]) + double(line[(i + 2) * step]) - 2 * v;
      lag1.push_back(float(std::fabs(a)));
      lag2.push_back(float(std::fabs(b)));
    };
    // The medians do not depend on the values' order: columns are read a
    // row at a time across all of them, as the image lies in memory.
    if (along_x) {
      for (int l = 0; l < lines; l += every)
        for (int i = 2; i + 2 < length; ++i) take(pixels + std::ptrdiff_t(l) * across, i);
    } else {
      for (int i = 2; i + 2 < length; ++i)
        for (int l = 0; l < lines; l += every) take(pixels + std::ptrdiff_t(l) * across, i);
    }
    const double m1 = noise_interpolated_median(lag1), m2 = noise_interpolated_median(lag2);
    return m2 > 0 ? (m1 / m2) * (m1 / m2) : 1.0;
  };
  c.ratio_x = ratio(true);
  c.ratio_y = ratio(false);
  c.cx = nz_solve_correlation(c.ratio_x, white);
  c.cy = nz_solve_correlation(c.ratio_y, white);
  return c;
}

}  // namespace

NoiseCorrelation measure_noise_correlation(const uint16_t* pixels, int width, int height, double white_ratio) {
  return nz_measure_correlation(pixels, width, height, white_ratio);
}

NoiseCorrelation measure_noise_correlation(const float* values, int width, int height, double white_ratio) {
  return nz_measure_correlation(values, width, height, white_ratio);
}

double noise_interpolated_median(std::vector<float>& values) {
  if (values.empty()) return 0;
  const std::size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(half), values.end());
  const float k = values[half];
  if (k != std::floor(k)) return k;
  std::size_t below = 0, equal = 0;
  bool integral = true;
  for (float v : values) {
    below += v < k;
    equal += v == k;
    integral = integral && v == std::floor(v);
  }
  if (!integral || equal == 0) return k;
  const double inside = (double(values.size()) / 2 - double(below)) / double(equal);
  // The folded value 0 stands for (-0.5, 0.5), half a bin wide.
  return k == 0 ? 0.5 * inside : k - 0.5 + inside;
}

void NoiseMap::mMeasure(const uint16_t* pixels, int width, int height, int cell) {
  m_width = std::max(0, width);
  m_height = std::max(0, height);
  m_cell = std::max(8, cell);
  m_cx = std::max(1, (m_width + m_cell - 1) / m_cell);
  m_cy = std::max(1, (m_height + m_cell - 1) / m_cell);
  m_values.assign(std::size_t(m_cx) * std::size_t(m_cy), 0.0);
  m_typical = m_lowest = m_highest = 0;
  if (!pixels || width < 3 || height < 3) return;
  // Every fourth row and every other column are plenty once a cell holds
  // enough of them.
  const int step = m_cell >= 64 ? 4 : 1;
  std::vector<float> values;
  std::vector<double> raw(m_values.size());
  for (int cy = 0; cy < m_cy; ++cy)
    for (int cx = 0; cx < m_cx; ++cx)
      raw[std::size_t(cy) * std::size_t(m_cx) + std::size_t(cx)] =
          nz_cell_sd(pixels, width, height, cx * m_cell, (cx + 1) * m_cell, cy * m_cell, (cy + 1) * m_cell, step,
                     values);
  std::vector<double> near;
  for (int cy = 0; cy < m_cy; ++cy)
    for (int cx = 0; cx < m_cx; ++cx) {
      near.clear();
      for (int y = std::max(0, cy - 1); y <= std::min(m_cy - 1, cy + 1); ++y)
        for (int x = std::max(0, cx - 1); x <= std::min(m_cx - 1, cx + 1); ++x)
          near.push_back(raw[std::size_t(y) * std::size_t(m_cx) + std::size_t(x)]);
      std::nth_element(near.begin(), near.begin() + std::ptrdiff_t(near.size() / 2), near.end());
      const double own = raw[std::size_t(cy) * std::size_t(m_cx) + std::size_t(cx)];
      m_values[std::size_t(cy) * std::size_t(m_cx) + std::size_t(cx)] =
          std::max(kNzRoundingSd, std::min(own, near[near.size() / 2]));
    }
  std::vector<double> all(m_values);
  std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(all.size() / 2), all.end());
  m_typical = all[all.size() / 2];
  const auto [lo, hi] = std::minmax_element(m_values.begin(), m_values.end());
  m_lowest = *lo;
  m_highest = *hi;
}

double NoiseMap::mAt(double x, double y) const {
  if (m_values.empty()) return 0;
  const double gx = std::clamp(x / m_cell - 0.5, 0.0, double(m_cx - 1));
  const double gy = std::clamp(y / m_cell - 0.5, 0.0, double(m_cy - 1));
  const int i0 = std::min(int(gx), m_cx - 1), j0 = std::min(int(gy), m_cy - 1);
  const int i1 = std::min(i0 + 1, m_cx - 1), j1 = std::min(j0 + 1, m_cy - 1);
  const double tx = gx - i0, ty = gy - j0;
  auto at = [&](int i, int j) { return m_values[std::size_t(j) * std::size_t(m_cx) + std::size_t(i)]; };
  return (at(i0, j0) * (1 - tx) + at(i1, j0) * tx) * (1 - ty) + (at(i0, j1) * (1 - tx) + at(i1, j1) * tx) * ty;
}

void NoiseMap::mScale(double factor) {
  for (double& v : m_values) v *= factor;
  m_typical *= factor;
  m_lowest *= factor;
  m_highest *= factor;
}

double image_noise_sd(const uint16_t* pixels, int width, int height) {
  NoiseMap map;
  map.mMeasure(pixels, width, height, std::max(width, height));
  return map.mTypical();
}
