// The second model's command layer over its real HID port, the simulated
// cutter behind the in-process bus: the port builds the reports the
// simulator takes, and reads the replies it gives, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cutters/comm_port.h"
#include "cutters/veyra_commands.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_setup_block.h"
#include "testing/recorded_alerts.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_link_fixture.h"
#include "testing/veyra_sim_bus.h"
#include "window/services/command_services.h"

namespace veyra_sim {
namespace {

struct CutterOnTheBus {
  CVeyraCutterSim sim;
  SimulatorOnTheBus handler{sim};
  VeyraInProcessDevice device{handler};
  RecordingHost host;
  CVeyraCommandLink link{host};
  CVeyraHIDCommPort* port = nullptr;  // owned by the link

  CutterOnTheBus() {
    host.sim = &sim;
    auto owned = std::make_unique<CVeyraHIDCommPort>(device.mBus());
    port = owned.get();
    EXPECT_EQ(port->mOpen(), kCommOk);
    link.mAttachPort(std::move(owned));
  }
};

class VeyraOverHid : public ::testing::Test {
 protected:
  void SetUp() override { app_set_commands(&alerts_); }
  void TearDown() override { app_set_commands(nullptr); }
  gvtest::RecordedAlerts alerts_;
};

TEST_F(VeyraOverHid, CommandsRepliesAndTheSetupBlockPassThroughTheHidPort) {
  CutterOnTheBus c;
  ASSERT_TRUE(c.port->mIsOpen());
  // Command lines: what the simulator received is what the layer sent.
  const std::size_t before = c.sim.mReceivedLines().size();
  c.link.mSendCommand("G1 X1.000 Y2.000");
  ASSERT_GT(c.sim.mReceivedLines().size(), before);
  EXPECT_EQ(c.sim.mReceivedLines().back(), "G1 X1.000 Y2.000");
  // A reply: the status page's message reaches the user as the layer
  // reads it through the port.
  c.sim.mRaise(10, false);
  EXPECT_NO_THROW(c.link.mPollMessages(true));
  EXPECT_EQ(alerts_.alerts, (std::vector<std::string>{"Cutter Warning|(10) The halogen lamp light sensor is not working"}));
  // The setup block: stored through the port, read back through its
  // not-ready replies.
  VeyraCameraRecord stored;
  stored.serial = "CAM-7";
  stored.setpoint = -5;
  stored.hot = {{10, 20}, {30, 40}};
  uint8_t block[kVeyraSetupBlockBytes];
  veyra_store_camera_record(stored, block);
  ASSERT_EQ(c.port->mWriteSetupBlock(block), kCommOk);
  EXPECT_EQ(std::memcmp(c.sim.mSetupBlock(), block, sizeof block), 0) << "the simulator stored other bytes";
  uint8_t read[kVeyraSetupBlockBytes] = {};
  ASSERT_EQ(c.port->mReadSetupBlock(read), kCommOk);
  const VeyraCameraRecord back = veyra_load_camera_record(read);
  EXPECT_EQ(back.serial, stored.serial);
  EXPECT_EQ(back.setpoint, stored.setpoint);
  EXPECT_EQ(back.hot, stored.hot);
  // Memory: the identifier the cutter keeps.
  constexpr const char* kIdentifier = "VY-CUT-042";
  std::memcpy(c.sim.mMemory() + kVeyraIdentifierAddress, kIdentifier, std::strlen(kIdentifier));
  EXPECT_EQ(c.link.mReadStoredIdentifier(), kIdentifier);
  EXPECT_EQ(c.sim.mMalformedReports(), 0) << "the port wrote reports the cutter does not take";
}

}  // namespace
}  // namespace veyra_sim
