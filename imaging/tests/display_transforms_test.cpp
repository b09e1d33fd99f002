/*
 * Checks the path from a display state to display bytes: the fractions in an ImgState become whole
 * limits, transform_make builds a CTransform from them for one kind of output, and its table then
 * converts rows of pixels. Results are compared with worked levels, with the gamma ramp, or with a
 * second route that must give the same bytes, such as the window layer or the overlay composition.
 * The fixture fetches the ramp before each test and frees it afterwards.
 */
#include "imaging/display_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "imaging/display_range.h"
#include "testing/window_test_util.h"
#include "window/images/image_display.h"

namespace {

// Every 16-bit value once, and the identity column table over it.
struct AllValues {
  std::vector<uint16_t> values = std::vector<uint16_t>(65536);
  std::vector<int32_t> columns = std::vector<int32_t>(65536);
  AllValues() {
    std::iota(values.begin(), values.end(), 0);
    std::iota(columns.begin(), columns.end(), 0);
  }
  // Runs the whole 16-bit domain through one row conversion, so two transforms can be compared
  // over every input by comparing the vectors. The column range is inclusive, 0 to 65535, and the
  // returned pointer must lie just past the last pixel written.
  std::vector<uint8_t> convert(CTransform& t) const {
    std::vector<uint8_t> out(65536 * size_t(t.mBytesPerPixel()));
    uint8_t* end = t.mConvertRow16(out.data(), values.data(), columns.data(), 0, 65535);
    EXPECT_EQ(end, out.data() + out.size());
    return out;
  }
};

ImgState gammaState(float gamma) {
  ImgState s;
  s.mSetGamma(gamma);
  return s;
}

class DisplayTransforms : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::resetColors();
    ramp_ = vgi_gamma_table(true);
  }
  // ramp_ points into the table freed here, so it must not be used after this.
  void TearDown() override { vgi_free_gamma_table(); }
  const uint8_t* ramp_ = nullptr;
  AllValues all_;
};

}  // namespace

TEST(TransformTableMask, TheSmallestMaskThatCoversTheValue) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 255},     {1, 255},       {255, 255},     {256, 511},     {511, 511},
      {512, 1023},  {4095, 4095},   {4096, 8191},   {40000, 65535}, {65535, 65535},
      {65536, 65535}, {0xffffffffu, 65535},
  };
  // Masks are a power of two less one, never below 255 and never above 65535: 256 no longer fits
  // 255 and gets 511.
  for (auto [value, mask] : cases) EXPECT_EQ(transform_table_mask(value), mask) << value;
}

TEST(TransformLimits, FractionsOfTheRangeTopInWholeValues) {
  struct Case {
    float low, high;
    uint32_t top;
    float wantLow, wantHigh;
  };
  const Case cases[] = {
      {0, 1, 255, 0, 255},
      {0, 1, 4095, 0, 4095},
      {0.25f, 0.75f, 4095, 1024, 3071},  // 1023.75 and 3071.25
      {0.5f, 0.5f, 65535, 32768, 32768},
      {0, 1, 1u << 20, 0, 65535},  // beyond 16 bits counts as 65535
  };
  for (const Case& c : cases) {
    ImgState s;
    s.mSetLowFrac(c.low);
    s.mSetHighFrac(c.high);
    float low = -1, high = -1;
    // Products round to the nearest whole value: 0.5 of 65535 is 32767.5 and gives 32768 for both
    // limits.
    transform_limits(s, c.top, &low, &high);
    EXPECT_EQ(low, c.wantLow) << c.low << " of " << c.top;
    EXPECT_EQ(high, c.wantHigh) << c.high << " of " << c.top;
  }
  // Fractions that are not numbers (a damaged file) show the whole range.
  ImgState bad;
  bad.low_frac = std::nanf("");
  bad.high_frac = std::nanf("");
  float low = -1, high = -1;
  transform_limits(bad, 1000, &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1000);
}

TEST_F(DisplayTransforms, ARangeShowsAlikeThroughFractionsAndThroughTheWindowsLimits) {
  // The window layer reads mincon and maxcon; the image transforms read the
  // fractions of the range top. Pixel for pixel they must agree.
  struct Case {
    double low, high, top;
    float gamma;
  };
  const Case cases[] = {
      {0, 255, 255, 1},      {17, 200, 255, 1},       {17, 200, 255, 2.2f},
      {0, 4095, 4095, 1},    {1000, 3000, 4095, 0.4f}, {1, 4094, 4095, 4},
      {123, 65000, 65535, 1}, {40000, 40001, 65535, 1}, {5, 5, 4095, 1},
      {300, 60000, 65535, 0.25f},
  };
  for (const Case& c : cases) {
    ImgState s = gammaState(c.gamma);
    ASSERT_EQ(imgstate_set_range(&s, c.low, c.high, c.top), 0);
    for (int kind : {TRANSFORM_WINDOW, TRANSFORM_WINDOW_RGB, TRANSFORM_GRAY_BUFFER}) {
      std::unique_ptr<CTransform> image = transform_make(s, uint32_t(c.top), kind);
      ASSERT_NE(image, nullptr);
      const int bytes = image->mBytesPerPixel();
      // Built straight from the state, this one has no range top to scale by. Only
      // TRANSFORM_WINDOW goes through the ramp; the other two kinds keep the plain level, so they
      // get null.
      CTransform window(s, bytes, kind == TRANSFORM_WINDOW ? ramp_ : nullptr);
      EXPECT_EQ(all_.convert(*image), all_.convert(window))
          << c.low << ".." << c.high << " of " << c.top << " gamma " << c.gamma << " kind " << kind;
    }
  }
}

TEST_F(DisplayTransforms, TheRangeRunsFromTheLowToTheHighFractionOfTheTop) {
  ImgState s;  // a fresh state shows the whole range
  std::unique_ptr<CTransform> t = transform_make(s, 4095, TRANSFORM_GRAY_BUFFER);
  EXPECT_EQ(t->mLevel(0), 0);
  EXPECT_EQ(t->mLevel(2048), 128);  // rint(255 * 2048 / 4095) = rint(127.53)
  EXPECT_EQ(t->mLevel(4095), 255);
  // Values above the top stay at the brightest level instead of wrapping round.
  EXPECT_EQ(t->mLevel(65535), 255);
  s.mSetLowFrac(0.5);
  t = transform_make(s, 4095, TRANSFORM_GRAY_BUFFER);  // low limit 2048
  EXPECT_EQ(t->mLevel(2048), 0);
  EXPECT_EQ(t->mLevel(2049), 0);  // rint(255 / 2047)
  // 255 * (3072 - 2048) / 2047 is 127.56, which rounds to 128.
  EXPECT_EQ(t->mLevel(3072), 128);
  EXPECT_EQ(t->mLevel(4095), 255);
}

TEST_F(DisplayTransforms, KindsDecideTheDisplayPixels) {
  ImgState s;
  ASSERT_EQ(imgstate_set_range(&s, 10, 250, 255), 0);
  for (int kind : {TRANSFORM_WINDOW, TRANSFORM_PRINTER, TRANSFORM_BITMAP}) {
    std::unique_ptr<CTransform> t = transform_make(s, 255, kind);
    ASSERT_NE(t, nullptr) << kind;
    EXPECT_EQ(t->mBytesPerPixel(), 1) << kind;
    // The values sit on both limits (10, 250), one step inside them (11, 249), outside them (0,
    // 255) and in the middle.
    for (uint32_t v : {0u, 10u, 11u, 130u, 249u, 250u, 255u})
      EXPECT_EQ(t->mDisplayValue(v), ramp_[t->mLevel(v)]) << kind << " value " << v;
  }
  for (int kind : {TRANSFORM_WINDOW_RGB, TRANSFORM_PRINTER_RGB}) {
    std::unique_ptr<CTransform> t = transform_make(s, 255, kind);
    ASSERT_NE(t, nullptr) << kind;
    EXPECT_EQ(t->mBytesPerPixel(), 4) << kind;
    // A four-byte pixel repeats the level in its three low bytes and leaves the top byte 0; level
    // 128 would be 0x00808080.
    const uint32_t l = t->mLevel(130);
    EXPECT_EQ(t->mDisplayValue(130), l << 16 | l << 8 | l) << kind;
  }
  std::unique_ptr<CTransform> grey = transform_make(s, 255, TRANSFORM_GRAY_BUFFER);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->mBytesPerPixel(), 1);
  for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(grey->mDisplayValue(v), grey->mLevel(v)) << v;
  // These kinds yield null, not a default transform, so a caller has to test the pointer.
  EXPECT_EQ(transform_make(s, 255, TRANSFORM_COLOUR_BUFFER), nullptr);
  EXPECT_EQ(transform_make(s, 255, 2), nullptr);
  EXPECT_EQ(transform_make(s, 255, -1), nullptr);
}

TEST_F(DisplayTransforms, AnInvertedTableShowsHighValuesDark) {
  ImgState s = gammaState(1.7f);
  ASSERT_EQ(imgstate_set_range(&s, 100, 3000, 4095), 0);
  for (int kind : {TRANSFORM_WINDOW, TRANSFORM_WINDOW_RGB, TRANSFORM_GRAY_BUFFER}) {
    std::unique_ptr<CTransform> t = transform_make(s, 4095, kind);
    std::unique_ptr<CTransform> plain = transform_make(s, 4095, kind);
    t->mInvertTable();
    for (uint32_t v = 0; v < 65536; v += 37) {
      // Inversion works on the level, before the ramp: the window kind must show ramp_[255 -
      // level], which need not equal 255 - ramp_[level]. The second, untouched transform supplies
      // the plain level.
      const uint8_t l = uint8_t(255 - plain->mLevel(v));
      ASSERT_EQ(t->mLevel(v), l) << kind << " value " << v;
      const uint32_t want = kind == TRANSFORM_WINDOW        ? ramp_[l]
                            : kind == TRANSFORM_WINDOW_RGB ? uint32_t(l) << 16 | l << 8 | l
                                                           : l;
      ASSERT_EQ(t->mDisplayValue(v), want) << kind << " value " << v;
    }
    // 0 lies below the low limit of 100, so its level 0 turns into 255; 3000 is the high limit and
    // turns from 255 into 0.
    EXPECT_EQ(t->mLevel(0), 255);
    EXPECT_EQ(t->mLevel(3000), 0);
    // Building the table again gives the plain one back.
    t->mBuildTable();
    EXPECT_EQ(all_.convert(*t), all_.convert(*plain)) << kind;
  }
}

TEST_F(DisplayTransforms, RowLookupsGiveOneByteAPixel) {
  ImgState s;
  ASSERT_EQ(imgstate_set_range(&s, 20, 220, 255), 0);
  const std::vector<uint8_t> row8 = {0, 20, 21, 120, 219, 220, 255};
  const std::vector<uint16_t> row16 = {0, 1000, 30000, 65535};
  for (int kind : {TRANSFORM_WINDOW, TRANSFORM_WINDOW_RGB, TRANSFORM_GRAY_BUFFER}) {
    std::unique_ptr<CTransform> t = transform_make(s, 255, kind);
    // One byte more than the row needs, as a guard against writing too far.
    std::vector<uint8_t> out(row8.size() + 1, 0xee);
    EXPECT_EQ(transform_row8(*t, out.data(), row8.data(), int(row8.size())),
              out.data() + row8.size());
    for (size_t i = 0; i < row8.size(); ++i) {
      // Even a four-byte kind gives one byte a pixel here: its level stands in for the packed
      // pixel.
      const uint8_t want = t->mBytesPerPixel() == 1 ? uint8_t(t->mDisplayValue(row8[i]))
                                                    : t->mLevel(row8[i]);
      EXPECT_EQ(out[i], want) << kind << " at " << i;
    }
    EXPECT_EQ(out.back(), 0xee);  // nothing past the row
    std::vector<uint8_t> out16(row16.size());
    transform_row16(*t, out16.data(), row16.data(), int(row16.size()));
    EXPECT_EQ(out16[3], t->mBytesPerPixel() == 1 ? uint8_t(t->mDisplayValue(65535))
                                                 : t->mLevel(65535));
    // A count of 0 returns the start pointer.
    EXPECT_EQ(transform_row8(*t, out.data(), row8.data(), 0), out.data());
  }
  // The grey buffer of an inverted table, as the gray exports write it.
  std::unique_ptr<CTransform> grey = transform_make(s, 255, TRANSFORM_GRAY_BUFFER);
  grey->mInvertTable();
  std::vector<uint8_t> out(row8.size());
  transform_row8(*grey, out.data(), row8.data(), int(row8.size()));
  EXPECT_EQ(out.front(), 255);
  EXPECT_EQ(out.back(), 0);
}

namespace {

// A one-to-one view of a width x height image in a window of the same size.
crd_view identityView(int width, int height) {
  crd_system image, window;
  image.width = window.width = width;
  image.height = window.height = height;
  crd_view v;
  // The view is cleared before it is set up. The caller owns the result and has to release its
  // tables with crd_view_free_tables.
  crd_view_clear(&v);
  EXPECT_EQ(crd_view_setup(&v, &image, &window), 0);
  return v;
}

struct Rows {
  std::vector<uint8_t> pixels;
  int width;
  // Row callback for vgi_format_box16: user is the Rows itself, and y counts rows of four-byte
  // pixels, so with a width of 9 row 2 starts at byte 72.
  static uint8_t* at(void* user, int y) {
    auto* r = static_cast<Rows*>(user);
    return r->pixels.data() + size_t(y) * r->width * 4;
  }
};

}  // namespace

TEST_F(DisplayTransforms, ColourChannelsComposeAsTheOverlayRowsDo) {
  const int w = 9, h = 4;
  std::vector<uint16_t> planes[3];
  // The modulo keeps values within 12 bits and the 4001 step makes the planes differ: the first
  // pixel is 0, 4001 and 3906. Both sides of the range 200 to 3900 are therefore met.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < w * h; ++i) planes[c].push_back(uint16_t((i * 977 + c * 4001) % 4096));
  ImgState s = gammaState(1.3f);
  ASSERT_EQ(imgstate_set_range(&s, 200, 3900, 4095), 0);

  // Three channel transforms drawn over one another through the window
  // layer's row formatting ...
  crd_view view = identityView(w, h);
  Rows composed{std::vector<uint8_t>(size_t(w) * h * 4, 0x5a), w};
  const Imgbox box{{0, 0}, {w - 1, h - 1}};
  const int channels[] = {RGB_CHANNEL_RED, RGB_CHANNEL_GREEN, RGB_CHANNEL_BLUE};
  for (int c = 0; c < 3; ++c) {
    // The first channel must write whole pixels to clear the 0x5a fill; the later two compose,
    // touching only their own byte. Composing the first as well would leave 0x5a in the fourth
    // byte, and not composing a later one would wipe the channels before it.
    CRGB24Transform t(s, 4095, channels[c], c == 0 ? 0 : RGB_OPTION_COMPOSE);
    vgi_format_box16(&view, planes[c].data(), box, &t, 0, 0, &Rows::at, &composed);
  }
  // ... give what the overlay composition makes of the three grey planes.
  std::unique_ptr<CTransform> grey = transform_make(s, 4095, TRANSFORM_GRAY_BUFFER);
  std::vector<uint8_t> levels[3];
  for (int c = 0; c < 3; ++c) {
    levels[c].resize(planes[c].size());
    transform_row16(*grey, levels[c].data(), planes[c].data(), int(planes[c].size()));
  }
  std::vector<int32_t> columns(w);
  std::iota(columns.begin(), columns.end(), 0);
  std::vector<uint8_t> want(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    overlay_row_compose(want.data() + size_t(y) * w * 4, columns.data(), 0, w - 1,
                        levels[0].data() + y * w, levels[1].data() + y * w,
                        levels[2].data() + y * w);
  EXPECT_EQ(composed.pixels, want);
  crd_view_free_tables(&view);
}

TEST_F(DisplayTransforms, AColourChannelAloneAndItsBackground) {
  ImgState s;
  ASSERT_EQ(imgstate_set_range(&s, 0, 255, 255), 0);
  const uint8_t source[2] = {0, 200};
  const int32_t columns[2] = {0, 1};
  uint8_t out[8];
  std::memset(out, 0x77, sizeof out);
  CRGB24Transform green(s, 255, RGB_CHANNEL_GREEN, 0);
  EXPECT_EQ(green.mBytesPerPixel(), 4);
  // Columns 0 to 1 are inclusive, hence two pixels and eight bytes. Bytes run blue, green, red,
  // unused, so 200 lands in the second byte of its pixel, and the zeros replace the 0x77 fill.
  EXPECT_EQ(green.mConvertRow8(out, source, columns, 0, 1), out + 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 200, 0, 0}));

  // The background 0x00rrggbb: whole pixels alone, the channel's byte when composing.
  std::memset(out, 0x77, sizeof out);
  // Here 0, 2 covers two pixels, unlike the inclusive last column of mConvertRow8.
  EXPECT_EQ(green.mFillRow(out, 0x00102030, 0, 2), out + 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
            (std::vector<uint8_t>{0x30, 0x20, 0x10, 0, 0x30, 0x20, 0x10, 0}));
  CRGB24Transform red(s, 255, RGB_CHANNEL_RED, RGB_OPTION_COMPOSE);
  std::memset(out, 0x77, sizeof out);
  // Red is the 0x10 of 0x00102030 and is stored third in each pixel; the other three bytes must
  // keep their 0x77.
  red.mFillRow(out, 0x00102030, 0, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
            (std::vector<uint8_t>{0x77, 0x77, 0x10, 0x77, 0x77, 0x77, 0x10, 0x77}));

  // A channel number outside the three colours is refused on construction, before any row can be
  // converted.
  EXPECT_THROW(CRGB24Transform(s, 255, 0, 0), CTLException);
  EXPECT_THROW(CRGB24Transform(s, 255, 4, 0), CTLException);
}
