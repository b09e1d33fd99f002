/*
 * Converts text between cp1252 bytes and UTF-8, one character at a time by way of its Unicode
 * number. A single table serves both directions: it is indexed by the byte on the way out and
 * searched by value on the way back. Neither string conversion reports failure; what cannot be
 * carried over becomes a question mark.
 */
#include "platform/x11_text.h"

#include <algorithm>

namespace plat {

namespace {
// 0x80..0x9F; the five bytes cp1252 leaves undefined stand for the C1 controls.
constexpr uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // The euro sign, 0x20AC, comes through here as 0xE2, 0x82, 0xAC.
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}
}  // namespace

uint32_t cp1252CharToUnicode(uint8_t ch) { return ch >= 0x80 && ch < 0xA0 ? kHigh[ch - 0x80] : ch; }

uint8_t unicodeToCp1252(uint32_t u) {
  if (u == 0) return 0;
  // In these two ranges the byte equals the character's number, so only 0x80 to 0x9F needs the
  // table.
  if (u < 0x80 || (u >= 0xA0 && u < 0x100)) return uint8_t(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return uint8_t(0x80 + i);
  return 0;
}

std::string cp1252ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) appendUtf8(out, cp1252CharToUnicode(uint8_t(c)));
  return out;
}

std::string utf8ToCp1252(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    auto b = uint8_t(s[i]);
    // The lead byte's high bits tell how many continuation bytes follow; -1 marks a byte that
    // cannot start a character, such as a stray 0x80.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t u = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    bool ok = extra >= 0;
    size_t j = i + 1;
    for (int k = 0; ok && k < extra; ++k, ++j) {
      if (j >= s.size() || (uint8_t(s[j]) & 0xC0) != 0x80) ok = false;
      else u = u << 6 | (uint8_t(s[j]) & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // The bytes 0xC1 0x81 decode to 0x41, below the two-byte minimum of 0x80, and are refused.
    if (ok && (u < kMin[std::max(extra, 0)] || (u >= 0xD800 && u < 0xE000) || u > 0x10FFFF)) ok = false;
    if (!ok) {
      out += '?';
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    uint8_t c = unicodeToCp1252(u);
    out += c ? char(c) : '?';
    i = j;
  }
  return out;
}

}  // namespace plat
