/*
 * Runs a camera through one driver function that takes a command number and the command's
 * parameter and result blocks. mOpen opens driver, device and link in that order. mSetupExposure
 * only stores the frame, mStartExposure starts it and keeps the caller's buffer, and mPollAndRead,
 * called repeatedly, reads the whole frame into that buffer in the call that finds the exposure
 * complete. exposureState records how far this has come and decides what an abort has to end.
 * Temperatures go to and from the driver as converter units.
 */
#include "cutters/sbig_camera.h"

#include <cmath>

#include "cutters/sbig_driver.h"

namespace {

// The thermistor bridge: a 12-bit converter, the bridge and reference
// resistances (kilohms, the reference at 25 degrees), the resistance ratio
// over the span of degrees.
constexpr double kConverterUnits = 4096;
constexpr double kBridgeResistance = 10.0;
constexpr double kReferenceResistance = 3.0;
constexpr double kReferenceDegrees = 25;
// Every 25 degrees below the reference multiply the resistance by this: 3 kilohms at 25 degrees,
// 7.71 at 0.
constexpr double kResistanceRatio = 2.57;
constexpr double kRatioSpanDegrees = 25;

// The driver, shared by every camera of the process.
struct SbigDriver {
  CCameraLibrary library;
  sbig::DriverCommand command = nullptr;
};

SbigDriver& driver() {
  static SbigDriver state;
  return state;
}

// What a camera without a driver (a simulated one) hears from every command.
constexpr int16_t kNoDriver = -1;

int16_t send(int16_t command, void* parameters, void* results) {
  const sbig::DriverCommand entry = driver().command;
  return entry ? entry(command, parameters, results) : kNoDriver;
}

void send_or_throw(int16_t command, void* parameters, void* results, const char* failure) {
  if (send(command, parameters, results) != sbig::kSuccess) throw CTLCameraException(failure);
}

// The device is closed before the driver it was opened through; the answers are ignored so that
// the second close is sent whatever the first gives.
void close_device_and_driver() {
  send(sbig::CC_CLOSE_DEVICE, nullptr, nullptr);
  send(sbig::CC_CLOSE_DRIVER, nullptr, nullptr);
}

}  // namespace

CSBIGCamera::CSBIGCamera(bool simulated_, const char* settingsSection) : simulated(simulated_) {
  if (simulated) return;
  SbigDriver& state = driver();
  const bool bound = state.library.mBind(settingsSection, [&](plat::SharedLibrary& library) {
    state.command = library.mFunction<sbig::DriverCommand>(sbig::kEntryPoint);
    return state.command != nullptr;
  });
  if (!bound) {
    // Cleared so that send answers kNoDriver instead of calling into a library that was not bound.
    state.command = nullptr;
    throw CTLCameraException((std::string("Could not load SBIG camera driver.\n") + state.library.mFailure).c_str());
  }
}

CSBIGCamera::~CSBIGCamera() { mClose(); }

void CSBIGCamera::mResetDriver() {
  driver().command = nullptr;
  driver().library.mReset();
}

void CSBIGCamera::mOpen() {
  send_or_throw(sbig::CC_OPEN_DRIVER, nullptr, nullptr, "CC_OPEN_DRIVER failed.");
  sbig::OpenDeviceParameters device{sbig::kDeviceUsb, 0, 0};
  if (send(sbig::CC_OPEN_DEVICE, &device, nullptr) != sbig::kSuccess) {
    // Only the driver is open here; the failures below have the device to close as well.
    send(sbig::CC_CLOSE_DRIVER, nullptr, nullptr);
    throw CTLCameraException("CC_OPEN_DEVICE failed.");
  }
  deviceOpen = true;
  sbig::EstablishLinkParameters link{0};
  sbig::EstablishLinkResults linked{};
  if (send(sbig::CC_ESTABLISH_LINK, &link, &linked) != sbig::kSuccess) {
    close_device_and_driver();
    throw CTLCameraException("CC_ESTABLISH_LINK failed.");
  }
  sbig::CcdInfoParameters request{sbig::kInfoImagingSensor};
  sbig::CcdInfoResults info{};
  if (send(sbig::CC_GET_CCD_INFO, &request, &info) != sbig::kSuccess) {
    close_device_and_driver();
    throw CTLCameraException("CC_GET_CCD_INFO failed.");
  }
  sensorWidth = info.modes[0].width;
  sensorHeight = info.modes[0].height;
  modelName = camera_field_text(info.name, sizeof info.name);
}

void CSBIGCamera::mClose() {
  if (!deviceOpen) return;
  if (exposureState != kIdle) {
    try {
      mAbortExposure();
    } catch (const CTLException&) {
      // Closing goes on whatever the end of the exposure said.
    }
  }
  close_device_and_driver();
  deviceOpen = false;
  exposureState = kIdle;
}

std::string CSBIGCamera::mGetSerialNumber() {
  sbig::CcdInfoParameters request{sbig::kInfoExtended};
  sbig::CcdExtendedInfoResults info{};
  send_or_throw(sbig::CC_GET_CCD_INFO, &request, &info, "CC_GET_CCD_INFO failed.");
  return camera_field_text(info.serialNumber, sizeof info.serialNumber);
}

// The thermistor and the bridge resistor divide the converter's range: units = 4096 * R / (R +
// 10), rounded. At 25 degrees R is 3 and the result 945; at 0 degrees R is 7.71 and the result
// 1783, so colder means more units.
uint16_t CSBIGCamera::mSetpointUnits(int16_t degrees) {
  const double resistance =
      kReferenceResistance * std::pow(kResistanceRatio, (kReferenceDegrees - degrees) / kRatioSpanDegrees);
  return uint16_t(std::lround(kConverterUnits / (kBridgeResistance / resistance + 1)));
}

bool CSBIGCamera::mUnitsDegrees(uint16_t units, int16_t& degrees) {
  // 0 and 4096 would each lead to a division by zero below; degrees is then left unchanged.
  if (units == 0 || units >= kConverterUnits) return false;
  const double resistance = kBridgeResistance / (kConverterUnits / units - 1);
  const double t =
      kReferenceDegrees - kRatioSpanDegrees * std::log(resistance / kReferenceResistance) / std::log(kResistanceRatio);
  // Cut toward zero, not rounded: 945 units come out as about 25.008 and give 25.
  degrees = int16_t(std::trunc(t));
  return true;
}

// Rounds to the nearest hundredth of a second, halves up: 14 ms gives 1, 15 ms gives 2. Below 5 ms
// the result is raised to 1. The sum is 64 bits wide so that adding 5 cannot wrap.
uint32_t CSBIGCamera::mHundredths(uint32_t milliseconds) {
  const uint64_t hundredths = (uint64_t(milliseconds) + 5) / 10;
  return hundredths < 1 ? 1 : uint32_t(hundredths);
}

void CSBIGCamera::mSetTemperature(int16_t degrees) {
  if (degrees < kLowestSetpoint || degrees > kHighestSetpoint) throw CTLCameraException("Temperature out of range.");
  sbig::TemperatureRegulationParameters regulation{sbig::kRegulationOn, mSetpointUnits(degrees)};
  send_or_throw(sbig::CC_SET_TEMPERATURE_REGULATION, &regulation, nullptr, "CC_SET_TEMPERATURE_REGULATION failed.");
}

void CSBIGCamera::mTemperatureStatus(uint16_t& setpointUnits, uint16_t& sensorUnits) {
  sbig::TemperatureStatusResults status{};
  send_or_throw(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status, "CC_QUERY_TEMPERATURE_STATUS failed.");
  setpointUnits = status.setpointUnits;
  sensorUnits = status.sensorUnits;
}

int16_t CSBIGCamera::mGetTemperature() {
  uint16_t setpoint = 0, sensor = 0;
  mTemperatureStatus(setpoint, sensor);
  int16_t degrees = 0;
  // The command succeeded, but a reading outside 1 to 4095 has no temperature and is reported like
  // a failed query.
  if (!mUnitsDegrees(sensor, degrees)) throw CTLCameraException("CC_QUERY_TEMPERATURE_STATUS failed.");
  return degrees;
}

int16_t CSBIGCamera::mGetTemperatureSetpoint() {
  uint16_t setpoint = 0, sensor = 0;
  mTemperatureStatus(setpoint, sensor);
  int16_t degrees = 0;
  if (!mUnitsDegrees(setpoint, degrees)) throw CTLCameraException("CC_QUERY_TEMPERATURE_STATUS failed.");
  return degrees;
}

void CSBIGCamera::mGetTemperatureRange(int16_t& high, int16_t& low) {
  high = kHighestSetpoint;
  low = kLowestSetpoint;
}

// Nothing is sent to the driver yet. The byte count is worked out here: 100 x 50 pixels at 2 bytes
// give 10000.
void CSBIGCamera::mSetupExposure(uint32_t milliseconds, bool openShutter, uint16_t left, uint16_t top, uint16_t width,
                                 uint16_t height, uint16_t horizontalBinning, uint16_t, uint32_t& byteCount) {
  exposureMs = milliseconds;
  exposureOpenShutter = openShutter ? 1 : 0;
  frameLeft = left;
  frameTop = top;
  frameWidth = width;
  frameHeight = height;
  frameBinning = horizontalBinning;
  byteCount = uint32_t(width) * height * kCameraBytesPerPixel;
}

void CSBIGCamera::mStartExposure(uint16_t* buffer) {
  // Only the pointer is kept: the buffer must stay valid until mPollAndRead has read the frame.
  pixels = buffer;
  sbig::StartExposureParameters start{sbig::kImagingSensor, mHundredths(exposureMs), 0,
                                      exposureOpenShutter ? sbig::kShutterOpenForExposure : sbig::kShutterLeave};
  send_or_throw(sbig::CC_START_EXPOSURE, &start, nullptr, "CC_START_EXPOSURE failed.");
  // Set only after the driver accepted the start, so a refused one leaves the state as it was.
  exposureState = kExposing;
}

void CSBIGCamera::mAbortExposure() {
  sbig::SensorParameters sensor{sbig::kImagingSensor};
  if (exposureState == kExposing) {
    send_or_throw(sbig::CC_END_EXPOSURE, &sensor, nullptr, "CC_END_EXPOSURE failed.");
  } else if (exposureState == kReadingOut) {
    send_or_throw(sbig::CC_END_READOUT, &sensor, nullptr, "CC_END_READOUT failed.");
  }
}

int CSBIGCamera::mPollAndRead(uint32_t&) {
  // Also the answer to a poll after the frame was read, as the state is back at kIdle.
  if (exposureState != kExposing) return kPollIdle;
  sbig::CommandStatusParameters query{sbig::CC_START_EXPOSURE};
  sbig::CommandStatusResults status{};
  send_or_throw(sbig::CC_QUERY_COMMAND_STATUS, &query, &status, "CC_QUERY_COMMAND_STATUS failed.");
  if (status.status != sbig::kIntegrationComplete) return kPollExposing;
  sbig::SensorParameters sensor{sbig::kImagingSensor};
  send_or_throw(sbig::CC_END_EXPOSURE, &sensor, nullptr, "CC_END_EXPOSURE failed.");
  sbig::StartReadoutParameters readout{sbig::kImagingSensor, sbig::kFirstReadoutMode, frameTop, frameLeft,
                                       frameHeight, frameWidth};
  send_or_throw(sbig::CC_START_READOUT, &readout, nullptr, "CC_START_READOUT failed.");
  // Set before the lines are read, so that after a failure among them mAbortExposure ends the
  // readout rather than the exposure.
  exposureState = kReadingOut;
  uint16_t* row = pixels;
  // Rows lie one after another without gaps, each frameWidth pixels.
  for (uint16_t y = 0; y < frameHeight; ++y, row += frameWidth) {
    sbig::ReadoutLineParameters line{sbig::kImagingSensor, sbig::kFirstReadoutMode, frameLeft, frameWidth};
    send_or_throw(sbig::CC_READOUT_LINE, &line, row, "CC_READOUT_LINE failed.");
  }
  send_or_throw(sbig::CC_END_READOUT, &sensor, nullptr, "CC_END_READOUT failed.");
  exposureState = kIdle;
  return kPollComplete;
}
