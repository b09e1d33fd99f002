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
};

// A GelSpots whose columns point into vectors of its own.
class TestGel {
 public:
  explicit TestGel(const std::vector<TestSpot>& spots, float width = 2000, float height = 2000) {
    for (const TestSpot& s : spots) {
      x.push_back(s.x), y.push_back(s.y), hgt.push_back(s.hgt);
      xsig.push_back(s.xsig), ysig.push_back(s.ysig), set.push_back(s.set);
    }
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
    gel->xcrd = gel->ycrd = gel->hgt = gel->xsig = gel->ysig = nullptr;
    gel->set = nullptr;
  }
  GelSpots* get() { return gel.get(); }
  void attach() {
    gel->xcrd = x.data(), gel->ycrd = y.data(), gel->hgt = hgt.data();
    gel->xsig = xsig.data(), gel->ysig = ysig.data(), gel->set = set.data();
  }

  std::vector<float> x, y, hgt, xsig, ysig;
  std::vector<uint32_t> set;
  std::unique_ptr<GelSpots> gel;
};

// Gel A: spots at least min_gap apart in a width x height frame, in x order
// as compaction leaves them. Gel B: every spot of A but a dropped fraction
// moved by the warp, plus an added fraction of new spots, again in x order.
// truth[i] is the spot of B that spot i of A became, -1 when dropped.
struct SyntheticPair {
  std::vector<TestSpot> a, b;
  std::vector<int> truth;

  static TestSpot warp(const TestSpot& s) {
    TestSpot w = s;
    w.x = float(1.03 * s.x + 12 * std::sin(s.y / 350.0) + 8);
    w.y = float(0.98 * s.y + 10 * std::cos(s.x / 420.0) + 0.01 * s.x - 5);
    w.hgt = s.hgt * 1.1f;
    return w;
  }

  SyntheticPair(int count, uint32_t seed, double dropped, double added, float width = 2000,
                float height = 2000, float min_gap = 14) {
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
    std::vector<std::pair<TestSpot, int>> moved;  // spot of B, its spot in A (-1 added)
    std::bernoulli_distribution drop(dropped);
    for (int i = 0; i < count; ++i)
      if (!drop(random)) moved.push_back({warp(a[std::size_t(i)]), i});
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

}  // namespace gvmatch
