// Makes a chosen operator new of this test binary fail, and counts the
// blocks operator new has handed out and not yet had back, so a test can
// tell that a constructor frees everything when any of its allocations
// throws std::bad_alloc.
#pragma once

namespace failing_new {

// The nth call of operator new from now on (1 = the next) throws
// std::bad_alloc; 0 lets every call succeed again.
void fail_at(int nth);
// Blocks from operator new not yet deleted.
long live_blocks();

}  // namespace failing_new
