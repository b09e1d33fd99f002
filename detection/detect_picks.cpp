/*
 * Works out detection settings from a spot the user points at in an image. A window's item gives
 * the pixels, a small square is cut out around the point, and the point is restated in the
 * square's own coordinates. That square and local point then feed two independent measurements:
 * the lowest sensitivity at which peak analysis still finds the spot, and the widths of a fit to
 * it. Both accept a result only if it lies within kDetExampleReach of the point.
 */
#include "detection/detect_picks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/peak_analysis.h"
#include "detection/spot_detection.h"
#include "detection/spot_edit_commands.h"
#include "foundation/unit_kinds.h"
#include "window/services/image_services.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// An access of 16-bit pixels whose real size is a tenth of its pixel counts
// counts one real unit a pixel.
constexpr float kDpkUnitsPerPixel = 0.1f;

}  // namespace

// Only compares addresses and never reads through the pointer, so a caller may pass one whose
// window has since closed.
bool det_window_alive(const Gvrwin* window) {
  if (!window) return false;
  for (Gvrwin* w : gfx_window_list(false))
    if (w == window) return true;
  // Members of window groups count as alive too, even when the list above does not hold them.
  for (const WindowGroup* g : gfx_window_groups())
    for (int i = 0; g && i < g->mCount(); ++i)
      if (g->mMember(i) == window) return true;
  return false;
}

// Null means there is nothing to measure: no window, no item, no image behind it, or another kind
// of item. Filtered and Gaussian items give the pixels of the gel image they belong to.
std::unique_ptr<ImageAccess> det_window_pixels(Gvrwin* window) {
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  if (!item) return nullptr;
  switch (item->mType()) {
    case WS_KIND_SCAN: return item->mGetScanImage() ? std::make_unique<ImageAccess>(item) : nullptr;
    case WS_KIND_FILTERED:
    case WS_KIND_GAUSSIAN: {
      Wsitem* gel = gsp_gel_image_item_of(item);
      GelImage* image = gel ? gel->mGetGelImage() : nullptr;
      return image ? det_access_of_gel_image(*image) : nullptr;
    }
    default: return nullptr;
  }
}

// Writes local only on success. Near an edge the square is cut short, not shifted: a point in
// column 0 gets x0 = 0 and only the columns to its right.
std::unique_ptr<ImageAccess> det_example_square(ImageAccess& image, const CRealPoint& at, CRealPoint* local) {
  int column = 0, row = 0;
  if (image.mRealToPixel(at.m_x, at.m_y, &column, &row) != 0) return nullptr;
  const int w = int(image.mPixelCounts().m_width), h = int(image.mPixelCounts().m_height);
  const int x0 = std::max(0, column - kDetExampleHalfSide), x1 = std::min(w - 1, column + kDetExampleHalfSide);
  const int y0 = std::max(0, row - kDetExampleHalfSide), y1 = std::min(h - 1, row + kDetExampleHalfSide);
  const int sw = x1 - x0 + 1, sh = y1 - y0 + 1;
  if (sw <= 0 || sh <= 0) return nullptr;
  auto square = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(uint32_t(sw), uint32_t(sh)),
                                              CRealSize(sw * kDpkUnitsPerPixel, sh * kDpkUnitsPerPixel));
  image.mClaimBuffer(ACCESS_READ);
  square->mClaimBuffer(ACCESS_WRITE);
  const bool sixteen = image.mIsSixteenBit();
  for (int y = y0; y <= y1; ++y) {
    const void* from = image.mRow(y);
    auto* to = static_cast<uint16_t*>(square->mRow(y - y0));
    if (!to) continue;
    for (int x = x0; x <= x1; ++x)
      to[x - x0] = !from ? 0 : sixteen ? static_cast<const uint16_t*>(from)[x] : static_cast<const uint8_t*>(from)[x];
  }
  square->mReleaseBuffer(true);
  image.mReleaseBuffer(false);
  // The point keeps its place within its pixel.
  const CRealPoint pixel = image.mRealToPixelF(at);
  *local = square->mPixelToRealF(CRealPoint(pixel.m_x - float(x0), pixel.m_y - float(y0)));
  return square;
}

bool det_peak_analysis_finds(ImageAccess& square, const CRealPoint& local, const DetectionParameters& set) {
  PeakAnalysis engine(PEAK_COORDS_IMAGE);
  if (det_run_peak_analysis(engine, square, nullptr, DET_MODE_WHOLE_IMAGE, set) < 0) return false;
  const PeakAnalysisSpot* spot = engine.mFindNearestSpot(local, nullptr);
  if (!spot) return false;
  return std::hypot(double(spot->mCentreX() - local.m_x), double(spot->mCentreY() - local.m_y)) <= kDetExampleReach;
}

// Returns 0 when even the highest sensitivity misses the spot, so callers must check for it before
// using the value. Each trial is a complete peak analysis of the square.
double det_faint_spot_sensitivity(ImageAccess& square, const CRealPoint& local, const DetectionParameters& set) {
  DetectionParameters trial = set;
  auto finds = [&](double s) {
    trial.sensitivity = float(s);
    return det_peak_analysis_finds(square, local, trial);
  };
  double low = kDetPickLowestSensitivity, high = kDetMaxSensitivity;
  if (finds(low)) return low;
  if (!finds(high)) return 0;
  // A higher sensitivity finds more: halve the ratio between a setting that
  // misses and one that finds.
  for (int k = 0; k < kDetPickSteps; ++k) {
    // The geometric mean halves the ratio: between 1 and 100 it tries 10, and if that finds the
    // spot, about 3.16 next.
    const double mid = std::sqrt(low * high);
    (finds(mid) ? high : low) = mid;
  }
  // high has always been seen to find the spot, while low has missed it.
  return high;
}

bool det_example_widths(ImageAccess& square, const CRealPoint& local, CRealPoint* sigma_pixels) {
  GelSpotsPtr gs(gsp_create());
  if (!gs || gs->mAllocSpotArrays(1, 0) < 0) return false;
  det_init_frame_from_image(gs.get(), square);
  gs->totspots = 1;
  gs->xcrd[0] = gs->orig_xcrd[0] = local.m_x;
  gs->ycrd[0] = gs->orig_ycrd[0] = local.m_y;
  gs->set[0] = GSP_NORMAL | GSP_VALID | GSP_UNFIT;
  if (gsp_fit_spots_on_image(gs.get(), square, {0}) != 1) return false;
  // Rejects a fit that has drifted away from the point, for instance onto a neighbouring spot.
  if (std::hypot(double(gs->xcrd[0] - local.m_x), double(gs->ycrd[0] - local.m_y)) > kDetExampleReach) return false;
  // One pixel's step in real units turns the widths into pixels: a sigma of 0.6 with a step of 0.2
  // gives 3.
  const CRealPoint origin = square.mPixelToRealF(CRealPoint(0, 0)), one = square.mPixelToRealF(CRealPoint(1, 1));
  *sigma_pixels = CRealPoint(gs->xsig[0] / std::fabs(one.m_x - origin.m_x), gs->ysig[0] / std::fabs(one.m_y - origin.m_y));
  return true;
}
