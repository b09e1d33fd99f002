// Database spot numbers on master gel spots: the written and typed forms,
// the grid's boundaries, the grid set from Mr and pI, and the numbering of
// the spots in it, with full cells and spots that are not valid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_dsn.h"
#include "detection/gel_spots_file.h"
#include "experiment/numbering/dsn_commands.h"
#include "experiment/tests/numbering_fixture.h"
#include "foundation/stable_file.h"
#include "testing/temp_dir.h"

namespace {

using numtest::Spot;

TEST(DsnText, WrittenAndTypedForms) {
  struct Written {
    int row, column;
    int32_t serial;
    const char* text;
  };
  const Written written[] = {
      {2, 9, 7, "CK07"}, {2, 9, 123, "CK123"}, {0, 0, 1, "AA01"}, {15, 15, 65535, "RR65535"}, {7, 8, 10, "HJ10"},
  };
  for (const Written& w : written) EXPECT_STREQ(dsn_format(dsn_make(w.row, w.column, w.serial)), w.text) << w.text;
  EXPECT_STREQ(dsn_format(0), "()");
  // Values that are no number: a serial of 0, a row past the grid, negative.
  EXPECT_STREQ(dsn_format(dsn_make(2, 9, 0)), "()");
  EXPECT_STREQ(dsn_format(int32_t(16) << kDsnRowShift | 1), "()");
  EXPECT_STREQ(dsn_format(-5), "()");

  struct Typed {
    const char* text;
    int32_t dsn;
  };
  const Typed typed[] = {
      {"ck7", dsn_make(2, 9, 7)},
      {"CK07", dsn_make(2, 9, 7)},
      {"rR65535", dsn_make(15, 15, 65535)},
      {"IO5", 0},        // letters outside the set
      {"C", 0},          // too short
      {"CK", 0},         // no serial
      {"CK0", 0},        // serial 0
      {"CK65536", 0},    // more than 16 bits would reach into the column
      {"CK1234567", 0},  // a long run of digits is no serial
      {"C7K", 0},
      {"0001", 0},
      {nullptr, 0},
  };
  for (const Typed& t : typed) EXPECT_EQ(dsn_parse(t.text), t.dsn) << (t.text ? t.text : "null");
}

// Boundaries as the grid is set, with the open limit.
TEST(DsnGrid, SettingABoundaryKeepsTheHalfInOrder) {
  const float L = kDsnOpenLimit;
  struct Case {
    const char* name;
    std::vector<float> before;
    float value;
    int k;
    std::vector<float> after;
  };
  const Case cases[] = {
      {"the first boundary opens the bands above it", {}, 100, 0,
       {100, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L}},
      {"a boundary above the open ones clears those below it", {100, L, L, L}, 250, 2,
       {100, 0, 250, L, L, L, L, L, L, L, L, L, L, L, L, L}},
      {"boundaries below that are not smaller are cleared", {100, 300, 400, 0, 500}, 250, 3,
       {100, 0, 0, 250, 500, L, L, L, L, L, L, L, L, L, L, L}},
      {"boundaries above that are smaller take the limit", {100, 200, 220, 500}, 300, 1,
       {100, 300, L, 500, L, L, L, L, L, L, L, L, L, L, L, L}},
      {"0 clears the one boundary only", {100, 200, 300, L}, 0, 1, {100, 0, 300, L}},
      {"a negative value too", {100, 200, 300, L}, -4, 2, {100, 200, 0, L}},
      {"the last index", {100, 200}, 900, 15, {100, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> half(kDsnBands, 0), want(kDsnBands, 0);
    for (size_t j = 0; j < c.before.size(); ++j) half[j] = c.before[j];
    for (size_t j = 0; j < c.after.size(); ++j) want[j] = c.after[j];
    gsp_set_dsn_boundary(c.value, L, c.k, half.data());
    EXPECT_EQ(half, want);
  }
  // An index past the half is never written.
  std::vector<float> half(kDsnBands + 1, 7);
  gsp_set_dsn_boundary(50, L, kDsnBands, half.data());
  EXPECT_EQ(half[kDsnBands], 7);
}

TEST(DsnGrid, APositionLiesInTheBandOfTheFirstBoundaryAboveIt) {
  std::vector<float> half(kDsnBands, 0);
  gsp_set_dsn_boundary(100, kDsnOpenLimit, 0, half.data());
  gsp_set_dsn_boundary(300, kDsnOpenLimit, 2, half.data());
  struct Case {
    float at;
    int band;
  };
  // Row 1 ("B") has no boundary of its own: nothing lies in it.
  const Case cases[] = {{0, 0}, {99.9f, 0}, {100, 2}, {299, 2}, {300, 3}, {1e9f, 3}, {2e10f, -1}};
  for (const Case& c : cases) EXPECT_EQ(dsn_band_of(half.data(), c.at), c.band) << c.at;
  EXPECT_EQ(dsn_band_of(std::vector<float>(kDsnBands, 0).data(), 5), -1) << "no grid";
}

class DsnNumbering : public numtest::NumberingTest {
 protected:
  // Rows at y 100 and 200 and columns at x 100 and 200 closed by the frame:
  // cells A, B, C along each axis.
  GelSpots* gridded(const std::vector<Spot>& spots, const std::vector<float>& quantities) {
    GelSpots* gs = gel(spots, 300, 300);
    if (!gs) return nullptr;
    float* rows = gs->dsn_grid + kDsnRowHalf;
    float* columns = gs->dsn_grid + kDsnColumnHalf;
    for (float* half : {rows, columns}) {
      gsp_set_dsn_boundary(100, kDsnOpenLimit, 0, half);
      gsp_set_dsn_boundary(200, kDsnOpenLimit, 1, half);
      gsp_set_dsn_boundary(300, kDsnOpenLimit, 2, half);
    }
    for (size_t i = 0; i < quantities.size(); ++i) gs->bstdpm[i] = quantities[i];
    return gs;
  }
};

TEST_F(DsnNumbering, EachCellNumbersItsValidSpotsStrongestFirst) {
  // Cell AA holds spots 0, 1, 2 (2 the strongest), 3 (cancelled) and 4
  // (removed); cell CB spot 5; spot 6 lies right on the row boundary at
  // y 100 and so in row B; spot 7 lies past the last boundary, in the open
  // band above it.
  const std::vector<Spot> spots = {
      {10, 10},  {20, 20},  {30, 30},           {40, 40, GSP_CANCELLED},
      {50, 50, GSP_NO_DATA}, {150, 250}, {50, 100}, {50, 400},
  };
  GelSpots* gs = gridded(spots, {5, 1, 9, 100, 200, 3, 2, 4});
  ASSERT_NE(gs, nullptr);
  gs->dsn[3] = gs->dsn[4] = dsn_make(0, 0, 9);
  int refused = -1;
  EXPECT_EQ(dsn_number_spots(gs, &refused), 6);
  EXPECT_EQ(refused, 0);
  const std::vector<std::string> want = {"AA02", "AA03", "AA01", "()", "()", "CB01", "BA01", "DA01"};
  for (int i = 0; i < gs->totspots; ++i) EXPECT_EQ(dsn_format(gs->dsn[i]), want[size_t(i)]) << "spot " << i;
  EXPECT_EQ(gs->mCountDsnSpots(), 6);
  EXPECT_TRUE(gs->mHasDsn(2));
  EXPECT_FALSE(gs->mHasDsn(3)) << "a cancelled spot keeps no number";
  // Numbering again starts every cell at 1.
  gs->bstdpm[1] = 50;
  EXPECT_EQ(dsn_number_spots(gs, &refused), 6);
  EXPECT_EQ(gs->mGetDsnText(1), "AA01");
  EXPECT_EQ(gs->mGetDsnText(2), "AA02");
  gs->set[2] |= GSP_REFERENCE_DSN;
  EXPECT_EQ(gs->mGetDsnText(2), "AA02R");
  EXPECT_EQ(gs->mGetDsnText(99), "0");
  // No valid spot to rank.
  for (int i = 0; i < gs->totspots; ++i) gs->set[i] = GSP_CANCELLED;
  EXPECT_EQ(dsn_number_spots(gs, &refused), -1);
}

TEST_F(DsnNumbering, AssignmentsAfterAReadContinueAndAFullCellIsRefused) {
  GelSpots* gs = gridded({{10, 10}, {20, 20}, {30, 30}, {150, 150}}, {1, 2, 3, 4});
  ASSERT_NE(gs, nullptr);
  // Numbers as a file holds them: AA up to 65534, BB up to 4.
  gs->dsn[0] = dsn_make(0, 0, 65534);
  gs->dsn[3] = dsn_make(1, 1, 4);
  gs->mRebuildDsnCounters();
  EXPECT_EQ(gs->dsn_cell_count[0][0], 65534);
  EXPECT_EQ(gs->dsn_cell_count[1][1], 4);
  EXPECT_EQ(dsn_format(gs->mAssignDsn(3)), std::string("BB05"));
  EXPECT_EQ(gs->mAssignDsn(1), dsn_make(0, 0, 65535));
  // The cell is full: no serial 0, no number handed out twice.
  gs->dsn[2] = dsn_make(0, 0, 7);
  EXPECT_EQ(gs->mAssignDsn(2), kDsnNotAssigned);
  EXPECT_EQ(gs->dsn[2], dsn_make(0, 0, 7)) << "a refused spot stays as it was";
  EXPECT_EQ(gs->dsn_cell_count[0][0], kDsnMaxSerial);
  // Outside the grid (past the open band), and past the spots.
  gs->xcrd[2] = 2 * kDsnOpenLimit;
  EXPECT_EQ(gs->mAssignDsn(2), kDsnNotAssigned);
  EXPECT_EQ(gs->mAssignDsn(gs->totspots), kDsnNotAssigned);
  // Fewer than three boundaries are no grid: the counters stay 0.
  gs->mClearDsnGrid();
  EXPECT_FALSE(gs->mHasDsnGrid());
  gs->dsn_grid[0] = 100;
  gs->dsn_grid[kDsnColumnHalf] = 100;
  gs->mRebuildDsnCounters();
  EXPECT_EQ(gs->dsn_cell_count[0][0], 0);
}

TEST_F(DsnNumbering, ReadingAMastersFileContinuesEachCellAfterItsHighestSerial) {
  GelSpots* gs = gridded({{10, 10}, {20, 20}, {30, 30}, {150, 150}}, {1, 2, 3, 4});
  ASSERT_NE(gs, nullptr);
  gs->dsn[0] = dsn_make(0, 0, 41);
  gs->dsn[1] = dsn_make(0, 0, 6);
  gs->dsn[3] = dsn_make(1, 1, 3);
  TempDir dir{"dsn_file"};
  const std::string path = dir.path("master.gsp");
  {
    SFB_HandlePtr h(sfb_create(path.c_str(), 0, "new", false, false));
    gsp_write_file(gs, h.get());
    h->mClose();
  }
  GelSpotsPtr back(gsp_create());
  {
    SFB_HandlePtr h(sfb_open(path.c_str(), false, false));
    gsp_read_file(back.get(), h.get(), 0);
  }
  // What loading the file's item does after the read.
  back->mRepairHeader();
  EXPECT_EQ(back->dsn_cell_count[0][0], 41);
  EXPECT_EQ(back->dsn_cell_count[1][1], 3);
  EXPECT_EQ(back->mGetDsnText(2), "()");
  EXPECT_EQ(dsn_format(back->mAssignDsn(2)), std::string("AA42"));
}

TEST_F(DsnNumbering, RestoringASpotMakesItValidAndNotCancelled) {
  GelSpots* gs = gel({{10, 10, GSP_CANCELLED | GSP_LOW_QUALITY}});
  ASSERT_NE(gs, nullptr);
  gs->mRestoreSpot(0);
  EXPECT_EQ(gs->set[0], GSP_VALID | GSP_LOW_QUALITY);
  gs->mRestoreSpot(1);  // past the end: nothing
  EXPECT_EQ(gs->mGetSpotPosition(1).m_x, 0);
}

// Mr rises along y as 10^(y / 1000) kilodaltons, so the row boundary of an
// Mr band edge m lies at 1000 log10 m; pI rises along x as 2 + x / 100, so
// the column boundary of a pI edge p lies at 100 (p - 2).
TEST_F(DsnNumbering, TheGridFromMrAndPiLiesWhereTheValuesPassTheBandEdges) {
  std::vector<Spot> spots;
  for (int k = 0; k < 60; ++k) spots.push_back({float(k * 20 + 5), float(k * 50 + 7)});
  GelSpots* gs = gel(spots, 1300, 3200);
  ASSERT_NE(gs, nullptr);
  for (int i = 0; i < gs->totspots; ++i) {
    gs->Mr[i] = float(std::pow(10.0, gs->ycrd[i] / 1000.0));
    gs->pI[i] = 2 + gs->xcrd[i] / 100;
  }
  // Spots past the outermost pI standards have no pI: they take no part.
  gs->pI[0] = gs->pI[59] = -1;
  dsn_set_grid_from_mr_pi(gs);
  const float* rows = gs->dsn_grid + kDsnRowHalf;
  const float* columns = gs->dsn_grid + kDsnColumnHalf;
  // The first spot's Mr (1.02) lies below 10: the first boundary is Mr 10
  // at y 1000, up to Mr 736 at y 2867; the last spot's Mr (906) does not
  // reach 1000, so lasy closes row 15.
  for (int k = 0; k < 15; ++k) EXPECT_NEAR(rows[k], 1000 * std::log10(kDsnMrGrid[k]), 0.5) << "row " << k;
  EXPECT_EQ(rows[15], gs->lasy);
  // pI of the spots with one runs from 2.25 (x 25) to 13.65 (x 1165):
  // pI 3 .. 12 give boundaries, lasx closes column 15.
  EXPECT_EQ(columns[0], 0) << "pI 2 lies before the first known pI";
  for (int k = 1; k < 15; ++k) EXPECT_NEAR(columns[k], 100 * (kDsnPiGrid[k] - 2), 0.01) << "column " << k;
  EXPECT_EQ(columns[15], gs->lasx);

  int refused = 0;
  for (int i = 0; i < gs->totspots; ++i) gs->bstdpm[i] = float(i);
  EXPECT_GT(dsn_number_spots(gs, &refused), 0);
  EXPECT_EQ(refused, 0);
  // Spots 20 to 22 at (405, 1007), (425, 1057) and (445, 1107): Mr 10.2 to
  // 12.8 (row B, between 10 and 14), pI 6.05 to 6.45 (column G, between
  // 6.0 and 6.5); the later the stronger.
  EXPECT_EQ(dsn_format(gs->dsn[22]), std::string("BG01"));
  EXPECT_EQ(dsn_format(gs->dsn[21]), std::string("BG02"));
  EXPECT_EQ(dsn_format(gs->dsn[20]), std::string("BG03"));
}

TEST_F(DsnNumbering, AGridOfUnknownValuesIsEmptyAndAnOpenLastBandClosesAtTheFrame) {
  GelSpots* gs = gel({{100, 100}, {200, 200}, {300, 300}}, 400, 400);
  ASSERT_NE(gs, nullptr);
  dsn_set_grid_from_mr_pi(gs);
  EXPECT_FALSE(gs->mHasDsnGrid()) << "no Mr, no pI";
  // Mr 12, 20, 30: boundaries at Mr 14 (between the first two) and at Mr
  // 25 (the reference is still the first spot: the second passed an edge),
  // then the frame for row 4 (Mr 34).
  const float mr[] = {12, 20, 30};
  for (int i = 0; i < 3; ++i) gs->Mr[i] = mr[i];
  dsn_set_grid_from_mr_pi(gs);
  const float* rows = gs->dsn_grid + kDsnRowHalf;
  EXPECT_EQ(rows[0], 0);
  EXPECT_NEAR(rows[1], 100 + 100 * std::log10(14.0 / 12) / std::log10(20.0 / 12), 1e-3);
  EXPECT_EQ(rows[2], 0) << "Mr 19 was passed in the same step as 14";
  EXPECT_NEAR(rows[3], 100 + 200 * std::log10(25.0 / 12) / std::log10(30.0 / 12), 1e-3);
  EXPECT_EQ(rows[4], 400);
  for (int k = 5; k < kDsnBands; ++k) EXPECT_EQ(rows[k], kDsnOpenLimit) << k;
}

}  // namespace
