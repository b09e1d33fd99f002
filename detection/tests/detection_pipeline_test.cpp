// The detection as the menus run it: the gel image made from the scan, the
// parameter set's smoothing and background subtraction on it, then the
// detection of the processed image. Smoothing shares the noise of
// neighbouring pixels (a 3 x 3 mean's second differences read its noise
// several times low) and the background subtraction leaves the spots on a
// background near 0: the spots found must still be the gel's, about as many
// as it has, for every filter and method, on 16-bit gels of either polarity
// and on 8-bit and 12-bit gels, whose smoothed values are quantised coarsely
// against their noise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/detect_pipeline.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_detection.h"
#include "detection/tests/gel_window_fixture.h"
#include "testing/detected_spots.h"
#include "testing/scipy_gels.h"
#include "testing/synthetic_gels.h"
#include "workset/gel_images/gel_image.h"

namespace {

struct DpCase {
  int width, height, spots;
  uint64_t seed;
  gvtest::GelForm form;
  int filter, kernel, method, radius;
};

class DetectionPipeline : public gwtest::GelWindowTest {
 protected:
  // The gel as a scan of its own bits, shown in its window.
  Gvrwin* open_gel_scan(const gvtest::SyntheticGel& gel) {
    const std::string name = "pipelineGel" + std::to_string(++m_gels);
    return open_scan(gel.width, gel.height, gel.pixels, name.c_str(), gel.bits);
  }
  // The gel through the pipeline with the set's steps, scored against its
  // spots.
  gvtest::DetectionScore detect_through_menus(const gvtest::SyntheticGel& gel, const DetectionParameters& p);
  // Each gel through the pipeline with its case's steps.
  void run_cases(const std::vector<DpCase>& cases);
  // A 600 x 750 gel of 135 spots from SciPy's generator, written in `dir`.
  pyrun::RunStatus scipy_gel(uint64_t seed, const TempDir& dir, gvtest::SyntheticGel* gel, std::string* why);
  int m_gels = 0;
};

// A set whose smoothing and background subtraction are switched on (a new
// set detects the gel image as it is made).
DetectionParameters dp_steps(int filter, int kernel, int method, int radius) {
  DetectionParameters p;
  p.enable_image_smoothing = true;
  p.smooth_filter = filter;
  p.smooth_kernel_size = kernel;
  p.enable_background_subtraction = true;
  p.background_method = method;
  p.background_radius = radius;
  return p;
}

// The steps a set takes when they are switched on: a 3 x 3 power mean and
// the floater of radius 35.
DetectionParameters dp_mean_and_floater() {
  return dp_steps(IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35);
}

const char* dp_form_name(gvtest::GelForm f) {
  switch (f) {
    case gvtest::GelForm::Bits16: return "16-bit";
    case gvtest::GelForm::Bits8: return "8-bit";
    case gvtest::GelForm::Dark16: return "16-bit dark";
    case gvtest::GelForm::Dark8: return "8-bit dark";
    case gvtest::GelForm::Bits12In16: return "12-bit";
    default: return "other";
  }
}

void DetectionPipeline::run_cases(const std::vector<DpCase>& cases) {
  for (const DpCase& c : cases) {
    gvtest::SyntheticGelOptions o = gvtest::smallSyntheticGelOptions(c.seed);
    o.width = c.width;
    o.height = c.height;
    o.spot_count = c.spots;
    const gvtest::SyntheticGel gel = gvtest::convertSyntheticGel(gvtest::makeSyntheticGel(o), c.form);
    SCOPED_TRACE(std::string(dp_form_name(c.form)) + " gel of " + std::to_string(c.spots) + " spots, seed " +
                 std::to_string(c.seed) + ", filter " + std::to_string(c.filter) + " size " + std::to_string(c.kernel) +
                 ", background " + std::to_string(c.method));
    const gvtest::DetectionScore s = detect_through_menus(gel, dp_steps(c.filter, c.kernel, c.method, c.radius));
    EXPECT_GE(s.f_measure, 0.9) << s.detected << " spots for " << gel.spots.size() << ": precision " << s.precision
                                << ", recall " << s.recall;
  }
}

pyrun::RunStatus DetectionPipeline::scipy_gel(uint64_t seed, const TempDir& dir, gvtest::SyntheticGel* gel,
                                              std::string* why) {
  gvtest::ScipyGelRequest r;
  r.width = 600;
  r.height = 750;
  r.spots = 135;
  r.seed = seed;
  return gvtest::makeScipyGel(r, dir.path("gel.tif"), gel, why);
}

gvtest::DetectionScore DetectionPipeline::detect_through_menus(const gvtest::SyntheticGel& gel,
                                                               const DetectionParameters& p) {
  gvtest::DetectionScore none;
  EXPECT_NE(open_gel_scan(gel), nullptr);
  if (!window) return none;
  build_function_table();
  const DetPipelineResult r = det_run_pipeline(window, p);
  EXPECT_EQ(r.status, DET_PIPELINE_DONE) << r.message;
  EXPECT_TRUE(r.processed);
  EXPECT_NE(r.spots, nullptr);
  Wsitem* gel_image = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
  EXPECT_NE(gel_image, nullptr);
  if (!r.spots || !gel_image) return none;
  std::unique_ptr<ImageAccess> access = det_access_of_gel_image(*gel_image->mGetGelImage());
  EXPECT_NE(access, nullptr);
  if (!access) return none;
  return gvtest::scoreDetection(gel.spots, gvtest::detectedSpotsInPixels(*r.spots->mGetGelSpots(), *access));
}

TEST_F(DetectionPipeline, SmoothedAndBackgroundSubtractedGelsGiveAboutTheirSpots) {
  run_cases({
      // The steps a set takes when switched on: a 3 x 3 power mean and the
      // floater of radius 35.
      {360, 300, 40, 3, gvtest::GelForm::Bits16, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35},
      {500, 600, 90, 5, gvtest::GelForm::Bits16, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35},
      {500, 600, 90, 6, gvtest::GelForm::Dark16, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35},
      // The median filter and the roller.
      {500, 600, 90, 8, gvtest::GelForm::Bits16, IMAGE_FILTER_MEDIAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_ROLLER, 35},
      {400, 500, 60, 9, gvtest::GelForm::Dark16, IMAGE_FILTER_MEDIAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_ROLLER, 35},
      // A wider mean, whose noise is shared over four pixels.
      {500, 600, 90, 10, gvtest::GelForm::Bits16, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST + 1, BKGD_METHOD_ROLLER, 35},
  });
}

// An 8-bit scan's gel image holds densities in steps of 257 (a ninth of
// that after a 3 x 3 mean, the 8-bit data's steps turned into ramps of
// smaller ones): the detection reads the data's value step from the image
// and floors the noise at the rounding of the data before their averaging,
// or else it finds spots in the steps. A 12-bit gel's noise, a level or so,
// falls below a level once smoothed and is still mostly shared: it must not
// be taken for the white rounding of one value. Either polarity, the mean
// and the median, 3 x 3 and 5 x 5, the floater and the roller.
TEST_F(DetectionPipeline, EightAndTwelveBitGelsGiveAboutTheirSpots) {
  run_cases({
      {500, 600, 90, 11, gvtest::GelForm::Bits12In16, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35},
      {500, 600, 90, 7, gvtest::GelForm::Bits8, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35},
      {400, 500, 60, 9, gvtest::GelForm::Dark8, IMAGE_FILTER_MEDIAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_ROLLER, 35},
      {500, 600, 90, 12, gvtest::GelForm::Bits12In16, IMAGE_FILTER_MEDIAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_ROLLER, 35},
      {500, 600, 90, 13, gvtest::GelForm::Bits8, IMAGE_FILTER_MEDIAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35},
      {500, 600, 90, 14, gvtest::GelForm::Dark8, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_FLOATER, 35},
      {500, 600, 90, 15, gvtest::GelForm::Bits8, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST, BKGD_METHOD_ROLLER, 35},
      {500, 600, 90, 16, gvtest::GelForm::Bits12In16, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST + 1, BKGD_METHOD_FLOATER, 35},
      {500, 600, 90, 17, gvtest::GelForm::Bits8, IMAGE_FILTER_POWER_MEAN, IMAGE_KERNEL_FIRST + 1, BKGD_METHOD_FLOATER, 35},
  });
}

// An 8-bit scan whose noise, under a level, still blurs the rounding's steps
// (SciPy's gels of these seeds, noise about 0.45 of a level): after the
// 3 x 3 mean its gel image lies on steps of 257 / 9, its noise shared
// over nine pixels. The detection reads the noise the scan had before the
// mean, and the spots that noise leaves to be told are found as in the
// 16-bit gel.
TEST_F(DetectionPipeline, EightBitScansWhoseNoiseIsUnderALevelGiveTheSpotsOfTheirSixteenBitForm) {
  TempDir tiffs("pipeline_scans");
  for (uint64_t seed : {6u, 8u}) {
    SCOPED_TRACE("SciPy gel of seed " + std::to_string(seed));
    gvtest::SyntheticGel gel;
    std::string why;
    const pyrun::RunStatus status = scipy_gel(seed, tiffs, &gel, &why);
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    const gvtest::DetectionScore sixteen = detect_through_menus(gel, dp_mean_and_floater());
    const gvtest::DetectionScore eight =
        detect_through_menus(gvtest::convertSyntheticGel(gel, gvtest::GelForm::Bits8), dp_mean_and_floater());
    EXPECT_GE(eight.f_measure, sixteen.f_measure - 0.01)
        << "8-bit: precision " << eight.precision << ", recall " << eight.recall << "; 16-bit: precision "
        << sixteen.precision << ", recall " << sixteen.recall;
    EXPECT_GE(eight.precision, sixteen.precision - 0.02);
  }
}

// The median keeps an 8-bit scan's values on its steps of 257, where a mean
// makes finer ones: its rounding stays one level's and its contours rise
// one level however far it shares the noise, and where the scan's noise is
// under a level (SciPy's gels, about 0.45) most of the image is flat
// stretches a level apart whose sharing the noise's lags still read. The
// pipeline says the median ran; the spots are found about as in the 16-bit
// gel through the same steps (these seeds: one gel whose stretches are
// most of it, one whose differences are mostly a level, with the floater
// and with the roller).
TEST_F(DetectionPipeline, EightBitScansThroughTheMedianGiveAboutTheSpotsOfTheirSixteenBitForm) {
  TempDir tiffs("pipeline_median");
  const struct {
    uint64_t seed;
    int method;
  } cases[] = {{9, BKGD_METHOD_FLOATER}, {8, BKGD_METHOD_ROLLER}};
  for (const auto& c : cases) {
    SCOPED_TRACE("SciPy gel of seed " + std::to_string(c.seed) + ", background " + std::to_string(c.method));
    gvtest::SyntheticGel gel;
    std::string why;
    const pyrun::RunStatus status = scipy_gel(c.seed, tiffs, &gel, &why);
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    const DetectionParameters p = dp_steps(IMAGE_FILTER_MEDIAN, IMAGE_KERNEL_FIRST, c.method, 35);
    const gvtest::DetectionScore sixteen = detect_through_menus(gel, p);
    const gvtest::DetectionScore eight =
        detect_through_menus(gvtest::convertSyntheticGel(gel, gvtest::GelForm::Bits8), p);
    EXPECT_GE(eight.f_measure, sixteen.f_measure - 0.05)
        << "8-bit: precision " << eight.precision << ", recall " << eight.recall << "; 16-bit: precision "
        << sixteen.precision << ", recall " << sixteen.recall;
  }
}

}  // namespace
