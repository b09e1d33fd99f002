// Matched pairs of master and member points, with a Delaunay mesh of each
// side's paired points and three frame pairs around them, so that a position
// of one gel can be mapped into the other.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "matching/engine/delaunay_mesh.h"
#include "matching/engine/gm_point.h"

struct MatchPair {
  GM_Point* master = nullptr;
  GM_Point* member = nullptr;
};

// Positions of framePoints.
inline constexpr int kFrameMasterFirst = 0;  // master -1, -2, -3 at 0, 1, 2
inline constexpr int kFrameMemberFirst = 3;  // member -1, -2, -3 at 3, 4, 5

// Pairs of fewer than this give the scale ratios (1, 1).
inline constexpr int kScaleRatioMinPairs = 6;

class MatchPairList {
 public:
  MatchPairList();
  ~MatchPairList();
  // Copies pairs, frame box, mark flag, inserted counts and frame points; the
  // copy's frame pairs refer to its own frame points and it owns no meshes.
  MatchPairList(const MatchPairList& other);
  MatchPairList& operator=(const MatchPairList&) = delete;

  void mSetMarkMatched() { markMatched = 1; }
  // A marking list (the engine's result) is one to one: a pair of which a
  // point is paired already is refused (false). Other lists take every pair.
  bool mAdd(const MatchPair& pair);
  void mPopBack();
  void mClear();
  void mCreateMeshes(const FrameBox& masterBox, const FrameBox& memberBox, int32_t capacity);
  void mSetFrameBox(const FrameBox& box) { frameBox = box; }
  void mComputeFramePoints();
  // Brings the active side's mesh up to date from that side's point array;
  // returns the number of pairs.
  int32_t mInsertPending(std::vector<GM_Point>& points);
  // Locates the query in the active side's mesh; returns how many of the
  // triangle's vertices have a negative id (3, with no triangle in out, for a
  // query outside the enclosing triangle or a list without meshes).
  int mLocate(const GM_Point& query, MeshEdgeRef& out);
  const MatchPair* mFindByPoint(const GM_Point* vertex) const;
  FrameBox mMasterBox() const;
  FrameBox mMemberBox() const;
  GM_Point_2 mScaleRatios() const;
  void mReportDuplicates(std::ostream& out) const;
  void mReportDuplicates() const;  // to the standard output

  int32_t mSize() const { return static_cast<int32_t>(pairs.size()); }
  const MatchPair& operator[](int32_t i) const { return pairs[static_cast<size_t>(i)]; }
  // The mesh of the active side (member while vessa_map_reverse is on).
  DelaunayMesh* mActiveMesh() const;

  std::vector<MatchPair> pairs;
  MatchPair framePairs[3];  // of ids -1, -2, -3, into framePoints
  FrameBox frameBox;
  uint8_t markMatched = 0;
  std::unique_ptr<DelaunayMesh> masterMesh;  // recording mode 0
  std::unique_ptr<DelaunayMesh> memberMesh;
  int32_t masterInserted = 0;  // -1: empty the mesh and refill it
  int32_t memberInserted = 0;
  GM_Point framePoints[6];

 private:
  void linkFramePairs();
};

// One query point with its triangle of pairs.
struct PairTriangle {
  explicit PairTriangle(GM_Point* query);

  void mFindPairs(MatchPairList& list);
  void mInterpolate();
  void mPrint(std::ostream& out) const;

  GM_Point* query = nullptr;
  GM_Point_2 mapped;
  MatchPair pairs[3];
  int32_t pairCount = 0;
  uint8_t flag = 0;
};
