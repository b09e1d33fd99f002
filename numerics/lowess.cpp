#include "numerics/lowess.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A robust scale (six median absolute residuals) below this share of the
// mean absolute residual counts as zero.
const double kZeroResidualScale = 1e-7;

}  // namespace

void lowess_fit_point(const double* x, const double* y, int n, double xs, double* ys, int nleft,
                      int nright, double* w, bool useRobustness, const double* rw, bool* ok) {
  const double range = x[n - 1] - x[0];
  const double h = std::max(xs - x[nleft], x[nright] - xs);
  const double h9 = 0.999 * h, h1 = 0.001 * h;
  double sum = 0.0;
  int j = nleft;
  // Ties on the right of the window are picked up too.
  for (; j < n; ++j) {
    w[j] = 0.0;
    const double r = std::fabs(x[j] - xs);
    if (r <= h9) {
      if (r <= h1) {
        w[j] = 1.0;
      } else {
        const double q = r / h;
        const double t = 1.0 - q * q * q;
        w[j] = t * t * t;
      }
      if (useRobustness) w[j] *= rw[j];
      sum += w[j];
    } else if (x[j] > xs) {
      break;
    }
  }
  const int nrt = j - 1;
  if (sum <= 0.0) {
    *ok = false;
    return;
  }
  *ok = true;
  for (j = nleft; j <= nrt; ++j) w[j] /= sum;
  if (h > 0.0) {
    double a = 0.0;
    for (j = nleft; j <= nrt; ++j) a += w[j] * x[j];
    double b = xs - a;
    double c = 0.0;
    for (j = nleft; j <= nrt; ++j) c += w[j] * (x[j] - a) * (x[j] - a);
    // Points spread out enough for a slope: a local line, else a local mean.
    if (std::sqrt(c) > 0.001 * range) {
      b /= c;
      for (j = nleft; j <= nrt; ++j) w[j] *= b * (x[j] - a) + 1.0;
    }
  }
  double fitted = 0.0;
  for (j = nleft; j <= nrt; ++j) fitted += w[j] * y[j];
  *ys = fitted;
}

void select_kth(double* a, int n, int k) {
  int l = 0, r = n - 1;
  while (l < r) {
    const double v = a[k];
    int i = l, j = r;
    while (i <= j) {
      while (a[i] < v) ++i;
      while (v < a[j]) --j;
      if (i <= j) std::swap(a[i++], a[j--]);
    }
    if (j < k) l = i;
    if (k < i) r = j;
  }
}

void lowess(const double* x, const double* y, int n, double f, int nsteps, double delta,
            double* ys, double* rw, double* res) {
  if (n < 1) return;
  if (n < 2) {
    ys[0] = y[0];
    return;
  }
  const int ns = std::max(2, std::min(n, static_cast<int>(f * n + 1e-7)));
  for (int iteration = 1; iteration <= nsteps + 1; ++iteration) {
    int nleft = 0, nright = ns - 1, last = -1, i = 0;
    for (;;) {
      if (nright < n - 1 && x[i] - x[nleft] > x[nright + 1] - x[i]) {
        ++nleft;
        ++nright;
        continue;
      }
      bool ok = false;
      // res serves as the weight storage of the local fits.
      lowess_fit_point(x, y, n, x[i], &ys[i], nleft, nright, res, iteration > 1, rw, &ok);
      if (!ok) ys[i] = y[i];
      if (last < i - 1) {
        const double denom = x[i] - x[last];
        for (int j = last + 1; j < i; ++j) {
          const double alpha = (x[j] - x[last]) / denom;
          ys[j] = alpha * ys[i] + (1.0 - alpha) * ys[last];
        }
      }
      last = i;
      const double cut = x[last] + delta;
      for (i = last + 1; i < n; ++i) {
        if (x[i] > cut) break;
        if (x[i] == x[last]) {
          ys[i] = ys[last];
          last = i;
        }
      }
      i = std::max(last + 1, i - 1);
      if (last >= n - 1) break;
    }
    for (int j = 0; j < n; ++j) res[j] = y[j] - ys[j];
    if (iteration > nsteps) break;
    // The median is taken on a copy of |res| in rw; the weights of this
    // pass wait in res meanwhile, in case they turn out to be the last.
    double scale = 0.0;
    for (int j = 0; j < n; ++j) {
      const double weight = iteration > 1 ? rw[j] : 1.0;
      rw[j] = std::fabs(res[j]);
      scale += rw[j];
      res[j] = weight;
    }
    scale /= n;
    const int m1 = n / 2;
    select_kth(rw, n, m1);
    double cmad;
    if (n % 2 == 0) {
      const int m2 = n - m1 - 1;
      select_kth(rw, n, m2);
      cmad = 3.0 * (rw[m1] + rw[m2]);
    } else {
      cmad = 6.0 * rw[m1];
    }
    const bool settled = cmad < kZeroResidualScale * scale;
    for (int j = 0; j < n; ++j) {
      const double weight = res[j];
      res[j] = y[j] - ys[j];
      if (settled) rw[j] = weight;
    }
    // Most points fitted to rounding: weights drawn from that rounding
    // would be noise, and the fit stands as it is.
    if (settled) break;
    const double c9 = 0.999 * cmad, c1 = 0.001 * cmad;
    for (int j = 0; j < n; ++j) {
      const double r = std::fabs(res[j]);
      if (r <= c1) {
        rw[j] = 1.0;
      } else if (r <= c9) {
        const double q = r / cmad;
        rw[j] = (1.0 - q * q) * (1.0 - q * q);
      } else {
        rw[j] = 0.0;
      }
    }
  }
}
