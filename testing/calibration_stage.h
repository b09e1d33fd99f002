// The stage the calibration steps see through the camera's stand-in
// (testing/camera_sim/): the scene file named to the stand-in for the
// stage's life, the objects the steps look for (the lens step's template,
// holes and pucks), and the second model's camera over it, connected to
// the simulated cutter and taken through its flat field and lens steps.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/cutter_scene.h"
#include "testing/scoped_env.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"

namespace cutter_test {

// The second model's camera: 300 mm over its 1200 rows, 16 bits deep as
// the real one (a 12-bit sensor never reaches the exposure search's 32000:
// the search ends on the longest exposure, the template's lines saturate
// with the stage and the lens image comes out uniform), slightly rotated,
// mirrored, the corners moved 6 pixels by the lens and 20 % darker.
constexpr double kSecondModelMmPerPixel = 300.0 / 1200.0;
constexpr int kSecondModelSensorBits = 16;
constexpr double kCameraRotationDeg = 0.3, kCornerShiftPixels = 6, kCornerFalloff = 0.2;
constexpr double kSecondModelStageWidthMm = 600, kSecondModelStageHeightMm = 320;
// It hangs where the cutter believes it: 385 mm above (413, 148).
constexpr double kSecondModelCameraHeightMm = 385, kSecondModelCameraXMm = 413, kSecondModelCameraYMm = 148;
constexpr unsigned kSecondModelExposureMs = 100;
// The template its lens step expects, and the template's lines.
constexpr int kSecondModelGridColumns = 30, kSecondModelGridRows = 20;
constexpr double kGridLineMm = 0.5;
// Its calibration targets: 3 x 3 over the cutting area less 40 mm, pucks
// with a well the head catches them by, their tops at the height the
// parallax correction assumes (half the target thickness of 1 mm).
constexpr float kSecondModelTargetsMarginMm = 40;
constexpr int kSecondModelTargetsPerSide = 3;
constexpr double kPuckMm = 32, kPuckHoleMm = 4, kPuckTopMm = 0.5;
// The head waits this far above the stage over a target placed by hand.
constexpr float kHeadHoverMm = 7;
constexpr float kMmPerCutterUnit = 10;

// A disc of the scene at a stage place.
inline gvtest::SceneObject scene_disc(gvtest::SceneObjectKind kind, const CRealPoint& place, double diameter) {
  gvtest::SceneObject o;
  o.kind = kind;
  o.x_mm = place.m_x;
  o.y_mm = place.m_y;
  o.diameter_mm = diameter;
  return o;
}

// The lens step's template centred at a stage point: dark lines printed on
// a clear sheet, which the lens image's inversion turns bright.
inline gvtest::SceneObject calibration_template(int columns, int rows, double centre_x, double centre_y) {
  gvtest::SceneObject o;
  o.kind = gvtest::SceneObjectKind::Crossings;
  o.columns = columns;
  o.rows = rows;
  o.line_mm = kGridLineMm;
  o.printed = true;
  o.x_mm = centre_x - (columns - 1) * gvtest::kGridTemplatePitchMm / 2;
  o.y_mm = centre_y - (rows - 1) * gvtest::kGridTemplatePitchMm / 2;
  return o;
}

// A puck at each place on the lit stage: an opaque disc with a hole
// through its middle that the head catches it by.
inline std::vector<gvtest::SceneObject> calibration_pucks(const std::vector<CRealPoint>& places,
                                                          double diameter = kPuckMm, double hole = kPuckHoleMm) {
  std::vector<gvtest::SceneObject> objects;
  for (const CRealPoint& p : places) {
    gvtest::SceneObject puck = scene_disc(gvtest::SceneObjectKind::Puck, p, diameter);
    puck.height_mm = kPuckTopMm;
    puck.well_mm = hole;
    puck.through_well = true;
    objects.push_back(puck);
  }
  return objects;
}

// Where the second model's calibration targets lie on its cutting area.
inline std::vector<CRealPoint> second_model_targets(const CRealRect& cutting_area) {
  CSpotCutterCalibration scratch;
  return scratch.mMakeCalibrationPoints(cutting_area, kSecondModelTargetsMarginMm, kSecondModelTargetsPerSide,
                                        kSecondModelTargetsPerSide, kCalibLayoutFullGrid);
}

// The second model connected over its HID port to the simulated cutter on
// the in-process bus, its camera not simulated, the attention alert
// answered Ready and its questions put to `ask` (unset: none answered).
inline std::unique_ptr<CVeyraSpotCutter> connect_second_model_camera(
    VeyraInProcessDevice& device, decltype(VeyraCutterPrompts::ask) ask = nullptr) {
  auto veyra = std::make_unique<CVeyraSpotCutter>(CSpotCutterTypes::kModelStrenixGelHead, false, false, false);
  VeyraCutterPrompts& prompts = veyra->mPrompts();
  prompts.make_port = [&device] { return std::make_unique<CVeyraHIDCommPort>(device.mBus()); };
  prompts.attention = [](const std::string&, Gvrwin*) { return true; };
  prompts.ask = std::move(ask);
  veyra->mConnect(false, false);
  veyra->mSetExposureTime(kSecondModelExposureMs);
  std::filesystem::create_directories(veyra->mGetSettingsFolder());
  return veyra;
}

// The stage scene in its file, which the stand-in reads at each exposure.
struct CalibrationStage {
  explicit CalibrationStage(std::string scene_path) : path(std::move(scene_path)) {}

  // The scene with these objects on the stage.
  void show(const std::vector<gvtest::SceneObject>& objects) {
    scene.objects = objects;
    show_current();
  }
  // The scene as it is now (as the simulated head left it).
  void show_current() const { gvtest::writeCutterScene(path, scene); }

  // The second model's camera of the stand-in's sensor, centred over a
  // stage point.
  void aim_second_model_camera(const CameraSimSetup& setup, double centre_x, double centre_y) {
    scene.sensors[0].width = setup.width;
    scene.sensors[0].height = setup.height;
    scene.sensors[0].bits = kSecondModelSensorBits;
    scene.mm_per_pixel = kSecondModelMmPerPixel;
    scene.rotation_deg = kCameraRotationDeg;
    scene.mirrored = true;
    scene.distortion_k1 = kCornerShiftPixels / std::hypot(setup.width / 2.0, setup.height / 2.0);
    scene.falloff = kCornerFalloff;
    scene.centre_x_mm = centre_x;
    scene.centre_y_mm = centre_y;
    scene.stage_width_mm = kSecondModelStageWidthMm;
    scene.stage_height_mm = kSecondModelStageHeightMm;
  }
  // The second model's camera where the cutter believes it hangs.
  void hang_second_model_camera() {
    scene.centre_x_mm = kSecondModelCameraXMm;
    scene.centre_y_mm = kSecondModelCameraYMm;
    scene.camera_height_mm = kSecondModelCameraHeightMm;
  }
  // The pucks of the scene moved by the simulated head at the heights the
  // cutter drags and places them at.
  void let_head_move_pucks(veyra_sim::CVeyraCutterSim& sim, CVeyraSpotCutter& veyra) {
    const CVeyraSpotCutterSettings& s = veyra.mVeyraSettings();
    sim.mAttachScene(&scene, {s.mHeightPuckDrag / kMmPerCutterUnit, s.mHeightPuckPlacement / kMmPerCutterUnit});
  }
  // The second model's flat field step on the empty stage and its lens
  // step on the template under the camera, then the pucks left to the
  // head; false (a failure added) when a step fails.
  bool through_lens_step(CVeyraSpotCutter& veyra, veyra_sim::CVeyraCutterSim& sim) {
    try {
      show({});
      veyra.mRunFlatFieldStep(nullptr);
      show({calibration_template(kSecondModelGridColumns, kSecondModelGridRows, scene.centre_x_mm,
                                 scene.centre_y_mm)});
      veyra.mRunLensStep(nullptr, 0);
    } catch (const CTLException& e) {
      ADD_FAILURE() << "the flat field and lens steps: " << e.text();
      return false;
    }
    let_head_move_pucks(sim, veyra);
    return true;
  }

  gvtest::CutterScene scene;
  std::string path;
  ScopedEnv env{gvtest::kStageSceneVariable, path};
};

}  // namespace cutter_test
