// The first cutter model's camera over its vendor's camera-control library
// (cutters/pvcam_library.h). CPMCamera leaves opening and the model name to
// a subclass; CCoolSnapCamera opens the first camera whose sensor is a Sony
// ICX205. The library is bound from the first model's section of the cutter
// settings by the first construction that needs it; when that fails, the
// object reaches nothing of the library and opening it throws the reason.
#pragma once
#include <cstdint>
#include <string>

#include "cutters/camera.h"

class CPMCamera : public CCamera {
 public:
  explicit CPMCamera(bool simulated);
  ~CPMCamera() override;

  void mClose() override;
  uint16_t mGetWidth() override { return sensorWidth; }
  uint16_t mGetHeight() override { return sensorHeight; }
  int16_t mGetSpeedCount() override { return speedCount; }
  void mSetSpeed(int16_t index) override;
  int16_t mGetSpeed() override { return speedIndex; }
  int32_t mGetReadoutRate() override;
  int16_t mGetBitDepth() override { return bitDepth; }
  int16_t mGetMaxGain() override { return maxGain; }
  int16_t mGetGain() override { return gain; }
  void mSetGain(int16_t gain) override;
  std::string mGetSerialNumber() override { return serialText; }
  bool mIsCooled() override { return false; }
  // Temperatures pass through in the library's own units.
  void mSetTemperature(int16_t setpoint) override;
  int16_t mGetTemperature() override;
  int16_t mGetTemperatureSetpoint() override;
  void mGetTemperatureRange(int16_t& high, int16_t& low) override;
  // Refuses a buffer size the library asks for other than the frame's
  // width x height x 2 bytes.
  void mSetupExposure(uint32_t milliseconds, bool openShutter, uint16_t left, uint16_t top, uint16_t width,
                      uint16_t height, uint16_t horizontalBinning, uint16_t verticalBinning,
                      uint32_t& byteCount) override;
  void mStartExposure(uint16_t* buffer) override;
  void mAbortExposure() override;
  int mPollAndRead(uint32_t& progressBytes) override;

  // Opens camera number index of the library.
  void mOpenCamera(int16_t index);
  // Opens the first camera whose sensor name contains wanted; the serial text
  // becomes the sensor name after its first wanted.size() characters.
  // Throws "Could not find camera." when none does.
  void mOpenBySensorName(const std::string& wanted);
  // Why the library is not bound ("" when it is).
  const std::string& mLibraryFailure() const { return libraryFailure; }

  // Unloads the library (tests; no camera may be alive).
  static void mResetLibrary();

 protected:
  void mReadSpeedTable();
  [[noreturn]] void mRaisePVCAMError();
  // Throws the library's error when a required call failed.
  void mRequire(uint16_t result);

  bool simulated = false;
  uint16_t libraryVersion = 0;
  int16_t cameraCount = 0;
  bool cameraOpen = false;
  int16_t handle = 0;
  std::string sensorName;
  uint16_t sensorWidth = 0;
  uint16_t sensorHeight = 0;
  int16_t speedCount = 0;
  int16_t speedIndex = 0;
  uint16_t pixelTimeNs = 0;
  int16_t bitDepth = 0;
  int16_t maxGain = 0;
  int16_t gain = 0;
  std::string serialText;

 private:
  // Whether this object reaches the library (not simulated, and bound).
  bool bound = false;
  std::string libraryFailure;
};

class CCoolSnapCamera : public CPMCamera {
 public:
  static constexpr const char* kSensorName = "ICX205";

  using CPMCamera::CPMCamera;
  // Any failure becomes "Could not find Cool Snap camera.", but for a
  // library that could not be bound, whose reason is thrown as it is.
  void mOpen() override;
  std::string mGetModelName() override { return kSensorName; }
};
