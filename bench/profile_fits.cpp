// Gaussian refinement of many short profiles, and the rolling-disk
// background of one long line. testing/scipy_profile_fits.py fits the same
// profiles with scipy.optimize.curve_fit for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_lcg.h"
#include "numerics/profile.h"
#include "numerics/rolling_disk.h"

namespace {

// Two independent benchmarks run on synthetic signals from fixed seeds. One refines a single
// Gaussian in each noisy profile from displaced starting values, the other runs calc_disk_bkgd_s
// over a line of regular peaks for several radii and flag values. Both make their input before the
// timed loop.
constexpr int kProfiles = 10000;
constexpr int kPoints = 64;

struct Trial {
  double height, centre, width;
};

struct Profiles {
  std::vector<CProfile> data;
  std::vector<Trial> trials;
  Profiles() {
    BenchLcg lcg{12345};
    data.reserve(kProfiles);
    for (int k = 0; k < kProfiles; ++k) {
      // Parameters cycle with k: k = 60 gives height 200, centre 32 and width 5. The width is the
      // distance at which the peak falls to 1/e, not a sigma.
      const double h = 100 + (k % 50) * 10, c = 20 + (k % 24), w = 3 + (k % 7) * 0.5;
      CProfile p(0, kPoints - 1);
      for (int x = 0; x < kPoints; ++x) {
        const double t = (x - c) / w;
        p[x] = h * std::exp(-t * t) + (2 * lcg.uniform() - 1) * 2;
      }
      data.push_back(p);
      // The start is 10 % low, 1.5 points to the right and 20 % wide; for k = 60 that is 180, 33.5
      // and 6.
      trials.push_back({0.9 * h, c + 1.5, 1.2 * w});
    }
  }
};

void BM_FitGaussians10000(benchmark::State& state) {
  static const Profiles profiles;
  CProfile p(1, 1), h(1, 1), w(1, 1);
  int failures = 0;
  for (auto _ : state) {
    for (int k = 0; k < kProfiles; ++k) {
      p[1] = profiles.trials[k].centre;
      h[1] = profiles.trials[k].height;
      w[1] = profiles.trials[k].width;
      CProfile *rp = nullptr, *rh = nullptr, *rw = nullptr;
      try {
        profiles.data[k].FitGaussians(&p, 1, &h, 1, &w, 1, &rp, &rh, &rw, 0.001);
      } catch (const CError&) {
        ++failures;
      }
      // Takes ownership of the fit's results so they are freed after each profile; the null start
      // values make this harmless when a fit throws before setting them.
      const std::unique_ptr<CProfile> positions(rp), heights(rh), widths(rw);
      benchmark::DoNotOptimize(positions.get());
    }
  }
  // Summed over all iterations, so it grows with their number.
  state.counters["failures"] = failures;
  state.counters["fits_per_s"] =
      benchmark::Counter(static_cast<double>(kProfiles) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FitGaussians10000)->Unit(benchmark::kMillisecond);

void BM_RollingDisk2500(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  const int flags = static_cast<int>(state.range(1));
  BenchLcg lcg{777};
  std::vector<uint16_t> line(2500), background(2500);
  for (int x = 0; x < 2500; ++x) {
    // Ten peaks, 250 points apart, on a sloping base; the highest sum stays below 25,000 and fits
    // 16 bits.
    const double t = (x % 250 - 125) / 6.0;
    line[x] = static_cast<uint16_t>(3000 + 0.5 * x + 20000 * std::exp(-t * t) + 200 * lcg.uniform());
  }
  for (auto _ : state) {
    calc_disk_bkgd_s(background.data(), line.data(), 2500, 0, radius, flags);
    benchmark::DoNotOptimize(background.data());
  }
}
BENCHMARK(BM_RollingDisk2500)
    ->Args({50, 0x41 | 0x6})
    ->Args({200, 0x41 | 0x6})
    ->Args({1000, 0x41 | 0x6})
    ->Args({200, 0x0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
