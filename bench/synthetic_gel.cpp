// A synthetic gel of 2000 x 2000 pixels with 3,000 spots, the background
// and high-frequency noise (the generator's other settings as the panel
// starts), its XML truth built alongside; beside it one plain pass that
// draws a random number for every pixel, which the noise alone costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "detection/synthetic_gel.h"

namespace {

constexpr int kSgbSide = 2000;
constexpr int kSgbSpots = 3000;

void BM_SyntheticGel(benchmark::State& state) {
  SynthGelSettings s;
  s.width = s.height = kSgbSide;
  s.spot_count = kSgbSpots;
  std::vector<uint16_t> pixels(std::size_t(kSgbSide) * kSgbSide);
  uint32_t seed = 1;
  std::size_t elements = 0;
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), 0);
    SynthGelPainter painter(synth_gel_frame(kSgbSide, kSgbSide), SynthGelPixels{pixels.data(), kSgbSide}, seed++);
    painter.mBeginDocument(s);
    painter.mPaintSpots(s, nullptr, nullptr);
    painter.mAddExtras(s);
    elements = painter.mDocument()->mFindPath("root/spots")->mChildCount();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["spots"] = double(elements);
  state.SetItemsProcessed(state.iterations() * int64_t(kSgbSide) * kSgbSide);
}
BENCHMARK(BM_SyntheticGel)->Unit(benchmark::kMillisecond);

void BM_PlainRandomPass(benchmark::State& state) {
  std::vector<uint16_t> pixels(std::size_t(kSgbSide) * kSgbSide);
  SynthGelRandom r(1);
  for (auto _ : state) {
    for (uint16_t& p : pixels) synth_gel_add(p, 100LL * r.mNext() / kSynthGelRandMax);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSgbSide) * kSgbSide);
}
BENCHMARK(BM_PlainRandomPass)->Unit(benchmark::kMillisecond);

}  // namespace
