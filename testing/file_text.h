// Whole files as text or bytes, for tests that check what was written.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Everything in the file; empty when it cannot be read. Read in blocks, not
// a character at a time: the test code is not optimised in the sanitized
// build, where a stream iterator takes seconds over a megabyte.
inline std::string read_file_text(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  constexpr std::size_t kBlock = 1 << 16;
  std::size_t got = 0;
  do {
    text.resize(got + kBlock);
    got += std::fread(text.data() + got, 1, kBlock, f);
  } while (got == text.size());
  std::fclose(f);
  text.resize(got);
  return text;
}

inline std::vector<uint8_t> read_file_bytes(const std::string& path) {
  const std::string text = read_file_text(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Replaces the file's content; false when it could not be written.
inline bool write_file_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

inline bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_file_text(path, std::string(bytes.begin(), bytes.end()));
}

// True when something (a file, a folder, a link that leads somewhere) has
// that name.
inline bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// An unnamed temporary file holding the bytes, positioned at its start; it
// goes when it is closed. Null when none could be made.
template <typename Bytes>
UniqueFile file_holding(const Bytes& bytes) {
  UniqueFile f(std::tmpfile());
  if (!f) return f;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}
