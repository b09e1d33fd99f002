/*
 * Checks the integer and real geometry: boxes, rectangles, lines, bins and the mapping between
 * quadrilaterals. Integer boxes include their last pixel, so sizes and touching cases differ by
 * one from the real ones, whose edges are plain coordinates. Boxes are compared as text, which
 * makes a failed case readable. Many tests run a table of cases through one call, often with the
 * input given in both directions or orientations, because the result must not depend on that.
 */
#include "foundation/coordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

Imgbox B(int fx, int fy, int lx, int ly) { return {{fx, fy}, {lx, ly}}; }

// The text is copied into the returned string before the local buffer goes out of scope.
std::string T(const Imgbox& b) {
  char buf[64];
  return box_text(buf, sizeof buf, &b);
}

}  // namespace

TEST(Boxes, IntersectTouchingAndApart) {
  Imgbox out;
  // Both boxes contain column 9, so they meet in a strip one pixel wide. In the next case column
  // 10 only adjoins column 9, which is no overlap.
  EXPECT_TRUE(box_intersect(B(0, 0, 9, 9), B(9, 3, 20, 5), &out));
  EXPECT_EQ(T(out), "(9,3)-(9,5)");
  EXPECT_FALSE(box_intersect(B(0, 0, 9, 9), B(10, 0, 20, 9), &out));
  // The zeroed result also reads as a valid box of one pixel, so callers must go by the return
  // value.
  EXPECT_EQ(T(out), "(0,0)-(0,0)");
  EXPECT_TRUE(box_intersect(B(0, 0, 9, 9), B(2, 2, 3, 3), nullptr));
}

TEST(Boxes, ClipAndFit) {
  struct Case {
    const char* op;
    Imgbox in;
    const char* out;
  } cases[] = {
      {"clip", B(120, 5, 130, 8), "(99,5)-(99,8)"},    // wholly right: last column
      {"clip", B(-5, -5, 10, 200), "(0,0)-(10,49)"},
      {"fit", B(-3, 0, 6, 9), "(0,0)-(9,9)"},
      {"fit", B(95, 0, 104, 9), "(90,0)-(99,9)"},
      {"fit", B(-10, 0, 150, 9), "(0,0)-(99,9)"},      // wider than the image
      {"fit", B(10, 45, 19, 54), "(10,40)-(19,49)"},
  };
  // The last valid pixel is (99,49). Clipping moves each edge into the image by itself and may
  // shrink the box; fitting shifts the box and keeps its size, so -3 to 6 becomes 0 to 9, and cuts
  // it only when it is larger than the image.
  const Imgres size{100, 50};
  for (auto c : cases) {
    Imgbox b = c.in;
    if (std::string(c.op) == "clip")
      box_clip_to_size(&b, size);
    else
      box_fit_into_size(&b, size);
    EXPECT_EQ(T(b), c.out) << c.op << " " << T(c.in);
  }
  Imgbox b = B(5, 5, 30, 30);
  // A shift by 5 on both axes keeps the 26 pixels of width and height.
  box_fit_into_box(&b, B(10, 10, 40, 40));
  EXPECT_EQ(T(b), "(10,10)-(35,35)");
  b = B(0, 0, 3, 3);
  box_clip(&b, B(10, 10, 40, 40));
  EXPECT_EQ(T(b), "(3,3)-(3,3)");
}

TEST(Boxes, SmallOperations) {
  Imgbox u;
  box_union(&u, B(0, 5, 3, 9), B(2, 1, 8, 4));
  EXPECT_EQ(T(u), "(0,1)-(8,9)");
  Imgres s;
  // Pixels are counted inclusively: 2 to 2 is one column and 3 to 7 five rows. The real box below
  // is measured by plain difference, 3.5 - 1.
  box_size(&s, B(2, 3, 2, 7));
  EXPECT_EQ(s.x, 1);
  EXPECT_EQ(s.y, 5);
  Crdres cs;
  crdbox_size(&cs, {{1.f, 1.f}, {3.5f, 2.f}});
  EXPECT_FLOAT_EQ(cs.x, 2.5f);
  Imgbox n = B(9, 9, 1, 1);
  box_normalize(&n);
  EXPECT_EQ(T(n), "(1,1)-(9,9)");
  Imgbox inf;
  // The second box is a set of margins, one for each edge: 10 - 1, 10 - 2, 20 + 3 and 20 + 4.
  box_inflate(&inf, B(10, 10, 20, 20), B(1, 2, 3, 4));
  EXPECT_EQ(T(inf), "(9,8)-(23,24)");
  char buf[8];
  EXPECT_STREQ(box_text(buf, sizeof buf, nullptr), "(NULL)");
  // Eight bytes leave room for seven characters and the terminating zero.
  EXPECT_STREQ(box_text(buf, sizeof buf, &inf), "(9,8)-(");  // bounded, no ellipsis
  // With a tolerance of 1 the first box may stick out of the second by one pixel, as it does here
  // on the left and right. In the next case it sticks out by two.
  EXPECT_TRUE(box_within(B(0, 0, 10, 10), B(1, -1, 9, 11), 1));
  EXPECT_FALSE(box_within(B(0, 0, 10, 10), B(2, 0, 10, 10), 1));
}

TEST(Rects, HitCodes) {
  const CWindowRect r(20, 10, 30, 10);  // top, left, right, bottom
  struct Case {
    int x, y, code;
  } cases[] = {
      {10, 10, HIT_LEFT_BOTTOM}, {10, 20, HIT_LEFT_TOP}, {30, 10, HIT_RIGHT_BOTTOM}, {30, 20, HIT_RIGHT_TOP},
      {20, 10, HIT_BOTTOM},      {10, 15, HIT_LEFT},     {20, 20, HIT_TOP},          {30, 15, HIT_RIGHT},
      {20, 15, HIT_INSIDE},      {5, 15, HIT_OUTSIDE},   {20, 23, HIT_OUTSIDE},      {8, 15, HIT_LEFT},
  };
  for (auto c : cases) EXPECT_EQ(r.mHitTest({c.x, c.y}, 2), c.code) << c.x << "," << c.y;
  // The last argument is the reach of the centre mark around (20,15). The next point is three away
  // from it and counts as inside.
  EXPECT_EQ(r.mHitTestWithCentre({20, 15}, 2, 1), HIT_CENTRE);
  EXPECT_EQ(r.mHitTestWithCentre({17, 15}, 2, 1), HIT_INSIDE);
  // Two pixels wide with tolerance 3: never inside.
  const CWindowRect thin(20, 10, 11, 0);
  for (int y = 0; y <= 20; ++y) EXPECT_NE(thin.mHitTest({10, y}, 3), HIT_INSIDE);
}

TEST(Rects, IntersectUnionAndOutline) {
  // The first two share just the corner (10,10), which counts as intersecting. The third starts
  // one pixel further on.
  CWindowRect a(10, 0, 10, 0), b(20, 10, 20, 10), c(20, 11, 20, 11);
  EXPECT_TRUE(a.mIntersects(b));
  EXPECT_FALSE(a.mIntersects(c));
  CWindowRect flipped(0, 10, 0, 10);  // not normal: compared normalised
  EXPECT_TRUE(flipped.mIntersects(b));
  auto i = wrect_intersection(a, b);
  EXPECT_EQ(i.valid, 1);
  EXPECT_EQ(i.rect, CWindowRect(10, 10, 10, 10));
  EXPECT_EQ(wrect_intersection(a, c).valid, 0);
  CWindowRect u = flipped;
  // The union also orders the edges of the flipped rectangle, so the result is normal.
  u.mUnion(c);
  EXPECT_EQ(u, CWindowRect(20, 0, 20, 0));

  const CWindowRect r(10, 0, 10, 0);
  // Only the border counts: a box that lies inside without reaching it crosses nothing.
  EXPECT_FALSE(r.mOutlineCrosses({{2, 2}, {8, 8}}));   // wholly inside
  EXPECT_TRUE(r.mOutlineCrosses({{10, 10}, {15, 15}})); // touches a corner
  EXPECT_TRUE(r.mOutlineCrosses({{-5, 5}, {5, 5}}));
  EXPECT_FALSE(r.mOutlineCrosses({{12, 0}, {12, 10}}));
  CWindowLine line({0, 0}, {100, 0});
  // A distance equal to the tolerance still counts as near; 4 is too far.
  EXPECT_TRUE(line.mPassesNear({50, 3}, 3));

  // Real rectangles hold their edges, stored either way round.
  for (const CRealRect& real : {CRealRect(10, 0, 20, -5), CRealRect(-5, 20, 0, 10)}) {
    EXPECT_TRUE(real.mContains({0, 10}));
    EXPECT_TRUE(real.mContains({20, -5}));
    EXPECT_TRUE(real.mContains({7.5f, 2}));
    EXPECT_FALSE(real.mContains({20.01f, 0}));
    EXPECT_FALSE(real.mContains({5, -5.01f}));
  }
  EXPECT_FALSE(line.mPassesNear({50, 4}, 3));
}

// The case beside the strip is the one that a comparison of bounding boxes would get wrong: at x
// 90 the segment is at y 290, below the strip, and it reaches y 296 only at x 96, past the right
// edge. The corner case meets the strip in the single point (25, 296).
TEST(Rects, CrossedBySegment) {
  // The strip the cutting head must not pass low over: x 25 to 90, y 296 to 306.
  const struct {
    const char* name;
    CRealPoint start, end;
    bool crossed;
  } cases[] = {
      {"wholly inside", {30, 300}, {80, 301}, true},
      {"from inside out", {50, 300}, {50, 100}, true},
      {"straight through", {10, 300}, {120, 300}, true},
      {"diagonal through two sides", {0, 280}, {60, 320}, true},
      {"touching the bottom edge", {50, 200}, {50, 296}, true},
      {"through a corner", {20, 301}, {30, 291}, true},
      {"below, alongside", {10, 295}, {120, 295}, false},
      {"beside, its bounding box overlapping", {80, 280}, {100, 300}, false},
      {"a point outside", {100, 300}, {100, 300}, false},
      {"a point inside", {40, 300}, {40, 300}, true},
  };
  // The same strip with its edges stored in either order, and each segment in both directions,
  // must give the same answer.
  for (const CRealRect& strip : {CRealRect(306, 25, 90, 296), CRealRect(296, 90, 25, 306)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(strip.mCrossedBySegment(c.start, c.end), c.crossed);
      EXPECT_EQ(strip.mCrossedBySegment(c.end, c.start), c.crossed);
    }
  }
}

TEST(Lines, OrientationAndIntersection) {
  // A counter-clockwise turn, with y upwards, gives 1 and a clockwise one -1.
  EXPECT_EQ(point_orientation(CWindowPoint(0, 0), CWindowPoint(1, 0), CWindowPoint(0, 1)), 1);
  EXPECT_EQ(point_orientation(CWindowPoint(0, 0), CWindowPoint(0, 1), CWindowPoint(1, 0)), -1);
  // For points on one line the result tells where the third lies: -1 behind the first, 1 beyond
  // the second, 0 between them.
  EXPECT_EQ(point_orientation(CWindowPoint(0, 0), CWindowPoint(-1, 0), CWindowPoint(1, 0)), -1);
  EXPECT_EQ(point_orientation(CWindowPoint(0, 0), CWindowPoint(1, 0), CWindowPoint(2, 0)), 1);
  EXPECT_EQ(point_orientation(CWindowPoint(0, 0), CWindowPoint(2, 0), CWindowPoint(1, 0)), 0);
  EXPECT_TRUE(CWindowLine({0, 0}, {10, 10}).mIntersects({{0, 10}, {10, 0}}));
  EXPECT_TRUE(CWindowLine({0, 0}, {10, 0}).mIntersects({{10, 0}, {10, 5}}));  // touching
  EXPECT_TRUE(CWindowLine({0, 0}, {10, 0}).mIntersects({{5, 0}, {15, 0}}));   // collinear overlap
  EXPECT_FALSE(CWindowLine({0, 0}, {10, 0}).mIntersects({{11, 0}, {15, 0}}));
  // The lines would cross at (0.5, 0.5), but the second segment ends at (0.4, 0.6).
  EXPECT_FALSE(CRealLine({0, 0}, {1, 1}).mIntersects({{0, 1}, {0.4f, 0.6f}}));
}

TEST(Lines, ClipToBox) {
  const Imgbox box = B(0, 0, 10, 10);
  struct Case {
    // Used here as two end points in drawing order, not as ordered corners.
    Imgbox seg;
    bool visible;
    const char* out;
  } cases[] = {
      {B(2, 2, 8, 8), true, "(2,2)-(8,8)"},
      {B(8, 8, 2, 2), true, "(8,8)-(2,2)"},      // inside: unchanged
      {B(20, 5, -10, 5), true, "(0,5)-(10,5)"},  // given right to left: left to right
      {B(-10, -10, 20, 20), true, "(0,0)-(10,10)"},
      {B(-5, 15, 15, -5), true, "(0,10)-(10,0)"},
      {B(-5, 0, 5, 20), true, "(0,10)-(0,10)"},
      {B(11, 0, 20, 10), false, ""},
      {B(-5, 20, 5, 30), false, ""},
  };
  for (auto c : cases) {
    Imgbox out{};
    // A clipped segment is returned from left to right. The one from (-5,0) to (5,20) reaches x 0
    // at y 10 and so touches a corner, which counts as visible and gives a single point.
    EXPECT_EQ(box_clip_line(&out, c.seg, box), c.visible) << T(c.seg);
    // The output is compared only for a visible line; callers should not rely on it otherwise.
    if (c.visible) {
      EXPECT_EQ(T(out), c.out) << T(c.seg);
    }
  }
}

TEST(Boxes, PlaceBeside) {
  Imgloc at;
  // Plenty of room right of the obstacle: 15 pixels in, centred vertically.
  EXPECT_FALSE(box_place_beside(&at, B(0, 0, 99, 99), B(0, 0, 399, 199), {50, 40}));
  EXPECT_EQ(at.x, 115);
  // The obstacle's middle row, 99 / 2 = 49, less half the height of 40.
  EXPECT_EQ(at.y, 49 - 20);
  // Just enough room right of it, without the 30-pixel margin: flush.
  EXPECT_FALSE(box_place_beside(&at, B(0, 0, 99, 99), B(0, 0, 149, 99), {50, 40}));
  // The 50 columns from 100 to 149 are exactly the width needed, so the gap of 15 is given up.
  EXPECT_EQ(at.x, 100);
  // Room only above.
  EXPECT_FALSE(box_place_beside(&at, B(0, 0, 99, 49), B(0, 0, 99, 99), {20, 20}));
  EXPECT_EQ(at.x, 49 - 10);
  // The 50 rows above hold the height of 20 and the margin of 30 exactly, so the gap is kept: 50 +
  // 15.
  EXPECT_EQ(at.y, 65);
  // Nowhere.
  EXPECT_TRUE(box_place_beside(&at, B(0, 0, 99, 99), B(0, 0, 99, 99), {10, 10}));
  EXPECT_EQ(at.x, 0);
  EXPECT_EQ(at.y, 0);
}

TEST(Bins, IndexAndValue) {
  int index;
  struct Case {
    double v;
    // Bins are centred on their values, so 0.5 already belongs to bin 1 and the last bin reaches
    // to 9.5. Beyond the ends the status is -1, but the index is still set to the nearest bin.
    int status, index;
  } cases[] = {{0.0, 0, 0}, {0.49, 0, 0}, {0.5, 0, 1}, {9.0, 0, 9}, {9.5, 0, 9}, {9.51, -1, 9}, {-0.51, -1, 0}};
  for (auto c : cases) {
    EXPECT_EQ(bin_index(c.v, 0, 9, 1, 10, &index), c.status) << c.v;
    EXPECT_EQ(index, c.index) << c.v;
  }
  // A range whose end lies below its start is refused.
  EXPECT_EQ(bin_index(1, 5, 4, 1, 10, &index), -1);
  float v;
  EXPECT_EQ(bin_value(3, 1.5, 0.5, &v), 0);
  // 1.5 + 3 * 0.5 = 3.
  EXPECT_FLOAT_EQ(v, 3.0f);
}

TEST(Quads, MapPoints) {
  // The target is the source doubled and moved by 100, so (5,5) goes to 110 and x 15 to 130. The
  // corners are compared exactly, the extrapolated point with a small tolerance.
  const CRealQuad src{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  const CRealQuad dst{{{100, 100}, {120, 100}, {120, 120}, {100, 120}}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(quad_map_point(dst, src, src.p[i]), dst.p[i]) << i;
  CRealPoint mid = quad_map_point(dst, src, {5, 5});
  EXPECT_FLOAT_EQ(mid.m_x, 110);
  EXPECT_FLOAT_EQ(mid.m_y, 110);
  // Outside the quad but within its far points: extrapolated with the same scale.
  CRealPoint out = quad_map_point(dst, src, {15, 5});
  EXPECT_NEAR(out.m_x, 130, 1e-3);
  EXPECT_NEAR(out.m_y, 110, 1e-3);
  // A point too far away is not extrapolated but gives (0,0), the same value that a triangle
  // without area gives below.
  EXPECT_EQ(quad_map_point(dst, src, {1000, 1000}), CRealPoint(0, 0));
  EXPECT_TRUE(quad_contains(src, {10, 10}));
  EXPECT_FALSE(quad_contains(src, {10.5f, 5}));
  EXPECT_FLOAT_EQ(quad_perimeter(src), 40);
  const CRealTriangle flat{{{0, 0}, {1, 1}, {2, 2}}};
  EXPECT_EQ(triangle_map_point(flat, flat, {1, 1}), CRealPoint(0, 0));
  EXPECT_TRUE(triangle_contains(flat, {50, -3}));  // degenerate contains everything
}

TEST(Maths, Helpers) {
  EXPECT_NEAR(math_pow10(2.5), std::pow(10.0, 2.5), 1e-9);
  // Near zero, subtracting 1 from the exponential loses leading digits, hence the comparison with
  // the library's expm1.
  EXPECT_NEAR(math_expm1(1e-3), std::expm1(1e-3), 1e-12);
  double s, c;
  math_sincos(M_PI / 6, &s, &c);
  EXPECT_NEAR(s, 0.5, 1e-12);
  EXPECT_NEAR(c, std::sqrt(3.0) / 2, 1e-12);
}

// Outside the quad the map continues the inside's affine map, also when
// it mirrors an axis or rotates (image rows down, stage y up).
TEST(Quads, OutsideAQuadTheMapContinuesAlsoMirroredOrRotated) {
  const CRealQuad src{{{100, 100}, {100, 300}, {300, 300}, {300, 100}}};
  struct Case {
    const char* what;
    float a, b, c, d, e, f;  // x' = a x + b y + c, y' = d x + e y + f
  } const cases[] = {
      {"mirrored in y", 0.2f, 0, -20, 0, -0.2f, 180},
      {"rotated a quarter", 0, -1, 500, 1, 0, 0},
      {"sheared", 1, 0.5f, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto map = [&](const CRealPoint& p) {
      return CRealPoint(c.a * p.m_x + c.b * p.m_y + c.c, c.d * p.m_x + c.e * p.m_y + c.f);
    };
    // The target corners come from the affine map itself, so the right answer is known for any
    // point. Mirrored in y, for example, (50,200) must go to (0.2 * 50 - 20, -0.2 * 200 + 180) =
    // (-10, 140).
    CRealQuad dst;
    for (int i = 0; i < 4; ++i) dst.p[i] = map(src.p[i]);
    // The first three points lie outside, past a side or off a corner; the last lies inside and
    // must follow the same map.
    for (const CRealPoint p : {CRealPoint(50, 200), CRealPoint(200, 420), CRealPoint(380, 20), CRealPoint(150, 250)}) {
      const CRealPoint got = quad_map_point(dst, src, p), want = map(p);
      EXPECT_NEAR(got.m_x, want.m_x, 1e-2) << p.m_x << "," << p.m_y;
      EXPECT_NEAR(got.m_y, want.m_y, 1e-2) << p.m_x << "," << p.m_y;
    }
  }
}
