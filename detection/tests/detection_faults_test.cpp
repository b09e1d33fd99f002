// The detection service on the gels it once came back empty or wrong on,
// made here as they were reported: 512 x 512, 40 round spots (s.d. 2-5 px,
// heights 6,000-20,000) over a background of 1,000 with noise of s.d. 30, at
// full contrast, at an eighth of it (12-bit data in 16-bit words), stretched
// onto 8 bits, turned over (dark spots on a light background), one lone spot
// of height 6,000 with and without a hot 3 x 3 blob in a corner; background
// and noise alone. (More spots than gel spots hold: detect_item_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "detection/detection_memory.h"
#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "testing/detected_spots.h"
#include "testing/pixel_images.h"
#include "testing/synthetic_gels.h"

namespace {

constexpr int kRgSide = 512, kRgSpots = 40;
constexpr double kRgBackground = 1000, kRgNoise = 30, kRgPeak = 20000, kRgLone = 6000;

struct RgSpot {
  double x, y, sd, share;
};

// Drawn as the report's were, with spots that would lie one on another (no
// detection can part those) drawn again.
std::vector<RgSpot> rg_spots() {
  gvtest::SyntheticRandom rnd(7);
  std::vector<RgSpot> out;
  while (int(out.size()) < kRgSpots) {
    const RgSpot s{rnd.uniform(30, kRgSide - 30), rnd.uniform(30, kRgSide - 30), rnd.uniform(2, 5), rnd.uniform(0.3, 1.0)};
    bool apart = true;
    for (const RgSpot& t : out) apart = apart && std::hypot(s.x - t.x, s.y - t.y) > 2 * (s.sd + t.sd);
    if (apart) out.push_back(s);
  }
  return out;
}

// The gel's values before rounding: `count` of the spots, each of height
// share * peak, over the background with its noise.
std::vector<double> rg_values(int count, double peak) {
  const std::vector<RgSpot> spots = rg_spots();
  gvtest::SyntheticRandom noise(1);
  std::vector<double> v(std::size_t(kRgSide) * kRgSide);
  for (int y = 0; y < kRgSide; ++y)
    for (int x = 0; x < kRgSide; ++x) {
      double value = kRgBackground;
      for (int k = 0; k < count; ++k) {
        const RgSpot& s = spots[std::size_t(k)];
        const double dx = x - s.x, dy = y - s.y;
        value += s.share * peak * std::exp(-0.5 * (dx * dx + dy * dy) / (s.sd * s.sd));
      }
      v[std::size_t(y) * kRgSide + std::size_t(x)] = value + kRgNoise * noise.normal();
    }
  return v;
}

// The truth of the first `count` spots in the scoring's terms (centres at
// pixel centres: the spots were drawn at integer positions).
std::vector<gvtest::SyntheticSpot> rg_truth(int count, double peak) {
  std::vector<gvtest::SyntheticSpot> out;
  const std::vector<RgSpot> spots = rg_spots();
  for (int k = 0; k < count; ++k) {
    const RgSpot& s = spots[std::size_t(k)];
    out.push_back({s.x + 0.5, s.y + 0.5, s.sd * std::sqrt(2.0), s.sd * std::sqrt(2.0), s.share * peak});
  }
  return out;
}

enum class RgForm { Full, Eighth, EightBit, Dark };

gvtest::SyntheticGel rg_gel(const std::vector<double>& values, RgForm form) {
  gvtest::SyntheticGel g;
  g.width = g.height = kRgSide;
  g.pixels.resize(values.size());
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  for (std::size_t i = 0; i < values.size(); ++i) {
    double v = values[i];
    switch (form) {
      case RgForm::Full: break;
      case RgForm::Eighth: v /= 8; break;
      case RgForm::EightBit: v = (v - *lo) * 255 / (*hi - *lo); break;
      case RgForm::Dark: v = 65535 - v; break;
    }
    g.pixels[i] = uint16_t(std::clamp(std::lround(v), 0L, 65535L));
  }
  if (form == RgForm::EightBit) g.bits = 8;
  g.dark_spots = form == RgForm::Dark;
  return g;
}

class DetectionFaults : public gvtest::PixelImageTest {
 protected:
  std::vector<gvtest::DetectedSpot> detect(const gvtest::SyntheticGel& gel, DetectionOutcome* outcome,
                                           int polarity = DET_POLARITY_AUTO) {
    std::unique_ptr<ImageAccess> image = gvtest::syntheticGelImage(gel);
    GelSpotsPtr gs(gsp_create());
    DetectionParameters p;
    p.polarity = polarity;
    det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, p, gs.get(), outcome);
    return gvtest::detectedSpotsInPixels(*gs, *image);
  }
};

TEST_F(DetectionFaults, GelsOfEveryRangeAndDepthAndEitherPolarityGiveTheirSpots) {
  const std::vector<double> values = rg_values(kRgSpots, kRgPeak);
  const struct Case {
    const char* name;
    RgForm form;
    double scale;  // of the heights
    int polarity;
  } cases[] = {{"full contrast", RgForm::Full, 1.0, DET_POLARITY_LIGHT},
               {"an eighth of it", RgForm::Eighth, 1.0 / 8, DET_POLARITY_LIGHT},
               {"8-bit", RgForm::EightBit, 0, DET_POLARITY_LIGHT},
               {"dark on light", RgForm::Dark, 1.0, DET_POLARITY_DARK}};
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gvtest::SyntheticGel gel = rg_gel(values, c.form);
    DetectionOutcome outcome;
    const std::vector<gvtest::DetectedSpot> found = detect(gel, &outcome);
    const double scale = c.scale > 0 ? c.scale : 255 / (*hi - *lo);
    const gvtest::DetectionScore s = gvtest::scoreDetection(rg_truth(kRgSpots, kRgPeak * scale), found);
    EXPECT_EQ(outcome.status, DET_STATUS_OK);
    EXPECT_EQ(s.matched, kRgSpots) << s.detected << " found";
    EXPECT_EQ(s.detected, kRgSpots);
    EXPECT_LE(s.median_centre_error, 0.1);
    EXPECT_LE(s.median_volume_error, 0.03);
    EXPECT_EQ(outcome.polarity, c.polarity);
    EXPECT_EQ(outcome.polarity_source, DET_POLARITY_FROM_IMAGE);
    // The noise is the image's own, in its values.
    EXPECT_NEAR(outcome.noise, std::max(kRgNoise * scale, 0.3), 0.2 * kRgNoise * scale + 0.1);
  }
}

TEST_F(DetectionFaults, AGivenPolarityIsKeptAndReported) {
  const gvtest::SyntheticGel gel = rg_gel(rg_values(kRgSpots, kRgPeak), RgForm::Dark);
  DetectionOutcome outcome;
  const gvtest::DetectionScore right =
      gvtest::scoreDetection(rg_truth(kRgSpots, kRgPeak), detect(gel, &outcome, DET_POLARITY_DARK));
  EXPECT_EQ(right.matched, kRgSpots);
  EXPECT_EQ(outcome.polarity, DET_POLARITY_DARK);
  EXPECT_EQ(outcome.polarity_source, DET_POLARITY_GIVEN);
  // Told the other way, the detection looks for peaks that are not there.
  const gvtest::DetectionScore wrong =
      gvtest::scoreDetection(rg_truth(kRgSpots, kRgPeak), detect(gel, &outcome, DET_POLARITY_LIGHT));
  EXPECT_LT(wrong.matched, kRgSpots / 4);
  EXPECT_EQ(outcome.polarity, DET_POLARITY_LIGHT);
  EXPECT_EQ(outcome.polarity_source, DET_POLARITY_GIVEN);
}

TEST_F(DetectionFaults, ALoneSpotIsFoundAndNothingElse) {
  std::vector<double> values = rg_values(1, kRgLone / rg_spots().front().share);
  const std::vector<gvtest::SyntheticSpot> truth = rg_truth(1, kRgLone / rg_spots().front().share);
  DetectionOutcome outcome;
  const std::vector<gvtest::DetectedSpot> found = detect(rg_gel(values, RgForm::Full), &outcome);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].x, truth[0].x, 0.1);
  EXPECT_NEAR(found[0].y, truth[0].y, 0.1);
  EXPECT_NEAR(found[0].h, kRgLone, 0.02 * kRgLone);
  EXPECT_NEAR(found[0].volume, truth[0].volume(), 0.02 * truth[0].volume());
  // A hot 3 x 3 blob in a corner is a spot of its own, not a reason to lose
  // the lone one or to find noise.
  for (int y = 10; y < 13; ++y)
    for (int x = 10; x < 13; ++x) values[std::size_t(y) * kRgSide + std::size_t(x)] = 30000;
  const std::vector<gvtest::DetectedSpot> hot = detect(rg_gel(values, RgForm::Full), &outcome);
  EXPECT_LE(hot.size(), 2u);
  EXPECT_EQ(gvtest::scoreDetection(truth, hot).matched, 1);
}

TEST_F(DetectionFaults, BackgroundAndNoiseAloneGiveAtMostThreeSpotsAMillionPixels) {
  // The reported background and noise over a megapixel, and the seeded
  // generator's (humps, streaks, shot noise) in both polarities.
  gvtest::SyntheticRandom noise(3);
  gvtest::SyntheticGel flat;
  flat.width = flat.height = 1000;
  for (int i = 0; i < flat.width * flat.height; ++i)
    flat.pixels.push_back(uint16_t(std::lround(kRgBackground + kRgNoise * noise.normal())));
  const gvtest::SyntheticGel humps = gvtest::makePureNoiseGel(1000, 1000, 5);
  const gvtest::SyntheticGel darkHumps = gvtest::convertSyntheticGel(humps, gvtest::GelForm::Dark16);
  for (const gvtest::SyntheticGel* gel : std::vector<const gvtest::SyntheticGel*>{&flat, &humps, &darkHumps}) {
    DetectionOutcome outcome;
    EXPECT_LE(detect(*gel, &outcome).size(), 3u);
    EXPECT_EQ(outcome.status, DET_STATUS_OK);
  }
}

TEST(DetectionMemory, ThePoolAndTheWorkGrowWithTheImageAndARefusalNamesTheSizes) {
  // The image that crashed a fixed pool of 512 MB: 12000 x 12000 16-bit.
  const DetMemoryPlan big = det_memory_plan(12000, 12000, 2);
  EXPECT_GE(big.pool_bytes, std::size_t(12000) * 12000 * 4);
  EXPECT_GT(big.pool_bytes, std::size_t(512) << 20);
  EXPECT_GE(big.work_bytes, std::size_t(12000) * 12000 * 18);
  const DetMemoryPlan small = det_memory_plan(512, 512, 1);
  EXPECT_GE(small.pool_bytes, std::size_t(104857600));  // the manager's least pool
  EXPECT_LT(det_memory_plan(512, 512, 1).pool_bytes, det_memory_plan(512, 512, 2).pool_bytes + 1);
  // Sizes no machine holds cannot overflow into small ones.
  EXPECT_GT(det_memory_plan(65535, 65535, 2).total(), std::size_t(65535) * 65535 * 20);
  EXPECT_EQ(det_memory_refusal(big, big.total(), 12000, 12000), "");
  EXPECT_EQ(det_memory_refusal(big, 0, 12000, 12000), "");  // unknown: the system decides
  const std::string why = det_memory_refusal(big, std::size_t(1) << 30, 12000, 12000);
  EXPECT_NE(why.find("12000 x 12000 pixels need about "), std::string::npos) << why;
  EXPECT_NE(why.find(" MB of memory; 1,024 MB are available"), std::string::npos) << why;
  EXPECT_GT(det_available_memory(), std::size_t(0));
}

}  // namespace
