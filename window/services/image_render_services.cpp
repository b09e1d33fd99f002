/*
 * Supplies the default render services for images held in memory, and the renderers that draw
 * them. One module state holds the registered services and a map from items to attached images.
 * The defaults go from a window and slot number to an item, then through the virtual mMemoryImage
 * to its image, whose display state they read or change in place. A renderer made for the current
 * slot sends screen, bitmap and printer drawing through mFormat, which builds a display transform
 * and ends in mFormatPixels.
 */
#include "window/services/image_render_services.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "foundation/exceptions.h"
#include "window/graphics/color_table.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "window/images/image_view.h"
#include "window/printing/printing.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/services/workset_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gvrwin.h"

namespace {

// The render services registered, and the in-memory images of the defaults.
struct ImageRenderState {
  ServiceSlot<ImageRenderServices> render;
  // Keyed by the item's address; the map owns neither the item nor the image.
  std::unordered_map<const Wsitem*, MemoryImage*> images;
};
ImageRenderState g_image_render;

// Gives null for a null window or a slot outside 0 to 3, so callers may pass current_slot
// unchecked; mMemoryImage in turn accepts the null item.
Wsitem* slotItem(const Gvrwin* w, int slot) {
  if (!w || slot < 0 || slot >= 4) return nullptr;
  return w->slots[slot].item;
}

// The share of an image's pixels that the automatic contrast leaves below
// the lower and above the upper limit.
constexpr double kAutoClip = 0.01;

}  // namespace

ImageRenderServices& image_render_services() { return g_image_render.render.get(); }
void image_render_set_services(ImageRenderServices* services) { g_image_render.render.set(services); }

void image_render_attach(const Wsitem* item, MemoryImage* image) {
  // A null image removes the entry instead of storing null, so a found entry holds a real pointer.
  if (image)
    g_image_render.images[item] = image;
  else
    g_image_render.images.erase(item);
}

MemoryImage* ImageRenderServices::mMemoryImage(const Wsitem* item) {
  auto it = item ? g_image_render.images.find(item) : g_image_render.images.end();
  return it == g_image_render.images.end() ? nullptr : it->second;
}

std::unique_ptr<ImageRenderer> ImageRenderServices::mMakeRenderer(Gvrwin* window, vgc* g,
                                                                  const Imgbox& rect,
                                                                  bool from_store) {
  MemoryImage* image = window ? mMemoryImage(slotItem(window, window->current_slot)) : nullptr;
  if (!image) return nullptr;
  return std::make_unique<MemoryImageRenderer>(window, g, rect, from_store, image);
}

bool ImageRenderServices::mSlotState(Gvrwin* window, int slot, ImgState* out) {
  MemoryImage* image = mMemoryImage(slotItem(window, slot));
  if (!image) return false;
  *out = image->state;
  return true;
}

bool ImageRenderServices::mSetImgState(Gvrwin* window, const ImgState& s, bool /*notify*/,
                                       int slot) {
  MemoryImage* image = mMemoryImage(slotItem(window, slot));
  if (!image) return false;
  ImgState& mine = image->state;
  // Each merge is joined with |= rather than ||, so the later ones still run after an earlier one
  // has reported a change.
  bool changed = mine.mMergeIn(s);
  changed |= mine.mMergeOut(s);
  // Flag 0x8 is taken over without counting as a change; a difference in it alone leaves the
  // result false.
  mine.mCopyFlags(s, 0x8);
  changed |= mine.mMergeFractions(s);
  changed |= mine.mMergeGamma(s);
  changed |= mine.mMergeAspect(s);
  changed |= mine.mMergeFlags(s, 0x7f00);
  // The in-memory images keep their contrast limits in the state itself.
  if (mine.mincon != s.mincon || mine.maxcon != s.maxcon) {
    mine.mincon = s.mincon;
    mine.maxcon = s.maxcon;
    changed = true;
  }
  return changed;
}

bool ImageRenderServices::mAutoState(Gvrwin* window, int slot, ImgState* state,
                                     const Imgbox* box) {
  MemoryImage* image = mMemoryImage(slotItem(window, slot));
  // Each failure return comes before the state is written, so the caller's contrast limits stay as
  // they were.
  if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return false;
  // Both corners are inclusive: an image 100 pixels wide has x from 0 to 99. A given box is then
  // cut down to this range.
  Imgbox b{{0, 0}, {image->width - 1, image->height - 1}};
  if (box) {
    b.first.x = std::max(b.first.x, box->first.x);
    b.first.y = std::max(b.first.y, box->first.y);
    b.last.x = std::min(b.last.x, box->last.x);
    b.last.y = std::min(b.last.y, box->last.y);
  }
  // A box wholly outside the image ends up with its corners crossed; past this test at least one
  // pixel is counted.
  if (b.first.x > b.last.x || b.first.y > b.last.y) return false;
  // One bin for each possible pixel value, so a value serves directly as the index.
  std::vector<uint32_t> bins(image->bits == 16 ? 65536 : 256, 0);
  uint64_t total = 0;
  for (int y = b.first.y; y <= b.last.y; ++y)
    for (int x = b.first.x; x <= b.last.x; ++x, ++total) {
      // Widened before multiplying, so the offset of a large image does not overflow int.
      const size_t i = size_t(y) * image->width + x;
      ++bins[image->bits == 16 ? static_cast<const uint16_t*>(image->pixels)[i]
                               : static_cast<const uint8_t*>(image->pixels)[i]];
    }
  // The number of pixels to pass at each end: 1000 pixels give 10. For 20 pixels the share rounds
  // to 0, and the scans below use 1 instead, which yields the lowest and highest values present.
  const uint64_t clip = uint64_t(std::llround(kAutoClip * double(total)));
  size_t low = 0, high = bins.size() - 1;
  // Adds up bins from the dark end until the clip count is reached. With a count of 10, 5 pixels
  // of value 0 and 20 of value 3, the sum goes from 5 to 25 and low stops at 3.
  for (uint64_t sum = 0; low < bins.size(); ++low)
    if ((sum += bins[low]) >= std::max<uint64_t>(clip, 1)) break;
  for (uint64_t sum = 0; high > 0; --high)
    if ((sum += bins[high]) >= std::max<uint64_t>(clip, 1)) break;
  state->mincon = float(low);
  state->maxcon = float(std::max(low, high));
  return true;
}

std::string ImageRenderServices::mPixelValueText(Gvrwin* window, int slot) {
  MemoryImage* image = mMemoryImage(slotItem(window, slot));
  return image && !image->label.empty() ? image->label : "Unknown";
}

// Writes both tags in either case; a slot without an image gets white text on black.
void ImageRenderServices::mLabelColors(Gvrwin* window, int slot, int* tag, int* text_tag) {
  MemoryImage* image = mMemoryImage(slotItem(window, slot));
  *tag = image ? image->label_tag : TAG_FIXED_BLACK;
  *text_tag = image ? image->label_text_tag : TAG_FIXED_WHITE;
}

bool ImageRenderServices::mIsExperimentLike(Wsitem* item) {
  return item && workset_services().mItemType(item) == WS_ITEM_EXPERIMENT;
}

void ImageRenderServices::mAlertShow(const char* message, const char* detail,
                                     Gvrwin* centre_on) {
  app_commands().mAlert(ALERT_ALERT, message, detail, centre_on);
}

bool ImageRenderServices::mFitImage(Gvrwin* window, double aspect) {
  vgc* g = window ? window->gc : nullptr;
  // Written as a negated comparison so that a NaN aspect is refused along with zero and negative
  // ones.
  if (!g || !(aspect > 0)) return false;
  return vgi_fit_image(g, 1, aspect) == 0;
}

void ImageRenderServices::mRedisplay(Gvrwin* window) { panel_redisplay(window); }

// ---- renderers of pixels in memory ----

bool PixelImageRenderer::mFourBytes() const {
  return gc_->kind == VGC_WINDOW_RGB || gc_->kind == VGC_PRINTER_RGB;
}

int PixelImageRenderer::mFormatPixels(const void* pixels, int bits, int width, int height,
                                      CTransform* t, const Imgbox& box, bool put) {
  // The checks come before any pixel is read. The view carries the size of the image it was made
  // for, and another size is refused. A depth other than 16 is read as one byte a pixel.
  if (!pixels || width <= 0 || height <= 0) throw CTLException("the image has no pixels");
  if (gc_->view.image.width != width || gc_->view.image.height != height)
    throw CTLException("the view does not fit the image");
  const uint32_t background = vgi_background_pixel(gc_, mFourBytes() ? 4 : 1);
  if (bits == 16)
    return vgi_imgformat(gc_, &gc_->view, static_cast<const uint16_t*>(pixels), box, t,
                         background, 0, put);
  return vgi_image_rows(gc_, &gc_->view, static_cast<const uint8_t*>(pixels), box, t, background,
                        0, put);
}

void PixelImageRenderer::mRenderScreen() {
  // The stored picture is copied back only if the caller allows it, the context has a backing
  // store and the copy succeeds. Otherwise control falls through to formatting the rect anew.
  if (from_store_ && !vgi_no_backing_store(gc_) && vgi_restore_rect(gc_, rect_.first.x,
                                                                   rect_.first.y, rect_.last.x,
                                                                   rect_.last.y) == 0)
    return;
  if (mFormat(rect_, true) != 0) throw CTLException("the image could not be formatted");
}

void PixelImageRenderer::mRenderBitmap() {
  if (mFormat(rect_, true) != 0) throw CTLException("the image could not be formatted");
}

void PixelImageRenderer::mRenderPrinter() {
  // The image goes through the printer image bitmap at the coarse
  // resolution of the page.
  crd_view coarse{};
  Imgbox source;
  // Only the source box is wanted from this view, so its tables are freed at once.
  dsp_print_view(&coarse, gc_, rect_, &source);
  crd_view_free_tables(&coarse);
  // The longer side of the inclusive source box sizes the bitmap: x 0 to 299 and y 0 to 199 give
  // 300. When neither side is positive, nothing is printed and no error is raised.
  const int side = std::max(source.last.x - source.first.x + 1, source.last.y - source.first.y + 1);
  if (side <= 0) return;
  if (!dsp_prepare_dib(gc_, side)) throw CTLException("no printer image bitmap");
  const int r = mFormat(rect_, true);
  dsp_free_dib_palette();
  if (r != 0) throw CTLException("the image could not be printed");
}

// Keeps the image pointer without copying, so the image must outlive the renderer.
MemoryImageRenderer::MemoryImageRenderer(Gvrwin* window, vgc* g, const Imgbox& rect,
                                         bool from_store, MemoryImage* image)
    : PixelImageRenderer(window, g, rect, from_store), image_(image) {}

int MemoryImageRenderer::mFormat(const Imgbox& box, bool put) {
  const bool four = mFourBytes();
  // Built anew for each call, so a changed display state takes effect at the next drawing. The
  // gamma table is passed only for one-byte output.
  CTransform t(image_->state, four ? 4 : 1, four ? nullptr : vgi_gamma_table(false));
  return mFormatPixels(image_->pixels, image_->bits, image_->width, image_->height, &t, box, put);
}

void image_render_services_reset() { reset_module_state(g_image_render); }
