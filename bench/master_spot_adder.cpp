// Adding 2,000 spots to a master of 3,000 through MasterSpotAdder, beside
// selecting them. The member is the master's gel with 2,000 spots more,
// under a smooth warp of its own; its 3,000 spots of the master are matched
// to them, the others have no master partner. All of them lie inside the
// master's frame, so the master does not grow.
// - BM_SelectSpots: the member set up as the source and its spots without
//   a valid master partner selected (each mapped into the master and
//   checked against the spots there).
// - BM_AddSpots: the selected spots added: slots, copies at the mapped
//   places, matches, numbers, the x and y orders kept, the Mr and pI once.
//   The master is put back between runs, outside the timing.
// Counter: added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_managers.h"
#include "bench/panel_bench.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "matching/tools/master_spot_adder.h"
#include "matching/tools/member_spot_adder.h"
#include "testing/synthetic_gel_pair.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kBmaMaster = 3000;
constexpr int kBmaAdded = 2000;
constexpr float kBmaSize = 3000;
constexpr uint32_t kBmaSeed = 2029;
constexpr int32_t kBmaCode = 4500;

class BmaItem : public WsFileItem {
 public:
  BmaItem() : WsFileItem(WS_KIND_EXPERIMENT, 1, "bench", 1, 1, 1, 0) {}
  MatchSet* mGetMatchSet() const override { return set; }
  void mSetMatchSet(MatchSet* s) override { set = s; }
  MatchSet* set = nullptr;
};

GelSpots* bma_spots(const std::vector<gvmatch::TestSpot>& spots, const char* name) {
  GelSpots* gs = gsp_create();
  if (!gs || gs->mAllocSpotArrays(int(spots.size()), 0) < 0) std::abort();
  gs->totspots = int16_t(spots.size());
  gs->fstx = gs->fsty = 0;
  gs->lasx = gs->lasy = kBmaSize;
  gs->xinc = gs->yinc = 1;
  gs->gim_nxpix = gs->gim_nypix = uint32_t(kBmaSize);
  gs->pix_at_max_OD = 255;
  gs->hgt_to_den = 1;
  std::snprintf(gs->name, sizeof gs->name, "%s", name);
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const gvmatch::TestSpot& s = spots[i];
    gs->xcrd[i] = gs->orig_xcrd[i] = s.x;
    gs->ycrd[i] = gs->orig_ycrd[i] = s.y;
    gs->xsig[i] = s.xsig;
    gs->ysig[i] = s.ysig;
    gs->hgt[i] = s.hgt;
    gs->bstdpm[i] = 3.14159265f * s.xsig * s.ysig * s.hgt;
    gs->set[i] = s.set;
    gs->qual[i] = 50;
  }
  gs->mNewGspId(true, false);
  gs->mRebuildIndexes(false);
  return gs;
}

struct BmaData {
  gvmatch::SyntheticPair pair{kBmaMaster + kBmaAdded, kBmaSeed, 0.0, 0.0, kBmaSize - 200, kBmaSize - 200, 10};
  GelSpots* master = nullptr;
  GelSpots* member = nullptr;
  std::unique_ptr<MatchSet> set;
  BmaItem* item = new BmaItem();
  SpotMatchList* list = nullptr;

  BmaData() {
    bench_ensure_managers();
    panelbench::set_up();
    std::vector<gvmatch::TestSpot> kept(pair.a.begin(), pair.a.begin() + kBmaMaster);
    master = bma_spots(kept, "master");
    member = bma_spots(pair.b, "member");
    set = std::make_unique<MatchSet>(false);
    item->mAttachToRoot(false);
    set->m_item = item;
    item->set = set.get();
    auto* masterItem = new WsGspFileItem(master, GSP_SUB_MASTER, master->name, 1, 1, 1);
    masterItem->mAttachTo(item, false);
    set->m_master = std::make_unique<MatchSetMaster>(set.get());
    set->m_master->mSetGspItem(masterItem);
    auto* memberItem = new WsGspFileItem(member, GSP_SUB_IN_EXPERIMENT, member->name, 1, 1, 1);
    memberItem->mAttachTo(item, false);
    set->mAppendMember(std::make_unique<MatchSetMember>(set.get()))->mSetGspItem(memberItem);
    set->m_matchLists->mResizeAll(uint32_t(kBmaMaster + kBmaAdded));
    list = set->mGetOrCreateMasterMatchList(member, SPOT_MATCH_LIST_CREATE);
    if (!list) std::abort();
    list->mResize(kBmaMaster);
    for (int i = 0; i < kBmaMaster; ++i)
      if (pair.truth[std::size_t(i)] >= 0) list->mSetMatch(i, pair.truth[std::size_t(i)], SPOT_MATCH_AUTOMATIC, 1);
  }
  // The master and the member as they were before an add.
  void restore() {
    for (int i = kBmaMaster; i < master->totspots; ++i) list->mClearMatch(i);
    master->totspots = int16_t(kBmaMaster);
    master->mRebuildIndexes(false);
    for (int i = 0; i < member->totspots; ++i) member->set[i] &= ~kAdderAddedToBit;
  }
};

BmaData& bma_data() {
  static BmaData data;
  return data;
}

void BM_SelectSpots(benchmark::State& state) {
  BmaData& d = bma_data();
  int selected = 0;
  for (auto _ : state) {
    MasterSpotAdder adder(d.set.get(), kBmaCode);
    adder.mSetupByMember(1);
    adder.mSelectSpots();
    selected = adder.mInsideCount() + adder.mOutsideCount();
  }
  state.counters["selected"] = selected;
}
BENCHMARK(BM_SelectSpots)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddSpots(benchmark::State& state) {
  BmaData& d = bma_data();
  int added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MasterSpotAdder adder(d.set.get(), kBmaCode);
    adder.mSetupByMember(1);
    adder.mSelectSpots();
    state.ResumeTiming();
    int refused = 0;
    adder.mAddSpots(nullptr, &added, &refused, true);
    state.PauseTiming();
    d.restore();
    state.ResumeTiming();
  }
  state.counters["added"] = added;
}
BENCHMARK(BM_AddSpots)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
