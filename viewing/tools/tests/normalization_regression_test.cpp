// The local-regression review of the normalisation tool driven headless:
// opened from the tool's review button, it plots the reviewed member
// against the reference with the member's fitted curve, steps through the
// members within their ends and switches to the MA plot keeping the
// highlighted spot. Kept as normalization_regression_review.png in the
// test output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "experiment/match_set_quantities.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "quantities/normalization_panel.h"
#include "quantities/tests/quantity_experiment.h"
#include "testing/panel_run.h"
#include "testing/test_output.h"
#include "testing/window_service_fakes.h"
#include "viewing/tools/normalization_regression_panel.h"
#include "viewing/tools/scatter_plot_model.h"
#include "window/commands/keysyms.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"

namespace {

class NormalizationRegression : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    normalization_panel_reset();
    normalization_regression_install();
    app_set_commands(&commands_);
  }
  void TearDown() override {
    if (NormalizationPanel* p = NormalizationPanel::mOpenPanel()) delete p;
    normalization_panel_reset();
    app_set_commands(nullptr);
    if (set_) set_->m_item = nullptr;
    qtest::QuantityExperimentTest::TearDown();
  }
  static void click(CPanel* p, int32_t ident) { ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }

  qtest::AuditedItem item_;
  wtest::FakeCommands commands_;
};

TEST_F(NormalizationRegression, TheReviewPlotsEachMemberWithItsCurve) {
  MatchSet& set = make(3, 40);
  for (int m = 1; m <= 3; ++m)
    for (int i = 0; i < 40; ++i) spots(m)->bstdpm[spot_of(m, i)] = float(m * (10 + i));
  set.m_item = &item_;
  auto* tool = new NormalizationPanel(&set);
  tool->mShow(PNL_OPEN_MODELESS);
  click(tool, NORM_ENABLE);
  click(tool, NORM_BY_REGRESSION);
  auto* review = static_cast<NormalizationRegressionPanel*>(tool->mOpenRegressionReview());
  ASSERT_NE(review, nullptr);
  plat::headless::runUntilIdle();
  pnl* top = review->mGetRecord();
  EXPECT_EQ(review->mMember(), 2);  // member 1 is the reference
  ASSERT_NE(review->mPlot(), nullptr);
  ASSERT_NE(review->mCurve(), nullptr);
  EXPECT_EQ(review->mPlot()->m_localCurve, review->mCurve());
  EXPECT_FALSE(review->mPlot()->m_showReport);
  EXPECT_TRUE(review->mPlot()->m_centerOnClick);
  const std::string shot = gvtest::testOutputPath("normalization_regression_review.png");
  std::remove(shot.c_str());
  plat::writePng(shot, plat::headless::windowPixels(top->window->win->handle), *gfx_palette());
  EXPECT_TRUE(std::filesystem::exists(shot)) << shot;

  // The MA switch keeps the highlighted spot; the ends stop the keys.
  const_cast<ScatterPlotModel*>(review->mPlot())->m_selectedSpot = 7;
  click(review, NREG_MA_PLOT);
  EXPECT_TRUE(review->mMaPlot());
  ASSERT_NE(review->mPlot(), nullptr);
  EXPECT_TRUE(review->mPlot()->m_ratioMode);
  EXPECT_EQ(review->mPlot()->m_selectedSpot, 7);
  EXPECT_TRUE(review->mOnKey(XK_Down));
  EXPECT_EQ(review->mMember(), 3);
  click(review, NREG_NEXT);
  EXPECT_EQ(review->mMember(), 3);
  click(review, NREG_DONE);
  EXPECT_EQ(tool->mGetRecord()->state_a & PNL_A_IGNORES_POINTER, 0u);
  EXPECT_EQ(set.m_norm_method, MSET_NORM_NONE);  // the review applies nothing
}

}  // namespace
