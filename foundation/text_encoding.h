// The program keeps its texts as 8-bit Windows-1252 bytes; XML files and
// messages carry UTF-8. These convert at that boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Every byte becomes its character; the five bytes that Windows-1252 leaves
// undefined become the C1 characters of the same number, so that the way back
// gives the same bytes.
std::string cp1252_to_utf8(const std::string& text);
// Characters without a Windows-1252 byte, and bytes that are no UTF-8, become
// replacement ('?' unless another is asked for).
std::string utf8_to_cp1252(const char* text, std::size_t length, char replacement = '?');
inline std::string utf8_to_cp1252(const std::string& text, char replacement = '?') {
  return utf8_to_cp1252(text.data(), text.size(), replacement);
}
// The Unicode character of a Windows-1252 byte.
uint32_t cp1252_code_point(unsigned char byte);
