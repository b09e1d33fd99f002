// The world of the cut list tool's tests: an experiment whose set is
// planned through the analysis-set planning's Proceed (which writes the
// ".cut" file and queues the tool), a first-model cutter that moves nowhere
// and records the plates and wells of its cuts, and a user at the stage who
// lays each gel alone and confirms its alignment (by hand, the data box
// over the gel).
#pragma once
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
#include "excision/tools/cut_list_tool.h"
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
#include "workset/scans/scan_image.h"


namespace excision_planning_test {
namespace cut_list_test {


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
// The image commands a user may run on a gel while its spots are cut ("Make
// Gel Image", "Ruby Speckles" and its menu row, "PowerMean: 3x3" and the
// filter wizard's, "Remove Bkgd: Floater" and its menu row, "Gaussian Fit
// Spots"), and neighbours of theirs the tool refuses (the median, the
// roller ball and its menu row, the gel image without questions).
constexpr int32_t kAllowedImageCodes[] = {5500, 3090, 4160, 3078, 4117, 3121, 4139, 3011};
constexpr int32_t kRefusedImageCodes[] = {3074, 3122, 4140, 5501};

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
  // The stage positions of the cuts made.
  std::vector<CRealPoint> positions;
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
  // Whether gels may share the stage (the gels' and the cutting area's
  // sizes decide then).
  bool several = false;
  bool mCanPlaceSeveralGels() override { return several; }
  bool mCutAndDeposit(const CutRequest& r) override {
    if (++cuts == fail_cut) throw CTLIOException("Serial line lost.");
    calls.push_back("cut well " + std::to_string(r.well));
    positions.push_back(r.position);
    if (after_cut) after_cut(cuts);
    return true;
  }
  void mHandleRunError(const std::string& text) override { calls.push_back("error " + text); }
  // The camera's image of the stage (none unless the test gives one).
  std::function<Wsitem*()> acquire;
  Wsitem* mAcquireImageWithLightOption() override {
    calls.push_back("acquire");
    return acquire ? acquire() : nullptr;
  }
};

// The placement's steps as a user at the cutter takes them: each gel laid
// on the stage alone and imaged, its alignment confirmed as the window
// leaves it (by hand, the data box over the gel).
struct StageUser {
  std::vector<std::string> loaded_gels;
  std::vector<std::unique_ptr<ImageAccess>> analyses;
  std::vector<Wsitem*> images;
  bool cancel_alignment = false;
  // The size of the images' pixels.
  float mm_per_pixel = gvtest::kShownScanPixelMm;
  // A uniform square image of kStageSide pixels under the workset's root.
  Wsitem* image(const std::string& name) const {
    std::unique_ptr<ScanImage> scan(scn_new(kStageSide, kStageSide, 2, kStageSide * mm_per_pixel, kStageSide * mm_per_pixel));
    EXPECT_EQ(scan->mAllocPixels(), 0);
    for (int i = 0; i < kStageSide * kStageSide; ++i) scan->pix16[i] = kGrey;
    scan->mReleasePixels(true, true);
    return gvtest::workset_item(std::move(scan), name);
  }
  void install() {
    GelPlacementSteps& steps = gel_placement_steps();
    steps.load = [this](CSpotCutter&, const std::vector<GelLoadingGel>& gels, GelLoadingResult& result) {
      for (const GelLoadingGel& g : gels) loaded_gels.push_back(g.name);
      result.stage = image("stage");
      for (std::size_t i = 0; i < gels.size(); ++i)
        result.boxes.push_back(AlignPixelBox{0, kStageSide - 1, 0, kStageSide - 1});
      return true;
    };
    steps.align = [this](CGelPlacement& placement, bool) {
      CGelPlacementManager* manager = gel_placement_active_manager();
      ASSERT_NE(manager, nullptr);
      if (!cancel_alignment) {
        Wsitem* gel = image("gel");
        images.push_back(gel);
        analyses.push_back(std::make_unique<ImageAccess>(gel));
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
    return plan_and_open(name, {{{10, 20, 30}, {}}, {{15, 25, 35}, {}}}, {0, 1, 2});
  }
  // The same for the members (their spots laid out by shapes) and the set's
  // spots given; dress sees the experiment open before the planning.
  CCutListTool* plan_and_open(const std::string& name, const std::vector<gvtest::MemberQuantities>& members,
                              const std::vector<int32_t>& set_spots,
                              const std::vector<gvtest::MemberSpotsShape>& shapes = {},
                              const std::function<void(MatchSet*)>& dress = {}) {
    MatchSet* e = open(name, members, shapes);
    if (!e) return nullptr;
    experiment_ = e;
    if (dress) dress(e);
    AnalysisSet* set = add_set(e, kSet, set_spots);
    put_in_front(e);
    CommandRecord* queued = nullptr;
    {
      MasterWindow shown(e);
      std::unique_ptr<PlannedRun> run = planned(e);
      run->mChooseSet(set);
      EXPECT_TRUE(run->mBuildTable(kSet));
      run->mApplyGelList(std::vector<bool>(members.size(), true));
      run->plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
      EXPECT_TRUE(run->mProceed(true));
      queued = fun_cmd_take();
    }
    return open_queued(queued);
  }
  // The experiment the commands find in front (until ctx_reset).
  void put_in_front(MatchSet* e) {
    front_.set = e;
    ctx_set_workset_services(&front_);
    ctx_set_experiment_services(&front_);
  }
  // The tool opened by the command the planning queued (taken and freed
  // here), on the set kSet.
  CCutListTool* open_queued(CommandRecord* queued) {
    if (!queued) return nullptr;
    EXPECT_EQ(queued->code, CMD_CUT_LIST_OPEN);
    EXPECT_STREQ(queued->string, kSet);
    // The master's window was only an address the planning queued for.
    queued->window = nullptr;
    register_commands();
    EXPECT_EQ(cut_list_command(queued), 0);
    fun_free_record(queued);
    settle();
    CCutListTool* tool = CCutListTool::sOpenTool();
    // The recording cutter, unless the test made another.
    cutter_ = tool ? dynamic_cast<RunCutter*>(tool->mCutter()) : nullptr;
    return tool;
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
    for (int32_t code : kAllowedImageCodes) table_.push_back({code, &ran, 0, 0, 0});
    for (int32_t code : kRefusedImageCodes) table_.push_back({code, &ran, 0, 0, 0});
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

}  // namespace cut_list_test
}  // namespace excision_planning_test
