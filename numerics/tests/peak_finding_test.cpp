/*
 * Runs CProfile::FindPeaks and CProfile::FitGaussians on synthetic lines whose peaks are known,
 * and compares the results with those peaks or with SciPy's curve_fit. The helpers find and refine
 * turn the raw output pointers of the two methods into owned profiles, so the tests read results
 * without freeing them. A test builds its data with from, gives trial peaks to refine, and checks
 * the error code before it reads any fitted value. Where SciPy is used, every fit of our own comes
 * first and all cases go to the script in one call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "numerics/profile.h"
#include "numerics/tests/python_reference.h"
#include "numerics/tests/synthetic.h"

namespace {

// The last index is inclusive, so 140 values with first = -5 cover -5..134, and sample i of v sits
// at index first + i. Expected positions in the tests must be shifted by the same first.
CProfile from(const std::vector<double>& v, int first = 0) {
  CProfile p(first, first + static_cast<int>(v.size()) - 1);
  for (std::size_t i = 0; i < v.size(); ++i) p[first + static_cast<int>(i)] = v[i];
  return p;
}

// Owns the three output profiles of one search. The pointers stay null when no peak was found, so
// check found before dereferencing them.
struct Peaks {
  std::unique_ptr<CProfile> positions, heights, widths;
  unsigned char found = 0;
};

// The outputs start as null and are taken over only after the call returns. A CError is not caught
// here, which is why the failure test calls FindPeaks directly.
Peaks find(const CProfile& p, double percent, double maxWidth) {
  CProfile *a = nullptr, *b = nullptr, *c = nullptr;
  Peaks r;
  p.FindPeaks(&a, &b, &c, &r.found, percent, maxWidth);
  r.positions.reset(a);
  r.heights.reset(b);
  r.widths.reset(c);
  return r;
}

// Result of one refinement. The profiles can be set even when code reports a failure, because a
// failed fit hands back its trial values.
struct Refined {
  std::unique_ptr<CProfile> positions, heights, widths;
  int code = -1;  // -1: no failure
};

// Trial values go in as positions, heights, widths, each with a flag that is 1 to fit that kind
// and 0 to hold it. A CError is turned into r.code instead of leaving the helper, so callers must
// test code themselves.
Refined refine(const CProfile& data, const CProfile& p, const CProfile& h, const CProfile& w,
               double tolerance = 0.001, int fitP = 1, int fitH = 1, int fitW = 1) {
  CProfile *a = nullptr, *b = nullptr, *c = nullptr;
  Refined r;
  try {
    data.FitGaussians(&p, fitP, &h, fitH, &w, fitW, &a, &b, &c, tolerance);
  } catch (const CError& e) {
    r.code = e.code;
    EXPECT_STREQ(e.text, "FitGaussians() in CProfile");
  }
  // Ownership is taken after the catch block, so the profiles produced by a failed fit are kept
  // and released as well.
  r.positions.reset(a);
  r.heights.reset(b);
  r.widths.reset(c);
  return r;
}

TEST(FindPeaksTest, MonotoneProfileHasNoPeak) {
  Peaks r = find(from({1, 2, 3, 4, 5, 6, 7}), 10, 100);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.positions, nullptr);
  EXPECT_EQ(r.widths, nullptr);
}

TEST(FindPeaksTest, TooShortOrAllZeroHeightsFail) {
  for (const std::vector<double>& v : {std::vector<double>{1, 2}, std::vector<double>{0, 0, 0, 0, 0}}) {
    CProfile *a = nullptr, *b = nullptr, *c = nullptr;
    // Starts at 1 so that the check for 0 below proves FindPeaks resets the count before it
    // throws.
    unsigned char found = 1;
    try {
      // The all-zero line has a candidate (flat slope then a fall is not one,
      // so use a profile whose only peak has height 0 at its top).
      CProfile p = from(v);
      // Replaces the zeros by -4, -1, 0, -1, -4: a true rise and fall whose top, at index 2, has
      // height 0.
      if (v.size() == 5) {
        p[0] = -4;
        p[1] = -1;
        p[2] = 0;
        p[3] = -1;
        p[4] = -4;
      }
      p.FindPeaks(&a, &b, &c, &found, 10, 100);
      ADD_FAILURE() << "no CError for " << v.size() << " values";
    } catch (const CError& e) {
      EXPECT_EQ(e.code, 4);
      EXPECT_STREQ(e.text, "FindPeaks() in CProfile");
    }
    EXPECT_EQ(found, 0);
    EXPECT_EQ(a, nullptr);
  }
}

TEST(FindPeaksTest, SlopedBackgroundNoiseAndThreshold) {
  const std::vector<synth::Peak> truth = {{400, 30, 4}, {250, 70, 6}, {40, 110, 3}};
  // The line starts at index -5, so the peak centred on sample 30 is expected at index 25, and
  // likewise 70 at 65 and 110 at 105.
  CProfile p = from(synth::line(140, truth, 100, 0.8, 3.0, 11), -5);
  // Noise breaks the slope runs into many small candidates; their scores
  // stay below a quarter of the strongest, so 30 per cent keeps the three
  // real peaks.
  Peaks r = find(p, 30, 100);
  ASSERT_EQ(r.found, 1);
  ASSERT_EQ(r.positions->mCount(), 3);
  EXPECT_EQ(r.positions->mFirst(), 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((*r.positions)[k + 1], truth[k].centre - 5, 2) << k;
  // The height includes the background under the peak: 400 + 100 + 0.8 * 30 = 524, not the bare
  // 400.
  EXPECT_NEAR((*r.heights)[1], 400 + 100 + 0.8 * 30, 35);  // the top may be off by one sample
  EXPECT_GT((*r.widths)[1], 1);
  EXPECT_LT((*r.widths)[1], 40);

  // Without noise the slope runs span the peaks.
  Peaks clean = find(from(synth::line(140, truth, 100, 0.8), -5), 30, 100);
  ASSERT_EQ(clean.positions->mCount(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ((*clean.positions)[k + 1], truth[k].centre - 5) << k;
  EXPECT_NEAR((*clean.widths)[1], 28 / 3.0, 1e-12);

  // The same line with maxWidth 1.5: each width is cut to exactly that limit, while the peaks
  // themselves are still reported.
  Peaks capped = find(from(synth::line(140, truth, 100, 0.8), -5), 30, 1.5);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ((*capped.widths)[k], 1.5);
}

TEST(FindPeaksTest, FullThresholdKeepsAllTies) {
  // Both peaks have the same height and width, so at 100 per cent each one equals the strongest.
  // The threshold has to accept equality, or neither would survive.
  std::vector<double> v = synth::line(80, {{100, 20, 4}, {100, 60, 4}});
  Peaks r = find(from(v), 100, 100);
  ASSERT_EQ(r.positions->mCount(), 2);
  EXPECT_EQ((*r.positions)[1], 20);
  EXPECT_EQ((*r.positions)[2], 60);
  EXPECT_DOUBLE_EQ((*r.heights)[1], 100);
}

TEST(FitGaussiansTest, OverlappingNoisyPeaksAreRefined) {
  const std::vector<synth::Peak> truth = {{300, 40, 6}, {180, 52, 5}};
  CProfile data = from(synth::line(100, truth, 0, 0, 2.0, 5), 1);
  // Trial values are one to two samples and up to about a tenth in height away from the truth,
  // which in data indices is centres 41 and 53. The trial profiles themselves are numbered from 1,
  // one entry per peak.
  CProfile p = from({42, 50}, 1), h = from({280, 200}, 1), w = from({5, 5}, 1);
  Refined r = refine(data, p, h, w);
  ASSERT_EQ(r.code, -1);
  EXPECT_STREQ(r.positions->mName(), "refined positions");
  EXPECT_STREQ(r.heights->mName(), "refined heights");
  EXPECT_STREQ(r.widths->mName(), "refined widths");
  for (int k = 0; k < 2; ++k) {
    // x of the data runs from its first index 1, so centres shift by one.
    EXPECT_NEAR((*r.positions)[k + 1], truth[k].centre + 1, 0.1) << k;
    EXPECT_NEAR((*r.widths)[k + 1], truth[k].width, 0.03 * truth[k].width) << k;
    EXPECT_NEAR((*r.heights)[k + 1], truth[k].height, 0.03 * truth[k].height) << k;
  }
}

TEST(FitGaussiansTest, FixedKindsStayAndNegativeWidthComesBackPositive) {
  CProfile data = from(synth::line(60, {{100, 30, 5}}));
  // Flags 0, 1, 1 hold the position only. It must come back as exactly 28 although the data peak
  // is at 30, while height and width adapt around it.
  Refined fixed = refine(data, from({28}, 1), from({90}, 1), from({6}, 1), 0.001, 0, 1, 1);
  ASSERT_EQ(fixed.code, -1);
  EXPECT_EQ((*fixed.positions)[1], 28.0);
  // A width of -6 describes the same curve as 6, so the fit can settle on the negative root. The
  // result is still expected as +5.
  Refined negative = refine(data, from({29}, 1), from({90}, 1), from({-6}, 1));
  ASSERT_EQ(negative.code, -1);
  EXPECT_NEAR((*negative.widths)[1], 5.0, 1e-6);
  EXPECT_NEAR((*negative.positions)[1], 30.0, 1e-6);
}

TEST(FitGaussiansTest, FailuresReturnTheTrialValuesUnderFailureNames) {
  struct Row {
    const char* what;
    std::vector<double> data;
    std::vector<double> widths;
    double tolerance;
  } rows[] = {
      {"four values", {1, 3, 5, 3}, {2}, 0.001},
      {"zero tolerance", synth::line(30, {{10, 15, 3}}), {2}, 0.0},
      {"two widths for one peak", synth::line(30, {{10, 15, 3}}), {2, 3}, 0.001},
      // A zero width makes every chi-square NaN: the step bound or the
      // singular system ends the fit.
      {"zero width", synth::line(30, {{10, 15, 3}}), {0}, 0.001},
  };
  for (const Row& row : rows) {
    CProfile data = from(row.data);
    CProfile p = from({15}, 1), h = from({9}, 1), w = from(row.widths, 1);
    Refined r = refine(data, p, h, w, row.tolerance);
    EXPECT_EQ(r.code, 4) << row.what;
    // Stops the test before the names below are read through a null pointer.
    ASSERT_NE(r.positions, nullptr) << row.what;
    EXPECT_STREQ(r.positions->mName(), "failed refinement, returning trial Positions");
    EXPECT_STREQ(r.heights->mName(), "failed refinement, returning trial Heights");
    EXPECT_STREQ(r.widths->mName(), "failed refinement, returning trial Widths");
    EXPECT_EQ((*r.positions)[1], 15.0) << row.what;
    // Only the first width is compared, which is enough to show that the trial widths come back
    // unchanged, also in the row that passes two of them.
    EXPECT_EQ((*r.widths)[1], row.widths[0]) << row.what;
  }
}

// A narrow peak sampled 12 times: from this trial the first steps overshoot
// and are refused, which must not pass for convergence.
TEST(FitGaussiansTest, RefusedStepsDoNotEndTheFit) {
  // The twelve samples lie at -46..-35, so the peak at -40 is well inside, but with a width of
  // 1.05 only a few samples carry its shape.
  const int first = -46;
  const synth::Peak truth = {1102, -40.0, 1.05};
  std::vector<double> x;
  for (int i = 0; i < 12; ++i) x.push_back(first + i);
  struct Row {
    double sigma;
    uint32_t seed;
  } rows[] = {{0.0, 1}, {14.0, 3}, {14.0, 8}};
  std::vector<pyref::Case> cases;
  std::vector<std::vector<double>> ours;
  for (const Row& row : rows) {
    synth::Noise noise(row.seed);
    std::vector<double> y;
    for (double xi : x) y.push_back(synth::gaussians(xi, {truth}) + noise(row.sigma));
    // The trial centre is about one width to the left of the true one, while height and width are
    // already close.
    Refined r = refine(from(y, first), from({-40.99}, 1), from({1025.9}, 1), from({1.074}, 1));
    ASSERT_EQ(r.code, -1) << row.sigma;
    // Stored as height, position, width, the same order as p0 below, so that entry j of our row
    // and of SciPy's row mean the same parameter.
    ours.push_back({(*r.heights)[1], (*r.positions)[1], (*r.widths)[1]});
    // Only the row without noise can be held to the true parameters; the noisy rows have their
    // optimum elsewhere and are judged against SciPy.
    if (row.sigma == 0.0) {
      EXPECT_NEAR(ours.back()[0], truth.height, 1e-6);
      EXPECT_NEAR(ours.back()[1], truth.centre, 1e-9);
      EXPECT_NEAR(ours.back()[2], truth.width, 1e-9);
    }
    cases.push_back({{{"x", x}, {"y", y}, {"p0", {1025.9, -40.99, 1.074}}}, {}});
  }
  // Started on the exact optimum every step is refused: that is a fit at
  // its minimum, not one that fails to converge.
  {
    // The trial equals the truth and the data carry no noise, so no step can lower chi-square. The
    // width must return bit for bit, which shows that no refused step leaked into the result.
    std::vector<double> y;
    for (double xi : x) y.push_back(synth::gaussians(xi, {truth}));
    Refined r = refine(from(y, first), from({truth.centre}, 1), from({truth.height}, 1),
                       from({truth.width}, 1));
    ASSERT_EQ(r.code, -1);
    EXPECT_EQ((*r.widths)[1], truth.width);
  }
  // Comes after the checks that need no Python, since GTEST_SKIP leaves the test at this point.
  pyref::Result ref = pyref::run("curve_fit", cases);
  if (!ref.available) GTEST_SKIP() << ref.reason;
  // A reason together with available set means that the script failed or gave too few rows.
  // Stopping here keeps ref.rows[c] within bounds.
  ASSERT_TRUE(ref.reason.empty()) << ref.reason;
  for (std::size_t c = 0; c < ours.size(); ++c) {
    ASSERT_EQ(ref.rows[c].size(), 3u);
    // The tolerance of 0.001 on a chi-square in the thousands leaves the
    // parameters a few parts in a million from SciPy's.
    for (std::size_t j = 0; j < 3; ++j) {
      // SciPy may land on the negative width of the same curve.
      const double expected = j == 2 ? std::fabs(ref.rows[c][j]) : ref.rows[c][j];
      EXPECT_NEAR(ours[c][j], expected, 1e-5 * std::fabs(expected))
          << "case " << c << " parameter " << j;
    }
  }
}

// The refinement must reach the least-squares optimum SciPy finds from the
// same starting values.
TEST(FitGaussiansTest, AgreesWithScipyCurveFit) {
  struct Row {
    std::vector<synth::Peak> truth, start;
    double sigma;
  } rows[] = {
      {{{100, 20, 4}}, {{90, 22, 5}}, 2.0},
      {{{1000, 31.7, 2.5}}, {{800, 30, 4}}, 30.0},
      {{{300, 40, 6}, {180, 52, 5}}, {{280, 42, 5}, {200, 50, 5}}, 3.0},
      {{{50, 15, 3}, {80, 30, 4}, {60, 45, 5}}, {{45, 14, 4}, {70, 31, 4}, {55, 44, 4}}, 1.0},
  };
  std::vector<pyref::Case> cases;
  std::vector<std::vector<double>> ours;
  for (std::size_t c = 0; c < std::size(rows); ++c) {
    const Row& row = rows[c];
    // Each case has its own fixed seed, 100 to 103, so adding a row at the end leaves the noise of
    // the earlier ones as it was.
    std::vector<double> y = synth::line(64, row.truth, 0, 0, row.sigma, 100 + static_cast<uint32_t>(c));
    std::vector<double> x(64), p0;
    for (int i = 0; i < 64; ++i) x[i] = i;
    const int k = static_cast<int>(row.start.size());
    CProfile p(1, k), h(1, k), w(1, k);
    // The start list counts from 0 and the trial profiles from 1. p0 is filled peak by peak as
    // height, centre, width, giving 9 numbers for the three-peak row.
    for (int j = 0; j < k; ++j) {
      p[j + 1] = row.start[j].centre;
      h[j + 1] = row.start[j].height;
      w[j + 1] = row.start[j].width;
      p0.insert(p0.end(), {row.start[j].height, row.start[j].centre, row.start[j].width});
    }
    // Far tighter than the default 0.001, so the fit runs on until its parameters can be compared
    // to 1e-5.
    Refined r = refine(from(y), p, h, w, 1e-9);
    ASSERT_EQ(r.code, -1) << c;
    std::vector<double> fitted;
    for (int j = 1; j <= k; ++j)
      fitted.insert(fitted.end(), {(*r.heights)[j], (*r.positions)[j], (*r.widths)[j]});
    ours.push_back(fitted);
    cases.push_back({{{"x", x}, {"y", y}, {"p0", p0}}, {}});
  }
  pyref::Result ref = pyref::run("curve_fit", cases);
  if (!ref.available) GTEST_SKIP() << ref.reason;
  ASSERT_TRUE(ref.reason.empty()) << ref.reason;
  for (std::size_t c = 0; c < ours.size(); ++c) {
    ASSERT_EQ(ref.rows[c].size(), ours[c].size()) << c;
    // The absolute value matters for the widths, whose sign SciPy leaves open; the centres and
    // heights of these cases are positive anyway. The added 1e-7 keeps the bound above zero for
    // small parameters.
    for (std::size_t j = 0; j < ours[c].size(); ++j)
      EXPECT_NEAR(ours[c][j], std::fabs(ref.rows[c][j]), 1e-5 * std::fabs(ref.rows[c][j]) + 1e-7)
          << "case " << c << " parameter " << j;
  }
}

}  // namespace
