#include "testing/camera_sim/camera_sim_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "testing/cutter_scene.h"

namespace camera_sim {

namespace {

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

void note(const std::string& line) {
  state().record += line;
  state().record += '\n';
}

void start_exposure(uint32_t exposureMs, bool openShutter) {
  state().exposure = Exposure{true, plat::tickCount(), exposureMs, openShutter, ++state().exposures};
}

bool exposure_done() {
  const Exposure& e = state().exposure;
  if (!e.started || state().setup.neverCompletes) return false;
  return double(plat::tickCount() - e.startMs) >= double(e.exposureMs) * time_scale();
}

std::vector<uint16_t> render(const Frame& frame, uint32_t exposureMs, bool openShutter, uint64_t number) {
  gvtest::CutterScene scene;
  try {
    scene = gvtest::cutterSceneFromEnvironment();
  } catch (const std::exception& failure) {
    // A scene that cannot be read images as the default one, and says so.
    note(std::string("scene: ") + failure.what());
  }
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
    note(std::string("scene: ") + failure.what());
  }
  // Exactly the frame's pixels, whatever the scene made of it.
  image.resize(size_t(std::max(frame.width / e.bin_x, 0)) * size_t(std::max(frame.height / e.bin_y, 0)));
  return image;
}

void expose_frame(const Frame& frame) {
  const Exposure& e = state().exposure;
  state().image = render(frame, e.exposureMs, e.openShutter, e.number);
  state().imageWidth = frame.width / std::max(frame.binX, 1);
}

const uint16_t* image_row(int y) { return state().image.data() + size_t(y) * state().imageWidth; }

}  // namespace camera_sim

CAMERA_SIM_EXPORT void camera_sim_setup(const CameraSimSetup* setup) {
  camera_sim::state() = camera_sim::State{};
  if (setup) camera_sim::state().setup = *setup;
}

CAMERA_SIM_EXPORT void camera_sim_change(const CameraSimSetup* setup) {
  if (setup) camera_sim::state().setup = *setup;
}

CAMERA_SIM_EXPORT const char* camera_sim_record() { return camera_sim::state().record.c_str(); }

CAMERA_SIM_EXPORT void camera_sim_render(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                         uint16_t horizontalBinning, uint16_t verticalBinning, uint32_t exposureMs,
                                         bool openShutter, uint16_t* pixels) {
  const int hb = std::max<int>(horizontalBinning, 1), vb = std::max<int>(verticalBinning, 1);
  const camera_sim::Frame frame{0, left * hb, top * vb, width * hb, height * vb, hb, vb};
  const std::vector<uint16_t> image =
      camera_sim::render(frame, exposureMs, openShutter, camera_sim::state().exposure.number);
  std::copy(image.begin(), image.end(), pixels);
}
