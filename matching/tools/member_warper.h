// Warps a member gel onto the master: control points from the member's
// matches, a thin-plate spline from member to master positions sampled on a
// 10 x 10 distortion mesh, and the mesh warp applied to the member's images
// and gel spots.
#pragma once
#include <memory>
#include <string>
#include <vector>

class DistortionMesh;
class GelImage;
class GelSpots;
class MatchSet;
class MeshWarp;
class ThinPlateSpline;
class Wsitem;
struct PlacementDesc;

// The mesh: nodes per side, and the cells per side of the control point
// selection with the most control points a cell gives.
constexpr int kWarpMeshNodes = 10;
constexpr int kWarpCells = 10;
constexpr int kWarpPointsPerCell = 3;
// The fewest control points a warp is built from.
constexpr int kWarpMinControlPoints = 10;
// Step totals of the warping progress: a full warp with images, one of the
// gel spots alone, and a warp for matching.
constexpr int kWarpStepsWithImages = 5;
constexpr int kWarpStepsSpotsOnly = 4;
constexpr int kWarpStepsForMatching = 5;

class MemberWarper {
 public:
  explicit MemberWarper(MatchSet* experiment);
  MemberWarper(const MemberWarper&) = delete;
  MemberWarper& operator=(const MemberWarper&) = delete;
  ~MemberWarper();

  // True when at least 10 control points were found.
  bool mSelectControlPoints(int member);
  // Leaves no spline when the control points do not determine one.
  void mBuildSpline(int member);
  void mBuildMesh(int member);
  void mWarpImages(int member, Wsitem* targetScan, Wsitem* targetImage);
  void mWarpSpots(Wsitem* gelSpotsItem);
  // The whole warp with progress; true on success. Every failure but a
  // cancel is shown at the placement.
  bool mWarpMember(int member, const PlacementDesc* placement, Wsitem* targetSpots, Wsitem* targetImage,
                   Wsitem* targetScan);
  // Warped gel spots for matching: the given item, or a clone the caller
  // owns; null when the member cannot be warped (nothing is shown). A
  // cancel passes on as CTLCanceledException.
  Wsitem* mWarpForMatching(int member, const PlacementDesc* placement, Wsitem* targetSpots);

  // What the steps built, for the tools that show them.
  const std::vector<int>& mControlPoints() const { return m_controlPoints; }
  const ThinPlateSpline* mSpline() const { return m_spline.get(); }
  const DistortionMesh* mSourceMesh() const { return m_sourceMesh.get(); }
  const DistortionMesh* mTargetMesh() const { return m_targetMesh.get(); }
  const MeshWarp* mMeshWarp() const { return m_meshWarp.get(); }

 private:
  // The mesh warp's tables for moving points, built for the member's image
  // size when no image warp built them; false when they cannot be.
  bool mPrepareSpotMapping(int member);
  void mWarpGelImage(GelImage* source, GelImage* target);

  MatchSet* m_experiment = nullptr;
  std::vector<int> m_controlPoints;
  std::unique_ptr<MeshWarp> m_meshWarp;
  std::unique_ptr<ThinPlateSpline> m_spline;
  std::unique_ptr<DistortionMesh> m_sourceMesh;
  std::unique_ptr<DistortionMesh> m_targetMesh;
};

// Moves every spot through the mesh warp, unrounded, in the pixels of the
// mesh's image, and orders the spots again; false (the spots partly moved)
// when the warp has no tables for a position.
bool warp_move_spots(const MeshWarp& warp, const DistortionMesh& mesh, GelSpots* gs);
// The solved spline from the member positions of the control points to
// their master partners; null when they determine none (the reason in why).
std::unique_ptr<ThinPlateSpline> warp_control_spline(const MatchSet* experiment, int member,
                                                     const std::vector<int>& controlPoints, std::string* why);

// Closes and deletes a warping progress panel left open (the program's
// fresh start, and the tests').
void member_warp_progress_reset();
