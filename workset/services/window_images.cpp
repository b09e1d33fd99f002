// The window layer's images drawn from the workset's items: a window slot
// that shows an item holds the item's ImageAccess, through which the
// renderer claims the pixels and the display transform of the image
// processing turns them into display pixels. The slot's display state, the
// automatic contrast (the image histogram of the visible part) and the
// image header come from the same access object.
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "window/images/image_display.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_types.h"
#include "workset/gel_images/gel_image.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"
#include "workset/scans/scan_image.h"
#include "workset/services/scan_services.h"
#include "workset/workset_install.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

SlotRecord* shown_slot(Gvrwin* window, int number) {
  if (!window) return nullptr;
  SlotRecord* s = window->mGetSlot(number);
  return s->item || s->access ? s : nullptr;
}

// Draws the pixels of a slot's access object, claimed for the time of the
// drawing.
class AccessRenderer : public PixelImageRenderer {
 public:
  AccessRenderer(Gvrwin* window, vgc* g, const Imgbox& rect, bool from_store, ImageAccess* access,
                 const ImgState& state)
      : PixelImageRenderer(window, g, rect, from_store), access_(access), state_(state) {}

 protected:
  int mFormat(const Imgbox& box, bool put) override {
    ImageReadClaim claim(access_);
    const bool four = mFourBytes();
    // The source's transform shows the image the way round it was scanned.
    std::unique_ptr<CTransform> t = access_->mMakeTransform(state_, gc_->kind);
    if (!t)
      t = std::make_unique<CTransform>(state_, four ? 4 : 1,
                                       four ? nullptr : vgi_gamma_table(false));
    const CImageSize counts = access_->mPixelCounts();
    return mFormatPixels(access_->mPixels(), access_->mIsSixteenBit() ? 16 : 8,
                         int(counts.m_width), int(counts.m_height), t.get(), box, put);
  }

 private:
  ImageAccess* access_;
  ImgState state_;
};

class WorksetImageRender : public ImageRenderServices {
 public:
  std::unique_ptr<ImageRenderer> mMakeRenderer(Gvrwin* window, vgc* g, const Imgbox& rect,
                                               bool from_store) override {
    SlotRecord* s = shown_slot(window, SLOT_CURRENT);
    if (!s || !s->access) return ImageRenderServices::mMakeRenderer(window, g, rect, from_store);
    return std::make_unique<AccessRenderer>(window, g, rect, from_store, s->access, s->state);
  }
  bool mSlotState(Gvrwin* window, int slot, ImgState* out) override {
    SlotRecord* s = shown_slot(window, slot);
    if (!s || !s->access) return ImageRenderServices::mSlotState(window, slot, out);
    *out = s->state;
    return true;
  }
  bool mSetImgState(Gvrwin* window, const ImgState& state, bool notify, int slot) override {
    SlotRecord* s = shown_slot(window, slot);
    if (!s || !s->access) return ImageRenderServices::mSetImgState(window, state, notify, slot);
    return window->mSetImgState(state, notify, slot);
  }
  bool mAutoState(Gvrwin* window, int slot, ImgState* state, const Imgbox* box) override {
    SlotRecord* s = shown_slot(window, slot);
    if (!s || !s->access) return ImageRenderServices::mAutoState(window, slot, state, box);
    try {
      ImageHistogram histogram(s->access);
      if (box)
        histogram.mCompute(*box);
      else
        histogram.mComputeAll();
      return s->access->mAutoRange(state, histogram) == 0;
    } catch (const CTLException&) {
      return false;
    }
  }
  std::string mPixelValueText(Gvrwin* window, int slot) override {
    if (!shown_slot(window, slot)) return ImageRenderServices::mPixelValueText(window, slot);
    return window->mSlotTitle(slot);
  }
};

// The view lays an image over the world from 0 to 100 times its physical
// size: given in centimetres, the world counts tenths of a millimetre, as
// the images' own geometry does (ImageAccess, scans, gel images, spots).
constexpr float kCentimetresPerMillimetre = 0.1f;

class WorksetImages : public ImageServices {
 public:
  bool mItemHeader(const Wsitem* item, ImageHeader* out) override {
    if (const ScanImage* scan = item ? item->mGetScanImage() : nullptr) {
      *out = {scan->h.nxpix, scan->h.nypix, scan->h.img_size_x * kCentimetresPerMillimetre,
              scan->h.img_size_y * kCentimetresPerMillimetre};
      return true;
    }
    if (const GelImage* gel = item ? item->mGetGelImage() : nullptr) {
      *out = {gel->h.nxpix, gel->h.nypix, gel->h.img_size_x * kCentimetresPerMillimetre,
              gel->h.img_size_y * kCentimetresPerMillimetre};
      return true;
    }
    // A Gaussian image has no scan: its access object knows its frame. A
    // window without it has no image system and shows nothing at all.
    if (item && item->mGetGelSpots()) {
      try {
        ImageAccess access(const_cast<Wsitem*>(item));
        const CImageSize n = access.mPixelCounts();
        const CRealSize cm = access.mImageSizeCm();
        if (n.m_width > 0 && n.m_height > 0) {
          *out = {int32_t(n.m_width), int32_t(n.m_height), cm.m_width, cm.m_height};
          return true;
        }
      } catch (const CTLException&) {
        // No frame to show.
      }
    }
    return ImageServices::mItemHeader(item, out);
  }
  // A tile given the view of a file item is opened on it: the item's kind
  // gives it its context menu and the item's data children their handlers.
  void mViewAttached(Gvrwin* window) override {
    if (!window || window->mType() != WT_TILE) return;
    Wsitem* item = gvrwin_slot_item(window);
    if (item && item->mHasTypeFlag(TF_FILE)) item->mInstallContextMenus(window);
  }
};

struct WindowImages {
  WorksetImageRender render;
  WorksetImages images;
};

WindowImages& window_images() {
  static WindowImages w;
  return w;
}

}  // namespace

void ws_register_window_images() {
  image_render_set_services(&window_images().render);
  image_set_services(&window_images().images);
}
