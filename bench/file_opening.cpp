// Opening many small scan files in one request list: the kind of each file
// found by the identify hooks of the item type table, the search for an item
// of the same name, the item made and placed in the workset. Measured with
// 0 to 4,000 scans already open; the counter "us_per_file" is the time of
// one file, which should not grow with the workset.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/file_opening.h"
#include "workset/items/file_item.h"
#include "workset/items/item_types.h"
#include "workset/workset_install.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kBatch = 1000;
constexpr int16_t kGelScan = 2;

// A scan file begins with "SCAN"; the hook reads the first four bytes as
// every real identify hook at least does.
DetectResult identify_scan(const char* directory, const char* name) {
  DetectResult r{};
  std::string path = std::string(directory) + "/" + name;
  char head[4] = {};
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n == sizeof head && std::string(head, 4) == "SCAN") {
      r.type = WS_KIND_SCAN;
      r.subtype = kGelScan;
    }
  }
  return r;
}

Wsitem* open_scan(int16_t subtype, const char* directory, const char* name) {
  return new WsFileItem(WS_KIND_SCAN, subtype, directory, name, 0);
}

// No document windows in a benchmark.
class NoWindows : public DocumentShowServices {};

struct Files {
  std::string dir;
  Files() {
    dir = (std::filesystem::temp_directory_path() / "gv_bench_opening").string();
    std::filesystem::create_directories(dir);
  }
  ~Files() { std::filesystem::remove_all(dir); }
  // The paths of count scan files named with a prefix, made once.
  std::vector<std::string> make(const std::string& prefix, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      std::string path = dir + "/" + prefix + std::to_string(i) + ".gsc";
      if (!std::filesystem::exists(path)) std::ofstream(path) << "SCAN";
      paths.push_back(path);
    }
    return paths;
  }
};

Files& files() {
  static Files f;
  return f;
}

void set_up() {
  static NoWindows no_windows;
  ws_reset_state();
  ws_register_list_services();
  ws_register_shell_adapters();
  document_show_set_services(&no_windows);
  for (int32_t type = 0; type < WS_KIND_COUNT; ++type) ws_type_set_identify_hook(type, nullptr);
  ws_type_set_identify_hook(WS_KIND_SCAN, &identify_scan);
  ws_type_set_open_hook(WS_KIND_SCAN, &open_scan);
}

void BM_OpenOneList(benchmark::State& st) {
  const int already_open = static_cast<int>(st.range(0));
  set_up();
  std::vector<std::string> before = files().make("open", already_open);
  std::vector<std::string> batch = files().make("batch", kBatch);
  double seconds = 0;
  for (auto _ : st) {
    st.PauseTiming();
    ws_reset_state();
    set_up();
    if (!before.empty()) open_file_paths(before, nullptr);
    st.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    open_file_paths(batch, nullptr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  int opened = ws_root_item()->mCountByType(WS_KIND_SCAN, 0);
  if (opened != already_open + kBatch) st.SkipWithError("not every file was opened");
  st.counters["us_per_file"] = 1e6 * seconds / (static_cast<double>(st.iterations()) * kBatch);
  ws_reset_state();
}
BENCHMARK(BM_OpenOneList)->Arg(0)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
