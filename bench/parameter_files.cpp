// The start-up's parameter directories seeded from an installation with
// 5,000 parameter files (2,500 each in "install.prm" and "Fixed.prm"):
// cold, into empty shared folders, every file copied; warm, every shared
// copy already as new as the installation's, so only the times are
// compared. The counter "ratio" of the cold start is how many times longer
// it takes than copying the same files with std::filesystem::copy_file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/install_paths.h"
#include "shell/preferences.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFilesPerDirectory = 2500;

// An installation and the system folders below one temporary folder.
class Installation {
 public:
  Installation() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gv_bench_prm_XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    fs::create_directories(root_ / "inst/bin");
    for (const char* dir : {"install.prm", "Fixed.prm"}) {
      fs::create_directories(root_ / "inst" / dir);
      for (int i = 0; i < kFilesPerDirectory; ++i) {
        std::ofstream out(root_ / "inst" / dir / ("tool" + std::to_string(i) + ".prm"));
        out << "threshold = " << i << "\nradius = 2.5\nmode = standard\n#End.\n";
      }
    }
    folders_.program_path = (root_ / "inst/bin/gelvara").string();
    folders_.account = "bench";
    folders_.shared_appdata = (root_ / "alluser").string();
    folders_.user_appdata = (root_ / "config").string();
    folders_.documents = (root_ / "docs").string();
    folders_.home = (root_ / "home").string();
    fs::create_directories(folders_.documents);
    fs::create_directories(folders_.home);
    prefs_set_system_folders(&folders_);
  }
  ~Installation() {
    prefs_set_system_folders(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void clear_settings() {
    fs::remove_all(root_ / "alluser");
    fs::remove_all(root_ / "config");
    fs::remove_all(root_ / "plain");
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  SystemFolders folders_;
};

void start_up(benchmark::State& state) {
  prefs_free_paths();
  if (prefs_read_parameter_files(stderr, nullptr) != 0) state.SkipWithError("the start-up failed");
}

void BM_SeedCold(benchmark::State& state) {
  Installation inst;
  double seeded = 0, plain = 0;
  for (auto _ : state) {
    state.PauseTiming();
    inst.clear_settings();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    start_up(state);
    auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    for (const char* dir : {"install.prm", "Fixed.prm"}) {
      fs::create_directories(inst.root() / "plain" / dir);
      for (const auto& entry : fs::directory_iterator(inst.root() / "inst" / dir))
        fs::copy_file(entry.path(), inst.root() / "plain" / dir / entry.path().filename());
    }
    auto t2 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    seeded += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["files"] = 2 * kFilesPerDirectory;
  state.counters["ratio"] = plain > 0 ? seeded / plain : 0;
}
BENCHMARK(BM_SeedCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SeedWarm(benchmark::State& state) {
  Installation inst;
  start_up(state);
  for (auto _ : state) start_up(state);
  state.counters["files"] = 2 * kFilesPerDirectory;
}
BENCHMARK(BM_SeedWarm)->Unit(benchmark::kMillisecond);

}  // namespace
