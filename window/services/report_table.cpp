/*
 * Stores the table's cells row after row in one vector, with separate vectors for the headers.
 * Sizes are fixed at construction, and each access checks its indices against them.
 */
#include "window/services/report_table.h"

#include <cstddef>

// Negative sizes become 0 before they size the vectors; this relies on rows_ and columns_ being
// declared first.
ReportTable::ReportTable(int rows, int columns)
    : rows_(rows < 0 ? 0 : rows),
      columns_(columns < 0 ? 0 : columns),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_)),
      column_headers_(static_cast<std::size_t>(columns_)),
      row_headers_(static_cast<std::size_t>(rows_)) {}

void ReportTable::mSetCell(int row, int column, const std::string& text) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  // With 3 columns, row 2 and column 1 land at index 2 * 3 + 1 = 7.
  cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)] = text;
}

void ReportTable::mSetColumnHeader(int column, const std::string& text) {
  if (column >= 0 && column < columns_) column_headers_[static_cast<std::size_t>(column)] = text;
}

void ReportTable::mSetRowHeader(int row, const std::string& text) {
  if (row >= 0 && row < rows_) row_headers_[static_cast<std::size_t>(row)] = text;
}

const std::string& ReportTable::mCell(int row, int column) const {
  // Static, so the reference returned for an outside cell stays valid after the call.
  static const std::string empty;
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return empty;
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
}

std::string ReportTable::mGetColumnHeader(int column) const {
  return column >= 0 && column < columns_ ? column_headers_[static_cast<std::size_t>(column)] : std::string();
}

std::string ReportTable::mGetRowHeader(int row) const {
  return row >= 0 && row < rows_ ? row_headers_[static_cast<std::size_t>(row)] : std::string();
}
