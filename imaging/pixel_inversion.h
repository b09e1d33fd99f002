// Inverting the pixel values of an 8-bit or 16-bit block in place.
#pragma once
#include <cstdint>

// Every value v becomes top - v, so 0 and top change places; a value above
// top (which a block should not hold) becomes 0 instead of wrapping round.
// 0, or -1 for a negative size, a null block with pixels, or a top beyond
// the pixel depth (255 or 65535); on -1 nothing changes.
int invert_pixels_b(uint8_t* pixels, int width, int height, uint32_t top);
int invert_pixels_s(uint16_t* pixels, int width, int height, uint32_t top);
