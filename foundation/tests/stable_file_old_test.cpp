#include "foundation/stable_file_old.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file.h"
#include "foundation/tests/stable_test_util.h"

using namespace sftest;

namespace {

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
  std::unique_ptr<SFB_Handle> h(sfb_create(nullptr, 0, "m", false, true));
  if (dictionary) h->mWriteDictionary(0, 0, &gItemDictionary);
  else h->mWriteRecords(0, 0, &gItemDictionary, items, 2, 1000);
  return std::vector<uint8_t>(h->m_memImage, h->m_memImage + h->m_imageSize);
}

std::vector<uint8_t> oldFile(const std::string& format = "Intel", uint32_t segments = 2) {
  Bytes b;
  b.text("#SF-1.0\nVersion\t1.0\nFormat\t" + format + "\n#End.\n");
  auto dict = block(true), data = block(false);
  uint32_t table = uint32_t(b.v.size()) + 4;
  uint32_t first = table + 2 * 12;
  uint32_t second = first + 8 + uint32_t(dict.size());
  b.u32(segments);
  b.u32(first).u32(8 + uint32_t(dict.size())).u16(1).u16(0);
  b.u32(second).u32(8 + uint32_t(data.size())).u16(2).u16(0);
  b.zeros(8);
  b.v.insert(b.v.end(), dict.begin(), dict.end());
  b.zeros(8);
  b.v.insert(b.v.end(), data.begin(), data.end());
  return b.v;
}

TEST(StableFileOld, SegmentsAreReadWithTheFilesDictionary) {
  TempDir dir;
  std::string path = dir.file("old.sf");
  writeAll(path, oldFile());
  int code = -1;
  SF_OldFile* f = sf_open_read(path.c_str(), &code);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(f->version, "1.0");
  EXPECT_EQ(f->nsegments, 2u);
  sf_result result;
  EXPECT_EQ(sf_read_segment(f, &gItemDictionary, &result, 2, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(result.count, 2u);
  auto* items = static_cast<Item*>(result.address);
  EXPECT_EQ(items[1].a, -6);
  EXPECT_EQ(items[1].b, 2.5f);
  EXPECT_EQ(sf_read_segment(f, &gItemDictionary, &result, 9, nullptr, nullptr, nullptr), 2);
  sf_close_read(f);
  // A current opener names the old format.
  EXPECT_EQ(sfCode([&] { delete sfb_open(path.c_str(), false, false); }), 30);
}

TEST(StableFileOld, DamagedHeadersGiveTheirCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  auto cut = oldFile();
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
         v.resize(120);
         return v;
       }(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("bad.sf");
    writeAll(path, c.bytes);
    int code = -1;
    EXPECT_EQ(sf_open_read(path.c_str(), &code), nullptr);
    EXPECT_EQ(code, c.code);
  }
  TempDir dir;
  std::string path = dir.file("cut.sf");
  writeAll(path, cut);
  int code = -1;
  SF_OldFile* f = sf_open_read(path.c_str(), &code);
  ASSERT_NE(f, nullptr);
  sf_result result;
  EXPECT_EQ(sf_read_segment(f, &gItemDictionary, &result, 2, nullptr, nullptr, nullptr), 1);
  sf_close_read(f);
  EXPECT_EQ(sf_open_read(dir.file("none").c_str(), &code), nullptr);
  EXPECT_EQ(code, 13);
}

}  // namespace
