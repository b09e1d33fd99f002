// The ratio histogram, its Gaussian fit beside scipy.stats.norm.fit, and the
// log-ratio panel driven headless over an experiment whose sample channel
// has known volume ratios to its standard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/histogram_plot.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "quantities/multiplex_gels.h"
#include "quantities/ratio_histogram.h"
#include "quantities/tests/pixel_ratio_reference.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/test_output.h"
#include "window/commands/keysyms.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"

using qtest::member_id;

namespace {

// The fixed seed gives the same draws on each run. Another standard library may turn the same seed
// into other values, so the tests compare with tolerances or with a reference computed from the
// same values.
std::vector<double> normal_values(int n, double mean, double sd, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(mean, sd);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& x : v) x = d(rng);
  return v;
}

// Values at or beyond the limits are left out, because mAdd is meant for values that have a bin
// and mBinOf throws for those outside.
RatioHistogram histogram_of(const std::vector<double>& values) {
  RatioHistogram h(kRatioLogMinimum, kRatioLogMaximum, kRatioBins);
  for (double x : values)
    if (x > kRatioLogMinimum && x < kRatioLogMaximum) h.mAdd(x, 1);
  return h;
}

}  // namespace

// The 500 bins over -1 to 1 are 0.004 wide, and a value's bin is its distance from the minimum in
// bin widths, rounded down: 0.999 lies 1.999 above it, 499.75 widths, so bin 499. The maximum
// itself would come to 500 and is held in the last bin. NaN compares false with both limits, so a
// plain "below or above" check would let it through; it has to throw too.
TEST(RatioHistogram, BinsOfValuesAndTheirLimits) {
  struct Case {
    double value;
    int bin;             // -1: throws
    const char* thrown;  // its text
  } cases[] = {
      {-1.0, 0, nullptr},   {0.0, 250, nullptr},    {1.0, 499, nullptr},  {0.999, 499, nullptr},
      {-0.996, 1, nullptr}, {-1.0001, -1, kRatioValueOutOfRange},        {1.0001, -1, kRatioValueOutOfRange},
      {std::nan(""), -1, kRatioValueOutOfRange},
  };
  RatioHistogram h(kRatioLogMinimum, kRatioLogMaximum, kRatioBins);
  for (const Case& c : cases) {
    if (c.bin >= 0) {
      EXPECT_EQ(h.mBinOf(c.value), c.bin) << c.value;
      continue;
    }
    // Caught by hand, not with EXPECT_THROW, because the text of the exception is checked as well.
    try {
      h.mBinOf(c.value);
      ADD_FAILURE() << c.value << " was given a bin";
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), c.thrown) << c.value;
    }
  }
  // Counts add up within a bin, 3 + 1 = 4, and the profile is indexed by bin number, not by ratio.
  h.mAdd(0.0, 3);
  h.mAdd(0.0, 1);
  EXPECT_EQ(h.mHighestCount(), 4);
  const CProfile p = h.mToProfile();
  EXPECT_EQ(p.mFirst(), 0);
  EXPECT_EQ(p.mLast(), 499);
  EXPECT_EQ(p[250], 4.0);
}

// The reference fits the raw values while the histogram fit sees only counts per bin, so the two
// agree closely but not exactly. The mean may differ by 0.002, half a bin, and the deviation by 5
// percent.
TEST(RatioHistogram, FitMatchesScipyNormFit) {
  const std::vector<double> values = normal_values(3000, 0.1, 0.05, 11);
  const pixref::Result ref = pixref::run("normfit", {{{"values", values}}});
  PIXREF_REQUIRE(ref);
  ASSERT_EQ(ref.rows.size(), 1u);
  ASSERT_EQ(ref.rows[0].size(), 2u);
  const double mean = ref.rows[0][0], sd = ref.rows[0][1];
  const RatioHistogram h = histogram_of(values);
  std::string error;
  // The profile knows only bin numbers, so the limits go along to turn the result back into log
  // ratios.
  const std::optional<RatioFit> fit = ratio_histogram_fit(h.mToProfile(), h.mMinimum(), h.mMaximum(), &error);
  ASSERT_TRUE(fit) << error;
  EXPECT_NEAR(fit->mean, mean, 0.002);
  EXPECT_NEAR(fit->sd, sd, 0.05 * sd);
}

TEST(RatioHistogram, TheMainPeakIsTakenNotALaterSmallOne) {
  // A main peak at -0.2 and a small outlier peak at +0.6 above it.
  std::vector<double> values = normal_values(3000, -0.2, 0.04, 5);
  // The small peak is narrow but still lower, about 24 values in its highest bin against about 120
  // in the main one. The plain mean of all values would be (3000 * -0.2 + 150 * 0.6) / 3150, about
  // -0.16, and would fail the check below.
  for (double x : normal_values(150, 0.6, 0.01, 6)) values.push_back(x);
  const RatioHistogram h = histogram_of(values);
  std::string error;
  const std::optional<RatioFit> fit = ratio_histogram_fit(h.mToProfile(), h.mMinimum(), h.mMaximum(), &error);
  ASSERT_TRUE(fit) << error;
  EXPECT_NEAR(fit->mean, -0.2, 0.01);
}

// Having nothing to fit is reported by an empty result, not by an exception.
TEST(RatioHistogram, NoFitOfAnEmptyHistogram) {
  const RatioHistogram h(kRatioLogMinimum, kRatioLogMaximum, kRatioBins);
  std::string error;
  EXPECT_FALSE(ratio_histogram_fit(h.mToProfile(), h.mMinimum(), h.mMaximum(), &error));
}

// Gels A and B of three channels: members 1 and 4 their standards (the
// master made from 1), members 2, 3, 5 and 6 sample channels; member 2's
// spots have log10 volume ratios drawn from N(0.1, 0.05) to the
// standard's, member 3 has none.
class RatioPanelTest : public qtest::QuantityExperimentTest {
 public:
  static constexpr int kSpots = 3000;

  MultiplexGelManager& setup() {
    MatchSet& set = make(6, kSpots);
    auto g = std::make_unique<MultiplexGelManager>();
    g->mSetExperiment(&set);
    g->mAssignToGel({member_id(1), member_id(2), member_id(3)}, "A");
    g->mAssignToGel({member_id(4), member_id(5), member_id(6)}, "B");
    EXPECT_TRUE(g->mAssignStandards({member_id(1), member_id(4)}, nullptr));
    g->mSetPixelNormalizationEnabled(true);
    // The experiment takes ownership of the manager in the next line; manager_ only borrows it and
    // is valid as long as the experiment keeps it.
    manager_ = g.get();
    set.m_multichannel = std::move(g);
    logs_ = normal_values(kSpots, 0.1, 0.05, 3);
    for (int i = 0; i < kSpots; ++i) {
      // logs_[i] belongs to master spot i, but members after the first hold their spots in
      // shuffled order, so spot_of finds the place where the ratio must go.
      spots(2)->pixel_ratio[spot_of(2, i)] = float(std::pow(10.0, logs_[std::size_t(i)]));
      spots(3)->pixel_ratio[spot_of(3, i)] = 0;  // no ratio: nothing to fit
    }
    return *manager_;
  }

  MultiplexGelManager* manager_ = nullptr;
  std::vector<double> logs_;
};

TEST_F(RatioPanelTest, AFitStoresTheRatioAndAFailedOneLeavesItAsItWas) {
  MultiplexGelManager& g = setup();
  g.mResetAverageRatios(7, 1.0f);
  // 0.77 is neither the reset value nor gel 2's result, so a later overwrite by either would show.
  g.mSetAverageRatio(3, 0.77f);
  DIGERatioNormPanel panel(set_.get());
  panel.mSetCurrentGel(2);
  ASSERT_TRUE(panel.mPlot());
  EXPECT_NEAR(panel.mMean(), 0.1, 0.005);
  // What is stored is the plain ratio, not its logarithm: a mean of 0.1 is stored as about 1.259.
  EXPECT_NEAR(g.mGetAverageRatio(2), std::pow(10.0, double(panel.mMean())), 1e-5);
  ASSERT_EQ(panel.mPlot()->m_curves.size(), 1u);
  // The curve lies over the bars, in the plot's units.
  EXPECT_NEAR(panel.mPlot()->m_curves[0].centre, panel.mMean(), 0.005);
  // The curve's width is that of a Gaussian written exp(-((x - c) / w)^2), which is the deviation
  // times the root of 2: 0.05 gives about 0.071.
  EXPECT_NEAR(panel.mPlot()->m_curves[0].width, panel.mSd() * std::sqrt(2.0), 0.002);
  ASSERT_EQ(panel.mPlot()->m_markers.size(), 3u);
  EXPECT_EQ(panel.mPlot()->m_markers[0].label, "Mean");
  EXPECT_EQ(panel.mPlot()->m_markers[1].label, "Standard Deviation");

  // Gel 3 has no ratio at all: the fit fails, the user is told and its
  // stored ratio stays (not gel 2's mean).
  const float mean = panel.mMean();
  alert_answers::shown().clear();
  // The answer has to be waiting before the gel is changed, since the failed fit raises its alert
  // during that call.
  alert_answers::answer_next(0);
  EXPECT_FALSE((panel.mSetCurrentGel(3), false));
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  // rfind from position 0 asks only whether the alert begins with the text; more may follow it.
  EXPECT_EQ(alert_answers::shown()[0].rfind(kRatioFitFailed, 0), 0u) << alert_answers::shown()[0];
  EXPECT_FLOAT_EQ(g.mGetAverageRatio(3), 0.77f);
  EXPECT_FLOAT_EQ(panel.mMean(), mean);
}

// A key that would go past either end still counts as handled but leaves the gel as it is; only a
// key the panel has no use for returns false. The walk stops at gel 2 and then jumps to 6, so gel
// 3, whose fit would raise an alert, is not visited.
TEST_F(RatioPanelTest, KeysStopAtTheEndsAndTheMeanShowsInEitherUnit) {
  setup();
  DIGERatioNormPanel panel(set_.get());
  EXPECT_EQ(panel.mCurrentGel(), 1);
  EXPECT_TRUE(panel.mOnKey(XK_Left));
  EXPECT_EQ(panel.mCurrentGel(), 1);
  EXPECT_TRUE(panel.mOnKey(XK_Right));
  EXPECT_EQ(panel.mCurrentGel(), 2);
  EXPECT_FALSE(panel.mOnKey('a'));
  char text[32];
  std::snprintf(text, sizeof text, "%.8f", double(panel.mMean()));
  EXPECT_EQ(std::string(panel.mMeanText()), std::string(text).substr(0, 11));
  std::snprintf(text, sizeof text, "%.8f", double(panel.mSd()));
  // The text is cut, not rounded: 0.05096 shows as 0.050. The mean is cut in the same way after 11
  // characters.
  EXPECT_EQ(std::string(panel.mSdText()), std::string(text).substr(0, 5));
  panel.mSetLogRatios(false);
  std::snprintf(text, sizeof text, "%.8f", std::pow(10.0, double(panel.mMean())));
  EXPECT_EQ(std::string(panel.mMeanText()), std::string(text).substr(0, 11));
  EXPECT_STREQ(panel.mReviewText(), set_->mGetMemberImageName(2).c_str());
  // The pooled text names the standard of the current member's own gel, here member 1 for member 2
  // in gel A.
  EXPECT_STREQ(panel.mPooledText(), set_->mGetMemberImageName(1).c_str());
  panel.mSetCurrentGel(6);
  EXPECT_TRUE(panel.mOnKey(XK_Down));
  EXPECT_EQ(panel.mCurrentGel(), 6);
}

TEST_F(RatioPanelTest, WithoutASetupThereIsNoPanel) {
  make(2, 4);
  set_->m_multichannel.reset();
  // Queued before the run, because the alert waits for an answer and the call would not return
  // without one.
  alert_answers::answer_next(0);
  EXPECT_FALSE(ratio_norm_panel_run(set_.get()));
  ASSERT_FALSE(alert_answers::shown().empty());
  EXPECT_EQ(alert_answers::shown().back(), kRatioNoSetup);
}

TEST_F(RatioPanelTest, ThePanelRunsModallyAndIsDrawn) {
  setup();
  std::string shot = gvtest::testOutputPath("ratio_histogram_panel.png");
  // A picture left by an earlier run would otherwise satisfy the check at the end.
  std::remove(shot.c_str());
  int gel = 0;
  // The steps run inside the panel's modal loop, while ratio_norm_panel_run has not yet returned.
  // The picture must be taken before the click on Done, which ends the panel.
  atest::once_running([&] {
    pnl* p = atest::top_panel();
    ASSERT_TRUE(p && pnl_find(p, RATIO_PLOT));
    plat::writePng(shot, plat::headless::windowPixels(p->window->win->handle), *gfx_palette());
    // An ASSERT in the lambda leaves only the lambda, so this mark tells the outer test that the
    // steps came as far as the click.
    gel = 1;
    plat::headless::click(atest::middle_of(RATIO_DONE));
  });
  EXPECT_TRUE(ratio_norm_panel_run(set_.get()));
  EXPECT_EQ(gel, 1);
  EXPECT_TRUE(std::filesystem::exists(shot)) << shot;

}

// With all values in a single bin the peak has no measurable spread, and the fit must still
// succeed. This is the case of a channel equal to its standard. Bin 250 covers 0 to 0.004, so the
// mean may be off by one bin width.
TEST(RatioHistogram, RatiosOfOneFillBin250AndFitNearZero) {
  const RatioHistogram h = histogram_of(std::vector<double>(3000, 0.0));
  EXPECT_EQ(h.mCount(250), 3000);
  std::string error;
  const std::optional<RatioFit> fit = ratio_histogram_fit(h.mToProfile(), h.mMinimum(), h.mMaximum(), &error);
  ASSERT_TRUE(fit) << error;
  EXPECT_NEAR(fit->mean, 0.0, 0.004);
}
