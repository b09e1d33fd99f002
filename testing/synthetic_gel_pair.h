// Gel spots for the matcher tests and benchmark: columns owned by the test,
// and a seeded pair of gels where gel B is gel A moved by a known smooth
// warp, with some spots dropped and others added.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"

namespace gvmatch {

struct TestSpot {
  float x, y;
  float hgt = 100, xsig = 2, ysig = 2;
  uint32_t set = GSP_VALID;
  float quantity = 0;  // bstdpm; 0 takes the Gaussian volume
};

// A GelSpots whose columns point into vectors of its own.
class TestGel {
 public:
  explicit TestGel(const std::vector<TestSpot>& spots, float width = 2000, float height = 2000) {
    for (const TestSpot& s : spots) {
      x.push_back(s.x), y.push_back(s.y), hgt.push_back(s.hgt);
      xsig.push_back(s.xsig), ysig.push_back(s.ysig), set.push_back(s.set);
      bstdpm.push_back(s.quantity > 0 ? s.quantity : float(3.14159265358979 * s.xsig * s.ysig * s.hgt));
    }
    xindex.assign(spots.size(), 0);
    abovex.assign(kGspAboveXCount, 0);
    gel = std::make_unique<GelSpots>();
    gel->totspots = int16_t(spots.size());
    gel->allocspots = gel->totspots;
    gel->fstx = 0, gel->lasx = width, gel->fsty = 0, gel->lasy = height;
    attach();
  }
  TestGel(const TestGel&) = delete;
  TestGel& operator=(const TestGel&) = delete;
  ~TestGel() {
    // The columns are the test's, not the object's heap's.
    gel->xcrd = gel->ycrd = gel->hgt = gel->xsig = gel->ysig = gel->bstdpm = nullptr;
    gel->set = nullptr;
    gel->xindex = gel->abovex = nullptr;
  }
  GelSpots* get() { return gel.get(); }
  void attach() {
    gel->xcrd = x.data(), gel->ycrd = y.data(), gel->hgt = hgt.data();
    gel->xsig = xsig.data(), gel->ysig = ysig.data(), gel->set = set.data();
    gel->bstdpm = bstdpm.data();
  }
  // The gel's own x order and bin table, for the lookups that use them
  // (nearest spot, x ranges); again in vectors of the test.
  GelSpots* indexed() {
    gel->xindex = xindex.empty() ? nullptr : xindex.data();
    gel->abovex = abovex.data();
    gsp_build_xindex(gel.get());
    return gel.get();
  }

  std::vector<float> x, y, hgt, xsig, ysig, bstdpm;
  std::vector<uint32_t> set;
  std::vector<int16_t> xindex, abovex;
  std::unique_ptr<GelSpots> gel;
};

// Gel A: spots at least min_gap apart in a width x height frame, in x order
// as compaction leaves them. Gel B: every spot of A but a dropped fraction
// moved by the warp, plus an added fraction of new spots, again in x order.
// truth[i] is the spot of B that spot i of A became, -1 when dropped.
struct SyntheticPair {
  std::vector<TestSpot> a, b;
  std::vector<int> truth;

  // Variant 0 is the pair's own warp; the others shift its waves and its
  // offset, as other members of one master would be.
  static TestSpot warp(const TestSpot& s, uint32_t variant = 0) {
    TestSpot w = s;
    const double phase = 0.9 * variant, shift = 4.0 * (variant % 3);
    w.x = float(1.03 * s.x + 12 * std::sin(s.y / 350.0 + phase) + 8 + shift);
    w.y = float(0.98 * s.y + 10 * std::cos(s.x / 420.0 + phase) + 0.01 * s.x - 5 - shift);
    w.hgt = s.hgt * 1.1f;
    w.quantity = s.quantity * 1.1f;
    return w;
  }

  // A variant other than 0 keeps gel A of the seed and makes another gel B
  // of it: its own warp, and dropped and added spots drawn anew.
  SyntheticPair(int count, uint32_t seed, double dropped, double added, float width = 2000,
                float height = 2000, float min_gap = 14, uint32_t variant = 0) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> ux(40, width - 100), uy(40, height - 100);
    std::uniform_real_distribution<float> uh(20, 400), us(1.5f, 4);
    auto far_enough = [&](const std::vector<TestSpot>& spots, float x, float y) {
      for (const TestSpot& s : spots)
        if (std::fabs(s.x - x) < min_gap && std::fabs(s.y - y) < min_gap) return false;
      return true;
    };
    while (int(a.size()) < count) {
      TestSpot s{ux(random), uy(random), uh(random), us(random), us(random)};
      if (far_enough(a, s.x, s.y)) a.push_back(s);
    }
    std::sort(a.begin(), a.end(), [](const TestSpot& p, const TestSpot& q) { return p.x < q.x; });
    if (variant) random.seed(seed ^ (0x9e3779b9u * variant));
    std::vector<std::pair<TestSpot, int>> moved;  // spot of B, its spot in A (-1 added)
    std::bernoulli_distribution drop(dropped);
    for (int i = 0; i < count; ++i)
      if (!drop(random)) moved.push_back({warp(a[std::size_t(i)], variant), i});
    const int extra = int(std::lround(count * added));
    std::vector<TestSpot> placed;
    for (auto& m : moved) placed.push_back(m.first);
    for (int k = 0; k < extra;) {
      TestSpot s{ux(random) * 1.03f, uy(random) * 0.98f, uh(random), us(random), us(random)};
      if (!far_enough(placed, s.x, s.y)) continue;
      placed.push_back(s);
      moved.push_back({s, -1});
      ++k;
    }
    std::sort(moved.begin(), moved.end(),
              [](const auto& p, const auto& q) { return p.first.x < q.first.x; });
    truth.assign(std::size_t(count), -1);
    for (std::size_t j = 0; j < moved.size(); ++j) {
      b.push_back(moved[j].first);
      if (moved[j].second >= 0) truth[std::size_t(moved[j].second)] = int(j);
    }
  }
};

// How a list of matches of gel A (anything with mGetMatch) fares against the
// truth: its right and wrong pairs among the true pairs.
struct PairScore {
  int correct = 0, wrong = 0, pairs = 0;
  double precision() const { return correct + wrong ? double(correct) / (correct + wrong) : 0; }
  double recall() const { return pairs ? double(correct) / pairs : 0; }
  void add(const PairScore& o) { correct += o.correct, wrong += o.wrong, pairs += o.pairs; }
};

template <class List>
PairScore score_pairs(const List& list, const std::vector<int>& truth) {
  PairScore s;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const int m = list.mGetMatch(int(i));
    s.pairs += truth[i] >= 0;
    if (m >= 0) (m == truth[i] ? s.correct : s.wrong)++;
  }
  return s;
}

// The region of gel A that keeps the smallest share of its true pairs: the
// gel is cut into square cells of `cell` units, and the cell whose spots
// with a partner in B are least often matched to it is reported (cells
// without such spots do not count). partner(i) is the gel-B spot matched to
// spot i of A, -1 none.
struct RegionScore {
  double kept = 1;  // the smallest share
  float x = 0, y = 0;  // the cell's lower left corner
  int pairs = 0, found = 0;
};

template <class Partner>
RegionScore worst_region(const SyntheticPair& pair, Partner partner, float cell = 500) {
  struct Count {
    int pairs = 0, found = 0;
  };
  std::vector<std::pair<std::pair<int, int>, Count>> cells;
  auto at = [&](int cx, int cy) -> Count& {
    for (auto& c : cells)
      if (c.first == std::make_pair(cx, cy)) return c.second;
    cells.push_back({{cx, cy}, Count()});
    return cells.back().second;
  };
  for (std::size_t i = 0; i < pair.a.size(); ++i) {
    if (pair.truth[i] < 0) continue;
    Count& c = at(int(std::floor(pair.a[i].x / cell)), int(std::floor(pair.a[i].y / cell)));
    ++c.pairs;
    c.found += partner(int(i)) == pair.truth[i];
  }
  RegionScore worst;
  for (const auto& [where, c] : cells) {
    const double kept = double(c.found) / c.pairs;
    if (kept < worst.kept || worst.pairs == 0) {
      worst.kept = kept;
      worst.x = float(where.first) * cell, worst.y = float(where.second) * cell;
      worst.pairs = c.pairs, worst.found = c.found;
    }
  }
  return worst;
}

// count spots of gel A that have a partner, spread over the gel as a user
// would place landmarks: the nearest to the centres of a grid of cells,
// two rows of count / 2 (one row for fewer than four).
inline std::vector<int> spread_landmarks(const SyntheticPair& pair, int count) {
  std::vector<int> chosen;
  if (pair.a.empty() || count <= 0) return chosen;
  float x0 = pair.a[0].x, x1 = x0, y0 = pair.a[0].y, y1 = y0;
  for (const TestSpot& s : pair.a) {
    x0 = std::min(x0, s.x), x1 = std::max(x1, s.x);
    y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
  }
  const int rows = count >= 4 ? 2 : 1, columns = (count + rows - 1) / rows;
  for (int k = 0; k < count; ++k) {
    const float cx = x0 + (x1 - x0) * (float(k % columns) + 0.5f) / float(columns);
    const float cy = y0 + (y1 - y0) * (float(k / columns) + 0.5f) / float(rows);
    int best = -1;
    float bestD = 0;
    for (std::size_t i = 0; i < pair.a.size(); ++i) {
      if (pair.truth[i] < 0 || std::find(chosen.begin(), chosen.end(), int(i)) != chosen.end()) continue;
      const float d = (pair.a[i].x - cx) * (pair.a[i].x - cx) + (pair.a[i].y - cy) * (pair.a[i].y - cy);
      if (best < 0 || d < bestD) best = int(i), bestD = d;
    }
    if (best >= 0) chosen.push_back(best);
  }
  return chosen;
}

}  // namespace gvmatch
