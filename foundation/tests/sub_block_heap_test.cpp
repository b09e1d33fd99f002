#include "foundation/sub_block_heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/address_poisoning.h"
#include "platform/debug_output.h"
#include "testing/memory_stream.h"

namespace {

// Header word indexes.
enum { kStartW, kEndW, kFirstFreeW, kRoverW, kMinSplitW, kFlagsW, kAllocW, kReallocW, kFreeW,
       kGrowW, kCoalesceW, kMergedW, kFindfreeW, kSearchedW, kCopiesW, kBytesCopiedW };

// An area of exactly `size` bytes on the ordinary heap, so that the address
// sanitizer catches any read or write past its end.
struct Area {
  explicit Area(uint32_t size, uint32_t split = 0, uint32_t flags = 0)
      : storage(new uint64_t[size / 8]), size(size) {
    std::memset(storage.get(), 0xA5, size / 8 * 8);
    EXPECT_EQ(sbm_init(base(), size, split, flags), base());
  }
  void* base() { return storage.get(); }
  // The heap's own words are poisoned in the sanitized build; the test reads
  // and damages them as the heap itself does.
  GV_UNCHECKED_BY_ASAN uint32_t word(uint32_t offset) {
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(storage.get()) + offset);
  }
  GV_UNCHECKED_BY_ASAN void setWord(uint32_t offset, uint32_t value) {
    *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(storage.get()) + offset) = value;
  }
  uint32_t header(int index) { return word(uint32_t(index) * 4); }
  char* data(uint32_t offset) { return reinterpret_cast<char*>(storage.get()) + offset; }
  uint32_t alloc(uint32_t n, const char* tag = "test") {
    uint32_t off = 99;
    EXPECT_EQ(sbm_alloc(base(), &off, n, tag), SBM_OK);
    return off;
  }
  uint32_t freeBlocks() {
    uint32_t n = 0;
    sbm_stats(base(), nullptr, nullptr, &n, nullptr, nullptr, nullptr);
    return n;
  }
  std::unique_ptr<uint64_t[]> storage;
  uint32_t size;
};

std::string capture(void (*report)(FILE*, void*), void* area) {
  return text_written_by([&](FILE* f) { report(f, area); });
}

TEST(SubBlockHeap, InitRefusesUnusableAreas) {
  alignas(8) char buffer[96];
  EXPECT_EQ(sbm_init(nullptr, 96, 0, 0), nullptr);
  EXPECT_EQ(sbm_init(buffer + 4, 88, 0, 0), nullptr);
  EXPECT_EQ(sbm_init(buffer, 79, 0, 0), nullptr);
  EXPECT_EQ(sbm_init(buffer, 80, 0, 0), buffer);
  // The stack is not the heap's owner's for long: the sanitizer does not
  // clear what the heap poisoned when this frame goes.
  asan_unpoison(buffer, sizeof buffer);
}

TEST(SubBlockHeap, InitWritesHeaderAndOneFreeBlock) {
  Area a(1000 + 64 + 7, 41, SBM_FRONT);  // size rounded down, split rounded down
  EXPECT_EQ(a.header(kStartW), 64u);
  EXPECT_EQ(a.header(kEndW), 1064u);
  EXPECT_EQ(a.header(kFirstFreeW), 64u);
  EXPECT_EQ(a.header(kRoverW), 64u);
  EXPECT_EQ(a.header(kMinSplitW), 40u);
  EXPECT_EQ(a.header(kFlagsW), uint32_t(SBM_FRONT));
  for (int i = kAllocW; i <= kBytesCopiedW; ++i) EXPECT_EQ(a.header(i), 0u) << i;
  EXPECT_EQ(a.word(64), 1000u);
  EXPECT_EQ(a.word(72), 0u);
  EXPECT_EQ(a.word(76), 0u);
  Area small(80, 7);
  EXPECT_EQ(small.header(kMinSplitW), 16u);
}

TEST(SubBlockHeap, BlockSizeRule) {
  const struct {
    uint32_t request, block;
  } cases[] = {{0, 16}, {1, 16}, {8, 16}, {9, 24}, {24, 32}, {1000, 1008},
               {0xFFFFFFF0u, 0xFFFFFFF8u}, {0xFFFFFFFFu, 0xFFFFFFF8u}};
  for (auto c : cases) EXPECT_EQ(sbm_block_size(c.request), c.block) << c.request;
}

TEST(SubBlockHeap, SmallestAreaGivesOneBlockTakenWhole) {
  Area a(80);
  EXPECT_EQ(a.word(64), 16u);
  uint32_t off = a.alloc(4);
  EXPECT_EQ(off, 72u);
  EXPECT_EQ(a.word(64), 17u);  // whole block, allocated bit set
  EXPECT_EQ(a.header(kFirstFreeW), 0u);
  uint32_t again = 5;
  EXPECT_EQ(sbm_alloc(a.base(), &again, 1, "t"), SBM_FULL);
  EXPECT_EQ(again, 0u);
}

TEST(SubBlockHeap, BackAllocationCarvesTheEndOfTheFreeBlock) {
  Area a(1064);
  uint32_t off = a.alloc(24);
  EXPECT_EQ(a.word(64), 968u);  // the free block keeps its place and shrinks
  EXPECT_EQ(a.header(kFirstFreeW), 64u);
  EXPECT_EQ(off, 64u + 968u + 8u);
  EXPECT_EQ(a.word(off - 8), 33u);
  EXPECT_EQ(a.header(kRoverW), 0u);  // moved to the free block's successor
}

TEST(SubBlockHeap, FrontAllocationPushesTheRestOnTheList) {
  Area a(1064, 0, SBM_FRONT);
  uint32_t off = a.alloc(24);
  EXPECT_EQ(off, 72u);
  EXPECT_EQ(a.word(64), 33u);
  EXPECT_EQ(a.header(kFirstFreeW), 96u);
  EXPECT_EQ(a.word(96), 968u);
}

TEST(SubBlockHeap, RemainderBelowMinimumSplitStaysInTheBlock) {
  Area a(64 + 40);  // one free block of 40
  uint32_t off = a.alloc(24);  // needs 32; 40 < 32 + 16
  EXPECT_EQ(off, 72u);
  EXPECT_EQ(a.word(64), 41u);
  EXPECT_EQ(a.header(kFirstFreeW), 0u);
}

// A run is one search and one split: its blocks lie side by side where the
// one block would have gone, the last keeping what the split left over, and
// each is an ordinary block, written to and freed on its own.
TEST(SubBlockHeap, RunOfBlocksLiesSideBySideAndFreesOneByOne) {
  const uint32_t sizes[] = {5, 20, 1};  // blocks of 16, 32 and 16
  const struct {
    uint32_t area, flags, first, last;  // the first block's data offset, the last block's size
  } cases[] = {{1064, 0, 64 + 936 + 8, 16}, {1064, SBM_FRONT, 72, 16}, {64 + 72, 0, 72, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    Area a(c.area, 0, c.flags);
    uint32_t freeBefore = 0;
    sbm_stats(a.base(), &freeBefore, nullptr, nullptr, nullptr, nullptr, nullptr);
    uint32_t at[3] = {1, 1, 1};
    ASSERT_EQ(sbm_alloc_run(a.base(), 3, sizes, at, "run"), SBM_OK);
    EXPECT_EQ(at[0], c.first);
    EXPECT_EQ(at[1], at[0] + 16);
    EXPECT_EQ(at[2], at[1] + 32);
    EXPECT_EQ(a.word(at[0] - 8), 17u);
    EXPECT_EQ(a.word(at[1] - 8), 33u);
    EXPECT_EQ(a.word(at[2] - 8), c.last | 1u);
    for (uint32_t off : at) EXPECT_STREQ(sbm_tag_text(a.word(off - 4)), "run");
    EXPECT_EQ(a.header(kAllocW), 3u);
    for (int i = 0; i < 3; ++i) std::memset(a.data(at[i]), 'a' + i, sizes[i]);
    EXPECT_EQ(a.data(at[1])[19], 'b');
    for (uint32_t off : {at[1], at[0], at[2]}) EXPECT_EQ(sbm_free(a.base(), off), SBM_OK);
    uint32_t freeAfter = 0, allocated = 9;
    sbm_stats(a.base(), &freeAfter, nullptr, nullptr, &allocated, nullptr, nullptr);
    EXPECT_EQ(freeAfter, freeBefore);
    EXPECT_EQ(allocated, 0u);
  }
  // No room: nothing is taken, and the offsets say so.
  Area a(64 + 40);
  uint32_t at[2] = {1, 1};
  const uint32_t two[] = {24, 24};
  EXPECT_EQ(sbm_alloc_run(a.base(), 2, two, at, "run"), SBM_FULL);
  EXPECT_EQ(at[0], 0u);
  EXPECT_EQ(at[1], 0u);
  EXPECT_EQ(a.word(64), 40u);
  EXPECT_EQ(a.header(kFirstFreeW), 64u);
}

TEST(SubBlockHeap, FreeingTwiceIsABadFree) {
  Area a(1064);
  uint32_t off = a.alloc(40);
  EXPECT_EQ(sbm_free(a.base(), off), SBM_OK);
  EXPECT_EQ(sbm_free(a.base(), off), SBM_BAD_FREE);
  EXPECT_EQ(a.header(kFreeW), 2u);
}

TEST(SubBlockHeap, FreeRefusesOffsetsThatNameNoLiveBlock) {
  Area a(1064);
  uint32_t off = a.alloc(40);
  uint32_t freeData = 64 + 8;  // the free block at the front
  const uint32_t bad[] = {0, 4, 8, 64, off - 8, off + 4, off + 8, freeData, 1064, 1072,
                          0xFFFFFFF8u};
  for (uint32_t b : bad) EXPECT_EQ(sbm_free(a.base(), b), SBM_BAD_FREE) << b;
  EXPECT_EQ(sbm_free(a.base(), off), SBM_OK);
}

TEST(SubBlockHeap, AdjacentFreedBlocksMergeWhenASearchReachesThem) {
  Area a(64 + 96);
  uint32_t third = a.alloc(24);   // block at 128
  uint32_t second = a.alloc(24);  // block at 96
  uint32_t first = a.alloc(24);   // block at 64, the rest taken whole
  EXPECT_EQ(third, 136u);
  EXPECT_EQ(second, 104u);
  EXPECT_EQ(first, 72u);
  ASSERT_EQ(sbm_free(a.base(), second), SBM_OK);
  ASSERT_EQ(sbm_free(a.base(), third), SBM_OK);
  EXPECT_EQ(a.freeBlocks(), 2u);  // freeing does not merge backwards
  uint32_t merged = a.alloc(56);
  EXPECT_EQ(merged, 104u);
  EXPECT_EQ(a.word(96), 65u);
  EXPECT_EQ(a.header(kMergedW), 1u);
  EXPECT_EQ(a.freeBlocks(), 0u);
}

// Each free block a search visits counts once, and each merge it tries with
// the blocks that follow; a block whose link fails the check counts as
// visited, not as merged.
TEST(SubBlockHeap, ASearchCountsItsVisitsAndItsMerges) {
  Area a(1064, 0, SBM_FRONT);
  uint32_t x = a.alloc(24);  // 64
  a.alloc(24);               // 96
  a.alloc(24);               // 128, the rest free at 160
  ASSERT_EQ(sbm_free(a.base(), x), SBM_OK);  // 64 free before a live block
  const uint32_t calls = a.header(kFindfreeW), searched = a.header(kSearchedW), tried = a.header(kCoalesceW);
  uint32_t off = 0;
  EXPECT_EQ(sbm_alloc(a.base(), &off, 2000, "big"), SBM_FULL);
  EXPECT_EQ(a.header(kFindfreeW), calls + 1);
  EXPECT_EQ(a.header(kRoverW), 0u);
  const uint32_t visits = a.header(kSearchedW) - searched;
  EXPECT_GE(visits, 2u);
  EXPECT_EQ(a.header(kCoalesceW) - tried, visits);
  EXPECT_EQ(a.header(kMergedW), 0u);
  // From the head: the block at 64, then a damaged link.
  ASSERT_EQ(a.header(kFirstFreeW), 64u);
  a.setWord(64 + 12, 1001);
  const uint32_t searched2 = a.header(kSearchedW), tried2 = a.header(kCoalesceW);
  EXPECT_EQ(sbm_alloc(a.base(), &off, 2000, "big"), SBM_CORRUPTED);
  EXPECT_EQ(a.header(kSearchedW) - searched2, 2u);
  EXPECT_EQ(a.header(kCoalesceW) - tried2, 1u);
}

TEST(SubBlockHeap, FreeMergesTheFreeBlocksThatFollow) {
  Area a(1064, 0, SBM_FRONT);
  uint32_t x = a.alloc(24);
  uint32_t y = a.alloc(24);
  ASSERT_EQ(sbm_free(a.base(), y), SBM_OK);  // merges with the big rest
  ASSERT_EQ(sbm_free(a.base(), x), SBM_OK);  // merges with y
  EXPECT_EQ(a.word(64), 1000u);
  EXPECT_EQ(a.header(kFirstFreeW), 64u);
  EXPECT_EQ(a.freeBlocks(), 1u);
}

TEST(SubBlockHeap, ReallocShrinksAndGrowsInPlace) {
  Area a(1064);
  uint32_t off = a.alloc(200);  // block of 208 at the end
  ASSERT_EQ(off, 64u + 792u + 8u);
  uint32_t slot = off;
  ASSERT_EQ(sbm_realloc(a.base(), &slot, 100, "smaller"), SBM_OK);
  EXPECT_EQ(slot, off);
  EXPECT_EQ(a.word(off - 8), 113u);
  EXPECT_EQ(a.word(off - 8 + 112), 96u);  // the tail is a free block
  EXPECT_EQ(a.header(kFirstFreeW), off - 8 + 112);
  ASSERT_EQ(sbm_realloc(a.base(), &slot, 200, "larger"), SBM_OK);
  EXPECT_EQ(slot, off);  // took its tail back
  EXPECT_EQ(a.word(off - 8), 209u);
  EXPECT_EQ(a.header(kCopiesW), 0u);
  // A tail below the minimum split stays with the block.
  ASSERT_EQ(sbm_realloc(a.base(), &slot, 190, "same"), SBM_OK);
  EXPECT_EQ(a.word(off - 8), 209u);
}

TEST(SubBlockHeap, ReallocThatMustMoveCopiesTheData) {
  Area a(1064);
  uint32_t slot = a.alloc(16);
  uint32_t old = slot;
  std::memcpy(a.data(slot), "0123456789abcdef", 16);
  ASSERT_EQ(sbm_realloc(a.base(), &slot, 100, "moved"), SBM_OK);
  EXPECT_NE(slot, old);
  EXPECT_EQ(std::memcmp(a.data(slot), "0123456789abcdef", 16), 0);
  EXPECT_EQ(a.header(kCopiesW), 1u);
  EXPECT_EQ(a.header(kBytesCopiedW), 16u);
  EXPECT_EQ(sbm_free(a.base(), old), SBM_BAD_FREE);  // the old block was freed
  uint32_t zero = 0;
  ASSERT_EQ(sbm_realloc(a.base(), &zero, 8, "fresh"), SBM_OK);
  EXPECT_NE(zero, 0u);
}

TEST(SubBlockHeap, FailedReallocKeepsTheOldBlock) {
  Area a(64 + 64);
  uint32_t slot = a.alloc(8);
  uint32_t old = slot;
  EXPECT_EQ(sbm_realloc(a.base(), &slot, 500, "big"), SBM_FULL);
  EXPECT_EQ(slot, old);
  EXPECT_EQ(sbm_free(a.base(), slot), SBM_OK);
  uint32_t bad = 12;
  EXPECT_EQ(sbm_realloc(a.base(), &bad, 8, "bad"), SBM_BAD_FREE);
  EXPECT_EQ(bad, 12u);
}

TEST(SubBlockHeap, SmallGrowthIsRefusedAndLogged) {
  Area a(2048);
  ASSERT_EQ(sbm_init(a.base(), 1024, 0, 0), a.base());
  plat::startDebugCapture();
  EXPECT_EQ(sbm_grow(a.base(), 1024 + 31), 0);
  EXPECT_EQ(plat::debugCaptured(), "sbm_grow:  newsize = 1048, end = 1024, extragrow = 32.\n");
  plat::stopDebugCapture();
  EXPECT_EQ(a.header(kEndW), 1024u);
  EXPECT_EQ(a.header(kGrowW), 1u);
}

TEST(SubBlockHeap, GrowthMergesWithTheLastFreeBlock) {
  Area a(2048);
  ASSERT_EQ(sbm_init(a.base(), 1024, 0, SBM_FRONT), a.base());
  uint32_t x = a.alloc(100);
  ASSERT_EQ(sbm_grow(a.base(), 2048), 0);
  EXPECT_EQ(a.header(kEndW), 2048u);
  EXPECT_EQ(a.header(kRoverW), 0u);
  uint32_t freeBlocks, largest;
  sbm_stats(a.base(), nullptr, nullptr, &freeBlocks, nullptr, &largest, nullptr);
  EXPECT_EQ(freeBlocks, 1u);
  EXPECT_EQ(largest, 2048u - 64u - 112u);
  uint32_t big = a.alloc(1500);
  EXPECT_GT(big, x);
}

TEST(SubBlockHeap, StatsCountBothKinds) {
  Area a(1064);
  a.alloc(24);
  a.alloc(100);
  uint32_t fb = 0, ab = 0, fn = 0, an = 0, lf = 0, la = 0;
  sbm_stats(a.base(), &fb, &ab, &fn, &an, &lf, &la);
  EXPECT_EQ(ab, 32u + 112u);
  EXPECT_EQ(fb, 1000u - 144u);
  EXPECT_EQ(fn, 1u);
  EXPECT_EQ(an, 2u);
  EXPECT_EQ(lf, fb);
  EXPECT_EQ(la, 112u);
}

// Damage that a program bug could leave behind: every operation must notice
// it and answer with a code instead of reading outside the area or looping.
TEST(SubBlockHeap, DamagedHeadersAreReportedNotFollowed) {
  struct Case {
    const char* name;
    void (*damage)(Area&, uint32_t live);
    int (*operation)(Area&, uint32_t live);
    int expected;
  };
  auto allocBig = [](Area& a, uint32_t) {
    uint32_t off;
    return sbm_alloc(a.base(), &off, 2000, "big");
  };
  auto freeLive = [](Area& a, uint32_t live) { return sbm_free(a.base(), live); };
  const Case cases[] = {
      {"zeroed free header", [](Area& a, uint32_t) { a.setWord(a.header(kFirstFreeW), 0); },
       allocBig, SBM_CORRUPTED},
      {"free link beyond end",
       [](Area& a, uint32_t) { a.setWord(a.header(kFirstFreeW) + 12, 0x7FFFFFF8u); }, allocBig,
       SBM_CORRUPTED},
      {"misaligned free link",
       [](Area& a, uint32_t) { a.setWord(a.header(kFirstFreeW) + 12, 1001); }, allocBig,
       SBM_CORRUPTED},
      {"loop in the free list",
       [](Area& a, uint32_t) {
         uint32_t head = a.header(kFirstFreeW);
         a.setWord(head + 12, head);
       },
       allocBig, SBM_CORRUPTED},
      {"free block passing end",
       [](Area& a, uint32_t) { a.setWord(a.header(kFirstFreeW), 4000); }, allocBig,
       SBM_CORRUPTED},
      {"live block size too large", [](Area& a, uint32_t live) { a.setWord(live - 8, 5001); },
       freeLive, SBM_BAD_FREE},
      {"live block size zero", [](Area& a, uint32_t live) { a.setWord(live - 8, 1); }, freeLive,
       SBM_BAD_FREE},
      // A free block needs 16 bytes for its links.
      {"live block size eight", [](Area& a, uint32_t live) { a.setWord(live - 8, 9); }, freeLive,
       SBM_BAD_FREE},
      {"following block zeroed", [](Area& a, uint32_t live) { a.setWord(live - 8 + 32, 0); },
       freeLive, SBM_BAD_FREE},
      {"following free block passing end",
       [](Area& a, uint32_t live) { a.setWord(live - 8 + 32, 4000); }, freeLive, SBM_BAD_FREE},
  };
  for (const Case& c : cases) {
    Area a(1064, 0, SBM_FRONT);
    uint32_t live = a.alloc(24);  // block at 64, free rest from 96
    a.alloc(24);                  // block at 96, free rest from 128
    uint32_t spare = a.alloc(24);
    ASSERT_EQ(sbm_free(a.base(), spare), SBM_OK);  // merged with the rest, at 128
    if (std::strcmp(c.name, "following free block passing end") == 0) {
      ASSERT_EQ(sbm_free(a.base(), live + 32), SBM_OK);  // the block after live is free
    }
    c.damage(a, live);
    EXPECT_EQ(c.operation(a, live), c.expected) << c.name;
    // Reports survive the damage too.
    plat::startDebugCapture();
    sbm_stats(a.base(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    plat::stopDebugCapture();
    capture(sbm_dump, a.base());
    capture(sbm_dump_free_list, a.base());
  }
}

TEST(SubBlockHeap, ReportsStopAtAZeroLengthBlock) {
  Area a(1064, 0, SBM_FRONT);
  a.alloc(24);
  uint32_t second = a.alloc(24);
  a.setWord(second - 8, 0);
  plat::startDebugCapture();
  uint32_t an = 0;
  sbm_stats(a.base(), nullptr, nullptr, nullptr, &an, nullptr, nullptr);
  EXPECT_EQ(plat::debugCaptured(), "    96:  Erroneous zero length block.\n");
  plat::stopDebugCapture();
  EXPECT_EQ(an, 1u);
  std::string dump = capture(sbm_dump, a.base());
  EXPECT_NE(dump.find("    64:  Allocated, 32 bytes. \"test\" <"), std::string::npos) << dump;
  EXPECT_NE(dump.find("    96:  Erroneous zero length block.\n\nTotal 32,"), std::string::npos)
      << dump;
}

TEST(SubBlockHeap, DumpReadsNothingPastTheEnd) {
  Area a(1064, 0, SBM_FRONT);
  a.alloc(1000 - 16 - 8);
  uint32_t last = a.alloc(8);  // the block of 16 that ends the area
  ASSERT_EQ(last, 1064u - 8u);
  std::memset(a.data(last), 'z', 8);
  const struct {
    uint32_t header;
    const char* line;
  } cases[] = {
      {0x7FFFFFF1u, "  1048:  Allocated, 2147483632 bytes. \"test\" <zzzzzzz>\n"},
      {0x7FFFFFF0u, "  1048:  Free,  2147483632 bytes,  Prev = 2054847098, Next = 2054847098.\n"},
  };
  for (const auto& c : cases) {
    a.setWord(last - 8, c.header);
    std::string dump = capture(sbm_dump, a.base());
    EXPECT_NE(dump.find(c.line), std::string::npos) << dump;
  }
}

TEST(SubBlockHeap, DumpFormatsEveryBlock) {
  Area a(256);
  uint32_t named = a.alloc(7, "names");  // block of 16 at 240
  std::memcpy(a.data(named), "ab\n\x01\0zz", 7);
  uint32_t anonymous = a.alloc(32, nullptr);  // block of 40 at 200
  std::memset(a.data(anonymous), 'x', 32);
  uint32_t longTag = 0;
  ASSERT_EQ(sbm_alloc(a.base(), &longTag, 8, "a_rather_long_tag_name_here"), SBM_OK);
  std::memcpy(a.data(longTag), "\t\r\xff", 4);  // block of 16 at 184
  const std::string expected =
      "    64:  Free,   120 bytes,  Prev =    0, Next =    0.\n"
      "   184:  Allocated, 16 bytes. \"a_rather_long_tag_na\" <\\t\\r~\\0>\n"
      "   200:  Allocated,   40 bytes. [0] <xxxxxxxxxxxxxxxxxxx>\n"
      "   240:  Allocated, 16 bytes. \"names\" <ab\\n~\\0>\n"
      "\n"
      "Total 192,  Free 120,  Allocated 72\n"
      "start = 64, end = 256, firstfree = 64, nextfree = 0\n"
      "# free      =   1, max free      = 120\n"
      "# allocated =   3, max allocated =  40\n"
      "\n"
      "# sbm_alloc()    =     3, # sbm_realloc() =     0\n"
      "# sbm_free()     =     0, # sbm_grow()    =     0\n"
      "# sbm_coalesce() =     3, # coalesced     =     0\n"
      "# sbm_findfree() =     3, # searched      =     3\n"
      "# realloc copies =     0, # bytes copied  =     0\n"
      "\n";
  EXPECT_EQ(capture(sbm_dump, a.base()), expected);
}

TEST(SubBlockHeap, FreeListAndSummaryFormats) {
  Area a(4096 + 64, 0, SBM_FRONT);
  uint32_t x = a.alloc(1000);  // 1008 at 64
  a.alloc(100);                // 112 at 1072
  ASSERT_EQ(sbm_free(a.base(), x), SBM_OK);
  EXPECT_EQ(capture(sbm_dump_free_list, a.base()),
            "\nFree list:\n"
            "Offset =    64,  Len =  1008,  Prev =     0,  Next =  1184\n"
            "Offset =  1184,  Len =  2976,  Prev =    64,  Next =     0\n"
            "\n");
  EXPECT_EQ(capture(sbm_dump_summary, a.base()),
            "  Total 4.1 Kb,  Free 3.9 Kb,  Allocated 112,  Blocks 1\n");
}

// Without the poisoning these would go unseen: every byte lies in memory
// that the area's owner has (the heap takes only the first half of it, so
// that the sanitizer's own red zone after the buffer plays no part).
TEST(SubBlockHeapDeathTest, OverflowsAndReadsOfFreedBlocksAreCaught) {
  if (!kAddressSanitizer) GTEST_SKIP() << "needs the address sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One byte past a request that ends inside its last eight bytes, and past
  // one that fills its block (the next block's header follows).
  const struct {
    uint32_t request, flags;
  } cases[] = {{10, 0}, {16, SBM_FRONT}};
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          Area a(2048, 0, c.flags);
          sbm_init(a.base(), 1024, 0, c.flags);
          uint32_t off = a.alloc(c.request);
          a.alloc(24);
          volatile char* p = a.data(off);
          p[c.request - 1] = 'x';  // the last byte is the caller's
          p[c.request] = 'x';
        },
        "use-after-poison")
        << c.request;
  }
  EXPECT_DEATH(
      {
        Area a(2048);
        sbm_init(a.base(), 1024, 0, 0);
        uint32_t off = a.alloc(40);
        a.alloc(24);
        ASSERT_EQ(sbm_free(a.base(), off), SBM_OK);
        volatile char* p = a.data(off);
        std::printf("%d\n", p[3]);
      },
      "use-after-poison");
}

// The heap's own walks, dumps, copies and growth read what they poisoned
// without tripping the sanitizer, and leave the poisoning right.
TEST(SubBlockHeap, OwnOperationsKeepThePoisoningRight) {
  Area a(4096, 0, SBM_FRONT);
  ASSERT_EQ(sbm_init(a.base(), 1024, 0, SBM_FRONT), a.base());
  uint32_t small = a.alloc(5);
  std::memcpy(a.data(small), "abcde", 5);
  a.alloc(8);  // so that growing must move
  uint32_t slot = small;
  ASSERT_EQ(sbm_realloc(a.base(), &slot, 300, "moved"), SBM_OK);  // copies slack too
  ASSERT_NE(slot, small);
  EXPECT_EQ(std::memcmp(a.data(slot), "abcde", 5), 0);
  ASSERT_EQ(sbm_realloc(a.base(), &slot, 20, "shrunk"), SBM_OK);
  ASSERT_EQ(sbm_grow(a.base(), 4096), 0);
  capture(sbm_dump, a.base());
  capture(sbm_dump_free_list, a.base());
  capture(sbm_dump_summary, a.base());
  sbm_poison_unused(a.base());
  if (kAddressSanitizer) {
#if GV_ADDRESS_SANITIZER
    char* base = static_cast<char*>(a.base());
    EXPECT_TRUE(__asan_address_is_poisoned(base));            // the area header
    EXPECT_TRUE(__asan_address_is_poisoned(a.data(slot) - 1));  // the block header
    EXPECT_FALSE(__asan_address_is_poisoned(a.data(slot) + 19));
    EXPECT_TRUE(__asan_address_is_poisoned(a.data(slot) + 20));  // slack
    EXPECT_TRUE(__asan_address_is_poisoned(a.data(small)));      // freed
    EXPECT_TRUE(__asan_address_is_poisoned(base + 4000));        // grown, free
#endif
  }
}

TEST(SubBlockHeap, TagsAreInternedByText) {
  char first[] = "interned_tag";
  char second[] = "interned_tag";
  uint32_t r = sbm_tag_ref(first);
  EXPECT_NE(r, 0u);
  EXPECT_EQ(sbm_tag_ref(second), r);
  EXPECT_STREQ(sbm_tag_text(r), "interned_tag");
  // A reused buffer with another text is another tag.
  std::strcpy(first, "other_tag!!!");
  uint32_t other = sbm_tag_ref(first);
  EXPECT_NE(other, r);
  EXPECT_STREQ(sbm_tag_text(other), "other_tag!!!");
  EXPECT_EQ(sbm_tag_ref(nullptr), 0u);
  EXPECT_EQ(sbm_tag_text(0), nullptr);
  EXPECT_EQ(sbm_tag_text(0xFFFFFFF0u), nullptr);
}

TEST(SubBlockHeap, ErrorTexts) {
  EXPECT_STREQ(sbm_error_text(0), "no error");
  EXPECT_STREQ(sbm_error_text(1), "heap corrupted");
  EXPECT_STREQ(sbm_error_text(2), "heap full");
  EXPECT_STREQ(sbm_error_text(3), "bad free");
}

}  // namespace
