// How well the detection service finds the spots of seeded gels, scored one
// to one, nearest first, within max(3 px, 0.75 (sd_x + sd_y)): gels of the
// generator in testing/synthetic_gels.h (widths 2-15 px, elongated, heights
// log-normal over two decades, 30 % of the spots overlapping a neighbour) at
// the density of 1,500 and of 3,000 spots on 2000 x 2500, on 800 x 1000,
// and of 1,500 spots 4 to 20 px in s.d.;
// one gel as 8-bit, 12-bit-in-16 and dark-on-light data; and gels that
// testing/gel_generator_scipy.py makes otherwise (profiles that are not
// quite Gaussian, a background of another form, Poisson noise, correlated
// noise), which the detection was not made on.
#include <gtest/gtest.h>

#include <string>

#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "testing/detected_spots.h"
#include "testing/pixel_images.h"
#include "testing/scipy_gels.h"
#include "testing/synthetic_gels.h"

namespace {

constexpr int kDaWidth = 800, kDaHeight = 1000;
// A SciPy gel whose 8-bit form holds less than half a level of noise.
constexpr uint64_t kDaUnderALevelSeed = 6;

class DetectionAccuracy : public gvtest::PixelImageTest {
 protected:
  std::vector<gvtest::DetectedSpot> detect(const gvtest::SyntheticGel& gel, DetectionOutcome* outcome = nullptr) {
    std::unique_ptr<ImageAccess> image = gvtest::syntheticGelImage(gel);
    GelSpotsPtr gs(gsp_create());
    det_detect_spots_in_image(*image, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters(), gs.get(), outcome);
    return gvtest::detectedSpotsInPixels(*gs, *image);
  }
  gvtest::DetectionScore score(const gvtest::SyntheticGel& gel, DetectionOutcome* outcome = nullptr) {
    return gvtest::scoreDetection(gel.spots, detect(gel, outcome));
  }
  static std::string said(const gvtest::DetectionScore& s) {
    return "F " + std::to_string(s.f_measure) + ", precision " + std::to_string(s.precision) + ", recall " +
           std::to_string(s.recall) + ", overlapping " + std::to_string(s.recall_overlapping) + ", centre " +
           std::to_string(s.median_centre_error) + ", volume " + std::to_string(s.median_volume_error);
  }
};

TEST_F(DetectionAccuracy, GelsAtTheDensitiesOfFifteenHundredAndThreeThousandSpotsMeetTheTargets) {
  const struct Case {
    int spots_per_gel;
    uint64_t seed;
    double least_f;
  } cases[] = {{1500, 1, 0.96}, {1500, 2, 0.96}, {3000, 3, 0.90}};
  for (const Case& c : cases) {
    const gvtest::SyntheticGel gel =
        gvtest::makeSyntheticGel(gvtest::syntheticGelAtDensity(kDaWidth, kDaHeight, c.spots_per_gel, c.seed));
    const gvtest::DetectionScore s = score(gel);
    SCOPED_TRACE(std::to_string(c.spots_per_gel) + " spots a gel, seed " + std::to_string(c.seed) + ": " + said(s));
    // The generator keeps to its 30 % of overlapping spots.
    EXPECT_NEAR(double(s.overlapping) / s.truth, 0.3, 0.05);
    EXPECT_GE(s.f_measure, c.least_f);
    EXPECT_GE(s.recall_overlapping, 0.85);
    EXPECT_LE(s.median_centre_error, 0.3);
    EXPECT_LE(s.median_volume_error, 0.03);
  }
}

TEST_F(DetectionAccuracy, GelsOfWideSpotsMeetTheTargets) {
  // Standard deviations 4 to 20 px drawn evenly, at the density of 1,500
  // spots on 2000 x 2500: the spots cover most of the gel, and as wide as
  // the background's cells and the streaks' blocks they would fill them. The
  // widest (14 px in s.d. and more) are found as well as the others.
  constexpr double kSqrt2 = 1.4142135623730951, kWideFrom = 14 * kSqrt2;
  for (uint64_t seed : {5u, 6u}) {
    gvtest::SyntheticGelOptions o = gvtest::syntheticGelAtDensity(kDaWidth, kDaHeight, 1500, seed);
    o.min_sigma = 4 * kSqrt2;
    o.max_sigma = 20 * kSqrt2;
    o.sigma_skew = 1;
    const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(o);
    gvtest::SyntheticGel widest = gel;
    widest.spots.clear();
    for (const gvtest::SyntheticSpot& t : gel.spots)
      if (0.5 * (t.sx + t.sy) >= kWideFrom) widest.spots.push_back(t);
    const std::vector<gvtest::DetectedSpot> found = detect(gel);
    const gvtest::DetectionScore s = gvtest::scoreDetection(gel.spots, found);
    const gvtest::DetectionScore w = gvtest::scoreDetection(widest.spots, found);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + said(s) + "; the widest " + std::to_string(w.truth) +
                 ", recall " + std::to_string(w.recall));
    EXPECT_GE(s.f_measure, 0.97);
    EXPECT_GE(w.recall, 0.9);
    EXPECT_LE(s.median_centre_error, 0.3);
    EXPECT_LE(s.median_volume_error, 0.05);
  }
}

TEST_F(DetectionAccuracy, EightBitTwelveBitAndDarkFormsOfAGelScoreAlike) {
  const gvtest::SyntheticGel gel = gvtest::makeSyntheticGel(gvtest::syntheticGelAtDensity(kDaWidth, kDaHeight, 1500, 4));
  const std::vector<gvtest::DetectedSpot> baseFound = detect(gel);
  const gvtest::DetectionScore base = gvtest::scoreDetection(gel.spots, baseFound);
  const struct Form {
    const char* name;
    gvtest::GelForm form;
    // 8-bit data round the weakest spots to a level or two, below what can
    // be told from the rounding's own steps (the recall is compared on the
    // spots at least `least_levels` of the data's levels high; 0: every
    // spot), and the centres and volumes of spots a few levels high keep
    // the rounding.
    double least_levels, centre, volume;
  } forms[] = {{"12-bit", gvtest::GelForm::Bits12In16, 0, 0.01, 0.01},
               {"dark 16-bit", gvtest::GelForm::Dark16, 0, 0.01, 0.01},
               {"8-bit", gvtest::GelForm::Bits8, 2, 0.05, 0.03},
               {"dark 8-bit", gvtest::GelForm::Dark8, 2, 0.05, 0.03}};
  for (const Form& f : forms) {
    const gvtest::SyntheticGel other = gvtest::convertSyntheticGel(gel, f.form);
    DetectionOutcome outcome;
    const std::vector<gvtest::DetectedSpot> found = detect(other, &outcome);
    const gvtest::DetectionScore s = gvtest::scoreDetection(other.spots, found);
    SCOPED_TRACE(std::string(f.name) + ": " + said(s) + "; 16-bit: " + said(base));
    EXPECT_NEAR(s.f_measure, base.f_measure, 0.01);
    if (f.least_levels == 0) {
      EXPECT_NEAR(s.recall, base.recall, 0.01);
    } else {
      // The spots the rounding leaves to be told are found alike.
      std::vector<gvtest::SyntheticSpot> told, toldBase;
      for (std::size_t i = 0; i < other.spots.size(); ++i)
        if (other.spots[i].h >= f.least_levels) {
          told.push_back(other.spots[i]);
          toldBase.push_back(gel.spots[i]);
        }
      const double recall = gvtest::scoreDetection(told, found).recall;
      const double recallBase = gvtest::scoreDetection(toldBase, baseFound).recall;
      SCOPED_TRACE("above " + std::to_string(f.least_levels) + " levels: recall " + std::to_string(recall) +
                   ", 16-bit " + std::to_string(recallBase));
      EXPECT_GT(told.size(), other.spots.size() * 9 / 10);
      EXPECT_NEAR(recall, recallBase, 0.01);
    }
    EXPECT_NEAR(s.precision, base.precision, 0.01);
    EXPECT_NEAR(s.median_centre_error, base.median_centre_error, f.centre);
    EXPECT_NEAR(s.median_volume_error, base.median_volume_error, f.volume);
    EXPECT_EQ(outcome.polarity, other.dark_spots ? DET_POLARITY_DARK : DET_POLARITY_LIGHT);
  }
}

// A scanner's 8-bit data whose noise, less than a level, still blurs the
// rounding's steps (the rounding holds about a third of it; SciPy's gel of
// this seed): levels read off such data lie on the steps unless they are
// read between them, and the rounding's floor would refuse the faint spots
// that the noise leaves to be told. The 8-bit forms score as the 16-bit gel
// with the rounding's noise added does, and measure volumes as the 16-bit
// gel does.
TEST_F(DetectionAccuracy, EightBitScansWhoseNoiseIsUnderALevelScoreAsTheirNoiseAllows) {
  TempDir tiffs("eight_bit_scans");
  gvtest::ScipyGelRequest r;
  r.seed = kDaUnderALevelSeed;
  gvtest::SyntheticGel gel;
  std::string why;
  const pyrun::RunStatus status = gvtest::makeScipyGel(r, tiffs.path("gel.tif"), &gel, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  const gvtest::DetectionScore base = score(gel);
  const gvtest::DetectionScore noisy = score(gvtest::withEightBitRoundingNoise(gel, kDaUnderALevelSeed));
  for (gvtest::GelForm form : {gvtest::GelForm::Bits8, gvtest::GelForm::Dark8}) {
    const gvtest::SyntheticGel eight = gvtest::convertSyntheticGel(gel, form);
    DetectionOutcome outcome;
    const gvtest::DetectionScore s = score(eight, &outcome);
    SCOPED_TRACE(std::string(eight.dark_spots ? "dark " : "") + "8-bit: " + said(s) + ", noise " +
                 std::to_string(outcome.noise) + " levels; 16-bit with its noise: " + said(noisy) +
                 "; 16-bit: " + said(base));
    EXPECT_GT(outcome.noise, 0.35);
    EXPECT_LT(outcome.noise, 0.5);
    EXPECT_NEAR(s.f_measure, noisy.f_measure, 0.01);
    EXPECT_NEAR(s.recall, noisy.recall, 0.015);
    EXPECT_NEAR(s.median_volume_error, base.median_volume_error, 0.01);
    EXPECT_EQ(outcome.polarity, eight.dark_spots ? DET_POLARITY_DARK : DET_POLARITY_LIGHT);
  }
}

TEST_F(DetectionAccuracy, GelsMadeOtherwiseAreFoundToo) {
  const struct Case {
    const char* name;
    bool correlated, dark;
  } cases[] = {{"Poisson noise", false, false}, {"correlated noise, dark spots", true, true}};
  TempDir tiffs("scipy_gels");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gvtest::ScipyGelRequest r;
    r.width = kDaWidth;
    r.height = kDaHeight;
    r.spots = 240;
    r.seed = 5;
    r.correlated_noise = c.correlated;
    r.dark = c.dark;
    gvtest::SyntheticGel gel;
    std::string why;
    const pyrun::RunStatus status = gvtest::makeScipyGel(r, tiffs.path("gel.tif"), &gel, &why);
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    DetectionOutcome outcome;
    const gvtest::DetectionScore s = score(gel, &outcome);
    SCOPED_TRACE(said(s));
    // Their weakest spots lie at the noise (heights from 30 on a noise of
    // about 60): the recall is lower, the spots found are spots.
    EXPECT_GE(s.precision, 0.96);
    EXPECT_GE(s.f_measure, 0.92);
    EXPECT_LE(s.median_centre_error, 0.3);
    EXPECT_LE(s.median_volume_error, 0.05);
    EXPECT_EQ(outcome.polarity, c.dark ? DET_POLARITY_DARK : DET_POLARITY_LIGHT);
  }
}

}  // namespace
