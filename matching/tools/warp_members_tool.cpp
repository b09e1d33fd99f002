/*
 * Runs a panel that tries out the warping of one experiment member against the master, member 0,
 * one button per step. The steps feed each other: the control points give a spline, the spline
 * gives a pair of meshes, warping the images fills the mesh tables, the tables move a copy of the
 * gel spots, and that copy is matched against the master. The panel keeps these results between
 * clicks, and its drawing and click handlers read them for the overlays. Items put into the
 * workset are only watched, so the user may close them at any time while the panel lives on.
 */
#include "matching/tools/warp_members_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gsp_item.h"
#include "detection/spot_display_tools.h"
#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/match_position_mapper.h"
#include "matching/tools/member_warper.h"
#include "matching/tools/vessa_match_driver.h"
#include "matching/tools/vessa_match_panel.h"
#include "matching/tools/vessa_match_settings.h"
#include "matching/tools/warped_member_items.h"
#include "numerics/thin_plate_spline.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "viewing/distortion_mesh.h"
#include "viewing/mesh_warp.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// An experiment with a master, loaded (CTX_MASTER_SET | CTX_MSET_LOADED).
constexpr uint32_t kWmpContext = CTX_MASTER_SET | CTX_MSET_LOADED;  // 257
static_assert(kWmpContext == 257);

constexpr const char* kWmpTitle = "Warp Member Tool";
constexpr const char* kWmpHigherLevel = "Warp Member Tool is not valid\nin higher level Experiments.";
constexpr const char* kWmpReplaceMatches = "Replace the matches of member '%s'?";
// Shown under the question of mMatchWarped, which asks only when the member has at least one
// manual match or landmark.
constexpr const char* kWmpReplaceDetail =
    "The member's manual matches and landmarks are kept; its other matches are replaced.";
constexpr const char* kWmpTimeLabel = "Calculation time in ms: ";

// The clones of the member's items: data copied, and the warped kinds.
constexpr int kWmpCloneWithData = 2;
// The match mesh has a node in each cell; the spline mesh runs edge to edge.
constexpr bool kWmpMatchMeshCells = true;
constexpr bool kWmpSplineMeshCells = false;
// The five stopwatches.
enum : int { kWmpTimeMatchMesh = 0, kWmpTimeWarpedMatch = 1, kWmpTimeSpline = 2, kWmpTimeImage = 3, kWmpTimeSpots = 4 };
// Sizes of the labels, the counters and the buttons.
constexpr int32_t kWmpLabelGroup = 1;
constexpr int32_t kWmpButtonGroup = 2;
constexpr int32_t kWmpValueGroup = 3;
constexpr int kWmpVisibleName = 24;
// The one experiment window row of the tool: master, source member, member.
constexpr int kWmpWindowRows = 1;
constexpr int kWmpWindowColumns = 3;
constexpr int kWmpClaimMode = 0;

// Drawing: palette colours and symbol kinds of the gel spots drawing.
constexpr int kWmpControlColour = 224;
constexpr int kWmpOnlyWarpedColour = 225;
constexpr int kWmpOnlyDefaultColour = 220;
// The same colour as the control points; the shapes tell them apart, since control points are
// ellipses and differing matches are squares and triangles.
constexpr int kWmpDiffColour = 224;
constexpr const char* kWmpOnlyDefaultText = "Matches only in default match: %d";
constexpr const char* kWmpOnlyWarpedText = "Matches only in warped match: %d";
constexpr const char* kWmpDiffText = "Diff (square = default, triangle = warped): %d";

// Starts timing when constructed. The steps create it after their first guards, so a call that
// returns there leaves the previously shown time unchanged.
class Stopwatch {
 public:
  Stopwatch() { tm_stopwatch_start(&m_seconds, &m_ms); }
  int32_t mElapsed() const { return int32_t(tm_stopwatch_ms(&m_seconds, &m_ms)); }

 private:
  long m_seconds = 0, m_ms = 0;
};

// The watch on the warped items the tool made.
void wmp_watch(int notice, Wsitem* item, void* user) {
  // The user pointer is the panel that mWatch passed with the claim; notices other than
  // destruction are ignored.
  if (notice == WS_EVENT_DESTROYED && user) static_cast<WarpMembersPanel*>(user)->mForgetWarpedItem(item);
}

}  // namespace

// The claim is identified by the callback together with this panel, so a release must pass the
// same pair. The destructor does that for the items still remembered, which keeps the callback
// from reaching a dead panel.
void WarpMembersPanel::mWatch(Wsitem* item) {
  if (item) item->mAddClaim(&wmp_watch, this, WS_CLAIM_WATCH, kWmpTitle);
}

// Called from the destroy notice, so the pointer is only compared and removed here, never
// followed. An item that the panel does not hold changes nothing but the refreshed controls.
void WarpMembersPanel::mForgetWarpedItem(Wsitem* item) {
  if (item == m_warpedSpots) {
    m_warpedSpots = nullptr;
    // The private lists are looked up by the id of the warped gel spots, so they have no use once
    // those spots are gone.
    m_privateLists.reset();
  }
  m_warpedImages.erase(std::remove(m_warpedImages.begin(), m_warpedImages.end(), item), m_warpedImages.end());
  // The notice can come while the panel has no open window, so the controls are refreshed only
  // when there is one.
  if (mGetRecord() && panel_is_open(mGetRecord())) mUpdateControls();
}

WarpMembersPanel::WarpMembersPanel(MatchSet* experiment, int member)
    : GelToolPanel(experiment, member), m_settingsName(vessa_default_settings_name()) {}

WarpMembersPanel::~WarpMembersPanel() {
  // The windows are put back first, while the experiment's items and the panel's own state are all
  // still in place.
  m_windows.mRestore();
  // The warped items stay in the workset; only the watches go.
  if (m_warpedSpots) m_warpedSpots->mReleaseClaim(&wmp_watch, this);
  // Items closed earlier have already left this list through mForgetWarpedItem, so each pointer
  // here still has a claim to release.
  for (Wsitem* item : m_warpedImages) item->mReleaseClaim(&wmp_watch, this);
  m_meshWarp.reset();
  m_spline.reset();
  m_splineSource.reset();
  m_splineTarget.reset();
  m_matchSource.reset();
  m_matchTarget.reset();
  m_privateLists.reset();
  mDetachItem();
}

void WarpMembersPanel::mBuildControls() {
  PanelBuilder b(this);
  // Adds the master and member rows shared by the gel tool panels. Their control numbers, 101 to
  // 106, are held equal to this tool's by a static_assert in the header.
  mAddMemberRows(b, kWmpTitle, kWmpLabelGroup, kWmpValueGroup, kWmpVisibleName);
  b.mAddRuledLabel(WMP_WARPING_GROUP, ROW_NEW, "Warping");
  b.mAddValueLabel(WMP_FILTER_LABEL, ROW_NEW, "Filter count:", kWmpLabelGroup);
  b.mAddValueLabel(WMP_FILTER_COUNT, ROW_SAME, m_countText[2], kWmpValueGroup);
  b.mAddCheckBox(WMP_SHOW_CONTROL_POINTS, ROW_SAME, "Display", 0);
  b.mAddValueLabel(WMP_MESH_X_LABEL, ROW_NEW, "Mesh size: x = ", kWmpLabelGroup);
  b.mAddTextInput(WMP_MESH_COLUMNS, ROW_SAME, m_meshText[0], int(sizeof m_meshText[0]), kWmpMeshChars);
  b.mAddLabel(WMP_MESH_Y_LABEL, ROW_SAME, "  y = ");
  b.mAddTextInput(WMP_MESH_ROWS, ROW_SAME, m_meshText[1], int(sizeof m_meshText[1]), kWmpMeshChars);
  b.mAddValueLabel(WMP_SETTINGS_LABEL, ROW_NEW, "Match Settings", kWmpLabelGroup);
  b.mAddComboField(WMP_SETTINGS_NAME, WMP_SETTINGS_PICK, ROW_SAME, m_settingsText, int(sizeof m_settingsText),
                   kWmpVisibleName);
  b.mAddValueLabel(WMP_DEFAULT_LABEL, ROW_NEW, "Default Matches:", kWmpLabelGroup);
  b.mAddValueLabel(WMP_DEFAULT_COUNT, ROW_SAME, m_countText[0], kWmpValueGroup);
  b.mAddValueLabel(WMP_WARPED_LABEL, ROW_SAME, "Warped Matches:", kWmpLabelGroup);
  b.mAddValueLabel(WMP_WARPED_COUNT, ROW_SAME, m_countText[1], kWmpValueGroup);
  // One entry per timed step, in the order of the rows on the panel. The index picks the time text
  // and follows the kWmpTime constants, not the row order: Calculate TPS is the second row but
  // uses index 2.
  const struct {
    int32_t button, label, time, display;
    const char* text;
    int index;
  } steps[] = {
      {WMP_DISTORTION_MESH, WMP_MESH_TIME_LABEL, WMP_MESH_TIME, WMP_SHOW_MATCH_MESH, "Distortion Mesh", kWmpTimeMatchMesh},
      {WMP_CALCULATE_TPS, WMP_SPLINE_TIME_LABEL, WMP_SPLINE_TIME, WMP_SHOW_SPLINE_MESH, "Calculate TPS", kWmpTimeSpline},
      {WMP_WARP_IMAGE, WMP_IMAGE_TIME_LABEL, WMP_IMAGE_TIME, 0, "Warp Image", kWmpTimeImage},
      {WMP_WARP_GSP, WMP_SPOTS_TIME_LABEL, WMP_SPOTS_TIME, 0, "Warp GSP", kWmpTimeSpots},
      {WMP_MATCH_WARPED, WMP_MATCH_TIME_LABEL, WMP_MATCH_TIME, WMP_SHOW_COMPARISON, "Match Warped",
       kWmpTimeWarpedMatch},
  };
  for (const auto& s : steps) {
    b.mAddButton(s.button, ROW_NEW, s.text, kWmpButtonGroup);
    b.mAddValueLabel(s.label, ROW_SAME, kWmpTimeLabel, kWmpLabelGroup);
    b.mAddValueLabel(s.time, ROW_SAME, m_timeText[s.index], kWmpValueGroup);
    // A display number of 0 means the step has no overlay to switch; Warp Image and Warp GSP make
    // workset items instead.
    if (s.display) b.mAddCheckBox(s.display, ROW_SAME, "Display", 0);
  }
  b.mAddButton(WMP_CLOSE, ROW_NEW, "Close", kWmpButtonGroup);
  b.mAddButton(WMP_UPDATE_OVERLAYS, ROW_SAME, "Update Overlays", kWmpButtonGroup);
  b.mAddHelpButton(WMP_HELP, ROW_SAME, kWmpButtonGroup, 0);
  mSetCancelControl(WMP_CLOSE);
}

void WarpMembersPanel::mAfterOpen() {
  // The control points are chosen before the controls are refreshed, so that the filter count
  // shows their number and not 0.
  mSelectControlPoints();
  mArrangeWindows();
  mUpdateControls();
}

void WarpMembersPanel::mArrangeWindows() {
  if (!m_experiment) return;
  // Prefers the alternate image of a member's gel spots and falls back to the spots themselves.
  // The result is null when the member has no gel spots item.
  auto shown = [this](int member) -> Wsitem* {
    Wsitem* spots = m_experiment->mGetMemberGspItem(member);
    Wsitem* image = spots ? ws_alternate_image(spots) : nullptr;
    return image ? image : spots;
  };
  // The order gives the columns from master to studied member. The master is shown by its gel
  // spots item, the other two by their image where there is one.
  std::vector<Wsitem*> items{m_experiment->mGetMemberGspItem(0), shown(m_sourceMember), shown(m_member)};
  m_windows.mArrange(m_experiment, kWmpWindowRows, kWmpWindowColumns, items, kWmpClaimMode);
}

// Fills the text buffers from the state first and then copies them to the controls. The buffers
// are filled even with no open panel, because mBuildControls hands the same buffers to the new
// controls.
void WarpMembersPanel::mUpdateControls() {
  gel_tool_copy(m_masterText, sizeof m_masterText, m_experiment ? m_experiment->mGetMemberName(0) : "");
  gel_tool_copy(m_memberText, sizeof m_memberText, m_experiment ? m_experiment->mGetMemberName(m_member) : "");
  gel_tool_copy(m_settingsText, sizeof m_settingsText, m_settingsName);
  std::snprintf(m_countText[0], sizeof m_countText[0], "%d", m_defaultMatches);
  std::snprintf(m_countText[1], sizeof m_countText[1], "%d", m_warpedMatches);
  std::snprintf(m_countText[2], sizeof m_countText[2], "%d", int(m_controlPoints.size()));
  std::snprintf(m_meshText[0], sizeof m_meshText[0], "%d", m_meshColumns);
  std::snprintf(m_meshText[1], sizeof m_meshText[1], "%d", m_meshRows);
  for (int i = 0; i < 5; ++i) std::snprintf(m_timeText[i], sizeof m_timeText[i], "%d", m_times[i]);
  pnl* record = mGetRecord();
  if (!record || !panel_is_open(record)) return;
  mShowText(WMP_MASTER_NAME, m_masterText);
  mShowText(WMP_MEMBER_NAME, m_memberText);
  mShowText(WMP_SETTINGS_NAME, m_settingsText);
  mShowText(WMP_DEFAULT_COUNT, m_countText[0]);
  mShowText(WMP_WARPED_COUNT, m_countText[1]);
  mShowText(WMP_FILTER_COUNT, m_countText[2]);
  // Must stay in the order of the kWmpTime constants, because the loop uses one index for both the
  // control and its text: index 1 is the warped match, not the spline.
  const int32_t times[] = {WMP_MESH_TIME, WMP_MATCH_TIME, WMP_SPLINE_TIME, WMP_IMAGE_TIME, WMP_SPOTS_TIME};
  for (int i = 0; i < 5; ++i) mShowText(times[i], m_timeText[i]);
  mSetChecked(WMP_SHOW_CONTROL_POINTS, m_showControlPoints);
  mSetChecked(WMP_SHOW_MATCH_MESH, m_showMatchMesh);
  mSetChecked(WMP_SHOW_SPLINE_MESH, m_showSplineMesh);
  mSetChecked(WMP_SHOW_COMPARISON, m_showComparison);
  // These three lines enforce the order of the steps: the images need a spline, the gel spots need
  // the tables that warping the images sets up, and the last match needs warped gel spots.
  mEnableControl(WMP_WARP_IMAGE, m_spline != nullptr);
  mEnableControl(WMP_WARP_GSP, m_meshWarp != nullptr);
  mEnableControl(WMP_MATCH_WARPED, m_warpedSpots != nullptr);
}

// The warper lives only for this call and its choice is copied. The numbers are spot numbers of
// the member, which is how mDrawOn marks them and how the spline step takes them.
void WarpMembersPanel::mSelectControlPoints() {
  MemberWarper warper(m_experiment);
  warper.mSelectControlPoints(m_member);
  m_controlPoints = warper.mControlPoints();
}

// Builds a regular grid over the master and maps each node to the member through the member's
// existing matches. No spline is involved, so this step works without the others.
void WarpMembersPanel::mMakeMatchMesh() {
  if (!m_experiment) return;
  Wsitem* masterItem = m_experiment->mGetMemberGspItem(0);
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  GelSpots* member = m_experiment->mGetMemberGelSpots(m_member);
  SpotMatchList* list = m_experiment->mGetMasterMatchList(m_member);
  if (!masterItem || !master || !member || !list) return;
  Stopwatch watch;
  try {
    // A is the master and B the member, so mMapAToB takes a master position to the matching member
    // position.
    MatchPositionMapper mapper(master, member, list);
    // Both meshes are built in locals and stored together at the end. A node that cannot be
    // placed, or an exception, therefore leaves the previous pair and its time as they were.
    auto source = std::make_unique<DistortionMesh>(masterItem, m_meshRows, m_meshColumns);
    auto target = std::make_unique<DistortionMesh>(masterItem, m_meshRows, m_meshColumns);
    source->mMakeRegularGrid(kWmpMatchMeshCells);
    // With the starting size of 10 by 10, this maps 100 nodes.
    for (int r = 0; r < m_meshRows; ++r)
      for (int c = 0; c < m_meshColumns; ++c) {
        const CRealPoint p = source->mGetNode(r, c);
        float x = 0, y = 0;
        // Fewer than four pairs place no node: no mesh rather than one at
        // the origin.
        if (!mapper.mMapAToB(p.m_x, p.m_y, &x, &y)) return;
        target->mSetNode(r, c, CRealPoint(x, y));
      }
    m_matchSource = std::move(source);
    m_matchTarget = std::move(target);
  } catch (const CTLException& e) {
    dbg_printf("warp member tool: no match mesh: %s\n", e.text());
    return;
  }
  m_times[kWmpTimeMatchMesh] = watch.mElapsed();
  mUpdateControls();
}

void WarpMembersPanel::mCalculateSpline() {
  // Member 0 is the master, the reference that others are warped to, so the step needs a member
  // number of 1 or more, a match list and both sets of gel spots.
  if (!m_experiment || m_member < 1 || !m_experiment->mGetMasterMatchList(m_member) ||
      !m_experiment->mGetMemberGelSpots(m_member) || !m_experiment->mGetMemberGelSpots(0))
    return;
  Stopwatch watch;
  std::string why;
  // Replaces the old spline even on failure. A null result then closes the Warp Image button
  // through mUpdateControls.
  m_spline = warp_control_spline(m_experiment, m_member, m_controlPoints, &why);
  if (!m_spline) {
    const PlacementDesc at = gel_tool_placement(this);
    alert_show(("Unable to warp member\n" + m_experiment->mGetMemberImageName(m_member)).c_str(),
               why.empty() ? "Not enough matches found" : why.c_str(), &at);
  }
  // Runs after a failure too: with no spline it drops the old meshes and tables, so nothing from
  // an earlier spline is used or drawn.
  mBuildSplineMeshes();
  m_times[kWmpTimeSpline] = watch.mElapsed();
  mUpdateControls();
}

// The source is a regular grid over the master and the target holds the same nodes moved by the
// spline. The mesh tables are dropped as well, which disables Warp GSP until Warp Image has run
// again.
void WarpMembersPanel::mBuildSplineMeshes() {
  m_splineSource.reset();
  m_splineTarget.reset();
  // Tables made from other meshes would warp the old way.
  m_meshWarp.reset();
  Wsitem* masterItem = m_experiment ? m_experiment->mGetMemberGspItem(0) : nullptr;
  // The old meshes are already gone at this point, so without a spline or a master item the panel
  // is left with none.
  if (!m_spline || !masterItem) return;
  try {
    auto source = std::make_unique<DistortionMesh>(masterItem, m_meshRows, m_meshColumns);
    auto target = std::make_unique<DistortionMesh>(masterItem, m_meshRows, m_meshColumns);
    source->mMakeRegularGrid(kWmpSplineMeshCells);
    for (int r = 0; r < m_meshRows; ++r)
      for (int c = 0; c < m_meshColumns; ++c) {
        const CRealPoint p = source->mGetNode(r, c);
        double x = 0, y = 0;
        // The spline computes in double precision, while mesh nodes are stored as float.
        m_spline->mMap(p.m_x, p.m_y, x, y);
        target->mSetNode(r, c, CRealPoint(float(x), float(y)));
      }
    // Source and target are set together, so later steps find both or neither.
    m_splineSource = std::move(source);
    m_splineTarget = std::move(target);
  } catch (const CTLException& e) {
    dbg_printf("warp member tool: no spline mesh: %s\n", e.text());
  }
  // Also reached after an exception, because the previous meshes must disappear from the windows.
  mRedrawMembers();
}

void WarpMembersPanel::mSetMeshSize(int columns, int rows) {
  // Fewer than two nodes along an axis would enclose no mesh cell. A call with columns 1 and rows
  // 8 gives a mesh of 2 by 8.
  m_meshColumns = std::max(2, columns);
  m_meshRows = std::max(2, rows);
  // Only the spline's meshes follow; the match mesh keeps its size until
  // it is made again.
  mBuildSplineMeshes();
  mUpdateControls();
}

// Copies the member's scan and filtered image, warps into the copies, and leaves in m_meshWarp the
// tables that mWarpGelSpots needs. A missing source image is skipped.
void WarpMembersPanel::mWarpImage() {
  if (!m_experiment || !m_splineSource || !m_splineTarget) return;
  Stopwatch watch;
  const struct {
    Wsitem* item;
    int16_t subtype;
  } sources[] = {{m_experiment->mGetMemberScanItem(m_member), kWarpedScanSubtype},
                 {m_experiment->mGetMemberGimItem(m_member), kWarpedFilteredSubtype}};
  std::vector<std::unique_ptr<ImageAccess>> access;
  std::vector<Wsitem*> clones;
  try {
    // An existing object is reused; mBuildSplineMeshes has dropped it if the meshes changed since,
    // so it belongs to the present pair.
    if (!m_meshWarp) m_meshWarp = std::make_unique<MeshWarp>();
    for (const auto& s : sources) {
      if (!s.item) continue;
      // A scan is cloned with the warped subtype as its version argument, any other kind with its
      // own version. The subtype itself is set on both just below.
      Wsitem* clone = s.item->mType() == WS_KIND_SCAN ? s.item->mClone(kWmpCloneWithData, s.subtype)
                                                      : s.item->mClone(kWmpCloneWithData, s.item->mVersion());
      if (!clone) continue;
      clone->mSetSubtype(s.subtype);
      clone->mAttachToRoot(false);
      clone->mRunTypeHooks();
      clones.push_back(clone);
      // The accesses go in as pairs, original first and its copy second. The calls to mSetup
      // depend on this order: with both images, 0 and 1 are the scan pair, 2 and 3 the filtered
      // pair.
      access.push_back(std::make_unique<ImageAccess>(s.item));
      access.push_back(std::make_unique<ImageAccess>(clone));
    }
    // Two images give four accesses, one image gives two, and a member without images gives none.
    if (access.size() >= 4)
      m_meshWarp->mSetup(*m_splineSource, *m_splineTarget, access[0].get(), access[1].get(), access[2].get(),
                         access[3].get());
    else if (access.size() == 2)
      m_meshWarp->mSetup(*m_splineSource, *m_splineTarget, access[0].get(), access[1].get(), nullptr, nullptr);
    else {
      // A member of gel spots alone: the tables for moving points, over the
      // mesh's image.
      const CImageSize n = m_splineSource->mImage()->mPixelCounts();
      m_meshWarp->mSetupSize(*m_splineSource, *m_splineTarget, int(n.m_width), int(n.m_height));
    }
  } catch (const CTLException& e) {
    const PlacementDesc at = gel_tool_placement(this);
    alert_show("Unable to warp the member's images.", e.text(), &at);
  }
  // Ends the pixel access to originals and copies before the copies are redisplayed below.
  access.clear();
  m_times[kWmpTimeImage] = watch.mElapsed();
  for (Wsitem* c : clones) {
    c->mRedisplay();
    mWatch(c);
    m_warpedImages.push_back(c);
  }
  // Enables Warp GSP now that m_meshWarp exists.
  mUpdateControls();
}

void WarpMembersPanel::mWarpGelSpots() {
  Wsitem* spotsItem = m_experiment ? m_experiment->mGetMemberGspItem(m_member) : nullptr;
  // The tables object may exist without being filled, for example when its setup threw, so mReady
  // is asked as well.
  if (!spotsItem || !m_meshWarp || !m_meshWarp->mReady() || !m_splineSource) return;
  Stopwatch watch;
  // The copy is owned here until its spots have been moved, so the early returns below delete it
  // before it ever reaches the workset.
  std::unique_ptr<Wsitem> clone(spotsItem->mClone(kWmpCloneWithData, spotsItem->mVersion()));
  GelSpots* gs = clone ? clone->mGetGelSpots() : nullptr;
  if (!gs || !gs->xcrd || !gs->ycrd) return;
  clone->mSetSubtype(kWarpedSpotsSubtype);
  if (!warp_move_spots(*m_meshWarp, *m_splineSource, gs)) return;
  // Ownership ends here: from now on the item belongs to the workset, and the panel only keeps a
  // watched pointer.
  Wsitem* item = clone.release();
  item->mAttachToRoot(false);
  item->mRunTypeHooks();
  item->mRedisplay();
  // The previous warped gel spots stay in the workset, unwatched.
  if (m_warpedSpots) m_warpedSpots->mReleaseClaim(&wmp_watch, this);
  // The private match refers to the previous warped gel spots, so it cannot be compared with the
  // new ones; Match Warped has to run again.
  m_privateLists.reset();
  m_warpedSpots = item;
  mWatch(item);
  m_times[kWmpTimeSpots] = watch.mElapsed();
  mUpdateControls();
}

// Matches twice with one driver and the same settings: first the member itself, which updates the
// experiment, then the warped gel spots, whose lists stay private to the panel. The comparison
// needs both results.
void WarpMembersPanel::mMatchWarped() {
  if (!m_experiment || m_member < 1) return;
  // The member's own match is replaced: its manual matches and landmarks
  // stay, everything else goes, so the user is asked first.
  if (const SpotMatchList* list = m_experiment->mGetMasterMatchList(m_member)) {
    bool fixed = false;
    // Stops at the first manual match or landmark, since one is enough to require the question.
    for (int i = 0; i < list->mGetCount() && !fixed; ++i) fixed = list->mIsManualOrLandmark(i);
    if (fixed) {
      char question[256];
      std::snprintf(question, sizeof question, kWmpReplaceMatches, m_experiment->mGetMemberName(m_member).c_str());
      if (!vessa_match_panel_dialogs().mAskYesNo(question, kWmpReplaceDetail, this)) return;
    }
  }
  // Started after the question, so the time the user takes to answer is not counted.
  Stopwatch watch;
  VessaMatchDriver driver;
  driver.m_ownSettings = true;
  // When no settings load under this name, the driver keeps the values it was created with and
  // only takes on the name.
  if (!driver.m_settings.mLoadByName(m_settingsName)) driver.m_settings.m_name = m_settingsName;
  mBeginWait();
  driver.mMatchMemberSafe(m_experiment, m_member, true, false);
  // Reads the counts of the driver's latest run, so it must be called after each match and before
  // the next. A negative extension count adds nothing: 120 primary pairs with -1 give 120, with 15
  // they give 135.
  const auto pairs = [&driver] {
    const int32_t extension = driver.mGetExtensionPairCount();
    return driver.mGetPrimaryPairCount() + (extension > 0 ? extension : 0);
  };
  m_defaultMatches = pairs();
  GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  GelSpots* warped = m_warpedSpots ? m_warpedSpots->mGetGelSpots() : nullptr;
  if (master && warped) {
    // The result goes to the panel and not to the experiment, so the member's own list stays as
    // the first run left it.
    m_privateLists = driver.mMatchSpotSets(master, warped);
    m_warpedMatches = m_privateLists ? pairs() : 0;
  }
  mEndWait();
  m_times[kWmpTimeWarpedMatch] = watch.mElapsed();
  mUpdateControls();
  mRedrawMembers();
}

// Compares both matches for each master spot, with -1 meaning no partner. Partners 5 and -1 count
// as onlyDefault, -1 and 7 as onlyWarped, 5 and 7 as different; equal partners, or none in both,
// are not counted. Partner numbers can be compared because the warped copy keeps the member's spot
// numbers.
WarpMatchComparison WarpMembersPanel::mCompare() const {
  WarpMatchComparison out;
  const GelSpots* master = m_experiment ? m_experiment->mGetMemberGelSpots(0) : nullptr;
  const SpotMatchList* list = m_experiment ? m_experiment->mGetMasterMatchList(m_member) : nullptr;
  const GelSpots* warped = m_warpedSpots ? m_warpedSpots->mGetGelSpots() : nullptr;
  SpotMatchList* mine = m_privateLists && master && warped ? m_privateLists->mGetList(master->m_gspId, warped->m_gspId, 0)
                                                           : nullptr;
  if (!master || !list || !mine) return out;
  for (int j = 0; j < master->totspots; ++j) {
    const int t = list->mGetMatch(j), u = mine->mGetMatch(j);
    if (t == -1 && u != -1) ++out.onlyWarped;
    else if (t != -1 && u == -1) ++out.onlyDefault;
    else if (t != -1 && t != u) ++out.different;
  }
  return out;
}

void WarpMembersPanel::mChooseMember() {
  // When no member is picked, windows, control points and times stay as they are.
  if (!mPickMember()) return;
  mArrangeWindows();
  mSelectControlPoints();
  // The spline and image times describe steps run for the previous member, so they start again at
  // 0.
  m_times[kWmpTimeSpline] = m_times[kWmpTimeImage] = 0;
  mUpdateControls();
}

void WarpMembersPanel::mChooseSettings() {
  std::string name;
  if (!mPickSettings(WMP_SETTINGS_NAME, &name)) return;
  // Only the name is stored; the settings are loaded by name at the next Match Warped.
  m_settingsName = name;
  mUpdateControls();
}

int WarpMembersPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != WMP_MESH_COLUMNS && event.ident != WMP_MESH_ROWS) return PANEL_GO_ON;
  pnl* record = mGetRecord();
  const pel* e = record ? record->mFindPel(event.ident) : nullptr;
  // Text that is missing or not a number gives 0, which the check below rejects together with 1
  // and negative values.
  const int value = e && e->text ? std::atoi(e->text) : 0;
  if (value < 2) {
    // Writes the present mesh size back over the rejected entry.
    mUpdateControls();
    return PANEL_GO_ON;
  }
  // Each field changes its own axis and passes the present value of the other.
  if (event.ident == WMP_MESH_COLUMNS) mSetMeshSize(value, m_meshRows);
  else mSetMeshSize(m_meshColumns, value);
  return PANEL_GO_ON;
}

// Cases that break go on to redraw the members' windows, since they change what the overlays show.
// Cases that return either redraw on their own, as Match Warped does, or leave the overlays alone.
int WarpMembersPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case WMP_MEMBER_PICK: mChooseMember(); return PANEL_GO_ON;
    case WMP_SETTINGS_PICK: mChooseSettings(); return PANEL_GO_ON;
    case WMP_SHOW_CONTROL_POINTS: m_showControlPoints = mIsChecked(event.ident); break;
    case WMP_SHOW_MATCH_MESH: m_showMatchMesh = mIsChecked(event.ident); break;
    case WMP_SHOW_SPLINE_MESH: m_showSplineMesh = mIsChecked(event.ident); break;
    case WMP_SHOW_COMPARISON: m_showComparison = mIsChecked(event.ident); break;
    case WMP_UPDATE_OVERLAYS: mInstallHandlers(); break;
    case WMP_DISTORTION_MESH: mMakeMatchMesh(); break;
    case WMP_CALCULATE_TPS: mCalculateSpline(); break;
    case WMP_WARP_IMAGE: mWarpImage(); return PANEL_GO_ON;
    case WMP_WARP_GSP: mWarpGelSpots(); return PANEL_GO_ON;
    case WMP_MATCH_WARPED: mMatchWarped(); return PANEL_GO_ON;
    case WMP_HELP: guide_services().mShowHelpTopic(kWarpMemberHelpTopic); return PANEL_GO_ON;
    case WMP_CLOSE: return mClose();
    default: return PANEL_GO_ON;
  }
  mRedrawMembers();
  return PANEL_GO_ON;
}

void WarpMembersPanel::mClickAt(const CRealPoint& point) {
  // Cleared first, so that a click away from any spot removes the earlier marks.
  m_clickedSpot = m_clickedMaster = m_clickedWarped = -1;
  GelSpots* spots = m_experiment ? m_experiment->mGetMemberGelSpots(m_member) : nullptr;
  const SpotMatchList* list = m_experiment ? m_experiment->mGetMasterMatchList(m_member) : nullptr;
  if (!spots) return;
  m_clickedSpot = spots->mFindSpotNear(point, GSP_VALID);
  if (m_clickedSpot < 0) return;
  // The list runs from master to member, so the master partner of a member spot comes from the
  // reverse lookup.
  if (list) m_clickedMaster = list->mGetReverseMatch(m_clickedSpot);
  const GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  const GelSpots* warped = m_warpedSpots ? m_warpedSpots->mGetGelSpots() : nullptr;
  SpotMatchList* mine = m_privateLists && master && warped ? m_privateLists->mGetList(master->m_gspId, warped->m_gspId, 0)
                                                           : nullptr;
  // The warped gel spots keep the member's spot numbers.
  if (mine) m_clickedWarped = mine->mGetReverseMatch(m_clickedSpot);
}

void WarpMembersPanel::mOnClick(Gvrwin* window, const CRealPoint& at) {
  if (!m_experiment) return;
  const int member = m_experiment->mFindMemberByItem(gvrwin_slot_item(window));
  Wsitem* spots = m_experiment->mGetMemberGspItem(m_member);
  // The member's window may show the alternate image of its gel spots, as mArrangeWindows prefers,
  // so that item is compared too.
  const bool studied = member == m_member || (spots && gvrwin_slot_item(window) == ws_alternate_image(spots));
  if (!studied) return;
  mClickAt(at);
  mRedrawMembers();
}

// Draws by the role of the window's item: the master gets the regular match mesh and the clicked
// spot's partners, a member gets the moved meshes, the control points and the comparison. Items
// outside the experiment have member number -1 and leave before that part.
void WarpMembersPanel::mDrawOn(Gvrwin* window, vgc* g) {
  if (!m_experiment || !window) return;
  const Wsitem* shown = gvrwin_slot_item(window);
  const GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  const int member = shown ? m_experiment->mFindMemberByItem(shown) : -1;
  const CWindowRect area(g->drawable_box, true);
  // Stands before the branches because it depends on the source member, whichever number that has.
  if (m_showSplineMesh && member == m_sourceMember && m_splineSource) m_splineSource->mDraw(g, area);
  if (member == 0) {
    if (m_showMatchMesh && m_matchSource) m_matchSource->mDraw(g, area);
    // The clicked spot's partners: the member's match, the warped match.
    gel_tool_symbol(g, master, m_clickedMaster, GSP_SYMBOL_SQUARE, kWmpDiffColour);
    // When both matches agree, the square and the triangle sit on the same master spot.
    gel_tool_symbol(g, master, m_clickedWarped, GSP_SYMBOL_TRIANGLE, kWmpDiffColour);
    return;
  }
  if (member < 1) return;
  // The target nodes hold member positions, so they are drawn here, while their regular source
  // grid is drawn over the master.
  if (m_showMatchMesh && m_matchTarget) m_matchTarget->mDraw(g, area);
  if (m_showSplineMesh && m_splineTarget) m_splineTarget->mDraw(g, area);
  const GelSpots* spots = m_experiment->mGetMemberGelSpots(member);
  if (m_showControlPoints && member == m_member)
    for (int i : m_controlPoints) gel_tool_symbol(g, spots, i, GSP_SYMBOL_ELLIPSE, kWmpControlColour);
  if (member == m_member) gel_tool_symbol(g, spots, m_clickedSpot, GSP_SYMBOL_CROSS, kWmpDiffColour);
  const SpotMatchList* list = m_experiment->mGetMasterMatchList(member);
  const GelSpots* warped = m_warpedSpots ? m_warpedSpots->mGetGelSpots() : nullptr;
  SpotMatchList* mine = m_privateLists && master && warped ? m_privateLists->mGetList(master->m_gspId, warped->m_gspId, 0)
                                                           : nullptr;
  if (!m_showComparison || !list || !mine || !master) return;
  WarpMatchComparison counts;
  // Applies the same cases as mCompare, but also marks the spots, and so keeps its own counts for
  // the text lines.
  for (int j = 0; j < master->totspots; ++j) {
    const int t = list->mGetMatch(j), u = mine->mGetMatch(j);
    if (t == -1 && u != -1) {
      // The partner u comes from the warped match but is marked on the unwarped spots, which works
      // because both sets share their numbering.
      gel_tool_symbol(g, spots, u, GSP_SYMBOL_ELLIPSE, kWmpOnlyWarpedColour);
      ++counts.onlyWarped;
    } else if (t != -1 && u == -1) {
      gel_tool_symbol(g, spots, t, GSP_SYMBOL_ELLIPSE, kWmpOnlyDefaultColour);
      ++counts.onlyDefault;
    } else if (t != -1 && t != u) {
      // The square marks the partner in the member's own match and the triangle the partner in the
      // warped match, as the third text line explains.
      gel_tool_symbol(g, spots, t, GSP_SYMBOL_SQUARE, kWmpDiffColour);
      gel_tool_symbol(g, spots, u, GSP_SYMBOL_TRIANGLE, kWmpDiffColour);
      ++counts.different;
    }
  }
  char text[128];
  // The window's first line is its own; the tool's are lines 2 to 4.
  window->text_line = std::max(window->text_line, 1);
  std::snprintf(text, sizeof text, kWmpOnlyDefaultText, counts.onlyDefault);
  gsp_draw_window_text_line(window, g, kWmpOnlyDefaultColour, text);
  std::snprintf(text, sizeof text, kWmpOnlyWarpedText, counts.onlyWarped);
  gsp_draw_window_text_line(window, g, kWmpOnlyWarpedColour, text);
  std::snprintf(text, sizeof text, kWmpDiffText, counts.different);
  gsp_draw_window_text_line(window, g, kWmpDiffColour, text);
}

int cmd_warp_member(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kWmpContext);
  // The context check covers the experiment and its loaded state; the gel spots are checked here,
  // since they decide which member the tool studies.
  if (!c || !c->mset || !c->gel_spots) return -1;
  MatchSet* experiment = c->mset;
  if (gel_tool_refuse_higher_level(experiment, kWmpHigherLevel)) return -1;
  const int member = experiment->mFindMemberBySpots(c->gel_spots);
  // The context's gel spots may belong to no member of this experiment, in which case there is
  // nothing to study.
  if (member < 0) return -1;
  auto* panel = new WarpMembersPanel(experiment, member);
  panel->mShowDefault();
  return 0;
}

void warp_members_install_commands() { skel_add_command_handler({kCmdWarpMember, &cmd_warp_member, 0}); }
