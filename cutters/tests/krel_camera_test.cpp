// The first cutter model finds its camera when it is connected: the camera
// is opened and closed again at once through the camera interface, and a
// camera that cannot be reached stops the connection with the camera's own
// reason, leaving the camera simulated. Focusing tells the user why it
// cannot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cutters/krel_spot_cutter.h"
#include "cutters/pm_camera.h"
#include "cutters/tests/camera_fixture.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"

namespace {

using KrelCamera = cutter_test::CameraTest;
constexpr int kCameraModel = CSpotCutterTypes::kModelKarvosta25;

TEST_F(KrelCamera, ConnectingOpensTheCameraAndClosesItAgain) {
  CKrelSpotCutter cutter(kCameraModel, true, false);
  EXPECT_FALSE(cutter.mIsCameraSimulated());
  const std::vector<std::string> record = pvcam_record();
  const auto opened = std::find_if(record.begin(), record.end(),
                                   [](const std::string& line) { return line.rfind("pl_cam_open ", 0) == 0; });
  const auto closed = std::find_if(record.begin(), record.end(),
                                   [](const std::string& line) { return line.rfind("pl_cam_close ", 0) == 0; });
  ASSERT_NE(opened, record.end());
  ASSERT_NE(closed, record.end());
  EXPECT_LT(opened - record.begin(), closed - record.begin());
}

TEST_F(KrelCamera, AnUnreachableCameraStopsTheConnectionWithItsReason) {
  name_libraries("", cutter_test::kSbigSim);
  std::string text = "(nothing thrown)";
  try {
    CKrelSpotCutter cutter(kCameraModel, true, false);
  } catch (const CTLCameraException& e) {
    text = e.text();
  }
  EXPECT_EQ(text, "Could not load PVCAM library.\nNo camera library is set (CameraLibrary).");
  // A cutter made with the camera simulated never asks for one.
  CKrelSpotCutter simulated(kCameraModel, true, true);
  EXPECT_TRUE(simulated.mIsCameraSimulated());
}

// Focusing without the camera says so; a camera lost since the connection
// ends the focusing with its reason, the light switched off again.
TEST_F(KrelCamera, FocusingWithoutACameraSaysSoAndAFailingCameraGivesItsReason) {
  CKrelSpotCutter simulated(kCameraModel, true, true);
  simulated.mFocus();
  ASSERT_FALSE(alerts_.alerts.empty());
  EXPECT_EQ(alerts_.alerts.back(), std::string(kCutterFocusSimulatedText) + "|");

  CKrelSpotCutter cutter(kCameraModel, true, false);
  std::FILE* log = std::tmpfile();
  cutter.mSetLogFile(log);
  name_libraries("", cutter_test::kSbigSim);
  CPMCamera::mResetLibrary();
  cutter.mFocus();
  EXPECT_EQ(alerts_.alerts.back(), std::string(kCutterFocusFailedText) +
                                       "|Could not load PVCAM library.\nNo camera library is set (CameraLibrary).");
  std::fflush(log);
  std::rewind(log);
  std::string sent;
  for (int c; (c = std::fgetc(log)) != EOF;) sent.push_back(char(c));
  const std::size_t on = sent.find("<A5><9E><87>"), off = sent.rfind("<A5><9E><88>");
  ASSERT_NE(on, std::string::npos) << sent;
  ASSERT_NE(off, std::string::npos) << sent;
  EXPECT_LT(on, off);
}

}  // namespace
