/*
 * Photographs a microtiter plate through the cutter, shows the image inside the panel and lets the
 * user ask for re-cuts or finish. mAcquire puts the new item in m_image, which the panel owns
 * until mDropImage or the destructor deletes it or mKeepImageWindow hands it to a window of its
 * own; in these the panel's window slot is cleared first. Button events enter through
 * mOnControlEvent, and mFinish queues the follow-up command and sets the result before the panel
 * ends. The kept window is one pointer shared by the static methods, so it outlasts the panel that
 * opened it.
 */
#include "excision/spot_cutter_image_mtp_panel.h"

#include <utility>

#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "foundation/coordinates.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/graphics/fonts.h"
#include "window/images/image_view.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kSetupWarning = "Do not move gel on stage!\n";
constexpr const char* kSetupText =
    "- Cover gel with Gel Cutting Sheet. \n- Place microtiter plate on Gel Cutting Sheet.\n"
    "- Close door and click 'Acquire Image'";
constexpr const char* kExamineText = "Make sure that you can see a visible gel plug\nin each well used.";
constexpr const char* kActionText =
    "Click on 'Specify re-cuts' below to repeat any cuts.\n(The image of the microtiter plate will remain on the "
    "screen\nduring re-cut selection.)\n";
constexpr const char* kRemovePlateDetail =
    "Return the microtiter plate to the microtiter plate holder.\nRemove Gel Cutting Sheet from the cutting "
    "stage.\nBe careful to not move the gel!";

constexpr int kWarningFont = MEDIUM_SANS_BOLD_FONT;
constexpr int kImageWidth = 480;
constexpr int kImageHeight = 360;
constexpr int32_t kButtonGroup = 1;
constexpr int32_t kNoGroup = 0;
constexpr int kLeftButtonRow = 0;
// The image window's commands: view entire, zoom tool, grab tool, zoom in,
// zoom out, display transform. The tools go to the left mouse button, the
// others run once on the image window.
struct ViewCommand {
  int32_t code;
  bool mouse_tool;
};
// A button's ident is MTP_VIEW_COMMANDS plus its index here, so the order of the entries sets the
// order of the buttons. Idents start at 112 and MTP_ACTION_FRAME is 120, which leaves room for
// eight entries before they collide.
constexpr ViewCommand kViewCommands[] = {{2041, false}, {2039, true},  {2116, true},
                                         {2050, false}, {2052, false}, {2147, false}};
constexpr int kViewCommandCount = int(sizeof kViewCommands / sizeof kViewCommands[0]);
constexpr int kCommandNameSize = 64;

// The plate image left open for re-cut selection, one for the program.
struct KeptWindow {
  Gvrwin* window = nullptr;
  void reset() { window = nullptr; }
};
KeptWindow& kept() {
  static KeptWindow state;
  return state;
}

// Without this the shared pointer would outlive a window that the user closes. The comparison
// matters when a newer window has been remembered: the removal of an older one then leaves the
// pointer alone.
int forget_kept_window(PanelEvent* event, HandlerEntry*) {
  if (event->type == PE_REMOVED && event->window == kept().window) kept().reset();
  return HANDLER_GO_ON;
}

}  // namespace

CSpotCutterImageMTPPanel::CSpotCutterImageMTPPanel(CSpotCutter* cutter, int32_t value, int32_t recut_command,
                                                   int32_t no_recut_command, int32_t close_command)
    : m_cutter(cutter),
      m_value(value),
      m_recutCommand(recut_command),
      m_noRecutCommand(no_recut_command),
      m_closeCommand(close_command) {}

// The slot is cleared before the item is deleted, so the window is not left holding a deleted
// item. After mKeepImageWindow m_image is null and the item survives the panel.
CSpotCutterImageMTPPanel::~CSpotCutterImageMTPPanel() {
  if (m_cutter) m_cutter->mForgetImagePlatePanel();
  if (m_window) m_window->mClearSlot(false, SLOT_CURRENT);
  if (m_image) ws_delete_item(std::exchange(m_image, nullptr));
}

void CSpotCutterImageMTPPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder setup = root.mAddTitledFrame(MTP_SETUP_FRAME, ROW_NEW, "Step 1 - Setup MTP", 0);
  setup.mAddLabel(MTP_SETUP_WARNING, ROW_NEW, kSetupWarning, 0, kWarningFont);
  setup.mAddLabel(MTP_SETUP_TEXT, ROW_NEW, kSetupText);
  setup.mAddButton(MTP_ACQUIRE, ROW_NEW, "Acquire image", kButtonGroup);

  PanelBuilder examine = root.mAddTitledFrame(MTP_EXAMINE_FRAME, ROW_NEW, "Step 2 - Examine Image", 0);
  examine.mAddLabel(MTP_EXAMINE_TEXT, ROW_NEW, kExamineText);
  pel* area = examine.mAddDrawingArea(MTP_IMAGE, ROW_NEW, kImageWidth, kImageHeight);
  if (area) area->window_flags |= PEL_WINDOW_GROUP_TILED;
  for (int i = 0; i < kViewCommandCount; ++i) {
    char name[kCommandNameSize];
    fun_command_name(kViewCommands[i].code, name, int(sizeof name));
    examine.mAddButton(MTP_VIEW_COMMANDS + i, i == 0 ? ROW_NEW : ROW_SAME, name, kNoGroup);
  }

  PanelBuilder action = root.mAddTitledFrame(MTP_ACTION_FRAME, ROW_NEW, "Step 3 - Select Action", 0);
  action.mAddLabel(MTP_ACTION_TEXT, ROW_NEW, kActionText);
  action.mAddButton(MTP_RECUT, ROW_NEW, "Specify re-cuts", kButtonGroup);
  action.mAddButton(MTP_NO_RECUT, ROW_SAME, "No re-cuts", kButtonGroup);
}

void CSpotCutterImageMTPPanel::mAfterOpen() {
  mSetTitle(kMtpPanelTitle);
  Gvrwin* area = mGetControlWindow(MTP_IMAGE);
  // When the drawing area carries a window group, its first member shows the image. m_window stays
  // null when the control has no window, and later uses check for that.
  m_window = area && area->group ? area->group->mMember(0) : area;
  mUpdateControls();
}

void CSpotCutterImageMTPPanel::mUpdateControls() {
  if (!mGetRecord()) return;
  const bool image = m_image != nullptr;
  mEnableControl(MTP_EXAMINE_FRAME, image);
  mEnableControl(MTP_ACTION_FRAME, image);
}

void CSpotCutterImageMTPPanel::mDropImage() {
  if (!m_image) return;
  if (m_window) m_window->mClearSlot(false, SLOT_CURRENT);
  // std::exchange empties m_image before the deletion runs, so code reached from it finds no image
  // here.
  ws_delete_item(std::exchange(m_image, nullptr));
  ws_remove_empty_groups(ws_root_item());
  mUpdateControls();
}

void CSpotCutterImageMTPPanel::mAcquire() {
  m_cutter->mMoveToHome(true);
  m_cutter->mCheckDoors(mGetRecord() ? mGetRecord()->window : nullptr);
  // The old image goes after the move and the door check: if either throws, it is still held,
  // while a failure of the capture itself leaves the panel without an image.
  mDropImage();
  m_image = m_cutter->mAcquireImageWithLightOption();
  if (!m_image) return;
  m_image->mMarkChanged(false);
  if (m_window) {
    m_window->mAssignItem(m_image, SLOT_CLAIM_WATCH, SLOT_CURRENT);
    panel_reset_image_view(m_window);
    skel_redraw_all(m_window);
  }
  mUpdateControls();
}

void CSpotCutterImageMTPPanel::mKeepImageWindow() {
  if (!m_image) return;
  sCloseMtpImageWindow();
  if (m_window) m_window->mClearSlot(false, SLOT_CURRENT);
  // From here the destructor and mDropImage find m_image null and leave the item alone, even if no
  // window opens below.
  Wsitem* item = std::exchange(m_image, nullptr);
  item->mSetName(kMtpImageName);
  item->mMarkChanged(false);
  // The passing claims of the new window must not take the item with them:
  // it stays in the workset until the user deletes it.
  item->mSetFlags(WS_NO_DELETE);
  Gvrwin* window = item->mOpenWindow();
  if (!window) return;
  panel_reset_image_view(window);
  skel_redraw_all(window);
  window->mAddDrawHandler(&forget_kept_window, nullptr, 0);
  kept().window = window;
}

void CSpotCutterImageMTPPanel::mQueue(int32_t code) {
  if (code != 0) fun_queue_cmd(code, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

void CSpotCutterImageMTPPanel::mFinish(bool recut) {
  Gvrwin* window = mGetRecord() ? mGetRecord()->window : nullptr;
  app_commands().mAlert(ALERT_INFO, kMtpRemovePlateText, kRemovePlateDetail, window);
  // The window is opened before the command is queued, so a re-cut command can find it through
  // sMtpImageWindow.
  if (recut) mKeepImageWindow();
  mQueue(recut ? m_recutCommand : m_noRecutCommand);
  m_result = recut ? kMtpResultRecut : kMtpResultDone;
  mSetModalResult(m_result);
}

int CSpotCutterImageMTPPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  const int32_t ident = event.ident;
  if (ident == MTP_ACQUIRE) {
    // A cancelled acquisition ends quietly; another CTLException is shown as an alert. In both
    // cases the panel stays open for a new try.
    try {
      mAcquire();
    } catch (const CTLCanceledException&) {
    } catch (const CTLException& e) {
      app_commands().mAlert(ALERT_ALERT, e.text(), nullptr, mGetRecord() ? mGetRecord()->window : nullptr);
    }
    mUpdateControls();
    return PANEL_GO_ON;
  }
  if (ident >= MTP_VIEW_COMMANDS && ident < MTP_VIEW_COMMANDS + kViewCommandCount) {
    // Ident 114 gives index 2, command 2116, a mouse tool: it is assigned to the left button and
    // needs no image window.
    const ViewCommand& command = kViewCommands[ident - MTP_VIEW_COMMANDS];
    if (command.mouse_tool) mouse_assign_command(kLeftButtonRow, command.code);
    else if (m_window) fun_exec_at_centre(command.code, 0, m_window);
    return PANEL_GO_ON;
  }
  if (ident == MTP_RECUT || ident == MTP_NO_RECUT) {
    mFinish(ident == MTP_RECUT);
    // A modal panel is ended by its return code and not deleted here. Otherwise the panel deletes
    // itself, so it must come from new and no member may be touched after the delete.
    if (mRunningModally()) return PANEL_END_MODAL;
    delete this;
    return PANEL_STOP;
  }
  return PANEL_GO_ON;
}

// Closing counts as done but skips mFinish: there is no reminder to remove the plate, and the
// image is not kept, so the destructor deletes it.
int CSpotCutterImageMTPPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  mQueue(m_closeCommand);
  m_result = kMtpResultDone;
  mSetModalResult(m_result);
  if (mGetRecord()) mGetRecord()->state |= PNL_CLOSING;
  if (mRunningModally()) return PANEL_END_MODAL;
  delete this;
  return PANEL_STOP;
}

Gvrwin* CSpotCutterImageMTPPanel::sMtpImageWindow() { return kept().window; }

void CSpotCutterImageMTPPanel::sPlaceMtpImageWindow(const Imgbox& rectangle) {
  if (kept().window && kept().window->win) gfx_set_window_rect(kept().window->win, rectangle);
}

void CSpotCutterImageMTPPanel::sRaiseMtpImageWindow() {
  if (kept().window) gvrwin_raise(kept().window);
}

void CSpotCutterImageMTPPanel::sCloseMtpImageWindow() {
  // The pointer is cleared before the close, so forget_kept_window finds no match when the removal
  // event arrives.
  Gvrwin* window = std::exchange(kept().window, nullptr);
  if (window) gfx_close_window(window, false);
}
