// Spot Parameters and Quantity Table: the rows of a normalised,
// compensated member spot against figures worked out here from the stored
// values, the bare row of the master, the titles of spots that are not
// matched or not in an experiment, a normalised quantity without value,
// the Mr and pI row, the panel's scrolling table; a spot whose master
// partner is not valid, the per-gel rows of missing and saturated spots,
// and the per-group rows with their CV against Python's statistics.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/name_tables.h"
#include "matching/tools/tests/adder_fixture.h"
#include "panels/panel_table.h"
#include "quantities/quan_config.h"
#include "quantities/spot_quantity_table.h"
#include "testing/alert_answers.h"
#include "testing/python_runner.h"
#include "viewing/tools/spot_info_panels.h"
#include "viewing/tools/viewing_tools_install.h"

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
  // A master and members matched spot for spot, not normalised, shown;
  // spot 3 of member m + 1 holds quantities[m].
  void plain(const std::vector<float>& quantities) {
    make_experiment();
    master(addtest::with_quantities(msmtest::grid_spots(12)));
    for (std::size_t m = 1; m <= quantities.size(); ++m) {
      GelSpots* gs = member(addtest::with_quantities(msmtest::grid_spots(12)));
      gs->bstdpm[3] = quantities[m - 1];
      for (int s = 0; s < 12; ++s) master_list(int(m))->mSetMatch(s, s, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    }
    show(4);
  }
  // The replicate group of those members.
  void group(const char* name, const std::vector<int>& members) {
    MatchSetGroup* g = set_->mAddGroup();
    ASSERT_NE(g, nullptr);
    std::snprintf(g->m_name, sizeof g->m_name, "%s", name);
    for (int m : members) set_->mSetMemberReplGroup(m, g->m_id);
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

  // The Mr and pI row: a negative pI reads "0.R." (out of range), a
  // number not above 0 "n.a.", and without either there is no row.
  ASSERT_TRUE(ms->pI && ms->Mr);
  struct MrPi {
    float mr, pi;
    const char* row;
  };
  for (const MrPi& c : {MrPi{0, -1, "n.a. , 0.R."}, MrPi{30, -1, "30.0 , 0.R."}, MrPi{30, 0, "30.0 , n.a."},
                        MrPi{0, 6.5f, "n.a. , 6.5"}, MrPi{0, 0, nullptr}}) {
    ms->Mr[4] = c.mr;
    ms->pI[4] = c.pi;
    const auto rows = by_label(spot_parameter_texts(set_.get(), ms, 4));
    const std::string row = rows.count("MrpI") ? rows.at("MrpI") : "no row";
    EXPECT_EQ(row, c.row ? c.row : "no row") << c.mr << " " << c.pi;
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

// ---------------------------------------------------------------------------
// Quantity Table

TEST_F(SpotInfoTest, AQuantityTableOfASpotWithoutValidMasterPartnerIsRefused) {
  viewing_tools_install_services();
  skel_register_function_table();
  plain({100, 200});
  set_->mGetGelSpots(0)->set[5] &= ~uint32_t(GSP_VALID);
  EXPECT_EQ(quantity_table_texts(set_.get(), set_->mGetGelSpots(1), 5).alert, "This spot is not matched.");
  // From the member's window, as a mouse button runs it.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  GelSpots* gs = set_->mGetGelSpots(1);
  EXPECT_EQ(run(kQuantityTableCmd, 1, gs->xcrd[5], gs->ycrd[5]), -1);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"This spot is not matched."});
  // A matched spot has its table.
  EXPECT_TRUE(quantity_table_texts(set_.get(), gs, 4).shown);
}

TEST_F(SpotInfoTest, ThePerGelTableReadsNodataForAMissingSpotAndSaturForASaturatedOne) {
  plain({123.4f, 50, 60, 2.5e12f});
  set_->mGetGelSpots(2)->set[3] |= GSP_SATURATED;
  master_list(3)->mClearMatch(3);
  const QuantityTableTexts t = quantity_table_texts(set_.get(), set_->mGetGelSpots(1), 3);
  ASSERT_TRUE(t.shown) << t.alert;
  EXPECT_EQ(t.headers, (std::vector<std::string>{"Member Name", "Quantity"}));
  EXPECT_EQ(t.title.rfind("SSP " + set_->mGetGelSpots(0)->mGetSspText(3) + "; DSN ", 0), 0u) << t.title;
  const std::vector<std::vector<std::string>> rows = {
      {"member 1", "123.4"}, {"member 2", "satur"}, {"member 3", "nodata"}, {"member 4", "2.500000e+12"}};
  EXPECT_EQ(t.rows, rows);
}

TEST_F(SpotInfoTest, ThePerGroupTableHasTheAverageCountAndTheCvOfTheMembersWithAValue) {
  // The fourth member of the first group has no spot there: it does not
  // count.
  const std::vector<float> treated = {120, 150, 210}, control = {1000, 1300};
  plain({treated[0], treated[1], treated[2], 80, control[0], control[1]});
  master_list(4)->mClearMatch(3);
  group("Treated", {1, 2, 3, 4});
  group("Control", {5, 6});
  SpotQuanConfigManager* configs = quan_config_manager(*set_);
  ASSERT_NE(configs, nullptr);
  configs->m_activeCfgNum = configs->mAddCopy(SpotQuanConfig(SQ_AVERAGE_OPERANDS));
  const QuantityTableTexts t = quantity_table_texts(set_.get(), set_->mGetGelSpots(5), 3);
  ASSERT_TRUE(t.shown) << t.alert;
  EXPECT_EQ(t.headers, (std::vector<std::string>{"Group", "Average", "CV", "Count"}));
  struct Expected {
    const char* name;
    std::vector<float> values;
    const char* average;
  };
  const Expected expected[] = {{"Treated", treated, "160.0"}, {"Control", control, "1150.0"}};
  ASSERT_EQ(t.rows.size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    const Expected& e = expected[k];
    std::string json = "[", cv, why;
    for (float v : e.values) json += (json.size() > 1 ? "," : "") + std::to_string(v);
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("testing/consensus_reference.py"), "cv", json + "]", &cv, &why);
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    cv.erase(cv.find_last_not_of('\n') + 1);
    EXPECT_EQ(t.rows[k], (std::vector<std::string>{e.name, e.average, cv + "%", std::to_string(e.values.size())}));
  }
}

}  // namespace
