#include "foundation/flat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Keys as the writer and the readers meet them: aligned addresses in one
// run, offsets from a heap's base, and enough of them that the table moves
// onto its own large-page mapping while it grows.
TEST(FlatTable, FindsEveryKeyItWasGivenAcrossGrowthAndNoOther) {
  struct Case {
    std::size_t count;
    int64_t stride;
    bool reserve;
  };
  for (const Case& c : {Case{10, 16, false}, Case{100000, 16, false}, Case{100000, 4096, true},
                        Case{300000, 48, false}}) {
    FlatTable<int64_t, uint32_t, FlatIntegerHash> t;
    if (c.reserve) t.reserve(c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      auto [value, added] = t.insert(int64_t(i) * c.stride, uint32_t(i));
      ASSERT_TRUE(added) << i;
      ASSERT_EQ(*value, i);
    }
    EXPECT_EQ(t.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      const uint32_t* v = t.find(int64_t(i) * c.stride);
      ASSERT_NE(v, nullptr) << c.count << " " << i;
      ASSERT_EQ(*v, i);
    }
    // Keys between the given ones, and a second insert of a given one.
    EXPECT_EQ(t.find(1), nullptr);
    EXPECT_EQ(t.find(int64_t(c.count) * c.stride), nullptr);
    auto [again, added] = t.insert(0, 99);
    EXPECT_FALSE(added);
    EXPECT_EQ(*again, 0u);
  }
}

TEST(FlatTable, AnEmptyTableFindsNothingAndKeepsAZeroKey) {
  FlatTable<const void*, FlatUnit, FlatAddressHash> t;
  EXPECT_EQ(t.find(nullptr), nullptr);
  EXPECT_TRUE(t.insert(nullptr, FlatUnit{}).second);
  EXPECT_NE(t.find(nullptr), nullptr);
  EXPECT_FALSE(t.insert(nullptr, FlatUnit{}).second);
}
