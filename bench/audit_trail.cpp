// Audit trails at the sizes of a long-lived regulated document: 100,000
// entries added one by one (each with a detail line, a few descriptions and
// one user); the same trail saved (records and seal) and read back with its
// seal checked; and ten trails of 10,000 entries merged by time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "foundation/stable_file.h"
#include "security/audit_details.h"
#include "security/audit_install.h"
#include "security/audit_seal.h"
#include "security/audit_trail.h"
#include "security/current_user.h"
#include "workset/services/audit_services.h"

namespace {

// Times adding entries to an audit trail, saving it with its seal, reading it back, and merging
// several trails by time. The benchmarks call setup() first, which prepares the memory pool, the
// current user and the audit services once per process. fill() then makes entries with fixed
// times, so the input does not depend on the clock. Except where adding is itself measured, trails
// are filled before the timed loop.
constexpr int kEntries = 100000;
constexpr int kMergedTrails = 10;
constexpr int kMergedEntries = 10000;
constexpr int kDescriptions = 40;
constexpr std::size_t kPool = std::size_t(512) << 20;

void setup() {
  // The static's initializer runs on the first call alone, so repeated calls from the benchmarks
  // cost nothing more.
  static bool done = [] {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. A non-null result from qvm_setup is an error and ends the
    // program.
    if (!qvm_is_setup() && qvm_setup(kPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
      std::abort();
    security_set_current_user({"bench", "Bench User"});
    audit_install_services();
    return true;
  }();
  (void)done;
}

std::string scratch(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  // The process id keeps the files of two runs at the same time apart.
  return std::string(dir && *dir ? dir : "/tmp") + "/gv_bench_" + std::to_string(getpid()) + "_" + name;
}

void fill(AuditTrail& t, int count, uint32_t first_time, uint32_t step) {
  for (int i = 0; i < count; ++i) {
    AuditEntryDetails d("Spot " + std::to_string(i) + " moved");
    // Descriptions repeat every 40 entries: entries 0 and 40 are both "Edit Spots 0", while their
    // detail lines differ.
    t.mAddEntry(("Edit Spots " + std::to_string(i % kDescriptions)).c_str(), AUDIT_FILTER_SPOT, d);
    // Replaces the time of the entry just added, which is the last one. With first_time 2 and step
    // 10 the times run 2, 12, 22.
    t.mEntry(t.mEntryCount() - 1)->m_time = first_time + uint32_t(i) * step;
  }
}

void BM_AddEntries(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    // Made inside the loop, so the trail's destruction is timed as well.
    AuditTrail t(nullptr);
    fill(t, kEntries, 1, 1);
    benchmark::DoNotOptimize(t.mEntryCount());
  }
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_AddEntries)->Unit(benchmark::kMillisecond);

void BM_SaveAndRead(benchmark::State& state) {
  setup();
  AuditTrail t(nullptr);
  fill(t, kEntries, 1, 1);
  t.mAddSignature("released", "Bench Signer");
  const std::string path = scratch("audit.gim");
  for (auto _ : state) {
    {
      // The inner scope releases the writing handle before the same path is opened for reading.
      SFB_HandlePtr h = sfb_create(path.c_str(), 20, "Audit Bench File", false, false);
      ws_audit_services().mWrite(&t, h.get());
      ws_audit_services().mSeal(&t, h.get());
      h->mClose();
    }
    AuditTrail back(nullptr);
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    ws_audit_services().mRead(&back, h.get());
    if (back.mEntryCount() != t.mEntryCount() || back.m_sealState != AuditSealState::Sealed) {
      state.SkipWithError("the trail did not read back sealed");
      break;
    }
  }
  std::remove(path.c_str());
  // The signature adds one entry to those of fill().
  state.counters["entries"] = kEntries + 1;
}
BENCHMARK(BM_SaveAndRead)->Unit(benchmark::kMillisecond);

// The save alone, to tell its share of the round trip.
void BM_Save(benchmark::State& state) {
  setup();
  AuditTrail t(nullptr);
  fill(t, kEntries, 1, 1);
  t.mAddSignature("released", "Bench Signer");
  const std::string path = scratch("audit_save.gim");
  for (auto _ : state) {
    SFB_HandlePtr h = sfb_create(path.c_str(), 20, "Audit Bench File", false, false);
    ws_audit_services().mWrite(&t, h.get());
    ws_audit_services().mSeal(&t, h.get());
    h->mClose();
  }
  std::remove(path.c_str());
  state.counters["entries"] = kEntries + 1;
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Merge(benchmark::State& state) {
  setup();
  std::vector<std::unique_ptr<AuditTrail>> trails;
  // Borrowed pointers: trails owns the objects and must outlive list. Growing trails moves its
  // unique_ptrs, not the objects they point to.
  std::vector<const AuditTrail*> list;
  // Trail 0 gets times 1, 11, 21 and trail 1 gets 2, 12, 22, so together the ten trails cover 1 to
  // 100,000 with no time twice.
  for (int k = 0; k < kMergedTrails; ++k) {
    trails.push_back(std::make_unique<AuditTrail>(nullptr));
    // Interleaved times, so that every step of the merge changes trail.
    fill(*trails.back(), kMergedEntries, uint32_t(k) + 1, kMergedTrails);
    list.push_back(trails.back().get());
  }
  std::vector<CAuditFilter> filters = audit_category_filters();
  for (auto _ : state) {
    // A new list for each iteration, so that no merge starts from an earlier result.
    AuditEntryList merged(list);
    merged.mMerge(filters);
    benchmark::DoNotOptimize(merged.mEntries().size());
  }
  state.counters["entries"] = kMergedTrails * kMergedEntries;
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

}  // namespace
