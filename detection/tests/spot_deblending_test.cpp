// Deblending, on small images over the synthetic gels' noise (read noise 3,
// shot noise 0.05 a value, background 300), each with a few single spots
// round its edge as a gel has (their fits tell the shot noise): pairs that
// overlap down to one round maximum are parted, a faint spot on a strong
// one's shoulder and a small spot on a wide one's flank are found, and wide
// spots, bright spots whose profile is not quite Gaussian, and single
// spots stay one spot.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "detection/pixel_spot_detection.h"
#include "testing/synthetic_gels.h"

namespace {

constexpr int kSdW = 300, kSdH = 260;
constexpr double kSdBackground = 300;

// An image of spots whose profile is h exp(-(q)^(p/2)), q the squared
// standardised distance (p = 2: a Gaussian), with the generator's noise.
struct Profiled {
  gvtest::SyntheticSpot spot;
  double p = 2;
};

// The single spots round the edge.
std::vector<Profiled> sd_edge_spots() {
  std::vector<Profiled> out;
  for (int k = 0; k < 6; ++k) out.push_back({{30.0 + 48 * k, k % 2 ? 30.0 : 230.0, 3.0, 3.5, 3000.0 + 1000 * k}});
  return out;
}

std::vector<uint16_t> sd_image(std::vector<Profiled> spots, uint64_t seed) {
  for (const Profiled& e : sd_edge_spots()) spots.push_back(e);
  gvtest::SyntheticRandom rnd(seed);
  std::vector<uint16_t> out(std::size_t(kSdW) * kSdH);
  for (int y = 0; y < kSdH; ++y)
    for (int x = 0; x < kSdW; ++x) {
      double v = kSdBackground;
      for (const Profiled& s : spots) {
        const double u = (x + 0.5 - s.spot.x) / s.spot.sx, w = (y + 0.5 - s.spot.y) / s.spot.sy;
        v += s.spot.h * std::exp(-std::pow(u * u + w * w, s.p / 2));
      }
      const double sd = std::sqrt(0.05 * v + 9);
      out[std::size_t(y) * kSdW + std::size_t(x)] = uint16_t(std::clamp(std::lround(v + sd * rnd.normal()), 0L, 65535L));
    }
  return out;
}

// The spots found in the middle, away from the edge spots.
std::vector<GaussianSpot> sd_detect(const std::vector<Profiled>& spots, uint64_t seed = 1) {
  const std::vector<uint16_t> img = sd_image(spots, seed);
  std::vector<GaussianSpot> out;
  int edge = 0;
  for (const GaussianSpot& s : detect_spots_in_pixels(img.data(), kSdW, kSdH)) {
    if (s.y > 60 && s.y < 200) out.push_back(s);
    else ++edge;
  }
  EXPECT_EQ(edge, int(sd_edge_spots().size()));
  return out;
}

// Each true spot paired with the nearest found one (within `reach` px).
void sd_expect_found(const std::vector<GaussianSpot>& found, const std::vector<Profiled>& truth, double reach,
                     double volume_share) {
  ASSERT_EQ(found.size(), truth.size());
  for (const Profiled& t : truth) {
    const GaussianSpot* best = nullptr;
    for (const GaussianSpot& f : found)
      if (!best || std::hypot(f.x - t.spot.x, f.y - t.spot.y) < std::hypot(best->x - t.spot.x, best->y - t.spot.y))
        best = &f;
    EXPECT_LE(std::hypot(best->x - t.spot.x, best->y - t.spot.y), reach) << t.spot.x << ", " << t.spot.y;
    EXPECT_NEAR(best->volume(), t.spot.volume(), volume_share * t.spot.volume()) << t.spot.x << ", " << t.spot.y;
  }
}

TEST(SpotDeblending, OverlappingPairsArePartedDownToOneRoundMaximum) {
  // Separations in units of the sum of the 1/e widths: below about 0.7 the
  // two show one round maximum; the synthetic gels' partners reach 0.5.
  for (double u : {0.5, 0.7, 1.0, 1.4})
    for (double ratio : {1.0, 3.0}) {
      SCOPED_TRACE("separation " + std::to_string(u) + ", heights 1:" + std::to_string(ratio));
      const double s = 4, d = u * 2 * s;
      const std::vector<Profiled> truth = {{{140, 130, s, s * 1.1, 6000}}, {{140 + d * 0.8, 130 + d * 0.6, s, s, 6000 / ratio}}};
      sd_expect_found(sd_detect(truth), truth, 0.5, 0.1);
    }
}

TEST(SpotDeblending, SpotsOnAnothersShoulderOrFlankAreFound) {
  // A faint spot a fifth as high as its neighbour, where it makes a
  // shoulder, not a maximum.
  const std::vector<Profiled> shoulder = {{{140, 130, 5, 5, 10000}}, {{149, 130, 3, 3, 2000}}};
  sd_expect_found(sd_detect(shoulder), shoulder, 0.5, 0.1);
  // A small spot on a wide one's flank.
  const std::vector<Profiled> flank = {{{150, 130, 14, 12, 8000}}, {{162, 122, 3, 3, 3000}}};
  sd_expect_found(sd_detect(flank), flank, 0.5, 0.1);
}

TEST(SpotDeblending, WideSpotsAndProfilesNotQuiteGaussianStayOneSpot) {
  const struct Case {
    const char* name;
    double s, h, p;
  } cases[] = {{"wide", 10, 3000, 2},          {"wider", 15, 2000, 2},         {"widest", 20, 1500, 2},
               {"flat-topped", 5, 20000, 2.4}, {"peaked", 5, 20000, 1.7},      {"wide flat-topped", 12, 15000, 2.3},
               {"small and bright", 2, 30000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<GaussianSpot> found = sd_detect({{{150, 130, c.s, c.s * 1.2, c.h}, c.p}}, 3);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].x, 150, 0.3);
    EXPECT_NEAR(found[0].y, 130, 0.3);
  }
}

}  // namespace
