/*
 * Turns image pixels into window pixels in the vgc's backing store and copies the result to the
 * drawable. Images of 8 and 16 bits share formatRows, which maps window rows and columns through
 * the view's tables and lets a CTransform write the pixels. Overlays of up to three 8-bit planes
 * go into the same store, and vgi_restore_rect copies from it again without recomputing. The RGB
 * functions at the end bypass the store and use a bitmap of their own.
 */
#include "window/image_display.h"

#include <algorithm>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "window/device_record.h"
#include "window/display_transform.h"

bool vgc_is_screen(const vgc* g) { return g && (g->kind == VGC_WINDOW || g->kind == VGC_WINDOW_RGB); }

// Only a screen vgc can answer true; null, printer pages and bitmaps give false.
bool vgi_no_backing_store(const vgc* g) { return vgc_is_screen(g) && (!g->device || !g->device->dib); }

namespace {

// Accepts corners in any order and returns false, leaving out alone, when nothing is left. On a
// 100 x 100 drawable, (-5, 10) to (20, 3) becomes (0, 3) to (20, 10).
bool clipToDrawable(const vgc* g, const Imgbox& box, Imgbox* out) {
  Imgbox b = box;
  if (b.first.x > b.last.x) std::swap(b.first.x, b.last.x);
  if (b.first.y > b.last.y) std::swap(b.first.y, b.last.y);
  b.first.x = std::max(b.first.x, 0);
  b.first.y = std::max(b.first.y, 0);
  b.last.x = std::min(b.last.x, g->pixel_width - 1);
  b.last.y = std::min(b.last.y, g->pixel_height - 1);
  if (b.first.x > b.last.x || b.first.y > b.last.y) return false;
  *out = b;
  return true;
}

// The store pixel of window pixel (x, y).
uint8_t* storePixel(dsp_bitmap* store, int x, int y, int bytes) {
  // The store keeps its top row first while y counts upwards: with a height of 100, y = 0 is row
  // 99.
  return store->surface->row(store->height - 1 - y) + size_t(x) * bytes;
}

// Converts the part of the image under window_box and fills the rest of the box with background. A
// box wholly off the drawable is no error and returns 0. A null caller only silences the log
// message.
template <typename Pixel>
int formatRows(vgc* g, crd_view* view, const Pixel* pixels, const Imgbox& window_box,
               CTransform* t, uint32_t background, int option, bool put, const char* caller) {
  if (!g || !view || !pixels || !t) return -1;
  if (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB) return -1;
  Imgbox b;
  if (!clipToDrawable(g, window_box, &b)) return 0;
  dsp_bitmap* store = dsp_ensure_dib(g);
  if (!store || !store->surface) {
    if (caller) dbg_printf("dsp_claim_bkgstore failed in %s\n", caller);
    return -1;
  }
  const int bytes = t->mBytesPerPixel();
  // The transform writes directly into store rows, so both must agree on the bytes per pixel.
  if (store->surface->bytesPerPixel() != bytes) return -1;
  crd_view_make_tables(view);
  const Imgbox& vw = view->visible_window;
  const Imgbox& vi = view->visible_image;
  const int32_t imageWidth = view->image.width;
  const bool anyVisible = vw.first.x <= vw.last.x && vw.first.y <= vw.last.y;
  const int width = b.last.x - b.first.x + 1;
  // Visible columns of the box, as indices of the column table.
  const int firstIndex = std::max(0, b.first.x - vw.first.x);
  // For a box over x = 10 to 50 and an image visible at 20 to 40, the indices run from 0 to 20
  // with 10 background pixels on each side: 10 + 21 + 10 is the full width of 41.
  const int lastIndex = std::min(vw.last.x, b.last.x) - vw.first.x;
  const int leftFill = std::clamp(vw.first.x - b.first.x, 0, width);
  const int rightFill = std::clamp(b.last.x - vw.last.x, 0, width);
  const bool columnsVisible = anyVisible && firstIndex <= lastIndex;

  uint8_t* previous = nullptr;
  int32_t previousRow = -1;
  for (int y = b.first.y; y <= b.last.y; ++y) {
    uint8_t* d = storePixel(store, b.first.x, y, bytes);
    if (!anyVisible || y < vw.first.y || y > vw.last.y || !columnsVisible) {
      t->mFillRow(d, background, option, width);
      previous = nullptr;
      continue;
    }
    const int32_t row = view->row_table[y - vw.first.y] + vi.first.y;
    // When the view magnifies, neighbouring window rows show the same image row; copying the
    // finished store row saves converting it again. The copy includes the side fills, which are
    // the same on each row.
    if (previous && row == previousRow) {
      t->mCopyRow(d, previous, width);
    } else {
      uint8_t* p = t->mFillRow(d, background, option, leftFill);
      const Pixel* src = pixels + size_t(row) * imageWidth + vi.first.x;
      if constexpr (sizeof(Pixel) == 1)
        p = t->mConvertRow8(p, src, view->column_table, firstIndex, lastIndex);
      else
        p = t->mConvertRow16(p, src, view->column_table, firstIndex, lastIndex);
      t->mFillRow(p, background, option, rightFill);
    }
    previous = d;
    previousRow = row;
  }
  // With option bit 0 set the tables last for this call only; vw and vi refer into the view and
  // are not used after this.
  if (g->options & 1) crd_view_free_tables(view);
  // Without put only the store changes, and the drawable shows it after a later copy such as
  // vgi_restore_rect.
  if (put) dsp_put_bitmap(g, b, store, &b.first);
  return 0;
}

}  // namespace

int vgi_image_rows(vgc* g, crd_view* view, const uint8_t* pixels, const Imgbox& window_box,
                   CTransform* transform, uint32_t background, int option, bool put) {
  return formatRows(g, view, pixels, window_box, transform, background, option, put, nullptr);
}

int vgi_imgformat(vgc* g, crd_view* view, const uint16_t* pixels, const Imgbox& window_box,
                  CTransform* transform, uint32_t background, int option, bool put) {
  return formatRows(g, view, pixels, window_box, transform, background, option, put,
                    "vgi_imgformat");
}

// Composes colour planes onto what the store already holds, for true-colour windows with four-byte
// pixels only. Unlike formatRows it fills no background outside the image. A null plane is passed
// on as null; the others must have the view's image width.
int vgi_image_overlay_rows(vgc* g, crd_view* view, const Imgbox& window_box, bool put,
                           const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  if (!g || !view || g->kind != VGC_WINDOW_RGB) return -1;
  Imgbox b;
  if (!clipToDrawable(g, window_box, &b)) return 0;
  dsp_bitmap* store = dsp_ensure_dib(g);
  if (!store || !store->surface || store->surface->bytesPerPixel() != 4) return -1;
  crd_view_make_tables(view);
  const Imgbox& vw = view->visible_window;
  const Imgbox& vi = view->visible_image;
  Imgbox c = b;
  c.first.x = std::max(c.first.x, vw.first.x);
  c.first.y = std::max(c.first.y, vw.first.y);
  c.last.x = std::min(c.last.x, vw.last.x);
  c.last.y = std::min(c.last.y, vw.last.y);
  if (c.first.x <= c.last.x && c.first.y <= c.last.y) {
    for (int y = c.first.y; y <= c.last.y; ++y) {
      const size_t offset =
          size_t(view->row_table[y - vw.first.y] + vi.first.y) * view->image.width + vi.first.x;
      overlay_row_compose(storePixel(store, c.first.x, y, 4), view->column_table,
                          c.first.x - vw.first.x, c.last.x - vw.first.x,
                          red ? red + offset : nullptr, green ? green + offset : nullptr,
                          blue ? blue + offset : nullptr);
    }
  }
  if (g->options & 1) crd_view_free_tables(view);
  // Copies the whole clipped box, not just the part over the image.
  if (put) dsp_put_bitmap(g, b, store, &b.first);
  return 0;
}

int vgi_restore_rect(vgc* g, int x1, int y1, int x2, int y2) {
  if (!g || !g->device || !g->device->dib) return -1;
  if (!vgc_is_screen(g) && g->kind != VGC_BITMAP) return -1;
  Imgbox b;
  if (!clipToDrawable(g, {{x1, y1}, {x2, y2}}, &b)) return 0;
  return dsp_put_bitmap(g, b, g->device->dib, &b.first);
}

// Builds a bitmap from packed RGB rows, top row first. The caller owns the result and releases it
// with dsp_free_bitmap; null means bad arguments or a surface without four-byte pixels.
dsp_bitmap* vgi_rgb_bitmap(vgc* g, int width, int height, const uint8_t* pixels) {
  if (!g || !pixels || width <= 0 || height <= 0) return nullptr;
  dsp_bitmap* b = dsp_new_bitmap(g, width, height);
  if (!b || !b->surface || b->surface->bytesPerPixel() != 4) {
    dsp_free_bitmap(b);
    return nullptr;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* d = b->surface->row(y);
    const uint8_t* s = pixels + size_t(y) * width * 3;
    for (int x = 0; x < width; ++x, s += 3, d += 4) {
      // The surface wants blue first, so 10, 20, 30 is stored as 30, 20, 10, 0.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 0;
    }
  }
  return b;
}

// Puts the image at the drawable box's first corner. A missing bitmap throws instead of returning
// an error code; otherwise the temporary bitmap is freed and the result of the copy returned.
int vgi_put_rgb_image(vgc* g, int width, int height, const uint8_t* pixels) {
  dsp_bitmap* b = vgi_rgb_bitmap(g, width, height, pixels);
  if (!b) throw CTLException("vgi_put_rgb_image: no bitmap for the image");
  const Imgloc at = g->drawable_box.first;
  const int r = dsp_put_bitmap(g, {at, {at.x + width - 1, at.y + height - 1}}, b, nullptr);
  dsp_free_bitmap(b);
  return r;
}
