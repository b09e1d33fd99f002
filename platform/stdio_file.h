// A stdio stream that closes itself when it goes out of scope, so that no
// early return or exception between opening and closing leaks it.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

namespace plat {

struct StdioCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioCloser>;

inline StdioFile openStdio(const std::string& path, const char* mode) {
  return StdioFile(std::fopen(path.c_str(), mode));
}

// Closes the stream now; false when closing failed (the buffered data did
// not reach the file) or there was none.
inline bool closeStdio(StdioFile& f) {
  std::FILE* raw = f.release();
  return raw && std::fclose(raw) == 0;
}

// The mode of a file written beside `path` and renamed over it (a temporary
// from mkstemp is private): the mode of the file it replaces, else the one
// the umask gives a new file.
inline mode_t replacementFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace plat
