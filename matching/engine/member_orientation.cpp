/*
 * Explains a run without pairs by trying the member's spots in other orientations. Given enough
 * spots, vessa_unmatched_reason has vessa_find_member_orientation undo one orientation after
 * another and run a whole matcher on each result, then puts the first that gives a consistent warp
 * into words. The functions share no state, and the spots passed in are left as they are.
 */
#include "matching/engine/member_orientation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "matching/engine/spot_csv.h"

namespace {

// The orientations the search tries, in the order a scan is likeliest to be
// wrong.
constexpr std::array<VessaOrientation, 7> kVoTried = {
    VessaOrientation::kTurned180,          VessaOrientation::kMirroredLeftRight, VessaOrientation::kMirroredTopBottom,
    VessaOrientation::kTurned90,           VessaOrientation::kTurned270,         VessaOrientation::kMirroredMainDiagonal,
    VessaOrientation::kMirroredOtherDiagonal,
};

const char* vo_words(VessaOrientation how) {
  switch (how) {
    case VessaOrientation::kTurned90: return "turned 90 degrees clockwise";
    case VessaOrientation::kTurned180: return "turned 180 degrees";
    case VessaOrientation::kTurned270: return "turned 90 degrees counter-clockwise";
    case VessaOrientation::kMirroredLeftRight: return "mirrored left to right";
    case VessaOrientation::kMirroredTopBottom: return "mirrored top to bottom";
    case VessaOrientation::kMirroredMainDiagonal: return "mirrored across the diagonal from top left to bottom right";
    case VessaOrientation::kMirroredOtherDiagonal: return "mirrored across the diagonal from top right to bottom left";
    default: return "as it lies";
  }
}

}  // namespace

std::vector<VessaSpotPoint> vessa_orientation_undone(const std::vector<VessaSpotPoint>& member, VessaOrientation how) {
  // Only x and y of the copy change, so spot i of the result is still spot i of the member, with
  // its other fields.
  std::vector<VessaSpotPoint> out = member;
  if (member.empty()) return out;
  float x0 = std::numeric_limits<float>::max(), y0 = x0;
  for (const VessaSpotPoint& p : member) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
  // The inverse of each orientation on positions from the box's corner; the
  // result is moved back to that corner.
  for (VessaSpotPoint& p : out) {
    const float x = p.x - x0, y = p.y - y0;
    switch (how) {
      // The clockwise turn sent (x, y) to (height - y, x), which this reverses up to a shift.
      // Spots (2, 0) and (0, 4) become (0, -2) and (4, 0), and the final shift makes them (0, 0)
      // and (4, 2).
      case VessaOrientation::kTurned90: p.x = y, p.y = -x; break;
      case VessaOrientation::kTurned180: p.x = -x, p.y = -y; break;
      case VessaOrientation::kTurned270: p.x = -y, p.y = x; break;
      // The mirrors, like the half turn, are their own inverses; only the quarter turns need each
      // other's formula.
      case VessaOrientation::kMirroredLeftRight: p.x = -x, p.y = y; break;
      case VessaOrientation::kMirroredTopBottom: p.x = x, p.y = -y; break;
      case VessaOrientation::kMirroredMainDiagonal: p.x = y, p.y = x; break;
      case VessaOrientation::kMirroredOtherDiagonal: p.x = -y, p.y = -x; break;
      default: p.x = x, p.y = y; break;
    }
  }
  float u0 = std::numeric_limits<float>::max(), v0 = u0;
  for (const VessaSpotPoint& p : out) u0 = std::min(u0, p.x), v0 = std::min(v0, p.y);
  // The formulas leave negative coordinates; subtracting their minimum brings the spots back to
  // the corner of the member's box.
  for (VessaSpotPoint& p : out) p.x += x0 - u0, p.y += y0 - v0;
  return out;
}

VessaOrientation vessa_find_member_orientation(const std::vector<VessaSpotPoint>& master,
                                               const std::vector<VessaSpotPoint>& member) {
  for (VessaOrientation how : kVoTried) {
    // A new matcher for each orientation keeps the pairs of one try out of the next. When none
    // fits, this costs seven full runs.
    VessaMatcher matcher;
    matcher.mSetMasterSpots(master);
    matcher.mSetMemberSpots(vessa_orientation_undone(member, how));
    matcher.mRun(nullptr);
    matcher.mRunWarpRepair();
    const WarpJudgement& j = matcher.mWarpJudgement();
    // Pairs alone do not settle it: the warp must also have been judged and found consistent, so
    // an unjudged one counts as no match.
    if (matcher.mGetMatchCount() > 0 && j.judged && j.consistent) return how;
  }
  return VessaOrientation::kUnknown;
}

std::string vessa_no_warp_reason(VessaOrientation found, const std::string& masterName, const std::string& memberName) {
  if (found == VessaOrientation::kUnknown || found == VessaOrientation::kAsIs)
    return kVessaNoWarp + std::string("the spots of ") + memberName + " follow no warp of those of " + masterName +
           " in any orientation; no pairs";
  return kVessaNoWarp + std::string("the spots of ") + memberName + " match those of " + masterName + " only as if the gel were " +
         vo_words(found) + "; turn or mirror its image back and match again; no pairs";
}

std::string vessa_unmatched_reason(const VessaMatcher& matcher, const std::vector<VessaSpotPoint>& master,
                                   const std::vector<VessaSpotPoint>& member, const std::string& masterName,
                                   const std::string& memberName) {
  if (matcher.mGetMatchCount() > 0) return {};
  // The smaller set decides, since each pair needs a spot from both sides. Below the limit the
  // costly search is skipped and found stays kUnknown.
  const bool judged = std::min(master.size(), member.size()) >= static_cast<size_t>(kWarpJudgedSpots);
  const VessaOrientation found = judged ? vessa_find_member_orientation(master, member) : VessaOrientation::kUnknown;
  const WarpJudgement& j = matcher.mWarpJudgement();
  // When no orientation was found, an inconsistent warp in the matcher's own run is still reported
  // as no warp; the remaining cases go to vessa_no_pairs_reason.
  if (found != VessaOrientation::kUnknown || (j.judged && !j.consistent))
    return vessa_no_warp_reason(found, masterName, memberName);
  return vessa_no_pairs_reason(matcher, masterName, memberName);
}
