// Spot Parameters and Quantity Table: the rows of a normalised,
// compensated member spot against figures worked out here from the stored
// values, the bare row of the master, the titles of spots that are not
// matched or not in an experiment, a normalised quantity without value,
// a negative pI, and the panel's scrolling table.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "experiment/match_set_quantities.h"
#include "foundation/name_tables.h"
#include "matching/tools/tests/adder_fixture.h"
#include "panels/panel_table.h"
#include "viewing/tools/spot_info_panels.h"

namespace {

std::map<std::string, std::string> by_label(const SpotParameterTexts& t) {
  std::map<std::string, std::string> out;
  for (const auto& row : t.rows) out[row.at(0)] = row.at(1);
  return out;
}

std::string two(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

class SpotInfoTest : public addtest::AdderTest {
 protected:
  // A master and two members matched spot for spot (member 2 without a
  // normalisation denominator), normalised by valid spots with
  // compensation.
  void experiment() {
    make_experiment();
    master(msmtest::grid_spots(12));
    member(msmtest::grid_spots(12));
    member(msmtest::grid_spots(12));
    for (int m = 1; m <= 2; ++m)
      for (int s = 0; s < 12; ++s) master_list(m)->mSetMatch(s, s, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    set_->m_norm_method = MSET_NORM_VALID_SPOTS;
    set_->mSetNormUnits(set_->mGetNormUnits(MSET_UNITS_CODE_MASK), true);
    set_->mSetMemberNormDenom(1, 4.0f);
    set_->mSetMemberNormDenom(2, 0.0f);
    for (int m = 1; m <= 2; ++m) ASSERT_NE(set_->mGetGelSpots(m)->gel, nullptr);
    set_->mGetGelSpots(1)->gel->norm_comp_factor = 1.5f;
  }
};

TEST_F(SpotInfoTest, AMemberSpotOfANormalisedCompensatedExperimentHasThreeQuantityRows) {
  experiment();
  GelSpots* gs = set_->mGetGelSpots(1);
  const SpotParameterTexts t = spot_parameter_texts(set_.get(), gs, 3);
  GelSpots* ms = set_->mGetGelSpots(0);
  EXPECT_EQ(t.title, "SSP " + ms->mGetSspText(3) + "; DSN " + ms->mGetDsnText(3));
  const std::string name = set_->mGetNormUnitsName(set_->mGetNormUnits(0) & ~MSET_UNITS_COMPENSATED);
  ASSERT_GE(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0][0], "Quantity");
  EXPECT_EQ(t.rows[1][0], name);
  EXPECT_EQ(t.rows[2][0], "(comp) " + name);
  // The normalised quantity as stored values give it: raw / denominator x
  // pipetting factor x the units' scale; the compensated one 1.5 times it.
  const double q = set_->mGetSpotQuantity(1, 3, false);
  EXPECT_NEAR(q, gs->mGetSpotQuantity(3) / 4.0 * 1.5 * set_->mGetNormScale(), 1e-3 * q);
  EXPECT_EQ(t.rows[0][1].substr(0, t.rows[0][1].find(' ')), two(gs->mGetSpotQuantity(3)));
  EXPECT_EQ(t.rows[1][1], two(q));
  EXPECT_EQ(t.rows[2][1], two(1.5 * q));
  const auto rows = by_label(t);
  for (const char* label : {"Quality", "Peak val", "Center (mm)", "Sigmas (mm)"}) EXPECT_EQ(rows.count(label), 1u) << label;
  char centre[64];
  std::snprintf(centre, sizeof centre, "%.2f, %.2f", gs->xcrd[3] * 0.1, gs->ycrd[3] * 0.1);
  EXPECT_EQ(rows.at("Center (mm)"), centre);
}

TEST_F(SpotInfoTest, TheMasterHasOneBareRowAndValuelessQuantitiesReadNotAvailable) {
  experiment();
  GelSpots* ms = set_->mGetGelSpots(0);
  const SpotParameterTexts master = spot_parameter_texts(set_.get(), ms, 2);
  ASSERT_FALSE(master.rows.empty());
  EXPECT_EQ(master.rows[0], (std::vector<std::string>{"Quantity", two(ms->mGetSpotQuantity(2))}));
  EXPECT_NE(master.rows[1][0].find("Mr"), 0u) << "no normalised rows on the master";
  EXPECT_EQ(by_label(master).at("Peak val").find(' '), std::string::npos) << "no unit name";

  // Member 2 has no denominator: its normalised quantity has no value and
  // reads "n.a.", never -1.00.
  const SpotParameterTexts none = spot_parameter_texts(set_.get(), set_->mGetGelSpots(2), 2);
  ASSERT_GE(none.rows.size(), 3u);
  EXPECT_FLOAT_EQ(set_->mGetSpotQuantity(2, 2, false), kMsetNoQuantity);
  EXPECT_EQ(none.rows[1][1], kSpotInfoNoValue);
  EXPECT_EQ(none.rows[2][1], kSpotInfoNoValue);

  // A member spot without master partner: "n.a." numbers.
  master_list(1)->mClearMatch(5);
  const SpotParameterTexts lone = spot_parameter_texts(set_.get(), set_->mGetGelSpots(1), 5);
  EXPECT_EQ(lone.title, "SSP n.a.; DSN n.a.");

  // A negative pI reads "0.R." (out of range).
  if (ms->pI && ms->Mr) {
    ms->pI[4] = -1;
    ms->Mr[4] = 30;
    EXPECT_EQ(by_label(spot_parameter_texts(set_.get(), ms, 4)).at("MrpI"), "30.0 , 0.R.");
  }
  // A gel outside any experiment.
  EXPECT_EQ(spot_parameter_texts(nullptr, ms, 4).title, "(Not part of Experiment)");
}

TEST_F(SpotInfoTest, ThePanelShowsTwentyRowsAndScrollsTheRest) {
  experiment();
  auto* panel = new SpotInfoPanel(item_, 2);
  panel->mSetHeaders({"Member Name", "Quantity"});
  for (int r = 0; r < 25; ++r) panel->mAddRow({"gel " + std::to_string(r), std::to_string(r)});
  panel->mAddRow({"one text"});  // refused: two columns
  panel->mShow(4);
  settle();
  ASSERT_NE(panel->mTable(), nullptr);
  EXPECT_EQ(panel->mTable()->mRowCount(), 25);
  EXPECT_EQ(panel->mTable()->mVisibleRows(), kSpotInfoVisibleRows);
  EXPECT_STREQ(panel->mTable()->mGetCellText(24, 0), "gel 24");
  delete panel;
}

}  // namespace
