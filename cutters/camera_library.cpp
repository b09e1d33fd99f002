/*
 * Finds a camera model's vendor library through the cutter settings and opens it. mLoad leaves the
 * library open for mBind's look-up, or sets mFailure and returns false.
 */
#include "cutters/camera_library.h"

#include "cutters/cutter_settings.h"
#include "foundation/exceptions.h"
#include "foundation/settings.h"

std::string camera_library_setting(const char* section) {
  std::string name;
  // Reading a section would create a missing file.
  if (!cutter_settings_file_exists()) return name;
  CSettingsSection settings(section, cutter_settings_file_path());
  try {
    if (settings.mLoad()) settings.mGetString(kCameraLibraryKey, name);
  } catch (const CTLException&) {
    // A file that cannot be opened names no library.
  }
  return name;
}

bool CCameraLibrary::mLoad(const char* section) {
  path = camera_library_setting(section);
  if (path.empty()) {
    mFailure = "No camera library is set (CameraLibrary).";
    return false;
  }
  if (!library.mOpen(path)) {
    mFail();
    return false;
  }
  return true;
}

// mBind also comes here after a failed look-up, when the library is open and has to be unloaded
// again.
void CCameraLibrary::mFail() {
  mFailure = path + ": " + library.mError;
  library.mClose();
}

void CCameraLibrary::mReset() {
  // With bound false, the next mBind reads the settings and loads afresh.
  bound = false;
  library.mClose();
  path.clear();
  mFailure.clear();
}
