// The classic analysis-set excision tool on opened experiments: the one
// set of an experiment taken on opening, the unfinished-cuts question's
// Cancel leaving the tool without a set, a table without a chosen gel
// showing every gel, and the tolerance arrows stopping at 5 and 1.
#include "excision/tools/analysis_set_excision_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/tools/tests/excision_planning_fixture.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "panels/panel_table.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace excision_planning_test {
namespace {

class ExcisionTool : public ExcisionPlanning {
 protected:
  void SetUp() override {
    ExcisionPlanning::SetUp();
    use_test_cutters(0, 0);
  }
  void TearDown() override {
    delete tool_;
    tool_ = nullptr;
    panel_base_reset();
    ExcisionPlanning::TearDown();
  }
  AnalysisSetExcisionTool& show(MatchSet* e) {
    tool_ = new AnalysisSetExcisionTool(e, std::make_unique<PlanCutter>());
    tool_->mShow(PNL_OPEN_MODELESS);
    settle();
    return *tool_;
  }
  std::string text(int32_t ident) const {
    const pel* e = panel_find_pel(tool_->mGetRecord(), ident);
    return e && e->text ? e->text : "<none>";
  }
  void click(int32_t ident, bool checked = false) {
    tool_->mSetChecked(ident, checked);
    ptest::deliver(tool_->mGetRecord(), CE_ACTION, ident);
  }

  AnalysisSetExcisionTool* tool_ = nullptr;
};

TEST_F(ExcisionTool, TheOnlySetIsTakenOnOpening) {
  MatchSet* e = open("one", {{{10, 20, 30}, {}}, {{11, 21, 31}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Only set", {0, 2});
  AnalysisSetExcisionTool& tool = show(e);
  EXPECT_EQ(AnalysisSetExcisionTool::sOpenTool(), &tool);
  ASSERT_NE(tool.mGetTable(), nullptr);
  EXPECT_EQ(tool.mSetNameText(), "Only set");
  EXPECT_EQ(text(ASET_TOOL_NAME), "Only set");
  EXPECT_EQ(text(ASET_TOOL_COUNT), "2");
  EXPECT_EQ(tool.mGetTable()->mRowCount(), 2u);
  // Two rows and the totals, at least ten columns.
  ASSERT_NE(tool.mTableView(), nullptr);
  EXPECT_EQ(tool.mTableView()->mRowCount(), 3);
  EXPECT_EQ(tool.mTableView()->mColumnCount(), kAsetTableMinColumns);
  EXPECT_STREQ(tool.mTableView()->mGetCellText(2, TABLE_ROW_HEADERS), "Totals");
  EXPECT_STREQ(tool.mTableView()->mGetCellText(0, 0), "10.0");

  // With two sets nothing is taken.
  delete tool_;
  tool_ = nullptr;
  EXPECT_EQ(AnalysisSetExcisionTool::sOpenTool(), nullptr);
  add_set(e, "Second set", {1});
  AnalysisSetExcisionTool& two = show(e);
  EXPECT_EQ(two.mGetTable(), nullptr);
  EXPECT_EQ(two.mSetNameText(), "");
}

TEST_F(ExcisionTool, CancelInTheUnfinishedCutsQuestionLeavesNoSet) {
  MatchSet* e = open("unfinished", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, "Started", {0, 1});
  add_set(e, "Other", {1});
  CSpotCutTable old(2, 1);
  old.m_cols[0].m_gspId = written_.gelIds[1];
  for (uint32_t r = 0; r < 2; ++r) old.m_rows[r].m_masterSpot = int32_t(r);
  CSpotCutCell& waiting = old.mCell(0, 0);
  waiting.m_status = SCT_ACTIVE | SCT_SELECTED;
  waiting.m_mtp_number = 1;
  waiting.m_well_number = 3;
  const CMicroTiterPlate plate = run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  old.mAddPlate(&plate);
  CSpotCutTableIO(e, "Started").mWriteTable(old);

  AnalysisSetExcisionTool& tool = show(e);
  alert_answers::shown().clear();
  alert_answers::answer_next(2);  // Cancel
  EXPECT_FALSE(tool.mSelectSet(set));
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"There are 1 unfinished cuts.\n\nYou may Resume the cut run to finish these "
                                     "cuts,\nChange the gel assignments and begin a new cut run,\nor Cancel this "
                                     "operation to leave the unfinished cuts alone."});
  EXPECT_EQ(tool.mGetTable(), nullptr);
  EXPECT_EQ(tool.mGetSet(), nullptr);
  EXPECT_EQ(tool.mSetNameText(), "");
  EXPECT_EQ(tool.mDescriptionText(), "");
  EXPECT_EQ(tool.mCountText(), "");
  EXPECT_EQ(text(ASET_TOOL_NAME), "");

  // Change keeps the set and its unfinished cut; Resume goes on with the
  // run as it was.
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    alert_answers::answer_next(answer);
    EXPECT_TRUE(tool.mSelectSet(set));
    ASSERT_NE(tool.mGetTable(), nullptr);
    EXPECT_EQ(tool.mGetTable()->mCountPendingWithWell(), 1);
    EXPECT_EQ(tool.mSetNameText(), "Started");
  }

  // With the cut made, the question is about finished cuts.
  old.mCell(0, 0).m_status = SCT_ACTIVE | SCT_COMPLETED;
  CSpotCutTableIO(e, "Started").mWriteTable(old);
  alert_answers::shown().clear();
  alert_answers::answer_next(1);  // New
  EXPECT_TRUE(tool.mSelectSet(set));
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"There are 1 finished cuts.\n\nDo you want to create a new cut run or\n"
                                     "re-cut any of the existing cuts?"});
  ASSERT_NE(tool.mGetTable(), nullptr);
  EXPECT_EQ(tool.mGetTable()->mCountPerformedCuts(), 1);
}

TEST_F(ExcisionTool, WithoutAChosenGelEveryGelIsShown) {
  MatchSet* e = open("gels", {{{10, 20}, {}}, {{11, 21}, {}}, {{12, 22}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Three gels", {0, 1});
  AnalysisSetExcisionTool& tool = show(e);
  ASSERT_NE(tool.mGetTable(), nullptr);
  tool.mApplyGelList({false, true, false});
  click(ASET_TOOL_SHOW_ALL_GELS, false);
  EXPECT_FALSE(tool.mShowsAllGels());
  EXPECT_EQ(tool.mColumnMap(), std::vector<int>{1});

  tool.mApplyGelList({false, false, false});
  tool.mFillTableView();
  EXPECT_TRUE(tool.mShowsAllGels());
  EXPECT_EQ(tool.mColumnMap(), (std::vector<int>{0, 1, 2}));
}

TEST_F(ExcisionTool, TheToleranceArrowsStopAtFiveAndOne) {
  MatchSet* e = open("ratio", {{{10, 20}, {}}, {{30, 5}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Ratios", {0, 1});
  AnalysisSetExcisionTool& tool = show(e);
  ASSERT_NE(tool.mGetTable(), nullptr);
  click(ASET_TOOL_AUTO, true);
  EXPECT_EQ(tool.mGelMode(), AnalysisSetExcisionTool::kGelsAuto);
  struct Case {
    int32_t arrow;
    float stop;
    const char* shown;
  };
  for (const Case& c : {Case{ASET_TOOL_TOLERANCE_UP, 5.0f, "5.00"}, Case{ASET_TOOL_TOLERANCE_DOWN, 1.0f, "1.00"}}) {
    SCOPED_TRACE(c.shown);
    for (int i = 0; i < 30; ++i) click(c.arrow);
    EXPECT_FLOAT_EQ(tool.mOptions().mGetSelectionRatio(), c.stop);
    EXPECT_EQ(text(ASET_TOOL_TOLERANCE), c.shown);
  }
  // One step from 1: 1.1.
  click(ASET_TOOL_TOLERANCE_UP);
  EXPECT_FLOAT_EQ(tool.mOptions().mGetSelectionRatio(), 1.1f);
}

TEST_F(ExcisionTool, ABoxDrawnAroundAPlannedSpotSetsItsCutBox) {
  MatchSet* e = open("box", {{{10, 20}, {}}, {{11, 21}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Boxes", {0, 1});
  AnalysisSetExcisionTool& tool = show(e);
  ASSERT_NE(tool.mGetTable(), nullptr);
  tool.mApplyGelList({false, true});
  tool.mFillTableView();
  const CSpotCutTable& t = *tool.mGetTable();
  GelSpots* gel = t.m_cols[1].m_gelSpots;
  ASSERT_NE(gel, nullptr);
  const int spot = 1;
  const float x = gel->xcrd[spot], y = gel->ycrd[spot], sx = gel->xsig[spot], sy = gel->ysig[spot];
  struct Case {
    float halfWidth, halfHeight;  // of the drawn box
    float kx, ky;                 // the request's spot widths either side
  };
  for (const Case& c : {Case{4 * sx, 2 * sy, 4, 2}, Case{0.1f * sx, 3 * sy, 0.5f, 3}}) {
    SCOPED_TRACE(c.kx);
    const CRealRect drawn(y + c.halfHeight, x - c.halfWidth, x + c.halfWidth, y - c.halfHeight);
    ASSERT_TRUE(tool.mSetCutBox(gel, spot, drawn));
    const uint32_t row = t.mFindRowOfSpot(spot);
    EXPECT_EQ(tool.mCurrentSpot(), spot);
    const CExcisionRequest* request = t.mCell(row, 1).mGetRequest();
    ASSERT_NE(request, nullptr);
    const CRealRect& box = request->mGetRect();
    EXPECT_NEAR(box.m_right - box.m_left, 2 * c.kx * sx, 1e-4);
    EXPECT_NEAR(box.m_top - box.m_bottom, 2 * c.ky * sy, 1e-4);
  }
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_FALSE(tool.mSetCutBox(e->mGetGelSpots(0), spot, CRealRect(1, 0, 1, 0)));  // the master
  alert_answers::answer_next(0);
  EXPECT_FALSE(tool.mSetCutBox(gel, 7, CRealRect(1, 0, 1, 0)));
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{kAsetNotMemberImageText, kAsetSpotNotPlannedText}));
}

TEST_F(ExcisionTool, EditingTogglesCellsAndEditsAreNotReplacedUnasked) {
  MatchSet* e = open("edit", {{{10, 20}, {}}, {{11, 21}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Edited", {0, 1});
  AnalysisSetExcisionTool& tool = show(e);
  ASSERT_NE(tool.mGetTable(), nullptr);
  tool.mApplyGelList({true, false});
  tool.mFillTableView();
  const CSpotCutTable& t = *tool.mGetTable();
  const CSpotCutCell& cell = t.mCell(0, 1);
  auto click_cell = [&](int row, int column) {
    ptest::deliver(tool.mGetRecord(), CE_ACTION, tool.mTableView()->mBodyIdent(row, column));
  };

  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  click_cell(0, 1);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kAsetEditingOffText) + "\n" +
                                                             kAsetEditingOffDetail});
  EXPECT_EQ(cell.m_status & kSctChoiceMask, 0u);

  click(ASET_TOOL_EDITING, true);
  struct Step {
    uint32_t bits;
    bool request;
    const char* total;  // the column's planned cuts
  };
  for (const Step& step : {Step{SCT_SELECTED, true, "1"}, Step{SCT_DESELECTED, false, "0"}}) {
    click_cell(0, 1);
    EXPECT_EQ(cell.m_status & kSctChoiceMask, step.bits);
    EXPECT_EQ(cell.mGetRequest() != nullptr, step.request);
    EXPECT_EQ(tool.mCurrentSpot(), t.m_rows[0].m_masterSpot);
    EXPECT_EQ(tool.mGelMode(), AnalysisSetExcisionTool::kGelsFromList);
    EXPECT_STREQ(tool.mTableView()->mGetCellText(2, 1), step.total);
  }

  // Auto-selection would replace the edit: No keeps it.
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO);
  click(ASET_TOOL_AUTO, true);
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"Overwrite manual edits?\n1 spot has been edited and will be replaced.\n"
                                     "Do you want to proceed anyway?"});
  EXPECT_EQ(tool.mGelMode(), AnalysisSetExcisionTool::kGelsFromList);
  EXPECT_EQ(cell.m_status & kSctChoiceMask, uint32_t(SCT_DESELECTED));
}

}  // namespace
}  // namespace excision_planning_test
