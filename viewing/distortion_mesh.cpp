/*
 * Keeps a grid of world-coordinate nodes over one image, fills it evenly, finds the node nearest a
 * point, converts nodes to pixels and draws the visible part. The nodes lie in one vector, node
 * (r, c) at r * columns + c, sized once at construction. Both constructors check the shape before
 * they take the image or allocate, and the grid spacing and the drawing rely on that minimum of
 * two rows and columns. Drawing reuses the nearest-node search when no node lies inside the
 * window.
 */
#include "viewing/distortion_mesh.h"

#include <algorithm>
#include <cmath>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "window/graphics/cvgc.h"
#include "window/graphics/vgc.h"
#include "workset/scans/image_access.h"

namespace {

// Centimetres of the image to the mesh's world units (tenths of a millimetre).
constexpr double kWorldPerCm = 100.0;
// The starting distance of the nearest-node search.
constexpr double kNoNodeDistance = 1e10;

// A missing item and an image that cannot be opened end in the same exception, so callers have one
// failure to handle.
std::unique_ptr<ImageAccess> access_of(Wsitem* item) {
  if (!item) throw CTLException(dbg_default_tag);
  try {
    return std::make_unique<ImageAccess>(item);
  } catch (const CTLException&) {
    throw CTLException(dbg_default_tag);
  }
}

}  // namespace

DistortionMesh::DistortionMesh(Wsitem* item, int rows, int columns) : m_rows(rows), m_columns(columns) {
  mCheckShape();
  m_image = access_of(item);
  m_nodes.assign(std::size_t(m_rows) * std::size_t(m_columns), CRealPoint());
}

// The access object belongs to the parameter from the call on, so it is destroyed even when the
// shape check throws.
DistortionMesh::DistortionMesh(std::unique_ptr<ImageAccess> image, int rows, int columns)
    : m_rows(rows), m_columns(columns) {
  mCheckShape();
  if (!image) throw CTLException(dbg_default_tag);
  m_image = std::move(image);
  m_nodes.assign(std::size_t(m_rows) * std::size_t(m_columns), CRealPoint());
}

// Defined here because the header only forward-declares ImageAccess, and the unique_ptr needs the
// complete type to delete it.
DistortionMesh::~DistortionMesh() = default;

// Two is the least that works: the edge-to-edge grid divides by rows - 1 and columns - 1.
void DistortionMesh::mCheckShape() {
  if (m_rows < 2) throw CTLException("Invalid number of rows in mesh");
  if (m_columns < 2) throw CTLException("Invalid number of colums in mesh");
  m_color = ColorSpec::mFromTag(kMeshColorTag);
}

int DistortionMesh::mMakeRegularGrid(bool cells) {
  const CRealSize size = m_image->mImageSizeCm();
  const double w = size.m_width * kWorldPerCm, h = size.m_height * kWorldPerCm;
  // For an image 10 cm wide (w = 1000) and 5 columns, edge to edge gives dx = 250 and nodes at 0,
  // 250 ... 1000; cells give dx = 200 and, with the half-cell offset, nodes at 100, 300 ... 900.
  const double dx = cells ? w / m_columns : w / (m_columns - 1);
  const double dy = cells ? h / m_rows : h / (m_rows - 1);
  const double offset_x = cells ? dx / 2 : 0, offset_y = cells ? dy / 2 : 0;
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c)
      m_nodes[std::size_t(r) * m_columns + c] = CRealPoint(float(dx * c + offset_x), float(dy * r + offset_y));
  return m_rows;
}

void DistortionMesh::mSetNode(int row, int column, const CRealPoint& point) {
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return;
  m_nodes[std::size_t(row) * m_columns + column] = point;
}

CRealPoint DistortionMesh::mGetNode(int row, int column) const {
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return {};
  return m_nodes[std::size_t(row) * m_columns + column];
}

bool DistortionMesh::mFindNearestNode(const CRealPoint& point, int* row, int* column, float tolerance) const {
  double best = kNoNodeDistance;
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c) {
      const CRealPoint& n = m_nodes[std::size_t(r) * m_columns + c];
      const double d = std::hypot(double(n.m_x) - point.m_x, double(n.m_y) - point.m_y);
      // The strict comparison keeps the first of equally near nodes in row-major order.
      if (d < best) {
        best = d;
        if (row) *row = r;
        if (column) *column = c;
      }
    }
  // A tolerance of 0 gives false even for an exact hit; mDraw passes 0 because it wants the
  // indices only.
  return double(tolerance) > best;
}

// An index outside the mesh is read as world (0, 0) and converted like a node. A pixel size of 0
// gives coordinate 0 instead of a division by zero.
void DistortionMesh::mNodePixel(int row, int column, double* x, double* y) const {
  const CRealPoint n = mGetNode(row, column);
  const CRealPoint o = m_image->mOrigin();
  const double sx = m_image->mPixelWidth(), sy = m_image->mPixelHeight();
  *x = sx ? (double(n.m_x) - o.m_x) / sx : 0;
  *y = sy ? (double(n.m_y) - o.m_y) / sy : 0;
}

void DistortionMesh::mDraw(vgc* g, const CWindowRect& window) const {
  if (!g) return;
  const CRealRect world = CRealRect(window, g->view).mNormalized();
  // Starts as an empty range, first beyond last, so the first node inside sets both ends and
  // last_row stays -1 when there is none.
  int first_row = m_rows, last_row = -1, first_column = m_columns, last_column = -1;
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c) {
      const CRealPoint& n = m_nodes[std::size_t(r) * m_columns + c];
      if (n.m_x < world.m_left || n.m_x > world.m_right || n.m_y < world.m_bottom || n.m_y > world.m_top) continue;
      first_row = std::min(first_row, r), last_row = std::max(last_row, r);
      first_column = std::min(first_column, c), last_column = std::max(last_column, c);
    }
  if (last_row < 0) {
    // No node inside: the nodes nearest the two corners bound the part
    // that crosses the window.
    first_row = first_column = 0;
    // Preset to the whole mesh, since the search leaves the indices alone when no node is near
    // enough.
    last_row = m_rows - 1, last_column = m_columns - 1;
    mFindNearestNode(CRealPoint(world.m_left, world.m_bottom), &first_row, &first_column, 0);
    mFindNearestNode(CRealPoint(world.m_right, world.m_top), &last_row, &last_column, 0);
    // Rows or columns may run against the world axes, so the two corners can come back in reverse
    // order.
    if (first_row > last_row) std::swap(first_row, last_row);
    if (first_column > last_column) std::swap(first_column, last_column);
  }
  // The upper ends are exclusive. With rows 3 to 5 inside a mesh of 10, row0 = 2 and row1 = 7, so
  // rows 2 to 6 are drawn and the lines crossing the window's edge are included.
  const int row0 = std::max(first_row - 1, 0), row1 = std::min(last_row + 2, m_rows);
  const int column0 = std::max(first_column - 1, 0), column1 = std::min(last_column + 2, m_columns);

  CVgc v(g);
  v.mSetColorSpec(m_color);
  const int old_style = vgi_set_line_style(g, 0);
  for (int r = row0; r < row1; ++r)
    for (int c = column0; c < column1; ++c) {
      const CRealPoint& n = m_nodes[std::size_t(r) * m_columns + c];
      // Each node is joined only to its next column and next row, so no segment is drawn twice.
      if (c + 1 < column1) v.mWorldLine(n, m_nodes[std::size_t(r) * m_columns + c + 1], 0);
      if (r + 1 < row1) v.mWorldLine(n, m_nodes[std::size_t(r + 1) * m_columns + c], 0);
    }
  // A font height of 15 gives a radius of 3; a height of 30 would give 6 and is capped at 4.
  const float radius = std::min(kMeshNodeFontPart * g->font.world_height, kMeshNodeRadiusCap);
  for (int r = row0; r < row1; ++r)
    for (int c = column0; c < column1; ++c) v.mWorldCircle(m_nodes[std::size_t(r) * m_columns + c], radius, 1);
  vgi_set_line_style(g, old_style);
}
