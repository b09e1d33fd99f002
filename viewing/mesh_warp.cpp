/*
 * Warps an image so that the nodes of a source mesh land on those of a target mesh, in two
 * one-dimensional passes: first along the rows, then along the columns. mSetupNodes straightens
 * the nodes and tabulates cubic curves along the mesh lines; mWarp then resamples 8-bit or 16-bit
 * planes of exactly the sizes given to the setup. mSetup does both for claimed images, while
 * mMapRow and mMapPoint carry single source points to the output with the same tables and slopes.
 * Setup and warp share the scratch vectors of the object, so one object can serve only one such
 * call at a time.
 */
#include "viewing/mesh_warp.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "viewing/distortion_mesh.h"
#include "workset/scans/image_access.h"

namespace {

// Columns resampled together in the second pass: their rows of the
// intermediate image stay in cache while the output rows are written.
constexpr int kColumnBlock = 64;

// One set of hooks serves every MeshWarp. The progress hook may be empty; mSetup calls it after
// the tables are built and after each warped image.
MeshWarpHooks g_hooks;

void progress() {
  if (g_hooks.progress) g_hooks.progress();
}

double slope_denominator(double d) {
  // Keeps the size of a divisor at or above the floor while preserving its sign. Zero counts as
  // negative here and becomes -kMeshSlopeFloor.
  if (d > -kMeshSlopeFloor && d <= kMeshSlopeFloor) return d > 0 ? kMeshSlopeFloor : -kMeshSlopeFloor;
  return d;
}

// Central-difference slopes, zero where ys has a local extremum, one-sided
// at the ends.
void hermite_slopes(const double* xs, const double* ys, int n, double* m) {
  // Needs at least two nodes, which mSetupNodes ensures for both directions of the mesh.
  m[0] = (ys[1] - ys[0]) / slope_denominator(xs[1] - xs[0]);
  m[n - 1] = (ys[n - 1] - ys[n - 2]) / slope_denominator(xs[n - 1] - xs[n - 2]);
  for (int i = 1; i < n - 1; ++i) {
    // Equal neighbours count as an extremum too, so a flat stretch gets slope 0 and the curve does
    // not swing past it. With ys 1, 1, 2 the middle slope is 0; with ys 0, 2, 3 at xs 0, 1, 2 it
    // is (0 - 3) / (0 - 2) = 1.5.
    const bool extremum = (ys[i - 1] >= ys[i] && ys[i] <= ys[i + 1]) || (ys[i - 1] <= ys[i] && ys[i] >= ys[i + 1]);
    m[i] = extremum ? 0.0 : (ys[i - 1] - ys[i + 1]) / slope_denominator(xs[i - 1] - xs[i + 1]);
  }
}

// The cubic of segment k (xs[k] <= a < xs[k + 1]) through both end points
// with slopes m[k] and m[k + 1]: ys[k] + t (m[k] + t (d + e (a - xs[k + 1])))
// with t = a - xs[k].
struct HermiteSegment {
  double x0, x1, y0, m0, d, e;
  HermiteSegment(const double* xs, const double* ys, const double* m, int k)
      : x0(xs[k]), x1(xs[k + 1]), y0(ys[k]), m0(m[k]) {
    // The value at x1 fixes d, and the slope there then fixes e, so d has to be computed first.
    // The nodes must differ in x, or c divides by zero. For x 0 to 2, y 0 to 4 and both slopes 0,
    // d is 1 and e is -1, which gives 2 at the midpoint.
    const double h = x1 - x0;
    const double c = 1.0 / (h * h);
    d = c * (ys[k + 1] - y0 - h * m0);
    e = c * (m[k + 1] - m0 - 2 * h * d);
  }
  double at(double a) const {
    const double t = a - x0;
    if (t == 0) return y0;
    return y0 + t * (m0 + t * (d + e * (a - x1)));
  }
};

inline double hermite_segment(const double* xs, const double* ys, const double* m, int k, double a) {
  return HermiteSegment(xs, ys, m, k).at(a);
}

// The curve through (xs, ys) at a; beyond the ends slope 1 with identity,
// else constant.
double hermite_at(const double* xs, const double* ys, const double* m, int n, double a, bool identity) {
  if (a < xs[0]) return identity ? ys[0] - xs[0] + a : ys[0];
  if (a >= xs[n - 1]) return identity ? ys[n - 1] - xs[n - 1] + a : ys[n - 1];
  // The search leaves out the last node, so the result is at most n - 2. A position on a node
  // belongs to the segment that starts there: for xs 0, 5, 9 and a = 5, upper_bound gives 2 and k
  // is 1.
  const int k = int(std::upper_bound(xs, xs + n - 1, a) - xs) - 1;
  return hermite_segment(xs, ys, m, std::clamp(k, 0, n - 2), a);
}

// out[j] := the curve at j for j in 0..count-1. The arguments ascend, so
// each segment's cubic is set up once.
void interp(const double* xs, const double* ys, const double* m, int n, double* out, int count, bool identity) {
  const double first = xs[0], last = xs[n - 1];
  // With identity the offset of the end node carries on outward. If xs[0] is 3 and ys[0] is 5,
  // below is 2 and out starts 2, 3, 4 before the curve takes over with 5 at j = 3.
  const double below = identity ? ys[0] - first : ys[0];
  const double above = identity ? ys[n - 1] - last : ys[n - 1];
  int j = 0;
  for (; j < count && double(j) < first; ++j) out[j] = identity ? below + j : below;
  int k = 0;
  while (j < count && double(j) < last) {
    while (k < n - 2 && xs[k + 1] <= double(j)) ++k;
    // Segments that hold no whole position are stepped over. With nodes at 0, 2.3, 2.7 and 6, j =
    // 0 to 2 use segment 0 and j = 3 goes straight to segment 2.
    const HermiteSegment segment(xs, ys, m, k);
    const double end = k < n - 2 ? xs[k + 1] : last;
    for (; j < count && double(j) < end; ++j) out[j] = segment.at(j);
  }
  for (; j < count; ++j) out[j] = identity ? above + j : above;
}

// v kept within [0, top]; a position that is not a number (from a node
// that is not one) samples the first pixel.
inline double within(double v, double top) { return v > 0 ? (v < top ? v : top) : 0; }

// Makes values[0], values[stride], ... strictly ascending; the number moved.
int ascend(double* values, int n, std::ptrdiff_t stride) {
  int moved = 0;
  for (int i = 1; i < n; ++i) {
    double& v = values[i * stride];
    // The floor comes from the predecessor after its own correction, so a run of folded nodes is
    // spread out one step apart. In 0, 5, 3, 8 only the 3 moves, to 5 + kMeshFoldStep. The negated
    // test also catches a value that is not a number.
    const double floor = values[(i - 1) * stride] + kMeshFoldStep;
    if (!(v >= floor)) {
      v = floor;
      ++moved;
    }
  }
  return moved;
}

// A claim of an access object's pixels for the length of a warp.
class WarpClaim {
 public:
  WarpClaim(ImageAccess* image, int mode) : m_image(image) {
    m_image->mClaimBuffer(mode);
  }
  ~WarpClaim() {
    // The destructor may run while another exception unwinds, and one leaving it would end the
    // program. A failed release is therefore only logged, and the caller of mSetup does not hear
    // of it.
    try {
      m_image->mReleaseBuffer(m_changed);
    } catch (const CTLException& e) {
      dbg_printf("mesh warp: %s\n", e.text());
    }
  }
  WarpClaim(const WarpClaim&) = delete;
  WarpClaim& operator=(const WarpClaim&) = delete;
  void mMarkChanged() { m_changed = true; }

 private:
  ImageAccess* m_image;
  bool m_changed = false;
};

// Takes the rows as packed without padding. mSetup calls it only while a WarpClaim holds the
// image, since the pixel pointer is fetched here.
WarpPlane plane_of(ImageAccess* image) {
  WarpPlane p;
  p.pixels = image->mPixels();
  p.bytes = image->mIsSixteenBit() ? 2 : 1;
  p.width = int(image->mPixelCounts().m_width);
  p.height = int(image->mPixelCounts().m_height);
  p.stride = std::ptrdiff_t(p.width) * p.bytes;
  return p;
}

bool node_table_of(const DistortionMesh& source, const DistortionMesh& target, MeshNodeTable* t) {
  // Nodes are paired by row and column, so both meshes need the same grid. The table is stored row
  // by row, with node (r, c) at r * columns + c.
  if (source.mRows() != target.mRows() || source.mColumns() != target.mColumns()) return false;
  t->rows = source.mRows();
  t->columns = source.mColumns();
  const std::size_t n = std::size_t(t->rows) * std::size_t(t->columns);
  t->source_x.resize(n), t->source_y.resize(n), t->target_x.resize(n), t->target_y.resize(n);
  for (int r = 0; r < t->rows; ++r)
    for (int c = 0; c < t->columns; ++c) {
      const std::size_t i = std::size_t(r) * t->columns + c;
      source.mNodePixel(r, c, &t->source_x[i], &t->source_y[i]);
      target.mNodePixel(r, c, &t->target_x[i], &t->target_y[i]);
    }
  return true;
}

}  // namespace

MeshWarpHooks& mesh_warp_hooks() { return g_hooks; }
void mesh_warp_reset_hooks() { g_hooks = MeshWarpHooks(); }

void MeshWarp::mFree() {
  m_ready = false;
  m_sourceWidth = m_sourceHeight = m_outputWidth = m_outputHeight = 0;
  m_folds = 0;
  m_nodes = MeshNodeTable();
  // Swapping with an empty vector gives the memory back; clear would keep the capacity.
  for (std::vector<double>* v : {&m_columnSlopeSx, &m_columnSlopeTx, &m_rowSlopeSy, &m_rowSlopeTy,
                                 &m_columnSourceX, &m_columnTargetX, &m_rowSourceY, &m_rowTargetY,
                                 &m_positions, &m_lineX, &m_lineY, &m_lineSlopes, &m_lineValues})
    std::vector<double>().swap(*v);
  std::vector<int32_t>().swap(m_blockIndex);
  std::vector<double>().swap(m_blockWeight);
  std::vector<uint8_t>().swap(m_intermediate);
}

bool MeshWarp::mSetupNodes(const MeshNodeTable& nodes, int source_width, int source_height, int output_width,
                           int output_height) {
  // Stays false until every table is filled, so after a refused or failed setup mWarp and
  // mMapPoint return false and mMapRow returns its input.
  m_ready = false;
  const int rows = nodes.rows, columns = nodes.columns;
  if (rows < 2 || columns < 2 || source_width <= 0 || source_height <= 0 || output_width <= 0 ||
      output_height <= 0)
    return false;
  const std::size_t count = std::size_t(rows) * std::size_t(columns);
  if (nodes.source_x.size() != count || nodes.source_y.size() != count || nodes.target_x.size() != count ||
      nodes.target_y.size() != count)
    return false;
  try {
    m_nodes = nodes;
    m_sourceWidth = source_width, m_sourceHeight = source_height;
    m_outputWidth = output_width, m_outputHeight = output_height;

    // Every mesh line must run forward for the curves along it: x along the
    // rows, y along the columns.
    m_folds = 0;
    // Source and target are straightened separately, and x and y as well, so a single node can add
    // up to four to m_folds.
    for (int r = 0; r < rows; ++r) {
      m_folds += ascend(&m_nodes.source_x[std::size_t(r) * columns], columns, 1);
      m_folds += ascend(&m_nodes.target_x[std::size_t(r) * columns], columns, 1);
    }
    for (int c = 0; c < columns; ++c) {
      m_folds += ascend(&m_nodes.source_y[c], rows, columns);
      m_folds += ascend(&m_nodes.target_y[c], rows, columns);
    }
    if (m_folds) dbg_printf_logging("mesh warp: %d folded mesh nodes straightened\n", m_folds);

    // The scratch lines hold node values at one time and pixel positions at another, so they are
    // sized for the longest of either.
    const int line = std::max({rows, columns, source_height, output_width, output_height, source_width});
    m_positions.resize(std::size_t(line));
    m_lineX.resize(std::size_t(line)), m_lineY.resize(std::size_t(line)), m_lineSlopes.resize(std::size_t(line));
    m_lineValues.resize(std::size_t(line));

    // Column curves: source x and target x of each mesh column at every
    // source row.
    m_columnSlopeSx.resize(count), m_columnSlopeTx.resize(count);
    m_columnSourceX.resize(std::size_t(source_height) * columns);
    m_columnTargetX.resize(std::size_t(source_height) * columns);
    for (int c = 0; c < columns; ++c) {
      // The scratch names do not match their use here: m_lineX holds source y, m_lineY source x
      // and m_lineValues target x.
      double* ys = m_lineX.data();
      double* sx = m_lineY.data();
      double* tx = m_lineValues.data();
      for (int r = 0; r < rows; ++r) {
        const std::size_t i = std::size_t(r) * columns + c;
        ys[r] = m_nodes.source_y[i], sx[r] = m_nodes.source_x[i], tx[r] = m_nodes.target_x[i];
      }
      // Slopes lie column by column, at c * rows, unlike the node table. mColumnCurvesAt relies on
      // this layout.
      double* msx = &m_columnSlopeSx[std::size_t(c) * rows];
      double* mtx = &m_columnSlopeTx[std::size_t(c) * rows];
      hermite_slopes(ys, sx, rows, msx);
      hermite_slopes(ys, tx, rows, mtx);
      // Without identity, rows above the first or below the last mesh node keep the end node's x.
      interp(ys, sx, msx, rows, m_positions.data(), source_height, false);
      for (int y = 0; y < source_height; ++y) m_columnSourceX[std::size_t(y) * columns + c] = m_positions[y];
      interp(ys, tx, mtx, rows, m_positions.data(), source_height, false);
      for (int y = 0; y < source_height; ++y) m_columnTargetX[std::size_t(y) * columns + c] = m_positions[y];
    }
    // Row curves: source y and target y of each mesh row at every output
    // column.
    m_rowSlopeSy.resize(count), m_rowSlopeTy.resize(count);
    m_rowSourceY.resize(std::size_t(output_width) * rows);
    m_rowTargetY.resize(std::size_t(output_width) * rows);
    // These curves run over target x, because the second pass works on an image whose columns are
    // already output columns. Storing them at x * rows + r keeps the nodes of one output column
    // together.
    for (int r = 0; r < rows; ++r) {
      const double* xs = &m_nodes.target_x[std::size_t(r) * columns];
      const double* sy = &m_nodes.source_y[std::size_t(r) * columns];
      const double* ty = &m_nodes.target_y[std::size_t(r) * columns];
      // Row r's values along the columns are contiguous in the node table.
      double* msy = &m_rowSlopeSy[std::size_t(r) * columns];
      double* mty = &m_rowSlopeTy[std::size_t(r) * columns];
      hermite_slopes(xs, sy, columns, msy);
      hermite_slopes(xs, ty, columns, mty);
      interp(xs, sy, msy, columns, m_positions.data(), output_width, false);
      for (int x = 0; x < output_width; ++x) m_rowSourceY[std::size_t(x) * rows + r] = m_positions[x];
      interp(xs, ty, mty, columns, m_positions.data(), output_width, false);
      for (int x = 0; x < output_width; ++x) m_rowTargetY[std::size_t(x) * rows + r] = m_positions[x];
    }
  } catch (const std::bad_alloc&) {
    // Drops the tables built so far, so that no half-filled setup keeps its memory.
    mFree();
    throw CTLMemoryException(dbg_default_tag);
  }
  m_ready = true;
  return true;
}

// Prepares a warp whose output has the size of its source. It needs no images, so points can be
// mapped without any pixels.
bool MeshWarp::mSetupSize(const DistortionMesh& source, const DistortionMesh& target, int width, int height) {
  MeshNodeTable t;
  if (!node_table_of(source, target, &t)) return false;
  return mSetupNodes(t, width, height, width, height);
}

void MeshWarp::mSetup(const DistortionMesh& source, const DistortionMesh& target, ImageAccess* source_image,
                      ImageAccess* output_image, ImageAccess* second_source, ImageAccess* second_output) {
  // Missing images or meshes of different grids end the call quietly and leave an earlier setup in
  // place, while wrong depths or sizes throw. The second pair takes part only when both of its
  // images are given.
  if (!source_image || !output_image) return;
  MeshNodeTable t;
  if (!node_table_of(source, target, &t)) return;
  const CImageSize in = source_image->mPixelCounts(), out = output_image->mPixelCounts();
  const bool second = second_source && second_output;
  if (source_image->mIsSixteenBit() != output_image->mIsSixteenBit() ||
      (second && second_source->mIsSixteenBit() != second_output->mIsSixteenBit()))
    throw CTLException("A warped image must have the pixel depth of its source.");
  auto same = [](const CImageSize& a, const CImageSize& b) { return a.m_width == b.m_width && a.m_height == b.m_height; };
  if (second && (!same(second_source->mPixelCounts(), in) || !same(second_output->mPixelCounts(), out)))
    throw CTLException("The second image of a warp must have the size of the first.");
  if (!mSetupNodes(t, int(in.m_width), int(in.m_height), int(out.m_width), int(out.m_height))) return;
  progress();
  {
    // The claims must come before plane_of reads the pixel pointers. If the warp throws, the
    // output is released as unchanged, because mMarkChanged has not been reached.
    WarpClaim read(source_image, ACCESS_READ);
    WarpClaim write(output_image, ACCESS_WRITE);
    mWarp(plane_of(source_image), plane_of(output_image));
    write.mMarkChanged();
  }
  progress();
  if (second) {
    WarpClaim read(second_source, ACCESS_READ);
    WarpClaim write(second_output, ACCESS_WRITE);
    mWarp(plane_of(second_source), plane_of(second_output));
    write.mMarkChanged();
    progress();
  }
}

// Returns false before writing any output when the setup is not ready or a plane does not match it
// in size or depth. Strides are in bytes and may include padding.
bool MeshWarp::mWarp(const WarpPlane& source, const WarpPlane& output) {
  if (!m_ready || !source.pixels || !output.pixels || source.bytes != output.bytes) return false;
  if (source.width != m_sourceWidth || source.height != m_sourceHeight || output.width != m_outputWidth ||
      output.height != m_outputHeight)
    return false;
  if (source.bytes != 1 && source.bytes != 2) return false;
  try {
    if (source.bytes == 2) mWarpPlane<uint16_t>(source, output);
    else mWarpPlane<uint8_t>(source, output);
  } catch (const std::bad_alloc&) {
    throw CTLMemoryException(dbg_default_tag);
  }
  return true;
}

template <class T>
void MeshWarp::mWarpPlane(const WarpPlane& source, const WarpPlane& output) {
  const int rows = m_nodes.rows, columns = m_nodes.columns;
  const int sw = m_sourceWidth, sh = m_sourceHeight, ow = m_outputWidth, oh = m_outputHeight;
  // The intermediate image has the source's height and the output's width: x is already final, y
  // is still the source's.
  m_intermediate.resize(std::size_t(sh) * std::size_t(ow) * sizeof(T));
  T* mid = reinterpret_cast<T*>(m_intermediate.data());
  double* xs = m_lineX.data();
  double* ys = m_lineY.data();
  double* m = m_lineSlopes.data();
  double* p = m_positions.data();
  const double last_x = sw - 1;

  // First pass: each source row resampled at the source x of every output
  // column.
  for (int y = 0; y < sh; ++y) {
    for (int c = 0; c < columns; ++c) {
      // The curve runs from target to source, so each output pixel looks up where it comes from
      // and none is left unfilled.
      xs[c] = m_columnTargetX[std::size_t(y) * columns + c];
      ys[c] = m_columnSourceX[std::size_t(y) * columns + c];
    }
    // The nodes were straightened on the mesh rows, but the column curves are interpolated
    // independently and may meet or cross between them, so the order has to be restored for each
    // pixel row.
    ascend(xs, columns, 1);
    hermite_slopes(xs, ys, columns, m);
    interp(xs, ys, m, columns, p, ow, true);
    const T* in = reinterpret_cast<const T*>(static_cast<const uint8_t*>(source.pixels) + std::ptrdiff_t(y) * source.stride);
    T* to = mid + std::size_t(y) * ow;
    for (int x = 0; x < ow; ++x) {
      // Positions outside the source are clamped and repeat its edge pixel.
      const double q = within(p[x], last_x);
      const int i = int(q);
      if (i + 1 < sw) {
        const double f = q - i;
        const double a = in[i], b = in[i + 1];
        // Adding 0.5 before the cast rounds to nearest: 10 and 20 at f = 0.25 give 12.5, stored as
        // 13. The result lies between a and b, so it fits in T.
        to[x] = T(a + f * (b - a) + 0.5);
      } else {
        to[x] = in[i];
      }
    }
  }

  // Second pass: each column of the intermediate image resampled at the
  // source row of every output row, a block of columns at a time.
  const std::size_t block_cells = std::size_t(kColumnBlock) * std::size_t(oh);
  m_blockIndex.resize(block_cells);
  m_blockWeight.resize(block_cells);
  int32_t* index = m_blockIndex.data();
  double* weight = m_blockWeight.data();
  const double last_y = sh - 1;
  for (int x0 = 0; x0 < ow; x0 += kColumnBlock) {
    // The last block may be narrower: 150 columns are done as 64, 64 and 22. Index and weight rows
    // stay kColumnBlock apart all the same.
    const int width = std::min(kColumnBlock, ow - x0);
    for (int j = 0; j < width; ++j) {
      const int x = x0 + j;
      for (int r = 0; r < rows; ++r) {
        xs[r] = m_rowTargetY[std::size_t(x) * rows + r];
        ys[r] = m_rowSourceY[std::size_t(x) * rows + r];
      }
      ascend(xs, rows, 1);
      hermite_slopes(xs, ys, rows, m);
      interp(xs, ys, m, rows, p, oh, true);
      for (int y = 0; y < oh; ++y) {
        const double q = within(p[y], last_y);
        int i = int(q);
        double f = q - i;
        // The last row has no successor: its own value, weight 0.
        if (i + 1 >= sh) i = sh - 1, f = 0;
        // Stored by output row, so that the writing loop below reads the table and writes the
        // output in memory order.
        index[std::size_t(y) * kColumnBlock + j] = i;
        weight[std::size_t(y) * kColumnBlock + j] = f;
      }
    }
    for (int y = 0; y < oh; ++y) {
      T* to = reinterpret_cast<T*>(static_cast<uint8_t*>(output.pixels) + std::ptrdiff_t(y) * output.stride) + x0;
      const int32_t* iy = index + std::size_t(y) * kColumnBlock;
      const double* fy = weight + std::size_t(y) * kColumnBlock;
      for (int j = 0; j < width; ++j) {
        const T* cell = mid + std::size_t(iy[j]) * ow + x0 + j;
        const double f = fy[j];
        const double a = cell[0];
        // cell[ow] is the pixel one row below. It is read only when its weight counts, which keeps
        // the last row from reading past the intermediate image.
        const double b = f != 0 ? double(cell[ow]) : a;
        to[j] = T(a + f * (b - a) + 0.5);
      }
    }
  }
}

void MeshWarp::mColumnCurvesAt(double y, bool from_table, double* source_x, double* target_x) const {
  const int rows = m_nodes.rows, columns = m_nodes.columns;
  // The table is indexed without a check, so y must then be a whole row from 0 to m_sourceHeight -
  // 1. Otherwise the curves are evaluated from the nodes, for fractional or outside positions.
  if (from_table) {
    const std::size_t row = std::size_t(y);
    for (int c = 0; c < columns; ++c) {
      source_x[c] = m_columnSourceX[row * columns + c];
      target_x[c] = m_columnTargetX[row * columns + c];
    }
    return;
  }
  const std::size_t n = std::size_t(rows);
  std::vector<double> ys(n), sx(n), tx(n);
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      const std::size_t i = std::size_t(r) * columns + c;
      ys[r] = m_nodes.source_y[i], sx[r] = m_nodes.source_x[i], tx[r] = m_nodes.target_x[i];
    }
    source_x[c] = hermite_at(ys.data(), sx.data(), &m_columnSlopeSx[std::size_t(c) * rows], rows, y, false);
    target_x[c] = hermite_at(ys.data(), tx.data(), &m_columnSlopeTx[std::size_t(c) * rows], rows, y, false);
  }
}

void MeshWarp::mRowCurvesAt(double x, bool from_table, double* source_y, double* target_y) const {
  const int rows = m_nodes.rows, columns = m_nodes.columns;
  // Here x is an output column, and the table needs a whole one from 0 to m_outputWidth - 1. The
  // node rows are contiguous, so no copies are needed as for the columns.
  if (from_table) {
    const std::size_t column = std::size_t(x);
    for (int r = 0; r < rows; ++r) {
      source_y[r] = m_rowSourceY[column * rows + r];
      target_y[r] = m_rowTargetY[column * rows + r];
    }
    return;
  }
  for (int r = 0; r < rows; ++r) {
    const std::size_t at = std::size_t(r) * columns;
    const double* xs = &m_nodes.target_x[at];
    source_y[r] = hermite_at(xs, &m_nodes.source_y[at], &m_rowSlopeSy[at], columns, x, false);
    target_y[r] = hermite_at(xs, &m_nodes.target_y[at], &m_rowSlopeTy[at], columns, x, false);
  }
}

void MeshWarp::mMapRow(int x, int y, int* out_x, int* out_y) const {
  if (!m_ready) {
    *out_x = x, *out_y = y;
    return;
  }
  const int rows = m_nodes.rows, columns = m_nodes.columns;
  const std::size_t line = std::size_t(std::max(rows, columns));
  std::vector<double> a(line), b(line), m(line);
  // Maps a source pixel forward, so a holds source x and b target x, the reverse of mWarpPlane.
  // The cubic is fitted anew through the swapped nodes and need not be the exact inverse between
  // them.
  mColumnCurvesAt(y, y >= 0 && y < m_sourceHeight, a.data(), b.data());
  ascend(a.data(), columns, 1);
  hermite_slopes(a.data(), b.data(), columns, m.data());
  const double tx = std::trunc(hermite_at(a.data(), b.data(), m.data(), columns, x, true));
  // The fraction is cut off and the result clamped, so 12.9 becomes 12, or 9 when the output is 10
  // wide. The clamp also makes the table lookup on the next line valid.
  const int column = int(within(tx, m_outputWidth - 1));
  mRowCurvesAt(column, true, a.data(), b.data());
  ascend(a.data(), rows, 1);
  hermite_slopes(a.data(), b.data(), rows, m.data());
  const double ty = std::trunc(hermite_at(a.data(), b.data(), m.data(), rows, y, true));
  *out_x = column;
  *out_y = int(within(ty, m_outputHeight - 1));
}

bool MeshWarp::mMapPoint(double x, double y, double* out_x, double* out_y) const {
  if (!m_ready) return false;
  const int rows = m_nodes.rows, columns = m_nodes.columns;
  const std::size_t line = std::size_t(std::max(rows, columns));
  std::vector<double> a(line), b(line), m(line);
  // Takes the same two steps as mMapRow, but from the nodes, since y may be fractional. Nothing is
  // rounded or clamped, so the result can lie outside the output.
  mColumnCurvesAt(y, false, a.data(), b.data());
  ascend(a.data(), columns, 1);
  hermite_slopes(a.data(), b.data(), columns, m.data());
  const double tx = hermite_at(a.data(), b.data(), m.data(), columns, x, true);
  // The row curves are taken at the unrounded target x, so x has to be solved before y.
  mRowCurvesAt(tx, false, a.data(), b.data());
  ascend(a.data(), rows, 1);
  hermite_slopes(a.data(), b.data(), rows, m.data());
  *out_x = tx;
  *out_y = hermite_at(a.data(), b.data(), m.data(), rows, y, true);
  return true;
}
