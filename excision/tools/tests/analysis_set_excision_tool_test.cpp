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
#include "excision/tools/analysis_set_excision_wizard.h"
#include "excision/tools/tests/excision_planning_fixture.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "panels/panel_table.h"
#include "shell/context_check.h"
#include "shell/mouse_buttons.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"

namespace excision_planning_test {
namespace {

// Runs the excision tool on a live panel over an experiment written for the test. A test opens the
// experiment, stores one or more sets in it, shows the tool and then either calls its methods or
// delivers control events as a user's click would. Results are read from the tool's cut table, the
// panel's texts and the list of alerts shown. Alerts take answers queued beforehand, so an answer
// must be queued before the action that asks. The helpers share tool_, so show() has to run before
// text() or click().
class ExcisionTool : public ExcisionPlanning {
 protected:
  void SetUp() override {
    ExcisionPlanning::SetUp();
    use_test_cutters(0, 0);
  }
  void TearDown() override {
    // The tool goes before the panel reset and the base TearDown, while the experiment it was
    // given is still there. A null tool_ is fine here: deleting it does nothing.
    delete tool_;
    tool_ = nullptr;
    panel_base_reset();
    ExcisionPlanning::TearDown();
  }
  AnalysisSetExcisionTool& show(MatchSet* e) {
    // Overwrites tool_ without deleting what it held, so a test that shows a second tool must
    // first delete or end the earlier one.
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
    // The checked state is set before the event is delivered, so a handler that reads the control
    // sees its new state. Plain buttons leave the argument at false.
    tool_->mSetChecked(ident, checked);
    ptest::deliver(tool_->mGetRecord(), CE_ACTION, ident);
  }

  // The tool on a set of both spots of a two-gel experiment, its cuts
  // planned on the second gel only (with its gel spots).
  void plan_second_gel(const std::string& name) {
    experiment_ = open(name, {{{10, 20}, {}}, {{11, 21}, {}}});
    // A fatal assertion in a helper returns only from the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_NE(experiment_, nullptr);
    add_set(experiment_, name, {0, 1});
    AnalysisSetExcisionTool& tool = show(experiment_);
    ASSERT_NE(tool.mGetTable(), nullptr);
    // One flag for each gel column of the table: {false, true} leaves column 0 without planned
    // cuts and plans column 1.
    tool.mApplyGelList({false, true});
    tool.mFillTableView();
    ASSERT_NE(tool.mGetTable()->m_cols[1].m_gelSpots, nullptr);
  }

  // Owned by the fixture while the tool is open. A test whose tool ends itself must clear this
  // pointer, or TearDown would delete the tool a second time.
  AnalysisSetExcisionTool* tool_ = nullptr;
  // Set only by plan_second_gel; tests that open their own experiment keep it in a local variable.
  MatchSet* experiment_ = nullptr;
};

TEST_F(ExcisionTool, TheOnlySetIsTakenOnOpening) {
  MatchSet* e = open("one", {{{10, 20, 30}, {}}, {{11, 21, 31}, {}}});
  ASSERT_NE(e, nullptr);
  // The numbers are spot indexes, so the set holds the first and third spots and the table gets
  // two rows, not three.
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
  // Row 0 is spot 0 and column 0 the first gel, whose value for that spot was given as 10.
  EXPECT_STREQ(tool.mTableView()->mGetCellText(0, 0), "10.0");

  // With two sets nothing is taken.
  delete tool_;
  // Cleared at once, so that TearDown cannot delete the same tool again if a later assertion ends
  // the test early.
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
  // The second set keeps the tool from taking "Started" on opening, so the question first comes up
  // in mSelectSet below, where an answer is waiting.
  add_set(e, "Other", {1});
  // Two rows for the set's two spots and one column for the experiment's one gel.
  CSpotCutTable old(2, 1);
  old.m_cols[0].m_gspId = written_.gelIds[1];
  for (uint32_t r = 0; r < 2; ++r) old.m_rows[r].m_masterSpot = int32_t(r);
  CSpotCutCell& waiting = old.mCell(0, 0);
  // An active, selected cut with a plate and a well but no SCT_COMPLETED counts as unfinished. It
  // is the only cell filled in, hence the 1 in the question.
  waiting.m_status = SCT_ACTIVE | SCT_SELECTED;
  waiting.m_mtp_number = 1;
  waiting.m_well_number = 3;
  const CMicroTiterPlate plate = run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  old.mAddPlate(&plate);
  // Stored under the set's name, which is how the tool finds the earlier run when that set is
  // selected.
  CSpotCutTableIO(e, "Started").mWriteTable(old);

  AnalysisSetExcisionTool& tool = show(e);
  alert_answers::shown().clear();
  // The answer is the position of the button: 0 is Resume, 1 is Change and 2 is Cancel.
  alert_answers::answer_next(2);  // Cancel
  EXPECT_FALSE(tool.mSelectSet(set));
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"There are 1 unfinished cuts.\n\nYou may Resume the cut run to finish these "
                                     "cuts,\nChange the gel assignments and begin a new cut run,\nor Cancel this "
                                     "operation to leave the unfinished cuts alone."});
  // Refusing the set must leave nothing half loaded: table, set and all the texts are empty
  // together.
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
    // Both answers keep the cut with its well. Neither one writes it off, so the second pass meets
    // the same unfinished cut again.
    EXPECT_EQ(tool.mGetTable()->mCountPendingWithWell(), 1);
    EXPECT_EQ(tool.mSetNameText(), "Started");
  }

  // With the cut made, the question is about finished cuts.
  old.mCell(0, 0).m_status = SCT_ACTIVE | SCT_COMPLETED;
  // Writes the changed table over the earlier file of the same name; the tool sees the change only
  // when it selects the set again.
  CSpotCutTableIO(e, "Started").mWriteTable(old);
  alert_answers::shown().clear();
  alert_answers::answer_next(1);  // New
  EXPECT_TRUE(tool.mSelectSet(set));
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"There are 1 finished cuts.\n\nDo you want to create a new cut run or\n"
                                     "re-cut any of the existing cuts?"});
  ASSERT_NE(tool.mGetTable(), nullptr);
  // Starting a new run does not forget the finished cut: it still counts as performed.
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
  // The map gives the table column behind each shown column: with only the second gel chosen,
  // shown column 0 is table column 1.
  EXPECT_EQ(tool.mColumnMap(), std::vector<int>{1});

  tool.mApplyGelList({false, false, false});
  tool.mFillTableView();
  // The box was unchecked above and has not been clicked since, so it is the empty choice of gels
  // that brings all columns back.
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
    // More clicks than the range needs, to prove the stop. Going down, 30 clicks must cover 5 to
    // 1, over 0.13 a click on average, so a constant step of 0.1 would not pass.
    for (int i = 0; i < 30; ++i) click(c.arrow);
    EXPECT_FLOAT_EQ(tool.mOptions().mGetSelectionRatio(), c.stop);
    EXPECT_EQ(text(ASET_TOOL_TOLERANCE), c.shown);
  }
  // One step from 1: 1.1.
  click(ASET_TOOL_TOLERANCE_UP);
  // Relies on the loop ending with the down arrow, which leaves the ratio at 1.
  EXPECT_FLOAT_EQ(tool.mOptions().mGetSelectionRatio(), 1.1f);
}

TEST_F(ExcisionTool, ABoxDrawnAroundAPlannedSpotSetsItsCutBox) {
  ASSERT_NO_FATAL_FAILURE(plan_second_gel("box"));
  MatchSet* e = experiment_;
  AnalysisSetExcisionTool& tool = *tool_;
  const CSpotCutTable& t = *tool.mGetTable();
  GelSpots* gel = t.m_cols[1].m_gelSpots;
  // Serves both as the index into the gel's own spot arrays and as the master spot number that
  // finds the table row; the two agree in this experiment.
  const int spot = 1;
  const float x = gel->xcrd[spot], y = gel->ycrd[spot], sx = gel->xsig[spot], sy = gel->ysig[spot];
  struct Case {
    float halfWidth, halfHeight;  // of the drawn box
    float kx, ky;                 // the request's spot widths either side
  };
  // The first box is kept as drawn, 4 by 2 spot widths either side. The second is only 0.1 wide
  // either side and is widened to 0.5, while its height of 3 stays, so the minimum applies to each
  // direction by itself.
  for (const Case& c : {Case{4 * sx, 2 * sy, 4, 2}, Case{0.1f * sx, 3 * sy, 0.5f, 3}}) {
    SCOPED_TRACE(c.kx);
    // The arguments run top, left, right, bottom, and top is the larger y.
    const CRealRect drawn(y + c.halfHeight, x - c.halfWidth, x + c.halfWidth, y - c.halfHeight);
    ASSERT_TRUE(tool.mSetCutBox(gel, spot, drawn));
    const uint32_t row = t.mFindRowOfSpot(spot);
    EXPECT_EQ(tool.mCurrentSpot(), spot);
    // Fetched anew on each pass, since setting a box may replace the cell's request.
    const CExcisionRequest* request = t.mCell(row, 1).mGetRequest();
    ASSERT_NE(request, nullptr);
    const CRealRect& box = request->mGetRect();
    // Full width is twice the half width: 8 sx in the first case and 1 sx in the second.
    EXPECT_NEAR(box.m_right - box.m_left, 2 * c.kx * sx, 1e-4);
    EXPECT_NEAR(box.m_top - box.m_bottom, 2 * c.ky * sy, 1e-4);
  }
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  // Each refusal shows one alert, so each call has its own answer queued. The box itself does not
  // matter here.
  EXPECT_FALSE(tool.mSetCutBox(e->mGetGelSpots(0), spot, CRealRect(1, 0, 1, 0)));  // the master
  alert_answers::answer_next(0);
  // Spot 7 has no row in the table, as the set holds only spots 0 and 1.
  EXPECT_FALSE(tool.mSetCutBox(gel, 7, CRealRect(1, 0, 1, 0)));
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{kAsetNotMemberImageText, kAsetSpotNotPlannedText}));
}

// The Setup page (the gels and options) and the Review page (the table,
// the image options and the cut box button) take turns in one place; the
// button gives the left mouse button the cut box command.
TEST_F(ExcisionTool, SetupAndReviewPagesTakeTurnsAndTheCutBoxButtonTakesTheMouse) {
  MatchSet* e = open("pages", {{{10, 20}, {}}, {{11, 21}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Pages", {0, 1});
  AnalysisSetExcisionTool& tool = show(e);
  // The page frames and what each holds.
  const std::vector<int32_t> setup = {ASET_TOOL_SETUP_PAGE, ASET_TOOL_STEP2, ASET_TOOL_STEP3, ASET_TOOL_STEP4,
                                      ASET_TOOL_GEL_LIST};
  const std::vector<int32_t> review = {ASET_TOOL_REVIEW_PAGE, ASET_TOOL_EDITING,  ASET_TOOL_TABLE_OPTIONS,
                                       ASET_TOOL_IMAGE_OPTIONS, ASET_TOOL_CUT_BOX, ASET_TOOL_TABLE_FRAME};
  // Shown: the element and every frame around it.
  auto shown = [&](int32_t ident) {
    const pel* e = panel_find_pel(tool.mGetRecord(), ident);
    // A control can be marked as shown while the page frame around it is hidden, so its own state
    // is not enough and the parents are checked too.
    if (!e || !tool.mIsControlShown(ident)) return false;
    for (const pel* up = e->parent; up; up = up->parent)
      if (!pel_is_visible_state(up->state)) return false;
    return true;
  };
  // Run information and the buttons stay whichever page shows.
  const std::vector<int32_t> always = {ASET_TOOL_STEP1, ASET_TOOL_RUN_INFO_FRAME, ASET_TOOL_PROCEED};
  struct Case {
    const char* what;
    int32_t tab;
    bool setupShown;
  };
  // The order matters: the first case clicks nothing and checks the state on opening, and each
  // later one starts from the page the one before left.
  for (const Case& c : {Case{"opened", 0, true}, Case{"review", ASET_TOOL_REVIEW_TAB, false},
                        Case{"setup again", ASET_TOOL_SETUP_TAB, true}}) {
    SCOPED_TRACE(c.what);
    if (c.tab) click(c.tab);
    for (int32_t ident : setup) EXPECT_EQ(shown(ident), c.setupShown) << ident;
    for (int32_t ident : review) EXPECT_EQ(shown(ident), !c.setupShown) << ident;
    for (int32_t ident : always) EXPECT_TRUE(shown(ident)) << ident;
  }
  EXPECT_TRUE(tool.mIsChecked(ASET_TOOL_DISPLAY_CUTS));
  EXPECT_TRUE(tool.mIsChecked(ASET_TOOL_AUTO_ZOOM));
  EXPECT_FALSE(tool.mIsChecked(ASET_TOOL_ACTIVE_GELS_ONLY));

  // The command as the program has it: a mouse row takes only a command
  // of the table.
  static FunctionTableEntry bounds[] = {{kAsetSetBoundsCommand, &analysis_set_excision_command, 0, 0, 0}};
  fun_table_register(bounds, 1);
  const int left = mouse_row_of_button(kAsetLeftMouseButton);
  // Emptied first, so that the command found after the click can only have come from the click.
  mouse_assign_command(left, 0);
  click(ASET_TOOL_CUT_BOX);
  EXPECT_EQ(mouse_get_button_command(left), kAsetSetBoundsCommand);
  // Takes the command off the button again, so the assignment does not outlast the test.
  mouse_assign_command(left, 0);
}

// Over a gel's window the tool draws its shown column's planned cuts: the
// request, or a circle of ten tip radii at a spot without one; nothing for
// a gel without planned cuts, the master, or with "Display cuts" off.
TEST_F(ExcisionTool, TheGelImagesShowThePlannedCutsOfTheirColumn) {
  ASSERT_NO_FATAL_FAILURE(plan_second_gel("marks"));
  AnalysisSetExcisionTool& tool = *tool_;
  CSpotCutTable& t = *tool.mGetTable();
  GelSpots* first = t.m_cols[0].m_gelSpots;
  GelSpots* second = t.m_cols[1].m_gelSpots;
  ASSERT_NE(first, nullptr);
  // Compared by address below, so the marks must refer to the table's own requests, in row order,
  // and not to copies.
  const std::vector<const CExcisionRequest*> requests = {t.mCell(0, 1).mGetRequest(), t.mCell(1, 1).mGetRequest()};
  ASSERT_NE(requests[0], nullptr);
  ASSERT_NE(requests[1], nullptr);
  auto drawn = [&](const GelSpots* gel) {
    std::vector<const CExcisionRequest*> out;
    for (const AnalysisSetExcisionTool::CutMark& m : tool.mCutMarks(gel)) out.push_back(m.request);
    return out;
  };
  EXPECT_EQ(drawn(second), requests);
  EXPECT_EQ(drawn(first), std::vector<const CExcisionRequest*>{});
  EXPECT_EQ(drawn(experiment_->mGetGelSpots(0)), std::vector<const CExcisionRequest*>{});

  // The second spot's cut without its request: a circle at the spot.
  t.mCell(1, 1).mSetRequest(nullptr);
  // The spot's index in this gel, which is what the gel's coordinate arrays need; the row holds
  // the master spot's number instead.
  const int spot = t.mCell(1, 1).m_memspot;
  const std::vector<AnalysisSetExcisionTool::CutMark> marks = tool.mCutMarks(second);
  // Still two marks: the cut stays planned without its request, and only the way it is drawn
  // changes.
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].request, nullptr);
  EXPECT_FLOAT_EQ(marks[1].centre.m_x, second->xcrd[spot]);
  EXPECT_FLOAT_EQ(marks[1].centre.m_y, second->ycrd[spot]);
  EXPECT_FLOAT_EQ(marks[1].radius, 10 * tool.mOptions().mGetTipRadius());

  click(ASET_TOOL_DISPLAY_CUTS, false);
  EXPECT_FALSE(tool.m_displayCuts);
  EXPECT_EQ(drawn(second), std::vector<const CExcisionRequest*>{});
}

// "Save & Close" writes the set's ".cut" file and ends the tool; Cancel
// after an edit asks whether to save it, and writes the file only on Yes.
TEST_F(ExcisionTool, SaveAndCloseAndCancelEndTheTool) {
  struct Case {
    const char* name;
    int32_t button;
    bool edit;
    int answer;  // to the question, when asked
    // An empty list means that no question is expected, and then no answer is queued.
    std::vector<std::string> shown;
    bool written;
  };
  const std::string question = "Save the current selections?";
  // Saving writes the file even without an edit. Cancelling after an edit writes it on Yes and
  // leaves no file on No.
  const std::vector<Case> cases = {
      {"saved", ASET_TOOL_SAVE_CLOSE, false, 0, {}, true},
      {"cancelled", ASET_TOOL_CANCEL, true, alert_answers::YES, {question}, true},
      {"dropped", ASET_TOOL_CANCEL, true, alert_answers::NO, {question}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Experiment and set are named after the case, so a file written by an earlier case cannot
    // affect the check for a later one.
    MatchSet* e = open(c.name, {{{10, 20}, {}}, {{11, 21}, {}}});
    ASSERT_NE(e, nullptr);
    add_set(e, c.name, {0, 1});
    AnalysisSetExcisionTool& tool = show(e);
    ASSERT_NE(tool.mGetTable(), nullptr);
    if (c.edit) {
      click(ASET_TOOL_EDITING, true);
      ptest::deliver(tool.mGetRecord(), CE_ACTION, tool.mTableView()->mBodyIdent(0, 0));
      // The question on Cancel depends on this edit, so the case is pointless if the click did not
      // register.
      ASSERT_EQ(tool.mGetTable()->mCountManualChanges(), 1);
    }
    alert_answers::shown().clear();
    if (!c.shown.empty()) alert_answers::answer_next(c.answer);
    ptest::deliver(tool.mGetRecord(), CE_ACTION, c.button);
    // The button has ended the tool, so the pointer is dropped without a delete. The reference
    // above is dead as well and must not be used from here on.
    tool_ = nullptr;
    EXPECT_EQ(AnalysisSetExcisionTool::sOpenTool(), nullptr);
    EXPECT_EQ(alert_answers::shown(), c.shown);
    EXPECT_EQ(spot_cut_table_file_exists(e, c.name), c.written);
    // Null when the tool has closed as expected. If it is still open, this takes it back so that
    // it can be deleted.
    tool_ = AnalysisSetExcisionTool::sOpenTool();
  }
}

TEST_F(ExcisionTool, EditingTogglesCellsAndEditsAreNotReplacedUnasked) {
  MatchSet* e = open("edit", {{{10, 20}, {}}, {{11, 21}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Edited", {0, 1});
  AnalysisSetExcisionTool& tool = show(e);
  ASSERT_NE(tool.mGetTable(), nullptr);
  // Column 1 is left out of the gel list, so the cell clicked below starts without a choice.
  tool.mApplyGelList({true, false});
  tool.mFillTableView();
  const CSpotCutTable& t = *tool.mGetTable();
  // Held through all the clicks below, so the tool must go on using this same table rather than
  // build a new one.
  const CSpotCutCell& cell = t.mCell(0, 1);
  auto click_cell = [&](int row, int column) {
    ptest::deliver(tool.mGetRecord(), CE_ACTION, tool.mTableView()->mBodyIdent(row, column));
  };

  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  click_cell(0, 1);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kAsetEditingOffText) + "\n" +
                                                             kAsetEditingOffDetail});
  // With editing off the click only shows the alert; the cell gains neither a selected nor a
  // deselected mark.
  EXPECT_EQ(cell.m_status & kSctChoiceMask, 0u);

  click(ASET_TOOL_EDITING, true);
  struct Step {
    uint32_t bits;
    bool request;
    const char* total;  // the column's planned cuts
  };
  // Two clicks on one cell: the first selects it, gives it a request and brings the total to 1;
  // the second removes the request and brings it to 0. The cell does not return to its first
  // state, as SCT_DESELECTED records the user's choice.
  for (const Step& step : {Step{SCT_SELECTED, true, "1"}, Step{SCT_DESELECTED, false, "0"}}) {
    click_cell(0, 1);
    EXPECT_EQ(cell.m_status & kSctChoiceMask, step.bits);
    EXPECT_EQ(cell.mGetRequest() != nullptr, step.request);
    EXPECT_EQ(tool.mCurrentSpot(), t.m_rows[0].m_masterSpot);
    EXPECT_EQ(tool.mGelMode(), AnalysisSetExcisionTool::kGelsFromList);
    // Row 2 is the totals row, below the set's two spots.
    EXPECT_STREQ(tool.mTableView()->mGetCellText(2, 1), step.total);
  }

  // Auto-selection would replace the edit: No keeps it.
  alert_answers::shown().clear();
  // Queued before the click on Auto, which asks at once. The cell was clicked twice but counts as
  // one edited spot.
  alert_answers::answer_next(alert_answers::NO);
  click(ASET_TOOL_AUTO, true);
  EXPECT_EQ(alert_answers::shown(),
            std::vector<std::string>{"Overwrite manual edits?\n1 spot has been edited and will be replaced.\n"
                                     "Do you want to proceed anyway?"});
  // The click had already checked Auto, yet after No the mode is still the gel list and the edit
  // is intact.
  EXPECT_EQ(tool.mGelMode(), AnalysisSetExcisionTool::kGelsFromList);
  EXPECT_EQ(cell.m_status & kSctChoiceMask, uint32_t(SCT_DESELECTED));
}

}  // namespace
}  // namespace excision_planning_test

namespace excision_planning_test {
namespace {

TEST_F(ExcisionTool, SetExcisionBoundsWorksOnAMemberGelsDraggedBox) {
  ASSERT_NO_FATAL_FAILURE(plan_second_gel("bounds"));
  MatchSet* e = experiment_;
  AnalysisSetExcisionTool& tool = *tool_;
  const CSpotCutTable& t = *tool.mGetTable();
  GelSpots* gel = t.m_cols[1].m_gelSpots;
  const int spot = 1;
  // The command is given a box and no spot number, so it has to find the spot by position. The
  // flag is added to the spots' other flags, not put in their place.
  for (int s = 0; s < gel->totspots; ++s) gel->set[s] |= GSP_VALID;
  const float x = gel->xcrd[spot], y = gel->ycrd[spot], sx = gel->xsig[spot], sy = gel->ysig[spot];
  const uint32_t row = t.mFindRowOfSpot(spot);
  const CExcisionRequest* before = t.mCell(row, 1).mGetRequest();
  ASSERT_NE(before, nullptr);
  // A copy of the rectangle, so that refused drags can be compared with it even if the request
  // itself is replaced.
  const CRealRect planned = before->mGetRect();

  CommandContext member{};
  member.master_spots = e->mGetGelSpots(0);
  member.gel_spots = gel;
  // Member 0 is the master, so table column 1 belongs to member 2.
  member.member = 2;
  // Copied from the member's context, so the two differ only in the gel and the member number.
  CommandContext master = member;
  master.gel_spots = master.master_spots;
  master.member = 0;
  // A box of 3 by 2 spot widths either side of the spot, and one far off.
  const Crdbox around{{x - 3 * sx, y - 2 * sy}, {x + 3 * sx, y + 2 * sy}};
  // Ten times the near distance in both directions, so spot 1 is well out of reach of the box.
  const float far = 10 * kGspNearDistance;
  const Crdbox off{{x + far, y + far}, {x + far + 1, y + far + 1}};
  struct Case {
    const char* what;
    const CommandContext* context;
    int drag;
    const Crdbox* box;
    std::vector<std::string> shown;
    bool set;
  };
  // The one case that changes the box comes last; placed earlier, it would make the refused cases
  // differ from the planned rectangle. A cancelled drag is refused silently, while the other
  // refusals each show their own text.
  const std::vector<Case> cases = {
      {"master", &master, kAsetDragBox, &around, {kAsetNotMemberGelText}, false},
      {"cancelled", &member, kAsetDragCancelled, &around, {}, false},
      {"click", &member, kAsetDragClick, &around, {kAsetDrawBoxText}, false},
      {"far from a spot", &member, kAsetDragBox, &off, {kAsetTooFarText}, false},
      {"around the spot", &member, kAsetDragBox, &around, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alert_answers::shown().clear();
    if (!c.shown.empty()) alert_answers::answer_next(0);
    EXPECT_EQ(aset_set_excision_bounds(*c.context, c.drag, *c.box), c.set);
    EXPECT_EQ(alert_answers::shown(), c.shown);
    const CExcisionRequest* request = t.mCell(row, 1).mGetRequest();
    ASSERT_NE(request, nullptr);
    const CRealRect& box = request->mGetRect();
    if (c.set) {
      EXPECT_EQ(tool.mCurrentSpot(), spot);
      // Three spot widths either side make 6 sx across, and two either side make 4 sy in height.
      EXPECT_NEAR(box.m_right - box.m_left, 6 * sx, 1e-4);
      EXPECT_NEAR(box.m_top - box.m_bottom, 4 * sy, 1e-4);
      EXPECT_NEAR((box.m_left + box.m_right) / 2, x, 1e-4);
    } else {
      // A refused drag must leave the planned box exactly as it was, hence the exact comparison.
      EXPECT_EQ(box, planned);
    }
  }
}

}  // namespace
}  // namespace excision_planning_test
