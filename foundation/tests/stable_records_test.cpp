/*
 * Tests that store typed C++ records in blocks of a stable file or a memory image, read them back,
 * and compare the values or check the error code. A record type to be stored comes with a field
 * table, a record entry and a dictionary, and these static tables drive both writing and reading.
 * The usual path writes a dictionary to block 128 and records to block 129, reopens the file,
 * reads 128 and then 129. That order matters: the stored dictionary tells how the records lie in
 * the file, while the one passed to the read gives the layout wanted in memory.
 */
#include "foundation/stable_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "foundation/tests/stable_test_util.h"
#include "testing/child_process.h"

using namespace sftest;

namespace {

struct Leaf {
  int32_t value;
  char* label;
};

// Members whose meaning depends on another member are tied together by field id in
// gEverythingFields: nleaves and leavesAvail belong to leaves, noutside belongs to outside. A new
// counted pointer needs its count field named there too.
struct Everything {
  int8_t sb;
  uint8_t ub;
  int16_t ss;
  uint16_t us;
  int32_t sl;
  uint32_t ul;
  int64_t sl8;
  uint64_t ul8;
  float f;
  double d;
  uint8_t r16[16];
  float cx[2];
  double cxd[2];
  uint8_t c32[32];
  char* str;
  char text[8];
  Leaf* leaves;
  uint32_t nleaves;
  // Graph leaves this at zero, yet expectGraph wants 3 after a read: the reader sets it to the
  // number of records it delivered behind leaves.
  uint32_t leavesAvail;
  Leaf* first;
  uint32_t off;
  uint32_t soff;
  uint16_t mode;  // an enum of two bytes
  int32_t arr[4];
  Leaf inner;
  char* names[3];
  Everything* next;
  Everything* back;  // not followed
  Leaf* outside;     // not followed, target never written
  uint32_t noutside;
};

Field gLeafFields[] = {
    sf_field(1, SF_slong, offsetof(Leaf, value), "m_value"),
    sf_field(2, SF_string, offsetof(Leaf, label), "m_label"),
};

// After the name, sf_pointer_field takes the target's record type, the id of the field holding the
// count, a fixed count, flags, and the id of the field for the available room. So m_leaves points
// to 1001 records counted by field 18, with field 19 filled on reading, while m_next names no
// count field (0) and has a fixed count of 1.
Field gEverythingFields[] = {
    sf_field(1, SF_sbyte, offsetof(Everything, sb), "m_sb"),
    sf_field(2, SF_ubyte, offsetof(Everything, ub), "m_ub"),
    sf_field(3, SF_sshort, offsetof(Everything, ss), "m_ss"),
    sf_field(4, SF_ushort, offsetof(Everything, us), "m_us"),
    sf_field(5, SF_slong, offsetof(Everything, sl), "m_sl"),
    sf_field(6, SF_ulong, offsetof(Everything, ul), "m_ul"),
    sf_field(7, SF_slong_8, offsetof(Everything, sl8), "m_sl8"),
    sf_field(8, SF_ulong_8, offsetof(Everything, ul8), "m_ul8"),
    sf_field(9, SF_float, offsetof(Everything, f), "m_f"),
    sf_field(10, SF_double, offsetof(Everything, d), "m_d"),
    sf_field(11, SF_real_16, offsetof(Everything, r16), "m_r16"),
    sf_field(12, SF_complex, offsetof(Everything, cx), "m_cx"),
    sf_field(13, SF_complex_double, offsetof(Everything, cxd), "m_cxd"),
    sf_field(14, SF_complex_32, offsetof(Everything, c32), "m_c32"),
    sf_field(15, SF_string, offsetof(Everything, str), "m_str"),
    sf_field(16, SF_string_data, offsetof(Everything, text), "m_text", 8),
    sf_pointer_field(17, offsetof(Everything, leaves), "m_leaves", 1001, 18, 0, 0, 19),
    sf_field(18, SF_ulong, offsetof(Everything, nleaves), "m_nleaves"),
    sf_field(19, SF_ulong, offsetof(Everything, leavesAvail), "m_leavesAvail"),
    [] {
      // Built as an ordinary pointer to one Leaf and then retyped, so that a shared pointer is
      // covered with otherwise equal settings.
      Field f = sf_pointer_field(20, offsetof(Everything, first), "m_first", 1001, 0, 1);
      f.type = SF_shared_pointer;
      return f;
    }(),
    sf_field(21, SF_offset, offsetof(Everything, off), "m_off"),
    sf_field(22, SF_shared_offset, offsetof(Everything, soff), "m_soff"),
    sf_field(23, SF_enum, offsetof(Everything, mode), "m_mode", 1, nullptr, 2),
    sf_field(24, SF_slong, offsetof(Everything, arr), "m_arr", 4),
    sf_field(25, 1001, offsetof(Everything, inner), "m_inner"),
    sf_field(26, SF_string, offsetof(Everything, names), "m_names", 3),
    sf_pointer_field(27, offsetof(Everything, next), "m_next", 1000, 0, 1),
    sf_pointer_field(28, offsetof(Everything, back), "m_back", 1000, 0, 1, SF_FIELD_NO_FOLLOW),
    sf_pointer_field(29, offsetof(Everything, outside), "m_outside", 1001, 30, 0,
                     SF_FIELD_NO_FOLLOW),
    sf_field(30, SF_ulong, offsetof(Everything, noutside), "m_noutside"),
};

// The last argument is the number of fields. Leaf's is a literal 2 and has to be kept in step with
// gLeafFields; Everything's is counted from its array.
Record gRecords[] = {
    sf_record(1001, "Leaf", sizeof(Leaf), gLeafFields, 2),
    sf_record(1000, "Everything", sizeof(Everything), gEverythingFields,
              sizeof gEverythingFields / sizeof gEverythingFields[0]),
};

// The dictionary is built on the first call and the same object is returned from then on, so a
// change made through the pointer is seen by later tests. TreePromise exists to undo such a
// change.
Dictionary* testDictionary() {
  static Dictionary d = [] {
    Dictionary x;
    x.type = 77;
    x.version = 3;
    x.nrecs = 2;
    x.records = gRecords;
    x.name = "Test document";
    return x;
  }();
  return &d;
}

// Two documents linked both ways, with every kind of field.
struct Graph {
  char label0[8] = "zero";
  // Used by leaves[1], leaves[2] and a.inner, which lets expectGraph check that a text met several
  // times comes back as one copy.
  char shared[8] = "shared";
  char name0[4] = "n0", name2[4] = "n2";
  char str[16] = "the string";
  Leaf leaves[3];
  // Reached solely through a.outside, which is not followed, so it is not stored and the pointer
  // to it has to read back as null.
  Leaf stray{99, nullptr};
  Everything a{}, b{};

  Graph() {
    leaves[0] = {10, label0};
    leaves[1] = {-20, shared};
    leaves[2] = {30, shared};
    // The numbers sit near the ends of their types or carry a sign, so a lost byte or a wrong
    // extension shows. For example, 60000 read as a signed 16-bit value would be -5536.
    Everything& e = a;
    e.sb = -5;
    e.ub = 250;
    e.ss = -30000;
    e.us = 60000;
    e.sl = -2000000000;
    e.ul = 4000000000u;
    e.sl8 = -9000000000000000000LL;
    e.ul8 = 18000000000000000000ULL;
    e.f = 1.5f;
    e.d = -2.25e300;
    for (int i = 0; i < 16; ++i) e.r16[i] = uint8_t(i * 7);
    e.cx[0] = 3.0f;
    e.cx[1] = -4.0f;
    e.cxd[0] = 1e-300;
    e.cxd[1] = 7.0;
    for (int i = 0; i < 32; ++i) e.c32[i] = uint8_t(255 - i);
    e.str = str;
    // Eight bytes are the seven letters and the terminator, which fills the text field exactly.
    std::memcpy(e.text, "abcdefg", 8);
    e.leaves = leaves;
    e.nleaves = 3;
    // The same address as e.leaves, so the first leaf is met through a counted pointer and a
    // shared pointer.
    e.first = leaves;
    e.off = 0x12345678;
    e.soff = 0x9ABCDEF0;
    e.mode = 0xBEEF;
    for (int i = 0; i < 4; ++i) e.arr[i] = i * 1000 - 1500;
    e.inner = {42, shared};
    // names[1] stays null between two used entries, to check that a gap in an array of texts
    // survives.
    e.names[0] = name0;
    e.names[2] = name2;
    e.next = &b;
    e.outside = &stray;
    e.noutside = 1;
    b.sl = 2;
    b.next = &a;  // a cycle
    // Not followed, but its target is stored anyway as the root, so unlike outside this pointer
    // comes back set.
    b.back = &a;
    b.str = str;
  }
};

// Compares a read record with a freshly built Graph, by value and by the links within the read
// data, since addresses differ from the written ones. An ASSERT that fails here leaves this
// function but not the calling test.
void expectGraph(const Everything& r) {
  Graph g;
  const Everything& e = g.a;
  EXPECT_EQ(r.sb, e.sb);
  EXPECT_EQ(r.ub, e.ub);
  EXPECT_EQ(r.ss, e.ss);
  EXPECT_EQ(r.us, e.us);
  EXPECT_EQ(r.sl, e.sl);
  EXPECT_EQ(r.ul, e.ul);
  EXPECT_EQ(r.sl8, e.sl8);
  EXPECT_EQ(r.ul8, e.ul8);
  EXPECT_EQ(r.f, e.f);
  EXPECT_EQ(r.d, e.d);
  EXPECT_EQ(std::memcmp(r.r16, e.r16, 16), 0);
  EXPECT_EQ(r.cx[1], e.cx[1]);
  EXPECT_EQ(r.cxd[0], e.cxd[0]);
  EXPECT_EQ(std::memcmp(r.c32, e.c32, 32), 0);
  ASSERT_NE(r.str, nullptr);
  EXPECT_STREQ(r.str, "the string");
  EXPECT_STREQ(r.text, "abcdefg");
  ASSERT_NE(r.leaves, nullptr);
  EXPECT_EQ(r.nleaves, 3u);
  // No 3 was ever stored in this member by Graph; it comes from the length of the set read for
  // leaves.
  EXPECT_EQ(r.leavesAvail, 3u);
  EXPECT_EQ(r.leaves[1].value, -20);
  EXPECT_STREQ(r.leaves[0].label, "zero");
  EXPECT_STREQ(r.leaves[1].label, "shared");
  EXPECT_EQ(r.leaves[1].label, r.leaves[2].label);  // one string, one copy
  ASSERT_NE(r.first, nullptr);
  EXPECT_EQ(r.first->value, 10);
  EXPECT_EQ(r.off, e.off);
  EXPECT_EQ(r.soff, e.soff);
  EXPECT_EQ(r.mode, 0xBEEF);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.arr[i], e.arr[i]);
  EXPECT_EQ(r.inner.value, 42);
  EXPECT_STREQ(r.inner.label, "shared");
  EXPECT_STREQ(r.names[0], "n0");
  EXPECT_EQ(r.names[1], nullptr);
  EXPECT_STREQ(r.names[2], "n2");
  ASSERT_NE(r.next, nullptr);
  EXPECT_EQ(r.next->sl, 2);
  // The cycle must close on the root itself, not on a second copy of it.
  EXPECT_EQ(r.next->next, &r);
  EXPECT_EQ(r.next->back, &r);
  EXPECT_EQ(r.next->str, r.str);
  EXPECT_EQ(r.outside, nullptr);  // never written
  // Graph sets this count to 1, but with its target not stored the reader gives a count that
  // matches the null pointer.
  EXPECT_EQ(r.noutside, 0u);
  EXPECT_EQ(r.back, nullptr);
}

// Storage of a read, freed by the test.
struct Allocations {
  std::vector<void*> blocks;
  ~Allocations() {
    for (void* p : blocks) std::free(p);
  }
  // Passed to mReadRecords with the Allocations object as the user pointer, which arrives here as
  // the last argument.
  static void* allocate(uint32_t bytes, int, sf_statistics*, void* user) {
    // malloc may return null for zero bytes, and the reader takes null from its allocator as a
    // failure (code 9), so an empty set asks for one byte.
    void* p = std::malloc(bytes ? bytes : 1);
    static_cast<Allocations*>(user)->blocks.push_back(p);
    return p;
  }
};

// Only g.a is passed as a root, with a count of 1 and type 1000; b, the leaves and the texts are
// stored because the writer reaches them through pointers.
void writeDocument(const std::string& path) {
  Graph g;
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "graph", false, false));
  h->mWriteDictionary(128, 0, testDictionary());
  h->mWriteRecords(129, 0, testDictionary(), &g.a, 1, 1000);
  h->mClose();
}

TEST(StableRecords, EveryFieldKindArraysAndPointersRoundTrip) {
  TempDir dir;
  std::string path = dir.path("doc.sf");
  writeDocument(path);
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  h->mReadDictionary(128, 0);
  Dictionary* fd = h->mFileDictionary();
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->type, 77);
  EXPECT_EQ(fd->version, 3);
  EXPECT_STREQ(fd->name, "Test document");
  ASSERT_EQ(fd->nrecs, 2);
  // The name comes from the dictionary stored in the file, so this also shows that the records and
  // texts of a dictionary are stored and read back.
  EXPECT_STREQ(sf_find_record(fd, 1000)->name, "Everything");
  // Pointers are 32-bit in the file layout.
  Record* leaf = sf_find_record(fd, 1001);
  ASSERT_NE(leaf, nullptr);
  // Four bytes for value and four for the stored pointer, which also puts label at offset 4,
  // whatever size Leaf has in memory.
  EXPECT_EQ(leaf->size, 8u);
  EXPECT_EQ(sf_find_field(leaf, 2)->offset, 4);
  Field* mode = sf_find_field(sf_find_record(fd, 1000), 23);
  // The program declares m_mode as an enum of two bytes; the stored dictionary names a plain type
  // of that width instead.
  EXPECT_EQ(mode->type, SF_ushort);

  Allocations mem;
  sf_result result;
  h->mReadRecords(129, 0, testDictionary(), &result, Allocations::allocate, &mem, nullptr);
  EXPECT_EQ(result.type, 1000);
  EXPECT_EQ(result.count, 1u);
  ASSERT_NE(result.address, nullptr);
  expectGraph(*static_cast<Everything*>(result.address));
}

// The writer's memory is out of the reader's reach here, so any stored value that still depended
// on an address in the writing process would show.
TEST(StableRecords, AFileWrittenByAnotherProcessReadsTheSame) {
  TempDir dir;
  std::string path = dir.path("child.sf");
  ASSERT_EQ(exit_status_in_child([&] {
              writeDocument(path);
              return 0;
            }),
            0);
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  h->mReadDictionary(128, 0);
  Allocations mem;
  sf_result result;
  h->mReadRecords(129, 0, testDictionary(), &result, Allocations::allocate, &mem, nullptr);
  expectGraph(*static_cast<Everything*>(result.address));
}

// A memory handle has one image of one block, so dictionary and records need a handle each, and
// the reading handle is pointed at the two images in turn.
TEST(StableRecords, MemoryImagesHoldOneBlock) {
  Graph g;
  std::unique_ptr<SFB_Handle> h(sfb_create(nullptr, 0, "mem", false, true));
  h->mWriteRecords(0, 0, testDictionary(), &g.a, 1, 1000);
  ASSERT_NE(h->m_memImage, nullptr);
  std::unique_ptr<SFB_Handle> r(sfb_open(nullptr, false, true));
  r->m_memImage = h->m_memImage;
  r->m_imageSize = h->m_imageSize;
  Allocations mem;
  sf_result result;
  // Without a file dictionary the block is read with the program's layout
  // described by the bootstrap, so read it with a dictionary block first.
  std::unique_ptr<SFB_Handle> d(sfb_create(nullptr, 0, "dict", false, true));
  d->mWriteDictionary(0, 0, testDictionary());
  r->m_memImage = d->m_memImage;
  r->m_imageSize = d->m_imageSize;
  r->mReadDictionary(0, 0);
  // The dictionary just read stays with r, so its image can be exchanged for the one of the
  // records. Pointer and size have to change together.
  r->m_memImage = h->m_memImage;
  r->m_imageSize = h->m_imageSize;
  r->mReadRecords(0, 0, testDictionary(), &result, Allocations::allocate, &mem, nullptr);
  expectGraph(*static_cast<Everything*>(result.address));
}

// A record type with a known file layout, for the block bytes.
struct Pair {
  int32_t a;
  int16_t b;
};
Field gPairFields[] = {sf_field(1, SF_slong, offsetof(Pair, a), "m_a"),
                       sf_field(2, SF_sshort, offsetof(Pair, b), "m_b")};
Record gPairRecord[] = {sf_record(1002, "Pair", sizeof(Pair), gPairFields, 2)};
// The fourth value is the number of records in the array that follows it.
Dictionary gPairDictionary{5, 0, 1000, 1, gPairRecord, "Pairs"};

// A document of the Pair dictionary in block 128 and one record in 129.
void writePairDocument(const std::string& path, const Pair& p) {
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "p", false, false));
  h->mWriteDictionary(128, 0, &gPairDictionary);
  h->mWriteRecords(129, 0, &gPairDictionary, &p, 1, 1002);
}

// Returns the raw bytes of a block without interpreting them. The lock gives the block's length
// and a file already positioned at its start, so no seek is needed.
std::vector<uint8_t> blockBytes(SFB_Handle* h, int kind) {
  int e = h->mFindBlock(kind, 0);
  SFB_LockedBlock* b = h->mLockBlock(kind, 0, false);
  std::vector<uint8_t> v(b->length);
  // An EXPECT and not an ASSERT, so that the block is unlocked after a short read as well.
  EXPECT_EQ(std::fread(v.data(), 1, v.size(), b->file), v.size());
  h->mUnlockBlock(b, false);
  (void)e;
  return v;
}

// Reads the blocks back through the handle that is still writing, and compares them byte by byte
// with a block put together by hand.
TEST(StableRecords, RecordBlockLayoutIsExact) {
  TempDir dir;
  std::string path = dir.path("pairs.sf");
  Pair pairs[2] = {{-1, 2}, {0x01020304, -3}};
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "p", false, false));
  h->mWriteRecords(129, 0, &gPairDictionary, pairs, 2, 1002);
  auto v = blockBytes(h.get(), 129);
  Bytes x;
  x.u32(8 + 8 + 16 + 8).u32(1);                      // head: statistics at 40, one entry
  // A preamble is type, length and object id. The length counts the 8 bytes of the preamble too,
  // so two Pairs of 8 bytes give 24.
  x.u16(1002).u16(16 + 8).u32(0x10000);              // preamble with the first object id
  x.u32(0xFFFFFFFF).u16(2).zeros(2);                 // a at 0, b at 4, size 8
  x.u32(0x01020304).u16(uint16_t(-3)).zeros(2);
  x.u16(0).u16(8).u32(0);                            // end marker
  // An entry is 14 bytes: the type and three counts. One set of two Pairs gives 0, 1, 2, while the
  // hand-built block with a single Pair further down has 1, 0, 1.
  x.u16(1002).u32(0).u32(1).u32(2);                  // statistics
  EXPECT_EQ(v, x.v);

  // A set of 70 000 bytes gets the long preamble.
  std::vector<Pair> many(8750, Pair{7, 7});
  h->mWriteRecords(130, 0, &gPairDictionary, many.data(), 8750, 1002);
  v = blockBytes(h.get(), 130);
  // The top bit of the type marks the long form, whose length takes four bytes. The preamble is
  // then 2 + 4 + 4 = 10 bytes, which the length includes: 70010.
  EXPECT_EQ(le16(v, 8), 1002 | 0x8000);
  EXPECT_EQ(le32(v, 10), 70010u);
  // Head, long preamble, records, end marker and one statistics entry, 70040 bytes in all.
  EXPECT_EQ(v.size(), 8 + 10 + 70000 + 8 + 14u);
}

// Writes a document with one layout and reads it with another, field ids
// matching.
struct OldShape {
  int16_t level;
  int32_t values[8];
  uint8_t kind;
};
// Differs from OldShape in each way the reader must bridge: wider integers, a shorter array,
// another order, and two members the old layout lacks.
struct NewShape {
  double added;
  int32_t level;
  int32_t values[4];
  uint32_t kind;
  int32_t gained;
};
Field gOldFields[] = {sf_field(1, SF_sshort, offsetof(OldShape, level), "m_level"),
                      sf_field(2, SF_slong, offsetof(OldShape, values), "m_values", 8),
                      sf_field(3, SF_ubyte, offsetof(OldShape, kind), "m_kind")};
const int32_t kGainedDefault = 555;
// Ids 1 to 3 are those of gOldFields and carry the match; 4 and 5 have no partner in the file.
// Field 5 names a default value, field 4 does not.
Field gNewFields[] = {sf_field(4, SF_double, offsetof(NewShape, added), "m_added"),
                      sf_field(1, SF_slong, offsetof(NewShape, level), "m_level"),
                      sf_field(2, SF_slong, offsetof(NewShape, values), "m_values", 4),
                      sf_field(3, SF_ulong, offsetof(NewShape, kind), "m_kind"),
                      sf_field(5, SF_slong, offsetof(NewShape, gained), "m_gained", 1,
                               &kGainedDefault)};
// Both records have type 1003 and both dictionaries type 6, so the read sees two layouts of one
// record.
Record gOldRecord[] = {sf_record(1003, "Shape", sizeof(OldShape), gOldFields, 3)};
Record gNewRecord[] = {sf_record(1003, "Shape", sizeof(NewShape), gNewFields, 5)};
Dictionary gOldDictionary{6, 0, 1, 1, gOldRecord, "Old"};
Dictionary gNewDictionary{6, 0, 2, 1, gNewRecord, "New"};

TEST(StableRecords, FieldsMatchByIdAcrossLayouts) {
  TempDir dir;
  std::string path = dir.path("shape.sf");
  OldShape old{-321, {1, 2, 3, 4, 5, 6, 7, 8}, 200};
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "s", false, false));
    h->mWriteDictionary(128, 0, &gOldDictionary);
    h->mWriteRecords(129, 0, &gOldDictionary, &old, 1, 1003);
  }
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  h->mReadDictionary(128, 0);
  Allocations mem;
  sf_result result;
  h->mReadRecords(129, 0, &gNewDictionary, &result, Allocations::allocate, &mem, nullptr);
  auto* n = static_cast<NewShape*>(result.address);
  EXPECT_EQ(n->level, -321);  // sign-extended
  // The file holds eight values but the new array has room for four, so the first four are kept
  // and the rest dropped.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(n->values[i], i + 1);
  // 200 does not fit a signed byte, so a sign-extending conversion would show here as 4294967240.
  EXPECT_EQ(n->kind, 200);
  // No stored field and no default: the member is zero. The next one, with a default, gets 555.
  EXPECT_EQ(n->added, 0.0);
  EXPECT_EQ(n->gained, 555);
}

// A damaged dictionary that gives a number and a text one field id: the
// text's field is read from the first of them, and the stored id of the
// text never stands in the place of a pointer.
struct TwinShape {
  int32_t number;
  char* text;
};
struct TextShape {
  char* text;
};
Field gTwinFields[] = {sf_field(7, SF_slong, offsetof(TwinShape, number), "m_number"),
                       sf_field(7, SF_string, offsetof(TwinShape, text), "m_text")};
Field gTextFields[] = {sf_field(7, SF_string, offsetof(TextShape, text), "m_text")};
Record gTwinRecord[] = {sf_record(1004, "Twin", sizeof(TwinShape), gTwinFields, 2)};
Record gTextRecord[] = {sf_record(1004, "Twin", sizeof(TextShape), gTextFields, 1)};
Dictionary gTwinDictionary{7, 0, 1, 1, gTwinRecord, "Twins"};
Dictionary gTextDictionary{7, 0, 2, 1, gTextRecord, "Text"};

TEST(StableRecords, TwoFileFieldsOfOneIdLeaveNoStoredIdAsAPointer) {
  TempDir dir;
  std::string path = dir.path("twins.sf");
  char text[] = "words";
  // 0x10010 is the object id the text itself gets, since the root takes 0x10000 and the next set
  // follows at 0x10010. Copying the number into the text's slot would therefore look like a valid
  // reference. With 0 the slot would look like a null pointer, the other special case.
  for (int32_t number : {0x10010, 0}) {
    TwinShape twin{number, text};
    {
      std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "s", false, false));
      h->mWriteDictionary(128, 0, &gTwinDictionary);
      h->mWriteRecords(129, 0, &gTwinDictionary, &twin, 1, 1004);
    }
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
    h->mReadDictionary(128, 0);
    Allocations mem;
    sf_result result;
    h->mReadRecords(129, 0, &gTextDictionary, &result, Allocations::allocate, &mem, nullptr);
    EXPECT_EQ(static_cast<TextShape*>(result.address)->text, nullptr) << number;
  }
}

// Patches bytes of a block in the file.
void patchBlock(const std::string& path, int kind, std::size_t at, const std::vector<uint8_t>& b,
                bool motorola = false) {
  uint32_t offset;
  {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
    // The handle is closed before the file is read and rewritten; just the block's offset is
    // carried over.
    offset = h->m_table[std::size_t(h->mFindBlock(kind, 0))].offset;
  }
  auto f = read_file_bytes(path);
  std::copy(b.begin(), b.end(), f.begin() + long(offset + at));
  if (motorola) {
    // The table starts at byte 140 and has 200 entries of 20 bytes. An entry begins with the block
    // kind, and the byte at 2 is the one that gives the byte order.
    for (std::size_t e = 140; e < 140 + 200 * 20; e += 20)
      if (le16(f, e) == kind) f[e + 2] = 2;
  }
  writeAll(path, f);
}

TEST(StableRecords, MotorolaBlocksAreConverted) {
  TempDir dir;
  std::string path = dir.path("moto.sf");
  Pair p{0, 0};
  writePairDocument(path, p);
  Bytes x;
  x.big = true;
  // The same 46 bytes as the block it replaces, in big-endian order: 8 of head, 16 for the set, 8
  // of end marker and 14 of statistics, which start at 32. The object id 0x44 shows that a reader
  // need not see ids starting at 0x10000.
  x.u32(32).u32(1).u16(1002).u16(16).u32(0x44).u32(uint32_t(-70000)).u16(uint16_t(-9)).zeros(2);
  x.u16(0).u16(8).u32(0).u16(1002).u32(1).u32(0).u32(1);
  patchBlock(path, 129, 0, x.v, true);
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  h->mReadDictionary(128, 0);
  Allocations mem;
  sf_result result;
  h->mReadRecords(129, 0, &gPairDictionary, &result, Allocations::allocate, &mem, nullptr);
  auto* r = static_cast<Pair*>(result.address);
  // Negative numbers with several non-zero bytes, so a missing or double swap cannot pass
  // unnoticed.
  EXPECT_EQ(r->a, -70000);
  EXPECT_EQ(r->b, -9);
}

// Reads the Pair document of blocks 128 and 129; the code it threw (-1: none).
int readPairsCode(SFB_Handle* h, std::string* text) {
  return sfCode(
      [&] {
        h->mReadDictionary(128, 0);
        // Lives inside the lambda, so the storage handed out is freed as the exception passes
        // through, and also after a read that succeeds.
        Allocations mem;
        sf_result result;
        h->mReadRecords(129, 0, &gPairDictionary, &result, Allocations::allocate, &mem, nullptr);
      },
      text);
}

// One damage to block 129: the bytes to write, where in the block they go, and the code the read
// must throw.
struct BadBlock {
  const char* name;
  std::size_t at;
  std::vector<uint8_t> bytes;
  int code;
};

TEST(StableRecords, DamagedBlocksGiveTheirCodes) {
  // Block 129 of a Pair document: head, preamble at 8, data at 16, end
  // marker at 24, statistics at 32.
  const BadBlock cases[] = {
      {"no statistics", 4, {0, 0, 0, 0}, 11},
      {"statistics past the end", 0, {200, 0, 0, 0}, 1},
      {"unknown type in the statistics", 32, {0x10, 0x27}, 8},
      {"unknown type in a preamble", 8, {0x10, 0x27}, 8},
      {"length not a multiple of the record", 10, {15, 0}, 6},
      {"length shorter than a preamble", 10, {3, 0}, 6},
      {"set runs past the end of the block", 10, {0xF0, 0x0F}, 1},
      {"more sets than counted", 24, {0xEA, 0x03, 16, 0, 0, 0, 2, 0}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory and document for each case, so one damage does not carry over to the next.
    TempDir dir;
    std::string path = dir.path("bad.sf");
    Pair p{1, 1};
    writePairDocument(path, p);
    patchBlock(path, 129, c.at, c.bytes);
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
    std::string text;
    EXPECT_EQ(readPairsCode(h.get(), &text), c.code);
    EXPECT_EQ(text, CTLSFileException::mCodeText(c.code));
  }
}

TEST(StableRecords, ABadDictionaryIsRefused) {
  // The dictionary block: its Field records put m_b past the end of Pair.
  TempDir dir;
  std::string path = dir.path("dict.sf");
  Pair p{1, 1};
  writePairDocument(path, p);
  std::vector<uint8_t> block;
  {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
    block = blockBytes(h.get(), 128);
  }
  // Find the second Field record (type 5 kind 3, ID 2) and move its offset.
  std::size_t at = 0;
  // A stored field begins with its type and id, two bytes each, with its offset at byte 8.
  // Matching on the old offset 4 as well makes a chance hit elsewhere unlikely.
  for (std::size_t i = 0; i + 8 < block.size(); ++i)
    if (le16(block, i) == SF_sshort && le16(block, i + 2) == 2 && le32(block, i + 4) == 1 &&
        le32(block, i + 8) == 4)
      at = i + 8;
  // A match puts at at 8 or more, so zero means that the field was not found.
  ASSERT_NE(at, 0u);
  // A two-byte field at offset 7 would end at 9, past the 8 bytes of the record.
  patchBlock(path, 128, at, {7, 0, 0, 0});
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  std::string text;
  EXPECT_EQ(sfCode([&] { h->mReadDictionary(128, 0); }, &text), 22);
  EXPECT_EQ(text, "Internal error: dile format dictionary is bad.");
  // A refused dictionary must not stay behind in the handle, where a later read of records would
  // use it.
  EXPECT_EQ(h->mFileDictionary(), nullptr);
}

TEST(StableRecords, RefusalsAndWrongStates) {
  TempDir dir;
  std::string path = dir.path("r.sf");
  Pair p{1, 1};
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "p", false, false));
    // The dictionary has no record 4321. The check that follows makes sure the refused write left
    // no block behind.
    EXPECT_EQ(sfCode([&] { h->mWriteRecords(129, 0, &gPairDictionary, &p, 1, 4321); }), 8);
    EXPECT_FALSE(h->mHasBlock(129, 0, false));
    h->mWriteRecords(129, 0, &gPairDictionary, &p, 1, 1002);
    // A failed write deletes its block and abandons the save.
    sfb_inject_write_failures(0, -1);
    EXPECT_EQ(sfCode([&] { h->mWriteRecords(130, 0, &gPairDictionary, &p, 1, 1002); }), 4);
    // The injected failure is not tied to this handle, so it is switched off before anything else
    // is written. The close below still fails with code 4, because the handle remembers the
    // failure in m_failed.
    sfb_inject_write_failures(0, 0);
    EXPECT_FALSE(h->mHasBlock(130, 0, false));
    EXPECT_NE(h->m_failed, 0);
    EXPECT_EQ(sfCode([&] { h->mClose(); }), 4);
  }
  EXPECT_TRUE(read_file_bytes(path).empty());  // the new file never appeared
  writePairDocument(path, p);
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  // The handle was opened without update, so a write is turned down before the block is touched.
  EXPECT_EQ(sfCode([&] { h->mWriteRecords(129, 0, &gPairDictionary, &p, 1, 1002); }), 5);
  h->mReadDictionary(128, 0);
  sf_result result;
  // A non-zero answer from this callback, the last argument of mReadRecords, stops the read. It
  // gives the same code 9 as the allocator below that returns null.
  auto refuse = [](sf_statistics*, void*) { return 1; };
  EXPECT_EQ(sfCode([&] {
              h->mReadRecords(129, 0, &gPairDictionary, &result, nullptr, nullptr, refuse);
            }),
            9);
  auto none = [](uint32_t, int, sf_statistics*, void*) -> void* { return nullptr; };
  EXPECT_EQ(sfCode([&] {
              h->mReadRecords(129, 0, &gPairDictionary, &result, none, nullptr, nullptr);
            }),
            9);
}

TEST(StableRecords, DictionaryHelpers) {
  // Without a dictionary the lookup still knows the basic types, which have names and sizes of
  // their own.
  Record* k = sf_find_record(nullptr, SF_double);
  ASSERT_NE(k, nullptr);
  EXPECT_STREQ(k->name, "double");
  EXPECT_EQ(k->size, 8u);
  EXPECT_STREQ(sf_find_record(nullptr, SF_string_data)->name, "string data");
  Dictionary* b = sf_bootstrap_file_dictionary();
  EXPECT_STREQ(b->name, "Bootstrap Dictionary");
  // These fixed numbers are the layout in which a dictionary itself is described in a block.
  // Changing one would make dictionaries already stored unreadable.
  EXPECT_EQ(sf_find_record(b, 100)->size, 36u);
  EXPECT_EQ(sf_find_record(b, 101)->size, 20u);
  EXPECT_EQ(sf_find_record(b, 102)->size, 16u);
  EXPECT_EQ(sf_find_field(sf_find_record(b, 100), 12)->offset, 32);
  EXPECT_EQ(sf_find_field(sf_find_record(b, 101), 7)->offset, 16);
  // Starts with all bits set so that a store of only four bytes would show: the result would be
  // 0xFFFFFFFF00000005 instead of 5.
  uint64_t wide = ~0ull;
  Field f[] = {sf_field(1, SF_ulong_8, 0, "m_n")};
  Record r = sf_record(1200, "N", 8, f, 1);
  sf_set_related(1, &r, 5, &wide);
  EXPECT_EQ(wide, 5u);
}

}  // namespace

namespace {

// With the large memory manager running, the file's dictionary lives in a
// named heap of its own and the translations in a managed block.
TEST(StableRecords, DictionaryHeapOfTheLargeMemoryManager) {
  // The manager is set up once for the whole process, so this test can't run beside another that
  // has it in use.
  if (qvm_is_setup()) GTEST_SKIP() << "the large memory manager is set up by another test";
  TempDir dir;
  ASSERT_EQ(qvm_setup(100u << 20, dir.path("").c_str(), nullptr, nullptr, nullptr, nullptr),
            nullptr);
  std::string path = dir.path("doc.sf");
  writeDocument(path);
  {
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
    h->mReadDictionary(128, 0);
    Allocations mem;
    sf_result result;
    h->mReadRecords(129, 0, testDictionary(), &result, Allocations::allocate, &mem, nullptr);
    expectGraph(*static_cast<Everything*>(result.address));
    Dictionary* fd = h->mFileDictionary();
    EXPECT_STREQ(sf_find_record(fd, 1001)->name, "Leaf");
  }
  qvm_shutdown();
}

}  // namespace

namespace {

// Random damage to the blocks of a document: every read either succeeds or
// throws a stable-file error; the sanitizers catch any stray access.
TEST(StableRecords, RandomDamageNeverCrashes) {
  TempDir dir;
  std::string good = dir.path("good.sf");
  writeDocument(good);
  auto bytes = read_file_bytes(good);
  // The first byte after the table of 200 entries, so the damage falls on block contents and the
  // table stays as written.
  uint32_t start = 140 + 200 * 20;
  uint32_t x = 12345;
  auto next = [&x] {
    // A linear congruential generator with a fixed seed, so each run makes the same damage and a
    // failure can be repeated. The low bits of such a generator repeat after short periods, which
    // is why they are shifted out.
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  std::string path = dir.path("bad.sf");
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    auto v = bytes;
    int flips = 1 + int(next() % 4);
    for (int i = 0; i < flips; ++i) v[start + next() % (v.size() - start)] = uint8_t(next());
    writeAll(path, v);
    // Declared outside the try block, so the storage outlives the handle and is freed after the
    // exception was handled.
    Allocations mem;
    try {
      std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
      h->mReadDictionary(128, 0);
      sf_result result;
      h->mReadRecords(129, 0, testDictionary(), &result, Allocations::allocate, &mem, nullptr);
      // Whatever was read holds terminated texts and walkable pointers.
      auto* e = static_cast<Everything*>(result.address);
      std::size_t total = 0;
      // The depth is limited because the two documents point at each other: an undamaged a leads
      // to b and back to a without end.
      for (int depth = 0; e && depth < 3; ++depth, e = e->next) {
        if (e->str) total += std::strlen(e->str);
        for (uint32_t i = 0; e->leaves && i < e->nleaves; ++i)
          if (e->leaves[i].label) total += std::strlen(e->leaves[i].label);
      }
      EXPECT_LT(total, 1000u);
    } catch (const CTLSFileException&) {
      ++failures;
    }
  }
  // Guards the test itself: with no failure in 300 rounds, the damage would not be reaching the
  // checks.
  EXPECT_GT(failures, 0);
}

}  // namespace

namespace {

// A list of records each pointing to the next: the graph is as deep as it is
// long.
struct Link {
  int32_t value;
  Link* next;
  char* label;
};
Field gLinkFields[] = {
    sf_field(1, SF_slong, offsetof(Link, value), "m_value"),
    sf_pointer_field(2, offsetof(Link, next), "m_next", 1010, 0, 1),
    sf_field(3, SF_string, offsetof(Link, label), "m_label"),
};
Record gLinkRecord[] = {sf_record(1010, "Link", sizeof(Link), gLinkFields, 3)};
Dictionary gLinkDictionary{8, 0, 1000, 1, gLinkRecord, "Chain"};

TEST(StableRecords, ALongChainOfLinkedRecordsIsWrittenAndReadBack) {
  // Deep enough that a writer or reader calling itself once per link would need 40000 nested
  // frames.
  constexpr int kLinks = 40000;
  // Sized before the loop, so that the addresses stored in next stay valid.
  std::vector<Link> links(kLinks);
  char odd[] = "odd";
  for (int i = 0; i < kLinks; ++i)
    links[std::size_t(i)] = Link{i * 3, i + 1 < kLinks ? &links[std::size_t(i) + 1] : nullptr,
                                 i % 2 ? odd : nullptr};
  TempDir dir;
  std::string path = dir.path("chain.sf");
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "chain", false, false));
    h->mWriteDictionary(128, 0, &gLinkDictionary);
    // The count is 1: only the first link is a root, and the other 39999 are found by following
    // next.
    h->mWriteRecords(129, 0, &gLinkDictionary, links.data(), 1, 1010);
    h->mClose();
  }
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  h->mReadDictionary(128, 0);
  Allocations mem;
  sf_result result;
  h->mReadRecords(129, 0, &gLinkDictionary, &result, Allocations::allocate, &mem, nullptr);
  int n = 0;
  for (auto* l = static_cast<Link*>(result.address); l; l = l->next, ++n) {
    ASSERT_EQ(l->value, n * 3);
    if (n % 2) ASSERT_STREQ(l->label, "odd");
    else ASSERT_EQ(l->label, nullptr);
  }
  EXPECT_EQ(n, kLinks);
  // Records are written in the order they are met: the root first, each
  // link right after the one that points to it.
  EXPECT_EQ(mem.blocks.size(), std::size_t(kLinks) + 1);
}

}  // namespace

namespace {

// A file cut short inside its last block: the open and every intact block
// succeed; only reading the damaged block fails.
TEST(StableRecords, ABlockCutShortFailsAloneWhenRead) {
  TempDir dir;
  std::string path = dir.path("cut.sf");
  Pair pairs[3] = {{1, 2}, {3, 4}, {5, 6}};
  {
    std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "p", false, false));
    // Block 129 is written last so that it lies at the end of the file, where the cut reaches it
    // and leaves 128 and 140 whole.
    h->mWriteDictionary(128, 0, &gPairDictionary);
    h->mReserveBlock(140, 0, 6, SFB_RESERVE_DISCARD);
    SFB_LockedBlock* b = h->mLockBlock(140, 0, true);
    ASSERT_EQ(std::fwrite("pixels", 1, 6, b->file), 6u);
    h->mUnlockBlock(b, true);
    h->mWriteRecords(129, 0, &gPairDictionary, pairs, 3, 1002);
  }
  auto bytes = read_file_bytes(path);
  bytes.resize(bytes.size() - 20);  // into the records of block 129
  writeAll(path, bytes);
  // The order matters: the read-only pass comes first because the update pass deletes block 129
  // from the file.
  for (bool update : {false, true}) {
    SCOPED_TRACE(update ? "update" : "read");
    std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), update, false));
    EXPECT_EQ(blockBytes(h.get(), 140), std::vector<uint8_t>({'p', 'i', 'x', 'e', 'l', 's'}));
    EXPECT_NO_THROW(h->mReadDictionary(128, 0));  // the intact dictionary block
    std::string text;
    EXPECT_EQ(readPairsCode(h.get(), &text), 1);
    EXPECT_EQ(text, "Corrupted file: unexpected end of file.");
    // The update handle may still save what it has.
    if (update) h->mDeleteBlock(129, 0, true);
  }
  // Opened after the update handle has saved, to see that the deletion reached the file and the
  // dictionary block is still there.
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  EXPECT_FALSE(h->mHasBlock(129, 0, false));
  EXPECT_TRUE(h->mHasBlock(128, 0, false));
}

}  // namespace

namespace {

// A text stored as a set of no bytes (no terminator) reads as an empty text.
TEST(StableRecords, AnEmptyTextSetReadsAsAnEmptyText) {
  std::unique_ptr<SFB_Handle> d(sfb_create(nullptr, 0, "dict", false, true));
  d->mWriteDictionary(0, 0, testDictionary());
  std::vector<uint8_t> dictionary(d->m_memImage, d->m_memImage + d->m_imageSize);
  Bytes b;
  // The head points to 8 + 16 + 8 + 8 = 40, past the Leaf's set, the empty text's set and the end
  // marker, and announces two statistics entries.
  b.u32(8 + 16 + 8 + 8).u32(2);                     // head: statistics after the end marker
  b.u16(1001).u16(8 + 8).u32(0x10000);              // one Leaf
  b.u32(7).u32(0x10010);                            // value 7, label: the next set
  // Length 8 is the preamble alone. The label still refers to this set by its id, so it must
  // become a pointer to an empty text and not null.
  b.u16(SF_string_data).u16(8).u32(0x10010);        // its text: no bytes at all
  b.u16(0).u16(8).u32(0);                           // end marker
  b.u16(SF_string_data).u32(0).u32(1).u32(0);       // statistics
  b.u16(1001).u32(1).u32(0).u32(1);
  std::unique_ptr<SFB_Handle> r(sfb_open(nullptr, false, true));
  r->m_memImage = dictionary.data();
  r->m_imageSize = dictionary.size();
  r->mReadDictionary(0, 0);
  r->m_memImage = b.v.data();
  r->m_imageSize = b.v.size();
  Allocations mem;
  sf_result result;
  r->mReadRecords(0, 0, testDictionary(), &result, Allocations::allocate, &mem, nullptr);
  // The bytes belong to the vector, so the handle gives up the pointer before either of them is
  // destroyed.
  r->m_memImage = nullptr;
  auto* leaf = static_cast<Leaf*>(result.address);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->value, 7);
  ASSERT_NE(leaf->label, nullptr);
  EXPECT_STREQ(leaf->label, "");
}

}  // namespace

namespace {

// Returns a copy of the block, because the handle that holds the image ends with this function.
std::vector<uint8_t> memoryImage(Dictionary* d, const void* root, uint32_t count, int type) {
  std::unique_ptr<SFB_Handle> h(sfb_create(nullptr, 0, "mem", false, true));
  h->mWriteRecords(0, 0, d, root, count, type);
  return std::vector<uint8_t>(h->m_memImage, h->m_memImage + h->m_imageSize);
}

// Holds a dictionary's tree promise for one test.
class TreePromise {
 public:
  TreePromise(Dictionary* d, bool tree) : d_(d), was_(d->tree) { d_->tree = tree; }
  ~TreePromise() { d_->tree = was_; }
  TreePromise(const TreePromise&) = delete;
  TreePromise& operator=(const TreePromise&) = delete;

 private:
  Dictionary* d_;
  uint8_t was_;
};

// A graph that is a tree, every record and text its own, large enough to
// fill more than one large piece of the writer's buffer: written with and
// without the table of the sets met, the blocks are the same.
TEST(StableRecords, ATreeIsWrittenTheSameWithoutATableOfItsSets) {
  constexpr int kLinks = 150000;
  std::vector<Link> links(kLinks);
  // Sized up front like links: the links point into the strings' own buffers, which must not move.
  std::vector<std::string> labels(kLinks);
  for (int i = 0; i < kLinks; ++i) {
    labels[std::size_t(i)] = "label " + std::to_string(i);
    // Every third link has no label, so null and set pointers both occur; the labels differ by
    // their number.
    links[std::size_t(i)] = Link{i, i + 1 < kLinks ? &links[std::size_t(i) + 1] : nullptr,
                                 i % 3 ? labels[std::size_t(i)].data() : nullptr};
  }
  std::vector<uint8_t> tables, tree;
  {
    TreePromise promise(&gLinkDictionary, false);
    tables = memoryImage(&gLinkDictionary, links.data(), 1, 1010);
  }
  {
    TreePromise promise(&gLinkDictionary, true);
    tree = memoryImage(&gLinkDictionary, links.data(), 1, 1010);
  }
  // A stored link is 8 + 12 = 20 bytes, three million in total, and the 100000 labels add about
  // two million more. That is beyond the 4 MB plus 64 KB checked here.
  EXPECT_GT(tables.size(), (std::size_t(4) << 20) + (std::size_t(64) << 10));
  EXPECT_TRUE(tables == tree) << "the blocks differ";
  // The first link names the second as the set written after it.
  EXPECT_EQ(le32(tree, 8 + 8 + 4), 0x10010u);
}

// The tree promise of a dictionary whose pointers may share their targets
// (one not followed, a shared pointer, texts and records met twice, a cycle)
// is not taken: the writer keeps its tables.
TEST(StableRecords, ADictionaryWithSharedTargetsKeepsItsTables) {
  Graph g;
  std::vector<uint8_t> tables, promised;
  {
    TreePromise promise(testDictionary(), false);
    tables = memoryImage(testDictionary(), &g.a, 1, 1000);
  }
  {
    TreePromise promise(testDictionary(), true);
    // Were the promise taken, shared texts would be stored more than once and the cycle between
    // the two documents would not end.
    promised = memoryImage(testDictionary(), &g.a, 1, 1000);
  }
  EXPECT_EQ(tables, promised);
}

// A record whose pointer slot lies across the end of the writer's first
// piece: the slot is filled in when its target is written.
struct Big {
  // The size is chosen for the stored layout: 8 of head, 10 of long preamble and 65516 of data put
  // the slot of leaf at 65534, across the 65536 boundary. Changing it moves the slot off the
  // boundary and the test loses its point.
  uint8_t data[65516];
  Leaf* leaf;
  uint8_t more[6000];
};
Field gBigFields[] = {
    sf_field(1, SF_ubyte, offsetof(Big, data), "m_data", 65516),
    sf_pointer_field(2, offsetof(Big, leaf), "m_leaf", 1001, 0, 1),
    sf_field(3, SF_ubyte, offsetof(Big, more), "m_more", 6000),
};
Record gBigRecords[] = {
    sf_record(1001, "Leaf", sizeof(Leaf), gLeafFields, 2),
    sf_record(1020, "Big", sizeof(Big), gBigFields, 3),
};
Dictionary gBigDictionary{9, 0, 1000, 2, gBigRecords, "Big"};

TEST(StableRecords, ASlotAcrossTheWritersPiecesIsFilledIn) {
  auto big = std::make_unique<Big>();
  std::memset(big->data, 0xAB, sizeof big->data);
  std::memset(big->more, 0xCD, sizeof big->more);
  char label[] = "across";
  Leaf leaf{77, label};
  big->leaf = &leaf;
  std::vector<uint8_t> image = memoryImage(&gBigDictionary, big.get(), 1, 1020);
  // Head 8, the long preamble 10, then the record: its slot at 65534, two
  // bytes before the first piece's end and two after.
  ASSERT_EQ(le16(image, 8), 1020 | 0x8000);
  // The root has id 0x10000, so the Leaf written after it is 0x10010. This value can be put in the
  // slot only once the Leaf has been met.
  EXPECT_EQ(le32(image, 8 + 10 + 65516), 0x10010u);
  // The bytes on either side of the slot keep their fill values, so the four bytes went to the
  // right place and no further.
  EXPECT_EQ(image[8 + 10 + 65515], 0xAB);
  EXPECT_EQ(image[8 + 10 + 65520], 0xCD);

  std::unique_ptr<SFB_Handle> d(sfb_create(nullptr, 0, "dict", false, true));
  d->mWriteDictionary(0, 0, &gBigDictionary);
  std::vector<uint8_t> dictionary(d->m_memImage, d->m_memImage + d->m_imageSize);
  std::unique_ptr<SFB_Handle> r(sfb_open(nullptr, false, true));
  r->m_memImage = dictionary.data();
  r->m_imageSize = dictionary.size();
  r->mReadDictionary(0, 0);
  r->m_memImage = image.data();
  r->m_imageSize = image.size();
  Allocations mem;
  sf_result result;
  r->mReadRecords(0, 0, &gBigDictionary, &result, Allocations::allocate, &mem, nullptr);
  r->m_memImage = nullptr;
  auto* back = static_cast<Big*>(result.address);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->leaf, nullptr);
  EXPECT_EQ(back->leaf->value, 77);
  EXPECT_STREQ(back->leaf->label, "across");
  // The last byte of the record, well past the boundary, to show that the record was read in full.
  EXPECT_EQ(back->more[5999], 0xCD);
}

}  // namespace
