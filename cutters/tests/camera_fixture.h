// The cameras' tests: an installation folder of the test's own whose cutter
// settings name the stand-in libraries, the window layer's headless clock
// (which the stand-ins expose on), and a hold on the stand-ins' records.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/pm_camera.h"
#include "cutters/sbig_camera.h"
#include "cutters/tests/test_cutter.h"
#include "platform/headless.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/file_text.h"

namespace cutter_test {

inline const std::string kSbigSim = GV_CAMERA_SIM_SBIG_PATH;
inline const std::string kPvcamSim = GV_CAMERA_SIM_PVCAM_PATH;
inline const std::string kPvcamLackingSim = GV_CAMERA_SIM_PVCAM_LACKING_PATH;

// The lines of a record, part after part.
inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class CameraTest : public ::testing::Test, public CutterWorld {
 protected:
  void SetUp() override {
    set_up();
    plat::headless::install();
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    name_libraries(kPvcamSim, kSbigSim);
    sbig_.setup(setup_);
    pvcam_.setup(setup_);
  }
  void TearDown() override {
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    tear_down();
  }

  // The cutter settings naming the first and the second model's library
  // ("" leaves the key out).
  void name_libraries(const std::string& first, const std::string& second) {
    std::string text = "[" + std::string(kFirstModelSection) + "]\nkTipDiam = 1\n";
    if (!first.empty()) text += std::string(kCameraLibraryKey) + " = " + first + "\n";
    text += "[" + std::string(kSecondModelGelHeadSection) + "]\n";
    if (!second.empty()) text += std::string(kCameraLibraryKey) + " = " + second + "\n";
    write_file_text(cutter_settings_file_path(), text);
  }
  // Applies a changed setup to both stand-ins (which forgets their records).
  void apply() {
    sbig_.setup(setup_);
    pvcam_.setup(setup_);
  }
  // What each stand-in heard since its last setup.
  std::vector<std::string> sbig_record() const { return sbig_.record(); }
  std::vector<std::string> pvcam_record() const { return pvcam_.record(); }
  // The record from the n-th line on.
  static std::vector<std::string> from(const std::vector<std::string>& lines, size_t n) {
    return n < lines.size() ? std::vector<std::string>(lines.begin() + long(n), lines.end())
                            : std::vector<std::string>();
  }

  CameraSimSetup setup_ = camera_sim_default_setup();
  CameraSimControl sbig_{kSbigSim};
  CameraSimControl pvcam_{kPvcamSim};
};

}  // namespace cutter_test
