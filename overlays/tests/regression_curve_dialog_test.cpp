// The regression curve of a shown scan's volumes: the tick steps and their
// labels, the plotted curve against the heights NumPy gives from the
// manager's fitted coefficients, Cancel putting the regression kind (and
// the Unknowns' concentrations) back, and plots without an x or y range
// that still draw and end.
#include "overlays/volumes/regression_curve_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "numerics/regression.h"
#include "numerics/standard_curve.h"
#include "platform/headless.h"
#include "testing/python_runner.h"
#include "testing/shown_volumes.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// A range that is zero, negative or not finite gives step 0 and spacing 0, which means no ticks.
// For 100 the step of 20 covers 20 / (100 / 479) = 95.8 samples, so 96.
TEST(RegressionCurveTicks, StepsSpacingsAndLabels) {
  struct Case {
    double range;
    double step;
    int spacing;  // at 2 pixels per sample
  } cases[] = {
      {250, 40, 2 * 77},  // 2.5 x 10^2: 40 / (250 / 479) = 76.6
      {10, 2, 2 * 96},    // 10 x 10^0
      {100, 20, 2 * 96},
      {0, 0, 0},
      {-5, 0, 0},
      {INFINITY, 0, 0},
      {-INFINITY, 0, 0},
      {NAN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    // The samples are made whole before scaling to pixels: 76.6 becomes 77 and then 154, where
    // rounding 153.3 pixels would give 153.
    const RcdTicks t = rcd_ticks(c.range, 2);
    EXPECT_DOUBLE_EQ(t.step, c.step);
    EXPECT_EQ(t.spacing, c.spacing);
  }
  // The smaller the value, the more decimals in these samples: none for 150, one for 12.5 and two
  // for 0.4. Zero comes out with six.
  EXPECT_EQ(rcd_tick_label(150), "150");
  EXPECT_EQ(rcd_tick_label(12.5), "12.5");
  EXPECT_EQ(rcd_tick_label(0.4), "0.40");
  EXPECT_EQ(rcd_tick_label(0), "0.000000");
}

// The dialog with its buttons pressed in turn once it is open, and a look
// at the plot before the first press.
class ScriptedCurve : public CRegressionCurveDialog {
 public:
  ScriptedCurve(CVolumeReportManager* m, std::vector<int32_t> p) : CRegressionCurveDialog(m), presses(std::move(p)) {}
  void mAfterOpen(pnl* panel) override {
    // The base class finishes opening first, so the opened callback finds a complete dialog. The
    // presses are queued after it and handled in their order by mHandleEvent; each test's list
    // ends with RCD_OK or RCD_CANCEL, which ends mRun.
    CRegressionCurveDialog::mAfterOpen(panel);
    if (opened) opened();
    for (int32_t ident : presses) panel_push_event(panel, CE_ACTION, nullptr, 0, ident, 0);
  }
  int mHandleEvent(pnl* panel) override {
    const int32_t ident = panel->frames[0].ident;
    // Called before the base class handles the press, so the callback sees the state the earlier
    // presses left.
    if (panel->frames[0].kind == CE_ACTION && before) before(ident);
    return CRegressionCurveDialog::mHandleEvent(panel);
  }
  std::vector<int32_t> presses;
  std::function<void()> opened;
  std::function<void(int32_t)> before;
};

class RegressionCurve : public gvtest::ShownVolumesTest {
 protected:
  // Blocks of constant pixels: three Standards of 1, 4 and 9 and one
  // Unknown between them.
  void SetUp() override {
    ShownVolumesTest::SetUp();
    std::vector<uint16_t> values(size_t(kWidth) * kHeight, 0);
    // Pixels are stored row by row, so the index is y times the width plus x.
    const auto block = [&](int left, int bottom, uint16_t v) {
      for (int y = bottom; y < bottom + kBlock; ++y)
        for (int x = left; x < left + kBlock; ++x) values[size_t(y) * kWidth + size_t(x)] = v;
    };
    block(10, 10, 500);
    block(40, 10, 1500);
    block(70, 10, 3000);
    block(100, 10, 2000);
    show(values, kWidth, kHeight);
  }
  // Kept out of SetUp so that a test can also run without volumes. The rectangles include their
  // last pixel: a block of 12 from 10 ends at 21, hence the - 1.
  void standardsAndUnknown() {
    rectVolume(10, 10, 10 + kBlock - 1, 10 + kBlock - 1, VOLUME_TYPE_STANDARD, 1);
    rectVolume(40, 10, 40 + kBlock - 1, 10 + kBlock - 1, VOLUME_TYPE_STANDARD, 4);
    rectVolume(70, 10, 70 + kBlock - 1, 10 + kBlock - 1, VOLUME_TYPE_STANDARD, 9);
    // The Unknown's pixels of 2000 lie between those of the Standards 4 and 9. It is the one
    // volume whose concentration the tests read back.
    unknown = rectVolume(100, 10, 100 + kBlock - 1, 10 + kBlock - 1);
  }
  static plat::Rgb at(const plat::Surface& s, int x, int y) {
    // Surface rows count from the top, while the dialog's margins and heights count from the
    // bottom, so y is flipped here once for all callers.
    return s.pixel(x, s.height() - 1 - y, plat::defaultPalette());
  }
  static constexpr int kWidth = 140, kHeight = 40, kBlock = 12;
  CVolumeOverlay* unknown = nullptr;
};

TEST_F(RegressionCurve, TheCurveStandsWhereNumPyPutsItFromTheFittedLine) {
  standardsAndUnknown();
  manager->mSetRegressionType(CStandard::eLinear, true);
  ScriptedCurve dialog(manager, {RCD_OK});
  plat::Surface plot;
  std::vector<double> coefficients(2, 0.0);
  // Runs inside mRun, while the window and the fit exist. An ASSERT in here leaves only the
  // lambda, so the test checks the captured plot again after the run.
  dialog.opened = [&] {
    settle();
    plot = plat::headless::windowPixels(dialog.mPlotWindow()->win->handle);
    ASSERT_NE(manager->mInterpolation(), nullptr);
    ASSERT_NE(manager->mInterpolation()->mRegression(), nullptr);
    manager->mInterpolation()->mRegression()->mGetCoefficients(coefficients.data());
  };
  dialog.mRun();
  ASSERT_GT(plot.width(), 0);
  const int k = dialog.mPixelsPerSample(), left = dialog.mLeftMargin(), bottom = dialog.mBottomMargin();
  ASSERT_GE(k, 1);

  std::ostringstream in;
  // 17 significant digits carry a double through text unchanged, so the reference computes from
  // the same numbers as the dialog.
  in.precision(17);
  in << "{\"coefficients\": " << pyrun::json_numbers(coefficients) << ", \"x_max\": " << dialog.mMaxX()
     << ", \"samples\": " << kRcdSamples << ", \"pixels_per_sample\": " << k << ", \"bottom\": " << bottom
     << ", \"concentrations\": [1, 4, 9]}";
  std::string out, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("overlays/tests/regression_curve_reference.py"), "heights", in.str(), &out, &why);
  // A run that failed fails the test; any other status except success skips it with the reason.
  ASSERT_NE(status, pyrun::kFailed) << why;
  if (status != pyrun::kOk) GTEST_SKIP() << why;
  std::vector<double> heights;
  std::istringstream numbers(out);
  for (double h; numbers >> h;) heights.push_back(h);
  ASSERT_EQ(heights.size(), size_t(kRcdSamples));

  // The ink is the y axis's; the line climbs about a pixel a pixel.
  constexpr int kOffTheLine = 8;
  // Taken from the axis column one pixel above the bottom margin, so no colour has to be written
  // down here.
  const plat::Rgb ink = at(plot, left, bottom + 1);
  int checked = 0;
  // Sample 0 is left out because its column is the y axis itself, which has the same ink and would
  // match at any height.
  for (int i = 1; i < kRcdSamples; i += 7) {
    const int x = left + k * i;
    if (x >= plot.width()) break;
    // Heights below the bottom margin are held at it, so the curve is looked for on the x axis
    // there.
    const int want = std::max(bottom, int(std::floor(heights[size_t(i)])));
    // A point above the plot's top edge has no pixels to compare.
    if (want + 1 >= plot.height()) continue;
    bool found = false;
    for (int y = want - 1; y <= want + 1 && !found; ++y) found = at(plot, x, y) == ink;
    EXPECT_TRUE(found) << "no curve within a pixel of " << heights[size_t(i)] << " at sample " << i;
    // Off the line the plot shows its background.
    if (want + kOffTheLine < plot.height()) {
      EXPECT_NE(at(plot, x, want + kOffTheLine), ink) << "sample " << i;
    }
    ++checked;
  }
  // Samples off the plot are skipped, so without this the test could pass having compared nothing.
  EXPECT_GT(checked, 20);
}

TEST_F(RegressionCurve, CancelPutsTheKindAndTheConcentrationsBack) {
  standardsAndUnknown();
  manager->mSetRegressionType(CStandard::eLinear, true);
  const double linear = unknown->mGetConcentration();
  ASSERT_GT(linear, 0);
  struct Case {
    int32_t end;
    int32_t kind_after;
  } cases[] = {{RCD_CANCEL, CStandard::eLinear}, {RCD_OK, CStandard::eCubicSpline}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    // The round before may have left the spline, so each one sets the linear kind again.
    manager->mSetRegressionType(CStandard::eLinear, true);
    ScriptedCurve dialog(manager, {RCD_SPLINE, c.end});
    int32_t kind_before_end = -1;
    double spline = -1;
    dialog.before = [&](int32_t ident) {
      // Just before the closing press the spline press has been handled, so the kind and
      // concentration read here are the ones Cancel has to undo.
      if (ident != c.end) return;
      kind_before_end = manager->mRegressionType();
      spline = unknown->mGetConcentration();
    };
    dialog.mRun();
    EXPECT_EQ(kind_before_end, CStandard::eCubicSpline);
    // The two fits must differ, or the comparison after Cancel could not tell a restored value
    // from an untouched one.
    EXPECT_NE(spline, linear);
    EXPECT_EQ(manager->mRegressionType(), c.kind_after);
    EXPECT_DOUBLE_EQ(unknown->mGetConcentration(), c.kind_after == CStandard::eLinear ? linear : spline);
  }
}

TEST_F(RegressionCurve, WithoutAnXRangeThePlotDrawsNoTicksAndEnds) {
  // No volumes: the largest adjusted volume is 0, and nothing gives a y
  // range either.
  for (double x_max : {0.0, -5.0}) {
    SCOPED_TRACE(x_max);
    ScriptedCurve dialog(manager, {RCD_SHOW_NAME, RCD_OK});
    dialog.mSetMaxX(x_max);
    // -1 cannot pass for a result, so the checks fail if the callback never ran.
    int ticks = -1, marker_x = -1, marker_y = -1;
    dialog.opened = [&] {
      ticks = dialog.mXTicks().spacing + dialog.mYTicks().spacing;
      dialog.mMarkerAt(3, 2, &marker_x, &marker_y);
    };
    dialog.mRun();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(marker_x, dialog.mLeftMargin());
    // With no range to scale by, a marker at 3, 2 lands on the plot's origin, where the two
    // margins meet.
    EXPECT_EQ(marker_y, dialog.mBottomMargin());
    // The sampled curve lies flat on the bottom margin; a NaN among the heights would fail the
    // comparison too.
    for (double h : dialog.mSampleHeights()) EXPECT_EQ(h, dialog.mBottomMargin());
  }
}

}  // namespace
