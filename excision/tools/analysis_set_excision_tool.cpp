/*
 * Runs the panel where the user picks an analysis set, chooses gels or lets them be selected by a
 * tolerance, and reviews which spots are to be cut. Picking a set builds a cut table, and control
 * events change that table, the options or the view flags. mRefresh then rewrites the gel list,
 * the table view, the controls and the image windows from that state. The view's column map links
 * shown columns to table columns, and clicks, dragged boxes and image marks all go through it, so
 * it must be refilled whenever the shown gels change. Draw handlers on the image windows point
 * back at the tool.
 */
#include "excision/tools/analysis_set_excision_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>

#include "analysis/analysis_set.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "excision/excision_option_components.h"
#include "excision/excision_request.h"
#include "excision/excision_tool_options.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/spot_cutter.h"
#include "excision/tools/analysis_set_excision_wizard.h"
#include "excision/tools/excision_run_info_component.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "shell/mouse_buttons.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/graphics/vgc.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/wsitem.h"

namespace {

// The open tool.
AnalysisSetExcisionTool* g_openTool = nullptr;

// The commands the tool leaves to the user, beside those whose flags meet
// the mask.
constexpr uint32_t kAllowedCommandFlags = 0x1010;
constexpr int32_t kAllowedCodes[] = {1594, 1595, 1590, 5500, 3090, 4160, 3078, 4117, 3121, 4139, 3011};

// Widths in characters: the list takes 40 for the name and 5 for each of its two counts, so 40 + 2
// * 5 = 50 in all.
constexpr int kNameColumnChars = 40;
constexpr int kCountColumnChars = 5;
constexpr int kGelListRows = 6;
constexpr int kTableRows = 12;
// Gel names are cut to this many characters in the table's headings only; the gel list shows them
// whole.
constexpr std::size_t kHeaderChars = 16;
// A planned cut without request is drawn as a circle of ten tip radii
// (millimetres to gel units) in this colour.
constexpr float kAsetMarkRadiusPerTipMm = 10.0f;
constexpr int kAsetMarkColourTag = 222;
// The claim the retiled windows hold their gels under.
constexpr int kAsetArrangeClaim = 1;
constexpr int kTitledFrameKind = 0;
constexpr int kNoSizeGroup = 0;
// The Setup and Review tabs and the place their pages share.
constexpr int32_t kTabGroup = 1001;
constexpr int32_t kPageSlot = 1002;
// The cut box command's name when the menus do not give it.
constexpr const char* kAsetSetBoundsName = "Set Excision Bounds";
constexpr const char* kAsetCutBoxHint =
    "Use this to change the number of cuts\ntaken from a single spot.  Click the button and\nthen drag a box around "
    "the spot on the image.";

constexpr const char* kUnfinishedFormat = "There are %d unfinished cuts.\n";
constexpr const char* kUnfinishedDetail =
    "You may Resume the cut run to finish these cuts,\nChange the gel assignments and begin a new cut run,\n"
    "or Cancel this operation to leave the unfinished cuts alone.";
constexpr const char* kFinishedFormat = "There are %d finished cuts.\n";
constexpr const char* kFinishedDetail = "Do you want to create a new cut run or\nre-cut any of the existing cuts?";
constexpr const char* kOverwriteText = "Overwrite manual edits?";
constexpr const char* kOverwriteFormat =
    "%d spot%s %s been edited and will be replaced.\nDo you want to proceed anyway?";
constexpr const char* kSaveSelectionsText = "Save the current selections?";
// The buttons of the two questions; the third is Cancel.
enum : int { kAnswerGoOnRun = 0, kAnswerChange = 1, kAnswerCancel = 2 };

// Copies into a fixed label buffer. snprintf cuts text longer than N - 1 characters and still ends
// it with a null, so the labels can be handed the array directly.
template <std::size_t N>
void copy_text(std::array<char, N>& to, const std::string& from) {
  std::snprintf(to.data(), to.size(), "%s", from.c_str());
}

// One bit of the mask is enough for either test, so a cell counts as planned or performed
// whichever of the mask's states it is in.
bool planned(const CSpotCutCell& cell) { return (cell.m_status & kSctPlannedMask) != 0; }
bool performed(const CSpotCutCell& cell) { return (cell.m_status & kSctPerformedMask) != 0; }

}  // namespace

AnalysisSetExcisionTool::AnalysisSetExcisionTool(MatchSet* experiment) : AnalysisSetExcisionUtils(experiment) {
  mInitTool();
}

// Takes the cutter from the caller, and with it the ownership; apart from that both constructors
// set up the tool in the same way.
AnalysisSetExcisionTool::AnalysisSetExcisionTool(MatchSet* experiment, std::unique_ptr<CSpotCutter> cutter)
    : AnalysisSetExcisionUtils(experiment, std::move(cutter)) {
  mInitTool();
}

// Seeds the panel's own copies of the settings. The selection ratio itself lives in the options,
// and m_tolerance holds only its text with two decimals, so code that changes the ratio must
// rewrite the text too.
void AnalysisSetExcisionTool::mInitTool() {
  mAttachItem(mGetItem());
  // The menus may have no text for the command; the restriction is then given an empty name in
  // place of a null pointer.
  const char* name = fun_menu_text(kAsetExcisionCommand);
  mRestrictCommands(kAllowedCommandFlags, kAllowedCodes, int(std::size(kAllowedCodes)), name ? name : "");
  m_gelMode = mOptions().mGetGelMode() == CExcisionToolOptions::kGelModeAuto ? kGelsAuto : kGelsFromList;
  std::snprintf(m_tolerance.data(), m_tolerance.size(), "%.2f", double(mOptions().mGetSelectionRatio()));
  g_openTool = this;
}

// The draw handlers go first because they hold this object as their owner. The layout is put back
// while the item is still attached, since mRestoreLayout finds the window through it. The
// components were built on this panel and are released before the base class is torn down.
AnalysisSetExcisionTool::~AnalysisSetExcisionTool() {
  mRemoveDrawHandlers();
  mClearCommandRestriction();
  if (m_activeGelsOnly) mRestoreLayout();
  mDetachItem();
  m_tableView.reset();
  m_gelList.reset();
  m_runInfo.reset();
  m_plateType.reset();
  m_cutOptions.reset();
  // A tool constructed later has already put itself in g_openTool; the test keeps the older tool's
  // end from clearing that entry.
  if (g_openTool == this) g_openTool = nullptr;
}

AnalysisSetExcisionTool* AnalysisSetExcisionTool::sOpenTool() { return g_openTool; }

// Puts back the window arrangement recorded by mSaveSubwinConfig when "Active gels only" was
// switched on. Without an item or a window for it nothing happens.
void AnalysisSetExcisionTool::mRestoreLayout() {
  MatchSet* experiment = mGetExperiment();
  Wsitem* item = mGetItem();
  if (Gvrwin* window = item ? ws_item_window(item) : nullptr) experiment->mRestoreSubwinConfig(window);
}

// ---------------------------------------------------------------------------
// Layout

void AnalysisSetExcisionTool::mBuildControls() {
  mSetTitleFromCommand(kAsetExcisionCommand);
  PanelBuilder root(this);
  PanelBuilder step1 = root.mAddTitledFrame(ASET_TOOL_STEP1, ROW_NEW, "Step 1 - Select Analysis Set", kTitledFrameKind);
  step1.mAddLabel(ASET_TOOL_NAME_LABEL, ROW_NEW, "Name");
  step1.mAddLabel(ASET_TOOL_NAME, ROW_SAME, m_name.data());
  step1.mAddButton(ASET_TOOL_PICK_SET, ROW_SAME, "...", kNoSizeGroup);
  step1.mAddLabel(ASET_TOOL_COUNT_LABEL, ROW_SAME, "Spot count");
  step1.mAddLabel(ASET_TOOL_COUNT, ROW_SAME, m_count.data());
  step1.mAddLabel(ASET_TOOL_DESCRIPTION_LABEL, ROW_NEW, "Description");
  step1.mAddLabel(ASET_TOOL_DESCRIPTION, ROW_SAME, m_description.data());

  // Setup (the gels and options) and Review (the table) share one place.
  PanelBuilder strip = root.mAddFrame(ASET_TOOL_TAB_STRIP, ROW_NEW);
  // Each toggle carries the identifier of its page in link_target. The pages do not exist yet at
  // this point, so the links are resolved later, in mAfterOpen.
  for (const auto& [tab, page, title] : {std::tuple{ASET_TOOL_SETUP_TAB, ASET_TOOL_SETUP_PAGE, "Setup"},
                                         std::tuple{ASET_TOOL_REVIEW_TAB, ASET_TOOL_REVIEW_PAGE, "Review"}})
    if (pel* toggle = strip.mAddGroupToggle(tab, ROW_SAME, title, kTabGroup, tab)) toggle->link_target = page;
  PanelBuilder pages = root.mAddFrame(ASET_TOOL_PAGES, ROW_NEW);
  PanelBuilder setup = pages.mAddPageFrame(ASET_TOOL_SETUP_PAGE, ROW_SAME, kPageSlot);
  mBuildSetupPage(setup);
  PanelBuilder review = pages.mAddPageFrame(ASET_TOOL_REVIEW_PAGE, ROW_SAME, kPageSlot);
  mBuildReviewPage(review);
  // Each page takes the room of the larger: the panel keeps its size
  // whichever is shown.
  int width = 0, height = 0;
  // Both pages must be fully built before they are measured. Pages of 400 x 300 and 500 x 200, for
  // example, both get a minimum of 500 x 300.
  for (PanelBuilder* page : {&setup, &review}) {
    int w = 0, h = 0;
    page->mMeasure(&w, &h);
    width = std::max(width, w);
    height = std::max(height, h);
  }
  for (PanelBuilder* page : {&setup, &review}) {
    page->mElement()->min_width = width;
    page->mElement()->min_height = height;
  }

  PanelBuilder info = root.mAddTitledFrame(ASET_TOOL_RUN_INFO_FRAME, ROW_NEW, "Run information", kTitledFrameKind);
  m_runInfo = std::make_unique<AnalysisSetExcisionRunInfoPanelComponent>(this, ASET_TOOL_RUN_INFO, this,
                                                                         RUN_INFO_TOOL_LAYOUT);
  m_runInfo->mBuildControls(info, ROW_NEW);
  root.mAddButton(ASET_TOOL_PROCEED, ROW_NEW, "Proceed...", kNoSizeGroup);
  root.mAddButton(ASET_TOOL_SAVE_CLOSE, ROW_SAME, "Save & Close", kNoSizeGroup);
  root.mAddCancelButton(ASET_TOOL_CANCEL, ROW_SAME, kNoSizeGroup, 0);
  root.mAddHelpButton(ASET_TOOL_HELP, ROW_SAME, kNoSizeGroup, 0);
  mSetCancelControl(ASET_TOOL_CANCEL);
}

void AnalysisSetExcisionTool::mBuildSetupPage(PanelBuilder& root) {
  PanelBuilder step2 = root.mAddTitledFrame(ASET_TOOL_STEP2, ROW_NEW, "Step 2 - Select Gels", kTitledFrameKind);
  step2.mAddRadioButton(ASET_TOOL_FROM_LIST, ROW_NEW, "Select from list", ASET_TOOL_FROM_LIST, kNoSizeGroup);
  step2.mAddRadioButton(ASET_TOOL_AUTO, ROW_SAME, "Auto-select", ASET_TOOL_FROM_LIST, kNoSizeGroup);
  step2.mAddLabel(ASET_TOOL_TOLERANCE_LABEL, ROW_NEW, "Tolerance");
  // The field starts from the m_tolerance buffer and is limited to its size. Typed values come
  // back through mOnTextEvent, the arrows through mOnControlEvent.
  step2.mAddNumberInput(ASET_TOOL_TOLERANCE, ASET_TOOL_TOLERANCE_UP, ASET_TOOL_TOLERANCE_DOWN, ROW_SAME,
                        m_tolerance.data(), int(m_tolerance.size()), int(kCountChars));
  step2.mAddCheckBox(ASET_TOOL_INCLUDE_QUALITY, ROW_SAME, "Include quality", kNoSizeGroup);
  step2.mAddLabel(ASET_TOOL_GELS_LABEL, ROW_NEW, "Gels");
  step2.mAddLabel(ASET_TOOL_GELS, ROW_SAME, "0");
  m_gelList = std::make_unique<CMultiSelectList>(this, ASET_TOOL_GEL_LIST, kGelListRows,
                                                 kNameColumnChars + 2 * kCountColumnChars, true, 0);
  m_gelList->mAddColumn(kNameColumnChars, "Gel");
  m_gelList->mAddColumn(kCountColumnChars, "Spots");
  m_gelList->mAddColumn(kCountColumnChars, "Cuts");
  // Keeps the identifiers the list uses for itself below ASET_TOOL_EDITING, which belongs to a
  // control on the Review page.
  m_gelList->mSetLastOwnIdent(ASET_TOOL_EDITING - 1);
  // Rows are added before the list's controls are built; mFillGelList skips the rebuild of rows
  // for as long as the list is not built.
  mFillGelList();
  m_gelList->mBuildControls(step2, ROW_NEW);
  step2.mAddCheckBox(ASET_TOOL_POOL, ROW_NEW,
                     "Place cuts of same spot on different gels\n into same well (Pool cuts).", kNoSizeGroup);

  PanelBuilder step3 = root.mAddTitledFrame(ASET_TOOL_STEP3, ROW_SAME, "Step 3 - Set Cut Options", kTitledFrameKind);
  m_cutOptions = mOptions().mNewCutOptionsComponent(this, ASET_TOOL_CUT_OPTIONS);
  m_cutOptions->mBuildControls(step3, ROW_NEW);
  PanelBuilder step4 =
      root.mAddTitledFrame(ASET_TOOL_STEP4, ROW_SAME, "Step 4 - Select Plate Type", kTitledFrameKind);
  // The cutter decides whether tubes are offered beside plates.
  m_plateType = mOptions().mNewPlateTypeComponent(this, ASET_TOOL_PLATE_TYPE, mGetCutter()->mSupportsTubes(), false);
  m_plateType->mBuildControls(step4, ROW_NEW);
}

void AnalysisSetExcisionTool::mBuildReviewPage(PanelBuilder& root) {
  root.mAddCheckBox(ASET_TOOL_EDITING, ROW_NEW,
                    "Enable editing by clicking on cells below to select/deselect spots to cut.", kNoSizeGroup);
  PanelBuilder options = root.mAddTitledFrame(ASET_TOOL_TABLE_OPTIONS, ROW_SAME, "Table options", kTitledFrameKind);
  options.mAddCheckBox(ASET_TOOL_SHOW_QUALITY, ROW_NEW, "Show (quality)", kNoSizeGroup);
  options.mAddCheckBox(ASET_TOOL_SHOW_RATIO, ROW_SAME, "Show ratio", kNoSizeGroup);
  options.mAddCheckBox(ASET_TOOL_SHOW_ALL_GELS, ROW_SAME, "Show all gels", kNoSizeGroup);
  PanelBuilder images = root.mAddTitledFrame(ASET_TOOL_IMAGE_OPTIONS, ROW_SAME, "Image options", kTitledFrameKind);
  images.mAddCheckBox(ASET_TOOL_DISPLAY_CUTS, ROW_NEW, "Display cuts", kNoSizeGroup);
  images.mAddCheckBox(ASET_TOOL_AUTO_ZOOM, ROW_SAME, "Auto-zoom on cut", kNoSizeGroup);
  images.mAddCheckBox(ASET_TOOL_ACTIVE_GELS_ONLY, ROW_SAME, "Active gels only", kNoSizeGroup);
  PanelBuilder box = root.mAddTitledFrame(ASET_TOOL_CUT_BOX_FRAME, ROW_SAME, "Cut options", kTitledFrameKind);
  const char* command = fun_menu_text(kAsetSetBoundsCommand);
  box.mAddButton(ASET_TOOL_CUT_BOX, ROW_NEW, command ? command : kAsetSetBoundsName, kNoSizeGroup);
  box.mAddLabel(ASET_TOOL_CUT_BOX_TEXT, ROW_NEW, kAsetCutBoxHint);
  // This call creates m_tableView, so it has to come before the view's controls are built below.
  // With no set chosen yet it makes a view with just headings and a totals row.
  mFillTableView();
  PanelBuilder tableFrame = root.mAddFrame(ASET_TOOL_TABLE_FRAME, ROW_NEW);
  m_tableView->mBuildControls(tableFrame, ROW_NEW);
}

void AnalysisSetExcisionTool::mAfterOpen() {
  // The tabs find their pages; Setup shows first.
  mGetRecord()->mResolveLinks();
  mSetChecked(ASET_TOOL_SETUP_TAB, true);
  // With exactly one set there is nothing to choose, so it is taken at once. With none or several
  // the panel opens empty and waits for the pick button.
  if (aset_count_sets(mGetExperiment()) == 1) mSelectSet(aset_first_set(mGetExperiment()));
  // Needed for the case where no set was selected above, as the controls would otherwise not
  // reflect that nothing is chosen.
  mRefresh();
}

// ---------------------------------------------------------------------------
// The set

void AnalysisSetExcisionTool::mClearTexts() {
  m_name[0] = m_description[0] = m_count[0] = '\0';
}

// Makes a set the current one and builds its cut table. Returns true when the set stays chosen,
// false when the table could not be built or the user cancelled; after Resume or Re-cut the result
// is that of mProceed.
bool AnalysisSetExcisionTool::mSelectSet(AnalysisSet* set) {
  if (!set) return false;
  copy_text(m_name, set->mGetName());
  copy_text(m_description, set->mGetDescription());
  std::snprintf(m_count.data(), m_count.size(), "%u", set->mGetSpotCount());
  mChooseSet(set);
  bool kept = mBuildTable(set->mGetName());
  CSpotCutTable* table = mGetTable();
  if (kept && table) {
    // A table that comes with manual edits forces list mode, because automatic selection would
    // replace those edits. Without edits, automatic mode selects the gels afresh for the new set.
    if (table->mCountManualChanges() > 0)
      m_gelMode = kGelsFromList;
    else if (m_gelMode == kGelsAuto)
      mAutoSelectGels();
    const char* names[] = {nullptr, nullptr, "Cancel"};
    char message[96];
    // This start value stands when neither question below is asked: a table without earlier cuts
    // is simply kept.
    int answer = kAnswerChange;
    // Unfinished cuts take precedence. With 3 unfinished and 5 finished cuts only the question
    // about the 3 is put; the finished ones are asked about when nothing is pending.
    if (const int unfinished = table->mCountPendingWithWell(); unfinished > 0) {
      std::snprintf(message, sizeof message, kUnfinishedFormat, unfinished);
      names[0] = "Resume";
      names[1] = "Change";
      answer = alert_query_plain(message, kUnfinishedDetail, names, 3, kAnswerGoOnRun, nullptr);
    } else if (const int finished = table->mCountPerformedCuts(); finished > 0) {
      std::snprintf(message, sizeof message, kFinishedFormat, finished);
      // Re-cut sits in the place of Resume and New in the place of Change, so the answers below
      // serve both questions: 0 proceeds with the existing cuts, 1 stays in the panel to plan a
      // new run.
      names[0] = "Re-cut";
      names[1] = "New";
      answer = alert_query_plain(message, kFinishedDetail, names, 3, kAnswerChange, nullptr);
    }
    // The views are brought up to date before proceeding, because this path leaves without
    // reaching the refresh at the end.
    if (answer == kAnswerGoOnRun) {
      mRefresh();
      return mProceed(false);
    }
    // Cancel, or an answer other than the first two, gives the set up again.
    if (answer != kAnswerChange) kept = false;
  }
  // The texts, the table and the chosen set are cleared together, so the panel never names a set
  // for which it holds no table. The set picked before this one is not brought back.
  if (!kept) {
    mClearTexts();
    mDropTable();
    mChooseSet(nullptr);
  }
  mRefresh();
  return kept;
}

// Called before an action that would replace selections made by hand. Returns true at once when
// there are none, or when the user answers yes, which is answer 0.
bool AnalysisSetExcisionTool::mConfirmOverwrite() {
  const CSpotCutTable* table = mGetTable();
  const int n = table ? table->mCountManualChanges() : 0;
  if (n <= 0) return true;
  char detail[160];
  // The words follow the number: 1 gives "1 spot has been edited", 3 gives "3 spots have been
  // edited".
  std::snprintf(detail, sizeof detail, kOverwriteFormat, n, n == 1 ? "" : "s", n == 1 ? "has" : "have");
  return alert_query_yes_no(kOverwriteText, detail, 0, nullptr) == 0;
}

// Multiplies the ratio by the factor, so a step is relative to the present value, and holds it
// between the two limits. At a limit a further step outwards leaves the ratio unchanged but still
// selects the gels again.
void AnalysisSetExcisionTool::mStepTolerance(float factor) {
  const float ratio = std::clamp(mOptions().mGetSelectionRatio() * factor, kAsetToleranceMin, kAsetToleranceMax);
  mOptions().mSetSelectionRatio(ratio);
  std::snprintf(m_tolerance.data(), m_tolerance.size(), "%.2f", double(ratio));
  mAutoSelectGels();
}

// ---------------------------------------------------------------------------
// The views

void AnalysisSetExcisionTool::mFillGelList() {
  // There is one row for each table column, in the same order. mOnControlEvent relies on this when
  // it passes the selected rows on by position.
  if (!m_gelList) return;
  m_gelList->mClearRows();
  const CSpotCutTable* table = mGetTable();
  if (table) {
    for (uint32_t c = 0; c < table->mColumnCount(); ++c) {
      // Member 0 of the experiment is the master, which has no column of its own: column 0 is
      // member 1, column 1 is member 2.
      const int member = int(c) + 1;
      const int valid = mCountValidSpots(member);
      const int cut = table->mCountPerformedCutsInGel(c);
      // Also true for a gel without valid spots, where both counts are 0. Such a gel has nothing
      // left to cut, so its row is neither selectable nor shown as selected.
      const bool allCut = cut == valid;
      // The Cuts column shows the cuts already made in automatic mode and for fully cut gels, the
      // selected spots for an active gel in list mode, and 0 for a gel left out.
      int shown = 0;
      if (m_gelMode == kGelsAuto || allCut)
        shown = cut;
      else if (table->m_cols[c].m_active)
        shown = mCountSelected(member);
      const std::string text =
          table->mGetColumnName(c) + "\t" + std::to_string(valid) + "\t" + std::to_string(shown);
      const int row = m_gelList->mAddRow(text.c_str(), 0);
      m_gelList->mSetSelected(row, !(m_gelMode == kGelsAuto || allCut) && table->m_cols[c].m_active);
      m_gelList->mSetRowEnabled(row, m_gelMode == kGelsFromList && !allCut);
    }
  }
  // Before the controls exist the rows are just stored; the list puts them on the panel when it is
  // built.
  if (m_gelList->mIsBuilt()) m_gelList->mRebuildRows();
}

void AnalysisSetExcisionTool::mFillTableView() {
  const CSpotCutTable* table = mGetTable();
  // Entry k of the map is the table column shown as gel k. With gels 0 and 2 active and the others
  // hidden it holds 0, 2, so a click on the second gel reaches table column 2.
  m_columnMap.clear();
  if (table) {
    // With no active gel the filter would leave an empty table, so all gels are shown. The flag
    // itself is set and stays on when gels become active later.
    if (mCountActiveColumns() == 0) m_showAllGels = true;
    for (uint32_t c = 0; c < table->mColumnCount(); ++c)
      if (m_showAllGels || table->m_cols[c].m_active) m_columnMap.push_back(int(c));
  }
  // The ratio takes shown column 0 and moves the gels one to the right. mToggleCell subtracts the
  // same offset, so it must be set whenever the columns are laid out.
  m_firstGelColumn = m_showRatio ? 1 : 0;
  // With the ratio and 3 gels this asks for 4 columns, or for kAsetTableMinColumns if that is
  // larger. Surplus columns stay blank.
  const int columns = std::max(kAsetTableMinColumns, int(m_columnMap.size()) + m_firstGelColumn);
  const int rows = (table ? int(table->mRowCount()) : 0) + 1;  // and the totals
  // Asked before the old view is released. Only a view already on the panel is rebuilt here; the
  // first one gets its controls from mBuildReviewPage.
  const bool rebuild = m_tableView && m_tableView->mIsBuilt();
  // The view cannot be kept when its size changes. With the same size it is reused and just its
  // cells are rewritten.
  if (!m_tableView || m_tableView->mRowCount() != rows || m_tableView->mColumnCount() != columns) {
    m_tableView.reset();
    m_tableView = std::make_unique<CPanelTable>(this, ASET_TOOL_TABLE, rows, columns, kTableRows, nullptr);
    if (rebuild) {
      PanelBuilder frame(this, ASET_TOOL_TABLE_FRAME);
      m_tableView->mBuildControls(frame, ROW_NEW);
    }
  }
  CPanelTable& view = *m_tableView;
  view.mSetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS, "SSP");
  // A reused view still holds the earlier texts, so headings, totals and rows are blanked before
  // they are filled; columns beyond the map then stay empty.
  for (int c = 0; c < columns; ++c) view.mSetCellText(TABLE_HEADER_ROW, c, "");
  if (m_showRatio) view.mSetCellText(TABLE_HEADER_ROW, 0, "Ratio");
  const int totalsRow = rows - 1;
  view.mSetCellText(totalsRow, TABLE_ROW_HEADERS, "Totals");
  for (int c = 0; c < columns; ++c) view.mSetCellText(totalsRow, c, "");
  if (!table) return;
  for (std::size_t k = 0; k < m_columnMap.size(); ++k) {
    const int shown = int(k) + m_firstGelColumn;
    const uint32_t c = uint32_t(m_columnMap[k]);
    view.mSetCellText(TABLE_HEADER_ROW, shown, table->mGetColumnName(c).substr(0, kHeaderChars).c_str());
    // The totals count planned cuts, not those already performed.
    view.mFormatCell(totalsRow, shown, "%d", table->mCountPlannedCutsInGel(c));
  }
  // SSP numbers come from the master gel. A row without a master spot, or an experiment without
  // master spots, gets a blank heading.
  const GelSpots* master = mGetExperiment()->mGetGelSpots(0);
  for (uint32_t r = 0; r < table->mRowCount(); ++r) {
    const CSpotCutSpotRow& row = table->m_rows[r];
    const std::string ssp = master && row.m_masterSpot >= 0 ? master->mGetSspText(row.m_masterSpot) : "";
    view.mFormatCell(int(r), TABLE_ROW_HEADERS, "%s ", ssp.c_str());
    // The checked heading marks the current spot, the one the images are centred on and matched
    // to.
    view.mSetCellChecked(int(r), TABLE_ROW_HEADERS, row.m_masterSpot == m_currentSpot);
    for (int c = 0; c < columns; ++c) view.mSetCellText(int(r), c, "");
    if (m_showRatio) view.mFormatCell(int(r), 0, "%.2f ", double(row.m_max_avg_ratio));
    for (std::size_t k = 0; k < m_columnMap.size(); ++k) {
      const int shown = int(k) + m_firstGelColumn;
      const CSpotCutCell& cell = row.m_cells[std::size_t(m_columnMap[k])];
      const bool active = (cell.m_status & SCT_ACTIVE) != 0;
      // A performed cut is tested first, so it shows its run number even if the cell is also
      // active. After that come quantity with quality, quantity alone, and "--" for an inactive
      // cell.
      if (performed(cell))
        view.mFormatCell(int(r), shown, "Cut (%d)", cell.m_cutRunSerial);
      else if (active && m_showQuality)
        view.mFormatCell(int(r), shown, "%.1f (%d)", double(cell.m_quantity), cell.m_quality);
      else if (active)
        view.mFormatCell(int(r), shown, "%.1f", double(cell.m_quantity));
      else
        view.mSetCellText(int(r), shown, "--");
      // An active cell that has been cut stays enabled here; it is mToggleCell that refuses to
      // change it.
      view.mEnableCell(int(r), shown, active);
      view.mSetCellChecked(int(r), shown, active && planned(cell));
      if (performed(cell)) view.mSetCellColour(int(r), shown, kAsetCutCellTag, false);
    }
  }
}

// Brings the whole display in line with the tool's state. It may run before the panel has a
// record, and then skips the controls. The table view is filled before mUpdateControls because
// filling it can switch m_showAllGels on, which the check box has to show.
void AnalysisSetExcisionTool::mRefresh() {
  if (m_runInfo) {
    m_runInfo->mRecount();
    if (mGetRecord()) m_runInfo->mUpdate();
  }
  mFillGelList();
  mFillTableView();
  if (mGetRecord()) {
    for (int32_t ident : {ASET_TOOL_NAME, ASET_TOOL_DESCRIPTION, ASET_TOOL_COUNT})
      if (pel* e = panel_find_pel(mGetRecord(), ident)) {
        e->mSetText(ident == ASET_TOOL_NAME ? m_name.data()
                    : ident == ASET_TOOL_COUNT ? m_count.data()
                                               : m_description.data());
        mRefreshControl(ident, false);
      }
    if (pel* e = panel_find_pel(mGetRecord(), ASET_TOOL_TOLERANCE)) {
      e->mSetText(m_tolerance.data());
      mRefreshControl(ASET_TOOL_TOLERANCE, false);
    }
    if (pel* e = panel_find_pel(mGetRecord(), ASET_TOOL_GELS)) {
      e->mSetText(std::to_string(mCountActiveColumns()).c_str());
      mRefreshControl(ASET_TOOL_GELS, false);
    }
    // Needed because a reused view has only had its cell texts changed; nothing has been drawn
    // yet.
    if (m_tableView && m_tableView->mIsBuilt()) m_tableView->mRedraw();
    mUpdateControls();
  }
  mRefreshImages();
}

void AnalysisSetExcisionTool::mUpdateControls() {
  if (!mGetRecord()) return;
  // The controls below use the table only after testing this flag, so the calls through mGetTable
  // stay off a null pointer when no set is chosen.
  const bool chosen = mGetSet() != nullptr && mGetTable() != nullptr;
  mSetChecked(ASET_TOOL_FROM_LIST, m_gelMode == kGelsFromList);
  mSetChecked(ASET_TOOL_AUTO, m_gelMode == kGelsAuto);
  mSetChecked(ASET_TOOL_INCLUDE_QUALITY, mOptions().mGetIncludeQuality());
  mSetChecked(ASET_TOOL_POOL, chosen && mGetTable()->m_poolCuts);
  mSetChecked(ASET_TOOL_EDITING, m_editing);
  mSetChecked(ASET_TOOL_SHOW_QUALITY, m_showQuality);
  mSetChecked(ASET_TOOL_SHOW_RATIO, m_showRatio);
  mSetChecked(ASET_TOOL_SHOW_ALL_GELS, m_showAllGels);
  mSetChecked(ASET_TOOL_DISPLAY_CUTS, m_displayCuts);
  mSetChecked(ASET_TOOL_AUTO_ZOOM, m_autoZoom);
  mSetChecked(ASET_TOOL_ACTIVE_GELS_ONLY, m_activeGelsOnly);
  for (int32_t ident : {ASET_TOOL_STEP2, ASET_TOOL_STEP4, ASET_TOOL_SAVE_CLOSE}) mEnableControl(ident, chosen);
  // Proceed needs at least one planned cut, while Save & Close is offered for an empty plan too.
  mEnableControl(ASET_TOOL_PROCEED, chosen && mGetTable()->mCountPlannedCuts() > 0);
  for (int32_t ident : {ASET_TOOL_TOLERANCE, ASET_TOOL_TOLERANCE_UP, ASET_TOOL_TOLERANCE_DOWN})
    mEnableControl(ident, chosen && m_gelMode == kGelsAuto);
}

// ---------------------------------------------------------------------------
// Events

void AnalysisSetExcisionTool::mToggleCell(int row, int column) {
  CSpotCutTable* table = mGetTable();
  // With the ratio shown, a click on column 0 gives -1 and is ignored. The totals row, which
  // follows the last spot, and the blank filler columns fall outside the ranges as well.
  const int k = column - m_firstGelColumn;
  if (!table || row < 0 || row >= int(table->mRowCount()) || k < 0 || k >= int(m_columnMap.size())) return;
  if (!m_editing) {
    alert_show(kAsetEditingOffText, kAsetEditingOffDetail, nullptr);
    return;
  }
  const uint32_t c = uint32_t(m_columnMap[std::size_t(k)]);
  CSpotCutCell& cell = table->mCell(uint32_t(row), c);
  // Only an active cell whose cut has not been made can be switched.
  if (!(cell.m_status & SCT_ACTIVE) || performed(cell)) return;
  const bool on = !planned(cell);
  // The earlier choice is cleared before the new one is set. Deselecting writes a mark of its own
  // rather than leaving the cell unmarked, so the user's decision is recorded in the table.
  cell.m_status &= ~(kSctChoiceMask | kSctPerformedMask);
  cell.m_status |= on ? SCT_SELECTED : SCT_DESELECTED;
  // A request is made with the standard widths in both directions and dropped again below when the
  // cell is switched off, so a deselected cell ends without one.
  mMakeRequest(c, uint32_t(row), kExcisionRequestWidths, kExcisionRequestWidths);
  if (!on) cell.mSetRequest(nullptr);
  m_currentSpot = table->m_rows[std::size_t(row)].m_masterSpot;
  // An edit by hand ends automatic mode, whose next selection would replace it.
  m_gelMode = kGelsFromList;
  mRefresh();
}

// Gives a planned spot a cut area taken from a box on its gel's image. Returns true when a request
// was made; otherwise the user is told why not and the table is unchanged.
bool AnalysisSetExcisionTool::mSetCutBox(const GelSpots* gel, int spot, const CRealRect& box) {
  CSpotCutTable* table = mGetTable();
  int column = -1;
  if (table && gel)
    for (int c : m_columnMap)
      if (table->m_cols[std::size_t(c)].m_gelSpots == gel) column = c;
  if (column < 0) {
    alert_show(kAsetNotMemberImageText, nullptr, nullptr);
    return false;
  }
  for (uint32_t r = 0; r < table->mRowCount(); ++r) {
    const CSpotCutCell& cell = table->mCell(r, uint32_t(column));
    // The spot index is checked against the gel's total as well, since it is used below to read
    // the gel's arrays.
    if (!planned(cell) || cell.m_memspot != spot || spot < 0 || spot >= gel->totspots) continue;
    const float sx = gel->xsig ? gel->xsig[spot] : 0, sy = gel->ysig ? gel->ysig[spot] : 0;
    // The absolute values make the direction of the drag irrelevant: a box drawn from right to
    // left gives the same half sizes.
    const float halfWidth = std::fabs(box.m_right - box.m_left) / 2, halfHeight = std::fabs(box.m_top - box.m_bottom) / 2;
    // The half size is expressed in the spot's own sigma: a half width of 6 on a sigma of 2 gives
    // 3, raised to kAsetMinBoxWidths if that is larger. A sigma of 0 or a missing array gives the
    // minimum and avoids a division by zero.
    const float kx = std::max(kAsetMinBoxWidths, sx > 0 ? halfWidth / sx : kAsetMinBoxWidths);
    const float ky = std::max(kAsetMinBoxWidths, sy > 0 ? halfHeight / sy : kAsetMinBoxWidths);
    mMakeRequest(uint32_t(column), r, kx, ky);
    m_currentSpot = table->m_rows[r].m_masterSpot;
    mRefresh();
    return true;
  }
  alert_show(kAsetSpotNotPlannedText, nullptr, nullptr);
  return false;
}

// Collects what to draw on one gel's image. Only planned cells in columns the table shows count,
// so hiding a gel in the table also takes its marks off the image.
std::vector<AnalysisSetExcisionTool::CutMark> AnalysisSetExcisionTool::mCutMarks(const GelSpots* gel) const {
  std::vector<CutMark> marks;
  const CSpotCutTable* table = mGetTable();
  if (!table || !gel || !m_displayCuts) return marks;
  for (int c : m_columnMap) {
    if (table->m_cols[std::size_t(c)].m_gelSpots != gel) continue;
    for (uint32_t r = 0; r < table->mRowCount(); ++r) {
      const CSpotCutCell& cell = table->mCell(r, uint32_t(c));
      if (!planned(cell)) continue;
      CutMark mark;
      mark.request = cell.mGetRequest();
      const int spot = cell.m_memspot;
      // A request can be drawn without the spot. Lacking one, the mark needs the spot's
      // coordinates, so a cell with no valid spot index is passed over.
      if (!mark.request && (spot < 0 || spot >= gel->totspots)) continue;
      if (!mark.request) {
        mark.centre = CRealPoint(gel->xcrd[spot], gel->ycrd[spot]);
        // The radius scales with the tip: a tip radius of 0.75 mm gives a circle of 7.5.
        mark.radius = mOptions().mGetTipRadius() * kAsetMarkRadiusPerTipMm;
      }
      marks.push_back(mark);
    }
  }
  return marks;
}

void AnalysisSetExcisionTool::mRemoveDrawHandlers() {
  for (Gvrwin* w : m_drawnWindows) gvrwin_remove_draw_handler(w, &sDrawHandler, this);
  m_drawnWindows.clear();
}

int AnalysisSetExcisionTool::sDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = entry ? static_cast<AnalysisSetExcisionTool*>(entry->owner) : nullptr;
  if (!event || !tool) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    std::erase(tool->m_drawnWindows, event->window);
    // With the owner cleared, a later event through this entry returns at the null test above and
    // does not touch the tool.
    entry->owner = nullptr;
    return HANDLER_GO_ON;
  }
  if ((event->type != PE_REDRAW && event->type != PE_EXPOSE) || !event->gc) return HANDLER_GO_ON;
  // The gel is taken from the window being drawn, so each window shows the marks of its own gel. A
  // slot without an item passes null, for which mCutMarks returns nothing.
  Wsitem* item = gvrwin_slot_item(event->window);
  for (const CutMark& mark : tool->mCutMarks(item ? item->mGetGelSpots() : nullptr)) {
    if (mark.request) {
      mark.request->mDraw(event->gc, false, false, false, false, false, std::nullopt);
    } else {
      vgi_set_color(event->gc, kAsetMarkColourTag);
      vgi_world_circle(event->gc, mark.centre.m_x, mark.centre.m_y, mark.radius);
    }
  }
  return HANDLER_GO_ON;
}

void AnalysisSetExcisionTool::mRefreshImages() {
  MatchSet* experiment = mGetExperiment();
  // A negative spot means none is current, and the images keep their position and matches.
  if (m_currentSpot >= 0) {
    if (m_autoZoom) experiment->mCenterImages(m_currentSpot, false);
    experiment->mShowMatchOfMasterSpot(m_currentSpot);
  }
  // The handlers are taken off before the windows are rearranged and put on again afterwards.
  // Otherwise a window would gain another handler with each refresh, and marks would remain after
  // "Display cuts" is switched off.
  mRemoveDrawHandlers();
  Gvrwin* window = experiment->mGetDisplayWindow(false);
  WindowGroup* group = window ? window->mGetGroup() : nullptr;
  // "Active gels only": the master and the active gels, retiled (the
  // layout was recorded when the option went on).
  if (const CSpotCutTable* table = mGetTable(); m_activeGelsOnly && table && group) {
    // The master always takes the first place, so the grid holds one more image than there are
    // active gels: 3 active gels make 4 items.
    std::vector<Wsitem*> items{experiment->mGetMemberGspItem(0)};
    for (uint32_t c = 0; c < table->mColumnCount(); ++c) {
      if (!table->m_cols[c].m_active) continue;
      const int member = int(c) + 1;
      // The member's display image is preferred; a member without one is represented by its gel
      // spots item.
      Wsitem* image = mset_member_display_item(experiment, member);
      items.push_back(image ? image : experiment->mGetMemberGspItem(member));
    }
    int rows = 0, columns = 0;
    gfx_grid_shape(int(items.size()), &rows, &columns);
    experiment->mArrangeSubwindows(group, rows, columns, items, kAsetArrangeClaim);
  }
  // The group's members are read after the retiling, so the handlers go to the windows now in
  // place. With "Display cuts" off the loop does not run at all.
  for (int i = 0; m_displayCuts && group && i < group->mCount(); ++i) {
    Gvrwin* w = group->mMember(i);
    Wsitem* item = w ? gvrwin_slot_item(w) : nullptr;
    if (!item || !item->mGetGelSpots()) continue;
    gvrwin_add_draw_handler(w, &sDrawHandler, this, 0);
    m_drawnWindows.push_back(w);
  }
  // Redrawing comes last, when both the arrangement and the handlers are settled.
  experiment->mRedrawMemberSubwindows();
}

// Writes the table under the set's name; without a set or table it does nothing. A failed write
// may throw CTLException, which the callers catch and report.
void AnalysisSetExcisionTool::mSave() {
  if (!mGetTable() || !mGetSet()) return;
  CSpotCutTableIO(mGetItem(), mGetSet()->mGetName()).mWriteTable(*mGetTable());
}

int AnalysisSetExcisionTool::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // Events from the compound components are settled first, each in its own branch. The test for
  // null matters because a component that has not been built is null as well and would otherwise
  // match an unclaimed event.
  CPanelComponent* claiming = mClaimingComponent();
  if (claiming && claiming == m_gelList.get()) {
    if (m_gelMode != kGelsFromList || !mGetTable()) return PANEL_GO_ON;
    if (!mConfirmOverwrite()) {
      // The click has already changed the list's selection, so after a refusal the list is
      // refilled from the table to show what still holds.
      mFillGelList();
      return PANEL_GO_ON;
    }
    std::vector<bool> chosen;
    for (int row = 0; row < m_gelList->mRowCount(); ++row) chosen.push_back(m_gelList->mIsSelected(row));
    mApplyGelList(chosen);
    mRefresh();
    return PANEL_GO_ON;
  }
  if (claiming && claiming == m_cutOptions.get()) {
    mApplyCutOptions();
    mRefresh();
    return PANEL_GO_ON;
  }
  if (claiming && claiming == m_plateType.get()) {
    mRefresh();
    return PANEL_GO_ON;
  }
  if (claiming && claiming == m_tableView.get()) {
    if (m_tableView->mWasCellClicked()) {
      const int row = m_tableView->mGetClickedRow(), column = m_tableView->mGetClickedColumn();
      // A row heading only makes its spot current, which moves the images; a gel cell changes the
      // plan. The totals row has a heading but no spot, hence the range test.
      if (column == TABLE_ROW_HEADERS) {
        if (mGetTable() && row >= 0 && row < int(mGetTable()->mRowCount()))
          m_currentSpot = mGetTable()->m_rows[std::size_t(row)].m_masterSpot;
        mRefresh();
      } else {
        mToggleCell(row, column);
      }
    }
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case ASET_TOOL_SETUP_TAB:
    case ASET_TOOL_REVIEW_TAB:
      // A tab clicked shows its page in place of the other.
      mSetChecked(event.ident, true);
      return PANEL_GO_ON;
    case ASET_TOOL_PICK_SET:
      // Choosing a set builds a new table, so the user is asked about manual edits before the set
      // list appears.
      if (mConfirmOverwrite())
        if (AnalysisSet* set = aset_choose_set(mGetExperiment(), this, ASET_TOOL_PICK_SET)) mSelectSet(set);
      break;
    case ASET_TOOL_FROM_LIST:
      // The selection is cleared only on the change from automatic to list mode. Clicking the
      // button again while in list mode keeps the gels chosen so far, which is why the old mode is
      // tested before it is overwritten.
      if (m_gelMode != kGelsFromList && mGetTable()) mGetTable()->mClearSelection();
      m_gelMode = kGelsFromList;
      break;
    case ASET_TOOL_AUTO:
      // A refusal still reaches mRefresh below, where mUpdateControls sets the buttons back to the
      // mode in force.
      if (!mConfirmOverwrite()) break;
      m_gelMode = kGelsAuto;
      mAutoSelectGels();
      break;
    case ASET_TOOL_TOLERANCE_UP:
    case ASET_TOOL_TOLERANCE_DOWN:
      if (!mConfirmOverwrite()) break;
      mStepTolerance(event.ident == ASET_TOOL_TOLERANCE_UP ? kAsetToleranceUp : kAsetToleranceDown);
      break;
    case ASET_TOOL_INCLUDE_QUALITY:
      // The check box has already flipped; after a refusal the refresh sets it back from the
      // options, which have not been changed.
      if (!mConfirmOverwrite()) break;
      mOptions().mSetIncludeQuality(mIsChecked(ASET_TOOL_INCLUDE_QUALITY));
      mAutoSelectGels();
      break;
    case ASET_TOOL_POOL:
      if (mGetTable()) mGetTable()->m_poolCuts = mIsChecked(ASET_TOOL_POOL);
      break;
    case ASET_TOOL_EDITING: m_editing = mIsChecked(ASET_TOOL_EDITING); break;
    case ASET_TOOL_SHOW_QUALITY: m_showQuality = mIsChecked(ASET_TOOL_SHOW_QUALITY); break;
    case ASET_TOOL_SHOW_RATIO: m_showRatio = mIsChecked(ASET_TOOL_SHOW_RATIO); break;
    case ASET_TOOL_SHOW_ALL_GELS: m_showAllGels = mIsChecked(ASET_TOOL_SHOW_ALL_GELS); break;
    case ASET_TOOL_DISPLAY_CUTS: m_displayCuts = mIsChecked(ASET_TOOL_DISPLAY_CUTS); break;
    case ASET_TOOL_AUTO_ZOOM: m_autoZoom = mIsChecked(ASET_TOOL_AUTO_ZOOM); break;
    case ASET_TOOL_ACTIVE_GELS_ONLY:
      // The layout is recorded here, before the refresh below retiles the windows; recording it
      // any later would save the retiled arrangement. Switching the option off puts the recorded
      // one back.
      m_activeGelsOnly = mIsChecked(ASET_TOOL_ACTIVE_GELS_ONLY);
      if (m_activeGelsOnly)
        mGetExperiment()->mSaveSubwinConfig();
      else
        mRestoreLayout();
      break;
    case ASET_TOOL_CUT_BOX:
    case ASET_TOOL_CUT_BOX_ICON:
      // The box is dragged with the left button on a member gel's window.
      mouse_assign_command(mouse_row_of_button(kAsetLeftMouseButton), kAsetSetBoundsCommand);
      return PANEL_GO_ON;
    // The base class is called to close, not this class's own mOnCloseRequest, so the user is not
    // asked to save when the cuts are already under way. If mProceed returns false the panel stays
    // open and is refreshed.
    case ASET_TOOL_PROCEED:
      // The cut list tool takes over: this one goes.
      if (mProceed(true)) return CPanel::mOnCloseRequest(event, placement);
      break;
    case ASET_TOOL_SAVE_CLOSE:
      if (mGetTable()) {
        try {
          mSave();
        } catch (const CTLException& e) {
          // The panel stays open after a failed save, so the selections remain available.
          alert_error(kExcisionProceedFailedText, e.text(), nullptr);
          return PANEL_GO_ON;
        }
        if (!mSaveOptions()) return PANEL_GO_ON;
      }
      // The table has just been written, so the base class closes the panel without the question
      // that Cancel may lead to.
      return CPanel::mOnCloseRequest(event, placement);
    case ASET_TOOL_CANCEL: return mOnCloseRequest(event, placement);
    case ASET_TOOL_HELP: alert_show_help_topic(kAsetExcisionHelpTopic); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
  // Cases that end in break come here, so a case that changes state needs no refresh of its own.
  mRefresh();
  return PANEL_GO_ON;
}

// Handles a typed tolerance. The options and m_tolerance change together, and the refresh at the
// end writes the accepted or restored text back into the field.
int AnalysisSetExcisionTool::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != ASET_TOOL_TOLERANCE) return PANEL_GO_ON;
  const pel* input = panel_find_pel(mGetRecord(), ASET_TOOL_TOLERANCE);
  const char* text = input && input->text ? input->text : "";
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod leaves end at the start when there is no number, so an empty field is rejected along
  // with values outside the limits.
  if (end == text || value < kAsetToleranceMin || value > kAsetToleranceMax) {
    alert_show(kAsetRatioRangeText, nullptr, nullptr);
    // The last accepted ratio is still in the options and replaces the rejected text.
    std::snprintf(m_tolerance.data(), m_tolerance.size(), "%.2f", double(mOptions().mGetSelectionRatio()));
  } else {
    mOptions().mSetSelectionRatio(float(value));
    std::snprintf(m_tolerance.data(), m_tolerance.size(), "%.2f", value);
    mAutoSelectGels();
  }
  mRefresh();
  return PANEL_GO_ON;
}

// Asks about saving only when there are edits made by hand; a selection made automatically is
// dropped without a question. Answering no closes the panel without writing the table.
int AnalysisSetExcisionTool::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  if (mGetTable() && mGetTable()->mCountManualChanges() > 0 &&
      alert_query_yes_no(kSaveSelectionsText, nullptr, 0, nullptr) == 0) {
    try {
      mSave();
    } catch (const CTLException& e) {
      alert_error(kExcisionProceedFailedText, e.text(), nullptr);
    }
  }
  return CPanel::mOnCloseRequest(event, placement);
}
