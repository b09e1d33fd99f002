/*
 * Exercises the resampling routines in 8 and 16 bits, both along one row and down a stack of rows
 * that callbacks feed in and take out. The helpers horizontal and vertical choose the routine by
 * sample size, so a test can run the same numbers through either width. A table pins exact
 * outputs, random rows check that the sum is kept, and the column test uses horizontal results as
 * the expected values for vertical ones. The last test compares the block count of the small
 * memory area before and after a pass, including one that ends in an exception.
 */
#include "numerics/row_resampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

#include "foundation/small_memory.h"

namespace {

// A one-byte T goes to xlthorz, anything else to xlthorz_s. The status check is an EXPECT because
// an ASSERT needs a void function.
template <class T>
std::vector<T> horizontal(const std::vector<T>& in, int m) {
  std::vector<T> out(m);
  if constexpr (sizeof(T) == 1)
    EXPECT_EQ(xlthorz(out.data(), m, in.data(), static_cast<int>(in.size())), 0);
  else
    EXPECT_EQ(xlthorz_s(out.data(), m, in.data(), static_cast<int>(in.size())), 0);
  return out;
}

// Runs the vertical routine over an image of rows, counting the calls.
template <class T>
std::vector<std::vector<T>> vertical(const std::vector<std::vector<T>>& rows, int m, int w,
                                     int* gets = nullptr, int* result = nullptr) {
  std::vector<std::vector<T>> out;
  size_t next = 0;
  int got = 0;
  // Counts the call before checking it, so a read too many also shows in gets. The ASSERT leaves
  // just this lambda, not the test.
  auto get = [&](T* row) {
    ++got;
    ASSERT_LT(next, rows.size()) << "read past the last input row";
    std::copy(rows[next].begin(), rows[next].end(), row);
    ++next;
  };
  auto put = [&](T* row) { out.emplace_back(row, row + w); };
  int r;
  if constexpr (sizeof(T) == 1)
    r = xltvert(put, m, get, static_cast<int>(rows.size()), w);
  else
    r = xltvert_s(put, m, get, static_cast<int>(rows.size()), w);
  if (gets) *gets = got;
  if (result) *result = r;
  return out;
}

}  // namespace

TEST(RowResampling, SpecifiedRows) {
  // 4 to 3: each output covers 4/3 inputs, so the first is (10 + 20/3) / (4/3) = 12.5, rounded to
  // 13. Whole ratios truncate instead: {1, 2} to 1 gives 1, and the mean 254.75 gives 254.
  struct Case {
    std::vector<uint8_t> in;
    int m;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, 2, {15, 35}},
      {{10, 20, 30, 40}, 1, {25}},
      {{10, 20, 30, 40}, 3, {13, 25, 38}},
      {{10, 20}, 4, {10, 10, 20, 20}},
      {{1, 2}, 1, {1}},
      {{1, 2, 4}, 1, {2}},
      {{7, 8, 9}, 3, {7, 8, 9}},
      {{10, 20, 30, 40, 50, 60}, 4, {13, 27, 43, 57}},
      {{255, 255, 255, 254}, 1, {254}},
      {{0, 255}, 3, {0, 128, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(horizontal(c.in, c.m), c.out) << c.in.size() << " to " << c.m;
    const std::vector<uint16_t> wide(c.in.begin(), c.in.end());
    const std::vector<uint16_t> expected(c.out.begin(), c.out.end());
    EXPECT_EQ(horizontal(wide, c.m), expected) << "16-bit, " << c.in.size() << " to " << c.m;
  }
  // Each output covers 1.5 inputs at full scale, so the weighted sum passes 16 bits before it is
  // divided.
  EXPECT_EQ(horizontal(std::vector<uint16_t>{65535, 65535, 65535}, 2),
            (std::vector<uint16_t>{65535, 65535}));
}

TEST(RowResampling, AreaAveragingKeepsTheRowSum) {
  std::mt19937 random(5);
  for (int n : {7, 50, 333, 1000})
    for (int m : {1, 3, 13, 64, 301, 999, 1500, 2345}) {
      std::vector<uint16_t> in(n);
      for (uint16_t& v : in) v = static_cast<uint16_t>(random() % 65536);
      const std::vector<uint16_t> out = horizontal(in, m);
      // Each output is a mean over n units, off by at most half a unit of
      // rounding (or, for the shortcuts, less than one of truncation).
      long double inSum = 0, outSum = 0;
      for (uint16_t v : in) inSum += v;
      for (uint16_t v : out) outSum += v;
      // For 7 to 3, three outputs off by 0.5 each shift the scaled sum by 1.5 * 7 / 3 = 3.5,
      // within the bound of 7.
      EXPECT_LE(std::abs(static_cast<double>(outSum * n / m - inSum)), static_cast<double>(n))
          << n << " to " << m;
    }
}

TEST(RowResampling, VerticalAveragesWholeRows) {
  int result = 0, gets = 0;
  // Width 0 is refused before a row is fetched.
  EXPECT_TRUE(vertical<uint8_t>({{1, 2}}, 1, 0, &gets, &result).empty());
  EXPECT_EQ(result, -1);
  EXPECT_EQ(gets, 0);

  const std::vector<std::vector<uint8_t>> four = {
      {10, 0, 255}, {21, 1, 254}, {30, 3, 0}, {41, 4, 1}};
  const auto two = vertical(four, 2, 3, &gets, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gets, 4);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (std::vector<uint8_t>{16, 1, 255}));  // (10 + 21 + 1) / 2, rounded
  // Halving rows rounds up: (30 + 41 + 1) / 2 = 36, whereas halving within a row truncates.
  EXPECT_EQ(two[1], (std::vector<uint8_t>{36, 4, 1}));
  EXPECT_EQ(vertical(four, 4, 3), four);

  // Apart from the shortcuts, a column resamples as a row would.
  std::mt19937 random(9);
  // No pair divides evenly in either direction, which keeps the shortcuts out of the comparison.
  for (auto [n, m] : {std::pair{7, 3}, {3, 7}, {10, 4}, {5, 11}, {12, 5}}) {
    const int w = 6;
    std::vector<std::vector<uint16_t>> rows(n, std::vector<uint16_t>(w));
    for (auto& row : rows)
      for (uint16_t& v : row) v = static_cast<uint16_t>(random() % 65536);
    const auto out = vertical(rows, m, w, &gets, &result);
    EXPECT_EQ(gets, n);
    ASSERT_EQ(out.size(), static_cast<size_t>(m));
    for (int c = 0; c < w; ++c) {
      std::vector<uint16_t> column;
      for (const auto& row : rows) column.push_back(row[c]);
      const std::vector<uint16_t> expected = horizontal(column, m);
      for (int k = 0; k < m; ++k) EXPECT_EQ(out[k][c], expected[k]) << n << " to " << m;
    }
  }
}

TEST(RowResampling, WorkRowsGoBackToTheSmallMemoryArea) {
  auto allocated = [] {
    uint32_t blocks = 0;
    sm_stats(nullptr, nullptr, nullptr, &blocks, nullptr, nullptr);
    return blocks;
  };
  const std::vector<std::vector<uint8_t>> rows(6, std::vector<uint8_t>(100, 7));
  vertical(rows, 4, 100);  // sets the area up on first use
  const uint32_t before = allocated();
  const auto out = vertical(rows, 4, 100);
  EXPECT_EQ(out.back(), std::vector<uint8_t>(100, 7));
  EXPECT_EQ(allocated(), before);
  // Also when the caller's row function gives up half way.
  int calls = 0;
  // Throws on the third of five rows, in the middle of the pass, so the work rows have to be
  // released while the exception unwinds.
  auto failing = [&](uint16_t*) {
    if (++calls == 3) throw std::runtime_error("source closed");
  };
  EXPECT_THROW(xltvert_s([](uint16_t*) {}, 2, failing, 5, 100), std::runtime_error);
  EXPECT_EQ(allocated(), before);
}
