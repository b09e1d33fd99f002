// Value types of the three coordinate spaces (window pixels, image pixels,
// real coordinates) and the plane geometry that stays inside one space.
// In every space y grows upwards; pixel boxes and window/image rects are
// inclusive; rects keep their fields in the order top, left, right, bottom.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- plain records of the function layer ----

struct Imgloc {
  // The plain records have no initialisers, so a local Imgloc holds indeterminate values until it
  // is filled or declared with {}. The classes further down start at zero instead.
  int32_t x, y;
};
struct Imgres {
  // Same layout as Imgloc but a separate type, so the compiler rejects a size passed as a
  // position.
  int32_t x, y;
};
struct Imgbox {
  // Both corners belong to the box: first equal to last covers one pixel, and first (2,3) with
  // last (4,3) covers three.
  Imgloc first, last;
};
struct Crdloc {
  float x, y;
};
struct Crdres {
  float x, y;
};
struct Crdscale {
  float x, y;
};
struct Crdbox {
  Crdloc first, last;
};
struct Savemap {
  Crdloc center;
  Crdscale scale;
};

// The conversions below name these types by reference before their definitions, so a declaration
// is enough. Converting to or from window pixels takes a crd_view; between image pixels and real
// coordinates a crd_system is enough.
struct crd_system;
struct crd_view;
struct CImagePoint;
struct CImageSize;
struct CImageRect;
struct CRealPoint;
struct CRealSize;
struct CRealRect;

// ---- classes of the class layer ----
// The constructors and members that take a crd_system or crd_view convert
// between the spaces; they are defined with the coordinate systems.

struct CWindowPoint {
  int32_t m_x = 0, m_y = 0;
  CWindowPoint() = default;
  CWindowPoint(int32_t x, int32_t y) : m_x(x), m_y(y) {}
  // corner 0: the pixel itself; 1..4 a corner of the image pixel,
  // 1 (-,-), 2 (+,-), 3 (+,+), 4 (-,+).
  CWindowPoint(const CImagePoint& point, const crd_view& view, int corner);
  CWindowPoint(const CRealPoint& point, const crd_view& view);
  bool operator==(const CWindowPoint&) const = default;
};
struct CWindowSize {
  uint32_t m_width = 0, m_height = 0;
  CWindowSize() = default;
  // The fields are unsigned, so a negative argument turns into a huge size: -1 becomes 4294967295.
  CWindowSize(uint32_t w, uint32_t h) : m_width(w), m_height(h) {}
  CWindowSize(const CImageSize& size, const crd_view& view);
  CWindowSize(const CRealSize& size, const crd_view& view);
};
struct CWindowDistance {
  int32_t m_x = 0, m_y = 0;
};
struct CWindowLine {
  CWindowPoint m_start, m_end;
  CWindowLine() = default;
  CWindowLine(CWindowPoint s, CWindowPoint e) : m_start(s), m_end(e) {}
  bool mIntersects(const CWindowLine& other) const;
  bool mPassesNear(const CWindowPoint& point, unsigned tol) const;
};

struct CWindowRect {
  // The default is not an empty rect: the sides are inclusive, so four zeros name the single pixel
  // (0,0).
  int32_t m_top = 0, m_left = 0, m_right = 0, m_bottom = 0;
  CWindowRect() = default;
  // All four arguments have the same type, so passing them in the more usual left, top order
  // compiles without complaint.
  CWindowRect(int32_t top, int32_t left, int32_t right, int32_t bottom)
      : m_top(top), m_left(left), m_right(right), m_bottom(bottom) {}
  CWindowRect(const Imgbox& box, bool normalise);
  CWindowRect(const CImageRect& rect, const crd_view& view);
  CWindowRect(const CRealRect& rect, const crd_view& view);
  bool operator==(const CWindowRect&) const = default;
  void mExpandToPixelEdges(const crd_view& view);
  // Since y grows upwards, bottom must not exceed top. Equal sides pass, because an inclusive rect
  // of one pixel row or column is valid: top 5, left 2, right 8, bottom 5 is normal.
  bool mIsNormal() const { return m_left <= m_right && m_bottom <= m_top; }
  // Returns a new rect and leaves this one alone, so the result must be used; mUnion and
  // mExpandToPixelEdges return nothing and are not const.
  CWindowRect mNormalized() const;
  Imgbox mToBox() const;
  bool mIntersects(const CWindowRect& other) const;
  void mUnion(const CWindowRect& other);
  bool mOutlineCrosses(const CWindowLine& line) const;
  int mHitTest(const CWindowPoint& point, unsigned tol) const;
  int mHitTestWithCentre(const CWindowPoint& point, unsigned tol, unsigned centre_tol) const;
};

struct CRealPoint {
  float m_x = 0, m_y = 0;
  CRealPoint() = default;
  CRealPoint(float x, float y) : m_x(x), m_y(y) {}
  CRealPoint(const CWindowPoint& point, const crd_view& view);
  CRealPoint(const CImagePoint& point, const crd_system& system);
  // Exact float comparison: points that reach the same place by different arithmetic may differ,
  // and a NaN coordinate does not equal itself.
  bool operator==(const CRealPoint&) const = default;
};
struct CRealLine {
  CRealPoint m_start, m_end;
  CRealLine() = default;
  CRealLine(CRealPoint s, CRealPoint e) : m_start(s), m_end(e) {}
  bool mIntersects(const CRealLine& other) const;
};
struct CRealRect {
  float m_top = 0, m_left = 0, m_right = 0, m_bottom = 0;
  CRealRect() = default;
  CRealRect(float top, float left, float right, float bottom)
      : m_top(top), m_left(left), m_right(right), m_bottom(bottom) {}
  CRealRect(const Crdbox& box, bool normalise);
  CRealRect(const CWindowRect& rect, const crd_view& view);
  CRealRect(const CImageRect& rect, const crd_system& system);
  bool operator==(const CRealRect&) const = default;
  // Comparisons with NaN are false, so a rect with a NaN side is not normal.
  bool mIsNormal() const { return m_left <= m_right && m_bottom <= m_top; }
  CRealRect mNormalized() const;
  Crdbox mToCrdbox() const;
  bool mIntersects(const CRealRect& other) const;
  bool mOutlineCrosses(const CRealLine& line) const;
  // Whether the point lies in the rectangle, edges included, whichever way
  // round its sides are stored.
  bool mContains(const CRealPoint& point) const;
  // Whether the straight segment between the points meets the rectangle:
  // crosses or touches its outline, or lies inside it.
  bool mCrossedBySegment(const CRealPoint& start, const CRealPoint& end) const;
};
struct CRealSize {
  float m_width = 0, m_height = 0;
  CRealSize() = default;
  CRealSize(float w, float h) : m_width(w), m_height(h) {}
  // Explicit, so a rect passed where a size is expected fails to compile instead of turning into
  // one.
  explicit CRealSize(const CRealRect& rect);
  CRealSize(const CImageSize& size, const crd_system& system);
};
struct CRealDistance {
  float m_x = 0, m_y = 0;
  CRealDistance() = default;
  // The distance is signed and runs from p1 to p2: (1,2) to (4,0) gives (3,-2), and swapping the
  // points flips both signs.
  CRealDistance(const CRealPoint& p1, const CRealPoint& p2) : m_x(p2.m_x - p1.m_x), m_y(p2.m_y - p1.m_y) {}
};

struct CImagePoint {
  int32_t m_x = 0, m_y = 0;
  CImagePoint() = default;
  CImagePoint(int32_t x, int32_t y) : m_x(x), m_y(y) {}
  CImagePoint(const CWindowPoint& point, const crd_view& view);
  CImagePoint(const CRealPoint& point, const crd_system& system);
  bool operator==(const CImagePoint&) const = default;
  // A pixel count of one grid in pixels of the other.
  CImagePoint mScale(const crd_system& from, const crd_system& to) const;
};
struct CImageLine {
  CImagePoint m_start, m_end;
  CImageLine() = default;
  CImageLine(CImagePoint s, CImagePoint e) : m_start(s), m_end(e) {}
  bool mIntersects(const CImageLine& other) const;
};
struct CImageRect {
  int32_t m_top = 0, m_left = 0, m_right = 0, m_bottom = 0;
  CImageRect() = default;
  CImageRect(int32_t top, int32_t left, int32_t right, int32_t bottom)
      : m_top(top), m_left(left), m_right(right), m_bottom(bottom) {}
  CImageRect(const CWindowRect& rect, const crd_view& view);
  CImageRect(const CRealRect& rect, const crd_system& system);
  bool operator==(const CImageRect&) const = default;
  Imgbox mToBox() const;
  CImageRect mScale(const crd_system& from, const crd_system& to) const;
};
struct CImageSize {
  uint32_t m_width = 0, m_height = 0;
  CImageSize() = default;
  CImageSize(uint32_t w, uint32_t h) : m_width(w), m_height(h) {}
  explicit CImageSize(const CImageRect& rect);
};
struct CImageDistance {
  int32_t m_x = 0, m_y = 0;
  CImageDistance() = default;
  // The subtraction is done in int32_t, so the points must be close enough for the difference to
  // fit; signed overflow is undefined.
  CImageDistance(const CImagePoint& p1, const CImagePoint& p2) : m_x(p2.m_x - p1.m_x), m_y(p2.m_y - p1.m_y) {}
  CImageDistance(const CWindowDistance& distance, const crd_view& view);
};

// Hit codes of a point against a rect.
enum : int {
  // Left is 0 and a miss is 10, so compare a hit code with HIT_OUTSIDE and do not test it as true
  // or false. Codes 0 to 3 are sides, 4 to 7 corners.
  HIT_LEFT = 0, HIT_TOP = 1, HIT_RIGHT = 2, HIT_BOTTOM = 3,
  HIT_RIGHT_TOP = 4, HIT_LEFT_TOP = 5, HIT_LEFT_BOTTOM = 6, HIT_RIGHT_BOTTOM = 7,
  HIT_CENTRE = 8, HIT_INSIDE = 9, HIT_OUTSIDE = 10,
};

// ---- boxes ----
bool box_contains_point(const Imgbox& box, const Imgloc& point);
bool crdbox_contains_point(const Crdbox& box, const Crdloc& point);
bool box_equal(const Imgbox& a, const Imgbox& b);
bool point_within(const Imgloc& a, const Imgloc& b, int tol);
bool box_within(const Imgbox& a, const Imgbox& b, int tol);
// Here the output comes last, while box_union, box_from_size, box_size and box_offset take it
// first.
bool box_intersect(const Imgbox& a, const Imgbox& b, Imgbox* out);
bool crdbox_intersect(const Crdbox& a, const Crdbox& b, Crdbox* out);
void box_union(Imgbox* out, const Imgbox& a, const Imgbox& b);
void box_from_size(Imgbox* out, const Imgres& size);
void box_size(Imgres* out, const Imgbox& box);
void crdbox_size(Crdres* out, const Crdbox& box);
void box_clip_to_size(Imgbox* box, const Imgres& size);
void box_clip(Imgbox* box, const Imgbox& other);
void box_fit_into_size(Imgbox* box, const Imgres& size);
void box_fit_into_box(Imgbox* box, const Imgbox& area);
void box_normalize(Imgbox* box);
void box_offset(Imgbox* dst, const Imgbox& src, int dx, int dy);
void box_inflate(Imgbox* dst, const Imgbox& src, const Imgbox& margins);
char* box_text(char* buffer, std::size_t size, const Imgbox* box);
bool box_place_beside(Imgloc* out, const Imgbox& obstacle, const Imgbox& area, const Imgres& size);
bool box_clip_line(Imgbox* out, const Imgbox& segment, const Imgbox& box);
int bin_index(double value, double lo, double hi, double width, int count, int* index);
int bin_value(int index, double lo, double width, float* value);

// ---- rectangles and lines ----
void wrect_union(CWindowRect* out, const CWindowRect& a, const CWindowRect& b);
void rrect_union(CRealRect* out, const CRealRect& a, const CRealRect& b);
struct WRectIntersection {
  // The flag is needed because no rect value is reserved for empty. Unlike rect it has no
  // initialiser, so set it or use {} before reading it.
  uint8_t valid;
  CWindowRect rect;
};
WRectIntersection wrect_intersection(const CWindowRect& a, const CWindowRect& b);
int point_orientation(const CWindowPoint& p0, const CWindowPoint& p1, const CWindowPoint& p2);
// Arguments written as bare braces, such as {1, 2}, fit both overloads and are ambiguous, so name
// the point type.
int point_orientation(const CRealPoint& p0, const CRealPoint& p1, const CRealPoint& p2);

// ---- triangles and quadrilaterals (corners p0..p3 counter-clockwise from lower left) ----
struct CRealQuad {
  // With y upwards, p[0] is lower left, p[1] lower right, p[2] upper right and p[3] upper left,
  // the same order as pixel corners 1 to 4 of CWindowPoint.
  CRealPoint p[4];
};
struct CRealTriangle {
  CRealPoint p[3];
};
float quad_perimeter(const CRealQuad& quad);
CRealPoint quad_center(const CRealQuad& quad);
CRealRect quad_bounds(const CRealQuad& quad);
bool quad_contains(const CRealQuad& quad, const CRealPoint& point);
bool triangle_contains(const CRealTriangle& triangle, const CRealPoint& point);
// The destination precedes the source and both have the same type, so a swapped call compiles and
// maps the wrong way. quad_map_point keeps the same order.
CRealPoint triangle_map_point(const CRealTriangle& destination, const CRealTriangle& source,
                              const CRealPoint& point);
CRealPoint quad_map_point(const CRealQuad& destination, const CRealQuad& source, const CRealPoint& point);

// ---- maths helpers ----
double math_pow10(double x);
double math_expm1(double x);
void math_sincos(double angle, double* sine, double* cosine);
