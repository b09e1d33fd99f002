#include "numerics/band_finding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "numerics/band_fits.h"
#include "numerics/tests/failing_allocations.h"
#include "numerics/tests/synthetic.h"

namespace {

struct Free {
  void operator()(FoundBands* fb) const { free_found_bands(fb); }
};
using Bands = std::unique_ptr<FoundBands, Free>;

BandFindOptions options(uint8_t flags, float scale = 1.0f) {
  BandFindOptions o;
  o.scale = scale;
  o.unit = 1.0f;
  o.range = 65535.0f;
  o.flags = flags;
  return o;
}

Bands find(const std::vector<uint16_t>& p, const BandFindParams& params, const BandFindOptions& o) {
  return Bands(find_bands_by_slope(p.data(), static_cast<int>(p.size()), params, o));
}

const std::vector<synth::Peak> kTruth = {
    {20000, 60, 5}, {12000, 120, 4}, {8000, 200, 6}, {15000, 214, 4}, {30000, 300, 5}};

double background(double x) { return 2000 + 3 * x; }

TEST(BandThresholdsTest, Formulas) {
  BandFindParams params;
  params.sensitivity = 2.0f;
  params.ratio_base = 4.0f;
  params.min_height = 10.4f;
  BandFindOptions o = options(0, 3.0f);
  o.unit = 0.5f;
  BandThresholds t = band_thresholds(params, o);
  EXPECT_FLOAT_EQ(t.slope, 3.0f * 10 / 2 * 256);
  EXPECT_FLOAT_EQ(t.ratio, 1.5f);
  EXPECT_FLOAT_EQ(t.drop_margin, t.slope / 2);
  EXPECT_EQ(t.min_height, 21);
  EXPECT_EQ(t.min_width, 4);
  EXPECT_EQ(t.window, 3);
  o.flags = BAND_SCALE_BY_RANGE;
  o.range = 255.5f;  // 511 counts
  EXPECT_FLOAT_EQ(band_thresholds(params, o).slope, 15.0f * 512 / 256);
  params.ratio_base = 0.0f;
  params.min_height = -5.0f;
  t = band_thresholds(params, o);
  EXPECT_EQ(t.ratio, 0.0f);
  EXPECT_EQ(t.drop_margin, 0.0f);
  EXPECT_EQ(t.min_height, 0);
}

TEST(BandFindingTest, LinesWithoutBands) {
  BandFindParams params;
  Bands flat = find(std::vector<uint16_t>(300, 5000), params, options(3));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->count, 0);
  ASSERT_NE(flat->bands, nullptr);
  ASSERT_NE(flat->shapes, nullptr);

  // A rise that never falls before the line ends.
  std::vector<uint16_t> rise(200, 1000);
  for (int i = 150; i < 200; ++i) rise[i] = static_cast<uint16_t>(1000 + 900 * (i - 150));
  EXPECT_EQ(find(rise, params, options(3))->count, 0);

  EXPECT_EQ(find({}, params, options(3))->count, 0);
  EXPECT_EQ(find(std::vector<uint16_t>(2, 9), params, options(3))->count, 0);
  EXPECT_EQ(free_found_bands(nullptr), nullptr);
}

TEST(BandFindingTest, NoisySlopedProfileWithOverlap) {
  const std::vector<uint16_t> p = synth::line16(400, kTruth, 2000, 3, 100, 5);
  BandFindParams params;
  Bands fb = find(p, params, options(BAND_SCALE_BY_RANGE | BAND_GAUSSIANS));
  ASSERT_EQ(fb->count, kTruth.size());
  for (std::size_t b = 0; b < kTruth.size(); ++b) {
    const synth::Peak& truth = kTruth[b];
    const FoundBand& band = fb->bands[b];
    EXPECT_NEAR(band.peak, truth.centre, 1) << b;
    EXPECT_LT(band.start, band.max_slope) << b;
    EXPECT_LT(band.max_slope, band.peak) << b;
    EXPECT_LT(band.peak, band.min_slope) << b;
    EXPECT_LT(band.min_slope, band.end) << b;
    EXPECT_NEAR(fb->shapes[b].centre, truth.centre, 1) << b;
    EXPECT_EQ(fb->shapes[b].height, p[fb->shapes[b].centre]);
    const BandGaussian& g = fb->gaussians[b];
    const double height = truth.height + background(truth.centre);
    EXPECT_NEAR(g.centre, truth.centre, 0.5) << b;
    EXPECT_NEAR(g.height, height, 0.05 * height) << b;
    // The fits see the background (a tenth to a fifth of the heights) too,
    // and the pair at 200 and 214 each other's flank: isolated bands to 20
    // per cent, the pair to 35.
    const bool pair = b == 2 || b == 3;
    EXPECT_NEAR(g.width, truth.width, (pair ? 0.35 : 0.20) * truth.width) << b;
    EXPECT_LT(g.misfit, pair ? 40 : 10) << b;
  }
  // The shallow valley between 200 and 214 splits the pair.
  EXPECT_LT(fb->bands[2].end, fb->bands[3].start);
  EXPECT_GT(fb->bands[2].end, 200);
  EXPECT_LT(fb->bands[3].start, 214);
}

TEST(BandFindingTest, SmallBandsAreDroppedAndTheScanGoesOn) {
  std::vector<synth::Peak> peaks = {{20000, 50, 5}, {1500, 100, 4}, {20000, 150, 5}};
  std::vector<uint16_t> p = synth::line16(200, peaks, 1000);
  // A spike one sample wide.
  p[180] = 30000;
  BandFindParams params;
  Bands all = find(p, params, options(BAND_SCALE_BY_RANGE, 0.1f));
  ASSERT_EQ(all->count, 3);
  EXPECT_EQ(all->bands[1].peak, 100);
  params.min_height = 5000;
  Bands high = find(p, params, options(BAND_SCALE_BY_RANGE, 0.1f));
  ASSERT_EQ(high->count, 2);
  EXPECT_EQ(high->bands[0].peak, 50);
  EXPECT_EQ(high->bands[1].peak, 150);

  // Relative mode: min height in per cent of the line's maximum.
  params.relative = 1;
  params.min_height = 50;
  Bands relative = find(p, params, options(BAND_SCALE_BY_RANGE, 0.1f));
  EXPECT_EQ(relative->count, 2);
}

TEST(BandFindingTest, StrongestAndShadowsReorderWithTheirShapes) {
  std::vector<synth::Peak> peaks = {
      {8000, 50, 4}, {16000, 62, 4}, {12000, 150, 4}, {20000, 250, 4}, {4000, 350, 4}};
  const std::vector<uint16_t> p = synth::line16(400, peaks, 1000);
  BandFindParams params;
  const BandFindOptions o = options(BAND_SCALE_BY_RANGE | BAND_SHAPES, 0.3f);
  Bands all = find(p, params, o);
  ASSERT_EQ(all->count, 5);

  params.keep_strongest = 1;
  for (int keep : {0, 5, 9}) {
    params.keep_count = keep;
    EXPECT_EQ(find(p, params, o)->count, 5) << keep;
  }
  params.keep_count = 2;
  Bands strongest = find(p, params, o);
  ASSERT_EQ(strongest->count, 2);
  EXPECT_EQ(strongest->bands[0].peak, 250);
  EXPECT_EQ(strongest->bands[1].peak, 62);
  EXPECT_EQ(strongest->shapes[0].centre, 250);
  EXPECT_EQ(strongest->shapes[1].centre, 62);

  // The smallest peak gap is 12: a band followed within 30 samples by a
  // higher one is a shadow.
  params.keep_strongest = 0;
  params.remove_shadows = 1;
  Bands noShadow = find(p, params, o);
  ASSERT_EQ(noShadow->count, 4);
  EXPECT_EQ(noShadow->bands[0].peak, 62);
  EXPECT_EQ(noShadow->shapes[0].centre, 62);
}

TEST(BandFindingTest, FlatFilterKeepsCleanSteps) {
  // A plateau with sharp, clean edges passes; a Gaussian band's steepest
  // points have sloped sides and fail.
  std::vector<uint16_t> p = synth::line16(300, {{20000, 220, 6}}, 2000);
  for (int i = 80; i < 120; ++i) p[i] = static_cast<uint16_t>(p[i] + 15000);
  BandFindParams params;
  const BandFindOptions o = options(BAND_SCALE_BY_RANGE, 0.3f);
  Bands all = find(p, params, o);
  ASSERT_EQ(all->count, 2);
  BandFindOptions filtered = o;
  filtered.flags |= BAND_FLAT_FILTER;
  Bands flat = find(p, params, filtered);
  ASSERT_EQ(flat->count, 1);
  EXPECT_LT(flat->bands[0].start, 80);
  EXPECT_GT(flat->bands[0].end, 115);
}

TEST(BandFindingTest, CentreRules) {
  // Several samples near the top: the midpoint of those above 0.95 V.
  const uint16_t plateau[] = {10, 50, 98, 100, 99, 97, 40, 10};
  EXPECT_EQ(band_centre(plateau, 0, 7), 4);
  // One clear top between the samples above 0.67 V.
  const uint16_t top[] = {10, 70, 80, 100, 90, 75, 10};
  EXPECT_EQ(band_centre(top, 0, 6), 3);
  // A lone spike at the edge: the centroid of the samples above 0.38 V.
  const uint16_t edge[] = {100, 50, 45, 10, 10};
  EXPECT_EQ(band_centre(edge, 0, 4), static_cast<int>((50 + 90) / 195.0 + 0.5));
  const uint16_t zero[] = {0, 0, 0, 0};
  EXPECT_EQ(band_centre(zero, 0, 3), 0);
}

// ------------------------------------------------------------- fits

TEST(BandFitsTest, ClosedFormFits) {
  auto g = [](double x) { return 5000 * std::exp(-std::pow((x - 20.3) / 4.0, 2)); };
  float c = 0, h = 0, w = 0;
  ASSERT_EQ(fit_nonsat_sub(17, g(17), 20, g(20), 24, g(24), &c, &h, &w), 1);
  EXPECT_NEAR(c, 20.3, 1e-4);
  EXPECT_NEAR(h, 5000, 0.05);
  EXPECT_NEAR(w, 4.0, 1e-4);
  struct Row {
    double x1, y1, x2, y2, x3, y3;
  } bad[] = {{0, 1, 2, 3, 4, 1}, {3, 1, 3, 2, 5, 1}, {1, 5, 2, 5, 3, 1},
             {1, 5, 2, 1, 3, 4} /* a valley */, {17, g(17), 20, g(24), 24, g(20)} /* not monotone */};
  for (const Row& r : bad) EXPECT_EQ(fit_nonsat_sub(r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, &c, &h, &w), 0);

  auto s = [](double x) { return 40000 * std::exp(-std::pow(x / 6.0, 2)); };
  ASSERT_EQ(fit_satpeak_subr(4, 9, s(4), s(9), &h, &w), 0);
  EXPECT_NEAR(w, 6.0, 1e-4);
  EXPECT_NEAR(h, 40000, 0.5);
  EXPECT_EQ(fit_satpeak_subr(-9, -4, s(9), s(4), &h, &w), 0);  // absolute values
  EXPECT_EQ(fit_satpeak_subr(4, 9, s(9), s(4), &h, &w), -1);   // farther is higher
  EXPECT_EQ(fit_satpeak_subr(4, 4, s(4), s(9), &h, &w), -1);
  EXPECT_EQ(fit_satpeak_subr(4, 9, s(4), 0, &h, &w), -1);
}

TEST(BandFitsTest, SaturatedBandIsFittedFromItsFlanks) {
  std::vector<uint16_t> p = synth::line16(200, {{45000, 100, 6}}, 500);
  for (uint16_t& v : p) v = std::min<uint16_t>(v, 30000);
  int left = 0, right = 0;
  EXPECT_EQ(band_limits(200, p.data(), 100, 30000, &left, &right), 3);
  EXPECT_LT(left, 95);
  EXPECT_GT(right, 105);
  float c = 0, h = 0, w = 0;
  gaufit_satur_peak(p.data(), 100, left, right, &c, &h, &w);
  EXPECT_EQ(c, 100.0f);
  EXPECT_NEAR(h, 45500, 0.08 * 45500);
  EXPECT_NEAR(w, 6, 0.6);

  // Fewer than four samples at the level: unsaturated.
  std::vector<uint16_t> q = synth::line16(200, {{30500, 100, 3}}, 500);
  for (uint16_t& v : q) v = std::min<uint16_t>(v, 30000);
  EXPECT_EQ(band_limits(200, q.data(), 100, 30000, &left, &right), 0);

  gaufit_satur_peak(p.data(), 150, left, 120, &c, &h, &w);  // peak outside its limits
  EXPECT_EQ(w, 10.0f);
  EXPECT_EQ(c, 150.0f);
}

TEST(BandFitsTest, UnfittableBandKeepsTheDefaults) {
  // Every middle point at the saturation level: no triple is tried.
  std::vector<uint16_t> p(60, 100);
  for (int i = 25; i < 35; ++i) p[i] = 9000;
  float c = 0, h = 0, w = 0;
  EXPECT_EQ(fit_unsaturated_peak(p.data(), 30, 9000, 22, 38, &c, &h, &w), 0);
  EXPECT_EQ(c, 30.0f);
  EXPECT_EQ(h, 9000.0f);
  EXPECT_EQ(w, 10.0f);
  // At the end of the line the middle points beyond the limits are skipped.
  std::vector<uint16_t> edge = synth::line16(40, {{9000, 39, 4}}, 100);
  EXPECT_EQ(fit_unsaturated_peak(edge.data(), 39, 65535, 30, 39, &c, &h, &w), 1);
}

TEST(BandFitsTest, PeelingMeasuresEveryBandOnce) {
  // Two bands of the same height and one of height 0 (a zero region).
  std::vector<uint16_t> line = synth::line16(200, {{10000, 50, 5}, {10000, 120, 5}});
  for (int i = 170; i < 190; ++i) line[i] = 0;
  FoundBands fb{};
  BandShape shapes[3] = {};
  BandGaussian gaussians[3] = {};
  FoundBand bands[3] = {};
  fb.count = fb.capacity = 3;
  fb.bands = bands;
  fb.shapes = shapes;
  fb.gaussians = gaussians;
  shapes[0].centre = 50;
  shapes[1].centre = 120;
  shapes[2].centre = 180;
  EXPECT_EQ(gaussfit_found_bands(&fb, line.data(), 200, 65535), 0);
  for (int b = 0; b < 2; ++b) {
    EXPECT_NEAR(gaussians[b].width, 5, 0.1) << b;
    EXPECT_NEAR(gaussians[b].height, 10000, 50) << b;
    EXPECT_GT(gaussians[b].misfit, 0.0f) << b;
    EXPECT_LT(gaussians[b].misfit, 1.0f) << b;
  }
  EXPECT_EQ(gaussians[2].height, 0.0f);
  EXPECT_EQ(gaussians[2].misfit, 0.0f);
}

}  // namespace

// The records as the peak analysis and the lane tools read them: settings
// in their order with their defaults, the scale flags, 16-bit band and
// detail records, detail records only when asked for, and no result when
// memory runs out (with nothing left behind).
TEST(BandFindingTest, RecordsFlagsAndMemoryFailures) {
  static_assert(std::is_same_v<BandFindScale, BandFindOptions>);
  static_assert(BAND_SCALE_BY_RANGE == 1 && BAND_SHAPES == 2 && BAND_GAUSSIANS == 4);
  static_assert(sizeof(FoundBand) == 5 * sizeof(uint16_t));
  static_assert(sizeof(BandShape) == 6 * sizeof(uint16_t));
  static_assert(offsetof(BandFindParams, sensitivity) < offsetof(BandFindParams, window) &&
                offsetof(BandFindParams, window) < offsetof(BandFindParams, min_height) &&
                offsetof(BandFindParams, min_height) < offsetof(BandFindParams, min_diameter) &&
                offsetof(BandFindParams, min_diameter) < offsetof(BandFindParams, smoothing) &&
                offsetof(BandFindParams, smoothing) < offsetof(BandFindParams, ratio_base) &&
                offsetof(BandFindParams, ratio_base) < offsetof(BandFindParams, relative) &&
                offsetof(BandFindParams, relative) < offsetof(BandFindParams, keep_strongest) &&
                offsetof(BandFindParams, keep_strongest) < offsetof(BandFindParams, remove_shadows) &&
                offsetof(BandFindParams, remove_shadows) < offsetof(BandFindParams, keep_count));
  const BandFindParams d;
  EXPECT_EQ(d.sensitivity, 3.0f);
  EXPECT_EQ(d.window, 3);
  EXPECT_EQ(d.min_height, 0.0f);
  EXPECT_EQ(d.min_diameter, 1.0f);
  EXPECT_EQ(d.smoothing, 0.0f);
  EXPECT_EQ(d.ratio_base, 1.0f);
  EXPECT_EQ(d.relative + d.keep_strongest + d.remove_shadows, 0);
  EXPECT_EQ(d.keep_count, 0);

  const std::vector<uint16_t> line = synth::line16(400, kTruth, 2000, 3, 100, 5);
  BandFindParams params;
  struct Case {
    uint8_t flags;
    bool shapes;
  };
  for (Case c : {Case{0, false}, Case{BAND_SCALE_BY_RANGE, false}, Case{BAND_SHAPES, true},
                 Case{BAND_SCALE_BY_RANGE | BAND_SHAPES, true}, Case{BAND_GAUSSIANS, true}}) {
    Bands b = find(line, params, options(c.flags));
    ASSERT_NE(b, nullptr);
    ASSERT_GT(b->count, 0) << int(c.flags);
    EXPECT_EQ(b->shapes != nullptr, c.shapes) << int(c.flags);
    for (int k = 0; c.shapes && k < b->count; ++k) {
      const FoundBand& band = b->bands[k];
      const BandShape& shape = b->shapes[k];
      EXPECT_LE(band.start, band.peak);
      EXPECT_LE(band.peak, band.end);
      EXPECT_EQ(shape.left_half, shape.centre - band.start);
      EXPECT_EQ(shape.right_half, band.end - shape.centre);
    }
  }

  // Every allocation of a search failing in turn: no result, nothing leaked
  // (the sanitizer's leak check sees the small memory area's blocks).
  int failures = 0;
  for (int nth = 1; nth < 40; ++nth) {
    const long live = failing_new::live_blocks();
    failing_new::fail_at(nth);
    FoundBands* b = find_bands_by_slope(line.data(), int(line.size()), params,
                                        options(BAND_SCALE_BY_RANGE | BAND_GAUSSIANS));
    failing_new::fail_at(0);
    if (!b) ++failures;
    free_found_bands(b);
    EXPECT_EQ(failing_new::live_blocks(), live) << nth;
  }
  EXPECT_GT(failures, 0);
}
