// TIFF files built entry by entry, for the damaged files no tool writes and
// for small images whose every byte the test chooses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace scantest {

// A little-endian TIFF of one 8-bit strip built entry by entry, for the
// damaged files no tool writes.
struct TiffBytes {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries;
  std::string data;
  uint32_t ifd_at = 8;
  void add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    entries.push_back({tag, type, count, value});
  }
  std::string bytes() const {
    std::string out = "II*";
    out += '\0';
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
    };
    auto put16 = [&](uint16_t v) {
      out += char(v);
      out += char(v >> 8);
    };
    put32(ifd_at);
    put16(uint16_t(entries.size()));
    for (const Entry& e : entries) {
      put16(e.tag);
      put16(e.type);
      put32(e.count);
      put32(e.value);
    }
    put32(0);
    out += data;
    return out;
  }
};

// A valid 4 x 2 gray file; the strip follows the directory.
inline TiffBytes small_tiff() {
  TiffBytes t;
  const uint32_t data_at = 8 + 2 + 7 * 12 + 4;
  t.add(256, 3, 1, 4);
  t.add(257, 3, 1, 2);
  t.add(258, 3, 1, 8);
  t.add(262, 3, 1, 1);
  t.add(273, 4, 1, data_at);
  t.add(277, 3, 1, 1);
  t.add(278, 3, 1, 2);
  t.data = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  return t;
}

}  // namespace scantest
