// The cut tables of an experiment as the exports read them: for each
// analysis set whose spots a spot cutter excised, the table of which master
// spot was cut from which gel into which well of which microtiter plate.
// The excision planner implements CutTableSource; until it does, the
// default answers that there are no cut tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MatchSet;

// Plate types.
enum : int32_t { CUT_PLATE_96_WELL = 1, CUT_PLATE_384_WELL = 2, CUT_PLATE_96_TUBE_RACK = 3 };
// Fill orders: row by row, or column by column.
enum : int32_t { CUT_FILL_BY_ROWS = 0, CUT_FILL_BY_COLUMNS = 1 };

// The plate texts hold at most these many characters.
constexpr std::size_t kCutPlateNameChars = 61;
constexpr std::size_t kCutPlateBarcodeChars = 25;

class CutPlate {
 public:
  int64_t m_id = 0;
  int16_t m_number = 0;
  std::string m_name;     // at most 61 characters
  std::string m_barcode;  // at most 25 characters
  int32_t m_type = CUT_PLATE_96_WELL;
  int32_t m_fillOrder = CUT_FILL_BY_ROWS;
  std::vector<bool> m_used;  // by well index

  int mGetRowCount() const { return m_type == CUT_PLATE_384_WELL ? 16 : 8; }
  int mGetColumnCount() const { return m_type == CUT_PLATE_384_WELL ? 24 : 12; }
  int mGetWellCount() const { return mGetRowCount() * mGetColumnCount(); }
  bool mIsWellUsed(int well) const { return well >= 0 && std::size_t(well) < m_used.size() && m_used[std::size_t(well)]; }
  int mCountUsedWells() const;
  // Row and column from 0 by the type and the fill order.
  int mGetWellRow(int well) const;
  int mGetWellColumn(int well) const;
};

struct CutPosition {
  float x = 0, y = 0;
};

class CutCell {
 public:
  bool m_exists = false;
  int16_t m_plate = 0;  // the plate's number
  int32_t m_well = -1;
  uint32_t m_cutTime = 0;  // seconds since 1970, 0 none
  bool m_hasRecord = false;
  std::vector<CutPosition> m_cuts;
  float m_radius = 0;
};

class CutTable {
 public:
  // One row per cut master spot, one column per gel (its gel spots id).
  std::vector<int32_t> m_rowSpots;
  std::vector<int64_t> m_columnGels;
  std::vector<CutCell> m_cells;  // rows x columns, row by row
  std::vector<CutPlate> m_plates;

  const CutCell* mCell(int row, int column) const;
  int mGetCellCutCount(const CutCell& cell) const { return cell.m_hasRecord ? int(cell.m_cuts.size()) : 0; }
  // The (row, column) pairs of the cells cut into the well, rows in order
  // and columns in order within a row. The cells are indexed by plate and
  // well on the first call.
  const std::vector<std::pair<int, int>>& mFindCutsInWell(int plate, int well) const;

 private:
  mutable bool indexed_ = false;
  mutable std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> index_;
};

class CutTableSource {
 public:
  virtual ~CutTableSource() = default;
  // Whether some analysis set with cut spots has a cut table file.
  virtual bool mHasCutTables(MatchSet* /*experiment*/) { return false; }
  // The names of the analysis sets holding spots cut in some member.
  virtual std::vector<std::string> mGetExcisedSetNames(MatchSet* /*experiment*/) { return {}; }
  // The table of the set's ".cut" file beside the experiment; null when
  // the file is missing or cannot be read.
  virtual std::unique_ptr<CutTable> mReadTable(MatchSet* /*experiment*/, const std::string& /*setName*/) {
    return nullptr;
  }
};
