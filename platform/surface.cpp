/*
 * Stores pixels as padded rows and translates colours between palette indices and packed RGB.
 * Drawing colours go through raw() to become pixel values, and pixel() goes the other way; on
 * Index8 surfaces both depend on the palette passed in. Palette lookups are cached, so code that
 * edits entries must call changed() before the next nearest().
 */
#include "platform/surface.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace plat {

Palette::Palette() {
  for (int i = 0; i < 256; ++i) entries_[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
}

uint8_t Palette::nearest(Rgb c) const {
  if (!cacheValid_) {
    // A packed colour has a zero top byte, so this filler matches no real key and marks the slot
    // empty.
    cacheKey_.fill(0xFFFFFFFFu);
    cacheValid_ = true;
  }
  uint32_t key = packRgb(c);
  // Colours that share a slot evict each other. For example (10, 20, 30) gives 70 + 260 + 930 =
  // 1260, and 1260 & 63 is slot 44.
  size_t slot = (c.r * 7u + c.g * 13u + c.b * 31u) & 63u;
  if (cacheKey_[slot] == key) return cacheIndex_[slot];
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 256; ++i) {
    long dr = long(entries_[i].r) - c.r, dg = long(entries_[i].g) - c.g,
         db = long(entries_[i].b) - c.b;
    long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
      if (d == 0) break;
    }
  }
  cacheKey_[slot] = key;
  cacheIndex_[slot] = uint8_t(best);
  return uint8_t(best);
}

Surface::Surface(PixelFormat format, int width, int height) : format_(format) {
  resize(width, height);
}

void Surface::resize(int width, int height) {
  // Dividing keeps the pixel-count test itself from overflowing, and the width > 0 test guards the
  // division.
  if (width < 0 || height < 0 || (width > 0 && height > (1 << 30) / width))
    throw std::invalid_argument("surface size " + std::to_string(width) + " x " +
                                std::to_string(height) + " is not allowed");
  // Rounds up to a multiple of four: an Index8 row of 5 pixels takes (5 + 3) & ~3 = 8 bytes.
  int stride = (width * bytesPerPixel() + 3) & ~3;
  std::vector<uint8_t> bits(size_t(stride) * height, 0);
  int copyRows = std::min(height, height_);
  int copyBytes = std::min(stride, stride_);
  for (int y = 0; y < copyRows; ++y)
    std::memcpy(bits.data() + size_t(y) * stride, bits_.data() + size_t(y) * stride_, copyBytes);
  bits_.swap(bits);
  ++changes_.count;
  width_ = width;
  height_ = height;
  stride_ = stride;
}

uint32_t Surface::rawPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  if (format_ == PixelFormat::Index8) return row(y)[x];
  return reinterpret_cast<const uint32_t*>(row(y))[x];
}

void Surface::setRawPixel(int x, int y, uint32_t v) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (format_ == PixelFormat::Index8)
    row(y)[x] = uint8_t(v);
  else
    reinterpret_cast<uint32_t*>(row(y))[x] = v & 0xFFFFFFu;
}

Rgb Surface::pixel(int x, int y, const Palette& palette) const {
  uint32_t v = rawPixel(x, y);
  if (format_ == PixelFormat::Index8) return palette[int(v)];
  return unpackRgb(v);
}

uint32_t Surface::raw(Color c, const Palette& palette) const {
  if (format_ == PixelFormat::Index8) return c.indexed ? c.index : palette.nearest({c.r, c.g, c.b});
  return c.indexed ? packRgb(palette[c.index]) : packRgb({c.r, c.g, c.b});
}

Surface Surface::toRgb32(const Palette& palette) const {
  if (format_ == PixelFormat::Rgb32) return *this;
  Surface out(PixelFormat::Rgb32, width_, height_);
  std::array<uint32_t, 256> lut;
  // Packing the 256 entries once leaves a single table read per pixel.
  for (int i = 0; i < 256; ++i) lut[i] = packRgb(palette[i]);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = row(y);
    uint32_t* d = reinterpret_cast<uint32_t*>(out.row(y));
    for (int x = 0; x < width_; ++x) d[x] = lut[s[x]];
  }
  return out;
}

Palette& defaultPalette() {
  static Palette p;
  return p;
}

}  // namespace plat
