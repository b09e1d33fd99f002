/*
 * Drives one extension attempt over a pair list. Each try collects unmatched master spots, maps
 * them through the pairs' mesh to member positions, and has the candidate table score the member
 * spots found there and add those that fit. A try that adds nothing is followed by tries reaching
 * down to lower levels, and finally, if the tuning allows it, by forced pairs. The skeleton, the
 * table and skeletonLevel are rebuilt by each try, so after mRun they describe the last one.
 */
#include "matching/engine/match_extender.h"

#include <cmath>
#include <fstream>
#include <ostream>

#include "matching/engine/engine_tuning.h"
#include "matching/engine/spot_point_set.h"
#include "window/services/shell_services.h"

namespace {

// Pair counts above which the skeleton starts at a lower level, with that level.
struct MexLevelStep {
  int32_t above;
  int32_t level;
};
constexpr MexLevelStep kMexLevelSteps[] = {{1500, 1}, {1000, 2}, {500, 3}, {400, 4}, {250, 5}, {150, 6}};
// The lowest level a skeleton walks.
constexpr int32_t kMexLowestLevel = 1;

constexpr const char* kMexSkeletonFile = "skeltab.txt";
constexpr const char* kMexCandidateFile = "cantab.txt";

}  // namespace

std::string vessa_debug_path(const char* name) { return skel_config_path("tmp path", name); }

MatchExtender::MatchExtender(SpotPointSet* masterSet, SpotPointSet* memberSet, std::ostream* logStream)
    : candidates(logStream), master(masterSet), member(memberSet), log(logStream) {}

int32_t MatchExtender::mAutomaticLevel(int32_t pairCount) {
  // The steps must stay in falling order of count, as the first that fits wins: 300 pairs pass 250
  // and give level 5, while 150 pass none and give kSkeletonStartLevel.
  for (const MexLevelStep& s : kMexLevelSteps)
    if (pairCount > s.above) return s.level;
  return kSkeletonStartLevel;
}

size_t MatchExtender::mAddSkeletonRows(SpotPointSet& masterSet, size_t from) {
  const auto& view = masterSet.view;
  size_t i = from;
  // Relies on the height order putting higher levels first: the first spot below skeletonLevel
  // ends the walk, and the returned index lets the next level go on from there without taking a
  // spot twice.
  for (; i < view.size(); ++i) {
    GM_Point* p = view[i];
    if (p->level < skeletonLevel) break;
    if (!p->matched) skeleton.emplace_back(p);
  }
  return i;
}

void MatchExtender::mFillSkeleton(SpotPointSet& masterSet, int32_t pairCount, int32_t level) {
  masterSet.mSortByHeight();
  skeletonLevel = level == kSkeletonAutomatic ? mAutomaticLevel(pairCount) : level;
  size_t at = 0;
  for (;;) {
    at = mAddSkeletonRows(masterSet, at);
    const int32_t used = skeletonLevel;
    --skeletonLevel;
    // The row limit is tested only between levels, so a level is taken whole and the skeleton can
    // exceed kSkeletonRows.
    if (at >= masterSet.view.size() || used <= kMexLowestLevel || skeleton.size() >= kSkeletonRows) break;
  }
}

void MatchExtender::mPredictAll(MatchPairList& pairs) {
  for (PairTriangle& row : skeleton) row.mFindPairs(pairs);
}

void MatchExtender::mInterpolateAll() {
  for (PairTriangle& row : skeleton) row.mInterpolate();
}

const PairTriangle* MatchExtender::mFindSkeletonRow(int32_t id) const {
  for (const PairTriangle& row : skeleton)
    if (row.query && row.query->id == id) return &row;
  return nullptr;
}

bool MatchExtender::mDumpSkeleton(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  for (const PairTriangle& row : skeleton) row.mPrint(out);
  return static_cast<bool>(out);
}

void MatchExtender::mBuildSkeleton(MatchPairList& pairs, int32_t startLevel) {
  skeleton.clear();
  mFillSkeleton(*master, pairs.mSize(), startLevel);
  // The mesh must hold the current pairs before mPredictAll locates spots in it.
  pairs.mInsertPending(master->points);
  mPredictAll(pairs);
  mInterpolateAll();
  if (vessa_tuning().vessa_debug_level > 1) mDumpSkeleton(vessa_debug_path(kMexSkeletonFile));
}

void MatchExtender::mRefreshCandidates(MatchPairList& pairs) {
  candidates.mClear();
  candidates.mAddRowsFromSkeleton(skeleton, member->frame);
  // mFindCandidates searches the member view by x and needs this order.
  if (member->order != kViewXYOrder) member->mSortByXY();
  candidates.mFindCandidates(pairs, *member);
  candidates.mSortByScore();
  if (vessa_tuning().vessa_debug_level > 1) candidates.mDump(vessa_debug_path(kMexCandidateFile));
}

int32_t MatchExtender::mRun(MatchPairList& pairs) {
  const VessaTuning& tuning = vessa_tuning();
  if (log && tuning.vessa_debug_level > 1) *log << "Computing extension\n";
  pairs.mSetFrameBox(master->runningBox);
  pairs.mComputeFramePoints();
  mBuildSkeleton(pairs, kSkeletonAutomatic);
  mRefreshCandidates(pairs);
  int32_t added = candidates.mExtendStep(pairs);
  if (added == 0) {
    const int32_t s = skeletonLevel;
    // Nothing was added, so the pairs and frame points still hold. skeletonLevel is already one
    // below the last level walked: after a stop at 5 it is 4 and the retries start at 3, whose
    // first walk takes in level 4 as well.
    for (int32_t t = s - 1; t >= 0 && added == 0; --t) {
      mBuildSkeleton(pairs, t);
      mRefreshCandidates(pairs);
      added = candidates.mExtendStep(pairs);
    }
  }
  if (added == 0 && tuning.vessa_forced_pairs) {
    // The retries may have left a skeleton of a lower level, so the automatic one is built again.
    mBuildSkeleton(pairs, kSkeletonAutomatic);
    mRefreshCandidates(pairs);
    added = candidates.mForcePairs(pairs);
  }
  if (tuning.vessa_debug_level > 0) pairs.mReportDuplicates();
  return added;
}
