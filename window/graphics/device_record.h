// The device layer under a vgc: the device context it draws into, the pen and
// brush of its current colour, line and fill state (made only when that state
// changed), its font, its backing bitmap, off-screen bitmaps, and the one
// shared memory context used for measuring and as the partner of copies.
#pragma once
#include <cstdint>

#include "platform/device_context.h"
#include "window/graphics/vgc.h"

namespace plat {
class Window;
class Font;
}  // namespace plat

// A bitmap record: the surface stands for the bitmap handle; pixels is set
// for device-independent sections.
struct dsp_bitmap {
  int32_t width, height, bits_per_pixel;
  plat::Surface* surface;
  uint8_t* pixels;
  int32_t spare;
};

struct dsp_pen_cache {
  int16_t style;
  int32_t width;
  vgc_color color;
  bool valid;
  plat::Pen pen;
  plat::Pen initial;
  bool have_initial;
};

struct dsp_brush_cache {
  int32_t pattern;
  vgc_color color;
  bool valid;
  plat::Brush brush;
  plat::Brush initial;
  bool have_initial;
};

struct dsp_printer_fonts;

struct dsp_device {
  gfxwin* window;
  uint32_t flags;  // bit 0: restore mode
  plat::Window* handle;
  plat::DeviceContext* dc;
  bool owns_dc;
  int32_t document_job;
  dsp_bitmap* dib;     // backing bitmap of the drawable
  dsp_bitmap* bitmap;  // the bitmap of a kind-7 vgc
  dsp_pen_cache pen;
  dsp_brush_cache brush;
  const plat::Font* font;
  const plat::Font* initial_font;
  bool have_initial_font;
  dsp_printer_fonts* printer_fonts;
  int32_t dpi_x, dpi_y;
  int32_t ox, oy;
  int32_t fill_pattern;
  // How many pens and brushes were made (not reselected), for the checks of
  // the cache.
  int32_t pens_made, brushes_made;
};

constexpr uint32_t DSP_RESTORE_MODE = 1;

// Colour references: 0x01000000 | palette index, 0x02000000 | b << 16 | g << 8 | r,
// or a plain 0x00bbggrr value.
uint32_t dsp_colorref(const vgc* g, int tag);
uint32_t dsp_rgb_colorref(const vgc* g, const gfx_palentry& entry);
uint32_t dsp_brush_colorref(const vgc* g, const vgc_color& color);
plat::Color dsp_plat_color(uint32_t colorref);

int dsp_update_pen(vgc* g);
int dsp_update_brush(vgc* g);
bool dsp_brush_same(const dsp_brush_cache& cache, const vgc_color& color);

// The shared memory context.
int dsp_shared_dc();
plat::DeviceContext* dsp_shared_context();
void dsp_shared_select(plat::Surface* surface);
void dsp_shared_unselect();
void dsp_delete_object(plat::Surface* surface);
void gfx_delete_object(plat::Surface* surface);
void dsp_free_shared_dc();
void dsp_free_pattern();
// Back to the state before start-up: no shared context, no pattern.
void dsp_reset();

// Attaching a vgc to its device.
int dsp_attatch(vgc* g, gfxwin* window, plat::DeviceContext* dc, dsp_bitmap* bitmap);
// With a device context, a printer page (dsp_attach_dc); without, the
// window's own context.
int dsp_open_printer(vgc* g, gfxwin* window, plat::DeviceContext* dc, bool no_margins = false,
                     float font_size = 0);
int dsp_open_printer_default(vgc* g, gfxwin* window);
// Releases the device record; a printer page's open page and document are
// ended first, so that nothing drawn is lost.
int dsp_end_doc(vgc* g);
void dsp_resize(vgc* g);
dsp_bitmap* dsp_ensure_dib(vgc* g);
plat::DeviceContext* dsp_hdc(const vgc* g);

// Off-screen bitmaps.
dsp_bitmap* dsp_new_bitmap(vgc* g, int width, int height);
int dsp_free_bitmap(dsp_bitmap* record);
int dsp_put_bitmap(vgc* g, const Imgbox& box, dsp_bitmap* record, const Imgloc* source);
int dsp_get_bitmap(vgc* g, const Imgbox& box, dsp_bitmap* record, const Imgloc* destination);
gfx_palentry dsp_get_pixel(vgc* g, int x, int y);
dsp_bitmap* dsp_new_dib(vgc* g, int width, int height);
void dsp_free_dib(vgc* g);
int dsp_stretch_copy(vgc* source, vgc* destination, const Imgbox* source_box,
                     const Imgbox* destination_box);
void vgi_invalidate(vgc* g, const Imgbox& box);

// A bitmap record over a surface of the given form, not tied to any vgc
// (window backing stores, print-preview pages).
dsp_bitmap* dsp_make_bitmap(plat::PixelFormat format, int width, int height);

// The device rectangle (y down, right and bottom excluded) of an inclusive
// vgc box.
plat::Rect dsp_device_rect(const dsp_device* d, const Imgbox& box);
