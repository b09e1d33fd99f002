// A distortion mesh: a grid of rows x columns nodes laid over a gel image in
// the image's world coordinates (tenths of a millimetre). Two meshes of one
// shape over two images define a warp (viewing/mesh_warp.h); the mesh draws
// itself over an image window.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"
#include "window/graphics/color_table.h"

class ImageAccess;
class Wsitem;
struct vgc;

// The colour tag a mesh is drawn in.
constexpr int kMeshColorTag = 207;
// Radius of a node's circle: this part of the font height, at most the cap
// (world units).
constexpr float kMeshNodeFontPart = 0.2f;
constexpr float kMeshNodeRadiusCap = 4.0f;

class DistortionMesh {
 public:
  // A mesh of zero nodes over the item's image. Throws CTLException with
  // "Invalid number of rows in mesh" / "Invalid number of colums in mesh"
  // for fewer than two rows or columns, and "HA" when there is no item or
  // its image cannot be reached.
  DistortionMesh(Wsitem* item, int rows, int columns);
  // The same over an access object that the mesh takes over.
  DistortionMesh(std::unique_ptr<ImageAccess> image, int rows, int columns);
  ~DistortionMesh();
  DistortionMesh(const DistortionMesh&) = delete;
  DistortionMesh& operator=(const DistortionMesh&) = delete;

  int mRows() const { return m_rows; }
  int mColumns() const { return m_columns; }
  ImageAccess* mImage() const { return m_image.get(); }
  const ColorSpec& mColor() const { return m_color; }
  void mSetColor(const ColorSpec& colour) { m_color = colour; }

  // Nodes over the whole image: with cells one node at the centre of each
  // of rows x columns cells, else from edge to edge. Returns the rows.
  int mMakeRegularGrid(bool cells);
  // Out-of-range indices are ignored, and read as (0, 0).
  void mSetNode(int row, int column, const CRealPoint& point);
  CRealPoint mGetNode(int row, int column) const;
  // The node nearest the point (the first of equal ones); true when the
  // tolerance is strictly greater than its distance. The indices are left
  // untouched when no node is nearer than 1e10.
  bool mFindNearestNode(const CRealPoint& point, int* row, int* column, float tolerance) const;
  // Draws the part of the mesh inside the window rectangle, one node row
  // and column beyond it.
  void mDraw(vgc* g, const CWindowRect& window) const;

  // A node in the pixel coordinates of the mesh's image (pixel centres at
  // whole numbers, row 0 the image's first row), in double precision.
  void mNodePixel(int row, int column, double* x, double* y) const;

 private:
  void mCheckShape();

  int m_rows = 0, m_columns = 0;
  ColorSpec m_color;
  std::unique_ptr<ImageAccess> m_image;
  std::vector<CRealPoint> m_nodes;  // row-major
};
