// Members scanned turned or mirrored against the master: their spots follow
// no warp of the master's, so the engine pairs nothing. The search here
// tells which of the seven other orientations the member's spots match in,
// so that the user can be told how the gel lies rather than only that it
// did not match.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "matching/engine/vessa_matcher.h"

// How a member lies against the master (turns are clockwise as the gel is
// seen, y growing downwards).
enum class VessaOrientation : int32_t {
  kAsIs,
  kTurned90,
  kTurned180,
  kTurned270,
  kMirroredLeftRight,
  kMirroredTopBottom,
  kMirroredMainDiagonal,
  kMirroredOtherDiagonal,
  // None of the eight gives a consistent warp.
  kUnknown,
};

// The member's points as they would lie had the gel been put back from the
// orientation given (within the points' own box).
std::vector<VessaSpotPoint> vessa_orientation_undone(const std::vector<VessaSpotPoint>& member, VessaOrientation how);

// The orientation, other than as it lies, in which the member matches the
// master with a consistent warp; kUnknown when none does. Runs the engine
// once for each until one matches (the engine's tuning as it stands).
VessaOrientation vessa_find_member_orientation(const std::vector<VessaSpotPoint>& master,
                                               const std::vector<VessaSpotPoint>& member);

// How the reasons of runs whose pairs followed no warp begin.
inline constexpr const char* kVessaNoWarp = "no consistent warp: ";

// "no consistent warp: ..." for a run whose pairs followed none.
std::string vessa_no_warp_reason(VessaOrientation found, const std::string& masterName, const std::string& memberName);

// Why a run of the matcher on these spots gave no pairs, empty when it gave
// some: a member that matches only turned or mirrored, pairs that followed
// no warp, or what vessa_no_pairs_reason says.
std::string vessa_unmatched_reason(const VessaMatcher& matcher, const std::vector<VessaSpotPoint>& master,
                                   const std::vector<VessaSpotPoint>& member, const std::string& masterName,
                                   const std::string& memberName);
