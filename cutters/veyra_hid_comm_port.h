// The second cutter model's port: a USB HID device (vendor 0x0614, product
// 0x041B) found through hidraw, exchanging 320-byte reports. Output reports
// carry command text (channel 1), device commands (channel 0: memory reads
// and the 240-byte setup block) and reply requests (channel 2); every input
// report (id 2) carries a 64-byte reply from byte 2 on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "cutters/comm_port.h"
#include "platform/hid_device.h"

// Result codes of the HID port beyond those of CCommPort.
enum : int {
  kCommNoDevice = 11,    // no matching device on the bus
  kCommTooLong = 22,     // a payload longer than a report carries
};

class CVeyraHIDCommPort : public CCommPort {
 public:
  static constexpr uint16_t kVendorId = 0x0614;
  static constexpr uint16_t kProductId = 0x041B;
  static constexpr int kReportBytes = 320;
  static constexpr int kReplyBytes = 64;
  static constexpr int kSetupBlockBytes = 240;
  static constexpr int kSetupChunkBytes = 60;
  static constexpr int kSetupChunks = kSetupBlockBytes / kSetupChunkBytes;
  // Report ids: short and long output reports, the input report.
  static constexpr uint8_t kShortReportId = 1;
  static constexpr uint8_t kLongReportId = 5;
  static constexpr uint8_t kInputReportId = 2;
  static constexpr int kShortPayloadBytes = 60;
  static constexpr int kLongPayloadBytes = 255;
  // Channels of the output reports.
  enum : uint8_t { kChannelDevice = 0, kChannelText = 1, kChannelReplyRequest = 2 };
  // Where the payload starts in an output report, the reply in an input one.
  static constexpr int kPayloadOffset = 4;
  static constexpr int kReplyOffset = 2;
  static constexpr int kWriteTimeoutMs = 2000;
  static constexpr int kReplyTimeoutMs = 100;
  // A setup-block chunk whose last reply byte is this is not ready yet.
  static constexpr uint8_t kChunkNotReady = 'U';
  // How many times a chunk not ready yet is asked for before the read fails.
  static constexpr int kMaxChunkAsks = 50;

  // A closed port on the system's hidraw devices (GELVARA_HID_ROOT's tree
  // in tests), or on the bus given.
  CVeyraHIDCommPort();
  explicit CVeyraHIDCommPort(std::unique_ptr<plat::HidBus> bus);
  ~CVeyraHIDCommPort() override;
  CVeyraHIDCommPort(const CVeyraHIDCommPort&) = delete;
  CVeyraHIDCommPort& operator=(const CVeyraHIDCommPort&) = delete;

  // 0 with the first matching device by name open (the others are logged),
  // 11 when none opens, 1 when the bus cannot be listed.
  int mOpen() override;
  void mClose() override;
  bool mIsOpen() const { return m_link != nullptr; }
  // Command text on channel 1 (22 above 255 bytes, nothing sent).
  int mWrite(const uint8_t* text, int length) override;
  // One reply: asks for it, then copies up to 64 bytes of it.
  int mRead(uint8_t* buffer, int length, int* count) override;
  // count bytes of the cutter's memory at a 16-bit address (count below 64).
  int mReadMemory(uint32_t address, uint8_t* buffer, int count) override;
  int mWriteSetupBlock(const uint8_t* block);
  // The block in four chunks; a chunk still not ready after 50 asks fails
  // with 1, a failed read with its code.
  int mReadSetupBlock(uint8_t* block);
  // The device's serial number, cut to length - 1 characters and ended
  // with a zero; 1 when no device is open.
  int mGetSerialNumber(char* buffer, int length);

 private:
  // Reads the setup block for veyra_read_setup_block (cutters/veyra_setup_block.h).
  friend class VeyraHidSetupSource;
  int mSendReport(uint8_t channel, int length, const uint8_t* data);
  int mWriteReport(const uint8_t* report);
  bool mDrainInput();

  std::unique_ptr<plat::HidBus> m_bus;
  std::unique_ptr<plat::HidLink> m_link;
  std::string m_serial;
};
