// A synthetic gel as an uncompressed 16-bit grey TIFF file (little-endian,
// one strip, minimum is black): a background that brightens from left to
// right with round spots of many sizes, as a scanner gives a stained gel.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace gvtest {

// The pixel value of the gel at column x, row y from the top.
inline uint16_t gelValue(int x, int y, int width, int height) {
  double v = 3000.0 + 2000.0 * x / width;
  // Spots on a fixed grid, shifted a little row by row, of three sizes.
  for (int i = 0; i < 24; ++i) {
    const double sx = width * (0.1 + 0.8 * ((i * 7) % 24) / 23.0);
    const double sy = height * (0.08 + 0.84 * i / 23.0);
    const double r = std::max(2.0, width * (0.01 + 0.01 * (i % 3)));
    const double d = ((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * r * r);
    if (d < 12) v += (8000.0 + 1500.0 * (i % 20)) * std::exp(-d);
  }
  return uint16_t(std::min(65535.0, v));
}

// TIFF PhotometricInterpretation values the writers below can give.
constexpr uint16_t kTiffWhiteIsZero = 0;
constexpr uint16_t kTiffBlackIsZero = 1;

// An uncompressed 8-bit or 16-bit grey TIFF of width x height pixels whose
// value at column x, row y from the top is value_at(x, y). A physical size
// in mm (both above 0) is written as the resolution in pixels per
// centimetre; without one the file has no resolution tags.
template <class ValueAt>
std::string greyTiffBytesSized(int width, int height, int bits, uint16_t photometric, double width_mm,
                               double height_mm, ValueAt value_at) {
  std::string f = "II*";
  f += '\0';
  auto put16 = [&](uint16_t v) {
    f += char(v & 0xff);
    f += char(v >> 8);
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f += char((v >> (8 * i)) & 0xff);
  };
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const bool sized = width_mm > 0 && height_mm > 0;
  const uint32_t entries = sized ? 12 : 9;
  const uint32_t rationals_at = 8 + 2 + entries * 12 + 4;
  const uint32_t data_at = rationals_at + (sized ? 16 : 0);
  const uint32_t bytes = uint32_t(width) * uint32_t(height) * uint32_t(bits / 8);
  // Pixels per centimetre as thousandths of a pixel over thousandths of a mm.
  constexpr uint16_t kResolutionCentimetre = 3;
  const uint32_t x_num = uint32_t(std::lround(width * 10000.0)), x_den = uint32_t(std::lround(width_mm * 1000));
  const uint32_t y_num = uint32_t(std::lround(height * 10000.0)), y_den = uint32_t(std::lround(height_mm * 1000));
  const Entry e[12] = {{256, 4, 1, uint32_t(width)}, {257, 4, 1, uint32_t(height)},
                       {258, 3, 1, uint32_t(bits)},  {259, 3, 1, 1},
                       {262, 3, 1, photometric},     {273, 4, 1, data_at},
                       {277, 3, 1, 1},               {278, 4, 1, uint32_t(height)},
                       {279, 4, 1, bytes},           {282, 5, 1, rationals_at},
                       {283, 5, 1, rationals_at + 8}, {296, 3, 1, kResolutionCentimetre}};
  put32(8);
  put16(uint16_t(entries));
  for (uint32_t i = 0; i < entries; ++i) {
    put16(e[i].tag);
    put16(e[i].type);
    put32(e[i].count);
    put32(e[i].value);
  }
  put32(0);
  if (sized) {
    put32(x_num);
    put32(x_den);
    put32(y_num);
    put32(y_den);
  }
  f.reserve(f.size() + bytes);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto v = uint16_t(value_at(x, y));
      if (bits == 8) f += char(v & 0xff);
      else put16(v);
    }
  return f;
}

// The same without a physical size.
template <class ValueAt>
std::string greyTiffBytes(int width, int height, int bits, uint16_t photometric, ValueAt value_at) {
  return greyTiffBytesSized(width, height, bits, photometric, 0, 0, value_at);
}

// The same, 16-bit with black at zero.
template <class ValueAt>
std::string grey16TiffBytes(int width, int height, ValueAt value_at) {
  return greyTiffBytes(width, height, 16, kTiffBlackIsZero, value_at);
}

// The same with black at zero, 8 or 16 bits.
template <class ValueAt>
std::string greyTiffBytes(int width, int height, int bits, ValueAt value_at) {
  return greyTiffBytes(width, height, bits, kTiffBlackIsZero, value_at);
}

inline std::string gelTiffBytes(int width, int height) {
  return grey16TiffBytes(width, height, [&](int x, int y) { return gelValue(x, y, width, height); });
}

// Writes the gel; false when the file cannot be written.
inline bool writeGelTiff(const std::string& path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  const std::string b = gelTiffBytes(width, height);
  out.write(b.data(), std::streamsize(b.size()));
  return bool(out);
}

}  // namespace gvtest
