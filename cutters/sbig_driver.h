// The second model's camera driver as the program calls it: one entry point,
// "SBIGUnivDrvCommand", taking a command number, a parameter block and a
// result block (either may be null) and answering 0 for success. The blocks
// hold the fields the program sets and reads, in the driver's order.
#pragma once
#include <cstdint>

namespace sbig {

constexpr const char* kEntryPoint = "SBIGUnivDrvCommand";
using DriverCommand = int16_t (*)(int16_t command, void* parameters, void* results);
constexpr int16_t kSuccess = 0;

enum Command : int16_t {
  CC_START_EXPOSURE = 1,
  CC_END_EXPOSURE = 2,
  CC_READOUT_LINE = 3,
  CC_SET_TEMPERATURE_REGULATION = 5,
  CC_QUERY_TEMPERATURE_STATUS = 6,
  CC_ESTABLISH_LINK = 9,
  CC_GET_CCD_INFO = 11,
  CC_QUERY_COMMAND_STATUS = 12,
  CC_OPEN_DRIVER = 17,
  CC_CLOSE_DRIVER = 18,
  CC_END_READOUT = 25,
  CC_OPEN_DEVICE = 27,
  CC_CLOSE_DEVICE = 28,
  CC_START_READOUT = 35,
};

// The USB camera's device type.
constexpr uint16_t kDeviceUsb = 0x7F00;
// The imaging sensor, its first readout mode.
constexpr uint16_t kImagingSensor = 0;
constexpr uint16_t kFirstReadoutMode = 0;
// Requests of CC_GET_CCD_INFO.
constexpr uint16_t kInfoImagingSensor = 0;
constexpr uint16_t kInfoExtended = 2;
// The query status of a finished integration.
constexpr uint16_t kIntegrationComplete = 3;
constexpr uint16_t kRegulationOn = 1;
constexpr uint16_t kShutterOpenForExposure = 1;
constexpr uint16_t kShutterLeave = 0;

constexpr int kNameSize = 64;
constexpr int kSerialSize = 10;
constexpr int kReadoutModeCount = 20;

struct OpenDeviceParameters {
  uint16_t deviceType;
  uint16_t portAddress;
  uint32_t networkAddress;
};

struct EstablishLinkParameters {
  uint16_t reserved;
};
struct EstablishLinkResults {
  uint16_t cameraType;
};

struct CcdInfoParameters {
  uint16_t request;
};
struct ReadoutMode {
  uint16_t mode;
  uint16_t width;
  uint16_t height;
  uint16_t gain;
  uint32_t pixelWidth;
  uint32_t pixelHeight;
};
// Request 0.
struct CcdInfoResults {
  uint16_t firmwareVersion;
  uint16_t cameraType;
  char name[kNameSize];
  uint16_t readoutModes;
  ReadoutMode modes[kReadoutModeCount];
};
// Request 2.
struct CcdExtendedInfoResults {
  uint16_t badColumns;
  uint16_t columns[4];
  uint16_t antiBlooming;
  char serialNumber[kSerialSize];
};

struct TemperatureRegulationParameters {
  uint16_t regulation;
  uint16_t setpointUnits;
};
struct TemperatureStatusResults {
  uint16_t regulating;
  uint16_t setpointUnits;
  uint16_t power;
  uint16_t sensorUnits;
  uint16_t ambientUnits;
};

struct StartExposureParameters {
  uint16_t sensor;
  uint32_t hundredths;
  uint16_t antiBlooming;
  uint16_t shutter;
};

struct CommandStatusParameters {
  uint16_t command;
};
struct CommandStatusResults {
  uint16_t status;
};

struct SensorParameters {
  uint16_t sensor;
};

struct StartReadoutParameters {
  uint16_t sensor;
  uint16_t readoutMode;
  uint16_t top;
  uint16_t left;
  uint16_t height;
  uint16_t width;
};

struct ReadoutLineParameters {
  uint16_t sensor;
  uint16_t readoutMode;
  uint16_t firstPixel;
  uint16_t pixelCount;
};

}  // namespace sbig
