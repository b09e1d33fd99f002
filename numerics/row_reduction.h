// Reducing an image to an output size one row at a time: the row
// resampler CXltRes, which averages consecutive input rows into fewer
// output rows, and the row scaling that brings one row to the output
// width. The exports and the window display feed them the rows of a box
// one after another and never hold the whole image twice.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// The state word of CXltRes::mAddRow.
enum : int {
  XLT_NEED_ROW = 1,   // pass the next input row
  XLT_ROW_READY = 2,  // an output row is ready
  XLT_FINISHED = 4,   // every input row has been used
};

// Reduces in rows of one width to out rows: every output row is the
// unweighted mean (whole part) of the input rows that overlap it, so a row
// that straddles two output rows counts in both (3 rows to 2 give
// (r1 + r2) / 2 and (r2 + r3) / 2). Rows are never multiplied: when out is
// not below in, every input row is one output row.
template <class T>
class CXltRes {
 public:
  CXltRes(int out_rows, int in_rows, int width);
  virtual ~CXltRes() = default;
  CXltRes(const CXltRes&) = delete;
  CXltRes& operator=(const CXltRes&) = delete;

  // One step with the current input row; the answer is the state word.
  // out receives a row when the answer has XLT_ROW_READY. After an answer
  // of XLT_ROW_READY alone the same input row is passed again.
  int mAddRow(T* out, const T* in);
  // Writes the accumulator's mean and clears it.
  void mEmitRow(T* out);
  int mRowsConsumed() const { return consumed_; }
  bool mFinished() const { return finished_; }

 private:
  void add(const T* in);
  int countInput(int answer);

  int out_, out_start_, in_, in_start_;
  int width_;
  std::unique_ptr<uint32_t[]> sums_;
  int rows_in_sum_ = 0;
  int consumed_ = 0;
  bool finished_ = false;
};

extern template class CXltRes<uint8_t>;
extern template class CXltRes<uint16_t>;

// One row of in_width values to out_width values: a copy for equal widths,
// group means for exact reductions by 2, 3 and 4 ((a + b) >> 1,
// (a + b + c) / 3, (a + b + c + d) >> 2), a rounded area-weighted mean for
// any other reduction. An enlargement spreads each input value over the
// output pixels it covers (area-weighted, so a whole factor repeats every
// value); no value beyond in_width is read. Returns 0.
int xlt_scale_row8(uint8_t* out, int out_width, const uint8_t* in, int in_width);
int xlt_scale_row16(uint16_t* out, int out_width, const uint16_t* in, int in_width);

// One pass over in_rows rows of in_width values, brought to out_rows rows
// of out_width values: fetch(i) gives input row i (asked in order, once
// each), emit(row, k) takes output row k. A reduction goes through
// CXltRes; a taller output repeats each input row over the output rows it
// covers, so that exactly out_rows rows come out either way. Nothing
// happens for a size that is not positive.
template <class T, class Fetch, class Emit>
void xlt_resample_pass(int out_width, int out_rows, int in_width, int in_rows, Fetch&& fetch,
                       Emit&& emit) {
  if (out_width <= 0 || out_rows <= 0 || in_width <= 0 || in_rows <= 0) return;
  std::vector<T> scaled(static_cast<std::size_t>(out_width));
  std::vector<T> ready(static_cast<std::size_t>(out_width));
  auto scale = [&](int i) {
    const T* row = fetch(i);
    if constexpr (sizeof(T) == 1)
      xlt_scale_row8(scaled.data(), out_width, row, in_width);
    else
      xlt_scale_row16(scaled.data(), out_width, row, in_width);
  };
  if (out_rows > in_rows) {
    int have = -1;
    for (int k = 0; k < out_rows; ++k) {
      const int i = int(int64_t(k) * in_rows / out_rows);
      if (i != have) scale(have = i);
      emit(static_cast<const T*>(scaled.data()), k);
    }
    return;
  }
  CXltRes<T> res(out_rows, in_rows, out_width);
  int state = XLT_NEED_ROW, next = 0, written = 0;
  while (!(state & XLT_FINISHED) && written < out_rows) {
    if (state & XLT_NEED_ROW) {
      if (next >= in_rows) break;
      scale(next++);
    }
    state = res.mAddRow(ready.data(), scaled.data());
    if (state & XLT_ROW_READY) emit(static_cast<const T*>(ready.data()), written++);
  }
}
