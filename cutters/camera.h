// The cutters' cameras. CCamera is what the camera control asks of a camera:
// open and close it, describe its sensor, set gain, readout speed and
// cooling, and take one exposure into the caller's buffer. The two models'
// cameras implement it over their vendors' libraries, bound at run time from
// the files the cutter settings name; every failure is a CTLCameraException.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"

// The buffer's pixels: 16 bits each.
constexpr uint32_t kCameraBytesPerPixel = 2;

// A name or serial number a camera library wrote into a field of size
// bytes, terminated or not.
std::string camera_field_text(const char* field, size_t size);

class CCamera {
 public:
  // What mPollAndRead reports.
  enum PollStatus : int {
    kPollIdle = 0,        // no exposure active
    kPollExposing = 1,    // exposure in progress
    kPollReadingOut = 2,  // readout in progress
    kPollComplete = 3,    // the image is complete in the buffer
    kPollFailed = 4,      // the readout failed
  };

  CCamera() = default;
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;
  virtual ~CCamera();

  // Opens the device and reads the sensor's description.
  virtual void mOpen() = 0;
  // Ends any exposure and closes the device; never throws.
  virtual void mClose() = 0;
  // The sensor's size in pixels.
  virtual uint16_t mGetWidth() = 0;
  virtual uint16_t mGetHeight() = 0;
  // Readout speeds: how many, the current index, and the current one's rate
  // in kHz.
  virtual int16_t mGetSpeedCount() = 0;
  virtual void mSetSpeed(int16_t index) = 0;
  virtual int16_t mGetSpeed() = 0;
  virtual int32_t mGetReadoutRate() = 0;
  virtual int16_t mGetBitDepth() = 0;
  virtual int16_t mGetMaxGain() = 0;
  virtual int16_t mGetGain() = 0;
  virtual void mSetGain(int16_t gain) = 0;
  virtual std::string mGetModelName() = 0;
  // The device's identity; "n.a." unless the camera knows one.
  virtual std::string mGetSerialNumber();
  virtual bool mIsCooled() = 0;
  // Switches temperature regulation on at the setpoint.
  virtual void mSetTemperature(int16_t degrees) = 0;
  virtual int16_t mGetTemperature() = 0;
  virtual int16_t mGetTemperatureSetpoint() = 0;
  // The setpoints allowed.
  virtual void mGetTemperatureRange(int16_t& high, int16_t& low) = 0;
  // Stores the frame (binned pixels) of the next exposure and gives the
  // buffer size in bytes the caller must provide: width x height pixels of
  // 16 bits, row after row.
  virtual void mSetupExposure(uint32_t milliseconds, bool openShutter, uint16_t left, uint16_t top, uint16_t width,
                              uint16_t height, uint16_t horizontalBinning, uint16_t verticalBinning,
                              uint32_t& byteCount) = 0;
  // Starts the exposure that is read into buffer (borrowed until the poll
  // reports kPollComplete or the exposure is aborted).
  virtual void mStartExposure(uint16_t* buffer) = 0;
  virtual void mAbortExposure() = 0;
  // One look at the exposure (a PollStatus, or another value the library
  // gave); a camera may read the image out during the call and write the
  // bytes read so far.
  virtual int mPollAndRead(uint32_t& progressBytes) = 0;
};

// Watches one exposure from its start, so that a camera that never
// finishes, or whose readout fails, does not hang the caller or hand out a
// half-read image.
class CCameraExposureWatch {
 public:
  // How long after the exposure time a camera may take to read out.
  static constexpr uint32_t kReadoutAllowanceMs = 30000;

  // Starts the clock now (the cutters' clock and time scale).
  explicit CCameraExposureWatch(uint32_t exposureMs);
  // Looks at a poll's status: true when the image is complete. Status 4
  // throws "Camera readout failed."; past the exposure time plus the
  // allowance the exposure is aborted (a failure of that is ignored) and
  // "Camera did not finish the exposure." is thrown.
  bool mImageComplete(CCamera& camera, int status);
  // The fraction read of an exposure of byteCount bytes, 0 while the count
  // is 0.
  static double mProgressFraction(uint32_t progressBytes, uint32_t byteCount);

 private:
  uint64_t deadlineMs = 0;
};
