/*
 * Converts between single-byte cp1252 texts and UTF-8, in a lossy, a strict and a reversible way.
 * The conversions from UTF-8 step through the input with decode_utf8, which yields a length of 0
 * for a malformed sequence, and look up the byte with cp1252_byte; they differ in what they do
 * when either fails. The way back goes through cp1252_code_point and append_utf8. The reversible
 * pair shares escape_at, so that the writer protects exactly what the reader would take for an
 * escape. No state is kept between calls.
 */
#include "platform/text_encoding.h"

#include <utility>

namespace {

// The characters of bytes 0x80 to 0x9F.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kSurrogateFirst = 0xD800, kSurrogateLast = 0xDFFF;
constexpr int kFewestEscapeDigits = 4, kMostEscapeDigits = 6;
constexpr const char* kHexDigits = "0123456789ABCDEF";

// The byte of a character, or -1 when cp1252 has none.
int cp1252_byte(uint32_t cp) {
  // Code points 0x80 to 0x9F must go through the table: U+0081 is found there and gives 0x81, but
  // U+0080 gives -1, because byte 0x80 stands for U+20AC.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == cp) return 0x80 + i;
  return -1;
}

// Splits the code point into groups of six bits, highest first: U+20AC becomes E2 82 AC. The range
// is not checked, so callers must pass at most kLastCodePoint and no surrogate.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The character of a well-formed UTF-8 sequence at text[i] (shortest form,
// no surrogates, at most U+10FFFF) and its length; 0 when there is none.
std::size_t decode_utf8(const char* text, std::size_t length, std::size_t i, uint32_t* cp) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // The number of continuation bytes the lead byte asks for. A stray continuation byte (0x80 to
  // 0xBF) or a lead of 0xF8 and up gets 0 and is refused.
  const std::size_t extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : 0;
  // Also refuses a sequence cut off by the end of the text, before its missing bytes are read.
  if (extra == 0 || i + extra >= length) return 0;
  uint32_t v = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3Fu);
  }
  // Indexed by extra, to refuse overlong forms: C0 AF decodes to 0x2F, which is below the 0x80 a
  // two-byte sequence must reach.
  static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
  if (v < kSmallest[extra] || v > kLastCodePoint || (v >= kSurrogateFirst && v <= kSurrogateLast)) return 0;
  *cp = v;
  return extra + 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An escape at text[i]: "[U+" 4 to 6 hex digits "]" naming a character, or
// "[0x" 2 hex digits "]" naming a byte of 0x80 or more. Its length (0 for
// none), with the character or the byte.
struct Escape {
  std::size_t length = 0;
  bool byte = false;
  uint32_t value = 0;
};
Escape escape_at(const std::string& text, std::size_t i) {
  Escape e;
  // Makes sure the three characters after the bracket exist before they are read.
  if (i + 3 >= text.size() || text[i] != '[') return e;
  const bool character = text[i + 1] == 'U' && text[i + 2] == '+';
  const bool byte = text[i + 1] == '0' && text[i + 2] == 'x';
  if (!character && !byte) return e;
  std::size_t j = i + 3;
  uint32_t v = 0;
  int digits = 0;
  // Stops after seven digits, already one too many, so v stays within 28 bits and cannot overflow
  // however long the run of digits is.
  for (; j < text.size() && digits <= kMostEscapeDigits; ++j, ++digits) {
    const int h = hex_value(text[j]);
    if (h < 0) break;
    v = v * 16 + uint32_t(h);
  }
  if (j >= text.size() || text[j] != ']') return e;
  // The same limits as in decode_utf8, so an accepted escape turns into well-formed UTF-8.
  if (character && (digits < kFewestEscapeDigits || digits > kMostEscapeDigits || v > kLastCodePoint ||
                    (v >= kSurrogateFirst && v <= kSurrogateLast)))
    return e;
  // utf8_to_text writes no byte escape below 0x80, as such bytes decode as characters; "[0x41]" is
  // therefore plain text.
  if (byte && (digits != 2 || v < 0x80)) return e;
  // j stands on the closing bracket, which counts too: "[U+03B2]" at 0 has j = 7 and length 8.
  e.length = j - i + 1;
  e.byte = byte;
  e.value = v;
  return e;
}

// Writes a fixed number of digits, highest first, with leading zeros: 0x5B in four digits is
// "005B". The lead brings the opening bracket.
void append_escape(std::string& out, const char* lead, uint32_t value, int digits) {
  out += lead;
  for (int k = digits - 1; k >= 0; --k) out += kHexDigits[(value >> (4 * k)) & 0xF];
  out += ']';
}

}  // namespace

uint32_t cp1252_code_point(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

std::string cp1252_to_utf8(const std::string& text) {
  // ASCII reads the same in both encodings, so a text of nothing else is returned as it is and
  // conversion starts at the first high byte.
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return text;
  std::string out(text, 0, i);
  out.reserve(text.size() + 16);
  for (; i < text.size(); ++i) append_utf8(out, cp1252_code_point(static_cast<unsigned char>(text[i])));
  return out;
}

std::string utf8_to_cp1252(const char* text, std::size_t length, char replacement) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length;) {
    uint32_t cp = 0;
    const std::size_t n = decode_utf8(text, length, i, &cp);
    if (n == 0) {
      out += replacement;
      // Moves on by a single byte, so decoding picks up again at once: E4 62 gives the replacement
      // and then "b".
      ++i;
      continue;
    }
    const int b = cp1252_byte(cp);
    out += b < 0 ? replacement : static_cast<char>(b);
    i += n;
  }
  return out;
}

Utf8Conversion utf8_to_cp1252_exact(const std::string& utf8, std::string* text, std::size_t* at,
                                    uint32_t* character) {
  std::string out;
  out.reserve(utf8.size());
  bool unmappable = false;
  for (std::size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const std::size_t n = decode_utf8(utf8.data(), utf8.size(), i, &cp);
    // An earlier unmappable character may already have set at and character, so they count only
    // when the result is kUnmappable.
    if (n == 0) return Utf8Conversion::kNotUtf8;
    // The rest is still checked: bytes that are no UTF-8 further on make
    // the whole a Windows-1252 text, whose bytes all stand.
    if (const int b = cp1252_byte(cp); b >= 0) {
      if (!unmappable) out += static_cast<char>(b);
    } else if (!unmappable) {
      unmappable = true;
      if (at) *at = i;
      if (character) *character = cp;
    }
    i += n;
  }
  if (unmappable) return Utf8Conversion::kUnmappable;
  // The result is built aside and moved in last, so text may point to the same string as utf8.
  if (text) *text = std::move(out);
  return Utf8Conversion::kConverted;
}

std::string utf8_to_text(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const std::size_t n = decode_utf8(utf8.data(), utf8.size(), i, &cp);
    if (n == 0) {
      append_escape(out, "[0x", static_cast<unsigned char>(utf8[i]), 2);
      ++i;
      continue;
    }
    // Only a bracket that begins a complete escape is rewritten; "[a]" stays. The name "[U+03B2]"
    // becomes "[U+005B]U+03B2]", and on the way back the first eight characters give "[" and the
    // rest is copied.
    if (cp == '[' && escape_at(utf8, i).length) {
      append_escape(out, "[U+", cp, kFewestEscapeDigits);
    } else if (const int b = cp1252_byte(cp); b >= 0) {
      out += static_cast<char>(b);
    } else {
      // Four digits reach up to U+FFFF, six serve the rest: U+1F600 becomes "[U+01F600]".
      append_escape(out, "[U+", cp, cp > 0xFFFF ? kMostEscapeDigits : kFewestEscapeDigits);
    }
    i += n;
  }
  return out;
}

std::string text_to_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    if (const Escape e = escape_at(text, i); e.length) {
      // The byte goes out raw, not encoded as a character, which restores input that was no UTF-8.
      if (e.byte) out += static_cast<char>(e.value);
      else append_utf8(out, e.value);
      i += e.length;
      continue;
    }
    append_utf8(out, cp1252_code_point(static_cast<unsigned char>(text[i])));
    ++i;
  }
  return out;
}
