#include "foundation/large_page_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/vm.h"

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

// A mapping of its own lies on whole large pages, so that its last partial
// page is not left to 4 kB pages, and never comes from the kept ones.
TEST(LargePageBuffer, AMappingOfItsOwnTakesWholeLargePages) {
  large_page_pool_reset();
  const std::size_t large = std::max<std::size_t>(plat::vmPageSize(), plat::vmLargePageSize());
  const void* kept = nullptr;
  {
    LargePageBuffer<uint8_t> a;
    a.resize_for_writing(3 * large);
    kept = a.data();
  }
  LargePageMapping m = large_page_map(large + 1);
  ASSERT_NE(m.base, nullptr);
  EXPECT_NE(m.start, kept);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.start) % large, 0u);
  EXPECT_EQ(m.committed, 2 * large);
  auto* bytes = static_cast<uint8_t*>(m.start);
  EXPECT_TRUE(std::all_of(bytes, bytes + m.committed, [](uint8_t b) { return b == 0; }));
  bytes[m.committed - 1] = 1;
  large_page_unmap(m);
  EXPECT_EQ(large_page_map(0).base, nullptr);
  large_page_pool_reset();
}

// Scratch bytes: a small buffer on the heap, a large one on a mapping.
TEST(LargePageBuffer, ScratchBytesOfEverySize) {
  for (std::size_t n : {std::size_t(0), std::size_t(100), LargePageBytes::kLargeFrom - 1, LargePageBytes::kLargeFrom,
                        std::size_t(5) << 20}) {
    SCOPED_TRACE(n);
    LargePageBytes b(n);
    EXPECT_EQ(b.size(), n);
    if (!n) continue;
    ASSERT_NE(b.data(), nullptr);
    std::fill_n(b.data(), n, uint8_t(9));
    EXPECT_EQ(b.data()[n - 1], 9);
    if (n >= LargePageBytes::kLargeFrom && plat::vmLargePageSize()) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % plat::vmLargePageSize(), 0u);
    }
  }
}

// A growing array keeps its values as it moves from the heap to large pages.
TEST(LargePageBuffer, AnArrayKeepsItsValuesAsItGrows) {
  struct Pair {
    int64_t key;
    uint32_t value;
  };
  LargePageArray<Pair> a;
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.begin(), a.end());
  const std::size_t n = 3 * LargePageBytes::kLargeFrom / sizeof(Pair);
  for (std::size_t i = 0; i < n; ++i) a.push_back(Pair{int64_t(i) * 3, uint32_t(i)});
  ASSERT_EQ(a.size(), n);
  for (std::size_t i = 0; i < n; i += 997) {
    EXPECT_EQ(a[i].key, int64_t(i) * 3);
    EXPECT_EQ(a[i].value, uint32_t(i));
  }
  EXPECT_EQ(a.end() - a.begin(), std::ptrdiff_t(n));
  a.clear();
  EXPECT_TRUE(a.empty());
  a.reserve(10);
  a.push_back(Pair{1, 2});
  EXPECT_EQ(a[0].value, 2u);
}
