/*
 * Holds the geometry behind the point, line, rectangle, box, triangle and quadrilateral types:
 * intersection, clipping, hit testing, placement and mapping. Templates near the top serve the
 * integer and the float classes alike, and the member functions mostly forward to them. Pixel
 * boxes include both end pixels, whereas real boxes measure the plain difference, and top is the
 * larger y in a normal rectangle. The functions share no state; results go to the return value or
 * to the caller's output.
 */
#include "foundation/coordinates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "foundation/text_utils.h"

namespace {

// Returns 1 when p0, p1, p2 turn counter-clockwise with y pointing up, and -1 when they turn
// clockwise. Points on one line are ranked by position: from (0,0) to (4,0), a third point at
// (2,0) gives 0, at (6,0) gives 1 and at (-1,0) gives -1. The products stay in the points'
// coordinate type, so integer differences must be small enough for them to fit.
template <typename P>
int orientation(const P& p0, const P& p1, const P& p2) {
  auto d1x = p1.m_x - p0.m_x, d1y = p1.m_y - p0.m_y;
  auto d2x = p2.m_x - p0.m_x, d2y = p2.m_y - p0.m_y;
  auto cross = d1x * d2y - d1y * d2x;
  if (cross > 0) return 1;
  if (cross < 0) return -1;
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
  return 0;
}

// The segments meet when neither has both its ends strictly on one side of the other. An end lying
// on the other segment yields 0, so touching counts, and the ranking of points on one line keeps
// separate collinear segments apart.
template <typename P>
bool segmentsCross(const P& a, const P& b, const P& c, const P& d) {
  if (orientation(c, d, a) * orientation(c, d, b) > 0) return false;
  return orientation(a, b, c) * orientation(a, b, d) <= 0;
}

// Tests the line against the four sides after a cheap comparison of bounding rectangles. A line
// wholly inside touches no side and gives false.
template <typename R, typename L>
bool outlineCrosses(const R& rect, const L& line) {
  using P = decltype(line.m_start);
  R bounds(std::max(line.m_start.m_y, line.m_end.m_y), std::min(line.m_start.m_x, line.m_end.m_x),
           std::max(line.m_start.m_x, line.m_end.m_x), std::min(line.m_start.m_y, line.m_end.m_y));
  if (!rect.mIntersects(bounds)) return false;
  const P tl(rect.m_left, rect.m_top), tr(rect.m_right, rect.m_top);
  const P bl(rect.m_left, rect.m_bottom), br(rect.m_right, rect.m_bottom);
  return segmentsCross(line.m_start, line.m_end, tl, tr) || segmentsCross(line.m_start, line.m_end, bl, br) ||
         segmentsCross(line.m_start, line.m_end, bl, tl) || segmentsCross(line.m_start, line.m_end, br, tr);
}

template <typename R>
R normalized(R r) {
  if (r.m_left > r.m_right) std::swap(r.m_left, r.m_right);
  if (r.m_bottom > r.m_top) std::swap(r.m_bottom, r.m_top);
  return r;
}

template <typename R>
bool rectsMeet(const R& self, const R& other) {
  // Recurses with ordered copies, so rectangles with swapped sides may be passed.
  if (!self.mIsNormal() || !other.mIsNormal()) return rectsMeet(normalized(self), normalized(other));
  // Equal sides count as meeting, so rectangles that share just one edge or corner give true.
  return self.m_right >= other.m_left && other.m_right >= self.m_left && self.m_top >= other.m_bottom &&
         other.m_top >= self.m_bottom;
}

// After clipping, a range that has become reversed collapses to its last value instead of staying
// empty. For example, 12 to 15 clipped to a last value of 9 becomes 9 to 9.
void repairAxis(int32_t& first, int32_t last) {
  if (last < first) first = last;
}

// Rounds num/den to the nearest integer, halves away from zero.
int32_t divRound(int64_t num, int64_t den) {
  // Moves the sign into the numerator, so the code below needs to look at one sign only: 7 / 2
  // gives (7 + 1) / 2 = 4 and -7 / 2 gives (-7 - 1) / 2 = -4. den must not be zero, which
  // box_clip_line checks before calling.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  if (num >= 0) return static_cast<int32_t>((num + den / 2) / den);
  return static_cast<int32_t>((num - den / 2) / den);
}

// Twice the signed area, positive for counter-clockwise corners: (0,0), (4,0), (0,3) gives 12.
// Callers use signs and ratios, so the factor of two does no harm.
double areaS(const CRealPoint& a, const CRealPoint& b, const CRealPoint& c) {
  return double(a.m_x) * b.m_y + double(b.m_x) * c.m_y + double(c.m_x) * a.m_y - double(a.m_x) * c.m_y -
         double(b.m_x) * a.m_y - double(c.m_x) * b.m_y;
}

}  // namespace

// ---- rect classes ----

CWindowRect::CWindowRect(const Imgbox& box, bool normalise)
    : m_top(box.last.y), m_left(box.first.x), m_right(box.last.x), m_bottom(box.first.y) {
  if (normalise) *this = mNormalized();
}

CWindowRect CWindowRect::mNormalized() const { return normalized(*this); }

Imgbox CWindowRect::mToBox() const { return {{m_left, m_bottom}, {m_right, m_top}}; }

bool CWindowRect::mIntersects(const CWindowRect& other) const { return rectsMeet(*this, other); }

// Orders both rectangles first, unlike wrect_union, which takes the sides as they are.
void CWindowRect::mUnion(const CWindowRect& other) {
  CWindowRect a = mNormalized(), b = other.mNormalized();
  *this = CWindowRect(std::max(a.m_top, b.m_top), std::min(a.m_left, b.m_left), std::max(a.m_right, b.m_right),
                      std::min(a.m_bottom, b.m_bottom));
}

bool CWindowRect::mOutlineCrosses(const CWindowLine& line) const { return outlineCrosses(*this, line); }

// Names the part of the rectangle within a tolerance of the point. Only the low 16 bits of the
// tolerance count, and the 64-bit arithmetic keeps side plus or minus tolerance from overflowing.
int CWindowRect::mHitTest(const CWindowPoint& p, unsigned tol16) const {
  const int64_t tol = static_cast<uint16_t>(tol16);
  const int64_t x = p.m_x, y = p.m_y;
  const int64_t l = m_left, r = m_right, t = m_top, b = m_bottom;
  if (x < l - tol || x > r + tol || y < b - tol || y > t + tol) return HIT_OUTSIDE;
  // Inside is possible only if the rectangle is more than twice the tolerance wide and high, so a
  // small one still offers its corners and sides. For 0..10 with tolerance 2 the inside is 2..8;
  // with 0..3 the test 4 < 4 fails.
  const uint64_t twice = static_cast<uint64_t>(2 * tol);
  if (twice < static_cast<uint64_t>(r - l + 1) && twice < static_cast<uint64_t>(t - b + 1) && l + tol <= x &&
      x <= r - tol && b + tol <= y && y <= t - tol)
    return HIT_INSIDE;
  auto near = [tol](int64_t v, int64_t side) { return v >= side - tol && v <= side + tol; };
  const bool nl = near(x, l), nr = near(x, r), nb = near(y, b), nt = near(y, t);
  // Corners come before sides, because a point near a corner is near two sides as well. On a tiny
  // rectangle where several corners match, the left bottom one wins.
  if (nl && nb) return HIT_LEFT_BOTTOM;
  if (nl && nt) return HIT_LEFT_TOP;
  if (nr && nb) return HIT_RIGHT_BOTTOM;
  if (nr && nt) return HIT_RIGHT_TOP;
  const bool inX = l <= x && x <= r, inY = b <= y && y <= t;
  if (inX && nb) return HIT_BOTTOM;
  if (inY && nl) return HIT_LEFT;
  if (inX && nt) return HIT_TOP;
  if (inY && nr) return HIT_RIGHT;
  return HIT_OUTSIDE;
}

// The centre only refines an inside result, so corners and sides take precedence. The halving
// truncates: 0 to 9 has its centre at 4.
int CWindowRect::mHitTestWithCentre(const CWindowPoint& p, unsigned tol, unsigned centre_tol) const {
  int code = mHitTest(p, tol);
  if (code != HIT_INSIDE) return code;
  const int64_t ct = static_cast<uint16_t>(centre_tol);
  const int64_t cx = m_left + (m_right - m_left) / 2, cy = m_bottom + (m_top - m_bottom) / 2;
  if (p.m_x >= cx - ct && p.m_x <= cx + ct && p.m_y >= cy - ct && p.m_y <= cy + ct) return HIT_CENTRE;
  return code;
}

bool CWindowLine::mIntersects(const CWindowLine& o) const {
  return segmentsCross(m_start, m_end, o.m_start, o.m_end);
}

// Checks the line against the outline of a square reaching tol to each side of the point, so the
// distance is measured per axis and not as a circle.
bool CWindowLine::mPassesNear(const CWindowPoint& p, unsigned tol16) const {
  const int32_t tol = static_cast<uint16_t>(tol16);
  CWindowRect square(p.m_y + tol, p.m_x - tol, p.m_x + tol, p.m_y - tol);
  return square.mNormalized().mOutlineCrosses(*this);
}

CRealRect::CRealRect(const Crdbox& box, bool normalise)
    : m_top(box.last.y), m_left(box.first.x), m_right(box.last.x), m_bottom(box.first.y) {
  if (normalise) *this = mNormalized();
}

CRealRect CRealRect::mNormalized() const { return normalized(*this); }

Crdbox CRealRect::mToCrdbox() const { return {{m_left, m_bottom}, {m_right, m_top}}; }

bool CRealRect::mIntersects(const CRealRect& other) const { return rectsMeet(*this, other); }

bool CRealRect::mOutlineCrosses(const CRealLine& line) const { return outlineCrosses(*this, line); }

bool CRealRect::mCrossedBySegment(const CRealPoint& start, const CRealPoint& end) const {
  // The start test adds segments lying wholly inside, which the outline test does not report. A
  // segment that merely ends inside has to cross a side.
  return mContains(start) || outlineCrosses(mNormalized(), CRealLine(start, end));
}

// Takes the smaller and larger of each pair, so the rectangle need not be normal; points on the
// border are inside.
bool CRealRect::mContains(const CRealPoint& p) const {
  return p.m_x >= std::min(m_left, m_right) && p.m_x <= std::max(m_left, m_right) &&
         p.m_y >= std::min(m_bottom, m_top) && p.m_y <= std::max(m_bottom, m_top);
}

bool CRealLine::mIntersects(const CRealLine& o) const { return segmentsCross(m_start, m_end, o.m_start, o.m_end); }

bool CImageLine::mIntersects(const CImageLine& o) const {
  return segmentsCross(m_start, m_end, o.m_start, o.m_end);
}

Imgbox CImageRect::mToBox() const { return {{m_left, m_bottom}, {m_right, m_top}}; }

CRealSize::CRealSize(const CRealRect& r) : m_width(std::fabs(r.m_right - r.m_left)), m_height(std::fabs(r.m_top - r.m_bottom)) {}

// Counts pixels with both ends included, so left 2 and right 5 give a width of 4.
CImageSize::CImageSize(const CImageRect& r)
    : m_width(static_cast<uint32_t>(std::abs(r.m_right - r.m_left) + 1)),
      m_height(static_cast<uint32_t>(std::abs(r.m_top - r.m_bottom) + 1)) {}

int point_orientation(const CWindowPoint& p0, const CWindowPoint& p1, const CWindowPoint& p2) {
  return orientation(p0, p1, p2);
}

int point_orientation(const CRealPoint& p0, const CRealPoint& p1, const CRealPoint& p2) {
  return orientation(p0, p1, p2);
}

void wrect_union(CWindowRect* out, const CWindowRect& a, const CWindowRect& b) {
  *out = CWindowRect(std::max(a.m_top, b.m_top), std::min(a.m_left, b.m_left), std::max(a.m_right, b.m_right),
                     std::min(a.m_bottom, b.m_bottom));
}

void rrect_union(CRealRect* out, const CRealRect& a, const CRealRect& b) {
  *out = CRealRect(std::max(a.m_top, b.m_top), std::min(a.m_left, b.m_left), std::max(a.m_right, b.m_right),
                   std::min(a.m_bottom, b.m_bottom));
}

// The first value is 1 or 0 for whether they meet. The result is taken from the sides as given, so
// both rectangles should be normal. Rectangles sharing just column 5 yield a result from 5 to 5.
WRectIntersection wrect_intersection(const CWindowRect& a, const CWindowRect& b) {
  if (!a.mIntersects(b)) return {0, CWindowRect()};
  return {1, CWindowRect(std::min(a.m_top, b.m_top), std::max(a.m_left, b.m_left), std::min(a.m_right, b.m_right),
                         std::max(a.m_bottom, b.m_bottom))};
}

// ---- boxes ----

bool box_contains_point(const Imgbox& b, const Imgloc& p) {
  return b.first.x <= p.x && p.x <= b.last.x && b.first.y <= p.y && p.y <= b.last.y;
}

bool crdbox_contains_point(const Crdbox& b, const Crdloc& p) {
  return b.first.x <= p.x && p.x <= b.last.x && b.first.y <= p.y && p.y <= b.last.y;
}

bool box_equal(const Imgbox& a, const Imgbox& b) {
  return a.first.x == b.first.x && a.first.y == b.first.y && a.last.x == b.last.x && a.last.y == b.last.y;
}

// The tolerance applies to each axis separately, so a diagonal neighbour is within 1.
bool point_within(const Imgloc& a, const Imgloc& b, int tol) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

bool box_within(const Imgbox& a, const Imgbox& b, int tol) {
  return point_within(a.first, b.first, tol) && point_within(a.last, b.last, tol);
}

// out may be null when just the answer is wanted, and may also be a or b, because each coordinate
// is read before it is overwritten. Without an overlap out becomes all zeros, which as a pixel box
// still covers pixel (0, 0), so rely on the return value.
template <typename B>
static bool intersectBoxes(const B& a, const B& b, B* out) {
  bool meet = b.last.x >= a.first.x && b.last.y >= a.first.y && a.last.x >= b.first.x && a.last.y >= b.first.y;
  if (out) {
    if (meet) {
      out->first.x = std::max(a.first.x, b.first.x);
      out->first.y = std::max(a.first.y, b.first.y);
      out->last.x = std::min(a.last.x, b.last.x);
      out->last.y = std::min(a.last.y, b.last.y);
    } else {
      *out = B{};
    }
  }
  return meet;
}

bool box_intersect(const Imgbox& a, const Imgbox& b, Imgbox* out) { return intersectBoxes(a, b, out); }

bool crdbox_intersect(const Crdbox& a, const Crdbox& b, Crdbox* out) { return intersectBoxes(a, b, out); }

void box_union(Imgbox* out, const Imgbox& a, const Imgbox& b) {
  *out = {{std::min(a.first.x, b.first.x), std::min(a.first.y, b.first.y)},
          {std::max(a.last.x, b.last.x), std::max(a.last.y, b.last.y)}};
}

void box_from_size(Imgbox* out, const Imgres& size) { *out = {{0, 0}, {size.x - 1, size.y - 1}}; }

// The inverse of box_from_size: 0 to 9 is 10 pixels. crdbox_size adds no 1, since real extents are
// not counted in pixels.
void box_size(Imgres* out, const Imgbox& b) { *out = {b.last.x - b.first.x + 1, b.last.y - b.first.y + 1}; }

void crdbox_size(Crdres* out, const Crdbox& b) { *out = {b.last.x - b.first.x, b.last.y - b.first.y}; }

// Forces the box into 0 to size - 1; a box wholly outside is pulled to the nearest border pixel.
// With size 10, -5 to -2 becomes 0 to 0 and 12 to 15 becomes 9 to 9. A size of 0 leaves -1 to -1,
// which callers can recognise as outside.
void box_clip_to_size(Imgbox* b, const Imgres& size) {
  b->first.x = std::max(b->first.x, 0);
  b->first.y = std::max(b->first.y, 0);
  b->last.x = std::max(b->last.x, 0);
  b->last.y = std::max(b->last.y, 0);
  if (b->last.x >= size.x) b->last.x = size.x - 1;
  if (b->last.y >= size.y) b->last.y = size.y - 1;
  repairAxis(b->first.x, b->last.x);
  repairAxis(b->first.y, b->last.y);
}

void box_clip(Imgbox* b, const Imgbox& o) {
  b->first.x = std::max(b->first.x, o.first.x);
  b->first.y = std::max(b->first.y, o.first.y);
  b->last.x = std::min(b->last.x, o.last.x);
  b->last.y = std::min(b->last.y, o.last.y);
  repairAxis(b->first.x, b->last.x);
  repairAxis(b->first.y, b->last.y);
}

// Shifts a range into lo to hi while keeping its length. With 0 to 9, the range 8 to 12 becomes 5
// to 9. A range that is too long, such as 0 to 14, becomes -5 to 9, and the clipping done by both
// callers then cuts it to 0 to 9.
static void fitAxis(int32_t& first, int32_t& last, int32_t lo, int32_t hi) {
  if (first < lo) {
    last += lo - first;
    first = lo;
  } else if (last > hi) {
    first -= last - hi;
    last = hi;
  }
}

void box_fit_into_size(Imgbox* b, const Imgres& size) {
  fitAxis(b->first.x, b->last.x, 0, size.x - 1);
  fitAxis(b->first.y, b->last.y, 0, size.y - 1);
  box_clip_to_size(b, size);
}

void box_fit_into_box(Imgbox* b, const Imgbox& area) {
  fitAxis(b->first.x, b->last.x, area.first.x, area.last.x);
  fitAxis(b->first.y, b->last.y, area.first.y, area.last.y);
  box_clip(b, area);
}

void box_normalize(Imgbox* b) {
  if (b->first.x > b->last.x) std::swap(b->first.x, b->last.x);
  if (b->first.y > b->last.y) std::swap(b->first.y, b->last.y);
}

void box_offset(Imgbox* dst, const Imgbox& src, int dx, int dy) {
  *dst = {{src.first.x + dx, src.first.y + dy}, {src.last.x + dx, src.last.y + dy}};
}

// The margins are separate per side: m.first is taken off the low corner and m.last added to the
// high one. Negative margins shrink the box.
void box_inflate(Imgbox* dst, const Imgbox& src, const Imgbox& m) {
  *dst = {{src.first.x - m.first.x, src.first.y - m.first.y}, {src.last.x + m.last.x, src.last.y + m.last.y}};
}

char* box_text(char* buffer, std::size_t size, const Imgbox* b) {
  // Four numbers of up to 11 characters and 7 punctuation marks make 51, so the text fits with its
  // terminator.
  char text[64];
  if (b)
    std::snprintf(text, sizeof text, "(%1d,%1d)-(%1d,%1d)", b->first.x, b->first.y, b->last.x, b->last.y);
  else
    std::snprintf(text, sizeof text, "(NULL)");
  return str_ncopy(buffer, text, size, false);
}

// Finds a position for something of the given size next to the obstacle but within the area.
// Returns false when placed, and true with out at (0, 0) when no strip is large enough. For
// obstacle 50..99 by 20..59, area 0..199 by 0..99 and size 40 by 30, the first strip fits with a
// margin and the result is (115, 24).
bool box_place_beside(Imgloc* out, const Imgbox& obstacle, const Imgbox& area, const Imgres& size) {
  Imgbox a = obstacle, b = area;
  box_normalize(&a);
  box_normalize(&b);
  box_clip(&a, b);
  const int32_t w = size.x, h = size.y;
  // The strips are in order of preference: after the obstacle in x, after it in y, before it in x,
  // before it in y. The choice tests below depend on these indexes.
  const Imgbox strips[4] = {
      {{a.last.x + 1, b.first.y}, {b.last.x, b.last.y}},
      {{b.first.x, a.last.y + 1}, {b.last.x, b.last.y}},
      {{b.first.x, b.first.y}, {a.first.x - 1, b.last.y}},
      {{b.first.x, b.first.y}, {b.last.x, a.first.y - 1}},
  };
  auto width = [](const Imgbox& s) { return s.last.x - s.first.x + 1; };
  auto height = [](const Imgbox& s) { return s.last.y - s.first.y + 1; };
  int chosen = -1;
  Imgbox s{};
  // First pass: asks for 15 free pixels on each side, hence 30 more in both directions, and
  // shrinks the strip accordingly. The second pass accepts an exact fit without a margin.
  for (int i = 0; i < 4 && chosen < 0; ++i)
    if (width(strips[i]) >= w + 30 && height(strips[i]) >= h + 30) {
      chosen = i;
      s = {{strips[i].first.x + 15, strips[i].first.y + 15}, {strips[i].last.x - 15, strips[i].last.y - 15}};
    }
  for (int i = 0; i < 4 && chosen < 0; ++i)
    if (width(strips[i]) >= w && height(strips[i]) >= h) {
      chosen = i;
      s = strips[i];
    }
  if (chosen < 0) {
    *out = {0, 0};
    return true;
  }
  // Lines the object up with the middle of the obstacle, then pushes it back into lo to hi. The
  // limits passed are those of the whole area, so the margin does not apply along this axis.
  auto centre = [](int32_t lo, int32_t hi, int32_t obstacleFirst, int32_t obstacleLast, int32_t extent) {
    int32_t v = (obstacleFirst + obstacleLast) / 2 - extent / 2;
    if (v < lo) v = lo;
    if (v + extent - 1 > hi) v -= v + extent - 1 - hi;
    return v;
  };
  if (chosen == 1 || chosen == 3) {
    out->x = centre(b.first.x, b.last.x, a.first.x, a.last.x, w);
    out->y = chosen == 1 ? s.first.y : s.last.y - h + 1;
  } else {
    out->y = centre(b.first.y, b.last.y, a.first.y, a.last.y, h);
    out->x = chosen == 0 ? s.first.x : s.last.x - w + 1;
  }
  return false;
}

// seg holds two end points, not an ordered box. A segment wholly inside is copied as it is;
// otherwise the ends come out with ascending x, which may swap them. On false, out is left
// untouched.
bool box_clip_line(Imgbox* out, const Imgbox& seg, const Imgbox& box) {
  if (box_contains_point(box, seg.first) && box_contains_point(box, seg.last)) {
    *out = seg;
    return true;
  }
  Imgloc s = seg.first, e = seg.last;
  if (e.x < s.x) std::swap(s, e);
  if (e.x < box.first.x || s.x > box.last.x) return false;
  if (std::max(s.y, e.y) < box.first.y || std::min(s.y, e.y) > box.last.y) return false;
  const int64_t dx = int64_t(e.x) - s.x, dy = int64_t(e.y) - s.y;
  // y at a given x, and x at a given y, along the original segment.
  const Imgloc s0 = s;
  auto yAt = [&](int32_t x) { return dx == 0 ? s0.y : s0.y + divRound((int64_t(x) - s0.x) * dy, dx); };
  auto xAt = [&](int32_t y) { return dy == 0 ? s0.x : s0.x + divRound((int64_t(y) - s0.y) * dx, dy); };
  if (s.x < box.first.x) s = {box.first.x, yAt(box.first.x)};
  if (e.x > box.last.x) e = {box.last.x, yAt(box.last.x)};
  // The sign of dy tells which end can lie beyond which y limit, so each end needs one test.
  if (dy < 0) {
    if (e.y < box.first.y) e = {xAt(box.first.y), box.first.y};
    if (s.y > box.last.y) s = {xAt(box.last.y), box.last.y};
  } else {
    if (s.y < box.first.y) s = {xAt(box.first.y), box.first.y};
    if (e.y > box.last.y) e = {xAt(box.last.y), box.last.y};
  }
  // Rejects lines that pass a corner. For (2,-4)-(10,4) and a box of 0..4 by 0..4, the x cut gives
  // e = (4,-2) and the y cut s = (6,0), which lies beyond column 4.
  if (s.x > box.last.x || e.x < box.first.x) return false;
  *out = {s, e};
  return true;
}

// Bins are centred on lo, lo + width and so on, so the first starts half a width below lo. With lo
// 0 and width 2, the value 3.2 gives 4.2 / 2 = 2.1 and bin 2. Invalid arguments or a value too low
// return -1 with index 0; a value too high returns -1 with the last index.
int bin_index(double value, double lo, double hi, double width, int n, int* index) {
  if (lo > hi || n < 1 || width <= 0 || value < lo - width / 2) {
    *index = 0;
    return -1;
  }
  if (value > hi + width / 2) {
    *index = n - 1;
    return -1;
  }
  // A value exactly at the upper limit would land one past the end: lo 0, hi 10, width 2, n 6 and
  // value 11 give 6, which is cut to 5.
  int i = static_cast<int>((value - (lo - width / 2)) / width);
  *index = std::min(i, n - 1);
  return 0;
}

// The centre of the bin, matching bin_index: index 2 with lo 0 and width 2 gives 4.
int bin_value(int index, double lo, double width, float* value) {
  *value = static_cast<float>(index * width + lo);
  return 0;
}

// ---- triangles and quadrilaterals ----

float quad_perimeter(const CRealQuad& q) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    const CRealPoint &a = q.p[i], &b = q.p[(i + 1) % 4];
    sum += std::hypot(double(b.m_x) - a.m_x, double(b.m_y) - a.m_y);
  }
  return static_cast<float>(sum);
}

CRealPoint quad_center(const CRealQuad& q) {
  return CRealPoint((q.p[0].m_x + q.p[1].m_x + q.p[2].m_x + q.p[3].m_x) / 4,
                    (q.p[0].m_y + q.p[1].m_y + q.p[2].m_y + q.p[3].m_y) / 4);
}

CRealRect quad_bounds(const CRealQuad& q) {
  // Starts from the first corner, not from zero, so the bounds contain nothing but the corners.
  CRealRect r(q.p[0].m_y, q.p[0].m_x, q.p[0].m_x, q.p[0].m_y);
  for (int i = 1; i < 4; ++i) {
    r.m_left = std::min(r.m_left, q.p[i].m_x);
    r.m_right = std::max(r.m_right, q.p[i].m_x);
    r.m_bottom = std::min(r.m_bottom, q.p[i].m_y);
    r.m_top = std::max(r.m_top, q.p[i].m_y);
  }
  return r;
}

// For each edge, the point must be on the same side as the remaining corner, which works for
// either winding; points on an edge count as inside. A triangle with no area returns true for any
// point, so callers that divide by the area test it themselves.
bool triangle_contains(const CRealTriangle& t, const CRealPoint& p) {
  const float whole = static_cast<float>(areaS(t.p[0], t.p[1], t.p[2]));
  if (whole == 0) return true;
  for (int i = 0; i < 3; ++i) {
    const CRealPoint &a = t.p[i], &b = t.p[(i + 1) % 3], &opposite = t.p[(i + 2) % 3];
    if (areaS(a, b, p) * areaS(a, b, opposite) < 0) return false;
  }
  return true;
}

// Splits the quadrilateral along the diagonal from corner 0 to corner 2, so the corners must be
// given in order around the outline. The bounds are checked first.
bool quad_contains(const CRealQuad& q, const CRealPoint& p) {
  CRealRect b = quad_bounds(q);
  if (p.m_x < b.m_left || p.m_x > b.m_right || p.m_y < b.m_bottom || p.m_y > b.m_top) return false;
  return triangle_contains({{q.p[0], q.p[1], q.p[2]}}, p) || triangle_contains({{q.p[2], q.p[3], q.p[0]}}, p);
}

// Carries a point over by its barycentric weights, the share of the area opposite each corner. For
// source (0,0), (4,0), (0,4) and point (1,1) the weights are 8/16, 4/16 and 4/16. Outside points
// and flat triangles give (0, 0), which looks like an ordinary result, so test with
// triangle_contains first.
CRealPoint triangle_map_point(const CRealTriangle& d, const CRealTriangle& s, const CRealPoint& p) {
  const float whole = static_cast<float>(areaS(s.p[0], s.p[1], s.p[2]));
  if (whole == 0 || !triangle_contains(s, p)) return CRealPoint(0, 0);
  const float l0 = static_cast<float>(areaS(p, s.p[1], s.p[2]) / whole);
  const float l1 = static_cast<float>(areaS(s.p[0], p, s.p[2]) / whole);
  const double l2 = areaS(s.p[0], s.p[1], p) / whole;
  return CRealPoint(static_cast<float>(l0 * d.p[0].m_x + l1 * d.p[1].m_x + l2 * d.p[2].m_x),
                    static_cast<float>(l0 * d.p[0].m_y + l1 * d.p[1].m_y + l2 * d.p[2].m_y));
}

namespace {

// The affine map (rows x and y of [a b c]) that takes the corners of s
// nearest to those of d in the least-squares sense; false when the corners
// of s lie on a line.
bool affine_fit(const CRealQuad& s, const CRealQuad& d, double fit[2][3]) {
  // Working relative to the centre keeps the sums small for a quadrilateral far from the origin;
  // the offset is undone at the end.
  const CRealPoint c = quad_center(s);
  double m[3][3] = {}, rx[3] = {}, ry[3] = {};
  for (int i = 0; i < 4; ++i) {
    const double v[3] = {double(s.p[i].m_x) - c.m_x, double(s.p[i].m_y) - c.m_y, 1.0};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) m[a][b] += v[a] * v[b];
      rx[a] += v[a] * d.p[i].m_x;
      ry[a] += v[a] * d.p[i].m_y;
    }
  }
  auto det3 = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double whole = det3(m);
  double scale = 0;
  for (const auto& row : m)
    for (double x : row) scale = std::max(scale, std::abs(x));
  // The limit grows with the size of the matrix entries. Written as a negated comparison, it also
  // rejects a determinant that is not a number.
  if (!(std::abs(whole) > 1e-12 * scale * scale * scale)) return false;
  for (int axis = 0; axis < 2; ++axis) {
    const double* r = axis == 0 ? rx : ry;
    double solution[3];
    // Cramer's rule: column k of the matrix is replaced by the right-hand side, and the ratio of
    // the determinants is the k-th coefficient.
    for (int k = 0; k < 3; ++k) {
      double t[3][3];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) t[a][b] = b == k ? r[a] : m[a][b];
      solution[k] = det3(t) / whole;
    }
    // Back from coordinates about the centre.
    fit[axis][0] = solution[0];
    fit[axis][1] = solution[1];
    fit[axis][2] = solution[2] - solution[0] * c.m_x - solution[1] * c.m_y;
  }
  return true;
}

}  // namespace

// Points inside go through one of two triangles sharing the diagonal 0 to 2. Points outside go
// through eight triangles between the corners and four far points; beyond those the result is (0,
// 0). The table expects the corners as low left, low right, high right, high left with y pointing
// up.
CRealPoint quad_map_point(const CRealQuad& d, const CRealQuad& s, const CRealPoint& p) {
  const CRealTriangle s012{{s.p[0], s.p[1], s.p[2]}}, s230{{s.p[2], s.p[3], s.p[0]}};
  if (triangle_contains(s012, p)) return triangle_map_point({{d.p[0], d.p[1], d.p[2]}}, s012, p);
  if (triangle_contains(s230, p)) return triangle_map_point({{d.p[2], d.p[3], d.p[0]}}, s230, p);
  struct Far {
    CRealPoint n, e, s, w;
  };
  // The far points lie one perimeter away from the centre along the axes. A unit square has its
  // centre at (0.5, 0.5) and perimeter 4, so its far point n is (0.5, 4.5).
  auto far = [](const CRealQuad& q) {
    CRealPoint c = quad_center(q);
    float r = quad_perimeter(q);
    return Far{{c.m_x, c.m_y + r}, {c.m_x + r, c.m_y}, {c.m_x, c.m_y - r}, {c.m_x - r, c.m_y}};
  };
  // The destination's far points are the source's mapped by the affine map
  // that fits the corners best, so that the outside continues the inside's
  // scale, rotation and mirroring; a degenerate source keeps the
  // destination's own far points.
  const Far fs = far(s);
  Far fd = far(d);
  double fit[2][3];
  if (affine_fit(s, d, fit)) {
    auto apply = [&](const CRealPoint& p) {
      return CRealPoint(float(fit[0][0] * p.m_x + fit[0][1] * p.m_y + fit[0][2]),
                        float(fit[1][0] * p.m_x + fit[1][1] * p.m_y + fit[1][2]));
    };
    fd = Far{apply(fs.n), apply(fs.e), apply(fs.s), apply(fs.w)};
  }
  const CRealTriangle src[8] = {
      {{s.p[3], s.p[2], fs.n}}, {{s.p[2], fs.e, fs.n}}, {{s.p[1], fs.e, s.p[2]}}, {{s.p[1], fs.s, fs.e}},
      {{s.p[0], fs.s, s.p[1]}}, {{s.p[0], fs.s, fs.w}}, {{s.p[0], fs.w, s.p[3]}}, {{s.p[3], fs.w, fs.n}},
  };
  // Entry i must use the same corners and far points, in the same order, as entry i of src,
  // because the weights found in one are applied to the other.
  const CRealTriangle dst[8] = {
      {{d.p[3], d.p[2], fd.n}}, {{d.p[2], fd.e, fd.n}}, {{d.p[1], fd.e, d.p[2]}}, {{d.p[1], fd.s, fd.e}},
      {{d.p[0], fd.s, d.p[1]}}, {{d.p[0], fd.s, fd.w}}, {{d.p[0], fd.w, d.p[3]}}, {{d.p[3], fd.w, fd.n}},
  };
  for (int i = 0; i < 8; ++i)
    if (triangle_contains(src[i], p)) return triangle_map_point(dst[i], src[i], p);
  return CRealPoint(0, 0);
}

// ---- maths helpers ----

double math_pow10(double x) { return std::exp(x * std::log(10.0)); }

double math_expm1(double x) { return std::exp(x) - 1.0; }

// The angle is in radians, and both outputs are written, so neither pointer may be null.
void math_sincos(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}
