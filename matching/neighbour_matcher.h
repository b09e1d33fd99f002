// The neighbour-list matcher: improves the matches of a list between gels A
// and B. Each spot of gel A is predicted in gel B from its matched
// neighbours (a local translation, scale and shear), the nearest and
// second-nearest spots of gel B around the prediction become its choices,
// conflicts between spots that want one partner are settled, and the result
// is written as automatic matches. Fixed matches (manual, landmark,
// point-pattern engine) stay and serve as anchors.
//
// Positions are integer tenths of gel coordinates, kept in 32 bits (16-bit
// tenths would overflow above 3276.7 units); squared distances are 64-bit.
// The temporary arrays live in named blocks of the large memory manager,
// the second name naming the gel they belong to, and are freed by name.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/stable_file_io.h"

class GelSpots;
class SpotMatchList;
struct CommandRecord;

class NeighbourMatcher {
 public:
  // The largest x extent matched, in gel coordinate units.
  static constexpr float kMaxExtent = 4000.0f;
  static constexpr int kPassesPerCall = 3;
  static constexpr int kMinChangeThreshold = 20;
  static constexpr float kChangeFraction = 0.02f;
  static constexpr int kSearchBase = 90;  // the candidate window's base half-size
  // Neighbour lists.
  static constexpr int kListLength = 40;
  static constexpr int kStartRadius = 1200;
  static constexpr int kGrowStep = 400;
  static constexpr int kLargestRadius = 3000;
  static constexpr int kShrinkStep = 200;
  static constexpr int kFirstShrink = 600;
  static constexpr int kCrowded = 100;  // more neighbours than this shrink twice as fast
  static constexpr int kSmallestRadius = 100;
  static constexpr int kTargetArea = 15000;  // wanted neighbours = kTargetArea / radius
  // Candidate windows widen below this y (tenths) by one tenth per kWidenStep.
  static constexpr int kWidenBelowY = 20000;
  static constexpr int kWidenStep = 300;
  static constexpr int kCacheEntries = 100;
  // Settled assignments: five stages of growing reach.
  static constexpr int kStageCount = 5;
  static constexpr int kStageReach[kStageCount] = {20, 40, 60, 80, 100};
  static constexpr double kVolumeTolerance = 0.15;
  static constexpr int64_t kNoCompetitor = 90 * 90 + 90 * 90;

  NeighbourMatcher();
  NeighbourMatcher(const NeighbourMatcher&) = delete;
  NeighbourMatcher& operator=(const NeighbourMatcher&) = delete;
  ~NeighbourMatcher();

  // -1 (nothing changed) when a gel or the list is missing or A is B; else
  // runs the passes and answers 0. Negative passes and threshold take the
  // defaults (3; the larger of 20 and 2 % of gel A's spots).
  int mMatchGelPair(GelSpots* a, GelSpots* b, SpotMatchList* list, int passes, int threshold,
                    uint32_t mask, int score);
  // Frees every block of every gel and the snapshot, and empties the cache.
  void mReleaseScratch();
  void mEnsureNeighbourLists(GelSpots* gel, float lo, float hi);
  void mDropNeighbourLists(GelSpots* gel);
  void mBuildNeighbourLists(GelSpots* gel, float lo, float hi);
  // 1 with a prediction (mPredicted), 0 with fewer than 3 matched
  // neighbours, -1 when i is no spot of gel A or its list is unusable.
  int mPredictFromNeighbours(GelSpots* a, int i, GelSpots* b, SpotMatchList* list);
  // The nearest candidate around the prediction in the loaded gel B, or
  // -1; the second nearest is kept in mSecond.
  int mFindCandidates();
  void mMatchPass(GelSpots* a, GelSpots* b, uint32_t mask, SpotMatchList* list, int score);
  int mCountChanges(GelSpots* a, SpotMatchList* list);
  // The change threshold of a gel A of that many spots: the larger of 20
  // and 2 % (the single-precision 0.02, multiplied exactly) truncated.
  static int mDefaultThreshold(int spots);
  void mLoadGelA(GelSpots* gel);
  void mLoadGelB(GelSpots* gel);

  // How the matcher tells the user that gel A is too large; an error alert
  // unless the caller says otherwise.
  std::function<void(const char* message)> m_alert;

  // The prediction of the last spot, in tenths, and the second-nearest
  // candidate of the last search.
  int32_t m_predictedX = 0, m_predictedY = 0;
  int m_second = -1;

  // A loaded gel: its integer coordinates and x order (in its "intxcd" and
  // "intycd" blocks), set words and rounded x frame.
  struct LoadedGel {
    GelSpots* gel = nullptr;
    int count = 0;
    int32_t* x = nullptr;
    int32_t* y = nullptr;
    int16_t* order = nullptr;  // spot numbers in ascending x
    const uint32_t* set = nullptr;
    int fstx = 0, lasx = 0;
    // The first position in x order whose x is at least the unit value.
    int mPositionOf(int unit) const;
  };
  LoadedGel m_a, m_b;

 private:
  struct CacheEntry {
    GelSpots* gel = nullptr;
    float lo = 0, hi = 0;
  };
  struct Lists;
  void mLoad(LoadedGel& into, GelSpots* gel);
  void mFreeCoordinates(GelSpots* gel);
  Lists mFindLists(GelSpots* gel) const;
  CacheEntry* mCacheOf(GelSpots* gel);

  CacheEntry m_cache[kCacheEntries];
  std::unique_ptr<int16_t[], SmFree> m_snapshot;
  const SpotMatchList* m_snapshotList = nullptr;
  int m_snapshotCount = 0;
};

// "Match All Gels" across the members: every gel against every other whose
// spots are loaded and whose pair has a list. -1 when the command context
// check refuses, else 0.
int cmd_match_all_gels_cross(CommandRecord* command);
