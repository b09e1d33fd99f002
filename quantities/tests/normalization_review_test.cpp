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
#include "quantities/normalization_panel.h"
#include "quantities/normalization_review.h"
#include "quantities/tests/quantity_experiment.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "testing/panel_run.h"
#include "testing/test_output.h"
#include "testing/window_service_fakes.h"
#include "window/commands/keysyms.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_desc.h"
#include "window/services/command_services.h"
#include "window/services/report_table.h"
#include "window/windows/gvrwin.h"

namespace {

struct Context : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

class NormalizationReview : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    normalization_panel_reset();
    ctx_set_workset_services(&context_);
    ctx_set_experiment_services(&context_);
    app_set_commands(&commands_);
  }
  void TearDown() override {
    if (NormalizationPanel* p = NormalizationPanel::mOpenPanel()) delete p;
    normalization_panel_reset();
    app_set_commands(nullptr);
    ctx_reset();
    if (set_) set_->m_item = nullptr;
    qtest::QuantityExperimentTest::TearDown();
  }

  MatchSet& experiment() {
    MatchSet& set = make(3, 40);
    for (int m = 1; m <= 3; ++m)
      for (int i = 0; i < 40; ++i) spots(m)->bstdpm[spot_of(m, i)] = float(m * (10 + i));
    set.m_item = &item_;
    context_.set = &set;
    return set;
  }
  NormalizationPanel* open() {
    CommandRecord record{};
    record.code = kNormCommand;
    EXPECT_EQ(cmd_normalize(&record), 0);
    return NormalizationPanel::mOpenPanel();
  }
  static void click(CPanel* p, int32_t ident) { ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }
  static void type(CPanel* p, int32_t ident, const char* text) {
    shell_input_show(p, ident, text);
    ptest::deliver(p->mGetRecord(), CE_TEXT_COMMIT, ident);
  }

  qtest::AuditedItem item_;
  Context context_;
  wtest::FakeCommands commands_;
};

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
      {NORM_BY_SPECIFIED, NORM_SPECIFIED_VALUE, "inf", kNormBadValueTitle},
      {NORM_BY_SPECIFIED, NORM_SPECIFIED_VALUE, "-nan", kNormBadValueTitle},
      {NORM_BY_SPECIFIED, NORM_SPECIFIED_VALUE, "0", kNormBadValueTitle},
  };
  experiment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    NormalizationPanel* p = open();
    ASSERT_NE(p, nullptr);
    click(p, NORM_ENABLE);
    click(p, c.radio);
    commands_.alerts.clear();
    type(p, c.field, c.text);
    ASSERT_EQ(commands_.alerts.size(), 1u);
    EXPECT_EQ(commands_.alerts[0].message, c.alert);
    const float kept = c.field == NORM_SCALE_FACTOR ? p->mModel().mWorkingCopy().m_norm_scale
                                                    : p->mModel().mGetRecord(1).specifiedValue;
    EXPECT_TRUE(std::isfinite(kept) && kept > 0);
    click(p, NORM_CANCEL);
  }
}

}  // namespace
