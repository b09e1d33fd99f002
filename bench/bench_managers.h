// The small and large memory managers the benchmarks of heaps, match lists
// and matchers run in: set up once per program, shut down at exit.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "foundation/large_memory.h"
#include "foundation/small_memory.h"

inline void bench_ensure_managers() {
  static bool ready = false;
  if (ready) return;
  sm_setup(1 << 20, 1 << 20, 64 << 20, nullptr, nullptr);
  if (const char* error = qvm_setup(512u << 20, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "%s\n", error);
    std::exit(1);
  }
  std::atexit([] {
    qvm_shutdown();
    sm_shutdown();
  });
  ready = true;
}
