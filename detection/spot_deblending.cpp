// Deblending of touching spots, the last stage of PixelSpotDetector's fits.
//
// The fits before this one fit each spot alone with its neighbours'
// Gaussians taken off, which finds the right answer where spots barely
// touch. Where they overlap, their parameters pull on each other, and where
// one sits on another's flank (or two share one maximum) the candidates
// hold one spot for both. So spots closer than `link` (s_i + s_j) are
// grouped and each group is fitted again as one sum of Gaussians over one
// shared local background (numerics/gaussian_sum_fit.h). Then the group's
// residual is searched: its strongest peak, where it is significant, holds
// a real share of the model under it and lies away from every spot's
// centre, proposes a new spot; the group is fitted again with it, and the
// split is kept when the information criterion (the chi-square in noise
// units plus 5 ln n for the new spot's five parameters, n the window's
// pixels) falls by a clear margin, also against one spot that is turned or
// whose profile is not quite Gaussian. A spot whose removal costs less than
// that is one spot too many and goes. Wide spots stay whole: their residual
// is noise, or a profile a little off the Gaussian, which the share rule
// and the model's misfit in the pixels' variances set aside. A trial moves
// the spots it changes and those that share their light; a kept one is
// followed by the whole group.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "detection/pixel_spot_detection.h"
#include <cstdlib>

namespace {

constexpr int kSdbParameters = 5;       // a spot's centre, widths and height
constexpr int kSdbMostSplits = 3;       // new spots one group may gain
constexpr int kSdbLeastHalf = 3;        // half window, pixels
constexpr double kSdbWindowSigmas = 2.5;
constexpr int kSdbMostSide = 256;       // a window's longest side
// A proposed spot's first width is looked for this far, pixels.
constexpr int kSdbMostReach = 30;
// Two spots closer than this many times the sum of their mean widths may
// be one spot; two whose centres lie closer than the second times the
// narrower one's mean width are one (two equal spots show one round maximum
// below about 1.4 widths apart, and fits part them down to about one).
constexpr double kSdbMergeSuspect = 0.6;
constexpr double kSdbLeastSplit = 0.9;
// A spot's footprint, in its widths.
constexpr double kSdbFootprint = 2.0;
// Splits from a misfit's direction: a lean counts where it is this many
// times the stretch; a leaning spot's partner goes this many widths out, a
// stretched spot's halves this many either way; the parts start this much
// narrower, halves at this share of the height.
constexpr double kSdbLeanOverStretch = 1.0, kSdbLeanStep = 1.0, kSdbStretchStep = 0.5;
constexpr double kSdbPartShrink = 0.85, kSdbPartHeight = 0.6;
constexpr double kSdbQuarterTurn = 1.5707963267948966;
// A group grows by the spots in its window this many times at most.
constexpr int kSdbGroupRounds = 2;
// A trial moves the spots that hold this share of the focus's height at
// its centre, or whose height the focus holds this share of at theirs.
constexpr double kSdbCoupled = 0.05;
// A fit's step that lowers the chi-square by less than this share of the
// window's mean pixel variance ends it (splits and merges are decided by
// tens of such units).
constexpr double kSdbLeastDrop = 0.1;
// A split is tried on a spot's misfit only where its chi-square stands this
// many of the noise's standard deviations above the noise's.
constexpr double kSdbMisfitSds = 3;
// Pixels a fit may have moved since the groups' search order was made.
constexpr double kSdbSearchSlack = 8;

// The source of spots a split made (the residual search's are -1).
constexpr int kSdbSplitSource = -2;

double sdb_mean_width(const GaussianSpot& s) { return 0.5 * (s.sx + s.sy); }
double sdb_mean_width(const GaussianComponent& s) { return 0.5 * (s.sx + s.sy); }

GaussianComponent sdb_component(const GaussianSpot& s, double widest) { return {s.x, s.y, s.sx, s.sy, s.h, widest}; }

// Whether one spot's centre lies so near the other's, for the narrower of
// the two, that they cannot be two spots: two Gaussians one inside the other
// only follow a profile that is not quite Gaussian. (A small spot on a wide
// one's flank is two spots.)
bool sdb_nested(const GaussianComponent& a, const GaussianComponent& b) {
  return std::hypot(a.x - b.x, a.y - b.y) < kSdbLeastSplit * std::min(sdb_mean_width(a), sdb_mean_width(b));
}

}  // namespace

PixelSpotDetector::Window PixelSpotDetector::mGroupWindow(const std::vector<GaussianSpot>& spots) const {
  Window w;
  w.x0 = m_width;
  w.y0 = m_height;
  for (const GaussianSpot& s : spots) {
    const int hx = std::max(kSdbLeastHalf, int(std::ceil(kSdbWindowSigmas * s.sx)));
    const int hy = std::max(kSdbLeastHalf, int(std::ceil(kSdbWindowSigmas * s.sy)));
    w.x0 = std::min(w.x0, int(std::floor(s.x)) - hx);
    w.x1 = std::max(w.x1, int(std::floor(s.x)) + hx);
    w.y0 = std::min(w.y0, int(std::floor(s.y)) - hy);
    w.y1 = std::max(w.y1, int(std::floor(s.y)) + hy);
  }
  w.x0 = std::max(0, w.x0);
  w.y0 = std::max(0, w.y0);
  w.x1 = std::min(m_width - 1, std::min(w.x1, w.x0 + kSdbMostSide - 1));
  w.y1 = std::min(m_height - 1, std::min(w.y1, w.y0 + kSdbMostSide - 1));
  return w;
}

void PixelSpotDetector::mLoadWindow(const Window& w, const std::vector<int>& members) {
  m_window = w;
  const std::size_t nx = std::size_t(w.nx()), ny = std::size_t(w.ny());
  m_windowData.resize(nx * ny);
  m_windowWeights.resize(nx * ny);
  m_windowModel.resize(nx * ny);
  m_windowMisfit.resize(nx * ny);
  // The members' own light, for the shot noise under them.
  std::vector<GaussianComponent> own;
  for (int m : members) own.push_back(sdb_component(m_fits[std::size_t(m)].spot, m_fits[std::size_t(m)].widest));
  const GaussianSumWindow gw{m_windowModel.data(), nullptr, w.nx(), w.ny(), w.x0 + 0.5, w.y0 + 0.5};
  gaussian_sum_values(gw, own, 0.0, m_sumWork, m_windowModel.data());
  const double n = mNoiseAt(0.5 * (w.x0 + w.x1 + 1), 0.5 * (w.y0 + w.y1 + 1));
  const double n2 = std::max(1e-12, n * n);
  double sx = 0, sy = 0;
  for (const GaussianComponent& c : own) {
    sx += c.sx / double(own.size());
    sy += c.sy / double(own.size());
  }
  const double f = m_correlation.mFilterFactor(sx, sy);
  const double scale2 = f * f;
  for (std::size_t j = 0; j < ny; ++j) {
    const float* img = &m_image[(std::size_t(w.y0) + j) * std::size_t(m_width) + std::size_t(w.x0)];
    const float* mod = &m_model[(std::size_t(w.y0) + j) * std::size_t(m_width) + std::size_t(w.x0)];
    for (std::size_t i = 0; i < nx; ++i) {
      const std::size_t k = j * nx + i;
      m_windowData[k] = double(img[i]) - double(mod[i]);
      const double light = std::max(0.0, double(mod[i]) + m_windowModel[k]);
      const double misfit = m_stats.model_error * light;
      m_windowWeights[k] = 1.0 / (scale2 * (n2 + m_stats.shot_gain * light) + misfit * misfit);
      m_windowMisfit[k] = misfit * misfit;
    }
  }
}

double PixelSpotDetector::mWindowChisq(const std::vector<GaussianComponent>& c, double offset) {
  const GaussianSumWindow gw{m_windowData.data(), m_windowWeights.data(), m_window.nx(), m_window.ny(),
                             m_window.x0 + 0.5, m_window.y0 + 0.5};
  return gaussian_sum_chisq(gw, c, offset, m_sumWork);
}

double PixelSpotDetector::mFitTrial(std::vector<GaussianComponent>& trial, double* offset, const GaussianComponent& focus) {
  const GaussianSumWindow gw{m_windowData.data(), nullptr, m_window.nx(), m_window.ny(), m_window.x0 + 0.5,
                             m_window.y0 + 0.5};
  GaussianSumLimits lim = mSumLimits();
  ++m_stats.fits;
  // The spots that touch the focus and share a real part of its light, or
  // it of theirs, move with it; the others stay.
  std::vector<char> moves(trial.size(), 0);
  std::size_t moving = 0;
  for (std::size_t k = 0; k < trial.size(); ++k) {
    const GaussianComponent& t = trial[k];
    const double reach = m_settings.link * (sdb_mean_width(t) + sdb_mean_width(focus));
    if (std::hypot(t.x - focus.x, t.y - focus.y) < reach) {
      const double u = (focus.x - t.x) / t.sx, v = (focus.y - t.y) / t.sy;
      const double p = (t.x - focus.x) / focus.sx, q = (t.y - focus.y) / focus.sy;
      moves[k] = t.h * std::exp(-u * u - v * v) >= kSdbCoupled * focus.h ||
                 focus.h * std::exp(-p * p - q * q) >= kSdbCoupled * t.h;
    }
    moving += moves[k];
  }
  if (moving == trial.size()) {
    m_stats.iterations += fit_gaussian_sum(gw, trial, offset, lim, m_sumWork).iterations;
    return mWindowChisq(trial, *offset);
  }
  // The others are taken off the data.
  std::vector<GaussianComponent> still, free;
  for (std::size_t k = 0; k < trial.size(); ++k) (moves[k] ? free : still).push_back(trial[k]);
  m_windowRest.resize(m_windowData.size());
  gaussian_sum_values(gw, still, 0.0, m_sumWork, m_windowRest.data());
  for (std::size_t i = 0; i < m_windowRest.size(); ++i) m_windowRest[i] = m_windowData[i] - m_windowRest[i];
  const GaussianSumWindow rest{m_windowRest.data(), nullptr, gw.nx, gw.ny, gw.x0, gw.y0};
  m_stats.iterations += fit_gaussian_sum(rest, free, offset, lim, m_sumWork).iterations;
  std::size_t f = 0;
  for (std::size_t k = 0; k < trial.size(); ++k)
    if (moves[k]) trial[k] = free[f++];
  return mWindowChisq(trial, *offset);
}

bool PixelSpotDetector::mTrySplit(std::vector<int>& members, std::vector<GaussianComponent>& comps, double& offset,
                                  double& chisq) {
  const int nx = m_window.nx(), ny = m_window.ny();
  if (nx < 2 * kSdbLeastHalf + 1 || ny < 2 * kSdbLeastHalf + 1) return false;
  const GaussianSumWindow gw{m_windowData.data(), nullptr, nx, ny, m_window.x0 + 0.5, m_window.y0 + 0.5};
  gaussian_sum_values(gw, comps, offset, m_sumWork, m_windowModel.data());
  // The residual smoothed by the candidate filter, along rows then columns.
  const double s = std::max(0.5, m_settings.smoothing);
  const int r = mKernelRadius();
  std::vector<double> k(std::size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += (k[std::size_t(i + r)] = std::exp(-(i / s) * (i / s)));
  for (double& v : k) v /= sum;
  const std::size_t n = std::size_t(nx) * std::size_t(ny);
  std::vector<double> resid(n), rows(n), sm(n);
  for (std::size_t i = 0; i < n; ++i) resid[i] = m_windowData[i] - m_windowModel[i];
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      double a = 0;
      for (int t = -r; t <= r; ++t) a += k[std::size_t(t + r)] * resid[std::size_t(j) * nx + std::size_t(std::clamp(i + t, 0, nx - 1))];
      rows[std::size_t(j) * nx + std::size_t(i)] = a;
    }
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      double a = 0;
      for (int t = -r; t <= r; ++t) a += k[std::size_t(t + r)] * rows[std::size_t(std::clamp(j + t, 0, ny - 1)) * nx + std::size_t(i)];
      sm[std::size_t(j) * nx + std::size_t(i)] = a;
    }
  // The strongest acceptable residual peak: one that may make a spot.
  double best = m_settings.accept_snr;
  int bi = -1, bj = -1;
  const int edge = 2;
  for (int j = edge; j < ny - edge; ++j)
    for (int i = edge; i < nx - edge; ++i) {
      const std::size_t at = std::size_t(j) * nx + std::size_t(i);
      const double v = sm[at];
      if (v <= 0) continue;
      // The smoothing averages the noise down, not the model's misfit.
      const double noise2 = 1.0 / m_windowWeights[at] - m_windowMisfit[at];
      const double z = v / std::sqrt(m_filterGain * m_filterGain * noise2 + m_windowMisfit[at]);
      if (z <= best) continue;
      if (v < m_settings.propose_share * (m_windowModel[at] - offset)) continue;
      const double px = m_window.x0 + i + 0.5, py = m_window.y0 + j + 0.5;
      // Inside a spot's footprint, away from every spot's centre; a peak
      // far from the spots is the residual search's to judge.
      bool away = true, inside = false;
      for (const GaussianComponent& c : comps) {
        const double d = std::hypot(px - c.x, py - c.y);
        if (d < std::max(1.0, m_settings.propose_away * sdb_mean_width(c))) away = false;
        const double u = (px - c.x) / c.sx, v = (py - c.y) / c.sy;
        if (u * u + v * v < kSdbFootprint * kSdbFootprint) inside = true;
      }
      if (!away || !inside) continue;
      best = z;
      bi = i;
      bj = j;
    }
  const double penalty = kSdbParameters * std::log(double(n));
  // A proposal is fitted with the group and kept when the information
  // criterion falls by the margin and every spot stands on its own: a true
  // width, no more elongated than a spot, and apart from the others.
  // A trial moves the spots it changes and their touching neighbours; the
  // rest of the group stays as fitted (taken off the data), so that a large
  // group's trials cost what a few spots' do.
  auto fitted = [&](std::vector<GaussianComponent>& trial, double* trialOffset, const GaussianComponent& focus) {
    *trialOffset = offset;
    return mFitTrial(trial, trialOffset, focus);
  };
  // `rival`: the chi-square of another split the proposal must beat by the
  // same margin.
  // Every spot of a split stands on its own: a true width, no more
  // elongated than a spot, apart from the others, and among wide spots
  // short of the widest it may grow to (a part that reaches it takes in the
  // background's unevenness, not a spot) unless it was there before.
  auto stands = [&](const std::vector<GaussianComponent>& trial) {
    for (std::size_t a = 0; a < trial.size(); ++a) {
      const GaussianComponent& t = trial[a];
      if (t.sx < m_settings.min_spot_sigma || t.sy < m_settings.min_spot_sigma) return false;
      if (m_levels.scale > 1 && mAtWidest(t.sx, t.sy, t.widest) &&
          (a >= comps.size() || !mAtWidest(comps[a].sx, comps[a].sy, comps[a].widest)))
        return false;
      if (t.sx > m_settings.max_elongation * t.sy || t.sy > m_settings.max_elongation * t.sx) return false;
      for (std::size_t b = 0; b < a; ++b)
        if (sdb_nested(t, trial[b])) return false;
    }
    return true;
  };
  // Visits the pixels of a spot's footprint with their standardised
  // offsets and squared distance.
  auto inFootprint = [&](const GaussianComponent& c, auto&& visit) {
    const int i0 = std::max(0, int(std::floor(c.x - kSdbFootprint * c.sx)) - m_window.x0);
    const int i1 = std::min(nx - 1, int(std::ceil(c.x + kSdbFootprint * c.sx)) - m_window.x0);
    const int j0 = std::max(0, int(std::floor(c.y - kSdbFootprint * c.sy)) - m_window.y0);
    const int j1 = std::min(ny - 1, int(std::ceil(c.y + kSdbFootprint * c.sy)) - m_window.y0);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const double u = (m_window.x0 + i + 0.5 - c.x) / c.sx, v = (m_window.y0 + j + 0.5 - c.y) / c.sy;
        const double q = u * u + v * v;
        if (q < kSdbFootprint * kSdbFootprint) visit(std::size_t(j) * nx + std::size_t(i), u, v, q);
      }
  };
  // One spot that is turned, or whose profile is flatter or more peaked
  // than a Gaussian, misfits the model as a close pair does; a split must
  // beat that spot too. Its misfit to first order: the turn's u v e^-q and
  // the profile's (q^2 - 4 q + 2) e^-q (the radial change a change of
  // width and height cannot make), fitted by linear least squares beside
  // the spot's own derivatives (e^-q, q e^-q, u e^-q, v e^-q,
  // (u^2 - v^2) e^-q) and the offset, over the spot's footprint.
  auto oneSpotRival = [&](std::size_t k) {
    constexpr int kTerms = 8, kOwn = 6;
    double a[kTerms][kTerms] = {}, b[kTerms] = {};
    inFootprint(comps[k], [&](std::size_t at, double u, double v, double q) {
      const double e = std::exp(-q), w = m_windowWeights[at];
      const double f[kTerms] = {e, q * e, u * e, v * e, (u * u - v * v) * e, 1.0, u * v * e, (q * q - 4 * q + 2) * e};
      for (int r = 0; r < kTerms; ++r) {
        b[r] += w * f[r] * resid[at];
        for (int t = 0; t <= r; ++t) a[r][t] += w * f[r] * f[t];
      }
    });
    // The chi-square that a least-squares fit of the first `terms` removes.
    auto gain = [&](int terms) {
      double m[kTerms][kTerms], y[kTerms];
      for (int r = 0; r < terms; ++r) {
        for (int t = 0; t < terms; ++t) m[r][t] = r >= t ? a[r][t] : a[t][r];
        y[r] = b[r];
      }
      // Cholesky, a term that adds nothing left out.
      double l[kTerms][kTerms] = {}, z[kTerms] = {}, g = 0;
      for (int r = 0; r < terms; ++r) {
        double d = m[r][r];
        for (int t = 0; t < r; ++t) d -= l[r][t] * l[r][t];
        if (!(d > 1e-12 * std::max(1.0, m[r][r]))) continue;
        l[r][r] = std::sqrt(d);
        for (int q = r + 1; q < terms; ++q) {
          double e = m[q][r];
          for (int t = 0; t < r; ++t) e -= l[q][t] * l[r][t];
          l[q][r] = e / l[r][r];
        }
        double e = y[r];
        for (int t = 0; t < r; ++t) e -= l[r][t] * z[t];
        z[r] = e / l[r][r];
        g += z[r] * z[r];
      }
      return g;
    };
    return chisq - std::max(0.0, gain(kTerms) - gain(kOwn)) + (kTerms - kOwn) * std::log(double(n));
  };
  auto accept = [&](const std::vector<GaussianComponent>& trial, double trialOffset, double c, double rival,
                    std::size_t parent) {
    if (!(std::min(chisq, rival) - c - penalty > m_settings.split_margin)) return false;
    if (!stands(trial)) return false;
    if (!(oneSpotRival(parent) - c - penalty > m_settings.split_margin)) return false;
    // The split stands: the whole group follows it (the trial moved its
    // neighbours only), which can only lower the chi-square.
    comps = trial;
    offset = trialOffset;
    mRefitWhole(comps, &offset);
    chisq = std::min(c, mWindowChisq(comps, offset));
    members.push_back(-1);
    ++m_stats.splits;
    return true;
  };
  auto attempt = [&](std::vector<GaussianComponent> trial, double rival, const GaussianComponent& focus,
                     std::size_t parent) {
    double trialOffset = offset;
    const double c = fitted(trial, &trialOffset, focus);
    return accept(trial, trialOffset, c, rival, parent);
  };
  if (bi >= 0) {
    // First guess: the residual peak's own 1/e reach along each axis
    // (stopping where a neighbour makes it rise again), less the smoothing;
    // its height the smoothed peak undone by the smoothing.
    const double peak = sm[std::size_t(bj) * nx + std::size_t(bi)];
    auto reach = [&](int di, int dj) {
      const double target = peak * std::exp(-1.0);
      double prev = peak;
      for (int k = 1; k <= kSdbMostReach; ++k) {
        const int i = bi + k * di, j = bj + k * dj;
        if (i < 0 || j < 0 || i >= nx || j >= ny) return double(k);
        const double v = sm[std::size_t(j) * nx + std::size_t(i)];
        if (v <= target) return k - 1 + (prev - target) / std::max(1e-9, prev - v);
        if (v > prev) return double(k);
        prev = v;
      }
      return double(kSdbMostReach);
    };
    auto width = [&](double d) {
      return std::clamp(std::sqrt(std::max(0.0, d * d - s * s)), 1.0, mWidestFit());
    };
    GaussianComponent add;
    add.x = m_window.x0 + bi + 0.5;
    add.y = m_window.y0 + bj + 0.5;
    add.sx = width(0.5 * (reach(1, 0) + reach(-1, 0)));
    add.sy = width(0.5 * (reach(0, 1) + reach(0, -1)));
    add.h = peak * std::sqrt((add.sx * add.sx + s * s) * (add.sy * add.sy + s * s)) / (add.sx * add.sy);
    add.widest = mNewFit({add.x, add.y, add.sx, add.sy, add.h, 0}, add.x, add.y, 0).widest;
    std::size_t parent = 0;
    double nearest = HUGE_VAL;
    for (std::size_t k = 0; k < comps.size(); ++k) {
      const GaussianComponent& c = comps[k];
      const double u = (add.x - c.x) / c.sx, v = (add.y - c.y) / c.sy;
      if (u * u + v * v < nearest) {
        nearest = u * u + v * v;
        parent = k;
      }
    }
    std::vector<GaussianComponent> trial = comps;
    trial.push_back(add);
    if (attempt(trial, chisq, add, parent)) return true;
  }
  // Two spots too close for a maximum of their own leave no residual peak
  // apart from their fit, but its misfit has a direction: where it leans to
  // one side (a weaker spot on the stronger one's flank) a spot goes there;
  // where it stretches both ways (two alike) the spot becomes two along it.
  for (std::size_t k = 0; k < comps.size(); ++k) {
    const GaussianComponent c = comps[k];
    double excess = 0, count = 0, dx = 0, dy = 0, qc = 0, qs = 0, weight = 0;
    inFootprint(c, [&](std::size_t at, double u, double v, double) {
      const double r = resid[at];
      excess += r * r * m_windowWeights[at] - 1;
      count += 1;
      dx += r * u;
      dy += r * v;
      qc += r * (u * u - v * v);
      qs += 2 * r * u * v;
      weight += std::fabs(r);
    });
    // The misfit must be clear: its chi-square above the noise's by what a
    // split must gain to be kept, and by several of the noise's own
    // standard deviations (a wide spot's footprint holds thousands of
    // pixels, whose chi-square alone strays by a hundred).
    const double least = std::max(penalty + m_settings.split_margin, kSdbMisfitSds * std::sqrt(2 * count));
    if (count < 1 || excess < least || weight <= 0) continue;
    const double lean = std::hypot(dx, dy) / weight, stretch = std::hypot(qc, qs) / weight;
    if (lean > kSdbLeanOverStretch * stretch) {
      std::vector<GaussianComponent> trial = comps;
      GaussianComponent add = c;
      add.x = c.x + kSdbLeanStep * c.sx * dx / std::hypot(dx, dy);
      add.y = c.y + kSdbLeanStep * c.sy * dy / std::hypot(dx, dy);
      add.sx *= kSdbPartShrink;
      add.sy *= kSdbPartShrink;
      add.h = c.h / 3;
      trial.push_back(add);
      if (attempt(trial, chisq, c, k)) return true;
      continue;
    }
    // The spot as two halves along a direction (its slot keeps one half).
    auto halves = [&](double theta) {
      std::vector<GaussianComponent> trial = comps;
      GaussianComponent a = c, b = c;
      const double ox = kSdbStretchStep * c.sx * std::cos(theta), oy = kSdbStretchStep * c.sy * std::sin(theta);
      a.x += ox;
      a.y += oy;
      b.x -= ox;
      b.y -= oy;
      a.sx = b.sx = c.sx * kSdbPartShrink;
      a.sy = b.sy = c.sy * kSdbPartShrink;
      a.h = b.h = c.h * kSdbPartHeight;
      trial[k] = a;
      trial.push_back(b);
      return trial;
    };
    // Two spots side by side are flat along their line only; a single spot
    // whose top is flatter than a Gaussian's is flat every way, and its
    // halves across the line fit it as well: the split must beat them.
    // The halves along the line are fitted first: when they do not beat
    // the group's own fit by the margin, or do not stand as spots, they
    // cannot win against the halves across either, which then need no fit
    // of their own.
    const double theta = 0.5 * std::atan2(qs, qc);
    std::vector<GaussianComponent> along = halves(theta);
    double alongOffset = offset;
    const double alongChisq = fitted(along, &alongOffset, c);
    if (!(chisq - alongChisq - penalty > m_settings.split_margin) || !stands(along)) continue;
    std::vector<GaussianComponent> across = halves(theta + kSdbQuarterTurn);
    double acrossOffset = offset;
    const double acrossChisq = fitted(across, &acrossOffset, c);
    if (accept(along, alongOffset, alongChisq, acrossChisq, k)) return true;
  }
  return false;
}

bool PixelSpotDetector::mTryMerge(std::vector<int>& members, std::vector<GaussianComponent>& comps, double& offset,
                                  double& chisq) {
  if (comps.size() < 2) return false;
  const double penalty = kSdbParameters * std::log(double(m_window.nx()) * double(m_window.ny()));
  // Pairs that come close enough to be one spot, the closest first.
  std::vector<std::pair<double, std::pair<std::size_t, std::size_t>>> pairs;
  for (std::size_t a = 0; a < comps.size(); ++a)
    for (std::size_t b = a + 1; b < comps.size(); ++b) {
      const double d = std::hypot(comps[a].x - comps[b].x, comps[a].y - comps[b].y) /
                       (sdb_mean_width(comps[a]) + sdb_mean_width(comps[b]));
      if (d < kSdbMergeSuspect) pairs.push_back({d, {a, b}});
    }
  auto nested = [&](std::size_t a, std::size_t b) { return sdb_nested(comps[a], comps[b]); };
  std::sort(pairs.begin(), pairs.end());
  for (const auto& pr : pairs) {
    const std::size_t a = pr.second.first, b = pr.second.second;
    // One spot holding both: their light, centre and spread.
    const double va = comps[a].h * comps[a].sx * comps[a].sy, vb = comps[b].h * comps[b].sx * comps[b].sy;
    const double v = va + vb;
    if (!(v > 0)) continue;
    GaussianComponent m;
    m.x = (va * comps[a].x + vb * comps[b].x) / v;
    m.y = (va * comps[a].y + vb * comps[b].y) / v;
    const double vx = (va * (0.5 * comps[a].sx * comps[a].sx + (comps[a].x - m.x) * (comps[a].x - m.x)) +
                       vb * (0.5 * comps[b].sx * comps[b].sx + (comps[b].x - m.x) * (comps[b].x - m.x))) / v;
    const double vy = (va * (0.5 * comps[a].sy * comps[a].sy + (comps[a].y - m.y) * (comps[a].y - m.y)) +
                       vb * (0.5 * comps[b].sy * comps[b].sy + (comps[b].y - m.y) * (comps[b].y - m.y))) / v;
    m.sx = std::clamp(std::sqrt(2 * vx), m_settings.fit.min_sigma, mWidestFit());
    m.sy = std::clamp(std::sqrt(2 * vy), m_settings.fit.min_sigma, mWidestFit());
    m.h = v / (m.sx * m.sy);
    m.widest = std::max({comps[a].widest, comps[b].widest, m.sx, m.sy});
    std::vector<GaussianComponent> trial;
    std::vector<int> trialMembers;
    for (std::size_t o = 0; o < comps.size(); ++o)
      if (o != a && o != b) {
        trial.push_back(comps[o]);
        trialMembers.push_back(members[o]);
      }
    trial.push_back(m);
    // The merged spot keeps the stronger one's slot.
    trialMembers.push_back(members[va >= vb ? a : b]);
    double trialOffset = offset;
    const double c = mFitTrial(trial, &trialOffset, m);
    // Nested spots are one whatever the fit says.
    if (nested(a, b) || c - chisq < penalty + m_settings.split_margin) {
      comps = trial;
      members = trialMembers;
      offset = trialOffset;
      mRefitWhole(comps, &offset);
      chisq = mWindowChisq(comps, offset);
      ++m_stats.merges;
      return true;
    }
  }
  return false;
}

void PixelSpotDetector::mFitGroup(const std::vector<int>& group) {
  const SpotFitPlane model{m_model.data(), m_width, m_height};
  std::vector<int> members = group;
  std::vector<GaussianSpot> spots;
  for (int m : members) spots.push_back(m_fits[std::size_t(m)].spot);
  const Window w = mGroupWindow(spots);
  if (w.nx() < 3 || w.ny() < 3) return;
  for (int m : members) spot_model_add(model, m_fits[std::size_t(m)].spot, -1.0);
  mLoadWindow(w, members);
  std::vector<GaussianComponent> comps;
  double offset = 0;
  for (std::size_t k = 0; k < spots.size(); ++k) {
    comps.push_back(sdb_component(spots[k], m_fits[std::size_t(members[k])].widest));
    offset += spots[k].b / double(spots.size());
  }
  const GaussianSumWindow gw{m_windowData.data(), nullptr, w.nx(), w.ny(), w.x0 + 0.5, w.y0 + 0.5};
  const GaussianSumLimits lim = mSumLimits();
  if (comps.size() > 1) {
    ++m_stats.clusters;
    ++m_stats.fits;
    std::vector<GaussianComponent> joint = comps;
    double jointOffset = offset;
    const GaussianSumOutcome o = fit_gaussian_sum(gw, joint, &jointOffset, lim, m_sumWork);
    m_stats.iterations += o.iterations;
    if (o.iterations > 0) {
      comps = joint;
      offset = jointOffset;
    }
  }
  double chisq = mWindowChisq(comps, offset);
  // Spots the fits before made twice go first, then the residual may
  // show spots they missed.
  while (mTryMerge(members, comps, offset, chisq)) {
  }
  bool split = false;
  for (int k = 0; k < kSdbMostSplits && mTrySplit(members, comps, offset, chisq); ++k) split = true;
  while (split && mTryMerge(members, comps, offset, chisq)) {
  }
  // Members that went are dead; the new ones join the fits.
  for (int m : group)
    if (std::find(members.begin(), members.end(), m) == members.end()) m_fits[std::size_t(m)].alive = false;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const GaussianComponent& c = comps[k];
    GaussianSpot s{c.x, c.y, c.sx, c.sy, c.h, offset};
    if (members[k] >= 0) {
      Fitted& f = m_fits[std::size_t(members[k])];
      f.spot = s;
      f.widest = c.widest;
      // Spots fitted together may trade places; the group's fit knows best.
      if (std::hypot(s.x - f.cx, s.y - f.cy) > m_settings.max_shift) {
        f.cx = s.x;
        f.cy = s.y;
      }
    } else {
      Fitted f = mNewFit(s, s.x, s.y, kSdbSplitSource);
      f.widest = c.widest;
      f.alive = true;
      m_fits.push_back(f);
    }
    spot_model_add(model, s, 1.0);
  }
}

void PixelSpotDetector::mDeblend() {
  std::vector<int> live;
  for (std::size_t i = 0; i < m_fits.size(); ++i)
    if (m_fits[i].alive) live.push_back(int(i));
  if (live.empty()) return;
  // The fits by x as they stand now; they move little while groups are
  // fitted, and the searches below look wide enough for that.
  std::vector<std::pair<double, int>> byX;
  double widest = 0;
  for (int i : live) {
    byX.emplace_back(m_fits[std::size_t(i)].spot.x, i);
    widest = std::max(widest, sdb_mean_width(m_fits[std::size_t(i)].spot));
  }
  std::sort(byX.begin(), byX.end());
  const double slack = kSdbSearchSlack + kSdbWindowSigmas * widest;
  auto near = [&](const Window& w, std::vector<int>& out) {
    out.clear();
    for (auto it = std::lower_bound(byX.begin(), byX.end(), std::make_pair(w.x0 - slack, -1));
         it != byX.end() && it->first <= w.x1 + 1 + slack; ++it) {
      const Fitted& f = m_fits[std::size_t(it->second)];
      if (f.alive && f.spot.y >= w.y0 - slack && f.spot.y <= w.y1 + 1 + slack) out.push_back(it->second);
    }
  };
  // The strongest spots seed their groups first, so that weaker ones are
  // fitted with their neighbours' final light taken off.
  std::vector<int> order = live;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return m_fits[std::size_t(a)].spot.h > m_fits[std::size_t(b)].spot.h; });
  std::vector<char> done(m_fits.size(), 0);
  std::vector<int> candidates;
  for (int seed : order) {
    if (done[std::size_t(seed)] || !m_fits[std::size_t(seed)].alive) continue;
    // The group: the seed, the spots that touch a member, and the spots
    // whose centre lies in the members' window (their light is in its
    // pixels), the nearest first.
    std::vector<int> group = {seed};
    for (int round = 0; round < kSdbGroupRounds && int(group.size()) < m_settings.max_joint; ++round) {
      std::vector<GaussianSpot> spots;
      for (int m : group) spots.push_back(m_fits[std::size_t(m)].spot);
      const Window w = mGroupWindow(spots);
      near(w, candidates);
      const GaussianSpot& c0 = m_fits[std::size_t(seed)].spot;
      std::sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        const GaussianSpot& p = m_fits[std::size_t(a)].spot;
        const GaussianSpot& q = m_fits[std::size_t(b)].spot;
        return std::hypot(p.x - c0.x, p.y - c0.y) < std::hypot(q.x - c0.x, q.y - c0.y);
      });
      const std::size_t before = group.size();
      for (int k : candidates) {
        if (int(group.size()) >= m_settings.max_joint) break;
        if (std::find(group.begin(), group.end(), k) != group.end()) continue;
        const GaussianSpot& q = m_fits[std::size_t(k)].spot;
        bool joins = false;
        for (std::size_t g = 0; g < group.size() && !joins; ++g) {
          const GaussianSpot& p = m_fits[std::size_t(group[g])].spot;
          joins = std::hypot(q.x - p.x, q.y - p.y) < m_settings.link * (sdb_mean_width(p) + sdb_mean_width(q));
        }
        if (joins) group.push_back(k);
      }
      if (group.size() == before) break;
    }
    const std::size_t first = m_fits.size();
    // A spot alone whose own fit left no more than the noise (and its
    // profile's misfit) has no split to gain.
    if (group.size() > 1 || mMisfitExcess(m_fits[std::size_t(seed)]) >= kSdbParameters * std::log(std::max(2.0, double(m_fits[std::size_t(seed)].pixels))) + m_settings.split_margin)
      mFitGroup(group);
    for (int m : group) done[std::size_t(m)] = 1;
    done.resize(m_fits.size(), 1);
    for (std::size_t k = first; k < m_fits.size(); ++k) byX.insert(std::upper_bound(byX.begin(), byX.end(), std::make_pair(m_fits[k].spot.x, int(k))), {m_fits[k].spot.x, int(k)});
  }
}

void PixelSpotDetector::mRefitWhole(std::vector<GaussianComponent>& comps, double* offset) {
  const GaussianSumWindow gw{m_windowData.data(), nullptr, m_window.nx(), m_window.ny(), m_window.x0 + 0.5,
                             m_window.y0 + 0.5};
  ++m_stats.fits;
  m_stats.iterations += fit_gaussian_sum(gw, comps, offset, mSumLimits(), m_sumWork).iterations;
}

GaussianSumLimits PixelSpotDetector::mSumLimits() const {
  GaussianSumLimits lim;
  lim.min_sigma = m_settings.fit.min_sigma;
  lim.max_sigma = mWidestFit();
  lim.inner_margin = 0.5;
  // The window's mean pixel variance, shot noise included: the inverse of
  // its mean weight.
  double w = 0;
  for (double v : m_windowWeights) w += v;
  lim.least_drop = w > 0 ? kSdbLeastDrop * double(m_windowWeights.size()) / w : 0.0;
  return lim;
}
