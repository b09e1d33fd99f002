// The alignment panel "Align Analysis and Cutter Images": the analysis gel
// image beside the cutter camera's image of the same gel, the three steps
// (place the data box, align, confirm) on top of one CImageAlignment, the
// cuts drawn over both panes and dragged on the camera image, and Proceed
// handing the alignment to its gel placement. Also its display options and
// their settings file, and the rules of its steps that need no window.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/excision_request.h"
#include "excision/image_alignment.h"
#include "foundation/coordinates.h"
#include "foundation/settings.h"
#include "panels/panel_base.h"
#include "panels/scroll_bars.h"

class CCutOverlapCalculator;
class CExcisionToolOptions;
class CGelPlacement;
class CGelPlacementManager;
class CSpotCutter;
class Gvrwin;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

inline constexpr const char* kAlignmentSettingsSection = "ImageAlignmentPanel";
inline constexpr const char* kAlignmentSettingsFile = "ImageAlignmentPanel.cfg";
inline constexpr const char* kAlignmentUnconfirmedQuestion =
    "Not all spots are visually confirmed using 'Jump and confirm' button. Proceed anyway?";
inline constexpr const char* kAlignmentUnconfirmedDetail =
    "Press NO to go back and confirm the alignment.\nPress YES to proceed anyway. This may result in reduced "
    "positioning accuracy.";
inline constexpr const char* kAlignmentAllVisitedMessage = "All spots visited.";
inline constexpr const char* kAlignmentAllVisitedDetail =
    "Press Proceed to proceed with cutting, or Jump and confirm to repeat.";

// The panel's display options and confidence threshold (0 to 1).
struct AlignmentPanelOptions {
  bool draw_cut_area = true;
  bool draw_cut_marks = true;
  bool draw_overlaps = false;
  bool draw_point_pairs = true;
  bool auto_zoom = true;
  bool draw_multi_cuts = true;
  bool draw_data_box = true;
  double threshold = 1.0;
  bool operator==(const AlignmentPanelOptions&) const = default;
};

// The options kept in the section "ImageAlignmentPanel" of
// "ImageAlignmentPanel.cfg" in the user's parameter folder; booleans as 0
// or 1. Throws CTLException without options.
class CAlignmentPanelSettings : public CSettings {
 public:
  explicit CAlignmentPanelSettings(AlignmentPanelOptions* options);
  void mRead(const CSettingsSection& section) override;
  void mWrite(CSettingsSection& section) const override;
  // Loads the options when the file has the section; a save replaces the
  // section and keeps the rest of the file (throws CTLException on failure).
  void mLoad();
  void mSave() const;
  static std::string sPath();

 private:
  AlignmentPanelOptions* m_options;
};

// The image panes: 600 x 600 on a screen wider than 1401 and taller than
// 1000 pixels, else half the width less 100 and the height less 400.
std::pair<int, int> alignment_pane_size(int screen_width, int screen_height);

// Cuts at or below the threshold need a look: the next of them from
// `from` on, or -1 past the last.
int alignment_next_unconfirmed(const std::vector<float>& confidences, float threshold, int from);
// Proceed asks first unless every low cut was visited or there is none.
bool alignment_proceed_asks(bool all_visited, int below);
// "Spot %d of %d".
std::string alignment_spot_text(int visited, int below);

// ---- the panel ----

enum : int32_t {
  ALP_GEL_NAME = 103,
  ALP_ANALYSIS_PANE = 104,
  ALP_CUTTER_LABEL = 106,
  ALP_CUTTER_PANE = 107,
  ALP_RESET_VIEWS = 109,
  ALP_ZOOM_BOX = 110,
  ALP_GRAB = 111,
  ALP_TRANSFORM = 112,
  ALP_CROSS_SECTION = 113,
  ALP_HIDE_OVERLAYS = 114,
  ALP_STEP3_FRAME = 115,
  ALP_SHOW_CROPPED = 116,
  ALP_JUMP = 117,
  ALP_SPOT_TEXT = 118,
  ALP_THRESHOLD_LABEL = 121,
  ALP_THRESHOLD = 122,
  ALP_THRESHOLD_TEXT = 123,
  ALP_BELOW_LABEL = 124,
  ALP_BELOW = 125,
  ALP_TOTAL_LABEL = 126,
  ALP_TOTAL = 127,
  ALP_DRAG_HINT = 128,
  ALP_STEP1_FRAME = 129,
  ALP_FLIP_H = 130,
  ALP_FLIP_V = 131,
  ALP_ROTATE_LEFT = 132,
  ALP_ROTATE_180 = 133,
  ALP_STEP2_FRAME = 134,
  ALP_AUTO = 135,
  ALP_MANUAL = 136,
  ALP_OPTIONS_FRAME = 138,
  ALP_CUT_AREA = 142,
  ALP_CUT_MARKS = 143,
  ALP_DRAW_OVERLAPS = 144,
  ALP_COMPUTE_OVERLAPS = 145,
  ALP_MATCHES = 146,
  ALP_MULTI_CUTS = 147,
  ALP_AUTO_ZOOM = 148,
  ALP_DATA_BOX = 149,
  ALP_PROCEED = 151,
  ALP_HYDRATE = 152,
  ALP_REPOSITION = 153,
  ALP_CANCEL = 154,
  ALP_HELP = 155,
};

// The mouse command of the left button (row 0) on the panes: the data box
// drag of Step 1.
constexpr int kAlignmentMouseRow = 0;
// The radius (real units) within which a press picks up a cut, and the
// radius of the drag circle: the cutters' default tip radius times 10.
constexpr float kAlignmentPickRadius = 7.5f;
// Jump and confirm zooms the analysis pane to this many world units a pixel.
constexpr double kAlignmentZoomScale = 0.5357143;

inline constexpr const char* kAlignmentTitle = "Align Analysis and Cutter Images";
inline constexpr const char* kAlignmentStep1Message = "Step 1: Position the green data area box.";
inline constexpr const char* kAlignmentOutsideMessage = "Not all cuts can be performed.";
inline constexpr const char* kAlignmentOutsideDetail = "Some cut requests are outside the cutting area.";
inline constexpr const char* kAlignmentConfirmMessage =
    "Confirm the auto-alignment and MANUALLY correct it (if needed).";
inline constexpr const char* kAlignmentRepositionQuestion =
    "Repositioning the data area box will delete the current alignment\nand take you back to Step 1.  Proceed?";
inline constexpr const char* kAlignmentOverlapFailure = "Unable to compute cut overlaps.";

// What the panel needs of the cutter's calibration, given by its owner (the
// cutter models keep it): camera-image pixels to stage millimetres, the
// cutting area as a camera-image pixel rectangle, and whether a pixel can
// be cut. Without them the cutting area is not drawn and every cut passes.
struct AlignmentStageMap {
  std::function<CRealPoint(const CRealPoint& pixel)> image_to_stage;
  std::function<CRealRect(const CRealRect& stage)> stage_to_image_rect;
  std::function<bool(const CRealPoint& pixel)> check_image_position;
};

// The empty holder of the alignment panel's shared types.
class CAlignmentTypes {
 public:
  virtual ~CAlignmentTypes() = default;
};

class CAlignmentPanel : public CPanel, public virtual CAlignmentTypes {
 public:
  // The owner's notification: (user data, proceed) with proceed 1 after
  // Proceed, 0 when the panel ends otherwise; its result is mFinish's.
  using FinishCallback = std::function<int(void* user, int proceed)>;

  // The gel and its cutter image come from the placement (both required:
  // CTLException); the requests are copied. Reads the settings.
  CAlignmentPanel(CSpotCutter* cutter, CExcisionToolOptions* options, CGelPlacement* placement, bool several,
                  AlignmentStageMap stage = {});
  ~CAlignmentPanel() override;
  CAlignmentPanel(const CAlignmentPanel&) = delete;
  CAlignmentPanel& operator=(const CAlignmentPanel&) = delete;

  void mSetFinishCallback(FinishCallback callback, void* user);
  // Hands the alignment to the placement on proceed, then tells the owner.
  int mFinish(int proceed);
  void computeCutOverlaps();

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnScrollBarEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  // The threshold from the slider (0 to 100), the counts again.
  void mOnValueChange(int slider_value);

  // ---- the steps ----
  void mOnOpened();
  void mStartDataBoxStep();
  void mPerformAlignment();
  void mJumpAndConfirm();
  // Reposition in Step 1 centres the data box again; after it, asks and
  // goes back to Step 1.
  void mReposition();
  void mOrient(OrientationOp op);
  bool mCheckCutsInArea();
  // A press on the cutter pane picks up the nearest cut; true when one was
  // dragged (the press is used).
  bool mStartCutDrag(Gvrwin* window, vgc* g, const CRealPoint& at);
  // Moves the cut to a position as shown; its new confidence.
  float mDragCutTo(CAlignedCut& cut, const CRealPoint& shown);
  void mFollowAnalysisView();
  void mInstallHandlers();
  // The data box drag of the mouse command (1592): 0, or -1 refused.
  int mMoveDataBox(CommandRecord* record);
  // Drawing one pane (0 analysis, 1 cutter).
  void mDraw(vgc* g, int pane);

  // ---- state ----
  CImageAlignment* mAlignment() const { return m_alignment.get(); }
  CGelPlacement* mPlacement() const { return m_placement; }
  Gvrwin* mAnalysisPane() const { return m_analysisPane; }
  Gvrwin* mCutterPane() const { return m_cutterPane; }
  Wsitem* mCutterItem() const { return m_cutterItem; }
  const AlignmentPanelOptions& mOptions() const { return m_options; }
  bool mIsAligned() const { return m_aligned; }
  bool mIsBusy() const { return m_busy; }
  bool mAllVisited() const { return m_allVisited; }
  bool mDisplayCropped() const { return m_displayCropped; }
  int mBelow() const { return m_below; }
  int mAbove() const { return m_above; }
  int mVisited() const { return m_visited; }
  int mCurrentCut() const { return m_currentCut; }
  const char* mSpotText() const { return m_spotText; }
  bool mOverlapsComputed() const { return m_overlapsComputed; }
  const std::vector<CRealPoint>& mRequestPositions() const { return m_positions; }
  // The cutter pane's position of a cut (camera or cropped coordinates, as
  // the pane shows it).
  CRealPoint mShownPosition(const CAlignedCut& cut) const;

 private:
  static int sDraw(PanelEvent* event, HandlerEntry* entry);
  static int sEvent(PanelEvent* event, HandlerEntry* entry);
  void mShowCutterItem(Wsitem* item);
  void mSetCounts();
  void mAssignDataBoxDrag();
  void mWarpToDataBox();
  void mHydrate();
  CRealRect mShownDataBox() const;
  void mRedrawPanes();
  void mEnd(int proceed);
  void mForgetPanes();

  CSpotCutter* m_cutter;             // not owned
  CExcisionToolOptions* m_toolOptions;  // not owned
  CGelPlacement* m_placement;        // not owned
  bool m_several;
  AlignmentStageMap m_stage;
  Wsitem* m_gelItem = nullptr;
  Wsitem* m_cutterItem = nullptr;
  std::vector<CRealPoint> m_positions;
  std::vector<CExcisionRequest> m_requests;
  int m_currentCut = -1;
  int m_visited = 0;
  std::unique_ptr<CImageAlignment> m_alignment;
  Gvrwin* m_analysisPane = nullptr;
  Gvrwin* m_cutterPane = nullptr;
  std::unique_ptr<CCutOverlapCalculator> m_overlaps;
  AlignmentPanelOptions m_options;
  CAlignmentPanelSettings m_settings{&m_options};
  int m_below = 0, m_above = 0;
  bool m_displayCropped = false;
  bool m_overlapsComputed = false;
  bool m_aligned = false;
  bool m_busy = false;
  bool m_allVisited = false;
  bool m_updating = false;
  bool m_helpShown = false;
  bool m_opened = false;
  // The analysis image's frame (real coordinates).
  CRealRect m_analysisFrame;
  int m_justVisited = -1;
  FinishCallback m_finish;
  void* m_user = nullptr;
  int m_dragged = -1;
  ScrollRange m_slider{};
  static constexpr int kTextChars = 24;
  char m_spotText[kTextChars] = "";
  char m_thresholdText[kTextChars] = "";
  char m_belowText[kTextChars] = "";
  char m_totalText[kTextChars] = "";
};

// The open alignment panel (the latest opened that still lives), or null.
CAlignmentPanel* alignment_panel_open();

// The cut list tool's way in: aligns the gels of a spot-cut table's plan
// through the manager. Each gel with its requests is registered
// (CGelPlacementManager::mAddGel) before; this places the next batch and
// opens the alignment panel of its first gel; each panel's end reaches
// `finished` (user data, proceed) and the next gel of the batch opens after
// a Proceed. Afterwards CGelPlacementManager::mMapToCutterImage maps gel
// positions into the stage image. Throws CTLCanceledException when the
// user cancels the placement.
void alignment_align_gels(CGelPlacementManager& manager, std::function<void(void* user, bool proceed)> finished,
                          void* user);
