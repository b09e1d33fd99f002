// Warps for synthetic gel pairs made by SciPy: the thin-plate spline through
// the control points, evaluated by RBFInterpolator (testing/scipy_tps_warp.py)
// under Debian's system python3.
#pragma once
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/python_runner.h"
#include "testing/synthetic_spot_pairs.h"

namespace synth {

// A warp that gives up (why set) when python3, NumPy or SciPy is missing.
inline WarpFunction scipy_tps_warp(const std::vector<std::pair<Point, Point>>& controls, std::string* why) {
  return [controls, why](const std::vector<Point>& from, std::vector<Point>& to) {
    std::ostringstream in;
    in.precision(12);
    for (const auto& [p, q] : controls) in << "c " << p.x << " " << p.y << " " << q.x << " " << q.y << "\n";
    for (const Point& p : from) in << "q " << p.x << " " << p.y << "\n";
    std::string out;
    if (pyrun::run(pyrun::source_file("testing/scipy_tps_warp.py"), "warp", in.str(), &out, why) != pyrun::kOk)
      return false;
    std::istringstream lines(out);
    to.clear();
    Point p;
    while (lines >> p.x >> p.y) to.push_back(p);
    return to.size() == from.size();
  };
}

// Whether a failed warp means the outside tool is missing (skip) rather
// than broken (fail).
inline bool scipy_missing(const std::string& why) {
  return !pyrun::python_available() || why.find("missing") != std::string::npos;
}

}  // namespace synth
