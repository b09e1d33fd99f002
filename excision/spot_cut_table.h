// The plan and the record of one excision job: one row per spot of an
// analysis set (a master spot), one column per member gel, and in each cell
// what is known about that spot on that gel: whether it is matched there,
// its quantity, whether it is chosen for cutting, the plate and well its cut
// goes into, and its cut request. The table also keeps the plates its cuts
// fill. Stored per analysis set as "<set>.cut" (spot_cut_table_file.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"

class GelImage;
class GelSpots;
class MatchSet;

// Cell status bits (m_status).
constexpr uint32_t SCT_ACTIVE = 0x001;  // the spot is matched on this gel
constexpr uint32_t SCT_SELECTED = 0x010;  // chosen by the user
constexpr uint32_t SCT_AUTO_SELECTED = 0x020;
constexpr uint32_t SCT_CANCELLED = 0x040;  // a cut not made, cancelled by the user
constexpr uint32_t SCT_DESELECTED = 0x080;  // excluded by the user
constexpr uint32_t SCT_RECUT = 0x100;
constexpr uint32_t SCT_IN_PROGRESS = 0x200;
constexpr uint32_t SCT_COMPLETED = 0x400;
constexpr uint32_t SCT_OFF_STAGE = 0x800;  // its cut lies outside the cutter's gel area
// A planned cut, a performed one, any cell of a cut list.
constexpr uint32_t kSctPlannedMask = SCT_SELECTED | SCT_AUTO_SELECTED | SCT_RECUT;
constexpr uint32_t kSctPerformedMask = SCT_IN_PROGRESS | SCT_COMPLETED;
constexpr uint32_t kSctCutListMask = kSctPlannedMask | kSctPerformedMask;
// What a choice of the cell's gel clears: the choices and their undoing.
constexpr uint32_t kSctChoiceMask = kSctPlannedMask | SCT_CANCELLED | SCT_DESELECTED;
constexpr uint32_t kSctAllBits = 0xFFF;

// The defaults of a new table.
constexpr uint16_t kSctDefaultMaxCutsPerSpot = 3;
constexpr int32_t kSctDefaultMaterialType = 1;

class CSpotCutCell {
 public:
  CSpotCutCell() = default;
  CSpotCutCell(const CSpotCutCell& other);
  CSpotCutCell& operator=(const CSpotCutCell& other);
  CSpotCutCell(CSpotCutCell&&) noexcept = default;
  CSpotCutCell& operator=(CSpotCutCell&&) noexcept = default;
  ~CSpotCutCell();

  CExcisionRequest* mGetRequest() const { return m_excsReq.get(); }
  // Replaces (and frees) the request.
  void mSetRequest(std::unique_ptr<CExcisionRequest> request);
  // The cell's and its request's plate and well.
  void mSetPlateNumber(uint16_t n);
  void mSetWellNumber(uint16_t n);
  // The next three leave a cell without a request as it is.
  void mSetTipRadius(float radiusMM);
  void mReplanCuts(bool multiple, int maxCuts);
  int mGetCutCount() const;

  int32_t m_memspot = -1;
  uint32_t m_status = 0;
  float m_quantity = 0;
  int32_t m_quality = 0;
  int32_t m_cutRunSerial = 0;
  uint32_t m_cutClock = 0;     // seconds since 1970; 0 when not cut
  uint32_t m_sendAMBClock = 0;  // sent to the identification service; 0 not
  uint16_t m_mtp_number = 0;   // 0 while no well is assigned
  uint16_t m_well_number = 0;

 private:
  std::unique_ptr<CExcisionRequest> m_excsReq;
};

class CSpotCutSpotRow {
 public:
  // n cells; 0 throws CTLException "HA".
  void mAllocateCells(uint32_t n);
  uint32_t mCellCount() const { return uint32_t(m_cells.size()); }
  // The first cell whose status shares a bit with mask, or null.
  CSpotCutCell* mFindCellWithStatus(uint32_t mask);

  std::vector<CSpotCutCell> m_cells;
  int32_t m_masterSpot = 0;
  int32_t m_sspnum = 0;
  float m_avg_quantity = 0;
  float m_max_avg_ratio = 0;
  uint16_t m_max_quan_geli = 0;
};

class CSpotCutGelColumn {
 public:
  // The older two-word form of m_gspId: low word first.
  uint32_t m_gspId32[2] = {};
  int64_t m_gspId = 0;
  bool m_active = false;
  float m_total_quantity = 0;
  // Found when the table is linked to its experiment; not stored.
  uint16_t m_memberNumber = 0;
  GelSpots* m_gelSpots = nullptr;
  GelImage* m_gelImage = nullptr;
};

class CSpotCutTable {
 public:
  // The defaults and no rows or columns: the table a file is read into.
  CSpotCutTable();
  // rows x columns empty cells; 0 rows or columns throw CTLException "HA".
  CSpotCutTable(uint32_t rows, uint32_t columns);

  uint32_t mRowCount() const { return uint32_t(m_rows.size()); }
  uint32_t mColumnCount() const { return uint32_t(m_cols.size()); }
  CSpotCutCell& mCell(uint32_t row, uint32_t column) { return m_rows.at(row).m_cells.at(column); }
  const CSpotCutCell& mCell(uint32_t row, uint32_t column) const { return m_rows.at(row).m_cells.at(column); }

  // ---- statistics and selection ----
  // Per row the mean, the largest value and its column; per column the sum.
  // A cell counts its quantity when Active (times its quality when
  // weighted). A row whose sum is 0 gets the ratio 0.
  void mComputeQuantities(bool weighted);
  void mClearSelection();
  // On: every Active cell of the column becomes Auto-selected; every other
  // cell of the column (every cell when off) loses its choices.
  void mSelectGel(uint32_t column, bool on);
  // Picks one gel per spot, preferring few gels: nothing for a ratio below
  // 1 (or not a number).
  void mAutoSelectGels(float ratio, bool weighted);
  void mSortRowsBySsp();

  // ---- counts ----
  int mCountPlannedCuts() const;
  int mCountPerformedCuts() const;
  int mCountPlannedCutsInGel(uint32_t column) const;
  int mCountPerformedCutsInGel(uint32_t column) const;
  int mCountPendingWithWell() const;
  int mCountManualChanges() const;
  int mCountSelectedGels() const;
  int mCountExcisions() const;
  int mCountWellsNeeded() const;
  int mLargestWellLoad() const;
  bool mHasMultiGelSpots() const;

  // ---- lookups ----
  // m_id as signed decimal text.
  std::string mGetIdText() const { return std::to_string(m_id); }
  // The first row of the master spot; 0 (the first row) when none.
  uint32_t mFindRowOfSpot(int32_t masterSpot) const;
  int mGetCellCutCount(uint32_t row, uint32_t column) const { return mCell(row, column).mGetCutCount(); }
  // When the run of that serial cut: the first performed cell's clock,
  // columns in order and rows within each; 0 when none.
  uint32_t mGetRunDate(int32_t serial) const;
  // The column gel's item name; "unknown" without gel spots or gel image.
  std::string mGetColumnName(uint32_t column) const;
  // The (row, column) pairs of the cells put into that well, rows in order
  // and columns in order within a row.
  std::vector<std::pair<uint32_t, uint32_t>> mFindCellsInWell(uint16_t plate, uint16_t well) const;

  // ---- plates ----
  // By the low 16 bits of the number; null for 0.
  CMicroTiterPlate* mFindPlate(int number);
  CMicroTiterPlate* mFindPlateByName(const std::string& name);
  const std::vector<CMicroTiterPlate>& mPlates() const { return m_plates; }
  std::vector<CMicroTiterPlate>& mPlates() { return m_plates; }
  // Appends a copy; one numbered 0 takes the new plate count as its number.
  void mAddPlate(const CMicroTiterPlate* plate);
  void mRemoveEmptyPlates();
  // New identifiers for plates without one; true when any plate changed.
  bool mAssignPlateIds();

  // ---- the experiment ----
  // Finds each column's member by its gel spots id (rebuilt from the
  // two-word form when 0) and refreshes the rows' spot numbers.
  void mLinkToExperiment(MatchSet* experiment);
  // The cells of the other table's row whose status shares a bit with mask
  // replace this row's cells of the same gels.
  void mCopyCells(uint32_t row, const CSpotCutTable& other, uint32_t otherRow, uint32_t mask);
  // Columns whose id is an old id of a pair take its new id (the first pair
  // wins); modified when one did.
  void mRemapGelIds(const std::vector<std::pair<int64_t, int64_t>>& pairs);

  bool mIsModified() const { return m_modified; }
  void mSetModified(bool modified) { m_modified = modified; }

  int64_t m_id = 0;
  std::vector<CSpotCutSpotRow> m_rows;
  std::vector<CSpotCutGelColumn> m_cols;
  int32_t m_plateSize = MTP_TYPE_UNKNOWN;
  int32_t m_wellSort = 0;
  float m_tipRadiusMM = 0;
  bool m_poolCuts = true;
  bool m_multipleCuts = true;
  uint16_t m_maxCutsPerSpot = kSctDefaultMaxCutsPerSpot;
  bool m_backedGel = false;
  int32_t m_materialType = kSctDefaultMaterialType;
  std::vector<CMicroTiterPlate> m_plates;
  int32_t m_currCutRunSerial = 0;

 private:
  // A cell's value in the statistics.
  static float mCellValue(const CSpotCutCell& cell, bool weighted);
  void mAutoSelectCell(uint32_t row, uint32_t column);
  template <typename Test>
  int mCountCells(Test test) const;

  bool m_modified = false;
};

// The texts of the status bits that mask lets through, each after a blank,
// in the order Active, Selected, Auto-selected, Deselected, Re-cut,
// In progress, Off stage, Completed, Cancelled.
std::string spot_cut_status_text(uint32_t status, uint32_t mask);
// The colour tag of the first of those bits, in the order Cancelled,
// Off stage, Completed, In progress, a planned cut, Active.
int spot_cut_status_colour(uint32_t status, uint32_t mask);
