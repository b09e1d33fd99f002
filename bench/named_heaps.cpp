// Named heaps against the standard library: mm_vector growth and element
// access against std::vector, and named-heap allocation against malloc.
// Each benchmark times both sides in the same iterations and reports the
// counters mm_ns and std_ns (per iteration) and ratio = mm_ns / std_ns.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_managers.h"
#include "foundation/large_memory.h"
#include "foundation/named_heap.h"
#include "foundation/small_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ties a heap to the one vector that lives in it, so that the heap's move callback, which gets
// only a user pointer, can find the vector.
struct Owner {
  mm_heap heap;
  mm_vector<uint32_t>* vector = nullptr;
  // Passes both bases on to mRebase so the vector can follow its storage. A null vector means
  // there is nothing to rebase, as before the vector is built or once it is about to go.
  static void on_move(void* user, void* new_base, void* old_base) {
    auto* o = static_cast<Owner*>(user);
    if (o->vector) o->vector->mRebase(new_base, old_base);
  }
};

double ns(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// Takes total nanoseconds for each side and divides by the iteration count. Totals of 3000 and
// 1500 over 10 iterations give 300, 150 and a ratio of 2; a zero std_side gives 0 instead of a
// division by zero.
void report(benchmark::State& state, double mm, double std_side) {
  double n = static_cast<double>(state.iterations());
  state.counters["mm_ns"] = mm / n;
  state.counters["std_ns"] = std_side / n;
  state.counters["ratio"] = std_side > 0 ? mm / std_side : 0;
}

void BM_VectorGrowth(benchmark::State& state) {
  bench_ensure_managers();
  const auto count = static_cast<uint32_t>(state.range(0));
  double mm = 0, std_side = 0;
  for (auto _ : state) {
    Owner o;
    mm_setup(&o.heap, "bench", "growth", 4096, Owner::on_move, &o);
    {
      mm_vector<uint32_t> v(&o.heap, 0);
      // Set before the first append, since a move of the heap while v grows reaches v only through
      // this pointer.
      o.vector = &v;
      auto t0 = Clock::now();
      for (uint32_t i = 0; i < count; ++i) v.mAppend(i);
      benchmark::DoNotOptimize(v.data());
      mm += ns(Clock::now() - t0);
      // Cleared while v still exists, so that a later callback, as from mm_destroy, cannot reach a
      // vector that has left its scope. The inner block also ends v before its heap is destroyed.
      o.vector = nullptr;
    }
    mm_destroy(&o.heap);

    auto t1 = Clock::now();
    std::vector<uint32_t> s;
    for (uint32_t i = 0; i < count; ++i) s.push_back(i);
    benchmark::DoNotOptimize(s.data());
    std_side += ns(Clock::now() - t1);
  }
  report(state, mm, std_side);
}
BENCHMARK(BM_VectorGrowth)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_VectorAccess(benchmark::State& state) {
  bench_ensure_managers();
  const auto count = static_cast<uint32_t>(state.range(0));
  Owner o;
  // Room for count four-byte elements and 4096 bytes more: 8096 for a count of 1000.
  mm_setup(&o.heap, "bench", "access", count * 4 + 4096, Owner::on_move, &o);
  mm_vector<uint32_t> v(&o.heap, count);
  o.vector = &v;
  std::vector<uint32_t> s;
  for (uint32_t i = 0; i < count; ++i) {
    v.mAppend(i);
    s.push_back(i);
  }
  double mm = 0, std_side = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // The sum needs 64 bits: 0 to 999,999 add up to 499,999,500,000.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < v.size(); ++i) sum += v[i];
    benchmark::DoNotOptimize(sum);
    mm += ns(Clock::now() - t0);

    auto t1 = Clock::now();
    uint64_t sum2 = 0;
    for (std::size_t i = 0; i < s.size(); ++i) sum2 += s[i];
    benchmark::DoNotOptimize(sum2);
    std_side += ns(Clock::now() - t1);
  }
  report(state, mm, std_side);
  o.vector = nullptr;
  mm_destroy(&o.heap);
}
BENCHMARK(BM_VectorAccess)->Arg(1000)->Arg(1000000);

// Allocates a run of small blocks of mixed sizes, then frees every other one
// and then the rest, as a document's records come and go.
void BM_HeapAllocation(benchmark::State& state) {
  bench_ensure_managers();
  const auto count = static_cast<int>(state.range(0));
  std::mt19937 random(7);
  std::vector<uint32_t> sizes(count);
  // Sizes run from 8 to 255 bytes, and the fixed seed gives the same ones in each run.
  for (auto& s : sizes) s = 8 + random() % 248;
  std::vector<void*> blocks(count);
  mm_heap heap;
  // 64 MiB is far above the 2,550,000 bytes that 10,000 blocks of at most 255 bytes can ask for.
  mm_setup(&heap, "bench", "alloc", 64u << 20, nullptr, nullptr);
  double mm = 0, std_side = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) blocks[i] = mm_alloc(&heap, sizes[i], "bench");
    for (int i = 0; i < count; i += 2) mm_free(&heap, blocks[i], "bench");
    for (int i = 1; i < count; i += 2) mm_free(&heap, blocks[i], "bench");
    benchmark::DoNotOptimize(blocks.data());
    mm += ns(Clock::now() - t0);

    auto t1 = Clock::now();
    // The same sizes and the same order of frees as above, so the two sides differ only in the
    // allocator.
    for (int i = 0; i < count; ++i) blocks[i] = std::malloc(sizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (int i = 0; i < count; i += 2) std::free(blocks[i]);
    for (int i = 1; i < count; i += 2) std::free(blocks[i]);
    std_side += ns(Clock::now() - t1);
  }
  report(state, mm, std_side);
  mm_destroy(&heap);
}
BENCHMARK(BM_HeapAllocation)->Arg(100)->Arg(10000);

}  // namespace
