// The simulated second-model cutter takes only the reports the cutter
// takes: a report id that fits the payload's length, a length within the
// limit, a known channel and the whole 320 bytes; what it refuses leaves
// its state as it was, so that a port writing wrong reports fails its tests.
#include "testing/veyra_cutter_sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless.h"

namespace veyra_sim {
namespace {

std::vector<uint8_t> report(uint8_t id, uint8_t channel, int length, uint8_t fill) {
  std::vector<uint8_t> bytes(kReportBytes, 0);
  bytes[0] = id;
  bytes[1] = channel;
  bytes[2] = uint8_t(length >> 8);
  bytes[3] = uint8_t(length);
  const int payload = length < kReportBytes - kPayloadOffset ? length : kReportBytes - kPayloadOffset;
  std::memset(bytes.data() + kPayloadOffset, fill, size_t(payload > 0 ? payload : 0));
  return bytes;
}

// A setup block store: the command, eight zero bytes, the block filled, a zero.
std::vector<uint8_t> store_report(uint8_t id, uint8_t fill) {
  constexpr int kStoreLength = 1 + kStoreBlockPadding + kVeyraSetupBlockBytes + 1;
  std::vector<uint8_t> bytes = report(id, kChannelDevice, kStoreLength, 0);
  bytes[kPayloadOffset] = kStoreBlock;
  std::memset(bytes.data() + kPayloadOffset + 1 + kStoreBlockPadding, fill, kVeyraSetupBlockBytes);
  return bytes;
}

TEST(VeyraCutterSim, OnlyTheCuttersReportsAreTaken) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool taken;
  } cases[] = {
      {"60 bytes of text with id 1", report(kShortReportId, kChannelText, 60, 'x'), true},
      {"61 bytes of text with id 5", report(kLongReportId, kChannelText, 61, 'x'), true},
      {"61 bytes with id 1", report(kShortReportId, kChannelText, 61, 'x'), false},
      {"60 bytes with id 5", report(kLongReportId, kChannelText, 60, 'x'), false},
      {"256 bytes", report(kLongReportId, kChannelText, 256, 'x'), false},
      {"the input report's id", report(kInputReportId, kChannelText, 10, 'x'), false},
      {"an unknown channel", report(kShortReportId, 3, 10, 'x'), false},
      {"a short report", std::vector<uint8_t>(64, 1), false},
      {"a setup block store with id 5", store_report(kLongReportId, 0x5A), true},
      {"a setup block store with id 1", store_report(kShortReportId, 0x5A), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVeyraCutterSim sim;
    sim.mReceiveReport(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(sim.mMalformedReports(), c.taken ? 0 : 1);
    const bool text = c.bytes.size() == size_t(kReportBytes) && c.bytes[1] == kChannelText;
    EXPECT_EQ(sim.mTextReports().size(), size_t(c.taken && text ? 1 : 0));
    const bool stored = sim.mSetupBlock()[0] == 0x5A;
    EXPECT_EQ(stored, c.taken && c.bytes[kPayloadOffset] == kStoreBlock);
  }
}

TEST(VeyraCutterSim, AReplyRequestIsAnsweredOnce) {
  CVeyraCutterSim sim;
  const std::vector<uint8_t> request = report(kShortReportId, kChannelReply, 0, 0);
  uint8_t reply[kReportBytes];
  EXPECT_FALSE(sim.mTakeReport(reply));
  sim.mReceiveReport(request.data(), request.size());
  ASSERT_TRUE(sim.mTakeReport(reply));
  EXPECT_EQ(reply[0], kInputReportId);
  const VeyraStatusPage page = veyra_decode_status_page(reply + kReplyOffset);
  EXPECT_EQ(page.free_bytes, Config{}.input_buffer_bytes);
  EXPECT_TRUE(page.mReady());
  EXPECT_FALSE(page.mBusy());
  EXPECT_FALSE(sim.mTakeReport(reply));
}

// A head held after its first deposit keeps the commands after it waiting,
// busy, until it is let go, and says so once.
TEST(VeyraCutterSim, AHeadHeldAfterADepositWaitsUntilItIsLetGo) {
  constexpr float kEjectZ = 2;
  constexpr uint32_t kLongEnoughMs = 60000;
  CVeyraCutterSim sim;
  bool released = false;
  int told = 0;
  DepositHold hold;
  hold.deposits = 1;
  hold.eject_z = kEjectZ;
  hold.released = [&] { return released; };
  hold.held = [&] { ++told; };
  sim.mHoldAfterDeposits(hold);
  // Down to the eject height, the syringe filled and emptied there, back up.
  const std::string lines = "G1 Z2 F600\rG1 A1\rG1 A0.5\rG1 Z0\r";
  std::vector<uint8_t> text = report(kShortReportId, kChannelText, int(lines.size()), 0);
  std::memcpy(text.data() + kPayloadOffset, lines.data(), lines.size());
  sim.mReceiveReport(text.data(), text.size());
  for (int i = 0; i < 3; ++i) {
    plat::headless::advance(kLongEnoughMs);
    EXPECT_FLOAT_EQ(sim.mZ(), kEjectZ) << "the head left the well while held";
    EXPECT_EQ(sim.mDeposits(), 1);
    EXPECT_TRUE(sim.mBusy());
  }
  EXPECT_EQ(told, 1);
  // Let go, the waiting move starts at once and runs its time.
  released = true;
  EXPECT_TRUE(sim.mBusy());
  plat::headless::advance(kLongEnoughMs);
  EXPECT_FLOAT_EQ(sim.mZ(), 0);
  EXPECT_FALSE(sim.mBusy());
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace veyra_sim
