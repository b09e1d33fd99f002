/*
 * Draws the image of a window's current slot into its graphics context, or paints the document
 * background when there is none to show. mDisplayImage fetches the pixels, builds a transform for
 * the window's pixel size and lets the row formatter fill and show the store; mRestoreOrDraw tries
 * the existing store first and comes here only when that fails. The rest swaps slots between
 * windows, forwards position offsets to the registered services and sets up a fresh graphics
 * context.
 */
#include "window/image_services.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "window/color_table.h"
#include "window/device_record.h"
#include "window/display_transform.h"
#include "window/fonts.h"
#include "window/gvrwin.h"
#include "window/image_display.h"
#include "window/window_group.h"

namespace {

ImageServices g_default_images;
ImageServices* g_images = nullptr;

// Outside the image the window shows the document background.
constexpr int kBackgroundTag = 213;

// Palette indices of the image ramp for the grey levels 0..255 (the ramp
// has 201 rows).
const uint8_t* greyRamp() {
  // The table is static and filled again on each call, so a later call overwrites what an earlier
  // pointer shows. CTransform copies the entries in its constructor and is not affected.
  static uint8_t table[256];
  const gfx_palentry* rows = gfx_color_table();
  // Spreads 256 levels over ramp rows 0 to 200: level 128 gives 128 * 200 / 255 = 100.4, so row
  // 100, and some neighbouring levels share a row.
  for (int i = 0; i < 256; ++i)
    table[i] = uint8_t(rows[int(std::rint(i * double(COLOR_RAMP_LAST) / 255.0))].index);
  return table;
}

// Gives the value in the form CTransform::mFillRow expects for that pixel size: a palette index
// for one byte, otherwise 0x00rrggbb.
uint32_t backgroundPixel(int bytes) {
  const gfx_palentry& row = gfx_color_table()[kBackgroundTag];
  if (bytes == 1) return row.index;
  return uint32_t(row.red) << 16 | uint32_t(row.green) << 8 | row.blue;
}

}  // namespace

ImageServices& image_services() { return g_images ? *g_images : g_default_images; }
void image_set_services(ImageServices* services) { g_images = services; }

Wsitem* gvrwin_slot_item(const Gvrwin* w) {
  if (!w || w->current_slot < 0 || w->current_slot > 3) return nullptr;
  return w->slots[w->current_slot].item;
}

bool ImageServices::mAutoAllSame() { return gvr_config_flag("auto_all_same"); }

// Always formats from the pixels, since from_store is not used. The result is -1 when there is no
// image, even though the background has been painted then.
int ImageServices::mDisplayImage(Gvrwin* w, vgc* g, const Imgbox& rect, bool /*from_store*/,
                                 bool quiet) {
  if (!w || !g) return -1;
  ImagePixels px;
  Wsitem* item = gvrwin_slot_item(w);
  if (!quiet) vgi_busy_cursor();
  int result = -1;
  if (item && mItemPixels(item, &px) && (px.bytes || px.words) && g->view.image.width > 0) {
    const int bytes = g->kind == VGC_WINDOW_RGB ? 4 : 1;
    CTransform t(px.state, bytes, bytes == 1 ? greyRamp() : nullptr);
    const uint32_t background = backgroundPixel(bytes);
    result = px.words ? vgi_imgformat(g, &g->view, px.words, rect, &t, background, 0, true)
                      : vgi_image_rows(g, &g->view, px.bytes, rect, &t, background, 0, true);
  } else {
    // Nothing to show: a store left from an earlier image must not come
    // back on the next expose.
    dsp_free_dib(g);
    // The fill borrows the context's colour, so the old one is put back for later drawing.
    vgc_color old = vgi_set_color(g, kBackgroundTag);
    vgi_fill_rect_r(g, rect);
    vgi_restore_color(g, old);
  }
  // Both branches meet here, which pairs this pop with the busy cursor set above; the early return
  // comes before that cursor is set.
  if (!quiet) gfx_pop_cursor();
  return result;
}

void ImageServices::mRestoreOrDraw(Gvrwin* w, vgc* g, const Imgbox& rect) {
  // The order matters: a screen without a store goes straight to drawing, and other kinds without
  // one get -1 from the restore and are drawn too.
  if (vgi_no_backing_store(g) || vgi_restore_rect(g, rect.first.x, rect.first.y, rect.last.x,
                                                  rect.last.y) != 0)
    mDisplayImage(w, g, rect, false, true);
}

void ImageServices::mExchangeItems(Gvrwin* a, Gvrwin* b) {
  if (!a || !b) return;
  // A window without a current slot takes its images in the second one.
  if (a->current_slot < 0 || a->current_slot > 3) a->current_slot = 1;
  if (b->current_slot < 0 || b->current_slot > 3) b->current_slot = 1;
  // The whole slot record changes places, not just its item. Neither window is redrawn here.
  std::swap(a->slots[a->current_slot], b->slots[b->current_slot]);
}

// Within one window, or with either window missing, there is no shift and the services are not
// asked.
Crdloc gel_position_offset(const Gvrwin* a, const Gvrwin* b, const Crdloc& point) {
  if (!a || !b || a == b) return {0, 0};
  return image_services().mGelPositionOffset(a, b, point);
}

void ImageView::mInit(vgc* g) {
  if (!g) return;
  crd_view_clear(&g->view);
  // Both colours start as tags and not as direct values, so vgi_background_pixel goes by the
  // background's tag.
  g->color = {252, {}, false};
  g->background = {252, {}, false};
  g->device_flags = 0;
  // Bit 0 clear means that formatting keeps the view's selection tables for the next draw.
  g->options = 0;
  g->mode = 0;
}

void ImageView::mFreeTables() { crd_view_free_tables(&gc.view); }
