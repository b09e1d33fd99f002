// The TIFF reader: files made by libtiff's tools and tifffile open with the
// pixels tifffile sees (rows from the bottom, colour as gray), their sizes
// and texts; refused files fail with their texts and numbers; hostile files
// fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "testing/python_runner.h"
#include "testing/scoped_env.h"
#include "workset/scans/scan_text.h"
#include "workset/tests/scan_fixture.h"
#include "workset/tests/tiff_bytes.h"
#include "workset/tiff/tiff_reader.h"

using scantest::ScanTest;
using scantest::TiffBytes;
using scantest::small_tiff;

namespace {

// Empty fields are kept, a trailing one included, so a column's index does not shift when an
// earlier one is blank: "a\t\tb" gives three fields, and an empty line gives one empty field.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// The manifest holds one case a line, so a newline inside an expected text is written there as a
// backslash and an n. Any other backslash, or one at the very end, is copied as it stands.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The failure of reading a file: its number and text; number 0 when it read.
struct Outcome {
  int code = 0;
  std::string text;
  // Owns the scan; stays null when the read threw.
  std::unique_ptr<ScanImage> scan;
};

// Only CTLTIFFException becomes an Outcome. Any other exception passes through and fails the
// calling test, so a reader that fails in some other way is not taken for an orderly refusal.
Outcome read_tiff(const std::string& dir, const std::string& name) {
  Outcome o;
  try {
    o.scan.reset(tiff_read_scan(dir.c_str(), name.c_str()));
  } catch (const CTLTIFFException& e) {
    o.code = e.code;
    o.text = e.text();
  }
  return o;
}

}  // namespace

TEST_F(ScanTest, TiffFilesOfOutsideToolsOpenWithTheirPixelsSizesAndTexts) {
  const std::string in = dir.path("cases");
  ASSERT_EQ(dir_create_path(in.c_str(), false), 0);
  std::string manifest, why;
  auto status = pyrun::run(pyrun::source_file("workset/tests/tiff_cases.py"), "make", in,
                           &manifest, &why);
  // A missing Python or tifffile skips the test, while a script that ran and failed is an error;
  // the order of these two checks keeps them apart.
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why << " (python3-tifffile)";
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(manifest);
  std::string line;
  int cases = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    auto f = split(line, '\t');
    ASSERT_GE(f.size(), 4u) << line;
    SCOPED_TRACE(f[0]);
    ++cases;
    Outcome o = read_tiff(in, f[0]);
    // An error row holds the file name, the word error, the number and a part of the text. It has
    // no pixels to compare, so the loop goes on to the next row.
    if (f[1] == "error") {
      EXPECT_EQ(o.code, std::stoi(f[2]));
      EXPECT_NE(o.text.find(unescape(f[3])), std::string::npos) << o.text;
      continue;
    }
    ASSERT_EQ(o.code, 0) << o.text;
    ScanImage* s = o.scan.get();
    EXPECT_EQ(s->h.bytes_per_pix, std::stoi(f[2]));
    EXPECT_NEAR(s->h.img_size_x, std::stod(f[3]), 1e-3);
    EXPECT_NEAR(s->h.img_size_y, std::stod(f[4]), 1e-3);
    EXPECT_EQ(s->h.size_mode, SCN_SIZE_RELATIVE);
    // An empty program column means that no name is checked; the scanner column after it may also
    // be absent altogether.
    if (!f[5].empty()) {
      EXPECT_EQ(scn_get_text(s->h.prog_name, kScnProgramChars), f[5]);
    }
    if (f.size() > 6 && !f[6].empty()) {
      EXPECT_EQ(scn_get_text(s->h.scanner, kScnScannerChars), f[6]);
    }
    std::ifstream ref(in + "/" + f[0] + ".ref");
    std::vector<long> want;
    for (long v; ref >> v;) want.push_back(v);
    // Must hold before the comparison below, which indexes the scan's pixels by the length of the
    // reference list. The cast comes first so that the product is formed in size_t.
    ASSERT_EQ(want.size(), size_t(s->h.nxpix) * s->h.nypix);
    // The pixel arrays are read only between this claim and the matching release.
    ASSERT_EQ(s->mClaimPixels(false), 0);
    size_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      long got = s->h.bytes_per_pix == 2 ? s->pix16[i] : s->pix8[i];
      // The && counts a pixel only when it differs, and the count goes on past the three that are
      // reported, so one bad image cannot flood the log and the total is still exact.
      if (got != want[i] && wrong++ < 3) ADD_FAILURE() << "pixel " << i << ": " << got << " not " << want[i];
    }
    s->mReleasePixels(false, false);
    EXPECT_EQ(wrong, 0u);
    // The number in the name is the length of the gray response curve: a name such as grc256.tif
    // would give n = 256 and a highest pixel of 255, since stoi stops at the dot.
    if (f[0].rfind("grc", 0) == 0) {
      const int n = std::stoi(f[0].substr(3));
      EXPECT_EQ(s->h.qinf.scanner_maxpix, n - 1);
      EXPECT_EQ(s->h.qinf.qty_units, SCN_UNITS_OD_UNCAL);
      EXPECT_EQ(s->h.qinf.gray_response_len, uint32_t(n));
      EXPECT_NEAR(s->h.qinf.gray_response_factor, 0.001, 1e-9);
    }
  }
  // Guards against an empty or cut-off manifest, with which the loop above would pass having
  // checked little or nothing. Error rows count too.
  EXPECT_GE(cases, 40);

  // A file of several pages says so, once, and opens its first page; a file
  // of one page says nothing.
  for (const char* name : {"pages3.tif", "g8.tif"}) {
    SCOPED_TRACE(name);
    // The reads above and the previous turn of this loop may have left alerts, which would spoil
    // the count.
    commands.alerts.clear();
    Outcome o = read_tiff(in, name);
    ASSERT_EQ(o.code, 0) << o.text;
    const auto notes = std::count_if(commands.alerts.begin(), commands.alerts.end(),
                                     [](const auto& a) { return a.message == "Multi-page tiff image"; });
    const bool several = std::string(name) == "pages3.tif";
    EXPECT_EQ(notes, several ? 1 : 0);
    // With one note found the list cannot be empty, so back() is valid.
    if (several && notes == 1) {
      EXPECT_EQ(commands.alerts.back().detail, "pages3.tif holds 3 images.\nOnly the first one is opened.");
    }
  }
}

// Colour is turned into gray one way, from RGB as from a palette: 255 minus
// the weighted gray, so that what was dark is high, and the scan says that
// zero is white, as it says for a gray file stored white-is-zero.
TEST_F(ScanTest, ColourImagesBecomeInvertedGrayByOneRule) {
  const uint8_t grays[] = {40, 200};
  auto build = [&](int photometric) {
    TiffBytes t;
    // The directory has eight entries in every variant, seven common ones and either tag 320 or
    // tag 284, so the data starts at 8 + 2 + 96 + 4 = 110. Adding an entry to one branch alone
    // would break this offset.
    const uint32_t data_at = 8 + 2 + 8 * 12 + 4;
    const bool rgb = photometric == 2, palette = photometric == 3;
    t.add(256, 3, 1, 2);
    t.add(257, 3, 1, 1);
    // One SHORT fits in the entry's four value bytes, but three do not. For RGB the field is
    // therefore an offset, to the three 8s stored behind the six pixel bytes.
    t.add(258, 3, rgb ? 3 : 1, rgb ? data_at + 6 : 8);
    t.add(262, 3, 1, uint32_t(photometric));
    t.add(273, 4, 1, data_at);
    t.add(277, 3, 1, rgb ? 3 : 1);
    t.add(278, 3, 1, 1);
    if (rgb) {
      t.data = std::string({char(grays[0]), char(grays[0]), char(grays[0]), char(grays[1]), char(grays[1]),
                            char(grays[1]), 8, 0, 8, 0, 8, 0});
    } else {
      t.data = std::string({char(grays[0]), char(grays[1])});
      // White-is-zero data is stored already inverted, as 215 and 55, so the three cases share one
      // expected result, 255 minus the gray.
      if (photometric == 0) t.data = std::string({char(255 - grays[0]), char(255 - grays[1])});
    }
    if (palette) {
      // Entry i shows the gray i in every channel.
      t.add(320, 3, 768, data_at + 2);
      // A TIFF colour map lists all the reds, then all the greens, then all the blues, hence the
      // channel as the outer loop.
      for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 256; ++i) {
          // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 40
          // becomes 10280, whose high byte is 40 again.
          const uint16_t v = uint16_t(i * 257);
          t.data += char(v & 0xff);
          t.data += char(v >> 8);
        }
    } else {
      t.add(284, 3, 1, 1);
    }
    return t.bytes();
  };
  struct Case {
    const char* what;
    int photometric;
    int black_is_zero;
  } cases[] = {{"RGB", 2, 0}, {"palette", 3, 0}, {"gray, white is zero", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wstest::write_file(dir.path("c.tif"), build(c.photometric));
    Outcome o = read_tiff(dir.root(), "c.tif");
    ASSERT_EQ(o.code, 0) << o.text;
    EXPECT_EQ(o.scan->h.qinf.blackIsZero, c.black_is_zero);
    ASSERT_EQ(o.scan->mClaimPixels(false), 0);
    // The tolerance of 1 leaves room for rounding in the weighted sum.
    for (int x = 0; x < 2; ++x) EXPECT_NEAR(o.scan->pix8[x], 255 - grays[x], 1) << x;
    o.scan->mReleasePixels(false, false);
  }
  // Gray stored black-is-zero keeps its values and says so.
  wstest::write_file(dir.path("c.tif"), build(1));
  Outcome o = read_tiff(dir.root(), "c.tif");
  ASSERT_EQ(o.code, 0) << o.text;
  EXPECT_EQ(o.scan->h.qinf.blackIsZero, 1);
}

// The first pixel is 200, 100, 50. The expected 133 means a gray of 122, whereas the plain mean of
// 116.7 would give about 138, so equal weights fail here. The second pixel is black and must
// become 255.
TEST_F(ScanTest, RgbPixelBecomesTheInvertedWeightedGray) {
  TiffBytes t;
  const uint32_t data_at = 8 + 2 + 8 * 12 + 4;
  t.add(256, 3, 1, 2);
  t.add(257, 3, 1, 1);
  t.add(258, 3, 3, data_at + 6);
  t.add(262, 3, 1, 2);
  t.add(273, 4, 1, data_at);
  t.add(277, 3, 1, 3);
  t.add(278, 3, 1, 1);
  t.add(284, 3, 1, 1);
  // Two RGB pixels, then the three bit depths that tag 258 points to. The explicit length keeps
  // the zero bytes, at the first of which the literal would otherwise end.
  t.data = std::string("\xc8\x64\x32\x00\x00\x00\x08\x00\x08\x00\x08\x00", 12);
  wstest::write_file(dir.path("rgb.tif"), t.bytes());
  Outcome o = read_tiff(dir.root(), "rgb.tif");
  ASSERT_EQ(o.code, 0) << o.text;
  ASSERT_EQ(o.scan->mClaimPixels(false), 0);
  EXPECT_EQ(o.scan->pix8[0], 133);
  EXPECT_EQ(o.scan->pix8[1], 255);
  o.scan->mReleasePixels(false, false);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "RGB color tiff image");
}

TEST_F(ScanTest, HostileTiffFilesFailCleanly) {
  struct Case {
    const char* what;
    std::string bytes;
    int code;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({"seven bytes", "II*\0\x08\0\0", 5, "x.tif is too short to be a Tiff file.\n"});
  cases.push_back({"wrong magic", std::string("XY*\0\x08\0\0\0\0\0", 10), 6, "x.tif has an incorrect Tiff endian.\n"});
  // 0x2b is 43, where classic TIFF has 42, the star.
  cases.push_back({"wrong version", std::string("II\x2b\0\x08\0\0\0\0\0", 10), 7,
                   "x.tif has an incorrect Tiff version.\n"});
  // The directory offset reads as 65535 in a file of ten bytes.
  cases.push_back({"table past the end", std::string("II*\0\xff\xff\0\0\0\0", 10), 7,
                   "x.tif has an invalid Tiff header.\n    The tag table cannot be found.\n"});
  {
    TiffBytes t = small_tiff();
    std::string b = t.bytes();
    // Byte 8 is the low byte of the entry count. 112 entries would need 1344 bytes, and the whole
    // file has 106.
    b[8] = '\x70';  // 112 entries
    cases.push_back({"count past the end", b, 7, "x.tif has an invalid tags table.\n"});
  }
  {
    TiffBytes t = small_tiff();
    t.entries[4].value = 5000;
    cases.push_back({"strip past the end", t.bytes(), 7, "   Invalid strip offset.\n"});
  }
  {
    TiffBytes t = small_tiff();
    // Both sides stay within the 65535 limit that the next case breaks, so the refusal must come
    // from the missing data. The 3,600,000,000 pixels also exceed a signed 32-bit integer.
    t.entries[0] = {256, 4, 1, 60000};
    t.entries[1] = {257, 4, 1, 60000};
    cases.push_back({"huge image", t.bytes(), 7, "   Invalid strip offset.\n"});
  }
  {
    TiffBytes t = small_tiff();
    t.entries[0] = {256, 4, 1, 100000};
    cases.push_back({"beyond a scan", t.bytes(), 8, "Up to 65535 pixels a side"});
  }
  {
    // Four rows of one row a strip, and two strip offsets.
    TiffBytes t = small_tiff();
    const uint32_t data_at = 8 + 2 + 7 * 12 + 4;
    t.entries[1].value = 4;
    t.entries[4] = {273, 4, 2, data_at};
    t.entries[6].value = 1;
    t.data = std::string("\x08\0\0\0\x0c\0\0\0", 8) + std::string(16, '\x05');
    // Patches the low byte of each offset to 106 and 110. Both strips then lie inside the file,
    // which leaves their number as the only defect.
    for (int i = 0; i < 2; ++i) t.data[4 * i] = char(data_at + 8 + 4 * i);
    cases.push_back({"too few strips", t.bytes(), 7, "2 strips for 4 rows.\n"});
  }
  {
    TiffBytes t = small_tiff();
    // 0x40000000 values of four bytes make exactly 2^32, which wraps to 0 in 32-bit arithmetic; a
    // size check done that way would let the list pass.
    t.entries[4] = {273, 4, 0x40000000, 8};
    cases.push_back({"a billion strips", t.bytes(), 7, "tag 273 lie outside"});
  }
  {
    TiffBytes t = small_tiff();
    t.entries[2] = {258, 3, 3, 0x7ffffff0};
    cases.push_back({"bits past the end", t.bytes(), 7, "The values of tag 258 lie outside the file.\n"});
  }
  {
    TiffBytes t = small_tiff();
    // The 512 bytes of the curve would end at 0x800001f0, beyond the largest signed 32-bit value.
    t.add(291, 3, 256, 0x7ffffff0);
    std::sort(t.entries.begin(), t.entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    // The eighth entry lengthens the directory by 12 bytes and pushes the strip from 98 to 110.
    // Its offset has to follow, or the file would have a second defect.
    for (auto& e : t.entries)
      if (e.tag == 273) e.value += 12;
    cases.push_back({"gray response past the end", t.bytes(), 7, "tag 291 lie outside"});
  }
  {
    TiffBytes t = small_tiff();
    t.add(305, 2, 5000, 0x100);
    for (auto& e : t.entries)
      if (e.tag == 273) e.value += 12;
    cases.push_back({"text past the end", t.bytes(), 7, "tag 305 lie outside"});
  }
  {
    TiffBytes t = small_tiff();
    t.add(33446, 5, 1, 0x7ffffff0);
    for (auto& e : t.entries)
      if (e.tag == 273) e.value += 12;
    cases.push_back({"private tag past the end", t.bytes(), 7, "tag 33446 lie outside"});
  }
  {
    // A colour map of 768 values stored as bytes: read as the 16-bit values
    // a map holds, it lies outside the file.
    TiffBytes t = small_tiff();
    t.entries[3].value = 3;
    for (auto& e : t.entries)
      if (e.tag == 273) e.value += 12;
    // Takes the strip offset after the loop has moved it to 110. As bytes, the map ends exactly at
    // the file's end, 878; as 16-bit values it would need to reach 1646.
    t.add(320, 1, 768, t.entries[4].value);
    t.data.resize(768, '\x01');
    cases.push_back({"colour map of bytes", t.bytes(), 7, "tag 320 lie outside"});
  }
  {
    TiffBytes t = small_tiff();
    t.entries[3].value = 3;  // a palette without a colour map
    cases.push_back({"palette without map", t.bytes(), 7, "color map but the color map is missing."});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wstest::write_file(dir.path("x.tif"), c.bytes);
    Outcome o = read_tiff(dir.root(), "x.tif");
    EXPECT_EQ(o.code, c.code);
    EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
    // Identifying a damaged file must return as well, and must not name one of the vendor kinds.
    const int kind = tiff_identify(dir.root().c_str(), "x.tif");
    EXPECT_TRUE(kind == TIFF_KIND_NONE || kind == TIFF_KIND_PLAIN) << kind;
  }
  // The intact file reads: its first row is the scan's last.
  wstest::write_file(dir.path("x.tif"), small_tiff().bytes());
  Outcome o = read_tiff(dir.root(), "x.tif");
  ASSERT_EQ(o.code, 0) << o.text;
  ASSERT_EQ(o.scan->mClaimPixels(false), 0);
  EXPECT_EQ(o.scan->pix8[0], 5);
  EXPECT_EQ(o.scan->pix8[4], 1);
  o.scan->mReleasePixels(false, false);
}

TEST_F(ScanTest, ZeroRationalGivesTheDefaultSizes) {
  TiffBytes t = small_tiff();
  // Nine entries put the rational at 122. Both resolution tags share it, and the pixels move
  // behind its eight bytes to 130.
  const uint32_t rational_at = uint32_t(8 + 2 + 9 * 12 + 4);
  t.add(282, 5, 1, rational_at);
  t.add(283, 5, 1, rational_at);
  for (auto& e : t.entries)
    if (e.tag == 273) e.value = rational_at + 8;
  std::sort(t.entries.begin(), t.entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
  t.data = std::string("\x2c\x01\0\0\0\0\0\0", 8) + t.data;  // 300 / 0
  wstest::write_file(dir.path("z.tif"), t.bytes());
  Outcome o = read_tiff(dir.root(), "z.tif");
  ASSERT_EQ(o.code, 0) << o.text;
  // 0.084666667 is 25.4 / 300, the millimetres of one pixel at 300 dpi, so the sides come to about
  // 0.339 and 0.169.
  EXPECT_NEAR(o.scan->h.img_size_x, 4 * 0.084666667, 1e-6);
  EXPECT_NEAR(o.scan->h.img_size_y, 2 * 0.084666667, 1e-6);
}

TEST_F(ScanTest, IdentifyTellsTheKindsAndWritesTheMelanieLog) {
  // Set before the first identify call, so that the log read back below lands in the test's own
  // directory.
  ScopedEnv log("GELVARA_LOG_DIR", dir.path("logs"));
  TiffBytes plain = small_tiff();
  wstest::write_file(dir.path("p.tif"), plain.bytes());
  EXPECT_EQ(tiff_identify(dir.root().c_str(), "p.tif"), TIFF_KIND_PLAIN);
  TiffBytes md = small_tiff();
  // This tag alone turns the plain file into the Molecular Dynamics kind; its value 2 is the file
  // tag that the last check of this test depends on.
  md.add(33445, 4, 1, 2);
  for (auto& e : md.entries)
    if (e.tag == 273) e.value += 12;
  wstest::write_file(dir.path("md.tif"), md.bytes());
  EXPECT_EQ(tiff_identify(dir.root().c_str(), "md.tif"), TIFF_KIND_MD);
  TiffBytes mel = small_tiff();
  const uint32_t block_at = uint32_t(8 + 2 + 8 * 12 + 4);
  // The block is 14 bytes: a two-byte entry count and one 12-byte entry. Two bytes of padding
  // follow, so the pixels start 16 bytes after it, at 126.
  mel.add(36864, 1, 14, block_at);
  for (auto& e : mel.entries)
    if (e.tag == 273) e.value = block_at + 16;
  // One Melanie entry: tag 6 (comments), ASCII "hi".
  mel.data = std::string("\x01\x00\x06\x00\x02\x00\x02\x00\x00\x00hi\0\0\0\0", 16) + mel.data;
  wstest::write_file(dir.path("mel.tif"), mel.bytes());
  EXPECT_EQ(tiff_identify(dir.root().c_str(), "mel.tif"), TIFF_KIND_MELANIE);
  std::string text = wstest::read_file(dir.path("logs/MelanieImport.log"));
  EXPECT_NE(text.find("Here are the melanie tags for file < mel.tif >\n\n"), std::string::npos);
  EXPECT_NE(text.find(" ***** Comments *****\n\nhi\n\n"), std::string::npos);
  EXPECT_NE(text.find(" ###### No Spot Data #####\n\n"), std::string::npos);
  // A file that does not exist is reported as a kind, not as an exception.
  EXPECT_EQ(tiff_identify(dir.root().c_str(), "none.tif"), TIFF_KIND_NONE);
  // A Molecular Dynamics file with file tag 2 and no scale: v^2 / 21471.
  Outcome o = read_tiff(dir.root(), "md.tif");
  ASSERT_EQ(o.code, 0) << o.text;
  EXPECT_EQ(o.scan->h.qinf.qty_units, SCN_UNITS_COUNTS);
  // The largest byte small_tiff stores is 8, so the top quantity is 64 / 21471, about 0.00298.
  EXPECT_NEAR(o.scan->h.qinf.scanner_maxqty, 8.0 * 8.0 / 21471, 1e-7);
}
