// The workset with 5,000 items (1,000 gels, each a gel node, a version node
// and three image documents): the search for a free version and a walk over
// every item, each against the same work on a plain std::map keyed by kind,
// name and version. The counter "ratio" is how many times longer the
// workset takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <tuple>

#include "workset/items/file_item.h"
#include "workset/items/tree_walk.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kGels = 1000;
constexpr int kTakenVersions = 10;

using Key = std::tuple<int32_t, std::string, int>;
struct Plain {
  int32_t type;
  uint32_t flags;
};

// The workset and the map with the same documents: every gel has version 1;
// the gel searched for has versions 1 to kTakenVersions.
void build(std::map<Key, Plain>* plain) {
  ws_reset_state();
  for (int g = 0; g < kGels; ++g) {
    std::string name = "gel " + std::to_string(g);
    for (int32_t kind : {WS_KIND_SCAN, WS_KIND_FILTERED, WS_KIND_GAUSSIAN}) {
      auto* item = new WsFileItem(kind, 0, name, 1, 1, 1, 0);
      item->mAttachToRoot(false);
      (*plain)[{kind, name, 1}] = {kind, item->mGetFlagWord()};
    }
  }
  for (int v = 2; v <= kTakenVersions; ++v) {
    auto* item = new WsFileItem(WS_KIND_FILTERED, 0, "gel 500", 1, v, 1, 0);
    item->mAttachToRoot(false);
    (*plain)[{WS_KIND_FILTERED, "gel 500", v}] = {WS_KIND_FILTERED, 0};
  }
}

void BM_UniqueVersionSearch(benchmark::State& st) {
  std::map<Key, Plain> plain;
  build(&plain);
  WsFileItem probe(WS_KIND_FILTERED, 0, "gel 500", 1, 1, 1, 0);
  double workset_seconds = 0, map_seconds = 0;
  int found = 0, found_plain = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    probe.mSetVersion(1, true, false);
    found = probe.mVersion();
    auto t1 = std::chrono::steady_clock::now();
    int v = 1;
    while (plain.count({WS_KIND_FILTERED, "gel 500", v})) ++v;
    found_plain = v;
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(found_plain);
    workset_seconds += std::chrono::duration<double>(t1 - t0).count();
    map_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  if (found != kTakenVersions + 1 || found_plain != found) st.SkipWithError("wrong free version");
  int items = 0;
  ws_walk(ws_root_item(), false, [&items](Wsitem*) {
    ++items;
    return WsWalk::Continue;
  });
  st.counters["items"] = items;
  st.counters["ratio"] = benchmark::Counter(workset_seconds / map_seconds);
  ws_reset_state();
}
BENCHMARK(BM_UniqueVersionSearch)->Unit(benchmark::kMicrosecond);

void BM_WorksetWalk(benchmark::State& st) {
  std::map<Key, Plain> plain;
  build(&plain);
  double workset_seconds = 0, map_seconds = 0;
  int items = 0, documents = 0, plain_documents = 0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    items = 0;
    documents = 0;
    ws_walk(ws_root_item(), false, [&](Wsitem* i) {
      ++items;
      if (i->mHasTypeFlag(TF_DOCUMENT) && !(i->mGetFlagWord() & WS_TEMPORARY)) ++documents;
      return WsWalk::Continue;
    });
    auto t1 = std::chrono::steady_clock::now();
    plain_documents = 0;
    for (const auto& [key, p] : plain)
      if (ws_type_has_flag(p.type, 0, TF_DOCUMENT) && !(p.flags & WS_TEMPORARY)) ++plain_documents;
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(plain_documents);
    workset_seconds += std::chrono::duration<double>(t1 - t0).count();
    map_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  if (documents != plain_documents) st.SkipWithError("the walk and the map disagree");
  st.counters["items"] = items;
  st.counters["ratio"] = benchmark::Counter(workset_seconds / map_seconds);
  ws_reset_state();
}
BENCHMARK(BM_WorksetWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
