// A gel image made from a 2000 x 2500 16-bit scan through its quantity
// table, and the gel image file of it written and read back, against
// writing and reading the same bytes with plain fwrite/fread:
// ratio_vs_stdio = (gel image file time) / (stdio time), as the stable-file
// benchmark reports it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// Fills one synthetic scan in memory and shares it between two benchmarks through gel_fixture. The
// first turns the scan into a gel image item and deletes it again in each run. The second makes
// one such item before the timing, then alternates a round trip through the gel image file with
// one of the same pixel bytes through stdio, adding up the two times separately for the ratio.
constexpr int kW = 2000, kH = 2500;
constexpr std::size_t kPool = std::size_t(256) << 20;

std::string scratch(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

double seconds_since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct GelFixture {
  std::unique_ptr<WsScnFileItem> scan_item;
};

GelFixture& gel_fixture() {
  static GelFixture f = [] {
    GelFixture x;
    const char* tmp = std::getenv("TMPDIR");
    // The memory pool is set up only if nothing in the process has done so yet; a nonzero result
    // from the setup ends the program.
    if (!qvm_is_setup() && qvm_setup(kPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
      std::abort();
    ScanImage* scan = scn_new(kW, kH, 2, kW * 0.1f, kH * 0.1f);
    scan->h.formula.type = SCN_NO_FORMULA;
    scan->h.qinf.scanner_units = SCN_UNITS_INTENSITY;
    scan->h.qinf.qty_units = SCN_UNITS_INTENSITY;
    scan->h.qinf.scanner_maxpix = 65535;
    scan->h.qinf.scanner_maxqty = 1000.f;
    scan->h.qinf.qty_range = 1000.f;
    if (scan->mAllocPixels() != 0) std::abort();
    // The unsigned product wraps at 32 bits and its upper half becomes the pixel, so values spread
    // over the full 16-bit range and repeat on every run: i = 1 gives 40503, i = 2 gives 15470.
    for (int i = 0; i < kW * kH; ++i) scan->pix16[i] = uint16_t((i * 2654435761u) >> 16);
    scan->mReleasePixels(true, true);
    x.scan_item = std::make_unique<WsScnFileItem>(scan, SCN_SUB_RAW_2D, "bench", 1, 1, 1);
    return x;
  }();
  return f;
}

void BM_GelImageFromScan(benchmark::State& state) {
  GelFixture& f = gel_fixture();
  for (auto _ : state) {
    std::string report;
    WsGimFileItem* item = gim_make_item_from_scan(f.scan_item.get(), &report);
    if (!item) {
      state.SkipWithError(report.c_str());
      break;
    }
    benchmark::DoNotOptimize(item->mGetGelImage());
    // Deleting the item is inside the timed loop, so its cost counts too, and images do not pile
    // up over the runs.
    ws_delete_item(item);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_GelImageFromScan)->Unit(benchmark::kMillisecond);

void BM_GelImageWriteRead(benchmark::State& state) {
  GelFixture& f = gel_fixture();
  std::string report;
  std::unique_ptr<WsGimFileItem> item(gim_make_item_from_scan(f.scan_item.get(), &report));
  if (!item) {
    state.SkipWithError(report.c_str());
    return;
  }
  GelImage* g = item->mGetGelImage();
  // The claim is held across the whole loop, because both the gel image writer and the plain
  // fwrite read g->pixels; it is given back after the last run.
  if (g->mClaimPixels(false) != 0) std::abort();
  const std::string gim = scratch("image.gim"), plain = scratch("plain.bin");
  const std::size_t bytes = std::size_t(kW) * kH * 2;
  std::vector<char> back(bytes);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    {
      // Records go first and pixels second, and the reader below follows the same order. The file
      // is closed before it is opened again for reading.
      SFB_HandlePtr h = sfb_create(gim.c_str(), kSfbMinBlocks, kGimFileHeader, false, false);
      g->mWriteRecords(h.get());
      gim_write_pixels(g, h.get());
      h->mClose();
    }
    {
      // The image starts at 0 by 0, so its records must be read before the pixels are allocated:
      // the size comes from the file.
      GelImage r(0, 0, 0.f, 0.f);
      SFB_HandlePtr h = sfb_open(gim.c_str(), false, false);
      r.mReadRecords(h.get());
      if (r.mAllocPixels() != 0) std::abort();
      gim_read_pixels(&r, h.get());
      benchmark::DoNotOptimize(r.pixels);
    }
    ours += seconds_since(t);

    t = std::chrono::steady_clock::now();
    FILE* out = std::fopen(plain.c_str(), "wb");
    std::fwrite(g->pixels, 1, bytes, out);
    std::fclose(out);
    FILE* in = std::fopen(plain.c_str(), "rb");
    const std::size_t n = std::fread(back.data(), 1, bytes, in);
    std::fclose(in);
    benchmark::DoNotOptimize(n);
    // Only the time since t was restarted is added, so neither side pays for the other.
    theirs += seconds_since(t);
  }
  g->mReleasePixels(false, false);
  std::remove(gim.c_str());
  std::remove(plain.c_str());
  state.counters["ratio_vs_stdio"] = ours / theirs;
  state.counters["file_bytes"] = double(gim_file_size(g));
  // The 10,000,000 pixel bytes count twice, once written and once read.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
}
BENCHMARK(BM_GelImageWriteRead)->Unit(benchmark::kMillisecond);

}  // namespace
