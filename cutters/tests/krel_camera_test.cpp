// The first cutter model finds its camera when it is connected: the camera
// is opened and closed again at once through the camera interface, and a
// camera that cannot be reached stops the connection with the camera's own
// reason, leaving the camera simulated.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cutters/krel_spot_cutter.h"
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

}  // namespace
