/*
 * Draws a square region of an image as an OpenGL relief whose height follows the pixel values.
 * Pixels become heights and grey texels, the heights become a mesh of triangles, and the component
 * draws that mesh under a camera. Loading builds the geometry; rotating, zooming, panning and
 * rescaling change just the camera and redraw. Normals are worked out when lighting is first asked
 * for and then kept with the mesh. The panel loads the component after its window is open, because
 * the OpenGL calls need a current context, and a claim on the item closes the panel when the item
 * goes.
 */
#include "viewing/view_3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/exceptions.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/progress_panel.h"
#include "shell/config_files.h"
#include "shell/help_engine.h"
#include "shell/item_list.h"
#include "shell/preferences.h"
#include "shell/text_inputs.h"
#include "viewing/view_commands.h"
#include "window/panels/panel_element_state.h"
#include "workset/items/wsitem.h"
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
// Two triangles of three 32-bit indices: 2 x 3 x 4 bytes.
constexpr uint64_t kBytesPerCell = 24;
// The scale factor's divisor is twice the height range; 16-bit images show
// a factor ten times the one the drawing applies.
constexpr float kScaleRangeTimes = 2.0f;
constexpr float kWideScaleShown = 10.0f;
constexpr float kFlatScale = 1.0f;
// Progress steps: rows of the mesh, vertices of the normals.
constexpr int kBuildProgressRows = 20;
constexpr int64_t kNormalProgressVertices = 100;

// Impossible sizes and null arguments in the constructors below end here too, so a caller meets
// the same exception for them as for exhausted memory.
[[noreturn]] void outOfMemory() { throw CTLMemoryException(kView3DMemoryText); }

// A zero vector, as a triangle without area gives, is left at zero instead of being divided by its
// length.
void normalise(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length != 0) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

}  // namespace

// With a minimum of 100, pixel 100 gives 1 and pixel 130 gives 31; a pixel below the minimum also
// gives 1. A table, when present, replaces that number by the entry it selects.
uint16_t view3d_height(uint32_t pixel, uint32_t minimum, const uint16_t* table, size_t length) {
  // One above the smallest value, so that the lowest pixel still stands.
  uint32_t h = pixel >= minimum ? pixel - minimum + 1 : 1;
  // Heights beyond the table take its last entry, so a short table is never read past its end.
  if (table && length > 0) h = table[std::min<size_t>(h, length - 1)];
  // The cap comes before the cast: pixel 65535 with minimum 0 gives 65536, which would wrap to 0
  // in 16 bits.
  return uint16_t(std::min(h, kView3DHeightTop));
}

// Makes the relief's height range half the side of the grid. For n = 200 and heights 1 to 1001 the
// factor is 200 / (1000 x 2) = 0.1; with 16-bit pixels 1.0 is returned, and the drawing takes a
// tenth of it.
float view3d_scale_factor(int n, uint32_t low, uint32_t high, bool wide_pixels) {
  // A flat region would divide by zero, and a low above the high would wrap in the unsigned
  // subtraction.
  if (high <= low) return kFlatScale;
  const float factor = float(n) / (float(high - low) * kScaleRangeTimes);
  return wide_pixels ? factor * kWideScaleShown : factor;
}

// Answers for the whole set of arrays at once, before any of them is allocated. Sides of 0 and 1
// pass here, so the height map and the mesh refuse the sizes they cannot use themselves.
bool view3d_region_fits(int64_t n) {
  // The side of kView3DMaxVertices; above it n^2 could overflow.
  constexpr int64_t kMaxSide = int64_t(1) << 16;
  if (n < 0 || n > kMaxSide) return false;
  const uint64_t count = uint64_t(n) * uint64_t(n);
  if (count > kView3DMaxVertices) return false;
  // One cell is charged per pixel, slightly more than the (n - 1) x (n - 1) there are. At 37 + 24
  // bytes a pixel, a side of 1000 comes to 61,000,000 bytes.
  const uint64_t bytes = count * kBytesPerPixel + count * kBytesPerCell;
  // The second test matters where size_t has 32 bits and the total could not be addressed.
  return bytes <= kView3DMaxBytes && bytes <= uint64_t(std::numeric_limits<size_t>::max());
}

// Orders the corners, falls back on the previous region when the new one leaves the image, then
// cuts the longer side so that the result is square. The corner (x0, y0) stays: x 10 to 110 with y
// 20 to 80 becomes x 10 to 70 with y 20 to 80.
Region3D view3d_keep_region(const Region3D& region, const Region3D& previous, int width, int height) {
  Region3D r = region;
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  // The previous region is taken without a check of its borders, so the caller must pass one that
  // lies inside the image.
  if (r.x0 < 0 || r.y0 < 0 || r.x1 > width || r.y1 > height) r = previous;
  if (r.mWidth() > r.mHeight())
    r.x1 = r.x0 + r.mHeight();
  else
    r.y1 = r.y0 + r.mWidth();
  return r;
}

// Returns false for an empty region or an image smaller than the least side, and may then not be
// followed by a load. A region that is too small is enlarged in place.
bool view3d_open_region(Region3D* region, int width, int height) {
  Region3D& r = *region;
  if (r.mWidth() <= 0 || r.mHeight() <= 0 || width < kView3DMinSide || height < kView3DMinSide) return false;
  // Testing the width is enough for a square region, which is what view3d_keep_region leaves.
  if (r.mWidth() >= kView3DMinSide) return true;
  // Grown to the right and up, moved back inside at the far borders.
  r.x1 = r.x0 + kView3DMinSide;
  r.y1 = r.y0 + kView3DMinSide;
  // The image is at least kView3DMinSide wide by the test above, so x0 cannot become negative
  // here; the same holds for y0 below.
  if (r.x1 > width) {
    r.x0 = width - kView3DMinSide;
    r.x1 = width;
  }
  if (r.y1 > height) {
    r.y0 = height - kView3DMinSide;
    r.y1 = height;
  }
  return true;
}

// ---- HeightMap ----

HeightMap::HeightMap(Wsitem* item, const Region3D& region, const ImgState& state)
    : m_item(item), m_state(state) {
  // The item is tested before an ImageAccess is made on it. Of the failures in making it,
  // std::bad_alloc alone is translated; other exceptions pass through unchanged.
  if (!item) outOfMemory();
  try {
    m_image = std::make_unique<ImageAccess>(item);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  mAllocate(region);
}

// Takes over an image that is already open and reads the item from it. The test looks at the
// member because the parameter has been moved from by then.
HeightMap::HeightMap(std::unique_ptr<ImageAccess> image, const Region3D& region,
                     const ImgState& state)
    : m_state(state), m_image(std::move(image)) {
  if (!m_image) outOfMemory();
  m_item = m_image->mItem();
  mAllocate(region);
}

HeightMap::~HeightMap() = default;

// One side length serves both directions from here on, so a region that is empty or not square is
// refused. Region sizes are settled beforehand by view3d_keep_region and view3d_open_region.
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
    // A vector reports a count above its own limit as length_error, not as bad_alloc, so both are
    // caught.
    outOfMemory();
  }
}

// Fills heights and texels row by row and notes the lowest and highest height met. Bounds that
// differ from the allocated side, or a missing transform, leave the arrays as they were, so the
// caller gets a flat map and no error.
void HeightMap::mFill(int x0, int x1, int y0, int y1) {
  if (x1 - x0 != m_n || y1 - y0 != m_n || m_n <= 0) return;
  std::unique_ptr<CTransform> transform = m_image->mMakeTransform(m_state, kGreyBufferKind);
  if (!transform) return;
  // The claim object lives to the end of the method and so spans the row reads and the table's
  // use.
  ImageReadClaim claim(m_image.get());
  const uint32_t minimum = uint32_t(std::max(m_image->mMinPixel(), 0));
  // A table obtained here is given back at the end; a return added in between would have to
  // release it as well.
  const uint16_t* table = m_image->mClaimQtyTable();
  const size_t length = table ? size_t(std::max(m_image->mQtyTableLength(), 0)) : 0;
  const uint8_t* palette_index = vgi_gamma_table(false);
  // An identity map, column j to j, so the converters deliver the region at one grey level per
  // pixel without stretching it.
  std::vector<int32_t> columns(static_cast<size_t>(m_n));
  std::iota(columns.begin(), columns.end(), 0);
  const uint8_t top_level = 255;
  size_t v = 0;
  for (int y = y0; y < y1; ++y) {
    const void* row = m_image->mRow(y);
    if (!row) {
      // A row that cannot be read still advances the index, or the rows after it would land one
      // row too early. Its pixels do not count towards the lowest and highest height.
      v += size_t(m_n);
      continue;
    }
    // Both pointers are formed, but just the one that matches the pixel width is read. The offset
    // x0 counts pixels, so it must be added after the cast.
    const uint16_t* wide = static_cast<const uint16_t*>(row) + x0;
    const uint8_t* narrow = static_cast<const uint8_t*>(row) + x0;
    if (m_wide)
      transform->mConvertRow16(m_row.data(), wide, columns.data(), 0, m_n - 1);
    else
      transform->mConvertRow8(m_row.data(), narrow, columns.data(), 0, m_n - 1);
    for (int j = 0; j < m_n; ++j, ++v) {
      const uint32_t pixel = m_wide ? wide[j] : narrow[j];
      const uint16_t h = view3d_height(pixel, minimum, table, length);
      // The range is taken after the table has been applied, since the scale factor and the base
      // of the relief work on heights, not on raw pixels.
      m_lowest = std::min<uint32_t>(m_lowest, h);
      m_highest = std::max<uint32_t>(m_highest, h);
      m_heights[v] = h;
      int red = 0, green = 0, blue = 0;
      // The level is turned round before the lookup: level 0 takes entry 255 and level 255 takes
      // entry 0.
      gfx_palette_rgb(palette_index[top_level - m_row[size_t(j)]], &red, &green, &blue);
      // The shift keeps the upper byte of a 16-bit component: 0xFFFF becomes 255.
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
  // The mesh keeps a pointer to the heights, not a copy, so the height map must outlive mBuild. At
  // least two rows are needed for one cell; n = 4 gives 2 x 3 x 3 = 18 triangles.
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

// Lays the grid out around the origin: for n = 5 the half is 2, x runs from -2 to 2 and row 0 lies
// at z = 2, before the spacing is applied. Each row writes its vertices, then the two triangles of
// each cell between it and the next row.
void SurfaceMesh::mBuild(const View3DProgress& progress) {
  const int n = m_n, r = m_n;
  const float half = float(n - 1) / 2.0f;
  // Divided by n - 1, so the last column and row reach the full texture extent.
  const float texture_step = m_textureExtent / float(n - 1);
  float* vertex = m_vertices.data();
  float* texture = m_texCoords.data();
  uint32_t* index = m_indices.data();
  for (int i = 0; i < r; ++i) {
    // The callback's answer is ignored: a build runs to its end, unlike the normals, which can be
    // cancelled.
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
    // The last row has vertices but no row after it to form cells with.
    if (i == r - 1) continue;
    const uint32_t first = uint32_t(i) * uint32_t(r);
    for (int j = 0; j < n - 1; ++j) {
      const uint32_t v = first + uint32_t(j);
      // For n = 4 the first cell gives (0, 1, 5) and (5, 4, 0), two triangles that share the
      // diagonal 0-5 and turn the same way. mComputeNormals relies on this order, both for the
      // direction of the normals and for finding the triangles around a vertex.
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

// Works in two passes, first a normal for each triangle and then a sum for each vertex. Returns
// false when memory runs out or the user cancels; the normals are then empty and the mesh can
// still be drawn in the other modes.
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
    // On flat ground with p0 = (0, 0, 0), p1 = (1, 0, 0) and p2 = (1, 0, -1), the product is (0,
    // 1, 0), so the normals point up out of the relief.
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float* out = &faces[3 * size_t(f)];
    out[0] = u[1] * w[2] - u[2] * w[1];
    out[1] = u[2] * w[0] - u[0] * w[2];
    out[2] = u[0] * w[1] - u[1] * w[0];
    // Unit length before the summing gives each triangle the same weight; a long steep one would
    // otherwise outweigh its flat neighbours.
    normalise(out);
  }
  // Each vertex: the triangles of the up to six cells' halves around it.
  // Cell (i, j) holds triangles 2c (v, v + 1, v + n + 1) and 2c + 1
  // (v + n + 1, v + n, v) with c = i (n - 1) + j and v its lower corner. The
  // mean points as the sum does, so the sum is scaled to unit length.
  const int64_t cells = n - 1;
  const int64_t total = int64_t(n) * n;
  float* normal = m_normals.data();
  // Cells outside the grid are skipped, so a border vertex sums fewer triangles: vertex 0 gets
  // just the two of cell (0, 0). For n = 4, cell (1, 2) is c = 1 x 3 + 2 = 5 and its halves are
  // triangles 10 and 11.
  auto add = [&](int64_t ci, int64_t cj, int half) {
    if (ci < 0 || cj < 0 || ci >= cells || cj >= cells) return;
    const float* f = &faces[3 * size_t(2 * (ci * cells + cj) + half)];
    normal[0] += f[0];
    normal[1] += f[1];
    normal[2] += f[2];
  };
  for (int64_t v = 0; v < total; ++v, normal += 3) {
    // A true answer from the callback means cancel. A half-finished set is dropped, so that
    // lighting never uses it.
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

// ---- The view ----

namespace {

// The order is the mode's value: the chooser's pick becomes a mode by its position here, and the
// preference stores that number. A name added here also needs kModeCount raised.
constexpr const char* kModeNames[] = {"Wireframe", "Texture", "Lighting"};
constexpr int kModeCount = 3;
constexpr const char* kRenderingTitle = "Rendering Data";
constexpr const char* kNormalsTitle = "Calculating Normals";
constexpr const char* kCancelButton = "Cancel";
constexpr const char* kHoldName = "HA";
constexpr int kView3DHelpTopic = 50523;
constexpr int kScaleDownIcon = 189, kScaleUpIcon = 192;
constexpr int kModeChars = 12, kScaleChars = 6;
constexpr uint32_t kModeChooserFlags = 64;
// One step down and one step up do not cancel: 0.9 x 1.1 = 0.99.
constexpr float kScaleDownStep = 0.9f, kScaleUpStep = 1.1f;
// 16-bit images draw a tenth of the factor shown.
constexpr float kWideScaleApplied = 0.1f;
// Pointer steps: zoom and pan move a tenth of the pointer's travel; the
// pan's vertical part and the distance count twice in the drawing.
constexpr float kDragStep = 0.1f, kWheelStep = 0.1f;
constexpr float kPanYTimes = 2.0f, kDistanceTimes = 2.0f;
constexpr GLfloat kPolygonOffsetFactor = 1.0f, kPolygonOffsetUnits = 1.0f;
// The claim events on which the view closes: the item destroyed, and the
// workset's closing of its items.
constexpr int kClaimEventClosing = 6;
// Mouse buttons that drag.
constexpr int16_t kFirstDragButton = 1, kLastDragButton = 3;

// Brings components from 0..kOpenGLColourMax to the 0..1 that OpenGL expects, with full opacity.
GlRgba colour_of(const GlRgb& rgb) {
  return {rgb[0] / kOpenGLColourMax, rgb[1] / kOpenGLColourMax, rgb[2] / kOpenGLColourMax, 1.0f};
}

// A progress panel over the panel; with a Cancel button when asked.
std::unique_ptr<CProgressIndicator> open_progress(CPanel* panel, const char* title, bool cancel) {
  // The caller owns the returned panel and closes it. Without a parent panel the placement stays
  // cleared.
  auto progress = std::make_unique<CProgressIndicator>(true);
  progress->mSetText(title);
  if (cancel) progress->mAddButton(kCancelButton);
  PlacementDesc placement{};
  placement.mClear();
  if (panel) placement = panel->mPlacementOverPanel();
  progress->mOpen(&placement, false);
  return progress;
}

}  // namespace

const char* view3d_mode_name(int mode) { return kModeNames[mode >= 0 && mode < kModeCount ? mode : 0]; }

// Turns a wished mode into one that can be drawn. Lighting is granted when the normals exist or
// can be computed now; no mesh, too little memory, a cancel or an unknown number gives wireframe.
int view3d_settle_mode(int mode, SurfaceMesh* mesh, const View3DProgress& progress) {
  if (mode < 0 || mode >= kModeCount) return VIEW3D_WIREFRAME;
  if (mode != VIEW3D_LIGHTING) return mode;
  if (!mesh) return VIEW3D_WIREFRAME;
  if (mesh->mHasNormals() || mesh->mComputeNormals(progress)) return mode;
  return VIEW3D_WIREFRAME;
}

float view3d_fit_distance(int n, float top, double aspect) {
  // Every corner of the relief's box (the grid's square, the base at 0 and
  // the top above it), turned by the tilt about x, must lie within the
  // half field of view of the eye 2 x distance away, up and down and (by
  // the aspect) across.
  constexpr double kDegrees = 3.14159265358979323846 / 180.0;
  const double half = double(n - 1) / 2.0;
  // The tangent of half the field of view: how far up the view reaches per unit of distance from
  // the eye.
  const double spread = std::tan(kView3DFieldOfView * kDegrees / 2.0);
  // A window of width 0 gives an aspect of 0; the tiny floor keeps the division below from being
  // by zero.
  const double across = spread * std::max(aspect, std::numeric_limits<double>::min());
  const double c = std::cos(kView3DInitialTilt * kDegrees), s = std::sin(kView3DInitialTilt * kDegrees);
  double eye = 0;
  // Four corners suffice, because the tilt about x leaves x alone and the half width is tested for
  // both sides at once.
  for (const double y : {0.0, double(std::max(top, 0.0f))})
    for (const double z : {-half, half}) {
      // A corner is seen when |up| <= (eye - towards) x spread, which gives the least eye
      // distance. With a spread of 0.5, a corner 100 up and 20 towards the eye needs 20 + 100 /
      // 0.5 = 220.
      const double up = y * c - z * s, towards = y * s + z * c;
      eye = std::max({eye, towards + std::fabs(up) / spread, towards + half / across});
    }
  // The eye distance is halved because the drawing doubles the camera's distance. The distance per
  // row is a floor for it.
  return std::max(kView3DDistancePerRow * float(n), float(kView3DFitMargin * eye / kDistanceTimes));
}

// The scale factor is left alone, so resetting the view keeps the height scale the user has set.
void View3DCamera::mReset(int grid_height, float top, double aspect) {
  pan_x = pan_y = 0;
  distance = view3d_fit_distance(grid_height, top, aspect);
  rotation_x = kView3DInitialTilt;
  rotation_y = rotation_z = 0;
}

// ---- View3DComp ----

View3DComp::View3DComp(CPanel* panel, int32_t ident_base, int width, int height)
    : OpenGLComp(panel, ident_base, width, height) {
  // When the default settings cannot be loaded, the defaults are written out.
  if (!m_settings.mLoadFile(kDefaultOpenGLSettingsName)) opengl_settings_write_defaults();
  // The progress panel opens at the first call, so no panel appears when the normals are already
  // there. mSetDisplayMode closes it afterwards; the result of mSetCount is passed on as the sign
  // to cancel.
  m_normalsProgress = [this](int64_t done, int64_t total) {
    if (!m_normalsPanel) m_normalsPanel = open_progress(m_panel, kNormalsTitle, true);
    return m_normalsPanel->mSetCount(int(done), int(total));
  };
}

View3DComp::~View3DComp() {
  // A texture belongs to its OpenGL context, so it is deleted only if that context can be made
  // current.
  if (m_textureMade && mMakeCurrent()) glDeleteTextures(1, &m_texture);
  UserPreferences& prefs = user_preferences();
  // The preferences are written just when the mode has changed. It is the settled mode that is
  // stored: a cancelled switch to lighting is kept as wireframe.
  if (prefs.display.display_mode_3d != m_displayMode) {
    prefs.display.display_mode_3d = m_displayMode;
    prefs_write_config_files(prefs, true);
  }
}

// The camera holds the factor as shown to the user. For 16-bit images a shown 1.0 is drawn as 0.1,
// which undoes the factor of ten in view3d_scale_factor.
float View3DComp::mAppliedScale() const {
  return m_heightMap && m_heightMap->mWidePixels() ? m_camera.scale * kWideScaleApplied : m_camera.scale;
}

// A lowest height above the highest means that no pixel has been counted, and the base is then 0.
uint32_t View3DComp::mBaseHeight() const {
  return m_heightMap && m_heightMap->mLowest() <= m_heightMap->mHighest() ? m_heightMap->mLowest() : 0;
}

void View3DComp::mLoad(Wsitem* item, const Region3D& region, const ImgState& state) {
  mLoadMap(std::make_unique<HeightMap>(item, region, state), region);
}

void View3DComp::mLoad(std::unique_ptr<ImageAccess> image, const Region3D& region, const ImgState& state) {
  mLoadMap(std::make_unique<HeightMap>(std::move(image), region, state), region);
}

// Map and mesh are both made before the members are replaced, so an exception from either leaves
// the previous view whole. The heights must be filled before mBuild reads them, and the scale set
// before mResetView, whose fit depends on it.
void View3DComp::mLoadMap(std::unique_ptr<HeightMap> map, const Region3D& region) {
  map->mFill(region.x0, region.x1, region.y0, region.y1);
  auto mesh = std::make_unique<SurfaceMesh>(map->mHeights(), map->mSize());
  // Moving the pointer does not move the map itself, so the heights the new mesh refers to stay
  // where they are.
  m_heightMap = std::move(map);
  m_mesh = std::move(mesh);
  m_camera.scale = view3d_scale_factor(m_heightMap->mSize(), m_heightMap->mLowest(),
                                       m_heightMap->mHighest(), m_heightMap->mWidePixels());
  mResetView();
  {
    std::unique_ptr<CProgressIndicator> progress = open_progress(m_panel, kRenderingTitle, false);
    m_mesh->mBuild([&](int64_t done, int64_t total) {
      progress->mSetCount(int(done), int(total));
      return false;
    });
    progress->mClose();
  }
  mLoadTexture();
}

// Settles the mode first, then sets the matching OpenGL state, which stays in force for later
// draws. Lighting and texture exclude each other, so each switch turns the other off. Needs a
// loaded mesh for lighting to be granted.
void View3DComp::mSetDisplayMode(int mode) {
  m_displayMode = view3d_settle_mode(mode, m_mesh.get(), m_normalsProgress);
  if (m_normalsPanel) {
    m_normalsPanel->mClose();
    m_normalsPanel.reset();
  }
  if (!mMakeCurrent()) return;
  if (m_displayMode == VIEW3D_LIGHTING) {
    glEnable(GL_LIGHTING);
    glEnableClientState(GL_NORMAL_ARRAY);
  } else {
    glDisable(GL_LIGHTING);
    glDisableClientState(GL_NORMAL_ARRAY);
  }
  if (m_displayMode == VIEW3D_TEXTURE)
    glEnable(GL_TEXTURE_2D);
  else
    glDisable(GL_TEXTURE_2D);
}

void View3DComp::mResetView() {
  if (!m_mesh || !m_heightMap) {
    m_camera.mReset(0, 0, 1);
    return;
  }
  // The height as it will be drawn: heights 1 to 1001 at an applied scale of 0.1 give a top of
  // 100.
  const float top = float(m_heightMap->mHighest() - mBaseHeight()) * mAppliedScale();
  m_camera.mReset(m_mesh->mSize(), top, double(mWidth()) / double(std::max(mHeight(), 1)));
}

void View3DComp::mApplyLight() {
  // OpenGL transforms the position by the modelview matrix in force at this call. mInitGl calls
  // this under the identity, which keeps the light fixed to the eye while the relief turns.
  glLightfv(GL_LIGHT0, GL_POSITION, m_lightPosition.data());
  glLightfv(GL_LIGHT0, GL_AMBIENT, m_settings.m_lightAmbient.data());
  glLightfv(GL_LIGHT0, GL_DIFFUSE, m_settings.m_lightDiffuse.data());
  glLightfv(GL_LIGHT0, GL_SPECULAR, m_settings.m_lightSpecular.data());
}

void View3DComp::mApplyMaterial() {
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m_settings.m_materialAmbient.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m_settings.m_materialDiffuse.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m_settings.m_materialSpecular.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m_settings.m_materialEmission.data());
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m_settings.m_materialShininess);
}

void View3DComp::mApplyBackground() {
  const GlRgba c = colour_of(m_settings.m_background);
  glClearColor(c[0], c[1], c[2], c[3]);
}

void View3DComp::mLoadTexture() {
  if (!m_heightMap || !mMakeCurrent()) return;
  // The texture name is made once and used again by later loads, which just replace its image.
  if (!m_textureMade) glGenTextures(1, &m_texture);
  m_textureMade = true;
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // Rows of texels are packed at 3n bytes. With OpenGL's default alignment of 4, a side of 101
  // would be read as 304 bytes a row instead of 303 and the picture would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // For RGB texels this mode puts the texel's colour in place of the drawing colour, so a colour
  // left by the wireframe has no effect.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  const int n = m_heightMap->mSize();
  // This GLU call rescales the image where needed, so n does not have to be a power of two.
  gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, n, n, GL_RGB, GL_UNSIGNED_BYTE, m_heightMap->mTexels());
}

bool View3DComp::mInitGl() {
  glEnable(GL_DEPTH_TEST);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_LIGHT0);
  mApplyBackground();
  // Matches a new context, where lighting and texturing are off. The preferred mode is set after
  // the load, when there is a mesh to compute normals from.
  m_displayMode = VIEW3D_WIREFRAME;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  mApplyLight();
  mApplyMaterial();
  return true;
}

// Uses the vertex and texture pointers that mDrawScene has set just before; the wireframe mode
// calls it twice on the same arrays.
void View3DComp::mDrawTriangles() {
  glDrawElements(GL_TRIANGLES, GLsizei(3 * m_mesh->mTriangleCount()), GL_UNSIGNED_INT, m_mesh->mIndices());
  mCheckGlError();
}

void View3DComp::mDrawScene() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(kView3DFieldOfView, double(mWidth()) / double(std::max(mHeight(), 1)), kView3DNear, kView3DFar);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The clearing comes first, so a view without a mesh still shows its background.
  if (!m_mesh) return;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The calls act on a vertex in reverse order: it is lowered to the base, scaled in height,
  // turned about z, y and x, and then moved away from the eye.
  glTranslatef(-m_camera.pan_x, -kPanYTimes * m_camera.pan_y, -kDistanceTimes * m_camera.distance);
  glRotatef(m_camera.rotation_x, 1, 0, 0);
  glRotatef(m_camera.rotation_y, 0, 1, 0);
  glRotatef(m_camera.rotation_z, 0, 0, 1);
  glScalef(1, mAppliedScale(), 1);
  // The relief stands on its lowest height, wherever the region's values
  // lie in the image's range.
  glTranslatef(0, -float(mBaseHeight()), 0);
  if (m_textureMade) glBindTexture(GL_TEXTURE_2D, m_texture);
  glVertexPointer(3, GL_FLOAT, 0, m_mesh->mVertices());
  glTexCoordPointer(2, GL_FLOAT, 0, m_mesh->mTexCoords());
  mCheckGlError();
  if (m_displayMode == VIEW3D_LIGHTING && m_mesh->mNormals()) {
    // The height scale stretches the normals too; OpenGL must bring them back to unit length or
    // the brightness would change with the scale.
    glEnable(GL_NORMALIZE);
    glNormalPointer(GL_FLOAT, 0, m_mesh->mNormals());
    mCheckGlError();
  }
  if (m_displayMode != VIEW3D_WIREFRAME) {
    mDrawTriangles();
    return;
  }
  // Hidden lines: the lines, then the surface in the background colour a
  // little behind them, which hides the lines it covers.
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  const GlRgba line = colour_of(m_settings.m_wireframe);
  glColor3f(line[0], line[1], line[2]);
  mDrawTriangles();
  // The polygon mode persists in the context, so filling has to be restored for the second pass
  // and for the other modes.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(kPolygonOffsetFactor, kPolygonOffsetUnits);
  const GlRgba fill = colour_of(m_settings.m_background);
  glColor3f(fill[0], fill[1], fill[2]);
  mDrawTriangles();
  glDisable(GL_POLYGON_OFFSET_FILL);
}

// Control goes before Shift when both are held. With neither, the button's number itself becomes
// the drag mode, so the values of the VIEW3D_DRAG constants must agree with the buttons.
int View3DComp::mOnButtonPress(PanelEvent* event) {
  if (!event || event->button < kFirstDragButton || event->button > kLastDragButton) return HANDLER_GO_ON;
  m_lastX = event->real.x;
  m_lastY = event->real.y;
  if (event->mControlDown())
    m_dragMode = VIEW3D_DRAG_PAN;
  else if (event->mShiftDown())
    m_dragMode = VIEW3D_DRAG_ZOOM;
  else
    m_dragMode = event->button;
  return HANDLER_GO_ON;
}

int View3DComp::mOnPointerMotion(PanelEvent* event) {
  if (!event || m_dragMode == VIEW3D_DRAG_NONE) return HANDLER_GO_ON;
  // Old position minus new: 10 pixels to the right give dx = -10. Rotation about y then grows by
  // 10 degrees, while panning lowers pan_x by 1, which the negated translation draws as a move to
  // the right.
  const float dx = m_lastX - event->real.x, dy = m_lastY - event->real.y;
  switch (m_dragMode) {
    case VIEW3D_DRAG_ROTATE:
      m_camera.rotation_y -= dx;
      m_camera.rotation_x += dy;
      break;
    case VIEW3D_DRAG_ZOOM: m_camera.distance -= kDragStep * dy; break;
    case VIEW3D_DRAG_PAN:
      m_camera.pan_x += kDragStep * dx;
      m_camera.pan_y += kDragStep * dy;
      break;
    default: break;
  }
  // The position is renewed at each event, so an event adds just its own step.
  m_lastX = event->real.x;
  m_lastY = event->real.y;
  if (m_panel) m_panel->mRedrawControlWindow(mIdentBase() + OPENGL_AREA);
  return HANDLER_GO_ON;
}

int View3DComp::mOnButtonRelease(PanelEvent*) {
  m_dragMode = VIEW3D_DRAG_NONE;
  return HANDLER_GO_ON;
}

int View3DComp::mOnWheel(PanelEvent* event) {
  if (!event) return HANDLER_GO_ON;
  // A wheel delta of 120 changes the distance by 12, which the drawing doubles to 24.
  m_camera.distance += kWheelStep * float(event->wheel_delta);
  if (m_panel) m_panel->mRedrawControlWindow(mIdentBase() + OPENGL_AREA);
  return HANDLER_GO_ON;
}

// ---- View3DPanel ----

View3DPanel::View3DPanel(Wsitem* item, const Region3D& region, const ImgState& state)
    : m_item(item), m_region(region), m_state(state) {
  // The claim brings news of the item's end to the callback. Whether it was granted is remembered,
  // so the destructor does not release a claim that was never held.
  if (m_item) m_holding = m_item->mAddClaim(&view3d_item_claim_callback, this, WS_CLAIM_HOLD, kHoldName) != 0;
}

View3DPanel::View3DPanel(std::unique_ptr<ImageAccess> image, const Region3D& region, const ImgState& state)
    : m_image(std::move(image)), m_region(region), m_state(state) {}

View3DPanel::~View3DPanel() {
  // The component goes first, since its height map still holds an ImageAccess on the item whose
  // claim is released next.
  m_comp.reset();
  if (m_item && m_holding && m_item->mFindClaimOwner(&view3d_item_claim_callback, this))
    m_item->mReleaseClaim(&view3d_item_claim_callback, this);
}

// Deletes the panel when its own item is destroyed or closed; other items and events are ignored.
// The claim is released and m_holding cleared beforehand, so the destructor does not release it a
// second time.
void view3d_item_claim_callback(int event, Wsitem* item, void* owner) {
  auto* panel = static_cast<View3DPanel*>(owner);
  if (!panel || item != panel->m_item || (event != WS_EVENT_DESTROYED && event != kClaimEventClosing)) return;
  panel->m_item->mReleaseClaim(&view3d_item_claim_callback, panel);
  panel->m_holding = false;
  // A panel deleted inside one of its own events is noticed by the
  // dispatch that called it.
  if (panel->mGetRecord()) panel->mGetRecord()->state |= PNL_CLOSING;
  delete panel;
}

void View3DPanel::mBuildControls() {
  mSetTitleFromCommand(VCMD_3D_VIEWER);
  // The old component is destroyed before the new one is constructed, so its texture is freed and
  // its mode saved first.
  m_comp.reset();
  m_comp = std::make_unique<View3DComp>(this, kView3DComponentBase, kView3DAreaWidth, kView3DAreaHeight);
  PanelBuilder b(this);
  PanelBuilder holder = b.mAddFrame(V3D_COMPONENT_FRAME, ROW_NEW);
  m_comp->mBuildControls(holder, ROW_NEW);
  PanelBuilder options = b.mAddTitledFrame(V3D_OPTIONS, ROW_NEW, "Display Options", TITLED_FRAME_ETCHED);
  options.mAddLabel(V3D_MODE_LABEL, ROW_NEW, "Display Mode:");
  options.mAddComboField(V3D_MODE, V3D_MODE_PICK, ROW_SAME, m_modeText, int(sizeof m_modeText), kModeChars);
  options.mAddLabel(V3D_SCALE_LABEL, ROW_SAME, "Scale Factor:");
  options.mAddTextInput(V3D_SCALE, ROW_SAME, m_scaleText, int(sizeof m_scaleText), kScaleChars);
  options.mAddIconButton(V3D_SCALE_DOWN, ROW_SAME, "", kScaleDownIcon, 0);
  options.mAddIconButton(V3D_SCALE_UP, ROW_SAME, "", kScaleUpIcon, 0);
  PanelBuilder buttons = b.mAddFrame(V3D_BUTTONS, ROW_NEW);
  buttons.mAddButton(V3D_CLOSE, ROW_NEW, "Close", 0);
  buttons.mAddButton(V3D_RESET, ROW_SAME, "Reset View", 0);
  buttons.mAddHelpButton(V3D_HELP, ROW_SAME, 0, 0);
}

// The order matters: the window gives the OpenGL context, the load needs that context for its
// texture, and the mode needs the loaded mesh for its normals. The handlers come last, when there
// is something to act on.
void View3DPanel::mAfterOpen() {
  if (!m_comp) return;
  m_comp->mAttachWindow();
  if (m_image)
    m_comp->mLoad(std::move(m_image), m_region, m_state);
  else
    m_comp->mLoad(m_item, m_region, m_state);
  m_comp->mSetDisplayMode(user_preferences().display.display_mode_3d);
  m_comp->mInstallHandlers();
  mUpdateControls();
}

void View3DPanel::mUpdateControls() {
  if (!m_comp) return;
  std::snprintf(m_modeText, sizeof m_modeText, "%s", view3d_mode_name(m_comp->mDisplayMode()));
  // Shows the camera's factor, not the applied one, so 16-bit images display ten times what is
  // drawn.
  std::snprintf(m_scaleText, sizeof m_scaleText, "%.3f", double(m_comp->mCamera().scale));
  shell_input_show(this, V3D_MODE, m_modeText);
  shell_input_show(this, V3D_SCALE, m_scaleText);
  mRefreshControl(V3D_MODE, false);
  mRefreshControl(V3D_SCALE, false);
}

void View3DPanel::mRedraw() {
  if (!m_comp) return;
  mUpdateControls();
  mRedrawControlWindow(kView3DComponentBase + OPENGL_AREA);
}

int View3DPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (!m_comp) return PANEL_GO_ON;
  switch (event.ident) {
    case V3D_MODE_PICK: {
      const std::vector<std::string> choices(std::begin(kModeNames), std::end(kModeNames));
      CComboBoxChooser chooser(choices, this, V3D_MODE);
      chooser.mRunModal(kModeChooserFlags);
      const auto it = std::find(choices.begin(), choices.end(), chooser.mGetSelectedText());
      // A text that matches none of the names leaves the mode as it is.
      if (it != choices.end()) m_comp->mSetDisplayMode(int(it - choices.begin()));
      mRedraw();
      break;
    }
    case V3D_SCALE_DOWN:
      m_comp->mCamera().scale *= kScaleDownStep;
      mRedraw();
      break;
    case V3D_SCALE_UP:
      m_comp->mCamera().scale *= kScaleUpStep;
      mRedraw();
      break;
    case V3D_RESET:
      m_comp->mResetView();
      mRedraw();
      break;
    // Returns at once, because the lines after the switch would use a component that is gone.
    case V3D_CLOSE: return mOnCloseRequest(event, placement);  // deletes the panel
    case V3D_HELP:
      if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kView3DHelpTopic);
      break;
    default: return PANEL_GO_ON;
  }
  // Reached after a control that was handled here; it makes the drawing window active again.
  m_comp->mActivateWindow();
  return PANEL_GO_ON;
}

int View3DPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != V3D_SCALE || !m_comp) return PANEL_GO_ON;
  char text[sizeof m_scaleText] = {};
  if (!shell_input_take(this, V3D_SCALE, text, int(sizeof text))) return PANEL_GO_ON;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Text without a number, zero, negative values and NaN are refused; trailing characters are
  // ignored, so "2.5x" gives 2.5. The redraw then writes the factor in force back into the field,
  // replacing a refused entry.
  if (end != text && value > 0) m_comp->mCamera().scale = float(value);
  mRedraw();
  m_comp->mActivateWindow();
  return PANEL_GO_ON;
}

int View3DPanel::mOnEvent14(ControlEvent&, PlacementDesc&) {
  if (!m_comp) return PANEL_GO_ON;
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  // The pointer's offset is passed on as it stands, with the least width and height beside it.
  m_comp->mResize(Imgloc{dx, dy}, Imgloc{kView3DMinWidth, kView3DMinHeight});
  return PANEL_GO_ON;
}
