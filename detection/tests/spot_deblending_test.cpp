// Deblending, on small images over the synthetic gels' noise (read noise 3,
// shot noise 0.05 a value, background 300), each with a few single spots
// round its edge as a gel has (their fits tell the shot noise): pairs that
// overlap down to one round maximum are parted, and pairs 1.3 standard
// deviations apart whose top is stretched aslant, a faint spot on a strong
// one's shoulder, a small spot on a wide one's flank and each spot of a
// train are found, and wide spots (18 pixels in s.d. found whole, centre
// and widths), bright spots whose profile is not quite Gaussian, and single
// spots stay one spot; the volumes of profiles that
// are not quite Gaussian are their sums, and the shot noise and the
// model's misfit are read from the pixels.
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
std::vector<GaussianSpot> sd_detect(const std::vector<Profiled>& spots, uint64_t seed = 1,
                                    PixelDetectionStats* stats = nullptr) {
  const std::vector<uint16_t> img = sd_image(spots, seed);
  std::vector<GaussianSpot> out;
  int edge = 0;
  for (const GaussianSpot& s : detect_spots_in_pixels(img.data(), kSdW, kSdH, PixelDetectionSettings(), stats)) {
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

TEST(SpotDeblending, EachSpotOfATrainIsFound) {
  // Isoforms in a row, each a little over one width from the next: a first
  // fit from the row's end stretches over several of them and moves far
  // from its candidate, and must be split rather than dropped.
  const struct Train {
    const char* name;
    double step, sx, sy;
    std::vector<double> heights;
  } trains[] = {{"four", 4.55, 2.9, 3.1, {6066, 3510, 5050, 4358}},
                {"five narrow", 3.4, 2.1, 2.0, {4296, 5688, 5823, 4632, 5205}}};
  for (const Train& t : trains)
    for (uint64_t seed : {1, 2}) {
      SCOPED_TRACE(std::string(t.name) + ", seed " + std::to_string(seed));
      std::vector<Profiled> truth;
      for (std::size_t k = 0; k < t.heights.size(); ++k)
        truth.push_back({{130 + double(k) * t.step, 130 + (k % 2 ? 0.5 : 0.0), t.sx, t.sy, t.heights[k]}});
      sd_expect_found(sd_detect(truth, seed), truth, 0.5, 0.1);
    }
}

// The volume of a profile, as the sum of its pixels.
double sd_painted_volume(const Profiled& s) {
  double v = 0;
  for (int y = 0; y < kSdH; ++y)
    for (int x = 0; x < kSdW; ++x) {
      const double u = (x + 0.5 - s.spot.x) / s.spot.sx, w = (y + 0.5 - s.spot.y) / s.spot.sy;
      v += s.spot.h * std::exp(-std::pow(u * u + w * w, s.p / 2));
    }
  return v;
}

TEST(SpotDeblending, VolumesOfProfilesNotQuiteGaussianAreTheirSums) {
  // A Gaussian fitted to spots apart holds 2-4 % too little of a peaked
  // one and too much of a flat-topped one.
  std::vector<Profiled> truth;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 2; ++j) {
      const double s = 3.0 + 3 * j;
      truth.push_back({{80.0 + 70 * k, 100.0 + 60 * j, s, s + 0.3, 5000}, 1.8 + 0.2 * k});
    }
  const std::vector<GaussianSpot> found = sd_detect(truth);
  ASSERT_EQ(found.size(), truth.size());
  for (const Profiled& t : truth) {
    SCOPED_TRACE("p " + std::to_string(t.p) + ", width " + std::to_string(t.spot.sx));
    const GaussianSpot* best = &found[0];
    for (const GaussianSpot& f : found)
      if (std::hypot(f.x - t.spot.x, f.y - t.spot.y) < std::hypot(best->x - t.spot.x, best->y - t.spot.y)) best = &f;
    const double painted = sd_painted_volume(t);
    EXPECT_NEAR(best->volume(), painted, 0.01 * painted);
  }
}

TEST(SpotDeblending, ShotNoiseAndTheModelsMisfitAreReadFromThePixels) {
  // Twenty strong spots apart: the shot noise (0.05 a value) of Gaussian
  // ones, and the misfit of a Gaussian to profiles not quite Gaussian as a
  // share of their heights (none to Gaussian ones).
  for (double p : {2.0, 1.8, 2.2}) {
    SCOPED_TRACE("p " + std::to_string(p));
    std::vector<Profiled> spots;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 5; ++c) spots.push_back({{50.0 + 50 * c, 80.0 + 35 * r, 3.0, 3.5, 2000.0 + 300 * (r * 5 + c)}, p});
    PixelDetectionStats stats;
    const std::vector<GaussianSpot> found = sd_detect(spots, 2, &stats);
    if (p == 2.0) {
      EXPECT_EQ(found.size(), spots.size());
      EXPECT_NEAR(stats.shot_gain, 0.05, 0.01);
      EXPECT_LT(stats.model_error, 0.005);
    } else {
      EXPECT_GT(stats.model_error, 0.01);
    }
  }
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

// The 1/e widths of standard deviations.
constexpr double kSdSqrt2 = 1.4142135623730951;

TEST(SpotDeblending, CrowdedPairsAreFoundAsTwo) {
  // Two spots 1.3 standard deviations apart (0.92 mean widths, just beyond
  // the 0.9 within which two fits are one spot) show one maximum and one top
  // stretched aslant, which one spot of the model (its widths along the
  // image's axes) cannot follow: the stretch's misfit parts them. Alike or
  // one twice the other, narrow or wider, bright or fainter.
  const struct Case {
    const char* name;
    double sd, h1, h2, angle;
  } cases[] = {{"alike", 3, 6000, 6000, 0.6},
               {"one twice the other", 3, 8000, 4000, 1.9},
               {"alike, fainter", 3, 3000, 3000, 1.2},
               {"wider, alike", 4, 5000, 5000, 0.8},
               {"wider, one twice the other", 4, 6000, 3000, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double s = c.sd * kSdSqrt2, d = 1.3 * c.sd;
    const std::vector<Profiled> truth = {{{150 - 0.5 * d * std::cos(c.angle), 130 - 0.5 * d * std::sin(c.angle), s, s, c.h1}},
                                         {{150 + 0.5 * d * std::cos(c.angle), 130 + 0.5 * d * std::sin(c.angle), s, s, c.h2}}};
    sd_expect_found(sd_detect(truth), truth, 0.2 * c.sd, 0.05);
  }
}

TEST(SpotDeblending, SpotsEighteenPixelsInStandardDeviationAreFoundWhole) {
  // As wide as the widest spots of a gel: one spot, its centre and widths.
  const struct Case {
    const char* name;
    double sdx, sdy, h;
  } cases[] = {{"round", 18, 18, 2000}, {"elongated", 18, 13, 3000}, {"faint", 18, 18, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<GaussianSpot> found = sd_detect({{{150, 130, c.sdx * kSdSqrt2, c.sdy * kSdSqrt2, c.h}}}, 4);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].x, 150, 0.5);
    EXPECT_NEAR(found[0].y, 130, 0.5);
    EXPECT_NEAR(found[0].sx, c.sdx * kSdSqrt2, 0.05 * c.sdx * kSdSqrt2);
    EXPECT_NEAR(found[0].sy, c.sdy * kSdSqrt2, 0.05 * c.sdy * kSdSqrt2);
  }
}

}  // namespace
