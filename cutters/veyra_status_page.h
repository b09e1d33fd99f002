// The second model's status page: the 64 bytes a reply request returns
// (little-endian), its status and switch bits and the table of the
// cutter's message codes.
#pragma once
#include <cstdint>

constexpr int kVeyraStatusPageBytes = 64;
constexpr int kVeyraFirmwareChars = 5;

// Byte offsets of the page's fields.
enum : int {
  kVeyraPageX = 0, kVeyraPageY = 4, kVeyraPageZ = 8, kVeyraPageA = 12, kVeyraPageBlock = 16,
  kVeyraPageFreeBytes = 20, kVeyraPageMessage = 22, kVeyraPageStatus = 24, kVeyraPageHalogenLux = 26,
  kVeyraPageSwitches = 28, kVeyraPageXEncoder = 30, kVeyraPageYEncoder = 32, kVeyraPageZEncoder = 34,
  kVeyraPageUvLux = 36, kVeyraPageStatus2 = 38, kVeyraPageFirmware = 58, kVeyraPageBadStatus = 63,
};

// Status bits.
enum : uint16_t {
  kVeyraStatusBusy = 0x1,   // a command is executing
  kVeyraStatusReady = 0x2,  // on line
  kVeyraStatusAbsolute = 0x4, kVeyraStatusUvLamp = 0x10, kVeyraStatusSprayValve = 0x20,
  kVeyraStatusAspirateValve = 0x40, kVeyraStatusEjectionPin = 0x100, kVeyraStatusDoorLock = 0x200,
  kVeyraStatusDrainPump = 0x400, kVeyraStatusHalogen = 0x800, kVeyraStatusCentimetres = 0x1000,
};

// Switch bits, each with the meaning of a set bit.
enum : uint16_t {
  kVeyraSwitchXHome = 0x1, kVeyraSwitchYHome = 0x2, kVeyraSwitchZHome = 0x4, kVeyraSwitchSyringeHome = 0x8,
  kVeyraSwitchBottleEmpty = 0x10,
  kVeyraSwitchHeadButton = 0x20, kVeyraSwitchHalogenButton = 0x40,
  kVeyraSwitchDoorOpen = 0x80,
  kVeyraSwitchTrayOut = 0x100,
  kVeyraSwitchGelHead = 0x200,  // clear: the membrane head
  kVeyraSwitchFan = 0x400,
  kVeyraSwitchWasteAcceptable = 0x800,
  kVeyraSwitchMotorFan = 0x1000,
  kVeyraSwitchBottleDoorClosed = 0x2000,
  kVeyraSwitchRinseEmpty = 0x4000,
  kVeyraSwitchNotPaused = 0x8000,  // clear: the pause button is pressed
};

struct VeyraStatusPage {
  float x = 0, y = 0, z = 0, a = 0;  // cutter units (cm)
  int32_t block = 0;
  uint16_t free_bytes = 0;
  int16_t message = 0;
  uint16_t status = 0;
  uint16_t halogen_lux = 0;
  uint16_t switches = 0;
  uint16_t x_encoder = 0, y_encoder = 0, z_encoder = 0;
  uint16_t uv_lux = 0;
  uint16_t status2 = 0;
  char firmware[kVeyraFirmwareChars + 1] = {};
  char bad_status = 0;

  bool mBusy() const { return status & kVeyraStatusBusy; }
  bool mReady() const { return status & kVeyraStatusReady; }
};

VeyraStatusPage veyra_decode_status_page(const uint8_t* page);
void veyra_encode_status_page(const VeyraStatusPage& fields, uint8_t* page);
bool veyra_page_is_all_zero(const uint8_t* page);

// Message classes.
enum : int { kVeyraMessageNone = 0, kVeyraMessageWarning = 2, kVeyraMessageIllegal = 3, kVeyraMessageFatal = 4 };

struct VeyraMessage {
  int code;
  const char* text;
  int message_class;
};

// The last row stands for every code above the ones the table names.
constexpr int kVeyraMessageRows = 26;
// The row of a code above 0 (codes past the table share its last row).
const VeyraMessage& veyra_message_row(int code);
