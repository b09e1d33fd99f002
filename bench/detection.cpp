// Spot detection on seeded synthetic gels of 2000 x 2500 pixels with 1,500
// known spots: precision, recall and F-measure of the detected spots against
// the true ones (paired one to one within 3 pixels), the median centre error
// and the median volume error, beside the time of the detection. The floor
// is ten plain passes over the same image, the memory-bound least any
// detection must spend.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "detection/pixel_spot_detection.h"
#include "testing/synthetic_gels.h"

namespace {

const gvtest::SyntheticGel& bd_gel(uint64_t seed) {
  static std::map<uint64_t, gvtest::SyntheticGel> gels;
  auto it = gels.find(seed);
  if (it == gels.end()) {
    gvtest::SyntheticGelOptions o;
    o.seed = seed;
    it = gels.emplace(seed, gvtest::makeSyntheticGel(o)).first;
  }
  return it->second;
}

void BM_DetectSyntheticGel(benchmark::State& state) {
  const gvtest::SyntheticGel& gel = bd_gel(uint64_t(state.range(0)));
  std::vector<GaussianSpot> spots;
  PixelDetectionStats stats;
  for (auto _ : state) {
    spots = detect_spots_in_pixels(gel.pixels.data(), gel.width, gel.height, {}, &stats);
    benchmark::DoNotOptimize(spots.data());
  }
  std::vector<gvtest::DetectedSpot> found;
  for (const GaussianSpot& s : spots) found.push_back({s.x, s.y, s.sx, s.sy, s.h, s.volume()});
  const gvtest::DetectionScore score = gvtest::scoreDetection(gel.spots, found, 3.0);
  state.counters["true_spots"] = score.truth;
  state.counters["detected"] = score.detected;
  state.counters["precision"] = score.precision;
  state.counters["recall"] = score.recall;
  state.counters["F"] = score.f_measure;
  state.counters["median_centre_error_px"] = score.median_centre_error;
  state.counters["median_volume_error"] = score.median_volume_error;
  state.counters["candidates"] = stats.candidates;
  state.counters["fits"] = stats.fits;
}
BENCHMARK(BM_DetectSyntheticGel)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Ten passes that read every pixel and write a float per pixel.
void BM_TenPlainPasses(benchmark::State& state) {
  const gvtest::SyntheticGel& gel = bd_gel(1);
  std::vector<float> out(gel.pixels.size());
  for (auto _ : state) {
    for (int pass = 0; pass < 10; ++pass) {
      const float k = 1.0f + float(pass);
      for (std::size_t i = 0; i < gel.pixels.size(); ++i) out[i] = float(gel.pixels[i]) * k;
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_TenPlainPasses)->Unit(benchmark::kMillisecond);

}  // namespace
