/*
 * Answers two service interfaces, the workset's and the context check's, straight from GelSpots.
 * Each answer is worked out at the call from the GelSpots passed in, and the two adapter classes
 * hold no data of their own. A null GelSpots is met with a neutral answer such as null, zero,
 * false or -1, and setters then do nothing. Callers reach these answers once the installer at the
 * end has run.
 */
#include "detection/gel_spots_install.h"

#include <algorithm>

#include "detection/gel_spots.h"
#include "shell/context_check.h"
#include "workset/services/gel_spots_services.h"
#include "workset/items/wsitem.h"

namespace {

// Spots without a fit are drawn and hit with widths of two.
constexpr float kInstallUnfitWidth = 2;

// Spot numbers run from 0 to totspots - 1: with 10 spots, 9 passes and 10 does not. The methods
// that read a spot's columns ask this first.
bool install_has_spot(const GelSpots* gs, int i) { return gs && gs->xcrd && i >= 0 && i < gs->totspots; }

class GelSpotsForWorkset : public WsGelSpotsServices {
 public:
  Wsitem* mItem(const GelSpots* gs) override { return gs ? gs->item : nullptr; }
  bool mGaussianImage(const GelSpots* gs, WsGaussianImage* out) override {
    if (!gs || !out) return false;
    out->nxpix = int32_t(gs->gim_nxpix);
    out->nypix = int32_t(gs->gim_nypix);
    out->img_size_x = gs->img_size_x;
    out->img_size_y = gs->img_size_y;
    out->pixel_x = gs->xinc;
    out->pixel_y = gs->yinc;
    out->height_to_density = gs->hgt_to_den;
    out->has_gel_record = gs->gel != nullptr;
    out->unit_code = gs->gel ? gs->gel->quan_units : 0;
    // The units field need not end in a terminator: strnlen stops at kGspUnitsTextSize, so a text
    // that fills the field is copied whole and nothing past it is read.
    out->units_text = gs->gel ? std::string(gs->gel->quan_units_text,
                                            strnlen(gs->gel->quan_units_text, kGspUnitsTextSize))
                              : std::string();
    out->id = uint64_t(gs->m_gspId);
    return true;
  }
  void mRenderImage(GelSpots* gs, uint16_t* pixels, int nx, int ny) override {
    if (gs) gs->mRenderImage(pixels, nx, ny);
    else WsGelSpotsServices::mRenderImage(gs, pixels, nx, ny);
  }
  double mSynimMaxDen(GelSpots* gs) override { return gs ? gs->mGetSynimMaxDen() : 0; }
  double mMaxQuantity(const GelSpots* gs) override { return gs ? gs->max_OD : 0; }
  void mSetMaxQuantity(GelSpots* gs, double value) override {
    if (gs) gs->max_OD = float(value);
  }
  int mPixelAtMaxQuantity(const GelSpots* gs) override { return gs ? gs->pix_at_max_OD : 0; }
  void mSetPixelAtMaxQuantity(GelSpots* gs, int value) override {
    // Clamped before the cast, which would otherwise wrap: 70000 is kept as 65535, not as 4464.
    if (gs) gs->pix_at_max_OD = uint16_t(std::clamp(value, 0, 0xffff));
  }
  int mDataCeiling(const GelSpots* gs) override { return gs ? gs->maxden : 0; }
  void mSetDataCeiling(GelSpots* gs, int value) override {
    if (gs) gs->maxden = uint16_t(std::clamp(value, 0, 0xffff));
  }
  std::string mDescription(const GelSpots* gs) override { return gs ? gs->mGetDescription() : ""; }
  void mSetDescription(GelSpots* gs, const char* text) override {
    if (gs) gs->mSetDescription(text);
  }
  // The pointer leads into the gel spots themselves, so it must not be used after they are
  // deleted.
  ImgState* mImgState(GelSpots* gs) override { return gs ? &gs->imgstate : nullptr; }
  void mSetChanged(GelSpots* gs) override {
    if (gs) gs->mSetChanged(true, kGspNoRedraw);
  }
  int mSpotCount(const GelSpots* gs) override { return gs ? gs->totspots : 0; }
  bool mSpotAt(const GelSpots* gs, int i, WsSpotPlace* out) override {
    if (!install_has_spot(gs, i) || !out) return false;
    *out = {gs->xcrd[i], gs->ycrd[i], gs->xsig ? gs->xsig[i] : 0, gs->ysig ? gs->ysig[i] : 0};
    return true;
  }
  // The stored first and last edges may run either way, so they are put in order: fsty 200 and
  // lasy 0 give a frame from 0 to 200.
  bool mFrame(const GelSpots* gs, Crdbox* out) override {
    if (!gs || !out) return false;
    *out = {{std::min(gs->fstx, gs->lasx), std::min(gs->fsty, gs->lasy)},
            {std::max(gs->fstx, gs->lasx), std::max(gs->fsty, gs->lasy)}};
    return true;
  }
};

class GelSpotsForContext : public SpotContextServices {
 public:
  Wsitem* mSpotsItem(GelSpots* gs) override { return gs ? gs->item : nullptr; }
  GelSpots* mItemGelSpots(const Wsitem* item) override { return item ? item->mGetGelSpots() : nullptr; }
  int mFindNearestSpot(GelSpots* gs, const Crdloc& point, const Crdloc& tolerance, uint32_t mask) override {
    // The search rounds the tolerance and takes distances strictly below it, so 3 reaches spots up
    // to 2 units away on each axis and 0.4 finds none. The final 0 excludes no flags.
    return gsp_find_nearest_spot(gs, point.x, point.y, tolerance.x, tolerance.y, mask, 0);
  }
  Crdloc mSpotPosition(GelSpots* gs, int i) override {
    if (!install_has_spot(gs, i)) return {0, 0};
    return {gs->xcrd[i], gs->ycrd[i]};
  }
  Crdloc mSpotExtent(GelSpots* gs, int i) override {
    if (!install_has_spot(gs, i)) return {0, 0};
    if ((gs->set[i] & GSP_UNFIT) || !gs->xsig || !gs->ysig) return {kInstallUnfitWidth, kInstallUnfitWidth};
    return {gs->xsig[i], gs->ysig[i]};
  }
};

struct GelSpotsInstallState {
  GelSpotsForWorkset workset;
  GelSpotsForContext context;
};

// The installer hands out plain addresses of these members, so they must outlive their users; a
// function static stays until the program ends.
GelSpotsInstallState& gel_spots_install_state() {
  static GelSpotsInstallState state;
  return state;
}

}  // namespace

void gsp_install_workset_services() {
  ws_set_gel_spots_services(&gel_spots_install_state().workset);
  ctx_set_spot_services(&gel_spots_install_state().context);
}
