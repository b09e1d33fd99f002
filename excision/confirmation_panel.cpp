/*
 * Shows the stage image with a well label at the mapped position of each cut that can be placed,
 * and lets the user resume the run, save the marked image or end the run. The tool supplies the
 * cuts and the placements; confirmation_mark_position turns each cut into an image point, which
 * goes to the drawing code on a redraw and to the image's overlays on a save. Ready and Close both
 * set m_closed and detach the draw handler before closing the window, so a later close request
 * does not end the run again.
 */
#include "excision/confirmation_panel.h"

#include <optional>
#include <string>
#include <utility>

#include "excision/excision_request.h"
#include "excision/gel_placement_manager.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "panels/panel_builder.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_group.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kButtonGroup = 1;
constexpr const char* kUnknownErrorText = "Unknown error.";
constexpr int32_t kProgramOrigin = 3;
// The image window's size when the panel opens.
constexpr int kConfirmationShownWidth = 600, kConfirmationShownHeight = 450;

// Only the well line of a request's label.
constexpr bool kShowSerial = false, kShowWell = true, kShowPosition = false, kShowSpot = false, kShowMrPI = false;

}  // namespace

// Gives false for a cut without a gel, a request or an aligned gel, and for a centre that is not
// above zero on both axes: (0, 120) is refused, (0.5, 120) is mapped. A null `at` asks only
// whether the cut has a position.
bool confirmation_mark_position(const CGelPlacementManager& placements, const ConfirmationSource::Cut& cut,
                                CRealPoint* at) {
  if (!cut.gel || !cut.request || !placements.mIsAligned(cut.gel)) return false;
  const CRealPoint p = cut.request->mGetCentre();
  if (!(p.m_x > 0 && p.m_y > 0)) return false;
  if (at) *at = placements.mMapToCutterImage(cut.gel, p);
  return true;
}

// The panel owns the image from the call on, even when construction fails: the destructor does not
// run after a throw here, so the image is deleted first.
ConfirmationPanel::ConfirmationPanel(ConfirmationSource* tool, Wsitem* image) : m_tool(tool), m_image(image) {
  if (!m_tool || !m_image) {
    if (m_image) ws_delete_item(m_image);
    throw CTLException("HA");
  }
  // The panel deletes the image itself: the window giving it up must not.
  m_image->mSetFlags(WS_NO_DELETE);
}

// The draw handler goes first, so that no redraw reaches a panel being destroyed. The tool is told
// last, once the image is gone.
ConfirmationPanel::~ConfirmationPanel() {
  mForgetWindow();
  if (m_image) ws_delete_item(std::exchange(m_image, nullptr));
  m_tool->mForgetConfirmationImage();
}

void ConfirmationPanel::mBuildControls() {
  mSetTitle((kConfirmationTitlePrefix + m_tool->mSetName()).c_str());
  PanelBuilder root(this);
  if (pel* area = root.mAddDrawingArea(CNF_IMAGE, ROW_NEW, kConfirmationShownWidth, kConfirmationShownHeight))
    area->window_flags |= PEL_WINDOW_GROUP_TILED;
  root.mAddLabel(CNF_TEXT, ROW_NEW, kConfirmationText);
  root.mAddButton(CNF_READY, ROW_NEW, "Ready", kButtonGroup);
  root.mAddButton(CNF_SAVE, ROW_SAME, "Save", kButtonGroup);
  root.mAddCancelButton(CNF_CLOSE, ROW_SAME, kButtonGroup, 0);
  mSetCancelControl(CNF_CLOSE);
}

void ConfirmationPanel::mAfterOpen() {
  Gvrwin* area = mGetControlWindow(CNF_IMAGE);
  // In a grouped drawing area the image goes into the first member window; otherwise the control's
  // own window takes it.
  m_window = area && area->group ? area->group->mMember(0) : area;
  if (!m_window) return;
  m_window->mAssignItem(m_image, SLOT_CLAIM_WATCH, SLOT_CURRENT);
  panel_reset_image_view(m_window);
  // The handler is identified by sDraw together with this panel, and the lookup keeps a second
  // opening from drawing the marks twice.
  if (!m_window->mFindDrawHandler(&sDraw, this)) m_window->mAddDrawHandler(&sDraw, this, 0);
  skel_redraw_all(m_window);
}

void ConfirmationPanel::mDrawMarks(vgc* g) const {
  const CGelPlacementManager* placements = m_tool->mPlacements();
  if (!g || !placements) return;
  for (const ConfirmationSource::Cut& cut : m_tool->mCutItems()) {
    CRealPoint at;
    // A cut without a position is skipped and the rest are still drawn.
    if (!confirmation_mark_position(*placements, cut, &at)) continue;
    cut.request->mDraw(g, kShowSerial, kShowWell, kShowPosition, kShowSpot, kShowMrPI, at);
  }
}

int ConfirmationPanel::sDraw(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<ConfirmationPanel*>(entry->owner);
  if (panel && (event->type == PE_REDRAW || event->type == PE_EXPOSE)) panel->mDrawMarks(event->gc);
  // Returned for each event, drawn or not, so this handler does not end the event's routing.
  return HANDLER_GO_ON;
}

void ConfirmationPanel::mSave() {
  Gvrwin* window = mGetRecord() ? mGetRecord()->window : nullptr;
  try {
    const CGelPlacementManager* placements = m_tool->mPlacements();
    CRootOverlay* root = COverlayFindRoot(m_image);
    if (root && placements && m_window) {
      for (const ConfirmationSource::Cut& cut : m_tool->mCutItems()) {
        CRealPoint at;
        if (confirmation_mark_position(*placements, cut, &at)) cut.request->mAddOverlays(root, m_window->gc, at);
      }
    }
    m_image->mMarkChanged(false);
    m_image->mSaveAs(nullptr);
  } catch (const CTLException& e) {
    // Errors end in an alert and the panel stays open, so the user can still choose any button.
    app_commands().mAlert(ALERT_ALERT, kConfirmationSaveFailedText, e.text(), window);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kConfirmationSaveFailedText, kUnknownErrorText, window);
  }
  // Runs after a failure too, since some overlays may have been added before it.
  if (m_window) skel_redraw_all(m_window);
}

void ConfirmationPanel::mForgetWindow() {
  // The image window goes with the panel's window.
  if (m_window) m_window->mRemoveDrawHandler(&sDraw, this);
  m_window = nullptr;
}

void ConfirmationPanel::mEndRun() {
  // Set before anything else, so that a close request arriving during the steps below does not
  // finish the run twice.
  m_closed = true;
  m_tool->mFinishRun();
  mForgetWindow();
  mClose();
}

int ConfirmationPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case CNF_READY:
      m_closed = true;
      // The run is resumed before its next step is queued.
      m_tool->mResumeRun();
      fun_queue_cmd(kConfirmationRunStepCommand, nullptr, nullptr, kProgramOrigin, nullptr, nullptr);
      mForgetWindow();
      mClose();
      return PANEL_STOP;
    case CNF_SAVE: mSave(); break;
    case CNF_CLOSE: mEndRun(); return PANEL_STOP;
    default: break;
  }
  return PANEL_GO_ON;
}

int ConfirmationPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) {
  // The tool owns the panel: closing ends the run but never deletes it.
  if (!m_closed) mEndRun();
  return PANEL_STOP;
}
