// The crossing search of the cutters' lens step (every pixel of a 1600 x
// 1200 16-bit camera image of the crossing template through the 9 x 9
// crossing test, the centres of the crossings found) beside
// scipy.ndimage.uniform_filter (size 9) over the same image, timed under
// Debian's python3 (best of its runs). The counter "ratio" is our time over
// SciPy's (0 when SciPy is missing); the target is at most 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_lcg.h"
#include "bench/python_timing.h"
#include "cutters/calibration_analysis.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200;
// Bright lines 3 pixels wide every 50 pixels on a dark sheet.
constexpr int kPitch = 50, kLine = 3;
constexpr uint16_t kSheet = 1500, kLineValue = 30000, kNoise = 400;

struct Reference {
  std::vector<uint16_t> image;
  uint16_t threshold = 0, range = 0;
  double scipy_seconds = 0;
};

const char* scipy_script() {
  return "import sys, time\n"
         "try:\n"
         "    import numpy as np\n"
         "    from scipy.ndimage import uniform_filter\n"
         "except ImportError:\n"
         "    sys.exit(3)\n"
         "image = np.fromfile(sys.argv[1], dtype='<u2').reshape(1200, 1600)\n"
         "uniform_filter(image[:64, :64], size=9)\n"
         "best = None\n"
         "for _ in range(5):\n"
         "    start = time.perf_counter()\n"
         "    uniform_filter(image, size=9)\n"
         "    elapsed = time.perf_counter() - start\n"
         "    best = elapsed if best is None else min(best, elapsed)\n"
         "print(best)\n";
}

Reference& reference() {
  static Reference r = [] {
    Reference x;
    BenchLcg random{11};
    x.image.resize(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int c = 0; c < kWidth; ++c) {
        const bool line = c % kPitch < kLine || y % kPitch < kLine;
        x.image[std::size_t(y) * kWidth + std::size_t(c)] =
            uint16_t((line ? kLineValue : kSheet) + kNoise * random.uniform());
      }
    // The levels the search takes from the histogram: the 80 % value, and
    // the range between the 10 % values from either end.
    std::vector<uint16_t> sorted = x.image;
    std::sort(sorted.begin(), sorted.end());
    x.threshold = sorted[sorted.size() * 8 / 10];
    x.range = uint16_t(sorted[sorted.size() * 9 / 10] - sorted[sorted.size() / 10] + 1);
    x.scipy_seconds = bench_python_seconds("crossing_search", scipy_script(), [&](FILE* out) {
      return std::fwrite(x.image.data(), sizeof(uint16_t), x.image.size(), out) == x.image.size();
    });
    return x;
  }();
  return r;
}

void BM_CrossingCandidates(benchmark::State& state) {
  Reference& r = reference();
  double total = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<CrossCandidate> c =
        sc_find_crossings(r.image.data(), std::ptrdiff_t(kWidth) * 2, kWidth, kHeight, r.threshold, r.range);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    found = c.size();
    benchmark::DoNotOptimize(c.data());
  }
  const double ours = total / double(state.iterations());
  state.counters["candidates"] = double(found);
  state.counters["scipy_ms"] = r.scipy_seconds * 1000;
  state.counters["ratio"] = r.scipy_seconds > 0 ? ours / r.scipy_seconds : 0.0;
}
BENCHMARK(BM_CrossingCandidates)->Unit(benchmark::kMillisecond);

}  // namespace
