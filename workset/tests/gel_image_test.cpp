// Gel images: the stored dictionary, a file written and read back field by
// field and pixel by pixel, the identifier in the header message, the old
// text-header files and their byte orders, the gel image item, the header
// made from a scan, and the calibration-strip data items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "platform/debug_output.h"
#include "workset/items/data_item.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/scan_fixture.h"

namespace {

using scantest::ScanTest;

// One expected dictionary field, compared by expect_fields with what the dictionary really holds.
// The rows are literals kept apart from the dictionary, so a renumbered, renamed or resized field
// fails a test instead of silently changing the file format.
struct GimFieldRow {
  // Rows are matched by this number and not by position. Header ids jump from 27 to 30.
  uint16_t id;
  const char* name;
  // Either an SF_ element type or the type number of a nested record: cal has 1000, the GIM Calib
  // Info record, and imgstate has 106, the ImgState record.
  uint16_t kind;
  uint32_t count;
};

// The header record as the file format defines it.
const GimFieldRow kGimHeaderRows[] = {
    {1, "filevers", SF_float, 1},        {2, "scanner", SF_sbyte, 20},
    {3, "comments", SF_sbyte, 80},       {4, "desc", SF_string, 1},
    {5, "seq_num", SF_sshort, 1},        {6, "pH_orient", SF_sshort, 1},
    {7, "Mr_orient", SF_sshort, 1},      {8, "nxpix", SF_slong, 1},
    {9, "nypix", SF_slong, 1},           {10, "endian", SF_sshort, 1},
    {11, "data_fmt", SF_sshort, 1},      {12, "max_OD", SF_float, 1},
    {13, "pix_at_max_OD", SF_ushort, 1}, {14, "img_size_x", SF_float, 1},
    {15, "img_size_y", SF_float, 1},     {16, "hgt_to_den", SF_float, 1},
    {17, "bkg_den", SF_ushort, 1},       {18, "sat_den", SF_ushort, 1},
    {19, "mrgcnt", SF_slong, 1},         {20, "mrgxpos", SF_slong, 9},
    {21, "mrgseqs", SF_slong, 9},        {22, "mrgminden", SF_ushort, 9},
    {23, "mrgmaxden", SF_ushort, 9},     {24, "mrgxpolen", SF_float, 9},
    {25, "cal", 1000, 1},                {26, "imgstate", 106, 1},
    {27, "max_pix", SF_ushort, 1},       {30, "m_gimId", SF_slong_8, 1},
};
// These are the fields of record 1000, which the header embeds as its field 25. A change here
// therefore changes the header record as well.
const GimFieldRow kGimCalibRows[] = {
    {1, "calfmt", SF_sshort, 1},       {2, "dettyp", SF_sshort, 1},
    {3, "isotop", SF_sshort, 1},       {4, "gel_run_date", SF_slong, 1},
    {5, "cnts_loaded", SF_slong, 1},   {6, "calrec_name", SF_sbyte, 17},
    {7, "units", SF_sshort, 1},        {8, "units_text", SF_sbyte, 17},
};

// N is deduced from the array, so the expected number of fields follows the table when a row is
// added.
template <std::size_t N>
void expect_fields(Record* r, const GimFieldRow (&rows)[N]) {
  // The null check has to come before nfields is read. A failing ASSERT leaves this helper but not
  // the calling test, which goes on with its next statement.
  ASSERT_NE(r, nullptr);
  // Comparing the count catches a field added to the record without a row here, which the loop
  // below would never notice.
  ASSERT_EQ(r->nfields, N);
  for (const GimFieldRow& row : rows) {
    SCOPED_TRACE(row.name);
    Field* f = sf_find_field(r, row.id);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, row.name);
    EXPECT_EQ(f->type, row.kind);
    EXPECT_EQ(f->count, row.count);
  }
}

// A gel image with every kind of field set and pixels value(i).
std::unique_ptr<GelImage> sample_image(int nx, int ny) {
  // The size grows with the pixel count, so the pixel pitch is the same for any nx and ny: 0.2
  // across and 0.1 down.
  auto g = std::make_unique<GelImage>(nx, ny, nx * 0.2f, ny * 0.1f);
  std::strcpy(g->h.scanner, "densitometer");
  std::strcpy(g->h.comments, "two gels merged");
  g->mSetDescription("a filtered gel\nsecond line");
  g->h.seq_num = 12;
  g->h.pH_orient = 1;
  g->h.Mr_orient = -1;
  g->h.endian = 0;
  g->h.max_OD = 2.5f;
  g->h.pix_at_max_OD = 4000;
  g->h.hgt_to_den = 300.25f;
  g->h.bkg_den = 17;
  g->h.sat_den = 4001;
  g->h.mrgcnt = 2;
  g->h.mrgxpos[1] = 5;
  // The last of the nine elements, with a negative value, shows that the whole array is stored and
  // that its sign survives.
  g->h.mrgseqs[8] = -3;
  g->h.mrgminden[1] = 9;
  // 65535 is the largest uint16_t, so a trip through a signed 16-bit type would show.
  g->h.mrgmaxden[1] = 65535;
  g->h.mrgxpolen[1] = 0.5f;
  g->h.cal.calfmt = 1;
  g->h.cal.isotop = 3;
  g->h.cal.gel_run_date = 123456;
  std::strcpy(g->h.cal.calrec_name, "cal00042");
  g->h.cal.units = 9;
  std::strcpy(g->h.cal.units_text, "cpm/mm2");
  g->h.imgstate.mSetGamma(1.5);
  g->h.max_pix = 3001;
  // The constructor sets the sizes but the pixel memory is asked for here, and the loop below
  // writes into it.
  EXPECT_EQ(g->mAllocPixels(), 0);
  // The remainder keeps values within 0 to 3001, in agreement with max_pix above. Neighbouring
  // pixels differ by 131 until the value wraps, so shifted or swapped pixels do not compare equal.
  for (int i = 0; i < nx * ny; ++i) g->pixels[i] = uint16_t((i * 131) % 3002);
  return g;
}

// Writes the records first and the pixels after them, then closes the file so that a test can open
// it again. The image itself changes too: afterwards its filevers is 4.0 and m_gimId holds the
// number found in the file's message.
void write_gim(GelImage* g, const std::string& path) {
  // The message "gim" is a placeholder. After the writes below the file carries the identifier
  // message instead.
  SFB_HandlePtr h = sfb_create(path.c_str(), kSfbMinBlocks, "gim", false, false);
  g->mWriteRecords(h.get());
  gim_write_pixels(g, h.get());
  h->mClose();
}

// Starts from an empty 0 x 0 image, so whatever the tests find in the result came from the file.
// The order is fixed: the records bring nxpix and nypix, these size the allocation, and the pixels
// are then read into it.
std::unique_ptr<GelImage> read_gim(const std::string& path) {
  auto g = std::make_unique<GelImage>(0, 0, 0.f, 0.f);
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  g->mReadRecords(h.get());
  EXPECT_EQ(g->mAllocPixels(), 0);
  gim_read_pixels(g.get(), h.get());
  return g;
}

// An old gel image file: the header lines, then at the data offset the
// pixels with the bytes of each in the order given.
std::string legacy_file(const std::string& header, const std::vector<uint16_t>& pixels,
                        bool big_endian, long offset) {
  // Zero bytes fill the gap up to the offset. A header already longer than that is left whole, and
  // the pixels then start right after it, so callers keep their headers shorter than the offset
  // they announce.
  std::string out = header;
  if (long(out.size()) < offset) out.resize(std::size_t(offset), '\0');
  for (uint16_t v : pixels) {
    // Splitting by value makes the result independent of the host: 0x0102 is stored as 01 02 when
    // big_endian is set and as 02 01 otherwise.
    const char lo = char(v & 0xff), hi = char(v >> 8);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

std::string sizes_header(int nx, int ny) {
  // The data offset of 2400 must equal the offset callers hand to legacy_file. There is no byte
  // order line, and the text ends with a newline, so a case can append its own lines.
  return "copyright = Tovalin Gel Image\n" "file version = 3.0\n" "data offset = 2400\n" "x pixels = " + std::to_string(nx) +
         "\n" "y pixels = " + std::to_string(ny) + "\n" "image size x = 40.5\n" "image size y = 30\n";
}

class GelImages : public ScanTest {
 protected:
  void SetUp() override {
    // The base fixture goes first. The hooks are needed by the tests that open files through
    // ws_type_open_hook.
    ScanTest::SetUp();
    gim_install_item_hooks();
  }

  // Opens an old file through the item hook and claims its pixels.
  std::unique_ptr<Wsitem> openLegacy(const std::string& name, const std::string& bytes) {
    wstest::write_file(dir.path(name), bytes);
    // The caller owns the item. An exception from gim_open_item passes straight through, which the
    // test with missing sizes relies on.
    return std::unique_ptr<Wsitem>(gim_open_item(0, dir.root().c_str(), name.c_str()));
  }
};

// Returns a copy of the pixels and gives back its own claim, so the claim count is the same before
// and after. The copy has to be made before the release, because the last release sets the pixels
// pointer to null.
std::vector<uint16_t> claimed_pixels(Wsitem* item) {
  GelImage* g = item->mGetGelImage();
  EXPECT_EQ(g->mClaimPixels(false), 0);
  // The cast widens the first factor, so the product is computed in size_t and not in the narrower
  // type of the header fields.
  std::vector<uint16_t> v(g->pixels, g->pixels + std::size_t(g->h.nxpix) * g->h.nypix);
  g->mReleasePixels(false, false);
  return v;
}

}  // namespace

TEST_F(GelImages, DictionaryDescribesTheHeaderAndCalibrationRecords) {
  Dictionary* d = gim_dictionary();
  EXPECT_EQ(d->type, 723);
  EXPECT_STREQ(d->name, "Gel Image Description");
  // The count is asserted as well as the names, so a sixth record cannot slip in unnoticed.
  ASSERT_EQ(d->nrecs, 5);
  const uint16_t types[] = {1001, 1000, 100, 102, 106};
  const char* names[] = {"GIM Header", "GIM Calib Info", "Imgloc", "Imgbox", "ImgState"};
  for (int i = 0; i < 5; ++i) {
    Record* r = sf_find_record(d, types[i]);
    ASSERT_NE(r, nullptr) << types[i];
    EXPECT_STREQ(r->name, names[i]);
  }
  expect_fields(sf_find_record(d, 1001), kGimHeaderRows);
  expect_fields(sf_find_record(d, 1000), kGimCalibRows);

  // The file carries the same dictionary.
  auto g = sample_image(5, 3);
  const std::string path = dir.path("dict.gim");
  write_gim(g.get(), path);
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  // The dictionary is loaded from the file's own block before it is asked for. Comparing it with
  // the same tables shows that what is written agrees with the one in memory.
  h->mReadDictionary(GIM_BLOCK_DICTIONARY, 0);
  Dictionary* stored = h->mFileDictionary();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->type, 723);
  expect_fields(sf_find_record(stored, 1001), kGimHeaderRows);
  expect_fields(sf_find_record(stored, 1000), kGimCalibRows);
}

TEST_F(GelImages, FileWrittenAndReadBackKeepsEveryFieldAndPixel) {
  auto g = sample_image(37, 23);
  // A newly made image says 3.0, and writing it raises the value to 4.0, as checked after
  // write_gim.
  EXPECT_FLOAT_EQ(g->h.filevers, 3.0f);
  const std::string a = dir.path("a.gim"), b = dir.path("b.gim");
  write_gim(g.get(), a);
  EXPECT_FLOAT_EQ(g->h.filevers, 4.0f);

  char message[96] = {};
  sfb_read_message(message, 81, a.c_str());
  EXPECT_EQ(std::string(message), "Tovalin GelImage File - ID " + std::to_string(g->h.m_gimId));
  // The identifier can be had from the message alone, without reading the header record, and both
  // must give the same number.
  EXPECT_EQ(gim_file_id(a.c_str()), g->h.m_gimId);

  auto r = read_gim(a);
  EXPECT_FLOAT_EQ(r->h.filevers, 4.0f);
  EXPECT_EQ(r->h.m_gimId, g->h.m_gimId);
  EXPECT_EQ(r->mGetDescription(), "a filtered gel\nsecond line");
  EXPECT_STREQ(r->h.scanner, "densitometer");
  EXPECT_STREQ(r->h.comments, "two gels merged");
  EXPECT_EQ(r->h.seq_num, 12);
  EXPECT_EQ(r->h.Mr_orient, -1);
  EXPECT_EQ(r->h.nxpix, 37);
  EXPECT_EQ(r->h.nypix, 23);
  EXPECT_FLOAT_EQ(r->h.img_size_x, 37 * 0.2f);
  EXPECT_FLOAT_EQ(r->h.hgt_to_den, 300.25f);
  EXPECT_EQ(r->h.sat_den, 4001);
  EXPECT_EQ(r->h.mrgseqs[8], -3);
  EXPECT_EQ(r->h.mrgmaxden[1], 65535);
  EXPECT_FLOAT_EQ(r->h.mrgxpolen[1], 0.5f);
  EXPECT_EQ(r->h.cal.gel_run_date, 123456);
  EXPECT_STREQ(r->h.cal.calrec_name, "cal00042");
  EXPECT_EQ(gim_unit_name(r.get()), "cpm/mm2");
  EXPECT_FLOAT_EQ(r->h.imgstate.gamma, 1.5f);
  EXPECT_EQ(r->h.max_pix, 3001);
  // The pitch is ten times the size over the pixel count: 37 * 0.2 = 7.4, 7.4 / 37 = 0.2, times 10
  // is 2.0.
  EXPECT_FLOAT_EQ(r->dx, 2.0f);
  // x1 is the centre of the last column, half a pixel short of the right edge: 36.5 * 2.0 = 73 of
  // 74.
  EXPECT_FLOAT_EQ(r->x1, 36.5f * 2.0f);
  EXPECT_EQ(std::memcmp(r->pixels, g->pixels, 37 * 23 * 2), 0);
  // Two bytes a pixel plus 512: 1702 + 512 = 2214.
  EXPECT_EQ(gim_file_size(r.get()), 37 * 23 * 2 + 512);

  // Written again, the file is the same byte for byte.
  write_gim(r.get(), b);
  // This holds only while a second write keeps the identifier and the version already in the image
  // and puts nothing into the file that varies from one write to the next.
  EXPECT_EQ(wstest::read_file(a), wstest::read_file(b));
}

TEST_F(GelImages, FileIdentifierFromTheHeaderMessage) {
  // The expected id is what gim_file_id returns. A gel message without any number gives 1, while a
  // message of another kind of file gives 0.
  struct Case {
    const char* message;
    int64_t id;
    int32_t kind;
  } cases[] = {
      {"Tovalin GelImage File - ID 987654321", 987654321, WS_KIND_FILTERED},
      // A file without a number gets one when it is opened.
      {"Tovalin GelImage File - ID 0", 0, WS_KIND_FILTERED},
      {"Tovalin Gel Image File", 1, WS_KIND_FILTERED},
      {"Tovalin Scan File - ID 55", 0, WS_KIND_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string path = dir.path("id.gim");
    // The cases share one file name, so the file of the previous case is removed before the next
    // one is created.
    std::remove(path.c_str());
    SFB_HandlePtr h = sfb_create(path.c_str(), kSfbMinBlocks, c.message, false, false);
    h->mClose();
    EXPECT_EQ(gim_file_id(path.c_str()), c.id);
    const DetectResult d = gim_identify_file(dir.root().c_str(), "id.gim");
    EXPECT_EQ(d.type, c.kind);
    if (c.kind) {
      // Where the message holds a number, detection must report that same number. For id 0 the
      // comparison must come out false, meaning another id was given, and the next check demands
      // that it is not zero.
      EXPECT_EQ(d.image_id == uint64_t(c.id), c.id != 0);
      EXPECT_NE(d.image_id, 0u);
    }
  }
}

TEST_F(GelImages, TextFilesAreIdentifiedByTheirHeaderOrExtension) {
  struct Case {
    const char* name;
    const char* text;
    int32_t kind;
  } cases[] = {
      {"named.dat", "copyright = Gel Image header\nx pixels = 4\n", WS_KIND_FILTERED},
      {"plain.gim", "copyright = nothing known here\n", WS_KIND_FILTERED},
      {"spots.gim", "copyright = x\nfile code = gsp\nGel Spots\n", WS_KIND_NONE},
      {"plain.dat", "copyright = nothing known here\n", WS_KIND_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wstest::write_file(dir.path(c.name), c.text);
    const DetectResult d = gim_identify_file(dir.root().c_str(), c.name);
    EXPECT_EQ(d.type, c.kind);
    if (c.kind) {
      // A text file has no identifier of its own and reports 1, the same value gim_file_id gives
      // for a message without a number.
      EXPECT_EQ(d.image_id, 1u);
    }
  }
}

TEST_F(GelImages, OldTextHeaderCases) {
  const int nx = 4, ny = 3;
  std::vector<uint16_t> pixels(nx * ny);
  for (int i = 0; i < nx * ny; ++i) pixels[std::size_t(i)] = uint16_t(i + 1);
  // A case holds the header text, the expected result of mReadHeader, and the comment and
  // calibration name left in the image. These last two are checked for failing headers too.
  struct Case {
    const char* what;
    std::string header;
    bool big_endian;
    int result;
    const char* comments;
    const char* calrec;
  } cases[] = {
      {"complete", sizes_header(nx, ny) + "byte order = 0\ncomments = a gel   \ncal format = 1\ncal batch = 42\n",
       false, 0, "a gel", "cal042"},
      {"cal batch first ends the header", "cal batch = 7\n" + sizes_header(nx, ny), false, -1, "", "cal00007"},
      {"tags after 2047 bytes are not read",
       sizes_header(nx, ny) + std::string(2100, '#') + "\ncomments = too late\n", false, 0, "", ""},
      {"missing x pixels",
       "data offset = 2400\ny pixels = 3\nimage size x = 4\nimage size y = 3\n", false, -1, "", ""},
      {"lines of any end, comments and unknown tags",
       "# made by hand\r\n\r\nfile version = 3.0\r\ndata offset = 2400\rx pixels = 4\n\r"
       "y pixels = 3\nno such tag = 1\nimage size x = 40.5\nimage size y = 30\ncomments = ok\n",
       false, 0, "ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path("old.gim");
    wstest::write_file(path, legacy_file(c.header, pixels, c.big_endian, 2400));
    GelImage g(0, 0, 0.f, 0.f);
    // Capture starts just before the call and stops right after it, before any check can leave the
    // loop body, so the log holds the messages of this one header.
    plat::startDebugCapture();
    EXPECT_EQ(g.mReadHeader(path.c_str()), c.result);
    const std::string log = plat::debugCaptured();
    plat::stopDebugCapture();
    // Trailing blanks are dropped: "a gel   " is read as "a gel".
    EXPECT_STREQ(g.h.comments, c.comments);
    // The padding depends on the calibration format: batch 42 after format 1 becomes cal042 with
    // three digits, batch 7 with no format becomes cal00007 with five. In the latter case the name
    // is kept although the read fails.
    EXPECT_STREQ(g.h.cal.calrec_name, c.calrec);
    // A failed header still holds what was parsed before the end, but its sizes and derived values
    // are not to be relied on, so the case stops here.
    if (c.result != 0) {
      EXPECT_NE(log.find("GelImage::mReadHeader(): Required header data missing.\n"), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(g.h.nxpix, nx);
    EXPECT_EQ(g.h.nypix, ny);
    EXPECT_EQ(g.data_offset, 2400);
    EXPECT_FLOAT_EQ(g.h.max_OD, 2.0f);
    EXPECT_EQ(g.h.pix_at_max_OD, 255);
    // None of the headers gives a density scale, so the defaults apply: 255 / 2.0 = 127.5.
    EXPECT_FLOAT_EQ(g.h.hgt_to_den, 127.5f);
    // 40.5 over 4 pixels is 10.125, times 10 is 101.25.
    EXPECT_FLOAT_EQ(g.dx, 101.25f);
    // Without a unit the calibration format decides.
    EXPECT_EQ(g.h.cal.units, g.h.cal.calfmt == 0 ? 2 : 1);
    EXPECT_NE(g.h.cal.units_text[0], '\0');
  }
}

TEST_F(GelImages, OldFileFailsWithUnknownReadErrorWhenItsSizesAreMissing) {
  try {
    // The call is expected to throw, so its result is not kept. FAIL records the failure and
    // returns if it does not.
    openLegacy("nosize.gim", "copyright = Gel Image\ny pixels = 3\n");
    FAIL() << "opened";
  } catch (const CTLWorksetException& e) {
    EXPECT_STREQ(e.text(), "Unknown read error.");
  }
}

TEST_F(GelImages, OldFileByteOrders) {
  const int nx = 6, ny = 5;
  std::vector<uint16_t> pixels(nx * ny);
  // Densities low on the scale: swapped, the mean would be far higher.
  for (int i = 0; i < nx * ny; ++i) pixels[std::size_t(i)] = uint16_t(100 + i * 3);
  struct Case {
    const char* what;
    const char* order_line;
    bool big_endian;
  } cases[] = {
      {"little endian", "byte order = 0\n", false},
      {"big endian, swapped", "byte order = 1\n", true},
      {"no byte order, stored big endian", "", true},
      {"no byte order, stored little endian", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = openLegacy("order.gim", legacy_file(sizes_header(nx, ny) + c.order_line, pixels,
                                                    c.big_endian, 2400));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->mHasFlags(WS_DATA_FMT, false));
    // Every pixel comes through, the corners too.
    EXPECT_EQ(claimed_pixels(item.get()), pixels);
    // After loading, the header describes the pixels in memory and no longer the file, so the big
    // endian files also end with 0 here.
    EXPECT_EQ(item->mGetGelImage()->h.endian, 0);
  }
}

TEST_F(GelImages, ClaimsNestAndTheLastReleaseLetsTheBlockGo) {
  auto item = openLegacy("claims.gim", legacy_file(sizes_header(2, 2) + "byte order = 0\n",
                                                   {1, 2, 3, 4}, false, 2400));
  GelImage* g = item->mGetGelImage();
  ASSERT_EQ(g->mClaimPixels(false), 0);
  ASSERT_EQ(g->mClaimPixels(false), 0);
  // Claims are counted. The first release takes the count to 1 and leaves the pixels in place, the
  // second takes it to 0 and clears the pointer.
  EXPECT_EQ(g->claims, 2);
  g->mReleasePixels(false, false);
  EXPECT_NE(g->pixels, nullptr);
  g->mReleasePixels(false, false);
  EXPECT_EQ(g->pixels, nullptr);
  EXPECT_EQ(g->claims, 0);
  // The block object outlives the last claim, which is what lets the claim below bring the same
  // pixels back.
  EXPECT_NE(g->block, nullptr);
  EXPECT_EQ(claimed_pixels(item.get()), (std::vector<uint16_t>{1, 2, 3, 4}));
}

TEST_F(GelImages, ValuesWithoutAHeightToDensityAndRealPositions) {
  GelImage g(10, 20, 5.f, 10.f);
  g.h.hgt_to_den = 0;
  // With no scale in the header the default range is used: 2.0 / 255 = 0.0078431.
  EXPECT_NEAR(gim_density_per_value(&g), 0.007843138, 1e-9);
  EXPECT_DOUBLE_EQ(gim_max_od(&g), 2.0);
  int ix = -1, iy = -1;
  EXPECT_EQ(g.mRealToPixel(0.f, 0.f, &ix, &iy), 0);
  EXPECT_EQ(ix, 0);
  EXPECT_EQ(iy, 0);
  // A position outside the image gives -1, yet the index is still written, moved to the nearest
  // valid column. Callers must look at the result to tell this from a real hit on column 0.
  EXPECT_EQ(g.mRealToPixel(-1.f, 3.f, &ix, &iy), -1);
  EXPECT_EQ(ix, 0);
  // The pitch is 5 in both directions (5 / 10 * 10 and 10 / 20 * 10), so 49.9 / 5 = 9.98 falls in
  // column 9 and 99.9 / 5 = 19.98 in row 19. Indexes are cut down, not rounded.
  EXPECT_EQ(g.mRealToPixel(49.9f, 99.9f, &ix, &iy), 0);
  EXPECT_EQ(ix, 9);
  EXPECT_EQ(iy, 19);
}

TEST_F(GelImages, SavedItemOpensAgainThroughTheTypeTable) {
  auto g = sample_image(8, 6);
  // The copy is taken while the image still has its pixels, before they are released and the image
  // passes to the item.
  std::vector<uint16_t> pixels(g->pixels, g->pixels + 48);
  g->mReleasePixels(true, false);
  auto* item = new WsGimFileItem(g.release(), GIM_SUB_FILTERED, "gel7", 1, 1, 1, WS_CREATE_NEW);
  item->mAttachToRoot(false);
  item->mSetDirectory(dir.root());
  item->mBuildFileName(false);
  item->mSaveToFile();
  // Name and identifier are copied out first, because the item is deleted before the file is
  // opened again. What is compared afterwards can then come only from the file.
  const std::string file = item->mGetFileName();
  const uint64_t id = item->mGetImageId();
  ws_delete_item(item);
  EXPECT_EQ(file, "gel7.gim");
  const DetectResult d = ws_detect_file_type(dir.root().c_str(), file.c_str());
  EXPECT_EQ(d.type, WS_KIND_FILTERED);
  EXPECT_EQ(d.image_id, id);
  std::unique_ptr<Wsitem> back(ws_type_open_hook(WS_KIND_FILTERED)(0, dir.root().c_str(), file.c_str()));
  ASSERT_NE(back->mGetGelImage(), nullptr);
  EXPECT_EQ(back->mGetImageId(), id);
  EXPECT_EQ(back->mGetDescription(), "a filtered gel\nsecond line");
  back->mLoadData();
  EXPECT_EQ(claimed_pixels(back.get()), pixels);
  // Opening, loading and claiming must not mark the item as changed.
  EXPECT_FALSE(back->mHasChanges(WS_NEEDS_SAVING));
}

TEST_F(GelImages, CreatedFromAScanTakesItsHeader) {
  // The 24 pixels run from 50 to 50 + 23 * 10 = 280, the limits expected in mrgminden[0] and
  // mrgmaxden[0] below.
  auto scan = makeScan(6, 4, 2, [](int i) { return 50 + i * 10; });
  scan->h.pH_orient = 1;
  scan->h.pix_at_max_OD = 4095;
  scan->h.max_OD = 3.f;
  scan->h.bkgd_pix = 55;
  scan->h.cal.isotop = 2;
  // Computed before the gel image is made, so that the scan's statistics match the pixels just
  // filled in.
  scn_compute_statistics(scan.get(), false);
  auto* scan_item = new WsScnFileItem(scan.release(), SCN_SUB_RAW_2D, "gelA", 1, 1, 3);
  scan_item->mAttachToRoot(false);
  WsGimFileItem* item = gim_create_from_scan(scan_item);
  ASSERT_NE(item, nullptr);
  // The gel image becomes a sibling of the scan and not its child, so the two are deleted
  // separately at the end.
  EXPECT_EQ(item->mParentNode(), scan_item->mParentNode());
  EXPECT_EQ(item->mSubtype(), GIM_SUB_OF_SCAN);
  EXPECT_EQ(item->mName(), "gelA");
  EXPECT_TRUE(item->mHasFlags(WS_USE_ORIG, false));
  EXPECT_EQ(item->mGetOriginalFileName(), item->mGetFileName());
  GelImage* g = item->mGetGelImage();
  EXPECT_EQ(g->item, item);
  EXPECT_EQ(g->h.nxpix, 6);
  EXPECT_EQ(g->h.pH_orient, 1);
  EXPECT_EQ(g->h.endian, 0);
  // This is the default 255 / 2.0, not the scan's own 4095 / 3 = 1365.
  EXPECT_FLOAT_EQ(g->h.hgt_to_den, 127.5f);
  EXPECT_EQ(g->h.bkg_den, 55);
  EXPECT_EQ(g->h.sat_den, 4095);
  EXPECT_EQ(g->h.mrgcnt, 1);
  EXPECT_EQ(g->h.mrgxpos[0], 3);
  EXPECT_EQ(g->h.mrgminden[0], 50);
  EXPECT_EQ(g->h.mrgmaxden[0], 280);
  EXPECT_EQ(g->h.cal.isotop, 2);
  // Making the item copies header values only. Pixels appear once they are claimed.
  EXPECT_EQ(g->pixels, nullptr);
  EXPECT_NE(g->h.m_gimId, 0);
  EXPECT_TRUE(item->mHasChanges(WS_NEEDS_SAVING));
  ws_delete_item(scan_item);
  ws_delete_item(item);
}

TEST_F(GelImages, MakingFromAScanOfAnotherLayoutMakesNothing) {
  auto scan = makeScan(4, 4, 2, [](int i) { return i; });
  // A layout the conversion does not take. It must come back with null and a reason in report, and
  // leave no gel item behind in the tree.
  scan->h.data_fmt = 0;
  auto* scan_item = new WsScnFileItem(scan.release(), SCN_SUB_RAW_2D, "gelB", 1, 1, 1);
  scan_item->mAttachToRoot(false);
  std::string report;
  EXPECT_EQ(gim_make_item_from_scan(scan_item, &report), nullptr);
  EXPECT_EQ(report, "Cannot process format 0 data.");
  EXPECT_EQ(scan_item->mFindRelated(WS_KIND_FILTERED, 0, 0), nullptr);
  ws_delete_item(scan_item);
}

TEST_F(GelImages, CalibrationStripDataWrittenAndReadBack) {
  auto scan = makeScan(4, 4, 1, [](int i) { return i; });
  auto* scan_item = new WsScnFileItem(scan.release(), SCN_SUB_CALSTRIP, "strip", 1, 1, 1);
  scan_item->mAttachToRoot(false);
  auto* cda = new WsCdaDataItem(scan_item);
  EXPECT_TRUE(cda->mHasFlags(WS_SUBFILE, false));
  CalstripData* rec = cda->mGetCalstripData();
  ASSERT_NE(rec, nullptr);
  rec->num_segs = 2;
  rec->cda_seg[1].xl = 1.5f;
  rec->cda_seg[1].avg_den = 77;
  rec->cda_seg[1].known_qty = 9.f;
  rec->index[3] = 4;
  rec->scanner_maxpix = 4095;
  std::strcpy(rec->calrec_name, "cal00031");
  cda->mMarkChanged(false);
  EXPECT_TRUE(cda->mHasChanges(WS_MOD_DATA));

  const std::string path = dir.path("cda.gsc");
  {
    SFB_HandlePtr h = sfb_create(path.c_str(), kSfbMinBlocks, "cda", false, false);
    // The same pair of numbers has to be passed to mReadData below to find the data again.
    cda->mWriteData(h.get(), 138, 139);
    h->mClose();
  }
  // Writing clears the modified mark that mMarkChanged set.
  EXPECT_EQ(rec->modified, 0);
  auto* back = new WsCdaDataItem(scan_item);
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  back->mReadData(h.get(), 138, 139);
  CalstripData* r = back->mGetCalstripData();
  EXPECT_EQ(r->num_segs, 2);
  EXPECT_FLOAT_EQ(r->cda_seg[1].xl, 1.5f);
  EXPECT_EQ(r->cda_seg[1].avg_den, 0);  // not stored
  EXPECT_FLOAT_EQ(r->cda_seg[1].known_qty, 9.f);
  EXPECT_EQ(r->index[3], 4);
  EXPECT_EQ(r->scanner_maxpix, 4095);
  EXPECT_STREQ(r->calrec_name, "cal00031");

  // Clones by mode: none, empty, a copy.
  std::unique_ptr<Wsitem> c0(back->mClone(0, 1)), c1(back->mClone(1, 1)), c2(back->mClone(2, 1));
  EXPECT_EQ(c0->mGetCalstripData(), nullptr);
  EXPECT_EQ(c1->mGetCalstripData()->num_segs, 0);
  EXPECT_EQ(c2->mGetCalstripData()->index[3], 4);

  // The gel image of the scan takes the calibration record's name.
  WsGimFileItem* gim = gim_create_from_scan(scan_item);
  EXPECT_STREQ(gim->mGetGelImage()->h.cal.calrec_name, "cal00031");
  ws_delete_item(gim);
  ws_delete_item(scan_item);
}

TEST(GelImageCalibration, ScaleFromTheSmallestLocalSlopeAndTheTop) {
  // Steeper towards the top: the smallest slope (2) lies at the low end
  // inside the margins, so the scale is 1/2 unless the top would pass 32767.
  std::vector<float> curve(60);
  for (int i = 0; i < 60; ++i) curve[std::size_t(i)] = float(2 * i + 0.05 * i * i);
  const double s = gim_curve_scale(curve.data(), 0, 59);
  // The slope at i is 2 + 0.1 * i. The margin leaves i = 6 as the flattest point counted, with
  // slope 2.6 and scale 0.385. The top value 292.05 then becomes about 112, far below the limit.
  EXPECT_NEAR(s, 1 / (2 + 0.1 * 6), 1e-3);
  // Nearly flat at first, steep at the end: 1 / 0.01 would carry the top
  // curve value far past 32767.
  for (int i = 0; i < 60; ++i) curve[std::size_t(i)] = float(0.01 * i + (i > 40 ? std::pow(i - 40, 3) : 0));
  // The top is 0.59 + 19 * 19 * 19 = 6859.59. A scale of 100 would make that about 685959, so the
  // limit decides and the scale is about 4.78.
  EXPECT_NEAR(gim_curve_scale(curve.data(), 0, 59), 32767.0 / curve[59], 1e-9);
  // Too short for local slopes: the mean slope.
  const float short_curve[] = {0, 1, 3, 6, 10};
  // Five points rise by 10 over 4 steps, a mean slope of 2.5, and the scale is its inverse, 0.4.
  EXPECT_DOUBLE_EQ(gim_curve_scale(short_curve, 0, 4), 4.0 / 10.0);
}

TEST(GelImageCalibration, TableMapsScanValuesThroughTheCurve) {
  const uint16_t q[] = {0, 100, 200, 400};
  const float curve[] = {0, 10, 20, 30};
  uint16_t out[4] = {};
  ASSERT_EQ(gim_calibrated_table(out, 3, q, curve, 4, 2.0), 0);
  // round(q[v] * 3 / 400) = 0, 1, 2, 3 (0.75 -> 1, 1.5 -> 2).
  EXPECT_EQ(out[0], 0);
  // The curve value at the index is multiplied by the scale: index 1 gives 10 * 2.0 = 20.
  EXPECT_EQ(out[1], 20);
  EXPECT_EQ(out[2], 40);
  EXPECT_EQ(out[3], 60);
  const uint16_t zero[] = {0, 0};
  // The last quantity is the divisor when an index is worked out, so a table ending in 0 is
  // refused with -1.
  EXPECT_EQ(gim_calibrated_table(out, 1, zero, curve, 4, 2.0), -1);
}

namespace {

// The offset of a block in a stable file.
uint32_t block_offset(const std::string& path, int kind) {
  // Opens the file afresh, so whoever wrote it must have finished saving before this is called.
  SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
  SFB_BlockLock lock(h.get(), h->mLockBlock(kind, 0, false));
  return lock->offset;
}

}  // namespace

// The header record before the pixels grows with the description, so every
// parity of the pixel block's place comes up; the pixels are read in place
// only where they lie on an even offset.
TEST_F(GelImages, MadeFromAScanSavedAndOpenedAgainWhateverTheDescriptionLength) {
  for (int length = 0; length <= 8; ++length) {
    SCOPED_TRACE("description of " + std::to_string(length) + " characters");
    auto scan = makeScan(40, 30, 2, [](int i) { return 100 + (i * 37) % 3000; });
    const std::string name = "odd" + std::to_string(length);
    auto* scan_item = new WsScnFileItem(scan.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    scan_item->mAttachToRoot(false);
    std::string report;
    WsGimFileItem* item = gim_make_item_from_scan(scan_item, &report);
    ASSERT_NE(item, nullptr) << report;
    item->mSetDescription(std::string(std::size_t(length), 'x'));
    // Taken before saving, as the reference for each later opening. Both items are deleted below,
    // so the reopened pixels have to come from the file.
    const std::vector<uint16_t> pixels = claimed_pixels(item);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    item->mSaveToFile();
    const std::string file = item->mGetFileName();
    const std::string path = dir.path(file);
    ws_delete_item(item);
    ws_delete_item(scan_item);
    EXPECT_EQ(block_offset(path, GIM_BLOCK_PIXELS) % 2, 0u);

    // Opened, its pixels claimed, saved again and opened once more.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first open" : "after a second save");
      std::unique_ptr<Wsitem> back(ws_type_open_hook(WS_KIND_FILTERED)(0, dir.root().c_str(), file.c_str()));
      ASSERT_NE(back->mGetGelImage(), nullptr);
      EXPECT_EQ(back->mGetDescription(), std::string(std::size_t(length), 'x'));
      back->mLoadData();
      EXPECT_EQ(claimed_pixels(back.get()), pixels);
      // One character more turns the parity of the description's length, so the save over the
      // existing file has to place the pixels anew.
      back->mSetDescription(std::string(std::size_t(length + 1), 'y'));
      auto* file_item = dynamic_cast<WsGimFileItem*>(back.get());
      ASSERT_NE(file_item, nullptr);
      file_item->mSaveToFile();
      EXPECT_EQ(block_offset(path, GIM_BLOCK_PIXELS) % 2, 0u);
      // The first item is destroyed before the file is opened again, so the second one cannot lean
      // on anything the first still holds.
      back.reset();
      std::unique_ptr<Wsitem> again(ws_type_open_hook(WS_KIND_FILTERED)(0, dir.root().c_str(), file.c_str()));
      again->mLoadData();
      EXPECT_EQ(claimed_pixels(again.get()), pixels);
      EXPECT_EQ(again->mGetDescription(), std::string(std::size_t(length + 1), 'y'));
      // The next round starts from what this one left.
      again->mSetDescription(std::string(std::size_t(length), 'x'));
      // Puts back the description that the check at the top of the next round expects.
      dynamic_cast<WsGimFileItem*>(again.get())->mSaveToFile();
    }
  }
}

// Files written before the pixels were placed on an even offset are read
// by copy.
TEST_F(GelImages, PixelsOnAnOddOffsetAreReadByCopy) {
  auto g = sample_image(9, 7);
  g->h.endian = GIM_ENDIAN_LITTLE;
  const std::vector<uint16_t> pixels(g->pixels, g->pixels + 63);
  const std::string path = dir.path("odd.gim");
  {
    SFB_HandlePtr h = sfb_create(path.c_str(), kSfbMinBlocks, "gim", false, false);
    g->mWriteRecords(h.get());
    // A one-byte block puts the pixels after it on the other parity.
    const uint32_t end = [&] {
      uint32_t e = 0;
      // Finds the end of the last data block. Table entries of kinds below SFB_KIND_FIRST_DATA are
      // left out.
      for (const SFB_Entry& entry : h->m_table)
        if (entry.kind >= SFB_KIND_FIRST_DATA) e = std::max(e, entry.offset + entry.length);
      return e;
    }();
    // The filler makes the next free offset odd in either case: an end of 100 takes 1 byte and
    // gives 101, an end of 101 takes 2 and gives 103. Its own kind number keeps it from being
    // taken for the pixels.
    h->mReserveBlock(GIM_BLOCK_PIXELS + 1, 0, end % 2 ? 2 : 1, 0);
    h->mReserveBlock(GIM_BLOCK_PIXELS, 0, 63 * 2, 0);
    SFB_BlockLock lock(h.get(), h->mLockBlock(GIM_BLOCK_PIXELS, 0, true));
    // The filler works only if blocks are laid one after another, so the result is checked before
    // anything is built on it.
    ASSERT_EQ(lock->offset % 2, 1u);
    ASSERT_EQ(std::fseek(lock->file, long(lock->offset), SEEK_SET), 0);
    // The pixels are written directly through the locked file, since the ordinary save would put
    // the block on an even offset.
    ASSERT_EQ(std::fwrite(pixels.data(), 2, 63, lock->file), 63u);
    lock.unlock(true);
    h->mClose();
  }
  ASSERT_EQ(block_offset(path, GIM_BLOCK_PIXELS) % 2, 1u);
  std::unique_ptr<Wsitem> back(ws_type_open_hook(WS_KIND_FILTERED)(0, dir.root().c_str(), "odd.gim"));
  back->mLoadData();
  EXPECT_EQ(claimed_pixels(back.get()), pixels);
  EXPECT_TRUE(commands.alerts.empty());
}

// A 46341 x 46341 16-bit image takes 4,294,976,562 bytes, just past the
// 32-bit block lengths of a stable file. The sizes alone decide: no pixels
// are made, and nothing may be written.
TEST_F(GelImages, ImagesPastWhatAFileHoldsAreRefusedBeforeAnythingIsWritten) {
  // The smallest square that passes 2^32 bytes: a side of 46340 takes 4,294,791,200 bytes and
  // still fits. The pixel count alone, 2,147,488,281, is already past a signed 32-bit int, so
  // sizes must be computed in a wider type.
  constexpr int kSide = 46341;
  struct Case {
    const char* what;
    std::function<WsImageFileItem*()> make;
  } cases[] = {
      {"16-bit scan",
       [] { return new WsScnFileItem(scn_new(kSide, kSide, 2, 100.f, 100.f), SCN_SUB_RAW_2D, "huge", 1, 1, 1); }},
      {"gel image",
       [] {
         return new WsGimFileItem(new GelImage(kSide, kSide, 100.f, 100.f), GIM_SUB_FILTERED, "huge", 1, 1, 1,
                                  WS_CREATE_NEW);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WsImageFileItem* item = c.make();
    item->mAttachToRoot(false);
    // A new directory for each case, so finding it empty afterwards proves that not even an empty
    // file was created.
    const std::string out = dir.mkdir(std::string("out ") + c.what);
    item->mSetDirectory(out);
    item->mBuildFileName(false);
    try {
      item->mSaveToFile();
      // ADD_FAILURE does not return, so the item is still deleted below.
      ADD_FAILURE() << "saved";
    } catch (const CTLWorksetException& e) {
      const std::string text = e.text();
      EXPECT_NE(text.find("4294976562 bytes"), std::string::npos) << text;
      EXPECT_NE(text.find(item->mGetFullPath()), std::string::npos) << text;
    }
    EXPECT_TRUE(std::filesystem::is_empty(out));
    ws_delete_item(item);
  }
  // The limit itself still fits.
  EXPECT_NO_THROW(ws_refuse_oversized_pixels(kSfbMaxBlockBytes, "x"));
  EXPECT_THROW(ws_refuse_oversized_pixels(kSfbMaxBlockBytes + 1, "x"), CTLWorksetException);
}
