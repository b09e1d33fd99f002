// A spot-cut table file read from whatever bytes: a table that reads has one
// cell per column in every row, at least one row and one column, cut points
// that are somewhere and plates whose wells fit their type; written back, it
// reads as the same table.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "foundation/exceptions.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Reads a cut table from a scratch file, checks its shape, runs its counting methods and then
// tests that writing loses nothing. The shape checks come first, since the later steps walk the
// table by its row and column counts. The round trip uses a table of its own, read anew from the
// input. Equality is decided from the top down: sameTable compares the counts, columns, rows and
// plates and calls sameCell for the cells, which in turn compares the cut requests and uses
// sameBits for their points.
template <typename T>
bool sameBits(const T& a, const T& b) {
  // Comparing bytes lets a NaN equal itself, which == would not, and tells 0.0 from -0.0.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameCell(const CSpotCutCell& a, const CSpotCutCell& b) {
  if (a.m_memspot != b.m_memspot || a.m_status != b.m_status || !sameBits(a.m_quantity, b.m_quantity) ||
      a.m_quality != b.m_quality || a.m_cutRunSerial != b.m_cutRunSerial || a.m_cutClock != b.m_cutClock ||
      a.m_sendAMBClock != b.m_sendAMBClock || a.m_mtp_number != b.m_mtp_number ||
      a.m_well_number != b.m_well_number)
    return false;
  const CExcisionRequest *x = a.mGetRequest(), *y = b.mGetRequest();
  // With at least one request absent, the pointers are equal only if both are null, so a request
  // that was lost or gained makes the cells differ.
  if (!x || !y) return x == y;
  if (x->mExcisions().size() != y->mExcisions().size() || x->mHasSpotNumber() != y->mHasSpotNumber() ||
      x->mGetSpotNumber() != y->mGetSpotNumber() || x->mGetPlateNumber() != y->mGetPlateNumber() ||
      x->mGetWellNumber() != y->mGetWellNumber() || !sameBits(x->mGetTipRadius(), y->mGetTipRadius()))
    return false;
  for (std::size_t i = 0; i < x->mExcisions().size(); ++i)
    if (!sameBits(x->mExcisions()[i].m_point, y->mExcisions()[i].m_point) ||
        x->mExcisions()[i].m_status != y->mExcisions()[i].m_status)
      return false;
  return true;
}

bool sameTable(const CSpotCutTable& a, const CSpotCutTable& b) {
  // The counts must agree before anything is indexed, as the loops below use the bounds of a for
  // both tables.
  if (a.m_id != b.m_id || a.mRowCount() != b.mRowCount() || a.mColumnCount() != b.mColumnCount() ||
      a.mPlates().size() != b.mPlates().size() || a.m_maxCutsPerSpot != b.m_maxCutsPerSpot ||
      a.m_currCutRunSerial != b.m_currCutRunSerial)
    return false;
  for (uint32_t c = 0; c < a.mColumnCount(); ++c)
    if (a.m_cols[c].m_gspId != b.m_cols[c].m_gspId) return false;
  for (uint32_t r = 0; r < a.mRowCount(); ++r) {
    if (a.m_rows[r].m_masterSpot != b.m_rows[r].m_masterSpot) return false;
    for (uint32_t c = 0; c < a.mColumnCount(); ++c)
      if (!sameCell(a.mCell(r, c), b.mCell(r, c))) return false;
  }
  for (std::size_t p = 0; p < a.mPlates().size(); ++p) {
    const CMicroTiterPlate &x = a.mPlates()[p], &y = b.mPlates()[p];
    if (!x.mEquals(y) || x.mId() != y.mId() || x.mCountUsedWells() != y.mCountUsedWells()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeInput("table.cut", data, size);
  std::unique_ptr<CSpotCutTable> table;
  try {
    table = CSpotCutTableIO(path).mReadTable(false);
  } catch (const CTLException&) {
    return 0;
  }
  if (table->mRowCount() < 1 || table->mColumnCount() < 1) fuzz::fail("a table without rows or columns");
  for (const CSpotCutSpotRow& row : table->m_rows) {
    // Besides being a check of its own, this makes it valid for sameTable to ask for any cell by
    // row and column.
    if (row.mCellCount() != table->mColumnCount()) fuzz::fail("a row without a cell for every column");
    for (const CSpotCutCell& cell : row.m_cells)
      if (const CExcisionRequest* request = cell.mGetRequest())
        for (const CExcision& cut : request->mExcisions())
          if (!std::isfinite(cut.m_point.m_x) || !std::isfinite(cut.m_point.m_y)) fuzz::fail("a cut nowhere");
  }
  for (const CMicroTiterPlate& plate : table->mPlates()) {
    // A length of 0 is accepted as a plate without a map; otherwise there must be one entry per
    // well, so a plate of 96 wells has a length of 0 or 96.
    const uint32_t length = plate.mWellMapLength();
    if (length != 0 && length != uint32_t(plate.mGetWellCount())) fuzz::fail("a well map that does not fit");
    (void)plate.mCountUsedWells();
  }
  // Counts and look-ups run over every cell.
  (void)table->mCountWellsNeeded();
  (void)table->mLargestWellLoad();
  (void)table->mCountExcisions();
  table->mComputeQuantities(true);

  const std::string again = fuzz::scratchDir() + "/again.cut";
  std::remove(again.c_str());
  // The input is read a second time because the first table has been through mComputeQuantities,
  // and sameCell compares quantities to the bit. The same file was accepted above, so this read
  // stands outside the handler, and an exception from here on ends the run.
  std::unique_ptr<CSpotCutTable> read = CSpotCutTableIO(path).mReadTable(false);
  CSpotCutTableIO(again).mWriteTable(*read);
  std::unique_ptr<CSpotCutTable> back = CSpotCutTableIO(again).mReadTable(false);
  if (!sameTable(*read, *back)) fuzz::fail("a table written back reads otherwise");
  return 0;
}
