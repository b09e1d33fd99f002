// Extension of a matching by neighbour similarity: candidate member spots
// around the predicted position of an unmatched master spot, scored by how
// well their Delaunay neighbourhoods agree, and accepted when their position
// agrees with the pairs matched so far.
#pragma once
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "matching/engine/gm_point.h"
#include "matching/engine/match_pair_list.h"

class SpotPointSet;

// A plain list of (source point, target point) pairs.
using PointPairs = std::vector<MatchPair>;

// The vector between two points, optionally scaled per axis.
struct ScaledEdge {
  double dx = 0;
  double dy = 0;
  double squaredLength = 0;

  ScaledEdge(double x, double y) : dx(x), dy(y), squaredLength(x * x + y * y) {}
  template <class P, class Q>
    requires requires(const P& p, const Q& q) { p.x - q.x; }
  ScaledEdge(const P& p, const Q& q) : ScaledEdge(q.x - p.x, q.y - p.y) {}
  template <class P, class Q>
    requires requires(const P& p, const Q& q) { p.x - q.x; }
  ScaledEdge(const P& p, const Q& q, double sx, double sy) : ScaledEdge((q.x - p.x) * sx, (q.y - p.y) * sy) {}

  // 1 - k |u - v|^2 / (|u|^2 + |v|^2): 1 for equal vectors, falling by k per
  // unit of relative squared difference; 1 for two null vectors.
  double mSimilarity(const ScaledEdge& other, double k) const;
  double mSimilarity25(const ScaledEdge& other) const;
};

struct Candidate {
  Candidate(GM_Point* p, double s, double e) : point(p), score(s), support(e) {}
  GM_Point* point = nullptr;
  double score = 0;    // "neigh" in logs
  double support = 0;  // "edge" in logs
};

// The candidates of one source spot.
struct CandidateRow {
  CandidateRow(GM_Point* source, const GM_Point_2& predicted, double nearestMatchedSq);

  // Adds a candidate, or adds its values to the entry of the same member
  // point, and keeps the row ordered by score.
  void mAddCandidate(const Candidate& candidate);
  void mSortByScore();
  void mSortBySupport();
  // Drops candidates from the end until keep remain.
  void mTruncate(size_t keep);
  void mPrint(std::ostream& out) const;

  GM_Point* source = nullptr;
  GM_Point_2 predicted;
  uint8_t sortedByScore = 1;
  uint8_t sortedBySupport = 1;
  std::vector<Candidate> candidates;
  double scoreSum = 0;
  double supportSum = 0;
  double nearestMatchedSq = 0;
};

class CandidateTable {
 public:
  explicit CandidateTable(std::ostream* log = nullptr) : log(log) {}

  void mClear() { rows.clear(); }
  // One row per skeleton row whose nearest matched neighbour lies within a
  // fifth of the member frame's diagonal.
  void mAddRowsFromSkeleton(const std::vector<PairTriangle>& skeleton, const FrameBox& memberFrame);
  // One row per (source, predicted position) up to the shorter list.
  void mAddRowsFromLists(const std::vector<GM_Point*>& sources, const std::vector<GM_Point*>& predictions);
  // Finds and scores the unmatched member spots near every row's prediction.
  // The member set must be in x order.
  void mFindCandidates(const MatchPairList& pairs, const SpotPointSet& memberSet);
  void mSortByScore();
  void mSortBySupport();
  void mAddSupport();
  PointPairs mAcceptConsistent(double sx, double sy);
  // Adds the first candidate of every row that agrees with every pair so far;
  // returns the number added.
  int32_t mExtendStep(MatchPairList& pairs);
  // Adds every row's first candidate that scores above the liberty fraction,
  // without the consistency test; returns the number added.
  int32_t mForcePairs(MatchPairList& pairs);
  // The first row whose source has the id; null when none.
  const CandidateRow* mFindRow(int32_t id) const;
  // Every row to a new text file; false when it cannot be written.
  bool mDump(const std::string& path) const;

  std::vector<CandidateRow> rows;
  std::ostream* log = nullptr;
};

// Scores of a candidate C for a source spot S (both by their neighbourhood
// edges; limit compares with squared scaled edge lengths).
double neighbourEdgeSimilarity(const GM_Point& source, const GM_Point& candidate, double sx, double sy, double limit);
double matchedNeighbourSimilarity(const GM_Point& source, const GM_Point& candidate, const MatchPairList& pairs);
// Agreement of an edge with the vector from member point P to candidate C.
double edgeLengthAgreement(const EdgeVector& edge, const GM_Point* paired, const GM_Point& candidate);
