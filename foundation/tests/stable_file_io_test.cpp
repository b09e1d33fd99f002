/*
 * Writes small document graphs to stable files and reads them back, checking the values, the type
 * descriptions and the behaviour on bad input. DocIO supplies what the base class asks for: it
 * registers the record types, which must happen before a file is written or read, and allocates
 * storage for the sets that are read. A write puts a dictionary of the types in one block and the
 * records in another; a read takes the dictionary first and uses it to map the records. Results
 * belong to the DocIO that read them and end with it.
 */
#include "foundation/stable_file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinate_records.h"
#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "foundation/large_memory.h"
#include "foundation/named_heap.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/tests/stable_test_util.h"

using namespace sftest;

namespace {

// The test document. It mixes plain numbers, a string, embedded records and a pointer to its own
// type, so one round trip covers these kinds of field.
struct Doc {
  int32_t number;
  sm_string title;
  CWindowRect rect;
  ImgState image;
  CImagePoint point;
  Savemap view;
  Crdbox area;
  Doc* child;
  uint32_t nchild;
};

// The first number is the field's id in the file, the second its type: a basic kind, or the number
// of a registered record type such as 124 for CWindowRect. The child pointer leads to records of
// type 1000, the document itself, and takes their number from field 9, so nchild must agree with
// child.
Field gDocFields[] = {
    sf_field(1, SF_slong, offsetof(Doc, number), "m_number"),
    sf_field(2, 130, offsetof(Doc, title), "m_title"),
    sf_field(3, 124, offsetof(Doc, rect), "m_rect"),
    sf_field(4, 106, offsetof(Doc, image), "m_image"),
    sf_field(5, 115, offsetof(Doc, point), "m_point"),
    sf_field(6, 108, offsetof(Doc, view), "m_view"),
    sf_field(7, 105, offsetof(Doc, area), "m_area"),
    sf_pointer_field(8, offsetof(Doc, child), "m_child", 1000, 9),
    sf_field(9, SF_ulong, offsetof(Doc, nchild), "m_nchild"),
};

class DocIO : public CStableFileIO {
 public:
  using CStableFileIO::CStableFileIO;
  // The two lists run in parallel: types[i] is the record type for which blocks[i] was allocated.
  // The blocks are freed with this object, so a result must not be used after it is gone.
  std::vector<void*> blocks;
  std::vector<int> types;
  ~DocIO() {
    for (void* p : blocks) std::free(p);
  }
  void mRegisterRecordTypes() override {
    m_dictionary->type = 42;
    m_dictionary->version = 1000;
    m_dictionary->name = "Test document";
    // The size and offsets describe the program's layout of Doc. The 9 is the number of entries in
    // gDocFields and has to follow when a field is added there.
    static const Record doc = sf_record(1000, "Doc", sizeof(Doc), gDocFields, 9, 1000);
    mAddRecordType(&doc);
    mRegisterBuiltinTypes();
  }
  void* mAllocateRecords() override {
    // Storage starts zeroed, so a member the file does not supply reads as 0 or null. An empty set
    // still asks for 1 byte, because calloc of 0 may return null.
    void* p = std::calloc(1, m_recordBytes ? m_recordBytes : 1);
    blocks.push_back(p);
    types.push_back(m_recordType);
    return p;
  }
};

Doc sampleDoc(Doc* child, char* title) {
  Doc d{};
  d.number = -77;
  // The title is borrowed, not copied, so the caller's array has to outlive the write. The length
  // leaves out the terminator: 6 for "gel 12".
  d.title.m_buffer = title;
  d.title.m_length = uint32_t(std::strlen(title));
  d.rect = CWindowRect{};
  d.rect.m_top = 400;
  d.rect.m_left = -10;
  d.rect.m_right = 640;
  d.rect.m_bottom = 5;
  d.image.mSetGamma(2.0);
  d.image.mSetIn(Imgbox{{1, 2}, {300, 400}});
  d.image.mSetAspect(1.5);
  // The description stores a coordinate as two 16-bit halves. -100000 is -2 * 65536 + 31072, so it
  // survives only if both halves are kept and joined again.
  d.point.m_x = -100000;  // beyond 16 bits: kept through its two halves
  d.point.m_y = 7;
  d.view.center = {1.25f, -2.5f};
  d.view.scale = {0.5f, 4.0f};
  d.area.first = {0.f, 1.f};
  d.area.last = {10.f, 11.f};
  d.child = child;
  // Keeps the count in step with the pointer: one child, or none with a null pointer.
  d.nchild = child ? 1 : 0;
  return d;
}

TEST(StableFileIO, ADocumentWrittenAndReadBackIsEqual) {
  TempDir dir;
  std::string path = dir.path("doc.sf");
  char t1[] = "gel 12", t2[] = "child";
  Doc child = sampleDoc(nullptr, t2);
  Doc root = sampleDoc(&child, t1);
  {
    DocIO io;
    io.mRegisterRecordTypes();
    io.mOpen(path.c_str(), false, 3, "Test document", true);
    EXPECT_EQ(io.m_handle->m_tableCount, 200u);
    // Block 128 receives the dictionary and 129 the records, starting from the root as type 1000.
    // The child is reached through the root's pointer field and is not passed separately.
    io.mWrite(128, 129, &root, 1000);
    io.mCommit();
    io.mClose();
    EXPECT_EQ(io.m_handle, nullptr);
  }
  DocIO io;
  io.mRegisterRecordTypes();
  io.mOpen(path.c_str(), true, 0, nullptr, false);
  // The open for reading passed false, so the true seen here comes from the file, where the
  // writer's last argument was stored.
  EXPECT_TRUE(io.m_regulated);
  EXPECT_FALSE(io.m_signed);
  io.mVerifyChecksums();
  io.mRead(128, 129);
  EXPECT_EQ(io.m_handle->mFileDictionary(), nullptr);  // dropped after the read
  ASSERT_EQ(io.m_result.type, 1000);
  ASSERT_FALSE(io.types.empty());
  // The root set is allocated before the sets it refers to. The result's address points into that
  // first block.
  EXPECT_EQ(io.types[0], 1000);  // the root comes first
  auto* r = static_cast<Doc*>(io.m_result.address);
  // Root and child were filled with the same sample values, so a single list of checks covers both
  // the record in the first set and the one reached through a pointer.
  for (Doc* d : {r, r->child}) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->number, -77);
    EXPECT_EQ(d->rect.m_top, 400);
    EXPECT_EQ(d->rect.m_left, -10);
    EXPECT_EQ(d->rect.m_right, 640);
    EXPECT_EQ(d->rect.m_bottom, 5);
    EXPECT_EQ(d->image.gamma, 2.0f);
    EXPECT_EQ(d->image.in.last.y, 400);
    EXPECT_EQ(d->image.aspect, 1.5);
    EXPECT_EQ(d->image.state, root.image.state);
    EXPECT_EQ(d->image.high_frac, 1.0f);
    EXPECT_EQ(d->point.m_x, -100000);
    EXPECT_EQ(d->point.m_y, 7);
    EXPECT_EQ(d->view.center.y, -2.5f);
    EXPECT_EQ(d->view.scale.y, 4.0f);
    EXPECT_EQ(d->area.last.y, 11.f);
  }
  EXPECT_STREQ(r->title.m_buffer, "gel 12");
  EXPECT_EQ(r->title.m_length, 6u);
  EXPECT_STREQ(r->child->title.m_buffer, "child");
  EXPECT_EQ(r->nchild, 1u);
  // The child had no child of its own, and this must come back as a null pointer with a count of
  // 0.
  EXPECT_EQ(r->child->child, nullptr);
  EXPECT_EQ(r->child->nchild, 0u);
  io.mClose();
}

// The one-call read of a document file closes the file on every road.
TEST(StableFileIO, ReadingAFileByItsPathClosesItAlsoWhenTheReadFails) {
  TempDir dir;
  const std::string path = dir.path("doc.sf");
  char t1[] = "gel 7";
  Doc root = sampleDoc(nullptr, t1);
  {
    DocIO io;
    io.mRegisterRecordTypes();
    io.mOpen(path.c_str(), false, 2, "Test document", false);
    io.mWrite(kStableDictionaryBlock, kStableDataBlock, &root, 1000);
    io.mCommit();
    io.mClose();
  }
  DocIO io;
  io.mRegisterRecordTypes();
  // mReadFile takes the path from this member and the block numbers from the shared constants, so
  // nothing has to be opened by the caller.
  io.m_path = path;
  io.mReadFile();
  EXPECT_EQ(io.m_handle, nullptr);
  ASSERT_EQ(io.m_result.type, 1000);
  // The file is already closed here. The document stays valid because its storage belongs to io,
  // not to the handle.
  EXPECT_STREQ(static_cast<Doc*>(io.m_result.address)->title.m_buffer, "gel 7");

  // A file without the graph block, and a file that is not there.
  const std::string empty = dir.path("empty.sf");
  {
    DocIO w;
    w.mRegisterRecordTypes();
    w.mOpen(empty.c_str(), false, 1, "Test document", false);
    // Only the dictionary is written, so the open and the dictionary read can succeed and the read
    // then fails at the absent record block, with the file open. The missing path fails earlier,
    // at the open itself.
    w.mWriteDictionary(kStableDictionaryBlock);
    w.mCommit();
    w.mClose();
  }
  for (const std::string& bad : {empty, dir.path("missing.sf")}) {
    DocIO r;
    r.mRegisterRecordTypes();
    r.m_path = bad;
    EXPECT_ANY_THROW(r.mReadFile()) << bad;
    // The exception must not leave a handle behind, otherwise the file would stay open for as long
    // as the reader lives.
    EXPECT_EQ(r.m_handle, nullptr) << bad;
  }
}

TEST(StableFileIO, OpeningAnExistingFileForWritingUpdatesIt) {
  TempDir dir;
  std::string path = dir.path("doc.sf");
  char t[] = "x";
  Doc root = sampleDoc(nullptr, t);
  {
    DocIO io;
    io.mRegisterRecordTypes();
    io.mOpen(path.c_str(), false, 3, "first", false);
    // There is no mCommit or mClose here. Leaving the scope has to complete the file, because the
    // next writer expects to find block 129 in it.
    io.mWrite(128, 129, &root, 1000);
  }
  {
    DocIO io;
    io.mRegisterRecordTypes();
    // The path exists, so opening for writing keeps the contents. The message given here is not
    // used: the file still says "first" at the end.
    io.mOpen(path.c_str(), false, 3, "second", false);
    EXPECT_TRUE(io.m_handle->mHasBlock(129, 0, true));
    // Adds the records under a second number, leaving block 129 as it was. The checks further down
    // look for both after the file has been closed and opened anew.
    io.mWriteData(130, &root, 1000);
    io.mSetStatusFlags(SFB_STATUS_REVIEWED);
    io.mClose();
  }
  std::unique_ptr<SFB_Handle> h(sfb_open(path.c_str(), false, false));
  EXPECT_STREQ(h->mMessage(), "first");
  EXPECT_TRUE(h->mHasBlock(129, 0, false));
  EXPECT_TRUE(h->mHasBlock(130, 0, false));
  EXPECT_TRUE(h->mIsReviewed());
}

TEST(StableFileIO, WrongStatesAndLentHandles) {
  DocIO io;
  // Without a handle these calls must throw rather than reach through a null pointer.
  EXPECT_THROW(io.mWriteDictionary(128), CTLException);
  EXPECT_THROW(io.mReadData(129), CTLException);
  EXPECT_THROW(io.mSetStatusFlags(1), CTLException);
  EXPECT_THROW(io.mCommit(), CTLException);
  try {
    io.mWriteData(129, nullptr, 1000);
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "HA");
  }
  TempDir dir;
  EXPECT_THROW(io.mOpen(dir.path("new.sf").c_str(), false, 1, nullptr, false), CTLException);

  std::string path = dir.path("lent.sf");
  std::unique_ptr<SFB_Handle> h(sfb_create(path.c_str(), 0, "lent", false, false));
  {
    DocIO lent;
    lent.mRegisterRecordTypes();
    // A lent handle stays the property of the unique_ptr outside. mClose on the borrower only lets
    // go of it, so the file must still be open and contain the block afterwards.
    lent.mSetHandle(h.get());
    lent.mWriteDictionary(128);
    lent.mClose();
  }
  EXPECT_NE(h->m_file, nullptr);  // still open for its owner
  EXPECT_TRUE(h->mHasBlock(128, 0, false));
  h->mClose();
}

TEST(StableFileIO, TheHeapMarkIsRestored) {
  // The large memory manager is one per process. If it is already set up, this test could neither
  // set it up with its own values nor shut it down without harming the other user.
  if (qvm_is_setup()) GTEST_SKIP() << "the large memory manager is set up by another test";
  TempDir dir;
  ASSERT_EQ(qvm_setup(100u << 20, dir.path("").c_str(), nullptr, nullptr, nullptr, nullptr),
            nullptr);
  mm_heap heap;
  ASSERT_EQ(mm_setup(&heap, "io test", "", 65536, nullptr, nullptr), 0);
  // Sets the flag that DocIO clears on construction. The test is that it is back once the DocIO is
  // gone, even though the open inside the scope threw.
  mm_set_mark(&heap);
  {
    DocIO io(&heap);
    EXPECT_FALSE(heap.flags & MM_MARK);
    io.mRegisterRecordTypes();
    EXPECT_THROW(io.mOpen(dir.path("missing.sf").c_str(), true, 0, nullptr, false), CTLSFileException);
  }
  EXPECT_TRUE(heap.flags & MM_MARK);
  EXPECT_THROW(DocIO(nullptr), CTLException);
  // The heap is destroyed while the large memory manager is still running; the manager is shut
  // down only after that.
  mm_destroy(&heap);
  qvm_shutdown();
}

TEST(StableFileIO, BuiltinTypesAreRegisteredInOrder) {
  DocIO io;
  io.mRegisterBuiltinTypes();
  // The order is that of registration, not of the numbers: 107 comes before 106. 109 and 125 to
  // 129 do not occur, which leaves 26 types.
  const int order[] = {100, 101, 102, 103, 104, 105, 107, 106, 108, 110, 111, 112, 113,
                       114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 130, 131};
  ASSERT_EQ(io.m_recordCount, 26);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(io.m_recordTypes[i].type, order[i]);
    EXPECT_EQ(io.m_recordTypes[i].version, 1000);
    EXPECT_TRUE(io.m_recordTypes[i].flags & SF_REC_CONSTRUCTED);
  }
  // The dictionary's own count must match the number registered, since it is what gets written to
  // the file.
  EXPECT_EQ(io.m_dictionary->nrecs, 26);
  Record* t = two_point_transform_type(1001, 0, 1000, 0);
  EXPECT_STREQ(t->name, "TwoPointTransform");
  EXPECT_EQ(t->size, 0u);
}

// One expected type description. A kind is either a basic type or the number of another record
// type, and count tells how many values of it the field holds.
struct Description {
  Record* record;
  int type;
  const char* name;
  uint32_t size;
  std::vector<std::pair<int, uint32_t>> fields;  // kind, count
};

TEST(StableFileIO, CoordinateDescriptions) {
  // These numbers and layouts are what files contain, so a change here means that existing files
  // are read differently. Sizes follow from the fields: ImgState is 4 + 4 + 16 + 16 + 4 + 4 + 4 +
  // 4 + 8 = 64. A 32-bit image coordinate appears as 16-bit values with a count of 2.
  const Description table[] = {
      {sf_record_type<Imgloc>(), 100, "Imgloc", 8, {{SF_slong, 1}, {SF_slong, 1}}},
      {sf_record_type<Imgres>(), 101, "Imgres", 8, {{SF_slong, 1}, {SF_slong, 1}}},
      {sf_record_type<Imgbox>(), 102, "Imgbox", 16, {{100, 1}, {100, 1}}},
      {sf_record_type<Crdloc>(), 103, "Crdloc", 8, {{SF_float, 1}, {SF_float, 1}}},
      {sf_record_type<Crdres>(), 104, "Crdres", 8, {{SF_float, 1}, {SF_float, 1}}},
      {sf_record_type<Crdbox>(), 105, "Crdbox", 16, {{103, 1}, {103, 1}}},
      {sf_record_type<Crdscale>(), 107, "Crdscale", 8, {{SF_float, 1}, {SF_float, 1}}},
      {sf_record_type<Savemap>(), 108, "Savemap", 16, {{103, 1}, {107, 1}}},
      {sf_record_type<CRealPoint>(), 110, "CRealPoint", 8, {{SF_float, 1}, {SF_float, 1}}},
      {sf_record_type<CRealSize>(), 111, "CRealSize", 8, {{SF_float, 1}, {SF_float, 1}}},
      {sf_record_type<CRealDistance>(), 112, "CRealDistance", 8, {{SF_float, 1}, {SF_float, 1}}},
      {sf_record_type<CRealLine>(), 113, "CRealLine", 16, {{110, 1}, {110, 1}}},
      {sf_record_type<CRealRect>(), 114, "CRealRect", 16,
       {{SF_float, 1}, {SF_float, 1}, {SF_float, 1}, {SF_float, 1}}},
      {sf_record_type<CImagePoint>(), 115, "CImagePoint", 8, {{SF_sshort, 2}, {SF_sshort, 2}}},
      {sf_record_type<CImageSize>(), 116, "CImageSize", 8, {{SF_ushort, 2}, {SF_ushort, 2}}},
      {sf_record_type<CImageDistance>(), 117, "CImageDistance", 8,
       {{SF_sshort, 2}, {SF_sshort, 2}}},
      {sf_record_type<CImageLine>(), 118, "CImageLine", 16, {{115, 1}, {115, 1}}},
      {sf_record_type<CImageRect>(), 119, "CImageRect", 16,
       {{SF_sshort, 2}, {SF_sshort, 2}, {SF_sshort, 2}, {SF_sshort, 2}}},
      {sf_record_type<CWindowPoint>(), 120, "CWindowPoint", 8, {{SF_slong, 1}, {SF_slong, 1}}},
      {sf_record_type<CWindowSize>(), 121, "CWindowSize", 8, {{SF_ulong, 1}, {SF_ulong, 1}}},
      {sf_record_type<CWindowDistance>(), 122, "CWindowDistance", 8,
       {{SF_slong, 1}, {SF_slong, 1}}},
      {sf_record_type<CWindowLine>(), 123, "CWindowLine", 16, {{120, 1}, {120, 1}}},
      {sf_record_type<CWindowRect>(), 124, "CWindowRect", 16,
       {{SF_slong, 1}, {SF_slong, 1}, {SF_slong, 1}, {SF_slong, 1}}},
      {ImgState::mRecordType(), 106, "ImgState", 64,
       {{SF_float, 1}, {SF_float, 1}, {102, 1}, {102, 1}, {SF_float, 1}, {SF_float, 1},
        {SF_ulong, 1}, {SF_float, 1}, {SF_double, 1}}},
      {sm_string_type(), 130, "sm_string", 16, {{SF_string, 1}, {SF_ulong, 1}}},
  };
  for (const auto& d : table) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.record->type, d.type);
    EXPECT_STREQ(d.record->name, d.name);
    EXPECT_EQ(d.record->size, d.size);
    EXPECT_EQ(d.record->version, 1000);
    // This has to stop the test on a mismatch, because the loop below indexes both field lists
    // with the same range.
    ASSERT_EQ(d.record->nfields, d.fields.size());
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      EXPECT_EQ(d.record->fields[i].type, d.fields[i].first);
      EXPECT_EQ(d.record->fields[i].count, d.fields[i].second);
    }
  }
  // The image state lists its fields in memory order with these ids.
  const int ids[] = {3, 4, 1, 2, 8, 9, 5, 6, 7};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ImgState::mRecordType()->fields[i].ID, ids[i]);
}

}  // namespace

namespace {

std::vector<uint8_t> fixture(const std::string& name) {
  // An absent fixture is reported here but does not stop the test; the caller goes on with an
  // empty vector.
  auto v = read_file_bytes(std::string(GV_TEST_DATA_DIR) + "/stable/" + name);
  EXPECT_FALSE(v.empty()) << "missing fixture " << name;
  return v;
}

// What a crafted document made of the test document's reader: the code it
// threw (-1: none) and the type of every record set allocated.
struct CraftedRead {
  int code = -1;
  std::vector<int> types;
};

// The memory form: a 16-bit length, the dictionary block image of that
// length, the record block image.
CraftedRead readMemoryForm(const std::vector<uint8_t>& bytes) {
  CraftedRead out;
  if (bytes.size() < 2) return out;
  // The length is stored low byte first. It is capped at the bytes actually present: with a length
  // of 500 in a file of 102 bytes, n becomes 100 and the record image is empty.
  std::size_t n = std::min<std::size_t>(bytes.size() - 2, bytes[0] | bytes[1] << 8);
  std::vector<uint8_t> dictionary(bytes.begin() + 2, bytes.begin() + 2 + long(n));
  std::vector<uint8_t> records(bytes.begin() + 2 + long(n), bytes.end());
  std::unique_ptr<SFB_Handle> h(sfb_open(nullptr, false, true));
  DocIO io;
  io.mRegisterRecordTypes();
  io.mSetHandle(h.get());
  // The handle reads straight from the vectors, which therefore have to stay alive and unchanged
  // during the read. The dictionary image comes first and is exchanged for the record image once
  // it has been read.
  h->m_memImage = dictionary.data();
  h->m_imageSize = dictionary.size();
  out.code = sfCode([&] {
    io.mReadDictionary(128);
    h->m_memImage = records.data();
    h->m_imageSize = records.size();
    io.mReadData(129);
  });
  // The image was only borrowed from the vectors, so it is detached before the handle is
  // destroyed.
  h->m_memImage = nullptr;
  // Copied also after a failed read, so a test can see which sets had been allocated before the
  // error.
  out.types = io.types;
  return out;
}

// A file type embedded in a record of one program type and stored alone as
// another: each is read with the field mapping of its own pair of types, so
// no set is written past its storage (the sanitizers watch).
TEST(StableFileIO, CraftedDocumentsStayInsideTheirStorage) {
  {
    DocIO io;
    io.mRegisterRecordTypes();
    std::string path = std::string(GV_TEST_DATA_DIR) + "/stable/sfb-mapcache-overflow.sf";
    io.mOpen(path.c_str(), true, 0, nullptr, false);
    // The read is expected to succeed, not to be refused: -1 means that nothing was thrown.
    EXPECT_EQ(sfCode([&] { io.mRead(128, 129); }), -1);
    auto* doc = static_cast<Doc*>(io.m_result.address);
    ASSERT_NE(doc, nullptr);
    // The stand-alone set of the file's type 124 is a CWindowRect: its
    // fields 1 and 2 are read, its field 7 (a double of the image state)
    // has no place there.
    auto it = std::find(io.types.begin(), io.types.end(), 124);
    ASSERT_NE(it, io.types.end());
    // The position in types gives the matching block. A CWindowRect has 16 bytes, while the image
    // state's field 7 starts at byte 56, so applying the wrong mapping would write far beyond this
    // block.
    auto* rect = static_cast<CWindowRect*>(io.blocks[std::size_t(it - io.types.begin())]);
    EXPECT_EQ(rect->m_right, 0);
    EXPECT_EQ(rect->m_bottom, 0);
    io.mClose();
  }
  CraftedRead r = readMemoryForm(fixture("sfmem-mapcache-overflow.bin"));
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(std::find(r.types.begin(), r.types.end(), 124), r.types.end());
  // Found by fuzzing: the root set is read, then a set of a type the file's
  // dictionary lacks ends the read.
  for (const char* name : {"sfmem-fuzzer-found-min.bin", "sfmem-fuzzer-found-2.bin"}) {
    SCOPED_TRACE(name);
    CraftedRead c = readMemoryForm(fixture(name));
    EXPECT_EQ(c.code, SFB_ERR_UNKNOWN_RECORD_TYPE);
    // Exactly one allocation, the root's: the unknown type must be noticed before storage is
    // requested for its set.
    EXPECT_EQ(c.types, std::vector<int>{1000});
  }
}

}  // namespace

namespace {

// Registers the document type twice, the second time alike or with one field
// fewer, and writes the dictionary in the order of registration.
class TwiceIO : public DocIO {
 public:
  // Keeps the dictionary in the order of registration, so both listings of type 1000 reach the
  // file as they were added.
  explicit TwiceIO(bool alike) : alike_(alike) { m_registrationOrder = true; }
  void mRegisterRecordTypes() override {
    DocIO::mRegisterRecordTypes();
    static const Record same = sf_record(1000, "Doc", sizeof(Doc), gDocFields, 9, 1000);
    // Same number, name, size and version as the full record, but with 8 fields, so the entry for
    // nchild is absent. The two listings differ in nothing else.
    static const Record fewer = sf_record(1000, "Doc", sizeof(Doc), gDocFields, 8, 1000);
    mAddRecordType(alike_ ? &same : &fewer);
  }

 private:
  bool alike_;
};

}  // namespace

// A type listed twice alike is one type; listed twice differently, the file
// does not say which layout its records have and is refused.
TEST(StableFileIO, ATypeListedTwiceIsReadOnlyWhenBothListingsAgree) {
  TempDir dir;
  char title[] = "twice";
  Doc root = sampleDoc(nullptr, title);
  // Writing succeeds in both cases; the decision is made on reading. The reader is a plain DocIO
  // that registers the type once, so the double listing comes from the file alone.
  for (bool alike : {true, false}) {
    SCOPED_TRACE(alike ? "alike" : "different");
    const std::string path = dir.path(alike ? "alike.sf" : "different.sf");
    {
      TwiceIO io(alike);
      io.mRegisterRecordTypes();
      io.mOpen(path.c_str(), false, 2, "Test document", false);
      io.mWrite(kStableDictionaryBlock, kStableDataBlock, &root, 1000);
      io.mCommit();
      io.mClose();
    }
    DocIO io;
    io.mRegisterRecordTypes();
    io.m_path = path;
    if (alike) {
      io.mReadFile();
      ASSERT_EQ(io.m_result.type, 1000);
      EXPECT_STREQ(static_cast<Doc*>(io.m_result.address)->title.m_buffer, "twice");
      // The split coordinate comes back whole, which shows that the fields were mapped properly
      // and not just that the read ended without an error.
      EXPECT_EQ(static_cast<Doc*>(io.m_result.address)->point.m_x, -100000);
    } else {
      EXPECT_ANY_THROW(io.mReadFile());
      // The refusal comes after the file was opened, so the handle must have been released on the
      // way out.
      EXPECT_EQ(io.m_handle, nullptr);
    }
  }
}
