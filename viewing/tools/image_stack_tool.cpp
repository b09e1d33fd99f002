/*
 * Shows a list of gel images one at a time in a single window, stepped by hand or by a timer, and
 * keeps them on the same place of the gel. List rows carry indices into m_images and m_views;
 * mShowImage puts a row's image in the window and restores its view, and mSyncViews passes a
 * changed view on to the other rows during redraws. GvrImageStackTool adds the kind selection,
 * warped images and spot flags, which live as bits in the set words of each plain gel's spots.
 * Saving turns the flags into marks on matched master spots and stores those as an analysis set.
 * The two commands at the end open the stacks.
 */
#include "viewing/tools/image_stack_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/analysis_set.h"
#include "detection/gel_spots.h"
#include "detection/spot_crosshairs.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/numbering/match_set_numbering.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/match_position_mapper.h"
#include "matching/tools/member_spot_adder.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "shell/mouse_buttons.h"
#include "viewing/view_commands.h"
#include "window/commands/command_table.h"
#include "window/graphics/cvgc.h"
#include "window/images/image_view.h"
#include "window/menus/guide_panels.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/startup/startup.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/workset_state.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kNoImages = "There are no Images loaded.";
constexpr const char* kNoImagesOrExperiments = "There are no Images or Experiments loaded.";
constexpr const char* kNoExperiment = "The experiment is not loaded.";
constexpr const char* kFlagHelpText =
    "Use ctrl-click to flag spots of interest. (shift-ctrl-click to un-flag)\n"
    "- a green cross means 'matched to master'\n"
    "- a red cross means 'must be added to master'";
constexpr const char* kConfirmClear = "Confirm clear all spot flags?";
constexpr const char* kAddUnmatched = "Add unmatched spots to the Master?";
constexpr const char* kCountsFormat =
    "Count of flagged master spots = %d,\nCount of unmatched flagged spots = %d\nSame spot on different gels = %d";
constexpr const char* kUnableToAdd = "Unable to add spot.";
constexpr const char* kTooCloseFormat = "Member spot %d is too close to an existing\nMaster spot to be added.";
constexpr const char* kClaimName = "Image Stack";
constexpr const char* kNotOnWarped = "%s is not valid on warped images.";
// The spot-editing commands a warped image refuses: Remove spot, Add spot,
// Add Spot to Master, Cancel, Restore, Combine, Uncombine and the free-hand
// and contour spot tools.
constexpr int32_t kSpotEditingCommands[] = {3018, 3019, 3020, 4502, 4503, 4640, 4641,
                                            4650, 4651, 4652, 8026, 8027};

// Modeless, and the panel record's flag of the tool.
constexpr uint32_t kStackOpenFlags = 514;
constexpr uint32_t kStackAlignToExperiment = 513;
// The image area: its side on a screen higher than 899 pixels and below.
constexpr int kTallScreen = 900, kTallArea = 600, kShortArea = 500;
// The gel list's visible rows on a screen at least 800 pixels high, else.
constexpr int kListTallScreen = 800, kListTallRows = 16, kListShortRows = 10;
// The image area is an 8-bit grey window.
constexpr int kAreaDepth = 8;
// The mouse row the Zoom Box and Grab buttons give their command to.
constexpr int kFirstMouseRow = 0;
// The help topic of the stack.
constexpr int32_t kStackHelpTopic = 50520;
// The slider's slow and fast ends, and the playback's shortest period.
constexpr float kSlowest = 0, kFastest = 1;
constexpr int kPeriodRangeMs = 1000, kShortestPeriodMs = 100;
// The count field's width in characters.
constexpr int kCountChars = 6;
// A spot within this many pixels each way of a point is near it.
constexpr float kSpotReachPixels = 10;
// The marks: the flag cross (half-size in world units, style), the circle
// round the spot near the pointer (radius in pixels), and their colours.
constexpr float kFlagCrossHalf = 6.5f;
constexpr int kFlagCrossStyle = 2;
constexpr int kNearCircleRadius = 10;
// kFlagHelpText describes the matched cross as green and the unmatched one as red, so text and
// colours have to change together.
constexpr int kMatchedCrossColour = 223, kUnmatchedCrossColour = 221, kNearCircleColour = 222;
// The audit entries of a save: adding a spot to the master, saving the set.
constexpr int kAuditAddSpot = 401, kAuditSaveSet = 403;
// The add of a flagged spot by hand marks the master spot with this.
constexpr uint32_t kManualAddMark = 0x8000;
// The plain subtype of a gel's scan, filtered image and gel spots, and the
// master's gel spots.
constexpr int16_t kPlainSubtype = 2, kMasterSpotsSubtype = 3;
// Has to equal the warped spots subtype behind image_is_warped, since mItemGelSpots looks up this
// one after that test.
constexpr int16_t kWarpedSpots = 4;
// Workset notices that close the tool: the item destroyed, or closed.
constexpr int kNoticeDestroyed = 1, kNoticeClosed = 6;
// The proposed name and description of the flagged spot set.
constexpr const char* kSetName = "Flagged spots";
constexpr const char* kSetDescription = "Spots flagged in the image stack";

// Not an owner: the experiment stack enters itself at the end of its constructor and takes itself
// out in its destructor.
GvrImageStackTool* g_open = nullptr;

// The gel spots item of the gel an image belongs to.
Wsitem* stack_gel_spots_item(Wsitem* image) {
  // Going to the plain image first makes a gel's warped and plain images share one spots item, and
  // so one set of flags.
  Wsitem* plain = image_plain_item(image);
  if (!plain) return nullptr;
  if (plain->mType() == WS_KIND_GAUSSIAN) return plain;
  if (Wsitem* spots = plain->mFindRelated(WS_KIND_GAUSSIAN, kPlainSubtype, 0)) return spots;
  // Tried last, for a gel without plain spots, as the master's carry their own subtype.
  return plain->mFindRelated(WS_KIND_GAUSSIAN, kMasterSpotsSubtype, 0);
}

// May delete the panel, so a caller has to return the result at once and touch no member
// afterwards.
int stack_end_panel(CPanel* panel) {
  if (pnl* p = panel->mGetRecord()) p->state |= PNL_CLOSING;
  if (panel->mRunningModally()) return PANEL_END_MODAL;
  delete panel;
  return PANEL_STOP;
}

}  // namespace

// Maps speed linearly to milliseconds per image: 0 gives 1100, 0.5 gives 600 and 1 gives 100.
// Speeds outside 0 to 1 are clamped first, so the period never drops below 100.
int stack_playback_period(float speed) {
  speed = std::clamp(speed, kSlowest, kFastest);
  return int((1.0f - speed) * float(kPeriodRangeMs)) + kShortestPeriodMs;
}

// Flags are kept with the plain gel's spots, whichever image of the gel is shown. mItemGelSpots,
// in contrast, gives the spots in the shown image's own coordinates.
GelSpots* stack_flag_holder(Wsitem* shownItem) {
  Wsitem* spots = stack_gel_spots_item(shownItem);
  return spots ? spots->mGetGelSpots() : nullptr;
}

// The reverse match leads from a member spot to its master spot and is negative without a partner.
// A gel without a match list has no partners at all.
bool stack_has_master_partner(const MatchSet* experiment, const GelSpots* holder, int s) {
  if (!experiment || !holder) return false;
  const SpotMatchList* list = experiment->mGetMasterMatchListForSpots(holder);
  return list && list->mGetReverseMatch(s) >= 0;
}

// Marks the master partner of each flagged spot with kStackCollected and counts the outcomes. If
// master spot 7 is flagged on two gels and a further flagged spot has no partner, masterFlagged,
// repeated and unmatched are each 1. The marks stay on the master for the caller to save.
FlaggedSetCounts stack_collect_flagged(MatchSet* experiment, const std::vector<GelSpots*>& holders) {
  FlaggedSetCounts counts;
  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  if (!master) return counts;
  // Marks left from an earlier run would make first hits count as repeated.
  master->mClearSetBits(kStackCollected);
  for (GelSpots* f : holders) {
    const SpotMatchList* list = f ? experiment->mGetMasterMatchListForSpots(f) : nullptr;
    if (!list) continue;
    for (int j = 0; j < f->totspots; ++j) {
      // Both bits must be set; a flag on a spot that is not valid is ignored.
      if ((f->set[j] & (kStackValidSpot | kStackFlagged)) != (kStackValidSpot | kStackFlagged)) continue;
      const int m = list->mGetReverseMatch(j);
      // Also guards the index into the master's set words below. A partner beyond the master's
      // spots counts as unmatched.
      if (m < 0 || m >= master->totspots) {
        ++counts.unmatched;
      } else if (master->set[m] & kStackCollected) {
        ++counts.repeated;
      } else {
        master->set[m] |= kStackCollected;
        ++counts.masterFlagged;
      }
    }
  }
  return counts;
}

namespace {

// Adds the holder's flagged spots without a master partner to the master.
void stack_add_unmatched(MatchSet* experiment, GelSpots* f, const PlacementDesc* placement) {
  GelSpots* master = experiment->mGetGelSpots(0);
  MemberSpotAdder adder(experiment, f, nullptr, kImageStackCmd);
  adder.mFindWindows();
  const SpotMatchList* list = experiment->mGetMasterMatchListForSpots(f);
  for (int k = 0; k < f->totspots; ++k) {
    const uint32_t set = f->set[k];
    if ((set & (kStackValidSpot | kStackFlagged)) != (kStackValidSpot | kStackFlagged) || (set & kStackMatchedToMaster))
      continue;
    // Asks the match list as well, since kStackMatchedToMaster is only set when a spot is flagged
    // and a partner may have come later.
    if (list && list->mGetReverseMatch(k) >= 0) continue;
    adder.mSelectSpot(k);
    // The adder judges the spot selected just before. A spot too close is reported by its index
    // and skipped, and the loop goes on with the next one.
    if (adder.mIsTooClose()) {
      char detail[128];
      std::snprintf(detail, sizeof detail, kTooCloseFormat, k);
      alert_message(kUnableToAdd, detail, placement);
      continue;
    }
    if (!adder.mAddSpot(kManualAddMark, placement)) continue;
    // The list is fetched again after the add, so that the lookup of the new master spot does not
    // rest on the earlier pointer.
    list = experiment->mGetMasterMatchListForSpots(f);
    const int m = list ? list->mGetReverseMatch(k) : -1;
    if (m < 0 || m >= master->totspots) continue;
    // Marks the new master spot like those found by stack_collect_flagged, so the save that
    // follows takes it too.
    master->set[m] |= kStackCollected;
    if (Wsitem* item = experiment->m_master ? experiment->mGetMemberGspItem(0) : nullptr) {
      WsAuditDetails details{"Add spot to master"};
      mset_lines_add_ssp(details, master, m);
      std::string member;
      mset_lines_add_member_of_spots(member, *experiment, f);
      if (!member.empty()) details.push_back(member);
      item->mAuditCommand(kImageStackCmd, kAuditAddSpot, details);
    }
  }
}

}  // namespace

// Works in a fixed order: mark the matched master spots, offer to add the unmatched ones, then
// save the marked spots. True only when a set was made.
bool stack_save_flagged_spot_set(MatchSet* experiment, const std::vector<GelSpots*>& holders,
                                 const PlacementDesc* placement) {
  GelSpots* master = experiment ? experiment->mGetGelSpots(0) : nullptr;
  if (!master || !experiment->m_item) return false;
  const FlaggedSetCounts counts = stack_collect_flagged(experiment, holders);
  if (counts.unmatched > 0) {
    char detail[256];
    std::snprintf(detail, sizeof detail, kCountsFormat, counts.masterFlagged, counts.unmatched, counts.repeated);
    // Zero is the yes answer. Any other answer abandons the whole save, not just the adding.
    if (alert_query_yes_no(kAddUnmatched, detail, 0, placement) != 0) return false;
    for (GelSpots* f : holders)
      if (f && experiment->mGetMasterMatchListForSpots(f)) stack_add_unmatched(experiment, f, placement);
  }
  // Takes the master spots by their kStackCollected bit, so both the collected and the newly added
  // ones must carry it by now.
  AnalysisSet* set = experiment->mSaveSpotsAsAnalysisSet(kStackCollected, placement, kSetName, kSetDescription);
  if (!set) return false;
  // Removes only the working marks on the master; the user's flags on the member gels are kept.
  master->mClearSetBits(kStackCollected);
  experiment->m_item->mAuditCommand(kImageStackCmd, kAuditSaveSet,
                                    {"Save flagged spot set", "Analysis Set: " + set->mGetName()});
  return true;
}

// ---------------------------------------------------------------------------
// The stack of every image

CImageStackTool::CImageStackTool(Wsitem* source) : m_source(source) {
  // The checks that throw come before the first claim, because the destructor does not run for an
  // object whose constructor failed.
  if (!source) throw CTLException(kNoImages);
  m_flagging = source->mType() == WS_KIND_EXPERIMENT;
  source->mCollectWithAttr(m_watched, TF_FILE, WS_TEMPORARY);
  if (m_watched.mCountItems() == 0) throw CTLException(kNoImages);
  // The source goes in first and is left out of the loop, so it is claimed once even when it holds
  // an image itself.
  std::vector<Wsitem*> claimed{source};
  for (Wsitem* i : m_watched.mItems())
    if (i && i != source) claimed.push_back(i);
  // Only claims that were granted are recorded, which lets the destructor give back exactly those.
  for (Wsitem* i : claimed)
    if (i->mAddClaim(panel_item_notify, this, WS_CLAIM_HOLD, kClaimName) >= 0) m_claimed.push_back(i);
  // Names the base version on purpose: overrides are not in effect during construction, and
  // GvrImageStackTool collects again once its kind selection exists.
  CImageStackTool::mCollectImages();
}

CImageStackTool::~CImageStackTool() {
  if (m_window) {
    // The handler is registered with this object as owner, so it has to go before the object does.
    m_window->mRemoveDrawHandler(&CImageStackTool::mViewHandler, this);
    m_window = nullptr;
  }
  m_list.reset();
  // An item that reported its own destruction must not be touched any more. The others, closed
  // ones included, get their claims released.
  for (Wsitem* i : m_claimed)
    if (i != m_closingItem) i->mReleaseClaim(panel_item_notify, this);
  m_claimed.clear();
}

void CImageStackTool::mCollectImages() {
  m_images.mClear();
  m_source->mCollectWithAttr(m_images, TF_FILE, WS_TEMPORARY);
  mMakeViewStates();
}

// One state per entry of m_images, indexed by row data and not by row. All start as not valid, so
// an image first appears in the default view.
void CImageStackTool::mMakeViewStates() { m_views.assign(std::size_t(std::max(m_images.mSize(), 0)), StackViewState{}); }

void CImageStackTool::mBuildControls() {
  std::string title = mTitle();
  mSetTitle(title.c_str());
  PanelBuilder root(this);
  root.mAddCommandButton(kEntireImage, ROW_NEW, nullptr, VCMD_ENTIRE_IMAGE, 0, false);
  root.mAddCommandButton(kZoomBox, ROW_SAME, nullptr, VCMD_ZOOM_BOX, 0, false);
  root.mAddCommandButton(kGrab, ROW_SAME, nullptr, VCMD_GRAB, 0, false);
  root.mAddCommandButton(kZoomIn, ROW_SAME, nullptr, VIEW_ZOOM_IN, 0, false);
  root.mAddCommandButton(kZoomOut, ROW_SAME, nullptr, VIEW_ZOOM_OUT, 0, false);
  root.mAddCommandButton(kHideOverlays, ROW_SAME, nullptr, VCMD_HIDE_OVERLAYS, 0, false);
  const int side = gfx_screen_height() >= kTallScreen ? kTallArea : kShortArea;
  PanelBuilder area = root.mAddFrame(kImageArea - 1, ROW_NEW);
  area.mAddImageArea(kImageArea, ROW_NEW, side, side, kAreaDepth);
  // The frames take the ident just before that of their first control, which is how mBuildList
  // later finds the list's frame.
  PanelBuilder side_frame = root.mAddFrame(kGelsLabel - 1, ROW_SAME);
  if (m_flagging) side_frame.mAddLabel(kFlagHelp, ROW_NEW, kFlagHelpText, icon_number("SmallInfoIcon"));
  side_frame.mAddLabel(kGelsLabel, ROW_NEW, "Select gels to display:");
  PanelBuilder list = side_frame.mAddFrame(kGelList - 1, ROW_NEW);
  (void)list;
  // The list's frame must have been added before this call, because mBuildList looks it up in the
  // panel record by ident.
  mBuildList();
  mBuildKindControls(side_frame);
  PanelBuilder playback = side_frame.mAddTitledFrame(kPlaybackFrame, ROW_NEW, "Playback", TITLED_FRAME_ETCHED);
  playback.mAddLabel(kStepLabel, ROW_NEW, "Step");
  playback.mAddIconButton(kStepBack, ROW_SAME, "", icon_number("MediumUpArrowIcon"), 0);
  playback.mAddIconButton(kStepForward, ROW_SAME, "", icon_number("MediumDownArrowIcon"), 0);
  playback.mAddCheckBox(kAuto, ROW_NEW, "Auto", 0);
  playback.mAddLabel(kSlow, ROW_SAME, "slow");
  panel_add_slider(playback, kSpeed, ROW_SAME, SLIDER_TRACK_LENGTH, m_speed, false);
  playback.mAddLabel(kFast, ROW_SAME, "fast");
  PanelBuilder order = side_frame.mAddTitledFrame(kOrderFrame, ROW_NEW, "Image order", TITLED_FRAME_ETCHED);
  order.mAddLabel(kOrderLabel, ROW_NEW, "Move displayed image");
  order.mAddIconButton(kMoveUp, ROW_SAME, "", icon_number("MediumUpArrowIcon"), 0);
  order.mAddIconButton(kMoveDown, ROW_SAME, "", icon_number("MediumDownArrowIcon"), 0);
  if (m_flagging) {
    PanelBuilder flags = side_frame.mAddTitledFrame(kFlagFrame, ROW_NEW, "Flag spots", TITLED_FRAME_ETCHED);
    flags.mAddButton(kSaveFlags, ROW_NEW, "Save flagged spot set", 0);
    flags.mAddButton(kClearFlags, ROW_SAME, "Clear spot flags", 0);
    flags.mAddLabel(kFlagCountLabel, ROW_NEW, "Flagged spot count");
    flags.mAddTextField(kFlagCount, ROW_SAME, m_countText, int(sizeof m_countText), kCountChars, true, false, false);
    flags.mAddCheckBox(kShowCrosshairs, ROW_NEW, "Show crosshairs", 0);
  }
  side_frame.mAddDoneButton(kDone, ROW_NEW, 0, 0);
  side_frame.mAddHelpButton(kHelp, ROW_SAME, 0, 0);
}

void CImageStackTool::mBuildList() {
  if (m_list) {
    // A rebuild keeps the list object and only empties it, so its settings from the first build,
    // such as the range drag, need not be made again.
    m_list->mSaveSizeAndClear();
    m_list->mClearRows();
  } else {
    const int rows = gfx_screen_height() >= kListTallScreen ? kListTallRows : kListShortRows;
    m_list = std::make_unique<CMultiSelectList>(this, kGelList, rows, kListWidthChars, true, 0);
    // Stops the list's idents before the kind selection's, so that mOwnsEvent keeps the two apart.
    m_list->mSetLastOwnIdent(kKinds - 1);
    m_list->mSetFont(0);
    m_list->mSetRangeDrag(true);
  }
  // Virtual: the experiment stack fills the rows through its kind selection instead.
  mFillList();
  pnl* record = mGetRecord();
  if (record && pnl_find(record, kGelList - 1)) {
    PanelBuilder frame(this, kGelList - 1);
    m_list->mBuildControls(frame, ROW_NEW);
    frame.mRefresh(false);
  }
}

void CImageStackTool::mFillList() {
  for (int i = 0; i < m_images.mSize(); ++i)
    if (Wsitem* item = m_images.mAt(i)) m_list->mAddRowWithData(item->mDisplayName().c_str(), MSL_BLANK_ICON, i);
}

void CImageStackTool::mAfterOpen() {
  // Fetched after opening, when the image area has a window; until then m_window is tested before
  // use.
  m_window = mGetControlWindow(kImageArea);
  mRefitWindow();
  if (pnl* record = mGetRecord()) {
    int width = 0, height = 0;
    mGetControlWindowSize(kImageArea, &width, &height);
    // The sizes at opening are the fixed reference from which mOnEvent14 works out later sizes.
    m_resizeBase = {{record->panel_width, record->panel_height}, {width, height}};
  }
  // The flag buttons start disabled: nothing is flagged among no gels.
  mShowFlaggedCount(0);
  mUpdateControls();
}

void CImageStackTool::mUpdateControls() {
  const int selected = m_list ? m_list->mCountSelected() : 0;
  // Playback needs two images to alternate between, so it ends as soon as the selection falls
  // below that.
  if (selected < 2 && m_autoPlayback) mSetAutoPlayback(false);
  for (int32_t ident : {kStepBack, kStepForward, kAuto}) mEnableControl(ident, selected > 1);
  const int rows = m_list ? m_list->mRowCount() : 0;
  mEnableControl(kMoveUp, m_currentRow > 0);
  // With 5 rows, row 4 cannot move down; -1 stands for no current row and disables both buttons.
  mEnableControl(kMoveDown, m_currentRow != -1 && m_currentRow < rows - 1);
  mSetChecked(kAuto, m_autoPlayback);
  if (pnl* record = mGetRecord(); record && pnl_find(record, kSpeed)) panel_set_slider_value(record, kSpeed, m_speed);
  const int arrow = icon_number("SmallRightArrowIcon");
  for (int r = 0; r < rows; ++r) {
    const int icon = r == m_currentRow ? arrow : MSL_BLANK_ICON;
    // Changes an icon only where it differs, as this runs after nearly each control event and most
    // rows stay as they are.
    if (m_list->mRow(r)->icon != icon) m_list->mSetRowIcon(r, icon);
  }
}

void CImageStackTool::mShowFlaggedCount(int count) {
  // The stack without flagging has none of the controls used below.
  if (!m_flagging) return;
  std::snprintf(m_countText, sizeof m_countText, "%d", count);
  mRefreshControl(kFlagCount, false);
  // Saving and clearing are offered only while something is flagged.
  mEnableControl(kSaveFlags, count != 0);
  mEnableControl(kClearFlags, count != 0);
}

// Goes through the row data, because moving images makes the row order differ from the order of
// m_images. Null for a row out of range or an image that is gone.
Wsitem* CImageStackTool::mRowItem(int row) const {
  if (!m_list || row < 0 || row >= m_list->mRowCount()) return nullptr;
  const int64_t data = m_list->mGetRowData(row);
  if (data < 0 || data >= m_images.mSize()) return nullptr;
  return m_images.mAt(int(data));
}

// Gives the spots whose coordinates fit the shown image: the warped spots for a warped image, else
// those of the plain gel. Use it for drawing and hit tests, and stack_flag_holder for flags.
GelSpots* CImageStackTool::mItemGelSpots(Wsitem* item) const {
  if (!item) return nullptr;
  if (item->mType() == WS_KIND_GAUSSIAN) return item->mGetGelSpots();
  if (image_is_warped(item)) {
    Wsitem* spots = item->mFindRelated(WS_KIND_GAUSSIAN, kWarpedSpots, 0);
    return spots ? spots->mGetGelSpots() : nullptr;
  }
  Wsitem* spots = stack_gel_spots_item(item);
  return spots ? spots->mGetGelSpots() : nullptr;
}

bool CImageStackTool::mIsRowSelected(int row) const { return m_list && m_list->mIsSelected(row); }

// Shows a row's image with the view last kept for it. Calling it with the current row serves as a
// full refresh, and a row without an image, such as -1, changes nothing.
void CImageStackTool::mShowImage(int row) {
  Wsitem* image = mRowItem(row);
  if (!image) return;
  // Lets the experiment stack bring a warped image up to date before the window takes it.
  mPrepareItem(image);
  if (!m_window || !m_window->gc) return;
  m_window->mAssignItem(image, SLOT_CLAIM_WATCH, SLOT_CURRENT);
  // A warp made just now replaced the pixels a cached picture was made of.
  m_window->mDropRendering(SLOT_CURRENT);
  panel_reset_image_view(m_window);
  m_window->mSetDrawHandler(&CImageStackTool::mViewHandler, this, 0, 1, true);
  // Set before the handlers are installed and the redraw starts, since they find the spots through
  // the current row.
  m_currentRow = row;
  const StackViewState& state = m_views.at(std::size_t(m_list->mGetRowData(row)));
  // A kept view is applied over the reset one. If the window refuses it, the whole image is fitted
  // instead.
  if (state.valid && vgi_set_scale_center(m_window->gc, state.scale, state.centre, 1) != 0)
    vgi_fit_image(m_window->gc, 1, panel_slot_aspect(m_window));
  mUpdateControls();
  mInstallSpotHandlers();
  // Holds mSyncViews back, so that showing an image is not taken for a pan or zoom by the user and
  // spread to the other rows.
  m_redrawing = true;
  skel_redraw_all(m_window);
  m_redrawing = false;
}

// Watches redraws only to notice a changed view. It draws nothing and passes the event on, so the
// other handlers still run.
int CImageStackTool::mViewHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = static_cast<CImageStackTool*>(entry->owner);
  if (tool && (event->type == PE_REDRAW || event->type == PE_EXPOSE || event->type == PE_REDRAW_OVERLAY))
    tool->mSyncViews();
  return HANDLER_GO_ON;
}

void CImageStackTool::mSyncViews() {
  if (!m_window || !m_window->gc || m_redrawing || m_currentRow < 0 || !m_list) return;
  // Without the image draw handler the window's view does not stand for an image and must not be
  // kept.
  if (!m_window->mFindDrawHandler(g_image_draw_handler, nullptr)) return;
  GelSpots* g = mRowGelSpots(m_currentRow);
  const Crdloc centre = view_centre(m_window->gc);
  const Crdscale scale = view_pixel_size(m_window->gc);
  const StackViewState& current = m_views.at(std::size_t(m_list->mGetRowData(m_currentRow)));
  // An exact comparison is enough: the current row's state is a plain copy of the window's values,
  // so redraws without a pan or zoom end here.
  if (current.centre.x == centre.x && current.centre.y == centre.y && current.scale.x == scale.x &&
      current.scale.y == scale.y)
    return;
  for (int i = 0; i < m_list->mRowCount(); ++i) {
    const int64_t index = m_list->mGetRowData(i);
    if (index < 0 || index >= int64_t(m_views.size())) continue;
    StackViewState& state = m_views[std::size_t(index)];
    // Rows without gel spots keep the shown centre and scale unchanged, as does the current row.
    state = {centre, scale, true};
    GelSpots* h = i != m_currentRow && g ? mRowGelSpots(i) : nullptr;
    if (!h) continue;
    // Shifts the centre to where the same place lies on the other gel: centre (100, 50) and offset
    // (3, -2) give (103, 48). The scale stays common to all.
    const Crdloc offset = mset_position_offset(mExperiment(), g, h, centre);
    state.centre.x += offset.x;
    state.centre.y += offset.y;
  }
}

void CImageStackTool::mStepForward() {
  if (!m_list) return;
  const int rows = m_list->mRowCount();
  int found = -1;
  // With nothing shown yet, stepping begins at the topmost selected row.
  if (m_currentRow < 0) {
    for (int i = 0; i < rows && found < 0; ++i)
      if (mIsRowSelected(i)) found = i;
  } else {
    // Looks ahead with wrap-around: with 5 rows, row 3 current and row 1 selected, it tries 4, 0,
    // then 1. At k equal to rows it is back at the current row, which is accepted even when not
    // selected, so the search ends there.
    for (int k = 1; k <= rows && found < 0; ++k) {
      const int i = (m_currentRow + k) % rows;
      if (mIsRowSelected(i) || i == m_currentRow) found = i;
    }
  }
  if (found >= 0) mShowImage(found);
}

void CImageStackTool::mStepBack() {
  if (!m_list) return;
  const int rows = m_list->mRowCount();
  int found = -1;
  if (m_currentRow < 0) {
    for (int i = rows - 1; i >= 0 && found < 0; --i)
      if (mIsRowSelected(i)) found = i;
  } else {
    for (int k = 1; k <= rows && found < 0; ++k) {
      // The second modulo is needed because % keeps the sign in C++: from row 0 of 5, -1 % 5 is
      // -1, and adding 5 gives row 4.
      const int i = ((m_currentRow - k) % rows + rows) % rows;
      if (mIsRowSelected(i) || i == m_currentRow) found = i;
    }
  }
  if (found >= 0) mShowImage(found);
}

void CImageStackTool::mMoveImageUp() {
  if (m_list && m_currentRow > 0) {
    m_list->mSwapRows(m_currentRow - 1, m_currentRow);
    // The current row follows its image. m_images and m_views need no change, since rows refer to
    // them by data.
    --m_currentRow;
  }
  mUpdateControls();
}

void CImageStackTool::mMoveImageDown() {
  if (m_list && m_currentRow != -1 && m_currentRow < m_list->mRowCount() - 1) {
    m_list->mSwapRows(m_currentRow, m_currentRow + 1);
    ++m_currentRow;
  }
  mUpdateControls();
}

// Sets the selection from code and then reacts as a click in the list would: a selected row is
// shown, and deselecting the shown one steps on to the next.
void CImageStackTool::mClickRow(int row, bool selected) {
  if (!m_list || row < 0 || row >= m_list->mRowCount()) return;
  m_list->mSetSelected(row, selected);
  if (selected) mShowImage(row);
  else if (row == m_currentRow) mStepForward();
  mCountFlaggedSpots();
  mUpdateControls();
}

void CImageStackTool::mSetAutoPlayback(bool on) {
  // A request to start is refused with fewer than two selected rows; the check box is then set
  // back at the end.
  m_autoPlayback = on && m_list && m_list->mCountSelected() > 1;
  if (m_autoPlayback) {
    m_playbackPeriod = stack_playback_period(m_speed);
    // Started anew on each call, with the period of the present speed. mOnTimer relies on this to
    // keep the playback going.
    mStartTimer(kStackPlaybackTimer, uint32_t(m_playbackPeriod));
  } else if (m_playbackPeriod != 0) {
    // A nonzero period means a timer was started, so a stop without a start does nothing.
    mStopTimer(kStackPlaybackTimer);
    m_playbackPeriod = 0;
  }
  mSetChecked(kAuto, m_autoPlayback);
}

void CImageStackTool::mSetSpeed(float speed) {
  m_speed = std::clamp(speed, kSlowest, kFastest);
  // Restarts the timer, so a slider move takes effect at once and not after the pending interval.
  if (m_autoPlayback) mSetAutoPlayback(true);
}

void CImageStackTool::mOnTimer(uint32_t timer_id) {
  // Also ignores a tick that arrives after playback was switched off.
  if (timer_id != kStackPlaybackTimer || !m_autoPlayback) return;
  if (!m_list || m_list->mCountSelected() < 2) {
    mSetAutoPlayback(false);
    mUpdateControls();
    return;
  }
  mStepForward();
  // The speed may have changed since the last frame.
  mSetAutoPlayback(true);
}

int CImageStackTool::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == kSpeed)
    if (pnl* record = mGetRecord()) mSetSpeed(panel_get_slider_value(record, kSpeed));
  return PANEL_GO_ON;
}

int CImageStackTool::mOnDragEvent(ControlEvent& event, PlacementDesc&) {
  // Acts only when the button is released, so images do not flicker past while the user drags over
  // rows.
  if (!m_list || !m_list->mOwnsEvent(event) || !(event.extra & CE_DRAG_RELEASE)) return PANEL_GO_ON;
  const int row = m_list->mCurrentRow();
  // The row where the drag ended is shown, provided the drag selected it.
  if (row >= 0 && m_list->mIsSelected(row)) mShowImage(row);
  mCountFlaggedSpots();
  mUpdateControls();
  return PANEL_GO_ON;
}

void CImageStackTool::mOnItemNotify(int notice, Wsitem* item) {
  if (notice != kNoticeDestroyed && notice != kNoticeClosed) return;
  // A destroyed item drops its claims itself; a closed one stays, and the
  // destructor gives its claim back like the others'.
  if (notice == kNoticeDestroyed) m_closingItem = item;
  // A timer step must not show images while the source or one of them is going away.
  if (m_autoPlayback) mSetAutoPlayback(false);
}

int CImageStackTool::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // The list's events are handled first and completely. A click that deselects the shown row moves
  // on to the next selected one.
  if (m_list && m_list->mOwnsEvent(event)) {
    const int row = m_list->mCurrentRow();
    if (row >= 0) {
      if (m_list->mIsSelected(row)) mShowImage(row);
      else if (row == m_currentRow) mStepForward();
    }
    mCountFlaggedSpots();
    mUpdateControls();
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case kStepBack: mStepBack(); break;
    case kStepForward: mStepForward(); break;
    case kMoveUp: mMoveImageUp(); break;
    case kMoveDown: mMoveImageDown(); break;
    // The box has already changed when this runs; mSetAutoPlayback corrects it if playback cannot
    // start.
    case kAuto: mSetAutoPlayback(mIsChecked(kAuto)); break;
    case kEntireImage:
      if (m_window && m_window->gc && m_currentRow >= 0) {
        vgi_fit_image(m_window->gc, 1, panel_slot_aspect(m_window));
        skel_redraw_all(m_window);
      }
      break;
    case kZoomIn:
    case kZoomOut:
      if (m_window && m_window->gc && m_currentRow >= 0) {
        const crd_system& w = m_window->gc->view.window;
        // The buttons have no pointer position to zoom around, so the middle of the window is
        // used: 600 by 600 pixels gives (300, 300).
        const Imgloc middle{int16_t(w.width / 2), int16_t(w.height / 2)};
        panel_zoom(m_window, event.ident == kZoomIn ? VIEW_ZOOM_IN : VIEW_ZOOM_OUT, middle, VIEW_ORIGIN_PROGRAM);
      }
      break;
    // Zoom Box and Grab need a drag in the image, so the button only assigns the command to the
    // mouse and runs nothing itself.
    case kZoomBox: mouse_assign_command(kFirstMouseRow, VCMD_ZOOM_BOX); break;
    case kGrab: mouse_assign_command(kFirstMouseRow, VCMD_GRAB); break;
    case kHideOverlays:
      if (m_window) fun_exec_at_centre(VCMD_HIDE_OVERLAYS, 0, m_window);
      break;
    case kHelp: guide_services().mShowHelpTopic(kStackHelpTopic); break;
    // Returns directly, because the tool may be deleted by now and mUpdateControls below would use
    // it.
    case kDone: return stack_end_panel(this);
    default: break;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CImageStackTool::mOnEvent14(ControlEvent&, PlacementDesc&) {
  // The image area follows the size the user gave the window, measured from
  // the sizes at opening: other controls may set the panel's size, so what
  // the window gains over the panel would be taken again at every entry.
  pnl* record = mGetRecord();
  // Without a size set by the user there is nothing to follow.
  if (!record || record->user_width <= 0 || record->user_height <= 0) return PANEL_GO_ON;
  // The area grows by what the user added to the window: an area of 600 in a window opened at 900
  // becomes 700 when the window is made 1000. kMinAreaPixels is the lower limit.
  const int width = std::max(kMinAreaPixels, m_resizeBase.area.x + record->user_width - m_resizeBase.window.x);
  const int height = std::max(kMinAreaPixels, m_resizeBase.area.y + record->user_height - m_resizeBase.window.y);
  int now_width = 0, now_height = 0;
  mGetControlWindowSize(kImageArea, &now_width, &now_height);
  // Stops here once the area fits, so that resizing does not set off needless refreshes.
  if (width == now_width && height == now_height) return PANEL_GO_ON;
  mSetControlWindowWidth(kImageArea, width);
  mSetControlWindowHeight(kImageArea, height);
  mRefreshControl(kImageArea, false);
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// The stack of an experiment

GvrImageStackTool::GvrImageStackTool(Wsitem* experimentItem) : CImageStackTool(experimentItem) {
  m_experiment = experimentItem->mGetMatchSet();
  // The base part is complete at this point, so its destructor runs on this throw and gives back
  // the claims.
  if (!m_experiment) throw CTLException(kNoExperiment);
  m_kinds = std::make_unique<ItemTypeSelectionComp>(this, kKinds, experimentItem);
  m_warped.mSetExperiment(m_experiment);
  // The warped images must exist before mCollectImages, or the collection by kind could not find
  // them.
  m_warped.mEnsureAllWarpedItems();
  mCollectImages();
  m_kind = m_kinds->mGetKind();
  // Runs ahead of commands, which is what lets mCheckCommand turn some of them down.
  fun_add_hook(&GvrImageStackTool::mCommandHook, this, FUN_HOOK_BEFORE, kClaimName);
  // Last, so that a constructor that throws leaves no pointer to a dead tool behind.
  g_open = this;
}

GvrImageStackTool::~GvrImageStackTool() {
  fun_remove_hook(&GvrImageStackTool::mCommandHook, this);
  m_kinds.reset();
  if (m_window) {
    m_window->mRemoveEventHandler(&GvrImageStackTool::mSpotEventHandler, this);
    m_window->mRemoveDrawHandler(&GvrImageStackTool::mSpotDrawHandler, this);
    // The window lets go of the shown image, and the list of images is emptied, before the warped
    // items are removed. The other order would leave them pointing at removed items. The base
    // destructor still needs m_window for its own handler.
    m_window->mClearSlot(false, SLOT_CURRENT);
  }
  m_images.mClear();
  m_warped.mRemoveWarpedItems();
  if (g_open == this) g_open = nullptr;
}

GvrImageStackTool* GvrImageStackTool::mOpen() { return g_open; }

std::string GvrImageStackTool::mTitle() const { return "Image Stack '" + m_source->mDisplayName() + "'"; }

void GvrImageStackTool::mCollectImages() {
  m_images.mClear();
  // Empty until the kind selection exists; afterwards only the images of the chosen kind are
  // taken.
  if (m_kinds) m_kinds->mCollectItems(m_images);
  mMakeViewStates();
}

// Empties and refills m_images after mCollectImages has done so already. The view states were
// sized then, so no item may come or go between the two calls.
void GvrImageStackTool::mFillList() { m_kinds->mFillList(*m_list, m_images); }

void GvrImageStackTool::mBuildKindControls(PanelBuilder& builder) {
  m_kinds->mBuildControls(builder, ROW_NEW);
  // Keeps the kind the list was built for; mOnControlEvent compares against it to notice a change.
  m_kind = m_kinds->mGetKind();
}

void GvrImageStackTool::mUpdateControls() {
  mSetChecked(kShowCrosshairs, m_crosshairs);
  CImageStackTool::mUpdateControls();
}

void GvrImageStackTool::mPrepareItem(Wsitem* image) {
  // Refreshing a warped item is given a placement for panels of its own, and a close request may
  // arrive meanwhile. The mark makes mOnCloseRequest refuse it, so the tool is not closed in the
  // middle of mShowImage.
  m_warperBusy = true;
  const PlacementDesc at = mPlacementOverPanel();
  m_warped.mRefreshWarpedItem(image, &at);
  m_warperBusy = false;
}

int GvrImageStackTool::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  if (m_warperBusy) return PANEL_STOP;
  return CImageStackTool::mOnCloseRequest(event, placement);
}

int GvrImageStackTool::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  if (m_kinds && m_kinds->mOwnsEvent(event)) {
    const ImageKind kind = m_kinds->mGetKind();
    // Events of the kind selection that leave type and subtype alone do not rebuild the list.
    if (kind.type != m_kind.type || kind.subtype != m_kind.subtype) mChangeKind();
    mUpdateControls();
    return PANEL_GO_ON;
  }
  switch (event.ident) {
    case kSaveFlags:
      mSaveFlaggedSpotSet();
      // Redraws the crosses after the flags changed, without losing the view kept for the row.
      mShowImage(m_currentRow);
      return PANEL_GO_ON;
    case kClearFlags:
      mClearSpotFlags();
      mShowImage(m_currentRow);
      return PANEL_GO_ON;
    case kShowCrosshairs:
      mSetShowCrosshairs(mIsChecked(kShowCrosshairs));
      mShowImage(m_currentRow);
      return PANEL_GO_ON;
    default: break;
  }
  return CImageStackTool::mOnControlEvent(event, placement);
}

// Rebuilds the list for the new kind and selects the same gels in it. The parents of the selected
// images are noted first, because the old rows are gone after the rebuild.
void GvrImageStackTool::mChangeKind() {
  std::vector<Wsitem*> parents;
  for (int r = 0; m_list && r < m_list->mRowCount(); ++r) {
    if (!mIsRowSelected(r)) continue;
    Wsitem* image = mRowItem(r);
    Wsitem* parent = image ? image->mGetParent() : nullptr;
    if (!parent) return;
    parents.push_back(parent);
  }
  const ImageKind old = m_kind;
  m_kind = m_kinds->mGetKind();
  // Row numbers of the old list mean nothing in the new one, so no row is current until one is
  // shown below.
  m_currentRow = -1;
  m_flagged = 0;
  mShowFlaggedCount(0);
  if (m_window) m_window->mClearSlot(true, SLOT_CURRENT);
  mCollectImages();
  mBuildList();
  // The kind All names no type to look for, so the previous one is used: going from Filtered to
  // All selects the filtered images of the same gels.
  const ImageKind& wanted = m_kind.type == 0 ? old : m_kind;
  for (Wsitem* parent : parents) {
    Wsitem* found = parent->mFindDescendant(wanted.type, wanted.subtype);
    for (int r = 0; found && r < m_list->mRowCount(); ++r)
      if (mRowItem(r) == found) m_list->mSetSelected(r, true);
  }
  // The topmost of the reselected images is shown. If no gel has an image of the new kind, the
  // window stays empty.
  if (const int first = m_list->mFirstSelected(); first >= 0) mShowImage(first);
  mCountFlaggedSpots();
}

std::vector<GelSpots*> GvrImageStackTool::mSelectedHolders() const {
  std::vector<GelSpots*> out;
  for (int r = 0; m_list && r < m_list->mRowCount(); ++r)
    if (mIsRowSelected(r))
      if (GelSpots* f = stack_flag_holder(mRowItem(r))) out.push_back(f);
  return out;
}

// Counts over the selected rows only. Flags on other gels stay stored and count again once their
// rows are selected.
void GvrImageStackTool::mCountFlaggedSpots() {
  int count = 0;
  for (int r = 0; m_list && r < m_list->mRowCount(); ++r) {
    if (!mIsRowSelected(r)) continue;
    GelSpots* f = stack_flag_holder(mRowItem(r));
    if (!f) return;
    count += f->mCountSpotsInSet(kStackFlagged);
  }
  m_flagged = count;
  mShowFlaggedCount(count);
}

void GvrImageStackTool::mClearSpotFlags() {
  const PlacementDesc at = mPlacementOverPanel();
  // Zero is yes. Only the gels of the selected rows lose their flags.
  if (alert_query_yes_no(kConfirmClear, nullptr, 0, &at) == 0)
    for (GelSpots* f : mSelectedHolders()) f->mClearSetBits(kStackCollected | kStackFlagged);
  mCountFlaggedSpots();
}

void GvrImageStackTool::mSaveFlaggedSpotSet() {
  const PlacementDesc at = mPlacementOverPanel();
  stack_save_flagged_spot_set(m_experiment, mSelectedHolders(), &at);
}

int GvrImageStackTool::mCommandHook(CommandRecord* record, void* tool) {
  return static_cast<GvrImageStackTool*>(tool)->mCheckCommand(record);
}

int GvrImageStackTool::mCheckCommand(CommandRecord* record) {
  // A return of 0 lets the command run. Commands for other windows are none of this tool's
  // business.
  if (!record || !m_window || record->window != m_window) return 0;
  SlotRecord* slot = m_window->mGetSlot(SLOT_CURRENT);
  Wsitem* shown = slot ? slot->item : nullptr;
  // While no image is shown, commands on this window are refused altogether.
  if (!shown) return -1;
  if (!image_is_warped(shown)) return 0;
  // A warped image is derived from its plain one, so edits of its spots are refused with a
  // message; other commands, such as zooming, go through.
  if (std::find(std::begin(kSpotEditingCommands), std::end(kSpotEditingCommands), record->code) ==
      std::end(kSpotEditingCommands))
    return 0;
  fun_not_available(record, kNotOnWarped, nullptr);
  return -1;
}

void GvrImageStackTool::mSetShowCrosshairs(bool on) { m_crosshairs = on; }

void GvrImageStackTool::mInstallSpotHandlers() {
  if (!m_window) return;
  // mShowImage calls this for each image, so a handler is added only when the window does not have
  // it yet. Doubles would flag and draw twice.
  if (!m_window->mFindEventHandler(&GvrImageStackTool::mSpotEventHandler, this))
    m_window->mPushEventHandler(&GvrImageStackTool::mSpotEventHandler, this, 0);
  if (!m_window->mFindDrawHandler(&GvrImageStackTool::mSpotDrawHandler, this))
    m_window->mAddDrawHandler(&GvrImageStackTool::mSpotDrawHandler, this, 0);
}

// Finds the valid spot of the shown image closest to the point, or -1 when none lies within reach.
int GvrImageStackTool::mSpotNear(const Crdloc& point) const {
  GelSpots* g = mRowGelSpots(m_currentRow);
  if (!g || !m_window || !m_window->gc) return -1;
  const Crdscale scale = view_pixel_size(m_window->gc);
  // Turns the reach into world units: at 0.5 units a pixel it is 5. The absolute value is needed
  // because an axis may run backwards and give a negative scale.
  const float reachX = kSpotReachPixels * std::fabs(scale.x), reachY = kSpotReachPixels * std::fabs(scale.y);
  int best = -1;
  float bestDistance = std::numeric_limits<float>::max();
  for (int i = 0; i < g->totspots; ++i) {
    if (!(g->set[i] & kStackValidSpot)) continue;
    const float dx = g->xcrd[i] - point.x, dy = g->ycrd[i] - point.y;
    // The reach is a square, not a circle: with a reach of 5, a spot 4 away in both directions
    // still counts. Among those within it the smallest squared distance wins, and the first spot
    // on a tie.
    if (std::fabs(dx) > reachX || std::fabs(dy) > reachY) continue;
    const float d = dx * dx + dy * dy;
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

void GvrImageStackTool::mFlagSpotAt(const Crdloc& point, bool unflag) {
  // The spot is found among the shown image's spots but flagged in the plain gel's, which relies
  // on both numbering their spots alike. The range check covers a plain gel with fewer spots.
  GelSpots* f = stack_flag_holder(mRowItem(m_currentRow));
  const int s = mSpotNear(point);
  if (!f || s < 0 || s >= f->totspots) return;
  if (unflag) {
    // The count moves only when the bit really changes, so repeated clicks on one spot keep
    // m_flagged right.
    if (f->set[s] & kStackFlagged) {
      f->set[s] &= ~kStackFlagged;
      --m_flagged;
    }
  } else {
    if (!(f->set[s] & kStackFlagged)) {
      f->set[s] |= kStackFlagged;
      ++m_flagged;
    }
    // Remembered with the flag, so that drawing can pick the cross colour without a search in the
    // match list.
    if (stack_has_master_partner(m_experiment, f, s)) f->set[s] |= kStackMatchedToMaster;
  }
  mShowFlaggedCount(m_flagged);
  if (m_window) skel_redraw_all(m_window);
}

int GvrImageStackTool::mSpotEventHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = static_cast<GvrImageStackTool*>(entry->owner);
  if (!tool) return HANDLER_GO_ON;
  if (event->type == PE_MOTION) {
    // Kept for mDrawSpots, which circles the spot near the last pointer position.
    tool->m_pointer = event->real;
    const bool near = tool->mSpotNear(event->real) >= 0;
    // Redraws only when the pointer enters or leaves the reach of spots, not at each motion.
    if (near != tool->m_nearSpot) {
      tool->m_nearSpot = near;
      if (tool->m_window) skel_redraw_all(tool->m_window);
    }
    return HANDLER_GO_ON;
  }
  if (event->type == PE_BUTTON_PRESS && event->mControlDown()) {
    tool->mFlagSpotAt(event->real, event->mShiftDown());
    // A control click is used up here, so it does not also start the command assigned to the
    // mouse.
    return HANDLER_STOP;
  }
  return HANDLER_GO_ON;
}

int GvrImageStackTool::mSpotDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* tool = static_cast<GvrImageStackTool*>(entry->owner);
  if (tool && (event->type == PE_REDRAW || event->type == PE_EXPOSE)) tool->mDrawSpots(event);
  return HANDLER_GO_ON;
}

void GvrImageStackTool::mDrawSpots(PanelEvent* event) {
  GelSpots* g = mRowGelSpots(m_currentRow);
  GelSpots* f = stack_flag_holder(mRowItem(m_currentRow));
  // Draws into the event's own context when it brings one, otherwise into the window's.
  vgc* gc = event->gc ? event->gc : (m_window ? m_window->gc : nullptr);
  if (!g || !gc) return;
  CVgc draw(gc);
  // Positions come from the shown image's spots and flags from the plain gel's, so the loop below
  // stops at the shorter of the two.
  if (f)
    for (int i = 0; i < g->totspots && i < f->totspots; ++i) {
      if (!(f->set[i] & kStackFlagged)) continue;
      draw.mSetColor((f->set[i] & kStackMatchedToMaster) ? kMatchedCrossColour : kUnmatchedCrossColour);
      draw.mWorldCross(CRealPoint(g->xcrd[i], g->ycrd[i]), kFlagCrossHalf, kFlagCrossStyle);
    }
  if (const int near = mSpotNear(m_pointer); near >= 0) {
    draw.mSetColor(kNearCircleColour);
    // The circle is placed in pixels and keeps its size at any zoom, while the flag crosses are
    // sized in world units and grow with the image.
    const Imgloc at = crd_real_to_pixel({g->xcrd[near], g->ycrd[near]}, gc->view.window);
    draw.mCircle(CWindowPoint(at.x, at.y), kNearCircleRadius, 0);
  }
  if (m_crosshairs) gsp_draw_crosshairs(g, m_window, gc, nullptr);
}

// ---------------------------------------------------------------------------
// Commands

namespace {

// The caller hands over a tool made with new and keeps no pointer: the modeless panel deletes
// itself when it ends.
void stack_show(CImageStackTool* tool, Gvrwin* window, bool experiment) {
  PlacementDesc at{};
  if (experiment && window) {
    at.mCentreOn(window);
    at.alignment = kStackAlignToExperiment;
  } else {
    at.mCentreOnScreen();
  }
  tool->mSetPlacement(&at);
  tool->mShow(kStackOpenFlags);
}

// Checked by both commands before a workset stack is made, as the constructor throws without
// images. A missing root counts as no images.
bool stack_root_has_images() { return ws_root_item() && ws_root_item()->mCountWithAttr(TF_FILE, 0) > 0; }

}  // namespace

int cmd_image_stack_tool(CommandRecord* record) {
  if (!stack_root_has_images()) {
    alert_message(kNoImages, nullptr, nullptr);
    return -1;
  }
  // Takes the whole workset, whatever the window of the command shows.
  stack_show(new CImageStackTool(ws_root_item()), record ? record->window : nullptr, false);
  return 0;
}

int cmd_image_stack(CommandRecord* record) {
  // An open experiment stack is raised, even when the command comes from a window with another
  // experiment.
  if (GvrImageStackTool* open = GvrImageStackTool::mOpen()) {
    open->mRaiseWindow();
    return 0;
  }
  Gvrwin* window = record ? record->window : nullptr;
  // A null at any link of this chain ends in a null item, and the command falls back to the
  // workset's images.
  Gvrwin* document = window ? gvrwin_document_window(window) : nullptr;
  SlotRecord* slot = document ? document->mGetSlot(SLOT_CURRENT) : nullptr;
  Wsitem* item = slot ? slot->item : nullptr;
  if (item && item->mType() == WS_KIND_EXPERIMENT) {
    // Opened over the experiment's document window, while the workset stack is centred on the
    // screen.
    stack_show(new GvrImageStackTool(item), document, true);
    return 0;
  }
  if (!stack_root_has_images()) {
    alert_message(kNoImagesOrExperiments, nullptr, nullptr);
    return -1;
  }
  stack_show(new CImageStackTool(ws_root_item()), window, false);
  return 0;
}

void image_stack_install() {
  skel_add_command_handler({kImageStackToolCmd, &cmd_image_stack_tool, 0});
  skel_add_command_handler({kImageStackCmd, &cmd_image_stack, 0});
}
