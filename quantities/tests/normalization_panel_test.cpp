// The normalisation tool as a user drives it: the command that opens one
// panel and refuses experiments of experiments, the method and scale
// choices on the working model, what Done applies and Cancel leaves, and
// the values it refuses.
#include "quantities/normalization_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "experiment/match_set_quantities.h"
#include "quantities/tests/quantity_experiment.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "testing/panel_run.h"
#include "testing/window_service_fakes.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

struct Context : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

class NormalizationTool : public qtest::QuantityExperimentTest {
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
    qtest::QuantityExperimentTest::TearDown();
  }

  // Three members of 40 spots; member m's spots hold m times the
  // reference's quantities, 10 + i.
  MatchSet& experiment() {
    MatchSet& set = make(3, 40);
    for (int m = 1; m <= 3; ++m)
      for (int i = 0; i < 40; ++i) spots(m)->bstdpm[spot_of(m, i)] = float(m * (10 + i));
    context_.set = &set;
    return set;
  }
  NormalizationPanel* open() {
    CommandRecord record{};
    record.code = kNormCommand;
    EXPECT_EQ(cmd_normalize(&record), 0);
    return NormalizationPanel::mOpenPanel();
  }
  static bool click(NormalizationPanel* p, int32_t ident) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, ident);
    return NormalizationPanel::mOpenPanel() == p;
  }
  static void type(NormalizationPanel* p, int32_t ident, const char* text) {
    shell_input_show(p, ident, text);
    ptest::deliver(p->mGetRecord(), CE_TEXT_COMMIT, ident);
  }

  Context context_;
  wtest::FakeCommands commands_;
};

TEST_F(NormalizationTool, TheCommandOpensOnePanelForExperimentsOfGels) {
  CommandRecord record{};
  record.code = kNormCommand;
  EXPECT_EQ(cmd_normalize(&record), -1);  // no experiment
  EXPECT_EQ(NormalizationPanel::mOpenPanel(), nullptr);

  MatchSet& set = experiment();
  set.m_treelevel = 2;
  commands_.alerts.clear();
  EXPECT_EQ(cmd_normalize(&record), -1);
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, "Unable to normalize.");
  EXPECT_EQ(commands_.alerts[0].detail, "Normalization applies only to level one matchsets.");
  EXPECT_EQ(NormalizationPanel::mOpenPanel(), nullptr);

  set.m_treelevel = kMsetGelTreeLevel;
  NormalizationPanel* p = open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mExperiment(), &set);
  EXPECT_EQ(open(), p);  // raised, not made again
}

TEST_F(NormalizationTool, EachMethodIsChosenShownAndAppliedOnDone) {
  // Radio, method, scale code it brings, a header word of its table.
  const struct {
    int32_t radio;
    int method;
    int scale;
    const char* column;
  } cases[] = {
      {NORM_BY_VALID, MSET_NORM_VALID_SPOTS, MSET_UNITS_PPM, "Valid Spot Qty"},
      {NORM_BY_SPECIFIED, MSET_NORM_SPECIFIED, MSET_UNITS_PPM, "Specified Value"},
      {NORM_BY_LOG_RATIOS, MSET_NORM_MEAN_LOG_RATIOS, MSET_UNITS_NORM, "Resulting Denominator"},
      {NORM_BY_REGRESSION, MSET_NORM_LOCAL_REGRESSION, MSET_UNITS_NORM, "Approx. Slope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    MatchSet& set = experiment();
    NormalizationPanel* p = open();
    ASSERT_NE(p, nullptr);
    click(p, NORM_ENABLE);
    EXPECT_EQ(p->mModel().mGetMethod(), MSET_NORM_VALID_SPOTS);
    click(p, c.radio);
    EXPECT_EQ(p->mModel().mGetMethod(), c.method);
    EXPECT_EQ(p->mModel().mGetScaleCode(), c.scale);
    EXPECT_NE(p->mTableText().find(c.column), std::string::npos) << p->mTableText();
    EXPECT_EQ(set.m_norm_method, MSET_NORM_NONE);  // nothing before Done
    EXPECT_FALSE(click(p, NORM_DONE));
    EXPECT_EQ(set.m_norm_method, c.method);
    // Member 3 holds three times the reference's quantities: every method
    // here brings it to the reference's (the specified values are all 1,
    // so there it stays three times).
    const float ratio = set.mGetSpotQuantity(3, spot_of(3, 5), false) / set.mGetSpotQuantity(1, spot_of(1, 5), false);
    EXPECT_NEAR(ratio, c.method == MSET_NORM_SPECIFIED ? 3.0 : 1.0, 1e-3);
  }
}

TEST_F(NormalizationTool, CancelLeavesTheExperimentAndBadValuesAreRefused) {
  MatchSet& set = experiment();
  NormalizationPanel* p = open();
  ASSERT_NE(p, nullptr);
  click(p, NORM_ENABLE);
  click(p, NORM_SCALE_USER);
  EXPECT_EQ(p->mModel().mGetScaleCode(), MSET_UNITS_USER);
  commands_.alerts.clear();
  type(p, NORM_SCALE_FACTOR, "-2");
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, "Invalid normalization scaling factor");
  type(p, NORM_SCALE_FACTOR, "250");
  type(p, NORM_UNITS, "ng");
  EXPECT_FLOAT_EQ(p->mModel().mWorkingCopy().m_norm_scale, 250.0f);
  EXPECT_STREQ(p->mModel().mWorkingCopy().m_norm_units_text, "ng");

  click(p, NORM_BY_SPECIFIED);
  commands_.alerts.clear();
  type(p, NORM_SPECIFIED_MEMBER, "2");
  type(p, NORM_SPECIFIED_VALUE, "0");
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, "Illegal value");
  type(p, NORM_SPECIFIED_VALUE, "4");
  EXPECT_FLOAT_EQ(p->mModel().mGetRecord(2).specifiedValue, 4.0f);

  EXPECT_FALSE(click(p, NORM_CANCEL));
  EXPECT_EQ(set.m_norm_method, MSET_NORM_NONE);

  // A member without a single matched pair cannot be fitted: the panel
  // says so and stays.
  p = open();
  for (int i = 0; i < 40; ++i) unmatch(3, i);
  click(p, NORM_ENABLE);
  click(p, NORM_BY_REGRESSION);
  commands_.alerts.clear();
  EXPECT_TRUE(click(p, NORM_DONE));
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, "Unable to apply normalization.");
  EXPECT_EQ(commands_.alerts[0].detail, "Not enough spots matched to Member gel 3");
  EXPECT_EQ(set.m_norm_method, MSET_NORM_NONE);
}

}  // namespace
