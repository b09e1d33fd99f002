#include "imaging/image_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/background_subtraction.h"
#include "imaging/filter_commands.h"
#include "imaging/pixel_block_work.h"
#include "imaging/region_statistics.h"

namespace {

using pixwork::Mirror;
using pixwork::RowProgress;

// A mean worked out in doubles, rounded to the nearest pixel value within
// 0 and the top (anything not above 0, a NaN among them, is 0).
template <class T>
T round_to_pixel(double v, uint32_t top) {
  if (!(v > 0)) return 0;
  if (v >= double(top)) return T(top);
  return T(v + 0.5);
}

// ---- median ----

template <class T>
inline void sort3(T& a, T& b, T& c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
}
template <class T>
inline T med3(T a, T b, T c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The 3x3 median of every pixel into out: each column of three is sorted
// once, and the median of nine is the median of the largest of the three
// lows, the median of the middles and the smallest of the highs.
template <class T>
int median3x3(const T* src, T* out, int w, int h, RowProgress& progress) {
  const Mirror xs(w, 1), ys(h, 1);
  std::vector<T> lo(static_cast<size_t>(w) + 2), mid(static_cast<size_t>(w) + 2), hi(static_cast<size_t>(w) + 2);
  for (int y = 0; y < h; ++y) {
    const T* a = src + size_t(ys[y]) * size_t(w);
    const T* b = src + size_t(ys[y + 1]) * size_t(w);
    const T* c = src + size_t(ys[y + 2]) * size_t(w);
    for (int j = 0; j < w + 2; ++j) {
      const int x = xs[j];
      T p = a[x], q = b[x], r = c[x];
      sort3(p, q, r);
      lo[size_t(j)] = p, mid[size_t(j)] = q, hi[size_t(j)] = r;
    }
    T* o = out + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      const size_t j = size_t(x);
      const T l = std::max(std::max(lo[j], lo[j + 1]), lo[j + 2]);
      const T m = med3(mid[j], mid[j + 1], mid[j + 2]);
      const T u = std::min(std::min(hi[j], hi[j + 1]), hi[j + 2]);
      o[x] = med3(l, m, u);
    }
    if (progress.row(y + 1)) return PIXOP_CANCELLED;
  }
  return PIXOP_OK;
}

// Larger squares: the k x k values of each window are gathered from rows
// padded with their mirrored ends and the middle one selected.
template <class T>
int median_square(const T* src, T* out, int w, int h, int r, RowProgress& progress) {
  const int k = 2 * r + 1;
  const Mirror ys(h, r);
  const size_t pw = size_t(w) + 2 * size_t(r);
  std::vector<T> padded(pw * size_t(h));
  const Mirror xs(w, r);
  for (int y = 0; y < h; ++y)
    for (size_t j = 0; j < pw; ++j)
      padded[size_t(y) * pw + j] = src[size_t(y) * size_t(w) + size_t(xs[int(j)])];
  std::vector<T> window(static_cast<size_t>(k) * size_t(k));
  const size_t middle = window.size() / 2;
  std::vector<const T*> rows(static_cast<size_t>(k));
  for (int y = 0; y < h; ++y) {
    for (int dy = 0; dy < k; ++dy) rows[size_t(dy)] = &padded[size_t(ys[y + dy]) * pw];
    T* o = out + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      T* p = window.data();
      for (int dy = 0; dy < k; ++dy, p += k) std::memcpy(p, rows[size_t(dy)] + x, size_t(k) * sizeof(T));
      std::nth_element(window.begin(), window.begin() + ptrdiff_t(middle), window.end());
      o[x] = window[middle];
    }
    if (progress.row(y + 1)) return PIXOP_CANCELLED;
  }
  return PIXOP_OK;
}

template <class T>
int median_filter(const T* src, T* out, int w, int h, int r, RowProgress& progress) {
  if (r == 1) return median3x3(src, out, w, h, progress);
  return median_square(src, out, w, h, r, progress);
}

// ---- sliding integer sums ----

// Sums of k x k windows of integer values (value(pixel) of type Acc) for
// every output row in turn, given to `use` (row, sums): the column sums
// slide down the image, the window sums along each row.
template <class Acc, class T, class V, class Use>
int box_sums(const T* src, int w, int h, int r, V value, Use use, RowProgress& progress) {
  const Mirror xs(w, r), ys(h, r);
  const int k = 2 * r + 1;
  std::vector<Acc> col(static_cast<size_t>(w), Acc{}), sums(static_cast<size_t>(w));
  auto add_row = [&](int table_index, bool add) {
    const T* row = src + size_t(ys[table_index]) * size_t(w);
    if (add)
      for (int x = 0; x < w; ++x) col[size_t(x)] += value(row[x]);
    else
      for (int x = 0; x < w; ++x) col[size_t(x)] -= value(row[x]);
  };
  for (int j = 0; j < k; ++j) add_row(j, true);
  for (int y = 0; y < h; ++y) {
    if (y > 0) {
      add_row(y - 1, false);
      add_row(y + k - 1, true);
    }
    Acc s{};
    for (int j = 0; j < k; ++j) s += col[size_t(xs[j])];
    for (int x = 0; x < w; ++x) {
      sums[size_t(x)] = s;
      if (x + 1 < w) s += col[size_t(xs[x + k])] - col[size_t(xs[x])];
    }
    use(y, sums.data());
    if (progress.row(y + 1)) return PIXOP_CANCELLED;
  }
  return PIXOP_OK;
}

// ---- means ----

template <class T>
int arithmetic_mean(const T* src, T* out, int w, int h, int r, RowProgress& progress) {
  const uint32_t n = uint32_t(2 * r + 1) * uint32_t(2 * r + 1);
  return box_sums<uint32_t>(
      src, w, h, r, [](T v) { return uint32_t(v); },
      [&](int y, const uint32_t* s) {
        T* o = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) o[x] = T((s[x] + n / 2) / n);
      },
      progress);
}

// Binomial weights: row 2r of Pascal's triangle, separable.
template <class T>
int weighted_mean(const T* src, T* out, int w, int h, int r, RowProgress& progress) {
  const int k = 2 * r + 1;
  std::vector<uint32_t> weight(static_cast<size_t>(k), 1);
  for (int j = 1; j < k; ++j) weight[size_t(j)] = weight[size_t(j - 1)] * uint32_t(k - j) / uint32_t(j);
  const uint64_t total = uint64_t(1) << (4 * r);  // (2^2r)^2
  const Mirror xs(w, r), ys(h, r);
  std::vector<uint32_t> col(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::fill(col.begin(), col.end(), 0u);
    for (int j = 0; j < k; ++j) {
      const T* row = src + size_t(ys[y + j]) * size_t(w);
      const uint32_t c = weight[size_t(j)];
      for (int x = 0; x < w; ++x) col[size_t(x)] += c * row[x];
    }
    T* o = out + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      uint64_t s = 0;
      for (int j = 0; j < k; ++j) s += uint64_t(weight[size_t(j)]) * col[size_t(xs[x + j])];
      o[x] = T((s + total / 2) / total);
    }
    if (progress.row(y + 1)) return PIXOP_CANCELLED;
  }
  return PIXOP_OK;
}

// Window sums of values from a lookup table of doubles, each window summed
// afresh (no running sums, whose rounding would drift with the large
// powers), with the count of zero pixels when the caller needs it.
template <class T, class Use>
int table_sums(const T* src, int w, int h, int r, const std::vector<double>& table_a,
               const std::vector<double>* table_b, Use use, RowProgress& progress) {
  const int k = 2 * r + 1;
  const Mirror xs(w, r), ys(h, r);
  std::vector<double> col_a(static_cast<size_t>(w)), col_b(table_b ? size_t(w) : 0);
  std::vector<uint16_t> col_z(static_cast<size_t>(w));
  std::vector<double> sa(static_cast<size_t>(w)), sb(table_b ? size_t(w) : 0);
  std::vector<uint16_t> zeros(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::fill(col_a.begin(), col_a.end(), 0.0);
    std::fill(col_b.begin(), col_b.end(), 0.0);
    std::fill(col_z.begin(), col_z.end(), uint16_t(0));
    for (int j = 0; j < k; ++j) {
      const T* row = src + size_t(ys[y + j]) * size_t(w);
      for (int x = 0; x < w; ++x) {
        const T v = row[x];
        col_a[size_t(x)] += table_a[v];
        if (table_b) col_b[size_t(x)] += (*table_b)[v];
        col_z[size_t(x)] = uint16_t(col_z[size_t(x)] + (v == 0));
      }
    }
    for (int x = 0; x < w; ++x) {
      double a = 0, b = 0;
      int z = 0;
      for (int j = 0; j < k; ++j) {
        const size_t c = size_t(xs[x + j]);
        a += col_a[c];
        if (table_b) b += col_b[c];
        z += col_z[c];
      }
      sa[size_t(x)] = a;
      if (table_b) sb[size_t(x)] = b;
      zeros[size_t(x)] = uint16_t(z);
    }
    use(y, sa.data(), table_b ? sb.data() : nullptr, zeros.data());
    if (progress.row(y + 1)) return PIXOP_CANCELLED;
  }
  return PIXOP_OK;
}

// v^e for every value the block can hold; 0 stands for the value 0 where
// the power would be infinite (the callers count zero pixels instead).
std::vector<double> power_table(uint32_t top, double e) {
  std::vector<double> t(static_cast<size_t>(top) + 1);
  t[0] = e == 0 ? 1.0 : 0.0;
  for (uint32_t v = 1; v <= top; ++v) t[v] = std::pow(double(v), e);
  return t;
}

template <class T>
int power_mean(const T* src, T* out, int w, int h, int r, double p, uint32_t top,
               RowProgress& progress) {
  if (p == 1.0) return arithmetic_mean(src, out, w, h, r, progress);
  const double n = double(2 * r + 1) * double(2 * r + 1);
  // The geometric mean is the limit of p -> 0: the exponential of the mean
  // logarithm.
  const bool geometric = p == 0.0;
  std::vector<double> table(static_cast<size_t>(top) + 1);
  for (uint32_t v = 1; v <= top; ++v) table[v] = geometric ? std::log(double(v)) : std::pow(double(v), p);
  return table_sums(
      src, w, h, r, table, nullptr,
      [&](int y, const double* s, const double*, const uint16_t* zeros) {
        T* o = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
          double v;
          if (p <= 0 && zeros[x] > 0) v = 0;
          else if (geometric) v = std::exp(s[x] / n);
          else v = std::pow(s[x] / n, 1.0 / p);
          o[x] = round_to_pixel<T>(v, top);
        }
      },
      progress);
}

template <class T>
int contra_harmonic_mean(const T* src, T* out, int w, int h, int r, double q, uint32_t top,
                         RowProgress& progress) {
  std::vector<double> upper = power_table(top, q + 1), lower = power_table(top, q);
  return table_sums(
      src, w, h, r, upper, &lower,
      [&](int y, const double* a, const double* b, const uint16_t* zeros) {
        T* o = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
          // A zero pixel outweighs every other for a negative order, and
          // gives the limit 0; without any weight (all zero) the mean is 0.
          double v;
          if (q < 0 && zeros[x] > 0) v = 0;
          else if (!(b[x] > 0)) v = 0;
          else v = a[x] / b[x];
          o[x] = round_to_pixel<T>(v, top);
        }
      },
      progress);
}

// The sums of a window's values and of their squares, slid as one.
struct Moments {
  uint64_t s1 = 0, s2 = 0;
  Moments& operator+=(const Moments& o) {
    s1 += o.s1;
    s2 += o.s2;
    return *this;
  }
  Moments& operator-=(const Moments& o) {
    s1 -= o.s1;
    s2 -= o.s2;
    return *this;
  }
  Moments operator-(const Moments& o) const {
    Moments m = *this;
    return m -= o;
  }
};

template <class T>
int adaptive_filter(const T* src, T* out, int w, int h, int r, uint32_t top,
                    RowProgress& progress) {
  const double n = double(2 * r + 1) * double(2 * r + 1);
  auto moments = [](T v) {
    Moments m;
    m.s1 = v;
    m.s2 = uint64_t(v) * v;
    return m;
  };
  auto variance = [n](const Moments& m) {
    const double mean = double(m.s1) / n;
    return double(m.s2) / n - mean * mean;
  };
  // The noise is the mean local variance of the whole image, so the sums
  // slide over the image twice: once for the noise, then to filter every
  // pixel with it.
  double total = 0;
  int result = box_sums<Moments>(
      src, w, h, r, moments,
      [&](int, const Moments* s) {
        for (int x = 0; x < w; ++x) total += std::max(0.0, variance(s[x]));
      },
      progress);
  if (result != PIXOP_OK) return result;
  const double noise = total / (double(w) * double(h));
  progress.start_pass(h);
  return box_sums<Moments>(
      src, w, h, r, moments,
      [&](int y, const Moments* s) {
        const T* v = src + size_t(y) * size_t(w);
        T* o = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
          const double m = double(s[x].s1) / n;
          const double var = variance(s[x]);
          double f;
          if (var < noise) f = m;
          else if (!(var > 0)) f = v[x];
          else f = m + (1.0 - noise / var) * (double(v[x]) - m);
          o[x] = round_to_pixel<T>(f, top);
        }
      },
      progress);
}

template <class T>
int smooth_typed(T* pixels, int w, int h, uint32_t top, int filter, int r, double exponent,
                 const PixelProgress& callback) {
  const int k = 2 * r + 1;
  if (w < k || h < k) return PIXOP_TOO_SMALL;
  std::vector<T> out;
  if (!pixwork::reserve(out, size_t(w) * size_t(h))) return PIXOP_NO_MEMORY;
  // The adaptive filter passes over the image twice.
  RowProgress progress(callback, filter == IMAGE_FILTER_ADAPTIVE ? 2 * int64_t(h) : int64_t(h));
  int result;
  try {
    switch (filter) {
      case IMAGE_FILTER_MEDIAN: result = median_filter(pixels, out.data(), w, h, r, progress); break;
      case IMAGE_FILTER_WEIGHTED_MEAN: result = weighted_mean(pixels, out.data(), w, h, r, progress); break;
      case IMAGE_FILTER_POWER_MEAN:
        result = power_mean(pixels, out.data(), w, h, r, exponent, top, progress);
        break;
      case IMAGE_FILTER_CONTRA_MEAN:
        result = contra_harmonic_mean(pixels, out.data(), w, h, r, exponent, top, progress);
        break;
      case IMAGE_FILTER_ADAPTIVE: result = adaptive_filter(pixels, out.data(), w, h, r, top, progress); break;
      default: return PIXOP_BAD_ARGUMENT;
    }
  } catch (const std::bad_alloc&) {
    return PIXOP_NO_MEMORY;
  }
  if (result != PIXOP_OK) return result;
  // Values above the top cannot come out of a mean of values within it;
  // the median and means of a block holding such values keep them in range.
  for (T& v : out) v = std::min<T>(v, T(top));
  std::memcpy(pixels, out.data(), out.size() * sizeof(T));
  return PIXOP_OK;
}

template <class T>
int speckles_typed(T* pixels, int w, int h, uint32_t top, double threshold, bool spots_high,
                   const PixelProgress& callback) {
  if (w < 3 || h < 3) return PIXOP_TOO_SMALL;
  std::vector<T> median;
  if (!pixwork::reserve(median, size_t(w) * size_t(h))) return PIXOP_NO_MEMORY;
  RowProgress progress(callback, int64_t(h));
  int result;
  try {
    result = median3x3(pixels, median.data(), w, h, progress);
  } catch (const std::bad_alloc&) {
    return PIXOP_NO_MEMORY;
  }
  if (result != PIXOP_OK) return result;
  const size_t count = size_t(w) * size_t(h);
  for (size_t i = 0; i < count; ++i) {
    const double m = median[i], v = pixels[i];
    // Heights measured from the background's side: the values themselves
    // when spots are high, their distance below the top when spots are low.
    const double base = spots_high ? m : double(top) - m;
    const double rise = spots_high ? v - m : m - v;
    if (rise > threshold * std::max(base, 0.0)) pixels[i] = median[i];
  }
  return PIXOP_OK;
}


}  // namespace

const char* pixop_error_text(int result) {
  switch (result) {
    case PIXOP_OK: return "";
    case PIXOP_BAD_ARGUMENT: return "The image or the filter's settings cannot be used.";
    case PIXOP_TOO_SMALL: return "The image is smaller than the filter.";
    case PIXOP_NO_MEMORY: return "Not enough memory.";
    case PIXOP_CANCELLED: return "Operation canceled.";
    default: return "Unknown error.";
  }
}

int smooth_pixels(const PixelBlock& block, int filter, int kernel, double exponent,
                  const PixelProgress& progress) {
  if (!pixwork::usable(block)) return PIXOP_BAD_ARGUMENT;
  if (filter < IMAGE_FILTER_FIRST_SMOOTHING || filter > IMAGE_FILTER_LAST_SMOOTHING)
    return PIXOP_BAD_ARGUMENT;
  if (kernel < IMAGE_KERNEL_FIRST || kernel > IMAGE_KERNEL_LAST) return PIXOP_BAD_ARGUMENT;
  if (!std::isfinite(exponent) || std::fabs(exponent) > kFilterExponentLimit) return PIXOP_BAD_ARGUMENT;
  if (block.width == 0 || block.height == 0) return PIXOP_TOO_SMALL;
  if (block.bytes == pixwork::kBytes8)
    return smooth_typed(static_cast<uint8_t*>(block.pixels), block.width, block.height, block.top,
                        filter, kernel, exponent, progress);
  return smooth_typed(static_cast<uint16_t*>(block.pixels), block.width, block.height, block.top,
                      filter, kernel, exponent, progress);
}

int remove_speckles(const PixelBlock& block, double threshold, bool spots_high,
                    const PixelProgress& progress) {
  if (!pixwork::usable(block) || !std::isfinite(threshold) || threshold < 0) return PIXOP_BAD_ARGUMENT;
  if (block.width == 0 || block.height == 0) return PIXOP_TOO_SMALL;
  if (block.bytes == pixwork::kBytes8)
    return speckles_typed(static_cast<uint8_t*>(block.pixels), block.width, block.height,
                          block.top, threshold, spots_high, progress);
  return speckles_typed(static_cast<uint16_t*>(block.pixels), block.width, block.height,
                        block.top, threshold, spots_high, progress);
}

int apply_image_filter(const PixelBlock& block, int type, double parameter, bool spots_high,
                       const PixelProgress& progress) {
  if (type >= IMAGE_FILTER_FIRST_SMOOTHING && type <= IMAGE_FILTER_LAST_SMOOTHING) {
    if (parameter != std::floor(parameter)) return PIXOP_BAD_ARGUMENT;
    const double exponent =
        type == IMAGE_FILTER_CONTRA_MEAN ? kContraHarmonicOrder : kPowerMeanExponent;
    return smooth_pixels(block, type, int(std::clamp(parameter, -1.0, 99.0)), exponent, progress);
  }
  if (type == IMAGE_FILTER_SPECKLES) return remove_speckles(block, parameter, spots_high, progress);
  if (type == IMAGE_FILTER_VERTICAL_STREAKS || type == IMAGE_FILTER_HORIZONTAL_STREAKS) {
    if (parameter != std::floor(parameter)) return PIXOP_BAD_ARGUMENT;
    const int radius = int(std::clamp(parameter, -1.0, double(BKGD_RADIUS_MAX) + 1));
    return remove_streaks(block, type == IMAGE_FILTER_VERTICAL_STREAKS, radius, spots_high, progress);
  }
  return PIXOP_BAD_ARGUMENT;
}

bool pixels_spots_high(const PixelBlock& block) {
  if (!pixwork::usable(block)) return true;
  if (block.bytes == pixwork::kBytes8)
    return !region_statistics_b(static_cast<const uint8_t*>(block.pixels), block.width,
                                block.height, block.top);
  return !region_statistics_s(static_cast<const uint16_t*>(block.pixels), block.width,
                              block.height, block.top);
}
