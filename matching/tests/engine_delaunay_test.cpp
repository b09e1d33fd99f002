// The Delaunay mesh: its final triangulation against scipy.spatial.Delaunay,
// the recorded edges of the three recording modes, location results and the
// degenerate insertions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/address_poisoning.h"
#include "matching/engine/delaunay_mesh.h"
#include "matching/engine/engine_tuning.h"
#include "testing/python_runner.h"

namespace {

using MeshEdge = std::pair<int, int>;

std::vector<GM_Point> delaunay_random_points(int n, uint64_t seed, double height = 1000.0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1000.0), v(0.0, height);
  std::vector<GM_Point> pts;
  pts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double x = u(rng);
    pts.emplace_back(x, v(rng), 0.0, i);
  }
  return pts;
}

FrameBox delaunay_box_of(const std::vector<GM_Point>& pts) {
  FrameBox box;
  for (const GM_Point& p : pts) box.mExtend(p.x, p.y);
  return box;
}

// The edges between real points of the final mesh.
std::set<MeshEdge> delaunay_final_edges(const DelaunayMesh& mesh) {
  std::set<MeshEdge> edges;
  for (int64_t i = 0; i < mesh.mTriangleCount(); ++i) {
    const MeshTriangle* t = mesh.mTriangleAt(i);
    for (int k = 0; k < 3; ++k) {
      const GM_Point* a = t->v[kMeshCcw[k]];
      const GM_Point* b = t->v[kMeshCw[k]];
      if (a->id >= 0 && b->id >= 0) edges.insert({std::min(a->id, b->id), std::max(a->id, b->id)});
    }
  }
  return edges;
}

std::vector<MeshEdge> delaunay_recorded(const EdgeList& list) {
  std::vector<MeshEdge> out;
  for (const EdgeVector* e : list.edges) out.push_back({e->a->id, e->b->id});
  return out;
}

std::set<MeshEdge> delaunay_undirected(const std::vector<MeshEdge>& edges) {
  std::set<MeshEdge> out;
  for (const MeshEdge& e : edges) out.insert({std::min(e.first, e.second), std::max(e.first, e.second)});
  return out;
}

// Every triangle counter-clockwise, every neighbour link mutual.
void delaunay_expect_consistent(const DelaunayMesh& mesh) {
  const PredicateConstants& k = mesh.mPredicates();
  for (int64_t i = 0; i < mesh.mTriangleCount(); ++i) {
    const MeshTriangle* t = mesh.mTriangleAt(i);
    ASSERT_GT(orient2D(k, *t->v[0], *t->v[1], *t->v[2]), 0) << "triangle " << i;
    for (int j = 0; j < 3; ++j) {
      const MeshTriangle* n = t->n[j];
      if (n == mesh.mSentinel()) continue;
      ASSERT_TRUE(n->n[0] == t || n->n[1] == t || n->n[2] == t) << "triangle " << i;
    }
  }
}

std::set<MeshEdge> delaunay_scipy_edges(const std::vector<GM_Point>& pts, std::string* why, bool* skipped) {
  std::string in;
  char line[96];
  for (const GM_Point& p : pts) {
    std::snprintf(line, sizeof line, "%a %a\n", p.x, p.y);
    in += line;
  }
  std::string out;
  const pyrun::RunStatus st =
      pyrun::run(pyrun::source_file("matching/tests/engine_reference.py"), "delaunay", in, &out, why);
  *skipped = st == pyrun::kUnavailable;
  std::set<MeshEdge> edges;
  if (st != pyrun::kOk) return edges;
  std::istringstream lines(out);
  int a, b;
  while (lines >> a >> b) edges.insert({a, b});
  return edges;
}

}  // namespace

// The mesh's triangulation is the Delaunay triangulation of the points, and
// the recorded edges hold every final edge, none to an enclosing vertex.
struct DelaunayScipyCase {
  int n;
  int poolHint;   // below n: the pools grow by blocks
  double height;  // of the frame, 1000 wide
};

class EngineDelaunayScipy : public ::testing::TestWithParam<DelaunayScipyCase> {};

TEST_P(EngineDelaunayScipy, FinalEdgesEqualScipy) {
  const int n = GetParam().n;
  const int poolHint = GetParam().poolHint;
  vessa_reset_tuning();
  std::vector<GM_Point> pts = delaunay_random_points(n, 1000 + static_cast<uint64_t>(n), GetParam().height);
  EdgeList edges(12 * n);
  DelaunayMesh mesh(delaunay_box_of(pts), kEdgeModeCrossing, &edges, poolHint);
  for (GM_Point& p : pts) ASSERT_LE(mesh.mInsert(&p), DelaunayMesh::OnEdge);
  delaunay_expect_consistent(mesh);
  const std::set<MeshEdge> mine = delaunay_final_edges(mesh);
  EXPECT_EQ(mesh.mTriangleCount(), 1 + 2 * static_cast<int64_t>(n));

  const std::vector<MeshEdge> recorded = delaunay_recorded(edges);
  for (const MeshEdge& e : recorded) ASSERT_TRUE(e.first >= 0 && e.second >= 0);
  const std::set<MeshEdge> recordedSet = delaunay_undirected(recorded);
  for (const MeshEdge& e : mine) ASSERT_TRUE(recordedSet.count(e)) << e.first << "-" << e.second;

  std::string why;
  bool skipped = false;
  const std::set<MeshEdge> reference = delaunay_scipy_edges(pts, &why, &skipped);
  if (skipped) GTEST_SKIP() << why;
  ASSERT_FALSE(reference.empty()) << why;
  EXPECT_EQ(mine.size(), reference.size());
  std::vector<MeshEdge> onlyMine, onlyScipy;
  std::set_difference(mine.begin(), mine.end(), reference.begin(), reference.end(), std::back_inserter(onlyMine));
  std::set_difference(reference.begin(), reference.end(), mine.begin(), mine.end(), std::back_inserter(onlyScipy));
  EXPECT_TRUE(onlyMine.empty()) << onlyMine.size() << " edges only in the mesh, first "
                                << onlyMine[0].first << "-" << onlyMine[0].second;
  EXPECT_TRUE(onlyScipy.empty()) << onlyScipy.size() << " edges only in scipy, first "
                                 << onlyScipy[0].first << "-" << onlyScipy[0].second;
}

// The largest mesh is a tenth of a million points; the sanitized build,
// which checks every access of the mesh and of the edge sets, takes 30,000.
constexpr int kLargestMesh = GV_ADDRESS_SANITIZER ? 30000 : 100000;

INSTANTIATE_TEST_SUITE_P(Sizes, EngineDelaunayScipy,
                         ::testing::Values(DelaunayScipyCase{1000, 1000, 1000}, DelaunayScipyCase{3000, 10, 1000},
                                           DelaunayScipyCase{2000, 2000, 1},  // a thin strip: a long flat hull
                                           DelaunayScipyCase{10000, 10000, 1000},
                                           DelaunayScipyCase{kLargestMesh, kLargestMesh, 1000}));

namespace {

// A mesh over a few hand-placed points, inserted in the order given.
struct SmallMesh {
  explicit SmallMesh(std::vector<GM_Point> given, int mode = kEdgeModeCrossing)
      : pts(std::move(given)), edges(64), mesh(delaunay_box_of(pts), mode, &edges, 8) {
    for (GM_Point& p : pts) results.push_back(mesh.mInsert(&p));
  }
  std::vector<GM_Point> pts;
  EdgeList edges;
  DelaunayMesh mesh;
  std::vector<int> results;
};

std::vector<GM_Point> delaunay_points(std::initializer_list<std::pair<double, double>> xy) {
  std::vector<GM_Point> pts;
  for (const auto& p : xy) pts.emplace_back(p.first, p.second, 0.0, static_cast<int>(pts.size()));
  return pts;
}

}  // namespace

TEST(EngineDelaunay, RecordingModes) {
  // The corners of a unit square: the fourth lies on the circle of the first
  // three, so the diagonal 0-2 stays (no flip on a zero in-circle test); its
  // segment to 1 crosses that diagonal, which only mode 2 records.
  const auto square = delaunay_points({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  SmallMesh none(square, kEdgeModeNone), flips(square, kEdgeModeSplitFlip), crossing(square, kEdgeModeCrossing);
  const std::set<MeshEdge> expected = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}};
  for (const SmallMesh* m : {&none, &flips, &crossing}) EXPECT_EQ(delaunay_final_edges(m->mesh), expected);
  EXPECT_EQ(none.edges.mCount(), 0);
  const std::set<MeshEdge> flipSet = delaunay_undirected(delaunay_recorded(flips.edges));
  EXPECT_EQ(flipSet, expected);
  const std::vector<MeshEdge> extra = delaunay_recorded(crossing.edges);
  EXPECT_EQ(delaunay_undirected(extra), (std::set<MeshEdge>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}}));
  // Mode 1's list is mode 2's without the extra edges, in the same order.
  std::vector<MeshEdge> withoutExtra;
  for (const MeshEdge& e : extra)
    if (delaunay_undirected({e}) != std::set<MeshEdge>{{1, 3}}) withoutExtra.push_back(e);
  EXPECT_EQ(withoutExtra, delaunay_recorded(flips.edges));

  // A point seen through the opposite edge but outside the circle: recorded
  // in mode 2 only.
  const auto kite = delaunay_points({{-1, 0}, {1, 0}, {0, -3}, {0, 1}});
  SmallMesh k1(kite, kEdgeModeSplitFlip), k2(kite, kEdgeModeCrossing);
  EXPECT_FALSE(delaunay_undirected(delaunay_recorded(k1.edges)).count({2, 3}));
  EXPECT_TRUE(delaunay_undirected(delaunay_recorded(k2.edges)).count({2, 3}));
  EXPECT_FALSE(delaunay_final_edges(k2.mesh).count({2, 3}));

  // Edges removed by later flips stay in the list, and every edge joins the
  // point being inserted to an earlier one.
  std::vector<GM_Point> pts = delaunay_random_points(300, 7);
  EdgeList list(12 * 300);
  DelaunayMesh mesh(delaunay_box_of(pts), kEdgeModeSplitFlip, &list, 300);
  std::vector<size_t> before;
  for (GM_Point& p : pts) {
    const size_t start = list.edges.size();
    mesh.mInsert(&p);
    for (size_t i = start; i < list.edges.size(); ++i) {
      const EdgeVector* e = list.edges[i];
      const GM_Point* other = e->a == &p ? e->b : e->a;
      ASSERT_TRUE(e->a == &p || e->b == &p);
      ASSERT_LT(other->id, p.id);
    }
  }
  EXPECT_GT(delaunay_undirected(delaunay_recorded(list)).size(), delaunay_final_edges(mesh).size());
}

TEST(EngineDelaunay, PointOnAnEdgeSplitsBothTriangles) {
  // 0-1 is the short diagonal of the kite; 4 lies on it.
  SmallMesh m(delaunay_points({{0, 0}, {2, 0}, {1, 2}, {1, -2}}), kEdgeModeSplitFlip);
  ASSERT_TRUE(delaunay_final_edges(m.mesh).count({0, 1}));
  GM_Point q(1, 0, 0, 4);
  MeshEdgeRef ref;
  ASSERT_EQ(m.mesh.mLocate(q, ref), DelaunayMesh::OnEdge);
  EXPECT_EQ(std::set<int>({ref.mOrigin()->id, ref.mDestination()->id}), std::set<int>({0, 1}));
  const int64_t triangles = m.mesh.mTriangleCount();
  const int recorded = m.edges.mCount();
  EXPECT_EQ(m.mesh.mInsert(&q), DelaunayMesh::OnEdge);
  EXPECT_EQ(m.mesh.mTriangleCount(), triangles + 2);
  const std::vector<MeshEdge> all = delaunay_recorded(m.edges);
  const std::vector<MeshEdge> added(all.begin() + recorded, all.end());
  EXPECT_EQ(delaunay_undirected(added), (std::set<MeshEdge>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  EXPECT_EQ(added.size(), 4u);
  EXPECT_FALSE(delaunay_final_edges(m.mesh).count({0, 1}));
  delaunay_expect_consistent(m.mesh);
}

TEST(EngineDelaunay, DuplicateAndOutsidePointsChangeNothing) {
  SmallMesh m(delaunay_points({{0, 0}, {4, 0}, {2, 3}, {2, 1}}));
  const int64_t triangles = m.mesh.mTriangleCount();
  const int recorded = m.edges.mCount();
  GM_Point again(2, 1, 5, 9);
  EXPECT_EQ(m.mesh.mInsert(&again), DelaunayMesh::Duplicate);
  MeshEdgeRef ref;
  ASSERT_EQ(m.mesh.mLocate(again, ref), DelaunayMesh::Duplicate);
  EXPECT_EQ(ref.mOrigin(), &m.pts[3]);
  // Far outside, and exactly on an enclosing vertex: outside, and no
  // undefined triangle is read on the way.
  GM_Point far(1e12, -1e12, 0, 10);
  EXPECT_EQ(m.mesh.mInsert(&far), DelaunayMesh::Outside);
  EXPECT_EQ(m.mesh.mLocate(far, ref), DelaunayMesh::Outside);
  GM_Point corner = *m.mesh.mSuperVertex(kFrameIdSecond);
  corner.id = 11;
  EXPECT_EQ(m.mesh.mInsert(&corner), DelaunayMesh::Outside);
  EXPECT_EQ(m.mesh.mTriangleCount(), triangles);
  EXPECT_EQ(m.edges.mCount(), recorded);
  delaunay_expect_consistent(m.mesh);
}

TEST(EngineDelaunay, LocationResults) {
  std::vector<GM_Point> pts = delaunay_random_points(500, 11);
  DelaunayMesh mesh(delaunay_box_of(pts), kEdgeModeNone, nullptr, 500);
  for (GM_Point& p : pts) mesh.mInsert(&p);
  const PredicateConstants& k = mesh.mPredicates();
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-100.0, 1100.0);
  for (int i = 0; i < 2000; ++i) {
    GM_Point q(u(rng), u(rng), 0, -9);
    MeshEdgeRef ref;
    ASSERT_EQ(mesh.mLocate(q, ref), DelaunayMesh::Inside);
    for (int j = 0; j < 3; ++j)
      ASSERT_GT(orient2D(k, *ref.triangle->v[kMeshCcw[j]], *ref.triangle->v[kMeshCw[j]], q), 0);
  }
  for (const GM_Point& p : pts) {
    MeshEdgeRef ref;
    ASSERT_EQ(mesh.mLocate(GM_Point(p.x, p.y, 0, -9), ref), DelaunayMesh::Duplicate);
    ASSERT_EQ(ref.mOrigin(), &p);
  }
  // Midpoints of the mesh's edges lie on them (exactly when the midpoint is
  // exact: the points of a coarse grid).
  std::vector<GM_Point> grid;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) grid.emplace_back(i * 8.0 + (j % 2) * 2.0, j * 8.0 + (i % 3) * 2.0, 0, i * 10 + j);
  DelaunayMesh gm(delaunay_box_of(grid), kEdgeModeNone, nullptr, 100);
  for (GM_Point& p : grid) gm.mInsert(&p);
  for (const MeshEdge& e : delaunay_final_edges(gm)) {
    const GM_Point& a = grid[static_cast<size_t>(e.first)];
    const GM_Point& b = grid[static_cast<size_t>(e.second)];
    MeshEdgeRef ref;
    ASSERT_EQ(gm.mLocate(GM_Point((a.x + b.x) / 2, (a.y + b.y) / 2, 0, -9), ref), DelaunayMesh::OnEdge);
    ASSERT_EQ(std::set<const GM_Point*>({ref.mOrigin(), ref.mDestination()}), std::set<const GM_Point*>({&a, &b}));
  }
}

TEST(EngineDelaunay, ResetKeepsTheRecordedEdges) {
  std::vector<GM_Point> pts = delaunay_random_points(200, 3);
  EdgeList list(12 * 200);
  DelaunayMesh mesh(delaunay_box_of(pts), kEdgeModeSplitFlip, &list, 200);
  for (GM_Point& p : pts) mesh.mInsert(&p);
  const std::set<MeshEdge> first = delaunay_final_edges(mesh);
  const std::vector<MeshEdge> recorded = delaunay_recorded(list);
  mesh.mReset();
  EXPECT_EQ(mesh.mTriangleCount(), 1);
  EXPECT_TRUE(delaunay_final_edges(mesh).empty());
  for (GM_Point& p : pts) ASSERT_LE(mesh.mInsert(&p), DelaunayMesh::OnEdge);
  EXPECT_EQ(delaunay_final_edges(mesh), first);
  // The earlier edges are kept; the second filling records the same edges
  // (their order within one insertion follows the walk's entry edge).
  const std::vector<MeshEdge> after = delaunay_recorded(list);
  ASSERT_EQ(after.size(), 2 * recorded.size());
  EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), after.begin()));
  std::vector<MeshEdge> a(recorded), b(after.begin() + static_cast<long>(recorded.size()), after.end());
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

TEST(EngineDelaunay, EnclosingVertices) {
  struct Case {
    FrameBox frame;
    double s1x, s1y, s2x, s2y, s3x, s3y;
  };
  const Case cases[] = {
      {FrameBox(0, 0, 10, 4), -500, -400, 510, -400, 5, 604},
      {FrameBox(5, 5, 5, 5), -45, -35, 55, -35, 5, 65},  // zero size: d = 1
      {FrameBox(-2, 1, 0, 9), -402, -319, 400, -319, -1, 489},
  };
  for (const Case& c : cases) {
    DelaunayMesh mesh(c.frame, kEdgeModeNone, nullptr, 4);
    const GM_Point* s1 = mesh.mSuperVertex(-1);
    const GM_Point* s2 = mesh.mSuperVertex(-2);
    const GM_Point* s3 = mesh.mSuperVertex(-3);
    ASSERT_TRUE(s1 && s2 && s3);
    EXPECT_EQ(std::make_pair(s1->x, s1->y), std::make_pair(c.s1x, c.s1y));
    EXPECT_EQ(std::make_pair(s2->x, s2->y), std::make_pair(c.s2x, c.s2y));
    EXPECT_EQ(std::make_pair(s3->x, s3->y), std::make_pair(c.s3x, c.s3y));
    EXPECT_EQ(std::make_tuple(s1->id, s2->id, s3->id), std::make_tuple(-1, -2, -3));
    EXPECT_EQ(mesh.mSuperVertex(0), nullptr);
    EXPECT_EQ(mesh.mSuperVertex(-4), nullptr);
    const MeshTriangle* t = mesh.mTriangleAt(0);
    EXPECT_EQ(std::make_tuple(t->v[0], t->v[1], t->v[2]), std::make_tuple(s3, s1, s2));
  }
}

TEST(EngineDelaunay, EdgeVectorsAndLists) {
  struct Case {
    double px, py, qx, qy;
    int aIndex;  // 0: a is p, 1: a is q
    double dx, dy, angle;
  };
  const Case cases[] = {
      {0, 0, 3, 4, 0, 3, 4, 0.9272952180016122},
      {3, 4, 0, 0, 1, 3, 4, 0.9272952180016122},
      {2, 5, 2, 0, 1, 0, 5, 1.5707963267948966},  // equal x: b has the larger y
      {1, 1, 4, -3, 0, 3, -4, -0.9272952180016122},
  };
  for (const Case& c : cases) {
    GM_Point p(c.px, c.py, 0, 0), q(c.qx, c.qy, 0, 1);
    EdgeVector e(&p, &q);
    EXPECT_EQ(e.a, c.aIndex == 0 ? &p : &q);
    EXPECT_EQ(e.dx, c.dx);
    EXPECT_EQ(e.dy, c.dy);
    EXPECT_EQ(e.length, 5.0);
    EXPECT_EQ(e.squaredLength, 25.0);
    EXPECT_DOUBLE_EQ(e.angle, c.angle);
    EXPECT_EQ(e.midX, (c.px + c.qx) / 2);
    EXPECT_EQ(e.midY, (c.py + c.qy) / 2);
  }
  // Blocks of two records: five edges take three blocks and stay in place.
  std::vector<GM_Point> pts = delaunay_points({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
  for (size_t i = 0; i < pts.size(); ++i) pts[i].level = static_cast<int>(i);
  EdgeList list(2);
  std::vector<EdgeVector*> made;
  for (int i = 0; i < 5; ++i) made.push_back(list.mAddEdge(&pts[static_cast<size_t>(i)], &pts[static_cast<size_t>(i) + 1]));
  EXPECT_EQ(list.blocks.size(), 3u);
  EXPECT_EQ(list.edges, made);
  EXPECT_EQ(made[4]->a, &pts[4]);
  // Filtered: both ends in the box (inclusive) and of at least the level.
  EdgeList filtered(-1);
  EXPECT_TRUE(filtered.blocks.empty());
  filtered.mFilterFrom(list, FrameBox(1, -1, 4, 1), 2);
  EXPECT_TRUE(filtered.filtered);
  EXPECT_EQ(filtered.edges, (std::vector<EdgeVector*>{made[2], made[3]}));
  EdgeList none(-1);
  none.mFilterFrom(list, FrameBox(), 0);
  EXPECT_TRUE(none.filtered);
  EXPECT_TRUE(none.edges.empty());
}

TEST(EngineDelaunay, DegenerateInputStaysDelaunay) {
  // Spots on whole pixels: repeated positions, long collinear rows and many
  // co-circular quadruples. Every duplicate is refused, and every edge
  // between two real triangles is locally Delaunay by the exact test.
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int> pixel(0, 40);
  std::vector<GM_Point> pts;
  std::set<std::pair<int, int>> distinct;
  for (int i = 0; i < 3000; ++i) {
    const int x = pixel(rng), y = pixel(rng);
    distinct.insert({x, y});
    pts.emplace_back(x, y, 0.0, i);
  }
  EdgeList list(12 * 3000);
  DelaunayMesh mesh(delaunay_box_of(pts), kEdgeModeCrossing, &list, 3000);
  int duplicates = 0;
  for (GM_Point& p : pts) duplicates += mesh.mInsert(&p) == DelaunayMesh::Duplicate;
  EXPECT_EQ(duplicates, 3000 - static_cast<int>(distinct.size()));
  EXPECT_EQ(mesh.mTriangleCount(), 1 + 2 * static_cast<int64_t>(distinct.size()));
  delaunay_expect_consistent(mesh);
  const PredicateConstants& k = mesh.mPredicates();
  for (int64_t i = 0; i < mesh.mTriangleCount(); ++i) {
    const MeshTriangle* t = mesh.mTriangleAt(i);
    if (t->v[0]->id < 0 || t->v[1]->id < 0 || t->v[2]->id < 0) continue;
    for (int j = 0; j < 3; ++j) {
      MeshEdgeRef ref{const_cast<MeshTriangle*>(t), j};
      MeshEdgeRef across;
      ref.mMirror(across);
      const GM_Point* w = across.triangle->v[across.k];
      if (!w || w->id < 0) continue;
      ASSERT_LE(inCircle(k, *t->v[0], *t->v[1], *t->v[2], *w), 0) << "triangle " << i;
    }
  }
}
