/*
 * Measures the sum, extremes and rounded mean of a box of pixels, and judges whether an image is
 * mostly high-valued. For that judgement looksInverted divides the image into a grid, takes each
 * cell's mean from boxStatistics, and lets cellIsHigh compare how many pixels lie on either side
 * of it; the cells then vote. The pixels are only read, and nothing is kept between calls.
 */
#include "imaging/region_statistics.h"

#include <algorithm>
#include <cstddef>

namespace {

// The box limited to the image; false when nothing of it is left.
bool clip(int width, int height, const Imgbox& box, Imgbox* out) {
  if (width <= 0 || height <= 0 || box.first.x > box.last.x || box.first.y > box.last.y)
    return false;
  out->first.x = std::clamp(box.first.x, 0, width - 1);
  out->last.x = std::clamp(box.last.x, 0, width - 1);
  out->first.y = std::clamp(box.first.y, 0, height - 1);
  out->last.y = std::clamp(box.last.y, 0, height - 1);
  return true;
}

// Rounds to the nearest whole number, with exact halves going to the even one: 5 over 2 gives 2,
// while 7 over 2 has the odd quotient 3 and gives 4.
uint32_t roundedMean(uint64_t sum, uint64_t count) {
  if (count == 0) return 0;
  uint64_t q = sum / count;
  const uint64_t r = sum % count;
  if (2 * r > count || (2 * r == count && (q & 1))) ++q;
  return uint32_t(q);
}

template <class T>
RegionStatistics boxStatistics(const T* pixels, int width, int height, const Imgbox& box) {
  RegionStatistics s;
  Imgbox b;
  if (!pixels || !clip(width, height, box, &b)) return s;
  // After clip the box holds at least one pixel, so this starting minimum is always replaced.
  uint32_t lo = UINT32_MAX, hi = 0;
  for (int y = b.first.y; y <= b.last.y; ++y) {
    const T* row = pixels + size_t(y) * size_t(width);
    uint64_t rowSum = 0;
    for (int x = b.first.x; x <= b.last.x; ++x) {
      const uint32_t v = row[x];
      rowSum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    s.sum += rowSum;
  }
  s.count = uint64_t(b.last.x - b.first.x + 1) * uint64_t(b.last.y - b.first.y + 1);
  s.min = lo;
  s.max = hi;
  s.mean = roundedMean(s.sum, s.count);
  return s;
}

// Whether the cell holds more counted pixels at or above its mean than at
// or below it (the mean's value counts on both sides).
template <class T>
bool cellIsHigh(const T* pixels, int width, const Imgbox& cell, uint32_t mean, uint32_t top) {
  // For 50 50 50 10 the mean is 40, with three pixels above and one below, so the cell is high. A
  // cell of one single value counts equally on both sides and is not high.
  uint64_t above = 0, below = 0;
  for (int y = cell.first.y; y <= cell.last.y; ++y) {
    const T* row = pixels + size_t(y) * size_t(width);
    for (int x = cell.first.x; x <= cell.last.x; ++x) {
      const uint32_t v = row[x];
      // Such pixels are left out of the counts only; the mean passed in already includes them.
      if (v > top) continue;
      above += v >= mean;
      below += v <= mean;
    }
  }
  return above > below;
}

template <class T>
bool looksInverted(const T* pixels, int width, int height, uint32_t top) {
  if (!pixels || width <= 0 || height <= 0) return false;
  int high = 0, low = 0;
  for (int r = 0; r < kRegionRows; ++r)
    for (int c = 0; c < kRegionColumns; ++c) {
      // Each cell ends just before the next begins, so no pixel is missed or counted twice: at
      // width 25 the first columns cover 0..1 and 2..4. The 64-bit products keep large sizes from
      // overflowing.
      const Imgbox cell{{int(int64_t(c) * width / kRegionColumns), int(int64_t(r) * height / kRegionRows)},
                        {int(int64_t(c + 1) * width / kRegionColumns) - 1,
                         int(int64_t(r + 1) * height / kRegionRows) - 1}};
      bool isHigh = false;
      // Images narrower than ten columns or lower than three rows leave
      // some cells without pixels; those count as not high-valued.
      if (cell.first.x <= cell.last.x && cell.first.y <= cell.last.y) {
        const RegionStatistics s = boxStatistics(pixels, width, height, cell);
        isHigh = cellIsHigh(pixels, width, cell, s.mean, top);
      }
      (isHigh ? high : low) += 1;
    }
  // A tie between high and low cells gives false.
  return high > low;
}

}  // namespace

RegionStatistics region_box_statistics_b(const uint8_t* pixels, int width, int height,
                                         const Imgbox& box) {
  return boxStatistics(pixels, width, height, box);
}
RegionStatistics region_box_statistics_s(const uint16_t* pixels, int width, int height,
                                         const Imgbox& box) {
  return boxStatistics(pixels, width, height, box);
}

bool region_statistics_b(const uint8_t* pixels, int width, int height, uint32_t range_top) {
  return looksInverted(pixels, width, height, range_top);
}
bool region_statistics_s(const uint16_t* pixels, int width, int height, uint32_t range_top) {
  return looksInverted(pixels, width, height, range_top);
}
