// Spot point sets (levels, meshes, box queries, grid lines) and match pair
// lists (frame points, scale ratios, mapping through triangles of pairs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/match_pair_list.h"
#include "matching/engine/spot_point_set.h"

namespace {

// Spots with distinct heights: spot i has rank i (height n - i), at random
// positions.
std::vector<SpotXYH> sets_spots(int n, uint64_t seed) {
  // A fixed seed repeats the same positions on each run, so a failure can be reproduced.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1000.0);
  std::vector<SpotXYH> spots;
  // A braced list is evaluated from left to right, so x is drawn before y. Heights fall from n to
  // 1, which makes the index in the input equal to the height rank; the tests below index points
  // by rank because of this.
  for (int i = 0; i < n; ++i) spots.push_back({u(rng), u(rng), static_cast<double>(n - i)});
  return spots;
}

// An edge hangs on its a through edgesA and on its b through edgesB. Summing one of the two lists
// counts it once.
int sets_mesh_edges(const SpotPointSet& set) {
  int n = 0;
  for (const GM_Point& p : set.points) n += static_cast<int>(p.edgesA.size());
  return n;
}

}  // namespace

TEST(EngineSpotPointSet, LevelsByHeightRank) {
  SpotPointSet set;
  set.mLoad(sets_spots(2500, 1));
  struct Case {
    int rank, level;
  };
  // First and last rank of each level, so that a shifted boundary shows on either side. The set
  // ends at rank 2499, inside level 2.
  const Case cases[] = {{0, 10},   {49, 10},  {50, 9},   {99, 9},    {100, 8},   {199, 8},
                        {200, 7},  {299, 7},  {300, 6},  {499, 6},   {500, 5},   {699, 5},
                        {700, 4},  {999, 4},  {1000, 3}, {1999, 3},  {2000, 2},  {2499, 2}};
  for (const Case& c : cases) EXPECT_EQ(set.points[static_cast<size_t>(c.rank)].level, c.level) << c.rank;
  // Besides the levels, loading leaves the view in height order, the mesh filled down to the load
  // level and the frame equal to the box of the points.
  EXPECT_EQ(set.order, kViewHeightOrder);
  EXPECT_EQ(set.meshLevel, kMeshLoadLevel);
  EXPECT_EQ(set.frame.xmin, set.runningBox.xmin);
  EXPECT_EQ(set.frame.ymax, set.runningBox.ymax);

  // Beyond the first 20000 the level stays 0.
  SpotPointSet big;
  // These points bypass mLoad, so the view and the levels are made by explicit calls and no mesh
  // is built. Heights fall with the index here too, so index and rank agree.
  for (int i = 0; i < 20002; ++i) big.mAddPoint(GM_Point(i, 0, 20002 - i, i));
  big.mRebuildView();
  big.mAssignLevels();
  EXPECT_EQ(big.points[2999].level, 2);
  EXPECT_EQ(big.points[3000].level, 1);
  EXPECT_EQ(big.points[19999].level, 1);
  EXPECT_EQ(big.points[20000].level, 0);
  EXPECT_EQ(big.points[20001].level, 0);
}

// A mesh starts as one enclosing triangle, and each inserted point adds two: a triangle split in
// three, or two triangles sharing an edge split in four. Hence 1 + 2 * n triangles for n points,
// which also shows that no point was dropped as a duplicate.
TEST(EngineSpotPointSet, MeshHoldsTheStrongestLevels) {
  SpotPointSet set;
  set.mLoad(sets_spots(2500, 2));
  ASSERT_TRUE(set.mesh);
  // Exactly the first 2000 of the height order are in the mesh.
  EXPECT_EQ(set.mesh->mTriangleCount(), 1 + 2 * 2000);
  std::set<const GM_Point*> inMesh;
  // The corners of the enclosing triangle are vertices as well, but have negative ids. They are
  // left out, so that only spots are counted.
  for (int64_t i = 0; i < set.mesh->mTriangleCount(); ++i)
    for (const GM_Point* v : set.mesh->mTriangleAt(i)->v)
      if (v->id >= 0) inMesh.insert(v);
  EXPECT_EQ(inMesh.size(), 2000u);
  // Ranks 0 to 1999 are exactly those of level 3 and above, so the mesh must hold no weaker spot.
  for (const GM_Point* p : inMesh) EXPECT_GE(p->level, 3);
  for (const GM_Point& p : set.points) {
    // The representative is set for points outside the mesh too; a newly made point has none.
    EXPECT_EQ(p.representative, &p);
    if (p.level < 3) {
      EXPECT_TRUE(p.edgesA.empty() && p.edgesB.empty());
      continue;
    }
    // A point may be the a of all its edges or the b of all of them, so only both lists being
    // empty would mean that it is unconnected.
    EXPECT_FALSE(p.edgesA.empty() && p.edgesB.empty()) << p.id;
    for (const EdgeVector* e : p.edgesA) EXPECT_EQ(e->a, &p);
    for (const EdgeVector* e : p.edgesB) EXPECT_EQ(e->b, &p);
    // Both lists run from the shortest edge to the longest. Equal lengths are allowed, and lists
    // of fewer than two edges skip the loop.
    for (size_t i = 1; i < p.edgesA.size(); ++i) EXPECT_LE(p.edgesA[i - 1]->squaredLength, p.edgesA[i]->squaredLength);
    for (size_t i = 1; i < p.edgesB.size(); ++i) EXPECT_LE(p.edgesB[i - 1]->squaredLength, p.edgesB[i]->squaredLength);
  }
  // An edge attached twice, or one whose a is a corner of the enclosing triangle, would make the
  // two counts differ.
  EXPECT_EQ(sets_mesh_edges(set), set.edges->mCount());

  // The same or a higher level does nothing; a lower one adds the rest, and
  // each edge is attached once.
  const int edges = set.edges->mCount();
  set.mInsertLevels(3);
  set.mInsertLevels(5);
  EXPECT_EQ(set.edges->mCount(), edges);
  EXPECT_EQ(set.mesh->mTriangleCount(), 1 + 2 * 2000);
  // Lowering the level to 2 brings in the 500 spots of ranks 2000 to 2499. The edges change as the
  // mesh does, so the sum below would be too large if old attachments stayed on the points.
  set.mInsertLevels(2);
  EXPECT_EQ(set.meshLevel, 2);
  EXPECT_EQ(set.mesh->mTriangleCount(), 1 + 2 * 2500);
  EXPECT_EQ(sets_mesh_edges(set), set.edges->mCount());
  for (const GM_Point& p : set.points) EXPECT_FALSE(p.edgesA.empty() && p.edgesB.empty()) << p.id;

  set.mClear();
  EXPECT_EQ(set.count, 0);
  EXPECT_FALSE(set.mesh);
  EXPECT_FALSE(set.edges);
  EXPECT_EQ(set.meshLevel, kMeshLevelEmpty);
  EXPECT_FALSE(set.runningBox.valid);
  EXPECT_FALSE(set.frame.valid);
}

TEST(EngineSpotPointSet, GridLinesBoxQueriesAndXSearch) {
  SpotPointSet set;
  // Ids are positions in this list. Heights rise along it, so height order is the reverse of input
  // order, and a mix-up of rank and id shows in the queries below.
  const std::vector<SpotXYH> spots = {{5, 3, 1}, {1, 1, 2}, {2, 4, 3}, {2, 0, 4}, {3, 2, 5}, {10, 4, 6}, {0, 0, 7}};
  set.mLoad(spots);
  struct Grid {
    int n;
    std::vector<double> x, y;
  };
  // n cells give n + 1 lines, with both ends of the frame included: 0 to 10 in x and 0 to 4 in y.
  // The steps, such as 2.5, are exact in binary, so the vectors can be compared without a
  // tolerance.
  const Grid grids[] = {{4, {0, 2.5, 5, 7.5, 10}, {0, 1, 2, 3, 4}}, {1, {0, 10}, {0, 4}}, {2, {0, 5, 10}, {0, 2, 4}}};
  for (const Grid& g : grids) {
    EXPECT_EQ(set.mGridLinesX(g.n), g.x) << g.n;
    EXPECT_EQ(set.mGridLinesY(g.n), g.y) << g.n;
  }

  struct Query {
    FrameBox box;
    std::vector<int> ids;  // in x order
    FrameBox found;
  };
  // The box returned encloses the points found and is not the query box: the second query finds
  // only (3, 2) and gets a box of that single point. Points of equal x come in order of y, so id 3
  // at (2, 0) precedes id 2 at (2, 4).
  const Query queries[] = {
      {FrameBox(1, 0, 3, 4), {1, 3, 2, 4}, FrameBox(1, 0, 3, 4)},  // bounds inclusive
      {FrameBox(1.5, 0.5, 4, 3.5), {4}, FrameBox(3, 2, 3, 2)},
      {FrameBox(-5, -5, -1, 10), {}, FrameBox()},  // xmax left of every point
      {FrameBox(0, 0, 100, 100), {6, 1, 3, 2, 4, 0, 5}, FrameBox(0, 0, 10, 4)},
  };
  for (const Query& q : queries) {
    const PointList r = set.mPointsInBox(q.box);
    // The query leaves the view sorted by x and then y, in place of the height order that loading
    // made.
    EXPECT_EQ(set.order, kViewXYOrder);
    std::vector<int> ids;
    for (const GM_Point* p : r.points) ids.push_back(p->id);
    EXPECT_EQ(ids, q.ids);
    EXPECT_EQ(r.count, static_cast<int>(q.ids.size()));
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.box.valid, q.found.valid);
    // The bounds of an invalid box carry no meaning, so they are compared only when something was
    // found.
    if (q.found.valid) {
      EXPECT_EQ(std::make_tuple(r.box.xmin, r.box.ymin, r.box.xmax, r.box.ymax),
                std::make_tuple(q.found.xmin, q.found.ymin, q.found.xmax, q.found.ymax));
    }
  }

  // The view by x: 0, 1, 2, 2, 3, 5, 10.
  struct Search {
    double v;
    int firstAfter, lastBefore;
  };
  // Both searches are strict and skip equal values: for 2 the first after is index 4 (x = 3) and
  // the last before is index 1 (x = 1). With no such point the result is clamped to the nearest
  // end, as for 11 and -1, so a caller can't assume that the returned point really lies beyond v.
  const Search searches[] = {{-1, 0, 0}, {0, 1, 0}, {1, 2, 0}, {2, 4, 1}, {2.5, 4, 3},
                             {5, 6, 4},  {10, 6, 5}, {11, 6, 6}};
  for (const Search& s : searches) {
    EXPECT_EQ(set.mFindFirstAfterX(s.v), s.firstAfter) << s.v;
    EXPECT_EQ(set.mFindLastBeforeX(s.v), s.lastBefore) << s.v;
  }
}

TEST(EngineSpotPointSet, SmallValueTypes) {
  FrameBox a;
  EXPECT_FALSE(a.valid);
  EXPECT_FALSE(a.mContains(0, 0));
  // An invalid box is the neutral element of the union: joined with another it stays invalid, it
  // takes over the first valid box, and it leaves a valid one unchanged.
  a.mUnion(FrameBox());
  EXPECT_FALSE(a.valid);
  a.mUnion(FrameBox(1, 2, 3, 4));
  EXPECT_TRUE(a.valid && a.xmin == 1 && a.ymax == 4);
  a.mUnion(FrameBox());
  EXPECT_EQ(a.xmax, 3);
  a.mExtend(-1, 10);
  EXPECT_EQ(std::make_tuple(a.xmin, a.ymin, a.xmax, a.ymax), std::make_tuple(-1.0, 2.0, 3.0, 10.0));
  EXPECT_TRUE(a.mContains(-1, 2) && a.mContains(3, 10) && !a.mContains(3.5, 5));
  EXPECT_EQ(a.mSquaredDiagonal(), 16 + 64);
  // The factor is the total growth per axis, shared by both sides: 0.3 * 10 = 3 gives 1.5 left and
  // right, 0.3 * 4 = 1.2 gives 0.6 below and above.
  const FrameBox e = FrameBox(0, 0, 10, 4).mEnlarged(0.3);
  EXPECT_DOUBLE_EQ(e.xmin, -1.5);
  EXPECT_DOUBLE_EQ(e.ymin, -0.6);
  EXPECT_DOUBLE_EQ(e.xmax, 11.5);
  EXPECT_DOUBLE_EQ(e.ymax, 4.6);
  FrameBox one;
  // A box of one point has no extent but is valid, unlike an empty box. Code must test the flag
  // and not the size.
  one.mSetPoint(2, 3);
  EXPECT_TRUE(one.valid && one.mContains(2, 3) && one.mSquaredDiagonal() == 0);

  GM_Point p(1, 2, 5, 7);
  // A pair index of -1 means that the point is in no pair.
  EXPECT_EQ(std::make_tuple(p.level, p.flag, p.pairIndex, p.matched), std::make_tuple(0, 0, -1, 0));
  EXPECT_EQ(p.representative, nullptr);
  // Equality ignores the height (5 against 9) but not the id.
  EXPECT_TRUE(p == GM_Point(1, 2, 9, 7));
  EXPECT_FALSE(p == GM_Point(1, 2, 5, 8));
  std::ostringstream out;
  out << p << " " << GM_Point_2{1.5, -2};
  EXPECT_EQ(out.str(), "GM_Point[ 7]( 1, 2) GM_Point_2 ( 1.5, -2)");
  EXPECT_EQ(gm_squared_distance(GM_Point_2{1, 1}, GM_Point_2{4, 5}), 25);
  // The result is twice the signed area, positive for a counter-clockwise turn: this triangle has
  // area 0.5 and gives 1.
  EXPECT_GT(gm_orientation(GM_Point_2{0, 0}, GM_Point_2{1, 0}, GM_Point_2{0, 1}), 0);
  EXPECT_EQ(gm_orientation(GM_Point_2{0, 0}, GM_Point_2{1, 0}, GM_Point_2{0, 1}), 1);
}

namespace {

// A master set and a member set that is its image under an axis-aligned
// affine map, with pairs between the spots of a small central region.
struct AffinePairs {
  // Linear interpolation over a triangle reproduces an affine map everywhere, also outside that
  // triangle. So the right answer is known for any query, whichever triangle is picked.
  static GM_Point_2 map(double x, double y) { return {1.5 * x + 120.0, 0.8 * y - 40.0}; }

  explicit AffinePairs(int n) {
    const std::vector<SpotXYH> spots = sets_spots(n, 9);
    std::vector<SpotXYH> images;
    for (const SpotXYH& s : spots) {
      const GM_Point_2 m = map(s.x, s.y);
      images.push_back({m.x, m.y, s.height});
    }
    // The images keep the heights of their spots and are loaded in the same order, so index i
    // names the same spot in both sets.
    master.mLoad(spots);
    member.mLoad(images);
    // Marking must be on before the first pair is added, as mAdd sets the marks.
    list.mSetMarkMatched();
    list.mCreateMeshes(master.runningBox, member.runningBox, n);
    for (int i = 0; i < n; ++i) {
      const SpotXYH& s = spots[static_cast<size_t>(i)];
      // The pairs cover only the middle 200 by 200 of a field of 1000 by 1000, so that queries can
      // fall well outside their hull.
      if (s.x > 400 && s.x < 600 && s.y > 400 && s.y < 600)
        list.mAdd({&master.points[static_cast<size_t>(i)], &member.points[static_cast<size_t>(i)]});
    }
    list.mSetFrameBox(master.runningBox);
  }

  // The steps depend on each other: the pairs must be in the mesh and the frame points computed
  // before a triangle can be found, and its pairs must be known before interpolation. The id -9
  // belongs to neither a spot nor a frame point.
  GM_Point_2 toMember(double x, double y) {
    list.mInsertPending(master.points);
    list.mComputeFramePoints();
    GM_Point q(x, y, 0, -9);
    PairTriangle t(&q);
    t.mFindPairs(list);
    t.mInterpolate();
    return t.mapped;
  }

  GM_Point_2 toMaster(double x, double y) {
    // The reverse flag is global and decides which side's mesh is used, so it is on from the
    // insertion to the interpolation. It goes off again before the return, or later forward
    // mappings would search the member side.
    vessa_tuning().vessa_map_reverse = true;
    list.mInsertPending(member.points);
    list.mComputeFramePoints();
    GM_Point q(x, y, 0, -9);
    PairTriangle t(&q);
    t.mFindPairs(list);
    t.mInterpolate();
    vessa_tuning().vessa_map_reverse = false;
    return t.mapped;
  }

  // The pairs point into these two sets. Members are destroyed in reverse order, so the list goes
  // first, while its points still exist.
  SpotPointSet master, member;
  MatchPairList list;
};

}  // namespace

TEST(EngineMatchPairList, MappingThroughTrianglesOfPairs) {
  vessa_reset_tuning();
  AffinePairs ap(400);
  ASSERT_GE(ap.list.mSize(), 10);
  struct Case {
    double x, y;
    const char* where;
  };
  // From a triangle of three real pairs to extrapolation beyond all triangles; the map is affine,
  // so one formula serves them all.
  const Case cases[] = {
      {500, 500, "inside the matched hull"},
      {450, 580, "inside the matched hull"},
      {10, 990, "outside the hull, inside the frame"},
      {-3000, 8000, "far outside the frame"},
      {1e9, -1e9, "outside the enclosing triangle"},
  };
  for (const Case& c : cases) {
    const GM_Point_2 expected = AffinePairs::map(c.x, c.y);
    // Rounding errors grow with the coordinates, so the tolerance does too: about 1.2e-6 for (500,
    // 500), whose image is (870, 360), but about 2.3 for the query at 1e9.
    const double tol = 1e-9 * (1 + std::fabs(expected.x) + std::fabs(expected.y));
    const GM_Point_2 m = ap.toMember(c.x, c.y);
    EXPECT_NEAR(m.x, expected.x, tol) << c.where;
    EXPECT_NEAR(m.y, expected.y, tol) << c.where;
    // There and back comes home, also outside the matched hull.
    const GM_Point_2 back = ap.toMaster(m.x, m.y);
    EXPECT_NEAR(back.x, c.x, tol) << c.where;
    EXPECT_NEAR(back.y, c.y, tol) << c.where;
  }
  // A query on a pair's point maps onto its partner exactly.
  const MatchPair& p = ap.list[3];
  // At a corner of the triangle the partner's coordinates must come back bit for bit, so there is
  // no tolerance here.
  const GM_Point_2 m = ap.toMember(p.master->x, p.master->y);
  EXPECT_EQ(std::make_pair(m.x, m.y), std::make_pair(p.member->x, p.member->y));

  // The triangle of a far query uses frame pairs; a central one uses none.
  GM_Point far(-3000, 8000, 0, -9), centre(500, 500, 0, -9);
  MeshEdgeRef ref;
  // The calls above have filled the master mesh and turned the reverse flag off, so both searches
  // run on the master side.
  EXPECT_GE(ap.list.mLocate(far, ref), 1);
  EXPECT_EQ(ap.list.mLocate(centre, ref), 0);
  PairTriangle t(&far);
  t.mFindPairs(ap.list);
  EXPECT_EQ(t.pairCount, 3);
  int framePairs = 0;
  // Frame points have negative ids, which tells their pairs from those of spots.
  for (const MatchPair& fp : t.pairs) framePairs += fp.master->id < 0;
  EXPECT_GE(framePairs, 1);
}

TEST(EngineMatchPairList, FramePointsAndScaleRatios) {
  vessa_reset_tuning();
  std::vector<GM_Point> master, member;
  const double mxy[6][2] = {{10, 10}, {20, 30}, {15, 20}, {12, 25}, {18, 12}, {11, 29}};
  for (int i = 0; i < 6; ++i) {
    // Both vectors are complete before the first address is taken below. Growing them later could
    // move the points and leave the pairs dangling.
    master.emplace_back(mxy[i][0], mxy[i][1], 1, i);
    // Twice as wide and half as high, shifted.
    member.emplace_back(2 * mxy[i][0] + 90, 0.5 * mxy[i][1] + 5, 1, i);
  }
  MatchPairList list;
  for (int i = 0; i < 5; ++i) list.mAdd({&master[static_cast<size_t>(i)], &member[static_cast<size_t>(i)]});
  // Five pairs are too few to estimate a scale, so both ratios stay 1 even though the boxes
  // differ. The sixth pair switches to the ratio of the box sizes: 20 / 10 in x and 10 / 20 in y.
  EXPECT_EQ(list.mScaleRatios().x, 1);
  EXPECT_EQ(list.mScaleRatios().y, 1);
  list.mAdd({&master[5], &member[5]});
  EXPECT_EQ(list.mScaleRatios().x, 2);
  EXPECT_EQ(list.mScaleRatios().y, 0.5);
  MatchPairList same;
  for (int i = 0; i < 6; ++i) same.mAdd({&master[static_cast<size_t>(i)], &master[static_cast<size_t>(i)]});
  EXPECT_EQ(same.mScaleRatios().x, 1);
  EXPECT_EQ(same.mScaleRatios().y, 1);

  // Master box (10, 10)-(20, 30), member box (110, 10)-(130, 20); frame box
  // (0, 0)-(100, 50), so S = 100.
  list.mSetFrameBox(FrameBox(0, 0, 100, 50));
  list.mComputeFramePoints();
  struct Frame {
    int index;
    double x, y;
    int id;
  };
  // Master corners lie 50 S to the left and right, 40 S below and 60 S above the frame box: 0 -
  // 5000, 100 + 5000, 0 - 4000, 50 + 6000. The member corners are their images under the box
  // scaling, for example 2 * -5000 + 90 = -9910 and 0.5 * -4000 + 5 = -1995.
  const Frame frames[] = {
      {0, -5000, -4000, -1},  {1, 5100, -4000, -2},  {2, 50, 6050, -3},
      {3, -9910, -1995, -1},  {4, 10290, -1995, -2}, {5, 190, 3030, -3},
  };
  for (const Frame& f : frames) {
    const GM_Point& p = list.framePoints[f.index];
    EXPECT_DOUBLE_EQ(p.x, f.x) << f.index;
    EXPECT_DOUBLE_EQ(p.y, f.y) << f.index;
    EXPECT_EQ(p.id, f.id);
    EXPECT_EQ(std::make_tuple(p.height, p.level, p.pairIndex), std::make_tuple(0.0, 0, -1));
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(list.framePairs[k].master, &list.framePoints[k]);
    EXPECT_EQ(list.framePairs[k].member, &list.framePoints[3 + k]);
  }
  // The frame points sit where a mesh over the same box has its corners.
  DelaunayMesh mesh(FrameBox(0, 0, 100, 50), kEdgeModeNone, nullptr, 4);
  // The comparison is exact. Frame pairs stand in for the mesh's own corners, so both must be
  // computed alike.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(mesh.mSuperVertex(-1 - k)->x, list.framePoints[k].x);
    EXPECT_EQ(mesh.mSuperVertex(-1 - k)->y, list.framePoints[k].y);
  }
  // A frame box of no size counts as size 1.
  list.mSetFrameBox(FrameBox(3, 4, 3, 4));
  list.mComputeFramePoints();
  // With S = 1 the first corner is (3 - 50, 4 - 40). A size of 0 would put all three corners on
  // one point.
  EXPECT_EQ(std::make_pair(list.framePoints[0].x, list.framePoints[0].y), std::make_pair(-47.0, -36.0));

  // A copy refers to its own frame points and owns no meshes.
  list.mCreateMeshes(FrameBox(0, 0, 100, 50), FrameBox(0, 0, 200, 50), 6);
  const MatchPairList copy(list);
  EXPECT_EQ(copy.mSize(), 6);
  EXPECT_FALSE(copy.masterMesh || copy.memberMesh);
  for (int k = 0; k < 3; ++k) {
    // Frame pairs hold pointers, so a plain memberwise copy would still refer to the points of the
    // original list and dangle once that is gone.
    EXPECT_EQ(copy.framePairs[k].master, &copy.framePoints[k]);
    EXPECT_EQ(copy.framePoints[k].x, list.framePoints[k].x);
  }
  // -1 means that the mesh has to be filled from the first pair, which fits a copy without meshes.
  EXPECT_EQ(copy.masterInserted, -1);
}

TEST(EngineMatchPairList, PairsMarksAndPendingInsertion) {
  vessa_reset_tuning();
  std::vector<GM_Point> master, member;
  // The y values cycle through 0, 20, 40, 10, 30, so the points are distinct and not all on one
  // line. The member points are the same, shifted by (1, 2), as is their box.
  for (int i = 0; i < 8; ++i) {
    master.emplace_back(i * 10.0, (i * 7) % 5 * 10.0, 1, i);
    member.emplace_back(i * 10.0 + 1, (i * 7) % 5 * 10.0 + 2, 1, i);
  }
  MatchPairList list;
  list.mSetMarkMatched();
  list.mCreateMeshes(FrameBox(0, 0, 70, 40), FrameBox(1, 2, 71, 42), 8);
  for (int i = 0; i < 6; ++i) list.mAdd({&master[static_cast<size_t>(i)], &member[static_cast<size_t>(i)]});
  EXPECT_EQ(master[5].pairIndex, 5);
  EXPECT_EQ(member[5].pairIndex, 5);
  EXPECT_TRUE(master[5].matched && member[5].matched);
  // One to one: a second pair on a paired point of either side is refused.
  EXPECT_FALSE(list.mAdd({&master[6], &member[5]}));
  EXPECT_FALSE(list.mAdd({&master[5], &member[6]}));
  EXPECT_EQ(list.mSize(), 6);
  // A refused pair leaves no trace, also not on its partner that was still free.
  EXPECT_FALSE(master[6].matched || member[6].matched);
  EXPECT_EQ(list.mInsertPending(master), 6);
  EXPECT_EQ(list.masterInserted, 6);
  EXPECT_EQ(list.masterMesh->mTriangleCount(), 1 + 2 * 6);
  // The return value is the number of pairs in the mesh, not of those just added: one new pair
  // gives 7. The triangle count shows that the six earlier ones were not inserted again.
  list.mAdd({&master[6], &member[6]});
  EXPECT_EQ(list.mInsertPending(master), 7);
  EXPECT_EQ(list.masterMesh->mTriangleCount(), 1 + 2 * 7);
  // A removal refills the mesh from all pairs.
  list.mPopBack();
  EXPECT_FALSE(master[6].matched || member[6].matched);
  EXPECT_EQ(list.masterInserted, -1);
  EXPECT_EQ(list.memberInserted, -1);
  EXPECT_EQ(list.mInsertPending(master), 6);
  EXPECT_EQ(list.masterMesh->mTriangleCount(), 1 + 2 * 6);
  EXPECT_EQ(list.mFindByPoint(&master[4]), &list[4]);
  // The stranger has the same position as master[0], so the lookup does not go by coordinates.
  const GM_Point stranger(0, 0, 0, 99);
  EXPECT_EQ(list.mFindByPoint(&stranger), nullptr);
  // The member side while mapping in reverse.
  vessa_tuning().vessa_map_reverse = true;
  // With the flag on, the member points must be passed, and the lookup below takes member points
  // too.
  EXPECT_EQ(list.mInsertPending(member), 6);
  EXPECT_EQ(list.memberMesh->mTriangleCount(), 1 + 2 * 6);
  EXPECT_EQ(list.mFindByPoint(&member[2]), &list[2]);
  vessa_tuning().vessa_map_reverse = false;

  // Without marking, points are not flagged but their pair index is set.
  MatchPairList plain;
  GM_Point a(0, 0, 0, 0), b(1, 1, 0, 0);
  EXPECT_TRUE(plain.mAdd({&a, &b}));
  EXPECT_FALSE(a.matched || b.matched);
  EXPECT_EQ(a.pairIndex, 0);

  list.mClear();
  EXPECT_EQ(list.mSize(), 0);
  // The points outlive the list, so clearing must take the marks off them.
  for (const GM_Point& p : master) EXPECT_FALSE(p.matched);
  EXPECT_EQ(list.masterInserted, -1);
}

TEST(EngineMatchPairList, ReportsAndPrintedTriangles) {
  vessa_reset_tuning();
  GM_Point m0(0, 0, 0, 0), m1(1, 0, 0, 1), n0(5, 5, 0, 10), n1(6, 5, 0, 11);
  // This list does not mark, so it accepts m0 and n1 twice. That gives one clash on each side.
  MatchPairList list;
  list.mAdd({&m0, &n0});
  list.mAdd({&m0, &n1});
  list.mAdd({&m1, &n1});
  std::ostringstream out;
  // Each clash is reported once from either pair, hence four lines for two clashes; the first kind
  // shares the master point, the second the member point.
  list.mReportDuplicates(out);
  EXPECT_EQ(out.str(),
            "Match Dublicate found (first) : ( 0 <-> 10) ( 0 <-> 11)\n"
            "Match Dublicate found (first) : ( 0 <-> 11) ( 0 <-> 10)\n"
            "Match Dublicate found (second): ( 0 <-> 11) ( 1 <-> 11)\n"
            "Match Dublicate found (second): ( 1 <-> 11) ( 0 <-> 11)\n");

  GM_Point q(2.5, 3, 0, 4);
  PairTriangle t(&q);
  EXPECT_EQ(t.pairCount, 0);
  EXPECT_EQ(std::make_pair(t.mapped.x, t.mapped.y), std::make_pair(0.0, 0.0));
  // The triangle is filled by hand, without a mesh. The order of the pairs is mixed on purpose:
  // the last printed line lists the master ids in slot order, 0 1 0, with a space after each.
  t.pairs[0] = list[0];
  t.pairs[1] = list[2];
  t.pairs[2] = list[1];
  t.pairCount = 3;
  t.mapped = GM_Point_2{7.5, 8};
  std::ostringstream printed;
  t.mPrint(printed);
  EXPECT_EQ(printed.str(), "Skeleton Table for :GM_Point[ 4]( 2.5, 3) <-> GM_Point_2 ( 7.5, 8)\n0 1 0 \n");
}
