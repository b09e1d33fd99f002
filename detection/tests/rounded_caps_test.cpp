// 8-bit gels whose noise lies below a level: a spot one or two levels high
// survives only as an island of values a level up, and the background's
// own rounding makes bands a level up along its iso-lines. The bands and
// the faint islands give no false spots in either polarity, the strong
// spots beside them are found, and where the noise is over a level the
// faint spots are lost to it with nothing false in their place. (Whether a
// faint island is found is not asserted: the islands of a background's
// ridge cresting near a level look the same, see detection/README.md.)
#include "detection/pixel_spot_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/synthetic_gels.h"

namespace {

constexpr int kRcSide = 320;
constexpr double kRcFaintHeight = 1.35, kRcStrongHeight = 60;

// A background that crosses a dozen levels over the gel, curved a little;
// or a level one with a ridge along the rows whose crest undulates about
// half a level up, so that its rounding leaves a row of compact islands.
double rc_background(double x, double y, bool ridge = false) {
  if (ridge) {
    const double v = (y - kRcSide / 2.0) / 12;
    return 40 + (0.5 + 0.08 * std::sin(x / 9)) * std::exp(-v * v);
  }
  const double u = (x - kRcSide / 2.0) / kRcSide;
  return 40 + 8 * x / kRcSide + 3 * y / kRcSide + 2 * u * u;
}

struct RcGel {
  std::vector<uint16_t> pixels;
  std::vector<gvtest::SyntheticSpot> faint, strong;
};

// Faint spots on a grid, each moved along the background's slope onto a
// whole level so that its cap is not cut by a band; a few strong spots.
RcGel rc_make(double noise_levels, bool with_spots, bool dark, bool ridge, uint64_t seed) {
  RcGel g;
  if (with_spots) {
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        gvtest::SyntheticSpot s;
        s.x = 60 + 100 * i;
        s.y = 60 + 100 * j;
        const double slope = (rc_background(s.x + 0.5, s.y) - rc_background(s.x - 0.5, s.y));
        s.x += (std::round(rc_background(s.x, s.y)) - rc_background(s.x, s.y)) / slope;
        s.sx = 2.5;
        s.sy = 3.0;
        s.h = kRcFaintHeight;
        g.faint.push_back(s);
      }
    for (int k = 0; k < 4; ++k) {
      gvtest::SyntheticSpot s;
      s.x = 110 + 100 * (k % 2);
      s.y = 110 + 100 * (k / 2);
      s.sx = s.sy = 3.5;
      s.h = kRcStrongHeight;
      g.strong.push_back(s);
    }
  }
  gvtest::SyntheticRandom rnd(seed);
  g.pixels.resize(std::size_t(kRcSide) * kRcSide);
  for (int y = 0; y < kRcSide; ++y)
    for (int x = 0; x < kRcSide; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double v = rc_background(px, py, ridge) + noise_levels * rnd.normal();
      for (const auto* list : {&g.faint, &g.strong})
        for (const gvtest::SyntheticSpot& s : *list) {
          const double a = (px - s.x) / s.sx, b = (py - s.y) / s.sy;
          v += s.h * std::exp(-(a * a + b * b));
        }
      const double level = std::clamp(std::round(v), 0.0, 255.0);
      g.pixels[std::size_t(y) * kRcSide + std::size_t(x)] = uint16_t(dark ? 255 - level : level);
    }
  return g;
}

bool rc_near(const GaussianSpot& f, const gvtest::SyntheticSpot& s, double within) {
  return std::hypot(f.x - s.x, f.y - s.y) <= within;
}

TEST(RoundedCaps, TheBackgroundsLevelCrossingsGiveNoSpotsAndStrongSpotsBesideThemAreFound) {
  const struct Case {
    const char* name;
    double noise_levels;
    bool with_spots, dark, ridge;
  } cases[] = {
      {"light spots, noise 0.02 of a level", 0.02, true, false, false},
      {"dark spots, noise 0.02 of a level", 0.02, true, true, false},
      {"background alone, noise 0.02 of a level", 0.02, false, false, false},
      {"a ridge cresting near half a level, noise 0.02 of a level", 0.02, false, false, true},
      {"dark, a ridge cresting near half a level", 0.02, false, true, true},
      {"light spots, noise 1.2 levels", 1.2, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RcGel gel = rc_make(c.noise_levels, c.with_spots, c.dark, c.ridge, 17);
    PixelDetectionSettings settings;
    settings.polarity = c.dark ? SpotPolarity::dark : SpotPolarity::light;
    const std::vector<GaussianSpot> found = detect_spots_in_pixels(gel.pixels.data(), kRcSide, kRcSide, settings);
    for (const gvtest::SyntheticSpot& s : gel.strong)
      EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const GaussianSpot& f) { return rc_near(f, s, 1.5); }))
          << "a spot " << s.h << " levels high at " << s.x << ", " << s.y << " is not found";
    // Nothing beside the spots: no band of the background's rounding, no
    // cluster of the noise.
    for (const GaussianSpot& f : found) {
      const auto near = [&](const gvtest::SyntheticSpot& s) { return rc_near(f, s, 4); };
      EXPECT_TRUE(std::any_of(gel.faint.begin(), gel.faint.end(), near) ||
                  std::any_of(gel.strong.begin(), gel.strong.end(), near))
          << "a spot " << f.h << " high, " << f.sx << " x " << f.sy << " wide at " << f.x << ", " << f.y;
    }
  }
}

}  // namespace
