// The TIFF writer and the TIFF export of images without a window: the tag
// table libtiff's tools list for 8- and 16-bit exports, the pixels that the
// program's own reader, tifffile and ImageMagick read back, the value
// offsets, LONG fields where SHORT would overflow, write errors, the gray
// response, and the resampled rows of a view export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/image_state.h"
#include "foundation/unit_kinds.h"
#include "testing/command_output.h"
#include "testing/python_runner.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/tests/scan_fixture.h"
#include "workset/export/tiff_export.h"
#include "workset/tiff/tiff_reader.h"
#include "workset/tiff/tiff_writer.h"

using scantest::ScanTest;

namespace {

struct Tag {
  int tag;
  std::string type;
  long count;
  bool operator==(const Tag&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Tag& t) {
  return o << t.tag << " " << t.type << " " << t.count;
}

bool have_tool(const char* tool) {
  return command_output(std::string("command -v ") + tool + " 2>/dev/null").size() > 0;
}

std::vector<Tag> tiffdump_tags(const std::string& path) {
  const std::string out = command_output("tiffdump '" + path + "' 2>&1");
  std::vector<Tag> tags;
  static const std::regex line(R"(\((\d+)\) (\w+) \(\d+\) (\d+)<)");
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) tags.push_back({std::stoi(m[1]), m[2], std::stol(m[3])});
  }
  return tags;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A new scan image of nx x ny pixels (rows stored from the bottom) with
// value(column, row-from-top).
template <class F>
std::unique_ptr<ImageAccess> make_image(int nx, int ny, bool sixteen, F value) {
  auto a = std::make_unique<ImageAccess>(sixteen ? 1 : 0, UNIT_COUNTS, CImageSize(nx, ny),
                                         CRealSize(nx * 0.01f, ny * 0.01f));
  a->mClaimBuffer(ACCESS_WRITE);
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) {
      void* row = a->mRow(ny - 1 - r);
      if (sixteen)
        static_cast<uint16_t*>(row)[c] = uint16_t(value(c, r));
      else
        static_cast<uint8_t*>(row)[c] = uint8_t(value(c, r));
    }
  a->mReleaseBuffer(true);
  a->mSetScannerName("Scanner");
  return a;
}

// The pixels of an image top row first.
std::vector<long> top_first(ImageAccess& a) {
  std::vector<long> v;
  a.mClaimBuffer(ACCESS_READ);
  const int nx = int(a.mPixelCounts().m_width), ny = int(a.mPixelCounts().m_height);
  for (int r = ny - 1; r >= 0; --r)
    for (int c = 0; c < nx; ++c)
      v.push_back(a.mIsSixteenBit() ? static_cast<uint16_t*>(a.mRow(r))[c]
                                    : static_cast<uint8_t*>(a.mRow(r))[c]);
  a.mReleaseBuffer(false);
  return v;
}

// What tifffile reads: width, height, bits, then the values top first.
std::vector<long> tifffile_read(const std::string& path, std::string* why) {
  std::string out;
  auto status = pyrun::run(pyrun::source_file("workset/tests/tiff_export_check.py"), "read", path,
                           &out, why);
  if (status != pyrun::kOk) return {};
  std::istringstream in(out);
  std::vector<long> v;
  for (long x; in >> x;) v.push_back(x);
  return v;
}

// The raw export's tags, as the export writes them (a model text of
// "Scanner", software "Gelvara").
std::vector<Tag> raw_tags(int rows, bool sixteen) {
  return {{254, "LONG", 1},      {256, "SHORT", 1},    {257, "SHORT", 1},
          {258, "SHORT", 1},     {259, "SHORT", 1},    {262, "SHORT", 1},
          {271, "ASCII", 21},    {272, "ASCII", 8},    {273, "LONG", rows},
          {277, "SHORT", 1},     {278, "LONG", 1},     {279, "SHORT", rows},
          {280, "SHORT", 1},     {281, "SHORT", 1},    {282, "RATIONAL", 1},
          {283, "RATIONAL", 1},  {284, "SHORT", 1},    {296, "SHORT", 1},
          {305, "ASCII", 8},     {306, "ASCII", 20},   {339, "SHORT", 1},
          {340, "LONG", 1},      {341, "LONG", 1}};
  (void)sixteen;
}

class TiffExport : public ScanTest {};

}  // namespace

TEST_F(TiffExport, RawExportsListTheirTagsAndReadBackEverywhere) {
  if (!have_tool("tiffdump") || !have_tool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  // An odd width and height: the odd count of 16-bit strip sizes is padded.
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
    const int nx = 7, ny = 5;
    auto image = make_image(nx, ny, sixteen, [&](int c, int r) {
      return sixteen ? 1000 * r + 37 * c + 1 : 40 * r + 3 * c + 1;
    });
    const std::string path = dir.path(sixteen ? "raw16.tif" : "raw8.tif");
    tiff_save_image_as(image.get(), path.c_str());

    EXPECT_EQ(tiffdump_tags(path), raw_tags(ny, sixteen));
    const std::string info = command_output("tiffinfo '" + path + "' 2>&1");
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_NE(info.find(sixteen ? "Bits/Sample: 16" : "Bits/Sample: 8"), std::string::npos) << info;

    // Every value out of the entries starts at an even offset: the table
    // length plus its place in the value area.
    const auto bytes = file_bytes(path);
    ASSERT_GT(bytes.size(), 16u);
    const int n = le16(&bytes[10]);
    const uint32_t table_end = 16 + 12 * n;
    std::vector<std::pair<uint32_t, uint32_t>> values;  // offset, size
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = &bytes[12 + 12 * i];
      const int type = le16(e + 2);
      const uint32_t count = le32(e + 4);
      const uint32_t size = type == 2 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 8;
      if (count * size <= 4) continue;
      EXPECT_EQ(le32(e + 8) % 2, 0u) << "tag " << le16(e);
      values.push_back({le32(e + 8), count * size});
    }
    std::sort(values.begin(), values.end());
    uint32_t last = table_end;
    for (auto [offset, size] : values) {
      EXPECT_GE(offset, last);
      EXPECT_LE(offset, last + 2);  // at most the padding of a value or a count list
      last = offset + size;
    }
    // The pixels follow the values: one strip a row after the first.
    const uint32_t strip_bytes = nx * (sixteen ? 2 : 1);
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = &bytes[12 + 12 * i];
      if (le16(e) != TIFF_TAG_STRIP_OFFSETS) continue;
      const uint32_t first = le32(&bytes[le32(e + 8)]);
      EXPECT_EQ(first, last + (last & 1));
      EXPECT_EQ(bytes.size(), first + ny * strip_bytes);
    }
    const std::vector<long> want = top_first(*image);
    // The program's own reader.
    std::unique_ptr<ScanImage> back(tiff_read_scan(dir.root().c_str(), sixteen ? "raw16.tif" : "raw8.tif"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->h.nxpix, nx);
    EXPECT_EQ(back->h.nypix, ny);
    ASSERT_EQ(back->mClaimPixels(false), 0);
    std::vector<long> mine;
    for (int r = ny - 1; r >= 0; --r)
      for (int c = 0; c < nx; ++c)
        mine.push_back(sixteen ? back->pix16[r * nx + c] : back->pix8[r * nx + c]);
    back->mReleasePixels(false, false);
    EXPECT_EQ(mine, want);

    std::string why;
    std::vector<long> theirs = tifffile_read(path, &why);
    if (theirs.empty()) {
      std::cout << "tifffile check skipped: " << why << "\n";
    } else {
      ASSERT_EQ(theirs.size(), want.size() + 3);
      EXPECT_EQ(theirs[0], nx);
      EXPECT_EQ(theirs[1], ny);
      EXPECT_EQ(theirs[2], sixteen ? 16 : 8);
      EXPECT_EQ(std::vector<long>(theirs.begin() + 3, theirs.end()), want);
    }

    // ImageMagick shows a WhiteIsZero file as its negative.
    const std::string version = command_output("convert -version 2>&1");
    if (version.find("Version: ImageMagick") == std::string::npos) {
      std::cout << "ImageMagick check skipped: ImageMagick is not installed\n";
    } else {
      const std::string raw = command_output("convert '" + path + "' -depth " +
                                             (sixteen ? "16" : "8") + " -endian MSB gray:- 2>/dev/null");
      ASSERT_EQ(raw.size(), want.size() * (sixteen ? 2 : 1));
      const long top = sixteen ? 65535 : 255;
      for (std::size_t i = 0; i < want.size(); ++i) {
        const long v = sixteen ? (uint8_t(raw[2 * i]) << 8 | uint8_t(raw[2 * i + 1]))
                               : uint8_t(raw[i]);
        ASSERT_EQ(top - v, want[i]) << "pixel " << i;
      }
    }
  }
}

TEST_F(TiffExport, SixteenBitRawExportsItsRangeAndStripSizes) {
  auto image = make_image(9, 3, true, [](int c, int r) { return 20000 + 100 * r + c; });
  const std::string path = dir.path("raw.tif");
  tiff_save_image_as(image.get(), path.c_str());
  const auto b = file_bytes(path);
  const int n = le16(&b[10]);
  bool seen_max = false, seen_counts = false;
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = &b[12 + 12 * i];
    if (le16(e) == TIFF_TAG_MAX_SAMPLE_VALUE) {
      EXPECT_EQ(le16(e + 8), 65535);
      seen_max = true;
    }
    if (le16(e) == TIFF_TAG_S_MAX_SAMPLE_VALUE) {
      EXPECT_EQ(le32(e + 8), 20208u);
    }
    if (le16(e) == TIFF_TAG_STRIP_BYTE_COUNTS) {
      seen_counts = true;
      ASSERT_EQ(le16(e + 2), TIFF_SHORT);
      ASSERT_EQ(le32(e + 4), 3u);
      const uint32_t at = le32(e + 8);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(le16(&b[at + 2 * k]), 18);
    }
  }
  EXPECT_TRUE(seen_max);
  EXPECT_TRUE(seen_counts);
}

TEST_F(TiffExport, RowsTooLongForShortFieldsAreCountedInLongs) {
  if (!have_tool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  // 40 000 16-bit values a row: 80 000 bytes, beyond a SHORT strip count;
  // a width of 70 000 beyond a SHORT width.
  struct Case {
    uint32_t width;
    int bytes;
  } cases[] = {{40000, 2}, {70000, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    const std::string path = dir.path("wide.tif");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    const int rows = 3;
    std::vector<uint16_t> px16(std::size_t(k.width) * rows);
    std::vector<uint8_t> px8(std::size_t(k.width) * rows);
    for (std::size_t i = 0; i < px16.size(); ++i) {
      px16[i] = uint16_t(i * 7);
      px8[i] = uint8_t(i * 3);
    }
    {
      TiffWriter w(f);
      w.mWriteHeader();
      w.mAddNewSubfileType();
      w.mAddImageSize(k.width, rows);
      w.mAddBitsPerSample(1, 8 * k.bytes);
      w.mAddCompression(TIFF_COMPRESSION_NONE);
      w.mAddPhotometric(TIFF_PHOTOMETRIC_BLACK_IS_ZERO);
      w.mAddStripOffsets(rows);
      w.mAddRowsPerStrip(1);
      w.mAddStripByteCounts(k.width, rows, k.bytes);
      w.mAddSamplesPerPixel(1);
      w.mFinish(rows);
      w.mWriteTags();
      if (k.bytes == 2)
        w.mWriteRows16(px16.data(), int(k.width), rows, false);
      else
        w.mWriteRows8(px8.data(), int(k.width), rows, false, 1);
    }
    std::fclose(f);
    const std::vector<Tag> tags = tiffdump_tags(path);
    for (const Tag& t : tags) {
      if (t.tag == 279) {
        EXPECT_EQ(t.type, k.width * k.bytes > 65535 ? "LONG" : "SHORT");
      }
      if (t.tag == 256) {
        EXPECT_EQ(t.type, k.width > 65535 ? "LONG" : "SHORT");
      }
    }
    const std::string info = command_output("tiffinfo '" + path + "' 2>&1");
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    std::string why;
    std::vector<long> theirs = tifffile_read(path, &why);
    if (theirs.empty()) continue;
    ASSERT_EQ(theirs.size(), px16.size() + 3);
    for (std::size_t i = 0; i < px16.size(); i += 997)
      ASSERT_EQ(theirs[3 + i], k.bytes == 2 ? long(px16[i]) : long(px8[i])) << i;
  }
}

TEST_F(TiffExport, ValuesOutOfTheirEntriesAreRelocatedAndTagsSorted) {
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  TiffWriter w(f);
  w.mWriteHeader();
  w.mAddImageSize(4, 4);  // ImageLength comes first
  w.mAddSoftware("odd");  // 4 bytes: in its entry
  w.mAddMakeModel("Model X");
  w.mAddResolution(72, 300);
  w.mFinish(0);
  const TiffBuffer& t = w.mTable();
  ASSERT_EQ(w.mEntryCount(), 7);
  EXPECT_EQ(t.mLength(), 16u + 12 * 7);
  std::vector<int> order;
  uint32_t expect_at = uint32_t(t.mLength());
  const uint32_t sizes[] = {0, 0, 22, 8, 8, 8, 0};  // the padded value sizes, by sorted tag
  for (int i = 0; i < 7; ++i) {
    const uint8_t* e = t.mData() + 12 + 12 * i;
    order.push_back(le16(e));
    if (le16(e) == TIFF_TAG_MAKE || le16(e) == TIFF_TAG_MODEL || le16(e) == TIFF_TAG_X_RESOLUTION ||
        le16(e) == TIFF_TAG_Y_RESOLUTION) {
      EXPECT_EQ(le32(e + 8), expect_at) << le16(e);
      expect_at += sizes[i];
    }
  }
  EXPECT_EQ(order, (std::vector<int>{256, 257, 271, 272, 282, 283, 305}));
  // Make (21 bytes) is padded, so Model starts on an even offset.
  EXPECT_EQ(w.mValues().mLength(), 22u + 8 + 8 + 8);
  const uint8_t* sw = t.mData() + 12 + 12 * 6;
  EXPECT_EQ(std::memcmp(sw + 8, "odd", 4), 0);
  std::fclose(f);
}

TEST_F(TiffExport, AFullDiskIsAWriteError) {
  std::FILE* f = std::fopen("/dev/full", "wb");
  if (!f) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(f, nullptr, _IONBF, 0);
  TiffWriter w(f);
  w.mWriteHeader();
  w.mAddImageSize(2, 2);
  w.mFinish(0);
  try {
    w.mWriteTags();
    ADD_FAILURE() << "no error";
  } catch (const CTLTIFFException& e) {
    EXPECT_EQ(e.code, TIFF_ERR_WRITE);
    EXPECT_STREQ(e.text(), "Write error");
  }
  std::fclose(f);
  // A failed export leaves the file that was there.
  const std::string path = dir.path("keep.tif");
  std::FILE* old = std::fopen(path.c_str(), "wb");
  std::fputs("old", old);
  std::fclose(old);
  auto image = make_image(3, 3, false, [](int c, int r) { return c + r; });
  file_inject_replace_failures(1);
  EXPECT_THROW(tiff_save_image_as(image.get(), path.c_str()), CTLException);
  EXPECT_EQ(file_bytes(path).size(), 3u);
}

// Classic TIFF counts its offsets in 32 bits: strips past 4 GiB would wrap
// round to the start of the file. The sizes are refused before a byte is
// written, so no pixels need to exist.
TEST_F(TiffExport, ImagesClassicTiffCannotAddressAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    uint32_t width, height;
    int bytes;
    bool fits;
  } cases[] = {
      {46341, 46341, 2, false},  // 4,294,976,562 bytes of pixels
      {65535, 65000, 1, true},   // 4,259,775,000 bytes of pixels, and room for the tags
      {65535, 65535, 1, false},  // 4,294,836,225 fits alone, not with its strip table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    TiffWriter w(f);
    w.mWriteHeader();
    w.mAddImageSize(c.width, c.height);
    w.mAddStripOffsets(c.height);
    w.mAddRowsPerStrip(1);
    w.mAddStripByteCounts(c.width, c.height, c.bytes);
    if (c.fits) {
      EXPECT_NO_THROW(w.mFinish(c.height));
    } else {
      try {
        w.mFinish(c.height);
        ADD_FAILURE() << "accepted";
      } catch (const CTLException& e) {
        const uint64_t pixels = uint64_t(c.width) * c.height * uint64_t(c.bytes);
        EXPECT_NE(std::string(e.text()).find("too large for a TIFF file"), std::string::npos) << e.text();
        // The size named is the whole file's: the pixels and the tags.
        const std::string text = e.text();
        const std::size_t at = text.find("take ");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_GT(std::stoull(text.substr(at + 5)), pixels) << text;
      }
    }
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
}

TEST_F(TiffExport, GrayResponsesKeepTheirUnitAndFillToTheNextSize) {
  struct Case {
    double factor;
    int unit;
  } cases[] = {{0.01, 2}, {1, 0}, {0.000001, 6}, {0.3, 6}};
  std::vector<uint16_t> curve(300);
  for (int i = 0; i < 300; ++i) curve[i] = uint16_t(10 * i + 5);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.factor);
    std::unique_ptr<ScanImage> scan(scn_new(2, 2, 1, 1.f, 1.f));
    ASSERT_EQ(scn_set_gray_response(scan.get(), curve.data(), 300, k.factor), 0);
    std::FILE* f = std::tmpfile();
    TiffWriter w(f);
    w.mWriteHeader();
    w.mAddGrayResponse(scan.get());
    w.mFinish(0);
    ASSERT_EQ(w.mEntryCount(), 2);
    const uint8_t* curve_entry = w.mTable().mData() + 12;
    const uint8_t* unit_entry = curve_entry + 12;
    EXPECT_EQ(le16(curve_entry), TIFF_TAG_GRAY_RESPONSE_UNIT);  // sorted: 290 first
    EXPECT_EQ(le16(curve_entry + 8), k.unit);
    ASSERT_EQ(le16(unit_entry), TIFF_TAG_GRAY_RESPONSE_CURVE);
    ASSERT_EQ(le32(unit_entry + 4), 1024u);
    const uint8_t* v = w.mValues().mData() + (le32(unit_entry + 8) - w.mTable().mLength());
    EXPECT_EQ(le16(v), 5);
    EXPECT_EQ(le16(v + 2 * 299), 2995);
    for (int i = 300; i < 1024; ++i) ASSERT_EQ(le16(v + 2 * i), 2995) << i;
    std::fclose(f);
  }
  TiffWriter w(nullptr);
  w.mWriteHeader();
  std::vector<uint16_t> big(65537, 1);
  try {
    w.mAddGrayResponseCurve(big.data(), long(big.size()), 3);
    ADD_FAILURE() << "no error";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unsupported gray response length.");
  }
}

TEST_F(TiffExport, ResampledRowsComeTopFirstAndAverageTheRowsTheyOverlap) {
  // Three rows (stored bottom-up) to two: (row 1 + row 2) / 2 and
  // (row 2 + row 3) / 2 of the image from the top.
  const uint8_t px[] = {/* bottom */ 90, 91, /* middle */ 50, 51, /* top */ 10, 11};
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  TiffWriter w(f);
  w.mWriteResampledRows8(f, px, 2, CImageSize(2, 2), Imgbox{{0, 0}, {1, 2}}, nullptr, false);
  std::rewind(f);
  uint8_t got[4] = {};
  ASSERT_EQ(std::fread(got, 1, 4, f), 4u);
  EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{30, 31, 70, 71}));
  std::fclose(f);

  // An output taller and wider than the box: every output row is written
  // from the box alone.
  const uint16_t p16[] = {100, 200, 300, 400};
  f = std::tmpfile();
  w.mWriteResampledRows16(f, p16, 2, CImageSize(4, 4), Imgbox{{0, 0}, {1, 1}}, nullptr, true);
  EXPECT_EQ(std::ftell(f), 32);
  std::rewind(f);
  uint16_t rows[16];
  ASSERT_EQ(std::fread(rows, 2, 16, f), 16u);
  EXPECT_EQ(std::vector<int>(rows, rows + 4), (std::vector<int>{300, 300, 400, 400}));
  EXPECT_EQ(std::vector<int>(rows + 12, rows + 16), (std::vector<int>{100, 100, 200, 200}));
  std::fclose(f);
}

TEST_F(TiffExport, ViewExportsAtAChosenResolution) {
  // 100 x 60 pixels over 10 x 6 mm: 254 dpi. Exported at 127 dpi the view
  // has half the pixels a side, each the mean of a 2 x 2 block.
  auto image = make_image(100, 60, false, [](int c, int r) { return (c / 2 + r / 2) % 200; });
  image->mSetImageSize(10, 6);
  TiffExportSettings s(image.get());
  EXPECT_NEAR(s.mScanDpi(), 254, 1e-3);
  s.mSetMode(CTIFFExportTypes::MODE_VIEW);
  EXPECT_EQ(s.mResolutionChoice(), CTIFFExportTypes::RES_72);
  s.mSetResolution(CTIFFExportTypes::RES_SPECIFIED, 9);  // below 10: not taken
  EXPECT_NEAR(s.mSpecifiedDpi(), 254, 1e-3);
  s.mSetResolution(CTIFFExportTypes::RES_SPECIFIED, 300);  // above the scan: not taken
  EXPECT_NEAR(s.mSpecifiedDpi(), 254, 1e-3);
  s.mSetResolution(CTIFFExportTypes::RES_SPECIFIED, 127);
  s.mSetTransform(CTIFFExportTypes::TRANSFORM_LINEAR);
  s.mComputeSize();
  EXPECT_EQ(s.mWidth(), 50u);
  EXPECT_EQ(s.mHeight(), 30u);
  const std::string path = dir.path("view.tif");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  tiffExportWrite(s, f);
  std::fclose(f);
  std::unique_ptr<ScanImage> back(tiff_read_scan(dir.root().c_str(), "view.tif"));
  ASSERT_EQ(back->h.nxpix, 50);
  ASSERT_EQ(back->h.nypix, 30);
  ASSERT_EQ(back->mClaimPixels(false), 0);
  // Row 0 of the file (top) is the top of the image.
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 50; ++c)
      ASSERT_EQ(back->pix8[(29 - r) * 50 + c], (c + r) % 200) << c << "," << r;
  back->mReleasePixels(false, false);
}

TEST_F(TiffExport, ViewsThroughTheDisplayTransformFollowItsInversion) {
  // The photometric tag of a view follows the image's spots, swapped when
  // the display state shows the image inverted.
  struct Case {
    bool lighter, inverted;
    int photometric;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.lighter) + std::to_string(k.inverted));
    auto image = make_image(20, 10, true, [](int c, int r) { return 3000 * r + c; });
    image->mSetSpotsLighter(k.lighter);
    ImgState* state = image->mImgState();
    ASSERT_TRUE(state);
    if (k.inverted) state->state |= TIFF_EXPORT_INVERTED_STATE;
    const std::string path = dir.path("view.tif");
    image->mSaveAsTiff(path.c_str(), 72, 8, true);
    const auto b = file_bytes(path);
    const int n = le16(&b[10]);
    int photometric = -1, bits = -1;
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = &b[12 + 12 * i];
      if (le16(e) == TIFF_TAG_PHOTOMETRIC) photometric = le16(e + 8);
      if (le16(e) == TIFF_TAG_BITS_PER_SAMPLE) bits = le16(e + 8);
    }
    EXPECT_EQ(photometric, k.photometric);
    EXPECT_EQ(bits, 8);
  }
}
