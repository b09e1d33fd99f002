/*
 * Checks straight-line fits, the filling of gaps in a row of samples, and slopes taken over a
 * sliding window. Most expected values follow from lines and parabolas whose slopes can be worked
 * out by hand. The larger fits are compared with NumPy instead: each data set is fitted here
 * first, its result and its input are stored under the same index, and one reference run then
 * answers for all of them.
 */
#include "numerics/line_fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numerics/tests/python_reference.h"
#include "numerics/tests/synthetic.h"

namespace {

TEST(LinearFitTest, SpecialCases) {
  double slope = -1, intercept = -1, r = -1;
  // One point fixes no slope, so the fit is the horizontal line through it, with a correlation of
  // 1.
  const float x1[] = {3}, y1[] = {7};
  EXPECT_EQ(linear_fit_f(x1, y1, 1, &slope, &intercept, &r), 0);
  EXPECT_EQ(slope, 0.0);
  EXPECT_EQ(intercept, 7.0);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(linear_fit_f(x1, y1, 0, &slope, &intercept, &r), -1);
  EXPECT_EQ(linear_fit_f(nullptr, y1, 1, &slope, &intercept, &r), -1);

  const float same[] = {2, 2, 2}, ys[] = {1, 5, 9};
  // Equal x values allow no finite slope. The call fails but still writes its outputs, so a caller
  // has to look at the return value.
  EXPECT_EQ(linear_fit_f(same, ys, 3, &slope, &intercept, &r), -1);
  EXPECT_EQ(slope, 3.4028234663852886e38);
  EXPECT_EQ(intercept, 0.0);

  const float x[] = {0, 1, 2, 3}, up[] = {1, 3, 5, 7}, down[] = {7, 5, 3, 1}, flat[] = {4, 4, 4, 4};
  ASSERT_EQ(linear_fit_f(x, up, 4, &slope, &intercept, &r), 0);
  EXPECT_NEAR(slope, 2, 1e-12);
  EXPECT_NEAR(intercept, 1, 1e-12);
  EXPECT_NEAR(r, 1, 1e-12);
  ASSERT_EQ(linear_fit_f(x, down, 4, &slope, &intercept, &r), 0);
  EXPECT_NEAR(r, -1, 1e-12);
  // With no spread in y the correlation would be 0 divided by 0; it is defined as 0.
  ASSERT_EQ(linear_fit_f(x, flat, 4, &slope, &intercept, &r), 0);
  EXPECT_EQ(r, 0.0);

  float fs = 0, fi = 0;
  ASSERT_EQ(linear_fit_ff(x, up, 4, &fs, &fi), 0);
  EXPECT_FLOAT_EQ(fs, 2);
  EXPECT_EQ(linear_fit_pairs({}, &slope, &intercept, &r), -1);
  // The slope pointer is required, whereas the correlation may be left out, as the next call
  // shows.
  EXPECT_EQ(linear_fit_pairs({{0, 1}, {1, 3}}, nullptr, &intercept, &r), -1);
  ASSERT_EQ(linear_fit_pairs({{0, 1}, {2, 5}, {4, 9}}, &slope, &intercept, nullptr), 0);
  EXPECT_NEAR(slope, 2, 1e-12);
}

TEST(LinearFitTest, AgreesWithNumpyPolyfit) {
  // Spread-out values, and log10 quantities that lie close together (a
  // scatter plot of gels whose spots are all near 1e6 with 0.1 % spread),
  // where sums of raw squares lose five or six digits to cancellation.
  struct Data {
    std::vector<float> x, y;
  };
  std::vector<Data> data;
  synth::Noise noise(3);
  for (int c = 0; c < 5; ++c) {
    // Gives 5, 22, 39, 56 and 73 points.
    const int n = 5 + 17 * c;
    Data d;
    for (int i = 0; i < n; ++i) {
      d.x.push_back(static_cast<float>(0.37 * i * i - 3 * c + noise(0.2)));
      d.y.push_back(static_cast<float>(-1.5 * d.x.back() + 40 + noise(3.0 + c)));
    }
    data.push_back(d);
  }
  for (const int n : {2000, 10000}) {
    Data d;
    for (int i = 0; i < n; ++i) {
      // A change of 0.1 % moves the logarithm by only about 0.0004, so the x values crowd around 6
      // and the y values around 6.3.
      const double a = 1e6 * (1 + noise(0.001));
      d.x.push_back(static_cast<float>(std::log10(a)));
      d.y.push_back(static_cast<float>(std::log10(2 * a * (1 + noise(0.001)))));
    }
    data.push_back(d);
  }
  std::vector<pyref::Case> cases;
  std::vector<std::vector<double>> ours;
  for (const Data& d : data) {
    double slope, intercept, r;
    ASSERT_EQ(linear_fit_f(d.x.data(), d.y.data(), unsigned(d.x.size()), &slope, &intercept, &r), 0);
    ours.push_back({slope, intercept, r});
    // Widening a float to double is exact, so NumPy fits the very numbers that were fitted here.
    cases.push_back({{{"x", std::vector<double>(d.x.begin(), d.x.end())},
                      {"y", std::vector<double>(d.y.begin(), d.y.end())}},
                     {}});
  }
  pyref::Result ref = pyref::run("polyfit", cases);
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_TRUE(ref.reason.empty()) << ref.reason;
  for (std::size_t c = 0; c < ours.size(); ++c)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(ours[c][k], ref.rows[c][k], 1e-9 * (1 + std::fabs(ref.rows[c][k])))
          << "case " << c << " value " << k;
}

TEST(InterpolateTest, FillsGapsAndEnds) {
  // 0 marks a missing sample. The gap between 2 at index 1 and 8 at index 4 rises by 6 / 3 = 2 a
  // place, giving 4 and 6. With the last argument 0 the ends stay missing.
  std::vector<float> v = {0, 2, 0, 0, 8, 0};
  EXPECT_EQ(interpolate_f(v.data(), 6, 0.0f, 0), 0);
  EXPECT_EQ(v, (std::vector<float>{0, 2, 4, 6, 8, 0}));

  // Present values 1 at index 2 and 5 at index 4: the line 2x - 3 gives the
  // ends -3 and 9, reached on straight ramps from the nearest present value.
  std::vector<float> e = {-1, -1, 1, -1, 5, -1, -1};
  EXPECT_EQ(interpolate_f(e.data(), 7, -1.0f, 1), 0);
  const float expected[] = {-3, -1, 1, 3, 5, 7, 9};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(e[i], expected[i], 1e-5) << i;

  // A single present value gives no line to extend, so it is repeated everywhere.
  std::vector<float> single = {9, 9, 4, 9};
  EXPECT_EQ(interpolate_f(single.data(), 4, 9.0f, 1), 0);
  EXPECT_EQ(single, (std::vector<float>{4, 4, 4, 4}));

  std::vector<float> none = {5, 5};
  // With nothing present the call fails and sets the row to zeros rather than leaving the marker
  // in it.
  EXPECT_EQ(interpolate_f(none.data(), 2, 5.0f, 1), -1);
  EXPECT_EQ(none, (std::vector<float>{0, 0}));
  EXPECT_EQ(interpolate_f(none.data(), 0, 5.0f, 1), -1);
}

TEST(SlidingSlopeTest, WindowsAndEnds) {
  // v = k^2: the least-squares slope of a centred window of squares is 2j.
  std::vector<uint16_t> sq(20);
  std::vector<float> sqf(20);
  // The largest square, 361, is exact in both types, so the two variants must agree to the last
  // bit.
  for (int k = 0; k < 20; ++k) sqf[k] = sq[k] = static_cast<uint16_t>(k * k);
  std::vector<float> s(20), sf(20);
  ASSERT_EQ(sliding_slope_s(s.data(), sq.data(), 20, 5), 0);
  ASSERT_EQ(sliding_slope_f(sf.data(), sqf.data(), 20, 5), 0);
  EXPECT_EQ(s, sf);
  // A window of 5 first fits around index 2 and last around index 17. The samples before and after
  // take the slopes found there, 4 and 34.
  for (int j = 0; j <= 2; ++j) EXPECT_NEAR(s[j], 4, 1e-4) << j;
  for (int j = 3; j <= 17; ++j) EXPECT_NEAR(s[j], 2 * j, 1e-3) << j;
  for (int j = 18; j < 20; ++j) EXPECT_NEAR(s[j], 34, 1e-3) << j;

  // An even window leans right: samples j-1 .. j+2 centre on j + 0.5.
  ASSERT_EQ(sliding_slope_s(s.data(), sq.data(), 20, 4), 0);
  // The slope is 2 * (j + 0.5) = 2j + 1: 3 at index 1 and 21 at index 10. Index 17 has the last
  // full window, samples 16 to 19, and its 35 is carried to the end.
  EXPECT_NEAR(s[1], 3, 1e-4);
  EXPECT_NEAR(s[0], 3, 1e-4);
  EXPECT_NEAR(s[10], 21, 1e-3);
  EXPECT_NEAR(s[17], 35, 1e-3);
  EXPECT_NEAR(s[19], 35, 1e-3);

  // A window needs at least two samples and no more than there are. After the refusals s[5], which
  // was 11, reads 0, so old slopes don't linger.
  EXPECT_EQ(sliding_slope_s(s.data(), sq.data(), 20, 1), -1);
  EXPECT_EQ(sliding_slope_s(s.data(), sq.data(), 20, 21), -1);
  EXPECT_EQ(s[5], 0.0f);
  // Only one window position fits, so every sample gets the same slope.
  ASSERT_EQ(sliding_slope_s(s.data(), sq.data(), 20, 20), 0);
  EXPECT_EQ(s[0], s[19]);
}

}  // namespace

TEST(CurveLocalSlope, QuadraticCurveGivesItsDerivativeAndTheEndsTheNearestSlope) {
  // Over a window centred on an index the least-squares slope of a
  // quadratic is its derivative there: 2 * 0.5 * i + 3.
  constexpr int kCount = 30, kWindow = 11;
  std::vector<float> curve(kCount), slope(kCount);
  for (int i = 0; i < kCount; ++i) curve[std::size_t(i)] = float(0.5 * i * i + 3 * i + 1);
  ASSERT_EQ(curve_local_slope(slope.data(), curve.data(), kCount, kWindow), 0);
  // Half a window is 5 samples, so full windows are centred on indices 5 to 24, with slopes from 8
  // to 27. The five samples at either end repeat the nearest of these.
  for (int i = 5; i < kCount - 5; ++i) EXPECT_NEAR(slope[std::size_t(i)], i + 3.0, 1e-3) << i;
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(slope[std::size_t(i)], slope[5]);
  for (int i = kCount - 5; i < kCount; ++i) EXPECT_FLOAT_EQ(slope[std::size_t(i)], slope[kCount - 6]);
  // Five samples can't fill a window of 11.
  EXPECT_EQ(curve_local_slope(slope.data(), curve.data(), 5, kWindow), -1);
}
