// The XML document of a seeded experiment of 20 member gels of 3,000 spots
// (every member's spots at the master's list, the replicate group's
// averaged spots), built and written as text without image files; beside
// it Python's xml.etree writing the same document's tree (parsing not
// timed), under Debian's python3. Counters: "seconds" per document,
// "target_ratio" our time over the 1 s target, "etree_ratio" our time over
// xml.etree's (0 when python3 is missing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_managers.h"
#include "bench/python_timing.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "reports/experiment/experiment_xml_document.h"
#include "testing/quantity_experiments.h"
#include "testing/temp_dir.h"
#include "workset/items/workset_state.h"

namespace {

// Times the making of the whole XML text from an experiment that is generated once, written to a
// temporary directory and opened through the experiment file item. The benchmark first makes one
// document outside the timing, which also triggers that setup, and hands its text to the Python
// script as input. The timed loop then makes the same document again from the shared set and spot
// list, and the counters compare the mean time with the target and with Python.
constexpr int kMembers = 20, kSpots = 3000;
constexpr double kTargetSeconds = 1.0;

struct Seeded {
  TempDir dir{"bench_xmldoc"};
  MatchSet* set = nullptr;
  std::unique_ptr<MatchSetSpotList> spots;
};

Seeded& seeded() {
  static Seeded* s = [] {
    bench_ensure_managers();
    ws_reset_state();
    gsp_install_item_hooks();
    gsp_install_workset_services();
    mset_install_item_hooks();
    auto* out = new Seeded;
    // A fixed seed keeps the quantities the same from run to run. The log-normal values have a
    // median of e^9, about 8,100.
    std::mt19937 rng(11);
    std::lognormal_distribution<double> q(9.0, 1.0);
    std::vector<gvtest::MemberQuantities> members(kMembers);
    for (gvtest::MemberQuantities& m : members) {
      for (int i = 0; i < kSpots; ++i) m.values.push_back(float(q(rng)));
      m.unmatched = {3, 300, 2000};
    }
    const gvtest::QuantityExperiment e = gvtest::writeQuantityExperiment(out->dir.path("x"), "bench", members);
    std::string folder, file;
    // The opening call takes the folder and the file name apart, while the writer returned one
    // path.
    path_split_std(e.path, folder, file);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, folder.c_str(), file.c_str(), MSET_OPEN_QUIET);
    // Checked here because the item is used without a test from the next step on.
    if (!item) {
      std::fprintf(stderr, "the seeded experiment did not open\n");
      std::exit(1);
    }
    item->mAttachToRoot(false);
    item->mLoadData();
    out->set = item->mGetMatchSet();
    MatchSetGroup* g = out->set->mAddGroup();
    std::snprintf(g->m_name, sizeof g->m_name, "%s", "all");
    // Members count from 1, so the bound is inclusive; all 20 land in the single group.
    for (int m = 1; m <= kMembers; ++m) out->set->mSetMemberReplGroup(m, g->m_id);
    out->spots = out->set->mListMasterSpots(kMsetSpotValidBit, MSET_LIST_ALL);
    if (!out->spots) {
      std::fprintf(stderr, "the seeded experiment has no master spot list\n");
      std::exit(1);
    }
    return out;
  }();
  return *s;
}

std::string document_text() {
  Seeded& s = seeded();
  ExperimentXmlRun run;
  run.experiment = s.set;
  // The run only borrows the list; Seeded owns it, so it outlives every document made.
  run.spots = s.spots.get();
  std::string text;
  experiment_xml_write(ExperimentXmlOptions(), run, text);
  return text;
}

// Parsing stays outside the clock, and the best of three serialisations to memory is printed as
// the script's result.
constexpr const char* kEtreeScript = R"PY(
import sys, time
import xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
best = None
for _ in range(3):
    t = time.perf_counter()
    ET.tostring(tree.getroot(), encoding="utf-8")
    d = time.perf_counter() - t
    best = d if best is None or d < best else best
print(best)
)PY";

void BM_ExperimentXmlDocument(benchmark::State& state) {
  const std::string text = document_text();
  const double etree = bench_python_seconds("xmldoc", kEtreeScript, [&](FILE* f) {
    // A short write returns false, so an incomplete document is reported to the caller.
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
  });
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string out = document_text();
    benchmark::DoNotOptimize(out.data());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  // The mean over the runs: 1.2 s in three runs gives 0.4 s, a target_ratio of 0.4, and an
  // etree_ratio of 2 if Python took 0.2 s.
  const double seconds = runs ? total / double(runs) : 0;
  state.counters["seconds"] = seconds;
  state.counters["target_ratio"] = seconds / kTargetSeconds;
  state.counters["etree_ratio"] = etree > 0 ? seconds / etree : 0;
  state.counters["bytes"] = double(text.size());
}
// The count is fixed at three, so the library does not choose it from the running time.
BENCHMARK(BM_ExperimentXmlDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
