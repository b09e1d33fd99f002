// Helpers shared by the stable-file tests: a scratch directory, whole-file
// reads and little/big-endian byte builders.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace sftest {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gv_sfile_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = ::mkdtemp(buf.data()) ? buf.data() : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names in the directory (to see that no private copies are left behind).
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(path_)) v.push_back(e.path().filename());
    return v;
  }

 private:
  std::string path_;
};

inline std::vector<uint8_t> readAll(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return v;
  uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  std::fclose(f);
  return v;
}

inline void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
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
