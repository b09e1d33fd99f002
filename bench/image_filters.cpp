// The image filters and the rolling-ball background on a seeded 2000 x 2500
// 16-bit synthetic gel of 1,500 spots, in place, beside their outside
// counterparts on the same image: SciPy's median_filter and uniform_filter
// and scikit-image's rolling_ball (testing/scipy_image_filters.py, run once
// at start under Debian's python3, best of its runs). The counter "ratio" is
// our time over theirs (0 when the tool is missing); rolling_ball runs on
// every core by default, "ratio_one_thread" compares with it held to one,
// as ours runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/background_subtraction.h"
#include "imaging/filter_commands.h"
#include "imaging/image_filters.h"
#include "testing/synthetic_gels.h"

namespace {

struct Reference {
  gvtest::SyntheticGel gel;
  // (tool, parameter) -> seconds
  std::map<std::pair<std::string, int>, double> seconds;
};

void load_reference_times(Reference& r) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/gv_bench_image_filters.raw";
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) return;
    std::vector<unsigned char> bytes;
    for (uint16_t v : r.gel.pixels) {
      bytes.push_back(static_cast<unsigned char>(v & 0xff));
      bytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) return;
  }
  const std::string cmd = "/usr/bin/python3 '" GV_BENCH_SOURCE_DIR "/testing/scipy_image_filters.py' '" +
                          path + "' " + std::to_string(r.gel.width) + " " +
                          std::to_string(r.gel.height) + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
  char name[64];
  int parameter = 0;
  double seconds = 0;
  while (p && std::fscanf(p.get(), "%63s %d %lf", name, &parameter, &seconds) == 3)
    r.seconds[{name, parameter}] = seconds;
  std::remove(path.c_str());
}

Reference& reference() {
  static Reference r = [] {
    Reference x;
    x.gel = gvtest::makeSyntheticGel(gvtest::SyntheticGelOptions{});
    load_reference_times(x);
    return x;
  }();
  return r;
}

// Runs `work` on a fresh copy of the gel each iteration (the copy not timed)
// and sets the ratios to the named references (none for an empty name).
template <class Work>
void run(benchmark::State& state, const char* tool, int parameter, Work work,
         const char* one_thread_tool = nullptr) {
  Reference& r = reference();
  std::vector<uint16_t> pixels;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pixels = r.gel.pixels;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (work(pixels.data(), r.gel.width, r.gel.height) != PIXOP_OK) state.SkipWithError("filter failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(pixels.data());
  }
  if (!*tool) return;
  const double ours = total / double(state.iterations());
  auto ratio = [&](const char* name) {
    auto it = r.seconds.find({name, parameter});
    return it == r.seconds.end() || it->second <= 0 ? 0.0 : ours / it->second;
  };
  state.counters["ratio"] = ratio(tool);
  if (one_thread_tool) state.counters["ratio_one_thread"] = ratio(one_thread_tool);
  auto it = r.seconds.find({tool, parameter});
  state.counters["outside_ms"] = it == r.seconds.end() ? 0.0 : it->second * 1000;
}

void BM_Median(benchmark::State& state) {
  const int kernel = int(state.range(0));
  run(state, "median", image_kernel_width(kernel), [&](uint16_t* p, int w, int h) {
    return smooth_pixels({p, 2, w, h, 65535}, IMAGE_FILTER_MEDIAN, kernel, 0, {});
  });
}
BENCHMARK(BM_Median)->DenseRange(IMAGE_KERNEL_FIRST, IMAGE_KERNEL_LAST)->Unit(benchmark::kMillisecond);

// The power mean of exponent 1, the arithmetic mean: uniform_filter's.
void BM_Mean(benchmark::State& state) {
  const int kernel = int(state.range(0));
  run(state, "uniform", image_kernel_width(kernel), [&](uint16_t* p, int w, int h) {
    return smooth_pixels({p, 2, w, h, 65535}, IMAGE_FILTER_POWER_MEAN, kernel, 1.0, {});
  });
}
BENCHMARK(BM_Mean)->DenseRange(IMAGE_KERNEL_FIRST, IMAGE_KERNEL_LAST)->Unit(benchmark::kMillisecond);

// The floater's background: rolling_ball's.
void BM_RollingBall35(benchmark::State& state) {
  std::vector<uint16_t> background(reference().gel.pixels.size());
  run(
      state, "rolling_ball", 35,
      [&](uint16_t* p, int w, int h) { return floater_background_s(p, background.data(), w, h, 35, {}); },
      "rolling_ball_1_thread");
}
BENCHMARK(BM_RollingBall35)->Unit(benchmark::kMillisecond)->Iterations(2);

// The rest, for their cost beside those: the other means, the adaptive
// filter, speckles, streaks and the other backgrounds.
void BM_OtherFilters(benchmark::State& state) {
  const int type = int(state.range(0));
  run(state, "", 0, [&](uint16_t* p, int w, int h) {
    const double parameter = type == IMAGE_FILTER_SPECKLES ? 1.0 / 3 : type > IMAGE_FILTER_SPECKLES ? 35 : 1;
    return apply_image_filter({p, 2, w, h, 65535}, type, parameter, true, {});
  });
}
BENCHMARK(BM_OtherFilters)
    ->Arg(IMAGE_FILTER_WEIGHTED_MEAN)
    ->Arg(IMAGE_FILTER_CONTRA_MEAN)
    ->Arg(IMAGE_FILTER_ADAPTIVE)
    ->Arg(IMAGE_FILTER_SPECKLES)
    ->Arg(IMAGE_FILTER_VERTICAL_STREAKS)
    ->Unit(benchmark::kMillisecond);

void BM_Background35(benchmark::State& state) {
  const int method = int(state.range(0));
  run(state, "", 0, [&](uint16_t* p, int w, int h) {
    return subtract_background({p, 2, w, h, 65535}, method, 35, true, {});
  });
}
BENCHMARK(BM_Background35)
    ->DenseRange(BKGD_METHOD_FIRST, BKGD_METHOD_LAST)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
