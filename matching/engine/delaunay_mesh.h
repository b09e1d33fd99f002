// Incremental Delaunay triangulation of engine points inside a large
// enclosing triangle, with robust predicates, jump-and-walk location and
// optional recording of the edges each new point receives.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "matching/engine/edge_list.h"
#include "matching/engine/gm_point.h"
#include "matching/engine/robust_predicates.h"

// Index arithmetic around a triangle.
inline constexpr int kMeshCcw[3] = {1, 2, 0};
inline constexpr int kMeshCw[3] = {2, 0, 1};

// Edge recording modes.
inline constexpr int kEdgeModeNone = 0;     // records nothing
inline constexpr int kEdgeModeSplitFlip = 1;  // the edges made by splits and flips
inline constexpr int kEdgeModeCrossing = 2;  // those, and edges to opposite vertices seen
                                           // through the opposite edge

// Vertices in counter-clockwise order; n[k] lies across the edge opposite
// v[k]. The outside sentinel has null vertices.
struct MeshTriangle {
  GM_Point* v[3] = {nullptr, nullptr, nullptr};
  MeshTriangle* n[3] = {nullptr, nullptr, nullptr};
};

// The edge of a triangle opposite v[k], from v[ccw(k)] to v[cw(k)].
struct MeshEdgeRef {
  MeshTriangle* triangle = nullptr;
  int k = 0;

  GM_Point* mOrigin() const { return triangle->v[kMeshCcw[k]]; }
  GM_Point* mDestination() const { return triangle->v[kMeshCw[k]]; }
  GM_Point* mApex() const { return triangle->v[k]; }
  MeshTriangle* mNeighbour() const { return triangle->n[k]; }

  // The same edge seen from the neighbour N: index j with
  // N.v[cw(j)] == v[ccw(k)]; 0 when no vertex of N matches.
  void mMirror(MeshEdgeRef& out) const;
  void mMirror();
};

class DelaunayMesh {
 public:
  // Results of a location or an insertion.
  enum Location : int {
    Inside = 0,     // ref on the containing triangle
    OnEdge = 1,     // ref on the edge that holds the point
    Duplicate = 2,  // ref.triangle->v[ccw(ref.k)] is the vertex at the point
    Outside = 3,    // outside the enclosing triangle
  };

  // frame: a box around the points to come; pointCount sizes the pool blocks
  // (3 x pointCount triangles). edges receives the recorded edges (not owned;
  // may be null with edgeMode 0). Throws CTLMemoryException("Out of memory").
  DelaunayMesh(const FrameBox& frame, int edgeMode, EdgeList* edges, int32_t pointCount);
  ~DelaunayMesh();
  DelaunayMesh(const DelaunayMesh&) = delete;
  DelaunayMesh& operator=(const DelaunayMesh&) = delete;

  // Inserts a point (kept by pointer; it must outlive the mesh or the next
  // reset). Duplicate and Outside change nothing; any other result means the
  // point was inserted.
  int mInsert(GM_Point* point) { return insertDelaunayPoint(point); }

  int mLocate(const GM_Point& point, MeshEdgeRef& ref);
  void mChooseStart(const GM_Point& point, MeshEdgeRef& ref);

  // Empties the mesh for a new point set of the same frame; the pools keep
  // their blocks, the edge list is not touched.
  void mReset();

  // The enclosing vertex of id -1, -2 or -3; null for any other id.
  GM_Point* mSuperVertex(int32_t id);

  void mInitPredicates();

  // Every triangle handed out is part of the mesh (storage is rewritten in
  // place, never given back): index 0 .. mTriangleCount() - 1.
  int64_t mTriangleCount() const { return trianglesHandedOut; }
  MeshTriangle* mTriangleAt(int64_t index) const;
  const MeshTriangle* mSentinel() const { return &sentinel; }
  const PredicateConstants& mPredicates() const { return predicates; }
  int mEdgeMode() const { return edgeMode; }

 private:
  int insertDelaunayPoint(GM_Point* point);
  MeshTriangle* newTriangle();
  void recordEdge(GM_Point* q, GM_Point* other);
  void flipSweep(GM_Point* q, MeshTriangle* start);
  bool strictlyInsideEnclosing(const GM_Point& p) const;

  PredicateConstants predicates;

  std::vector<std::unique_ptr<MeshTriangle[]>> triangleBlocks;
  int64_t triangleBlockSize = 0;
  int64_t triangleIndex = 0;  // next free slot of the current block
  int64_t triangleBlock = 0;  // current block
  int64_t trianglesHandedOut = 0;

  int edgeMode = kEdgeModeNone;
  EdgeList* edges = nullptr;

  GM_Point S1, S2, S3;
  MeshEdgeRef lastInserted;  // v[ccw(k)] of its triangle is the last point inserted
  MeshTriangle sentinel;
};
