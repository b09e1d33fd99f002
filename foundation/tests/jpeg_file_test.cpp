/*
 * Checks JPEG writing and reading through JPEGLibrary against the djpeg and cjpeg tools, and
 * checks what bad arguments, damaged data and oversized pictures lead to. A generated picture is
 * written to a temporary directory, read back, and compared with the tool's decoding or the
 * original pixels. Bad arguments, files that cannot be opened and refused sizes throw an exception
 * with a text and show no box, while errors the library raises in mRead or mWrite show one error
 * box as well. Boxes and read limits outlive a test, so tests clear the boxes and restore the
 * limits they change.
 */
#include "foundation/jpeg_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/tests/large_memory_fixture.h"
#include "platform/debug_output.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"

namespace {

// Builds a left-to-right ramp, shifted by 80 per component and by 40 in every second band of eight
// rows, wrapping at 256. For example, x = 96, c = 1, y = 8 at width 97 gives (255 + 80 + 40) % 256
// = 119. The width must be at least 2, as the ramp divides by width - 1.
std::vector<unsigned char> testPicture(int width, int height, int components) {
  std::vector<unsigned char> p(static_cast<std::size_t>(width) * height * components);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        p[(static_cast<std::size_t>(y) * width + x) * components + c] =
            static_cast<unsigned char>((x * 255 / (width - 1) + c * 80 + (y / 8 % 2) * 40) % 256);
  return p;
}

// mWrite closes the file, so there is no fclose here. A failed ASSERT leaves only this helper, not
// the calling test.
void writeJpeg(const std::string& path, bool grey, const std::vector<unsigned char>& pixels, int w, int h, int q) {
  JPEGLibrary lib(grey);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  lib.mWrite(f, pixels.data(), w, h, q);
}

// The pixels that djpeg decodes from a file, from its binary PNM output.
bool djpeg(const std::string& path, int* w, int* h, int* components, std::vector<unsigned char>* pixels) {
  std::string out = path + ".pnm";
  // The single quotes let the shell take paths with blanks; a path holding a single quote would
  // break the command.
  std::string cmd = "/usr/bin/djpeg -pnm -outfile '" + out + "' '" + path + "' 2>/dev/null";
  int rc = std::system(cmd.c_str());
  if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return false;
  std::ifstream f(out, std::ios::binary);
  std::string magic;
  int maxval;
  f >> magic >> *w >> *h >> maxval;
  // Takes exactly the one whitespace byte after maxval. Skipping whitespace with >> would swallow
  // pixel bytes that happen to look like blanks.
  f.get();
  *components = magic == "P6" ? 3 : 1;
  pixels->resize(static_cast<std::size_t>(*w) * *h * *components);
  f.read(reinterpret_cast<char*>(pixels->data()), static_cast<std::streamsize>(pixels->size()));
  std::remove(out.c_str());
  // A short read sets the stream's fail bit, so good() also shows that the file held all the
  // announced pixels.
  return f.good() && maxval == 255;
}

// Mean absolute difference per byte; n must not be 0, and both buffers must hold n bytes.
double meanError(const unsigned char* a, const unsigned char* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(n);
}

bool haveDjpeg() { return access("/usr/bin/djpeg", X_OK) == 0; }

std::string fixture(const char* name) { return std::string(GV_TEST_DATA_DIR) + "/" + name; }

// The 639-byte picture of 16000 x 16000 pixels, claiming another size (its
// frame header sits at byte 0x9E; height then width follow the precision).
std::string claimingSize(int width, int height) {
  std::string bytes = read_file_text(fixture("jpeg-huge-16k.jpg"));
  // The marker takes two bytes, the length two and the precision one, so the height starts at
  // offset 5 and the width at 7, high byte first. 6000 is 0x1770 and becomes 0x17, 0x70; sizes
  // above 65535 do not fit.
  const std::size_t frame = bytes.find("\xFF\xC0");
  bytes[frame + 5] = static_cast<char>(height >> 8);
  bytes[frame + 6] = static_cast<char>(height & 0xFF);
  bytes[frame + 7] = static_cast<char>(width >> 8);
  bytes[frame + 8] = static_cast<char>(width & 0xFF);
  return bytes;
}

std::string refusal(const std::string& path, int width, int height) {
  return "JPEG Error: Image too large (" + std::to_string(width) + " x " + std::to_string(height) +
         " pixels): " + path;
}

// The limits are shared by the whole process, so the destructor restores them even when a failed
// ASSERT returns early.
struct LimitsReset {
  ~LimitsReset() { jpeg_reset_read_limits(); }
};

}  // namespace

TEST(JpegFile, QualitiesReadBackByDjpegAndByTheProgram) {
  TempDir dir("jpeg");
  if (!haveDjpeg()) GTEST_SKIP() << "djpeg is not installed (libjpeg-turbo-progs)";
  const int w = 97, h = 61;  // not multiples of the block size
  for (bool grey : {false, true}) {
    const int comps = grey ? 1 : 3;
    std::vector<unsigned char> picture = testPicture(w, h, comps);
    double previous = 1e9;
    for (int quality : {10, 50, 75, 95, 100}) {
      SCOPED_TRACE(std::string(grey ? "grey " : "rgb ") + std::to_string(quality));
      std::string path = dir.path("q" + std::to_string(quality) + ".jpg");
      writeJpeg(path, grey, picture, w, h, quality);
      int dw, dh, dc;
      std::vector<unsigned char> decoded;
      ASSERT_TRUE(djpeg(path, &dw, &dh, &dc, &decoded));
      EXPECT_EQ(dw, w);
      EXPECT_EQ(dh, h);
      EXPECT_EQ(dc, comps);

      JPEGLibrary lib(grey);
      std::unique_ptr<JPEGImage> img = lib.mRead(path, 1.0);
      ASSERT_EQ(img->width, w);
      ASSERT_EQ(img->height, h);
      ASSERT_EQ(img->components, comps);
      // img->pixels carries no length, so the size comes from djpeg's output. The two decoders
      // must agree on every byte, not just closely.
      EXPECT_EQ(std::vector<unsigned char>(img->pixels.get(), img->pixels.get() + decoded.size()), decoded);
      double error = meanError(img->pixels.get(), picture.data(), picture.size());
      // Higher quality must not look worse; the 0.5 leaves room for small rises between
      // neighbouring steps.
      EXPECT_LE(error, previous + 0.5);
      previous = error;
      if (quality == 100) {
        EXPECT_LT(error, grey ? 2.0 : 8.0);  // colour loses to chroma subsampling
      }

      int sw = 0, sh = 0;
      lib.mReadSize(path.c_str(), &sw, &sh);
      EXPECT_EQ(sw, w);
      EXPECT_EQ(sh, h);
    }
  }
}

TEST(JpegFile, GreyFileReadAsColourGivesThreeEqualComponents) {
  TempDir dir("jpeg");
  std::string path = dir.path("grey.jpg");
  std::vector<unsigned char> picture = testPicture(32, 16, 1);
  writeJpeg(path, true, picture, 32, 16, 90);
  JPEGLibrary colour(false);
  std::unique_ptr<JPEGImage> img = colour.mRead(path, 1.0);
  ASSERT_EQ(img->components, 3);
  for (int i = 0; i < 32 * 16; ++i) {
    EXPECT_EQ(img->pixels[i * 3], img->pixels[i * 3 + 1]);
    EXPECT_EQ(img->pixels[i * 3], img->pixels[i * 3 + 2]);
  }
}

TEST(JpegFile, ArgumentAndOpenFailuresComeBeforeTheLibrary) {
  TempDir dir("jpeg");
  plat::clearErrorBoxes();
  JPEGLibrary lib(false);
  unsigned char px[3] = {1, 2, 3};
  try {
    lib.mWrite(nullptr, px, 1, 1, 75);
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "JPEG Error: NULL file pointer arg.");
  }
  try {
    lib.mRead("/nonexistent/picture.jpg", 1.0);
    FAIL();
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "JPEG Error: Unable to open file: /nonexistent/picture.jpg");
  }
  // With one result pointer null the call does nothing: it does not throw for the missing file,
  // and w keeps its -1.
  int w = -1;
  lib.mReadSize("/nonexistent/picture.jpg", &w, nullptr);  // returns before opening
  EXPECT_EQ(w, -1);
  EXPECT_TRUE(plat::errorBoxes().empty());

  // The library's own refusal of a write: one box, an exception, the file closed.
  std::string path = dir.path("empty.jpg");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A width of 0 passes the argument check and fails inside the library, which is why a box
  // appears here but not above.
  EXPECT_THROW(lib.mWrite(f, px, 0, 1, 75), CTLException);
  ASSERT_EQ(plat::errorBoxes().size(), 1u);
  EXPECT_NE(plat::errorBoxes()[0].text.find("Empty JPEG image"), std::string::npos) << plat::errorBoxes()[0].text;
  plat::clearErrorBoxes();
}

// A write the device refuses says why, in the system's words; the
// library's other refusals carry its message.
TEST(JpegFile, FailedWritesCarryTheSystemsReasonOrTheLibrarysMessage) {
  plat::clearErrorBoxes();
  JPEGLibrary lib(true);
  std::vector<unsigned char> px(256 * 256);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 7);
  // /dev/full opens like a normal file but fails writes with ENOSPC, so the error arises while the
  // picture is being written.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  try {
    lib.mWriteStream(full, px.data(), 256, 256, 90);
    ADD_FAILURE() << "no error";
  } catch (const CTLSystemErrorException& e) {
    EXPECT_EQ(e.code, ENOSPC);
    EXPECT_STREQ(e.text(), std::strerror(ENOSPC));
  }
  // Unlike mWrite, mWriteStream leaves the file open for its caller, also after a failure.
  std::fclose(full);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  try {
    lib.mWriteStream(f, px.data(), 0, 1, 75);
    ADD_FAILURE() << "no error";
  } catch (const CTLException& e) {
    EXPECT_NE(std::string(e.text()).find("Empty JPEG image"), std::string::npos) << e.text();
  }
  std::fclose(f);
  plat::clearErrorBoxes();
}

// Damaged files show the library's message in one box and throw; nothing of
// a half-read picture comes back.
TEST(JpegFile, DamagedFilesGiveOneBoxAndAnException) {
  TempDir dir("jpeg");
  std::string good = dir.path("good.jpg");
  std::vector<unsigned char> picture = testPicture(64, 64, 3);
  writeJpeg(good, false, picture, 64, 64, 80);
  std::string bytes = read_file_text(good);
  // The first two cases cut a valid file, halfway and near its start; the text case begins with
  // 't' and 'h', the 0x74 0x68 of its message.
  struct Case {
    const char* name;
    std::string content;
    const char* message;
  } cases[] = {
      {"half", bytes.substr(0, bytes.size() / 2), "Premature end of JPEG file"},
      {"header", bytes.substr(0, 100), "Premature end of JPEG file"},
      {"empty", "", "Empty input file"},
      {"text", "this is not a picture at all", "Not a JPEG file: starts with 0x74 0x68"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.path(std::string(c.name) + ".jpg");
    { std::ofstream(path, std::ios::binary) << c.content; }
    plat::clearErrorBoxes();
    JPEGLibrary lib(false);
    EXPECT_THROW(lib.mRead(path, 1.0), CTLException);
    ASSERT_EQ(plat::errorBoxes().size(), 1u);
    EXPECT_EQ(plat::errorBoxes()[0].title, "JPEG Library Error");
    EXPECT_NE(plat::errorBoxes()[0].text.find(c.message), std::string::npos) << plat::errorBoxes()[0].text;
    EXPECT_EQ(lib.mLastMessage(), plat::errorBoxes()[0].text);
    // The same object reads a good file afterwards.
    EXPECT_EQ(lib.mRead(good, 1.0)->width, 64);
  }
  plat::clearErrorBoxes();
}

TEST(JpegFile, ReadsWhatCjpegWrites) {
  TempDir dir("jpeg");
  if (access("/usr/bin/cjpeg", X_OK) != 0 || !haveDjpeg()) GTEST_SKIP() << "cjpeg/djpeg are not installed";
  const int w = 40, h = 24;
  std::vector<unsigned char> picture = testPicture(w, h, 3);
  std::string ppm = dir.path("in.ppm"), jpg = dir.path("cjpeg.jpg");
  {
    std::ofstream f(ppm, std::ios::binary);
    // The header ends with one line break, after which the pixel bytes start at once, so the file
    // must be opened in binary mode.
    f << "P6\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
  }
  ASSERT_EQ(std::system(("/usr/bin/cjpeg -quality 85 -outfile '" + jpg + "' '" + ppm + "'").c_str()), 0);
  int dw, dh, dc;
  std::vector<unsigned char> decoded;
  ASSERT_TRUE(djpeg(jpg, &dw, &dh, &dc, &decoded));
  JPEGLibrary lib(false);
  std::unique_ptr<JPEGImage> img = lib.mRead(jpg, 1.0);
  ASSERT_EQ(img->width, w);
  ASSERT_EQ(img->height, h);
  EXPECT_EQ(std::vector<unsigned char>(img->pixels.get(), img->pixels.get() + decoded.size()), decoded);
}

// A header is a claim: a file of a few hundred bytes that announces a
// gigantic picture is refused before anything is allocated or decoded.
TEST(JpegFile, HugeHeadersAreRefusedBeforeDecoding) {
  plat::clearErrorBoxes();
  struct Case {
    const char* file;
    int size;
  } cases[] = {{"jpeg-huge-16k.jpg", 16000}, {"jpeg-huge-max.jpg", 65500}};
  // 16000 squared is 256,000,000 pixels; 65500 squared is 4,290,250,000, which a signed 32-bit
  // product could not hold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = fixture(c.file);
    JPEGLibrary lib(false);
    EXPECT_EQ(thrown_text([&] { lib.mRead(path, 1.0); }), refusal(path, c.size, c.size));
    int w = -1, h = -1;
    EXPECT_EQ(thrown_text([&] { lib.mReadSize(path.c_str(), &w, &h); }), refusal(path, c.size, c.size));
    EXPECT_EQ(w, -1);
    JPEGLibrary grey(true);
    EXPECT_EQ(thrown_text([&] { grey.mRead(path, 1.0); }), refusal(path, c.size, c.size));
  }
  // A refusal throws its text without showing a box, unlike damaged data.
  EXPECT_TRUE(plat::errorBoxes().empty());
}

TEST(JpegFile, LimitsAreSettableByPixelsAndBytes) {
  TempDir dir("jpeg");
  LimitsReset reset;
  const jpeg_read_limits defaults = jpeg_get_read_limits();
  EXPECT_EQ(defaults.max_pixels, JPEG_MAX_PIXELS_DEFAULT);
  EXPECT_EQ(defaults.max_bytes, JPEG_MAX_BYTES_DEFAULT);
  // Large gel scans stay within the defaults.
  EXPECT_GE(defaults.max_pixels, 10000ull * 12000);
  // 120,000,000 pixels must be allowed and 256,000,000 must not, which keeps the 16000-pixel
  // fixture refused by default.
  EXPECT_LT(defaults.max_pixels, 16000ull * 16000);

  const int w = 97, h = 61;
  const std::string path = dir.path("limits.jpg");
  writeJpeg(path, false, testPicture(w, h, 3), w, h, 90);
  JPEGLibrary colour(false), grey(true);
  // 97 x 61 is 5917 pixels, so a limit of 5916 refuses the picture by one.
  jpeg_set_read_limits({static_cast<uint64_t>(w) * h - 1, defaults.max_bytes});
  EXPECT_EQ(thrown_text([&] { colour.mRead(path, 1.0); }), refusal(path, w, h));
  // Now the pixel limit fits exactly and the byte limit is one short: colour needs 5917 * 3 =
  // 17751 bytes and 17750 are allowed.
  jpeg_set_read_limits({static_cast<uint64_t>(w) * h, static_cast<uint64_t>(w) * h * 3 - 1});
  EXPECT_EQ(thrown_text([&] { colour.mRead(path, 1.0); }), refusal(path, w, h));
  // The grey result takes a third of the bytes.
  EXPECT_EQ(grey.mRead(path, 1.0)->components, 1);
  // Both limits are inclusive: a picture that meets them exactly is read.
  jpeg_set_read_limits({static_cast<uint64_t>(w) * h, static_cast<uint64_t>(w) * h * 3});
  EXPECT_EQ(colour.mRead(path, 1.0)->width, w);
}

// A picture within the limits whose data ends early stops at the end of its
// data instead of making up every further row.
TEST(JpegFile, ClaimedSizeWithoutDataEndsAtTheData) {
  TempDir dir("jpeg");
  plat::clearErrorBoxes();
  const std::string path = dir.path("claims.jpg");
  { std::ofstream(path, std::ios::binary) << claimingSize(6000, 6000); }
  JPEGLibrary lib(false);
  EXPECT_THROW(lib.mRead(path, 1.0), CTLException);
  ASSERT_EQ(plat::errorBoxes().size(), 1u);
  EXPECT_NE(plat::errorBoxes()[0].text.find("Premature end of JPEG file"), std::string::npos);
  int w = 0, h = 0;
  // The size comes from the header alone, so it can still be read when the data is missing.
  lib.mReadSize(path.c_str(), &w, &h);
  EXPECT_EQ(w, 6000);
  EXPECT_EQ(h, 6000);
  plat::clearErrorBoxes();
}

// Puts the read limits back before the base class takes its own setup down, so the raised limits
// do not reach later tests.
class JpegLargeMemory : public LargeMemoryFixture {
  void TearDown() override {
    jpeg_reset_read_limits();
    LargeMemoryFixture::TearDown();
  }
};

// With the large memory manager set up, a picture it could not hold is
// refused as well, whatever the limits allow.
TEST_F(JpegLargeMemory, PicturesBeyondTheManagersRoomAreRefused) {
  TempDir dir("jpeg");
  // Takes the configured limits out of play, so the refusals below come from the memory manager's
  // room.
  jpeg_set_read_limits({UINT64_MAX, UINT64_MAX});
  plat::clearErrorBoxes();
  JPEGLibrary lib(false);
  const std::string huge = fixture("jpeg-huge-16k.jpg");
  EXPECT_EQ(thrown_text([&] { lib.mRead(huge, 1.0); }), refusal(huge, 16000, 16000));

  // 3000 x 3000 in colour is 27 MB: it fits the pool until most of it is locked.
  const std::string path = dir.path("room.jpg");
  { std::ofstream(path, std::ios::binary) << claimingSize(3000, 3000); }
  // Leaves at most 20 MB of the pool, less than the 27 MB the picture needs.
  void* block = qvm_alloc("jpeg", "room", kQvmPool - 20 * kMb);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(thrown_text([&] { lib.mRead(path, 1.0); }), refusal(path, 3000, 3000));
  EXPECT_TRUE(plat::errorBoxes().empty());
  EXPECT_EQ(qvm_free(block), 0);
  // Now the size is accepted and the damage of the data is what fails.
  EXPECT_EQ(thrown_text([&] { lib.mRead(path, 1.0); }), "");
  // The library's message is in the box, while the text compared above is empty.
  EXPECT_EQ(plat::errorBoxes().size(), 1u);
  plat::clearErrorBoxes();
}
