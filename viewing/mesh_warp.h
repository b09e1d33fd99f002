// The two-pass separable warp between two distortion meshes of one shape:
// the content at each node of the source mesh moves to the matching node of
// the target mesh, smoothly in between (cubic Hermite curves along the mesh
// lines), and with slope 1 outside the mesh, so image borders shift rather
// than stretch. The first pass resamples every source row into an
// intermediate image of the output's width, the second every column of it
// into the output.
//
// Node positions are kept in double-precision pixels (pixel centres at
// whole numbers) and resampled values are rounded to the nearest level, so
// a warp between identical meshes reproduces the image exactly and a warp
// adds no bias. Folded meshes (nodes out of order along a mesh line, as
// matched spots or a careless drag can make them) are straightened before
// the tables are built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class DistortionMesh;
class ImageAccess;

// Slope denominators nearer zero than this are replaced by +-this.
constexpr double kMeshSlopeFloor = 0.01;
// A node that does not lie beyond its predecessor along a mesh line is put
// this far (pixels) beyond it.
constexpr double kMeshFoldStep = 0.01;

// The node positions of two meshes in pixels, row-major (mesh row, then
// column), as the warp takes them.
struct MeshNodeTable {
  int rows = 0, columns = 0;
  std::vector<double> source_x, source_y, target_x, target_y;
};

// One image plane the warp reads or writes: 1 or 2 bytes a pixel, rows
// `stride` bytes apart.
struct WarpPlane {
  void* pixels = nullptr;
  int bytes = 0;
  int width = 0, height = 0;
  std::ptrdiff_t stride = 0;
};

// What the warp calls between its steps; the program may show progress.
struct MeshWarpHooks {
  void (*progress)() = nullptr;
};
MeshWarpHooks& mesh_warp_hooks();
void mesh_warp_reset_hooks();

class MeshWarp {
 public:
  MeshWarp() = default;
  ~MeshWarp() = default;
  MeshWarp(const MeshWarp&) = delete;
  MeshWarp& operator=(const MeshWarp&) = delete;

  // Builds the tables from the two meshes (each converted through its own
  // image) and warps the source image into the output, and the second
  // source into the second output when both are given (same size as the
  // first pair). Nothing happens when the meshes differ in shape. Throws
  // the image layer's exception when a buffer cannot be claimed, and a
  // CTLException when an output differs in depth from its source.
  void mSetup(const DistortionMesh& source, const DistortionMesh& target, ImageAccess* source_image,
              ImageAccess* output_image, ImageAccess* second_source, ImageAccess* second_output);
  // The tables alone, for a source and output of the given size (to move
  // points). False when the meshes differ in shape or a size is not
  // positive.
  bool mSetupSize(const DistortionMesh& source, const DistortionMesh& target, int width, int height);
  // The tables from node positions in pixels. False for fewer than two
  // rows or columns, tables of the wrong length or sizes not positive.
  bool mSetupNodes(const MeshNodeTable& nodes, int source_width, int source_height, int output_width,
                   int output_height);
  // Warps one plane through the tables; false when the planes do not fit
  // them (source of the source size, output of the output size, same
  // depth).
  bool mWarp(const WarpPlane& source, const WarpPlane& output);

  // The output pixel of source pixel (x, y): both truncated and kept in the
  // output. Positions outside the tables continue with slope 1.
  void mMapRow(int x, int y, int* out_x, int* out_y) const;
  // The same mapping in real pixel coordinates, unrounded and unclamped.
  // False before the tables are built.
  bool mMapPoint(double x, double y, double* out_x, double* out_y) const;

  void mFree();

  bool mReady() const { return m_ready; }
  int mSourceWidth() const { return m_sourceWidth; }
  int mSourceHeight() const { return m_sourceHeight; }
  int mOutputWidth() const { return m_outputWidth; }
  int mOutputHeight() const { return m_outputHeight; }
  // The node positions after folds were straightened, and how many nodes
  // were moved for that.
  const MeshNodeTable& mNodes() const { return m_nodes; }
  int mFoldCount() const { return m_folds; }

 private:
  template <class T>
  void mWarpPlane(const WarpPlane& source, const WarpPlane& output);
  // The column curves at a source row, and the row curves at an output
  // column: from the tables inside them, else from the mesh lines.
  void mColumnCurvesAt(double y, bool from_table, double* source_x, double* target_x) const;
  void mRowCurvesAt(double x, bool from_table, double* source_y, double* target_y) const;

  bool m_ready = false;
  int m_sourceWidth = 0, m_sourceHeight = 0, m_outputWidth = 0, m_outputHeight = 0;
  int m_folds = 0;
  MeshNodeTable m_nodes;
  // Hermite slopes of the mesh lines: along each column (over the rows) of
  // source x and target x as functions of source y; along each row (over
  // the columns) of source y and target y as functions of target x.
  std::vector<double> m_columnSlopeSx, m_columnSlopeTx, m_rowSlopeSy, m_rowSlopeTy;
  // Column curves, source row major: [y * columns + c].
  std::vector<double> m_columnSourceX, m_columnTargetX;
  // Row curves, output column major: [x * rows + r].
  std::vector<double> m_rowSourceY, m_rowTargetY;
  // Scratch of one line: positions, mesh-line arguments, values and slopes.
  std::vector<double> m_positions, m_lineX, m_lineY, m_lineSlopes, m_lineValues;
  // Sample index and weight of the second pass, for a block of columns.
  std::vector<int32_t> m_blockIndex;
  std::vector<double> m_blockWeight;
  // The first pass's image: source height x output width pixels.
  std::vector<uint8_t> m_intermediate;
};
