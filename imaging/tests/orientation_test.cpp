/*
 * Checks the turns and flips that rearrange an 8-bit or 16-bit image in its own block. The two
 * apply() overloads pick the function for an operation by pixel type, so the same tables and
 * templates serve both depths. Expected results come from a small image worked by hand, from
 * combinations that must restore an image, and from numpy through npref::run(). A quarter turn
 * swaps width and height, and as the functions take the sizes by value, each test has to keep
 * track of the new ones.
 */
#include "imaging/orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/tests/numpy_reference.h"

namespace {

// The values index kOpNames and go to the Python script as the first number of a case, so the
// order matters in all these places. Loops over the operations run from kTurnLeft to kFlipRows and
// miss one added after the last.
enum Op { kTurnLeft, kTurnRight, kHalfTurn, kFlipVertical, kFlipRows };
const char* const kOpNames[] = {"rotate_90", "rotate_270", "rotate_180", "flip_vertical",
                                "flip_rows"};

int apply(Op op, uint8_t* block, int width, int height) {
  switch (op) {
    case kTurnLeft: return rotate_90(block, width, height);
    case kTurnRight: return rotate_270(block, width, height);
    case kHalfTurn: return rotate_180(block, width, height);
    case kFlipVertical: return flip_vertical_b(block, width, height);
    case kFlipRows: return flip_rows_b(block, width, height);
  }
  // The tests expect 0 or -1, so an operation without a case above shows up as a mismatch.
  return -2;
}

int apply(Op op, uint16_t* block, int width, int height) {
  switch (op) {
    case kTurnLeft: return rotate_90_s(block, width, height);
    case kTurnRight: return rotate_270_s(block, width, height);
    case kHalfTurn: return rotate_180_s(block, width, height);
    case kFlipVertical: return flip_vertical_s(block, width, height);
    case kFlipRows: return flip_rows_s(block, width, height);
  }
  return -2;
}

bool turnsQuarter(Op op) { return op == kTurnLeft || op == kTurnRight; }

template <class T>
std::vector<T> randomImage(int width, int height, uint32_t seed) {
  // A fixed seed gives the same image on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<T> v(size_t(width) * height);
  for (T& p : v) p = T(rng());
  return v;
}

// The image 3 wide and 2 high, seen with y up:
//   4 5 6
//   1 2 3
// stored from the bottom row: 1 2 3 4 5 6.
struct Case {
  Op op;
  std::vector<int> result;  // stored from the bottom row
};
const Case kSmallCases[] = {
    // Counter-clockwise: the right column 6 3 becomes the top row.
    //   6 3 / 5 2 / 4 1
    {kTurnLeft, {4, 1, 5, 2, 6, 3}},
    // Clockwise: the left column 4 1 becomes the top row.
    //   1 4 / 2 5 / 3 6
    {kTurnRight, {3, 6, 2, 5, 1, 4}},
    {kHalfTurn, {6, 5, 4, 3, 2, 1}},
    {kFlipVertical, {4, 5, 6, 1, 2, 3}},
    {kFlipRows, {3, 2, 1, 6, 5, 4}},
};

template <class T>
void expectSmallCases() {
  for (const Case& c : kSmallCases) {
    std::vector<T> block = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(apply(c.op, block.data(), 3, 2), 0) << kOpNames[c.op];
    EXPECT_EQ(std::vector<int>(block.begin(), block.end()), c.result) << kOpNames[c.op];
  }
}

}  // namespace

TEST(Orientation, TurnsAndFlipsOfASmallImage) {
  expectSmallCases<uint8_t>();
  expectSmallCases<uint16_t>();
}

TEST(Orientation, FourQuarterTurnsGiveTheImageBack) {
  // Sizes on both sides of the 4-pixel blocks and the 256-pixel tiles.
  for (auto [w, h] :
       {std::pair{1, 1}, {1, 7}, {7, 1}, {64, 64}, {65, 63}, {130, 67}, {517, 258}}) {
    const std::vector<uint16_t> original = randomImage<uint16_t>(w, h, uint32_t(w * 1000 + h));
    for (Op op : {kTurnLeft, kTurnRight}) {
      std::vector<uint16_t> block = original;
      int cw = w, ch = h;
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(apply(op, block.data(), cw, ch), 0);
        // The next turn needs the sizes the last one produced: 65 x 63 becomes 63 x 65, then 65 x
        // 63 again.
        std::swap(cw, ch);
        // (A single row or column may keep its order in memory.)
        if (i == 0 && w > 1 && h > 1) {
          // Without this check a turn that does nothing would pass the comparison after the loop.
          EXPECT_NE(block, original) << w << "x" << h;
        }
      }
      EXPECT_EQ(block, original) << kOpNames[op] << " " << w << "x" << h;
    }
  }
}

TEST(Orientation, TurnLeftThenMirroredRowsTransposes) {
  // Column-wise layouts (image column x stored as line x) become rows this way.
  const int w = 70, h = 131;
  const std::vector<uint8_t> image = randomImage<uint8_t>(w, h, 7);
  std::vector<uint8_t> columnWise(image.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) columnWise[size_t(x) * h + y] = image[size_t(y) * w + x];
  // In memory the column-wise block is an image h wide and w high, hence the swapped sizes. The
  // turn makes it w wide and h high with pixel (x, y) at (w - 1 - x, y), and flipping the rows
  // undoes that mirroring.
  ASSERT_EQ(rotate_90(columnWise.data(), h, w), 0);
  ASSERT_EQ(flip_rows_b(columnWise.data(), w, h), 0);
  EXPECT_EQ(columnWise, image);
}

TEST(Orientation, BadSizesAndNullBlocksLeaveTheBlockAlone) {
  for (int op = kTurnLeft; op <= kFlipRows; ++op) {
    std::vector<uint16_t> block = {1, 2, 3, 4};
    EXPECT_EQ(apply(Op(op), block.data(), -2, 2), -1) << kOpNames[op];
    EXPECT_EQ(apply(Op(op), block.data(), 2, -2), -1) << kOpNames[op];
    EXPECT_EQ(block, (std::vector<uint16_t>{1, 2, 3, 4}));
    // A null block is an error only when the sizes promise pixels; with a width of 0, as below,
    // the same pointer gives 0.
    EXPECT_EQ(apply(Op(op), static_cast<uint16_t*>(nullptr), 2, 2), -1) << kOpNames[op];
    EXPECT_EQ(apply(Op(op), static_cast<uint8_t*>(nullptr), 2, 2), -1) << kOpNames[op];
    // An image without pixels has nothing to turn.
    EXPECT_EQ(apply(Op(op), static_cast<uint16_t*>(nullptr), 0, 5), 0) << kOpNames[op];
    EXPECT_EQ(apply(Op(op), block.data(), 4, 0), 0) << kOpNames[op];
  }
}

TEST(Orientation, QuarterTurnsWithoutMemoryFailAndKeepTheBlock) {
  // A scratch block of 2^31 x 2^31 - 1 16-bit pixels cannot be had.
  uint16_t block[4] = {1, 2, 3, 4};
  // The block really holds four pixels, so the call has to fail before it moves any of them.
  EXPECT_EQ(rotate_90_s(block, 0x7fffffff, 0x7fffffff), -1);
  EXPECT_EQ(rotate_270(reinterpret_cast<uint8_t*>(block), 0x7fffffff, 0x7fffffff), -1);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[3], 4);
}

namespace {

template <class T>
void expectNumpyAgrees() {
  // Across the blocks and tiles of the turns, and rows longer than the
  // pieces a vertical flip moves at a time.
  const std::pair<int, int> sizes[] = {{1, 1},    {5, 1},    {1, 6},     {3, 2},   {64, 64},
                                       {65, 129}, {131, 66}, {261, 300}, {2100, 3}};
  std::vector<npref::Line> cases;
  std::vector<std::vector<T>> images;
  for (const auto& [w, h] : sizes)
    for (int op = kTurnLeft; op <= kFlipRows; ++op) {
      // The image is kept beside its case because the turn under test overwrites it later. Both
      // loops over sizes and operations must run in the same order, since index i pairs an image
      // with its reference line.
      images.push_back(randomImage<T>(w, h, uint32_t(op * 7919 + w * 31 + h)));
      npref::Line line{op};
      npref::append_image(&line, images.back(), w, h);
      cases.push_back(line);
    }
  const npref::Result ref = npref::run("orient", cases);
  // A failed run is also not available, so testing `available` first would skip the test and hide
  // the failure.
  if (ref.failed) FAIL() << ref.reason;
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_EQ(ref.lines.size(), cases.size());
  size_t i = 0;
  for (const auto& [w, h] : sizes)
    for (int op = kTurnLeft; op <= kFlipRows; ++op, ++i) {
      std::vector<T>& block = images[i];
      ASSERT_EQ(apply(Op(op), block.data(), w, h), 0);
      const npref::Line want = ref.lines[i];
      const int nw = turnsQuarter(Op(op)) ? h : w, nh = turnsQuarter(Op(op)) ? w : h;
      // A reference line starts with the width and height after the operation, then the pixels: 65
      // x 129 turned left starts with 129 65.
      ASSERT_EQ(want.size(), block.size() + 2);
      EXPECT_EQ(want[0], nw);
      EXPECT_EQ(want[1], nh);
      EXPECT_EQ(std::vector<int64_t>(want.begin() + 2, want.end()),
                std::vector<int64_t>(block.begin(), block.end()))
          << kOpNames[op] << " " << w << "x" << h;
    }
}

}  // namespace

TEST(Orientation, AgreesWithNumpyRot90AndFlip8Bit) { expectNumpyAgrees<uint8_t>(); }
TEST(Orientation, AgreesWithNumpyRot90AndFlip16Bit) { expectNumpyAgrees<uint16_t>(); }
