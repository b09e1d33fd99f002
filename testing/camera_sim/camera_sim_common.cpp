#include "testing/camera_sim/camera_sim_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <exception>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "testing/cutter_scene.h"

namespace camera_sim {

namespace {

// The whole text must be a finite number above zero: "0.5" gives 0.5, while "0.5x", "0" and "inf"
// give 1.
double time_scale() {
  const char* text = std::getenv("GELVARA_CUTTER_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  return (end && *end == '\0' && std::isfinite(scale) && scale > 0) ? scale : 1.0;
}

}  // namespace

State& state() {
  static State s;
  return s;
}

namespace {

// The bridge of the second model's thermistor: a 12-bit converter, bridge
// and reference resistances, the ratio of resistance over the span.
constexpr double kConverterUnits = kCameraSimThermistorUnits;
constexpr double kBridgeResistance = 10.0;
constexpr double kReferenceResistance = 3.0;
constexpr double kReferenceDegrees = 25;
constexpr double kResistanceRatio = 2.57;
constexpr double kRatioSpanDegrees = 25;
constexpr double kMsPerSecond = 1000;

gvtest::CutterScene scene_or_default() {
  try {
    return gvtest::cutterSceneFromEnvironment();
  } catch (const std::exception& failure) {
    // A scene that cannot be read stands as the default one, and says so.
    note(std::string("scene: ") + failure.what());
    return gvtest::CutterScene{};
  }
}

// Cuts the text to N - 1 characters and always ends it with a null.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// An absent or empty value gives the fallback, but text that is not a number gives 0, through
// atoi.
int fault_number(const gvtest::CutterScene& scene, const char* name, int fallback) {
  const std::optional<std::string> value = scene.fault(name);
  return value && !value->empty() ? std::atoi(value->c_str()) : fallback;
}

}  // namespace

// Replaces only the setup and fixedUnits; the record, exposure and regulation carry on.
void setup_from_scene() {
  State& st = state();
  if (st.controlled) return;
  const gvtest::CutterScene scene = scene_or_default();
  CameraSimSetup& s = st.setup;
  s = camera_sim_default_setup();
  s.cameraCount = int16_t(std::min<size_t>(scene.sensors.size(), kCameraSimMaxCameras));
  for (int i = 0; i < s.cameraCount; ++i) {
    const gvtest::SceneSensor& sensor = scene.sensors[size_t(i)];
    put(s.cameras[i].name, "Camera" + std::to_string(i + 1));
    put(s.cameras[i].chip, sensor.chip);
    s.cameras[i].width = uint16_t(sensor.width);
    s.cameras[i].height = uint16_t(sensor.height);
    s.cameras[i].diagnosticsFail = fault_number(scene, "diagnostics_fail", -1) == i;
  }
  if (!scene.sensors.empty()) {
    const gvtest::SceneSensor& first = scene.sensors.front();
    s.bitDepth = int16_t(first.bits);
    put(s.modelName, first.model);
    put(s.serialNumber, first.serial);
    s.width = uint16_t(first.width);
    s.height = uint16_t(first.height);
  }
  if (const auto call = scene.fault("fail_call")) put(s.failCall, *call);
  if (const auto text = scene.fault("error_text")) put(s.errorText, *text);
  s.failCommand = int16_t(fault_number(scene, "fail_command", 0));
  s.neverCompletes = scene.hasFault("never_completes");
  s.readoutFails = fault_number(scene, "readout_status", 0) == 4;
  s.byteCountChange = fault_number(scene, "byte_count_change", 0);
  // 0 is a valid fixed reading, so absence is marked by -1.
  const int units = fault_number(scene, "temperature_units", -1);
  st.fixedUnits = units >= 0;
  if (st.fixedUnits) s.sensorUnits = s.setpointUnits = uint16_t(units);
}

// At 25 degrees r is 3, so 4096 / (10 / 3 + 1) rounds to 945 units; at 0 degrees r is 7.71, which
// gives the default setup's 1783.
uint16_t thermistor_units(double degrees) {
  const double r = kReferenceResistance * std::pow(kResistanceRatio, (kReferenceDegrees - degrees) / kRatioSpanDegrees);
  return uint16_t(std::lround(kConverterUnits / (kBridgeResistance / r + 1)));
}

// The inverse of thermistor_units, finite for 1 to 4095 units; 0 and 4096 have no finite
// temperature.
double thermistor_degrees(uint16_t units) {
  const double r = kBridgeResistance / (kConverterUnits / units - 1);
  return kReferenceDegrees - kRatioSpanDegrees * std::log(r / kReferenceResistance) / std::log(kResistanceRatio);
}

double sensor_temperature() {
  const State& st = state();
  const gvtest::CutterScene scene = scene_or_default();
  if (!st.regulating) return scene.ambient_c;
  // At a time scale of 0.1, 500 ms on the clock count as 5 seconds of cooling.
  const double seconds = double(plat::tickCount() - st.regulationStartMs) / (kMsPerSecond * time_scale());
  return gvtest::sceneSensorTemperature(scene, st.regulationStartC, st.setpointC, seconds);
}

void regulate(double setpointC) {
  State& st = state();
  // Must come before the fields below change, since sensor_temperature reads them; a new setpoint
  // halfway then continues from the temperature reached.
  st.regulationStartC = st.regulating ? sensor_temperature() : scene_or_default().ambient_c;
  st.regulating = true;
  st.regulationStartMs = plat::tickCount();
  st.setpointC = setpointC;
}

void note(const std::string& line) {
  state().record += line;
  state().record += '\n';
}

void start_exposure(uint32_t exposureMs, bool openShutter) {
  state().exposure = Exposure{true, plat::tickCount(), exposureMs, openShutter, ++state().exposures};
}

// With a time scale of 0.5 a 100 ms exposure is done after 50 ms. Asking does not end the
// exposure, so the answer stays true until another starts or the state is reset.
bool exposure_done() {
  const Exposure& e = state().exposure;
  if (!e.started || state().setup.neverCompletes) return false;
  return double(plat::tickCount() - e.startMs) >= double(e.exposureMs) * time_scale();
}

std::vector<uint16_t> render(const Frame& frame, uint32_t exposureMs, bool openShutter, uint64_t number) {
  gvtest::CutterScene scene = scene_or_default();
  // The clamp below needs at least one sensor for a valid upper bound.
  if (scene.sensors.empty()) scene.sensors.emplace_back();
  gvtest::SceneExposure e;
  e.sensor = std::clamp<int>(frame.sensor, 0, int(scene.sensors.size()) - 1);
  e.exposure_ms = exposureMs;
  e.shutter_open = openShutter;
  e.left = frame.left, e.top = frame.top, e.width = frame.width, e.height = frame.height;
  e.bin_x = std::max(frame.binX, 1), e.bin_y = std::max(frame.binY, 1);
  e.temperature_c = scene.ambient_c;
  e.frame = number;
  std::vector<uint16_t> image;
  try {
    image = gvtest::renderCutterScene(scene, e);
  } catch (const std::exception& failure) {
    // The image is still empty here, so the resize below turns a failed rendering into a
    // zero-filled frame of the expected size.
    note(std::string("scene: ") + failure.what());
  }
  // Exactly the frame's pixels, whatever the scene made of it.
  image.resize(size_t(std::max(frame.width / e.bin_x, 0)) * size_t(std::max(frame.height / e.bin_y, 0)));
  return image;
}

void expose_frame(const Frame& frame) {
  const Exposure& e = state().exposure;
  state().image = render(frame, e.exposureMs, e.openShutter, e.number);
  // Must round as render does, or image_row would step by the wrong width.
  state().imageWidth = frame.width / std::max(frame.binX, 1);
}

// The pointer lasts until the next expose_frame or setup; y is not checked against the image's
// rows.
const uint16_t* image_row(int y) { return state().image.data() + size_t(y) * state().imageWidth; }

}  // namespace camera_sim

CAMERA_SIM_EXPORT void camera_sim_setup(const CameraSimSetup* setup) {
  // The reset comes first because it also clears controlled and the setup.
  camera_sim::state() = camera_sim::State{};
  camera_sim::state().controlled = setup != nullptr;
  if (setup) camera_sim::state().setup = *setup;
}

// Leaves controlled as it was, so without a test's setup the next setup_from_scene overwrites this
// change.
CAMERA_SIM_EXPORT void camera_sim_change(const CameraSimSetup* setup) {
  if (setup) camera_sim::state().setup = *setup;
}

// The text belongs to the state: copy it before another call is noted or a setup resets it.
CAMERA_SIM_EXPORT const char* camera_sim_record() { return camera_sim::state().record.c_str(); }

CAMERA_SIM_EXPORT void camera_sim_render(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                         uint16_t horizontalBinning, uint16_t verticalBinning, uint32_t exposureMs,
                                         bool openShutter, uint16_t* pixels) {
  const int hb = std::max<int>(horizontalBinning, 1), vb = std::max<int>(verticalBinning, 1);
  // The arguments count binned pixels and Frame counts sensor pixels: 100 x 50 at binning 2
  // becomes 200 x 100, which render divides back. The caller's buffer must hold width x height
  // values.
  const camera_sim::Frame frame{0, left * hb, top * vb, width * hb, height * vb, hb, vb};
  const std::vector<uint16_t> image =
      camera_sim::render(frame, exposureMs, openShutter, camera_sim::state().exposure.number);
  std::copy(image.begin(), image.end(), pixels);
}
