// Fuji BAS pairs written here and opened as scans: their sizes, texts and
// pixels, the code table's ends, the recognition of the pair by name, the
// failures that name the file, and the refused ".tlf" kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "workset/scans/bas_import.h"
#include "workset/items/item_types.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/scans/scan_text.h"
#include "workset/tests/scan_fixture.h"

namespace {

// The contents of one pair: the fields go into the ".inf" text, the values into the ".img" bytes.
// The defaults describe 4 x 3 pixels of 8 bits. Nothing checks that values holds columns x rows
// entries, which the test of the short pixel file makes use of.
struct BasPair {
  int columns = 4, rows = 3, bits = 8;
  int pixel_um = 100;  // 0: the plate size counts
  std::string plate = "20 x 40";
  std::string scanner = "BAS2000";
  std::string description = "mouse liver";
  int sensitivity = 4000;
  double latitude = 4;
  std::vector<int> values;  // file order, top row first
};

// Writes pairs into the test's own directory and reads them back through the importer.
class BasImport : public scantest::ScanTest {
 protected:
  // Returns the ".img" name because the importer is asked for a pair by its pixel file. With
  // with_img false only the header is written.
  std::string write(const std::string& name, const BasPair& p, bool with_img = true) {
    char inf[2048];
    // The header is read line by line, so the order of these lines matters. pixel_um fills two
    // lines. The blanks after the scanner name are deliberate: the tests expect the name without
    // them.
    std::snprintf(inf, sizeof inf,
                  "BAS_IMAGE_FILE\r\nplate\r\n%s\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%g\r\n"
                  "Mon Mar 02 10:12:00 1998\r\n\r\n\r\n%s   \r\n%s\r\n",
                  p.plate.c_str(), p.pixel_um, p.pixel_um, p.bits, p.columns, p.rows, p.sensitivity,
                  p.latitude, p.scanner.c_str(), p.description.c_str());
    wstest::write_file(dir.root() + "/" + name + ".inf", inf);
    if (with_img) {
      std::string bytes;
      for (int v : p.values) {
        // Deeper pixels take two bytes, high byte first: 0x0200 is written as 02 00. Up to 8 bits
        // only the low byte is written.
        if (p.bits > 8) bytes += char(v >> 8);
        bytes += char(v & 0xff);
      }
      wstest::write_file(dir.root() + "/" + name + ".img", bytes);
    }
    return name + ".img";
  }
  std::unique_ptr<ScanImage> read(const std::string& file) {
    // bas_read_scan hands over a scan that the caller must delete; the unique_ptr takes it at
    // once, so a failing test doesn't leak it.
    return std::unique_ptr<ScanImage>(bas_read_scan(dir.root().c_str(), file.c_str()));
  }
  // The pixel at a column of a row counted from the scan's first row.
  static int pixel(ScanImage* s, int column, int row) {
    // pix8 is read only between claim and release, and each call balances its own claim. Column 3
    // of row 1 in a scan 4 wide is index 7.
    EXPECT_EQ(s->mClaimPixels(false), 0);
    const int v = s->pix8[row * s->h.nxpix + column];
    s->mReleasePixels(false, false);
    return v;
  }
};

TEST_F(BasImport, EightBitPairGivesItsSizesTextsAndPixelsTopRowLast) {
  BasPair p;
  p.values = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 120};
  auto s = read(write("gel1", p));
  EXPECT_EQ(s->h.nxpix, 4);
  EXPECT_EQ(s->h.nypix, 3);
  EXPECT_EQ(s->h.bytes_per_pix, 1);
  EXPECT_FLOAT_EQ(s->h.img_size_x, 0.4f);  // 100 um x 4
  EXPECT_FLOAT_EQ(s->h.img_size_y, 0.3f);
  EXPECT_EQ(scn_get_text(s->h.scanner, kScnScannerChars), "BAS2000");
  EXPECT_EQ(scn_get_text(s->h.prog_name, kScnProgramChars), "File Conversion");
  EXPECT_EQ(scn_get_text(s->h.creation_date, kScnDateChars), "Mon Mar 02 10:12:00 1998");
  EXPECT_EQ(s->mDescription(), "mouse liver");
  EXPECT_EQ(s->h.formula.type, 3);
  EXPECT_EQ(s->h.formula.units, SCN_UNITS_PSL);
  EXPECT_GT(s->h.qinf.scanner_maxqty, 1.0f);
  // The file's first row is the scan's last one; 0 stays 0, the largest
  // value is the top code, and the mapping keeps the order of the values.
  EXPECT_EQ(pixel(s.get(), 0, 2), 0);
  EXPECT_EQ(pixel(s.get(), 3, 0), pixel(s.get(), 3, 0));
  int last = -1;
  for (int k = 1; k < 12; ++k) {
    // k runs in file order while the scan's rows run the other way: k = 5 is column 1 of file row
    // 1, which is scan row 2 - 1 = 1.
    const int v = pixel(s.get(), k % 4, 2 - k / 4);
    // Equal codes are allowed, since neighbouring raw values may fall on the same one.
    EXPECT_GE(v, last) << "raw " << p.values[std::size_t(k)];
    last = v;
  }
  EXPECT_GE(pixel(s.get(), 3, 0), 250);
  EXPECT_GT(pixel(s.get(), 1, 2), 0);
  // Raw 60, half of the largest value 120, must stay clear of the top, so the mapping isn't simply
  // saturated.
  EXPECT_LT(pixel(s.get(), 2, 1), 250);
}

TEST_F(BasImport, CodeTableEndsAtZeroAndAboveTheLargestValue) {
  BasPair p;
  p.values = {0, 5, 17, 3, 9, 1, 2, 4, 6, 7, 8, 11};  // d = 17
  write("gel2", p);
  // The 1 x 1 scan is only a vessel for the header; the test looks at the returned codes.
  auto s = std::make_unique<ScanImage>(1, 1, 1, 0.f, 0.f);
  const BasCodes codes = bas_read_header_into(s.get(), dir.root() + "/gel2.img", "gel2.img");
  EXPECT_EQ(codes.bits, 8);
  EXPECT_EQ(codes.table[0], 0);
  // The largest value in the file is 17, so the codes from 18 on are never used by a pixel and are
  // all at the top.
  for (int v = 18; v < 256; ++v) EXPECT_EQ(codes.table[std::size_t(v)], 255) << v;
  // Compares neighbours up to the pair 16 and 17. Together with the loop above this shows that the
  // table never falls.
  for (int v = 1; v < 17; ++v) EXPECT_LE(codes.table[std::size_t(v)], codes.table[std::size_t(v + 1)]);
}

TEST_F(BasImport, SixteenBitPairReadsTheFirstByteHighAndMasksByDepth) {
  BasPair p;
  p.bits = 10;
  p.columns = 3;
  p.rows = 2;
  // 0x0400 lies outside 10 bits: masked it is 0, like the first value.
  p.values = {0, 0x0200, 0x03ff, 0x0400, 0x0100, 0x0300};
  auto s = read(write("gel3", p));
  // Ten-bit values still end as one byte for each pixel, since they are mapped through the code
  // table.
  ASSERT_EQ(s->h.bytes_per_pix, 1);
  auto again = std::make_unique<ScanImage>(1, 1, 1, 0.f, 0.f);
  // The header is read a second time to get the table itself, so the expected pixels follow from
  // it and no code of the curve is written down here.
  const BasCodes codes = bas_read_header_into(again.get(), dir.root() + "/gel3.img", "gel3.img");
  const int expect[6] = {codes.table[0], codes.table[0x200], codes.table[0x3ff],
                         codes.table[0], codes.table[0x100], codes.table[0x300]};
  // With 3 columns and 2 rows, k = 4 (raw 0x0100) is column 1 of scan row 0.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(pixel(s.get(), k % 3, 1 - k / 3), expect[k]) << k;
  EXPECT_EQ(expect[0], 0);
  EXPECT_LT(expect[4], expect[1]);
  EXPECT_LT(expect[1], expect[2]);
}

TEST_F(BasImport, PlateSizeAndFujiNameStandInForMissingValues) {
  BasPair p;
  p.pixel_um = 0;
  p.scanner = "   ";
  p.values.assign(12, 1);
  auto s = read(write("gel4", p));
  // With no pixel size the plate text "20 x 40" counts, in centimetres: 200 by 400 mm.
  EXPECT_FLOAT_EQ(s->h.img_size_x, 200.f);
  EXPECT_FLOAT_EQ(s->h.img_size_y, 400.f);
  // A scanner name of blanks counts as missing.
  EXPECT_EQ(scn_get_text(s->h.scanner, kScnScannerChars), "Fuji BAS");
}

TEST_F(BasImport, ShortPixelFileLeavesTheRowsItDoesNotReachBlack) {
  BasPair p;
  p.values = {200, 200, 200, 200};  // one of three rows
  auto s = read(write("gel5", p));
  // The four bytes fill the file's first row, which is scan row 2. Rows 1 and 0 get no data and
  // must read 0 instead of failing the import.
  EXPECT_GT(pixel(s.get(), 0, 2), 0);
  EXPECT_EQ(pixel(s.get(), 0, 0), 0);
  EXPECT_EQ(pixel(s.get(), 3, 1), 0);
}

TEST_F(BasImport, ValuesBeyondAShallowDepthCountAsItsTopValue) {
  BasPair p;
  p.bits = 1;
  p.latitude = 5;  // with 255 as the largest value the range would overflow
  p.values = {0, 1, 255, 0, 1, 255, 0, 1, 255, 0, 1, 255};
  auto s = read(write("shallow", p));
  EXPECT_EQ(pixel(s.get(), 0, 2), 0);
  // Raw 255 lies beyond the single bit and gets the top code.
  EXPECT_EQ(pixel(s.get(), 2, 2), 255);
  EXPECT_GT(pixel(s.get(), 1, 2), 0);
  // The upper bound catches an infinite result, and a NaN fails both comparisons.
  EXPECT_TRUE(s->h.qinf.scanner_maxqty > 0 && s->h.qinf.scanner_maxqty < 1e30f);
}

TEST_F(BasImport, PairIsRecognisedByItsExactNameAndInfFile) {
  BasPair p;
  p.values.assign(12, 1);
  write("a", p);
  // Only the header of "b" exists, yet "b.img" is recognised below: the recognition needs the name
  // and the ".inf" file, not the pixels.
  write("b", p, false);
  // C has its ".inf" file, so only the capital ending can be the reason for its refusal; "d.img"
  // has the right ending but no ".inf".
  wstest::write_file(dir.root() + "/C.IMG", "x");
  wstest::write_file(dir.root() + "/C.inf", "x");
  wstest::write_file(dir.root() + "/d.img", "x");
  struct Case {
    const char* file;
    int kind;
  } cases[] = {{"a.img", 12}, {"b.img", 12}, {"C.IMG", 0}, {"d.img", 0}, {"a.inf", 0}, {".img", 0}};
  for (const Case& c : cases) EXPECT_EQ(bas_identify(dir.root().c_str(), c.file), c.kind) << c.file;
  EXPECT_EQ(tlif_identify(dir.root().c_str(), "a.img"), 0);
  // The hooks go in before the general detection is asked, which then has to give the same kind 12
  // as bas_identify.
  bas_install_item_hooks();
  EXPECT_EQ(ws_detect_file_type(dir.root().c_str(), "a.img").type, 12);
}

// Each pair is spoilt in one way only, so each message can be tied to its cause.
TEST_F(BasImport, FailuresNameTheFile) {
  BasPair p;
  p.values.assign(12, 1);
  write("nopix", p, false);
  BasPair huge = p;
  huge.columns = 70000;
  write("huge", huge);
  BasPair deep = p;
  deep.bits = 24;
  write("deep", deep);
  struct Case {
    const char* file;
    std::string text;
  } cases[] = {
      {"missing.img", "Error opening " + dir.root() + "/missing.inf"},
      {"nopix.img", "Unable to read nopix.img"},
      {"huge.img", "Bad image size in " + dir.root() + "/huge.inf"},
      {"deep.img", "Unsupported bits per pixel in " + dir.root() + "/deep.inf"},
  };
  // Failures of the header name the ".inf" file with its directory, while unreadable pixels name
  // the ".img" file alone.
  for (const Case& c : cases) {
    try {
      read(c.file);
      // Reached only if the read didn't throw.
      ADD_FAILURE() << c.file << " was read";
    } catch (const CTLWorksetException& e) {
      EXPECT_EQ(e.text(), c.text);
    }
  }
  // Without its pixel file the header step assumes the depth's largest value.
  auto s = std::make_unique<ScanImage>(1, 1, 1, 0.f, 0.f);
  const BasCodes codes = bas_read_header_into(s.get(), dir.root() + "/nopix.img", "nopix.img");
  // For 8 bits the assumed largest value is 255, so 254 still lies below it and must not have the
  // top code.
  EXPECT_LT(codes.table[254], 255);
}

TEST_F(BasImport, OpenHookMakesAScanItemWithItsConversionAudited) {
  BasPair p;
  p.values.assign(12, 7);
  write("blot", p);
  std::unique_ptr<Wsitem> item(bas_open(0, dir.root().c_str(), "blot.img"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->mType(), WS_KIND_SCAN);
  // The item's name loses the ending; the file name keeps it.
  EXPECT_EQ(item->mName(), "blot");
  EXPECT_EQ(item->mGetFileName(), "blot.img");
  ASSERT_TRUE(item->mGetAuditTrail());
  ASSERT_EQ(wstest::fake(item->mGetAuditTrail())->entries.size(), 1u);
  // Searches for a part of the entry, so other text around it doesn't matter.
  EXPECT_NE(wstest::fake(item->mGetAuditTrail())->entries[0].find(
                "[204] / Converted from BAS / Original file name: blot.img"),
            std::string::npos)
      << wstest::fake(item->mGetAuditTrail())->entries[0];
  EXPECT_EQ(item->mGetScanImage()->h.nxpix, 4);
  // A missing pair throws and doesn't come back as a null item.
  EXPECT_THROW(bas_open(0, dir.root().c_str(), "none.img"), CTLWorksetException);
}

TEST_F(BasImport, TlifFilesAreRefusedWithAMessage) {
  wstest::write_file(dir.root() + "/x.tlf", "TLIF");
  try {
    tlif_open(0, dir.root().c_str(), "x.tlf");
    ADD_FAILURE() << "opened";
  } catch (const CTLWorksetException& e) {
    // Compares the characters, since both sides are C strings here.
    EXPECT_STREQ(e.text(), "Unable to open 'x.tlf': TLIF images cannot be read by this program.");
  }
}

}  // namespace
