// Small spot patterns of one grid cell and the shift-and-scale transforms
// that carry a pattern of the master gel into the member gel.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "matching/engine/edge_list.h"
#include "matching/engine/gm_point.h"

class SpotPointSet;

// The largest number of points of a cell pattern (the engine-wide pattern
// size never exceeds it).
inline constexpr int32_t kPatternCapacity = 12;

// Mapped pattern points are made per mapping and owned by such a list; the
// list must outlive every pattern that refers to its points.
using PointOwner = std::vector<std::unique_ptr<GM_Point>>;

// Maps p to (target.x + (p.x - source.x) * xscale, target.y + (p.y - source.y) * yscale).
struct PatternTransform {
  GM_Point_2 source;
  GM_Point_2 target;
  double xscale = 1;
  double yscale = 1;
  double weight = 0;

  GM_Point_2 mMap(double x, double y) const {
    return {target.x + (x - source.x) * xscale, target.y + (y - source.y) * yscale};
  }
  // The point record at its mapped position: height, level, flag, id and
  // representative of the source point, no pair, not matched, no edges.
  void mMapInto(const GM_Point& point, GM_Point& out) const;
  // The same into a new record that owner keeps.
  GM_Point* mMapNew(const GM_Point& point, PointOwner& owner) const;
  // The smaller of the two scale ratios min(a / b, b / a); 0 when a scale is
  // 1e-7 or less.
  double mScaleAgreement(const PatternTransform& other) const;
};

// min(a / b, b / a), or 0 when either is 1e-7 or less.
double pattern_scale_ratio(double a, double b);

class PointPattern {
 public:
  PointPattern() = default;
  // A copy shares the points but never the edge list.
  PointPattern(const PointPattern& other);
  PointPattern& operator=(const PointPattern& other);
  PointPattern(PointPattern&&) noexcept = default;
  PointPattern& operator=(PointPattern&&) noexcept = default;
  ~PointPattern() = default;

  // The preferred points inside the cell box first (in their order), then
  // the highest other points of the box, at most the engine's pattern size;
  // sorted by x then y and centred on the middle of their box.
  void mCollect(SpotPointSet& pointSet, const FrameBox& cellBox, const std::vector<GM_Point*>& preferred);
  // The smallest level of the points; 10 for an empty pattern.
  int32_t mMinLevel() const;
  // The Delaunay edges of the points inserted strongest first; reorders the
  // points by decreasing height. The pattern keeps the list.
  EdgeList& mBuildEdges();
  // The pattern mapped through transform: new points kept by owner, centred
  // on the transform's target centre, without edges.
  void mTransformed(const PatternTransform& transform, PointOwner& owner, PointPattern& result) const;
  // Appends a point and grows the box.
  void mAdd(GM_Point* point);

  int32_t count = 0;
  std::vector<GM_Point*> points;
  FrameBox box;
  GM_Point_2 centre;
  std::unique_ptr<EdgeList> edges;
};

// One candidate transformation of a cell pattern with the member point it
// assigns to every pattern point.
struct LocalMatching {
  PatternTransform transform;
  const PointPattern* pattern = nullptr;
  std::array<int32_t, kPatternCapacity> memberIndex;
  double score = 0;
  double consistency = 0;

  LocalMatching() { memberIndex.fill(-1); }
  GM_Point_2 mMapPoint(const GM_Point_2& p) const { return transform.mMap(p.x, p.y); }
  // 1 for identical transforms, 0 when the scales differ by a factor of 1.25
  // or more in an axis or the images of the midpoint of the two source
  // centres lie far apart relative to the two target centres. Symmetric.
  double mConsistency(const LocalMatching& other) const;
};
