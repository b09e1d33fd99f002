// The command layer of the second cutter model: stage positions in
// millimetres become the cutter's text commands (G-codes for moves and
// dwells, M-codes for valves, pumps, lamps and pins), sent over its port
// under flow control; the status page is read and its message codes
// handled (a fatal one by re-initialising the cutter once), and waits end
// when the cutter's input buffer is empty and nothing executes.
//
// The cutter works in centimetres with y running down from the top of the
// stage and feed rates of cm/min; every number in a command line has three
// decimals.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cutters/comm_port.h"
#include "cutters/veyra_status_page.h"
#include "foundation/coordinates.h"

class CTLException;
class Gvrwin;

// What the command layer asks of the cutter that owns it.
class CVeyraCutterHost {
 public:
  virtual ~CVeyraCutterHost() = default;
  virtual bool mIsRobotSimulated() = 0;
  // The stage in millimetres, y growing upwards.
  virtual CRealRect mStageArea() = 0;
  // Speeds in mm/s.
  virtual float mNormalSpeed() = 0;
  virtual float mDragSpeed() = 0;
  virtual float mWiggleSpeed() = 0;
  virtual void mLogCommand(const std::string& text, const std::string& prefix) = 0;
  virtual void mWaitMicroseconds(long microseconds) = 0;
  // The gel-area test, without a message.
  virtual bool mIsInsideGelArea(const CRealPoint& position) = 0;
  // Moves the head to its home position, without a position check.
  virtual void mMoveToHome() = 0;
  // The height the head travels at between cuts, mm down from the top.
  virtual float mTransitHeight() = 0;
  // A progress panel without gauge, open until mCloseBusy.
  virtual void mShowBusy(const char* text) = 0;
  virtual void mCloseBusy() = 0;
  // The cutter paused the run: true when the user answers "Ready", false
  // for "Cancel".
  virtual bool mAskResume(const char* message, const char* detail) = 0;
  // Lets waiting window events run once.
  virtual void mPollEvents() = 0;
};

// The immediate commands, by index.
enum : int {
  kVeyraImmediateTilde = 0, kVeyraImmediateStop = 1, kVeyraImmediateAt = 2, kVeyraImmediateAcknowledge = 3,
  kVeyraImmediateHome = 4, kVeyraImmediateCount = 5,
};

// The devices of the M-codes.
enum : int {
  kVeyraUvLamp = 0, kVeyraSprayValve = 1, kVeyraSyringeValve = 2, kVeyraEjectionPin = 3, kVeyraDrainPump = 4,
  kVeyraDoorLock = 5, kVeyraDeviceCount = 14,
};

// Travel of the Z and syringe axes, mm.
constexpr float kVeyraZTravelMm = 40.0f;
constexpr float kVeyraATravelMm = 14.22f;
// The cutter takes at most this many bytes of command text per report;
// pieces of several lines stay below it.
constexpr int kVeyraPieceBytes = 250;
// Flow control: looks at the input buffer before the cutter counts as hung.
constexpr int kVeyraSendAttempts = 400;
constexpr int kVeyraPollMs = 50;
constexpr int kVeyraDefaultWaitMs = 60000;
constexpr uint32_t kVeyraIdentifierAddress = 0xFFF0;
constexpr int kVeyraIdentifierChars = 10;
constexpr const char* kVeyraUnknownIdentifier = "Unknown";

// An idle cutter's input buffer has at least this many bytes free.
constexpr uint16_t kVeyraIdleFreeBytes = 1024;
constexpr int kVeyraOpenWaitMs = 30000;
constexpr int kVeyraGelHeadModel = 4, kVeyraMembraneHeadModel = 5;
// The strip the head crosses fully up: x from 25 to 90 mm, the top 10 mm of
// the stage.
constexpr float kVeyraRaisedStripLeft = 25, kVeyraRaisedStripRight = 90, kVeyraRaisedStripDepth = 10;

constexpr const char* kVeyraBufferNotEmptyText =
    "Cutter input buffer is not empty.\nPlease power cycle the cutter and try again.";
constexpr const char* kVeyraGelHeadText =
    "Gel Head is installed but Membrane Head is selected.\nUse Spot Cutter Setup panel to change to Gel Head.";
constexpr const char* kVeyraMembraneHeadText =
    "Membrane Head is installed but Gel Head is selected.\nUse Spot Cutter Setup panel to change to Membrane Head.";
constexpr const char* kVeyraPausedText = "Cut run paused by spot cutter.";
constexpr const char* kVeyraPausedDetail = "To resume cutting, press the Pause button on the cutter.";
constexpr const char* kVeyraReadFailedText = "Unable to read status page.";
constexpr const char* kVeyraAllNullsText = "Status page is all nulls.";
constexpr const char* kVeyraWriteFailedText = "Unable to write to spot cutter.";
constexpr const char* kVeyraNotAcceptingText = "Spot cutter is not accepting or processing commands.";
constexpr const char* kVeyraTooLongText = "Spot cutter took too long to complete command.";
constexpr const char* kVeyraRecoveringText = "Spot cutter reports a fatal error.\nAttempting to recover...";
constexpr const char* kVeyraInitializingText = "Initializing spot cutter...";

// The model of the head the cutter on the port carries (its status page's
// head switch); without a port or a page, 5 when the settings' model is 5,
// else 4.
int veyra_detect_model(CCommPort* port, int settings_model);

class CVeyraCommandLink {
 public:
  explicit CVeyraCommandLink(CVeyraCutterHost& host);
  ~CVeyraCommandLink();
  CVeyraCommandLink(const CVeyraCommandLink&) = delete;
  CVeyraCommandLink& operator=(const CVeyraCommandLink&) = delete;

  // ---- the port ----
  // Takes an opened port over: acknowledges any waiting message and notes
  // the free count of the empty input buffer.
  void mAttachPort(std::unique_ptr<CCommPort> port);
  // Takes an opened port over for a cutter of the model (4 gel head, 5
  // membrane head): waits for the cutter to finish what it does, handles its
  // message, insists on an empty input buffer and on the model's head, and
  // sets its modes. Any failure closes the port again (the cutter does not
  // become simulated) and is passed on.
  void mOpenSession(std::unique_ptr<CCommPort> port, int model);
  void mClosePort();
  CCommPort* mPort() { return m.port.get(); }
  uint16_t mInitialFreeCount() const { return m.initial_free; }

  // ---- status and messages ----
  void mReadStatusPage(uint8_t* page);
  // Handles the page's message code: the row, or null when there is none.
  const VeyraMessage* mRecoverFatalError(const uint8_t* page, bool throw_on_error);
  const VeyraMessage* mPollMessages(bool throw_on_error);
  // Shows an exception's text under a title that the class of the last
  // cutter message chooses, then forgets that class.
  void mClassifyMessage(const CTLException& failure, Gvrwin* placement);
  const VeyraMessage& mLastMessage() const { return m.last_message; }
  // The head's position from the status page, stage millimetres.
  CRealPoint mReadHeadPosition();
  // The identifier kept in the cutter's memory (at most 10 characters),
  // "Unknown" without a port or when the read fails.
  std::string mReadStoredIdentifier();

  // ---- sending ----
  void mSendImmediate(int index);
  void mWriteText(const std::string& text);
  void mSendLine(const std::string& text, bool in_pieces);
  void mSendCommand(std::string text);
  void mBeginBatch();
  void mEndBatch();
  void mDiscardBatch();
  bool mIsBatching() const { return m.batching; }

  // ---- waiting ----
  // Waits until the input buffer is empty and nothing executes; fails after
  // timeout_ms (below 0: the default) without progress.
  void mWaitUntilDone(int timeout_ms, bool pump_events);
  // Waits for the move to end (verifying the position in trace mode); the
  // estimated travel time, ms.
  int mCheckPosition(const CRealPoint& target);

  // ---- command lines ----
  void mSetFeedRate(float speed);
  void mMoveXY(float x, float y_down);
  void mMoveZ(float z);
  void mMoveA(float a);
  void mDwell(int ms);
  void mSetPositioning(bool relative);
  void mSetUnits(bool inch);
  void mSetHalogen(int intensity);
  void mSendMCode(int device, int state);

  // ---- stage-level moves ----
  // The head's move to a stage point: fully up first when the path meets
  // the strip along the stage top left of the cutting area, else at the
  // transit height when raise is set.
  void mMoveTo(const CRealPoint& point, bool raise, bool check);
  void mMoveXYAtSpeed(const CRealPoint& point, float speed, bool check);
  void mDragTo(const CRealPoint& point);
  void mWiggleTo(const CRealPoint& point);
  void mMoveXA(float x, float a);
  void mSetZ(float z);
  void mSetZAtSpeed(float z, float speed);
  void mSetA(float a, float speed);
  void mShiftA(float delta, float speed);
  void mInitialize(bool recover);

  // ---- state ----
  void mSetTrace(bool on) { m.trace = on; }
  // Takes the command capture file over (null closes it).
  void mSetCaptureFile(FILE* file);
  bool mIsPositionKnown() const { return m.position_known; }
  CRealPoint mLastPosition() const { return m.last_position; }
  void mForgetPosition() { m.position_known = false; }
  // Rotates through the wash positions 0 to 2.
  int mNextWashIndex();
  float mCachedFeedRate() const { return m.feed_rate; }
  float mCachedZ() const { return m.z; }
  float mCachedA() const { return m.a; }

  // Stage millimetres to the cutter's centimetres (y downwards) and back.
  static float sToCutterX(float x);
  float mToCutterY(float y);
  CRealPoint mFromCutter(float x, float y);

 private:
  void mAcknowledge();
  void mWritePort(const std::string& text);
  void mWaitForResume();
  void mClearCaches();

  static constexpr float kUnknown = -1.0f;
  static constexpr int kWashPositions = 3;

  CVeyraCutterHost& m_host;
  struct State {
    std::unique_ptr<CCommPort> port;
    bool trace = false;
    bool batching = false;
    std::string batch;
    uint16_t initial_free = 0;
    float feed_rate = kUnknown, z = kUnknown, a = kUnknown;
    VeyraMessage last_message{0, "", kVeyraMessageNone};
    std::unique_ptr<FILE, int (*)(FILE*)> capture{nullptr, &std::fclose};
    int wash_index = 0;
    CRealPoint last_position;
    bool position_known = false;
    // A fatal message is being recovered from: another one is not.
    bool recovering = false;
  } m;
};
