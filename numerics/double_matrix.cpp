/*
 * Holds vectors and matrices of doubles in reference-counted blocks, so that a matrix laid over a
 * vector, or a vector taken from a matrix, uses the same elements without copying. A matrix is one
 * row-major block plus a block of row pointers into it, and mShape sets both together with the
 * dimensions. Storage made without a fill value is uninitialised and must be written before it is
 * read. The deep copies and the transpose allocate their own storage.
 */
#include "numerics/double_matrix.h"

#include <algorithm>
#include <cstddef>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Widened before multiplying, since 50000 x 50000 overflows an int. Callers clamp negative sizes
// to 0 first; converted directly they would become huge.
std::size_t element_count(int rows, int columns) {
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
}

}  // namespace

CDoubleVector::CDoubleVector(int length) {
  if (length <= 0) return;
  m_data = std::make_shared_for_overwrite<double[]>(static_cast<std::size_t>(length));
  m_length = length;
}

// A length of 0 or less leaves no block, hence the test before filling.
CDoubleVector::CDoubleVector(int length, double fill) : CDoubleVector(length) {
  if (m_data) std::fill_n(m_data.get(), static_cast<std::size_t>(m_length), fill);
}

CDoubleVector CDoubleVector::mDeepCopy() const {
  CDoubleVector copy(m_length);
  if (m_data) std::copy_n(m_data.get(), static_cast<std::size_t>(m_length), copy.m_data.get());
  return copy;
}

void CDoubleMatrix::mShape(std::shared_ptr<double[]> data, int rows, int columns) {
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  // A matrix with rows but no columns keeps its row count and gets null row pointers; 3 x 0 is
  // still 3 rows.
  if (element_count(rows, columns) == 0) data.reset();
  // The row block is owned before the fields are set: a failure here frees
  // the data block (when this matrix made it) and leaves the matrix empty.
  std::shared_ptr<double*[]> rowPointers;
  if (rows > 0) {
    rowPointers = std::make_shared_for_overwrite<double*[]>(static_cast<std::size_t>(rows));
    // Row r starts r * columns elements into the block, so row 2 of a 3 x 4 matrix starts at
    // element 8.
    for (int r = 0; r < rows; ++r)
      rowPointers[r] = data ? data.get() + element_count(r, columns) : nullptr;
  }
  // From here on nothing can throw, so the pointers and the dimensions change together.
  m_data = std::move(data);
  m_rowPointers = std::move(rowPointers);
  m_rows = rows;
  m_columns = columns;
}

CDoubleMatrix::CDoubleMatrix(int rows, int columns) {
  const std::size_t cells = element_count(std::max(rows, 0), std::max(columns, 0));
  std::shared_ptr<double[]> data;
  if (cells > 0) data = std::make_shared_for_overwrite<double[]>(cells);
  mShape(std::move(data), rows, columns);
}

CDoubleMatrix::CDoubleMatrix(int rows, int columns, double fill) : CDoubleMatrix(rows, columns) {
  if (m_data) std::fill_n(m_data.get(), element_count(m_rows, m_columns), fill);
}

// Shares the vector's block, so writes through either are seen by both. The vector may be longer
// than needed: 2 x 3 over 10 elements uses the first 6.
CDoubleMatrix::CDoubleMatrix(const CDoubleVector& data, int rows, int columns) {
  if (element_count(std::max(rows, 0), std::max(columns, 0)) > static_cast<std::size_t>(data.mLength()))
    throw std::length_error("a matrix of " + std::to_string(rows) + " x " + std::to_string(columns) +
                            " over a vector of " + std::to_string(data.mLength()));
  mShape(data.m_data, rows, columns);
}

void CDoubleMatrix::mReshapeForOverwrite(int rows, int columns) {
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  // The storage is reused only when the shape fits and nobody else holds either block; otherwise
  // the coming overwrite would show through in the other holders. In the other case the old
  // storage is let go before the new is allocated, which keeps the peak memory down.
  if (m_data && m_rows == rows && m_columns == columns && m_data.use_count() == 1 &&
      m_rowPointers.use_count() == 1)
    return;
  *this = CDoubleMatrix();
  *this = CDoubleMatrix(rows, columns);
}

// The vector shares the matrix's block in row order and keeps it alive after the matrix is gone.
CDoubleVector CDoubleMatrix::mDataVector() const {
  CDoubleVector v;
  if (!m_data) return v;
  const std::size_t cells = element_count(m_rows, m_columns);
  // A vector counts its elements in an int.
  if (cells > static_cast<std::size_t>(INT_MAX))
    throw std::length_error("a vector of " + std::to_string(cells) + " elements");
  v.m_data = m_data;
  v.m_length = static_cast<int>(cells);
  return v;
}

// Built from the dimensions, so an empty shape such as 3 x 0 is preserved too.
CDoubleMatrix CDoubleMatrix::mDeepCopy() const {
  CDoubleMatrix copy(m_rows, m_columns);
  if (m_data) std::copy_n(m_data.get(), element_count(m_rows, m_columns), copy.m_data.get());
  return copy;
}

// Writes into a new matrix, so the source stays as it is: element (0, 2) of a 2 x 3 matrix goes to
// (2, 0) of a 3 x 2 one. Without elements only the dimensions are swapped.
CDoubleMatrix CDoubleMatrix::mTranspose() const {
  CDoubleMatrix result(m_columns, m_rows);
  if (!m_data) return result;
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c) result[c][r] = (*this)[r][c];
  return result;
}
