// The second model's setup block: 240 bytes kept inside the cutter that
// hold the record of the camera it was measured with (the camera's
// serial number, its cooling setpoint and three lists of defective
// pixels), big-endian; and the piece-wise reading of the block from the
// cutter, which answers "U" while a piece is not ready.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kVeyraSetupBlockBytes = 240;
// The block travels in four pieces of 60 bytes, each in a 64-byte reply
// whose last byte is kVeyraPieceNotReady while the piece is being prepared.
constexpr int kVeyraSetupPieces = 4;
constexpr int kVeyraSetupPieceBytes = 60;
constexpr int kVeyraReplyBytes = 64;
constexpr uint8_t kVeyraPieceNotReady = 'U';
// Asks for one piece before the reading gives up.
constexpr int kVeyraPieceAsksMax = 50;
// Serial numbers are 1 to 127 characters: the length byte reads 0 and 128
// and more as "nothing stored".
constexpr int kVeyraSerialCharsMax = 127;
// What a block without a readable camera record loads as.
constexpr const char* kVeyraInvalidSerial = "invalid";

struct VeyraPixel {
  uint16_t x = 0, y = 0;
  bool operator==(const VeyraPixel&) const = default;
};

struct VeyraCameraRecord {
  std::string serial = kVeyraInvalidSerial;
  int16_t setpoint = 0;
  std::vector<VeyraPixel> dark, saturated, hot;
};

// Fills the block. Throws CTLException when the serial number is longer
// than the length byte can say, when it or the setpoint or the dark or
// saturated list does not fit; the hot list is cut to what fits.
void veyra_store_camera_record(const VeyraCameraRecord& camera, uint8_t* block);
// Reads a block: an empty one, or one whose counts run past its end, gives
// the serial "invalid" and no pixels.
VeyraCameraRecord veyra_load_camera_record(const uint8_t* block);

// What reading the block asks of the port.
class CVeyraSetupBlockSource {
 public:
  virtual ~CVeyraSetupBlockSource() = default;
  // The device commands: prepare a piece, and the piece received.
  virtual int mAskPiece(int index) = 0;
  virtual int mPieceReceived() = 0;
  // One reply of kVeyraReplyBytes.
  virtual int mReadReply(uint8_t* reply) = 0;
};

// Reads the four pieces into the block: 0, or the code of the first failed
// command or read, or 1 when a piece was still not ready after
// kVeyraPieceAsksMax replies.
int veyra_read_setup_block(CVeyraSetupBlockSource& source, uint8_t* block);
