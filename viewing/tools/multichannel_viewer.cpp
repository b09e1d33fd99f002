/*
 * Shows up to three images mixed in one image area, one each as the red, green and blue channel,
 * with controls to show, move, align, invert and export them. Channel i lives in window slot i +
 * SLOT_RED, and the window's slots are the record of which image a channel has. Control events
 * change flags such as m_shown and m_dark, and mUpdateControls then carries them over to the
 * controls, the window and its handlers. An experiment gets a derived viewer that warps images and
 * marks spots; the flags themselves are kept in the spot sets, not in the viewer. Images can be
 * assigned only once mAfterOpen has found the window.
 */
#include "viewing/tools/multichannel_viewer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_crosshairs.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/image_state.h"
#include "matching/tools/match_position_mapper.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/panel_item_claims.h"
#include "platform/window.h"
#include "reports/image_export_dialogs.h"
#include "shell/item_list.h"
#include "shell/mouse_buttons.h"
#include "viewing/tools/image_stack_tool.h"
#include "window/commands/command_table.h"
#include "window/graphics/cvgc.h"
#include "window/images/image_view.h"
#include "window/images/rgb_mapper.h"
#include "window/menus/guide_panels.h"
#include "window/panels/icon_table.h"
#include "window/services/app_services.h"
#include "window/services/workset_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// Commands the panel's buttons run or give to the first mouse row.
constexpr int32_t kViewEntireImageCmd = 2041;
constexpr int32_t kZoomBoxCmd = 2039;
constexpr int32_t kGrabCmd = 2116;
constexpr int32_t kTransformCmd = 2147;
constexpr int32_t kCrossSectionCmd = 2134;
constexpr int32_t kHideOverlaysCmd = 2100;
constexpr int kFirstMouseRow = 0;
// Table flags of the commands meant for windows that are not documents.
constexpr uint32_t kNonDocumentCommandFlags = FUN_MOUSE_IMAGE1 | FUN_MOUSE_IMAGE2;

constexpr uint32_t kMcvOpenFlags = 514;
constexpr uint32_t kMcvChooserOpenFlags = 64;
constexpr uint32_t kMcvModalOpenFlags = PNL_OPEN_PLAIN;
constexpr int kMcvHelpTopic = 50521;
constexpr int kMcvNameChars = 40;
constexpr int kMcvCountChars = 6;
constexpr int kMcvColourDepth = 24;
constexpr int32_t kMcvButtonGroup = 1;
constexpr int32_t kMcvToolGroup = 2;
constexpr int32_t kMcvLabelGroup = 3;
constexpr const char* kMcvFlagHelpText =
    "Use ctrl-click to flag spots of interest. (shift-ctrl-click to un-flag)\n"
    "- a green cross means 'matched to master'\n"
    "- a red cross means 'must be added to master'";
constexpr const char* kMcvConfirmClear = "Confirm clear all spot flags?";
// The flags' marks: crosses of 6.5 world units, a circle of 10 pixels
// round the highlighted spot.
constexpr float kMcvCrossHalf = 6.5f;
constexpr int kMcvCrossStyle = 2;
constexpr int kMcvHighlightRadius = 10;
constexpr int kMcvMatchedCrossTag = 223, kMcvUnmatchedCrossTag = 221, kMcvHighlightTag = 222;
// The farthest squared distance a highlighted spot may lie at.
constexpr double kMcvNoSpotDistance = 1e10;
// The image area: the screen's height less what the controls take, never
// narrower than 800 pixels nor flatter than 200.
constexpr int kMcvScreenAllowance = 400;
// At this height or below the allowance is not subtracted, since the result would fall under
// kMcvLeastHeight.
constexpr int kMcvSmallScreen = 599;
constexpr int kMcvLeastWidth = 800;
constexpr int kMcvLeastHeight = 200;
constexpr int kMcvResizeLeastWidth = 300;
constexpr double kMcvAreaAspect = 1.4;
// The image list's row: a padded name and the pixel size.
constexpr const char* kMcvChoiceFormat = "%-20s [%dx%d]";

// The four ident tables run in parallel: position i is the same channel in each, and also in
// m_names, m_shown and m_watched.
constexpr int32_t kNameIdents[kMcvChannels] = {MCV_RED_NAME, MCV_GREEN_NAME, MCV_BLUE_NAME};
constexpr int32_t kPickIdents[kMcvChannels] = {MCV_RED_PICK, MCV_GREEN_PICK, MCV_BLUE_PICK};
constexpr int32_t kDisplayIdents[kMcvChannels] = {MCV_DISPLAY_RED, MCV_DISPLAY_GREEN, MCV_DISPLAY_BLUE};
constexpr int32_t kGrabIdents[kMcvChannels] = {MCV_GRAB_RED, MCV_GRAB_GREEN, MCV_GRAB_BLUE};
constexpr const char* kChannelTexts[kMcvChannels] = {"Red", "Green", "Blue"};

// The result serves both as a window slot and as the channel number of the vgi_ calls.
// mFlagHighlighted goes the other way by subtracting SLOT_RED.
int slot_of(int index) { return index + SLOT_RED; }
// Gives -1 for an ident outside the table, which lets mOnControlEvent try one table after another.
int channel_index_of(int32_t ident, const int32_t (&idents)[kMcvChannels]) {
  for (int i = 0; i < kMcvChannels; ++i)
    if (idents[i] == ident) return i;
  return -1;
}

// The combination code of a set of channels, red, green, blue in order.
int combination_of(const bool on[kMcvChannels]) {
  // The bits cannot serve as the code, because the codes number the single channels before the
  // pairs. Blue alone has bits 4 but code 3, and red with green has bits 3 but code 4; the other
  // sets keep their number.
  const int bits = (on[0] ? 1 : 0) | (on[1] ? 2 : 0) | (on[2] ? 4 : 0);
  //                          -  R  G  RG B  RB GB RGB
  constexpr int kByBits[8] = {0, 1, 2, 4, 3, 5, 6, 7};
  return kByBits[bits];
}

// The pre-command check of the image area.
int mcv_window_veto(CommandRecord* record, void*) { return mcv_command_allowed(record->code) ? 0 : -1; }

// Turns a failure to open the image into null, so callers handle an empty channel and an
// unreadable image with one test.
std::unique_ptr<ImageAccess> access_of(Wsitem* item) {
  if (!item) return nullptr;
  try {
    return std::make_unique<ImageAccess>(item);
  } catch (const CTLException&) {
    return nullptr;
  }
}

// Spots show light on a dark background and dark on a light one: an image
// whose own appearance differs from the background shows inverted.
void set_inverted(ImgState* state, bool on) {
  if (on)
    state->state |= ImgState::INVERTED;
  else
    state->state &= ~uint32_t(ImgState::INVERTED);
}

// Does nothing when called. It gives ItemPassingHold a callback of its own, so that its claim is
// told apart from the watch the same viewer holds under mItemNotify.
void passing_hold_notice(int, Wsitem*, void*) {}

// A hold on an item for the length of a scope.
class ItemPassingHold {
 public:
  // The item must not be null. A refused claim empties item_, so the destructor gives back only
  // what was granted.
  ItemPassingHold(Wsitem* item, void* owner) : item_(item), owner_(owner) {
    if (item_->mAddClaim(&passing_hold_notice, owner_, WS_CLAIM_HOLD, kMcvTitle) < 0) item_ = nullptr;
  }
  ~ItemPassingHold() {
    if (item_) item_->mReleaseClaim(&passing_hold_notice, owner_);
  }
  // A copy would release the same claim a second time.
  ItemPassingHold(const ItemPassingHold&) = delete;
  ItemPassingHold& operator=(const ItemPassingHold&) = delete;

 private:
  Wsitem* item_;
  void* owner_;
};

// Appends to the list without emptying it first; both callers pass a fresh one.
void collect_open_images(WsItemList& list) {
  WsItemList files;
  ws_root_item()->mCollectWithAttr(files, TF_FILE, WS_TEMPORARY);
  for (Wsitem* item : files.mItems())
    if (item && workset_services().mIsImageKind(item)) list.mAdd(item);
}

}  // namespace

// Only a pair depends on the background: red with blue is 5 on a dark one and 9 on a light one.
// One channel or all three keep their number on either, and no channel gives 0.
int mcv_display_number(const bool shown[kMcvChannels], bool dark_background) {
  const int number = combination_of(shown);
  const int count = int(shown[0]) + int(shown[1]) + int(shown[2]);
  // Two channels on a light background: the pair numbers 8, 9, 10.
  constexpr int kLightPairOffset = SLOT_RED_GREEN_2 - SLOT_RED_GREEN;
  if (count == 2 && !dark_background) return number + kLightPairOffset;
  return number;
}

// The background plays no part here, so red with green is 4 on a light one too, where
// mcv_display_number would give 8.
int mcv_grab_combination(const bool moved[kMcvChannels]) { return combination_of(moved); }

// A code without a row in the command table is allowed. One with a row needs at least one of the
// two non-document flags.
bool mcv_command_allowed(int32_t code) {
  // The panel's own Transform button runs this command in the image area, so it passes whatever
  // its table flags are.
  if (code == kTransformCmd) return true;
  const FunctionTableEntry* row = fun_table_find(code);
  return !row || (row->flags & kNonDocumentCommandFlags) != 0;
}

namespace {

// Viewers whose image went away, deleted once the item's notices are over:
// the notice walks the claims the viewer gives back.
std::vector<CMultiChannelViewer*>& closing_viewers() {
  // One list shared by all viewers, created on first use.
  static std::vector<CMultiChannelViewer*> viewers;
  return viewers;
}

void close_pending_viewers() {
  std::vector<CMultiChannelViewer*> viewers;
  // The list is swapped out before anything is deleted, because each destructor erases its viewer
  // from closing_viewers(). Looping over the shared list itself would have it change underfoot.
  viewers.swap(closing_viewers());
  for (CMultiChannelViewer* viewer : viewers) delete viewer;
}

}  // namespace

// A null source counts as no experiment. m_flagging must have its final value before
// mBuildControls runs, since that decides which controls exist.
CMultiChannelViewer::CMultiChannelViewer(Wsitem* source)
    : m_source(source), m_flagging(source && source->mGetMatchSet() != nullptr) {}

CMultiChannelViewer::~CMultiChannelViewer() {
  // A viewer closed by hand while it waits in the list must leave it, or close_pending_viewers
  // would delete it again.
  std::erase(closing_viewers(), this);
  // Does the work of mClearChannel without refreshing controls. After the derived destructor the
  // channels are already empty and the tests find nothing to drop.
  for (int i = 0; i < kMcvChannels; ++i) {
    m_names[i][0] = '\0';
    m_shown[i] = false;
    mReleaseClaim(i);
    if (m_window) {
      if (m_window->slots[slot_of(i)].item) m_window->mDropSlot(slot_of(i));
      vgi_clear_rgb_channel(m_window->gc, slot_of(i));
    }
  }
  // The callback was registered with this viewer as its owner, so it must not outlive it.
  if (m_window) fun_set_window_callback(m_window, nullptr, nullptr);
}

// Null covers three cases: no window yet, an index out of range and an empty slot. A non-null
// result therefore also proves that m_window is set, which mApplyBackground relies on.
Wsitem* CMultiChannelViewer::mChannelItem(int index) const {
  return m_window && index >= 0 && index < kMcvChannels ? m_window->slots[slot_of(index)].item : nullptr;
}

void CMultiChannelViewer::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder channels = b.mAddTitledFrame(MCV_CHANNELS_FRAME, ROW_NEW, "Channels", TITLED_FRAME_ETCHED);
  const int32_t labels[kMcvChannels] = {MCV_RED_LABEL, MCV_GREEN_LABEL, MCV_BLUE_LABEL};
  for (int i = 0; i < kMcvChannels; ++i) {
    channels.mAddValueLabel(labels[i], ROW_NEW, kChannelTexts[i], kMcvLabelGroup);
    channels.mAddComboField(kNameIdents[i], kPickIdents[i], ROW_SAME, m_names[i], int(kMcvNameSize), kMcvNameChars);
  }
  PanelBuilder display = b.mAddTitledFrame(MCV_DISPLAY_FRAME, ROW_SAME, "Display", TITLED_FRAME_ETCHED);
  for (int i = 0; i < kMcvChannels; ++i) display.mAddCheckBox(kDisplayIdents[i], ROW_NEW, kChannelTexts[i], 0);
  PanelBuilder grab = b.mAddTitledFrame(MCV_GRAB_FRAME, ROW_SAME, "Grab", TITLED_FRAME_ETCHED);
  for (int i = 0; i < kMcvChannels; ++i) grab.mAddCheckBox(kGrabIdents[i], ROW_NEW, kChannelTexts[i], 0);
  PanelBuilder options = b.mAddTitledFrame(MCV_OPTIONS_FRAME, ROW_SAME, "Options", TITLED_FRAME_ETCHED);
  options.mAddCheckBox(MCV_DARK_BACKGROUND, ROW_NEW, "Dark image background", 0);
  // These two boxes exist only when m_flagging is set, which is why mUpdateControls tests it
  // before it touches MCV_AUTO_ALIGN.
  if (m_flagging) {
    options.mAddCheckBox(MCV_AUTO_ALIGN, ROW_NEW, "Auto align channels", 0);
    options.mAddCheckBox(MCV_SHOW_CROSSHAIRS, ROW_NEW, "Show crosshairs", 0);
  }

  PanelBuilder tools = b.mAddFrame(0, ROW_NEW);
  const struct {
    int32_t ident;
    const char* text;
  } buttons[] = {
      {MCV_ENTIRE_IMAGE, "Entire Image"}, {MCV_ZOOM_BOX, "Zoom Box"},   {MCV_GRAB, "Grab"},
      {MCV_ZOOM_IN, "Zoom In"},           {MCV_ZOOM_OUT, "Zoom Out"},   {MCV_TRANSFORM, "Transform..."},
      {MCV_CROSS_SECTION, "Cross-section"}, {MCV_HIDE_OVERLAYS, "Hide Overlays"},
  };
  for (const auto& button : buttons) tools.mAddButton(button.ident, ROW_SAME, button.text, kMcvToolGroup);

  if (m_flagging) {
    PanelBuilder flags = b.mAddTitledFrame(MCV_FLAG_FRAME, ROW_SAME, "Flag spots", TITLED_FRAME_ETCHED);
    flags.mAddButton(MCV_SAVE_FLAGGED, ROW_NEW, "Save flagged spot set", kMcvButtonGroup, 0, icon_number("CreateSetIcon"));
    flags.mAddButton(MCV_CLEAR_FLAGS, ROW_NEW, "Clear spot flags", kMcvButtonGroup, 0,
                     icon_number("RemoveSpotFromSetIcon"));
    flags.mAddLabel(MCV_FLAG_COUNT_LABEL, ROW_NEW, "Flagged spot count");
    // The field shows the m_count buffer; mDrawSpots and mClearSpotFlags rewrite the buffer first
    // and then refresh the control.
    flags.mAddTextField(MCV_FLAG_COUNT, ROW_SAME, m_count, int(kMcvCountSize), kMcvCountChars, false, false, false);
  }

  const plat::Size screen = plat::screenSize();
  // A screen 1080 high gives an area 680 high and 1.4 * 680 = 952 wide. A screen 600 high gives
  // 200, whose width of 280 is raised to 800.
  const int height = screen.height > kMcvSmallScreen ? screen.height - kMcvScreenAllowance : kMcvLeastHeight;
  const int width = std::max(kMcvLeastWidth, int(kMcvAreaAspect * height));
  b.mAddImageArea(MCV_IMAGE, ROW_NEW, width, std::max(kMcvLeastHeight, height), kMcvColourDepth);

  if (m_flagging) b.mAddLabel(MCV_FLAG_HELP, ROW_NEW, kMcvFlagHelpText, icon_number("SmallInfoIcon"));
  b.mAddDoneButton(MCV_DONE, ROW_NEW, kMcvButtonGroup, 0);
  b.mAddButton(MCV_EXPORT_TIFF, ROW_SAME, "Export TIFF", kMcvButtonGroup, 0, icon_number("ExportTIFFIcon"));
  b.mAddHelpButton(MCV_HELP, ROW_SAME, kMcvButtonGroup, 0);
  mSetDefaultControl(MCV_DONE);
  mSetTitle(kMcvTitle);
  if (m_flagging) {
    // Both buttons start disabled; mDrawSpots enables them once it has counted a flag.
    mEnableControl(MCV_SAVE_FLAGGED, false);
    mEnableControl(MCV_CLEAR_FLAGS, false);
  }
}

void CMultiChannelViewer::mAfterOpen() {
  // Until this point m_window is null, and the methods that need it return early or skip that
  // part.
  m_window = mGetControlWindow(MCV_IMAGE);
  if (!m_window) return;
  // The channels are mixed in true colour, each with its own view.
  m_window->mUseTrueColourContext();
  // A command in this window is put to mcv_window_veto, which answers 0 to let it run and -1 to
  // refuse it. The destructor takes the callback off again.
  fun_set_window_callback(m_window, &mcv_window_veto, this);
  // The Grab boxes are ticked from the same combination the graphics context gets, so the two
  // agree from the start.
  vgi_set_rgb_combination(m_window->gc, RGB_COMBINATION_ALL);
  for (int i = 0; i < kMcvChannels; ++i)
    mSetChecked(kGrabIdents[i], rgb_channel_in_combination(slot_of(i), RGB_COMBINATION_ALL));
}

// Brings the controls and the window into line with the viewer's state, and has to follow each
// change of that state. It does nothing before the panel has its record.
void CMultiChannelViewer::mUpdateControls() {
  if (!mGetRecord()) return;
  for (int32_t ident : kNameIdents) mRefreshControl(ident, false);
  bool moved[kMcvChannels] = {false, false, false};
  bool any_grab = false;
  for (int i = 0; i < kMcvChannels; ++i) {
    const bool has = mChannelItem(i) != nullptr;
    mEnableControl(kDisplayIdents[i], has);
    mSetChecked(kDisplayIdents[i], m_shown[i]);
    mEnableControl(kGrabIdents[i], has && m_shown[i]);
    // A grab moves a channel only if it is shown and its Grab box is ticked. With red and blue
    // shown and all three boxes ticked, moved is red and blue, which is combination 5.
    moved[i] = m_shown[i] && mIsChecked(kGrabIdents[i]);
    any_grab = any_grab || (has && m_shown[i] && mIsChecked(kGrabIdents[i]));
  }
  if (m_window) vgi_set_rgb_combination(m_window->gc, mcv_grab_combination(moved));
  // With no channel left to move, the first mouse row gives up the grab command. Any other command
  // assigned to that row stays.
  if (!any_grab && mouse_get_button_command(kFirstMouseRow) == kGrabCmd)
    mouse_set_button_command(kFirstMouseRow, 0, nullptr, 0, nullptr);
  mSetChecked(MCV_DARK_BACKGROUND, m_dark);
  if (m_flagging) mSetChecked(MCV_AUTO_ALIGN, m_autoAlign);
  mEnableControl(MCV_EXPORT_TIFF, m_shown[0] || m_shown[1] || m_shown[2]);
  if (!m_window) return;
  const int number = mcv_display_number(m_shown, m_dark);
  // The current slot doubles as the display mode: a single channel, a pair or all three, as
  // mcv_display_number codes them.
  m_window->current_slot = number;
  // SLOT_GREY here means that no channel is shown, so the image view is taken away. In the other
  // case the handlers are asked for on each update, so mInstallSpotHandlers has to bear repeated
  // calls.
  if (number != SLOT_GREY) {
    panel_setup_image_view(m_window);
    mInstallSpotHandlers();
  } else {
    panel_remove_image_view(m_window);
  }
  skel_expose_all(m_window);
}

// Looks the ident up in the channel tables first and then in the switch. Handled events end in
// mUpdateControls, so most branches only change state; Done and unknown idents return before it.
int CMultiChannelViewer::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t ident = event.ident;
  if (const int i = channel_index_of(ident, kPickIdents); i >= 0) {
    mChooseChannelImage(i, kNameIdents[i], placement);
  } else if (const int d = channel_index_of(ident, kDisplayIdents); d >= 0) {
    m_shown[d] = mIsChecked(ident);
  } else if (channel_index_of(ident, kGrabIdents) >= 0) {
    // Grabbing channels separately ends automatic alignment, which would otherwise pull a moved
    // channel back at the next overlay redraw.
    m_autoAlign = false;
  } else {
    switch (ident) {
      case MCV_DARK_BACKGROUND:
        // m_dark has to be set before the loop, because mApplyBackground reads it through
        // mInverted.
        m_dark = mIsChecked(ident);
        for (int c = 0; c < kMcvChannels; ++c) mApplyBackground(c);
        if (m_window) skel_expose_all(m_window);
        break;
      case MCV_AUTO_ALIGN:
        m_autoAlign = mIsChecked(ident);
        if (m_autoAlign) {
          // With all boxes ticked, a grab moves the shown channels together and so keeps them
          // aligned.
          for (int32_t g : kGrabIdents) mSetChecked(g, true);
          mAlignChannels();
        }
        break;
      case MCV_SHOW_CROSSHAIRS: mSetShowCrosshairs(mIsChecked(ident)); break;
      case MCV_CLEAR_FLAGS: mClearSpotFlags(&placement); break;
      case MCV_SAVE_FLAGGED: mSaveFlaggedSpotSet(&placement); break;
      case MCV_ENTIRE_IMAGE: fun_exec_at_centre(kViewEntireImageCmd, 0, m_window); break;
      case MCV_ZOOM_IN: fun_exec_at_centre(VIEW_ZOOM_IN, 0, m_window); break;
      case MCV_ZOOM_OUT: fun_exec_at_centre(VIEW_ZOOM_OUT, 0, m_window); break;
      case MCV_TRANSFORM: fun_exec_at_centre(kTransformCmd, 0, m_window); break;
      case MCV_HIDE_OVERLAYS: fun_exec_at_centre(kHideOverlaysCmd, 0, m_window); break;
      // This command and the next two need the pointer in the image, so they are assigned to the
      // first mouse row instead of being run at once like those above.
      case MCV_ZOOM_BOX: mouse_assign_command(kFirstMouseRow, kZoomBoxCmd); break;
      case MCV_GRAB: mouse_assign_command(kFirstMouseRow, kGrabCmd); break;
      case MCV_CROSS_SECTION: mouse_assign_command(kFirstMouseRow, kCrossSectionCmd); break;
      case MCV_EXPORT_TIFF: mExportTiff(&placement); break;
      case MCV_HELP: guide_services().mShowHelpTopic(kMcvHelpTopic); break;
      case MCV_DONE:
        // A modal viewer only closes and ends its loop; it is not deleted here. Any other one
        // deletes itself, and must return at once because mUpdateControls would use members that
        // are gone.
        if (mRunningModally()) {
          mClose();
          return PANEL_END_MODAL;
        }
        delete this;
        return PANEL_STOP;
      default: return PANEL_GO_ON;
    }
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CMultiChannelViewer::mOnDragEvent(ControlEvent&, PlacementDesc&) {
  int dx = 0, dy = 0;
  mGetPointerOffset(&dx, &dy);
  // Dragging can make the area as small as 300 by 200, narrower than the 800 it opens with at the
  // least.
  if (mGrowControlWindow(MCV_IMAGE, Imgloc{dx, dy}, Imgloc{kMcvResizeLeastWidth, kMcvLeastHeight}) != 0)
    mRefreshControl(MCV_IMAGE, false);
  return PANEL_GO_ON;
}

bool CMultiChannelViewer::mInverted(int index) const {
  Wsitem* item = mChannelItem(index);
  std::unique_ptr<ImageAccess> access = access_of(item);
  // The image is inverted when its look and the background disagree: light spots on a dark
  // background stay as they are, dark spots on a dark background are inverted. An empty or
  // unreadable channel gives false.
  return access && access->mSpotsLighter() != m_dark;
}

void CMultiChannelViewer::mReleaseClaim(int index) {
  // m_watched names an item only while a claim on it was granted, and is emptied afterwards, so
  // calling this twice for a channel does no harm.
  if (Wsitem* item = m_watched[index]) item->mReleaseClaim(&CMultiChannelViewer::mItemNotify, this);
  m_watched[index] = nullptr;
}

// An image belongs to one channel at a time: assigning it here takes it out of the channel that
// had it. The order is to hold the item, clear the old places, fill the slot, watch the item, set
// contrast and inversion, and then refresh.
void CMultiChannelViewer::mAssignChannelImage(Wsitem* item, int index, const PlacementDesc*) {
  if (index < 0 || index >= kMcvChannels || !item || !m_window) return;
  const int slot = slot_of(index);
  // Choosing the image the channel already has keeps its view and contrast as they are.
  if (m_window->slots[slot].item == item) return;
  // An image moving from another channel may have no other holder: it
  // stays alive in between.
  ItemPassingHold passing(item, this);
  for (int other = 0; other < kMcvChannels; ++other)
    if (other != index && mChannelItem(other) == item) mClearChannel(other, false);
  // Channels are cleared without an update, since the controls would otherwise be refreshed half
  // way through; the call at the end covers it.
  if (mChannelItem(index)) mClearChannel(index, false);

  std::snprintf(m_names[index], kMcvNameSize, "%s", item->mDisplayName().c_str());
  m_shown[index] = true;
  m_window->mAssignItem(item, SLOT_CLAIM_HOLD, slot);
  m_window->current_slot = slot;
  mReleaseClaim(index);
  // The slot's own claim holds the item, while this one reports its destruction to mItemNotify. If
  // it is refused, m_watched stays null and there is nothing to release later.
  if (item->mAddClaim(&CMultiChannelViewer::mItemNotify, this, WS_CLAIM_WATCH, kMcvTitle) >= 0)
    m_watched[index] = item;

  // The state is copied only after the item is in the slot, then changed and written back. If the
  // image cannot be opened, the slot's state goes back unchanged.
  ImgState state = m_window->slots[slot].state;
  if (std::unique_ptr<ImageAccess> access = access_of(item)) {
    // Automatic contrast: every new channel gets the range of its
    // histogram.
    access->mAutoRange(&state, nullptr);
    set_inverted(&state, access->mSpotsLighter() != m_dark);
  }
  m_window->mSetImgState(state, false, slot);
  panel_reset_image_view(m_window);
  if (m_autoAlign) mAlignChannels();
  mUpdateControls();
}

// With update false the controls are left out of date, so the caller must see to mUpdateControls
// itself.
void CMultiChannelViewer::mClearChannel(int index, bool update) {
  if (index < 0 || index >= kMcvChannels) return;
  m_names[index][0] = '\0';
  m_shown[index] = false;
  mReleaseClaim(index);
  if (m_window) {
    if (m_window->slots[slot_of(index)].item) m_window->mDropSlot(slot_of(index));
    vgi_clear_rgb_channel(m_window->gc, slot_of(index));
  }
  if (update) mUpdateControls();
}

void CMultiChannelViewer::mClearAllChannels() {
  // Only the last channel asks for an update, so the controls are refreshed once and not three
  // times.
  for (int i = 0; i < kMcvChannels; ++i) mClearChannel(i, i == kMcvChannels - 1);
}

void CMultiChannelViewer::mApplyBackground(int index) {
  if (!mChannelItem(index)) return;
  const int slot = slot_of(index);
  ImgState state = m_window->slots[slot].state;
  set_inverted(&state, mInverted(index));
  m_window->mSetImgState(state, false, slot);
  // The stored rendering was made with the old inversion and has to go, or it could be shown
  // again.
  m_window->mDropRendering(slot);
}

// The channel is a slot number, not an index from 0 to 2. The view keeps its scale and its centre
// moves: from (100, 50), a shift of (3, -2) leads to (103, 48). The channel is still selected on
// return.
void CMultiChannelViewer::mShiftChannel(int channel, double dx, double dy) {
  if (!m_window || !vgi_select_rgb_channel(m_window->gc, channel)) return;
  const Crdloc centre = view_centre(m_window->gc);
  const Crdscale size = view_pixel_size(m_window->gc);
  vgi_set_scale_center(m_window->gc, size, Crdloc{float(centre.x + dx), float(centre.y + dy)}, 1);
  vgi_save_rgb_channel(m_window->gc, channel);
}

bool CMultiChannelViewer::mChooseChannelImage(int index, int32_t ident, const PlacementDesc& placement) {
  WsItemList images;
  collect_open_images(images);
  if (images.mCountItems() == 0) {
    alert_show(kMcvNoImages, nullptr, &placement);
    return false;
  }
  images.mSortBySize();
  std::vector<std::string> choices;
  std::vector<Wsitem*> items;
  for (Wsitem* item : images.mItems()) {
    // Skipped items enter neither list, so row n of choices goes with items[n].
    if (!item) continue;
    uint16_t width = 0, height = 0;
    item_list_services().mImageSize(item, &width, &height);
    // The buffer leaves 32 characters beyond the name size for the padding and the pixel size;
    // snprintf cuts longer text.
    char text[kMcvNameSize + 32];
    std::snprintf(text, sizeof text, kMcvChoiceFormat, item->mDisplayName().c_str(), int(width), int(height));
    choices.push_back(text);
    items.push_back(item);
  }
  // The clear choice has no partner in items. With three images it is row 3, which equals
  // items.size() and so leads to mClearChannel below.
  if (mChannelItem(index)) choices.push_back(kMcvClearChoice);
  CComboBoxChooser chooser(choices, this, ident);
  chooser.mRunModal(kMcvChooserOpenFlags);
  const std::string chosen = chooser.mGetSelectedText();
  if (chosen.empty()) return false;
  const auto at = std::find(choices.begin(), choices.end(), chosen);
  const std::size_t row = std::size_t(at - choices.begin());
  if (row < items.size()) {
    mAssignChannelImage(items[row], index, &placement);
  } else {
    mClearChannel(index, true);
  }
  return true;
}

void CMultiChannelViewer::mExportTiff(const PlacementDesc* placement) {
  if (!m_window) return;
  // A cancelled export ends in silence. Its handler comes first, because the last one, which
  // catches everything, would raise an alert for it.
  try {
    CTIFFExport dialog(m_window, true);
    dialog.mRunModal(kMcvModalOpenFlags);
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    alert_show(kMcvUnableToExport, e.text() ? e.text() : "", placement);
  } catch (...) {
    alert_show(kMcvUnableToExport, nullptr, placement);
  }
}

void CMultiChannelViewer::mItemNotify(int notice, Wsitem* item, void* owner) {
  auto* viewer = static_cast<CMultiChannelViewer*>(owner);
  // Only destruction matters here. m_closing keeps a second notice, say from another channel's
  // image, from closing the viewer twice.
  if (notice != WS_EVENT_DESTROYED || !viewer || viewer->m_closing) return;
  // The dying item is forgotten before the channels are cleared, so that mReleaseClaim does not
  // call into it from within its own notice.
  for (Wsitem*& watched : viewer->m_watched)
    if (watched == item) watched = nullptr;
  viewer->mClearAllChannels();
  viewer->m_closing = true;
  // A modal viewer is left empty for its user to close; deleting it would pull the object from
  // under its running loop.
  if (viewer->mRunningModally()) return;
  closing_viewers().push_back(viewer);
  panel_item_claims().mAfterNotices(&close_pending_viewers);
}

// ---- the experiment's viewer ----

namespace {

// Throws instead of returning null, so the experiment viewer can use m_experiment and its m_item
// without testing them.
MatchSet* experiment_of(Wsitem* item) {
  MatchSet* experiment = item ? item->mGetMatchSet() : nullptr;
  if (!experiment) throw CTLException("The item is not an experiment.");
  if (!experiment->m_item) throw CTLException("The experiment has no workset item.");
  return experiment;
}

// Scans when the experiment has any, else filtered images, else Gaussian
// images.
ImageKind first_kind_below(Wsitem* item) {
  // The table is indexed by the IMAGE_KIND_ constants. Gaussian images are the answer when neither
  // search finds anything, without a check that there are some.
  const std::vector<ImageKind>& table = image_kind_table();
  for (int row : {IMAGE_KIND_SCAN, IMAGE_KIND_FILTERED}) {
    WsItemList found;
    item->mCollectByType(found, table[std::size_t(row)].type, table[std::size_t(row)].subtype);
    if (found.mCountItems() > 0) return table[std::size_t(row)];
  }
  return table[IMAGE_KIND_GAUSSIAN];
}

}  // namespace

namespace {

// Declared ahead because mcv_spot_layer removes this handler when it is removed itself.
int mcv_spot_events(PanelEvent* e, HandlerEntry* entry);

int mcv_spot_layer(PanelEvent* e, HandlerEntry* entry) {
  auto* viewer = static_cast<GvrMultiChannelViewer*>(entry->owner);
  if (!viewer) return HANDLER_GO_ON;
  if (e->type == PE_REMOVED) {
    // The two handlers belong together: when the drawing layer goes, the pointer events go with
    // it, and no highlight is tracked that nobody draws.
    if (Gvrwin* w = viewer->mImageWindow()) w->mRemoveEventHandler(&mcv_spot_events, viewer);
    return HANDLER_GO_ON;
  }
  if (e->type != PE_REDRAW && e->type != PE_EXPOSE && e->type != PE_REDRAW_OVERLAY) return HANDLER_GO_ON;
  if (e->gc) viewer->mDrawSpots(e->gc);
  // Alignment is tied to the overlay redraw alone, as mAlignChannels itself ends by exposing the
  // window.
  if (e->type == PE_REDRAW_OVERLAY && viewer->mAutoAlign()) viewer->mAlignChannels();
  return HANDLER_GO_ON;
}

int mcv_spot_events(PanelEvent* e, HandlerEntry* entry) {
  auto* viewer = static_cast<GvrMultiChannelViewer*>(entry->owner);
  if (!viewer) return HANDLER_GO_ON;
  if (e->type == PE_MOTION) {
    // The window is exposed only when the highlight has changed, not at each motion. The event is
    // passed on, so other handlers still see the pointer move.
    if (viewer->mHighlightAt(Imgloc{e->x, e->y}) && viewer->mImageWindow()) skel_expose_all(viewer->mImageWindow());
    return HANDLER_GO_ON;
  }
  // A control-click acts on the spot highlighted by the last motion, not on the click's own
  // position. Stopping the event keeps the click from also reaching the handlers after this one.
  if (e->type == PE_BUTTON_PRESS && e->mControlDown()) {
    viewer->mFlagHighlighted(e->mShiftDown());
    return HANDLER_STOP;
  }
  return HANDLER_GO_ON;
}

}  // namespace

GvrMultiChannelViewer::GvrMultiChannelViewer(Wsitem* experiment_item)
    : CMultiChannelViewer(experiment_item), m_experiment(experiment_of(experiment_item)) {
  // The flagging controls are needed here in any case, and this runs before the panel is built.
  m_flagging = true;
  mAttachItem(m_experiment->m_item);
  const ImageKind first = first_kind_below(experiment_item);
  // m_kind is where the image chooser starts; mChooseChannelImage replaces it with the kind the
  // user last had there.
  m_kind.type = first.type;
  m_kind.subtype = first.subtype;
  m_warper.mSetExperiment(m_experiment);
  m_warper.mEnsureAllWarpedItems();
}

// The order matters: first the handlers that point to this viewer, then the channels, and only
// then the warped items, which a channel could still be showing.
GvrMultiChannelViewer::~GvrMultiChannelViewer() {
  if (m_window) {
    m_window->mRemoveEventHandler(&mcv_spot_events, this);
    m_window->mRemoveDrawHandler(&mcv_spot_layer, this);
  }
  mDetachItem();
  mClearAllChannels();
  m_warper.mRemoveWarpedItems();
}

void GvrMultiChannelViewer::mUpdateControls() {
  if (mGetRecord()) mSetChecked(MCV_SHOW_CROSSHAIRS, m_showCrosshairs != 0);
  CMultiChannelViewer::mUpdateControls();
}

bool GvrMultiChannelViewer::mChooseChannelImage(int index, int32_t, const PlacementDesc& placement) {
  ImageChooser chooser(m_source, m_kind, mChannelItem(index) != nullptr, placement);
  chooser.mRunModal(kMcvModalOpenFlags);
  // The kind is kept even when the user picks no image, so the next chooser opens where this one
  // was left.
  m_kind = chooser.mGetKind();
  if (Wsitem* chosen = chooser.mChosen()) {
    mBeginWait();
    mDisableInput();
    // The warped item is refreshed before the assignment, because that may align the channels and
    // draw at once. Input stays off so that no other event comes in between.
    m_warper.mRefreshWarpedItem(chosen, &placement);
    mAssignChannelImage(chosen, index, &placement);
    mEnableInput();
    mEndWait();
    return true;
  }
  if (chooser.mClearChosen()) {
    mClearChannel(index, true);
    return true;
  }
  return false;
}

void GvrMultiChannelViewer::mInstallSpotHandlers() {
  if (!m_window) return;
  // mUpdateControls calls this again and again, so each handler is looked up first. Installed
  // twice, it would act twice on one event.
  if (!m_window->mFindEventHandler(&mcv_spot_events, this)) m_window->mPushEventHandler(&mcv_spot_events, this, 0);
  if (!m_window->mFindDrawHandler(&mcv_spot_layer, this)) m_window->mAddDrawHandler(&mcv_spot_layer, this, 0);
}

void GvrMultiChannelViewer::mSetShowCrosshairs(bool on) {
  m_showCrosshairs = on ? 1 : 0;
  if (m_window) skel_expose_all(m_window);
}

// Each channel has its own view, so it is selected before anything is drawn at its world
// coordinates. The channel that was current on entry is selected again at the end. The count of
// flags made on the way feeds the count field and the two flag buttons.
void GvrMultiChannelViewer::mDrawSpots(vgc* g) {
  CRGBMapper* mapper = vgi_get_rgb_mapper(g);
  const int current = mapper ? mapper->current_channel : RGB_CHANNEL_NONE;
  int count = 0;
  CVgc draw(g);
  for (int i = 0; i < kMcvChannels; ++i) {
    const int channel = slot_of(i);
    if (!m_shown[i] || !vgi_rgb_channel_mapped(g, channel) || !vgi_select_rgb_channel(g, channel)) continue;
    GelSpots* gs = mChannelGelSpots(i);
    if (!gs) continue;
    if (m_showCrosshairs) gsp_draw_crosshairs(gs, m_window, g, nullptr);
    // Each shown channel counts its flags: one gel in two channels counts
    // them twice.
    if (GelSpots* holder = stack_flag_holder(mChannelItem(i)))
      for (int s = 0; s < gs->totspots && s < holder->totspots; ++s) {
        // Positions come from the channel's gel spots and flags from the holder, under the same
        // spot index. The loop ends with the shorter of the two sets.
        if (!holder->mTestSpotFlags(s, kStackFlagged)) continue;
        ++count;
        draw.mSetColor(holder->mTestSpotFlags(s, kStackMatchedToMaster) ? kMcvMatchedCrossTag : kMcvUnmatchedCrossTag);
        draw.mWorldCross(CRealPoint(gs->xcrd[s], gs->ycrd[s]), kMcvCrossHalf, kMcvCrossStyle);
      }
    // The highlight dates from an earlier motion, so its index is checked against the set as it is
    // now.
    if (channel == m_highlightChannel && m_highlightSpot >= 0 && m_highlightSpot < gs->totspots) {
      draw.mSetColor(kMcvHighlightTag);
      // The circle is drawn in pixels and stays the same size at any zoom, unlike the crosses,
      // whose size is in world units.
      const Imgloc at = crd_real_to_pixel({gs->xcrd[m_highlightSpot], gs->ycrd[m_highlightSpot]}, g->view.window);
      draw.mCircle(CWindowPoint(at.x, at.y), kMcvHighlightRadius, 0);
    }
  }
  if (current != RGB_CHANNEL_NONE) vgi_select_rgb_channel(g, current);
  // While the count stays the same the field is not refreshed. Without a panel record only the
  // buffer is written.
  if (count != m_flagged || !mGetRecord()) {
    m_flagged = count;
    std::snprintf(m_count, kMcvCountSize, "%s", std::to_string(count).c_str());
    if (mGetRecord()) mRefreshControl(MCV_FLAG_COUNT, false);
  }
  if (mGetRecord()) {
    mEnableControl(MCV_SAVE_FLAGGED, count != 0);
    mEnableControl(MCV_CLEAR_FLAGS, count != 0);
  }
}

// Searches each mapped channel and keeps the nearest spot of all. Returns true only if the
// highlight changed, which includes moving off a spot, when both fields fall back to no spot and
// the old circle has to disappear.
bool GvrMultiChannelViewer::mHighlightAt(const Imgloc& pixel) {
  if (!m_window || !m_window->gc) return false;
  vgc* g = m_window->gc;
  CRGBMapper* mapper = vgi_get_rgb_mapper(g);
  const int current = mapper ? mapper->current_channel : RGB_CHANNEL_NONE;
  // Distances are compared as squares, so this start value admits spots up to 100,000 units away.
  double best = kMcvNoSpotDistance;
  int spot = -1, channel = RGB_CHANNEL_NONE;
  for (int i = 0; i < kMcvChannels; ++i) {
    const int c = slot_of(i);
    GelSpots* gs = mChannelGelSpots(i);
    if (!gs || !vgi_rgb_channel_mapped(g, c) || !vgi_select_rgb_channel(g, c)) continue;
    // The same pixel is a different world point in each channel, so this conversion must follow
    // the selection of the channel above.
    const CRealPoint at(CWindowPoint(pixel.x, pixel.y), g->view);
    const int s = gs->mFindSpotNear(at, kStackValidSpot);
    if (s < 0) continue;
    const double dx = gs->xcrd[s] - at.m_x, dy = gs->ycrd[s] - at.m_y;
    // The comparison is strict: squared distances of 9 in red and 4 in green pick green, while
    // equal ones keep the earlier channel.
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      spot = s;
      channel = c;
    }
  }
  if (current != RGB_CHANNEL_NONE) vgi_select_rgb_channel(g, current);
  if (spot == m_highlightSpot && channel == m_highlightChannel) return false;
  m_highlightSpot = spot;
  m_highlightChannel = channel;
  return true;
}

void GvrMultiChannelViewer::mFlagHighlighted(bool unflag) {
  if (m_highlightSpot < 0 || m_highlightChannel == RGB_CHANNEL_NONE) return;
  GelSpots* holder = stack_flag_holder(mChannelItem(m_highlightChannel - SLOT_RED));
  if (!holder || m_highlightSpot >= holder->totspots) return;
  if (unflag) {
    // Only the flag itself is cleared. A matched mark may remain, but mDrawSpots looks at it only
    // for flagged spots.
    holder->mClearSpotFlags(m_highlightSpot, kStackFlagged);
  } else {
    holder->mSetSpotFlags(m_highlightSpot, kStackFlagged);
    if (stack_has_master_partner(m_experiment, holder, m_highlightSpot))
      holder->mSetSpotFlags(m_highlightSpot, kStackMatchedToMaster);
  }
  if (m_window) skel_expose_all(m_window);
}

// Works in two passes: first the holders behind the mapped channels, then the experiment's
// members, keeping those that were found. The result follows the order of the members, and two
// channels that share a holder do not list it twice.
std::vector<GelSpots*> GvrMultiChannelViewer::mMappedHolders(bool shown_only) const {
  std::vector<GelSpots*> mapped;
  for (int i = 0; i < kMcvChannels; ++i) {
    if (!m_window || !vgi_rgb_channel_mapped(m_window->gc, slot_of(i)) || (shown_only && !m_shown[i])) continue;
    if (GelSpots* holder = mChannelGelSpots(i) ? stack_flag_holder(mChannelItem(i)) : nullptr) mapped.push_back(holder);
  }
  std::vector<GelSpots*> holders;
  for (int m = 0; m <= m_experiment->mUsedMemberCount(); ++m) {
    GelSpots* gs = m_experiment->mGetMemberGelSpots(m);
    if (gs && std::find(mapped.begin(), mapped.end(), gs) != mapped.end()) holders.push_back(gs);
  }
  return holders;
}

void GvrMultiChannelViewer::mClearSpotFlags(const PlacementDesc* placement) {
  // An answer of 0 is the go-ahead; any other leaves the flags alone.
  if (alert_query_yes_no(kMcvConfirmClear, nullptr, 0, placement) != 0) return;
  // Mapped channels that are not shown are cleared as well, although mDrawSpots counts flags in
  // shown channels only.
  for (GelSpots* holder : mMappedHolders(false)) holder->mClearSetBits(kStackCollected | kStackFlagged);
  m_flagged = 0;
  std::snprintf(m_count, kMcvCountSize, "0");
  if (!mGetRecord()) return;
  mRefreshControl(MCV_FLAG_COUNT, false);
  mEnableControl(MCV_SAVE_FLAGGED, false);
  mEnableControl(MCV_CLEAR_FLAGS, false);
  if (m_window) skel_expose_all(m_window);
}

void GvrMultiChannelViewer::mSaveFlaggedSpotSet(const PlacementDesc* placement) {
  // As with clearing, the flags of mapped but hidden channels are included.
  stack_save_flagged_spot_set(m_experiment, mMappedHolders(false), placement);
}

void GvrMultiChannelViewer::mAlignChannels() {
  if (!m_window || !m_window->gc) return;
  vgc* g = m_window->gc;
  // The reference: the first channel that is mapped or shows gel spots; it
  // must be red or green.
  int reference = -1;
  for (int i = 0; i < kMcvChannels && reference < 0; ++i)
    if (vgi_rgb_channel_mapped(g, slot_of(i)) || mChannelGelSpots(i)) reference = i;
  // Only channels after the reference are moved, so with blue as the reference there is nothing to
  // align.
  if (reference < 0 || reference == kMcvChannels - 1) return;
  // Every mapped channel shows gel spots of this one experiment.
  for (int i = 0; i < kMcvChannels; ++i) {
    if (!vgi_rgb_channel_mapped(g, slot_of(i))) continue;
    GelSpots* gs = mChannelGelSpots(i);
    Wsitem* owner = gs ? gs->item : nullptr;
    // A single channel without spots, or from another experiment, calls off the whole alignment
    // before any view has been changed.
    if (!owner || owner->mGetExperimentItem(false) != m_experiment->m_item) return;
  }
  GelSpots* r = mChannelGelSpots(reference);
  if (!r || !vgi_select_rgb_channel(g, slot_of(reference))) return;
  // view_centre reads the selected channel, so the reference has to be selected first.
  const Crdloc centre = view_centre(g);
  for (int i = reference + 1; i < kMcvChannels; ++i) {
    const int channel = slot_of(i);
    if (!vgi_rgb_channel_mapped(g, channel)) continue;
    GelSpots* s = mChannelGelSpots(i);
    if (!s || s == r) continue;
    // The offset is asked for at the centre of the view and so fits that place best. Once the view
    // moves it has to be worked out anew, which mcv_spot_layer sees to while automatic alignment
    // is on.
    const Crdloc offset = mset_position_offset(m_experiment, r, s, centre);
    if (!vgi_select_rgb_channel(g, channel)) return;
    const Crdloc own = view_centre(g);
    // The channel's own centre cancels out, which leaves the reference centre plus the offset.
    // With a reference x of 100, an own x of 80 and an offset of 5, the shift is 25 and the new x
    // is 105.
    mShiftChannel(channel, centre.x - own.x + offset.x, centre.y - own.y + offset.y);
  }
  skel_expose_all(m_window);
}

// A Gaussian image has its own gel spots. Any other image is traced through its plain item to the
// experiment member, whose spots then serve. A miss at any step gives null, which callers take as
// a channel without spots.
GelSpots* GvrMultiChannelViewer::mChannelGelSpots(int index) const {
  Wsitem* item = mChannelItem(index);
  if (!item) return nullptr;
  if (item->mType() == GVR_ITEM_GAUSSIAN) return item->mGetGelSpots();
  const Wsitem* plain = image_plain_item(item);
  const int member = plain ? m_experiment->mFindMemberByItem(plain) : -1;
  Wsitem* spots = member >= 0 ? m_experiment->mGetMemberGspItem(member) : nullptr;
  // A warped image has its spots in other places, so they are taken from the warped companion of
  // the spot item.
  if (spots && image_is_warped(item)) spots = warped_companion_of(spots);
  return spots ? spots->mGetGelSpots() : nullptr;
}

// ---- the command ----

int cmd_multichannel_viewer(CommandRecord* record) {
  // Opens the experiment viewer if the current image of the document belongs to a match set, and
  // otherwise the plain viewer on the open images. Returns -1 only when there is nothing to show;
  // a null record is taken as having no document.
  Gvrwin* document = record && record->window ? record->window->mGetDocumentWindow() : nullptr;
  Wsitem* current = document ? document->slots[document->mSlotIndex(SLOT_CURRENT)].item : nullptr;
  if (current && current->mGetMatchSet()) {
    // Nobody keeps this pointer: the viewer deletes itself on Done, or close_pending_viewers does
    // it after an image has gone.
    auto* viewer = new GvrMultiChannelViewer(current);
    viewer->mShow(kMcvOpenFlags);
    return 0;
  }
  WsItemList images;
  collect_open_images(images);
  if (images.mCountItems() == 0) {
    alert_show(kMcvNothingLoaded, nullptr, fun_placement_for(record));
    return -1;
  }
  auto* viewer = new CMultiChannelViewer(ws_root_item());
  // The panel is shown before the images are assigned, because mAssignChannelImage returns at once
  // while there is no window.
  viewer->mShow(kMcvOpenFlags);
  int channel = 0;
  // The first three images become red, green and blue in that order; with five open, the last two
  // are left out. Null entries use up no channel.
  for (Wsitem* item : images.mItems())
    if (item && channel < kMcvChannels) viewer->mAssignChannelImage(item, channel++, nullptr);
  return 0;
}

void multichannel_viewer_install() { skel_add_command_handler({kMultiChannelViewerCmd, &cmd_multichannel_viewer, 0}); }
