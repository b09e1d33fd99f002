// A linear congruential generator that the benchmarks' Python comparison
// scripts repeat exactly (state = (state * 1103515245 + 12345) mod 2^31).
#pragma once
#include <cstdint>

struct BenchLcg {
  uint32_t state;
  double uniform() {
    state = static_cast<uint32_t>((state * 1103515245ull + 12345ull) % 2147483648ull);
    return state / 2147483648.0;
  }
};
