// The second model's service tests on the cutter's own camera: the
// simulated cutter behind its HID port, the camera stand-in
// (testing/camera_sim/) imaging the stage scene. The puck placement test
// measures the pucks in the scene's images (one the scene lacks has no
// result and the report shows "--" for it) and keeps each cycle's image in
// the log directory; the validation test's "Acquire raw" keeps its image
// there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/sbig_camera.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/stage_images.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_puck_placement.h"
#include "cutters/veyra_service_panels.h"
#include "cutters/veyra_service_runs.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_tester_panel.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/panel_fixture.h"
#include "testing/panel_run.h"
#include "testing/scoped_env.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/workset_fixture.h"

namespace {

using gvtest::SceneObject;
using gvtest::SceneObjectKind;

constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
constexpr int kWhite = CSpotCutterTypes::kLightGel;
constexpr unsigned kExposureMs = 40;
constexpr std::size_t kImagePool = 104857600;
// The camera cools on the layer's clock before the first image.
constexpr int kClockSteps = 20000;
constexpr uint32_t kClockStepMs = 20;
// The flat field's level.
constexpr uint16_t kFlatTarget = 20000;
// The pucks as the camera sees them through the lit tray: bright discs on a
// dark ground, as the robot step's images show them.
constexpr double kPuckSpotMm = 4;
// How far the head's x may lie from the template's 10 mm lattice (mm).
constexpr double kPitchToleranceMm = 0.15;
// The pixel size the lens analysis measures, to this share of the scene's.
constexpr double kPixelSizeTolerance = 0.02;
// How far a puck found may lie from where the scene shows it (pixels; the
// peak analysis puts the spots of the row near the image's top 1.2 pixels
// low), against the grid's pitch of some 600 pixels.
constexpr double kFoundWithinPixels = 1.5;

class VeyraServiceImages : public PanelTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    workset_.install();
    scn_install_item_hooks();
    set_up();
    install_paths().install_dir = tmp_.mkdir("install");
    log_dir_ = tmp_.mkdir("log");
    plat::clearDialogScript();
    CSBIGCamera::mResetDriver();
    const std::string text =
        "[" + std::string(kSecondModelGelHeadSection) + "]\n" + kCameraLibraryKey + " = " + GV_CAMERA_SIM_SBIG_PATH + "\n";
    ASSERT_TRUE(write_file_text(cutter_settings_file_path(), text));
    sbig_.setup(setup_);
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    cutter_ = make_cutter();
    // The camera's view spans the cutting area, mirrored as the cutter's
    // camera sees it.
    const CRealRect area = cutter_->mGetCuttingArea();
    scene_.sensors[0].width = setup_.width;
    scene_.sensors[0].height = setup_.height;
    scene_.mm_per_pixel = double(area.m_right - area.m_left) / setup_.width;
    scene_.centre_x_mm = (area.m_left + area.m_right) / 2;
    scene_.centre_y_mm = (area.m_top + area.m_bottom) / 2;
    scene_.stage_width_mm = 600;
    scene_.stage_height_mm = 320;
    scene_.mirrored = true;
    scene_.falloff = 0.2;
    show({});
    let_time_pass();
  }
  // Time the camera's waits poll through (the layer's scripted pauses).
  static void let_time_pass() {
    for (int i = 0; i < kClockSteps; ++i) plat::headless::pause(kClockStepMs);
  }
  void TearDown() override {
    cutter_.reset();
    plat::clearDialogScript();
    ws_reset_state();
    qvm_shutdown();
    CSBIGCamera::mResetDriver();
    tear_down();
    workset_.uninstall();
    PanelTest::TearDown();
  }

  std::unique_ptr<CVeyraSpotCutter> make_cutter() {
    auto cutter = std::make_unique<CVeyraSpotCutter>(kGelHead, false, false, false);
    VeyraCutterPrompts& p = cutter->mPrompts();
    p.make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_.mBus()); };
    p.attention = [](const std::string&, Gvrwin*) { return true; };
    p.retry = [](const std::string&) { return false; };
    p.load_plates = [](const VeyraCarrier&, Gvrwin*) { return true; };
    cutter->mConnect(false, false);
    cutter->mSetExposureTime(kExposureMs);
    std::filesystem::create_directories(cutter->mGetSettingsFolder());
    return cutter;
  }

  void show(const std::vector<SceneObject>& objects) {
    scene_.objects = objects;
    gvtest::writeCutterScene(scene_path_, scene_);
  }
  // The crossing template centred under the camera: the lens step's, dark
  // lines printed on a clear sheet, which the grid image's inversion turns
  // bright.
  SceneObject show_crossings(int columns, int rows) {
    constexpr double kLineMm = 0.6;
    SceneObject crossings;
    crossings.kind = SceneObjectKind::Crossings;
    crossings.columns = columns;
    crossings.rows = rows;
    crossings.line_mm = kLineMm;
    crossings.printed = true;
    crossings.x_mm = scene_.centre_x_mm - (columns - 1) * gvtest::kGridTemplatePitchMm / 2;
    crossings.y_mm = scene_.centre_y_mm - (rows - 1) * gvtest::kGridTemplatePitchMm / 2;
    show({crossings});
    return crossings;
  }
  // The head's moves since the simulator's line `first`, in stage
  // millimetres (those home, to the cutter's origin, left out).
  std::vector<CRealPoint> point_moves(std::size_t first) const {
    constexpr float kStageTopMm = 306, kCutterUnitsPerMm = 0.1f;
    std::vector<CRealPoint> moves;
    for (std::size_t i = first; i < sim_.mReceivedLines().size(); ++i) {
      float x = 0, y = 0;
      if (std::sscanf(sim_.mReceivedLines()[i].c_str(), "G1 X%f Y%f", &x, &y) == 2 && (x != 0 || y != 0))
        moves.emplace_back(x / kCutterUnitsPerMm, kStageTopMm - y / kCutterUnitsPerMm);
    }
    return moves;
  }

  // A calibration with the flat field of the empty lit stage and a lens
  // grid that moves nothing, stored as the model's: what the corrected
  // images need.
  void calibrate_corrections() {
    CSpotCutterCalibration& calibration = *cutter_->mCalibration();
    Wsitem* raw = cutter_->mAcquireRawImage(kWhite);
    ASSERT_NE(raw, nullptr);
    {
      ImageAccess access(raw);
      calibration.mCalibrateFlatField(access, kFlatTarget);
      const int w = int(access.mPixelCounts().m_width), h = int(access.mPixelCounts().m_height);
      SpotCutterCalibrationRecord& record = calibration.mRecord();
      cutter_test::set_shift_lens_grid(record, w, h, 0);
      record.m_MMperPix.m_x = record.m_MMperPix.m_y = float(scene_.mm_per_pixel);
    }
    ws_delete_item(raw);
    calibration.mSave(false);
  }

  // Where the cutter's image shows a stage point: the sensor's position
  // turned round as the cutter turns its images.
  CRealPoint image_of(const CRealPoint& stage) const {
    const gvtest::StagePoint s = gvtest::sceneStageToPixel(scene_, scene_.sensors[0], stage.m_x, stage.m_y);
    return {float(setup_.width - s.x), float(s.y - 0.5)};
  }

  std::string log_file(const std::string& name) const {
    std::string file = name;
    if (const char* extension = ws_type_extension(WS_KIND_SCAN, SCN_SUB_SCAN)) file += extension;
    return log_dir_ + "/" + file;
  }

  wstest::WorksetEnv workset_;
  CameraSimSetup setup_ = camera_sim_default_setup();
  CameraSimControl sbig_{GV_CAMERA_SIM_SBIG_PATH};
  gvtest::CutterScene scene_;
  std::string scene_path_ = tmp_.path("stage.scene");
  ScopedEnv scene_env_{gvtest::kStageSceneVariable, scene_path_};
  std::string log_dir_;
  veyra_sim::CVeyraCutterSim sim_{veyra_sim::stage_travel_config()};
  veyra_sim::SimulatorOnTheBus handler_{sim_};
  VeyraInProcessDevice device_{handler_};
  std::unique_ptr<CVeyraSpotCutter> cutter_;
};

// Every cycle images the tray: the pucks found lie where the scene shows
// them, the one it lacks has no result ("--" in the report, the average
// over the eight others), and each cycle's image is kept in the log
// directory.
TEST_F(VeyraServiceImages, ThePuckTestMeasuresThePucksInTheImagesAndLeavesOutOneNeverSeen) {
  const ScopedEnv log("GELVARA_LOG_DIR", log_dir_.c_str());
  calibrate_corrections();
  VeyraServiceCamera steps = veyra_cutter_image_steps(*cutter_);
  // The puck missing: in the middle (its row and column keep two pucks)
  // and in a corner.
  struct Hidden {
    int row, col;
  };
  for (const Hidden hidden : {Hidden{1, 1}, Hidden{0, 2}}) {
    SCOPED_TRACE("hidden row " + std::to_string(hidden.row) + " col " + std::to_string(hidden.col));
    let_time_pass();
    // Where the pucks go, and the scene's dark tray with them on it.
    CSpotCutterCalibration scratch;
    const std::vector<CRealPoint> targets =
        scratch.mMakeCalibrationPoints(cutter_->mGetCuttingArea(), kVeyraPuckMarginMm, 3, 3, kCalibLayoutFullGrid);
    ASSERT_EQ(targets.size(), 9u);
    SceneObject sheet;
    sheet.kind = SceneObjectKind::Crossings;
    std::vector<SceneObject> all = {sheet}, seen = {sheet};
    for (const CalibrationPoint& p : scratch.mRecord().m_calibGrid) {
      SceneObject puck;
      puck.kind = SceneObjectKind::Hole;
      puck.x_mm = p.robotPt.m_x;
      puck.y_mm = p.robotPt.m_y;
      puck.diameter_mm = kPuckSpotMm;
      all.push_back(puck);
      if (p.row != hidden.row || p.col != hidden.col) seen.push_back(puck);
    }
    // The placement sees all nine pucks on their targets; the cycles'
    // images lack the one hidden.
    show(all);
    VeyraServiceCamera cycles = steps;
    cycles.place_pucks = [&] {
      const std::vector<CRealPoint> placed = steps.place_pucks();
      show(seen);
      return placed;
    };

    CVeyraPuckPlacementRun run(*cutter_, cycles);
    VeyraPuckOptions options;
    options.cycles = 2;
    options.save_images = true;
    const std::string path = tmp_.path("pucks.xls");
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    run.mRun(options, file);
    std::fclose(file);
    const std::string text = read_file_text(path);
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    EXPECT_EQ(run.mPositions(), targets);
    // The cutter placed the pucks itself, from an image of its own.
    EXPECT_TRUE(std::filesystem::exists(cutter_->mGetSettingsFolder() + "/SC_CalibStep3Auto.scn"));

    ASSERT_EQ(run.mResults().size(), 8u) << text;
    EXPECT_EQ(run.mFind(kVeyraPuckStandardKind, hidden.row, hidden.col), nullptr);
    double largest_sum = 0;
    for (const VeyraPuckResult& r : run.mResults()) {
      SCOPED_TRACE("row " + std::to_string(r.row) + " col " + std::to_string(r.col));
      ASSERT_EQ(r.points.size(), 2u);
      CRealPoint stage;
      for (const CalibrationPoint& p : cutter_->mCalibration()->mRecord().m_calibGrid)
        if (p.row == r.row && p.col == r.col) stage = p.robotPt;
      // Where the scene shows it, moved for the parallax of the target's
      // thickness as every calibration point is.
      const CRealPoint expected = cutter_->mCalibration()->mCorrectParallax(image_of(stage), stage);
      for (const CRealPoint& found : r.points) {
        EXPECT_NEAR(found.m_x, expected.m_x, kFoundWithinPixels);
        EXPECT_NEAR(found.m_y, expected.m_y, kFoundWithinPixels);
      }
      largest_sum += r.max_distance;
    }
    const VeyraPuckReportText report = veyra_puck_report_text(run, "VY00123", true, "5", "2", std::time(nullptr));
    ASSERT_EQ(report.lines.size(), 9u);
    EXPECT_EQ(report.lines[std::size_t(hidden.row * 3 + hidden.col)],
              (std::array<std::string, 4>{std::to_string(hidden.row + 1), std::to_string(hidden.col + 1), "--", "--"}));
    char average[32];
    std::snprintf(average, sizeof average, "%.2f", largest_sum * kVeyraMicronsPerPixel / 8);
    EXPECT_EQ(report.average, average);

    for (int cycle = 0; cycle < options.cycles; ++cycle) {
      char name[48];
      std::snprintf(name, sizeof name, kVeyraPuckTestImageFormat, kVeyraPuckStandardKind, cycle);
      EXPECT_TRUE(std::filesystem::exists(log_file(name))) << name;
    }
  }
}

// The targeting test finds the crossings of the template in a fresh grid
// image and moves to each one inside the cutting area, column by column:
// the uncalibrated camera spans the cutting area's width, so the head's x
// steps by the template's 10 mm. The file takes the calibration's pixel
// size.
TEST_F(VeyraServiceImages, TheTargetingTestMovesToEveryCrossingOfTheGridImage) {
  calibrate_corrections();
  constexpr int kColumns = 20, kRows = 12;
  show_crossings(kColumns, kRows);
  VeyraServiceCamera steps = veyra_cutter_image_steps(*cutter_);
  VeyraGridAccuracyOptions options;
  options.mode = kVeyraGridModeTargeting;
  options.wash = false;
  const std::string path = tmp_.path("grid.xls");
  FILE* file = std::fopen(path.c_str(), "a");
  ASSERT_NE(file, nullptr);
  const std::size_t first = sim_.mReceivedLines().size();
  EXPECT_TRUE(veyra_run_grid_accuracy(*cutter_, steps, options, file, {}));
  std::fclose(file);
  ASSERT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
  char pixel[64];
  std::snprintf(pixel, sizeof pixel, "%.4f\t%.4f\n", double(float(scene_.mm_per_pixel)),
                double(float(scene_.mm_per_pixel)));
  EXPECT_EQ(read_file_text(path), pixel);
  const std::vector<CRealPoint> moves = point_moves(first);
  ASSERT_EQ(moves.size(), std::size_t(kColumns * kRows));
  // Column by column: kRows moves at one x, then the next column 10 mm on.
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) {
      const CRealPoint& m = moves[std::size_t(c * kRows + r)];
      EXPECT_NEAR(m.m_x - moves[0].m_x, c * gvtest::kGridTemplatePitchMm, kPitchToleranceMm) << c << " " << r;
    }
}

// The imaging test measures the template again without undoing the setup:
// the pixel size it writes is the one measured, and the stored calibration
// keeps its date (the cutter stays calibrated), however the step ends.
TEST_F(VeyraServiceImages, TheImagingTestMeasuresThePixelSizeAndKeepsTheStoredCalibrationDated) {
  calibrate_corrections();
  constexpr int32_t kSetupClock = 1700000000;
  constexpr float kStoredPixelSize = 1.5f;  // what the setup measured
  {
    CSpotCutterCalibration stored(cutter_.get());
    stored.mRecord().m_MMperPix.m_x = stored.mRecord().m_MMperPix.m_y = kStoredPixelSize;
    stored.mRecord().m_calibClock = kSetupClock;
    stored.mSaveKeepingDate();
  }
  VeyraServiceCamera steps = veyra_cutter_image_steps(*cutter_);
  VeyraGridAccuracyOptions options;  // the repetitive imaging, once
  for (const bool template_laid : {true, false}) {
    SCOPED_TRACE(template_laid ? "measured" : "no crossings");
    if (template_laid) show_crossings(30, 20);
    else show({});
    const std::string path = tmp_.path(template_laid ? "measured.xls" : "failed.xls");
    FILE* file = std::fopen(path.c_str(), "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(veyra_run_grid_accuracy(*cutter_, steps, options, file, {}), template_laid);
    std::fclose(file);
    const std::string written = read_file_text(path);
    if (template_laid) {
      float x = 0, y = 0;
      ASSERT_EQ(std::sscanf(written.c_str(), "%f\t%f", &x, &y), 2) << written;
      EXPECT_NEAR(x, scene_.mm_per_pixel, kPixelSizeTolerance * scene_.mm_per_pixel) << written;
      EXPECT_NEAR(y, scene_.mm_per_pixel, kPixelSizeTolerance * scene_.mm_per_pixel) << written;
    } else {
      EXPECT_EQ(written.rfind("ERROR\t", 0), 0u) << written;
    }
    CSpotCutterCalibration stored(cutter_.get());
    EXPECT_EQ(stored.mRecord().m_calibClock, kSetupClock);
    EXPECT_FLOAT_EQ(stored.mRecord().m_MMperPix.m_x, kStoredPixelSize);
  }
}

// The validation test draws its targets from the crossings of a fresh grid
// image: distinct crossings of the template (the uncalibrated camera maps x
// exactly) inside the cutting area less 45 mm at either side, each one cut.
TEST_F(VeyraServiceImages, TheValidationTestTargetsCrossingsOfTheGridImage) {
  calibrate_corrections();
  const SceneObject crossings = show_crossings(30, 20);
  VeyraServiceCamera steps = veyra_cutter_image_steps(*cutter_);
  constexpr uint64_t kSeed = 20261221;
  CServiceDraws draws(kSeed);
  VeyraValidationOptions options;
  options.points = 10;
  std::vector<VeyraValidationPass> passes;
  const std::size_t first = sim_.mReceivedLines().size();
  ASSERT_TRUE(veyra_run_validation(*cutter_, steps, draws, options, &passes));
  ASSERT_EQ(passes.size(), 1u);
  const VeyraValidationPass& pass = passes[0];
  ASSERT_EQ(pass.targets.size(), 10u);
  EXPECT_GT(pass.candidates, 10);
  const CRealRect area = cutter_->mGetCuttingArea();
  const std::vector<CRealPoint> moves = point_moves(first);
  for (std::size_t i = 0; i < pass.targets.size(); ++i) {
    const CRealPoint& t = pass.targets[i];
    SCOPED_TRACE("target " + std::to_string(i));
    const double columns = (t.m_x - crossings.x_mm) / gvtest::kGridTemplatePitchMm;
    EXPECT_NEAR(columns, std::round(columns), kPitchToleranceMm / gvtest::kGridTemplatePitchMm);
    EXPECT_GE(t.m_x, area.m_left + kVeyraValidationMarginMm);
    EXPECT_LE(t.m_x, area.m_right - kVeyraValidationMarginMm);
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(t == pass.targets[j]) << "drawn twice";
    EXPECT_NE(std::find_if(moves.begin(), moves.end(),
                           [&](const CRealPoint& m) { return std::hypot(m.m_x - t.m_x, m.m_y - t.m_y) < 0.01; }),
              moves.end());
  }
}

// "..." opens the grid image file chosen (its path shown in the field, at
// most 59 characters) and finds its crossings; a file that is not an image
// is refused.
TEST_F(VeyraServiceImages, TheGridImageChosenIsOpenedAndItsPathShown) {
  show_crossings(8, 6);
  std::vector<CRealPoint> crossings;
  cutter_->mRunGridAccuracyImage(crossings);
  EXPECT_EQ(crossings.size(), 48u);
  const std::string folder = cutter_->mGetSettingsFolder();
  const std::string image = std::filesystem::path(log_file("SC_GridAccuracyTest")).filename().string();
  ASSERT_TRUE(std::filesystem::exists(folder + "/" + image));
  ASSERT_TRUE(write_file_text(folder + "/notes.txt", "not an image\n"));
  auto* panel = new CVeyraGridAccuracyTest(std::move(cutter_));
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  struct Case {
    std::string file;
    bool opened;
  } cases[] = {{image, true}, {"notes.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    alerts_.alerts.clear();
    plat::DialogAnswer answer;
    answer.ok = true;
    answer.directory = folder;
    answer.names = {c.file};
    plat::scriptDialogAnswer(answer);
    ptest::deliver(panel->mGetRecord(), CE_ACTION, VGRID_CHOOSE);
    settle();
    const std::string path = folder + "/" + c.file;
    EXPECT_EQ(panel->mImagePath(), path.substr(0, 59));
    EXPECT_EQ(alerts_.alerts.empty(), c.opened) << (alerts_.alerts.empty() ? "" : alerts_.alerts.front());
    WsFileItem same(WS_KIND_SCAN, SCN_SUB_SCAN, folder, c.file, 0);
    EXPECT_EQ(same.mFindSameNameItem() != nullptr, c.opened);
  }
  ptest::deliver(panel->mGetRecord(), CE_ACTION, VGRID_DONE);
  settle();
}

// The diagnostic tool's "Acquire raw image" takes the typed exposure (in
// seconds), offers the raw frame in "Save raw image"; a cancelled save
// keeps nothing and says nothing.
TEST_F(VeyraServiceImages, TheToolsRawImageIsOfferedForSavingAndLetGo) {
  auto* tool = new CVeyraTester(std::move(cutter_));
  tool->mShow(PNL_OPEN_MODELESS);
  settle();
  pel* exposure = panel_find_pel(tool->mGetRecord(), VTOOL_EXPOSURE);
  ASSERT_NE(exposure, nullptr);
  exposure->mSetText("0.05");
  ptest::deliver(tool->mGetRecord(), CE_TEXT_RETURN, VTOOL_EXPOSURE);
  const std::string kept = tmp_.mkdir("kept");
  struct Case {
    bool save;
    const char* name;
  } cases[] = {{true, "raw"}, {false, "never"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.save) {
      plat::DialogAnswer answer;
      answer.ok = true;
      answer.directory = kept;
      answer.names = {c.name};
      plat::scriptDialogAnswer(answer);
    } else {
      plat::scriptDialogCancel();
    }
    let_time_pass();
    ptest::deliver(tool->mGetRecord(), CE_ACTION, VTOOL_ACQUIRE);
    settle();
    EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
    // Saved under the name with the new scan's extension.
    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(kept))
      if (entry.path().stem() == c.name) saved.push_back(entry.path().filename().string());
    EXPECT_EQ(saved.size(), c.save ? 1u : 0u);
  }
  // The typed 0.05 s asked of the camera, in its hundredths of a second.
  int exposures = 0;
  for (const std::string& call : sbig_.record()) exposures += call.rfind("CC_START_EXPOSURE 0 5 ", 0) == 0;
  EXPECT_EQ(exposures, 2 * 2) << "a light and a dark frame each time";
  ptest::deliver(tool->mGetRecord(), CE_ACTION, VTOOL_QUIT);
  EXPECT_FALSE(tool->mRunCycle());
}

// "Acquire raw" keeps each image under its number in the log directory: the
// flat-fielded, inverted image of the empty lit stage, every pixel near the
// top less the flat field's level.
TEST_F(VeyraServiceImages, AcquireRawKeepsNumberedImagesInTheLogDirectory) {
  const ScopedEnv log("GELVARA_LOG_DIR", log_dir_.c_str());
  calibrate_corrections();
  auto* panel = new CVeyraValidationTest(std::move(cutter_));
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  for (int i = 1; i <= 2; ++i) {
    let_time_pass();
    ptest::deliver(panel->mGetRecord(), CE_ACTION, VVAL_RAW);
    settle();
  }
  ASSERT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
  EXPECT_EQ(panel->mRawCount(), 2);
  EXPECT_EQ(panel->mRawPath(), log_file("RawImage_002"));
  constexpr int kTop = 65535, kBorder = 25;
  constexpr double kFlatTolerance = 0.03;
  for (const char* name : {"RawImage_001", "RawImage_002"}) {
    SCOPED_TRACE(name);
    const std::string path = log_file(name);
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string file = std::filesystem::path(path).filename().string();
    Wsitem* kept = scn_open_item(SCN_SUB_SCAN, log_dir_.c_str(), file.c_str());
    ASSERT_NE(kept, nullptr);
    kept->mAttachToRoot(false);
    kept->mLoadData();
    const cutter_test::Image image = cutter_test::read_item(kept);
    ws_delete_item(kept);
    EXPECT_EQ(image.width, int(setup_.width));
    EXPECT_EQ(image.height, int(setup_.height));
    double worst = 0;
    for (int y = kBorder; y < image.height - kBorder; ++y)
      for (int x = kBorder; x < image.width - kBorder; ++x)
        worst = std::max(worst, std::abs(image.at(x, y) - double(kTop - kFlatTarget)) / kFlatTarget);
    EXPECT_LT(worst, kFlatTolerance);
  }
  ptest::deliver(panel->mGetRecord(), CE_ACTION, VVAL_CANCEL);
  settle();
}

}  // namespace
