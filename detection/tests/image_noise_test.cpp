// The image's own noise and polarity: the noise of white noise on a sloping,
// humped background with spots in it, at 16 bits, at 12 bits and below one
// level (8-bit); a map that follows noise that grows with the level; noise
// shared by neighbouring pixels told from white noise, with the factor it
// puts on a spot's sum checked against a direct sum; the data's value step
// (8-bit data in 16-bit words, smoothed, with a background taken off) and
// the pixels a square mean shares its noise over, and a median's flat
// stretches on an 8-bit lattice read between its steps; and the polarity of
// light and dark spots, of crowded wide spots on a strong background, of a
// lone spot, and of noise alone. The selections the measures rest on answer
// what sorting would, on the runs that trouble a quickselect.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "detection/image_noise.h"
#include "detection/spot_polarity.h"
#include "detection/value_selection.h"
#include "testing/synthetic_gels.h"

namespace {

constexpr int kInW = 600, kInH = 500;

// A background with a slope and a hump, `spots` bright round spots, and
// noise of s.d. sd_at(level) from one generator.
template <class NoiseAt>
std::vector<uint16_t> in_image(double scale, int spots, NoiseAt sd_at, uint64_t seed = 1) {
  gvtest::SyntheticRandom rnd(seed);
  std::vector<double> v(std::size_t(kInW) * kInH);
  for (int y = 0; y < kInH; ++y)
    for (int x = 0; x < kInW; ++x) {
      const double dx = (x - 300.0) / 200, dy = (y - 250.0) / 150;
      v[std::size_t(y) * kInW + std::size_t(x)] = scale * (1000 + 2 * x + 800 * std::exp(-dx * dx - dy * dy));
    }
  for (int k = 0; k < spots; ++k)
    gvtest::synthetic_detail::paint(v, kInW, kInH,
                                    {rnd.uniform(20, kInW - 20), rnd.uniform(20, kInH - 20), 3, 3, scale * rnd.uniform(500, 5000)}, 4);
  std::vector<uint16_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    out[i] = uint16_t(std::clamp(std::lround(v[i] + sd_at(v[i]) * rnd.normal()), 0L, 65535L));
  return out;
}

TEST(ImageNoise, TheNoiseIsTheImagesOwnWhateverItsRangeOrDepth) {
  const struct Case {
    double scale, sd, tolerance;
  } cases[] = {{1.0, 30, 0.05}, {1.0 / 16, 30.0 / 16, 0.06}, {1.0 / 256, 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const std::vector<uint16_t> img = in_image(c.scale, 60, [&](double) { return c.sd; });
    NoiseMap map;
    map.mMeasure(img.data(), kInW, kInH, 128);
    if (c.sd > 0) {
      EXPECT_NEAR(map.mTypical(), c.sd, c.tolerance * c.sd);
      EXPECT_NEAR(image_noise_sd(img.data(), kInW, kInH), c.sd, c.tolerance * c.sd);
    } else {
      // Values rounded to a level or two hold the rounding's own noise,
      // 1 / sqrt(12), not nothing.
      EXPECT_NEAR(map.mTypical(), 0.29, 0.05);
    }
  }
  // Too small for second differences.
  const std::vector<uint16_t> tiny(4, 7);
  EXPECT_EQ(image_noise_sd(tiny.data(), 2, 2), 0.0);
}

TEST(ImageNoise, TheMapFollowsNoiseThatGrowsWithTheLevel) {
  // Shot noise: variance proportional to the value.
  const std::vector<uint16_t> img = in_image(1.0, 0, [](double v) { return std::sqrt(0.5 * v); });
  NoiseMap map;
  map.mMeasure(img.data(), kInW, kInH, 64);
  for (const auto& [x, y] : {std::pair<double, double>{40, 40}, {300, 250}, {560, 460}}) {
    SCOPED_TRACE(x);
    const double level = 1000 + 2 * x + 800 * std::exp(-std::pow((x - 300.0) / 200, 2) - std::pow((y - 250.0) / 150, 2));
    EXPECT_NEAR(map.mAt(x, y), std::sqrt(0.5 * level), 0.08 * std::sqrt(0.5 * level));
  }
  EXPECT_LT(map.mLowest(), map.mHighest());
}

TEST(ImageNoise, NoiseSharedByNeighboursIsToldFromWhiteNoise) {
  // White noise blurred by a Gaussian of s.d. 0.7 px and scaled back to s.d. 20.
  gvtest::SyntheticRandom rnd(4);
  std::vector<double> white(std::size_t(kInW) * kInH), blurred(white.size());
  for (double& w : white) w = rnd.normal();
  constexpr double c = 0.7;
  constexpr int r = 3;
  double k[2 * r + 1];
  for (int i = -r; i <= r; ++i) k[i + r] = std::exp(-i * i / (2 * c * c));
  for (int y = r; y < kInH - r; ++y)
    for (int x = r; x < kInW - r; ++x) {
      double a = 0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) a += k[i + r] * k[j + r] * white[std::size_t(y + j) * kInW + std::size_t(x + i)];
      blurred[std::size_t(y) * kInW + std::size_t(x)] = a;
    }
  double k2 = 0;
  for (int i = -r; i <= r; ++i) k2 += k[i + r] * k[i + r];
  const double norm = 20 / k2;  // s.d. 20 after the blur
  std::vector<uint16_t> correlated(white.size()), plain(white.size());
  for (std::size_t i = 0; i < white.size(); ++i) {
    correlated[i] = uint16_t(std::lround(5000 + norm * blurred[i]));
    plain[i] = uint16_t(std::lround(5000 + 20 * white[i]));
  }
  const NoiseCorrelation none = measure_noise_correlation(plain.data(), kInW, kInH, 0.95);
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(none.cy, 0);
  EXPECT_DOUBLE_EQ(none.mFilterFactor(3, 3), 1.0);
  const NoiseCorrelation shared = measure_noise_correlation(correlated.data(), kInW, kInH, 0.95);
  EXPECT_NEAR(shared.cx, c, 0.15);
  EXPECT_NEAR(shared.cy, c, 0.15);
  // The pixel noise from the second differences, corrected.
  NoiseMap map;
  map.mMeasure(correlated.data(), kInW, kInH, 128);
  EXPECT_NEAR(map.mTypical() * shared.mPixelFactor(), 20, 2.5);
  // The noise of a spot's sum: a Gaussian template of 1/e width 4 over the
  // noise, against the same sum over white noise of the same s.d.
  constexpr int kT = 10;
  double sum2 = 0, white2 = 0;
  int n = 0;
  for (int y = 30; y < kInH - 30; y += 25)
    for (int x = 30; x < kInW - 30; x += 25, ++n) {
      double a = 0, b = 0;
      for (int j = -kT; j <= kT; ++j)
        for (int i = -kT; i <= kT; ++i) {
          const double g = std::exp(-(i * i + j * j) / 16.0);
          a += g * (correlated[std::size_t(y + j) * kInW + std::size_t(x + i)] - 5000.0);
          b += g * (plain[std::size_t(y + j) * kInW + std::size_t(x + i)] - 5000.0);
        }
      sum2 += a * a;
      white2 += b * b;
    }
  EXPECT_NEAR(shared.mFilterFactor(4, 4), std::sqrt(sum2 / white2), 0.25 * std::sqrt(sum2 / white2)) << n << " sums";
}

// A 3 x 3 mean, rounded to the nearest value.
std::vector<uint16_t> in_mean3(const std::vector<uint16_t>& img) {
  std::vector<uint16_t> out(img);
  for (int y = 1; y + 1 < kInH; ++y)
    for (int x = 1; x + 1 < kInW; ++x) {
      int sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += img[std::size_t(y + j) * kInW + std::size_t(x + i)];
      out[std::size_t(y) * kInW + std::size_t(x)] = uint16_t(std::lround(sum / 9.0));
    }
  return out;
}

TEST(ImageNoise, TheValueStepIsTheSpacingOfTheValuesThatOccur) {
  constexpr double kEightBitStep = 257;
  auto scaled = [](std::vector<uint16_t> img, int factor) {
    for (uint16_t& v : img) v = uint16_t(v * factor);
    return img;
  };
  // An 8-bit gel below one level of noise, as its 16-bit gel image holds it.
  const std::vector<uint16_t> eight = scaled(in_image(1.0 / 256, 40, [](double) { return 0.1; }), 257);
  std::vector<uint16_t> eight_mean = in_mean3(eight);
  // A background taken off afterwards shifts the lattice slowly.
  std::vector<uint16_t> eight_mean_flat = eight_mean;
  for (int y = 0; y < kInH; ++y)
    for (int x = 0; x < kInW; ++x) {
      uint16_t& v = eight_mean_flat[std::size_t(y) * kInW + std::size_t(x)];
      v = uint16_t(std::max(0, int(v) - (x + y) / 40));
    }
  const struct Case {
    const char* what;
    std::vector<uint16_t> pixels;
    double step, tolerance;
  } cases[] = {
      {"16-bit", in_image(1.0, 60, [](double) { return 30.0; }), 1, 0},
      {"12-bit", in_image(1.0 / 16, 60, [](double) { return 30.0 / 16; }), 1, 0},
      {"12-bit smoothed", in_mean3(in_image(1.0 / 16, 60, [](double) { return 30.0 / 16; })), 1, 0},
      {"12-bit in the high bits", scaled(in_image(1.0 / 16, 60, [](double) { return 30.0 / 16; }), 16), 16, 0.5},
      {"8-bit", eight, kEightBitStep, 0.5},
      {"8-bit, 3 x 3 mean", eight_mean, kEightBitStep / 9, 0.5},
      {"8-bit, 3 x 3 mean, background off", eight_mean_flat, kEightBitStep / 9, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NoiseQuantisation q = measure_noise_quantisation(c.pixels.data(), kInW, kInH);
    EXPECT_NEAR(q.step, c.step, c.tolerance);
  }
  // Rounding to the 8-bit step, averaged over 9 pixels.
  NoiseQuantisation q;
  q.step = kEightBitStep / 9;
  EXPECT_NEAR(q.mRoundingSd(9), kEightBitStep / std::sqrt(12.0) / 3, 1e-9);
  EXPECT_NEAR(q.mRoundingSd(1), q.step / std::sqrt(12.0), 1e-9);
  EXPECT_NEAR(q.mContourRise(9), kEightBitStep, 1e-9);
  // Where every value occurs, the lattice before an average is not seen.
  q.step = 1;
  EXPECT_NEAR(q.mRoundingSd(9), 1 / std::sqrt(12.0), 1e-9);
  EXPECT_EQ(q.mContourRise(9), 9.0);
  // Too small for differences.
  const std::vector<uint16_t> tiny(1, 7);
  EXPECT_EQ(measure_noise_quantisation(tiny.data(), 1, 1).step, 1.0);
}

TEST(ImageNoise, TheSharedPixelsAreThoseASquareMeanAverages) {
  // White noise of s.d. 30 and its 3 x 3 mean: the lags' correlations sum
  // to the 9 pixels of the mean.
  const std::vector<uint16_t> plain = in_image(1.0, 0, [](double) { return 30.0; });
  const std::vector<uint16_t> mean = in_mean3(plain);
  const NoiseCorrelation white = measure_noise_correlation(plain.data(), kInW, kInH, 0.8);
  EXPECT_DOUBLE_EQ(white.mSharedPixels(), 1.0);
  const NoiseCorrelation shared =
      measure_noise_correlation_by_lags(mean.data(), kInW, kInH, measure_noise_correlation(mean.data(), kInW, kInH, 0.8));
  ASSERT_TRUE(shared.lags);
  EXPECT_NEAR(shared.mSharedPixels(), 9, 2);
}

// 3 x 3 median of a square window: each value one of its neighbours'.
std::vector<uint16_t> in_median3(const std::vector<uint16_t>& img) {
  std::vector<uint16_t> out(img);
  for (int y = 1; y + 1 < kInH; ++y)
    for (int x = 1; x + 1 < kInW; ++x) {
      std::array<uint16_t, 9> w{};
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) w[std::size_t(3 * (j + 1) + i + 1)] = img[std::size_t(y + j) * kInW + std::size_t(x + i)];
      std::nth_element(w.begin(), w.begin() + 4, w.end());
      out[std::size_t(y) * kInW + std::size_t(x)] = w[4];
    }
  return out;
}

TEST(ImageNoise, AMediansFlatStretchesAreReadBetweenTheLatticesSteps) {
  // An 8-bit scan whose noise is a third of a level, in 16-bit words, and
  // its 3 x 3 median: flat stretches a level apart, most second differences
  // 0, so that the noise map reads less than the plateaus' limit and the
  // lags, read by the value, find next to no noise. Read inside the
  // lattice's bins they find the pixels a level off, a good share of the
  // rounding.
  constexpr double kEightBitStep = 257;
  std::vector<uint16_t> eight = in_image(1.0 / 256, 0, [](double) { return 0.35; });
  for (uint16_t& v : eight) v = uint16_t(v * kEightBitStep);
  const std::vector<uint16_t> median = in_median3(eight);
  NoiseQuantisation q = measure_noise_quantisation(median.data(), kInW, kInH);
  ASSERT_NEAR(q.step, kEightBitStep, 1);
  NoiseMap map;
  map.mMeasure(median.data(), kInW, kInH, 128);
  EXPECT_LT(map.mTypical(), q.mPlateauNoise());
  const double rounding = q.mRoundingSd(1);
  const NoiseCorrelation blur = measure_noise_correlation(median.data(), kInW, kInH, 0.8);
  EXPECT_LT(measure_noise_correlation_by_lags(median.data(), kInW, kInH, blur).pixel_sd, 0.01 * rounding);
  const NoiseCorrelation flat = measure_noise_correlation_by_lags(median.data(), kInW, kInH, blur, q.step);
  ASSERT_TRUE(flat.lags);
  EXPECT_GT(flat.pixel_sd, 0.1 * rounding);
  EXPECT_LT(flat.pixel_sd, rounding);
  // Its values are the scan's: the rounding and its contours stay one
  // level's however far the noise is shared.
  q.ranked = true;
  EXPECT_NEAR(q.mRoundingSd(6), rounding, 1e-9);
  EXPECT_EQ(q.mContourRise(6), q.step);
}

// Runs a quickselect may stumble on: random, heavy with equal values, in
// order and reversed, a pipe organ, all equal, and short ones.
std::vector<std::vector<float>> in_selection_runs() {
  gvtest::SyntheticRandom rnd(11);
  std::vector<std::vector<float>> runs;
  for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(24), std::size_t(25),
                        std::size_t(64), std::size_t(1000), std::size_t(16384)}) {
    std::vector<float> random(n), few(n), sorted(n), reversed(n), organ(n), equal(n, 3.0f);
    for (std::size_t i = 0; i < n; ++i) {
      random[i] = float(rnd.normal());
      few[i] = float(std::floor(std::fabs(rnd.normal()) * 2));
      sorted[i] = float(i);
      reversed[i] = float(n - i);
      organ[i] = float(std::min(i, n - i));
    }
    for (auto* r : {&random, &few, &sorted, &reversed, &organ, &equal}) runs.push_back(*r);
  }
  return runs;
}

TEST(ValueSelection, TheValueIsTheOneSortingPutsThere) {
  for (const std::vector<float>& run : in_selection_runs()) {
    std::vector<float> sorted = run;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = run.size();
    for (std::size_t k : {std::size_t(0), n / 4, n / 2, n - 1}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " k " << k << " first " << run[0]);
      std::vector<float> v = run;
      EXPECT_EQ(select_kth_value(v.data(), n, k), sorted[k]);
      EXPECT_EQ(v[k], sorted[k]);
      std::sort(v.begin(), v.end());
      EXPECT_EQ(v, sorted);  // the same values, only reordered
    }
  }
}

TEST(ValueSelection, FourRunsOfSixteenRankedAtOnceAnswerAsOneByOne) {
  // Each run of 16 of the table beside three others of it, at every rank.
  std::vector<std::vector<float>> runs;
  for (const std::vector<float>& run : in_selection_runs())
    if (run.size() >= 16) runs.emplace_back(run.begin(), run.begin() + 16);
  ASSERT_GE(runs.size(), 4u);
  for (std::size_t first = 0; first + 4 <= runs.size(); ++first)
    for (int k = 0; k < 16; ++k) {
      float lanes[16][4], out[4];
      for (int i = 0; i < 16; ++i)
        for (int lane = 0; lane < 4; ++lane) lanes[i][lane] = runs[first + std::size_t(lane)][std::size_t(i)];
      select_kth_of_16_in_lanes(lanes, k, out);
      for (int lane = 0; lane < 4; ++lane) {
        std::vector<float> one = runs[first + std::size_t(lane)];
        EXPECT_EQ(out[lane], select_kth_value(one.data(), one.size(), std::size_t(k))) << "run " << first + lane << " k " << k;
      }
    }
}

TEST(ValueSelection, TheFoldedMedianOfCountedValuesIsTheSelectedOne) {
  // The median inside its value's bin, as read from the sorted values; the
  // noise's differences of integer data are counted by value, others (and
  // integers too large to count) selected.
  auto by_sorting = [](std::vector<float> v) {
    std::sort(v.begin(), v.end());
    const float k = v[v.size() / 2];
    bool integral = true;
    double below = 0, equal = 0;
    for (float x : v) {
      integral = integral && x == std::floor(x);
      below += x < k;
      equal += x == k;
    }
    if (!integral || k != std::floor(k)) return double(k);
    const double inside = (double(v.size()) / 2 - below) / equal;
    return k == 0 ? 0.5 * inside : k - 0.5 + inside;
  };
  gvtest::SyntheticRandom rnd(5);
  const struct Case {
    const char* what;
    double scale, offset;
    bool integral;
  } cases[] = {
      {"below a level", 0.3, 0, true},  {"a few levels", 4, 0, true},     {"hundreds", 300, 0, true},
      {"above the counts", 1, 5000, true}, {"straddling them", 3000, 2000, true}, {"fractions", 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(4000)}) {
      std::vector<float> v(n);
      for (float& x : v) {
        const double d = c.offset + std::fabs(rnd.normal()) * c.scale;
        x = float(c.integral ? std::round(d) : d);
      }
      std::vector<float> work = v;
      EXPECT_EQ(noise_interpolated_median(work), by_sorting(v)) << "n " << n;
    }
  }
  std::vector<float> negative = {-3, 1, 2, -1, 0};
  EXPECT_EQ(noise_interpolated_median(negative), by_sorting({-3, 1, 2, -1, 0}));
}

TEST(SpotPolarity, TheSpotsSideIsToldFromTheImage) {
  auto dark = [](std::vector<uint16_t> v) {
    for (uint16_t& p : v) p = uint16_t(65535 - p);
    return v;
  };
  const std::vector<uint16_t> light = in_image(1.0, 60, [](double) { return 30.0; });
  const SpotPolarityDecision l = decide_spot_polarity(light.data(), kInW, kInH, 30);
  EXPECT_FALSE(l.dark);
  EXPECT_TRUE(l.from_tails);
  const SpotPolarityDecision d = decide_spot_polarity(dark(light).data(), kInW, kInH, 30);
  EXPECT_TRUE(d.dark);
  EXPECT_TRUE(d.from_tails);
  // One lone spot is enough.
  const std::vector<uint16_t> lone = in_image(1.0, 1, [](double) { return 30.0; });
  EXPECT_FALSE(decide_spot_polarity(lone.data(), kInW, kInH, 30).dark);
  EXPECT_TRUE(decide_spot_polarity(dark(lone).data(), kInW, kInH, 30).dark);
  // Crowded wide spots over a strong hump: the gaps between them and the
  // hump's flanks lie below their surroundings too, by less.
  gvtest::SyntheticRandom rnd(9);
  std::vector<double> v(std::size_t(kInW) * kInH);
  for (int y = 0; y < kInH; ++y)
    for (int x = 0; x < kInW; ++x)
      v[std::size_t(y) * kInW + std::size_t(x)] = 2000 + 10000 * std::exp(-std::pow((x - 150.0) / 180, 2) - std::pow((y - 350.0) / 480, 2));
  for (int k = 0; k < 60; ++k)
    gvtest::synthetic_detail::paint(v, kInW, kInH,
                                    {rnd.uniform(40, kInW - 40), rnd.uniform(40, kInH - 40), rnd.uniform(8, 14), rnd.uniform(8, 14),
                                     rnd.uniform(300, 20000)},
                                    4);
  std::vector<uint16_t> crowded(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) crowded[i] = uint16_t(std::lround(v[i] + rnd.uniform(0, 100)));
  EXPECT_FALSE(decide_spot_polarity(crowded.data(), kInW, kInH, 29).dark);
  EXPECT_TRUE(decide_spot_polarity(dark(crowded).data(), kInW, kInH, 29).dark);
  // Background and noise alone decide nothing from the spots' side.
  const std::vector<uint16_t> noise = in_image(1.0, 0, [](double) { return 30.0; });
  EXPECT_FALSE(decide_spot_polarity(noise.data(), kInW, kInH, 30).from_tails);
}

}  // namespace
