#include "detection/gsp_display.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_formats.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_encoding.h"
#include "imaging/display_range.h"
#include "imaging/display_transforms.h"
#include "shell/file_opening.h"
#include "window/images/display_transform.h"
#include "window/graphics/cvgc.h"
#include "window/images/image_display.h"
#include "window/services/command_services.h"
#include "window/services/image_render_services.h"
#include "window/windows/event_handler.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/item_types.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"

namespace {

// The kinds of the gel's image, in the order they are looked for: the
// gel image the spots were found on, then the scans.
constexpr const char* kBackdropExtensions[] = {".gim", ".gsc", ".scn", ".tif", ".tiff"};

std::string stem_of(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The pixel counts of an item's picture; 0 x 0 for an item without one.
CImageSize pixel_counts(const Wsitem* item) {
  if (!item) return {};
  if (const ScanImage* s = item->mGetScanImage()) return CImageSize(uint32_t(s->h.nxpix), uint32_t(s->h.nypix));
  if (const GelImage* g = item->mGetGelImage()) return CImageSize(uint32_t(g->h.nxpix), uint32_t(g->h.nypix));
  return {};
}

CImageSize spots_counts(WsGspFileItem* item) {
  try {
    ImageAccess access(item);
    return access.mPixelCounts();
  } catch (const CTLException&) {
    return {};
  }
}

bool fits(const Wsitem* image, const CImageSize& want) {
  const CImageSize n = pixel_counts(image);
  return n.m_width > 0 && n.m_width == want.m_width && n.m_height == want.m_height;
}

// A file beside the gel spots file, opened by its kind's own open hook
// outside the workset; null when it is not there or does not open.
std::unique_ptr<Wsitem> open_beside(const std::string& directory, const std::string& name) {
  if (!file_exists(path_join(directory, name).c_str())) return nullptr;
  const std::size_t dot = name.rfind('.');
  const DetectResult kind = ws_type_from_extension(name.c_str() + dot);
  try {
    std::unique_ptr<Wsitem> item(
        ws_open_file_of_type(kind.type, int16_t(kind.subtype), directory.c_str(), name.c_str()));
    if (item && !item->mGetScanImage() && !item->mGetGelImage()) item->mLoadData();
    return item;
  } catch (const CTLException& e) {
    dbg_printf("The gel image %s beside a gel spots file does not open: %s", name.c_str(), e.text());
    return nullptr;
  }
}

// The display state of a gel image: its own range when it has one, else
// the range of its values.
ImgState gel_image_state(const GelImage* image, const uint16_t* pixels, std::size_t count, uint32_t top) {
  ImgState state = image->h.imgstate;
  if (state.state & ImgState::FRACTIONS_SET) return state;
  const auto [low, high] = std::minmax_element(pixels, pixels + count);
  if (low != pixels + count && *low < *high) imgstate_set_range(&state, *low, *high, top);
  return state;
}

// Draws the gel's image under the spots, and the spots' outlines over it.
class BackdropRenderer : public PixelImageRenderer {
 public:
  BackdropRenderer(Gvrwin* window, vgc* g, const Imgbox& rect, bool from_store, Wsitem* backdrop)
      : PixelImageRenderer(window, g, rect, from_store), backdrop_(backdrop) {}

 protected:
  int mFormat(const Imgbox& box, bool put) override {
    return backdrop_->mGetScanImage() ? mFormatScan(box, put) : mFormatGelImage(box, put);
  }

 private:
  int mFormatScan(const Imgbox& box, bool put) {
    ImageAccess access(backdrop_);
    ImageReadClaim claim(&access);
    const ImgState state = backdrop_->mGetScanImage()->h.imgstate;
    std::unique_ptr<CTransform> t = access.mMakeTransform(state, gc_->kind);
    if (!t) throw CTLException("no display transform for the gel's image");
    const CImageSize n = access.mPixelCounts();
    return mFormatPixels(access.mPixels(), access.mIsSixteenBit() ? 16 : 8, int(n.m_width), int(n.m_height), t.get(),
                         box, put);
  }

  int mFormatGelImage(const Imgbox& box, bool put) {
    GelImage* image = backdrop_->mGetGelImage();
    if (image->mClaimPixels(false) != 0 || !image->pixels) throw CTLException("the gel's image has no pixels");
    struct Release {
      GelImage* image;
      ~Release() { image->mReleasePixels(false, false); }
    } release{image};
    const int width = image->h.nxpix, height = image->h.nypix;
    const uint32_t top = gim_table_mask(image);
    const ImgState state = gel_image_state(image, image->pixels, std::size_t(width) * std::size_t(height), top);
    std::unique_ptr<CTransform> t = transform_make(state, top, gc_->kind);
    if (!t) throw CTLException("no display transform for the gel's image");
    // A gel image holds densities: high values show dark.
    t->mSetNegative((state.state & ImgState::INVERTED) == 0);
    return mFormatPixels(image->pixels, 16, width, height, t.get(), box, put);
  }

  Wsitem* backdrop_;
};

// The spots' outlines over the gel's image, drawn with every redraw and
// expose of the window (tool marks are not kept in the background store);
// it goes with its item. It carries the spot ellipses' command code, so
// that command shows and hides them.
class GelSpotsOutlines : public CCrosshairsEventHandler {
 public:
  explicit GelSpotsOutlines(WsGspFileItem* item)
      : CCrosshairsEventHandler(kGspDisplayToolOwner, GSP_CMD_SHOW_ELLIPSES, "Gel spots outlines"), item_(item) {
    mWatchItem(item);
  }
  int draw(Gvrwin* window, vgc* g, const Imgbox& rect, int) override {
    SlotRecord* s = window ? window->mGetSlot(SLOT_CURRENT) : nullptr;
    if (!g || !s || s->item != item_ || !item_->mGetGelSpots() || !gsp_display_backdrop(item_)) return 0;
    spots_ = item_->mGetGelSpots();
    gc_ = g;
    mDrawOutlines(rect);
    return 0;
  }

 private:
  // Every valid spot's ellipse (its widths as the spot ellipses tool draws
  // them), placed through the spots' own pixel frame: the window's real
  // frame is the image's, whose unit the spots' coordinates need not share.
  void mDrawOutlines(const Imgbox& box) {
    ImageAccess spots(item_);
    const crd_system& im = gc_->view.image;
    CVgc v(gc_);
    v.mSetColor(gsp_ellipse_color());
    const CRealRect clip = box_rect(box);
    for (int j = 0; j < spots_->totspots; ++j) {
      if (!spots_->mIsValidSpot(j)) continue;
      const CRealPoint centre = spots.mRealToPixelF(CRealPoint(spots_->xcrd[j], spots_->ycrd[j]));
      const CRealPoint edge =
          spots.mRealToPixelF(CRealPoint(spots_->xcrd[j] + spots_->xsig[j], spots_->ycrd[j] + spots_->ysig[j]));
      const CRealPoint at(im.origin_x + centre.m_x * im.size_x, im.origin_y + centre.m_y * im.size_y);
      const CRealSize half(kGspEllipseWidths * std::fabs(edge.m_x - centre.m_x) * im.size_x,
                           kGspEllipseWidths * std::fabs(edge.m_y - centre.m_y) * im.size_y);
      if (at.m_x + half.m_width < clip.m_left || at.m_x - half.m_width > clip.m_right ||
          at.m_y + half.m_height < clip.m_bottom || at.m_y - half.m_height > clip.m_top)
        continue;
      v.mWorldEllipse(at, half, GSP_STYLE_OUTLINE);
    }
  }

  // The window box in the window's real frame.
  CRealRect box_rect(const Imgbox& box) const {
    Crdbox r{};
    crd_box_to_real_edges(&r, box, gc_->view.window);
    return CRealRect(std::max(r.first.y, r.last.y), std::min(r.first.x, r.last.x), std::max(r.first.x, r.last.x),
                     std::min(r.first.y, r.last.y));
  }

  WsGspFileItem* item_;
  GelSpots* spots_ = nullptr;
  vgc* gc_ = nullptr;
};

// The workset's renderer for every window, but the gel spots windows whose
// gel image is found. Everything else is the workset's.
class GelSpotsRender : public ImageRenderServices {
 public:
  ImageRenderServices* next = nullptr;

  std::unique_ptr<ImageRenderer> mMakeRenderer(Gvrwin* window, vgc* g, const Imgbox& rect, bool from_store) override {
    SlotRecord* s = window ? window->mGetSlot(SLOT_CURRENT) : nullptr;
    auto* item = s ? dynamic_cast<WsGspFileItem*>(s->item) : nullptr;
    if (item && item->mGetGelSpots())
      if (Wsitem* backdrop = gsp_display_backdrop(item))
        return std::make_unique<BackdropRenderer>(window, g, rect, from_store, backdrop);
    return next->mMakeRenderer(window, g, rect, from_store);
  }
  bool mSlotState(Gvrwin* w, int slot, ImgState* out) override { return next->mSlotState(w, slot, out); }
  bool mSetImgState(Gvrwin* w, const ImgState& state, bool notify, int slot) override {
    return next->mSetImgState(w, state, notify, slot);
  }
  bool mAutoState(Gvrwin* w, int slot, ImgState* state, const Imgbox* box) override {
    return next->mAutoState(w, slot, state, box);
  }
  std::string mPixelValueText(Gvrwin* w, int slot) override { return next->mPixelValueText(w, slot); }
  void mLabelColors(Gvrwin* w, int slot, int* tag, int* text_tag) override {
    next->mLabelColors(w, slot, tag, text_tag);
  }
  bool mSolidLabelBackground() override { return next->mSolidLabelBackground(); }
  bool mDeclinesOutputBox(Wsitem* item) override { return next->mDeclinesOutputBox(item); }
  bool mIsExperimentLike(Wsitem* item) override { return next->mIsExperimentLike(item); }
  int mPromptText(const char* title, const char* text, char* buffer, int length, Gvrwin* centre_on) override {
    return next->mPromptText(title, text, buffer, length, centre_on);
  }
  void mAlertShow(const char* message, const char* detail, Gvrwin* centre_on) override {
    next->mAlertShow(message, detail, centre_on);
  }
  bool mFitImage(Gvrwin* w, double aspect) override { return next->mFitImage(w, aspect); }
  void mRedisplay(Gvrwin* w) override { next->mRedisplay(w); }
  MemoryImage* mMemoryImage(const Wsitem* item) override { return next->mMemoryImage(item); }
};

GelSpotsRender& gel_spots_render() {
  static GelSpotsRender r;
  return r;
}

}  // namespace

std::vector<std::string> gsp_display_backdrop_names(const WsGspFileItem* item) {
  std::vector<std::string> names;
  if (!item) return names;
  std::vector<std::string> stems{stem_of(item->mGetFileName())};
  if (item->mName() != stems.front()) stems.push_back(item->mName());
  for (const std::string& stem : stems)
    for (const char* ext : kBackdropExtensions)
      if (!stem.empty()) names.push_back(stem + ext);
  return names;
}

Wsitem* gsp_display_backdrop(WsGspFileItem* item) {
  if (!item) return nullptr;
  const CImageSize want = spots_counts(item);
  for (Wsitem* w : {item->mWatchedGelImage(), item->mWatchedScan()})
    if (fits(w, want)) return w;
  if (Wsitem* own = item->mOwnBackdrop()) return own;
  if (item->mBackdropSearched() || item->mGetDirectory().empty()) return nullptr;
  item->mSetBackdropSearched();
  for (const std::string& name : gsp_display_backdrop_names(item)) {
    std::unique_ptr<Wsitem> opened = open_beside(item->mGetDirectory(), name);
    if (!opened || !fits(opened.get(), want)) continue;
    item->mKeepBackdrop(std::move(opened));
    return item->mOwnBackdrop();
  }
  return nullptr;
}

std::string gsp_display_backdrop_file(WsGspFileItem* item) {
  Wsitem* backdrop = gsp_display_backdrop(item);
  if (!backdrop || backdrop != item->mOwnBackdrop()) return {};
  // The file it was read from: a TIFF opened as a scan takes a scan's name.
  return backdrop->mGetSourcePath();
}

void gsp_display_shown(WsGspFileItem* item, Gvrwin* window) {
  if (!item || !item->mGetGelSpots() || !window || window->mGetSlot(SLOT_CURRENT)->item != item) return;
  // The window takes the handler, or deletes it when it has one of the
  // code already.
  if (gsp_display_backdrop(item)) window->mInstallEventHandler(new GelSpotsOutlines(item), true, nullptr, nullptr);
}

std::string gsp_display_open_note(Wsitem* opened) {
  auto* item = dynamic_cast<WsGspFileItem*>(opened);
  if (!item || item->mBackdropNoticeShown() || !item->mGetGelSpots() || gsp_display_backdrop(item)) return {};
  item->mSetBackdropNoticeShown();
  std::string looked;
  const std::vector<std::string> names = gsp_display_backdrop_names(item);
  // File names and folders are the file system's bytes, shown as texts.
  for (std::size_t i = 0; i < names.size(); ++i)
    looked += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + utf8_to_text(names[i]);
  return "The gel image of '" + item->mDisplayName() + "' was not found: " + looked + " in " +
         utf8_to_text(item->mGetDirectory()) + ".\nIts spots are shown on a plain background.\n";
}

void gsp_install_display() {
  file_open_add_note_hook(&gsp_display_open_note);
  GelSpotsRender& r = gel_spots_render();
  ImageRenderServices& current = image_render_services();
  if (&current == &r) return;
  r.next = &current;
  image_render_set_services(&r);
}
