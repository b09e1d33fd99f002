/*
 * Replaces the global operator new and delete of the program it is linked into, so that one chosen
 * allocation throws std::bad_alloc and the live blocks can be counted. The plain, array and
 * nothrow forms of new meet in allocate() and the deletes in release(), so they share one
 * countdown and one count.
 */
#include "numerics/tests/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// One record for the replaced allocator: the countdown to the failing call
// and the count of live blocks.
struct Allocations {
  std::atomic<int> countdown{0};
  std::atomic<long> live{0};
};

Allocations& allocations() {
  // Set up on first use, so an operator new that runs while another source file's globals are
  // being initialised already finds the record.
  static Allocations record;
  return record;
}

void* allocate(std::size_t size) {
  Allocations& a = allocations();
  int left = a.countdown.load();
  // Armed with 3, successive calls read 3, 2 and 1; the one that reads 1 throws, and 0 stays 0. A
  // failed exchange reloads left, so two threads can't take the same count.
  while (left > 0 && !a.countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) throw std::bad_alloc();
  // malloc(0) may return null, which the next line would take for exhausted memory.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  ++a.live;
  return block;
}

void release(void* block) {
  if (!block) return;
  --allocations().live;
  std::free(block);
}

}  // namespace

namespace failing_new {

void fail_at(int nth) { allocations().countdown = nth; }
long live_blocks() { return allocations().live.load(); }

}  // namespace failing_new

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
