// The cut list tool on a planned run: the analysis-set planning's Proceed
// queues the tool on the set's ".cut" file, the tool lists the cuts, "Go"
// places and aligns each gel and cuts every spot into its well (on the
// second model's simulator each deposit where the file's well is), "Pause"
// and the close request pause the run, a lost line leaves the spot a
// Re-cut that the table opened again shows, and while the tool is open
// only the commands it leaves to the user run.
#include "excision/tools/cut_list_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "detection/gel_spots.h"
#include "excision/alignment_panel.h"
#include "excision/confirmation_panel.h"
#include "excision/gel_placement.h"
#include "excision/gel_placement_manager.h"
#include "excision/image_alignment.h"
#include "workset/scans/image_access.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/tools/analysis_set_excision_tool.h"
#include "excision/tools/analysis_set_excision_wizard.h"
#include "excision/tools/cut_run.h"
#include "excision/tools/tests/cut_list_world.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/unit_kinds.h"
#include "imaging/imaging_install.h"
#include "panels/panel_base.h"
#include "panels/multi_select_list.h"
#include "panels/panel_table.h"
#include "panels/wizard_panel.h"
#include "testing/alert_answers.h"
#include "testing/cutter_scene.h"
#include "testing/detected_spots.h"
#include "testing/panel_run.h"
#include "testing/quantity_experiments.h"
#include "testing/synthetic_gels.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/image_render_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/workset_install.h"

namespace excision_planning_test {
namespace cut_list_test {
namespace {

TEST_F(CutListTool, ProceedOpensTheToolAndGoCutsEverySpotIntoItsWell) {
  CCutListTool* tool = plan_and_open("go");
  ASSERT_NE(tool, nullptr) << testing::PrintToString(alert_answers::shown());
  EXPECT_EQ(tool->mSetNameText(), kSet);
  EXPECT_EQ(tool->mCountText(CUT_LIST_SPOT_COUNT), "3");
  EXPECT_EQ(tool->mCountText(CUT_LIST_GEL_SPOTS), "6");
  ASSERT_NE(tool->mRun(), nullptr);
  ASSERT_EQ(tool->mRun()->mItems().size(), 6u);
  EXPECT_EQ(tool->mRun()->mTotalCuts(), 6);
  // The list before the run: every row ticked, in its well, not cut yet.
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(tool->mCutTable()->mIsCellChecked(row, CUT_LIST_COL_TICK));
    EXPECT_EQ(cell(*tool, row, CUT_LIST_COL_WELL).substr(0, 2), "1,");
    EXPECT_EQ(cell(*tool, row, CUT_LIST_COL_DATE), "");
  }
  EXPECT_TRUE(tool->mIsEnabled(CUT_LIST_GO));
  EXPECT_TRUE(tool->mIsControlShown(CUT_LIST_GO));
  EXPECT_FALSE(tool->mIsControlShown(CUT_LIST_PAUSE));

  click(*tool, CUT_LIST_GO);
  EXPECT_TRUE(tool->mIsRunning());
  EXPECT_FALSE(tool->mIsControlShown(CUT_LIST_GO));
  EXPECT_TRUE(tool->mIsControlShown(CUT_LIST_PAUSE));
  for (int32_t ident : {CUT_LIST_PRIME, CUT_LIST_EXPORT, CUT_LIST_CLOSE, CUT_LIST_HELP})
    EXPECT_FALSE(tool->mIsEnabled(ident)) << ident;
  run_steps();
  EXPECT_FALSE(tool->mIsRunning());
  EXPECT_TRUE(tool->mRun()->mIsFinished());
  // One gel on the stage after the other, the plate asked for once, and
  // each cut into the well the file gives its cell.
  EXPECT_EQ(stage_.loaded_gels.size(), 2u);
  ASSERT_NE(cutter_, nullptr);
  auto file = read_file();
  ASSERT_NE(file, nullptr);
  std::vector<std::string> expected = {"plate 1"};
  for (const auto& item : tool->mRun()->mItems()) {
    const CSpotCutCell& c = file->mCell(uint32_t(item->m_tableRow), item->m_column);
    for (int i = 0; i < c.mGetRequest()->mGetExcisionCount(); ++i)
      expected.push_back("cut well " + std::to_string(c.m_well_number));
  }
  EXPECT_EQ(cutter_->calls, expected);
  EXPECT_EQ(file_statuses(), std::vector<uint32_t>(6, SCT_COMPLETED));
  for (int row = 0; row < 6; ++row) {
    EXPECT_FALSE(tool->mCutTable()->mIsCellChecked(row, CUT_LIST_COL_TICK)) << row;
    EXPECT_NE(cell(*tool, row, CUT_LIST_COL_DATE), "") << row;
  }
  EXPECT_EQ(tool->mStatusText(), kCutRunCompletedText);
  EXPECT_FALSE(tool->mIsEnabled(CUT_LIST_GO)) << "nothing is left to cut";
  EXPECT_TRUE(tool->mIsEnabled(CUT_LIST_CLOSE));
  EXPECT_EQ(tool->mCountText(CUT_LIST_GEL_SPOTS), "0");
}

// "Pause" during the second cut: the spot is completed, the pause alert
// comes up; Resume goes on to the end, Stop leaves the rest planned and
// "Go" finishes it.
TEST_F(CutListTool, PauseStopsAfterTheSpotAndResumeOrGoFinishes) {
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer == 0 ? "Resume" : "Stop");
    CCutListTool* tool = plan_and_open(answer == 0 ? "resume" : "stop");
    ASSERT_NE(tool, nullptr);
    cutter_->after_cut = [&](int cut) {
      if (cut == 2) click(*tool, CUT_LIST_PAUSE);
    };
    alert_answers::shown().clear();
    alert_answers::answer_next(answer);
    click(*tool, CUT_LIST_GO);
    run_steps();
    EXPECT_EQ(alert_answers::shown(),
              std::vector<std::string>{std::string(kCutRunPausedText) + "\n" + kCutRunPausedDetail});
    EXPECT_FALSE(tool->mIsRunning());
    const long cut = std::count_if(cutter_->calls.begin(), cutter_->calls.end(),
                                   [](const std::string& c) { return c.rfind("cut", 0) == 0; });
    EXPECT_EQ(cut, answer == 0 ? 6 : 2);
    if (answer == 1) {
      const std::vector<uint32_t> statuses = file_statuses();
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), SCT_COMPLETED), 2);
      EXPECT_TRUE(tool->mIsEnabled(CUT_LIST_GO));
      cutter_->after_cut = nullptr;
      click(*tool, CUT_LIST_GO);
      run_steps();
    }
    EXPECT_EQ(file_statuses(), std::vector<uint32_t>(6, SCT_COMPLETED));
    delete tool;
  }
}

// The close request during a run is refused and pauses it; the next step
// ends the run and the tool stays open until closed again.
TEST_F(CutListTool, ClosingWhileRunningPausesInsteadOfClosing) {
  CCutListTool* tool = plan_and_open("close");
  ASSERT_NE(tool, nullptr);
  cutter_->after_cut = [&](int cut) {
    if (cut != 1) return;
    alert_answers::answer_next(0, kCutListQuitWhileRunningText);
    ControlEvent event{};
    PlacementDesc placement;
    EXPECT_EQ(tool->mOnCloseRequest(event, placement), PANEL_STOP);
  };
  alert_answers::shown().clear();
  // The pause alert that follows is answered Stop.
  alert_answers::answer_next(1, kCutRunPausedText);
  click(*tool, CUT_LIST_GO);
  run_steps();
  ASSERT_EQ(CCutListTool::sOpenTool(), tool);
  ASSERT_FALSE(alert_answers::shown().empty());
  EXPECT_EQ(alert_answers::shown().front(), kCutListQuitWhileRunningText);
  EXPECT_FALSE(tool->mIsRunning());
  EXPECT_TRUE(tool->mIsEnabled(CUT_LIST_CLOSE));
  click(*tool, CUT_LIST_CLOSE);
  settle();
  EXPECT_EQ(CCutListTool::sOpenTool(), nullptr);
}

// A line lost at the third spot's cut: the run ends with one error handled,
// the file has the two spots cut and the third, written In progress before
// its cut, back as a Re-cut in its well; the table opened again lists it
// ticked as a Re-cut.
TEST_F(CutListTool, ATableReopenedAfterALostLineShowsTheSpotAsARecut) {
  CCutListTool* tool = plan_and_open("lost");
  ASSERT_NE(tool, nullptr);
  cutter_->fail_cut = 3;
  click(*tool, CUT_LIST_GO);
  run_steps();
  EXPECT_FALSE(tool->mIsRunning());
  EXPECT_NE(std::find(cutter_->calls.begin(), cutter_->calls.end(), "error Serial line lost."), cutter_->calls.end());
  const std::vector<uint32_t> statuses = file_statuses();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), SCT_COMPLETED), 2);
  auto file = read_file();
  ASSERT_NE(file, nullptr);
  const CCutListItem& third = *tool->mRun()->mItems()[2];
  const CSpotCutCell& kept = file->mCell(uint32_t(third.m_tableRow), third.m_column);
  EXPECT_EQ(kept.m_status & 0x7F0, SCT_RECUT);
  EXPECT_EQ(kept.m_well_number, third.m_wellNumber);
  delete tool;

  ASSERT_EQ(open_named(kSet), 0);
  tool = CCutListTool::sOpenTool();
  ASSERT_NE(tool, nullptr);
  int recut = 0, completed = 0;
  for (const auto& item : tool->mRun()->mItems()) {
    const std::string status = cell(*tool, item->m_row, CUT_LIST_COL_STATUS);
    if (item->m_status & SCT_RECUT) {
      ++recut;
      EXPECT_EQ(status, spot_cut_status_text(SCT_RECUT, SCT_RECUT));
      EXPECT_TRUE(tool->mCutTable()->mIsCellChecked(item->m_row, CUT_LIST_COL_TICK));
    }
    if (item->m_status & SCT_COMPLETED) ++completed;
  }
  EXPECT_EQ(recut, 1);
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(tool->mCountText(CUT_LIST_GEL_SPOTS), "4");
}

// While the tool is open the commands it does not leave to the user are
// refused with its window's name; "Detect Spots" and a command of the
// allowed flags run; a second opening raises the tool.
TEST_F(CutListTool, WhileOpenOnlyTheListedCommandsRun) {
  CCutListTool* tool = plan_and_open("restrict");
  ASSERT_NE(tool, nullptr);
  struct Case {
    int32_t code;
    bool runs;
  };
  for (const Case& c : {Case{kRefusedCode, false}, Case{kDetectSpots, true}, Case{kFlaggedCode, true},
                        Case{CMD_CUT_LIST_IDLE, true}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(run_menu(c.code) == 0, c.runs);
  }
  alert_answers::shown().clear();
  alert_answers::answer_next(0);
  EXPECT_EQ(run_menu(CMD_CUT_LIST_OPEN), 0);
  EXPECT_EQ(CCutListTool::sOpenTool(), tool);
  EXPECT_NE(std::find(alert_answers::shown().begin(), alert_answers::shown().end(), kCutListExistsText),
            alert_answers::shown().end());
  delete tool;
  EXPECT_EQ(run_menu(kRefusedCode), 0);
}

// The opening queued with the table's name, as the planning leaves it for
// the window layer, goes through the command queue and opens the tool on
// that table; while it is open the image commands it leaves to the user run
// and their neighbours are refused with the tool's name.
TEST_F(CutListTool, TheQueuedOpeningReachesTheToolAndOnlyItsImageCommandsRunBeside) {
  CCutListTool* first = plan_and_open("queued");
  ASSERT_NE(first, nullptr);
  delete first;
  ASSERT_EQ(fun_queue_cmd(CMD_CUT_LIST_OPEN, nullptr, nullptr, FUN_ORIGIN_PROGRAM, kSet, nullptr), 0);
  fun_run_queue();
  CCutListTool* tool = CCutListTool::sOpenTool();
  ASSERT_NE(tool, nullptr) << testing::PrintToString(alert_answers::shown());
  EXPECT_EQ(tool->mSetNameText(), kSet);
  ASSERT_NE(tool->mRun(), nullptr);
  EXPECT_EQ(tool->mRun()->mItems().size(), 6u);
  const char* name = fun_menu_text(CMD_CUT_LIST_OPEN);
  const std::string refusal =
      std::string("may not be used while the\n") + (name ? name : "") + " window is open.";
  auto refused = [&] {
    const std::vector<std::string>& shown = alerts_.alerts;
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::string& s) { return s.find(refusal) != std::string::npos; });
  };
  struct Case {
    const int32_t* codes;
    std::size_t count;
    bool runs;
  };
  for (const Case& c : {Case{kAllowedImageCodes, std::size(kAllowedImageCodes), true},
                        Case{kRefusedImageCodes, std::size(kRefusedImageCodes), false}})
    for (std::size_t i = 0; i < c.count; ++i) {
      SCOPED_TRACE(c.codes[i]);
      alerts_.alerts.clear();
      EXPECT_EQ(run_menu(c.codes[i]) == 0, c.runs);
      EXPECT_EQ(refused(), !c.runs) << testing::PrintToString(alerts_.alerts);
    }
}

// Ticking: a planned cut unticked asks, and No keeps it ticked and planned,
// Yes cancels it (the counts follow); ticked again it is Selected.
TEST_F(CutListTool, UntickingAPlannedCutAsksAndTickingAgainPlansIt) {
  CCutListTool* tool = plan_and_open("ticks");
  ASSERT_NE(tool, nullptr);
  const CCutListItem& item = *tool->mRun()->mItems()[0];
  auto click_tick = [&] { ptest::deliver(tool->mGetRecord(), CE_ACTION, tool->mCutTable()->mBodyIdent(0, 0)); };
  // The planning chose the cut: Auto-selected.
  const uint32_t planned = item.m_status & 0x7F0;
  EXPECT_TRUE(planned & kSctPlannedMask);
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO);
  click_tick();
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kCutCancelQueryText) + "\n" +
                                                             kCutCancelQueryDetail});
  EXPECT_EQ(item.m_status & 0x7F0, planned);
  EXPECT_TRUE(tool->mCutTable()->mIsCellChecked(0, CUT_LIST_COL_TICK));
  alert_answers::answer_next(alert_answers::YES);
  click_tick();
  EXPECT_EQ(item.m_status & 0x7F0, SCT_CANCELLED);
  EXPECT_FALSE(tool->mCutTable()->mIsCellChecked(0, CUT_LIST_COL_TICK));
  EXPECT_EQ(tool->mCountText(CUT_LIST_GEL_SPOTS), "5");
  EXPECT_EQ(tool->mRun()->mTotalCuts(), 5);
  click_tick();
  EXPECT_EQ(item.m_status & 0x7F0, SCT_SELECTED);
  EXPECT_EQ(tool->mCountText(CUT_LIST_GEL_SPOTS), "6");
}

// Without the alignment the batch goes back and the run ends before any
// cut: the plates are forgotten, the cuts stay planned and "Go" offers them
// again.
TEST_F(CutListTool, AnAlignmentNotProceededEndsTheRunBeforeAnyCut) {
  CCutListTool* tool = plan_and_open("unaligned");
  ASSERT_NE(tool, nullptr);
  stage_.cancel_alignment = true;
  click(*tool, CUT_LIST_GO);
  run_steps();
  EXPECT_FALSE(tool->mIsRunning());
  EXPECT_FALSE(tool->mRun()->mIsFinished());
  EXPECT_EQ(stage_.loaded_gels.size(), 1u);
  EXPECT_EQ(cutter_->calls, std::vector<std::string>{});
  EXPECT_TRUE(cutter_->loaded.empty());
  EXPECT_FALSE(tool->mPlacementManager()->mAnyGelPlaced());
  const std::vector<uint32_t> statuses = file_statuses();
  EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](uint32_t s) { return (s & kSctPlannedMask) != 0; }), 6);
  EXPECT_TRUE(tool->mIsEnabled(CUT_LIST_GO));
}

// After each gel the run asks for a confirmation image. "Confirm" shows
// the camera's image in the confirmation panel while the run waits (Pause
// off, only the cuts of the gel on the stage tickable); a cut ticked there
// is cut again after "Ready" before the next gel goes on; "Continue" drops
// the gel at once. Closing the panel instead ends the run.
TEST_F(CutListTool, TheConfirmationImageAfterAGelLetsCutsBeRepeatedOrEndsTheRun) {
  const std::string query = std::string(kCutListConfirmQuestion) + "\n" + kCutListConfirmDetail;
  constexpr int kConfirm = 1;
  for (const bool ready : {true, false}) {
    SCOPED_TRACE(ready ? "Ready" : "close");
    CCutListTool* tool = plan_and_open(ready ? "confirm ready" : "confirm close");
    ASSERT_NE(tool, nullptr);
    cutter_->acquire = [this] { return stage_.image("camera"); };
    stage_.loaded_gels.clear();
    alert_answers::shown().clear();
    alert_answers::answer_next(kConfirm, kCutListConfirmQuestion);
    click(*tool, CUT_LIST_GO);
    run_steps();
    ConfirmationPanel* panel = tool->mConfirmationPanel();
    ASSERT_NE(panel, nullptr) << testing::PrintToString(alert_answers::shown());
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{query});
    EXPECT_EQ(panel->mGetRecord()->title.value_or(""), std::string(kConfirmationTitlePrefix) + kSet);
    EXPECT_EQ(panel->mImage()->mName(), kCutListConfirmationImageName);
    EXPECT_TRUE(tool->mIsRunning());
    EXPECT_FALSE(tool->mIsEnabled(CUT_LIST_PAUSE));
    // Three cuts of the first gel made, the camera asked after them.
    const std::vector<std::string> first(cutter_->calls.begin(), cutter_->calls.end());
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first.back(), "acquire");
    const auto& items = tool->mRun()->mItems();
    Wsitem* on_stage = items.front()->m_gelRecord;
    int repeat = -1, other = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool here = items[i]->m_gelRecord == on_stage;
      EXPECT_EQ(tool->mIsEnabled(tool->mCutTable()->mBodyIdent(items[i]->m_row, CUT_LIST_COL_TICK)), here) << i;
      if (here) repeat = int(i);
      else if (other < 0) other = int(i);
    }
    ASSERT_GE(repeat, 0);
    ASSERT_GE(other, 0);
    // The other gel's cut cannot be touched; the last one on the stage is
    // ticked for a repeat.
    tool->mTick(items[std::size_t(other)]->m_row, false);
    EXPECT_TRUE(items[std::size_t(other)]->mIsPlanned());
    tool->mTick(items[std::size_t(repeat)]->m_row, true);
    EXPECT_NE(items[std::size_t(repeat)]->m_status & SCT_RECUT, 0u);

    ptest::deliver(panel->mGetRecord(), CE_ACTION, ready ? CNF_READY : CNF_CLOSE);
    EXPECT_EQ(tool->mConfirmationPanel(), nullptr);
    run_steps();
    const long cuts = std::count_if(cutter_->calls.begin(), cutter_->calls.end(),
                                    [](const std::string& c) { return c.rfind("cut", 0) == 0; });
    if (ready) {
      // The repeat on the gel still on the stage, then the second gel; the
      // question after each of the following gels left at Continue.
      ASSERT_GT(cutter_->calls.size(), 5u);
      EXPECT_EQ(cutter_->calls[5].rfind("cut well", 0), 0u) << cutter_->calls[5];
      EXPECT_EQ(cuts, 7);
      EXPECT_EQ(stage_.loaded_gels.size(), 2u);
      EXPECT_TRUE(tool->mRun()->mIsFinished());
      EXPECT_EQ(file_statuses(), std::vector<uint32_t>(6, SCT_COMPLETED));
      EXPECT_EQ(std::count(cutter_->calls.begin(), cutter_->calls.end(), "acquire"), 1);
    } else {
      EXPECT_EQ(cuts, 3);
      EXPECT_EQ(stage_.loaded_gels.size(), 1u);
      EXPECT_FALSE(tool->mPlacementManager()->mAnyGelPlaced());
      const std::vector<uint32_t> statuses = file_statuses();
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), SCT_COMPLETED), 3);
      EXPECT_TRUE(tool->mIsEnabled(CUT_LIST_GO));
    }
    EXPECT_FALSE(tool->mIsRunning());
    delete tool;
  }
}

// "Go" opens the alignment panel on each gel in turn (the tool's own
// alignment, no step of the test's): the user lays the gel in the middle of
// the stage, keeps the data box where the panel centres it, aligns by hand
// and proceeds. Each cut then lands where that gel point lies on the stage:
// the gel's corner half the gel short of the stage image's centre, through
// the cutter's calibration (stage-image pixels as millimetres).
TEST_F(CutListTool, GoAlignsEachGelInTheAlignmentPanelAndCutsWhereItLiesOnTheStage) {
  constexpr double kRealPerMm = 10;
  constexpr double kMostErrorMm = 0.3;
  // Pixel indices count from the first pixel's centre.
  constexpr double kPixelCentre = 0.5;
  stage_.mm_per_pixel = 1;
  CCutListTool* tool = plan_and_open("panel");
  ASSERT_NE(tool, nullptr);
  gel_placement_steps().align = nullptr;
  std::vector<std::string> informed;
  alignment_dialogs().ask = [](const char*, const char*) { return true; };
  alignment_dialogs().inform = [&](const char* message, const char*) { informed.push_back(message); };
  alignment_dialogs().progress = [](int, int) {};
  click(*tool, CUT_LIST_GO);
  run_steps();
  // Where each gel's cuts belong on the stage, in the order they are cut.
  std::vector<CRealPoint> truth;
  std::vector<std::string> titles;
  CGelPlacementManager& placements = *tool->mPlacementManager();
  while (CAlignmentPanel* p = placements.mOpenPanel()) {
    ASSERT_LE(titles.size(), 2u) << "a panel that does not end";
    titles.push_back(p->mGetRecord()->title.value_or(""));
    Wsitem* gel = p->mPlacement()->mGel();
    EXPECT_TRUE(tool->mIsRunning());
    EXPECT_FALSE(placements.mIsAligned(gel));
    ptest::deliver(p->mGetRecord(), CE_ACTION, ALP_MANUAL);
    ptest::deliver(p->mGetRecord(), CE_ACTION, ALP_PROCEED);
    ASSERT_TRUE(placements.mIsAligned(gel)) << testing::PrintToString(informed);
    const CRealSize gel_cm = ImageAccess(gel).mImageSizeCm();
    const double corner_x = (kStageSide - gel_cm.m_width * kRealPerMm) / 2;
    const double corner_y = (kStageSide - gel_cm.m_height * kRealPerMm) / 2;
    for (const auto& item : tool->mRun()->mItems())
      if (item->m_gelRecord == gel && item->m_request)
        for (const CExcision& cut : item->m_request->mExcisions())
          truth.emplace_back(float(corner_x + cut.m_point.m_x / kRealPerMm - kPixelCentre),
                             float(corner_y + cut.m_point.m_y / kRealPerMm - kPixelCentre));
    run_steps();
  }
  EXPECT_EQ(titles, std::vector<std::string>(2, "Align Analysis and Cutter Images"));
  EXPECT_EQ(stage_.loaded_gels.size(), 2u);
  EXPECT_TRUE(tool->mRun()->mIsFinished());
  EXPECT_EQ(file_statuses(), std::vector<uint32_t>(6, SCT_COMPLETED));
  ASSERT_EQ(cutter_->positions.size(), truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i)
    EXPECT_LT(std::hypot(cutter_->positions[i].m_x - truth[i].m_x, cutter_->positions[i].m_y - truth[i].m_y),
              kMostErrorMm)
        << i << ": " << cutter_->positions[i].m_x << ", " << cutter_->positions[i].m_y << " for " << truth[i].m_x
        << ", " << truth[i].m_y;
}

// Gels of the synthetic generator, each member's spots its gel's spots and
// its scan beside them, laid in turn on the simulated stage (testing/
// cutter_scene.h) turned, shifted and, for the second, seen mirrored; the
// stand-in camera's image of the stage is what the loading takes. "Go"
// opens the alignment panel on each gel, the user flips the mirrored image
// back, aligns in Auto mode and proceeds: every cut lands within 0.3 mm of
// the stage point under that gel spot in the scene. Each gel keeps its own
// orientation: the mirrored gel after the straight one is mapped as mirrored.
TEST_F(CutListTool, AutoAlignmentOfRenderedGelsCutsWhereTheSceneHasTheirSpots) {
  constexpr double kMostErrorMm = 0.3;
  constexpr double kGelPixelMm = 0.1;
  constexpr int kGelWidth = 600, kGelHeight = 500, kGelSpots = 160, kDensity = 1500;
  constexpr uint32_t kExposureMs = 100;
  struct Laid {
    uint64_t seed;
    double x_mm, y_mm, rotation_deg;
    bool mirrored;
  };
  const Laid laid[] = {{5, 50, 34, 1.5, false}, {9, 46, 30, 2.5, true}};
  // The alignment filters the camera image as the program does.
  imaging_install_services();
  gvtest::CutterScene scene;
  scene.falloff = 0.05;
  std::vector<gvtest::SyntheticGel> gels;
  std::vector<gvtest::MemberQuantities> members;
  std::vector<gvtest::MemberSpotsShape> shapes;
  // The shapes hold on to their gels.
  gels.reserve(std::size(laid));
  for (const Laid& l : laid) {
    gvtest::SyntheticGelOptions o = gvtest::syntheticGelAtDensity(kGelWidth, kGelHeight, kDensity, l.seed);
    o.spot_count = kGelSpots;
    gels.push_back(gvtest::makeSyntheticGel(o));
    const gvtest::SyntheticGel& g = gels.back();
    members.push_back({std::vector<float>(g.spots.size(), 1.0f), {}});
    // Real units of 0.1 mm: a gel pixel each.
    shapes.push_back([&g](GelSpots& gs) {
      gs.lasx = gs.gim_nxpix = g.width;
      gs.lasy = gs.gim_nypix = g.height;
      gs.img_size_x = float(g.width * kGelPixelMm);
      gs.img_size_y = float(g.height * kGelPixelMm);
      for (std::size_t i = 0; i < g.spots.size(); ++i) {
        const gvtest::SyntheticSpot& spot = g.spots[i];
        gs.xcrd[i] = gs.orig_xcrd[i] = float(spot.x);
        gs.ycrd[i] = gs.orig_ycrd[i] = float(spot.y);
        gs.xsig[i] = float(spot.sx);
        gs.ysig[i] = float(spot.sy);
        gs.hgt[i] = float(spot.h);
      }
    });
  }
  // The gels' scans, found beside their spots as a gel's related items are.
  std::vector<Wsitem*> scans;
  std::map<Wsitem*, std::size_t> member_of;
  auto dress = [&](MatchSet* e) {
    for (std::size_t k = 0; k < gels.size(); ++k) {
      Wsitem* spots = e->mGetMemberGspItem(int(k + 1));
      ASSERT_NE(spots, nullptr);
      Wsitem* scan = gvtest::syntheticGelImage(gels[k])->mMakeItem(nullptr, false);
      scan->mSetName(spots->mName());
      scan->mSetFlags(WS_NO_DELETE);
      scan->mAttachTo(spots->mParentNode(), true);
      ASSERT_EQ(spots->mFindRelated(WS_KIND_SCAN, 0, 0), scan);
      scans.push_back(scan);
      member_of[spots] = k;
    }
  };
  CCutListTool* tool = plan_and_open("rendered", members, {0, 9, 18, 27, 36, 45}, shapes, dress);
  ASSERT_NE(tool, nullptr) << testing::PrintToString(alert_answers::shown());
  ASSERT_EQ(tool->mRun()->mItems().size(), 12u);

  // The camera's image of the stage with the gel being loaded on it.
  const gvtest::SceneSensor& sensor = scene.sensors.front();
  const CRealSize camera_cm(float(sensor.width * scene.mm_per_pixel / 10), float(sensor.height * scene.mm_per_pixel / 10));
  gel_placement_steps().load = [&](CSpotCutter&, const std::vector<GelLoadingGel>& batch, GelLoadingResult& result) {
    if (batch.size() != 1 || !member_of.count(batch.front().image)) return false;
    const std::size_t k = member_of[batch.front().image];
    gvtest::CutterScene now = scene;
    gvtest::SceneObject gel;
    gel.kind = gvtest::SceneObjectKind::Gel;
    gel.seed = laid[k].seed;
    gel.x_mm = laid[k].x_mm;
    gel.y_mm = laid[k].y_mm;
    gel.rotation_deg = laid[k].rotation_deg;
    gel.mm_per_gel_pixel = kGelPixelMm;
    gel.gel_width = kGelWidth;
    gel.gel_height = kGelHeight;
    gel.spots = kGelSpots;
    now.objects.push_back(gel);
    gvtest::SceneExposure exposure;
    exposure.exposure_ms = kExposureMs;
    std::vector<uint16_t> frame = gvtest::renderCutterScene(now, exposure);
    ImageAccess stage(1, UNIT_NONE, CImageSize(uint32_t(sensor.width), uint32_t(sensor.height)), camera_cm);
    stage.mClaimBuffer(ACCESS_WRITE);
    for (int y = 0; y < sensor.height; ++y) {
      const auto row = frame.begin() + std::ptrdiff_t(y) * sensor.width;
      if (laid[k].mirrored) std::reverse(row, row + sensor.width);
      std::copy_n(row, sensor.width, static_cast<uint16_t*>(stage.mRow(y)));
    }
    stage.mReleaseBuffer(true);
    result.stage = stage.mMakeItem(nullptr, false);
    result.boxes.push_back(AlignPixelBox{0, sensor.width - 1, 0, sensor.height - 1});
    return true;
  };
  gel_placement_steps().align = nullptr;
  std::vector<std::string> informed;
  alignment_dialogs().ask = [](const char*, const char*) { return true; };
  alignment_dialogs().inform = [&](const char* message, const char*) { informed.push_back(message); };
  alignment_dialogs().progress = [](int, int) {};

  // Where each cut belongs in the camera image (its pixels), in cutting order.
  const ImageAccess camera(1, UNIT_NONE, CImageSize(uint32_t(sensor.width), uint32_t(sensor.height)), camera_cm);
  std::vector<CRealPoint> truth;
  click(*tool, CUT_LIST_GO);
  run_steps();
  CGelPlacementManager& placements = *tool->mPlacementManager();
  int panels = 0;
  while (CAlignmentPanel* p = placements.mOpenPanel()) {
    ASSERT_LT(panels++, 2) << "a panel that does not end";
    Wsitem* gel = p->mPlacement()->mGel();
    ASSERT_TRUE(member_of.count(gel));
    const Laid& l = laid[member_of[gel]];
    if (l.mirrored) ptest::deliver(p->mGetRecord(), CE_ACTION, ALP_FLIP_H);
    ptest::deliver(p->mGetRecord(), CE_ACTION, ALP_AUTO);
    ASSERT_TRUE(p->mIsAligned()) << testing::PrintToString(informed);
    ptest::deliver(p->mGetRecord(), CE_ACTION, ALP_PROCEED);
    ASSERT_TRUE(placements.mIsAligned(gel)) << testing::PrintToString(informed);
    const double a = l.rotation_deg * std::numbers::pi / 180;
    for (const auto& item : tool->mRun()->mItems())
      if (item->m_gelRecord == gel && item->m_request)
        for (const CExcision& cut : item->m_request->mExcisions()) {
          const double gx = cut.m_point.m_x * kGelPixelMm, gy = cut.m_point.m_y * kGelPixelMm;
          const double sx = l.x_mm + gx * std::cos(a) - gy * std::sin(a);
          const double sy = l.y_mm + gx * std::sin(a) + gy * std::cos(a);
          gvtest::StagePoint px = gvtest::sceneStageToPixel(scene, sensor, sx, sy);
          if (l.mirrored) px.x = sensor.width - px.x;
          const double pitch = scene.mm_per_pixel * 10;
          truth.push_back(camera.mRealToPixelF(CRealPoint(float(px.x * pitch), float(px.y * pitch))));
        }
    run_steps();
  }
  EXPECT_EQ(panels, 2);
  EXPECT_TRUE(tool->mRun()->mIsFinished()) << testing::PrintToString(informed);
  EXPECT_EQ(file_statuses(), std::vector<uint32_t>(12, SCT_COMPLETED));
  ASSERT_EQ(cutter_->positions.size(), truth.size());
  // The cutter's calibration takes camera pixels as stage millimetres.
  for (std::size_t i = 0; i < truth.size(); ++i)
    EXPECT_LT(std::hypot(cutter_->positions[i].m_x - truth[i].m_x, cutter_->positions[i].m_y - truth[i].m_y) *
                  scene.mm_per_pixel,
              kMostErrorMm)
        << i << ": " << cutter_->positions[i].m_x << ", " << cutter_->positions[i].m_y << " for " << truth[i].m_x
        << ", " << truth[i].m_y;
  delete tool;
  for (Wsitem* scan : scans) ws_delete_item(scan);
}

// Five gels with room for several on the stage: the user takes Multiple,
// four go on together, then the fifth alone, each gel aligned after the
// progress alert naming it among its batch. Gels over half the cutting area
// go on one at a time and nobody is asked. Every spot is cut either way.
TEST_F(CutListTool, GelsShareTheStageInBatchesOfFourAndLargeOnesGoAlone) {
  struct Case {
    const char* name;
    // The cutting area's size over a gel's.
    float room;
    std::vector<std::size_t> batches;
    int questions;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {"small gels", 3,
       {4, 1},
       1,
       {"Begin alignment of 'gel1' (1 of 4)", "Begin alignment of 'gel2' (2 of 4)",
        "Begin alignment of 'gel3' (3 of 4)", "Begin alignment of 'gel4' (4 of 4)",
        "Begin alignment of 'gel5' (1 of 1)"}},
      {"large gels", 1.5f, {1, 1, 1, 1, 1}, 0, {}},
  };
  const std::vector<gvtest::MemberQuantities> five(5, {{10, 20, 30}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCutListTool* tool = plan_and_open(c.name, five, {0, 1, 2});
    ASSERT_NE(tool, nullptr) << testing::PrintToString(alert_answers::shown());
    ASSERT_EQ(tool->mRun()->mItems().size(), 15u);
    const CRealSize gel_cm = ImageAccess(tool->mRun()->mItems().front()->m_gelRecord).mImageSizeCm();
    constexpr float kMmPerCm = 10;
    cutter_->several = true;
    cutter_->mSetGeometry(kEverywhere, kEverywhere,
                          CRealSize(gel_cm.m_width * kMmPerCm * c.room, gel_cm.m_height * kMmPerCm * c.room));
    std::vector<std::size_t> batches;
    std::vector<std::string> questions, progress;
    GelPlacementSteps& steps = gel_placement_steps();
    const auto load = steps.load;
    steps.load = [&](CSpotCutter& cutter, const std::vector<GelLoadingGel>& gels, GelLoadingResult& result) {
      batches.push_back(gels.size());
      return load(cutter, gels, result);
    };
    steps.ask_several = [&](const char* message, const char*) {
      questions.push_back(message);
      return PlaceSeveralAnswer::Multiple;
    };
    steps.confirm_next = [&](const char*, const char* detail) {
      progress.push_back(detail);
      return true;
    };
    stage_.loaded_gels.clear();
    click(*tool, CUT_LIST_GO);
    run_steps();
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(questions, std::vector<std::string>(std::size_t(c.questions), kPlaceSeveralMessage));
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(stage_.loaded_gels, (std::vector<std::string>{"gel1", "gel2", "gel3", "gel4", "gel5"}));
    EXPECT_TRUE(tool->mRun()->mIsFinished());
    EXPECT_EQ(file_statuses(), std::vector<uint32_t>(15, SCT_COMPLETED));
    EXPECT_EQ(cutter_->positions.size(), 15u);
    delete tool;
    gel_placement_reset_steps();
    stage_.install();
  }
}

// Before each spot's cuts the member pane shows the spot's gel centred on
// its request, the cutter pane the stage image centred where the request
// maps with each of its cuts drawn at its mapped place (the one being cut
// as such), both at the stage view's scale. Once the gels leave the stage nothing is drawn on the
// cutter image.
TEST_F(CutListTool, EachSpotIsShownOnTheMemberAndTheCutterImageAsItIsCut) {
  // Real units per pane pixel, and how near a view's middle must be.
  constexpr float kStageViewScale = 15.0f / 28.0f;
  constexpr float kNear = 1e-3f;
  // The windows show workset items as the program's start lets them.
  ws_install_services();
  struct Uninstall {
    ~Uninstall() {
      delete CCutListTool::sOpenTool();
      image_render_set_services(nullptr);
      image_set_services(nullptr);
      workset_set_services(nullptr);
    }
  } uninstall;
  // A stage image as large as the gels: each spot maps onto it.
  stage_.mm_per_pixel = 1;
  CCutListTool* tool = plan_and_open("panes");
  ASSERT_NE(tool, nullptr);
  // The experiment open in the user's windows, which hold it (the panes
  // only watch what they show).
  static int windows_of_the_user = 0;
  experiment_->m_item->mAddClaim([](int, Wsitem*, void*) {}, &windows_of_the_user, WS_CLAIM_HOLD, "user's windows");
  Gvrwin* member = tool->mPane(CUT_LIST_MEMBER_IMAGE);
  Gvrwin* cutter = tool->mPane(CUT_LIST_CUTTER_IMAGE);
  ASSERT_TRUE(member && member->gc && cutter && cutter->gc);
  // The real point in a pane's middle.
  auto middle = [](Gvrwin* w) {
    const Crdloc c = view_centre(w->gc);
    return CRealPoint(c.x, c.y);
  };
  auto near = [&](const CRealPoint& a, const CRealPoint& b) {
    return std::fabs(a.m_x - b.m_x) < kNear && std::fabs(a.m_y - b.m_y) < kNear;
  };
  // Before any gel is on the stage there is nothing to show.
  {
    const CCutListItem& first = *tool->mRun()->mItems().front();
    tool->mPlacementManager()->mShowRequestOnCutter(cutter, first.m_gelRecord, *first.m_request);
    EXPECT_EQ(cutter->mGetSlot(SLOT_CURRENT)->item, nullptr);
    EXPECT_TRUE(tool->mPlacementManager()->mShownCutPositions().empty());
  }
  int checked = 0;
  cutter_->after_cut = [&](int cut) {
    SCOPED_TRACE(cut);
    const CCutListItem* item = tool->mRun()->mCurrentItem();
    ASSERT_TRUE(item && item->m_request);
    const CGelPlacementManager& placements = *tool->mPlacementManager();
    const CRealPoint centre = item->m_request->mGetCentre();
    EXPECT_EQ(member->mGetSlot(SLOT_CURRENT)->item, item->m_gelRecord);
    EXPECT_TRUE(near(middle(member), centre));
    ASSERT_NE(placements.mStageImage(), nullptr);
    EXPECT_EQ(cutter->mGetSlot(SLOT_CURRENT)->item, placements.mStageImage());
    EXPECT_TRUE(near(middle(cutter), placements.mMapToCutterImage(item->m_gelRecord, centre)));
    for (Gvrwin* w : {member, cutter}) {
      const Crdscale size = view_pixel_size(w->gc);
      EXPECT_NEAR(size.x, kStageViewScale, kNear);
      EXPECT_NEAR(size.y, kStageViewScale, kNear);
    }
    std::vector<CRealPoint> mapped;
    for (const CExcision& c : item->m_request->mExcisions())
      mapped.push_back(placements.mMapToCutterImage(item->m_gelRecord, c.m_point));
    EXPECT_EQ(placements.mShownCutPositions(), mapped);
    // The cut being made is drawn as such.
    ASSERT_NE(placements.mShownRequest(), nullptr);
    EXPECT_EQ(placements.mShownRequest()->mCountExcisions(EXCISION_CUTTING), 1);
    // A request of three cuts shows all three, or the one asked for.
    CExcisionRequest three = *item->m_request;
    for (float step : {10.0f, 20.0f})
      three.mExcisions().push_back(CExcision(CRealPoint(centre.m_x + step, centre.m_y + step), EXCISION_PLANNED));
    CGelPlacementManager& shown = *tool->mPlacementManager();
    shown.mShowRequestOnCutter(cutter, item->m_gelRecord, three);
    EXPECT_EQ(shown.mShownCutPositions().size(), 3u);
    shown.mShowRequestOnCutter(cutter, item->m_gelRecord, three, 2);
    EXPECT_EQ(shown.mShownCutPositions(),
              std::vector<CRealPoint>{shown.mMapToCutterImage(item->m_gelRecord, three.mExcisions()[2].m_point)});
    ++checked;
  };
  click(*tool, CUT_LIST_GO);
  run_steps();
  EXPECT_EQ(checked, 6);
  EXPECT_TRUE(tool->mRun()->mIsFinished());
  EXPECT_TRUE(tool->mPlacementManager()->mShownCutPositions().empty());
}

// Opening: a blank name gives a tool with empty fields and nothing to run;
// a table of a material the cutter does not cut, and a signed experiment,
// are refused with their messages and no tool.
TEST_F(CutListTool, OpeningABlankNameAMaterialNotCutAndASignedExperiment) {
  CCutListTool* tool = plan_and_open("refusals");
  ASSERT_NE(tool, nullptr);
  delete tool;
  ASSERT_EQ(open_named(""), 0);
  tool = CCutListTool::sOpenTool();
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->mSetNameText(), "");
  EXPECT_EQ(tool->mDescriptionText(), "");
  EXPECT_FALSE(tool->mIsEnabled(CUT_LIST_GO));
  EXPECT_FALSE(tool->mIsEnabled(CUT_LIST_EXPORT));
  EXPECT_TRUE(tool->mIsEnabled(CUT_LIST_CLOSE));
  delete tool;

  struct Case {
    const char* what;
    std::vector<int> materials;
    bool sign;
    std::string shown;
  };
  const Case cases[] = {
      {"material", {99}, false, std::string(kCutListMaterialText) + "\n" + kCutListMaterialDetail},
      {"signed", {}, true, std::string(kCutListSignedText) + "\n" + kCutListSignedDetail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    materials_ = c.materials;
    if (c.sign) experiment_->m_item->mSetFlags(WS_CFR_SIGNED);
    alert_answers::shown().clear();
    alert_answers::answer_next(0);
    EXPECT_EQ(open_named(kSet), -1);
    EXPECT_EQ(CCutListTool::sOpenTool(), nullptr);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{c.shown});
  }
}

// The wizard's Finish and the classic tool's Proceed each queue the tool
// on the set's ".cut" file; the command they queued opens it on that
// table: every planned cell listed in the well the file gives it.
TEST_F(CutListTool, FinishAndProceedOpenTheToolOnTheSetsTable) {
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic tool" : "wizard");
    const std::string name = classic ? "proceed" : "finish";
    MatchSet* e = open(name, {{{10, 20, 30}, {}}, {{15, 25, 35}, {}}});
    ASSERT_NE(e, nullptr);
    experiment_ = e;
    AnalysisSet* set = add_set(e, kSet, {0, 1, 2});
    put_in_front(e);
    CommandRecord* queued = nullptr;
    {
      MasterWindow shown(e);
      const std::vector<CMicroTiterPlate> plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
      if (classic) {
        auto* tool = new WithRunPlates<AnalysisSetExcisionTool>(e);
        tool->mShow(PNL_OPEN_MODELESS);
        settle();
        ASSERT_NE(tool->mGetTable(), nullptr) << "the only set is taken on opening";
        tool->mApplyGelList({true, true});
        tool->plates = plates;
        ptest::deliver(tool->mGetRecord(), CE_ACTION, ASET_TOOL_PROCEED);
        EXPECT_EQ(AnalysisSetExcisionTool::sOpenTool(), nullptr) << "Proceed closes the tool";
        delete AnalysisSetExcisionTool::sOpenTool();
      } else {
        auto* wizard = new WithRunPlates<AnalysisSetExcisionWizard>(e);
        wizard->mShow(PNL_OPEN_MODELESS);
        settle();
        wizard->mTakeSet(set);
        const int32_t next = ASET_WIZ_FIRST + WIZ_NEXT;
        ptest::deliver(wizard->mGetRecord(), CE_ACTION, next);  // the gel method
        ptest::deliver(wizard->mGetRecord(), CE_ACTION, next);  // the gels by hand
        ASSERT_NE(wizard->mGelList(), nullptr);
        for (int row : {0, 1}) wizard->mGelList()->mSetSelected(row, true);
        ptest::deliver(wizard->mGetRecord(), CE_ACTION, ASET_WIZ_MANUAL_GELS + ASET_WIZ_GEL_LIST);
        ptest::deliver(wizard->mGetRecord(), CE_ACTION, next);
        wizard->plates = plates;
        ptest::deliver(wizard->mGetRecord(), CE_ACTION, ASET_WIZ_FIRST + WIZ_FINISH);
        EXPECT_EQ(AnalysisSetExcisionWizard::sOpenWizard(), nullptr) << "Finish closes the wizard";
      }
      EXPECT_EQ(shown.mAlerts(), std::vector<std::string>{});
      queued = fun_cmd_take();
    }
    ASSERT_NE(queued, nullptr);
    CCutListTool* tool = open_queued(queued);
    ASSERT_NE(tool, nullptr) << testing::PrintToString(alert_answers::shown());
    EXPECT_TRUE(panel_is_open(tool->mGetRecord()));
    EXPECT_EQ(tool->mSetNameText(), kSet);
    const std::unique_ptr<CSpotCutTable> file = read_file();
    ASSERT_NE(file, nullptr);
    ASSERT_NE(tool->mTable(), nullptr);
    ASSERT_NE(tool->mRun(), nullptr);
    ASSERT_EQ(tool->mTable()->mRowCount(), file->mRowCount());
    ASSERT_EQ(tool->mRun()->mItems().size(), 6u);
    for (int row = 0; row < 6; ++row) {
      SCOPED_TRACE(row);
      const CCutListItem& item = *tool->mRun()->mItems()[std::size_t(row)];
      const CSpotCutCell& planned = file->mCell(uint32_t(item.m_tableRow), item.m_column);
      EXPECT_EQ(planned.m_mtp_number, 1);
      EXPECT_TRUE(tool->mCutTable()->mIsCellChecked(row, CUT_LIST_COL_TICK));
      EXPECT_EQ(cell(*tool, row, CUT_LIST_COL_WELL).substr(0, 2), "1,");
    }
    delete tool;
    ctx_reset();
  }
}

// The tool over the second model's simulator behind its HID port (testing/
// veyra_cutter_sim.h), calibrated to take stage-image pixels as stage
// millimetres from a corner inside the cutting area, its carrier taken as
// loaded.
class CutListOnSimulator : public CutListTool {
 protected:
  static constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
  static constexpr float kMmPerUnit = 10;
  static constexpr float kStageTopMm = 306;
  static constexpr float kHeightTolerance = 1e-3f;
  static constexpr float kCornerMarginMm = 20;
  static constexpr double kDepositToleranceMm = 0.02;
  static constexpr float kStagePixelMm = 1;

  void SetUp() override {
    CutListTool::SetUp();
    // The stage image as large as the gels.
    stage_.mm_per_pixel = kStagePixelMm;
    sim_ = std::make_unique<veyra_sim::CVeyraCutterSim>(veyra_sim::stage_travel_config());
    sim_->mSwitches() |= kVeyraSwitchGelHead;
    handler_ = std::make_unique<veyra_sim::SimulatorOnTheBus>(*sim_);
    device_ = std::make_unique<VeyraInProcessDevice>(*handler_);
    prefer_model(kGelHead);
    spot_cutter_set_creator([this](int, bool, bool) -> std::unique_ptr<CSpotCutter> {
      auto cutter = std::make_unique<CVeyraSpotCutter>(kGelHead, false, true, false);
      VeyraCutterPrompts& p = cutter->mPrompts();
      p.make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_->mBus()); };
      p.attention = [](const std::string&, Gvrwin*) { return true; };
      p.retry = [](const std::string&) { return false; };
      p.load_plates = [](const VeyraCarrier&, Gvrwin*) { return true; };
      cutter->mConnect(false, true);
      auto calibration = std::make_unique<cutter_test::OffsetCalibration>();
      const CRealRect area = cutter->mGetCuttingArea().mNormalized();
      calibration->offset = CRealPoint(area.m_left + kCornerMarginMm, area.m_bottom + kCornerMarginMm);
      cutter->mSetCalibration(std::move(calibration));
      return cutter;
    });
  }
  void TearDown() override {
    delete CCutListTool::sOpenTool();
    device_.reset();
    handler_.reset();
    sim_.reset();
    CutListTool::TearDown();
  }
  // The dispenses at a 96-well plate's eject height, where the head stood.
  std::vector<CRealPoint> deposits(CVeyraSpotCutter& cutter) {
    const float eject = cutter.mVeyraSettings().mGetEjectHeight(MTP_TYPE_96_WELL) / kMmPerUnit;
    std::vector<CRealPoint> points;
    for (const veyra_sim::CVeyraCutterSim::Dispense& d : sim_->mDispenses())
      if (std::fabs(d.z - eject) < kHeightTolerance)
        points.emplace_back(d.x * kMmPerUnit, kStageTopMm - d.y * kMmPerUnit);
    return points;
  }

  std::unique_ptr<veyra_sim::CVeyraCutterSim> sim_;
  std::unique_ptr<veyra_sim::SimulatorOnTheBus> handler_;
  std::unique_ptr<VeyraInProcessDevice> device_;
};

TEST_F(CutListOnSimulator, EveryCutIsDepositedInTheWellTheFileGivesItsCell) {
  CCutListTool* tool = plan_and_open("simulator");
  ASSERT_NE(tool, nullptr) << testing::PrintToString(alert_answers::shown());
  auto* cutter = dynamic_cast<CVeyraSpotCutter*>(tool->mCutter());
  ASSERT_NE(cutter, nullptr);
  click(*tool, CUT_LIST_GO);
  run_steps();
  EXPECT_TRUE(tool->mRun()->mIsFinished());
  EXPECT_EQ(file_statuses(), std::vector<uint32_t>(6, SCT_COMPLETED)) << testing::PrintToString(alerts_.alerts);
  auto file = read_file();
  ASSERT_NE(file, nullptr);
  std::vector<CRealPoint> wells;
  for (const auto& item : tool->mRun()->mItems()) {
    const CSpotCutCell& c = file->mCell(uint32_t(item->m_tableRow), item->m_column);
    const CMicroTiterPlate* plate = file->mFindPlate(c.m_mtp_number);
    ASSERT_NE(plate, nullptr);
    const CRealPoint well = cutter->mGetWellPosition(MTP_TYPE_96_WELL, cutter->mGetPlateCarrierPosition(int(plate->mId())),
                                                     MTP_FILL_BY_ROWS, c.m_well_number);
    for (int i = 0; i < c.mGetRequest()->mCountExcisions(EXCISION_CUT); ++i) wells.push_back(well);
  }
  const std::vector<CRealPoint> got = deposits(*cutter);
  ASSERT_EQ(got.size(), wells.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].m_x, wells[i].m_x, kDepositToleranceMm) << i;
    EXPECT_NEAR(got[i].m_y, wells[i].m_y, kDepositToleranceMm) << i;
  }
}

}  // namespace
}  // namespace cut_list_test
}  // namespace excision_planning_test
