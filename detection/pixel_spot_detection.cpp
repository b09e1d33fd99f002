#include "detection/pixel_spot_detection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detection/value_selection.h"
#include "numerics/gaussian_profile.h"

namespace {

constexpr double kPsdPi = 3.14159265358979323846;
// Normal quantiles that turn a low percentile of noisy background into its
// mean: the 25th lies 0.674 and the 40th 0.253 standard deviations low.
constexpr double kPsdP25Offset = 0.674;
constexpr double kPsdP40Offset = 0.253;
constexpr double kPsdBackgroundFraction = 0.25, kPsdStreakFraction = 0.4;
// Levels need this many pixels; pixels count as under a spot where its
// model exceeds this many noise units.
constexpr std::size_t kPsdLeastLevelPixels = 16;
// Levels of data whose noise is under kPsdLatticeNoise of their value
// steps (and blurs them, kPsdSteppedShare) are read between the steps
// (psd_lattice_percentile: each value spread over kPsdLatticeKernel steps,
// the values within kPsdLatticeReach steps counted), to
// kPsdLatticeTolerance of a step in at most kPsdLatticeIterations rounds.
constexpr double kPsdLatticeNoise = 3.0;
constexpr double kPsdLatticeTolerance = 1e-3;
constexpr int kPsdLatticeIterations = 12;
constexpr double kPsdLatticeKernel = 0.5;
constexpr int kPsdLatticeReach = 5;
constexpr double kPsdSqrtHalf = 0.70710678118654752440;
constexpr double kPsdInvSqrt2Pi = 0.39894228040143267794;
constexpr double kPsdUnderSpot = 1.0;
// A cell counts as filled by a spot when it rises this many noise units
// above its neighbourhood's surface.
constexpr double kPsdCellRiseSds = 1.0;
// Ratios of the second differences' spread (lag 1 over lag 2, as variances)
// above these count as white noise, in the raw image and in the residual.
constexpr double kPsdRawWhiteRatio = 0.8;
constexpr double kPsdResidualWhiteRatio = 0.95;
// Below this noise (in the data's value steps, NoiseQuantisation) the image's
// rounding makes its noise, and rounding is white: the blur's measure of
// second differences of values a step or two apart says nothing of
// correlation.
constexpr double kPsdLeastCorrelatedNoise = 1.0;
// Lag by lag, the pixel noise is read itself, the rounding's white noise
// (step / sqrt 12) in it: the shared noise the lags measure is real where it
// holds at least this share of the pixels' variance, the rounding the rest.
// A smoothed image's differences read its noise several times low (a 3 x 3
// mean's by 4.5): a 12-bit gel's noise of a level measures below one once
// smoothed, and is still mostly shared.
constexpr double kPsdLeastSharedVariance = 0.5;
// Noise below half a contour's height (NoiseQuantisation::mContourRise: a
// value step, or the step of the data before their average) leaves the
// rounding of a smooth image as steps, not noise: contours that the fits
// would take for faint wide spots, and islands a step up where the
// background sits just below a value. A spot must then rise this many
// contours. The scan's own noise (its pixels' noise less the rounding's;
// for an average of n pixels, sqrt(n) times that, the noise of the data
// it was made from) blurs the steps: of the rounding's error, periodic in
// the value, noise of d contours leaves a share exp(-2 pi^2 d^2) (its
// first harmonic under a normal blur of the value;
// PixelSpotDetector::mRoundingShare). The floor holds in full while that
// share is above kPsdFloorFullShare and is gone below kPsdFloorGoneShare
// (d about 0.31 and 0.39 contours: where the background sits on a value, a
// pixel then rounds off it one time in nine and one time in five;
// PixelSpotDetector::mRoundingFloor): noise that leaves a background level
// as a plateau with a pixel a step off here and there makes islands that
// pass for faint spots. An average of data that take every value hides the
// lattice it came from: there the plain switch at half a contour holds.
// Where more than kPsdSteppedShare of the steps remain, levels are read
// plainly and the residual's sums measure the steps, not the spots'
// profiles.
constexpr double kPsdDitheredNoise = 0.5;
constexpr double kPsdRoundingLevels = 1.5;
constexpr double kPsdSteppedShare = 0.5;
constexpr double kPsdFloorFullShare = 0.15, kPsdFloorGoneShare = 0.05;
// A fit may grow to this many times its first guess's larger width (at
// least kPsdLeastWidest pixels); a first guess is at most kPsdGuessShare of
// the widest fit.
constexpr double kPsdGrowth = 2.5, kPsdLeastWidest = 4.0, kPsdGuessShare = 2.0 / 3.0;
// Background cells and streak blocks must hold background beside the spots:
// where the median first width of the strongest kPsdWidthCandidates
// candidates that stand kPsdWidthLeastSnr noise units out of the smoothed
// image (at least kPsdLeastWidthCandidates of them; what is left of the
// background's humps and streaks rises a few tens and is wide) exceeds
// kPsdWideWidth pixels, both grow by one time their size for every
// kPsdWidthPerScale pixels more, to kPsdMostLevelScale times. Spots as wide
// as a cell fill it, and a column's level over a block of rows follows the
// spots it crosses: on a gel of spots 4 to 20 pixels in s.d. (a median
// first width of about 9.6) cells of 64 pixels and blocks of 256 took up
// to a hundred noise units of the spots' light into the background. Gels of
// mostly small spots read 3 to 4, smoothed ones and spots with heavy flanks
// up to about 6.5, and keep the settings' sizes.
constexpr std::size_t kPsdWidthCandidates = 300, kPsdLeastWidthCandidates = 100;
constexpr double kPsdWidthLeastSnr = 50;
constexpr double kPsdWideWidth = 7.0, kPsdWidthPerScale = 0.7, kPsdMostLevelScale = 4.0;
constexpr int kPsdLeastCell = 8, kPsdLeastBlock = 32;
// Among wide spots the levels are read from the fits' residual this many
// times (once elsewhere), and fits may grow kPsdWideFitGrowth times the
// settings' widest (36 pixels for 30: spots of 20 pixels in s.d. are 28.3
// wide, and their fits stray a pixel or two with the noise).
constexpr int kPsdWideCorrections = 2;
constexpr double kPsdWideFitGrowth = 1.2;
// A fit that reached this share of the widest it may grow to kept growing
// into its neighbours or the background: no spot.
constexpr double kPsdAtWidest = 0.95;
// Fits this strong give the shot noise, this many of them.
constexpr std::size_t kPsdLeastShotFits = 3;
constexpr std::size_t kPsdLevelSamples = 4096;
constexpr double kPsdStrongFit = 30;
// A step of a fit that lowers its chi-square by less than this share of a
// pixel's noise variance ends it: no decision taken on the chi-square, and
// no parameter, moves by what is left.
constexpr double kPsdLeastDrop = 0.1;
// A fit held for the deblending as several spots misfits its window by this
// many standard deviations of the noise's chi-square.
constexpr double kPsdBlendMisfit = 5;
// A blend holds spots each well above the noise: a fit this few noise units
// high that misfits sits on another spot's flank or on the background's
// undulation, and goes.
constexpr double kPsdBlendHeight = 10;
// The model's misfit is read from this many strong spots at least, each
// with less than this share of other spots' light at its centre.
constexpr std::size_t kPsdLeastMisfitFits = 10;
constexpr double kPsdAloneShare = 0.01;
// A spot's volume is its Gaussian's plus its share of the residual within
// this many widths (a profile that is not quite Gaussian holds a few per
// cent beyond a Gaussian's or short of it, mostly in its flanks), less the
// local background's error read in a ring out to the second; values
// further than the third (noise units) from the ring's median are left out.
// A spot keeps at least the last share of its Gaussian's volume.
constexpr double kPsdAperture = 2.5, kPsdRingOuter = 4.0, kPsdRingClip = 4.0;
constexpr double kPsdLeastVolumeShare = 0.5;

// A streak's level is read from a few dozen pixels of one column or row:
// its own noise (the median's standard error, 1.2533 sd / sqrt n) would
// lay stripes of noise over the image. Only levels well above it count.
constexpr double kPsdMedianError = 1.2533;
// The image's own levels, spots and all, are read in a few pixels and only
// where they stand out clearly (a column through bright spots reads high);
// the residual's, with the spots taken off, from more pixels and more
// closely.
constexpr double kPsdLevelSds = 6.0, kPsdResidualLevelSds = 3.0;
constexpr int kPsdLevelStep = 4, kPsdResidualLevelStep = 2;
// The noise's correlation, where the noise stands above the rounding;
// `measured` is the noise map's typical value, `q` the data's quantisation.
// Shared noise is measured lag by lag (an image smoothed before it came
// here); `by_lags`: the image was found so (the residual of its fits, whose
// own measure of the blur cannot tell a square filter's sharing from
// white).
//
// A rank filter's image of data whose noise is under a step is flat
// stretches a step apart (its noise map reads under the plateaus' noise):
// the rounding there is no white noise but as shared as the stretches are,
// and its sharing, read lag by lag on the lattice's bins, stands.
template <class T>
NoiseCorrelation psd_noise_correlation(const T* values, int width, int height, double measured,
                                       const NoiseQuantisation& q, double white_ratio, bool by_lags) {
  NoiseCorrelation c = measure_noise_correlation(values, width, height, white_ratio);
  if (q.ranked && measured < q.mPlateauNoise()) {
    const NoiseCorrelation flat = measure_noise_correlation_by_lags(values, width, height, c, q.step);
    if (flat.lags) return flat;
  }
  if (by_lags || c.cx > 0 || c.cy > 0) c = measure_noise_correlation_by_lags(values, width, height, c);
  // Lag by lag, the pixel noise is read itself, and the sharing counts
  // where it holds more than the data's own rounding, which is white (once
  // the image was found so, its residual's sharing stands); the blur's
  // measure is trusted only above the rounding as the differences read it.
  const double rounding = q.mRoundingSd(1);
  if (c.lags)
    return by_lags || c.pixel_sd * c.pixel_sd * (1 - kPsdLeastSharedVariance) >= rounding * rounding ? c
                                                                                                    : NoiseCorrelation();
  return measured >= kPsdLeastCorrelatedNoise * q.step ? c : NoiseCorrelation();
}
// Whether none of v[0 .. 4) exceeds `level` (NaN exceeds nothing).
inline bool psd_none_above(const float* v, float level) {
#if defined(__SSE2__)
  return _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(v), _mm_set1_ps(level))) == 0;
#else
  return !(v[0] > level) && !(v[1] > level) && !(v[2] > level) && !(v[3] > level);
#endif
}
float psd_significant(float level, float least) { return std::fabs(level) < least ? 0.0f : level; }

// The plane passes, four values at once where SSE2 is there.
// out[i] -= a * wa[i] + b * wb[i] + c * wc[i] + d * wd[i] for i in [from, to),
// and the same into also (when given).
void psd_take_off_blend(float* out, float* also, const float* wa, const float* wb, const float* wc, const float* wd,
                        float a, float b, float c, float d, int from, int to) {
  int x = from;
#if defined(__SSE2__)
  const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vc = _mm_set1_ps(c), vd = _mm_set1_ps(d);
  for (; x + 4 <= to; x += 4) {
    const __m128 bg = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(wa + x), va), _mm_mul_ps(_mm_loadu_ps(wb + x), vb)),
                                 _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(wc + x), vc), _mm_mul_ps(_mm_loadu_ps(wd + x), vd)));
    _mm_storeu_ps(out + x, _mm_sub_ps(_mm_loadu_ps(out + x), bg));
    if (also) _mm_storeu_ps(also + x, _mm_sub_ps(_mm_loadu_ps(also + x), bg));
  }
#endif
  for (; x < to; ++x) {
    float bg = 0;
    bg += wa[x] * a;
    bg += wb[x] * b;
    bg += wc[x] * c;
    bg += wd[x] * d;
    out[x] -= bg;
    if (also) also[x] -= bg;
  }
}

// out = the values as floats (turned over below top when dark).
void psd_to_float(const uint16_t* v, std::size_t n, bool dark, float top, float* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128 vtop = _mm_set1_ps(top);
  for (; i + 8 <= n; i += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(p, zero)), hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(p, zero));
    if (dark) {
      lo = _mm_sub_ps(vtop, lo);
      hi = _mm_sub_ps(vtop, hi);
    }
    _mm_storeu_ps(out + i, lo);
    _mm_storeu_ps(out + i + 4, hi);
  }
#endif
  for (; i < n; ++i) out[i] = dark ? top - float(v[i]) : float(v[i]);
}

// out = image - model, `hidden` where the model exceeds `above`.
void psd_difference(const float* image, const float* model, std::size_t n, float above, float hidden, float* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 va = _mm_set1_ps(above), vh = _mm_set1_ps(hidden);
  for (; i + 4 <= n; i += 4) {
    const __m128 m = _mm_loadu_ps(model + i);
    const __m128 d = _mm_sub_ps(_mm_loadu_ps(image + i), m);
    const __m128 under = _mm_cmpgt_ps(m, va);
    _mm_storeu_ps(out + i, _mm_or_ps(_mm_and_ps(under, vh), _mm_andnot_ps(under, d)));
  }
#endif
  for (; i < n; ++i) out[i] = model[i] > above ? hidden : image[i] - model[i];
}

// out[i] -= p[i] (1 - t) + q[i] t over [0, n), and the same into also.
void psd_take_off_between(float* out, float* also, const float* p, const float* q, float t, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128 vt = _mm_set1_ps(t), vs = _mm_set1_ps(1 - t);
  for (; x + 4 <= n; x += 4) {
    const __m128 l = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p + x), vs), _mm_mul_ps(_mm_loadu_ps(q + x), vt));
    _mm_storeu_ps(out + x, _mm_sub_ps(_mm_loadu_ps(out + x), l));
    if (also) _mm_storeu_ps(also + x, _mm_sub_ps(_mm_loadu_ps(also + x), l));
  }
#endif
  for (; x < n; ++x) {
    const float l = p[x] * (1 - t) + q[x] * t;
    out[x] -= l;
    if (also) also[x] -= l;
  }
}

// The four cells and weights of Catmull-Rom interpolation at grid position
// g (cell centres at 0 .. n - 1), g held within half a cell of the grid;
// cells may be -1 or n (the grid carried on in a straight line).
void psd_cubic_taps(double g, int n, std::array<int, 4>* cells, std::array<float, 4>* weights) {
  g = std::clamp(g, -0.5, n - 0.5);
  int i = int(std::floor(g));
  double t = g - i;
  if (n == 1) {
    *cells = {0, 0, 0, 0};
    *weights = {0, 1, 0, 0};
    return;
  }
  // Keep the four cells within -1 .. n.
  if (i < 0) {
    i = 0;
    t -= 1;
  }
  if (i > n - 2) {
    t += i - (n - 2);
    i = n - 2;
  }
  const double t2 = t * t, t3 = t2 * t;
  *cells = {i - 1, i, i + 1, i + 2};
  *weights = {float(-0.5 * t3 + t2 - 0.5 * t), float(1.5 * t3 - 2.5 * t2 + 1), float(-1.5 * t3 + 2 * t2 + 0.5 * t),
              float(0.5 * t3 - 0.5 * t2)};
}

float psd_percentile(std::vector<float>& v, double fraction);

// A cell's level at its centre and its slopes, by least squares over its
// samples, then again over those below the first plane (spots lie above the
// background, never below it).
struct CellTilt {
  double level = 0, dx = 0, dy = 0;
};
CellTilt psd_plane(const std::vector<float>& v, const std::vector<float>& x, const std::vector<float>& y,
                   const CellTilt* below) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sv = 0, sxv = 0, syv = 0;
  // A sample above the first plane adds zeros (its terms times 0): the
  // same sums as leaving it out, without a branch on which side it lies.
  for (std::size_t k = 0; k < v.size(); ++k) {
    const double in = below && v[k] > below->level + below->dx * x[k] + below->dy * y[k] ? 0.0 : 1.0;
    n += in;
    sx += in * x[k];
    sy += in * y[k];
    sxx += in * (double(x[k]) * x[k]);
    syy += in * (double(y[k]) * y[k]);
    sxy += in * (double(x[k]) * y[k]);
    sv += in * v[k];
    sxv += in * (double(x[k]) * v[k]);
    syv += in * (double(y[k]) * v[k]);
  }
  CellTilt t;
  if (n < 3) return below ? *below : t;
  // Centred sums: the level is the mean at the samples' centroid.
  const double cx = sx / n, cy = sy / n, cv = sv / n;
  const double a = sxx - n * cx * cx, b = sxy - n * cx * cy, c = syy - n * cy * cy;
  const double p = sxv - n * cx * cv, q = syv - n * cy * cv;
  const double det = a * c - b * b;
  if (std::fabs(det) > 1e-9 * std::max(1.0, a * c)) {
    t.dx = (c * p - b * q) / det;
    t.dy = (a * q - b * p) / det;
  }
  t.level = cv - t.dx * cx - t.dy * cy;
  return t;
}
CellTilt psd_cell_tilt(const std::vector<float>& v, const std::vector<float>& x, const std::vector<float>& y) {
  const CellTilt all = psd_plane(v, x, y, nullptr);
  return psd_plane(v, x, y, &all);
}

// Solves the n x n system a x = b (row-major, n <= 6) by elimination with
// partial pivoting; false when it is singular.
bool psd_solve(double* a, double* b, int n) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    if (!(std::fabs(a[p * n + c]) > 1e-12)) return false;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(a[p * n + k], a[c * n + k]);
      std::swap(b[p], b[c]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    for (int k = c + 1; k < n; ++k) b[c] -= a[c * n + k] * b[k];
    b[c] /= a[c * n + c];
  }
  return true;
}

// What a quadratic surface through a cell's 5 x 5 neighbourhood of the grid
// says at the cell: fitted by least squares, then again without the cells
// that rose above the first fit by more than its typical miss (spots only
// ever raise cells). Missing cells (NaN) take no part. With too few cells
// for a quadratic, a plane; with fewer still, their median.
double psd_cell_surface(const std::vector<float>& grid, int gx, int gy, int cx, int cy) {
  constexpr int kReach = 2, kTerms = 6;
  std::vector<std::array<double, 3>> pts;
  for (int y = std::max(0, cy - kReach); y <= std::min(gy - 1, cy + kReach); ++y)
    for (int x = std::max(0, cx - kReach); x <= std::min(gx - 1, cx + kReach); ++x) {
      const float v = grid[static_cast<std::size_t>(y) * gx + x];
      if (!std::isnan(v)) pts.push_back({double(x - cx), double(y - cy), double(v)});
    }
  if (pts.empty()) return 0;
  auto median = [&]() {
    std::vector<float> v;
    for (const auto& p : pts) v.push_back(float(p[2]));
    return double(psd_percentile(v, 0.5));
  };
  const int terms = pts.size() >= 12 ? kTerms : (pts.size() >= 5 ? 3 : 0);
  if (terms == 0) return median();
  auto basis = [&](const std::array<double, 3>& p, double* f) {
    f[0] = 1;
    f[1] = p[0];
    f[2] = p[1];
    if (terms == kTerms) {
      f[3] = p[0] * p[0];
      f[4] = p[1] * p[1];
      f[5] = p[0] * p[1];
    }
  };
  std::vector<char> use(pts.size(), 1);
  double coef[kTerms] = {};
  for (int pass = 0; pass < 2; ++pass) {
    double a[kTerms * kTerms] = {}, b[kTerms] = {};
    for (std::size_t k = 0; k < pts.size(); ++k) {
      if (!use[k]) continue;
      double f[kTerms];
      basis(pts[k], f);
      for (int i = 0; i < terms; ++i) {
        b[i] += f[i] * pts[k][2];
        for (int j = 0; j < terms; ++j) a[i * terms + j] += f[i] * f[j];
      }
    }
    if (!psd_solve(a, b, terms)) return median();
    std::copy(b, b + terms, coef);
    // Set aside the cells well above this fit.
    std::vector<float> miss;
    for (const auto& p : pts) {
      double f[kTerms];
      basis(p, f);
      double fit = 0;
      for (int i = 0; i < terms; ++i) fit += coef[i] * f[i];
      miss.push_back(float(std::fabs(p[2] - fit)));
    }
    const double typical = psd_percentile(miss, 0.5);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      double f[kTerms];
      basis(pts[k], f);
      double fit = 0;
      for (int i = 0; i < terms; ++i) fit += coef[i] * f[i];
      use[k] = pts[k][2] - fit <= 2 * typical;
      kept += use[k];
    }
    if (kept < std::size_t(terms) * 2) break;
  }
  return coef[0];
}

float psd_percentile(std::vector<float>& v, double fraction) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(fraction * double(v.size() - 1));
  return select_kth_value(v.data(), v.size(), k);
}

// The percentile of values rounded to a lattice of `step`. A plain
// percentile of them lies on the lattice (as offset by whatever was taken
// off them), up to half a step from the level, and steps with it as the
// level moves across a value. Here each value stands for a normal spread of
// kPsdLatticeKernel steps around it: the spread of values rounded to a
// lattice is then that of the rounded data with their rounding and the
// kernel's spread added (the lattice's first harmonic is left at
// exp(-2 pi^2 0.5^2), under a per cent), and its percentile moves with the
// level. A low percentile lies by sqrt(noise^2 + kernel^2) times its
// quantile below the level (PixelSpotDetector::mLevelNoise). The values
// are counted in bins of a sixteenth of a step within kPsdLatticeReach
// steps of the plain percentile (further ones are all below or all above
// any answer within a step of it), and a few Newton steps, kept inside
// that bracket, find the answer.
float psd_lattice_percentile(std::vector<float>& v, double fraction, double step) {
  const float plain = psd_percentile(v, fraction);
  if (v.empty() || !(step > 0)) return plain;
  constexpr int kBinsPerStep = 16;
  constexpr int kBins = 2 * kPsdLatticeReach * kBinsPerStep;
  const double bin = step / kBinsPerStep;
  const double from = plain - kPsdLatticeReach * step;
  std::array<double, kBins> count{};
  double below = 0;
  for (float x : v) {
    const double b = (double(x) - from) / bin;
    if (b < 0) {
      below += 1;
    } else if (b < kBins) {
      count[std::size_t(b)] += 1;
    }
  }
  const double target = fraction * double(v.size()) - below;
  const double spread = kPsdLatticeKernel * step;
  double lo = plain - step, hi = plain + step, q = plain;
  for (int it = 0; it < kPsdLatticeIterations; ++it) {
    double held = 0, slope = 0;
    for (int b = 0; b < kBins; ++b) {
      if (count[std::size_t(b)] == 0) continue;
      const double z = (q - (from + (b + 0.5) * bin)) / spread;
      held += count[std::size_t(b)] * 0.5 * std::erfc(-z * kPsdSqrtHalf);
      slope += count[std::size_t(b)] * std::exp(-0.5 * z * z);
    }
    slope *= kPsdInvSqrt2Pi / spread;
    const double miss = held - target;
    (miss > 0 ? hi : lo) = q;
    double next = slope > 0 ? q - miss / slope : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::fabs(next - q) < kPsdLatticeTolerance * step) return float(next);
    q = next;
  }
  return float(q);
}

}  // namespace


PixelSpotDetector::PixelSpotDetector(const PixelDetectionSettings& settings)
    : m_settings(settings), m_buffers(settings.fit.max_half_window) {
  // The candidate filter, exp(-(d / s)^2) to its radius, summing to one.
  const double s = std::max(0.5, m_settings.smoothing);
  const int r = mKernelRadius();
  m_kernel.resize(std::size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += (m_kernel[std::size_t(i + r)] = float(std::exp(-(i / s) * (i / s))));
  for (float& k : m_kernel) k = float(k / sum);
}

void PixelSpotDetector::mPrepare(const uint16_t* pixels, int width, int height) {
  m_width = std::max(0, width);
  m_height = std::max(0, height);
  m_stats = {};
  m_fits.clear();
  m_smooth.clear();
  const auto n = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
  m_noise.mMeasure(pixels, m_width, m_height, m_settings.noise_cell);
  m_stats.quantisation = measure_noise_quantisation(pixels, m_width, m_height);
  m_stats.quantisation.ranked = m_settings.ranked_values && m_stats.quantisation.step > 1;
  // Noise shared by neighbouring pixels reads low in their differences,
  // and is larger in a spot's sum than white noise of its s.d. would be.
  // The image's spots lean the measure towards correlation: only a clear
  // one counts here; the residual of the fits tells it closely later.
  mSetCorrelation(psd_noise_correlation(pixels, m_width, m_height, m_noise.mTypical(), m_stats.quantisation,
                                        kPsdRawWhiteRatio, false));
  bool dark = m_settings.polarity == SpotPolarity::dark;
  if (m_settings.polarity == SpotPolarity::automatic && n > 0) {
    dark = decide_spot_polarity(pixels, m_width, m_height, m_stats.noise).dark;
    m_stats.polarity_from_image = true;
  }
  m_stats.dark_spots = dark;
  if (n > 0) {
    // The raw image's typical level, for the shot noise of few spots.
    std::vector<float> sample;
    for (std::size_t i = 0; i < n; i += std::max<std::size_t>(1, n / kPsdLevelSamples)) sample.push_back(float(pixels[i]));
    m_rawLevel = psd_percentile(sample, 0.5);
  }
  m_levels = {};
  mTakeOffLevels(pixels, false);
  // Among wide spots the levels are read again over cells and blocks that
  // hold background beside them.
  const double scale = mLevelScaleForSpots();
  if (scale > 1) {
    m_levels = {};
    m_levels.scale = scale;
    mTakeOffLevels(pixels, false);
  }
}

double PixelSpotDetector::mLevelScaleForSpots() {
  const std::vector<SpotCandidate>& c = mFindCandidates();
  std::vector<double> widths;
  for (std::size_t i = 0; i < c.size() && widths.size() < kPsdWidthCandidates; ++i) {
    // Strongest first: the rest are fainter still.
    const std::size_t at = std::size_t(c[i].y) * std::size_t(m_width) + std::size_t(c[i].x);
    const double sd = m_filterGain * m_stats.noise_scale * mNoiseAt(c[i].x, c[i].y);
    if (!(m_smooth[at] >= kPsdWidthLeastSnr * sd)) break;
    const GaussianSpot g = mFirstGuess(m_smooth, c[i]);
    widths.push_back(0.5 * (g.sx + g.sy));
  }
  if (widths.size() < kPsdLeastWidthCandidates) return 1;
  std::nth_element(widths.begin(), widths.begin() + long(widths.size() / 2), widths.end());
  const double typical = widths[widths.size() / 2];
  return std::clamp(1 + (typical - kPsdWideWidth) / kPsdWidthPerScale, 1.0, kPsdMostLevelScale);
}

double PixelSpotDetector::mWidestFit() const {
  return m_settings.fit.max_sigma * (m_levels.scale > 1 ? kPsdWideFitGrowth : 1.0);
}

int PixelSpotDetector::mBackgroundCell() const {
  return std::max(kPsdLeastCell, int(std::lround(m_settings.background_cell * m_levels.scale)));
}

int PixelSpotDetector::mStreakBlock() const {
  return std::max(kPsdLeastBlock, int(std::lround(m_settings.streak_block * m_levels.scale)));
}

bool PixelSpotDetector::mLevelsOnLattice() const {
  return m_stats.quantisation.step >= 1 &&
         m_pixelFactor * m_noise.mTypical() < kPsdLatticeNoise * m_stats.quantisation.step &&
         mRoundingShare() <= kPsdSteppedShare;
}

float PixelSpotDetector::mLevel(std::vector<float>& v, double fraction) const {
  return mLevelsOnLattice() ? psd_lattice_percentile(v, fraction, m_stats.quantisation.step) : psd_percentile(v, fraction);
}

double PixelSpotDetector::mLevelNoise(double noise) const {
  // Read between the steps, the values hold the kernel's spread as well.
  if (!mLevelsOnLattice()) return noise;
  const double spread = kPsdLatticeKernel * m_stats.quantisation.step;
  return std::sqrt(noise * noise + spread * spread);
}

void PixelSpotDetector::mTakeOffLevels(const uint16_t* pixels, bool measured) {
  m_candidatesFresh = false;
  const auto n = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
  m_image.resize_for_writing(n);
  // Dark spots are turned over below the image's brightest value, so that
  // every spot is a peak and its height is its depth.
  const bool dark = m_stats.dark_spots;
  const float top = dark && n > 0 ? float(*std::max_element(pixels, pixels + n)) : 0.0f;
  psd_to_float(pixels, n, dark, top, m_image.data());
  m_model.resize(n);
  if (n == 0) return;
  mEstimateBackground(m_image.data(), kPsdBackgroundFraction, true, &m_levels.background, measured);
  if (m_settings.remove_streaks)
    mRemoveStreaks(m_image.data(), kPsdStreakFraction, float(kPsdP40Offset * mLevelNoise(m_stats.noise)), kPsdLevelSds, kPsdLevelStep,
                   &m_levels.streaks, measured);
}

void PixelSpotDetector::mSavePrepared(PixelPreparedImage& out) const {
  out.width = m_width;
  out.height = m_height;
  out.stats = m_stats;
  out.noise = m_noise;
  out.correlation = m_correlation;
  out.pixel_factor = m_pixelFactor;
  out.rounding_sd = m_roundingSd;
  out.raw_level = m_rawLevel;
  out.levels = m_levels;
}

void PixelSpotDetector::mPrepareFrom(const PixelPreparedImage& p, const uint16_t* pixels) {
  m_width = p.width;
  m_height = p.height;
  m_stats = p.stats;
  m_fits.clear();
  m_smooth.clear();
  m_noise = p.noise;
  m_correlation = p.correlation;
  m_pixelFactor = p.pixel_factor;
  m_roundingSd = p.rounding_sd;
  m_rawLevel = p.raw_level;
  m_levels = p.levels;
  mTakeOffLevels(pixels, true);
}

void PixelSpotDetector::mEstimateBackground(float* f, double fraction, bool lowered, std::vector<float>* cells,
                                            bool measured) {
  const bool both = f != m_image.data();
  const int cell = mBackgroundCell();
  const int gx = (m_width + cell - 1) / cell, gy = (m_height + cell - 1) / cell;
  std::vector<float> med(static_cast<std::size_t>(gx) * gy);
  if (measured && cells && cells->size() == med.size()) med = *cells;
  else mMeasureBackground(f, fraction, lowered, gx, gy, cell, med);
  if (cells && !measured) *cells = med;
  mTakeOffBackground(f, both, gx, gy, cell, med);
}

void PixelSpotDetector::mMeasureBackground(const float* f, double fraction, bool lowered, int gx, int gy, int cell,
                                           std::vector<float>& med) {
  std::vector<float> grid(static_cast<std::size_t>(gx) * gy);
  std::vector<float> v;
  std::vector<float> px, py;
  for (int cy = 0; cy < gy; ++cy)
    for (int cx = 0; cx < gx; ++cx) {
      v.clear();
      px.clear();
      py.clear();
      const int x0 = cx * cell, x1 = std::min(m_width, x0 + cell);
      const int y0 = cy * cell, y1 = std::min(m_height, y0 + cell);
      const double mx = 0.5 * (x0 + x1), my = 0.5 * (y0 + y1);
      for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2) {
          const float value = f[static_cast<std::size_t>(y) * m_width + x];
          if (std::isnan(value)) continue;
          v.push_back(value);
          px.push_back(float(x + 0.5 - mx));
          py.push_back(float(y + 0.5 - my));
        }
      // A cell whose pixels are nearly all under spots says nothing.
      if (v.size() < kPsdLeastLevelPixels) {
        grid[static_cast<std::size_t>(cy) * gx + cx] = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      // A percentile of a sloping cell lies below its centre's level by a
      // share of the slope across it: the cell's tilt comes off first.
      const CellTilt tilt = psd_cell_tilt(v, px, py);
      for (std::size_t k = 0; k < v.size(); ++k) v[k] -= float(tilt.level + tilt.dx * px[k] + tilt.dy * py[k]);
      grid[static_cast<std::size_t>(cy) * gx + cx] =
          float(tilt.level) + mLevel(v, fraction) +
          (lowered ? float(kPsdP25Offset * mLevelNoise(mNoiseAt(mx, my))) : 0.0f);
    }
  // A cell filled by a large spot reads high: where it rises above what a
  // quadratic surface through its 5 x 5 neighbourhood says (fitted with the
  // high cells set aside), the surface's value replaces it. A plain median
  // of the neighbours would cut a broad hump's top by its fall over one cell.
  // The residual's cells hold no spots (their pixels are left out): there
  // the neighbourhood only fills a cell that had none to read.
  for (int cy = 0; cy < gy; ++cy)
    for (int cx = 0; cx < gx; ++cx) {
      const float own = grid[static_cast<std::size_t>(cy) * gx + cx];
      if (!lowered && !std::isnan(own)) {
        med[static_cast<std::size_t>(cy) * gx + cx] = own;
        continue;
      }
      const double surface = psd_cell_surface(grid, gx, gy, cx, cy);
      const double rise = kPsdCellRiseSds * mNoiseAt((cx + 0.5) * cell, (cy + 0.5) * cell);
      med[static_cast<std::size_t>(cy) * gx + cx] =
          std::isnan(own) || own > surface + rise ? float(surface) : own;
    }
}

void PixelSpotDetector::mTakeOffBackground(float* f, bool both, int gx, int gy, int cell, const std::vector<float>& med) {
  // Cubic between cell centres (Catmull-Rom, which follows a quadratic
  // exactly: a straight line between centres would leave a curved
  // background's bow, tens of noise units on a gel with strong humps), the
  // grid carried on in a straight line half a cell beyond its last centres.
  // The columns' taps: weights by tap (each a row of the image's width),
  // and the runs of columns that share their four cells, so that a row's
  // pass reads four grid values a run and its weights in order.
  std::array<std::vector<float>, 4> cwx;
  for (auto& w : cwx) w.resize(static_cast<std::size_t>(m_width));
  struct TapRun {
    int from = 0, to = 0;  // columns [from, to)
    std::array<int, 4> cells{};
  };
  std::vector<TapRun> runs;
  for (int x = 0; x < m_width; ++x) {
    std::array<int, 4> cells;
    std::array<float, 4> weights;
    psd_cubic_taps((x + 0.5) / cell - 0.5, gx, &cells, &weights);
    for (int t = 0; t < 4; ++t) cwx[static_cast<std::size_t>(t)][static_cast<std::size_t>(x)] = weights[static_cast<std::size_t>(t)];
    if (runs.empty() || runs.back().cells != cells) runs.push_back({x, x, cells});
    runs.back().to = x + 1;
  }
  auto grid_at = [&](int i, int j) {
    // Beyond the grid: the straight line through the last two cells.
    auto column = [&](int jj) {
      if (i < 0) return gx > 1 ? 2 * med[static_cast<std::size_t>(jj) * gx] - med[static_cast<std::size_t>(jj) * gx + 1] : med[static_cast<std::size_t>(jj) * gx];
      if (i >= gx) return gx > 1 ? 2 * med[static_cast<std::size_t>(jj) * gx + gx - 1] - med[static_cast<std::size_t>(jj) * gx + gx - 2] : med[static_cast<std::size_t>(jj) * gx + gx - 1];
      return med[static_cast<std::size_t>(jj) * gx + i];
    };
    if (j < 0) return gy > 1 ? 2 * column(0) - column(1) : column(0);
    if (j >= gy) return gy > 1 ? 2 * column(gy - 1) - column(gy - 2) : column(gy - 1);
    return column(j);
  };
  std::vector<float> blend(static_cast<std::size_t>(gx) + 2);
  for (int y = 0; y < m_height; ++y) {
    std::array<int, 4> jy;
    std::array<float, 4> wy;
    psd_cubic_taps((y + 0.5) / cell - 0.5, gy, &jy, &wy);
    // The row of the grid at this y, cells -1 .. gx (blend[i + 1]).
    for (int i = -1; i <= gx; ++i) {
      float v = 0;
      for (int t = 0; t < 4; ++t) v += wy[static_cast<std::size_t>(t)] * grid_at(i, jy[static_cast<std::size_t>(t)]);
      blend[static_cast<std::size_t>(i + 1)] = v;
    }
    float* row = f + static_cast<std::size_t>(y) * m_width;
    float* image = m_image.data() + static_cast<std::size_t>(y) * m_width;
    const float* w0 = cwx[0].data();
    const float* w1 = cwx[1].data();
    const float* w2 = cwx[2].data();
    const float* w3 = cwx[3].data();
    for (const TapRun& run : runs)
      psd_take_off_blend(row, both ? image : nullptr, w0, w1, w2, w3, blend[static_cast<std::size_t>(run.cells[0] + 1)],
                         blend[static_cast<std::size_t>(run.cells[1] + 1)], blend[static_cast<std::size_t>(run.cells[2] + 1)],
                         blend[static_cast<std::size_t>(run.cells[3] + 1)], run.from, run.to);
  }
}

void PixelSpotDetector::mRemoveStreaks(float* measure, double fraction, float offset, double least_sds, int step,
                                       PixelStreakLevels* kept, bool measured) {
  const int block = mStreakBlock();
  const bool both = measure != m_image.data();
  // Vertical streaks: each column's level over blocks of rows, linear
  // between block centres.
  const int nbv = (m_height + block - 1) / block;
  const int nbh = (m_width + block - 1) / block;
  std::vector<float> vlevel(static_cast<std::size_t>(nbv) * m_width);
  if (measured && (!kept || kept->vertical.size() != vlevel.size() ||
                   kept->horizontal.size() != static_cast<std::size_t>(nbh) * static_cast<std::size_t>(m_height)))
    measured = false;
  if (measured) {
    vlevel = kept->vertical;
  } else {
    // Every fourth row is plenty for a level. The samples of a few columns
    // side by side are gathered a row at a time, as they lie in memory
    // (each column's still in the order of its rows).
    constexpr int kColumnsAtOnce = 16;
    std::array<std::vector<float>, kColumnsAtOnce> v;
    for (int b = 0; b < nbv; ++b) {
      const int y0 = b * block, y1 = std::min(m_height, y0 + block);
      for (int x0 = 0; x0 < m_width; x0 += kColumnsAtOnce) {
        const int columns = std::min(kColumnsAtOnce, m_width - x0);
        for (int c = 0; c < columns; ++c) v[std::size_t(c)].clear();
        for (int y = y0; y < y1; y += step) {
          const float* row = measure + static_cast<std::size_t>(y) * m_width + x0;
          for (int c = 0; c < columns; ++c)
            if (!std::isnan(row[c])) v[std::size_t(c)].push_back(row[c]);
        }
        for (int c = 0; c < columns; ++c) {
          std::vector<float>& col = v[std::size_t(c)];
          const float least = float(least_sds * kPsdMedianError * m_stats.noise / std::sqrt(double(std::max<std::size_t>(1, col.size()))));
          vlevel[static_cast<std::size_t>(b) * m_width + std::size_t(x0 + c)] =
              col.size() < kPsdLeastLevelPixels ? 0.0f : psd_significant(mLevel(col, fraction) + offset, least);
        }
      }
    }
  }
  if (kept && !measured) {
    kept->vertical = vlevel;
    kept->horizontal.assign(static_cast<std::size_t>(nbh) * static_cast<std::size_t>(m_height), 0.0f);
  }
  // Horizontal streaks: each row's level over blocks of columns, read once
  // the row has lost its vertical streaks; both come off in one pass.
  std::vector<float> hlevel(static_cast<std::size_t>(nbh));
  std::vector<float> v;
  std::vector<int> hi0(static_cast<std::size_t>(m_width)), hi1(hi0.size());
  std::vector<float> htx(hi0.size()), hone(hi0.size(), 1.0f), hzero(hi0.size(), 0.0f);
  struct HRun {
    int from = 0, to = 0, b0 = 0, b1 = 0;
  };
  std::vector<HRun> hruns;
  for (int x = 0; x < m_width; ++x) {
    const double gxf = std::clamp((x + 0.5) / block - 0.5, 0.0, double(nbh - 1));
    hi0[static_cast<std::size_t>(x)] = std::min(int(gxf), nbh - 1);
    hi1[static_cast<std::size_t>(x)] = std::min(hi0[static_cast<std::size_t>(x)] + 1, nbh - 1);
    htx[static_cast<std::size_t>(x)] = float(gxf - hi0[static_cast<std::size_t>(x)]);
    const int b0 = hi0[static_cast<std::size_t>(x)], b1 = hi1[static_cast<std::size_t>(x)];
    if (hruns.empty() || hruns.back().b0 != b0 || hruns.back().b1 != b1) hruns.push_back({x, x, b0, b1});
    hruns.back().to = x + 1;
  }
  for (int y = 0; y < m_height; ++y) {
    const double gyf = std::clamp((y + 0.5) / block - 0.5, 0.0, double(nbv - 1));
    const int j0 = std::min(int(gyf), nbv - 1), j1 = std::min(j0 + 1, nbv - 1);
    const auto t = float(gyf - j0);
    const float* a = &vlevel[static_cast<std::size_t>(j0) * m_width];
    const float* c = &vlevel[static_cast<std::size_t>(j1) * m_width];
    float* row = &m_image[static_cast<std::size_t>(y) * m_width];
    float* from = measure + static_cast<std::size_t>(y) * m_width;
    psd_take_off_between(row, both ? from : nullptr, a, c, t, m_width);
    float* keptRow = kept ? &kept->horizontal[static_cast<std::size_t>(y) * static_cast<std::size_t>(nbh)] : nullptr;
    if (measured) std::copy_n(keptRow, nbh, hlevel.data());
    for (int b = 0; b < nbh && !measured; ++b) {
      const int x0 = b * block, x1 = std::min(m_width, x0 + block);
      v.clear();
      for (int x = x0; x < x1; x += step)
        if (!std::isnan(from[x])) v.push_back(from[x]);
      const float least = float(least_sds * kPsdMedianError * m_stats.noise / std::sqrt(double(std::max<std::size_t>(1, v.size()))));
      hlevel[static_cast<std::size_t>(b)] =
          v.size() < kPsdLeastLevelPixels ? 0.0f : psd_significant(mLevel(v, fraction) + offset, least);
      if (keptRow) keptRow[b] = hlevel[static_cast<std::size_t>(b)];
    }
    // Runs of columns between the same two block centres: their levels
    // weighed by the columns' shares.
    for (const HRun& run : hruns) {
      const float l0 = hlevel[static_cast<std::size_t>(run.b0)], l1 = hlevel[static_cast<std::size_t>(run.b1)];
      psd_take_off_blend(row, both ? from : nullptr, hone.data(), htx.data(), hzero.data(), hzero.data(), l0, l1 - l0,
                         0.0f, 0.0f, run.from, run.to);
    }
  }
}

void PixelSpotDetector::mCorrectFromResidual() {
  // The first background and streaks were read off the image with its
  // spots in it, as low percentiles: in a crowded gel those still catch the
  // spots' flanks, and a column or row through bright spots loses light
  // along its length. With the fitted spots taken off, the median of what
  // is left is the background's error.
  // Pixels under the spots (their model above the noise) are left out:
  // a spot's misfit there must not become background.
  PlaneBuffer& resid = m_smooth;
  resid.resize_for_writing(m_image.size());
  const auto under = float(kPsdUnderSpot * m_stats.noise);
  const float none = std::numeric_limits<float>::quiet_NaN();
  psd_difference(m_image.data(), m_model.data(), resid.size(), under, none, resid.data());
  if (m_settings.remove_streaks) mRemoveStreaks(resid.data(), 0.5, 0.0f, kPsdResidualLevelSds, kPsdResidualLevelStep);
  mEstimateBackground(resid.data(), 0.5, false);
}

int PixelSpotDetector::mKernelRadius() const {
  return std::max(1, int(std::lround(1.5 * std::max(0.5, m_settings.smoothing))));
}

// Separable smoothing: each row along its length into a small ring of the
// rows the column filter still needs, then down the columns into dst, so
// that dst is written once and may be src itself (the rows of src a row of
// dst needs are in the ring before it is written).
void PixelSpotDetector::mSmooth(const float* src, PlaneBuffer& dst) {
  const int r = mKernelRadius();
  const int taps = 2 * r + 1;
  // The kernel is symmetric: k[t] weighs the pixels t either side.
  const float* k = m_kernel.data() + r;
  const int w = m_width, h = m_height;
  const auto rowLen = static_cast<std::size_t>(w);
  if (dst.data() != src) dst.resize_for_writing(rowLen * static_cast<std::size_t>(h));
  if (w <= 0 || h <= 0) return;
  m_ring.resize(rowLen * static_cast<std::size_t>(taps));
  // Rows beyond the image repeat its first and last rows.
  auto ringRow = [&](int y) { return &m_ring[static_cast<std::size_t>(std::clamp(y, 0, h - 1) % taps) * rowLen]; };
  auto alongRow = [&](int y) {
    const float* in = src + static_cast<std::size_t>(y) * rowLen;
    float* out = ringRow(y);
    int x = r;
#if defined(__SSE2__)
    const __m128 k0 = _mm_set1_ps(k[0]);
    for (; x + 4 <= w - r; x += 4) {
      __m128 acc = _mm_mul_ps(k0, _mm_loadu_ps(in + x));
      for (int t = 1; t <= r; ++t)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(k[t]), _mm_add_ps(_mm_loadu_ps(in + x - t), _mm_loadu_ps(in + x + t))));
      _mm_storeu_ps(out + x, acc);
    }
#endif
    for (; x < w - r; ++x) {
      float acc = k[0] * in[x];
      for (int t = 1; t <= r; ++t) acc += k[t] * (in[x - t] + in[x + t]);
      out[x] = acc;
    }
    // The ends, where the row's first and last pixels repeat.
    for (int e = 0; e < w; ++e) {
      if (e == r && w - r > r) e = w - r;
      float acc = k[0] * in[e];
      for (int t = 1; t <= r; ++t) acc += k[t] * (in[std::max(e - t, 0)] + in[std::min(e + t, w - 1)]);
      out[e] = acc;
    }
  };
  std::vector<const float*> rows(static_cast<std::size_t>(taps));
  int along = 0;  // rows filtered along so far
  for (int y = 0; y < h; ++y) {
    for (; along <= std::min(y + r, h - 1); ++along) alongRow(along);
    for (int t = -r; t <= r; ++t) rows[static_cast<std::size_t>(t + r)] = ringRow(y + t);
    const float* mid = rows[static_cast<std::size_t>(r)];
    float* out = &dst[static_cast<std::size_t>(y) * rowLen];
    int x = 0;
#if defined(__SSE2__)
    const __m128 k0 = _mm_set1_ps(k[0]);
    for (; x + 4 <= w; x += 4) {
      __m128 acc = _mm_mul_ps(k0, _mm_loadu_ps(mid + x));
      for (int t = 1; t <= r; ++t)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(k[t]), _mm_add_ps(_mm_loadu_ps(rows[std::size_t(r - t)] + x),
                                                                        _mm_loadu_ps(rows[std::size_t(r + t)] + x))));
      _mm_storeu_ps(out + x, acc);
    }
#endif
    for (; x < w; ++x) {
      float acc = k[0] * mid[x];
      for (int t = 1; t <= r; ++t) acc += k[t] * (rows[std::size_t(r - t)][x] + rows[std::size_t(r + t)][x]);
      out[x] = acc;
    }
  }
}

const std::vector<SpotCandidate>& PixelSpotDetector::mFindCandidates() {
  if (m_candidatesFresh) return m_ownCandidates;
  mSmooth(m_image.data(), m_smooth);
  // Noise of the smoothed image per unit of pixel noise: the kernel's
  // root sum of squares.
  const double s = std::max(0.5, m_settings.smoothing);
  const int r = mKernelRadius();
  double s1 = 0, s2 = 0;
  for (int i = -r; i <= r; ++i) {
    const double e = std::exp(-(i / s) * (i / s));
    s1 += e;
    s2 += e * e;
  }
  m_filterGain = s2 / (s1 * s1);
  m_ownCandidates = mMaxima(m_smooth, nullptr, m_settings.candidate_snr);
  m_stats.candidates = int(m_ownCandidates.size());
  m_candidatesFresh = true;
  return m_ownCandidates;
}

std::vector<SpotCandidate> PixelSpotDetector::mMaxima(const PlaneBuffer& sm,
                                                      const float* model, double snr) {
  std::vector<std::pair<float, SpotCandidate>> found;
  const int w = m_width, h = m_height;
  // The lowest threshold anywhere first; a maximum above it then meets its
  // own place's.
  const auto base = float(snr * m_filterGain * m_stats.noise_scale * mPixelNoise(m_noise.mLowest()));
  const double gain = m_stats.shot_gain;
  for (int y = 2; y < h - 2; ++y) {
    const float* up = sm.data() + static_cast<std::size_t>(y - 1) * w;
    const float* row = sm.data() + static_cast<std::size_t>(y) * w;
    const float* dn = sm.data() + static_cast<std::size_t>(y + 1) * w;
    for (int x = 2; x < w - 2; ++x) {
      // Most of a row lies below the lowest threshold: four at a time.
      while (x + 4 <= w - 2 && psd_none_above(row + x, base)) x += 4;
      if (x >= w - 2) break;
      const float v = row[x];
      if (v <= base) continue;
      // Ties go to the first pixel in reading order.
      if (!(v > up[x - 1] && v > up[x] && v > up[x + 1] && v > row[x - 1] && v >= row[x + 1] &&
            v >= dn[x - 1] && v >= dn[x] && v >= dn[x + 1]))
        continue;
      const double n = mNoiseAt(x + 0.5, y + 0.5);
      const double m = model ? std::max(0.0f, model[static_cast<std::size_t>(y) * w + x]) : 0.0;
      const double fg = m_filterGain * m_stats.noise_scale, misfit = m_stats.model_error * m;
      const double sd = std::sqrt(fg * fg * (n * n + gain * m) + misfit * misfit);
      if (v <= snr * sd) continue;
      // In the residual, a maximum must hold a real share of the model under
      // it: a spot's own profile that is not quite Gaussian leaves a few per
      // cent, a spot the fits missed much more.
      if (model && v < m_settings.propose_share * m) continue;
      SpotCandidate c;
      c.x = x + 0.5;
      c.y = y + 0.5;
      found.emplace_back(v, c);
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SpotCandidate> out;
  out.reserve(found.size());
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

GaussianSpot PixelSpotDetector::mFirstGuess(const PlaneBuffer& sm, const SpotCandidate& c) const {
  GaussianSpot g;
  g.x = c.x;
  g.y = c.y;
  const int px = std::clamp(int(c.x), 0, m_width - 1), py = std::clamp(int(c.y), 0, m_height - 1);
  const float peak = sm[static_cast<std::size_t>(py) * m_width + px];
  const double s = std::max(0.5, m_settings.smoothing);
  // The 1/e distance of the smoothed spot along each direction, stopping
  // where a neighbour makes the profile rise again, looked for as far as
  // the widest fit; the guess is at most kPsdGuessShare of that.
  const int most = std::max(1, int(std::lround(mWidestFit())));
  auto reach = [&](int dx, int dy) {
    const float target = peak * float(std::exp(-1.0));
    float prev = peak;
    for (int k = 1; k <= most; ++k) {
      const int x = px + k * dx, y = py + k * dy;
      if (x < 0 || y < 0 || x >= m_width || y >= m_height) return double(k);
      const float v = sm[static_cast<std::size_t>(y) * m_width + x];
      if (v <= target) return k - 1 + double(prev - target) / std::max(1e-6, double(prev - v));
      if (v > prev) return double(k) * std::sqrt(1.0 / std::max(1e-6, double(std::log(peak / std::max(1e-6f, v)))));
      prev = v;
    }
    return double(most);
  };
  auto width = [&](double d) { return std::sqrt(std::max(0.8, d * d - s * s)); };
  const double widest = std::max(1.0, kPsdGuessShare * mWidestFit());
  g.sx = c.sx > 0 ? c.sx : width(0.5 * (reach(1, 0) + reach(-1, 0)));
  g.sy = c.sy > 0 ? c.sy : width(0.5 * (reach(0, 1) + reach(0, -1)));
  g.sx = std::clamp(g.sx, 1.0, widest);
  g.sy = std::clamp(g.sy, 1.0, widest);
  g.h = std::max(1e-3, double(peak) * std::sqrt((g.sx * g.sx + s * s) * (g.sy * g.sy + s * s)) / (g.sx * g.sy));
  g.b = 0;
  return g;
}

double PixelSpotDetector::mPixelNoise(double measured) const {
  return std::max(m_roundingSd, m_pixelFactor * measured);
}

double PixelSpotDetector::mNoiseAt(double x, double y) const { return mPixelNoise(m_noise.mAt(x, y)); }

void PixelSpotDetector::mSetCorrelation(const NoiseCorrelation& c) {
  m_correlation = c;
  m_pixelFactor = c.mPixelFactor();
  m_roundingSd = m_stats.quantisation.mRoundingSd(c.mSharedPixels());
  // In data whose noise is a step or two, the noise a cell reads depends on
  // where the background sits between two values (on one, most pixels
  // round to it, and a pixel a step off looks like a spot): no cell's noise
  // is taken below the image's typical noise there.
  if (mLevelsOnLattice()) m_roundingSd = std::max(m_roundingSd, m_pixelFactor * m_noise.mTypical());
  m_stats.noise = mPixelNoise(m_noise.mTypical());
  m_stats.noise_scale = c.mFilterFactor(m_settings.smoothing, m_settings.smoothing);
  m_stats.correlation_x = c.cx;
  m_stats.correlation_y = c.cy;
}

double PixelSpotDetector::mLocalVariance(double x, double y, const Fitted* self) const {
  const int px = std::clamp(int(x), 0, m_width - 1), py = std::clamp(int(y), 0, m_height - 1);
  double m = m_model[static_cast<std::size_t>(py) * m_width + px];
  if (self && self->alive) {
    const double u = (px + 0.5 - self->spot.x) / self->spot.sx, v = (py + 0.5 - self->spot.y) / self->spot.sy;
    m -= self->spot.h * std::exp(-u * u - v * v);
  }
  const double n = mNoiseAt(x, y);
  const double f = self ? m_correlation.mFilterFactor(self->spot.sx, self->spot.sy) : m_stats.noise_scale;
  const double misfit = m_stats.model_error * std::max(0.0, m);
  return f * f * (n * n + m_stats.shot_gain * std::max(0.0, m)) + misfit * misfit;
}

double PixelSpotDetector::mSnr(const Fitted& f) const {
  const GaussianSpot& s = f.spot;
  const double sd = std::sqrt(mLocalVariance(s.x, s.y, &f));
  return s.h * std::sqrt(kPsdPi * s.sx * s.sy / 2) / std::max(1e-9, sd);
}

PixelSpotDetector::Fitted PixelSpotDetector::mNewFit(const GaussianSpot& first_guess, double cx, double cy,
                                                     int source) const {
  Fitted f;
  f.spot = first_guess;
  f.cx = cx;
  f.cy = cy;
  f.source = source;
  f.widest = std::clamp(kPsdGrowth * std::max(first_guess.sx, first_guess.sy), kPsdLeastWidest, mWidestFit());
  return f;
}

bool PixelSpotDetector::mFitOne(Fitted& f, bool inModel) {
  const SpotFitPlane image{m_image.data(), m_width, m_height};
  const SpotFitPlane model{m_model.data(), m_width, m_height};
  GaussianSpot s = f.spot;
  ++m_stats.fits;
  SpotFitLimits limits = m_settings.fit;
  limits.max_sigma = mWidestFit();
  if (f.widest > 0) limits.max_sigma = std::min(limits.max_sigma, f.widest);
  const double n0 = mNoiseAt(f.spot.x, f.spot.y);
  limits.least_drop = kPsdLeastDrop * n0 * n0;
  const SpotFitOutcome o = fit_gaussian_spot(image, &model, inModel, s, m_buffers, limits);
  m_stats.iterations += o.iterations;
  if (inModel) spot_model_add(model, f.spot, -1.0);
  if (!o.converged && o.iterations == 0) {
    f.alive = false;
    return false;
  }
  f.spot = s;
  f.rms = o.rms;
  f.pixels = o.pixels;
  f.alive = s.h > 0;
  if (f.alive) {
    spot_model_add(model, f.spot, 1.0);
    const double n = mNoiseAt(s.x, s.y);
    if (s.h > kPsdStrongFit * n) {
      m_sqResid.push_back(o.rms * o.rms - n * n);
      m_meanModel.push_back(s.volume() / o.pixels);
    }
  }
  return f.alive;
}

double PixelSpotDetector::mShotGainSoFar() {
  if (m_stats.shot_gain > 0) return m_stats.shot_gain;
  // Read again each time the strong fits have doubled: their median soon
  // settles.
  if (m_sqResid.size() >= kPsdLeastShotFits && m_sqResid.size() >= 2 * m_gainFrom) {
    std::vector<double> g;
    for (std::size_t i = 0; i < m_sqResid.size(); ++i)
      if (m_meanModel[i] > 0) g.push_back(m_sqResid[i] / m_meanModel[i]);
    if (!g.empty()) {
      std::nth_element(g.begin(), g.begin() + long(g.size() / 2), g.end());
      m_gainSoFar = std::max(0.0, g[g.size() / 2]);
      m_gainFrom = m_sqResid.size();
    }
  }
  if (m_gainFrom > 0) return m_gainSoFar;
  // Before any strong fit: the background's noise taken as all shot noise
  // of its level, which can only overstate it.
  return !m_stats.dark_spots && m_rawLevel > 0 ? m_stats.noise * m_stats.noise / m_rawLevel : 0.0;
}

bool PixelSpotDetector::mStandsOut(const Fitted& f) {
  // The fitted spots' light at the candidate, smoothed as the image was.
  const int px = std::clamp(int(f.cx), 0, m_width - 1), py = std::clamp(int(f.cy), 0, m_height - 1);
  const int r = mKernelRadius();
  double m = 0;
  for (int j = -r; j <= r; ++j) {
    const int y = std::clamp(py + j, 0, m_height - 1);
    const float* row = m_model.data() + std::size_t(y) * std::size_t(m_width);
    double a = 0;
    for (int i = -r; i <= r; ++i) a += double(m_kernel[std::size_t(i + r)]) * row[std::clamp(px + i, 0, m_width - 1)];
    m += double(m_kernel[std::size_t(j + r)]) * a;
  }
  if (m <= 0) return true;
  const double v = m_smooth[std::size_t(py) * std::size_t(m_width) + std::size_t(px)] - m;
  const double n = mNoiseAt(f.cx, f.cy);
  const double sd = m_filterGain * m_stats.noise_scale * std::sqrt(n * n + mShotGainSoFar() * m);
  return v > m_settings.candidate_snr * sd;
}

double PixelSpotDetector::mMisfitExcess(const Fitted& f) const {
  const GaussianSpot& s = f.spot;
  const double n = mNoiseAt(s.x, s.y);
  const double pixels = std::max(1, f.pixels);
  // The window's mean variance: the noise, the shot noise of the mean
  // model, the model's misfit of the mean squared model.
  const double misfit2 = m_stats.model_error * m_stats.model_error * s.h * s.h * kPsdPi / 2 * s.sx * s.sy / pixels;
  const double var = n * n + m_stats.shot_gain * s.volume() / pixels + misfit2;
  return pixels * (f.rms * f.rms / std::max(1e-12, var) - 1);
}

bool PixelSpotDetector::mAcceptable(const Fitted& f, bool blend) const {
  const GaussianSpot& s = f.spot;
  if (!(s.h > 0) || !std::isfinite(s.h)) return false;
  if (s.sx <= m_settings.fit.min_sigma * 1.05 || s.sy <= m_settings.fit.min_sigma * 1.05) return false;
  if (mAtWidest(s.sx, s.sy, f.widest)) return false;
  if (blend) {
    // A fit stretched over several spots or moved between them misfits its
    // window clearly (its chi-square above the noise's by many of its
    // standard deviations) and still covers its candidate; a fit that ran
    // off onto another spot is that spot's duplicate.
    const double u = (s.x - f.cx) / s.sx, v = (s.y - f.cy) / s.sy;
    blend = mMisfitExcess(f) > kPsdBlendMisfit * std::sqrt(2.0 * std::max(1, f.pixels)) && u * u + v * v < 1 &&
            s.h >= kPsdBlendHeight * mNoiseAt(s.x, s.y);
  }
  // Narrower than a pixel is a noise spike or a hot pixel, longer than a few
  // widths across a streak; a centre on the border cannot be fitted.
  if (s.sx < m_settings.min_spot_sigma || s.sy < m_settings.min_spot_sigma) return false;
  if (!blend && (s.sx > m_settings.max_elongation * s.sy || s.sy > m_settings.max_elongation * s.sx)) return false;
  // Near the border a window is cut short and the background is read from
  // one side only.
  const double border = std::max(m_settings.border, 0.5 * (s.sx + s.sy));
  if (s.x < border || s.y < border || s.x > m_width - border || s.y > m_height - border) return false;
  const double dx = s.x - f.cx, dy = s.y - f.cy;
  if (!blend && dx * dx + dy * dy > m_settings.max_shift * m_settings.max_shift) return false;
  if (s.h < std::max(mRoundingFloor(), m_settings.min_height_sds * mNoiseAt(s.x, s.y))) return false;
  return mSnr(f) >= m_settings.accept_snr;
}

bool PixelSpotDetector::mAtWidest(double sx, double sy, double widest) const {
  const double most = widest > 0 ? std::min(widest, mWidestFit()) : mWidestFit();
  return sx >= kPsdAtWidest * most || sy >= kPsdAtWidest * most;
}

double PixelSpotDetector::mRoundingShare() const {
  const double shared = m_correlation.mSharedPixels();
  const double rise = m_stats.quantisation.mContourRise(shared);
  const double typical = m_noise.mTypical();
  // Data that take every value hide the lattice their average came from
  // (NoiseQuantisation): there the plain switch.
  if (shared > 1 && !(m_stats.quantisation.step > 1)) return typical < kPsdDitheredNoise * rise ? 1.0 : 0.0;
  // The noise beside the rounding, in contours: an average of n pixels
  // holds 1 / sqrt(n) of the noise of the data it was made from.
  const double pixel = m_pixelFactor * typical;
  const double rounding = m_stats.quantisation.mRoundingSd(shared);
  const double d = std::sqrt(shared * std::max(0.0, pixel * pixel - rounding * rounding)) / rise;
  return std::exp(-2 * kPsdPi * kPsdPi * d * d);
}

double PixelSpotDetector::mRoundingFloor() const {
  const double kept = std::clamp((mRoundingShare() - kPsdFloorGoneShare) / (kPsdFloorFullShare - kPsdFloorGoneShare), 0.0, 1.0);
  return kPsdRoundingLevels * m_stats.quantisation.mContourRise(m_correlation.mSharedPixels()) * kept;
}

void PixelSpotDetector::mEstimateShotGain() {
  // Residual variance of strong fits grows with the signal under them (a
  // first reading, their misfit in it, for when the pixels cannot tell
  // more). A few fits cannot tell it (their own misfit would pass for
  // noise): then the background's noise is taken as all shot noise of its
  // level, which can only overstate the noise in a light spot.
  std::vector<double> g;
  for (std::size_t i = 0; i < m_sqResid.size(); ++i)
    if (m_meanModel[i] > 0) g.push_back(m_sqResid[i] / m_meanModel[i]);
  if (g.size() < kPsdLeastShotFits) {
    m_stats.shot_gain = !m_stats.dark_spots && m_rawLevel > 0 ? m_stats.noise * m_stats.noise / m_rawLevel : 0.0;
    return;
  }
  std::nth_element(g.begin(), g.begin() + long(g.size() / 2), g.end());
  m_stats.shot_gain = std::max(0.0, g[g.size() / 2]);
  mMeasureShotGain();
}

void PixelSpotDetector::mMeasureShotGain() {
  // The fits' residuals hold their misfit (a profile not quite Gaussian, a
  // neighbour not yet fitted), which would pass for shot noise. Second
  // differences of the residual see the noise alone (a misfit is smooth
  // from pixel to pixel): their spread, binned by the model's value under
  // them, grows with the value by the gain.
  constexpr int kBins = 12;
  constexpr double kKernelGain = 6, kMadToSd = 1.4826;
  constexpr std::size_t kLeastSamples = 64;
  const double typical = std::max(1e-9, m_stats.noise);
  std::array<std::vector<float>, kBins> d2;
  std::array<double, kBins> modelSum{}, noiseSum{};
  const std::size_t w = std::size_t(m_width);
  // The noise map changes slowly (its cells are 128 pixels): read every
  // kNoiseStep pixels along a row.
  constexpr int kNoiseStep = 16;
  std::vector<double> rowNoise2(std::size_t(m_width / kNoiseStep + 1));
  // The bins' lower edges: typical, 2 typical, 4 typical ...
  std::array<float, kBins> edge{};
  for (int b = 0; b < kBins; ++b) edge[std::size_t(b)] = float(typical * std::ldexp(1.0, b));
  for (int y = 1; y + 1 < m_height; ++y) {
    const float* im = m_image.data() + std::size_t(y) * w;
    const float* mo = m_model.data() + std::size_t(y) * w;
    bool rowRead = false;
    for (int x = 1; x + 1 < m_width; ++x) {
      // Most of a row lies outside the spots: four at a time.
      while (x + 4 < m_width && psd_none_above(mo + x, std::nextafter(edge[0], -HUGE_VALF))) x += 4;
      if (x + 1 >= m_width) break;
      const float m = mo[x];
      if (!(m >= edge[0])) continue;
      if (!rowRead) {
        for (std::size_t c = 0; c < rowNoise2.size(); ++c) {
          const double n = mNoiseAt((double(c) + 0.5) * kNoiseStep, y + 0.5);
          rowNoise2[c] = n * n;
        }
        rowRead = true;
      }
      int b = 0;
      while (b + 1 < kBins && m >= edge[std::size_t(b + 1)]) ++b;
      auto r = [&](std::ptrdiff_t o) { return im[std::ptrdiff_t(x) + o] - mo[std::ptrdiff_t(x) + o]; };
      const std::ptrdiff_t up = -std::ptrdiff_t(w), dn = std::ptrdiff_t(w);
      const float v = r(up - 1) - 2 * r(up) + r(up + 1) - 2 * r(-1) + 4 * r(0) - 2 * r(1) + r(dn - 1) - 2 * r(dn) + r(dn + 1);
      d2[std::size_t(b)].push_back(std::fabs(v));
      modelSum[std::size_t(b)] += m;
      noiseSum[std::size_t(b)] += rowNoise2[std::size_t(x / kNoiseStep)];
    }
  }
  // The gain by least squares through the origin over the bins, each
  // weighed by its samples over its variance squared. It is read only
  // where bins of enough pixels lie where the first reading's shot noise
  // reaches the background's: below, the noise is all the background's.
  double num = 0, den = 0;
  int telling = 0;
  for (int b = 0; b < kBins; ++b) {
    std::vector<float>& v = d2[std::size_t(b)];
    if (v.size() < kLeastSamples) continue;
    const double count = double(v.size());
    const double sd = m_pixelFactor * kMadToSd * noise_interpolated_median(v) / kKernelGain;
    const double var = sd * sd, mean = modelSum[std::size_t(b)] / count, noise2 = noiseSum[std::size_t(b)] / count;
    const double weight = count / std::max(1e-12, var * var);
    num += weight * mean * (var - noise2);
    den += weight * mean * mean;
    telling += m_stats.shot_gain * mean >= noise2;
  }
  if (telling >= 2 && den > 0) m_stats.shot_gain = std::max(0.0, num / den);
}

void PixelSpotDetector::mMeasureModelError() {
  // What the strong spots alone in their windows misfit beyond the noise,
  // as a share of their height: the model is a Gaussian, and a spot's
  // profile is only nearly one.
  std::vector<double> e2;
  for (const Fitted& f : m_fits) {
    if (!f.alive || f.pixels <= 0) continue;
    const GaussianSpot& s = f.spot;
    const double n = mNoiseAt(s.x, s.y);
    if (!(s.h > kPsdStrongFit * n)) continue;
    // Alone: the other spots' light at its centre is a small share of its
    // own.
    const int px = std::clamp(int(s.x), 0, m_width - 1), py = std::clamp(int(s.y), 0, m_height - 1);
    const double all = m_model[std::size_t(py) * std::size_t(m_width) + std::size_t(px)];
    const double u = (px + 0.5 - s.x) / s.sx, v = (py + 0.5 - s.y) / s.sy;
    const double own = s.h * std::exp(-u * u - v * v);
    if (all - own > kPsdAloneShare * own) continue;
    // The window's mean model and mean squared model.
    const double m1 = s.volume() / f.pixels, m2 = s.h * s.h * kPsdPi / 2 * s.sx * s.sy / f.pixels;
    e2.push_back((f.rms * f.rms - n * n - m_stats.shot_gain * m1) / m2);
  }
  m_stats.model_error = 0;
  if (e2.size() < kPsdLeastMisfitFits) return;
  std::nth_element(e2.begin(), e2.begin() + long(e2.size() / 2), e2.end());
  m_stats.model_error = std::sqrt(std::max(0.0, e2[e2.size() / 2]));
}

void PixelSpotDetector::mDropDuplicates() {
  m_refitAfterMerge.clear();
  // Two Gaussians closer than about 1.4 widths show one maximum, so no fit
  // can tell them apart: such a pair is one spot that two fits share, and
  // the weaker of the two goes (the other is fitted again alone).
  std::vector<int> order;
  for (std::size_t i = 0; i < m_fits.size(); ++i)
    if (m_fits[i].alive) order.push_back(int(i));
  std::sort(order.begin(), order.end(), [&](int a, int b) { return m_fits[size_t(a)].spot.x < m_fits[size_t(b)].spot.x; });
  const SpotFitPlane model{m_model.data(), m_width, m_height};
  const double lim = m_settings.min_separation;
  for (std::size_t a = 0; a < order.size(); ++a) {
    Fitted& fa = m_fits[size_t(order[a])];
    if (!fa.alive) continue;
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      Fitted& fb = m_fits[size_t(order[b])];
      if (fb.spot.x - fa.spot.x > 2 * lim * mWidestFit()) break;
      if (!fb.alive) continue;
      const double dx = (fb.spot.x - fa.spot.x) / (0.5 * (fa.spot.sx + fb.spot.sx));
      const double dy = (fb.spot.y - fa.spot.y) / (0.5 * (fa.spot.sy + fb.spot.sy));
      if (dx * dx + dy * dy >= lim * lim) continue;
      Fitted& weak = fa.spot.volume() < fb.spot.volume() ? fa : fb;
      Fitted& strong = &weak == &fa ? fb : fa;
      spot_model_add(model, weak.spot, -1.0);
      weak.alive = false;
      m_refitAfterMerge.push_back(int(&strong - m_fits.data()));
      if (!fa.alive) break;
    }
  }
}

std::vector<GaussianSpot> PixelSpotDetector::mFitCandidates(const std::vector<SpotCandidate>& candidates) {
  mFindCandidates();
  // The smoothed plane serves this call's first guesses, then the residual.
  m_candidatesFresh = false;
  m_fits.clear();
  m_sqResid.clear();
  m_meanModel.clear();
  m_gainFrom = 0;
  m_gainSoFar = 0;
  m_fits.reserve(candidates.size());
  for (const SpotCandidate& c : candidates) {
    Fitted f = mNewFit(mFirstGuess(m_smooth, c), c.x, c.y, int(m_fits.size()));
    // The caller's widths may be another finder's idea of the spot: the
    // fit may grow as far from the image's own reading too.
    if (c.sx > 0 || c.sy > 0) {
      SpotCandidate own = c;
      own.sx = own.sy = 0;
      f.widest = std::max(f.widest, mNewFit(mFirstGuess(m_smooth, own), c.x, c.y, 0).widest);
    }
    m_fits.push_back(f);
  }
  if (m_settings.add_own_candidates && &candidates != &m_ownCandidates) {
    // The caller's candidates may miss spots (a finder tuned for other
    // images); the image's own maxima away from them join as well.
    const double near2 = m_settings.candidate_merge * m_settings.candidate_merge;
    std::vector<std::pair<float, int>> byX;
    for (std::size_t i = 0; i < candidates.size(); ++i) byX.emplace_back(float(candidates[i].x), int(i));
    std::sort(byX.begin(), byX.end());
    for (const SpotCandidate& c : m_ownCandidates) {
      auto it = std::lower_bound(byX.begin(), byX.end(), std::make_pair(float(c.x - m_settings.candidate_merge), -1));
      bool taken = false;
      for (; it != byX.end() && it->first <= c.x + m_settings.candidate_merge && !taken; ++it) {
        const SpotCandidate& o = candidates[static_cast<std::size_t>(it->second)];
        taken = (o.x - c.x) * (o.x - c.x) + (o.y - c.y) * (o.y - c.y) <= near2;
      }
      if (taken) continue;
      m_fits.push_back(mNewFit(mFirstGuess(m_smooth, c), c.x, c.y, -1));
    }
  }
  // Strongest first, so that weak spots are fitted with their strong
  // neighbours already taken off.
  auto strength = [&](const Fitted& f) {
    const int px = std::clamp(int(f.cx), 0, m_width - 1), py = std::clamp(int(f.cy), 0, m_height - 1);
    return m_smooth[static_cast<std::size_t>(py) * m_width + px];
  };
  std::stable_sort(m_fits.begin(), m_fits.end(), [&](const Fitted& a, const Fitted& b) { return strength(a) > strength(b); });
  auto sweep = [&](std::size_t from, bool refit) {
    if (!refit) {
      // A first candidate is fitted only where the image, less the spots
      // fitted so far (strongest first), still rises significantly: the
      // noise on a bright or wide spot's flank makes maxima of its own.
      // The residual's candidates were found on what the fits left.
      for (std::size_t i = from; i < m_fits.size(); ++i)
        if (from > 0 || mStandsOut(m_fits[i])) mFitOne(m_fits[i], false);
      return;
    }
    // Refits go down the image, so that the rows they touch are still in
    // the cache from the fit before.
    std::vector<std::pair<float, int>> order;
    for (std::size_t i = from; i < m_fits.size(); ++i)
      if (m_fits[i].alive) order.emplace_back(float(m_fits[i].spot.y), int(i));
    std::sort(order.begin(), order.end());
    for (const auto& o : order) mFitOne(m_fits[static_cast<std::size_t>(o.second)], true);
  };
  auto cull = [&](bool blend) {
    const SpotFitPlane model{m_model.data(), m_width, m_height};
    for (Fitted& f : m_fits)
      if (f.alive && !mAcceptable(f, blend && m_settings.deblend)) {
        spot_model_add(model, f.spot, -1.0);
        f.alive = false;
      }
  };
  // Until the deblending, a fit stretched over several spots stays for it
  // to split.
  sweep(0, false);
  mEstimateShotGain();
  cull(true);
  // Among wide spots the first fits' background still holds some of their
  // flanks: it is read from the residual once more, and the spots fitted
  // again, which halves what is left (and the residual's false maxima).
  for (int round = 0; round < (m_levels.scale > 1 ? kPsdWideCorrections : 1); ++round) {
    mCorrectFromResidual();
    sweep(0, true);
  }
  mMeasureModelError();
  cull(true);
  for (int pass = 0; pass < m_settings.residual_passes; ++pass) {
    // The residual goes where the smoothed image was: its first guesses
    // are all made.
    PlaneBuffer& resid = m_smooth;
    resid.resize_for_writing(m_image.size());
    psd_difference(m_image.data(), m_model.data(), resid.size(), std::numeric_limits<float>::infinity(), 0.0f,
                   resid.data());
    if (pass == 0)
      mSetCorrelation(psd_noise_correlation(resid.data(), m_width, m_height, m_noise.mTypical(), m_stats.quantisation,
                                            kPsdResidualWhiteRatio, m_correlation.lags));
    // Smoothed in place: the residual itself is not needed again.
    PlaneBuffer& sm = resid;
    mSmooth(resid.data(), sm);
    std::vector<SpotCandidate> more = mMaxima(sm, m_model.data(), m_settings.residual_snr);
    const std::size_t first = m_fits.size();
    for (const SpotCandidate& c : more) m_fits.push_back(mNewFit(mFirstGuess(sm, c), c.x, c.y, -1));
    m_stats.residual_candidates += int(more.size());
    sweep(first, false);
    cull(true);
  }
  if (m_settings.deblend) {
    mDeblend();
    cull(false);
  }
  mDropDuplicates();
  // Only the spots that lost a partner need another fit.
  std::sort(m_refitAfterMerge.begin(), m_refitAfterMerge.end());
  m_refitAfterMerge.erase(std::unique(m_refitAfterMerge.begin(), m_refitAfterMerge.end()), m_refitAfterMerge.end());
  for (int i : m_refitAfterMerge)
    if (m_fits[static_cast<std::size_t>(i)].alive) mFitOne(m_fits[static_cast<std::size_t>(i)], true);
  cull(false);
  mMeasureVolumes();
  // The smoothed plane served the search; the fits keep the image and
  // the model.
  m_smooth.clear();
  std::vector<GaussianSpot> out;
  for (const Fitted& f : m_fits)
    if (f.alive) out.push_back(f.spot);
  return out;
}

void PixelSpotDetector::mMeasureVolumes() {
  // Where the data's rounding is mostly steps, the residual's sums measure
  // the rounding's contours, not the profile: the fits' volumes stand.
  if (mRoundingShare() > kPsdSteppedShare) return;
  std::vector<double> scale(m_fits.size(), 1.0);
  std::vector<float> ring, ex, ey;
  std::vector<double> px, py;
  for (std::size_t k = 0; k < m_fits.size(); ++k) {
    const Fitted& f = m_fits[k];
    if (!f.alive) continue;
    const GaussianSpot& g = f.spot;
    const double vol = g.volume();
    if (!(vol > 0)) continue;
    const int x0 = std::max(0, int(std::floor(g.x - kPsdRingOuter * g.sx)));
    const int x1 = std::min(m_width - 1, int(std::ceil(g.x + kPsdRingOuter * g.sx)));
    const int y0 = std::max(0, int(std::floor(g.y - kPsdRingOuter * g.sy)));
    const int y1 = std::min(m_height - 1, int(std::ceil(g.y + kPsdRingOuter * g.sy)));
    if (x1 < x0 || y1 < y0) continue;
    // The squared standardised distances along each axis, for the spot's
    // own light (its model is separable).
    ex.resize(std::size_t(x1 - x0 + 1));
    ey.resize(std::size_t(y1 - y0 + 1));
    for (int x = x0; x <= x1; ++x) {
      const double u = (x + 0.5 - g.x) / g.sx;
      ex[std::size_t(x - x0)] = float(u * u);
    }
    for (int y = y0; y <= y1; ++y) {
      const double v = (y + 0.5 - g.y) / g.sy;
      ey[std::size_t(y - y0)] = float(v * v);
    }
    // Its light along the columns and the rows.
    px.resize(ex.size());
    py.resize(ey.size());
    gaussian_profile((x0 + 0.5 - g.x) / g.sx, 1 / g.sx, x1 - x0 + 1, px.data());
    gaussian_profile((y0 + 0.5 - g.y) / g.sy, 1 / g.sy, y1 - y0 + 1, py.data());
    double resid = 0, share = 0;
    ring.clear();
    constexpr float inner2 = float(kPsdAperture * kPsdAperture), outer2 = float(kPsdRingOuter * kPsdRingOuter);
    for (int y = y0; y <= y1; ++y) {
      const float* img = m_image.data() + std::size_t(y) * std::size_t(m_width);
      const float* mod = m_model.data() + std::size_t(y) * std::size_t(m_width);
      const float qy = ey[std::size_t(y - y0)];
      const double hy = g.h * py[std::size_t(y - y0)];
      for (int x = x0; x <= x1; ++x) {
        const float q = qy + ex[std::size_t(x - x0)];
        if (q >= outer2) continue;
        const float r = img[x] - mod[x];
        if (q >= inner2) {
          ring.push_back(r);
          continue;
        }
        // The residual goes to the spots by their shares of the model.
        const double own = hy * px[std::size_t(x - x0)];
        const double all = std::max(double(mod[x]), own);
        const double w = all > 0 ? own / all : 1.0;
        resid += w * r;
        share += w;
      }
    }
    // The local background's error: the ring's mean, values far from its
    // median (other spots' misfit, spots not found) left out. A median
    // alone would sit on the lattice of integer data.
    if (ring.size() >= kPsdLeastLevelPixels) {
      const double mid = psd_percentile(ring, 0.5);
      const double clip = kPsdRingClip * std::max(mNoiseAt(g.x, g.y), m_stats.quantisation.step);
      double sum = 0, count = 0;
      for (float r : ring)
        if (std::fabs(r - mid) <= clip) {
          sum += r;
          count += 1;
        }
      resid -= share * (count > 0 ? sum / count : mid);
    }
    scale[k] = std::max(kPsdLeastVolumeShare, (vol + resid) / vol);
  }
  // The height carries the measured volume; the model follows.
  const SpotFitPlane model{m_model.data(), m_width, m_height};
  for (std::size_t k = 0; k < m_fits.size(); ++k) {
    if (!m_fits[k].alive || scale[k] == 1.0) continue;
    GaussianSpot d = m_fits[k].spot;
    d.h *= scale[k] - 1;
    spot_model_add(model, d, 1.0);
    m_fits[k].spot.h *= scale[k];
  }
}

std::vector<PixelSpotResult> PixelSpotDetector::mResults() const {
  std::vector<PixelSpotResult> out;
  for (const Fitted& f : m_fits) {
    if (!f.alive) continue;
    PixelSpotResult r;
    r.spot = f.spot;
    r.source = f.source;
    r.fit_rms = f.rms;
    r.shift_x = f.spot.x - f.cx;
    r.shift_y = f.spot.y - f.cy;
    r.snr = mSnr(f);
    const int px = std::clamp(int(f.spot.x), 0, m_width - 1), py = std::clamp(int(f.spot.y), 0, m_height - 1);
    const double all = m_model[static_cast<std::size_t>(py) * m_width + px];
    const double u = (px + 0.5 - f.spot.x) / f.spot.sx, v = (py + 0.5 - f.spot.y) / f.spot.sy;
    const double own = f.spot.h * std::exp(-u * u - v * v);
    r.overlap = all > 0 ? std::clamp((all - own) / all, 0.0, 1.0) : 0.0;
    out.push_back(r);
  }
  return out;
}

bool PixelSpotDetector::mRefitSpot(GaussianSpot& spot, bool in_model) {
  if (m_image.empty()) return false;
  Fitted f;
  f.spot = spot;
  f.cx = spot.x;
  f.cy = spot.y;
  f.alive = in_model;
  const GaussianSpot before = spot;
  if (!mFitOne(f, in_model)) {
    if (in_model) mAddToModel(before, 1.0);
    return false;
  }
  spot = f.spot;
  return true;
}

void PixelSpotDetector::mAddToModel(const GaussianSpot& spot, double sign) {
  if (m_model.empty()) return;
  spot_model_add({m_model.data(), m_width, m_height}, spot, sign);
}

std::vector<GaussianSpot> detect_spots_in_pixels(const uint16_t* pixels, int width, int height,
                                                 const PixelDetectionSettings& settings,
                                                 PixelDetectionStats* stats) {
  PixelSpotDetector d(settings);
  d.mPrepare(pixels, width, height);
  const std::vector<SpotCandidate>& c = d.mFindCandidates();
  std::vector<GaussianSpot> spots = d.mFitCandidates(c);
  if (stats) *stats = d.mStats();
  return spots;
}
