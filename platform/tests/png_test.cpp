// PNG files checked by decoding them with an independent reader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/device_context.h"
#include "platform/png_writer.h"

using namespace plat;

namespace {

// Checks that the output of encodePng and writePng is a PNG that other code can read. The first
// test splits the encoded bytes into chunks with be32, recomputes each CRC with zlib and compares
// the inflated rows byte by byte. The second draws on an indexed surface, writes it to a temporary
// file and has a Python script decode it, or skips where Python cannot run. The last expects a
// failed write to throw an error that names the path.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST(Png, ChunksAreWellFormedAndPixelsRoundTrip) {
  Surface s(PixelFormat::Rgb32, 3, 2);
  s.setRawPixel(0, 0, 0xFF0000);
  s.setRawPixel(1, 0, 0x00FF00);
  s.setRawPixel(2, 1, 0x0000FF);
  std::vector<uint8_t> png = encodePng(s);
  // The signature takes 8 bytes, IHDR 25 (12 of framing and 13 of data), and IDAT and IEND at
  // least 12 of framing each.
  ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10}));
  // Walk the chunks, checking every CRC, and inflate the image data.
  size_t pos = 8;
  std::vector<uint8_t> idat;
  std::vector<std::string> types;
  while (pos < png.size()) {
    uint32_t len = be32(&png[pos]);
    std::string type(png.begin() + pos + 4, png.begin() + pos + 8);
    types.push_back(type);
    // The CRC covers the type and the data but not the length field, hence the start at pos + 4
    // and the len + 4 bytes.
    uLong crc = crc32(0, &png[pos + 4], len + 4);
    EXPECT_EQ(be32(&png[pos + 8 + len]), crc) << type;
    if (type == "IHDR") {
      EXPECT_EQ(be32(&png[pos + 8]), 3u);
      EXPECT_EQ(be32(&png[pos + 12]), 2u);
      EXPECT_EQ(png[pos + 16], 8);
      EXPECT_EQ(png[pos + 17], 2);
    }
    if (type == "IDAT") idat.insert(idat.end(), &png[pos + 8], &png[pos + 8 + len]);
    pos += 12 + len;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // Each row is a filter byte and three RGB pixels, so two rows take 2 * (1 + 9) = 20 bytes.
  std::vector<uint8_t> raw(2 * (1 + 9));
  uLongf rawLen = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLen, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(rawLen, raw.size());
  EXPECT_EQ(raw, (std::vector<uint8_t>{0, 255, 0, 0, 0, 255, 0, 0, 0, 0,  //
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 255}));
}

TEST(Png, PythonReadsTheFileBack) {
  const char* py = "/usr/bin/python3";
  if (std::system((std::string(py) + " -c 'import zlib' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "Debian's python3 is not installed at " << py;
  Palette pal;
  pal[7] = {10, 20, 30};
  Surface s(PixelFormat::Index8, 17, 5);
  DeviceContext dc(&s, &pal);
  // The right edge is exclusive: x = 2 is painted and x = 9 is not, the two pixels the script
  // prints.
  dc.fillRect({2, 1, 9, 4}, Brush::solid(Color::paletteIndex(7)));
  std::string path = ::testing::TempDir() + "png_test_python.png";
  writePng(path, s, pal);
  // A reader of our own in Python: checks the signature and CRCs, inflates
  // and undoes filter 0, then reports one pixel inside and one outside.
  std::string script =
      "import zlib,struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "p=8;idat=b''\n"
      "while p<len(d):\n"
      " n,=struct.unpack('>I',d[p:p+4]);t=d[p+4:p+8];c=d[p+8:p+8+n]\n"
      " assert struct.unpack('>I',d[p+8+n:p+12+n])[0]==zlib.crc32(t+c)\n"
      " if t==b'IHDR': w,h=struct.unpack('>II',c[:8])\n"
      " if t==b'IDAT': idat+=c\n"
      " p+=12+n\n"
      "r=zlib.decompress(idat);s=w*3+1\n"
      "px=lambda x,y:tuple(r[y*s+1+x*3:y*s+4+x*3])\n"
      "print(w,h,px(2,1),px(9,1))\n";
  std::string scriptPath = ::testing::TempDir() + "png_test_reader.py";
  std::ofstream(scriptPath) << script;
  std::string cmd = std::string(py) + " " + scriptPath + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // A failed assert in the script ends Python with a non-zero status, which shows here.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "17 5 (10, 20, 30) (0, 0, 0)\n");
}

TEST(Png, UnwritablePathNamesThePath) {
  Surface s(PixelFormat::Rgb32, 1, 1);
  try {
    writePng("/nonexistent-dir/x.png", s);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x.png"), std::string::npos);
  }
}

}  // namespace
