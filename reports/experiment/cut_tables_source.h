// The cut tables of an experiment as the exports read them: for each
// analysis set whose spots a spot cutter excised, the table of which master
// spot was cut from which gel into which well of which microtiter plate.
// The excision planner implements CutTableSource; until it does, the
// default answers that there are no cut tables.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/micro_titer_plate.h"

class MatchSet;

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
  std::vector<CMicroTiterPlate> m_plates;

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
