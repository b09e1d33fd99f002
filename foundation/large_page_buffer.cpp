#include "foundation/large_page_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/vm.h"

namespace {

// A detection holds four planes and a pixel copy; a few more let the
// buffers of two image sizes be kept.
constexpr std::size_t kLpbMostKept = 6;
constexpr std::size_t kLpbMostKeptBytes = std::size_t(512) << 20;

struct LpbPool {
  std::mutex lock;
  std::vector<LargePageMapping> kept;
  std::size_t keptBytes = 0;
  void reset() {
    for (const LargePageMapping& m : kept) plat::vmRelease(m.base, m.mapped);
    kept.clear();
    keptBytes = 0;
  }
};

LpbPool& lpb_pool() {
  static LpbPool pool;
  return pool;
}

LargePageMapping lpb_map(std::size_t bytes) {
  // A fresh private mapping reads as zeros; a large page's worth more is
  // reserved so that the buffer can start on one.
  const std::size_t page = plat::vmPageSize(), large = std::max(page, plat::vmLargePageSize());
  LargePageMapping m;
  m.committed = (bytes + page - 1) / page * page;
  m.mapped = m.committed + large;
  m.base = plat::vmReserve(m.mapped);
  if (!m.base) return LargePageMapping();
  const auto start = (reinterpret_cast<std::uintptr_t>(m.base) + large - 1) / large * large;
  m.start = reinterpret_cast<void*>(start);
  if (!plat::vmCommit(m.start, m.committed)) {
    plat::vmRelease(m.base, m.mapped);
    return LargePageMapping();
  }
  plat::vmAdviseLargePages(m.start, m.committed);
  return m;
}

}  // namespace

LargePageMapping large_page_take(std::size_t bytes, bool zero) {
  {
    LpbPool& pool = lpb_pool();
    std::lock_guard<std::mutex> hold(pool.lock);
    // The smallest kept mapping that holds the buffer, unless it is more
    // than twice what is needed.
    std::size_t best = pool.kept.size();
    for (std::size_t i = 0; i < pool.kept.size(); ++i) {
      const std::size_t c = pool.kept[i].committed;
      if (c >= bytes && c <= 2 * bytes + plat::vmLargePageSize() &&
          (best == pool.kept.size() || c < pool.kept[best].committed))
        best = i;
    }
    if (best < pool.kept.size()) {
      const LargePageMapping m = pool.kept[best];
      pool.kept.erase(pool.kept.begin() + std::ptrdiff_t(best));
      pool.keptBytes -= m.committed;
      if (zero) std::memset(m.start, 0, bytes);
      return m;
    }
  }
  return lpb_map(bytes);
}

void large_page_give(const LargePageMapping& m) {
  if (!m.base) return;
  LpbPool& pool = lpb_pool();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (pool.kept.size() < kLpbMostKept && pool.keptBytes + m.committed <= kLpbMostKeptBytes) {
    pool.kept.push_back(m);
    pool.keptBytes += m.committed;
    return;
  }
  plat::vmRelease(m.base, m.mapped);
}

LargePageMapping large_page_map(std::size_t bytes) {
  if (!bytes) return LargePageMapping();
  // Whole large pages: the tail of a last partial one would take 4 kB pages.
  const std::size_t large = std::max(plat::vmPageSize(), plat::vmLargePageSize());
  if (bytes > std::numeric_limits<std::size_t>::max() - large) return LargePageMapping();
  return lpb_map((bytes + large - 1) / large * large);
}

void large_page_unmap(const LargePageMapping& m) {
  if (m.base) plat::vmRelease(m.base, m.mapped);
}

void large_page_pool_reset() {
  LpbPool& pool = lpb_pool();
  std::lock_guard<std::mutex> hold(pool.lock);
  pool.reset();
}
