// How the spot pattern of one grid cell of the master gel maps into the
// member gel: transformations voted from pairs of similar edges into a stack
// of translation grids (one per scale level), their peaks refined, and for
// each the pattern spots paired with member spots by predicted position and
// neighbourhood similarity.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "matching/engine/edge_list.h"
#include "matching/engine/match_pair_list.h"
#include "matching/engine/neighbour_extension.h"
#include "matching/engine/point_pattern.h"
#include "matching/engine/spot_point_set.h"

class CellPattern;

// The largest scoring grid in either axis.
inline constexpr int32_t kScoringGridMax = 70;
// Peaks refined per voting pass, and transformations kept per cell.
inline constexpr int32_t kPeaksPerPass = 10;
inline constexpr size_t kTransformsPerCell = 20;
// A transformation with this many pairs makes a matching.
inline constexpr size_t kLpmMinPairs = 4;

struct ScoringGrid {
  double values[kScoringGridMax][kScoringGridMax];  // [x cell][y cell]
  FrameBox frame;
  double cellWidth = 0;
  double cellHeight = 0;

  ScoringGrid() { mZero(); }
  void mZero();
  // Takes the frame; the cell sizes follow from the grid cells in use only
  // when both spans are at least 1e-5.
  void mFrame(const FrameBox& box);
};

using GM_Edgevector = std::vector<EdgeVector*>;

// Member edges by angle in overlapping bins (an edge also enters the bins on
// either side, wrapping around at +-pi/2), each bin sorted by length.
struct EdgeAngleIndex {
  int32_t binCount = 0;
  std::vector<GM_Edgevector> bins;

  // The bin of an angle, the same for master and member edges.
  int32_t mBinOf(double angle) const;
  void mBuild(const EdgeList& edges);
  // First position with length at least x (step 2.5 of the voting); last
  // position with length at most y.
  static int32_t mLowerIndex(const GM_Edgevector& bin, double x);
  static int32_t mUpperIndex(const GM_Edgevector& bin, double y);
};

struct GridPeak {
  int32_t x = 0;
  int32_t y = 0;
  int32_t level = 0;
};
struct ScoredPeak {
  int32_t x = 0;
  int32_t y = 0;
  int32_t level = 0;
  double score = 0;
};
struct RefinedPeak {
  double x = 0;
  double y = 0;
  double level = 0;
  double mass = 0;
};

class LocalPatternMatcher {
 public:
  LocalPatternMatcher(const MatchPairList& fixedPairs, SpotPointSet* memberSet, double preScaleX, double preScaleY,
                      PointOwner* scratch, std::ostream* log = nullptr);
  ~LocalPatternMatcher();
  LocalPatternMatcher(const LocalPatternMatcher&) = delete;
  LocalPatternMatcher& operator=(const LocalPatternMatcher&) = delete;

  void mAllocateGrids(SpotPointSet& memberSet);
  void mPrepareCell(PointPattern& pattern, PointList& selection);
  void mVote(int32_t passes);
  void mVotePass(double factor);
  void mAddVote(double gx, double gy, double lengthRatio, double weight);
  std::vector<GridPeak> mFindPeaks(double threshold) const;
  double mPeakScore(const GridPeak& peak) const;
  RefinedPeak mRefinePeak(const GridPeak& peak) const;
  std::vector<PatternTransform> mPeaksToTransforms(int32_t n);
  void mPruneByFixedPairs(std::vector<PatternTransform>& found) const;
  void mMerge(const std::vector<PatternTransform>& found);
  PointPairs mPairsForTransform(const PatternTransform& t, int32_t minLevel);
  void mMatchCell(CellPattern& cell, PointList& selection);

  int32_t levelsPerSide = 0;
  std::vector<std::unique_ptr<ScoringGrid>> grids;
  int32_t voteCount = 0;
  double voteTotal = 0;
  std::vector<PatternTransform> transforms;
  MatchPairList fixedPairs;
  PointPattern* masterPattern = nullptr;
  SpotPointSet* memberSet = nullptr;
  PointList* memberSelection = nullptr;
  EdgeAngleIndex angleIndex;
  double preScaleX = 1;
  double preScaleY = 1;
  PointOwner* scratchPoints = nullptr;
  std::ostream* log = nullptr;

 private:
  EdgeList memberEdges{-1};  // the member edges of the current cell (filtered)
  FrameBox mappedBox;        // the box of the pattern as the last pass mapped it
};

// The level slack for a level weight.
int32_t vessa_level_slack_for(int32_t levelWeight);
