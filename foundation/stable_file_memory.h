// Scratch storage of the stable-file layer: the large memory manager's blocks
// when it is running, the ordinary heap before start-up (tools and tests that
// never set the manager up still read and write stable files).
#pragma once
#include <cstddef>

void* sfb_scratch_alloc(const char* name, const char* auxname, std::size_t size);
void sfb_scratch_free(void* block);

#include <memory>

struct SFB_ScratchFree {
  void operator()(void* block) const { sfb_scratch_free(block); }
};
// A scratch block that is freed when it goes.
using SFB_ScratchBlock = std::unique_ptr<void, SFB_ScratchFree>;
