#include "matching/engine/warp_repair.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace {

// Points a grid cell holds on average.
constexpr double kWrPointsPerCell = 2.0;
// The nearest pairs a spot's local warp is fitted to, and the fewest that
// make an affine fit (fewer give the mean displacement).
constexpr int32_t kWrFitPairs = 10;
constexpr int32_t kWrMinAffinePairs = 4;
// Pairs further from the first fit than this many times the fit's median
// residual are left out of the second.
constexpr double kWrOutlierFactor = 3.0;
// A determinant below this share of the squared spread is a degenerate fit.
constexpr double kWrDegenerate = 1e-9;
// The median of the distance of a two-dimensional normal error from its
// centre, in sigmas of one axis (sqrt(2 ln 2)).
constexpr double kWrRayleighMedian = 1.1774100225154747;
// A pair is taken within this many sigmas of its prediction.
constexpr double kWrAcceptSigmas = 3.5;
// An existing pair further than this many acceptance radii from the warp of
// its neighbours is dropped.
constexpr double kWrDropFactor = 2.5;
// The acceptance radius is at least this share of the spacing: between
// sparse spots an affine fit misses a bending warp by more than the jitter,
// and exact copies scatter by nothing.
constexpr double kWrFloorSpacing = 0.15;
// ... and at most this share, so that pairs scattering widely cannot take
// spots merely because they are each other's nearest.
constexpr double kWrCapSpacing = 0.25;
// Re-pairing rounds: the pairs of one round are neighbours of the next.
constexpr int32_t kWrRounds = 10;
// A warp: at least this share of the smaller side paired (and this many
// pairs), scattering by at most this share of the spacing.
constexpr double kWrMinPairedShare = 0.1;
constexpr int32_t kWrMinPairs = 12;
// (Warps of the test generators scatter by up to 0.055 spacings; the pairs
// the pattern stages find on a turned member by 0.25.)
constexpr double kWrMaxScatterSpacing = 0.15;

double sq(double v) { return v * v; }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}


// A uniform grid of points for nearest-neighbour queries.
class PointGrid {
 public:
  PointGrid(const std::vector<WarpPoint>& points, const std::vector<int32_t>& members) : points_(points) {
    if (members.empty()) return;
    x0_ = y0_ = std::numeric_limits<double>::max();
    double x1 = std::numeric_limits<double>::lowest(), y1 = x1;
    for (int32_t i : members) {
      const WarpPoint& p = points[static_cast<size_t>(i)];
      x0_ = std::min(x0_, p.x), y0_ = std::min(y0_, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const double w = std::max(x1 - x0_, 1.0), h = std::max(y1 - y0_, 1.0);
    cell_ = std::max(std::sqrt(w * h * kWrPointsPerCell / static_cast<double>(members.size())), 1.0);
    nx_ = static_cast<int32_t>(w / cell_) + 1;
    ny_ = static_cast<int32_t>(h / cell_) + 1;
    start_.assign(static_cast<size_t>(nx_) * static_cast<size_t>(ny_) + 1, 0);
    for (int32_t i : members) ++start_[cellOf(points[static_cast<size_t>(i)]) + 1];
    for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    items_.resize(members.size());
    std::vector<int32_t> fill(start_.begin(), start_.end() - 1);
    for (int32_t i : members) items_[static_cast<size_t>(fill[cellOf(points[static_cast<size_t>(i)])]++)] = i;
  }

  // The k nearest points to (x, y) other than skip, nearest first.
  void nearest(double x, double y, int32_t k, int32_t skip, std::vector<std::pair<double, int32_t>>& out) const {
    out.clear();
    if (items_.empty() || k <= 0) return;
    const int32_t cx = std::clamp(static_cast<int32_t>(std::floor((x - x0_) / cell_)), 0, nx_ - 1);
    const int32_t cy = std::clamp(static_cast<int32_t>(std::floor((y - y0_) / cell_)), 0, ny_ - 1);
    // The query's distance outside the grid, so that rings are measured from
    // the grid's edge for queries beyond it.
    const double outside = std::hypot(std::max({x0_ - x, 0.0, x - (x0_ + nx_ * cell_)}),
                                      std::max({y0_ - y, 0.0, y - (y0_ + ny_ * cell_)}));
    const int32_t rings = std::max(nx_, ny_);
    for (int32_t r = 0; r <= rings; ++r) {
      for (int32_t i = cx - r; i <= cx + r; ++i) {
        if (i < 0 || i >= nx_) continue;
        const bool edgeColumn = i == cx - r || i == cx + r;
        for (int32_t j = cy - r; j <= cy + r; j += edgeColumn ? 1 : 2 * std::max(r, 1)) {
          if (j < 0 || j >= ny_) continue;
          const size_t c = static_cast<size_t>(i) * static_cast<size_t>(ny_) + static_cast<size_t>(j);
          for (int32_t s = start_[c]; s < start_[c + 1]; ++s) {
            const int32_t id = items_[static_cast<size_t>(s)];
            if (id == skip) continue;
            const WarpPoint& p = points_[static_cast<size_t>(id)];
            insert(out, k, {sq(p.x - x) + sq(p.y - y), id});
          }
        }
      }
      // Every point of the rings still to come is at least r cells away.
      if (static_cast<int32_t>(out.size()) >= k && sq(outside + r * cell_) >= out.back().first) break;
    }
  }

 private:
  size_t cellOf(const WarpPoint& p) const {
    const int32_t i = std::clamp(static_cast<int32_t>((p.x - x0_) / cell_), 0, nx_ - 1);
    const int32_t j = std::clamp(static_cast<int32_t>((p.y - y0_) / cell_), 0, ny_ - 1);
    return static_cast<size_t>(i) * static_cast<size_t>(ny_) + static_cast<size_t>(j);
  }
  static void insert(std::vector<std::pair<double, int32_t>>& out, int32_t k, std::pair<double, int32_t> v) {
    if (static_cast<int32_t>(out.size()) >= k && v >= out.back()) return;
    out.insert(std::upper_bound(out.begin(), out.end(), v), v);
    if (static_cast<int32_t>(out.size()) > k) out.pop_back();
  }

  const std::vector<WarpPoint>& points_;
  double x0_ = 0, y0_ = 0, cell_ = 1;
  int32_t nx_ = 0, ny_ = 0;
  std::vector<int32_t> start_;
  std::vector<int32_t> items_;
};

// The pairs as anchors: master positions (for the grid) and displacements.
struct Anchors {
  std::vector<WarpPoint> at;
  std::vector<WarpPoint> shift;
  std::vector<int32_t> ids;
};

Anchors make_anchors(const std::vector<WarpPoint>& master, const std::vector<WarpPoint>& member,
                     const std::vector<WarpPair>& pairs) {
  Anchors a;
  for (const WarpPair& p : pairs) {
    const WarpPoint& m = master[static_cast<size_t>(p.first)];
    const WarpPoint& b = member[static_cast<size_t>(p.second)];
    a.ids.push_back(static_cast<int32_t>(a.at.size()));
    a.at.push_back(m);
    a.shift.push_back({b.x - m.x, b.y - m.y});
  }
  return a;
}

// A displacement field d(x, y) = c + gx (x - x0) + gy (y - y0) about the
// query (x0, y0).
struct Affine {
  WarpPoint c, gx, gy;
  WarpPoint at(double px, double py) const { return {c.x + gx.x * px + gy.x * py, c.y + gx.y * px + gy.y * py}; }
};

// Least-squares affine displacement over the chosen anchors about (x, y);
// false when the anchors are (nearly) collinear.
bool affine_fit(const Anchors& a, const std::vector<int32_t>& use, double x, double y, Affine& out) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  double u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
  for (int32_t i : use) {
    const double px = a.at[static_cast<size_t>(i)].x - x, py = a.at[static_cast<size_t>(i)].y - y;
    const WarpPoint& d = a.shift[static_cast<size_t>(i)];
    n += 1, sx += px, sy += py, sxx += px * px, sxy += px * py, syy += py * py;
    u[0] += d.x, u[1] += d.x * px, u[2] += d.x * py;
    v[0] += d.y, v[1] += d.y * px, v[2] += d.y * py;
  }
  if (n < kWrMinAffinePairs) return false;
  const double m[3][3] = {{n, sx, sy}, {sx, sxx, sxy}, {sy, sxy, syy}};
  auto det3 = [](const double (&q)[3][3]) {
    return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
           q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
  };
  const double det = det3(m);
  const double spread = sxx + syy - (sx * sx + sy * sy) / n;
  if (std::abs(det) <= kWrDegenerate * n * sq(spread)) return false;
  // Cramer's rule: unknown k with column k replaced by the right-hand side.
  auto solve = [&](const double (&r)[3], int k) {
    double q[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q[i][j] = j == k ? r[i] : m[i][j];
    return det3(q) / det;
  };
  out.c = {solve(u, 0), solve(v, 0)};
  out.gx = {solve(u, 1), solve(v, 1)};
  out.gy = {solve(u, 2), solve(v, 2)};
  return true;
}

WarpPoint mean_shift(const Anchors& a, const std::vector<int32_t>& use) {
  WarpPoint s;
  for (int32_t i : use) s.x += a.shift[static_cast<size_t>(i)].x, s.y += a.shift[static_cast<size_t>(i)].y;
  if (!use.empty()) s.x /= static_cast<double>(use.size()), s.y /= static_cast<double>(use.size());
  return s;
}

// The displacement the anchors nearest to (x, y) give there (anchor skip
// left out): an affine fit, refitted without its outliers.
class LocalWarp {
 public:
  explicit LocalWarp(const Anchors& a) : a_(a), grid_(a.at, a.ids) {}

  WarpPoint at(double x, double y, int32_t skip) const {
    grid_.nearest(x, y, kWrFitPairs, skip, near_);
    use_.clear();
    for (const auto& [d, i] : near_) use_.push_back(i);
    Affine f;
    if (!affine_fit(a_, use_, x, y, f)) return mean_shift(a_, use_);
    residuals_.clear();
    for (int32_t i : use_) {
      const WarpPoint& p = a_.at[static_cast<size_t>(i)];
      const WarpPoint e = f.at(p.x - x, p.y - y);
      residuals_.push_back(std::hypot(a_.shift[static_cast<size_t>(i)].x - e.x, a_.shift[static_cast<size_t>(i)].y - e.y));
    }
    const double limit = kWrOutlierFactor * median(residuals_);
    kept_.clear();
    for (size_t k = 0; k < use_.size(); ++k)
      if (residuals_[k] <= limit) kept_.push_back(use_[k]);
    if (kept_.size() == use_.size()) return f.c;
    Affine refit;
    return affine_fit(a_, kept_, x, y, refit) ? refit.c : f.c;
  }

 private:
  const Anchors& a_;
  PointGrid grid_;
  mutable std::vector<std::pair<double, int32_t>> near_;
  mutable std::vector<int32_t> use_;
  mutable std::vector<double> residuals_;
  mutable std::vector<int32_t> kept_;
};

std::vector<int32_t> all_ids(size_t n) {
  std::vector<int32_t> ids(n);
  for (size_t i = 0; i < n; ++i) ids[i] = static_cast<int32_t>(i);
  return ids;
}

double median_spacing(const std::vector<WarpPoint>& points) {
  const PointGrid grid(points, all_ids(points.size()));
  std::vector<std::pair<double, int32_t>> near;
  std::vector<double> d;
  for (size_t i = 0; i < points.size(); ++i) {
    grid.nearest(points[i].x, points[i].y, 1, static_cast<int32_t>(i), near);
    if (!near.empty()) d.push_back(std::sqrt(near.front().first));
  }
  return median(std::move(d));
}

// Each pair's distance from the warp its neighbours give.
std::vector<double> pair_residuals(const std::vector<WarpPoint>& master, const std::vector<WarpPoint>& member,
                                   const std::vector<WarpPair>& pairs, const LocalWarp& warp) {
  std::vector<double> r(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) {
    const WarpPoint& m = master[static_cast<size_t>(pairs[k].first)];
    const WarpPoint& b = member[static_cast<size_t>(pairs[k].second)];
    const WarpPoint s = warp.at(m.x, m.y, static_cast<int32_t>(k));
    r[k] = std::hypot(m.x + s.x - b.x, m.y + s.y - b.y);
  }
  return r;
}

WarpJudgement judge(const std::vector<WarpPoint>& master, const std::vector<WarpPoint>& member,
                    const std::vector<WarpPair>& pairs, const std::vector<double>& residuals, double spacing) {
  WarpJudgement j;
  j.pairs = static_cast<int32_t>(pairs.size());
  j.spacing = spacing;
  j.scatter = median(residuals) / kWrRayleighMedian;
  const size_t smaller = std::min(master.size(), member.size());
  j.judged = smaller >= static_cast<size_t>(kWarpJudgedSpots);
  if (!j.judged) return j;
  const bool enough = j.pairs >= kWrMinPairs && static_cast<double>(j.pairs) >= kWrMinPairedShare * static_cast<double>(smaller);
  j.consistent = enough && j.scatter <= kWrMaxScatterSpacing * spacing;
  return j;
}

}  // namespace

WarpJudgement warp_judge(const std::vector<WarpPoint>& master, const std::vector<WarpPoint>& member,
                         const std::vector<WarpPair>& pairs) {
  const Anchors anchors = make_anchors(master, member, pairs);
  const LocalWarp warp(anchors);
  return judge(master, member, pairs, pair_residuals(master, member, pairs, warp), median_spacing(master));
}

WarpRepairResult warp_repair(const std::vector<WarpPoint>& master, const std::vector<WarpPoint>& member,
                             const std::vector<WarpPair>& pairs, const std::vector<bool>& fixed) {
  WarpRepairResult out;
  out.pairs = pairs;
  const double spacing = median_spacing(master);
  std::vector<bool> isFixed = fixed;
  isFixed.resize(pairs.size(), false);
  const PointGrid masterGrid(master, all_ids(master.size()));
  const PointGrid memberGrid(member, all_ids(member.size()));
  std::vector<std::pair<double, int32_t>> near;
  for (int32_t round = 0; round < kWrRounds; ++round) {
    const Anchors anchors = make_anchors(master, member, out.pairs);
    const LocalWarp warp(anchors);
    const std::vector<double> residuals = pair_residuals(master, member, out.pairs, warp);
    const WarpJudgement j = judge(master, member, out.pairs, residuals, spacing);
    if (round == 0) out.judgement = j;
    if (out.pairs.empty() || (j.judged && !j.consistent)) return out;
    const double accept =
        std::min(std::max(kWrAcceptSigmas * j.scatter, kWrFloorSpacing * spacing), kWrCapSpacing * spacing);
    // Each master spot's wish: the member spot nearest to its prediction,
    // which in turn has it for the nearest master spot, within the radius.
    std::vector<int32_t> pairOfMaster(master.size(), -1), pairOfMember(member.size(), -1);
    for (size_t k = 0; k < out.pairs.size(); ++k) {
      pairOfMaster[static_cast<size_t>(out.pairs[k].first)] = static_cast<int32_t>(k);
      pairOfMember[static_cast<size_t>(out.pairs[k].second)] = static_cast<int32_t>(k);
    }
    std::vector<int32_t> wish(master.size(), -1);
    for (size_t i = 0; i < master.size(); ++i) {
      const int32_t own = pairOfMaster[i];
      if (own >= 0 && (isFixed[static_cast<size_t>(own)] || residuals[static_cast<size_t>(own)] <= accept)) continue;
      const WarpPoint s = warp.at(master[i].x, master[i].y, own);
      const double px = master[i].x + s.x, py = master[i].y + s.y;
      memberGrid.nearest(px, py, 1, -1, near);
      if (near.empty() || std::sqrt(near.front().first) > accept) continue;
      const int32_t b = near.front().second;
      const WarpPoint& bp = member[static_cast<size_t>(b)];
      masterGrid.nearest(bp.x - s.x, bp.y - s.y, 1, -1, near);
      if (near.empty() || near.front().second != static_cast<int32_t>(i)) continue;
      wish[i] = b;
    }
    // The new list: wishes first, then the pairs that keep their spots and
    // are not far off.
    std::vector<WarpPair> next;
    std::vector<bool> nextFixed;
    std::vector<bool> memberTaken(member.size(), false), masterTaken(master.size(), false);
    int32_t changed = 0;
    for (size_t k = 0; k < out.pairs.size(); ++k)
      if (isFixed[k]) {
        masterTaken[static_cast<size_t>(out.pairs[k].first)] = memberTaken[static_cast<size_t>(out.pairs[k].second)] = true;
      }
    std::vector<WarpPair> wished;
    for (size_t i = 0; i < master.size(); ++i) {
      const int32_t b = wish[i];
      if (b < 0 || masterTaken[i] || memberTaken[static_cast<size_t>(b)]) continue;
      // A fixed pair's or a consistent pair's member spot is not taken.
      const int32_t holder = pairOfMember[static_cast<size_t>(b)];
      if (holder >= 0 && residuals[static_cast<size_t>(holder)] <= accept) continue;
      masterTaken[i] = memberTaken[static_cast<size_t>(b)] = true;
      wished.push_back({static_cast<int32_t>(i), b});
    }
    for (size_t k = 0; k < out.pairs.size(); ++k) {
      const auto [a, b] = out.pairs[k];
      if (isFixed[k]) {
        next.push_back(out.pairs[k]);
        nextFixed.push_back(true);
        continue;
      }
      const bool replaced = masterTaken[static_cast<size_t>(a)] || memberTaken[static_cast<size_t>(b)];
      const bool far = residuals[k] > kWrDropFactor * accept;
      if (replaced || far) {
        ++changed;
        if (!replaced || wish[static_cast<size_t>(a)] < 0) ++out.dropped;
        continue;
      }
      masterTaken[static_cast<size_t>(a)] = memberTaken[static_cast<size_t>(b)] = true;
      next.push_back(out.pairs[k]);
      nextFixed.push_back(false);
    }
    for (const WarpPair& w : wished) {
      const bool wasPaired = pairOfMaster[static_cast<size_t>(w.first)] >= 0;
      if (!wasPaired) ++out.added;
      next.push_back(w);
      nextFixed.push_back(false);
      ++changed;
    }
    out.pairs = std::move(next);
    isFixed = std::move(nextFixed);
    if (changed == 0) break;
  }
  return out;
}
