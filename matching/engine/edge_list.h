// Recorded mesh edges: the neighbourhood graph the engine reads.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "matching/engine/gm_point.h"

// One recorded edge. a is the smaller endpoint in (x, then y) order, so dx is
// never negative and the angle lies in [-pi/2, pi/2].
struct EdgeVector {
  GM_Point* a = nullptr;
  GM_Point* b = nullptr;
  double midX = 0;
  double midY = 0;
  double dx = 0;  // b.x - a.x
  double dy = 0;  // b.y - a.y
  double length = 0;
  double squaredLength = 0;
  double angle = 0;  // atan2(dy, dx), radians

  EdgeVector() = default;
  EdgeVector(GM_Point* p, GM_Point* q) { mSet(p, q); }
  void mSet(GM_Point* p, GM_Point* q);

  // The weight and the scale of a master edge e paired with a member edge f;
  // defined beside the local pattern matcher, which owns that weighting.
  static double mPairWeight(const EdgeVector& e, const EdgeVector& f);
  static double mLengthRatio(const EdgeVector& e, const EdgeVector& f);
};

// The edges in recording order, in records of a block store. A filtered list
// only points into another list's records and owns no blocks.
class EdgeList {
 public:
  // An empty list with block size n; the first block is allocated at once
  // (none when n is -1). Throws CTLMemoryException("Out of memory").
  explicit EdgeList(int32_t n);
  ~EdgeList();
  EdgeList(const EdgeList&) = delete;
  EdgeList& operator=(const EdgeList&) = delete;

  // Builds an edge from p and q in the next free record and appends it.
  // Throws CTLMemoryException("Out of memory") when a new block cannot be had;
  // the list then keeps the blocks it had.
  EdgeVector* mAddEdge(GM_Point* p, GM_Point* q);

  // Marks the list filtered and, when the box is valid, appends every edge of
  // source whose two endpoints lie inside the box (inclusive) with levels of
  // at least minLevel. The records are shared, not copied.
  void mFilterFrom(const EdgeList& source, const FrameBox& box, int32_t minLevel);

  int32_t mCount() const { return static_cast<int32_t>(edges.size()); }
  EdgeVector* operator[](int32_t i) const { return edges[static_cast<size_t>(i)]; }

  std::vector<EdgeVector*> edges;
  bool filtered = false;
  std::vector<std::unique_ptr<EdgeVector[]>> blocks;
  int32_t blockIndex = 0;    // current block
  int32_t indexInBlock = 0;  // next free record of the current block
  int32_t blockSize = 0;
};
