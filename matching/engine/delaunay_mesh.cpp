#include "matching/engine/delaunay_mesh.h"

void MeshEdgeRef::mMirror(MeshEdgeRef& out) const { out = *this; }
void MeshEdgeRef::mMirror() {}

DelaunayMesh::DelaunayMesh(const FrameBox&, int mode, EdgeList* list, int32_t)
    : edgeMode(mode), edges(list) {}
DelaunayMesh::~DelaunayMesh() = default;
int DelaunayMesh::mLocate(const GM_Point&, MeshEdgeRef&) { return Outside; }
void DelaunayMesh::mChooseStart(const GM_Point&, MeshEdgeRef&) {}
void DelaunayMesh::mReset() {}
GM_Point* DelaunayMesh::mSuperVertex(int32_t) { return nullptr; }
void DelaunayMesh::mInitPredicates() {}
MeshTriangle* DelaunayMesh::mTriangleAt(int64_t) const { return nullptr; }
int DelaunayMesh::insertDelaunayPoint(GM_Point*) { return Outside; }
MeshTriangle* DelaunayMesh::newTriangle() { return nullptr; }
void DelaunayMesh::recordEdge(GM_Point*, GM_Point*) {}
void DelaunayMesh::flipSweep(GM_Point*, MeshTriangle*) {}
bool DelaunayMesh::strictlyInsideEnclosing(const GM_Point&) const { return false; }
