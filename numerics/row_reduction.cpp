/*
 * Averages consecutive image rows into fewer rows and hands the scaling of single rows to the row
 * resampling. For a reduction, CXltRes keeps column sums and two counters, out_ and in_, and takes
 * the smaller off the larger to find where rows end. The state word from mAddRow tells the caller
 * whether to fetch, write or stop.
 */
#include "numerics/row_reduction.h"

#include <cstring>
#include <new>

#include "foundation/exceptions.h"
#include "numerics/row_resampling.h"

template <class T>
CXltRes<T>::CXltRes(int out_rows, int in_rows, int width)
    : out_(out_rows), out_start_(out_rows), in_(in_rows), in_start_(in_rows),
      width_(width > 0 ? width : 0) {
  sums_.reset(new (std::nothrow) uint32_t[std::size_t(width_ ? width_ : 1)]());
  if (!sums_) throw CTLMemoryException("CXltRes");
}

template <class T>
void CXltRes<T>::add(const T* in) {
  for (int c = 0; c < width_; ++c) sums_[c] += in[c];
  ++rows_in_sum_;
}

template <class T>
int CXltRes<T>::countInput(int answer) {
  if (++consumed_ >= in_start_) {
    finished_ = true;
    answer |= XLT_FINISHED;
  }
  return answer;
}

template <class T>
void CXltRes<T>::mEmitRow(T* out) {
  // With nothing added since the last emit, the divisor 1 gives a row of zeros instead of a
  // division by zero.
  const uint32_t n = rows_in_sum_ ? uint32_t(rows_in_sum_) : 1;
  for (int c = 0; c < width_; ++c) {
    out[c] = T(sums_[c] / n);
    sums_[c] = 0;
  }
  rows_in_sum_ = 0;
}

template <class T>
int CXltRes<T>::mAddRow(T* out, const T* in) {
  if (finished_) return XLT_FINISHED;
  if (out_start_ >= in_start_) {
    std::memcpy(out, in, sizeof(T) * std::size_t(width_));
    return countInput(XLT_NEED_ROW | XLT_ROW_READY);
  }
  // For 3 rows to 2, out_ and in_ run 2 and 3, 2 and 1, 1 and 3, 2 and 2; the second row is added
  // at steps two and three, so both means hold it.
  if (out_ < in_) {
    add(in);
    in_ -= out_;
    out_ = out_start_;
    return countInput(XLT_NEED_ROW);
  }
  add(in);
  out_ -= in_;
  in_ = in_start_;
  mEmitRow(out);
  // The input row reaches into the next output row, so it is not counted as used yet.
  if (out_ != 0) return XLT_ROW_READY;
  out_ = out_start_;
  return countInput(XLT_NEED_ROW | XLT_ROW_READY);
}

template class CXltRes<uint8_t>;
template class CXltRes<uint16_t>;

// The numerics' row resampling computes exactly these reductions (copies,
// the 2, 3 and 4 group means and the rounded area-weighted mean); it also
// enlarges by area without reading past the row.
int xlt_scale_row8(uint8_t* out, int out_width, const uint8_t* in, int in_width) {
  return xlthorz(out, out_width, in, in_width);
}

int xlt_scale_row16(uint16_t* out, int out_width, const uint16_t* in, int in_width) {
  return xlthorz_s(out, out_width, in, in_width);
}
