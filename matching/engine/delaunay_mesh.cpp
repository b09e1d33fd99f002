#include "matching/engine/delaunay_mesh.h"

#include <algorithm>
#include <new>

#include "foundation/exceptions.h"
#include "matching/engine/engine_tuning.h"

namespace {

// Blocks of a mesh made for very few points still hold a useful number.
constexpr int64_t kMeshMinBlock = 48;

// How far the enclosing vertices lie outside the frame, in frame sizes.
constexpr double kMeshSuperSide = 50.0;
constexpr double kMeshSuperBelow = 40.0;
constexpr double kMeshSuperAbove = 60.0;

bool mesh_same_position(const GM_Point& a, const GM_Point& b) { return a.x == b.x && a.y == b.y; }

double mesh_distance2(const GM_Point& a, const GM_Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Points the slot of t that referred to from at to instead; the sentinel's
// own links never change.
void mesh_relink(MeshTriangle* t, const MeshTriangle* from, MeshTriangle* to, const MeshTriangle* sentinel) {
  if (t == sentinel) return;
  for (MeshTriangle*& n : t->n)
    if (n == from) {
      n = to;
      return;
    }
}

int mesh_index_of(const MeshTriangle* t, const GM_Point* v) {
  return t->v[0] == v ? 0 : (t->v[1] == v ? 1 : 2);
}

}  // namespace

void MeshEdgeRef::mMirror(MeshEdgeRef& out) const {
  MeshTriangle* n = triangle->n[k];
  const GM_Point* from = triangle->v[kMeshCcw[k]];
  int j = 0;
  for (int i = 0; i < 3; ++i)
    if (n->v[kMeshCw[i]] == from && from) j = i;
  out.triangle = n;
  out.k = j;
}

void MeshEdgeRef::mMirror() { mMirror(*this); }

DelaunayMesh::DelaunayMesh(const FrameBox& frame, int mode, EdgeList* list, int32_t pointCount)
    : edgeMode(mode), edges(list) {
  mInitPredicates();
  triangleBlockSize = 3 * static_cast<int64_t>(pointCount);
  if (triangleBlockSize < kMeshMinBlock) triangleBlockSize = kMeshMinBlock;
  std::unique_ptr<MeshTriangle[]> first(new (std::nothrow) MeshTriangle[static_cast<size_t>(triangleBlockSize)]);
  if (!first) throw CTLMemoryException("Out of memory");
  triangleBlocks.push_back(std::move(first));

  double d = frame.xmax - frame.xmin;
  if (frame.ymax - frame.ymin > d) d = frame.ymax - frame.ymin;
  if (d == 0) d = 1;
  S1 = GM_Point(frame.xmin - kMeshSuperSide * d, frame.ymin - kMeshSuperBelow * d, 0, kFrameIdFirst);
  S2 = GM_Point(frame.xmax + kMeshSuperSide * d, frame.ymin - kMeshSuperBelow * d, 0, kFrameIdSecond);
  S3 = GM_Point((frame.xmin + frame.xmax) / 2, frame.ymax + kMeshSuperAbove * d, 0, kFrameIdThird);
  mReset();
}

DelaunayMesh::~DelaunayMesh() = default;

void DelaunayMesh::mInitPredicates() {
  // The published code sets the x87 precision field to 53 bits around the
  // initialisation; doubles on x86-64 are evaluated in SSE registers at that
  // precision (checked at compile time by the predicates), so there is no
  // control word to save or restore.
  initExactArithmetic(predicates);
}

void DelaunayMesh::mReset() {
  triangleBlock = 0;
  triangleIndex = 0;
  trianglesHandedOut = 0;
  sentinel = MeshTriangle();
  MeshTriangle* t = newTriangle();
  t->v[0] = &S3;
  t->v[1] = &S1;
  t->v[2] = &S2;
  t->n[0] = t->n[1] = t->n[2] = &sentinel;
  sentinel.n[0] = t;
  sentinel.n[1] = sentinel.n[2] = &sentinel;
  lastInserted = MeshEdgeRef();
}

GM_Point* DelaunayMesh::mSuperVertex(int32_t id) {
  switch (id) {
    case kFrameIdFirst: return &S1;
    case kFrameIdSecond: return &S2;
    case kFrameIdThird: return &S3;
    default: return nullptr;
  }
}

MeshTriangle* DelaunayMesh::mTriangleAt(int64_t index) const {
  if (index < 0 || index >= trianglesHandedOut) return nullptr;
  if (index < triangleBlockSize) return &triangleBlocks[0][static_cast<size_t>(index)];
  return &triangleBlocks[static_cast<size_t>(index / triangleBlockSize)][static_cast<size_t>(index % triangleBlockSize)];
}

MeshTriangle* DelaunayMesh::newTriangle() {
  if (triangleIndex >= triangleBlockSize) {
    if (static_cast<size_t>(triangleBlock + 1) >= triangleBlocks.size()) {
      std::unique_ptr<MeshTriangle[]> block(
          new (std::nothrow) MeshTriangle[static_cast<size_t>(triangleBlockSize)]);
      if (!block) throw CTLMemoryException("Out of memory");
      triangleBlocks.push_back(std::move(block));
    }
    ++triangleBlock;
    triangleIndex = 0;
  }
  MeshTriangle* t = &triangleBlocks[static_cast<size_t>(triangleBlock)][static_cast<size_t>(triangleIndex++)];
  *t = MeshTriangle();
  ++trianglesHandedOut;
  return t;
}

bool DelaunayMesh::strictlyInsideEnclosing(const GM_Point& p) const {
  return orient2D(predicates, S3, S1, p) > 0 && orient2D(predicates, S1, S2, p) > 0 &&
         orient2D(predicates, S2, S3, p) > 0;
}

void DelaunayMesh::mChooseStart(const GM_Point& q, MeshEdgeRef& ref) {
  ref.triangle = sentinel.n[0];
  ref.k = 0;
  double best = mesh_distance2(q, *ref.triangle->v[1]);
  if (lastInserted.triangle) {
    const GM_Point& last = *lastInserted.mOrigin();
    if (mesh_same_position(q, last)) {
      ref = lastInserted;
      return;
    }
    const double d = mesh_distance2(q, last);
    if (d < best) {
      best = d;
      ref = lastInserted;
    }
  }
  const int64_t count = trianglesHandedOut;
  int64_t samples = 1;
  while (samples * samples * samples < count) ++samples;
  // The samples are drawn in groups, their triangles and then their vertices
  // fetched ahead, so that the cache misses of a group overlap.
  constexpr int kGroup = 16;
  MeshTriangle* group[kGroup];
  for (int64_t done = 0; done < samples; done += kGroup) {
    const int n = static_cast<int>(std::min<int64_t>(kGroup, samples - done));
    for (int g = 0; g < n; ++g) {
      const int64_t r = vessa_random();
      group[g] = mTriangleAt(r * count / (kVessaRandomMax + 1));
      __builtin_prefetch(group[g]);
    }
    for (int g = 0; g < n; ++g)
      if (group[g]->n[2]) __builtin_prefetch(group[g]->v[1]);
    for (int g = 0; g < n; ++g) {
      MeshTriangle* t = group[g];
      if (!t->n[2]) continue;
      const double d = mesh_distance2(q, *t->v[1]);
      if (d < best) {
        best = d;
        ref.triangle = t;
        ref.k = 0;
      }
    }
  }
}

int DelaunayMesh::mLocate(const GM_Point& q, MeshEdgeRef& ref) {
  // Nothing outside the enclosing triangle (or on its boundary) can be
  // located: the walk would have to leave the mesh.
  if (!strictlyInsideEnclosing(q)) {
    ref.triangle = sentinel.n[0];
    ref.k = 0;
    return Outside;
  }
  mChooseStart(q, ref);
  MeshTriangle* t = ref.triangle;
  int k = ref.k;
  {
    const GM_Point& a = *t->v[kMeshCcw[k]];
    const GM_Point& b = *t->v[kMeshCw[k]];
    if (mesh_same_position(q, a)) return Duplicate;
    if (mesh_same_position(q, b)) {
      ref.k = kMeshCcw[k];
      return Duplicate;
    }
    const double s = orient2D(predicates, a, b, q);
    if (s < 0) {
      if (t->n[k] != &sentinel) {
        ref.mMirror();
        t = ref.triangle;
        k = ref.k;
      }
    } else if (s == 0 && ((q.x > a.x) == (b.x > q.x)) && ((q.y > a.y) == (b.y > q.y))) {
      return OnEdge;
    }
  }
  // With exact predicates the walk ends in a Delaunay mesh; the step bound
  // only guards against a mesh that is not.
  const int64_t limit = 4 * trianglesHandedOut + 64;
  for (int64_t step = 0; step < limit; ++step) {
    // Either exit may be next: fetch both while the tests run.
    __builtin_prefetch(t->n[kMeshCw[k]]);
    __builtin_prefetch(t->n[kMeshCcw[k]]);
    const GM_Point& p = *t->v[kMeshCcw[k]];
    const GM_Point& c = *t->v[k];
    const GM_Point& d = *t->v[kMeshCw[k]];
    if (mesh_same_position(q, c)) {
      ref.triangle = t;
      ref.k = kMeshCw[k];
      return Duplicate;
    }
    const double e = orient2D(predicates, p, c, q);
    const double f = orient2D(predicates, c, d, q);
    int cross = -1;
    if (e > 0 && f > 0) {
      const double dot = (c.x - q.x) * (d.x - p.x) + (c.y - q.y) * (d.y - p.y);
      cross = dot > 0 ? kMeshCw[k] : kMeshCcw[k];
    } else if (e > 0) {
      cross = kMeshCw[k];
    } else if (f > 0) {
      cross = kMeshCcw[k];
    }
    ref.triangle = t;
    if (cross < 0) {
      if (e < 0 && f < 0) {
        ref.k = k;
        return Inside;
      }
      ref.k = e == 0 ? kMeshCw[k] : kMeshCcw[k];
      return OnEdge;
    }
    // A hull edge can only be met by a query outside the enclosing triangle,
    // which was turned away above.
    if (t->n[cross] == &sentinel) {
      ref.k = cross;
      return Outside;
    }
    ref.k = cross;
    ref.mMirror();
    t = ref.triangle;
    k = ref.k;
  }
  // Exhaustive search, for a walk that did not end.
  for (int64_t i = 0; i < trianglesHandedOut; ++i) {
    MeshTriangle* s = mTriangleAt(i);
    for (int j = 0; j < 3; ++j)
      if (mesh_same_position(q, *s->v[j])) {
        ref.triangle = s;
        ref.k = kMeshCw[j];
        return Duplicate;
      }
    double o[3];
    for (int j = 0; j < 3; ++j) o[j] = orient2D(predicates, *s->v[kMeshCcw[j]], *s->v[kMeshCw[j]], q);
    if (o[0] < 0 || o[1] < 0 || o[2] < 0) continue;
    ref.triangle = s;
    for (int j = 0; j < 3; ++j)
      if (o[j] == 0) {
        ref.k = j;
        return OnEdge;
      }
    ref.k = 0;
    return Inside;
  }
  return Outside;
}

void DelaunayMesh::recordEdge(GM_Point* q, GM_Point* other) {
  if (edgeMode >= kEdgeModeSplitFlip && edges && other->id >= 0) edges->mAddEdge(q, other);
}

int DelaunayMesh::insertDelaunayPoint(GM_Point* q) {
  MeshEdgeRef ref;
  const int where = mLocate(*q, ref);
  if (where == Duplicate || where == Outside) return where;
  MeshTriangle* t = ref.triangle;
  const int i = ref.k;
  if (where == Inside) {
    GM_Point* C = t->v[i];
    GM_Point* B = t->v[kMeshCcw[i]];
    GM_Point* D = t->v[kMeshCw[i]];
    MeshTriangle* nDC = t->n[kMeshCcw[i]];
    MeshTriangle* nCB = t->n[kMeshCw[i]];
    MeshTriangle* t1 = newTriangle();
    MeshTriangle* t2 = newTriangle();
    t->v[i] = q;
    t->n[kMeshCcw[i]] = t1;
    t->n[kMeshCw[i]] = t2;
    *t1 = MeshTriangle{{q, D, C}, {nDC, t2, t}};
    *t2 = MeshTriangle{{q, C, B}, {nCB, t, t1}};
    mesh_relink(nDC, t, t1, &sentinel);
    mesh_relink(nCB, t, t2, &sentinel);
    recordEdge(q, B);
    recordEdge(q, D);
    recordEdge(q, C);
    flipSweep(q, t);
  } else {
    GM_Point* C = t->v[i];
    GM_Point* B = t->v[kMeshCcw[i]];
    GM_Point* H = t->v[kMeshCw[i]];
    MeshEdgeRef across;
    ref.mMirror(across);
    MeshTriangle* n = across.triangle;
    const int j = across.k;
    GM_Point* E = n->v[j];
    MeshTriangle* tCB = t->n[kMeshCw[i]];
    MeshTriangle* tHC = t->n[kMeshCcw[i]];
    MeshTriangle* nBE = n->n[kMeshCcw[j]];
    MeshTriangle* nEH = n->n[kMeshCw[j]];
    MeshTriangle* x = newTriangle();
    MeshTriangle* y = newTriangle();
    *t = MeshTriangle{{C, q, H}, {n, tHC, x}};
    *n = MeshTriangle{{E, H, q}, {t, y, nEH}};
    *x = MeshTriangle{{q, C, B}, {tCB, y, t}};
    *y = MeshTriangle{{q, B, E}, {nBE, n, x}};
    mesh_relink(tCB, t, x, &sentinel);
    mesh_relink(nBE, n, y, &sentinel);
    recordEdge(q, B);
    recordEdge(q, H);
    recordEdge(q, E);
    recordEdge(q, C);
    flipSweep(q, t);
  }
  return where;
}

void DelaunayMesh::flipSweep(GM_Point* q, MeshTriangle* cur) {
  int a = mesh_index_of(cur, q);
  GM_Point* m = cur->v[kMeshCcw[a]];
  GM_Point* l = cur->v[kMeshCw[a]];
  GM_Point* const first = m;
  for (;;) {
    for (;;) {
      MeshTriangle* n = cur->n[a];
      if (n == &sentinel) break;
      // w: the vertex of n opposite the edge (m, l).
      const int jm = mesh_index_of(n, m);
      const int jl = mesh_index_of(n, l);
      GM_Point* w = n->v[3 - jm - jl];
      bool flip;
      if (l->id < 0) flip = orient2D(predicates, *q, *m, *w) > 0;
      else if (m->id < 0) flip = orient2D(predicates, *w, *l, *q) > 0;
      else if (w->id < 0) flip = false;
      else flip = inCircle(predicates, *l, *q, *m, *w) > 0;
      if (!flip) {
        if (edgeMode >= kEdgeModeCrossing && w->id >= 0 && orient2D(predicates, *q, *m, *w) > 0 &&
            orient2D(predicates, *q, *l, *w) < 0)
          recordEdge(q, w);
        break;
      }
      // The edge (m, l) becomes (q, w): cur = (q, m, w), n = (q, w, l).
      MeshTriangle* x1 = cur->n[kMeshCw[a]];   // across (q, m)
      MeshTriangle* x2 = cur->n[kMeshCcw[a]];  // across (l, q)
      MeshTriangle* y1 = n->n[jl];  // across (m, w)
      MeshTriangle* y2 = n->n[jm];                   // across (w, l)
      *cur = MeshTriangle{{q, m, w}, {y1, n, x1}};
      *n = MeshTriangle{{q, w, l}, {y2, x2, cur}};
      mesh_relink(y1, n, cur, &sentinel);
      mesh_relink(x2, cur, n, &sentinel);
      a = 0;
      recordEdge(q, w);
      l = w;
    }
    if (l == first) break;
    MeshTriangle* next = cur->n[kMeshCcw[a]];  // across (l, q)
    if (next == &sentinel) break;
    cur = next;
    a = mesh_index_of(cur, q);
    m = l;
    l = cur->v[kMeshCw[a]];
  }
  lastInserted.triangle = cur;
  lastInserted.k = kMeshCw[a];
}
