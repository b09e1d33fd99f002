// A multi-select list of 20,000 rows with three columns: built, sorted by
// its integer column, rebuilt and range-selected. BM_ListSequence times the
// whole sequence; the counter "sort_ms" is the sort (keys, stable merge and
// the rows' elements built again) and "stable_sort_ms" std::stable_sort of
// the same keys as plain integers, with "ratio_vs_stable_sort" their ratio.
// BM_SortUnbuilt sorts a list that has no elements, so that its ratio
// shows the sort alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "panels/multi_select_list.h"
#include "bench/panel_bench.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "window/graphics/fonts.h"

namespace {

constexpr int kRows = 20000;
constexpr int kShownRows = 20;
constexpr int32_t kFirstIdent = 100;
constexpr int kSortColumn = 1;
constexpr int kRangeFrom = 100, kRangeTo = 15000;

using panelbench::BenchPanel;
using panelbench::set_up;

// Spot names, volumes in a scrambled order with repeats, and areas.
std::vector<std::string> row_texts() {
  std::vector<std::string> out;
  out.reserve(kRows);
  for (int i = 0; i < kRows; ++i)
    out.push_back("Spot " + std::to_string(i) + "\t" + std::to_string(int64_t(i) * 7919 % 5003) + "\t" +
                  std::to_string(i % 97));
  return out;
}

std::vector<int64_t> sort_keys(const std::vector<std::string>& texts) {
  std::vector<int64_t> keys;
  keys.reserve(texts.size());
  for (const std::string& t : texts) keys.push_back(std::strtoll(t.c_str() + t.find('\t') + 1, nullptr, 10));
  return keys;
}

std::unique_ptr<CMultiSelectList> filled(CPanel* panel, const std::vector<std::string>& texts) {
  auto list = std::make_unique<CMultiSelectList>(panel, kFirstIdent, kShownRows, 0, true, 0);
  list->mAddColumn(12, "Spot");
  list->mAddColumn(10, "Volume");
  list->mAddColumn(8, "Area");
  for (const std::string& t : texts) list->mAddRow(t.c_str(), 0);
  return list;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double time_stable_sort(const std::vector<int64_t>& keys) {
  std::vector<int64_t> copy = keys;
  auto t0 = std::chrono::steady_clock::now();
  std::stable_sort(copy.begin(), copy.end());
  double s = seconds_since(t0);
  benchmark::DoNotOptimize(copy.data());
  return s;
}

void BM_ListSequence(benchmark::State& st) {
  set_up();
  const auto texts = row_texts();
  const auto keys = sort_keys(texts);
  double sort_s = 0, std_s = 0;
  int selected = 0;
  for (auto _ : st) {
    auto panel = std::make_unique<BenchPanel>();
    auto list = filled(panel.get(), texts);
    PanelBuilder root(panel.get());
    list->mBuildControls(root, ROW_NEW);
    auto t0 = std::chrono::steady_clock::now();
    list->mSortRows(kSortColumn, MSL_SORT_INTEGER, MSL_ASCENDING);
    sort_s += seconds_since(t0);
    list->mRebuildRows();
    list->mSelectOnly(kRangeFrom);
    list->mSelectRange(kRangeTo);
    selected = list->mCountSelected();
    std_s += time_stable_sort(keys);
    list.reset();
  }
  if (selected != kRangeTo - kRangeFrom + 1) st.SkipWithError("the range was not selected");
  const double n = double(st.iterations());
  st.counters["sort_ms"] = sort_s / n * 1e3;
  st.counters["stable_sort_ms"] = std_s / n * 1e3;
  st.counters["ratio_vs_stable_sort"] = std_s > 0 ? sort_s / std_s : 0;
}
BENCHMARK(BM_ListSequence)->Unit(benchmark::kMillisecond);

void BM_SortUnbuilt(benchmark::State& st) {
  set_up();
  const auto texts = row_texts();
  const auto keys = sort_keys(texts);
  auto panel = std::make_unique<BenchPanel>();
  auto list = filled(panel.get(), texts);
  double sort_s = 0, std_s = 0;
  int direction = MSL_ASCENDING;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    list->mSortRows(kSortColumn, MSL_SORT_INTEGER, direction);
    sort_s += seconds_since(t0);
    // Alternating directions keep every run a real sort.
    direction = direction == MSL_ASCENDING ? MSL_DESCENDING : MSL_ASCENDING;
    st.PauseTiming();
    std_s += time_stable_sort(keys);
    st.ResumeTiming();
  }
  const double n = double(st.iterations());
  st.counters["sort_ms"] = sort_s / n * 1e3;
  st.counters["stable_sort_ms"] = std_s / n * 1e3;
  st.counters["ratio_vs_stable_sort"] = std_s > 0 ? sort_s / std_s : 0;
}
BENCHMARK(BM_SortUnbuilt)->Unit(benchmark::kMillisecond);

}  // namespace
