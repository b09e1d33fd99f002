// Little-endian reading and writing of the integers of the program's file
// layouts; a reader of a big-endian file asks for the bytes to be swapped.
#pragma once
#include <cstdint>
#include <cstring>

namespace byte_order {

inline uint16_t get16(const uint8_t* p, bool swap) {
  uint16_t v = uint16_t(p[0] | (p[1] << 8));
  return swap ? uint16_t((v >> 8) | (v << 8)) : v;
}

inline uint32_t get32(const uint8_t* p, bool swap) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return swap ? __builtin_bswap32(v) : v;
}

inline uint64_t get64(const uint8_t* p, bool swap) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return swap ? __builtin_bswap64(v) : v;
}

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace byte_order
