// A file written through a temporary beside it that takes its place only on
// commit(); a replacement that ends without one is abandoned, and the old
// file stays.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/file_utils.h"

class ReplacedFile {
 public:
  explicit ReplacedFile(const std::string& path) : file_(file_replace_open(&state_, path.c_str())) {}
  ~ReplacedFile() { abort(); }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // The temporary's stream; null when it could not be created (errno set).
  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Flushes, closes and moves the temporary into place: 0, or -1 with the
  // temporary removed.
  int commit() {
    if (!file_) return -1;
    file_ = nullptr;
    return file_replace_commit(&state_);
  }
  void abort() {
    if (!file_) return;
    file_ = nullptr;
    file_replace_abort(&state_);
  }

 private:
  file_replace_state state_;
  std::FILE* file_ = nullptr;
};
