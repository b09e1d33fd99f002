// Seeded synthetic spot lists of two gels with a known correspondence, for
// judging matchers: master spots spread over the frame with clusters and
// log-distributed heights, and a member made from them by a warp, position
// jitter, dropped spots and added ones.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace synth {

struct Spot {
  double x = 0;
  double y = 0;
  double height = 0;
};

struct Point {
  double x = 0;
  double y = 0;
};

// A frame of gel pixels.
inline constexpr double kFrameWidth = 2000;
inline constexpr double kFrameHeight = 1800;
// Spots nearer than this would be one spot to a detector.
inline constexpr double kMinSpotDistance = 5;

// Uniform in [0, 1) from the generator, the same on every platform.
inline double uniform(std::mt19937& g) { return (g() >> 5) * (1.0 / 134217728.0); }
inline double normal(std::mt19937& g) {
  double u = std::max(uniform(g), 1e-12), v = uniform(g);
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
}

// n spots: a third spread evenly, the rest in clusters of various widths,
// heights log-normal around 400 (a few very strong spots, many faint ones).
inline std::vector<Spot> master_spots(int n, uint32_t seed) {
  std::mt19937 g(seed);
  const int clusterCount = 12 + n / 100;
  std::vector<Spot> centres;
  for (int i = 0; i < clusterCount; ++i)
    centres.push_back({60 + uniform(g) * (kFrameWidth - 120), 60 + uniform(g) * (kFrameHeight - 120),
                       25 + uniform(g) * 90});
  std::vector<Spot> spots;
  const double cell = kMinSpotDistance;
  const int gw = static_cast<int>(kFrameWidth / cell) + 1, gh = static_cast<int>(kFrameHeight / cell) + 1;
  std::vector<std::vector<int>> buckets(static_cast<size_t>(gw) * gh);
  auto bucket = [&](double x, double y) { return static_cast<size_t>(static_cast<int>(x / cell)) * gh + static_cast<int>(y / cell); };
  auto free_at = [&](double x, double y) {
    int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
    for (int i = std::max(0, cx - 1); i <= std::min(gw - 1, cx + 1); ++i)
      for (int j = std::max(0, cy - 1); j <= std::min(gh - 1, cy + 1); ++j)
        for (int k : buckets[static_cast<size_t>(i) * gh + j])
          if (std::hypot(spots[static_cast<size_t>(k)].x - x, spots[static_cast<size_t>(k)].y - y) < kMinSpotDistance)
            return false;
    return true;
  };
  while (static_cast<int>(spots.size()) < n) {
    double x, y;
    if (uniform(g) < 1.0 / 3) {
      x = 10 + uniform(g) * (kFrameWidth - 20);
      y = 10 + uniform(g) * (kFrameHeight - 20);
    } else {
      const Spot& c = centres[static_cast<size_t>(uniform(g) * clusterCount) % centres.size()];
      x = c.x + normal(g) * c.height;
      y = c.y + normal(g) * c.height;
      if (x < 10 || y < 10 || x > kFrameWidth - 10 || y > kFrameHeight - 10) continue;
    }
    if (!free_at(x, y)) continue;
    buckets[bucket(x, y)].push_back(static_cast<int>(spots.size()));
    spots.push_back({x, y, std::exp(std::log(400.0) + 1.1 * normal(g))});
  }
  return spots;
}

// The global part of a warp and the strength of its local bending.
struct WarpSettings {
  double scaleX = 1;
  double scaleY = 1;
  double rotationDegrees = 0;
  double shiftX = 0;
  double shiftY = 0;
  double bend = 0;          // largest displacement of a control point, pixels
  int controlsPerSide = 5;  // control points of the bending on a square grid
  double jitter = 0;        // standard deviation of the member positions
  double heightNoise = 0;   // standard deviation of the log height ratio
  double dropShare = 0;     // master spots without a partner
  double addShare = 0;      // member spots without a partner, as a share of the master count
};

// A moderate warp as the matcher tests draw it from the generator: scales
// within 5 %, a turn within a degree, a shift within 100 pixels, bending by
// up to 2 % of the frame, position noise 0.7, heights within 20 %, a tenth
// of the spots dropped and a tenth added.
inline WarpSettings moderate_warp(std::mt19937& g) {
  WarpSettings w;
  w.scaleX = 0.95 + 0.1 * uniform(g);
  w.scaleY = 0.95 + 0.1 * uniform(g);
  w.rotationDegrees = 2 * uniform(g) - 1;
  w.shiftX = 200 * uniform(g) - 100;
  w.shiftY = 200 * uniform(g) - 100;
  w.bend = 0.02 * kFrameWidth;
  w.jitter = 0.7;
  w.heightNoise = 0.2;
  w.dropShare = 0.1;
  w.addShare = 0.1;
  return w;
}

// Control points (x, y) -> (u, v) of the warp: the global part plus a random
// bend of each control point.
inline std::vector<std::pair<Point, Point>> warp_controls(const WarpSettings& w, uint32_t seed) {
  std::mt19937 g(seed);
  const double a = w.rotationDegrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const double cx = kFrameWidth / 2, cy = kFrameHeight / 2;
  std::vector<std::pair<Point, Point>> out;
  const int n = std::max(2, w.controlsPerSide);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      Point p{kFrameWidth * i / (n - 1), kFrameHeight * j / (n - 1)};
      double dx = (p.x - cx) * w.scaleX, dy = (p.y - cy) * w.scaleY;
      Point q{cx + c * dx - s * dy + w.shiftX, cy + s * dx + c * dy + w.shiftY};
      q.x += (2 * uniform(g) - 1) * w.bend;
      q.y += (2 * uniform(g) - 1) * w.bend;
      out.push_back({p, q});
    }
  }
  return out;
}

// The two spot lists and the truth: partner[i] is the member index of master
// spot i, or -1; truePosition[i] is where the warp (without jitter) takes it.
struct Pair {
  std::vector<Spot> master;
  std::vector<Spot> member;
  std::vector<int> partner;
  std::vector<Point> truePosition;
};

// warp maps every master position; false gives up (an outside tool missing).
using WarpFunction = std::function<bool(const std::vector<Point>&, std::vector<Point>&)>;

inline bool make_pair(const std::vector<Spot>& master, const WarpSettings& w, uint32_t seed, const WarpFunction& warp,
                      Pair& out) {
  out = Pair();
  out.master = master;
  std::vector<Point> from;
  for (const Spot& s : master) from.push_back({s.x, s.y});
  if (!warp(from, out.truePosition) || out.truePosition.size() != master.size()) return false;
  std::mt19937 g(seed);
  std::vector<std::pair<Spot, int>> member;
  for (size_t i = 0; i < master.size(); ++i) {
    if (uniform(g) < w.dropShare) continue;
    const Point& p = out.truePosition[i];
    member.push_back({{p.x + normal(g) * w.jitter, p.y + normal(g) * w.jitter,
                       master[i].height * std::exp(normal(g) * w.heightNoise)},
                      static_cast<int>(i)});
  }
  const int added = static_cast<int>(std::lround(w.addShare * static_cast<double>(master.size())));
  for (int k = 0; k < added; ++k)
    member.push_back({{10 + uniform(g) * (kFrameWidth - 20), 10 + uniform(g) * (kFrameHeight - 20),
                       std::exp(std::log(150.0) + 1.1 * normal(g))},
                      -1});
  for (size_t i = member.size(); i > 1; --i) std::swap(member[i - 1], member[static_cast<size_t>(g() % i)]);
  out.partner.assign(master.size(), -1);
  for (size_t j = 0; j < member.size(); ++j) {
    out.member.push_back(member[j].first);
    if (member[j].second >= 0) out.partner[static_cast<size_t>(member[j].second)] = static_cast<int>(j);
  }
  return true;
}

// The global part of the warp alone (no bending), for callers without SciPy.
inline WarpFunction affine_warp(const WarpSettings& w) {
  return [w](const std::vector<Point>& from, std::vector<Point>& to) {
    const double a = w.rotationDegrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const double cx = kFrameWidth / 2, cy = kFrameHeight / 2;
    to.clear();
    for (const Point& p : from) {
      double dx = (p.x - cx) * w.scaleX, dy = (p.y - cy) * w.scaleY;
      to.push_back({cx + c * dx - s * dy + w.shiftX, cy + s * dx + c * dy + w.shiftY});
    }
    return true;
  };
}

}  // namespace synth
