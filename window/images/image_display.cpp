/*
 * Carries image pixels into a window's store and from there to the screen. vgi_display_image
 * refreshes automatic contrast, gets a renderer and runs the entry for the context's kind; the
 * default renderer comes back through vgi_image_rows or vgi_imgformat into formatRows, which
 * clips, secures the store and lets formatBox fill it row by row. Scrolling moves the pixels
 * already in the store and redraws only the strips that appear. Window y grows upwards while store
 * rows run downwards, so the two are converted wherever they meet. The grey ramp and the bitmap
 * for masked images are kept between calls in one module state.
 */
#include "window/images/image_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "window/commands/message_line.h"
#include "window/graphics/color_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/images/display_transform.h"
#include "window/printing/printing.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gvrwin.h"

bool vgc_is_screen(const vgc* g) { return g && (g->kind == VGC_WINDOW || g->kind == VGC_WINDOW_RGB); }

gfxwin* vgc_native_window(const vgc* g) {
  // The context's own window comes first and the device's is the fallback; without either the
  // result is null.
  if (!g) return nullptr;
  return g->window ? g->window : g->device ? g->device->window : nullptr;
}

// False does not prove that a store exists: printer and bitmap kinds give false even without one.
bool vgi_no_backing_store(const vgc* g) { return vgc_is_screen(g) && (!g->device || !g->device->dib); }

namespace {

// Accepts corners in either order. In a drawable 100 pixels wide, x from 120 to -5 becomes 0 to
// 99. When nothing is left it returns false and does not touch out.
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
  // Window row 0 is the bottom one: in a store 100 rows high, y = 0 is row 99 and y = 99 is row 0.
  return store->surface->row(store->height - 1 - y) + size_t(x) * bytes;
}

// Fills each window row of b with a left margin, the converted image columns and a right margin.
// The box must be ordered, because the margins are clamped to 0..width. The target supplies the
// memory for each row and must leave the last row's bytes unchanged until the next one is written,
// since they may be copied.
template <typename Pixel>
void formatBox(crd_view* view, const Pixel* pixels, const Imgbox& b, CTransform* t,
               uint32_t background, int option, vgi_row_target target, void* user) {
  crd_view_make_tables(view);
  const Imgbox& vw = view->visible_window;
  const Imgbox& vi = view->visible_image;
  const int32_t imageWidth = view->image.width;
  const bool anyVisible = vw.first.x <= vw.last.x && vw.first.y <= vw.last.y;
  const int width = b.last.x - b.first.x + 1;
  // Visible columns of the box, as indices of the column table.
  const int firstIndex = std::max(0, b.first.x - vw.first.x);
  const int lastIndex = std::min(vw.last.x, b.last.x) - vw.first.x;
  // For a box from 0 to 99 and visible columns 10 to 59, the left margin is 10, the table indices
  // run from 0 to 49 and the right margin is 40, together the full width of 100.
  const int leftFill = std::clamp(vw.first.x - b.first.x, 0, width);
  const int rightFill = std::clamp(b.last.x - vw.last.x, 0, width);
  const bool columnsVisible = anyVisible && firstIndex <= lastIndex;

  // In an enlarged image several window rows select the same image row. At three window rows for
  // each image row, one is converted and the next two are copied from it.
  uint8_t* previous = nullptr;
  int32_t previousRow = -1;
  for (int y = b.first.y; y <= b.last.y; ++y) {
    uint8_t* d = target(user, y);
    // Rows outside the image, or a box that misses its columns altogether, become background over
    // the full width.
    if (!anyVisible || y < vw.first.y || y > vw.last.y || !columnsVisible) {
      t->mFillRow(d, background, option, width);
      // A background row may have reused the memory behind previous, so the next image row is
      // converted anew.
      previous = nullptr;
      continue;
    }
    // The tables count from the corner of the visible image, so its first row is added here and
    // its first column where src is set.
    const int32_t row = view->row_table[y - vw.first.y] + vi.first.y;
    if (previous && row == previousRow) {
      t->mCopyRow(d, previous, width);
    } else {
      uint8_t* p = t->mFillRow(d, background, option, leftFill);
      // Widened before the multiplication, so that the offset into a large image does not overflow
      // an int.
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
}

// Row target for the store: at returns the address of the box's left edge in window row y. The
// bytes value must match the store's pixel size.
struct StoreTarget {
  dsp_bitmap* store;
  int x, bytes;
  static uint8_t* at(void* user, int y) {
    auto* s = static_cast<StoreTarget*>(user);
    return storePixel(s->store, s->x, y, s->bytes);
  }
};

// Shared body of the two public formatters. A box that clips away is a success with nothing done;
// -1 means a missing argument, no store or a store of another pixel size.
template <typename Pixel>
int formatRows(vgc* g, crd_view* view, const Pixel* pixels, const Imgbox& window_box,
               CTransform* t, uint32_t background, int option, bool put, const char* caller) {
  if (!g || !view || !pixels || !t) return -1;
  Imgbox b;
  if (!clipToDrawable(g, window_box, &b)) return 0;
  if (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB) {
    // Printed output is cut to the visible image as well, so the box handed on has no margins, and
    // an empty remainder counts as success.
    const Imgbox& vw = view->visible_window;
    b.first.x = std::max(b.first.x, vw.first.x);
    b.first.y = std::max(b.first.y, vw.first.y);
    b.last.x = std::min(b.last.x, vw.last.x);
    b.last.y = std::min(b.last.y, vw.last.y);
    if (b.first.x > b.last.x || b.first.y > b.last.y) return 0;
    if constexpr (sizeof(Pixel) == 1)
      return dsp_print_image(g, view, pixels, b, t, background, option, put);
    else
      return dsp_print_imgformat(g, view, pixels, b, t, background, option, put);
  }
  dsp_bitmap* store = dsp_ensure_dib(g);
  if (!store || !store->surface) {
    // Only a caller that gave its name gets the log line; the 8-bit path passes null and fails
    // without one.
    if (caller) dbg_printf("dsp_claim_bkgstore failed in %s\n", caller);
    return -1;
  }
  const int bytes = t->mBytesPerPixel();
  // The transform writes its own number of bytes for each pixel, so a store of another size would
  // get misplaced pixels or be overrun.
  if (store->surface->bytesPerPixel() != bytes) return -1;
  StoreTarget target{store, b.first.x, bytes};
  formatBox(view, pixels, b, t, background, option, &StoreTarget::at, &target);
  // The tables can go only now that all rows are formatted; formatBox has been reading them.
  if (g->options & 1) crd_view_free_tables(view);
  // The last argument is the position within the store. Store and window share coordinates, so it
  // is the corner of the same box.
  if (put) dsp_put_bitmap(g, b, store, &b.first);
  return 0;
}

}  // namespace

// Does no clipping of its own: the caller passes an ordered box and a target that can take each
// row of it.
void vgi_format_box8(crd_view* view, const uint8_t* pixels, const Imgbox& b, CTransform* t,
                     uint32_t background, int option, vgi_row_target target, void* user) {
  formatBox(view, pixels, b, t, background, option, target, user);
}

void vgi_format_box16(crd_view* view, const uint16_t* pixels, const Imgbox& b, CTransform* t,
                      uint32_t background, int option, vgi_row_target target, void* user) {
  formatBox(view, pixels, b, t, background, option, target, user);
}

int vgi_image_rows(vgc* g, crd_view* view, const uint8_t* pixels, const Imgbox& window_box,
                   CTransform* transform, uint32_t background, int option, bool put) {
  return formatRows(g, view, pixels, window_box, transform, background, option, put, nullptr);
}

int vgi_imgformat(vgc* g, crd_view* view, const uint16_t* pixels, const Imgbox& window_box,
                  CTransform* transform, uint32_t background, int option, bool put) {
  return formatRows(g, view, pixels, window_box, transform, background, option, put,
                    "vgi_imgformat");
}

int vgi_image_overlay_rows(vgc* g, crd_view* view, const Imgbox& window_box, bool put,
                           const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  if (!g || !view || g->kind != VGC_WINDOW_RGB) return -1;
  Imgbox b;
  if (!clipToDrawable(g, window_box, &b)) return 0;
  dsp_bitmap* store = dsp_ensure_dib(g);
  if (!store || !store->surface || store->surface->bytesPerPixel() != 4) return -1;
  // The row and column tables are read directly below, so they must exist before the loop.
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
      // One offset serves the three planes, which must therefore all have the view's image width
      // as their row length. A null plane stays null and is composed as 0.
      const size_t offset =
          size_t(view->row_table[y - vw.first.y] + vi.first.y) * view->image.width + vi.first.x;
      overlay_row_compose(storePixel(store, c.first.x, y, 4), view->column_table,
                          c.first.x - vw.first.x, c.last.x - vw.first.x,
                          red ? red + offset : nullptr, green ? green + offset : nullptr,
                          blue ? blue + offset : nullptr);
    }
  }
  if (g->options & 1) crd_view_free_tables(view);
  // Copies the whole clipped box, so margins show whatever the store already held there.
  if (put) dsp_put_bitmap(g, b, store, &b.first);
  return 0;
}

int vgi_restore_rect(vgc* g, int x1, int y1, int x2, int y2) {
  if (!g || !g->device || !g->device->dib) return -1;
  if (!vgc_is_screen(g) && g->kind != VGC_BITMAP) return -1;
  Imgbox b;
  // A rect outside the drawable counts as restored, which keeps callers from drawing an image that
  // would not be seen.
  if (!clipToDrawable(g, {{x1, y1}, {x2, y2}}, &b)) return 0;
  return dsp_put_bitmap(g, b, g->device->dib, &b.first);
}

// The caller owns the result and frees it with dsp_free_bitmap. The source rows are packed, width
// * 3 bytes each, without padding.
dsp_bitmap* vgi_rgb_bitmap(vgc* g, int width, int height, const uint8_t* pixels) {
  if (!g || !pixels || width <= 0 || height <= 0) return nullptr;
  dsp_bitmap* b = dsp_new_bitmap(g, width, height);
  // The loop below writes four bytes for each pixel, so a bitmap with any other layout is given
  // back.
  if (!b || !b->surface || b->surface->bytesPerPixel() != 4) {
    dsp_free_bitmap(b);
    return nullptr;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* d = b->surface->row(y);
    const uint8_t* s = pixels + size_t(y) * width * 3;
    for (int x = 0; x < width; ++x, s += 3, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 0;
    }
  }
  return b;
}

int vgi_put_rgb_image(vgc* g, int width, int height, const uint8_t* pixels) {
  dsp_bitmap* b = vgi_rgb_bitmap(g, width, height, pixels);
  // Null here also covers missing pixels and sizes of zero or less, so the box built below is in
  // order.
  if (!b) throw CTLException("vgi_put_rgb_image: no bitmap for the image");
  const Imgloc at = g->drawable_box.first;
  const int r = dsp_put_bitmap(g, {at, {at.x + width - 1, at.y + height - 1}}, b, nullptr);
  // Freed whether or not the copy reported success; r carries the outcome to the caller.
  dsp_free_bitmap(b);
  return r;
}

// ---- drawing a window's image ----

namespace {

// The slot state flag that asks for contrast limits from the visible image.
constexpr uint32_t kAutoContrast = 0x2000;

// Holds the busy cursor for a scope, so the returns inside the catch blocks of vgi_display_image
// also restore the old one.
struct BusyCursor {
  bool on;
  explicit BusyCursor(bool quiet) : on(!quiet) {
    if (on) vgi_busy_cursor();
  }
  ~BusyCursor() {
    if (on) gfx_pop_cursor();
  }
};

}  // namespace

// CTLExceptions and all others end here as -1, so callers need no handler. The result is 0 as well
// when the slot shows nothing and no renderer was made.
int vgi_display_image(Gvrwin* window, vgc* g, const Imgbox* rect, bool from_store, bool quiet) {
  if (!window || !g || !rect) return -1;
  BusyCursor busy(quiet);
  try {
    ImageRenderServices& services = image_render_services();
    const int slot = window->current_slot;
    ImgState state;
    // The contrast is settled before the renderer is made, because the renderer takes the display
    // state at its creation. The conditions run in order: the histogram is counted only for a
    // window of type 0 whose state has the flag, and only over the visible part of the image.
    if (vgc_is_screen(g) && window->mType() == 0 && services.mSlotState(window, slot, &state) &&
        (state.state & kAutoContrast) &&
        services.mAutoState(window, slot, &state, &g->view.visible_image))
      services.mSetImgState(window, state, false, slot);
    std::unique_ptr<ImageRenderer> renderer = services.mMakeRenderer(window, g, *rect, from_store);
    if (renderer) {
      if (g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB)
        renderer->mRenderPrinter();
      else if (g->kind == VGC_BITMAP)
        renderer->mRenderBitmap();
      else
        renderer->mRenderScreen();
    }
  } catch (const CTLException& e) {
    // Only CTLException carries a text for the user; other exceptions give -1 without a message.
    skel_error_msgf("Display error: %s", e.text());
    return -1;
  } catch (...) {
    return -1;
  }
  return 0;
}

namespace {

// Moves the store's pixels by (dx, dy) window pixels; what moves out is
// lost, what comes in keeps its old pixels until it is drawn.
void shiftStore(dsp_bitmap* store, int dx, int dy) {
  plat::Surface& s = *store->surface;
  const int bytes = s.bytesPerPixel(), w = s.width(), h = s.height();
  const int keep = w - std::abs(dx);
  // A shift as large as the store leaves nothing to keep, and going on would give a copy length of
  // zero or less.
  if (keep <= 0 || std::abs(dy) >= h) return;
  // Window y grows upwards, store rows downwards.
  const int rowShift = -dy;
  // In a store 10 pixels wide, dx = 3 moves columns 0..6 to 3..9, and dx = -3 moves 3..9 to 0..6.
  const int fromX = dx > 0 ? 0 : -dx, toX = dx > 0 ? dx : 0;
  auto move = [&](int r) {
    const int src = r - rowShift;
    // The source row lies outside the store, so this row keeps its old pixels until its strip is
    // drawn.
    if (src < 0 || src >= h) return;
    std::memmove(s.row(r) + size_t(toX) * bytes, s.row(src) + size_t(fromX) * bytes,
                 size_t(keep) * bytes);
  };
  // Each row must be read before it is overwritten. When rows move down, the walk starts at the
  // bottom: with a shift of 2, row 9 takes row 7 before row 7 takes row 5. Overlap within a row is
  // handled by memmove.
  if (rowShift > 0)
    for (int r = h - 1; r >= 0; --r) move(r);
  else
    for (int r = 0; r < h; ++r) move(r);
}

}  // namespace

// Moves the view by whole window pixels and reuses what the store already shows. The view is moved
// first, because the strips drawn afterwards are formatted through it.
void vgi_scroll_image(Gvrwin* window, vgc* g, int dx, int dy) {
  if (!window || !g || (dx == 0 && dy == 0)) return;
  const Imgbox all = g->drawable_box;
  ImageServices& images = image_services();
  const int channels = g->kind == VGC_WINDOW_RGB ? images.mChannelCount(g) : 0;
  if (channels > 0) {
    // Each colour channel keeps a view of its own; they move together and
    // the composed picture is drawn once.
    bool moved = false;
    for (int c = 0; c < channels; ++c) {
      if (!images.mSelectChannel(g, c)) continue;
      // The scroll stands on the right of |=, so it runs for each selected channel even after an
      // earlier one has moved.
      moved |= crd_view_scroll(&g->view, dx, dy) == 0;
      images.mSaveChannel(g, c);
    }
    if (!moved) return;
    // The world box is derived from the window's coordinates and must follow the scrolled view
    // before anything is drawn.
    crd_box_to_real_edges(&g->world_box, g->drawable_box, g->view.window);
    vgi_free_vgc_cache(g);
    vgi_display_image(window, g, &all, false, true);
    return;
  }
  // The view did not move, so the store and the screen still match it and are left alone.
  if (crd_view_scroll(&g->view, dx, dy) != 0) return;
  crd_box_to_real_edges(&g->world_box, g->drawable_box, g->view.window);
  vgi_free_vgc_cache(g);
  dsp_bitmap* store = g->device ? g->device->dib : nullptr;
  // Without a store, or with a shift of a full window or more, there are no pixels to reuse and
  // the whole drawable is drawn.
  if (!store || !store->surface || std::abs(dx) >= g->pixel_width ||
      std::abs(dy) >= g->pixel_height) {
    vgi_display_image(window, g, &all, false, true);
    return;
  }
  shiftStore(store, dx, dy);
  // The strips that came into view: whole columns on the side the image
  // moved away from, then the rows of the rest.
  Imgbox columns = all, rows = all;
  // In a window of 100 by 80 pixels, dx = 10 and dy = -5 draw the columns 0..9 at full height,
  // then the rows 75..79 for x from 10 to 99. The rows leave out the columns already drawn, so the
  // corner is not formatted twice.
  if (dx > 0) {
    columns.last.x = dx - 1;
    rows.first.x = dx;
  } else if (dx < 0) {
    columns.first.x = all.last.x + dx + 1;
    rows.last.x = all.last.x + dx;
  }
  if (dx != 0) vgi_display_image(window, g, &columns, false, true);
  if (dy > 0) {
    rows.last.y = dy - 1;
  } else if (dy < 0) {
    rows.first.y = all.last.y + dy + 1;
  }
  if (dy != 0) vgi_display_image(window, g, &rows, false, true);
  // The strips put only themselves on the screen, so the shifted pixels still have to be copied.
  // The store is looked up again because the draws in between may have changed it.
  if (g->device && g->device->dib) dsp_put_bitmap(g, all, g->device->dib, &all.first);
}

// The result suits CTransform::mFillRow: a palette index for one byte, a packed colour otherwise.
// A direct background is matched to the nearest palette entry only when an index is needed.
uint32_t vgi_background_pixel(const vgc* g, int bytes_per_pixel) {
  plat::Rgb c{0, 0, 0};
  int index = 0;
  if (g && g->background.direct) {
    c = {g->background.entry.red, g->background.entry.green, g->background.entry.blue};
    if (bytes_per_pixel == 1)
      index = (gfx_palette() ? *gfx_palette() : plat::defaultPalette()).nearest(c);
  } else {
    // A vgc without a background of its own shows the document background
    // around its image.
    constexpr int kDocumentBackground = 213;
    int tag = g ? g->background.tag : kDocumentBackground;
    // A tag outside the table, or the one that stands for a direct colour, has no row to read and
    // falls back to the document background.
    if (tag < 0 || tag >= COLOR_TABLE_USED || tag == COLOR_TAG_DIRECT) tag = kDocumentBackground;
    const gfx_palentry& e = gfx_color_table()[tag];
    c = {e.red, e.green, e.blue};
    index = e.index;
  }
  return bytes_per_pixel == 1 ? uint32_t(index & 0xff) : plat::packRgb(c);
}

// ---- the grey ramp ----

namespace {
// The image display's state: the grey ramp's palette indices (made on first
// use), the bitmap kept for masked images and how often it was remade.
struct ImageDisplayState {
  std::unique_ptr<uint8_t[]> gamma_table;
  dsp_bitmap* mask_cache = nullptr;
  int mask_generation = 0;
};
ImageDisplayState g_image_display;
}  // namespace

// The table is kept after the first call, so later changes to the colour table appear only with
// rebuild set. A rebuild fills the same memory, so pointers handed out before stay valid and show
// the new indices.
const uint8_t* vgi_gamma_table(bool rebuild) {
  uint8_t* table_of = g_image_display.gamma_table.get();
  if (table_of && !rebuild) return table_of;
  if (!table_of) {
    g_image_display.gamma_table = std::make_unique<uint8_t[]>(256);
    table_of = g_image_display.gamma_table.get();
  }
  const gfx_palentry* table = gfx_color_table();
  for (int i = 0; i < 256; ++i) {
    const int level = int(std::rint(i * double(COLOR_RAMP_LAST) / 255.0));
    table_of[i] = uint8_t(table[level].index);
  }
  return table_of;
}

// Pointers from vgi_gamma_table are invalid after this; the next call to it makes a new table.
void vgi_free_gamma_table() { g_image_display.gamma_table.reset(); }

void vgi_free_vgc_cache(vgc* g) {
  if (!g) return;
  if (g->buffer) sm_free(g->buffer, "HA");
  g->buffer = nullptr;
  // The size goes to zero together with the pointer, so that no one counts on room in a freed
  // buffer.
  g->buffer_size = 0;
}

// ---- masked images ----

void dsp_bitmap_release(dsp_bitmap* record) { dsp_free_bitmap(record); }

void vgi_free_mask_cache() {
  dsp_bitmap_release(g_image_display.mask_cache);
  // Cleared so that vgi_put_masked_image makes a new bitmap instead of reusing the released one.
  g_image_display.mask_cache = nullptr;
}

int vgi_mask_cache_generation() { return g_image_display.mask_generation; }

void vgi_image_display_reset() {
  // The cached bitmap is held by a plain pointer, so it is released before the state that holds
  // the pointer is reset.
  vgi_free_mask_cache();
  reset_module_state(g_image_display);
}

// Reads the window's present pixels into the cached bitmap, replaces those whose mask byte is
// nonzero and puts the whole rectangle back. values holds three bytes a pixel for a true-colour
// window and one palette index a pixel otherwise; mask holds one byte a pixel, in the same row
// order.
int vgi_put_masked_image(vgc* g, const Imgbox* box, const uint8_t* values, const uint8_t* mask,
                         const Imgres& size) {
  if (!vgc_is_screen(g) || !g->device || !values || !mask || size.x <= 0 || size.y <= 0) return -1;
  const bool rgb = g->kind == VGC_WINDOW_RGB;
  const int depth = rgb ? 24 : 8;
  // Repeated calls with the same size and depth reuse the bitmap. The generation goes up only
  // after a successful remake, so callers can tell whether the cache was replaced.
  if (!g_image_display.mask_cache || g_image_display.mask_cache->width != size.x || g_image_display.mask_cache->height != size.y ||
      g_image_display.mask_cache->bits_per_pixel != depth) {
    vgi_free_mask_cache();
    g_image_display.mask_cache = dsp_new_bitmap(g, size.x, size.y);
    if (!g_image_display.mask_cache) return -1;
    ++g_image_display.mask_generation;
  }
  // The box gives only the position, by its lower left corner whatever the order of its corners;
  // the extent comes from size.
  const Imgloc at = box ? Imgloc{std::min(box->first.x, box->last.x),
                                 std::min(box->first.y, box->last.y)}
                        : g->drawable_box.first;
  const Imgbox target{at, {at.x + size.x - 1, at.y + size.y - 1}};
  // What the window shows now, for the pixels the mask leaves alone.
  dsp_get_bitmap(g, target, g_image_display.mask_cache, nullptr);
  const plat::Palette& palette = gfx_palette() ? *gfx_palette() : plat::defaultPalette();
  plat::Surface& s = *g_image_display.mask_cache->surface;
  for (int y = 0; y < size.y; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(s.row(y));
    const size_t base = size_t(y) * size.x;
    for (int x = 0; x < size.x; ++x) {
      if (mask[base + x]) {
        if (rgb) {
          const uint8_t* v = values + (base + x) * 3;
          row[x] = plat::packRgb({v[0], v[1], v[2]});
        } else {
          row[x] = plat::packRgb(palette[values[base + x]]);
        }
      } else if (!rgb) {
        // On a palette window the untouched pixels are matched to the nearest palette colour,
        // while on a true-colour window they go back as they were read.
        row[x] = plat::packRgb(palette[palette.nearest(plat::unpackRgb(row[x]))]);
      }
    }
  }
  return dsp_put_bitmap(g, target, g_image_display.mask_cache, nullptr);
}
