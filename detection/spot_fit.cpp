/*
 * Window pixels, less the model plane's value for the neighbours, go into the shared
 * SpotFitBuffers, and SfEvaluator turns them into curvature, gradient and chi-square for a
 * parameter set. From these sf_solve makes a damped step, and fit_gaussian_spot takes or refuses
 * it and adjusts the damping until the steps become small. The fit reads the model plane but does
 * not change it; spot_model_add is what puts Gaussians in or takes them out. Both sides must use
 * the same box, reach and float rounding, or a spot put back for its fit would not cancel what the
 * plane holds.
 */
#include "detection/spot_fit.h"

#include "numerics/dot_products.h"
#include "numerics/gaussian_profile.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Parameter order of the fit.
enum : int { kSfParX = 0, kSfParY, kSfParSx, kSfParSy, kSfParH, kSfParB, kSfParCount };

// Each derivative is coefficient x F(column) x G(row); these are the indices
// of F in {ex u, ex u^2, ex, 1} and of G in {ey, ey v, ey v^2, 1}.
constexpr int kSfXBasis[kSfParCount] = {0, 2, 1, 2, 2, 3};
// Read the two tables as pairs: the derivative along sx is (2h/sx) times ex u^2 times ey, hence
// column index 1 with row index 0. The order here must follow the parameter enumeration and the f
// and g arrays in evaluate.
constexpr int kSfYBasis[kSfParCount] = {0, 1, 0, 2, 0, 3};

// Inclusive pixel bounds; x0 > x1 or y0 > y1 means an empty box.
struct SfBox {
  int x0, x1, y0, y1;
};

// The clamping to the plane can leave the box empty when the spot lies outside it. With x = 10.2,
// sx = 2 and reach 3.5 the columns run from floor(3.2) = 3 to ceil(17.2) = 18.
SfBox sf_reach_box(const SpotFitPlane& plane, const GaussianSpot& s, double reach) {
  SfBox b;
  b.x0 = std::max(0, static_cast<int>(std::floor(s.x - reach * s.sx)));
  b.x1 = std::min(plane.width - 1, static_cast<int>(std::ceil(s.x + reach * s.sx)));
  b.y0 = std::max(0, static_cast<int>(std::floor(s.y - reach * s.sy)));
  b.y1 = std::min(plane.height - 1, static_cast<int>(std::ceil(s.y + reach * s.sy)));
  return b;
}

// Must equal the default reach of spot_model_add, since the fit puts a spot back over this box. At
// 3.5 widths the Gaussian has fallen to exp(-12.25), about 5e-6 of its height.
constexpr double kSfModelReach = 3.5;

// The widest box the model takes a spot over, pixels a side.
constexpr int kSfMostModelSide = 256;

// The spot's profiles over its model box b, as the model holds them: along
// the columns (as the model's floats) and along the rows.
void sf_model_profiles(const GaussianSpot& s, const SfBox& b, float* ex, double* ey) {
  // The first argument is the distance of the first pixel's centre from the spot in widths, the
  // second the step from one pixel to the next.
  gaussian_profile((b.x0 + 0.5 - s.x) / s.sx, 1 / s.sx, b.x1 - b.x0 + 1, ex);
  gaussian_profile((b.y0 + 0.5 - s.y) / s.sy, 1 / s.sy, b.y1 - b.y0 + 1, ey);
}

// The sums of one evaluation of the model at p.
struct SfSums {
  // alpha is the sum of products of derivative pairs, beta the sum of residual times derivative.
  // Without the offset the last row and column stay zero and sf_solve does not read them.
  double chisq = 0;
  double alpha[kSfParCount][kSfParCount] = {};
  double beta[kSfParCount] = {};
};

// Evaluates the model over one window. The window's data must be in the buffers before
// construction, because the constructor sums them, and must stay unchanged while the evaluator is
// used.
class SfEvaluator {
 public:
  SfEvaluator(SpotFitBuffers& b, int nx, int ny, double xOrigin, double yOrigin, bool offset)
      : m_b(b), m_nx(nx), m_ny(ny), m_x0(xOrigin), m_y0(yOrigin), m_offset(offset) {
    // Sums that do not depend on the parameters.
    m_d2 = 0;
    m_dsum = 0;
    for (int j = 0; j < ny; ++j) {
      // Rows are packed nx apart, not by the buffer's largest side, so the writer of the data has
      // to use the same nx.
      const double* d = &b.data[static_cast<std::size_t>(j) * nx];
      double s = 0, s2 = 0;
      for (int i = 0; i < nx; ++i) {
        s += d[i];
        s2 += d[i] * d[i];
      }
      b.rowSums[static_cast<std::size_t>(j) * 4 + 3] = s;
      m_dsum += s;
      m_d2 += s2;
    }
  }

  // False when the parameters give no usable model.
  bool evaluate(const double p[kSfParCount], SfSums& out) {
    const double x = p[kSfParX], y = p[kSfParY], sx = p[kSfParSx], sy = p[kSfParSy], h = p[kSfParH];
    const double b = m_offset ? p[kSfParB] : 0.0;
    // The comparisons are negated so that a width that is not a number fails as well.
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(h) || !std::isfinite(x) || !std::isfinite(y))
      return false;
    double* ex = m_b.ex.data();
    double* ux = m_b.ux.data();
    double* ey = m_b.ey.data();
    double* vy = m_b.vy.data();
    double sxb[4][4] = {}, syb[4][4] = {};
    gaussian_profile((m_x0 - x) / sx, 1 / sx, m_nx, ex);
    gaussian_profile((m_y0 - y) / sy, 1 / sy, m_ny, ey);
    for (int i = 0; i < m_nx; ++i) {
      const double u = (m_x0 + i - x) / sx;
      const double e = ex[i];
      ux[i] = u;
      const double f[4] = {e * u, e * u * u, e, 1.0};
      // Only the upper triangle is summed; it is mirrored below, since the lookups by basis index
      // come in either order.
      for (int a = 0; a < 4; ++a)
        for (int c = a; c < 4; ++c) sxb[a][c] += f[a] * f[c];
    }
    for (int j = 0; j < m_ny; ++j) {
      const double v = (m_y0 + j - y) / sy;
      const double e = ey[j];
      vy[j] = v;
      const double g[4] = {e, e * v, e * v * v, 1.0};
      for (int a = 0; a < 4; ++a)
        for (int c = a; c < 4; ++c) syb[a][c] += g[a] * g[c];
    }
    for (int a = 0; a < 4; ++a)
      for (int c = 0; c < a; ++c) {
        sxb[a][c] = sxb[c][a];
        syb[a][c] = syb[c][a];
      }
    // The column functions e u and e u^2 beside e: the data enter through
    // three sums a row against them, the only pass over the pixels.
    double* eu = m_b.eu.data();
    double* euu = m_b.euu.data();
    for (int i = 0; i < m_nx; ++i) {
      eu[i] = ex[i] * ux[i];
      euu[i] = eu[i] * ux[i];
    }
    double dsum[4][4] = {};
    for (int j = 0; j < m_ny; ++j) {
      const double* d = &m_b.data[static_cast<std::size_t>(j) * m_nx];
      double sums[3];
      dot_project3(eu, euu, ex, d, 0, m_nx - 1, sums);
      const double r0 = sums[0], r1 = sums[1], r2 = sums[2];
      const double r[4] = {r0, r1, r2, m_b.rowSums[static_cast<std::size_t>(j) * 4 + 3]};
      const double g[4] = {ey[j], ey[j] * vy[j], ey[j] * vy[j] * vy[j], 1.0};
      // dsum[a][c] becomes the sum over the window of data times column function a times row
      // function c, built from row sums already taken.
      for (int a = 0; a < 4; ++a)
        for (int c = 0; c < 4; ++c) dsum[a][c] += r[a] * g[c];
    }
    dsum[3][3] = m_dsum;
    const double coef[kSfParCount] = {2 * h / sx, 2 * h / sy, 2 * h / sx, 2 * h / sy, 1.0, 1.0};
    const int n = m_offset ? kSfParCount : kSfParCount - 1;
    for (int k = 0; k < n; ++k) {
      const int ak = kSfXBasis[k], bk = kSfYBasis[k];
      for (int l = 0; l <= k; ++l) {
        const int al = kSfXBasis[l], bl = kSfYBasis[l];
        // A product of two separable derivatives is separable too, so its sum over all pixels is
        // one column sum times one row sum.
        out.alpha[k][l] = out.alpha[l][k] = coef[k] * coef[l] * sxb[ak][al] * syb[bk][bl];
      }
      // Gradient of the residual d - g - b along parameter k.
      const double jd = coef[k] * dsum[ak][bk];
      const double jg = coef[k] * h * sxb[ak][2] * syb[bk][0];
      const double jb = coef[k] * sxb[ak][3] * syb[bk][3];
      out.beta[k] = jd - jg - b * jb;
    }
    const double npix = static_cast<double>(m_nx) * m_ny;
    // The square of d - h e - b multiplied out, with e the unit Gaussian. Large terms cancel here,
    // so a near perfect fit can come out slightly below zero.
    out.chisq = m_d2 - 2 * (h * dsum[2][0] + b * m_dsum) + h * h * sxb[2][2] * syb[0][0] +
                2 * h * b * sxb[2][3] * syb[0][3] + b * b * npix;
    return std::isfinite(out.chisq);
  }

  int parameterCount() const { return m_offset ? kSfParCount : kSfParCount - 1; }

 private:
  SpotFitBuffers& m_b;
  int m_nx, m_ny;
  double m_x0, m_y0;  // centre of the window's first column and row
  bool m_offset;
  double m_d2 = 0, m_dsum = 0;
};

// Solves (alpha + lambda diag(alpha)) da = beta by elimination with
// partial pivoting, on the stack (a fit solves one such system a step);
// false when the system is singular.
bool sf_solve(const SfSums& s, int n, double lambda, double da[kSfParCount]) {
  double a[kSfParCount][kSfParCount];
  double b[kSfParCount];
  for (int k = 0; k < n; ++k) {
    for (int l = 0; l < n; ++l) a[k][l] = s.alpha[k][l];
    // Scaling the diagonal by 1 + lambda shortens the step as lambda grows: 0.001 leaves almost
    // the plain Gauss-Newton step, a large lambda a tiny step along the scaled gradient.
    a[k][k] *= 1.0 + lambda;
    b[k] = s.beta[k];
  }
  for (int c = 0; c < n; ++c) {
    int p = c;
    // The largest remaining entry of the column becomes the pivot; if even that is zero the system
    // has no unique solution.
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (!(std::fabs(a[p][c]) > 0) || !std::isfinite(a[p][c])) return false;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(a[p][k], a[c][k]);
      std::swap(b[p], b[c]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  // Back substitution, from the last unknown up, since each row needs the unknowns after it.
  for (int c = n - 1; c >= 0; --c) {
    for (int k = c + 1; k < n; ++k) b[c] -= a[c][k] * b[k];
    b[c] /= a[c][c];
  }
  for (int k = 0; k < n; ++k) {
    da[k] = b[k];
    if (!std::isfinite(da[k])) return false;
  }
  return true;
}

}  // namespace

// A half window of 40 gives a side of 81. fit_gaussian_spot cuts its windows to this size, so
// nothing is resized during a fit.
SpotFitBuffers::SpotFitBuffers(int max_half_window) : m_maxSide(2 * max_half_window + 1) {
  const auto side = static_cast<std::size_t>(m_maxSide);
  data.assign(side * side, 0.0);
  ex.assign(side, 0.0);
  ux.assign(side, 0.0);
  ey.assign(side, 0.0);
  vy.assign(side, 0.0);
  eu.assign(side, 0.0);
  euu.assign(side, 0.0);
  rowSums.assign(side * 4, 0.0);
}

// A sign of 1 puts the spot in and -1 takes it out, which needs the same parameters and reach as
// when it went in. Spots with an unusable width or height, or a box over 256 pixels a side, leave
// the plane unchanged.
void spot_model_add(const SpotFitPlane& plane, const GaussianSpot& s, double sign, double reach) {
  if (!(s.sx > 0) || !(s.sy > 0) || !std::isfinite(s.h)) return;
  const SfBox b = sf_reach_box(plane, s, reach);
  if (b.x0 > b.x1 || b.y0 > b.y1) return;
  float ex[kSfMostModelSide];
  double ey[kSfMostModelSide];
  const int nx = b.x1 - b.x0 + 1, ny = b.y1 - b.y0 + 1;
  if (nx > kSfMostModelSide || ny > kSfMostModelSide) return;
  sf_model_profiles(s, b, ex, ey);
  for (int y = b.y0; y <= b.y1; ++y) {
    const auto g = static_cast<float>(sign * s.h * ey[y - b.y0]);
    float* row = plane.row(y) + b.x0;
    int i = 0;
#if defined(__SSE2__)
    // Unaligned loads and stores, because the box may start at any column; the loop after it takes
    // the last nx % 4 pixels.
    const __m128 gv = _mm_set1_ps(g);
    for (; i + 4 <= nx; i += 4) _mm_storeu_ps(row + i, _mm_add_ps(_mm_loadu_ps(row + i), _mm_mul_ps(gv, _mm_loadu_ps(ex + i))));
#endif
    for (; i < nx; ++i) row[i] += g * ex[i];
  }
}

// With in_model set, the spot must still hold the parameters it was added to the model with. They
// are overwritten on success, so a caller that updates the model needs a copy of the old ones to
// take off. The model must have the image's size.
SpotFitOutcome fit_gaussian_spot(const SpotFitPlane& image, const SpotFitPlane* model,
                                 bool in_model, GaussianSpot& spot, SpotFitBuffers& buffers,
                                 const SpotFitLimits& limits) {
  SpotFitOutcome out;
  if (!(spot.sx > 0) || !(spot.sy > 0) || !std::isfinite(spot.x) || !std::isfinite(spot.y))
    return out;
  const int maxHalf = std::min(limits.max_half_window, (buffers.mMaxSide() - 1) / 2);
  auto half = [&](double sigma) {
    const int w = static_cast<int>(std::ceil(limits.window_sigmas * sigma));
    // Width 2 gives ceil(4.4) = 5, an 11 pixel window; width 20 gives 44, cut to 40 by default.
    // The clamp requires min_half_window to be no larger than maxHalf.
    return std::clamp(w, limits.min_half_window, maxHalf);
  };
  const int cx = static_cast<int>(std::floor(spot.x)), cy = static_cast<int>(std::floor(spot.y));
  const int x0 = std::max(0, cx - half(spot.sx)), x1 = std::min(image.width - 1, cx + half(spot.sx));
  const int y0 = std::max(0, cy - half(spot.sy)), y1 = std::min(image.height - 1, cy + half(spot.sy));
  const int nx = x1 - x0 + 1, ny = y1 - y0 + 1;
  // Also catches a spot outside the image, where the count comes out zero or negative.
  if (nx < 3 || ny < 3) return out;
  out.x0 = x0;
  out.y0 = y0;
  out.x1 = x1;
  out.y1 = y1;
  out.pixels = nx * ny;

  // The window's data: the image less every other spot's Gaussian.
  for (int j = 0; j < ny; ++j) {
    const float* src = image.row(y0 + j) + x0;
    const float* mod = model ? model->row(y0 + j) + x0 : nullptr;
    double* d = &buffers.data[static_cast<std::size_t>(j) * nx];
    if (mod)
      for (int i = 0; i < nx; ++i) d[i] = double(src[i]) - double(mod[i]);
    else
      for (int i = 0; i < nx; ++i) d[i] = double(src[i]);
  }
  if (model && in_model) {
    // Put back this spot's own Gaussian exactly as the model holds it.
    const SfBox b = sf_reach_box(image, spot, kSfModelReach);
    const int bx0 = std::max(b.x0, x0), bx1 = std::min(b.x1, x1);
    const int by0 = std::max(b.y0, y0), by1 = std::min(b.y1, y1);
    float ex[kSfMostModelSide];
    double ey[kSfMostModelSide];
    if (b.x1 - b.x0 < kSfMostModelSide && b.y1 - b.y0 < kSfMostModelSide) {
      sf_model_profiles(spot, b, ex, ey);
      for (int y = by0; y <= by1; ++y) {
        const auto g = static_cast<float>(spot.h * ey[y - b.y0]);
        // Shifted back by x0 so that the image column x indexes the window row directly.
        double* d = &buffers.data[static_cast<std::size_t>(y - y0) * nx] - x0;
        for (int x = bx0; x <= bx1; ++x) d[x] += double(g * ex[x - b.x0]);
      }
    }
  }

  SfEvaluator eval(buffers, nx, ny, x0 + 0.5, y0 + 0.5, limits.fit_offset);
  const int n = eval.parameterCount();
  double p[kSfParCount] = {spot.x, spot.y, spot.sx, spot.sy, spot.h, limits.fit_offset ? spot.b : 0};
  // At height zero the derivatives along position and width vanish and the system would be
  // singular, so the fit starts from 1.
  if (!(p[kSfParH] > 0)) p[kSfParH] = 1;
  SfSums cur, trial;
  if (!eval.evaluate(p, cur)) return out;
  double lambda = 1e-3;
  // The centre may move up to the outer edges of the window's pixels, but not beyond.
  const double xlo = x0, xhi = x1 + 1.0, ylo = y0, yhi = y1 + 1.0;
  int it = 0;
  for (; it < limits.max_iterations; ++it) {
    double da[kSfParCount] = {};
    if (!sf_solve(cur, n, lambda, da)) {
      lambda *= 10;
      if (lambda > 1e8) break;
      continue;
    }
    double q[kSfParCount];
    // Without a fitted offset n is 5 and the offset keeps its starting zero.
    for (int k = 0; k < kSfParCount; ++k) q[k] = p[k] + (k < n ? da[k] : 0.0);
    // A trial outside the admissible region is a refused step.
    const bool admissible = q[kSfParH] > 0 && q[kSfParSx] >= limits.min_sigma &&
                            q[kSfParSx] <= limits.max_sigma && q[kSfParSy] >= limits.min_sigma &&
                            q[kSfParSy] <= limits.max_sigma && q[kSfParX] > xlo && q[kSfParX] < xhi &&
                            q[kSfParY] > ylo && q[kSfParY] < yhi;
    if (admissible && eval.evaluate(q, trial) && trial.chisq <= cur.chisq) {
      const double drop = cur.chisq - trial.chisq;
      std::copy(q, q + kSfParCount, p);
      // cur always holds the sums at p, so a refused step needs no new evaluation, only a larger
      // lambda.
      cur = trial;
      lambda = std::max(lambda * 0.1, 1e-7);
      const bool small = std::fabs(da[kSfParX]) < limits.position_tolerance &&
                         std::fabs(da[kSfParY]) < limits.position_tolerance &&
                         std::fabs(da[kSfParSx]) < limits.width_tolerance * p[kSfParSx] &&
                         std::fabs(da[kSfParSy]) < limits.width_tolerance * p[kSfParSy];
      // The relative test also ends a fit whose chi-square is already zero. With least_drop at 0
      // the last test never holds, as an accepted step has a drop of zero or more.
      if (small || drop <= 1e-9 * cur.chisq || drop < limits.least_drop) {
        out.converged = true;
        // The break skips the loop's own increment, so the accepted step is counted here.
        ++it;
        break;
      }
    } else {
      lambda *= 10;
      if (lambda > 1e8) {
        // No step lowers the chi-square any more: the fit sits at its minimum.
        out.converged = true;
        break;
      }
    }
  }
  out.iterations = it;
  if (!(p[kSfParH] > 0) || !std::isfinite(p[kSfParH])) {
    out.converged = false;
    return out;
  }
  // Cancellation can leave chi-square just below zero, which the square root must not see.
  out.rms = std::sqrt(std::max(0.0, cur.chisq) / out.pixels);
  // The spot is first written here, so every earlier return leaves it as it came. Running out of
  // iterations also arrives here, with the best parameters so far and converged still false.
  spot.x = p[kSfParX];
  spot.y = p[kSfParY];
  spot.sx = p[kSfParSx];
  spot.sy = p[kSfParSy];
  spot.h = p[kSfParH];
  spot.b = limits.fit_offset ? p[kSfParB] : 0.0;
  return out;
}
