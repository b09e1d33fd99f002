// Planning the cut run of an analysis set of 2,000 spots on 20 member gels:
// the spot-cut table built from the set (every spot's quantities on every
// gel), every gel chosen, and the pooled wells assigned over 96-well
// plates; beside it the same quantities read through the spot quantity
// source alone. Counters: "seconds" per plan (and "table_seconds",
// "gels_seconds", "wells_seconds" of its steps), "source_seconds" per read
// of the quantities, "ratio" the plan over the read (the target is at most
// 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "bench/bench_managers.h"
#include "cutters/cutters_install.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_item.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cutter.h"
#include "excision/tools/analysis_set_excision_utils.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "quantities/spot_quantity_operand.h"
#include "quantities/spot_quantity_source.h"
#include "quantities/spot_quantity_table.h"
#include "shell/install_paths.h"
#include "testing/quantity_experiments.h"
#include "testing/temp_dir.h"
#include "workset/items/workset_state.h"

namespace {

constexpr int kMembers = 20, kSpots = 2000;
constexpr int kPlateWells = 96;
constexpr const char* kSetName = "Bench set";

// The run's plates without the plates panel: enough empty 96-well plates.
class BenchPlan : public AnalysisSetExcisionUtils {
 public:
  BenchPlan(MatchSet* experiment, std::unique_ptr<CSpotCutter> cutter)
      : AnalysisSetExcisionUtils(experiment, std::move(cutter)) {}

 protected:
  // Needs a built table, since mGetTable() is used without a null check.
  std::vector<CMicroTiterPlate> mPreparePlates(const std::string&) override {
    std::vector<CMicroTiterPlate> plates;
    const int needed = mGetTable()->mCountWellsNeeded();
    // Plate n is added while the n - 1 plates before it hold too few wells, which rounds up. For
    // 2000 wells, 20 plates hold 1920, so a 21st is added; its 2016 wells end the loop. A need of
    // 96 gives one plate, a need of 0 none.
    for (int n = 1; (n - 1) * kPlateWells < needed; ++n) {
      CMicroTiterPlate p(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
      p.mSetPlateNumber(uint16_t(n));
      // Added to the table before the copy goes into the vector, so the returned plate carries
      // anything this call writes into p.
      mGetTable()->mAddPlate(&p);
      plates.push_back(p);
    }
    return plates;
  }
};

struct Seeded {
  TempDir dir{"bench_excplan"};
  MatchSet* experiment = nullptr;
  AnalysisSet* set = nullptr;
  std::unique_ptr<BenchPlan> plan;
};

// Built on the first call and then shared: every plan and every read works on the same experiment,
// set and plan object. It is never deleted, so the pointers and the temporary directory last as
// long as the process.
Seeded& seeded() {
  static Seeded* s = [] {
    bench_ensure_managers();
    ws_reset_state();
    gsp_install_item_hooks();
    gsp_install_workset_services();
    mset_install_item_hooks();
    analysis_install_services();
    cutters_install_services();
    auto* out = new Seeded;
    // Points the user parameter directory at the temporary one, so the run does not depend on the
    // user's own settings there.
    install_paths().user_prm_dir = out->dir.path("");
    std::mt19937 rng(98);
    // The median is e^9, about 8100, and roughly two thirds of the values fall between e^8 and
    // e^10, about 3000 to 22000. None is negative.
    std::lognormal_distribution<double> q(9.0, 1.0);
    std::vector<gvtest::MemberQuantities> members(kMembers);
    for (gvtest::MemberQuantities& m : members) {
      for (int i = 0; i < kSpots; ++i) m.values.push_back(float(q(rng)));
      // The same three spots are unmatched in every member. 1999 is the last valid index, so a
      // smaller kSpots needs another list here.
      m.unmatched = {3, 300, 1999};
    }
    const gvtest::QuantityExperiment e = gvtest::writeQuantityExperiment(out->dir.path("x"), "bench", members);
    std::string folder, file;
    path_split_std(e.path, folder, file);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, folder.c_str(), file.c_str(), MSET_OPEN_QUIET);
    if (!item) {
      std::fprintf(stderr, "the seeded experiment did not open\n");
      std::exit(1);
    }
    item->mAttachToRoot(false);
    // The data is loaded before the match set is fetched. The item is not deleted here, as
    // out->experiment is used for the rest of the run.
    item->mLoadData();
    out->experiment = item->mGetMatchSet();
    ArbitraryAnalysisSet* set = aset_manager_of(out->experiment)->mCreateArbitrarySet();
    set->mSetName(kSetName);
    // Takes in the unmatched spots too, so the plan also meets spots without a partner on the
    // gels.
    for (int i = 0; i < kSpots; ++i) set->mAddSpot(i);
    out->set = set;
    out->plan = std::make_unique<BenchPlan>(
        out->experiment, CSpotCutter::sNewCutter(CSpotCutterTypes::kModelKarvosta25, true, true));
    out->plan->mChooseSet(set);
    return out;
  }();
  return *s;
}

// The seconds of each step of a plan.
struct PlanSteps {
  double table = 0, gels = 0, wells = 0;
};

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One plan: the table, every gel chosen, the wells.
PlanSteps plan_once() {
  // Fetched before the clock starts, so a first call does not charge the seeding to the table
  // step.
  Seeded& s = seeded();
  PlanSteps steps;
  auto start = std::chrono::steady_clock::now();
  // Drops the table of the previous plan, so each run builds its own. The drop counts towards the
  // table time.
  s.plan->mDropTable();
  if (!s.plan->mBuildTable(kSetName)) {
    std::fprintf(stderr, "no table was built\n");
    std::exit(1);
  }
  steps.table = since(start);
  start = std::chrono::steady_clock::now();
  s.plan->mApplyGelList(std::vector<bool>(kMembers, true));
  steps.gels = since(start);
  start = std::chrono::steady_clock::now();
  s.plan->mAssignWells(kSetName);
  steps.wells = since(start);
  return steps;
}

// The same quantities through the source alone.
double read_quantities() {
  // The sum has no meaning of its own; it gives the caller a result to keep, so the reads cannot
  // be optimised away.
  Seeded& s = seeded();
  SpotQuanSource source(s.experiment);
  std::vector<SpotQuanOperand> operands;
  // Members count from 1 but table columns from 0, so member 1 is read back as column 0 and member
  // 20 as column 19.
  for (int m = 1; m <= kMembers; ++m)
    operands.emplace_back(SpotQuanTypes::SQ_OPERAND_GELS, s.experiment->mGetMemberGelSpots(m)->m_gspId);
  source.mSetOperands(operands);
  double sum = 0;
  SpotQuanTable table;
  for (int spot = 0; spot < kSpots; ++spot) {
    source.mFillTable(table, spot);
    // A cell can be empty, so its count is checked before entry 0 is read. Further entries of a
    // cell are left out of the sum.
    for (int c = 0; c < kMembers; ++c)
      if (table.mGetCellCount(0, c) > 0) sum += table.mGetCell(0, c, 0).m_value;
  }
  return sum;
}

// Returns the shortest of the repeats, which keeps a disturbed run out of the result: 12, 10 and
// 11 ms give 10 ms. With no repeats it returns 0.
template <typename Work>
double seconds_of(Work&& work, int repeats) {
  double best = 0;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The first run is taken unconditionally, because no time could beat the starting value of 0.
    if (i == 0 || d < best) best = d;
  }
  return best;
}

void BM_ExcisionPlan(benchmark::State& state) {
  // Seeds before any measurement, so neither the reads nor the plans include the setup.
  seeded();
  // The best of three reads, while the plan's time below is a mean. A mean plan of 30 ms over a
  // best read of 20 ms gives a ratio of 1.5.
  const double source = seconds_of([] { benchmark::DoNotOptimize(read_quantities()); }, 3);
  double total = 0;
  PlanSteps sum;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const PlanSteps steps = plan_once();
    total += since(start);
    sum.table += steps.table;
    sum.gels += steps.gels;
    sum.wells += steps.wells;
    ++runs;
  }
  // Falls back to 1 when no iteration ran, so the counters become 0 instead of dividing by zero.
  const double n = runs ? double(runs) : 1;
  const double seconds = total / n;
  state.counters["seconds"] = seconds;
  state.counters["table_seconds"] = sum.table / n;
  state.counters["gels_seconds"] = sum.gels / n;
  state.counters["wells_seconds"] = sum.wells / n;
  state.counters["source_seconds"] = source;
  state.counters["ratio"] = source > 0 ? seconds / source : 0;
}
// The fixed count spares the library's search for an iteration number, which would call the
// function again and repeat the source reads each time.
BENCHMARK(BM_ExcisionPlan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
