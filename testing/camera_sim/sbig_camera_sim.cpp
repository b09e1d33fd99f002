// The stand-in for the second model's camera driver: one USB camera behind
// the single entry point.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "cutters/sbig_driver.h"
#include "testing/camera_sim/camera_sim_common.h"

namespace {

// Answers a camera driver's numbered commands from shared simulation state. The entry point
// records each command with its parameters through describe, fails the one the setup picks, and
// hands the rest to answer, which reads and changes the state. The driver must be opened before
// the device, and the device before any command about the link, temperature, exposure or readout.
// An image is rendered whole when its readout starts and then handed out one row per line command.
constexpr int16_t kFailure = 1;
// The query status of an integration still running.
constexpr uint16_t kIntegrating = 2;

// Views an untyped block as the structure that belongs to the command. Nothing checks the type or
// a null pointer, so the caller must have settled both.
template <typename Block>
Block& block(void* p) {
  return *static_cast<Block*>(p);
}

// Each value gets a leading space, so {0, 150, 1} gives " 0 150 1" to append to a command's name.
std::string numbers(std::initializer_list<unsigned> values) {
  std::string text;
  for (unsigned v : values) text += " " + std::to_string(v);
  return text;
}

// Gives null for a command not listed, which describe then writes as "command" and its number.
const char* command_name(int16_t command) {
  switch (command) {
    case sbig::CC_START_EXPOSURE: return "CC_START_EXPOSURE";
    case sbig::CC_END_EXPOSURE: return "CC_END_EXPOSURE";
    case sbig::CC_READOUT_LINE: return "CC_READOUT_LINE";
    case sbig::CC_SET_TEMPERATURE_REGULATION: return "CC_SET_TEMPERATURE_REGULATION";
    case sbig::CC_QUERY_TEMPERATURE_STATUS: return "CC_QUERY_TEMPERATURE_STATUS";
    case sbig::CC_ESTABLISH_LINK: return "CC_ESTABLISH_LINK";
    case sbig::CC_GET_CCD_INFO: return "CC_GET_CCD_INFO";
    case sbig::CC_QUERY_COMMAND_STATUS: return "CC_QUERY_COMMAND_STATUS";
    case sbig::CC_OPEN_DRIVER: return "CC_OPEN_DRIVER";
    case sbig::CC_CLOSE_DRIVER: return "CC_CLOSE_DRIVER";
    case sbig::CC_END_READOUT: return "CC_END_READOUT";
    case sbig::CC_OPEN_DEVICE: return "CC_OPEN_DEVICE";
    case sbig::CC_CLOSE_DEVICE: return "CC_CLOSE_DEVICE";
    case sbig::CC_START_READOUT: return "CC_START_READOUT";
    default: return nullptr;
  }
}

// The command's line in the record: its name and the parameters it carries.
std::string describe(int16_t command, void* p) {
  const char* name = command_name(command);
  std::string line = name ? name : "command " + std::to_string(command);
  // Without a parameter block only the name is recorded; the casts below need one.
  if (!p) return line;
  switch (command) {
    case sbig::CC_OPEN_DEVICE: {
      auto& d = block<sbig::OpenDeviceParameters>(p);
      return line + numbers({d.deviceType, d.portAddress, d.networkAddress});
    }
    case sbig::CC_ESTABLISH_LINK: return line + numbers({block<sbig::EstablishLinkParameters>(p).reserved});
    case sbig::CC_GET_CCD_INFO: return line + numbers({block<sbig::CcdInfoParameters>(p).request});
    case sbig::CC_SET_TEMPERATURE_REGULATION: {
      auto& t = block<sbig::TemperatureRegulationParameters>(p);
      return line + numbers({t.regulation, t.setpointUnits});
    }
    case sbig::CC_START_EXPOSURE: {
      auto& e = block<sbig::StartExposureParameters>(p);
      return line + numbers({e.sensor, e.hundredths, e.antiBlooming, e.shutter});
    }
    case sbig::CC_QUERY_COMMAND_STATUS: return line + numbers({block<sbig::CommandStatusParameters>(p).command});
    case sbig::CC_END_EXPOSURE:
    case sbig::CC_END_READOUT: return line + numbers({block<sbig::SensorParameters>(p).sensor});
    case sbig::CC_START_READOUT: {
      auto& r = block<sbig::StartReadoutParameters>(p);
      return line + numbers({r.sensor, r.readoutMode, r.top, r.left, r.height, r.width});
    }
    case sbig::CC_READOUT_LINE: {
      auto& r = block<sbig::ReadoutLineParameters>(p);
      return line + numbers({r.sensor, r.readoutMode, r.firstPixel, r.pixelCount});
    }
    // Commands without a case above are recorded by name alone, even when they come with a
    // parameter block.
    default: return line;
  }
}

// A text into a field of the driver's, without a terminator when it fills it.
void put_field(char* field, size_t size, const char* text) { std::strncpy(field, text, size); }

int16_t answer(int16_t command, void* p, void* r) {
  const CameraSimSetup& setup = camera_sim::state().setup;
  camera_sim::SbigDevice& d = camera_sim::state().sbig;
  // Opening and closing are settled in this first switch because they must work while no device is
  // open.
  switch (command) {
    case sbig::CC_OPEN_DRIVER: d.driverOpen = true; return sbig::kSuccess;
    case sbig::CC_CLOSE_DRIVER: d.driverOpen = false; return sbig::kSuccess;
    // Fails until CC_OPEN_DRIVER has succeeded.
    case sbig::CC_OPEN_DEVICE: if (!d.driverOpen) return kFailure; d.deviceOpen = true; return sbig::kSuccess;
    case sbig::CC_CLOSE_DEVICE: d.deviceOpen = false; return sbig::kSuccess;
    default: break;
  }
  // Every command handled below needs an open device; without one it fails and leaves the state
  // unchanged.
  if (!d.deviceOpen) return kFailure;
  switch (command) {
    case sbig::CC_ESTABLISH_LINK:
      // The results block is optional here: the link succeeds without one.
      if (r) block<sbig::EstablishLinkResults>(r).cameraType = 1;
      return sbig::kSuccess;
    case sbig::CC_GET_CCD_INFO:
      if (!p || !r) return kFailure;
      // The request decides which structure the results are written as, so the caller's block must
      // match the request it sends.
      if (block<sbig::CcdInfoParameters>(p).request == sbig::kInfoExtended) {
        auto& info = block<sbig::CcdExtendedInfoResults>(r);
        put_field(info.serialNumber, sizeof info.serialNumber, setup.serialNumber);
        info.antiBlooming = 0xFFFF;  // what follows the field is not text
      } else {
        auto& info = block<sbig::CcdInfoResults>(r);
        put_field(info.name, sizeof info.name, setup.modelName);
        info.readoutModes = 0xFFFF;
        // The first readout mode entry carries the setup's full sensor size.
        info.modes[0] = sbig::ReadoutMode{0, setup.width, setup.height, 0, 0, 0};
      }
      return sbig::kSuccess;
    case sbig::CC_SET_TEMPERATURE_REGULATION: {
      if (!p) return kFailure;
      const uint16_t units = block<sbig::TemperatureRegulationParameters>(p).setpointUnits;
      d.setpointUnits = units;
      // Only units strictly between 0 and kCameraSimThermistorUnits are converted to degrees and
      // start regulation. Other values are still kept as the setpoint above, but leave the
      // regulation as it was.
      if (units > 0 && units < kCameraSimThermistorUnits) camera_sim::regulate(camera_sim::thermistor_degrees(units));
      return sbig::kSuccess;
    }
    case sbig::CC_QUERY_TEMPERATURE_STATUS: {
      if (!r) return kFailure;
      // A test's setup or the scene's fault fixes the units; otherwise the
      // sensor cools as the scene says.
      const camera_sim::State& st = camera_sim::state();
      const bool fixed = st.controlled || st.fixedUnits;
      // When not fixed, the sensor's present temperature is converted back to thermistor units, so
      // repeated queries can follow the cooling.
      const uint16_t sensor = fixed ? setup.sensorUnits : camera_sim::thermistor_units(camera_sim::sensor_temperature());
      // The setpoint the program sent is echoed only while the scene is in charge and regulation
      // is on; otherwise the setup's value is reported.
      const uint16_t setpoint = fixed || !st.regulating ? setup.setpointUnits : d.setpointUnits;
      block<sbig::TemperatureStatusResults>(r) = sbig::TemperatureStatusResults{uint16_t(st.regulating), setpoint, 0,
                                                                                sensor, 0};
      return sbig::kSuccess;
    }
    case sbig::CC_START_EXPOSURE: {
      auto& e = block<sbig::StartExposureParameters>(p);
      // Hundredths of a second become milliseconds: 150 gives 1500. Any shutter value other than
      // kShutterOpenForExposure exposes with the shutter closed.
      camera_sim::start_exposure(e.hundredths * 10, e.shutter == sbig::kShutterOpenForExposure);
      return sbig::kSuccess;
    }
    case sbig::CC_QUERY_COMMAND_STATUS:
      // The answer concerns the exposure, whichever command the parameters ask about. The results
      // block must be present.
      block<sbig::CommandStatusResults>(r).status =
          camera_sim::exposure_done() ? sbig::kIntegrationComplete : kIntegrating;
      return sbig::kSuccess;
    // Changes nothing: the image is made when the readout starts, not here.
    case sbig::CC_END_EXPOSURE: return sbig::kSuccess;
    case sbig::CC_START_READOUT: {
      auto& s = block<sbig::StartReadoutParameters>(p);
      d.readingOut = true;
      // The window is kept to check each line request against, and row 0 makes the first line
      // command deliver the top row.
      d.top = s.top, d.left = s.left, d.height = s.height, d.width = s.width, d.row = 0;
      // Uses the first camera without binning, whatever readout mode the parameters name.
      camera_sim::expose_frame(camera_sim::Frame{0, s.left, s.top, s.width, s.height, 1, 1});
      return sbig::kSuccess;
    }
    case sbig::CC_READOUT_LINE: {
      auto& l = block<sbig::ReadoutLineParameters>(p);
      // A line must fall within the window of a started readout and cannot follow its last row.
      // With left 100 and width 50, 50 pixels from 100 end at 150 and pass, while 50 from 101 end
      // at 151 and fail. The sums are done in int, so they do not wrap at 16 bits.
      if (!d.readingOut || !r || d.row >= d.height || l.firstPixel < d.left ||
          l.firstPixel + l.pixelCount > d.left + d.width)
        return kFailure;
      // Image rows begin at the window's left edge, so a first pixel of 110 in a window starting
      // at 100 is element 10.
      const uint16_t* image = camera_sim::image_row(d.row) + (l.firstPixel - d.left);
      std::copy(image, image + l.pixelCount, static_cast<uint16_t*>(r));
      // The command carries no row number; each successful line moves on to the next row, and a
      // refused one does not.
      ++d.row;
      return sbig::kSuccess;
    }
    case sbig::CC_END_READOUT: d.readingOut = false; return sbig::kSuccess;
    default: return kFailure;
  }
}

}  // namespace

CAMERA_SIM_EXPORT int16_t SBIGUnivDrvCommand(int16_t command, void* parameters, void* results) {
  // Must run before the failure check, which reads failCommand from the setup, so that even
  // opening the driver can be made to fail.
  if (command == sbig::CC_OPEN_DRIVER) camera_sim::setup_from_scene();
  camera_sim::note(describe(command, parameters));
  // Returns before answer runs, so a command made to fail is recorded but changes no device state.
  if (command == camera_sim::state().setup.failCommand) return kFailure;
  return answer(command, parameters, results);
}
