/*
 * Drives the small memory area through its public calls: set-up, allocation, freeing, growth,
 * failure reports, dumps, and the string, list and buffer helpers on top. The process has a single
 * area, so the fixture shuts it down around a test and a second set-up without a shutdown is
 * refused. A failure normally shows up twice, as a text given to a recording callback and as a
 * CTLMemoryException with the same text. The exact figures expected here rest on two costs: 64
 * bytes of the area never appear as free or allocated, and a block carries 8 bytes in front of the
 * caller's pointer.
 */
#include "foundation/small_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/address_poisoning.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/tests/heap_damage.h"
#include "platform/debug_output.h"
#include "platform/vm.h"
#include "testing/file_text.h"
#include "testing/memory_stream.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#if GV_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The callbacks receive a text and no context pointer, so they can only record into globals. SetUp
// empties both lists; otherwise the size checks would count reports of earlier tests.
std::vector<std::string> g_warnings;
std::vector<std::string> g_fatals;

void recordWarning(const char* text) { g_warnings.push_back(text); }
void recordFatal(const char* text) { g_fatals.push_back(text); }

// Every test starts from a fresh area with callbacks that record instead of
// ending the program.
class SmallMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // An area left behind by other code in the process would make sm_setup return -1, so it is
    // dropped first. The call must also be harmless when there is no area.
    sm_shutdown();
    g_warnings.clear();
    g_fatals.clear();
  }
  void TearDown() override {
    // Injected commit failures and the debug capture are process-wide and would otherwise carry
    // over into the next test.
    plat::vmClearInjectedFailures();
    plat::stopDebugCapture();
    sm_shutdown();
  }
  // ASSERT_EQ leaves only this helper, not the calling test, so after a refused set-up the test is
  // marked failed but keeps running.
  static void setup(std::size_t initial, std::size_t step, std::size_t reserve) {
    ASSERT_EQ(sm_setup(initial, step, reserve, recordWarning, recordFatal), 0);
  }
  // Free plus allocated bytes stay constant while blocks come and go and change only when the area
  // grows, so the tests use the sum to detect growth. A 4096-byte area gives 4032. Outputs that
  // are not wanted are passed as null.
  static uint32_t total() {
    uint32_t f = 0, a = 0;
    sm_stats(&f, &a, nullptr, nullptr, nullptr, nullptr);
    return f + a;
  }
  // Allocates blocks of `size` until the area throws; returns the message.
  static std::string exhaust(std::size_t size, const char* tag, int* count = nullptr) {
    int n = 0;
    // Only the exception ends the loop; a null return would merely be recorded as a failure. The
    // memset touches the whole block, so memory handed out before it was committed would fault
    // here. The blocks stay allocated until the area is shut down.
    try {
      for (;;) {
        void* p = sm_alloc(size, tag);
        EXPECT_NE(p, nullptr);
        std::memset(p, 0x5A, size);
        ++n;
      }
    } catch (const CTLMemoryException& e) {
      if (count) *count = n;
      return e.text();
    }
  }
};

TEST_F(SmallMemory, ExhaustionThrowsWithTheComposedText) {
  setup(4096, 4096, 0);  // no reserve: one growth step
  EXPECT_TRUE(sm_can_grow());
  int count = 0;
  // A block of 1000 bytes costs at least 1008 with its 8 bytes in front, so the first 4032 bytes
  // hold no more than 4 of them. Reaching 7 is therefore possible only after the growth step.
  std::string message = exhaust(1000, "filler", &count);
  EXPECT_EQ(message, "Small Memory Allocator:  heap full.  From filler, size = 1000.");
  EXPECT_GE(count, 7);  // the growth step was used
  // With a reserve of 0 the area may grow by one step only: 4096 + 4096 = 8192 bytes, less the 64
  // for bookkeeping.
  EXPECT_FALSE(sm_can_grow());
  EXPECT_EQ(total(), 8192u - 64u);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], message);
  EXPECT_TRUE(g_fatals.empty());
  // The area stays usable for what still fits.
  EXPECT_NE(sm_alloc(8, "small"), nullptr);
}

TEST_F(SmallMemory, ReserveWithoutGrowStepAssumesATenth) {
  plat::startDebugCapture();
  setup(10485760, 0, 104857600);
  EXPECT_EQ(plat::debugCaptured(), "HA(): reserve specified, need grow size, assuming 1048576\n");
  // The missing step becomes a tenth of the initial size, 10485760 / 10 = 1048576. The loop below
  // fills the area until the sum changes, which must happen by exactly that one step.
  uint32_t before = total();
  EXPECT_EQ(before, 10485760u - 64u);
  while (total() == before) sm_alloc(20000, "filler");
  EXPECT_EQ(total(), before + 1048576u);
  EXPECT_TRUE(sm_can_grow());
}

TEST_F(SmallMemory, SetupChecksAreLogged) {
  // The rows pair set-up arguments with the exact log text. In the last row the step of 10 is
  // rejected and then replaced because a reserve was given: 100000 / 10 = 10000, so both lines
  // appear in that order.
  const struct {
    std::size_t initial, step, reserve;
    const char* expected;
  } cases[] = {
      {100000, 10, 0, "HA(): grow size(10) seems too small.\n"},
      {100000, 10000, 0, ""},
      {1000000, 100000, 500000, "HA(): reserve size(500000) < init_size(1000000)\n"},
      {100000, 10, 1000000,
       "HA(): grow size(10) seems too small.\n"
       "HA(): reserve specified, need grow size, assuming 10000\n"},
  };
  for (const auto& c : cases) {
    // The previous row's area must go first, since sm_setup returns -1 while one exists. The
    // capture starts before the set-up because the texts are written during it.
    sm_shutdown();
    plat::startDebugCapture();
    setup(c.initial, c.step, c.reserve);
    EXPECT_EQ(plat::debugCaptured(), c.expected) << c.initial << " " << c.step;
    plat::stopDebugCapture();
  }
  // A reserve below the initial size reserves the initial size plus a step.
  EXPECT_TRUE(sm_can_grow());
}

TEST_F(SmallMemory, SetupRefusesAreaTooSmallForTheHeap) {
  // 40 bytes are fewer than the 64 needed for bookkeeping. This refusal is a return value, not an
  // exception, and leaves no area behind.
  EXPECT_EQ(sm_setup(40, 0, 0, recordWarning, recordFatal), -1);
  EXPECT_FALSE(sm_is_setup());
  setup(4096, 4096, 0);
  EXPECT_EQ(sm_setup(4096, 4096, 0, recordWarning, recordFatal), -1);  // already set up
}

TEST_F(SmallMemory, FailedInitialCommitThrows) {
  // Makes the next commit fail. Unlike a size that is too small, this throws, with sm_setup
  // standing in the text as the tag and the initial size as the size.
  plat::vmInjectCommitFailures(0, 1);
  try {
    sm_setup(4096, 4096, 65536, recordWarning, recordFatal);
    FAIL() << "no exception";
  } catch (const CTLMemoryException& e) {
    EXPECT_STREQ(e.text(),
                 "Small Memory Allocator:  Initial smallmem allocation failed..  From sm_setup, "
                 "size = 4096.");
  }
  EXPECT_FALSE(sm_is_setup());
  // The warning callback passed to sm_setup is already in use during set-up, so even this early
  // failure is reported through it.
  ASSERT_EQ(g_warnings.size(), 1u);
}

TEST_F(SmallMemory, FailedGrowCommitThrows) {
  // The large reserve leaves address space to grow into, so the failure comes from the refused
  // commit, and the text differs from the one for a full heap.
  setup(4096, 4096, 65536);
  plat::vmInjectCommitFailures(0, 1);
  EXPECT_EQ(exhaust(1000, "filler"),
            "Small Memory Allocator:  Grow commit failed..  From filler, size = 1000.");
  // The next attempt commits and goes on.
  EXPECT_NE(sm_alloc(1000, "filler"), nullptr);
}

TEST_F(SmallMemory, RequestLargerThanAStepGrowsAsFarAsNeeded) {
  setup(4096, 4096, 1 << 20);
  // 20000 bytes do not fit in 4096 plus one step of 4096, so a single request has to cause several
  // steps' worth of growth. The memset proves that the whole range was committed.
  char* p = static_cast<char*>(sm_alloc(20000, "big"));
  std::memset(p, 1, 20000);
  EXPECT_GE(total(), 20000u);
  // 2 << 20 is 2097152, twice the 1048576 bytes reserved, so no growth can satisfy it.
  EXPECT_EQ(exhaust(2 << 20, "huge"),
            "Small Memory Allocator:  heap full.  From huge, size = 2097152.");
}

TEST_F(SmallMemory, VeryLargeRequestsAreLogged) {
  setup(1 << 20, 1 << 20, 0);
  plat::startDebugCapture();
  // The limit is exclusive: 30000 bytes pass silently, 30001 are logged. The request is still
  // served, and a null tag is printed as Unknown.
  sm_alloc(30000, "edge");
  EXPECT_EQ(plat::debugCaptured(), "");
  sm_alloc(30001, "big");
  sm_alloc(30001, nullptr);
  EXPECT_EQ(plat::debugCaptured(),
            "Very large allocation in the small memory area: 30001.\n  From big.\n"
            "Very large allocation in the small memory area: 30001.\n  From Unknown.\n");
}

TEST_F(SmallMemory, BadFreesAreReportedAndThrown) {
  setup(65536, 65536, 0);
  // Freeing null is allowed and reports nothing, so it does not count among the four warnings
  // checked at the end.
  EXPECT_EQ(sm_free(nullptr, "none"), nullptr);
  char* p = static_cast<char*>(sm_alloc(40, "victim"));
  EXPECT_EQ(sm_free(p, "first"), nullptr);
  const std::string second = "Small Memory Allocator:  bad free.  From second, size = unknown.";
  try {
    sm_free(p, "second");
    FAIL() << "double free accepted";
  } catch (const CTLMemoryException& e) {
    EXPECT_EQ(e.text(), second);
  }
  int outside = 0;
  EXPECT_THROW(sm_free(&outside, "outside"), CTLMemoryException);
  // A bad free leaves the area usable, so allocation goes on. q + 8 lies inside a live block but
  // is not its start, and must be refused like a foreign address.
  char* q = static_cast<char*>(sm_alloc(40, "inner"));
  EXPECT_THROW(sm_free(q + 8, "inside"), CTLMemoryException);
  EXPECT_THROW(sm_realloc(&outside, 10, "outside"), CTLMemoryException);
  // One warning each for the double free, the outside address, the inner address and the realloc
  // of an outside address. None of them counts as heap corruption, so the fatal list stays empty.
  ASSERT_EQ(g_warnings.size(), 4u);
  EXPECT_EQ(g_warnings[0], second);
  EXPECT_TRUE(g_fatals.empty());
}

TEST_F(SmallMemory, CorruptionGoesToTheFatalCallbackAndDumpsOnce) {
  // HOME points into the temporary directory so that the debug log is written there. The directory
  // is declared first and so destroyed last, after HOME has been restored.
  TempDir home("sm_test");
  ScopedEnv homeSetting("HOME", home.root());
  log_reset_for_tests();
  log_set_logging(true);

  setup(65536, 65536, 0);
  sm_alloc(100, "keeper");
  // Blocks are cut from the end of the area. 100 bytes take 112 with the 8 in front and rounding,
  // so the first lies at 65536 - 112 = 65424 and this one at 65424 - 112 = 65312, the offset
  // expected in the log.
  char* r = static_cast<char*>(sm_alloc(100, "victim"));
  sm_free(r, "victim");
  // Clears the 8 bytes in front of the caller's pointer, where the block's length is kept. The
  // next search of the free list meets a length of 0.
  overwrite(r - 8, 0, 8);  // the freed block heads the free list
  plat::startDebugCapture();
  const std::string message =
      "Small Memory Allocator:  heap corrupted.  From after, size = 5000.";
  try {
    sm_alloc(5000, "after");
    FAIL() << "corruption not noticed";
  } catch (const CTLMemoryException& e) {
    EXPECT_EQ(e.text(), message);
  }
  EXPECT_EQ(plat::debugCaptured(), message + "\n\n");
  ASSERT_EQ(g_fatals.size(), 1u);
  EXPECT_EQ(g_fatals[0], message);
  // The damage is still there, so the second request throws and calls the fatal callback again,
  // but the dump is made only once.
  EXPECT_THROW(sm_alloc(5000, "again"), CTLMemoryException);
  EXPECT_EQ(plat::debugCaptured(), message + "\n\n");  // no second dump
  EXPECT_EQ(g_fatals.size(), 2u);

  // The log is closed before it is read, so that buffered text has reached the file.
  log_close();
  log_set_logging(false);
  const std::string log = read_file_text(home.path("debuglog"));
  // The walk of the blocks stops at the damaged one.
  EXPECT_NE(log.find(message + "\n\n\nFree list:\nOffset = 65312,  Len =     0,"), std::string::npos) << log;
  EXPECT_NE(log.find("\n 65312:  Erroneous zero length block.\n"), std::string::npos);
  log_reset_for_tests();
}

// A callback that itself fails must not report again or recurse.
TEST_F(SmallMemory, FailureInsideAReportIsThrownWithoutASecondReport) {
  // The callback type is a plain function pointer, so the lambda can capture nothing and needs a
  // static counter. It is set to 0 separately because a static keeps its value when the test is
  // repeated in one process.
  static int calls = 0;
  calls = 0;
  sm_callback again = [](const char*) {
    ++calls;
    sm_alloc(1 << 20, "inside");
  };
  ASSERT_EQ(sm_setup(4096, 0, 0, again, again), 0);
  try {
    sm_alloc(1 << 20, "outside");
    FAIL() << "no exception";
  } catch (const CTLMemoryException& e) {
    // The inner exception passes out through the callback and replaces the outer one, which is why
    // the text names inside. One call shows that the nested failure was not reported.
    EXPECT_STREQ(e.text(), "Small Memory Allocator:  heap full.  From inside, size = 1048576.");
  }
  EXPECT_EQ(calls, 1);
}

TEST_F(SmallMemory, FirstAllocationSetsUpDefaults) {
  EXPECT_FALSE(sm_is_setup());
  void* p = sm_alloc(10, "early");
  EXPECT_NE(p, nullptr);
  EXPECT_TRUE(sm_is_setup());
  EXPECT_TRUE(sm_can_grow());
  // An allocation without a set-up creates a growable area of 1 MiB, 1048576 - 64 = 1048512 bytes
  // of it in blocks.
  EXPECT_EQ(total(), (1u << 20) - 64u);
}

TEST_F(SmallMemory, ReallocKeepsContentsAndCallocZeroes) {
  setup(65536, 65536, 0);
  char* p = static_cast<char*>(sm_alloc(16, "grow"));
  std::memcpy(p, "0123456789abcde", 16);
  // Takes the space next to the first block, so the realloc cannot simply extend it and has to
  // copy. The 16 bytes include the terminator that the string comparison relies on.
  sm_alloc(16, "blocker");
  p = static_cast<char*>(sm_realloc(p, 4000, "grow"));
  EXPECT_STREQ(p, "0123456789abcde");
  unsigned char* z = static_cast<unsigned char*>(sm_calloc(100, 3, "zero"));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0) << i;
  // 2^40 * 2^40 is 2^80, which wraps to 0 in a 64-bit size. Without an overflow check a tiny block
  // would come back for an enormous request.
  EXPECT_THROW(sm_calloc(std::size_t(1) << 40, std::size_t(1) << 40, "overflow"),
               CTLMemoryException);
}

TEST_F(SmallMemory, StrdupCopiesReplacesAndFrees) {
  setup(65536, 65536, 0);
  char* slot = nullptr;
  char* first = sm_strdup(&slot, "hello", "t");
  EXPECT_EQ(slot, first);
  EXPECT_STREQ(slot, "hello");
  sm_strdup(&slot, "a longer text than before", "t");
  EXPECT_STREQ(slot, "a longer text than before");
  // The source lies in the block being replaced, so the new copy must be made before the old block
  // is freed. Index 9 is the t of "text".
  sm_strdup(&slot, slot + 9, "t");  // a text inside the old copy
  EXPECT_STREQ(slot, "text than before");
  EXPECT_EQ(sm_strdup(&slot, nullptr, "t"), nullptr);
  EXPECT_EQ(slot, nullptr);
  char* loose = sm_strdup(nullptr, "no slot", "t");
  EXPECT_STREQ(loose, "no slot");
  EXPECT_EQ(sm_strdup(nullptr, nullptr, "t"), nullptr);
  sm_strdup_std(&slot, std::string("from a string"), "t");
  EXPECT_STREQ(slot, "from a string");
}

TEST_F(SmallMemory, StrjoinConcatenates) {
  setup(65536, 65536, 0);
  // Null parts are skipped like empty ones, and a count of 0 gives an empty string rather than
  // null.
  const char* parts[] = {"ab", nullptr, "cd", "", "e"};
  EXPECT_STREQ(sm_strjoin(parts, 5, "join"), "abcde");
  EXPECT_STREQ(sm_strjoin(parts, 0, "join"), "");
}

TEST_F(SmallMemory, ReallocListAppendsZeroedItems) {
  setup(65536, 65536, 0);
  int capacity = 0, count = 0;
  int* list = nullptr;
  std::vector<int> capacities;
  for (int i = 0; i < 14; ++i) {
    // The call itself raises count and hands back a list whose last item is zeroed. A step of 0
    // selects 4. The list may move, so the returned pointer replaces the old one.
    list = static_cast<int*>(sm_realloc_list(list, &capacity, &count, sizeof(int), 0, "list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[count - 1], 0);
    list[count - 1] = i + 100;
    capacities.push_back(capacity);
  }
  EXPECT_EQ(count, 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(list[i], i + 100);
  // step 4: 4 items, then 4 + 4 + 0 = 8, then 4 + 8 + 1 = 13, then 4 + 13 + 1 = 18
  EXPECT_EQ(capacities[0], 4);
  // Growth happens when an append finds the list full, at indexes 4, 8 and 13. The last term of
  // the sums above matches an eighth of the old capacity: 4 / 8 = 0, 8 / 8 = 1, 13 / 8 = 1.
  EXPECT_EQ(capacities[4], 8);
  EXPECT_EQ(capacities[8], 13);
  EXPECT_EQ(capacities[13], 18);
  EXPECT_EQ(sm_realloc_list(list, nullptr, &count, 4, 4, "list"), nullptr);
  EXPECT_EQ(sm_realloc_list(list, &capacity, nullptr, 4, 4, "list"), nullptr);
}

TEST_F(SmallMemory, ReallocListFailureReturnsNull) {
  setup(4096, 0, 0);
  int capacity = 0, count = 0;
  char* list = static_cast<char*>(sm_realloc_list(nullptr, &capacity, &count, 1000, 3, "rows"));
  ASSERT_NE(list, nullptr);
  count = capacity;  // full: the next append needs 3 + 3 + 0 = 6000 bytes
  plat::startDebugCapture();
  // Unlike sm_alloc, a failed append returns null instead of throwing. Capacity stays at 3 and the
  // old list is still the caller's to free, so its pointer must not be overwritten with the
  // result.
  EXPECT_EQ(sm_realloc_list(list, &capacity, &count, 1000, 3, "rows"), nullptr);
  EXPECT_NE(plat::debugCaptured().find("rows(): sm_realloc_list failed.\n"), std::string::npos);
  EXPECT_EQ(capacity, 3);
  sm_free(list, "rows");  // still a live block
}

TEST_F(SmallMemory, StrbufGrowsByTheRule) {
  setup(1 << 20, 1 << 20, 0);
  sm_strbuf b;
  sm_strbuf_append(&b, "abc", "buf");
  EXPECT_STREQ(b.start, "abc");
  EXPECT_EQ(b.end, b.start + 3);
  // Room counts the bytes behind the text including the one for the terminator, so a text fits
  // only if it is shorter than room. "de" needs 3 with 1 left and grows; "f" needs 2 with 2 left
  // and fits.
  EXPECT_EQ(b.room, 1u);  // 0 + 3 + 0 + 1 bytes, 3 of them used
  sm_strbuf_append(&b, "de", "buf");  // total 4: room 1 + 2 + 0 + 1, 2 used
  EXPECT_STREQ(b.start, "abcde");
  EXPECT_EQ(b.room, 2u);
  sm_strbuf_append(&b, "f", "buf");  // fits
  EXPECT_EQ(b.room, 1u);
  // Six more characters do not fit into a room of 1, so the buffer grows while the source points
  // into it. The append has to cope with its source moving.
  sm_strbuf_append(&b, b.start, "buf");  // its own text
  EXPECT_STREQ(b.start, "abcdefabcdef");
  EXPECT_EQ(sm_strbuf_append(nullptr, "x", "buf"), 0);
  sm_strbuf_append(&b, nullptr, "buf");
  EXPECT_STREQ(b.start, "abcdefabcdef");
  sm_strbuf_free(&b, "buf");
  EXPECT_EQ(b.start, nullptr);
  EXPECT_EQ(b.end, nullptr);
  EXPECT_EQ(b.room, 0u);
}

TEST_F(SmallMemory, StrbufPrintfTakesLongTexts) {
  setup(1 << 20, 1 << 20, 0);
  sm_strbuf b;
  sm_strbuf_printf(&b, "%d-%s|", 42, "x");
  std::string longText(3000, 'q');
  sm_strbuf_printf(&b, "%s", longText.c_str());
  EXPECT_EQ(std::string(b.start), "42-x|" + longText);
  sm_strbuf_free(&b, "buf");
  std::string huge(70000, 'h');
  // One formatted piece is cut at 65535 characters; 70000 go in and the rest is dropped without an
  // error. The buffer freed just above is reused, since freeing resets it to empty.
  sm_strbuf_printf(&b, "%s", huge.c_str());
  EXPECT_EQ(std::strlen(b.start), 65535u);
  sm_strbuf_printf(nullptr, "%s", "nothing");
  sm_strbuf_free(&b, "buf");
}

TEST_F(SmallMemory, DumpsUseTheHeapFormats) {
  setup(4096, 4096, 0);
  // "dumped" with its terminator is 7 bytes, plus 8 in front makes 15, rounded to 16. The block
  // lies at 4096 - 16 = 4080 and leaves 4096 - 64 - 16 = 4016 free bytes at offset 64.
  sm_strdup(nullptr, "dumped", "dump_tag");
  const std::string out = text_written_by([](FILE* f) {
    sm_dump_summary(f, "Small memory");
    sm_dump(f);
  });
  // rfind with position 0 matches only at the very start, so this is a prefix test and text after
  // the last block line is allowed.
  EXPECT_EQ(out.rfind("\nSmall memory\n  Total 4.0 Kb,  Free 3.9 Kb,  Allocated 16,  Blocks 1\n"
                      "\nFree list:\nOffset =    64,  Len =  4016,  Prev =     0,  Next =     0\n"
                      "\n    64:  Free,  4016 bytes,  Prev =    0, Next =    0.\n"
                      "  4080:  Allocated, 16 bytes. \"dump_tag\" <dumped\\0>\n",
                      0),
            0u)
      << out;
}

TEST_F(SmallMemory, StrDupReplaceUsesTheOrdinaryHeap) {
  char* slot = nullptr;
  EXPECT_STREQ(str_dup_replace(&slot, "one", "ignored"), "one");
  str_dup_replace(&slot, slot + 1, nullptr);  // its own text
  EXPECT_STREQ(slot, "ne");
  str_dup_replace(&slot, std::string("two"), nullptr);
  EXPECT_STREQ(slot, "two");
  EXPECT_EQ(str_dup_replace(&slot, nullptr, nullptr), nullptr);
  EXPECT_EQ(slot, nullptr);
  char* loose = str_dup_replace(nullptr, "loose", nullptr);
  EXPECT_STREQ(loose, "loose");
  str_dup_free(loose);
  str_dup_free(nullptr);
  EXPECT_FALSE(sm_is_setup());  // nothing came from the small area
}

TEST_F(SmallMemory, OrdinaryHeapBlocksHeldOnlyByTheAreaAreNotLeaks) {
#if GV_ADDRESS_SANITIZER
  setup(65536, 65536, 0);
  void** holder = static_cast<void**>(sm_alloc(sizeof(void*), "holder"));
  *holder = std::malloc(64);
  // The only lasting pointer to the malloc block is stored inside the area, so the checker finds
  // it only if it scans the area's memory. This variant returns nonzero for a leak instead of
  // ending the program.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  std::free(*holder);
#else
  GTEST_SKIP() << "needs the leak checker of the sanitizer build";
#endif
}

TEST_F(SmallMemory, StringListSortsFromFirstWithoutCase) {
  setup(65536, 65536, 0);
  strlist* list = strlist_new(2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->capacity, 2);
  const char* names[] = {"Zulu", "delta", "Alpha", "charlie", "bravo", "ALPHA2"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(strlist_add(list, names[i], i), 0);
  // A null string is accepted and ignored: the call returns 0 but count stays at 6.
  EXPECT_EQ(strlist_add(list, nullptr, 99), 0);
  EXPECT_EQ(list->count, 6);
  EXPECT_EQ(list->capacity, 2 + 0 + 8);  // grew by count / 4 + 8 when full at 2
  EXPECT_NE(list->entries[0].string, names[0]);  // a copy
  // Sorting starts at index 1, so Zulu keeps its place although it would sort last. Case is
  // ignored and values travel with their strings. Finishing also trims the capacity from 10 to 6
  // and fills the index, whose pointers alias the entries' strings.
  ASSERT_EQ(strlist_finish(list, 1), 0);
  EXPECT_EQ(list->capacity, 6);
  const char* order[] = {"Zulu", "Alpha", "ALPHA2", "bravo", "charlie", "delta"};
  const int values[] = {0, 2, 5, 4, 3, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(list->entries[i].string, order[i]) << i;
    EXPECT_EQ(list->entries[i].value, values[i]) << i;
    EXPECT_EQ(list->index[i], list->entries[i].string) << i;
  }
  strlist_free(list);
  // Starts at 1 so that the 0 checked below can only have come from sm_stats.
  uint32_t allocated = 1;
  sm_stats(nullptr, &allocated, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(allocated, 0u);  // everything went back
  EXPECT_EQ(strlist_add(nullptr, "x", 1), -1);
  EXPECT_EQ(strlist_finish(nullptr, 0), -1);
  strlist_free(nullptr);
}

TEST_F(SmallMemory, StringListWithoutRoomIsNull) {
  setup(4096, 0, 0);
  // A list that does not fit gives null rather than an exception, and the area remains usable for
  // the empty list that follows.
  EXPECT_EQ(strlist_new(1000), nullptr);
  strlist* list = strlist_new(0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(strlist_finish(list, 0), 0);
  EXPECT_EQ(list->count, 0);
  strlist_free(list);
}

}  // namespace

// The area's bytes all lie in memory the program owns, so without the
// poisoning a write past a block or a read of a freed one would go unseen.
TEST_F(SmallMemory, OverflowsAndReadsOfFreedBlocksAreCaught) {
  if (!kAddressSanitizer) GTEST_SKIP() << "needs the address sanitizer";
  // In this style the child process runs the test program anew up to the death statement instead
  // of continuing from a fork, which suits a program that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 10 ends in the middle of an 8-byte unit and 16 exactly on one, so both ways of marking a
  // block's end are covered. The write to the last requested byte must pass and only the next one
  // may end the child.
  for (std::size_t request : {std::size_t(10), std::size_t(16)}) {
    EXPECT_DEATH(
        {
          setup(65536, 65536, 1 << 20);
          sm_alloc(24, "neighbour");  // the area is carved from its end
          volatile char* p = static_cast<char*>(sm_alloc(request, "victim"));
          p[request - 1] = 'x';  // the last byte is the caller's
          p[request] = 'x';
        },
        "use-after-poison")
        << request;
  }
  EXPECT_DEATH(
      {
        setup(65536, 65536, 1 << 20);
        sm_alloc(24, "neighbour");
        volatile char* p = static_cast<char*>(sm_alloc(40, "victim"));
        sm_free(const_cast<char*>(p), "victim");
        std::printf("%d\n", p[3]);
      },
      "use-after-poison");
}

// Growth, moves, dumps and a new area over the same addresses leave nothing
// poisoned that belongs to a caller.
TEST_F(SmallMemory, PoisoningFollowsTheArea) {
  setup(4096, 4096, 1 << 20);
  char* p = static_cast<char*>(sm_alloc(3000, "first"));
  std::memset(p, 'a', 3000);
  // 6000 bytes exceed the first 4096, so new memory is committed and the contents move. The memset
  // that follows would stop under the sanitizer if any of the new block were still poisoned.
  p = static_cast<char*>(sm_realloc(p, 6000, "grown"));  // moves, and grows the area
  EXPECT_EQ(p[2999], 'a');
  std::memset(p, 'b', 6000);
  text_written_by([](FILE* f) {
    sm_dump(f);
    sm_dump_summary(f, "title");
  });
  // Poisoning is tied to addresses, not to a mapping. If shutdown left any behind, a later
  // reservation at the same place would fail on its first write, as the memset below would show.
  sm_shutdown();
  // Whatever is mapped here next is not the heap's.
  void* range = plat::vmReserve(1 << 20);
  ASSERT_NE(range, nullptr);
  ASSERT_TRUE(plat::vmCommit(range, 65536));
  std::memset(range, 0, 65536);
  plat::vmRelease(range, 1 << 20);
}
