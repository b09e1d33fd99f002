// The one conversion between the program's texts, which are Windows-1252
// bytes, and UTF-8, which the file system, the window system (titles, the
// clipboard) and XML files carry.
//
// Two kinds of conversion:
// - cp1252_to_utf8 and utf8_to_cp1252, for texts whose characters the
//   program holds anyway (XML documents): what cp1252 lacks becomes a
//   replacement character.
// - utf8_to_text and text_to_utf8, for what must come back as it went, above
//   all file names: every character cp1252 lacks, and every byte that is no
//   UTF-8, becomes a visible escape in the text ("[U+03B2]" for a Greek
//   beta, "[0xE4]" for a lone byte), which text_to_utf8 turns back. A '['
//   that would read as the start of an escape is itself written "[U+005B]",
//   so that every file name survives the way there and back exactly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The Unicode character of a Windows-1252 byte (the five bytes cp1252 leaves
// undefined stand for the C1 characters of the same number).
uint32_t cp1252_code_point(unsigned char byte);

// Every byte becomes its character, so that the way back gives the same
// bytes.
std::string cp1252_to_utf8(const std::string& text);
// Characters without a Windows-1252 byte, and bytes that are no UTF-8,
// become the replacement.
std::string utf8_to_cp1252(const char* text, std::size_t length, char replacement = '?');
inline std::string utf8_to_cp1252(const std::string& text, char replacement = '?') {
  return utf8_to_cp1252(text.data(), text.size(), replacement);
}

// UTF-8 to Windows-1252 with nothing replaced, for what is read from files:
// the bytes must be well-formed UTF-8 throughout, and the first character
// cp1252 lacks is reported (its byte offset and its code point) rather than
// turned into a '?'. `text` is written only when the result is kConverted.
enum class Utf8Conversion { kConverted, kNotUtf8, kUnmappable };
Utf8Conversion utf8_to_cp1252_exact(const std::string& utf8, std::string* text, std::size_t* at = nullptr,
                                    uint32_t* character = nullptr);

// UTF-8 (or any bytes) as a program text, with escapes for what cp1252
// cannot hold; and a program text, escapes decoded, as UTF-8.
// text_to_utf8(utf8_to_text(s)) == s for every byte string s.
std::string utf8_to_text(const std::string& utf8);
std::string text_to_utf8(const std::string& text);
