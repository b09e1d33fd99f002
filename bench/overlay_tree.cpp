// The overlay tree with many overlays: 10,000 selected overlays deleted in
// one "delete the selection" (alone at the top level, every other one of
// 20,000, spread over 100 groups, and on an image whose audit trail records
// each deletion), and 10,000 overlays added.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/large_memory.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "security/audit_install.h"
#include "security/audit_overlays.h"
#include "security/audit_trail.h"
#include "security/current_user.h"
#include "testing/overlay_shapes.h"
#include "workset/items/file_item.h"

namespace {

constexpr int kTreeSelected = 10000;
constexpr std::size_t kTreePool = std::size_t(512) << 20;

CImageRect tree_box(int i) {
  const int x = (i * 37) % 2000, y = (i * 91) % 2500;
  return CImageRect(y + 12, x, x + 15, y);
}

// Builds the tree for one run: `groups` groups (none: everything at the
// top), `total` shapes spread over them, every `stride`-th one selected.
void tree_fill(CRootOverlay& root, int groups, int total, int stride) {
  std::vector<CCompositeOverlay*> parents;
  for (int g = 0; g < groups; ++g) parents.push_back(new CCompositeOverlay(&root));
  for (int i = 0; i < total; ++i) {
    CCompositeOverlay* parent = parents.empty() ? &root : parents[std::size_t(i) % parents.size()];
    auto* shape = new ovtest::BoxShape(parent, tree_box(i));
    if (i % stride == 0) shape->mSelect(nullptr);
  }
}

void tree_delete(benchmark::State& state, int groups, int total, int stride) {
  for (auto _ : state) {
    state.PauseTiming();
    auto root = std::make_unique<CRootOverlay>();
    tree_fill(*root, groups, total, stride);
    state.ResumeTiming();
    COverlayDeleteSelected(root.get());
    state.PauseTiming();
    if (root->mGetChildCount() != groups + total - kTreeSelected) state.SkipWithError("wrong overlays left");
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeSelected);
}

void BM_DeleteTenThousandSelected(benchmark::State& state) { tree_delete(state, 0, kTreeSelected, 1); }
BENCHMARK(BM_DeleteTenThousandSelected)->Unit(benchmark::kMillisecond);

void BM_DeleteEveryOtherOfTwentyThousand(benchmark::State& state) { tree_delete(state, 0, 2 * kTreeSelected, 2); }
BENCHMARK(BM_DeleteEveryOtherOfTwentyThousand)->Unit(benchmark::kMillisecond);

void BM_DeleteTenThousandSelectedInGroups(benchmark::State& state) { tree_delete(state, 100, kTreeSelected, 1); }
BENCHMARK(BM_DeleteTenThousandSelectedInGroups)->Unit(benchmark::kMillisecond);

// The program's own road: the tree of an image item, each deletion an entry
// of the item's audit trail with the overlay's description.
void BM_DeleteTenThousandSelectedOfAnImage(benchmark::State& state) {
  static bool ready = [] {
    const char* tmp = std::getenv("TMPDIR");
    if (!qvm_is_setup() && qvm_setup(kTreePool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
      std::abort();
    security_set_current_user({"bench", "Bench User"});
    audit_install_services();
    audit_install_overlay_services();
    return true;
  }();
  (void)ready;
  for (auto _ : state) {
    state.PauseTiming();
    auto image = std::make_unique<WsFileItem>(WS_KIND_FILTERED, 0, "gel", 1, 1, 1, WS_CREATE_NEW);
    CRootOverlay* root = COverlayFindRoot(image.get());
    tree_fill(*root, 0, kTreeSelected, 1);
    image->mLoadAuditTrail();
    state.ResumeTiming();
    COverlayDeleteSelected(root);
    state.PauseTiming();
    const AuditTrail* trail = image->mGetAuditTrail();
    if (root->mGetChildCount() != 0 || !trail || trail->mEntryCount() != uint32_t(kTreeSelected))
      state.SkipWithError("the deletions were not all recorded");
    image.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeSelected);
}
BENCHMARK(BM_DeleteTenThousandSelectedOfAnImage)->Unit(benchmark::kMillisecond);

void BM_AddTenThousand(benchmark::State& state) {
  for (auto _ : state) {
    auto root = std::make_unique<CRootOverlay>();
    tree_fill(*root, 0, kTreeSelected, kTreeSelected + 1);
    benchmark::DoNotOptimize(root->mGetBounds());
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeSelected);
}
BENCHMARK(BM_AddTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace
