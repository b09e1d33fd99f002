/*
 * Converts the cutter's 64-byte status page to and from a VeyraStatusPage and looks up the text
 * and class of a message code. Decoding and encoding walk the same offsets from the header, so a
 * field added or moved in one has to change in the other as well. Both copy bytes in host order
 * and check neither pointer nor length: the caller supplies a buffer of kVeyraStatusPageBytes.
 * Nothing here keeps state; the message table is constant.
 */
#include "cutters/veyra_status_page.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the bytes instead of casting the pointer, because a page buffer is plain bytes with no
// promised alignment for a float or an int32_t.
template <typename T>
T read_le(const uint8_t* page, int offset) {
  T value;
  std::memcpy(&value, page + offset, sizeof value);  // the page and the host are little-endian
  return value;
}

// T is deduced from the value, so the type of the struct member alone decides how many bytes are
// written. Widening a member would overwrite the field that follows it.
template <typename T>
void write_le(uint8_t* page, int offset, T value) {
  std::memcpy(page + offset, &value, sizeof value);
}

// The lookup uses the code as the index, so row n must hold code n, without gaps or reordering.
// The last row, 25, is the catch-all for larger codes.
constexpr VeyraMessage kMessages[kVeyraMessageRows] = {
    {0, "No error", kVeyraMessageNone},
    {1, "Unknown command", kVeyraMessageWarning},
    {2, "Unable to move into X axis home sensor", kVeyraMessageFatal},
    {3, "Unable to move out of X axis home sensor", kVeyraMessageFatal},
    {4, "Unable to move into Y axis home sensor", kVeyraMessageFatal},
    {5, "Unable to move out of Y axis home sensor", kVeyraMessageFatal},
    {6, "Unable to move into Z axis home sensor", kVeyraMessageFatal},
    {7, "Unable to move out of Z axis home sensor", kVeyraMessageFatal},
    {8, "Unable to move into syringe pump home sensor", kVeyraMessageFatal},
    {9, "Unable to move out of syringe pump home sensor", kVeyraMessageFatal},
    {10, "The halogen lamp light sensor is not working", kVeyraMessageWarning},
    {11, "The halogen lamp cooling fan is not turning", kVeyraMessageWarning},
    {12, "X encoder position does not match X motor position", kVeyraMessageFatal},
    {13, "Current x move will exceed maximum travel", kVeyraMessageIllegal},
    {14, "Current x move is less than minimum travel", kVeyraMessageIllegal},
    {15, "Y encoder position does not match Y motor position", kVeyraMessageFatal},
    {16, "Current y move will exceed maximum travel", kVeyraMessageIllegal},
    {17, "Current y move is less than minimum travel", kVeyraMessageIllegal},
    {18, "Z encoder position does not match Z motor position", kVeyraMessageFatal},
    {19, "Current z move will exceed maximum travel", kVeyraMessageIllegal},
    {20, "Current z move is less than minimum travel", kVeyraMessageIllegal},
    {21, "Current syringe pump move will exceed maximum travel", kVeyraMessageIllegal},
    {22, "Current syringe pump move is less than minimum travel", kVeyraMessageIllegal},
    {23, "The UV lamp light sensor is not working", kVeyraMessageWarning},
    {24, "The motor driver cooling fan is not turning", kVeyraMessageWarning},
    {25, "Unknown error code from cutter", kVeyraMessageIllegal},
};

}  // namespace

VeyraStatusPage veyra_decode_status_page(const uint8_t* page) {
  VeyraStatusPage p;
  p.x = read_le<float>(page, kVeyraPageX);
  p.y = read_le<float>(page, kVeyraPageY);
  p.z = read_le<float>(page, kVeyraPageZ);
  p.a = read_le<float>(page, kVeyraPageA);
  p.block = read_le<int32_t>(page, kVeyraPageBlock);
  p.free_bytes = read_le<uint16_t>(page, kVeyraPageFreeBytes);
  p.message = read_le<int16_t>(page, kVeyraPageMessage);
  p.status = read_le<uint16_t>(page, kVeyraPageStatus);
  p.halogen_lux = read_le<uint16_t>(page, kVeyraPageHalogenLux);
  p.switches = read_le<uint16_t>(page, kVeyraPageSwitches);
  p.x_encoder = read_le<uint16_t>(page, kVeyraPageXEncoder);
  p.y_encoder = read_le<uint16_t>(page, kVeyraPageYEncoder);
  p.z_encoder = read_le<uint16_t>(page, kVeyraPageZEncoder);
  p.uv_lux = read_le<uint16_t>(page, kVeyraPageUvLux);
  p.status2 = read_le<uint16_t>(page, kVeyraPageStatus2);
  // Five characters are copied from offset 58; the sixth element of the array stays zero from its
  // initialiser and ends the string.
  std::memcpy(p.firmware, page + kVeyraPageFirmware, kVeyraFirmwareChars);
  p.bad_status = char(page[kVeyraPageBadStatus]);
  return p;
}

void veyra_encode_status_page(const VeyraStatusPage& p, uint8_t* page) {
  // Bytes 40 to 57 belong to no field, so they are zeroed here rather than left with what the
  // buffer held. A page decoded and encoded again therefore loses whatever stood there.
  std::memset(page, 0, kVeyraStatusPageBytes);
  write_le(page, kVeyraPageX, p.x);
  write_le(page, kVeyraPageY, p.y);
  write_le(page, kVeyraPageZ, p.z);
  write_le(page, kVeyraPageA, p.a);
  write_le(page, kVeyraPageBlock, p.block);
  write_le(page, kVeyraPageFreeBytes, p.free_bytes);
  write_le(page, kVeyraPageMessage, p.message);
  write_le(page, kVeyraPageStatus, p.status);
  write_le(page, kVeyraPageHalogenLux, p.halogen_lux);
  write_le(page, kVeyraPageSwitches, p.switches);
  write_le(page, kVeyraPageXEncoder, p.x_encoder);
  write_le(page, kVeyraPageYEncoder, p.y_encoder);
  write_le(page, kVeyraPageZEncoder, p.z_encoder);
  write_le(page, kVeyraPageUvLux, p.uv_lux);
  write_le(page, kVeyraPageStatus2, p.status2);
  // Copies without the terminator: 58 + 5 = 63 is already the offset of the bad status byte.
  std::memcpy(page + kVeyraPageFirmware, p.firmware, kVeyraFirmwareChars);
  page[kVeyraPageBadStatus] = uint8_t(p.bad_status);
}

// Tests the raw bytes, including those no field covers, so a page whose decoded fields are all
// zero can still give false.
bool veyra_page_is_all_zero(const uint8_t* page) {
  return std::all_of(page, page + kVeyraStatusPageBytes, [](uint8_t b) { return b == 0; });
}

const VeyraMessage& veyra_message_row(int code) {
  // The clamp keeps the index inside the table: -3 gives row 0, "No error", and 40 gives row 25,
  // the unknown code.
  return kMessages[std::clamp(code, 0, kVeyraMessageRows - 1)];
}
