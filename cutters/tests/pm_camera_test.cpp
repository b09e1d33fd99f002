// The first model's camera against the stand-in library: the library's
// set-up and release, the search for the ICX205 sensor, the limits of gain
// and speed, the binned region, and what an exposure's faults become.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cutters/camera.h"
#include "cutters/pm_camera.h"
#include "cutters/pvcam_library.h"
#include "cutters/tests/camera_fixture.h"
#include "platform/headless.h"
#include "testing/cutter_scene.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

using cutter_test::CameraTest;
using cutter_test::joined;
using Lines = std::vector<std::string>;

// What creating a camera object alone makes the library record, before any camera is searched for.
// The expected full records below start with it.
const Lines kLibrarySetUp = {"pl_pvcam_init",   "pl_pvcam_uninit",  "pl_pvcam_init",
                             "pl_exp_init_seq", "pl_pvcam_get_ver", "pl_cam_get_total"};

// What opening camera index (handle index + 1) asks, the search's own look
// at its name first.
Lines opening(int index, const std::string& name) {
  // Carries its own leading space so that it can be appended straight to a call's name: index 1
  // gives "pl_ccd_get_ser_size 2".
  const std::string h = " " + std::to_string(index + 1);
  return {"pl_cam_get_name " + std::to_string(index), "pl_cam_get_name " + std::to_string(index),
          "pl_cam_open " + name + " 0", "pl_cam_get_diags" + h, "pl_ccd_get_chip_name" + h,
          "pl_ccd_get_ser_size" + h, "pl_ccd_get_par_size" + h, "pl_spdtab_get_entries" + h,
          "pl_spdtab_get_num" + h, "pl_spdtab_get_time" + h, "pl_spdtab_get_bits" + h,
          "pl_spdtab_get_max_gain" + h, "pl_spdtab_get_gain" + h, "pl_ccd_set_clear_cycles" + h + " 3",
          "pl_ccd_set_clear_mode" + h + " 5"};
}

CameraSimSensor sensor(const char* name, const char* chip, bool diagnosticsFail = false) {
  CameraSimSensor s{};
  std::snprintf(s.name, sizeof s.name, "%s", name);
  std::snprintf(s.chip, sizeof s.chip, "%s", chip);
  s.width = 1392;
  s.height = 1040;
  s.diagnosticsFail = diagnosticsFail;
  return s;
}

using PmCamera = CameraTest;

TEST_F(PmCamera, AReleaseAfterNeverOpeningStillAbortsAndUninitialises) {
  { CCoolSnapCamera camera(false); }
  // With no camera opened the abort goes out with handle 0, and there is no pl_cam_close.
  EXPECT_EQ(pvcam_record(),
            joined({kLibrarySetUp, {"pl_exp_abort 0 0", "pl_exp_uninit_seq", "pl_pvcam_uninit"}}));
}

TEST_F(PmCamera, TheSearchClosesTheFirstCameraAndKeepsTheICX205) {
  setup_.cameraCount = 2;
  setup_.cameras[0] = sensor("Camera1", "ICX285");
  // The search matches the start of the chip name. What follows "ICX205" becomes the serial
  // number, here "AL".
  setup_.cameras[1] = sensor("Camera2", "ICX205AL");
  // Differs from the first camera's 1392, so the width checked below can only come from the second
  // camera.
  setup_.cameras[1].width = 1360;
  apply();
  {
    // The inner scope destroys the camera before the record is compared, which brings the abort,
    // close and uninit calls into it.
    CCoolSnapCamera camera(false);
    camera.mOpen();
    EXPECT_EQ(camera.mGetSerialNumber(), "AL");
    EXPECT_EQ(camera.mGetModelName(), "ICX205");
    EXPECT_EQ(camera.mGetWidth(), 1360);
    EXPECT_EQ(camera.mGetHeight(), 1040);
    EXPECT_EQ(camera.mGetBitDepth(), 12);
    EXPECT_EQ(camera.mGetReadoutRate(), 20000);
  }
  EXPECT_EQ(pvcam_record(), joined({kLibrarySetUp, opening(0, "Camera1"), {"pl_cam_close 1"}, opening(1, "Camera2"),
                                    {"pl_exp_abort 2 0", "pl_cam_close 2", "pl_exp_uninit_seq", "pl_pvcam_uninit"}}));
}

TEST_F(PmCamera, ACameraWhoseDiagnosticsFailIsSkipped) {
  setup_.cameraCount = 2;
  setup_.cameras[0] = sensor("Camera1", "ICX205", true);
  setup_.cameras[1] = sensor("Camera2", "ICX205XY");
  apply();
  CCoolSnapCamera camera(false);
  camera.mOpen();
  EXPECT_EQ(camera.mGetSerialNumber(), "XY");
  // The error is fetched and the camera closed before its chip name is asked for, so a matching
  // sensor does not save a camera with failing diagnostics.
  const Lines failed = {"pl_cam_get_name 0", "pl_cam_get_name 0", "pl_cam_open Camera1 0", "pl_cam_get_diags 1",
                        "pl_error_code",     "pl_error_message 1", "pl_cam_close 1"};
  // The camera is still alive here, so the expected record ends with the opening and has no
  // release calls.
  EXPECT_EQ(pvcam_record(), joined({kLibrarySetUp, failed, opening(1, "Camera2")}));
}

TEST_F(PmCamera, NoMatchingCameraSaysSoInEachOpening) {
  struct Case {
    int16_t cameras;
    bool coolSnap;
    const char* text;
  };
  // The message depends on which opening was used, not on whether there was no camera at all or
  // just one with another sensor.
  const std::vector<Case> cases = {{0, true, "Could not find Cool Snap camera."},
                                   {0, false, "Could not find camera."},
                                   {1, true, "Could not find Cool Snap camera."},
                                   {1, false, "Could not find camera."}};
  for (const Case& c : cases) {
    setup_.cameraCount = c.cameras;
    setup_.cameras[0] = sensor("Camera1", "ICX285");
    apply();
    CCoolSnapCamera camera(false);
    try {
      if (c.coolSnap) camera.mOpen();
      else camera.mOpenBySensorName(CCoolSnapCamera::kSensorName);
      ADD_FAILURE() << c.text << " was not thrown";
    } catch (const CTLCameraException& e) {
      EXPECT_STREQ(e.text(), c.text) << c.cameras;
    }
  }
}

TEST_F(PmCamera, GainAndSpeedBeyondTheirLimitsChangeNothing) {
  struct Case {
    bool gain;  // else speed
    int16_t value;
    // The library calls the setter should make; empty means the value is turned away before the
    // library is asked anything.
    Lines sent;
  };
  // Gain is accepted up to 3 and speed up to 1, with negative speeds refused. An accepted speed
  // also reads back the time, bits and gain figures, which belong to the speed entry.
  const std::vector<Case> cases = {
      {true, 4, {}},
      {true, 3, {"pl_spdtab_set_gain 1 3"}},
      {false, 2, {}},
      {false, -1, {}},
      {false, 1,
       {"pl_spdtab_set_num 1 1", "pl_spdtab_get_num 1", "pl_spdtab_get_time 1", "pl_spdtab_get_bits 1",
        "pl_spdtab_get_max_gain 1", "pl_spdtab_get_gain 1"}},
  };
  for (const Case& c : cases) {
    apply();
    CCoolSnapCamera camera(false);
    camera.mOpen();
    // Marks the end of the opening's calls, so that only those of the setter are compared.
    const size_t before = pvcam_record().size();
    if (c.gain) camera.mSetGain(c.value);
    else camera.mSetSpeed(c.value);
    EXPECT_EQ(from(pvcam_record(), before), c.sent) << (c.gain ? "gain " : "speed ") << c.value;
    // The gain is 1 after opening. Only the accepted gain case makes it 3; a refused gain and the
    // speed cases leave it at 1.
    EXPECT_EQ(camera.mGetGain(), c.gain && !c.sent.empty() ? 3 : 1);
  }
}

TEST_F(PmCamera, TheBinnedFrameIsAskedForInSensorPixels) {
  CCoolSnapCamera camera(false);
  camera.mOpen();
  const size_t before = pvcam_record().size();
  uint32_t bytes = 0;
  // Position and size are in binned pixels, and the library is given first and last sensor pixels:
  // columns 10 * 2 = 20 to 20 + 100 * 2 - 1 = 219, rows 20 * 2 = 40 to 40 + 50 * 2 - 1 = 139.
  camera.mSetupExposure(250, true, 10, 20, 100, 50, 2, 2, bytes);
  camera.mSetupExposure(40, false, 0, 0, 8, 4, 1, 1, bytes);
  // Belongs to the second set-up, which overwrote the first: 8 * 4 pixels of 2 bytes.
  EXPECT_EQ(bytes, 64u);
  EXPECT_EQ(from(pvcam_record(), before),
            (Lines{"pl_shtr_set_open_mode 1 1", "pl_exp_setup_seq 1 1 1 20 219 2 40 139 2 0 250",
                   "pl_shtr_set_open_mode 1 0", "pl_exp_setup_seq 1 1 1 0 7 1 0 3 1 0 40"}));
}

// Exposes a frame on the stand-in until the watch has its answer: the
// status that ended it, or the exception's text.
struct Outcome {
  // Stays empty when the frame was completed.
  std::string thrown;
  // The byte count each poll reported, counted from the start of the frame and not from the poll
  // before.
  std::vector<uint32_t> progress;
};

// Set-up, start and polling share one try block, so a fault in any of them ends up in thrown. The
// progress gathered until then is kept.
Outcome expose(CCamera& camera, std::vector<uint16_t>& pixels, uint32_t ms, uint16_t width, uint16_t height) {
  Outcome out;
  uint32_t bytes = 0;
  try {
    camera.mSetupExposure(ms, true, 0, 0, width, height, 1, 1, bytes);
    // Sized before the start because the library writes the frame through this pointer; the vector
    // must not be resized until the loop has ended.
    pixels.assign(size_t(width) * height, 0);
    camera.mStartExposure(pixels.data());
    CCameraExposureWatch watch(ms);
    for (;;) {
      uint32_t read = 0;
      const int status = camera.mPollAndRead(read);
      out.progress.push_back(read);
      if (watch.mImageComplete(camera, status)) break;
      // Moves the headless platform's time on by one exposure instead of sleeping. The first poll
      // comes before any time has passed, so it reports 0 bytes.
      plat::headless::advance(ms);
    }
  } catch (const CTLCameraException& e) {
    out.thrown = e.text();
  }
  return out;
}

TEST_F(PmCamera, AnExposureIsReadOutWithItsProgressAndMatchesTheStage) {
  CCoolSnapCamera camera(false);
  camera.mOpen();
  std::vector<uint16_t> pixels;
  const Outcome out = expose(camera, pixels, 300, 64, 48);
  EXPECT_EQ(out.thrown, "");
  // Nothing, half the rows, then the whole frame: 0, 3072 and 6144 bytes.
  EXPECT_EQ(out.progress, (std::vector<uint32_t>{0, 64 * 24 * 2, 64 * 48 * 2}));
  EXPECT_DOUBLE_EQ(CCameraExposureWatch::mProgressFraction(out.progress[1], 64 * 48 * 2), 0.5);
  // A total of zero gives 0 and no division by zero.
  EXPECT_DOUBLE_EQ(CCameraExposureWatch::mProgressFraction(10, 0), 0.0);
  EXPECT_EQ(pixels, pvcam_.render(0, 0, 64, 48, 1, 1, 300, true));
}

TEST_F(PmCamera, ExposureFaultsEndWithWhatTheUserIsTold) {
  struct Case {
    const char* fault;
    const char* text;
    // The last library call shows how far the exposure got before the fault ended it.
    const char* lastCall;
  };
  // A frame of 64 by 48 pixels at 2 bytes is 6144 bytes. A count 2 above or below it is refused
  // straight after the set-up call, so the exposure is never started. The exposure that never
  // completes is the one that ends in an abort.
  const std::vector<Case> cases = {
      {"readout", "Camera readout failed.", "pl_exp_check_status 1"},
      {"never", "Camera did not finish the exposure.", "pl_exp_abort 1 4"},
      {"bytes+", "The camera asked for a buffer of 6146 bytes for a frame of 6144.", "pl_exp_setup_seq 1 1 1 0 63 1 0 47 1 0 300"},
      {"bytes-", "The camera asked for a buffer of 6142 bytes for a frame of 6144.", "pl_exp_setup_seq 1 1 1 0 63 1 0 47 1 0 300"},
      {"start", "Stand-in failure.", "pl_error_message 1"},
  };
  for (const Case& c : cases) {
    const std::string fault = c.fault;
    // Starts each case from the defaults, so that the fault of the case before does not carry
    // over.
    setup_ = camera_sim_default_setup();
    setup_.readoutFails = fault == "readout";
    setup_.neverCompletes = fault == "never";
    setup_.byteCountChange = fault == "bytes+" ? 2 : fault == "bytes-" ? -2 : 0;
    if (fault == "start") std::snprintf(setup_.failCall, sizeof setup_.failCall, "pl_exp_start_seq");
    apply();
    CCoolSnapCamera camera(false);
    camera.mOpen();
    std::vector<uint16_t> pixels;
    EXPECT_EQ(expose(camera, pixels, 300, 64, 48).thrown, c.text) << fault;
    // Read while the camera is still alive; its release would add further calls behind the one
    // expected.
    EXPECT_EQ(pvcam_record().back(), c.lastCall) << fault;
  }
}

TEST_F(PmCamera, ABinnedExposureImagesTheSceneTheEnvironmentNames) {
  TempDir folder("camera_scene");
  gvtest::CutterScene scene;
  scene.objects.push_back(gvtest::SceneObject{gvtest::SceneObjectKind::Puck, 85, 62, 12});
  scene.falloff = 0.35;
  scene.read_sigma = 3;
  const std::string path = folder.path("stage.scene");
  gvtest::writeCutterScene(path, scene);
  // Set before the camera is created, and kept until the test ends so that the exposure finds the
  // scene.
  ScopedEnv env(gvtest::kStageSceneVariable, path);

  CCoolSnapCamera camera(false);
  camera.mOpen();
  uint32_t bytes = 0, progress = 0;
  camera.mSetupExposure(20, true, 300, 200, 160, 120, 2, 2, bytes);
  // The byte count covers 16-bit pixels, hence half as many elements.
  std::vector<uint16_t> pixels(bytes / 2);
  camera.mStartExposure(pixels.data());
  CCameraExposureWatch watch(20);
  while (!watch.mImageComplete(camera, camera.mPollAndRead(progress))) plat::headless::advance(20);

  gvtest::SceneExposure e;
  e.exposure_ms = 20;
  // The same region in sensor pixels: the binned 300, 200 and 160 by 120, each times 2.
  e.left = 600, e.top = 400, e.width = 320, e.height = 240, e.bin_x = 2, e.bin_y = 2;
  e.temperature_c = scene.ambient_c;
  e.frame = 1;  // the stand-in's first exposure
  const std::vector<uint16_t> expected = gvtest::renderCutterScene(scene, e);
  EXPECT_EQ(pixels, expected);
  // Two evenly grey images would also compare equal, so the expected one has to show some
  // contrast.
  EXPECT_NE(*std::min_element(expected.begin(), expected.end()), *std::max_element(expected.begin(), expected.end()))
      << "the puck shows";
}

TEST_F(PmCamera, AStandInNoTestSetsUpTakesItsCamerasAndFaultsFromTheScene) {
  TempDir folder("camera_scene");
  gvtest::CutterScene scene;
  // The first sensor is of another type, so the search has to go past it; the size checked below
  // is the second one's.
  scene.sensors = {gvtest::SceneSensor{"ICX285", "Other", "B1", 1392, 1040, 12},
                   gvtest::SceneSensor{"ICX205XY", "Cool", "C2", 800, 600, 12}};
  scene.faults = {{"readout_status", "4"}};
  const std::string path = folder.path("stage.scene");
  gvtest::writeCutterScene(path, scene);
  ScopedEnv env(gvtest::kStageSceneVariable, path);
  // Gives up the set-up the fixture made, which would otherwise stand in place of the scene's
  // cameras and faults. It has to come before the camera is created.
  pvcam_.release();

  CCoolSnapCamera camera(false);
  camera.mOpen();
  EXPECT_EQ(camera.mGetSerialNumber(), "XY");
  EXPECT_EQ(camera.mGetWidth(), 800);
  EXPECT_EQ(camera.mGetHeight(), 600);
  std::vector<uint16_t> pixels;
  EXPECT_EQ(expose(camera, pixels, 30, 40, 30).thrown, "Camera readout failed.");
}

TEST_F(PmCamera, ASensorNameThatFillsItsFieldIsKeptWhole) {
  // The prefix takes 6 characters and the Qs fill the rest up to kChipNameSize. The serial number
  // must hold all the Qs, so losing even the last character would show.
  const std::string chip = "ICX205" + std::string(pvcam::kChipNameSize - 6, 'Q');
  setup_.cameras[0] = sensor("Camera1", chip.c_str());
  apply();
  CCoolSnapCamera camera(false);
  camera.mOpen();
  EXPECT_EQ(camera.mGetSerialNumber(), std::string(pvcam::kChipNameSize - 6, 'Q'));
}

}  // namespace
