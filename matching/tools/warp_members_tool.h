// The Warp Member tool ("Warp Member...", 6046): studies the warping of one
// member of a gel-level experiment step by step, each step timed: the
// control points, a distortion mesh from the member's matches, a thin-plate
// spline from the control points with its mesh, the warped images, the
// warped gel spots, and the match of the warped gel spots against the
// master beside the member's own. It draws the meshes, the control points
// and the comparison of the two matches over the experiment's windows. The
// warped images and gel spots it makes are new workset items.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "matching/tools/gel_tool_windows.h"
#include "panels/panel_base.h"
#include "window/windows/panel_event.h"

class DistortionMesh;
class Gvrwin;
class MatchSet;
class MeshWarp;
class SpotMatchListManager;
class ThinPlateSpline;
class Wsitem;
struct CommandRecord;

constexpr int32_t kCmdWarpMember = 6046;
constexpr int kWarpMemberHelpTopic = 65100;

// The tool's controls.
enum : int32_t {
  WMP_MEMBERS_GROUP = 101,
  WMP_MASTER_LABEL = 102,
  WMP_MASTER_NAME = 103,
  WMP_MEMBER_LABEL = 104,
  WMP_MEMBER_NAME = 105,
  WMP_MEMBER_PICK = 106,
  WMP_WARPING_GROUP = 107,
  WMP_SETTINGS_LABEL = 108,
  WMP_SETTINGS_NAME = 109,
  WMP_SETTINGS_PICK = 110,
  WMP_DEFAULT_LABEL = 111,
  WMP_DEFAULT_COUNT = 112,
  WMP_WARPED_LABEL = 113,
  WMP_WARPED_COUNT = 114,
  WMP_FILTER_LABEL = 115,
  WMP_FILTER_COUNT = 116,
  WMP_SHOW_CONTROL_POINTS = 117,
  WMP_UPDATE_OVERLAYS = 118,
  WMP_MESH_X_LABEL = 119,
  WMP_MESH_COLUMNS = 120,
  WMP_MESH_Y_LABEL = 121,
  WMP_MESH_ROWS = 122,
  WMP_DISTORTION_MESH = 123,
  WMP_MESH_TIME_LABEL = 124,
  WMP_MESH_TIME = 125,
  WMP_SHOW_MATCH_MESH = 126,
  WMP_MATCH_WARPED = 127,
  WMP_MATCH_TIME_LABEL = 128,
  WMP_MATCH_TIME = 129,
  WMP_SHOW_COMPARISON = 130,
  WMP_CALCULATE_TPS = 131,
  WMP_SPLINE_TIME_LABEL = 132,
  WMP_SPLINE_TIME = 133,
  WMP_SHOW_SPLINE_MESH = 134,
  WMP_WARP_IMAGE = 135,
  WMP_IMAGE_TIME_LABEL = 136,
  WMP_IMAGE_TIME = 137,
  WMP_WARP_GSP = 138,
  WMP_SPOTS_TIME_LABEL = 139,
  WMP_SPOTS_TIME = 140,
  WMP_CLOSE = 142,
  WMP_HELP = 143,
};
// The members rows are the tool panels' own (GTP_MEMBERS_GROUP ... GTP_MEMBER_PICK).
static_assert(int32_t(WMP_MEMBERS_GROUP) == GTP_MEMBERS_GROUP && int32_t(WMP_MEMBER_PICK) == GTP_MEMBER_PICK);

// Text sizes (characters, the terminator not counted).
constexpr int kWmpNameChars = 40;
constexpr int kWmpCountChars = 5;
constexpr int kWmpMeshChars = 4;
constexpr int kWmpTimeChars = 12;
// The mesh a tool starts with.
constexpr int kWmpMeshDefault = 10;

// What the comparison of the member's match and the warped match counts.
struct WarpMatchComparison {
  int onlyDefault = 0;
  int onlyWarped = 0;
  int different = 0;
};

class WarpMembersPanel : public GelToolPanel {
 public:
  WarpMembersPanel(MatchSet* experiment, int member);
  ~WarpMembersPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The buttons' work, also for tests.
  void mSelectControlPoints();
  void mMakeMatchMesh();
  void mCalculateSpline();
  void mWarpImage();
  void mWarpGelSpots();
  void mMatchWarped();
  void mChooseMember();
  void mChooseSettings();
  void mSetMeshSize(int columns, int rows);
  // The comparison of the member's master list and the private warped
  // match (zero without the warped match).
  WarpMatchComparison mCompare() const;

  const std::string& mSettingsName() const { return m_settingsName; }
  int32_t mDefaultMatches() const { return m_defaultMatches; }
  int32_t mWarpedMatches() const { return m_warpedMatches; }
  const std::vector<int>& mControlPoints() const { return m_controlPoints; }
  int mMeshColumns() const { return m_meshColumns; }
  int mMeshRows() const { return m_meshRows; }
  const ThinPlateSpline* mSpline() const { return m_spline.get(); }
  const DistortionMesh* mSplineSourceMesh() const { return m_splineSource.get(); }
  const DistortionMesh* mSplineTargetMesh() const { return m_splineTarget.get(); }
  const DistortionMesh* mMatchSourceMesh() const { return m_matchSource.get(); }
  const DistortionMesh* mMatchTargetMesh() const { return m_matchTarget.get(); }
  const MeshWarp* mMeshWarp() const { return m_meshWarp.get(); }
  Wsitem* mWarpedSpotsItem() const { return m_warpedSpots; }
  const std::vector<Wsitem*>& mWarpedImages() const { return m_warpedImages; }
  SpotMatchListManager* mPrivateLists() const { return m_privateLists.get(); }
  // Match mesh, warped match, spline, image warp, spot warp.
  int32_t mTime(int index) const { return m_times[index]; }

  // A warped item the tool made goes (the user closed it): forgotten.
  void mForgetWarpedItem(Wsitem* item);

  // A click at an image point of the studied member: its nearest valid
  // spot, that spot's master partner and its partner in the warped match
  // are marked (-1 where there is none).
  void mClickAt(const CRealPoint& point);
  int mClickedSpot() const { return m_clickedSpot; }
  int mClickedMasterSpot() const { return m_clickedMaster; }
  int mClickedWarpedSpot() const { return m_clickedWarped; }


 private:
  void mArrangeWindows();
  void mBuildSplineMeshes();
  void mDrawOn(Gvrwin* window, vgc* g) override;
  void mOnClick(Gvrwin* window, const CRealPoint& at) override;
  void mWatch(Wsitem* item);

  std::string m_settingsName;
  int32_t m_defaultMatches = 0, m_warpedMatches = 0;
  std::vector<int> m_controlPoints;
  int m_meshColumns = kWmpMeshDefault, m_meshRows = kWmpMeshDefault;
  bool m_showControlPoints = true, m_showMatchMesh = true, m_showComparison = true, m_showSplineMesh = true;
  std::unique_ptr<MeshWarp> m_meshWarp;
  std::unique_ptr<ThinPlateSpline> m_spline;
  std::unique_ptr<DistortionMesh> m_splineSource, m_splineTarget;
  std::unique_ptr<DistortionMesh> m_matchSource, m_matchTarget;
  std::unique_ptr<SpotMatchListManager> m_privateLists;
  Wsitem* m_warpedSpots = nullptr;
  std::vector<Wsitem*> m_warpedImages;
  int32_t m_times[5] = {};
  int m_clickedSpot = -1, m_clickedMaster = -1, m_clickedWarped = -1;

  char m_settingsText[kWmpNameChars + 1] = "";
  char m_countText[3][kWmpCountChars + 1] = {"0", "0", "0"};
  char m_meshText[2][kWmpMeshChars + 1] = {"10", "10"};
  char m_timeText[5][kWmpTimeChars + 1] = {"0", "0", "0", "0", "0"};
};

// Command 6046: the tool on the member of the context's gel spots; -1
// without an experiment and gel spots, and in a higher-level experiment.
int cmd_warp_member(CommandRecord* record);
void warp_members_install_commands();
