// Telling the address sanitizer which bytes of our own heaps are not the
// caller's: block headers, free blocks and the slack after a request are
// poisoned, so that a write past a block or a read of a freed one is caught
// as it would be with malloc. Outside the sanitized build all of this is
// empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define GV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef GV_ADDRESS_SANITIZER
#define GV_ADDRESS_SANITIZER 0
#endif

#if GV_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
// For the few functions that read and write a heap's own poisoned words.
#define GV_UNCHECKED_BY_ASAN __attribute__((no_sanitize_address))
#else
#define GV_UNCHECKED_BY_ASAN
#endif

constexpr bool kAddressSanitizer = GV_ADDRESS_SANITIZER != 0;

inline void asan_poison(const void* start, std::size_t size) {
#if GV_ADDRESS_SANITIZER
  if (size) ASAN_POISON_MEMORY_REGION(start, size);
#else
  (void)start;
  (void)size;
#endif
}

inline void asan_unpoison(const void* start, std::size_t size) {
#if GV_ADDRESS_SANITIZER
  if (size) ASAN_UNPOISON_MEMORY_REGION(start, size);
#else
  (void)start;
  (void)size;
#endif
}

// The poisoned stretches of a range that is about to be copied elsewhere
// (a block of the large memory manager that moves): `take` records them and
// makes the range readable for the copy, `lay_over` poisons the same
// stretches of the copy.
class asan_poison_map {
 public:
  void take(const void* start, std::size_t size) {
#if GV_ADDRESS_SANITIZER
    runs_.clear();
    const char* base = static_cast<const char*>(start);
    const char* end = base + size;
    const char* p = base;
    while (p < end) {
      const char* first = static_cast<const char*>(__asan_region_is_poisoned(const_cast<char*>(p), std::size_t(end - p)));
      if (!first) break;
      // Poisoned bytes end a granule of eight: a granule whose first byte is
      // poisoned is poisoned whole, so the run goes on granule by granule.
      const char* q = first + (8 - reinterpret_cast<std::uintptr_t>(first) % 8);
      while (q < end && __asan_address_is_poisoned(q)) q += 8;
      if (q > end) q = end;
      runs_.emplace_back(std::size_t(first - base), std::size_t(q - first));
      p = q;
    }
    asan_unpoison(start, size);
#else
    (void)start;
    (void)size;
#endif
  }
  void lay_over(void* copy) const {
    for (const auto& [offset, length] : runs_) asan_poison(static_cast<char*>(copy) + offset, length);
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> runs_;
};
