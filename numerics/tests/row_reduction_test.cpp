// The row resampler of the exports and the row scaling beside it: the
// cases in one table (rows reduced to fewer rows, rows kept, rows never
// multiplied, row widths reduced by 2 and by 2.5, widths enlarged), and a
// whole pass that always yields the rows asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "numerics/row_reduction.h"

namespace {

// Each input row i holds base[i] in every column.
std::vector<std::vector<int>> reduce_rows(const std::vector<int>& base, int out_rows, int width) {
  CXltRes<uint16_t> res(out_rows, int(base.size()), width);
  std::vector<std::vector<int>> out;
  std::vector<uint16_t> in(width), row(width);
  std::size_t next = 0;
  int state = XLT_NEED_ROW;
  while (!(state & XLT_FINISHED)) {
    if (state & XLT_NEED_ROW) {
      if (next >= base.size()) break;
      std::fill(in.begin(), in.end(), uint16_t(base[next++]));
    }
    state = res.mAddRow(row.data(), in.data());
    if (state & XLT_ROW_READY) out.emplace_back(row.begin(), row.end());
  }
  return out;
}

}  // namespace

TEST(RowReduction, RowsAndRowWidthsInOneTable) {
  struct Case {
    const char* what;
    std::vector<int> in;
    int out_count;
    bool rows;  // rows through CXltRes, else one row through the row scaling
    std::vector<int> want;
  } cases[] = {
      // 3 rows to 2: (r1 + r2) / 2 and (r2 + r3) / 2.
      {"3 rows to 2", {10, 21, 40}, 2, true, {15, 30}},
      {"4 rows to 4", {1, 2, 3, 4}, 4, true, {1, 2, 3, 4}},
      // Rows are never multiplied: a shorter source gives its own rows.
      {"5 rows to 10", {5, 6, 7, 8, 9}, 10, true, {5, 6, 7, 8, 9}},
      {"6 rows to 3", {1, 2, 3, 4, 5, 7}, 3, true, {1, 3, 6}},
      // Pairs averaged with truncation: (1, 2) gives 1.
      {"6 values to 3", {1, 2, 3, 4, 5, 7}, 3, false, {1, 3, 6}},
      // Each output covers 2.5 inputs: (10 + 20 + 0.5 * 30) / 2.5 = 18,
      // (0.5 * 30 + 40 + 51) / 2.5 = 42.4, rounded.
      {"5 values to 2", {10, 20, 30, 40, 51}, 2, false, {18, 42}},
      {"9 values to 3", {3, 3, 4, 6, 6, 6, 0, 1, 1}, 3, false, {3, 6, 0}},
      {"8 values to 2", {1, 2, 3, 4, 5, 6, 7, 9}, 2, false, {2, 6}},
      {"4 values to 4", {4, 3, 2, 1}, 4, false, {4, 3, 2, 1}},
      // Enlarged within the row: each value spread over what it covers.
      {"2 values to 4", {10, 30}, 4, false, {10, 10, 30, 30}},
      {"2 values to 3", {10, 30}, 3, false, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rows) {
      const auto out = reduce_rows(c.in, c.out_count, 3);
      ASSERT_EQ(out.size(), c.want.size());
      for (std::size_t k = 0; k < out.size(); ++k)
        EXPECT_EQ(out[k], std::vector<int>(3, c.want[k])) << "row " << k;
      continue;
    }
    // The input lives in a block of exactly its length, so that reading
    // beyond it is caught by the address checks.
    auto in8 = std::make_unique<uint8_t[]>(c.in.size());
    auto in16 = std::make_unique<uint16_t[]>(c.in.size());
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      in8[i] = uint8_t(c.in[i]);
      in16[i] = uint16_t(c.in[i] * 100);
    }
    std::vector<uint8_t> o8(c.out_count);
    std::vector<uint16_t> o16(c.out_count);
    xlt_scale_row8(o8.data(), c.out_count, in8.get(), int(c.in.size()));
    xlt_scale_row16(o16.data(), c.out_count, in16.get(), int(c.in.size()));
    EXPECT_EQ(std::vector<int>(o8.begin(), o8.end()), c.want);
    for (int k = 0; k < c.out_count; ++k) EXPECT_NEAR(o16[k], c.want[k] * 100, 100) << k;
  }
}

TEST(RowReduction, APassYieldsTheRowsAskedForTopToBottom) {
  struct Case {
    int in_rows, out_rows;
  } cases[] = {{3, 2}, {7, 7}, {5, 10}, {2500, 1000}, {1000, 2500}, {1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in_rows) + " to " + std::to_string(c.out_rows));
    std::vector<uint8_t> column(c.in_rows);
    for (int i = 0; i < c.in_rows; ++i) column[i] = uint8_t(i * 255 / std::max(c.in_rows - 1, 1));
    int fetched = 0, emitted = 0, last = -1;
    bool ascending = true;
    xlt_resample_pass<uint8_t>(
        1, c.out_rows, 1, c.in_rows,
        [&](int i) {
          EXPECT_EQ(i, fetched);
          ++fetched;
          return &column[i];
        },
        [&](const uint8_t* row, int k) {
          EXPECT_EQ(k, emitted);
          ++emitted;
          ascending &= int(row[0]) >= last;
          last = row[0];
        });
    EXPECT_EQ(emitted, c.out_rows);
    EXPECT_EQ(fetched, c.in_rows);
    EXPECT_TRUE(ascending);
  }
}
