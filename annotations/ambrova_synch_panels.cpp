/*
 * Takes a synchronisation from its settings to its result through two panels and three commands.
 * The set-up panel saves plate edits and preferences, opens the progress panel with the chosen
 * steps as flags, and deletes itself. The progress panel queues the continue command once it is
 * open; that command finds the panel through the shared record of open panels and runs it. The run
 * sends, then receives unless the send failed, with both steps using the panel's one client and
 * one log. It ends by queuing the next command and deleting the panel. The start command opens the
 * progress panel without the set-up.
 */
#include "annotations/ambrova_synch_panels.h"

#include <functional>
#include <memory>
#include <string>

#include "annotations/ambrova_export.h"
#include "annotations/ambrova_import.h"
#include "annotations/ambrova_plates_component.h"
#include "annotations/annotation_export.h"
#include "annotations/spot_annotations.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/config_files.h"
#include "shell/context_check.h"
#include "shell/preferences.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_desc.h"
#include "window/services/command_services.h"
#include "window/panels/panel_elements.h"
#include "window/windows/event_polling.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kUnknownError = "Unknown error.";
constexpr int kStartIcon = 185;
constexpr int32_t kButtonGroup = 2;
constexpr int32_t kLabelGroup = 3;
constexpr int32_t kCountGroup = 4;
constexpr int32_t kConnectionGroup = 5;
// The meters' bars, in pixels.
constexpr int kMeterWidth = 300;
constexpr int kMeterHeight = 12;
// Events let through between and inside the steps, so that Cancel is seen.
constexpr int kPollEvents = 10;
constexpr std::size_t kShortStatusChars = 15;

// Plain pointers that own nothing: each panel enters itself at the end of its constructor and
// takes itself out in its destructor.
struct SynchPanels {
  CAmbrovaSynchSetupPanel* setup = nullptr;
  CAmbrovaSynchProgressPanel* progress = nullptr;
};

SynchPanels& open_panels() {
  static SynchPanels panels;
  return panels;
}

void alert(const char* message, const char* detail) { annot_alert(ALERT_ALERT, message, detail, nullptr); }

// The experiment and its master spots of the item; "HA" without either.
void take_experiment(Wsitem* item, MatchSet*& matchSet, GelSpots*& masterSpots) {
  matchSet = item ? item->mGetMatchSet() : nullptr;
  masterSpots = matchSet ? matchSet->mGetGelSpots(0) : nullptr;
  // Both panel constructors call this before they enter themselves among the open panels, so a
  // throw leaves no pointer to a panel that was never made.
  if (!matchSet || !masterSpots) throw CTLException(kAnnotTag);
}


pel* add_meter(PanelBuilder& frame, int32_t ident) {
  pel* meter = frame.mRecord()->mAddGauge(frame.mElement(), ident, "", "", 0, 0, 0, 0.0f, kMeterWidth, kMeterHeight);
  frame.mPlaceInRow(meter, ROW_NEW);
  return meter;
}

// The "0" is a starting text; mUpdateControls replaces it through the value's ident.
void add_count(PanelBuilder& frame, int32_t label, int32_t value, const char* text) {
  frame.mAddValueLabel(label, ROW_NEW, text, kLabelGroup);
  frame.mAddValueLabel(value, ROW_SAME, "0", kCountGroup);
}

// The label starts empty, so its width is set in characters here for the texts that come later.
void add_status(PanelBuilder& frame, int32_t ident, std::size_t chars) {
  frame.mAddValueLabel(ident, ROW_NEW, "", 0);
  PanelBuilder(frame, ident).mSetWidthInChars(int(chars));
}

// Queued, not called, so a panel can ask for the next command and then delete itself. Without an
// item the command goes out with no window.
void queue_for(int32_t code, Wsitem* item) {
  fun_queue_cmd(code, item ? ws_item_window(item) : nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// The set-up panel.

CAmbrovaSynchSetupPanel::CAmbrovaSynchSetupPanel(Wsitem* item) : m_item(item) {
  take_experiment(item, m_matchSet, m_masterSpots);
  mAttachItem(item);
  mRestrictCommands(CTX_MSET_LOADED, nullptr, 0, kAmbrovaSynchPanelName);
  m_userName = m_client.mAskUserName();
  // A working copy: the preference itself changes in mStart, so Cancel leaves it as it was.
  m_keepHistory = user_preferences().server.ambrv_keep_history;
  open_panels().setup = this;
}

CAmbrovaSynchSetupPanel::~CAmbrovaSynchSetupPanel() {
  // A newer panel may have taken the entry in the meantime; its pointer must then stay.
  if (open_panels().setup == this) open_panels().setup = nullptr;
  // The component goes before the panel it registered with.
  m_platesComponent.reset();
}

CAmbrovaSynchSetupPanel* CAmbrovaSynchSetupPanel::sOpenPanel() { return open_panels().setup; }

void CAmbrovaSynchSetupPanel::mBuildControls() {
  PanelBuilder b(this);
  ambrova_add_connection_label(b, ASS_CONNECTION, kConnectionGroup, m_userName);
  PanelBuilder send = b.mAddTitledFrame(ASS_SEND_FRAME, ROW_NEW, "Send", TITLED_FRAME_ETCHED);
  send.mAddCheckBox(ASS_SEND, ROW_NEW, kAmbrovaSendBox, 0);
  PanelBuilder plates = send.mAddFrame(ASS_PLATES_FRAME, ROW_NEW);
  PanelBuilder inner = plates.mAddFrame(ASS_PLATES_INNER, ROW_NEW);
  // The old component has to be gone before the new one is made with the same idents; the
  // assignment alone would build the new one first and destroy the old one after.
  m_platesComponent.reset();
  m_platesComponent = std::make_unique<CAmbrovaPlatesPanelComponent>(this, ASS_PLATES_FIRST, m_item, &m_client);
  m_platesComponent->mBuildControls(inner, ROW_NEW);
  PanelBuilder receive = b.mAddTitledFrame(ASS_RECEIVE_FRAME, ROW_NEW, "Receive", TITLED_FRAME_ETCHED);
  receive.mAddCheckBox(ASS_RECEIVE, ROW_NEW, kAmbrovaReceiveBox, 0);
  PanelBuilder history = receive.mAddFrame(ASS_RECEIVE_INNER, ROW_NEW);
  history.mAddCheckBox(ASS_HISTORY, ROW_NEW, kAmbrovaHistoryBox, 0);
  PanelBuilder buttons = b.mAddFrame(ASS_BUTTONS, ROW_NEW);
  buttons.mAddButton(ASS_START, ROW_NEW, "Start", kButtonGroup, 0, kStartIcon);
  buttons.mAddButton(ASS_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  buttons.mAddButton(ASS_HELP, ROW_SAME, "Help", kButtonGroup);
  mSetCancelControl(ASS_CANCEL);

  // Without a plate that holds an excised well there is nothing to send, so the box is cleared and
  // locked, and Start then depends on the receive box alone.
  const bool anyPlate = m_platesComponent->mPlateCount() != 0;
  mSetChecked(ASS_SEND, anyPlate);
  mEnableControl(ASS_SEND, anyPlate);
  mSetChecked(ASS_RECEIVE, true);
  mSetTitle(kAmbrovaSynchSetupTitle);
}

void CAmbrovaSynchSetupPanel::mUpdateControls() {
  const bool send = mIsChecked(ASS_SEND), receive = mIsChecked(ASS_RECEIVE);
  mEnableControl(ASS_PLATES_FRAME, send);
  mEnableControl(ASS_RECEIVE_INNER, receive);
  // The box is set from the member at every update, so a click has to be stored in m_keepHistory
  // first, as mOnControlEvent does, or it would be undone here.
  mSetChecked(ASS_HISTORY, m_keepHistory);
  mEnableControl(ASS_START, send || receive);
  mUpdateComponents();
}

bool CAmbrovaSynchSetupPanel::mStart() {
  try {
    // Plate edits go to their files before the progress panel opens. A failed save has already
    // shown its own alert, so this returns without a second one and the set-up panel stays open.
    if (m_platesComponent && m_platesComponent->mChanged() && !m_platesComponent->mSaveChanges()) return false;
    ServerPrefs& prefs = user_preferences().server;
    // The configuration files are written just when one of the two settings differs from the
    // stored one.
    if (prefs.ambrv_curated_only != m_curatedOnly || prefs.ambrv_keep_history != m_keepHistory) {
      prefs.ambrv_curated_only = m_curatedOnly;
      prefs.ambrv_keep_history = m_keepHistory;
      prefs_write_config_files(user_preferences(), false);
    }
    const uint32_t sendFlags = mIsChecked(ASS_SEND) ? kAmbrovaSendFlag : 0;
    const uint32_t receiveFlags = mIsChecked(ASS_RECEIVE) ? kAmbrovaReceiveFlag : 0;
    auto progress = std::make_unique<CAmbrovaSynchProgressPanel>(m_item, sendFlags, receiveFlags);
    // The unique_ptr still owns the panel here, so an exception while showing it frees it and ends
    // in the alert below.
    progress->mShowDefault(false);
    // Shown: it owns itself from here.
    progress.release();
    return true;
  } catch (const CTLException& failure) {
    alert(kAmbrovaCannotStart, failure.text());
  } catch (...) {
    alert(kAmbrovaCannotStart, nullptr);
  }
  return false;
}

int CAmbrovaSynchSetupPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  switch (event.ident) {
    case ASS_HISTORY: m_keepHistory = mIsChecked(ASS_HISTORY); return PANEL_GO_ON;
    case ASS_START:
      // After a failure the panel stays open with the user's choices. After a success it deletes
      // itself, and PANEL_STOP is returned without touching a member again.
      if (!mStart()) return PANEL_GO_ON;
      delete this;
      return PANEL_STOP;
    case ASS_CANCEL: delete this; return PANEL_STOP;
    case ASS_HELP: guide_services().mShowHelpTopic(kAmbrovaSynchHelpTopic); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

// ---------------------------------------------------------------------------
// The progress panel.

CAmbrovaSynchProgressPanel::CAmbrovaSynchProgressPanel(Wsitem* item, uint32_t sendFlags, uint32_t receiveFlags)
    : m_item(item),
      m_log(item),
      m_send((sendFlags & kAmbrovaSendFlag) != 0),
      m_receive((receiveFlags & kAmbrovaReceiveFlag) != 0) {
  // The send flags carry this bit beside the send bit, so the check can be skipped without a
  // further parameter.
  skipServerCheck = (sendFlags & kAmbrovaSkipCheckFlag) != 0;
  take_experiment(item, m_matchSet, m_masterSpots);
  m_userName = m_client.mAskUserName();
  mAttachItem(item);
  mEnterModalState();
  mBeginWait();
  open_panels().progress = this;
}

CAmbrovaSynchProgressPanel::~CAmbrovaSynchProgressPanel() {
  if (open_panels().progress == this) open_panels().progress = nullptr;
}

CAmbrovaSynchProgressPanel* CAmbrovaSynchProgressPanel::sOpenPanel() { return open_panels().progress; }

void CAmbrovaSynchProgressPanel::mBuildControls() {
  PanelBuilder b(this);
  ambrova_add_connection_label(b, APR_CONNECTION, kConnectionGroup, m_userName);
  PanelBuilder send = b.mAddTitledFrame(APR_SEND_FRAME, ROW_NEW, kAmbrovaSendBox, TITLED_FRAME_ETCHED);
  PanelBuilder sendMeter = send.mAddFrame(APR_SEND_METER_FRAME, ROW_NEW);
  add_meter(sendMeter, APR_SEND_METER);
  PanelBuilder wells = send.mAddFrame(APR_WELLS_FRAME, ROW_NEW);
  add_count(wells, APR_WELLS_LABEL, APR_WELLS, "Wells sent");
  add_status(send, APR_SEND_STATUS, kAmbrovaSendStatusChars);
  PanelBuilder receive = b.mAddTitledFrame(APR_RECEIVE_FRAME, ROW_NEW, kAmbrovaReceiveBox, TITLED_FRAME_ETCHED);
  PanelBuilder receiveMeter = receive.mAddFrame(APR_RECEIVE_METER_FRAME, ROW_NEW);
  add_meter(receiveMeter, APR_RECEIVE_METER);
  add_count(receive, APR_RECEIVED_LABEL, APR_RECEIVED, "Records received");
  add_count(receive, APR_NEW_LABEL, APR_NEW, "New records");
  add_count(receive, APR_CHANGED_LABEL, APR_CHANGED, "Changed records");
  add_status(receive, APR_RECEIVE_STATUS, kAmbrovaSendStatusChars);
  // One character wider than the text it gets: mReceive cuts the status to 15 characters, and the
  // field holds 16.
  add_status(receive, APR_RECEIVE_STATUS_SHORT, kShortStatusChars + 1);
  PanelBuilder buttons = b.mAddFrame(APR_CANCEL_FRAME, ROW_NEW);
  buttons.mAddButton(APR_CANCEL, ROW_NEW, "Cancel", kButtonGroup);
  mSetCancelControl(APR_CANCEL);
  mSetTitle(kAmbrovaSynchProgressTitle);
}

// The work must not run inside the opening call: mRun deletes the panel, while the code that
// opened it still holds it in a unique_ptr until mShowDefault returns.
void CAmbrovaSynchProgressPanel::mAfterOpen() { queue_for(kAmbrovaSynchContinueCommand, nullptr); }

// Does nothing while the panel has no record or lacks the ident, so callers need not check that
// the control is there.
void CAmbrovaSynchProgressPanel::mShowText(int32_t ident, const std::string& text) {
  pnl* record = mGetRecord();
  pel* e = record ? pnl_find(record, ident) : nullptr;
  if (!e) return;
  e->mSetText(text.c_str());
  mRefreshControl(ident, false);
}

void CAmbrovaSynchProgressPanel::mUpdateControls() {
  mEnableControl(APR_SEND_FRAME, m_send);
  mEnableControl(APR_RECEIVE_FRAME, m_receive);
  mShowText(APR_WELLS, std::to_string(wellsSent));
  mShowText(APR_RECEIVED, std::to_string(m_recordsReceived));
  mShowText(APR_NEW, std::to_string(m_newRecords));
  mShowText(APR_CHANGED, std::to_string(m_changedRecords));
  mEnableControl(APR_CANCEL, !m_done);
}

int CAmbrovaSynchProgressPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  // Sets just the flag. Deleting the panel here would free it under mRun, which may be further up
  // the call stack while it polls events; mRun looks at the flag after its polls.
  if (event.ident == APR_CANCEL) cancelled = true;
  return PANEL_GO_ON;
}

// The index counts from 0 within the current plate, and finished plates add whole shares. Index 2
// of 4 with 1 of 2 plates done gives (0.75 + 1) / 2 = 0.875. A count or plate total of zero leaves
// the meter alone, which avoids the division.
void CAmbrovaSynchProgressPanel::mSetSendProgress(int index, int count) {
  if (count <= 0 || platesTotal <= 0) return;
  mSetProgress(APR_SEND_METER, (float(index + 1) / float(count) + float(platesDone)) / float(platesTotal));
}

void CAmbrovaSynchProgressPanel::mRedrawStatus() { mShowText(APR_SEND_STATUS, sendStatus); }

// The index counts from 0, so index 4 of 10 fills half the meter and the last one fills it.
void CAmbrovaSynchProgressPanel::mSetReceiveProgress(int index, int count) {
  if (count > 0) mSetProgress(APR_RECEIVE_METER, float(index + 1) / float(count));
}

// These three raise the counts without redrawing; the new numbers show at the next
// mUpdateControls.
void CAmbrovaSynchProgressPanel::mAddReceived() { ++m_recordsReceived; }
void CAmbrovaSynchProgressPanel::mAddNew() { ++m_newRecords; }
void CAmbrovaSynchProgressPanel::mAddChanged() { ++m_changedRecords; }

void CAmbrovaSynchProgressPanel::mRun() {
  m_done = false;
  // Lets a click on Cancel through before any work starts; the same is done again between the two
  // steps.
  skel_poll_events(kPollEvents, 0);
  if (cancelled) {
    // The object is gone after this, so the return has to follow at once.
    delete this;
    return;
  }
  // Starts as true so that a run without a send step still goes on to receive.
  bool ok = true;
  if (m_send) ok = mSend();
  skel_poll_events(kPollEvents, 0);
  if (cancelled) {
    delete this;
    return;
  }
  // A failed send skips the receive step and leaves ok false, which leads back to the set-up panel
  // below.
  if (ok && m_receive) ok = mReceive();
  mEndWait();
  m_done = true;
  // Success leads to the log and failure to the set-up. Has to come before the delete, since it
  // reads m_item.
  queue_for(ok ? kAmbrovaSynchLogCommand : kAmbrovaSynchSetupCommand, m_item);
  delete this;
}

// Writes the failure to the log through the caller's function, then throws it on, so that the
// step's own handlers still show the alert and set the error status.
void CAmbrovaSynchProgressPanel::mLoggedLogin(const std::function<void(const std::string&)>& logError) {
  try {
    m_client.mConnectFromPreferences();
  } catch (const CTLException& failure) {
    logError(failure.text());
    throw;
  } catch (...) {
    logError(kUnknownError);
    throw;
  }
}

bool CAmbrovaSynchProgressPanel::mSend() {
  const char* final = kAmbrovaStepDone;
  bool ok = true;
  // Begun before the login, so that the run has its record in the log even if the connection
  // fails.
  m_log.mBeginSynch();
  sendStatus = kAmbrovaConnecting;
  mRedrawStatus();
  try {
    // The export logs its own failures; one of the login, before it, is
    // logged here.
    mLoggedLogin([this](const std::string& text) { m_log.mAddExportError(text); });
    AmbrovaExporter exporter(m_item);
    exporter.mSend(m_client, m_log, this);
  } catch (const CTLException& failure) {
    alert(kAmbrovaExportUnsent, failure.text());
    final = kAmbrovaStepError;
    ok = false;
  } catch (...) {
    alert(kAmbrovaExportUnsent, kUnknownError);
    final = kAmbrovaStepError;
    ok = false;
  }
  // Both handlers fall through to here, so the status, the save of the log and the disconnect
  // follow a failure as well as a success.
  sendStatus = final;
  mRedrawStatus();
  // A log that cannot be saved shows its own alert and does not change the result of the step.
  m_log.mSave();
  m_client.mDisconnect();
  return ok;
}

bool CAmbrovaSynchProgressPanel::mReceive() {
  const char* final = kAmbrovaStepDone;
  bool ok = true;
  // Adds nothing when the send step has already begun the record; a run that just receives begins
  // it here.
  m_log.mBeginSynch();
  try {
    // Logs in anew, because the send step closes the connection when it ends. A failure goes under
    // the import node this time.
    mLoggedLogin([this](const std::string& text) { m_log.mAddImportError(text); });
    CAmbrovaInterfaceImport import(m_item);
    import.ambrova_import_results({&m_client, &m_log, this});
  } catch (const CTLException& failure) {
    alert(kAmbrovaReceiveFailed, failure.text());
    final = kAmbrovaStepError;
    ok = false;
  } catch (...) {
    alert(kAmbrovaReceiveFailed, kUnknownError);
    final = kAmbrovaStepError;
    ok = false;
  }
  m_receiveStatus = final;
  mShowText(APR_RECEIVE_STATUS, m_receiveStatus);
  // The same status cut to its first 15 characters for the narrow field; a shorter one is shown
  // whole.
  mShowText(APR_RECEIVE_STATUS_SHORT, m_receiveStatus.substr(0, kShortStatusChars));
  m_log.mSave();
  m_client.mDisconnect();
  return ok;
}

// ---------------------------------------------------------------------------
// The commands.

int ambrova_open_synch_setup(CommandRecord* record) {
  const ServerPrefs& prefs = user_preferences().server;
  if (str_blank(prefs.ambrv_server_host) || str_blank(prefs.ambrv_server_port)) {
    // The context is checked before the alert, so the user is sent to the preferences just when an
    // experiment is loaded.
    if (!record || !fun_check_context(record, CTX_MSET_LOADED)) return -1;
    alert(kAmbrovaNoSettings, kAmbrovaNoSettingsDetail);
    fun_queue_cmd(kAmbrovaPreferencesCommand, nullptr, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    return -1;
  }
  // The panel is made in the callback. A null experiment gives a null item, for which the
  // constructor throws instead of building a panel.
  return annot_panel_command(record, kAmbrovaCannotProceed, false, [](MatchSet* experiment) {
    return std::make_unique<CAmbrovaSynchSetupPanel>(experiment ? experiment->m_item : nullptr);
  });
}

int ambrova_continue_synch(CommandRecord* /*record*/) {
  // The panel may have been closed while the command waited in the queue; then there is nothing to
  // do. mRun deletes the panel, so the pointer must not be used after it.
  if (CAmbrovaSynchProgressPanel* panel = CAmbrovaSynchProgressPanel::sOpenPanel()) panel->mRun();
  return 0;
}

int ambrova_start_synch(CommandRecord* record) {
  if (!record) return -1;
  const uint32_t receiveFlags = record->code == kAmbrovaSynchSendReceiveCommand ? kAmbrovaReceiveFlag : 0;
  // Any other command code is passed over with 0, before the context is checked.
  if (record->code != kAmbrovaSynchSendCommand && record->code != kAmbrovaSynchSendReceiveCommand) return 0;
  CommandContext* c = fun_check_context(record, CTX_MSET_LOADED);
  // The top match set is taken when the context has one, else the plain one; without either, or
  // without its item, the command fails with -1.
  MatchSet* experiment = c ? (c->top_mset ? c->top_mset : c->mset) : nullptr;
  if (!experiment || !experiment->m_item) return -1;
  auto panel = std::make_unique<CAmbrovaSynchProgressPanel>(experiment->m_item, kAmbrovaSendFlag, receiveFlags);
  panel->mShowDefault(false);
  // Once shown, the panel deletes itself at the end of mRun, so ownership is given up here; before
  // that, an exception would still free it.
  panel.release();
  return 0;
}
