/*
 * Squared distances here stay unrooted, and boxes carry a valid flag so that merging can start
 * from a cleared box.
 */
#include "matching/engine/gm_point.h"

#include <algorithm>
#include <ostream>

#include "matching/engine/edge_list.h"

GM_Point::GM_Point(double px, double py, double h, int32_t pid) : x(px), y(py), height(h), id(pid) {}

GM_Point::GM_Point(double px, double py, double h, int32_t lvl, uint8_t f, int32_t pid)
    : x(px), y(py), height(h), level(lvl), flag(f), id(pid) {}

// Copies field by field so that the new point starts with empty edge lists. The representative is
// copied as a pointer, so both points refer to the same one.
GM_Point GM_Point::mFromFreeStanding(const GM_Point& p) {
  GM_Point r(p.x, p.y, p.height, p.level, p.flag, p.id);
  r.pairIndex = p.pairIndex;
  r.matched = p.matched;
  r.representative = p.representative;
  return r;
}

// Edges of equal length keep the order in which they were recorded.
void GM_Point::mSortEdges() {
  const auto shorter = [](const EdgeVector* a, const EdgeVector* b) {
    return a->squaredLength < b->squaredLength;
  };
  std::stable_sort(edgesA.begin(), edgesA.end(), shorter);
  std::stable_sort(edgesB.begin(), edgesB.end(), shorter);
}

std::ostream& operator<<(std::ostream& out, const GM_Point_2& p) {
  return out << "GM_Point_2 ( " << p.x << ", " << p.y << ")";
}

std::ostream& operator<<(std::ostream& out, const GM_Point& p) {
  return out << "GM_Point[ " << p.id << "]( " << p.x << ", " << p.y << ")";
}

double gm_squared_distance(const GM_Point_2& a, const GM_Point_2& b) {
  return gm_squared_distance(a, b.x, b.y);
}

double gm_squared_distance(const GM_Point_2& a, double x, double y) {
  const double dx = a.x - x, dy = a.y - y;
  return dx * dx + dy * dy;
}

void FrameBox::mSet(double x0, double y0, double x1, double y1) {
  valid = true;
  xmin = x0;
  ymin = y0;
  xmax = x1;
  ymax = y1;
}

void FrameBox::mUnion(const FrameBox& o) {
  // Without the two valid tests, the zeros of a cleared box would stretch the result to the
  // origin.
  if (!o.valid) return;
  if (!valid) {
    *this = o;
    return;
  }
  xmin = std::min(xmin, o.xmin);
  ymin = std::min(ymin, o.ymin);
  xmax = std::max(xmax, o.xmax);
  ymax = std::max(ymax, o.ymax);
}

bool FrameBox::mContains(double x, double y) const {
  return valid && x >= xmin && x <= xmax && y >= ymin && y <= ymax;
}

double FrameBox::mSquaredDiagonal() const {
  const double w = xmax - xmin, h = ymax - ymin;
  return w * w + h * h;
}

FrameBox FrameBox::mEnlarged(double a) const {
  FrameBox r = *this;
  // With a = 0.3, a box from 0 to 100 moves by 15 at either end and runs from -15 to 115. A
  // zero-size box does not grow.
  const double hx = 0.5 * a * (xmax - xmin), hy = 0.5 * a * (ymax - ymin);
  r.xmin -= hx;
  r.xmax += hx;
  r.ymin -= hy;
  r.ymax += hy;
  return r;
}
