// An experiment's annotations, 30 categories of 3,000 entries each, saved
// as its annotation file over the one of the iteration before and read back
// by a new store, against the same texts saved as one raw block of a stable
// file over the one before and read back. Both saves take the same safe way
// a save of the program takes: a temporary beside the file, written, synced
// and renamed over it. Each iteration times both, apart, and reports
// ratio_vs_block = (annotation file time) / (one-block time); the target
// is at most 2. file_ms, file_write_ms and block_ms are the times of one
// iteration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "annotations/annotation_file.h"
#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/document_save.h"
#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "workset/items/file_item.h"

namespace {

constexpr int kCategories = 30;
constexpr int kEntries = 3000;
constexpr int kSspBase = 1000;
constexpr int kTextBlockKind = 200;

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

std::string scratchFolder() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_annot_" + std::to_string(getpid());
  if (!file_is_directory(folder.c_str())) dir_make(folder.c_str());
  return folder;
}

constexpr std::size_t kPool = 104857600;

// The large memory manager the experiment's lists live in, its scratch
// file in the system's temporary folder, removed at the end.
struct LargeMemory {
  LargeMemory() {
    if (qvm_is_setup()) return;
    if (qvm_setup(kPool, nullptr, nullptr, nullptr, nullptr, nullptr)) std::abort();
    own = true;
  }
  ~LargeMemory() {
    if (own) qvm_shutdown();
  }
  LargeMemory(const LargeMemory&) = delete;
  LargeMemory& operator=(const LargeMemory&) = delete;
  bool own = false;
};

struct Experiment {
  LargeMemory memory;
  GelSpotsPtr master{gsp_create()};
  MatchSet set{false};
  WsFileItem item{WS_KIND_EXPERIMENT, 1, "bench", 1, 1, 1, 0};
  std::unique_ptr<CSpotAnnotStore> store;
  std::string texts;  // every entry's text, each with its terminator

  explicit Experiment(const std::string& folder) {
    master->mAllocSpotArrays(kEntries, kGspOptionNoGelRecord);
    master->totspots = int16_t(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      master->set[i] = GSP_VALID;
      master->sspnum[i] = kSspBase + i;
    }
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->m_gsp = master.get();
    set.m_item = &item;
    set.m_dataDirectory = folder;
    store = std::make_unique<CSpotAnnotStore>(&set);
    for (int c = 0; c < kCategories; ++c) {
      CSpotAnnotCategory* category = store->mAddCategory(("Category " + std::to_string(c)).c_str(), 0);
      for (int i = 0; i < kEntries; ++i) {
        const std::string text = "protein " + std::to_string(c) + "-" + std::to_string(i) + " of the liver";
        category->mSetAnnotation(kSspBase + i, i, text.c_str());
        texts += text;
        texts += '\0';
      }
    }
  }
};

void BM_AnnotationFileRoundTrip(benchmark::State& state) {
  const std::string folder = scratchFolder();
  Experiment e(folder);
  const std::string file = folder + "/bench.san", block = folder + "/texts.sf";
  double ours = 0, theirs = 0, written = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    if (e.store->mSave() != 0) state.SkipWithError("not saved");
    written += seconds(t);
    auto back = std::make_unique<CSpotAnnotStore>(&e.set);
    if (back->mLoad(folder) != 0 || back->mCount() != kCategories) state.SkipWithError("not read back");
    ours += seconds(t);

    t = std::chrono::steady_clock::now();
    stable_document_save(block, 0, "benchmark", false, [&](SFB_Handle* h, const std::string&) {
      h->mWriteRawBlock(kTextBlockKind, 0, e.texts.data(), uint32_t(e.texts.size()), 0);
    });
    std::vector<char> read(e.texts.size());
    SFB_HandlePtr h = sfb_open(block.c_str(), false, false);
    h->mReadRawBlock(kTextBlockKind, 0, read.data(), read.size());
    benchmark::DoNotOptimize(read.data());
    theirs += seconds(t);
  }
  // A save over a file of other categories would have kept it in backup/.
  const std::string backup = folder + "/" + kAnnotBackupFolder;
  std::remove((backup + "/bench.san").c_str());
  ::rmdir(backup.c_str());
  std::remove(file.c_str());
  std::remove(block.c_str());
  ::rmdir(folder.c_str());
  state.counters["ratio_vs_block"] = ours / theirs;
  state.counters["file_ms"] = 1000 * ours / double(state.iterations());
  state.counters["file_write_ms"] = 1000 * written / double(state.iterations());
  state.counters["block_ms"] = 1000 * theirs / double(state.iterations());
  state.counters["text_bytes"] = double(e.texts.size());
}
BENCHMARK(BM_AnnotationFileRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
