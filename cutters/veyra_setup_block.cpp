/*
 * Packs a camera record into the setup block, unpacks it again, and fetches the block from the
 * cutter piece by piece. Writer and Reader are cursors over one layout: a length byte and the
 * serial, a two-byte setpoint, then the dark, saturated and hot lists, each a count byte and four
 * bytes per pixel. Their mByte and mShort move on without looking for the end, so the room left
 * must be known before they are called.
 */
#include "cutters/veyra_setup_block.h"

#include <algorithm>
#include <cstring>

#include "cutters/comm_port.h"
#include "foundation/exceptions.h"

namespace {

constexpr int kPixelBytes = 4;
constexpr int kCountBytes = 1;
constexpr int kSetpointBytes = 2;
constexpr int kCountMax = 255;

constexpr const char* kSerialTooLongText = "Camera Serial Number is too long.";
constexpr const char* kSerialNoRoomText = "String is too long to save in cutter.";
constexpr const char* kSetpointNoRoomText = "Short is too long to save in cutter.";
constexpr const char* kListNoRoomText = "Camera Specification File will not fit in cutter.";

struct Writer {
  uint8_t* block;
  int at = 0;
  int mRoom() const { return kVeyraSetupBlockBytes - at; }
  void mByte(int value) { block[at++] = uint8_t(value); }
  void mShort(int value) {
    mByte((value >> 8) & 0xFF);
    mByte(value & 0xFF);
  }
  void mList(const std::vector<VeyraPixel>& pixels, size_t count) {
    mByte(int(count));
    for (size_t i = 0; i < count; ++i) {
      mShort(pixels[i].x);
      mShort(pixels[i].y);
    }
  }
};

struct Reader {
  const uint8_t* block;
  int at = 0;
  int mLeft() const { return kVeyraSetupBlockBytes - at; }
  int mByte() { return block[at++]; }
  int mShort() {
    const int high = mByte();
    return (high << 8) | mByte();
  }
  // False when the entries run past the block; a block filled up to its
  // end leaves the last counts out, and those lists are empty.
  bool mList(std::vector<VeyraPixel>* pixels) {
    if (mLeft() < kCountBytes) return true;
    const int count = mByte();
    // Checked before a pixel is read: with 10 bytes left, a count of 3 needs 12 and the block is
    // refused.
    if (count * kPixelBytes > mLeft()) return false;
    for (int i = 0; i < count; ++i) {
      const int x = mShort();
      pixels->push_back({uint16_t(x), uint16_t(mShort())});
    }
    return true;
  }
};

// The limit of 255 is tested first, so the count is known to be small when it is cast and
// multiplied.
bool list_fits(size_t count, int room) {
  return count <= size_t(kCountMax) && kCountBytes + int(count) * kPixelBytes <= room;
}

}  // namespace

void veyra_store_camera_record(const VeyraCameraRecord& camera, uint8_t* block) {
  std::memset(block, 0, kVeyraSetupBlockBytes);
  if (camera.serial.size() > size_t(kVeyraSerialCharsMax)) throw CTLException(kSerialTooLongText);
  Writer w{block};
  if (kCountBytes + int(camera.serial.size()) > w.mRoom()) throw CTLException(kSerialNoRoomText);
  w.mByte(int(camera.serial.size()));
  for (char c : camera.serial) w.mByte(uint8_t(c));
  if (w.mRoom() < kSetpointBytes) throw CTLException(kSetpointNoRoomText);
  // The cast keeps the bit pattern of a negative setpoint: -5 becomes 0xFFFB, stored as FF FB, and
  // loading casts it back through int16_t.
  w.mShort(uint16_t(camera.setpoint));
  for (const std::vector<VeyraPixel>* list : {&camera.dark, &camera.saturated}) {
    if (list->empty() && w.mRoom() == 0) continue;  // a full block leaves the count out
    if (!list_fits(list->size(), w.mRoom())) throw CTLException(kListNoRoomText);
    w.mList(*list, list->size());
  }
  // Whole pixels that fit after the count byte: with 23 bytes of room, 22 remain and 5 pixels are
  // kept.
  const size_t hot_room = w.mRoom() < kCountBytes ? 0 : size_t((w.mRoom() - kCountBytes) / kPixelBytes);
  if (w.mRoom() >= kCountBytes) w.mList(camera.hot, std::min({camera.hot.size(), hot_room, size_t(kCountMax)}));
}

VeyraCameraRecord veyra_load_camera_record(const uint8_t* block) {
  VeyraCameraRecord camera;
  Reader r{block};
  const int length = r.mByte();
  if (length == 0 || length > kVeyraSerialCharsMax) return camera;
  if (length + kSetpointBytes > r.mLeft()) return camera;
  std::string serial(reinterpret_cast<const char*>(block + r.at), size_t(length));
  r.at += length;
  camera.setpoint = int16_t(uint16_t(r.mShort()));
  // The setpoint and some lists may be filled by now, so a fresh record is returned.
  if (!r.mList(&camera.dark) || !r.mList(&camera.saturated) || !r.mList(&camera.hot)) return VeyraCameraRecord{};
  // Set last, so that each earlier return still carries the invalid serial.
  camera.serial = serial;
  return camera;
}

// After a failure the block holds the pieces copied so far; use it only when the result is 0.
int veyra_read_setup_block(CVeyraSetupBlockSource& source, uint8_t* block) {
  uint8_t reply[kVeyraReplyBytes];
  for (int piece = 0; piece < kVeyraSetupPieces; ++piece) {
    if (int code = source.mAskPiece(piece); code != kCommOk) return code;
    bool ready = false;
    for (int ask = 0; ask < kVeyraPieceAsksMax && !ready; ++ask) {
      std::memset(reply, 0, sizeof reply);
      if (int code = source.mReadReply(reply); code != kCommOk) return code;
      ready = reply[kVeyraReplyBytes - 1] != kVeyraPieceNotReady;
    }
    if (!ready) return kCommFailed;
    // Only the first 60 bytes of the reply are data; piece 2 lands at bytes 120 to 179.
    std::memcpy(block + piece * kVeyraSetupPieceBytes, reply, kVeyraSetupPieceBytes);
    if (int code = source.mPieceReceived(); code != kCommOk) return code;
  }
  return kCommOk;
}
