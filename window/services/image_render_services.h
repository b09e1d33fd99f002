// What the image display asks of the workset images: the renderer that
// walks a window's image into its graphics context, the display state of a
// window's slots and the texts and colours of image labels. The workset
// registers its implementation at start-up. Until then images are the
// in-memory images attached to items here, drawn through a display
// transform built from their display state.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"

class CTransform;
class Gvrwin;
class Wsitem;
struct vgc;

// An 8-bit or 16-bit image held in memory, rows from the bottom (row 0 is
// image y 0), width values a row.
struct MemoryImage {
  int32_t width = 0, height = 0;
  int32_t bits = 8;
  const void* pixels = nullptr;
  float physical_width = 0, physical_height = 0;  // centimetres, as in ImageHeader
  ImgState state;
  std::string label;
  int32_t label_tag = 201;       // the item's colour tag
  int32_t label_text_tag = 202;  // the text colour on a filled label
};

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
  // Merges a state into the slot's state (ImgState's merge order); true
  // when something changed.
  virtual bool mSetImgState(Gvrwin* window, const ImgState& state, bool notify, int slot);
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

  // The in-memory image of an item (the defaults' images); null for none.
  virtual MemoryImage* mMemoryImage(const Wsitem* item);
};

ImageRenderServices& image_render_services();
// Null returns to the defaults; the caller keeps ownership.
void image_render_set_services(ImageRenderServices* services);
// Back to the defaults, with no in-memory images attached.
void image_render_services_reset();

// Attaches an in-memory image to an item for the default services (null
// detaches); the caller keeps the image alive while it is attached.
void image_render_attach(const Wsitem* item, MemoryImage* image);

// A renderer of pixels held in memory (rows from the bottom, width values a
// row): the box goes through the view of the vgc and a display transform,
// into the store of a screen or bitmap vgc or onto a printer page.
class PixelImageRenderer : public ImageRenderer {
 public:
  using ImageRenderer::ImageRenderer;
  void mRenderScreen() override;
  void mRenderPrinter() override;
  void mRenderBitmap() override;

 protected:
  // Formats the box of the window (put: copied to the screen); 0 or -1.
  virtual int mFormat(const Imgbox& box, bool put) = 0;
  // The formatting of an image of 8 or 16 bits a pixel; throws
  // CTLException when there are no pixels or the view was made for another
  // image.
  int mFormatPixels(const void* pixels, int bits, int width, int height, CTransform* transform,
                    const Imgbox& box, bool put);
  // One byte a pixel (palette indices) or four (true colour).
  bool mFourBytes() const;
};

// The default renderer: formats the in-memory image of the window's current
// slot through a display transform of its state.
class MemoryImageRenderer : public PixelImageRenderer {
 public:
  MemoryImageRenderer(Gvrwin* window, vgc* g, const Imgbox& rect, bool from_store,
                      MemoryImage* image);

 protected:
  int mFormat(const Imgbox& box, bool put) override;

 private:
  MemoryImage* image_;
};
