/*
 * Runs a camera through a table of library functions that the cameras of the process share.
 * Constructing an object that is not simulated binds the table and starts the library; opening
 * picks a camera and copies its sensor and speed values into fields that the getters return. An
 * exposure goes through setup, start and repeated polling, in that order, while the library fills
 * the caller's buffer. A call that has to succeed is wrapped in mRequire, which turns a zero
 * answer into an exception; the temperature calls ignore theirs.
 */
#include "cutters/pm_camera.h"


#include <string>

#include "cutters/camera_library.h"
#include "cutters/pvcam_library.h"

namespace {

constexpr uint32_t kNanosecondsPerMillisecond = 1000000;
constexpr uint16_t kOneExposure = 1;
constexpr uint16_t kOneRegion = 1;

// The library, shared by every camera of the process.
struct PvcamLibrary {
  // The entries point into this loaded library, so they are valid only while it stays loaded.
  CCameraLibrary library;
  pvcam::EntryPoints entries;
};

PvcamLibrary& pvcam_library() {
  static PvcamLibrary state;
  return state;
}

const pvcam::EntryPoints& pl() { return pvcam_library().entries; }

bool bind_pvcam(std::string& failure) {
  PvcamLibrary& state = pvcam_library();
  // The first name that is missing makes the whole binding fail and leaves the shared table as it
  // was.
  const bool bound = state.library.mBind(kFirstModelSection, [&](plat::SharedLibrary& library) {
    // Bound into a table of its own, so that no call reaches a half-bound one.
    pvcam::EntryPoints entries;
#define PVCAM_BIND(name, type)                           \
  entries.name = library.mFunction<type>(#name);         \
  if (!entries.name) return false;
    PVCAM_ENTRY_POINTS(PVCAM_BIND)
#undef PVCAM_BIND
    state.entries = entries;
    return true;
  });
  if (!bound) failure = std::string("Could not load PVCAM library.\n") + state.library.mFailure;
  return bound;
}

}  // namespace

CPMCamera::CPMCamera(bool simulated_) : simulated(simulated_) {
  if (simulated) return;
  bound = bind_pvcam(libraryFailure);
  if (!bound) return;
  pl().pl_pvcam_init();
  pl().pl_pvcam_uninit();
  mRequire(pl().pl_pvcam_init());
  mRequire(pl().pl_exp_init_seq());
  mRequire(pl().pl_pvcam_get_ver(&libraryVersion));
  mRequire(pl().pl_cam_get_total(&cameraCount));
}

// No answer is checked, as a destructor must not throw. The order is the reverse of the setup:
// exposure, camera, sequence support, library.
CPMCamera::~CPMCamera() {
  if (!bound) return;
  pl().pl_exp_abort(handle, pvcam::kAbortLeaveCamera);
  if (cameraOpen) pl().pl_cam_close(handle);
  pl().pl_exp_uninit_seq();
  pl().pl_pvcam_uninit();
}

void CPMCamera::mResetLibrary() {
  // The pointers go first, so that none is left pointing into an unloaded library.
  pvcam_library().entries = pvcam::EntryPoints();
  pvcam_library().library.mReset();
}

// Callers pass "bound && call", so an unbound object skips the library and arrives here with 0.
// bound is tested before result because fetching the library's error text would itself call
// through the table.
void CPMCamera::mRequire(uint16_t result) {
  if (!bound) throw CTLCameraException(libraryFailure.empty() ? "The camera is simulated." : libraryFailure.c_str());
  if (!result) mRaisePVCAMError();
}

void CPMCamera::mRaisePVCAMError() {
  const int16_t code = pl().pl_error_code();
  char text[pvcam::kErrorMessageSize + 1] = {};
  pl().pl_error_message(code, text);
  throw CTLCameraException(camera_field_text(text, pvcam::kErrorMessageSize).c_str());
}

// May be called again or without a camera. The library stays initialised, so another camera can be
// opened afterwards.
void CPMCamera::mClose() {
  if (cameraOpen && bound) pl().pl_cam_close(handle);
  cameraOpen = false;
  handle = 0;
  sensorName.clear();
  sensorWidth = 0;
  sensorHeight = 0;
  bitDepth = 0;
}

// An index outside the table is ignored. The other values are read again because pixel time, bit
// depth and gain limit go with the speed.
void CPMCamera::mSetSpeed(int16_t index) {
  if (index < 0 || index >= speedCount) return;
  mRequire(bound && pl().pl_spdtab_set_num(handle, index));
  mReadSpeedTable();
}

// Nanoseconds in a millisecond over nanoseconds a pixel is pixels per millisecond, that is kHz: 50
// ns gives 20000.
int32_t CPMCamera::mGetReadoutRate() {
  // A library that gives no pixel time gives no rate.
  return pixelTimeNs == 0 ? 0 : int32_t(kNanosecondsPerMillisecond / pixelTimeNs);
}

void CPMCamera::mSetGain(int16_t newGain) {
  if (newGain > maxGain) return;
  gain = newGain;
  mRequire(bound && pl().pl_spdtab_set_gain(handle, newGain));
}

void CPMCamera::mSetTemperature(int16_t setpoint) {
  if (bound) pl().pl_ccd_set_tmp_setpoint(handle, setpoint);
}

int16_t CPMCamera::mGetTemperature() {
  int16_t t = 0;
  if (bound) pl().pl_ccd_get_tmp(handle, &t);
  return t;
}

int16_t CPMCamera::mGetTemperatureSetpoint() {
  int16_t t = 0;
  if (bound) pl().pl_ccd_get_tmp_setpoint(handle, &t);
  return t;
}

void CPMCamera::mGetTemperatureRange(int16_t& high, int16_t& low) {
  if (bound) pl().pl_ccd_get_tmp_range(handle, &high, &low);
}

void CPMCamera::mSetupExposure(uint32_t milliseconds, bool openShutter, uint16_t left, uint16_t top, uint16_t width,
                               uint16_t height, uint16_t horizontalBinning, uint16_t verticalBinning,
                               uint32_t& byteCount) {
  const int16_t shutter = openShutter ? pvcam::kShutterOpenPreExposure : pvcam::kShutterOpenNever;
  mRequire(bound && pl().pl_shtr_set_open_mode(handle, shutter));
  // First and last are inclusive sensor pixels: left 10, width 100 and binning 2 give 20 to 219,
  // 200 sensor pixels for 100 output pixels.
  const pvcam::Region region{uint16_t(left * horizontalBinning),
                             uint16_t((left + width) * horizontalBinning - 1),
                             horizontalBinning,
                             uint16_t(top * verticalBinning),
                             uint16_t((top + height) * verticalBinning - 1),
                             verticalBinning};
  uint32_t asked = 0;
  mRequire(pl().pl_exp_setup_seq(handle, kOneExposure, kOneRegion, &region, pvcam::kTimedMode, milliseconds, &asked));
  // The caller's buffer holds the frame and no more.
  const uint32_t frameBytes = uint32_t(width) * height * kCameraBytesPerPixel;
  if (asked != frameBytes) {
    const std::string text = "The camera asked for a buffer of " + std::to_string(asked) + " bytes for a frame of " +
                             std::to_string(frameBytes) + ".";
    throw CTLCameraException(text.c_str());
  }
  byteCount = asked;
}

// The buffer must hold the byteCount of mSetupExposure and stay valid until the exposure ends.
void CPMCamera::mStartExposure(uint16_t* buffer) { mRequire(bound && pl().pl_exp_start_seq(handle, buffer)); }

void CPMCamera::mAbortExposure() { mRequire(bound && pl().pl_exp_abort(handle, pvcam::kAbortClearAndCloseShutter)); }

int CPMCamera::mPollAndRead(uint32_t& progressBytes) {
  int16_t status = 0;
  mRequire(bound && pl().pl_exp_check_status(handle, &status, &progressBytes));
  return status;
}

void CPMCamera::mOpenCamera(int16_t index) {
  char name[pvcam::kCameraNameSize + 1] = {};
  mRequire(bound && pl().pl_cam_get_name(index, name));
  mRequire(pl().pl_cam_open(name, &handle, pvcam::kOpenExclusive));
  // Set at once, so that mClose releases the camera when a later call here throws.
  cameraOpen = true;
  mRequire(pl().pl_cam_get_diags(handle));
  char chip[pvcam::kChipNameSize + 1] = {};
  mRequire(pl().pl_ccd_get_chip_name(handle, chip));
  sensorName = camera_field_text(chip, pvcam::kChipNameSize);
  mRequire(pl().pl_ccd_get_ser_size(handle, &sensorWidth));
  mRequire(pl().pl_ccd_get_par_size(handle, &sensorHeight));
  mRequire(pl().pl_spdtab_get_entries(handle, &speedCount));
  mReadSpeedTable();
  mRequire(pl().pl_ccd_set_clear_cycles(handle, pvcam::kClearCycles));
  mRequire(pl().pl_ccd_set_clear_mode(handle, pvcam::kClearPreExposurePostSequence));
}

void CPMCamera::mReadSpeedTable() {
  mRequire(bound && pl().pl_spdtab_get_num(handle, &speedIndex));
  mRequire(pl().pl_spdtab_get_time(handle, &pixelTimeNs));
  mRequire(pl().pl_spdtab_get_bits(handle, &bitDepth));
  mRequire(pl().pl_spdtab_get_max_gain(handle, &maxGain));
  mRequire(pl().pl_spdtab_get_gain(handle, &gain));
}

void CPMCamera::mOpenBySensorName(const std::string& wanted) {
  // Throws the reason the library is out of reach; the loop alone would end in the not-found
  // message.
  if (!bound) mRequire(false);
  for (int16_t index = 0; index < cameraCount; ++index) {
    try {
      char name[pvcam::kCameraNameSize + 1] = {};
      mRequire(pl().pl_cam_get_name(index, name));
      mOpenCamera(index);
      if (sensorName.find(wanted) != std::string::npos) {
        serialText = sensorName.size() > wanted.size() ? sensorName.substr(wanted.size()) : std::string();
        return;
      }
      mClose();
    } catch (const CTLException&) {
      // This camera is given up (closed if it got as far as opening); the
      // next one is tried.
      mClose();
    }
  }
  throw CTLCameraException("Could not find camera.");
}

void CCoolSnapCamera::mOpen() {
  // Kept outside the try so that the reason for a failed binding is not replaced. A simulated
  // camera has no such reason and ends in the Cool Snap message.
  if (!mLibraryFailure().empty()) throw CTLCameraException(mLibraryFailure().c_str());
  try {
    mOpenBySensorName(kSensorName);
  } catch (const CTLException&) {
    throw CTLCameraException("Could not find Cool Snap camera.");
  }
}
