// Pixel surfaces: top-down rows of 8-bit palette indices or 32-bit RGB.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace plat {

enum class PixelFormat { Index8, Rgb32 };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A drawing colour: either a direct RGB colour or an entry of the logical
// palette. Index8 surfaces store the nearest palette entry of a direct colour;
// Rgb32 surfaces store the RGB value of a palette entry.
struct Color {
  uint8_t r = 0, g = 0, b = 0;
  bool indexed = false;
  uint8_t index = 0;

  static Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, false, 0}; }
  static Color paletteIndex(uint8_t i) { return {0, 0, 0, true, i}; }
  friend bool operator==(const Color&, const Color&) = default;
};

// Rgb32 pixels are 0x00RRGGBB in native byte order.
inline uint32_t packRgb(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
inline Rgb unpackRgb(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The one logical palette: 256 entries. The screen is true colour, so
// realising it changes nothing; it only gives Index8 pixels their colours.
class Palette {
 public:
  Palette();  // a grey ramp
  Rgb& operator[](int i) { return entries_[i & 255]; }
  const Rgb& operator[](int i) const { return entries_[i & 255]; }
  // The entry closest to c (squared RGB distance; the lowest index on ties).
  uint8_t nearest(Rgb c) const;
  void changed() { cacheValid_ = false; }

 private:
  std::array<Rgb, 256> entries_;
  // A small direct-mapped cache, since drawing asks for the same colours again and again.
  mutable std::array<uint32_t, 64> cacheKey_{};
  mutable std::array<uint8_t, 64> cacheIndex_{};
  mutable bool cacheValid_ = false;
};

class Surface {
 public:
  Surface() = default;
  Surface(PixelFormat format, int width, int height);

  PixelFormat format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Size size() const { return {width_, height_}; }
  Rect bounds() const { return {0, 0, width_, height_}; }
  // Bytes per row, a multiple of four as device-independent bitmaps have.
  int stride() const { return stride_; }
  int bytesPerPixel() const { return format_ == PixelFormat::Index8 ? 1 : 4; }
  // Writable pixels count as changed (see changes()).
  uint8_t* row(int y) {
    ++changes_.count;
    return bits_.data() + size_t(y) * stride_;
  }
  const uint8_t* row(int y) const { return bits_.data() + size_t(y) * stride_; }
  uint8_t* bits() {
    ++changes_.count;
    return bits_.data();
  }
  const uint8_t* bits() const { return bits_.data(); }
  size_t byteSize() const { return bits_.size(); }

  // Resizes, keeping the overlapping top-left pixels; new pixels are zero.
  void resize(int width, int height);
  // Grows whenever the pixels or the size may have changed: at every
  // writable access, resize and assignment. Equal counts of one surface mean
  // the same pixels, so a copy shown elsewhere need not be made again.
  uint64_t changes() const { return changes_.count; }
  // Raw pixel value (palette index or packed RGB); outside pixels read 0.
  uint32_t rawPixel(int x, int y) const;
  void setRawPixel(int x, int y, uint32_t v);
  // The colour of a pixel; Index8 surfaces resolve through the palette.
  Rgb pixel(int x, int y, const Palette& palette) const;
  // The raw value a colour has on this surface.
  uint32_t raw(Color c, const Palette& palette) const;
  // This surface as Rgb32 (a copy when it is one already).
  Surface toRgb32(const Palette& palette) const;

 private:
  PixelFormat format_ = PixelFormat::Rgb32;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::vector<uint8_t> bits_;
  // An assigned surface counts on past both its own count and the other's,
  // so that it never returns to a count it had with other pixels.
  struct ChangeCount {
    uint64_t count = 0;
    ChangeCount() = default;
    ChangeCount(const ChangeCount&) = default;
    ChangeCount& operator=(const ChangeCount& o) {
      count = std::max(count, o.count) + 1;
      return *this;
    }
  };
  ChangeCount changes_;
};

// The palette shared by every surface of the program unless a context sets its own.
Palette& defaultPalette();

// The screen is always true colour: realising a logical palette maps no
// entries, and the system palette has none to report.
inline int realizePalette(const Palette&) { return 0; }
inline int systemPaletteEntryCount() { return 0; }

}  // namespace plat
