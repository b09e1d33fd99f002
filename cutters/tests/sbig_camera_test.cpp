// The second model's cooled camera against the stand-in driver: the orders
// of commands with their values, the temperature conversions, the frame and
// its readout, and the failures of each step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cutters/camera.h"
#include "cutters/sbig_camera.h"
#include "cutters/sbig_driver.h"
#include "cutters/tests/camera_fixture.h"
#include "platform/headless.h"
#include "testing/cutter_scene.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

using cutter_test::CameraTest;
using cutter_test::joined;
using Lines = std::vector<std::string>;

const Lines kOpenSequence = {"CC_OPEN_DRIVER", "CC_OPEN_DEVICE 32512 0 0", "CC_ESTABLISH_LINK 0", "CC_GET_CCD_INFO 0"};
const Lines kCloseSequence = {"CC_CLOSE_DEVICE", "CC_CLOSE_DRIVER"};

// Starts a lit exposure of a 2 x 2 frame on an opened camera.
void start_small_exposure(CSBIGCamera& camera, uint32_t ms, std::vector<uint16_t>& pixels) {
  // The caller owns the pixels because the camera keeps the pointer from mStartExposure and fills
  // it in a later mPollAndRead. The vector must therefore not be resized or destroyed while the
  // exposure runs.
  uint32_t bytes = 0;
  pixels.assign(4, 0);
  camera.mSetupExposure(ms, true, 0, 0, 2, 2, 1, 1, bytes);
  camera.mStartExposure(pixels.data());
}

using SbigCamera = CameraTest;

TEST_F(SbigCamera, OpensDescribesAndClosesInTheDriversOrder) {
  {
    // The inner block ends the camera's life before the record is compared, so the closing
    // commands come from the destructor.
    CSBIGCamera camera(false);
    camera.mOpen();
    EXPECT_EQ(camera.mGetWidth(), 1600);
    EXPECT_EQ(camera.mGetHeight(), 1200);
    EXPECT_EQ(camera.mGetModelName(), "ST-402 Stand-in");
    EXPECT_EQ(camera.mGetSerialNumber(), "SIM0042");
    int16_t high = 0, low = 0;
    camera.mGetTemperatureRange(high, low);
    EXPECT_EQ(high, 25);
    EXPECT_EQ(low, -25);
  }
  // CC_GET_CCD_INFO 2 is not part of mOpen: one of the getters above sends it, and the others
  // answer from what opening has read.
  EXPECT_EQ(sbig_record(), joined({kOpenSequence, {"CC_GET_CCD_INFO 2"}, kCloseSequence}));
}

TEST_F(SbigCamera, EachFailedOpenStepSaysWhichAndClosesWhatItOpened) {
  struct Case {
    int16_t failing;
    const char* text;
    Lines whileOpening;
    Lines atDestruction;  // a device marked open is closed again
  };
  // A step that fails is still recorded, so each list includes the failing command. Before the
  // device is open there is at most the driver to close; from CC_ESTABLISH_LINK on, the device is
  // closed first and then the driver.
  const std::vector<Case> cases = {
      {sbig::CC_OPEN_DRIVER, "CC_OPEN_DRIVER failed.", {"CC_OPEN_DRIVER"}, {}},
      {sbig::CC_OPEN_DEVICE, "CC_OPEN_DEVICE failed.", {"CC_OPEN_DRIVER", "CC_OPEN_DEVICE 32512 0 0", "CC_CLOSE_DRIVER"}, {}},
      {sbig::CC_ESTABLISH_LINK, "CC_ESTABLISH_LINK failed.",
       joined({{"CC_OPEN_DRIVER", "CC_OPEN_DEVICE 32512 0 0", "CC_ESTABLISH_LINK 0"}, kCloseSequence}), kCloseSequence},
      {sbig::CC_GET_CCD_INFO, "CC_GET_CCD_INFO failed.", joined({kOpenSequence, kCloseSequence}), kCloseSequence},
  };
  for (const Case& c : cases) {
    setup_.failCommand = c.failing;
    apply();
    {
      CSBIGCamera camera(false);
      try {
        camera.mOpen();
        ADD_FAILURE() << c.text << " was not thrown";
      } catch (const CTLCameraException& e) {
        EXPECT_STREQ(e.text(), c.text);
      }
      // The whole record is compared, which relies on each pass starting with an empty one.
      EXPECT_EQ(sbig_record(), c.whileOpening) << c.text;
    }
    // Read after the camera is gone, so the lines past the opening ones are the destructor's.
    EXPECT_EQ(from(sbig_record(), c.whileOpening.size()), c.atDestruction) << c.text;
  }
}

TEST_F(SbigCamera, SetpointsAreSentInConverterUnitsWithinTheLimits) {
  struct Case {
    int16_t degrees;
    const char* sent;  // null: refused without a command
  };
  // Converter units rise as the temperature falls: 25 degrees is 945, 0 is 1783 and -25 is 2722.
  // The limits themselves are accepted, and one degree beyond either is refused.
  const std::vector<Case> cases = {{0, "CC_SET_TEMPERATURE_REGULATION 1 1783"},
                                   {-10, "CC_SET_TEMPERATURE_REGULATION 1 2168"},
                                   {25, "CC_SET_TEMPERATURE_REGULATION 1 945"},
                                   {-25, "CC_SET_TEMPERATURE_REGULATION 1 2722"},
                                   {26, nullptr},
                                   {-26, nullptr}};
  CSBIGCamera camera(false);
  camera.mOpen();
  for (const Case& c : cases) {
    const size_t before = sbig_record().size();
    if (c.sent) {
      camera.mSetTemperature(c.degrees);
      EXPECT_EQ(from(sbig_record(), before), Lines{c.sent}) << c.degrees;
    } else {
      try {
        camera.mSetTemperature(c.degrees);
        ADD_FAILURE() << c.degrees << " was accepted";
      } catch (const CTLCameraException& e) {
        EXPECT_STREQ(e.text(), "Temperature out of range.");
      }
      EXPECT_EQ(from(sbig_record(), before), Lines{}) << c.degrees;
    }
  }
}

TEST_F(SbigCamera, ReadingsTruncateTowardZeroAndUnitsOutsideTheConverterFail) {
  struct Case {
    uint16_t units;
    bool valid;
    int16_t degrees;
  };
  // 1784 units lie just below zero and read as 0, not -1. For the same reason the 2722 units sent
  // for a setpoint of -25 read back as -24: the rounded units stand for slightly more than -25,
  // and the fraction is dropped. Valid units run from 1 to 4095, so 0 and 4096 are the nearest
  // failures on each side.
  const std::vector<Case> cases = {{1783, true, 0},  {1784, true, 0},   {2458, true, -17},
                                   {945, true, 25},  {2722, true, -24}, {1, true, 213},  {4095, true, -227},
                                   {0, false, 0},    {4096, false, 0},  {65535, false, 0}};
  for (const Case& c : cases) {
    setup_.sensorUnits = c.units;
    setup_.setpointUnits = c.units;
    apply();
    CSBIGCamera camera(false);
    camera.mOpen();
    if (c.valid) {
      EXPECT_EQ(camera.mGetTemperature(), c.degrees) << c.units;
      EXPECT_EQ(camera.mGetTemperatureSetpoint(), c.degrees) << c.units;
      continue;
    }
    // Each getter has its own try block, since the first exception would otherwise skip the second
    // getter.
    for (auto read : {&CSBIGCamera::mGetTemperature, &CSBIGCamera::mGetTemperatureSetpoint}) {
      try {
        (camera.*read)();
        ADD_FAILURE() << c.units << " units gave a temperature";
      } catch (const CTLCameraException& e) {
        EXPECT_STREQ(e.text(), "CC_QUERY_TEMPERATURE_STATUS failed.") << c.units;
      }
    }
  }
}

TEST_F(SbigCamera, ExposuresAreSentInHundredthsOfASecond) {
  struct Case {
    uint32_t ms;
    const char* sent;
  };
  // Milliseconds are divided by ten with halves rounded up, and the result is at least 1: 4 ms
  // would round to 0 and is sent as 1, 15 ms becomes 2 and 995 ms becomes 100. The largest value
  // gives 429496730; adding 5 before the division in 32 bits would wrap round to 4 and send 1.
  const std::vector<Case> cases = {{0, "CC_START_EXPOSURE 0 1 0 1"},
                                   {4, "CC_START_EXPOSURE 0 1 0 1"},
                                   {15, "CC_START_EXPOSURE 0 2 0 1"},
                                   {995, "CC_START_EXPOSURE 0 100 0 1"},
                                   {4294967295u, "CC_START_EXPOSURE 0 429496730 0 1"}};
  CSBIGCamera camera(false);
  camera.mOpen();
  std::vector<uint16_t> pixels;
  for (const Case& c : cases) {
    const size_t before = sbig_record().size();
    // Each start follows an exposure that was never read out, yet only the one start command is
    // sent.
    start_small_exposure(camera, c.ms, pixels);
    EXPECT_EQ(from(sbig_record(), before), Lines{c.sent}) << c.ms;
  }
  const size_t before = sbig_record().size();
  uint32_t bytes = 0;
  camera.mSetupExposure(100, false, 0, 0, 2, 2, 1, 1, bytes);
  camera.mStartExposure(pixels.data());
  EXPECT_EQ(from(sbig_record(), before), Lines{"CC_START_EXPOSURE 0 10 0 0"}) << "a dark frame leaves the shutter";
}

TEST_F(SbigCamera, AFrameIsReadUnbinnedRowByRowInThePollThatSeesItComplete) {
  CSBIGCamera camera(false);
  camera.mOpen();
  // An arbitrary starting value shows whether a poll writes to progress.
  uint32_t bytes = 0, progress = 12345;
  EXPECT_EQ(camera.mPollAndRead(progress), CCamera::kPollIdle);
  EXPECT_EQ(from(sbig_record(), kOpenSequence.size()), Lines{}) << "a poll before any exposure sends nothing";

  camera.mSetupExposure(500, true, 700, 500, 200, 200, 2, 4, bytes);
  // 200 x 200 pixels of two bytes make 80000; the binning of 2 and 4 asked for does not reduce it.
  EXPECT_EQ(bytes, 80000u);
  std::vector<uint16_t> pixels(200 * 200);
  camera.mStartExposure(pixels.data());
  EXPECT_EQ(camera.mPollAndRead(progress), CCamera::kPollExposing);
  plat::headless::advance(500);
  // This single poll sees the exposure complete, ends it and reads all 200 rows before returning.
  EXPECT_EQ(camera.mPollAndRead(progress), CCamera::kPollComplete);
  EXPECT_EQ(progress, 12345u) << "the driver's camera reports no progress";
  EXPECT_EQ(camera.mPollAndRead(progress), CCamera::kPollIdle);

  // Only the exposing poll and the completing poll query the status; the idle polls before and
  // after send nothing. The readout command takes the top (500) before the left (700), the reverse
  // of mSetupExposure.
  Lines expected = {"CC_START_EXPOSURE 0 50 0 1", "CC_QUERY_COMMAND_STATUS 1", "CC_QUERY_COMMAND_STATUS 1",
                    "CC_END_EXPOSURE 0", "CC_START_READOUT 0 0 500 700 200 200"};
  expected.insert(expected.end(), 200, "CC_READOUT_LINE 0 0 700 200");
  expected.push_back("CC_END_READOUT 0");
  EXPECT_EQ(from(sbig_record(), kOpenSequence.size()), expected);
  EXPECT_EQ(pixels, sbig_.render(700, 500, 200, 200, 1, 1, 500, true)) << "binning is not applied";
}

TEST_F(SbigCamera, ClosingWhileExposingEndsTheExposureWhateverItAnswers) {
  for (bool endFails : {false, true}) {
    setup_.failCommand = endFails ? sbig::CC_END_EXPOSURE : 0;
    apply();
    CSBIGCamera camera(false);
    camera.mOpen();
    uint32_t bytes = 0;
    std::vector<uint16_t> pixels(100);
    camera.mSetupExposure(1000, true, 0, 0, 10, 10, 1, 1, bytes);
    camera.mStartExposure(pixels.data());
    // A failing CC_END_EXPOSURE must neither throw out of mClose nor keep the device and driver
    // from being closed.
    camera.mClose();
    EXPECT_EQ(from(sbig_record(), kOpenSequence.size()),
              joined({{"CC_START_EXPOSURE 0 100 0 1", "CC_END_EXPOSURE 0"}, kCloseSequence}))
        << endFails;
    camera.mClose();
    // The four are the start, the end of the exposure and the two closing commands.
    EXPECT_EQ(sbig_record().size(), kOpenSequence.size() + 4) << "a closed camera is not closed again";
  }
}

TEST_F(SbigCamera, ReadoutFailuresNameTheStepAndLeaveTheReadoutToEndAtClose) {
  struct Case {
    int16_t failing;
    const char* text;
    const char* endAtClose;
  };
  // What mClose has to end depends on how far the poll came: until CC_START_READOUT succeeds it
  // ends the exposure, and after that the readout.
  const std::vector<Case> cases = {
      {sbig::CC_QUERY_COMMAND_STATUS, "CC_QUERY_COMMAND_STATUS failed.", "CC_END_EXPOSURE 0"},
      {sbig::CC_START_READOUT, "CC_START_READOUT failed.", "CC_END_EXPOSURE 0"},
      {sbig::CC_READOUT_LINE, "CC_READOUT_LINE failed.", "CC_END_READOUT 0"},
  };
  for (const Case& c : cases) {
    // The failure is switched on only after the exposure has started, so that opening and starting
    // succeed in each case.
    setup_.failCommand = 0;
    apply();
    CSBIGCamera camera(false);
    camera.mOpen();
    uint32_t progress = 0;
    std::vector<uint16_t> pixels;
    start_small_exposure(camera, 10, pixels);
    plat::headless::advance(10);
    setup_.failCommand = c.failing;
    sbig_.change(setup_);
    try {
      camera.mPollAndRead(progress);
      ADD_FAILURE() << c.text << " was not thrown";
    } catch (const CTLCameraException& e) {
      EXPECT_STREQ(e.text(), c.text);
    }
    // Cleared again so that the closing commands themselves succeed.
    setup_.failCommand = 0;
    sbig_.change(setup_);
    camera.mClose();
    const Lines record = sbig_record();
    // The last three commands are the one ending the exposure or readout and the closing pair.
    EXPECT_EQ(from(record, record.size() - 3), joined({{c.endAtClose}, kCloseSequence})) << c.text;
  }
}

TEST_F(SbigCamera, AStandInNoTestSetsUpCoolsAsTheSceneSays) {
  TempDir folder("camera_scene");
  gvtest::CutterScene scene;
  scene.sensors = {gvtest::SceneSensor{"KAF0402", "ST-402ME", "SER0001", 765, 510, 16}};
  scene.ambient_c = 20;
  scene.cooling_c_per_s = 2;
  scene.max_cooling_c = 40;
  const std::string path = folder.path("stage.scene");
  gvtest::writeCutterScene(path, scene);
  ScopedEnv env(gvtest::kStageSceneVariable, path);
  ScopedEnv scale("GELVARA_CUTTER_TIME_SCALE", std::string("0.5"));
  sbig_.release();

  CSBIGCamera camera(false);
  camera.mOpen();
  EXPECT_EQ(camera.mGetModelName(), "ST-402ME");
  EXPECT_EQ(camera.mGetSerialNumber(), "SER0001");
  EXPECT_EQ(camera.mGetWidth(), 765);
  EXPECT_NEAR(camera.mGetTemperature(), 20, 1);
  camera.mSetTemperature(-10);
  EXPECT_NEAR(camera.mGetTemperatureSetpoint(), -10, 1);
  struct Case {
    uint32_t elapsedMs;  // on the layer's clock, at half the scene's time
    int degrees;
  };
  // At scale 0.5, 2500 ms on the clock are 5 s of the scene, which at 2 degrees a second cool by
  // 10: from 20 to 10, then to 0. The next 5000 ms could cool by 20 but stop at the setpoint of
  // -10, which then holds. The tolerance of 1 covers the truncated reading.
  for (const Case& c : std::vector<Case>{{2500, 10}, {2500, 0}, {5000, -10}, {10000, -10}}) {
    plat::headless::advance(c.elapsedMs);
    EXPECT_NEAR(camera.mGetTemperature(), c.degrees, 1) << c.elapsedMs;
  }
}

TEST_F(SbigCamera, NamesThatFillTheirFieldsAreKeptWhole) {
  // As many characters as the constant allows leave no room for a terminating zero within that
  // length, so a reader that relies on one would run on or lose the last character.
  const std::string name(sbig::kNameSize, 'N');
  const std::string serial(sbig::kSerialSize, '7');
  std::snprintf(setup_.modelName, sizeof setup_.modelName, "%s", name.c_str());
  std::snprintf(setup_.serialNumber, sizeof setup_.serialNumber, "%s", serial.c_str());
  apply();
  CSBIGCamera camera(false);
  camera.mOpen();
  EXPECT_EQ(camera.mGetModelName(), name);
  EXPECT_EQ(camera.mGetSerialNumber(), serial);
}

TEST_F(SbigCamera, AnExposureThatNeverCompletesIsAbortedAfterTheAllowance) {
  struct Case {
    const char* scale;
    uint64_t deadlineMs;
  };
  // The deadline is the exposure plus an allowance of 30000 ms, both scaled: 31000 ms at scale 1
  // and 15500 ms at 0.5.
  const std::vector<Case> cases = {{"1", 1000 + 30000}, {"0.5", (1000 + 30000) / 2}};
  for (const Case& c : cases) {
    ScopedEnv env("GELVARA_CUTTER_TIME_SCALE", std::string(c.scale));
    setup_.neverCompletes = true;
    apply();
    CSBIGCamera camera(false);
    camera.mOpen();
    uint32_t progress = 0;
    std::vector<uint16_t> pixels;
    start_small_exposure(camera, 1000, pixels);
    CCameraExposureWatch watch(1000);
    // One millisecond short of the deadline the watch must still wait; the next advance reaches it
    // exactly.
    plat::headless::advance(uint32_t(c.deadlineMs - 1));
    EXPECT_FALSE(watch.mImageComplete(camera, camera.mPollAndRead(progress))) << c.scale;
    plat::headless::advance(1);
    try {
      watch.mImageComplete(camera, camera.mPollAndRead(progress));
      ADD_FAILURE() << "no time-out at scale " << c.scale;
    } catch (const CTLCameraException& e) {
      EXPECT_STREQ(e.text(), "Camera did not finish the exposure.");
    }
    // Checked while the camera still exists, so the command comes from the time-out and not from
    // the destructor.
    EXPECT_EQ(sbig_record().back(), "CC_END_EXPOSURE 0") << "the exposure is aborted, scale " << c.scale;
  }
}

}  // namespace
