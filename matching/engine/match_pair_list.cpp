/*
 * Keeps matched pairs and turns them into a map between the two gels. Pairs are appended and
 * removed at the end of the list; mInsertPending brings the active mesh up to them,
 * PairTriangle::mFindPairs then finds the three pairs around a query, and mInterpolate carries the
 * query across by its weights in that triangle. Three frame pairs serve where a triangle reaches
 * beyond the matched spots, so mComputeFramePoints has to run before queries are mapped. The
 * active side is read from the tuning at each use, not stored in the list.
 */
#include "matching/engine/match_pair_list.h"

#include <algorithm>
#include <iostream>

#include "matching/engine/engine_tuning.h"

namespace {

// Where the frame points lie, in frame sizes: as a mesh's enclosing vertices.
constexpr double kPairsFrameSide = 50.0;
constexpr double kPairsFrameBelow = 40.0;
constexpr double kPairsFrameAbove = 60.0;

// Scale ratios are only taken between widths within this factor.
constexpr double kPairsScaleRange = 10000.0;

bool pairs_reverse() { return vessa_tuning().vessa_map_reverse; }

GM_Point* pairs_active(const MatchPair& p) { return pairs_reverse() ? p.member : p.master; }

// The axis-aligned linear map that takes box from onto box to; along an axis
// in which the pairs have no extent (one pair, or all on one line) it is a
// shift, so the frame points stay defined.
double pairs_map(double v, double fromMin, double fromMax, double toMin, double toMax) {
  // From 10..20 onto 100..300 the value 15 gives 200, and 40, outside the box, gives 700. From
  // 10..10 onto a box starting at 50 the value 12 gives 52.
  if (fromMax == fromMin) return v - fromMin + toMin;
  return (v - fromMin) / (fromMax - fromMin) * (toMax - toMin) + toMin;
}

GM_Point pairs_frame_point(double x, double y, int32_t id) { return GM_Point(x, y, 0.0, 0, 0, id); }

}  // namespace

MatchPairList::MatchPairList() {
  // Both sides use the ids -1, -2 and -3, so a frame vertex finds its pair at framePairs[-1 - id].
  for (int k = 0; k < 3; ++k) framePoints[k].id = framePoints[kFrameMemberFirst + k].id = -1 - k;
  linkFramePairs();
}

MatchPairList::~MatchPairList() = default;

MatchPairList::MatchPairList(const MatchPairList& o)
    : pairs(o.pairs),
      frameBox(o.frameBox),
      markMatched(o.markMatched),
      masterInserted(o.masterInserted),
      memberInserted(o.memberInserted) {
  for (int k = 0; k < 6; ++k) framePoints[k] = GM_Point::mFromFreeStanding(o.framePoints[k]);
  // The frame pairs are pointers into framePoints; copied as they are, they would refer to the
  // other list's points.
  linkFramePairs();
}

void MatchPairList::linkFramePairs() {
  for (int k = 0; k < 3; ++k)
    framePairs[k] = MatchPair{&framePoints[kFrameMasterFirst + k], &framePoints[kFrameMemberFirst + k]};
}

bool MatchPairList::mAdd(const MatchPair& pair) {
  if (markMatched) {
    // The refusal comes before any change, so a refused pair leaves the list and the marks as they
    // were.
    if (pair.master->matched || pair.member->matched) return false;
    pair.master->matched = pair.member->matched = 1;
  }
  pairs.push_back(pair);
  // A point can be in several lists, and the one that added it last owns this index, so readers
  // have to check it against their own pairs.
  pair.master->pairIndex = pair.member->pairIndex = static_cast<int32_t>(pairs.size()) - 1;
  return true;
}

void MatchPairList::mPopBack() {
  if (!pairs.empty()) {
    if (markMatched) pairs.back().master->matched = pairs.back().member->matched = 0;
    pairs.pop_back();
  }
  // The removed pair may already be in a mesh; -1 makes the next mInsertPending empty the mesh and
  // refill it.
  masterInserted = memberInserted = -1;
}

// Pops pair by pair so that a marking list also clears the matched marks of its points.
void MatchPairList::mClear() {
  while (!pairs.empty()) mPopBack();
  masterInserted = memberInserted = -1;
}

void MatchPairList::mCreateMeshes(const FrameBox& masterBox, const FrameBox& memberBox, int32_t capacity) {
  masterMesh.reset();
  memberMesh.reset();
  masterMesh = std::make_unique<DelaunayMesh>(masterBox, kEdgeModeNone, nullptr, capacity);
  memberMesh = std::make_unique<DelaunayMesh>(memberBox, kEdgeModeNone, nullptr, capacity);
  // The new meshes hold no pairs yet, whatever the counts were before.
  masterInserted = memberInserted = -1;
}

void MatchPairList::mComputeFramePoints() {
  const FrameBox M = mMasterBox(), N = mMemberBox();
  const auto toMember = [&](const GM_Point& p, int32_t id) {
    return pairs_frame_point(pairs_map(p.x, M.xmin, M.xmax, N.xmin, N.xmax),
                             pairs_map(p.y, M.ymin, M.ymax, N.ymin, N.ymax), id);
  };
  const auto toMaster = [&](const GM_Point& p, int32_t id) {
    return pairs_frame_point(pairs_map(p.x, N.xmin, N.xmax, M.xmin, M.xmax),
                             pairs_map(p.y, N.ymin, N.ymax, M.ymin, M.ymax), id);
  };
  if (pairs_reverse() && memberMesh) {
    // Mapping from the member side: the member frame points are the member
    // mesh's own enclosing vertices, so that the triangle a query is found in
    // and the points its weights are taken from are the same, and the master
    // frame points are their images; a position mapped to the member and
    // back then comes home also outside the matched hull.
    for (int k = 0; k < 3; ++k) {
      const GM_Point& s = *memberMesh->mSuperVertex(-1 - k);
      framePoints[kFrameMemberFirst + k] = pairs_frame_point(s.x, s.y, -1 - k);
      framePoints[kFrameMasterFirst + k] = toMaster(s, -1 - k);
    }
  } else {
    double S = std::max(frameBox.xmax - frameBox.xmin, frameBox.ymax - frameBox.ymin);
    // A box without extent would put all three frame points on one spot; S = 1 keeps them a
    // triangle. For a box from 0 to 100 on both axes S is 100 and the points are (-5000, -4000),
    // (5100, -4000) and (50, 6100).
    if (S == 0) S = 1;
    const FrameBox& b = frameBox;
    framePoints[kFrameMasterFirst] =
        pairs_frame_point(b.xmin - kPairsFrameSide * S, b.ymin - kPairsFrameBelow * S, kFrameIdFirst);
    framePoints[kFrameMasterFirst + 1] =
        pairs_frame_point(b.xmax + kPairsFrameSide * S, b.ymin - kPairsFrameBelow * S, kFrameIdSecond);
    framePoints[kFrameMasterFirst + 2] =
        pairs_frame_point((b.xmin + b.xmax) / 2, b.ymax + kPairsFrameAbove * S, kFrameIdThird);
    // Taking the member frame points as images of the master ones makes the map outside the
    // matched hull follow the overall shift and scale of the pairs.
    for (int k = 0; k < 3; ++k)
      framePoints[kFrameMemberFirst + k] = toMember(framePoints[kFrameMasterFirst + k], -1 - k);
  }
  linkFramePairs();
}

DelaunayMesh* MatchPairList::mActiveMesh() const { return pairs_reverse() ? memberMesh.get() : masterMesh.get(); }

int32_t MatchPairList::mInsertPending(std::vector<GM_Point>& points) {
  DelaunayMesh* mesh = mActiveMesh();
  const int32_t n = mSize();
  if (!mesh) return n;
  int32_t& inserted = pairs_reverse() ? memberInserted : masterInserted;
  if (inserted == -1) {
    mesh->mReset();
    inserted = 0;
  }
  // Only pairs added since the last call go in: with 40 pairs and inserted at 37, three points.
  for (int32_t i = inserted; i < n; ++i) {
    GM_Point* p = pairs_active(pairs[static_cast<size_t>(i)]);
    // Ids serve as positions in the array, so points[id] has to be the spot with that id. The mesh
    // may thus hold another object than the pair does, which is why mFindByPoint compares ids and
    // not addresses.
    if (p->id >= 0 && static_cast<size_t>(p->id) < points.size()) p = &points[static_cast<size_t>(p->id)];
    mesh->mInsert(p);
  }
  inserted = n;
  return n;
}

int MatchPairList::mLocate(const GM_Point& query, MeshEdgeRef& out) {
  DelaunayMesh* mesh = mActiveMesh();
  if (!mesh || mesh->mLocate(query, out) == DelaunayMesh::Outside) {
    // An empty reference tells mFindPairs to fall back on the frame pairs.
    out = MeshEdgeRef();
    return 3;
  }
  int negative = 0;
  for (const GM_Point* v : out.triangle->v) negative += v->id < 0;
  return negative;
}

const MatchPair* MatchPairList::mFindByPoint(const GM_Point* vertex) const {
  for (const MatchPair& p : pairs)
    if (pairs_active(p)->id == vertex->id) return &p;
  return nullptr;
}

FrameBox MatchPairList::mMasterBox() const {
  FrameBox box;
  for (const MatchPair& p : pairs) box.mExtend(p.master->x, p.master->y);
  return box;
}

FrameBox MatchPairList::mMemberBox() const {
  FrameBox box;
  for (const MatchPair& p : pairs) box.mExtend(p.member->x, p.member->y);
  return box;
}

GM_Point_2 MatchPairList::mScaleRatios() const {
  GM_Point_2 r{1.0, 1.0};
  if (mSize() < kScaleRatioMinPairs) return r;
  const FrameBox M = mMasterBox(), N = mMemberBox();
  const double mw = M.mWidth(), nw = N.mWidth(), mh = M.mHeight(), nh = N.mHeight();
  // Both comparisons cannot hold when a width is 0, so the division is reached only with two
  // positive widths and the ratio otherwise stays 1. Master width 200 and member width 220 give
  // 1.1, the factor that brings master distances to the member's scale.
  if (mw < kPairsScaleRange * nw && nw < kPairsScaleRange * mw) r.x = nw / mw;
  if (mh < kPairsScaleRange * nh && nh < kPairsScaleRange * mh) r.y = nh / mh;
  return r;
}

void MatchPairList::mReportDuplicates(std::ostream& out) const {
  const auto pair_text = [&](const MatchPair& p) {
    out << "( " << p.master->id << " <-> " << p.member->id << ")";
  };
  // Each two pairs are visited in both orders, so a shared spot is reported twice: (3, 7) and (3,
  // 9) give two lines marked first. The cost grows with the square of the pair count.
  for (size_t i = 0; i < pairs.size(); ++i)
    for (size_t j = 0; j < pairs.size(); ++j) {
      if (i == j) continue;
      const MatchPair &p = pairs[i], &q = pairs[j];
      if (p.master->id == q.master->id) {
        out << "Match Dublicate found (first) : ";
        pair_text(p);
        out << " ";
        pair_text(q);
        out << "\n";
      }
      if (p.member->id == q.member->id) {
        out << "Match Dublicate found (second): ";
        pair_text(p);
        out << " ";
        pair_text(q);
        out << "\n";
      }
    }
}

void MatchPairList::mReportDuplicates() const { mReportDuplicates(std::cout); }

PairTriangle::PairTriangle(GM_Point* q) : query(q) {}

void PairTriangle::mFindPairs(MatchPairList& list) {
  MeshEdgeRef ref;
  list.mLocate(*query, ref);
  // Stays 0 unless all three pairs are found; mInterpolate then leaves mapped untouched.
  pairCount = 0;
  if (!ref.triangle) {
    // Outside the enclosing triangle: the frame pairs span the whole map.
    for (int k = 0; k < 3; ++k) pairs[k] = list.framePairs[k];
    pairCount = 3;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const GM_Point* v = ref.triangle->v[k];
    // Id -2 selects framePairs[1]; the lower bound keeps the index within the three frame pairs.
    if (v->id < 0 && v->id >= kFrameIdThird) {
      pairs[k] = list.framePairs[-1 - v->id];
    } else if (const MatchPair* p = list.mFindByPoint(v)) {
      pairs[k] = *p;
    } else {
      return;  // a vertex of no pair: nothing to map through
    }
  }
  pairCount = 3;
}

void PairTriangle::mInterpolate() {
  if (pairCount != 3) return;
  const bool reverse = vessa_tuning().vessa_map_reverse;
  const GM_Point* P[3];
  const GM_Point* Q[3];
  for (int k = 0; k < 3; ++k) {
    P[k] = reverse ? pairs[k].member : pairs[k].master;
    Q[k] = reverse ? pairs[k].master : pairs[k].member;
  }
  const double d = gm_orientation(*P[0], *P[1], *P[2]);
  // Corners on one line span no area to divide by, so the partner of the first corner serves as
  // the position.
  if (d == 0) {
    mapped = GM_Point_2{Q[0]->x, Q[0]->y};
    return;
  }
  // Each weight is the signed area opposite a corner over the whole area, so the weights sum to 1
  // and the turning sense cancels out. With corners (0, 0), (10, 0) and (0, 10) the query (2, 3)
  // gets 0.5, 0.2 and 0.3; partners (0, 0), (20, 0) and (0, 10) map it to (4, 3). For a query
  // outside the triangle a weight is negative and the map extrapolates.
  const double w1 = gm_orientation(*query, *P[1], *P[2]) / d;
  const double w2 = gm_orientation(*P[0], *query, *P[2]) / d;
  const double w3 = gm_orientation(*P[0], *P[1], *query) / d;
  mapped.x = w1 * Q[0]->x + w2 * Q[1]->x + w3 * Q[2]->x;
  mapped.y = w1 * Q[0]->y + w2 * Q[1]->y + w3 * Q[2]->y;
}

void PairTriangle::mPrint(std::ostream& out) const {
  out << "Skeleton Table for :" << *query << " <-> " << mapped << "\n";
  for (int k = 0; k < pairCount; ++k) out << pairs[k].master->id << " ";
  out << "\n";
}
