// The second cutter model's cooled camera, driven through its vendor's
// driver (cutters/sbig_driver.h), bound from the library the model's section
// of the cutter settings names on the first construction that needs it.
#pragma once
#include <cstdint>
#include <string>

#include "cutters/camera.h"
#include "cutters/camera_library.h"

class CSBIGCamera : public CCamera {
 public:
  // The sensor's temperature limits in degrees.
  static constexpr int16_t kHighestSetpoint = 25;
  static constexpr int16_t kLowestSetpoint = -25;

  // Binds the driver unless simulated (a simulated camera must not be
  // opened); throws "Could not load SBIG camera driver." with the reason on
  // the next line when it cannot be bound.
  explicit CSBIGCamera(bool simulated, const char* settingsSection = kSecondModelGelHeadSection);
  ~CSBIGCamera() override;

  void mOpen() override;
  void mClose() override;
  uint16_t mGetWidth() override { return sensorWidth; }
  uint16_t mGetHeight() override { return sensorHeight; }
  int16_t mGetSpeedCount() override { return 1; }
  void mSetSpeed(int16_t) override {}
  int16_t mGetSpeed() override { return 0; }
  int32_t mGetReadoutRate() override { return 1; }
  int16_t mGetBitDepth() override { return 16; }
  int16_t mGetMaxGain() override { return 1; }
  int16_t mGetGain() override { return 1; }
  void mSetGain(int16_t) override {}
  std::string mGetModelName() override { return modelName; }
  std::string mGetSerialNumber() override;
  bool mIsCooled() override { return true; }
  void mSetTemperature(int16_t degrees) override;
  int16_t mGetTemperature() override;
  int16_t mGetTemperatureSetpoint() override;
  void mGetTemperatureRange(int16_t& high, int16_t& low) override;
  void mSetupExposure(uint32_t milliseconds, bool openShutter, uint16_t left, uint16_t top, uint16_t width,
                      uint16_t height, uint16_t horizontalBinning, uint16_t verticalBinning,
                      uint32_t& byteCount) override;
  void mStartExposure(uint16_t* buffer) override;
  void mAbortExposure() override;
  int mPollAndRead(uint32_t& progressBytes) override;

  // The temperature conversions of the sensor's thermistor: the converter
  // units of a setpoint, and the whole degrees (toward zero) of a reading;
  // a reading outside 1 to 4095 units has no temperature (false).
  static uint16_t mSetpointUnits(int16_t degrees);
  static bool mUnitsDegrees(uint16_t units, int16_t& degrees);
  // The driver's exposure time: hundredths of a second, at least 1.
  static uint32_t mHundredths(uint32_t milliseconds);

  // Unloads the driver (tests; no camera may be alive).
  static void mResetDriver();

 private:
  enum ExposureState : uint32_t { kIdle = 0, kExposing = 1, kReadingOut = 2 };

  void mTemperatureStatus(uint16_t& setpointUnits, uint16_t& sensorUnits);

  bool simulated = false;
  uint32_t exposureState = kIdle;
  uint16_t sensorWidth = 0;
  uint16_t sensorHeight = 0;
  std::string modelName;
  uint32_t exposureMs = 0;
  uint8_t exposureOpenShutter = 0;
  uint16_t frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
  uint16_t frameBinning = 0;
  uint16_t* pixels = nullptr;
  bool deviceOpen = false;
};
