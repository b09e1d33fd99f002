#include "foundation/large_page_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

// A buffer given back is kept for the next one: what asks for zeros must
// get zeros, not the last detection's values.
TEST(LargePageBuffer, AKeptMappingComesBackZeroedWhenZerosAreAskedFor) {
  large_page_pool_reset();
  constexpr std::size_t kValues = std::size_t(3) << 20;  // 12 MB of floats
  const float* first = nullptr;
  {
    LargePageBuffer<float> a;
    a.resize(kValues);
    ASSERT_EQ(a.size(), kValues);
    EXPECT_TRUE(std::all_of(a.data(), a.data() + kValues, [](float v) { return v == 0; }));
    std::fill_n(a.data(), kValues, 7.0f);
    first = a.data();
  }
  LargePageBuffer<float> b;
  b.resize(kValues);
  EXPECT_EQ(b.data(), first) << "the kept mapping is taken again";
  EXPECT_TRUE(std::all_of(b.data(), b.data() + kValues, [](float v) { return v == 0; }));
  // A buffer too small for the next is not taken for it.
  LargePageBuffer<float> small;
  small.resize_for_writing(1000);
  small.clear();
  LargePageBuffer<float> big;
  big.resize(kValues * 2);
  EXPECT_TRUE(std::all_of(big.data(), big.data() + kValues * 2, [](float v) { return v == 0; }));
  // Moving hands the mapping over whole.
  LargePageBuffer<float> moved(std::move(big));
  EXPECT_EQ(moved.size(), kValues * 2);
  EXPECT_TRUE(big.empty());
  large_page_pool_reset();
}
