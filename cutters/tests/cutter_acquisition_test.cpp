// Stage images of both cutter models through their camera stand-ins
// (testing/camera_sim/) imaging the stage scene: the second model on its
// simulated cutter behind the HID port, the first with its robot simulated
// and its commands logged, and once on its robot's line
// (testing/krel_robot_sim.h). Each acquisition mode against the scene's own
// rendering, the lights around the exposure, the progress panel, a camera
// that fails, and the images kept as scan files and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/krel_cutter_settings.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/pm_camera.h"
#include "cutters/robot_port_settings.h"
#include "cutters/sbig_camera.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/stage_images.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_status_page.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "panels/progress_panel.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/krel_robot_sim.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "testing/temp_dir.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/workset_fixture.h"

namespace {

constexpr int kFirstModel = CSpotCutterTypes::kModelKarvosta25;
constexpr int kSecondModel = CSpotCutterTypes::kModelStrenixGelHead;
constexpr int kWhite = CSpotCutterTypes::kLightGel;
constexpr int kUV = CSpotCutterTypes::kLightUV;
constexpr unsigned kExposureMs = 40;
// The stand-ins' read noise, and how far an acquired pixel may lie from
// the noise-free rendering: light and dark frame each carry it.
constexpr double kReadSigma = 2;
constexpr int kNoiseTolerance = 20;
// The first model keeps the cutting area's 250 mm of the 210 mm the rows span.
constexpr double kFirstModelCuttingWidthMm = 250, kFirstModelImagedHeightMm = 210;
// The flat field evens the lamp out to this level, within this fraction,
// inside a border of this many pixels.
constexpr uint16_t kFlatTarget = 2000;
constexpr double kFlatTolerance = 0.03;
constexpr int kFlatBorder = 25;
// The lens grid moves everything by this many pixels to the right.
constexpr int kLensShift = 2;
// The top of the first model's images (its camera's 12 bits) and of the
// second's (16-bit scans), and a saturated sensor pixel that both keep
// inside the image, within the border the flat-field check leaves out.
constexpr int kFirstModelTop = 4095, kSecondModelTop = 65535;
constexpr int kSaturatedX = 1330, kSaturatedY = 10;
constexpr double kDotMm = 4;
// The strong filter of the acquisitions: the mean of the 9 x 9 square.
constexpr int kStrongFilterKind = 2;
constexpr int kStrongFilterHalf = 4;
constexpr double kFilterTolerance = 3;
constexpr float kMeasuredMmPerPixel = 0.125f;
using cutter_test::kClockStepMs;
using cutter_test::kClockSteps;
using cutter_test::kImagePool;

using cutter_test::Image;
using cutter_test::read_item;

int worst_difference(const Image& a, const Image& b, int border = 0) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.width != b.width || a.height != b.height) return 1 << 30;
  int worst = 0;
  for (int y = border; y < a.height - border; ++y)
    for (int x = border; x < a.width - border; ++x) worst = std::max(worst, std::abs(a.at(x, y) - b.at(x, y)));
  return worst;
}

// The model with the progress panels it opened recorded.
template <class Model>
class Watched : public Model {
 public:
  using Model::Model;
  std::vector<std::string> progress_texts;
  void mOpenAcquireProgress() override {
    Model::mOpenAcquireProgress();
    progress_texts.push_back(this->mAcquireProgress()->mText());
  }
};
using WatchedKrel = Watched<CKrelSpotCutter>;
using WatchedVeyra = Watched<CVeyraSpotCutter>;

class Acquisition : public ::testing::Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    workset_.install();
    scn_install_item_hooks();
    set_up();
    // The second model's lamp logs go to the installation folder.
    install_paths().install_dir = tmp_.mkdir("install");
    plat::headless::install();
    plat::clearDialogScript();
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    std::string text = "[" + std::string(kFirstModelSection) + "]\n" + kCameraLibraryKey + " = " +
                       GV_CAMERA_SIM_PVCAM_PATH + "\n[" + kSecondModelGelHeadSection + "]\n" + kCameraLibraryKey +
                       " = " + GV_CAMERA_SIM_SBIG_PATH + "\n";
    ASSERT_TRUE(write_file_text(cutter_settings_file_path(), text));
    sbig_.setup(setup_);
    pvcam_.setup(setup_);
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    // A lit stage filling the view, darker towards the corners, with an
    // opaque dot in the middle whose edges show where the image moved.
    scene_.falloff = 0.3;
    gvtest::SceneObject dot;
    dot.x_mm = scene_.centre_x_mm;
    dot.y_mm = scene_.centre_y_mm;
    dot.diameter_mm = kDotMm;
    scene_.objects.push_back(dot);
    scene_.read_sigma = kReadSigma;
    scene_.saturated.push_back({kSaturatedX, kSaturatedY, 0});
    gvtest::writeCutterScene(scene_path_, scene_);
    for (int i = 0; i < kClockSteps; ++i) plat::headless::pause(kClockStepMs);
  }
  void TearDown() override {
    plat::clearDialogScript();
    ws_reset_state();
    qvm_shutdown();
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    tear_down();
    workset_.uninstall();
  }

  std::unique_ptr<WatchedKrel> first_model(bool simulate_camera = false) {
    auto cutter = std::make_unique<WatchedKrel>(kFirstModel, true, simulate_camera);
    commands_ = std::tmpfile();
    cutter->mSetLogFile(commands_);
    prepare(*cutter);
    return cutter;
  }
  std::unique_ptr<WatchedVeyra> second_model(bool simulate_camera = false) {
    auto cutter = std::make_unique<WatchedVeyra>(kSecondModel, false, simulate_camera, false);
    cutter->mPrompts().make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_.mBus()); };
    cutter->mConnect(false, simulate_camera);
    first_line_ = sim_.mReceivedLines().size();
    prepare(*cutter);
    return cutter;
  }
  // The stage without its dot, for the flat field.
  void clear_stage() {
    scene_.objects.clear();
    gvtest::writeCutterScene(scene_path_, scene_);
  }
  void prepare(CSpotCutterBase& cutter) {
    cutter.mSetExposureTime(kExposureMs);
    cutter.mSetUVExposureTime(kExposureMs);
    std::filesystem::create_directories(cutter.mGetSettingsFolder());
  }

  // What the first model sent its robot since it was made.
  std::string first_model_commands() {
    std::fflush(commands_);
    std::rewind(commands_);
    std::string text;
    for (int c; (c = std::fgetc(commands_)) != EOF;) text.push_back(char(c));
    return text;
  }
  std::vector<std::string> second_model_lines() const {
    const auto& lines = sim_.mReceivedLines();
    return {lines.begin() + long(first_line_), lines.end()};
  }

  // The stage without noise, light less dark frame, as the model trims it.
  Image expected_signal(bool first) const {
    gvtest::CutterScene quiet = scene_;
    quiet.read_sigma = 0;
    gvtest::SceneExposure e;
    e.exposure_ms = kExposureMs;
    e.width = first ? setup_.cameras[0].width : setup_.width;
    e.height = first ? setup_.cameras[0].height : setup_.height;
    const std::vector<uint16_t> light = gvtest::renderCutterScene(quiet, e);
    e.shutter_open = false;
    const std::vector<uint16_t> dark = gvtest::renderCutterScene(quiet, e);
    // A pixel at the image's top says nothing of the dark level: it stays.
    const int top = first ? kFirstModelTop : kSecondModelTop;
    Image sensor{e.width, e.height, {}};
    for (std::size_t i = 0; i < light.size(); ++i)
      sensor.pixels.push_back(light[i] >= top ? int(light[i]) : std::abs(int(light[i]) - int(dark[i])));
    // The cameras see the stage mirrored.
    Image mirrored = sensor;
    for (int y = 0; y < sensor.height; ++y)
      for (int x = 0; x < sensor.width; ++x)
        mirrored.pixels[std::size_t(y * sensor.width + x)] = sensor.at(sensor.width - 1 - x, y);
    if (!first) return mirrored;
    const int kept = int(std::lround(kFirstModelCuttingWidthMm * sensor.height / kFirstModelImagedHeightMm));
    const int from = std::min(CKrelSpotCutterSettings::kDefaultLeftMargin, sensor.width - kept);
    Image trimmed{kept, sensor.height, {}};
    for (int y = 0; y < sensor.height; ++y)
      for (int x = 0; x < kept; ++x) trimmed.pixels.push_back(mirrored.at(from + x, y));
    return trimmed;
  }

  wstest::WorksetEnv workset_;
  CameraSimSetup setup_ = camera_sim_default_setup();
  CameraSimControl sbig_{GV_CAMERA_SIM_SBIG_PATH};
  CameraSimControl pvcam_{GV_CAMERA_SIM_PVCAM_PATH};
  gvtest::CutterScene scene_;
  std::string scene_path_ = tmp_.path("stage.scene");
  ScopedEnv scene_env_{gvtest::kStageSceneVariable, scene_path_};
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  std::FILE* commands_ = nullptr;  // the cutter closes it
  veyra_sim::CVeyraCutterSim sim_{veyra_sim::stage_travel_config()};
  veyra_sim::SimulatorOnTheBus handler_{sim_};
  VeyraInProcessDevice device_{handler_};
  std::size_t first_line_ = 0;
};

// One acquisition mode: what is asked, and what the image is then made of
// the trimmed signal (top: the image's range top).
struct Mode {
  const char* name;
  int light;
  bool lens, invert;
  int (*expected)(const Image& signal, int x, int y, int top);
};

const Mode kModes[] = {
    {"raw: light less dark", kWhite, false, false, [](const Image& s, int x, int y, int) { return s.at(x, y); }},
    {"inverted", kWhite, false, true, [](const Image& s, int x, int y, int top) { return top - s.at(x, y); }},
    // The UV image glows where the spots are: it keeps its values.
    {"UV, asked to invert", kUV, false, true, [](const Image& s, int x, int y, int) { return s.at(x, y); }},
    {"lens corrected", kWhite, true, false,
     [](const Image& s, int x, int y, int) { return s.at(std::max(0, x - kLensShift), y); }},
};

// A lens grid that moves everything kLensShift pixels to the right, and a
// measured pixel size.
void set_lens_grid(CSpotCutterBase& cutter, const Image& signal) {
  SpotCutterCalibrationRecord& record = cutter.mCalibration()->mRecord();
  cutter_test::set_shift_lens_grid(record, signal.width, signal.height, kLensShift);
  record.m_MMperPix.m_x = record.m_MMperPix.m_y = kMeasuredMmPerPixel;
}

template <class Cutter>
void check_modes(Cutter& cutter, const Image& signal, const std::function<void(const Mode&)>& check_lights) {
  set_lens_grid(cutter, signal);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    cutter.progress_texts.clear();
    Wsitem* item = cutter.mAcquireImage(mode.light, false, mode.lens, 0, mode.invert, false);
    ASSERT_NE(item, nullptr);
    const Image acquired = read_item(item);
    {
      ImageAccess access(item);
      const int top = int(access.mPixelRangeTop());
      Image expected{signal.width, signal.height, {}};
      for (int y = 0; y < signal.height; ++y)
        for (int x = 0; x < signal.width; ++x) expected.pixels.push_back(mode.expected(signal, x, y, top));
      // The lens mesh keeps the outermost columns as they are.
      EXPECT_LE(worst_difference(acquired, expected, mode.lens ? kLensShift + 1 : 0), kNoiseTolerance);
      if (mode.invert) {
        EXPECT_FALSE(access.mSpotsLighter());
      }
      if (mode.lens) {
        EXPECT_NEAR(access.mImageSizeCm().m_width * 10, float(signal.width) * kMeasuredMmPerPixel, 0.01);
        EXPECT_NEAR(access.mImageSizeCm().m_height * 10, float(signal.height) * kMeasuredMmPerPixel, 0.01);
      }
    }
    EXPECT_EQ(cutter.progress_texts.size(), 1u);
    EXPECT_EQ(cutter.mAcquireProgress(), nullptr);
    EXPECT_EQ(cutter.mCameraControl(), nullptr);
    check_lights(mode);
    ws_delete_item(item);
  }
}

// The flat field measured on a raw image of the lamp's fall-off evens the
// next image out to its target.
template <class Cutter>
void check_flat_field(Cutter& cutter) {
  EXPECT_EQ(cutter.mAcquireImage(kWhite, true, false, 0, false, false), nullptr) << "no flat field yet";
  EXPECT_EQ(cutter.mAcquireProgress(), nullptr);
  Wsitem* raw = cutter.mAcquireRawImage(kWhite);
  ASSERT_NE(raw, nullptr);
  const Image lamp = read_item(raw);
  {
    ImageAccess access(raw);
    cutter.mCalibration()->mCalibrateFlatField(access, kFlatTarget);
  }
  ws_delete_item(raw);
  Wsitem* item = cutter.mAcquireImage(kWhite, true, false, 0, false, false);
  ASSERT_NE(item, nullptr);
  const Image flat = read_item(item);
  ws_delete_item(item);
  int lamp_low = 1 << 30, lamp_high = 0;
  double worst = 0;
  for (int y = kFlatBorder; y < flat.height - kFlatBorder; ++y)
    for (int x = kFlatBorder; x < flat.width - kFlatBorder; ++x) {
      lamp_low = std::min(lamp_low, lamp.at(x, y));
      lamp_high = std::max(lamp_high, lamp.at(x, y));
      worst = std::max(worst, std::abs(flat.at(x, y) - double(kFlatTarget)) / kFlatTarget);
    }
  // The lamp falls off by far more than what is left of it.
  EXPECT_GT(lamp_high - lamp_low, lamp_high / 10);
  EXPECT_LT(worst, kFlatTolerance);
}

TEST_F(Acquisition, TheFirstModelsImagesAreTheScenesSignalTrimmedAndCorrected) {
  auto cutter = first_model();
  const Image signal = expected_signal(true);
  check_modes(*cutter, signal, [&](const Mode& mode) {
    // The light goes on before the exposure and off after it.
    const std::string sent = first_model_commands();
    const std::size_t on = sent.rfind("<A5><9E><87>"), off = sent.rfind("<A5><9E><88>");
    ASSERT_NE(on, std::string::npos) << sent;
    ASSERT_NE(off, std::string::npos) << sent;
    EXPECT_LT(on, off);
    (void)mode;
  });
  EXPECT_EQ(cutter->progress_texts, std::vector<std::string>{kCutterAcquiringText}) << "the last panel's text";
  clear_stage();
  check_flat_field(*cutter);
}

// The first model's light is its robot's: on the line before the
// exposure, off after it.
TEST_F(Acquisition, TheFirstModelsRobotLightsTheStageForTheExposureOnly) {
  krel_spot_cutter_reset();
  SerialPty pty;
  gvtest::KrelRobotSim robot(pty, {});
  CSpotCutterRobotPortSettings line(kFirstModel);
  line.m_devicePath = pty.slavePath();
  line.mSave();
  CKrelSpotCutter cutter(kFirstModel, false, false);
  prepare(cutter);
  robot.sync();
  robot.clearCommands();
  Wsitem* item = cutter.mAcquireRawImage(kWhite);
  ASSERT_NE(item, nullptr);
  ws_delete_item(item);
  robot.sync();
  EXPECT_EQ(robot.commands(), (std::vector<std::string>{"\xA5\x9E\x87", "\xA5\x9E\x88"}));
  krel_spot_cutter_reset();
}

TEST_F(Acquisition, TheSecondModelsImagesAreTheScenesSignalMirroredAndCorrected) {
  auto cutter = second_model();
  const Image signal = expected_signal(false);
  check_modes(*cutter, signal, [&](const Mode& mode) {
    const std::vector<std::string> lines = second_model_lines();
    first_line_ = sim_.mReceivedLines().size();
    if (mode.light == kWhite) {
      // The halogen lamp at its intensity for the exposure, then off.
      const auto on = std::find(lines.begin(), lines.end(), "S75");
      ASSERT_NE(on, lines.end());
      EXPECT_NE(std::find(on, lines.end(), "S0"), lines.end());
    }
    EXPECT_EQ(sim_.mHalogen(), 0);
    EXPECT_EQ(sim_.mStatusBits() & kVeyraStatusUvLamp, 0);
  });
  EXPECT_EQ(cutter->progress_texts, std::vector<std::string>{kVeyraAcquiringText});
  clear_stage();
  check_flat_field(*cutter);
}

// The strong filter through the program's image processing: away from the
// edges, each pixel is the mean of its 9 x 9 square of the stage's signal.
TEST_F(Acquisition, TheStrongFilterTakesTheMeanOfEachNineByNineSquare) {
  imaging_install_services();
  auto cutter = second_model();
  const Image signal = expected_signal(false);
  Wsitem* item = cutter->mAcquireImage(kWhite, false, false, kStrongFilterKind, false, false);
  ws_set_imaging_services(nullptr);
  ASSERT_NE(item, nullptr);
  const Image filtered = read_item(item);
  ws_delete_item(item);
  ASSERT_EQ(filtered.width, signal.width);
  double worst = 0, moved = 0;
  for (int y = kStrongFilterHalf; y < signal.height - kStrongFilterHalf; ++y)
    for (int x = kStrongFilterHalf; x < signal.width - kStrongFilterHalf; ++x) {
      double sum = 0;
      for (int dy = -kStrongFilterHalf; dy <= kStrongFilterHalf; ++dy)
        for (int dx = -kStrongFilterHalf; dx <= kStrongFilterHalf; ++dx) sum += signal.at(x + dx, y + dy);
      const double side = 2 * kStrongFilterHalf + 1;
      const double mean = sum / (side * side);
      worst = std::max(worst, std::abs(filtered.at(x, y) - mean));
      moved = std::max(moved, std::abs(signal.at(x, y) - mean));
    }
  EXPECT_LT(worst, kFilterTolerance);
  // The dot's edges are smoothed: the filter did change the image.
  EXPECT_GT(moved, 10 * kFilterTolerance);
}

TEST_F(Acquisition, AFailingCameraEndsTheAcquisitionWithItsTextAndTheLightOff) {
  struct Case {
    const char* name;
    bool first;
    bool readout_fails, never_completes;
    const char* text;
  };
  const Case cases[] = {
      {"first model, readout", true, true, false, "Camera readout failed."},
      {"second model, endless exposure", false, false, true, "Camera did not finish the exposure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup_ = camera_sim_default_setup();
    setup_.readoutFails = c.readout_fails;
    setup_.neverCompletes = c.never_completes;
    std::unique_ptr<CSpotCutterBase> cutter;
    std::vector<std::string>* opened = nullptr;
    if (c.first) {
      auto krel = first_model();
      opened = &krel->progress_texts;
      cutter = std::move(krel);
    } else {
      auto veyra = second_model();
      opened = &veyra->progress_texts;
      cutter = std::move(veyra);
    }
    // The cameras are set up once they are connected.
    sbig_.setup(setup_);
    pvcam_.setup(setup_);
    std::string text = "(nothing thrown)";
    try {
      cutter->mAcquireRawImage(kWhite);
    } catch (const CTLCameraException& e) {
      text = e.text();
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(opened->size(), 1u);
    EXPECT_EQ(cutter->mAcquireProgress(), nullptr);
    EXPECT_EQ(cutter->mCameraControl(), nullptr);
    if (c.first) {
      const std::string sent = first_model_commands();
      EXPECT_EQ(sent.rfind("<A5><9E><87>") == std::string::npos, sent.rfind("<A5><9E><88>") == std::string::npos)
          << sent;
    } else {
      EXPECT_EQ(sim_.mHalogen(), 0);
    }
  }
}

TEST_F(Acquisition, CalibrationImagesAreKeptAsScansAndASimulatedCameraOpensThem) {
  struct Case {
    const char* name;
    bool first;
    int kind;
    bool inverted;
  };
  // Kind 1 is the raw image on the first model and the filtered one on the
  // second; both models' kind 2 is flat-field corrected and inverted.
  const Case cases[] = {
      {"first model, raw", true, 1, false},
      {"second model, flat and inverted", false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CSpotCutterBase> cutter;
    if (c.first) cutter = first_model();
    else cutter = second_model();
    // A flat field of a level stage: the correction leaves the values.
    SpotCutterCalibrationRecord& record = cutter->mCalibration()->mRecord();
    record.m_flatFieldRows = record.m_flatFieldCols = 1;
    record.m_flatFieldTarget = 1000;
    record.m_flatFieldCells = {FlatFieldCell{CImagePoint(0, 0), 1000}};
    const std::string folder = cutter->mGetSettingsFolder();
    EXPECT_EQ(cutter->mAcquireCalibrationImage("unknown kind", 4), nullptr);
    Wsitem* item = cutter->mAcquireCalibrationImage("target", c.kind);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->mGetFlagWord() & WS_NO_DELETE, 0u);
    const std::string path = item->mGetFullPath();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folder));
    EXPECT_EQ(std::filesystem::path(path).stem(), "target");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const Image kept = read_item(item);
    item->mClearFlags(WS_NO_DELETE, false);
    ws_delete_item(item);

    // A cutter without a camera takes the kept scan instead, unchanged.
    std::unique_ptr<CSpotCutterBase> simulated;
    if (c.first) simulated = std::make_unique<CKrelSpotCutter>(kFirstModel, true, true);
    else simulated = std::make_unique<CVeyraSpotCutter>(kSecondModel, true, true, false);
    Wsitem* opened = simulated->mAcquireCalibrationImage("target", c.kind);
    ASSERT_NE(opened, nullptr);
    const Image read = read_item(opened);
    EXPECT_EQ(read.width, kept.width);
    EXPECT_EQ(read.pixels, kept.pixels);
    // The lamp lights the middle most (beside the dot): inverted, it is the
    // darkest.
    const int beside_dot = read.width / 2 + read.width / 8;
    EXPECT_EQ(read.at(beside_dot, read.height / 2) < read.at(kFlatBorder, kFlatBorder), c.inverted);
    ws_delete_item(opened);
    EXPECT_THROW(simulated->mAcquireCalibrationImage("never kept", c.kind), CTLCanceledException);
    EXPECT_EQ(alerts_.alerts.empty() ? "" : alerts_.alerts.back().substr(0, 21), "Unable to open file.|");
  }
}

TEST_F(Acquisition, ASimulatedCameraAsksForOneScanFileThatIsNotOpenYet) {
  // A scan on disk and a text file beside it.
  auto cutter = first_model();
  Wsitem* made = cutter->mAcquireCalibrationImage("stage", 1);
  ASSERT_NE(made, nullptr);
  const Image stage = read_item(made);
  const std::string folder = std::filesystem::path(made->mGetFullPath()).parent_path().string();
  const std::string file = std::filesystem::path(made->mGetFullPath()).filename().string();
  made->mClearFlags(WS_NO_DELETE, false);
  ws_delete_item(made);
  ASSERT_TRUE(write_file_text(folder + "/notes.txt", "not a scan\n"));

  CKrelSpotCutter simulated(kFirstModel, true, true);
  std::FILE* log = std::tmpfile();
  simulated.mSetLogFile(log);
  const auto choose = [&](std::vector<std::string> names) {
    plat::DialogAnswer answer;
    answer.ok = true;
    answer.directory = folder;
    answer.names = std::move(names);
    plat::scriptDialogAnswer(answer);
  };
  alerts_.alerts.clear();
  choose({file, "notes.txt"});
  choose({"notes.txt"});
  choose({file});
  Wsitem* chosen = simulated.mAcquireStandardImage(kWhite);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(read_item(chosen).pixels, stage.pixels) << "no correction applied";
  EXPECT_EQ(alerts_.alerts, (std::vector<std::string>{"Please select only one file.|", "Please select a scan file.|"}));
  // The same file again is open already; then the user gives up.
  choose({file});
  plat::scriptDialogCancel();
  EXPECT_EQ(simulated.mAcquireRawImage(kWhite), nullptr);
  EXPECT_EQ(alerts_.alerts.back(), "This file is already open.|");
  ws_delete_item(chosen);
  // No light was switched for an image that was never taken.
  std::fflush(log);
  EXPECT_EQ(std::ftell(log), 0L);
}

}  // namespace
