/*
 * Closes descriptors through one idempotent path shared by the destructor and explicit callers,
 * and opens streams whose ownership passes to the returned handle.
 */
#include "foundation/file_handles.h"

#include <unistd.h>

#include <cerrno>

#include "foundation/file_utils.h"

unique_fd::~unique_fd() { close(); }

int unique_fd::close() {
  if (fd_ < 0) return 0;
  int saved = errno;
  int result = ::close(fd_);
  fd_ = -1;
  if (result == 0) errno = saved;
  return result;
}

unique_file file_open_stream(const char* path, const char* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  return unique_file(std::fopen(os_path(path).c_str(), mode));
}
