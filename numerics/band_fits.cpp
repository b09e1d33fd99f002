/*
 * Fits a Gaussian to the bands of a line in two passes that must stay in this order. The first
 * pass reads the untouched input line: band_limits chooses a window around the centre and says
 * whether the band is saturated, and that verdict selects either averaged three-sample fits or a
 * two-point flank fit. Both fits write their defaults first, so a band without a usable fit still
 * has a centre, a height and a width. The second pass goes from the lowest fitted height to the
 * highest over a working copy, measuring a model against what is left there and then subtracting
 * it.
 */
#include "numerics/band_fits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/debug_log.h"
#include "foundation/small_memory.h"

namespace {

// The width is the distance at which the curve has fallen to 1/e (about 37 per cent) of its
// height, not a standard deviation.
double gauss(double x, const BandGaussian& g) {
  const double t = (x - g.centre) / g.width;
  return g.height * std::exp(-t * t);
}

// Sum of |line - model| over the model sum, in per cent, walking out from
// the centre until the model falls below half a count.
float misfit(const BandGaussian& g, const uint16_t* line, int count) {
  // The centre sample belongs to the right-hand walk, and the left-hand walk starts one before it,
  // so it is counted once. The max and min on the start positions keep a centre fitted outside the
  // line from indexing beyond it.
  const long c = std::lround(g.centre);
  const long hi = std::min<long>(std::lround(g.centre + std::max(g.width, g.right_extent)), count - 1);
  const long lo = std::max<long>(std::lround(g.centre - std::max(g.width, g.left_extent)), 0);
  double model = 0.0, diff = 0.0;
  for (long x = std::max(c, 0L); x <= hi; ++x) {
    const double m = gauss(static_cast<double>(x), g);
    model += m;
    diff += std::fabs(line[x] - m);
    // The test follows the sums, so the first sample with a model below half a count is still
    // included.
    if (m < 0.5) break;
  }
  for (long x = std::min(c - 1, static_cast<long>(count) - 1); x >= lo; --x) {
    const double m = gauss(static_cast<double>(x), g);
    model += m;
    diff += std::fabs(line[x] - m);
    if (m < 0.5) break;
  }
  return model > 0.0 ? static_cast<float>(diff / model * 100.0) : 0.0f;
}

void subtract(const BandGaussian& g, uint16_t* line, int count) {
  const long c = std::lround(g.centre);
  auto take = [&](long x) {
    const double m = gauss(static_cast<double>(x), g);
    // The model is rounded to whole counts, and a larger cut leaves 0 because an unsigned sample
    // would wrap: 100 less a model of 120.4 gives 0.
    const long cut = static_cast<long>(m + 0.5);
    line[x] = static_cast<uint16_t>(line[x] > cut ? line[x] - cut : 0);
    return m >= 0.5;
  };
  for (long x = std::max(c, 0L); x < count; ++x)
    if (!take(x)) break;
  for (long x = std::min(c - 1, static_cast<long>(count) - 1); x >= 0; --x)
    if (!take(x)) break;
}

// Walks from the peak until the line falls below level, a dip, or the
// window's end; returns the limit and whether the level was reached.
int walk(const uint16_t* p, int peak, int step, int edge, int level, bool* reached) {
  *reached = false;
  // Starts two samples out because the dip test reads two samples to either side; here the inner
  // one of these is the peak itself. The edge test below stops while the outer one is still inside
  // the window.
  int n = peak + 2 * step;
  for (;; n += step) {
    if (step > 0 ? n > edge - 2 : n < edge + 2) return edge;
    if (p[n] < level) {
      *reached = true;
      return n;
    }
    // A dip is a sample below the mean of its direct neighbours, which in turn lies below the mean
    // of the samples two away. With 50, 40, 30, 42, 56 the means are 53 outside and 41 inside, so
    // the 30 ends the walk. Asking for both keeps a single noisy sample on a falling flank from
    // passing as a valley.
    const int outer = (p[n - 2] + p[n + 2]) / 2, inner = (p[n - 1] + p[n + 1]) / 2;
    if (p[n - 2] >= p[n] && p[n + 2] >= p[n] && inner < outer && p[n] < inner) return n;
  }
}

}  // namespace

int band_limits(int count, const uint16_t* p, int peak, uint16_t saturation, int* left, int* right) {
  if (count <= 0 || peak < 0 || peak >= count) {
    *left = *right = std::clamp(peak, 0, std::max(count - 1, 0));
    return 0;
  }
  // About 22 per cent of the peak: 1000 gives 223. A Gaussian falls to this level about 1.22
  // widths from its centre.
  const int level = static_cast<int>(p[peak] / std::exp(1.5));
  const int lo = std::max(peak - 81, 0), hi = std::min(peak + 81, count - 1);
  bool rightLevel = false, leftLevel = false;
  int r = walk(p, peak, 1, hi, level, &rightLevel);
  int l = walk(p, peak, -1, lo, level, &leftLevel);
  // Counted over the limits as walked, before the trimming below, so a lopsided band cannot lose
  // its saturated samples from the count. Four or more make the band saturated.
  int saturated = 0;
  for (int k = l; k <= r; ++k)
    if (p[k] >= saturation) ++saturated;
  // When both flanks reached the level but their lengths differ by more than a quarter of the
  // whole, the longer one is cut to three samples. With the peak at 50 and limits 38 and 56, the
  // lengths 12 and 6 differ by 6, more than 18 / 4 = 4, so the left limit becomes 47.
  if (leftLevel && rightLevel && std::abs((peak - l) - (r - peak)) > (r - l) / 4) {
    if (peak - l > r - peak)
      l = peak - 3;
    else
      r = peak + 3;
  }
  *left = l;
  *right = r;
  return saturated > 3 ? 3 : 0;
}

// Solves for the parabola through the logarithms of the samples. The points (4, 800), (5, 1600)
// and (7, 100) give centre 5, width 1.20 and height 1600. The outputs are written only on success.
int fit_nonsat_sub(double x1, double y1, double x2, double y2, double x3, double y3, float* centre,
                   float* height, float* width) {
  if (!(x1 > 0 && x2 > 0 && x3 > 0 && y1 > 0 && y2 > 0 && y3 > 0)) return 0;
  // Equal y1 and y2 would make l2 zero, and l2 divides the width term further down.
  if (x1 == x3 || x1 == x2 || y1 == y2 || y1 == y3) return 0;
  if (y2 / y1 < 0.00001) dbg_printf("%s()B: log domain error: y2 %f y1 %f\n", "fit_nonsat_sub", y2, y1);
  if (y3 / y1 < 0.00001) dbg_printf("%s()C: log domain error: y3 %f y1 %f\n", "fit_nonsat_sub", y3, y1);
  const double l2 = std::log(y2 / y1), l3 = std::log(y3 / y1);
  // Taking ln(y2/y1) and ln(y3/y1) removes the height, and combining the two removes the width,
  // which leaves a linear equation for the centre. A b near zero means the logarithms lie on a
  // straight line, which has no centre.
  const double b = (x1 - x3) * l2 - (x1 - x2) * l3;
  if (std::fabs(b) < 0.0001) return 0;
  const double c = (l2 * (x1 * x1 - x3 * x3) - l3 * (x1 * x1 - x2 * x2)) / (2.0 * b);
  const double e = (x1 - c) * (x1 - c), f = (x2 - c) * (x2 - c);
  if (std::fabs(e - f) < 0.0001 || std::fabs(x1 - c) < 0.0001) return 0;
  // Nearer the centre must mean higher, for every pair.
  const double d[3] = {std::fabs(x1 - c), std::fabs(x2 - c), std::fabs(x3 - c)};
  const double y[3] = {y1, y2, y3};
  for (int a = 0; a < 3; ++a)
    for (int z = 0; z < 3; ++z)
      if (d[a] < d[z] && y[a] <= y[z]) return 0;
  // This is the width squared, from ln(y2/y1) = (e - f) / width^2. The height then follows by
  // raising y1 by exp(e / width^2).
  const double term = (e - f) / l2;
  if (!(term > 0)) {
    dbg_printf("%.1f %.1f %.1f %.1f %.1f %.1f term %.1f x1t2 %f x2t2 %f logy2y1 %f\n", x1, y1, x2,
               y2, x3, y3, term, e, f, l2);
    return 0;
  }
  *width = static_cast<float>(std::sqrt(term));
  *height = static_cast<float>(y1 * std::exp(l2 * e / (e - f)));
  *centre = static_cast<float>(c);
  return 1;
}

// Averages the fits of up to 21 accepted triples, each with one sample on either side of a middle
// point, so that noise in single samples matters less.
int fit_unsaturated_peak(const uint16_t* p, int peak, uint16_t saturation, int left, int right,
                         float* centre, float* height, float* width) {
  *centre = static_cast<float>(peak);
  *height = p[peak];
  *width = 10.0f;
  // The middle point moves towards the longer flank, first two samples from the peak, then one,
  // then the peak itself.
  const int v = peak - left > right - peak ? -1 : 1;
  // Outer samples are spaced a quarter of the window apart at first, and the spacing is halved
  // after a middle point has been tried. Limits 40 and 60 give steps of 5, 2 and 1 if no middle
  // point is skipped.
  int a = std::max(1, static_cast<int>((right - left) / 4.0 + 0.5));
  const double top = p[peak];
  int accepted = 0;
  double sumC = 0, sumH = 0, sumW = 0;
  for (int x2 : {peak + 2 * v, peak + v, peak}) {
    // A middle point outside the limits would read past them.
    if (x2 < left || x2 > right || p[x2] == saturation) continue;
    for (int x1 = x2 - 1; x1 >= left && accepted < 20; x1 -= a) {
      if (p[x1] == saturation) continue;
      for (int x3 = x2 + 1; x3 <= right && accepted < 21; x3 += a) {
        if (p[x3] == saturation) continue;
        float c = 0, h = 0, w = 0;
        if (!fit_nonsat_sub(x1, p[x1], x2, p[x2], x3, p[x3], &c, &h, &w)) continue;
        // Drops fits that disagree with the visible peak. For a peak of 1000 at sample 50 the
        // centre must lie from 49 to 52 and the height from 900 to 1100.
        if (std::fabs(c - (peak + 0.5)) > 1.5 || std::fabs(h - top) > 0.1 * top) continue;
        ++accepted;
        sumC += c;
        sumH += h;
        sumW += w;
      }
    }
    if (accepted > 20) break;
    a = std::max(1, a / 2);
  }
  if (accepted == 0) return 0;
  *centre = static_cast<float>(sumC / accepted);
  *height = static_cast<float>(sumH / accepted);
  *width = static_cast<float>(sumW / accepted);
  return 1;
}

// The x values are distances from a known centre, so two points fix the curve. Distances 2 and 4
// with values 900 and 300 give width 3.31 and height 1298, above both samples, which is how a
// clipped top is extrapolated.
int fit_satpeak_subr(double x1, double x2, double y1, double y2, float* height, float* width) {
  x1 = std::fabs(x1);
  x2 = std::fabs(x2);
  y1 = std::fabs(y1);
  y2 = std::fabs(y2);
  if (x1 == x2 || y1 == y2 || y1 == 0 || y2 == 0) return -1;
  if ((x2 > x1) != (y2 < y1)) return -1;  // the farther point must be the lower
  if (y2 / y1 < 0.00001) {
    dbg_printf("%s(): log domain error: y1 %f y2 %f\n", "fit_satpeak_subr", y1, y2);
    return -1;
  }
  // Positive for accepted input, because the farther point is the lower one and so the numerator
  // and the logarithm have the same sign.
  const double w2 = (x1 * x1 - x2 * x2) / std::log(y2 / y1);
  if (w2 < 0) {
    dbg_printf("%s(): sqrt domain error\n", "fit_satpeak_subr");
    return -1;
  }
  *width = static_cast<float>(std::sqrt(w2));
  *height = static_cast<float>(x1 == 0 ? y1 : y1 * std::exp(x1 * x1 / w2));
  return 0;
}

// Only height and width are fitted; the centre stays at the given peak. The right flank is tried
// first, then the left, then a flank ending at the window's limit.
void gaufit_satur_peak(const uint16_t* p, int peak, int left, int right, float* centre,
                       float* height, float* width) {
  *centre = static_cast<float>(peak);
  *height = p[peak];
  *width = 10.0f;
  if (peak < left || peak > right) {
    dbg_printf("%s(): peak pos out of range. %d %d %d\n", "gaufit_satur_peak", left, peak, right);
    return;
  }
  const double v = p[peak];
  // The upper level takes the first sample clear of the flat top, the lower one a sample well down
  // the flank. The second search starts one sample beyond the first hit, so the two points differ.
  const int high = static_cast<int>(0.95 * v), low = static_cast<int>(0.35 * v);
  auto first_below = [&](int from, int to, int step, int level) {
    for (int k = from; step > 0 ? k <= to : k >= to; k += step)
      if (p[k] < level) return k;
    return -1;
  };
  float h = 0, w = 0;
  const int d = first_below(peak, right, 1, high);
  const int i = d >= 0 ? first_below(d + 1, right, 1, low) : -1;
  if (d >= 0 && i >= 0 && fit_satpeak_subr(std::abs(peak - d), std::abs(peak - i), p[d], p[i], &h, &w) == 0) {
    *height = h;
    *width = w;
    return;
  }
  const int e = first_below(peak, left, -1, high);
  const int j = e >= 0 ? first_below(e - 1, left, -1, low) : -1;
  if (e >= 0 && j >= 0 && fit_satpeak_subr(std::abs(peak - e), std::abs(peak - j), p[e], p[j], &h, &w) == 0) {
    *height = h;
    *width = w;
    return;
  }
  // No flank gave a fit between the two levels, so the window's limit serves as the far point. The
  // side with more room beyond its upper point is used, and the left also takes over when the
  // right-hand fit fails.
  const int dd = d >= 0 ? d : right, ee = e >= 0 ? e : left;
  if (dd == right && ee == left) return;
  if (ee - left < right - dd &&
      fit_satpeak_subr(std::abs(peak - dd), std::abs(peak - right), p[dd], p[right], &h, &w) == 0) {
    *height = h;
    *width = w;
    return;
  }
  if (fit_satpeak_subr(std::abs(peak - ee), std::abs(peak - left), p[ee], p[left], &h, &w) == 0) {
    *height = h;
    *width = w;
  }
}

int gaussfit_found_bands(FoundBands* fb, const uint16_t* line, int count, uint16_t saturation) {
  if (!fb || !fb->shapes || !fb->gaussians || !line || count <= 0) return 0;
  const std::size_t bytes = sizeof(uint16_t) * static_cast<std::size_t>(count);
  auto* work = static_cast<uint16_t*>(sm_alloc(bytes, "gaussfit_found_bands"));
  std::memcpy(work, line, bytes);
  for (int b = 0; b < fb->count; ++b) {
    const int peak = std::min<int>(fb->shapes[b].centre, count - 1);
    int left = peak, right = peak;
    BandGaussian& g = fb->gaussians[b];
    if (band_limits(count, line, peak, saturation, &left, &right) == 3) {
      gaufit_satur_peak(line, peak, left, right, &g.centre, &g.height, &g.width);
      // The extrapolated top is held to twice the clipped sample, since a shallow flank can put it
      // far too high.
      g.height = std::min(g.height, 2.0f * line[peak]);
    } else {
      fit_unsaturated_peak(line, peak, saturation, left, right, &g.centre, &g.height, &g.width);
    }
    g.misfit = 0.0f;
    // Extents are measured from the fitted centre, not from the peak sample: limits 40 and 60 with
    // centre 50.4 give 10.4 and 9.6.
    g.left_extent = g.centre - left;
    g.right_extent = right - g.centre;
  }
  // Peeled weakest first; equal heights in band order.
  std::vector<int> order;
  // Bands of zero height are left out: they keep a misfit of 0 and take nothing from the working
  // copy.
  for (int b = 0; b < fb->count; ++b)
    if (fb->gaussians[b].height > 0) order.push_back(b);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return fb->gaussians[x].height < fb->gaussians[y].height;
  });
  for (int b : order) {
    // The misfit must come before the band's own subtraction, or the model would be compared with
    // a line it has already been removed from. By then the weaker bands are gone, so their tails
    // do not count against a stronger one.
    fb->gaussians[b].misfit = misfit(fb->gaussians[b], work, count);
    subtract(fb->gaussians[b], work, count);
  }
  sm_free(work, "gaussfit_found_bands");
  return 0;
}
