/*
 * Exercises heaps that live inside one block of the large memory manager and can move when they
 * grow or are read back from disk. To force a move, a test fills the heap, places another block
 * behind it and asks for more; the owner's callback then receives the new and old base and shifts
 * the pointers it keeps. Lists, fills, strings and vectors are tested on top of the same heaps. A
 * heap is set up, used, perhaps released and reclaimed, and destroyed at the end. Reported errors
 * collect in a global list that the fixture empties before each test.
 */
#include "foundation/named_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/address_poisoning.h"
#include "foundation/large_memory.h"
#include "foundation/tests/heap_damage.h"
#include "foundation/tests/large_memory_fixture.h"
#include "platform/debug_output.h"

namespace {

// Without the address sanitizer this is false for any address, so tests that expect poisoning ask
// kAddressSanitizer first.
bool poisoned(const void* p) {
#if GV_ADDRESS_SANITIZER
  return __asan_address_is_poisoned(p) != 0;
#else
  (void)p;
  return false;
#endif
}

struct HeapError {
  mm_heap* heap;
  std::string text;
};
// Global because the error callback receives the heap and the text but no user pointer.
std::vector<HeapError> g_errors;
// Copies the text into a string, so the record does not depend on the reporter's buffer after the
// call.
void record_error(mm_heap* heap, const char* text) { g_errors.push_back({heap, text}); }

// An owner that keeps pointers into its heap, one of them stored inside a
// block of the heap, as the program's documents do.
struct Owner {
  mm_heap heap;
  char* text = nullptr;
  char** slot = nullptr;  // a block of the heap holding a pointer into the heap
  mm_vector<uint32_t>* vector = nullptr;
  int moves = 0;
  char* last_new = nullptr;
  char* last_old = nullptr;

  // Runs after the heap's content is at its new place. Every pointer into the heap that the owner
  // still uses has to be shifted here, or it goes on pointing at the old place.
  static void on_move(void* user, void* new_base, void* old_base) {
    auto* o = static_cast<Owner*>(user);
    ++o->moves;
    o->last_new = static_cast<char*>(new_base);
    o->last_old = static_cast<char*>(old_base);
    mm_rebase(o->text, new_base, old_base);
    mm_rebase(o->slot, new_base, old_base);
    // The slot itself lies in the heap, so it must be shifted before it is followed to the pointer
    // stored in it.
    if (o->slot) mm_rebase(*o->slot, new_base, old_base);
    // The vector holds its own pointer into the heap and shifts it itself.
    if (o->vector) o->vector->mRebase(new_base, old_base);
  }
};

// Adds error recording to the large memory fixture. Setup goes base first and teardown goes base
// last, so the large memory manager is there for as long as the heaps are in use.
class NamedHeap : public LargeMemoryFixture {
 protected:
  void SetUp() override {
    LargeMemoryFixture::SetUp();
    g_errors.clear();
    mm_set_error_callback(record_error);
  }
  void TearDown() override {
    // Puts the default callback back, so that later tests do not write into this list.
    mm_set_error_callback(nullptr);
    plat::stopDebugCapture();
    LargeMemoryFixture::TearDown();
  }
  // Allocates small blocks until the heap refuses, with growth locked out.
  static int fill_up(mm_heap* heap, uint32_t size) {
    // Remembers the lock the caller had, since the heap is locked below in any case and must come
    // back as it was.
    int was = heap->flags & MM_LOCKED;
    // Without the lock a growable heap would grow on each refusal and the loop would not end at
    // the present size.
    mm_set_locked(heap, 1, "test");
    int n = 0;
    while (mm_alloc(heap, size, "filler")) ++n;
    mm_set_locked(heap, was, "test");
    return n;
  }
  // A block right after a heap's, which keeps it from growing in place.
  static void* neighbour_block() {
    // The caller gives the block back with qvm_free.
    void* block = qvm_alloc("neighbour", "", 4096);
    EXPECT_NE(block, nullptr);
    return block;
  }
  // Counts the whole free block, header included, as the run test's arithmetic relies on.
  static uint32_t largest_free(mm_heap* heap) {
    uint32_t largest = 0;
    sbm_stats(heap->base, nullptr, nullptr, nullptr, nullptr, &largest, nullptr);
    return largest;
  }
};

TEST_F(NamedHeap, SetupNamesTheLargeBlockAndDestroyFreesIt) {
  mm_heap heap;
  std::string long_name(40, 'n');
  ASSERT_EQ(mm_setup(&heap, long_name.c_str(), "aux", 4096, Owner::on_move, nullptr), 0);
  // The heap keeps 31 characters of the 40, while the large block keeps the full name.
  EXPECT_EQ(std::string(heap.name), std::string(31, 'n'));
  EXPECT_STREQ(heap.auxname, "aux");
  // Growth is allowed because a move callback was given; the second heap below has none and gets
  // no flags.
  EXPECT_EQ(heap.flags, MM_GROWABLE);
  EXPECT_EQ(heap.base, heap.previous_base);
  ASSERT_NE(heap.handle, nullptr);
  EXPECT_STREQ(heap.handle->name, long_name.c_str());
  EXPECT_EQ(qvm_get_totals().locked, 4096);
  mm_destroy(&heap);
  EXPECT_EQ(qvm_get_totals().locked, 0);
  EXPECT_EQ(heap.base, nullptr);
  EXPECT_EQ(heap.handle, nullptr);

  mm_heap plain;
  ASSERT_EQ(mm_setup(&plain, "plain", "", 4096, nullptr, nullptr), 0);
  EXPECT_EQ(plain.flags, 0);
  mm_destroy(&plain);
}

TEST_F(NamedHeap, SetupFailures) {
  mm_heap heap;
  // Here the large memory manager itself refuses, so its error code tells the reason and the
  // callback stays silent.
  EXPECT_EQ(mm_setup(&heap, "huge", "", 200 * kMb, nullptr, nullptr), -1);
  EXPECT_EQ(qvm_error_code(), QVM_NO_MEMORY);
  EXPECT_TRUE(g_errors.empty());  // the large memory manager's code says why
  // The large block is granted this time, but 40 bytes cannot hold the heap's own bookkeeping.
  // That is the heap's error, so it is reported through the callback.
  EXPECT_EQ(mm_setup(&heap, "tiny", "", 40, nullptr, nullptr), -1);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].text, "mm_setup() failed.");
  EXPECT_EQ(qvm_get_totals().locked, 0);  // the block went back
}

TEST_F(NamedHeap, GrowingHeapMovesAndTheOwnerRebasesItsPointers) {
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "doc", "1", 100000, Owner::on_move, &o), 0);
  void* neighbour = neighbour_block();
  o.text = mm_strdup(&o.heap, nullptr, "kept across the move", "test");
  // A pointer stored inside the heap is copied along with the block but not adjusted by the copy;
  // the callback has to do that.
  o.slot = static_cast<char**>(mm_alloc(&o.heap, sizeof(char*), "test"));
  *o.slot = o.text;
  fill_up(&o.heap, 1000);
  char* old_base = o.heap.base;

  void* p = mm_alloc(&o.heap, 500, "grow");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(o.moves, 1);
  EXPECT_EQ(o.last_old, old_base);
  EXPECT_EQ(o.last_new, o.heap.base);
  EXPECT_NE(o.heap.base, old_base);
  EXPECT_EQ(o.heap.previous_base, o.heap.base);
  EXPECT_EQ(o.heap.moved, 1);
  // The request of 500 is below an eighth of the heap, so the heap grows by that eighth, 100000 /
  // 8 = 12500, plus 32.
  EXPECT_EQ(o.heap.size, 100000u + 12500u + 32u);
  EXPECT_GE(static_cast<char*>(p), o.heap.base);
  EXPECT_LT(static_cast<char*>(p), o.heap.base + o.heap.size);
  EXPECT_STREQ(o.text, "kept across the move");
  EXPECT_EQ(*o.slot, o.text);
  // Writes the whole block, so that one reaching outside the grown heap would do visible harm.
  std::memset(p, 0xAB, 500);

  // A request above an eighth of the heap sets the growth.
  fill_up(&o.heap, 1000);
  uint32_t size = o.heap.size;
  ASSERT_NE(mm_alloc(&o.heap, 20000, "grow"), nullptr);
  // An eighth of 112532 is 14066, less than the 20000 asked for, so the request decides.
  EXPECT_EQ(o.heap.size, size + 20000u + 32u);
  EXPECT_STREQ(*o.slot, "kept across the move");

  ASSERT_NE(mm_alloc(&o.heap, 8, "small"), nullptr);
  // The flag speaks of the latest allocation only: one that fits in place sets it back to 0.
  EXPECT_EQ(o.heap.moved, 0);
  qvm_free(neighbour);
  mm_destroy(&o.heap);
}

// A run of blocks that the heap has no room for grows it once by the run's
// whole size; the blocks come back where the heap is after the move.
TEST_F(NamedHeap, RunOfBlocksGrowsTheHeapOnceAndItsBlocksFreeAlone) {
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "doc", "", 4096, Owner::on_move, &o), 0);
  void* neighbour = neighbour_block();
  o.text = mm_strdup(&o.heap, nullptr, "kept across the move", "test");
  const std::vector<uint32_t> sizes(200, 30);  // 200 blocks of 40 bytes
  std::vector<char*> blocks(sizes.size());
  mm_set_locked(&o.heap, 1, "test");
  // A run is taken whole or not at all. The lock keeps the heap from growing, and 200 blocks do
  // not fit into 4096 bytes.
  EXPECT_EQ(mm_alloc_run(&o.heap, uint32_t(sizes.size()), sizes.data(), blocks.data(), "run"), -1);
  // The heap's header takes 64 bytes and the string 32: 20 characters and the zero, with the block
  // header and rounding. The rest is still one free block.
  EXPECT_EQ(largest_free(&o.heap), 4096u - 64u - 32u);  // nothing taken
  mm_set_locked(&o.heap, 0, "test");

  ASSERT_EQ(mm_alloc_run(&o.heap, uint32_t(sizes.size()), sizes.data(), blocks.data(), "run"), 0);
  EXPECT_EQ(o.moves, 1);
  EXPECT_EQ(o.heap.moved, 1);
  // 200 blocks of 40 bytes make 8000, well above an eighth of the old size, so the run sets the
  // growth.
  EXPECT_EQ(o.heap.size, 4096u + 8000u + 32u);
  EXPECT_STREQ(o.text, "kept across the move");
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_GE(blocks[i], o.heap.base);
    EXPECT_LE(blocks[i] + sizes[i], o.heap.base + o.heap.size);
    if (i) {
      // The blocks lie in order without gaps: 30 bytes take 40 with header and rounding.
      EXPECT_EQ(blocks[i], blocks[i - 1] + 40);
    }
    std::memset(blocks[i], int(i), sizes[i]);
  }
  // Each block has a header of its own, so each can be freed singly; an error here would mean that
  // the writes above had reached a neighbour's header.
  for (char* block : blocks) mm_free(&o.heap, block, "run");
  EXPECT_TRUE(g_errors.empty());
  qvm_free(neighbour);
  mm_destroy(&o.heap);
}

TEST_F(NamedHeap, LockedOrNonGrowableHeapNeverMoves) {
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "doc", "", 4096, Owner::on_move, &o), 0);
  fill_up(&o.heap, 64);
  uint32_t size = o.heap.size;
  EXPECT_EQ(mm_set_locked(&o.heap, 1, "test"), 1);
  EXPECT_EQ(mm_alloc(&o.heap, 64, "locked"), nullptr);
  EXPECT_EQ(o.moves, 0);
  EXPECT_EQ(o.heap.size, size);
  // A full heap that may not grow is an ordinary outcome, told by the null result alone.
  EXPECT_TRUE(g_errors.empty());
  EXPECT_EQ(mm_set_locked(&o.heap, 0, "test"), 0);
  EXPECT_NE(mm_alloc(&o.heap, 64, "unlocked"), nullptr);
  mm_destroy(&o.heap);

  mm_heap fixed;
  ASSERT_EQ(mm_setup(&fixed, "fixed", "", 4096, nullptr, nullptr), 0);
  fill_up(&fixed, 64);
  EXPECT_EQ(mm_alloc(&fixed, 64, "fixed"), nullptr);
  EXPECT_EQ(fixed.size, 4096u);
  // The form with std::nothrow returns -1, while the plain form throws for the same shortage.
  EXPECT_EQ(mm_reserve(&fixed, 64, std::nothrow), -1);
  try {
    mm_reserve(&fixed, 64);
    ADD_FAILURE() << "no exception";
  } catch (const CTLMemoryException& e) {
    EXPECT_STREQ(e.text(), "Not enough memory");
  }
  mm_reserve(nullptr, 64);  // nothing to do
  mm_destroy(&fixed);
}

TEST_F(NamedHeap, BadFreeIsReportedAndLeavesTheHeapIntact) {
  mm_heap heap;
  ASSERT_EQ(mm_setup(&heap, "h", "", 8192, nullptr, nullptr), 0);
  char* p = static_cast<char*>(mm_alloc(&heap, 100, "a"));
  std::strcpy(p, "intact");
  uint32_t before = 0, blocks = 0;
  sbm_stats(heap.base, nullptr, &before, nullptr, &blocks, nullptr, nullptr);
  // An address inside a live block is not the start of one. The result is null for good and bad
  // frees alike, so only the callback tells them apart.
  EXPECT_EQ(mm_free(&heap, p + 16, "caller"), nullptr);
  // Lies far outside the 8192 bytes of the heap; without a caller name the report says "unknown".
  EXPECT_EQ(mm_free(&heap, heap.base + 100000, nullptr), nullptr);
  ASSERT_EQ(g_errors.size(), 2u);
  EXPECT_EQ(g_errors[0].text, "Bad free by caller.");
  EXPECT_EQ(g_errors[0].heap, &heap);
  EXPECT_EQ(g_errors[1].text, "Bad free by unknown.");
  uint32_t after = 0, blocks_after = 0;
  sbm_stats(heap.base, nullptr, &after, nullptr, &blocks_after, nullptr, nullptr);
  EXPECT_EQ(after, before);
  EXPECT_EQ(blocks_after, blocks);
  EXPECT_STREQ(p, "intact");
  EXPECT_EQ(mm_free(&heap, p, "a"), nullptr);
  // Freeing null does nothing and reports nothing.
  EXPECT_EQ(mm_free(&heap, nullptr, "a"), nullptr);
  EXPECT_EQ(g_errors.size(), 2u);
  EXPECT_EQ(mm_realloc(&heap, p, 10, "again"), nullptr);  // no longer a live block
  EXPECT_EQ(g_errors.back().text, "bad free from again");
  mm_destroy(&heap);

  // A damaged heap is reported, not grown.
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "damaged", "", 4096, Owner::on_move, &o), 0);
  overwrite(o.heap.base + 64, 0, 8);  // the header of the one free block
  // The allocation fails because the heap is damaged, not full. Growing would only copy the damage
  // to a new place, so size and base stay as they were.
  EXPECT_EQ(mm_alloc(&o.heap, 10, "victim"), nullptr);
  EXPECT_EQ(g_errors.back().text, "heap corrupted from victim");
  EXPECT_EQ(o.heap.size, 4096u);
  EXPECT_EQ(o.moves, 0);
  mm_destroy(&o.heap);
}

TEST_F(NamedHeap, DefaultErrorCallbackWritesTheDebugLog) {
  mm_set_error_callback(nullptr);
  plat::startDebugCapture();
  mm_heap never;
  // The heap was never set up, so there is no large block to take back.
  EXPECT_EQ(mm_reclaim(&never), -1);
  EXPECT_EQ(plat::debugCaptured(), "Moveable heap manager: Reclaim on unallocated heap.");
}

TEST_F(NamedHeap, ReleasedHeapIsPagedOutAndReclaimedElsewhere) {
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "doc", "", kMb, Owner::on_move, &o), 0);
  o.text = mm_strdup(&o.heap, nullptr, "survives the scratch file", "test");
  char* old_base = o.heap.base;
  mm_set_locked(&o.heap, 1, "test");
  // From here until the heap is reclaimed, base is null and the owner's pointers are stale; they
  // must not be followed. The release also drops the lock.
  EXPECT_EQ(mm_release(&o.heap, 1), 0);
  EXPECT_EQ(o.heap.base, nullptr);
  EXPECT_EQ(o.heap.flags & MM_LOCKED, 0);
  EXPECT_EQ(mm_alloc(&o.heap, 8, "released"), nullptr);
  EXPECT_EQ(g_errors.back().text, "Allocation on unheld heap by released.");

  void* big = qvm_alloc("big", "", 100 * kMb - 4096);  // pages the heap out
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(o.heap.handle->state, QVB_ON_DISK);
  qvm_free(big);
  // With the front taken, the heap cannot return to its old address and has to be reported as
  // moved.
  void* front = qvm_alloc("front", "", 4096);  // takes the heap's old place

  EXPECT_EQ(mm_reclaim(&o.heap), 0);
  EXPECT_EQ(o.moves, 1);
  // The old base is the one held before the release, although base was null in between; the
  // owner's pointers are still relative to it.
  EXPECT_EQ(o.last_old, old_base);
  EXPECT_EQ(o.last_new, o.heap.base);
  EXPECT_NE(o.heap.base, old_base);
  EXPECT_EQ(o.heap.moved, 1);
  EXPECT_STREQ(o.text, "survives the scratch file");
  EXPECT_EQ(mm_reclaim(&o.heap), 0);  // already held: nothing happens
  EXPECT_EQ(o.moves, 1);
  EXPECT_EQ(o.heap.moved, 0);
  qvm_free(front);
  mm_destroy(&o.heap);
}

TEST_F(NamedHeap, ReallocListCreatesItsHeapAndGrows) {
  mm_heap heap;
  int capacity = 0, count = 0;
  struct Item {
    uint32_t a, b, c;
  };
  // With no list yet, the call sets up the heap, names it after the list and returns room for four
  // items with the first one already counted.
  auto* list = static_cast<Item*>(
      mm_realloc_list(&heap, nullptr, &capacity, &count, sizeof(Item), 0, "spot_list"));
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(heap.name, "spot_list");
  EXPECT_STREQ(heap.auxname, "0");
  // Four items of 12 bytes and 1024 bytes to spare, 1072 in all.
  EXPECT_EQ(heap.size, 12u * 4 + 1024);
  EXPECT_EQ(heap.move, nullptr);
  EXPECT_EQ(capacity, 4);
  EXPECT_EQ(count, 1);
  for (int i = 1; i < 4; ++i) {
    list[count - 1] = {7, 7, 7};
    // While there is room the call just raises the count and returns the same address. The count
    // includes the new item, which is why the loop writes to count - 1.
    ASSERT_EQ(mm_realloc_list(&heap, list, &capacity, &count, sizeof(Item), 0, "spot_list"), list);
  }
  EXPECT_EQ(capacity, 4);
  EXPECT_EQ(count, 4);
  list[3] = {9, 9, 9};
  // The list is full at 4, so this call enlarges it to 8; the old items are kept and the new one
  // comes back zeroed.
  list = static_cast<Item*>(
      mm_realloc_list(&heap, list, &capacity, &count, sizeof(Item), 0, "spot_list"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(capacity, 4 + 4 + 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(list[3].c, 9u);
  EXPECT_EQ(list[4].a | list[4].b | list[4].c, 0u);

  // The heap was made without a callback, so it cannot grow past its size.
  plat::startDebugCapture();
  void* none = nullptr;
  // The list is replaced only by a result that is not null, so a failed call does not lose it. The
  // limit of 200 ends the loop even if the heap never refuses.
  for (int i = 0; i < 200 && (none = mm_realloc_list(&heap, list, &capacity, &count,
                                                      sizeof(Item), 50, "spot_list"));
       ++i)
    list = static_cast<Item*>(none);
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(plat::debugCaptured().find("spot_list(): mm_realloc_list failed.\n"),
            std::string::npos);
  EXPECT_EQ(mm_realloc_list(&heap, list, nullptr, &count, 4, 0, "x"), nullptr);
  mm_destroy(&heap);
}

TEST_F(NamedHeap, ReallocFillFillsOnlyTheNewElements) {
  mm_heap heap;
  ASSERT_EQ(mm_setup(&heap, "fill", "", 65536, nullptr, nullptr), 0);
  uint8_t* bytes = nullptr;
  ASSERT_EQ(mm_realloc_fill(&heap, &bytes, 4, 0, uint8_t{0x11}, "t"), 0);
  bytes[0] = 1;
  // The two numbers are the new and the old element count: elements 4 to 8 get 0x22, and the first
  // four keep what they hold, including the 1 just written.
  ASSERT_EQ(mm_realloc_fill(&heap, &bytes, 9, 4, uint8_t{0x22}, "t"), 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 9),
            (std::vector<uint8_t>{1, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x22}));
  uint16_t* shorts = nullptr;
  ASSERT_EQ(mm_realloc_fill(&heap, &shorts, 3, 0, uint16_t{0xBEEF}, "t"), 0);
  EXPECT_EQ(shorts[2], 0xBEEF);
  uint32_t* words = nullptr;
  ASSERT_EQ(mm_realloc_fill(&heap, &words, 2, 0, uint32_t{0xDEADBEEF}, "t"), 0);
  EXPECT_EQ(words[1], 0xDEADBEEFu);
  uint64_t* pairs = nullptr;
  // The 64-bit form takes the fill as two 32-bit halves, the low one first.
  ASSERT_EQ(mm_realloc_fill(&heap, &pairs, 2, 0, 0x01234567u, 0x89ABCDEFu, "t"), 0);
  EXPECT_EQ(pairs[1], 0x89ABCDEF01234567ull);

  EXPECT_EQ(mm_realloc_fill(&heap, static_cast<uint32_t**>(nullptr), 2, 0, 0u, "t"), -1);
  uint32_t* kept = words;
  // 100000 words need 400000 bytes, more than the heap's 65536. On failure the caller's pointer
  // must stay valid for the old array.
  EXPECT_EQ(mm_realloc_fill(&heap, &words, 100000, 2, 0u, "t"), -1);  // heap cannot grow
  EXPECT_EQ(words, kept);
  mm_destroy(&heap);
}

TEST_F(NamedHeap, StringsAndMarks) {
  mm_heap heap;
  ASSERT_EQ(mm_setup(&heap, "s", "", 8192, nullptr, nullptr), 0);
  char* s = mm_strdup(&heap, nullptr, "first", "t");
  // The old string is handed in to be replaced; a null text, as two lines below, gives it up and
  // returns null.
  s = mm_strdup(&heap, s, "a somewhat longer second text", "t");
  EXPECT_STREQ(s, "a somewhat longer second text");
  EXPECT_EQ(mm_strdup(&heap, s, nullptr, "t"), nullptr);

  mm_string text(&heap);
  text.mCopy("gel");
  EXPECT_STREQ(text.m_buffer, "gel");
  EXPECT_EQ(text.m_length, 3u);
  text.mCopy(nullptr);
  EXPECT_EQ(text.m_buffer, nullptr);
  EXPECT_EQ(text.m_length, 0u);
  text.mCopy("again");
  text.mDelete();
  EXPECT_EQ(text.m_buffer, nullptr);
  uint32_t allocated = 1;
  sbm_stats(heap.base, nullptr, &allocated, nullptr, nullptr, nullptr, nullptr);
  // Nothing is left allocated, so each replaced or deleted string has gone back to the heap.
  EXPECT_EQ(allocated, 0u);

  // Setting and clearing both return the mark as it was before the call, hence 0 and then 1.
  EXPECT_EQ(mm_set_mark(&heap), 0);
  EXPECT_EQ(mm_set_mark(&heap), 1);
  EXPECT_EQ(mm_clear_mark(&heap), 1);
  EXPECT_EQ(mm_clear_mark(&heap), 0);
  EXPECT_EQ(mm_heap::sbm_block_size(13), 24u);
  mm_destroy(&heap);
}

TEST_F(NamedHeap, VectorBasics) {
  try {
    mm_vector<uint32_t> v(nullptr, 4);
    ADD_FAILURE() << "no exception";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Null heap argument");
  }
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "v", "", 4096, Owner::on_move, &o), 0);
  mm_vector<uint32_t> v(&o.heap, 4);
  // Has to be in place before the appends: 3000 values take 12000 bytes, so the heap of 4096 must
  // grow and the vector's pointer may have to be shifted.
  o.vector = &v;
  EXPECT_EQ(v.capacity(), 4u);
  for (uint32_t i = 0; i < 3000; ++i) v.mAppend(i * 3);
  for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(v[i], i * 3);
  // Returns the index of the removed element and closes the gap, so index 10 then holds 11 * 3 =
  // 33.
  EXPECT_EQ(v.mRemove(&v[10]), 10);
  EXPECT_EQ(v.size(), 2999u);
  EXPECT_EQ(v[10], 33u);
  // The end is not an element, so nothing is removed.
  EXPECT_EQ(v.mRemove(v.end()), -1);
  uint32_t capacity = v.capacity();
  v.mReserve(capacity + 5);
  // Reserved elements beyond the old capacity are zeroed even though they are not part of the size
  // yet.
  for (uint32_t i = capacity; i < capacity + 5; ++i) EXPECT_EQ(v.data()[i], 0u);

  mm_vector<double> d(&o.heap, 0);
  for (int i = 0; i < 100; ++i) d.mAppend(i * 0.5);
  EXPECT_EQ(d[99], 49.5);
  mm_destroy(&o.heap);
}

TEST_F(NamedHeap, CheckReserveAndLockHeapReservesOneGrowthOfAFullVector) {
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "v", "", 4096, Owner::on_move, &o), 0);
  void* neighbour = neighbour_block();
  mm_vector<uint32_t> v(&o.heap, 80);
  o.vector = &v;
  for (uint32_t i = 0; i < 80; ++i) v.mAppend(i);
  // Leaves no room for the reserve, so that the call below has to grow the heap.
  fill_up(&o.heap, 16);
  uint32_t size = o.heap.size;
  // 100 extra bytes and one growth of the 80 elements: 90 x 4 + 40 bytes.
  uint32_t room = mm_heap::sbm_block_size(100) + mm_heap::sbm_block_size(90 * 4 + 40);
  // Makes sure that the room asked for, 112 + 408 = 520 bytes, decides the growth and not the
  // heap's eighth; the exact size expected below depends on it.
  ASSERT_GT(room, size / 8);
  // Grows first and locks afterwards, so a move can happen only inside this call. Base pointers
  // taken after it hold until the unlock.
  v.mCheckReserveAndLockHeap(100);
  EXPECT_EQ(o.heap.size, size + room + 32);
  EXPECT_EQ(o.moves, 1);
  EXPECT_TRUE(o.heap.flags & MM_LOCKED);
  char* base = o.heap.base;
  // The run of insertions that follows needs no growth, so nothing moves.
  for (uint32_t i = 80; i < 90; ++i) v.mAppend(i);
  EXPECT_NE(mm_alloc(&o.heap, 100, "extra"), nullptr);
  EXPECT_EQ(o.heap.base, base);
  EXPECT_EQ(o.moves, 1);
  for (uint32_t i = 0; i < 90; ++i) ASSERT_EQ(v[i], i);
  v.mUnlockHeap();
  EXPECT_FALSE(o.heap.flags & MM_LOCKED);
  qvm_free(neighbour);
  mm_destroy(&o.heap);
}

}  // namespace

// The heap's poisoning moves with it, memory it leaves carries none of it, and
// a heap read in again from the scratch file is poisoned afresh.
TEST_F(NamedHeap, PoisoningFollowsTheHeap) {
  Owner o;
  ASSERT_EQ(mm_setup(&o.heap, "doc", "1", 100000, Owner::on_move, &o), 0);
  void* neighbour = neighbour_block();
  // Ten bytes do not fill their block, which leaves slack behind them whose poisoning can be
  // tested.
  o.text = static_cast<char*>(mm_alloc(&o.heap, 10, "test"));
  std::memcpy(o.text, "abcdefghij", 10);
  fill_up(&o.heap, 1000);
  char* old_base = o.heap.base;
  ASSERT_NE(mm_alloc(&o.heap, 500, "grow"), nullptr);
  ASSERT_NE(o.heap.base, old_base);
  EXPECT_EQ(std::memcmp(o.text, "abcdefghij", 10), 0);
  if (kAddressSanitizer) {
    EXPECT_FALSE(poisoned(o.text + 9));
    EXPECT_TRUE(poisoned(o.text + 10));  // the slack, at the new place
    EXPECT_TRUE(poisoned(o.text - 1));   // the block header
    EXPECT_TRUE(poisoned(o.heap.base));  // the heap header
  }
  // The old place is anybody's now.
  void* reuse = qvm_alloc("reuse", "", 100000);
  ASSERT_NE(reuse, nullptr);
  // Under the sanitizer this write would be reported if the heap had left poisoning behind at its
  // old place.
  std::memset(reuse, 1, 100000);
  qvm_free(reuse);

  ASSERT_EQ(mm_release(&o.heap, 1), 0);
  // Fits only after the heap (behind the neighbour) is paged out.
  const std::size_t big_size = 100 * kMb - 110592;
  void* big = qvm_alloc("big", "", big_size);
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(o.heap.handle->state, QVB_ON_DISK);
  // Destroys whatever the heap left in memory, so the text compared below can only come from the
  // scratch file.
  std::memset(big, 2, big_size);  // over the heap's place
  qvm_free(big);
  ASSERT_EQ(mm_reclaim(&o.heap), 0);
  EXPECT_EQ(std::memcmp(o.text, "abcdefghij", 10), 0);
  if (kAddressSanitizer) {
    // Poisoning is not part of the bytes on disk, so reclaiming has to set it again for the block
    // and heap headers.
    EXPECT_TRUE(poisoned(o.text - 1));
    EXPECT_TRUE(poisoned(o.heap.base));
  }
  mm_free(&o.heap, o.text, "test");
  if (kAddressSanitizer) {
    // A freed block is poisoned from its first byte, which catches use after free inside the heap.
    EXPECT_TRUE(poisoned(o.text));
  }
  qvm_free(neighbour);
  mm_destroy(&o.heap);
}
