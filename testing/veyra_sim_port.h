// A port on the simulated second-model cutter, in process: command text,
// device commands and reply requests go to the simulator as the 320-byte
// reports of the cutter's HID line, replies come back from its input
// reports. Writes can be made to fail (the device gone).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cutters/comm_port.h"
#include "cutters/veyra_setup_block.h"
#include "testing/veyra_cutter_sim.h"

namespace veyra_sim {

// Turns each port call into one fixed-size report for the simulator and fetches replies by asking
// for them. Text, device commands and reply requests all end in mWriteReport, which empties the
// simulator's queue first, so a reply must be read before the next write. The simulator is held by
// reference and must outlive the port.
class CSimPort : public CCommPort, public CVeyraSetupBlockSource {
 public:
  explicit CSimPort(CVeyraCutterSim& sim) : m_sim(sim) {}

  bool fail_writes = false;
  int writes_refused = 0;

  int mWrite(const uint8_t* bytes, int length) override { return mSendReport(kChannelText, length, bytes); }

  int mRead(uint8_t* buffer, int length, int* count) override {
    const uint8_t request[] = {kShortReportId, kChannelReply, 0, 0};
    uint8_t report[kReportBytes] = {};
    std::memcpy(report, request, sizeof request);
    // The result needs no check: a refused write has already drained the queue, so the take below
    // finds nothing and the read fails.
    mWriteReport(report);
    std::memset(report, 0, sizeof report);
    if (!m_sim.mTakeReport(report) || report[0] != kInputReportId) return kCommFailed;
    // A longer request is cut to one reply and still succeeds; count tells how much arrived.
    const int copied = std::min(length, kVeyraReplyBytes);
    std::memcpy(buffer, report + kReplyOffset, size_t(copied));
    if (count) *count = copied;
    return kCommOk;
  }

  int mReadMemory(uint32_t address, uint8_t* buffer, int length) override {
    // Refused before anything is sent; a length of exactly kVeyraReplyBytes is refused too.
    if (length >= kVeyraReplyBytes) return kCommFailed;
    // The address goes high byte first, its low 16 bits only: 0x1234 becomes 0x12, 0x34.
    const uint8_t command[] = {kReadMemory, uint8_t(address >> 8), uint8_t(address), uint8_t(length)};
    if (int code = mSendReport(kChannelDevice, int(sizeof command), command); code != kCommOk) return code;
    int count = 0;
    return mRead(buffer, length, &count);
  }

  int mWriteSetupBlock(const uint8_t* block) {
    // The command byte, zero padding, the block, then one zero byte.
    uint8_t payload[1 + kStoreBlockPadding + kVeyraSetupBlockBytes + 1] = {kStoreBlock};
    std::memcpy(payload + 1 + kStoreBlockPadding, block, kVeyraSetupBlockBytes);
    return mSendReport(kChannelDevice, int(sizeof payload), payload);
  }
  int mReadSetupBlock(uint8_t* block) { return veyra_read_setup_block(*this, block); }

  // ---- the block's pieces ----
  int mAskPiece(int index) override {
    const uint8_t command[] = {kPreparePiece, uint8_t(index)};
    return mSendReport(kChannelDevice, int(sizeof command), command);
  }
  int mPieceReceived() override {
    const uint8_t command[] = {kPieceReceived, 1};
    return mSendReport(kChannelDevice, int(sizeof command), command);
  }
  int mReadReply(uint8_t* reply) override {
    int count = 0;
    return mRead(reply, kVeyraReplyBytes, &count);
  }

 private:
  static constexpr int kTooLong = 22;

  int mSendReport(uint8_t channel, int length, const uint8_t* data) {
    if (length > kPayloadMax) return kTooLong;
    uint8_t report[kReportBytes] = {};
    report[0] = length <= kShortPayloadMax ? kShortReportId : kLongReportId;
    report[1] = channel;
    // The length is big-endian, so 260 is sent as 1, 4.
    report[2] = uint8_t(length >> 8);
    report[3] = uint8_t(length);
    std::memcpy(report + kPayloadOffset, data, size_t(length));
    return mWriteReport(report);
  }

  int mWriteReport(const uint8_t* report) {
    uint8_t stale[kReportBytes];
    // Unread replies are dropped even when the write is then refused; otherwise mRead could return
    // the answer to an earlier request.
    while (m_sim.mTakeReport(stale)) {
    }
    if (fail_writes) {
      ++writes_refused;
      return kCommFailed;
    }
    m_sim.mReceiveReport(report, kReportBytes);
    return kCommOk;
  }

  CVeyraCutterSim& m_sim;
};

}  // namespace veyra_sim
