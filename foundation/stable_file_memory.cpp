#include "foundation/stable_file_memory.h"

#include <cstdlib>

void* sfb_scratch_alloc(const char* name, const char* auxname, std::size_t size) {
  (void)name;
  (void)auxname;
  return std::malloc(size ? size : 1);
}

void sfb_scratch_free(void* block) { std::free(block); }
