// Statistics of the pixels inside a box of an 8-bit or 16-bit block (rows
// from the bottom, `width` pixels a row), and the test that tells whether an
// image looks inverted.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct RegionStatistics {
  uint64_t count = 0;  // pixels inside the box
  uint64_t sum = 0;
  uint32_t min = 0, max = 0;  // both 0 for an empty box
  // sum / count rounded to the nearest integer, halves to even; 0 when empty.
  uint32_t mean = 0;
};

// The box (inclusive corners) is first limited to the image: negative
// corners to 0, corners beyond it to the last column or row. A box whose
// first corner lies right of or above its last is empty, as is any box of
// a null block or of an image without pixels.
RegionStatistics region_box_statistics_b(const uint8_t* pixels, int width, int height,
                                         const Imgbox& box);
RegionStatistics region_box_statistics_s(const uint16_t* pixels, int width, int height,
                                         const Imgbox& box);

// Number of cells the inversion test cuts an image into.
constexpr int kRegionColumns = 10;
constexpr int kRegionRows = 3;

// The inversion test: the image is cut into 10 columns by 3 rows of cells
// (cell column c covers x from c * width / 10 to (c + 1) * width / 10 - 1,
// rows likewise in thirds). A cell counts as high-valued when, with m its
// mean (rounded as above) and only the values 0..range_top counted, more of
// its pixels lie at or above m than at or below it. True when more cells
// are high-valued than not, i.e. when the image's background is bright.
// False for a null block or an image without pixels.
bool region_statistics_b(const uint8_t* pixels, int width, int height, uint32_t range_top);
bool region_statistics_s(const uint16_t* pixels, int width, int height, uint32_t range_top);
