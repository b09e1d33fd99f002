#include "detection/pixel_spot_detection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kPsdPi = 3.14159265358979323846;
// Normal quantiles that turn a low percentile of noisy background into its
// mean: the 25th lies 0.674 and the 40th 0.253 standard deviations low.
constexpr double kPsdP25Offset = 0.674;
constexpr double kPsdP40Offset = 0.253;
constexpr double kPsdMadToSigma = 1.4826;

float psd_percentile(std::vector<float>& v, double fraction) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(fraction * double(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

// Noise from the differences of horizontal neighbours (spots change slowly
// from pixel to pixel, so the median difference is the noise's).
double psd_noise(const uint16_t* p, int w, int h) {
  std::vector<float> d;
  d.reserve(static_cast<std::size_t>(w / 2) * static_cast<std::size_t>(h / 4) + 1);
  for (int y = 0; y < h; y += 4) {
    const uint16_t* row = p + static_cast<std::ptrdiff_t>(y) * w;
    for (int x = 0; x + 1 < w; x += 2) d.push_back(std::fabs(float(row[x + 1]) - float(row[x])));
  }
  return kPsdMadToSigma * psd_percentile(d, 0.5) / std::sqrt(2.0);
}

}  // namespace

PixelSpotDetector::PixelSpotDetector(const PixelDetectionSettings& settings)
    : m_settings(settings), m_buffers(settings.fit.max_half_window) {}

void PixelSpotDetector::mPrepare(const uint16_t* pixels, int width, int height) {
  m_width = width;
  m_height = height;
  m_stats = {};
  m_fits.clear();
  const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  m_image.resize(n);
  for (std::size_t i = 0; i < n; ++i) m_image[i] = pixels[i];
  m_stats.noise = std::max(0.5, psd_noise(pixels, width, height));
  mEstimateBackground(m_image);
  if (m_settings.remove_streaks) mRemoveStreaks();
  m_model.assign(n, 0.0f);
}

void PixelSpotDetector::mEstimateBackground(std::vector<float>& f) {
  const int cell = std::max(8, m_settings.background_cell);
  const int gx = (m_width + cell - 1) / cell, gy = (m_height + cell - 1) / cell;
  std::vector<float> grid(static_cast<std::size_t>(gx) * gy);
  std::vector<float> v;
  for (int cy = 0; cy < gy; ++cy)
    for (int cx = 0; cx < gx; ++cx) {
      v.clear();
      const int x0 = cx * cell, x1 = std::min(m_width, x0 + cell);
      const int y0 = cy * cell, y1 = std::min(m_height, y0 + cell);
      for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2) v.push_back(f[static_cast<std::size_t>(y) * m_width + x]);
      grid[static_cast<std::size_t>(cy) * gx + cx] =
          psd_percentile(v, 0.25) + float(kPsdP25Offset * m_stats.noise);
    }
  // A cell filled by a large spot reads high: the median of its 3 x 3
  // neighbourhood replaces it.
  m_background.resize(f.size());
  std::vector<float> med(grid.size());
  for (int cy = 0; cy < gy; ++cy)
    for (int cx = 0; cx < gx; ++cx) {
      v.clear();
      for (int y = std::max(0, cy - 1); y <= std::min(gy - 1, cy + 1); ++y)
        for (int x = std::max(0, cx - 1); x <= std::min(gx - 1, cx + 1); ++x)
          v.push_back(grid[static_cast<std::size_t>(y) * gx + x]);
      med[static_cast<std::size_t>(cy) * gx + cx] = std::min(grid[static_cast<std::size_t>(cy) * gx + cx], psd_percentile(v, 0.5));
    }
  {
    std::vector<float> all(med);
    m_backgroundMedian = psd_percentile(all, 0.5);
  }
  // Bilinear between cell centres.
  std::vector<int> ci0(static_cast<std::size_t>(m_width)), ci1(ci0.size());
  std::vector<float> ctx(ci0.size());
  for (int x = 0; x < m_width; ++x) {
    const double gxf = std::clamp((x + 0.5) / cell - 0.5, 0.0, double(gx - 1));
    ci0[static_cast<std::size_t>(x)] = std::min(int(gxf), gx - 1);
    ci1[static_cast<std::size_t>(x)] = std::min(ci0[static_cast<std::size_t>(x)] + 1, gx - 1);
    ctx[static_cast<std::size_t>(x)] = float(gxf - ci0[static_cast<std::size_t>(x)]);
  }
  std::vector<float> blend(static_cast<std::size_t>(gx));
  for (int y = 0; y < m_height; ++y) {
    const double gyf = std::clamp((y + 0.5) / cell - 0.5, 0.0, double(gy - 1));
    const int j0 = std::min(int(gyf), gy - 1), j1 = std::min(j0 + 1, gy - 1);
    const auto ty = float(gyf - j0);
    for (int i = 0; i < gx; ++i)
      blend[static_cast<std::size_t>(i)] = med[static_cast<std::size_t>(j0) * gx + i] * (1 - ty) + med[static_cast<std::size_t>(j1) * gx + i] * ty;
    float* row = f.data() + static_cast<std::size_t>(y) * m_width;
    float* bgRow = m_background.data() + static_cast<std::size_t>(y) * m_width;
    for (int x = 0; x < m_width; ++x) {
      const auto xs = static_cast<std::size_t>(x);
      const float bg = blend[static_cast<std::size_t>(ci0[xs])] * (1 - ctx[xs]) + blend[static_cast<std::size_t>(ci1[xs])] * ctx[xs];
      row[x] -= bg;
      bgRow[x] = bg;
    }
  }
}

void PixelSpotDetector::mRemoveStreaks() {
  const int block = std::max(32, m_settings.streak_block);
  const auto offset = float(kPsdP40Offset * m_stats.noise);
  // Vertical streaks: each column's level over blocks of rows, linear
  // between block centres.
  {
    const int nb = (m_height + block - 1) / block;
    std::vector<float> level(static_cast<std::size_t>(nb) * m_width);
    std::vector<float> column(static_cast<std::size_t>(m_width) * block);
    std::vector<float> v;
    for (int b = 0; b < nb; ++b) {
      const int y0 = b * block, y1 = std::min(m_height, y0 + block), len = y1 - y0;
      // Every fourth row is plenty for a level.
      const int taken = (len + 3) / 4;
      for (int y = y0; y < y1; y += 4) {
        const float* row = &m_image[static_cast<std::size_t>(y) * m_width];
        for (int x = 0; x < m_width; ++x) column[static_cast<std::size_t>(x) * block + (y - y0) / 4] = row[x];
      }
      for (int x = 0; x < m_width; ++x) {
        v.assign(column.begin() + long(x) * block, column.begin() + long(x) * block + taken);
        level[static_cast<std::size_t>(b) * m_width + x] = psd_percentile(v, 0.4) + offset;
      }
    }
    for (int y = 0; y < m_height; ++y) {
      const double gyf = std::clamp((y + 0.5) / block - 0.5, 0.0, double(nb - 1));
      const int j0 = std::min(int(gyf), nb - 1), j1 = std::min(j0 + 1, nb - 1);
      const auto t = float(gyf - j0);
      const float* a = &level[static_cast<std::size_t>(j0) * m_width];
      const float* c = &level[static_cast<std::size_t>(j1) * m_width];
      float* row = &m_image[static_cast<std::size_t>(y) * m_width];
      for (int x = 0; x < m_width; ++x) row[x] -= a[x] * (1 - t) + c[x] * t;
    }
  }
  // Horizontal streaks: each row's level over blocks of columns.
  {
    const int nb = (m_width + block - 1) / block;
    std::vector<float> level(static_cast<std::size_t>(nb));
    std::vector<float> v;
    std::vector<int> hi0(static_cast<std::size_t>(m_width)), hi1(hi0.size());
    std::vector<float> htx(hi0.size());
    for (int x = 0; x < m_width; ++x) {
      const double gxf = std::clamp((x + 0.5) / block - 0.5, 0.0, double(nb - 1));
      hi0[static_cast<std::size_t>(x)] = std::min(int(gxf), nb - 1);
      hi1[static_cast<std::size_t>(x)] = std::min(hi0[static_cast<std::size_t>(x)] + 1, nb - 1);
      htx[static_cast<std::size_t>(x)] = float(gxf - hi0[static_cast<std::size_t>(x)]);
    }
    for (int y = 0; y < m_height; ++y) {
      float* row = &m_image[static_cast<std::size_t>(y) * m_width];
      for (int b = 0; b < nb; ++b) {
        const int x0 = b * block, x1 = std::min(m_width, x0 + block);
        v.clear();
        for (int x = x0; x < x1; x += 4) v.push_back(row[x]);
        level[static_cast<std::size_t>(b)] = psd_percentile(v, 0.4) + offset;
      }
      for (int x = 0; x < m_width; ++x) {
        const auto xs = static_cast<std::size_t>(x);
        row[x] -= level[static_cast<std::size_t>(hi0[xs])] * (1 - htx[xs]) + level[static_cast<std::size_t>(hi1[xs])] * htx[xs];
      }
    }
  }
}

int PixelSpotDetector::mKernelRadius() const {
  return std::max(1, int(std::lround(1.5 * std::max(0.5, m_settings.smoothing))));
}

// Separable smoothing: along the rows into dst, then down the columns in
// place, keeping the rows still needed in a small ring.
void PixelSpotDetector::mSmooth(const float* src, std::vector<float>& dst) {
  const double s = std::max(0.5, m_settings.smoothing);
  const int r = mKernelRadius();
  const int taps = 2 * r + 1;
  std::vector<float> k(static_cast<std::size_t>(taps));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += (k[static_cast<std::size_t>(i + r)] = float(std::exp(-(i / s) * (i / s))));
  for (float& x : k) x = float(x / sum);
  const int w = m_width, h = m_height;
  const auto rowLen = static_cast<std::size_t>(w);
  dst.resize(rowLen * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const float* in = src + static_cast<std::size_t>(y) * rowLen;
    float* out = &dst[static_cast<std::size_t>(y) * rowLen];
    std::fill(out, out + w, 0.0f);
    for (int i = -r; i <= r; ++i) {
      const float kk = k[static_cast<std::size_t>(i + r)];
      for (int x = r; x < w - r; ++x) out[x] += kk * in[x + i];
    }
    for (int x = 0; x < w; ++x) {
      if (x == r && w - r > r) x = w - r;
      float acc = 0;
      for (int i = -r; i <= r; ++i) acc += k[static_cast<std::size_t>(i + r)] * in[std::clamp(x + i, 0, w - 1)];
      out[x] = acc;
    }
  }
  m_ring.resize(rowLen * static_cast<std::size_t>(taps));
  auto ringRow = [&](int y) { return &m_ring[static_cast<std::size_t>(((y % taps) + taps) % taps) * rowLen]; };
  // Rows above the image repeat the first row.
  for (int y = -r; y < 0; ++y) std::copy(dst.begin(), dst.begin() + long(w), ringRow(y));
  for (int y = 0; y < h; ++y) {
    float* out = &dst[static_cast<std::size_t>(y) * rowLen];
    std::copy(out, out + w, ringRow(y));
    std::fill(out, out + w, 0.0f);
    for (int i = -r; i <= r; ++i) {
      const int yy = std::min(y + i, h - 1);
      const float* in = i <= 0 ? ringRow(y + i) : (yy > y ? &dst[static_cast<std::size_t>(yy) * rowLen] : ringRow(y));
      const float kk = k[static_cast<std::size_t>(i + r)];
      for (int x = 0; x < w; ++x) out[x] += kk * in[x];
    }
  }
}

const std::vector<SpotCandidate>& PixelSpotDetector::mFindCandidates() {
  mSmooth(m_image.data(), m_smooth);
  // Noise of the smoothed image per unit of pixel noise: the kernel's
  // root sum of squares.
  const double s = std::max(0.5, m_settings.smoothing);
  const int r = mKernelRadius();
  double s1 = 0, s2 = 0;
  for (int i = -r; i <= r; ++i) {
    const double e = std::exp(-(i / s) * (i / s));
    s1 += e;
    s2 += e * e;
  }
  m_filterGain = s2 / (s1 * s1);
  m_ownCandidates = mMaxima(m_smooth, nullptr);
  m_stats.candidates = int(m_ownCandidates.size());
  return m_ownCandidates;
}

std::vector<SpotCandidate> PixelSpotDetector::mMaxima(const std::vector<float>& sm,
                                                      const float* model) {
  std::vector<std::pair<float, SpotCandidate>> found;
  const int w = m_width, h = m_height;
  const auto base = float(m_settings.candidate_snr * m_filterGain * m_stats.noise);
  const double gain = m_stats.shot_gain;
  for (int y = 2; y < h - 2; ++y) {
    const float* up = &sm[static_cast<std::size_t>(y - 1) * w];
    const float* row = &sm[static_cast<std::size_t>(y) * w];
    const float* dn = &sm[static_cast<std::size_t>(y + 1) * w];
    for (int x = 2; x < w - 2; ++x) {
      const float v = row[x];
      if (v <= base) continue;
      // Ties go to the first pixel in reading order.
      if (!(v > up[x - 1] && v > up[x] && v > up[x + 1] && v > row[x - 1] && v >= row[x + 1] &&
            v >= dn[x - 1] && v >= dn[x] && v >= dn[x + 1]))
        continue;
      if (model) {
        const double m = std::max(0.0f, model[static_cast<std::size_t>(y) * w + x]);
        const double sd = m_filterGain * std::sqrt(m_stats.noise * m_stats.noise + gain * m);
        if (v <= m_settings.candidate_snr * sd) continue;
      }
      SpotCandidate c;
      c.x = x + 0.5;
      c.y = y + 0.5;
      found.emplace_back(v, c);
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SpotCandidate> out;
  out.reserve(found.size());
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

GaussianSpot PixelSpotDetector::mFirstGuess(const std::vector<float>& sm, const SpotCandidate& c) const {
  GaussianSpot g;
  g.x = c.x;
  g.y = c.y;
  const int px = std::clamp(int(c.x), 0, m_width - 1), py = std::clamp(int(c.y), 0, m_height - 1);
  const float peak = sm[static_cast<std::size_t>(py) * m_width + px];
  const double s = std::max(0.5, m_settings.smoothing);
  // The 1/e distance of the smoothed spot along each direction, stopping
  // where a neighbour makes the profile rise again.
  auto reach = [&](int dx, int dy) {
    const float target = peak * float(std::exp(-1.0));
    float prev = peak;
    for (int k = 1; k <= 30; ++k) {
      const int x = px + k * dx, y = py + k * dy;
      if (x < 0 || y < 0 || x >= m_width || y >= m_height) return double(k);
      const float v = sm[static_cast<std::size_t>(y) * m_width + x];
      if (v <= target) return k - 1 + double(prev - target) / std::max(1e-6, double(prev - v));
      if (v > prev) return double(k) * std::sqrt(1.0 / std::max(1e-6, double(std::log(peak / std::max(1e-6f, v)))));
      prev = v;
    }
    return 30.0;
  };
  auto width = [&](double d) { return std::sqrt(std::max(0.8, d * d - s * s)); };
  g.sx = c.sx > 0 ? c.sx : width(0.5 * (reach(1, 0) + reach(-1, 0)));
  g.sy = c.sy > 0 ? c.sy : width(0.5 * (reach(0, 1) + reach(0, -1)));
  g.sx = std::clamp(g.sx, 1.0, 20.0);
  g.sy = std::clamp(g.sy, 1.0, 20.0);
  g.h = std::max(1e-3, double(peak) * std::sqrt((g.sx * g.sx + s * s) * (g.sy * g.sy + s * s)) / (g.sx * g.sy));
  g.b = 0;
  return g;
}

double PixelSpotDetector::mLocalVariance(double x, double y, const Fitted* self) const {
  const int px = std::clamp(int(x), 0, m_width - 1), py = std::clamp(int(y), 0, m_height - 1);
  double m = m_model[static_cast<std::size_t>(py) * m_width + px];
  if (self && self->alive) {
    const double u = (px + 0.5 - self->spot.x) / self->spot.sx, v = (py + 0.5 - self->spot.y) / self->spot.sy;
    m -= self->spot.h * std::exp(-u * u - v * v);
  }
  const double bg = m_background[static_cast<std::size_t>(py) * m_width + px] - m_backgroundMedian;
  const double n2 = m_stats.noise * m_stats.noise;
  return std::max(0.5 * n2, n2 + m_stats.shot_gain * (bg + std::max(0.0, m)));
}

bool PixelSpotDetector::mFitOne(Fitted& f, bool inModel) {
  const SpotFitPlane image{m_image.data(), m_width, m_height};
  const SpotFitPlane model{m_model.data(), m_width, m_height};
  GaussianSpot s = f.spot;
  ++m_stats.fits;
  const SpotFitOutcome o = fit_gaussian_spot(image, &model, inModel, s, m_buffers, m_settings.fit);
  m_stats.iterations += o.iterations;
  if (inModel) spot_model_add(model, f.spot, -1.0);
  if (!o.converged && o.iterations == 0) {
    f.alive = false;
    return false;
  }
  f.spot = s;
  f.rms = o.rms;
  f.alive = s.h > 0;
  if (f.alive) {
    spot_model_add(model, f.spot, 1.0);
    if (s.h > 30 * m_stats.noise) {
      m_sqResid.push_back(o.rms * o.rms);
      m_meanModel.push_back(s.volume() / o.pixels);
    }
  }
  return f.alive;
}

bool PixelSpotDetector::mAcceptable(const Fitted& f) const {
  const GaussianSpot& s = f.spot;
  if (!(s.h > 0) || !std::isfinite(s.h)) return false;
  if (s.sx <= m_settings.fit.min_sigma * 1.05 || s.sy <= m_settings.fit.min_sigma * 1.05) return false;
  if (s.sx >= m_settings.fit.max_sigma * 0.95 || s.sy >= m_settings.fit.max_sigma * 0.95) return false;
  // Narrower than a pixel is a noise spike or a hot pixel, longer than a few
  // widths across a streak; a centre on the border cannot be fitted.
  if (s.sx < m_settings.min_spot_sigma || s.sy < m_settings.min_spot_sigma) return false;
  if (s.sx > m_settings.max_elongation * s.sy || s.sy > m_settings.max_elongation * s.sx) return false;
  const double border = m_settings.border;
  if (s.x < border || s.y < border || s.x > m_width - border || s.y > m_height - border) return false;
  const double dx = s.x - f.cx, dy = s.y - f.cy;
  if (dx * dx + dy * dy > m_settings.max_shift * m_settings.max_shift) return false;
  const double sd = std::sqrt(mLocalVariance(s.x, s.y, &f));
  const double snr = s.h * std::sqrt(kPsdPi * s.sx * s.sy / 2) / sd;
  return snr >= m_settings.accept_snr;
}

void PixelSpotDetector::mEstimateShotGain() {
  // Residual variance of strong fits grows with the signal under them.
  std::vector<double> g;
  for (std::size_t i = 0; i < m_sqResid.size(); ++i)
    if (m_meanModel[i] > 0) g.push_back((m_sqResid[i] - m_stats.noise * m_stats.noise) / m_meanModel[i]);
  if (g.size() < 5) return;
  std::nth_element(g.begin(), g.begin() + long(g.size() / 2), g.end());
  m_stats.shot_gain = std::max(0.0, g[g.size() / 2]);
}

void PixelSpotDetector::mDropDuplicates() {
  m_refitAfterMerge.clear();
  // Two Gaussians closer than about 1.4 widths show one maximum, so no fit
  // can tell them apart: such a pair is one spot that two fits share, and
  // the weaker of the two goes (the other is fitted again alone).
  std::vector<int> order;
  for (std::size_t i = 0; i < m_fits.size(); ++i)
    if (m_fits[i].alive) order.push_back(int(i));
  std::sort(order.begin(), order.end(), [&](int a, int b) { return m_fits[size_t(a)].spot.x < m_fits[size_t(b)].spot.x; });
  const SpotFitPlane model{m_model.data(), m_width, m_height};
  const double lim = m_settings.min_separation;
  for (std::size_t a = 0; a < order.size(); ++a) {
    Fitted& fa = m_fits[size_t(order[a])];
    if (!fa.alive) continue;
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      Fitted& fb = m_fits[size_t(order[b])];
      if (fb.spot.x - fa.spot.x > 2 * lim * m_settings.fit.max_sigma) break;
      if (!fb.alive) continue;
      const double dx = (fb.spot.x - fa.spot.x) / (0.5 * (fa.spot.sx + fb.spot.sx));
      const double dy = (fb.spot.y - fa.spot.y) / (0.5 * (fa.spot.sy + fb.spot.sy));
      if (dx * dx + dy * dy >= lim * lim) continue;
      Fitted& weak = fa.spot.volume() < fb.spot.volume() ? fa : fb;
      Fitted& strong = &weak == &fa ? fb : fa;
      spot_model_add(model, weak.spot, -1.0);
      weak.alive = false;
      m_refitAfterMerge.push_back(int(&strong - m_fits.data()));
      if (!fa.alive) break;
    }
  }
}

std::vector<GaussianSpot> PixelSpotDetector::mFitCandidates(const std::vector<SpotCandidate>& candidates) {
  if (m_smooth.size() != m_image.size()) mFindCandidates();
  m_fits.clear();
  m_sqResid.clear();
  m_meanModel.clear();
  m_fits.reserve(candidates.size());
  for (const SpotCandidate& c : candidates) {
    Fitted f;
    f.spot = mFirstGuess(m_smooth, c);
    f.cx = c.x;
    f.cy = c.y;
    f.source = int(m_fits.size());
    m_fits.push_back(f);
  }
  if (m_settings.add_own_candidates && &candidates != &m_ownCandidates) {
    // The caller's candidates may miss spots (a finder tuned for other
    // images); the image's own maxima away from them join as well.
    const double near2 = m_settings.candidate_merge * m_settings.candidate_merge;
    std::vector<std::pair<float, int>> byX;
    for (std::size_t i = 0; i < candidates.size(); ++i) byX.emplace_back(float(candidates[i].x), int(i));
    std::sort(byX.begin(), byX.end());
    for (const SpotCandidate& c : m_ownCandidates) {
      auto it = std::lower_bound(byX.begin(), byX.end(), std::make_pair(float(c.x - m_settings.candidate_merge), -1));
      bool taken = false;
      for (; it != byX.end() && it->first <= c.x + m_settings.candidate_merge && !taken; ++it) {
        const SpotCandidate& o = candidates[static_cast<std::size_t>(it->second)];
        taken = (o.x - c.x) * (o.x - c.x) + (o.y - c.y) * (o.y - c.y) <= near2;
      }
      if (taken) continue;
      Fitted f;
      f.spot = mFirstGuess(m_smooth, c);
      f.cx = c.x;
      f.cy = c.y;
      f.source = -1;
      m_fits.push_back(f);
    }
  }
  // Strongest first, so that weak spots are fitted with their strong
  // neighbours already taken off.
  auto strength = [&](const Fitted& f) {
    const int px = std::clamp(int(f.cx), 0, m_width - 1), py = std::clamp(int(f.cy), 0, m_height - 1);
    return m_smooth[static_cast<std::size_t>(py) * m_width + px];
  };
  std::stable_sort(m_fits.begin(), m_fits.end(), [&](const Fitted& a, const Fitted& b) { return strength(a) > strength(b); });
  auto sweep = [&](std::size_t from, bool refit) {
    if (!refit) {
      for (std::size_t i = from; i < m_fits.size(); ++i) mFitOne(m_fits[i], false);
      return;
    }
    // Refits go down the image, so that the rows they touch are still in
    // the cache from the fit before.
    std::vector<std::pair<float, int>> order;
    for (std::size_t i = from; i < m_fits.size(); ++i)
      if (m_fits[i].alive) order.emplace_back(float(m_fits[i].spot.y), int(i));
    std::sort(order.begin(), order.end());
    for (const auto& o : order) mFitOne(m_fits[static_cast<std::size_t>(o.second)], true);
  };
  auto cull = [&]() {
    const SpotFitPlane model{m_model.data(), m_width, m_height};
    for (Fitted& f : m_fits)
      if (f.alive && !mAcceptable(f)) {
        spot_model_add(model, f.spot, -1.0);
        f.alive = false;
      }
  };
  sweep(0, false);
  mEstimateShotGain();
  cull();
  sweep(0, true);
  cull();
  for (int pass = 0; pass < m_settings.residual_passes; ++pass) {
    // The residual goes where the smoothed image was: its first guesses
    // are all made.
    std::vector<float>& resid = m_smooth;
    resid.resize(m_image.size());
    for (std::size_t i = 0; i < resid.size(); ++i) resid[i] = m_image[i] - m_model[i];
    std::vector<float>& sm = m_smooth2;
    mSmooth(resid.data(), sm);
    std::vector<SpotCandidate> more = mMaxima(sm, m_model.data());
    const std::size_t first = m_fits.size();
    for (const SpotCandidate& c : more) {
      Fitted f;
      f.spot = mFirstGuess(sm, c);
      f.cx = c.x;
      f.cy = c.y;
      m_fits.push_back(f);
    }
    m_stats.residual_candidates += int(more.size());
    sweep(first, false);
    cull();
    sweep(0, true);
    cull();
  }
  mDropDuplicates();
  // Only the spots that lost a partner need another fit.
  std::sort(m_refitAfterMerge.begin(), m_refitAfterMerge.end());
  m_refitAfterMerge.erase(std::unique(m_refitAfterMerge.begin(), m_refitAfterMerge.end()), m_refitAfterMerge.end());
  for (int i : m_refitAfterMerge)
    if (m_fits[static_cast<std::size_t>(i)].alive) mFitOne(m_fits[static_cast<std::size_t>(i)], true);
  cull();
  std::vector<GaussianSpot> out;
  for (const Fitted& f : m_fits)
    if (f.alive) out.push_back(f.spot);
  return out;
}

std::vector<PixelSpotResult> PixelSpotDetector::mResults() const {
  std::vector<PixelSpotResult> out;
  for (const Fitted& f : m_fits) {
    if (!f.alive) continue;
    PixelSpotResult r;
    r.spot = f.spot;
    r.source = f.source;
    r.fit_rms = f.rms;
    r.shift_x = f.spot.x - f.cx;
    r.shift_y = f.spot.y - f.cy;
    const double sd = std::sqrt(mLocalVariance(f.spot.x, f.spot.y, &f));
    r.snr = f.spot.h * std::sqrt(kPsdPi * f.spot.sx * f.spot.sy / 2) / sd;
    const int px = std::clamp(int(f.spot.x), 0, m_width - 1), py = std::clamp(int(f.spot.y), 0, m_height - 1);
    const double all = m_model[static_cast<std::size_t>(py) * m_width + px];
    const double u = (px + 0.5 - f.spot.x) / f.spot.sx, v = (py + 0.5 - f.spot.y) / f.spot.sy;
    const double own = f.spot.h * std::exp(-u * u - v * v);
    r.overlap = all > 0 ? std::clamp((all - own) / all, 0.0, 1.0) : 0.0;
    out.push_back(r);
  }
  return out;
}

bool PixelSpotDetector::mRefitSpot(GaussianSpot& spot, bool in_model) {
  if (m_image.empty()) return false;
  Fitted f;
  f.spot = spot;
  f.cx = spot.x;
  f.cy = spot.y;
  f.alive = in_model;
  const GaussianSpot before = spot;
  if (!mFitOne(f, in_model)) {
    if (in_model) mAddToModel(before, 1.0);
    return false;
  }
  spot = f.spot;
  return true;
}

void PixelSpotDetector::mAddToModel(const GaussianSpot& spot, double sign) {
  if (m_model.empty()) return;
  spot_model_add({m_model.data(), m_width, m_height}, spot, sign);
}

std::vector<GaussianSpot> detect_spots_in_pixels(const uint16_t* pixels, int width, int height,
                                                 const PixelDetectionSettings& settings,
                                                 PixelDetectionStats* stats) {
  PixelSpotDetector d(settings);
  d.mPrepare(pixels, width, height);
  const std::vector<SpotCandidate>& c = d.mFindCandidates();
  std::vector<GaussianSpot> spots = d.mFitCandidates(c);
  if (stats) *stats = d.mStats();
  return spots;
}
