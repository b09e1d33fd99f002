// The relief of the three-dimensional view: heights from the pixels, the
// mesh and its normals beside NumPy, the scale factor and the limits of a
// region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "testing/pixel_images.h"
#include "testing/python_runner.h"
#include "testing/seeded_relief.h"
#include "testing/window_test_util.h"
#include "viewing/view_3d.h"
#include "window/images/image_display.h"
#include "workset/scans/image_access.h"

namespace {

// GV_SOURCE_DIR has to expand to a string literal, since the compiler joins it to the rest of the
// path here.
constexpr const char* kOracle = GV_SOURCE_DIR "/testing/relief_oracle.py";
// Bound on the absolute difference of a single normal component. The vertices get no such
// allowance: they must agree exactly.
constexpr double kNormalTolerance = 1e-5;

// Writes the oracle's input: the side on the first line, then the heights in storage order,
// separated by spaces. The caller must pass n * n heights, as the count is not checked here.
std::string heightsText(const std::vector<uint16_t>& heights, int n) {
  std::ostringstream out;
  out << n << "\n";
  for (uint16_t h : heights) out << h << " ";
  return out.str();
}

TEST(SurfaceMesh, HundredSquareRegionAgreesWithNumPy) {
  constexpr int kN = 100;
  const std::vector<uint16_t> heights = gvtest::relief_heights(kN);
  SurfaceMesh mesh(heights.data(), kN);
  mesh.mBuild();
  ASSERT_TRUE(mesh.mComputeNormals());
  // A side of 100 gives 100 x 100 vertices and 99 x 99 cells of two triangles each, so 2 x 9801 =
  // 19602.
  EXPECT_EQ(mesh.mVertexCount(), 10000);
  EXPECT_EQ(mesh.mTriangleCount(), 19602);
  // The first cell's two triangles and the last cell's second one.
  const uint32_t* t = mesh.mIndices();
  // A vertex index is row * 100 + column, so cell 0 has the corners 0, 1, 101 and 100. Both
  // triangles share the diagonal from 0 to 101 and run the same way round it.
  EXPECT_EQ(std::vector<uint32_t>(t, t + 6), (std::vector<uint32_t>{0, 1, 101, 101, 100, 0}));
  const size_t last = 3 * size_t(mesh.mTriangleCount()) - 3;
  // The last cell starts at row 98, column 98, which is vertex 9898. Adding that to the pattern
  // 101, 100, 0 of the first cell's second triangle gives 9999, 9998, 9898.
  EXPECT_EQ(std::vector<uint32_t>(t + last, t + last + 3), (std::vector<uint32_t>{9999, 9998, 9898}));
  // Texture coordinates run 0..1 over the columns and rows.
  EXPECT_FLOAT_EQ(mesh.mTexCoords()[2 * 9999], 1.0f);
  EXPECT_FLOAT_EQ(mesh.mTexCoords()[2 * 9999 + 1], 1.0f);
  // Vertex 100 is the first of row 1. A hundred rows span 99 steps, so its second coordinate is
  // 1/99 and not 1/100.
  EXPECT_FLOAT_EQ(mesh.mTexCoords()[2 * 100 + 1], 1.0f / 99);

  std::string out, why;
  const pyrun::RunStatus status = pyrun::run(kOracle, "mesh", heightsText(heights, kN), &out, &why);
  // The skip comes after the index and texture checks, so those still count on a machine where the
  // script cannot be run.
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream in(out);
  int64_t triangles = 0;
  in >> triangles;
  EXPECT_EQ(triangles, mesh.mTriangleCount());
  const size_t values = 3 * size_t(mesh.mVertexCount());
  std::vector<double> vertices(values), normals(values);
  // The answer holds the triangle count, then three values for each vertex, then three for each
  // normal. The reads must keep that order, because nothing in the text marks where one block
  // ends.
  for (double& v : vertices) in >> v;
  for (double& v : normals) in >> v;
  // A failed read leaves the stream failed, so this one check after both loops covers the 60000
  // values before it.
  ASSERT_TRUE(in) << "short answer from " << kOracle;
  double worst_vertex = 0, worst_normal = 0;
  for (size_t k = 0; k < values; ++k) {
    // The largest difference is kept instead of being tested inside the loop, so a bad mesh
    // reports two figures and not thousands of lines.
    worst_vertex = std::max(worst_vertex, std::fabs(mesh.mVertices()[k] - vertices[k]));
    worst_normal = std::max(worst_normal, std::fabs(mesh.mNormals()[k] - normals[k]));
  }
  EXPECT_EQ(worst_vertex, 0.0);
  EXPECT_LE(worst_normal, kNormalTolerance);
}

TEST(SurfaceMesh, CancelledNormalsKeepNone) {
  constexpr int kN = 40;
  const std::vector<uint16_t> heights = gvtest::relief_heights(kN);
  SurfaceMesh mesh(heights.data(), kN);
  mesh.mBuild();
  int calls = 0;
  int64_t last_done = -1;
  // Stop at the third report: reports come every 100 vertices.
  EXPECT_FALSE(mesh.mComputeNormals([&](int64_t done, int64_t total) {
    EXPECT_EQ(total, kN * kN);
    last_done = done;
    // Returning true from the progress function stops the computation.
    return ++calls == 3;
  }));
  // The reports come at 0, 100 and 200 vertices, so the third one carries 200 of the 1600.
  EXPECT_EQ(last_done, 200);
  EXPECT_FALSE(mesh.mHasNormals());
  EXPECT_EQ(mesh.mNormals(), nullptr);
  // Asked again without a stop, they come.
  EXPECT_TRUE(mesh.mComputeNormals());
  ASSERT_NE(mesh.mNormals(), nullptr);
}

// The height is read at index pixel - minimum + 1. Without a table the index itself is the height,
// held at 65535; with one, an index past the end takes the last entry. Pixel 10 over 0 gives index
// 11, and the falling table turns that into 65535 - 11 = 65524.
TEST(View3DHeights, PixelOverMinimumThroughTheTable) {
  std::vector<uint16_t> table(65536);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(65535 - i);
  const uint16_t small[] = {7, 8, 9, 10};
  struct Case {
    uint32_t pixel, minimum;
    const uint16_t* table;
    size_t length;
    uint16_t height;
  } cases[] = {
      {65535, 0, nullptr, 0, 65535},        // one above the top: kept at the top, not 0
      {0, 0, nullptr, 0, 1},
      {300, 200, nullptr, 0, 101},
      {65535, 0, table.data(), 65536, 0},   // index 65536 reads the last entry
      {65534, 0, table.data(), 65536, 0},
      {10, 0, table.data(), 65536, 65524},
      {1, 0, small, 4, 9},
      {50, 0, small, 4, 10},                // past a short table: its last entry
  };
  for (const Case& c : cases)
    EXPECT_EQ(view3d_height(c.pixel, c.minimum, c.table, c.length), c.height)
        << "pixel " << c.pixel << " minimum " << c.minimum << " table " << c.length;
}

// The factor is n / (2 x (high - low)), ten times that for wide pixels. For 64 over 10..266 it is
// 64 / (2 x 256) = 0.125. A flat range gives 1 whether wide or not, so the factor of ten is not
// applied there.
TEST(View3DHeights, ScaleFactorOfTheRange) {
  struct Case {
    int n;
    uint32_t low, high;
    bool wide;
    float factor;
  } cases[] = {
      {100, 1, 51, false, 1.0f},  // 100 / (2 x 50)
      {100, 1, 51, true, 10.0f},
      {64, 10, 266, false, 0.125f},
      {100, 7, 7, false, 1.0f},   // flat: n / 0 becomes 1
      {100, 7, 7, true, 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(view3d_scale_factor(c.n, c.low, c.high, c.wide), c.factor)
        << c.n << " over " << c.low << ".." << c.high << (c.wide ? " wide" : "");
}

class HeightMapTest : public gvtest::PixelImageTest {
 protected:
  // The factory grey ramp: row 0 black, row 200 (the ramp's last) 253.
  void SetUp() override {
    // The texel checks below expect exact grey values, so the colours are reset before each test,
    // whatever an earlier one left behind.
    gvtest::PixelImageTest::SetUp();
    wtest::resetColors();
    vgi_gamma_table(true);
  }
};

TEST_F(HeightMapTest, TopPixelOverZeroMinimumIsTheHighest) {
  constexpr int kSide = 8;
  // Zero everywhere, 65535 on the diagonal.
  auto image = makeImage(kSide, kSide, true, [](int x, int y) { return x == y ? 65535.0 : 0.0; });
  // The members are x0, x1, y0, y1 with the ends excluded: columns 2 to 5 and rows 1 to 4, a
  // square of 4.
  const Region3D region{2, 6, 1, 5};
  HeightMap map(std::move(image), region, ImgState{});
  map.mFill(region.x0, region.x1, region.y0, region.y1);
  ASSERT_EQ(map.mSize(), 4);
  EXPECT_TRUE(map.mWidePixels());
  // A zero pixel over a zero minimum gives height 1. The top pixel would give 65536, which a
  // 16-bit height cannot hold, and stays at 65535.
  EXPECT_EQ(map.mLowest(), 1u);
  EXPECT_EQ(map.mHighest(), 65535u);
  // Region row 1 is image row 2, whose column 2 is region column 0.
  EXPECT_EQ(map.mHeights()[4 * 1 + 0], 65535);
  EXPECT_EQ(map.mHeights()[4 * 1 + 1], 1);
  EXPECT_EQ(map.mHeights()[4 * 3 + 2], 65535);
  // High values show dark: the top is the ramp's black, the bottom its last grey.
  const uint8_t* top = map.mTexels() + 3 * 4;
  // Texels are three bytes each in the order of the heights, so texel 4 belongs to the high pixel
  // at row 1, column 0, and texel 5 to the low one beside it.
  const uint8_t* bottom = map.mTexels() + 3 * 5;
  EXPECT_EQ(std::vector<uint8_t>(top, top + 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 3), (std::vector<uint8_t>{253, 253, 253}));
  // The range runs from 1 to the top.
  EXPECT_FLOAT_EQ(view3d_scale_factor(4, map.mLowest(), map.mHighest(), true), 4.0f / 131068 * 10);
}

TEST_F(HeightMapTest, FlatRegionFillsOneHeight) {
  auto image = makeImage(6, 6, false, [](int, int) { return 40.0; });
  HeightMap map(std::move(image), Region3D{0, 6, 0, 6}, ImgState{});
  map.mFill(0, 6, 0, 6);
  EXPECT_FALSE(map.mWidePixels());
  EXPECT_EQ(map.mLowest(), map.mHighest());
  EXPECT_FLOAT_EQ(view3d_scale_factor(6, map.mLowest(), map.mHighest(), false), 1.0f);
  // The mesh of a flat region is a plane facing up.
  SurfaceMesh mesh(map.mHeights(), 6);
  mesh.mBuild();
  ASSERT_TRUE(mesh.mComputeNormals());
  // The second of a normal's three components points up, so 1 there means the plane does not tilt.
  for (int v = 0; v < 36; ++v) EXPECT_FLOAT_EQ(mesh.mNormals()[3 * v + 1], 1.0f) << v;
}

// The constructor itself must refuse these regions. Indices of 32 bits reach 2^32 = 4294967296
// vertices, which a side of 65536 just fills; 65537 squared is 4295098369.
TEST_F(HeightMapTest, RegionsTooLargeOrNotSquareAreOutOfMemory) {
  struct Case {
    Region3D region;
    const char* why;
  } cases[] = {
      {{0, 20000, 0, 20000}, "24 GB of arrays"},
      {{0, 65537, 0, 65537}, "more vertices than 32-bit indices reach"},
      {{0, 4, 0, 5}, "not square"},
      {{3, 3, 3, 3}, "empty"},
  };
  for (const Case& c : cases) {
    // Each case needs an image of its own, because the constructor call moves it away.
    auto image = makeImage(4, 4, false, [](int, int) { return 1.0; });
    try {
      HeightMap map(std::move(image), c.region, ImgState{});
      ADD_FAILURE() << c.why << ": no exception";
    } catch (const CTLMemoryException& e) {
      EXPECT_STREQ(e.text(), kView3DMemoryText) << c.why;
    }
  }
  EXPECT_TRUE(view3d_region_fits(8000));
  EXPECT_FALSE(view3d_region_fits(-1));
  const uint16_t h[4] = {};
  // One vertex makes no cell, so the mesh refuses a side of 1 as well.
  EXPECT_THROW(SurfaceMesh(h, 1), CTLMemoryException);
}

}  // namespace

namespace {

// The corners are put in order first, and a box reaching outside the image is dropped for the
// previous square. Otherwise the longer side is cut to the shorter one from its low end: 10..50 by
// 20..40 becomes 10..30 by 20..40.
TEST(View3DRegion, KeptSquareInsideTheImage) {
  constexpr int kW = 100, kH = 80;
  const Region3D previous{10, 30, 10, 30};
  struct Case {
    Region3D region, kept;
    const char* why;
  } cases[] = {
      {{10, 50, 20, 40}, {10, 30, 20, 40}, "wider than high: the width is cut"},
      {{10, 20, 5, 60}, {10, 20, 5, 15}, "higher than wide: the height is cut"},
      {{50, 10, 40, 0}, {10, 50, 0, 40}, "corners given the other way round"},
      {{-1, 20, 0, 21}, previous, "left of the image: the previous square"},
      {{80, 101, 0, 21}, previous, "right of the image"},
      {{0, 20, 70, 81}, previous, "above the image"},
      {{80, 100, 60, 80}, {80, 100, 60, 80}, "touching the far corner is inside"},
  };
  for (const Case& c : cases) EXPECT_EQ(view3d_keep_region(c.region, previous, kW, kH), c.kept) << c.why;
  // A box leaving the image from the start has only the empty region.
  EXPECT_EQ(view3d_keep_region({-5, 20, 0, 25}, Region3D{}, kW, kH).mWidth(), 0);
}

TEST(View3DRegion, OpenedRegionIsAtLeastTwoByTwo) {
  constexpr int kW = 50, kH = 40;
  struct Case {
    Region3D region;
    bool opens;
    Region3D opened;
  } cases[] = {
      {{5, 25, 5, 25}, true, {5, 25, 5, 25}},
      {{5, 6, 7, 8}, true, {5, 7, 7, 9}},      // one pixel grows right and up
      {{49, 50, 39, 40}, true, {48, 50, 38, 40}},  // at the far corner it grows inwards
      {{5, 5, 7, 7}, false, {5, 5, 7, 7}},     // empty: nothing opens
  };
  for (const Case& c : cases) {
    // The function rewrites the region through the pointer, so a copy is passed and the original
    // stays for the failure message.
    Region3D r = c.region;
    EXPECT_EQ(view3d_open_region(&r, kW, kH), c.opens) << c.region.x0 << "," << c.region.y0;
    EXPECT_EQ(r, c.opened) << c.region.x0 << "," << c.region.y0;
  }
}

TEST(View3DModes, LightingNeedsNormalsAndFallsBackToWireframe) {
  constexpr int kN = 30;
  const std::vector<uint16_t> heights = gvtest::relief_heights(kN);
  SurfaceMesh mesh(heights.data(), kN);
  mesh.mBuild();
  const View3DProgress cancel = [](int64_t, int64_t) { return true; };
  // Cancelling leaves the mesh without normals, and lighting cannot be drawn without them. Texture
  // needs none, so the same cancelling function does not disturb it.
  EXPECT_EQ(view3d_settle_mode(VIEW3D_LIGHTING, &mesh, cancel), VIEW3D_WIREFRAME);
  EXPECT_FALSE(mesh.mHasNormals());
  EXPECT_EQ(view3d_settle_mode(VIEW3D_TEXTURE, &mesh, cancel), VIEW3D_TEXTURE);
  // Mode numbers outside the known ones also settle on wireframe.
  EXPECT_EQ(view3d_settle_mode(7, &mesh, nullptr), VIEW3D_WIREFRAME);
  EXPECT_EQ(view3d_settle_mode(-1, &mesh, nullptr), VIEW3D_WIREFRAME);
  EXPECT_EQ(view3d_settle_mode(VIEW3D_LIGHTING, &mesh, nullptr), VIEW3D_LIGHTING);
  EXPECT_TRUE(mesh.mHasNormals());
  // Normals once computed are kept: a cancelling progress is not asked again.
  EXPECT_EQ(view3d_settle_mode(VIEW3D_LIGHTING, &mesh, cancel), VIEW3D_LIGHTING);
  EXPECT_STREQ(view3d_mode_name(VIEW3D_LIGHTING), "Lighting");
  EXPECT_STREQ(view3d_mode_name(9), "Wireframe");
}

}  // namespace
