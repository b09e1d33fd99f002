// The calibration steps of the first model with its robot simulated and its
// camera's stand-in (testing/camera_sim/) imaging the stage scene, whose
// camera is rotated, distorted and darker towards the corners: each step's
// result, a failing step leaving the stored calibration as it was, the
// snapshot of a failure, and the accuracy of camera to stage after the
// whole calibration, measured on a target of 60 holes whose centres
// scipy.ndimage.center_of_mass finds. The second model's steps likewise,
// and both models' calibrations through their setup wizards page by page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/camera_focus_panel.h"
#include "cutters/camera_library.h"
#include "cutters/cutters_install.h"
#include "cutters/krel_setup_wizard.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/pm_camera.h"
#include "cutters/robot_port_settings.h"
#include "cutters/sbig_camera.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/stage_images.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_setup_wizard.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "panels/sliders_gauges.h"
#include "panels/wizard_panel.h"
#include "imaging/imaging_install.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/alert_steps.h"
#include "testing/calibration_stage.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/krel_robot_sim.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "testing/temp_dir.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/skmenu/menu_services.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/workset_fixture.h"

namespace {

using gvtest::CutterScene;
using gvtest::SceneObject;
using gvtest::SceneObjectKind;

constexpr int kModel = CSpotCutterTypes::kModelKarvosta25;
constexpr unsigned kExposureMs = 100;
// The first model's camera: 210 mm over its 1040 rows, slightly rotated,
// the corners of its 1392 x 1040 sensor moved 6 pixels by the lens.
constexpr double kMmPerPixel = 210.0 / 1040.0;
constexpr double kRotationDeg = 0.3;
constexpr double kCornerShiftPixels = 6;
constexpr int kSensorWidth = 1392, kSensorHeight = 1040;
// The stage point under the sensor's centre: the middle of the cutting area.
constexpr double kCentreXMm = 110, kCentreYMm = 102.5;
// The template the lens step expects of model 1.
constexpr int kGridColumns = 22, kGridRows = 18;
// The robot step's cuts and the check target's holes.
constexpr double kHoleMm = 4;
constexpr double kCheckHoleMm = 3;
constexpr int kCheckColumns = 10, kCheckRows = 6;
// Off the middle of the cutting area in both axes, so that an image turned
// round either way shows.
constexpr double kCheckLeftMm = 14, kCheckBottomMm = 16, kCheckPitchXMm = 20, kCheckPitchYMm = 32;
// What the whole calibration must give on the check target.
constexpr double kWorstErrorMm = 0.25, kMeanErrorMm = 0.1, kBackToCameraPixels = 1.5;
// The robot step's cuts: 5 x 5 over the cutting area less 10 mm.
constexpr float kCutsMarginMm = 10;
constexpr int kCutsPerSide = 5;
constexpr uint16_t kFlatFieldTarget = 3000;
// The lens step's pixel size through the acquisition (mirrored, trimmed to
// 1238 columns, flat-field corrected) comes within this fraction.
constexpr double kLensPixelTolerance = 0.01;
// The check target: an opaque sheet with small pucks whose holes are the
// dots.
constexpr double kCheckPuckMm = 12, kCheckPuckHoleMm = 3;
// The second model's check target, off the middle in both axes.
// The field-service password delivered with the cutter.
constexpr const char* kDeliveredFieldServiceWord = "Zid-Uru";
constexpr double kVeyraCheckLeftMm = 250, kVeyraCheckBottomMm = 30, kVeyraCheckPitchXMm = 32,
                 kVeyraCheckPitchYMm = 42;
using cutter_test::calibration_pucks;
using cutter_test::kHeadHoverMm;
using cutter_test::kMmPerCutterUnit;
using cutter_test::kSecondModelGridColumns;
using cutter_test::kSecondModelGridRows;
using cutter_test::kSecondModelMmPerPixel;
using cutter_test::kSecondModelSensorBits;
using cutter_test::kSecondModelTargetsMarginMm;
using cutter_test::kSecondModelTargetsPerSide;
using cutter_test::kClockStepMs;
using cutter_test::kClockSteps;
using cutter_test::kImagePool;

using cutter_test::Image;
using cutter_test::read_item;

class CalibrationSteps : public ::testing::Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    workset_.install();
    scn_install_item_hooks();
    // The acquisitions subtract the background through the image processing.
    imaging_install_services();
    set_up();
    install_paths().install_dir = tmp_.mkdir("install");
    install_paths().user_folder = tmp_.mkdir("user");
    plat::headless::install();
    plat::clearDialogScript();
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    const std::string text = "[" + std::string(kFirstModelSection) + "]\n" + kCameraLibraryKey + " = " +
                             GV_CAMERA_SIM_PVCAM_PATH + "\n[" + kSecondModelGelHeadSection + "]\n" +
                             kCameraLibraryKey + " = " + GV_CAMERA_SIM_SBIG_PATH + "\n";
    ASSERT_TRUE(write_file_text(cutter_settings_file_path(), text));
    pvcam_.setup(setup_);
    sbig_.setup(setup_);
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    stage_.scene.sensors[0].width = kSensorWidth;
    stage_.scene.sensors[0].height = kSensorHeight;
    stage_.scene.mm_per_pixel = kMmPerPixel;
    stage_.scene.rotation_deg = kRotationDeg;
    stage_.scene.mirrored = true;
    stage_.scene.distortion_k1 = kCornerShiftPixels / std::hypot(kSensorWidth / 2.0, kSensorHeight / 2.0);
    stage_.scene.centre_x_mm = kCentreXMm;
    stage_.scene.centre_y_mm = kCentreYMm;
    stage_.scene.stage_width_mm = 300;
    stage_.scene.stage_height_mm = 250;
    stage_.scene.falloff = 0.2;
    stage_.show({});
    for (int i = 0; i < kClockSteps; ++i) plat::headless::pause(kClockStepMs);
    cutter_ = make_cutter(false);
  }
  // The first model with its robot simulated, its commands logged.
  std::unique_ptr<CKrelSpotCutter> make_cutter(bool simulate_camera) {
    auto cutter = std::make_unique<CKrelSpotCutter>(kModel, true, simulate_camera);
    commands_ = std::tmpfile();
    cutter->mSetLogFile(commands_);
    cutter->mSetExposureTime(kExposureMs);
    std::filesystem::create_directories(cutter->mGetSettingsFolder());
    return cutter;
  }
  // The second model on its simulated cutter behind the HID port, its
  // camera centred on the cutting area.
  std::unique_ptr<CVeyraSpotCutter> make_veyra() {
    // The simulated cutter's moves take their own time: its waits unscaled.
    scale_.set(std::nullopt);
    auto veyra = connect_veyra();
    const CRealRect area = veyra->mGetCuttingArea();
    stage_.aim_second_model_camera(setup_, (area.m_left + area.m_right) / 2, (area.m_top + area.m_bottom) / 2);
    cutter_.reset();
    return veyra;
  }
  // The second model connected to the simulated cutter, its questions
  // recorded and answered by answer_.
  std::unique_ptr<CVeyraSpotCutter> connect_veyra() {
    return cutter_test::connect_second_model_camera(
        device_, [this](const std::string& message, const std::string& detail, bool, Gvrwin*) {
          questions_.push_back(message + "|" + detail);
          return answer_ ? answer_() : false;
        });
  }
  // The second model's template centred under its camera.
  SceneObject veyra_crossings() const {
    return cutter_test::calibration_template(kSecondModelGridColumns, kSecondModelGridRows, stage_.scene.centre_x_mm,
                                             stage_.scene.centre_y_mm);
  }
  // The second model with its camera where the cutter believes it, its
  // flat field and lens grid measured, the pucks of the scene moved by the
  // simulated head; null (a failure added) when a step fails.
  std::unique_ptr<CVeyraSpotCutter> veyra_after_lens_step() {
    std::unique_ptr<CVeyraSpotCutter> veyra = make_veyra();
    stage_.hang_second_model_camera();
    if (!stage_.through_lens_step(*veyra, sim_)) return nullptr;
    return veyra;
  }
  // The puck of the scene nearest to a place, and its distance (mm).
  double nearest_puck(const CRealPoint& place) const {
    double best = 1e9;
    for (const SceneObject& o : stage_.scene.objects)
      if (o.kind == SceneObjectKind::Puck) best = std::min(best, std::hypot(o.x_mm - place.m_x, o.y_mm - place.m_y));
    return best;
  }

  // The check target's 60 places.
  static std::vector<CRealPoint> check_places(double left, double bottom, double pitch_x, double pitch_y) {
    std::vector<CRealPoint> places;
    for (int row = 0; row < kCheckRows; ++row)
      for (int column = 0; column < kCheckColumns; ++column)
        places.emplace_back(float(left + column * pitch_x), float(bottom + row * pitch_y));
    return places;
  }
  // The dots of the check target at the true stage places, imaged by the
  // calibrated cutter and measured by scipy, mapped to the stage and back.
  void expect_accurate(CSpotCutterBase& cutter, const std::vector<CRealPoint>& truth) {
    Wsitem* item = cutter.mAcquireImage(CSpotCutterTypes::kLightGel, true, true, 0, false, false);
    ASSERT_NE(item, nullptr);
    const Image image = read_item(item);

    TempDir dir("dots");
    std::vector<uint8_t> bytes(image.pixels.size() * 2);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      bytes[2 * i] = uint8_t(image.pixels[i] & 0xff);
      bytes[2 * i + 1] = uint8_t(image.pixels[i] >> 8);
    }
    ASSERT_TRUE(write_file_bytes(dir.path("image"), bytes));
    std::string output, why;
    const pyrun::RunStatus status =
        pyrun::run(pyrun::source_file("cutters/tests/dot_centres_oracle.py"), "centres",
                   std::to_string(image.width) + " " + std::to_string(image.height) + " " + dir.path("image"), &output,
                   &why);
    if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
    ASSERT_EQ(status, pyrun::kOk) << why;
    std::vector<CRealPoint> centres;
    std::istringstream lines(output);
    for (float x = 0, y = 0; lines >> x >> y;) centres.emplace_back(x, y);
    ASSERT_EQ(centres.size(), truth.size());

    const CSpotCutterCalibration& calibration = *cutter.mCalibration();
    double worst = 0, sum = 0, worst_back = 0;
    for (const CRealPoint& centre : centres) {
      const CRealPoint mm = calibration.mCameraToStage(centre);
      const CRealPoint* nearest = &truth.front();
      for (const CRealPoint& t : truth)
        if (std::hypot(t.m_x - mm.m_x, t.m_y - mm.m_y) < std::hypot(nearest->m_x - mm.m_x, nearest->m_y - mm.m_y))
          nearest = &t;
      const double error = std::hypot(double(nearest->m_x) - mm.m_x, double(nearest->m_y) - mm.m_y);
      worst = std::max(worst, error);
      sum += error;
      const CRealPoint back = calibration.mStageToCamera(*nearest);
      worst_back = std::max(worst_back, std::hypot(double(back.m_x) - centre.m_x, double(back.m_y) - centre.m_y));
    }
    EXPECT_LE(worst, kWorstErrorMm);
    EXPECT_LE(sum / double(centres.size()), kMeanErrorMm);
    EXPECT_LE(worst_back, kBackToCameraPixels);
  }
  // The second model's check target: an opaque sheet with small pucks
  // whose holes are the dots.
  void expect_veyra_accurate(CVeyraSpotCutter& veyra) {
    const std::vector<CRealPoint> truth =
        check_places(kVeyraCheckLeftMm, kVeyraCheckBottomMm, kVeyraCheckPitchXMm, kVeyraCheckPitchYMm);
    stage_.scene.objects = calibration_pucks(truth, kCheckPuckMm, kCheckPuckHoleMm);
    stage_.scene.objects.insert(stage_.scene.objects.begin(), opaque_sheet());
    stage_.show_current();
    expect_accurate(veyra, truth);
  }
  // What the last cutter made sent its robot.
  std::string sent() {
    std::fflush(commands_);
    std::rewind(commands_);
    std::string text;
    for (int c; (c = std::fgetc(commands_)) != EOF;) text.push_back(char(c));
    return text;
  }
  void TearDown() override {
    cutter_.reset();
    ws_set_imaging_services(nullptr);
    plat::clearDialogScript();
    ws_reset_state();
    qvm_shutdown();
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    tear_down();
    workset_.uninstall();
  }

  static SceneObject opaque_sheet() {
    SceneObject sheet;
    sheet.kind = SceneObjectKind::Crossings;
    return sheet;
  }
  // The opaque sheet with holes at these stage places.
  static std::vector<SceneObject> sheet_with_holes(const std::vector<CRealPoint>& places, double diameter) {
    std::vector<SceneObject> objects = {opaque_sheet()};
    for (const CRealPoint& p : places) objects.push_back(cutter_test::scene_disc(SceneObjectKind::Hole, p, diameter));
    return objects;
  }
  // The first model's template centred under its camera (by default).
  static SceneObject crossings(int columns = kGridColumns, int rows = kGridRows, double centre_x = kCentreXMm,
                               double centre_y = kCentreYMm) {
    return cutter_test::calibration_template(columns, rows, centre_x, centre_y);
  }
  // Where the robot step cuts.
  std::vector<CRealPoint> cut_places(CSpotCutterBase* on = nullptr) {
    CSpotCutterCalibration scratch;
    return scratch.mMakeCalibrationPoints((on ? on : cutter_.get())->mGetCuttingArea(), kCutsMarginMm, kCutsPerSide,
                                          kCutsPerSide, kCalibLayoutFullGrid);
  }
  static std::string what(const CTLException& e) { return e.text(); }

  // The three steps on their scenes; false (with the failure) when one fails.
  bool calibrate() {
    try {
      stage_.show({});
      cutter_->mRunFlatFieldStep();
      stage_.show({crossings()});
      cutter_->mRunLensStep();
      stage_.show(sheet_with_holes(cut_places(), kHoleMm));
      cutter_->mRunRobotStep();
    } catch (const CTLException& e) {
      ADD_FAILURE() << "calibration failed: " << e.text();
      return false;
    }
    return true;
  }
  // The calibration as the cutter's model file holds it.
  std::unique_ptr<CSpotCutterCalibration> stored() {
    return std::make_unique<CSpotCutterCalibration>(cutter_.get());
  }

  wstest::WorksetEnv workset_;
  CameraSimSetup setup_ = camera_sim_default_setup();
  CameraSimControl pvcam_{GV_CAMERA_SIM_PVCAM_PATH};
  CameraSimControl sbig_{GV_CAMERA_SIM_SBIG_PATH};
  veyra_sim::CVeyraCutterSim sim_{veyra_sim::stage_travel_config()};
  veyra_sim::SimulatorOnTheBus handler_{sim_};
  VeyraInProcessDevice device_{handler_};
  cutter_test::CalibrationStage stage_{tmp_.path("stage.scene")};
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  std::FILE* commands_ = nullptr;  // the cutter closes it
  std::vector<std::string> questions_;
  std::function<bool()> answer_;
  std::unique_ptr<CKrelSpotCutter> cutter_;
};

TEST_F(CalibrationSteps, EachStepFillsItsPartAndOnlyTheRobotStepDatesIt) {
  stage_.show({});
  ASSERT_NO_THROW(cutter_->mRunFlatFieldStep());
  {
    auto file = stored();
    const SpotCutterCalibrationRecord& r = file->mRecord();
    EXPECT_FALSE(r.m_flatFieldCells.empty());
    EXPECT_EQ(r.m_flatFieldTarget, kFlatFieldTarget);
    EXPECT_TRUE(r.m_lensGrid.empty());
    EXPECT_EQ(r.m_calibClock, 0);
    EXPECT_FALSE(cutter_->mIsCalibrated());
    // The exposure search found the camera's exposure for the target.
    EXPECT_NE(cutter_->mGetExposureTime(), kExposureMs);
  }
  stage_.show({crossings()});
  ASSERT_NO_THROW(cutter_->mRunLensStep());
  {
    auto file = stored();
    const SpotCutterCalibrationRecord& r = file->mRecord();
    EXPECT_FALSE(r.m_flatFieldCells.empty()) << "the lens step keeps the flat field";
    EXPECT_EQ(r.m_lensGridCols, kGridColumns);
    EXPECT_EQ(r.m_lensGridRows, kGridRows);
    EXPECT_NEAR(r.m_MMperPix.m_x, kMmPerPixel, kLensPixelTolerance * kMmPerPixel);
    EXPECT_EQ(r.m_calibClock, 0);
    EXPECT_FALSE(cutter_->mIsCalibrated());
  }
  stage_.show(sheet_with_holes(cut_places(), kHoleMm));
  try {
    cutter_->mRunRobotStep();
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  auto file = stored();
  EXPECT_EQ(file->mRecord().m_calibGrid.size(), std::size_t(kCutsPerSide * kCutsPerSide));
  EXPECT_NE(file->mRecord().m_calibClock, 0);
  EXPECT_TRUE(file->mIsComplete());
  EXPECT_TRUE(cutter_->mIsCalibrated());
}

TEST_F(CalibrationSteps, CameraToStageIsAccurateOnACheckTargetAfterTheWholeCalibration) {
  ASSERT_TRUE(calibrate());
  const std::vector<CRealPoint> truth = check_places(kCheckLeftMm, kCheckBottomMm, kCheckPitchXMm, kCheckPitchYMm);
  stage_.show(sheet_with_holes(truth, kCheckHoleMm));
  expect_accurate(*cutter_, truth);
}

// A step that fails leaves the stored calibration as the steps before left
// it: the lens step on a stage without its template, the robot step with
// a hole missing (which also says why and leaves the cutter uncalibrated).
TEST_F(CalibrationSteps, AFailingStepLeavesTheStoredCalibrationAsItWas) {
  ASSERT_TRUE(calibrate());
  const std::vector<FlatFieldCell> flat = stored()->mRecord().m_flatFieldCells;
  const float pixel = stored()->mRecord().m_MMperPix.m_x;
  const uint32_t saved_at = uint32_t(stored()->mRecord().m_calibClock);

  stage_.show({});
  try {
    cutter_->mRunLensStep();
    ADD_FAILURE() << "the lens step passed without its template";
  } catch (const CTLException& e) {
    EXPECT_NE(std::string(e.text()).find("Unable to calibrate (grid phase)."), std::string::npos) << e.text();
  }
  {
    auto file = stored();
    EXPECT_EQ(file->mLoadError(), 0);
    EXPECT_EQ(file->mRecord().m_flatFieldCells.size(), flat.size());
    EXPECT_EQ(file->mRecord().m_MMperPix.m_x, pixel);
    EXPECT_EQ(uint32_t(file->mRecord().m_calibClock), saved_at);
    EXPECT_TRUE(file->mIsComplete());
  }

  std::vector<CRealPoint> places = cut_places();
  places.erase(places.begin() + 7);
  stage_.show(sheet_with_holes(places, kHoleMm));
  alerts_.alerts.clear();
  try {
    cutter_->mRunRobotStep();
    ADD_FAILURE() << "the robot step passed with a hole missing";
  } catch (const CTLException& e) {
    EXPECT_NE(std::string(e.text()).find("Unable to find all the calibration cuts."), std::string::npos) << e.text();
  }
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0],
            "Unable to perform calibration|Make sure that all the calibration holes were cut.\n"
            "If necessary, adjust the tip height and try again.");
  auto file = stored();
  EXPECT_EQ(file->mLoadError(), 0);
  EXPECT_EQ(file->mRecord().m_calibClock, 0);
  EXPECT_EQ(file->mRecord().m_MMperPix.m_x, pixel) << "the lens grid stays";
  EXPECT_FALSE(cutter_->mIsCalibrated());
}

// The first model's robot for real on its line, which it closes at the
// first pen down of the calibration cuts: the step says why (the line's
// failure, and the alert on the holes) and the calibration file the whole
// calibration wrote still reads with everything it measured, only undated,
// the cutter uncalibrated.
TEST_F(CalibrationSteps, ALineLostDuringTheCalibrationCutsKeepsTheCalibrationFileReadable) {
  ASSERT_TRUE(calibrate());
  const SpotCutterCalibrationRecord before = stored()->mRecord();
  ASSERT_NE(before.m_calibClock, 0);
  ASSERT_EQ(before.m_calibGrid.size(), std::size_t(kCutsPerSide * kCutsPerSide));
  const std::vector<CRealPoint> places = cut_places();

  SerialPty pty;
  gvtest::KrelRobotSim robot(pty, {});
  CSpotCutterRobotPortSettings line(kModel);
  line.m_devicePath = pty.slavePath();
  line.mSave();
  cutter_.reset();
  krel_spot_cutter_reset();
  auto real = std::make_unique<CKrelSpotCutter>(kModel, false, false);
  ASSERT_FALSE(real->mIsRobotSimulated());
  robot.setFault(gvtest::KrelRobotSim::Fault::kHangUpAtPenDown);
  stage_.show(sheet_with_holes(places, kHoleMm));
  alerts_.alerts.clear();
  std::string text = "(nothing thrown)";
  try {
    real->mRunRobotStep();
  } catch (const CTLException& e) {
    text = e.text();
  }
  EXPECT_TRUE(robot.hungUp());
  EXPECT_TRUE(text == kCutterWriteFailedText || text == kCutterReadFailedText) << text;
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0],
            "Unable to perform calibration|Make sure that all the calibration holes were cut.\n"
            "If necessary, adjust the tip height and try again.");
  EXPECT_FALSE(real->mIsCalibrated());
  real.reset();  // closing on a dead line fails quietly

  CKrelSpotCutter reader(kModel, true, true);
  const CSpotCutterCalibration file(&reader);
  EXPECT_EQ(file.mLoadError(), 0);
  const SpotCutterCalibrationRecord& after = file.mRecord();
  EXPECT_EQ(after.m_calibClock, 0) << "a failed robot step leaves the cutter uncalibrated";
  EXPECT_EQ(after.m_flatFieldCells.size(), before.m_flatFieldCells.size());
  EXPECT_EQ(after.m_lensGridCols, before.m_lensGridCols);
  EXPECT_EQ(after.m_lensGridRows, before.m_lensGridRows);
  EXPECT_EQ(after.m_MMperPix.m_x, before.m_MMperPix.m_x);
  ASSERT_EQ(after.m_calibGrid.size(), before.m_calibGrid.size()) << "no cut was measured";
  EXPECT_FALSE(reader.mIsCalibrated());
}

// The exposure search: nothing with a simulated camera; else the light on
// around it and off again, the camera closed, also when the camera never
// finishes an exposure (which the search swallows).
TEST_F(CalibrationSteps, TheExposureSearchSwitchesTheLightOffOnEveryWayOut) {
  struct Case {
    const char* name;
    bool simulated, never_completes;
  };
  const Case cases[] = {
      {"simulated camera", true, false},
      {"camera that finds the exposure", false, false},
      {"camera that never finishes", false, true},
  };
  constexpr const char* kLightOn = "<A5><9E><87>";
  constexpr const char* kLightOff = "<A5><9E><88>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup_.neverCompletes = c.never_completes;
    pvcam_.setup(setup_);
    cutter_ = make_cutter(c.simulated);
    const unsigned found = cutter_->mOptimizeExposure(true);
    const std::string commands = sent();
    EXPECT_EQ(cutter_->mCameraControl(), nullptr);
    if (c.simulated) {
      EXPECT_EQ(found, 0u);
      EXPECT_EQ(commands.find(kLightOn), std::string::npos) << commands;
      continue;
    }
    ASSERT_NE(commands.rfind(kLightOn), std::string::npos) << commands;
    EXPECT_GT(commands.rfind(kLightOff), commands.rfind(kLightOn)) << commands;
    if (!c.never_completes) {
      EXPECT_GT(found, 0u);
      EXPECT_EQ(cutter_->mGetExposureTime(), found);
    }
  }
}

// The second model on its simulated cutter behind the HID port: the flat
// field, the light off again afterwards.
TEST_F(CalibrationSteps, TheSecondModelsFlatFieldStep) {
  std::unique_ptr<CVeyraSpotCutter> veyra = make_veyra();
  stage_.show({});
  try {
    veyra->mRunFlatFieldStep(nullptr);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  EXPECT_FALSE(std::make_unique<CSpotCutterCalibration>(veyra.get())->mRecord().m_flatFieldCells.empty());
  EXPECT_EQ(sim_.mHalogen(), 0) << "the light is off after the exposure search";
}

// The second model's lens step finds its 30 x 20 crossings and the camera's
// pixel size; the image number names the step's image.
TEST_F(CalibrationSteps, TheSecondModelsLensStep) {
  std::unique_ptr<CVeyraSpotCutter> veyra = make_veyra();
  stage_.show({});
  ASSERT_NO_THROW(veyra->mRunFlatFieldStep(nullptr));
  stage_.show({veyra_crossings()});
  try {
    veyra->mRunLensStep(nullptr, 2);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  auto file = std::make_unique<CSpotCutterCalibration>(veyra.get());
  const SpotCutterCalibrationRecord& r = file->mRecord();
  EXPECT_FALSE(r.m_flatFieldCells.empty()) << "the lens step keeps the flat field";
  EXPECT_EQ(r.m_lensGridCols, kSecondModelGridColumns);
  EXPECT_EQ(r.m_lensGridRows, kSecondModelGridRows);
  EXPECT_NEAR(r.m_MMperPix.m_x, kSecondModelMmPerPixel, kLensPixelTolerance * kSecondModelMmPerPixel);
  EXPECT_NEAR(r.m_MMperPix.m_y, kSecondModelMmPerPixel, kLensPixelTolerance * kSecondModelMmPerPixel);
  EXPECT_EQ(r.m_calibClock, 0);
  EXPECT_TRUE(std::filesystem::exists(veyra->mGetSettingsFolder() + "/SC_CalibStep2-2.scn"));
}

// A camera that times out during the lens step: its text reaches the step's
// caller and the stored calibration stays readable as the flat field left it.
TEST_F(CalibrationSteps, ACameraTimeOutInTheLensStepKeepsTheStoredCalibration) {
  stage_.show({});
  ASSERT_NO_THROW(cutter_->mRunFlatFieldStep());
  const std::size_t cells = stored()->mRecord().m_flatFieldCells.size();
  setup_.neverCompletes = true;
  pvcam_.setup(setup_);
  stage_.show({crossings()});
  std::string text = "(nothing thrown)";
  try {
    cutter_->mRunLensStep();
  } catch (const CTLException& e) {
    text = e.text();
  }
  EXPECT_EQ(text, "Camera did not finish the exposure.");
  auto file = stored();
  EXPECT_EQ(file->mLoadError(), 0);
  EXPECT_EQ(file->mRecord().m_flatFieldCells.size(), cells);
  EXPECT_TRUE(file->mRecord().m_lensGrid.empty());
}

TEST_F(CalibrationSteps, ASnapshotKeepsTheCalibrationFilesAndTheFailure) {
  ASSERT_TRUE(write_file_text(cutter_->mGetSettingsFolder() + "/SC_CalibData.cal", "calibration"));
  ASSERT_TRUE(write_file_text(cutter_->mGetSettingsFolder() + "/SC_CalibStep3.tif", "image"));
  const std::string first = cutter_->mSaveCalibrationSnapshot("Cannot find 25 holes.");
  const std::string second = cutter_->mSaveCalibrationSnapshot("again");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second) << "two snapshots never share a directory";
  const std::string name = std::filesystem::path(first).filename().string();
  EXPECT_EQ(name.rfind("SC_CalibFiles_", 0), 0u) << name;
  EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(install_paths().user_folder));
  EXPECT_EQ(read_file_text(first + "/errorMessage.txt"), "Cannot find 25 holes.\n");
  EXPECT_EQ(read_file_text(first + "/SC_CalibData.cal"), "calibration");
  EXPECT_EQ(read_file_text(first + "/SC_CalibStep3.tif"), "image");
  EXPECT_EQ(read_file_text(second + "/errorMessage.txt"), "again\n");
}

// Three snapshots of the same second: the first takes the second's name,
// the others "-2" and "-3" after it, each with its own failure. The three
// are taken again (a bounded number of times) when a second ends between
// them.
TEST_F(CalibrationSteps, SnapshotsOfOneSecondAreNumberedFromTwo) {
  namespace fs = std::filesystem;
  constexpr int kAttempts = 5;
  const char* const failures[] = {"first", "second", "third"};
  bool same_second = false;
  for (int attempt = 0; attempt < kAttempts && !same_second; ++attempt) {
    // A folder of the attempt's own: an earlier attempt's snapshots cannot
    // take this second's names.
    install_paths().user_folder = tmp_.mkdir("user-" + std::to_string(attempt));
    const std::time_t before = std::time(nullptr);
    std::vector<std::string> folders;
    for (const char* failure : failures) folders.push_back(cutter_->mSaveCalibrationSnapshot(failure));
    if (std::time(nullptr) != before) continue;
    same_second = true;
    const std::string base = "SC_CalibFiles_" + std::to_string(long(before));
    const std::vector<std::string> names = {base, base + "-2", base + "-3"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      ASSERT_FALSE(folders[i].empty());
      EXPECT_EQ(fs::path(folders[i]).filename().string(), names[i]);
      EXPECT_EQ(read_file_text(folders[i] + "/errorMessage.txt"), failures[i] + std::string("\n"));
    }
  }
  ASSERT_TRUE(same_second) << "no three snapshots fell in one second";
}

// The second model's calibration after its flat field and lens steps: the
// camera-to-robot offset measured on pucks lying on their targets, then
// pucks 1.5 mm off theirs, which the automatic placement alone drags (each
// ends on its target), the robot step, and the accuracy of camera to stage
// on a check target of 60 dots at the pucks' height.
TEST_F(CalibrationSteps, TheSecondModelsAutomaticPlacementRobotStepAndCameraToStageAccuracy) {
  std::unique_ptr<CVeyraSpotCutter> veyra = veyra_after_lens_step();
  ASSERT_NE(veyra, nullptr);
  const std::vector<CRealPoint> targets = cutter_test::second_model_targets(veyra->mGetCuttingArea());
  stage_.scene.objects = calibration_pucks(targets);
  stage_.show_current();
  veyra->mSetOffsetReport(true);
  alerts_.alerts.clear();
  int measured = 0;
  try {
    measured = veyra->mAutoPlacePucks(targets, false, nullptr);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  ASSERT_EQ(measured, kVeyraPucksMeasured);
  // The image spans 400 x 300 mm from (213, -2); until the offset is known
  // the cutter takes it to start at the cutting area's corner (238, 0).
  ASSERT_TRUE(veyra->mLastMatch().valid);
  EXPECT_NEAR(veyra->mLastMatch().offset.m_x, -25, 1);
  EXPECT_NEAR(veyra->mLastMatch().offset.m_y, -2, 1);
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0].rfind("Measured offset: X=-2", 0), 0u) << alerts_.alerts[0];
  EXPECT_EQ(sim_.mPuckDrags(), 0) << "measuring moves nothing";
  veyra->mCalibrateCameraOffset(targets);

  const std::vector<CRealPoint> offsets = {{1.5f, 0}, {0, 0}, {0, -1.5f}, {0, 0}, {1.06f, 1.06f},
                                           {0, 0},   {0, 0}, {0.6f, 0},   {0, 0}};
  std::vector<CRealPoint> laid;
  for (std::size_t i = 0; i < targets.size(); ++i)
    laid.emplace_back(targets[i].m_x + offsets[i].m_x, targets[i].m_y + offsets[i].m_y);
  stage_.scene.objects = calibration_pucks(laid);
  stage_.show_current();
  std::vector<CRealPoint> positions;
  try {
    positions = veyra->mPlaceCalibrationTargets(true, nullptr);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  ASSERT_EQ(positions.size(), targets.size());
  EXPECT_EQ(sim_.mPuckDrags(), 3) << "only the pucks more than 1 mm off are dragged";
  for (const CRealPoint& t : targets) EXPECT_LE(nearest_puck(t), 1.0) << t.m_x << ", " << t.m_y;

  stage_.show_current();
  try {
    veyra->mRunRobotStep(positions, true, nullptr);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  EXPECT_TRUE(veyra->mIsCalibrated());
  EXPECT_NE(std::make_unique<CSpotCutterCalibration>(veyra.get())->mRecord().m_calibClock, 0);

  expect_veyra_accurate(*veyra);
}

// The manual placement: the head over each target, 7 mm above the stage,
// while the user centres a puck under it; Back not on the first target,
// Done on the last, a panel closed otherwise sends the head home and
// cancels.
TEST_F(CalibrationSteps, TheSecondModelsManualPlacementVisitsTheTargetsInTurn) {
  using A = VeyraTargetAnswer;
  struct Case {
    const char* name;
    std::vector<A> answers;
    std::vector<int> visited;  // the targets asked about, in order
    bool cancelled;
  };
  const std::vector<A> eight_next(8, A::Next);
  std::vector<A> with_back = {A::Next, A::Back};
  with_back.insert(with_back.end(), eight_next.begin(), eight_next.end());
  with_back.push_back(A::Done);
  std::vector<A> straight = eight_next;
  straight.push_back(A::Done);
  const std::vector<Case> cases = {
      {"Next to the last, Done", straight, {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"Back from the second", with_back, {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"the panel closed", {A::Next, A::Closed}, {0, 1}, true},
  };
  std::unique_ptr<CVeyraSpotCutter> veyra = make_veyra();
  const std::vector<CRealPoint> targets = cutter_test::second_model_targets(veyra->mGetCuttingArea());
  const float hover = (veyra->mVeyraSettings().mHeightStage - kHeadHoverMm) / kMmPerCutterUnit;
  const float stage_top = veyra->mGetStageArea().m_top;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    std::vector<int> visited;
    std::size_t next = 0;
    veyra->mPrompts().place_target = [&](const std::string& text, bool offer_back, bool last, Gvrwin*) {
      texts.push_back(text);
      const CRealPoint head(sim_.mX() * kMmPerCutterUnit, stage_top - sim_.mY() * kMmPerCutterUnit);
      int at = -1;
      for (std::size_t i = 0; i < targets.size(); ++i)
        if (std::hypot(head.m_x - targets[i].m_x, head.m_y - targets[i].m_y) < 0.01) at = int(i);
      visited.push_back(at);
      EXPECT_NEAR(sim_.mZ(), hover, 1e-3) << "lowered to 7 mm above the stage";
      EXPECT_EQ(offer_back, at > 0);
      EXPECT_EQ(last, at == int(targets.size()) - 1);
      return next < c.answers.size() ? c.answers[next++] : A::Closed;
    };
    int result = 0;
    bool cancelled = false;
    try {
      result = veyra->mPromptTargetPlacement(targets, nullptr);
    } catch (const CTLCanceledException&) {
      cancelled = true;
    } catch (const CTLException& e) {
      ADD_FAILURE() << e.text();
    }
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(cancelled, c.cancelled);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Target 1 of 9\n\nCenter the puck under the cutting head and press 'Next'");
    if (!c.cancelled) {
      EXPECT_EQ(result, kVeyraPucksPlaced);
      EXPECT_EQ(texts.back(), "Target 9 of 9\n\nCenter the puck under the cutting head and press 'Next'");
    }
    // Home: the stage's far corner.
    EXPECT_NEAR(sim_.mX() * kMmPerCutterUnit, veyra->mGetStageArea().m_left, 0.01);
    EXPECT_NEAR(sim_.mY(), 0, 0.001);
  }
}

// An automatic placement whose image shows 8 or 10 pucks ends quietly
// after the alert, moving none.
TEST_F(CalibrationSteps, TheSecondModelsAutomaticPlacementWantsNinePucks) {
  std::unique_ptr<CVeyraSpotCutter> veyra = veyra_after_lens_step();
  ASSERT_NE(veyra, nullptr);
  const std::vector<CRealPoint> targets = cutter_test::second_model_targets(veyra->mGetCuttingArea());
  std::vector<CRealPoint> eight(targets.begin(), targets.end() - 1);
  std::vector<CRealPoint> ten = targets;
  ten.emplace_back(targets[4].m_x + 60, targets[4].m_y + 55);
  for (const std::vector<CRealPoint>* places : {&eight, &ten}) {
    SCOPED_TRACE(places->size());
    stage_.scene.objects = calibration_pucks(*places);
    stage_.show_current();
    alerts_.alerts.clear();
    bool cancelled = false;
    try {
      veyra->mPlaceCalibrationTargets(true, nullptr);
    } catch (const CTLCanceledException&) {
      cancelled = true;
    } catch (const CTLException& e) {
      ADD_FAILURE() << e.text();
    }
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(alerts_.alerts.size(), 1u);
    EXPECT_EQ(alerts_.alerts[0],
              "Unable to perform automatic calibration.\nCannot find 9 pucks.|"
              "Make sure that all the puck holes are clean and try again.");
    EXPECT_EQ(sim_.mPuckDrags(), 0);
  }
}

// A robot step that fails (a puck 1.2 mm off its target, or the centre
// puck missing) keeps a snapshot with the failure and asks to retry: No
// leaves the cutter uncalibrated and throws the failure on; Yes, after the
// puck was put back, re-seats the pucks and passes.
TEST_F(CalibrationSteps, TheSecondModelsRobotStepFailureKeepsASnapshotAndAsksToRetry) {
  std::unique_ptr<CVeyraSpotCutter> veyra = veyra_after_lens_step();
  ASSERT_NE(veyra, nullptr);
  const std::vector<CRealPoint> targets = cutter_test::second_model_targets(veyra->mGetCuttingArea());
  constexpr float kStrayPuckMm = 1.2f;
  constexpr int kCentreTarget = 4;  // the middle of the serpentine
  namespace fs = std::filesystem;
  auto snapshots = [] {
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(install_paths().user_folder))
      n += e.path().filename().string().rfind("SC_CalibFiles_", 0) == 0 &&
           fs::exists(e.path() / "errorMessage.txt");
    return n;
  };
  struct Case {
    const char* name;
    bool retry;
    bool centre_missing;  // else the first puck is off its target
    const char* says;
  };
  const Case cases[] = {
      {"a stray puck, No", false, false, " appears to be out of position.\n"},
      {"a stray puck, Yes", true, false, " appears to be out of position.\n"},
      // Its row and column lose their line: the spacings double with them.
      {"the centre puck missing, No", false, true, "Center not found: row "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool retry = c.retry;
    std::vector<CRealPoint> laid = targets;
    if (c.centre_missing) {
      laid.erase(laid.begin() + kCentreTarget);
    } else {
      laid[0].m_x += kStrayPuckMm;
    }
    stage_.scene.objects = calibration_pucks(laid);
    stage_.show_current();
    // Nine targets as the placement made them; the pucks lie on them.
    veyra->mReplaceCalibration().mMakeCalibrationPoints(veyra->mGetCuttingArea(), kSecondModelTargetsMarginMm,
                                                        kSecondModelTargetsPerSide, kSecondModelTargetsPerSide,
                                                        kCalibLayoutFullGrid);
    questions_.clear();
    const int before = snapshots();
    answer_ = [&] {
      if (!retry) return false;
      stage_.scene.objects = calibration_pucks(targets);
      stage_.show_current();
      return true;
    };
    std::string failure;
    try {
      veyra->mRunRobotStep(targets, true, nullptr);
    } catch (const CTLException& e) {
      failure = e.text();
    }
    ASSERT_EQ(questions_.size(), 1u) << failure;
    EXPECT_NE(questions_[0].find(c.says), std::string::npos) << questions_[0];
    EXPECT_NE(questions_[0].find("|Would you like to retry this step?"), std::string::npos);
    EXPECT_EQ(snapshots(), before + 1);
    if (retry) {
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(veyra->mIsCalibrated());
    } else {
      EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
      EXPECT_FALSE(veyra->mIsCalibrated());
      EXPECT_EQ(std::make_unique<CSpotCutterCalibration>(veyra.get())->mRecord().m_calibClock, 0);
    }
  }
}

// The service tests' images: the grid accuracy test's crossings of its
// 28 x 20 template, its image kept in the model folder; the puck placement
// image measured against the targets, dated, and kept with its pixels
// under its name in the user's log folder, each time it is taken.
TEST_F(CalibrationSteps, TheSecondModelsServiceImages) {
  std::unique_ptr<CVeyraSpotCutter> veyra = veyra_after_lens_step();
  ASSERT_NE(veyra, nullptr);
  constexpr int kAccuracyColumns = 28, kAccuracyRows = 20;
  // Grey levels between the kept puck image's darkest and brightest pixel.
  constexpr int kKeptImageContrast = 10000;
  stage_.show({crossings(kAccuracyColumns, kAccuracyRows, stage_.scene.centre_x_mm, stage_.scene.centre_y_mm)});
  std::vector<CRealPoint> candidates;
  try {
    veyra->mRunGridAccuracyImage(candidates);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  EXPECT_EQ(candidates.size(), std::size_t(kAccuracyColumns * kAccuracyRows));
  EXPECT_TRUE(std::filesystem::exists(veyra->mGetSettingsFolder() + "/SC_GridAccuracyTest.scn"));

  const std::string logs = tmp_.path("logs");
  ScopedEnv log_dir("GELVARA_LOG_DIR", logs);
  const std::vector<CRealPoint> targets = cutter_test::second_model_targets(veyra->mGetCuttingArea());
  veyra->mReplaceCalibration().mMakeCalibrationPoints(veyra->mGetCuttingArea(), kSecondModelTargetsMarginMm,
                                                      kSecondModelTargetsPerSide, kSecondModelTargetsPerSide,
                                                      kCalibLayoutFullGrid);
  stage_.scene.objects = calibration_pucks(targets);
  stage_.show_current();
  // Kept twice, as a test of two cycles does: each copy is a file of its
  // own, and the step's image stays in the model folder (no backup of it,
  // no alert about one).
  alerts_.alerts.clear();
  for (const char* name : {"PuckPlacement-2", "PuckPlacement-1"}) {
    try {
      veyra->mRunPuckPlacementImage(nullptr, true, name);
    } catch (const CTLException& e) {
      FAIL() << e.text();
    }
  }
  EXPECT_TRUE(veyra->mIsCalibrated());
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(veyra->mGetSettingsFolder() + "/SC_CalibStep3.scn"));
  EXPECT_FALSE(std::filesystem::exists(veyra->mGetSettingsFolder() + "/backup/SC_CalibStep3.scn"));
  EXPECT_TRUE(std::filesystem::exists(logs + "/PuckPlacement-2.scn"));
  auto open_image = [](const std::string& directory, const char* file) {
    Wsitem* kept = scn_open_item(SCN_SUB_SCAN, directory.c_str(), file);
    Image image;
    if (!kept) return image;
    kept->mAttachToRoot(false);
    try {
      kept->mLoadData();
      image = read_item(kept);
    } catch (const CTLException& e) {
      ADD_FAILURE() << file << ": " << e.text();
    }
    ws_delete_item(kept);
    return image;
  };
  // The pucks' holes bright on the dark pucks: pixels at both ends of the
  // range, not an empty file.
  const Image kept = open_image(logs, "PuckPlacement-1.scn");
  ASSERT_EQ(kept.width, int(setup_.width));
  ASSERT_EQ(kept.height, int(setup_.height));
  const auto [darkest, brightest] = std::minmax_element(kept.pixels.begin(), kept.pixels.end());
  EXPECT_GT(*brightest - *darkest, kKeptImageContrast);
}

// The second model calibrated through its setup wizard as a user goes
// through it: every measuring page runs the cutter's own step on the
// simulated cutter and the camera stand-in, the user laying out what each
// page asks for (the empty stage, the template, the pucks under the head)
// before pressing Next. The summary then lists the steps in the order they
// ran and the check target comes out as accurate as after the steps run
// one by one, so the pages call the steps in their order and carry their
// results from page to page.
// A setup wizard walked page by page on the headless screen.
template <class Wizard>
class WalkedWizard : public CalibrationSteps {
 protected:
  void SetUp() override {
    CalibrationSteps::SetUp();
    window_layer_start();
    slider_gauge_install_hooks();
    skmenu_reset_cached_rules();
    cutters_install_services();
  }
  void TearDown() override {
    delete wizard_;
    wizard_ = nullptr;
    skmenu_reset_cached_rules();
    window_layer_stop();
    CalibrationSteps::TearDown();
  }

  // The wizard of the preferences' model, shown.
  void open() {
    feed_clock();
    try {
      wizard_ = new Wizard;
    } catch (const CTLException& e) {
      FAIL() << "the wizard did not open: " << e.text();
    }
    wizard_->mShowDefault();
    settle();
  }
  static void feed_clock() {
    for (int i = 0; i < kClockSteps; ++i) plat::headless::pause(kClockStepMs);
  }
  static void settle() {
    WinEvent e{};
    while (plat::headless::pendingInput() > 0) gfx_wait_event(nullptr, &e, GFX_WAIT_POLL, nullptr);
  }
  // A press with the clock fed for its moves, or left to the steps the test
  // queued (fed = false).
  void press(int32_t ident, bool fed = true) {
    if (fed) feed_clock();
    ptest::deliver(wizard_->mGetRecord(), CE_ACTION, ident);
    settle();
  }
  void next(bool fed = true) { press(Wizard::kFirstIdent + WIZ_NEXT, fed); }
  int32_t page() const { return wizard_->mPageIdent(wizard_->mCurrentPage()); }
  std::string text_of(int32_t ident) const {
    const pel* e = pnl_find(wizard_->mGetRecord(), ident);
    return e && e->text ? e->text : "";
  }
  // Next on the page, which must then show the page expected; the alerts'
  // texts (without their details) on the way.
  void leave(int32_t from, int32_t to, const std::vector<std::string>& alerted = {}, bool fed = true) {
    ASSERT_EQ(page(), from);
    alerts_.alerts.clear();
    next(fed);
    std::vector<std::string> texts;
    for (const std::string& a : alerts_.alerts) texts.push_back(a.substr(0, a.find('|')));
    ASSERT_EQ(texts, alerted) << "page " << from << ": " << (alerts_.alerts.empty() ? "" : alerts_.alerts.front());
    ASSERT_EQ(page(), to) << "Next on page " << from;
  }
  // Next on the focus page: the focus run ends at the user's Done once its
  // panel shows; each look that misses lets 10 ms pass, and the clock after
  // Done is fed by the look that presses it.
  void leave_focus_page(int32_t from, int32_t to) {
    bool focused = false;
    atest::when(
        [this] {
          const CCameraControl* camera = wizard_->mCutter()->mCameraControl();
          return camera && camera->mGetFocusPanel();
        },
        [this, &focused] {
          focused = true;
          ptest::deliver(wizard_->mCutter()->mCameraControl()->mGetFocusPanel()->mGetRecord(), CE_ACTION,
                         FOCUS_DONE);
          feed_clock();
        },
        kFocusPanelLooks);
    ASSERT_NO_FATAL_FAILURE(leave(from, to, {}, false));
    EXPECT_TRUE(focused);
  }
  // The summary page's own texts, with the summary expected; then Finish.
  void expect_summary_and_finish(int32_t complete, const std::string& summary) {
    EXPECT_EQ(wizard_->mPageTitle(wizard_->mCurrentPage()), "Calibration Complete!");
    EXPECT_EQ(text_of(complete + 1), "Calibration Summary");
    EXPECT_EQ(text_of(complete + kCompleteViewLog), "View log");
    EXPECT_EQ(wizard_->mChanges(), summary);
    EXPECT_EQ(text_of(complete + kCompleteText), summary);
    pnl* record = wizard_->mGetRecord();
    press(Wizard::kFirstIdent + WIZ_FINISH);
    EXPECT_FALSE(panel_is_live(record)) << "Finish ends the wizard";
    wizard_ = nullptr;
  }

  // The focus panel shows after the head's way home and the lamp's
  // warm-up: looks every 10 ms of the clock until then.
  static constexpr int kFocusPanelLooks = 100000;
  // Both models' summary pages place their texts alike.
  static constexpr int32_t kCompleteText = VEYRA_COMPLETE_TEXT, kCompleteViewLog = VEYRA_COMPLETE_VIEW_LOG;
  static_assert(int32_t(VEYRA_COMPLETE_TEXT) == int32_t(KREL_COMPLETE_TEXT) &&
                int32_t(VEYRA_COMPLETE_VIEW_LOG) == int32_t(KREL_COMPLETE_VIEW_LOG));
  Wizard* wizard_ = nullptr;
};

// The second model calibrated through its setup wizard as a user goes
// through it: every measuring page runs the cutter's own step on the
// simulated cutter and the camera stand-in, the user laying out what each
// page asks for (the diffuser, the template, the empty stage, the pucks
// under the head) before pressing Next. The summary then lists the steps in
// the order they ran and the check target comes out as accurate as after
// the steps run one by one, so the pages call the steps in their order and
// carry their results from page to page.
class WizardCalibration : public WalkedWizard<CVeyraSetupWizardPanel> {
 protected:
  void SetUp() override {
    WalkedWizard::SetUp();
    veyra_wizard_steps() = VeyraWizardSteps();
    prefer_model(CSpotCutterTypes::kModelStrenixGelHead);
    // The simulated cutter's moves take their own time: its waits unscaled.
    scale_.set(std::nullopt);
    make_veyra().reset();
    stage_.hang_second_model_camera();
    spot_cutter_set_creator([this](int, bool, bool) -> std::unique_ptr<CSpotCutter> {
      std::unique_ptr<CVeyraSpotCutter> veyra = connect_veyra();
      CVeyraSpotCutter* cutter = veyra.get();
      // By hand: the user centres a puck under the head at each target.
      veyra->mPrompts().place_target = [this, cutter](const std::string&, bool, bool last, Gvrwin*) {
        const CRealPoint head(sim_.mX() * kMmPerCutterUnit,
                              cutter->mGetStageArea().m_top - sim_.mY() * kMmPerCutterUnit);
        const std::vector<SceneObject> puck = calibration_pucks({head});
        stage_.scene.objects.push_back(puck.front());
        stage_.show_current();
        placed_.push_back(head);
        return last ? VeyraTargetAnswer::Done : VeyraTargetAnswer::Next;
      };
      return veyra;
    });
  }
  void TearDown() override {
    WalkedWizard::TearDown();
    veyra_wizard_steps() = VeyraWizardSteps();
  }

  std::vector<CRealPoint> placed_;
};

TEST_F(WizardCalibration, EveryPageRunsItsStepAndTheCheckTargetIsAccurate) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_FALSE(wizard_->mWasCalibrated());
  // A new cutter has no file of its camera yet: the field service makes it
  // first, the lens replaced by the diffuser, which lights the sensor evenly.
  ASSERT_EQ(page(), VEYRA_PAGE_BAD_PIXEL);
  CutterScene diffuser;
  diffuser.falloff = 0;
  diffuser.sensors[0].bits = kSecondModelSensorBits;
  gvtest::writeCutterScene(stage_.path, diffuser);
  pel* password = pnl_find(wizard_->mGetRecord(), VEYRA_PAGE_BAD_PIXEL + VEYRA_BAD_PIXEL_PASSWORD);
  ASSERT_NE(password, nullptr);
  password->mSetText(kDeliveredFieldServiceWord);
  ptest::deliver(wizard_->mGetRecord(), CE_CHARACTER, VEYRA_PAGE_BAD_PIXEL + VEYRA_BAD_PIXEL_PASSWORD);
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_BAD_PIXEL, VEYRA_PAGE_FOCUS, {kVeyraReplaceLensText}));

  stage_.show({veyra_crossings()});
  ASSERT_NO_FATAL_FAILURE(leave_focus_page(VEYRA_PAGE_FOCUS, VEYRA_PAGE_HEIGHT));
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_HEIGHT, VEYRA_PAGE_FIELD));

  stage_.show({});
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_FIELD, VEYRA_PAGE_LENS));
  {
    CSpotCutterCalibration file(wizard_->mCutter());
    EXPECT_FALSE(file.mRecord().m_flatFieldCells.empty()) << "the flat field page stored its cells";
    EXPECT_TRUE(file.mRecord().m_lensGrid.empty());
  }
  stage_.show({veyra_crossings()});
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_LENS, VEYRA_PAGE_ROBOT));
  {
    CSpotCutterCalibration file(wizard_->mCutter());
    EXPECT_FALSE(file.mRecord().m_flatFieldCells.empty()) << "the lens page kept the flat field";
    EXPECT_EQ(file.mRecord().m_lensGridCols, kSecondModelGridColumns);
    EXPECT_EQ(file.mRecord().m_lensGridRows, kSecondModelGridRows);
    EXPECT_EQ(file.mRecord().m_calibClock, 0) << "undated until the system position";
  }

  // The pucks by hand, each where the head waits for it.
  EXPECT_FALSE(wizard_->mIsChecked(VEYRA_PAGE_ROBOT + VEYRA_ROBOT_AUTO));
  stage_.let_head_move_pucks(sim_, *wizard_->mCutter());
  stage_.show({});
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_ROBOT, VEYRA_PAGE_PLATE_SELECT));
  const std::vector<CRealPoint> targets = cutter_test::second_model_targets(wizard_->mCutter()->mGetCuttingArea());
  ASSERT_EQ(placed_.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_NEAR(placed_[i].m_x, targets[i].m_x, 0.01) << i;
    EXPECT_NEAR(placed_[i].m_y, targets[i].m_y, 0.01) << i;
  }
  EXPECT_NE(CSpotCutterCalibration(wizard_->mCutter()).mRecord().m_calibClock, 0) << "the system position dates it";

  stage_.scene.objects.clear();
  stage_.show_current();
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_PLATE_SELECT, VEYRA_PAGE_PLATE_POSITION));
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_PLATE_POSITION, VEYRA_PAGE_PLATE_MORE));
  wizard_->mSetChecked(VEYRA_PAGE_PLATE_MORE + VEYRA_MORE_YES, false);
  wizard_->mSetChecked(VEYRA_PAGE_PLATE_MORE + VEYRA_MORE_NO, true);
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_PLATE_MORE, VEYRA_PAGE_WASH));
  ASSERT_NO_FATAL_FAILURE(leave(VEYRA_PAGE_WASH, VEYRA_PAGE_COMPLETE));

  // The summary page's own texts, the steps in the order they ran.
  const std::string summary =
      "Generated Camera Specification File.\n\nFocused Camera.\n\nPerformed Flat Field Calibration.\n\nPerformed Lens Calibration.\n\n"
      "Performed System Position Calibration.\n\n";
  expect_summary_and_finish(VEYRA_PAGE_COMPLETE, summary);

  // The cutter as the next run finds it.
  feed_clock();
  std::unique_ptr<CVeyraSpotCutter> veyra = connect_veyra();
  ASSERT_TRUE(veyra->mIsCalibrated());
  expect_veyra_accurate(*veyra);
}

// The first model calibrated through its setup wizard: its robot the
// simulator on the pseudo-terminal, which cuts the calibration holes, the
// camera the stand-in of the stage scene. The scene shows the cut sheet
// with its holes where the robot step cuts them.
class KrelWizardCalibration : public WalkedWizard<CKrelSetupWizardPanel> {
 protected:
  void SetUp() override {
    WalkedWizard::SetUp();
    prefer_model(kModel);
    CSpotCutterRobotPortSettings line(kModel);
    line.m_devicePath = pty_.slavePath();
    line.mSave();
    cutter_.reset();
    krel_spot_cutter_reset();
    spot_cutter_set_creator([](int model, bool, bool) -> std::unique_ptr<CSpotCutter> {
      auto cutter = std::make_unique<CKrelSpotCutter>(model, false, false);
      cutter->mSetExposureTime(kExposureMs);
      std::filesystem::create_directories(cutter->mGetSettingsFolder());
      return cutter;
    });
  }

  // The robot's plotter unit, and how close its pen comes to a place (mm).
  static constexpr double kRobotUnitMm = 0.01, kRobotPlaceMm = 0.1;
  SerialPty pty_;
  gvtest::KrelRobotSim robot_{pty_, {}};
};

TEST_F(KrelWizardCalibration, EveryPageRunsItsStepAndTheCheckTargetIsAccurate) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_FALSE(wizard_->mWasCalibrated());
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_SETUP, KREL_PAGE_WASH));
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_WASH, KREL_PAGE_FOCUS));
  stage_.show({crossings()});
  ASSERT_NO_FATAL_FAILURE(leave_focus_page(KREL_PAGE_FOCUS, KREL_PAGE_FIELD));
  stage_.show({});
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_FIELD, KREL_PAGE_LENS));
  stage_.show({crossings()});
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_LENS, KREL_PAGE_ROBOT));
  const std::vector<CRealPoint> cuts = cut_places(wizard_->mCutter());
  stage_.show(sheet_with_holes(cuts, kHoleMm));
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_ROBOT, KREL_PAGE_PLATE_SELECT));
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_PLATE_SELECT, KREL_PAGE_PLATE_POSITION));
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_PLATE_POSITION, KREL_PAGE_PLATE_MORE));
  wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_YES, false);
  wizard_->mSetChecked(KREL_PAGE_PLATE_MORE + KREL_MORE_NO, true);
  ASSERT_NO_FATAL_FAILURE(leave(KREL_PAGE_PLATE_MORE, KREL_PAGE_COMPLETE));
  expect_summary_and_finish(KREL_PAGE_COMPLETE,
                            "Focused Camera.\n\nPerformed Flat Field Calibration.\n\nPerformed Lens Calibration.\n\n"
                            "Performed System Position Calibration.\n\n");

  // The robot went down at every place of the cut sheet (asked once the
  // wizard has closed the line).
  robot_.sync();
  const std::vector<gvtest::KrelRobotSim::Point> holes = robot_.holes();
  for (const CRealPoint& cut : cuts)
    EXPECT_TRUE(std::any_of(holes.begin(), holes.end(),
                            [&](const gvtest::KrelRobotSim::Point& h) {
                              return std::hypot(h.x * kRobotUnitMm - cut.m_x, h.y * kRobotUnitMm - cut.m_y) <
                                     kRobotPlaceMm;
                            }))
        << "no cut at " << cut.m_x << ", " << cut.m_y;

  // The calibration as the next run finds it, its image taken on the clock.
  feed_clock();
  cutter_ = make_cutter(false);
  ASSERT_TRUE(cutter_->mIsCalibrated());
  const std::vector<CRealPoint> truth = check_places(kCheckLeftMm, kCheckBottomMm, kCheckPitchXMm, kCheckPitchYMm);
  stage_.show(sheet_with_holes(truth, kCheckHoleMm));
  expect_accurate(*cutter_, truth);
}

}  // namespace
