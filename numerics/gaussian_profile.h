// A Gaussian's profile along a line of pixels, exp(-u^2) at u = u0 + i du,
// the inner tables of the spot fits: the model, its derivatives and a
// spot's own light are separable, so a window needs the profile of each of
// its columns and rows, evaluation after evaluation. Along a line the
// ratio of neighbouring values is itself a geometric sequence,
//   e(i + 1) = e(i) r(i),  r(i) = exp(-2 u(i) du - du^2),  r(i + 1) = r(i) exp(-2 du^2),
// so that a run of values takes two exponentials rather than one each. Each
// step adds a rounding of a few parts in 1e16: the runs are short enough
// that no value strays by more than a few parts in 1e15. A line that
// reaches far into the tails (where the values would underflow) is taken
// value by value.
#pragma once
#include <algorithm>
#include <cmath>

// Values a run: each starts from exponentials of its own.
constexpr int kGaussianProfileRun = 8;

// Beyond this |u| the values fall below 1e-170: the line is taken value by
// value.
constexpr double kGaussianProfileReach = 20.0;

template <class T>
void gaussian_profile(double u0, double du, int n, T* out) {
  if (n <= 0) return;
  const double last = u0 + (n - 1) * du;
  if (!(std::fabs(u0) <= kGaussianProfileReach) || !(std::fabs(last) <= kGaussianProfileReach)) {
    for (int i = 0; i < n; ++i) {
      const double u = u0 + i * du;
      out[i] = static_cast<T>(std::exp(-u * u));
    }
    return;
  }
  const double c = std::exp(-2 * du * du);
  for (int from = 0; from < n; from += kGaussianProfileRun) {
    const double u = u0 + from * du;
    double e = std::exp(-u * u);
    double r = std::exp(-(2 * u + du) * du);
    const int to = std::min(n, from + kGaussianProfileRun);
    for (int i = from; i < to; ++i) {
      out[i] = static_cast<T>(e);
      e *= r;
      r *= c;
    }
  }
}
