// One pass of the extension by neighbour similarity over a result pair list:
// a skeleton of unmatched master spots, their predicted member positions,
// scored member candidates around them, and the pairs that agree with every
// pair matched so far.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "matching/engine/match_pair_list.h"
#include "matching/engine/neighbour_extension.h"

class SpotPointSet;

// The level at which a skeleton starts when the pair count chooses it.
inline constexpr int32_t kSkeletonAutomatic = -1;
// The level a new extender starts from.
inline constexpr int32_t kSkeletonStartLevel = 7;
// A skeleton stops growing once it has this many rows.
inline constexpr size_t kSkeletonRows = 200;

class MatchExtender {
 public:
  MatchExtender(SpotPointSet* master, SpotPointSet* member, std::ostream* log = nullptr);

  // One extension pass; returns the number of pairs added.
  int32_t mRun(MatchPairList& pairs);
  void mBuildSkeleton(MatchPairList& pairs, int32_t startLevel);
  void mRefreshCandidates(MatchPairList& pairs);
  int32_t mSkeletonCount() const { return static_cast<int32_t>(skeleton.size()); }

  // The start level from the number of matched pairs.
  static int32_t mAutomaticLevel(int32_t pairCount);
  void mFillSkeleton(SpotPointSet& masterSet, int32_t pairCount, int32_t level);
  // Walks on from position `from` of the height order; returns where it stopped.
  size_t mAddSkeletonRows(SpotPointSet& masterSet, size_t from);
  void mPredictAll(MatchPairList& pairs);
  void mInterpolateAll();
  // The first row of the master point with that id; null when none.
  const PairTriangle* mFindSkeletonRow(int32_t id) const;
  bool mDumpSkeleton(const std::string& path) const;

  std::vector<PairTriangle> skeleton;
  int32_t skeletonLevel = kSkeletonStartLevel;
  CandidateTable candidates;
  SpotPointSet* master = nullptr;
  SpotPointSet* member = nullptr;
  std::ostream* log = nullptr;
};

// The debug files of the extension, in the configured temporary folder.
std::string vessa_debug_path(const char* name);
