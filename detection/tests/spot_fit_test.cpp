// The Gaussian fit of one spot (exact recovery from first guesses that are
// off, with a local background, beside the image edge; a neighbour's fitted
// Gaussian taken off; an empty window never gives a height of zero or
// below) and the whole pixel detection on small seeded synthetic gels, whose
// accuracy must not regress.
#include "detection/spot_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "detection/pixel_spot_detection.h"
#include "testing/synthetic_gels.h"

namespace {

struct SftImage {
  int w, h;
  std::vector<float> pixels;
  SftImage(int width, int height, float fill = 0) : w(width), h(height), pixels(std::size_t(width) * height, fill) {}
  SpotFitPlane plane() { return {pixels.data(), w, h}; }
};

struct SftCase {
  const char* what;
  GaussianSpot truth;
  GaussianSpot guess;
};

TEST(SpotFit, RecoversTheGaussianFromAnOffGuess) {
  const SftCase cases[] = {
      {"round", {40.3, 35.7, 4.0, 4.0, 1000, 0}, {40.5, 35.5, 3.0, 3.0, 700, 0}},
      {"elongated", {40.8, 35.2, 2.5, 6.5, 250, 0}, {40.5, 35.5, 4.0, 4.0, 400, 0}},
      {"on a background", {41.1, 36.4, 5.0, 3.5, 80, 120}, {40.5, 36.5, 3.0, 3.0, 150, 0}},
      {"narrow", {40.5, 35.5, 1.2, 1.4, 5000, 0}, {40.5, 35.5, 2.0, 2.0, 3000, 0}},
      {"beside the edge", {3.2, 35.5, 3.0, 3.0, 600, 10}, {3.5, 35.5, 2.0, 2.0, 500, 0}},
  };
  for (const SftCase& c : cases) {
    SftImage img(80, 70, float(c.truth.b));
    spot_model_add(img.plane(), c.truth, 1.0, 8.0);
    GaussianSpot s = c.guess;
    SpotFitBuffers buffers;
    const SpotFitOutcome o = fit_gaussian_spot(img.plane(), nullptr, false, s, buffers, {});
    EXPECT_TRUE(o.converged) << c.what;
    EXPECT_NEAR(s.x, c.truth.x, 2e-3) << c.what;
    EXPECT_NEAR(s.y, c.truth.y, 2e-3) << c.what;
    EXPECT_NEAR(s.sx, c.truth.sx, 2e-3 * c.truth.sx) << c.what;
    EXPECT_NEAR(s.sy, c.truth.sy, 2e-3 * c.truth.sy) << c.what;
    EXPECT_NEAR(s.h, c.truth.h, 2e-3 * c.truth.h) << c.what;
    EXPECT_NEAR(s.volume(), c.truth.volume(), 3e-3 * c.truth.volume()) << c.what;
    EXPECT_LT(o.rms, 0.05) << c.what;
  }
}

TEST(SpotFit, TakesTheNeighboursGaussianOff) {
  // A weak spot on the flank of a strong one: fitted on its own pixels it
  // is wrong, fitted with the neighbour taken off it is exact.
  const GaussianSpot strong{40, 40, 6, 6, 5000, 0}, weak{49, 41, 3, 3, 300, 0};
  SftImage img(90, 80);
  spot_model_add(img.plane(), strong, 1.0, 8.0);
  spot_model_add(img.plane(), weak, 1.0, 8.0);
  SftImage model(90, 80);
  const SpotFitPlane modelPlane = model.plane();
  spot_model_add(modelPlane, strong, 1.0);
  SpotFitBuffers buffers;
  SpotFitLimits limits;
  limits.fit_offset = false;
  GaussianSpot alone{49.5, 41.5, 2.5, 2.5, 400, 0};
  fit_gaussian_spot(img.plane(), nullptr, false, alone, buffers, limits);
  EXPECT_GT(std::fabs(alone.volume() - weak.volume()), 0.2 * weak.volume());
  GaussianSpot s{49.5, 41.5, 2.5, 2.5, 400, 0};
  const SpotFitOutcome o = fit_gaussian_spot(img.plane(), &modelPlane, false, s, buffers, limits);
  EXPECT_TRUE(o.converged);
  EXPECT_NEAR(s.x, weak.x, 0.01);
  EXPECT_NEAR(s.y, weak.y, 0.01);
  EXPECT_NEAR(s.volume(), weak.volume(), 0.01 * weak.volume());

  // A spot that the model already holds is put back for its own refit.
  spot_model_add(modelPlane, s, 1.0);
  GaussianSpot again = s;
  fit_gaussian_spot(img.plane(), &modelPlane, true, again, buffers, limits);
  EXPECT_NEAR(again.volume(), weak.volume(), 0.01 * weak.volume());
}

TEST(SpotFit, AnEmptyWindowFailsWithoutAZeroHeight) {
  SftImage flat(40, 40, 0);
  SftImage dip(40, 40, 0);
  spot_model_add(dip.plane(), {20, 20, 3, 3, -500, 0}, 1.0);
  for (SftImage* img : {&flat, &dip}) {
    GaussianSpot s{20, 20, 3, 3, 0, 0};
    SpotFitBuffers buffers;
    const SpotFitOutcome o = fit_gaussian_spot(img->plane(), nullptr, false, s, buffers, {});
    // Either left as it was (height 0) or a positive height far below the
    // dip's: never a height of zero or below from the fit itself.
    EXPECT_GE(s.h, 0);
    if (s.h != 0) {
      EXPECT_GT(o.iterations, 0);
    }
    EXPECT_LT(s.h, 50);
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.sx) && std::isfinite(s.volume()));
  }
  // A guess without widths is refused before anything is read.
  GaussianSpot none{20, 20, 0, 0, 10, 0};
  SpotFitBuffers buffers;
  EXPECT_FALSE(fit_gaussian_spot(flat.plane(), nullptr, false, none, buffers, {}).converged);
}

std::vector<gvtest::DetectedSpot> sft_detected(const std::vector<GaussianSpot>& spots) {
  std::vector<gvtest::DetectedSpot> out;
  for (const GaussianSpot& s : spots) out.push_back({s.x, s.y, s.sx, s.sy, s.h, s.volume()});
  return out;
}

TEST(PixelSpotDetection, FindsTheSpotsOfSmallSyntheticGels) {
  for (uint64_t seed : {11u, 12u}) {
    const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(gvtest::smallSyntheticGelOptions(seed));
    PixelDetectionStats stats;
    const std::vector<GaussianSpot> spots =
        detect_spots_in_pixels(gel.pixels.data(), gel.width, gel.height, {}, &stats);
    const gvtest::DetectionScore score = gvtest::scoreDetection(gel.spots, sft_detected(spots), 3.0);
    EXPECT_GE(score.f_measure, 0.95) << "seed " << seed << ": precision " << score.precision
                                     << ", recall " << score.recall;
    EXPECT_LE(score.median_centre_error, 0.5) << "seed " << seed;
    EXPECT_LE(score.median_volume_error, 0.10) << "seed " << seed;
    // The noise it measured is the generator's at the background level.
    EXPECT_NEAR(stats.noise, std::sqrt(0.05 * 300 + 9), 1.5) << "seed " << seed;
    for (const GaussianSpot& s : spots) ASSERT_GT(s.h, 0);
  }
}

TEST(PixelSpotDetection, AFlatImageHasNoSpots) {
  gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(3);
  o.spot_count = 0;
  const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(o);
  EXPECT_TRUE(detect_spots_in_pixels(gel.pixels.data(), gel.width, gel.height).empty());
  const std::vector<uint16_t> zeros(64 * 48, 0);
  EXPECT_TRUE(detect_spots_in_pixels(zeros.data(), 64, 48).empty());
}

}  // namespace
