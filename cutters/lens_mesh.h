// The lens correction of the cutter cameras: a mesh of points, each known
// where a distortion-free lens would put it (ideal) and where the camera
// shows it, turned into offsets (ideal - camera) that are interpolated
// between the points. Resampling gives every output pixel the value the
// camera recorded at the matching distorted position, bilinearly between
// the four source pixels around it (pixel i covers [i, i + 1), its centre
// at i + 0.5); the outermost source columns and rows are taken as they are.
//
// The mesh locates a position by the spacing of its first cell (cells
// (0, 0) and (1, 1)), so a mesh below 2 x 2 points, with points that are not
// finite or whose ideal points do not ascend strictly along every row and
// column is not usable: the correction then changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/coordinates.h"

class ImageAccess;

struct CLensMeshCell {
  int16_t row = 0;
  int16_t column = 0;
  CRealPoint ideal;
  CRealPoint camera;
  CRealPoint offset;  // ideal - camera
  bool set = false;
};

// One image plane the mesh reads or writes: 1 or 2 bytes a pixel, rows
// `stride` bytes apart (row 0 the first row in memory).
struct LensPlane {
  void* pixels = nullptr;
  int bytes = 0;
  int width = 0, height = 0;
  std::ptrdiff_t stride = 0;
};

class CLensMesh {
 public:
  CLensMesh() = default;
  // Throws CTLException("HA") for zero rows or columns.
  CLensMesh(int rows, int columns) { mCreate(rows, columns); }

  // Allocates the cells, all cleared; zero (or negative) rows or columns
  // throw CTLException("HA").
  void mCreate(int rows, int columns);
  void mFree();

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  // The cell, or null outside the mesh or without cells.
  const CLensMeshCell* mGetCell(int row, int column) const;
  // Stores both points and their offset and marks the cell set; a row or
  // column outside the mesh changes nothing.
  void mSetPoint(int row, int column, const CRealPoint& ideal, const CRealPoint& camera);
  // Every cell set (true for a mesh without cells).
  bool mIsComplete() const;
  // Complete, at least 2 x 2, every point finite and the ideal points
  // strictly ascending along every row (x) and every column (y).
  bool mIsUsable() const;

  // The offset interpolated at an output position, and the camera position
  // that output position shows (the position minus the offset). Meaningful
  // for a usable mesh only.
  CRealPoint mOffsetAt(double x, double y) const;
  CRealPoint mSourcePoint(const CRealPoint& point) const;

  // The output value of pixel (x, y) read from a source plane of the given
  // size (rows `stride` pixels apart).
  uint8_t mSample8(const uint8_t* pixels, std::ptrdiff_t stride, int width, int height, int x, int y) const;
  uint16_t mSample16(const uint16_t* pixels, std::ptrdiff_t stride, int width, int height, int x, int y) const;

  // Fills the output plane from the source plane (same size and depth);
  // progress, when given, is called with each row done and the height.
  // False, with the output unchanged, for a mesh that is not usable or
  // planes that do not fit.
  bool mResamplePlane(const LensPlane& source, const LensPlane& output,
                      const std::function<void(int row, int height)>& progress = {}) const;
  // The same from one image into another of its size and depth; without a
  // progress callback the busy cursor is shown meanwhile. The target is
  // marked changed. False, both images unchanged, when the mesh is not
  // usable, the images differ or a buffer cannot be claimed.
  bool mResample(ImageAccess& target, ImageAccess& source,
                 const std::function<void(int row, int height)>& progress = {}) const;

 private:
  const CLensMeshCell& cell(int row, int column) const { return m_cells[std::size_t(column + row * m_columns)]; }
  template <class Pixel>
  Pixel sample(const Pixel* pixels, std::ptrdiff_t stride, int width, int height, int x, int y) const;
  template <class Pixel>
  void resample(const LensPlane& source, const LensPlane& output,
                const std::function<void(int, int)>& progress) const;

  std::vector<CLensMeshCell> m_cells;
  int m_rows = 0;
  int m_columns = 0;
};
