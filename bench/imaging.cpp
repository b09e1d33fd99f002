// Turning and flipping a page-sized 16-bit image (2000 x 2500) in place,
// each beside the plain loop a first attempt would write: for quarter turns
// a copy into a scratch block and one pass over it in row order, for the
// others pixel swaps. The counter "ratio" is our time over the plain loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/orientation.h"

namespace {

constexpr int kW = 2000, kH = 2500;

enum Op { kTurnLeft, kTurnRight, kHalfTurn, kFlipVertical, kFlipRows };
const char* const kNames[] = {"rotate_90_s", "rotate_270_s", "rotate_180_s", "flip_vertical_s",
                              "flip_rows_s"};

int ours(Op op, uint16_t* p, int w, int h) {
  switch (op) {
    case kTurnLeft: return rotate_90_s(p, w, h);
    case kTurnRight: return rotate_270_s(p, w, h);
    case kHalfTurn: return rotate_180_s(p, w, h);
    case kFlipVertical: return flip_vertical_s(p, w, h);
    case kFlipRows: return flip_rows_s(p, w, h);
  }
  return -1;
}

void plain(Op op, uint16_t* p, int w, int h) {
  const size_t n = size_t(w) * h;
  switch (op) {
    case kTurnLeft:
    case kTurnRight: {
      const std::vector<uint16_t> scratch(p, p + n);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t to = op == kTurnLeft ? size_t(x) * h + (h - 1 - y) : size_t(w - 1 - x) * h + y;
          p[to] = scratch[size_t(y) * w + x];
        }
      break;
    }
    case kHalfTurn:
      for (size_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
      break;
    case kFlipVertical:
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) std::swap(p[size_t(y) * w + x], p[size_t(h - 1 - y) * w + x]);
      break;
    case kFlipRows:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) std::swap(p[size_t(y) * w + x], p[size_t(y) * w + w - 1 - x]);
      break;
  }
}

void BM_Orientation(benchmark::State& st) {
  const Op op = Op(st.range(0));
  std::vector<uint16_t> image(size_t(kW) * kH);
  std::mt19937 rng(1);
  for (uint16_t& v : image) v = uint16_t(rng());
  double oursSeconds = 0, plainSeconds = 0;
  // A quarter turn swaps the sizes; both sides turn the same block in turn.
  int w = kW, h = kH;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (ours(op, image.data(), w, h) != 0) st.SkipWithError("no scratch block");
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    if (op == kTurnLeft || op == kTurnRight) std::swap(w, h);
    plain(op, image.data(), w, h);
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    if (op == kTurnLeft || op == kTurnRight) std::swap(w, h);
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  st.SetLabel(kNames[op]);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(image.size() * 2));
  st.counters["ratio"] = plainSeconds > 0 ? oursSeconds / plainSeconds : 0;
  st.counters["plain_ms"] = plainSeconds * 1e3 / double(st.iterations());
}
BENCHMARK(BM_Orientation)->DenseRange(kTurnLeft, kFlipRows)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
