// A matrix and a vector of doubles whose copies share storage. The data
// block and the row pointers of a matrix are separate blocks with their own
// share counts, so a row-pointer view and the data can outlive each other's
// owners; a vector is a data block of the same kind, and can be the very
// block of a matrix (mDataVector) or give one (the matrix constructor over a
// vector). mDeepCopy gives a private copy of the same shape.
#pragma once
#include <cassert>
#include <memory>

class CDoubleMatrix;

class CDoubleVector {
 public:
  CDoubleVector() = default;
  // Uninitialised elements; a length <= 0 gives an empty vector. An
  // allocation that fails throws std::bad_alloc.
  explicit CDoubleVector(int length);
  CDoubleVector(int length, double fill);
  // Copies share the block; the last owner frees it.
  CDoubleVector(const CDoubleVector& other) = default;
  CDoubleVector& operator=(const CDoubleVector& other) = default;
  ~CDoubleVector() = default;

  int mLength() const { return m_length; }
  bool mIsEmpty() const { return m_data == nullptr; }
  double* mData() { return m_data.get(); }
  const double* mData() const { return m_data.get(); }

  double& operator[](int i) {
    assert(i >= 0 && i < m_length);
    return m_data[i];
  }
  double operator[](int i) const {
    assert(i >= 0 && i < m_length);
    return m_data[i];
  }

  CDoubleVector mDeepCopy() const;

 private:
  friend class CDoubleMatrix;

  int m_length = 0;
  std::shared_ptr<double[]> m_data;
};

class CDoubleMatrix {
 public:
  CDoubleMatrix() = default;
  // Uninitialised elements. The shape is kept as given; a negative size
  // counts as 0. A shape of no elements has no data block (its row
  // pointers, when it has rows, are null). An allocation that fails throws
  // std::bad_alloc and leaves nothing behind.
  CDoubleMatrix(int rows, int columns);
  CDoubleMatrix(int rows, int columns, double fill);
  // Over the block of a vector, row after row: the vector and the matrix
  // share it. Throws std::length_error when the vector is shorter than
  // rows x columns.
  CDoubleMatrix(const CDoubleVector& data, int rows, int columns);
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

  // Makes this a rows x columns matrix of uninitialised elements. The data
  // block stays when the matrix has that shape already and nothing else
  // holds it (no copy, no vector of it): a table made again at the same
  // shape is written over where it is, not on fresh pages. Otherwise the
  // old block goes before the new one is made.
  void mReshapeForOverwrite(int rows, int columns);
  // The data block as a vector of rows x columns elements, shared.
  CDoubleVector mDataVector() const;
  CDoubleMatrix mDeepCopy() const;
  CDoubleMatrix mTranspose() const;

 private:
  void mShape(std::shared_ptr<double[]> data, int rows, int columns);

  int m_rows = 0;
  int m_columns = 0;
  std::shared_ptr<double[]> m_data;
  std::shared_ptr<double*[]> m_rowPointers;
};
