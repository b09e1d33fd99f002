// The 36 numbered fonts of the window layer.
// Screen fonts are made on first use and kept; printer fonts are made per
// printer device at its resolution and kept in a small cache.
#pragma once
#include <cstdint>

#include "window/graphics/vgc.h"

namespace plat {
class Font;
class DeviceContext;
}  // namespace plat

struct dsp_device;
struct dsp_printer_fonts;

enum : int {
  TINY_SANS_FONT = 0, SMALL_SANS_FONT, MEDIUM_SANS_FONT, LARGE_SANS_FONT, TINY_SANS_BOLD_FONT,
  SMALL_SANS_BOLD_FONT, MEDIUM_SANS_BOLD_FONT, LARGE_SANS_BOLD_FONT, TINY_SERIF_FONT,
  SMALL_SERIF_FONT, MEDIUM_SERIF_FONT, LARGE_SERIF_FONT, TINY_SERIF_BOLD_FONT,
  SMALL_SERIF_BOLD_FONT, MEDIUM_SERIF_BOLD_FONT, LARGE_SERIF_BOLD_FONT, TINY_FIXED_FONT,
  SMALL_FIXED_FONT, MEDIUM_FIXED_FONT, LARGE_FIXED_FONT, TINY_FIXED_BOLD_FONT,
  SMALL_FIXED_BOLD_FONT, MEDIUM_FIXED_BOLD_FONT, LARGE_FIXED_BOLD_FONT, HUGE_FONT, TITLE_FONT,
  ITEMS_FONT, PROMPT_FONT, BUTTON_FONT, ACTION_FONT, TEXTIN_FONT, MENU_TITLE_FONT,
  MENU_ITEMS_FONT, VARIABLE_FONT, SYMBOL_FONT, THERMAL_PRINTER_FONT,
  GFX_FONT_COUNT,
};

enum : int16_t { GFX_FONT_BOLD = 2, GFX_FONT_ITALIC = 4, GFX_FONT_FIXED = 8 };

// Selection flag of gfx_select_font: opaque text background.
constexpr int GFX_FONT_OPAQUE = 0x20;

struct gfx_font_row {
  char* face;
  int16_t size;  // points; 0 the stock font
  int16_t flags;
  const plat::Font* font;  // null until first use
};

// The keyword of a font number, null outside 0 ... 35.
const char* gfx_font_keyword(int number);

void initialize_fonts();
int gfx_init_fonts(const gfx_font_row* rows, int count);
gfx_font_row* gfx_get_font(int number);
bool gfx_fonts_ready();
void gfx_free_fonts();

// A font at the printer's vertical resolution; null for a context that is
// not a printer's.
const plat::Font* dsp_printer_font(int number, plat::DeviceContext* printer);
const plat::Font* dsp_cached_printer_font(dsp_device* device, int number);
dsp_printer_fonts* dsp_free_printer_fonts(dsp_printer_fonts* cache);
// Font numbers of a device's printer cache, most recently used first (tests).
int dsp_printer_font_numbers(const dsp_device* device, int* numbers, int room);

int gfx_select_font(vgc* g, int number, int flags, float size_value);
int vgi_set_font(vgc* g, int number, int flags, float size_value);
int vgi_select_font(vgc* g, int number, int flags);
int gfx_select_font_by_size(vgc* g, int flags, float size);
int gfx_select_fixed_font_by_size(vgc* g, int flags, float size);
int vgi_set_font_by_size(vgc* g, int flags, float size);
int vgi_set_fixed_font_by_size(vgc* g, int flags, float size);
