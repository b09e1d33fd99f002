// The analysis-set excision wizard on opened experiments: the pages a set
// leads to, the manual gel list with a gel too large for the cutter, the
// tolerance typed out of range, Finish queuing the cut list tool, and a
// real cutter without its calibration refused.
#include "excision/tools/analysis_set_excision_wizard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/spot_cutter_base.h"
#include "detection/gel_spots.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/tools/analysis_set_excision_tool.h"
#include "excision/tools/tests/excision_planning_fixture.h"
#include "panels/multi_select_list.h"
#include "shell/context_check.h"
#include "shell/preferences.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/item_flags.h"

namespace excision_planning_test {
namespace {

using PlatedWizard = WithRunPlates<AnalysisSetExcisionWizard>;

class ExcisionWizard : public ExcisionPlanning {
 protected:
  void SetUp() override {
    ExcisionPlanning::SetUp();
    use_test_cutters(0, 0);
  }
  void TearDown() override {
    delete wizard_;
    wizard_ = nullptr;
    panel_base_reset();
    ExcisionPlanning::TearDown();
  }
  PlatedWizard& show(MatchSet* e) {
    wizard_ = new PlatedWizard(e, std::make_unique<PlanCutter>());
    wizard_->mShow(PNL_OPEN_MODELESS);
    settle();
    return *wizard_;
  }
  // The first ident of the page shown.
  int32_t page() const {
    const int current = wizard_->mCurrentPage();
    for (int32_t key : {ASET_WIZ_SELECT_SET, ASET_WIZ_FINISHED, ASET_WIZ_UNFINISHED, ASET_WIZ_GEL_METHOD,
                        ASET_WIZ_MANUAL_GELS, ASET_WIZ_AUTO_GELS, ASET_WIZ_OPTIONS})
      if (wizard_->mFindPage(key) == current) return key;
    return -1;
  }
  void next() { ptest::deliver(wizard_->mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_NEXT); }
  void click(int32_t ident, bool checked = true) {
    wizard_->mSetChecked(ident, checked);
    ptest::deliver(wizard_->mGetRecord(), CE_ACTION, ident);
  }
  std::string text(int32_t ident) const {
    const pel* e = panel_find_pel(wizard_->mGetRecord(), ident);
    return e && e->text ? e->text : "<none>";
  }
  // A table of the set written as an earlier run left it: the first
  // spot's cell of the first gel in the given state, with a well.
  void write_old_table(MatchSet* e, const std::string& set, uint32_t rows, uint16_t status) {
    CSpotCutTable old(rows, 1);
    old.m_cols[0].m_gspId = written_.gelIds[1];
    for (uint32_t r = 0; r < rows; ++r) old.m_rows[r].m_masterSpot = int32_t(r);
    CSpotCutCell& cell = old.mCell(0, 0);
    cell.m_status = status;
    cell.m_mtp_number = 1;
    cell.m_well_number = 3;
    const CMicroTiterPlate plate = run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
    old.mAddPlate(&plate);
    CSpotCutTableIO(e, set).mWriteTable(old);
  }

  // The gel's physical size (mm): a share of the cutting area, plus some
  // millimetres of width.
  static void size_gel(GelSpots* gel, float share, float extraWidth = 0) {
    ASSERT_NE(gel, nullptr);
    const CRealRect area = CSpotCutter::sGetCuttingAreaOfModel();
    gel->img_size_x = (area.m_right - area.m_left) * share + extraWidth;
    gel->img_size_y = (area.m_top - area.m_bottom) * share;
  }
  // Enough to pass the cutting area's width at half of it.
  static constexpr float kOverWidth = 1000;

  // The experiment in front for the commands (ctx_reset takes it away).
  void put_in_front(MatchSet* e) {
    front_.set = e;
    ctx_set_workset_services(&front_);
    ctx_set_experiment_services(&front_);
  }

  PlatedWizard* wizard_ = nullptr;
  ExperimentInFront front_;
};

TEST_F(ExcisionWizard, TheSetDecidesThePageAfterTheFirst) {
  MatchSet* e = open("pages", {{{10, 20, 30}, {}}, {{11, 21, 31}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* fresh = add_set(e, "Fresh", {0, 2});
  AnalysisSet* started = add_set(e, "Started", {0, 1});
  AnalysisSet* empty = add_set(e, "Empty", {});
  PlatedWizard& w = show(e);
  EXPECT_EQ(page(), ASET_WIZ_SELECT_SET);
  EXPECT_EQ(text(ASET_WIZ_FIRST + WIZ_FIRST_PAGE), kAsetWizardTitle);
  EXPECT_EQ(w.mPageCount(), 7);

  // Without a set, and with a set without spots, Next is not offered.
  EXPECT_FALSE(w.mIsEnabled(ASET_WIZ_FIRST + WIZ_NEXT));
  w.mTakeSet(empty);
  w.mUpdateButtons();
  EXPECT_FALSE(w.mIsEnabled(ASET_WIZ_FIRST + WIZ_NEXT));

  // A set never cut goes straight to the gel method.
  w.mTakeSet(fresh);
  wizard_->mUpdateControls();
  EXPECT_EQ(w.m_setCount, "2");
  EXPECT_TRUE(w.mIsEnabled(ASET_WIZ_FIRST + WIZ_NEXT));
  next();
  EXPECT_EQ(page(), ASET_WIZ_GEL_METHOD);
  EXPECT_TRUE(w.mIsChecked(ASET_WIZ_GEL_METHOD + ASET_WIZ_MANUAL));

  // A set with a planned cut that holds a well and a manual edit: the
  // unfinished-cuts page, whose "Change gel assignments" skips the gel
  // method for the manual list.
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_BACK);
  EXPECT_EQ(page(), ASET_WIZ_SELECT_SET);
  write_old_table(e, "Started", 2, SCT_ACTIVE | SCT_SELECTED);
  w.mTakeSet(started);
  EXPECT_EQ(w.m_unfinished, 1);
  EXPECT_TRUE(w.m_edited);
  next();
  ASSERT_EQ(page(), ASET_WIZ_UNFINISHED);
  EXPECT_EQ(text(ASET_WIZ_UNFINISHED + ASET_WIZ_CUTS_TEXT), "There is 1 unfinished cut.");
  click(ASET_WIZ_UNFINISHED + ASET_WIZ_CHOICE_A, false);
  click(ASET_WIZ_UNFINISHED + ASET_WIZ_CHOICE_B);
  next();
  EXPECT_EQ(page(), ASET_WIZ_MANUAL_GELS);
  // Back retraces the pages visited.
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_BACK);
  EXPECT_EQ(page(), ASET_WIZ_UNFINISHED);

  // With the cut made, the finished-cuts page.
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_BACK);
  write_old_table(e, "Started", 2, SCT_ACTIVE | SCT_COMPLETED);
  w.mTakeSet(started);
  EXPECT_EQ(w.m_unfinished, 0);
  EXPECT_EQ(w.m_finished, 1);
  next();
  ASSERT_EQ(page(), ASET_WIZ_FINISHED);
  EXPECT_EQ(text(ASET_WIZ_FINISHED + ASET_WIZ_CUTS_TEXT), "There is 1 finished cut.");
  // Spots are left to cut on the gels, so a new run is offered.
  EXPECT_TRUE(w.mIsEnabled(ASET_WIZ_FINISHED + ASET_WIZ_CHOICE_A));
  next();
  EXPECT_EQ(page(), ASET_WIZ_GEL_METHOD);

  // A cut the program ended in is unfinished: its run is resumed.
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_BACK);
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_BACK);
  write_old_table(e, "Started", 2, SCT_ACTIVE | SCT_SELECTED | SCT_IN_PROGRESS);
  w.mTakeSet(started);
  EXPECT_EQ(w.m_unfinished, 1);
  EXPECT_EQ(w.m_finished, 0);
  next();
  ASSERT_EQ(page(), ASET_WIZ_UNFINISHED);
  EXPECT_EQ(text(ASET_WIZ_UNFINISHED + ASET_WIZ_CUTS_TEXT), "There is 1 unfinished cut.");
}

// Before a set is chosen its texts are empty, and still hold their room:
// the list of sets, which opens at the name as wide as it, shows whole rows
// (without it the list was a few pixels wide and showed no set at all).
TEST_F(ExcisionWizard, TheFirstPageKeepsRoomForTheSetsTextsBeforeOneIsChosen) {
  MatchSet* e = open("widths", {{{10, 20, 30}, {}}});
  ASSERT_NE(e, nullptr);
  add_set(e, "Fresh", {0, 2});
  PlatedWizard& w = show(e);
  ASSERT_EQ(page(), ASET_WIZ_SELECT_SET);
  struct Case {
    int32_t ident;
    int chars;
  };
  for (const Case& c : {Case{ASET_WIZ_SET_NAME, 32}, Case{ASET_WIZ_SET_DESCRIPTION, 32}, Case{ASET_WIZ_SET_COUNT, 6}}) {
    SCOPED_TRACE(c.ident);
    const pel* e = panel_find_pel(w.mGetRecord(), ASET_WIZ_SELECT_SET + c.ident);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text(ASET_WIZ_SELECT_SET + c.ident), "");
    int digit = 0, line = 0;
    vgi_digit_size(&digit, &line, pel::mGetFont(e));
    ASSERT_GT(digit, 0);
    EXPECT_GE(e->width, c.chars * digit);
  }
}

TEST_F(ExcisionWizard, AGelTooLargeForTheCutterIsListedUnselectedWithoutCuts) {
  MatchSet* e = open("large", {{{10, 20, 30}, {}}, {{11, 21, 31}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, "Set", {0, 1, 2});
  PlatedWizard& w = show(e);
  w.mTakeSet(set);
  ASSERT_NE(w.mGetTable(), nullptr);
  // The second gel is wider than the cutting area; the first fits.
  size_gel(w.mGetTable()->m_cols[0].m_gelSpots, 0.5f);
  size_gel(w.mGetTable()->m_cols[1].m_gelSpots, 0.5f, kOverWidth);
  next();
  ASSERT_EQ(page(), ASET_WIZ_GEL_METHOD);
  next();
  ASSERT_EQ(page(), ASET_WIZ_MANUAL_GELS);
  EXPECT_EQ(w.mOptions().mGetGelMode(), CExcisionToolOptions::kGelModeManual);
  // Nothing is chosen yet; the user picks both gels.
  CMultiSelectList* list = w.mGelList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->mRowCount(), 2);
  EXPECT_FALSE(w.mIsEnabled(ASET_WIZ_FIRST + WIZ_NEXT));
  list->mSetSelected(0, true);
  list->mSetSelected(1, true);
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_MANUAL_GELS + ASET_WIZ_GEL_LIST);
  const CSpotCutTable& table = *w.mGetTable();
  EXPECT_EQ(list->mGetRowText(0), table.mGetColumnName(0) + "\t3\t3");
  EXPECT_EQ(list->mGetRowText(1), table.mGetColumnName(1) + kAsetTooLargeText + "\t3\t0");
  EXPECT_TRUE(list->mIsSelected(0));
  EXPECT_FALSE(list->mIsSelected(1));
  // The large gel stays out of the run.
  EXPECT_TRUE(w.mIsColumnActive(1));
  EXPECT_FALSE(w.mIsColumnActive(2));
  EXPECT_EQ(table.mCountPlannedCutsInGel(1), 0);
  EXPECT_TRUE(w.mIsEnabled(ASET_WIZ_FIRST + WIZ_NEXT));
  next();
  EXPECT_EQ(page(), ASET_WIZ_OPTIONS);
}

TEST_F(ExcisionWizard, ToleranceOutOfRangeIsRefusedAndKeepsTheRatio) {
  MatchSet* e = open("tolerance", {{{10, 20}, {}}, {{30, 40}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, "Set", {0, 1});
  PlatedWizard& w = show(e);
  w.mTakeSet(set);
  next();
  click(ASET_WIZ_GEL_METHOD + ASET_WIZ_MANUAL, false);
  click(ASET_WIZ_GEL_METHOD + ASET_WIZ_AUTOMATIC);
  next();
  ASSERT_EQ(page(), ASET_WIZ_AUTO_GELS);
  EXPECT_EQ(w.mOptions().mGetGelMode(), CExcisionToolOptions::kGelModeAuto);
  const int32_t field = ASET_WIZ_AUTO_GELS + ASET_WIZ_TOLERANCE_TEXT;
  struct Case {
    const char* typed;
    bool taken;
  };
  for (const Case& c : {Case{"2.5", true}, Case{"5.5", false}, Case{"0.9", false}, Case{"x", false},
                        Case{"5.0", true}}) {
    SCOPED_TRACE(c.typed);
    const float before = w.mOptions().mGetSelectionRatio();
    alert_answers::shown().clear();
    if (!c.taken) alert_answers::answer_next(0);
    panel_find_pel(w.mGetRecord(), field)->mSetText(c.typed);
    ptest::deliver(w.mGetRecord(), CE_TEXT_COMMIT, field);
    if (c.taken) {
      EXPECT_FLOAT_EQ(w.mOptions().mGetSelectionRatio(), float(std::stod(c.typed)));
      EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{});
    } else {
      EXPECT_FLOAT_EQ(w.mOptions().mGetSelectionRatio(), before);
      EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kAsetToleranceRangeText});
    }
    // The field shows the ratio kept, the count the gels chosen.
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", double(w.mOptions().mGetSelectionRatio()));
    EXPECT_EQ(text(field), shown);
    EXPECT_EQ(text(ASET_WIZ_AUTO_GELS + ASET_WIZ_GEL_COUNT), std::to_string(w.mCountActiveColumns()));
  }
}

TEST_F(ExcisionWizard, FinishQueuesTheCutListToolOnTheSetsTable) {
  MatchSet* e = open("finish", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, "Finished set", {0, 1});
  MasterWindow shown(e);
  ASSERT_TRUE(shown.mClaimed());

  PlatedWizard& w = show(e);
  w.mTakeSet(set);
  ASSERT_NE(w.mGetTable(), nullptr);
  size_gel(w.mGetTable()->m_cols[0].m_gelSpots, 0.5f);
  next();
  next();
  ASSERT_EQ(page(), ASET_WIZ_MANUAL_GELS);
  ASSERT_NE(w.mGelList(), nullptr);
  w.mGelList()->mSetSelected(0, true);
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_MANUAL_GELS + ASET_WIZ_GEL_LIST);
  next();
  ASSERT_EQ(page(), ASET_WIZ_OPTIONS);
  EXPECT_EQ(w.mGetTable()->mCountPlannedCuts(), 2);
  EXPECT_TRUE(w.mIsEnabled(ASET_WIZ_FIRST + WIZ_FINISH));
  w.plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
  shown.mAlerts().clear();
  const int queued = fun_queue_count();
  ptest::deliver(w.mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_FINISH);
  // The wizard closed and the cut list tool waits for the master's
  // window with the set's name.
  wizard_ = nullptr;
  EXPECT_EQ(AnalysisSetExcisionWizard::sOpenWizard(), nullptr);
  EXPECT_EQ(shown.mAlerts(), std::vector<std::string>{});
  ASSERT_EQ(fun_queue_count(), queued + 1);
  const CommandRecord* r = fun_cmd_last();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->code, kExcisionCutListCommand);
  EXPECT_EQ(r->window, shown.mWindow());
  EXPECT_STREQ(r->string, "Finished set");
  // The set's table is written with the run's wells.
  ASSERT_TRUE(spot_cut_table_file_exists(e, "Finished set"));
  std::unique_ptr<CSpotCutTable> kept = CSpotCutTableIO(e, "Finished set").mReadTable(false);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->mRowCount(), 2u);
  for (const CSpotCutSpotRow& row : kept->m_rows) {
    EXPECT_EQ(row.m_cells[0].m_mtp_number, 1);
    EXPECT_EQ(row.m_cells[0].m_cutRunSerial, 1);
  }
}

// Resuming the set's run (its unfinished cuts, among them the spot a
// killed run left in progress, or a re-cut of its finished ones) hands the
// table to the cut list tool and closes the wizard, whose cutter lets go of
// the robot's line for the tool.
TEST_F(ExcisionWizard, AResumedRunClosesTheWizardForTheCutListTool) {
  MatchSet* e = open("resume", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, "Resumed set", {0, 1});
  MasterWindow shown(e);
  ASSERT_TRUE(shown.mClaimed());
  struct Case {
    const char* name;
    uint16_t status;
    int32_t page, choice;
    const char* says;
  };
  for (const Case& c : {Case{"left in progress", SCT_ACTIVE | SCT_IN_PROGRESS, ASET_WIZ_UNFINISHED, ASET_WIZ_CHOICE_A,
                             "There is 1 unfinished cut."},
                        Case{"re-cut", SCT_ACTIVE | SCT_COMPLETED, ASET_WIZ_FINISHED, ASET_WIZ_CHOICE_B,
                             "There is 1 finished cut."}}) {
    SCOPED_TRACE(c.name);
    write_old_table(e, "Resumed set", 2, c.status);
    PlatedWizard& w = show(e);
    w.mTakeSet(set);
    next();
    ASSERT_EQ(page(), c.page);
    EXPECT_EQ(text(c.page + ASET_WIZ_CUTS_TEXT), c.says);
    click(c.page + c.choice);
    const int queued = fun_queue_count();
    next();
    const bool closed = AnalysisSetExcisionWizard::sOpenWizard() == nullptr;
    EXPECT_TRUE(closed) << "the wizard stayed open";
    if (closed) wizard_ = nullptr;  // it deleted itself
    ASSERT_EQ(fun_queue_count(), queued + 1);
    EXPECT_EQ(fun_cmd_last()->code, kExcisionCutListCommand);
    EXPECT_STREQ(fun_cmd_last()->string, "Resumed set");
    delete wizard_;
    wizard_ = nullptr;
  }
}

TEST_F(ExcisionWizard, ARealCutterWithoutCalibrationIsRefused) {
  MatchSet* e = open("uncalibrated", {{{10}, {}}});
  ASSERT_NE(e, nullptr);
  std::string thrown;
  try {
    AnalysisSetExcisionWizard w(e, std::make_unique<PlanCutter>(false));
  } catch (const CTLException& x) {
    thrown = x.text();
  }
  EXPECT_EQ(thrown, "The spot cutter is not calibrated.\nOpen Edit/Preferences/Devices and click the Setup button.");
  EXPECT_EQ(AnalysisSetExcisionWizard::sOpenWizard(), nullptr);
}

}  // namespace
}  // namespace excision_planning_test

namespace excision_planning_test {
namespace {

// The experiment in front for the commands.
TEST_F(ExcisionWizard, ExciseOpensTheWizardOrWithTheClassicInterfaceTheTool) {
  MatchSet* e = open("excise", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  put_in_front(e);
  CommandRecord record{};
  record.code = kAsetExcisionCommand;

  // Without a set the user is sent to the analysis set tool.
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_EQ(analysis_set_excision_command(&record), -1);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"This Experiment has no Analysis Sets.\nUse the '"
                                                             "Analysis Set Tool' to select\na set of spots to be cut."});
  EXPECT_EQ(AnalysisSetExcisionWizard::sOpenWizard(), nullptr);

  add_set(e, "Set", {0, 1});
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic);
    prefs_cutter_settings().mLoad();
    prefs_cutter_settings().mAdvancedUserMode = classic;
    ASSERT_TRUE(prefs_cutter_settings().mSave());
    alert_answers::shown().clear();
    EXPECT_EQ(analysis_set_excision_command(&record), 0);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{});
    CPanel* opened = classic ? static_cast<CPanel*>(AnalysisSetExcisionTool::sOpenTool())
                             : static_cast<CPanel*>(AnalysisSetExcisionWizard::sOpenWizard());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(classic ? AnalysisSetExcisionWizard::sOpenWizard() == nullptr
                      : AnalysisSetExcisionTool::sOpenTool() == nullptr,
              true);
    // Again: the open one is raised, no second one made.
    EXPECT_EQ(analysis_set_excision_command(&record), 0);
    EXPECT_EQ(classic ? static_cast<CPanel*>(AnalysisSetExcisionTool::sOpenTool())
                      : static_cast<CPanel*>(AnalysisSetExcisionWizard::sOpenWizard()),
              opened);
    delete opened;
  }
  ctx_reset();
}

}  // namespace
}  // namespace excision_planning_test

namespace excision_planning_test {
namespace {

// A signed experiment, and one whose file may not be changed, are refused
// before either the wizard or the classic tool opens.
TEST_F(ExcisionWizard, ExciseRefusesASignedOrLockedExperiment) {
  MatchSet* e = open("locked", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->m_item, nullptr);
  add_set(e, "Set", {0, 1});
  put_in_front(e);
  CommandRecord record{};
  record.code = kAsetExcisionCommand;
  const std::string refused =
      "Experiment is signed or locked.\nCan not perform spot excisions on the Experiment.\nSave as a new "
      "Experiment and perform excisions on the new Experiment.";
  struct Case {
    const char* what;
    uint32_t flag;
    bool classic;
  };
  for (const Case& c : {Case{"signed, wizard", WS_CFR_SIGNED, false}, Case{"signed, tool", WS_CFR_SIGNED, true},
                        Case{"read-only, wizard", WS_READONLY, false}, Case{"read-only, tool", WS_READONLY, true}}) {
    SCOPED_TRACE(c.what);
    prefs_cutter_settings().mLoad();
    prefs_cutter_settings().mAdvancedUserMode = c.classic;
    ASSERT_TRUE(prefs_cutter_settings().mSave());
    e->m_item->mSetFlags(c.flag);
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    EXPECT_EQ(analysis_set_excision_command(&record), -1);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{refused});
    EXPECT_EQ(AnalysisSetExcisionWizard::sOpenWizard(), nullptr);
    EXPECT_EQ(AnalysisSetExcisionTool::sOpenTool(), nullptr);
    e->m_item->mClearFlags(c.flag, false);
  }
  // Unlocked again, the command opens the tool.
  alert_answers::shown().clear();
  EXPECT_EQ(analysis_set_excision_command(&record), 0);
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{});
  ASSERT_NE(AnalysisSetExcisionTool::sOpenTool(), nullptr);
  delete AnalysisSetExcisionTool::sOpenTool();
  ctx_reset();
}

}  // namespace
}  // namespace excision_planning_test
