/*
 * Turns image values into display pixels through two tables of 65536 entries, one of grey levels
 * and one of finished pixels. The constructor builds them from the contrast limits and gamma, and
 * each later change of direction rewrites both together so that they agree. The row converters
 * then only look up, one entry for each selected column, and return the advanced destination so
 * that fills and conversions can be chained along a row.
 */
#include "window/images/display_transform.h"

#include <cmath>
#include <cstring>

// Any pixel size other than 1 is treated as 4. The grey map is copied, so the caller's table may
// change or go away afterwards.
CTransform::CTransform(const ImgState& state, int bytes_per_pixel, const uint8_t* grey_map)
    : state_(state), bytes_per_pixel_(bytes_per_pixel == 1 ? 1 : 4) {
  grey_map_.resize(256);
  for (int i = 0; i < 256; ++i) grey_map_[i] = grey_map ? grey_map[i] : uint8_t(i);
  mBuildTable();
}

void CTransform::mBuildTable() {
  levels_.assign(65536, 0);
  display_.assign(65536, 0);
  const double low = state_.mincon, high = state_.maxcon;
  // A gamma that is not a positive number would give no usable curve.
  const double gamma = std::isfinite(state_.gamma) && state_.gamma > 0 ? state_.gamma : 1.0;
  for (uint32_t v = 0; v < 65536; ++v) {
    double level;
    // The lower limit is tested first, so with both limits at 100 the value 100 gives 0 and 101
    // gives 255, and the division below is not reached with a zero range.
    if (v <= low) {
      level = 0;
    } else if (v >= high) {
      level = 255;  // also the step of a range without width
    } else {
      // With limits 0 and 200 and gamma 2, value 8 has t = 0.04, whose square root is 0.2, giving
      // level 51; with gamma 1 it would be level 10.
      const double t = (v - low) / (high - low);
      level = std::rint(255.0 * std::pow(t, 1.0 / gamma));
    }
    auto l = uint8_t(level < 0 ? 0 : level > 255 ? 255 : level);
    if (negative_) l = uint8_t(255 - l);
    levels_[v] = l;
    display_[v] = displayOf(l);
  }
}

// Leaves negative_ as it is, which is why the next build drops this inversion.
void CTransform::mInvertTable() {
  for (uint32_t v = 0; v < 65536; ++v) {
    levels_[v] = uint8_t(255 - levels_[v]);
    display_[v] = displayOf(levels_[v]);
  }
}

void CTransform::mSetNegative(bool negative) {
  // Without this return a repeated call would invert the table a second time and show the positive
  // image.
  if (negative == negative_) return;
  negative_ = negative;
  // The table as built turned over, without building it again.
  mInvertTable();
}

uint32_t CTransform::displayOf(uint8_t l) const {
  return bytes_per_pixel_ == 1 ? grey_map_[l] : (uint32_t(l) << 16 | uint32_t(l) << 8 | l);
}

uint8_t* CTransform::put(uint8_t* destination, uint32_t pixel) const {
  if (bytes_per_pixel_ == 1) {
    *destination = uint8_t(pixel);
    return destination + 1;
  }
  // Lowest byte first, so 0x00rrggbb lands in memory as blue, green, red, 0.
  destination[0] = uint8_t(pixel);
  destination[1] = uint8_t(pixel >> 8);
  destination[2] = uint8_t(pixel >> 16);
  destination[3] = 0;
  return destination + 4;
}

uint8_t* CTransform::mConvertRow16(uint8_t* destination, const uint16_t* source,
                                   const int32_t* columns, int first, int last) {
  // The column entries are offsets from source, which the caller has already moved to the first
  // visible column. A repeated entry widens a pixel and a skipped one drops it.
  for (int i = first; i <= last; ++i) destination = put(destination, display_[source[columns[i]]]);
  return destination;
}

// Uses the first 256 entries of the same table, so the contrast limits for 8-bit images are on the
// scale 0..255.
uint8_t* CTransform::mConvertRow8(uint8_t* destination, const uint8_t* source,
                                  const int32_t* columns, int first, int last) {
  for (int i = first; i <= last; ++i) destination = put(destination, display_[source[columns[i]]]);
  return destination;
}

void CTransform::mCopyRow(uint8_t* destination, const uint8_t* source, int width) {
  // The width counts pixels, not bytes. memmove allows the source and destination to be the same
  // row.
  if (width > 0) std::memmove(destination, source, size_t(width) * bytes_per_pixel_);
}

uint8_t* CTransform::mFillRow(uint8_t* destination, uint32_t background, int /*option*/, int count) {
  // A count of zero or less writes nothing and returns the destination unchanged, so a row without
  // a margin needs no special case.
  for (int i = 0; i < count; ++i) destination = put(destination, background);
  return destination;
}

int overlay_row_compose(uint8_t* destination, const int32_t* columns, int first, int last,
                        const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  int n = 0;
  for (int i = first; i <= last; ++i, ++n) {
    const int32_t c = columns[i];
    // A missing channel is written as 0, so the pixel does not keep an old value in that colour.
    destination[0] = blue ? blue[c] : 0;
    destination[1] = green ? green[c] : 0;
    destination[2] = red ? red[c] : 0;
    destination[3] = 0;
    destination += 4;
  }
  return n;
}
