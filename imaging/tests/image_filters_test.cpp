/*
 * Tests the pixel filters, which work in place on a block describing the caller's own buffer.
 * Smoothing results are compared with SciPy's at three depths, and small hand-made images cover
 * what a reference cannot: refused arguments, stopping midway, zero pixels, speckle removal and
 * telling whether spots are high or low. Since a filter overwrites its input, the tests run it on
 * a fresh copy or check that the pixels are unchanged before using them again.
 */
#include "imaging/image_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/filter_commands.h"
#include "imaging/tests/filter_reference.h"

namespace {

using filtertest::Gel;

// The block only points into the vector, so the vector must outlive it and keep its size. Taking a
// non-const reference keeps a temporary, such as the result of `gel.bytes()`, from being passed.
PixelBlock block_of(std::vector<uint16_t>& pixels, const Gel& gel) {
  return PixelBlock{pixels.data(), 2, gel.width, gel.height, gel.top};
}
// The same with one byte a pixel, for gels whose top is 255.
PixelBlock block_of(std::vector<uint8_t>& pixels, const Gel& gel) {
  return PixelBlock{pixels.data(), 1, gel.width, gel.height, gel.top};
}

struct FilterCase {
  int filter, kernel;
  double exponent;
  std::string op;          // the reference's operation
  // The kernel's width in pixels, then for the means the exponent in thousandths, since the
  // script's parameters are whole numbers: 1.5 goes as 1500.
  std::vector<int> params;
  bool exact;              // integer arithmetic on both sides
  bool inside_only;        // the reference pads with zeros of its own
};

// Every kernel size is run for the filters that can be matched exactly, and a few chosen sizes and
// exponents for those worked out in doubles.
std::vector<FilterCase> filter_cases() {
  std::vector<FilterCase> cases;
  for (int k = IMAGE_KERNEL_FIRST; k <= IMAGE_KERNEL_LAST; ++k) {
    const int size = image_kernel_width(k);
    cases.push_back({IMAGE_FILTER_MEDIAN, k, 0, "median", {size}, true, false});
    // With exponent 1 the power mean is the plain average, which needs no powers and can be
    // matched exactly.
    cases.push_back({IMAGE_FILTER_POWER_MEAN, k, 1.0, "mean", {size, 1000}, true, false});
    cases.push_back({IMAGE_FILTER_WEIGHTED_MEAN, k, 0, "weighted", {size}, true, false});
  }
  cases.push_back({IMAGE_FILTER_POWER_MEAN, 1, 2.0, "mean", {3, 2000}, false, false});
  cases.push_back({IMAGE_FILTER_POWER_MEAN, 2, 0.5, "mean", {5, 500}, false, false});
  // Exponent 0 is the geometric mean, a case of its own because the general formula would divide
  // by zero.
  cases.push_back({IMAGE_FILTER_POWER_MEAN, 1, 0.0, "mean", {3, 0}, false, false});
  cases.push_back({IMAGE_FILTER_CONTRA_MEAN, 1, 1.5, "contra", {3, 1500}, false, false});
  cases.push_back({IMAGE_FILTER_CONTRA_MEAN, 3, -1.0, "contra", {7, -1000}, false, false});
  cases.push_back({IMAGE_FILTER_ADAPTIVE, 1, 0, "wiener", {3}, false, true});
  cases.push_back({IMAGE_FILTER_ADAPTIVE, 2, 0, "wiener", {5}, false, true});
  return cases;
}

}  // namespace

// Median and mean filters equal SciPy's on gels of 16, 12 and 8 bits: the
// integer filters exactly at every pixel (the edges mirrored as SciPy's
// "reflect" does), the ones worked out in doubles to within rounding.
TEST(ImageFiltersReference, FiltersEqualScipyOnGelsOfEveryDepth) {
  const std::vector<FilterCase> cases = filter_cases();
  for (int bits : {16, 12, 8}) {
    const Gel gel = filtertest::small_gel(bits);
    std::vector<std::string> lines;
    // One line a case in the order of `cases`, so that result i belongs to case i.
    for (const FilterCase& c : cases) lines.push_back(filtertest::reference_case(c.op, c.params, gel));
    const filtertest::Reference ref = filtertest::run_reference(lines);
    if (!ref.available) GTEST_SKIP() << ref.why;
    for (size_t i = 0; i < cases.size(); ++i) {
      const FilterCase& c = cases[i];
      const std::string what = c.op + " " + std::to_string(image_kernel_width(c.kernel)) +
                               " exponent " + std::to_string(c.exponent) + ", " +
                               std::to_string(bits) + " bits";
      // A kernel number is also the kernel's reach on each side: number 2 is 5 pixels wide and
      // reaches 2. Leaving out that many pixels at each edge keeps only windows that lie wholly
      // inside the image.
      const int margin = c.inside_only ? c.kernel : 0;
      filtertest::Agreement a;
      if (bits == 8) {
        std::vector<uint8_t> p = gel.bytes();
        ASSERT_EQ(smooth_pixels(block_of(p, gel), c.filter, c.kernel, c.exponent, {}), PIXOP_OK) << what;
        a = filtertest::compare(p, ref.results[i], gel.width, gel.height, margin);
      } else {
        std::vector<uint16_t> p = gel.pixels;
        ASSERT_EQ(smooth_pixels(block_of(p, gel), c.filter, c.kernel, c.exponent, {}), PIXOP_OK) << what;
        a = filtertest::compare(p, ref.results[i], gel.width, gel.height, margin);
      }
      // A reference of the wrong size compares no pixels at all, and the exact check below would
      // then pass as 0 equal to 0.
      ASSERT_GT(a.compared, 0u) << what;
      if (c.exact) {
        EXPECT_EQ(a.equal, a.compared) << what << ": worst difference " << a.worst;
      } else {
        EXPECT_LE(a.worst, 1) << what;
        // Over the whole gel of 150 x 120, 18000 pixels, this lets at most 18 be off by one.
        EXPECT_GE(a.equal_fraction(), 0.999) << what;
      }
    }
  }
}

TEST(ImageFilters, RefusesWhatItCannotFilterAndLeavesThePixels) {
  std::vector<uint16_t> pixels(12 * 10);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 37 % 1000);
  const std::vector<uint16_t> before = pixels;
  // Shares its buffer with the other blocks below, so one comparison with `before` covers them
  // all.
  const PixelBlock good{pixels.data(), 2, 12, 10, 65535};
  struct Case {
    const char* what;
    PixelBlock block;
    int filter, kernel;
    double exponent;
    int expected;
  };
  // Arguments that make no sense are told apart from an image that is merely too small: a width of
  // -12 is a bad argument, while a width of 0 or 8 rows under a 9x9 kernel is too small.
  const Case cases[] = {
      {"null pixels", {nullptr, 2, 12, 10, 65535}, 1, 1, 1, PIXOP_BAD_ARGUMENT},
      {"three bytes a pixel", {pixels.data(), 3, 12, 10, 65535}, 1, 1, 1, PIXOP_BAD_ARGUMENT},
      {"a top beyond 8 bits", {pixels.data(), 1, 12, 10, 256}, 1, 1, 1, PIXOP_BAD_ARGUMENT},
      {"negative width", {pixels.data(), 2, -12, 10, 65535}, 1, 1, 1, PIXOP_BAD_ARGUMENT},
      {"no filter", good, 0, 1, 1, PIXOP_BAD_ARGUMENT},
      {"filter 6", good, 6, 1, 1, PIXOP_BAD_ARGUMENT},
      {"kernel 0", good, 1, 0, 1, PIXOP_BAD_ARGUMENT},
      {"kernel 5", good, 1, 5, 1, PIXOP_BAD_ARGUMENT},
      {"exponent NaN", good, 3, 1, std::nan(""), PIXOP_BAD_ARGUMENT},
      {"exponent 11", good, 4, 1, 11, PIXOP_BAD_ARGUMENT},
      {"eight rows under 9x9", {pixels.data(), 2, 12, 8, 65535}, 1, 4, 1, PIXOP_TOO_SMALL},
      {"two columns under 3x3", {pixels.data(), 2, 2, 60, 65535}, 2, 1, 1, PIXOP_TOO_SMALL},
      {"empty image", {pixels.data(), 2, 0, 10, 65535}, 1, 1, 1, PIXOP_TOO_SMALL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(smooth_pixels(c.block, c.filter, c.kernel, c.exponent, {}), c.expected) << c.what;
    // Checked after each case, so that a filter which writes before refusing is named.
    EXPECT_EQ(pixels, before) << c.what;
  }
  // The filter types of mApplyFilter: a kernel size must be whole.
  EXPECT_EQ(apply_image_filter(good, IMAGE_FILTER_MEDIAN, 1.5, true, {}), PIXOP_BAD_ARGUMENT);
  // The parameter's meaning and range go with the filter type, so each type is given a value
  // outside its own range.
  EXPECT_EQ(apply_image_filter(good, IMAGE_FILTER_SPECKLES, -1, true, {}), PIXOP_BAD_ARGUMENT);
  EXPECT_EQ(apply_image_filter(good, IMAGE_FILTER_VERTICAL_STREAKS, 0, true, {}), PIXOP_BAD_ARGUMENT);
  EXPECT_EQ(apply_image_filter(good, IMAGE_FILTER_HORIZONTAL_STREAKS, 1001, true, {}), PIXOP_BAD_ARGUMENT);
  EXPECT_EQ(apply_image_filter(good, 9, 1, true, {}), PIXOP_BAD_ARGUMENT);
  EXPECT_EQ(pixels, before);
  EXPECT_STREQ(pixop_error_text(PIXOP_TOO_SMALL), "The image is smaller than the filter.");
}

// A stopped filter leaves every pixel as it was; one let run reports rows
// up to its total.
TEST(ImageFilters, StoppingLeavesTheImageAsItWas) {
  const Gel gel = filtertest::small_gel(16, 3, 64, 80);
  for (int type = IMAGE_FILTER_MEDIAN; type <= IMAGE_FILTER_HORIZONTAL_STREAKS; ++type) {
    // A kernel size for the smoothing filters, a fraction for speckles and a whole number for
    // streaks.
    const double parameter = type <= IMAGE_FILTER_ADAPTIVE ? 2 : type == IMAGE_FILTER_SPECKLES ? 0.3 : 9;
    std::vector<uint16_t> p = gel.pixels;
    int calls = 0;
    // Lets the first report pass and stops at the second, when the filter is already under way.
    auto stop = [&](int64_t, int64_t) { return ++calls >= 2; };
    EXPECT_EQ(apply_image_filter(block_of(p, gel), type, parameter, true, stop), PIXOP_CANCELLED) << type;
    EXPECT_EQ(p, gel.pixels) << type;
    // The stopped run left `p` untouched, so the full run starts from the same pixels. A total of
    // -1 makes a filter that never reports fail, as `last` would stay 0.
    int64_t last = 0, total = -1;
    auto watch = [&](int64_t done, int64_t of) {
      EXPECT_GT(done, last) << type;
      last = done;
      total = of;
      return false;
    };
    EXPECT_EQ(apply_image_filter(block_of(p, gel), type, parameter, true, watch), PIXOP_OK) << type;
    EXPECT_EQ(last, total) << type;
    // A filter that changed nothing would also pass the check after stopping, so the full run must
    // show a difference.
    EXPECT_NE(p, gel.pixels) << type;
  }
}

// Zero pixels under negative powers give the means' limit, 0; a flat image
// stays flat under every filter (the adaptive filter with no noise at all).
TEST(ImageFilters, ZeroPixelsAndFlatImages) {
  const int w = 9, h = 9;
  std::vector<uint16_t> flat(size_t(w * h), 1234);
  // The exponent is passed to every filter, including those that are not means.
  for (int filter = IMAGE_FILTER_FIRST_SMOOTHING; filter <= IMAGE_FILTER_LAST_SMOOTHING; ++filter)
    for (double e : {1.0, -1.0, 0.0, 2.5}) {
      std::vector<uint16_t> p = flat;
      ASSERT_EQ(smooth_pixels({p.data(), 2, w, h, 65535}, filter, 1, e, {}), PIXOP_OK);
      EXPECT_EQ(p, flat) << filter << " " << e;
    }
  // One zero in the middle of a field of 100.
  std::vector<uint16_t> hole(size_t(w * h), 100);
  // The hole is at column 4, row 4, the centre of the field.
  hole[4 * w + 4] = 0;
  struct Case {
    int filter;
    double exponent;
    // The results at column 5, row 4, whose 3x3 window takes in the hole, and at column 1, row 1,
    // whose window covers columns and rows 0 to 2 and misses it.
    uint16_t next_to_hole, far_away;
  };
  const Case cases[] = {
      {IMAGE_FILTER_POWER_MEAN, 0.0, 0, 100},   // geometric
      {IMAGE_FILTER_POWER_MEAN, -1.0, 0, 100},  // harmonic
      {IMAGE_FILTER_POWER_MEAN, 1.0, 89, 100},  // 800 / 9
      {IMAGE_FILTER_CONTRA_MEAN, -0.5, 0, 100},
      {IMAGE_FILTER_CONTRA_MEAN, 1.5, 100, 100},  // sum v^2.5 / sum v^1.5 ignores the zero
      {IMAGE_FILTER_MEDIAN, 0, 100, 100},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> p = hole;
    ASSERT_EQ(smooth_pixels({p.data(), 2, w, h, 65535}, c.filter, 1, c.exponent, {}), PIXOP_OK);
    // The window holds one 0 and eight 100s: the plain mean is 88.9, rounded to 89, and the median
    // is 100. With a negative power the zero's term grows without bound, which drives the harmonic
    // mean to 0.
    EXPECT_EQ(p[4 * w + 5], c.next_to_hole) << c.filter << " " << c.exponent;
    EXPECT_EQ(p[1 * w + 1], c.far_away) << c.filter << " " << c.exponent;
  }
}

// Speckles of one to four pixels go, spots (a sigma of two pixels and more)
// keep their peaks, on 16-bit and 8-bit gels with spots high or low.
TEST(Speckles, SmallSpecklesGoAndSpotsStay) {
  const int w = 60, h = 50;
  struct Speckle {
    int x, y, dx, dy;
  };
  // Areas of 1, 2, 4 and 2 pixels, all far enough from the spot at column 30, row 28 to lie on
  // plain background.
  const Speckle speckles[] = {{10, 10, 1, 1}, {30, 12, 2, 1}, {45, 40, 2, 2}, {12, 40, 1, 2}};
  for (int bits : {16, 8}) {
    const uint32_t top = (1u << bits) - 1;
    // Brings the 16-bit levels down to the depth: at 8 bits the background of 3000 becomes 12, a
    // speckle of 9000 becomes 35 and the spot's peak of 33000 becomes 128.
    const double scale = top / 65535.0;
    std::vector<double> v(size_t(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = x - 30.0, dy = y - 28.0;
        // Dividing by 8, twice the square of 2, gives the spot a sigma of two pixels.
        v[size_t(y * w + x)] = scale * (3000 + 30000 * std::exp(-(dx * dx + dy * dy) / 8.0));
      }
    for (const Speckle& s : speckles)
      for (int y = s.y; y < s.y + s.dy; ++y)
        for (int x = s.x; x < s.x + s.dx; ++x) v[size_t(y * w + x)] = scale * 9000;
    for (bool spots_high : {true, false}) {
      std::vector<uint16_t> p(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        const uint32_t value = uint32_t(std::lround(v[i]));
        // Low spots are the mirror image about the top, so both directions have the same contrast.
        p[i] = uint16_t(spots_high ? value : top - value);
      }
      const std::vector<uint16_t> before = p;
      std::vector<uint8_t> b(p.begin(), p.end());
      if (bits == 8) {
        ASSERT_EQ(remove_speckles({b.data(), 1, w, h, top}, 1.0 / 3, spots_high, {}), PIXOP_OK);
        // Copied back so that the checks below serve both depths.
        p.assign(b.begin(), b.end());
      } else {
        ASSERT_EQ(remove_speckles({p.data(), 2, w, h, top}, 1.0 / 3, spots_high, {}), PIXOP_OK);
      }
      // The corner is too far from the spot to hold any of it, so it gives the exact background
      // level after rounding and mirroring.
      const uint16_t background = before[0];
      for (const Speckle& s : speckles)
        for (int y = s.y; y < s.y + s.dy; ++y)
          for (int x = s.x; x < s.x + s.dx; ++x)
            EXPECT_EQ(p[size_t(y * w + x)], background) << bits << " bits, speckle at " << x << "," << y;
      EXPECT_EQ(p[size_t(28 * w + 30)], before[size_t(28 * w + 30)]) << bits << " bits: the spot's peak";
      // Two pixels from the centre is one sigma, about 21196 at 16 bits with high spots; a filter
      // that shaved the spot's sides would show here even if the peak survived.
      EXPECT_EQ(p[size_t(28 * w + 32)], before[size_t(28 * w + 32)]) << bits << " bits: its flank";
    }
  }
}

TEST(ImageFilters, WhichSideTheSpotsLie) {
  // Dark spots on a light field, and the reverse: a spot in each of the
  // inversion test's cells.
  const int w = 200, h = 90;
  std::vector<uint16_t> light(size_t(w * h)), dark(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The pattern repeats every 20 columns and 30 rows, so the image holds 10 by 3 spots, each
      // centred in its cell.
      const double dx = (x % 20) - 10.0, dy = (y % 30) - 15.0;
      const double spot = 20000 * std::exp(-(dx * dx + dy * dy) / 18.0);
      // The light field falls from 50000 to 30000 at a spot's centre, the dark one rises from 800
      // to 20800.
      light[size_t(y * w + x)] = uint16_t(50000 - spot);
      dark[size_t(y * w + x)] = uint16_t(800 + spot);
    }
  EXPECT_FALSE(pixels_spots_high({light.data(), 2, w, h, 65535}));
  EXPECT_TRUE(pixels_spots_high({dark.data(), 2, w, h, 65535}));
}
