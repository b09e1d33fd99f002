// Texts at the boundary to the desktop: the program's texts are cp1252
// bytes, the desktop's (titles, the clipboard) are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

std::string cp1252ToUtf8(std::string_view cp1252);
// Characters cp1252 has no byte for become '?'; ill-formed sequences too.
std::string utf8ToCp1252(std::string_view utf8);
// The cp1252 byte of a Unicode character, or 0 when it has none.
uint8_t unicodeToCp1252(uint32_t u);
uint32_t cp1252CharToUnicode(uint8_t ch);

}  // namespace plat
