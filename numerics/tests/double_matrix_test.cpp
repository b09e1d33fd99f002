// The shared storage of matrices and vectors: a vector and a matrix over one
// block see each other's writes and keep the block alive for each other;
// shapes without elements have no block; failed allocations leave nothing.
#include "numerics/double_matrix.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "numerics/tests/failing_allocations.h"
#include "numerics/thin_plate_spline.h"

TEST(DoubleMatrix, CopiesShareAndDeepCopiesDoNot) {
  CDoubleMatrix a(2, 3, 1.5);
  CDoubleMatrix shared = a;
  CDoubleMatrix deep = a.mDeepCopy();
  a[1][2] = 7;
  EXPECT_EQ(shared[1][2], 7);
  EXPECT_EQ(deep[1][2], 1.5);
  EXPECT_EQ(deep.mRows(), 2);
  EXPECT_EQ(deep.mColumns(), 3);
  CDoubleMatrix& itself = shared;
  shared = itself;  // self-assignment keeps the blocks alive
  a = CDoubleMatrix();
  EXPECT_EQ(shared[1][2], 7);
  EXPECT_TRUE(CDoubleMatrix(0, 4).mIsEmpty());
  EXPECT_EQ(CDoubleMatrix(0, 4).mRows(), 0);
}

// A reshape keeps the block only for the same shape with no other holder:
// a copy or a vector of the block keeps its values.
TEST(DoubleMatrix, AReshapeWritesOverOnlyABlockNothingElseHolds) {
  CDoubleMatrix a(2, 3, 1.5);
  const double* block = a[0];
  a.mReshapeForOverwrite(2, 3);
  EXPECT_EQ(a[0], block);
  EXPECT_EQ(a[1], block + 3);

  CDoubleMatrix copy = a;
  a.mReshapeForOverwrite(2, 3);
  EXPECT_NE(a[0], copy[0]);
  a[0][0] = 9;
  EXPECT_EQ(copy[0][0], 1.5);

  CDoubleVector vector = copy.mDataVector();
  copy = CDoubleMatrix();
  CDoubleMatrix over(vector, 2, 3);
  over.mReshapeForOverwrite(2, 3);
  over[0][0] = 9;
  EXPECT_EQ(vector[0], 1.5);

  a.mReshapeForOverwrite(3, 2);
  EXPECT_EQ(a.mRows(), 3);
  EXPECT_EQ(a.mColumns(), 2);
  a[2][1] = 4;
  a.mReshapeForOverwrite(0, 5);
  EXPECT_TRUE(a.mIsEmpty());
  EXPECT_EQ(a.mRows(), 0);
  EXPECT_EQ(a.mColumns(), 5);
}

TEST(DoubleVector, CopiesShareDeepCopiesDoNotAndEmptyLengthsHaveNoBlock) {
  CDoubleVector v(4, 2.5);
  CDoubleVector shared = v;
  const CDoubleVector deep = v.mDeepCopy();
  v[3] = -1;
  EXPECT_EQ(shared[3], -1);
  EXPECT_EQ(deep[3], 2.5);
  EXPECT_EQ(deep.mLength(), 4);
  v = CDoubleVector();
  EXPECT_EQ(shared[3], -1) << "the last owner keeps the block";
  for (int length : {0, -3}) {
    const CDoubleVector e(length, 1.0);
    EXPECT_TRUE(e.mIsEmpty()) << length;
    EXPECT_EQ(e.mLength(), 0) << length;
    EXPECT_EQ(e.mData(), nullptr) << length;
  }
}

TEST(DoubleVector, AMatrixAndAVectorShareOneBlock) {
  CDoubleMatrix m(2, 3, 0.0);
  CDoubleVector data = m.mDataVector();
  ASSERT_EQ(data.mLength(), 6);
  data[4] = 7;  // row 1, column 1
  EXPECT_EQ(m[1][1], 7);
  m[0][2] = 5;
  EXPECT_EQ(data[2], 5);
  m = CDoubleMatrix();
  EXPECT_EQ(data[4], 7) << "the vector keeps the block after the matrix went";

  // The other way: a 3 x 2 matrix over the same six elements.
  CDoubleMatrix reshaped(data, 3, 2);
  EXPECT_EQ(reshaped[2][0], 7);
  EXPECT_EQ(reshaped[1][0], 5);
  reshaped[0][1] = 9;
  EXPECT_EQ(data[1], 9);
  // A deep copy of either has a block of its own.
  CDoubleMatrix copy = reshaped.mDeepCopy();
  copy[0][1] = 0;
  EXPECT_EQ(data[1], 9);
  EXPECT_THROW(CDoubleMatrix(data, 4, 2), std::length_error);
  // The spline takes matrices made either way.
  CDoubleVector points(6);
  const double xy[] = {0, 0, 10, 0, 0, 10};
  for (int i = 0; i < 6; ++i) points[i] = xy[i];
  ThinPlateSpline spline(CDoubleMatrix(points, 3, 2), CDoubleMatrix(points, 3, 2));
  spline.mBuild();
  double x = 0, y = 0;
  spline.mMap(3, 4, x, y);
  EXPECT_NEAR(x, 3, 1e-9);
  EXPECT_NEAR(y, 4, 1e-9);
}

// Shapes keep their rows and columns; only shapes with elements have a
// data block, and negative sizes count as none.
TEST(DoubleMatrix, ShapesWithoutElements) {
  struct Case {
    int rows, columns;
    int keptRows, keptColumns;
    bool empty;
  } cases[] = {{2, 3, 2, 3, false}, {0, 4, 0, 4, true}, {3, 0, 3, 0, true},
               {-2, -3, 0, 0, true}, {-1, 5, 0, 5, true}, {0, 0, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
    const CDoubleMatrix m(c.rows, c.columns, 1.0);
    EXPECT_EQ(m.mRows(), c.keptRows);
    EXPECT_EQ(m.mColumns(), c.keptColumns);
    EXPECT_EQ(m.mIsEmpty(), c.empty);
    EXPECT_EQ(m.mDataVector().mLength(), c.empty ? 0 : c.rows * c.columns);
    for (int r = 0; r < m.mRows(); ++r) EXPECT_EQ(m[r] == nullptr, c.empty);
    const CDoubleMatrix t = m.mTranspose();
    EXPECT_EQ(t.mRows(), c.keptColumns);
    EXPECT_EQ(t.mColumns(), c.keptRows);
  }
  // Products through an inner size of 0 are all zeros of the outer shape.
  const CDoubleMatrix p = matrix_multiply(CDoubleMatrix(2, 0), CDoubleMatrix(0, 3));
  ASSERT_EQ(p.mRows(), 2);
  ASSERT_EQ(p.mColumns(), 3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[r][c], 0);
}

// Whichever allocation of a new matrix or vector fails, the ones before it
// are freed.
TEST(DoubleMatrix, FailedAllocationsLeaveNothingBehind) {
  EXPECT_GE(failing_new::fail_each_allocation([] { CDoubleMatrix m(4, 5, 2.5); }), 1);
  EXPECT_GE(failing_new::fail_each_allocation([] { CDoubleVector v(100, 1.0); }), 1);
  const CDoubleVector data(12, 0.5);
  EXPECT_GE(failing_new::fail_each_allocation([&] { CDoubleMatrix m(data, 3, 4); }), 1);
  EXPECT_EQ(data.mDeepCopy()[11], 0.5);
}
