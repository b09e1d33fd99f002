// The manual excision panel's run: the checks and plates before it, the
// excisions cut one at a time with Pause read after each, the confirmation
// image after it, and saving the cutter image with its excisions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cutters/spot_cutter_base.h"
#include "database/database_adapter.h"
#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/plate_table_panel.h"
#include "excision/spot_cutter.h"
#include "excision/tools/basic_excision_panel.h"
#include "excision/tools/excisions_text.h"
#include "foundation/coordinate_records.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "imaging/crop_image.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "panels/alert_panel.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/images/image_view.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "shell/mouse_buttons.h"
#include "workset/items/wsitem.h"
#include "workset/services/database_services.h"
#include "workset/scans/image_access.h"

namespace {

constexpr int kModalPush = 1, kModalPop = 0;
constexpr int kAnswerYes = 0;
constexpr int kResume = 0, kStop = 1;
// The cap keeps the log line in mRunCuts within its 96 characters: 31 for the well, 9 for the
// fixed words and at most 11 for each of the two numbers come to 62, plus the terminator.
constexpr int kWellNameChars = 31;
constexpr const char* kCutRunTableName = "Cut Run";
constexpr uint32_t kCutRunTableOpenFlags = 0;

constexpr const char* kNoNewCutsText = "No new cut requests have been made.";
constexpr const char* kNoNewCutsDetail = "Use the 'Add' tool to make more, or\nright-click on a cut to repeat it.";
constexpr const char* kNoCutsText = "No cut requests have been made.";
constexpr const char* kNoCutsDetail = "Use the 'Add' tool to make some.";
constexpr const char* kNoHydrationAreaText = "Hydration has been enabled but no hydration\narea has been defined.";
constexpr const char* kInconsistentPlateText = "Microtiter plate inconsistency.";
constexpr const char* kNoPlatesText = "No plates assigned.";
constexpr const char* kNoRequestsText = "No cuts have been requested.";
constexpr const char* kUnableBeginText = "Unable to begin run";
constexpr const char* kUnknownText = "Unknown error";
constexpr const char* kRunErrorText = "Run error - stopping.";
constexpr const char* kPausedText = "Cut run is paused.";
constexpr const char* kPausedDetail = "Do you want to resume or stop the run?";
constexpr const char* kConfirmText = "Confirm cuts?";
constexpr const char* kConfirmDetail = "Acquire an image of the gel on the stage\nto check whether re-cuts are needed?";
constexpr const char* kUnableConfirmationText = "Unable to acquire confirmation image.";
constexpr const char* kConfirmationName = "Confirmation Image";
// The label kind of the requests' plate and well.
constexpr int32_t kPlateWellLabels = 1;
constexpr const char* kBeginRunLog = "Begin cut run";
constexpr const char* kSaveImageTitle = "Save cutter image";
constexpr const char* kSavedInText = "Excisions saved in ";
constexpr const char* kSaveCompleteText = "Save complete.";
constexpr const char* kUnableSaveText = "Unable to save";
constexpr const char* kSaveTiffFailedText = "Save TIFF Failed.";
constexpr const char* kCropFailedText = "The data area lies outside the image.";
constexpr const char* kUnknownDetail = "Unknown error.";
// A copy of an image item without its overlays.
constexpr int kCloneEmpty = 1;
constexpr int kLeftButtonRow = 0;
// Pops the tools stacked on a window.
constexpr int32_t kPopToolsCommand = 2100;

void alert(const char* message, const std::string& detail, Gvrwin* window) {
  app_commands().mAlert(ALERT_ALERT, message, detail.c_str(), window);
}

// An excision that is being cut or has been cut does not count. mPrepareRunPlates and mRunCuts
// both ask this, so the plates given to the cutter are those of the requests the loop will visit.
bool has_cuts_to_make(const CExcisionRequest& r) {
  return r.mCountExcisions(EXCISION_PLANNED) > 0 || r.mCountExcisions(EXCISION_RECUT) > 0;
}

}  // namespace

// Stands in when the panel has no chooser of its own. The table works on its own entries and runs
// modally; what it holds afterwards goes back to the request list. A cancel leaves by exception,
// which mBeginRun takes as a quiet end rather than an error.
std::vector<CAmbrovaPlate> basic_excision_choose_plates(std::vector<CAmbrovaPlate> entries, int32_t plateType,
                                                        int32_t fillOrder, int wellsNeeded) {
  CMicroTiterPlateTablePanel table(kCutRunTableName);
  for (const CAmbrovaPlate& entry : entries) table.mAddEntry(entry);
  table.mSetRequirements(plateType, fillOrder, wellsNeeded);
  if (table.mRunModal(kCutRunTableOpenFlags) == kMtpTableCancelled) throw CTLCanceledException();
  return table.mEntries();
}

// Two things refuse the run: nothing left to cut, and hydration switched on without an area. A
// plate that disagrees with the current settings is reported, one alert for each such plate, and
// the answer is still true.
bool CBasicExcisionPanel::mCheckRequests() {
  const int cut = m_requests->mCountRequestsWithStatus(EXCISION_CUT);
  const int recut = m_requests->mCountRequestsWithStatus(EXCISION_RECUT);
  const int planned = m_requests->mCountRequestsWithStatus(EXCISION_PLANNED);
  // Finished requests only choose the wording. With 0 planned, 0 to re-cut and 3 cut the user
  // hears that there are no new requests; with 0 cut as well, that there are none.
  if (planned == 0 && recut == 0) {
    if (cut > 0)
      alert(kNoNewCutsText, kNoNewCutsDetail, m_window);
    else
      alert(kNoCutsText, kNoCutsDetail, m_window);
    return false;
  }
  if (m_cutter->mHasHydration() && m_cutter->mIsHydrationEnabled()) {
    const CRealRect area = m_cutter->mGetHydrationArea();
    // An area without width or without height counts as not defined, so a single pair of equal
    // edges is enough to refuse.
    if (area.m_right == area.m_left || area.m_top == area.m_bottom) {
      alert(kNoHydrationAreaText, "", m_window);
      mSelectControl(BEX_OPERATION_TAB);
      return false;
    }
  }
  for (const auto& plate : m_requests->mPlates()) {
    const bool order = plate->mGetFillOrder() != m_requests->mGetFillOrder();
    const bool type = plate->mGetType() != m_requests->mGetPlateType();
    if (!order && !type) continue;
    std::string detail = std::string("Plate name: ") + plate->mGetName() + "\n";
    if (order) detail += "Loading order disagrees with current setting.\n";
    if (type) detail += "Plate type/size disagrees with current setting.\n";
    alert(kInconsistentPlateText, detail, m_window);
  }
  return true;
}

// Prepares a run but cuts nothing itself: the cutting is left to the queued
// CMD_BASIC_EXCISION_RUN. After success m_running stays set, so a second press before the command
// arrives only beeps. Each handler below clears it again, which lets the user try once more after
// a cancel or a failure.
void CBasicExcisionPanel::mBeginRun() {
  if (m_running || m_requests->mCountRequests() == 0) {
    if (m_window) vgi_beep(m_window->gc);
    return;
  }
  try {
    // These three come before the check because it walks the plates and compares them with the
    // fill order and plate type of the requests; it has to see the state they leave behind.
    m_requests->mApplyOptions(*m_options);
    m_requests->mReleaseUncutWells();
    m_requests->mRemoveUnusedPlates();
    if (!mCheckRequests()) return;
    // Without a plate type there is no plate to offer: the user hears that
    // no plate was given rather than the list's own refusal.
    if (m_requests->mGetPlateType() == MTP_TYPE_UNKNOWN) throw CTLException(kNoPlatesText);
    m_requests->mAssignPlates(m_plateChooser ? m_plateChooser : PlateChooser(basic_excision_choose_plates));
    // Thrown as cancels, these two end the attempt without an alert, unlike the missing plate type
    // above, which the CTLException handler shows.
    if (m_requests->mPlates().empty()) throw CTLCanceledException(kNoPlatesText);
    if (m_requests->mCountRequests() == 0) throw CTLCanceledException(kNoRequestsText);
    m_running = true;
    m_options->mSave();
    m_cutter->mSaveSettings();
    m_cutter->mCheckVolumes(m_options->mGetMaterial(), m_options->mGetTipChoice());
    fun_queue_cmd(CMD_BASIC_EXCISION_RUN, m_window, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  } catch (const CTLCanceledException&) {
    m_running = false;
    // If no request has been cut yet, the wells handed out in this attempt are given back and the
    // plates left without use go too. Once something has been cut, the plates stay as they are.
    if (!m_requests->mHasCutRequests()) {
      m_requests->mReleaseUncutWells();
      m_requests->mRemoveUnusedPlates();
      if (m_window) skel_redraw_all(m_window);
    }
  } catch (const CTLIOException& e) {
    m_running = false;
    mHandleLostCutter(e.text());
  } catch (const CTLException& e) {
    m_running = false;
    alert(kUnableBeginText, e.text(), m_window);
  } catch (...) {
    m_running = false;
    alert(kUnableBeginText, kUnknownText, m_window);
  }
  mUpdateControls();
}

// Only neighbouring repeats are dropped, so the requests of a plate must stand together; mRunCuts
// sorts them first. Requests on plates 1, 1, 2 give the list 1, 2, while the order 1, 2, 1 would
// name plate 1 twice. A number without a plate adds nothing.
void CBasicExcisionPanel::mPrepareRunPlates() {
  std::vector<CMicroTiterPlate> plates;
  int previous = -1;
  for (const auto& r : m_requests->mRequests()) {
    if (!has_cuts_to_make(*r) || r->mGetPlateNumber() == previous) continue;
    previous = r->mGetPlateNumber();
    if (const CMicroTiterPlate* plate = m_requests->mGetPlate(previous)) plates.push_back(CAmbrovaPlate(*plate, 1));
  }
  m_cutter->mSetPlateList(plates);
}

// Cuts the requests in sorted order, one excision at a time. The result is -1 when there is
// nothing to run and 0 otherwise, also after a stop or an error: failures are shown by alerts here
// and are not reported to the caller. What the cutter learns at the end is cut_made, true when at
// least one cut was made and no error followed.
int CBasicExcisionPanel::mRunCuts() {
  if (m_requests->mPlates().empty() || m_requests->mCountRequests() == 0) return -1;
  m_requests->mSortByWell();
  m_cutter->mLog(kBeginRunLog);
  m_running = true;
  // Paired with the pop near the end, which is reached after a stop or an error too, because what
  // the loop throws is caught in this method.
  fun_modal_state(kModalPush, true);
  // A press of Pause left over from earlier must not stop the new run at its first request.
  m_pauseRequested = false;
  mUpdateControls();
  bool cut_made = false;
  // The request being worked on, for the lost-connection handler. It goes back to null after each
  // request, so a failure during the confirmation changes no excision.
  CExcisionRequest* current = nullptr;
  try {
    mPrepareRunPlates();
    bool first_cut = true;
    int plate_number = -1;
    for (const auto& owned : m_requests->mRequests()) {
      if (m_pauseRequested) break;
      CExcisionRequest& r = *owned;
      if (!has_cuts_to_make(r)) continue;
      current = &r;
      m_cutter->mCheckReady();
      // True for the first request and at each change of plate. With plates 1, 1, 2 the user is
      // asked to load at the first and third request, and the cutter goes home before the second
      // prompt so that the plate can be changed. Nothing has moved before the first prompt, so no
      // homing is made there.
      if (first_cut || r.mGetPlateNumber() != plate_number) {
        if (!first_cut) m_cutter->mMoveToHome(true);
        plate_number = r.mGetPlateNumber();
        m_requests->mPromptPlateLoad(plate_number, m_window);
        if (m_window) skel_redraw_all(m_window);
      }
      if (m_zoomOnCut && m_window) {
        const CRealPoint c = r.mGetCentre();
        CSpotCutter::sCenterView(m_window, m_window->gc, Crdloc{c.m_x, c.m_y});
      }
      const std::string well = m_requests->mGetWellName(plate_number, r.mGetWellNumber()).substr(0, kWellNameChars);
      if (m_cutter->mIsHydrationDue()) m_cutter->mHydrateIfDue();
      const CMicroTiterPlate* plate = m_requests->mGetPlate(plate_number);
      const int n = r.mGetExcisionCount();
      for (int i = 1; i <= n; ++i) {
        CExcision& e = r.mExcisions()[std::size_t(i - 1)];
        // A request can hold finished excisions next to planned ones. These are passed over but
        // keep their number: with the first of three already cut, the log starts at "cut 2 of 3".
        if (e.m_status == EXCISION_CUT) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%s cut %d of %d", well.c_str(), i, n);
        m_cutter->mLog(line);
        CSpotCutterBase* base = mBase();
        // The point goes from gel coordinates to image pixels and from there to the stage through
        // the cutter's calibration. Without a base object the position is a default point, and the
        // test below then lets no cut happen.
        const CRealPoint stage = base ? base->mImageToStage(m_access->mRealToPixelF(e.m_point)) : CRealPoint();
        CutRequest cut;
        cut.position = stage;
        cut.carrier_position = plate ? m_cutter->mGetPlateCarrierPosition(int(plate->mId())) : 0;
        if (base && base->mIsInsideGelArea(stage, nullptr)) {
          // The status is set before the cut and raised to EXCISION_CUT only after mCutAndDeposit
          // has returned. The redraw between shows the user which spot is being cut, and the
          // lost-connection handler finds the unfinished excision by this status.
          e.m_status = EXCISION_CUTTING;
          if (m_window) skel_redraw_all(m_window);
          cut.material = m_options->mGetMaterial();
          cut.tip = m_options->mGetTipChoice();
          cut.plate_type = m_options->mGetSelectedPlateType();
          cut.fill_order = m_options->mGetLoadingOrder();
          cut.well = r.mGetWellNumber();
          cut.unused_flag = first_cut ? 1 : 0;
          cut.wash_first = i == 1;
          cut.placement = m_window;
          m_cutter->mCutAndDeposit(cut);
          e.m_status = EXCISION_CUT;
          if (m_window) skel_redraw_all(m_window);
          cut_made = true;
          mUpdateControls();
        }
        // Pause can only be noticed when events are handled, and the loop does that here, once
        // after each excision. A press during a cut therefore takes effect when that cut is
        // complete.
        skel_poll_events(1, 0);
        if (m_pauseRequested) {
          // The order matters: the answer is the button's position, compared with kResume (0) and
          // kStop (1).
          static const char* const kButtons[] = {"Resume", "Stop"};
          PlacementDesc at;
          if (m_window) at.mCentreOn(m_window);
          if (alert_run(ALERT_ALERT, kPausedText, kPausedDetail, kButtons, 2, kResume, m_window ? &at : nullptr) ==
              kStop)
            throw CTLCanceledException();
          m_pauseRequested = false;
          if (m_window) skel_redraw_all(m_window);
        }
        first_cut = false;
      }
      current = nullptr;
    }
    // Reached when the loop ends without an exception. Stop skips it through the empty handler
    // below, which leaves cut_made alone, so the cutter still hears of the cuts made before the
    // stop. The error handlers set it to false.
    mConfirmCuts();
  } catch (const CTLCanceledException&) {
  } catch (const CTLIOException& e) {
    // Only the excision in progress goes back: the others of its request
    // have been deposited.
    if (current)
      for (CExcision& c : current->mExcisions())
        if (c.m_status == EXCISION_CUTTING) c.m_status = EXCISION_PLANNED;
    mHandleLostCutter(e.text());
    cut_made = false;
  } catch (const CTLException& e) {
    alert(kRunErrorText, e.text(), m_window);
    cut_made = false;
  } catch (...) {
    alert(kRunErrorText, "", m_window);
    cut_made = false;
  }
  // Finishing and forgetting the plates are guarded separately, so that a failure of the first
  // does not keep the second from being tried.
  try {
    m_cutter->mFinishRun(cut_made, m_window);
  } catch (...) {
    // The plates are forgotten and the panel comes to rest all the same.
  }
  try {
    m_cutter->mResetPlates();
  } catch (...) {
  }
  fun_modal_state(kModalPop, false);
  m_running = false;
  m_pauseRequested = false;
  mUpdateControls();
  return 0;
}

void CBasicExcisionPanel::mConfirmCuts() {
  if (alert_yes_no(kConfirmText, kConfirmDetail, kAnswerYes, nullptr) == kAnswerYes) mAcquireConfirmationImage();
}

// Deals with its own failures, so a lost camera or a refused door check does not reach the
// handlers of mRunCuts and cut_made keeps its value. An earlier confirmation window is closed
// before the new image is taken.
void CBasicExcisionPanel::mAcquireConfirmationImage() {
  try {
    m_cutter->mMoveToHome(true);
    m_cutter->mCheckDoors(m_window);
    mCloseConfirmationWindow();
    Wsitem* item = m_cutter->mAcquireImageWithLightOption();
    if (!item) return;
    item->mSetName(kConfirmationName);
    m_confirmationWindow = item->mOpenWindow();
    if (!m_confirmationWindow) return;
    // The handler draws the requests over the image and also tells the panel when the window goes,
    // so m_confirmationWindow does not keep pointing at a closed one.
    m_confirmationWindow->mAddDrawHandler(&sConfirmationDrawHandler, this, 0);
    panel_reset_image_view(m_confirmationWindow);
  } catch (const CTLIOException& e) {
    mHandleLostCutter(e.text());
  } catch (const CTLException& e) {
    alert(kUnableConfirmationText, e.text(), m_window);
  } catch (...) {
    alert(kUnableConfirmationText, "", m_window);
  }
}

int CBasicExcisionPanel::sConfirmationDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CBasicExcisionPanel*>(entry->owner);
  if (!panel) return HANDLER_GO_ON;
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE) panel->m_requests->mDraw(event->gc, kPlateWellLabels);
  // The window is going (or the handler with it): it is not the panel's to
  // close any more.
  if (event->type == PE_REMOVED && event->window == panel->m_confirmationWindow) panel->m_confirmationWindow = nullptr;
  return HANDLER_GO_ON;
}

// The member is cleared before the window is closed: a removal event raised by the closing then
// finds no match in sConfirmationDrawHandler, and a second call does nothing.
void CBasicExcisionPanel::mCloseConfirmationWindow() {
  Gvrwin* window = m_confirmationWindow;
  m_confirmationWindow = nullptr;
  if (window) gfx_close_window(window, false);
}

std::string CBasicExcisionPanel::mSaveExcisionsText() {
  std::string path = m_image->mGetFullPath();
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // Only a dot after the last slash starts an extension. "/gels/run.1/scan.img" is cut to
  // "/gels/run.1/scan", whereas "/gels/run.1/scan" keeps its name whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  path += kExcisionsTextExtension;
  if (!excisions_text_write(*m_requests, path)) {
    alert(kExcisionsTextFailedText, path, m_window);
    // The user has been told already; a cancel makes mSave return false without a second alert.
    throw CTLCanceledException();
  }
  return path;
}

bool CBasicExcisionPanel::mSave() {
  CRootOverlay* root = m_image && m_window ? overlay_window_root(m_window) : nullptr;
  if (!root) return false;
  try {
    // The marks go with the image: the requests as they are now replace
    // the overlays it had.
    root->mDeleteChildren();
    m_requests->mAddOverlays(root, m_window->gc);
    fun_exec_at_centre(kPopToolsCommand, 0, m_window);
    // The command before this pops the tools stacked on the window, so the panel puts its own
    // handlers in place afterwards.
    mInstallHandlers();
    skel_redraw_all(m_window);
    if (ws_database_services().mServerEnabled() && ws_database_services().mLoggedIn()) {
      // The storage kind is set before the save, which has to know where the image goes. Both an
      // enabled server and a login are needed for this branch; otherwise the image goes to a file
      // with a text list of the excisions beside it.
      m_image->mSetStorageKind(WS_STORE_DATABASE);
      m_image->mSaveAs(kSaveImageTitle);
      alert_info((kSavedInText + DatabaseAdapter::sGetServerName()).c_str(), "", nullptr);
    } else {
      m_image->mSaveAs(kSaveImageTitle);
      // Must follow the save: the name of the text file is derived from the path the image has by
      // then.
      const std::string text = mSaveExcisionsText();
      const std::string detail = "Image file: " + m_image->mGetFullPath() + "\n" + "Text file : " + text;
      alert_info(kSaveCompleteText, detail.c_str(), nullptr);
    }
  } catch (const CTLCanceledException&) {
    return false;
  } catch (const CTLException& e) {
    alert(kUnableSaveText, e.text(), m_window);
    return false;
  }
  return true;
}

// Crops and writes a copy, so the open image keeps its size. The copy is deleted and the left
// button's command is set to 0 whichever way the export ends.
void CBasicExcisionPanel::mExportDataArea() {
  if (!m_image || !m_access) return;
  Wsitem* copy = nullptr;
  try {
    copy = m_image->mClone(kCloneEmpty, m_image->mSubtype());
    const CImageSize counts = m_access->mPixelCounts();
    // Both corners belong to the box, hence the minus one: 100 by 80 pixels give (0, 0) to (99,
    // 79). This whole image is used when no data area with positive width and height is set.
    Imgbox box{{0, 0}, {int32_t(counts.m_width) - 1, int32_t(counts.m_height) - 1}};
    if (m_dataArea.m_right > m_dataArea.m_left && m_dataArea.m_top > m_dataArea.m_bottom) {
      const CImageRect r = m_access->mRealRectToPixelRect(m_dataArea);
      // The corners are sorted because the vertical direction may turn over between gel
      // coordinates and pixels.
      box = {{std::min(r.m_left, r.m_right), std::min(r.m_top, r.m_bottom)},
             {std::max(r.m_left, r.m_right), std::max(r.m_top, r.m_bottom)}};
    }
    if (!copy || !crop_image(copy, box, m_image)) throw CTLException(kCropFailedText);
    copy->mSaveTiffCopy(true);
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    alert(kSaveTiffFailedText, e.text(), m_window);
  } catch (...) {
    alert(kSaveTiffFailedText, kUnknownDetail, m_window);
  }
  mouse_assign_command(kLeftButtonRow, 0);
  if (copy) ws_delete_item(copy);
}
