// The planning of an analysis set's cut run on experiments opened from
// their files: the rows a set and its earlier ".cut" file give, the wells
// of the planned cuts (checked against a plan worked out in Python from
// the rule alone), the options the table takes, and the proceed that
// writes the set's file, refusing what it cannot do without losing the
// table it had.
#include "excision/tools/analysis_set_excision_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/analysis_set.h"
#include "detection/gel_spots.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/plate_table_panel.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/tools/tests/excision_planning_fixture.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/recorded_alerts.h"
#include "testing/scratch_mount.h"
#include "testing/thrown_text.h"
#include "shell/item_list.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace excision_planning_test {
namespace {

// The name has two uses: it names the analysis set and, with kSpotCutFileExtension added, the cut
// file in the experiment's data directory. It must therefore stay acceptable as a file name; names
// such as ".hidden" or "../outside" are refused further down.
constexpr const char* kSet = "Liver spots";

// The table's row of a master spot.
const CSpotCutSpotRow* row_of(const CSpotCutTable& table, int32_t spot) {
  // A null result is an expected answer here: the tests use it to show that a spot was dropped
  // from the plan. The pointer leads into the table's own rows, so it must not be kept once the
  // table is rebuilt.
  for (const CSpotCutSpotRow& row : table.m_rows)
    if (row.m_masterSpot == spot) return &row;
  return nullptr;
}

// The (plate, well) of every cell that has one, by (master spot, column).
std::map<std::pair<int, int>, std::pair<int, int>> wells_of(const CSpotCutTable& table) {
  // Plate number 0 marks a cell without a well. The well number cannot serve for that, because
  // well 0 is a real well, the first one given on an empty plate. Columns in the key count from 0,
  // unlike the column numbers passed to mIsColumnActive or mCountSelected, which start at 1.
  std::map<std::pair<int, int>, std::pair<int, int>> out;
  for (const CSpotCutSpotRow& row : table.m_rows)
    for (uint32_t c = 0; c < row.m_cells.size(); ++c)
      if (row.m_cells[c].m_mtp_number != 0)
        out[{row.m_masterSpot, int(c)}] = {row.m_cells[c].m_mtp_number, row.m_cells[c].m_well_number};
  return out;
}

// Writes the number as given, with no limit applied, so that values out of range such as 0 and 20
// reach the code that reads the options. A failed ASSERT returns from this helper only; the
// calling case would go on.
void write_options(int maxCuts) {
  const std::string xml = std::string("<?xml version=\"1.0\"?>\n<options_root><cut_mode multi=\"true\" max_cuts=\"") +
                          std::to_string(maxCuts) + "\" material=\"" + CExcisionToolOptions::sMaterialKey(1) +
                          "\"/></options_root>\n";
  ASSERT_TRUE(write_file_text(CExcisionToolOptions::sFilePath(), xml));
}

using Wells = std::map<std::pair<int, int>, std::pair<int, int>>;

TEST_F(ExcisionPlanning, SmallExperimentsPlanAsTheRuleSays) {
  struct Case {
    const char* name;
    // One entry per gel. The first list holds the quantities, indexed by master spot, and the
    // second the master spots that have no match on that gel.
    std::vector<gvtest::MemberQuantities> members;
    std::vector<int32_t> setSpots;
    // Before the planning is made (an earlier file, the options).
    std::function<void(const std::vector<int64_t>& gelIds, MatchSet*)> arrange;
    // Runs once the table is built. An ASSERT that fails inside it ends this check only, and the
    // loop still compares the alerts and goes on to the next case.
    std::function<void(PlannedRun&)> check;
  };
  const std::vector<Case> cases = {
      {"cut before: rows of the old file's performed cells",
       {{{10, 20, 30, 40}, {}}, {{11, 21, 31, 41}, {}}},
       {0, 1},
       [](const std::vector<int64_t>& gelIds, MatchSet* e) {
         // Three rows by two gels, one row for each fate a row of an earlier file can have. The
         // member gels' ids start at index 1 of gelIds, hence the c + 1 below.
         CSpotCutTable old(3, 2);
         for (uint32_t c = 0; c < 2; ++c) old.m_cols[c].m_gspId = gelIds[c + 1];
         old.m_rows[0].m_masterSpot = 3;  // cut, no longer in the set
         CSpotCutCell& cut = old.mCell(0, 0);
         cut.m_status = SCT_ACTIVE | SCT_COMPLETED;
         cut.m_mtp_number = 1;
         cut.m_well_number = 7;
         cut.m_cutRunSerial = 2;
         old.m_rows[1].m_masterSpot = 0;  // planned and in the set
         old.mCell(1, 1).m_status = SCT_ACTIVE | SCT_SELECTED;
         old.m_rows[2].m_masterSpot = 2;  // planned, not in the set: dropped
         old.mCell(2, 0).m_status = SCT_ACTIVE | SCT_SELECTED;
         const CMicroTiterPlate plate = run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, {7});
         old.mAddPlate(&plate);
         CSpotCutTableIO(e, kSet).mWriteTable(old);
       },
       [](PlannedRun& run) {
         const CSpotCutTable& t = *run.mGetTable();
         // Spots 0 and 1 come from the set and spot 3 from its completed cut, which makes three
         // rows. Spot 2 was only planned and has left the set, so it adds none.
         ASSERT_EQ(t.mRowCount(), 3u);
         ASSERT_NE(row_of(t, 3), nullptr);
         const CSpotCutCell& cut = row_of(t, 3)->m_cells[0];
         EXPECT_EQ(cut.m_status & kSctPerformedMask, SCT_COMPLETED);
         EXPECT_EQ(cut.m_mtp_number, 1);
         EXPECT_EQ(cut.m_well_number, 7);
         EXPECT_EQ(cut.m_cutRunSerial, 2);
         // The selection was made in the second column of the old file, so finding it in cell 1
         // shows that the plan is carried over for the right gel as well as the right spot.
         EXPECT_EQ(row_of(t, 0)->m_cells[1].m_status & kSctPlannedMask, SCT_SELECTED);
         EXPECT_EQ(row_of(t, 2), nullptr);
         ASSERT_EQ(t.mPlates().size(), 1u);
         // The old plate has to come along with the cut, or well 7 would look free and could be
         // given to a second spot.
         EXPECT_TRUE(t.mPlates()[0].mIsWellUsed(7));
       }},
      {"a spot a killed run left in progress: re-cut into its well, unfinished",
       {{{10, 20}, {}}},
       {0, 1},
       [](const std::vector<int64_t>& gelIds, MatchSet* e) {
         CSpotCutTable old(2, 1);
         old.m_cols[0].m_gspId = gelIds[1];
         old.m_rows[0].m_masterSpot = 0;
         old.mCell(0, 0).m_status = SCT_ACTIVE | SCT_COMPLETED;
         old.mCell(0, 0).m_mtp_number = 1;
         old.mCell(0, 0).m_well_number = 3;
         old.m_rows[1].m_masterSpot = 1;
         old.mCell(1, 0).m_status = SCT_ACTIVE | SCT_IN_PROGRESS;
         old.mCell(1, 0).m_mtp_number = 1;
         old.mCell(1, 0).m_well_number = 4;
         const CMicroTiterPlate plate = run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, {3, 4});
         old.mAddPlate(&plate);
         CSpotCutTableIO(e, kSet).mWriteTable(old);
       },
       [](PlannedRun& run) {
         const CSpotCutTable& t = *run.mGetTable();
         ASSERT_NE(row_of(t, 1), nullptr);
         const CSpotCutCell& cell = row_of(t, 1)->m_cells[0];
         // An interrupted cut turns from performed into planned: the in-progress bit is cleared
         // and the re-cut bit set, while plate 1, well 4 stays with the cell. That leaves one
         // pending cut with a well, spot 1, and one performed cut, spot 0.
         EXPECT_EQ(cell.m_status & kSctPlannedMask, SCT_RECUT);
         EXPECT_EQ(cell.m_status & SCT_IN_PROGRESS, 0u);
         EXPECT_EQ(cell.m_mtp_number, 1);
         EXPECT_EQ(cell.m_well_number, 4);
         EXPECT_EQ(t.mCountPendingWithWell(), 1);
         EXPECT_EQ(t.mCountPerformedCuts(), 1);
       }},
      {"every spot of the set cut before",
       {{{10, 20}, {}}},
       {1},
       [](const std::vector<int64_t>& gelIds, MatchSet* e) {
         CSpotCutTable old(1, 1);
         old.m_cols[0].m_gspId = gelIds[1];
         old.m_rows[0].m_masterSpot = 1;
         old.mCell(0, 0).m_status = SCT_ACTIVE | SCT_COMPLETED;
         old.mCell(0, 0).m_cutRunSerial = 1;
         old.mCell(0, 0).m_quantity = 18;  // as it was when cut
         CSpotCutTableIO(e, kSet).mWriteTable(old);
       },
       [](PlannedRun& run) {
         const CSpotCutTable& t = *run.mGetTable();
         ASSERT_EQ(t.mRowCount(), 1u);
         EXPECT_EQ(t.m_rows[0].m_masterSpot, 1);
         EXPECT_EQ(t.mCell(0, 0).m_status & kSctPerformedMask, SCT_COMPLETED);
         EXPECT_EQ(t.mCell(0, 0).m_cutRunSerial, 1);
         // The gel file gives 20 for spot 1, so 18 can only have come from the earlier cut file. A
         // performed cut keeps its recorded quantity instead of taking the gel's present one.
         EXPECT_FLOAT_EQ(t.mCell(0, 0).m_quantity, 18);
       }},
      {"a set emptied since its spots were cut",
       {{{10, 20, 30}, {}}, {{11, 21, 31}, {}}},
       {},
       [](const std::vector<int64_t>& gelIds, MatchSet* e) {
         CSpotCutTable old(2, 2);
         for (uint32_t c = 0; c < 2; ++c) old.m_cols[c].m_gspId = gelIds[c + 1];
         old.m_rows[0].m_masterSpot = 2;
         old.mCell(0, 1).m_status = SCT_ACTIVE | SCT_IN_PROGRESS;
         old.m_rows[1].m_masterSpot = 0;
         old.mCell(1, 0).m_status = SCT_ACTIVE | SCT_SELECTED;  // planned only: no row
         CSpotCutTableIO(e, kSet).mWriteTable(old);
       },
       [](PlannedRun& run) {
         const CSpotCutTable& t = *run.mGetTable();
         // The set has no spots, yet a table is built, because spot 2 has a cut that was begun.
         // Without such a row an empty set is refused, as SetsThatGiveNoTableSaySo checks.
         ASSERT_EQ(t.mRowCount(), 1u);
         EXPECT_EQ(t.m_rows[0].m_masterSpot, 2);
         // The cut a run left in progress, to be finished in its well.
         EXPECT_EQ(t.mCell(0, 1).m_status & (kSctPerformedMask | kSctPlannedMask), SCT_RECUT);
         EXPECT_FLOAT_EQ(t.mCell(0, 0).m_quantity, 30);  // the other gel read afresh
       }},
      {"wells: first gel first, smallest quantity first",
       {{{30, 10, 20}, {}}, {{5, 50, 1}, {}}},
       {0, 1, 2},
       nullptr,
       [](PlannedRun& run) {
         // Tables start out pooled, as the next case asserts, so one well per cut has to be asked
         // for before the wells are assigned.
         run.mGetTable()->m_poolCuts = false;
         run.mApplyGelList({true, true});
         run.plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
         run.mAssignWells(kSet);
         // On the first gel the quantities 30, 10, 20 order the spots 1, 2, 0 and give them wells
         // 0 to 2. On the second, 5, 50, 1 order them 2, 0, 1, and the count runs on with wells 3
         // to 5.
         const Wells expected = {{{1, 0}, {1, 0}}, {{2, 0}, {1, 1}}, {{0, 0}, {1, 2}},
                                 {{2, 1}, {1, 3}}, {{0, 1}, {1, 4}}, {{1, 1}, {1, 5}}};
         EXPECT_EQ(wells_of(*run.mGetTable()), expected);
       }},
      {"pooled: one well per spot for all its gels",
       {{{30, 10, 20, 0}, {3}}, {{5, 50, 1, 7}, {}}},
       {0, 1, 2, 3},
       nullptr,
       [](PlannedRun& run) {
         ASSERT_TRUE(run.mGetTable()->m_poolCuts);
         run.mApplyGelList({true, true});
         // Well 0 is already used, so the first free well is 1. Spots 1, 2 and 0, sorted by their
         // quantities 10, 20 and 30 on the first gel, get wells 1, 2 and 3, and each spot's cell
         // on the second gel shares its well.
         run.plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, {0})};
         run.mAssignWells(kSet);
         // Spot 3 is not on the first gel: its well follows the first gel's.
         const Wells expected = {{{1, 0}, {1, 1}}, {{1, 1}, {1, 1}}, {{2, 0}, {1, 2}}, {{2, 1}, {1, 2}},
                                 {{0, 0}, {1, 3}}, {{0, 1}, {1, 3}}, {{3, 1}, {1, 4}}};
         EXPECT_EQ(wells_of(*run.mGetTable()), expected);
       }},
      {"maximum cuts 0 is taken as 1",
       {{{10, 20}, {}}},
       {0, 1},
       [](const std::vector<int64_t>&, MatchSet*) { write_options(0); },
       [](PlannedRun& run) {
         EXPECT_EQ(run.mOptions().mGetMaxCuts(), 0);  // as the file has it
         // The limit is applied to the table, not to the options, which still report 0. Applying
         // the gel list and the cut options again must not bring the 0 back, so the value is
         // checked a second time below.
         EXPECT_EQ(run.mGetTable()->m_maxCutsPerSpot, 1);
         run.mApplyGelList({true});
         run.mApplyCutOptions();
         EXPECT_EQ(run.mGetTable()->m_maxCutsPerSpot, 1);
         EXPECT_EQ(run.mGetTable()->mCell(0, 0).mGetCutCount(), 1);
       }},
      {"maximum cuts 20 is taken as 11",
       {{{10, 20}, {}}},
       {0, 1},
       [](const std::vector<int64_t>&, MatchSet*) { write_options(20); },
       [](PlannedRun& run) {
         // The upper end works like the lower one: 20 becomes 11 when the table is built and stays
         // 11 after the options are applied again.
         EXPECT_EQ(run.mGetTable()->m_maxCutsPerSpot, 11);
         run.mApplyCutOptions();
         EXPECT_EQ(run.mGetTable()->m_maxCutsPerSpot, 11);
         EXPECT_TRUE(run.mGetTable()->m_multipleCuts);
       }},
      {"counts per member and the requests' boxes",
       {{{10, 20, 30}, {}}, {{11, 21, 31}, {1}}},
       {0, 1, 2},
       nullptr,
       [](PlannedRun& run) {
         run.mApplyGelList({true, false});
         EXPECT_EQ(run.mColumnCount(), 2);
         // A column is active while its gel is chosen.
         EXPECT_EQ(run.mCountActiveColumns(), 1);
         EXPECT_TRUE(run.mIsColumnActive(1));
         EXPECT_FALSE(run.mIsColumnActive(2));
         // There are only two member columns. Asking about a third must give false, not read past
         // the end.
         EXPECT_FALSE(run.mIsColumnActive(3));
         EXPECT_EQ(run.mCountSelected(1), 3);
         // Selected cuts depend on the gels chosen, so the second gel has none. The valid spots
         // counted below do not: that gel still reports the 2 it has a match for.
         EXPECT_EQ(run.mCountSelected(2), 0);
         EXPECT_EQ(run.mCountValidSpots(1), 3);
         EXPECT_EQ(run.mCountValidSpots(2), 2);  // spot 1 is not on the second gel
         const CSpotCutTable& t = *run.mGetTable();
         const CSpotCutSpotRow* unmatched = row_of(t, 1);
         ASSERT_NE(unmatched, nullptr);
         EXPECT_EQ(unmatched->m_cells[1].m_status & SCT_ACTIVE, 0u);
         EXPECT_EQ(unmatched->m_cells[1].m_memspot, -1);
         for (const CSpotCutSpotRow& row : t.m_rows) {
           const CSpotCutCell& cell = row.m_cells[0];
           // Requests exist only on the chosen gel: the first column has one in each row and the
           // second has none, even where its spot is matched.
           ASSERT_NE(cell.mGetRequest(), nullptr);
           EXPECT_EQ(row.m_cells[1].mGetRequest(), nullptr);
           const GelSpots* gel = t.m_cols[0].m_gelSpots;
           const int s = cell.m_memspot;
           // In these experiments a gel's spot has the same number as its master spot, which lets
           // the box be checked directly against the gel's arrays at index s.
           ASSERT_EQ(s, row.m_masterSpot);
           const CRealRect& box = cell.mGetRequest()->mGetRect();
           // The box reaches 1.5 sigma to each side of the spot's centre, with the x and y widths
           // taken separately. The bottom edge is the smaller y value.
           EXPECT_FLOAT_EQ(box.m_left, gel->xcrd[s] - 1.5f * gel->xsig[s]);
           EXPECT_FLOAT_EQ(box.m_right, gel->xcrd[s] + 1.5f * gel->xsig[s]);
           EXPECT_FLOAT_EQ(box.m_bottom, gel->ycrd[s] - 1.5f * gel->ysig[s]);
           EXPECT_FLOAT_EQ(box.m_top, gel->ycrd[s] + 1.5f * gel->ysig[s]);
         }
       }},
      {"remade requests keep the cuts made and their wells",
       {{{10, 20}, {}}},
       {0, 1},
       nullptr,
       [](PlannedRun& run) {
         CSpotCutTable& t = *run.mGetTable();
         const CMicroTiterPlate plate = run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, {4, 5});
         t.mAddPlate(&plate);
         // This reference and the one to the waiting cell are used again after mRemakeRequests, so
         // the test relies on that call changing the cells in place and not replacing the rows.
         CSpotCutCell& cut = t.mCell(0, 0);
         cut.m_status |= SCT_SELECTED | SCT_COMPLETED;
         cut.mSetPlateNumber(1);
         cut.mSetWellNumber(4);
         CSpotCutCell& waiting = t.mCell(1, 0);
         waiting.m_status |= SCT_SELECTED;
         waiting.mSetPlateNumber(1);
         waiting.mSetWellNumber(5);
         run.mRemakeRequests();
         EXPECT_EQ(cut.m_mtp_number, 1);
         EXPECT_EQ(cut.m_well_number, 4);
         // A cut not yet made loses its well when its request is remade, and well 5 becomes free
         // on the plate as well. Clearing only the cell would leave a well marked as used that no
         // cut owns.
         EXPECT_EQ(waiting.m_mtp_number, 0);
         EXPECT_NE(waiting.mGetRequest(), nullptr);
         EXPECT_TRUE(t.mPlates()[0].mIsWellUsed(4));
         EXPECT_FALSE(t.mPlates()[0].mIsWellUsed(5));
         // A new run numbers the waiting cut one above the cut made.
         cut.m_cutRunSerial = 3;
         run.mAssignRunNumbers();
         EXPECT_EQ(waiting.m_cutRunSerial, 4);
         EXPECT_EQ(cut.m_cutRunSerial, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.alerts.clear();
    // The case's index in the vector gives each case an experiment name of its own: exp0, exp1 and
    // so on.
    MatchSet* e = open("exp" + std::to_string(&c - cases.data()), c.members);
    ASSERT_NE(e, nullptr);
    AnalysisSet* set = add_set(e, kSet, c.setSpots);
    // The order matters: open fills written_ with this experiment's gel ids, arrange writes the
    // old cut file or the options, and only then is the run made and its table built from them.
    if (c.arrange) c.arrange(written_.gelIds, e);
    std::unique_ptr<PlannedRun> run = planned(e);
    run->mChooseSet(set);
    ASSERT_TRUE(run->mBuildTable(kSet)) << ::testing::PrintToString(alerts_.alerts);
    c.check(*run);
    // Covers both the build and whatever the check did, since the list was last cleared at the top
    // of the loop.
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
  }
}

TEST_F(ExcisionPlanning, ResumingRefusesAMaterialTheHeadRejects) {
  MatchSet* e = open("resume", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, kSet, {0, 1});
  // The command is expected on the master's window, so the experiment needs one here. Alerts are
  // read from this object in place of the fixture's alerts_.
  MasterWindow shown(e);
  ASSERT_TRUE(shown.mClaimed());
  std::vector<std::string>& alerts = shown.mAlerts();
  struct Case {
    std::vector<int> materials;
    bool goesOn;
  };
  // The table's material is set to 1 below. A head limited to material 2 must refuse it, and one
  // that takes 1 and 2 must go on.
  for (const Case& c : {Case{{2}, false}, Case{{1, 2}, true}}) {
    auto cutter = std::make_unique<PlanCutter>();
    cutter->restricts = true;
    cutter->materials = c.materials;
    std::unique_ptr<PlannedRun> run = planned(e, std::move(cutter));
    run->mChooseSet(set);
    ASSERT_TRUE(run->mBuildTable(kSet));
    run->mGetTable()->m_materialType = 1;
    alerts.clear();
    // The queue is compared with its length just before the call, so commands left by earlier
    // steps do not disturb the check.
    const int queued = fun_queue_count();
    EXPECT_EQ(run->mProceed(false), c.goesOn);
    if (c.goesOn) {
      EXPECT_EQ(alerts, std::vector<std::string>{});
      // The cut list tool is asked for on the master's window.
      ASSERT_EQ(fun_queue_count(), queued + 1);
      const CommandRecord* r = fun_cmd_last();
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->code, kExcisionCutListCommand);
      EXPECT_EQ(r->window, shown.mWindow());
      EXPECT_EQ(r->origin, FUN_ORIGIN_PROGRAM);
      EXPECT_STREQ(r->string, kSet);
      EXPECT_EQ(r->extra, 1);  // a simulated robot
    } else {
      EXPECT_EQ(fun_queue_count(), queued);
      EXPECT_EQ(alerts, std::vector<std::string>{std::string(kExcisionWrongMaterialText) + "|" +
                                                         kExcisionWrongMaterialDetail});
    }
    // A resume writes nothing.
    EXPECT_FALSE(spot_cut_table_file_exists(e, kSet));
  }
}

// Without a cut list tool to hand the run to, the user is told where the
// plan was kept instead of seeing nothing happen.
TEST_F(ExcisionPlanning, AProceedWithNoCutListToolSaysSoAndQueuesNothing) {
  MatchSet* e = open("no cut list", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, kSet, {0, 1});
  MasterWindow shown(e);
  ASSERT_TRUE(shown.mClaimed());
  // Registers the cut list command with a null entry in place of something to run, which is how
  // this test stands for a program without the tool.
  static FunctionTableEntry unanswered[] = {{kExcisionCutListCommand, nullptr, 0, 0, 0}};
  fun_table_register(unanswered, 1);
  std::unique_ptr<PlannedRun> run = planned(e);
  run->mChooseSet(set);
  ASSERT_TRUE(run->mBuildTable(kSet));
  run->plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
  shown.mAlerts().clear();
  const int queued = fun_queue_count();
  // Success here means that the plan was made and kept. The missing tool changes neither the
  // result nor the written file; it only replaces the queued command with an alert naming the set.
  EXPECT_TRUE(run->mProceed(true));
  EXPECT_EQ(fun_queue_count(), queued);
  EXPECT_EQ(shown.mAlerts(), std::vector<std::string>{std::string(kExcisionCutListMissingText) + "|" + kSet});
  EXPECT_TRUE(spot_cut_table_file_exists(e, kSet));
}

TEST_F(ExcisionPlanning, TheCutterMustBeCalibratedUnlessSimulated) {
  MatchSet* e = open("calibration", {{{10}, {}}});
  ASSERT_NE(e, nullptr);
  // The refusal is thrown while the run is being made, so no half-ready run is left. A cutter that
  // is not simulated starts out uncalibrated in this fixture.
  EXPECT_EQ(thrown_text([&] { planned(e, std::make_unique<PlanCutter>(false)); }), kCutterNotCalibratedText);
  auto calibrated = std::make_unique<PlanCutter>(false);
  calibrated->calibrated = true;
  calibrated->restricts = true;
  calibrated->materials = {2};
  std::unique_ptr<PlannedRun> run = planned(e, std::move(calibrated));
  EXPECT_FALSE(run->mIsSimulated());
  // The options take the materials allowed from the cutter: its list holds only 2, so 1 is
  // refused.
  EXPECT_FALSE(run->mOptions().mIsMaterialAllowed(1));
  EXPECT_TRUE(run->mOptions().mIsMaterialAllowed(2));
  EXPECT_TRUE(planned(e)->mIsSimulated());
  EXPECT_EQ(thrown_text([&] { planned(nullptr); }), "HA");
}

TEST_F(ExcisionPlanning, SetsThatGiveNoTableSaySo) {
  MatchSet* e = open("refused", {{{10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  struct Case {
    std::string name;
    std::vector<int32_t> spots;
    std::string alert;
  };
  // The alerts are recorded as text and detail joined by a bar. The empty set is named in the
  // detail; the two bad names are quoted in the text and have no detail, so their strings end with
  // the bar.
  const std::vector<Case> cases = {
      {"Empty", {}, std::string(kExcisionNoSpotsText) + "|Empty"},
      {"../outside", {0}, "The cut list of the analysis set \"../outside\" cannot be kept: the set's name is not allowed as a file name.|"},
      {".hidden", {0}, "The cut list of the analysis set \".hidden\" cannot be kept: the set's name is not allowed as a file name.|"},
  };
  std::unique_ptr<PlannedRun> run = planned(e);
  AnalysisSet* good = add_set(e, "Good", {0, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good table is built first in each round. Otherwise the null table expected after choosing
    // the next set would prove nothing, as there would have been no table to drop.
    run->mChooseSet(good);
    ASSERT_TRUE(run->mBuildTable("Good"));
    AnalysisSet* set = add_set(e, c.name, c.spots);
    run->mChooseSet(set);
    EXPECT_EQ(run->mGetTable(), nullptr);  // another set drops the table
    alerts_.alerts.clear();
    EXPECT_FALSE(run->mBuildTable(c.name));
    EXPECT_EQ(run->mGetTable(), nullptr);
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{c.alert});
  }
}

TEST_F(ExcisionPlanning, TooFewWellsSayHowManyAndLeaveTheTableAsItWas) {
  MatchSet* e = open("few", {{{10, 20, 30, 40, 50}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, kSet, {0, 1, 2, 3, 4});
  std::unique_ptr<PlannedRun> run = planned(e);
  run->mChooseSet(set);
  ASSERT_TRUE(run->mBuildTable(kSet));
  run->mApplyGelList({true});
  std::vector<int> used;
  // Wells 0 to 92 are taken, which leaves 3 of the 96 for five selected cuts.
  for (int w = 0; w < 93; ++w) used.push_back(w);
  run->plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, used)};
  alerts_.alerts.clear();
  EXPECT_FALSE(run->mProceed(true));
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kExcisionProceedFailedText) +
                                                     "|Not enough free wells: 5 needed, 3 available."});
  EXPECT_TRUE(run->mRanOutOfWells());
  // The plates are asked for once and the shortage ends the run; there is no second round of
  // asking within the same call.
  EXPECT_EQ(run->platesShown, 1);
  // Assignment is all or nothing: although three cuts would have fitted, none keeps a well, and
  // the plate tried is not left in the table.
  EXPECT_EQ(wells_of(*run->mGetTable()), Wells{});
  EXPECT_TRUE(run->mGetTable()->mPlates().empty());
  EXPECT_FALSE(spot_cut_table_file_exists(e, kSet));
  // Called directly, mAssignWells throws the same sentence that mProceed shows as the detail of
  // its alert.
  EXPECT_EQ(thrown_text([&] { run->mAssignWells(kSet); }), "Not enough free wells: 5 needed, 3 available.");

  // With the plate's wells free the run goes on, numbered 1, and is kept.
  run->plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
  // Empties the table's plate list so that the next mProceed works with the fresh plate alone.
  run->mGetTable()->mPlates().clear();
  alerts_.alerts.clear();
  EXPECT_TRUE(run->mProceed(true));
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
  EXPECT_FALSE(run->mRanOutOfWells());
  ASSERT_TRUE(spot_cut_table_file_exists(e, kSet));
  // Reads the plan back from disk, so the checks below cover what was written and not what the run
  // still holds in memory.
  std::unique_ptr<CSpotCutTable> kept = CSpotCutTableIO(e, kSet).mReadTable(false);
  ASSERT_EQ(kept->mRowCount(), 5u);
  for (const CSpotCutSpotRow& row : kept->m_rows) {
    EXPECT_EQ(row.m_cells[0].m_mtp_number, 1);
    EXPECT_EQ(row.m_cells[0].m_cutRunSerial, 1);
  }
}

TEST_F(ExcisionPlanning, ARefusedWriteShowsTheFileAndKeepsTheOldOne) {
  MatchSet* e = open("readonly", {{{10, 20, 30}, {}}, {{15, 25, 35}, {}}});
  ASSERT_NE(e, nullptr);
  const std::string folder = dir_.path("mounted");
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  // A read-only mount refuses writes even to root, which plain permission bits would not do. Where
  // no mount can be made the test is skipped.
  ScratchMount mount(folder, 512);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  e->m_dataDirectory = folder;
  AnalysisSet* set = add_set(e, kSet, {0, 1, 2});
  std::unique_ptr<PlannedRun> run = planned(e);
  run->mChooseSet(set);
  ASSERT_TRUE(run->mBuildTable(kSet));
  // The first run uses one gel only. The second adds the other gel, so its file would differ from
  // the first and any overwriting would show in the comparison of the texts.
  run->mApplyGelList({true, false});
  run->plates = {run_plate(1, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
  ASSERT_TRUE(run->mProceed(true));
  const std::string path = folder + "/" + kSet + kSpotCutFileExtension;
  const std::string before = read_file_text(path);
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(mount.makeReadOnly());

  run->mApplyGelList({true, true});
  // Taken after the new gel list is applied, so it holds the state just before the failing call.
  // The wells given during that call have to be undone to match it.
  const Wells before_wells = wells_of(*run->mGetTable());
  alerts_.alerts.clear();
  EXPECT_FALSE(run->mProceed(true));
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests that the alert
  // begins with the text. The detail must also contain the full path of the file.
  EXPECT_EQ(alerts_.alerts[0].rfind(std::string(kExcisionProceedFailedText) + "|", 0), 0u) << alerts_.alerts[0];
  EXPECT_NE(alerts_.alerts[0].find(path), std::string::npos) << alerts_.alerts[0];
  EXPECT_EQ(read_file_text(path), before);
  EXPECT_EQ(wells_of(*run->mGetTable()), before_wells);
}

TEST_F(ExcisionPlanning, AProceedTakesThePlatesChosenOnThePlatesPanel) {
  MatchSet* e = open("panel", {{{30, 10, 20}, {}}});
  ASSERT_NE(e, nullptr);
  AnalysisSet* set = add_set(e, kSet, {0, 1, 2});
  // Uses the class itself and not the fixture's PlannedRun, whose plates are set by the test, so
  // that the real plates panel answers here.
  AnalysisSetExcisionUtils run(e, std::make_unique<PlanCutter>());
  run.mChooseSet(set);
  ASSERT_TRUE(run.mBuildTable(kSet));
  run.mApplyGelList({true});

  // Cancel on the plates: nothing said, nothing kept.
  atest::click_then(MTPT_CANCEL);
  EXPECT_FALSE(run.mProceed(true));
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
  EXPECT_TRUE(run.mGetTable()->mPlates().empty());
  EXPECT_FALSE(spot_cut_table_file_exists(e, kSet));

  // Done: one new plate of the options' type, the wells by quantity.
  atest::click_then(MTPT_DONE);
  // The same run proceeds after the cancel without being rebuilt, which shows that a cancel leaves
  // the table fit for use.
  ASSERT_TRUE(run.mProceed(true));
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{});
  const CSpotCutTable& t = *run.mGetTable();
  ASSERT_EQ(t.mPlates().size(), 1u);
  EXPECT_EQ(t.mPlates()[0].mGetType(), run.mOptions().mGetSelectedPlateType());
  EXPECT_EQ(std::string(t.mPlates()[0].mGetName()).rfind("MTP_001_", 0), 0u) << t.mPlates()[0].mGetName();
  // Quantities 30, 10, 20 give the order 1, 2, 0 on the first three wells of the new plate.
  const Wells expected = {{{1, 0}, {1, 0}}, {{2, 0}, {1, 1}}, {{0, 0}, {1, 2}}};
  EXPECT_EQ(wells_of(t), expected);
  EXPECT_TRUE(spot_cut_table_file_exists(e, kSet));
  EXPECT_TRUE(file_exists(CExcisionToolOptions::sFilePath().c_str()));
  std::unique_ptr<CSpotCutTable> kept = CSpotCutTableIO(e, kSet).mReadTable(false);
  EXPECT_EQ(wells_of(*kept), expected);
  ASSERT_EQ(kept->mPlates().size(), 1u);
  EXPECT_EQ(kept->mPlates()[0].mCountUsedWells(), 3);
}

// The plan of a 3-gel, 40-spot set against the rule worked out in Python.
TEST_F(ExcisionPlanning, WellsFollowTheRuleOnAThreeGelSet) {
  if (!pyrun::python_available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  constexpr int kSpots = 40, kGels = 3;
  // The seed fixes the generator's output, but the standard leaves the distribution's method open,
  // so the quantities may differ between libraries. The test holds either way, since the reference
  // plan is worked out from the same numbers.
  std::mt19937 rng(98);
  std::lognormal_distribution<double> quantity(8.0, 1.2);
  std::vector<gvtest::MemberQuantities> members(kGels);
  for (int g = 0; g < kGels; ++g) {
    for (int s = 0; s < kSpots; ++s) members[std::size_t(g)].values.push_back(float(quantity(rng)));
    // Leaves gaps that differ by gel: the first lacks spots 0, 7, 14 up to 35, the second 1, 9 up
    // to 33, the third 2, 11 up to 38. No spot is missing from more than one gel, so each has
    // something to cut.
    for (int s = g; s < kSpots; s += 7 + g) members[std::size_t(g)].unmatched.push_back(s);
  }
  std::vector<int32_t> all(kSpots);
  for (int s = 0; s < kSpots; ++s) all[std::size_t(s)] = s;

  for (bool pooled : {true, false}) {
    SCOPED_TRACE(pooled ? "pooled" : "one well per cut");
    MatchSet* e = open(pooled ? "pooled" : "single", members);
    ASSERT_NE(e, nullptr);
    AnalysisSet* set = add_set(e, kSet, all);
    std::unique_ptr<PlannedRun> run = planned(e);
    run->mChooseSet(set);
    ASSERT_TRUE(run->mBuildTable(kSet));
    CSpotCutTable& table = *run->mGetTable();
    table.m_poolCuts = pooled;
    run->mApplyGelList({true, true, true});
    // The same numbers are written out again in the JSON below and must be changed together with
    // these. The two plates also fill in different directions, by columns and then by rows.
    const std::vector<int> used = {0, 5, 17, 40};
    run->plates = {run_plate(3, MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS, used),
                   run_plate(4, MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS)};
    run->mAssignWells(kSet);

    std::ostringstream in;
    // Nine significant digits tell any two floats apart. With the default of six, close quantities
    // could become equal in the text and be sorted differently by the reference.
    in.precision(9);
    in << "{\"pooled\": " << (pooled ? "true" : "false") << ", \"spots\": [";
    for (uint32_t r = 0; r < table.mRowCount(); ++r) {
      const int spot = table.m_rows[r].m_masterSpot;
      in << (r ? ", " : "") << "{\"spot\": " << spot << ", \"cuts\": [";
      for (int g = 0; g < kGels; ++g) {
        const auto& off = members[std::size_t(g)].unmatched;
        const bool matched = std::find(off.begin(), off.end(), spot) == off.end();
        in << (g ? ", " : "");
        // An unmatched spot is sent as null and not left out, so that a cut's position in the list
        // remains its gel's column.
        if (matched)
          in << written_.quantities[std::size_t(g)][std::size_t(spot)];
        else
          in << "null";
      }
      in << "]}";
    }
    in << "], \"plates\": [{\"number\": 3, \"rows\": 8, \"columns\": 12, \"by_rows\": false, \"used\": "
       << pyrun::json_numbers({0, 5, 17, 40})
       << "}, {\"number\": 4, \"rows\": 8, \"columns\": 12, \"by_rows\": true, \"used\": []}]}";
    std::string out, why;
    ASSERT_EQ(pyrun::run(pyrun::source_file("testing/well_plan_reference.py"), "plan", in.str(), &out, &why),
              pyrun::kOk)
        << why;

    std::istringstream lines(out);
    int spot = 0, gel = 0, plate = 0, row = 0, column = 0, count = 0;
    std::vector<int> platesUsed;
    // Each output line holds five whole numbers for one cut, and the loop ends at the first read
    // that fails. The gel number is used directly as a column index from 0.
    while (lines >> spot >> gel >> plate >> row >> column) {
      ++count;
      SCOPED_TRACE("spot " + std::to_string(spot) + " gel " + std::to_string(gel));
      const CSpotCutSpotRow* r = row_of(table, spot);
      ASSERT_NE(r, nullptr);
      const CSpotCutCell& cell = r->m_cells[std::size_t(gel)];
      ASSERT_EQ(cell.m_mtp_number, plate);
      const CMicroTiterPlate* p = table.mFindPlate(plate);
      ASSERT_NE(p, nullptr);
      // Wells are compared by row and column, so the reference does not need to know how the plate
      // class numbers its wells.
      EXPECT_EQ(p->mGetWellRow(cell.m_well_number), row);
      EXPECT_EQ(p->mGetWellColumn(cell.m_well_number), column);
      if (std::find(platesUsed.begin(), platesUsed.end(), plate) == platesUsed.end()) platesUsed.push_back(plate);
    }
    // Without these two counts, empty or shortened output from the reference would pass, because
    // the loop checks only the cuts it is told about.
    EXPECT_EQ(count, table.mCountPlannedCuts());
    EXPECT_EQ(int(wells_of(table).size()), count);
    // Pooled, the spots fit the first plate; one well a cut needs the second.
    EXPECT_EQ(platesUsed, (pooled ? std::vector<int>{3} : std::vector<int>{3, 4}));
  }
}

}  // namespace
}  // namespace excision_planning_test
