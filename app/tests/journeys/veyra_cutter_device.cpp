// The second cutter model's simulator as a device of its own for the
// journeys: `gv_journey_veyra_device ROOT [SERIAL]` serves the simulated
// cutter, with the stage travel of the real one, on the HID tree under ROOT,
// which the program finds through GELVARA_HID_ROOT, and writes
// ROOT/listening once its node takes connections; with SERIAL its setup
// block remembers the camera of that serial number (a set-up cutter). It
// ends with the test that started it.
//
// Its clock is the window layer's headless clock, moved on before each
// report by the real time that passed, sped up: the head's slow moves (a
// puck pressed in at a few centimetres a minute) pass in a journey's time,
// while the program waits for them as for the real cutter.
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cutters/veyra_camera.h"
#include "cutters/veyra_setup_block.h"
#include "platform/headless.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"

namespace {

constexpr int kSpeedUp = 20;

class SpedUpDevice : public VeyraReportHandler {
 public:
  explicit SpedUpDevice(VeyraReportHandler& device) : m_device(device) {}
  std::vector<VeyraReport> mOnReport(const VeyraReport& report) override {
    const auto now = std::chrono::steady_clock::now();
    const auto passed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_last).count() * kSpeedUp;
    m_last = now;
    m_owedUs += passed;
    const int64_t whole_ms = m_owedUs / 1000;
    m_owedUs -= whole_ms * 1000;
    if (whole_ms > 0) plat::headless::advance(uint32_t(whole_ms));
    return m_device.mOnReport(report);
  }

 private:
  VeyraReportHandler& m_device;
  std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
  int64_t m_owedUs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s ROOT [SERIAL]\n", argv[0]);
    return 2;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::string root = argv[1];
  plat::headless::install();
  veyra_sim::CVeyraCutterSim sim(veyra_sim::stage_travel_config());
  if (argc == 3) {
    VeyraCameraRecord camera;
    camera.serial = argv[2];
    camera.setpoint = kVeyraCoolingSetpoint;
    veyra_store_camera_record(camera, sim.mSetupBlock());
  }
  veyra_sim::SimulatorOnTheBus bus(sim);
  SpedUpDevice device(bus);
  try {
    return veyra_serve_hid_device(device, root, {VeyraBusEntry{}},
                                  [&] { std::ofstream(root + "/listening") << "listening\n"; });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
