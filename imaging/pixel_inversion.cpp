/*
 * Inverts a block in place with one template, which the two entry points use at their own pixel
 * depth.
 */
#include "imaging/pixel_inversion.h"

#include <cstddef>
#include <limits>

namespace {

template <class T>
int invert(T* pixels, int width, int height, uint32_t top) {
  // Without the limit on top, T(top) would lose its high bits: 256 would become 0 for 8-bit
  // pixels.
  if (width < 0 || height < 0 || top > std::numeric_limits<T>::max()) return -1;
  const size_t n = size_t(width) * size_t(height);
  if (n == 0) return 0;
  if (!pixels) return -1;
  const T t = T(top);
  for (size_t i = 0; i < n; ++i) pixels[i] = pixels[i] > t ? T(0) : T(t - pixels[i]);
  return 0;
}

}  // namespace

int invert_pixels_b(uint8_t* pixels, int width, int height, uint32_t top) {
  return invert(pixels, width, height, top);
}
int invert_pixels_s(uint16_t* pixels, int width, int height, uint32_t top) {
  return invert(pixels, width, height, top);
}
