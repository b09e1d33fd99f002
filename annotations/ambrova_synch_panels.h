// A synchronisation of an experiment with the identification web service:
// the set-up panel ("Synchronize with Ambrova...", 1607) with the
// connection, the plates to send and the options, and the progress panel
// its Start opens, which runs the send step (the export) and the receive
// step (the import) from the command pump (1610), shows their counters,
// keeps the synchronisation log, and at the end opens the log panel (1608)
// or, after a failure, the set-up panel again. 1611 and 1612 start a run
// directly (send only; send and receive).
//
// The plate edits are saved before a run starts: when that fails the run
// does not start and the set-up panel stays open, as the export would
// otherwise read the old tables (and send plates the user unmarked).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "annotations/ambrova_export.h"
#include "annotations/ambrova_import.h"
#include "annotations/ambrova_interface.h"
#include "annotations/ambrova_synch_log.h"
#include "panels/panel_base.h"

class CAmbrovaPlatesPanelComponent;
class GelSpots;
class MatchSet;
class Wsitem;
struct CommandRecord;

constexpr int32_t kAmbrovaSynchSetupCommand = 1607;
constexpr int32_t kAmbrovaSynchLogCommand = 1608;
constexpr int32_t kAmbrovaSynchContinueCommand = 1610;
constexpr int32_t kAmbrovaSynchSendCommand = 1611;
constexpr int32_t kAmbrovaSynchSendReceiveCommand = 1612;
// The preferences dialog, where the service's host and port are set.
constexpr int32_t kAmbrovaPreferencesCommand = 307;
constexpr int kAmbrovaSynchHelpTopic = 65020;

// The flags of a run.
constexpr uint32_t kAmbrovaSendFlag = 0x1;
constexpr uint32_t kAmbrovaSkipCheckFlag = 0x2;
constexpr uint32_t kAmbrovaReceiveFlag = 0x10;

constexpr const char* kAmbrovaSynchSetupTitle = "Synchronize with Ambrova";
constexpr const char* kAmbrovaSynchProgressTitle = "Ambrova Synchronization Progress";
constexpr const char* kAmbrovaSynchPanelName = "Ambrova Synchronization Panel";
constexpr const char* kAmbrovaNoSettings = "Settings not provided.";
constexpr const char* kAmbrovaNoSettingsDetail = "Please specify the host and port for Ambrova.";
constexpr const char* kAmbrovaCannotProceed = "Unable to proceed.";
constexpr const char* kAmbrovaCannotStart = "Unable to start synchronization.";
constexpr const char* kAmbrovaReceiveFailed = "Unable to get identification data from Ambrova.";
constexpr const char* kAmbrovaStepDone = "Done.";
constexpr const char* kAmbrovaStepError = "Error.";
constexpr const char* kAmbrovaConnecting = "Connecting...";
constexpr const char* kAmbrovaSendBox = "Send excision records to Ambrova";
constexpr const char* kAmbrovaReceiveBox = "Receive identification data from Ambrova";
constexpr const char* kAmbrovaHistoryBox = "Create historical annotation categories to preserve old data";

enum : int32_t {
  // The set-up panel.
  ASS_CONNECTION = 200,
  ASS_SEND_FRAME = 104,
  ASS_PLATES_FRAME = 105,
  ASS_PLATES_INNER = 106,
  ASS_SEND = 107,
  ASS_RECEIVE_FRAME = 111,
  ASS_RECEIVE_INNER = 112,
  ASS_RECEIVE = 113,
  ASS_HISTORY = 115,
  ASS_BUTTONS = 116,
  ASS_START = 117,
  ASS_CANCEL = 118,
  ASS_HELP = 119,
  ASS_PLATES_FIRST = 300,
  // The progress panel.
  APR_CONNECTION = 133,
  APR_SEND_FRAME = 104,
  APR_SEND_METER_FRAME = 105,
  APR_SEND_METER = 107,
  APR_WELLS_FRAME = 108,
  APR_WELLS_LABEL = 111,
  APR_WELLS = 112,
  APR_SEND_STATUS = 113,
  APR_RECEIVE_FRAME = 114,
  APR_RECEIVE_METER_FRAME = 119,
  APR_RECEIVE_METER = 121,
  APR_RECEIVED_LABEL = 124,
  APR_RECEIVED = 125,
  APR_NEW_LABEL = 126,
  APR_NEW = 127,
  APR_CHANGED_LABEL = 128,
  APR_CHANGED = 129,
  APR_RECEIVE_STATUS = 116,
  APR_RECEIVE_STATUS_SHORT = 118,
  APR_CANCEL_FRAME = 130,
  APR_CANCEL = 131,
};

class CAmbrovaSynchSetupPanel : public CPanel {
 public:
  // CTLException "HA" without an experiment or its master spots.
  explicit CAmbrovaSynchSetupPanel(Wsitem* item);
  ~CAmbrovaSynchSetupPanel() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  CAmbrovaPlatesPanelComponent* mPlates() const { return m_platesComponent.get(); }
  // The one set-up panel open, or null.
  static CAmbrovaSynchSetupPanel* sOpenPanel();

 private:
  // Start: false, the panel left open, when the run could not start.
  bool mStart();

  Wsitem* m_item;
  MatchSet* m_matchSet = nullptr;
  GelSpots* m_masterSpots = nullptr;
  CAmbrovaInterface m_client;
  // What the service called itself when the panel was made.
  std::string m_userName;
  std::unique_ptr<CAmbrovaPlatesPanelComponent> m_platesComponent;
  bool m_curatedOnly = true;
  bool m_keepHistory = false;
};

class CAmbrovaSynchProgressPanel : public CPanel, public AmbrovaExportProgress, public AmbrovaImportProgress {
 public:
  // CTLException "HA" without an experiment or its master spots.
  CAmbrovaSynchProgressPanel(Wsitem* item, uint32_t sendFlags, uint32_t receiveFlags);
  ~CAmbrovaSynchProgressPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The steps, then the log panel (or the set-up panel after a failure)
  // queued for the experiment's window; the panel goes at the end.
  void mRun();
  bool mSend();
  bool mReceive();

  void mSetSendProgress(int index, int count) override;
  void mRedrawStatus() override;
  void mSetReceiveProgress(int index, int count) override;
  void mAddReceived() override;
  void mAddNew() override;
  void mAddChanged() override;

  bool mSends() const { return m_send; }
  bool mReceives() const { return m_receive; }
  int mRecordsReceived() const { return m_recordsReceived; }
  int mNewRecords() const { return m_newRecords; }
  int mChangedRecords() const { return m_changedRecords; }
  const std::string& mReceiveStatus() const { return m_receiveStatus; }

  // The one running progress panel, or null.
  static CAmbrovaSynchProgressPanel* sOpenPanel();

 private:
  void mShowText(int32_t ident, const std::string& text);
  // Logs the client in from the preferences; a failure goes into the log
  // through logError and is thrown again.
  void mLoggedLogin(const std::function<void(const std::string&)>& logError);

  Wsitem* m_item;
  MatchSet* m_matchSet = nullptr;
  GelSpots* m_masterSpots = nullptr;
  CAmbrovaInterface m_client;
  std::string m_userName;
  CAmbrovaSynchLog m_log;
  bool m_send;
  bool m_receive;
  int m_recordsReceived = 0;
  int m_newRecords = 0;
  int m_changedRecords = 0;
  bool m_done = false;
  std::string m_receiveStatus;
};

// The command handlers: 0 when done, -1 when refused.
int ambrova_open_synch_setup(CommandRecord* record);
int ambrova_continue_synch(CommandRecord* record);
int ambrova_start_synch(CommandRecord* record);
