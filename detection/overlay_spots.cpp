/*
 * Keeps the lasso spots of a gel in step with the free-hand overlays on its gel image and scan
 * items. A change arrives at one of the two watch functions, and both pass it to
 * ovs_overlays_changed. That clears a mark on the spots, sends the overlays through
 * gsp_replace_spots, which marks the spot an outline already has or makes a new one, copies new
 * outlines to the other item and finally removes lasso spots left unmarked. A spot and an overlay
 * belong together when their lassos compare equal. The overlay access, the fitter and the deletion
 * service sit in one shared state.
 */
#include "detection/overlay_spots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/gsp_item.h"
#include "detection/lasso.h"
#include "detection/spot_dialogs.h"
#include "foundation/exceptions.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kOvsTag = "HA";
constexpr double kOvsPi = 3.14159265358979323846;

// The lasso overlay deletion of the gel spots.
class LassoOverlayServices : public GspOverlayServices {
 public:
  void mDeleteLassoOverlays(GelSpots* gs, int spot, bool refresh_all) override {
    gsp_delete_lasso_overlays(gs, spot, refresh_all);
  }
};

struct OverlaySpotsState {
  GspOverlayAccess fallback;
  GspOverlayAccess* current = nullptr;
  gsp_single_fit_fn fit = nullptr;
  LassoOverlayServices services;
};
// Built on first use, so the setters do not depend on the order in which static objects are
// initialised. The fallback and services objects inside it live until the program ends, which lets
// their addresses be handed out.
OverlaySpotsState& ovs_state() {
  static OverlaySpotsState s;
  return s;
}

Wsitem* ovs_related(const GelSpots* gs, int32_t kind) {
  return gs && gs->item ? gs->item->mFindRelated(kind, 0, 0) : nullptr;
}

// The two corners may come in either order and both bounds count as inside: corners at x 30 and x
// 10 accept 10 to 30.
bool ovs_pixel_in(const Imgbox& r, int x, int y) {
  return x >= std::min(r.first.x, r.last.x) && x <= std::max(r.first.x, r.last.x) &&
         y >= std::min(r.first.y, r.last.y) && y <= std::max(r.first.y, r.last.y);
}

// Deletes the overlays carrying a lasso from the gel image and scan items,
// as long as a pass still finds one.
void ovs_delete_overlays_with(const GelSpots* gs, const CLasso& lasso, bool refresh_all) {
  GspOverlayAccess& access = gsp_overlay_access();
  Wsitem* items[] = {ovs_related(gs, WS_KIND_FILTERED), ovs_related(gs, WS_KIND_SCAN)};
  // A call deletes one overlay per item, so equal lassos need several passes. With two on the gel
  // image and one on the scan, pass one deletes one from each, pass two the last, and pass three
  // finds none and ends the loop. The access must therefore return true only after a real
  // deletion.
  for (bool deleted = true; deleted;) {
    deleted = false;
    for (Wsitem* item : items)
      if (item && access.mDeleteOverlayWithLasso(item, lasso)) deleted = true;
  }
  if (!refresh_all) return;
  for (Wsitem* item : items)
    if (!item || !access.mRefreshOverlays(item)) break;
}

PlacementDesc ovs_placement(Wsitem* item) {
  PlacementDesc p{};
  p.mClear();
  if (Gvrwin* w = item ? ws_item_window(item) : nullptr) place_centre_on(&p, w);
  else p.mCentreOnScreen();
  return p;
}

// The overlays' changes reach the gel spots of the same gel: `source` holds
// the overlays, `copy_to` receives those that became spots.
void ovs_overlays_changed(int event, Wsitem* source, Wsitem* gel_image_item, Wsitem* copy_to) {
  if (event != GSP_WATCH_EVENT_CHANGED || !source || !gel_image_item) return;
  GelImage* image = gel_image_item->mGetGelImage();
  Wsitem* spots_item = source->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  GelSpots* gs = spots_item ? spots_item->mGetGelSpots() : nullptr;
  GspOverlayAccess& access = gsp_overlay_access();
  if (!image || !gs || !access.mHasOverlayList(source)) return;
  // GSP_EDIT_SET serves as the "still has an overlay" mark. It has to be cleared on the spots
  // before the loop, or a spot whose overlay has gone would keep an old mark and survive
  // gsp_remove_stale_lasso_spots.
  gsp_clear_set_bits(gs, GSP_EDIT_SET);
  bool changed = false;
  for (GspOverlay* overlay : access.mOverlays(source)) {
    if (!overlay) continue;
    bool cancelled = false;
    const bool made = gsp_replace_spots(gs, image, *overlay, GSP_EDIT_SET, GSP_UNFIT, true, &cancelled);
    if (cancelled) {
      // The overlays after this one were not looked at: their spots are not
      // marked kept, so nothing may be removed as stale now.
      overlay->mMarkRefused();
      return;
    }
    if (made) {
      // Only an outline that made a new spot is mirrored. gsp_add_lasso_overlay skips an item that
      // already holds an equal lasso, so the same outline does not pile up there.
      if (copy_to) gsp_add_lasso_overlay(copy_to, overlay);
      changed = true;
    }
  }
  if (gsp_remove_stale_lasso_spots(gs)) changed = true;
  if (!changed) return;
  // gsp_replace_spots walks xindex, so the indexes are rebuilt after spots were added or removed
  // and before the redraw.
  gs->mRebuildIndexes(false);
  gs->mSetChanged(true, kGspRedraw);
  if (ws_item_in_experiment(spots_item)) access.mRefreshDerivedSpots(spots_item);
}

}  // namespace

GspOverlayAccess& gsp_overlay_access() {
  OverlaySpotsState& s = ovs_state();
  return s.current ? *s.current : s.fallback;
}

void gsp_set_overlay_access(GspOverlayAccess* access) { ovs_state().current = access; }

void gsp_set_single_fit(gsp_single_fit_fn fit) { ovs_state().fit = fit; }

bool gsp_replace_spots(GelSpots* gs, GelImage* image, const GspOverlay& overlay, uint32_t keep_bits,
                       uint32_t remove_bits, bool confirm, bool* cancelled) {
  if (cancelled) *cancelled = false;
  const CLasso* lasso = overlay.mLasso();
  if (!gs || !image || !lasso) return false;
  const Imgbox r = overlay.mPixelBounds();
  const int left = std::min(r.first.x, r.last.x), right = std::max(r.first.x, r.last.x);
  const int bottom = std::min(r.first.y, r.last.y), top = std::max(r.first.y, r.last.y);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  gim_pixel_to_real(image, left, bottom, &x0, &y0);
  gim_pixel_to_real(image, right, top, &x1, &y1);
  bool has_spot = false;
  std::vector<int> covered;
  if (gs->totspots > 0 && gs->xindex) {
    // In this block right is a real coordinate and hides the pixel column of the same name, which
    // the shape calculation further down uses again.
    const float right = std::max(x0, x1);
    // xindex lists the spots by rising x, so the walk starts at the outline's left edge and stops
    // at the first spot beyond its right edge. The exact tests are then made in pixels.
    for (int p = gsp_xindex_lookup(gs, std::min(x0, x1)); p < gs->totspots; ++p) {
      const int j = gs->xindex[p];
      if (gs->xcrd[j] > right) break;
      if (!(gs->set[j] & GSP_VALID)) continue;
      int px = 0, py = 0;
      if (gim_real_to_pixel(image, gs->xcrd[j], gs->ycrd[j], &px, &py) != 0) continue;
      if (!ovs_pixel_in(r, px, py)) continue;
      const CLasso* own = gs->mGetLasso(j);
      // This spot was already made from the same outline. It receives keep_bits, which carries it
      // through the stale pass, and has_spot prevents a second one.
      if (own && *own == *lasso) {
        gs->set[j] |= keep_bits;
        has_spot = true;
        break;
      }
      if (overlay.mContainsPixel(px, py)) covered.push_back(j);
    }
  }
  if (!covered.empty()) {
    Wsitem* gel_image_item = image->item;
    if (gel_image_item) gel_image_item->mExposeWatchingWindows();
    if (confirm) {
      char text[160];
      const int n = int(covered.size());
      std::snprintf(text, sizeof text, "%d spot%s will be replaced.  Do you want to continue?", n, n == 1 ? "" : "s");
      const PlacementDesc where = ovs_placement(gel_image_item);
      if (!gsp_dialogs().mAskYesNo("Replace existing spots?", text, &where)) {
        if (cancelled) *cancelled = true;
        return false;
      }
    }
    // Only now, with the answer given, do the covered lasso spots lose
    // their overlays.
    for (int j : covered) {
      // The overlays go first because they are looked up through the spot's lasso. The loop relies
      // on mRemoveSpot leaving the numbers of the other covered spots unchanged.
      if (gs->set[j] & GSP_LASSO) gsp_delete_lasso_overlays(gs, j, false);
      gs->mRemoveSpot(j, remove_bits);
    }
  }
  if (has_spot) return false;
  const int i = gs->mMakeRoomForSpot(nullptr);
  if (i < 0) return false;
  gs->mSetLasso(i, lasso);
  const Imgloc ref = overlay.mReferencePixel();
  float x = 0, y = 0;
  if (gim_pixel_to_real(image, ref.x, ref.y, &x, &y) != 0) throw CTLException(kOvsTag);
  gs->orig_xcrd[i] = gs->xcrd[i] = x;
  gs->orig_ycrd[i] = gs->ycrd[i] = y;
  bool fitted = false;
  if (gsp_single_fit_fn fit = ovs_state().fit) {
    // The fitter runs only while the pixels are claimed, and each successful claim is released
    // again. A failed claim just leaves fitted false, so the shape comes from the overlay.
    if (image->mClaimPixels(false) == 0) {
      fitted = fit(gs, image, i);
      image->mReleasePixels(false, false);
    }
  }
  const double q = overlay.mVolume() * GSP_OVERLAY_VOLUME_SCALE;
  gs->bstdpm[i] = gs->added_dpm[i] = float(q);
  gs->pixel_ratio[i] = 0;
  // A fit that reports success with a zero width counts as failed too. A Gaussian h exp(-(x/sx)^2
  // - (y/sy)^2) holds pi * h * sx * sy, and the factor a cancels in the product of the widths.
  // With height 50 and q about 2513, area is 4, and pi * 50 * 4 * 4 gives q back.
  if (!fitted || gs->xsig[i] == 0 || gs->ysig[i] == 0) {
    const double w = right - left + 1, h = top - bottom + 1;
    const double a = w / h;
    double height = overlay.mHeight();
    double area;
    if (height > 0) {
      area = std::sqrt(q / (height * kOvsPi));
    } else {
      // Without a height the widths follow the outline's box and the height
      // the volume, so that the Gaussian still holds the quantity.
      area = std::sqrt(w * h) / 2;
      height = area > 0 ? q / (area * area * kOvsPi) : 0;
    }
    gs->hgt[i] = float(height);
    gs->xsig[i] = float(a * area);
    gs->ysig[i] = float(area / a);
  }
  // Assigned, not or-ed, so bits set earlier on this spot, for instance by the fitter, do not
  // remain. From the watches keep_bits is GSP_EDIT_SET, which protects the new spot from the stale
  // pass that follows.
  gs->set[i] = keep_bits | GSP_OVERLAY_SPOT_BITS;
  gs->lappct[i] = gs->xlocval[i] = gs->ylocval[i] = 0;
  gs->fitval[i] = kGspManualFitValue;
  gs->qual[i] = kGspManualQuality;
  gs->mSetChanged(true, kGspNoRedraw);
  return true;
}

void gsp_replace_spots_from_overlays(GelSpots* gs, Wsitem* gel_image_item, bool confirm) {
  if (!gs || !gel_image_item) return;
  GelImage* image = gel_image_item->mGetGelImage();
  for (GspOverlay* overlay : gsp_overlay_access().mOverlays(gel_image_item)) {
    bool cancelled = false;
    // A refusal skips this overlay only and the loop goes on, whereas ovs_overlays_changed stops
    // at the first refusal.
    if (overlay) gsp_replace_spots(gs, image, *overlay, 0, GSP_CANCELLED, confirm, &cancelled);
  }
  gs->mSetChanged(true, kGspNoRedraw);
}

bool gsp_remove_stale_lasso_spots(GelSpots* gs) {
  bool removed = false;
  for (int i = 0; gs && i < gs->totspots; ++i) {
    // This is meaningful only after the marks were cleared and every overlay was gone through;
    // otherwise spots that still have an overlay would be removed as well.
    if (!(gs->set[i] & GSP_LASSO) || (gs->set[i] & GSP_EDIT_SET)) continue;
    gsp_delete_lasso_overlays(gs, i, false);
    gs->mRemoveSpot(i, GSP_UNFIT);
    removed = true;
  }
  return removed;
}

GspOverlay* gsp_find_lasso_overlay(Wsitem* item, const CLasso& lasso) {
  if (!item) return nullptr;
  for (GspOverlay* o : gsp_overlay_access().mOverlays(item))
    if (o && o->mLasso() && *o->mLasso() == lasso) return o;
  return nullptr;
}

void gsp_delete_lasso_overlays(GelSpots* gs, int spot, bool refresh_all) {
  const CLasso* lasso = gs ? gs->mGetLasso(spot) : nullptr;
  if (!lasso) return;
  // The spot's lasso may go with the overlays; a copy stays to compare.
  std::unique_ptr<CLasso> copy(lasso->mClone());
  if (copy) ovs_delete_overlays_with(gs, *copy, refresh_all);
}

void gsp_add_lasso_overlay(Wsitem* item, const GspOverlay* overlay) {
  if (!item || !overlay || !overlay->mLasso()) return;
  if (gsp_find_lasso_overlay(item, *overlay->mLasso())) return;
  gsp_overlay_access().mAddOverlayCopy(item, *overlay);
}

void gsp_gel_image_overlays_changed(int event, Wsitem* g, void* owner) {
  if (!g) return;
  // The item is going away, so the owner has to drop its watch on it. The owner arrives as a plain
  // pointer and is used only if gsp_live_item still finds it.
  if (event == WS_EVENT_DESTROYED) {
    if (WsGspFileItem* item = gsp_live_item(owner)) item->mForgetWatched(g);
    return;
  }
  ovs_overlays_changed(event, g, g, g->mFindRelated(WS_KIND_SCAN, 0, 0));
}

void gsp_scan_overlays_changed(int event, Wsitem* scan, void* owner) {
  if (!scan) return;
  if (event == WS_EVENT_DESTROYED) {
    if (WsGspFileItem* item = gsp_live_item(owner)) item->mForgetWatched(scan);
    return;
  }
  // Overlay bounds are in gel image pixels, so the gel image item supplies the image even when the
  // overlays lie on the scan. It also receives the copies; without it nothing happens.
  Wsitem* gel_image_item = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
  ovs_overlays_changed(event, scan, gel_image_item, gel_image_item);
}

void gsp_install_overlay_spots() { gsp_set_overlay_services(&ovs_state().services); }
