// The plate imaging panel over the second cutter model on its simulator,
// its camera the stand-in library imaging the stage scene: the plate on the
// stage appears in the panel's image window where the scene puts it, and a
// camera that never finishes its exposure is shown and leaves the steps
// locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/sbig_camera.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "excision/spot_cutter_image_mtp_panel.h"
#include "foundation/coordinates.h"
#include "foundation/large_memory.h"
#include "platform/surface.h"
#include "window/windows/gfxwin.h"
#include "shell/install_paths.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/panel_x11_fixture.h"
#include "testing/recorded_alerts.h"
#include "testing/scoped_env.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "testing/window_fixture.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/image_access.h"
#include "window/services/image_services.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"
#include "workset/workset_install.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr int kSecondModel = CSpotCutterTypes::kModelStrenixGelHead;
constexpr unsigned kExposureMs = 40;
constexpr std::size_t kImagePool = 104857600;
// The plate on the stage, as the camera sees it: an opaque disc off the
// sensor's centre.
constexpr double kPlateOffsetXMm = 25, kPlateOffsetYMm = -15, kPlateDiameterMm = 30;
// Screen pixels brighter than this are the lit stage, darker the plate.
// The image's levels on the plate lie within kSameLevel of each other and
// kContrast above the lit stage's (the flat field evens the stage to
// kFlatTarget, the inversion turns it to the range top less that).
constexpr double kSameLevel = 200, kContrast = 1000;
constexpr double kFalloff = 0.3;
constexpr uint16_t kFlatTarget = 2000;

class X11PlateImaging : public X11Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (skipped()) return;
    set_up();
    app_set_commands(&alerts_);
    scn_install_item_hooks();
    // The image window maps the scan's coordinates as the program's do.
    ws_register_window_images();
    install_paths().install_dir = tmp_.mkdir("install");
    CSBIGCamera::mResetDriver();
    ASSERT_TRUE(write_file_text(cutter_settings_file_path(), "[" + std::string(kSecondModelGelHeadSection) + "]\n" +
                                                                 kCameraLibraryKey + " = " + GV_CAMERA_SIM_SBIG_PATH +
                                                                 "\n"));
    sbig_.setup(setup_);
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    scene_.falloff = kFalloff;
    gvtest::writeCutterScene(scene_path_, scene_);
    gvtest::SceneObject plate;
    plate.x_mm = scene_.centre_x_mm + kPlateOffsetXMm;
    plate.y_mm = scene_.centre_y_mm + kPlateOffsetYMm;
    plate.diameter_mm = kPlateDiameterMm;
    plate_ = plate;
  }
  // The plate laid on the stage (the scene is written without it first,
  // for the flat field).
  void lay_plate() {
    scene_.objects.push_back(plate_);
    gvtest::writeCutterScene(scene_path_, scene_);
  }
  void TearDown() override {
    if (!skipped()) {
      cutter_.reset();
      CSpotCutterImageMTPPanel::sCloseMtpImageWindow();
      qvm_shutdown();
      CSBIGCamera::mResetDriver();
      image_services_reset();
      tear_down();
    }
    X11Test::TearDown();
  }
  CVeyraSpotCutter& connect() {
    cutter_ = std::make_unique<CVeyraSpotCutter>(kSecondModel, false, false, false);
    cutter_->mPrompts().make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_.mBus()); };
    cutter_->mConnect(false, false);
    cutter_->mSetExposureTime(kExposureMs);
    calibrate();
    return *cutter_;
  }
  // The camera's calibration as the standard images need it: a lens grid
  // that moves nothing and the flat field of the empty stage.
  void calibrate() {
    SpotCutterCalibrationRecord& record = cutter_->mCalibration()->mRecord();
    record.m_lensGridRows = record.m_lensGridCols = 2;
    record.m_lensGrid.clear();
    for (int16_t row = 0; row < 2; ++row)
      for (int16_t col = 0; col < 2; ++col) {
        GridPoint g;
        g.row = row;
        g.col = col;
        g.cameraPt = CRealPoint(float(col * (setup_.width - 1)), float(row * (setup_.height - 1)));
        g.idealPt = g.cameraPt;
        record.m_lensGrid.push_back(g);
      }
    Wsitem* raw = cutter_->mAcquireRawImage(CSpotCutterTypes::kLightGel);
    ASSERT_NE(raw, nullptr);
    {
      ImageAccess access(raw);
      cutter_->mCalibration()->mCalibrateFlatField(access, kFlatTarget);
    }
    ws_delete_item(raw);
  }
  CSpotCutterImageMTPPanel* open() {
    cutter_->mShowImagePlatePanel(nullptr, 0, 0, 0);
    serve(100);
    return static_cast<CSpotCutterImageMTPPanel*>(cutter_->mImagePlatePanel());
  }
  static void press(CSpotCutterImageMTPPanel* p, int32_t ident) { ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }
  // Where a stage point (mm) of the scene shows on the screen in the panel's
  // image window: the sensor pixel that sees it, turned round as the
  // cameras' images are, through the image's own coordinates.
  CImagePoint image_pixel(double x_mm, double y_mm) const {
    const gvtest::StagePoint sensor = gvtest::sceneStageToPixel(scene_, scene_.sensors[0], x_mm, y_mm);
    return CImagePoint(scene_.sensors[0].width - 1 - int(std::floor(sensor.x)), int(std::floor(sensor.y)));
  }
  // The image's value there.
  static double value_at(CSpotCutterImageMTPPanel* p, const CImagePoint& pixel) {
    ImageAccess access(p->mImage());
    if (access.mClaimBuffer(ACCESS_READ) != 0) return -1;
    const double value = access.mPixelAtPoint(pixel);
    access.mReleaseBuffer(false);
    return value;
  }
  plat::Point on_screen(CSpotCutterImageMTPPanel* p, double x_mm, double y_mm) const {
    const CImagePoint pixel_of_stage = image_pixel(x_mm, y_mm);
    const int column = int(pixel_of_stage.m_x), row = int(pixel_of_stage.m_y);
    ImageAccess access(p->mImage());
    float x = 0, y = 0;
    access.mPixelToReal(column, row, &x, &y);
    Gvrwin* w = p->mImageWindow();
    const Imgloc pixel = vgi_world_to_pixel(w->gc, x, y);
    return window_screen_point(w, pixel.x, pixel.y);
  }

  gvtest::RecordedAlerts alerts_;
  CameraSimSetup setup_ = camera_sim_default_setup();
  CameraSimControl sbig_{GV_CAMERA_SIM_SBIG_PATH};
  gvtest::CutterScene scene_;
  gvtest::SceneObject plate_;
  std::string scene_path_ = tmp_.path("stage.scene");
  ScopedEnv scene_env_{gvtest::kStageSceneVariable, scene_path_};
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  veyra_sim::CVeyraCutterSim sim_{veyra_sim::stage_travel_config()};
  veyra_sim::SimulatorOnTheBus handler_{sim_};
  VeyraInProcessDevice device_{handler_};
  std::unique_ptr<CVeyraSpotCutter> cutter_;
};

TEST_F(X11PlateImaging, ThePlateShowsInTheImageWindowWhereItLiesOnTheStage) {
  GV_SKIP_WITHOUT_X11();
  connect();
  lay_plate();
  CSpotCutterImageMTPPanel* p = open();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->mIsEnabled(MTP_EXAMINE_FRAME));
  press(p, MTP_ACQUIRE);
  serve(300);
  ASSERT_NE(p->mImage(), nullptr) << (alerts_.alerts.empty() ? "" : alerts_.alerts.front());
  EXPECT_TRUE(p->mIsEnabled(MTP_EXAMINE_FRAME));
  EXPECT_TRUE(p->mIsEnabled(MTP_ACTION_FRAME));
  screenshot("plate_imaging_stage");
  // The panel's window shows the image the camera took.
  EXPECT_EQ(gvrwin_slot_item(p->mImageWindow()), p->mImage());
  const double px = scene_.centre_x_mm + kPlateOffsetXMm, py = scene_.centre_y_mm + kPlateOffsetYMm;
  const double plate = value_at(p, image_pixel(px, py));
  const struct {
    const char* name;
    double x, y;
    bool on_plate;
  } points[] = {
      {"inside its left edge", px - kPlateDiameterMm / 4, py, true},
      {"inside its upper edge", px, py - kPlateDiameterMm / 4, true},
      {"the stage beyond its right edge", px + kPlateDiameterMm, py, false},
      {"the stage beyond its lower edge", px, py + kPlateDiameterMm, false},
      {"the stage's centre", scene_.centre_x_mm, scene_.centre_y_mm, false},
  };
  const Imgbox shown = p->mImageWindow()->win->screen_box;
  for (const auto& c : points) {
    SCOPED_TRACE(c.name);
    // The standard image is inverted: the opaque plate is its brightest.
    const double here = value_at(p, image_pixel(c.x, c.y));
    if (c.on_plate)
      EXPECT_NEAR(here, plate, kSameLevel);
    else
      EXPECT_GT(plate - here, kContrast);
    // And the point lies across the image window on the screen (the box's
    // rows count upwards, the screen's down: the columns are compared).
    const plat::Point at = on_screen(p, c.x, c.y);
    EXPECT_GE(at.x, std::min(shown.first.x, shown.last.x));
    EXPECT_LE(at.x, std::max(shown.first.x, shown.last.x));
  }
}

TEST_F(X11PlateImaging, ACameraThatNeverFinishesIsShownAndTheStepsStayLocked) {
  GV_SKIP_WITHOUT_X11();
  connect();
  CSpotCutterImageMTPPanel* p = open();
  ASSERT_NE(p, nullptr);
  setup_.neverCompletes = true;
  sbig_.setup(setup_);
  press(p, MTP_ACQUIRE);
  serve(100);
  EXPECT_EQ(p->mImage(), nullptr);
  EXPECT_FALSE(p->mIsEnabled(MTP_EXAMINE_FRAME));
  EXPECT_FALSE(p->mIsEnabled(MTP_ACTION_FRAME));
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>({"Camera did not finish the exposure.|"}));
}

}  // namespace
