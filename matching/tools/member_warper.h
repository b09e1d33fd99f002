// Warps a member gel onto the master: control points from the member's
// matches, a thin-plate spline from member to master positions sampled on a
// 10 x 10 distortion mesh, and the mesh warp applied to the member's images
// and gel spots.
#pragma once
#include <memory>
#include <vector>

class MatchSet;
class Wsitem;
struct PlacementDesc;

class MemberWarper {
 public:
  explicit MemberWarper(MatchSet* experiment);
  MemberWarper(const MemberWarper&) = delete;
  MemberWarper& operator=(const MemberWarper&) = delete;
  ~MemberWarper();

  // True when at least 10 control points were found.
  bool mSelectControlPoints(int member);
  void mBuildSpline(int member);
  void mBuildMesh(int member);
  void mWarpImages(int member, Wsitem* targetScan, Wsitem* targetImage);
  void mWarpSpots(Wsitem* gelSpotsItem);
  // The whole warp with progress; true on success.
  bool mWarpMember(int member, const PlacementDesc* placement, Wsitem* targetSpots, Wsitem* targetImage,
                   Wsitem* targetScan);
  // Warped gel spots for matching: the given item, or a clone the caller
  // owns; null when the member has too few matches.
  Wsitem* mWarpForMatching(int member, const PlacementDesc* placement, Wsitem* targetSpots);

 private:
  MatchSet* m_experiment = nullptr;
  Wsitem* m_experimentItem = nullptr;
  std::vector<int> m_controlPoints;
};
