// The display transforms of images: the window layer's CTransform made for
// an image whose pixel values run from 0 to a range top, its one-byte row
// lookups, and the colour-channel transform that draws an image into one
// channel of a true-colour display.
//
// A display state keeps its range as clip fractions of the image's range
// top; a transform's contrast limits are those fractions of the range top
// in whole pixel values. The window layer's own transform reads the
// limits straight from the state's mincon and maxcon, which
// imgstate_set_range keeps equal to them, so both show an image alike.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/image_state.h"
#include "window/images/display_transform.h"

// Output kinds of a display transform: the graphics context kinds of the
// window layer, and two buffers of the image processing.
constexpr int TRANSFORM_WINDOW = 0;         // palette indices through the grey ramp
constexpr int TRANSFORM_WINDOW_RGB = 1;     // blue, green, red, 0
constexpr int TRANSFORM_PRINTER = 5;        // palette indices through the grey ramp
constexpr int TRANSFORM_PRINTER_RGB = 6;    // blue, green, red, 0
constexpr int TRANSFORM_BITMAP = 7;         // palette indices through the grey ramp
constexpr int TRANSFORM_GRAY_BUFFER = 8;    // grey levels 0..255
constexpr int TRANSFORM_COLOUR_BUFFER = 9;  // red, green, blue triplets (not served yet)

// The smallest 2^k - 1 that covers a pixel value, at least 255 and at most
// 65535: the mask of a lookup table big enough for the value.
uint32_t transform_table_mask(uint32_t value);

// The contrast limits of a state for an image with values 0..range_top
// (a range top above 65535 counts as 65535): rint(fraction * range_top) of
// the low and high clip fractions; a fraction that is not a number counts
// as 0 (low) or 1 (high).
void transform_limits(const ImgState& state, uint32_t range_top, float* low, float* high);

// The state as the window layer's transform reads it: a copy with mincon
// and maxcon set to transform_limits.
ImgState transform_state(const ImgState& state, uint32_t range_top);

// A display transform for an image with values 0..range_top, its table
// built from the state; null for a kind it cannot serve. One-byte kinds of
// the graphics contexts go through the window layer's grey ramp.
std::unique_ptr<CTransform> transform_make(const ImgState& state, uint32_t range_top, int kind);

// One output byte a pixel for count values, without column tables (as the
// image exports take whole rows): the display byte of a one-byte
// transform, the grey level of a four-byte one. Return out after the last
// byte written; nothing is written for count <= 0.
uint8_t* transform_row8(const CTransform& transform, uint8_t* out, const uint8_t* in, int count);
uint8_t* transform_row16(const CTransform& transform, uint8_t* out, const uint16_t* in,
                         int count);

// Colour channels of the 24-bit transform.
constexpr int RGB_CHANNEL_RED = 1;
constexpr int RGB_CHANNEL_GREEN = 2;
constexpr int RGB_CHANNEL_BLUE = 3;
// Option bit: keep the other channels of the destination pixels, so that
// three channel transforms drawn over one another compose a colour image.
constexpr int RGB_OPTION_COMPOSE = 0x1;

// The 24-bit colour transform: four-byte display pixels (blue, green, red,
// 0) whose one channel carries the grey level of the image value. Without
// RGB_OPTION_COMPOSE the other channels are 0; with it they keep what the
// destination held. Throws CTLException for a channel other than 1..3.
class CRGB24Transform : public CTransform {
 public:
  CRGB24Transform(const ImgState& state, uint32_t range_top, int channel, int option);

  uint8_t* mConvertRow16(uint8_t* destination, const uint16_t* source, const int32_t* columns,
                         int first, int last) override;
  uint8_t* mConvertRow8(uint8_t* destination, const uint8_t* source, const int32_t* columns,
                        int first, int last) override;
  // The background's byte of the channel (0x00rrggbb); the whole pixel
  // without RGB_OPTION_COMPOSE.
  uint8_t* mFillRow(uint8_t* destination, uint32_t background, int option, int count) override;

 private:
  template <class T>
  uint8_t* convert(uint8_t* destination, const T* source, const int32_t* columns, int first,
                   int last) const;

  int byte_;  // the channel's byte in a display pixel
  bool compose_;
};
