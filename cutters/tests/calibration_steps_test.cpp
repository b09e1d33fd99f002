// The calibration steps of the first model with its robot simulated and its
// camera's stand-in (testing/camera_sim/) imaging the stage scene, whose
// camera is rotated, distorted and darker towards the corners: each step's
// result, a failing step leaving the stored calibration as it was, the
// snapshot of a failure, and the accuracy of camera to stage after the
// whole calibration, measured on a target of 60 holes whose centres
// scipy.ndimage.center_of_mass finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/pm_camera.h"
#include "cutters/sbig_camera.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/stage_images.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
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
constexpr double kGridLineMm = 0.5;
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
    scene_.sensors[0].width = kSensorWidth;
    scene_.sensors[0].height = kSensorHeight;
    scene_.mm_per_pixel = kMmPerPixel;
    scene_.rotation_deg = kRotationDeg;
    scene_.mirrored = true;
    scene_.distortion_k1 = kCornerShiftPixels / std::hypot(kSensorWidth / 2.0, kSensorHeight / 2.0);
    scene_.centre_x_mm = kCentreXMm;
    scene_.centre_y_mm = kCentreYMm;
    scene_.stage_width_mm = 300;
    scene_.stage_height_mm = 250;
    scene_.falloff = 0.2;
    show({});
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

  void show(const std::vector<SceneObject>& objects) {
    scene_.objects = objects;
    gvtest::writeCutterScene(scene_path_, scene_);
  }
  // The opaque sheet with holes at these stage places.
  static std::vector<SceneObject> sheet_with_holes(const std::vector<CRealPoint>& places, double diameter) {
    SceneObject sheet;
    sheet.kind = SceneObjectKind::Crossings;
    std::vector<SceneObject> objects = {sheet};
    for (const CRealPoint& p : places) {
      SceneObject hole;
      hole.kind = SceneObjectKind::Hole;
      hole.x_mm = p.m_x;
      hole.y_mm = p.m_y;
      hole.diameter_mm = diameter;
      objects.push_back(hole);
    }
    return objects;
  }
  // The template centred under the camera: dark lines printed on a clear
  // sheet, which the lens image's inversion turns bright.
  static SceneObject crossings() {
    SceneObject o;
    o.kind = SceneObjectKind::Crossings;
    o.columns = kGridColumns;
    o.rows = kGridRows;
    o.line_mm = kGridLineMm;
    o.printed = true;
    o.x_mm = kCentreXMm - (kGridColumns - 1) * gvtest::kGridTemplatePitchMm / 2;
    o.y_mm = kCentreYMm - (kGridRows - 1) * gvtest::kGridTemplatePitchMm / 2;
    return o;
  }
  // Where the robot step cuts.
  std::vector<CRealPoint> cut_places() {
    CSpotCutterCalibration scratch;
    return scratch.mMakeCalibrationPoints(cutter_->mGetCuttingArea(), kCutsMarginMm, kCutsPerSide, kCutsPerSide,
                                          kCalibLayoutFullGrid);
  }
  static std::string what(const CTLException& e) { return e.text(); }

  // The three steps on their scenes; false (with the failure) when one fails.
  bool calibrate() {
    try {
      show({});
      cutter_->mRunFlatFieldStep();
      show({crossings()});
      cutter_->mRunLensStep();
      show(sheet_with_holes(cut_places(), kHoleMm));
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
  CutterScene scene_;
  std::string scene_path_ = tmp_.path("stage.scene");
  ScopedEnv scene_env_{gvtest::kStageSceneVariable, scene_path_};
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  std::FILE* commands_ = nullptr;  // the cutter closes it
  std::unique_ptr<CKrelSpotCutter> cutter_;
};

TEST_F(CalibrationSteps, EachStepFillsItsPartAndOnlyTheRobotStepDatesIt) {
  show({});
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
  show({crossings()});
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
  show(sheet_with_holes(cut_places(), kHoleMm));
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
  std::vector<CRealPoint> truth;
  for (int row = 0; row < kCheckRows; ++row)
    for (int column = 0; column < kCheckColumns; ++column)
      truth.emplace_back(float(kCheckLeftMm + column * kCheckPitchXMm), float(kCheckBottomMm + row * kCheckPitchYMm));
  show(sheet_with_holes(truth, kCheckHoleMm));
  Wsitem* item = cutter_->mAcquireImage(CSpotCutterTypes::kLightGel, true, true, 0, false, false);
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

  const CSpotCutterCalibration& calibration = *cutter_->mCalibration();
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

// A step that fails leaves the stored calibration as the steps before left
// it: the lens step on a stage without its template, the robot step with
// a hole missing (which also says why and leaves the cutter uncalibrated).
TEST_F(CalibrationSteps, AFailingStepLeavesTheStoredCalibrationAsItWas) {
  ASSERT_TRUE(calibrate());
  const std::vector<FlatFieldCell> flat = stored()->mRecord().m_flatFieldCells;
  const float pixel = stored()->mRecord().m_MMperPix.m_x;
  const uint32_t saved_at = uint32_t(stored()->mRecord().m_calibClock);

  show({});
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
  show(sheet_with_holes(places, kHoleMm));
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

// The second model on its simulated cutter behind the HID port, its camera
// 300 mm over 1200 rows: the flat field, the light off again afterwards.
TEST_F(CalibrationSteps, TheSecondModelsFlatFieldStep) {
  constexpr double kVeyraMmPerPixel = 300.0 / 1200.0;
  std::unique_ptr<CVeyraSpotCutter> veyra;
  veyra = std::make_unique<CVeyraSpotCutter>(CSpotCutterTypes::kModelStrenixGelHead, false, false, false);
  const CRealRect area = veyra->mGetCuttingArea();
  scene_.sensors[0].width = setup_.width;
  scene_.sensors[0].height = setup_.height;
  scene_.mm_per_pixel = kVeyraMmPerPixel;
  scene_.distortion_k1 = kCornerShiftPixels / std::hypot(setup_.width / 2.0, setup_.height / 2.0);
  scene_.centre_x_mm = (area.m_left + area.m_right) / 2;
  scene_.centre_y_mm = (area.m_top + area.m_bottom) / 2;
  scene_.stage_width_mm = 600;
  scene_.stage_height_mm = 320;
  cutter_.reset();
  veyra->mPrompts().make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_.mBus()); };
  veyra->mConnect(false, false);
  veyra->mSetExposureTime(kExposureMs);
  std::filesystem::create_directories(veyra->mGetSettingsFolder());

  show({});
  try {
    veyra->mRunFlatFieldStep(nullptr);
  } catch (const CTLException& e) {
    FAIL() << e.text();
  }
  EXPECT_FALSE(std::make_unique<CSpotCutterCalibration>(veyra.get())->mRecord().m_flatFieldCells.empty());
  EXPECT_EQ(sim_.mHalogen(), 0) << "the light is off after the exposure search";

}

// A camera that times out during the lens step: its text reaches the step's
// caller and the stored calibration stays readable as the flat field left it.
TEST_F(CalibrationSteps, ACameraTimeOutInTheLensStepKeepsTheStoredCalibration) {
  show({});
  ASSERT_NO_THROW(cutter_->mRunFlatFieldStep());
  const std::size_t cells = stored()->mRecord().m_flatFieldCells.size();
  setup_.neverCompletes = true;
  pvcam_.setup(setup_);
  show({crossings()});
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

}  // namespace
