// A relief for the three-dimensional view's tests and benchmark: a ramp
// rising along the columns and three Gaussian bumps, as 16-bit heights of
// an n x n grid (row by row), the same for every n in proportion.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace gvtest {

struct ReliefBump {
  double x, y, sigma, height;  // fractions of n, and height units
};
inline constexpr ReliefBump kReliefBumps[] = {
    {0.30, 0.35, 0.08, 3000}, {0.70, 0.30, 0.05, 5000}, {0.55, 0.72, 0.11, 2200}};
inline constexpr double kReliefBase = 100;
inline constexpr double kReliefRamp = 1500;  // rise over the columns

// The relief's value at column x, row y of an n x n grid.
inline double relief_value(int n, double x, double y) {
  double v = kReliefBase + kReliefRamp * x / double(n);
  for (const ReliefBump& b : kReliefBumps) {
    const double dx = x - b.x * n, dy = y - b.y * n, s = b.sigma * n;
    v += b.height * std::exp(-(dx * dx + dy * dy) / (2 * s * s));
  }
  return v;
}

inline std::vector<uint16_t> relief_heights(int n) {
  std::vector<uint16_t> h(std::size_t(n) * std::size_t(n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) h[std::size_t(y) * std::size_t(n) + std::size_t(x)] = uint16_t(std::lround(relief_value(n, x, y)));
  return h;
}

}  // namespace gvtest
