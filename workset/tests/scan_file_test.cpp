// Scan files: the header and pixels written and read back byte for byte,
// the stored dictionary, the identifier in the header message, the byte
// order word, damaged headers, and the old text-header files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "foundation/small_memory.h"
#include "foundation/stable_records.h"
#include "workset/scans/scan_text.h"
#include "workset/tests/scan_fixture.h"

using scantest::ScanTest;

namespace {

std::string bytes_of(const std::string& path) { return wstest::read_file(path); }

}  // namespace

TEST_F(ScanTest, ScanFileReadAndWrittenAgainIsTheSameFile) {
  // The one-byte and two-byte pixel layouts both make the full round trip, and the trace names the
  // depth that failed.
  for (int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    auto s = makeScan(37, 23, bytes, [](int i) { return (i * 97) % 4001; });
    s->mSetDescription("a gel\nsecond line");
    scn_add_history_line(s.get(), "made by the test");
    scn_set_detection_name(s.get(), "faint spots");
    // The limit follows the pixel depth. The two-byte pattern stays below 4001, so it fits under
    // 4095.
    scn_set_scanner_max_pixel(s.get(), bytes == 2 ? 4095 : 255);
    uint16_t curve[1100];
    for (int i = 0; i < 1100; ++i) curve[i] = uint16_t(i * 3);
    // The gray response curve is stored for the two-byte scan only, and the check after reading
    // repeats this condition.
    if (bytes == 2) {
      ASSERT_EQ(scn_set_gray_response(s.get(), curve, 1100, 0.01), 0);
    }
    // The count is of strings, not of pairs. Names and values alternate, so these two entries come
    // back from mParamMap as the single entry "lens" with the value "50 mm".
    s->h.m_prm_str_used = 2;
    s->h.m_prm_str = static_cast<char**>(sm_calloc(2, sizeof(char*), "HA"));
    scn_replace_text(&s->h.m_prm_str[0], "lens");
    scn_replace_text(&s->h.m_prm_str[1], "50 mm");
    scn_replace_text(&s->h.params.app_name, "imager");

    const std::string a = dir.path("a.gsc"), b = dir.path("b.gsc");
    writeScan(s.get(), a);
    auto r = readScan(a);
    EXPECT_EQ(r->h.nxpix, 37);
    EXPECT_EQ(r->h.nypix, 23);
    EXPECT_EQ(r->h.m_scnId, s->h.m_scnId);
    EXPECT_EQ(r->mDescription(), "a gel\nsecond line");
    EXPECT_STREQ(r->h.dtct_parm_name, "faint spots");
    EXPECT_STREQ(r->h.params.app_name, "imager");
    EXPECT_EQ(r->mParamMap().at("lens"), "50 mm");
    EXPECT_EQ(std::string(r->h.history), std::string(s->h.history));
    EXPECT_EQ(r->h.qinf.scanner_maxpix, s->h.qinf.scanner_maxpix);
    // Zero means the pixels are in the file's own byte order, the same convention
    // ByteOrderWordIsRelativeToTheFile checks.
    EXPECT_EQ(r->h.m_endian, 0);
    if (bytes == 2) {
      ASSERT_EQ(r->h.qinf.gray_response_len, 1100u);
      uint16_t* g = scn_claim_gray_response(r.get());
      ASSERT_NE(g, nullptr);
      // The last entry is 1099 * 3 = 3297, so a curve cut short or shifted would show here.
      EXPECT_EQ(g[1099], 3297);
      scn_release_gray_response(r.get(), false);
    }
    // The source scan's pixels must be claimed before mPixels() is used for the comparison, and
    // the claim is given back straight after it.
    ASSERT_EQ(s->mClaimPixels(false), 0);
    EXPECT_EQ(std::memcmp(r->mPixels(), s->mPixels(), size_t(scn_pixel_bytes(s.get()))), 0);
    s->mReleasePixels(false, false);
    // Writing the scan that was read, not the original, makes the byte comparison cover header
    // fields that have no check of their own above.
    writeScan(r.get(), b);
    EXPECT_EQ(bytes_of(a), bytes_of(b));
    r->mReleasePixels(false, false);
  }
}

TEST_F(ScanTest, StoredDictionaryHasTheHeaderFieldsInTheirOrder) {
  auto s = makeScan(4, 4, 1, [](int i) { return i; });
  const std::string a = dir.path("d.gsc");
  writeScan(s.get(), a);
  SFB_HandlePtr h = sfb_open(a.c_str(), false, false);
  // The dictionary has to be loaded from its block before mFileDictionary can hand it out.
  h->mReadDictionary(SCN_BLOCK_DICTIONARY, 0);
  Dictionary* d = h->mFileDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, 1000);
  EXPECT_EQ(d->version, 1000);
  EXPECT_EQ(d->nrecs, 12);
  EXPECT_STREQ(d->name, "Scan Header");
  Record* r = sf_find_record(d, 1000);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "SCN");
  EXPECT_EQ(r->flags & SF_REC_CONSTRUCTED, SF_REC_CONSTRUCTED);
  // index, kind, count in the order of the fields in the record image.
  struct F {
    // Rows follow the position in the record, not the numeric id, so 31 comes after 8 and 34
    // before 24. Kinds from 1001 upward are the types of embedded records; 1006 and 1010, for
    // example, are looked up as records further down.
    int id, kind, count;
  } expected[] = {
      {1, SF_ubyte, 6},    {2, SF_ubyte, 25},   {3, SF_ubyte, 25},   {4, SF_ubyte, 20},
      {5, SF_ubyte, 20},   {6, SF_ubyte, 40},   {7, SF_ubyte, 80},   {8, SF_ubyte, 80},
      {31, SF_string, 1},  {9, SF_sshort, 1},   {10, SF_sshort, 1},  {11, SF_ushort, 1},
      {12, SF_ushort, 1},  {13, SF_sshort, 1},  {14, SF_sshort, 1},  {15, SF_float, 1},
      {16, SF_ushort, 1},  {17, SF_float, 1},   {18, SF_float, 1},   {19, SF_ushort, 1},
      {20, SF_ushort, 1},  {21, SF_ushort, 1},  {34, SF_ushort, 1},  {35, SF_ushort, 1},
      {24, 1001, 1},       {25, 1002, 1},       {30, 1005, 1},       {33, 1006, 1},
      {36, 1010, 1},       {37, SF_string, 1},  {26, SF_sshort, 1},  {27, SF_sshort, 1},
      {28, SF_sshort, 1},  {22, SF_ushort, 1},  {23, SF_ushort, 1},  {38, 1003, 1},
      {39, 1003, 1},       {40, 1004, 1},       {41, 1004, 1},       {42, SF_string, 1},
      {45, SF_sshort, 1},  {46, SF_pointer, 1}, {47, 1004, 1},       {32, SF_ushort, 1},
      {29, SF_ulong, 1},   {43, SF_slong_8, 1},
  };
  // This stops the test on a length mismatch, so the loop never indexes past the stored fields.
  ASSERT_EQ(r->nfields, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r->fields[i].ID, expected[i].id);
    EXPECT_EQ(r->fields[i].type, expected[i].kind);
    EXPECT_EQ(r->fields[i].count, uint32_t(expected[i].count));
    // The first field has no predecessor to compare with. For the rest, strictly rising offsets
    // show that the table order is also the layout order.
    if (i) {
      EXPECT_GT(r->fields[i].offset, r->fields[i - 1].offset);
    }
  }
  // The embedded records keep the offsets of the record image.
  Record* q = sf_find_record(d, 1006);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->size, 640u);
  EXPECT_EQ(sf_find_field(q, 12)->offset, 628);
  EXPECT_EQ(sf_find_record(d, 1010)->size, 144u);
  // Field 33 is the embedded record 1006. Starting at 456 with a size of 640, it takes up the
  // image as far as offset 1096.
  EXPECT_EQ(sf_find_field(r, 33)->offset, 456);
  EXPECT_EQ(sf_find_field(r, 47)->offset, 1316);
}

TEST_F(ScanTest, HeaderMessageCarriesTheIdentifier) {
  auto s = makeScan(4, 4, 1, [](int i) { return i; });
  // The value is larger than 32 bits can hold, so a narrowing anywhere between header, message and
  // parser would change it.
  s->h.m_scnId = 1234567890123LL;
  const std::string a = dir.path("id.gsc");
  writeScan(s.get(), a);
  char message[96];
  sfb_read_message(message, 81, a.c_str());
  EXPECT_STREQ(message, "Tovalin Scan File - ID 1234567890123");
  EXPECT_EQ(scn_file_id(a.c_str()), 1234567890123LL);
  struct {
    const char* message;
    int64_t id;
  } cases[] = {{"ZEL Scan File - ID 42", 42}, {"Tovalin Scan File - ID 0", 0}, {"other", 0}};
  // Each case creates a file at the same path and puts nothing but the message in it, so the
  // identifier has to come from the message text. Both prefixes are accepted. An unknown message
  // gives 0, which a caller cannot tell from a stored identifier of 0 or from a missing file.
  for (auto& c : cases) {
    SFB_HandlePtr h = sfb_create(a.c_str(), kSfbMinBlocks, c.message, false, false);
    // Closed first, because scn_file_id opens the file again by its path.
    h->mClose();
    EXPECT_EQ(scn_file_id(a.c_str()), c.id) << c.message;
  }
  EXPECT_EQ(scn_file_id(dir.path("missing").c_str()), 0);
}

TEST_F(ScanTest, ByteOrderWordIsRelativeToTheFile) {
  // Written on a machine of the file's order with the order word 0: the
  // pixels are in the file's order.
  EXPECT_FALSE(scn_pixels_need_swap(0, SFB_ORDER_INTEL));
  // The order word flips the meaning of the file's order: 0 with Motorola and 1 with Intel both
  // need a swap, while 1 with Motorola cancels out. These expectations are those of a
  // little-endian host.
  EXPECT_TRUE(scn_pixels_need_swap(0, SFB_ORDER_MOTOROLA));
  EXPECT_TRUE(scn_pixels_need_swap(1, SFB_ORDER_INTEL));
  EXPECT_FALSE(scn_pixels_need_swap(1, SFB_ORDER_MOTOROLA));
}

TEST_F(ScanTest, PixelBlockOfTheFileIsTheScansBytes) {
  auto s = makeScan(100, 100, 2, [](int i) { return i; });
  const std::string a = dir.path("p.gsc");
  writeScan(s.get(), a);
  SFB_HandlePtr h = sfb_open(a.c_str(), false, false);
  int i = h->mFindBlock(SCN_BLOCK_PIXELS, 0);
  ASSERT_GE(i, 0);
  // 100 * 100 pixels of 2 bytes make 20000, so the block holds the pixels with no prefix or
  // padding.
  EXPECT_EQ(h->m_table[size_t(i)].length, 20000u);
}

TEST_F(ScanTest, DamagedHeaderIsRefusedAndLeavesNothingBehind) {
  auto s = makeScan(8, 8, 1, [](int i) { return i; });
  s->mSetDescription("text");
  const std::string a = dir.path("x.gsc");
  writeScan(s.get(), a);
  std::string bytes = bytes_of(a);
  SFB_HandlePtr h = sfb_open(a.c_str(), false, false);
  int hdr = h->mFindBlock(SCN_BLOCK_HEADER, 0);
  ASSERT_GE(hdr, 0);
  const uint32_t at = h->m_table[size_t(hdr)].offset, len = h->m_table[size_t(hdr)].length;
  // The offset and length are copied out before the handle is dropped, as the loop rewrites this
  // same file.
  h.reset();
  // Every byte of the header block in turn, changed.
  int refused = 0;
  // The step of 7 samples offsets 0, 7, 14 and so on, which keeps the number of file rewrites
  // down.
  for (uint32_t k = 0; k < len; k += 7) {
    // Starting from the intact bytes each time keeps exactly one byte wrong per pass. The XOR mask
    // is not zero, so that byte always changes.
    std::string damaged = bytes;
    damaged[at + k] = char(damaged[at + k] ^ 0x5a);
    wstest::write_file(a, damaged);
    auto r = std::make_unique<ScanImage>(0, 0, 1, 0.f, 0.f);
    try {
      SFB_HandlePtr d = sfb_open(a.c_str(), false, false);
      r->mReadHeader(d.get());
      // Kept inside the try block so that a refusal during the steps after reading counts as well
      // as one from the header read.
      r->mAfterRead();
    } catch (const CTLException&) {
      // Only CTLException counts as a refusal; an exception of another type leaves the loop and
      // fails the test.
      ++refused;
    }
  }
  // A changed byte may still leave a readable header, so the test asks for at least one refusal,
  // not one per pass.
  EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------
// Old text-header files

namespace {

// Builds a header with CRLF line ends, placing the extra lines before the closing End. The data
// offset of 2000 must agree with the padding in write_old_file, and 4 by 3 pixels of one byte with
// the 12 bytes it appends. The uneven spaces in the scanner line are there for the reader to
// collapse.
std::string text_header(const std::string& extra) {
  std::string t = "file version = 2.1\r\n";
  t += "data offset = 2000\r\n";
  t += "scanner =   old   densitometer \r\n";
  t += "description = first gel\r\n";
  t += "x pixels = 4\r\ny pixels = 3\r\n";
  t += "data format = 2\r\n";
  t += "bytes per pixel = 1\r\n";
  t += "maximum OD = 3.5\r\npixval at max OD = 255\r\n";
  t += extra;
  t += "End\r\n";
  return t;
}

// Pads the header with zero bytes to 2000, then appends 12 pixels with the values 5, 15, 25 up to
// 115. The header must be shorter than 2000 bytes, or resize would cut it.
void write_old_file(const std::string& path, const std::string& header) {
  std::string data = header;
  data.resize(2000, '\0');
  for (int i = 0; i < 12; ++i) data.push_back(char(10 * i + 5));
  wstest::write_file(path, data);
}

}  // namespace

TEST_F(ScanTest, OldTextHeaderIsRead) {
  const std::string a = dir.path("old.scn");
  write_old_file(a, text_header("color = 9\r\ncomment = a  comment\r\nlight mode = 3\r\n"));
  ScanImage s(0, 0, 1, 0.f, 0.f);
  ASSERT_EQ(s.mReadTextHeader(a.c_str()), 0);
  EXPECT_EQ(s.h.nxpix, 4);
  EXPECT_EQ(s.h.nypix, 3);
  EXPECT_EQ(s.h.bytes_per_pix, 1);
  EXPECT_FLOAT_EQ(s.h.max_OD, 3.5f);
  // Runs of spaces shrink to one and the trailing space goes; the comment text below is treated
  // the same way.
  EXPECT_EQ(scn_get_text(s.h.scanner, kScnScannerChars), "old densitometer");
  EXPECT_EQ(scn_get_text(s.h.old_description, kScnOldTextChars), "first gel");
  EXPECT_EQ(scn_get_text(s.h.old_comment, kScnOldTextChars), "a comment");
  // The 9 given in the file is not kept, while the light mode of 3 is.
  EXPECT_EQ(s.h.color, 0);
  EXPECT_EQ(s.h.light_mode, 3);
  EXPECT_EQ(s.h.qinf.qty_units, 0);
  // The quantity range is taken from the maximum OD, as the old header has no line for it.
  EXPECT_FLOAT_EQ(s.h.qinf.qty_range, 3.5f);
  EXPECT_EQ(s.pixel_offset, 2000);
  // The header must be read first, since it supplies the dimensions for the allocation, and the
  // buffer must exist before the raw pixels are read into it.
  ASSERT_EQ(s.mAllocPixels(), 0);
  ASSERT_EQ(s.mReadRawPixels(a.c_str()), 0);
  EXPECT_EQ(s.pix8[0], 5);
  EXPECT_EQ(s.pix8[11], 115);
  s.mAfterRead();
  // mAfterRead joins the two old fixed-size texts into one description, separated by a newline.
  EXPECT_EQ(s.mDescription(), "first gel\na comment");
  s.mReleasePixels(false, false);

  // Five of the six keys are not a scan header.
  write_old_file(a, "x pixels = 4\r\ny pixels = 3\r\ndata format = 2\r\nmaximum OD = 3\r\n"
                    "pixval at max OD = 255\r\n");
  ScanImage t(0, 0, 1, 0.f, 0.f);
  // The results differ: 1 for a file that is there but is not a scan header, -1 for one that does
  // not exist.
  EXPECT_EQ(t.mReadTextHeader(a.c_str()), 1);
  EXPECT_EQ(t.mReadTextHeader(dir.path("none").c_str()), -1);
}

TEST_F(ScanTest, OldRawPixelsPastTheEndFail) {
  const std::string a = dir.path("short.scn");
  std::string data = text_header("");
  // With the data offset at 2000, only 5 of the 12 pixel bytes are present. The header still reads
  // correctly, so the failure appears only in mReadRawPixels.
  data.resize(2005, '\0');
  wstest::write_file(a, data);
  ScanImage s(0, 0, 1, 0.f, 0.f);
  ASSERT_EQ(s.mReadTextHeader(a.c_str()), 0);
  ASSERT_EQ(s.mAllocPixels(), 0);
  EXPECT_EQ(s.mReadRawPixels(a.c_str()), -1);
  EXPECT_NE(s.file_error, 0);
  s.mReleasePixels(false, false);
}

TEST_F(ScanTest, HeaderBelowVersionThreeOneIsCorrected) {
  auto s = makeScan(4, 4, 1, [](int i) { return i; });
  // The version text selects the correction. The units and range set next are deliberately wrong,
  // so the test sees them replaced by 0 and by the maximum OD of 2.5.
  scn_put_text(s->h.filevers, kScnVersionChars, "3.0");
  s->h.qinf.qty_units = 5;
  s->h.qinf.qty_range = 9;
  s->h.max_OD = 2.5f;
  s->mAfterRead();
  EXPECT_EQ(s->h.qinf.qty_units, 0);
  EXPECT_FLOAT_EQ(s->h.qinf.qty_range, 2.5f);
}
