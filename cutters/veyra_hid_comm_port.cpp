/*
 * Exchanges fixed-size reports with a USB HID cutter, framing text and device commands on the way
 * out and unpacking replies on the way in. mOpen has to find and open a device first; without one
 * nothing is sent. Outgoing data passes through mSendReport, which builds the report, then
 * mWriteReport, which discards unread input before writing. Replies come only through mRead, which
 * sends a reply request and then waits, so a command with an answer is a send followed by mRead.
 * The setup block is read by a separate routine that drives the port through VeyraHidSetupSource.
 */
#include "cutters/veyra_hid_comm_port.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cutters/cutter_clock.h"
#include "cutters/veyra_setup_block.h"
#include "platform/debug_output.h"
#include "platform/message_queue.h"

namespace {

using Report = std::array<uint8_t, CVeyraHIDCommPort::kReportBytes>;

// Device commands (channel 0).
constexpr uint8_t kReadMemoryCommand = 2;
constexpr uint8_t kPrepareChunkCommand = 0xF7;
constexpr uint8_t kChunkReceivedCommand = 0xF6;
constexpr uint8_t kChunkReceivedArgument = 1;
constexpr uint8_t kStoreBlockCommand = 0xF8;
// The store command: the command byte, eight zero bytes, the block, a zero.
constexpr int kStoreBlockLeadBytes = 9;
// 9 + 240 + 1 = 250 bytes, which fits the 255 a long report carries.
constexpr int kStoreBlockPayloadBytes = kStoreBlockLeadBytes + CVeyraHIDCommPort::kSetupBlockBytes + 1;
constexpr int kByteBits = 8;
constexpr uint32_t kByteMask = 0xFF;

// Gives an absolute time on the same clock that kCutterClock hands to the link, so the deadline
// and the link's waiting are measured alike.
uint64_t deadline_after(int ms) { return cutter_now_ms() + cutter_scaled_ms(ms); }
void nap_ms(uint32_t ms) { plat::sleepFor(ms); }
const plat::HidClock kCutterClock{&cutter_now_ms, &nap_ms};

}  // namespace

CVeyraHIDCommPort::CVeyraHIDCommPort() : CVeyraHIDCommPort(plat::HidrawBus::sSystem()) {}

CVeyraHIDCommPort::CVeyraHIDCommPort(std::unique_ptr<plat::HidBus> bus) : m_bus(std::move(bus)) {}

CVeyraHIDCommPort::~CVeyraHIDCommPort() = default;

int CVeyraHIDCommPort::mOpen() {
  mClose();
  std::vector<plat::HidDeviceEntry> devices;
  if (!m_bus || !m_bus->mListDevices(&devices)) return kCommFailed;
  for (const plat::HidDeviceEntry& d : devices) {
    if (d.vendor != kVendorId || d.product != kProductId) continue;
    // The scan goes on after a device has opened so that further cutters are logged; one that
    // fails to open leaves m_link empty and the next match is tried.
    if (m_link) {
      plat::debugOutput(("Spot cutter: a second cutter on the bus (" + d.node + ") is not used.\n").c_str());
      continue;
    }
    m_link = m_bus->mOpen(d);
    if (!m_link) {
      plat::debugOutput(("Spot cutter: " + d.node + " does not open for reading and writing.\n").c_str());
      continue;
    }
    m_serial = d.serial;
    plat::debugOutput(("Spot cutter: using " + d.node + ".\n").c_str());
  }
  return m_link ? int(kCommOk) : int(kCommNoDevice);
}

void CVeyraHIDCommPort::mClose() {
  m_link.reset();
  m_serial.clear();
}

// Takes one pending report and drops it; the deadline is the present moment, so it is not meant to
// wait for more. m_link is used unchecked, so the caller tests it first.
bool CVeyraHIDCommPort::mDrainInput() {
  Report scratch{};
  std::size_t count = 0;
  return m_link->mReadReport(scratch.data(), scratch.size(), &count, cutter_now_ms(), kCutterClock) ==
         plat::HidStatus::Ok;
}

int CVeyraHIDCommPort::mWriteReport(const uint8_t* report) {
  if (!m_link) return kCommFailed;
  // Without emptying the input, a late reply to an earlier request could be read as the answer to
  // this one.
  while (mDrainInput()) {
  }
  const plat::HidStatus status =
      m_link->mWriteReport(report, kReportBytes, deadline_after(kWriteTimeoutMs), kCutterClock);
  return status == plat::HidStatus::Ok ? kCommOk : kCommFailed;
}

int CVeyraHIDCommPort::mSendReport(uint8_t channel, int length, const uint8_t* data) {
  if (length < 0 || length > kLongPayloadBytes) return kCommTooLong;
  Report report{};
  // 60 payload bytes still take the short id and 61 the long one; 320 bytes are written either
  // way, zero-filled after the payload.
  report[0] = length <= kShortPayloadBytes ? kShortReportId : kLongReportId;
  report[1] = channel;
  // The length goes high byte first: 250 becomes 0x00, 0xFA.
  report[2] = uint8_t(uint32_t(length) >> kByteBits);
  report[3] = uint8_t(uint32_t(length) & kByteMask);
  if (length > 0) std::memcpy(report.data() + kPayloadOffset, data, std::size_t(length));
  return mWriteReport(report.data());
}

int CVeyraHIDCommPort::mWrite(const uint8_t* text, int length) { return mSendReport(kChannelText, length, text); }

int CVeyraHIDCommPort::mRead(uint8_t* buffer, int length, int* count) {
  if (count) *count = 0;
  if (!m_link) return kCommFailed;
  mSendReport(kChannelReplyRequest, 0, nullptr);  // a lost request shows as a missing reply
  Report reply{};
  std::size_t got = 0;
  if (m_link->mReadReport(reply.data(), reply.size(), &got, deadline_after(kReplyTimeoutMs), kCutterClock) !=
      plat::HidStatus::Ok)
    return kCommFailed;
  if (got == 0 || reply[0] != kInputReportId) return kCommFailed;
  // A length of 100 gives 64 bytes and a negative one none; count reports what was copied.
  const int copied = std::clamp(length, 0, kReplyBytes);
  std::memcpy(buffer, reply.data() + kReplyOffset, std::size_t(copied));
  if (count) *count = copied;
  return kCommOk;
}

int CVeyraHIDCommPort::mReadMemory(uint32_t address, uint8_t* buffer, int count) {
  if (!m_link || count < 0 || count >= kReplyBytes) return kCommFailed;
  // Address 0x1234 goes out as 0x12, 0x34; bits above the low 16 are dropped.
  const uint8_t command[] = {kReadMemoryCommand, uint8_t((address >> kByteBits) & kByteMask),
                             uint8_t(address & kByteMask), uint8_t(count)};
  if (const int sent = mSendReport(kChannelDevice, int(sizeof command), command); sent != kCommOk) return sent;
  int scratch = 0;
  return mRead(buffer, count, &scratch);
}

int CVeyraHIDCommPort::mWriteSetupBlock(const uint8_t* block) {
  // The zero fill supplies bytes 1 to 8 and the last one, 249; the block lies between them at 9 to
  // 248.
  uint8_t payload[kStoreBlockPayloadBytes] = {};
  payload[0] = kStoreBlockCommand;
  std::memcpy(payload + kStoreBlockLeadBytes, block, kSetupBlockBytes);
  return mSendReport(kChannelDevice, kStoreBlockPayloadBytes, payload);
}

// The port's side of reading the setup block: the pieces asked for and
// acknowledged on the device channel, each reply read as one.
class VeyraHidSetupSource : public CVeyraSetupBlockSource {
 public:
  explicit VeyraHidSetupSource(CVeyraHIDCommPort& port) : m_port(port) {}
  int mAskPiece(int index) override {
    const uint8_t prepare[] = {kPrepareChunkCommand, uint8_t(index)};
    return m_port.mSendReport(CVeyraHIDCommPort::kChannelDevice, int(sizeof prepare), prepare);
  }
  int mPieceReceived() override {
    const uint8_t received[] = {kChunkReceivedCommand, kChunkReceivedArgument};
    return m_port.mSendReport(CVeyraHIDCommPort::kChannelDevice, int(sizeof received), received);
  }
  int mReadReply(uint8_t* reply) override {
    int count = 0;
    return m_port.mRead(reply, CVeyraHIDCommPort::kReplyBytes, &count);
  }

 private:
  CVeyraHIDCommPort& m_port;
};

// The port and the setup block reader each keep their own sizes, so changing one stops the build
// until the other follows. The block is 240 / 60 = 4 pieces.
static_assert(CVeyraHIDCommPort::kReplyBytes == kVeyraReplyBytes &&
                  CVeyraHIDCommPort::kSetupChunkBytes == kVeyraSetupPieceBytes &&
                  CVeyraHIDCommPort::kSetupChunks == kVeyraSetupPieces &&
                  CVeyraHIDCommPort::kMaxChunkAsks == kVeyraPieceAsksMax,
              "the port reads the setup block the command layer describes");

int CVeyraHIDCommPort::mReadSetupBlock(uint8_t* block) {
  VeyraHidSetupSource source(*this);
  return veyra_read_setup_block(source, block);
}

int CVeyraHIDCommPort::mGetSerialNumber(char* buffer, int length) {
  if (!m_link || !buffer || length <= 0) return kCommFailed;
  // One byte is kept for the closing zero: a length of 8 holds at most 7 characters.
  const std::size_t n = std::min(m_serial.size(), std::size_t(length - 1));
  std::memcpy(buffer, m_serial.data(), n);
  buffer[n] = '\0';
  return kCommOk;
}
