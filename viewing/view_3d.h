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
#include "panels/panel_base.h"
#include "viewing/opengl_comp.h"
#include "window/panels/panel_desc.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

class CProgressIndicator;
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

// A region of the region tool kept valid inside a width x height image:
// one that leaves the image gives the previous region back; then the
// longer side is cut to the shorter, so the region is square.
Region3D view3d_keep_region(const Region3D& region, const Region3D& previous, int width, int height);
// The region a view opens: one under 2 x 2 is widened to 2 x 2 inside the
// image; false for an empty one (or an image under 2 x 2).
bool view3d_open_region(Region3D* region, int width, int height);
// The smallest side of a view.
constexpr int kView3DMinSide = 2;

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

// ---- The view ----

// The display modes.
enum : int { VIEW3D_WIREFRAME = 0, VIEW3D_TEXTURE = 1, VIEW3D_LIGHTING = 2 };
// A mode's name ("Wireframe" for one outside 0..2).
const char* view3d_mode_name(int mode);
// The mode to show: a mode outside 0..2 counts as Wireframe; Lighting needs
// the mesh's normals, computed first when missing, and falls back to
// Wireframe when that is stopped or fails.
int view3d_settle_mode(int mode, SurfaceMesh* mesh, const View3DProgress& progress);

// The pointer's drag modes.
enum : int16_t { VIEW3D_DRAG_NONE = 0, VIEW3D_DRAG_ROTATE = 1, VIEW3D_DRAG_ZOOM = 2, VIEW3D_DRAG_PAN = 3 };

// The camera and scale of the view, as the drawing uses them.
struct View3DCamera {
  float scale = 0.3f;
  float rotation_x = 36, rotation_y = 0, rotation_z = 0;  // degrees
  float pan_x = 0, pan_y = 0;
  float distance = 0;
  // Pan 0, rotations 36, 0, 0 (the scale stays), and the distance at which
  // the whole relief, top high over its base, fits the drawing of the
  // aspect (width / height): at least 0.6 x the grid height.
  void mReset(int grid_height, float top, double aspect);
};
// The drawing's fixed projection.
constexpr double kView3DFieldOfView = 55.0;  // degrees, vertical
constexpr double kView3DNear = 1.0, kView3DFar = 1500.0;
constexpr float kView3DDistancePerRow = 0.6f;
constexpr float kView3DInitialTilt = 36.0f;
// What the fitted view leaves beyond the relief's box, as a share of the
// distance it needs.
constexpr double kView3DFitMargin = 1.05;

// The camera distance at which a relief of the grid side n, standing top
// high over its base, lies inside the field of view of the drawing's
// aspect when seen at the initial tilt; at least 0.6 x n.
float view3d_fit_distance(int n, float top, double aspect);


// The component: the relief drawn in its drawing area, turned, zoomed and
// panned with the pointer.
class View3DComp : public OpenGLComp {
 public:
  View3DComp(CPanel* panel, int32_t ident_base, int width, int height);
  ~View3DComp() override;

  // Reads the region of the item's image (or of the access object, which
  // the component takes over), builds the mesh with progress at the panel
  // and loads the texture. Throws CTLMemoryException "HA" when the arrays
  // cannot be had.
  void mLoad(Wsitem* item, const Region3D& region, const ImgState& state);
  void mLoad(std::unique_ptr<ImageAccess> image, const Region3D& region, const ImgState& state);
  void mSetDisplayMode(int mode);
  void mResetView();
  void mApplyLight();
  void mApplyMaterial();
  void mApplyBackground();
  void mLoadTexture();

  bool mInitGl() override;
  void mDrawScene() override;
  int mOnPointerMotion(PanelEvent* event) override;
  int mOnButtonPress(PanelEvent* event) override;
  int mOnButtonRelease(PanelEvent* event) override;
  int mOnWheel(PanelEvent* event) override;

  int mDisplayMode() const { return m_displayMode; }
  View3DCamera& mCamera() { return m_camera; }
  const HeightMap* mHeightMap() const { return m_heightMap.get(); }
  const SurfaceMesh* mMesh() const { return m_mesh.get(); }
  // The scale the drawing applies (a tenth of the shown one for 16-bit
  // pixels).
  float mAppliedScale() const;
  // The height the relief stands on: the region's lowest (0 before a
  // region is read).
  uint32_t mBaseHeight() const;
  const OpenGLSettings& mSettings() const { return m_settings; }
  // The progress of the normals' computation; the panel's progress panel
  // with a Cancel button unless replaced.
  void mSetNormalsProgress(View3DProgress progress) { m_normalsProgress = std::move(progress); }

 private:
  void mLoadMap(std::unique_ptr<HeightMap> map, const Region3D& region);
  void mDrawTriangles();

  std::unique_ptr<HeightMap> m_heightMap;
  std::unique_ptr<SurfaceMesh> m_mesh;
  View3DCamera m_camera;
  int m_displayMode = VIEW3D_WIREFRAME;
  int16_t m_dragMode = VIEW3D_DRAG_NONE;
  float m_lastX = 0, m_lastY = 0;
  GlRgba m_lightPosition{0, 20, 20, 1};
  OpenGLSettings m_settings;
  uint32_t m_texture = 0;
  bool m_textureMade = false;
  View3DProgress m_normalsProgress;
  std::unique_ptr<CProgressIndicator> m_normalsPanel;
};

// Control idents of the panel; the component's start at 10000.
enum : int32_t {
  V3D_COMPONENT_FRAME = 101, V3D_OPTIONS = 102, V3D_MODE_LABEL = 103, V3D_MODE = 104, V3D_MODE_PICK = 105,
  V3D_SCALE_LABEL = 106, V3D_SCALE = 107, V3D_SCALE_DOWN = 108, V3D_SCALE_UP = 109, V3D_RESET = 110,
  V3D_BUTTONS = 179, V3D_CLOSE = 180, V3D_HELP = 181,
};
constexpr int32_t kView3DComponentBase = 10000;
constexpr int kView3DAreaWidth = 640, kView3DAreaHeight = 480;
constexpr int kView3DMinWidth = 480, kView3DMinHeight = 320;
// The launcher's open flags (modeless).
constexpr uint32_t kView3DOpenFlags = 514;

// The panel's claim on its item: the item's destruction (1) and the
// workset's closing (6) close the panel; other events change nothing.
void view3d_item_claim_callback(int event, Wsitem* item, void* panel);

class View3DPanel : public CPanel {
 public:
  // Holds the item while the view is open (none without an item).
  View3DPanel(Wsitem* item, const Region3D& region, const ImgState& state);
  // Over an access object, which the view takes over when it opens.
  View3DPanel(std::unique_ptr<ImageAccess> image, const Region3D& region, const ImgState& state);
  ~View3DPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  // A resize grows the drawing area with the panel, down to its minimum.
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;

  View3DComp* mComp() const { return m_comp.get(); }
  const Region3D& mRegion() const { return m_region; }

 private:
  friend void view3d_item_claim_callback(int event, Wsitem* item, void* panel);
  void mRedraw();

  Wsitem* m_item = nullptr;
  std::unique_ptr<ImageAccess> m_image;
  Region3D m_region;
  ImgState m_state;
  std::unique_ptr<View3DComp> m_comp;
  bool m_holding = false;
  char m_modeText[13] = "";
  char m_scaleText[16] = "";
};
