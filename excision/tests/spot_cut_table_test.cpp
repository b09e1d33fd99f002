// The spot-cut table: what a new table holds, which gel each spot is cut
// from, the counts the tools show before a run, the status texts and
// colours, the plates' numbers and the links to the experiment's gels.
#include "excision/spot_cut_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/tests/analysis_fixture.h"
#include "detection/gel_spots.h"
#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "experiment/match_set.h"
#include "testing/thrown_text.h"

namespace {

// Quantities of a table, row by row; a negative quantity is a spot not
// matched on that gel.
using Quantities = std::vector<std::vector<float>>;

// The first row sets the column count, so q needs at least one row and no row may be longer than
// the first. A negative quantity becomes status 0 with quantity 0, while a quantity of 0 stays
// active: -1 and 0 differ only in the status. A quality table, when given, is indexed without a
// check and must have the shape of q.
CSpotCutTable tableOf(const Quantities& q, const Quantities& quality = {}) {
  CSpotCutTable table(uint32_t(q.size()), uint32_t(q[0].size()));
  for (uint32_t r = 0; r < q.size(); ++r)
    for (uint32_t c = 0; c < q[r].size(); ++c) {
      CSpotCutCell& cell = table.mCell(r, c);
      cell.m_status = q[r][c] < 0 ? 0 : SCT_ACTIVE;
      cell.m_quantity = std::max(q[r][c], 0.0f);
      cell.m_quality = quality.empty() ? 1 : int32_t(quality[r][c]);
    }
  return table;
}

// Puts the cuts at x = 0, 1, 2 and so on, so that mGetCutCount of a cell holding the request
// equals the argument. The caller owns the result and hands it to a cell through mSetRequest.
std::unique_ptr<CExcisionRequest> requestWithCuts(int cuts) {
  auto request = std::make_unique<CExcisionRequest>(CRealPoint(0, 0), 0.5f);
  for (int i = 0; i < cuts; ++i) request->mAddExcision(CRealPoint(float(i), 0));
  return request;
}

TEST(SpotCutTable, ANewTableHoldsEmptyCellsAndTheDefaults) {
  CSpotCutTable table(3, 2);
  ASSERT_EQ(table.mRowCount(), 3u);
  ASSERT_EQ(table.mColumnCount(), 2u);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(table.mCell(r, c).m_memspot, -1);
      EXPECT_EQ(table.mCell(r, c).m_status, 0u);
      EXPECT_EQ(table.mCell(r, c).mGetRequest(), nullptr);
    }
  // An id of 0 would mean none was given, so a new table must have another value, and two tables
  // must not share one.
  EXPECT_NE(table.m_id, 0);
  EXPECT_EQ(table.mCountPlannedCuts(), 0);
  EXPECT_EQ(table.m_maxCutsPerSpot, 3);
  EXPECT_EQ(table.m_materialType, 1);
  EXPECT_TRUE(table.m_poolCuts);
  EXPECT_TRUE(table.m_multipleCuts);
  EXPECT_FALSE(table.m_backedGel);
  EXPECT_FALSE(table.mIsModified());
  EXPECT_NE(CSpotCutTable(1, 1).m_id, table.m_id);
  // A table without rows or without columns is refused with a throw, and so is a row asked to
  // allocate no cells.
  EXPECT_EQ(thrown_text([] { CSpotCutTable(0, 2); }), "HA");
  EXPECT_EQ(thrown_text([] { CSpotCutTable(2, 0); }), "HA");
  CSpotCutSpotRow row;
  EXPECT_EQ(thrown_text([&] { row.mAllocateCells(0); }), "HA");
}

struct SelectionCase {
  const char* what;
  float ratio;
  bool weighted;
  Quantities quantities;
  Quantities quality;
  // The column each row is cut from, -1 none.
  std::vector<int> chosen;
};

// Runs each case on a table of its own, reads the chosen column of each row back from the status
// bits, and then checks that the columns' active flags agree with those choices.
TEST(SpotCutTable, TheAutomaticSelectionTakesOneGelPerSpot) {
  const SelectionCase cases[] = {
      {"a ratio below 1 selects nothing", 0.5f, false, {{1, 2}, {3, 4}}, {}, {-1, -1}},
      {"a ratio that is not a number selects nothing", std::nanf(""), false, {{1, 2}}, {}, {-1}},
      {"ratio 1: each spot with a quantity from its largest",
       1,
       false,
       {{1, 2, 0}, {5, 1, 1}, {-1, -1, -1}, {0, 0, 0}},
       {},
       {1, 0, -1, -1}},
      // Row 0 stands out on gel 0. Row 1 is cut from gel 0, already
      // chosen, though gel 2 holds more of it. Row 2 is nowhere. Row 3 is
      // too small on gel 0 and goes to the best gel (2), which row 4 then
      // prefers over gel 0.
      {"spots prefer gels already chosen, then the best gel",
       2,
       false,
       {{9, 1, 2}, {3, 4, 5}, {-1, -1, -1}, {0.5f, 6, 6}, {1, 1.5f, 2.5f}},
       {},
       {0, 0, -1, 2, 2}},
      {"of two gels with equal totals the first is the best", 4, false, {{2, 2}}, {}, {0}},
      {"too small on the chosen and the best gel: the spot's largest", 2, false, {{6, 0, 0}, {0, 1, 0.9f}}, {}, {0, 1}},
      {"weighted by quality", 1, true, {{4, 3}}, {{1, 2}}, {1}},
      {"unweighted", 1, false, {{4, 3}}, {{1, 2}}, {0}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    CSpotCutTable table = tableOf(c.quantities, c.quality);
    // A choice made before goes.
    table.mCell(0, 0).m_status |= SCT_SELECTED;
    // Read after the manual selection is set, so a refused ratio must leave that selection in
    // place too.
    const uint32_t before = table.mCell(0, 0).m_status;
    table.mAutoSelectGels(c.ratio, c.weighted);
    // Written as a negated comparison because a ratio that is not a number compares false with
    // everything; c.ratio < 1 would miss that case.
    const bool nothingDone = !(c.ratio >= 1);
    std::vector<int> chosen;
    std::vector<bool> active(table.mColumnCount(), false);
    for (uint32_t r = 0; r < table.mRowCount(); ++r) {
      int at = -1;
      for (uint32_t col = 0; col < table.mColumnCount(); ++col) {
        const uint32_t status = table.mCell(r, col).m_status;
        if (status & SCT_AUTO_SELECTED) {
          EXPECT_EQ(at, -1) << "two gels for row " << r;
          // The chosen cell may carry no bit besides these two, so the earlier manual selection of
          // cell (0, 0) has to be gone even where that same cell is chosen again.
          EXPECT_EQ(status & ~(SCT_ACTIVE | SCT_AUTO_SELECTED), 0u);
          at = int(col);
          active[col] = true;
        } else if (!nothingDone) {
          // Skipped for a refused ratio, where the manual selection of cell (0, 0) is meant to
          // survive.
          EXPECT_EQ(status & SCT_SELECTED, 0u) << "row " << r;
        }
      }
      chosen.push_back(at);
    }
    if (nothingDone) {
      EXPECT_EQ(table.mCell(0, 0).m_status, before);
    } else {
      EXPECT_EQ(chosen, c.chosen);
      // A column is active exactly when at least one row is cut from it. With the choices 0, 0,
      // -1, 2, 2 that is columns 0 and 2, and column 1 must be off.
      for (uint32_t col = 0; col < table.mColumnCount(); ++col) EXPECT_EQ(table.m_cols[col].m_active, active[col]);
    }
  }
}

TEST(SpotCutTable, QuantitiesKeepARowWithoutSpotsAtRatioZero) {
  // Row 0 is matched nowhere and row 2 is matched but holds nothing. Both have a mean of 0, where
  // dividing the largest by the mean would give not-a-number instead of the expected 0.
  CSpotCutTable table = tableOf({{-1, -1, -1}, {2, 6, 6}, {0, 0, 0}});
  table.mComputeQuantities(false);
  EXPECT_EQ(table.m_rows[0].m_max_avg_ratio, 0.0f);
  EXPECT_EQ(table.m_rows[2].m_max_avg_ratio, 0.0f);
  EXPECT_EQ(table.m_rows[1].m_avg_quantity, 14.0f / 3);
  // The mean is (2 + 6 + 6) / 3, about 4.67, and the largest value 6 over it is about 1.29.
  EXPECT_FLOAT_EQ(table.m_rows[1].m_max_avg_ratio, 6 / (14.0f / 3));
  // The first of equal values.
  EXPECT_EQ(table.m_rows[1].m_max_quan_geli, 1);
  // The unmatched cell of row 0 adds nothing: 0 + 6 + 0.
  EXPECT_EQ(table.m_cols[2].m_total_quantity, 6.0f);
}

TEST(SpotCutTable, ChoosingAGelSelectsItsMatchedSpotsAndClearsTheRest) {
  CSpotCutTable table = tableOf({{1, 2}, {-1, 3}});
  table.mCell(0, 1).m_status |= SCT_DESELECTED;
  // This cell has no SCT_ACTIVE, as its quantity was negative; it stands for a cut made earlier on
  // a gel where the spot is no longer matched.
  table.mCell(1, 0).m_status |= SCT_SELECTED | SCT_CANCELLED | SCT_COMPLETED;
  table.mSelectGel(1, true);
  // Choosing the whole gel overrides an earlier exclusion of a single spot: the deselected bit is
  // replaced by the automatic selection.
  EXPECT_EQ(table.mCell(0, 1).m_status, SCT_ACTIVE | SCT_AUTO_SELECTED);
  EXPECT_EQ(table.mCell(1, 1).m_status, SCT_ACTIVE | SCT_AUTO_SELECTED);
  EXPECT_TRUE(table.m_cols[1].m_active);
  // Column 0: no spot on it becomes selected, the performed cut stays.
  table.mSelectGel(0, true);
  // The selected and cancelled bits go, and without SCT_ACTIVE no automatic selection is added.
  // Only the record of the performed cut is left.
  EXPECT_EQ(table.mCell(1, 0).m_status, SCT_COMPLETED);
  EXPECT_TRUE(table.m_cols[0].m_active);
  table.mSelectGel(1, false);
  // Dropping the gel removes the selection but not SCT_ACTIVE, so the spot still counts as matched
  // and can be chosen again.
  EXPECT_EQ(table.mCell(0, 1).m_status, SCT_ACTIVE);
  EXPECT_FALSE(table.m_cols[1].m_active);
}

TEST(SpotCutTable, CountsBeforeARun) {
  // Row 0: a chosen cut with a well, an automatic one, a completed one.
  // Row 1: one excluded, one to be cut again after its cut, one matched.
  CSpotCutTable table(2, 3);
  const uint32_t status[2][3] = {{SCT_ACTIVE | SCT_SELECTED, SCT_ACTIVE | SCT_AUTO_SELECTED, SCT_COMPLETED},
                                 {SCT_DESELECTED, SCT_RECUT | SCT_COMPLETED, SCT_ACTIVE}};
  // The cuts in each cell's request; 0 leaves the cell without a request. The numbers differ so
  // that a wrong cell in a sum shows in the total.
  const int cuts[2][3] = {{2, 3, 1}, {5, 4, 0}};
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 3; ++c) {
      table.mCell(r, c).m_status = status[r][c];
      if (cuts[r][c]) table.mCell(r, c).mSetRequest(requestWithCuts(cuts[r][c]));
    }
  table.mCell(0, 0).mSetPlateNumber(1);
  // The cell passes its plate number on to the request it holds, so the request has to be set
  // first for this check.
  EXPECT_EQ(table.mCell(0, 0).mGetRequest()->mGetPlateNumber(), 1);
  // The planned cells are (0, 0), (0, 1) and (1, 1). The last is also completed, so a cut to be
  // repeated counts as planned here and as performed in the next count.
  EXPECT_EQ(table.mCountPlannedCuts(), 3);
  EXPECT_EQ(table.mCountPerformedCuts(), 2);
  EXPECT_EQ(table.mCountPlannedCutsInGel(1), 2);
  EXPECT_EQ(table.mCountPerformedCutsInGel(2), 1);
  EXPECT_EQ(table.mCountPendingWithWell(), 1);
  EXPECT_EQ(table.mCountManualChanges(), 2);
  // Adds the cuts of the three planned cells; the 1 of the completed cell and the 5 of the
  // excluded one stay out.
  EXPECT_EQ(table.mCountExcisions(), 2 + 3 + 4);
  EXPECT_TRUE(table.mHasMultiGelSpots());
  struct Pooling {
    bool pool;
    int wells, load;
  };
  // Pooled, the two chosen cells of row 0 share a well, which gets 2 + 3 = 5 cuts. Unpooled, the
  // fullest well has the larger of the two, 3; the 4 cuts of the cell to be cut again do not enter
  // the load.
  for (Pooling p : {Pooling{true, 1, 5}, Pooling{false, 2, 3}}) {
    table.m_poolCuts = p.pool;
    EXPECT_EQ(table.mCountWellsNeeded(), p.wells) << p.pool;
    EXPECT_EQ(table.mLargestWellLoad(), p.load) << p.pool;
  }
  // A spot chosen on three gels: one well pooled, three otherwise.
  CSpotCutTable three = tableOf({{1, 2, 3}});
  for (uint32_t c = 0; c < 3; ++c) three.mCell(0, c).m_status |= SCT_SELECTED;
  EXPECT_EQ(three.mCountWellsNeeded(), 1);
  three.m_poolCuts = false;
  EXPECT_EQ(three.mCountWellsNeeded(), 3);
  // The cells are chosen but hold no request, so there are wells to fill and no cuts to put in
  // them.
  EXPECT_EQ(three.mLargestWellLoad(), 0);

  CSpotCutTable none(1, 1);
  EXPECT_EQ(none.mCountWellsNeeded(), 0);
  EXPECT_EQ(none.mCountSelectedGels(), 0);
  EXPECT_FALSE(none.mHasMultiGelSpots());
}

// Tip radius and cuts live in the request, so setting them without one does nothing. The well
// number is kept in the cell itself and is also passed to a request when there is one.
TEST(SpotCutTable, CellsWithoutRequestsIgnoreRequestCalls) {
  CSpotCutCell cell;
  cell.mSetTipRadius(0.75f);
  cell.mReplanCuts(true, 3);
  EXPECT_EQ(cell.mGetCutCount(), 0);
  cell.mSetWellNumber(7);
  EXPECT_EQ(cell.m_well_number, 7);

  cell.mSetRequest(requestWithCuts(2));
  cell.mSetWellNumber(9);
  cell.mSetTipRadius(0.75f);
  EXPECT_EQ(cell.mGetRequest()->mGetWellNumber(), 9);
  EXPECT_EQ(cell.mGetRequest()->mGetTipRadius(), 0.75f);
  // A copy has a request of its own.
  CSpotCutCell copy = cell;
  ASSERT_NE(copy.mGetRequest(), nullptr);
  EXPECT_NE(copy.mGetRequest(), cell.mGetRequest());
  // Replanning the copy down to one cut must leave the two cuts of the original alone, which a
  // shared request would not.
  copy.mReplanCuts(false, 1);
  EXPECT_EQ(copy.mGetCutCount(), 1);
  EXPECT_EQ(cell.mGetCutCount(), 2);
}

// The mask is applied before both the text and the colour. Status 0x081 reads " Active Deselected"
// with colour 246 in full, but through mask 0x080 only " Deselected" with 234, the colour of an
// empty status. Each word brings its own leading blank.
TEST(SpotCutTable, StatusTextsAndColours) {
  struct Case {
    uint32_t status, mask;
    const char* text;
    int colour;
  };
  const Case cases[] = {
      {0x411, kSctAllBits, " Active Selected Completed", 206},
      {0x411, 0x740, " Completed", 206},
      {0x440, kSctAllBits, " Completed Cancelled", 205},
      {0x800 | 0x200, kSctAllBits, " In progress Off stage", 205},
      {0x201, kSctAllBits, " Active In progress", 204},
      {0x101, kSctAllBits, " Active Re-cut", 239},
      {0x021, kSctAllBits, " Active Auto-selected", 239},
      {0x081, kSctAllBits, " Active Deselected", 246},
      {0x081, 0x080, " Deselected", 234},
      {0, kSctAllBits, "", 234},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spot_cut_status_text(c.status, c.mask), c.text) << std::hex << c.status;
    EXPECT_EQ(spot_cut_status_colour(c.status, c.mask), c.colour) << std::hex << c.status;
  }
}

TEST(SpotCutTable, LookupsOfSpotsWellsAndRuns) {
  CSpotCutTable table(3, 2);
  for (uint32_t r = 0; r < 3; ++r) table.m_rows[r].m_masterSpot = int32_t(10 + r);
  EXPECT_EQ(table.mFindRowOfSpot(12), 2u);
  // A spot that is not in the table gives row 0, so the result alone does not tell a miss from a
  // hit in the first row.
  EXPECT_EQ(table.mFindRowOfSpot(99), 0u);
  // Listed row by row, the order in which mFindCellsInWell has to return them, since the vectors
  // are compared element by element.
  const std::pair<uint32_t, uint32_t> inWell[] = {{0, 1}, {2, 0}, {2, 1}};
  for (auto [r, c] : inWell) {
    table.mCell(r, c).mSetPlateNumber(2);
    table.mCell(r, c).mSetWellNumber(5);
  }
  // Same plate but another well, so a search that looked at the plate alone would return this cell
  // too.
  table.mCell(1, 1).mSetPlateNumber(2);
  table.mCell(1, 1).mSetWellNumber(6);
  EXPECT_EQ(table.mFindCellsInWell(2, 5), (std::vector<std::pair<uint32_t, uint32_t>>(std::begin(inWell), std::end(inWell))));
  EXPECT_TRUE(table.mFindCellsInWell(3, 5).empty());

  // The run's date: columns first, then rows; a clock of 0 or a planned cut
  // does not count.
  auto cut = [&](uint32_t r, uint32_t c, uint32_t status, int32_t serial, uint32_t clock) {
    CSpotCutCell& cell = table.mCell(r, c);
    cell.m_status = status;
    cell.m_cutRunSerial = serial;
    cell.m_cutClock = clock;
  };
  cut(0, 0, SCT_COMPLETED, 4, 0);
  cut(2, 0, SCT_SELECTED, 4, 100);
  cut(0, 1, SCT_IN_PROGRESS, 4, 300);
  cut(1, 0, SCT_COMPLETED, 3, 50);
  cut(1, 1, SCT_COMPLETED, 4, 200);
  // Column 0 yields nothing for run 4: (0, 0) has no clock, (1, 0) belongs to run 3 and (2, 0) is
  // only planned. Column 1 starts with the cut in progress at 300, which is returned before the
  // 200 below it is reached.
  EXPECT_EQ(table.mGetRunDate(4), 300u);
  EXPECT_EQ(table.mGetRunDate(3), 50u);
  EXPECT_EQ(table.mGetRunDate(5), 0u);
  EXPECT_EQ(table.mGetColumnName(0), "unknown");

  table.m_rows[0].m_sspnum = 30;
  table.m_rows[1].m_sspnum = 10;
  table.m_rows[2].m_sspnum = 20;
  // The numbers 30, 10, 20 sort to 10, 20, 30, and whole rows move with them, so the master spots
  // 10, 11, 12 end up as 11, 12, 10.
  table.mSortRowsBySsp();
  EXPECT_EQ(table.m_rows[0].m_masterSpot, 11);
  EXPECT_EQ(table.m_rows[2].m_masterSpot, 10);
}

TEST(SpotCutTable, PlatesAreNumberedFoundAndPruned) {
  CSpotCutTable table(1, 1);
  CMicroTiterPlate first(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS), second(MTP_TYPE_384_WELL, MTP_FILL_BY_ROWS);
  first.mSetPlateNumber(1);
  second.mSetPlateNumber(2);
  second.mSetWellUsed(4);
  table.mAddPlate(&first);
  table.mAddPlate(&second);
  // A null plate is ignored, which is why three plates are counted below after four calls.
  table.mAddPlate(nullptr);
  CMicroTiterPlate third(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  third.mSetWellUsed(0);
  table.mAddPlate(&third);
  ASSERT_EQ(table.mPlates().size(), 3u);
  // The third plate came without a number and gets the one after the highest in the table, 2 + 1.
  EXPECT_EQ(table.mPlates()[2].mGetPlateNumber(), 3);
  EXPECT_STREQ(table.mPlates()[2].mGetName(), "Plate003");
  // Only the low 16 bits of the number are compared: 0x10003 finds plate 3.
  EXPECT_EQ(table.mFindPlate(0x10003), &table.mPlates()[2]);
  EXPECT_EQ(table.mFindPlate(0), nullptr);
  EXPECT_EQ(table.mFindPlateByName("Plate002"), &table.mPlates()[1]);
  EXPECT_EQ(table.mFindPlateByName("plate002"), nullptr);

  // Plate 1 has no used well and is removed. The others keep their numbers but move down one
  // index, so an index or pointer taken before the call no longer stands for the same plate.
  table.mRemoveEmptyPlates();
  ASSERT_EQ(table.mPlates().size(), 2u);
  EXPECT_EQ(table.mPlates()[0].mGetPlateNumber(), 2);
  EXPECT_EQ(table.mPlates()[1].mGetPlateNumber(), 3);

  EXPECT_FALSE(table.mAssignPlateIds());
  // An id of 0 marks a plate that still needs one; the call returns true only when it had to
  // assign something.
  table.mPlates()[1].m_id = 0;
  EXPECT_TRUE(table.mAssignPlateIds());
  EXPECT_NE(table.mPlates()[1].mId(), 0);
}

TEST(SpotCutTable, RemappedGelIdsMarkTheTableModified) {
  CSpotCutTable table(1, 2);
  table.m_cols[0].m_gspId = 5;
  table.m_cols[1].m_gspId = 0x700000006;
  // No column has gel 8, so nothing changes and the table must not ask to be saved.
  table.mRemapGelIds({{8, 9}});
  EXPECT_FALSE(table.mIsModified());
  // Both pairs name the same old id and the first one wins. The new id is also split into its low
  // word 4 and high word 3, which the checks below read.
  table.mRemapGelIds({{0x700000006, 0x300000004}, {0x700000006, 1}});
  EXPECT_TRUE(table.mIsModified());
  EXPECT_EQ(table.m_cols[0].m_gspId, 5);
  EXPECT_EQ(table.m_cols[1].m_gspId, 0x300000004);
  EXPECT_EQ(table.m_cols[1].m_gspId32[0], 4u);
  EXPECT_EQ(table.m_cols[1].m_gspId32[1], 3u);
}

TEST(SpotCutTable, CopiedCellsGoToTheColumnsOfTheirGels) {
  CSpotCutTable table(1, 2), other(2, 3);
  table.m_cols[0].m_gspId = 20;
  table.m_cols[1].m_gspId = 10;
  other.m_cols[0].m_gspId = 10;
  other.m_cols[1].m_gspId = 30;
  other.m_cols[2].m_gspId = 20;
  for (uint32_t c = 0; c < 3; ++c) {
    other.mCell(1, c).m_status = SCT_COMPLETED;
    // The spot number records the source column, so the checks can tell which cell arrived where.
    other.mCell(1, c).m_memspot = int32_t(c);
  }
  other.mCell(1, 2).m_status = SCT_SELECTED;
  other.mCell(1, 0).mSetRequest(requestWithCuts(2));
  // Cells are paired by gel id, not by position: source column 0 (gel 10) lands in column 1, and
  // gel 30 has no column here and is left out. The request comes along with its two cuts.
  table.mCopyCells(0, other, 1, kSctPerformedMask);
  EXPECT_EQ(table.mCell(0, 1).m_memspot, 0);
  EXPECT_EQ(table.mCell(0, 1).mGetCutCount(), 2);
  // The selected cell is not of the mask.
  EXPECT_EQ(table.mCell(0, 0).m_memspot, -1);
}

class SpotCutTableLink : public AnalysisSetTest {};

TEST_F(SpotCutTableLink, ColumnsFindTheirMembersAndRowsTheirSpotNumbers) {
  MatchSet& experiment = mExperiment(3);
  GelSpots* master = experiment.mGetGelSpots(0);
  ASSERT_NE(master->sspnum, nullptr);
  for (int i = 0; i < 3; ++i) master->sspnum[i] = 7000 + i;
  GelSpots* one = mGel(2);
  GelSpots* two = mGel(2);
  // Does not fit in 32 bits, so the link succeeds only if both words, 3 and 5, are put together.
  two->m_gspId = 0x500000003;
  mAddMember(experiment, one, {});
  mAddMember(experiment, two, {});

  CSpotCutTable table(2, 3);
  // An older file's column carries only the two words.
  table.m_cols[0].m_gspId32[0] = 3;
  table.m_cols[0].m_gspId32[1] = 5;
  table.m_cols[1].m_gspId = one->m_gspId;
  table.m_cols[2].m_gspId = 12345;
  table.m_rows[0].m_masterSpot = 2;
  table.m_rows[1].m_masterSpot = 3;
  // A stale number, set so that the link has to overwrite it with 0 rather than leave it.
  table.m_rows[1].m_sspnum = 99;
  table.mLinkToExperiment(&experiment);
  EXPECT_EQ(table.m_cols[0].m_gspId, 0x500000003);
  EXPECT_EQ(table.m_cols[0].m_memberNumber, 2);
  EXPECT_EQ(table.m_cols[0].m_gelSpots, two);
  EXPECT_EQ(table.m_cols[1].m_memberNumber, 1);
  EXPECT_EQ(table.m_cols[1].m_gelSpots, one);
  // A gel that is not in the experiment leaves the column without spots and with member number 0.
  EXPECT_EQ(table.m_cols[2].m_memberNumber, 0);
  EXPECT_EQ(table.m_cols[2].m_gelSpots, nullptr);
  // The spot number is looked up by index in the master: 7000 + 2.
  EXPECT_EQ(table.m_rows[0].m_sspnum, 7002);
  // A spot beyond the master's.
  EXPECT_EQ(table.m_rows[1].m_sspnum, 0);
}

}  // namespace
