// The cut list tool on a planned run: the analysis-set planning's Proceed
// queues the tool on the set's ".cut" file, the tool lists the cuts, "Go"
// places and aligns each gel and cuts every spot into its well, "Pause"
// and the close request pause the run, a lost line leaves the spot a
// Re-cut that the table opened again shows, and while the tool is open
// only the commands it leaves to the user run.
#include "excision/tools/cut_list_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "excision/excision_request.h"
#include "excision/gel_placement.h"
#include "excision/gel_placement_manager.h"
#include "excision/image_alignment.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/tools/cut_run.h"
#include "excision/tools/tests/excision_planning_fixture.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "panels/panel_table.h"
#include "shell/context_check.h"
#include "testing/alert_answers.h"
#include "testing/panel_run.h"
#include "testing/shown_scans.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/item_flags.h"
#include "workset/scans/image_access.h"

namespace excision_planning_test {
namespace {

constexpr const char* kSet = "Cut set";
// Every point the mapping gives lies in this cutting area.
const CRealRect kEverywhere(1e6f, -1e6f, 1e6f, -1e6f);
const CRealSize kEverywhereSize(2e6f, 2e6f);
// The stage image: 300 x 300 pixels of 0.1 mm.
constexpr int kStageSide = 300;
constexpr int kGrey = 100;
// Commands that only run: one the tool refuses, one allowed by its code
// ("Detect Spots") and one by its flags.
constexpr int32_t kRefusedCode = 2001, kDetectSpots = 3008, kFlaggedCode = 2002;
constexpr uint32_t kAllowedFlag = 0x10;

// A cutter of the first model that moves nowhere: it records the plates it
// asked for and each cut's well, and loses its line at the cut numbered
// fail_cut (1-based).
class RunCutter : public cutter_test::TestCutter {
 public:
  RunCutter(int model, bool robot, bool camera)
      : TestCutter(model, robot, camera, kEverywhere, kEverywhere, kEverywhereSize) {
    mSetCalibration(std::make_unique<cutter_test::OffsetCalibration>());
  }
  std::vector<int> loaded;
  std::vector<std::string> calls;
  int cuts = 0, fail_cut = 0;
  std::function<void(int)> after_cut;
  void mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin*) override {
    calls.push_back("plate " + std::to_string(plate.mGetPlateNumber()));
    loaded.push_back(int(plate.mId()));
  }
  bool mIsPlateLoaded(int id) override { return std::find(loaded.begin(), loaded.end(), id) != loaded.end(); }
  void mResetPlates() override { loaded.clear(); }
  // The materials of a cutter that restricts them (none: any).
  std::vector<int> materials;
  bool mRestrictsMaterials() override { return !materials.empty(); }
  void mGetMaterials(std::vector<int>& out) override { out = materials; }
  bool mIsMaterialAllowed(int m) override {
    return materials.empty() || std::find(materials.begin(), materials.end(), m) != materials.end();
  }
  bool mCanPlaceSeveralGels() override { return false; }
  bool mCutAndDeposit(const CutRequest& r) override {
    if (++cuts == fail_cut) throw CTLIOException("Serial line lost.");
    calls.push_back("cut well " + std::to_string(r.well));
    if (after_cut) after_cut(cuts);
    return true;
  }
  void mHandleRunError(const std::string& text) override { calls.push_back("error " + text); }
};

// The placement's steps as a user at the cutter takes them: each gel laid
// on the stage alone and imaged, its alignment confirmed as the window
// leaves it (by hand, the data box over the gel).
struct StageUser {
  std::vector<std::string> loaded_gels;
  std::vector<std::unique_ptr<ImageAccess>> analyses;
  std::vector<Wsitem*> images;
  bool cancel_alignment = false;
  void install() {
    GelPlacementSteps& steps = gel_placement_steps();
    steps.load = [this](CSpotCutter&, const std::vector<GelLoadingGel>& gels, GelLoadingResult& result) {
      for (const GelLoadingGel& g : gels) loaded_gels.push_back(g.name);
      result.stage = gvtest::workset_item(gvtest::scan_of(kStageSide, kStageSide, 2, [](int, int) { return kGrey; }),
                                          "stage");
      for (std::size_t i = 0; i < gels.size(); ++i)
        result.boxes.push_back(AlignPixelBox{0, kStageSide - 1, 0, kStageSide - 1});
      return true;
    };
    steps.align = [this](CGelPlacement& placement, bool) {
      CGelPlacementManager* manager = gel_placement_active_manager();
      ASSERT_NE(manager, nullptr);
      if (!cancel_alignment) {
        Wsitem* image =
            gvtest::workset_item(gvtest::scan_of(kStageSide, kStageSide, 2, [](int, int) { return kGrey; }), "gel");
        images.push_back(image);
        analyses.push_back(std::make_unique<ImageAccess>(image));
        placement.mSetAlignment(
            std::make_unique<CImageAlignment>(analyses.back().get(), nullptr, placement.mSubImage()));
        placement.mSetState(GEL_PLACEMENT_ALIGNED);
      }
      manager->mOnAlignmentFinished(!cancel_alignment);
    };
  }
  // Before the workset goes.
  void clear() {
    gel_placement_reset_steps();
    analyses.clear();
    for (Wsitem* item : images) ws_delete_item(item);
    images.clear();
  }
};

struct ExperimentInFront : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
};

class CutListTool : public ExcisionPlanning {
 protected:
  void SetUp() override {
    ExcisionPlanning::SetUp();
    cutters_install_services();
    prefer_model(CSpotCutterTypes::kModelKarvosta25);
    spot_cutter_set_creator([this](int model, bool robot, bool camera) -> std::unique_ptr<CSpotCutter> {
      auto cutter = std::make_unique<RunCutter>(model, robot, camera);
      cutter->materials = materials_;
      return cutter;
    });
    stage_.install();
  }
  void TearDown() override {
    delete CCutListTool::sOpenTool();
    stage_.clear();
    ctx_reset();
    panel_base_reset();
    ExcisionPlanning::TearDown();
  }

  // An experiment of two members of three spots, the set of all three
  // planned on both gels through the planning's Proceed, which queues the
  // tool for the master's window. The tool is then opened by that command.
  CCutListTool* plan_and_open(const std::string& name) {
    MatchSet* e = open(name, {{{10, 20, 30}, {}}, {{15, 25, 35}, {}}});
    if (!e) return nullptr;
    experiment_ = e;
    AnalysisSet* set = add_set(e, kSet, {0, 1, 2});
    front_.set = e;
    ctx_set_workset_services(&front_);
    ctx_set_experiment_services(&front_);
    CommandRecord* queued = nullptr;
    {
      MasterWindow shown(e);
      std::unique_ptr<PlannedRun> run = planned(e);
      run->mChooseSet(set);
      EXPECT_TRUE(run->mBuildTable(kSet));
      run->mApplyGelList({true, true});
      run->plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
      EXPECT_TRUE(run->mProceed(true));
      queued = fun_cmd_take();
    }
    if (!queued) return nullptr;
    EXPECT_EQ(queued->code, CMD_CUT_LIST_OPEN);
    EXPECT_STREQ(queued->string, kSet);
    register_commands();
    EXPECT_EQ(cut_list_command(queued), 0);
    fun_free_record(queued);
    settle();
    CCutListTool* tool = CCutListTool::sOpenTool();
    cutter_ = tool ? dynamic_cast<RunCutter*>(tool->mCutter()) : nullptr;
    return cutter_ ? tool : nullptr;
  }
  // The tool's commands as the program has them, and three that only run.
  void register_commands() {
    table_ = {{CMD_CUT_LIST_OPEN, &cut_list_command, 0, kCutListCommandFlags, 0},
              {CMD_CUT_LIST_RUN_STEP, &cut_list_command, 0, kCutListCommandFlags, 0},
              {CMD_CUT_LIST_DATA_AREA, &cut_list_command, 0, kCutListCommandFlags, 0},
              {CMD_CUT_LIST_IDLE, &cut_list_command, 0, kCutListCommandFlags, 0},
              {kRefusedCode, &ran, 0, 0, 0},
              {kDetectSpots, &ran, 0, 0, 0},
              {kFlaggedCode, &ran, 0, kAllowedFlag, 0}};
    fun_table_register(table_.data(), int(table_.size()));
  }
  static int ran(CommandRecord*) { return 0; }
  static int run_menu(int32_t code) { return fun_exec_cmd(code, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr); }
  // The queued run steps, one after the other, until none is queued.
  static int run_steps() {
    int steps = 0;
    while (CommandRecord* r = fun_cmd_take()) {
      EXPECT_EQ(r->code, CMD_CUT_LIST_RUN_STEP);
      cut_list_command(r);
      fun_free_record(r);
      ++steps;
    }
    return steps;
  }
  static void click(CCutListTool& tool, int32_t ident) { ptest::deliver(tool.mGetRecord(), CE_ACTION, ident); }
  static std::string cell(CCutListTool& tool, int row, int column) {
    const char* text = tool.mCutTable()->mGetCellText(row, column);
    return text ? text : "";
  }
  std::unique_ptr<CSpotCutTable> read_file() { return CSpotCutTableIO(experiment_, kSet).mReadTable(false); }
  // The cells of the file by status bits (0x7F0), in row and column order.
  std::vector<uint32_t> file_statuses() {
    std::vector<uint32_t> out;
    auto file = read_file();
    if (!file) return out;
    for (uint32_t r = 0; r < file->mRowCount(); ++r)
      for (uint32_t c = 0; c < file->mColumnCount(); ++c) out.push_back(file->mCell(r, c).m_status & 0x7F0);
    return out;
  }

  static int open_named(const std::string& name) {
    CommandRecord r{};
    r.code = CMD_CUT_LIST_OPEN;
    std::string text = name;
    r.string = text.data();
    return cut_list_command(&r);
  }

  MatchSet* experiment_ = nullptr;
  RunCutter* cutter_ = nullptr;
  std::vector<int> materials_;
  StageUser stage_;
  ExperimentInFront front_;
  std::vector<FunctionTableEntry> table_;
};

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

}  // namespace
}  // namespace excision_planning_test
