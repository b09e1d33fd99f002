// What detection does with a gel's spots once they are found: the
// synthetic Gaussian image and its maximum, the frame test of new spots,
// removing a spot with its outline, and cancelling duplicates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/exceptions.h"
#include "imaging/pixel_block_work.h"
#include "window/graphics/cursors.h"
#include "workset/items/wsitem.h"

namespace {

constexpr double kSynimMaxValue = 65535;
// Gaussians are drawn out to this many widths; beyond it they add nothing
// a 16-bit pixel can hold.
constexpr double kSynimReach = 4;
// Without an image, the maximum is taken this far above the highest spot.
constexpr double kSynimFallbackFactor = 1.5;
constexpr float kFrameMarginSteps = 5;

struct DetBusyCursor {
  DetBusyCursor() { vgi_busy_cursor(); }
  ~DetBusyCursor() { vgi_pop_cursor(); }
  DetBusyCursor(const DetBusyCursor&) = delete;
  DetBusyCursor& operator=(const DetBusyCursor&) = delete;
};

// The pixel value of a height, clipped to 16 bits.
double det_height_value(const GelSpots* gs, double height) {
  return std::min(kSynimMaxValue, std::max(0.0, height * gs->hgt_to_den));
}

// The height a rendered spot has: a combination's target shows the whole
// combination's quantity.
double det_render_height(const GelSpots* gs, int i) {
  if ((gs->set[i] & GSP_COMBINED) && gs->xsig[i] != 0 && gs->ysig[i] != 0)
    return gs->bstdpm[i] / (std::numbers::pi * gs->xsig[i] * gs->ysig[i]);
  return gs->hgt[i];
}

double det_highest_spot_value(const GelSpots* gs) {
  double top = 0;
  for (int i = 0; i < gs->totspots; ++i) top = std::max(top, det_height_value(gs, gs->hgt[i]));
  return top;
}

}  // namespace

uint16_t GelSpots::mRenderImage(uint16_t* pixels, int nx, int ny) const {
  if (!pixels || nx <= 0 || ny <= 0) return 0;
  const double step_x = xinc != 0 ? xinc : 1, step_y = yinc != 0 ? yinc : 1;
  // The reach of every spot that adds to the image, in spot order.
  struct Reach {
    int i = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double value = 0;
  };
  std::vector<Reach> reaches;
  for (int i = 0; i < totspots && set; ++i) {
    if (!(set[i] & GSP_VALID) || !(xsig[i] > 0) || !(ysig[i] > 0)) continue;
    const double value = det_height_value(this, det_render_height(this, i));
    if (!(value > 0)) continue;
    // Pixel centres lie at fstx + px * xinc; rows count from the bottom.
    const double cx = (xcrd[i] - fstx) / step_x, cy = (ycrd[i] - fsty) / step_y;
    const double rx = kSynimReach * xsig[i] / std::fabs(step_x), ry = kSynimReach * ysig[i] / std::fabs(step_y);
    // A spot wholly off the image, or one whose place or width the file
    // gives as no finite number, adds nothing (the comparisons fail on NaN).
    const double lo_x = std::floor(cx - rx), hi_x = std::ceil(cx + rx);
    const double lo_y = std::floor(cy - ry), hi_y = std::ceil(cy + ry);
    if (!(hi_x >= 0 && lo_x <= nx - 1 && hi_y >= 0 && lo_y <= ny - 1)) continue;
    reaches.push_back({i, int(std::max(0.0, lo_x)), int(std::min(double(nx - 1), hi_x)), int(std::max(0.0, lo_y)),
                       int(std::min(double(ny - 1), hi_y)), value});
  }
  // Rows are independent: each sums the spots over it in spot order (as
  // one pass over the spots would) in its worker's own row of floats.
  const unsigned workers = pixwork::row_threads();
  std::vector<std::vector<float>> sums(workers, std::vector<float>(std::size_t(nx)));
  std::vector<uint16_t> tops(std::size_t(ny), 0);
  const PixelProgress quiet;
  pixwork::RowProgress progress(quiet, ny);
  pixwork::parallel_rows(ny, workers, progress, [&](int py, unsigned worker) {
    std::vector<float>& row = sums[worker];
    std::fill(row.begin(), row.end(), 0.0f);
    for (const Reach& r : reaches) {
      if (py < r.y0 || py > r.y1) continue;
      const int i = r.i;
      const double ey = (fsty + py * step_y - ycrd[i]) / ysig[i];
      for (int px = r.x0; px <= r.x1; ++px) {
        const double ex = (fstx + px * step_x - xcrd[i]) / xsig[i];
        row[std::size_t(px)] += float(r.value * std::exp(-(ex * ex + ey * ey)));
      }
    }
    uint16_t* out = pixels + std::size_t(py) * std::size_t(nx);
    uint16_t top = 0;
    for (int px = 0; px < nx; ++px) {
      const float sum = row[std::size_t(px)];
      const double s = sum > 0 ? std::min<double>(sum, kSynimMaxValue) : 0.0;
      out[px] = uint16_t(std::lround(s));
      top = std::max(top, out[px]);
    }
    tops[std::size_t(py)] = top;
  });
  return *std::max_element(tops.begin(), tops.end());
}

uint16_t gsp_compute_synim_maxden(GelSpots* gs) {
  if (!gs) return 0;
  const double highest = det_highest_spot_value(gs);
  double result = 0;
  try {
    if (gs->gim_nxpix == 0 || gs->gim_nypix == 0) throw CTLException("HA");
    std::vector<uint16_t> image(std::size_t(gs->gim_nxpix) * gs->gim_nypix);
    const uint16_t top = gs->mRenderImage(image.data(), int(gs->gim_nxpix), int(gs->gim_nypix));
    result = std::max<double>(top, highest);
  } catch (const CTLException&) {
    result = kSynimFallbackFactor * highest;
  } catch (const std::bad_alloc&) {
    result = kSynimFallbackFactor * highest;
  }
  gs->synim_maxden = uint16_t(std::min(kSynimMaxValue, result));
  return gs->synim_maxden;
}

uint16_t GelSpots::mGetSynimMaxDen() {
  if (synim_maxden == 0) gsp_compute_synim_maxden(this);
  return synim_maxden;
}

bool gsp_point_inside_frame(const GelSpots* gs, const CRealPoint& point) {
  if (!gs) return false;
  const float mx = kFrameMarginSteps * std::fabs(gs->xinc), my = kFrameMarginSteps * std::fabs(gs->yinc);
  const float left = std::min(gs->fstx, gs->lasx), right = std::max(gs->fstx, gs->lasx);
  const float bottom = std::min(gs->fsty, gs->lasy), top = std::max(gs->fsty, gs->lasy);
  // Strictly inside: a point on the margin's edge is outside.
  return point.m_x > left + mx && point.m_x < right - mx && point.m_y > bottom + my && point.m_y < top - my;
}

int gsp_remove_spot_with_lasso(Wsitem* /*gel_image*/, GelSpots* gs, int spot) {
  if (spot == -1) return -1;
  if (!gs) return 0;
  DetBusyCursor busy;
  if (gs->mTestSpotFlags(spot, GSP_LASSO)) gs->mDeleteLassoOverlays(spot, false);
  gs->mRemoveSpot(spot, GSP_UNFIT);
  return 0;
}

int det_cancel_duplicates(GelSpots* gs) {
  if (!gs || !gs->set || gs->totspots < 2) return 0;
  const double step_x = gs->xinc != 0 ? std::fabs(gs->xinc) : 1;
  const double step_y = gs->yinc != 0 ? std::fabs(gs->yinc) : 1;
  auto usable = [gs](int i) {
    const uint32_t s = gs->set[i];
    return (s & GSP_VALID) && !(s & GSP_CANCELLED);
  };
  auto protected_spot = [gs](int i) { return (gs->set[i] & (kGspProtectedMask | GSP_COMBINED)) != 0; };
  // The lower spot of a pair goes, unless it is protected; then the other
  // goes unless it is protected too.
  auto cancel = [gs](int i) {
    gs->set[i] = (gs->set[i] & ~GSP_VALID) | GSP_CANCELLED;
  };
  std::vector<int> order(std::size_t(gs->totspots));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [gs](int a, int b) { return gs->xcrd[a] < gs->xcrd[b]; });
  int cancelled = 0;
  for (std::size_t a = 0; a < order.size(); ++a) {
    const int i = order[a];
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      if (!usable(i)) break;
      const int j = order[b];
      const double dx = (gs->xcrd[j] - gs->xcrd[i]) / step_x;
      if (dx > 1) break;
      if (!usable(j)) continue;
      const double dy = (gs->ycrd[j] - gs->ycrd[i]) / step_y;
      if (dx * dx + dy * dy > 1) continue;
      // The lower of the two, the later spot on equal heights.
      int low = gs->hgt[j] < gs->hgt[i] || (gs->hgt[j] == gs->hgt[i] && j > i) ? j : i;
      int high = low == i ? j : i;
      if (protected_spot(low)) std::swap(low, high);
      if (protected_spot(low)) continue;
      cancel(low);
      ++cancelled;
    }
  }
  if (gs->item) {
    char text[160];
    std::snprintf(text, sizeof text, "Cancel duplicates for %s", gs->name);
    std::string audit = text;
    audit += ": " + std::to_string(cancelled) + (cancelled == 1 ? " spot cancelled" : " spots cancelled");
    gs->item->mAuditText(audit.c_str());
  }
  if (cancelled > 0) gs->mSetChanged(true, kGspNoRedraw);
  return cancelled;
}
