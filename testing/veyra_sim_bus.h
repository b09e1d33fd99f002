// The simulated second-model cutter on the HID transport: each report the
// host writes goes into the simulator, and the input reports it then has
// ready come back, so that the real HID port talks to it byte for byte.
#pragma once
#include <vector>

#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"

namespace veyra_sim {

class SimulatorOnTheBus : public VeyraReportHandler {
 public:
  explicit SimulatorOnTheBus(CVeyraCutterSim& sim) : m_sim(sim) {}
  std::vector<VeyraReport> mOnReport(const VeyraReport& report) override {
    m_sim.mReceiveReport(report.data(), report.size());
    std::vector<VeyraReport> replies;
    VeyraReport reply(kReportBytes);
    while (m_sim.mTakeReport(reply.data())) replies.push_back(reply);
    return replies;
  }

 private:
  CVeyraCutterSim& m_sim;
};

}  // namespace veyra_sim
