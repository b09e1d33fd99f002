// Owners of the system's file handles: streams, directory streams and file
// descriptors, closed when they go out of scope.
#pragma once
#include <dirent.h>

#include <cstdio>
#include <memory>

struct file_stream_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using unique_file = std::unique_ptr<std::FILE, file_stream_closer>;

struct dir_stream_closer {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using unique_dir = std::unique_ptr<DIR, dir_stream_closer>;

// A file descriptor (-1 holds nothing).
class unique_fd {
 public:
  explicit unique_fd(int fd = -1) : fd_(fd) {}
  ~unique_fd();
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  int get() const { return fd_; }
  // Closes now: the close's result (0 when nothing was held); errno is kept
  // when it succeeds.
  int close();

 private:
  int fd_;
};

// fopen of the path with '\' turned into '/'; null (errno set) on failure.
unique_file file_open_stream(const char* path, const char* mode);
