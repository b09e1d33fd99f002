/*
 * Maps files shared into memory and remembers the length of each view by its address, so that
 * unmapFile needs the address alone.
 */
#include "platform/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace plat {

namespace {

// munmap needs the length, which the callers of unmapFile do not keep.
std::mutex gLock;
std::map<void*, std::size_t>& views() {
  static std::map<void*, std::size_t> m;
  return m;
}

}  // namespace

void* mapFile(const char* path, std::size_t size, bool writable) {
  if (!path || size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = ::open(path, writable ? O_RDWR : O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close() may overwrite errno, so the cause of the failure is kept across it.
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  if (static_cast<unsigned long long>(st.st_size) < size) {
    if (!writable) {
      ::close(fd);
      errno = EINVAL;
      return nullptr;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return nullptr;
    }
  }
  void* view = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                      fd, 0);
  int e = errno;
  ::close(fd);  // the mapping keeps the file open
  if (view == MAP_FAILED) {
    errno = e;
    return nullptr;
  }
  std::lock_guard<std::mutex> g(gLock);
  views()[view] = size;
  return view;
}

bool unmapFile(void* view) {
  std::size_t size = 0;
  {
    // The entry goes before munmap runs. Once the address is free, another thread's mapFile may be
    // given it, and erasing afterwards would drop that new view's length. An unknown or already
    // released address stops here and never reaches munmap.
    std::lock_guard<std::mutex> g(gLock);
    auto it = views().find(view);
    if (it == views().end()) {
      errno = EINVAL;
      return false;
    }
    size = it->second;
    views().erase(it);
  }
  return ::munmap(view, size) == 0;
}

}  // namespace plat
