// The shapes over an image: free-hand masks (against matplotlib and SciPy
// where the system python3 has them), centroids, lines, rotated rectangles
// at every whole degree, circles of every radius up to 200, and contours
// (against the hole-filled 4-connected components of SciPy).
#include "overlays/shape_overlays.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "detection/point_path.h"
#include "foundation/unit_kinds.h"
#include "overlays/line_overlay.h"
#include "overlays/overlay_record.h"
#include "testing/pixel_images.h"
#include "testing/python_runner.h"
#include "testing/window_test_util.h"
#include "workset/scans/image_access.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Image pixels four window pixels wide: pixel p's centre is window 4p.
struct View {
  wtest::Canvas canvas{400, 400};
  View() {
    crd_system image;
    image.size_x = image.size_y = 4;
    image.inverse_x = image.inverse_y = 0.25f;
    vgi_set_view(canvas.g, &image, nullptr);
  }
  vgc* g() const { return canvas.g; }
};

CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

std::vector<CImagePoint> corners_of(const CLasso& l) {
  std::vector<CImagePoint> out;
  int32_t x = l.m_start.m_x, y = l.m_start.m_y;
  for (int32_t i = 0; i < l.m_stepCount; ++i) {
    out.emplace_back(x, y);
    switch (l.mStep(i)) {
      case LASSO_STEP_PLUS_X: ++x; break;
      case LASSO_STEP_PLUS_Y: ++y; break;
      case LASSO_STEP_MINUS_X: --x; break;
      default: --y; break;
    }
  }
  return out;
}

// Rows bottom first, "0"/"1" left first, joined by "/".
template <class Test>
std::string rows_of(const CImageRect& b, Test inside) {
  std::string s;
  for (int y = b.m_bottom; y <= b.m_top; ++y) {
    if (y != b.m_bottom) s += '/';
    for (int x = b.m_left; x <= b.m_right; ++x) s += inside(x, y) ? '1' : '0';
  }
  return s;
}

CLasso outline_through(const std::vector<CImagePoint>& vertices) {
  PointPathPtr path = path_make("Test", "Path");
  for (const CImagePoint& v : vertices) path_line_to(path.get(), v.m_x, v.m_y);
  path_line_to(path.get(), vertices.front().m_x, vertices.front().m_y);
  return CLasso(*path);
}

// A star-shaped outline about (cx, cy).
CLasso random_star(std::mt19937& rng, int cx, int cy) {
  std::uniform_real_distribution<double> radius(8, 30);
  std::uniform_int_distribution<int> count(3, 12);
  const int n = count(rng);
  std::vector<CImagePoint> v;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n, r = radius(rng);
    v.emplace_back(cx + int(std::lrint(r * std::cos(a))), cy + int(std::lrint(r * std::sin(a))));
  }
  return outline_through(v);
}

// Signed distance of a point to a convex polygon (negative inside).
double convex_distance(const std::vector<std::pair<double, double>>& poly, double px, double py) {
  double outside = -1e300, nearest = 1e300;
  const size_t n = poly.size();
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto [ax, ay] = poly[i];
    const auto [bx, by] = poly[(i + 1) % n];
    area += ax * by - bx * ay;
  }
  for (size_t i = 0; i < n; ++i) {
    const auto [ax, ay] = poly[i];
    const auto [bx, by] = poly[(i + 1) % n];
    const double ex = bx - ax, ey = by - ay, len = std::hypot(ex, ey);
    if (len == 0) continue;
    // Outward normal for a counter-clockwise polygon.
    const double side = ((px - ax) * ey - (py - ay) * ex) / len * (area >= 0 ? 1 : -1);
    outside = std::max(outside, side);
    const double t = std::clamp(((px - ax) * ex + (py - ay) * ey) / (len * len), 0.0, 1.0);
    nearest = std::min(nearest, std::hypot(px - ax - t * ex, py - ay - t * ey));
  }
  return outside <= 0 ? -nearest : nearest;
}

struct Image {
  ImageAccess access;
  Image(int w, int h, bool sixteen, const std::vector<int>& values)
      : access(sixteen ? 1 : 0, UNIT_INTENSITY, CImageSize(w, h), CRealSize(w * 0.01f, h * 0.01f)) {
    access.mClaimBuffer(ACCESS_WRITE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = values[size_t(y * w + x)];
        if (sixteen)
          static_cast<uint16_t*>(access.mRow(y))[x] = uint16_t(v);
        else
          static_cast<uint8_t*>(access.mRow(y))[x] = uint8_t(v);
      }
  }
  ~Image() { access.mReleaseBuffer(false); }
};

std::vector<std::string> run_reference(const std::string& input, std::string* why) {
  std::string output;
  const pyrun::RunStatus s =
      pyrun::run(pyrun::source_file("testing/overlay_masks_reference.py"), "masks", input, &output, why);
  if (s != pyrun::kOk) return {};
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// ---- masks and centroids ----

TEST(FreeHandMask, OnePixelHasItselfInsideOnItsEdgeAndTheRingAroundIt) {
  CLasso one;
  one.mSetRect(box(5, 7, 6, 8));
  ASSERT_EQ(one.m_stepCount, 4);
  CFreeHandMask mask(one.m_bounds, one);
  EXPECT_EQ(mask.mCountInside(), 1u);
  struct Case {
    int x, y, width;
    bool inside, edge, ring;
  };
  const Case cases[] = {
      {5, 7, 0, true, true, false},   {5, 7, 1, true, true, false},   {6, 7, 0, false, false, false},
      {6, 7, 1, false, false, true},  {4, 6, 1, false, false, true},  {3, 7, 1, false, false, false},
      {3, 7, 2, false, false, true},  {3, 9, 2, false, false, true},  {3, 7, 2 | kMaskRingNone, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") width " << c.width);
    EXPECT_EQ(mask.mInside(CImagePoint(c.x, c.y)), c.inside);
    EXPECT_EQ(mask.mEdge(CImagePoint(c.x, c.y)), c.edge);
    EXPECT_EQ(mask.mRing(CImagePoint(c.x, c.y), c.width), c.ring);
  }
}

// An outline whose steps leave the box it claims, or that does not come back
// to its start, marks nothing (the sanitized build sees any write past the
// bitmap).
TEST(FreeHandMask, OutlinesThatLeaveTheirBoxOrStayOpenAreRefused) {
  CLasso good = outline_through({{10, 10}, {30, 10}, {30, 25}, {10, 25}});
  ASSERT_FALSE(good.mIsEmpty());
  EXPECT_FALSE(CFreeHandMask(good.m_bounds, good).mRefused());
  CLasso narrow(good);
  narrow.m_bounds = box(10, 10, 15, 12);
  CLasso open(good);
  open.m_stepCount -= 3;
  CLasso shifted(good);
  shifted.m_start = CImagePoint(25, 20);
  for (const CLasso* l : {&narrow, &open, &shifted}) {
    CFreeHandMask mask(l->m_bounds, *l);
    EXPECT_TRUE(mask.mRefused());
    EXPECT_EQ(mask.mCountInside(), 0u);
  }
  EXPECT_EQ(CFreeHandMask(CImageRect(), CLasso()).mCountInside(), 0u) << "an empty outline, an empty mask";
}

// The centroid is the floored mean in 64-bit integers: a float 1/n makes
// the exact 1001 of three pixels 1000.
TEST(FreeHandOverlay, CentroidIsTheFlooredIntegerMean) {
  struct Case {
    CImageRect rect;  // pixels left .. right - 1, bottom .. top - 1
    int x, y;
  };
  const Case cases[] = {
      {box(1000, 7, 1003, 8), 1001, 7},
      {box(0, 0, 2, 2), 0, 0},
      {box(3, 4, 4, 5), 3, 4},
      {box(60000, 60000, 60999, 60700), 60499, 60349},
  };
  CRootOverlay root;
  for (const Case& c : cases) {
    CLasso l;
    l.mSetRect(c.rect);
    auto* o = new CFreeHandOverlay(&root);
    o->mSetLasso(l);
    o->mComputeCentroid();
    EXPECT_EQ(o->mGetCenter(), CImagePoint(c.x, c.y)) << c.rect.m_left;
    delete o;
  }
  // Nothing inside: the box centre.
  auto* empty = new CFreeHandOverlay(&root);
  empty->mSetBounds(box(10, 20, 15, 30));
  empty->mComputeCentroid();
  EXPECT_EQ(empty->mGetCenter(), CImagePoint(12, 25));
  delete empty;
}

// Masks of star outlines and circles equal the outline's own pixel test and,
// where the system python3 has them, matplotlib's Path.contains_points at
// pixel centres; edges the mask minus SciPy's 3x3 erosion; centroids the
// floored NumPy means.
TEST(FreeHandMask, MasksEdgesAndCentroidsMatchMatplotlibAndScipy) {
  std::mt19937 rng(54);
  std::vector<CLasso> outlines;
  for (int i = 0; i < 40; ++i) outlines.push_back(random_star(rng, 40 + i, 50 + 2 * i));
  for (uint16_t r : {0, 1, 2, 5, 17}) {
    CLasso c;
    c.mMakeCircle(CImagePoint(60, 60), r);
    outlines.push_back(c);
  }
  std::string input;
  std::vector<std::string> expected;
  CRootOverlay root;
  for (const CLasso& l : outlines) {
    ASSERT_FALSE(l.mIsEmpty());
    auto* o = new CFreeHandOverlay(&root);
    o->mSetLasso(l);
    o->mComputeCentroid();
    auto* mask = static_cast<CFreeHandMask*>(o->mGetMask());
    ASSERT_FALSE(mask->mRefused());
    const CImageRect b = l.m_bounds;
    const std::string m = rows_of(b, [&](int x, int y) { return mask->mInside(CImagePoint(x, y)); });
    EXPECT_EQ(m, rows_of(b, [&](int x, int y) { return l.mContainsPixel(x, y); }));
    expected.push_back("mask " + m);
    expected.push_back("edge " + rows_of(b, [&](int x, int y) { return mask->mEdge(CImagePoint(x, y)); }));
    expected.push_back("centroid " + std::to_string(o->mGetCenter().m_x) + " " + std::to_string(o->mGetCenter().m_y));
    const std::vector<CImagePoint> cs = corners_of(l);
    input += "lasso " + std::to_string(b.m_left) + " " + std::to_string(b.m_bottom) + " " + std::to_string(b.m_right) +
             " " + std::to_string(b.m_top) + " " + std::to_string(cs.size());
    for (const CImagePoint& p : cs) input += " " + std::to_string(p.m_x) + " " + std::to_string(p.m_y);
    input += "\n";
    delete o;
  }
  std::string why;
  const std::vector<std::string> got = run_reference(input, &why);
  if (got.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
}

// ---- lines ----

TEST(LineOverlay, BoxFollowsThePointsAndHitsUseTheSegment) {
  View v;
  CRootOverlay root;
  auto* line = new CLineOverlay(&root, CImagePoint(30, 10), CImagePoint(5, 40));
  EXPECT_EQ(line->mGetBounds(), box(5, 10, 30, 40));
  line->mTranslate(2, -3);
  EXPECT_EQ(line->mStart(), CImagePoint(32, 7));
  EXPECT_EQ(line->mGetBounds(), box(7, 7, 32, 37));
  // A vertical line: one pixel wide, hit through its segment.
  auto* vertical = new CLineOverlay(&root, CImagePoint(50, 10), CImagePoint(50, 60));
  EXPECT_EQ(vertical->mGetBounds(), box(50, 10, 50, 60));
  EXPECT_TRUE(vertical->mContainsPoint(v.g(), CWindowPoint(203, 120)));
  EXPECT_FALSE(vertical->mContainsPoint(v.g(), CWindowPoint(206, 120)));
  // A line inside the 9 x 9 square round the pointer crosses no side of it;
  // its handles are still hit.
  auto* tiny = new CLineOverlay(&root, CImagePoint(70, 70), CImagePoint(71, 70));
  EXPECT_FALSE(tiny->mContainsPoint(v.g(), CWindowPoint(282, 280)));
  EXPECT_TRUE(tiny->mHitHandle(v.g(), CWindowPoint(282, 280)));
  EXPECT_FALSE(tiny->mHitHandle(v.g(), CWindowPoint(290, 280)));
  // No direction, no arrow head.
  Crdloc head[3];
  EXPECT_FALSE(CLineOverlay::mArrowHead(v.g(), CImagePoint(3, 3), CImagePoint(3, 3), head));
  ASSERT_TRUE(CLineOverlay::mArrowHead(v.g(), CImagePoint(0, 3), CImagePoint(10, 3), head));
  EXPECT_NEAR(head[1].x, head[0].x - kLineArrowLength * v.g()->view.window.size_x, 1e-3) << "12 world units back";
  auto* still = new CLineOverlay(&root, CImagePoint(3, 3), CImagePoint(3, 3));
  still->mSetArrows(true, true);
  vgi_set_color(v.g(), OVERLAY_COLOR_NORMAL);
  still->mDrawShape(v.g());
}

TEST(LineOverlay, RecordsAndCopiesToOtherPixelSizes) {
  CRootOverlay root;
  OverlaySave record;
  record.eType = OVERLAY_TYPE_LINE;
  record.where = Imgbox{{0, 0}, {500, 500}};  // not the points' box
  record.start = {10, 20};
  record.end = {4, 30};
  record.startArrow = 2;
  record.endArrow = 0;
  auto* line = new CLineOverlay(&root, record);
  EXPECT_TRUE(line->mArrowAtStart());
  EXPECT_FALSE(line->mArrowAtEnd());
  EXPECT_EQ(line->mGetBounds(), box(4, 20, 10, 30));
  OverlaySave back;
  line->mDescribe(back);
  EXPECT_EQ(back.eType, uint32_t(OVERLAY_TYPE_LINE));
  EXPECT_EQ(back.startArrow, 1);
  EXPECT_EQ(back.end.x, 4);
  // Twice the pixel size: half the pixels, the same real length.
  crd_system from, to;
  from.size_x = from.size_y = 1;
  to.size_x = to.size_y = 2;
  auto* copy = static_cast<CLineOverlay*>(line->mCopyToImage(&root, from, to));
  EXPECT_EQ(copy->mStart(), CImagePoint(5, 10));
  EXPECT_EQ(copy->mEnd(), CImagePoint(2, 15));
  EXPECT_EQ(copy->mGetBounds(), box(2, 10, 5, 15));
  EXPECT_TRUE(copy->mArrowAtStart());
}

// ---- rotated rectangles ----

TEST(RotatedRect, CornersAnglesAndRefusals) {
  CRootOverlay root;
  auto* r = new CRotatedRectOverlay(&root, box(3, 5, 13, 9));
  EXPECT_EQ(r->mCorner(0), CImagePoint(3, 5));
  EXPECT_EQ(r->mCorner(1), CImagePoint(13, 5));
  EXPECT_EQ(r->mCorner(3), CImagePoint(13, 9));
  EXPECT_EQ(r->mCorner(2), CImagePoint(3, 9));
  EXPECT_EQ(static_cast<CFreeHandMask*>(r->mGetMask())->mCountInside(), 40u);
  EXPECT_DOUBLE_EQ(CRotatedRectOverlay::mReduce(kPi / 2, true), kPi / 2);
  EXPECT_DOUBLE_EQ(CRotatedRectOverlay::mReduce(kPi / 2, false), 0);
  EXPECT_NEAR(CRotatedRectOverlay::mReduce(2.5, true), 2.5 - kPi / 2, 1e-12);
  // A quarter turn swaps width and height; turning back swaps them again.
  ASSERT_TRUE(r->mRotateTo(kPi / 2));
  CImageRect f = r->mFrame();
  EXPECT_EQ(f.m_right - f.m_left, 4);
  EXPECT_EQ(f.m_top - f.m_bottom, 10);
  EXPECT_EQ(static_cast<CFreeHandMask*>(r->mGetMask())->mCountInside(), 40u);
  ASSERT_TRUE(r->mRotateTo(0));
  f = r->mFrame();
  EXPECT_EQ(f.m_right - f.m_left, 10);
  EXPECT_EQ(f.m_top - f.m_bottom, 4);
  // Only whole degrees.
  ASSERT_TRUE(r->mRotateTo(0.3));
  EXPECT_NEAR(r->mAngle(), 17 * kPi / 180, 1e-12);
  ASSERT_TRUE(r->mRotateTo(-kPi / 180));
  EXPECT_NEAR(r->mAngle(), 359 * kPi / 180, 1e-9) << "kept in [0, 2 pi)";
  // Collapsing to no width or no height leaves it as it was.
  const CImageRect before = r->mFrame();
  const CImageRect bounds = r->mGetBounds();
  ASSERT_TRUE(r->mRotateTo(0));
  const CImageRect flat = r->mFrame();
  EXPECT_FALSE(r->mSetFrame(box(flat.m_left, flat.m_bottom, flat.m_left, flat.m_bottom + 7)));
  EXPECT_FALSE(r->mSetFrame(box(flat.m_left, flat.m_bottom, flat.m_left + 7, flat.m_bottom)));
  EXPECT_EQ(r->mFrame(), flat);
  EXPECT_TRUE(r->mSetFrame(box(0, 0, 6, 2)));
  EXPECT_EQ(r->mGetBounds(), box(0, 0, 5, 1));
  (void)before;
  (void)bounds;
  // A record's frame, angle and type.
  OverlaySave rec;
  r->mDescribe(rec);
  EXPECT_EQ(rec.eType, uint32_t(OVERLAY_TYPE_ROTATED_RECT));
  EXPECT_EQ(rec.where.last.x, 6);
}

// At every whole degree the mask holds every pixel whose centre lies more
// than one pixel inside the turned rectangle and none more than one outside.
TEST(RotatedRect, MasksAtEveryDegreeFollowTheShape) {
  CRootOverlay root;
  for (int deg = 0; deg < 360; ++deg) {
    auto* r = new CRotatedRectOverlay(&root, box(100, 100, 130, 112));
    ASSERT_TRUE(r->mRotateTo(deg * kPi / 180)) << deg;
    std::vector<std::pair<double, double>> poly;
    for (int i : {0, 1, 3, 2}) poly.emplace_back(r->mCorner(i).m_x, r->mCorner(i).m_y);
    CMask* mask = r->mGetMask();
    const CImageRect b = r->mGetBounds();
    int wrong = 0;
    for (int y = b.m_bottom - 2; y <= b.m_top + 2; ++y)
      for (int x = b.m_left - 2; x <= b.m_right + 2; ++x) {
        const double d = convex_distance(poly, x + 0.5, y + 0.5);
        const bool in = mask->mInside(CImagePoint(x, y));
        if ((d < -1 && !in) || (d > 1 && in)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << deg << " degrees";
    delete r;
  }
}

// ---- circles ----

TEST(RoundOverlay, CirclesOfEveryRadiusFollowTheDisc) {
  CRootOverlay root;
  for (uint16_t radius = 0; radius <= 200; ++radius) {
    CLasso c;
    c.mMakeCircle(CImagePoint(300, 300), radius);
    auto* round = new CRoundOverlay(&root, c);
    EXPECT_EQ(round->mRadius(), radius);
    CMask* mask = round->mGetMask();
    int wrong = 0;
    for (int y = 300 - radius - 2; y <= 300 + radius + 2; ++y)
      for (int x = 300 - radius - 2; x <= 300 + radius + 2; ++x) {
        const double d = std::hypot(x - 300, y - 300) - (radius + 0.5);
        const bool in = mask->mInside(CImagePoint(x, y));
        if ((d < -1 && !in) || (d > 1 && in)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "radius " << radius;
    delete round;
  }
}

TEST(RoundOverlay, CopiesKeepTheCentreAndScaleTheRadius) {
  CRootOverlay root;
  CLasso c;
  c.mMakeCircle(CImagePoint(80, 60), 20);
  auto* round = new CRoundOverlay(&root, c);
  crd_system from, to;
  from.size_x = from.size_y = 1;
  to.size_x = to.size_y = 2;
  to.inverse_x = to.inverse_y = 0.5f;
  auto* copy = static_cast<CRoundOverlay*>(round->mCopyToImage(&root, from, to));
  EXPECT_EQ(copy->mRadius(), 10);
  const CImageRect b = copy->mGetBounds();
  EXPECT_EQ(CImagePoint(b.m_left + (b.m_right - b.m_left) / 2, b.m_bottom + (b.m_top - b.m_bottom) / 2), CImagePoint(80, 60));
  // Matching another circle takes its radius about the own centre.
  CLasso small;
  small.mMakeCircle(CImagePoint(10, 10), 3);
  auto* other = new CRoundOverlay(&root, small);
  round->mMatchShape(*other);
  EXPECT_EQ(round->mRadius(), 3);
  EXPECT_EQ(round->mGetBounds(), box(77, 57, 83, 63));
  OverlaySave rec;
  round->mDescribe(rec);
  EXPECT_EQ(rec.eType, uint32_t(OVERLAY_TYPE_ROUND));
}

// ---- contours ----

using Contour = gvtest::PixelImageTest;

TEST_F(Contour, FollowsCracksKeepingTheRegionLeftAndRefusesFlatStarts) {
  // One bright pixel at the image corner: the walk from its lower-left
  // corner reads pixels outside the image, which count as below the level.
  std::vector<int> v(16, 10);
  v[0] = 200;
  Image image(4, 4, false, v);
  PointPathPtr path = path_make("Contour", "Path");
  ContourBox b;
  int32_t level = 0;
  ASSERT_EQ(contour_follow(image.access, CImagePoint(0, 0), path.get(), &b, &level), CONTOUR_CLOSED);
  EXPECT_EQ(level, 200);
  std::vector<CImagePoint> pts;
  for (uint16_t at = path->first; at != PATH_NO_LINK; at = at == path->last ? uint16_t{PATH_NO_LINK} : path->points[at].next)
    pts.emplace_back(path->points[at].x, path->points[at].y);
  EXPECT_EQ(pts, (std::vector<CImagePoint>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  // Inside a flat area: refused.
  path_reset(path.get());
  EXPECT_EQ(contour_follow(image.access, CImagePoint(2, 2), path.get(), &b), CONTOUR_REFUSED);
  // Far outside the image: nothing to follow.
  path_reset(path.get());
  EXPECT_EQ(contour_follow(image.access, CImagePoint(-5, 9), path.get(), &b), CONTOUR_REFUSED);
  // The whole image at one level from its corner: the outline of the image.
  Image flat(5, 3, true, std::vector<int>(15, 0));
  CRootOverlay root;
  CContourOverlay* all = overlay_contour_at(&root, flat.access, CImagePoint(0, 0));
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->mGetBounds(), box(0, 0, 4, 2));
  EXPECT_EQ(all->mKind(), OverlayKind::Contour);
  OverlaySave rec;
  all->mDescribe(rec);
  EXPECT_EQ(rec.eType, uint32_t(OVERLAY_TYPE_FREE_HAND)) << "saved as a free-hand outline";
  EXPECT_EQ(all->mClone(&root)->mKind(), OverlayKind::FreeHand);
}

// Seeded blob images, 8- and 16-bit, bright blobs on dark and dark on
// bright: the contour's mask is the hole-filled 4-connected component of
// pixels at least the level (SciPy's label and binary_fill_holes).
TEST_F(Contour, MasksAreTheHoleFilledComponentsOfScipy) {
  std::mt19937 rng(7);
  constexpr int W = 48, H = 40;
  std::string input;
  std::vector<std::string> expected;
  int followed = 0, holes = 0;
  CRootOverlay root;
  for (int k = 0; k < 24; ++k) {
    const bool sixteen = k % 2 == 1, dark = k % 4 >= 2;
    const int top = sixteen ? int{60000} : int{250};
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<int> v(W * H);
    std::vector<std::array<double, 3>> blobs;
    for (int b = 0; b < 6; ++b) blobs.push_back({u(rng) * W, u(rng) * H, 2 + 5 * u(rng)});
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double s = 0.05 * u(rng);
        for (const auto& b : blobs) s += std::exp(-(std::pow(x - b[0], 2) + std::pow(y - b[1], 2)) / (2 * b[2] * b[2]));
        s = std::min(s, 1.0);
        v[size_t(y * W + x)] = int(top * (dark ? 1 - s : s));
      }
    Image image(W, H, sixteen, v);
    for (int t = 0; t < 3; ++t) {
      const CImagePoint vertex(1 + int(u(rng) * (W - 2)), 1 + int(u(rng) * (H - 2)));
      CContourOverlay* c = overlay_contour_at(&root, image.access, vertex);
      if (!c) continue;
      // A vertex on the rim of a hole walks round the hole (clockwise, the
      // region still on the left) and outlines the hole; the outer rim
      // outlines the component.
      const std::vector<CImagePoint> rim = corners_of(c->mOutline());
      int64_t area2 = 0;
      for (size_t i = 0; i < rim.size(); ++i) {
        const CImagePoint& a = rim[i];
        const CImagePoint& b = rim[(i + 1) % rim.size()];
        area2 += int64_t(a.m_x) * b.m_y - int64_t(b.m_x) * a.m_y;
      }
      if (area2 < 0) {
        ++holes;
        delete c;
        continue;
      }
      ++followed;
      // The pixel that set the level: the first largest about the vertex.
      static constexpr int kAround[4][2] = {{0, 0}, {-1, 0}, {-1, -1}, {0, -1}};
      int best = -1, px = 0, py = 0;
      for (const auto& d : kAround) {
        const int x = vertex.m_x + d[0], y = vertex.m_y + d[1], val = v[size_t(y * W + x)];
        if (val > best) best = val, px = x, py = y;
      }
      CMask* mask = c->mGetMask();
      expected.push_back("mask " + rows_of(box(0, 0, W - 1, H - 1), [&](int x, int y) { return mask->mInside(CImagePoint(x, y)); }));
      input += "contour " + std::to_string(W) + " " + std::to_string(H) + " " + std::to_string(best) + " " +
               std::to_string(px) + " " + std::to_string(py);
      for (int val : v) input += " " + std::to_string(val);
      input += "\n";
      delete c;
    }
  }
  ASSERT_GT(followed, 30) << holes << " holes";
  std::string why;
  const std::vector<std::string> got = run_reference(input, &why);
  if (got.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "contour " << i;
}

// ---- the outline editor ----

namespace {

void walk(CFreeHandEditor& e, const std::vector<CImagePoint>& corners) {
  for (const CImagePoint& c : corners) e.mStep(c);
}

uint64_t inside_count(const CLasso& l) { return l.mIsEmpty() ? 0 : CFreeHandMask(l.m_bounds, l).mCountInside(); }

}  // namespace

// A closed loop of more than 200 window pixels of trail becomes the outline;
// a smaller one is jitter. Leaving the outline and coming back replaces the
// shorter arc between the two contact points by the detour.
TEST(FreeHandEditor, LoopsBecomeOutlinesAndDetoursReplaceTheShorterArc) {
  {
    CFreeHandEditor small(CLasso(), nullptr);
    walk(small, {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}});
    EXPECT_FALSE(small.mEditing());
    EXPECT_TRUE(small.mResult().mIsEmpty()) << "80 steps of trail";
  }
  CFreeHandEditor make(CLasso(), nullptr);
  walk(make, {{5, 5}, {65, 5}, {65, 65}, {5, 65}, {5, 5}, {5, 3}});
  ASSERT_TRUE(make.mEditing());
  const CLasso square = make.mResult();
  EXPECT_EQ(square.m_bounds, box(5, 5, 64, 64));
  EXPECT_EQ(inside_count(square), 3600u);
  // Out from the right side and back to it further up.
  CFreeHandEditor edit(square, nullptr);
  ASSERT_TRUE(edit.mEditing());
  walk(edit, {{65, 25}, {85, 25}, {85, 45}, {65, 45}});
  const CLasso bulged = edit.mResult();
  EXPECT_EQ(bulged.m_bounds, box(5, 5, 84, 64));
  EXPECT_EQ(inside_count(bulged), 4000u);
  // Back-tracking on the trail is erased, not kept.
  CFreeHandEditor jitter(square, nullptr);
  walk(jitter, {{65, 25}, {75, 25}, {75, 30}, {75, 25}, {85, 25}, {85, 45}, {65, 45}});
  EXPECT_EQ(inside_count(jitter.mResult()), 4000u);
}

// A comb whose rim is longer than a path holds: the walk fills the path and
// stops unclosed, and no overlay is made of it; a shorter comb closes.
TEST_F(Contour, AnOutlineThatDoesNotCloseMakesNoOverlay) {
  for (const auto& [width, closes] : {std::pair{300, false}, std::pair{60, true}}) {
    SCOPED_TRACE(width);
    const int h = 300;
    std::vector<int> v(size_t(width * h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < width; ++x)
        if (x == 0 || (y % 2 == 0 && x < width - 1)) v[size_t(y * width + x)] = 900;
    Image image(width, h, true, v);
    PointPathPtr path = path_make("Contour", "Path");
    EXPECT_EQ(contour_follow(image.access, CImagePoint(0, 0), path.get(), nullptr), closes ? CONTOUR_CLOSED : CONTOUR_UNCLOSED);
    CRootOverlay root;
    CContourOverlay* c = overlay_contour_at(&root, image.access, CImagePoint(0, 0));
    EXPECT_EQ(c != nullptr, closes);
    EXPECT_EQ(root.mDirectChildCount(), closes ? 1 : 0);
  }
}
