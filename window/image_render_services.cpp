/*
 * Serves a window's slot images from the pixels and headers that image_services() hands out.
 * mSlotImage is the gate: the renderer factory, the slot state and the automatic contrast begin
 * there and give up when it fails. The default renderer's screen, bitmap and printer entries end
 * in format, which builds a display transform from the state held with the pixels and passes both
 * to the 8-bit or 16-bit formatter. A failure inside the renderer is thrown, and vgi_display_image
 * turns it into a message and -1.
 */
#include "window/image_render_services.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/exceptions.h"
#include "window/color_table.h"
#include "window/command_services.h"
#include "window/device_record.h"
#include "window/display_transform.h"
#include "window/gvrwin.h"
#include "window/image_display.h"
#include "window/printing.h"
#include "window/vgc.h"
#include "window/workset_services.h"

namespace {

ImageRenderServices g_default_render;
ImageRenderServices* g_render = nullptr;

// A null window or a slot outside 0..3 gives null, so callers can pass a window's current_slot
// without testing it first.
Wsitem* slotItem(const Gvrwin* w, int slot) {
  if (!w || slot < 0 || slot >= 4) return nullptr;
  return w->slots[slot].item;
}

// The share of an image's pixels that the automatic contrast leaves below
// the lower and above the upper limit.
constexpr double kAutoClip = 0.01;

}  // namespace

ImageRenderServices& image_render_services() { return g_render ? *g_render : g_default_render; }
void image_render_set_services(ImageRenderServices* services) { g_render = services; }

// The merges are joined with |= and not ||, so a change found early does not keep the later ones
// from running. The copy of flag 0x8 is not counted: a state that differs in that flag alone
// returns false.
bool imgstate_merge_slot(ImgState* mine, const ImgState& s) {
  bool changed = mine->mMergeIn(s);
  changed |= mine->mMergeOut(s);
  mine->mCopyFlags(s, 0x8);
  changed |= mine->mMergeFractions(s);
  changed |= mine->mMergeGamma(s);
  changed |= mine->mMergeAspect(s);
  changed |= mine->mMergeFlags(s, 0x7f00);
  return changed;
}

// Needs an item with 8-bit or 16-bit pixels and a size above zero in both directions. On false the
// outputs may already be partly written, so callers must not use them.
bool ImageRenderServices::mSlotImage(Gvrwin* window, int slot, ImagePixels* pixels,
                                     Imgres* size) {
  Wsitem* item = slotItem(window, slot);
  if (!item || !image_services().mItemPixels(item, pixels) || (!pixels->bytes && !pixels->words))
    return false;
  // The item's own header decides the size. Without a header the image size of the window's view
  // stands in, and without a graphics context either there is no size to work with.
  ImageHeader header;
  if (image_services().mItemHeader(item, &header)) {
    *size = {header.width, header.height};
  } else if (window->gc) {
    *size = {window->gc->view.image.width, window->gc->view.image.height};
  } else {
    return false;
  }
  return size->x > 0 && size->y > 0;
}

std::unique_ptr<ImageRenderer> ImageRenderServices::mMakeRenderer(Gvrwin* window, vgc* g,
                                                                  const Imgbox& rect,
                                                                  bool from_store) {
  ImagePixels pixels;
  Imgres size;
  if (!window || !mSlotImage(window, window->current_slot, &pixels, &size)) return nullptr;
  // The renderer works from the pointers in pixels, so the image must stay in memory until the
  // rendering is done.
  return std::make_unique<ImagePixelsRenderer>(window, g, rect, from_store, pixels, size);
}

bool ImageRenderServices::mSlotState(Gvrwin* window, int slot, ImgState* out) {
  ImagePixels pixels;
  Imgres size;
  if (!mSlotImage(window, slot, &pixels, &size)) return false;
  *out = pixels.state;
  return true;
}

// Counts the pixel values inside the box and moves inwards from both ends of the histogram until
// the clipped share is reached. Only mincon and maxcon are written; the other settings of the
// state stay as the caller passed them, and on false nothing is written.
bool ImageRenderServices::mAutoState(Gvrwin* window, int slot, ImgState* state,
                                     const Imgbox* box) {
  ImagePixels pixels;
  Imgres size;
  if (!mSlotImage(window, slot, &pixels, &size)) return false;
  Imgbox b{{0, 0}, {size.x - 1, size.y - 1}};
  if (box) {
    b.first.x = std::max(b.first.x, box->first.x);
    b.first.y = std::max(b.first.y, box->first.y);
    b.last.x = std::min(b.last.x, box->last.x);
    b.last.y = std::min(b.last.y, box->last.y);
  }
  // A box that misses the image leaves no pixels to count, so the limits stay untouched.
  if (b.first.x > b.last.x || b.first.y > b.last.y) return false;
  // One bin for each value the pixel type can hold, so a pixel value needs no range check as an
  // index.
  std::vector<uint32_t> bins(pixels.words ? 65536 : 256, 0);
  uint64_t total = 0;
  for (int y = b.first.y; y <= b.last.y; ++y)
    for (int x = b.first.x; x <= b.last.x; ++x, ++total) {
      const size_t i = size_t(y) * size.x + x;
      ++bins[pixels.words ? pixels.words[i] : pixels.bytes[i]];
    }
  // For 10000 pixels the clip is 100, so low stops at the first value where the running count
  // reaches 100. For 20 pixels the share rounds to 0 and is raised to 1, which makes the limits
  // the smallest and largest value present.
  const uint64_t clip = std::max<uint64_t>(uint64_t(std::llround(kAutoClip * double(total))), 1);
  size_t low = 0, high = bins.size() - 1;
  for (uint64_t sum = 0; low < bins.size() - 1; ++low)
    if ((sum += bins[low]) >= clip) break;
  // The same walk from the top. An image with the single value 37 ends both walks at 37, giving
  // limits without width, which the display transform accepts as a step.
  for (uint64_t sum = 0; high > 0; --high)
    if ((sum += bins[high]) >= clip) break;
  state->mincon = float(low);
  state->maxcon = float(std::max(low, high));
  return true;
}

std::string ImageRenderServices::mPixelValueText(Gvrwin* window, int slot) {
  Wsitem* item = slotItem(window, slot);
  std::string title = item ? workset_services().mItemTitle(item) : std::string();
  return title.empty() ? "Unknown" : title;
}

void ImageRenderServices::mLabelColors(Gvrwin* /*window*/, int /*slot*/, int* tag,
                                       int* text_tag) {
  *tag = TAG_FIXED_BLACK;
  *text_tag = TAG_FIXED_WHITE;
}

bool ImageRenderServices::mIsExperimentLike(Wsitem* item) {
  return item && workset_services().mItemType(item) == WS_ITEM_EXPERIMENT;
}

void ImageRenderServices::mAlertShow(const char* message, const char* detail,
                                     Gvrwin* centre_on) {
  app_commands().mAlert(ALERT_ALERT, message, detail, centre_on);
}

// Picks one scale at which both directions fit and rebuilds the view around it. It does not draw,
// so the window shows the new fit at its next display. The test is written as !(aspect > 0) so
// that a NaN is refused too.
bool ImageRenderServices::mFitImage(Gvrwin* window, double aspect) {
  vgc* g = window ? window->gc : nullptr;
  if (!g || g->pixel_width <= 0 || g->pixel_height <= 0 || !(aspect > 0)) return false;
  const crd_system& im = g->view.image;
  Crdbox real;
  crd_box_to_real_edges(&real, {{0, 0}, {im.width - 1, im.height - 1}}, im);
  const double w = std::fabs(real.last.x - real.first.x), h = std::fabs(real.last.y - real.first.y);
  // The larger need wins. An image 200 by 100 real units in a window of 100 by 100 pixels at
  // aspect 1 needs 2 units a pixel across and 1 up, so 2 is used and the height fills half the
  // window.
  const double sx = std::max(w / g->pixel_width, h / (g->pixel_height * aspect));
  if (!(sx > 0)) return false;
  crd_system win = g->view.window;
  win.size_x = float(sx);
  win.size_y = float(sx * aspect);
  // With the reference at pixel 0 the origin is the real coordinate of that pixel. In the case of
  // 100 pixels at 2 units and an image centre at 100, the window centre is pixel 49.5 and the
  // origin becomes 100 - 99 = 1.
  win.reference_x = win.reference_y = 0;
  // The image's centre at the window's centre.
  win.origin_x = float((real.first.x + real.last.x) / 2 - (g->pixel_width - 1) / 2.0 * sx);
  win.origin_y = float((real.first.y + real.last.y) / 2 - (g->pixel_height - 1) / 2.0 * sx * aspect);
  win.width = g->pixel_width;
  win.height = g->pixel_height;
  // The selection tables belong to the old scale and must go before the view changes; formatting
  // asks for them again before it reads them.
  crd_view_free_tables(&g->view);
  if (crd_view_setup(&g->view, nullptr, &win) != 0) return false;
  vgi_set_view(g, nullptr, nullptr);
  return true;
}

void ImageRenderServices::mRedisplay(Gvrwin* window) {
  if (!window || !window->gc) return;
  const Imgbox all = window->gc->drawable_box;
  vgi_display_image(window, window->gc, &all, false, false);
}

// ---- the default renderer ----

ImagePixelsRenderer::ImagePixelsRenderer(Gvrwin* window, vgc* g, const Imgbox& rect,
                                         bool from_store, const ImagePixels& pixels,
                                         const Imgres& size)
    : ImageRenderer(window, g, rect, from_store), pixels_(pixels), size_(size) {}

int ImagePixelsRenderer::format(const Imgbox& box, bool put) {
  // The formatter steps from row to row by the view's image width, so a view set up for another
  // size would read the wrong pixels or run past the buffer.
  if (gc_->view.image.width != size_.x || gc_->view.image.height != size_.y)
    throw CTLException("the view does not fit the image");
  // The colour kinds take four-byte pixels and need no palette map. For the others the grey levels
  // go through the ramp's palette indices, and the background is asked for in the same pixel size.
  const bool four = gc_->kind == VGC_WINDOW_RGB || gc_->kind == VGC_PRINTER_RGB;
  CTransform t(pixels_.state, four ? 4 : 1, four ? nullptr : vgi_gamma_table(false));
  const uint32_t background = vgi_background_pixel(gc_, four ? 4 : 1);
  if (pixels_.words)
    return vgi_imgformat(gc_, &gc_->view, pixels_.words, box, &t, background, 0, put);
  return vgi_image_rows(gc_, &gc_->view, pixels_.bytes, box, &t, background, 0, put);
}

void ImagePixelsRenderer::mRenderScreen() {
  // A restore result of 0 also covers a rect wholly outside the drawable, where there is nothing
  // to draw. Any other result falls through to formatting the image anew.
  if (from_store_ && !vgi_no_backing_store(gc_) && vgi_restore_rect(gc_, rect_.first.x,
                                                                   rect_.first.y, rect_.last.x,
                                                                   rect_.last.y) == 0)
    return;
  if (format(rect_, true) != 0) throw CTLException("the image could not be formatted");
}

void ImagePixelsRenderer::mRenderBitmap() {
  // from_store_ plays no part here: the bitmap is formatted from the pixels on each call.
  if (format(rect_, true) != 0) throw CTLException("the image could not be formatted");
}

void ImagePixelsRenderer::mRenderPrinter() {
  // The image goes through the printer image bitmap at the coarse
  // resolution of the page.
  crd_view coarse{};
  Imgbox source;
  dsp_print_view(&coarse, gc_, rect_, &source);
  // Only the source box is wanted from this view, so its tables are released at once.
  crd_view_free_tables(&coarse);
  // The bitmap is requested by the longer side of the source box. An empty box prints nothing and
  // is no error.
  const int side = std::max(source.last.x - source.first.x + 1, source.last.y - source.first.y + 1);
  if (side <= 0) return;
  if (!dsp_prepare_dib(gc_, side)) throw CTLException("no printer image bitmap");
  // The result is held back until the palette has been freed, so that a nonzero result does not
  // leave it behind when the exception is thrown.
  const int r = format(rect_, true);
  dsp_free_dib_palette();
  if (r != 0) throw CTLException("the image could not be printed");
}
