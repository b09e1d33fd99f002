// A second-model cutter connected to the simulated cutter behind its real
// HID port on the in-process bus, its prompts answered (the attention alert
// with Ready, no retry): what the service tests drive.
#pragma once
#include <memory>
#include <string>
#include <utility>

#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"

namespace veyra_sim {

struct SimulatedCutter {
  explicit SimulatedCutter(Config config = stage_travel_config()) : sim{std::move(config)} {}

  CVeyraCutterSim sim;
  SimulatorOnTheBus handler{sim};
  VeyraInProcessDevice device{handler};

  std::unique_ptr<CVeyraSpotCutter> make(int model = CSpotCutterTypes::kModelStrenixGelHead) {
    auto cutter = std::make_unique<CVeyraSpotCutter>(model, false, true, false);
    VeyraCutterPrompts& p = cutter->mPrompts();
    p.make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device.mBus()); };
    p.attention = [](const std::string&, Gvrwin*) { return true; };
    p.retry = [](const std::string&) { return false; };
    p.load_plates = [](const VeyraCarrier&, Gvrwin*) { return true; };
    cutter->mConnect(false, true);
    return cutter;
  }
};

}  // namespace veyra_sim
