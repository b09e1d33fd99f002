/*
 * Shrinks or enlarges pixel rows, and whole images by rows, with area-weighted means in integer
 * arithmetic. Both directions walk the input and output edges together on a common scale of n
 * times m units and weigh a pixel or row by the units it shares with the output. Single rows take
 * shortcuts for equal lengths and for exact reductions by 2, 3 and 4. The row-wise version pulls
 * its input and pushes its output through callbacks, so it holds one row of each plus the column
 * sums.
 */
#include "numerics/row_resampling.h"

#include <cstring>

#include "foundation/exceptions.h"
#include "foundation/small_memory.h"

namespace {

// Input pixel i covers [i m, (i + 1) m) and output pixel k covers
// [k n, (k + 1) n) on a scale of n m units; each output is the rounded
// area-weighted mean of the inputs it overlaps.
template <class T>
void area_average(T* out, int m, const T* in, int n) {
  // For 3 pixels a, b, c to 2, input edges fall at 2, 4, 6 and output edges at 3, 6: the results
  // are (2a + b + 1) / 3 and (b + 2c + 1) / 3.
  int64_t position = 0, inEnd = m, outEnd = n, sum = 0;
  int i = 0, k = 0;
  while (k < m) {
    if (inEnd < outEnd) {
      sum += static_cast<int64_t>(in[i]) * (inEnd - position);
      position = inEnd;
      ++i;
      inEnd += m;
    } else {
      sum += static_cast<int64_t>(in[i]) * (outEnd - position);
      position = outEnd;
      // The weights of one output add up to n, so the mean stays within the range of T; n / 2
      // rounds it to the nearest value.
      out[k++] = static_cast<T>((sum + n / 2) / n);
      sum = 0;
      if (inEnd == outEnd) {
        ++i;
        inEnd += m;
      }
      outEnd += n;
    }
  }
}

template <class T>
int resample_row(T* out, int m, const T* in, int n) {
  if (m <= 0 || n <= 0) return 0;
  if (m == n) {
    // memmove allows out and in to overlap.
    std::memmove(out, in, sizeof(T) * n);
  } else if (n == 2 * m) {
    // The sums are formed in int, so they cannot overflow T. The group means drop the fraction: 1
    // and 2 give 1 here, where area_average would give 2.
    for (int k = 0; k < m; ++k) out[k] = static_cast<T>((in[2 * k] + in[2 * k + 1]) >> 1);
  } else if (n == 3 * m) {
    for (int k = 0; k < m; ++k)
      out[k] = static_cast<T>((in[3 * k] + in[3 * k + 1] + in[3 * k + 2]) / 3);
  } else if (n == 4 * m) {
    for (int k = 0; k < m; ++k)
      out[k] = static_cast<T>((in[4 * k] + in[4 * k + 1] + in[4 * k + 2] + in[4 * k + 3]) >> 2);
  } else {
    area_average(out, m, in, n);
  }
  return 0;
}

// The three work rows live in the small-memory area and go back to it however
// the routine is left.
struct WorkRows {
  const char* tag;
  // Null until allocated, so that when a later allocation throws, the destructor frees just the
  // blocks already obtained.
  void* blocks[3] = {nullptr, nullptr, nullptr};
  explicit WorkRows(const char* allocationTag) : tag(allocationTag) {}
  ~WorkRows() {
    for (void* block : blocks)
      if (block) sm_free(block, tag);
  }
};

template <class T>
int resample_rows(const std::function<void(T*)>& putRow, int m,
                  const std::function<void(T*)>& getRow, int n, int w, const char* tag) {
  if (w <= 0) return -1;
  WorkRows work(tag);
  try {
    // Wide sums: a 16-bit column summed over many thousand rows of units
    // would overflow 32 bits.
    work.blocks[0] = sm_calloc(static_cast<size_t>(w), sizeof(int64_t), tag);
    work.blocks[1] = sm_alloc(sizeof(T) * static_cast<size_t>(w), tag);
    work.blocks[2] = sm_alloc(sizeof(T) * static_cast<size_t>(w), tag);
  } catch (const CTLMemoryException&) {
    return -1;
  }
  int64_t* sums = static_cast<int64_t*>(work.blocks[0]);
  T* outRow = static_cast<T*>(work.blocks[1]);
  T* inRow = static_cast<T*>(work.blocks[2]);
  if (m <= 0 || n <= 0) return 0;
  if (m == n) {
    for (int r = 0; r < n; ++r) {
      // Equal counts need no sums: the input buffer itself goes to putRow, row by row.
      getRow(inRow);
      putRow(inRow);
    }
    return 0;
  }
  auto add = [&](int64_t overlap) {
    for (int c = 0; c < w; ++c) sums[c] += static_cast<int64_t>(inRow[c]) * overlap;
  };
  int64_t position = 0, inEnd = m, outEnd = n;
  int i = 0, k = 0;
  getRow(inRow);
  while (k < m) {
    if (inEnd < outEnd) {
      add(inEnd - position);
      position = inEnd;
      if (++i < n) getRow(inRow);
      inEnd += m;
    } else {
      add(outEnd - position);
      position = outEnd;
      for (int c = 0; c < w; ++c) {
        outRow[c] = static_cast<T>((n / 2 + sums[c]) / n);
        sums[c] = 0;
      }
      putRow(outRow);
      ++k;
      if (inEnd == outEnd) {
        // The last output edge coincides with the last input edge, so i reaches n here; the test
        // keeps getRow from being called once too often.
        if (++i < n) getRow(inRow);
        inEnd += m;
      }
      outEnd += n;
    }
  }
  return 0;
}

}  // namespace

int xlthorz(uint8_t* out, int m, const uint8_t* in, int n) { return resample_row(out, m, in, n); }

int xlthorz_s(uint16_t* out, int m, const uint16_t* in, int n) {
  return resample_row(out, m, in, n);
}

int xltvert(const xlt_row8_fn& putRow, int m, const xlt_row8_fn& getRow, int n, int w) {
  return resample_rows<uint8_t>(putRow, m, getRow, n, w, "xltvert");
}

int xltvert_s(const xlt_row16_fn& putRow, int m, const xlt_row16_fn& getRow, int n, int w) {
  return resample_rows<uint16_t>(putRow, m, getRow, n, w, "xltvert_s");
}
