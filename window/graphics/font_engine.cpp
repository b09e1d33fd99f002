/*
 * Wraps the platform's font class in plain functions: fonts made here live on the heap until
 * gfx_font_close, a platform exception becomes a null result, and measuring a null font gives
 * zeros.
 */
#include "window/graphics/font_engine.h"

#include <stdexcept>

#include "platform/font.h"
#include "window/graphics/fonts.h"

const plat::Font* gfx_font_open(const char* face, int pixel_height, int flags) {
  plat::FontSpec wanted;
  wanted.face = face && *face ? face : "Arial";
  // Passed negated, as dsp_printer_font does for the fonts it makes itself, so both must keep the
  // same sign.
  wanted.height = -pixel_height;
  wanted.bold = flags & GFX_FONT_BOLD;
  wanted.italic = flags & GFX_FONT_ITALIC;
  try {
    return new plat::Font(wanted);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void gfx_font_close(const plat::Font* font) { delete font; }

gfx_text_metrics gfx_font_metrics(const plat::Font* font) {
  if (!font) return {0, 0, 0};
  const plat::FontMetrics& m = font->metrics();
  return {m.ascent, m.descent, m.height};
}

bool gfx_font_extent(const plat::Font* font, std::string_view text, int max_extent, int* width,
                     int* fit) {
  if (!font) {
    if (width) *width = 0;
    if (fit) *fit = 0;
    return false;
  }
  if (width) *width = font->extent(text).width;
  if (fit) *fit = font->fit(text, max_extent);
  return true;
}
