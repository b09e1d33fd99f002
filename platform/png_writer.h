// PNG files of surfaces (8-bit RGB, one IDAT chunk), for looking at what the
// program draws.
#pragma once
#include <string>
#include <vector>

#include "platform/surface.h"

namespace plat {

// The bytes of a PNG image of the surface; Index8 pixels through the palette.
std::vector<uint8_t> encodePng(const Surface& s, const Palette& palette = defaultPalette());
// Writes the PNG file; throws std::runtime_error naming the path on failure.
void writePng(const std::string& path, const Surface& s, const Palette& palette = defaultPalette());

}  // namespace plat
