// A matrix of doubles whose copies share storage. The data block and the row
// pointers are separate blocks with their own share counts, so a row-pointer
// view and the data can outlive each other's owners; mDeepCopy gives a private
// matrix of the same shape.
#pragma once

class CDoubleMatrix {
 public:
  CDoubleMatrix() = default;
  CDoubleMatrix(int rows, int columns);
  CDoubleMatrix(int rows, int columns, double fill);
  CDoubleMatrix(const CDoubleMatrix& other);
  CDoubleMatrix& operator=(const CDoubleMatrix& other);
  ~CDoubleMatrix();

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  bool mIsEmpty() const { return m_data == nullptr; }

  double* operator[](int row) { return m_rowPointers[row]; }
  const double* operator[](int row) const { return m_rowPointers[row]; }

  CDoubleMatrix mDeepCopy() const;
  CDoubleMatrix mTranspose() const;

 private:
  void mRelease();

  int m_rows = 0;
  int m_columns = 0;
  double* m_data = nullptr;
  int* m_dataCount = nullptr;
  double** m_rowPointers = nullptr;
  int* m_rowCount = nullptr;
};
