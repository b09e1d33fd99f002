// The histogram plot: its range, the axes' ticks, the bars and markers by
// their pixels, and profiles and settings that must draw without a fault.
#include "panels/histogram_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testing/panel_fixture.h"
#include "window/graphics/color_table.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"

namespace {

CProfile hist_profile(const std::vector<double>& values) {
  CProfile p(0, int(values.size()) - 1);
  for (std::size_t i = 0; i < values.size(); ++i) p[int(i)] = values[i];
  return p;
}

plat::Rgb hist_tag_rgb(int tag) { return wtest::tagColor(tag); }

class HistogramPlotTest : public PanelTest {
 protected:
  Gvrwin* plot_window() { return window(50, 50, 449, 249); }  // 400 x 200
  plat::Surface pixels_of(Gvrwin* w) {
    settle();
    return plat::headless::windowPixels(w->win->handle);
  }
};

TEST(HistogramPlotRange, EqualEndsSpanTheValueCount) {
  HistogramPlot plot(CProfile(0, 49), 0, 0);
  EXPECT_EQ(plot.mRangeMinimum(), 0);
  EXPECT_EQ(plot.mRangeMaximum(), 50);
  HistogramPlot kept(CProfile(0, 9), -2.5, 7.5);
  EXPECT_EQ(kept.mRangeMinimum(), -2.5);
  EXPECT_EQ(kept.mRangeMaximum(), 7.5);
}

TEST(HistogramPlotTicks, LinearAxisStepsAndLabels) {
  struct Case {
    double lo, hi;
    std::vector<double> ticks;
  } cases[] = {
      {0, 3.5, {0, 1, 2, 3, -0.0}},  // 0 from both walks
      {-250, 250, {0, 100, 200, -0.0, -100, -200}},
      {0, 0.35, {0, 0.1, 0.2, 0.3, -0.0}},
      {5, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // from 0 up, whatever the minimum
      {-30, -5, {-0.0, -10, -20, -30}},        // the maximum below 0: only downwards
  };
  for (const Case& c : cases) {
    HistogramPlot plot(CProfile(0, 9), c.lo, c.hi);
    std::vector<double> got = plot.mXTickValues();
    ASSERT_EQ(got.size(), c.ticks.size()) << c.lo << " .. " << c.hi;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.ticks[i], 1e-12) << c.lo << " .. " << c.hi;
  }
  EXPECT_EQ(histogram_tick_label(3), "3.0");
  EXPECT_EQ(histogram_tick_label(-10), "-10.0");
  EXPECT_EQ(histogram_tick_label(100), "100");
  EXPECT_EQ(histogram_tick_label(-200), "-200");
}

TEST(HistogramPlotTicks, LogAxisFoldChanges) {
  HistogramPlot plot(CProfile(0, 9), -std::log10(25.0), std::log10(25.0));
  std::vector<double> labels;
  std::vector<double> ticks = plot.mLogXTickValues(&labels);
  std::vector<double> want = {1, 2, 3, 4, 5, 10, 20, -2, -3, -4, -5, -10, -20};
  EXPECT_EQ(labels, want);
  ASSERT_EQ(ticks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_DOUBLE_EQ(ticks[i], (want[i] < 0 ? -1 : 1) * std::log10(std::fabs(want[i])));
  EXPECT_EQ(histogram_tick_label(labels[5]), "10.0");
  EXPECT_EQ(histogram_tick_label(labels[6]), "20");
  // Past 100 the walk goes by 100.
  HistogramPlot wide(CProfile(0, 9), -3, 3);
  std::vector<double> wide_labels;
  wide.mLogXTickValues(&wide_labels);
  EXPECT_EQ(std::vector<double>(wide_labels.begin() + 9, wide_labels.begin() + 13),
            (std::vector<double>{50, 100, 200, 300}));
}

TEST(HistogramPlotTicks, YAxisStepsFollowTheLargestCount) {
  struct Case {
    double largest;
    std::vector<int> ticks;
  } cases[] = {
      {150, {0, 100}}, {1500, {0, 1000}}, {7, {0, 1, 2, 3, 4, 5, 6, 7}}, {25000, {0, 10000, 20000}},
      {0, {0}},  // all zero: one label, no step walk
  };
  for (const Case& c : cases) {
    HistogramPlot plot(hist_profile({c.largest, 0}), 0, 2);
    EXPECT_EQ(plot.mYTickValues(), c.ticks) << c.largest;
  }
  // The scale's count is 16 bits: larger counts stop at the top.
  HistogramPlot big(hist_profile({1, 1e9}), 0, 2);
  EXPECT_EQ(big.mScaleCount(), 65535);
}

// Huge ranges and log maxima would walk for ever; each walk stops at more
// ticks than a screen has pixel columns.
TEST(HistogramPlotTicks, HugeRangesEndTheirWalks) {
  constexpr std::size_t kBound = 2 * HistogramPlot::kMaxTicksPerWalk;
  HistogramPlot lin(CProfile(0, 9), -1e300, 1e300);
  EXPECT_LE(lin.mXTickValues().size(), kBound);
  HistogramPlot log_axis(CProfile(0, 9), -400, 400);  // 10^400 is infinite
  EXPECT_LE(log_axis.mLogXTickValues(nullptr).size(), kBound);
  HistogramPlot nan_range(CProfile(0, 9), 0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_LE(nan_range.mXTickValues().size(), 1u);
}

TEST_F(HistogramPlotTest, BarsFillUpToTheirCountsAndTheFirstIsHalfWide) {
  Gvrwin* w = plot_window();
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  // Four bins over 0 .. 4 centred at 0, 1, 2, 3: 100 pixels a bin, the first
  // clipped by the range to its right half.
  HistogramPlot plot(hist_profile({10, 20, 0, 5}), 0, 4);
  plot.mDrawInRect(w->gc, {{0, 0}, {400, 200}});
  plat::Surface s = pixels_of(w);
  plat::Rgb bar = hist_tag_rgb(HistogramPlot::kBarColour), white = hist_tag_rgb(TAG_FIXED_WHITE);
  EXPECT_EQ(at(s, 10, 50), bar);     // bin 0 from 0 to 50, up to 100
  EXPECT_EQ(at(s, 45, 98), bar);
  EXPECT_EQ(at(s, 45, 102), white);
  EXPECT_EQ(at(s, 100, 190), bar);   // bin 1 at the full height
  EXPECT_EQ(at(s, 160, 20), white);  // bin 2 is empty
  EXPECT_EQ(at(s, 240, 20), white);
  EXPECT_EQ(at(s, 300, 48), bar);    // bin 3 from 250 to 350, up to 50
  EXPECT_EQ(at(s, 300, 52), white);
  EXPECT_EQ(at(s, 360, 20), white);
}

TEST_F(HistogramPlotTest, MarkerOfWidthThreeDrawsThreeLinesCentredOnIt) {
  Gvrwin* w = plot_window();
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  HistogramPlot plot(hist_profile({0, 0, 0, 0}), 0, 4);
  plot.mAddMarker(2, TAG_FIXED_RED, 0, 3, nullptr);
  plot.mDrawInRect(w->gc, {{0, 0}, {400, 200}});
  plat::Surface s = pixels_of(w);
  plat::Rgb red = hist_tag_rgb(TAG_FIXED_RED), white = hist_tag_rgb(TAG_FIXED_WHITE);
  for (int x : {199, 200, 201}) EXPECT_EQ(at(s, x, 100), red) << x;
  EXPECT_EQ(at(s, 198, 100), white);
  EXPECT_EQ(at(s, 202, 100), white);
}

TEST_F(HistogramPlotTest, DegenerateProfilesAndCurvesDrawWithoutAFault) {
  Gvrwin* w = plot_window();
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  HistogramPlot zero(CProfile(0, 49), 0, 0);
  zero.mShowXAxis(true);
  zero.mShowYAxis(true);
  zero.mAddMarker(10, TAG_FIXED_RED, 0, 2, "ratio");
  zero.m_curves.push_back({10, 0, 5});  // no width
  zero.m_curves.push_back({10, 3, 5});  // largest value 0
  zero.mDraw(w->gc);
  EXPECT_EQ(zero.mScaleCount(), 0);
  EXPECT_EQ(zero.mMapCount(7), zero.mBottom());

  HistogramPlot no_width(hist_profile({1, 4, 9, 4, 1}), 0, 5);
  no_width.mShowLogXAxis(true);
  no_width.m_curves.push_back({2.5f, 0, 9});
  no_width.m_curves.push_back({2.5f, std::numeric_limits<float>::infinity(), 9});
  no_width.m_curves.push_back({2.5f, 1e-30f, 1e30f});
  no_width.mDraw(w->gc);
  no_width.mDrawInRect(w->gc, {{0, 0}, {3, 3}});  // no room for a plot

  HistogramPlot huge_log(hist_profile({1, 2}), -1, 1e6);
  huge_log.mShowLogXAxis(false);
  huge_log.mDraw(w->gc);
  SUCCEED();
}

TEST_F(HistogramPlotTest, CurveRisesToItsAmplitudeOverTheBars) {
  Gvrwin* w = plot_window();
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  HistogramPlot plot(hist_profile({0, 0, 100, 0, 0}), 0, 5);
  plot.m_curves.push_back({2, 0.5f, 50});  // half the largest value, at x = 2
  plot.mDrawInRect(w->gc, {{0, 0}, {400, 200}});
  plat::Surface s = pixels_of(w);
  plat::Rgb curve = hist_tag_rgb(HistogramPlot::kCurveColour);
  // x = 2 is offset 160, a curve point: height 200 / 100 x 50 = 100.
  bool found = false;
  for (int y = 97; y <= 103; ++y) found |= at(s, 160, y) == curve;
  EXPECT_TRUE(found);
  EXPECT_NE(at(s, 20, 150), curve);
}

// Both tick walks start at 0; its label is written once, so it reads
// "0.0", not "0.0" over "-0.0".
TEST_F(HistogramPlotTest, TheZeroTickIsLabelledOnce) {
  Gvrwin* w = plot_window();
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  HistogramPlot plot(hist_profile({0, 0, 0, 0}), -1.6, 1.6);
  plot.mShowXAxis(false);
  plot.mDrawInRect(w->gc, {{0, 0}, {400, 200}});
  const int x0 = plot.mMapX(0);
  const plat::Surface drawn = pixels_of(w);
  vgi_clear(w->gc, TAG_FIXED_WHITE);
  vgi_set_font(w->gc, HistogramPlot::kAxisFont, 0, 0);
  vgi_set_color(w->gc, HistogramPlot::kAxisColour);
  vgi_text_centered(w->gc, x0, HistogramPlot::kXLabelHeight, "0.0");
  const plat::Surface alone = pixels_of(w);
  int differing = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = x0 - 25; x <= x0 + 25; ++x) differing += at(drawn, x, y) != at(alone, x, y);
  EXPECT_EQ(differing, 0);
}

}  // namespace
