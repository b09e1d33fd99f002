/*
 * Exercises the extent pool and the large memory manager built on it through their public calls,
 * and through fields of the records they hand out. The pool tests run on a bare 8192-byte pool and
 * compare its whole extent list as text after each change. The manager tests use a pool of 100 MB,
 * so block sizes are chosen to fit or overflow it: locked blocks hold their place, and released
 * ones are written to the scratch file or dropped when room is needed. Failures are provoked with
 * injected commit refusals, a truncated scratch file and a file-size limit, then judged by error
 * code, recorded callbacks and block state.
 */
#include "foundation/large_memory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/tests/large_memory_fixture.h"
#include "platform/debug_output.h"
#include "platform/vm.h"
#include "testing/file_text.h"
#include "testing/memory_stream.h"

namespace {

// The process number is part of the name, so the result holds only for the process that calls
// this; a forked child would get another path.
std::string expected_scratch(const std::string& dir) {
  return dir + "/qvmwork." + std::to_string(getpid());
}

// ---------------------------------------------------------------------------
// Extent pools

class ExtentPool : public ::testing::Test {
 protected:
  // The small memory area is set up before the pool, and any area left over is shut down first so
  // that sm_setup starts afresh.
  void SetUp() override {
    sm_shutdown();
    ASSERT_EQ(sm_setup(1 << 20, 1 << 20, 16 << 20, nullptr, nullptr), 0);
    // genalloc_init reads these three fields and may correct them, so they must be filled in
    // before the call. The odd values 100 and 4 are there to be corrected.
    pool.size = 8192;
    pool.minfrag = 100;
    pool.atomsize = 4;
    ASSERT_EQ(genalloc_init(&pool), 0);
  }
  // Undoes the set-up in reverse order: the pool gives up its records while the small memory area
  // still exists.
  void TearDown() override {
    genalloc_release(&pool);
    sm_shutdown();
  }
  // "offset:length:used" per extent, in list order.
  std::string layout() const {
    // The list is circular, so the walk ends on coming back to the first extent, not on null. The
    // do-while form visits a lone extent once, but it needs at least one extent in the list.
    std::string s;
    const genalloc_map* m = pool.maps;
    do {
      s += std::to_string(m->offset) + ":" + std::to_string(m->length) + (m->used ? "u " : "f ");
      m = m->next;
    } while (m != pool.maps);
    return s;
  }
  genalloc pool;
};

// The atom of 4 is raised to 8, and the minimum fragment of 100 is then rounded up to a multiple
// of it, 104. The later tests count on both numbers.
TEST_F(ExtentPool, InitRaisesAtomAndRoundsMinimumFragment) {
  EXPECT_EQ(pool.atomsize, 8);
  EXPECT_EQ(pool.minfrag, 104);
  EXPECT_EQ(layout(), "0:8192f ");
  EXPECT_EQ(pool.totfree, 8192);
}

// Each request is rounded up to the atom and cut from the front of the first free extent that is
// large enough.
TEST_F(ExtentPool, FirstFitSplitsAndSmallRemaindersStay) {
  genalloc_map *a, *b, *c;
  ASSERT_EQ(genalloc_alloc(&pool, &a, 1000), 0);
  ASSERT_EQ(genalloc_alloc(&pool, &b, 13), 0);  // rounded to 16
  EXPECT_EQ(layout(), "0:1000u 1000:16u 1016:7176f ");
  // A remainder below the minimum fragment is taken along.
  ASSERT_EQ(genalloc_alloc(&pool, &c, 7176 - 50), 0);
  // The request of 7126 rounds to 7128, which would leave 48 of the 7176 bytes. That is under the
  // minimum fragment of 104, so the extent is handed out whole and the caller gets more than it
  // asked for.
  EXPECT_EQ(c->length, 7176);
  EXPECT_EQ(pool.totfree, 0);
  genalloc_map* none;
  // Return code 2 means no extent is large enough; the out pointer is set to null, so a caller
  // can't go on with an old one.
  EXPECT_EQ(genalloc_alloc(&pool, &none, 8), 2);
  EXPECT_EQ(none, nullptr);
}

// The four requests, 1000 + 2000 + 1000 + 4192, use up the 8192 bytes exactly, so every free
// extent seen later comes from a free.
TEST_F(ExtentPool, FreeMergesBothNeighboursAndTracksLargest) {
  genalloc_map *a, *b, *c, *d;
  genalloc_alloc(&pool, &a, 1000);
  genalloc_alloc(&pool, &b, 2000);
  genalloc_alloc(&pool, &c, 1000);
  genalloc_alloc(&pool, &d, 4192);
  genalloc_free(&pool, &*a);
  genalloc_free(&pool, &*c);
  EXPECT_EQ(layout(), "0:1000f 1000:2000u 3000:1000f 4000:4192u ");
  // Freeing the middle extent joins three into one: 1000 + 2000 + 1000 = 4000. The largest-free
  // pointer has to move to the merged extent, as records merged away can no longer be pointed at.
  genalloc_free(&pool, b);
  EXPECT_EQ(layout(), "0:4000f 4000:4192u ");
  EXPECT_EQ(pool.maxfree->length, 4000);
  EXPECT_EQ(pool.totfree, 4000);
  // No merge across the wrap-around from the last extent to the first.
  genalloc_free(&pool, d);
  // In the circular list the last extent is followed by the first, though their bytes don't touch.
  // The last one merges only backwards, into the 4000 bytes before it, giving a single extent at
  // offset 0.
  EXPECT_EQ(layout(), "0:8192f ");
}

// Resizing never moves the extent: it trades bytes with the neighbour that follows, so the outcome
// depends on whether that neighbour is free and how much would be left over.
TEST_F(ExtentPool, ResizeInPlace) {
  genalloc_map *a, *b;
  genalloc_alloc(&pool, &a, 1000);
  EXPECT_EQ(genalloc_resize(&pool, a, 3000), 0);
  EXPECT_EQ(layout(), "0:3000u 3000:5192f ");
  EXPECT_EQ(genalloc_resize(&pool, a, 1000), 0);  // the free neighbour absorbs the tail
  EXPECT_EQ(layout(), "0:1000u 1000:7192f ");
  EXPECT_EQ(pool.maxfree->length, 7192);
  // Growing into all but a fragment of the neighbour takes it whole.
  EXPECT_EQ(genalloc_resize(&pool, a, 8150), 0);
  EXPECT_EQ(layout(), "0:8192u ");
  EXPECT_EQ(pool.maxfree, nullptr);
  EXPECT_EQ(genalloc_resize(&pool, a, 2000), 0);
  EXPECT_EQ(layout(), "0:2000u 2000:6192f ");
  ASSERT_EQ(genalloc_alloc(&pool, &b, 6192), 0);
  // Code 4 tells the caller that the extent can't grow where it is.
  EXPECT_EQ(genalloc_resize(&pool, a, 2008), 4);  // neighbour in use
  // A tail below the minimum fragment stays with a used neighbour.
  EXPECT_EQ(genalloc_resize(&pool, a, 1960), 0);
  EXPECT_EQ(a->length, 2000);
  // Here the tail is 1000 bytes, enough to stand as a new free extent between two used ones.
  EXPECT_EQ(genalloc_resize(&pool, a, 1000), 0);
  EXPECT_EQ(layout(), "0:1000u 1000:1000f 2000:6192u ");
}

// The phase is added to the offset before the alignment is tested, which lets a caller align
// addresses when the pool's base isn't itself a multiple of the alignment.
TEST_F(ExtentPool, AlignedAllocationLeavesTheBytesBeforeItFree) {
  genalloc_map *a, *b, *c, *d;
  ASSERT_EQ(genalloc_alloc(&pool, &a, 1000), 0);
  // Offsets whose sum with the phase 24 is a multiple of 1024: 1000, 2024.
  ASSERT_EQ(genalloc_alloc_aligned(&pool, &b, 500, 1024, 24), 0);
  // 1000 + 24 = 1024, so the block can start right at the front of the free extent with no gap.
  EXPECT_EQ(b->offset, 1000);
  ASSERT_EQ(genalloc_alloc_aligned(&pool, &c, 500, 1024, 24), 0);
  // The free extent now starts at 1504, and the next fitting offset is 2024, as 2024 + 24 = 2048.
  // The 520 bytes skipped stay in the list as a free extent.
  EXPECT_EQ(c->offset, 2024);
  EXPECT_EQ(layout(), "0:1000u 1000:504u 1504:520f 2024:504u 2528:5664f ");
  EXPECT_EQ(pool.totfree, 520 + 5664);
  EXPECT_EQ(pool.maxfree->length, 5664);
  // Too large for any aligned place: refused, nothing changes.
  EXPECT_EQ(genalloc_alloc_aligned(&pool, &d, 6000, 1024, 24), 2);
  EXPECT_EQ(d, nullptr);
  // At the head of the list the free bytes before it become the head.
  genalloc_free(&pool, a);
  genalloc_free(&pool, b);
  genalloc_free(&pool, c);
  ASSERT_EQ(genalloc_alloc_aligned(&pool, &d, 100, 1024, 1000), 0);
  // With phase 1000 the first fitting offset is 24. The 24 bytes before it stay free although they
  // are below the minimum fragment of 104; that limit decides what is kept after a block, not
  // before it.
  EXPECT_EQ(layout(), "0:24f 24:104u 128:8064f ");
  EXPECT_EQ(pool.totfree, 24 + 8064);
  genalloc_free(&pool, d);
  // The small leading extent isn't lost: freeing the block merges it with both neighbours again.
  EXPECT_EQ(layout(), "0:8192f ");
}

// The number passed is the free length wanted at the end of the pool, not the number of bytes to
// add. After the first allocation 192 bytes are free at the end, so asking for 1000 adds only 808
// and the size becomes 9000.
TEST_F(ExtentPool, ExtendGrowsLastFreeExtentOrAppends) {
  genalloc_map *a, *b;
  genalloc_alloc(&pool, &a, 8000);
  EXPECT_EQ(genalloc_extend(&pool, 1000), 0);
  EXPECT_EQ(layout(), "0:8000u 8000:1000f ");
  EXPECT_EQ(pool.size, 9000);
  genalloc_alloc(&pool, &b, 1000);
  EXPECT_EQ(genalloc_extend(&pool, 500), 0);
  // The last extent is in use now, so a new free one is appended, with 500 rounded up to 504.
  EXPECT_EQ(layout(), "0:8000u 8000:1000u 9000:504f ");
  EXPECT_EQ(pool.size, 9504);
  EXPECT_EQ(pool.totfree, 504);
}

// Forty used extents and the free remainder need 41 records, more than the 32 of one chunk.
// Freeing from the front then merges each extent into the free one before it.
TEST_F(ExtentPool, RecordsComeInChunksOf32) {
  std::vector<genalloc_map*> maps(40);
  for (auto& m : maps) ASSERT_EQ(genalloc_alloc(&pool, &m, 8), 0);
  for (auto* m : maps) genalloc_free(&pool, m);
  EXPECT_EQ(layout(), "0:8192f ");
  // Two chunks now; releasing frees both (the sanitizer checks for leaks).
}

TEST_F(ExtentPool, DumpFormat) {
  genalloc_map* a;
  genalloc_alloc(&pool, &a, 16);
  std::string out = text_written_by([&](FILE* f) { genalloc_dump(f, &pool); });
  char expect[512];
  // With two extents in a circular list, each is both the previous and the next of the other,
  // which fixes all the pointers in the expected text.
  const genalloc_map* b = a->next;
  std::snprintf(expect, sizeof expect,
                "Size = 8192; Minfrag = 104; Atomsize = 8\nMaxfree = 8176 at 16;  Totfree = 8176\n\n"
                "Type = 1; Map = %8lX;  Prev = %8lX;  Next = %8lX\nOffset =        0;  Length =   16\n"
                "Type = 0; Map = %8lX;  Prev = %8lX;  Next = %8lX\nOffset =       16;  Length = 8176\n",
                (unsigned long)a, (unsigned long)b, (unsigned long)b, (unsigned long)b,
                (unsigned long)a, (unsigned long)a);
  EXPECT_EQ(out, expect);
}

// ---------------------------------------------------------------------------
// Set-up and the scratch file

class LargeMemorySetup : public LargeMemoryFixture {
 protected:
  // The constructor runs before SetUp, so the fixture sees the flag in time and leaves the manager
  // down. Each test here calls qvm_setup itself, while TearDown still shuts the manager down.
  LargeMemorySetup() { setup_manager_ = false; }
};

// qvm_setup returns null on success and otherwise the text of the problem, so the checks below
// compare its result with null or with a message.
TEST_F(LargeMemorySetup, ScratchFileNamedByDirectoryAndProcessAndDeletedAtShutdown) {
  std::string path = expected_scratch(dir_);
  { std::ofstream(path) << "stale"; }
  // Backslashes and a trailing separator in the configured directory.
  std::string configured = dir_;
  // Backslashes count as separators and the final slash isn't doubled, so the path reported must
  // equal the one built from the plain directory.
  for (char& c : configured)
    if (c == '/') c = '\\';
  configured += "/";
  ASSERT_EQ(qvm_setup(kQvmPool, configured.c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(qvm_scratch_path(), path);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);  // the stale file was replaced
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(qvm_pool_size(), static_cast<long>(kQvmPool));
  // A second set-up is refused with a message and leaves the running manager as it was, which the
  // shutdown below then ends.
  EXPECT_STREQ(qvm_setup(kQvmPool, dir_.c_str(), nullptr, nullptr, nullptr, nullptr),
               "Large memory manager: already set up.");
  qvm_shutdown();
  EXPECT_FALSE(path_exists(path));
  EXPECT_FALSE(qvm_is_setup());
}

// The scratch files a killed process left behind go at the next start; the
// files of live processes stay, and so does one whose owner still holds its
// lock (a process elsewhere that shares the folder), and anything else.
TEST_F(LargeMemorySetup, ScratchFilesOfProcessesThatAreGoneAreRemovedAtStart) {
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  // _exit leaves the child at once, without flushing output buffers or running exit handlers
  // inherited from the test program.
  if (dead == 0) _exit(0);
  // Waiting reaps the child. Until then it would remain as a zombie and its process number would
  // still be taken.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const pid_t dead_locked = fork();
  ASSERT_GE(dead_locked, 0);
  if (dead_locked == 0) _exit(0);
  ASSERT_EQ(waitpid(dead_locked, nullptr, 0), dead_locked);
  auto scratch_of = [&](long pid) { return dir_ + "/qvmwork." + std::to_string(pid); };
  struct Case {
    std::string path;
    bool removed;
  } cases[] = {
      {scratch_of(dead), true},
      {scratch_of(dead_locked), false},
      {scratch_of(getppid()), false},  // a live process
      {dir_ + "/qvmwork.12x", false},
      {dir_ + "/qvmworkers.1", false},
      {dir_ + "/notes.txt", false},
  };
  for (const Case& c : cases) std::ofstream(c.path) << "";
  // Held the way a running program holds its scratch file.
  const int holder = open(scratch_of(dead_locked).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // flock ties the lock to the open file, not to the process, so a descriptor opened separately
  // conflicts even within one process. That lets this test play the other owner here, and the
  // rival of the manager further down.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(qvm_setup(kQvmPool, dir_.c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  for (const Case& c : cases) EXPECT_EQ(path_exists(c.path), !c.removed) << c.path;
  // The program's own file is locked while it runs.
  const int other = open(qvm_scratch_path(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  close(holder);
  qvm_shutdown();
}

// 50 MB is under the smallest pool accepted. The reservation fails before a scratch file is left
// in the folder, and the byte count in the message is 50 * 1048576 = 52428800.
TEST_F(LargeMemorySetup, PoolBelowTheMinimumReservationFails) {
  EXPECT_STREQ(qvm_setup(50 * kMb, dir_.c_str(), nullptr, nullptr, nullptr, nullptr),
               "Insufficient memory:VirtualAlloc failed to reserve 52428800 bytes of address "
               "space.\n");
  EXPECT_FALSE(qvm_is_setup());
  EXPECT_FALSE(path_exists(expected_scratch(dir_)));
}

TEST_F(LargeMemorySetup, MissingDirectoryFails) {
  std::string missing = dir_ + "/missing";
  std::string expect = "Unable to open scratch file. <" + expected_scratch(missing) + ">";
  EXPECT_EQ(qvm_setup(kQvmPool, missing.c_str(), nullptr, nullptr, nullptr, nullptr), expect);
  EXPECT_FALSE(qvm_is_setup());
  // A failed set-up leaves nothing behind, so a good one can follow.
  EXPECT_EQ(qvm_setup(kQvmPool, dir_.c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(LargeMemorySetup, ScratchFileDoesNotFollowALink) {
  std::string path = expected_scratch(dir_);
  std::string target = dir_ + "/target";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  // The stale link is removed, never written through.
  ASSERT_EQ(qvm_setup(kQvmPool, dir_.c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  struct stat st;
  // lstat looks at the path itself; stat would follow a link and report the regular file behind
  // it, so the check would pass even with the link still in place.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file_text(target), "keep");
}

TEST_F(LargeMemorySetup, MissingCallbacksTakeTheDefaults) {
  // Error reports go to the fatal callback, status reports to the warning one.
  ASSERT_EQ(qvm_setup(kQvmPool, dir_.c_str(), qvm_record_warning, nullptr, qvm_record_fatal,
                      nullptr),
            nullptr);
  // No block starts at address 8. The report would be an error, but with no error callback given
  // it arrives at the fatal one.
  qvm_free(reinterpret_cast<void*>(8));
  ASSERT_EQ(qvm_calls().fatal.size(), 1u);
  EXPECT_EQ(qvm_calls().fatal[0].message, "QVM error:  Free on unallocated pointer.");
  void* big = qvm_alloc("big", "", 90 * kMb);
  qvm_release(qvm_alloc("p", "", 5 * kMb), 1);
  // 90 MB locked and 5 MB released leave 5 MB free, too little for 8 MB, so the released block is
  // written out. The status reports at the start and end of that make the two warnings.
  ASSERT_NE(qvm_alloc("q", "", 8 * kMb), nullptr);
  ASSERT_EQ(qvm_calls().warning.size(), 2u);
  EXPECT_EQ(qvm_calls().warning[0].message, "Reorganizing memory.  Please wait.");
  qvm_free(big);
}

TEST_F(LargeMemorySetup, DefaultFatalCallbackLogsAndEndsTheProgram) {
  // The statement runs in a child process, as the default callback ends the program with code 2.
  // Debug output is sent to standard error because that is where the test looks for the text.
  EXPECT_EXIT(
      {
        plat::setDebugOutputToStderr(true);
        qvm_setup(kQvmPool, dir_.c_str(), nullptr, nullptr, nullptr, nullptr);
        qvb_handle(nullptr);
      },
      ::testing::ExitedWithCode(2), "\n\nQVM error: reference to unallocated buffer.\n, \n");
}

// ---------------------------------------------------------------------------
// Blocks

using LargeMemory = LargeMemoryFixture;

// Three blocks of 40 MB can't all fit in 100 MB, so each new claim pushes out the unlocked block
// that was released first. A different seed per block makes mixed-up contents show.
TEST_F(LargeMemory, PagesMoreThanThePoolToDiskAndBackWithoutLosingAByte) {
  const std::size_t size = 40 * kMb;
  void* a = qvm_alloc("image", "a", size);
  ASSERT_NE(a, nullptr);
  fill(a, size, 1);
  qvb* ha = qvm_release(a, 1);
  void* b = qvm_alloc("image", "b", size);
  ASSERT_NE(b, nullptr);
  fill(b, size, 2);
  qvb* hb = qvm_release(b, 1);
  EXPECT_TRUE(qvm_calls().status.empty());

  // The third block needs room: the block released first goes to disk.
  void* c = qvm_alloc("image", "c", size);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ha->state, QVB_ON_DISK);
  EXPECT_EQ(hb->state, QVB_UNLOCKED);
  // Writing a block out gives a pair of status reports, one before and one after. The later tests
  // count these to tell whether anything was written.
  ASSERT_EQ(qvm_calls().status.size(), 2u);
  EXPECT_EQ(qvm_calls().status[0].message, "Reorganizing memory.  Please wait.");
  EXPECT_EQ(qvm_calls().status[1].message, "");
  fill(c, size, 3);
  qvb* hc = qvm_release(c, 1);

  void* a2 = qvb_reclaim(ha);
  ASSERT_NE(a2, nullptr);
  EXPECT_NE(a2, a);  // came back at another address
  EXPECT_EQ(check(a2, size, 1), -1);
  // Room for the first block came from the second, which had been released before the third.
  EXPECT_EQ(hb->state, QVB_ON_DISK);
  void* b2 = qvb_reclaim(hb);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(check(b2, size, 2), -1);
  EXPECT_EQ(hc->state, QVB_ON_DISK);

  // Everything else locked: no room for the third.
  EXPECT_EQ(qvb_reclaim(hc), nullptr);
  // Two locked blocks take 80 MB, and the 20 MB left can't hold 40. The block stays on disk, so it
  // can be reclaimed once something is released.
  EXPECT_EQ(qvm_error_code(), QVM_NO_MEMORY);
  EXPECT_EQ(hc->state, QVB_ON_DISK);

  // Released clean, a still-valid disk copy is reused: no writing.
  qvm_calls().status.clear();
  // The second argument tells whether the caller changed the block. With 0 the copy on disk still
  // matches, so the memory can be given up without a write.
  qvm_release(a2, 0);
  void* c2 = qvb_reclaim(hc);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(check(c2, size, 3), -1);
  EXPECT_EQ(ha->state, QVB_ON_DISK);
  EXPECT_TRUE(qvm_calls().status.empty());
  // The disk total counts blocks that are only on disk. The other two still have copies in the
  // file but are counted as locked.
  EXPECT_EQ(qvm_get_totals().disk, static_cast<long>(size));
  EXPECT_EQ(qvm_get_totals().locked, static_cast<long>(2 * size));

  struct stat st;
  ASSERT_EQ(stat(qvm_scratch_path(), &st), 0);
  // All three copies have a place of their own, 3 * 40 MB, because a block brought back keeps its
  // place on disk.
  EXPECT_GE(st.st_size, static_cast<off_t>(3 * size));

  EXPECT_EQ(check(qvb_reclaim(hb), size, 2), -1);  // locked: same address, untouched
  EXPECT_TRUE(qvm_calls().fatal.empty());
  EXPECT_TRUE(qvm_calls().error.empty());
}

// The 60 MB block stays locked throughout, which leaves 40 MB for two blocks of 30 MB: bringing in
// one always drives the other out.
TEST_F(LargeMemory, DirtyReleaseDropsTheDiskCopy) {
  void* big = qvm_alloc("big", "", 60 * kMb);
  void* p = qvm_alloc("p", "", 30 * kMb);
  fill(p, 30 * kMb, 7);
  qvb* hp = qvm_release(p, 1);
  void* q = qvm_alloc("q", "", 30 * kMb);  // pages p out
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(hp->state, QVB_ON_DISK);
  qvb* hq = qvm_release(q, 1);
  p = qvb_reclaim(hp);  // pages q out
  ASSERT_NE(p, nullptr);
  EXPECT_NE(hp->disk, nullptr);  // the copy is kept while it is valid
  static_cast<char*>(p)[0] ^= 1;
  qvm_release(p, 1);
  // Released as changed, the block no longer matches its copy, so the copy is given up at once.
  // Kept, it would let the next page-out skip the write and lose the change.
  EXPECT_EQ(hp->disk, nullptr);
  qvm_calls().status.clear();
  q = qvb_reclaim(hq);  // pages p out, which must be written again
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(hp->state, QVB_ON_DISK);
  EXPECT_EQ(qvm_calls().status.size(), 2u);
  qvm_release(q, 0);
  p = qvb_reclaim(hp);
  ASSERT_NE(p, nullptr);
  // Flipping the same bit again restores the pattern only if the changed byte came back from disk.
  // Had the old copy been read, this flip would spoil word 0 and the check would return 0 instead
  // of -1.
  static_cast<char*>(p)[0] ^= 1;
  EXPECT_EQ(check(p, 30 * kMb, 7), -1);
  qvm_free(big);
}

// A block that can be rebuilt needn't cost a write. With 90 MB in use, a request for 20 MB makes
// the manager drop it.
TEST_F(LargeMemory, DiscardableBlockIsDroppedInsteadOfWritten) {
  void* big = qvm_alloc("big", "", 70 * kMb);
  void* p = qvm_alloc("cache", "", 20 * kMb);
  qvb* h = qvb_handle(p);
  qvb_set_discardable(h, 1);
  EXPECT_EQ(qvb_is_discardable(h), 1);
  qvm_release(p, 0);
  ASSERT_NE(qvm_alloc("other", "", 20 * kMb), nullptr);
  EXPECT_EQ(h->state, QVB_DISCARDED);
  EXPECT_TRUE(qvm_calls().status.empty());
  // The contents are gone but the handle stays valid, so the caller learns from the null that it
  // must rebuild them. The handle counts as discarded until it is freed.
  EXPECT_EQ(qvb_reclaim(h), nullptr);
  EXPECT_EQ(qvm_get_totals().discarded, static_cast<long>(20 * kMb));
  EXPECT_EQ(qvb_free(h), 0);
  EXPECT_EQ(qvm_get_totals().discarded, 0);
  qvm_free(big);
}

TEST_F(LargeMemory, RequestBeyondPoolMinusLockedFailsWithoutPaging) {
  void* locked = qvm_alloc("locked", "", 60 * kMb);
  void* p = qvm_alloc("unlocked", "", 10 * kMb);
  qvb* h = qvm_release(p, 1);
  // With 60 MB locked, at most 40 MB can ever be made free. One byte more is refused up front, so
  // the released block isn't paged out for nothing.
  EXPECT_EQ(qvm_alloc("huge", "", 40 * kMb + 1), nullptr);
  EXPECT_EQ(qvm_error_code(), QVM_NO_MEMORY);
  EXPECT_EQ(h->state, QVB_UNLOCKED);
  EXPECT_TRUE(qvm_calls().status.empty());
  // The report goes to the fatal callback with the names, after the scratch
  // file is closed.
  EXPECT_EQ(qvm_alloc_or_report("huge", "aux", 40 * kMb + 1), nullptr);
  ASSERT_EQ(qvm_calls().fatal.size(), 1u);
  EXPECT_EQ(qvm_calls().fatal[0].message,
            std::string("Large Memory Manager:\n\n") + qvm_error_text(QVM_NO_MEMORY));
  EXPECT_EQ(qvm_calls().fatal[0].name, "huge");
  EXPECT_EQ(qvm_calls().fatal[0].auxname, "aux");
  // After the fatal report the scratch file is gone and the dump refuses with -1.
  EXPECT_EQ(qvm_dump(stdout, nullptr, nullptr), -1);
  EXPECT_FALSE(path_exists(qvm_scratch_path()));
  qvm_free(locked);
}

TEST_F(LargeMemory, ReportGoesToTheCallbackOfTheCodesSeverity) {
  struct Case {
    int code;
    int warning, error, fatal;
  } cases[] = {
      {QVM_OK, 0, 0, 0},          {QVM_BAD_POINTER, 0, 1, 0},
      {QVM_REALLOC_SUBALLOCATED, 0, 1, 0}, {QVM_NO_VIRTUAL_MEMORY, 0, 1, 0},
      {QVM_READ_FAILURE, 0, 0, 1},
  };
  for (const Case& c : cases) {
    qvm_calls().clear();
    // The code is set by hand, since qvm_report_error chooses its callback from the last error
    // code alone.
    qvm_set_error_code(c.code);
    qvm_report_error("n", "a");
    EXPECT_EQ(qvm_calls().warning.size(), static_cast<std::size_t>(c.warning)) << c.code;
    EXPECT_EQ(qvm_calls().error.size(), static_cast<std::size_t>(c.error)) << c.code;
    EXPECT_EQ(qvm_calls().fatal.size(), static_cast<std::size_t>(c.fatal)) << c.code;
  }
  EXPECT_EQ(std::string(qvm_error_text(QVM_WRITE_FAILURE)).substr(0, 50),
            "The disk has reported a write failure and\nthe memo");
}

TEST_F(LargeMemory, CommitRefusalPagesOutOneMoreOrGivesCode13) {
  plat::vmInjectCommitFailures(0, 1);
  // One commit is refused and no unlocked block exists to page out, so the request fails, and its
  // room in the pool is given back: the locked total stays 0.
  EXPECT_EQ(qvm_alloc("a", "", kMb), nullptr);
  EXPECT_EQ(qvm_error_code(), QVM_NO_VIRTUAL_MEMORY);
  EXPECT_EQ(qvm_get_totals().locked, 0);
  plat::vmInjectCommitFailures(0, 1);
  EXPECT_EQ(qvm_alloc_or_report("a", "b", 0), nullptr);
  // Reported as an error: the program can go on.
  ASSERT_EQ(qvm_calls().error.size(), 1u);
  EXPECT_EQ(qvm_calls().error[0].message.rfind("Large Memory Manager:\n\nVirtual memory has", 0),
            0u);
  void* p = qvm_alloc("p", "", kMb);
  qvb* h = qvm_release(p, 1);
  plat::vmInjectCommitFailures(0, 1);
  // The pool has plenty of room, yet the released block goes to disk: a refused commit is answered
  // by giving up memory and trying again, and the second try succeeds.
  ASSERT_NE(qvm_alloc("q", "", kMb), nullptr);
  EXPECT_EQ(h->state, QVB_ON_DISK);
  EXPECT_TRUE(qvm_calls().fatal.empty());
}

TEST_F(LargeMemory, ReallocGrowsInPlaceOrMovesAndKeepsTheBytes) {
  char* p = static_cast<char*>(qvm_alloc("r", "", 10000));
  fill(p, 10000, 5);
  char* q = static_cast<char*>(qvm_realloc(p, 3 * kMb));
  // Nothing lies behind the block yet, so it grows where it is. The blocker allocated next takes
  // that space and forces the following growth to move.
  EXPECT_EQ(q, p);
  q[3 * kMb - 1] = 1;  // the new pages are committed
  void* blocker = qvm_alloc("blocker", "", kMb);
  char* r = static_cast<char*>(qvm_realloc(q, 5 * kMb));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r, q);
  EXPECT_EQ(check(r, 10000, 5), -1);
  EXPECT_EQ(r[3 * kMb - 1], 1);
  EXPECT_EQ(qvm_get_totals().locked, static_cast<long>(6 * kMb));
  r = static_cast<char*>(qvm_realloc(r, 4096));
  EXPECT_EQ(check(r, 4096, 5), -1);
  // Totals follow the sizes asked for: the blocker's 1 MB and the 4096 bytes left after shrinking.
  EXPECT_EQ(qvm_get_totals().locked, static_cast<long>(kMb + 4096));

  // Refused growth in place keeps the old size.
  plat::vmInjectCommitFailures(0, 1);
  EXPECT_EQ(qvm_realloc(r, 2 * kMb), nullptr);
  EXPECT_EQ(qvm_error_code(), QVM_NO_VIRTUAL_MEMORY);
  EXPECT_EQ(qvb_handle(r)->size, 4096u);
  // The extent must shrink back along with the recorded size, or the pool would count bytes as
  // used that were never committed.
  EXPECT_EQ(qvb_handle(r)->mem->length, 4096);

  // Only the start of a block identifies it; an address 8 bytes inside is refused.
  EXPECT_EQ(qvm_realloc(r + 8, 100), nullptr);
  EXPECT_EQ(qvm_error_code(), QVM_BAD_POINTER);
  ASSERT_NE(qvb_suballoc(qvb_handle(r), 8), nullptr);
  // Pieces handed out from a block are plain pointers into it, which a move would leave dangling,
  // so a block with pieces is refused even when it would shrink.
  EXPECT_EQ(qvm_realloc(r, 100), nullptr);
  EXPECT_EQ(qvm_error_code(), QVM_REALLOC_SUBALLOCATED);
  qvm_free(blocker);
}

TEST_F(LargeMemory, LargeBlocksLieOnWholeLargePages) {
  const std::size_t large = plat::vmLargePageSize();
  if (!large) GTEST_SKIP() << "the system has no large pages";
  auto on_large = [&](const void* p) { return reinterpret_cast<uintptr_t>(p) % large == 0; };
  auto end_on_large = [&](const void* p) {
    // The extent's length is used, not the size asked for, since it is the rounded extent that has
    // to end on a large page.
    const qvb* d = qvb_handle(const_cast<void*>(p));
    return (reinterpret_cast<uintptr_t>(p) + uintptr_t(d->mem->length)) % large == 0;
  };
  // A small block before it shares its large page with nothing large.
  void* small = qvm_alloc("small", "", 10000);
  ASSERT_NE(small, nullptr);
  // A small block is rounded to 4096-byte pages only: 10000 becomes 3 * 4096 = 12288.
  EXPECT_EQ(qvb_handle(small)->mem->length, 12288);
  char* big = static_cast<char*>(qvm_alloc("big", "", 5 * kMb + 100));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(on_large(big));
  EXPECT_TRUE(end_on_large(big));
  EXPECT_EQ(qvb_handle(big)->size, 5 * kMb + 100);
  // The total adds up the sizes asked for, not the longer extents behind them.
  EXPECT_EQ(qvm_get_totals().locked, static_cast<long>(10000 + 5 * kMb + 100));
  // Growing in place keeps the end on a large page, and the bytes.
  fill(big, 5 * kMb + 100, 7);
  char* grown = static_cast<char*>(qvm_realloc(big, 9 * kMb + 1));
  ASSERT_EQ(grown, big);
  EXPECT_TRUE(end_on_large(grown));
  EXPECT_EQ(check(grown, 5 * kMb + 100, 7), -1);
  grown[9 * kMb] = 1;
  // Growth within the last large page takes no more of the pool.
  const long length = qvb_handle(grown)->mem->length;
  // With large pages of 2 MB, for example, 9 MB + 1 already takes 10 MB, so one byte more changes
  // the recorded size but not the extent.
  ASSERT_EQ(qvm_realloc(grown, 9 * kMb + 2), grown);
  EXPECT_EQ(qvb_handle(grown)->mem->length, length);
  qvm_free(grown);
  qvm_free(small);
}

TEST_F(LargeMemory, SuballocationHandsOutRoundedPiecesFromTheFront) {
  char* p = static_cast<char*>(qvm_alloc("s", "aux", 40));
  qvb* h = qvb_handle(p);
  // Pieces are rounded up to 8 bytes: 13 takes 16, so the next starts at 16, and 24 more fill the
  // 40 exactly. Even one further byte is refused.
  EXPECT_EQ(qvb_suballoc(h, 13), p);
  EXPECT_EQ(h->suballocated, 16u);
  EXPECT_EQ(qvb_suballoc(h, 24), p + 16);
  EXPECT_EQ(qvb_suballoc(h, 1), nullptr);
  ASSERT_EQ(qvm_calls().error.size(), 1u);
  EXPECT_EQ(qvm_calls().error[0].message, "QVM error: Suballocation outside available space.");
  EXPECT_EQ(qvm_calls().error[0].name, "s");
  EXPECT_EQ(qvm_round8(13), 16u);
  EXPECT_EQ(qvm_round8(16), 16u);

  // Released anyway, with a complaint.
  EXPECT_EQ(qvm_release(p, 0), h);
  EXPECT_EQ(qvm_calls().error.back().message, "QVM error:  Release on suballocated block.");
  EXPECT_EQ(qvb_suballoc(h, 8), nullptr);
  EXPECT_EQ(qvm_calls().error.back().message, "QVM error: Suballocation on unlocked block.");
}

TEST_F(LargeMemory, FreeAndReleaseOfWrongAddressesAreReported) {
  void* p = qvm_alloc("name", "aux", 100);
  void* q = qvm_alloc("", nullptr, 100);
  qvb* hq = qvb_handle(q);
  EXPECT_STREQ(hq->name, "noname");
  EXPECT_STREQ(hq->auxname, "noauxname");
  qvm_release(p, 0);

  // The -1 doesn't mean the block is still there: it was freed, so the same call again finds no
  // block and reports a different error.
  EXPECT_EQ(qvm_free(p), -1);  // unlocked: freed, then reported
  ASSERT_EQ(qvm_calls().error.size(), 1u);
  EXPECT_EQ(qvm_calls().error[0].message, "QVM error:  Free on unlocked pointer.");
  EXPECT_EQ(qvm_calls().error[0].name, "name");
  EXPECT_EQ(qvm_get_totals().unlocked, 0);

  EXPECT_EQ(qvm_free(p), -1);
  EXPECT_EQ(qvm_calls().error.back().message, "QVM error:  Free on unallocated pointer.");
  EXPECT_EQ(qvm_release(p, 0), nullptr);
  EXPECT_EQ(qvm_calls().error.back().message, "QVM error:  Release on unallocated pointer.");
  // Asking for the handle of an unknown address is fatal, while freeing or releasing one is only
  // an error.
  EXPECT_EQ(qvb_handle(p), nullptr);
  ASSERT_EQ(qvm_calls().fatal.size(), 1u);
  EXPECT_EQ(qvm_calls().fatal[0].message, "QVM error: reference to unallocated buffer.");

  EXPECT_EQ(qvm_free(q), 0);
  // The old handle can still be passed in because descriptors are kept for reuse. The manager
  // notices that it no longer stands for a block and refuses it.
  EXPECT_EQ(qvb_free(hq), -1);
  EXPECT_EQ(qvm_calls().error.back().message, "QVM error:  consistency error in free.");
  EXPECT_EQ(qvb_reclaim(hq), nullptr);
  EXPECT_EQ(qvm_calls().fatal.back().message, "QVM error:  Attempt to reclaim invalid handle.");
}

// Names are cut to 40 characters when stored and compared. The two long names differ only after
// that, so the second finds the block made with the first.
TEST_F(LargeMemory, FreeByNameAndFindAndLock) {
  std::string long_a(45, 'x'), long_b = std::string(40, 'x') + "yyyyy";
  qvm_alloc("spots", "gel1", 100);
  void* g2 = qvm_alloc("spots", "gel2", 100);
  qvm_alloc("pixels", "gel1", 100);
  void* l = qvm_alloc(long_a.c_str(), "", 100);
  qvm_release(g2, 1);
  EXPECT_STREQ(qvb_handle(l)->name, std::string(40, 'x').c_str());
  EXPECT_EQ(qvm_find_and_lock(long_b.c_str(), nullptr), l);  // 40 characters compared

  void* found = qvm_find_and_lock("spots", "gel2");
  EXPECT_EQ(found, g2);
  // The block was unlocked; finding it locks it again, so the caller has to release it once more.
  EXPECT_EQ(qvb_handle(found)->state, QVB_LOCKED);
  EXPECT_EQ(qvm_find_and_lock("spots", "gel3"), nullptr);

  // The first call frees both gel1 blocks whatever their names, the second the remaining spots
  // block, and the third, with null for both, whatever is left.
  EXPECT_EQ(qvm_free_by_name("", "gel1"), 2);
  EXPECT_EQ(qvm_free_by_name("spots", nullptr), 1);
  EXPECT_EQ(qvm_free_by_name(nullptr, nullptr), 1);
  EXPECT_EQ(qvm_get_totals().locked, 0);
}

TEST_F(LargeMemory, DescriptorsComeInChunksAndAreReused) {
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) blocks.push_back(qvm_alloc("b", std::to_string(i).c_str(), 8));
  // Forty blocks need two chunks of 32 descriptors, so 24 are spare. Freed descriptors go back to
  // the spares, not to the system, and all 64 are there at the end.
  EXPECT_EQ(qvm_get_totals().spare, 64 - 40);
  for (void* b : blocks) EXPECT_EQ(qvm_free(b), 0);
  EXPECT_EQ(qvm_get_totals().spare, 64);
}

// The sizes shown are those asked for: beta is listed with 100 bytes, though extents in this pool
// are whole pages.
TEST_F(LargeMemory, StatsText) {
  void* a = qvm_alloc("alpha", "one", 8192);
  qvm_alloc("beta", "two", 100);
  qvm_release(a, 1);
  char text[1024];
  qvm_stats_text(text, sizeof text);
  EXPECT_STREQ(text,
               "\nVirtual Memory\n"
               "Size 104857600,  Active     100,  Inactive    8192,  Disk       0\n\n"
               "Name              Auxname           Offset      Size      \n"
               "\nActive Blocks\n"
               "beta              two               8192        100       \n"
               "\nInactive Blocks\n"
               "alpha             one               0           8192      \n"
               "\nDisk Blocks\n");
  char small[20];
  // The text is cut to fit and still ends in a null: 19 characters and the terminator fill the 20
  // bytes.
  qvm_stats_text(small, sizeof small);
  EXPECT_STREQ(small, "\nVirtual Memory\nSiz");
}

TEST_F(LargeMemory, DumpListsEveryBlockAndBothPools) {
  void* a = qvm_alloc("alpha", "one", 100);
  std::string out = text_written_by([](FILE* f) { EXPECT_EQ(qvm_dump(f, "call", "aux"), 0); });
  qvb* h = qvb_handle(a);
  char block[256];
  // The block is alone in the locked list, which is circular, so its previous and next links both
  // point to itself.
  std::snprintf(block, sizeof block,
                "\nLocked Qbufs\nType: 3 alpha; one;\nQv: %8lX  Prev: %8lX  Next: %8lX\n"
                "Map: %8lX  Buffer: %1ld  Usize: 100\n\n",
                (unsigned long)h, (unsigned long)h, (unsigned long)h, (unsigned long)h->mem,
                (long)a);
  // One descriptor of the first chunk of 32 is in use, which leaves 31 spare. Searching from
  // position 0 only makes this a test for how the text starts.
  EXPECT_EQ(out.rfind("\nActive Call:  call, aux\n\nQVM's perspective.\nSpare = 31;  Disk = 0\n"
                      "Unlock = 0;  Lock = 100\n\nDisk Qbufs\n\nUnlocked Qbufs\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find(block), std::string::npos) << out;
  EXPECT_NE(out.find("\n\nGenalloc's memory.\nSize = 104857600; Minfrag = 4096; Atomsize = 4096\n"),
            std::string::npos);
  EXPECT_NE(out.find("\n\nGenalloc's disk.\nSize = 32768;"), std::string::npos);
}

TEST_F(LargeMemory, ShortReadOfTheScratchFileFailsTheReclaim) {
  void* big = qvm_alloc("big", "", 80 * kMb);
  void* p = qvm_alloc("p", "", 15 * kMb);
  qvb* h = qvm_release(p, 1);
  ASSERT_NE(qvm_alloc("q", "", 15 * kMb), nullptr);
  ASSERT_EQ(h->state, QVB_ON_DISK);
  // The last block is freed first so that there is room for the reclaim; it can then fail only at
  // the read.
  qvm_free(qvm_find_and_lock("q", nullptr));
  ASSERT_EQ(truncate(qvm_scratch_path(), 0), 0);
  EXPECT_EQ(qvb_reclaim(h), nullptr);
  EXPECT_EQ(qvm_error_code(), QVM_READ_FAILURE);
  EXPECT_EQ(h->state, QVB_ON_DISK);
  // The memory claimed for the block was given back after the failed read, so only the 80 MB block
  // counts as locked, and the handle still says the block is on disk.
  EXPECT_EQ(qvm_get_totals().locked, static_cast<long>(80 * kMb));
  qvm_free(big);
}

TEST_F(LargeMemory, FailedWriteLeavesTheBlockInMemory) {
  void* big = qvm_alloc("big", "", 80 * kMb);
  void* p = qvm_alloc("p", "", 15 * kMb);
  fill(p, 15 * kMb, 9);
  qvb* h = qvm_release(p, 1);
  // A file-size limit makes the scratch file refuse the write.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit limited = old;
  // Only the soft limit is lowered, to 1 MB; the hard limit stays, so the process may raise it
  // again afterwards.
  limited.rlim_cur = 1 << 20;
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it makes the
  // write fail with an error that the manager can handle.
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  void* q = qvm_alloc("q", "", 15 * kMb);
  // Limit and signal are put back before anything is checked, so that neither the test output nor
  // later tests run under them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(qvm_error_code(), QVM_NO_DISK);
  // The block's memory is given up only after a complete write. Here it stays unlocked in memory
  // with no place on disk, and reclaiming it finds every byte.
  EXPECT_EQ(h->state, QVB_UNLOCKED);
  EXPECT_EQ(h->disk, nullptr);
  EXPECT_EQ(check(qvb_reclaim(h), 15 * kMb, 9), -1);
  qvm_free(big);
}

}  // namespace
