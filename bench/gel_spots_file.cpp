// A gel of 32,767 spots (every column filled, a lasso on every seventh
// spot, a gel record) written to a gel spots file and read back into a new
// object: the two are timed apart, and beside them the same column bytes
// written and read with plain fwrite/fread (ratio_vs_stdio, as the
// stable-file benchmark reports it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_file.h"
#include "detection/gel_spots_services.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "testing/gel_spots_samples.h"

namespace {

constexpr int kSpots = 32767;
constexpr std::size_t kPool = std::size_t(256) << 20;
// Bytes of the spot columns in the file: 19 four-byte, 11 two-byte, one
// one-byte column.
constexpr std::size_t kColumnBytes = std::size_t(kSpots) * (19 * 4 + 11 * 2 + 1);

std::string scratch(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

GelSpots& sample_gel() {
  static GelSpots* gs = [] {
    const char* tmp = std::getenv("TMPDIR");
    if (!qvm_is_setup() && qvm_setup(kPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
      std::abort();
    GelSpots* g = gsp_samples::make_gel(kSpots, true, true).release();
    if (!g) std::abort();
    return g;
  }();
  return *gs;
}

void write_gel(const std::string& path) {
  SFB_HandlePtr h(sfb_create(path.c_str(), 0, "bench", false, false));
  gsp_write_file(&sample_gel(), h.get());
  h->mClose();
}

// The same amount of data through stdio, for the ratio.
double stdio_seconds(const std::string& path) {
  static std::vector<char> bytes(kColumnBytes, 'x');
  const auto t0 = std::chrono::steady_clock::now();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WriteGelSpotsFile(benchmark::State& state) {
  const std::string path = scratch("write.gsp");
  for (auto _ : state) write_gel(path);
  state.counters["spots"] = kSpots;
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteGelSpotsFile)->Unit(benchmark::kMillisecond);

void BM_ReadGelSpotsFile(benchmark::State& state) {
  const std::string path = scratch("read.gsp");
  write_gel(path);
  for (auto _ : state) {
    GelSpotsPtr gs(gsp_create());
    SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
    gsp_read_file(gs.get(), h.get(), 0);
    benchmark::DoNotOptimize(gs->xcrd[kSpots - 1]);
  }
  state.counters["spots"] = kSpots;
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadGelSpotsFile)->Unit(benchmark::kMillisecond);

void BM_WriteAndReadAgainstStdio(benchmark::State& state) {
  const std::string path = scratch("both.gsp"), plain = scratch("plain.bin");
  double ours = 0, stdio = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    write_gel(path);
    GelSpotsPtr gs(gsp_create());
    SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
    gsp_read_file(gs.get(), h.get(), 0);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stdio += stdio_seconds(plain);
  }
  state.counters["ratio_vs_stdio"] = stdio > 0 ? ours / stdio : 0;
  std::remove(path.c_str());
  std::remove(plain.c_str());
}
BENCHMARK(BM_WriteAndReadAgainstStdio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
