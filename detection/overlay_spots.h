// Spots outlined by hand: a free-hand volume overlay drawn on the gel image
// or on the scan of a gel becomes a spot whose boundary is the overlay's
// lasso. The valid spots the outline covers are removed (after a
// confirmation), and the new spot takes its position from the overlay's
// reference point, its quantity from the overlay's volume and its shape
// from a single Gaussian fit. The gel spots item watches its gel image and
// scan items so that adding, changing or deleting overlays keeps the lasso
// spots in step.
//
// The overlays belong to a later subsystem; the spot tools reach them
// through GspOverlayAccess, whose default knows of no overlays.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/coordinates.h"

class CLasso;
class GelImage;
class GelSpots;
class Wsitem;

// The set word of a spot made from an overlay: "normal", "manually
// placed", "valid" and "lasso".
constexpr uint32_t GSP_OVERLAY_SPOT_BITS = 0x10000411;
// The item event on which the watches act (the item changed).
constexpr int GSP_WATCH_EVENT_CHANGED = 2;
// The overlay volume is kept in hundredths of the spot quantity.
constexpr double GSP_OVERLAY_VOLUME_SCALE = 100;

// One volume overlay as the spot tools see it.
class GspOverlay {
 public:
  virtual ~GspOverlay() = default;
  // The bounding rectangle in gel image pixels (bounds included).
  virtual Imgbox mPixelBounds() const = 0;
  virtual bool mContainsPixel(int x, int y) const = 0;
  // The lasso of the free-hand overlay behind it; null when none.
  virtual const CLasso* mLasso() const = 0;
  virtual Imgloc mReferencePixel() const = 0;
  virtual double mVolume() const = 0;
  // The height statistic of the overlay's pixels.
  virtual double mHeight() const = 0;
  // The overlay tool deletes an overlay the user refused.
  virtual void mMarkRefused() = 0;
};

class GspOverlayAccess {
 public:
  virtual ~GspOverlayAccess() = default;
  // Whether the item has an overlay data item (kind 26) with a list.
  virtual bool mHasOverlayList(Wsitem* /*item*/) { return false; }
  // Its overlays, in list order.
  virtual std::vector<GspOverlay*> mOverlays(Wsitem* /*item*/) { return {}; }
  // Deletes the item's first overlay whose lasso equals lasso; true when
  // one was deleted.
  virtual bool mDeleteOverlayWithLasso(Wsitem* /*item*/, const CLasso& /*lasso*/) { return false; }
  // Redraws the item's overlay tree; false without an overlay data item.
  virtual bool mRefreshOverlays(Wsitem* /*item*/) { return false; }
  // Adds a copy of the overlay to the item's root overlay group, making the
  // overlay data item when it is missing.
  virtual void mAddOverlayCopy(Wsitem* /*item*/, const GspOverlay& /*overlay*/) {}
  // Lets the experiment refresh the master spots derived from the gel spots.
  virtual void mRefreshDerivedSpots(Wsitem* /*gel_spots_item*/) {}
};

GspOverlayAccess& gsp_overlay_access();
// Null returns to the default; the caller keeps ownership.
void gsp_set_overlay_access(GspOverlayAccess* access);

// The single-Gaussian fit of a spot on the gel image's pixels (the
// detection's fitter); true when it fitted. Without one every fit fails
// and the spot's shape comes from the overlay.
using gsp_single_fit_fn = bool (*)(GelSpots* gs, GelImage* image, int spot);
void gsp_set_single_fit(gsp_single_fit_fn fit);

// Replaces the valid spots the overlay covers by one lasso spot; true when
// a spot was made. A refused confirmation sets cancelled and changes
// nothing: neither spots nor overlays.
bool gsp_replace_spots(GelSpots* gs, GelImage* image, const GspOverlay& overlay, uint32_t keep_bits,
                       uint32_t remove_bits, bool confirm, bool* cancelled);
// Every overlay of the gel image item through gsp_replace_spots (no
// question); then marks the spots changed.
void gsp_replace_spots_from_overlays(GelSpots* gs, Wsitem* gel_image_item, bool confirm);
// Removes the lasso spots that no overlay kept ("edit set" clear).
bool gsp_remove_stale_lasso_spots(GelSpots* gs);
GspOverlay* gsp_find_lasso_overlay(Wsitem* item, const CLasso& lasso);
// Deletes the overlays of the gel image and scan items of the gel that
// carry spot i's lasso.
void gsp_delete_lasso_overlays(GelSpots* gs, int spot, bool refresh_all);
void gsp_add_lasso_overlay(Wsitem* item, const GspOverlay* overlay);

// The watches the gel spots item keeps on its gel image and scan items.
void gsp_gel_image_overlays_changed(int event, Wsitem* gel_image_item, void* owner);
void gsp_scan_overlays_changed(int event, Wsitem* scan_item, void* owner);

// Makes the gel spots' lasso overlay deletion this module's.
void gsp_install_overlay_spots();
