// The normalisation tool as a user drives it: the command that opens one
// panel and refuses experiments of experiments, the method and scale
// choices on the working model, what Done applies and Cancel leaves, and
// the values it refuses.
#include "quantities/normalization_panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "experiment/match_set_quantities.h"
#include "platform/headless.h"
#include "window/graphics/color_table.h"
#include "window/panels/panel_elements.h"
#include "quantities/tests/normalization_tool_fixture.h"

namespace {

class NormalizationTool : public qtest::NormalizationToolTest {};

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
  type_value(p, 2, "0");
  ASSERT_EQ(commands_.alerts.size(), 1u);
  EXPECT_EQ(commands_.alerts[0].message, "Illegal value");
  EXPECT_STREQ(value_text(p, 2), "1.0");  // the value kept, shown again
  type_value(p, 2, "4");
  EXPECT_FLOAT_EQ(p->mModel().mGetRecord(2).specifiedValue, 4.0f);
  EXPECT_STREQ(value_text(p, 2), "4.0");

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

// Specified values are typed into the member table: Return takes the value
// and goes to the next member; Down and Up step through the members and
// scroll the rows that are not in view; the ends stay where they are.
TEST_F(NormalizationTool, SpecifiedValuesAreTypedRowByRowThroughTheTable) {
  constexpr int kMembers = 15;  // more than the 12 rows in view
  experiment(kMembers);
  NormalizationPanel* p = open();
  ASSERT_NE(p, nullptr);
  click(p, NORM_ENABLE);
  click(p, NORM_BY_SPECIFIED);
  settle();
  CPanelTable* t = p->mTable();
  ASSERT_TRUE(t && t->mIsBuilt());
  EXPECT_EQ(t->mColumnCount(), 2);
  EXPECT_STREQ(t->mGetCellText(TABLE_HEADER_ROW, kNormFirstValueColumn), "Specified Value");
  EXPECT_STREQ(t->mGetCellText(0, kNormNameColumn), "gel 1");

  p->mSetFocus(value_ident(p, 1), 0);
  plat::headless::text("2.5");
  plat::headless::key(plat::vk::Return);
  settle();
  EXPECT_FLOAT_EQ(p->mModel().mGetRecord(1).specifiedValue, 2.5f);
  EXPECT_STREQ(value_text(p, 1), "2.5");
  EXPECT_EQ(p->mGetFocusIdent(), value_ident(p, 2));

  // Down from the last row in view scrolls one row.
  p->mSetFocus(value_ident(p, 12), 0);
  plat::headless::key(plat::vk::Down);
  settle();
  EXPECT_EQ(t->mRowWindow().first, 1);
  EXPECT_EQ(p->mGetFocusIdent(), value_ident(p, 13));
  plat::headless::key(plat::vk::Down);
  plat::headless::key(plat::vk::Down);
  settle();
  EXPECT_EQ(p->mGetFocusIdent(), value_ident(p, kMembers));
  EXPECT_EQ(t->mRowWindow().first, kMembers - 12);
  plat::headless::key(plat::vk::Down);  // the last member: nowhere to go
  settle();
  EXPECT_EQ(p->mGetFocusIdent(), value_ident(p, kMembers));
  // Up scrolls back once the row above is out of view.
  for (int i = 0; i < 3; ++i) plat::headless::key(plat::vk::Up);
  settle();
  EXPECT_EQ(p->mGetFocusIdent(), value_ident(p, kMembers - 3));
  EXPECT_EQ(t->mRowWindow().first, kMembers - 12);
  p->mSetFocus(value_ident(p, kMembers - 11), 0);
  plat::headless::key(plat::vk::Up);
  settle();
  EXPECT_EQ(t->mRowWindow().first, kMembers - 13);
  EXPECT_EQ(p->mGetFocusIdent(), value_ident(p, kMembers - 12));
}

// Members with saturated spots have their valid spot total highlighted.
TEST_F(NormalizationTool, SaturatedMembersAreHighlightedInTheValidSpotTable) {
  experiment();
  spots(2)->set[spot_of(2, 3)] |= GSP_SATURATED;
  NormalizationPanel* p = open();
  ASSERT_NE(p, nullptr);
  click(p, NORM_ENABLE);
  click(p, NORM_BY_VALID);
  ASSERT_FALSE(commands_.alerts.empty());
  EXPECT_EQ(commands_.alerts.back().message, kNormSaturatedTitle);
  CPanelTable* t = p->mTable();
  ASSERT_TRUE(t && t->mIsBuilt());
  const ColorSpec highlight = ColorSpec::mFromTag(kNormSaturatedColour);
  for (int m = 1; m <= 3; ++m) {
    SCOPED_TRACE(m);
    pel* total = t->mCellElement(m - 1, kNormFirstValueColumn + 1);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->color[PEL_COLOR_BACKGROUND] == highlight, m == 2);
    char total_text[32];
    std::snprintf(total_text, sizeof total_text, "%.1f", double(p->mModel().mGetRecord(m).validQuantity));
    EXPECT_STREQ(t->mGetCellText(m - 1, kNormFirstValueColumn + 1), total_text);  // no mark in the text
  }
}

}  // namespace
