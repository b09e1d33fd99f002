// The classic analysis-set excision tool: a modeless panel on one
// experiment that shows the chosen set's spot-cut table as spots by member
// gels, lets the user choose the gels from a list or automatically (by the
// tolerance ratio), edit single cells, set the cut and plate options, and
// proceed to the cut list tool. One tool is open at a time.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "excision/tools/analysis_set_excision_utils.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class AnalysisSetExcisionRunInfoPanelComponent;
class CExcisionToolOptionsCutOptionsPanelComponent;
class CExcisionToolOptionsPlateTypePanelComponent;
class CMultiSelectList;
class CPanelTable;
class CExcisionRequest;
class GelSpots;
class Gvrwin;
struct HandlerEntry;
struct PanelEvent;
class PanelBuilder;

// Control idents.
enum : int32_t {
  ASET_TOOL_NAME_LABEL = 102,
  ASET_TOOL_NAME = 103,
  ASET_TOOL_DESCRIPTION_LABEL = 104,
  ASET_TOOL_DESCRIPTION = 105,
  ASET_TOOL_PICK_SET = 106,
  ASET_TOOL_COUNT_LABEL = 108,
  ASET_TOOL_COUNT = 109,
  ASET_TOOL_SETUP_TAB = 110,
  ASET_TOOL_SETUP_PAGE = 111,
  ASET_TOOL_REVIEW_TAB = 112,
  ASET_TOOL_REVIEW_PAGE = 113,
  ASET_TOOL_RUN_INFO = 114,  // first ident of the run information
  ASET_TOOL_PROCEED = 165,
  ASET_TOOL_SAVE_CLOSE = 166,
  ASET_TOOL_CANCEL = 167,
  ASET_TOOL_HELP = 168,
  ASET_TOOL_TAB_STRIP = 1003,
  ASET_TOOL_PAGES = 1004,
  ASET_TOOL_STEP1 = 1005,
  ASET_TOOL_STEP2 = 1006,
  ASET_TOOL_STEP3 = 1007,
  ASET_TOOL_RUN_INFO_FRAME = 1008,
  ASET_TOOL_FROM_LIST = 1010,
  ASET_TOOL_AUTO = 1011,
  ASET_TOOL_TOLERANCE_LABEL = 1013,
  ASET_TOOL_TOLERANCE = 1014,
  ASET_TOOL_TOLERANCE_UP = 1015,
  ASET_TOOL_TOLERANCE_DOWN = 1016,
  ASET_TOOL_INCLUDE_QUALITY = 1017,
  ASET_TOOL_GELS_LABEL = 1020,
  ASET_TOOL_GELS = 1021,
  ASET_TOOL_POOL = 1022,
  ASET_TOOL_CUT_OPTIONS = 1024,  // first ident of the cut options
  ASET_TOOL_STEP4 = 1075,
  ASET_TOOL_PLATE_TYPE = 1076,  // first ident of the plate type part
  ASET_TOOL_GEL_LIST = 1127,
  ASET_TOOL_EDITING = 3001,
  ASET_TOOL_TABLE_FRAME = 3004,
  ASET_TOOL_TABLE_OPTIONS = 3005,
  ASET_TOOL_SHOW_ALL_GELS = 3006,
  ASET_TOOL_SHOW_QUALITY = 3007,
  ASET_TOOL_SHOW_RATIO = 3008,
  ASET_TOOL_IMAGE_OPTIONS = 3009,
  ASET_TOOL_DISPLAY_CUTS = 3010,
  ASET_TOOL_ACTIVE_GELS_ONLY = 3011,
  ASET_TOOL_AUTO_ZOOM = 3012,
  ASET_TOOL_CUT_BOX_FRAME = 3013,
  ASET_TOOL_CUT_BOX_ICON = 3014,
  ASET_TOOL_CUT_BOX_TEXT = 3015,
  ASET_TOOL_CUT_BOX = 3016,  // runs the cut box command (1595)
  ASET_TOOL_TABLE = 3017,
};

// The function code of the tool (its menu text names it) and its help.
constexpr int32_t kAsetExcisionCommand = 1594;
constexpr int kAsetExcisionHelpTopic = 64008;
// The tolerance ratio's range and the arrows' steps.
constexpr float kAsetToleranceMin = 1.0f;
constexpr float kAsetToleranceMax = 5.0f;
constexpr float kAsetToleranceUp = 1.1f;
constexpr float kAsetToleranceDown = 0.9f;
// The table shows at least this many columns.
constexpr int kAsetTableMinColumns = 10;
// Colour tag of a cut made.
constexpr int kAsetCutCellTag = 230;

constexpr const char* kAsetNotMemberImageText = "It is not a member gel image.";
constexpr const char* kAsetSpotNotPlannedText = "Could not find the spot in the selected entries in the table.";
// A drawn box reaches at least this many spot widths either side.
constexpr float kAsetMinBoxWidths = 0.5f;
constexpr const char* kAsetRatioRangeText = "The ratio must be between 1 and 5";
constexpr const char* kAsetEditingOffText = "Changes are disabled.";
constexpr const char* kAsetEditingOffDetail = "Check the box above to enable changes.";

class AnalysisSetExcisionTool : public CPanel, public AnalysisSetExcisionUtils {
 public:
  // Gel modes.
  enum : int { kGelsFromList = ASET_TOOL_FROM_LIST, kGelsAuto = ASET_TOOL_AUTO };

  // The utilities' failures (an uncalibrated cutter) reach the caller.
  explicit AnalysisSetExcisionTool(MatchSet* experiment);
  AnalysisSetExcisionTool(MatchSet* experiment, std::unique_ptr<CSpotCutter> cutter);
  ~AnalysisSetExcisionTool() override;

  // The open tool, or null.
  static AnalysisSetExcisionTool* sOpenTool();

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Takes the set: its table, the gel mode's choice, and the questions
  // about cuts unfinished or finished (their Resume and Re-cut proceed
  // with the run; Cancel leaves the tool without a set). True when the
  // set is kept.
  bool mSelectSet(AnalysisSet* set);
  // The question before selections are replaced: true to go on.
  bool mConfirmOverwrite();
  // The tolerance ratio times factor, kept within 1 to 5, and the gels
  // chosen again.
  void mStepTolerance(float factor);
  void mFillTableView();
  void mFillGelList();
  // The cut box of a spot of a shown member gel from a box drawn around it
  // (gel coordinates): the planned cell of that spot takes a request as
  // wide as the box (at least half a spot width either side). False, with
  // the reason shown, for a gel not shown or a spot without a planned cut.
  bool mSetCutBox(const GelSpots* gel, int spot, const CRealRect& box);
  int32_t mCurrentSpot() const { return m_currentSpot; }

  // What the tool draws over a gel's window: for every planned cell of the
  // gel's shown column its request, or without one a circle of ten times
  // the tip radius (mm, so in gel units) at the spot. None for a gel that
  // is no shown column, or with "Display cuts" off.
  struct CutMark {
    const CExcisionRequest* request = nullptr;
    CRealPoint centre;
    float radius = 0;
  };
  std::vector<CutMark> mCutMarks(const GelSpots* gel) const;
  // The experiment's windows: centred on the current spot (zoomed with
  // "Auto-zoom on cut"), the cut marks drawn over each gel's window.
  void mRefreshImages();
  // The windows that draw the cut marks.
  const std::vector<Gvrwin*>& mDrawnWindows() const { return m_drawnWindows; }

  int mGelMode() const { return m_gelMode; }
  bool mShowsAllGels() const { return m_showAllGels; }
  // The member index of each shown gel column.
  const std::vector<int>& mColumnMap() const { return m_columnMap; }
  CPanelTable* mTableView() const { return m_tableView.get(); }
  CMultiSelectList* mGelList() const { return m_gelList.get(); }
  std::string mSetNameText() const { return m_name.data(); }
  std::string mDescriptionText() const { return m_description.data(); }
  std::string mCountText() const { return m_count.data(); }

  bool m_editing = false;
  bool m_showQuality = false;
  bool m_showRatio = false;
  bool m_displayCuts = true;
  bool m_autoZoom = true;
  bool m_activeGelsOnly = false;

 private:
  static constexpr std::size_t kTextChars = 64;
  static constexpr std::size_t kCountChars = 6;

  void mInitTool();
  void mBuildSetupPage(PanelBuilder& page);
  void mBuildReviewPage(PanelBuilder& page);
  // The experiment window's layout as it was before "Active gels only".
  void mRestoreLayout();
  void mRemoveDrawHandlers();
  static int sDrawHandler(PanelEvent* event, HandlerEntry* entry);
  void mClearTexts();
  void mRefresh();
  void mToggleCell(int row, int column);
  void mSave();

  int m_gelMode = kGelsFromList;
  bool m_showAllGels = true;
  int m_firstGelColumn = 0;
  int32_t m_currentSpot = -1;
  std::vector<int> m_columnMap;
  std::vector<Gvrwin*> m_drawnWindows;
  std::unique_ptr<CMultiSelectList> m_gelList;
  std::unique_ptr<CPanelTable> m_tableView;
  std::unique_ptr<CExcisionToolOptionsCutOptionsPanelComponent> m_cutOptions;
  std::unique_ptr<CExcisionToolOptionsPlateTypePanelComponent> m_plateType;
  std::unique_ptr<AnalysisSetExcisionRunInfoPanelComponent> m_runInfo;
  std::array<char, kTextChars + 1> m_name{};
  std::array<char, kTextChars + 1> m_description{};
  std::array<char, kCountChars + 1> m_count{};
  std::array<char, kCountChars + 1> m_tolerance{};
};
