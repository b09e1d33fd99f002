/*
 * Turns numeric file-error codes into exceptions, converts bytes to and from Base64 and to hex
 * text, and makes small string edits. The functions share only constant tables, so no order of
 * calls is needed for their own sake. The decoder reports no errors, so a caller that must reject
 * malformed text has to run the validity check first.
 */
#include "foundation/string_utils.h"

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Outside the alphabet a character counts as 0 rather than being skipped.
unsigned base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

}  // namespace

void errno_throw(int code) {
  // A code is the index of its text, so entries must keep their positions: code 3 gives
  // "Insufficient memory.". Negative codes and those past the end fall back to the unknown text.
  static const char* const texts[] = {
      nullptr,
      "No such file or directory.",
      "I/O error.",
      "Insufficient memory.",
      "Permission denied.",
      "File exists.",
      "Invalid argument.",
      "Device full.",
      "Permission denied.",
      "No such device or address.",
      "No such device.",
      "Is a directory.",
      "Too many links.",
      "File table overflow.",
      "Too many open files.",
      "Too many levels of symbolic links.",
      "File name too long.",
      "Bad file number.",
  };
  if (code == 0) return;
  const bool known = code > 0 && code < static_cast<int>(sizeof texts / sizeof texts[0]);
  throw CTLException(known ? texts[code] : "Unknown error.");
}

void base64_encode(std::string* out, const unsigned char* bytes, std::size_t length) {
  if (!out) return;
  out->clear();
  if (!bytes || length == 0) return;
  out->reserve((length + 2) / 3 * 4);
  for (std::size_t i = 0; i < length; i += 3) {
    const std::size_t n = length - i < 3 ? length - i : 3;
    // Three bytes fill 24 bits from the top, and missing bytes stay zero. The single byte 0x4D
    // gives group 0x4D0000, whose first two sextets are 19 and 16, so the output is "TQ==".
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    out->push_back(kAlphabet[group >> 18 & 63]);
    out->push_back(kAlphabet[group >> 12 & 63]);
    out->push_back(n > 1 ? kAlphabet[group >> 6 & 63] : '=');
    out->push_back(n > 2 ? kAlphabet[group & 63] : '=');
  }
}

bool base64_valid(const std::string& text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two trailing "=" were counted as padding, so the third one in "A===" is met here and
  // refused. Empty text passes.
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '+' && c != '/') return false;
  }
  return true;
}

void base64_decode(const std::string& text, unsigned char** out, std::size_t* length) {
  if (!out) return;
  const std::size_t room = text.size() * 3 / 4;
  // At least one byte is allocated, so even empty text hands the caller an array to delete.
  unsigned char* bytes = new unsigned char[room > 0 ? room : 1]();
  std::size_t written = 0;
  unsigned pending = 0;  // high bits of the byte being assembled
  // Every write is checked against the room: the text's length alone decides
  // the size, whatever the characters are.
  auto put = [&](unsigned byte) {
    if (written < room) bytes[written++] = static_cast<unsigned char>(byte);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // A lone character before "=" still yields its partial byte.
      if (i % 4 == 1) put(pending);
      break;
    }
    const unsigned v = base64_value(static_cast<unsigned char>(text[i]));
    // Each character completes one byte and leaves its low bits for the next. For "TQ==", T (19)
    // leaves 76, then Q (16) adds 16 >> 4 = 1, which writes 77, or 0x4D.
    switch (i % 4) {
      case 0: pending = v << 2 & 0xFF; break;
      case 1: put(pending | v >> 4); pending = v << 4 & 0xFF; break;
      case 2: put(pending | v >> 2); pending = v << 6 & 0xFF; break;
      case 3: put(pending | v); pending = 0; break;
    }
  }
  *out = bytes;
  // This is the number of bytes written, which padding makes smaller than the room: 1 against 3
  // for "TQ==".
  if (length) *length = written;
}

std::string hex_text(const unsigned char* bytes, std::size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  if (!bytes) return text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

std::string str_quoted(const std::string& text) {
  if (!text.empty() && text[0] == '"') return text;
  return '"' + text + '"';
}

std::string str_first_field(const std::string& text) {
  const std::size_t start = text.find_first_not_of('\t');
  if (start == std::string::npos) return text;
  // Leading tabs are skipped in the search but kept in the result: "\tab\tcd" gives "\tab".
  return text.substr(0, text.find('\t', start));
}

std::string str_trim_std(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && char_is_white(text[begin])) ++begin;
  while (end > begin && char_is_white(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

int compare_u16(const void* a, const void* b) {
  const uint16_t x = *static_cast<const uint16_t*>(a);
  const uint16_t y = *static_cast<const uint16_t*>(b);
  // Returns the negative, zero or positive result that qsort expects, for ascending order.
  return x < y ? -1 : (x > y ? 1 : 0);
}
