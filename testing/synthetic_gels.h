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
  double volume() const { return 3.14159265358979323846 * h * sx * sy; }
};

struct SyntheticGelOptions {
  int width = 2000, height = 2500;
  int spot_count = 1500;
  double min_height = 20, max_height = 20000;  // drawn log-uniformly
  double min_sigma = 2, max_sigma = 8;
  double max_sigma_ratio = 1.5;  // sy / sx within [1 / ratio, ratio]
  double partner_fraction = 0.12;  // spots placed beside another one, overlapping it
  double background = 300;         // mean level of the smooth background
  double streak_level = 60;        // peak value of the streaks
  double shot_noise = 0.05;        // noise variance per image value
  double read_noise = 3;           // standard deviation of the added noise
  uint64_t seed = 1;
};

struct SyntheticGel {
  int width = 0, height = 0;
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

  // Background: a tilted plane and two broad humps, as uneven staining gives.
  {
    const double cx1 = 0.3 * w, cy1 = 0.35 * h, cx2 = 0.7 * w, cy2 = 0.75 * h;
    const double r1 = 0.45 * w, r2 = 0.5 * w;
    for (int y = 0; y < h; ++y) {
      double* row = image.data() + size_t(y) * size_t(w);
      const double dy1 = (y - cy1) / r1, dy2 = (y - cy2) / r2;
      for (int x = 0; x < w; ++x) {
        const double dx1 = (x - cx1) / r1, dx2 = (x - cx2) / r2;
        row[x] = o.background * (0.6 + 0.3 * x / w + 0.2 * y / h +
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
      s.sy = rnd.uniform(0.2, 0.5) * h;
      s.h = o.streak_level * rnd.uniform(0.4, 1.0);
      synthetic_detail::paint(image, w, h, s, 3.0);
    }
    for (int k = 0; k < 3; ++k) {
      SyntheticSpot s;
      s.x = rnd.uniform(0.2, 0.8) * w;
      s.y = rnd.uniform(0.05, 0.95) * h;
      s.sx = rnd.uniform(0.2, 0.5) * w;
      s.sy = rnd.uniform(3, 8);
      s.h = o.streak_level * rnd.uniform(0.4, 1.0);
      synthetic_detail::paint(image, w, h, s, 3.0);
    }
  }

  // Spots: most apart from each other (a spot may still touch its
  // neighbours), some placed right beside another so that the two overlap
  // but stay two maxima.
  const double margin = 4 * o.max_sigma;
  auto draw_shape = [&](SyntheticSpot& s) {
    s.sx = rnd.uniform(o.min_sigma, o.max_sigma);
    const double ratio = std::exp(rnd.uniform(-1, 1) * std::log(o.max_sigma_ratio));
    s.sy = std::clamp(s.sx * ratio, o.min_sigma, o.max_sigma);
    s.h = o.min_height * std::exp(rnd.uniform() * std::log(o.max_height / o.min_height));
  };
  auto too_close = [&](const SyntheticSpot& s, double factor, int skip) {
    for (size_t i = 0; i < gel.spots.size(); ++i) {
      if (int(i) == skip) continue;
      const SyntheticSpot& t = gel.spots[i];
      const double dx = (s.x - t.x) / (0.5 * (s.sx + t.sx));
      const double dy = (s.y - t.y) / (0.5 * (s.sy + t.sy));
      if (dx * dx + dy * dy < factor * factor) return true;
    }
    return false;
  };
  int attempts = 0;
  while (int(gel.spots.size()) < o.spot_count && attempts < 100 * o.spot_count) {
    ++attempts;
    SyntheticSpot s;
    draw_shape(s);
    const bool partner = !gel.spots.empty() && rnd.uniform() < o.partner_fraction;
    int near = -1;
    if (partner) {
      near = int(rnd.uniform() * double(gel.spots.size()));
      const SyntheticSpot& t = gel.spots[size_t(near)];
      // Keep the pair resolvable: heights within a factor of five.
      s.h = std::clamp(s.h, t.h / 5, t.h * 5);
      const double angle = rnd.uniform(0, 6.283185307179586);
      const double d = rnd.uniform(1.8, 2.6);
      s.x = t.x + d * 0.5 * (s.sx + t.sx) * std::cos(angle);
      s.y = t.y + d * 0.5 * (s.sy + t.sy) * std::sin(angle);
    } else {
      s.x = rnd.uniform(margin, w - margin);
      s.y = rnd.uniform(margin, h - margin);
    }
    if (s.x < margin || s.x > w - margin || s.y < margin || s.y > h - margin) continue;
    if (too_close(s, partner ? 1.7 : 3.0, near)) continue;
    gel.spots.push_back(s);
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

// A smaller, lighter gel for the tests: same kinds of spots and noise.
inline SyntheticGelOptions smallSyntheticGelOptions(uint64_t seed) {
  SyntheticGelOptions o;
  o.width = 500;
  o.height = 600;
  o.spot_count = 90;
  o.seed = seed;
  return o;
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
};

// Pairs detected with true spots one to one within `radius` pixels, the
// closest pairs first, and scores the pairing.
inline DetectionScore scoreDetection(const std::vector<SyntheticSpot>& truth,
                                     const std::vector<DetectedSpot>& found, double radius = 3) {
  struct Pair {
    double d2;
    int t, f;
  };
  std::vector<Pair> pairs;
  // Bucket the detections on a grid of `radius` cells.
  double maxx = 1, maxy = 1;
  for (const DetectedSpot& d : found) {
    maxx = std::max(maxx, d.x);
    maxy = std::max(maxy, d.y);
  }
  for (const SyntheticSpot& t : truth) {
    maxx = std::max(maxx, t.x);
    maxy = std::max(maxy, t.y);
  }
  const int nx = int(maxx / radius) + 2, ny = int(maxy / radius) + 2;
  std::vector<std::vector<int>> cells(size_t(nx) * size_t(ny));
  auto cell_of = [&](double x, double y) {
    const int cx = std::clamp(int(x / radius), 0, nx - 1), cy = std::clamp(int(y / radius), 0, ny - 1);
    return std::pair<int, int>(cx, cy);
  };
  for (size_t i = 0; i < found.size(); ++i) {
    const auto [cx, cy] = cell_of(found[i].x, found[i].y);
    cells[size_t(cy) * size_t(nx) + size_t(cx)].push_back(int(i));
  }
  for (size_t t = 0; t < truth.size(); ++t) {
    const auto [cx, cy] = cell_of(truth[t].x, truth[t].y);
    for (int y = std::max(0, cy - 1); y <= std::min(ny - 1, cy + 1); ++y)
      for (int x = std::max(0, cx - 1); x <= std::min(nx - 1, cx + 1); ++x)
        for (int f : cells[size_t(y) * size_t(nx) + size_t(x)]) {
          const double dx = found[size_t(f)].x - truth[t].x, dy = found[size_t(f)].y - truth[t].y;
          const double d2 = dx * dx + dy * dy;
          if (d2 <= radius * radius) pairs.push_back({d2, int(t), f});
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
  return s;
}

// The gel as an uncompressed 16-bit grey TIFF (little-endian, one strip,
// minimum is black), for the tools that open image files.
inline bool writeSyntheticGelTiff(const SyntheticGel& gel, const std::string& path) {
  const std::string f = grey16TiffBytes(gel.width, gel.height, [&](int x, int y) {
    return gel.pixels[size_t(y) * size_t(gel.width) + size_t(x)];
  });
  std::ofstream out(path, std::ios::binary);
  out.write(f.data(), std::streamsize(f.size()));
  return bool(out);
}

}  // namespace gvtest
