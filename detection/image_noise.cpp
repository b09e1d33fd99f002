#include "detection/image_noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "detection/value_selection.h"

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

namespace {

// The measured correlation at lag d (none beyond the table).
double nz_lag(const double* rho, int d) {
  d = d < 0 ? -d : d;
  return d < kNoiseCorrelationLags ? rho[d] : 0.0;
}
double nz_lag_second_difference_variance(const double* rho, int k) {
  return 6 - 8 * nz_lag(rho, k) + 2 * nz_lag(rho, 2 * k);
}
double nz_lag_filter_factor2(const double* rho, double s) {
  double f = 0;
  for (int d = 1 - kNoiseCorrelationLags; d < kNoiseCorrelationLags; ++d)
    f += std::exp(-double(d * d) / (2 * s * s)) * nz_lag(rho, d);
  return std::max(f, 1e-3);
}

}  // namespace

double NoiseCorrelation::mPixelFactor() const {
  const double white = nz_second_difference_variance(0, 1);
  if (lags)
    return white / std::sqrt(std::max(1e-3, nz_lag_second_difference_variance(rho_x, 1)) *
                             std::max(1e-3, nz_lag_second_difference_variance(rho_y, 1)));
  return white / std::sqrt(nz_second_difference_variance(cx, 1) * nz_second_difference_variance(cy, 1));
}

double NoiseCorrelation::mSharedPixels() const {
  auto along = [&](const double* rho, double c) {
    double n = 0;
    if (lags)
      for (int d = 1 - kNoiseCorrelationLags; d < kNoiseCorrelationLags; ++d) n += nz_lag(rho, d);
    else
      for (int d = -kNoiseCorrelationLags; d <= kNoiseCorrelationLags; ++d) n += nz_correlation(c, d);
    return std::max(1.0, n);
  };
  return along(rho_x, cx) * along(rho_y, cy);
}

double NoiseCorrelation::mFilterFactor(double sx, double sy) const {
  if (lags)
    return std::sqrt(nz_lag_filter_factor2(rho_x, std::max(0.3, sx)) * nz_lag_filter_factor2(rho_y, std::max(0.3, sy)));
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

// A lag's spread counts as grown no more when it rises by less than this
// share over the lag before.
constexpr double kNzPlateauRise = 0.15;

// The median of absolute responses of values on a lattice of `lattice`:
// counted in bins a step wide up to kNzLatticeBins steps, the median taken
// inside its bin (the bin of 0 stands for (-step / 2, step / 2), half a bin
// wide), as noise_interpolated_median takes the bins of one value.
constexpr std::size_t kNzLatticeBins = 64;

double nz_lattice_median(std::vector<float>& values, double lattice) {
  if (!(lattice > 1) || values.empty()) return noise_interpolated_median(values);
  std::vector<uint32_t> count(kNzLatticeBins + 1, 0);
  for (float v : values) {
    const double bin = std::max(0.0, double(v) / lattice + 0.5);
    ++count[bin < double(kNzLatticeBins) ? std::size_t(bin) : kNzLatticeBins];
  }
  const double half = 0.5 * double(values.size());
  double below = 0;
  for (std::size_t b = 0; b < kNzLatticeBins; ++b) {
    if (below + count[b] > half) {
      const double inside = (half - below) / double(count[b]);
      return lattice * (b == 0 ? 0.5 * inside : double(b) - 0.5 + inside);
    }
    below += count[b];
  }
  return noise_interpolated_median(values);
}

// The spread (s.d.) of the lag-k second differences in x and y at once
// (the 3 x 3 kernel of the noise map, its taps k pixels apart) over every
// kNzCorrelationStep-th row, k = 1 .. kNoiseCorrelationLags, into e[k]. The
// kernel takes out whatever varies along one axis alone (streaks, a
// background's gradient), so its spread grows past the noise's own reach
// only where spots curve. With the noise shared alike along both axes (a
// square filter's) it is (6 - 8 rho(k) + 2 rho(2k)) times the pixel s.d.
// Values on a lattice (`lattice` above 1) take each spread's median inside
// the lattice's bins.
template <class T>
void nz_lag_spreads(const T* p, int width, int height, double lattice, double* e) {
  std::vector<float> values;
  const int every = height > 8 * kNzCorrelationStep ? kNzCorrelationStep / 4 : 1;
  for (int k = 1; k <= kNoiseCorrelationLags; ++k) {
    values.clear();
    const std::ptrdiff_t up = -std::ptrdiff_t(k) * width, down = std::ptrdiff_t(k) * width;
    for (int y = k; y + k < height; y += every) {
      const T* row = p + std::ptrdiff_t(y) * width;
      for (int x = k; x + k < width; x += 2) {
        const T* c = row + x;
        const double v = (double(c[up - k]) + double(c[up + k]) + double(c[down - k]) + double(c[down + k])) -
                         2 * (double(c[up]) + double(c[down]) + double(c[-k]) + double(c[k])) + 4 * double(c[0]);
        values.push_back(float(std::fabs(v)));
      }
    }
    e[k] = kNzMadToSd * nz_lattice_median(values, lattice);
  }
}

// The correlations from the lag spreads: from the lag L where the spread
// stops growing the noise is not shared, and the spread is 6 pixel s.d.;
// below it each lag's spread gives rho(k), the longer lags first. Answers
// the pixel s.d., 0 when the spread grows at every lag.
double nz_lag_correlations(const double* e, double* rho) {
  // Two lags in a row: white noise of the rounding beside the shared noise
  // can hold the first lags level before they grow.
  int plateau = 0;
  for (int k = 2; k + 1 < kNoiseCorrelationLags; ++k)
    if (e[k + 1] <= (1 + kNzPlateauRise) * e[k] && e[k + 2] <= (1 + kNzPlateauRise) * e[k + 1]) {
      plateau = k;
      break;
    }
  // Beyond the noise's reach the spread never falls again: one that does
  // comes from the image's own pattern (spots in rows a few pixels apart).
  for (int k = plateau + 1; plateau > 0 && k <= kNoiseCorrelationLags; ++k)
    if (e[k] < (1 - kNzPlateauRise) * e[plateau]) plateau = 0;
  for (int k = 0; k < kNoiseCorrelationLags; ++k) rho[k] = 0;
  rho[0] = 1;
  if (plateau == 0) return 0;
  const double sd = e[plateau] / kNzKernelGain;
  if (!(sd > 0)) return 0;
  for (int k = std::min(plateau, kNoiseCorrelationLags) - 1; k >= 1; --k) {
    const double twice = 2 * k < plateau ? rho[2 * k] : 0.0;
    rho[k] = std::clamp((6 + 2 * twice - e[k] / sd) / 8, -1.0, 1.0);
  }
  return sd;
}

template <class T>
NoiseCorrelation nz_measure_by_lags(const T* values, int width, int height, const NoiseCorrelation& shared,
                                    double lattice) {
  NoiseCorrelation c = shared;
  if (!values || width <= 2 * kNoiseCorrelationLags || height <= 2 * kNoiseCorrelationLags) return c;
  double e[kNoiseCorrelationLags + 1] = {};
  nz_lag_spreads(values, width, height, lattice, e);
  c.pixel_sd = nz_lag_correlations(e, c.rho_x);
  // Spreads that grow at every lag are the image's own structure (spots
  // packed closer than the lags reach): the blur's measure stands.
  if (!(c.pixel_sd > 0)) return shared;
  std::copy_n(c.rho_x, kNoiseCorrelationLags, c.rho_y);
  c.lags = true;
  return c;
}

}  // namespace

NoiseCorrelation measure_noise_correlation_by_lags(const uint16_t* pixels, int width, int height,
                                                   const NoiseCorrelation& shared, double lattice) {
  return nz_measure_by_lags(pixels, width, height, shared, lattice);
}

NoiseCorrelation measure_noise_correlation_by_lags(const float* values, int width, int height,
                                                   const NoiseCorrelation& shared, double lattice) {
  return nz_measure_by_lags(values, width, height, shared, lattice);
}

NoiseCorrelation measure_noise_correlation(const uint16_t* pixels, int width, int height, double white_ratio) {
  return nz_measure_correlation(pixels, width, height, white_ratio);
}

NoiseCorrelation measure_noise_correlation(const float* values, int width, int height, double white_ratio) {
  return nz_measure_correlation(values, width, height, white_ratio);
}

namespace {

// Integer differences below this many are counted by value (the median of
// the noise's differences lies far below it but on the noisiest scans).
constexpr std::size_t kNzCountedValues = 4096;

// The folded median of values that all count by value, from their counts.
double nz_median_from_counts(const std::vector<uint32_t>& count, std::size_t n, std::size_t k) {
  std::size_t below = 0;
  std::size_t v = 0;
  while (below + count[v] <= k) below += count[v++];
  const double inside = (double(n) / 2 - double(below)) / double(count[v]);
  // The folded value 0 stands for (-0.5, 0.5), half a bin wide.
  return v == 0 ? 0.5 * inside : double(v) - 0.5 + inside;
}

}  // namespace

double noise_interpolated_median(std::vector<float>& values) {
  if (values.empty()) return 0;
  const std::size_t half = values.size() / 2;
  // Differences of integer data are integers, most of them small: their
  // counts give the median and its bin at once. Any other value, or a
  // median among the large ones, is selected.
  {
    std::vector<uint32_t> count(kNzCountedValues + 1, 0);
    bool counted = true;
    for (float v : values) {
      if (!(v >= 0 && v < float(kNzCountedValues) && v == std::floor(v))) {
        counted = v == std::floor(v) && v >= float(kNzCountedValues);
        if (!counted) break;
        ++count[kNzCountedValues];
        continue;
      }
      ++count[std::size_t(v)];
    }
    if (counted) {
      std::size_t upto = 0;
      for (std::size_t v = 0; v < kNzCountedValues; ++v) upto += count[v];
      if (upto > half) return nz_median_from_counts(count, values.size(), half);
    }
  }
  const float k = select_kth_value(values.data(), values.size(), half);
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

namespace {

// Differences up to this size are looked at (a step above it is no
// quantisation any scanner gives).
constexpr int kNzLargestStep = 4096;
// The lattice: its first cluster stands this many times above the gap
// below it, and the differences that lie within this share of a step of
// its multiples hold this share of those beyond the background's changes
// (by chance a uniform spread puts 2 x kNzLatticeReach of them there).
constexpr double kNzGapDepth = 8.0;
constexpr double kNzLatticeReach = 0.125;
constexpr double kNzOnLattice = 0.75;
// Fewer differences than this beyond the background's say nothing.
constexpr double kNzLeastLatticeDifferences = 1000;
constexpr int kNzStepRowStride = 2;

// The lattice of a histogram of absolute differences (count[d], d >= 1):
// its spacing, 1 when the differences lie on none.
double nz_lattice_step(const std::vector<double>& count) {
  const int largest = int(count.size()) - 1;
  // The most common difference above the smallest: the step's cluster when
  // there is a lattice.
  int peak = 2;
  for (int d = 3; d <= largest; ++d)
    if (count[std::size_t(d)] > count[std::size_t(peak)]) peak = d;
  if (peak < 3) return 1;
  double gap = count[2];
  for (int d = 2; d < peak; ++d) gap = std::min(gap, count[std::size_t(d)]);
  if (gap * kNzGapDepth > count[std::size_t(peak)]) return 1;
  // The cluster's centre (a mean's steps are fractions of a value, rounded
  // to one side or the other).
  const double reach = std::max(1.0, kNzLatticeReach * peak);
  double inside = 0, beyond = 0, weight = 0, moment = 0;
  for (int d = int(std::ceil(2 * reach)); d <= largest; ++d) {
    const double c = count[std::size_t(d)];
    const double k = std::round(d / double(peak));
    const bool near = k >= 1 && std::fabs(d - k * peak) <= reach;
    beyond += c;
    inside += near ? c : 0.0;
    if (near && k == 1) {
      weight += c;
      moment += c * d;
    }
  }
  if (beyond < kNzLeastLatticeDifferences || inside < kNzOnLattice * beyond || !(weight > 0)) return 1;
  return moment / weight;
}

}  // namespace

double NoiseQuantisation::mRoundingSd(double shared) const {
  if (ranked) shared = 1;
  return step > 1 ? kNzRoundingSd * step * std::sqrt(std::max(1.0, shared)) : kNzRoundingSd;
}

double NoiseQuantisation::mContourRise(double shared) const {
  if (ranked) shared = 1;
  return std::max(1.0, step) * std::max(1.0, shared);
}

double NoiseQuantisation::mPlateauNoise() const { return kNzMadToSd * 0.5 * std::max(1.0, step) / kNzKernelGain; }

NoiseQuantisation measure_noise_quantisation(const uint16_t* pixels, int width, int height) {
  NoiseQuantisation q;
  if (!pixels || width < 2 || height < 2) return q;
  std::vector<double> count(std::size_t(kNzLargestStep) + 1, 0.0);
  auto take = [&](int a, int b) {
    const int d = a > b ? a - b : b - a;
    if (d > 0 && d <= kNzLargestStep) count[std::size_t(d)] += 1;
  };
  // Every other row (with the one below it) is plenty.
  for (int y = 0; y < height; y += kNzStepRowStride) {
    const uint16_t* row = pixels + std::ptrdiff_t(y) * width;
    for (int x = 0; x + 1 < width; ++x) take(row[x], row[x + 1]);
    if (y + 1 < height)
      for (int x = 0; x < width; ++x) take(row[x], row[x + width]);
  }
  q.step = nz_lattice_step(count);
  return q;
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
