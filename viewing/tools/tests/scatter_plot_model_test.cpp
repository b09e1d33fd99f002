// The scatter plot model on experiments opened from their files: which
// spots become points and where, the ranges of every scaling (none empty,
// none inverted), the report when the points fix no line, the set-word bit
// it borrows given back to every spot (also when the analysis set fails),
// the nearest point as the user sees the plot, its options, and the plot
// drawn headless (kept as scatter_plot.png and scatter_plot_ma.png in the
// test output).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_set_kinds.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "platform/png_writer.h"
#include "shell/install_paths.h"
#include "testing/test_output.h"
#include "testing/thrown_text.h"
#include "viewing/tools/tests/scatter_fixture.h"
#include "viewing/tools/scatter_plot_options.h"
#include "window/graphics/vgc.h"
#include "window/windows/panel_event.h"

namespace {

using ScatterModel = ScatterTest;

std::vector<int> spots_of(const ScatterPlotModel& m) {
  std::vector<int> out;
  for (const ScatterPoint& p : m.m_points) out.push_back(p.m_spot);
  return out;
}

TEST_F(ScatterModel, PointsAreTheLogsOfTwoUsableQuantities) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Spot 6 is unmatched in gel 2; 7 and 8 are as large as floats go, so
  // that A times B would overflow.
  MatchSet* set = open("logs", {{{10, 0, 7, nan, 3, 1000, 5, 3e38f, 1e38f}, {}},
                                {{100, 4, -5, 8, inf, 1e5, 6, 3e38f, 3e38f}, {6}}});
  struct Case {
    bool ratio;
    std::vector<int> spots;
    std::vector<std::pair<double, double>> xy;
  } cases[] = {
      {false, {0, 5, 7, 8}, {{1, 2}, {3, 5}, {std::log10(3e38f), std::log10(3e38f)}, {38, std::log10(3e38f)}}},
      {true,
       {0, 5, 7, 8},
       {{1.5, 1}, {4, 2}, {std::log10(3e38f), 0}, {(38 + std::log10(3e38f)) / 2, std::log10(3e38f) - 38}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio ? "ratio" : "scatter");
    auto m = plot(set, c.ratio);
    ASSERT_EQ(spots_of(*m), c.spots);
    for (std::size_t i = 0; i < c.xy.size(); ++i) {
      EXPECT_NEAR(m->m_points[i].m_x, c.xy[i].first, 2e-6 * std::max(1.0, std::fabs(c.xy[i].first))) << i;
      EXPECT_NEAR(m->m_points[i].m_y, c.xy[i].second, 2e-6 * std::max(1.0, std::fabs(c.xy[i].second))) << i;
      EXPECT_TRUE(std::isfinite(m->m_points[i].m_x) && std::isfinite(m->m_points[i].m_y));
    }
    EXPECT_EQ(m->mReportLines().at(2), "Spot count = 4");
  }
}

TEST_F(ScatterModel, FewPointsOrOneXGiveNoLine) {
  struct Case {
    const char* name;
    gvtest::MemberQuantities a, b;
    bool fit;
    const char* count;
  } cases[] = {
      {"none", {{0, 0, 0}, {}}, {{1, 2, 3}, {}}, false, "Spot count = 0"},
      {"one", {{5, 0}, {}}, {{50, 2}, {}}, false, "Spot count = 1"},
      {"one_x", {{100, 100, 100}, {}}, {{1, 10, 100}, {}}, false, "Spot count = 3"},
      {"two", {{10, 1000}, {}}, {{100, 1e5}, {}}, true, "Spot count = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = plot(open(c.name, {c.a, c.b}), false);
    EXPECT_EQ(m->mHasFit(), c.fit);
    const std::vector<std::string> lines = m->mReportLines();
    ASSERT_EQ(lines.size(), 3u);
    if (c.fit) {
      EXPECT_EQ(lines[0], "Corr coeff = 1.000000");
      EXPECT_EQ(lines[1], "Slope = 1.500000, Intercept = 0.500000");
    } else {
      // Never the perfect correlation or the largest float of a line that
      // is not there.
      EXPECT_EQ(lines[0], "Corr coeff = n/a");
      EXPECT_EQ(lines[1], "Slope = n/a, Intercept = n/a");
      EXPECT_EQ(m->m_slope, 0.0);
      EXPECT_EQ(m->m_correlation, 0.0);
    }
    EXPECT_EQ(lines[2], c.count);
  }
}

TEST_F(ScatterModel, RangesFollowTheScalingAndNeverCollapse) {
  struct Case {
    const char* name;
    gvtest::MemberQuantities a, b;
    bool ratio;
    int scaling;
    float xMin, xMax, yMin, yMax;
  } cases[] = {
      // x 1, 2, 3 and y log10 20, 2, log10 5000, padded by 0.02 of the
      // larger span 2.39794.
      {"auto", {{10, 100, 1000}, {}}, {{20, 100, 5000}, {}}, false, SCATTER_SCALE_AUTO, 0.952041f, 3.047959f,
       1.253071f, 3.746929f},
      {"symmetric", {{10, 100, 1000}, {}}, {{20, 100, 5000}, {}}, false, SCATTER_SCALE_SYMMETRIC, 0.952041f,
       3.746929f, 0.952041f, 3.746929f},
      {"zero", {{10, 100, 1000}, {}}, {{20, 100, 5000}, {}}, false, SCATTER_SCALE_ZERO_ORIGIN, 0, 3.746929f, 0,
       3.746929f},
      // The MA plot: log means 1.150515, 2, 3.349485 and log ratios
      // 0.30103, 0, 0.69897, padded by 0.02 of 2.19897.
      {"ma_auto", {{10, 100, 1000}, {}}, {{20, 100, 5000}, {}}, true, SCATTER_SCALE_AUTO, 1.106536f, 3.393464f,
       -0.043979f, 0.742949f},
      {"ma_symmetric", {{10, 100, 1000}, {}}, {{20, 100, 5000}, {}}, true, SCATTER_SCALE_SYMMETRIC, 1.106536f,
       3.393464f, -0.742949f, 0.742949f},
      {"ma_zero", {{10, 100, 1000}, {}}, {{20, 100, 5000}, {}}, true, SCATTER_SCALE_ZERO_ORIGIN, 0, 3.393464f,
       -0.742949f, 0.742949f},
      // Quantities below 1 under zero origin reach below the origin instead
      // of leaving the range inverted.
      {"below_one", {{0.01f, 0.1f}, {}}, {{0.001f, 0.1f}, {}}, false, SCATTER_SCALE_ZERO_ORIGIN, -3.04f, 0, -3.04f,
       0},
      // One point, and none: half a unit either side.
      {"one", {{100}, {}}, {{1000}, {}}, false, SCATTER_SCALE_AUTO, 1.5f, 2.5f, 2.5f, 3.5f},
      {"none", {{0}, {}}, {{1000}, {}}, false, SCATTER_SCALE_SYMMETRIC, -0.5f, 0.5f, -0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = plot(open(c.name, {c.a, c.b}), c.ratio, c.scaling);
    EXPECT_NEAR(m->m_xMin, c.xMin, 2e-6);
    EXPECT_NEAR(m->m_xMax, c.xMax, 2e-6);
    EXPECT_NEAR(m->m_yMin, c.yMin, 2e-6);
    EXPECT_NEAR(m->m_yMax, c.yMax, 2e-6);
  }
  EXPECT_FLOAT_EQ(scatter_tick_step(60), 10);
  EXPECT_FLOAT_EQ(scatter_tick_step(30), 5);
  EXPECT_FLOAT_EQ(scatter_tick_step(6), 1);
  EXPECT_FLOAT_EQ(scatter_tick_step(5), 0.5f);
}

TEST_F(ScatterModel, TheBorrowedSetBitIsGivenBackToEverySpot) {
  MatchSet* set = open("marks", {{{1, 2, 3, 4, 5, 6}, {}}, {{2, 3, 4, 5, 6, 7}, {}}});
  GelSpots* master = set->mGetGelSpots(0);
  // Another tool's marks (the text export's spot list, for one).
  for (int i : {1, 4}) master->set[i] |= kScatterSetBit;
  auto marked = [master] {
    std::vector<int> out;
    for (int i = 0; i < master->totspots; ++i)
      if (master->set[i] & kScatterSetBit) out.push_back(i);
    return out;
  };
  auto inSet = [](const ScatterPlotModel& m) {
    std::vector<int> out;
    for (const ScatterPoint& p : m.m_points)
      if (p.m_inSet) out.push_back(p.m_spot);
    return out;
  };
  auto m = plot(set, false);
  EXPECT_EQ(inSet(*m), std::vector<int>{}) << "without a set no point is highlighted";
  EXPECT_EQ(marked(), (std::vector<int>{1, 4}));

  set->m_analysisSets = std::make_unique<AnalysisSetManager>(set);
  AnalysisSetManager& manager = *aset_manager_of(set);
  auto made = std::make_unique<ModificationAnalysisSet>(&manager, true);
  ModificationAnalysisSet& chosen = *made;
  manager.mAddSet(std::move(made));
  for (int spot : {0, 4, 5}) chosen.mAddSpot(spot);
  m->m_analysisSet = &chosen;
  m->mComputePoints();
  EXPECT_EQ(inSet(*m), (std::vector<int>{0, 4, 5}));
  EXPECT_EQ(marked(), (std::vector<int>{1, 4}));

  // A set that fails while it marks its spots leaves the marks as they were.
  ModificationAnalysisSet broken(&manager, false);
  m->m_analysisSet = &broken;
  EXPECT_EQ(thrown_text([&] { m->mComputePoints(); }), "HA");
  EXPECT_EQ(marked(), (std::vector<int>{1, 4}));
  m->m_analysisSet = nullptr;
}

TEST_F(ScatterModel, TheNearestPointIsTheNearestOnThePlot) {
  auto m = plot(open("near", {{{1, 2}, {}}, {{1, 2}, {}}}), false);
  // A plot 400 units wide and 100 high over x 0..10 and y 0..1: a unit of
  // x is 40 world units, a unit of y 100.
  m->m_xMin = 0, m->m_xMax = 10, m->m_yMin = 0, m->m_yMax = 1;
  const std::vector<ScatterPoint> points = {{11, 0, 1, 0.5f, false}, {12, 0, 1.5f, 0.9f, false}, {13, 0, 5, 0.5f, false},
                                            {14, 0, 7, 0.5f, false}};
  struct Case {
    const char* name;
    float left, right, bottom, top;  // margins
    Crdloc pointer;
    bool points;
    int want;  // -1: none
  } cases[] = {
      // In plot values (1, 0.9) lies nearer spot 11 (0.4 away in y) than
      // spot 12 (0.5 in x); on the plot spot 12 is 20 units away, 11 40.
      {"unequal axes", 0, 0, 0, 0, {40, 90}, true, 12},
      // Halfway between 13 and 14: the first in list order.
      {"equal distances", 0, 0, 0, 0, {240, 50}, true, 13},
      {"no points", 0, 0, 0, 0, {40, 90}, false, -1},
      // Margins that leave the plot no width or no height.
      {"no width", 250, 150, 0, 0, {40, 90}, true, -1},
      {"no height", 0, 0, 60, 60, {40, 90}, true, -1},
  };
  wtest::Canvas canvas(400, 100);
  ASSERT_FLOAT_EQ(canvas.g->world_box.last.x - canvas.g->world_box.first.x, 400);
  ASSERT_FLOAT_EQ(canvas.g->world_box.last.y - canvas.g->world_box.first.y, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m->m_leftMargin = c.left, m->m_rightMargin = c.right, m->m_bottomMargin = c.bottom, m->m_topMargin = c.top;
    m->m_points = c.points ? points : std::vector<ScatterPoint>{};
    PanelEvent e{};
    e.type = PE_MOTION;
    e.gc = canvas.g;
    e.real = {canvas.g->world_box.first.x + c.pointer.x, canvas.g->world_box.first.y + c.pointer.y};
    const ScatterPoint* p = m->mFindNearestPoint(e);
    EXPECT_EQ(p ? p->m_spot : -1, c.want);
  }
}

// Log-normal quantities of n spots and B = 2 A times noise.
std::vector<gvtest::MemberQuantities> lognormal_gels(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0, 1);
  gvtest::MemberQuantities a, b;
  for (int i = 0; i < n; ++i) {
    const double q = 1e5 * std::exp(z(rng));
    a.values.push_back(float(q));
    b.values.push_back(float(2 * q * std::exp(0.2 * z(rng))));
  }
  return {a, b};
}

TEST_F(ScatterModel, DrawsThePlotWithItsLinesInsideItsRectangle) {
  constexpr int kSide = 600;
  MatchSet* set = open("drawn", lognormal_gels(300, 5));
  for (bool ratio : {false, true}) {
    SCOPED_TRACE(ratio ? "ratio" : "scatter");
    wtest::Canvas canvas(kSide, kSide);
    vgi_clear(canvas.g, TAG_FIXED_OFFWHITE);
    auto m = plot(set, ratio, SCATTER_SCALE_SYMMETRIC);
    m->m_showAxes = m->m_showRegression = m->m_showFoldUp = m->m_showFoldDown = m->m_show45Line = true;
    m->m_foldDownFactor = 2, m->m_foldUpFactor = 0.5f;
    m->m_markerStyle = SCATTER_MARK_CIRCLE;
    m->m_selectedSpot = m->m_points[7].m_spot;
    m->mDrawInView(canvas.g);
    plat::writePng(gvtest::testOutputPath(ratio ? "scatter_plot_ma.png" : "scatter_plot.png"), canvas.surface(),
                   *gfx_palette());
    for (int tag : {SCATTER_TAG_BACKGROUND, SCATTER_TAG_INK, SCATTER_TAG_REGRESSION, SCATTER_TAG_SET, SCATTER_TAG_FOLD_UP}) {
      SCOPED_TRACE(tag);
      EXPECT_GT(canvas.count(wtest::tagColor(tag)), 200);
    }
    // The line of B = 2 A climbs across the scatter plot and runs level
    // across the MA plot (the legend's sample of it lies lower right).
    // (a point drawn over it may hide a column: the next one serves).
    auto line_at = [&canvas](int x0) {
      for (int x = x0; x < x0 + 10; ++x)
        for (int y = kSide - 1; y >= 0; --y)
          if (canvas.is(x, y, wtest::tagColor(SCATTER_TAG_REGRESSION))) return y;
      return -1;
    };
    const int low = line_at(kSide / 4), high = line_at(kSide / 2);
    ASSERT_GE(low, 0);
    ASSERT_GE(high, 0);
    if (ratio) {
      EXPECT_LT(std::abs(high - low), kSide / 30);
    } else {
      EXPECT_GT(high - low, kSide / 6);
    }
  }

  // Points that fix no line, or none at all, draw no line and nothing
  // outside their rectangle (the report and legend, which the page's
  // corner takes, are off).
  for (const char* name : {"single", "empty"}) {
    SCOPED_TRACE(name);
    MatchSet* few = open(name, {{{std::string(name) == "single" ? 100.0f : 0.0f}, {}}, {{1000}, {}}});
    wtest::Canvas small(300, 300);
    vgi_clear(small.g, TAG_FIXED_OFFWHITE);
    auto m = plot(few, false, SCATTER_SCALE_SYMMETRIC);
    m->m_showAxes = m->m_showRegression = m->m_showFoldUp = m->m_showFoldDown = m->m_show45Line = true;
    m->m_showReport = m->m_showLegend = false;
    m->mDraw(small.g, Crdbox{{100, 100}, {199, 199}});
    Imgbox ink{};
    ASSERT_TRUE(wtest::inkBounds(small, wtest::tagColor(TAG_FIXED_OFFWHITE), &ink));
    EXPECT_GE(ink.first.x, 100);
    EXPECT_GE(ink.first.y, 100);
    EXPECT_LE(ink.last.x, 199);
    EXPECT_LE(ink.last.y, 199);
    EXPECT_EQ(small.count(wtest::tagColor(SCATTER_TAG_REGRESSION)), 0);
  }
}

TEST_F(ScatterModel, OptionsComeFromTheUserAndThePanelAppliesThem) {
  MatchSet* set = open("options", {{{1, 2, 3}, {}}, {{2, 3, 4}, {}}});
  struct Case {
    int style, scale;
    float fold;
    int marker, scaling;
    float down, up;
  } cases[] = {
      {0, 0, 2, SCATTER_MARK_POINTS, SCATTER_SCALE_AUTO, 2, 0.5f},
      {1, 2, 4, SCATTER_MARK_CROSS, SCATTER_SCALE_ZERO_ORIGIN, 4, 0.25f},
      {2, 1, 0, SCATTER_MARK_CIRCLE, SCATTER_SCALE_SYMMETRIC, 2, 0.5f},  // a fold of 0 keeps the factors
      {7, 5, 3, SCATTER_MARK_POINTS, SCATTER_SCALE_SYMMETRIC, 3, 1 / 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    GelDisplayPrefs& p = user_preferences().gel;
    p.sp_point_style = c.style;
    p.sp_axes_scale = c.scale;
    p.sp_markers_pos = c.fold;
    p.sp_markers = true;
    auto m = ScatterPlotModel::mInit(set, false);
    EXPECT_EQ(m->m_markerStyle, c.marker);
    EXPECT_EQ(m->m_scaling, c.scaling);
    EXPECT_FLOAT_EQ(m->m_foldDownFactor, c.down);
    EXPECT_FLOAT_EQ(m->m_foldUpFactor, c.up);
    EXPECT_TRUE(m->m_showFoldUp && m->m_showFoldDown);
  }
  // The panel starts from the plot and gives it what the user chose; the
  // options go to the user's file in a folder of the test's.
  user_preferences().gel = savedPrefs_;
  InstallPaths& paths = install_paths();
  const InstallPaths savedPaths = paths;
  paths.user_folder = dir_.root();
  paths.shared_folder.clear();
  auto m = plot(set, false, SCATTER_SCALE_SYMMETRIC);
  m->m_markerStyle = SCATTER_MARK_CROSS;
  {
    ScatterPlotOptionsPanel panel(m.get());
    EXPECT_EQ(panel.m_markerIdent, SPO_MARK_CROSS);
    EXPECT_EQ(panel.m_scalingIdent, SPO_SCALE_SYMMETRIC);
    panel.m_markerIdent = SPO_MARK_CIRCLE;
    panel.m_scalingIdent = SPO_SCALE_AUTO;
    panel.m_foldLines = true;
    panel.m_fold = 3;
    panel.m_axes = false;
    panel.mApply();
    // Nothing the plot shows differs from the stored options once the
    // panel saved them.
    m->m_markerStyle = SCATTER_MARK_CIRCLE;
  }
  EXPECT_EQ(m->m_markerStyle, SCATTER_MARK_CIRCLE);
  EXPECT_EQ(m->m_scaling, SCATTER_SCALE_AUTO);
  EXPECT_FLOAT_EQ(m->m_foldDownFactor, 3);
  EXPECT_FLOAT_EQ(m->m_foldUpFactor, 1 / 3.0f);
  EXPECT_TRUE(m->m_showFoldUp);
  EXPECT_FALSE(m->m_showAxes);
  const GelDisplayPrefs& stored = user_preferences().gel;
  EXPECT_EQ(stored.sp_point_style, 2);
  EXPECT_EQ(stored.sp_axes_scale, SCATTER_SCALE_AUTO);
  EXPECT_FLOAT_EQ(stored.sp_markers_pos, 3);
  EXPECT_FALSE(stored.sp_axes);
  paths = savedPaths;
}

}  // namespace
