/*
 * Gathers a few strong spots of a grid cell into a pattern, triangulates them, and carries them
 * through a shift-and-scale transform. A pattern is filled by mCollect, which leaves it in x order
 * with its centre set; mBuildEdges then reorders the same points by height, so positions in the
 * list change. Mapped points are new records held by the caller's PointOwner, while a pattern
 * holds bare pointers throughout. Two transforms are compared through their scale ratios and
 * through where each sends one shared midpoint.
 */
#include "matching/engine/point_pattern.h"

#include <algorithm>

#include "matching/engine/delaunay_mesh.h"
#include "matching/engine/engine_tuning.h"
#include "matching/engine/spot_point_set.h"

namespace {

// Scales at or below this count as none.
constexpr double kPatternTinyScale = 1e-7;
// Mesh edge recording that also keeps the edges to opposite vertices.
constexpr int32_t kPatternEdgeMode = 2;
// Edge records per pattern point.
constexpr int32_t kPatternEdgesPerPoint = 12;
// Consistency: the smallest scale ratio that still agrees, the largest
// relative distance of the midpoint images, and how fast agreement falls.
constexpr double kPatternScaleAgreement = 0.8;
constexpr double kPatternFarImages = 0.05;
constexpr double kPatternImageFall = 10;
constexpr double kPatternTinyDistance = 0.00001;

}  // namespace

void PatternTransform::mMapInto(const GM_Point& point, GM_Point& out) const {
  GM_Point_2 m = mMap(point.x, point.y);
  out.x = m.x;
  out.y = m.y;
  out.height = point.height;
  out.level = point.level;
  out.flag = point.flag;
  out.id = point.id;
  // Pair state and edges refer to the unmapped point, so they are reset, while id is kept to link
  // the copy to its origin.
  out.pairIndex = -1;
  out.matched = 0;
  out.representative = point.representative;
  out.edgesA.clear();
  out.edgesB.clear();
}

GM_Point* PatternTransform::mMapNew(const GM_Point& point, PointOwner& owner) const {
  auto made = std::make_unique<GM_Point>();
  mMapInto(point, *made);
  owner.push_back(std::move(made));
  // The record lives on the heap, so this pointer stays valid when the owner vector grows.
  return owner.back().get();
}

double pattern_scale_ratio(double a, double b) {
  // The guard also turns zero and negative scales into no agreement and avoids dividing by zero.
  // Scales 2 and 2.5 give 0.8 in either order.
  if (a <= kPatternTinyScale || b <= kPatternTinyScale) return 0;
  return std::min(a / b, b / a);
}

double PatternTransform::mScaleAgreement(const PatternTransform& other) const {
  return std::min(pattern_scale_ratio(xscale, other.xscale), pattern_scale_ratio(yscale, other.yscale));
}

PointPattern::PointPattern(const PointPattern& other)
    : count(other.count), points(other.points), box(other.box), centre(other.centre) {}

PointPattern& PointPattern::operator=(const PointPattern& other) {
  if (this != &other) {
    count = other.count;
    points = other.points;
    box = other.box;
    centre = other.centre;
    // The old edges describe the replaced points, so they are dropped; the self-assignment test
    // keeps them when nothing changes.
    edges.reset();
  }
  return *this;
}

void PointPattern::mAdd(GM_Point* point) {
  points.push_back(point);
  ++count;
  box.mExtend(point->x, point->y);
}

// Adds to what the pattern already holds and counts those points against the cap.
void PointPattern::mCollect(SpotPointSet& pointSet, const FrameBox& cellBox,
                            const std::vector<GM_Point*>& preferred) {
  const int32_t cap = std::min(vessa_tuning().vessa_pattern_size, kPatternCapacity);
  for (GM_Point* p : preferred) {
    if (count >= cap) break;
    if (cellBox.mContains(*p)) mAdd(p);
  }
  if (count < cap) {
    pointSet.mSortByHeight();
    for (GM_Point* p : pointSet.view) {
      if (count >= cap) break;
      if (!cellBox.mContains(*p)) continue;
      // Identity is judged by id and position, not by pointer, so another record of a preferred
      // spot is not added twice.
      bool isPreferred = std::any_of(preferred.begin(), preferred.end(), [p](const GM_Point* q) {
        return q->id == p->id && q->x == p->x && q->y == p->y;
      });
      if (!isPreferred) mAdd(p);
    }
  }
  if (count > 1) {
    std::sort(points.begin(), points.end(),
              [](const GM_Point* a, const GM_Point* b) { return a->x != b->x ? a->x < b->x : a->y < b->y; });
  }
  // The centre is the middle of the collected points' box, not of cellBox; with no points it keeps
  // its former value.
  if (box.valid) centre = {(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2};
}

int32_t PointPattern::mMinLevel() const {
  int32_t level = kLevelTop;
  for (const GM_Point* p : points) level = std::min(level, p->level);
  return level;
}

EdgeList& PointPattern::mBuildEdges() {
  auto list = std::make_unique<EdgeList>(kPatternEdgesPerPoint * std::max<int32_t>(count, 1));
  {
    DelaunayMesh mesh(box, kPatternEdgeMode, list.get(), std::max<int32_t>(count, 1));
    // The stable sort leaves points of equal height in their previous order, so the insertion
    // order is repeatable.
    std::stable_sort(points.begin(), points.end(),
                     [](const GM_Point* a, const GM_Point* b) { return a->height > b->height; });
    for (GM_Point* p : points) mesh.mInsert(p);
  }
  // The mesh is destroyed before the list it was given moves into the pattern. A second call frees
  // the earlier list and ends references to it.
  edges = std::move(list);
  return *edges;
}

void PointPattern::mTransformed(const PatternTransform& transform, PointOwner& owner, PointPattern& result) const {
  // Clearing result first means it must not be this pattern, whose points would be lost before the
  // loop.
  result = PointPattern();
  result.centre = transform.target;
  for (const GM_Point* p : points) result.mAdd(transform.mMapNew(*p, owner));
}

double LocalMatching::mConsistency(const LocalMatching& other) const {
  const PatternTransform& a = transform;
  const PatternTransform& b = other.transform;
  double rx = pattern_scale_ratio(a.xscale, b.xscale);
  double ry = pattern_scale_ratio(a.yscale, b.yscale);
  // A ratio of exactly 0.8 is already rejected, and the negated form also rejects NaN.
  if (!(rx > kPatternScaleAgreement && ry > kPatternScaleAgreement)) return 0;
  GM_Point_2 m{(a.source.x + b.source.x) / 2, (a.source.y + b.source.y) / 2};
  GM_Point_2 p = a.mMap(m.x, m.y);
  GM_Point_2 q = b.mMap(m.x, m.y);
  // Both distances are squared, so the limit 0.05 is about 0.22 in plain distance. The floor
  // prevents 0 / 0 when the targets coincide. With equal scales, d = 0.02 gives 1 - 10 * 0.02 =
  // 0.8; just below the limit the result is near 0.5, then it drops to 0.
  double d = gm_squared_distance(p, q) / std::max(gm_squared_distance(a.target, b.target), kPatternTinyDistance);
  if (d < kPatternFarImages) return rx * ry * (1 - kPatternImageFall * d);
  return 0;
}
