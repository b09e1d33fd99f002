// A spot-match block laid out as the 32-bit program that first wrote these
// files laid it out (its object headers and padding in place) reads into
// the same lists: the reader goes by the stored dictionary.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file.h"
#include "foundation/stable_file_io.h"
#include "matching/spot_match_io.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"

namespace {

// Field number of the words the old layout holds that nothing reads.
constexpr uint16_t kSmolUnread = 99;

// The pointers in these structs have the size of the machine running the test, but are stored in
// four bytes. This one therefore takes 12 bytes in the file: heap word, pointer and length.
struct SmolString {
  uint32_t heap;
  char* m_buffer;
  uint32_t m_length;
};
// Stored offsets: the header fills 0 to 7, the ids sit at 8 and 16, and the reserve count at 24.
// Two bytes of padding put the pointer at 28, then come flags at 32, name at 36 and clock at 48.
// The end at 52 is rounded up to 56 for the 8-byte ids.
struct SmolList {
  uint32_t header[2];
  int64_t m_gspIdA, m_gspIdB;
  int16_t m_reserveCount;
  SpotMatch* m_matches;
  int16_t m_flags;
  SmolString m_matchSettingsName;
  uint32_t m_last_edit_clock;
};
struct SmolListPtr {
  SmolList* list;
};
struct SmolVector {
  SmolListPtr* m_mmvectorList;
  int32_t m_mmvectorUsed, m_mmvectorAvail;
  uint32_t tail;
};
// The 24 header words take 96 bytes, so the reserve count is stored at 96, the vector pointer at
// 100, and the record is 104 bytes long.
struct SmolManager {
  uint32_t header[24];
  uint32_t m_reserveCount;
  SmolVector* m_matchLists;
};

// Offset and stored name come from the same member, so they cannot drift apart. The ## before
// __VA_ARGS__ drops the comma when no further arguments are given.
#define SMOL(id, kind, type, member, ...) sf_field(id, kind, offsetof(type, member), #member, ##__VA_ARGS__)
Field gSmolMatch[] = {
    SMOL(1, SF_sshort, SpotMatch, m_spotInB), SMOL(2, SF_sshort, SpotMatch, m_aggrInB),
    SMOL(3, SF_sshort, SpotMatch, m_score),   SMOL(4, SF_enum, SpotMatch, m_status, 1, nullptr, 4),
    SMOL(5, SF_sshort, SpotMatch, m_spotInA), SMOL(6, SF_sshort, SpotMatch, m_aggrInA),
};
// The unread word is listed all the same, so that it is part of the stored record and the fields
// after it keep their old places.
Field gSmolString[] = {
    sf_field(kSmolUnread, SF_ulong, offsetof(SmolString, heap), "heap"),
    SMOL(1, SF_string, SmolString, m_buffer),
    SMOL(2, SF_ulong, SmolString, m_length),
};
// The pointer to the entries names field 3, the reserve count, as its length, so a list with count
// 0 may have a null pointer.
Field gSmolList[] = {
    sf_field(kSmolUnread, SF_ulong, offsetof(SmolList, header), "header", 2),
    SMOL(1, SF_slong_8, SmolList, m_gspIdA),
    SMOL(2, SF_slong_8, SmolList, m_gspIdB),
    SMOL(3, SF_sshort, SmolList, m_reserveCount),
    sf_pointer_field(4, offsetof(SmolList, m_matches), "m_matches", 1900, 3),
    SMOL(5, SF_sshort, SmolList, m_flags),
    SMOL(6, 131, SmolList, m_matchSettingsName),
    SMOL(7, SF_ulong, SmolList, m_last_edit_clock),
};
Field gSmolListPtr[] = {sf_pointer_field(1, 0, "SpotMatchListPtr", 1920, 0, 1)};
// The length of the pointer array is field 2, the used count, and not the available one; the slots
// beyond it do not exist in this test.
Field gSmolVector[] = {
    sf_pointer_field(1, offsetof(SmolVector, m_mmvectorList), "m_mmvectorList", 1921, 2),
    SMOL(2, SF_slong, SmolVector, m_mmvectorUsed),
    SMOL(3, SF_slong, SmolVector, m_mmvectorAvail),
    sf_field(kSmolUnread, SF_ulong, offsetof(SmolVector, tail), "tail"),
};
Field gSmolManager[] = {
    sf_field(kSmolUnread, SF_ulong, offsetof(SmolManager, header), "header", 24),
    SMOL(1, SF_ulong, SmolManager, m_reserveCount),
    sf_pointer_field(2, offsetof(SmolManager, m_matchLists), "m_matchLists", 1922, 0, 1),
};
#undef SMOL

// Serves for writing alone, which is why it has no records to allocate.
class SmolIO : public CStableFileIO {
 public:
  // The base constructor cannot reach this class's override, so the registration is called here,
  // where the virtual call resolves to the function below.
  SmolIO() { mRegisterRecordTypes(); }
  void mRegisterRecordTypes() override {
    m_dictionary->type = 1301;
    m_dictionary->version = 1000;
    m_dictionary->name = "SpotMatch";
    // The last number of each record has to equal the length of its field table.
    static const Record types[] = {
        sf_record(1900, "SpotMatch", sizeof(SpotMatch), gSmolMatch, 6),
        sf_record(1920, "SpotMatchList", sizeof(SmolList), gSmolList, 8),
        sf_record(1921, "SpotMatchListPtr", sizeof(SmolListPtr), gSmolListPtr, 1),
        sf_record(1922, "SpotMatchListPtrMvec", sizeof(SmolVector), gSmolVector, 4),
        sf_record(1930, "SpotMatchListManager", sizeof(SmolManager), gSmolManager, 3),
        sf_record(131, "mm_string", sizeof(SmolString), gSmolString, 3),
    };
    for (const Record& r : types) mAddRecordType(&r);
  }
  void* mAllocateRecords() override { return nullptr; }
};

using SpotMatchOldLayout = MatchMemoryTest;

TEST_F(SpotMatchOldLayout, AFileWithTheOldLayoutReadsIntoTheSameLists) {
  std::vector<SpotMatch> entries(1200);
  // Needed because a zeroed entry would read as matched to spot 0 in both directions.
  for (SpotMatch& e : entries) e.mReset();
  // Writes both halves of a pair by hand, as no list object is involved: the partner, kind and
  // score go into entry i, the way back into entry j.
  auto pair = [&entries](int i, int j, SpotMatchKind kind, int16_t score) {
    entries[std::size_t(i)].m_spotInB = int16_t(j);
    entries[std::size_t(i)].m_status = kind;
    entries[std::size_t(i)].m_score = score;
    entries[std::size_t(j)].m_spotInA = int16_t(i);
  };
  pair(4, 9, SPOT_MATCH_LANDMARK, 0);
  pair(1100, 3, SPOT_MATCH_AUTOMATIC, 3);
  char name[] = "Default Match Settings";
  SmolList lists[2] = {};
  // The first list carries junk in its header and heap words, which must not disturb reading; 22
  // is the length of the name. The second has neither entries nor a name.
  lists[0] = {{0xDEAD, 0xBEEF}, 77, -3, 1200, entries.data(), 1, {0x1234, name, 22}, 1765800000u};
  lists[1] = {{0, 0}, -3, 77, 0, nullptr, 5, {0, nullptr, 0}, 0};
  SmolListPtr pointers[2] = {{&lists[0]}, {&lists[1]}};
  SmolVector vector{pointers, 2, 9, 0};
  SmolManager root{};
  root.m_reserveCount = 1200;
  root.m_matchLists = &vector;

  const std::string path = scratch_.path("old.sf");
  {
    SmolIO io;
    io.mOpen(path.c_str(), false, 4, "Old experiment", false);
    io.mWrite(130, 131, &root, 1930);
    io.mCommit();
    io.mClose();
  }
  // The stored layout is the old one.
  {
    // Checks the file before it is read back. Had it been written with this machine's own layout,
    // the rest of the test would pass without proving anything about the old one.
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
    h->mReadDictionary(130, 0);
    Dictionary* d = h->mFileDictionary();
    const std::pair<int, uint32_t> sizes[] = {{1900, 16}, {1920, 56}, {1921, 4}, {1922, 16}, {1930, 104}, {131, 12}};
    for (auto [type, size] : sizes) EXPECT_EQ(sf_find_record(d, type)->size, size) << type;
    const int32_t offsets[] = {8, 16, 24, 28, 32, 36, 48};
    for (uint16_t id = 1; id <= 7; ++id)
      EXPECT_EQ(sf_find_field(sf_find_record(d, 1920), id)->offset, offsets[id - 1]) << id;
    EXPECT_EQ(sf_find_field(sf_find_record(d, 1930), 1)->offset, 96);
    EXPECT_EQ(sf_find_field(sf_find_record(d, 1930), 2)->offset, 100);
    h->mDropFileDictionary();
  }

  // Registers no record types of its own, so the list types have to be brought in by the manager's
  // mRead.
  struct ExperimentIO : CStableFileIO {
    void mRegisterRecordTypes() override {}
    void* mAllocateRecords() override { return nullptr; }
  } experiment;
  experiment.mOpen(path.c_str(), true, 0, nullptr, false);
  SpotMatchListManager manager(10);
  manager.mRead(&experiment, 130, 131);
  experiment.mClose();
  // The stored reserve count replaces the one the manager was built with.
  EXPECT_EQ(manager.mGetReserveCount(), 1200u);
  ASSERT_EQ(manager.mGetListCount(), 2);
  const SpotMatchList& a = *manager.mGetListAt(0);
  EXPECT_EQ(a.m_gspIdA, 77);
  EXPECT_EQ(a.m_gspIdB, -3);
  EXPECT_EQ(a.m_flags, 1);
  EXPECT_EQ(a.m_last_edit_clock, 1765800000u);
  EXPECT_STREQ(a.mGetMatchSettingsName(), "Default Match Settings");
  ASSERT_EQ(a.mGetCount(), 1200);
  EXPECT_EQ(a.mGetMatch(4), 9);
  EXPECT_TRUE(a.mIsLandmark(4));
  EXPECT_EQ(a.mGetReverseMatch(3), 1100);
  EXPECT_EQ(a.mGetScore(1100), 3);
  EXPECT_EQ(a.mGetMatch(5), -1);
  const SpotMatchList& b = *manager.mGetListAt(1);
  EXPECT_EQ(b.m_gspIdA, -3);
  EXPECT_EQ(b.m_flags, 5);
  // A stored count of 0 stays 0, although a newly created list gets at least 1000 entries, and a
  // null name reads as an empty string.
  EXPECT_EQ(b.mGetCount(), 0);
  EXPECT_STREQ(b.mGetMatchSettingsName(), "");
  // The stored vector said room for 9 but holds 2: lists added after the
  // read get room of their own.
  for (int k = 0; k < 5; ++k) manager.mGetList(100 + k, 1, SPOT_MATCH_LIST_CREATE);
  EXPECT_EQ(manager.mGetListCount(), 7);
  EXPECT_EQ(manager.mGetListAt(6)->m_gspIdA, 104);
  // A list read without entries grows like any other.
  manager.mResizeAll(1300);
  EXPECT_EQ(manager.mGetListAt(1)->mGetCount(), 1300);
}

}  // namespace
