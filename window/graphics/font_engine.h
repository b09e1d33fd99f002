// The window layer's one door to the platform's fonts, so that the numbered
// fonts, the measuring and the drawing of text all use the same calls.
#pragma once
#include <string_view>

namespace plat {
class Font;
class DeviceContext;
}  // namespace plat

// A font of the face with the given character height in pixels; null when
// the platform cannot make one.
const plat::Font* gfx_font_open(const char* face, int pixel_height, int flags);
void gfx_font_close(const plat::Font* font);

struct gfx_text_metrics {
  int ascent, descent, height;
};
gfx_text_metrics gfx_font_metrics(const plat::Font* font);
// Width of the text and how many of its characters fit into max_extent
// pixels; false when the font cannot measure.
bool gfx_font_extent(const plat::Font* font, std::string_view text, int max_extent, int* width,
                     int* fit);
