/*
 * Talks to the cutter in short text lines and watches its status page for free buffer space,
 * messages and the end of motion. Moves become lines in mSendCommand, which either collects them
 * in a batch or passes them to mSendLine, where they wait for room. Each status poll there and in
 * mWaitUntilDone also goes through mRecoverFatalError, which may re-initialise the machine and
 * throw. A port has to be given by mOpenSession or mAttachPort first, because both record the free
 * space that later waits compare with. The last position, Z, A and feed rate are remembered
 * between calls, and a simulated robot skips the port traffic.
 */
#include "cutters/veyra_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

#include "cutters/cutter_clock.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "window/services/command_services.h"

namespace {

// Stage lengths are in mm and the command lines carry a tenth of that: 25 mm goes out as 2.500.
constexpr float kCutterUnitsPerMm = 0.1f;
constexpr float kMmPerCutterUnit = 10.0f;
// Feed rates are cm/min for speeds of mm/s.
constexpr float kFeedRatePerSpeed = 6.0f;
constexpr long kImmediateWaitUs = 500000;
constexpr long kHomeWaitUs = 2000000;
constexpr long kMicrosecondsPerMs = 1000;
constexpr float kPositionToleranceMm = 0.1f;
constexpr char kCarriageReturn = '\r';

struct Immediate {
  const char* text;
  long wait_us;
};
// Indexed by the kVeyraImmediate constants, so the rows must stay in their order. Each text
// carries its own carriage return because it bypasses mSendCommand.
constexpr Immediate kImmediates[kVeyraImmediateCount] = {
    {"~\r", kImmediateWaitUs}, {"!\r", kImmediateWaitUs}, {"@\r", kImmediateWaitUs},
    {"*\r", kImmediateWaitUs}, {"^\r", kHomeWaitUs},
};

// The M-codes of each device: the first for states 0 and 2, the second for
// every other state.
constexpr const char* kMCodes[kVeyraDeviceCount][2] = {
    {"M103", "M104"}, {"M105", "M106"}, {"M107", "M108"}, {"M111", "M112"}, {"M115", "M116"},
    {"M117", "M118"}, {"M201", "M200"}, {"M203", "M202"}, {"M205", "M204"}, {"M207", "M206"},
    {"M209", "M208"}, {"M210", "M210"}, {"M211", "M211"}, {"M212", "M212"},
};
constexpr int kFirstCodeStates[] = {0, 2};

constexpr const char* kWarningTitle = "Cutter Warning";
constexpr const char* kIllegalTitle = "Cutter Illegal Command Error";
constexpr const char* kFatalTitle = "Cutter Fatal Error";

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string format2(const char* pattern, double first, double second) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, first, second);
  return text;
}

// Closes the host's busy panel however the work ends.
struct BusyPanel {
  CVeyraCutterHost& host;
  BusyPanel(CVeyraCutterHost& h, const char* text) : host(h) { host.mShowBusy(text); }
  ~BusyPanel() { host.mCloseBusy(); }
  BusyPanel(const BusyPanel&) = delete;
  BusyPanel& operator=(const BusyPanel&) = delete;
};

// Clears a flag however the work ends.
struct FlagScope {
  bool& flag;
  explicit FlagScope(bool& f) : flag(f) { flag = true; }
  // Sets false rather than the earlier value, so two scopes must not be nested on one flag.
  ~FlagScope() { flag = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
};

}  // namespace

CVeyraCommandLink::CVeyraCommandLink(CVeyraCutterHost& host) : m_host(host) {}

CVeyraCommandLink::~CVeyraCommandLink() = default;

// ---- the port ----

void CVeyraCommandLink::mAttachPort(std::unique_ptr<CCommPort> port) {
  m.port = std::move(port);
  if (m_host.mIsRobotSimulated()) return;
  mAcknowledge();
  uint8_t page[kVeyraStatusPageBytes];
  mReadStatusPage(page);
  // This is the mark for an empty buffer that mWaitUntilDone waits to see again, so the port
  // should be attached while nothing is queued.
  m.initial_free = veyra_decode_status_page(page).free_bytes;
}

// The gel head switch on a readable page wins over the settings. With no port, a failed read or an
// all-zero page the settings decide, and every value other than the membrane model counts as gel
// head.
int veyra_detect_model(CCommPort* port, int settings_model) {
  uint8_t page[kVeyraStatusPageBytes] = {};
  int count = 0;
  if (port && port->mRead(page, kVeyraStatusPageBytes, &count) == kCommOk && !veyra_page_is_all_zero(page))
    return (veyra_decode_status_page(page).switches & kVeyraSwitchGelHead) ? kVeyraGelHeadModel
                                                                            : kVeyraMembraneHeadModel;
  return settings_model == kVeyraMembraneHeadModel ? kVeyraMembraneHeadModel : kVeyraGelHeadModel;
}

void CVeyraCommandLink::mOpenSession(std::unique_ptr<CCommPort> port, int model) {
  m.port = std::move(port);
  if (m_host.mIsRobotSimulated()) return;
  // Any failure in here closes the port again, so a caller that catches the exception is not left
  // with a half-opened session.
  try {
    mWaitUntilDone(kVeyraOpenWaitMs, true);
    mPollMessages(true);
    uint8_t page[kVeyraStatusPageBytes];
    mReadStatusPage(page);
    const VeyraStatusPage fields = veyra_decode_status_page(page);
    m.initial_free = fields.free_bytes;
    // Less free space than an idle cutter has means lines are still queued. Taken as the baseline,
    // such a low figure would make mWaitUntilDone see an empty buffer too early.
    if (m.initial_free < kVeyraIdleFreeBytes) throw CTLException(kVeyraBufferNotEmptyText);
    const bool gel_head = fields.switches & kVeyraSwitchGelHead;
    if (gel_head && model == kVeyraMembraneHeadModel) throw CTLException(kVeyraGelHeadText);
    if (!gel_head && model != kVeyraMembraneHeadModel) throw CTLException(kVeyraMembraneHeadText);
    mSendImmediate(kVeyraImmediateAcknowledge);
    // The move methods send absolute coordinates, so absolute positioning is set before any of
    // them can run.
    mSendCommand("G90");
    mSendCommand("G21");
  } catch (...) {
    mClosePort();
    throw;
  }
}

void CVeyraCommandLink::mClosePort() {
  if (m.port) m.port->mClose();
  m.port.reset();
}

// A missing port and a failed write end in the same exception.
void CVeyraCommandLink::mWritePort(const std::string& text) {
  if (!m.port || m.port->mWrite(reinterpret_cast<const uint8_t*>(text.data()), int(text.size())) != kCommOk)
    throw CTLException(kVeyraWriteFailedText);
}

// ---- status and messages ----

void CVeyraCommandLink::mReadStatusPage(uint8_t* page) {
  // Zeroed first, so a simulated robot yields a page of zeros that never reaches the all-zero
  // check below.
  std::memset(page, 0, kVeyraStatusPageBytes);
  if (m_host.mIsRobotSimulated()) return;
  int count = 0;
  if (!m.port || m.port->mRead(page, kVeyraStatusPageBytes, &count) != kCommOk)
    throw CTLIOException(kVeyraReadFailedText);
  if (veyra_page_is_all_zero(page)) throw CTLException(kVeyraAllNullsText);
}

void CVeyraCommandLink::mAcknowledge() {
  const char* text = kImmediates[kVeyraImmediateAcknowledge].text;
  if (m.trace) dbg_printf("Immed: %s\n", text);
  m_host.mLogCommand(text, "imm: ");
  if (m_host.mIsRobotSimulated()) return;
  mWritePort(text);
  m_host.mWaitMicroseconds(kImmediates[kVeyraImmediateAcknowledge].wait_us);
}

// Handles the message on a page already read; a code below 1 means there is none. A fatal message
// re-initialises the cutter first, and even when that succeeds it still throws if throw_on_error
// is set, so the interrupted work does not carry on. Warnings and lesser classes never throw here.
const VeyraMessage* CVeyraCommandLink::mRecoverFatalError(const uint8_t* page, bool throw_on_error) {
  const int code = veyra_decode_status_page(page).message;
  if (code < 1) return nullptr;
  const VeyraMessage& row = veyra_message_row(code);
  // Kept for mClassifyMessage, which picks its alert by this row after the exception has been
  // caught.
  m.last_message = row;
  char detail[160];
  std::snprintf(detail, sizeof detail, "(%d) %s", row.code, row.text);
  if (row.message_class == kVeyraMessageFatal) {
    // mInitialize polls the status page itself and so comes back into this method; the flag stops
    // that from recursing.
    if (m.recovering) {
      // The fault outlived the re-initialisation: recovering again would
      // meet it again.
      mAcknowledge();
      throw CTLException(detail);
    }
    // The flag and the panel end with this block, so the busy panel is gone before an alert
    // appears below.
    FlagScope recovering(m.recovering);
    BusyPanel panel(m_host, kVeyraRecoveringText);
    mInitialize(true);
  }
  // Comes before the throw and the alerts, so the cutter is acknowledged whichever way the method
  // ends.
  mAcknowledge();
  const bool severe = row.message_class == kVeyraMessageIllegal || row.message_class == kVeyraMessageFatal;
  if (throw_on_error && severe) throw CTLException(detail);
  switch (row.message_class) {
    case kVeyraMessageWarning:
      app_commands().mAlert(ALERT_ALERT, kWarningTitle, detail, nullptr);
      break;
    case kVeyraMessageIllegal:
      app_commands().mAlert(ALERT_ERROR, kIllegalTitle, detail, nullptr);
      break;
    case kVeyraMessageFatal:
      app_commands().mAlert(ALERT_ERROR, kFatalTitle, detail, nullptr);
      break;
    default:
      break;
  }
  return &row;
}

const VeyraMessage* CVeyraCommandLink::mPollMessages(bool throw_on_error) {
  uint8_t page[kVeyraStatusPageBytes];
  mReadStatusPage(page);
  return mRecoverFatalError(page, throw_on_error);
}

// The alert follows the class of the last cutter message, not the exception's type. A fatal
// message shows nothing here.
void CVeyraCommandLink::mClassifyMessage(const CTLException& failure, Gvrwin* placement) {
  switch (m.last_message.message_class) {
    case kVeyraMessageNone:
      app_commands().mAlert(ALERT_ERROR, "Cutter Error.", failure.text(), placement);
      break;
    case kVeyraMessageWarning:
      app_commands().mAlert(ALERT_ALERT, "Cutter Warning.", failure.text(), placement);
      break;
    case kVeyraMessageIllegal:
      app_commands().mAlert(ALERT_ERROR, "Cutter Illegal Command.", failure.text(), placement);
      break;
    default:
      break;
  }
  // Without this reset a later failure that has nothing to do with the cutter would be shown under
  // the old message's class.
  m.last_message.message_class = kVeyraMessageNone;
}

CRealPoint CVeyraCommandLink::mReadHeadPosition() {
  if (m_host.mIsRobotSimulated()) return m.last_position;
  uint8_t page[kVeyraStatusPageBytes];
  mReadStatusPage(page);
  const VeyraStatusPage fields = veyra_decode_status_page(page);
  return mFromCutter(fields.x, fields.y);
}

std::string CVeyraCommandLink::mReadStoredIdentifier() {
  // One byte more than is read, and zeroed, so the text is terminated even when the identifier
  // fills all its characters.
  uint8_t text[kVeyraIdentifierChars + 1] = {};
  if (!m.port || m.port->mReadMemory(kVeyraIdentifierAddress, text, kVeyraIdentifierChars) != kCommOk)
    return kVeyraUnknownIdentifier;
  return reinterpret_cast<const char*>(text);
}

// ---- sending ----

void CVeyraCommandLink::mSendImmediate(int index) {
  // An index outside the table is ignored without a word. Immediates go straight to the port, past
  // the batch and the check for free space.
  if (index < 0 || index >= kVeyraImmediateCount) return;
  const Immediate& row = kImmediates[index];
  // Homing moves the head, so the remembered position no longer holds; the next move reads it from
  // the cutter.
  if (index == kVeyraImmediateHome) m.position_known = false;
  if (m.trace) dbg_printf("Immed: %s\n", row.text);
  m_host.mLogCommand(row.text, "imm: ");
  if (m_host.mIsRobotSimulated()) return;
  mWritePort(row.text);
  m_host.mWaitMicroseconds(row.wait_us);
  // The fixed wait only gives homing time to start; its end is seen on the status page.
  if (index == kVeyraImmediateHome) mWaitUntilDone(-1, true);
}

// Cuts the text into pieces that end at a carriage return, so no line is split between two writes.
// If the limit were 20 bytes, 8-byte lines would go out in pairs of 16, since a third would make
// 24. A single line over the limit is sent whole, and a NUL ends the text.
void CVeyraCommandLink::mWriteText(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && text[start] != '\0') {
    size_t end = text.find(kCarriageReturn, start);
    end = end == std::string::npos ? text.size() : end + 1;
    // Whole lines while the piece stays below the limit.
    while (end < text.size()) {
      size_t next = text.find(kCarriageReturn, end);
      next = next == std::string::npos ? text.size() : next + 1;
      if (next - start >= size_t(kVeyraPieceBytes)) break;
      end = next;
    }
    mWritePort(text.substr(start, end - start));
    start = end;
  }
}

void CVeyraCommandLink::mWaitForResume() {
  if (!m_host.mAskResume(kVeyraPausedText, kVeyraPausedDetail)) throw CTLCanceledException();
}

void CVeyraCommandLink::mSendLine(const std::string& text, bool in_pieces) {
  if (m_host.mIsRobotSimulated()) return;
  // Asks for more than half of the idle free space even for a short line. With 4000 bytes free at
  // idle, a 12-byte line needs over 2000 free and a 3000-byte batch over 3001.
  const size_t needed = std::max(size_t(m.initial_free / 2), text.size() + 1);
  for (int attempt = 0; attempt < kVeyraSendAttempts;) {
    uint8_t page[kVeyraStatusPageBytes];
    mReadStatusPage(page);
    // Comes before the write, so nothing is added to the queue behind an illegal or fatal message.
    mRecoverFatalError(page, true);
    const VeyraStatusPage fields = veyra_decode_status_page(page);
    if (!fields.mReady()) {
      mWaitForResume();
      // A pause does not use up an attempt; only polls that find too little room count. The page
      // is read afresh after the user resumes.
      continue;
    }
    if (fields.free_bytes > needed) {
      if (in_pieces) {
        // Needs no check of the port here: mReadStatusPage above throws when there is none.
        mWriteText(text);
      } else if (m.port->mWrite(reinterpret_cast<const uint8_t*>(text.data()), int(text.size())) != kCommOk) {
        throw CTLIOException(kVeyraWriteFailedText);
      }
      return;
    }
    cutter_sleep_us(kVeyraPollMs * kMicrosecondsPerMs);
    ++attempt;
  }
  throw CTLException(kVeyraNotAcceptingText);
}

void CVeyraCommandLink::mSendCommand(std::string text) {
  if (text.empty() || text.back() != kCarriageReturn) text += kCarriageReturn;
  m_host.mLogCommand(text, "cmd: ");
  if (m.trace) dbg_printf("%s", text.c_str());
  // Written when the command is issued, so a batched line appears in the capture file even if its
  // batch is later discarded. The flush after each line keeps the file current should the work
  // stop midway.
  if (m.capture) {
    std::fputs(text.c_str(), m.capture.get());
    std::fflush(m.capture.get());
  }
  if (m.batching) {
    m.batch += text;
  } else {
    mSendLine(text, false);
  }
}

void CVeyraCommandLink::mBeginBatch() {
  // A second call inside a running batch keeps the lines collected so far.
  if (m.batching) return;
  m.batching = true;
  m.batch.clear();
}

void CVeyraCommandLink::mEndBatch() {
  // The batch is taken and the flag cleared before sending. A throw then leaves no old lines
  // behind, and if mSendLine has to recover the cutter, the commands of mInitialize go out at once
  // instead of into the batch.
  const std::string batch = std::exchange(m.batch, {});
  m.batching = false;
  mSendLine(batch, true);
}

void CVeyraCommandLink::mDiscardBatch() {
  m.batching = false;
  m.batch.clear();
}

// ---- waiting ----

void CVeyraCommandLink::mWaitUntilDone(int timeout_ms, bool pump_events) {
  if (m_host.mIsRobotSimulated()) return;
  // A negative timeout selects the default. It limits the time without progress, not the whole
  // wait: with 10000 ms, space freed at 4000 ms puts the limit at 14000 ms.
  const uint64_t timeout = cutter_scaled_ms(timeout_ms < 0 ? kVeyraDefaultWaitMs : timeout_ms);
  const uint64_t poll_step = cutter_scaled_ms(kVeyraPollMs);
  const uint64_t start = cutter_now_ms();
  uint64_t next_poll = 0, last_progress = 0;
  // Starting at 0 makes the first poll that finds any free space count as progress.
  uint16_t last_free = 0;
  uint8_t page[kVeyraStatusPageBytes];
  for (bool done = false; !done;) {
    const uint64_t elapsed = cutter_now_ms() - start;
    // The first poll comes at once, later ones a step apart. In between the loop only runs events
    // or sleeps, so events are handled more often than the cutter is asked.
    if (elapsed >= next_poll) {
      mReadStatusPage(page);
      mRecoverFatalError(page, true);
      const VeyraStatusPage fields = veyra_decode_status_page(page);
      const bool empty = fields.free_bytes >= m.initial_free;
      const bool paused = !(fields.switches & kVeyraSwitchNotPaused) || !fields.mReady();
      if (paused) {
        mWaitForResume();
      } else if (empty && !fields.mBusy()) {
        done = true;
      } else if (fields.free_bytes > last_free) {
        last_progress = elapsed;
      } else if (elapsed - last_progress > timeout) {
        throw CTLException(kVeyraTooLongText);
      }
      next_poll += poll_step;
      last_free = fields.free_bytes;
    }
    if (done) break;
    if (pump_events) {
      m_host.mPollEvents();
    } else {
      cutter_sleep_us(kVeyraPollMs * kMicrosecondsPerMs);
    }
  }
  // Picks up a message raised after the last poll, so that the finished command's own error is not
  // left for the next one.
  mPollMessages(true);
}

// Waits for the move to end and returns the estimated travel time in ms, which does not shape the
// wait: 30 mm by 40 mm is 50 mm, or 500 ms at 100 mm/s. It measures from last_position, so callers
// must update that only afterwards.
int CVeyraCommandLink::mCheckPosition(const CRealPoint& target) {
  if (m_host.mIsRobotSimulated()) return 0;
  const float distance = std::hypot(target.m_x - m.last_position.m_x, target.m_y - m.last_position.m_y);
  const float speed = m_host.mNormalSpeed();
  const int estimate = speed > 0 ? int(std::lround(distance * 1000.0f / speed)) : 0;
  mWaitUntilDone(-1, true);
  // The reported position costs another status read and is compared only while tracing.
  if (m.trace) {
    const CRealPoint reached = mReadHeadPosition();
    if (std::fabs(reached.m_x - target.m_x) > kPositionToleranceMm ||
        std::fabs(reached.m_y - target.m_y) > kPositionToleranceMm) {
      std::ostringstream text;
      text << "Head position error.\nRequested position = " << target.m_x << ", " << target.m_y
           << "\nReported position = " << reached.m_x << ", " << reached.m_y << "\n";
      throw CTLException(text.str());
    }
  }
  return estimate;
}

// ---- command lines ----

float CVeyraCommandLink::sToCutterX(float x) { return x * kCutterUnitsPerMm; }

// Stage Y grows upwards and cutter Y downwards from the stage's top. With top 200 and bottom 10, y
// = 50 gives (200 - 40) * 0.1 = 16.
float CVeyraCommandLink::mToCutterY(float y) {
  const CRealRect stage = m_host.mStageArea();
  return (stage.m_top - (y - stage.m_bottom)) * kCutterUnitsPerMm;
}

// Undoes mToCutterY: with top 200 and bottom 10, a cutter Y of 16 gives 200 - 160 + 10 = 50.
CRealPoint CVeyraCommandLink::mFromCutter(float x, float y) {
  const CRealRect stage = m_host.mStageArea();
  return {x * kMmPerCutterUnit, stage.m_top - y * kMmPerCutterUnit + stage.m_bottom};
}

void CVeyraCommandLink::mSetFeedRate(float speed) {
  // A repeated rate is left out only inside a batch; a direct move always sends its own. 50 mm/s
  // goes out as F300.000.
  if (m.batching && speed == m.feed_rate) return;
  mSendCommand(format("F%.3f", double(speed * kFeedRatePerSpeed)));
  m.feed_rate = speed;
}

// Takes Y in mm already turned to run downwards, and leaves last_position to the caller.
void CVeyraCommandLink::mMoveXY(float x, float y_down) {
  mSendCommand(format2("G1 X%.3f Y%.3f", double(x * kCutterUnitsPerMm), double(y_down * kCutterUnitsPerMm)));
}

void CVeyraCommandLink::mMoveZ(float z) { mSendCommand(format("G1 Z%.3f", double(z * kCutterUnitsPerMm))); }

void CVeyraCommandLink::mMoveA(float a) { mSendCommand(format("G1 A%.3f", double(a * kCutterUnitsPerMm))); }

void CVeyraCommandLink::mDwell(int ms) { mSendCommand("G4 P" + std::to_string(ms)); }

// The moves here compute absolute coordinates, so a caller that switches to relative must switch
// back before using them.
void CVeyraCommandLink::mSetPositioning(bool relative) { mSendCommand(relative ? "G91" : "G90"); }

void CVeyraCommandLink::mSetUnits(bool inch) { mSendCommand(inch ? "G20" : "G21"); }

void CVeyraCommandLink::mSetHalogen(int intensity) { mSendCommand("S" + std::to_string(intensity)); }

// An unknown device is ignored. For device 0, states 0 and 2 send M103 and state 1 sends M104.
void CVeyraCommandLink::mSendMCode(int device, int state) {
  if (device < 0 || device >= kVeyraDeviceCount) return;
  const bool first = std::find(std::begin(kFirstCodeStates), std::end(kFirstCodeStates), state) !=
                     std::end(kFirstCodeStates);
  mSendCommand(kMCodes[device][first ? 0 : 1]);
}

// ---- stage-level moves ----

void CVeyraCommandLink::mMoveTo(const CRealPoint& point, bool raise, bool check) {
  // A point outside the gel area is dropped silently: nothing is sent and the remembered position
  // stays.
  if (!m_host.mIsInsideGelArea(point)) return;
  // The crossing test below needs the true start of the path, so an unknown position is read
  // first.
  if (!m.position_known) m.last_position = mReadHeadPosition();
  const CRealRect stage = m_host.mStageArea();
  const CRealRect strip(stage.m_top, kVeyraRaisedStripLeft, kVeyraRaisedStripRight,
                        stage.m_top - kVeyraRaisedStripDepth);
  // Crossing the raised strip forces Z to 0 even when raise is false. The Z line goes out before
  // the XY line, so the head has its height before it travels.
  if (strip.mCrossedBySegment(m.last_position, point)) {
    mSetZ(0);
  } else if (raise) {
    mSetZ(m_host.mTransitHeight());
  }
  mSetFeedRate(m_host.mNormalSpeed());
  mMoveXY(point.m_x, stage.m_top - (point.m_y - stage.m_bottom));
  // Lines of a batch have not been sent yet, so there is no motion to wait for.
  if (check && !m.batching) mCheckPosition(point);
  m.last_position = point;
  m.position_known = true;
}

// Leaves Z as it is and makes no test for the raised strip, unlike mMoveTo, so the caller answers
// for the height along the path.
void CVeyraCommandLink::mMoveXYAtSpeed(const CRealPoint& point, float speed, bool check) {
  if (!m_host.mIsInsideGelArea(point)) return;
  if (!m.position_known) m.last_position = mReadHeadPosition();
  mSetFeedRate(speed);
  const CRealRect stage = m_host.mStageArea();
  mMoveXY(point.m_x, stage.m_top - (point.m_y - stage.m_bottom));
  if (check) mCheckPosition(point);
  m.last_position = point;
  m.position_known = true;
}

void CVeyraCommandLink::mDragTo(const CRealPoint& point) { mMoveXYAtSpeed(point, m_host.mDragSpeed(), true); }

// Does not wait for the end of the move, so successive wiggles can queue up in the cutter; mDragTo
// waits for each.
void CVeyraCommandLink::mWiggleTo(const CRealPoint& point) { mMoveXYAtSpeed(point, m_host.mWiggleSpeed(), false); }

// X and A share one line so that both axes move together. Y is not sent, so the check uses the
// remembered one. X is not tested against the gel area; A is clamped to its travel.
void CVeyraCommandLink::mMoveXA(float x, float a) {
  if (!m.position_known) m.last_position = mReadHeadPosition();
  mSetFeedRate(m_host.mNormalSpeed());
  a = std::clamp(a, 0.0f, kVeyraATravelMm);
  mSendCommand(format2("G1 X%.3f A%.3f", double(x * kCutterUnitsPerMm), double(a * kCutterUnitsPerMm)));
  mCheckPosition({x, m.last_position.m_y});
  m.last_position.m_x = x;
  m.a = a;
}

void CVeyraCommandLink::mSetZ(float z) { mSetZAtSpeed(z, m_host.mNormalSpeed()); }

void CVeyraCommandLink::mSetZAtSpeed(float z, float speed) {
  z = std::clamp(z, 0.0f, kVeyraZTravelMm);
  // Only a batch may skip an unchanged height; outside one the line is sent even when the
  // remembered Z already matches.
  if (!(m.batching && z == m.z)) {
    mSetFeedRate(speed);
    mMoveZ(z);
  }
  m.z = z;
}

void CVeyraCommandLink::mSetA(float a, float speed) {
  a = std::clamp(a, 0.0f, kVeyraATravelMm);
  if (!(m.batching && a == m.a)) {
    mSetFeedRate(speed);
    mMoveA(a);
  }
  m.a = a;
}

// Counts from the remembered A, so A must have been set since the last mClearCaches. A shift past
// either end stops at the end of the travel.
void CVeyraCommandLink::mShiftA(float delta, float speed) {
  mSetA(std::clamp(m.a + delta, 0.0f, kVeyraATravelMm), speed);
}

// Homes the cutter and restores its modes. Recovery first stops the cutter, lifts the head and
// sends it to the origin; without recovery, or without a port, the host moves it home.
void CVeyraCommandLink::mInitialize(bool recover) {
  if (recover && m.port) {
    mAcknowledge();
    mSendImmediate(kVeyraImmediateStop);
    if (!m_host.mIsRobotSimulated()) {
      const std::string lift = "G1 Z0.000\r";
      // Written straight to the port because mSendLine would read the page, meet the fault still
      // being recovered and throw. The lift gets its wait before the origin move, so the head does
      // not travel lowered.
      m.port->mWrite(reinterpret_cast<const uint8_t*>(lift.data()), int(lift.size()));
      m_host.mWaitMicroseconds(kImmediateWaitUs);
    }
    mAcknowledge();
    mSendImmediate(kVeyraImmediateStop);
    if (!m_host.mIsRobotSimulated()) {
      const std::string origin = "G1 X0.000 Y0.000\r";
      m.port->mWrite(reinterpret_cast<const uint8_t*>(origin.data()), int(origin.size()));
    }
  } else {
    m_host.mMoveToHome();
  }
  // Repeats the steps of mSendImmediate for homing so that the busy panel covers just the write
  // and the waits.
  const Immediate& home = kImmediates[kVeyraImmediateHome];
  m.position_known = false;
  if (m.trace) dbg_printf("Immed: %s\n", home.text);
  m_host.mLogCommand(home.text, "imm: ");
  if (!m_host.mIsRobotSimulated()) {
    BusyPanel panel(m_host, kVeyraInitializingText);
    mWritePort(home.text);
    m_host.mWaitMicroseconds(home.wait_us);
    mWaitUntilDone(-1, true);
  }
  mSendCommand("G90");
  mSendCommand("G21");
  // Homing changes the axes behind the remembered values, so they are dropped; otherwise a batch
  // could skip a Z, A or feed rate line it needs.
  mClearCaches();
}

void CVeyraCommandLink::mClearCaches() { m.feed_rate = m.z = m.a = kUnknown; }

// Takes over the file and lets go of the previous one; null ends the capture.
void CVeyraCommandLink::mSetCaptureFile(FILE* file) { m.capture.reset(file); }

// Hands out the wash positions in turn: with three of them the calls give 0, 1, 2 and 0 again.
int CVeyraCommandLink::mNextWashIndex() {
  const int index = m.wash_index;
  m.wash_index = (m.wash_index + 1) % kWashPositions;
  return index;
}
