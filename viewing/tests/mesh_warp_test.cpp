// Distortion meshes and the mesh warp: the mesh's grid, nodes and drawing;
// identical meshes reproduce 8- and 16-bit images byte for byte; folded and
// degenerate meshes stay finite and inside the image's range; the real
// point mapping follows the pixel warp of single bright pixels; mapping
// outside the tables continues with slope 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/exceptions.h"
#include "testing/pixel_images.h"
#include "testing/thrown_text.h"
#include "testing/window_test_util.h"
#include "viewing/distortion_mesh.h"
#include "viewing/mesh_warp.h"
#include "window/graphics/color_table.h"

namespace {

class MeshWarpTest : public gvtest::PixelImageTest {
 protected:
  // A mesh over a blank image of the size (one world unit a pixel).
  std::unique_ptr<DistortionMesh> mesh(int w, int h, int rows, int columns) {
    return std::make_unique<DistortionMesh>(makeImage(w, h, true, [](int, int) { return 0.0; }), rows, columns);
  }
  // Moves every node of the mesh by the displacement (world units).
  static void displace(DistortionMesh& m, const std::function<CRealPoint(CRealPoint)>& move) {
    for (int r = 0; r < m.mRows(); ++r)
      for (int c = 0; c < m.mColumns(); ++c) m.mSetNode(r, c, move(m.mGetNode(r, c)));
  }
  static std::vector<uint8_t> bytes(ImageAccess& image) {
    image.mClaimBuffer(ACCESS_READ);
    const CImageSize n = image.mPixelCounts();
    const std::size_t size = std::size_t(n.m_width) * n.m_height * (image.mIsSixteenBit() ? 2 : 1);
    const uint8_t* p = static_cast<const uint8_t*>(image.mPixels());
    std::vector<uint8_t> out(p, p + size);
    image.mReleaseBuffer(false);
    return out;
  }
  static uint16_t at(ImageAccess& image, int x, int y) {
    const void* row = image.mRow(y);
    return image.mIsSixteenBit() ? static_cast<const uint16_t*>(row)[x] : static_cast<const uint8_t*>(row)[x];
  }
};

TEST_F(MeshWarpTest, MeshShapeGridNodesAndNearestNode) {
  EXPECT_EQ(thrown_text([&] { DistortionMesh m(makeImage(8, 8, false, [](int, int) { return 0.0; }), 1, 3); }),
            "Invalid number of rows in mesh");
  EXPECT_EQ(thrown_text([&] { DistortionMesh m(makeImage(8, 8, false, [](int, int) { return 0.0; }), 3, 1); }),
            "Invalid number of colums in mesh");
  EXPECT_EQ(thrown_text([] { DistortionMesh m(static_cast<Wsitem*>(nullptr), 3, 3); }), "HA");

  // 200 x 100 pixels of 0.1 mm: W = 200, H = 100 world units.
  auto m = mesh(200, 100, 2, 2);
  EXPECT_EQ(m->mColor(), ColorSpec::mFromTag(kMeshColorTag));
  EXPECT_EQ(m->mMakeRegularGrid(false), 2);
  EXPECT_EQ(m->mGetNode(0, 0), CRealPoint(0, 0));
  EXPECT_EQ(m->mGetNode(0, 1), CRealPoint(200, 0));
  EXPECT_EQ(m->mGetNode(1, 0), CRealPoint(0, 100));
  EXPECT_EQ(m->mGetNode(1, 1), CRealPoint(200, 100));
  m->mMakeRegularGrid(true);
  EXPECT_EQ(m->mGetNode(0, 0), CRealPoint(50, 25));
  EXPECT_EQ(m->mGetNode(1, 1), CRealPoint(150, 75));

  m->mSetNode(2, 0, CRealPoint(9, 9));
  m->mSetNode(0, -1, CRealPoint(9, 9));
  EXPECT_EQ(m->mGetNode(2, 0), CRealPoint(0, 0));
  EXPECT_EQ(m->mGetNode(-1, 5), CRealPoint(0, 0));

  // Two nodes equally near: the first wins; a tolerance equal to the
  // distance does not catch it.
  m->mSetNode(0, 0, CRealPoint(10, 10));
  m->mSetNode(0, 1, CRealPoint(30, 10));
  int row = -1, column = -1;
  EXPECT_TRUE(m->mFindNearestNode(CRealPoint(20, 10), &row, &column, 10.5f));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  EXPECT_FALSE(m->mFindNearestNode(CRealPoint(20, 10), &row, &column, 10.0f));
  // The node is found all the same.
  EXPECT_TRUE(m->mFindNearestNode(CRealPoint(149, 76), &row, &column, 2));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
}

TEST_F(MeshWarpTest, MeshDrawsItsPartInsideTheWindow) {
  wtest::resetColors();
  wtest::ensureFonts();
  wtest::Canvas canvas(120, 120);
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  // Nodes 20 world units apart, one pixel a world unit.
  auto m = mesh(200, 200, 10, 10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) m->mSetNode(r, c, CRealPoint(20.0f * c, 20.0f * r));
  m->mDraw(canvas.g, CWindowRect(60, 0, 60, 0));
  Imgbox b{{-1, -1}, {-1, -1}};
  const plat::Rgb colour = wtest::tagColor(kMeshColorTag);
  ASSERT_TRUE(canvas.bounds(colour, &b));
  // Nodes inside reach to 60: one more row and column are drawn (to 80).
  EXPECT_LE(b.first.x, 1);
  EXPECT_LE(b.first.y, 1);
  EXPECT_NEAR(b.last.x, 80, 5);
  EXPECT_NEAR(b.last.y, 80, 5);
  EXPECT_GT(canvas.count(colour), 8 * 40);
}

// Identical meshes leave every pixel as it was, whatever the nodes.
TEST_F(MeshWarpTest, IdenticalMeshesReproduceTheImageExactly) {
  struct Case {
    bool sixteen_bit;
    bool cells;
    double jitter;
  } cases[] = {{true, true, 0}, {true, false, 0}, {true, true, 3.7}, {false, true, 0}, {false, false, 2.3}};
  std::mt19937 random(5);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "16-bit " << k.sixteen_bit << " cells " << k.cells << " jitter " << k.jitter);
    const double top = k.sixteen_bit ? 65535 : 255;
    std::uniform_real_distribution<double> level(0, top);
    auto source = makeImage(157, 203, k.sixteen_bit, [&](int, int) { return level(random); });
    auto output = makeImage(157, 203, k.sixteen_bit, [](int, int) { return 0.0; });
    auto a = mesh(157, 203, 7, 5), b = mesh(157, 203, 7, 5);
    a->mMakeRegularGrid(k.cells);
    std::uniform_real_distribution<double> shift(-k.jitter, k.jitter);
    displace(*a, [&](CRealPoint p) { return CRealPoint(float(p.m_x + shift(random)), float(p.m_y + shift(random))); });
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) b->mSetNode(r, c, a->mGetNode(r, c));
    MeshWarp warp;
    warp.mSetup(*a, *b, source.get(), output.get(), nullptr, nullptr);
    ASSERT_TRUE(warp.mReady());
    EXPECT_TRUE(bytes(*source) == bytes(*output));
  }
}

// A node dragged across its neighbours, and a column whose nodes sit on one
// y: the lines are straightened, the output stays inside the source's range
// and every mapped point is finite.
TEST_F(MeshWarpTest, FoldedMeshesStayFinite) {
  auto source = makeImage(120, 90, true, [](int x, int y) {
    return 20000 + gvtest::gaussian_at(x, y, 60, 45, 9, 30000) + 40 * ((x * 7 + y * 3) % 11);
  });
  auto output = makeImage(120, 90, true, [](int, int) { return 0.0; });
  auto a = mesh(120, 90, 5, 5), b = mesh(120, 90, 5, 5);
  a->mMakeRegularGrid(false);
  b->mMakeRegularGrid(false);
  b->mSetNode(2, 2, CRealPoint(115, 5));  // past both neighbours in x, above its column in y
  b->mSetNode(1, 3, b->mGetNode(1, 1));   // on another node
  for (int r = 0; r < 5; ++r) a->mSetNode(r, 4, CRealPoint(a->mGetNode(r, 4).m_x, 40));  // one y
  MeshWarp warp;
  warp.mSetup(*a, *b, source.get(), output.get(), nullptr, nullptr);
  ASSERT_TRUE(warp.mReady());
  EXPECT_GT(warp.mFoldCount(), 3);
  const MeshNodeTable& n = warp.mNodes();
  for (int r = 0; r < n.rows; ++r)
    for (int c = 1; c < n.columns; ++c) {
      EXPECT_GT(n.target_x[r * n.columns + c], n.target_x[r * n.columns + c - 1]);
      EXPECT_GT(n.source_x[r * n.columns + c], n.source_x[r * n.columns + c - 1]);
    }
  for (int c = 0; c < n.columns; ++c)
    for (int r = 1; r < n.rows; ++r) EXPECT_GT(n.source_y[r * n.columns + c], n.source_y[(r - 1) * n.columns + c]);
  output->mClaimBuffer(ACCESS_READ);
  source->mClaimBuffer(ACCESS_READ);
  uint16_t lo = 65535, hi = 0, out_lo = 65535, out_hi = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      lo = std::min(lo, at(*source, x, y)), hi = std::max(hi, at(*source, x, y));
      out_lo = std::min(out_lo, at(*output, x, y)), out_hi = std::max(out_hi, at(*output, x, y));
    }
  source->mReleaseBuffer(false);
  output->mReleaseBuffer(false);
  EXPECT_GE(out_lo, lo);
  EXPECT_LE(out_hi, hi);
  for (int y = -20; y < 110; y += 3)
    for (int x = -20; x < 140; x += 3) {
      double u = 0, v = 0;
      ASSERT_TRUE(warp.mMapPoint(x + 0.25, y + 0.5, &u, &v));
      ASSERT_TRUE(std::isfinite(u) && std::isfinite(v)) << x << "," << y;
    }
  // A node that is not a number samples inside the image all the same
  // (the sanitizer watches the conversions).
  b->mSetNode(3, 1, CRealPoint(std::nanf(""), 30));
  warp.mSetup(*a, *b, source.get(), output.get(), nullptr, nullptr);
  int mx = -1, my = -1;
  warp.mMapRow(30, 60, &mx, &my);
  EXPECT_TRUE(mx >= 0 && mx < 120 && my >= 0 && my < 90);
}

// 10,000 single bright pixels, a thousand at a time, warped by a smooth
// mesh: the centroid of each warped pixel lies within half a pixel of the
// real point mapping of its source pixel, and the integer mapping is that
// point truncated.
TEST_F(MeshWarpTest, PointMappingFollowsThePixelWarp) {
  constexpr int kSize = 512, kCell = 14, kBatches = 10;
  auto a = mesh(kSize, kSize, 10, 10), b = mesh(kSize, kSize, 10, 10);
  a->mMakeRegularGrid(true);
  b->mMakeRegularGrid(true);
  displace(*b, [](CRealPoint p) {
    const double x = p.m_x, y = p.m_y;
    return CRealPoint(float(x * 1.04 - 8 + 7 * std::sin(x / 70.0) * std::cos(y / 90.0)),
                      float(y * 0.97 + 6 + 6 * std::cos(x / 60.0 + y / 110.0)));
  });
  std::mt19937 random(11);
  std::uniform_int_distribution<int> place(5, kCell - 6);
  MeshWarp warp;
  int checked = 0;
  double worst = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    std::vector<std::pair<int, int>> points;
    for (int cy = 2; cy < kSize / kCell - 2; ++cy)
      for (int cx = 2; cx < kSize / kCell - 2; ++cx)
        if (points.size() < 1000) points.push_back({cx * kCell + place(random), cy * kCell + place(random)});
    std::vector<uint16_t> lit(std::size_t(kSize) * kSize, 0);
    for (auto [x, y] : points) lit[std::size_t(y) * kSize + x] = 60000;
    auto source = makeImage(kSize, kSize, true, [&](int x, int y) { return lit[std::size_t(y) * kSize + x]; });
    auto output = makeImage(kSize, kSize, true, [](int, int) { return 0.0; });
    warp.mSetup(*a, *b, source.get(), output.get(), nullptr, nullptr);
    ASSERT_TRUE(warp.mReady());
    output->mClaimBuffer(ACCESS_READ);
    for (auto [x, y] : points) {
      double u = 0, v = 0;
      ASSERT_TRUE(warp.mMapPoint(x, y, &u, &v));
      const int cu = int(std::lround(u)), cv = int(std::lround(v));
      double sum = 0, su = 0, sv = 0;
      for (int j = cv - 3; j <= cv + 3; ++j)
        for (int i = cu - 3; i <= cu + 3; ++i) {
          if (i < 0 || j < 0 || i >= kSize || j >= kSize) continue;
          const double w = at(*output, i, j);
          sum += w, su += w * i, sv += w * j;
        }
      ASSERT_GT(sum, 0) << "nothing near the mapping of " << x << "," << y;
      const double e = std::max(std::abs(su / sum - u), std::abs(sv / sum - v));
      worst = std::max(worst, e);
      EXPECT_LE(e, 0.5) << x << "," << y << " -> " << u << "," << v;
      int mx = 0, my = 0;
      warp.mMapRow(x, y, &mx, &my);
      EXPECT_EQ(mx, int(u)) << x << "," << y;
      // The row is mapped at the truncated column.
      EXPECT_NEAR(my, v, 1.5) << x << "," << y;
      ++checked;
    }
    output->mReleaseBuffer(false);
  }
  EXPECT_EQ(checked, 10000);
  RecordProperty("worst_centroid_error", std::to_string(worst));
}

// Positions outside the source rows and outside the mesh: the integer
// mapping stays inside the output, reads nothing outside its tables (the
// sanitizer watches) and continues the real mapping with slope 1.
TEST_F(MeshWarpTest, MappingOutsideTheTablesContinuesWithSlopeOne) {
  auto a = mesh(300, 200, 4, 6), b = mesh(300, 200, 4, 6);
  a->mMakeRegularGrid(true);
  b->mMakeRegularGrid(true);
  displace(*b, [](CRealPoint p) { return CRealPoint(p.m_x + 5 + p.m_y / 40, p.m_y - 3 + p.m_x / 60); });
  MeshWarp warp;
  ASSERT_TRUE(warp.mSetupSize(*a, *b, 300, 200));
  struct Case {
    int x, y;
  } cases[] = {{-40, 50}, {350, 50}, {100, -30}, {100, 260}, {-1000, -1000}, {5000, 5000}, {0, 199}, {299, 0}};
  for (const Case& k : cases) {
    int mx = -7, my = -7;
    warp.mMapRow(k.x, k.y, &mx, &my);
    EXPECT_GE(mx, 0) << k.x << "," << k.y;
    EXPECT_LT(mx, 300);
    EXPECT_GE(my, 0);
    EXPECT_LT(my, 200);
    double u = 0, v = 0;
    ASSERT_TRUE(warp.mMapPoint(k.x, k.y, &u, &v));
    EXPECT_EQ(mx, int(std::clamp(std::trunc(u), 0.0, 299.0))) << k.x << "," << k.y;
  }
  // Left of the mesh and above it, one pixel in the source is one in the
  // output.
  double u1 = 0, v1 = 0, u2 = 0, v2 = 0;
  warp.mMapPoint(-30, 100, &u1, &v1);
  warp.mMapPoint(-20, 100, &u2, &v2);
  EXPECT_NEAR(u2 - u1, 10, 1e-9);
  warp.mMapPoint(150, -40, &u1, &v1);
  warp.mMapPoint(150, -25, &u2, &v2);
  EXPECT_NEAR(v2 - v1, 15, 1e-9);
  // Meshes of two shapes build nothing; the tables stay as they were.
  auto c = mesh(300, 200, 4, 5);
  EXPECT_FALSE(warp.mSetupSize(*a, *c, 300, 200));
  EXPECT_EQ(warp.mNodes().columns, 6);
  warp.mFree();
  double u = 0, v = 0;
  EXPECT_FALSE(warp.mMapPoint(1, 1, &u, &v));
}

// The output must have its source's depth; meshes of two shapes leave the
// output untouched.
TEST_F(MeshWarpTest, MismatchedImagesAndMeshes) {
  auto source = makeImage(40, 30, true, [](int x, int) { return x * 100.0; });
  auto eight = makeImage(40, 30, false, [](int, int) { return 7.0; });
  auto a = mesh(40, 30, 3, 3), b = mesh(40, 30, 3, 3), c = mesh(40, 30, 3, 4);
  a->mMakeRegularGrid(true);
  b->mMakeRegularGrid(true);
  MeshWarp warp;
  EXPECT_EQ(thrown_text([&] { warp.mSetup(*a, *b, source.get(), eight.get(), nullptr, nullptr); }),
            "A warped image must have the pixel depth of its source.");
  const std::vector<uint8_t> before = bytes(*eight);
  warp.mSetup(*a, *c, eight.get(), eight.get(), nullptr, nullptr);
  EXPECT_TRUE(bytes(*eight) == before);
}

// An 8-bit scan and its 16-bit companion warped together: each in its own
// depth, the same geometry, with progress reported between the steps.
TEST_F(MeshWarpTest, SecondPairFollowsTheFirstWithProgress) {
  static int calls = 0;
  calls = 0;
  mesh_warp_hooks().progress = [] { ++calls; };
  auto eight = makeImage(64, 48, false, [](int x, int y) { return gvtest::gaussian_at(x, y, 30, 20, 4, 250); });
  auto sixteen = makeImage(64, 48, true, [](int x, int y) { return gvtest::gaussian_at(x, y, 30, 20, 4, 250 * 257); });
  auto out8 = makeImage(64, 48, false, [](int, int) { return 0.0; });
  auto out16 = makeImage(64, 48, true, [](int, int) { return 0.0; });
  auto a = mesh(64, 48, 3, 3), b = mesh(64, 48, 3, 3);
  a->mMakeRegularGrid(true);
  b->mMakeRegularGrid(true);
  displace(*b, [](CRealPoint p) { return CRealPoint(p.m_x + 5, p.m_y - 3); });
  MeshWarp warp;
  warp.mSetup(*a, *b, eight.get(), out8.get(), sixteen.get(), out16.get());
  mesh_warp_reset_hooks();
  EXPECT_GE(calls, 2);
  out8->mClaimBuffer(ACCESS_READ);
  out16->mClaimBuffer(ACCESS_READ);
  // The spot moved by (5, -3) in both, and the levels agree.
  EXPECT_NEAR(at(*out8, 35, 17), gvtest::gaussian_at(30, 20, 30, 20, 4, 250), 1);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_NEAR(at(*out16, x, y) / 257.0, at(*out8, x, y), 1.0) << x << "," << y;
  out16->mReleaseBuffer(false);
  out8->mReleaseBuffer(false);
}

}  // namespace
