#include "numerics/double_matrix.h"

#include <algorithm>
#include <cstring>

CDoubleMatrix::CDoubleMatrix(int rows, int columns) {
  if (rows <= 0 || columns <= 0) return;
  m_rows = rows;
  m_columns = columns;
  m_data = new double[static_cast<long>(rows) * columns];
  m_dataCount = new int(1);
  m_rowPointers = new double*[rows];
  m_rowCount = new int(1);
  for (int r = 0; r < rows; ++r) m_rowPointers[r] = m_data + static_cast<long>(r) * columns;
}

CDoubleMatrix::CDoubleMatrix(int rows, int columns, double fill) : CDoubleMatrix(rows, columns) {
  if (m_data) std::fill(m_data, m_data + static_cast<long>(m_rows) * m_columns, fill);
}

CDoubleMatrix::CDoubleMatrix(const CDoubleMatrix& other)
    : m_rows(other.m_rows),
      m_columns(other.m_columns),
      m_data(other.m_data),
      m_dataCount(other.m_dataCount),
      m_rowPointers(other.m_rowPointers),
      m_rowCount(other.m_rowCount) {
  if (m_dataCount) ++*m_dataCount;
  if (m_rowCount) ++*m_rowCount;
}

CDoubleMatrix& CDoubleMatrix::operator=(const CDoubleMatrix& other) {
  if (this == &other) return *this;
  // Raise the other's counts first so assigning a matrix to one of its own
  // sharers never frees the blocks in between.
  if (other.m_dataCount) ++*other.m_dataCount;
  if (other.m_rowCount) ++*other.m_rowCount;
  mRelease();
  m_rows = other.m_rows;
  m_columns = other.m_columns;
  m_data = other.m_data;
  m_dataCount = other.m_dataCount;
  m_rowPointers = other.m_rowPointers;
  m_rowCount = other.m_rowCount;
  return *this;
}

CDoubleMatrix::~CDoubleMatrix() { mRelease(); }

void CDoubleMatrix::mRelease() {
  if (m_dataCount && --*m_dataCount == 0) {
    delete[] m_data;
    delete m_dataCount;
  }
  if (m_rowCount && --*m_rowCount == 0) {
    delete[] m_rowPointers;
    delete m_rowCount;
  }
  m_data = nullptr;
  m_dataCount = nullptr;
  m_rowPointers = nullptr;
  m_rowCount = nullptr;
  m_rows = m_columns = 0;
}

CDoubleMatrix CDoubleMatrix::mDeepCopy() const {
  CDoubleMatrix copy(m_rows, m_columns);
  if (m_data) std::memcpy(copy.m_data, m_data, sizeof(double) * m_rows * m_columns);
  return copy;
}

CDoubleMatrix CDoubleMatrix::mTranspose() const {
  CDoubleMatrix result(m_columns, m_rows);
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c) result[c][r] = (*this)[r][c];
  return result;
}
