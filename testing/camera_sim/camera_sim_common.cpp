#include "testing/camera_sim/camera_sim_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/message_queue.h"

namespace camera_sim {

namespace {

// The plain stage: a lit, empty light box whose light falls off toward the
// corners, over a dark level of the sensor.
constexpr double kStageWidth = 1600;
constexpr double kStageHeight = 1200;
constexpr double kLitCountsPerMs = 40;
constexpr double kFallOffAtCorner = 0.3;
constexpr double kDarkLevel = 100;
constexpr double kPixelMax = 65535;

double time_scale() {
  const char* text = std::getenv("GELVARA_CUTTER_TIME_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  return (end && *end == '\0' && std::isfinite(scale) && scale > 0) ? scale : 1.0;
}

// What one sensor pixel collects.
double scene_pixel(double x, double y, uint32_t exposureMs, bool openShutter) {
  if (!openShutter) return kDarkLevel;
  const double dx = (x + 0.5) / kStageWidth - 0.5, dy = (y + 0.5) / kStageHeight - 0.5;
  const double r2 = (dx * dx + dy * dy) / 0.5;
  return kDarkLevel + kLitCountsPerMs * exposureMs * (1 - kFallOffAtCorner * r2);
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
  state().exposure = Exposure{true, plat::tickCount(), exposureMs, openShutter};
}

bool exposure_done() {
  const Exposure& e = state().exposure;
  if (!e.started || state().setup.neverCompletes) return false;
  return double(plat::tickCount() - e.startMs) >= double(e.exposureMs) * time_scale();
}

uint16_t render_pixel(int x, int y, int horizontalBinning, int verticalBinning, uint32_t exposureMs, bool openShutter) {
  double sum = 0;
  for (int j = 0; j < std::max(verticalBinning, 1); ++j)
    for (int i = 0; i < std::max(horizontalBinning, 1); ++i) sum += scene_pixel(x + i, y + j, exposureMs, openShutter);
  return uint16_t(std::lround(std::min(sum, kPixelMax)));
}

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
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] =
          camera_sim::render_pixel((left + x) * hb, (top + y) * vb, hb, vb, exposureMs, openShutter);
}
