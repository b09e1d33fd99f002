#include "matching/engine/spot_point_set.h"

void PointList::mAdd(GM_Point* p) {
  ++count;
  points.push_back(p);
  box.mExtend(p->x, p->y);
}

SpotPointSet::SpotPointSet() = default;
SpotPointSet::~SpotPointSet() = default;
void SpotPointSet::mClear() {}
void SpotPointSet::mAddPoint(const GM_Point&) {}
void SpotPointSet::mRebuildView() {}
void SpotPointSet::mResetRepresentatives() {}
void SpotPointSet::mClearMatched() {}
void SpotPointSet::mSortByXY() {}
void SpotPointSet::mSortByHeight() {}
void SpotPointSet::mAssignLevels() {}
void SpotPointSet::mInsertLevels(int32_t) {}
std::vector<double> SpotPointSet::mGridLinesX(int32_t) const { return {}; }
std::vector<double> SpotPointSet::mGridLinesY(int32_t) const { return {}; }
PointList SpotPointSet::mPointsInBox(const FrameBox&) { return {}; }
int32_t SpotPointSet::mFindFirstAfterX(double) const { return 0; }
int32_t SpotPointSet::mFindLastBeforeX(double) const { return 0; }
void SpotPointSet::mLoad(const SpotXYH*, int32_t) {}
