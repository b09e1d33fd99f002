#include "viewing/view_3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include "foundation/exceptions.h"
#include "window/graphics/color_table.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "workset/scans/image_access.h"

namespace {

// mMakeTransform's kind for a buffer of grey levels in value order.
constexpr int kGreyBufferKind = 8;
// Bytes per pixel of the region's arrays: heights, texels, vertices,
// texture coordinates and normals, and per pair of triangles.
constexpr uint64_t kBytesPerPixel = 2 + 3 + 12 + 8 + 12;
constexpr uint64_t kBytesPerCell = 24;
// The scale factor's divisor is twice the height range; 16-bit images show
// a factor ten times the one the drawing applies.
constexpr float kScaleRangeTimes = 2.0f;
constexpr float kWideScaleShown = 10.0f;
constexpr float kFlatScale = 1.0f;
// Progress steps: rows of the mesh, vertices of the normals.
constexpr int kBuildProgressRows = 20;
constexpr int64_t kNormalProgressVertices = 100;

[[noreturn]] void outOfMemory() { throw CTLMemoryException(kView3DMemoryText); }

void normalise(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length != 0) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

}  // namespace

uint16_t view3d_height(uint32_t pixel, uint32_t minimum, const uint16_t* table, size_t length) {
  // One above the smallest value, so that the lowest pixel still stands.
  uint32_t h = pixel >= minimum ? pixel - minimum + 1 : 1;
  if (table && length > 0) h = table[std::min<size_t>(h, length - 1)];
  return uint16_t(std::min(h, kView3DHeightTop));
}

float view3d_scale_factor(int n, uint32_t low, uint32_t high, bool wide_pixels) {
  if (high <= low) return kFlatScale;
  const float factor = float(n) / (float(high - low) * kScaleRangeTimes);
  return wide_pixels ? factor * kWideScaleShown : factor;
}

bool view3d_region_fits(int64_t n) {
  // The side of kView3DMaxVertices; above it n^2 could overflow.
  constexpr int64_t kMaxSide = int64_t(1) << 16;
  if (n < 0 || n > kMaxSide) return false;
  const uint64_t count = uint64_t(n) * uint64_t(n);
  if (count > kView3DMaxVertices) return false;
  const uint64_t bytes = count * kBytesPerPixel + count * kBytesPerCell;
  return bytes <= kView3DMaxBytes && bytes <= uint64_t(std::numeric_limits<size_t>::max());
}

// ---- HeightMap ----

HeightMap::HeightMap(Wsitem* item, const Region3D& region, const ImgState& state)
    : m_item(item), m_state(state) {
  if (!item) outOfMemory();
  try {
    m_image = std::make_unique<ImageAccess>(item);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  mAllocate(region);
}

HeightMap::HeightMap(std::unique_ptr<ImageAccess> image, const Region3D& region,
                     const ImgState& state)
    : m_state(state), m_image(std::move(image)) {
  if (!m_image) outOfMemory();
  m_item = m_image->mItem();
  mAllocate(region);
}

HeightMap::~HeightMap() = default;

void HeightMap::mAllocate(const Region3D& region) {
  const int64_t n = region.mWidth();
  if (n <= 0 || region.mHeight() != n || !view3d_region_fits(n)) outOfMemory();
  m_n = int(n);
  m_wide = m_image->mIsSixteenBit();
  try {
    const size_t count = size_t(n) * size_t(n);
    m_heights.resize(count);
    m_texels.resize(count * 3);
    m_row.resize(size_t(n));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  } catch (const std::length_error&) {
    outOfMemory();
  }
}

void HeightMap::mFill(int x0, int x1, int y0, int y1) {
  if (x1 - x0 != m_n || y1 - y0 != m_n || m_n <= 0) return;
  std::unique_ptr<CTransform> transform = m_image->mMakeTransform(m_state, kGreyBufferKind);
  if (!transform) return;
  ImageReadClaim claim(m_image.get());
  const uint32_t minimum = uint32_t(std::max(m_image->mMinPixel(), 0));
  const uint16_t* table = m_image->mClaimQtyTable();
  const size_t length = table ? size_t(std::max(m_image->mQtyTableLength(), 0)) : 0;
  const uint8_t* palette_index = vgi_gamma_table(false);
  std::vector<int32_t> columns(static_cast<size_t>(m_n));
  std::iota(columns.begin(), columns.end(), 0);
  const uint8_t top_level = 255;
  size_t v = 0;
  for (int y = y0; y < y1; ++y) {
    const void* row = m_image->mRow(y);
    if (!row) {
      v += size_t(m_n);
      continue;
    }
    const uint16_t* wide = static_cast<const uint16_t*>(row) + x0;
    const uint8_t* narrow = static_cast<const uint8_t*>(row) + x0;
    if (m_wide)
      transform->mConvertRow16(m_row.data(), wide, columns.data(), 0, m_n - 1);
    else
      transform->mConvertRow8(m_row.data(), narrow, columns.data(), 0, m_n - 1);
    for (int j = 0; j < m_n; ++j, ++v) {
      const uint32_t pixel = m_wide ? wide[j] : narrow[j];
      const uint16_t h = view3d_height(pixel, minimum, table, length);
      m_lowest = std::min<uint32_t>(m_lowest, h);
      m_highest = std::max<uint32_t>(m_highest, h);
      m_heights[v] = h;
      int red = 0, green = 0, blue = 0;
      gfx_palette_rgb(palette_index[top_level - m_row[size_t(j)]], &red, &green, &blue);
      m_texels[3 * v] = uint8_t(red >> 8);
      m_texels[3 * v + 1] = uint8_t(green >> 8);
      m_texels[3 * v + 2] = uint8_t(blue >> 8);
    }
  }
  if (table) m_image->mReleaseQtyTable();
}

// ---- SurfaceMesh ----

SurfaceMesh::SurfaceMesh(const uint16_t* heights, int n)
    : m_heights(heights), m_n(n), m_triangles(n > 1 ? 2 * int64_t(n - 1) * (n - 1) : 0) {
  if (!heights || n < 2 || !view3d_region_fits(n)) outOfMemory();
  try {
    const size_t count = size_t(n) * size_t(n);
    m_vertices.resize(3 * count);
    m_texCoords.resize(2 * count);
    m_indices.resize(3 * size_t(m_triangles));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  } catch (const std::length_error&) {
    outOfMemory();
  }
}

void SurfaceMesh::mBuild(const View3DProgress& progress) {
  const int n = m_n, r = m_n;
  const float half = float(n - 1) / 2.0f;
  const float texture_step = m_textureExtent / float(n - 1);
  float* vertex = m_vertices.data();
  float* texture = m_texCoords.data();
  uint32_t* index = m_indices.data();
  for (int i = 0; i < r; ++i) {
    if (progress && i % kBuildProgressRows == 0) progress(i, r);
    const float z = half - float(i);
    const uint16_t* heights = m_heights + size_t(i) * size_t(n);
    for (int j = 0; j < n; ++j) {
      *vertex++ = (float(j) - half) * m_spacing;
      *vertex++ = float(heights[j]) * m_heightFactor;
      *vertex++ = z * m_spacing;
      *texture++ = float(j) * texture_step;
      *texture++ = float(i) * texture_step;
    }
    if (i == r - 1) continue;
    const uint32_t first = uint32_t(i) * uint32_t(r);
    for (int j = 0; j < n - 1; ++j) {
      const uint32_t v = first + uint32_t(j);
      index[0] = v;
      index[1] = v + 1;
      index[2] = v + uint32_t(r) + 1;
      index[3] = v + uint32_t(r) + 1;
      index[4] = v + uint32_t(r);
      index[5] = v;
      index += 6;
    }
  }
}

bool SurfaceMesh::mComputeNormals(const View3DProgress& progress) {
  m_hasNormals = false;
  const int n = m_n;
  std::vector<float> faces;
  try {
    faces.resize(3 * size_t(m_triangles));
    m_normals.assign(m_vertices.size(), 0.0f);
  } catch (const std::bad_alloc&) {
    m_normals = {};
    return false;
  }
  // The unit normal of each triangle, (p1 - p0) x (p2 - p0).
  const float* p = m_vertices.data();
  const uint32_t* t = m_indices.data();
  for (int64_t f = 0; f < m_triangles; ++f, t += 3) {
    const float* a = p + 3 * size_t(t[0]);
    const float* b = p + 3 * size_t(t[1]);
    const float* c = p + 3 * size_t(t[2]);
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float* out = &faces[3 * size_t(f)];
    out[0] = u[1] * w[2] - u[2] * w[1];
    out[1] = u[2] * w[0] - u[0] * w[2];
    out[2] = u[0] * w[1] - u[1] * w[0];
    normalise(out);
  }
  // Each vertex: the triangles of the up to six cells' halves around it.
  // Cell (i, j) holds triangles 2c (v, v + 1, v + n + 1) and 2c + 1
  // (v + n + 1, v + n, v) with c = i (n - 1) + j and v its lower corner. The
  // mean points as the sum does, so the sum is scaled to unit length.
  const int64_t cells = n - 1;
  const int64_t total = int64_t(n) * n;
  float* normal = m_normals.data();
  auto add = [&](int64_t ci, int64_t cj, int half) {
    if (ci < 0 || cj < 0 || ci >= cells || cj >= cells) return;
    const float* f = &faces[3 * size_t(2 * (ci * cells + cj) + half)];
    normal[0] += f[0];
    normal[1] += f[1];
    normal[2] += f[2];
  };
  for (int64_t v = 0; v < total; ++v, normal += 3) {
    if (progress && v % kNormalProgressVertices == 0 && progress(v, total)) {
      m_normals = {};
      return false;
    }
    const int64_t i = v / n, j = v % n;
    add(i, j, 0);          // its lower corner
    add(i, j, 1);
    add(i, j - 1, 0);      // the second corner of the cell to the left
    add(i - 1, j, 1);      // the second corner of the cell above
    add(i - 1, j - 1, 0);  // the third corner of the cell diagonally above
    add(i - 1, j - 1, 1);
    normalise(normal);
  }
  m_hasNormals = true;
  return true;
}
