#include "detection/detection_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The detection's planes per pixel: the image's words (2), the prepared
// image, the model and two smoothed planes (4 each); the peak analysis's
// row and column caches (2 each) live while the first three do.
constexpr std::size_t kDmWorkBytesPerPixel = 2 + 4 * 4 + 2;
// The pool holds the scan, the 16-bit copy and the gel spots' heaps.
constexpr std::size_t kDmPoolRoom = std::size_t(64) << 20;
// The least pool the large memory manager accepts.
constexpr std::size_t kDmLeastPool = 104857600;
constexpr std::size_t kDmWorkRoom = std::size_t(64) << 20;
constexpr std::size_t kDmCopyBytesPerPixel = 2;
constexpr std::size_t kDmMegabyte = std::size_t(1) << 20;
constexpr std::size_t kDmKilobyte = 1024;

constexpr std::size_t kDmMost = std::numeric_limits<std::size_t>::max();

// a * b + c, or kDmMost when it overflows.
std::size_t dm_mul_add(std::size_t a, std::size_t b, std::size_t c) {
  if (a != 0 && b > (kDmMost - c) / a) return kDmMost;
  return a * b + c;
}

std::string dm_megabytes(std::size_t bytes) {
  const std::size_t mb = (bytes + kDmMegabyte - 1) / kDmMegabyte;
  std::string digits = std::to_string(mb), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + " MB";
}

}  // namespace

DetMemoryPlan det_memory_plan(uint32_t width, uint32_t height, int bytes_per_pixel) {
  DetMemoryPlan plan;
  const std::size_t pixels = std::size_t(width) * std::size_t(height);  // 64-bit: cannot overflow
  const std::size_t bpp = bytes_per_pixel > 1 ? 2 : 1;
  plan.pool_bytes = std::max(kDmLeastPool, dm_mul_add(pixels, bpp + kDmCopyBytesPerPixel, kDmPoolRoom));
  plan.work_bytes = dm_mul_add(pixels, kDmWorkBytesPerPixel, kDmWorkRoom);
  if (plan.pool_bytes == kDmMost || plan.work_bytes == kDmMost || plan.pool_bytes > kDmMost - plan.work_bytes) {
    plan.pool_bytes = plan.work_bytes = kDmMost / 2;
  }
  return plan;
}

std::size_t det_available_memory() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    std::size_t kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "MemAvailable:", 13) == 0 && std::sscanf(line + 13, "%zu", &kb) == 1) {
        found = true;
        break;
      }
    std::fclose(f);
    if (found) return kb > kDmMost / kDmKilobyte ? kDmMost : kb * kDmKilobyte;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return std::size_t(pages) * std::size_t(size);
  return 0;
}

std::string det_memory_refusal(const DetMemoryPlan& plan, std::size_t available, uint32_t width, uint32_t height) {
  if (available == 0 || plan.total() <= available) return std::string();
  return std::to_string(width) + " x " + std::to_string(height) + " pixels need about " +
         dm_megabytes(plan.total()) + " of memory; " + dm_megabytes(available) + " are available";
}
