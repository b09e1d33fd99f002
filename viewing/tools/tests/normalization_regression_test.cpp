// The local-regression review of the normalisation tool driven headless:
// opened from the tool's review button, it plots the reviewed member
// against the reference with the member's fitted curve, steps through the
// members within their ends, switches to the MA plot keeping the
// highlighted spot, and its plot follows the window's size. Kept as
// normalization_regression_review.png in the test output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "experiment/match_set_quantities.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "platform/window.h"
#include "quantities/normalization_panel.h"
#include "quantities/tests/normalization_tool_fixture.h"
#include "testing/test_output.h"
#include "viewing/tools/normalization_regression_panel.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/commands/keysyms.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"
#include "window/windows/gvrwin.h"

namespace {

class NormalizationRegression : public qtest::NormalizationToolTest {
 protected:
  void SetUp() override {
    qtest::NormalizationToolTest::SetUp();
    normalization_regression_install();
  }
  // The tool on the local regression, and its review.
  NormalizationRegressionPanel* review() {
    experiment();
    NormalizationPanel* tool = open();
    EXPECT_NE(tool, nullptr);
    if (!tool) return nullptr;
    click(tool, NORM_ENABLE);
    click(tool, NORM_BY_REGRESSION);
    auto* r = static_cast<NormalizationRegressionPanel*>(tool->mOpenRegressionReview());
    settle();
    return r;
  }
  // The window takes its new size and the panel hears of it on its resize
  // timer.
  static void resize(plat::Window* w, const plat::Rect& outer) {
    plat::headless::userMoveResize(w, outer);
    settle();
    plat::headless::advance(10);
    settle();
  }
  static plat::Size plot_size(const NormalizationRegressionPanel* r) {
    const plat::Rect c = plat::clientRect(r->mPlotWindow()->win->handle);
    return {c.width(), c.height()};
  }
};

TEST_F(NormalizationRegression, TheReviewPlotsEachMemberWithItsCurve) {
  NormalizationRegressionPanel* r = review();
  ASSERT_NE(r, nullptr);
  NormalizationPanel* tool = NormalizationPanel::mOpenPanel();
  pnl* top = r->mGetRecord();
  EXPECT_EQ(r->mMember(), 2);  // member 1 is the reference
  EXPECT_STREQ(r->mReferenceText(), "gel 1");
  ASSERT_NE(r->mPlot(), nullptr);
  ASSERT_NE(r->mCurve(), nullptr);
  EXPECT_EQ(r->mPlot()->m_localCurve, r->mCurve());
  EXPECT_FALSE(r->mPlot()->m_showReport);
  EXPECT_TRUE(r->mPlot()->m_centerOnClick);
  // On a screen too low for the plot's full height the plot gives way, so
  // that the whole panel, Done with it, fits its window.
  EXPECT_LE(top->panel_height, top->window->win->height);
  const std::string shot = gvtest::testOutputPath("normalization_regression_review.png");
  std::remove(shot.c_str());
  plat::writePng(shot, plat::headless::windowPixels(top->window->win->handle), *gfx_palette());
  EXPECT_TRUE(std::filesystem::exists(shot)) << shot;

  // The MA switch keeps the highlighted spot; the ends stop the keys.
  const_cast<ScatterPlotModel*>(r->mPlot())->m_selectedSpot = 7;
  click(r, NREG_MA_PLOT);
  EXPECT_TRUE(r->mMaPlot());
  ASSERT_NE(r->mPlot(), nullptr);
  EXPECT_TRUE(r->mPlot()->m_ratioMode);
  EXPECT_EQ(r->mPlot()->m_selectedSpot, 7);
  EXPECT_TRUE(r->mOnKey(XK_Down));
  EXPECT_EQ(r->mMember(), 3);
  click(r, NREG_NEXT);
  EXPECT_EQ(r->mMember(), 3);
  click(r, NREG_DONE);
  EXPECT_EQ(tool->mGetRecord()->state_a & PNL_A_IGNORES_POINTER, 0u);
  EXPECT_EQ(set_->m_norm_method, MSET_NORM_NONE);  // the review applies nothing
}

// A window made wider gives the plot what it gained, one made lower takes
// it from the plot; however small the window is made, the plot stays at
// least 400 x 400.
TEST_F(NormalizationRegression, ThePlotFollowsTheWindowsSize) {
  NormalizationRegressionPanel* r = review();
  ASSERT_NE(r, nullptr);
  plat::Window* w = r->mGetRecord()->window->win->handle;
  const plat::Size before = plot_size(r);
  EXPECT_GE(before.width, kNregSmallestWidth);
  // The plot's window is the drawing area with its frame.
  int width = 0, height = 0;
  r->mGetControlWindowSize(NREG_PLOT, &width, &height);
  const plat::Size frame{before.width - width, before.height - height};
  const plat::Rect outer = plat::windowRect(w);
  resize(w, {outer.left, outer.top, outer.right + 120, outer.bottom - 60});
  const plat::Size grown = plot_size(r);
  EXPECT_EQ(grown.width, before.width + 120);
  EXPECT_EQ(grown.height, before.height - 60);
  // The window keeps the size it was given.
  EXPECT_EQ(plat::windowRect(w).width(), outer.width() + 120);
  EXPECT_EQ(plat::windowRect(w).height(), outer.height() - 60);

  resize(w, {outer.left, outer.top, outer.left + 200, outer.top + 200});
  r->mGetControlWindowSize(NREG_PLOT, &width, &height);
  EXPECT_EQ(width, kNregLeastSide);
  EXPECT_EQ(height, kNregLeastSide);
  const plat::Size least = plot_size(r);
  EXPECT_EQ(least.width - width, frame.width);
  EXPECT_EQ(least.height - height, frame.height);
  ASSERT_NE(r->mPlot(), nullptr);
  click(r, NREG_DONE);
}

}  // namespace
