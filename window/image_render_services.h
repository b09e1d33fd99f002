// What the image display asks of the workset images: the renderer that
// walks a window's image into its graphics context, the display state of a
// window's slots and the texts and colours of image labels. The workset
// registers its implementation at start-up. Until then the images are the
// pixels the image view's services give for an item (image_services()),
// drawn through a display transform built from their display state.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "window/image_services.h"

class Gvrwin;
class Wsitem;
struct vgc;

// Draws the image of a window's current slot into a rect of the window
// (y up). Failures are thrown as CTLException with their text.
class ImageRenderer {
 public:
  ImageRenderer(Gvrwin* window, vgc* g, const Imgbox& rect, bool from_store)
      : window_(window), gc_(g), rect_(rect), from_store_(from_store) {}
  virtual ~ImageRenderer() = default;
  ImageRenderer(const ImageRenderer&) = delete;
  ImageRenderer& operator=(const ImageRenderer&) = delete;

  // Window vgcs (kinds 0 and 1).
  virtual void mRenderScreen() {}
  // Printer pages (kinds 5 and 6).
  virtual void mRenderPrinter() {}
  // Off-screen bitmaps (kind 7).
  virtual void mRenderBitmap() {}

 protected:
  Gvrwin* window_;
  vgc* gc_;
  Imgbox rect_;
  bool from_store_;
};

class ImageRenderServices {
 public:
  virtual ~ImageRenderServices() = default;
  // The renderer of the window's current slot; null when it shows nothing.
  virtual std::unique_ptr<ImageRenderer> mMakeRenderer(Gvrwin* window, vgc* g,
                                                       const Imgbox& rect, bool from_store);
  // The display state of a slot; false when the slot shows no image.
  virtual bool mSlotState(Gvrwin* window, int slot, ImgState* out);
  // Merges a state into the slot's state (imgstate_merge_slot); true when
  // something changed. Without the workset there is no state to keep.
  virtual bool mSetImgState(Gvrwin* /*window*/, const ImgState& /*state*/, bool /*notify*/,
                            int /*slot*/) {
    return false;
  }
  // Recomputes the contrast limits of a state from the histogram of the
  // slot's image inside an image pixel box (the whole image for null).
  virtual bool mAutoState(Gvrwin* window, int slot, ImgState* state, const Imgbox* box);
  // The label and title text of a slot's image ("Unknown" without one).
  virtual std::string mPixelValueText(Gvrwin* window, int slot);
  // The colour tag of the slot's item and its text colour on a filled label.
  virtual void mLabelColors(Gvrwin* window, int slot, int* tag, int* text_tag);
  // The preference "solid_lbl_bkgd".
  virtual bool mSolidLabelBackground() { return false; }
  // Whether the item declines an update of its output box.
  virtual bool mDeclinesOutputBox(Wsitem* /*item*/) { return false; }
  // Item type 2 (an experiment), or an item that behaves as one.
  virtual bool mIsExperimentLike(Wsitem* item);

  // The panel toolkit's prompt of kind 2 (Query) with an entry over the
  // buffer; 0 for OK (the entry copied back), negative for Cancel. Without
  // a toolkit every prompt is cancelled.
  virtual int mPromptText(const char* /*title*/, const char* /*text*/, char* /*buffer*/,
                          int /*length*/, Gvrwin* /*centre_on*/) {
    return -2;
  }
  // The common alert with an OK button, centred on the window.
  virtual void mAlertShow(const char* message, const char* detail, Gvrwin* centre_on);
  // Fits the whole image into the window keeping an aspect (pixel size y =
  // pixel size x x aspect); false when the image cannot be shown.
  virtual bool mFitImage(Gvrwin* window, double aspect);
  // Draws the window again (the image view's redisplay).
  virtual void mRedisplay(Gvrwin* window);

  // The pixels and the pixel counts of a slot's image; false without one.
  virtual bool mSlotImage(Gvrwin* window, int slot, ImagePixels* pixels, Imgres* size);
};

ImageRenderServices& image_render_services();
// Null returns to the defaults; the caller keeps ownership.
void image_render_set_services(ImageRenderServices* services);

// Merges a display state into a slot's state in the order the slots keep:
// input and output boxes, flag 0x8, clip fractions, gamma, aspect, flags
// 0x7f00; true when something changed.
bool imgstate_merge_slot(ImgState* slot, const ImgState& state);

// The default renderer: formats an image's pixels (8-bit or 16-bit, rows
// from the bottom) through the view of the vgc and a display transform of
// their state.
class ImagePixelsRenderer : public ImageRenderer {
 public:
  ImagePixelsRenderer(Gvrwin* window, vgc* g, const Imgbox& rect, bool from_store,
                      const ImagePixels& pixels, const Imgres& size);
  void mRenderScreen() override;
  void mRenderPrinter() override;
  void mRenderBitmap() override;

 private:
  int format(const Imgbox& box, bool put);
  ImagePixels pixels_;
  Imgres size_;
};
