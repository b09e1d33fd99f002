#include "matching/engine/match_pair_list.h"

#include <ostream>

MatchPairList::MatchPairList() = default;
MatchPairList::~MatchPairList() = default;
MatchPairList::MatchPairList(const MatchPairList& o) : pairs(o.pairs) {}
void MatchPairList::mAdd(const MatchPair& pair) { pairs.push_back(pair); }
void MatchPairList::mPopBack() {}
void MatchPairList::mClear() {}
void MatchPairList::mCreateMeshes(const FrameBox&, const FrameBox&, int32_t) {}
void MatchPairList::mComputeFramePoints() {}
int32_t MatchPairList::mInsertPending(std::vector<GM_Point>&) { return 0; }
int MatchPairList::mLocate(const GM_Point&, MeshEdgeRef&) { return 0; }
const MatchPair* MatchPairList::mFindByPoint(const GM_Point*) const { return nullptr; }
FrameBox MatchPairList::mMasterBox() const { return {}; }
FrameBox MatchPairList::mMemberBox() const { return {}; }
GM_Point_2 MatchPairList::mScaleRatios() const { return {1, 1}; }
void MatchPairList::mReportDuplicates(std::ostream&) const {}
void MatchPairList::mReportDuplicates() const {}
DelaunayMesh* MatchPairList::mActiveMesh() const { return nullptr; }
void MatchPairList::linkFramePairs() {}

PairTriangle::PairTriangle(GM_Point* q) : query(q) {}
void PairTriangle::mFindPairs(MatchPairList&) {}
void PairTriangle::mInterpolate() {}
void PairTriangle::mPrint(std::ostream&) const {}
