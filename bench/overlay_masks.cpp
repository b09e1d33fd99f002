// The mask of a 2000 x 2000 outline: a circle of radius 999 and a
// 24-pointed star (radii 999 and 600 about (1000, 1000)), built from the
// outline's chain. For scale: Pillow's ImageDraw.polygon filling the same
// star into a 2000 x 2000 mode "1" image, timed with python3 -m timeit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "detection/point_path.h"
#include "overlays/free_hand_overlay.h"

namespace {

CLasso star_outline() {
  PointPathPtr path = path_make("Star", "Path");
  for (int i = 0; i <= 48; ++i) {
    const double a = (i % 48) * std::numbers::pi / 24, r = (i % 2) ? 999 : 600;
    path_line_to(path.get(), int32_t(std::lrint(1000 + r * std::cos(a))), int32_t(std::lrint(1000 + r * std::sin(a))));
  }
  return CLasso(*path);
}

void BM_MaskOfCircleRadius1000(benchmark::State& state) {
  CLasso circle;
  circle.mMakeCircle(CImagePoint(1000, 1000), 999);
  for (auto _ : state) {
    CFreeHandMask mask(circle.m_bounds, circle);
    benchmark::DoNotOptimize(mask.mBitCount());
  }
}
BENCHMARK(BM_MaskOfCircleRadius1000)->Unit(benchmark::kMillisecond);

void BM_MaskOfStar2000(benchmark::State& state) {
  const CLasso star = star_outline();
  for (auto _ : state) {
    CFreeHandMask mask(star.m_bounds, star);
    benchmark::DoNotOptimize(mask.mBitCount());
  }
}
BENCHMARK(BM_MaskOfStar2000)->Unit(benchmark::kMillisecond);

}  // namespace
