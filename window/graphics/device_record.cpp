/*
 * Ties a vgc to a platform device context and looks after the pen, brush and bitmaps used there.
 * dsp_attatch and dsp_open_printer allocate the device record, choose the context and end in
 * finishAttach, which selects the first pen and brush; dsp_end_doc puts the initial objects back
 * and frees the record. Pen and brush are cached in the record and rebuilt only when colour,
 * style, width or pattern differ. Bitmap copies select their surface into one shared memory
 * context, which holds one surface at a time. The vgc counts rows upward and the device downward,
 * hence the many subtractions from oy.
 */
#include "window/graphics/device_record.h"

#include <cmath>
#include <cstring>

#include "foundation/debug_log.h"
#include "foundation/small_memory.h"
#include "platform/printing.h"
#include "window/graphics/fonts.h"
#include "window/printing/printing.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"

namespace {

const char* const kDeviceTag = "HA";
constexpr int kScreenDpi = 96;

// The shared memory context sits over a one-pixel surface when nothing else
// is selected into it.
struct SharedDc {
  // Must be declared before dc, which is built with its address; members are constructed in this
  // order and destroyed in reverse.
  plat::Surface initial{plat::PixelFormat::Rgb32, 1, 1};
  plat::DeviceContext dc{&initial};
  // Borrowed, and null while the one-pixel surface is in place. dsp_delete_object compares against
  // it.
  plat::Surface* selected = nullptr;
};

// The pattern brush's bits: a 50 per cent checker, as the program's pattern
// bitmap has.
constexpr std::array<uint8_t, 8> kPatternBits = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

// The device layer's shared state: the memory context made on first use and
// whether the pattern brush has been loaded.
struct DeviceState {
  std::unique_ptr<SharedDc> shared;
  bool pattern_loaded = false;
};
DeviceState g_devices;

// Unlisted styles become solid, the one style for which dsp_update_pen works out a width.
plat::PenStyle penStyle(int16_t style) {
  switch (style) {
    case VGC_DASHED: return plat::PenStyle::Dash;
    case VGC_DOTTED: return plat::PenStyle::Dot;
    case VGC_DASH_DOT: return plat::PenStyle::DashDot;
    case VGC_DASH_DOT_DOT: return plat::PenStyle::DashDotDot;
    default: return plat::PenStyle::Solid;
  }
}

// Direct colours are compared by red, green and blue alone. A direct colour and a tag never match,
// even if they look the same.
bool sameColor(const vgc_color& a, const vgc_color& b) {
  if (a.direct != b.direct) return false;
  if (a.direct)
    return a.entry.red == b.entry.red && a.entry.green == b.entry.green &&
           a.entry.blue == b.entry.blue;
  return a.tag == b.tag;
}

// Red sits in the low byte: 0x11, 0x22, 0x33 give 0x00332211.
uint32_t plainRgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(b) << 16 | uint32_t(g) << 8 | r;
}

bool isWindowKind(const vgc* g) { return g->kind == VGC_WINDOW || g->kind == VGC_WINDOW_RGB; }
bool isPrinterKind(const vgc* g) { return g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB; }

void freeDevice(vgc* g) {
  dsp_device* d = g->device;
  if (!d) return;
  // Only a context made for a bitmap belongs to the record; one taken from a window or from the
  // caller is left alone.
  if (d->owns_dc) delete d->dc;
  sm_free(d, kDeviceTag);
  g->device = nullptr;
}

// The part of the attach that window and bitmap devices share.
int finishAttach(vgc* g, dsp_device* d, bool selectPalette) {
  d->dc->setTextAlign(plat::TextAlign::Baseline);
  plat::Palette* pal = gfx_palette();
  // On failure the record is already freed and g->device is null, so callers just return the
  // result.
  if (!pal) {
    dbg_printf("Missing palette in dsp_attatch.\n");
    freeDevice(g);
    return -1;
  }
  if (selectPalette) d->dc->setPalette(pal);
  d->dc->setFillMode(plat::FillMode::Winding);
  g->device_flags |= VGC_DEVICE_COLOR;
  // Marks the cache as stale so that the two updates below really make and select a pen and a
  // brush in this context.
  d->pen.valid = d->brush.valid = false;
  dsp_update_pen(g);
  dsp_update_brush(g);
  gfx_select_font(g, 2, 0, 0);
  return 0;
}

}  // namespace

plat::Rect dsp_device_rect(const dsp_device* d, const Imgbox& box) {
  // Accepts the corners in either order and returns a rectangle whose right and bottom lie one
  // past the last pixel. With ox = 0 and oy = 99, the box (10, 20) to (19, 29) becomes left 10,
  // top 70, right 20, bottom 80.
  int x0 = std::min(box.first.x, box.last.x), x1 = std::max(box.first.x, box.last.x);
  int y0 = std::min(box.first.y, box.last.y), y1 = std::max(box.first.y, box.last.y);
  return {x0 + d->ox, d->oy - y1, x1 + d->ox + 1, d->oy - y0 + 1};
}

// ---- colours ----

uint32_t dsp_colorref(const vgc* g, int tag) {
  // A tag outside the table gives black. Otherwise the top byte tells dsp_plat_color how to read
  // the rest: 1 for a palette index, used for all but printers, and 2 for plain red, green and
  // blue.
  if (tag >= COLOR_TABLE_ROWS || tag < 0) return plainRgb(0, 0, 0);
  const gfx_palentry& row = gfx_color_table()[tag];
  if (!isPrinterKind(g)) return 0x01000000u | row.index;
  return 0x02000000u | plainRgb(row.red, row.green, row.blue);
}

uint32_t dsp_rgb_colorref(const vgc*, const gfx_palentry& entry) {
  return 0x02000000u | plainRgb(entry.red, entry.green, entry.blue);
}

uint32_t dsp_brush_colorref(const vgc* g, const vgc_color& color) {
  if (color.direct) return plainRgb(color.entry.red, color.entry.green, color.entry.blue);
  return dsp_colorref(g, color.tag);
}

// Reverses the packing: 0x01000005 is palette index 5, and 0x02332211 is red 0x11, green 0x22,
// blue 0x33. Top bytes other than 1 are read as RGB.
plat::Color dsp_plat_color(uint32_t ref) {
  if ((ref >> 24) == 1) return plat::Color::paletteIndex(uint8_t(ref));
  return plat::Color::rgb(uint8_t(ref), uint8_t(ref >> 8), uint8_t(ref >> 16));
}

static uint32_t colorOf(const vgc* g, const vgc_color& c) {
  return c.direct ? plainRgb(c.entry.red, c.entry.green, c.entry.blue) : dsp_colorref(g, c.tag);
}

int dsp_update_pen(vgc* g) {
  if (!g || !g->device) return -1;
  dsp_device* d = g->device;
  plat::PenStyle style = penStyle(g->line_style);
  int width = 1;
  if (style == plat::PenStyle::Solid) {
    // The width is held in world units and scaled to pixels: 0.5 at 4 pixels per unit gives 2.
    // Results below 1 are raised to 1, so thin lines do not vanish.
    width = int(std::lround(g->line_width * g->view.window.inverse_y));
    if (width < 1) width = 1;
  }
  // An unchanged pen is selected again without making a new one. Tags are compared, not the
  // colours behind them, so a change to the colour table needs valid cleared, as dsp_free_dib
  // does.
  if (d->pen.valid && d->pen.style == g->line_style && d->pen.width == width &&
      sameColor(d->pen.color, g->color)) {
    d->dc->selectPen(d->pen.pen);
    return 0;
  }
  plat::Pen pen{style, width, dsp_plat_color(colorOf(g, g->color))};
  plat::Pen old = d->dc->selectPen(pen);
  // The first pen displaced belongs to the context and is kept for dsp_end_doc; those displaced
  // later came from here.
  if (!d->pen.have_initial) {
    d->pen.initial = old;
    d->pen.have_initial = true;
  }
  d->pen.pen = pen;
  d->pen.style = g->line_style;
  d->pen.width = width;
  d->pen.color = g->color;
  d->pen.valid = true;
  ++d->pens_made;
  return 0;
}

// Compares the colour only; dsp_update_brush checks the fill pattern itself.
bool dsp_brush_same(const dsp_brush_cache& cache, const vgc_color& color) {
  return cache.valid && sameColor(cache.color, color);
}

int dsp_update_brush(vgc* g) {
  if (!g || !g->device) return -1;
  dsp_device* d = g->device;
  if (dsp_brush_same(d->brush, g->color) && d->brush.pattern == g->fill_pattern) {
    d->dc->selectBrush(d->brush.brush);
    return 0;
  }
  plat::Brush brush;
  switch (g->fill_pattern) {
    case VGC_FILL_SOLID:
      brush = plat::Brush::solid(dsp_plat_color(dsp_brush_colorref(g, g->color)));
      break;
    case VGC_FILL_PATTERN:
      g_devices.pattern_loaded = true;
      brush = plat::Brush::patterned(dsp_plat_color(colorOf(g, g->color)), kPatternBits);
      break;
    case VGC_FILL_HATCH:
      brush = plat::Brush::hatch(dsp_plat_color(colorOf(g, g->color)),
                                 plat::HatchStyle::BackwardDiagonal);
      break;
    // An unknown pattern keeps the selected brush and the cache as they are and still reports
    // success.
    default:
      return 0;
  }
  plat::Brush old = d->dc->selectBrush(brush);
  if (!d->brush.have_initial) {
    d->brush.initial = old;
    d->brush.have_initial = true;
  }
  d->brush.brush = brush;
  d->brush.pattern = g->fill_pattern;
  d->brush.color = g->color;
  d->brush.valid = true;
  ++d->brushes_made;
  return 0;
}

// ---- the shared memory context ----

int dsp_shared_dc() {
  // Made on first use, and made again if it is needed after dsp_free_shared_dc.
  if (!g_devices.shared) g_devices.shared = std::make_unique<SharedDc>();
  return 0;
}

plat::DeviceContext* dsp_shared_context() {
  dsp_shared_dc();
  return &g_devices.shared->dc;
}

// Replaces whatever was selected, so selections do not nest. Null selects the one-pixel surface.
void dsp_shared_select(plat::Surface* surface) {
  dsp_shared_dc();
  g_devices.shared->dc.setSurface(surface ? surface : &g_devices.shared->initial);
  // Drops the clip so that one set for the previous surface does not cut the next copy.
  g_devices.shared->dc.setClip(std::nullopt);
  g_devices.shared->selected = surface;
}

void dsp_shared_unselect() {
  if (!g_devices.shared) return;
  g_devices.shared->dc.setSurface(&g_devices.shared->initial);
  g_devices.shared->dc.setClip(std::nullopt);
  g_devices.shared->selected = nullptr;
}

void gfx_delete_object(plat::Surface* surface) { delete surface; }

void dsp_delete_object(plat::Surface* surface) {
  // A surface still selected is taken out first, or the shared context would go on pointing at
  // freed memory.
  if (g_devices.shared && surface && g_devices.shared->selected == surface) dsp_shared_unselect();
  gfx_delete_object(surface);
}

void dsp_free_shared_dc() { g_devices.shared.reset(); }

void dsp_free_pattern() { g_devices.pattern_loaded = false; }

void dsp_reset() { reset_module_state(g_devices); }

// ---- attaching ----

int dsp_attatch(vgc* g, gfxwin* window, plat::DeviceContext* dc, dsp_bitmap* bitmap) {
  if (!g) return -1;
  dsp_shared_dc();
  // Attaching again discards the previous record, so a vgc has at most one.
  freeDevice(g);
  auto* d = static_cast<dsp_device*>(sm_calloc(1, sizeof(dsp_device), kDeviceTag));
  // Stored before a context is chosen, so that freeDevice can clean up if none is found.
  g->device = d;
  d->window = window;
  d->handle = window ? window->handle : nullptr;
  d->bitmap = bitmap;
  // The caller's context comes first, then a new one over the bitmap's surface, then the window's
  // own.
  if (dc) {
    d->dc = dc;
  } else if (bitmap && bitmap->surface) {
    d->dc = new plat::DeviceContext(bitmap->surface);
    d->owns_dc = true;
  } else if (window && window->dc) {
    d->dc = window->dc;
  } else {
    freeDevice(g);
    return -1;
  }
  d->dpi_x = d->dpi_y = kScreenDpi;
  d->ox = 0;
  // With a height of 100, row 0 of the vgc lands on device row 99, the bottom one.
  d->oy = g->pixel_height - 1;
  return finishAttach(g, d, true);
}

int dsp_open_printer(vgc* g, gfxwin* window, plat::DeviceContext* dc, bool no_margins,
                     float font_size) {
  // Given a context, dsp_attach_dc does the whole job. no_margins and font_size matter only on
  // that path; the rest of this function works on the window's own context.
  if (dc) return dsp_attach_dc(g, window, dc, no_margins, font_size);
  if (!g || !window || !window->dc) return -1;
  dsp_shared_dc();
  freeDevice(g);
  auto* d = static_cast<dsp_device*>(sm_calloc(1, sizeof(dsp_device), kDeviceTag));
  g->device = d;
  g->window = window;
  d->window = window;
  d->handle = window->handle;
  d->dc = window->dc;
  g->device_flags |= VGC_DEVICE_COLOR;
  d->dpi_x = d->dpi_y = kScreenDpi;
  d->ox = 0;
  d->oy = g->pixel_height - 1;
  // The palette is selected only for window kinds, unlike in dsp_attatch, which selects it for
  // all.
  return finishAttach(g, d, isWindowKind(g));
}

int dsp_open_printer_default(vgc* g, gfxwin* window) {
  return dsp_open_printer(g, window, nullptr, false, 0);
}

int dsp_end_doc(vgc* g) {
  if (!g || !g->device) return -1;
  dsp_device* d = g->device;
  plat::PrintJob* job = isPrinterKind(g) ? plat::printJobOf(d->dc) : nullptr;
  // The last page goes out with the document rather than being dropped.
  if (job && job->inPage()) dsp_end_page(g);
  // The initial pen and brush go back while the context still exists, because freeDevice at the
  // end may delete it.
  if (d->pen.have_initial) d->dc->selectPen(d->pen.initial);
  if (d->brush.have_initial) d->dc->selectBrush(d->brush.initial);
  if (d->dib) {
    dsp_free_bitmap(d->dib);
    d->dib = nullptr;
  }
  // A failed end of document is only logged; the teardown goes on and the function still returns
  // 0.
  if (job && job->inDoc() && !job->endDoc()) dbg_printf("EndDoc failed: %s\n", job->error().c_str());
  d->document_job = 0;
  if (d->have_initial_font) d->dc->selectFont(d->initial_font);
  d->printer_fonts = dsp_free_printer_fonts(d->printer_fonts);
  freeDevice(g);
  return 0;
}

void dsp_resize(vgc* g) {
  if (!g || !g->device) return;
  dsp_device* d = g->device;
  // The origin follows the new height for windows and bitmaps, while printers keep the one they
  // have.
  if (isWindowKind(g) || g->kind == VGC_BITMAP) d->oy = g->pixel_height - 1;
  float sx = g->view.window.size_x, sy = g->view.window.size_y;
  // An inch has 72 points. At 96 dots per inch and 0.01 world units per pixel, one world unit is
  // 75 points. A zero pixel size gives 0.
  g->points_per_world_x = sx ? 72.0f / (d->dpi_x * sx) : 0;
  g->points_per_world_y = sy ? 72.0f / (d->dpi_y * sy) : 0;
  // The bitmap has the old pixel size; dsp_ensure_dib makes a new one when next asked.
  if (d->dib) {
    dsp_free_bitmap(d->dib);
    d->dib = nullptr;
  }
  vgi_set_line_width_scaled(g, 1);
}

// The device record owns the result, and dsp_resize, dsp_free_dib and dsp_end_doc free it, so
// callers must not hold the pointer across those calls.
dsp_bitmap* dsp_ensure_dib(vgc* g) {
  if (!g || !g->device) return nullptr;
  if (!g->device->dib) g->device->dib = dsp_new_dib(g, g->pixel_width, g->pixel_height);
  return g->device->dib;
}

plat::DeviceContext* dsp_hdc(const vgc* g) { return g && g->device ? g->device->dc : nullptr; }

// ---- bitmaps ----

dsp_bitmap* dsp_make_bitmap(plat::PixelFormat format, int width, int height) {
  // An empty size gives null. Otherwise the record owns its surface, and both are released by
  // dsp_free_bitmap.
  if (width <= 0 || height <= 0) return nullptr;
  auto* b = static_cast<dsp_bitmap*>(sm_calloc(1, sizeof(dsp_bitmap), kDeviceTag));
  b->width = width;
  b->height = height;
  b->bits_per_pixel = format == plat::PixelFormat::Index8 ? 8 : 32;
  b->surface = new plat::Surface(format, width, height);
  return b;
}

dsp_bitmap* dsp_new_bitmap(vgc* g, int width, int height) {
  if (!g || !isWindowKind(g)) return nullptr;
  // Windows are true colour, so compatible bitmaps are too.
  dsp_bitmap* b = dsp_make_bitmap(plat::PixelFormat::Rgb32, width, height);
  // Overwrites the depth with one taken from the window kind, so bits_per_pixel does not describe
  // the Rgb32 surface.
  if (b) b->bits_per_pixel = g->kind == VGC_WINDOW_RGB ? 24 : 8;
  return b;
}

int dsp_free_bitmap(dsp_bitmap* record) {
  if (!record) return 0;
  // The surface goes first because its pointer is stored in the record.
  dsp_delete_object(record->surface);
  sm_free(record, kDeviceTag);
  return 0;
}

int dsp_put_bitmap(vgc* g, const Imgbox& box, dsp_bitmap* record, const Imgloc* source) {
  if (!g || !g->device || !record || !record->surface) return -1;
  if (!(isWindowKind(g) || g->kind == VGC_PRINTER || g->kind == VGC_PRINTER_RGB ||
        g->kind == VGC_BITMAP))
    return -1;
  dsp_device* d = g->device;
  Imgloc src = source ? *source : Imgloc{0, 0};
  int w = box.last.x - box.first.x + 1, h = box.last.y - box.first.y + 1;
  // An empty box returns 1, apart from 0 for a finished copy and -1 for unusable arguments.
  if (w <= 0 || h <= 0) return 1;
  dsp_shared_select(record->surface);
  // Turns the bottom-up source row into the top row of the copy. For a bitmap 50 high, src.y = 10
  // and 20 rows, this is 50 - 1 - 10 - 19 = 20, so device rows 20 to 39 are read.
  int sy = record->height - 1 - src.y - (box.last.y - box.first.y);
  d->dc->blit(box.first.x + d->ox, d->oy - box.last.y, w, h, *record->surface, src.x, sy,
              &d->dc->palette());
  dsp_shared_unselect();
  return 0;
}

int dsp_get_bitmap(vgc* g, const Imgbox& box, dsp_bitmap* record, const Imgloc* destination) {
  if (!g || !g->device || !record || !record->surface || !isWindowKind(g)) return -1;
  dsp_device* d = g->device;
  Imgloc dst = destination ? *destination : Imgloc{0, 0};
  int w = box.last.x - box.first.x + 1, h = box.last.y - box.first.y + 1;
  if (w <= 0 || h <= 0 || !d->dc->surface()) return 1;
  dsp_shared_select(record->surface);
  // The same flip as in dsp_put_bitmap, applied here to the destination because the record
  // receives the pixels.
  int dy = record->height - 1 - dst.y - (box.last.y - box.first.y);
  g_devices.shared->dc.blit(dst.x, dy, w, h, *d->dc->surface(), box.first.x + d->ox,
                    d->oy - box.last.y, &d->dc->palette());
  dsp_shared_unselect();
  return 0;
}

gfx_palentry dsp_get_pixel(vgc* g, int x, int y) {
  gfx_palentry e{0, 0, 0, 0, 0};
  // Black is returned where nothing can be read, so callers cannot tell it from a black pixel.
  if (!g || !g->device || !isWindowKind(g)) return e;
  dsp_device* d = g->device;
  plat::Rgb c = d->dc->getPixel(x + d->ox, d->oy - y);
  e.red = c.r;
  e.green = c.g;
  e.blue = c.b;
  return e;
}

dsp_bitmap* dsp_new_dib(vgc* g, int width, int height) {
  if (!g) return nullptr;
  plat::PixelFormat format;
  // The palette kinds get one byte per pixel and the RGB kinds 32 bits; other kinds have no such
  // bitmap.
  switch (g->kind) {
    case VGC_WINDOW:
    case VGC_PRINTER:
    case VGC_BITMAP: format = plat::PixelFormat::Index8; break;
    case VGC_WINDOW_RGB:
    case VGC_PRINTER_RGB: format = plat::PixelFormat::Rgb32; break;
    default: return nullptr;
  }
  if (width <= 0 || height <= 0) {
    dbg_printf("CreateDIBSection failed:  %s\n", "the size is empty");
    return nullptr;
  }
  dsp_bitmap* b = dsp_make_bitmap(format, width, height);
  // Points into the surface's own storage and becomes invalid with it, so it is not freed
  // separately.
  b->pixels = b->surface->bits();
  return b;
}

void dsp_free_dib(vgc* g) {
  if (!g || !g->device) return;
  // Forcing tag 252 makes the next colour setting rebuild pen and brush.
  vgc_color c = g->color, bg = g->background;
  // With the saved colour put aside, g->color differs from it, so vgi_restore_color sees a change.
  // The background gets the same treatment below.
  g->color.tag = COLOR_TAG_DIRECT;
  g->color.direct = false;
  g->device->pen.valid = g->device->brush.valid = false;
  vgi_restore_color(g, c);
  g->background.tag = COLOR_TAG_DIRECT;
  g->background.direct = false;
  vgi_restore_background(g, bg);
  if (g->device->dib) {
    dsp_free_bitmap(g->device->dib);
    g->device->dib = nullptr;
  }
}

// Returns 1 after a copy, 0 when the source has no bitmap and -1 for missing arguments, so 0 does
// not mean success here as it does in dsp_put_bitmap.
int dsp_stretch_copy(vgc* source, vgc* destination, const Imgbox* source_box,
                     const Imgbox* destination_box) {
  if (!source || !destination || !source_box || !destination_box || !source->device ||
      !destination->device)
    return -1;
  dsp_bitmap* b = source->device->bitmap;
  if (!b || !b->surface) return 0;
  dsp_device* s = source->device;
  dsp_device* d = destination->device;
  // Both boxes are turned into device rectangles with their own device's origin, since the two
  // heights can differ.
  plat::Rect from = dsp_device_rect(s, *source_box);
  plat::Rect to = dsp_device_rect(d, *destination_box);
  d->dc->stretch(to, *b->surface, from, &s->dc->palette());
  return 1;
}
