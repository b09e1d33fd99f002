// The scan checks on large scans beside NumPy doing the same arithmetic
// (best of three under Debian's python3; writing the pixels not timed):
// the saturated regions of a 4000 x 4000 16-bit scan painted with the whole
// image in view (every row's runs found and filled) against numpy.diff
// finding the same runs over the thresholded rows; and the line-shift error of a
// 1000 x 1000 box against the same formula vectorised. The counter "ratio"
// is our time over NumPy's (0 when it is missing); the target is at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/python_timing.h"
#include "foundation/coordinate_systems.h"
#include "foundation/coordinates.h"
#include "testing/window_test_util.h"
#include "viewing/scan_diagnostics.h"
#include "window/images/image_view.h"

namespace {

constexpr int kSatSide = 4000;
constexpr int kViewSide = 1000;
constexpr int kShiftSide = 1024;
constexpr int kShiftBox = 1000;
constexpr int kShiftFirst = (kShiftSide - kShiftBox) / 2;
constexpr int kTop = 65535;

// Background values with saturated blots along the rows, one pixel in about
// fifty saturated.
std::vector<uint16_t> saturated_scan() {
  std::vector<uint16_t> p(std::size_t(kSatSide) * kSatSide);
  std::mt19937 rng(85);
  std::uniform_int_distribution<int> value(0, 60000), length(1, 40), start(0, 2000);
  for (int y = 0; y < kSatSide; ++y) {
    uint16_t* row = &p[std::size_t(y) * kSatSide];
    for (int x = 0; x < kSatSide; ++x) row[x] = uint16_t(value(rng));
    for (int x = start(rng); x < kSatSide; x += start(rng)) {
      const int n = length(rng);
      for (int k = 0; k < n && x + k < kSatSide; ++k) row[x + k] = uint16_t(kTop - (k % 3) * 200);
    }
  }
  return p;
}

// Odd lines shifted by two pixels against the even ones, with noise.
std::vector<uint16_t> shifted_scan() {
  std::vector<uint16_t> p(std::size_t(kShiftSide) * kShiftSide);
  std::mt19937 rng(86);
  std::uniform_int_distribution<int> value(1000, 50000), noise(0, 300);
  for (int y = 0; y < kShiftSide; y += 2)
    for (int x = 0; x < kShiftSide; ++x) p[std::size_t(y) * kShiftSide + std::size_t(x)] = uint16_t(value(rng));
  for (int y = 1; y < kShiftSide; y += 2)
    for (int x = 0; x < kShiftSide; ++x)
      p[std::size_t(y) * kShiftSide + std::size_t(x)] =
          uint16_t(p[std::size_t(y - 1) * kShiftSide + std::size_t(x >= 2 ? x - 2 : x)] + noise(rng));
  return p;
}

constexpr const char* kRunsScript = R"PY(
import sys, time
try:
    import numpy as np
except ImportError:
    sys.exit(3)
side, threshold = 4000, 64880
img = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(side, side)
best = None
for _ in range(3):
    start = time.perf_counter()
    edges = np.zeros((side, side + 2), dtype=np.int8)
    edges[:, 1:-1] = img > threshold
    d = np.diff(edges, axis=1)
    rows, firsts = np.nonzero(d == 1)
    _, ends = np.nonzero(d == -1)
    runs = np.stack([rows, firsts, ends - 1])
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY";

constexpr const char* kShiftScript = R"PY(
import sys, time
try:
    import numpy as np
except ImportError:
    sys.exit(3)
side, box = 1024, 1000
first = (side - box) // 2
img = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(side, side).astype(np.float64)
x0, x1, y0, y1 = first, first + box - 1, first, first + box - 1
w = x1 - x0 + 1
best = None
for _ in range(3):
    start = time.perf_counter()
    ys = np.arange(y0, y1, 2)
    top = img[ys, x0:x1 + 1]
    a = (top * top).sum(axis=1)
    used = a > 0
    errors = []
    for s in range(-5, 6):
        d = top - img[ys + 1, x0 + s:x1 + 1 + s]
        b = (d * d).sum(axis=1)
        errors.append((b[used] / (w * a[used])).sum() * 100.0 / used.sum())
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY";

double numpy_seconds(const char* tag, const char* script, const std::vector<uint16_t>& pixels) {
  return bench_python_seconds(tag, script, [&](FILE* out) {
    return std::fwrite(pixels.data(), sizeof(uint16_t), pixels.size(), out) == pixels.size();
  });
}

template <class Body>
void timed(benchmark::State& state, double numpy, Body body) {
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double ours = total / double(state.iterations());
  state.counters["numpy_ms"] = numpy * 1000;
  state.counters["ratio"] = numpy > 0 ? ours / numpy : 0.0;
}

// The whole scan fitted into an off-screen window of 1000 x 1000 pixels.
void BM_SaturatedRegionsPaintedAtFullView(benchmark::State& state) {
  static const std::vector<uint16_t> pixels = saturated_scan();
  static const double numpy = numpy_seconds("saturated_runs", kRunsScript, pixels);
  wtest::Canvas canvas(kViewSide, kViewSide);
  crd_system image{};
  image.width = image.height = kSatSide;
  vgi_set_image_system(canvas.g, image);
  vgi_fit_image(canvas.g, 0, 1.0);
  const SdgPixels view{pixels.data(), true, kSatSide, kSatSide};
  const Imgbox all{{0, 0}, {kSatSide - 1, kSatSide - 1}};
  int runs = 0;
  timed(state, numpy, [&] { runs = sdg_paint_saturated(canvas.g, view, all, sdg_saturation_threshold(kTop)); });
  state.counters["runs"] = runs;
  state.counters["shown_columns"] = canvas.g->view.visible_image.last.x - canvas.g->view.visible_image.first.x + 1;
}
BENCHMARK(BM_SaturatedRegionsPaintedAtFullView)->Unit(benchmark::kMillisecond);

void BM_LineShiftOfABox(benchmark::State& state) {
  static const std::vector<uint16_t> pixels = shifted_scan();
  static const double numpy = numpy_seconds("line_shift", kShiftScript, pixels);
  const SdgPixels view{pixels.data(), true, kShiftSide, kShiftSide};
  const Imgbox box{{kShiftFirst, kShiftFirst}, {kShiftFirst + kShiftBox - 1, kShiftFirst + kShiftBox - 1}};
  timed(state, numpy, [&] {
    SdgShiftErrors errors{};
    benchmark::DoNotOptimize(sdg_line_shift(view, box, &errors));
    benchmark::DoNotOptimize(errors.data());
  });
}
BENCHMARK(BM_LineShiftOfABox)->Unit(benchmark::kMillisecond);

}  // namespace
