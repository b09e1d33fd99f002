// Allocation through a counter, so that a test can check that every block a
// parameter table took was given back.
#pragma once
#include <cstddef>
#include <cstdlib>

inline int g_live = 0;

inline void* counting_alloc(std::size_t size, const char*) {
  ++g_live;
  return std::malloc(size);
}

inline void* counting_free(void* block, const char*) {
  if (block) --g_live;
  std::free(block);
  return nullptr;
}
