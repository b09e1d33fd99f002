// A matrix of doubles whose copies share storage. The data block and the row
// pointers are separate blocks with their own share counts, so a row-pointer
// view and the data can outlive each other's owners; mDeepCopy gives a private
// matrix of the same shape.
#pragma once
#include <cassert>
#include <memory>

class CDoubleMatrix {
 public:
  CDoubleMatrix() = default;
  // Uninitialised elements; rows or columns <= 0 give an empty matrix. An
  // allocation that fails throws std::bad_alloc and leaves nothing behind.
  CDoubleMatrix(int rows, int columns);
  CDoubleMatrix(int rows, int columns, double fill);
  // Copies share both blocks; the last owner frees them.
  CDoubleMatrix(const CDoubleMatrix& other) = default;
  CDoubleMatrix& operator=(const CDoubleMatrix& other) = default;
  ~CDoubleMatrix() = default;

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  bool mIsEmpty() const { return m_data == nullptr; }

  double* operator[](int row) {
    assert(row >= 0 && row < m_rows);
    return m_rowPointers[row];
  }
  const double* operator[](int row) const {
    assert(row >= 0 && row < m_rows);
    return m_rowPointers[row];
  }

  CDoubleMatrix mDeepCopy() const;
  CDoubleMatrix mTranspose() const;

 private:
  int m_rows = 0;
  int m_columns = 0;
  std::shared_ptr<double[]> m_data;
  std::shared_ptr<double*[]> m_rowPointers;
};
