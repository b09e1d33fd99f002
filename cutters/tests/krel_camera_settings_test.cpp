// The first cutter model's camera settings on its camera's stand-in
// (testing/camera_sim/) under a simulated robot, on the headless screen:
// the calibration's gain and exposure start the camera, a focus run stores
// the ones it ends with, and a calibrated cutter then asks whether the
// camera was changed, Yes clearing the calibration.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/camera_focus_panel.h"
#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/pm_camera.h"
#include "cutters/spot_cutter_calibration.h"
#include "testing/calibration_fixture.h"
#include "cutters/tests/stage_images.h"
#include "cutters/tests/test_cutter.h"
#include "foundation/large_memory.h"
#include "platform/headless.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_elements.h"

namespace {

using cutter_test::kClockStepMs;
using cutter_test::kImagePool;
// The clock the focus passes before Done take: a few exposures of some
// milliseconds (more queued input only slows every look at the events).
constexpr int kFocusClockSteps = 200;

constexpr int kModel = CSpotCutterTypes::kModelKarvosta25;
// The calibration's settings (calibration_fixture.h).
constexpr uint16_t kStoredGain = 2;
constexpr uint32_t kStoredExposureMs = 350;
constexpr const char* kQuestion = "Did you change the camera position, focus, aperture, or filter?";
constexpr const char* kDetail =
    "These all affect the calibration and you will have to recalibrate the cutter\n"
    "if any of them were changed.";

class KrelCameraSettings : public WindowTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    CPMCamera::mResetLibrary();
    ASSERT_TRUE(write_file_text(cutter_settings_file_path(), "[" + std::string(kFirstModelSection) + "]\n" +
                                                                 kCameraLibraryKey + " = " + GV_CAMERA_SIM_PVCAM_PATH +
                                                                 "\n"));
    pvcam_.setup(camera_sim_default_setup());
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(kImagePool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    alert_answers::shown().clear();
  }
  void TearDown() override {
    reader_.reset();
    qvm_shutdown();
    CPMCamera::mResetLibrary();
    tear_down();
    WindowTest::TearDown();
  }

  // The model's stored calibration: complete and dated, or not.
  void store_calibration(bool dated) {
    CKrelSpotCutter saver(kModel, true, true);
    CSpotCutterCalibration calibration(&saver);
    cutter_test::fill_calibration(calibration.mRecord());
    calibration.mSave(dated);
  }
  std::unique_ptr<CSpotCutterCalibration> stored() {
    // The reader stays for the calibration's questions about its model.
    reader_ = std::make_unique<CKrelSpotCutter>(kModel, true, true);
    return std::make_unique<CSpotCutterCalibration>(reader_.get());
  }
  // A focus run that the user ends with Done once the search has moved the
  // exposure away from the stored one; the exposure it ended with.
  static uint32_t focus(CKrelSpotCutter& cutter) {
    auto ended = std::make_shared<uint32_t>(0);
    atest::when(
        [&cutter] {
          const CCameraControl* camera = cutter.mCameraControl();
          return camera && camera->mGetFocusPanel() && camera->mGetExposureTime() != kStoredExposureMs;
        },
        [&cutter, ended] {
          CCameraControl* camera = cutter.mCameraControl();
          *ended = camera->mGetExposureTime();
          ptest::deliver(camera->mGetFocusPanel()->mGetRecord(), CE_ACTION, FOCUS_DONE);
        });
    // The exposures pass on the window layer's clock, between inputs.
    for (int i = 0; i < kFocusClockSteps; ++i) plat::headless::pause(kClockStepMs);
    cutter.mFocus();
    return *ended;
  }

  CameraSimControl pvcam_{GV_CAMERA_SIM_PVCAM_PATH};
  std::unique_ptr<CKrelSpotCutter> reader_;
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
};

// The camera starts from the calibration's settings; a setting left 0
// leaves the control's own (10 ms, gain 1).
TEST_F(KrelCameraSettings, TheCameraStartsFromTheCalibrationsGainAndExposure) {
  struct Case {
    int32_t gain, exposure;
    uint16_t expected_gain;
    uint32_t expected_exposure;
  };
  const Case cases[] = {
      {kStoredGain, int32_t(kStoredExposureMs), kStoredGain, kStoredExposureMs},
      {0, int32_t(kStoredExposureMs), 1, CCameraControl::kInitialExposureMs},
      {kStoredGain, 0, 1, CCameraControl::kInitialExposureMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain * 1000000 + c.exposure);
    {
      CKrelSpotCutter saver(kModel, true, true);
      CSpotCutterCalibration calibration(&saver);
      cutter_test::fill_calibration(calibration.mRecord());
      calibration.mRecord().m_cameraGain = c.gain;
      calibration.mRecord().m_cameraExposure = c.exposure;
      calibration.mSave(true);
    }
    CKrelSpotCutter cutter(kModel, true, false);
    cutter.mCreateCamera(false);
    ASSERT_NE(cutter.mCameraControl(), nullptr);
    EXPECT_EQ(cutter.mCameraControl()->mGetGain(), c.expected_gain);
    EXPECT_EQ(cutter.mCameraControl()->mGetExposureTime(), c.expected_exposure);
    cutter.mDestroyCamera();
  }
}

// After focusing a calibrated cutter asks; either answer stores the
// settings the run ended with, No keeping the calibration, Yes clearing it.
TEST_F(KrelCameraSettings, FocusingStoresTheSettingsAndACalibratedCutterAsksWhetherTheCameraChanged) {
  struct Case {
    int answer;
    bool calibrated_after;
  };
  for (const Case& c : {Case{alert_answers::NO, true}, Case{alert_answers::YES, false}}) {
    SCOPED_TRACE(c.answer);
    store_calibration(true);
    alert_answers::shown().clear();
    CKrelSpotCutter cutter(kModel, true, false);
    ASSERT_TRUE(cutter.mIsCalibrated());
    alert_answers::answer_next(c.answer, kQuestion);
    const uint32_t ended = focus(cutter);
    ASSERT_NE(ended, 0u);
    EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
    EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{std::string(kQuestion) + "\n" + kDetail}));
    EXPECT_EQ(cutter.mIsCalibrated(), c.calibrated_after);
    const auto file = stored();
    EXPECT_EQ(file->mIsComplete(), c.calibrated_after);
    // The file holds the exposure the run ended with.
    EXPECT_EQ(file->mRecord().m_cameraExposure, int32_t(ended));
    EXPECT_EQ(file->mRecord().m_cameraGain, kStoredGain);
  }
}

// An uncalibrated cutter asks nothing; the settings still go into the
// stored file, which stays undated.
TEST_F(KrelCameraSettings, AnUncalibratedCutterAsksNothingAndStillStoresTheSettings) {
  store_calibration(false);
  CKrelSpotCutter cutter(kModel, true, false);
  ASSERT_FALSE(cutter.mIsCalibrated());
  const uint32_t ended = focus(cutter);
  ASSERT_NE(ended, 0u);
  EXPECT_TRUE(alert_answers::shown().empty());
  const auto file = stored();
  EXPECT_FALSE(file->mIsComplete());
  EXPECT_EQ(file->mRecord().m_cameraExposure, int32_t(ended));
}

}  // namespace
