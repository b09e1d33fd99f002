// The log-ratio review of the normalisation tool driven headless over an
// experiment whose member m holds m times the reference's quantities, the
// audit entry Done writes, and the scale factors and values the tool
// refuses. The review is kept as normalization_ratios_review.png in the
// test output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "experiment/match_set_quantities.h"
#include "platform/headless.h"
#include "platform/png_writer.h"
#include "platform/printing.h"
#include "quantities/normalization_panel.h"
#include "quantities/normalization_review.h"
#include "quantities/tests/normalization_tool_fixture.h"
#include "reports/table_reports.h"
#include "testing/test_output.h"
#include "window/commands/keysyms.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"
#include "window/services/command_services.h"
#include "window/services/report_table.h"
#include "window/windows/gvrwin.h"

namespace {

class NormalizationReview : public qtest::NormalizationToolTest {};

TEST_F(NormalizationReview, TheRatiosReviewShowsEachMemberAgainstTheReference) {
  experiment();
  for (int i = 0; i < 40; ++i) unmatch(3, i);  // member 3: no pair at all
  NormalizationPanel* p = open();
  ASSERT_NE(p, nullptr);
  click(p, NORM_ENABLE);
  click(p, NORM_BY_LOG_RATIOS);
  EXPECT_EQ(p->mModel().mGetScaleCode(), MSET_UNITS_NORM);
  auto* review = static_cast<NormalizeRatiosPanel*>(p->mOpenRatiosReview());
  plat::headless::runUntilIdle();
  // Member 1 is the reference: the review starts at 2, whose quantities
  // are twice the reference's.
  EXPECT_EQ(review->mMember(), 2);
  EXPECT_NEAR(review->mMean(), std::log10(0.5), 1e-5);
  EXPECT_NEAR(review->mSd(), 0, 1e-5);
  EXPECT_EQ(review->mCounted(), 40);
  EXPECT_STREQ(review->mMeanText(), "-0.30103000");
  EXPECT_EQ(p->mGetRecord()->state_a & PNL_A_IGNORES_POINTER, PNL_A_IGNORES_POINTER);
  const std::string shot = gvtest::testOutputPath("normalization_ratios_review.png");
  std::remove(shot.c_str());
  plat::writePng(shot, plat::headless::windowPixels(review->mGetRecord()->window->win->handle), *gfx_palette());
  EXPECT_TRUE(std::filesystem::exists(shot)) << shot;

  // The ratio switch shows 10^mean; the ends of the member list stop the
  // buttons and the arrow keys.
  click(review, NREV_LOG_RATIOS);
  EXPECT_STREQ(review->mMeanText(), "0.50000000");
  click(review, NREV_PREVIOUS);
  EXPECT_EQ(review->mMember(), 1);
  EXPECT_TRUE(review->mOnKey(XK_Left));
  EXPECT_EQ(review->mMember(), 1);
  EXPECT_TRUE(review->mOnKey(XK_Right));
  EXPECT_TRUE(review->mOnKey(XK_Down));
  EXPECT_EQ(review->mMember(), 3);
  click(review, NREV_NEXT);
  EXPECT_EQ(review->mMember(), 3);
  // No pair: an empty histogram, mean and SD 0.
  EXPECT_EQ(review->mCounted(), 0);
  EXPECT_EQ(review->mMean(), 0);
  EXPECT_EQ(review->mSd(), 0);

  // Done closes the review and gives the tool its input back; the model's
  // settings are untouched.
  click(review, NREV_DONE);
  EXPECT_EQ(p->mGetRecord()->state_a & PNL_A_IGNORES_POINTER, 0u);
  EXPECT_EQ(p->mModel().mGetMethod(), MSET_NORM_MEAN_LOG_RATIOS);
}

// A review borrows the tool's model: closing the tool by its window's close
// box while a review is up closes the review first, and nothing of either
// is used afterwards.
TEST_F(NormalizationReview, ClosingTheToolByItsCloseBoxClosesItsReview) {
  experiment();
  NormalizationPanel* p = open();
  ASSERT_NE(p, nullptr);
  click(p, NORM_ENABLE);
  click(p, NORM_BY_LOG_RATIOS);
  NormalizationMemberReview* review = p->mOpenRatiosReview();
  ASSERT_NE(review, nullptr);
  plat::headless::runUntilIdle();
  EXPECT_EQ(p->mReview(), review);
  EXPECT_EQ(review->mOwner(), p);
  EXPECT_NE(plat::headless::windowTree().find(kNrevTitle), std::string::npos);
  plat::headless::close(p->mGetRecord()->window->win->handle);
  settle();
  EXPECT_EQ(NormalizationPanel::mOpenPanel(), nullptr);
  EXPECT_EQ(plat::headless::windowTree().find(kNrevTitle), std::string::npos) << plat::headless::windowTree();
  // The tool opens again over the same experiment, with a review of its own.
  p = open();
  ASSERT_NE(p, nullptr);
  click(p, NORM_ENABLE);
  click(p, NORM_BY_LOG_RATIOS);
  review = p->mOpenRatiosReview();
  plat::headless::runUntilIdle();
  click(review, NREV_NEXT);
  click(review, NREV_DONE);
  EXPECT_EQ(p->mReview(), nullptr);
  EXPECT_EQ(p->mGetRecord()->state_a & PNL_A_IGNORES_POINTER, 0u);
}

TEST_F(NormalizationReview, DoneWritesOneAuditEntryAndTheReportNamesTheExperiment) {
  MatchSet& set = experiment();
  NormalizationPanel* p = open();
  ASSERT_NE(p, nullptr);
  click(p, NORM_ENABLE);
  click(p, NORM_BY_LOG_RATIOS);
  const ReportTable table = p->mReportTable();
  EXPECT_EQ(table.m_title, "Normalization Report - liver");
  EXPECT_EQ(table.mGetColumnHeader(4), "Resulting Denominator");
  EXPECT_EQ(table.mRows(), 3);
  EXPECT_EQ(table.mCell(1, 1), "40");
  // Report opens it as a table report of the experiment's item.
  plat::overridePrinters({});
  click(p, NORM_REPORT);
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  auto* report = dynamic_cast<CTableReport*>(CReport::mOpenReports().back());
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->mItem(), &item_);
  EXPECT_EQ(report->mTable().m_title, table.m_title);
  EXPECT_EQ(report->mTable().mGetColumnHeader(0), "Gel Image Name");
  EXPECT_EQ(report->mTable().mCell(2, 0), "gel 3");
  EXPECT_EQ(report->mTable().mCell(1, 1), "40");
  delete report;
  plat::clearPrinterOverride();
  const std::string shot = gvtest::testOutputPath("normalization_tool.png");
  plat::headless::runUntilIdle();
  plat::writePng(shot, plat::headless::windowPixels(p->mGetRecord()->window->win->handle), *gfx_palette());
  EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
  // Without analysis sets the set chooser says so and falls back to the
  // valid spots' total.
  commands_.alerts.clear();
  click(p, NORM_SET_PICK);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, kNormNoSetsTitle);
  EXPECT_EQ(commands_.alerts[0].detail, "liver");
  EXPECT_EQ(p->mModel().mGetMethod(), MSET_NORM_VALID_SPOTS);
  click(p, NORM_BY_LOG_RATIOS);
  EXPECT_TRUE(item_.entries.empty());
  click(p, NORM_DONE);
  EXPECT_EQ(NormalizationPanel::mOpenPanel(), nullptr);
  EXPECT_EQ(set.m_norm_method, MSET_NORM_MEAN_LOG_RATIOS);
  ASSERT_EQ(item_.entries.size(), 1u);
  EXPECT_EQ(item_.entries[0].filter, kNormAuditCategory);
}

// Typed scale factors and specified values that are not finite numbers
// above 0 are refused, and the field shows the value kept.
TEST_F(NormalizationReview, NumbersThatAreNotFiniteAndAboveZeroAreRefused) {
  const struct {
    int32_t radio, field;
    const char* text;
    const char* alert;
  } cases[] = {
      {NORM_SCALE_USER, NORM_SCALE_FACTOR, "inf", kNormBadScaleTitle},
      {NORM_SCALE_USER, NORM_SCALE_FACTOR, "nan", kNormBadScaleTitle},
      {NORM_SCALE_USER, NORM_SCALE_FACTOR, "1e40", kNormBadScaleTitle},
      {NORM_SCALE_USER, NORM_SCALE_FACTOR, "0", kNormBadScaleTitle},
      // Member 1's specified value in the member table.
      {NORM_BY_SPECIFIED, NORM_MEMBER_TABLE, "inf", kNormBadValueTitle},
      {NORM_BY_SPECIFIED, NORM_MEMBER_TABLE, "-nan", kNormBadValueTitle},
      {NORM_BY_SPECIFIED, NORM_MEMBER_TABLE, "0", kNormBadValueTitle},
  };
  experiment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    NormalizationPanel* p = open();
    ASSERT_NE(p, nullptr);
    click(p, NORM_ENABLE);
    click(p, c.radio);
    commands_.alerts.clear();
    if (c.field == NORM_MEMBER_TABLE) type_value(p, 1, c.text);
    else type(p, c.field, c.text);
    ASSERT_EQ(commands_.alerts.size(), 1u);
    EXPECT_EQ(commands_.alerts[0].message, c.alert);
    const float kept = c.field == NORM_SCALE_FACTOR ? p->mModel().mWorkingCopy().m_norm_scale
                                                    : p->mModel().mGetRecord(1).specifiedValue;
    EXPECT_TRUE(std::isfinite(kept) && kept > 0);
    click(p, NORM_CANCEL);
  }
}

}  // namespace
