// Makes a chosen operator new of this test binary fail, and counts the
// blocks operator new has handed out and not yet had back, so a test can
// tell that a constructor frees everything when any of its allocations
// throws std::bad_alloc.
#pragma once
#include <gtest/gtest.h>

#include <new>

namespace failing_new {

// The nth call of operator new from now on (1 = the next) throws
// std::bad_alloc; 0 lets every call succeed again.
void fail_at(int nth);
// Blocks from operator new not yet deleted.
long live_blocks();

// Runs make() with its first, second, ... allocation failing until a run
// goes through (at most `most` runs); each failing run must have freed all
// it had. Returns how many runs failed.
template <class Make>
int fail_each_allocation(Make&& make, int most = 8) {
  int failures = 0;
  for (int nth = 1; nth <= most; ++nth) {
    const long before = live_blocks();
    bool built = false;
    fail_at(nth);
    try {
      make();
      built = true;
    } catch (const std::bad_alloc&) {
      ++failures;
    }
    fail_at(0);
    EXPECT_EQ(live_blocks(), before) << "allocation " << nth << " failing";
    if (built) break;
  }
  return failures;
}

}  // namespace failing_new
