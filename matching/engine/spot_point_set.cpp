/*
 * Holds the spots of a gel, ranks them by height into levels and meshes the higher ones. The
 * points vector owns the points, while the view and the mesh refer to them by pointer, so loading
 * adds the points before it builds anything else. It then goes from the view through the levels to
 * the mesh. The order field records how the view is sorted: box queries and level work re-sort it
 * when needed, but the searches by x expect it sorted already.
 */
#include "matching/engine/spot_point_set.h"

#include <algorithm>

#include "detection/gel_spots.h"

namespace {

// Cumulative rank bounds of the levels 10 down to 1; later points keep 0.
constexpr int32_t kSetLevelBounds[] = {50, 100, 200, 300, 500, 700, 1000, 2000, 3000, 20000};

// Recorded edges per point that the edge list's blocks are sized for.
constexpr int32_t kSetEdgesPerPoint = 12;

}  // namespace

void PointList::mAdd(GM_Point* p) {
  ++count;
  points.push_back(p);
  box.mExtend(p->x, p->y);
}

SpotPointSet::SpotPointSet() = default;

// Members go in reverse order: the edge list and the mesh first, then the
// points and the view.
SpotPointSet::~SpotPointSet() = default;

void SpotPointSet::mClear() {
  count = 0;
  order = kViewIndexOrder;
  view.clear();
  runningBox.mClear();
  edges.reset();
  mesh.reset();
  points.clear();
  meshLevel = kMeshLevelEmpty;
  frame.mClear();
}

void SpotPointSet::mAddPoint(const GM_Point& p) {
  ++count;
  points.push_back(GM_Point::mFromFreeStanding(p));
  runningBox.mExtend(p.x, p.y);
}

// Does not touch the order field, so the caller has to set it.
void SpotPointSet::mRebuildView() {
  view.clear();
  view.reserve(points.size());
  for (GM_Point& p : points) view.push_back(&p);
}

void SpotPointSet::mResetRepresentatives() {
  for (GM_Point& p : points) p.representative = &p;
}

void SpotPointSet::mClearMatched() {
  for (GM_Point& p : points) p.matched = 0;
}

// Stable sorts, so that equal keys keep a fixed order with every library.
void SpotPointSet::mSortByXY() {
  std::stable_sort(view.begin(), view.end(), [](const GM_Point* a, const GM_Point* b) {
    return a->x < b->x || (a->x == b->x && a->y < b->y);
  });
  order = kViewXYOrder;
}

void SpotPointSet::mSortByHeight() {
  std::stable_sort(view.begin(), view.end(),
                   [](const GM_Point* a, const GM_Point* b) { return a->height > b->height; });
  order = kViewHeightOrder;
}

// The level drops as the rank passes each bound: ranks 0 to 49 get level 10, rank 50 gets 9, rank
// 1999 gets 3, and ranks from 20000 on get kLevelNone.
void SpotPointSet::mAssignLevels() {
  if (order != kViewHeightOrder) mSortByHeight();
  size_t bound = 0;
  int32_t level = kLevelTop;
  for (size_t i = 0; i < view.size(); ++i) {
    while (bound < std::size(kSetLevelBounds) && i >= static_cast<size_t>(kSetLevelBounds[bound])) {
      ++bound;
      --level;
    }
    view[i]->level = bound < std::size(kSetLevelBounds) ? level : kLevelNone;
  }
}

// Extends the mesh down to the given level and does nothing when it already reaches that far. The
// first call creates the edge list and the mesh, sized for the whole set.
void SpotPointSet::mInsertLevels(int32_t level) {
  if (level >= meshLevel) return;
  if (!mesh) {
    edges = std::make_unique<EdgeList>(kSetEdgesPerPoint * count);
    mesh = std::make_unique<DelaunayMesh>(runningBox, kEdgeModeCrossing, edges.get(), count);
  }
  if (order != kViewHeightOrder) mSortByHeight();
  const int32_t oldLevel = meshLevel;
  for (GM_Point* p : view) {
    // The view runs from high to low, so levels never rise along it and the first point below the
    // wanted level ends the walk.
    if (p->level < level) break;
    if (p->level < oldLevel) mesh->mInsert(p);
  }
  for (EdgeVector* e : edges->edges) {
    // An end in the new levels was not in the mesh before, so no earlier call can have attached
    // this edge. Testing for that keeps old edges from being attached twice.
    if (e->a->level < oldLevel || e->b->level < oldLevel) {
      e->a->mAddOutEdge(e);
      e->b->mAddInEdge(e);
    }
  }
  for (GM_Point* p : view) {
    if (p->level < level) break;
    p->mSortEdges();
  }
  mResetRepresentatives();
  meshLevel = level;
}

namespace {

// Gives n + 1 lines including both ends: 0 to 100 with n = 4 gives 0, 25, 50, 75 and 100. With n =
// 0 it gives the lower end alone, and a negative n gives none.
std::vector<double> set_grid_lines(double lo, double hi, int32_t n) {
  std::vector<double> lines;
  if (n < 0) return lines;
  const double step = n > 0 ? (hi - lo) / n : 0.0;
  double v = lo;
  lines.push_back(v);
  for (int32_t i = 0; i < n; ++i) lines.push_back(v += step);
  return lines;
}

}  // namespace

std::vector<double> SpotPointSet::mGridLinesX(int32_t n) const {
  return set_grid_lines(frame.xmin, frame.xmax, n);
}

std::vector<double> SpotPointSet::mGridLinesY(int32_t n) const {
  return set_grid_lines(frame.ymin, frame.ymax, n);
}

PointList SpotPointSet::mPointsInBox(const FrameBox& box) {
  // The x order lets the loop stop at the first point right of the box. The view stays in that
  // order afterwards.
  if (order != kViewXYOrder) mSortByXY();
  PointList result;
  for (GM_Point* p : view) {
    if (p->x > box.xmax) break;
    if (box.mContains(*p)) result.mAdd(p);
  }
  return result;
}

// Looks for x strictly above v and falls back to the last index. With x values 1, 3, 3, 7, both v
// = 3 and v = 7 give index 3.
int32_t SpotPointSet::mFindFirstAfterX(double v) const {
  const auto it = std::upper_bound(view.begin(), view.end(), v,
                                   [](double x, const GM_Point* p) { return x < p->x; });
  if (it == view.end()) return static_cast<int32_t>(view.size()) - 1;
  return static_cast<int32_t>(it - view.begin());
}

int32_t SpotPointSet::mFindLastBeforeX(double v) const {
  const auto it = std::lower_bound(view.begin(), view.end(), v,
                                   [](const GM_Point* p, double x) { return p->x < x; });
  if (it == view.begin()) return 0;
  return static_cast<int32_t>(it - view.begin()) - 1;
}

void SpotPointSet::mLoad(const SpotXYH* spots, int32_t n) {
  mClear();
  // Room for every point first: the view, the mesh and the pairs keep
  // pointers to them.
  points.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) mAddPoint(GM_Point(spots[i].x, spots[i].y, spots[i].height, i));
  if (count == 0) return;
  mRebuildView();
  mResetRepresentatives();
  frame = runningBox;
  order = kViewIndexOrder;
  mAssignLevels();
  mInsertLevels(kMeshLoadLevel);
}

// Skipped spots leave no gap in the point ids: if spots 0, 2 and 5 are valid, points 0, 1 and 2
// have spot numbers 0, 2 and 5.
void spots_from_gel_spots(const GelSpots& gs, std::vector<SpotXYH>& spots, std::vector<int32_t>& spotNumbers) {
  spots.clear();
  spotNumbers.clear();
  for (int i = 0; i < gs.totspots; ++i) {
    if (!gs.mIsValidSpot(i)) continue;
    spots.push_back({gs.xcrd[i], gs.ycrd[i], gs.hgt[i]});
    spotNumbers.push_back(i);
  }
}

void SpotPointSet::mLoad(const GelSpots& gs, std::vector<int32_t>* spotNumbers) {
  std::vector<SpotXYH> spots;
  std::vector<int32_t> numbers;
  spots_from_gel_spots(gs, spots, numbers);
  mLoad(spots);
  if (spotNumbers) *spotNumbers = std::move(numbers);
}
