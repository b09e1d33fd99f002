/*
 * Manages address ranges with mmap, mprotect and madvise: a range is reserved without access,
 * opened and closed piece by piece, and unmapped at the end. Two counters shared by the whole
 * process can make vmCommit fail on purpose.
 */
#include "platform/vm.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {
int g_skip = 0;
int g_fail = 0;  // < 0: fail forever

// Uses up the skips first, then the failures; skips are not counted while no failure is set. A
// negative g_fail is not counted down.
bool injectedFailure() {
  if (g_fail == 0) return false;
  if (g_skip > 0) {
    --g_skip;
    return false;
  }
  if (g_fail > 0) --g_fail;
  errno = ENOMEM;
  return true;
}
}  // namespace

void* vmReserve(std::size_t size) {
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool vmCommit(void* addr, std::size_t size) {
  if (!addr) return false;
  if (size == 0) return true;
  if (injectedFailure()) return false;
  return mprotect(addr, size, PROT_READ | PROT_WRITE) == 0;
}

bool vmDecommit(void* addr, std::size_t size) {
  if (!addr) return false;
  if (size == 0) return true;
  // Drops the contents before access is removed, so pages committed again read as zeros.
  if (madvise(addr, size, MADV_DONTNEED) != 0) return false;
  return mprotect(addr, size, PROT_NONE) == 0;
}

bool vmRelease(void* addr, std::size_t size) {
  if (!addr) return false;
  return munmap(addr, size) == 0;
}

std::size_t vmPageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t vmLargePageSize() {
#ifdef MADV_HUGEPAGE
  return std::size_t(2) << 20;
#else
  return 0;
#endif
}

bool vmAdviseLargePages(void* addr, std::size_t size) {
#ifdef MADV_HUGEPAGE
  if (!addr || size == 0) return false;
  return madvise(addr, size, MADV_HUGEPAGE) == 0;
#else
  (void)addr;
  (void)size;
  return false;
#endif
}

void vmInjectCommitFailures(int skip, int count) {
  g_skip = skip;
  g_fail = count;
}

void vmClearInjectedFailures() {
  g_skip = 0;
  g_fail = 0;
}

}  // namespace plat
