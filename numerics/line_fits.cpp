/*
 * Fits straight lines by least squares, fills gaps in a series and takes local slopes over a
 * sliding window. The linear_fit functions pass their points to fit_line through a small accessor,
 * and interpolate_f uses the same fit to extend a series beyond its outermost present values. The
 * sliding slopes come from running sums, without a new fit at each sample. Results are 0 on
 * success and -1 for unusable input.
 */
#include "numerics/line_fits.h"

#include <cmath>
#include <limits>

#include "foundation/small_memory.h"

namespace {

template <typename Points>
int fit_line(const Points& point, unsigned n, double* slope, double* intercept,
             double* correlation) {
  *slope = 0.0;
  *intercept = 0.0;
  // The outputs get values before the early returns, so a single point reports slope 0 and
  // correlation 1.
  if (correlation) *correlation = 1.0;
  if (n == 0) return -1;
  if (n == 1) {
    *intercept = point(0).second;
    return 0;
  }
  // The sums of squares are taken about the means: one pass over raw
  // squares cancels away most digits when the values lie close together
  // (log quantities of one order of magnitude, say), two passes do not.
  double sx = 0, sy = 0;
  for (unsigned i = 0; i < n; ++i) {
    const auto [xf, yf] = point(i);
    sx += xf;
    sy += yf;
  }
  const double mx = sx / n, my = sy / n;
  double sxx = 0, sxy = 0, syy = 0;
  for (unsigned i = 0; i < n; ++i) {
    const auto [xf, yf] = point(i);
    const double dx = double(xf) - mx, dy = double(yf) - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // With all x equal there is no finite slope. The largest float marks this, and it survives the
  // narrowing in linear_fit_ff.
  if (std::fabs(sxx) < 1e-30) {
    *slope = std::numeric_limits<float>::max();
    return -1;
  }
  *slope = sxy / sxx;
  *intercept = my - *slope * mx;
  // Level data have syy = 0 and get correlation 0 instead of a division by zero. For (0, 1), (1,
  // 3), (2, 5) the sums are sxx = 2, sxy = 4, syy = 8, so slope 2, intercept 1, correlation 1.
  if (correlation) {
    const double p = sxx * syy;
    *correlation = p < 1e-30 ? 0.0 : sxy / std::sqrt(p);
  }
  return 0;
}

template <typename Sample>
int sliding_slope(float* slopes, const Sample* values, int count, int n) {
  if (!slopes || !values || count <= 0) return -1;
  if (n < 2 || n > count) {
    for (int j = 0; j < count; ++j) slopes[j] = 0.0f;
    return -1;
  }
  // Over a window of n samples starting at `first`, with S the sum of the
  // values and T the sum of index times value, the slope is
  // (T - (first + (n - 1) / 2) S) / D, D = n (n^2 - 1) / 12 being the
  // window's spread of indices about their mean, the same for every window.
  const double inv = 12.0 / (double(n) * (double(n) * n - 1));
  double sv = 0, tv = 0;
  for (int k = 0; k < n; ++k) {
    const double v = values[k];
    sv += v;
    tv += k * v;
  }
  const double half = 0.5 * (n - 1);
  int first = 0;
  auto slope = [&] { return static_cast<float>((tv - (first + half) * sv) * inv); };
  // The window of sample j runs from j - lead to j + trail; an even n has one more sample after j
  // than before it.
  const int lead = (n - 1) / 2;
  const int trail = n / 2;
  float last = slope();
  // Samples too near the start for a window of their own take the first window's slope, and those
  // near the end repeat the last one.
  for (int j = 0; j <= lead; ++j) slopes[j] = last;
  int j = lead + 1;
  for (; j <= count - trail - 1; ++j) {
    const int in = j + trail, out = j - lead - 1;
    // values[out] is read after slopes[out] was written, so the two arrays must not overlap.
    const double vin = values[in], vout = values[out];
    sv += vin - vout;
    tv += in * vin - out * vout;
    first = out + 1;
    last = slope();
    slopes[j] = last;
  }
  for (; j < count; ++j) slopes[j] = last;
  return 0;
}

}  // namespace

int linear_fit_f(const float* x, const float* y, unsigned n, double* slope, double* intercept,
                 double* correlation) {
  if (!x || !y || !slope || !intercept) return -1;
  return fit_line([&](unsigned i) { return std::pair<float, float>(x[i], y[i]); }, n, slope,
                  intercept, correlation);
}

int linear_fit_ff(const float* x, const float* y, unsigned n, float* slope, float* intercept) {
  if (!slope || !intercept) return -1;
  double s = 0, b = 0;
  const int result = linear_fit_f(x, y, n, &s, &b, nullptr);
  *slope = static_cast<float>(s);
  *intercept = static_cast<float>(b);
  return result;
}

int linear_fit_pairs(const std::vector<std::pair<float, float>>& points, double* slope,
                     double* intercept, double* correlation) {
  // An empty list leaves the outputs untouched, whereas linear_fit_f with n = 0 sets them to zero.
  if (points.empty() || !slope || !intercept) return -1;
  return fit_line([&](unsigned i) { return points[i]; }, static_cast<unsigned>(points.size()),
                  slope, intercept, correlation);
}

int interpolate_f(float* values, int count, float missing, int extrapolate) {
  if (!values || count <= 0) return -1;
  int first = -1, lastPresent = -1, present = 0;
  for (int i = 0; i < count; ++i) {
    // Gaps are found by exact equality with the marker.
    if (values[i] == missing) continue;
    if (first < 0) first = i;
    lastPresent = i;
    ++present;
  }
  if (present == 0) {
    for (int i = 0; i < count; ++i) values[i] = 0.0f;
    return -1;
  }
  const bool ends = extrapolate && (first > 0 || lastPresent < count - 1);
  double slope = 0, intercept = 0;
  if (ends) {
    // The line goes through the values present before any filling.
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(present);
    float* xs = static_cast<float*>(sm_alloc(bytes, "interpolate_f"));
    float* ys = static_cast<float*>(sm_alloc(bytes, "interpolate_f"));
    for (int i = 0, m = 0; i < count; ++i) {
      if (values[i] == missing) continue;
      xs[m] = static_cast<float>(i);
      ys[m++] = values[i];
    }
    // With a single present value the fit gives slope 0 and that value, so the ends are filled
    // with it.
    linear_fit_f(xs, ys, static_cast<unsigned>(present), &slope, &intercept, nullptr);
    sm_free(xs, "interpolate_f");
    sm_free(ys, "interpolate_f");
  }
  // Each pass fills the gap between two neighbouring present values; the search for b ends at
  // lastPresent at the latest. With 2, gap, gap, 8 the gaps become 4 and 6.
  for (int a = first; a < lastPresent;) {
    int b = a + 1;
    while (values[b] == missing) ++b;
    const float va = values[a], vb = values[b];
    for (int k = a + 1; k < b; ++k)
      values[k] = va + (vb - va) * static_cast<float>(k - a) / static_cast<float>(b - a);
    a = b;
  }
  // Without extrapolation, markers before the first and after the last present value stay in
  // place.
  if (!ends) return 0;
  // Only the outermost sample is put on the fitted line; those between run straight from it to the
  // nearest present value, so there is no jump where they meet.
  if (first > 0) {
    const float v0 = static_cast<float>(intercept), vp = values[first];
    values[0] = v0;
    for (int k = 1; k < first; ++k)
      values[k] = v0 + (vp - v0) * static_cast<float>(k) / static_cast<float>(first);
  }
  if (lastPresent < count - 1) {
    const int end = count - 1;
    const float vq = values[lastPresent];
    // For 1, 2, 3 followed by two gaps, slope and intercept are 1, the last sample becomes 5 and
    // the one before it 4.
    const float ve = static_cast<float>(slope * end + intercept);
    values[end] = ve;
    for (int k = lastPresent + 1; k < end; ++k)
      values[k] = vq + (ve - vq) * static_cast<float>(k - lastPresent) /
                           static_cast<float>(end - lastPresent);
  }
  return 0;
}

int sliding_slope_f(float* slopes, const float* values, int count, int n) {
  return sliding_slope(slopes, values, count, n);
}

int sliding_slope_s(float* slopes, const uint16_t* values, int count, int n) {
  return sliding_slope(slopes, values, count, n);
}

int curve_local_slope(float* result, const float* curve, int count, int window) {
  return sliding_slope_f(result, curve, count, window);
}
