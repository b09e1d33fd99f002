// The first model's camera-control library as the program calls it: the
// entry points by name with the arguments and widths the program passes.
// Every call but the two error calls answers a boolean (non-zero success).
#pragma once
#include <cstdint>
#include <type_traits>

namespace pvcam {

using Bool = uint16_t;

// Callers reserve one byte more, 33 in all, for the terminating zero.
constexpr int kCameraNameSize = 32;
constexpr int kChipNameSize = 32;
// The error text buffer is 257 bytes and zeroed beforehand, so a pl_error_message that writes
// nothing leaves an empty text.
constexpr int kErrorMessageSize = 256;

// pl_cam_open's mode: exclusive.
constexpr int16_t kOpenExclusive = 0;
// Clearing: three cycles, before each exposure and after the sequence.
constexpr uint16_t kClearCycles = 3;
// One mode value stands for both clearing moments; mOpenCamera sets it once per opening, next to
// the cycle count, and mSetupExposure does not touch it.
constexpr int16_t kClearPreExposurePostSequence = 5;
// Shutter: open before each exposure, or never.
constexpr int16_t kShutterOpenPreExposure = 1;
// Chosen when mSetupExposure gets openShutter false: the exposure is timed as usual but the
// shutter stays shut.
constexpr int16_t kShutterOpenNever = 0;
// pl_exp_setup_seq: timed mode.
constexpr int16_t kTimedMode = 0;
// pl_exp_abort: clear the sensor and close the shutter, or leave the camera.
constexpr int16_t kAbortClearAndCloseShutter = 4;
// Used by the destructor, which then closes an open camera; mAbortExposure uses the clearing state
// above and leaves the camera open.
constexpr int16_t kAbortLeaveCamera = 0;

// One region of the sensor, in sensor pixels.
struct Region {
  // Serial is the direction along a row: its size is read as the sensor width. Pixels count from
  // 0. mSetupExposure fills the struct by position, so the order of the fields must not change.
  uint16_t serialFirst;
  // Inclusive, so the span is serialLast - serialFirst + 1: 20 to 219 is 200 pixels.
  uint16_t serialLast;
  // Sensor pixels joined into one output pixel across: 200 pixels at 2 give 100 values a row.
  uint16_t serialBinning;
  // Parallel is the direction down the rows: its size is read as the sensor height.
  uint16_t parallelFirst;
  // Inclusive too: top 5, height 50 and binning 2 give rows 10 to 109.
  uint16_t parallelLast;
  // May differ from the serial binning; the output height is the row count divided by it, so 100
  // rows at 2 give 50.
  uint16_t parallelBinning;
};

// Every entry point, as X(name, function type).
#define PVCAM_ENTRY_POINTS(X)                                                                        \
  X(pl_pvcam_init, pvcam::Bool (*)())                                                                 \
  X(pl_pvcam_uninit, pvcam::Bool (*)())                                                               \
  X(pl_pvcam_get_ver, pvcam::Bool (*)(uint16_t * version))                                            \
  X(pl_cam_get_total, pvcam::Bool (*)(int16_t * count))                                               \
  X(pl_cam_get_name, pvcam::Bool (*)(int16_t index, char* name))                                      \
  X(pl_cam_open, pvcam::Bool (*)(char* name, int16_t* handle, int16_t mode))                          \
  X(pl_cam_close, pvcam::Bool (*)(int16_t handle))                                                    \
  X(pl_cam_get_diags, pvcam::Bool (*)(int16_t handle))                                                \
  X(pl_ccd_get_chip_name, pvcam::Bool (*)(int16_t handle, char* chip))                                \
  X(pl_ccd_get_ser_size, pvcam::Bool (*)(int16_t handle, uint16_t * width))                           \
  X(pl_ccd_get_par_size, pvcam::Bool (*)(int16_t handle, uint16_t * height))                          \
  X(pl_spdtab_get_entries, pvcam::Bool (*)(int16_t handle, int16_t * count))                          \
  X(pl_spdtab_get_num, pvcam::Bool (*)(int16_t handle, int16_t * index))                              \
  X(pl_spdtab_set_num, pvcam::Bool (*)(int16_t handle, int16_t index))                                \
  X(pl_spdtab_get_time, pvcam::Bool (*)(int16_t handle, uint16_t * nanoseconds))                      \
  X(pl_spdtab_get_bits, pvcam::Bool (*)(int16_t handle, int16_t * bits))                              \
  X(pl_spdtab_get_max_gain, pvcam::Bool (*)(int16_t handle, int16_t * gain))                          \
  X(pl_spdtab_get_gain, pvcam::Bool (*)(int16_t handle, int16_t * gain))                              \
  X(pl_spdtab_set_gain, pvcam::Bool (*)(int16_t handle, int16_t gain))                                \
  X(pl_ccd_set_clear_cycles, pvcam::Bool (*)(int16_t handle, uint16_t cycles))                        \
  X(pl_ccd_set_clear_mode, pvcam::Bool (*)(int16_t handle, int16_t mode))                             \
  X(pl_ccd_set_tmp_setpoint, pvcam::Bool (*)(int16_t handle, int16_t setpoint))                       \
  X(pl_ccd_get_tmp, pvcam::Bool (*)(int16_t handle, int16_t * temperature))                           \
  X(pl_ccd_get_tmp_setpoint, pvcam::Bool (*)(int16_t handle, int16_t * setpoint))                     \
  X(pl_ccd_get_tmp_range, pvcam::Bool (*)(int16_t handle, int16_t * high, int16_t * low))             \
  X(pl_ccd_set_pmode, pvcam::Bool (*)(int16_t handle, int16_t mode))                                  \
  X(pl_shtr_set_open_mode, pvcam::Bool (*)(int16_t handle, int16_t mode))                             \
  X(pl_exp_init_seq, pvcam::Bool (*)())                                                               \
  X(pl_exp_uninit_seq, pvcam::Bool (*)())                                                             \
  X(pl_exp_setup_seq, pvcam::Bool (*)(int16_t handle, uint16_t exposures, uint16_t regionCount,       \
                                      const pvcam::Region* regions, int16_t mode, uint32_t exposureMs, \
                                      uint32_t* byteCount))                                           \
  X(pl_exp_start_seq, pvcam::Bool (*)(int16_t handle, void* pixels))                                  \
  X(pl_exp_check_status, pvcam::Bool (*)(int16_t handle, int16_t * status, uint32_t * byteCount))     \
  X(pl_exp_abort, pvcam::Bool (*)(int16_t handle, int16_t state))                                     \
  X(pl_error_code, int16_t (*)())                                                                     \
  X(pl_error_message, pvcam::Bool (*)(int16_t code, char* text))                                      \
  X(pl_get_param, pvcam::Bool (*)(int16_t handle, uint32_t parameter, int16_t attribute, void* value))

// The table the program binds.
struct EntryPoints {
// A function pointer type such as Bool (*)() cannot simply be written before a member's name;
// type_identity_t makes it a type that can. Each member is null until binding succeeds.
#define PVCAM_TABLE_MEMBER(name, type) std::type_identity_t<type> name = nullptr;
  // The same list drives this table and the lookup in bind_pvcam, so a new line adds a member and
  // also makes that name required: a library without it is not bound.
  PVCAM_ENTRY_POINTS(PVCAM_TABLE_MEMBER)
#undef PVCAM_TABLE_MEMBER
};

}  // namespace pvcam
