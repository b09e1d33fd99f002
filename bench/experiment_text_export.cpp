// The experiment text export by gel of a seeded experiment of 20 members of
// 3,000 spots (60,000 lines of twelve cells, default columns, tabs) written
// to a file through the temporary-and-rename stream, each run a new stream
// finished and put in place. Beside it Python's csv.writer (Debian's
// python3, best of five, measured once at start) writes the same rows, read
// back from our file, to a file of its own; the counter "ratio_csv_writer"
// is our time over its (0 when python3 is missing). Targets: at most 0.3 s
// and at most 3x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_gels.h"
#include "bench/bench_managers.h"
#include "bench/python_timing.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "matching/spot_match_list.h"
#include "reports/experiment/experiment_text_export.h"
#include "reports/output_streams.h"

namespace {

constexpr int kGels = 20;
constexpr int kSpots = 3000;
constexpr int64_t kMasterId = 0x4D00000002ll;
int64_t member_id(int m) { return 0x4700000100ll + m * 977; }

struct Experiment {
  std::vector<GelSpotsPtr> gels;
  std::unique_ptr<MatchSet> set;
};

GelSpots* make_gel(Experiment& x, int64_t id, std::mt19937& rng) {
  GelSpots* gs = bench_add_gel(x.gels, kSpots, id);
  std::uniform_real_distribution<float> u(0.5f, 900.0f);
  for (int i = 0; i < kSpots; ++i) {
    gs->set[i] = GSP_VALID | GSP_MR_MARKER;
    gs->xcrd[i] = u(rng), gs->ycrd[i] = u(rng);
    gs->xsig[i] = u(rng) / 50, gs->ysig[i] = u(rng) / 50;
    gs->hgt[i] = u(rng);
    gs->bstdpm[i] = u(rng) * 10;
    gs->qual[i] = int16_t(rng() % 100);
    gs->sspnum[i] = 1001 + i;
    gs->Mr[i] = u(rng) * 100;
    gs->pI[i] = 3 + u(rng) / 100;
  }
  gs->gel->min_detect_spot = 0.5f;
  return gs;
}

void make_experiment(Experiment& x) {
  bench_ensure_managers();
  std::mt19937 rng(99);
  x.set = std::make_unique<MatchSet>(false);
  MatchSet& set = *x.set;
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_master->m_gsp = make_gel(x, kMasterId, rng);
  for (int m = 1; m <= kGels; ++m) {
    auto member = std::make_unique<MatchSetMember>(&set);
    member->m_gsp = make_gel(x, member_id(m), rng);
    member->m_name = "gel " + std::to_string(m);
    set.mAppendMember(std::move(member));
  }
  set.mReserveMatchLists(0);
  for (int m = 1; m <= kGels; ++m) {
    SpotMatchList* list = set.m_matchLists->mGetList(kMasterId, member_id(m), SPOT_MATCH_LIST_CREATE);
    for (int i = 0; i < kSpots; ++i)
      if ((i + m) % 37 != 0) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
  }
}

std::string scratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/gv_bench_" + name;
}

void BM_ExportByGel(benchmark::State& state) {
  Experiment x;
  make_experiment(x);
  ExportMsetChoices choices;
  export_fit_choices(*x.set, choices);
  const std::string path = scratch("experiment_export.txt");
  double wall = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    OutputStream* stream = dst_open(STREAM_FILE, path.c_str(), "Export Experiment Data", nullptr);
    if (!export_mset_to_stream(*x.set, choices, stream)) std::abort();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The same rows, as Python reads them from our file, written by csv.writer.
  const double python = bench_python_csv_writer_seconds("experiment_export_csv", path, "\"\\t\"");
  std::remove(path.c_str());
  state.counters["lines"] = double(kGels * kSpots);
  state.counters["python_csv_writer_ms"] = python * 1e3;
  state.counters["ratio_csv_writer"] = python > 0 ? wall / double(state.iterations()) / python : 0;
}
BENCHMARK(BM_ExportByGel)->Unit(benchmark::kMillisecond);

}  // namespace
