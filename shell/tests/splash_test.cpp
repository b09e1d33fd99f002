// The splash window and the bitmap files it shows: colour tables and pixels
// of bitmaps the test writes, and the splash on the headless screen, shown
// once, ended by a key, a click or its timer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/headless.h"
#include "platform/message_queue.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "shell/preferences.h"
#include "shell/splash.h"
#include "testing/temp_dir.h"
#include "window/panels/panel_windows.h"

namespace {

// Builds bitmap files in memory byte by byte, reads them back through the dib functions, and runs
// the splash window on a headless screen. The bitmap tests compare colour tables, indexes and
// colours with the values written, then damage a good file and expect no bitmap. The splash tests
// show the window, serve messages until it is gone and measure the time on the virtual clock. One
// splash can be up at a time, so it has to be closed or reset before the next is shown.
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Lowest byte first, as the bitmap format wants: 40 is written as 40, 0, 0, 0.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A bitmap file of the 40-byte header form, bottom row first; pixel
// (x, y) of the picture (top row 0) takes the value pixel(x, y).
DibResource make_bmp(int width, int height, int bits, uint32_t stated_colours, int table_entries,
                     uint32_t (*pixel)(int x, int y)) {
  std::vector<uint8_t> b{'B', 'M'};
  // Rows are padded to whole 4-byte units: 13 pixels of 4 bits are 52 bits, which take two units
  // or 8 bytes.
  size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  // The pixels follow the 14-byte file header, the 40-byte information header and 4 bytes for each
  // colour: with 16 entries they start at 118.
  uint32_t offset = 14 + 40 + table_entries * 4;
  put32(b, uint32_t(offset + stride * height));
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, uint32_t(width));
  put32(b, uint32_t(height));
  put16(b, 1);
  put16(b, uint16_t(bits));
  put32(b, 0);
  put32(b, uint32_t(stride * height));
  put32(b, 3780);
  put32(b, 3780);
  put32(b, stated_colours);
  put32(b, 0);
  // Each channel follows its own rule, so swapped channels show up. Blue and green wrap around at
  // 256 in a long table, but red still tells all 256 entries apart.
  for (int i = 0; i < table_entries; ++i) {
    b.push_back(uint8_t(i * 3));      // blue
    b.push_back(uint8_t(i * 2));      // green
    b.push_back(uint8_t(255 - i));    // red
    b.push_back(0);
  }
  // Starts with the bottom row because a positive height in the header means the rows are stored
  // upwards.
  for (int row = height - 1; row >= 0; --row) {
    std::vector<uint8_t> line(stride, 0);
    for (int x = 0; x < width; ++x) {
      uint32_t v = pixel(x, row);
      switch (bits) {
        // The leftmost pixel sits in the highest bit: x = 9 goes to byte 1, bit 6.
        case 1: line[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
        // An even x takes the upper half of the byte, an odd x the lower half.
        case 4: line[x / 2] |= uint8_t((v & 0xF) << (x % 2 ? 0 : 4)); break;
        case 8: line[x] = uint8_t(v); break;
        // The value is 0xRRGGBB, and the file wants blue first, so 0xFF8000 is stored as 00 80 FF.
        case 24: line[x * 3] = uint8_t(v), line[x * 3 + 1] = uint8_t(v >> 8), line[x * 3 + 2] = uint8_t(v >> 16); break;
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return DibResource{b};
}

// Moves by one per column and two per row, staying within 0 to 15, so that a shifted or mirrored
// picture gives different values.
uint32_t diagonal(int x, int y) { return uint32_t((x + 2 * y) % 16); }

TEST(Bitmaps, ColourTablesAreCountedAsTheHeaderSays) {
  struct Case {
    const char* what;
    uint32_t header_size;
    int bits;
    uint32_t stated;
    int count, bytes;
  };
  // Without a stated count the table has 2 to the power of the bits, and none at 24 bits. An entry
  // takes 4 bytes, so 76 stated colours make 304, but 3 bytes under the 12-byte header, so 256
  // make 768.
  const Case cases[] = {
      {"1 bit", 40, 1, 0, 2, 8},       {"4 bits", 40, 4, 0, 16, 64},      {"8 bits", 40, 8, 0, 256, 1024},
      {"24 bits: none", 40, 24, 0, 0, 0}, {"a stated count wins", 40, 8, 76, 76, 304},
      {"the 12-byte header: 3 bytes an entry", 12, 8, 0, 256, 768},
      {"a header of another size", 20, 8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t h[40] = {};
    std::memcpy(h, &c.header_size, 4);
    // The short header keeps its bit count at byte 10 and has no colour count; the longer one has
    // them at bytes 14 and 32.
    if (c.header_size == 12) {
      h[10] = uint8_t(c.bits);
    } else {
      h[14] = uint8_t(c.bits);
      std::memcpy(h + 32, &c.stated, 4);
    }
    EXPECT_EQ(dib_colour_count(h, sizeof h), c.count) << c.what;
    EXPECT_EQ(dib_palette_bytes(h, sizeof h), c.bytes) << c.what;
  }
}

TEST(Bitmaps, PixelsComeTopRowFirstWithTheirColourTable) {
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    int entries = 1 << bits;
    DibResource r = make_bmp(13, 5, bits, 0, entries, [](int x, int y) { return diagonal(x, y); });
    std::unique_ptr<plat::Palette> palette = dib_make_palette(r);
    ASSERT_NE(palette, nullptr);
    // Entry 1 as make_bmp writes it: red 255 - 1, green 1 * 2, blue 1 * 3.
    EXPECT_EQ((*palette)[1], (plat::Rgb{254, 2, 3}));
    std::unique_ptr<plat::Surface> s = dib_make_bitmap(r, palette.get());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->width(), 13);
    ASSERT_EQ(s->height(), 5);
    // Compares indexes, not colours. The remainder matters at 1 bit, where only the lowest bit of
    // the value was stored: 5 comes back as 1.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(s->rawPixel(x, y), diagonal(x, y) % entries) << x << "," << y;
  }
  // The only coloured pixel is at the top right, which is the last row in the file; rows read in
  // the wrong order would put it at (2, 1). Three pixels take 9 bytes, so the padding to 12 is
  // covered too.
  DibResource rgb = make_bmp(3, 2, 24, 0, 0, [](int x, int y) { return uint32_t(x == 2 && y == 0 ? 0xFF8000 : 0); });
  std::unique_ptr<plat::Surface> s = dib_make_bitmap(rgb, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pixel(2, 0, plat::Palette()), (plat::Rgb{0xFF, 0x80, 0x00}));
}

TEST(Bitmaps, DamagedFilesGiveNoBitmap) {
  DibResource good = make_bmp(8, 8, 8, 0, 256, [](int x, int) { return uint32_t(x); });
  // Taken from the undamaged file, so that a failure below comes from the bytes and not from a
  // lacking palette.
  std::unique_ptr<plat::Palette> palette = dib_make_palette(good);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>& b);
  };
  // The good file is 1078 bytes of headers and table and 64 of pixels. Cutting 9 bytes removes
  // more than one 8-byte row; byte 30 is the compression field; bytes 10 and 11 move the pixel
  // offset to 65520; byte 21 is the top byte of the width.
  const Case cases[] = {
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 9); }},
      {"no signature", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"compressed", [](std::vector<uint8_t>& b) { b[14 + 16] = 1; }},
      {"pixels beyond the end", [](std::vector<uint8_t>& b) { b[10] = 0xF0; b[11] = 0xFF; }},
      {"a huge width", [](std::vector<uint8_t>& b) { b[14 + 7] = 0x7F; }},
  };
  for (const Case& c : cases) {
    // Damages a fresh copy each time, so that the cases do not add up.
    DibResource r = good;
    c.damage(r.bytes);
    EXPECT_EQ(dib_make_bitmap(r, palette.get()), nullptr) << c.what;
  }
}

class Splash : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install({1280, 1024});
    // The font configuration is pinned once for the whole process, while the headless screen is
    // installed again for each test.
    static bool pinned = false;
    if (!pinned) plat::pinFontConfiguration();
    pinned = true;
    skel_set_picture_directory((std::string(GV_SOURCE_DIR) + "/data/pictures").c_str());
    user_preferences().mSetDefaults();
  }
  void TearDown() override {
    // Some tests end with their splash still up; it is taken down here so that the next test can
    // show its own.
    splash_reset();
    skel_set_picture_directory(nullptr);
    user_preferences().mSetDefaults();
  }
  // Serves messages until the splash is gone; the virtual clock's time it
  // took.
  uint64_t run_until_closed() {
    // The loop also ends if getMessage returns false, so the callers check splash_window()
    // themselves.
    uint64_t start = plat::tickCount();
    plat::Msg m;
    while (splash_window() && plat::getMessage(m)) plat::dispatch(m);
    return plat::tickCount() - start;
  }
};

TEST_F(Splash, ShowsThePictureCentredAndOnlyOnce) {
  ASSERT_EQ(splash_show(SPLASH_RELEASE), 1);
  plat::Window* w = splash_window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(plat::isVisible(w));
  EXPECT_EQ(plat::title(w), SPLASH_CLASS_NAME);
  EXPECT_EQ(plat::captureWindow(), w);
  plat::Rect client = plat::clientScreenRect(w);
  EXPECT_EQ(client.width(), 360);
  EXPECT_EQ(client.height(), 200);
  plat::Rect outer = plat::windowRect(w);
  // Left plus right is twice the centre, which makes 1280 for a centred window; the 1 allows for
  // an odd remainder.
  EXPECT_LE(std::abs((outer.left + outer.right) - 1280), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - 1024), 1);
  // The picture's own pixels: its file's top-left corner colour.
  DibResource r;
  // The expected colours are decoded from the picture file itself, so the test needs no colours
  // written into it.
  ASSERT_TRUE(dib_read_file(splash_picture_path(SPLASH_PICTURE), &r));
  auto palette = dib_make_palette(r);
  auto bitmap = dib_make_bitmap(r, palette.get());
  ASSERT_NE(bitmap, nullptr);
  const plat::Surface& shown = plat::windowSurface(w);
  EXPECT_EQ(shown.pixel(5, 5, plat::Palette()), bitmap->pixel(5, 5, *palette));
  EXPECT_EQ(shown.pixel(300, 190, plat::Palette()), bitmap->pixel(300, 190, *palette));

  EXPECT_EQ(splash_show(SPLASH_RELEASE), 0) << "a second splash while one is up";
  EXPECT_EQ(splash_window(), w);
}

TEST_F(Splash, TheAlternativePictureIsThePreferences) {
  // Set before the splash is shown, since the picture is chosen by this preference.
  user_preferences().gel.splash_screen = 1;
  ASSERT_EQ(splash_show(SPLASH_RELEASE), 1);
  DibResource r;
  ASSERT_TRUE(dib_read_file(splash_picture_path(SPLASH_PICTURE_ALTERNATIVE), &r));
  auto palette = dib_make_palette(r);
  auto bitmap = dib_make_bitmap(r, palette.get());
  plat::Window* w = splash_window();
  EXPECT_EQ(plat::windowSurface(w).pixel(2, 2, plat::Palette()), bitmap->pixel(2, 2, *palette));
}

TEST_F(Splash, AKeyAClickOrItsTimerEndsIt) {
  struct Case {
    const char* what;
    void (*act)();
    bool by_timer;
  };
  // The click lands in the middle of the 1280 by 1024 screen, where the centred splash is.
  const Case cases[] = {
      {"a key", [] { plat::headless::key(plat::vk::Space); }, false},
      {"a click", [] { plat::headless::click({640, 512}); }, false},
      {"nothing: the timer", [] {}, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(splash_show(SPLASH_RELEASE), 1) << c.what;
    c.act();
    uint64_t took = run_until_closed();
    EXPECT_EQ(splash_window(), nullptr) << c.what;
    EXPECT_EQ(plat::captureWindow(), nullptr) << c.what;
    // Reaching the full time shows that the timer closed it; a key or a click must do so sooner.
    if (c.by_timer) EXPECT_GE(took, SPLASH_TIMER_MS) << c.what;
    else EXPECT_LT(took, SPLASH_TIMER_MS) << c.what;
  }
}

TEST_F(Splash, CloseHidesItAtOnceAndTheCloseMessageEndsIt) {
  ASSERT_EQ(splash_show(SPLASH_RELEASE), 1);
  plat::Window* w = splash_window();
  // Only hides the window: it still exists afterwards, so w can be asked about, and it goes once
  // messages are served.
  splash_close();
  EXPECT_FALSE(plat::isVisible(w));
  EXPECT_LT(run_until_closed(), SPLASH_TIMER_MS);
  EXPECT_EQ(splash_window(), nullptr);
}

// Builds before a release carry the stage's banner in red across the
// picture; a release carries none.
TEST_F(Splash, StagesBeforeTheReleaseCarryARedBanner) {
  // Indexed by the stage's value, so the order must match that of the stage constants.
  const char* banners[] = {"Internal Demo Only", "Pre-Beta Version", "Beta Version", "Release Candidate", ""};
  for (int stage = SPLASH_INTERNAL_DEMO; stage <= SPLASH_RELEASE; ++stage) {
    EXPECT_STREQ(splash_banner(stage), banners[stage]);
    ASSERT_EQ(splash_show(stage), 1);
    const plat::Surface& s = plat::windowSurface(splash_window());
    // Counts strongly red pixels. A release must have none at all, so the picture itself must hold
    // no such red.
    int red = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) {
        plat::Rgb c = s.pixel(x, y, plat::Palette());
        if (c.r > 200 && c.g < 60 && c.b < 60) ++red;
      }
    if (stage == SPLASH_RELEASE) EXPECT_EQ(red, 0);
    else EXPECT_GT(red, 500) << banners[stage];
    // Without this the next stage's splash_show would return 0, as a splash would still be up.
    splash_reset();
  }
}

TEST_F(Splash, AMissingPictureShowsNoSplash) {
  TempDir empty("splash");
  // An existing but empty folder, so it is the picture file that cannot be found; TearDown sets
  // the directory back.
  skel_set_picture_directory(empty.root().c_str());
  EXPECT_EQ(splash_show(SPLASH_RELEASE), 0);
  EXPECT_EQ(splash_window(), nullptr);
}

}  // namespace
