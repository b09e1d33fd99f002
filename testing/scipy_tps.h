// Thin-plate-spline warps of points evaluated by SciPy's RBFInterpolator
// (testing/scipy_tps_warp.py), and the convex hull of points, for tests
// that judge warps inside the region their control points cover.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/python_runner.h"
#include "testing/synthetic_spot_pairs.h"

namespace synth {

// The points moved by the spline through each set of control pairs (p ->
// q), in one run of the script: SciPy's import costs more than a spline.
inline pyrun::RunStatus scipy_tps_map_each(const std::vector<std::vector<std::pair<Point, Point>>>& controls,
                                           const std::vector<Point>& from, std::vector<std::vector<Point>>& to,
                                           std::string* why) {
  std::ostringstream in;
  in.precision(17);
  for (const auto& set : controls) {
    in << "w\n";
    for (const auto& [p, q] : set) in << "c " << p.x << ' ' << p.y << ' ' << q.x << ' ' << q.y << '\n';
    for (const Point& p : from) in << "q " << p.x << ' ' << p.y << '\n';
  }
  std::string out;
  const pyrun::RunStatus status = pyrun::run(pyrun::source_file("testing/scipy_tps_warp.py"), "warp", in.str(), &out, why);
  to.clear();
  if (status != pyrun::kOk) return status;
  std::istringstream lines(out);
  std::vector<Point> all;
  Point p;
  while (lines >> p.x >> p.y) all.push_back(p);
  if (all.size() != from.size() * controls.size()) {
    *why = "the thin-plate spline script gave " + std::to_string(all.size()) + " points for " +
           std::to_string(from.size() * controls.size());
    return pyrun::kFailed;
  }
  for (std::size_t k = 0; k < controls.size(); ++k)
    to.emplace_back(all.begin() + std::ptrdiff_t(k * from.size()), all.begin() + std::ptrdiff_t((k + 1) * from.size()));
  return pyrun::kOk;
}

// Each point moved by the spline through the control pairs (p -> q).
inline pyrun::RunStatus scipy_tps_map(const std::vector<std::pair<Point, Point>>& controls,
                                      const std::vector<Point>& from, std::vector<Point>& to, std::string* why) {
  std::vector<std::vector<Point>> each;
  const pyrun::RunStatus status = scipy_tps_map_each({controls}, from, each, why);
  to = status == pyrun::kOk ? each.front() : std::vector<Point>{};
  return status;
}

// The pair generator's warp through SciPy's spline of the control pairs.
inline WarpFunction scipy_tps_warp(const std::vector<std::pair<Point, Point>>& controls, std::string* why) {
  return [controls, why](const std::vector<Point>& from, std::vector<Point>& to) {
    return scipy_tps_map(controls, from, to, why) == pyrun::kOk;
  };
}

// The pair generator's warp of points whose warped places are known (from
// scipy_tps_map_each); it refuses other points.
inline WarpFunction known_warp(std::vector<Point> from, std::vector<Point> to) {
  return [from = std::move(from), to = std::move(to)](const std::vector<Point>& points, std::vector<Point>& out) {
    const auto same = [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; };
    if (points.size() != from.size() || !std::equal(points.begin(), points.end(), from.begin(), same)) return false;
    out = to;
    return true;
  };
}

// Whether a failed warp means the outside tool is missing (skip) rather
// than broken (fail).
inline bool scipy_missing(const std::string& why) {
  return !pyrun::python_available() || why.find("missing") != std::string::npos;
}

// The convex hull, counter-clockwise, without collinear points.
inline std::vector<Point> convex_hull(std::vector<Point> p) {
  std::sort(p.begin(), p.end(), [](const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  if (p.size() < 3) return p;
  const auto turn = [](const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<Point> lower, upper;
  for (const Point& q : p) {
    while (lower.size() >= 2 && turn(lower[lower.size() - 2], lower.back(), q) <= 0) lower.pop_back();
    lower.push_back(q);
  }
  for (auto it = p.rbegin(); it != p.rend(); ++it) {
    while (upper.size() >= 2 && turn(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
    upper.push_back(*it);
  }
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

// Inside or on the hull, at least margin inside every edge.
inline bool inside_hull(const std::vector<Point>& hull, const Point& q, double margin = 0) {
  if (hull.size() < 3) return false;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point& a = hull[i];
    const Point& b = hull[(i + 1) % hull.size()];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x) < margin * length) return false;
  }
  return true;
}

}  // namespace synth
