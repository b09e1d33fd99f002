// Binding the cameras' libraries from the cutter settings: each way the
// binding fails gives its reason, the first model's camera says it when it
// is opened, and no call reaches a library that was not wholly bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/pm_camera.h"
#include "cutters/sbig_camera.h"
#include "cutters/sbig_driver.h"
#include "cutters/tests/camera_fixture.h"

namespace {

using cutter_test::CameraTest;
using cutter_test::kPvcamLackingSim;
using cutter_test::kPvcamSim;
using cutter_test::kSbigSim;
using Lines = std::vector<std::string>;

// The directory does not exist either, so loading fails with the system's own "No such file or
// directory" text, which the second load case expects.
const std::string kMissing = "/nonexistent/libcamera.so";

struct LoadCase {
  std::string library;  // "" leaves the key out
  std::string reason;   // the text after the first line, up to "*" (any text)
};

// Whether text is first, a line break, then reason with "*" standing for
// any text.
bool says(const std::string& text, const std::string& first, const std::string& reason) {
  // The line break belongs to the head, so a text that gives the right first line but no reason
  // after it does not match.
  const std::string head = first + "\n";
  if (text.rfind(head, 0) != 0) return false;
  const std::string rest = text.substr(head.size());
  const size_t star = reason.find('*');
  if (star == std::string::npos) return rest == reason;
  // Only the first star is a wildcard; a second one would stay in the tail and be compared as a
  // plain character.
  const std::string tail = reason.substr(star + 1);
  // The length is tested before the tail is compared: otherwise the subtraction could wrap round,
  // and start and end could share characters. With "ab*bc" the start and the tail need 4
  // characters, so "abc" does not match.
  return rest.rfind(reason.substr(0, star), 0) == 0 && rest.size() >= star + tail.size() &&
         rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0;
}

// Each call refills the same static vector, so a reference from an earlier call sees the new
// cases. A loop over the result must end before the next call. The library passed as lacking must
// load but have no symbol called entry.
const std::vector<LoadCase>& load_cases(const std::string& lacking, const std::string& entry) {
  static std::vector<LoadCase> cases;
  cases = {{"", "No camera library is set (CameraLibrary)."},
           {kMissing, kMissing + ": *No such file or directory"},
           {lacking, lacking + ": *undefined symbol: " + entry}};
  return cases;
}

using CameraLibraries = CameraTest;

TEST_F(CameraLibraries, TheSecondModelsDriverThatCannotBeBoundIsNamedInTheFailure) {
  for (const LoadCase& c : load_cases(kPvcamSim, "SBIGUnivDrvCommand")) {
    name_libraries("", c.library);
    try {
      CSBIGCamera camera(false);
      ADD_FAILURE() << "bound " << c.library;
    } catch (const CTLCameraException& e) {
      EXPECT_TRUE(says(e.text(), "Could not load SBIG camera driver.", c.reason)) << e.text();
    }
  }
  name_libraries("", kSbigSim);
  CSBIGCamera camera(false);
  // With the setting emptied, another camera can only be made if the earlier binding is kept and
  // the setting is not consulted again.
  name_libraries("", "");
  CSBIGCamera later(false);  // bound once for the process
}

// Unlike the second model's, this constructor does not throw when the binding fails: the camera
// keeps the reason, and each of the three ways to open it throws that same text.
TEST_F(CameraLibraries, TheFirstModelsCameraWithoutItsLibraryThrowsTheReasonWhenOpened) {
  // Held loaded throughout, so that its record outlives the binding's tries.
  CameraSimControl lacking(kPvcamLackingSim);
  lacking.setup(setup_);
  for (const LoadCase& c : load_cases(kPvcamLackingSim, "pl_ccd_set_pmode")) {
    name_libraries(c.library, "");
    CCoolSnapCamera camera(false);
    EXPECT_TRUE(says(camera.mLibraryFailure(), "Could not load PVCAM library.", c.reason)) << camera.mLibraryFailure();
    for (int attempt = 0; attempt < 3; ++attempt) {
      try {
        if (attempt == 0) camera.mOpen();
        if (attempt == 1) camera.mOpenBySensorName("ICX205");
        if (attempt == 2) camera.mStartExposure(nullptr);
        ADD_FAILURE() << "opened without " << c.library;
      } catch (const CTLCameraException& e) {
        EXPECT_EQ(std::string(e.text()), camera.mLibraryFailure()) << attempt;
      }
    }
    // These calls stand outside the try block, so on a camera that never opened they must return
    // without throwing.
    camera.mSetTemperature(5);
    camera.mClose();
  }
  EXPECT_EQ(lacking.record(), Lines{}) << "the library that lacks an entry point heard nothing";
}

TEST_F(CameraLibraries, ALibraryWhoseOpeningFailsSaysItsOwnFailure) {
  setup_.failCommand = sbig::CC_OPEN_DRIVER;
  std::snprintf(setup_.failCall, sizeof setup_.failCall, "pl_pvcam_init");
  std::snprintf(setup_.errorText, sizeof setup_.errorText, "No camera interface card.");
  apply();
  CSBIGCamera sbigCamera(false);
  try {
    sbigCamera.mOpen();
    ADD_FAILURE() << "the driver opened";
  } catch (const CTLCameraException& e) {
    EXPECT_STREQ(e.text(), "CC_OPEN_DRIVER failed.");
  }
  // The second model's camera was made and failed in mOpen; this one already throws from its
  // constructor, so both statements stand inside the try block.
  try {
    CCoolSnapCamera camera(false);
    ADD_FAILURE() << "the library initialised";
  } catch (const CTLCameraException& e) {
    EXPECT_STREQ(e.text(), "No camera interface card.");
  }
  // After the second pl_pvcam_init the code is asked for and then the message for code 1; no
  // pl_pvcam_uninit follows.
  EXPECT_EQ(pvcam_record(), (Lines{"pl_pvcam_init", "pl_pvcam_uninit", "pl_pvcam_init", "pl_error_code",
                                   "pl_error_message 1"}));
}

TEST_F(CameraLibraries, SimulatedCamerasBindNothing) {
  name_libraries("", "");
  CSBIGCamera sbigCamera(true);
  // The qualified call runs the base class's version, whatever the derived camera overrides.
  EXPECT_EQ(sbigCamera.CCamera::mGetSerialNumber(), "n.a.") << "a camera without an identity of its own";
  { CCoolSnapCamera camera(true); }
  EXPECT_EQ(pvcam_record(), Lines{});
  EXPECT_EQ(sbig_record(), Lines{});
}

TEST_F(CameraLibraries, TheSettingIsReadFromTheModelsSection) {
  EXPECT_EQ(camera_library_setting(kFirstModelSection), kPvcamSim);
  EXPECT_EQ(camera_library_setting(kSecondModelGelHeadSection), kSbigSim);
  EXPECT_EQ(camera_library_setting(kSecondModelMembraneHeadSection), "");
  // With the file gone the setting reads as empty, the same answer as for a section without the
  // key.
  std::remove(cutter_settings_file_path().c_str());
  EXPECT_EQ(camera_library_setting(kFirstModelSection), "");
  EXPECT_FALSE(cutter_settings_file_exists()) << "looking for the setting made the file";
}

}  // namespace
