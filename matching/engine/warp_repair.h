// The last stage of the point-pattern engine: the pairs found so far give the
// warp between the gels locally (an affine fit to the nearest pairs around a
// spot), and under it the spots still unpaired on both sides are paired where
// they are each other's nearest, within the scatter the pairs themselves
// show. Pairs that the warp of their neighbours contradicts are replaced or
// dropped; fixed pairs stay. The same fits judge whether the pairs follow a
// warp at all: pairs made at random (a member turned or mirrored against the
// master) scatter by about the spot spacing, a warp's by a fraction of it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

struct WarpPoint {
  double x = 0;
  double y = 0;
};

// (master index, member index).
using WarpPair = std::pair<int32_t, int32_t>;

// Fewer spots than this on either side are not judged: a warp is not told
// from chance on so few.
inline constexpr int32_t kWarpJudgedSpots = 60;

struct WarpJudgement {
  bool judged = false;
  bool consistent = true;
  int32_t pairs = 0;
  // The pairs' scatter about the warp of their neighbours (the sigma of each
  // axis) and the median nearest-neighbour distance of the master spots.
  double scatter = 0;
  double spacing = 0;
};

struct WarpRepairResult {
  // Kept pairs in their order, then the new ones.
  std::vector<WarpPair> pairs;
  int32_t added = 0;
  int32_t dropped = 0;
  WarpJudgement judgement;
};

// Judges the pairs without changing them.
WarpJudgement warp_judge(const std::vector<WarpPoint>& master, const std::vector<WarpPoint>& member,
                         const std::vector<WarpPair>& pairs);

// fixed[k] marks pair k as one the result must keep. Pairs judged
// inconsistent come back unchanged (the caller decides what to do).
WarpRepairResult warp_repair(const std::vector<WarpPoint>& master, const std::vector<WarpPoint>& member,
                             const std::vector<WarpPair>& pairs, const std::vector<bool>& fixed);
