#include "matching/tools/local_distortion.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Anchors per grid cell on average.
constexpr double kLdAnchorsPerCell = 4;
// Neighbours whose residual exceeds this many times the median residual of
// the fit are left out of a second fit.
constexpr double kLdOutlierFactor = 3;
// The median of a Rayleigh distribution of scale 1: sqrt(2 ln 2).
constexpr double kLdRayleighMedian = 1.1774100225154747;
// Relative size below which the normal equations count as singular.
constexpr double kLdSingular = 1e-9;

struct LdFit {
  double u = 0, v = 0;
};

// Solves the 3 x 3 system m z = r by elimination with partial pivoting;
// false when it is singular.
bool ld_solve(double m[3][3], double r[2][3], double z[2][3]) {
  double scale = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) scale = std::max(scale, std::fabs(m[i][j]));
  if (scale <= 0) return false;
  for (int c = 0; c < 3; ++c) {
    int p = c;
    for (int i = c + 1; i < 3; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[p][c])) p = i;
    if (std::fabs(m[p][c]) < kLdSingular * scale) return false;
    if (p != c) {
      for (int j = 0; j < 3; ++j) std::swap(m[p][j], m[c][j]);
      for (int k = 0; k < 2; ++k) std::swap(r[k][p], r[k][c]);
    }
    for (int i = c + 1; i < 3; ++i) {
      const double f = m[i][c] / m[c][c];
      for (int j = c; j < 3; ++j) m[i][j] -= f * m[c][j];
      for (int k = 0; k < 2; ++k) r[k][i] -= f * r[k][c];
    }
  }
  for (int k = 0; k < 2; ++k)
    for (int i = 2; i >= 0; --i) {
      double s = r[k][i];
      for (int j = i + 1; j < 3; ++j) s -= m[i][j] * z[k][j];
      z[k][i] = s / m[i][i];
    }
  return true;
}

// The affine map of the anchors, centred on the query: its value there.
// Without a solvable fit, the mean shift.
LdFit ld_fit(const std::vector<DistortionAnchor>& anchors, const std::vector<int32_t>& use, double x, double y) {
  LdFit fit;
  if (use.empty()) return fit;
  double m[3][3] = {}, r[2][3] = {};
  double su = 0, sv = 0;
  for (int32_t i : use) {
    const DistortionAnchor& a = anchors[static_cast<size_t>(i)];
    const double row[3] = {a.x - x, a.y - y, 1};
    // The member position relative to the master one: the fit then stays
    // well conditioned however far the gels are apart.
    const double du = a.u - a.x, dv = a.v - a.y;
    for (int p = 0; p < 3; ++p) {
      for (int q = 0; q < 3; ++q) m[p][q] += row[p] * row[q];
      r[0][p] += row[p] * du;
      r[1][p] += row[p] * dv;
    }
    su += du;
    sv += dv;
  }
  double z[2][3] = {};
  if (static_cast<int>(use.size()) >= LocalDistortion::kFewestForFit && ld_solve(m, r, z)) {
    fit.u = x + z[0][2];
    fit.v = y + z[1][2];
  } else {
    fit.u = x + su / static_cast<double>(use.size());
    fit.v = y + sv / static_cast<double>(use.size());
  }
  return fit;
}

double ld_median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

}  // namespace

void LocalDistortion::mBuild(std::vector<DistortionAnchor> anchors) {
  m_anchors = std::move(anchors);
  m_start.clear();
  m_order.clear();
  m_nx = m_ny = 0;
  if (m_anchors.empty()) return;
  double x1 = m_anchors[0].x, y1 = m_anchors[0].y;
  m_x0 = x1, m_y0 = y1;
  for (const DistortionAnchor& a : m_anchors) {
    m_x0 = std::min(m_x0, a.x), x1 = std::max(x1, a.x);
    m_y0 = std::min(m_y0, a.y), y1 = std::max(y1, a.y);
  }
  const double w = std::max(x1 - m_x0, 1e-6), h = std::max(y1 - m_y0, 1e-6);
  m_cell = std::sqrt(w * h * kLdAnchorsPerCell / static_cast<double>(m_anchors.size()));
  // Points along a line: cells along it.
  m_cell = std::max(m_cell, std::max(w, h) / 4096);
  m_nx = std::max(1, static_cast<int32_t>(std::min(4096.0, std::floor(w / m_cell) + 1)));
  m_ny = std::max(1, static_cast<int32_t>(std::min(4096.0, std::floor(h / m_cell) + 1)));
  std::vector<int32_t> cellOf(m_anchors.size());
  m_start.assign(static_cast<size_t>(m_nx) * static_cast<size_t>(m_ny) + 1, 0);
  for (size_t i = 0; i < m_anchors.size(); ++i) {
    int32_t cx, cy;
    cellOf[i] = mCellOf(m_anchors[i].x, m_anchors[i].y, &cx, &cy);
    ++m_start[static_cast<size_t>(cellOf[i]) + 1];
  }
  for (size_t c = 1; c < m_start.size(); ++c) m_start[c] += m_start[c - 1];
  m_order.assign(m_anchors.size(), 0);
  std::vector<int32_t> fill(m_start.begin(), m_start.end() - 1);
  for (size_t i = 0; i < m_anchors.size(); ++i) m_order[static_cast<size_t>(fill[static_cast<size_t>(cellOf[i])]++)] = static_cast<int32_t>(i);
}

int32_t LocalDistortion::mCellOf(double x, double y, int32_t* cx, int32_t* cy) const {
  *cx = std::clamp(static_cast<int32_t>(std::floor((x - m_x0) / m_cell)), 0, m_nx - 1);
  *cy = std::clamp(static_cast<int32_t>(std::floor((y - m_y0) / m_cell)), 0, m_ny - 1);
  return *cy * m_nx + *cx;
}

void LocalDistortion::mNearest(double x, double y, int32_t skip, int n, std::vector<int32_t>* out) const {
  out->clear();
  if (m_anchors.empty() || n <= 0 || !std::isfinite(x) || !std::isfinite(y)) return;
  std::vector<std::pair<double, int32_t>> best;  // sorted by distance, at most n
  int32_t cx, cy;
  mCellOf(x, y, &cx, &cy);
  const int32_t rings = std::max(m_nx, m_ny);
  for (int32_t ring = 0; ring <= rings; ++ring) {
    for (int32_t gy = cy - ring; gy <= cy + ring; ++gy) {
      if (gy < 0 || gy >= m_ny) continue;
      const bool edgeRow = gy == cy - ring || gy == cy + ring;
      for (int32_t gx = cx - ring; gx <= cx + ring; gx += edgeRow ? 1 : 2 * ring) {
        if (gx >= 0 && gx < m_nx) {
          const size_t c = static_cast<size_t>(gy) * static_cast<size_t>(m_nx) + static_cast<size_t>(gx);
          for (int32_t k = m_start[c]; k < m_start[c + 1]; ++k) {
            const int32_t i = m_order[static_cast<size_t>(k)];
            const DistortionAnchor& a = m_anchors[static_cast<size_t>(i)];
            if (skip != -1 && a.id == skip) continue;
            const double d = (a.x - x) * (a.x - x) + (a.y - y) * (a.y - y);
            if (static_cast<int>(best.size()) == n && d >= best.back().first) continue;
            auto at = std::upper_bound(best.begin(), best.end(), std::make_pair(d, i));
            best.insert(at, {d, i});
            if (static_cast<int>(best.size()) > n) best.pop_back();
          }
        }
        if (ring == 0) break;
      }
    }
    // Every anchor beyond this ring lies at least ring cells away.
    const double reach = static_cast<double>(ring) * m_cell;
    if (static_cast<int>(best.size()) == n && best.back().first <= reach * reach) break;
  }
  for (const auto& [d, i] : best) out->push_back(i);
}

bool LocalDistortion::mPredict(double x, double y, int32_t skip, double* u, double* v, double* reach) const {
  std::vector<int32_t> near;
  mNearest(x, y, skip, kNeighbours, &near);
  if (near.empty()) return false;
  if (reach) {
    const DistortionAnchor& far = m_anchors[static_cast<size_t>(near.back())];
    *reach = std::hypot(far.x - x, far.y - y);
  }
  LdFit fit = ld_fit(m_anchors, near, x, y);
  // A neighbour that is itself a wrong pair bends the fit: fit again
  // without the neighbours far off the first fit.
  if (static_cast<int>(near.size()) > kFewestForFit) {
    std::vector<double> residual;
    std::vector<LdFit> at;
    for (int32_t i : near) {
      const DistortionAnchor& a = m_anchors[static_cast<size_t>(i)];
      const LdFit f = ld_fit(m_anchors, near, a.x, a.y);
      residual.push_back(std::hypot(a.u - f.u, a.v - f.v));
    }
    const double limit = kLdOutlierFactor * ld_median(residual);
    std::vector<int32_t> kept;
    for (size_t k = 0; k < near.size(); ++k)
      if (residual[k] <= limit) kept.push_back(near[k]);
    if (kept.size() < near.size() && static_cast<int>(kept.size()) >= kFewestForFit) fit = ld_fit(m_anchors, kept, x, y);
  }
  *u = fit.u;
  *v = fit.v;
  return true;
}

double distortion_median_spacing(const std::vector<double>& xs, const std::vector<double>& ys) {
  if (xs.size() < 2 || xs.size() != ys.size()) return 0;
  std::vector<DistortionAnchor> points(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) points[i] = {xs[i], ys[i], xs[i], ys[i], static_cast<int32_t>(i)};
  LocalDistortion grid;
  grid.mBuild(points);
  std::vector<double> nearest;
  nearest.reserve(xs.size());
  std::vector<int32_t> one;
  for (size_t i = 0; i < xs.size(); ++i) {
    grid.mNearest(xs[i], ys[i], static_cast<int32_t>(i), 1, &one);
    if (!one.empty()) {
      const DistortionAnchor& a = grid.mAnchors()[static_cast<size_t>(one[0])];
      nearest.push_back(std::hypot(a.x - xs[i], a.y - ys[i]));
    }
  }
  return ld_median(nearest);
}

std::vector<bool> distortion_check(const std::vector<DistortionAnchor>& fixed,
                                   const std::vector<DistortionAnchor>& candidates, double spacing,
                                   const DistortionCheck& limits) {
  std::vector<bool> keep(candidates.size(), true);
  for (int round = 0; round < limits.rounds; ++round) {
    std::vector<DistortionAnchor> anchors = fixed;
    for (size_t i = 0; i < candidates.size(); ++i)
      if (keep[i]) {
        anchors.push_back(candidates[i]);
        anchors.back().id = static_cast<int32_t>(i);
      }
    // Fixed pairs take ids no candidate has.
    for (size_t k = 0; k < fixed.size(); ++k) anchors[k].id = -2 - static_cast<int32_t>(k);
    if (static_cast<int>(anchors.size()) <= LocalDistortion::kFewestForFit) break;
    LocalDistortion field;
    field.mBuild(anchors);
    std::vector<double> residual(candidates.size(), 0), reach(candidates.size(), 0);
    // The residuals of every pair give the scale: when the candidates are
    // mostly wrong (the spots left over once the true pairs were found) their
    // own residuals would set a limit that keeps them.
    std::vector<double> all, reaches;
    all.reserve(anchors.size());
    reaches.reserve(anchors.size());
    for (const DistortionAnchor& a : anchors) {
      double u, v, far;
      if (!field.mPredict(a.x, a.y, a.id, &u, &v, &far)) continue;
      const double r = std::hypot(a.u - u, a.v - v);
      all.push_back(r);
      reaches.push_back(far);
      if (a.id >= 0) residual[static_cast<size_t>(a.id)] = r, reach[static_cast<size_t>(a.id)] = far;
    }
    if (all.empty()) break;
    // The residuals are distances: for a round normal scatter of standard
    // deviation s per axis their median is s sqrt(2 ln 2).
    const double scale = ld_median(all) / kLdRayleighMedian;
    const double limit = std::clamp(limits.sigmas * scale, limits.floorShare * spacing, limits.capShare * spacing);
    const double typicalReach = ld_median(reaches);
    bool dropped = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!keep[i]) continue;
      const double wider = typicalReach > 0 ? reach[i] / typicalReach : 1;
      const double at = wider > 1 ? std::min(limit * wider * wider, std::max(limit, limits.reachShare * reach[i])) : limit;
      if (residual[i] > at) keep[i] = false, dropped = true;
    }
    if (!dropped) break;
  }
  return keep;
}
