// The large memory manager for the tests of the sample database: every
// database keeps its texts and lists in a named heap of the manager.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "foundation/large_memory.h"
#include "testing/temp_dir.h"

class SampleMemoryTest : public ::testing::Test {
 protected:
  // The smallest pool the manager accepts.
  static constexpr std::size_t kPool = 104857600;

  void SetUp() override {
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override { qvm_shutdown(); }

  // A block right behind the newest heap: its next growth has to move it.
  void blockGrowth() {
    ASSERT_NE(qvm_alloc("test", ("blocker " + std::to_string(++blockers_)).c_str(), 4096), nullptr);
  }

  int blockers_ = 0;

  TempDir scratch_{"samples"};
};
