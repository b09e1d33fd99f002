/*
 * Hands out scratch blocks from the large memory manager or the heap, and keeps the manager's
 * blocks in a locked set so that each block is freed by the allocator that made it.
 */
#include "foundation/stable_file_memory.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "foundation/large_memory.h"

namespace {

// Blocks that came from the large memory manager; the rest are the heap's.
std::mutex gLock;
std::unordered_set<void*>& managed() {
  static std::unordered_set<void*> s;
  return s;
}

}  // namespace

void* sfb_scratch_alloc(const char* name, const char* auxname, std::size_t size) {
  // Zero becomes one byte, so a null result means failure alone.
  if (size == 0) size = 1;
  if (qvm_is_setup()) {
    void* p = qvm_alloc(name, auxname, size);
    if (p) {
      std::lock_guard<std::mutex> g(gLock);
      managed().insert(p);
    }
    return p;
  }
  return std::malloc(size);
}

void sfb_scratch_free(void* block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> g(gLock);
    auto it = managed().find(block);
    if (it != managed().end()) {
      managed().erase(it);
      qvm_free(block);
      return;
    }
  }
  std::free(block);
}
