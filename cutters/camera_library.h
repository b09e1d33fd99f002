// Where the cameras' vendor libraries come from. They are not part of the
// program: the key "CameraLibrary" of a model's section of the cutter
// settings names each one, as a path or as a bare file name searched on the
// library path; no name is guessed when the key is unset.
#pragma once
#include <string>

#include "platform/shared_library.h"

constexpr const char* kCameraLibraryKey = "CameraLibrary";
// The models' sections: the first model's options, the second model's gel
// and membrane heads.
constexpr const char* kFirstModelSection = "Options";
constexpr const char* kSecondModelGelHeadSection = "Veyra Gel Head Options";
constexpr const char* kSecondModelMembraneHeadSection = "Veyra Membrane Head Options";

// The library the section of the cutter settings names; "" when the file,
// the section or the key is missing.
std::string camera_library_setting(const char* section);

// One vendor library, bound all or nothing.
class CCameraLibrary {
 public:
  // Loads the library the section names and looks up each entry point with
  // lookUp(library), which answers false at the first one missing. True when
  // everything was bound, at once if it already was; otherwise the library
  // is unloaded again and mFailure says why: "<path>: <the loader's text>",
  // or "No camera library is set (CameraLibrary)." for an unset key.
  template <typename LookUp>
  bool mBind(const char* section, LookUp lookUp) {
    if (bound) return true;
    if (!mLoad(section)) return false;
    bound = lookUp(library);
    if (!bound) mFail();
    return bound;
  }
  bool mIsBound() const { return bound; }
  // Unloads the library (tests; no camera may use it any more).
  void mReset();

  std::string mFailure;

 private:
  bool mLoad(const char* section);
  void mFail();

  plat::SharedLibrary library;
  std::string path;
  bool bound = false;
};
