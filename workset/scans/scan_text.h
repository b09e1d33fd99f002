// Small helpers of the scan code: the fixed-width texts of the scan header
// and the rounding of means.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

// Copies a text into a fixed field of width characters: at most width - 1
// of them, the rest of the field zero.
inline void scn_put_text(char* field, int width, const char* text) {
  std::memset(field, 0, std::size_t(width));
  if (!text) return;
  std::size_t n = std::strlen(text);
  if (n > std::size_t(width - 1)) n = std::size_t(width - 1);
  std::memcpy(field, text, n);
}

// The text of a fixed field, which need not end in a zero.
inline std::string scn_get_text(const char* field, int width) {
  std::size_t n = 0;
  while (n < std::size_t(width) && field[n]) ++n;
  return std::string(field, n);
}

// sum / count rounded to the nearest integer, halves to even; 0 for none.
uint32_t scn_round_mean(uint64_t sum, uint64_t count);
