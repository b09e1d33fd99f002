/*
 * Runs the cutting of an analysis set's spots from a panel, one queued command at a time.
 * open_tool builds the panel; mLoadCutTable then reads the cut table and mBuildItems makes a
 * CCutRun, whose hooks lead back into the panel for mapping, display and questions. After Go, each
 * CMD_CUT_LIST_RUN_STEP reaches mRunStep, which opens an alignment, offers a confirmation image or
 * lets the run take its step. Alignment and confirmation interrupt this chain until
 * mOnPlacementDone, mResumeRun or mFinishRun is called. The status bits of the run's items are
 * shared by all of it: ticks, counts, gauge and the choice of gels are worked out from them.
 */
#include "excision/tools/cut_list_tool.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "cutters/spot_cutter_base.h"
#include "database/database_adapter.h"
#include "detection/gel_spots.h"
#include "excision/alignment_panel.h"
#include "excision/confirmation_panel.h"
#include "excision/cut_list_export.h"
#include "excision/excision_request.h"
#include "excision/excision_tool_options.h"
#include "excision/gel_placement_manager.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/spot_cutter.h"
#include "excision/tools/analysis_set_excision_utils.h"
#include "excision/tools/cut_run.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_component.h"
#include "panels/panel_table.h"
#include "panels/sliders_gauges.h"
#include "platform/window.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/images/image_view.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// The open tool.
CCutListTool* g_openTool = nullptr;

// The commands the tool leaves to the user, beside those whose flags meet
// the mask: its own, spot detection and the image filters a user may run
// on a gel while its spots are cut.
constexpr uint32_t kAllowedCommandFlags = 0x1010;
constexpr int32_t kAllowedCodes[] = {CMD_CUT_LIST_OPEN, CMD_CUT_LIST_RUN_STEP, CMD_CUT_LIST_DATA_AREA,
                                     CMD_CUT_LIST_IDLE, 3008, 5500, 3090, 4160, 3078, 4117, 3121, 4139, 3011};

// Screens taller than this show more rows and larger images.
constexpr int kTallScreen = 800;
constexpr int kRowsSmall = 10, kRowsTall = 14;
constexpr int kImageSmall = 150, kImageTall = 200;
constexpr uint32_t kOpenFlags = 0x202;
constexpr int kTitledFrameKind = 0;
constexpr int32_t kNoSizeGroup = 0;
constexpr int kNameChars = 32;
constexpr int kCountVisible = 6;
constexpr int kStatusVisible = 48;
// The items still to cut.
constexpr uint32_t kOpenCutsMask = SCT_CANCELLED | SCT_IN_PROGRESS | SCT_COMPLETED;
// The status column's bits, and the date column's format.
constexpr uint32_t kStatusColumnMask = SCT_CANCELLED | SCT_RECUT | SCT_IN_PROGRESS | SCT_COMPLETED;
constexpr unsigned kDateFormat = 1;
// Column widths (characters).
constexpr int kWidths[CUT_LIST_COLUMNS] = {2, 10, 6, 16, 9, 5, 12, 12};
// Indexed by column, as kWidths is, so a new column needs an entry at the same place in both. A
// missing entry would still compile and leave a null header or a width of 0.
constexpr const char* kHeaders[CUT_LIST_COLUMNS] = {"", "MTP,Well", "SSP", "Gel", "Quantity", "Cuts", "Cut date",
                                                    "Status"};
constexpr const char* kUnknownGel = "unknown";
constexpr char kSizingChar = '0';
constexpr const char* kNotAssigned = "n.a.";
constexpr const char* kUnknownErrorText = "Unknown error.";
// The answers of the two-button questions are positions in the array of button names, so these
// values and the order of the names have to change together.
enum : int { kAnswerResume = 0, kAnswerStop = 1 };
enum : int { kAnswerContinue = 0, kAnswerConfirm = 1 };

// Text that is too long is cut to fit and still terminated. Going through "%s" keeps a percent
// sign in a name or a message from being read as a format.
template <std::size_t N>
void copy_text(std::array<char, N>& to, const std::string& from) {
  std::snprintf(to.data(), to.size(), "%s", from.c_str());
}

// One bit of the mask is enough, whatever other bits the status carries. The check boxes, the
// gauge and the choice of gels to place all rest on this test.
bool planned(uint32_t status) { return (status & kSctPlannedMask) != 0; }

// The window commands of the experiment go to: its master's when shown.
Gvrwin* experiment_window(const GelSpots* master) { return master && master->item ? ws_item_window(master->item) : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CCutListTool::CCutListTool(MatchSet* experiment, bool simulate) {
  // The experiment needs its item and its first set of gel spots, since both are used later
  // without another test. A throw from here reaches open_tool, which shows the message and has no
  // tool to delete.
  if (!experiment || !experiment->m_item) throw CTLException("HA");
  m_experiment = experiment;
  m_masterSpots = experiment->mGetGelSpots(0);
  if (!m_masterSpots) throw CTLException("HA");
  m_cutter = CSpotCutter::sCreateFromPreferences(simulate, simulate);
  // Calibration and the simulation state are reached through this second pointer to the same
  // cutter. m_cutter owns the object; m_base is valid just as long. A cutter of another class is
  // refused.
  m_base = dynamic_cast<CSpotCutterBase*>(m_cutter.get());
  if (!m_base) throw CTLException("HA");
  // The connection may have gone over to simulation.
  m_simulateRobot = m_base->mIsRobotSimulated();
  m_simulateCamera = m_base->mIsCameraSimulated();
  m_options = std::make_unique<CExcisionToolOptions>();
  m_options->mLoadFile();
  m_options->mAllowCutterMaterials(*m_cutter);
  // The placement manager receives plain pointers to the cutter and the options and functions that
  // use m_base, so it must go before them. The destructor keeps that order.
  m_placement = std::make_unique<CGelPlacementManager>(m_cutter.get(), m_options.get(), experiment->m_item);
  m_placement->mSetImageToStage([this](const CRealPoint& pixel) { return m_base->mImageToStage(pixel); });
  // The alignment panels draw the cutting area and check the cuts through
  // the cutter's calibration.
  AlignmentStageMap stage;
  stage.image_to_stage = [this](const CRealPoint& pixel) { return m_base->mImageToStage(pixel); };
  stage.stage_to_image_rect = [this](const CRealRect& area) { return m_base->mStageToImageRect(area); };
  stage.check_image_position = [this](const CRealPoint& pixel) { return m_base->mCheckImagePosition(pixel, nullptr); };
  m_placement->mSetStageMap(std::move(stage));
  // For an experiment kept elsewhere m_database stays null, and this is what switches off the
  // server check in mRunStep and the database part of mBuildItems.
  if (experiment->m_item->mStorageKind() == WS_STORE_DATABASE) m_database = DatabaseAdapter::sCreate(true);
  mAttachItem(experiment->m_item);
  const char* name = fun_menu_text(CMD_CUT_LIST_OPEN);
  mRestrictCommands(kAllowedCommandFlags, kAllowedCodes, int(std::size(kAllowedCodes)), name ? name : "");
  if (m_cutter->mHasHydration()) m_cutter->mResetHydrationTime();
  // The comparison is strict: a screen 800 high gets 10 rows and images of 150, one 801 high gets
  // 14 rows and images of 200.
  const bool tall = plat::screenSize().height > kTallScreen;
  m_visibleRows = tall ? kRowsTall : kRowsSmall;
  m_imageSide = tall ? kImageTall : kImageSmall;
}

// The order follows who uses whom. Panels and handlers that call back into the tool go first, then
// the run, which was built over the table and the cutter, then the table, and the cutter only
// after the placement manager and the option components made by it.
CCutListTool::~CCutListTool() {
  // The panel tells the tool it is gone: while the tool is still whole.
  m_confirmation.reset();
  mForgetMemberPane();
  mDetachItem();
  mClearCommandRestriction();
  m_run.reset();
  m_cutTable.reset();
  m_operation.reset();
  m_wash.reset();
  m_table.reset();
  if (m_cutter) {
    try {
      m_cutter->mClosePlateImageWindow();
    } catch (...) {
      // The tool goes whatever the plate image window says.
    }
  }
  m_placement.reset();
  m_options.reset();
  m_cutter.reset();
  // A tool whose loading failed was never registered, so it must not clear the pointer on behalf
  // of another.
  if (g_openTool == this) g_openTool = nullptr;
  m_database.reset();
}

CCutListTool* CCutListTool::sOpenTool() { return g_openTool; }

bool CCutListTool::mIsRunning() const { return m_run && m_run->mIsRunning(); }

// A panel the user has closed stays owned until mDropConfirmationPanel deletes it, but counts as
// none from the moment it closes.
ConfirmationPanel* CCutListTool::mConfirmationPanel() const {
  return m_confirmation && !m_confirmation->mClosed() ? m_confirmation.get() : nullptr;
}

std::string CCutListTool::mCountText(int32_t ident) const {
  switch (ident) {
    case CUT_LIST_SPOT_COUNT: return m_spotCount.data();
    case CUT_LIST_GEL_SPOTS: return m_gelSpots.data();
    case CUT_LIST_TOTAL_CUTS: return m_totalCuts.data();
    default: return "";
  }
}

// ---------------------------------------------------------------------------
// Layout

void CCutListTool::mBuildControls() {
  mSetTitle("Analysis Set Excision Control Tool");
  PanelBuilder root(this);
  PanelBuilder left = root.mAddFrame(CUT_LIST_LEFT, ROW_NEW);
  PanelBuilder right = root.mAddFrame(CUT_LIST_RIGHT, ROW_SAME);

  PanelBuilder list = left.mAddTitledFrame(CUT_LIST_FRAME, ROW_NEW, "Cut list", kTitledFrameKind);
  list.mAddLabel(CUT_LIST_NAME_LABEL, ROW_NEW, "Analysis set name");
  list.mAddTextField(CUT_LIST_NAME, ROW_SAME, m_setName.data(), int(m_setName.size()), kNameChars, false, false,
                     false);
  list.mAddLabel(CUT_LIST_DESCRIPTION_LABEL, ROW_NEW, "Description");
  list.mAddTextField(CUT_LIST_DESCRIPTION, ROW_SAME, m_description.data(), int(m_description.size()), kNameChars,
                     false, false, false);
  list.mAddLabel(CUT_LIST_SPOT_COUNT_LABEL, ROW_NEW, "Spot count");
  list.mAddTextField(CUT_LIST_SPOT_COUNT, ROW_SAME, m_spotCount.data(), int(m_spotCount.size()), kCountVisible, false,
                     false, false);
  list.mAddLabel(CUT_LIST_GEL_SPOTS_LABEL, ROW_SAME, "Gel spots to cut");
  list.mAddTextField(CUT_LIST_GEL_SPOTS, ROW_SAME, m_gelSpots.data(), int(m_gelSpots.size()), kCountVisible, false,
                     false, false);
  list.mAddLabel(CUT_LIST_TOTAL_CUTS_LABEL, ROW_SAME, "Total cuts (incl. multi)");
  list.mAddTextField(CUT_LIST_TOTAL_CUTS, ROW_SAME, m_totalCuts.data(), int(m_totalCuts.size()), kCountVisible, false,
                     false, false);
  // On the first build the table does not exist yet. mFillCutTable then only creates it, since
  // there is no built one to replace, and its controls are made just below.
  if (!m_cutTable) mFillCutTable();
  PanelBuilder tableFrame = list.mAddFrame(CUT_LIST_TABLE_FRAME, ROW_NEW);
  m_cutTable->mBuildControls(tableFrame, ROW_NEW);
  // The table was built holding filler characters that give the columns their widths. This
  // replaces them with the items' texts, or with blanks while no table is loaded.
  mShowItemRows();

  PanelBuilder cutterOptions =
      left.mAddTitledFrame(CUT_LIST_CUTTER_OPTIONS, ROW_NEW, "Cutter options", kTitledFrameKind);
  // The cutter makes the component and may give none, so m_operation can be null and is tested
  // before each use; the same holds for m_wash.
  m_operation.reset(m_cutter->mNewOperationOptionsComponent(this, CUT_LIST_OPERATION_IDENTS));
  if (m_operation) m_operation->mBuildControls(cutterOptions, ROW_NEW);
  if (m_cutter->mHasWashOptions()) {
    PanelBuilder wash = left.mAddTitledFrame(CUT_LIST_WASH_OPTIONS, ROW_SAME, "Wash options", kTitledFrameKind);
    m_wash.reset(m_cutter->mNewWashOptionsComponent(this, CUT_LIST_WASH_IDENTS, m_options.get()));
    if (m_wash) m_wash->mBuildControls(wash, ROW_NEW);
  }
  PanelBuilder status = left.mAddTitledFrame(CUT_LIST_STATUS_FRAME, ROW_NEW, "Status", kTitledFrameKind);
  status.mAddTextField(CUT_LIST_STATUS, ROW_NEW, m_status.data(), int(m_status.size()), kStatusVisible, false, false,
                       false);
  panel_add_gauge(status, CUT_LIST_GAUGE, ROW_NEW, GAUGE_PERCENT);

  PanelBuilder member = right.mAddTitledFrame(CUT_LIST_MEMBER_FRAME, ROW_NEW, "Member image", kTitledFrameKind);
  // Image windows of their own.
  if (pel* area = member.mAddDrawingArea(CUT_LIST_MEMBER_IMAGE, ROW_NEW, m_imageSide, m_imageSide))
    area->window_flags |= PEL_WINDOW_GROUP_TILED;
  PanelBuilder cutter = right.mAddTitledFrame(CUT_LIST_CUTTER_FRAME, ROW_NEW, "Cutter image", kTitledFrameKind);
  if (pel* area = cutter.mAddDrawingArea(CUT_LIST_CUTTER_IMAGE, ROW_NEW, m_imageSide, m_imageSide))
    area->window_flags |= PEL_WINDOW_GROUP_TILED;

  // "Pause" stands where "Go" does: one of the two is shown.
  PanelBuilder buttons = root.mAddFrame(0, ROW_NEW);
  buttons.mAddButton(CUT_LIST_GO, ROW_NEW, "Go", kNoSizeGroup);
  buttons.mAddButton(CUT_LIST_PAUSE, ROW_SAME, "Pause", kNoSizeGroup);
  if (m_cutter->mIsPumpFitted()) buttons.mAddButton(CUT_LIST_PRIME, ROW_SAME, "Prime pump", kNoSizeGroup);
  buttons.mAddButton(CUT_LIST_EXPORT, ROW_SAME, "Export...", kNoSizeGroup);
  buttons.mAddButton(CUT_LIST_CLOSE, ROW_SAME, "Close", kNoSizeGroup);
  buttons.mAddHelpButton(CUT_LIST_HELP, ROW_SAME, kNoSizeGroup, 0);
  mSetCancelControl(CUT_LIST_CLOSE);
}

// ---------------------------------------------------------------------------
// The table

void CCutListTool::mClearTexts() {
  m_setName[0] = m_description[0] = '\0';
}

// The text is kept in the buffer even while the panel has no record; the status field is built
// from that buffer and shows it later.
void CCutListTool::mShowStatus(const std::string& text) {
  copy_text(m_status, text);
  if (mGetRecord()) {
    if (pel* e = panel_find_pel(mGetRecord(), CUT_LIST_STATUS)) e->mSetText(m_status.data());
    mRefreshControl(CUT_LIST_STATUS, false);
  }
}

// Replaces whatever is loaded. The old run goes before the table it was built over, and the gels
// before new ones are added. An empty name leaves an empty panel. When reading or building fails
// the exception goes on to the caller, and open_tool then deletes the tool.
void CCutListTool::mLoadCutTable(const std::string& name) {
  mBeginWait();
  // Ends the wait state on each way out, the early return and the exceptions included.
  struct EndWait {
    CPanel* panel;
    ~EndWait() { panel->mEndWait(); }
  } endWait{this};
  m_memberRequest.reset();
  m_run.reset();
  m_table.reset();
  m_tablePath.clear();
  m_placement->mClearGels();
  mClearTexts();
  if (name.empty()) {
    mFillCutTable();
    mRefresh();
    return;
  }
  copy_text(m_setName, name);
  if (AnalysisSet* set = aset_find_set_by_name(m_experiment, name)) copy_text(m_description, set->mGetDescription());
  CSpotCutTableIO io(m_experiment, name);
  m_tablePath = io.mPath();
  m_table = cut_run_open_table(io, true);
  if (!m_table) throw CTLException(("Unable to read the cut table of " + name + ".").c_str());
  // A table made for a material this cutter does not allow is given up. The alert has told the
  // user, so a cancel is thrown, which open_tool ends without a further message.
  if (!m_options->mIsMaterialAllowed(m_table->m_materialType)) {
    m_table.reset();
    alert_show(kCutListMaterialText, kCutListMaterialDetail, nullptr);
    throw CTLCanceledException();
  }
  try {
    mBuildItems();
  } catch (...) {
    mClearTexts();
    throw;
  }
  mRefresh();
}

bool CCutListTool::mItemAligned(const CCutListItem& item) const { return m_placement->mIsAligned(item.m_gelRecord); }

// The hooks capture the tool itself, which is sound because the tool owns the run and drops it in
// its destructor. Database access and items follow once the run exists; the plate list and the
// gels are taken from the finished items.
void CCutListTool::mBuildItems() {
  CutRunHooks hooks;
  hooks.to_cutter_pixel = [this](const CCutListItem& item, const CRealPoint& point) {
    return m_placement->mMapToCutterPixel(item.m_gelRecord, point);
  };
  hooks.is_aligned = [this](const CCutListItem& item) { return mItemAligned(item); };
  hooks.status = [this](const std::string& text) { mShowStatus(text); };
  // Anything but the Resume button counts as a stop.
  hooks.ask_resume = [] {
    const char* names[] = {"Resume", "Stop"};
    return alert_query_plain(kCutRunPausedText, kCutRunPausedDetail, names, 2, kAnswerResume, nullptr) ==
           kAnswerResume;
  };
  hooks.poll_events = [] { skel_poll_events(1, 0); };
  hooks.confirm_cancel = [] {
    return alert_query_yes_no(kCutCancelQueryText, kCutCancelQueryDetail, 0, nullptr) == 0;
  };
  hooks.item_changed = [this](const CCutListItem& item) {
    mShowItemRow(item);
    mUpdateGauge();
  };
  hooks.show_item = [this](const CCutListItem& item) { mShowOnMember(item); };
  // An item without a request has nothing to mark, so it is passed over.
  hooks.show_on_cutter = [this](const CCutListItem& item) {
    if (item.m_request)
      m_placement->mShowRequestOnCutter(mPane(CUT_LIST_CUTTER_IMAGE), item.m_gelRecord, *item.m_request);
  };
  m_run = std::make_unique<CCutRun>(*m_table, m_tablePath, *m_base, std::move(hooks));
  if (m_database) {
    CutRunDatabase db;
    db.adapter = m_database.get();
    if (const auto* file = dynamic_cast<const WsFileItem*>(m_experiment->m_item))
      db.experiment_key = file->mGetServerExperimentKey();
    db.has_master = m_masterSpots != nullptr;
    // A gel record that is not a file item has no server keys, and the run gets a pair of empty
    // strings for it.
    db.member_keys = [](const CCutListItem& item) {
      const auto* gel = dynamic_cast<const WsFileItem*>(item.m_gelRecord);
      return gel ? std::make_pair(gel->mGetServerGelKey(), gel->mGetServerImageKey())
                 : std::pair<std::string, std::string>();
    };
    db.spot_text = [this](const CCutListItem& item) { return m_masterSpots->mGetSspText(item.m_masterSpot); };
    m_run->mSetDatabase(std::move(db));
  }
  m_run->mBuildItems();
  // The run gives the list again at its start unless the cutter skips it.
  m_cutter->mSetPlateList(m_run->mPlateList());
  mAddPlacementGels();
  mFillCutTable();
}

// Takes the items in stretches that share a gel, so the items of a gel must be neighbours: gels A,
// A, B give two stretches, while A, B, A would give three and add A twice. The inner loop accepts
// the item it starts from, so each round moves on. Gels without a planned cut are left out.
void CCutListTool::mAddPlacementGels() {
  m_placement->mClearGels();
  if (!m_run) return;
  const auto& items = m_run->mItems();
  for (std::size_t i = 0; i < items.size();) {
    Wsitem* gel = items[i]->m_gelRecord;
    std::vector<CExcisionRequest> requests;
    bool any = false;
    for (; i < items.size() && items[i]->m_gelRecord == gel; ++i) {
      const CCutListItem& item = *items[i];
      if (!planned(item.m_status) || !item.m_request) continue;
      any = true;
      const CRealPoint centre = item.m_request->mGetCentre();
      // Both centre coordinates must be nonzero for a request to be handed over. The gel itself is
      // added even when none of its requests qualifies, since "any" is set before this test.
      if (centre.m_x != 0 && centre.m_y != 0) requests.push_back(*item.m_request);
    }
    if (any && gel) m_placement->mAddGel(gel, requests);
  }
}

void CCutListTool::mFillCutTable() {
  const int rows = m_run ? int(m_run->mItems().size()) : 0;
  // Read before the old table is dropped: only a table that was already on the panel has to be
  // built again here. Otherwise mBuildControls does it.
  const bool rebuild = m_cutTable && m_cutTable->mIsBuilt();
  m_cutTable.reset();
  // At least one row is made, so the panel shows a blank line when there are no items.
  m_cutTable = std::make_unique<CPanelTable>(this, CUT_LIST_TABLE, std::max(rows, 1), CUT_LIST_COLUMNS,
                                             m_visibleRows, nullptr);
  CPanelTable& view = *m_cutTable;
  // A check box, then read-only texts.
  view.mSetColumnKind(CUT_LIST_COL_TICK, TABLE_CELL_CHECK_BOX);
  for (int c = 0; c < CUT_LIST_COLUMNS; ++c) {
    if (c != CUT_LIST_COL_TICK) view.mSetColumnKind(c, TABLE_CELL_LABEL);
    view.mSetColumnWidth(c, kWidths[c]);
    view.mSetCellText(TABLE_HEADER_ROW, c, kHeaders[c]);
  }
  // The columns take their widths from the texts they hold when built:
  // each is built holding as many characters as it is wide.
  for (int r = 0; r < view.mRowCount(); ++r)
    for (int c = CUT_LIST_COL_WELL; c < CUT_LIST_COLUMNS; ++c)
      view.mSetCellText(r, c, std::string(std::size_t(kWidths[c]), kSizingChar).c_str());
  // Puts the new table into the frame of the old one, fits the window to its size and then
  // replaces the filler characters with the real texts.
  if (rebuild) {
    PanelBuilder frame(this, CUT_LIST_TABLE_FRAME);
    m_cutTable->mBuildControls(frame, ROW_NEW);
    mRefitWindow();
    mShowItemRows();
  }
  mUpdateGauge();
}

// Blanks the text columns first, because a row without an item would otherwise keep its filler
// characters.
void CCutListTool::mShowItemRows() {
  if (!m_cutTable) return;
  for (int r = 0; r < m_cutTable->mRowCount(); ++r)
    for (int c = CUT_LIST_COL_WELL; c < CUT_LIST_COLUMNS; ++c) m_cutTable->mSetCellText(r, c, "");
  if (m_run)
    for (const auto& item : m_run->mItems()) mShowItemRow(*item);
}

void CCutListTool::mShowItemRow(const CCutListItem& item) {
  if (!m_cutTable || !m_table) return;
  CPanelTable& view = *m_cutTable;
  const int row = item.m_row;
  if (row < 0 || row >= m_cutTable->mRowCount()) return;
  view.mSetCellChecked(row, CUT_LIST_COL_TICK, planned(item.m_status));
  char well[32];
  // Plate number 0 means that no plate is assigned and shows "n.a.". Plate 2 with a well named B3
  // shows "2,B3 ", and if the table does not know plate 2, "2,--- ". Longer texts are cut to the
  // buffer.
  if (item.m_plateNumber == 0)
    std::snprintf(well, sizeof well, "%s", kNotAssigned);
  else if (const CMicroTiterPlate* plate = m_table->mFindPlate(item.m_plateNumber))
    std::snprintf(well, sizeof well, "%d,%s ", int(item.m_plateNumber), plate->mGetWellName(item.m_wellNumber, 0).c_str());
  else
    std::snprintf(well, sizeof well, "%d,--- ", int(item.m_plateNumber));
  view.mSetCellText(row, CUT_LIST_COL_WELL, well);
  view.mSetCellText(row, CUT_LIST_COL_SSP, m_masterSpots->mGetSspText(item.m_masterSpot).c_str());
  const std::string gel = item.m_gelSpots ? m_table->mGetColumnName(item.m_column) : "";
  view.mSetCellText(row, CUT_LIST_COL_GEL, gel.empty() ? kUnknownGel : gel.c_str());
  view.mFormatCell(row, CUT_LIST_COL_QUANTITY, "%.1f", double(item.m_quantity));
  view.mFormatCell(row, CUT_LIST_COL_CUTS, "%d", item.m_request ? item.m_request->mGetExcisionCount() : 0);
  // A date of 0 means not cut yet and leaves the cell blank.
  view.mSetCellText(row, CUT_LIST_COL_DATE, item.m_cutDate ? tm_format(tm_time(item.m_cutDate), kDateFormat) : "");
  view.mSetCellText(row, CUT_LIST_COL_STATUS, spot_cut_status_text(item.m_status, kStatusColumnMask).c_str());
}

// The image areas are built as window groups, and what is drawn on is the first member of the
// group. An area without a group is returned itself. The result can be null, for instance before
// the panel has its record.
Gvrwin* CCutListTool::mPane(int32_t ident) const {
  if (!mGetRecord()) return nullptr;
  Gvrwin* area = mGetControlWindow(ident);
  return area && area->group ? area->group->mMember(0) : area;
}

// Shows an item's gel in the member pane, marks its request and centres on it. The table is
// scrolled to the row even when the item has no gel or request to show.
void CCutListTool::mShowOnMember(const CCutListItem& item) {
  if (m_cutTable && m_cutTable->mIsBuilt()) m_cutTable->mScrollToRow(item.m_row);
  Gvrwin* pane = mPane(CUT_LIST_MEMBER_IMAGE);
  if (!pane || !item.m_gelRecord || !item.m_request) return;
  if (pane != m_memberPane) mForgetMemberPane();
  // A copy is kept, so drawing does not depend on the item. It is set after mForgetMemberPane,
  // which would clear it.
  m_memberRequest = *item.m_request;
  // A new item clears the window's handlers: the mark's is added after it.
  if (pane->mGetSlot(SLOT_CURRENT)->item != item.m_gelRecord) {
    pane->mAssignItem(item.m_gelRecord, SLOT_CLAIM_WATCH, SLOT_CURRENT);
    panel_reset_image_view(pane);
  }
  // Successive items on one gel find the handler still there; adding it only when it is missing
  // keeps the mark from being drawn twice.
  if (!pane->mFindDrawHandler(&sDrawMember, this)) pane->mAddDrawHandler(&sDrawMember, this, 0);
  m_memberPane = pane;
  const CRealPoint centre = item.m_request->mGetCentre();
  CSpotCutter::sCenterView(pane, pane->gc, Crdloc{centre.m_x, centre.m_y});
}

void CCutListTool::mForgetMemberPane() {
  if (m_memberPane && m_memberPane->mFindDrawHandler(&sDrawMember, this))
    m_memberPane->mRemoveDrawHandler(&sDrawMember, this);
  m_memberPane = nullptr;
  m_memberRequest.reset();
}

// Draws the mark over the gel. On removal it forgets the pane, so that mForgetMemberPane does not
// later use a window that may be gone. The other handlers of the window get their turn in each
// case.
int CCutListTool::sDrawMember(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = static_cast<CCutListTool*>(entry->owner);
  if (!tool) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    tool->m_memberPane = nullptr;
    return HANDLER_GO_ON;
  }
  if ((event->type == PE_REDRAW || event->type == PE_EXPOSE) && event->gc && tool->m_memberRequest)
    tool->m_memberRequest->mDraw(event->gc, false, false, false, false, false, std::nullopt);
  return HANDLER_GO_ON;
}

void CCutListTool::mUpdateGauge() {
  if (!mGetRecord() || !m_run) return;
  const auto& items = m_run->mItems();
  // Counts the items that are no longer planned: with 12 items and 9 still planned, the gauge is
  // given 3 of 12.
  const int open = int(std::count_if(items.begin(), items.end(), [](const auto& i) { return !planned(i->m_status); }));
  mSetProgressCount(CUT_LIST_GAUGE, open, int(items.size()));
}

// ---------------------------------------------------------------------------
// Refresh

void CCutListTool::mUpdateControls() { mRefresh(); }

// Brings the whole panel in line with the run's state and can be called before the panel is built;
// the count texts are then updated and the rest is left out. Most of the methods that change
// something end with it.
void CCutListTool::mRefresh() {
  const bool running = mIsRunning();
  const bool loaded = m_table != nullptr;
  // The counts are worked out only between runs, so during a run they keep the values from its
  // start. Two open items with 1 and 3 excisions give 2 gel spots and 4 total cuts.
  if (m_run && !running) {
    int cuts = 0, spots = 0;
    for (const auto& item : m_run->mItems()) {
      if (item->m_status & kOpenCutsMask) continue;
      ++spots;
      cuts += item->m_request ? item->m_request->mGetExcisionCount() : 0;
    }
    copy_text(m_spotCount, std::to_string(m_table->mRowCount()));
    copy_text(m_gelSpots, std::to_string(spots));
    copy_text(m_totalCuts, std::to_string(cuts));
  } else if (!m_run) {
    m_spotCount[0] = m_gelSpots[0] = m_totalCuts[0] = '\0';
  }
  if (!mGetRecord()) return;
  // During a run the cuts of the gels on the stage may be ticked for a
  // repeat while the confirmation image is open.
  const bool confirming = mConfirmationPanel() != nullptr;
  if (m_cutTable && m_run)
    for (const auto& item : m_run->mItems())
      m_cutTable->mEnableCell(item->m_row, CUT_LIST_COL_TICK, !running || (confirming && mItemAligned(*item)));
  for (int32_t ident : {CUT_LIST_CUTTER_OPTIONS, CUT_LIST_WASH_OPTIONS}) mEnableControl(ident, !running && loaded);
  if (running) {
    mHideControl(CUT_LIST_GO, true);
    mHideControl(CUT_LIST_PAUSE, false);
    // While the confirmation image is open no step is under way that could be paused; the run
    // waits for that panel's answer.
    mEnableControl(CUT_LIST_PAUSE, !confirming);
    mSetHighlight(CUT_LIST_PAUSE, m_run->mIsPauseRequested());
    for (int32_t ident : {CUT_LIST_PRIME, CUT_LIST_EXPORT, CUT_LIST_CLOSE, CUT_LIST_HELP}) mEnableControl(ident, false);
  } else {
    if (loaded) {
      if (m_operation) m_operation->mUpdate();
      if (m_wash) m_wash->mUpdate();
    }
    mHideControl(CUT_LIST_GO, false);
    // Go needs a loaded table with at least one cut left to make, so it is greyed out once all is
    // done and comes back when an item is ticked.
    mEnableControl(CUT_LIST_GO, loaded && m_run && m_run->mFindNextCut());
    mHideControl(CUT_LIST_PAUSE, true);
    mEnableControl(CUT_LIST_PRIME, true);
    mEnableControl(CUT_LIST_EXPORT, loaded);
    mEnableControl(CUT_LIST_CLOSE, true);
    mEnableControl(CUT_LIST_HELP, true);
  }
  for (int32_t ident : {CUT_LIST_NAME, CUT_LIST_DESCRIPTION, CUT_LIST_SPOT_COUNT, CUT_LIST_GEL_SPOTS,
                        CUT_LIST_TOTAL_CUTS, CUT_LIST_STATUS}) {
    if (pel* e = panel_find_pel(mGetRecord(), ident)) {
      // The string from mCountText is a temporary that lives until the end of this statement, long
      // enough for the call but not for a pointer kept beyond it.
      e->mSetText(ident == CUT_LIST_NAME          ? m_setName.data()
                  : ident == CUT_LIST_DESCRIPTION ? m_description.data()
                  : ident == CUT_LIST_STATUS      ? m_status.data()
                                                  : mCountText(ident).c_str());
      mRefreshControl(ident, false);
    }
  }
  if (m_cutTable && m_cutTable->mIsBuilt()) m_cutTable->mRedraw();
  for (int32_t ident : {CUT_LIST_MEMBER_IMAGE, CUT_LIST_CUTTER_IMAGE}) mRedrawControlWindow(ident);
  mUpdateGauge();
}

// ---------------------------------------------------------------------------
// Ticks and events

void CCutListTool::mTick(int row, bool ticked) {
  if (!m_run) return;
  const auto& items = m_run->mItems();
  if (row < 0 || row >= int(items.size())) return;
  CCutListItem& item = *items[std::size_t(row)];
  // The cell may have been disabled after the click was made, so the rule is tested here once more
  // before the status is changed.
  if (mIsRunning() && !(mConfirmationPanel() && mItemAligned(item))) return;
  m_run->mTick(item, ticked);
  mShowItemRows();
  mRefresh();
}

// Clicks in the table come first, since the table is a component that claims its own events.
// Events claimed by the option components need nothing more here. The buttons that change
// something fall through to the refresh at the end.
int CCutListTool::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  CPanelComponent* claiming = mClaimingComponent();
  if (claiming && claiming == m_cutTable.get()) {
    if (!m_cutTable->mWasCellClicked()) return PANEL_GO_ON;
    const int row = m_cutTable->mGetClickedRow(), column = m_cutTable->mGetClickedColumn();
    if (row == TABLE_HEADER_ROW) {
      panel_beep(mGetRecord());
    } else if (column == CUT_LIST_COL_TICK && m_run && row >= 0 && row < int(m_run->mItems().size())) {
      // The check box shows a planned item: a click turns it over.
      mTick(row, !planned(m_run->mItems()[std::size_t(row)]->m_status));
    }
    return PANEL_GO_ON;
  }
  if (claiming) return PANEL_GO_ON;
  switch (event.ident) {
    case CUT_LIST_GO:
      m_cutter->mClosePlateImageWindow();
      mDropConfirmationPanel(true);
      try {
        m_cutter->mSaveSettings();
      } catch (const CTLException& e) {
        alert_error(kCutListSaveSettingsText, e.text(), nullptr);
      } catch (...) {
        alert_error(kCutListSaveSettingsText, kUnknownErrorText, nullptr);
      }
      mBeginRun();
      break;
    case CUT_LIST_PAUSE:
      // This only leaves a request. The run acts on it at its next step or poll, and the refresh
      // below highlights the button until then.
      if (m_run) m_run->mRequestPause();
      break;
    case CUT_LIST_PRIME:
      mBeginWait();
      try {
        m_cutter->mRunPrimePump(nullptr);
      } catch (...) {
        // Priming failures are the cutter's to show.
      }
      mEndWait();
      break;
    case CUT_LIST_EXPORT:
      m_cutter->mClosePlateImageWindow();
      mDropConfirmationPanel(true);
      if (m_table) spot_cut_export_text(*m_table, m_experiment, m_setName.data(), nullptr);
      break;
    // Returns at once, without the refresh below, because the panel may be closing.
    case CUT_LIST_CLOSE: return mOnCloseRequest(event, placement);
    case CUT_LIST_HELP: alert_show_help_topic(kCutListHelpTopic); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  mRefresh();
  return PANEL_GO_ON;
}

void CCutListTool::mOnClose() {
  // A finished run's excisions go to the identification service.
  if (!m_run || !m_run->mIsFinished() || !gvr_config_flag("enableAmbrova")) return;
  Gvrwin* window = experiment_window(m_masterSpots);
  if (fun_queue_cmd(kCutListSyncCommand, window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr) < 0)
    alert_error(kCutListSyncFailedText, kUnknownErrorText, nullptr);
}

// During a run the panel refuses to close: the request becomes a pause, and the user can close
// once the run has been stopped.
int CCutListTool::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  if (mIsRunning()) {
    m_run->mRequestPause();
    alert_show(kCutListQuitWhileRunningText, nullptr, nullptr);
    mRefresh();
    return PANEL_STOP;
  }
  mOnClose();
  return CPanel::mOnCloseRequest(event, placement);
}

// ---------------------------------------------------------------------------
// The run

namespace {
// Steps are chained through the command queue instead of a loop, so the window's other events are
// handled between two of them.
void queue_step(const GelSpots* master) {
  fun_queue_cmd(CMD_CUT_LIST_RUN_STEP, experiment_window(master), nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}
}  // namespace

// Writes only when something has changed. A failure is shown and goes no further, so the callers
// can finish their own tidying up.
void CCutListTool::mSaveExperiment() {
  try {
    if (m_experiment->m_item->mIsModified()) m_experiment->m_item->mSave();
  } catch (const CTLException& e) {
    alert_error(kCutRunStepErrorText, e.text(), nullptr);
  }
}

bool CCutListTool::mBeginRun() {
  if (!m_run) return false;
  if (!m_placement->mHasGels()) mAddPlacementGels();
  const bool began = m_run->mBeginRun();
  // The run decides whether a first step is wanted; this only posts the command for it. The return
  // value tells whether the run began, not whether anything was cut.
  if (m_run->mIsStepQueued()) queue_step(m_masterSpots);
  mRefresh();
  return began;
}

void CCutListTool::mPlaceNextGels() {
  // The gels whose cuts are all made leave the stage.
  std::set<Wsitem*> done, open;
  // A gel with both finished and planned cuts lands in both sets and is then taken out of "done".
  // With A holding one of each and B only finished cuts, B alone is marked as cut.
  for (const auto& item : m_run->mItems()) (planned(item->m_status) ? open : done).insert(item->m_gelRecord);
  for (Wsitem* gel : open) done.erase(gel);
  m_placement->mMarkCut(done);
  // The head is moved out of the way before the user has to handle the gels.
  m_cutter->mMoveToHome(true);
  try {
    // The alignment reports through the callback, which may come long after this call has
    // returned. The tool is passed as a plain pointer because the function takes no captures.
    alignment_align_gels(
        *m_placement, [](void* user, bool proceed) { static_cast<CCutListTool*>(user)->mOnPlacementDone(proceed); },
        this);
  } catch (const CTLCanceledException&) {
    m_placement->mResetBatch();
    throw;
  } catch (const CTLException& e) {
    alert_show(kCutListCancellingText, e.text(), nullptr);
    // After the alert the error becomes a cancel, so mRunStep has one way of ending the run for
    // both cases.
    m_placement->mResetBatch();
    throw CTLCanceledException();
  }
}

// Decides what the run does next. Alignment and confirmation return without queueing a step,
// because their panels take the run up again later. Otherwise the run makes its own step, and
// another is queued if it asks for one.
int CCutListTool::mRunStep() {
  mDropConfirmationPanel(false);
  // A step can still be in the queue when the run has already ended; it then does nothing.
  if (!m_run || !m_run->mIsRunning()) return 0;
  mRefresh();
  // With a pause pending no gel is placed and no image is offered: control goes straight to the
  // run's own step, which deals with the request.
  if (!m_run->mIsPauseRequested()) {
    try {
      if (m_database && !DatabaseAdapter::sCheckServerRunning(nullptr)) throw CTLCanceledException();
      if (m_placement->mHasGelAwaitingAlignment()) {
        m_placement->mAlignNextGel();
        return 0;
      }
      const bool next = m_run->mFindNextCut();
      // The current item is read only after a cut was found, and relies on mFindNextCut having
      // been called just before.
      const bool aligned = next && mItemAligned(*m_run->mCurrentItem());
      // The gels on the stage are done with: the user may look at them
      // first, else the next go on.
      if (!(next && aligned) && m_placement->mAnyGelPlaced()) {
        if (mConfirmImage()) {
          mRefresh();
          return 0;
        }
        // The user wanted no image, or none could be taken, so the stage is cleared for the next
        // gels. If no cut is left, control goes on to the run's step below.
        m_placement->mResetAll();
      }
      if (next && !aligned) {
        mPlaceNextGels();
        mRefresh();
        return 0;
      }
    } catch (const CTLCanceledException&) {
      // The first argument tells whether anything was cut before the cancel. The stage is then
      // cleared and what has been recorded is saved.
      m_run->cut_run_finish(m_run->mSpotsProcessed() > 0, true);
      m_placement->mResetAll();
      mSaveExperiment();
      mRefresh();
      return 0;
    }
  }
  const int result = m_run->mRunStep();
  // When no step is queued but the run still counts as running, it is waiting for something else,
  // so the experiment is not saved yet.
  if (m_run->mIsStepQueued())
    queue_step(m_masterSpots);
  else if (!m_run->mIsRunning())
    mSaveExperiment();
  mRefresh();
  return result;
}

void CCutListTool::mOnPlacementDone(bool proceed) {
  if (!m_run) return;
  // The next gel of the batch opens its alignment: the run waits for it.
  if (proceed && m_placement->mHasGelAwaitingAlignment()) return;
  if (proceed) {
    // The area to keep moist depends on where the gels lie, so it is passed on only now that they
    // are placed, before the next cut.
    if (m_cutter->mHasHydration()) m_cutter->mSetHydrationArea(m_placement->mHydrationArea());
    m_run->mContinue();
    queue_step(m_masterSpots);
  } else {
    m_run->cut_run_finish(false, true);
  }
  mRefresh();
}

// ---------------------------------------------------------------------------
// The confirmation image

void CCutListTool::mDropConfirmationPanel(bool close_open) {
  // With close_open false only a panel the user has already closed is deleted, as at the start of
  // each step. Go, Export and a new image pass true and also remove one that is still open.
  if (!m_confirmation) return;
  if (!m_confirmation->mClosed() && !close_open) return;
  m_confirmation.reset();
}

namespace {
bool confirm_with_alert() {
  const char* names[] = {"Continue", "Confirm"};
  return alert_query_plain(kCutListConfirmQuestion, kCutListConfirmDetail, names, 2, kAnswerContinue, nullptr) ==
         kAnswerConfirm;
}
}  // namespace

// The question is held in a variable that callers can replace through the reference, and
// cut_list_reset_confirm_query puts the alert back. An empty query also falls back to the alert.
CutListConfirmQuery& cut_list_confirm_query() {
  static CutListConfirmQuery query = &confirm_with_alert;
  return query;
}
void cut_list_reset_confirm_query() { cut_list_confirm_query() = &confirm_with_alert; }

// True means that a confirmation panel is open and the run has to wait for it. False covers
// "Continue", a failed image and an acquisition that gave no image; mRunStep then goes on.
bool CCutListTool::mConfirmImage() {
  const CutListConfirmQuery& query = cut_list_confirm_query();
  if (!(query ? query() : confirm_with_alert())) return false;
  mDropConfirmationPanel(true);
  Wsitem* image = nullptr;
  try {
    m_cutter->mMoveToHome(true);
    m_cutter->mCheckDoors(nullptr);
    image = m_cutter->mAcquireImageWithLightOption();
  } catch (const CTLCanceledException&) {
    // A cancel is passed on, so that mRunStep ends the run; an ordinary error only costs the
    // image.
    throw;
  } catch (const CTLException& e) {
    // Without an image the run goes on as after "Continue".
    alert_error(e.text(), nullptr, nullptr);
  }
  if (!image) return false;
  image->mSetName(kCutListConfirmationImageName);
  m_confirmationImage = image;
  m_confirmation = std::make_unique<ConfirmationPanel>(this, image);
  m_confirmation->mShow(PNL_OPEN_MODELESS);
  return true;
}

std::vector<ConfirmationSource::Cut> CCutListTool::mCutItems() const {
  std::vector<Cut> cuts;
  // The request pointers are borrowed from the run's items and hold only as long as that run does.
  // Loading another table makes them invalid.
  if (m_run)
    for (const auto& item : m_run->mItems()) cuts.push_back({item->m_gelRecord, item->m_request.get()});
  return cuts;
}

void CCutListTool::mResumeRun() {
  if (!m_run) return;
  // Cuts ticked for a repeat keep their gels on the stage.
  const auto& items = m_run->mItems();
  if (std::none_of(items.begin(), items.end(), [](const auto& i) { return (i->m_status & SCT_RECUT) != 0; }))
    m_placement->mResetAll();
  m_run->mContinue();
  mRefresh();
}

// Ends the run from the confirmation panel: the run is closed first, then the stage is cleared and
// the experiment saved with the results.
void CCutListTool::mFinishRun() {
  if (!m_run) return;
  m_run->cut_run_finish(true, true);
  m_placement->mResetAll();
  mSaveExperiment();
  mRefresh();
}

// ---------------------------------------------------------------------------
// The commands

namespace {

// One tool can be open at a time; a second request raises the first and succeeds. The new tool is
// shown before the table is loaded, so mFillCutTable replaces the blank table on the panel.
int open_tool(CommandRecord* record, MatchSet* experiment) {
  if (CCutListTool* open = CCutListTool::sOpenTool()) {
    alert_message(kCutListExistsText, nullptr, nullptr);
    open->mRaiseWindow();
    return 0;
  }
  if (excision_experiment_locked(*experiment)) {
    alert_show(kCutListSignedText, kCutListSignedDetail, nullptr);
    return -1;
  }
  CCutListTool* tool = nullptr;
  try {
    tool = new CCutListTool(experiment, record->extra != 0);
    tool->mShow(kOpenFlags);
    if (!record->string) throw CTLException("HA");
    tool->mLoadCutTable(record->string);
    // Registered only after loading has succeeded, so a tool that fails is deleted below without
    // sOpenTool ever having returned it.
    g_openTool = tool;
    return 0;
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    alert_error(kCutListStartFailedText, e.text(), nullptr);
  } catch (...) {
    alert_error(kCutListStartFailedText, nullptr, nullptr);
  }
  // Reached after each failure, cancels included, which show nothing here. If the constructor
  // threw, the pointer is still null and the delete has no effect.
  delete tool;
  return -1;
}

}  // namespace

int cut_list_command(CommandRecord* record) {
  if (!record) return -1;
  CommandContext* context = fun_check_context(record, CTX_MSET_LOADED);
  if (!context || !context->mset) return -1;
  CCutListTool* tool = CCutListTool::sOpenTool();
  switch (record->code) {
    case CMD_CUT_LIST_OPEN: return open_tool(record, context->mset);
    // A step that arrives after the tool was closed is no error and returns 0, as does a data area
    // command without a tool.
    case CMD_CUT_LIST_RUN_STEP: return tool ? tool->mRunStep() : 0;
    case CMD_CUT_LIST_DATA_AREA: return tool ? tool->mPlacementManager()->mMoveDataBox(record) : 0;
    case CMD_CUT_LIST_IDLE: return 0;
    default: return -1;
  }
}
