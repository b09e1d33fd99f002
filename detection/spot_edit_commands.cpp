#include "detection/spot_edit_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "detection/busy_cursor.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gel_spots_services.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_details.h"
#include "detection/spot_detection.h"
#include "detection/spot_dialogs.h"
#include "foundation/coordinate_systems.h"
#include "numerics/profile.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kGseNoGelImage = "The gel image of these spots is not open.";
constexpr const char* kGseCannotFit = "Unable to fit spots.";
// How far a spot's Gaussian is followed along a profile, in widths.
constexpr double kGseProfileReach = 4.0;
// The start of a spot placed without a fit: its width in pixels, and the
// ring (pixels from its centre) whose lowest value is its background.
constexpr double kGseStartWidth = 2.0;
constexpr int kGseRingRadius = 8;
constexpr int kGseJointPasses = 2;
// The mouse tools run in image windows.
constexpr uint32_t kGseMouseFlags = uint32_t{CFR_EVERYBODY} | FUN_MOUSE_IMAGE1;

const char* gse_plural(int n) { return n == 1 ? "" : "s"; }

std::string gse_format(const char* format, int n) {
  char text[128];
  std::snprintf(text, sizeof text, format, n, gse_plural(n));
  return text;
}

void gse_audit(GelSpots* gs, const std::string& text) {
  if (gs && gs->item) gs->item->mAuditText(text.c_str());
}

// A spot placed without a fit (a click, a spot of an overlay) starts from
// the image: the value at its pixel over the lowest value of a ring around
// it, two pixels wide. A fit started far from the spot's height can settle
// on a broad low hump instead.
void gse_start_from_image(GelSpots* gs, ImageAccess& image, int i) {
  if (gs->hgt[i] > 0 && gs->xsig[i] > 0 && gs->ysig[i] > 0) return;
  int column = 0, row = 0;
  if (image.mRealToPixel(gs->xcrd[i], gs->ycrd[i], &column, &row) != 0) return;
  const int w = int(image.mPixelCounts().m_width), h = int(image.mPixelCounts().m_height);
  auto value = [&](int x, int y) -> double {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const void* r = image.mRow(y);
    if (!r) return 0;
    return image.mIsSixteenBit() ? static_cast<const uint16_t*>(r)[x] : static_cast<const uint8_t*>(r)[x];
  };
  image.mClaimBuffer(ACCESS_READ);
  const double centre = value(column, row);
  double low = centre;
  for (int d = -kGseRingRadius; d <= kGseRingRadius; ++d)
    for (double v : {value(column + d, row - kGseRingRadius), value(column + d, row + kGseRingRadius),
                     value(column - kGseRingRadius, row + d), value(column + kGseRingRadius, row + d)})
      low = std::min(low, v);
  image.mReleaseBuffer(false);
  const CRealPoint origin = image.mPixelToRealF(CRealPoint(0, 0)), one = image.mPixelToRealF(CRealPoint(1, 1));
  if (!(gs->hgt[i] > 0)) gs->hgt[i] = float(std::max(1.0, centre - low));
  if (!(gs->xsig[i] > 0)) gs->xsig[i] = float(kGseStartWidth * std::fabs(one.m_x - origin.m_x));
  if (!(gs->ysig[i] > 0)) gs->ysig[i] = float(kGseStartWidth * std::fabs(one.m_y - origin.m_y));
}

}  // namespace

int gsp_fit_spots_on_image(GelSpots* gs, ImageAccess& image, const std::vector<int>& spots) {
  if (spots.empty()) return 0;
  for (int i : spots) gse_start_from_image(gs, image, i);
  if (gsp_alloc_fit_buffers(gs, image) < 0) return -1;
  // Spots fitted together share their light: the first pass fits each with
  // the others as they were, the second with the others as now fitted.
  std::vector<char> ok(spots.size(), 0);
  const int passes = spots.size() > 1 ? kGseJointPasses : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (std::size_t k = 0; k < spots.size(); ++k)
      if (gsp_fit_single_spot(gs, image, spots[k])) ok[k] = 1;
  gsp_free_fit_buffers();
  const int fitted = int(std::count(ok.begin(), ok.end(), char(1)));
  // Quantities of combinations are the sums of their members'.
  pmat_update_comb_set(gs);
  return fitted;
}

namespace {

// A spot a fit may change: valid, with a quantity of its own (a lasso
// spot's is its overlay's).
bool gse_fittable(const GelSpots* gs, int i) {
  return gs->mIsValidSpot(i) && !gs->mTestSpotFlags(i, GSP_LASSO);
}

std::unique_ptr<ImageAccess> gse_pixels_of(Wsitem* gel_image_item) {
  GelImage* image = gel_image_item ? gel_image_item->mGetGelImage() : nullptr;
  return image ? det_access_of_gel_image(*image) : nullptr;
}

// Whether the point lies inside a valid spot's boundary: its outline when
// it has one, else the ellipse of its widths that the spot ellipses show.
bool gse_inside_spot(const GelSpots* gs, const CRealPoint& at) {
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    if (gs->mGetLasso(i)) {
      if (gs->mIsPixelInLasso(i, at)) return true;
      continue;
    }
    const double ax = kGspEllipseWidths * gs->xsig[i], ay = kGspEllipseWidths * gs->ysig[i];
    if (!(ax > 0) || !(ay > 0)) continue;
    const double dx = (at.m_x - gs->xcrd[i]) / ax, dy = (at.m_y - gs->ycrd[i]) / ay;
    if (dx * dx + dy * dy <= 1) return true;
  }
  return false;
}

// A new spot at the end of the columns, its slot cleared; -1 when the
// columns cannot grow (alerted unless quiet).
int gse_new_slot(GelSpots* gs, MatchSet* experiment, bool quiet) {
  if (!quiet) return gs->mMakeRoomForSpot(experiment);
  if (gs->totspots >= kGspMaxSpots) return -1;
  if (gs->totspots >= gs->allocspots) {
    const int wanted = gs->totspots + kGspGrowStep;
    if (gs->mResizeSpotArrays(wanted) != 0) return -1;
    if (experiment) gsp_experiment_services().mReserveMatchLists(experiment, wanted);
  }
  const int spot = gs->totspots++;
  gs->mClearSpot(spot);
  return spot;
}

int gse_add_spot(CommandRecord* record, bool quiet) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  auto refuse = [&](const char* message, const char* detail = nullptr) {
    if (!quiet) gsp_dialogs().mAlert(ALERT_ALERT, message, detail, c->placement);
    return -1;
  };
  const CRealPoint at(record->real.x, record->real.y);
  if (!gsp_point_inside_frame(gs, at)) return refuse("The cursor is outside the gel's detection area.");
  if (gse_inside_spot(gs, at)) return refuse("The cursor is inside a spot.");
  std::unique_ptr<ImageAccess> pixels = gse_pixels_of(gsp_gel_image_item_of(c->item));
  if (!pixels) return refuse(kGseCannotFit, kGseNoGelImage);
  std::optional<GspBusyScope> busy;
  if (!quiet) busy.emplace();
  const int k = gse_new_slot(gs, c->mset, quiet);
  if (k < 0) return -1;
  gs->xcrd[k] = gs->orig_xcrd[k] = at.m_x;
  gs->ycrd[k] = gs->orig_ycrd[k] = at.m_y;
  gs->set[k] = GSP_NORMAL | GSP_VALID | GSP_ADDED | GSP_UNFIT;
  gs->match_link[k] = kGspMatchLinkFill;
  gs->match_code[k] = kGspMatchCodeFill;
  if (gs->comb_link) gs->comb_link[k] = -1;
  if (gsp_fit_spots_on_image(gs, *pixels, {k}) != 1) {
    // Nothing is added where no spot fits.
    gs->mClearSpot(k);
    --gs->totspots;
    busy.reset();
    return refuse("No spot could be fitted at the cursor.");
  }
  gsp_build_xindex(gs);
  gs->mSetChanged(true, quiet ? kGspNoRedraw : kGspRedraw);
  char text[96];
  std::snprintf(text, sizeof text, "Spot added at (%.1f, %.1f)", double(gs->xcrd[k]), double(gs->ycrd[k]));
  gse_audit(gs, text);
  return 0;
}

}  // namespace

Wsitem* gsp_gel_image_item_of(Wsitem* item) {
  if (!item) return nullptr;
  if (item->mType() == WS_KIND_FILTERED) return item;
  return item->mFindRelated(WS_KIND_FILTERED, 0, 0);
}

int gsp_fit_gaussians(Wsitem* gel_image_item, GelSpots* gs, const Crdbox* box, int mode) {
  if (!gs || !gs->set) return -1;
  std::unique_ptr<ImageAccess> pixels = gse_pixels_of(gel_image_item);
  if (!pixels) return -1;
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (box) {
    x0 = std::min(box->first.x, box->last.x);
    x1 = std::max(box->first.x, box->last.x);
    y0 = std::min(box->first.y, box->last.y);
    y1 = std::max(box->first.y, box->last.y);
  }
  std::vector<int> spots;
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gse_fittable(gs, i)) continue;
    if (mode == GSP_FIT_PENDING && !gs->mTestSpotFlags(i, GSP_UNFIT)) continue;
    if (box && (gs->xcrd[i] < x0 || gs->xcrd[i] > x1 || gs->ycrd[i] < y0 || gs->ycrd[i] > y1)) continue;
    spots.push_back(i);
  }
  return gsp_fit_spots_on_image(gs, *pixels, spots);
}

int gsp_complete_pending_fits(Wsitem* gel_image_item, GelSpots* gs) {
  if (!gs || !gs->set) return -1;
  std::unique_ptr<ImageAccess> pixels = gse_pixels_of(gel_image_item);
  if (!pixels) return -1;
  gsp_build_neighbour_index(gs);
  std::vector<char> chosen(std::size_t(std::max<int>(gs->totspots, 0)), 0);
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mTestSpotFlags(i, GSP_UNFIT)) continue;
    if (gse_fittable(gs, i)) chosen[std::size_t(i)] = 1;
    for (int16_t j : gsp_spot_neighbours(gs, i))
      if (j >= 0 && j < gs->totspots && gse_fittable(gs, j)) chosen[std::size_t(j)] = 1;
  }
  std::vector<int> spots;
  for (int i = 0; i < gs->totspots; ++i)
    if (chosen[std::size_t(i)]) spots.push_back(i);
  const int fitted = gsp_fit_spots_on_image(gs, *pixels, spots);
  if (fitted < 0) return -1;
  // A removed spot's edit is done once its neighbours have its light.
  for (int i = 0; i < gs->totspots; ++i)
    if (!gs->mIsValidSpot(i) && gs->mTestSpotFlags(i, GSP_NO_DATA)) gs->mClearSpotFlags(i, GSP_UNFIT);
  gsp_update_quantity_limits(gs);
  return fitted;
}

int gsp_model_profile(std::unique_ptr<CProfile>* out, int direction, const crd_system& image, const Crdloc& point,
                      const GelSpots* gs) {
  if (!out || !gs || !gs->set || !gs->xcrd) return -1;
  const bool row = direction == GSP_PROFILE_ROW;
  const int count = int(row ? gs->gim_nxpix : gs->gim_nypix);
  if (count <= 0) return -1;
  auto profile = std::make_unique<CProfile>(0, count - 1);
  // The profile's line lies at the point's y (a row) or x (a column).
  const double across = row ? point.y : point.x;
  for (int i = 0; i < gs->totspots; ++i) {
    if (!gs->mIsValidSpot(i)) continue;
    const double s_along = row ? gs->xsig[i] : gs->ysig[i];
    const double s_across = row ? gs->ysig[i] : gs->xsig[i];
    if (!(s_along > 0) || !(s_across > 0)) continue;
    const double centre_along = row ? gs->xcrd[i] : gs->ycrd[i];
    const double d = (across - (row ? gs->ycrd[i] : gs->xcrd[i])) / s_across;
    if (std::fabs(d) > kGseProfileReach) continue;
    const double h = double(gs->hgt[i]) * std::exp(-d * d);
    for (int k = 0; k < count; ++k) {
      const double at = row ? crd_pixel_to_real_x(k, image) : crd_pixel_to_real_y(k, image);
      const double e = (at - centre_along) / s_along;
      if (std::fabs(e) <= kGseProfileReach) (*profile)[k] += h * std::exp(-e * e);
    }
  }
  *out = std::move(profile);
  return 0;
}

int cmd_add_spot(CommandRecord* record) { return gse_add_spot(record, record && record->code == GSP_CMD_ADD_SPOT_QUIET); }

int cmd_remove_spot(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  const int spot = gsp_spot_at_cursor(record, GSP_VALID, true);
  if (spot < 0) return -1;
  // Markers, annotated and reference spots stay as they are.
  if (gsp_notify_protected_mark(gs, spot, c->win)) return -1;
  gsp_remove_spot_with_lasso(gsp_gel_image_item_of(c->item), gs, spot);
  gs->mSetChanged(true, kGspRedraw);
  char text[64];
  std::snprintf(text, sizeof text, "Spot %d removed", spot);
  gse_audit(gs, text);
  return 0;
}

int cmd_quantify_edited_spots(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  const int fitted = gsp_complete_pending_fits(gsp_gel_image_item_of(c->item), gs);
  if (fitted < 0) {
    gsp_dialogs().mAlert(ALERT_ALERT, kGseCannotFit, kGseNoGelImage, c->placement);
    return -1;
  }
  gs->mSetChanged(true, kGspRedraw);
  gsp_dialogs().mMessage(gse_format("%d edited spot%s fitted again.", fitted).c_str());
  if (fitted > 0) gse_audit(gs, gse_format("Quantify edited spots: %d spot%s", fitted));
  return 0;
}

int cmd_gaussian_fit(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_GAUSSIAN_LOADED);
  if (!c || !c->gel_spots) return -1;
  GelSpots* gs = c->gel_spots;
  Wsitem* gel_image = gsp_gel_image_item_of(c->item);
  if (!gel_image || !gel_image->mGetGelImage()) {
    gsp_dialogs().mAlert(ALERT_ALERT, kGseCannotFit, kGseNoGelImage, c->placement);
    return -1;
  }
  // From a mouse button a dragged box chooses the spots; a click, the
  // menu or a program's step fits the whole gel.
  Crdbox box{};
  const Crdbox* within = nullptr;
  if (record->origin == FUN_ORIGIN_MOUSE) {
    const GspRubberBand band = gsp_dialogs().mRubberBand(c->win, record->real, &box);
    if (band == GSP_BAND_CANCELLED) return -1;
    if (band == GSP_BAND_BOX) within = &box;
  }
  int fitted = 0;
  {
    GspBusyScope busy;
    fitted = gsp_fit_gaussians(gel_image, gs, within, GSP_FIT_REFIT);
  }
  if (fitted < 0) {
    gsp_dialogs().mAlert(ALERT_ALERT, kGseCannotFit, kGseNoGelImage, c->placement);
    return -1;
  }
  gs->mSetChanged(true, kGspRedraw);
  gsp_dialogs().mMessage(gse_format("%d spot%s fitted.", fitted).c_str());
  gse_audit(gs, gse_format(within ? "Gaussian fit of %d spot%s in a box" : "Gaussian fit of %d spot%s", fitted));
  return 0;
}

void gsp_install_edit_commands() {
  skel_add_command_handler({GSP_CMD_GAUSSIAN_FIT, &cmd_gaussian_fit, kGseMouseFlags});
  skel_add_command_handler({GSP_CMD_REMOVE_SPOT, &cmd_remove_spot, kGseMouseFlags});
  skel_add_command_handler({GSP_CMD_ADD_SPOT, &cmd_add_spot, kGseMouseFlags});
  skel_add_command_handler({GSP_CMD_ADD_SPOT_QUIET, &cmd_add_spot, kGseMouseFlags});
  skel_add_command_handler({GSP_CMD_QUANTIFY_EDITED, &cmd_quantify_edited_spots, kGseMouseFlags});
}
