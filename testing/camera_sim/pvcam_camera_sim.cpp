// The stand-in for the first model's camera-control library: the cameras of
// the setup, each opened by its name, exposing the stage scene. Built once
// with every entry point and once without pl_ccd_set_pmode (a library that
// lacks one).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "cutters/pvcam_library.h"
#include "testing/camera_sim/camera_sim_common.h"

namespace {

// Plays a camera-control library from shared simulation state: the setup holds the answers, the
// device what the calls have set, and the exposure the running clock. Nearly every entry point
// first passes its name and arguments to heard, which records them and may turn the call into a
// failure. An image takes three steps in order: pl_exp_setup_seq keeps the region and time,
// pl_exp_start_seq keeps the caller's buffer and starts the clock, and repeated
// pl_exp_check_status calls copy the rendered rows into that buffer. Settings that affect neither
// the image nor a later answer are only recorded.
constexpr pvcam::Bool kTrue = 1;
constexpr pvcam::Bool kFalse = 0;
constexpr int16_t kCallFailed = 1;
constexpr uint16_t kLibraryVersion = 0x0271;
// Temperatures in the library's own units (hundredths of a degree).
constexpr int16_t kSensorTemperature = -1250;
// In the same hundredths as the sensor temperature, so the range runs from -30 to 25 degrees.
constexpr int16_t kHighestSetpoint = 2500;
constexpr int16_t kLowestSetpoint = -3000;
// What pl_exp_check_status reports.
constexpr int16_t kStatusIdle = 0, kStatusExposing = 1, kStatusReadingOut = 2, kStatusComplete = 3, kStatusFailed = 4;

camera_sim::PvcamDevice& device() { return camera_sim::state().pvcam; }
const CameraSimSetup& setup() { return camera_sim::state().setup; }

// Ends the recursion of the template below, which calls args with one value fewer each time until
// none is left.
std::string args() { return std::string(); }
// Puts a space before each value, so args(1, 0) gives " 1 0" and can be appended straight to a
// call's name.
template <typename First, typename... Rest>
std::string args(First first, Rest... rest) {
  std::string text;
  // A pointer is written as the C string it points to, so text passed here must be terminated;
  // null becomes "(null)" instead of reaching the string's constructor.
  if constexpr (std::is_pointer_v<First>) text = std::string(" ") + (first ? first : "(null)");
  else text = " " + std::to_string(first);
  return text + args(rest...);
}

// Records the call; false when it is the one the setup makes fail.
template <typename... Values>
bool heard(const char* name, Values... values) {
  // Recorded before the failure check, so a call that is made to fail still appears in the record.
  camera_sim::note(name + args(values...));
  // Compares the bare name without arguments, so every call of that entry point fails for as long
  // as the setup names it.
  if (std::strcmp(setup().failCall, name) == 0) {
    device().errorCode = kCallFailed;
    return false;
  }
  return true;
}

// Handles count from 1 and cameras from 0, so handle 1 is cameras[0]. Handle 0, which stands for
// no open camera, and handles past the count give null.
const CameraSimSensor* camera_of(int16_t handle) {
  return handle >= 1 && handle <= setup().cameraCount ? &setup().cameras[handle - 1] : nullptr;
}

// Copies rows begin to end (not included) of the exposed image into the
// caller's buffer, the whole image rendered first.
void read_rows(int begin, int end) {
  camera_sim::PvcamDevice& d = device();
  // The frame is rendered when reading starts at row 0, and a later call for the remaining rows
  // copies from that same frame. With a height of 1 the first half is empty, so both calls start
  // at 0 and both render.
  if (begin == 0) {
    // The device keeps the region in binned pixels, while the frame takes its position and size in
    // sensor pixels, hence the multiplications. A left of 5 and a width of 50 at binning 2 become
    // 10 and 100.
    camera_sim::expose_frame(camera_sim::Frame{d.openHandle - 1, d.left * d.horizontalBinning,
                                               d.top * d.verticalBinning, d.width * d.horizontalBinning,
                                               d.height * d.verticalBinning, d.horizontalBinning,
                                               d.verticalBinning});
  }
  // Rows are packed without padding, so row y starts y * width pixels into the buffer. The size_t
  // cast makes that product wide enough for large frames.
  for (int y = begin; y < end; ++y) std::copy(camera_sim::image_row(y), camera_sim::image_row(y) + d.width,
                                              d.pixels + size_t(y) * d.width);
}

}  // namespace

#define PVCAM_SIM(name) CAMERA_SIM_EXPORT pvcam::Bool name

PVCAM_SIM(pl_pvcam_init)() {
  // Must come before heard, which reads the name of the failing call from the setup.
  camera_sim::setup_from_scene();
  if (!heard("pl_pvcam_init")) return kFalse;
  device().initialised = true;
  return kTrue;
}
PVCAM_SIM(pl_pvcam_uninit)() {
  if (!heard("pl_pvcam_uninit")) return kFalse;
  device().initialised = false;
  return kTrue;
}
PVCAM_SIM(pl_pvcam_get_ver)(uint16_t* version) {
  if (!heard("pl_pvcam_get_ver")) return kFalse;
  *version = kLibraryVersion;
  return kTrue;
}
PVCAM_SIM(pl_cam_get_total)(int16_t* count) {
  if (!heard("pl_cam_get_total")) return kFalse;
  *count = setup().cameraCount;
  return kTrue;
}
PVCAM_SIM(pl_cam_get_name)(int16_t index, char* name) {
  if (!heard("pl_cam_get_name", index)) return kFalse;
  // Indexes count from 0 here, unlike handles. One out of range is refused, but it has already
  // been recorded.
  if (index < 0 || index >= setup().cameraCount) return kFalse;
  // strncpy fills the rest of the field with zeros, but leaves no terminator when the name takes
  // up all kCameraNameSize characters.
  std::strncpy(name, setup().cameras[index].name, pvcam::kCameraNameSize);
  return kTrue;
}
PVCAM_SIM(pl_cam_open)(char* name, int16_t* handle, int16_t mode) {
  if (!heard("pl_cam_open", static_cast<const char*>(name), mode)) return kFalse;
  // The first camera with a matching name wins, and its position plus one becomes the handle. Only
  // one open handle is kept, so opening a second camera replaces the first as the one exposed. An
  // unknown name fails and leaves *handle untouched.
  for (int16_t i = 0; i < setup().cameraCount; ++i) {
    if (std::strncmp(name, setup().cameras[i].name, pvcam::kCameraNameSize) == 0) {
      *handle = int16_t(i + 1);
      device().openHandle = *handle;
      return kTrue;
    }
  }
  return kFalse;
}
PVCAM_SIM(pl_cam_close)(int16_t handle) {
  if (!heard("pl_cam_close", handle)) return kFalse;
  // Closing some other handle succeeds too, but leaves the open camera as it is.
  if (device().openHandle == handle) device().openHandle = 0;
  return kTrue;
}
PVCAM_SIM(pl_cam_get_diags)(int16_t handle) {
  if (!heard("pl_cam_get_diags", handle)) return kFalse;
  const CameraSimSensor* camera = camera_of(handle);
  // Unlike the chip queries below, an unknown handle sets the error code here, just as failing
  // diagnostics do.
  if (!camera || camera->diagnosticsFail) {
    device().errorCode = kCallFailed;
    return kFalse;
  }
  return kTrue;
}
PVCAM_SIM(pl_ccd_get_chip_name)(int16_t handle, char* chip) {
  // heard stands first in the condition so that a call with an unknown handle is recorded before
  // it is refused.
  if (!heard("pl_ccd_get_chip_name", handle) || !camera_of(handle)) return kFalse;
  std::strncpy(chip, camera_of(handle)->chip, pvcam::kChipNameSize);
  return kTrue;
}
PVCAM_SIM(pl_ccd_get_ser_size)(int16_t handle, uint16_t* width) {
  if (!heard("pl_ccd_get_ser_size", handle) || !camera_of(handle)) return kFalse;
  *width = camera_of(handle)->width;
  return kTrue;
}
PVCAM_SIM(pl_ccd_get_par_size)(int16_t handle, uint16_t* height) {
  if (!heard("pl_ccd_get_par_size", handle) || !camera_of(handle)) return kFalse;
  *height = camera_of(handle)->height;
  return kTrue;
}
PVCAM_SIM(pl_spdtab_get_entries)(int16_t handle, int16_t* count) {
  if (!heard("pl_spdtab_get_entries", handle)) return kFalse;
  *count = setup().speedCount;
  return kTrue;
}
PVCAM_SIM(pl_spdtab_get_num)(int16_t handle, int16_t* index) {
  if (!heard("pl_spdtab_get_num", handle)) return kFalse;
  *index = device().speedIndex;
  return kTrue;
}
PVCAM_SIM(pl_spdtab_set_num)(int16_t handle, int16_t index) {
  if (!heard("pl_spdtab_set_num", handle, index)) return kFalse;
  // pl_spdtab_get_time shifts the pixel time by this index: 500 ns at index 0 becomes 2000 ns at
  // index 2.
  device().speedIndex = index;
  return kTrue;
}
PVCAM_SIM(pl_spdtab_get_time)(int16_t handle, uint16_t* nanoseconds) {
  if (!heard("pl_spdtab_get_time", handle)) return kFalse;
  // Each further speed reads twice as slowly.
  *nanoseconds = uint16_t(setup().pixelTimeNs << device().speedIndex);
  return kTrue;
}
PVCAM_SIM(pl_spdtab_get_bits)(int16_t handle, int16_t* bits) {
  if (!heard("pl_spdtab_get_bits", handle)) return kFalse;
  *bits = setup().bitDepth;
  return kTrue;
}
PVCAM_SIM(pl_spdtab_get_max_gain)(int16_t handle, int16_t* gain) {
  if (!heard("pl_spdtab_get_max_gain", handle)) return kFalse;
  *gain = setup().maxGain;
  return kTrue;
}
PVCAM_SIM(pl_spdtab_get_gain)(int16_t handle, int16_t* gain) {
  if (!heard("pl_spdtab_get_gain", handle)) return kFalse;
  *gain = setup().gain;
  return kTrue;
}
// Only recorded: pl_spdtab_get_gain keeps answering with the setup's gain, whatever is set here.
PVCAM_SIM(pl_spdtab_set_gain)(int16_t handle, int16_t gain) { return heard("pl_spdtab_set_gain", handle, gain); }
PVCAM_SIM(pl_ccd_set_clear_cycles)(int16_t handle, uint16_t cycles) {
  return heard("pl_ccd_set_clear_cycles", handle, cycles);
}
PVCAM_SIM(pl_ccd_set_clear_mode)(int16_t handle, int16_t mode) { return heard("pl_ccd_set_clear_mode", handle, mode); }
// Only recorded; pl_ccd_get_tmp_setpoint goes on reporting the constant sensor temperature.
PVCAM_SIM(pl_ccd_set_tmp_setpoint)(int16_t handle, int16_t setpoint) {
  return heard("pl_ccd_set_tmp_setpoint", handle, setpoint);
}
PVCAM_SIM(pl_ccd_get_tmp)(int16_t handle, int16_t* temperature) {
  if (!heard("pl_ccd_get_tmp", handle)) return kFalse;
  *temperature = kSensorTemperature;
  return kTrue;
}
PVCAM_SIM(pl_ccd_get_tmp_setpoint)(int16_t handle, int16_t* setpoint) {
  if (!heard("pl_ccd_get_tmp_setpoint", handle)) return kFalse;
  *setpoint = kSensorTemperature;
  return kTrue;
}
PVCAM_SIM(pl_ccd_get_tmp_range)(int16_t handle, int16_t* high, int16_t* low) {
  if (!heard("pl_ccd_get_tmp_range", handle)) return kFalse;
  *high = kHighestSetpoint;
  *low = kLowestSetpoint;
  return kTrue;
}
#ifndef CAMERA_SIM_WITHOUT_PMODE
PVCAM_SIM(pl_ccd_set_pmode)(int16_t handle, int16_t mode) { return heard("pl_ccd_set_pmode", handle, mode); }
#endif
PVCAM_SIM(pl_shtr_set_open_mode)(int16_t handle, int16_t mode) {
  if (!heard("pl_shtr_set_open_mode", handle, mode)) return kFalse;
  // Takes effect at the next pl_exp_start_seq, which opens the shutter only for
  // kShutterOpenPreExposure.
  device().shutterMode = mode;
  return kTrue;
}
PVCAM_SIM(pl_exp_init_seq)() { return heard("pl_exp_init_seq"); }
PVCAM_SIM(pl_exp_uninit_seq)() { return heard("pl_exp_uninit_seq"); }
PVCAM_SIM(pl_exp_setup_seq)(int16_t handle, uint16_t exposures, uint16_t regionCount, const pvcam::Region* regions,
                            int16_t mode, uint32_t exposureMs, uint32_t* byteCount) {
  // Only the first region shapes the image, though the count is recorded. It is read before heard,
  // so regions must point to a region even for a call that is to fail.
  const pvcam::Region& r = *regions;
  if (!heard("pl_exp_setup_seq", handle, exposures, regionCount, r.serialFirst, r.serialLast, r.serialBinning,
             r.parallelFirst, r.parallelLast, r.parallelBinning, mode, exposureMs))
    return kFalse;
  camera_sim::PvcamDevice& d = device();
  // A binning of 0 counts as 1, which keeps the divisions below defined.
  d.horizontalBinning = r.serialBinning ? r.serialBinning : 1;
  d.verticalBinning = r.parallelBinning ? r.parallelBinning : 1;
  // Rounds down to a whole binned pixel: a first column of 3 at binning 2 gives 1, which renders
  // from sensor column 2.
  d.left = uint16_t(r.serialFirst / d.horizontalBinning);
  d.top = uint16_t(r.parallelFirst / d.verticalBinning);
  // The last column belongs to the region, hence the + 1: columns 0 to 511 at binning 2 give a
  // width of 256.
  d.width = uint16_t((r.serialLast + 1 - r.serialFirst) / d.horizontalBinning);
  d.height = uint16_t((r.parallelLast + 1 - r.parallelFirst) / d.verticalBinning);
  // Two bytes a pixel, worked out in 32 bits because 256 x 256 pixels already need 131072 bytes.
  // The count handed to the caller may differ from it by the setup's byteCountChange.
  d.frameBytes = uint32_t(d.width) * d.height * 2;
  camera_sim::state().exposure.exposureMs = exposureMs;
  *byteCount = uint32_t(int64_t(d.frameBytes) + setup().byteCountChange);
  return kTrue;
}
PVCAM_SIM(pl_exp_start_seq)(int16_t handle, void* pixels) {
  if (!heard("pl_exp_start_seq", handle)) return kFalse;
  // The buffer stays the caller's and is written during later status polls, so it must outlive the
  // readout.
  device().pixels = static_cast<uint16_t*>(pixels);
  // Without this reset a second exposure would skip its first half and go straight to the final
  // poll.
  device().readoutPolls = 0;
  camera_sim::start_exposure(camera_sim::state().exposure.exposureMs,
                             device().shutterMode == pvcam::kShutterOpenPreExposure);
  return kTrue;
}
// Exposing until the time has passed; then one poll reads half the rows out
// (status 2), the next the rest (status 3), or fails (status 4).
PVCAM_SIM(pl_exp_check_status)(int16_t handle, int16_t* status, uint32_t* byteCount) {
  if (!heard("pl_exp_check_status", handle)) return kFalse;
  camera_sim::PvcamDevice& d = device();
  camera_sim::Exposure& e = camera_sim::state().exposure;
  if (!e.started) {
    *status = kStatusIdle;
    return kTrue;
  }
  if (!camera_sim::exposure_done()) {
    *status = kStatusExposing;
    *byteCount = 0;
    return kTrue;
  }
  // Rounds down, so of 5 rows the first poll copies 0 and 1 and the next copies 2 to 4.
  const int half = d.height / 2;
  // Only polls made after the exposure time has passed reach this counter, however many came
  // before.
  if (d.readoutPolls++ == 0) {
    read_rows(0, half);
    *status = kStatusReadingOut;
    *byteCount = uint32_t(half) * d.width * 2;
    return kTrue;
  }
  // Cleared ahead of the failure check, so both outcomes end the sequence and a further poll
  // reports idle.
  e.started = false;
  // The failure shows in the status while the call itself succeeds; the first half of the rows is
  // already in the buffer.
  if (setup().readoutFails) {
    *status = kStatusFailed;
    return kTrue;
  }
  read_rows(half, d.height);
  *status = kStatusComplete;
  *byteCount = d.frameBytes;
  return kTrue;
}
PVCAM_SIM(pl_exp_abort)(int16_t handle, int16_t state) {
  if (!heard("pl_exp_abort", handle, state)) return kFalse;
  // With the exposure no longer started, the next poll reports idle and copies no more rows.
  camera_sim::state().exposure.started = false;
  return kTrue;
}
CAMERA_SIM_EXPORT int16_t pl_error_code() {
  // Uses note instead of heard, so asking for the error cannot itself fail and overwrite the code
  // being asked for.
  camera_sim::note("pl_error_code");
  return device().errorCode;
}
PVCAM_SIM(pl_error_message)(int16_t code, char* text) {
  camera_sim::note("pl_error_message" + args(code));
  std::strncpy(text, setup().errorText, pvcam::kErrorMessageSize);
  return kTrue;
}
// The value pointer is left unnamed: nothing is written through it and it does not appear in the
// record.
PVCAM_SIM(pl_get_param)(int16_t handle, uint32_t parameter, int16_t attribute, void*) {
  return heard("pl_get_param", handle, parameter, attribute);
}

// Each entry point has the type the program binds it by.
#define PVCAM_SIM_TYPE_CHECK(name, type) static_assert(std::is_same_v<decltype(&name), type>, #name);
#ifndef CAMERA_SIM_WITHOUT_PMODE
// Checked only in the build that defines pl_ccd_set_pmode, since the check takes the address of
// each listed function.
PVCAM_ENTRY_POINTS(PVCAM_SIM_TYPE_CHECK)
#endif
