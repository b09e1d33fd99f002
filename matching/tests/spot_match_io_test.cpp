/*
 * Writes lists of spot matches into a stable file, reads them back into another manager and
 * compares the two. A small experiment IO supplies the open file, and its own records go before
 * those of the matches, as save() and load() do in the same order. Further tests inspect the
 * stored dictionary, pass missing arguments, and feed in lists with broken links or randomly
 * changed bytes. What must hold after a read is that the two sides of a list are inverse and that
 * the manager can still be used.
 */
#include "matching/spot_match_io.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_io.h"
#include "matching/spot_match_list.h"
#include "matching/tests/match_memory_fixture.h"
#include "testing/file_text.h"

namespace {

// The experiment's own records 128 and 129, which come before the matches.
struct SmioExperimentRoot {
  int32_t number;
};
Field gSmioExperimentFields[] = {
    sf_field(1, SF_slong, offsetof(SmioExperimentRoot, number), "m_number"),
};

// The least an experiment must provide to stand in as the outer file: one record type of its own,
// the built-in types, and memory for what is read. Records read through it live until the object
// is destroyed.
class SmioExperimentIO : public CStableFileIO {
 public:
  // A virtual call in a constructor reaches this class's own version, which is the one wanted
  // here.
  SmioExperimentIO() { mRegisterRecordTypes(); }
  ~SmioExperimentIO() {
    for (void* p : blocks) std::free(p);
  }
  void mRegisterRecordTypes() override {
    m_dictionary->type = 1300;
    m_dictionary->version = 1000;
    m_dictionary->name = "Test experiment";
    static const Record root =
        sf_record(1000, "Experiment", sizeof(SmioExperimentRoot), gSmioExperimentFields, 1);
    mAddRecordType(&root);
    mRegisterBuiltinTypes();
  }
  void* mAllocateRecords() override {
    // At least one byte is requested, because calloc may return null for a size of zero, which
    // would look like a failed allocation.
    void* p = std::calloc(1, m_recordBytes ? m_recordBytes : 1);
    if (p) blocks.push_back(p);
    return p;
  }
  // Owns the blocks given out for reading; the destructor frees them, so m_result.address must not
  // be used after the IO is gone.
  std::vector<void*> blocks;
};

class SpotMatchRecords : public MatchMemoryTest {
 protected:
  std::string path(const char* name) { return scratch_.path(name); }

  // The experiment's records must be written first, then the matches through the same open file,
  // and the commit must come before the close.
  void save(SpotMatchListManager& manager, const std::string& file) {
    SmioExperimentIO io;
    io.mOpen(file.c_str(), false, 4, "Test experiment", false);
    SmioExperimentRoot root{42};
    io.mWrite(128, 129, &root, 1000);
    manager.mWrite(&io, kSpotMatchDictionaryRecord, kSpotMatchDataRecord);
    io.mCommit();
    io.mClose();
  }

  // An exception from the reading passes through to the caller, which the test of damaged records
  // relies on. The ASSERT leaves only this function, not the test that called it.
  void load(SpotMatchListManager& manager, const std::string& file) {
    SmioExperimentIO io;
    io.mOpen(file.c_str(), true, 0, nullptr, false);
    io.mRead(128, 129);
    ASSERT_EQ(static_cast<SmioExperimentRoot*>(io.m_result.address)->number, 42);
    manager.mRead(&io, kSpotMatchDictionaryRecord, kSpotMatchDataRecord);
    io.mClose();
  }

  // Lists of every shape: a long one, one with a settings name, one of
  // crossed landmarks, one without matches.
  void fill(SpotMatchListManager& manager) {
    // The seed is fixed, but the order in which the arguments below are evaluated is left to the
    // compiler. That does no harm, because the lists read are compared with the lists written in
    // the same run.
    std::mt19937 random(7);
    // The first id does not fit in 32 bits and the second is negative, so a shortened or unsigned
    // id would show up.
    SpotMatchList* a = manager.mGetList(1000000000001LL, -5, SPOT_MATCH_LIST_CREATE);
    // 32767 is the largest signed 16-bit value. The indices drawn below run from 0 to 32766 and so
    // stay inside the list.
    a->mResize(32767);
    for (int k = 0; k < 5000; ++k)
      a->mSetMatch(int(random() % 32767), int(random() % 32767), int(random() % 7),
                   int(random() % 2000));
    a->m_matches[17].m_aggrInB = 3;  // kept as stored
    a->mSetMatchSettingsName("Default Match Settings");
    a->m_last_edit_clock = 1765800000u;
    // The same two ids in the opposite order make a separate list, so the order of the pair must
    // survive as well.
    SpotMatchList* b = manager.mGetList(-5, 1000000000001LL, SPOT_MATCH_LIST_CROSSED_LANDMARKS);
    b->mSetMatch(0, 999, SPOT_MATCH_LANDMARK, 0);
    manager.mGetList(3, 4, SPOT_MATCH_LIST_CREATE);
    manager.mResizeAll(1200);
  }
};

void expectSameLists(SpotMatchListManager& read, SpotMatchListManager& written) {
  EXPECT_EQ(read.mGetReserveCount(), written.mGetReserveCount());
  ASSERT_EQ(read.mGetListCount(), written.mGetListCount());
  for (int k = 0; k < written.mGetListCount(); ++k) {
    SCOPED_TRACE(k);
    const SpotMatchList& r = *read.mGetListAt(k);
    const SpotMatchList& w = *written.mGetListAt(k);
    // The stored list has no field for its owner, so reading must set it to the new manager.
    EXPECT_EQ(r.m_owner, &read);
    EXPECT_EQ(r.m_gspIdA, w.m_gspIdA);
    EXPECT_EQ(r.m_gspIdB, w.m_gspIdB);
    EXPECT_EQ(r.m_flags, w.m_flags);
    EXPECT_EQ(r.m_last_edit_clock, w.m_last_edit_clock);
    EXPECT_STREQ(r.mGetMatchSettingsName(), w.mGetMatchSettingsName());
    // The string comparison stops at the first zero byte; the stored length is a field of its own
    // and has to agree too.
    EXPECT_EQ(r.m_matchSettingsName.m_length, w.m_matchSettingsName.m_length);
    // The loop below indexes both lists by one count, so a mismatch has to end the comparison
    // here.
    ASSERT_EQ(r.mGetCount(), w.mGetCount());
    // Differences are counted and reported once, since a list may have tens of thousands of
    // entries.
    int differing = 0;
    for (int i = 0; i < w.mGetCount(); ++i) {
      const SpotMatch &x = r.m_matches[i], &y = w.m_matches[i];
      differing += x.m_spotInB != y.m_spotInB || x.m_aggrInB != y.m_aggrInB ||
                   x.m_score != y.m_score || x.m_status != y.m_status ||
                   x.m_spotInA != y.m_spotInA || x.m_aggrInA != y.m_aggrInA;
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(SpotMatchRecords, ListsComeBackInOrderWithEveryEntryNameAndClock) {
  SpotMatchListManager written(10);
  fill(written);
  save(written, path("experiment.sf"));

  SpotMatchListManager read(10);
  read.mGetList(8, 9, SPOT_MATCH_LIST_CREATE);  // replaced by what is read
  // A block right behind the heap: the read must grow it elsewhere.
  ASSERT_NE(qvm_alloc("test", "behind the heap", 4096), nullptr);
  // Kept to prove that the heap really moved. The lists hold pointers into it, so they must be
  // correct for the new base and not the old.
  const char* before = read.mHeap()->base;
  load(read, path("experiment.sf"));
  EXPECT_NE(read.mHeap()->base, before);
  expectSameLists(read, written);

  // The lists read work as lists: they grow, edit and save again.
  SpotMatchList* a = read.mGetList(1000000000001LL, -5, 0);
  ASSERT_NE(a, nullptr);
  a->mSetMatch(1, 2, SPOT_MATCH_MANUAL, 0);
  a->mSetMatchSettingsName("Other");
  // Adding a list and resizing can move the heap, so the pointer taken above is not used from here
  // on.
  read.mGetList(6, 7, SPOT_MATCH_LIST_CREATE);
  read.mResizeAll(1500);
  save(read, path("again.sf"));
  SpotMatchListManager third(10);
  load(third, path("again.sf"));
  // The second file is compared with the edited manager, because the first one written lacks the
  // new match, name and list.
  expectSameLists(third, read);
}

TEST_F(SpotMatchRecords, AnEmptyManagerRoundTrips) {
  SpotMatchListManager written(10);
  save(written, path("empty.sf"));
  SpotMatchListManager read(10);
  load(read, path("empty.sf"));
  EXPECT_EQ(read.mGetListCount(), 0);
  EXPECT_EQ(read.mGetReserveCount(), 10u);
  EXPECT_NE(read.mGetList(1, 2, SPOT_MATCH_LIST_CREATE), nullptr);
}

struct FieldRow {
  uint16_t id;
  const char* name;
  uint16_t kind;
  uint32_t offset;
};

TEST_F(SpotMatchRecords, TheDictionaryDescribesTheSchema) {
  SpotMatchListManager manager(10);
  SmioExperimentIO experiment;
  experiment.mOpen(path("dictionary.sf").c_str(), false, 4, "Test experiment", false);
  {
    // The IO is built here just to look at its type table, and the braces end its life before the
    // manager writes to the same file.
    SpotMatchIO io(&experiment, &manager);
    const int order[] = {1900, 1920, 1921, 1922, 1930, 140, 141, 100};
    // The position in the table is checked as well as the presence: the match types come first,
    // the built-in string and symbol types after them.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(io.m_recordTypes[k].type, order[k]);
    EXPECT_FALSE(io.mIsHeapType(1920));
    EXPECT_FALSE(io.mIsHeapType(1922));
    EXPECT_FALSE(io.mIsHeapType(1930));
    EXPECT_TRUE(io.mIsHeapType(1900));
    EXPECT_TRUE(io.mIsHeapType(1921));
    EXPECT_TRUE(io.mIsHeapType(SF_string_data));
  }
  manager.mGetList(1, 2, SPOT_MATCH_LIST_CREATE);
  manager.mWrite(&experiment, 130, 131);
  experiment.mCommit();
  experiment.mClose();

  // The file is opened again below the level of SpotMatchIO, so the checks see what was stored and
  // not the tables in memory.
  std::unique_ptr<SFB_Handle> h(sfb_open(path("dictionary.sf").c_str(), false, false));
  h->mReadDictionary(130, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  // The matches have a dictionary of their own, 1301, beside the 1300 of the experiment in the
  // same file.
  EXPECT_EQ(d->type, 1301);
  EXPECT_EQ(d->version, 1000);
  EXPECT_STREQ(d->name, "SpotMatch");
  // One expected record type with its fields in stored order. Offsets include padding: in 1900 the
  // 2-byte m_score at 4 is followed by m_status at 8, leaving bytes 6 and 7 unused. In 1920 the
  // name text takes 8 bytes from 28, so the clock starts at 36 and the size is 40.
  struct Type {
    uint16_t type;
    const char* name;
    uint32_t size;
    std::vector<FieldRow> fields;
  };
  // Enumerations are stored as the unsigned kind of their size; pointers
  // take 32 bits and the name text its pointer and length.
  const Type types[] = {
      {1900, "SpotMatch", 16,
       {{1, "m_spotInB", SF_sshort, 0}, {2, "m_aggrInB", SF_sshort, 2}, {3, "m_score", SF_sshort, 4},
        {4, "m_status", SF_ulong, 8}, {5, "m_spotInA", SF_sshort, 12},
        {6, "m_aggrInA", SF_sshort, 14}}},
      {1920, "SpotMatchList", 40,
       {{1, "m_gspIdA", SF_slong_8, 0}, {2, "m_gspIdB", SF_slong_8, 8},
        {3, "m_reserveCount", SF_sshort, 16}, {4, "m_matches", SF_pointer, 20},
        {5, "m_flags", SF_sshort, 24}, {6, "m_matchSettingsName", 131, 28},
        {7, "m_last_edit_clock", SF_ulong, 36}}},
      {1921, "SpotMatchListPtr", 4, {{1, "SpotMatchListPtr", SF_pointer, 0}}},
      {1922, "SpotMatchListPtrMvec", 12,
       {{1, "m_mmvectorList", SF_pointer, 0}, {2, "m_mmvectorUsed", SF_slong, 4},
        {3, "m_mmvectorAvail", SF_slong, 8}}},
      {1930, "SpotMatchListManager", 8,
       {{1, "m_reserveCount", SF_ulong, 0}, {2, "m_matchLists", SF_pointer, 4}}},
  };
  for (const Type& t : types) {
    SCOPED_TRACE(t.name);
    Record* r = sf_find_record(d, t.type);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, t.name);
    EXPECT_EQ(r->version, 1000);
    EXPECT_EQ(r->size, t.size);
    // The field loop indexes r->fields by the expected count, so the counts must agree first.
    ASSERT_EQ(r->nfields, t.fields.size());
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      const Field& f = r->fields[i];
      EXPECT_EQ(f.ID, t.fields[i].id);
      EXPECT_STREQ(f.name, t.fields[i].name);
      EXPECT_EQ(f.type, t.fields[i].kind);
      EXPECT_EQ(f.count, 1u);
      EXPECT_EQ(uint32_t(f.offset), t.fields[i].offset);
    }
  }
  // The pointers form a chain from manager to entries: 1930, 1922, 1921, 1920, 1900. alloc_used_id
  // names the field that holds the element count, 3 being m_reserveCount here and 2 being
  // m_mmvectorUsed in the vector.
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1920), 4)->pointer_type, 1900);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1920), 4)->alloc_used_id, 3);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1922), 1)->pointer_type, 1921);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1922), 1)->alloc_used_id, 2);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1921), 1)->pointer_type, 1920);
  EXPECT_EQ(sf_find_field(sf_find_record(d, 1930), 2)->pointer_type, 1922);
  ASSERT_NE(sf_find_record(d, 140), nullptr);
  EXPECT_STREQ(sf_find_record(d, 140)->name, "CGspSymbolFormat");
  ASSERT_NE(sf_find_record(d, 141), nullptr);
  EXPECT_STREQ(sf_find_record(d, 141)->name, "CGspSymbolFormatPtr");
  h->mDropFileDictionary();
}

TEST_F(SpotMatchRecords, MissingArgumentsAreRefused) {
  SpotMatchListManager manager(10);
  SmioExperimentIO closed;
  // The plus sign turns the lambda into a plain function pointer, which gives the braced list an
  // element type that can be deduced.
  for (auto make : {+[](CStableFileIO* e, SpotMatchListManager* m) { SpotMatchIO io(e, m); }}) {
    try {
      make(&closed, &manager);  // an experiment IO without an open file
      FAIL();
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), "HA");
    }
    try {
      make(nullptr, &manager);
      FAIL();
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), "HA");
    }
    try {
      make(&closed, nullptr);
      FAIL();
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), "HA");
    }
  }
}

// Links that do not link back (a file written by something else) are
// cleared as the lists are read.
TEST_F(SpotMatchRecords, BrokenLinksOfAStoredListAreCleared) {
  SpotMatchListManager written(10);
  SpotMatchList* list = written.mGetList(1, 2, SPOT_MATCH_LIST_CREATE);
  list->mSetMatch(1, 2, SPOT_MATCH_AUTOMATIC, 3);
  list->mSetMatch(3, 4, SPOT_MATCH_AUTOMATIC, 3);
  // Written straight into the entry, because mSetMatch() would update both sides. Entry 5 now
  // claims 4, whose reverse link names 3, so 5 is cleared and the pair 3 and 4 stays.
  list->m_matches[5].m_spotInB = 4;     // 4 links back to 3
  list->m_matches[6].m_spotInA = 30000; // outside the list
  list->m_matches[7].m_spotInB = -9;
  save(written, path("broken.sf"));
  SpotMatchListManager read(10);
  load(read, path("broken.sf"));
  const SpotMatchList& r = *read.mGetListAt(0);
  EXPECT_EQ(r.mGetMatch(1), 2);
  EXPECT_EQ(r.mGetMatch(3), 4);
  EXPECT_EQ(r.mGetReverseMatch(4), 3);
  EXPECT_EQ(r.mGetMatch(5), -1);
  // A cleared entry reads as score 999, not as the score it had been stored with.
  EXPECT_EQ(r.mGetScore(5), 999);
  EXPECT_EQ(r.mGetReverseMatch(6), -1);
  EXPECT_EQ(r.mGetMatch(7), -1);
}

// Bytes of either record changed at random: the read fails with a
// stable-file code and leaves an empty, usable manager, or it succeeds
// with lists whose two sides are inverse. The sanitizers watch the rest.
TEST_F(SpotMatchRecords, DamagedRecordsFailWithTheirCodeAndNeverCrash) {
  SpotMatchListManager written(10);
  SpotMatchList* a = written.mGetList(11, 12, SPOT_MATCH_LIST_CREATE);
  // Each spot i is matched with 39 - i, so 0 goes with 39 and 1 with 38, and a mixed-up direction
  // or offset is not hidden by equal indices.
  for (int i = 0; i < 40; ++i) a->mSetMatch(i, 39 - i, SPOT_MATCH_AUTOMATIC, 3);
  a->mSetMatchSettingsName("Default Match Settings");
  written.mGetList(12, 11, SPOT_MATCH_LIST_CREATE)->mSetMatch(5, 6, SPOT_MATCH_MANUAL, 0);
  save(written, path("good.sf"));
  const std::vector<uint8_t> good = read_file_bytes(path("good.sf"));
  std::unique_ptr<SFB_Handle> h(sfb_open(path("good.sf").c_str(), false, false));
  struct Span {
    uint32_t offset, length;
  };
  std::vector<Span> spans;
  for (int kind : {130, 131}) {
    const int at = h->mFindBlock(kind, 0);
    ASSERT_GE(at, 0);
    // Position and length of the two match records in the file. Changes are confined to them, so
    // the experiment's own records stay readable.
    spans.push_back({h->m_table[std::size_t(at)].offset, h->m_table[std::size_t(at)].length});
  }
  // Closes the good file; from here on the bytes in memory are the source of the damaged copies.
  h.reset();

  std::mt19937 random(99);
  int failed = 0, read = 0;
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> bytes = good;
    // Even rounds damage record 130 and odd rounds 131, 300 rounds for each.
    const Span& s = spans[std::size_t(round % 2)];
    const int changes = 1 + int(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = s.offset + random() % s.length;
      // About two changes in three put in a random byte, the others flip a single bit. A random
      // byte can equal the old one, so a round may leave the file as it was.
      bytes[at] = random() % 3 ? uint8_t(random()) : uint8_t(bytes[at] ^ (1u << (random() % 8)));
    }
    const std::string damaged = path("damaged.sf");
    ASSERT_TRUE(write_file_bytes(damaged, bytes));
    SpotMatchListManager manager(10);
    try {
      load(manager, damaged);
      ++read;
      for (int k = 0; k < manager.mGetListCount(); ++k) {
        const SpotMatchList& l = *manager.mGetListAt(k);
        for (int i = 0; i < l.mGetCount(); ++i) {
          const int j = l.mGetMatch(i);
          if (j != -1) {
            // A match read from a damaged file may be a different one, but its reverse must lead
            // back to the same spot.
            ASSERT_EQ(l.mGetReverseMatch(j), i);
          }
        }
      }
    } catch (const CTLSFileException& e) {
      ++failed;
      EXPECT_NE(e.code, 0);
      // A failed read must not leave some of the lists behind. Exceptions of other types are not
      // caught here and fail the test.
      EXPECT_EQ(manager.mGetListCount(), 0);
    }
    // Done after either outcome, to show that the manager can still create a list and link both of
    // its sides.
    SpotMatchList* fresh = manager.mGetList(500, 501, SPOT_MATCH_LIST_CREATE);
    fresh->mSetMatch(1, 2, SPOT_MATCH_MANUAL, 0);
    ASSERT_EQ(fresh->mGetReverseMatch(2), 1);
  }
  // Both outcomes occur, so both paths were walked.
  EXPECT_GT(failed, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
