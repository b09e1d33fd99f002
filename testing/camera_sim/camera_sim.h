// The stand-ins for the cameras' vendor libraries: shared libraries of our
// own exporting the entry points the program binds, plus these control
// calls, which a test reaches by loading the same file. Each records every
// call it hears with its arguments, one line per call, and renders its
// images from the stage scene.
#pragma once
#include <cstdint>
#include <cstring>

constexpr int kCameraSimMaxCameras = 4;
// The second model's thermistor converter: readings from 1 to 4095.
constexpr uint16_t kCameraSimThermistorUnits = 4096;

// One camera of the first model's library.
struct CameraSimSensor {
  char name[40];
  char chip[40];  // written to the last byte of the library's field when that long
  uint16_t width;
  uint16_t height;
  bool diagnosticsFail;
};

struct CameraSimSetup {
  // The first model's cameras.
  int16_t cameraCount;
  CameraSimSensor cameras[kCameraSimMaxCameras];
  int16_t speedCount;
  uint16_t pixelTimeNs;
  int16_t bitDepth;
  int16_t maxGain;
  int16_t gain;
  // The second model's camera: name and serial number are written to the
  // last byte of the driver's fields when that long.
  char modelName[80];
  char serialNumber[16];
  uint16_t width;
  uint16_t height;
  uint16_t setpointUnits;
  uint16_t sensorUnits;
  // Faults: an entry point of the first model's library that answers false
  // with errorText, a driver command of the second model's that fails.
  char failCall[40];
  char errorText[64];
  int16_t failCommand;
  bool neverCompletes;      // the exposure never ends
  bool readoutFails;        // the first model's readout ends with status 4
  int32_t byteCountChange;  // added to the buffer size the first model's library asks for
};

// One camera with an ICX205 sensor, a 1600 x 1200 second-model camera, no
// faults.
inline CameraSimSetup camera_sim_default_setup() {
  CameraSimSetup s{};
  s.cameraCount = 1;
  std::strcpy(s.cameras[0].name, "Camera1");
  std::strcpy(s.cameras[0].chip, "ICX205AL");
  s.cameras[0].width = 1392;
  s.cameras[0].height = 1040;
  s.speedCount = 2;
  s.pixelTimeNs = 50;
  s.bitDepth = 12;
  s.maxGain = 3;
  s.gain = 1;
  std::strcpy(s.modelName, "ST-402 Stand-in");
  std::strcpy(s.serialNumber, "SIM0042");
  s.width = 1600;
  s.height = 1200;
  s.setpointUnits = 1783;
  s.sensorUnits = 1783;
  std::strcpy(s.errorText, "Stand-in failure.");
  return s;
}

extern "C" {
// Replaces the setup, forgets the record and any exposure. A null setup
// hands the stand-in back to the stage scene, as when no test sets it up
// (the program in a process of its own): the scene's sensors (the first
// model's cameras "Camera1"...; the second model's camera is the first
// sensor), its cooling, and the faults it lists ("fail_call NAME",
// "error_text TEXT", "fail_command NUMBER", "never_completes",
// "readout_status 4", "byte_count_change N", "temperature_units N",
// "diagnostics_fail INDEX") are read whenever the driver or library is
// opened.
using CameraSimSetupCall = void (*)(const CameraSimSetup* setup);
// Replaces the setup only, keeping the record and the devices' state (a
// fault that begins halfway).
using CameraSimChangeCall = void (*)(const CameraSimSetup* setup);
// The calls heard since the last setup, one line each.
using CameraSimRecordCall = const char* (*)();
// The image the stand-in exposes for a frame: width x height binned pixels.
using CameraSimRenderCall = void (*)(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                     uint16_t horizontalBinning, uint16_t verticalBinning, uint32_t exposureMs,
                                     bool openShutter, uint16_t* pixels);
}
constexpr const char* kCameraSimSetup = "camera_sim_setup";
constexpr const char* kCameraSimChange = "camera_sim_change";
constexpr const char* kCameraSimRecord = "camera_sim_record";
constexpr const char* kCameraSimRender = "camera_sim_render";
