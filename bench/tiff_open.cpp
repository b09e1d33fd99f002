// Opening a page-sized 16-bit TIFF file (2000 x 2500, uncompressed strips of
// 16 rows, 10 MB) into a new scan: the header and tags, the intensity check over
// every row, and the rows read into the scan's pixels. The references are
// tifffile reading the same file into a NumPy array (Debian's python3, best
// of five, measured once at start) and libtiff's tiffcp copying it to another
// file (best of five, its process start included); the counters "ratio" and
// "ratio_tiffcp" are our time over theirs, 0 when the tool is missing.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "workset/scans/scan_image.h"
#include "workset/tiff/tiff_reader.h"

namespace {

constexpr uint32_t kW = 2000, kH = 2500, kRowsPerStrip = 16;
// Large enough for the scan and its intensity check.
constexpr std::size_t kPool = 256u << 20;

struct Fixture {
  std::string dir, name = "bench16.tif";
  double tifffile_seconds = 0;
  double tiffcp_seconds = 0;
};

void put16(std::string& s, uint16_t v) {
  s += char(v & 0xff);
  s += char(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
}

// A little-endian file: header, strips, strip offsets, then the directory.
void write_tiff(const std::string& path) {
  const uint32_t strips = (kH + kRowsPerStrip - 1) / kRowsPerStrip;
  std::string f = "II*";
  f += '\0';
  put32(f, 0);  // the directory's place, filled in below
  std::vector<uint32_t> offsets;
  for (uint32_t y = 0; y < kH; ++y) {
    if (y % kRowsPerStrip == 0) offsets.push_back(uint32_t(f.size()));
    for (uint32_t x = 0; x < kW; ++x) put16(f, uint16_t((x * 31 + y * 17) % 60000 + 7));
  }
  const uint32_t offsets_at = uint32_t(f.size());
  for (uint32_t o : offsets) put32(f, o);
  // The strip sizes, which our reader does not need and tifffile does.
  const uint32_t counts_at = uint32_t(f.size());
  for (uint32_t s = 0; s < strips; ++s)
    put32(f, std::min(kRowsPerStrip, kH - s * kRowsPerStrip) * kW * 2);
  const uint32_t ifd = uint32_t(f.size());
  struct E {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const E entries[] = {{256, 4, 1, kW},          {257, 4, 1, kH},       {258, 3, 1, 16},
                       {259, 3, 1, 1},           {262, 3, 1, 1},        {273, 4, strips, offsets_at},
                       {277, 3, 1, 1},           {278, 4, 1, kRowsPerStrip}, {279, 4, strips, counts_at}};
  put16(f, uint16_t(std::size(entries)));
  for (const E& e : entries) {
    put16(f, e.tag);
    put16(f, e.type);
    put32(f, e.count);
    put32(f, e.value);
  }
  put32(f, 0);
  for (int i = 0; i < 4; ++i) f[4 + i] = char((ifd >> (8 * i)) & 0xff);
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!out || std::fwrite(f.data(), 1, f.size(), out.get()) != f.size()) std::abort();
}

double time_tifffile(const std::string& path) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys,time,tifffile\n"
      "best=1e9\n"
      "for _ in range(5):\n"
      "  t=time.perf_counter(); a=tifffile.imread(sys.argv[1]); best=min(best,time.perf_counter()-t)\n"
      "print(best)\" '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
  double seconds = 0;
  if (!p || std::fscanf(p.get(), "%lf", &seconds) != 1) return 0;
  return seconds;
}

extern "C" char** environ;

// tiffcp copying the file, best of five; 0 when it is missing or fails.
double time_tiffcp(const std::string& path) {
  const std::string copy = path + ".copy.tif";
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    std::vector<std::string> args = {"tiffcp", path, copy};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "tiffcp", nullptr, nullptr, argv.data(), environ) != 0) return 0;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (best == 0 || seconds < best) best = seconds;
  }
  std::remove(copy.c_str());
  return best;
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    const char* tmp = std::getenv("TMPDIR");
    x.dir = tmp && *tmp ? tmp : "/tmp";
    write_tiff(x.dir + "/" + x.name);
    x.tifffile_seconds = time_tifffile(x.dir + "/" + x.name);
    x.tiffcp_seconds = time_tiffcp(x.dir + "/" + x.name);
    if (!qvm_is_setup() && qvm_setup(kPool, x.dir.c_str(), nullptr, nullptr, nullptr, nullptr)) std::abort();
    return x;
  }();
  return f;
}

void BM_TiffOpen16(benchmark::State& state) {
  Fixture& f = fixture();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<ScanImage> scan(tiff_read_scan(f.dir.c_str(), f.name.c_str()));
    benchmark::DoNotOptimize(scan.get());
    scan.reset();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double ours = total / double(state.iterations());
  state.counters["ratio"] = f.tifffile_seconds > 0 ? ours / f.tifffile_seconds : 0;
  state.counters["tifffile_ms"] = f.tifffile_seconds * 1000;
  state.counters["ratio_tiffcp"] = f.tiffcp_seconds > 0 ? ours / f.tiffcp_seconds : 0;
  state.counters["tiffcp_ms"] = f.tiffcp_seconds * 1000;
}
BENCHMARK(BM_TiffOpen16)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The floor under the reading: a new scan of the same size whose pixels are
// allocated, written once and released.
void BM_NewScanWritten(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    std::unique_ptr<ScanImage> scan(scn_new(int(kW), int(kH), 2, kW * 0.1f, kH * 0.1f));
    if (!scan || scan->mAllocPixels() != 0) std::abort();
    std::memset(scan->pix16, 1, std::size_t(kW) * kH * 2);
    scan->mReleasePixels(true, true);
    benchmark::DoNotOptimize(scan.get());
  }
}
BENCHMARK(BM_NewScanWritten)->Unit(benchmark::kMillisecond);

}  // namespace
