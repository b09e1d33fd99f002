// The large memory manager for the tests of match lists and matchers: the
// lists' heaps and the matchers' scratch blocks live in it.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>

#include "foundation/large_memory.h"
#include "testing/temp_dir.h"

class MatchMemoryTest : public ::testing::Test {
 protected:
  // The smallest pool the manager accepts.
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override { qvm_shutdown(); }

  TempDir scratch_{"match"};
};
