// The counters of a benchmark that times one way of doing a job beside the
// way it is measured against, both in every iteration: each way's time per
// iteration in milliseconds and their ratio (0 when the reference took no
// time).
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace gvbench {

inline void set_paired_counters(benchmark::State& st, const std::string& name, double seconds,
                                const std::string& reference, double reference_seconds) {
  const double n = double(st.iterations());
  st.counters[name + "_ms"] = seconds / n * 1e3;
  st.counters[reference + "_ms"] = reference_seconds / n * 1e3;
  st.counters[name + "_over_" + reference] = reference_seconds > 0 ? seconds / reference_seconds : 0;
}

}  // namespace gvbench
