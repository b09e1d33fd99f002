#include "numerics/double_matrix.h"

#include <algorithm>
#include <cstddef>
#include <utility>

CDoubleMatrix::CDoubleMatrix(int rows, int columns) {
  if (rows <= 0 || columns <= 0) return;
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  // Both blocks are owned before the fields are set: a failure in the second
  // frees the first and leaves this matrix empty.
  auto data = std::make_shared_for_overwrite<double[]>(cells);
  auto rowPointers = std::make_shared_for_overwrite<double*[]>(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    rowPointers[r] = data.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
  m_data = std::move(data);
  m_rowPointers = std::move(rowPointers);
  m_rows = rows;
  m_columns = columns;
}

CDoubleMatrix::CDoubleMatrix(int rows, int columns, double fill) : CDoubleMatrix(rows, columns) {
  if (m_data) std::fill_n(m_data.get(), static_cast<std::size_t>(m_rows) * m_columns, fill);
}

CDoubleMatrix CDoubleMatrix::mDeepCopy() const {
  CDoubleMatrix copy(m_rows, m_columns);
  if (m_data)
    std::copy_n(m_data.get(), static_cast<std::size_t>(m_rows) * m_columns, copy.m_data.get());
  return copy;
}

CDoubleMatrix CDoubleMatrix::mTranspose() const {
  CDoubleMatrix result(m_columns, m_rows);
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c) result[c][r] = (*this)[r][c];
  return result;
}
