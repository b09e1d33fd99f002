// The primary matching of the point-pattern engine: a grid of at most 5 x 5
// cells over the master gel, a small pattern of strong spots per cell
// matched into a window of the member gel, every candidate scored by its
// agreement with the neighbouring cells, and an atlas grown outward from the
// most consistent cell.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "matching/engine/match_pair_list.h"
#include "matching/engine/neighbour_extension.h"
#include "matching/engine/point_pattern.h"
#include "matching/engine/spot_point_set.h"

struct VessaMatchParams;

// The largest grid of cells in either axis.
inline constexpr int32_t kGlobalGridMax = 5;
// A cell needs more points than this for a pattern.
inline constexpr int32_t kGpmMinPatternPoints = 4;

// Progress as the fraction done, 0 to 1; may be absent.
using VessaProgress = void (*)(double fraction);

class CellPattern {
 public:
  CellPattern() = default;
  CellPattern(int32_t x, int32_t y, const PointPattern& p) : cellX(x), cellY(y), pattern(p) {}

  // Appends a matching of transform that assigns every listed pattern point
  // its member point.
  void mAddMatching(const PatternTransform& transform, const PointPairs& pairs, double score);
  void mSortByScore();
  void mSortByConsistency();
  // Drops matchings from the end while more than n remain or the last one
  // scores below s.
  void mTrim(int32_t n, double s);

  int32_t cellX = -1;
  int32_t cellY = -1;
  PointPattern pattern;
  std::vector<LocalMatching> matchings;
  double consistency = 0;
};

// A transform from the boxes of the source points and of the target points.
PatternTransform fitBoxTransform(const PointPairs& pairs);

class GlobalPatternMatcher {
 public:
  GlobalPatternMatcher(SpotPointSet* master, SpotPointSet* member, MatchPairList* fixedPairs,
                       VessaMatchParams* params, std::ostream* log = nullptr);
  ~GlobalPatternMatcher();
  GlobalPatternMatcher(const GlobalPatternMatcher&) = delete;
  GlobalPatternMatcher& operator=(const GlobalPatternMatcher&) = delete;

  void mGeneratePatterns();
  void mLocalMatching(VessaProgress progress);
  void mConsistency();
  void mFirstMatch(MatchPairList& result);
  FrameBox mSearchWindow(const CellPattern& cell) const;
  void mBuildGrid();
  void mSortCells();
  std::vector<std::pair<int32_t, int32_t>> mBfsPath(int32_t sx, int32_t sy, int32_t rings) const;

  // The grid size for the smaller point count.
  static int32_t mGridSizeFor(int32_t points);

  std::vector<std::unique_ptr<CellPattern>> cells;
  CellPattern* grid[kGlobalGridMax][kGlobalGridMax] = {};
  std::vector<FrameBox> cellBoxes;
  SpotPointSet* master = nullptr;
  SpotPointSet* member = nullptr;
  double xframescale = 1;
  double yframescale = 1;
  std::vector<double> xLines;
  std::vector<double> yLines;
  MatchPairList* fixedPairs = nullptr;
  VessaMatchParams* params = nullptr;
  PointOwner scratch;  // the mapped pattern points of the local matching
  int32_t gridSize = 1;
  std::ostream* log = nullptr;
};
