// The well index of the cut tables.
#include "reports/experiment/cut_tables_source.h"

#include <algorithm>

const CutCell* CutTable::mCell(int row, int column) const {
  const std::size_t columns = m_columnGels.size();
  if (row < 0 || column < 0 || std::size_t(row) >= m_rowSpots.size() || std::size_t(column) >= columns) return nullptr;
  const std::size_t at = std::size_t(row) * columns + std::size_t(column);
  return at < m_cells.size() ? &m_cells[at] : nullptr;
}

const std::vector<std::pair<int, int>>& CutTable::mFindCutsInWell(int plate, int well) const {
  // One pass over the cells, in row and column order, instead of one per well.
  if (!indexed_) {
    const int rows = int(m_rowSpots.size()), columns = int(m_columnGels.size());
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        if (const CutCell* cell = mCell(r, c); cell && cell->m_exists)
          index_[{cell->m_plate, cell->m_well}].push_back({r, c});
    indexed_ = true;
  }
  static const std::vector<std::pair<int, int>> none;
  auto found = index_.find({plate, well});
  return found == index_.end() ? none : found->second;
}
