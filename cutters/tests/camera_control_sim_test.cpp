// The camera control over both models' cameras and their stand-in
// libraries: the image of the lit stage it hands out is the stand-in's own
// rendering of the stage scene, pixel for pixel.
#include "cutters/camera_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/pm_camera.h"
#include "cutters/sbig_camera.h"
#include "cutters/tests/camera_fixture.h"
#include "foundation/large_memory.h"
#include "platform/headless.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "workset/scans/image_access.h"

namespace {

// The smallest pool the large memory manager accepts: the images live there.
constexpr std::size_t kImagePool = 104857600;
constexpr uint32_t kExposureMs = 40;

class CameraControlSim : public cutter_test::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, pool_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    // A lit stage whose edge the camera sees, darker towards the corners.
    gvtest::CutterScene scene;
    scene.mm_per_pixel = 0.2;
    scene.centre_x_mm = 60;
    scene.centre_y_mm = 100;
    scene.falloff = 0.3;
    scene.rotation_deg = 2;
    gvtest::writeCutterScene(scene_path_, scene);
  }
  void TearDown() override {
    qvm_shutdown();
    CameraTest::TearDown();
  }
  // The camera's exposure passes on the window layer's clock: each look at
  // the progress lets a millisecond go by.
  static int time_passes(int, int, void*) {
    plat::headless::advance(1);
    return 0;
  }
  static std::vector<uint16_t> pixels(ImageAccess& image) {
    image.mClaimBuffer(ACCESS_READ);
    const auto* p = static_cast<const uint16_t*>(image.mPixels());
    std::vector<uint16_t> v(p, p + size_t(image.mPixelCounts().m_width) * image.mPixelCounts().m_height);
    image.mReleaseBuffer(false);
    return v;
  }

  TempDir pool_{"camera_sim"};
  std::string scene_path_ = pool_.path("stage.scene");
  ScopedEnv scene_env_{gvtest::kStageSceneVariable, scene_path_};
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
};

TEST_F(CameraControlSim, TheLitStageAcquiredIsTheStandInsRendering) {
  struct Case {
    const char* camera;
    bool sbig;
    uint16_t width, height;
  };
  for (const Case& k : std::vector<Case>{{"second model", true, 1600, 1200}, {"first model", false, 1392, 1040}}) {
    std::unique_ptr<CCamera> camera;
    if (k.sbig) camera = std::make_unique<CSBIGCamera>(false);
    else camera = std::make_unique<CCoolSnapCamera>(false);
    CCameraControl control(std::move(camera), false);
    control.mSetExposureTime(kExposureMs);
    std::unique_ptr<ImageAccess> image = control.mAcquireImage(&time_passes, nullptr);
    ASSERT_EQ(image->mPixelCounts().m_width, k.width) << k.camera;
    ASSERT_EQ(image->mPixelCounts().m_height, k.height) << k.camera;
    const std::vector<uint16_t> acquired = pixels(*image);
    const CameraSimControl& sim = k.sbig ? sbig_ : pvcam_;
    EXPECT_EQ(acquired, sim.render(0, 0, k.width, k.height, 1, 1, kExposureMs, true)) << k.camera;
    // Both are the scene's rendering, and the stage's edge shows in them.
    gvtest::SceneExposure e;
    e.exposure_ms = kExposureMs;
    e.width = k.width;
    e.height = k.height;
    EXPECT_EQ(acquired, gvtest::renderCutterScene(gvtest::readCutterScene(scene_path_), e)) << k.camera;
    EXPECT_LT(acquired.front(), acquired[size_t(k.height / 2) * k.width + k.width - 1]) << k.camera;
  }
}

}  // namespace
