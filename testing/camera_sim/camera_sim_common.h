// What both camera stand-ins share: the setup, the record of calls, the
// exposure clock and the rendering.
#pragma once
#include <cstdint>
#include <string>

#include "testing/camera_sim/camera_sim.h"

#define CAMERA_SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace camera_sim {

struct Exposure {
  bool started = false;
  uint64_t startMs = 0;
  uint32_t exposureMs = 0;
  bool openShutter = false;
};

// The second model's driver and device.
struct SbigDevice {
  bool driverOpen = false;
  bool deviceOpen = false;
  bool readingOut = false;
  uint16_t top = 0, left = 0, height = 0, width = 0, row = 0;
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
  std::string record;
  Exposure exposure;
  SbigDevice sbig;
  PvcamDevice pvcam;
};

State& state();
// Appends one line to the record.
void note(const std::string& line);
// Starts the exposure on the clock the program's cutters use (the window
// layer's, stretched by the cutters' time scale).
void start_exposure(uint32_t exposureMs, bool openShutter);
// Whether the exposure time has passed (never for an exposure that never
// completes).
bool exposure_done();
// One binned pixel of the image of the frame at sensor pixel (x, y), the
// bin's top left.
uint16_t render_pixel(int x, int y, int horizontalBinning, int verticalBinning, uint32_t exposureMs, bool openShutter);

}  // namespace camera_sim
