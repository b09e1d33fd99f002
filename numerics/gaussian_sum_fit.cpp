#include "numerics/gaussian_sum_fit.h"

#include "numerics/dot_products.h"
#include "numerics/gaussian_profile.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace {

// Widths beyond which a component adds nothing that can be seen.
constexpr double kGsReach = 3.5;
// Parameters of one component, in this order, then the offset.
enum : int { kGsX = 0, kGsY, kGsSx, kGsSy, kGsH, kGsPerComponent };
constexpr double kGsFirstLambda = 1e-3, kGsLeastLambda = 1e-7, kGsMostLambda = 1e8;
constexpr double kGsLambdaUp = 10, kGsLambdaDown = 0.1;
// A chi-square that falls by less than this share has stopped moving.
constexpr double kGsStalled = 1e-6;
// A step may cut a height to this share of its value, never to zero.
constexpr double kGsLeastHeightShare = 0.05;

int gs_parameter_count(std::size_t components, bool offset) {
  return int(components) * kGsPerComponent + (offset ? 1 : 0);
}

// The column and row tables of every component: the exponential and the
// factors that turn it into its derivatives by centre and width.
void gs_tables(const GaussianSumWindow& w, const std::vector<GaussianComponent>& c, GaussianSumWork& work,
               bool derivatives = true) {
  const std::size_t k = c.size(), nx = std::size_t(w.nx), ny = std::size_t(w.ny);
  // Only a component's reach is ever read: the rest needs no zeros.
  work.ex.resize(k * nx);
  work.ux.resize(k * nx);
  work.wx.resize(k * nx);
  work.ey.resize(k * ny);
  work.vy.resize(k * ny);
  work.zy.resize(k * ny);
  work.colFrom.assign(k, 0);
  work.colTo.assign(k, -1);
  work.rowFrom.assign(k, 0);
  work.rowTo.assign(k, -1);
  for (std::size_t m = 0; m < k; ++m) {
    const GaussianComponent& g = c[m];
    const int i0 = std::max(0, int(std::floor(g.x - kGsReach * g.sx - w.x0)));
    const int i1 = std::min(w.nx - 1, int(std::ceil(g.x + kGsReach * g.sx - w.x0)));
    const int j0 = std::max(0, int(std::floor(g.y - kGsReach * g.sy - w.y0)));
    const int j1 = std::min(w.ny - 1, int(std::ceil(g.y + kGsReach * g.sy - w.y0)));
    work.colFrom[m] = i0;
    work.colTo[m] = i1;
    work.rowFrom[m] = j0;
    work.rowTo[m] = j1;
    if (i1 >= i0) gaussian_profile((w.x0 + i0 - g.x) / g.sx, 1 / g.sx, i1 - i0 + 1, &work.ex[m * nx + std::size_t(i0)]);
    if (j1 >= j0) gaussian_profile((w.y0 + j0 - g.y) / g.sy, 1 / g.sy, j1 - j0 + 1, &work.ey[m * ny + std::size_t(j0)]);
    if (!derivatives) continue;
    for (int i = i0; i <= i1; ++i) {
      const double u = (w.x0 + i - g.x) / g.sx;
      const std::size_t at = m * nx + std::size_t(i);
      work.ux[at] = 2 * u / g.sx;
      work.wx[at] = 2 * u * u / g.sx;
    }
    for (int j = j0; j <= j1; ++j) {
      const double v = (w.y0 + j - g.y) / g.sy;
      const std::size_t at = m * ny + std::size_t(j);
      work.vy[at] = 2 * v / g.sy;
      work.zy[at] = 2 * v * v / g.sy;
    }
  }
}

// The chi-square and, when asked, the curvature matrix and the gradient.
double gs_evaluate(const GaussianSumWindow& w, const std::vector<GaussianComponent>& c, double offset,
                   bool fitOffset, GaussianSumWork& work, Eigen::MatrixXd* A, Eigen::VectorXd* g) {
  gs_tables(w, c, work);
  const std::size_t k = c.size(), nx = std::size_t(w.nx), ny = std::size_t(w.ny);
  const int n = gs_parameter_count(k, fitOffset);
  if (A) {
    A->setZero(n, n);
    g->setZero(n);
  }
  work.jac.resize(std::size_t(n));
  work.jacIndex.resize(std::size_t(n));
  std::vector<int> active;
  active.reserve(k);
  double chisq = 0;
  for (int j = 0; j < w.ny; ++j) {
    active.clear();
    for (std::size_t m = 0; m < k; ++m)
      if (j >= work.rowFrom[m] && j <= work.rowTo[m]) active.push_back(int(m));
    const double* d = w.data + std::size_t(j) * nx;
    const double* wt = w.weights ? w.weights + std::size_t(j) * nx : nullptr;
    for (int i = 0; i < w.nx; ++i) {
      double model = offset;
      int used = 0;
      for (int m : active) {
        if (i < work.colFrom[std::size_t(m)] || i > work.colTo[std::size_t(m)]) continue;
        const std::size_t cx = std::size_t(m) * nx + std::size_t(i), cy = std::size_t(m) * ny + std::size_t(j);
        const double ef = work.ex[cx] * work.ey[cy];
        const double hef = c[std::size_t(m)].h * ef;
        model += hef;
        if (A) {
          const int base = m * kGsPerComponent;
          work.jac[std::size_t(used)] = hef * work.ux[cx];
          work.jacIndex[std::size_t(used++)] = base + kGsX;
          work.jac[std::size_t(used)] = hef * work.vy[cy];
          work.jacIndex[std::size_t(used++)] = base + kGsY;
          work.jac[std::size_t(used)] = hef * work.wx[cx];
          work.jacIndex[std::size_t(used++)] = base + kGsSx;
          work.jac[std::size_t(used)] = hef * work.zy[cy];
          work.jacIndex[std::size_t(used++)] = base + kGsSy;
          work.jac[std::size_t(used)] = ef;
          work.jacIndex[std::size_t(used++)] = base + kGsH;
        }
      }
      const double r = d[i] - model;
      const double weight = wt ? wt[i] : 1.0;
      chisq += weight * r * r;
      if (!A) continue;
      if (fitOffset) {
        work.jac[std::size_t(used)] = 1.0;
        work.jacIndex[std::size_t(used++)] = n - 1;
      }
      for (int a = 0; a < used; ++a) {
        const double ja = weight * work.jac[std::size_t(a)];
        const int ia = work.jacIndex[std::size_t(a)];
        (*g)(ia) += ja * r;
        for (int b = 0; b <= a; ++b) (*A)(ia, work.jacIndex[std::size_t(b)]) += ja * work.jac[std::size_t(b)];
      }
    }
  }
  if (A) {
    // Only one triangle was summed (index order within a pixel follows the
    // parameters' order, so every pair landed below the diagonal).
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < a; ++b) (*A)(b, a) = (*A)(a, b);
  }
  return chisq;
}

// The data's sum and sum of squares, once a window.
void gs_data_sums(const GaussianSumWindow& w, GaussianSumWork& work) {
  if (work.sumsOf == w.data && work.sumsNx == w.nx && work.sumsNy == w.ny) return;
  work.dsum = work.d2 = 0;
  for (int j = 0; j < w.ny; ++j) {
    const double* d = w.data + std::size_t(j) * std::size_t(w.nx);
    for (int i = 0; i < w.nx; ++i) {
      work.dsum += d[i];
      work.d2 += d[i] * d[i];
    }
  }
  work.sumsOf = w.data;
  work.sumsNx = w.nx;
  work.sumsNy = w.ny;
}

// The same without weights, by the components' separability: every
// derivative is a coefficient times a column function (e, e 2u/sx,
// e 2u^2/sx) times a row function (f, f 2v/sy, f 2v^2/sy), so the curvature
// matrix is made of products of sums along columns and along rows, and the
// data enter only through three sums a row per component: three
// multiply-adds per pixel and component an evaluation.
double gs_evaluate_separable(const GaussianSumWindow& w, const std::vector<GaussianComponent>& c, double offset,
                             bool fitOffset, GaussianSumWork& work, Eigen::MatrixXd* A, Eigen::VectorXd* g) {
  gs_tables(w, c, work);
  const int K = int(c.size());
  const int nx = w.nx, ny = w.ny;
  const int n = gs_parameter_count(c.size(), fitOffset);
  // Column functions [component][kind][i], row functions [component][kind][j];
  // kinds: 0 the exponential, 1 its centre factor, 2 its width factor.
  constexpr int kKinds = 3;
  // Only a component's reach is read, and all of it is written.
  std::vector<double>& F = work.F;
  std::vector<double>& G = work.G;
  F.resize(std::size_t(K) * kKinds * std::size_t(nx));
  G.resize(std::size_t(K) * kKinds * std::size_t(ny));
  auto f_at = [&](int m, int a) { return &F[(std::size_t(m) * kKinds + std::size_t(a)) * std::size_t(nx)]; };
  auto g_at = [&](int m, int a) { return &G[(std::size_t(m) * kKinds + std::size_t(a)) * std::size_t(ny)]; };
  for (int m = 0; m < K; ++m) {
    for (int i = work.colFrom[std::size_t(m)]; i <= work.colTo[std::size_t(m)]; ++i) {
      const std::size_t at = std::size_t(m) * std::size_t(nx) + std::size_t(i);
      f_at(m, 0)[i] = work.ex[at];
      f_at(m, 1)[i] = work.ex[at] * work.ux[at];
      f_at(m, 2)[i] = work.ex[at] * work.wx[at];
    }
    for (int j = work.rowFrom[std::size_t(m)]; j <= work.rowTo[std::size_t(m)]; ++j) {
      const std::size_t at = std::size_t(m) * std::size_t(ny) + std::size_t(j);
      g_at(m, 0)[j] = work.ey[at];
      g_at(m, 1)[j] = work.ey[at] * work.vy[at];
      g_at(m, 2)[j] = work.ey[at] * work.zy[at];
    }
  }
  // Sums of products along columns and rows; index K * kKinds is the constant.
  const int q = K * kKinds + 1;
  // Every entry is written below.
  std::vector<double>& SX = work.SX;
  std::vector<double>& SY = work.SY;
  SX.resize(std::size_t(q) * std::size_t(q));
  SY.resize(SX.size());
  auto sx = [&](int a, int b) -> double& { return SX[std::size_t(a) * std::size_t(q) + std::size_t(b)]; };
  auto sy = [&](int a, int b) -> double& { return SY[std::size_t(a) * std::size_t(q) + std::size_t(b)]; };
  const int one = q - 1;
  for (int m = 0; m < K; ++m)
    for (int a = 0; a < kKinds; ++a) {
      const int ia = m * kKinds + a;
      const double* fa = f_at(m, a);
      const double* ga = g_at(m, a);
      double s1 = 0, t1 = 0;
      for (int i = work.colFrom[std::size_t(m)]; i <= work.colTo[std::size_t(m)]; ++i) s1 += fa[i];
      for (int j = work.rowFrom[std::size_t(m)]; j <= work.rowTo[std::size_t(m)]; ++j) t1 += ga[j];
      sx(ia, one) = sx(one, ia) = s1;
      sy(ia, one) = sy(one, ia) = t1;
      for (int l = 0; l <= m; ++l) {
        const int i0 = std::max(work.colFrom[std::size_t(m)], work.colFrom[std::size_t(l)]);
        const int i1 = std::min(work.colTo[std::size_t(m)], work.colTo[std::size_t(l)]);
        const int j0 = std::max(work.rowFrom[std::size_t(m)], work.rowFrom[std::size_t(l)]);
        const int j1 = std::min(work.rowTo[std::size_t(m)], work.rowTo[std::size_t(l)]);
        for (int b = 0; b < kKinds; ++b) {
          const int ib = l * kKinds + b;
          const double* fb = f_at(l, b);
          const double* gb = g_at(l, b);
          const double s = dot_product(fa, fb, i0, i1), t = dot_product(ga, gb, j0, j1);
          sx(ia, ib) = sx(ib, ia) = s;
          sy(ia, ib) = sy(ib, ia) = t;
        }
      }
    }
  sx(one, one) = nx;
  sy(one, one) = ny;
  // The data against each component's column functions, row by row, then
  // against its row functions: P[m][a][b] = sum F_a G_b d.
  std::vector<double>& P = work.P;
  P.assign(std::size_t(K) * kKinds * kKinds, 0.0);
  // The data's own sums do not change with the parameters: once a window.
  gs_data_sums(w, work);
  const double dsum = work.dsum, d2 = work.d2;
  for (int m = 0; m < K; ++m) {
    const double* f0 = f_at(m, 0);
    const double* f1 = f_at(m, 1);
    const double* f2 = f_at(m, 2);
    const int i0 = work.colFrom[std::size_t(m)], i1 = work.colTo[std::size_t(m)];
    for (int j = work.rowFrom[std::size_t(m)]; j <= work.rowTo[std::size_t(m)]; ++j) {
      const double* d = w.data + std::size_t(j) * std::size_t(nx);
      double rr[kKinds];
      dot_project3(f0, f1, f2, d, i0, i1, rr);
      for (int a = 0; a < kKinds; ++a)
        for (int b = 0; b < kKinds; ++b) P[(std::size_t(m) * kKinds + std::size_t(a)) * kKinds + std::size_t(b)] += rr[a] * g_at(m, b)[j];
    }
  }
  auto pd = [&](int m, int a, int b) { return P[(std::size_t(m) * kKinds + std::size_t(a)) * kKinds + std::size_t(b)]; };
  // The parameters as (column kind, row kind, coefficient).
  const auto np = static_cast<std::size_t>(n);
  std::vector<int>& pa = work.pa;
  std::vector<int>& pb = work.pb;
  std::vector<int>& pm = work.pm;
  std::vector<double>& coef = work.coef;
  pa.resize(np);
  pb.resize(np);
  pm.resize(np);
  coef.resize(np);
  for (int m = 0; m < K; ++m) {
    const double h = c[std::size_t(m)].h;
    const int base = m * kGsPerComponent;
    const int ka[kGsPerComponent] = {1, 0, 2, 0, 0}, kb[kGsPerComponent] = {0, 1, 0, 2, 0};
    for (int t = 0; t < kGsPerComponent; ++t) {
      pm[std::size_t(base + t)] = m;
      pa[std::size_t(base + t)] = m * kKinds + ka[t];
      pb[std::size_t(base + t)] = m * kKinds + kb[t];
      coef[std::size_t(base + t)] = t == kGsH ? 1.0 : h;
    }
  }
  if (fitOffset) {
    pm[std::size_t(n - 1)] = -1;
    pa[std::size_t(n - 1)] = pb[std::size_t(n - 1)] = one;
    coef[std::size_t(n - 1)] = 1.0;
  }
  // The model's projections: sum_l h_l S(a, l0) S(b, l0) + b S(a, 1) S(b, 1).
  auto model_against = [&](int a, int b) {
    double v = offset * sx(a, one) * sy(b, one);
    for (int l = 0; l < K; ++l) v += c[std::size_t(l)].h * sx(a, l * kKinds) * sy(b, l * kKinds);
    return v;
  };
  if (A) {
    A->setZero(n, n);
    g->setZero(n);
    for (int p = 0; p < n; ++p) {
      const double dproj = pm[std::size_t(p)] < 0 ? dsum
                                                  : pd(pm[std::size_t(p)], pa[std::size_t(p)] % kKinds,
                                                       pb[std::size_t(p)] % kKinds);
      (*g)(p) = coef[std::size_t(p)] * (dproj - model_against(pa[std::size_t(p)], pb[std::size_t(p)]));
      for (int r = 0; r <= p; ++r)
        (*A)(p, r) = (*A)(r, p) = coef[std::size_t(p)] * coef[std::size_t(r)] *
                                  sx(pa[std::size_t(p)], pa[std::size_t(r)]) * sy(pb[std::size_t(p)], pb[std::size_t(r)]);
    }
  }
  double cross = offset * dsum, square = offset * offset * double(nx) * double(ny);
  for (int l = 0; l < K; ++l) {
    const double hl = c[std::size_t(l)].h;
    cross += hl * pd(l, 0, 0);
    square += 2 * offset * hl * sx(l * kKinds, one) * sy(l * kKinds, one);
    for (int m = 0; m < K; ++m)
      square += hl * c[std::size_t(m)].h * sx(l * kKinds, m * kKinds) * sy(l * kKinds, m * kKinds);
  }
  return std::max(0.0, d2 - 2 * cross + square);
}

// The chisq of gs_evaluate_separable alone, from the exponentials only: a
// step the fit then refuses costs a third of the pixel work. Its sums are
// those of the full evaluation term by term, in the same order, so both
// give the same number to the last bit.
double gs_chisq_separable(const GaussianSumWindow& w, const std::vector<GaussianComponent>& c, double offset,
                          GaussianSumWork& work) {
  gs_tables(w, c, work, false);
  const int K = int(c.size());
  const std::size_t nx = std::size_t(w.nx), ny = std::size_t(w.ny);
  gs_data_sums(w, work);
  const double* ex = work.ex.data();
  const double* ey = work.ey.data();
  // Each pair's column and row sums once (the full evaluation sums a pair
  // from the later component's side, so either order gives these).
  // (Scratch here: the full evaluation writes every entry it reads.)
  std::vector<double>& colPairs = work.SX;
  std::vector<double>& rowPairs = work.SY;
  colPairs.resize(std::size_t(K) * std::size_t(K));
  rowPairs.resize(colPairs.size());
  for (int l = 0; l < K; ++l)
    for (int m = l; m < K; ++m) {
      const std::size_t L = std::size_t(l), M = std::size_t(m);
      const int a = std::max(work.colFrom[L], work.colFrom[M]), b = std::min(work.colTo[L], work.colTo[M]);
      const int e = std::max(work.rowFrom[L], work.rowFrom[M]), f = std::min(work.rowTo[L], work.rowTo[M]);
      colPairs[L * std::size_t(K) + M] = colPairs[M * std::size_t(K) + L] = dot_product(ex + M * nx, ex + L * nx, a, b);
      rowPairs[L * std::size_t(K) + M] = rowPairs[M * std::size_t(K) + L] = dot_product(ey + M * ny, ey + L * ny, e, f);
    }
  double cross = offset * work.dsum, square = offset * offset * double(nx) * double(ny);
  for (int l = 0; l < K; ++l) {
    const std::size_t L = std::size_t(l);
    const double* fl = ex + L * nx;
    const double* gl = ey + L * ny;
    const int i0 = work.colFrom[L], i1 = work.colTo[L], j0 = work.rowFrom[L], j1 = work.rowTo[L];
    double p = 0;
    for (int j = j0; j <= j1; ++j) p += dot_product(fl, w.data + std::size_t(j) * nx, i0, i1) * gl[j];
    double s1 = 0, t1 = 0;
    for (int i = i0; i <= i1; ++i) s1 += fl[i];
    for (int j = j0; j <= j1; ++j) t1 += gl[j];
    const double hl = c[L].h;
    cross += hl * p;
    square += 2 * offset * hl * s1 * t1;
    for (int m = 0; m < K; ++m) {
      const std::size_t at = L * std::size_t(K) + std::size_t(m);
      square += hl * c[std::size_t(m)].h * colPairs[at] * rowPairs[at];
    }
  }
  return std::max(0.0, work.d2 - 2 * cross + square);
}

void gs_unpack(const Eigen::VectorXd& p, std::vector<GaussianComponent>& c, double* offset, bool fitOffset) {
  for (std::size_t m = 0; m < c.size(); ++m) {
    const Eigen::Index b = Eigen::Index(m) * kGsPerComponent;
    c[m] = {p(b + kGsX), p(b + kGsY), p(b + kGsSx), p(b + kGsSy), p(b + kGsH), c[m].widest};
  }
  if (fitOffset) *offset = p(p.size() - 1);
}

}  // namespace

void gaussian_sum_values(const GaussianSumWindow& window, const std::vector<GaussianComponent>& components,
                         double offset, GaussianSumWork& work, double* out) {
  if (!out || window.nx <= 0 || window.ny <= 0) return;
  const std::size_t nx = std::size_t(window.nx), ny = std::size_t(window.ny);
  std::fill(out, out + nx * ny, offset);
  gs_tables(window, components, work);
  for (std::size_t m = 0; m < components.size(); ++m)
    for (int j = work.rowFrom[m]; j <= work.rowTo[m]; ++j) {
      const double f = components[m].h * work.ey[m * ny + std::size_t(j)];
      double* row = out + std::size_t(j) * nx;
      const double* e = &work.ex[m * nx];
      for (int i = work.colFrom[m]; i <= work.colTo[m]; ++i) row[i] += f * e[i];
    }
}

double gaussian_sum_chisq(const GaussianSumWindow& window, const std::vector<GaussianComponent>& components,
                          double offset, GaussianSumWork& work) {
  if (!window.data || window.nx <= 0 || window.ny <= 0) return 0;
  // The model's values a row at a time (each component added over its
  // reach), then the residual's squares, weighted or not.
  const std::size_t nx = std::size_t(window.nx), ny = std::size_t(window.ny);
  work.values.resize(nx * ny);
  gaussian_sum_values(window, components, offset, work, work.values.data());
  double chisq = 0;
  for (std::size_t j = 0; j < ny; ++j) {
    const double* d = window.data + j * nx;
    const double* m = work.values.data() + j * nx;
    const double* w = window.weights ? window.weights + j * nx : nullptr;
    double s0 = 0, s1 = 0;
    std::size_t i = 0;
    if (w)
      for (; i + 2 <= nx; i += 2) {
        const double r0 = d[i] - m[i], r1 = d[i + 1] - m[i + 1];
        s0 += w[i] * r0 * r0;
        s1 += w[i + 1] * r1 * r1;
      }
    else
      for (; i + 2 <= nx; i += 2) {
        const double r0 = d[i] - m[i], r1 = d[i + 1] - m[i + 1];
        s0 += r0 * r0;
        s1 += r1 * r1;
      }
    for (; i < nx; ++i) {
      const double r = d[i] - m[i];
      s0 += (w ? w[i] : 1.0) * r * r;
    }
    chisq += s0 + s1;
  }
  return chisq;
}

GaussianSumOutcome fit_gaussian_sum(const GaussianSumWindow& window, std::vector<GaussianComponent>& components,
                                    double* offset, const GaussianSumLimits& limits, GaussianSumWork& work) {
  GaussianSumOutcome out;
  // The caller may have rewritten the same buffer since the last fit.
  work.sumsOf = nullptr;
  if (!window.data || window.nx <= 0 || window.ny <= 0 || !offset) return out;
  const bool fitOffset = limits.fit_offset;
  const int n = gs_parameter_count(components.size(), fitOffset);
  if (n == 0) {
    out.converged = true;
    out.chisq = gaussian_sum_chisq(window, components, *offset, work);
    return out;
  }
  Eigen::VectorXd p(n);
  for (std::size_t m = 0; m < components.size(); ++m) {
    const GaussianComponent& g = components[m];
    const Eigen::Index b = Eigen::Index(m) * kGsPerComponent;
    p(b + kGsX) = g.x;
    p(b + kGsY) = g.y;
    p(b + kGsSx) = std::clamp(g.sx, limits.min_sigma, limits.max_sigma);
    p(b + kGsSy) = std::clamp(g.sy, limits.min_sigma, limits.max_sigma);
    p(b + kGsH) = g.h > 0 ? g.h : 1.0;
  }
  if (fitOffset) p(n - 1) = *offset;
  const double xlo = window.x0 - 0.5 + limits.inner_margin, xhi = window.x0 + window.nx - 0.5 - limits.inner_margin;
  const double ylo = window.y0 - 0.5 + limits.inner_margin, yhi = window.y0 + window.ny - 0.5 - limits.inner_margin;
  // A first guess outside the ranges starts at their edge.
  for (std::size_t m = 0; m < components.size(); ++m) {
    const Eigen::Index b = Eigen::Index(m) * kGsPerComponent;
    const double mx = 0.5 * (xhi - xlo) * 1e-6, my = 0.5 * (yhi - ylo) * 1e-6;
    p(b + kGsX) = std::clamp(p(b + kGsX), xlo + mx, xhi - mx);
    p(b + kGsY) = std::clamp(p(b + kGsY), ylo + my, yhi - my);
  }
  // A step that would take a parameter out of its range stops it at the
  // range's edge (a height just above zero), so that one parameter at its
  // limit does not hold the others back.
  auto project = [&](Eigen::VectorXd& q) {
    for (std::size_t m = 0; m < components.size(); ++m) {
      const Eigen::Index b = Eigen::Index(m) * kGsPerComponent;
      q(b + kGsH) = std::max(q(b + kGsH), kGsLeastHeightShare * std::fabs(p(b + kGsH)));
      const double widest = components[m].widest > 0 ? std::min(components[m].widest, limits.max_sigma) : limits.max_sigma;
      q(b + kGsSx) = std::clamp(q(b + kGsSx), limits.min_sigma, std::max(limits.min_sigma, widest));
      q(b + kGsSy) = std::clamp(q(b + kGsSy), limits.min_sigma, std::max(limits.min_sigma, widest));
      q(b + kGsX) = std::clamp(q(b + kGsX), xlo, xhi);
      q(b + kGsY) = std::clamp(q(b + kGsY), ylo, yhi);
    }
    return q.allFinite();
  };
  std::vector<GaussianComponent> trial = components;
  double trialOffset = *offset;
  gs_unpack(p, trial, &trialOffset, fitOffset);
  Eigen::MatrixXd A, At;
  Eigen::VectorXd g, gt;
  auto evaluate = [&](const std::vector<GaussianComponent>& c, double b, Eigen::MatrixXd* a, Eigen::VectorXd* grad) {
    return window.weights ? gs_evaluate(window, c, b, fitOffset, work, a, grad)
                          : gs_evaluate_separable(window, c, b, fitOffset, work, a, grad);
  };
  double chisq = evaluate(trial, trialOffset, &A, &g);
  double lambda = kGsFirstLambda;
  int it = 0;
  // The bounds of each parameter, for the ones a step holds at their edge.
  Eigen::VectorXd lo(n), hi(n);
  for (std::size_t m = 0; m < components.size(); ++m) {
    const Eigen::Index b = Eigen::Index(m) * kGsPerComponent;
    const double widest = components[m].widest > 0 ? std::min(components[m].widest, limits.max_sigma) : limits.max_sigma;
    lo(b + kGsX) = xlo;
    hi(b + kGsX) = xhi;
    lo(b + kGsY) = ylo;
    hi(b + kGsY) = yhi;
    lo(b + kGsSx) = lo(b + kGsSy) = limits.min_sigma;
    hi(b + kGsSx) = hi(b + kGsSy) = std::max(limits.min_sigma, widest);
    lo(b + kGsH) = -HUGE_VAL;
    hi(b + kGsH) = HUGE_VAL;
  }
  if (fitOffset) {
    lo(n - 1) = -HUGE_VAL;
    hi(n - 1) = HUGE_VAL;
  }
  for (; it < limits.max_iterations; ++it) {
    Eigen::MatrixXd M = A;
    for (int a = 0; a < n; ++a) M(a, a) = A(a, a) * (1 + lambda) + 1e-12;
    // A parameter at an edge of its range that the gradient pushes beyond
    // it stays there: the step is solved for the others alone, so that it
    // is a step down for them rather than one cut short at the edge and
    // refused.
    Eigen::VectorXd rhs = g;
    for (int a = 0; a < n; ++a) {
      const double span = 1e-9 * std::max(1.0, std::fabs(p(a)));
      if ((p(a) <= lo(a) + span && g(a) < 0) || (p(a) >= hi(a) - span && g(a) > 0)) {
        M.row(a).setZero();
        M.col(a).setZero();
        M(a, a) = 1;
        rhs(a) = 0;
      }
    }
    Eigen::LDLT<Eigen::MatrixXd> solver(M);
    Eigen::VectorXd step;
    bool solved = solver.info() == Eigen::Success;
    if (solved) {
      step = solver.solve(rhs);
      solved = step.allFinite();
    }
    Eigen::VectorXd q = solved ? Eigen::VectorXd(p + step) : p;
    bool better = false;
    double c = chisq;
    if (solved && project(q)) {
      step = q - p;
      gs_unpack(q, trial, &trialOffset, fitOffset);
      // Without weights the chi-square alone tells whether the step is
      // taken, and only a step taken needs its curvature and gradient.
      if (window.weights) {
        c = evaluate(trial, trialOffset, &At, &gt);
        better = std::isfinite(c) && c <= chisq;
      } else {
        c = gs_chisq_separable(window, trial, trialOffset, work);
        better = std::isfinite(c) && c <= chisq;
        if (better) c = evaluate(trial, trialOffset, &At, &gt);
      }
    }
    if (!better) {
      lambda *= kGsLambdaUp;
      if (lambda > kGsMostLambda) {
        // No step lowers the chi-square any more: the fit sits at its minimum.
        out.converged = true;
        break;
      }
      continue;
    }
    const double drop = chisq - c;
    p = q;
    chisq = c;
    A.swap(At);
    g.swap(gt);
    lambda = std::max(lambda * kGsLambdaDown, kGsLeastLambda);
    bool small = true;
    for (std::size_t m = 0; m < components.size() && small; ++m) {
      const Eigen::Index b = Eigen::Index(m) * kGsPerComponent;
      small = std::fabs(step(b + kGsX)) < limits.position_tolerance &&
              std::fabs(step(b + kGsY)) < limits.position_tolerance &&
              std::fabs(step(b + kGsSx)) < limits.width_tolerance * p(b + kGsSx) &&
              std::fabs(step(b + kGsSy)) < limits.width_tolerance * p(b + kGsSy);
    }
    if (small || drop <= kGsStalled * chisq || drop < limits.least_drop) {
      out.converged = true;
      ++it;
      break;
    }
  }
  out.iterations = it;
  gs_unpack(p, components, offset, fitOffset);
  out.chisq = chisq;
  return out;
}
