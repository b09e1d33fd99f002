/*
 * Turns an image's clip fractions into whole-value contrast limits and builds transforms on them.
 * transform_limits works the limits out, transform_state puts them in a copy of the state, and
 * both transform_make and the CRGB24Transform constructor hand that copy to CTransform, so the
 * caller's state is not altered. The row functions then read the finished transform: the one-byte
 * lookups write packed bytes, and the colour transform sets one channel byte in each four-byte
 * pixel.
 */
#include "imaging/display_transforms.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/exceptions.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"

// A graphics context kind can be passed straight to transform_make; a number changed on one side
// alone stops the build.
static_assert(TRANSFORM_WINDOW == VGC_WINDOW && TRANSFORM_WINDOW_RGB == VGC_WINDOW_RGB &&
                  TRANSFORM_PRINTER == VGC_PRINTER && TRANSFORM_PRINTER_RGB == VGC_PRINTER_RGB &&
                  TRANSFORM_BITMAP == VGC_BITMAP,
              "transform kinds are the graphics context kinds");

namespace {

constexpr uint32_t kTopValue = 65535;
constexpr uint32_t kSmallestMask = 255;

double fractionOr(float fraction, double otherwise) {
  // The finite test comes first because std::clamp would hand a NaN through; an infinity also
  // takes the default instead of a clamped end.
  return std::isfinite(fraction) ? std::clamp(double(fraction), 0.0, 1.0) : otherwise;
}

}  // namespace

uint32_t transform_table_mask(uint32_t value) {
  // Shifting in a one keeps the mask of the form 2^k - 1: for 1000 it goes 255, 511, 1023 and
  // stops. For 70000 it ends at 65535, which does not cover the value.
  uint32_t mask = kSmallestMask;
  while (mask < value && mask < kTopValue) mask = mask << 1 | 1;
  return mask;
}

void transform_limits(const ImgState& state, uint32_t range_top, float* low, float* high) {
  // For a range top of 4095 and fractions 0.25 and 0.75, the products 1023.75 and 3071.25 give the
  // limits 1024 and 3071.
  const double top = std::min(range_top, kTopValue);
  *low = float(std::rint(fractionOr(state.low_frac, 0.0) * top));
  *high = float(std::rint(fractionOr(state.high_frac, 1.0) * top));
}

ImgState transform_state(const ImgState& state, uint32_t range_top) {
  ImgState s = state;
  transform_limits(state, range_top, &s.mincon, &s.maxcon);
  return s;
}

std::unique_ptr<CTransform> transform_make(const ImgState& state, uint32_t range_top, int kind) {
  const ImgState s = transform_state(state, range_top);
  switch (kind) {
    case TRANSFORM_WINDOW:
    case TRANSFORM_PRINTER:
    case TRANSFORM_BITMAP:
      return std::make_unique<CTransform>(s, 1, vgi_gamma_table(false));
    case TRANSFORM_WINDOW_RGB:
    case TRANSFORM_PRINTER_RGB:
      return std::make_unique<CTransform>(s, 4);
    case TRANSFORM_GRAY_BUFFER:
      return std::make_unique<CTransform>(s, 1);
    default:
      return nullptr;
  }
}

namespace {

template <class T>
uint8_t* lookupRow(const CTransform& t, uint8_t* out, const T* in, int count) {
  if (t.mBytesPerPixel() == 1)
    for (int i = 0; i < count; ++i) *out++ = uint8_t(t.mDisplayValue(in[i]));
  else
    for (int i = 0; i < count; ++i) *out++ = t.mLevel(in[i]);
  return out;
}

// The byte of a channel in a blue, green, red, 0 display pixel.
int channelByte(int channel) {
  // The index doubles as a shift: byte n of the pixel matches bits 8n and up of a 0x00rrggbb
  // colour, which mFillRow relies on.
  switch (channel) {
    case RGB_CHANNEL_RED:
      return 2;
    case RGB_CHANNEL_GREEN:
      return 1;
    case RGB_CHANNEL_BLUE:
      return 0;
    default:
      throw CTLException("no colour channel " + std::to_string(channel));
  }
}

}  // namespace

uint8_t* transform_row8(const CTransform& transform, uint8_t* out, const uint8_t* in, int count) {
  return lookupRow(transform, out, in, count);
}
uint8_t* transform_row16(const CTransform& transform, uint8_t* out, const uint16_t* in,
                         int count) {
  return lookupRow(transform, out, in, count);
}

// ---- the 24-bit colour transform ----

CRGB24Transform::CRGB24Transform(const ImgState& state, uint32_t range_top, int channel,
                                 int option)
    : CTransform(transform_state(state, range_top), 4),
      byte_(channelByte(channel)),
      compose_(option & RGB_OPTION_COMPOSE) {}

template <class T>
uint8_t* CRGB24Transform::convert(uint8_t* destination, const T* source, const int32_t* columns,
                                  int first, int last) const {
  // destination is the place of column first, not of column 0, so only columns is indexed by i.
  // last is included, and a last below first writes nothing.
  for (int i = first; i <= last; ++i, destination += 4) {
    if (!compose_) destination[0] = destination[1] = destination[2] = destination[3] = 0;
    destination[byte_] = mLevel(source[columns[i]]);
  }
  return destination;
}

uint8_t* CRGB24Transform::mConvertRow16(uint8_t* destination, const uint16_t* source,
                                        const int32_t* columns, int first, int last) {
  return convert(destination, source, columns, first, last);
}

uint8_t* CRGB24Transform::mConvertRow8(uint8_t* destination, const uint8_t* source,
                                       const int32_t* columns, int first, int last) {
  return convert(destination, source, columns, first, last);
}

uint8_t* CRGB24Transform::mFillRow(uint8_t* destination, uint32_t background, int option,
                                   int count) {
  if (!compose_) return CTransform::mFillRow(destination, background, option, count);
  // For red, byte 2, a background of 0x00112233 is shifted right by 16 and cut to 0x11.
  const auto value = uint8_t(background >> (8 * byte_));
  for (int i = 0; i < count; ++i, destination += 4) destination[byte_] = value;
  return destination;
}
