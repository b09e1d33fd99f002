// Archiving an experiment of 100 MB (its file and a data folder of ten
// 16-bit gel images of 10 MB with their spots files) into one ZIP archive,
// as File > Archive writes it, beside Info-ZIP's `zip -q -r` packing the
// same files at its default level in the same iteration. The counters give
// each one's time per iteration and their ratio (target at most 1.5x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_lcg.h"
#include "bench/paired_times.h"
#include "foundation/zip_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEaImages = 10;
constexpr std::size_t kEaImageBytes = 10u << 20;
constexpr std::size_t kEaSpotsBytes = 256u << 10;
// The images' rows: 2048 pixels of 16 bits.
constexpr std::size_t kEaRowPixels = 2048;
// Noise on the smooth background, as a scanner gives it.
constexpr uint32_t kEaNoise = 64;
constexpr const char* kEaDataFolder = "_run Data";

std::string ea_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/gv_bench_archive_" + std::to_string(::getpid());
}

void ea_write(const std::string& path, const std::vector<uint16_t>& words) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * sizeof(uint16_t)));
}

// The experiment on disk once; the relative paths File > Archive hands over.
const std::vector<std::string>& ea_experiment() {
  static const std::vector<std::string> names = [] {
    const std::string base = ea_dir();
    fs::create_directories(base + "/" + kEaDataFolder);
    std::vector<std::string> v;
    BenchLcg lcg{20261220u};
    const auto next = [&lcg] { return uint32_t(lcg.uniform() * 65536.0); };
    std::vector<uint16_t> words(kEaSpotsBytes / 2);
    for (uint16_t& w : words) w = uint16_t(next());
    ea_write(base + "/run.ms", words);
    v.push_back("run.ms");
    for (int g = 0; g < kEaImages; ++g) {
      const std::string stem = std::string(kEaDataFolder) + "/gel" + std::to_string(g);
      std::vector<uint16_t> pixels(kEaImageBytes / 2);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t x = i % kEaRowPixels, y = i / kEaRowPixels;
        pixels[i] = uint16_t(20000 + (x * 7 + y * 3 + std::size_t(g) * 101) % 9000 + next() % kEaNoise);
      }
      ea_write(base + "/" + stem + ".gim", pixels);
      v.push_back(stem + ".gim");
      for (uint16_t& w : words) w = uint16_t(next() & 0x0FFF);
      ea_write(base + "/" + stem + ".gsp", words);
      v.push_back(stem + ".gsp");
    }
    return v;
  }();
  return names;
}

double ea_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ArchiveExperimentBesideZip(benchmark::State& state) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) {
    state.SkipWithError("zip (Info-ZIP) is not installed");
    return;
  }
  const std::vector<std::string>& names = ea_experiment();
  const std::string base = ea_dir();
  const std::string ours = base + "_ours.zip";
  const std::string theirs = base + "_zip.zip";
  const std::string command = "cd '" + base + "' && zip -q -r '" + theirs + "' run.ms '" + kEaDataFolder + "'";
  double archiveSeconds = 0, zipSeconds = 0;
  for (auto _ : state) {
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    auto start = std::chrono::steady_clock::now();
    archive_create(ours, base, names);
    archiveSeconds += ea_seconds_since(start);
    start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("zip failed");
    zipSeconds += ea_seconds_since(start);
  }
  gvbench::set_paired_counters(state, "archive", archiveSeconds, "zip", zipSeconds);
  state.counters["megabytes"] = double(fs::file_size(ours)) * 1e-6;
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}
BENCHMARK(BM_ArchiveExperimentBesideZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The experiment goes when the benchmark ends.
struct EaCleanup {
  ~EaCleanup() {
    std::error_code ec;
    fs::remove_all(ea_dir(), ec);
  }
} g_ea_cleanup;

}  // namespace
