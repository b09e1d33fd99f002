// The small value types shared by every part of the point-pattern engine:
// positions, engine points and boxes.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <vector>

struct EdgeVector;

// Ids of the three frame points and of a mesh's enclosing vertices.
inline constexpr int32_t kFrameIdFirst = -1;
inline constexpr int32_t kFrameIdSecond = -2;
inline constexpr int32_t kFrameIdThird = -3;

// The rank classes of spot points, strongest first.
inline constexpr int32_t kLevelTop = 10;
inline constexpr int32_t kLevelNone = 0;

struct GM_Point_2 {
  double x = 0;
  double y = 0;
};

// One engine point. Free-standing points (frame points, query points, a
// mesh's enclosing vertices) use only the fields up to the representative;
// their edge lists stay empty.
struct GM_Point {
  double x = 0;
  double y = 0;
  double height = 0;  // ranking value; 0 for frame points
  int32_t level = 0;  // rank class 0..10
  uint8_t flag = 0;   // carried along by copies
  int32_t id = 0;     // index in its set; negative for frame and enclosing points
  int32_t pairIndex = -1;  // position of its pair in the list it was last added to
  uint8_t matched = 0;     // set while the point belongs to a pair of the result list
  GM_Point* representative = nullptr;
  std::vector<EdgeVector*> edgesA;  // recorded mesh edges whose endpoint a is this point
  std::vector<EdgeVector*> edgesB;  // recorded mesh edges whose endpoint b is this point

  GM_Point() = default;
  GM_Point(double x, double y, double height, int32_t id);
  GM_Point(double x, double y, double height, int32_t level, uint8_t flag, int32_t id);
  // A set point from a free-standing one: every field before the edge lists,
  // with empty edge lists.
  static GM_Point mFromFreeStanding(const GM_Point& p);

  void mAddOutEdge(EdgeVector* e) { edgesA.push_back(e); }
  void mAddInEdge(EdgeVector* e) { edgesB.push_back(e); }
  // Both edge lists by increasing squared length.
  void mSortEdges();

  // Equal ids and equal positions.
  bool operator==(const GM_Point& o) const { return id == o.id && x == o.x && y == o.y; }
};

// "GM_Point_2 ( x, y)" and "GM_Point[ id]( x, y)".
std::ostream& operator<<(std::ostream& out, const GM_Point_2& p);
std::ostream& operator<<(std::ostream& out, const GM_Point& p);

double gm_squared_distance(const GM_Point_2& a, const GM_Point_2& b);
double gm_squared_distance(const GM_Point_2& a, double x, double y);

// (y2 - y3)(x1 - x3) - (x2 - x3)(y1 - y3): positive when the three turn
// counter-clockwise in a y-up frame. Plain floating point, for weights, not
// for decisions of the mesh.
template <class P1, class P2, class P3>
double gm_orientation(const P1& p1, const P2& p2, const P3& p3) {
  return (p2.y - p3.y) * (p1.x - p3.x) - (p2.x - p3.x) * (p1.y - p3.y);
}

// An axis-aligned box; a cleared box is not valid and contains nothing.
struct FrameBox {
  bool valid = false;
  double xmin = 0;
  double ymin = 0;
  double xmax = 0;
  double ymax = 0;

  FrameBox() = default;
  FrameBox(double x0, double y0, double x1, double y1) { mSet(x0, y0, x1, y1); }

  void mClear() { *this = FrameBox(); }
  void mSet(double x0, double y0, double x1, double y1);
  // The box of one point: valid, zero size.
  void mSetPoint(double x, double y) { mSet(x, y, x, y); }
  // An invalid operand changes nothing; an invalid target takes the operand.
  void mUnion(const FrameBox& other);
  void mExtend(double x, double y) { mUnion(FrameBox(x, y, x, y)); }
  // Inclusive on all four sides.
  bool mContains(double x, double y) const;
  template <class P>
  bool mContains(const P& p) const {
    return mContains(p.x, p.y);
  }
  double mWidth() const { return xmax - xmin; }
  double mHeight() const { return ymax - ymin; }
  double mSquaredDiagonal() const;
  // Each side moves outward by a / 2 of the box's extent in its axis.
  FrameBox mEnlarged(double a) const;
};
