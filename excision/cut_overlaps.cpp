/*
 * Estimates how much of each spot a cut disc takes and draws the result. mComputeOverlaps stores
 * the disc centre, which both overlap methods read, so those give sensible values only after it
 * has set one. A spot with an outline is measured by summing image pixels, any other by summing
 * its Gaussian model on a grid. The amounts are then divided by their total to give shares, and
 * mDrawOverlaps draws the stored records.
 */
#include "excision/cut_overlaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "workset/gel_images/gel_image.h"

namespace {

constexpr const char* kCutOverlapFailText = "HA";
// A spot is looked at only when the disc centre lies within this many
// widths of its centre.
constexpr float kSpotReachWidths = 5;
// The Gaussian integral's grid: this many steps across the radius.
constexpr int kGridSteps = 7;
// Pixel value to spot amount when the gel spots have no intensity scale.
constexpr double kDefaultPixelScale = 2.0 / 255.0;
// Labels go in steps of this many per cent.
constexpr int kLabelStep = 5;
constexpr int kLabelSteps = 100 / kLabelStep;
constexpr int kLabelMost = 95;
constexpr int kLabelLeast = 5;

// The index of the pixel holding v on an axis whose pixel 0 is centred on
// first, not clamped to the image (the disc may reach past it).
int64_t pixel_index(double v, double first, double step) {
  // Adding a half makes each pixel reach half a step to both sides of its centre: with first 10
  // and step 2, pixel 1 holds 11 up to but not including 13. Floor is needed for places before the
  // image: 8.5 gives -1, where a plain cast would give 0.
  return int64_t(std::floor((v - first) / step + 0.5));
}

// Whether the distance of (a, b) from the origin, taken to the nearest
// integer, is at most n.
bool within_rounded(int a, int b, int n) {
  // Rounding widens the disc slightly. For n = 7 the point (5, 5) at 7.07 and (7, 2) at 7.28 are
  // in, while (7, 3) at 7.62 rounds to 8 and is out.
  return std::lround(std::sqrt(double(a) * a + double(b) * b)) <= n;
}

}  // namespace

CCutOverlapCalculator::CCutOverlapCalculator(const GelSpots* spots, const GelImage* image, float radius)
    : m_spots(spots), m_image(image), m_radius(radius) {
  if (!spots || !image || radius == 0) throw CTLException(kCutOverlapFailText);
}

// Works in two passes, since a share needs the total of all reached spots. Earlier results are
// kept, so calls for several centres collect in one list.
void CCutOverlapCalculator::mComputeOverlaps(const CRealPoint& centre, float min_share) {
  m_centre = centre;
  struct Reached {
    int32_t spot;
    double overlap;
    double distance2;
  };
  std::vector<Reached> reached;
  double total = 0;
  double nearest2 = INFINITY;
  const GelSpots& gs = *m_spots;
  for (int i = 0; i < gs.totspots; ++i) {
    const float x0 = gs.xcrd[i], y0 = gs.ycrd[i];
    const float ex = kSpotReachWidths * gs.xsig[i], ey = kSpotReachWidths * gs.ysig[i];
    // Taking the smaller and larger end keeps the box valid even for a negative width. A spot at x
    // 100 with xsig 4 is looked at for centres from 80 to 120.
    const float left = std::min(x0 - ex, x0 + ex), right = std::max(x0 - ex, x0 + ex);
    const float bottom = std::min(y0 - ey, y0 + ey), top = std::max(y0 - ey, y0 + ey);
    if (centre.m_x < left || centre.m_x > right || centre.m_y < bottom || centre.m_y > top) continue;
    const bool outlined = gs.saveLasso && gs.saveLasso[i];
    const double overlap = outlined ? mOutlineOverlap(i) : mGaussianOverlap(i);
    // Written as a negation so that a result that is not a number is skipped too.
    if (!(overlap > 0)) continue;
    const double dx = double(centre.m_x) - x0, dy = double(centre.m_y) - y0;
    const double d2 = dx * dx + dy * dy;
    reached.push_back({i, overlap, d2});
    total += overlap;
    nearest2 = std::min(nearest2, d2);
  }
  if (!(total > 0)) return;
  for (const Reached& r : reached) {
    const double share = r.overlap / total;
    // Spots dropped here still count in the total. Overlaps of 30 and 10 give shares 0.75 and
    // 0.25; with min_share 0.3 the first stays at 0.75. The nearest spot can be dropped as well,
    // and then no record of this disc is marked nearest.
    if (share < min_share) continue;
    // The exact comparison works because nearest2 is a copy of one of these distances. Spots
    // equally near are all marked.
    m_results.push_back({r.spot, float(r.overlap), float(share), centre.m_x, centre.m_y, r.distance2 == nearest2});
  }
}

double CCutOverlapCalculator::mGaussianOverlap(int i) const {
  const GelSpots& gs = *m_spots;
  // The grid runs from -7 to 7 steps on both axes, and each point stands for a square of side h. A
  // radius of 3.5 gives h = 0.5 and an area of 0.25 per point.
  const double h = double(m_radius) / kGridSteps;
  const double cx = double(m_centre.m_x) - gs.xcrd[i], cy = double(m_centre.m_y) - gs.ycrd[i];
  const double sx = gs.xsig[i], sy = gs.ysig[i], height = gs.hgt[i];
  double sum = 0;
  for (int m = kGridSteps; m >= -kGridSteps; --m)
    for (int n = kGridSteps; n >= -kGridSteps; --n) {
      if (!within_rounded(m, n, kGridSteps)) continue;
      // The exponent has no factor of one half, so the model falls to 1/e of its height at a
      // distance of one xsig or ysig.
      const double X = (h * m + cx) / sx, Y = (h * n + cy) / sy;
      sum += height * std::exp(-(X * X + Y * Y));
    }
  return sum * h * h;
}

double CCutOverlapCalculator::mOutlineOverlap(int i) const {
  const GelSpots& gs = *m_spots;
  const CLasso* outline = gs.saveLasso ? gs.saveLasso[i] : nullptr;
  if (!outline || !m_image->pixels || gs.xinc == 0 || gs.yinc == 0) return 0;
  const double r = m_radius;
  const int64_t px = pixel_index(m_centre.m_x, gs.fstx, gs.xinc);
  const int64_t py = pixel_index(m_centre.m_y, gs.fsty, gs.yinc);
  const int64_t pleft = pixel_index(m_centre.m_x - r, gs.fstx, gs.xinc);
  const int64_t pright = pixel_index(m_centre.m_x + r, gs.fstx, gs.xinc);
  const int64_t span = (pright - pleft) / 2;
  // A disc below one pixel in radius holds no pixel to integrate.
  if (span <= 0 || span > INT32_MAX / 2) return 0;
  // The radius in whole pixels, taken along x. With the centre on a pixel centre, xinc 0.1 and
  // radius 0.52, the edges lie 5 pixels to either side and n is 5.
  const int n = int(span);
  const int64_t nx = m_image->h.nxpix, ny = m_image->h.nypix;
  double sum = 0;
  for (int j = -n; j < n; ++j)
    for (int k = -n; k < n; ++k) {
      if (!within_rounded(j, k, n)) continue;
      const int64_t x = px + j, y = py + k;
      // The disc may reach past the image; this test must come before the pixel is read.
      if (x < 0 || y < 0 || x >= nx || y >= ny) continue;
      if (!outline->mContainsPixel(int32_t(x), int32_t(y))) continue;
      sum += m_image->pixels[y * nx + x];
    }
  const double scale = gs.hgt_to_den > 0 ? 1.0 / gs.hgt_to_den : kDefaultPixelScale;
  // Turns the pixel sum into an amount over world area, each pixel counting as a square of side r
  // / n.
  const double step = r / n;
  return sum * step * step * scale;
}

void CCutOverlapCalculator::mDrawOverlaps(vgc* g) const {
  const GelSpots& gs = *m_spots;
  for (const CCutOverlap& r : m_results) {
    if (!cut_overlap_is_shown(r.share)) continue;
    const int i = r.spot;
    vgi_set_color(g, CUT_OVERLAP_COLOR_DISC);
    vgi_world_circle(g, r.x, r.y, m_radius);
    vgi_set_color(g, CUT_OVERLAP_COLOR_SPOT);
    vgi_world_ellipse(g, gs.xcrd[i], gs.ycrd[i], std::fabs(gs.xsig[i]), std::fabs(gs.ysig[i]));
    if (!r.nearest) continue;
    const std::string label = cut_overlap_label(r.share);
    const Imgloc at = vgi_world_to_pixel(g, gs.xcrd[i], gs.ycrd[i]);
    const int half = vgi_text_width(g, label.c_str()) / 2;
    vgi_set_color(g, CUT_OVERLAP_COLOR_LABEL_BOX);
    // The label is measured in pixels but the box is filled in world units, so its corners are
    // converted through the current view. The box is drawn before the text, which it would
    // otherwise cover.
    const CRealPoint lo(CWindowPoint(at.x - half, at.y), g->view);
    const CRealPoint hi(CWindowPoint(at.x + half, at.y + g->font.height), g->view);
    vgi_world_fill_rect(g, lo.m_x, lo.m_y, hi.m_x, hi.m_y);
    vgi_set_color(g, CUT_OVERLAP_COLOR_LABEL);
    vgi_text_centered(g, at.x, at.y, label.c_str());
  }
}

bool cut_overlap_is_shown(float share) { return share > kCutOverlapShownLeast && share < kCutOverlapShownMost; }

std::string cut_overlap_label(float share) {
  // Rounds to the nearest 5 per cent: 0.52 gives 10.4 steps, so 10 and "~50%". A share of 0.98
  // becomes 100 and reads ">95%", and 0.02 becomes 0 and reads "<5%".
  const int c = kLabelStep * int(std::lround(double(share) * kLabelSteps));
  char text[16];
  if (c > kLabelMost)
    std::snprintf(text, sizeof text, ">%d%%", kLabelMost);
  else if (c < kLabelLeast)
    std::snprintf(text, sizeof text, "<%d%%", kLabelLeast);
  else
    std::snprintf(text, sizeof text, "~%d%%", c);
  return text;
}
