// The small memory area and the sub-block heap against malloc on one fixed
// pattern: a pseudo-random mix of small sizes over a set of live blocks, each
// step freeing the block in a slot before allocating a new one there.
//
// Every allocator benchmark also runs malloc on the same pattern, timed apart,
// and reports ratio_vs_malloc = (our time) / (malloc's time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/small_memory.h"
#include "foundation/sub_block_heap.h"

namespace {

constexpr int kSlots = 512;
constexpr int kSteps = 4096;

struct Pattern {
  std::vector<uint32_t> sizes;  // one per step
  std::vector<int> slots;       // which slot each step reuses
};

const Pattern& pattern() {
  static const Pattern p = [] {
    Pattern p;
    uint32_t x = 0x2545F491u;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (int i = 0; i < kSteps; ++i) {
      uint32_t r = next() % 100;
      uint32_t size = r < 70 ? 8 + next() % 57 : r < 95 ? 64 + next() % 193 : 256 + next() % 769;
      p.sizes.push_back(size);
      p.slots.push_back(int(next() % kSlots));
    }
    return p;
  }();
  return p;
}

struct MallocHeap {
  void* alloc(uint32_t n) { return std::malloc(n); }
  void release(void* p) { std::free(p); }
};

struct SmallArea {
  void* alloc(uint32_t n) { return sm_alloc(n, "bench"); }
  void release(void* p) { sm_free(p, "bench"); }
};

struct SubBlocks {
  static constexpr uint32_t kSize = 8u << 20;
  SubBlocks() : area(static_cast<char*>(std::aligned_alloc(8, kSize))) {
    sbm_init(area, kSize, 0, 0);
  }
  ~SubBlocks() { std::free(area); }
  void* alloc(uint32_t n) {
    uint32_t off = 0;
    if (sbm_alloc(area, &off, n, "bench") != SBM_OK) std::abort();
    return area + off;
  }
  void release(void* p) {
    if (sbm_free(area, uint32_t(static_cast<char*>(p) - area)) != SBM_OK) std::abort();
  }
  char* area;
};

// One pass of the pattern over `live`, which holds kSlots blocks before and
// after.
template <typename Heap>
void runPattern(Heap& heap, void** live) {
  const Pattern& p = pattern();
  for (int i = 0; i < kSteps; ++i) {
    int s = p.slots[i];
    heap.release(live[s]);
    char* block = static_cast<char*>(heap.alloc(p.sizes[i]));
    block[0] = char(i);
    live[s] = block;
  }
  benchmark::ClobberMemory();
}

template <typename Heap>
void fill(Heap& heap, void** live) {
  for (int s = 0; s < kSlots; ++s) live[s] = heap.alloc(pattern().sizes[s]);
}

template <typename Heap>
void drain(Heap& heap, void** live) {
  for (int s = 0; s < kSlots; ++s) heap.release(live[s]);
}

template <typename Heap>
void compareWithMalloc(benchmark::State& state, Heap& heap) {
  using Clock = std::chrono::steady_clock;
  MallocHeap reference;
  void* ours[kSlots];
  void* theirs[kSlots];
  fill(heap, ours);
  fill(reference, theirs);
  double oursTotal = 0, mallocTotal = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    runPattern(heap, ours);
    auto t1 = Clock::now();
    runPattern(reference, theirs);
    auto t2 = Clock::now();
    double o = std::chrono::duration<double>(t1 - t0).count();
    oursTotal += o;
    mallocTotal += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  drain(heap, ours);
  drain(reference, theirs);
  state.SetItemsProcessed(state.iterations() * kSteps);
  state.counters["ratio_vs_malloc"] = mallocTotal > 0 ? oursTotal / mallocTotal : 0;
  state.counters["malloc_ns_per_op"] =
      mallocTotal * 1e9 / (double(state.iterations()) * kSteps);
}

void BM_Malloc(benchmark::State& state) {
  MallocHeap heap;
  void* live[kSlots];
  fill(heap, live);
  for (auto _ : state) runPattern(heap, live);
  drain(heap, live);
  state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_SmallMemoryArea(benchmark::State& state) {
  if (!sm_is_setup()) sm_setup(1 << 20, 1 << 20, 1 << 30, nullptr, nullptr);
  SmallArea heap;
  compareWithMalloc(state, heap);
}

void BM_SubBlockHeap(benchmark::State& state) {
  SubBlocks heap;
  compareWithMalloc(state, heap);
}

}  // namespace

BENCHMARK(BM_Malloc);
BENCHMARK(BM_SmallMemoryArea)->UseManualTime();
BENCHMARK(BM_SubBlockHeap)->UseManualTime();
