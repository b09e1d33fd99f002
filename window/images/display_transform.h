// The display transform of an image: a lookup table from pixel value to
// display pixel built from the image's display state (contrast limits and
// gamma), and the row operations that turn 8-bit or 16-bit image rows into
// display pixels of a background store.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/image_state.h"

class CTransform {
 public:
  // bytes_per_pixel is 1 (palette index) or 4 (blue, green, red, 0).
  // grey_map, when given, maps a grey level 0..255 to the palette index of
  // one-byte displays (256 entries); without it the level is the index.
  CTransform(const ImgState& state, int bytes_per_pixel, const uint8_t* grey_map = nullptr);
  virtual ~CTransform() = default;

  int mBytesPerPixel() const { return bytes_per_pixel_; }
  ImgState& mState() { return state_; }
  // Rebuilds the table from the display state. Values at or below mincon
  // give level 0, at or above maxcon level 255; in between the level is
  // 255 * t^(1/gamma) with t the fraction of the way, rounded. A negative
  // transform then gives 255 minus that level.
  void mBuildTable();
  // Turns the table upside down (level l becomes 255 - l), so high values
  // show dark; building the table again undoes it.
  void mInvertTable();
  // Whether high values show dark, as on a gel whose stored values are
  // densities; kept by every later build of the table.
  void mSetNegative(bool negative);
  bool mNegative() const { return negative_; }
  // The grey level (0..255) and display pixel of a pixel value.
  uint8_t mLevel(uint32_t value) const { return levels_[value & 0xffff]; }
  uint32_t mDisplayValue(uint32_t value) const { return display_[value & 0xffff]; }

  // Convert source[columns[first..last]] into display pixels at destination;
  // return the destination after the last written pixel.
  virtual uint8_t* mConvertRow16(uint8_t* destination, const uint16_t* source,
                                 const int32_t* columns, int first, int last);
  virtual uint8_t* mConvertRow8(uint8_t* destination, const uint8_t* source,
                                const int32_t* columns, int first, int last);
  // Copies width display pixels of an already formatted row.
  virtual void mCopyRow(uint8_t* destination, const uint8_t* source, int width);
  // Writes count display pixels of the background value (a display pixel
  // value: palette index, or 0x00rrggbb); option is kept for the callers.
  virtual uint8_t* mFillRow(uint8_t* destination, uint32_t background, int option, int count);

 private:
  uint8_t* put(uint8_t* destination, uint32_t pixel) const;
  uint32_t displayOf(uint8_t level) const;

  ImgState state_;
  int bytes_per_pixel_;
  bool negative_ = false;
  std::vector<uint8_t> grey_map_;
  std::vector<uint8_t> levels_;     // 65536 grey levels
  std::vector<uint32_t> display_;   // 65536 display pixels
};

// Composes 32-bit display pixels (blue, green, red, 0) from three 8-bit
// channel rows through a column index table, indices first..last. Returns
// the number of pixels written.
int overlay_row_compose(uint8_t* destination, const int32_t* columns, int first, int last,
                        const uint8_t* red, const uint8_t* green, const uint8_t* blue);
