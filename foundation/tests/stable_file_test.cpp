/*
 * Drives the block container through whole files: blocks are reserved, locked, written, deleted
 * and saved, and the result is checked as raw bytes and through a second handle. putBlock and
 * getBlock carry the data in many of the tests, while entryAt decodes the table from the bytes on
 * disk. A save is finished by mClose or by the handle's destructor. Injected write failures and
 * killed child processes check that the file on disk stays whole when a save is broken off; the
 * injected failures stay in force until they are reset.
 */
#include "foundation/stable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/tests/stable_test_util.h"
#include "testing/child_process.h"

using namespace sftest;

namespace {

// Where the data starts behind a table of 200 entries. The header's 136 bytes and the 4-byte count
// make 140; entries take 20 bytes, or 36 in the regulated format, which gives 4140 and 7340.
constexpr uint32_t kStart2 = 140 + 200 * 20;
constexpr uint32_t kStart3 = 140 + 200 * 36;

struct EntryView {
  uint16_t kind, format;
  uint32_t id, offset, length;
  uint16_t prev, next;
};

// The longer entry of the regulated format begins with the same 20 bytes, so only the stride
// differs: index 2 is at 180 with 20-byte entries and at 212 with 36-byte ones. The index is not
// checked against the file's length.
EntryView entryAt(const std::vector<uint8_t>& f, int index, int size = 20) {
  std::size_t at = 140 + std::size_t(index) * std::size_t(size);
  return {le16(f, at),      le16(f, at + 2),  le32(f, at + 4), le32(f, at + 8),
          le32(f, at + 12), le16(f, at + 16), le16(f, at + 18)};
}

// Writes bytes into a block through a locked block, as raw-data writers do.
void putBlock(SFB_Handle* h, int kind, uint32_t id, const std::string& bytes) {
  // The reservation settles place and length, so it has to come before the lock. DISCARD lets a
  // block of the same kind and id be replaced without keeping its bytes.
  h->mReserveBlock(kind, id, uint32_t(bytes.size()), SFB_RESERVE_DISCARD);
  SFB_LockedBlock* b = h->mLockBlock(kind, id, true);
  // ASSERT_EQ returns from the function it stands in, which must therefore be void. It leaves
  // putBlock but not the calling test. getBlock returns a value and has to use EXPECT_EQ.
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), b->file), bytes.size());
  h->mUnlockBlock(b, true);
}

std::string getBlock(SFB_Handle* h, int kind, uint32_t id) {
  SFB_LockedBlock* b = h->mLockBlock(kind, id, false);
  // The length comes from the lock and must be taken before the block is unlocked. A block
  // reserved longer than it was written fails the read check below.
  std::string s(b->length, '\0');
  EXPECT_EQ(std::fread(s.data(), 1, s.size(), b->file), s.size());
  h->mUnlockBlock(b, false);
  return s;
}

TEST(StableFileContainer, NewFileHasTheHeaderAndAMinimumTableOf200Entries) {
  TempDir dir;
  for (bool regulated : {false, true}) {
    std::string path = dir.path(regulated ? "cfr.sf" : "plain.sf");
    // The tab and the line end in the message come back as spaces in the expected header, so a
    // message cannot break up the header's lines.
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 5, "Scan\tfile\nof gel 7", regulated, false));
    EXPECT_EQ(h->m_tableCount, 200u);
    h->mClose();
    auto f = read_file_bytes(path);
    int es = regulated ? 36 : 20;
    uint32_t start = regulated ? kStart3 : kStart2;
    ASSERT_EQ(f.size(), start);
    std::string expect = header(regulated ? "Stable File V2.1(CFR)" : "Stable File Version 2.0",
                                "  ", "Intel", "Scan file of gel 7");
    EXPECT_EQ(std::string(f.begin(), f.begin() + 136), expect);
    EXPECT_EQ(le32(f, 136), 200u);
    // Entry 0 is the master: it spans the data area and its next names the first entry of the
    // chain. The other entries in use form a ring without it, so a lone free entry has itself, 1,
    // as prev and next.
    EntryView m = entryAt(f, 0, es), e1 = entryAt(f, 1, es);
    EXPECT_EQ(m.kind, 3);
    EXPECT_EQ(m.offset, start);
    EXPECT_EQ(m.length, 0u);
    EXPECT_EQ(m.next, 1);
    EXPECT_EQ(e1.kind, 1);
    EXPECT_EQ(e1.offset, start);
    EXPECT_EQ(e1.prev, 1);
    EXPECT_EQ(e1.next, 1);
    for (std::size_t i = 140 + 2 * std::size_t(es); i < start; ++i) ASSERT_EQ(f[i], 0) << i;
  }
  EXPECT_EQ(dir.names().size(), 2u);  // no private copies left behind
}

TEST(StableFileContainer, BlocksArePlacedFreedMergedAndReused) {
  TempDir dir;
  std::string path = dir.path("blocks.sf");
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", false, false));
  // Blocks are laid end to end: 1000 bytes at 4140, 500 at 5140 and 300 at 5640. The master's
  // length grows with them to 1800.
  putBlock(h.get(), 128, 0, std::string(1000, 'a'));
  EXPECT_EQ(h->mFindBlock(128, 0), 1);
  EXPECT_EQ(h->m_table[0].length, 1000u);
  putBlock(h.get(), 129, 0, std::string(500, 'b'));
  putBlock(h.get(), 130, 7, std::string(300, 'c'));
  EXPECT_EQ(h->mFindBlock(129, 0), 2);
  EXPECT_EQ(h->m_table[2].offset, kStart2 + 1000);
  EXPECT_EQ(h->m_table[3].offset, kStart2 + 1500);
  EXPECT_EQ(h->m_table[0].length, 1800u);

  h->mDeleteBlock(129, 0, true);
  // This deletion meets a free neighbour behind it, so entry 1 takes over the 500 bytes of entry
  // 2, and entry 2 leaves the chain.
  h->mDeleteBlock(128, 0, true);
  // One free block of 1500 bytes at the start, then the third block.
  EXPECT_EQ(h->m_table[1].kind, SFB_KIND_FREE);
  EXPECT_EQ(h->m_table[1].length, 1500u);
  EXPECT_EQ(h->m_table[2].kind, SFB_KIND_UNUSED);
  EXPECT_EQ(h->m_table[1].next, 3);
  EXPECT_EQ(h->m_table[3].prev, 1);
  EXPECT_EQ(getBlock(h.get(), 130, 7), std::string(300, 'c'));

  // A smaller block takes the front of the free place; the rest stays free.
  putBlock(h.get(), 131, 1, std::string(200, 'd'));
  int d = h->mFindBlock(131, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h->m_table[1].offset, kStart2);
  // The remainder is found through the chain, so the test does not depend on which unused entry
  // was taken for it.
  int rest = h->m_table[1].next;
  EXPECT_EQ(h->m_table[rest].kind, SFB_KIND_FREE);
  EXPECT_EQ(h->m_table[rest].offset, kStart2 + 200);
  EXPECT_EQ(h->m_table[rest].length, 1300u);
  EXPECT_EQ(h->m_table[0].length, 1800u);  // nothing grew

  // Growing a block moves it; shrinking cuts a free tail off in place.
  putBlock(h.get(), 131, 1, std::string(2000, 'e'));
  EXPECT_EQ(h->m_table[std::size_t(h->mFindBlock(131, 1))].offset, kStart2 + 1800);
  // DISCARD permits the loss of the contents, but a shrinking block stays where it is, so its
  // first 100 bytes can still be read.
  h->mReserveBlock(130, 7, 100, SFB_RESERVE_DISCARD);
  EXPECT_EQ(getBlock(h.get(), 130, 7), std::string(100, 'c'));

  EXPECT_EQ(sfCode([&] { h->mReserveBlock(130, 7, 10, SFB_RESERVE_MUST_NOT_EXIST); }), 23);
  EXPECT_EQ(sfCode([&] { h->mReserveBlock(140, 7, 10, SFB_RESERVE_MUST_EXIST); }), 24);
  std::string text;
  EXPECT_EQ(sfCode([&] { h->mLockBlock(140, 1, false); }, &text), 24);
  EXPECT_EQ(text, "Internal error: block not found.");
  // The last argument decides whether a missing block is an error: true gives 24, false lets the
  // call pass.
  EXPECT_EQ(sfCode([&] { h->mDeleteBlock(140, 1, true); }), 24);
  h->mDeleteBlock(140, 1, false);
  h->mClose();

  // At the close 1700 of 3800 data bytes were free, 1500 in front and 200 behind block 130, which
  // is enough to compact. Kind and id still find the blocks; an offset noted before the close
  // would be stale.
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  EXPECT_EQ(getBlock(r.get(), 131, 1), std::string(2000, 'e'));
  EXPECT_EQ(getBlock(r.get(), 130, 7), std::string(100, 'c'));
  EXPECT_EQ(sfCode([&] { r->mReserveBlock(150, 0, 10, SFB_RESERVE_DISCARD); }), 5);
  EXPECT_FALSE(r->mHasBlock(131, 1, true));
  EXPECT_TRUE(r->mHasBlock(131, 1, false));
}

TEST(StableFileContainer, KeptContentsAreCopiedWhenABlockGrows) {
  TempDir dir;
  std::string path = dir.path("grow.sf");
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", false, false));
  std::string big(40000, '\0');
  // The pattern repeats after 23 bytes, which fits no power of two, so a copy with a buffer lost,
  // doubled or swapped cannot match. A slip of 4096 bytes, for example, shifts the letters by 2.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('A' + i % 23);
  putBlock(h.get(), 128, 0, big);
  // This block sits directly behind the first one, which therefore cannot grow in place and has to
  // move.
  putBlock(h.get(), 129, 0, "x");
  // Flags of 0 ask for the old contents to be kept. The comparison below covers those 40000 bytes;
  // the 10000 added ones were not written here.
  h->mReserveBlock(128, 0, 50000, 0);
  int e = h->mFindBlock(128, 0);
  EXPECT_EQ(h->m_table[std::size_t(e)].length, 50000u);
  SFB_LockedBlock* b = h->mLockBlock(128, 0, false);
  std::string copied(big.size(), '\0');
  EXPECT_EQ(std::fread(copied.data(), 1, copied.size(), b->file), copied.size());
  h->mUnlockBlock(b, false);
  EXPECT_EQ(copied, big);
}

// A free tail does not count towards the quarter. In the second case 200 + 100 of 1000 bytes are
// free, but the last 100 are cut off at the close and the 200 in front are too few, so nothing
// moves. In the first case 300 of 1000 lie in front, and the file shrinks by them.
struct CompactCase {
  const char* name;
  uint32_t first, second, third;  // lengths; the first block is deleted
  bool deleteThird;
  bool compacts;
};

TEST(StableFileContainer, CloseCompactsOnlyWhenMoreThanAQuarterIsFree) {
  const CompactCase cases[] = {
      {"30 percent free", 300, 600, 100, false, true},
      {"20 percent free and a free tail", 200, 700, 100, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.path("c.sf");
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", false, false));
    putBlock(h.get(), 128, 0, std::string(c.first, 'a'));
    putBlock(h.get(), 129, 0, std::string(c.second, 'b'));
    putBlock(h.get(), 130, 0, std::string(c.third, 'c'));
    h->mDeleteBlock(128, 0, true);
    if (c.deleteThird) h->mDeleteBlock(130, 0, true);
    h->mClose();
    auto f = read_file_bytes(path);
    std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
    int b = r->mFindBlock(129, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(getBlock(r.get(), 129, 0), std::string(c.second, 'b'));
    if (c.compacts) {
      EXPECT_EQ(f.size(), kStart2 + c.second + c.third);
      EXPECT_EQ(r->m_table[std::size_t(b)].offset, kStart2);
      EXPECT_EQ(r->m_table[0].length, c.second + c.third);
      EXPECT_EQ(getBlock(r.get(), 130, 0), std::string(c.third, 'c'));
      // The block that moved is first in the chain; the free place follows
      // the last data block with length 0.
      EXPECT_EQ(r->m_table[0].next, b);
    } else {
      EXPECT_EQ(f.size(), kStart2 + c.first + c.second);
      EXPECT_EQ(r->m_table[std::size_t(b)].offset, kStart2 + c.first);
      EXPECT_EQ(r->m_table[0].length, c.first + c.second);
      // The chain is a ring, so the prev of its first entry is the last one.
      int last = r->m_table[std::size_t(r->m_table[0].next)].prev;
      EXPECT_EQ(r->m_table[std::size_t(last)].kind, SFB_KIND_FREE);
      EXPECT_EQ(r->m_table[std::size_t(last)].length, 0u);
    }
  }
}

// Blocks of 16-bit values viewed in place must start on an even offset:
// asked for, a block gets one wherever it is placed (at the end, in a free
// gap, moved from an odd place), and compaction keeps it there.
TEST(StableFileContainer, EvenBlocksStayOnEvenOffsets) {
  struct Block {
    int kind;
    uint32_t length;
  };
  // A kind of 0 in freedBefore or freedAfter deletes nothing. In the third case the gap runs from
  // +7 to +107; the even block skips a byte and takes +8 to +24. That leaves 84 of 111 bytes free,
  // so the close compacts. The file then ends at +29, not at the +28 that 7 + 1 + 16 + 4 would
  // give, as one more byte of padding is kept.
  struct Case {
    const char* name;
    std::vector<Block> blocks;  // written first, in order
    int freedBefore;            // deleted before the even block is placed
    bool placedOddFirst;        // the block is first written anywhere
    int freedAfter;             // deleted before the close (which compacts)
    uint32_t offset;            // of the even block, after the close
    std::size_t size;           // of the file
  } cases[] = {
      {"at the end after an odd block", {{128, 7}}, 0, false, 0, kStart2 + 8, kStart2 + 24},
      {"at the end after an even block", {{128, 8}}, 0, false, 0, kStart2 + 8, kStart2 + 24},
      {"in a free gap that starts on an odd offset", {{128, 7}, {129, 100}, {131, 4}}, 129, false, 0,
       kStart2 + 8, kStart2 + 29},
      {"moved from an odd offset", {{128, 7}}, 0, true, 0, kStart2 + 8, kStart2 + 24},
      {"compacted over an odd gap", {{128, 7}, {129, 1}}, 0, false, 128, kStart2 + 2, kStart2 + 18},
  };
  const std::string values(16, 'v');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.path("even.sf");
    {
      std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", false, false));
      // The fill letter depends on the kind, so blocks that changed places would be noticed: 128 %
      // 26 is 24 and gives 'y', 129 gives 'z' and 131 gives 'b'.
      for (const Block& b : c.blocks) putBlock(h.get(), b.kind, 0, std::string(b.length, char('a' + b.kind % 26)));
      if (c.freedBefore) h->mDeleteBlock(c.freedBefore, 0, true);
      if (c.placedOddFirst) {
        putBlock(h.get(), 130, 0, values);
        ASSERT_EQ(h->m_table[std::size_t(h->mFindBlock(130, 0))].offset % 2, 1u);
        // The size is the same and only the offset, +7, is unsuitable. Without DISCARD the block
        // has to take its 16 bytes along when it moves.
        h->mReserveBlock(130, 0, uint32_t(values.size()), SFB_RESERVE_EVEN);
      } else {
        h->mReserveBlock(130, 0, uint32_t(values.size()), SFB_RESERVE_EVEN | SFB_RESERVE_DISCARD);
        SFB_BlockLock b(h.get(), h->mLockBlock(130, 0, true));
        ASSERT_EQ(std::fwrite(values.data(), 1, values.size(), b->file), values.size());
        b.unlock(true);
      }
      EXPECT_EQ(h->m_table[std::size_t(h->mFindBlock(130, 0))].offset % 2, 0u);
      // In the last case this frees 7 of 24 bytes, more than a quarter. The one-byte block and the
      // even block close up, and the even one lands at +2 rather than at +1, where the lengths
      // alone would put it.
      if (c.freedAfter) h->mDeleteBlock(c.freedAfter, 0, true);
      h->mClose();
    }
    std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
    EXPECT_EQ(r->m_table[std::size_t(r->mFindBlock(130, 0))].offset, c.offset);
    EXPECT_EQ(getBlock(r.get(), 130, 0), values);
    for (const Block& b : c.blocks)
      if (b.kind != c.freedBefore && b.kind != c.freedAfter) {
        EXPECT_EQ(getBlock(r.get(), b.kind, 0), std::string(b.length, char('a' + b.kind % 26))) << b.kind;
      }
    EXPECT_EQ(read_file_bytes(path).size(), c.size);
  }
}

TEST(StableFileContainer, AFullTableRefusesTheNextBlockAndStaysUnchanged) {
  TempDir dir;
  std::string path = dir.path("full.sf");
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", false, false));
  // The master holds one of the 200 entries, so 199 blocks use up the rest.
  for (uint32_t i = 0; i < 199; ++i) putBlock(h.get(), 200, i, "0123456789");
  // This is a copy of the table, compared byte for byte after the refusal: the check for room has
  // to come before any entry is changed, or the close would save a half-made table.
  auto before = h->m_table;
  std::string text;
  EXPECT_EQ(sfCode([&] { h->mReserveBlock(200, 999, 10, SFB_RESERVE_DISCARD); }, &text), 25);
  EXPECT_EQ(text, "Internal error: block table full.");
  EXPECT_EQ(std::memcmp(before.data(), h->m_table.data(), before.size() * sizeof(SFB_Entry)), 0);
  h->mClose();
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  EXPECT_EQ(getBlock(r.get(), 200, 198), "0123456789");
}

TEST(StableFileContainer, StatusCodesReadAndWriteByTheirTable) {
  // Reviewed is 1, signed 2 and deleted 4, so RS is 3 and RD is 5. Unknown letters read as 0. The
  // sums 6 and 7 have no code and are written as two blanks.
  const std::pair<const char*, int> table[] = {{"  ", 0}, {"R ", 1}, {"S ", 2}, {"RS", 3},
                                               {"D ", 4}, {"RD", 5}, {"XX", 0}};
  for (auto& [code, bits] : table) EXPECT_EQ(sfb_status_bits(code), bits) << code;
  EXPECT_STREQ(sfb_status_code(7), "  ");
  EXPECT_STREQ(sfb_status_code(6), "  ");

  TempDir dir;
  std::string path = dir.path("status.sf");
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", true, false));
    h->mSetStatus(SFB_STATUS_REVIEWED | SFB_STATUS_SIGNED);
  }
  // The handle left its scope without mClose, so its destructor has made the save. The status sits
  // in bytes 28 and 29, followed by a line end. The temporary vector lives until the string has
  // copied its four bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read_file_bytes(path).data()) + 28, 4), "RS\r\n");
  {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), true, false));
    EXPECT_TRUE(h->mIsReviewed());
    EXPECT_TRUE(h->mIsSigned());
    EXPECT_TRUE(h->mIsCFR());
    EXPECT_FALSE(h->mIsDeleted());
    // The new bit joins those already set: 3 and 4 make 7, which has no code. The file therefore
    // gets blanks, although mIsDeleted is true as long as this handle lives.
    h->mSetStatus(SFB_STATUS_DELETED);
    EXPECT_TRUE(h->mIsDeleted());
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read_file_bytes(path).data()) + 28, 4), "  \r\n");
}

TEST(StableFileContainer, MessageHelpersAndTexts) {
  TempDir dir;
  std::string path = dir.path("msg.sf");
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "Experiment 12345 of today", false, false));
  EXPECT_TRUE(h->mMessageStartsWith("Experiment "));
  EXPECT_STREQ(h->mMessageAfter("Experiment "), "12345 of today");
  EXPECT_EQ(h->mMessageAfter("Gel"), nullptr);
  // Digits are read up to the first other character. A prefix that does not match gives 0, which
  // keeps it apart from a matching prefix with no number behind it.
  EXPECT_EQ(h->mMessageNumber("Experiment "), 12345);
  EXPECT_EQ(h->mMessageNumber("Gel"), 0);
  EXPECT_GT(h->mMessageNumber("Experiment 12345 of "), 1600000000);  // no number: now
  EXPECT_THROW(h->mMessageStartsWith(nullptr), CTLException);
  putBlock(h.get(), 128, 3, std::string(40, 'x'));
  std::string text;
  // Each call appends a line to the text. The block took over the single free entry, so it is
  // alone in the ring and names itself, 1, as both neighbours.
  h->mBlockText(text, 0);
  h->mBlockText(text, 1);
  h->mBlockText(text, 2);
  EXPECT_EQ(text,
            "Block[  0]: Master id   0  fmt  0  off  4140 len    40  prv 0  nxt 1\n"
            "Block[  1]: ( 128) id   3  fmt  1  off  4140 len    40  prv 1  nxt 1\n"
            "Block[  2]: Unused id   0  fmt  0  off     0 len     0  prv 0  nxt 0\n");
  EXPECT_EQ(h->mBannerText(),
            "Banner: \n  version Stable File Version 2.0\n  format Intel Format\n"
            "  message Experiment 12345 of today\n");
  // The message is cut to 78 characters, as the read below shows.
  h->mSetMessage(std::string(100, 'M').c_str());
  h->mClose();
  char buf[200];
  sfb_read_message(buf, sizeof buf, path.c_str());
  EXPECT_EQ(std::string(buf), std::string(78, 'M'));
  // The size includes the closing zero, so 6 leaves room for five characters.
  sfb_read_message(buf, 6, path.c_str());
  EXPECT_STREQ(buf, "MMMMM");
  EXPECT_THROW(sfb_read_message(nullptr, 5, path.c_str()), CTLException);
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  EXPECT_EQ(sfCode([&] { r->mSetMessage("x"); }), 5);
}

// A file of the other byte order, made byte by byte: one data block of
// kind 128 holding four bytes.
std::vector<uint8_t> motorolaFile() {
  // After the master come the data block and an empty free place behind it at kStart2 + 4, which
  // name each other as prev and next. These three entries and 197 zeroed ones make up the 200 that
  // the count promises.
  Bytes b;
  b.big = true;
  b.text(header("Stable File Version 2.0", "R ", "Motorola", "from a workstation"));
  b.u32(200);
  b.u16(3).u16(0).u32(0).u32(kStart2).u32(4).u16(0).u16(1);
  b.u16(128).u16(2).u32(9).u32(kStart2).u32(4).u16(2).u16(2);
  b.u16(1).u16(0).u32(0).u32(kStart2 + 4).u32(0).u16(1).u16(1);
  b.zeros(197 * 20);
  b.u32(0xDEADBEEF);
  return b.v;
}

TEST(StableFileContainer, MotorolaFileIsReadAndRewrittenInIntelOrder) {
  TempDir dir;
  std::string path = dir.path("moto.sf");
  writeAll(path, motorolaFile());
  {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
    // The table was turned to Intel order in memory when the file was opened. The block's bytes
    // were not, so its own format still says Motorola and whoever reads numbers from it has to
    // swap them.
    EXPECT_EQ(h->m_byteOrder, SFB_ORDER_INTEL);
    EXPECT_TRUE(h->mIsReviewed());
    EXPECT_STREQ(h->mMessage(), "from a workstation");
    int b = h->mFindBlock(128, 9);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(h->m_table[1].format, SFB_ORDER_MOTOROLA);
    EXPECT_EQ(getBlock(h.get(), 128, 9), "\xDE\xAD\xBE\xEF");
  }
  EXPECT_EQ(read_file_bytes(path), motorolaFile());  // reading changes nothing
  { std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), true, false)); }
  // No block was touched above: opening for update and letting the handle go is enough to rewrite
  // the header and the table in Intel order.
  auto f = read_file_bytes(path);
  ASSERT_EQ(f.size(), kStart2 + 4);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 136),
            header("Stable File Version 2.0", "R ", "Intel", "from a workstation"));
  EXPECT_EQ(le32(f, 136), 200u);
  EntryView e = entryAt(f, 1);
  EXPECT_EQ(e.kind, 128);
  EXPECT_EQ(e.format, 2);  // the block keeps its own byte order
  EXPECT_EQ(e.id, 9u);
  EXPECT_EQ(e.offset, kStart2);
  EXPECT_EQ(e.length, 4u);
  EXPECT_EQ(entryAt(f, 0).length, 4u);
  // The four data bytes are still DE AD BE EF, which read as a little-endian number give
  // 0xEFBEADDE.
  EXPECT_EQ(le32(f, kStart2), 0xEFBEADDEu);
}

// make is a plain function pointer, so the lambdas in the table cannot capture anything. The bytes
// are built when a case runs, not while the table is initialised.
struct DamageCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  int code;
};

std::vector<uint8_t> validFile() { return motorolaFile(); }

// Overwrites bytes in a copy and never lengthens it: at plus the size of b must lie within v, as
// the index is not checked.
std::vector<uint8_t> withBytes(std::vector<uint8_t> v, std::size_t at, Bytes b) {
  for (std::size_t i = 0; i < b.v.size(); ++i) v[at + i] = b.v[i];
  return v;
}
// validFile is big-endian, so numbers patched into it need this builder. In the default order a
// count of 200 would be read as 0xC8000000.
Bytes be() {
  Bytes b;
  b.big = true;
  return b;
}

// Entry 0 starts at 140 and entry 1 at 160; within an entry the offset is at 8, the length at 12,
// prev at 16 and next at 18. Code 1 stands for a file that ends too early, 11 for a table that
// contradicts itself. Indexes have 16 bits, so a count of 70000 is refused as such, while 60000 is
// a possible count but needs 1200000 bytes of table, more than the file has.
const DamageCase kDamage[] = {
    {"short header", [] { auto v = validFile(); v.resize(50); return v; }, 1},
    {"empty file", [] { return std::vector<uint8_t>{}; }, 1},
    {"unknown banner", [] { auto v = validFile(); v[5] = 'X'; return v; }, 6},
    {"unknown byte order",
     [] { return withBytes(validFile(), 32, Bytes().text("Vax")); }, 8},
    {"table cut short", [] { auto v = validFile(); v.resize(1000); return v; }, 1},
    {"no entries", [] { return withBytes(validFile(), 136, be().u32(0)); }, 11},
    {"more entries than indexes", [] { return withBytes(validFile(), 136, be().u32(70000)); }, 11},
    {"count larger than the file", [] { return withBytes(validFile(), 136, be().u32(60000)); }, 1},
    {"data area longer than its blocks",
     [] { return withBytes(validFile(), 140 + 12, be().u32(400)); }, 11},
    {"block offset past the end",
     [] { return withBytes(validFile(), 160 + 8, be().u32(kStart2 + 100000)); }, 11},
    {"broken chain", [] { return withBytes(validFile(), 160 + 16, be().u16(5)); }, 11},
    {"master in the wrong place", [] { return withBytes(validFile(), 140 + 8, be().u32(99)); }, 11},
    {"chain through an unused entry",
     [] { return withBytes(validFile(), 160 + 18, be().u16(7)); }, 11},
};

TEST(StableFileContainer, DamagedFilesGiveTheirCodesAndLeaveNothingBehind) {
  for (const auto& c : kDamage) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.path("bad.sf");
    auto bytes = c.make();
    writeAll(path, bytes);
    // Both modes must give the same code, and the open for update must give it before it writes
    // anything: the file and the directory are compared after both attempts.
    for (bool update : {false, true}) {
      std::string text, detail;
      EXPECT_EQ(sfCode([&] { (void)sfb_open(path.c_str(), update, false); }, &text, &detail),
                c.code);
      EXPECT_EQ(text, CTLSFileException::mCodeText(c.code));
      EXPECT_EQ(detail, path);
    }
    EXPECT_EQ(read_file_bytes(path), bytes);
    EXPECT_EQ(dir.names().size(), 1u);
  }
}

// A raw-data writer that reserves more than it writes at the end of the file
// leaves a file shorter than its table says: it still opens, and its other
// blocks read whole.
TEST(StableFileContainer, ABlockReservedLongerThanWrittenLeavesTheFileReadable) {
  TempDir dir;
  std::string path = dir.path("short.sf");
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", false, false));
    putBlock(h.get(), 128, 0, "dictionary");
    // The table counts 10 + 1000 data bytes, but only 4 of the last block are written and the save
    // does not pad them. The file ends at 4154 instead of 5150.
    h->mReserveBlock(140, 0, 1000, SFB_RESERVE_DISCARD);
    SFB_LockedBlock* b = h->mLockBlock(140, 0, true);
    ASSERT_EQ(std::fwrite("rows", 1, 4, b->file), 4u);
    h->mUnlockBlock(b, true);
  }
  ASSERT_EQ(read_file_bytes(path).size(), kStart2 + 10 + 4);
  for (bool update : {false, true}) {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), update, false));
    EXPECT_EQ(getBlock(h.get(), 128, 0), "dictionary");
    SFB_LockedBlock* b = h->mLockBlock(140, 0, false);
    char rows[1000];
    EXPECT_EQ(std::fread(rows, 1, sizeof rows, b->file), 4u);  // the rest is not there
    h->mUnlockBlock(b, false);
  }
}

TEST(StableFileContainer, OldFormatsAndMissingFilesAreNamed) {
  TempDir dir;
  std::string path = dir.path("old.sf");
  // These 202 characters are more than the 127 that the detail keeps. The second file has 8 bytes,
  // less than a header, and is still named as old with its whole text rather than as cut short.
  std::string head = "copyright = " + std::string(190, 'c');
  writeAll(path, std::vector<uint8_t>(head.begin(), head.end()));
  std::string text, detail;
  EXPECT_EQ(sfCode([&] { (void)sfb_open(path.c_str(), false, false); }, &text, &detail), 30);
  EXPECT_EQ(text, "Old format file");
  EXPECT_EQ(detail, head.substr(0, 127));
  writeAll(path, {'#', 'S', 'F', '-', '1', '.', '0', '\n'});
  EXPECT_EQ(sfCode([&] { (void)sfb_open(path.c_str(), false, false); }, nullptr, &detail), 30);
  EXPECT_EQ(detail, "#SF-1.0\n");
  EXPECT_EQ(sfCode([&] { (void)sfb_open(dir.path("none.sf").c_str(), false, false); }, &text),
            13);
  EXPECT_EQ(text, "File not found.");
  EXPECT_EQ(sfb_errno_code(0), 0);
  EXPECT_EQ(sfb_errno_code(ENOENT), 13);
  EXPECT_EQ(sfb_errno_code(ENOMEM), 10);
  EXPECT_EQ(sfb_errno_code(EACCES), 5);
  EXPECT_EQ(sfb_errno_code(ENOSPC), 4);
  EXPECT_EQ(sfb_errno_code(EMFILE), 16);
  EXPECT_EQ(sfb_errno_code(ENFILE), 16);
  EXPECT_EQ(sfb_errno_code(EIO), 17);
}

TEST(StableFileContainer, BlockDigestsOfTheRegulatedFormat) {
  TempDir dir;
  std::string path = dir.path("cfr.sf");
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", true, false));
    putBlock(h.get(), 128, 0, "abc");
    putBlock(h.get(), 129, 0, "");
    putBlock(h.get(), SFB_KIND_INDEX, 5, "not a data block");
    // The digests are kept in the table entries, so they must be computed before the handle saves
    // the table. The text joins the MD5 sums of "abc" and of the empty block with an underscore;
    // the index block adds none.
    h->mComputeChecksums();
    EXPECT_EQ(h->mChecksumText(),
              "900150983CD24FB0D6963F7D28E17F72_D41D8CD98F00B204E9800998ECF8427E");
  }
  auto f = read_file_bytes(path);
  // The digest of "abc" sits in bytes 20-35 of its 36-byte entry.
  EXPECT_EQ(f[140 + 36 + 20], 0x90);
  EXPECT_EQ(f[140 + 36 + 35], 0x72);
  {
    std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
    EXPECT_NO_THROW(r->mVerifyChecksums());
  }
  // Turns "abc" into "aBc" and leaves the table alone. The file still opens, and the mismatch
  // comes out when mVerifyChecksums is called.
  f[kStart3 + 1] = 'B';
  writeAll(path, f);
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  std::string text;
  EXPECT_EQ(sfCode([&] { r->mVerifyChecksums(); }, &text), 31);
  EXPECT_EQ(text, "Corrupted file: bad checksum");
}

TEST(StableFileContainer, AFailedSaveLeavesThePreviousFileAsItWas) {
  TempDir dir;
  std::string path = dir.path("keep.sf");
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "first", false, false));
    putBlock(h.get(), 128, 0, std::string(5000, 'o'));
  }
  auto before = read_file_bytes(path);
  // Writes of the block fail: the explicit close reports it.
  {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), true, false));
    h->mDeleteBlock(128, 0, true);
    h->mReserveBlock(128, 0, 9000, SFB_RESERVE_DISCARD);
    // The first argument is the fault point to start from, the second the number of failures: -1
    // for no end, 0 for none.
    sfb_inject_write_failures(0, -1);
    EXPECT_EQ(sfCode([&] { h->mCommit(); }), 4);
    sfb_inject_write_failures(0, 0);
    // Writing works again by now, yet the close still gives 4. A failed commit stays with its
    // handle and cannot be closed into a success.
    EXPECT_EQ(sfCode([&] { h->mClose(); }), 4);
  }
  EXPECT_EQ(read_file_bytes(path), before);
  // An exception that unwinds through the handle abandons the save too.
  try {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), true, false));
    putBlock(h.get(), 128, 0, std::string(100, 'n'));
    h->mCommit();
    // The commit has already returned, but it does not replace the old file by itself. A
    // destructor that runs in the normal way completes the save, as in the first block of this
    // test; one that runs during unwinding gives it up.
    throw CTLException("stop");
  } catch (const CTLException&) {
  }
  EXPECT_EQ(read_file_bytes(path), before);
  // The failure of a new file leaves no file at all.
  {
    std::string fresh = dir.path("fresh.sf");
    sfb_inject_write_failures(0, -1);
    EXPECT_EQ(sfCode([&] { (void)sfb_create(fresh.c_str(), 0, "x", false, false); }), 4);
    sfb_inject_write_failures(0, 0);
    // An absent file reads as an empty vector, so the directory count below is what tells no file
    // from an empty one.
    EXPECT_TRUE(read_file_bytes(fresh).empty());
  }
  EXPECT_EQ(dir.names().size(), 1u);
}

TEST(StableFileContainer, AFileWrittenByOneProcessOpensInAnother) {
  TempDir dir;
  std::string path = dir.path("child.sf");
  // Failed assertions in a child process would not reach this one, so the outcome travels as the
  // exit status: 0, or 2 for a short write.
  ASSERT_EQ(exit_status_in_child([&] {
              std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "from the child", true, false));
              h->mReserveBlock(128, 1, 6, SFB_RESERVE_DISCARD);
              SFB_LockedBlock* b = h->mLockBlock(128, 1, true);
              const int rc = std::fwrite("child!", 1, 6, b->file) == 6 ? 0 : 2;
              h->mUnlockBlock(b, true);
              h->mComputeChecksums();
              h->mClose();
              return rc;
            }),
            0);
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  EXPECT_STREQ(r->mMessage(), "from the child");
  EXPECT_NO_THROW(r->mVerifyChecksums());
  EXPECT_EQ(getBlock(r.get(), 128, 1), "child!");
}

TEST(StableFileContainer, MappedFileShowsTheBlocks) {
  TempDir dir;
  std::string path = dir.path("map.sf");
  { std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "m", false, false));
    putBlock(h.get(), 140, 0, "pixels"); }
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  // The view begins at the start of the file, so a block's offset in the table is also its offset
  // in the view. These 4146 bytes are the whole file; asking for one more is refused below.
  const char* view = static_cast<const char*>(r->mMapFile(kStart2 + 6, false));
  EXPECT_EQ(std::string(view + kStart2, 6), "pixels");
  r->mUnmap(const_cast<char*>(view));
  // A view past the end: the file is cut short, whatever else is wrong.
  try {
    r->mMapFile(kStart2 + 7, false);
    ADD_FAILURE() << "a view past the end was made";
  } catch (const CTLSFileException& e) {
    EXPECT_EQ(e.code, SFB_ERR_END_OF_FILE);
  }
  EXPECT_FALSE(r->mCutShort());
  // The handle goes before the file is shortened underneath it. Three of the six data bytes then
  // remain; the file still opens, and mCutShort tells of the loss.
  r.reset();
  ASSERT_EQ(::truncate(path.c_str(), kStart2 + 3), 0);
  EXPECT_TRUE(sfb_open(path.c_str(), false, false)->mCutShort());
}

}  // namespace

namespace {

// A document of raw blocks, and a save that changes it in every way the
// container writes: a block rewritten in place, blocks deleted, a new block
// in freed space, compaction moving blocks down and cutting the tail.
void writeOldDocument(const std::string& path) {
  // The four blocks take 10100 bytes, of which saveNewDocument frees enough to make its close
  // compact.
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "old", false, false));
  putBlock(h.get(), 128, 0, std::string(3000, 'a'));
  putBlock(h.get(), 129, 0, std::string(5000, 'b'));
  putBlock(h.get(), 130, 0, std::string(2000, 'c'));
  putBlock(h.get(), 131, 0, std::string(100, 'd'));
  h->mClose();
}

void saveNewDocument(const std::string& path) {
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), true, false));
  putBlock(h.get(), 129, 0, std::string(5000, 'B'));  // same size: in place
  h->mDeleteBlock(128, 0, true);
  h->mDeleteBlock(130, 0, true);
  // These 500 bytes fit into freed space and leave 4500 of 10100 free. That is more than a
  // quarter, so the close packs the data into 5600 bytes and the file shrinks from 14240 to 9740.
  putBlock(h.get(), 132, 0, std::string(500, 'e'));
  h->mSetMessage("new");
  h->mClose();
}

// What a save must leave alone. Writing a new file and renaming it over the old one would show
// here as a different inode and a lower link count.
struct FileIdentity {
  ino_t inode;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  nlink_t links;
};

FileIdentity identityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mode, st.st_uid, st.st_gid, st.st_nlink};
}

// Giving a file to another user takes root's rights, so the steps that do so depend on this.
bool isRoot() { return ::geteuid() == 0; }
constexpr uid_t kOtherUid = 54321;
constexpr gid_t kOtherGid = 54322;

TEST(StableFileContainer, AnUpdateKeepsTheFileItsOwnerModeAndLinks) {
  TempDir dir;
  std::string path = dir.path("doc.sf"), link = dir.path("link.sf");
  writeOldDocument(path);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  if (isRoot()) {
    ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherGid), 0);
  }
  // If the update put a new file in the place of path, this second name would keep the old
  // contents. Both names are therefore compared after the save.
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  FileIdentity before = identityOf(path);
  saveNewDocument(path);
  FileIdentity after = identityOf(path);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.gid, before.gid);
  EXPECT_EQ(after.links, 2u);
  EXPECT_EQ(read_file_bytes(link), read_file_bytes(path));
  std::unique_ptr<SFB_Handle> r(sfb_open(link.c_str(), false, false));
  EXPECT_STREQ(r->mMessage(), "new");
  EXPECT_EQ(getBlock(r.get(), 129, 0), std::string(5000, 'B'));
  EXPECT_EQ(dir.names().size(), 2u);  // no copy, no journal
}

// In a directory where anyone may make files but only owners may remove or
// replace them, another user with write permission updates the file.
TEST(StableFileContainer, AnotherUserUpdatesAFileInAStickyDirectory) {
  if (!isRoot()) GTEST_SKIP() << "needs root to act as two users";
  TempDir dir;
  // The other user has to pass through the temporary directory to reach the shared one.
  ASSERT_EQ(::chmod(dir.path("").c_str(), 0755), 0);
  std::string shared = dir.path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  // mkdir applies the umask to its mode, so the full permissions and the sticky bit are set
  // separately.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::string path = shared + "/doc.sf";
  writeOldDocument(path);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherGid), 0);
  EXPECT_EQ(exit_status_in_child([&] {
              // The group has to change first, as the process has no right to do so once setuid
              // has given up root. The new user owns neither the file nor the directory, so it may
              // write to the file but not rename or remove it.
              if (::setgid(kOtherGid + 1) != 0 || ::setuid(kOtherUid + 1) != 0) return 2;
              saveNewDocument(path);
              return 0;
            }),
            0);
  EXPECT_EQ(identityOf(path).uid, kOtherUid);
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  EXPECT_STREQ(r->mMessage(), "new");
}

TEST(StableFileContainer, ASecondHandleForUpdateIsRefused) {
  TempDir dir;
  std::string path = dir.path("doc.sf");
  writeOldDocument(path);
  std::unique_ptr<SFB_Handle> first(sfb_open(path.c_str(), true, false));
  putBlock(first.get(), 140, 0, "first");
  std::string text, detail;
  // Clears both strings before each call, so text from an earlier refusal cannot satisfy a later
  // check.
  auto refused = [&](auto&& call) {
    text.clear();
    detail.clear();
    return sfCode(call, &text, &detail);
  };
  EXPECT_EQ(refused([&] { (void)sfb_open(path.c_str(), true, false); }), 5);
  EXPECT_EQ(text, "You do not have permission to perform this operation.");
  EXPECT_NE(detail.find("already open for update"), std::string::npos) << detail;
  EXPECT_EQ(refused([&] { (void)sfb_create(path.c_str(), 0, "again", false, false); }), 5);
  // Another process is refused as well.
  EXPECT_EQ(exit_status_in_child([&] { return sfCode([&] { (void)sfb_open(path.c_str(), true, false); }) == 5 ? 0 : 1; }),
            0);
  // Readers are not held up.
  { std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false)); }
  // mClose ends the claim on the file, although the handle object itself lives until the end of
  // the test. The second open for update depends on it.
  first->mClose();
  std::unique_ptr<SFB_Handle> second(sfb_open(path.c_str(), true, false));
  EXPECT_EQ(getBlock(second.get(), 140, 0), "first");
  putBlock(second.get(), 141, 0, "second");
  second->mClose();
  std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false));
  EXPECT_EQ(getBlock(r.get(), 140, 0), "first");
  EXPECT_EQ(getBlock(r.get(), 141, 0), "second");
}

// Runs the save in a child that dies at fault point `point`; true when it
// died there (false: the save completed).
bool saveKilledAt(int point, const std::function<void()>& save) {
  const int status = exit_status_in_child([&] {
    // Set inside the child, so the parent's own writes are not affected. A death at the point has
    // its own exit status, which keeps it apart from a save that failed for another reason.
    sfb_inject_crash(point);
    save();
    return 0;
  });
  if (status == kSfbCrashStatus) return true;
  EXPECT_EQ(status, 0) << "the save failed at point " << point;
  return false;
}

TEST(StableFileContainer, ASaveKilledAtAnyWriteLeavesTheOldOrTheNewFile) {
  TempDir dir;
  std::string path = dir.path("doc.sf"), link = dir.path("link.sf");
  writeOldDocument(path);
  const auto oldBytes = read_file_bytes(path);
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  const FileIdentity identity = identityOf(path);
  // An undisturbed save supplies the bytes to compare with. This relies on the same calls giving
  // the same file each time, so nothing that varies between runs may be written into it.
  saveNewDocument(path);
  const auto newBytes = read_file_bytes(path);
  ASSERT_NE(newBytes, oldBytes);
  int olds = 0, news = 0, point = 0;
  // Each round kills the save one fault point later, until one gets through. The limit of 1000
  // keeps the loop from running on if that does not happen.
  for (;; ++point) {
    ASSERT_LT(point, 1000) << "the save never completed";
    // The identity checks below need this to refill the existing file: a new file under the same
    // name would have another inode and lose the second link.
    writeAll(path, oldBytes);
    bool killed = saveKilledAt(point, [&] { saveNewDocument(path); });
    // The next open puts the old file back when the save had not finished.
    { std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false)); }
    // Read after the open above, not before it: until then a killed save may have left the file
    // half written.
    auto now = read_file_bytes(path);
    SCOPED_TRACE(testing::Message() << "killed at point " << point);
    ASSERT_TRUE(now == oldBytes || now == newBytes);
    (now == oldBytes ? olds : news) += 1;
    FileIdentity after = identityOf(path);
    EXPECT_EQ(after.inode, identity.inode);
    EXPECT_EQ(after.mode, identity.mode);
    EXPECT_EQ(after.links, 2u);
    EXPECT_EQ(dir.names().size(), 2u);  // the journal is gone
    if (!killed) {
      EXPECT_EQ(now, newBytes);
      break;
    }
  }
  // More than five rounds must end with the old file, which shows that the points really fall
  // inside the save. The round that was not killed supplies at least one new file.
  EXPECT_GT(olds, 5);
  EXPECT_GE(news, 1);
}

TEST(StableFileContainer, ACreationKilledAtAnyWriteLeavesNoFileOrTheNewOne) {
  TempDir dir;
  std::string path = dir.path("new.sf");
  auto create = [&] {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "made", false, false));
    putBlock(h.get(), 128, 0, std::string(700, 'n'));
    h->mClose();
  };
  create();
  const auto newBytes = read_file_bytes(path);
  for (int point = 0;; ++point) {
    ASSERT_LT(point, 1000) << "the creation never completed";
    std::remove(path.c_str());
    bool killed = saveKilledAt(point, create);
    SCOPED_TRACE(testing::Message() << "killed at point " << point);
    int code = sfCode([&] { (void)sfb_open(path.c_str(), false, false); });
    // Code 13 means that there is no file, which only a killed run may leave. -1 means that
    // nothing was thrown, and then the file must be complete.
    if (code == 13) {
      EXPECT_TRUE(killed);
      EXPECT_TRUE(read_file_bytes(path).empty());
    } else {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(read_file_bytes(path), newBytes);
    }
    // A later save of the name finds nothing in its way.
    create();
    EXPECT_EQ(read_file_bytes(path), newBytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"new.sf"});
    if (!killed) break;
  }
}

// Writes that fail (the disk full) at each point in turn: the save reports
// it and the file is the old one, at once or, when even putting it back
// failed, at the next open.
TEST(StableFileContainer, ASaveFailingAtAnyWriteLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir.path("doc.sf");
  writeOldDocument(path);
  const auto oldBytes = read_file_bytes(path);
  const ino_t inode = identityOf(path).inode;
  // A crash point of -1 kills nothing. This save runs through so that the points it passes can be
  // counted, and that count bounds the loop below.
  sfb_inject_crash(-1);
  saveNewDocument(path);
  const int points = sfb_fault_points();
  const auto newBytes = read_file_bytes(path);
  ASSERT_GT(points, 10);
  // With 1 the writes after the failed one work again; with -1 they go on failing.
  for (int failures : {1, -1}) {
    // Counts the points where the save succeeds in spite of the failure. It starts afresh for each
    // of the two settings, and one such point is allowed.
    int saved = 0;
    for (int point = 0; point < points; ++point) {
      SCOPED_TRACE(testing::Message() << failures << " failures from point " << point);
      writeAll(path, oldBytes);
      sfb_inject_write_failures(point, failures);
      int code = sfCode([&] { saveNewDocument(path); });
      // The failures must be off before the file is opened again, since that open may itself have
      // to write to put the old contents back.
      sfb_inject_write_failures(0, 0);
      if (code == -1) {
        // Only the directory's sync after the save was made may fail unheard.
        EXPECT_EQ(read_file_bytes(path), newBytes);
        EXPECT_LE(++saved, 1);
        continue;
      }
      EXPECT_EQ(code, 4);
      { std::unique_ptr<SFB_Handle> r(sfb_open(path.c_str(), false, false)); }
      EXPECT_EQ(read_file_bytes(path), oldBytes);
      EXPECT_EQ(identityOf(path).inode, inode);
      EXPECT_EQ(dir.names().size(), 1u);
    }
  }
}

}  // namespace
