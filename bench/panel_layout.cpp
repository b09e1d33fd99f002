// A panel built with the panel builder: a list frame of 5,000 list rows and a
// frame of 1,000 buttons in one size group, 20 to a row. BM_BuildAndLayout
// builds it and lays it out; BM_GroupPasses times the group passes alone
// (the natural sizes computed first). The counter "budget" is the group
// passes' time as a share of their 100 ms budget (below 1 is within it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/panel_bench.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "window/graphics/fonts.h"

namespace {

constexpr int kItems = 5000;
constexpr int kButtons = 1000;
constexpr int kButtonsPerRow = 20;
constexpr int kShownRows = 20;
constexpr int32_t kListIdent = 1, kButtonFrame = 2, kFirstItem = 100, kFirstButton = 10000;
constexpr int32_t kSizeGroup = 7;
constexpr int kListFont = 26;
constexpr double kGroupBudgetSeconds = 0.100;

using panelbench::BenchPanel;
using panelbench::set_up;

// Texts of different lengths, so that the size group has work to do.
std::vector<std::string> labels(const char* word, int count) {
  std::vector<std::string> out;
  out.reserve(size_t(count));
  for (int i = 0; i < count; ++i) out.push_back(std::string(word) + " " + std::to_string(i * 37 % 100000));
  return out;
}

void build(CPanel* panel, const std::vector<std::string>& items, const std::vector<std::string>& buttons) {
  PanelBuilder root(panel);
  PanelBuilder list = root.mAddListFrame(kListIdent, ROW_NEW, kItems, kShownRows, LIST_FRAME_LIST);
  for (int i = 0; i < kItems; ++i) list.mAddListRow(kFirstItem + i, ROW_NEW, items[size_t(i)].c_str(), 0, 0, kListFont);
  PanelBuilder frame = root.mAddFrame(kButtonFrame, ROW_NEW);
  for (int i = 0; i < kButtons; ++i)
    frame.mAddButton(kFirstButton + i, i % kButtonsPerRow == 0 ? ROW_NEW : ROW_SAME, buttons[size_t(i)].c_str(),
                     kSizeGroup, 0, 0);
}

void BM_BuildAndLayout(benchmark::State& st) {
  set_up();
  auto items = labels("Item", kItems);
  auto buttons = labels("Button", kButtons);
  int width = 0, height = 0;
  for (auto _ : st) {
    auto panel = std::make_unique<BenchPanel>();
    build(panel.get(), items, buttons);
    pnl* p = panel->mGetRecord();
    p->mResetLayout();
    p->mComputeLayout();
    width = p->panel_width;
    height = p->panel_height;
    benchmark::DoNotOptimize(width);
  }
  st.counters["width"] = width;
  st.counters["height"] = height;
}
BENCHMARK(BM_BuildAndLayout)->Unit(benchmark::kMillisecond);

void BM_GroupPasses(benchmark::State& st) {
  set_up();
  auto items = labels("Item", kItems);
  auto buttons = labels("Button", kButtons);
  auto panel = std::make_unique<BenchPanel>();
  build(panel.get(), items, buttons);
  pnl* p = panel->mGetRecord();
  double seconds = 0;
  int64_t runs = 0;
  bool grouped = false;
  for (auto _ : st) {
    st.PauseTiming();
    p->mResetLayout();
    p->mComputeElementSize(p->root);
    st.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    grouped = p->mSizeElementsBasedOnGroups();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  if (!grouped) st.SkipWithError("the size group was not equalised");
  pel* first = p->mFindPel(kFirstButton);
  pel* last = p->mFindPel(kFirstButton + kButtons - 1);
  if (!first || !last || first->width != last->width || first->height != last->height)
    st.SkipWithError("the buttons of the group differ in size");
  st.counters["budget"] = benchmark::Counter(runs ? seconds / runs / kGroupBudgetSeconds : 0);
}
BENCHMARK(BM_GroupPasses)->Unit(benchmark::kMillisecond);

}  // namespace
