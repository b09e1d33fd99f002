// What both camera stand-ins share: the setup, the record of calls, the
// exposure clock and the rendering.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testing/camera_sim/camera_sim.h"

#define CAMERA_SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace camera_sim {

struct Exposure {
  bool started = false;
  uint64_t startMs = 0;
  uint32_t exposureMs = 0;
  bool openShutter = false;
  uint64_t number = 0;  // varies the scene's noise from one exposure to the next
};

// A frame in sensor pixels with its binning, of one of the scene's sensors.
struct Frame {
  int sensor = 0;
  int left = 0, top = 0, width = 0, height = 0;
  int binX = 1, binY = 1;
};

// The second model's driver and device.
struct SbigDevice {
  bool driverOpen = false;
  bool deviceOpen = false;
  bool readingOut = false;
  uint16_t top = 0, left = 0, height = 0, width = 0, row = 0;
  uint16_t setpointUnits = 0;
};

// The first model's library and its open camera.
struct PvcamDevice {
  bool initialised = false;
  int16_t openHandle = 0;  // 0: none; camera index + 1 otherwise
  int16_t errorCode = 0;
  uint16_t left = 0, top = 0, width = 0, height = 0, horizontalBinning = 1, verticalBinning = 1;
  uint32_t frameBytes = 0;
  uint16_t* pixels = nullptr;
  int readoutPolls = 0;
  int16_t speedIndex = 0;
  int16_t shutterMode = 0;
};

// The stand-in's state, reset whole by a setup.
struct State {
  CameraSimSetup setup = camera_sim_default_setup();
  // Whether a test set the stand-in up; otherwise the stage scene's
  // sensors, faults and temperatures stand for the setup.
  bool controlled = false;
  // The scene fixes the thermistor's units (a fault) instead of cooling.
  bool fixedUnits = false;
  // The second model's temperature regulation, on the layer's clock.
  bool regulating = false;
  uint64_t regulationStartMs = 0;
  double regulationStartC = 0;
  double setpointC = 0;
  std::string record;
  Exposure exposure;
  SbigDevice sbig;
  PvcamDevice pvcam;
  uint64_t exposures = 0;
  // The image of the last frame read out: binned pixels row after row.
  std::vector<uint16_t> image;
  int imageWidth = 0;
};

State& state();
// Unless a test set the stand-in up: takes the setup from the stage scene
// (its sensors, the faults it lists). Called when the driver or library is
// opened.
void setup_from_scene();
// The second model's thermistor: the converter units of a temperature and
// the temperature of units (the driver maker's bridge).
uint16_t thermistor_units(double degrees);
double thermistor_degrees(uint16_t units);
// The sensor's temperature now: the scene's ambient, moving toward the
// setpoint at the scene's cooling rate once regulation is on.
double sensor_temperature();
// Switches regulation on toward the setpoint.
void regulate(double setpointC);
// Appends one line to the record.
void note(const std::string& line);
// Starts the exposure on the clock the program's cutters use (the window
// layer's, stretched by the cutters' time scale).
void start_exposure(uint32_t exposureMs, bool openShutter);
// Whether the exposure time has passed (never for an exposure that never
// completes).
bool exposure_done();
// The image of a frame as the stage scene (GELVARA_STAGE_SCENE, else the
// default scene) shows it to an exposure.
std::vector<uint16_t> render(const Frame& frame, uint32_t exposureMs, bool openShutter, uint64_t number);
// Renders the running exposure's frame into the state's image.
void expose_frame(const Frame& frame);
// Row y of that image.
const uint16_t* image_row(int y);

}  // namespace camera_sim
