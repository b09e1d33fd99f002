// The large memory manager for the tests of the sample database: every
// database keeps its texts and lists in a named heap of the manager.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/named_heap.h"
#include "matching/tests/match_memory_fixture.h"

// A block right behind a heap, so that its next growth has to move it: the
// manager hands out the lowest room that fits, so blocks are taken until one
// lies above the heap.
inline void block_behind(const mm_heap* heap) {
  for (int i = 0; i < 4096; ++i) {
    void* p = qvm_alloc("test", ("behind " + std::to_string(i)).c_str(), 4096);
    ASSERT_NE(p, nullptr);
    if (static_cast<const char*>(p) > heap->base) return;
  }
  FAIL() << "no block lies behind the heap";
}

// Rooms of a new heap's first size with a block behind each: a heap made
// now has to move when it first grows.
inline void checkerboard(int rooms, std::size_t room) {
  std::vector<void*> blocks;
  for (int i = 0; i < 2 * rooms; ++i) blocks.push_back(qvm_alloc("test", ("board " + std::to_string(i)).c_str(), room));
  for (int i = 0; i < 2 * rooms; i += 2) qvm_free(blocks[std::size_t(i)]);
}

// The manager's pool in a scratch folder for each test.
using SampleMemoryTest = MatchMemoryTest;
