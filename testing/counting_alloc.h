// Allocation through a counter, for tables that take an allocator: a test
// checks that every block the table took was given back.
#pragma once
#include <cstddef>
#include <cstdlib>

// Blocks handed out and not yet freed.
inline int g_counting_alloc_live = 0;

inline void* counting_alloc(std::size_t size, const char*) {
  ++g_counting_alloc_live;
  return std::malloc(size);
}

inline void* counting_free(void* block, const char*) {
  if (block) --g_counting_alloc_live;
  std::free(block);
  return nullptr;
}
