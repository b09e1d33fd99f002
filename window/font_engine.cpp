#include "window/font_engine.h"

// Until the platform's fonts are in, no font can be made; every caller copes
// with a missing font.
const plat::Font* gfx_font_open(const char*, int, int) { return nullptr; }
void gfx_font_close(const plat::Font*) {}
gfx_text_metrics gfx_font_metrics(const plat::Font*) { return {0, 0, 0}; }
bool gfx_font_extent(const plat::Font*, std::string_view, int, int* width, int* fit) {
  if (width) *width = 0;
  if (fit) *fit = 0;
  return false;
}
