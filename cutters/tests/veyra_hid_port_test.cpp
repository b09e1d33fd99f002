// The second model's HID port against a simulated device: the reports it
// writes byte for byte (ids, channels, lengths, the padding), what it
// refuses before touching the device, replies copied to the caller's room,
// input left from an earlier exchange dropped before a request, the setup
// block through replies that are not ready yet, and the device found on the
// bus, gone and back, or no longer taking reports. The device runs in
// process and as a child process on a sysfs tree of its own.
#include "cutters/veyra_hid_comm_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "platform/hid_device.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/veyra_hid_transport.h"

namespace {

using Port = CVeyraHIDCommPort;
constexpr int kBlock = Port::kSetupBlockBytes;
// A time scale that makes the port's 2000 ms write time-out 20 ms.
constexpr const char* kShortWaits = "0.01";

// A small device: answers each reply request with a status page, the
// memory asked for, or the setup-block chunk prepared (not ready for the
// first notReadyAsks requests of each chunk); stores the block it is sent.
class SmallDevice : public VeyraReportHandler {
 public:
  // Counted afresh for each chunk, because the prepare command sets m_asks back to 0.
  int notReadyAsks = 0;
  bool alwaysNotReady = false;
  // The first byte of each reply. Tests set another id to make the port refuse the reply.
  uint8_t replyId = Port::kInputReportId;
  // Command text answered with an input report nobody asked for.
  bool chattyText = false;
  // The store command fills this and the chunk replies are cut from it, so a round trip compares
  // what the device really received.
  std::array<uint8_t, kBlock> block{};

  // The 64 status bytes run from 0xA0 to 0xDF, so they never equal the 0xEE that tests fill their
  // buffers with.
  static uint8_t statusByte(int i) { return uint8_t(0xA0 + i); }
  // Neighbouring addresses differ by 7, so a reply shifted by one byte is noticed. So is a swapped
  // address: 0x01FF gives 0xFC, but 0xFF01 gives 0x0A.
  static uint8_t memoryByte(uint32_t address) { return uint8_t(address * 7 + 3); }

  // An exchange takes two steps. A device-channel command chooses what the next reply will hold
  // and returns nothing; a reply request then fetches it through answer(). Commands and channels
  // not known here are ignored without a reply.
  std::vector<VeyraReport> mOnReport(const VeyraReport& r) override {
    // The payload length is stored high byte first: 250 bytes arrive as 0, 0xFA.
    const int length = r[2] << 8 | r[3];
    const uint8_t* payload = r.data() + Port::kPayloadOffset;
    switch (r[1]) {
      case Port::kChannelText:
        // These bytes count up from 0, so a stale report cannot be mistaken for a status page,
        // which starts at 0xA0.
        if (chattyText) return {reply([](int i) { return uint8_t(i); })};
        return {};
      case Port::kChannelDevice:
        if (payload[0] == 2 && length == 4) {
          m_next = Next::Memory;
          // The address is sent high byte first: 0x12, 0x34 becomes 0x1234.
          m_address = uint32_t(payload[1] << 8 | payload[2]);
        } else if (payload[0] == 0xF7 && length == 2) {
          m_next = Next::Chunk;
          m_chunk = payload[1];
          m_asks = 0;
        } else if (payload[0] == 0xF6) {
          // Ends a chunk read: replies are status pages again. Until this or another command
          // arrives, each ask is answered with the same chunk.
          m_next = Next::Status;
        } else if (payload[0] == 0xF8 && length == 250) {
          // The block starts after the command byte and eight bytes of padding, hence 9.
          std::memcpy(block.data(), payload + 9, kBlock);
        }
        return {};
      case Port::kChannelReplyRequest: return {answer()};
      default: return {};
    }
  }

 private:
  enum class Next { Status, Memory, Chunk };
  // Builds a whole report, zero except for the id and the kReplyBytes bytes taken from the
  // function, so each kind of answer needs to supply only its own bytes.
  VeyraReport reply(const std::function<uint8_t(int)>& byte) const {
    VeyraReport r(Port::kReportBytes, 0);
    r[0] = replyId;
    for (int i = 0; i < Port::kReplyBytes; ++i) r[std::size_t(Port::kReplyOffset + i)] = byte(i);
    return r;
  }
  VeyraReport answer() {
    switch (m_next) {
      case Next::Memory:
        // Memory is answered once and the device then falls back to status pages, whereas a chunk
        // stays selected so that it can be asked for repeatedly.
        m_next = Next::Status;
        return reply([&](int i) { return memoryByte(m_address + uint32_t(i)); });
      case Next::Chunk: {
        // The counter is compared before it is raised. With notReadyAsks at 1, the first ask
        // compares 0 and is not ready, and the second compares 1 and is.
        const bool ready = !alwaysNotReady && m_asks++ >= notReadyAsks;
        return reply([&](int i) {
          // The last byte of the reply is the ready flag, with 0 for ready. The block bytes are
          // filled in either way, so the flag alone tells the port whether to accept them.
          if (i == Port::kReplyBytes - 1) return ready ? uint8_t(0) : Port::kChunkNotReady;
          return i < Port::kSetupChunkBytes ? block[std::size_t(m_chunk * Port::kSetupChunkBytes + i)] : uint8_t(0);
        });
      }
      default: return reply(statusByte);
    }
  }
  Next m_next = Next::Status;
  uint32_t m_address = 0;
  int m_chunk = 0;
  int m_asks = 0;
};

// The rest of the report stays zero, so comparing whole reports also checks the padding. The
// payload must fit behind kPayloadOffset, since the copy has no check of its own.
VeyraReport expected_report(uint8_t id, uint8_t channel, std::vector<uint8_t> payload) {
  VeyraReport r(Port::kReportBytes, 0);
  r[0] = id;
  r[1] = channel;
  r[2] = uint8_t(payload.size() >> 8);
  r[3] = uint8_t(payload.size() & 0xFF);
  std::copy(payload.begin(), payload.end(), r.begin() + Port::kPayloadOffset);
  return r;
}

// Consecutive values make a shifted, cut or reordered copy visible. They wrap from 255 to 0.
std::vector<uint8_t> counting(int n, int from = 0) {
  std::vector<uint8_t> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), uint8_t(from));
  return v;
}

// Ids and channels in the expected reports are plain numbers, not the port's constants, so a
// changed constant shows up as a mismatch.
const VeyraReport kReplyRequest = expected_report(1, 2, {});

struct InProcess {
  // The order of the members matters: the device refers to the handler and the port is opened on
  // the device's bus, so each is built before its user and destroyed after it.
  SmallDevice handler;
  VeyraInProcessDevice device{handler};
  Port port{device.mBus()};
  // gtest's ASSERT macros cannot be used in a constructor, so a failed open is recorded and the
  // test body still runs.
  InProcess() { EXPECT_EQ(port.mOpen(), kCommOk); }
};

// ---------------------------------------------------------------------------

struct ReportCase {
  const char* name;
  // Called twice for each case, on an in-process device and then on a child process, so it must
  // not depend on an earlier call.
  std::function<int(Port&)> call;
  int result;
  std::vector<VeyraReport> reports;  // what the device received, in order
};

// The 250 bytes are the command, eight zeros, the block from offset 9, and a zero at the end. It
// is built separately from the port so that the two layouts are checked against each other.
std::vector<uint8_t> block_payload() {
  std::vector<uint8_t> p(250, 0);
  p[0] = 0xF8;
  const std::vector<uint8_t> block = counting(kBlock, 5);
  std::copy(block.begin(), block.end(), p.begin() + 9);
  return p;
}

// The length picks the report id: up to 60 bytes go out with id 1, and 61 to 255 with id 5. The
// cases sit on both sides of each limit, and the refused ones expect an empty list because nothing
// may reach the device.
TEST(VeyraHidPort, ReportsWrittenTable) {
  const std::vector<uint8_t> text60 = counting(60, 1), text61 = counting(61, 1), text255 = counting(255, 1);
  const std::vector<uint8_t> blockBytes = counting(kBlock, 5);
  const ReportCase cases[] = {
      {"60-byte text: id 1", [&](Port& p) { return p.mWrite(text60.data(), 60); }, kCommOk,
       {expected_report(1, 1, text60)}},
      {"61-byte text: id 5", [&](Port& p) { return p.mWrite(text61.data(), 61); }, kCommOk,
       {expected_report(5, 1, text61)}},
      {"255-byte text: id 5", [&](Port& p) { return p.mWrite(text255.data(), 255); }, kCommOk,
       {expected_report(5, 1, text255)}},
      {"256-byte text refused", [&](Port& p) { return p.mWrite(counting(256).data(), 256); }, kCommTooLong, {}},
      {"reply request 1, 2, 0, 0",
       [](Port& p) {
         uint8_t b[64];
         return p.mRead(b, 64, nullptr);
       },
       kCommOk, {kReplyRequest}},
      {"memory read at 0x1234",
       [](Port& p) {
         uint8_t b[64];
         return p.mReadMemory(0x1234, b, 10);
       },
       kCommOk, {expected_report(1, 0, {2, 0x12, 0x34, 10}), kReplyRequest}},
      {"memory read of 64 refused",
       [](Port& p) {
         uint8_t b[64];
         // 64 is one more than a memory read may ask for; 63 is accepted in the memory test below.
         return p.mReadMemory(0, b, 64);
       },
       kCommFailed, {}},
      {"setup block: id 5, 250 bytes", [&](Port& p) { return p.mWriteSetupBlock(blockBytes.data()); }, kCommOk,
       {expected_report(5, 0, block_payload())}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      InProcess d;
      EXPECT_EQ(c.call(d.port), c.result);
      EXPECT_EQ(d.device.mReceived(), c.reports);
    }
    // The same bytes through the socket of a device process: one message a
    // report, nothing cut or joined.
    TempDir root("hid");
    // The variable has to be set before the port opens, because a port built without a bus finds
    // its devices through it.
    ScopedEnv hidRoot("GELVARA_HID_ROOT", root.root());
    SmallDevice handler;
    VeyraHidDeviceProcess device(handler, root.root());
    Port port;
    ASSERT_EQ(port.mOpen(), kCommOk);
    EXPECT_EQ(c.call(port), c.result);
    uint8_t sync[64];
    ASSERT_EQ(port.mRead(sync, 64, nullptr), kCommOk);  // every earlier report has been taken
    std::vector<VeyraReport> got = device.mReceived();
    // back() and pop_back() need an element, so an empty list has to stop the test here.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), kReplyRequest);
    // The request made by the synchronising read is not part of the case. For a refused call it is
    // the sole report, so removing it leaves the expected empty list.
    got.pop_back();
    EXPECT_EQ(got, c.reports);
  }
}

TEST(VeyraHidPort, ReplyCopiesWhatFitsTheRoom) {
  struct Case {
    int length;
    int copied;
  };
  for (const Case c : {Case{100, 64}, Case{64, 64}, Case{10, 10}, Case{0, 0}}) {
    SCOPED_TRACE(c.length);
    InProcess d;
    // The buffer is larger than any reply, so a copy past the room shows as a lost 0xEE. With a
    // length of 100, 64 bytes are copied and bytes 64 to 127 must stay as they were.
    std::vector<uint8_t> buffer(128, 0xEE);
    // Starting at -1 shows that the port itself sets the count, even when it copies 0 bytes.
    int count = -1;
    ASSERT_EQ(d.port.mRead(buffer.data(), c.length, &count), kCommOk);
    EXPECT_EQ(count, c.copied);
    for (int i = 0; i < 128; ++i)
      EXPECT_EQ(buffer[std::size_t(i)], i < c.copied ? SmallDevice::statusByte(i) : 0xEE) << i;
  }
}

TEST(VeyraHidPort, ReplyOfAnotherIdIsRefusedAndNothingCopied) {
  InProcess d;
  d.handler.replyId = 3;
  std::vector<uint8_t> buffer(64, 0xEE);
  int count = -1;
  EXPECT_EQ(d.port.mRead(buffer.data(), 64, &count), kCommFailed);
  // A refused reply still sets the count, so a caller that looks only at the count does not use
  // old bytes.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xEE));
}

TEST(VeyraHidPort, InputLeftOverIsDroppedBeforeTheNextRequest) {
  InProcess d;
  d.handler.chattyText = true;
  const uint8_t text[] = "M X1.000";
  ASSERT_EQ(d.port.mWrite(text, 8), kCommOk);
  // A second stale report is left waiting, because a port that dropped just one before its request
  // would pass with a single write.
  ASSERT_EQ(d.port.mWrite(text, 8), kCommOk);
  uint8_t buffer[64] = {};
  ASSERT_EQ(d.port.mRead(buffer, 64, nullptr), kCommOk);
  EXPECT_EQ(buffer[0], SmallDevice::statusByte(0));  // the status page, not the stale report
  EXPECT_EQ(buffer[63], SmallDevice::statusByte(63));
}

TEST(VeyraHidPort, MemoryComesBackFromTheAddressAsked) {
  InProcess d;
  uint8_t buffer[64] = {};
  // The two address bytes differ, so sending them in the wrong order would return other values.
  ASSERT_EQ(d.port.mReadMemory(0x01FF, buffer, 63), kCommOk);
  for (int i = 0; i < 63; ++i) EXPECT_EQ(buffer[i], SmallDevice::memoryByte(0x01FF + uint32_t(i))) << i;
}

TEST(VeyraHidPort, SetupBlockRoundTripsThroughRepliesNotReady) {
  // Reports expected are 1 + 4 * (n + 3): 13 when chunks are ready at once, 17 after one reply
  // that is not ready, and 209 after 49.
  for (int notReady : {0, 1, 49}) {
    SCOPED_TRACE(notReady);
    InProcess d;
    d.handler.notReadyAsks = notReady;
    const std::vector<uint8_t> written = counting(kBlock, 9);
    ASSERT_EQ(d.port.mWriteSetupBlock(written.data()), kCommOk);
    std::vector<uint8_t> read(kBlock, 0);
    ASSERT_EQ(d.port.mReadSetupBlock(read.data()), kCommOk);
    EXPECT_EQ(read, written);
    // The store, then each chunk: prepare, the asks not ready, the ready
    // one, received (49 not ready is the last count that passes).
    EXPECT_EQ(d.device.mReceived().size(), 1u + 4u * (std::size_t(notReady) + 3u));
    // Index 0 is the store, so the read begins at index 1 by preparing chunk 0.
    EXPECT_EQ(d.device.mReceived()[1], expected_report(1, 0, {0xF7, 0}));
    // The last chunk has to be closed as well; otherwise the device would go on answering with
    // that chunk instead of its status page.
    EXPECT_EQ(d.device.mReceived().back(), expected_report(1, 0, {0xF6, 1}));
  }
}

TEST(VeyraHidPort, SetupBlockNeverReadyOrUnansweredFails) {
  {
    InProcess d;
    d.handler.alwaysNotReady = true;
    std::vector<uint8_t> read(kBlock, 0);
    EXPECT_EQ(d.port.mReadSetupBlock(read.data()), kCommFailed);
    const auto& got = d.device.mReceived();
    // All the asks belong to the first chunk: once they are used up the read fails and does not go
    // on to the next one. The closing command is not sent for a chunk that was never received.
    EXPECT_EQ(std::count(got.begin(), got.end(), kReplyRequest), Port::kMaxChunkAsks);
    EXPECT_EQ(std::count(got.begin(), got.end(), expected_report(1, 0, {0xF6, 1})), 0);
  }
  {
    InProcess d;
    d.handler.replyId = 0;  // a reply the port refuses
    std::vector<uint8_t> read(kBlock, 0);
    EXPECT_EQ(d.port.mReadSetupBlock(read.data()), kCommFailed);
    // A reply with the wrong id ends the read at once, unlike a chunk that is not ready, which is
    // asked for again.
    EXPECT_EQ(d.device.mReceived().size(), 2u);  // the first chunk's prepare and one ask
  }
}

TEST(VeyraHidPort, ClosedPortOrNoDevice) {
  struct Case {
    const char* name;
    std::vector<VeyraBusEntry> entries;
  };
  // The two non-empty cases each have one of the two ids right, so a port that compared only the
  // vendor or only the product would open the wrong device.
  const Case cases[] = {
      {"empty bus", {}},
      {"other product", {VeyraBusEntry{"hidraw0", "S", 0x0614, 0x041C}}},
      {"other vendor", {VeyraBusEntry{"hidraw0", "S", 0x0615, 0x041B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallDevice handler;
    VeyraInProcessDevice device(handler);
    Port port(device.mBus(c.entries));
    EXPECT_EQ(port.mOpen(), kCommNoDevice);
    EXPECT_FALSE(port.mIsOpen());
    uint8_t buffer[64] = {};
    // Filled beforehand to show that a failed call leaves the caller's text alone.
    char serial[16] = "unchanged";
    EXPECT_EQ(port.mWrite(buffer, 4), kCommFailed);
    EXPECT_EQ(port.mRead(buffer, 64, nullptr), kCommFailed);
    EXPECT_EQ(port.mReadMemory(0, buffer, 4), kCommFailed);
    EXPECT_EQ(port.mGetSerialNumber(serial, 16), kCommFailed);
    EXPECT_STREQ(serial, "unchanged");
    EXPECT_TRUE(device.mReceived().empty());
  }
}

TEST(VeyraHidPort, SerialNumberIsCutToTheRoom) {
  InProcess d;
  // The room includes the terminating zero, so 6 bytes hold the five characters VEY-0.
  char serial[6] = {};
  ASSERT_EQ(d.port.mGetSerialNumber(serial, 6), kCommOk);
  EXPECT_STREQ(serial, "VEY-0");
  char whole[32] = {};
  ASSERT_EQ(d.port.mGetSerialNumber(whole, 32), kCommOk);
  EXPECT_STREQ(whole, "VEY-0001");
}

TEST(VeyraHidPort, DeviceGoneInProcessStaysGoneForTheOldLink) {
  InProcess d;
  d.device.mUnplug();
  uint8_t buffer[64] = {};
  EXPECT_EQ(d.port.mRead(buffer, 64, nullptr), kCommFailed);
  d.device.mPlug();
  EXPECT_EQ(d.port.mRead(buffer, 64, nullptr), kCommFailed) << "the old link is dead";
  // Plugging the device in again does not revive the link made by the first open. Opening again
  // makes a new one, with no close needed in between.
  ASSERT_EQ(d.port.mOpen(), kCommOk);
  EXPECT_EQ(d.port.mRead(buffer, 64, nullptr), kCommOk);
}

TEST(VeyraHidPort, DeviceThatStopsTakingReportsTimesOut) {
  InProcess d;
  d.device.mStopTaking();
  const uint8_t text[] = "Z";
  EXPECT_EQ(d.port.mWrite(text, 1), kCommFailed);
  // The failed write must not have delivered its report, or a caller that repeats it would send
  // the text twice.
  EXPECT_TRUE(d.device.mReceived().empty());
}

// ---------------------------------------------------------------------------
// The device as a child process on its own tree, found through
// GELVARA_HID_ROOT as a real one is found under /sys and /dev.

struct OnTree {
  TempDir root{"hid"};
  SmallDevice handler;
  // Declared after root because it takes the directory's path, which must exist by then.
  ScopedEnv hidRoot{"GELVARA_HID_ROOT", root.root()};
};

TEST(VeyraHidPort, ChildDeviceOnTheTreeExchangesReports) {
  OnTree t;
  // Two replies that are not ready for each chunk make the repeated asking cross the process
  // boundary too.
  t.handler.notReadyAsks = 2;
  VeyraHidDeviceProcess device(t.handler, t.root.root());
  Port port;
  ASSERT_EQ(port.mOpen(), kCommOk);
  const std::vector<uint8_t> text = counting(61, 1);
  ASSERT_EQ(port.mWrite(text.data(), 61), kCommOk);
  std::vector<uint8_t> written = counting(kBlock, 3);
  ASSERT_EQ(port.mWriteSetupBlock(written.data()), kCommOk);
  std::vector<uint8_t> read(kBlock, 0);
  ASSERT_EQ(port.mReadSetupBlock(read.data()), kCommOk);
  EXPECT_EQ(read, written);
  uint8_t buffer[100] = {};
  int count = 0;
  ASSERT_EQ(port.mRead(buffer, 100, &count), kCommOk);
  EXPECT_EQ(count, 64);
  EXPECT_EQ(buffer[0], SmallDevice::statusByte(0));
  const std::vector<VeyraReport> got = device.mReceived();
  // The next line reads got[0], so a short list has to stop the test. The read just above has been
  // answered, so the earlier reports have already been taken.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], expected_report(5, 1, text));
  for (const VeyraReport& r : got) EXPECT_EQ(r.size(), std::size_t(Port::kReportBytes));
  char serial[32] = {};
  ASSERT_EQ(port.mGetSerialNumber(serial, 32), kCommOk);
  EXPECT_STREQ(serial, "VEY-0001");
}

// First by name means by the number in it: hidraw2 comes before hidraw10, although a plain string
// comparison would put hidraw10 first. The log must name the cutter passed over, but not hidraw3,
// whose vendor id differs.
TEST(VeyraHidPort, TwoCuttersOnTheBusTheFirstByNameIsUsedAndLogged) {
  OnTree t;
  VeyraHidDeviceProcess device(t.handler, t.root.root(),
                               {VeyraBusEntry{"hidraw10", "TEN"}, VeyraBusEntry{"hidraw3", "OTHER", 0x1234, 0x041B},
                                VeyraBusEntry{"hidraw2", "TWO"}});
  // The capture must be running before mOpen, since the message about the second cutter is written
  // while the port looks for devices.
  plat::startDebugCapture();
  Port port;
  ASSERT_EQ(port.mOpen(), kCommOk);
  const std::string log = plat::debugCaptured();
  plat::stopDebugCapture();
  char serial[32] = {};
  ASSERT_EQ(port.mGetSerialNumber(serial, 32), kCommOk);
  EXPECT_STREQ(serial, "TWO");
  EXPECT_NE(log.find("hidraw10"), std::string::npos) << log;
  EXPECT_EQ(log.find("hidraw3"), std::string::npos) << log;
  uint8_t buffer[64] = {};
  ASSERT_EQ(port.mRead(buffer, 64, nullptr), kCommOk);
  // One read is one report. Fetching the serial number sends none, or the count would be higher.
  EXPECT_EQ(device.mReceived("hidraw2").size(), 1u);
  EXPECT_TRUE(device.mReceived("hidraw10").empty());
}

TEST(VeyraHidPort, DeviceGoneFailsAndComesBack) {
  OnTree t;
  VeyraHidDeviceProcess device(t.handler, t.root.root());
  Port port;
  ASSERT_EQ(port.mOpen(), kCommOk);
  device.mUnplug();
  uint8_t buffer[64] = {};
  EXPECT_EQ(port.mWrite(buffer, 4), kCommFailed);
  EXPECT_EQ(port.mRead(buffer, 64, nullptr), kCommFailed);
  // With its device off the bus, opening reports kCommNoDevice, while using the old link reports
  // kCommFailed. Callers can tell an absent device from a broken exchange.
  EXPECT_EQ(port.mOpen(), kCommNoDevice);
  device.mPlug();
  ASSERT_EQ(port.mOpen(), kCommOk);
  ASSERT_EQ(port.mRead(buffer, 64, nullptr), kCommOk);
  EXPECT_EQ(buffer[1], SmallDevice::statusByte(1));
}

TEST(VeyraHidPort, WritesToADeviceThatStopsReadingTimeOut) {
  OnTree t;
  // Without the shorter scale, the write that finally fails would wait the full 2000 ms.
  ScopedEnv scale("GELVARA_CUTTER_TIME_SCALE", kShortWaits);
  // The device process reads this many reports and then stops, so at least that many writes must
  // succeed before the line fills up.
  constexpr int kTaken = 3;
  VeyraHidDeviceProcess device(t.handler, t.root.root(), {VeyraBusEntry{}}, kTaken);
  Port port;
  ASSERT_EQ(port.mOpen(), kCommOk);
  const std::vector<uint8_t> text = counting(60);
  // The line holds a bounded number of reports; the write after them waits
  // its time-out and fails.
  constexpr int kEnough = 100000;
  // The loop ends at the first failed write. If the line never filled, it would stop after kEnough
  // writes with result still kCommOk, and the check below would fail instead of the test hanging.
  int written = 0;
  int result = kCommOk;
  while (written < kEnough && (result = port.mWrite(text.data(), 60)) == kCommOk) ++written;
  EXPECT_EQ(result, kCommFailed);
  EXPECT_GE(written, kTaken);
}

// ---------------------------------------------------------------------------
// The kernel's own hidraw device for the simulated cutter, made through
// /dev/uhid where this account may open it.

// A vendor-defined collection: input report 2 of 319 bytes, output reports
// 1 and 5 of 319 bytes.
const uint8_t kDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
                               0x08, 0x85, 0x02, 0x96, 0x3F, 0x01, 0x09, 0x01, 0x81, 0x02, 0x85, 0x01, 0x96,
                               0x3F, 0x01, 0x09, 0x01, 0x91, 0x02, 0x85, 0x05, 0x96, 0x3F, 0x01, 0x09, 0x01,
                               0x91, 0x02, 0xC0};

// The uhid descriptor, the device it made (destroyed with it), and the
// thread answering its output reports through the handler (stopped first).
struct UhidCutter {
  // Takes over the descriptor: the destructor closes it, so the caller must not.
  explicit UhidCutter(int descriptor) : fd(descriptor) {}
  ~UhidCutter() {
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    (void)!::write(fd, &destroy, sizeof destroy);
    ::close(fd);
  }
  // A copy would destroy the device and close the descriptor a second time.
  UhidCutter(const UhidCutter&) = delete;
  UhidCutter& operator=(const UhidCutter&) = delete;
  int fd;
};

struct UhidServing {
  ~UhidServing() {
    // The flag has to be set before the join, because the thread leaves its loop on seeing it. The
    // joinable check lets a test join the thread itself first.
    stop = true;
    if (thread.joinable()) thread.join();
  }
  // Atomic because the test's thread sets it while the serving thread reads it.
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST(VeyraHidPort, KernelHidrawDeviceThroughUhid) {
  const int descriptor = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (descriptor < 0) GTEST_SKIP() << "/dev/uhid cannot be opened here";
  UhidCutter uhid(descriptor);
  SmallDevice handler;
  uhid_event create{};
  create.type = UHID_CREATE2;
  std::strcpy(reinterpret_cast<char*>(create.u.create2.name), "Simulated spot cutter");
  // The kernel passes this on as the device's unique id, which the port returns as the serial
  // number.
  std::strcpy(reinterpret_cast<char*>(create.u.create2.uniq), "UHID-7");
  create.u.create2.rd_size = sizeof kDescriptor;
  create.u.create2.bus = BUS_USB;
  create.u.create2.vendor = Port::kVendorId;
  create.u.create2.product = Port::kProductId;
  std::memcpy(create.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
  ASSERT_EQ(::write(uhid.fd, &create, sizeof create), ssize_t(sizeof create));
  std::vector<VeyraReport> received;  // the thread's until it is stopped
  // Declared after everything the thread uses, so it is destroyed first. Even when an ASSERT
  // leaves the test early, the thread is joined before the received list, the handler and the
  // descriptor go away.
  UhidServing serving;
  serving.thread = std::thread([&] {
    constexpr int kLookMs = 10;
    while (!serving.stop) {
      pollfd p{uhid.fd, POLLIN, 0};
      // The short time-out brings the loop back to the stop flag when no event arrives; a poll
      // without one could block the join for ever.
      if (::poll(&p, 1, kLookMs) <= 0) continue;
      uhid_event ev{};
      if (::read(uhid.fd, &ev, sizeof ev) <= 0) break;
      // The kernel also sends events such as start and open, which carry no report.
      if (ev.type != UHID_OUTPUT) continue;
      // The size is capped at the event's own buffer, so the copy below cannot read past it.
      const std::size_t size = std::min<std::size_t>(ev.u.output.size, sizeof ev.u.output.data);
      VeyraReport report(size);
      std::memcpy(report.data(), ev.u.output.data, size);
      received.push_back(report);
      for (const VeyraReport& r : handler.mOnReport(received.back())) {
        uhid_event in{};
        in.type = UHID_INPUT2;
        in.u.input2.size = uint16_t(r.size());
        std::memcpy(in.u.input2.data, r.data(), r.size());
        (void)!::write(uhid.fd, &in, sizeof in);
      }
    }
  });
  // With the variable unset, the port searches the real /sys and /dev, where the kernel puts the
  // node.
  ScopedEnv noRoot("GELVARA_HID_ROOT", std::nullopt);
  // The kernel makes the node a moment after the device.
  constexpr int kAttempts = 200;
  constexpr useconds_t kAttemptGapUs = 10000;
  Port port;
  int opened = kCommNoDevice;
  for (int attempt = 0; attempt < kAttempts && opened != kCommOk; ++attempt) {
    opened = port.mOpen();
    // 200 attempts 10 ms apart allow the node about two seconds to appear.
    if (opened != kCommOk) ::usleep(kAttemptGapUs);
  }
  ASSERT_EQ(opened, kCommOk);
  char serial[32] = {};
  EXPECT_EQ(port.mGetSerialNumber(serial, 32), kCommOk);
  EXPECT_STREQ(serial, "UHID-7");
  const std::vector<uint8_t> text = counting(61, 1);
  EXPECT_EQ(port.mWrite(text.data(), 61), kCommOk);
  uint8_t buffer[64] = {};
  EXPECT_EQ(port.mRead(buffer, 64, nullptr), kCommOk);
  EXPECT_EQ(buffer[5], SmallDevice::statusByte(5));
  port.mClose();
  serving.stop = true;
  // The list has no lock, so the thread must have ended before the test looks at it. Neither
  // report can be missing: the answered read proves that both had been taken.
  serving.thread.join();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], expected_report(5, 1, text));
  EXPECT_EQ(received[1], kReplyRequest);
}

}  // namespace
