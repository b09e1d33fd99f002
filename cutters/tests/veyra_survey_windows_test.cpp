// The second model's defective-pixel survey as the user sees it on the
// headless screen: the light and the dark frame in windows of their own,
// named after the camera, with the scene's planted dark, hot and saturated
// pixels marked in their colours on both, at every redraw.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/sbig_camera.h"
#include "cutters/tests/stage_images.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_camera.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_survey_windows.h"
#include "foundation/coordinates.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "testing/window_test_util.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_types.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/tests/windowed_fixture.h"

namespace {

using cutter_test::kClockStepMs;
using cutter_test::kClockSteps;

constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
// The stand-in camera's serial number.
constexpr const char* kSerial = "SIM0042";

struct Planted {
  int x, y;
  int colour;
};
// Far apart and clear of the frame's edges, so that each mark is whole.
constexpr Planted kDark{1200, 300, kVeyraDarkPixelColour};
constexpr Planted kHot{300, 200, kVeyraHotPixelColour};
constexpr Planted kSaturated{700, 900, kVeyraSaturatedPixelColour};

class VeyraSurveyWindows : public wstest::WindowedWorksetTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    set_up();
    install_paths().install_dir = tmp_.mkdir("install");
    CSBIGCamera::mResetDriver();
    ASSERT_TRUE(write_file_text(cutter_settings_file_path(), "[" + std::string(kSecondModelGelHeadSection) + "]\n" +
                                                                 kCameraLibraryKey + " = " + GV_CAMERA_SIM_SBIG_PATH +
                                                                 "\n"));
    sbig_.setup(camera_sim_default_setup());
    // An evenly lit stage with one planted pixel of each kind.
    gvtest::CutterScene scene;
    scene.falloff = 0;
    scene.sensors[0].bits = 16;
    scene.hot.push_back({kHot.x, kHot.y, (kVeyraSaturationThreshold - scene.bias) / kVeyraDarkExposureMs});
    scene.saturated.push_back({kSaturated.x, kSaturated.y, 0});
    scene.dead.push_back({kDark.x, kDark.y, 0});
    gvtest::writeCutterScene(scene_path_, scene);
    // The exposures pass on the window layer's clock, between inputs.
    for (int i = 0; i < kClockSteps; ++i) plat::headless::pause(kClockStepMs);
  }
  void TearDown() override {
    cutter_.reset();
    CSBIGCamera::mResetDriver();
    tear_down();
    WindowedWorksetTest::TearDown();
  }

  void survey() {
    cutter_ = std::make_unique<CVeyraSpotCutter>(kGelHead, false, false, false);
    cutter_->mPrompts().make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_.mBus()); };
    cutter_->mConnect(false, false);
    std::filesystem::create_directories(cutter_->mGetSettingsFolder());
    cutter_->mCameraSpecificationTest(nullptr);
    settle();
  }
  static Wsitem* scan_named(const std::string& name) {
    return ws_find(ws_root_item(), false,
                   [&](const Wsitem* i) { return i->mType() == WS_KIND_SCAN && i->mName() == name; });
  }
  // The window pixels of a colour, and whether they all lie within the
  // mark's reach of the frame pixel's place.
  static void expect_mark(Gvrwin* w, const Planted& p) {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const CWindowPoint at(CImagePoint(p.x, p.y), w->gc->view, 0);
    const plat::Rgb colour = wtest::tagColor(p.colour);
    int inked = 0, astray = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) {
        if (s.pixel(x, s.height() - 1 - y, plat::defaultPalette()) != colour) continue;
        const bool near = std::abs(x - at.m_x) <= kVeyraPixelMarkSize + 1 && std::abs(y - at.m_y) <= kVeyraPixelMarkSize + 1;
        (near ? inked : astray) += 1;
      }
    // A cross of two diagonals through the pixel's place.
    EXPECT_GE(inked, 2 * kVeyraPixelMarkSize + 1) << p.colour;
    EXPECT_EQ(astray, 0) << p.colour;
  }

  CameraSimControl sbig_{GV_CAMERA_SIM_SBIG_PATH};
  std::string scene_path_ = tmp_.path("stage.scene");
  ScopedEnv scene_env_{gvtest::kStageSceneVariable, scene_path_};
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  veyra_sim::CVeyraCutterSim sim_{veyra_sim::stage_travel_config()};
  veyra_sim::SimulatorOnTheBus handler_{sim_};
  VeyraInProcessDevice device_{handler_};
  std::unique_ptr<CVeyraSpotCutter> cutter_;
};

TEST_F(VeyraSurveyWindows, BothFramesShowEveryDefectivePixelMarkedInItsColour) {
  survey();
  ASSERT_EQ(cutter_->mCameraRecord().dark.size(), 1u);
  ASSERT_EQ(cutter_->mCameraRecord().hot.size(), 1u);
  ASSERT_EQ(cutter_->mCameraRecord().saturated.size(), 1u);
  std::vector<Gvrwin*> documents;
  for (const char* suffix : {" light", " dark"}) {
    SCOPED_TRACE(suffix);
    Wsitem* item = scan_named(kSerial + std::string(suffix));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mGetDirectory(), cutter_->mGetSettingsFolder());
    Gvrwin* w = ws_item_window(item);
    ASSERT_NE(w, nullptr);
    documents.push_back(w->mGetDocumentWindow());
    // As shown, drawn again whole, and exposed.
    for (const Planted& p : {kDark, kHot, kSaturated}) expect_mark(w, p);
    skel_redraw_all(w);
    settle();
    for (const Planted& p : {kDark, kHot, kSaturated}) expect_mark(w, p);
    w->mRedrawHandlers();
    settle();
    for (const Planted& p : {kDark, kHot, kSaturated}) expect_mark(w, p);
  }
  // Each frame is a document of its own.
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_NE(documents[0], documents[1]);
}

}  // namespace
