// Pixel volumes of a multiplex gel of three 2000 x 2500 16-bit channels
// with 3,000 spots: the common box of every spot summed in each channel
// above a background level and through a calibration table, as the pixel
// ratio run does, beside NumPy summing the same boxes the same way
// (best of three under Debian's python3; reading the images not timed).
// The counter "ratio" is our time over NumPy's (0 when it is missing); the
// target is at most 2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quantities/pixel_ratios.h"

namespace {

// The first call to reference() makes random images, a calibration table and spot boxes, and hands
// them through temporary files to a Python script that prints its own best time. The benchmark
// loop then runs pixel_box_volume over the same data in memory, so both sides sum identical
// pixels. The width, height, channel count and levels are written out again inside the script and
// must be changed in both places; the number of boxes is taken from the file.
constexpr int kW = 2000, kH = 2500, kSpots = 3000, kChannels = 3;

// Centre and half extents, with both edges included: hw = 3 covers the 7 columns from x - 3 to x +
// 3.
struct Box {
  int x, y, hw, hh;
};

struct Reference {
  std::vector<std::vector<uint16_t>> images;
  std::vector<uint16_t> table;
  std::vector<Box> boxes;
  int levels[kChannels] = {310, 330, 350};
  double numpy_seconds = 0;
};

// Only pixels strictly above the level count, each adding its table value less the table value at
// the level. Without NumPy the script exits before printing, which time_numpy turns into a time of
// 0.
constexpr const char* kNumpyScript = R"PY(
import sys, time
try:
    import numpy as np
except ImportError:
    sys.exit(3)
w, h, n = 2000, 2500, 3
images = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(n, h, w)
table = np.fromfile(sys.argv[2], dtype=np.uint16).astype(np.float64)
boxes = np.loadtxt(sys.argv[3], dtype=np.int64).reshape(-1, 4)
levels = [310, 330, 350]
best = None
for _ in range(3):
    start = time.perf_counter()
    for c in range(n):
        img, level = images[c], levels[c]
        base = table[level]
        for x, y, hw, hh in boxes:
            box = img[y - hh:y + hh + 1, x - hw:x + hw + 1]
            (table[box[box > level]] - base).sum()
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)PY";

// The process id keeps the files of two benchmark runs at the same time apart.
std::string bench_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

double time_numpy(const Reference& r) {
  const std::string images = bench_path("pixels.raw"), table = bench_path("table.raw"),
                    boxes = bench_path("boxes.txt"), script = bench_path("pixel_ratios.py");
  {
    using File = std::unique_ptr<FILE, int (*)(FILE*)>;
    // The enclosing block closes all four files, and so flushes them, before Python is started to
    // read them.
    File a(std::fopen(images.c_str(), "wb"), &std::fclose), b(std::fopen(table.c_str(), "wb"), &std::fclose),
        c(std::fopen(boxes.c_str(), "w"), &std::fclose), d(std::fopen(script.c_str(), "w"), &std::fclose);
    if (!a || !b || !c || !d || std::fputs(kNumpyScript, d.get()) < 0) return 0;
    for (const auto& img : r.images) std::fwrite(img.data(), 2, img.size(), a.get());
    std::fwrite(r.table.data(), 2, r.table.size(), b.get());
    for (const Box& x : r.boxes) std::fprintf(c.get(), "%d %d %d %d\n", x.x, x.y, x.hw, x.hh);
  }
  double seconds = 0;
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + images + "' '" + table + "' '" + boxes + "' 2>/dev/null";
  {
    // Leaving this block runs pclose, which waits for the script to end, so its input files are
    // removed only afterwards.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
    if (!p || std::fscanf(p.get(), "%lf", &seconds) != 1) seconds = 0;
  }
  for (const std::string& f : {images, table, boxes, script}) std::remove(f.c_str());
  return seconds;
}

Reference& reference() {
  static Reference r = [] {
    Reference x;
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> noise(0, 80);
    x.images.assign(kChannels, std::vector<uint16_t>(std::size_t(kW) * kH));
    for (auto& img : x.images)
      for (uint16_t& p : img) p = uint16_t(300 + noise(rng));
    // The largest half extent is 11, so centres from 12 to kW - 13 keep each box inside the image:
    // 1987 + 11 = 1998, below 2000. A negative slice start would make NumPy count from the far
    // edge.
    std::uniform_int_distribution<int> px(12, kW - 13), py(12, kH - 13), sigma(2, 7);
    for (int i = 0; i < kSpots; ++i) {
      // With integer division a sigma of 2 gives a half extent of 3, and 7 gives 11.
      const int s = sigma(rng);
      // Sigma factor 1.5 of sigmas of 2 to 7 pixels.
      x.boxes.push_back({px(rng), py(rng), (3 * s + 1) / 2, (3 * s + 1) / 2});
    }
    x.table.resize(65536);
    // One entry for each 16-bit pixel value, so a pixel can index the table unchecked. The curve
    // rises by a third and stays at 65535 from v = 49152 on; level 310 maps to 413 and pixel 380
    // to 506, a contribution of 93.
    for (std::size_t v = 0; v < x.table.size(); ++v) x.table[v] = uint16_t(std::min<std::size_t>(65535, v + v / 3));
    x.numpy_seconds = time_numpy(x);
    return x;
  }();
  return r;
}

void BM_PixelRatioVolumes(benchmark::State& state) {
  // Fetched before the loop, so making the data and running Python stay out of the measured time.
  Reference& r = reference();
  double total = 0, sink = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int c = 0; c < kChannels; ++c) {
      PixelChannel channel;
      channel.pixels = r.images[std::size_t(c)].data();
      channel.width = kW;
      channel.height = kH;
      channel.table = r.table.data();
      channel.tableLength = int(r.table.size());
      channel.level = r.levels[c];
      for (const Box& b : r.boxes) {
        double v = 0;
        pixel_box_volume(channel, b.x, b.y, b.hw, b.hh, &v);
        // Adding up the volumes and passing the sum to DoNotOptimize keeps the compiler from
        // dropping the work.
        sink += v;
      }
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(sink);
  }
  const double ours = total / double(state.iterations());
  state.counters["numpy_ms"] = r.numpy_seconds * 1000;
  state.counters["ratio"] = r.numpy_seconds > 0 ? ours / r.numpy_seconds : 0.0;
}
BENCHMARK(BM_PixelRatioVolumes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
