// Drawing throughput of the rasteriser on a page-sized surface.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>

#include "platform/device_context.h"

using namespace plat;

namespace {

// The ranges further down derive from these two. The text benchmark needs kW above 200 and kH
// above 20, or its remainders divide by zero, and the stretch benchmark needs even values to keep
// its factor at exactly two.
constexpr int kW = 2000, kH = 2500;

void BM_MemsetSameBytes(benchmark::State& st) {
  Surface s(PixelFormat::Rgb32, kW, kH);
  for (auto _ : st) {
    std::memset(s.bits(), 0x5A, s.byteSize());
    // Without this barrier the compiler could drop a memset whose bytes nothing reads.
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.byteSize()));
}
BENCHMARK(BM_MemsetSameBytes)->Unit(benchmark::kMillisecond);

// The fill rate; compare its bytes per second with BM_MemsetSameBytes.
void BM_FillRect(benchmark::State& st) {
  PixelFormat f = st.range(0) ? PixelFormat::Rgb32 : PixelFormat::Index8;
  Surface s(f, kW, kH);
  DeviceContext dc(&s);
  uint8_t v = 0;
  for (auto _ : st) {
    // The red part steps with v and wraps from 255 to 0, so each fill asks for another colour than
    // the one before.
    dc.fillRect(s.bounds(), Brush::solid(Color::rgb(v, 40, 90)));
    ++v;
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.byteSize()));
  st.SetLabel(f == PixelFormat::Rgb32 ? "Rgb32" : "Index8");
}
BENCHMARK(BM_FillRect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Fill rate as a ratio: memset time over fillRect time for the same bytes.
void BM_FillRateRatio(benchmark::State& st) {
  Surface s(PixelFormat::Rgb32, kW, kH);
  DeviceContext dc(&s);
  // Sums over all iterations, so the counter is a ratio of totals and not a mean of ratios. 2 ms
  // of memset against 4 ms of fill gives 0.5; above 1 the fill is the faster.
  double memsetSeconds = 0, fillSeconds = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    std::memset(s.bits(), 0x33, s.byteSize());
    // The barrier stands before the clock is read, so that the stores count towards the interval
    // that made them.
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    dc.fillRect(s.bounds(), Brush::solid(Color::rgb(1, 2, 3)));
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    memsetSeconds += std::chrono::duration<double>(t1 - t0).count();
    fillSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  st.counters["memset_over_fill"] = fillSeconds > 0 ? memsetSeconds / fillSeconds : 0;
}
BENCHMARK(BM_FillRateRatio)->Unit(benchmark::kMillisecond);

void BM_Blit(benchmark::State& st) {
  // The argument picks the source format alone. The target stays Rgb32 and its size is what gets
  // counted, so both rates share one base.
  PixelFormat f = st.range(0) ? PixelFormat::Rgb32 : PixelFormat::Index8;
  Surface src(f, kW, kH), dst(PixelFormat::Rgb32, kW, kH);
  DeviceContext dc(&dst);
  for (auto _ : st) {
    dc.blit(0, 0, kW, kH, src, 0, 0);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(dst.byteSize()));
  st.SetLabel(f == PixelFormat::Rgb32 ? "Rgb32 to Rgb32" : "Index8 to Rgb32");
}
BENCHMARK(BM_Blit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Stretch(benchmark::State& st) {
  // The source is half as wide and half as high, so each of its pixels covers 2 x 2 pixels of the
  // target and is converted from 8 bits as well.
  Surface src(PixelFormat::Index8, kW / 2, kH / 2), dst(PixelFormat::Rgb32, kW, kH);
  DeviceContext dc(&dst);
  for (auto _ : st) {
    dc.stretch(dst.bounds(), src, src.bounds());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond);

void BM_TenThousandShortLines(benchmark::State& st) {
  Surface s(PixelFormat::Rgb32, kW, kH);
  DeviceContext dc(&s);
  // The fixed seed repeats the same lines from run to run, and they are made before the timed
  // loop.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> px(0, kW - 1), py(0, kH - 1), d(-20, 20);
  std::vector<std::array<int, 4>> lines(10000);
  for (auto& l : lines) {
    l[0] = px(rng);
    l[1] = py(rng);
    // An end point can leave the surface by up to 20 pixels: a start at x = 5 with an offset of
    // -20 ends at -15. Some lines may therefore need clipping.
    l[2] = l[0] + d(rng);
    l[3] = l[1] + d(rng);
  }
  for (auto _ : st) {
    for (auto& l : lines) dc.line(l[0], l[1], l[2], l[3]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TenThousandShortLines)->Unit(benchmark::kMillisecond);

}  // namespace

#include "platform/font.h"

namespace {

void BM_ThousandTextStrings(benchmark::State& st) {
  plat::Surface s(st.range(0) ? plat::PixelFormat::Rgb32 : plat::PixelFormat::Index8, kW, kH);
  plat::DeviceContext dc(&s);
  // The same fonts as the tests use, whatever else the machine has.
  static bool pinned = (plat::pinFontConfiguration(), true);
  (void)pinned;
  plat::Font font(plat::FontSpec{"Arial", -13});
  dc.selectFont(&font);
  dc.setBackgroundMode(plat::BackgroundMode::Transparent);
  for (auto _ : st) {
    // The steps scatter the strings, and the remainders keep each start at least 200 pixels from
    // the right edge and 20 from the bottom. For i = 49, x is 1813 % 1800 = 13 and y is 2597 %
    // 2480 = 117.
    for (int i = 0; i < 1000; ++i) dc.textOut((i * 37) % (kW - 200), (i * 53) % (kH - 20), "Spot 1234: 0.875 OD");
    benchmark::ClobberMemory();
  }
  st.SetLabel(st.range(0) ? "Rgb32, anti-aliased" : "Index8, monochrome");
}
BENCHMARK(BM_ThousandTextStrings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
