// "Match All Gels" by the point-pattern driver on a master and nine members
// of 3,000 spots (each member the master under a smooth warp of its own, a
// tenth of the spots dropped and a tenth added), beside the engine alone on
// the same pairs as gv_match_spots runs it.
// - BM_EngineAlone: per pair, both sides loaded and the engine run, as
//   gv_match_spots does in its process.
// - BM_MatchSpotsTool: gv_match_spots itself (its CSV files read, its pairs
//   printed), started as a process for each pair.
// - BM_MatchAllGels: the driver over the experiment, with the default
//   settings (range(0) 0) or "Automatch Settings" (1, the classic extension).
// Counters: per_member (seconds), and the precision and recall of the last
// run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_managers.h"
#include "experiment/match_set.h"
#include "matching/engine/engine_tuning.h"
#include "matching/engine/vessa_matcher.h"
#include "matching/spot_match_list.h"
#include "matching/tools/vessa_match_driver.h"
#include "matching/tools/vessa_match_settings.h"
#include "shell/install_paths.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/vessa_points.h"

extern char** environ;

namespace {

constexpr int kBvdSpots = 3000;
constexpr int kBvdMembers = 9;
constexpr uint32_t kBvdSeed = 2026;

struct BvdData {
  std::vector<gvmatch::SyntheticPair> pairs;
  std::unique_ptr<gvmatch::TestGel> master;
  std::vector<std::unique_ptr<gvmatch::TestGel>> members;
  std::string folder;  // CSV files and the settings folder

  BvdData() {
    for (uint32_t v = 0; v < kBvdMembers; ++v) pairs.emplace_back(kBvdSpots, kBvdSeed, 0.10, 0.10, 2000, 2000, 10, v);
    master = std::make_unique<gvmatch::TestGel>(pairs[0].a, 2200, 2200);
    master->gel->m_gspId = 1;
    for (uint32_t v = 0; v < kBvdMembers; ++v) {
      members.push_back(std::make_unique<gvmatch::TestGel>(pairs[v].b, 2200, 2200));
      members.back()->gel->m_gspId = 2 + v;
    }
    char tmpl[] = "/tmp/gv_bench_driver_XXXXXX";
    if (::mkdtemp(tmpl)) folder = tmpl;
  }
  ~BvdData() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  std::string csv(int gel) const { return folder + "/gel" + std::to_string(gel) + ".csv"; }
  bool writeCsv() const {
    auto write = [](const std::string& path, const std::vector<gvmatch::TestSpot>& spots) {
      std::ofstream out(path);
      out << "x,y,height\n";
      for (const gvmatch::TestSpot& s : spots) out << s.x << "," << s.y << "," << s.hgt << "\n";
      return bool(out.flush());
    };
    bool ok = write(csv(0), pairs[0].a);
    for (int v = 0; v < kBvdMembers; ++v) ok = ok && write(csv(v + 1), pairs[std::size_t(v)].b);
    return ok;
  }
};

BvdData& bvd_data() {
  static BvdData data;
  return data;
}

// Seconds per member (shown with a unit prefix: "286m" is 286 ms).
void bvd_per_member(benchmark::State& state) {
  state.counters["per_member"] =
      benchmark::Counter(kBvdMembers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EngineAlone(benchmark::State& state) {
  BvdData& d = bvd_data();
  std::vector<std::vector<VessaSpotPoint>> sides;
  sides.push_back(synth::vessa_points(d.pairs[0].a));
  for (const auto& p : d.pairs) sides.push_back(synth::vessa_points(p.b));
  int32_t pairs = 0;
  for (auto _ : state) {
    for (int m = 1; m <= kBvdMembers; ++m) {
      vessa_reset_tuning();
      VessaMatcher engine;
      engine.mSetMasterSpots(sides[0]);
      engine.mSetMemberSpots(sides[std::size_t(m)]);
      engine.mRun(nullptr);
      pairs = engine.mGetMatchCount();
    }
    benchmark::DoNotOptimize(pairs);
  }
  bvd_per_member(state);
}
BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// gv_match_spots beside this benchmark's program.
std::string bvd_tool() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, std::size_t(n));
  return path.substr(0, path.rfind('/') + 1) + "gv_match_spots";
}

bool bvd_run_tool(const std::string& tool, const std::string& master, const std::string& member) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {tool, master, member};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_MatchSpotsTool(benchmark::State& state) {
  BvdData& d = bvd_data();
  const std::string tool = bvd_tool();
  if (d.folder.empty() || tool.empty() || ::access(tool.c_str(), X_OK) != 0 || !d.writeCsv()) {
    state.SkipWithError("gv_match_spots or its CSV files are missing");
    return;
  }
  for (auto _ : state)
    for (int m = 1; m <= kBvdMembers; ++m)
      if (!bvd_run_tool(tool, d.csv(0), d.csv(m))) {
        state.SkipWithError("gv_match_spots failed");
        return;
      }
  bvd_per_member(state);
}
BENCHMARK(BM_MatchSpotsTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchAllGels(benchmark::State& state) {
  bench_ensure_managers();
  BvdData& d = bvd_data();
  const bool automatch = state.range(0) == 1;
  install_paths().user_prm_dir = d.folder;
  if (automatch) vessa_create_automatch_settings();
  MatchSet set(false);
  set.m_master = std::make_unique<MatchSetMaster>(&set);
  set.m_master->m_gsp = d.master->get();
  for (auto& g : d.members) set.mAppendMember(std::make_unique<MatchSetMember>(&set))->m_gsp = g->get();
  for (int m = 1; m <= kBvdMembers; ++m)
    set.mGetMatchList(0, m, true)->mSetMatchSettingsName(automatch ? vessa_automatch_settings_name()
                                                                    : vessa_default_settings_name());
  for (auto _ : state) {
    VessaMatchDriver driver;
    driver.mMatchAllGels(&set, false);
  }
  gvmatch::PairScore all;
  for (int m = 1; m <= kBvdMembers; ++m)
    all.add(gvmatch::score_pairs(*set.mGetMatchList(0, m, false), d.pairs[std::size_t(m - 1)].truth));
  state.counters["precision"] = all.precision();
  state.counters["recall"] = all.recall();
  bvd_per_member(state);
}
BENCHMARK(BM_MatchAllGels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
