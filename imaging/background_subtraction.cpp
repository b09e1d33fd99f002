#include "imaging/background_subtraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/filter_commands.h"
#include "imaging/pixel_block_work.h"
#include "numerics/rolling_disk.h"

namespace {

using pixwork::RowProgress;

constexpr uint16_t kHighest = 0xffff;

// The largest w with w * w <= n.
int isqrt(int64_t n) {
  int64_t w = int64_t(std::sqrt(double(n)));
  while (w * w > n) --w;
  while ((w + 1) * (w + 1) <= n) ++w;
  return int(w);
}

// The ball's height below its top at offset (dx, dy), r - sqrt(r^2 - d^2),
// taken down (for the floater, whose heights are added to whole pixel
// values and then taken down) or up (for the roller, whose heights are
// taken off); entries for dx, dy >= 0 inside the ball only, a row dy holding
// dx = 0 .. half_width(dy).
class BallKernel {
 public:
  BallKernel(int r, bool round_up) : r_(r), width_(size_t(r) + 1), height_(width_ * width_) {
    half_.resize(width_);
    const int64_t rr = int64_t(r) * r;
    for (int dy = 0; dy <= r; ++dy) {
      half_[size_t(dy)] = isqrt(rr - int64_t(dy) * dy);
      for (int dx = 0; dx <= half_[size_t(dy)]; ++dx) {
        const double depth = double(r) - std::sqrt(double(rr - int64_t(dx) * dx - int64_t(dy) * dy));
        height_[size_t(dy) * width_ + size_t(dx)] =
            uint16_t(round_up ? std::ceil(depth) : std::floor(depth));
      }
    }
  }
  int radius() const { return r_; }
  int half_width(int dy) const { return half_[size_t(dy)]; }
  uint16_t depth(int dy, int dx) const { return height_[size_t(dy) * width_ + size_t(dx)]; }

 private:
  int r_;
  size_t width_;
  std::vector<uint16_t> height_;
  std::vector<int> half_;
};

// One step of the ball over a row, for the n values of acc: erosion takes
// acc = min(acc, min(a, b) + h), sums held at the highest value (every
// pixel's own term, h = 0, is never above it, so a held sum never wins);
// dilation takes acc = max(acc, max(a, b) - h), differences held at 0.
template <bool kErode>
void ball_step(uint16_t* acc, const uint16_t* a, const uint16_t* b, uint16_t h, int n) {
  int x = 0;
#if defined(__SSE2__)
  // SSE2 has no unsigned 16-bit minimum and maximum: min(a, b) is
  // a - (a - b held at 0), max(a, b) is a + (b - a held at 0).
  auto pick = [](__m128i p, __m128i q) {
    return kErode ? _mm_sub_epi16(p, _mm_subs_epu16(p, q)) : _mm_add_epi16(p, _mm_subs_epu16(q, p));
  };
  const __m128i hv = _mm_set1_epi16(int16_t(h));
  for (; x + 8 <= n; x += 8) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i m = pick(va, vb);
    const __m128i t = kErode ? _mm_adds_epu16(m, hv) : _mm_subs_epu16(m, hv);
    __m128i* d = reinterpret_cast<__m128i*>(acc + x);
    _mm_storeu_si128(d, pick(_mm_loadu_si128(d), t));
  }
#endif
  for (; x < n; ++x) {
    if (kErode) {
      const uint32_t t = uint32_t(std::min(a[x], b[x])) + h;
      acc[x] = uint16_t(std::min<uint32_t>(acc[x], std::min<uint32_t>(t, kHighest)));
    } else {
      const uint16_t m = std::max(a[x], b[x]);
      acc[x] = std::max(acc[x], m > h ? uint16_t(m - h) : uint16_t(0));
    }
  }
}

// One pass of the ball over a plane: erosion (the floater's tops) or, from
// those tops, dilation (the surface of the rolled balls). The ball is
// symmetric, so rows y + dy and y - dy are combined first, then columns
// x + dx and x - dx, each pair taking one height. Outside the image a row
// or column holds the value that never wins.
int ball_pass(const uint16_t* src, uint16_t* out, int w, int h, const BallKernel& ball,
              bool erode, RowProgress& progress) {
  const int r = ball.radius();
  const uint16_t outside = erode ? kHighest : uint16_t(0);
  // Rows are independent: each worker keeps its own row pair.
  const unsigned workers = pixwork::row_threads();
  std::vector<std::vector<uint16_t>> pairs(workers);
  for (std::vector<uint16_t>& pair : pairs) {
    if (!pixwork::reserve(pair, size_t(w) + 2 * size_t(r))) return PIXOP_NO_MEMORY;
    std::fill(pair.begin(), pair.end(), outside);
  }
  auto one_row = [&](int y, unsigned worker) {
    uint16_t* mid = pairs[worker].data() + r;
    uint16_t* acc = out + size_t(y) * size_t(w);
    std::fill(acc, acc + w, outside);
    for (int dy = 0; dy <= r; ++dy) {
      const int up = y + dy, down = y - dy;
      const bool has_up = up < h, has_down = down >= 0;
      if (!has_up && !has_down) break;
      const uint16_t* a = has_up ? src + size_t(up) * size_t(w) : nullptr;
      const uint16_t* b = has_down ? src + size_t(down) * size_t(w) : nullptr;
      if (a && b) {
        for (int x = 0; x < w; ++x) mid[x] = erode ? std::min(a[x], b[x]) : std::max(a[x], b[x]);
      } else {
        std::copy_n(a ? a : b, w, mid);
      }
      const int half = ball.half_width(dy);
      for (int dx = 0; dx <= half; ++dx) {
        if (erode) ball_step<true>(acc, mid + dx, mid - dx, ball.depth(dy, dx), w);
        else ball_step<false>(acc, mid + dx, mid - dx, ball.depth(dy, dx), w);
      }
    }
  };
  return pixwork::parallel_rows(h, workers, progress, one_row) ? PIXOP_OK : PIXOP_CANCELLED;
}

bool radius_usable(int radius) { return radius >= BKGD_RADIUS_MIN && radius <= BKGD_RADIUS_MAX; }

int floater(const uint16_t* src, uint16_t* out, int w, int h, int r, RowProgress& progress) {
  try {
    const BallKernel ball(r, false);
    return ball_pass(src, out, w, h, ball, true, progress);
  } catch (const std::bad_alloc&) {
    return PIXOP_NO_MEMORY;
  }
}

int roller(const uint16_t* src, uint16_t* out, int w, int h, int r, RowProgress& progress) {
  std::vector<uint16_t> tops;
  if (!pixwork::reserve(tops, size_t(w) * size_t(h))) return PIXOP_NO_MEMORY;
  int result = floater(src, tops.data(), w, h, r, progress);
  if (result != PIXOP_OK) return result;
  progress.start_pass(h);
  try {
    const BallKernel ball(r, true);
    return ball_pass(tops.data(), out, w, h, ball, false, progress);
  } catch (const std::bad_alloc&) {
    return PIXOP_NO_MEMORY;
  }
}

// The disk background of one line: smoothed 1-2-1, then the points where
// the disk touches joined, and more of them added until the background lies
// nowhere above the smoothed line.
void line_background(const uint16_t* line, uint16_t* smoothed, uint16_t* background, int len,
                     int r) {
  smooth121_s(smoothed, line, len);
  calc_disk_bkgd_s(background, smoothed, len, 0, r,
                   DISK_CONTACT_ONLY | DISK_FILL_GAPS | DISK_ADD_CONTACTS);
}

// Disk backgrounds of every row (rows) or every column into out.
int disk_background(const uint16_t* src, uint16_t* out, int w, int h, int r, bool columns,
                    RowProgress& progress) {
  const int lines = columns ? w : h, len = columns ? h : w;
  std::vector<uint16_t> line, smoothed, background;
  if (!pixwork::reserve(line, size_t(len)) || !pixwork::reserve(smoothed, size_t(len)) ||
      !pixwork::reserve(background, size_t(len)))
    return PIXOP_NO_MEMORY;
  for (int i = 0; i < lines; ++i) {
    if (columns) {
      for (int y = 0; y < h; ++y) line[size_t(y)] = src[size_t(y) * size_t(w) + size_t(i)];
    } else {
      std::copy_n(src + size_t(i) * size_t(w), w, line.data());
    }
    line_background(line.data(), smoothed.data(), background.data(), len, r);
    if (columns) {
      for (int y = 0; y < h; ++y) out[size_t(y) * size_t(w) + size_t(i)] = background[size_t(y)];
    } else {
      std::copy_n(background.data(), w, out + size_t(i) * size_t(w));
    }
    if (progress.row(i + 1)) return PIXOP_CANCELLED;
  }
  return PIXOP_OK;
}

int bi_disk(const uint16_t* src, uint16_t* out, int w, int h, int r, RowProgress& progress) {
  std::vector<uint16_t> by_columns;
  if (!pixwork::reserve(by_columns, size_t(w) * size_t(h))) return PIXOP_NO_MEMORY;
  int result = disk_background(src, out, w, h, r, false, progress);
  if (result != PIXOP_OK) return result;
  progress.start_pass(h);
  result = disk_background(src, by_columns.data(), w, h, r, true, progress);
  if (result != PIXOP_OK) return result;
  for (size_t i = 0; i < by_columns.size(); ++i) out[i] = std::min(out[i], by_columns[i]);
  return PIXOP_OK;
}


// The block as 16-bit heights above the background's side (the values, or
// their distance below the top), values above the top taken as the top.
void heights_of(const PixelBlock& b, bool spots_high, uint16_t* heights) {
  const size_t n = size_t(b.width) * size_t(b.height);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = b.bytes == pixwork::kBytes8 ? static_cast<const uint8_t*>(b.pixels)[i]
                                                   : static_cast<const uint16_t*>(b.pixels)[i];
    const uint32_t c = std::min(v, b.top);
    heights[i] = uint16_t(spots_high ? c : b.top - c);
  }
}

// Writes the heights left above the background back into the block.
void store_heights(const PixelBlock& b, bool spots_high, const uint16_t* heights,
                   const uint16_t* background) {
  const size_t n = size_t(b.width) * size_t(b.height);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t left = heights[i] > background[i] ? uint32_t(heights[i] - background[i]) : 0u;
    const uint32_t v = spots_high ? left : b.top - std::min(left, b.top);
    if (b.bytes == pixwork::kBytes8) static_cast<uint8_t*>(b.pixels)[i] = uint8_t(v);
    else static_cast<uint16_t*>(b.pixels)[i] = uint16_t(v);
  }
}

// Takes a background worked out by `compute` (heights, background, progress)
// off the block.
template <class Compute>
int take_off_background(const PixelBlock& block, bool spots_high, int64_t progress_rows,
                        const PixelProgress& callback, Compute compute) {
  if (block.width == 0 || block.height == 0) return PIXOP_TOO_SMALL;
  const size_t n = size_t(block.width) * size_t(block.height);
  std::vector<uint16_t> heights, background;
  if (!pixwork::reserve(heights, n) || !pixwork::reserve(background, n)) return PIXOP_NO_MEMORY;
  heights_of(block, spots_high, heights.data());
  RowProgress progress(callback, progress_rows);
  const int result = compute(heights.data(), background.data(), progress);
  if (result != PIXOP_OK) return result;
  store_heights(block, spots_high, heights.data(), background.data());
  return PIXOP_OK;
}

}  // namespace

int subtract_background(const PixelBlock& block, int method, int radius, bool spots_high,
                        const PixelProgress& callback) {
  if (!pixwork::usable(block) || !radius_usable(radius)) return PIXOP_BAD_ARGUMENT;
  const int w = block.width, h = block.height;
  switch (method) {
    case BKGD_METHOD_FLOATER:
      return take_off_background(block, spots_high, h, callback,
                                 [&](const uint16_t* s, uint16_t* b, RowProgress& p) {
                                   return floater(s, b, w, h, radius, p);
                                 });
    case BKGD_METHOD_ROLLER:
      return take_off_background(block, spots_high, 2 * int64_t(h), callback,
                                 [&](const uint16_t* s, uint16_t* b, RowProgress& p) {
                                   return roller(s, b, w, h, radius, p);
                                 });
    case BKGD_METHOD_BI_DISK:
      return take_off_background(block, spots_high, int64_t(h) + w, callback,
                                 [&](const uint16_t* s, uint16_t* b, RowProgress& p) {
                                   return bi_disk(s, b, w, h, radius, p);
                                 });
    default: return PIXOP_BAD_ARGUMENT;
  }
}

int remove_streaks(const PixelBlock& block, bool vertical, int radius, bool spots_high,
                   const PixelProgress& callback) {
  if (!pixwork::usable(block) || !radius_usable(radius)) return PIXOP_BAD_ARGUMENT;
  const int w = block.width, h = block.height;
  return take_off_background(block, spots_high, vertical ? w : h, callback,
                             [&](const uint16_t* s, uint16_t* b, RowProgress& p) {
                               return disk_background(s, b, w, h, radius, vertical, p);
                             });
}

int floater_background_s(const uint16_t* pixels, uint16_t* background, int width, int height,
                         int radius, const PixelProgress& callback) {
  if (!pixels || !background || width <= 0 || height <= 0 || !radius_usable(radius))
    return PIXOP_BAD_ARGUMENT;
  RowProgress progress(callback, height);
  return floater(pixels, background, width, height, radius, progress);
}

int roller_background_s(const uint16_t* pixels, uint16_t* background, int width, int height,
                        int radius, const PixelProgress& callback) {
  if (!pixels || !background || width <= 0 || height <= 0 || !radius_usable(radius))
    return PIXOP_BAD_ARGUMENT;
  RowProgress progress(callback, 2 * int64_t(height));
  return roller(pixels, background, width, height, radius, progress);
}
