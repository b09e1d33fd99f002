/*
 * Straightens an image by means of a grid of points, each of which pairs an ideal position with
 * the position where the camera saw it. mCreate sizes the grid, mSetPoint fills it, and mIsUsable
 * must hold before an image is resampled. Resampling walks the output pixels, takes each centre
 * back to its source position by the offset blended from the nearby grid points, and blends the
 * source pixels around that position. mResample claims the image buffers and hands them as planes
 * to mResamplePlane, which picks the 8 or 16 bit loop.
 */
#include "cutters/lens_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "window/graphics/cursors.h"
#include "workset/scans/image_access.h"

namespace {

// Distances between a position and a mesh point count the pixels from one
// to the other inclusively.
constexpr double kInclusivePixel = 1.0;

// The busy cursor for the life of a resampling without progress callback.
struct BusyCursor {
  // Copying is deleted below because each push of the cursor must be matched by exactly one pop.
  BusyCursor() { vgi_busy_cursor(); }
  ~BusyCursor() { vgi_pop_cursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// A real index taken to an integer without overflowing: limited to one
// step beyond [low, high].
int bounded_index(double value, int low, int high) {
  // The negated test also catches NaN, which would be undefined in the cast to int. With limits 0
  // and 5, NaN and -3 give -1, and 80 gives 6, so callers can tell "outside" from the edge index.
  if (!(value > low - 1)) return low - 1;
  if (value > high + 1) return high + 1;
  return int(value);
}

// The weights need not add up to 1, as the sum divides them out; a sum of zero gives a instead of
// a division by zero.
CRealPoint blend2(double wa, const CRealPoint& a, double wb, const CRealPoint& b) {
  const double sum = wa + wb;
  if (sum == 0) return a;
  return CRealPoint(float((wa * a.m_x + wb * b.m_x) / sum), float((wa * a.m_y + wb * b.m_y) / sum));
}

}  // namespace

// Drops all points set before. The product is formed in size_t so that large counts don't overflow
// int.
void CLensMesh::mCreate(int rows, int columns) {
  if (rows <= 0 || columns <= 0) throw CTLException("HA");
  m_cells.assign(std::size_t(rows) * std::size_t(columns), CLensMeshCell{});
  m_rows = rows;
  m_columns = columns;
}

void CLensMesh::mFree() {
  m_cells.clear();
  m_cells.shrink_to_fit();
  m_rows = m_columns = 0;
}

// The pointer leads into the cell vector, so mCreate and mFree invalidate it. Positions outside
// the grid give null.
const CLensMeshCell* CLensMesh::mGetCell(int row, int column) const {
  if (m_cells.empty() || row < 0 || column < 0 || row >= m_rows || column >= m_columns) return nullptr;
  return &cell(row, column);
}

// Cells lie row by row. The offset is ideal minus camera: ideal x 100 seen at 97.5 stores 2.5,
// which mSourcePoint later subtracts to get back to 97.5. A position outside the grid is ignored
// without an error.
void CLensMesh::mSetPoint(int row, int column, const CRealPoint& ideal, const CRealPoint& camera) {
  if (m_cells.empty() || row < 0 || column < 0 || row >= m_rows || column >= m_columns) return;
  CLensMeshCell& c = m_cells[std::size_t(column + row * m_columns)];
  c.row = int16_t(row);
  c.column = int16_t(column);
  c.ideal = ideal;
  c.camera = camera;
  c.offset = CRealPoint(ideal.m_x - camera.m_x, ideal.m_y - camera.m_y);
  c.set = true;
}

// An empty mesh counts as complete here, which is why mIsUsable tests the size first.
bool CLensMesh::mIsComplete() const {
  return std::all_of(m_cells.begin(), m_cells.end(), [](const CLensMeshCell& c) { return c.set; });
}

// Interpolation needs at least one full cell, hence two rows and two columns. The offset is tested
// apart from its two positions because the difference of two finite floats can still overflow.
bool CLensMesh::mIsUsable() const {
  if (m_rows < 2 || m_columns < 2 || !mIsComplete()) return false;
  for (const CLensMeshCell& c : m_cells)
    if (!std::isfinite(c.ideal.m_x) || !std::isfinite(c.ideal.m_y) || !std::isfinite(c.camera.m_x) ||
        !std::isfinite(c.camera.m_y) || !std::isfinite(c.offset.m_x) || !std::isfinite(c.offset.m_y))
      return false;
  for (int r = 0; r < m_rows; ++r)
    for (int k = 0; k < m_columns; ++k) {
      // Equal neighbours are refused as well as reversed ones: ideal x must grow strictly along
      // each row, and ideal y down each column.
      if (k + 1 < m_columns && !(cell(r, k + 1).ideal.m_x > cell(r, k).ideal.m_x)) return false;
      if (r + 1 < m_rows && !(cell(r + 1, k).ideal.m_y > cell(r, k).ideal.m_y)) return false;
    }
  return true;
}

// Reads cell (1, 1) unchecked, so the mesh must have passed mIsUsable. With the first point at 0
// and a spacing of 10, x = 14 gives 1.4 - 0.5 = 0.9, rounded to cell 1, which spans 10 to 20.
CRealPoint CLensMesh::mOffsetAt(double x, double y) const {
  const int R = m_rows, C = m_columns;
  const CRealPoint& p00 = cell(0, 0).ideal;
  const CRealPoint& p11 = cell(1, 1).ideal;
  // Cell indices by the first cell's spacing, halves to even.
  const int j = bounded_index(std::nearbyint((x - p00.m_x) / (double(p11.m_x) - p00.m_x) - 0.5), 0, C - 1);
  const int i = bounded_index(std::nearbyint((y - p00.m_y) / (double(p11.m_y) - p00.m_y) - 0.5), 0, R - 1);
  // The last cell starts at index C - 2 or R - 2, so an index of C - 1 or R - 1 already lies past
  // the mesh.
  const bool left = j < 0, right = j >= C - 1, above = i < 0, below = i >= R - 1;
  const int jc = left ? 0 : right ? C - 1 : j;
  const int ic = above ? 0 : below ? R - 1 : i;
  // Beyond a corner the offset stays that of the corner point; nothing is extrapolated.
  if ((left || right) && (above || below)) return cell(ic, jc).offset;
  // The weights of the cells count pixels inclusively and are normalised
  // by their sum, so that a uniform offset comes out as itself.
  if (left || right) {
    // Beside the mesh only y matters. Between points at y 10 and 20, y = 12 weighs them 9 and 3,
    // so the upper one counts for three quarters.
    const CLensMeshCell &a = cell(i, jc), &b = cell(i + 1, jc);
    return blend2(b.ideal.m_y - y + kInclusivePixel, a.offset, y - a.ideal.m_y + kInclusivePixel, b.offset);
  }
  if (above || below) {
    const CLensMeshCell &a = cell(ic, j), &b = cell(ic, j + 1);
    return blend2(b.ideal.m_x - x + kInclusivePixel, a.offset, x - a.ideal.m_x + kInclusivePixel, b.offset);
  }
  // a and b are the upper and lower points of column j, c and d those of column j + 1.
  const CLensMeshCell &a = cell(i, j), &b = cell(i + 1, j), &c = cell(i, j + 1), &d = cell(i + 1, j + 1);
  const double up = b.ideal.m_y - y + kInclusivePixel, down = y - a.ideal.m_y + kInclusivePixel;
  const double wa = up * (c.ideal.m_x - x + kInclusivePixel);
  const double wb = down * (c.ideal.m_x - x + kInclusivePixel);
  const double wc = up * (x - b.ideal.m_x + kInclusivePixel);
  const double wd = down * (x - a.ideal.m_x + kInclusivePixel);
  const double sum = wa + wb + wc + wd;
  if (sum == 0) return a.offset;
  return CRealPoint(float((wa * a.offset.m_x + wb * b.offset.m_x + wc * c.offset.m_x + wd * d.offset.m_x) / sum),
                    float((wa * a.offset.m_y + wb * b.offset.m_y + wc * c.offset.m_y + wd * d.offset.m_y) / sum));
}

CRealPoint CLensMesh::mSourcePoint(const CRealPoint& point) const {
  const CRealPoint offset = mOffsetAt(point.m_x, point.m_y);
  return CRealPoint(point.m_x - offset.m_x, point.m_y - offset.m_y);
}

template <class Pixel>
Pixel CLensMesh::sample(const Pixel* pixels, std::ptrdiff_t stride, int width, int height, int x, int y) const {
  // Works on pixel centres: output column 10 is 10.5, and with an offset of 0.25 its source is
  // 10.25. That gives k = 9 and fx = 0.75, so column 10 counts three times as much as column 9.
  const CRealPoint s = mSourcePoint(CRealPoint(float(x + 0.5), float(y + 0.5)));
  // Source row and column cut toward zero; the fractions from the centres.
  const int r = bounded_index(std::trunc(double(s.m_y) - 0.5), 0, height - 1);
  const int k = bounded_index(std::trunc(double(s.m_x) - 0.5), 0, width - 1);
  auto at = [&](int column, int row) { return pixels[std::ptrdiff_t(row) * stride + column]; };
  // Positions outside the image repeat its border pixels. These early returns also keep k + 1 and
  // r + 1 inside the image for the blend below.
  const int edge_row = r <= 0 ? 0 : r >= height - 1 ? height - 1 : r;
  if (k < 1) return at(0, edge_row);
  if (k >= width - 1) return at(width - 1, edge_row);
  if (r <= 0 || r >= height - 1) return at(k, edge_row);
  const double fy = double(s.m_y) - (r + 0.5), fx = double(s.m_x) - (k + 0.5);
  const double v = (1 - fx) * (1 - fy) * at(k, r) + fx * (1 - fy) * at(k + 1, r) + (1 - fx) * fy * at(k, r + 1) +
                   fx * fy * at(k + 1, r + 1);
  // The fraction is cut off, not rounded: 99.9 becomes 99. The four weights lie between 0 and 1
  // and add up to 1, so the value fits the pixel type.
  return Pixel(std::trunc(v));
}

uint8_t CLensMesh::mSample8(const uint8_t* pixels, std::ptrdiff_t stride, int width, int height, int x,
                            int y) const {
  return sample(pixels, stride, width, height, x, y);
}

uint16_t CLensMesh::mSample16(const uint16_t* pixels, std::ptrdiff_t stride, int width, int height, int x,
                              int y) const {
  return sample(pixels, stride, width, height, x, y);
}

template <class Pixel>
void CLensMesh::resample(const LensPlane& source, const LensPlane& output,
                         const std::function<void(int, int)>& progress) const {
  const auto* in = static_cast<const Pixel*>(source.pixels);
  // sample indexes whole pixels, so the byte stride is converted here; mResamplePlane has made
  // sure that it divides evenly.
  const std::ptrdiff_t in_stride = source.stride / std::ptrdiff_t(sizeof(Pixel));
  for (int y = 0; y < output.height; ++y) {
    auto* row = reinterpret_cast<Pixel*>(static_cast<char*>(output.pixels) + std::ptrdiff_t(y) * output.stride);
    for (int x = 0; x < output.width; ++x) row[x] = sample(in, in_stride, source.width, source.height, x, y);
    // Reports finished rows, from 1 up to the height.
    if (progress) progress(y + 1, output.height);
  }
}

// Source and output must be separate memory, since a pixel written early may still be needed as a
// source for later ones. Planes that don't match are refused before anything is written; the
// stride tests also turn away negative strides.
bool CLensMesh::mResamplePlane(const LensPlane& source, const LensPlane& output,
                               const std::function<void(int, int)>& progress) const {
  if (!mIsUsable() || !source.pixels || !output.pixels || source.width <= 0 || source.height <= 0 ||
      source.width != output.width || source.height != output.height || source.bytes != output.bytes ||
      (source.bytes != 1 && source.bytes != 2) || source.stride < source.width * source.bytes ||
      output.stride < output.width * output.bytes || source.stride % source.bytes != 0)
    return false;
  if (source.bytes == 2) resample<uint16_t>(source, output, progress);
  else resample<uint8_t>(source, output, progress);
  return true;
}

bool CLensMesh::mResample(ImageAccess& target, ImageAccess& source,
                          const std::function<void(int, int)>& progress) const {
  if (!mIsUsable()) return false;
  const CImageSize size = source.mPixelCounts();
  if (size.m_width != target.mPixelCounts().m_width || size.m_height != target.mPixelCounts().m_height ||
      source.mIsSixteenBit() != target.mIsSixteenBit() || size.m_width == 0 || size.m_height == 0)
    return false;
  // The optional ends the busy cursor on each way out, the early returns included.
  std::optional<BusyCursor> busy;
  if (!progress) busy.emplace();
  if (target.mClaimBuffer(ACCESS_WRITE) != 0) return false;
  // The target is already claimed at this point, so it has to be given back before leaving.
  if (source.mClaimBuffer(ACCESS_READ) != 0) {
    target.mReleaseBuffer(false);
    return false;
  }
  const int bytes = source.mIsSixteenBit() ? 2 : 1;
  const int width = int(size.m_width), height = int(size.m_height);
  // Rows follow each other in memory unless the image says otherwise.
  auto plane = [&](ImageAccess& image) {
    // A single-row image has no row 1 to measure against, so its stride is the row's own length:
    // 640 pixels of 16 bits give 1280 bytes.
    const std::ptrdiff_t stride =
        height > 1 ? static_cast<char*>(image.mRow(1)) - static_cast<char*>(image.mRow(0)) : width * bytes;
    return LensPlane{image.mRow(0), bytes, width, height, stride};
  };
  const LensPlane in = plane(source), out = plane(target);
  bool done = false;
  if (in.stride > 0 && out.stride > 0) {
    done = mResamplePlane(in, out, progress);
  }
  source.mReleaseBuffer(false);
  // The target is released with true only if all its rows were written.
  target.mReleaseBuffer(done);
  return done;
}
