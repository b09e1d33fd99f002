// What the pixel operations of this folder share: mirrored indices beyond
// the edges, progress by rows, and scratch blocks that report a failed
// allocation instead of throwing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imaging/image_filters.h"

namespace pixwork {

constexpr int kBytes8 = 1;
constexpr int kBytes16 = 2;
constexpr uint32_t kTop8 = 255;
constexpr uint32_t kTop16 = 65535;
// Progress goes to the caller every so many rows.
constexpr int64_t kProgressRows = 16;

// Index j of the table is the image index of position j - r along a line
// of n pixels, mirrored about the edges with the edge pixel repeated
// (r <= n).
class Mirror {
 public:
  Mirror(int n, int r) : index_(size_t(n) + 2 * size_t(r)) {
    for (int j = 0; j < n + 2 * r; ++j) {
      int i = j - r;
      if (i < 0) i = -i - 1;
      else if (i >= n) i = 2 * n - i - 1;
      index_[size_t(j)] = i;
    }
  }
  int operator[](int j) const { return index_[size_t(j)]; }

 private:
  std::vector<int> index_;
};

// Rows done of a total, told to the caller's callback every kProgressRows
// rows and at the end; row() is true once the callback asked to stop.
class RowProgress {
 public:
  RowProgress(const PixelProgress& callback, int64_t total) : callback_(callback), total_(total) {}
  // Rows of an earlier pass count before the rows of this one.
  void start_pass(int64_t rows_before) { base_ = rows_before; }
  bool row(int64_t done) {
    const int64_t d = base_ + done;
    if (!callback_ || (d % kProgressRows != 0 && d != total_)) return false;
    return callback_(d, total_);
  }

 private:
  const PixelProgress& callback_;
  int64_t total_;
  int64_t base_ = 0;
};

// A block of 1 or 2 bytes a pixel, with a top within its depth and pixels
// unless it is empty.
inline bool usable(const PixelBlock& b) {
  if (b.bytes != kBytes8 && b.bytes != kBytes16) return false;
  if (b.width < 0 || b.height < 0) return false;
  if (b.top > (b.bytes == kBytes8 ? kTop8 : kTop16)) return false;
  return b.pixels || b.width == 0 || b.height == 0;
}

// Sizes a scratch vector; false when there is no memory for it.
template <class T>
bool reserve(std::vector<T>& v, size_t count) {
  try {
    v.assign(count, T());
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// The threads a pass over rows may use: the machine's cores, at most this many.
constexpr unsigned kMaxRowThreads = 8;
inline unsigned row_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, kMaxRowThreads);
}

// Rows 0..h-1 of a pass whose rows are independent (row(y, worker) writes
// only row y of its output and may use worker's own scratch): bands of
// kProgressRows rows per thread run on the machine's cores, and between
// bands the calling thread tells the progress. False once progress asked
// to stop; the rows done so far are written.
template <class RowFn>
bool parallel_rows(int h, unsigned workers, RowProgress& progress, RowFn row) {
  workers = std::max(1u, workers);
  const int band = int(workers) * int(kProgressRows);
  for (int start = 0; start < h; start += band) {
    const int end = std::min(h, start + band);
    if (workers == 1) {
      for (int y = start; y < end; ++y) row(y, 0u);
    } else {
      std::vector<std::thread> threads;
      threads.reserve(workers - 1);
      auto rows_of = [&](unsigned t) {
        for (int y = start + int(t); y < end; y += int(workers)) row(y, t);
      };
      for (unsigned t = 1; t < workers; ++t) threads.emplace_back(rows_of, t);
      rows_of(0);
      for (std::thread& t : threads) t.join();
    }
    for (int y = start + 1; y <= end; ++y)
      if (progress.row(y)) return false;
  }
  return true;
}

}  // namespace pixwork
