// The program's icon table: 494 images named and numbered, drawn by the
// window layer itself from small vector and letter glyphs, 24-bit with the
// colour (204, 255, 255) standing for transparency.
#pragma once
#include <cstdint>
#include <vector>

constexpr int ICON_COUNT = 494;
// Icons the window layer names in its own panels.
constexpr int ICON_DONE = 311, ICON_PRINT = 468;

struct IconImage {
  int32_t width, height, depth;  // depth 24
  std::vector<uint8_t> pixels;   // rows top down, 3 bytes a pixel
};

struct IconRow {
  const char* name;
  const IconImage* image;
  int32_t number;
};

// The image of an icon number (made on first use); null outside the table.
const IconImage* icon_image(int number);
// Forgets the icons drawn so far.
void icon_cache_reset();
const char* icon_name(int number);
// The number of a name, -1 when unknown.
int icon_number(const char* name);
// Whether the icon has a drawing of its own (not only its letters).
bool icon_has_glyph(int number);

constexpr uint8_t ICON_CLEAR_R = 204, ICON_CLEAR_G = 255, ICON_CLEAR_B = 255;

struct vgc;
// Draws an image with its left-bottom corner at (x, y) (y up); transparent
// pixels are left out, and when disabled every second one as well and the
// rest washed to light greys. Indexed printer pages draw no icons.
int gfx_draw_icon(vgc* g, const IconImage* image, int x, int y, bool disabled);
