// The cut list tool: the modeless window "Analysis Set Excision Control
// Tool" from which a set's spot-cut table is run on the spot cutter of the
// preferences. The analysis-set excision wizard and tool queue its command
// (1590) with the set's name; the tool reads the set's ".cut" file, lists
// every cut as a row the user ticks in or out, and starts, pauses and ends
// the cut run (CCutRun), the gels placed on the stage and aligned through
// the gel placement manager. While it is open only the commands it leaves
// to the user run. One tool is open at a time.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "excision/confirmation_panel.h"
#include "excision/excision_request.h"
#include "panels/panel_base.h"

class CCutListItem;
class CCutRun;
class CExcisionToolOptions;
class CGelPlacementManager;
class CPanelComponent;
class CPanelTable;
class CSpotCutTable;
class CSpotCutter;
class CSpotCutterBase;
class DatabaseAdapter;
class GelSpots;
class Gvrwin;
class MatchSet;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;

// The tool's commands: open (the text names the table, a data value asks
// for a simulated cutter), one run step, the alignment's data area and one
// that is only accepted.
enum : int32_t {
  CMD_CUT_LIST_OPEN = 1590,
  CMD_CUT_LIST_RUN_STEP = 1591,
  CMD_CUT_LIST_DATA_AREA = 1592,
  CMD_CUT_LIST_IDLE = 1593,
};

// Control idents.
enum : int32_t {
  CUT_LIST_LEFT = 101,
  CUT_LIST_RIGHT = 102,
  CUT_LIST_FRAME = 103,
  CUT_LIST_NAME_LABEL = 105,
  CUT_LIST_NAME = 106,
  CUT_LIST_DESCRIPTION_LABEL = 107,
  CUT_LIST_DESCRIPTION = 108,
  CUT_LIST_SPOT_COUNT_LABEL = 110,
  CUT_LIST_SPOT_COUNT = 111,
  CUT_LIST_GEL_SPOTS_LABEL = 112,
  CUT_LIST_GEL_SPOTS = 113,
  CUT_LIST_TOTAL_CUTS_LABEL = 114,
  CUT_LIST_TOTAL_CUTS = 115,
  CUT_LIST_TABLE_FRAME = 116,
  CUT_LIST_STATUS_FRAME = 117,
  CUT_LIST_STATUS = 119,
  CUT_LIST_GAUGE = 120,
  CUT_LIST_CUTTER_OPTIONS = 121,
  CUT_LIST_WASH_OPTIONS = 122,
  CUT_LIST_MEMBER_FRAME = 124,
  CUT_LIST_MEMBER_IMAGE = 125,
  CUT_LIST_CUTTER_FRAME = 126,
  CUT_LIST_CUTTER_IMAGE = 127,
  CUT_LIST_GO = 132,
  CUT_LIST_PAUSE = 133,
  CUT_LIST_PRIME = 134,
  CUT_LIST_EXPORT = 135,
  CUT_LIST_CLOSE = 136,
  CUT_LIST_HELP = 137,
  // The first idents of the option components and of the cut table.
  CUT_LIST_OPERATION_IDENTS = 700,
  CUT_LIST_WASH_IDENTS = 800,
  CUT_LIST_TABLE = 1000,
};

// The cut table's columns.
enum : int {
  CUT_LIST_COL_TICK = 0,
  CUT_LIST_COL_WELL = 1,
  CUT_LIST_COL_SSP = 2,
  CUT_LIST_COL_GEL = 3,
  CUT_LIST_COL_QUANTITY = 4,
  CUT_LIST_COL_CUTS = 5,
  CUT_LIST_COL_DATE = 6,
  CUT_LIST_COL_STATUS = 7,
  CUT_LIST_COLUMNS = 8,
};

// The commands' flags in the command table.
constexpr uint32_t kCutListCommandFlags = 0x10;
constexpr int kCutListHelpTopic = 64011;
// The identification service's synchronisation, queued at Close after a
// finished run when the link is enabled.
constexpr int32_t kCutListSyncCommand = 1607;

inline constexpr const char* kCutListExistsText = "Cut Tool dialog already exists.";
inline constexpr const char* kCutListSignedText = "This Experiment is signed or locked.";
inline constexpr const char* kCutListSignedDetail =
    "Cannot perform spot excisions on this Experiment.\nYou may use 'Save As' to make a writable copy\nand perform "
    "excisions on that.";
inline constexpr const char* kCutListStartFailedText = "Unable to start cut tool.";
inline constexpr const char* kCutListMaterialText = "Specified material type not appropriate for this cutter.";
inline constexpr const char* kCutListMaterialDetail = "Return to the Excision Tool to select another material type.";
inline constexpr const char* kCutListQuitWhileRunningText = "Cannot quit while running. Pausing run.";
inline constexpr const char* kCutListSaveSettingsText = "Unable to save settings.";
inline constexpr const char* kCutListSyncFailedText = "Unable to connect to Ambrova.";
inline constexpr const char* kCutListCancellingText = "Cancelling run";
// The question after a batch's cuts, while its gels still lie on the stage.
inline constexpr const char* kCutListConfirmQuestion = "Acquire confirmation image?";
inline constexpr const char* kCutListConfirmDetail =
    "Click 'Continue' to continue the run without repeating cuts.\nClick 'Confirm' to acquire an image. You must do "
    "this if you want to repeat any cuts.";
inline constexpr const char* kCutListConfirmationImageName = "Confirmation Image";

// The confirmation question as the user meets it, replaceable (tests
// answer it): true for "Confirm". By default the query alert.
using CutListConfirmQuery = std::function<bool()>;
CutListConfirmQuery& cut_list_confirm_query();
void cut_list_reset_confirm_query();

// The gels of the run are aligned in the alignment panel (through
// alignment_align_gels); the confirmation panel after a batch reads the
// cuts and the placements through ConfirmationSource.
class CCutListTool : public CPanel, public ConfirmationSource {
 public:
  // The cutter of the preferences (robot and camera simulated when asked);
  // throws CTLException "HA" without an experiment or its master.
  CCutListTool(MatchSet* experiment, bool simulate);
  ~CCutListTool() override;
  CCutListTool(const CCutListTool&) = delete;
  CCutListTool& operator=(const CCutListTool&) = delete;

  static CCutListTool* sOpenTool();

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Reads the set's table, lists its cuts and fills the cut table; a blank
  // name clears the fields. A material the cutter does not take is refused
  // with its message (CTLCanceledException).
  void mLoadCutTable(const std::string& name);
  void mRefresh();
  // The user ticks the item of a row in or out.
  void mTick(int row, bool ticked);
  // "Go" and one step of the run (command 1591).
  bool mBeginRun();
  int mRunStep();
  // The end of a batch's placement and alignment.
  void mOnPlacementDone(bool proceed);
  // The question after a batch: true when a confirmation panel opened.
  bool mConfirmImage();
  // The open confirmation panel, or null.
  ConfirmationPanel* mConfirmationPanel() const;

  // ConfirmationSource
  std::string mSetName() const override { return m_setName.data(); }
  std::vector<Cut> mCutItems() const override;
  const CGelPlacementManager* mPlacements() const override { return m_placement.get(); }
  void mResumeRun() override;
  void mFinishRun() override;
  void mForgetConfirmationImage() override { m_confirmationImage = nullptr; }

  CCutRun* mRun() const { return m_run.get(); }
  CSpotCutTable* mTable() const { return m_table.get(); }
  CSpotCutter* mCutter() const { return m_cutter.get(); }
  CGelPlacementManager* mPlacementManager() const { return m_placement.get(); }
  CPanelTable* mCutTable() const { return m_cutTable.get(); }
  bool mIsRunning() const;
  std::string mSetNameText() const { return m_setName.data(); }
  std::string mDescriptionText() const { return m_description.data(); }
  std::string mStatusText() const { return m_status.data(); }
  std::string mCountText(int32_t ident) const;
  int mVisibleRows() const { return m_visibleRows; }
  // The image window of the member or the cutter image (controls
  // CUT_LIST_MEMBER_IMAGE and CUT_LIST_CUTTER_IMAGE), null before the
  // window is open.
  Gvrwin* mPane(int32_t ident) const;

 private:
  static constexpr std::size_t kTextChars = 64;
  static constexpr std::size_t kCountChars = 6;
  static constexpr std::size_t kStatusChars = 80;

  void mBuildItems();
  void mFillCutTable();
  void mShowItemRow(const CCutListItem& item);
  void mShowItemRows();
  void mUpdateGauge();
  void mClearTexts();
  void mShowStatus(const std::string& text);
  // The item's gel record: its gel image, or its gel spots' item.
  bool mItemAligned(const CCutListItem& item) const;
  void mAddPlacementGels();
  void mPlaceNextGels();
  void mSaveExperiment();
  void mOnClose();
  // The member's image of the item about to be cut, centred on its request
  // at the stage view's scale and the request marked there; the cut table
  // scrolled to its row.
  void mShowOnMember(const CCutListItem& item);
  void mForgetMemberPane();
  static int sDrawMember(PanelEvent* event, HandlerEntry* entry);
  // A confirmation panel that ended is deleted here, outside its own events.
  void mDropConfirmationPanel(bool close_open);

  MatchSet* m_experiment = nullptr;
  GelSpots* m_masterSpots = nullptr;
  std::unique_ptr<CSpotCutter> m_cutter;
  CSpotCutterBase* m_base = nullptr;  // the cutter, when it is one of the models
  bool m_simulateRobot = false;
  bool m_simulateCamera = false;
  std::unique_ptr<CExcisionToolOptions> m_options;
  std::unique_ptr<CGelPlacementManager> m_placement;
  std::unique_ptr<DatabaseAdapter> m_database;
  std::unique_ptr<CSpotCutTable> m_table;
  std::string m_tablePath;
  std::unique_ptr<CCutRun> m_run;
  std::unique_ptr<ConfirmationPanel> m_confirmation;
  Wsitem* m_confirmationImage = nullptr;  // the confirmation panel's
  std::unique_ptr<CPanelTable> m_cutTable;
  std::unique_ptr<CPanelComponent> m_operation;
  std::unique_ptr<CPanelComponent> m_wash;
  std::array<char, kTextChars + 1> m_setName{};
  std::array<char, kTextChars + 1> m_description{};
  std::array<char, kCountChars + 1> m_spotCount{};
  std::array<char, kCountChars + 1> m_gelSpots{};
  std::array<char, kCountChars + 1> m_totalCuts{};
  std::array<char, kStatusChars + 1> m_status{};
  int m_visibleRows = 0;
  int m_imageSide = 0;
  // What the member pane shows marked, and the window it draws into.
  Gvrwin* m_memberPane = nullptr;
  std::optional<CExcisionRequest> m_memberRequest;
};

// The handler of commands 1590 to 1593.
int cut_list_command(CommandRecord* record);
