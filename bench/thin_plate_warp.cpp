// Thin-plate warp of a member gel onto its master: the spline built from 500
// and from 2,000 matched spot pairs, then every pixel of a 2000 x 2500 image
// mapped through the 500-point spline.
//
// Mapping costs one logarithm per control point per pixel, so the full grid
// (5 million pixels, 2.5e9 kernel terms) takes seconds per iteration; the
// mapping benchmark times every 10th row and column (50,000 pixels) and
// reports the full grid's time scaled up by 100 as full_grid_s.
//
// The points come from a 64-bit LCG that numerics/tests/thin_plate_warp_scipy.py
// repeats, so SciPy's RBFInterpolator can be timed on the same data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "numerics/thin_plate_spline.h"

namespace {

constexpr int kControlPoints = 500;
constexpr int kManyControlPoints = 2000;
constexpr int kWidth = 2000;
constexpr int kHeight = 2500;
constexpr int kStride = 10;

struct Lcg {
  uint64_t state = 20261215;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

void control_points(int count, CDoubleMatrix& source, CDoubleMatrix& target) {
  Lcg random;
  source = CDoubleMatrix(count, 2);
  target = CDoubleMatrix(count, 2);
  for (int i = 0; i < count; ++i) {
    const double x = random.next() * kWidth, y = random.next() * kHeight;
    source[i][0] = x;
    source[i][1] = y;
    target[i][0] = x + 15 * std::sin(y / 300) + 0.01 * x + 4 * (random.next() - 0.5);
    target[i][1] = y + 10 * std::cos(x / 400) - 0.005 * y + 4 * (random.next() - 0.5);
  }
}

void BM_ThinPlateBuild(benchmark::State& state) {
  CDoubleMatrix source, target;
  control_points(static_cast<int>(state.range(0)), source, target);
  for (auto _ : state) {
    ThinPlateSpline spline(source, target);
    spline.mBuild();
    benchmark::DoNotOptimize(spline.mBendingEnergy());
  }
}
BENCHMARK(BM_ThinPlateBuild)
    ->Arg(kControlPoints)
    ->Arg(kManyControlPoints)
    ->Unit(benchmark::kMillisecond);

void BM_ThinPlateMapGrid(benchmark::State& state) {
  CDoubleMatrix source, target;
  control_points(kControlPoints, source, target);
  ThinPlateSpline spline(source, target);
  spline.mBuild();
  int64_t pixels = 0;
  for (auto _ : state) {
    double sum = 0;
    for (int y = 0; y < kHeight; y += kStride)
      for (int x = 0; x < kWidth; x += kStride) {
        double mx, my;
        spline.mMap(x, y, mx, my);
        sum += mx + my;
      }
    benchmark::DoNotOptimize(sum);
    pixels += (kHeight / kStride) * (kWidth / kStride);
  }
  state.SetItemsProcessed(pixels);
  // 1/100 of a grid per iteration, as a rate inverted: seconds per full grid.
  state.counters["full_grid_s"] =
      benchmark::Counter(1.0 / (kStride * kStride), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThinPlateMapGrid)->Unit(benchmark::kMillisecond);

}  // namespace
