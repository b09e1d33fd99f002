#include "imaging/background_subtraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/filter_commands.h"
#include "imaging/tests/filter_reference.h"

namespace {

using filtertest::Gel;

// A gel of known parts: a background sloping across the image with a broad
// hump, as uneven staining leaves it (a few values a pixel at most), and
// spots of sigma 2 to 4 pixels standing on it.
struct KnownGel {
  int w = 120, h = 100;
  uint32_t top = 65535;
  std::vector<double> background, spots;
  struct Spot {
    int x, y;
    double s, height;
  };
  std::vector<Spot> peaks = {{30, 30, 2.0, 9000}, {80, 40, 3.0, 20000}, {60, 75, 4.0, 4000},
                             {95, 80, 2.5, 12000}};
  explicit KnownGel(uint32_t range_top = 65535) : top(range_top) {
    background.resize(size_t(w * h));
    spots.resize(size_t(w * h));
    const double scale = top / 65535.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double hump = std::exp(-((x - 70.0) * (x - 70.0) + (y - 50.0) * (y - 50.0)) / 20000.0);
        background[size_t(y * w + x)] = scale * (2000 + 2.0 * x + 1.5 * y + 600 * hump);
        double v = 0;
        for (const Spot& p : peaks) {
          const double dx = x - p.x, dy = y - p.y;
          v += p.height * std::exp(-(dx * dx + dy * dy) / (2 * p.s * p.s));
        }
        spots[size_t(y * w + x)] = scale * v;
      }
  }
  // The gel's values, spots high or (inverted) low.
  std::vector<uint16_t> pixels(bool spots_high) const {
    std::vector<uint16_t> p(background.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const uint32_t v = uint32_t(std::lround(std::min(background[i] + spots[i], double(top))));
      p[i] = uint16_t(spots_high ? v : top - v);
    }
    return p;
  }
};

PixelBlock block16(std::vector<uint16_t>& p, int w, int h, uint32_t top) {
  return PixelBlock{p.data(), 2, w, h, top};
}

}  // namespace

// The floater's background is scikit-image's rolling ball at every pixel of
// 16-bit, 12-bit and 8-bit gels; the roller's is SciPy's grey dilation of
// that background by the same ball (the opening) away from the edges, where
// SciPy mirrors the image and the roller sees only the image.
TEST(BackgroundReference, FloaterIsTheRollingBallAndRollerItsOpening) {
  for (int bits : {16, 12, 8}) {
    const Gel gel = filtertest::small_gel(bits, 11, 140, 110);
    const int radii[] = {3, 12, 35};
    std::vector<std::string> lines;
    for (int r : radii) {
      lines.push_back(filtertest::reference_case("ball", {r}, gel));
      lines.push_back(filtertest::reference_case("roller", {r}, gel));
    }
    const filtertest::Reference ref = filtertest::run_reference(lines);
    if (!ref.available) GTEST_SKIP() << ref.why;
    for (size_t i = 0; i < std::size(radii); ++i) {
      const int r = radii[i];
      const std::string what = "radius " + std::to_string(r) + ", " + std::to_string(bits) + " bits";
      std::vector<uint16_t> floater(gel.pixels.size()), roller(gel.pixels.size());
      ASSERT_EQ(floater_background_s(gel.pixels.data(), floater.data(), gel.width, gel.height, r, {}),
                PIXOP_OK);
      ASSERT_EQ(roller_background_s(gel.pixels.data(), roller.data(), gel.width, gel.height, r, {}),
                PIXOP_OK);
      const filtertest::Agreement f = filtertest::compare(floater, ref.results[2 * i], gel.width, gel.height, 0);
      EXPECT_EQ(f.equal, f.compared) << what << ": worst " << f.worst;
      EXPECT_GE(f.within_one_fraction(), 0.99) << what;
      const filtertest::Agreement o = filtertest::compare(roller, ref.results[2 * i + 1], gel.width, gel.height, r);
      ASSERT_GT(o.compared, 0u) << what;
      EXPECT_EQ(o.equal, o.compared) << what << ": worst " << o.worst;

      // Subtraction leaves the gel less its floater background, which never
      // lies above it; 8-bit blocks the same.
      std::vector<uint16_t> p = gel.pixels;
      ASSERT_EQ(subtract_background(block16(p, gel.width, gel.height, gel.top), BKGD_METHOD_FLOATER, r,
                                    true, {}),
                PIXOP_OK);
      std::vector<uint8_t> b = gel.bytes();
      if (bits == 8) {
        ASSERT_EQ(subtract_background({b.data(), 1, gel.width, gel.height, gel.top}, BKGD_METHOD_FLOATER,
                                      r, true, {}),
                  PIXOP_OK);
      }
      for (size_t k = 0; k < p.size(); ++k) {
        ASSERT_LE(floater[k], gel.pixels[k]) << what;
        ASSERT_EQ(p[k], gel.pixels[k] - floater[k]) << what << " at " << k;
        if (bits == 8) {
          ASSERT_EQ(b[k], p[k]) << what << " at " << k;
        }
      }
    }
  }
}

// Every method takes a sloping, humped background down to about 0 away from
// the spots and keeps the spots' heights, whichever side the spots lie on,
// in 16 and 8 bits. A ball or disk one value high per pixel meets a slope
// of s values a pixel only at its rim, so the floater and the disks leave
// about s times the radius of it; the roller follows the slope.
TEST(BackgroundSubtraction, EveryMethodFlattensTheBackgroundAndKeepsTheSpots) {
  struct Case {
    int method;
    int radius;
    double background_left;  // the most left of the background, of the spots' tallest
    double height_kept;      // the least fraction of a spot's height kept
  };
  const Case cases[] = {
      {BKGD_METHOD_FLOATER, 20, 0.01, 0.95},
      {BKGD_METHOD_ROLLER, 20, 0.003, 0.95},
      {BKGD_METHOD_BI_DISK, 20, 0.01, 0.95},
  };
  for (uint32_t top : {65535u, 255u}) {
    const KnownGel gel(top);
    const double tallest = gel.top / 65535.0 * 20000;
    for (bool spots_high : {true, false}) {
      for (const Case& c : cases) {
        const std::string what = std::string(background_method_name(c.method)) + ", top " +
                                 std::to_string(top) + (spots_high ? ", spots high" : ", spots low");
        std::vector<uint16_t> p = gel.pixels(spots_high);
        std::vector<uint8_t> b(p.begin(), p.end());
        if (top == 255) {
          ASSERT_EQ(subtract_background({b.data(), 1, gel.w, gel.h, top}, c.method, c.radius, spots_high, {}),
                    PIXOP_OK) << what;
          p.assign(b.begin(), b.end());
        } else {
          ASSERT_EQ(subtract_background(block16(p, gel.w, gel.h, top), c.method, c.radius, spots_high, {}),
                    PIXOP_OK) << what;
        }
        // Heights above the background's side.
        auto height = [&](size_t i) { return spots_high ? double(p[i]) : double(top) - p[i]; };
        double most = 0;
        for (size_t i = 0; i < p.size(); ++i)
          if (gel.spots[i] < 1e-3 * tallest) most = std::max(most, height(i));
        // Whole values of an 8-bit gel round by up to one each way.
        const double rounding = top == 255 ? 1 : 0;
        const double left = c.background_left * tallest + rounding;
        EXPECT_LE(most, left) << what;
        for (const KnownGel::Spot& s : gel.peaks) {
          const size_t i = size_t(s.y * gel.w + s.x);
          EXPECT_GE(height(i), c.height_kept * gel.spots[i] - rounding) << what << ", spot at " << s.x << "," << s.y;
          EXPECT_LE(height(i), gel.spots[i] + left) << what << ", spot at " << s.x << "," << s.y;
        }
      }
    }
  }
}

// A streak the length of the image goes with the disk rolled along it;
// spots and the other direction's streaks stay.
TEST(Streaks, VerticalAndHorizontalStreaksGoAndSpotsStay) {
  const int w = 100, h = 90;
  for (bool vertical : {true, false}) {
    for (bool spots_high : {true, false}) {
      const uint32_t top = 4095;
      std::vector<double> spot(size_t(w * h)), streak(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double dx = x - 50.0, dy = y - 45.0;
          spot[size_t(y * w + x)] = 2000 * std::exp(-(dx * dx + dy * dy) / 18.0);
          const int across = vertical ? x : y;
          streak[size_t(y * w + x)] = (across >= 20 && across < 26) ? 600 : 0;
        }
      std::vector<uint16_t> p(spot.size());
      for (size_t i = 0; i < p.size(); ++i) {
        const uint32_t v = uint32_t(std::lround(100 + spot[i] + streak[i]));
        p[i] = uint16_t(spots_high ? v : top - v);
      }
      ASSERT_EQ(remove_streaks(block16(p, w, h, top), vertical, 12, spots_high, {}), PIXOP_OK);
      const std::string what = std::string(vertical ? "vertical" : "horizontal") + (spots_high ? ", high" : ", low");
      auto height = [&](int x, int y) {
        const double v = p[size_t(y * w + x)];
        return spots_high ? v : double(top) - v;
      };
      // Inside the streak, away from the spot, nothing of it is left.
      for (int along = 0; along < (vertical ? h : w); along += 7) {
        const int x = vertical ? 22 : along, y = vertical ? along : 22;
        EXPECT_LE(height(x, y), 20) << what << " at " << x << "," << y;
      }
      EXPECT_GE(height(50, 45), 0.95 * 2000) << what;
    }
  }
}

TEST(BackgroundSubtraction, RefusesAndStopsWithoutTouchingThePixels) {
  const KnownGel gel;
  std::vector<uint16_t> p = gel.pixels(true);
  const std::vector<uint16_t> before = p;
  const PixelBlock good = block16(p, gel.w, gel.h, gel.top);
  for (int r : {0, -3, BKGD_RADIUS_MAX + 1})
    EXPECT_EQ(subtract_background(good, BKGD_METHOD_FLOATER, r, true, {}), PIXOP_BAD_ARGUMENT) << r;
  for (int m : {int(BKGD_METHOD_NONE), BKGD_METHOD_LAST + 1})
    EXPECT_EQ(subtract_background(good, m, 10, true, {}), PIXOP_BAD_ARGUMENT) << m;
  EXPECT_EQ(subtract_background({nullptr, 2, 10, 10, 65535}, BKGD_METHOD_ROLLER, 10, true, {}),
            PIXOP_BAD_ARGUMENT);
  EXPECT_EQ(remove_streaks({p.data(), 2, 0, 10, 65535}, true, 10, true, {}), PIXOP_TOO_SMALL);
  for (int m = BKGD_METHOD_FIRST; m <= BKGD_METHOD_LAST; ++m) {
    int calls = 0;
    EXPECT_EQ(subtract_background(good, m, 8, true, [&](int64_t, int64_t) { return ++calls == 3; }),
              PIXOP_CANCELLED)
        << m;
  }
  EXPECT_EQ(p, before);
  // A radius larger than the image still gives a background (the lowest
  // reach of the disk, or the ball over the whole image).
  std::vector<uint16_t> small(5 * 4, 700);
  small[7] = 900;
  for (int m = BKGD_METHOD_FIRST; m <= BKGD_METHOD_LAST; ++m) {
    std::vector<uint16_t> q = small;
    ASSERT_EQ(subtract_background({q.data(), 2, 5, 4, 65535}, m, 50, true, {}), PIXOP_OK) << m;
    EXPECT_EQ(q[0], 0) << m;
    EXPECT_GT(q[7], 100) << m;
  }
}

// An empty gel (background and noise only) comes out as noise about 0 from
// every method; a faint gel's spots, a few times the noise, stay above it.
TEST(BackgroundSubtraction, EmptyAndFaintGels) {
  const int w = 160, h = 120;
  gvtest::SyntheticRandom rnd(17);
  for (bool faint : {false, true}) {
    std::vector<uint16_t> gel(size_t(w * h));
    std::vector<double> spots(gel.size(), 0.0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        if (faint)
          for (int k = 0; k < 6; ++k) {
            const double dx = x - (20.0 + 24 * k), dy = y - (30.0 + 12 * (k % 3));
            s += 60 * std::exp(-(dx * dx + dy * dy) / 18.0);
          }
        spots[size_t(y * w + x)] = s;
        gel[size_t(y * w + x)] = uint16_t(std::lround(1500 + 1.5 * x + s + 10 * rnd.normal()));
      }
    for (int m = BKGD_METHOD_FIRST; m <= BKGD_METHOD_LAST; ++m) {
      std::vector<uint16_t> p = gel;
      ASSERT_EQ(subtract_background(block16(p, w, h, 65535), m, 15, true, {}), PIXOP_OK) << m;
      double background_sum = 0;
      size_t background_count = 0;
      for (size_t i = 0; i < p.size(); ++i)
        if (spots[i] < 1) {
          background_sum += p[i];
          ++background_count;
        }
      const std::string what = std::string(background_method_name(m)) + (faint ? ", faint" : ", empty");
      // What is left of a background of 1,500 and more is a few times the
      // noise (s.d. 10): the lowest noise is what the ball or disk touches.
      EXPECT_LT(background_sum / double(background_count), 100) << what;
      if (faint) {
        for (int k = 0; k < 6; ++k) {
          const int x = 20 + 24 * k, y = 30 + 12 * (k % 3);
          const double left = p[size_t(y * w + x)];
          double around = 0;
          for (int d = -1; d <= 1; ++d) around += p[size_t(y * w + x + d)];
          EXPECT_GT(around / 3, 30) << what << ", spot " << k;
          EXPECT_GT(left, 0) << what << ", spot " << k;
        }
      }
    }
  }
}
