/*
 * Builds files of the old segment format in memory, writes them to a temporary directory and
 * checks what the reader makes of them: rows, version, segment count and the codes for damaged
 * input. The current writer supplies the dictionary and row blocks, which are then wrapped in a
 * text header, a segment count and a table of offsets. The reader opens a file first and then
 * fetches a segment by its number with the caller's dictionary. Two stored sample files are opened
 * as well.
 */
#include "foundation/stable_file_old.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/tests/stable_test_util.h"

using namespace sftest;

namespace {

// The field list below takes its offsets from this struct and the record its size, so a new member
// needs its own field entry and a field count above 2.
struct Item {
  int32_t a;
  float b;
};
Field gItemFields[] = {sf_field(1, SF_slong, offsetof(Item, a), "m_a"),
                       sf_field(2, SF_float, offsetof(Item, b), "m_b")};
Record gItemRecord[] = {sf_record(1000, "Item", sizeof(Item), gItemFields, 2)};
Dictionary gItemDictionary{3, 0, 1000, 1, gItemRecord, "Items"};

// A record block made by the current writer in a memory image.
std::vector<uint8_t> block(bool dictionary) {
  Item items[2] = {{5, 0.5f}, {-6, 2.5f}};
  // With a null path and the last argument true the container lives in memory. The image is
  // reached through the handle, so the return copies the bytes out before the handle is destroyed.
  std::unique_ptr<SFB_Handle> h(sfb_create(nullptr, 0, "m", false, true));
  if (dictionary) h->mWriteDictionary(0, 0, &gItemDictionary);
  else h->mWriteRecords(0, 0, &gItemDictionary, items, 2, 1000);
  return std::vector<uint8_t>(h->m_memImage, h->m_memImage + h->m_imageSize);
}

// An old file: the dictionary as segment 1, the items as segment 2, and up
// to `segments` entries in its table (the others name the items again).
std::vector<uint8_t> oldFile(const std::string& format = "Intel", uint32_t segments = 2,
                             const std::string& eol = "\n") {
  Bytes b;
  b.text("#SF-1.0" + eol + "Version\t1.0" + eol + "Format\t" + format + eol + "#End." + eol);
  auto dict = block(true), data = block(false);
  // The table gets at least two entries, whatever the count says. With 0 or 10001 the file is
  // otherwise complete and the number alone is out of range, while 13 gives 13 real entries.
  uint32_t entries = segments <= 100 ? std::max<uint32_t>(segments, 2) : 2;
  // Offsets count from the start of the file and must be known before the table is written. With
  // the default arguments the header has 39 bytes, the table runs from 43 to 67 and the first
  // segment starts at 67.
  uint32_t table = uint32_t(b.v.size()) + 4;
  uint32_t first = table + entries * 12;
  uint32_t second = first + 8 + uint32_t(dict.size());
  b.u32(segments);
  b.u32(first).u32(8 + uint32_t(dict.size())).u16(1).u16(0);
  for (uint32_t i = 2; i <= entries; ++i)
    b.u32(second).u32(8 + uint32_t(data.size())).u16(uint16_t(i)).u16(0);
  // Eight zero bytes precede the block in both segments. The lengths in the table include them,
  // hence the 8 added to each size.
  b.zeros(8);
  b.v.insert(b.v.end(), dict.begin(), dict.end());
  b.zeros(8);
  b.v.insert(b.v.end(), data.begin(), data.end());
  return b.v;
}

TEST(StableFileOld, SegmentsAreReadWithTheFilesDictionary) {
  TempDir dir;
  std::string path = dir.path("old.sf");
  writeAll(path, oldFile());
  int code = -1;
  SF_OldFilePtr f = sf_open_read(path.c_str(), &code);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(f->version, "1.0");
  EXPECT_EQ(f->nsegments, 2u);
  sf_result result;
  EXPECT_EQ(sf_read_segment(f.get(), &gItemDictionary, &result, 2, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(result.count, 2u);
  auto* items = static_cast<Item*>(result.address);
  EXPECT_EQ(items[1].a, -6);
  EXPECT_EQ(items[1].b, 2.5f);
  EXPECT_EQ(sf_read_segment(f.get(), &gItemDictionary, &result, 9, nullptr, nullptr, nullptr), 2);
  f.reset();
  // A current opener names the old format.
  EXPECT_EQ(sfCode([&] { (void)sfb_open(path.c_str(), false, false); }), 30);
}

// The segment count follows the header's last line end at once; its first
// byte may be a CR (13 segments) or LF (10) that only looks like the rest of
// the line end.
TEST(StableFileOld, EveryLineEndAndSegmentCountOpens) {
  TempDir dir;
  std::string path = dir.path("old.sf");
  for (const std::string eol : {"\n", "\r", "\r\n"}) {
    for (uint32_t segments : {2u, 9u, 10u, 11u, 12u, 13u, 14u, 32u}) {
      SCOPED_TRACE(testing::Message() << "line end " << int(eol[0]) << (eol.size() > 1 ? "+" : "")
                                      << ", " << segments << " segments");
      writeAll(path, oldFile("Intel", segments, eol));
      int code = -1;
      SF_OldFilePtr f = sf_open_read(path.c_str(), &code);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(code, 0);
      EXPECT_EQ(f->nsegments, segments);
      EXPECT_STREQ(f->format, "Intel");
      sf_result result;
      // Reads the last entry, so a table start misjudged by one byte would show up as a wrong
      // number, offset or length.
      ASSERT_EQ(sf_read_segment(f.get(), &gItemDictionary, &result, int(segments), nullptr, nullptr,
                                nullptr),
                0);
      ASSERT_EQ(result.count, 2u);
      EXPECT_EQ(static_cast<Item*>(result.address)[1].a, -6);
      sm_free(result.address, "HA");
    }
  }
}

TEST(StableFileOld, FilesOfOtherWritersOpen) {
  for (const char* name : {"old-13seg.sf", "old-10seg-cr.sf"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(GV_TEST_DATA_DIR) + "/stable/" + name;
    int code = -1;
    SF_OldFilePtr f = sf_open_read(path.c_str(), &code);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(f->version, "1.0");
    EXPECT_EQ(f->nsegments, std::string(name) == "old-13seg.sf" ? 13u : 10u);
    Dictionary* d = sf_dictionary_acquire(f->dictionary.get());
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->nrecs, 0);
    sf_dictionary_release(f->dictionary.get());
  }
}

TEST(StableFileOld, DamagedHeadersGiveTheirCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  auto cut = oldFile();
  // The items come last in the file, so this cut leaves the dictionary whole: the open succeeds
  // and the loss appears when segment 2 is read.
  cut.resize(cut.size() - 20);
  std::vector<uint8_t> notOld = oldFile();
  notOld[1] = 'X';
  const Case cases[] = {
      {"not an old file", notOld, 6},
      {"unknown byte order", oldFile("Vax"), 8},
      {"no segments", oldFile("Intel", 0), 6},
      {"too many segments", oldFile("Intel", 10001), 6},
      {"dictionary cut short", [] {
         auto v = oldFile();
         // The dictionary block starts at byte 75, after 67 bytes of header, count and table and 8
         // zeros, so its first 45 bytes remain.
         v.resize(120);
         return v;
       }(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.path("bad.sf");
    writeAll(path, c.bytes);
    int code = -1;
    EXPECT_EQ(sf_open_read(path.c_str(), &code), nullptr);
    EXPECT_EQ(code, c.code);
  }
  TempDir dir;
  std::string path = dir.path("cut.sf");
  writeAll(path, cut);
  int code = -1;
  SF_OldFilePtr f = sf_open_read(path.c_str(), &code);
  ASSERT_NE(f, nullptr);
  sf_result result;
  EXPECT_EQ(sf_read_segment(f.get(), &gItemDictionary, &result, 2, nullptr, nullptr, nullptr), 1);
  f.reset();
  EXPECT_EQ(sf_open_read(dir.path("none").c_str(), &code), nullptr);
  EXPECT_EQ(code, 13);
}

}  // namespace
