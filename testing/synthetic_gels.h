// Seeded synthetic gels with their ground truth, and the scoring of detected
// spots against it, for the detection tests and benchmarks.
//
// A gel is a 16-bit image (row 0 at the top) of two-dimensional Gaussian
// spots h exp(-(dx/sx)^2 - (dy/sy)^2) (sx, sy being the 1/e distances, so the
// volume is pi h sx sy) over a smooth background with vertical and horizontal
// streaks, with shot noise (variance proportional to the value) and read
// noise. Positions are in pixels, the centre of pixel i at i + 0.5. The same
// seed gives the same gel on every platform: the random numbers are our own.
#pragma once
#include "testing/gel_tiff.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace gvtest {

struct SyntheticSpot {
  double x = 0, y = 0;    // centre, pixels
  double sx = 0, sy = 0;  // 1/e widths, pixels
  double h = 0;           // height, image values
  double painted_volume = 0;  // a profile that is no Gaussian: the sum of its pixels
  double volume() const {
    return painted_volume > 0 ? painted_volume : 3.14159265358979323846 * h * sx * sy;
  }
};

struct SyntheticGelOptions {
  int width = 2000, height = 2500;
  int spot_count = 1500;
  // Heights are log-normal: min_height and max_height lie two standard
  // deviations either side of the median (their geometric mean), so two
  // decades hold 95 % of the spots; none is drawn beyond them by more than
  // a factor of two.
  double min_height = 100, max_height = 10000;
  // Widths (1/e distances) min_sigma * (max_sigma / min_sigma)^(u^sigma_skew)
  // for u uniform: most spots small, some wide, as on a real gel.
  double min_sigma = 2, max_sigma = 15;
  double sigma_skew = 2;
  double min_sigma_ratio = 0.7, max_sigma_ratio = 1.5;  // sy / sx, drawn log-uniformly
  // Share of the spots that have a neighbour within 1.5 (s_i + s_j) (their
  // mean 1/e widths): partners are placed at 0.5 to 1.5 (s_i + s_j) from
  // another spot with heights within a factor of five, the other spots
  // further from every spot.
  double overlap_fraction = 0.3;
  double background = 300;         // mean level of the smooth background
  double streak_level = 60;        // peak value of the streaks
  double shot_noise = 0.05;        // noise variance per image value
  double read_noise = 3;           // standard deviation of the added noise
  uint64_t seed = 1;
};

struct SyntheticGel {
  int width = 0, height = 0;
  int bits = 16;                 // 8: every value fits a byte
  uint32_t top = 65535;          // the largest value the data may hold
  bool dark_spots = false;       // spots darker than the background
  std::vector<uint16_t> pixels;  // width * height, row 0 at the top
  std::vector<SyntheticSpot> spots;
};

// xoshiro256** seeded by splitmix64: fast and the same everywhere.
class SyntheticRandom {
 public:
  explicit SyntheticRandom(uint64_t seed) {
    for (uint64_t& s : m_s) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
  }
  uint64_t next() {
    const uint64_t result = rotl(m_s[1] * 5, 7) * 9;
    const uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
  }
  // Uniform in [0, 1).
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Standard normal (Box-Muller, both values used).
  double normal() {
    if (m_haveSpare) {
      m_haveSpare = false;
      return m_spare;
    }
    double u = 0;
    do u = uniform();
    while (u <= 1e-300);
    const double v = uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    m_spare = r * std::sin(6.283185307179586 * v);
    m_haveSpare = true;
    return r * std::cos(6.283185307179586 * v);
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t m_s[4];
  bool m_haveSpare = false;
  double m_spare = 0;
};

// The size of the gels the generator's backgrounds and streaks are drawn for.
constexpr double kSyntheticFullWidth = 2000, kSyntheticFullHeight = 2500;

namespace synthetic_detail {

inline void paint(std::vector<double>& image, int w, int h, const SyntheticSpot& s, double reach) {
  const int x0 = std::max(0, int(std::floor(s.x - reach * s.sx)));
  const int x1 = std::min(w - 1, int(std::ceil(s.x + reach * s.sx)));
  const int y0 = std::max(0, int(std::floor(s.y - reach * s.sy)));
  const int y1 = std::min(h - 1, int(std::ceil(s.y + reach * s.sy)));
  if (x0 > x1 || y0 > y1) return;
  std::vector<double> ex(size_t(x1 - x0 + 1));
  for (int x = x0; x <= x1; ++x) {
    const double d = (x + 0.5 - s.x) / s.sx;
    ex[size_t(x - x0)] = std::exp(-d * d);
  }
  for (int y = y0; y <= y1; ++y) {
    const double d = (y + 0.5 - s.y) / s.sy;
    const double ey = s.h * std::exp(-d * d);
    double* row = image.data() + size_t(y) * size_t(w);
    for (int x = x0; x <= x1; ++x) row[x] += ey * ex[size_t(x - x0)];
  }
}

}  // namespace synthetic_detail

inline SyntheticGel makeSyntheticGel(const SyntheticGelOptions& o) {
  SyntheticRandom rnd(o.seed);
  SyntheticGel gel;
  gel.width = o.width;
  gel.height = o.height;
  const int w = o.width, h = o.height;
  std::vector<double> image(size_t(w) * size_t(h), 0.0);

  // Background: a tilted plane and two broad humps, as uneven staining
  // gives. Their sizes (and the streaks') are those of a 2000 x 2500 gel
  // whatever the gel's size, so that a smaller gel is like a part of one.
  {
    const double cx1 = 0.3 * w, cy1 = 0.35 * h, cx2 = 0.7 * w, cy2 = 0.75 * h;
    const double r1 = 0.45 * kSyntheticFullWidth, r2 = 0.5 * kSyntheticFullWidth;
    for (int y = 0; y < h; ++y) {
      double* row = image.data() + size_t(y) * size_t(w);
      const double dy1 = (y - cy1) / r1, dy2 = (y - cy2) / r2;
      for (int x = 0; x < w; ++x) {
        const double dx1 = (x - cx1) / r1, dx2 = (x - cx2) / r2;
        row[x] = o.background * (0.6 + 0.3 * x / kSyntheticFullWidth + 0.2 * y / kSyntheticFullHeight +
                                 0.5 * std::exp(-dx1 * dx1 - dy1 * dy1) +
                                 0.4 * std::exp(-dx2 * dx2 - dy2 * dy2));
      }
    }
  }

  // Streaks: narrow along one axis, long and fading along the other.
  if (o.streak_level > 0) {
    for (int k = 0; k < 8; ++k) {
      SyntheticSpot s;
      s.x = rnd.uniform(0.05, 0.95) * w;
      s.y = rnd.uniform(0.2, 0.8) * h;
      s.sx = rnd.uniform(3, 10);
      s.sy = rnd.uniform(0.2, 0.5) * kSyntheticFullHeight;
      s.h = o.streak_level * rnd.uniform(0.4, 1.0);
      synthetic_detail::paint(image, w, h, s, 3.0);
    }
    for (int k = 0; k < 3; ++k) {
      SyntheticSpot s;
      s.x = rnd.uniform(0.2, 0.8) * w;
      s.y = rnd.uniform(0.05, 0.95) * h;
      s.sx = rnd.uniform(0.2, 0.5) * kSyntheticFullWidth;
      s.sy = rnd.uniform(3, 8);
      s.h = o.streak_level * rnd.uniform(0.4, 1.0);
      synthetic_detail::paint(image, w, h, s, 3.0);
    }
  }

  // Spots: a share placed right beside another one so that the two overlap
  // (a weaker one may sit on the other's flank), the others apart.
  const double margin = 3 * o.max_sigma;
  const double lnSigma = std::log(o.max_sigma / o.min_sigma);
  const double lnRatioLo = std::log(o.min_sigma_ratio), lnRatioHi = std::log(o.max_sigma_ratio);
  const double medianLn = 0.5 * std::log(o.min_height * o.max_height);
  const double sdLn = std::log(o.max_height / o.min_height) / 4;
  auto draw_shape = [&](SyntheticSpot& s) {
    const double u = rnd.uniform();
    s.sx = std::min(o.max_sigma, o.min_sigma * std::exp(lnSigma * std::pow(u, o.sigma_skew)));
    const double ratio = std::exp(rnd.uniform(lnRatioLo, lnRatioHi));
    s.sy = std::clamp(s.sx * ratio, o.min_sigma, o.max_sigma);
    do s.h = std::exp(medianLn + sdLn * rnd.normal());
    while (s.h < o.min_height / 2 || s.h > o.max_height * 2);
  };
  // Spots by grid cell, for the distance checks.
  const double reach = 1.5 * 2 * o.max_sigma;
  const int gcx = std::max(1, int(w / reach) + 1), gcy = std::max(1, int(h / reach) + 1);
  std::vector<std::vector<int>> grid(size_t(gcx) * size_t(gcy));
  auto cell = [&](double x, double y) {
    return size_t(std::clamp(int(y / reach), 0, gcy - 1)) * size_t(gcx) + size_t(std::clamp(int(x / reach), 0, gcx - 1));
  };
  // The nearest distance in units of (s_i + s_j) over the spots but `skip`,
  // and how many lie within 1.5 of them.
  auto neighbours = [&](const SyntheticSpot& s, int skip, double* nearest) {
    int within = 0;
    *nearest = 1e9;
    const int cx = std::clamp(int(s.x / reach), 0, gcx - 1), cy = std::clamp(int(s.y / reach), 0, gcy - 1);
    for (int y = std::max(0, cy - 1); y <= std::min(gcy - 1, cy + 1); ++y)
      for (int x = std::max(0, cx - 1); x <= std::min(gcx - 1, cx + 1); ++x)
        for (int i : grid[size_t(y) * size_t(gcx) + size_t(x)]) {
          if (i == skip) continue;
          const SyntheticSpot& t = gel.spots[size_t(i)];
          const double d = std::hypot(s.x - t.x, s.y - t.y) /
                           (0.5 * (s.sx + s.sy) + 0.5 * (t.sx + t.sy));
          *nearest = std::min(*nearest, d);
          within += d < 1.5;
        }
    return within;
  };
  std::vector<char> overlapping;
  int overlappingCount = 0;
  int attempts = 0;
  while (int(gel.spots.size()) < o.spot_count && attempts < 200 * std::max(1, o.spot_count)) {
    ++attempts;
    SyntheticSpot s;
    draw_shape(s);
    const double share = gel.spots.empty() ? 1.0 : double(overlappingCount) / double(gel.spots.size());
    const bool partner = !gel.spots.empty() && share < o.overlap_fraction;
    int near = -1;
    if (partner) {
      near = int(rnd.uniform() * double(gel.spots.size()));
      const SyntheticSpot& t = gel.spots[size_t(near)];
      s.h = std::clamp(s.h, t.h / 5, t.h * 5);
      const double angle = rnd.uniform(0, 6.283185307179586);
      const double d = rnd.uniform(0.5, 1.5) * (0.5 * (s.sx + s.sy) + 0.5 * (t.sx + t.sy));
      s.x = t.x + d * std::cos(angle);
      s.y = t.y + d * std::sin(angle);
    } else {
      s.x = rnd.uniform(margin, w - margin);
      s.y = rnd.uniform(margin, h - margin);
    }
    if (s.x < margin || s.x > w - margin || s.y < margin || s.y > h - margin) continue;
    double nearest = 0;
    const int within = neighbours(s, near, &nearest);
    // A partner overlaps its own spot alone; the other spots stay apart.
    if (partner ? (within > 0 || nearest < 1.6) : nearest < 1.6) continue;
    const int index = int(gel.spots.size());
    gel.spots.push_back(s);
    overlapping.push_back(partner ? 1 : 0);
    grid[cell(s.x, s.y)].push_back(index);
    if (partner) {
      overlappingCount += 1 + (overlapping[size_t(near)] ? 0 : 1);
      overlapping[size_t(near)] = 1;
    }
  }
  for (const SyntheticSpot& s : gel.spots) synthetic_detail::paint(image, w, h, s, 4.5);

  gel.pixels.resize(image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    const double v = image[i];
    // Shot noise is Poisson with a mean of v / shot_noise counts; at these
    // counts (thousands) its normal approximation is exact to a fraction of
    // a count.
    const double sd = std::sqrt(std::max(0.0, o.shot_noise * v) + o.read_noise * o.read_noise);
    const double n = v + sd * rnd.normal();
    gel.pixels[i] = uint16_t(std::clamp(std::lround(n), 0L, 65535L));
  }
  return gel;
}

// A smaller gel for the tests: the same kinds of spots, background and noise
// at the same density of spots.
inline SyntheticGelOptions smallSyntheticGelOptions(uint64_t seed) {
  SyntheticGelOptions o;
  o.width = 500;
  o.height = 600;
  o.spot_count = 90;
  o.seed = seed;
  return o;
}

// A gel of w x h pixels with the spots of a 2000 x 2500 gel of `spots_per_gel`
// spots at the same density.
inline SyntheticGelOptions syntheticGelAtDensity(int w, int h, int spots_per_gel, uint64_t seed) {
  SyntheticGelOptions o;
  o.width = w;
  o.height = h;
  o.spot_count = int(std::lround(double(spots_per_gel) * double(w) * double(h) / (2000.0 * 2500.0)));
  o.seed = seed;
  return o;
}

// The forms a laboratory's scanner stores a gel in.
enum class GelForm {
  Bits16,        // as made
  Bits8,         // the range stretched onto 0..255, as an 8-bit scanner gives it
  Bits12In16,    // the range stretched onto 0..4095 in 16-bit words
  Dark16,        // 16-bit, dark spots on a light background (values turned over)
  Dark8,         // 8-bit, dark spots on a light background
};

// The gel in another form, its spots' heights in the new values.
inline SyntheticGel convertSyntheticGel(const SyntheticGel& gel, GelForm form) {
  SyntheticGel out = gel;
  const bool eight = form == GelForm::Bits8 || form == GelForm::Dark8;
  const bool dark = form == GelForm::Dark16 || form == GelForm::Dark8;
  uint32_t top = 65535;
  double scale = 1, lo = 0;
  if (eight || form == GelForm::Bits12In16) {
    top = eight ? 255 : 4095;
    const auto [mn, mx] = std::minmax_element(gel.pixels.begin(), gel.pixels.end());
    lo = *mn;
    scale = *mx > *mn ? double(top) / double(*mx - *mn) : 1.0;
  }
  out.bits = eight ? 8 : 16;
  out.top = top;
  out.dark_spots = dark;
  for (size_t i = 0; i < gel.pixels.size(); ++i) {
    const auto v = uint32_t(std::clamp(std::lround((gel.pixels[i] - lo) * scale), 0L, long(top)));
    out.pixels[i] = uint16_t(dark ? top - v : v);
  }
  for (SyntheticSpot& s : out.spots) {
    s.h *= scale;
    s.painted_volume *= scale;
  }
  return out;
}

// The 16-bit gel with white noise of the rounding its 8-bit form adds (a
// step / sqrt(12) of that form), rounded again: the gel an 8-bit scan is
// as far as its noise goes, its steps aside.
inline SyntheticGel withEightBitRoundingNoise(const SyntheticGel& gel, uint64_t seed) {
  constexpr double kRoundingSd = 0.28867513459481287;
  SyntheticGel out = gel;
  if (gel.pixels.empty()) return out;
  const auto [mn, mx] = std::minmax_element(gel.pixels.begin(), gel.pixels.end());
  const double step = *mx > *mn ? double(*mx - *mn) / 255.0 : 1.0;
  SyntheticRandom rnd(seed);
  for (uint16_t& v : out.pixels)
    v = uint16_t(std::clamp(std::lround(v + rnd.normal() * step * kRoundingSd), 0L, 65535L));
  return out;
}

// Background and noise alone.
inline SyntheticGel makePureNoiseGel(int w, int h, uint64_t seed) {
  SyntheticGelOptions o;
  o.width = w;
  o.height = h;
  o.spot_count = 0;
  o.seed = seed;
  return makeSyntheticGel(o);
}

// One spot of the given height and width in the middle of background and
// noise.
inline SyntheticGel makeLoneSpotGel(int w, int h, double height, double sigma, uint64_t seed) {
  SyntheticGel gel = makePureNoiseGel(w, h, seed);
  SyntheticSpot s;
  s.x = 0.43 * w;
  s.y = 0.57 * h;
  s.sx = sigma;
  s.sy = sigma * 1.1;
  s.h = height;
  std::vector<double> spot(gel.pixels.size(), 0.0);
  synthetic_detail::paint(spot, w, h, s, 4.5);
  SyntheticRandom rnd(seed ^ 0x5bd1e995u);
  for (size_t i = 0; i < spot.size(); ++i) {
    // The spot's own shot noise on top of the background's noise.
    const double v = double(gel.pixels[i]) + spot[i] + std::sqrt(0.05 * spot[i]) * rnd.normal();
    gel.pixels[i] = uint16_t(std::clamp(std::lround(v), 0L, 65535L));
  }
  gel.spots = {s};
  return gel;
}

// A square gel of side x side small round spots, one every 10 pixels (a
// tenth of the pixels under spots, as densely as a gel's): 185 a side make
// more spots than gel spots hold.
inline SyntheticGel makeSpotGridGel(int side, uint64_t seed) {
  constexpr int kStep = 10;
  constexpr double kLevel = 100, kHeight = 1000, kSigma = 1.5, kReadNoise = 3;
  const int n = side * kStep;
  std::vector<double> v(size_t(n) * size_t(n), kLevel);
  SyntheticGel gel;
  gel.width = gel.height = n;
  for (int cy = 0; cy < side; ++cy)
    for (int cx = 0; cx < side; ++cx) {
      SyntheticSpot s;
      s.x = cx * kStep + 5.5;
      s.y = cy * kStep + 5.5;
      s.sx = s.sy = kSigma;
      s.h = kHeight;
      synthetic_detail::paint(v, n, n, s, 3.5);
      gel.spots.push_back(s);
    }
  SyntheticRandom noise(seed);
  gel.pixels.reserve(v.size());
  for (double value : v) gel.pixels.push_back(uint16_t(std::lround(value + kReadNoise * noise.normal())));
  return gel;
}

// Whether each true spot has a neighbour within 1.5 (s_i + s_j), s being a
// spot's mean 1/e width.
inline std::vector<char> overlappingSpots(const std::vector<SyntheticSpot>& spots) {
  std::vector<size_t> order(spots.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return spots[a].x < spots[b].x; });
  double widest = 0;
  for (const SyntheticSpot& s : spots) widest = std::max(widest, 0.5 * (s.sx + s.sy));
  std::vector<char> out(spots.size(), 0);
  for (size_t a = 0; a < order.size(); ++a) {
    const SyntheticSpot& p = spots[order[a]];
    const double sp = 0.5 * (p.sx + p.sy);
    for (size_t b = a + 1; b < order.size(); ++b) {
      const SyntheticSpot& q = spots[order[b]];
      if (q.x - p.x > 1.5 * (sp + widest)) break;
      const double sq = 0.5 * (q.sx + q.sy);
      if (std::hypot(q.x - p.x, q.y - p.y) < 1.5 * (sp + sq)) out[order[a]] = out[order[b]] = 1;
    }
  }
  return out;
}

// One detected spot as the scoring sees it.
struct DetectedSpot {
  double x = 0, y = 0, sx = 0, sy = 0, h = 0, volume = 0;
};

struct DetectionScore {
  int truth = 0, detected = 0, matched = 0;
  double precision = 0, recall = 0, f_measure = 0;
  double median_centre_error = 0;  // pixels
  double median_volume_error = 0;  // relative, 0.1 = 10 %
  int overlapping = 0, isolated = 0;  // true spots with and without a close neighbour
  double recall_overlapping = 0, recall_isolated = 0;
  // Recall of the true spots by height, lowest tenth first.
  double recall_by_height_decile[10] = {};
};

// The scoring radius of a true spot: max(3 px, 0.75 (sd_x + sd_y)), sd being
// its standard deviations (the 1/e widths over sqrt 2).
inline double scoringRadius(const SyntheticSpot& s) {
  return std::max(3.0, 0.75 * (s.sx + s.sy) / std::sqrt(2.0));
}

// Pairs detected with true spots one to one, the closest pairs first, within
// `radius` pixels (a radius of 0: each true spot's scoringRadius), and
// scores the pairing.
inline DetectionScore scoreDetection(const std::vector<SyntheticSpot>& truth,
                                     const std::vector<DetectedSpot>& found, double radius = 0) {
  struct Pair {
    double d2;
    int t, f;
  };
  auto reach = [&](const SyntheticSpot& t) { return radius > 0 ? radius : scoringRadius(t); };
  double cellSize = radius > 0 ? radius : 3.0;
  for (const SyntheticSpot& t : truth) cellSize = std::max(cellSize, reach(t));
  std::vector<Pair> pairs;
  // Bucket the detections on a grid of the largest radius.
  double maxx = 1, maxy = 1;
  for (const DetectedSpot& d : found) {
    maxx = std::max(maxx, d.x);
    maxy = std::max(maxy, d.y);
  }
  for (const SyntheticSpot& t : truth) {
    maxx = std::max(maxx, t.x);
    maxy = std::max(maxy, t.y);
  }
  const int nx = int(maxx / cellSize) + 2, ny = int(maxy / cellSize) + 2;
  std::vector<std::vector<int>> cells(size_t(nx) * size_t(ny));
  auto cell_of = [&](double x, double y) {
    const int cx = std::clamp(int(x / cellSize), 0, nx - 1), cy = std::clamp(int(y / cellSize), 0, ny - 1);
    return std::pair<int, int>(cx, cy);
  };
  for (size_t i = 0; i < found.size(); ++i) {
    if (!std::isfinite(found[i].x) || !std::isfinite(found[i].y)) continue;
    const auto [cx, cy] = cell_of(found[i].x, found[i].y);
    cells[size_t(cy) * size_t(nx) + size_t(cx)].push_back(int(i));
  }
  for (size_t t = 0; t < truth.size(); ++t) {
    const auto [cx, cy] = cell_of(truth[t].x, truth[t].y);
    const double r = reach(truth[t]);
    for (int y = std::max(0, cy - 1); y <= std::min(ny - 1, cy + 1); ++y)
      for (int x = std::max(0, cx - 1); x <= std::min(nx - 1, cx + 1); ++x)
        for (int f : cells[size_t(y) * size_t(nx) + size_t(x)]) {
          const double dx = found[size_t(f)].x - truth[t].x, dy = found[size_t(f)].y - truth[t].y;
          const double d2 = dx * dx + dy * dy;
          if (d2 <= r * r) pairs.push_back({d2, int(t), f});
        }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return a.d2 != b.d2 ? a.d2 < b.d2 : (a.t != b.t ? a.t < b.t : a.f < b.f);
  });
  std::vector<char> usedT(truth.size(), 0), usedF(found.size(), 0);
  std::vector<double> centre, volume;
  for (const Pair& p : pairs) {
    if (usedT[size_t(p.t)] || usedF[size_t(p.f)]) continue;
    usedT[size_t(p.t)] = usedF[size_t(p.f)] = 1;
    centre.push_back(std::sqrt(p.d2));
    const double tv = truth[size_t(p.t)].volume();
    volume.push_back(std::fabs(found[size_t(p.f)].volume - tv) / tv);
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(m), v.end());
    double r = v[m];
    if (v.size() % 2 == 0) r = 0.5 * (r + *std::max_element(v.begin(), v.begin() + long(m)));
    return r;
  };
  DetectionScore s;
  s.truth = int(truth.size());
  s.detected = int(found.size());
  s.matched = int(centre.size());
  s.precision = found.empty() ? 0 : double(s.matched) / double(found.size());
  s.recall = truth.empty() ? 0 : double(s.matched) / double(truth.size());
  s.f_measure = s.precision + s.recall > 0 ? 2 * s.precision * s.recall / (s.precision + s.recall) : 0;
  s.median_centre_error = median(centre);
  s.median_volume_error = median(volume);
  const std::vector<char> close = overlappingSpots(truth);
  int foundOverlapping = 0, foundIsolated = 0;
  for (size_t t = 0; t < truth.size(); ++t) {
    (close[t] ? s.overlapping : s.isolated) += 1;
    (close[t] ? foundOverlapping : foundIsolated) += usedT[t] ? 1 : 0;
  }
  s.recall_overlapping = s.overlapping ? double(foundOverlapping) / s.overlapping : 0;
  s.recall_isolated = s.isolated ? double(foundIsolated) / s.isolated : 0;
  std::vector<size_t> byHeight(truth.size());
  for (size_t i = 0; i < byHeight.size(); ++i) byHeight[i] = i;
  std::sort(byHeight.begin(), byHeight.end(), [&](size_t a, size_t b) { return truth[a].h < truth[b].h; });
  for (int d = 0; d < 10; ++d) {
    const size_t from = byHeight.size() * size_t(d) / 10, to = byHeight.size() * size_t(d + 1) / 10;
    int hit = 0;
    for (size_t k = from; k < to; ++k) hit += usedT[byHeight[k]] ? 1 : 0;
    s.recall_by_height_decile[d] = to > from ? double(hit) / double(to - from) : 0;
  }
  return s;
}

// The gel as an uncompressed grey TIFF (little-endian, one strip) of its
// bits, black at zero unless `photometric` says otherwise, for the tools
// that open image files.
inline bool writeSyntheticGelTiff(const SyntheticGel& gel, const std::string& path,
                                  uint16_t photometric = kTiffBlackIsZero) {
  const std::string f = greyTiffBytes(gel.width, gel.height, gel.bits, photometric, [&](int x, int y) {
    return gel.pixels[size_t(y) * size_t(gel.width) + size_t(x)];
  });
  std::ofstream out(path, std::ios::binary);
  out.write(f.data(), std::streamsize(f.size()));
  return bool(out);
}

}  // namespace gvtest
