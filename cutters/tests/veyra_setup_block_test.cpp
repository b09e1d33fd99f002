// The setup block the second model keeps its camera's record in:
// what is stored reads back through the cutter's not-ready replies, the hot
// list is cut to the room left, what cannot be stored is refused with the
// user's message, a block whose counts run past its end reads as nothing
// stored, and a piece that never gets ready or a cutter that stops
// answering ends the reading with a code. Memory reads come from the
// cutter's memory.
#include "cutters/veyra_setup_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cutters/comm_port.h"
#include "testing/thrown_text.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_sim_port.h"

namespace veyra_sim {
namespace {

using Pixels = std::vector<VeyraPixel>;

Pixels pixels(int count, uint16_t seed) {
  Pixels list;
  for (int i = 0; i < count; ++i) list.push_back({uint16_t(seed + 17 * i), uint16_t(1199 - 3 * i)});
  return list;
}

VeyraCameraRecord record_of(const std::string& serial, int16_t setpoint, int dark, int saturated, int hot) {
  return {serial, setpoint, pixels(dark, 1), pixels(saturated, 500), pixels(hot, 900)};
}

// Stores through the port and reads back through the cutter's pieces.
VeyraCameraRecord round_trip(const VeyraCameraRecord& camera, CVeyraCutterSim& sim) {
  CSimPort port(sim);
  uint8_t block[kVeyraSetupBlockBytes];
  veyra_store_camera_record(camera, block);
  EXPECT_EQ(port.mWriteSetupBlock(block), kCommOk);
  EXPECT_EQ(std::memcmp(sim.mSetupBlock(), block, sizeof block), 0);
  uint8_t read[kVeyraSetupBlockBytes] = {};
  EXPECT_EQ(port.mReadSetupBlock(read), kCommOk);
  return veyra_load_camera_record(read);
}

TEST(VeyraSetupBlock, WhatIsStoredReadsBackThroughNotReadyReplies) {
  const struct {
    const char* name;
    VeyraCameraRecord stored;
    size_t hot_kept;
  } cases[] = {
      {"short lists", record_of("SBIG-1234", 0, 3, 2, 4), 4},
      {"a negative setpoint", record_of("CAM-7", -5, 0, 0, 1), 1},
      {"70 hot pixels keep as many as fit after the other lists", record_of("CAM7", 0, 1, 1, 70), 55},
      {"the longest serial number, the hot count left out", record_of(std::string(kVeyraSerialCharsMax, 'S'), 0, 27, 0, 0), 0},
      {"dark pixels up to the end, the other counts left out", record_of("CAM7", 0, 58, 0, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVeyraCutterSim sim;
    const VeyraCameraRecord read = round_trip(c.stored, sim);
    EXPECT_EQ(read.serial, c.stored.serial);
    EXPECT_EQ(read.setpoint, c.stored.setpoint);
    EXPECT_EQ(read.dark, c.stored.dark);
    EXPECT_EQ(read.saturated, c.stored.saturated);
    EXPECT_EQ(read.hot, Pixels(c.stored.hot.begin(), c.stored.hot.begin() + long(c.hot_kept)));
    // Every piece answered "U" before it was ready.
    EXPECT_EQ(sim.mPieceAsks(), kVeyraSetupPieces);
    EXPECT_EQ(sim.mReplyRequests(), kVeyraSetupPieces * (Config{}.piece_not_ready_replies + 1));
  }
}

TEST(VeyraSetupBlock, WhatCannotBeStoredIsRefused) {
  const struct {
    const char* name;
    VeyraCameraRecord camera;
    const char* thrown;
  } cases[] = {
      {"a serial number its length byte cannot say", record_of(std::string(128, 'S'), 0, 0, 0, 0),
       "Camera Serial Number is too long."},
      {"a dark list past the block", record_of("CAM7", 0, 60, 0, 0),
       "Camera Specification File will not fit in cutter."},
      {"a saturated list past the room the serial left", record_of(std::string(kVeyraSerialCharsMax, 'S'), 0, 0, 28, 0),
       "Camera Specification File will not fit in cutter."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t block[kVeyraSetupBlockBytes];
    EXPECT_EQ(thrown_text([&] { veyra_store_camera_record(c.camera, block); }), c.thrown);
  }
}

TEST(VeyraSetupBlock, ABlockReadsByItsBytes) {
  // serial "ABC", setpoint -2, one dark pixel (258, 5), no other pixels.
  const std::vector<uint8_t> abc = {3, 'A', 'B', 'C', 0xFF, 0xFE, 1, 0x01, 0x02, 0x00, 0x05, 0, 0};
  std::vector<uint8_t> long_serial(1 + kVeyraSerialCharsMax + 2, 'S');
  long_serial[0] = kVeyraSerialCharsMax;
  long_serial[kVeyraSerialCharsMax + 1] = 0;
  long_serial[kVeyraSerialCharsMax + 2] = 0;
  std::vector<uint8_t> past_end = long_serial;
  past_end.push_back(28);  // 112 bytes of pixels, 109 left
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* serial;
    int16_t setpoint;
    Pixels dark;
  } cases[] = {
      {"a camera record", abc, "ABC", -2, {{258, 5}}},
      {"an empty block", {}, kVeyraInvalidSerial, 0, {}},
      {"a length byte of 128", {128, 'A'}, kVeyraInvalidSerial, 0, {}},
      {"a length byte of 200", {200, 'A'}, kVeyraInvalidSerial, 0, {}},
      {"a count of 255 pixels", {1, 'A', 0, 0, 255, 1, 2, 3, 4}, kVeyraInvalidSerial, 0, {}},
      {"a count one entry past the end", past_end, kVeyraInvalidSerial, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t block[kVeyraSetupBlockBytes] = {};
    if (!c.bytes.empty()) std::memcpy(block, c.bytes.data(), c.bytes.size());
    const VeyraCameraRecord camera = veyra_load_camera_record(block);
    EXPECT_EQ(camera.serial, c.serial);
    EXPECT_EQ(camera.setpoint, c.setpoint);
    EXPECT_EQ(camera.dark, c.dark);
    EXPECT_TRUE(camera.saturated.empty());
    EXPECT_TRUE(camera.hot.empty());
  }
}

TEST(VeyraSetupBlock, ReadingEndsWhenThePieceOrTheCutterFails) {
  const struct {
    const char* name;
    void (*fault)(CVeyraCutterSim&, CSimPort&);
    int code, piece_asks, reply_requests;
  } cases[] = {
      {"a piece never ready", [](CVeyraCutterSim& s, CSimPort&) { s.mFaults().setup_never_ready = true; },
       kCommFailed, 1, kVeyraPieceAsksMax},
      {"no replies", [](CVeyraCutterSim& s, CSimPort&) { s.mFaults().no_reply = true; }, kCommFailed, 1, 1},
      {"the device gone", [](CVeyraCutterSim&, CSimPort& p) { p.fail_writes = true; }, kCommFailed, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVeyraCutterSim sim;
    CSimPort port(sim);
    c.fault(sim, port);
    uint8_t block[kVeyraSetupBlockBytes];
    EXPECT_EQ(port.mReadSetupBlock(block), c.code);
    EXPECT_EQ(sim.mPieceAsks(), c.piece_asks);
    EXPECT_EQ(sim.mReplyRequests(), c.reply_requests);
  }
}

TEST(VeyraMemory, ReadsComeFromTheCuttersMemory) {
  constexpr uint32_t kIdentifierAddress = 0xFFF0;
  constexpr char kIdentifier[] = "VY-CUT-042";
  constexpr int kIdentifierChars = int(sizeof kIdentifier) - 1;
  CVeyraCutterSim sim;
  std::memcpy(sim.mMemory() + kIdentifierAddress, kIdentifier, kIdentifierChars);
  CSimPort port(sim);
  uint8_t buffer[kVeyraReplyBytes] = {};
  ASSERT_EQ(port.mReadMemory(kIdentifierAddress, buffer, kIdentifierChars), kCommOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), kIdentifierChars), kIdentifier);
  EXPECT_EQ(sim.mReplyRequests(), 1);
  // The status page comes back once the bytes were handed out.
  uint8_t page[kVeyraReplyBytes] = {};
  int count = 0;
  ASSERT_EQ(port.mRead(page, kVeyraReplyBytes, &count), kCommOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page + kVeyraPageFirmware), kVeyraFirmwareChars), "2.10 ");
  // A count of a whole reply is refused before anything is sent.
  EXPECT_EQ(port.mReadMemory(kIdentifierAddress, buffer, kVeyraReplyBytes), kCommFailed);
  EXPECT_EQ(sim.mReplyRequests(), 2);
}

}  // namespace
}  // namespace veyra_sim
