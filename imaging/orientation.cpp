#include "imaging/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Quarter turns move the pixels in blocks of 4 x 4 held in registers (four
// rows read, four columns written), walking the image in square tiles of
// 256 pixels so that the rows read and the destination rows written stay in
// the cache between neighbouring blocks.
constexpr int kBlock = 4;
constexpr int kTile = 256;

template <class T>
bool usable(const T* block, int width, int height) {
  if (width < 0 || height < 0) return false;
  return block || width == 0 || height == 0;
}

// One block: s is source pixel (x, y) of a block of rows y..y+3; d is where
// source column x lands, step leads to where column x+1 lands. Counter-
// clockwise, a column lands bottom row last (rows y+3, y+2, y+1, y);
// clockwise, bottom row first.
template <class T, bool kClockwise>
inline void turnBlock(const T* s, size_t w, T* d, ptrdiff_t step) {
  // Spelt out so that the sixteen pixels stay in registers.
  const T a0 = s[0], a1 = s[1], a2 = s[2], a3 = s[3];
  s += w;
  const T b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3];
  s += w;
  const T c0 = s[0], c1 = s[1], c2 = s[2], c3 = s[3];
  s += w;
  const T e0 = s[0], e1 = s[1], e2 = s[2], e3 = s[3];
  auto put = [&](T bottom, T second, T third, T top) {
    if (kClockwise) {
      d[0] = bottom, d[1] = second, d[2] = third, d[3] = top;
    } else {
      d[0] = top, d[1] = third, d[2] = second, d[3] = bottom;
    }
    d += step;
  };
  put(a0, b0, c0, e0);
  put(a1, b1, c1, e1);
  put(a2, b2, c2, e2);
  put(a3, b3, c3, e3);
}

// Writes the quarter turn of source (width x height) into destination
// (height x width). Counter-clockwise, source (x, y) lands on
// (height - 1 - y, x); clockwise on (y, width - 1 - x).
template <class T, bool kClockwise>
void turn(const T* source, T* destination, int width, int height) {
  const size_t w = size_t(width), h = size_t(height);
  auto target = [&](int x, int y) -> T* {
    return kClockwise ? destination + (w - 1 - size_t(x)) * h + size_t(y)
                      : destination + size_t(x) * h + (h - 1 - size_t(y));
  };
  const ptrdiff_t step = kClockwise ? -ptrdiff_t(h) : ptrdiff_t(h);
  const int fullX = width / kBlock * kBlock, fullY = height / kBlock * kBlock;
  for (int y0 = 0; y0 < fullY; y0 += kTile)
    for (int x0 = 0; x0 < fullX; x0 += kTile) {
      const int y1 = std::min(fullY, y0 + kTile), x1 = std::min(fullX, x0 + kTile);
      for (int y = y0; y < y1; y += kBlock)
        for (int x = x0; x < x1; x += kBlock)
          // The block's column x lands at the lowest of its four positions.
          turnBlock<T, kClockwise>(source + size_t(y) * w + size_t(x), w,
                                   target(x, kClockwise ? y : y + kBlock - 1), step);
    }
  // What the blocks leave: the last columns of the block rows, the last rows.
  for (int y = 0; y < fullY; ++y)
    for (int x = fullX; x < width; ++x) *target(x, y) = source[size_t(y) * w + size_t(x)];
  for (int y = fullY; y < height; ++y)
    for (int x = 0; x < width; ++x) *target(x, y) = source[size_t(y) * w + size_t(x)];
}

template <class T>
int quarterTurn(T* block, int width, int height, bool clockwise) {
  if (!usable(block, width, height)) return -1;
  const size_t n = size_t(width) * size_t(height);
  if (n == 0) return 0;
  std::unique_ptr<T[]> scratch(new (std::nothrow) T[n]);
  if (!scratch) return -1;
  std::memcpy(scratch.get(), block, n * sizeof(T));
  if (clockwise)
    turn<T, true>(scratch.get(), block, width, height);
  else
    turn<T, false>(scratch.get(), block, width, height);
  return 0;
}

template <class T>
int halfTurn(T* block, int width, int height) {
  if (!usable(block, width, height)) return -1;
  std::reverse(block, block + size_t(width) * size_t(height));
  return 0;
}

template <class T>
int flipVertical(T* block, int width, int rows) {
  if (!usable(block, width, rows)) return -1;
  // Rows trade places through a small buffer, a piece at a time, with the
  // library's block copies.
  constexpr size_t kPiece = 2048;
  T piece[kPiece];
  const size_t w = size_t(width);
  for (int r = 0, s = rows - 1; r < s; ++r, --s) {
    T* a = block + size_t(r) * w;
    T* b = block + size_t(s) * w;
    for (size_t i = 0; i < w; i += kPiece) {
      const size_t n = std::min(kPiece, w - i) * sizeof(T);
      std::memcpy(piece, a + i, n);
      std::memcpy(a + i, b + i, n);
      std::memcpy(b + i, piece, n);
    }
  }
  return 0;
}

template <class T>
int flipRows(T* block, int width, int rows) {
  if (!usable(block, width, rows)) return -1;
  const size_t w = size_t(width);
  for (int r = 0; r < rows; ++r) std::reverse(block + size_t(r) * w, block + size_t(r + 1) * w);
  return 0;
}

}  // namespace

int rotate_90(uint8_t* block, int width, int height) { return quarterTurn(block, width, height, false); }
int rotate_90_s(uint16_t* block, int width, int height) {
  return quarterTurn(block, width, height, false);
}
int rotate_270(uint8_t* block, int width, int height) { return quarterTurn(block, width, height, true); }
int rotate_270_s(uint16_t* block, int width, int height) {
  return quarterTurn(block, width, height, true);
}
int rotate_180(uint8_t* block, int width, int height) { return halfTurn(block, width, height); }
int rotate_180_s(uint16_t* block, int width, int height) { return halfTurn(block, width, height); }

int flip_vertical_b(uint8_t* block, int width, int rows) { return flipVertical(block, width, rows); }
int flip_vertical_s(uint16_t* block, int width, int rows) { return flipVertical(block, width, rows); }
int flip_rows_b(uint8_t* block, int width, int rows) { return flipRows(block, width, rows); }
int flip_rows_s(uint16_t* block, int width, int rows) { return flipRows(block, width, rows); }
