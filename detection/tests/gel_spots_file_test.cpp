// The gel spots file: round trips of gels of every size, the header
// message, the dictionary, the id of a file, reading options, old SF-1.0
// and version-4.5 files, and damaged files.
#include "detection/gel_spots_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "detection/lasso.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "testing/file_text.h"
#include "testing/gel_spots_samples.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"

namespace {

// Samples are made in memory, saved through the stable-file layer into a temporary directory, read
// into a fresh object and compared with the source. Two other routes feed the readers: one block
// of a finished file is replaced by a hand-filled record, or an SF-1.0 file is put together byte
// by byte from blocks the current writer made. The current reader reports trouble by throwing, the
// SF-1.0 reader by returning a code, and the tests check both against the named error codes. Tests
// on the fixture need the large-memory pool, which has to be up before a gel is created and until
// the last one is gone.
constexpr std::size_t kGsftPool = 104857600;

// Gels live in locals of the test body, so they are destroyed before TearDown shuts down the pool
// their columns came from. A gel kept as a member of the fixture would outlive the pool.
class GelSpotsFile : public ::testing::Test {
 protected:
  TempDir dir{"gspfile"};
  void SetUp() override {
    // The pool is global to the process; one left up by an earlier test is taken down first so
    // that this test starts with its own, rooted in its own directory.
    if (qvm_is_setup()) qvm_shutdown();
    // Setup answers null on success and otherwise a text with the reason, which the assertion
    // prints.
    const char* why = qvm_setup(kGsftPool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
  }
  void TearDown() override { qvm_shutdown(); }

  // Saves under the test's directory and returns the path. The default name is the same for every
  // call, so a test that needs two files at once has to pass names.
  std::string write(GelSpots* gs, const char* name = "gel.gsp") {
    const std::string path = dir.path(name);
    SFB_HandlePtr h(sfb_create(path.c_str(), 0, "new", false, false));
    gsp_write_file(gs, h.get());
    // The file is closed before its path is handed out, so callers can open it again, also for
    // update.
    h->mClose();
    return path;
  }
  // Exceptions of the open or the read are not caught here and fail the calling test; tests that
  // expect an error use readCode instead.
  static GelSpotsPtr read(const std::string& path, uint32_t options = 0) {
    GelSpotsPtr gs(gsp_create());
    SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
    gsp_read_file(gs.get(), h.get(), options);
    return gs;
  }
  // The stable-file code a read of the file throws; 0 when it reads.
  static int readCode(const std::string& path) {
    // The open stands inside the try as well, so a file too damaged to open gives its code in the
    // same way as one that fails later. Exceptions of other types pass through to the caller.
    try {
      GelSpotsPtr gs(gsp_create());
      SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
      // A read without an exception is not yet a success: the result is checked next, and -2
      // stands for a gel that claims more spots than it has room for. The value differs from 0 and
      // from the positive codes the tests look for.
      gsp_read_file(gs.get(), h.get(), 0);
      // Whatever was taken must hold together.
      if (gs->totspots > gs->allocspots) return -2;
      // Walks every step of every lasso that was read. The values are dropped, as the point is
      // that a step count taken from a damaged file must not lead mStep outside its words. The
      // array itself and its single entries may be null.
      for (int i = 0; i < gs->totspots && gs->saveLasso; ++i)
        if (gs->saveLasso[i])
          for (int k = 0; k < gs->saveLasso[i]->m_stepCount; ++k) (void)gs->saveLasso[i]->mStep(k);
      return 0;
    } catch (const CTLSFileException& e) {
      return e.code;
    }
  }
};

TEST_F(GelSpotsFile, GelsOfEverySizeRoundTripWithAndWithoutLassosAndGelRecord) {
  struct Case {
    int spots;
    bool lassos, gel;
  };
  std::vector<Case> cases;
  // 500 is the smallest capacity a read gel gets and 32767 the largest 16-bit signed count. With 0
  // and 1 spots there is unused room behind the columns; with 500 and 32767 there is none. Both
  // flags are combined with each size, which makes 16 cases.
  for (int n : {0, 1, 500, 32767})
    for (bool lassos : {false, true})
      for (bool gel : {false, true}) cases.push_back({n, lassos, gel});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spots << " spots, lassos " << c.lassos << ", gel record " << c.gel);
    GelSpotsPtr a = gsp_samples::make_gel(c.spots, c.lassos, c.gel, uint32_t(c.spots + 3));
    ASSERT_NE(a, nullptr);
    const std::string path = write(a.get());
    EXPECT_EQ(a->filevers, kGspFileVersion);
    // Looks at the source gel after the save, not at the copy: the limits are fractions of the
    // maximum OD of 2.5, so 0.1 gives 0.25 and 0.8 gives 2.0.
    EXPECT_FLOAT_EQ(a->pqw_minod, 0.1f * 2.5f);
    EXPECT_FLOAT_EQ(a->pqw_maxod, 2.5f * 0.8f);
    GelSpotsPtr b = read(path);
    EXPECT_EQ(gsp_samples::differences(*a, *b), "");
    // Compared exactly with a literal, so a change of the version the writer stores shows up here
    // and has to be made on purpose.
    EXPECT_EQ(b->filevers, 5.3f);
    EXPECT_EQ(b->m_gspId, a->m_gspId);
    // The capacity follows the count but not below 500: 0 and 1 spots give 500, 32767 spots give
    // 32767.
    EXPECT_EQ(b->allocspots, std::max(c.spots, 500));
    if (c.lassos && c.spots > 0) {
      ASSERT_NE(b->mGetLasso(0), nullptr);
      EXPECT_EQ(b->mGetLasso(0)->m_stepCount, 4);  // radius 0: one pixel
    }
    // Columns past the spots hold their growth fills.
    if (c.spots < b->allocspots) {
      // The count is also the index of the first unused entry; it lies inside the columns only
      // because of the condition above.
      EXPECT_EQ(b->match_link[c.spots], kGspMatchLinkFill);
      EXPECT_EQ(b->match_code[c.spots], kGspMatchCodeFill);
    }
  }
}

TEST_F(GelSpotsFile, ASecondSaveWithoutAGelRecordDropsTheOldOne) {
  GelSpotsPtr a = gsp_samples::make_gel(3, false, true);
  const std::string path = write(a.get());
  a->mFreeGelRecord();
  ASSERT_EQ(a->gel, nullptr);
  {
    // Opened for update instead of created anew, so the gel block of the first save is still in
    // the file when the second begins. The writer has to remove it, since merely not writing one
    // would let the old record come back on reading.
    SFB_HandlePtr h(sfb_open(path.c_str(), true, false));
    gsp_write_file(a.get(), h.get());
    h->mClose();
  }
  EXPECT_EQ(read(path)->gel, nullptr);
}

TEST_F(GelSpotsFile, HeaderMessageAndDictionary) {
  GelSpotsPtr a = gsp_samples::make_gel(2, true, true);
  // A negative id shows that the message carries the id as a signed decimal number.
  a->m_gspId = -4242;
  const std::string path = write(a.get());
  SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
  EXPECT_STREQ(h->mMessage(), "Tovalin GelSpots File - ID -4242");
  // The dictionary is loaded from its block first; mFileDictionary then hands out what was loaded.
  h->mReadDictionary(GSP_BLOCK_DICTIONARY, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 730);
  EXPECT_STREQ(d->name, "GelSpots Description");
  EXPECT_EQ(d->nrecs, 9);
  struct RecordWant {
    int type;
    uint32_t size;
  };
  // Six record types of the gel spots and three smaller ones (100, 102, 106) that occur as field
  // kinds inside them. Sizes are those of the stored layout, where a pointer takes 4 bytes: type
  // 1003 has 22 pointers, a float and two shorts, 88 + 4 + 4 = 96.
  for (RecordWant r : {RecordWant{1000, 480}, {1001, 228}, {1002, 36}, {1003, 96}, {1007, 4}, {1008, 56},
                       {100, 8}, {102, 16}, {106, 64}}) {
    Record* rec = sf_find_record(d, r.type);
    ASSERT_NE(rec, nullptr) << r.type;
    EXPECT_EQ(rec->size, r.size) << r.type;
  }
  // Every field of the schema, in the schema's order: number, kind, count
  // and stored offset.
  struct FieldWant {
    uint16_t id;
    uint16_t kind;
    uint32_t count;
    int32_t offset;
  };
  // The order is that of the declaration, not of the offsets: fields 26 and 27 come last but lie
  // at 384 and 388, between 41 and 42. Gaps are alignment: string 43 ends at 460 and the 8-byte
  // field 51 starts at 464. Field 42 embeds record 106, whose 64 bytes reach from 392 to 456.
  const std::vector<FieldWant> header = {
      {1, SF_float, 1, 0},       {2, SF_sbyte, 65, 4},      {6, SF_string, 1, 72},     {7, SF_sbyte, 1, 76},
      {8, SF_sbyte, 1, 77},      {9, SF_sbyte, 1, 78},      {10, SF_sbyte, 1, 79},     {11, SF_sbyte, 1, 81},
      {12, SF_sbyte, 1, 80},     {13, SF_sbyte, 1, 82},     {14, SF_float, 1, 84},     {15, SF_float, 1, 88},
      {16, SF_float, 1, 92},     {17, SF_sbyte, 1, 96},     {18, SF_float, 1, 100},    {19, SF_float, 1, 104},
      {20, SF_float, 1, 108},    {21, SF_float, 1, 112},    {22, SF_float, 1, 116},    {23, SF_float, 1, 120},
      {24, SF_float, 1, 124},    {25, SF_float, 1, 128},    {46, SF_ulong, 1, 132},    {47, SF_ulong, 1, 136},
      {28, SF_float, 1, 140},    {29, SF_ushort, 1, 144},   {30, SF_ushort, 1, 146},   {31, SF_ushort, 1, 148},
      {32, SF_float, 1, 152},    {33, SF_float, 9, 156},    {34, SF_float, 9, 192},    {35, SF_float, 32, 228},
      {38, SF_ulong, 1, 356},    {40, SF_ulong, 2, 360},    {50, SF_slong_8, 1, 368},  {36, SF_sshort, 1, 376},
      {37, SF_sshort, 1, 378},   {39, SF_sshort, 1, 380},   {41, SF_ushort, 1, 382},   {42, 106, 1, 392},
      {43, SF_string, 1, 456},   {51, SF_slong_8, 1, 464},  {44, SF_float, 1, 472},    {45, SF_float, 1, 476},
      {26, SF_float, 1, 384},    {27, SF_float, 1, 388},
  };
  // Padding shows here too: the 65 bytes of field 6 end at 81 and the next short starts at 82; the
  // last short ends at 226 and the record is rounded up to 228.
  const std::vector<FieldWant> gel = {
      {1, SF_sshort, 1, 0},    {2, SF_sshort, 1, 2},    {3, SF_sshort, 1, 4},    {4, SF_slong, 1, 8},
      {5, SF_slong, 1, 12},    {6, SF_sbyte, 65, 16},   {7, SF_sshort, 1, 82},   {8, SF_sbyte, 17, 84},
      {23, SF_sshort, 1, 102}, {24, SF_float, 1, 104},  {25, SF_float, 1, 108},  {26, SF_float, 1, 112},
      {10, SF_float, 1, 116},  {21, SF_float, 1, 120},  {22, SF_sshort, 1, 124}, {11, SF_sbyte, 17, 126},
      {9, SF_float, 1, 144},   {12, SF_sshort, 1, 148}, {13, SF_sshort, 9, 150}, {14, SF_float, 9, 168},
      {15, SF_float, 1, 204},  {16, SF_float, 1, 208},  {17, SF_float, 1, 212},  {18, SF_float, 1, 216},
      {19, SF_float, 1, 220},  {20, SF_sshort, 1, 224},
  };
  // Field 10 is declared last although it sits at offset 16, between fields 4 and 5. Its number
  // and its place in the record are independent of each other.
  const std::vector<FieldWant> basic = {
      {1, SF_pointer, 1, 0},  {2, SF_pointer, 1, 4},  {3, SF_pointer, 1, 8},  {4, SF_pointer, 1, 12},
      {5, SF_pointer, 1, 20}, {6, SF_pointer, 1, 24}, {7, SF_pointer, 1, 28}, {8, SF_sshort, 1, 32},
      {9, SF_sshort, 1, 34},  {10, SF_pointer, 1, 16},
  };
  std::vector<FieldWant> detail;
  {
    // The k-th pointer lies at offset 4 * k whatever its number: id 25 is ninth and lies at 32, id
    // 24 has index 18 and lies at 72. The last pointer is at 84, so the float follows at 88.
    const uint16_t ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 25, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 18, 19, 20};
    for (int k = 0; k < 22; ++k) detail.push_back({ids[k], SF_pointer, 1, 4 * k});
    detail.push_back({21, SF_float, 1, 88});
    detail.push_back({22, SF_sshort, 1, 92});
    detail.push_back({23, SF_sshort, 1, 94});
  }
  const std::vector<FieldWant> lasso_ptr = {{1, SF_pointer, 1, 0}};
  // Fields 1 and 2 embed records 100 and 102: 8 bytes from 0, then 16 bytes from 8, which puts the
  // first plain number at 24.
  const std::vector<FieldWant> lasso = {
      {1, 100, 1, 0},        {2, 102, 1, 8},       {3, SF_slong, 1, 24},  {4, SF_slong, 1, 28},
      {5, SF_slong, 1, 32},  {6, SF_pointer, 1, 36}, {7, SF_double, 1, 40}, {8, SF_ulong, 1, 48},
      {9, SF_ushort, 1, 52}, {10, SF_ushort, 1, 54},
  };
  struct Table {
    int type;
    const std::vector<FieldWant>* fields;
  };
  for (Table t : {Table{1000, &header}, {1001, &gel}, {1002, &basic}, {1003, &detail}, {1007, &lasso_ptr},
                  {1008, &lasso}}) {
    SCOPED_TRACE(t.type);
    int count = 0;
    const Field* declared = gsp_file_declared_fields(t.type, &count);
    ASSERT_EQ(count, int(t.fields->size()));
    Record* stored = sf_find_record(d, t.type);
    ASSERT_EQ(stored->nfields, t.fields->size());
    for (int k = 0; k < count; ++k) {
      const FieldWant& w = (*t.fields)[std::size_t(k)];
      // The declared table is checked by position and the stored record by field number, so a
      // changed order of declaration fails on this line even when the offsets still agree.
      EXPECT_EQ(declared[k].ID, w.id) << "declared place " << k;
      Field* f = sf_find_field(stored, w.id);
      ASSERT_NE(f, nullptr) << w.id;
      EXPECT_EQ(f->type, w.kind) << w.id;
      EXPECT_EQ(f->count, w.count) << w.id;
      EXPECT_EQ(f->offset, w.offset) << w.id;
    }
  }
  // The pointers name their elements and counts.
  Field* steps = sf_find_field(sf_find_record(d, 1008), 6);
  EXPECT_EQ(steps->pointer_type, SF_ulong);
  EXPECT_EQ(steps->alloc_used_id, 4);
  EXPECT_EQ(steps->alloc_avail_id, 5);
  // This column has a fixed length given in the field itself instead of a reference to a counting
  // field.
  Field* grid = sf_find_field(sf_find_record(d, 1003), 10);
  EXPECT_EQ(grid->alloc_count, 32u);
  Field* above = sf_find_field(sf_find_record(d, 1003), 20);
  EXPECT_EQ(above->alloc_count, 1000u);
  // An element is a record of type 1007, which holds a single pointer, so that an entry can be
  // null for a spot without a lasso. Fields 22 and 23, the two shorts at 92 and 94, give the
  // counts.
  Field* lassos = sf_find_field(sf_find_record(d, 1003), 24);
  EXPECT_EQ(lassos->pointer_type, 1007);
  EXPECT_EQ(lassos->alloc_used_id, 22);
  EXPECT_EQ(lassos->alloc_avail_id, 23);
}

TEST_F(GelSpotsFile, TheIdOfAFile) {
  struct Case {
    const char* name;
    const char* message;  // null: an SF-1.0 file or a missing one
    const char* text;     // the SF-1.0 file's header text
    int64_t id;
  };
  // In a pair the first number is the low half: 1,1 is 2^32 + 1 = 4294967297, and 4294967295,0 is
  // 4294967295. The low half has to be widened without sign, or the latter would come out as -1.
  // An SF-1.0 gel spots file answers 1 whatever it contains, and 0 means no id.
  const Case cases[] = {
      {"decimal", "Tovalin GelSpots File - ID 4294967297", nullptr, 4294967297ll},
      {"pair", "Tovalin GelSpots File - ID 1,1", nullptr, 4294967297ll},
      {"pair high first unsigned low", "Tovalin GelSpots File - ID 4294967295,0", nullptr, 4294967295ll},
      {"negative", "Tovalin GelSpots File - ID -12", nullptr, -12},
      {"no marker", "Tovalin GelImage File - ID 12", nullptr, 0},
      {"old gel spots", nullptr, "#SF-1.0\nVersion\t1.0\nDocument\tGel Spots\n#End.\n", 1},
      {"old other", nullptr, "#SF-1.0\nVersion\t1.0\nDocument\tGel Image\n#End.\n", 0},
      {"missing", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(std::string(c.name) + ".gsp");
    // A stable file with nothing but its message is enough here, since the id is taken from the
    // message. The case with neither message nor text creates no file at all.
    if (c.message) {
      SFB_HandlePtr h(sfb_create(path.c_str(), 0, c.message, false, false));
      h->mClose();
    } else if (c.text) {
      ASSERT_TRUE(write_file_text(path, c.text));
    }
    EXPECT_EQ(gsp_read_file_id(path.c_str()), c.id);
  }
  EXPECT_EQ(gsp_read_file_id(nullptr), 0);
  // What the writer puts there reads back.
  GelSpotsPtr a = gsp_samples::make_gel(1, false, false);
  // The value needs more than 32 bits; an id cut to its low half would read back as 5.
  a->m_gspId = (int64_t(7) << 40) + 5;
  EXPECT_EQ(gsp_read_file_id(write(a.get()).c_str()), a->m_gspId);
  // Either spelling of the name counts, and so do the two type codes after an equals sign. The
  // comparison is case-sensitive: the lower-case name is among the refused texts below.
  for (const char* t : {"a Gel Spots file", "x GelSpots", "type = gsp", "type = mgs"})
    EXPECT_TRUE(gsp_is_gel_spots_text(t)) << t;
  for (const char* t : {"Gel Image", "= gim", "", "gelspots"}) EXPECT_FALSE(gsp_is_gel_spots_text(t)) << t;
  EXPECT_FALSE(gsp_is_gel_spots_text(nullptr));
}

TEST_F(GelSpotsFile, ReadingOptionsSkipTheGelRecordOrTheColumns) {
  GelSpotsPtr a = gsp_samples::make_gel(20, true, true);
  const std::string path = write(a.get());
  GelSpotsPtr no_gel = read(path, kGspOptionNoGelRecord);
  EXPECT_EQ(no_gel->gel, nullptr);
  EXPECT_EQ(no_gel->read_options, kGspOptionNoGelRecord);
  ASSERT_NE(no_gel->xcrd, nullptr);
  EXPECT_EQ(no_gel->xcrd[19], a->xcrd[19]);

  GelSpotsPtr fresh(gsp_create());
  // The lock depth is taken before the read and must be the same afterwards; the shortened read
  // leaves early and still has to undo its own locks.
  const int depth = fresh->heap_lock_depth;
  SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
  gsp_read_file(fresh.get(), h.get(), kGspOptionNoGelRecord | kGspOptionNoColumns);
  EXPECT_EQ(fresh->heap_lock_depth, depth);
  EXPECT_EQ(fresh->gel, nullptr);
  EXPECT_EQ(fresh->xcrd, nullptr);
  // The count comes from the header even though the columns were skipped. Code that gets a gel
  // read this way must test the column pointers, as a count above 0 does not promise them.
  EXPECT_EQ(fresh->totspots, 20);
  EXPECT_EQ(fresh->description, a->description);
  EXPECT_EQ(fresh->m_gspId, a->m_gspId);

  // The object's own entries read and write the same file.
  GelSpotsPtr again(gsp_create());
  {
    SFB_HandlePtr r(sfb_open(path.c_str(), false, false));
    again->mReadFile(r.get(), 0);
  }
  EXPECT_EQ(gsp_samples::differences(*a, *again), "");

  // The two options are independent: leaving out the columns alone still brings the gel record.
  GelSpotsPtr header_and_gel = read(path, kGspOptionNoColumns);
  EXPECT_NE(header_and_gel->gel, nullptr);
  EXPECT_EQ(header_and_gel->xcrd, nullptr);
}

// Replaces one block of a written file by a record of the caller's.
template <class Rec>
void gsft_replace(const std::string& path, int block, const Rec* record, int type) {
  SFB_HandlePtr h(sfb_open(path.c_str(), true, false));
  h->mWriteRecords(block, 0, gsp_file_dictionary(), record, 1, type);
  h->mClose();
}

// Copies the frame, the counts and the display state only. The rest stays zero or null, among it
// the description, the stored id and the two id halves, which callers fill in when their case
// depends on them.
GspHeaderRecord gsft_header_of(const GelSpots& g) {
  GspHeaderRecord h{};
  h.filevers = g.filevers;
  std::memcpy(h.name, g.name, sizeof h.name);
  h.img_size_x = g.img_size_x;
  h.img_size_y = g.img_size_y;
  h.fstx = g.fstx;
  h.lasx = g.lasx;
  h.fsty = g.fsty;
  h.lasy = g.lasy;
  h.xinc = g.xinc;
  h.yinc = g.yinc;
  h.gim_nxpix = g.gim_nxpix;
  h.gim_nypix = g.gim_nypix;
  h.totspots = g.totspots;
  h.allocspots = g.allocspots;
  h.imgstate = g.imgstate;
  return h;
}

TEST_F(GelSpotsFile, SixteenBitSspNumbersOfOlderFilesAreWidened) {
  GelSpotsPtr a = gsp_samples::make_gel(3, false, false);
  const std::string path = write(a.get());
  // Exactly as many entries as the record's totspots announces below. The wide column stays null,
  // so the reader has nothing but these to go by.
  int16_t old[3] = {1234, 99, 0};
  GspBasicRecord b{};
  b.bstdpm = a->bstdpm;
  b.set = a->set;
  b.sspnumold = old;
  b.totspots = 3;
  b.allocspots = a->allocspots;
  gsft_replace(path, GSP_BLOCK_BASIC, &b, GSP_REC_BASIC);
  GelSpotsPtr r = read(path);
  ASSERT_NE(r->sspnum, nullptr);
  // The last two digits stay and the part above them moves from hundreds to thousands: 1234 is 12
  // and 34, hence 12 * 1000 + 34 = 12034. 99 has no upper part and stays as it is.
  EXPECT_EQ(r->sspnum[0], 12034);
  EXPECT_EQ(r->sspnum[1], 99);
  EXPECT_EQ(r->sspnum[2], 0);
  // The widened numbers must be saved: a light save is asked for.
  EXPECT_TRUE(r->units_corrected);
  EXPECT_EQ(r->set[2], a->set[2]);
}

TEST_F(GelSpotsFile, ContentVersionsBelowFiveLoseManualUnmatchesAndTakeTheirIdFromItsHalves) {
  struct Case {
    float version;
    uint32_t low, high;
    int64_t stored;  // m_gspId in the file
    bool keeps_unmatched;
    int64_t id;  // 0: a new one
  };
  // The low word is 0x11 and the high word 0x2, together 2 * 2^32 + 17 = 8589934609.
  const int64_t halves = (int64_t(0x2) << 32) | 0x11;
  // The two rules end at different versions: 5.0 already keeps the manual unmatches but still
  // takes its id from the halves, while 5.3 uses the stored id. One half other than 0 is enough to
  // outrank the stored id, as the row with 7 and 0 shows.
  const Case cases[] = {
      {4.5f, 0x11, 0x2, 99, false, halves},
      {4.5f, 0, 0, 0, false, 0},    // neither: a new id is made
      {4.5f, 0, 0, 99, false, 99},  // no halves: the stored id stays
      {5.0f, 0x11, 0x2, 99, true, halves},
      {5.3f, 0x11, 0x2, 99, true, 99},
      {3.0f, 7, 0, 99, false, 7},   // raised to 4 on reading
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.low << " " << c.stored);
    GelSpotsPtr a = gsp_samples::make_gel(4, false, true);
    for (int i = 0; i < 4; ++i) a->set[i] |= GSP_MANUALLY_UNMATCHED;
    const std::string path = write(a.get());
    GspHeaderRecord h = gsft_header_of(*a);
    h.filevers = c.version;
    h.m_gelspots_id32[0] = c.low;
    h.m_gelspots_id32[1] = c.high;
    h.m_gspId = c.stored;
    // Only the header block is exchanged. The columns with the unmatched flags remain as the
    // current writer stored them and are now read under the older version.
    gsft_replace(path, GSP_BLOCK_HEADER, &h, GSP_REC_HEADER);
    GelSpotsPtr r = read(path);
    EXPECT_GE(r->filevers, 4.0f);
    // Flags and id are checked after both the read and the repair, so the test does not say which
    // of the two steps sets them right.
    gsp_repair_header(r.get());
    EXPECT_EQ(bool(r->set[1] & GSP_MANUALLY_UNMATCHED), c.keeps_unmatched);
    // Only the manual flag may go; the other bits of the spot have to survive.
    EXPECT_TRUE(r->set[1] & GSP_VALID);
    if (c.id) {
      EXPECT_EQ(r->m_gspId, c.id);
    }
    EXPECT_NE(r->m_gspId, 0);
    // The repair completes what older files lack.
    EXPECT_NE(r->pixel_ratio, nullptr);
  }
}

// ---------------------------------------------------------------------------
// SF-1.0 files

// One block of the current writer as a memory image.
std::vector<uint8_t> gsft_block(const void* root, int type, bool dictionary) {
  SFB_HandlePtr h(sfb_create(nullptr, 0, "m", false, true));
  if (dictionary) h->mWriteDictionary(0, 0, gsp_file_dictionary());
  else h->mWriteRecords(0, 0, gsp_file_dictionary(), root, 1, type);
  return std::vector<uint8_t>(h->m_memImage, h->m_memImage + h->m_imageSize);
}

// Appends the low byte first: 0xBEEF becomes EF BE 00 00.
void gsft_put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(uint8_t(x >> (8 * k)));
}

// A text header naming the document, the segment table, then segments 1
// (the dictionary) to 5, each after its 8-byte link.
std::vector<uint8_t> gsft_old_file(const std::vector<std::vector<uint8_t>>& segments) {
  const std::string text = "#SF-1.0\nVersion\t1.0\nFormat\tIntel\nDocument\tGel Spots\n#End.\n";
  std::vector<uint8_t> v(text.begin(), text.end());
  gsft_put32(v, uint32_t(segments.size()));
  // Has to follow the writing of the count, whose 4 bytes are part of the offset. The text takes
  // 58 bytes, so with five segments the first starts at 58 + 4 + 60 = 122.
  uint32_t at = uint32_t(v.size() + segments.size() * 12);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    gsft_put32(v, at);
    // The length includes the 8 bytes of the link, and the offset points at the link rather than
    // at the data behind it.
    gsft_put32(v, uint32_t(8 + segments[i].size()));
    v.push_back(uint8_t(i + 1));
    v.push_back(0);
    v.push_back(0);
    v.push_back(0);
    at += uint32_t(8 + segments[i].size());
  }
  for (const auto& s : segments) {
    v.insert(v.end(), 8, 0);
    v.insert(v.end(), s.begin(), s.end());
  }
  return v;
}

TEST_F(GelSpotsFile, OldFormatFilesReadTheirFourSegments) {
  GelSpotsPtr a = gsp_samples::make_gel(6, true, true);
  GspHeaderRecord h = gsft_header_of(*a);
  // Below 4, so the read must raise it to 4.0. The stored id is 0 and the halves give 2^32 +
  // 0xBEEF = 4295016175.
  h.filevers = 3.5f;
  h.m_gelspots_id32[0] = 0xBEEF;
  h.m_gelspots_id32[1] = 0x1;
  h.m_gspId = 0;
  char description[] = "old gel";
  h.description = description;
  GspBasicRecord b{a->bstdpm, a->set, a->match_link, a->match_code, a->sspnum, nullptr, a->dsn, a->qual,
                   a->totspots, a->allocspots};
  GspDetailRecord d{};
  d.xcrd = a->xcrd;
  d.ycrd = a->ycrd;
  d.hgt = a->hgt;
  // The segment does carry pixel ratios, yet the read is expected to leave the column null until
  // the repair makes it.
  d.pixel_ratio = a->pixel_ratio;
  d.totspots = a->totspots;
  d.allocspots = a->allocspots;
  // The list position gives the segment number: 1 dictionary, 2 header, 3 gel record, 4 basic
  // columns, 5 detail columns.
  const std::vector<uint8_t> file = gsft_old_file({gsft_block(nullptr, 0, true), gsft_block(&h, GSP_REC_HEADER, false),
                                                   gsft_block(a->gel, GSP_REC_GEL, false),
                                                   gsft_block(&b, GSP_REC_BASIC, false),
                                                   gsft_block(&d, GSP_REC_DETAIL, false)});
  const std::string path = dir.path("old.gsp");
  ASSERT_TRUE(write_file_bytes(path, file));
  EXPECT_EQ(gsp_read_file_id(path.c_str()), 1);

  GelSpotsPtr r(gsp_create());
  ASSERT_EQ(gsp_read_old_file_at(r.get(), path.c_str(), 0), 0);
  EXPECT_EQ(r->m_gspId, (int64_t(1) << 32) | 0xBEEF);
  EXPECT_EQ(r->filevers, 4.0f);
  EXPECT_EQ(r->description, "old gel");
  EXPECT_EQ(r->totspots, 6);
  ASSERT_NE(r->gel, nullptr);
  // Compares the raw memory of the two records, so every field counts without being named.
  EXPECT_EQ(std::memcmp(r->gel, a->gel, sizeof *a->gel), 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(r->xcrd[i], a->xcrd[i]);
    EXPECT_EQ(r->set[i], a->set[i]);
  }
  // The old format's pixel ratios are made by the repair.
  EXPECT_EQ(r->pixel_ratio, nullptr);
  EXPECT_FALSE(r->units_corrected);
  gsp_repair_header(r.get());
  ASSERT_NE(r->pixel_ratio, nullptr);
  EXPECT_EQ(r->pixel_ratio[0], 0.0f);

  // Options 4: the header only.
  GelSpotsPtr header_only(gsp_create());
  EXPECT_EQ(gsp_read_old_file_at(header_only.get(), path.c_str(), kGspOptionNoColumns), 0);
  EXPECT_EQ(header_only->xcrd, nullptr);
  // Without an item there is no path to read.
  EXPECT_EQ(gsp_read_old_file(header_only.get(), 0), SFB_ERR_IMAGE_FULL);
  // A file without the detail segment fails with "segment not found".
  const std::vector<uint8_t> short_file =
      gsft_old_file({gsft_block(nullptr, 0, true), gsft_block(&h, GSP_REC_HEADER, false),
                     gsft_block(a->gel, GSP_REC_GEL, false), gsft_block(&b, GSP_REC_BASIC, false)});
  ASSERT_TRUE(write_file_bytes(path, short_file));
  GelSpotsPtr partial(gsp_create());
  EXPECT_EQ(gsp_read_old_file_at(partial.get(), path.c_str(), 0), SFB_ERR_SEGMENT_NOT_FOUND);
  EXPECT_EQ(gsp_read_old_file_at(partial.get(), dir.path("missing.gsp").c_str(), 0), SFB_ERR_FILE_NOT_FOUND);
}

// The seeds of the gel spots file fuzzer (fuzz/corpus/gel_spots_file/) are
// these files: a small gel with lassos and gel record, one without spots,
// and an SF-1.0 file; they go to the test output and must read back.
TEST_F(GelSpotsFile, SmallSampleFilesReadBack) {
  GelSpotsPtr a = gsp_samples::make_gel(3, true, true);
  const std::string small = write(a.get(), "small.gsp");
  EXPECT_EQ(gsp_samples::differences(*a, *read(small)), "");
  GelSpotsPtr e = gsp_samples::make_gel(0, false, false);
  const std::string empty = write(e.get(), "empty.gsp");
  EXPECT_EQ(read(empty)->totspots, 0);
  // Version and ids stay as the helper leaves them: the current version with both halves and the
  // stored id at 0. The old reader has to accept this too.
  GspHeaderRecord h = gsft_header_of(*a);
  GspBasicRecord b{a->bstdpm, a->set, a->match_link, a->match_code, a->sspnum, nullptr,
                   a->dsn, a->qual, a->totspots, a->allocspots};
  GspDetailRecord d{};
  d.xcrd = a->xcrd;
  d.ycrd = a->ycrd;
  d.totspots = a->totspots;
  d.allocspots = a->allocspots;
  const std::string old = dir.path("old.gsp");
  ASSERT_TRUE(write_file_bytes(old, gsft_old_file({gsft_block(nullptr, 0, true), gsft_block(&h, GSP_REC_HEADER, false),
                                                   gsft_block(a->gel, GSP_REC_GEL, false),
                                                   gsft_block(&b, GSP_REC_BASIC, false),
                                                   gsft_block(&d, GSP_REC_DETAIL, false)})));
  GelSpotsPtr r(gsp_create());
  EXPECT_EQ(gsp_read_old_file_at(r.get(), old.c_str(), 0), 0);
  // Uses the names given above; a sample added to this test must also be added to the list to
  // reach the output.
  for (const std::string& name : {std::string("small.gsp"), std::string("empty.gsp"), std::string("old.gsp")})
    ASSERT_TRUE(write_file_bytes(gvtest::testOutputPath("gel_spots_seed_" + name), read_file_bytes(dir.path(name))));
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(GelSpotsFile, DamagedFilesFailWithTheirCodeAndNeverCrash) {
  GelSpotsPtr a = gsp_samples::make_gel(40, true, true);
  const std::string good = write(a.get());
  const std::vector<uint8_t> bytes = read_file_bytes(good);
  // Guards the loops below, which start at offsets 200 and 140 and would test little or nothing on
  // a tiny file.
  ASSERT_GT(bytes.size(), 1000u);
  const std::string path = dir.path("damaged.gsp");
  // Cut short anywhere after the block table.
  int failures = 0;
  // The step is a 37th of the size, so the file is cut at some three dozen places. Not every cut
  // has to fail, which is why only more than ten failures are asked for, but a cut file that reads
  // must still hold together.
  for (std::size_t cut = 200; cut < bytes.size(); cut += bytes.size() / 37) {
    ASSERT_TRUE(write_file_bytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))));
    int code = 0;
    try {
      code = readCode(path);
    } catch (const CTLSFileException& e) {
      code = e.code;  // the open itself
    }
    EXPECT_NE(code, -2) << cut;
    failures += code > 0;
  }
  EXPECT_GT(failures, 10);
  // Bytes overwritten all over the file.
  for (std::size_t at = 140; at < bytes.size(); at += 97) {
    std::vector<uint8_t> v = bytes;
    for (std::size_t k = at; k < at + 6 && k < v.size(); ++k) v[k] = uint8_t(0xA5 ^ k);
    ASSERT_TRUE(write_file_bytes(path, v));
    try {
      EXPECT_NE(readCode(path), -2) << at;
    } catch (const CTLSFileException&) {
    }
  }
}

TEST_F(GelSpotsFile, BlocksOfTheWrongKindOrMissingFailWithTheirCodes) {
  GelSpotsPtr a = gsp_samples::make_gel(5, true, true);
  const std::string path = write(a.get());
  // The basic block holds a detail record.
  GspDetailRecord d{};
  d.totspots = 5;
  // The block keeps its number and is well formed, only its record type is wrong. That must be
  // told apart from a missing block, which the next step brings about.
  gsft_replace(path, GSP_BLOCK_BASIC, &d, GSP_REC_DETAIL);
  EXPECT_EQ(readCode(path), SFB_ERR_BAD_FILE_FORMAT);
  {
    SFB_HandlePtr h(sfb_open(path.c_str(), true, false));
    h->mDeleteBlock(GSP_BLOCK_BASIC, 0, true);
    h->mClose();
  }
  EXPECT_EQ(readCode(path), SFB_ERR_BLOCK_NOT_FOUND);

  // A lasso that claims more steps than its words hold.
  GelSpotsPtr b = gsp_samples::make_gel(2, false, false);
  const std::string lasso_path = write(b.get(), "lasso.gsp");
  // One 32-bit word is enough for the 16 steps of the second attempt but not for the 40 of the
  // first, although the used and available counts are correct both times.
  uint32_t words[1] = {0x1234};
  GspLassoRecord bad{};
  bad.nsteps = 40;
  bad.swused = bad.swavail = 1;
  bad.steps = words;
  GspLassoPtr ptrs[2] = {{&bad}, {nullptr}};
  GspDetailRecord dl{};
  dl.xcrd = b->xcrd;
  dl.saveLasso = ptrs;
  dl.totspots = 2;
  dl.allocspots = b->allocspots;
  gsft_replace(lasso_path, GSP_BLOCK_DETAIL, &dl, GSP_REC_DETAIL);
  EXPECT_EQ(readCode(lasso_path), SFB_ERR_BAD_FILE_FORMAT);
  bad.nsteps = 16;
  // The detail record still points at the same lasso, so the new step count is written without
  // rebuilding anything.
  gsft_replace(lasso_path, GSP_BLOCK_DETAIL, &dl, GSP_REC_DETAIL);
  EXPECT_EQ(readCode(lasso_path), 0);

  // A header whose spot count exceeds its capacity keeps the spots the
  // columns can hold.
  GspHeaderRecord h = gsft_header_of(*b);
  // The header now claims 30000 spots with room for 3, while the detail block still holds two. The
  // two real values must survive, and the entry behind them must read as 0 rather than as leftover
  // memory.
  h.totspots = 30000;
  h.allocspots = 3;
  gsft_replace(lasso_path, GSP_BLOCK_HEADER, &h, GSP_REC_HEADER);
  GelSpotsPtr r = read(lasso_path);
  EXPECT_LE(r->totspots, r->allocspots);
  EXPECT_EQ(r->xcrd[1], b->xcrd[1]);
  EXPECT_EQ(r->xcrd[2], 0.0f);  // past what the file held
}

TEST(GelSpotsLegacyUnits, CombinedCodesDecode) {
  struct Case {
    int code;
    int16_t unit, basis;
    float scale;
    int16_t norm;
  };
  // The codes run in threes: the quotient by 3 selects the unit (1, 2, then 0) and the remainder
  // the normalisation (none, then 1 or 17, both with basis 5 and scale 1e6). Code 5 is 1 * 3 + 2,
  // hence unit 2 and norm 17.
  const Case cases[] = {{0, 1, 0, 1, 0}, {1, 1, 5, 1e6f, 1}, {2, 1, 5, 1e6f, 17}, {3, 2, 0, 1, 0},
                        {4, 2, 5, 1e6f, 1}, {5, 2, 5, 1e6f, 17}, {6, 0, 0, 1, 0},  {8, 0, 5, 1e6f, 17}};
  for (const Case& c : cases) {
    EXPECT_EQ(gsp_legacy_quan_unit(c.code), c.unit) << c.code;
    EXPECT_EQ(gsp_legacy_norm_basis(c.code), c.basis) << c.code;
    EXPECT_EQ(gsp_legacy_norm_scale(c.code), c.scale) << c.code;
    EXPECT_EQ(gsp_legacy_norm_units(c.code), c.norm) << c.code;
  }
}

}  // namespace
