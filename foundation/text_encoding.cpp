/*
 * Converts between Windows-1252 bytes and UTF-8 by way of code points. Outside 0x80 to 0x9F a byte
 * equals its code point, so one table covers the difference: cp1252_code_point indexes it and
 * cp1252_byte searches it backwards.
 */
#include "foundation/text_encoding.h"

namespace {

// Code points of the bytes 0x80 to 0x9F. The five bytes without a character stand for themselves,
// so they survive a round trip.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int cp1252_byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == cp) return 0x80 + i;
  return -1;
}

// Three bytes suffice, as the table and single bytes stay below 0x10000: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

uint32_t cp1252_code_point(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

std::string cp1252_to_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return text;
  std::string out(text, 0, i);
  out.reserve(text.size() + 16);
  for (; i < text.size(); ++i) appendUtf8(out, cp1252_code_point(static_cast<unsigned char>(text[i])));
  return out;
}

std::string utf8_to_cp1252(const char* text, std::size_t length, char replacement) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (c >= 0xF8) extra = -1;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < length;
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is given up and decoding resumes at the next: E9 before "ab" gives the
      // replacement, then "ab".
      out += replacement;
      ++i;
      continue;
    }
    int b = cp1252_byte(cp);
    // A character without a byte costs one replacement for its whole sequence.
    out += b < 0 ? replacement : static_cast<char>(b);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}
