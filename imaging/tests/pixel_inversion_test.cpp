/*
 * Checks that inversion replaces each value v in the block by top - v, for 8-bit and 16-bit
 * pixels. Values above the top become 0, and arguments that cannot be handled give -1 with the
 * pixels unchanged.
 */
#include "imaging/pixel_inversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(PixelInversion, ValuesTradePlacesWithinTheRangeTop) {
  struct Case {
    uint32_t top;
    std::vector<uint16_t> before, after;
  };
  const Case cases[] = {
      {255, {0, 1, 128, 254, 255}, {255, 254, 127, 1, 0}},
      {4095, {0, 1, 2048, 4095}, {4095, 4094, 2047, 0}},
      {65535, {0, 1, 32768, 65535}, {65535, 65534, 32767, 0}},
      // A value above the top does not wrap round to a huge value.
      {4000, {4000, 4001, 65535, 3999}, {0, 0, 0, 1}},
      {0, {0, 7}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> block = c.before;
    // The pixels go in as a single row here and as a single column for the second inversion, so
    // the shape must not matter.
    ASSERT_EQ(invert_pixels_s(block.data(), int(block.size()), 1, c.top), 0) << c.top;
    EXPECT_EQ(block, c.after) << c.top;
    // Inverting again gives the values within the top back.
    ASSERT_EQ(invert_pixels_s(block.data(), 1, int(block.size()), c.top), 0);
    for (size_t i = 0; i < block.size(); ++i) {
      // Values above the top are lost: with a top of 4000, 4001 becomes 0 and then comes back as
      // 4000.
      if (c.before[i] <= c.top) {
        EXPECT_EQ(block[i], c.before[i]) << c.top << " at " << i;
      }
    }
  }
}

TEST(PixelInversion, EightBitBlocksOfEveryRow) {
  std::vector<uint8_t> block = {0, 10, 200, 255, 100, 101};  // 3 x 2
  // With a top of 200, 10 becomes 190, while 200 and 255 both become 0.
  ASSERT_EQ(invert_pixels_b(block.data(), 3, 2, 200), 0);
  EXPECT_EQ(block, (std::vector<uint8_t>{200, 190, 0, 0, 100, 99}));
}

TEST(PixelInversion, RefusesWhatItCannotDoWithoutTouchingThePixels) {
  std::vector<uint8_t> b = {1, 2};
  EXPECT_EQ(invert_pixels_b(b.data(), 2, 1, 256), -1);  // beyond 8 bits
  EXPECT_EQ(invert_pixels_b(b.data(), -2, 1, 255), -1);
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 2}));
  std::vector<uint16_t> s = {1, 2};
  EXPECT_EQ(invert_pixels_s(s.data(), 2, 1, 65536), -1);
  EXPECT_EQ(invert_pixels_s(s.data(), 1, -1, 100), -1);
  EXPECT_EQ(s, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(invert_pixels_s(nullptr, 2, 2, 100), -1);
  EXPECT_EQ(invert_pixels_s(nullptr, 0, 2, 100), 0);
}
