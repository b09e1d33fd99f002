// Spot-cut tables for the tests: one with every stored field set to a value
// of its own (cells with point and box requests and their cuts, plates with
// used wells), and the field-by-field comparison of two tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"

namespace cut_tables {

// rows x columns; cell (r, c) holds values made from r and c, every second
// cell a request with r + c + 1 cuts, and plate 1 (96 wells) and plate 2
// (384 wells) with a well used each.
inline CSpotCutTable sample_table(uint32_t rows = 2, uint32_t columns = 3) {
  // The values differ from field to field where the types allow it, so that two fields swapped on
  // the way through a file show up in the comparison.
  CSpotCutTable table(rows, columns);
  table.m_plateSize = MTP_TYPE_96_WELL;
  table.m_wellSort = MTP_FILL_BY_COLUMNS;
  table.m_tipRadiusMM = 0.75f;
  table.m_poolCuts = false;
  table.m_multipleCuts = true;
  table.m_maxCutsPerSpot = 7;
  table.m_backedGel = true;
  table.m_materialType = 3;
  table.m_currCutRunSerial = 12;
  for (uint32_t c = 0; c < columns; ++c) {
    CSpotCutGelColumn& col = table.m_cols[c];
    // Puts a different nonzero number in each 32-bit half, so a lost or swapped half is noticed:
    // column 0 gets 0x100000003 and column 1 gets 0x20000000A.
    col.m_gspId = int64_t(0x100000000LL * (c + 1) + 7 * c + 3);
    // The low half goes first. Going through uint64_t keeps the shift for the high half free of
    // sign extension.
    col.m_gspId32[0] = uint32_t(uint64_t(col.m_gspId));
    col.m_gspId32[1] = uint32_t(uint64_t(col.m_gspId) >> 32);
    col.m_active = c % 2 == 0;
    col.m_total_quantity = 100.5f + float(c);
  }
  for (uint32_t r = 0; r < rows; ++r) {
    CSpotCutSpotRow& row = table.m_rows[r];
    row.m_masterSpot = int32_t(40 + r);
    row.m_sspnum = int32_t(1101 + r);
    row.m_avg_quantity = 2.25f + float(r);
    row.m_max_avg_ratio = 1.5f + float(r);
    // Keeps the value a valid column index; a table with rows therefore needs at least one column.
    row.m_max_quan_geli = uint16_t(r % columns);
    for (uint32_t c = 0; c < columns; ++c) {
      CSpotCutCell& cell = table.mCell(r, c);
      // Numbers the cells row by row, so the default 2 x 3 table has k from 0 to 5; the choices
      // below depend on it.
      const int k = int(r * columns + c);
      // Cell 1 gets -1 so that a negative spot number is covered as well.
      cell.m_memspot = k == 1 ? -1 : 10 + k;
      // Puts the cell number in the bits from 12 up, beside the flags, so each cell's status
      // differs: k = 3 adds 0x3000.
      cell.m_status = (k % 3 == 0 ? SCT_ACTIVE | SCT_COMPLETED : SCT_ACTIVE | SCT_AUTO_SELECTED) | uint32_t(k) << 12;
      cell.m_quantity = 0.5f + float(k);
      cell.m_quality = 60 + k;
      cell.m_cutRunSerial = k;
      cell.m_cutClock = 1700000000u + uint32_t(k);
      // Even cells keep 0, so both a zero and a set clock occur.
      cell.m_sendAMBClock = k % 2 ? 1700001000u + uint32_t(k) : 0;
      // In the default table cells 0, 2 and 4 get requests, with 1, 3 and 3 cuts; the odd cells
      // cover the case of no request.
      if (k % 2 == 0) {
        // Every stored field of its own, as a file would bring it.
        std::vector<ExcisionStored> cuts;
        // Runs up to and including r + c, so even cell (0, 0) has one cut.
        for (uint32_t i = 0; i <= r + c; ++i)
          cuts.push_back({CRealPoint(float(i) * 10.0f, float(k)), int32_t(1 + (i + k) % 5)});
        // The record below holds only pointers into this string and the cuts, so both must live
        // until sFromRecord has read them.
        std::string spot = "SSP " + std::to_string(1101 + r);
        // Zeroed first, so whichever of the point and box flags is not set below stays 0.
        ExcisionRequestStored stored{};
        // Cells 0 and 4 get a point and cell 2 a box, so the default table holds both kinds.
        if (k % 4 == 0) {
          stored.m_point_defined = 1;
          stored.m_point = CRealPoint(100.25f + float(k), -50.5f);
        } else {
          stored.m_rect_defined = 1;
          stored.m_rect = CRealRect(80.0f, 10.0f, 60.0f, 20.0f + float(k));
        }
        stored.m_plateType = MTP_TYPE_384_WELL;
        stored.m_wellSort = MTP_FILL_BY_ROWS;
        stored.m_tipRadiusMM = 0.5f;
        stored.m_excisions = {cuts.data(), uint32_t(cuts.size()), uint32_t(cuts.size())};
        stored.m_drag_start = CRealPoint(3.0f, 4.0f);
        // True for cell 4 alone, so the flag is seen in both states.
        stored.m_drag_in_progress = k == 4;
        stored.m_requestSerial = 500 + k;
        // One request without a spot number.
        stored.m_spotNumber = k == 2 ? nullptr : spot.data();
        stored.m_spotMr = 42.5f;
        stored.m_spotpI = 6.25f;
        cell.mSetRequest(std::make_unique<CExcisionRequest>(CExcisionRequest::sFromRecord(stored)));
      }
      // Even cells go to plate 1 and odd ones to plate 2, the numbers of the two plates added at
      // the end.
      cell.mSetPlateNumber(uint16_t(1 + k % 2));
      cell.mSetWellNumber(uint16_t(k));
    }
  }
  // The plates differ in size and fill order, so mixing them up shows in either field.
  CMicroTiterPlate one(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS), two(MTP_TYPE_384_WELL, MTP_FILL_BY_COLUMNS);
  one.mSetPlateNumber(1);
  one.mSetBarcode("BC-1");
  one.mSetWellUsed(5);
  two.mSetPlateNumber(2);
  two.mSetName("Second");
  // The last well of a 384-well plate, counting from 0, which tests the far end of the well map.
  two.mSetWellUsed(383);
  two.m_sendToAmbrova = true;
  two.m_lastUploadClock = 1700002000u;
  table.mAddPlate(&one);
  table.mAddPlate(&two);
  return table;
}

// Compares two requests through their stored records, except where a record holds pointers; those
// parts go through the request's own accessors. All checks are EXPECT, so one run reports every
// field that differs.
inline void expect_same_request(const CExcisionRequest& a, const CExcisionRequest& b) {
  const ExcisionRequestStored x = a.mToRecord(), y = b.mToRecord();
  EXPECT_EQ(x.m_point_defined, y.m_point_defined);
  EXPECT_EQ(x.m_point, y.m_point);
  EXPECT_EQ(x.m_rect_defined, y.m_rect_defined);
  EXPECT_EQ(x.m_rect, y.m_rect);
  EXPECT_EQ(x.m_plateType, y.m_plateType);
  EXPECT_EQ(x.m_wellSort, y.m_wellSort);
  EXPECT_EQ(x.m_plate_number, y.m_plate_number);
  EXPECT_EQ(x.m_well_number, y.m_well_number);
  EXPECT_EQ(x.m_tipRadiusMM, y.m_tipRadiusMM);
  // The lists are compared by content; the records' pointers would differ between two equal
  // requests.
  EXPECT_EQ(a.mExcisions(), b.mExcisions());
  EXPECT_EQ(x.m_drag_start, y.m_drag_start);
  EXPECT_EQ(x.m_drag_in_progress, y.m_drag_in_progress);
  EXPECT_EQ(x.m_requestSerial, y.m_requestSerial);
  // Checked apart from the text so that a missing spot number is not taken for an empty one.
  EXPECT_EQ(a.mHasSpotNumber(), b.mHasSpotNumber());
  EXPECT_EQ(a.mGetSpotNumber(), b.mGetSpotNumber());
  EXPECT_EQ(x.m_spotMr, y.m_spotMr);
  EXPECT_EQ(x.m_spotpI, y.m_spotpI);
}

// Every stored field of the two tables, their requests and plates.
inline void expect_same_table(const CSpotCutTable& a, const CSpotCutTable& b) {
  EXPECT_EQ(a.m_id, b.m_id);
  EXPECT_EQ(a.m_plateSize, b.m_plateSize);
  EXPECT_EQ(a.m_wellSort, b.m_wellSort);
  // Floats are compared exactly here and below. The sample's fractions, such as 0.75 and 100.5,
  // are exact in binary, so storing them as floats loses nothing.
  EXPECT_EQ(a.m_tipRadiusMM, b.m_tipRadiusMM);
  EXPECT_EQ(a.m_poolCuts, b.m_poolCuts);
  EXPECT_EQ(a.m_multipleCuts, b.m_multipleCuts);
  EXPECT_EQ(a.m_maxCutsPerSpot, b.m_maxCutsPerSpot);
  EXPECT_EQ(a.m_backedGel, b.m_backedGel);
  EXPECT_EQ(a.m_materialType, b.m_materialType);
  EXPECT_EQ(a.m_currCutRunSerial, b.m_currCutRunSerial);
  // The sizes are asserted, not just expected: the loops run to the first table's counts and index
  // the second with them, so a mismatch must end the function.
  ASSERT_EQ(a.mColumnCount(), b.mColumnCount());
  for (uint32_t c = 0; c < a.mColumnCount(); ++c) {
    // Adds the column to any failure message within this pass of the loop; the rows, cells and
    // plates below do the same, so a failing cell is reported with its row.
    SCOPED_TRACE("column " + std::to_string(c));
    EXPECT_EQ(a.m_cols[c].m_gspId, b.m_cols[c].m_gspId);
    EXPECT_EQ(a.m_cols[c].m_gspId32[0], b.m_cols[c].m_gspId32[0]);
    EXPECT_EQ(a.m_cols[c].m_gspId32[1], b.m_cols[c].m_gspId32[1]);
    EXPECT_EQ(a.m_cols[c].m_active, b.m_cols[c].m_active);
    EXPECT_EQ(a.m_cols[c].m_total_quantity, b.m_cols[c].m_total_quantity);
  }
  ASSERT_EQ(a.mRowCount(), b.mRowCount());
  for (uint32_t r = 0; r < a.mRowCount(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(a.m_rows[r].m_masterSpot, b.m_rows[r].m_masterSpot);
    EXPECT_EQ(a.m_rows[r].m_sspnum, b.m_rows[r].m_sspnum);
    EXPECT_EQ(a.m_rows[r].m_avg_quantity, b.m_rows[r].m_avg_quantity);
    EXPECT_EQ(a.m_rows[r].m_max_avg_ratio, b.m_rows[r].m_max_avg_ratio);
    EXPECT_EQ(a.m_rows[r].m_max_quan_geli, b.m_rows[r].m_max_quan_geli);
    ASSERT_EQ(a.m_rows[r].mCellCount(), b.m_rows[r].mCellCount());
    for (uint32_t c = 0; c < a.m_rows[r].mCellCount(); ++c) {
      SCOPED_TRACE("cell " + std::to_string(c));
      const CSpotCutCell &x = a.mCell(r, c), &y = b.mCell(r, c);
      EXPECT_EQ(x.m_memspot, y.m_memspot);
      EXPECT_EQ(x.m_status, y.m_status);
      EXPECT_EQ(x.m_quantity, y.m_quantity);
      EXPECT_EQ(x.m_quality, y.m_quality);
      EXPECT_EQ(x.m_cutRunSerial, y.m_cutRunSerial);
      EXPECT_EQ(x.m_cutClock, y.m_cutClock);
      EXPECT_EQ(x.m_sendAMBClock, y.m_sendAMBClock);
      EXPECT_EQ(x.m_mtp_number, y.m_mtp_number);
      EXPECT_EQ(x.m_well_number, y.m_well_number);
      // Both cells must have a request or both lack one, since the next line tests only the first
      // before dereferencing both.
      ASSERT_EQ(x.mGetRequest() != nullptr, y.mGetRequest() != nullptr);
      if (x.mGetRequest()) expect_same_request(*x.mGetRequest(), *y.mGetRequest());
    }
  }
  ASSERT_EQ(a.mPlates().size(), b.mPlates().size());
  for (std::size_t p = 0; p < a.mPlates().size(); ++p) {
    SCOPED_TRACE("plate " + std::to_string(p));
    const CMicroTiterPlate &x = a.mPlates()[p], &y = b.mPlates()[p];
    // The plates' own equality is tested along with single fields, so a failure also shows which
    // of those fields differs.
    EXPECT_TRUE(x.mEquals(y));
    EXPECT_EQ(x.mId(), y.mId());
    EXPECT_EQ(x.mGetPlateNumber(), y.mGetPlateNumber());
    EXPECT_EQ(x.mGetType(), y.mGetType());
    EXPECT_EQ(x.mGetFillOrder(), y.mGetFillOrder());
    EXPECT_EQ(x.m_lastUploadClock, y.m_lastUploadClock);
    // The well maps must be equally long before they are compared well by well; the well's number
    // is printed with a mismatch.
    ASSERT_EQ(x.mWellMapLength(), y.mWellMapLength());
    for (uint32_t w = 0; w < x.mWellMapLength(); ++w) EXPECT_EQ(x.mIsWellUsed(int(w)), y.mIsWellUsed(int(w))) << w;
  }
}

}  // namespace cut_tables
