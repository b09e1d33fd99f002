// Helpers shared by the stable-file tests: whole-file writes, little- and
// big-endian byte builders, the text header and the codes thrown.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace sftest {

// Replaces the file's content with the bytes.
inline void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(write_file_bytes(path, bytes)) << path;
}

inline uint32_t le32(const std::vector<uint8_t>& v, std::size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
         uint32_t(v[at + 3]) << 24;
}
inline uint16_t le16(const std::vector<uint8_t>& v, std::size_t at) {
  return uint16_t(v[at] | v[at + 1] << 8);
}

// Appends integers in either byte order.
struct Bytes {
  std::vector<uint8_t> v;
  bool big = false;
  Bytes& u8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  Bytes& u16(uint16_t x) {
    if (big) v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
    else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    return *this;
  }
  Bytes& u32(uint32_t x) {
    if (big) v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    return *this;
  }
  Bytes& text(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
};

// A header text field as the container pads it.
inline std::string field(const std::string& text, std::size_t width) {
  std::string s = text.substr(0, width - 2);
  s.resize(width - 2, ' ');
  return s + "\r\n";
}

inline std::string header(const std::string& banner, const std::string& status,
                          const std::string& order, const std::string& message) {
  return std::string("\xAF\xAF") + field(banner, 26) + status + "\r\n" +
         field(order + " Format", 24) + field(message, 80);
}

// Runs the call and returns the stable-file code it threw (-1: none).
template <typename F>
int sfCode(F&& call, std::string* text = nullptr, std::string* detail = nullptr) {
  try {
    call();
  } catch (const CTLSFileException& e) {
    if (text) *text = e.text();
    if (detail) *detail = e.detail;
    return e.code;
  }
  return -1;
}

}  // namespace sftest
