// The three-dimensional view of a square region of a gel image: every pixel
// becomes a vertex whose height is its value (through the quantity table
// when the image has one), drawn through OpenGL as a hidden-line wireframe,
// with the display colours as texture, or lit. HeightMap reads the region,
// SurfaceMesh makes vertices, texture coordinates, triangles and normals.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/image_state.h"

class ImageAccess;
class Wsitem;

// A pixel box: columns x0 to x1 and rows y0 to y1, upper ends exclusive.
struct Region3D {
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  int32_t mWidth() const { return x1 - x0; }
  int32_t mHeight() const { return y1 - y0; }
  bool operator==(const Region3D&) const = default;
};

// The text of the memory exception of a view that cannot be had.
constexpr const char* kView3DMemoryText = "HA";
// The heights are 16-bit: the largest one stored.
constexpr uint32_t kView3DHeightTop = 65535;
// The vertices are indexed by 32-bit unsigned numbers.
constexpr uint64_t kView3DMaxVertices = uint64_t(1) << 32;
// The most the arrays of one view may take: far above what a gel's region
// needs, and below the point where filling them would run the machine out
// of memory instead of failing the allocation.
constexpr uint64_t kView3DMaxBytes = uint64_t(8) << 30;

// The height of a pixel over the image's smallest value m: pixel - m + 1,
// through the quantity table when there is one (its index at most the
// table's last entry), at most kView3DHeightTop.
uint16_t view3d_height(uint32_t pixel, uint32_t minimum, const uint16_t* table, size_t length);
// The vertical scale of a region whose heights run from low to high:
// n / (2 (high - low)), ten times that for 16-bit pixels; a flat region
// gives 1.0 (whatever the pixels).
float view3d_scale_factor(int n, uint32_t low, uint32_t high, bool wide_pixels);
// Whether the arrays of an n x n region can be had: its vertex count fits
// 32-bit indices and its bytes stay within kView3DMaxBytes. Computed in 64
// bits.
bool view3d_region_fits(int64_t n);

// Progress of a long step: (done, total); true asks to stop. Null: none.
using View3DProgress = std::function<bool(int64_t done, int64_t total)>;

class HeightMap {
 public:
  // Over the item's image (throws CTLMemoryException "HA" when it cannot
  // be read or the arrays cannot be had).
  HeightMap(Wsitem* item, const Region3D& region, const ImgState& state);
  // Over an access object that the map takes over.
  HeightMap(std::unique_ptr<ImageAccess> image, const Region3D& region, const ImgState& state);
  ~HeightMap();
  HeightMap(const HeightMap&) = delete;
  HeightMap& operator=(const HeightMap&) = delete;

  // Reads heights and texels of the region; nothing unless the region has
  // the map's size.
  void mFill(int x0, int x1, int y0, int y1);

  int mSize() const { return m_n; }
  const uint16_t* mHeights() const { return m_heights.data(); }
  const uint8_t* mTexels() const { return m_texels.data(); }
  uint32_t mLowest() const { return m_lowest; }
  uint32_t mHighest() const { return m_highest; }
  bool mWidePixels() const { return m_wide; }
  ImageAccess* mImage() const { return m_image.get(); }

 private:
  void mAllocate(const Region3D& region);

  Wsitem* m_item = nullptr;
  int m_n = 0;
  ImgState m_state;
  std::vector<uint16_t> m_heights;
  std::vector<uint8_t> m_texels;   // red, green, blue per pixel
  std::vector<uint8_t> m_row;      // display bytes of one row
  std::unique_ptr<ImageAccess> m_image;
  uint32_t m_lowest = kView3DHeightTop - 1, m_highest = 0;
  bool m_wide = false;
};

class SurfaceMesh {
 public:
  // The arrays of an n x n grid over the heights (throws
  // CTLMemoryException "HA" when they cannot be had).
  SurfaceMesh(const uint16_t* heights, int n);

  // Vertices (x, height, z) centred on the grid, x to the right and z away
  // from the first row, texture coordinates and two triangles per cell.
  void mBuild(const View3DProgress& progress = nullptr);
  // Unit vertex normals: the mean of the unit normals of the triangles at
  // each vertex. False, with no normals kept, when the progress asks to
  // stop or memory runs out.
  bool mComputeNormals(const View3DProgress& progress = nullptr);

  int mSize() const { return m_n; }
  int64_t mVertexCount() const { return int64_t(m_n) * m_n; }
  int64_t mTriangleCount() const { return m_triangles; }
  const float* mVertices() const { return m_vertices.data(); }
  const float* mTexCoords() const { return m_texCoords.data(); }
  const uint32_t* mIndices() const { return m_indices.data(); }
  const float* mNormals() const { return m_hasNormals ? m_normals.data() : nullptr; }
  bool mHasNormals() const { return m_hasNormals; }

 private:
  const uint16_t* m_heights;
  int m_n;
  int64_t m_triangles;
  std::vector<uint32_t> m_indices;
  std::vector<float> m_vertices;
  std::vector<float> m_texCoords;
  std::vector<float> m_normals;
  float m_spacing = 1.0f, m_heightFactor = 1.0f, m_textureExtent = 1.0f;
  bool m_hasNormals = false;
};
