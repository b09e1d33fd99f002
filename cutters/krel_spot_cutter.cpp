/*
 * Drives a spot-cutting robot over a serial port and takes its stage pictures with a camera.
 * Positions in millimetres become head steps in mMoveTo and come back through mGetHeadPosition,
 * and every command passes through mWrite, which logs it and sends nothing when the robot is
 * simulated. The model's geometry must be set before the settings are completed, the port opened
 * or the head moved. Cutting, washing and depositing are built from the same small moves, each
 * waiting out a fixed or computed time because the robot's commands are not acknowledged here. A
 * failed opening of the port or camera marks that device as simulated and passes the exception on.
 */
#include "cutters/krel_spot_cutter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "cutters/camera.h"
#include "cutters/camera_control.h"
#include "cutters/cutter_clock.h"
#include "cutters/krel_option_components.h"
#include "cutters/pm_camera.h"
#include "excision/micro_titer_plate.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "window/windows/event_polling.h"
#include "workset/scans/image_access.h"

namespace {

// What the process remembers of its robots: the light is warmed up at the
// first opening of a port only.
struct KrelProcess {
  bool warmed_up = false;
};
// Shared by all cutters of the process, so a cutter replaced by a new one does not warm the light
// up again.
KrelProcess g_krel;

// The device commands: the prefix and the command byte.
constexpr uint8_t kDevicePrefix[] = {0xA5, 0x9E};
constexpr uint8_t kEject = 0x80;
constexpr uint8_t kSpinOn = 0x81;
constexpr uint8_t kSpinOff = 0x82;
constexpr uint8_t kClosing = 0x85;
// Sent by mOpenPort once the head has been sent home; kClosing is its counterpart in the
// destructor.
constexpr uint8_t kOpening = 0x86;
constexpr uint8_t kLightOnByte = 0x87;
constexpr uint8_t kLightOffByte = 0x88;

// The waits after the commands (ms).
constexpr long kPenWaitMs = 600;
constexpr long kEjectWaitMs = 600;
constexpr long kSpinWaitMs = 800;
constexpr long kOpenCloseWaitMs = 500;
constexpr long kLightOnWaitMs = 5000;
constexpr long kUVLightOnWaitMs = 10000;
constexpr long kLightOffWaitMs = 1000;
constexpr long kUVLightOffWaitMs = 3000;
// Extra time the tip stays down in mCut when the settings ask for a longer cut.
constexpr long kCutLongerMs = 2200;
constexpr long kPatternDropMs = 10;
constexpr long kUsPerMs = 1000;

// Hundredths of a millimetre: the position check's resolution and the
// difference it allows.
constexpr double kCheckResolution = 100.0;
constexpr long kCheckTolerance = 1;

// The model geometry.
struct ModelGeometry {
  CRealRect stage, cutting;
  CRealSize cutting_size;
  // Millimetres per head step on each axis: mMoveTo divides by them and the position readers
  // multiply.
  float step_x, step_y;
  CRealPoint well_a1, wash;
  // Distances between neighbouring wash stations; mGetWashStationOffset adds the first and
  // subtracts the second.
  float wash_dx, wash_dy;
};
constexpr float kModel1Unit = 0.01f;
constexpr float kModel2Width = 347, kModel2Height = 239;
// The steps that span the width and height above, which gives 347 / 30500 = about 0.01138 mm per
// step in x and 239 / 20499 = about 0.01166 in y.
constexpr float kModel2UnitsX = 30500, kModel2UnitsY = 20499;
constexpr float kCameraHeightMm = 300;
// Any model but kModelKarvosta25 gets the second set, so the caller must turn unknown models away
// first, as mSetModelGeometry does.
ModelGeometry model_geometry(int model) {
  if (model == CSpotCutterTypes::kModelKarvosta25)
    return {CRealRect(204.99f, 0, 305, 0), CRealRect(204.99f, 0, 220, 0), CRealSize(250, 250), kModel1Unit,
            kModel1Unit, CRealPoint(303.6f, 114.9f), CRealPoint(255, 185), 33, 16};
  return {CRealRect(239, 0, 347, 0),
          CRealRect(229, 0, 267, 17),
          CRealSize(300, 270),
          kModel2Width / kModel2UnitsX,
          kModel2Height / kModel2UnitsY,
          CRealPoint(343.5f, 122.3f),
          CRealPoint(304, 203.5f),
          16,
          33};
}

// The model's other constants.
constexpr unsigned kMaxExposureMs = 99999;
constexpr short kFocusTargetLevel = 3000;
constexpr float kViewWidth = 25, kViewHeight = 21;
constexpr int kImageWidth = 1392, kImageHeight = 1040;
// The stage height (mm) the camera image's rows span.
constexpr double kImagedHeightMm = 210;
// The calibration images of the setup wizard.
constexpr int kCalibrationRawImage = 1;
constexpr int kCalibrationFlatImage = 2;
constexpr int kCalibrationLensImage = 3;
constexpr int kMaterials[] = {CSpotCutterTypes::kMaterialFreeGel, CSpotCutterTypes::kMaterialBackedGel,
                              CSpotCutterTypes::kMaterialPVDF};
constexpr float kSmallTipRadius = 0.5f, kTipRadius = 0.75f;
constexpr int kSmallTip = 1;
constexpr float kPlugVolumeFactor = 0.001f;
// Turns the tip motion range of the settings into the pattern's reach: a range of 10 gives 1 mm
// either side.
constexpr float kPatternScale = 0.1f;
constexpr double kPi = 3.14159265358979323846;
constexpr int kLegacyLeftMargin = 40;
constexpr int kFirstStation = 1;

constexpr const char* kOffStageFormat = "Position %.1f,%.1f is off the stage!";
constexpr const char* kMissedPositionDetail =
    "Cutter unable to achieve desired position.\nRequested: %.2f,%.2f  Actual: %.2f,%.2f";
constexpr const char* kPlateNeededTitle = "Microtiter plate is needed!";
constexpr const char* kPlateNeededFormat =
    "Plate name  : '%s'\nBarcode     : '%s'\n\nPress 'Ready' after the plate is installed.\n\n";
constexpr const char* kMissing96Text = "Missing Well A1 position for 96-well MTPs.";
constexpr const char* kMissing384Text = "Missing Well A1 position for 384-well MTPs.";
constexpr const char* kMissingA1Detail =
    "If you plan to use this type you should calibrate it now.\n\nDo you want to proceed without calibrating this type?";
constexpr const char* kCalibrationCutsTitle = "Performing Calibration Cuts";
// The answers are compared as button positions; kReady is the place of "Ready" in the names that
// mPromptPlateLoad passes.
constexpr int kYes = 0;
constexpr int kReady = 0;
constexpr std::size_t kFailedReplyShown = 10;
constexpr std::size_t kTextBytes = 512;

// Three raw bytes without the semicolon that ends the text commands. They are passed on with their
// length, not as a C string.
std::string device_bytes(uint8_t command) {
  std::string bytes(reinterpret_cast<const char*>(kDevicePrefix), sizeof kDevicePrefix);
  bytes.push_back(char(command));
  return bytes;
}

// Makes a reply printable for the debug log: a carriage return becomes <D>, while printable ASCII
// stays as it is.
std::string escaped(const std::string& text) {
  std::string out;
  char hex[8];
  for (unsigned char c : text) {
    if (c >= ' ' && c < 0x7F) {
      out.push_back(char(c));
    } else {
      std::snprintf(hex, sizeof hex, "<%X>", unsigned(c));
      out += hex;
    }
  }
  return out;
}

// A whole number of the reply, blanks around it allowed.
bool parse_number(const std::string& field, long* value) {
  // strtol skips leading blanks itself and the loop below skips trailing ones, so " 12 " is read
  // as 12, while "12a" and an empty field are refused. On failure the caller's value is left
  // alone.
  const char* text = field.c_str();
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || errno != 0) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  *value = parsed;
  return true;
}

// Halves are rounded away from zero, so a step count does not lose a step to truncation when the
// float division lands just below a whole number.
long nearest(double value) { return std::lround(value); }

}  // namespace

// After this the next port that opens warms the light up again.
void krel_spot_cutter_reset() { g_krel = KrelProcess(); }

// ---- construction ----

CKrelSpotCutter::CKrelSpotCutter(int model, bool simulate_robot, bool simulate_camera)
    : CSpotCutterBase(model, simulate_robot, simulate_camera) {
  // This may set the model to kModelNone, so the code below asks mModel() and does not use the
  // parameter.
  mSetModelGeometry(model);
  if (mModel() != mPreferences().mModel) {
    // The stored positions belong to another model. The defaults are put in before the load below,
    // which therefore has the later say.
    mSetDefaultPositions();
    mPreferences().mModel = mModel();
  }
  m.settings.mLoad();
  // Must follow the load, since it decides by the loaded plate origins whether anything has to be
  // filled in.
  mApplyDefaultSettings();
  // The devices come last because the opening move already needs the geometry. If either call
  // throws, the destructor's body does not run, so mOpenPort does its own cleaning up.
  if (!simulate_robot) mOpenPort();
  if (!simulate_camera) mOpenCamera();
}

// Parks the head at home and sends the closing command before the port goes. A CTLException is
// swallowed because one leaving a destructor would end the program. Without a port nothing is
// sent.
CKrelSpotCutter::~CKrelSpotCutter() {
  m.port_settings.reset();
  if (m.port) {
    try {
      const CRealRect& stage = mStageRect();
      const CRealPoint home(stage.m_right, stage.m_top);
      mMoveTo(home, true, true);
      // The result is ignored: a miss is shown to the user, but the shutdown goes on.
      mVerifyPosition(home, nullptr);
      mDeviceCommand85();
    } catch (const CTLException&) {
    }
  }
  mClosePort();
}

void CKrelSpotCutter::mSetModelGeometry(int model) {
  // For an unknown model the geometry, steps and default positions are left as they were; just the
  // model is changed.
  if (model != kModelKarvosta25 && model != kModelKarvostaPlus30) {
    mSetModel(kModelNone);
    return;
  }
  const ModelGeometry g = model_geometry(model);
  mSetGeometry(g.stage, g.cutting, g.cutting_size);
  // The camera is placed over the middle of the cutting area, so a change to that rectangle moves
  // the camera's assumed position too.
  mSetCameraPlacement(kCameraHeightMm, CRealPoint((g.cutting.m_left + g.cutting.m_right) / 2,
                                                (g.cutting.m_bottom + g.cutting.m_top) / 2));
  m.step_x = g.step_x;
  m.step_y = g.step_y;
  m.wash_dx = g.wash_dx;
  m.wash_dy = g.wash_dy;
  m.default_well_a1 = g.well_a1;
  m.default_wash = g.wash;
}

void CKrelSpotCutter::mApplyDefaultSettings() {
  CKrelSpotCutterSettings& s = m.settings;
  // A point counts as set when neither coordinate is zero, so (0, 120) is treated as missing.
  auto complete = [](const CRealPoint& p) { return p.m_x != 0 && p.m_y != 0; };
  // One usable origin is enough to keep the loaded settings whole, even when the other plate type
  // or the wash station has none.
  if (complete(s.mMtp96Origin) || complete(s.mMtp384Origin)) return;
  const CSpotCutterMiscSettings& legacy = mPreferences();
  s.mMtp96Origin = legacy.mMtp96Origin;
  s.mMtp384Origin = legacy.mMtp384Origin;
  s.mWashOrigin = legacy.mWashOrigin;
  s.mFilterInstalled = legacy.mFilterInstalled;
  s.mLeftMargin = legacy.mLeftMargin;
  // The 384-well origin was copied from the preferences just above, so this asks whether both
  // origins there are missing. If so, the model's defaults replace the copied values, the filter
  // flag and margin included.
  if (!complete(legacy.mMtp96Origin) && !complete(s.mMtp384Origin)) {
    s.mMtp96Origin = mGetDefaultWellA1Position(kPlate96Well);
    s.mMtp384Origin = mGetDefaultWellA1Position(kPlate384Well);
    s.mWashOrigin = mGetDefaultWashPosition();
    s.mFilterInstalled = true;
    s.mLeftMargin = kLegacyLeftMargin;
  }
}

// ---- the port ----

void CKrelSpotCutter::mClosePort() {
  // Does nothing harmful without a port, so the opening, its failure path and the destructor can
  // all call it.
  if (m.port) m.port->mClose();
  m.port.reset();
}

// Opens the port, checks that the robot answers with a stage starting at zero, sends the head home
// and warms the light up if this process has not yet done so. An earlier port is closed first.
void CKrelSpotCutter::mOpenPort() {
  m.port_settings.reset();
  mClosePort();
  // What was known of the head's place belongs to the earlier connection and must not be used to
  // time moves on the new one.
  mForgetHeadPosition();
  try {
    m.port_settings = std::make_unique<CSpotCutterRobotPortSettings>(mModel());
    m.port_settings->mLoad();
    // Set after the load so that hardware flow control is used whatever the stored settings say.
    m.port_settings->m_flowControlIndex = CWin32SerialPort::kFlowHardware;
    m.port = m.port_settings->mOpenPort();
    m.port->mSetWriteTimeout(kOpeningWriteTimeoutMs);
    // The first exchange with the robot. It runs under the opening's own write timeout, and the
    // normal one is set once the reply has been accepted.
    const CRealRect area = mGetStageArea();
    if (area.m_left != 0 || area.m_bottom != 0) throw CTLException(kCutterOriginText);
    // After the check above both offsets are 0 on a port that opened; the conversions still carry
    // them.
    m.left_offset = area.m_left;
    m.bottom_offset = area.m_bottom;
    m.port->mSetWriteTimeout(kWriteTimeoutMs);
    mMoveToHome(false);
    mDeviceCommand86();
    if (!g_krel.warmed_up) {
      // Set before the light is switched on, so a warm-up that fails part-way is not tried again
      // at the next opening.
      g_krel.warmed_up = true;
      mLightOn(kLightGel);
      mPause(kWarmUpMs, false);
      mLightOff(kLightGel, true);
    }
  } catch (const CTLException&) {
    // Undoes the opening completely, so no half-open port is left, and rethrows to let the caller
    // know that the robot is now treated as simulated.
    m.port_settings.reset();
    mClosePort();
    mMarkRobotSimulated();
    throw;
  }
}

void CKrelSpotCutter::mWrite(const std::string& bytes) {
  // Logged before the simulation check, so a simulated run leaves the same record of commands as a
  // real one.
  mLogCommand(bytes, "");
  if (mIsRobotSimulated() || !m.port) return;
  if (m.port->mWrite(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())) != kCommOk)
    throw CTLIOException(kCutterWriteFailedText);
}

// Always throws, so callers need no return after it. The log gets the first ten bytes at most.
void CKrelSpotCutter::mFailRead(const std::string& received) {
  const std::string shown = received.substr(0, kFailedReplyShown);
  mLogReply(shown);
  dbg_printf("<- ERROR:%s\n", escaped(shown).c_str());
  throw CTLIOException(kCutterReadFailedText);
}

std::string CKrelSpotCutter::mReadReply() {
  // There is no made-up reply for a simulated robot: code that can run simulated must check before
  // it asks, as mVerifyPosition does.
  if (mIsRobotSimulated() || !m.port) throw CTLIOException(kCutterReadFailedText);
  uint8_t buffer[kReplyBytes] = {};
  int count = 0;
  m.port->m_terminator = CSerialPort::kCarriageReturn;
  m.port->mSetReadTimeout(int(kReplyTimeoutMs));
  const int code = m.port->mReadUntilTerminator(buffer, kReplyBytes - 1, &count);
  // The reported count is held between 0 and the buffer's size less one, so the string cannot
  // reach outside the buffer whatever the port returns.
  std::string text(reinterpret_cast<const char*>(buffer), std::size_t(std::clamp(count, 0, kReplyBytes - 1)));
  if (code != kCommOk) mFailRead(text);
  mLogReply(text);
  // The terminator is part of what was read; without this the last number would end in a character
  // that parse_number refuses.
  if (!text.empty() && uint8_t(text.back()) == CSerialPort::kCarriageReturn) text.pop_back();
  return text;
}

// Sends a query and reads up to count comma-separated whole numbers. Fields missing after the
// required ones stay 0, fields beyond count are ignored, and a malformed field or too few of them
// throws.
std::vector<long> CKrelSpotCutter::mReadNumbers(const char* command, std::size_t count, std::size_t required) {
  mWrite(command);
  const std::string reply = mReadReply();
  std::vector<long> numbers(count, 0);
  std::size_t start = 0, field = 0;
  // The start may equal the reply's length, so a trailing comma still yields a last, empty field.
  // For "12,34" the starts are 0 and 3, then 6 ends the loop.
  while (field < count && start <= reply.size()) {
    std::size_t comma = reply.find(',', start);
    if (comma == std::string::npos) comma = reply.size();
    const std::string text = reply.substr(start, comma - start);
    // An empty last field ends the list when enough were read: with none required, "5," gives 5
    // and then zeros. With two required, "12," goes on to fail in parse_number.
    if (text.empty() && comma == reply.size() && field >= required) break;
    if (!parse_number(text, &numbers[field])) mFailRead(reply);
    ++field;
    start = comma + 1;
  }
  if (field < required) mFailRead(reply);
  return numbers;
}

CRealPoint CKrelSpotCutter::mGetHeadPosition() {
  constexpr std::size_t kPositionFields = 2;
  const std::vector<long> n = mReadNumbers("OA;", kPositionFields, kPositionFields);
  // The reverse of the conversion in mMoveTo. With a step of 0.01 and no offset, a reply of 25500
  // means 255 mm.
  return {float(double(n[0]) * m.step_x - m.left_offset), float(double(n[1]) * m.step_y - m.bottom_offset)};
}

CRealRect CKrelSpotCutter::mGetStageArea() {
  constexpr std::size_t kAreaFields = 4;
  // No field is required here, so what the reply leaves out reads as 0. The offsets are not
  // subtracted because mOpenPort takes them from this very area.
  const std::vector<long> n = mReadNumbers("OH;", kAreaFields, 0);
  CRealRect area;
  area.m_left = float(double(n[0]) * m.step_x);
  area.m_bottom = float(double(n[1]) * m.step_y);
  area.m_right = float(double(n[2]) * m.step_x);
  area.m_top = float(double(n[3]) * m.step_y);
  return area;
}

// ---- commands ----

void CKrelSpotCutter::mPause(long milliseconds, bool keep_alive) {
  // Without keep_alive the thread simply blocks and no events are handled until the time is over.
  if (!keep_alive) {
    mWaitMicroseconds(milliseconds * kUsPerMs);
    return;
  }
  constexpr long kPollStepMs = 10;
  const uint64_t end = cutter_now_ms() + cutter_scaled_ms(double(milliseconds));
  for (uint64_t now = cutter_now_ms(); now < end; now = cutter_now_ms()) {
    skel_poll_events(1, 0);
    // Sleeps in steps of at most 10 ms so that events are polled often; with 4 ms left it sleeps
    // 4.
    skel_usleep(long(std::min<uint64_t>(end - now, kPollStepMs)) * kUsPerMs);
  }
}

// A wait of 0 means the caller goes on at once. A simulated robot is not waited for either.
void CKrelSpotCutter::mSendDevice(uint8_t command, long wait_ms) {
  mWrite(device_bytes(command));
  if (wait_ms > 0 && !mIsRobotSimulated()) mPause(wait_ms, false);
}

void CKrelSpotCutter::mPenUp(bool wait) {
  mWrite("PU;");
  if (wait && !mIsRobotSimulated()) mPause(kPenWaitMs, false);
}

void CKrelSpotCutter::mPenDown(bool wait) {
  mWrite("PD;");
  if (wait && !mIsRobotSimulated()) mPause(kPenWaitMs, false);
}

void CKrelSpotCutter::mSpinOn(bool wait) { mSendDevice(kSpinOn, wait ? kSpinWaitMs : 0); }
void CKrelSpotCutter::mSpinOff(bool wait) { mSendDevice(kSpinOff, wait ? kSpinWaitMs : 0); }
void CKrelSpotCutter::mEject(bool wait) { mSendDevice(kEject, wait ? kEjectWaitMs : 0); }
void CKrelSpotCutter::mDeviceCommand85() { mSendDevice(kClosing, kOpenCloseWaitMs); }
void CKrelSpotCutter::mDeviceCommand86() { mSendDevice(kOpening, kOpenCloseWaitMs); }

void CKrelSpotCutter::mLightOn(int light_option) {
  mSendDevice(kLightOnByte, light_option == kLightUV ? kUVLightOnWaitMs : kLightOnWaitMs);
}

// no_wait overrides the light's kind; otherwise UV gets 3000 ms and the others 1000 ms.
void CKrelSpotCutter::mLightOff(int light_option, bool no_wait) {
  mSendDevice(kLightOffByte, no_wait ? 0 : light_option == kLightUV ? kUVLightOffWaitMs : kLightOffWaitMs);
}

// ---- moving ----

void CKrelSpotCutter::mMoveTo(const CRealPoint& position, bool raise_first, bool wait) {
  // A position off the stage is refused with a message, not an exception: the head stays put and
  // the remembered position is unchanged. Callers that must know whether the head arrived check it
  // afterwards.
  if (!mIsOnStage(position, nullptr)) {
    skel_msgf(kOffStageFormat, double(position.m_x), double(position.m_y));
    return;
  }
  if (raise_first) mPenUp(true);
  // Millimetres to steps. With a step of 0.01 and no offset, the point (255, 185) is sent as
  // PA25500,18500;
  const long x = nearest((double(m.left_offset) + position.m_x) / m.step_x);
  const long y = nearest((double(m.bottom_offset) + position.m_y) / m.step_y);
  char command[kTextBytes];
  std::snprintf(command, sizeof command, "PA%05ld,%05ld;", x, y);
  mWrite(command);
  if (wait) {
    if (mIsRobotSimulated()) {
      mPause(kSimulatedMoveWaitMs, false);
    } else if (m.position_known) {
      const double distance = std::hypot(double(position.m_x) - m.last_position.m_x,
                                         double(position.m_y) - m.last_position.m_y);
      // Distance over head speed, in milliseconds, but not less than the shortest wait. A move of
      // 30 mm in x and 40 mm in y counts as 50 mm.
      mPause(std::max(kShortestMoveWaitMs, long(distance * 1000 / kHeadSpeedMmPerS)), false);
    } else {
      // The starting point is unknown, so the time cannot be computed; a fixed wait is used and
      // events are handled meanwhile.
      mPause(kFirstMoveWaitMs, true);
    }
  }
  // This is the position asked for, not one read back, and it is recorded even when the move was
  // not waited for. It serves to time the next move.
  m.last_position = position;
  m.position_known = true;
  skel_clear_msg();
}

// Asks the robot where the head is and shows an alert if it is off by more than the tolerance. It
// returns false and does not throw, so the caller decides whether to go on.
bool CKrelSpotCutter::mVerifyPosition(const CRealPoint& position, Gvrwin* placement) {
  if (mIsRobotSimulated()) return true;
  const CRealPoint actual = mGetHeadPosition();
  auto hundredths = [](float v) { return nearest(double(v) * kCheckResolution); };
  if (std::labs(hundredths(position.m_x) - hundredths(actual.m_x)) <= kCheckTolerance &&
      std::labs(hundredths(position.m_y) - hundredths(actual.m_y)) <= kCheckTolerance)
    return true;
  char detail[kTextBytes];
  std::snprintf(detail, sizeof detail, kMissedPositionDetail, double(position.m_x), double(position.m_y),
                double(actual.m_x), double(actual.m_y));
  app_commands().mAlert(ALERT_ERROR, kCutterUnableToProceedText, detail, placement);
  return false;
}

void CKrelSpotCutter::mMoveToOrigin(bool wait) {
  const CRealPoint origin(mStageRect().m_left, mStageRect().m_bottom);
  mMoveTo(origin, true, wait);
  mVerifyPosition(origin, nullptr);
}

void CKrelSpotCutter::mMoveToHome(bool wait) {
  const CRealPoint home(mStageRect().m_right, mStageRect().m_top);
  mMoveTo(home, true, wait);
  mVerifyPosition(home, nullptr);
}

void CKrelSpotCutter::mMoveChecked(const CRealPoint& position, bool raise_first) {
  // Always waits, since a position read while the head is still travelling would count as a miss.
  // The alert has been shown by the time this throws.
  mMoveTo(position, raise_first, true);
  if (!mVerifyPosition(position, nullptr)) throw CTLException(kCutterMissedPositionText);
  skel_poll_events(1, 0);
}

// ---- cutting ----

void CKrelSpotCutter::mLiftAfterCut(bool spinning) {
  // Depending on the settings the spin stops before the lift or after it. Clearing the flag keeps
  // the stop command from being sent twice.
  if (spinning && m.settings.mNoSpinWhenLifting) {
    mSpinOff(true);
    spinning = false;
  }
  mPenUp(true);
  if (spinning) mSpinOff(true);
}

// Cuts where the head already stands; the position is not used. Lowering comes before the spin
// when mNoSpinWhenDropping is set, otherwise after it.
void CKrelSpotCutter::mCut(const CRealPoint&) {
  const CKrelSpotCutterSettings& s = m.settings;
  bool down = false, spinning = false;
  if (s.mNoSpinWhenDropping) {
    mPenDown(true);
    down = true;
  }
  if (s.mSpinWhenCutting) {
    mSpinOn(true);
    spinning = true;
  }
  // Reached with the tip still up when it was meant to drop while spinning, or when no spin is
  // used at all.
  if (!down) mPenDown(true);
  if (s.mCutLonger) mPause(kCutLongerMs, false);
  mLiftAfterCut(spinning);
}

// Offsets in millimetres from the cut's centre, in the order the lowered tip visits them. An
// unlisted kind gives an empty path.
std::vector<CRealPoint> CKrelSpotCutter::mBuildCutPattern() const {
  const float b = kPatternScale * m.settings.mTipMotionRange;
  switch (m.settings.mCutPatternKind) {
    case 0: return {{-b, 0}, {b, 0}, {0, 0}};
    case 1: return {{-b, b}, {b, b}, {-b, -b}, {b, -b}, {0, 0}};
    case 2: {
      std::vector<CRealPoint> out;
      // A point on a circle whose centre is moved along x by shift times the radius. For b = 1 the
      // path is (0, 0), (-0.5, 0.5), (-1, 0), (0, -1), (1, 0), (0.5, 0.5).
      auto at = [&](double radius, double theta, double shift) {
        out.emplace_back(float(radius * (std::cos(theta) + shift)), float(radius * std::sin(theta)));
      };
      const double half = b / 2.0;
      at(half, 0, -1);
      at(half, kPi / 2, -1);
      at(b, kPi, 0);
      at(b, 3 * kPi / 2, 0);
      at(half, 0, 1);
      at(half, kPi / 2, 1);
      return out;
    }
    default: return {};
  }
}

// Like mCut, but the lowered tip is also moved sideways. The head must already be at the position.
void CKrelSpotCutter::mCutWithPattern(const CRealPoint& position) {
  const CKrelSpotCutterSettings& s = m.settings;
  bool down = false, spinning = false;
  if (s.mNoSpinWhenDropping) {
    // Skips the usual 600 ms for the pen and waits 10 ms, so a spin that follows starts right
    // after the drop command.
    mPenDown(false);
    mPause(kPatternDropMs, false);
    down = true;
  }
  if (s.mSpinWhenCutting) {
    mSpinOn(true);
    spinning = true;
  }
  if (!down) mPenDown(true);
  if (s.mCutPatternKind != kPatternInPlace) {
    m.cut_pattern = mBuildCutPattern();
    for (const CRealPoint& offset : m.cut_pattern)
      mMoveTo(CRealPoint(position.m_x + offset.m_x, position.m_y + offset.m_y), false, true);
    // Not every pattern ends at its centre, so the tip is brought back before it is lifted.
    mMoveTo(position, false, true);
  }
  mLiftAfterCut(spinning);
}

void CKrelSpotCutter::mDepositInWell(const CutRequest& request) {
  const CKrelSpotCutterSettings& s = m.settings;
  // Throws when the head missed the well, which keeps the plug from being ejected somewhere else.
  mMoveChecked(mGetWellPosition(request.plate_type, request.carrier_position, request.fill_order, request.well),
               true);
  mPenDown(true);
  if (s.mSpinWhenEjecting) mSpinOn(true);
  mEject(true);
  if (s.mDoubleEject) mEject(true);
  mPenUp(true);
  if (s.mSpinWhenEjecting) {
    mSpinOff(true);
    mPenUp(true);
  }
}

// One complete pick: wash, cut, deposit. Returns false before anything moves when the position is
// outside the gel area; later failures arrive as exceptions.
bool CKrelSpotCutter::mCutAndDeposit(const CutRequest& request) {
  if (!mIsInsideGelArea(request.position, nullptr)) return false;
  mSetBusy(true);
  try {
    // With mWashOnceMultiple off, each cut is preceded by a wash; with it on, just those whose
    // request asks for one.
    if (request.wash_first || !m.settings.mWashOnceMultiple) mWash(request.placement);
    mMoveChecked(request.position, true);
    if (m.settings.mBackedGelCut)
      mCutWithPattern(request.position);
    else
      mCut(request.position);
    skel_poll_events(1, 0);
    mDepositInWell(request);
  } catch (...) {
    // The busy mark must be taken back on failure as well, or the cutter would go on reporting
    // itself as busy.
    mSetBusy(false);
    throw;
  }
  mSetBusy(false);
  return true;
}

void CKrelSpotCutter::mWash(Gvrwin* placement) {
  // Stations are numbered from 1 while their flags are stored from 0, so station 1 is governed by
  // flag 0.
  for (int station = kFirstStation; station <= CKrelSpotCutterSettings::kWashStations; ++station)
    if (m.settings.mWashAtStation[station - kFirstStation]) mWashAtStation(station, placement);
}

bool CKrelSpotCutter::mWashAtStation(int station, Gvrwin* placement) {
  const CRealPoint position = mGetWashStationPosition(station);
  // The tip is not raised first, so it must already be up when this is called; otherwise it would
  // be dragged across the stage.
  mMoveTo(position, false, true);
  // On a miss the tip is not lowered and nothing is ejected.
  if (!mVerifyPosition(position, placement)) return false;
  skel_poll_events(1, 0);
  mPenDown(true);
  mSpinOn(true);
  mEject(true);
  mEject(true);
  mSpinOff(true);
  mPenUp(true);
  return true;
}

void CKrelSpotCutter::mFinishRun(bool wash, Gvrwin* placement) {
  if (wash) mWash(placement);
  mMoveToHome(true);
}

void CKrelSpotCutter::mLowerAndRaise() {
  mPenDown(true);
  mPenUp(true);
}

void CKrelSpotCutter::mLowerAtWellA1(int plate_type) {
  mMoveTo(mGetWellA1Position(plate_type), true, true);
  mLowerAndRaise();
}

// Shows the first and the highest-numbered station, which lets the user judge the position and the
// spacing together, and ends above the first with the tip up.
void CKrelSpotCutter::mLowerAtWashStation() {
  const CRealPoint wash = mGetWashPosition();
  const CRealPoint offset = mGetWashStationOffset(CKrelSpotCutterSettings::kWashStations);
  mMoveTo(wash, true, true);
  mLowerAndRaise();
  mMoveTo(CRealPoint(wash.m_x + offset.m_x, wash.m_y + offset.m_y), true, true);
  mLowerAndRaise();
  mMoveTo(wash, true, true);
}

// Makes one cut at each point with a wash after each. A cancel or a missed position throws
// CTLCanceledException; the head goes home just when all points are done.
void CKrelSpotCutter::mRunCalibrationCuts(const std::vector<CRealPoint>& points) {
  CommandServices& commands = app_commands();
  commands.mProgressOpen(kCalibrationCutsTitle);
  const int total = int(points.size());
  try {
    for (int i = 0; i < total; ++i) {
      // Cancelling is looked at here and again after the cut, both times with the tip up and the
      // spin stopped.
      if (commands.mProgressCount(i, total)) throw CTLCanceledException();
      mMoveTo(points[std::size_t(i)], true, true);
      if (!mVerifyPosition(points[std::size_t(i)], nullptr)) throw CTLCanceledException();
      mSpinOn(true);
      mPenDown(true);
      mPenUp(true);
      mSpinOff(true);
      if (commands.mProgressCount(i, total)) throw CTLCanceledException();
      // Uses station 1 whatever stations the settings have switched on.
      mWashAtStation(kFirstStation, nullptr);
    }
    commands.mProgressCount(total, total);
  } catch (...) {
    // The progress display is closed on this path as well as on the normal one, before the
    // exception travels on.
    commands.mProgressClose();
    throw;
  }
  commands.mProgressClose();
  mMoveToHome(true);
}

// ---- positions ----

CRealPoint CKrelSpotCutter::mGetWashStationOffset(int station) {
  // The stations form a two-by-two block counted from station 1, which has no offset. With
  // spacings 33 and 16 and the wash position at (255, 185), station 4 lies at (288, 169).
  switch (station) {
    case 2: return {m.wash_dx, 0};
    case 3: return {0, -m.wash_dy};
    case 4: return {m.wash_dx, -m.wash_dy};
    default: return {};
  }
}

CRealPoint CKrelSpotCutter::mGetWashStationPosition(int station) {
  const CRealPoint wash = mGetWashPosition();
  const CRealPoint offset = mGetWashStationOffset(station);
  return {wash.m_x + offset.m_x, wash.m_y + offset.m_y};
}

CRealPoint CKrelSpotCutter::mGetWellPosition(int plate_type, int, int fill_order, int well) {
  // Rows run along x and columns along y, away from well A1.
  const CRealPoint a1 = mGetWellA1Position(plate_type);
  const MtpOffset offset = mtp_well_offset(plate_type, fill_order, well);
  // Offsets are subtracted on both axes: from A1 at (303.6, 114.9), a row offset of 9 and a column
  // offset of 18 lead to (294.6, 96.9).
  return {a1.m_x - offset.row, a1.m_y - offset.column};
}

CRealPoint CKrelSpotCutter::mGetDefaultWellA1Position(int plate_type) {
  // Both well plates share one default. Other types get (0, 0), which the checks in this class
  // read as not set.
  return plate_type == kPlate96Well || plate_type == kPlate384Well ? m.default_well_a1 : CRealPoint();
}

CRealPoint CKrelSpotCutter::mGetDefaultWashPosition() { return m.default_wash; }

// The tube plate's origin is left untouched, as the model has no default for it.
void CKrelSpotCutter::mSetDefaultPositions() {
  m.settings.mMtp96Origin = mGetDefaultWellA1Position(kPlate96Well);
  m.settings.mMtp384Origin = mGetDefaultWellA1Position(kPlate384Well);
  m.settings.mWashOrigin = mGetDefaultWashPosition();
}

bool CKrelSpotCutter::mAreWellA1PositionsSet() {
  auto set = [](const CRealPoint& p) { return p.m_x != 0 && p.m_y != 0; };
  return set(m.settings.mMtp96Origin) && set(m.settings.mMtp384Origin);
}

// Asks about each missing plate type in turn. The first refusal returns false at once, so the
// second question may not be asked.
bool CKrelSpotCutter::mCheckWellA1Positions(Gvrwin*) {
  auto set = [](const CRealPoint& p) { return p.m_x != 0 && p.m_y != 0; };
  if (!set(m.settings.mMtp96Origin) && alert_query_yes_no(kMissing96Text, kMissingA1Detail, kYes, nullptr) != kYes)
    return false;
  if (!set(m.settings.mMtp384Origin) &&
      alert_query_yes_no(kMissing384Text, kMissingA1Detail, kYes, nullptr) != kYes)
    return false;
  return true;
}

CRealPoint CKrelSpotCutter::mGetWellA1Position(int plate_type) {
  switch (plate_type) {
    case kPlate96Well: return m.settings.mMtp96Origin;
    case kPlate384Well: return m.settings.mMtp384Origin;
    case kPlate96Tube: return m.settings.mTube96Origin;
    default: return {};
  }
}

// Changes the settings in memory; mSaveSettings has to follow for them to be kept. Unknown types
// are ignored.
void CKrelSpotCutter::mSetWellA1Position(int plate_type, const CRealPoint& position) {
  switch (plate_type) {
    case kPlate96Well: m.settings.mMtp96Origin = position; break;
    case kPlate384Well: m.settings.mMtp384Origin = position; break;
    case kPlate96Tube: m.settings.mTube96Origin = position; break;
    default: break;
  }
}

// ---- settings ----

void CKrelSpotCutter::mSaveSettings() {
  mPreferences().mSave();
  // There are no port settings when the robot is simulated or its opening failed.
  if (m.port_settings) m.port_settings->mSave();
  m.settings.mSave();
}

void CKrelSpotCutter::mSetPortNumber(const CSerialPortSettings& settings) {
  // An open port is not touched. Because mOpenPort loads the port settings afresh, the new number
  // must be saved before the port is opened again.
  if (m.port_settings) m.port_settings->m_portNumber = settings.m_portNumber;
}

bool CKrelSpotCutter::mGetPortNumber(CSerialPortSettings& settings) const {
  // On false the caller's settings are unchanged.
  if (!m.port_settings) return false;
  settings.m_portNumber = m.port_settings->m_portNumber;
  return true;
}

// ---- plates and runs ----

void CKrelSpotCutter::mPromptPlateLoad(const CMicroTiterPlate& plate, Gvrwin*) {
  char text[kTextBytes];
  std::snprintf(text, sizeof text, kPlateNeededFormat, plate.mGetName(), plate.mGetBarcode());
  const char* names[] = {"Ready", "Cancel"};
  if (alert_query(kPlateNeededTitle, text, names, 2, kReady, nullptr) != kReady) {
    // Forget the plate before throwing, so that a cancelled prompt does not leave the previous
    // plate marked as loaded.
    m.loaded_plate = kNoPlate;
    throw CTLCanceledException();
  }
  m.loaded_plate = int(plate.mId());
}

void CKrelSpotCutter::mHandleRunError(const std::string& text) {
  app_commands().mAlert(ALERT_ERROR, kCutterRunErrorText, text.c_str(), nullptr);
}

// ---- the camera ----

void CKrelSpotCutter::mOpenCamera() {
  // Opened and closed again just to find out whether the camera answers; the one that takes
  // pictures is made by mCreateCamera when needed.
  try {
    auto camera = std::make_unique<CCoolSnapCamera>(mIsCameraSimulated());
    camera->mOpen();
    camera->mClose();
  } catch (const CTLException&) {
    mMarkCameraSimulated();
    throw;
  }
}

void CKrelSpotCutter::mCreateCamera(bool) {
  // The old camera object is let go before a new one is made, so two never hold the device at
  // once.
  mDestroyCamera();
  try {
    m.camera = std::make_unique<CCameraControl>(std::make_unique<CCoolSnapCamera>(mIsCameraSimulated()),
                                                mIsCameraSimulated());
    mApplyCameraSettings();
  } catch (const CTLException&) {
    // A camera whose settings could not be applied is dropped too, so after a failure m.camera is
    // null.
    m.camera.reset();
    mMarkCameraSimulated();
    throw;
  }
}

void CKrelSpotCutter::mDestroyCamera() { m.camera.reset(); }

void CKrelSpotCutter::mTrimImage(ImageAccess& image) {
  // Upside down and then turned by half a turn: a left-right mirror.
  sMirrorRows(image);
  const CImageSize counts = image.mPixelCounts();
  // Columns that cover the cutting width at the scale of the rows. For a width of 250 mm and an
  // image 1392 by 1040: 250 * 1040 / 210 = 1238. A result wider than the image keeps all columns.
  const long fitting = std::lround(double(mGetCuttingAreaSize().m_width) * counts.m_height / kImagedHeightMm);
  const uint32_t kept = fitting >= 0 && uint32_t(fitting) <= counts.m_width ? uint32_t(fitting) : counts.m_width;
  const uint32_t margin = uint32_t(std::max(0, m.settings.mLeftMargin));
  // The margin counts from the left of the mirrored image and is limited so that the kept columns
  // still fit: with 1238 of 1392 kept, 154 is the most, so 200 becomes 154. Negative margins were
  // raised to 0.
  sKeepColumns(image, std::min(margin, counts.m_width - kept), kept);
}

unsigned CKrelSpotCutter::mGetMaxExposureTime() { return kMaxExposureMs; }
short CKrelSpotCutter::mGetFocusTargetLevel() { return kFocusTargetLevel; }
CutterFloatPair CKrelSpotCutter::mGetViewSize() { return {kViewWidth, kViewHeight}; }

CutterIntPair CKrelSpotCutter::mGetCameraImageSize() {
  // A live camera is asked for its size; the constants stand in when none has been created.
  if (m.camera) return {int(m.camera->mGetWidth()), int(m.camera->mGetHeight())};
  return {kImageWidth, kImageHeight};
}

float CKrelSpotCutter::mGetCutVolume(int, int tip, bool include_plug) {
  if (!include_plug) return 0;
  const float r = tip == kSmallTip ? kSmallTipRadius : kTipRadius;
  // The area of a circle times the factor: about 0.000785 for tip 1 and 0.00177 for the others.
  return float(kPi) * r * r * kPlugVolumeFactor;
}

void CKrelSpotCutter::mGetMaterials(std::vector<int>& materials) {
  materials.assign(std::begin(kMaterials), std::end(kMaterials));
}

bool CKrelSpotCutter::mIsMaterialAllowed(int material) {
  return std::find(std::begin(kMaterials), std::end(kMaterials), material) != std::end(kMaterials);
}

// ---- the stage images ----

void CKrelSpotCutter::mFocus() {
  if (mIsCameraSimulated()) {
    app_commands().mAlert(ALERT_ALERT, kCutterFocusSimulatedText, "", nullptr);
    return;
  }
  // Brings the camera and light back to rest before the alert appears, so neither is left in use
  // while the user reads it.
  const auto failed = [this](const char* detail) {
    mDestroyCamera();
    mSwitchLightOffAfterFailure(kLightGel);
    app_commands().mAlert(ALERT_ERROR, kCutterFocusFailedText, detail, nullptr);
  };
  try {
    // The head is sent home and waited for before the light and the camera are used.
    mMoveToHome(true);
    mLightOn(kLightGel);
    mCreateCamera(false);
    // The camera's settings are kept just when focusing reports success; otherwise the earlier
    // ones remain in force.
    if (m.camera->mFocus(uint16_t(mGetFocusTargetLevel()), mGetMaxExposureTime())) mStoreCameraSettings();
    mDestroyCamera();
    mLightOff(kLightGel, false);
    mConfirmSettingsChange();
  } catch (const CTLException& e) {
    failed(e.text());
  } catch (const std::exception&) {
    // Exceptions of other kinds are reported without detail. Neither kind is passed on, so the
    // caller learns of the failure from the alert alone.
    failed("");
  }
}

Wsitem* CKrelSpotCutter::mAcquireCalibrationImage(const std::string& name, int kind) {
  // The kind selects the corrections: none for the raw image, flat field with background removal
  // for the other two. The flat image is also inverted, and the lens image also gets the lens
  // correction. An unknown kind returns null without taking a picture.
  CutterAcquisition how;
  how.light_option = kLightGel;
  switch (kind) {
    case kCalibrationRawImage:
      break;
    case kCalibrationFlatImage:
      how.flat_field = how.invert = how.subtract_background = true;
      break;
    case kCalibrationLensImage:
      how.flat_field = how.lens_correction = how.subtract_background = true;
      break;
    default:
      return nullptr;
  }
  return mAcquireNamedImage(name, mGetSettingsFolder(), how, 0);
}

// The option panels are not built yet: the excision tools show none.
// The option parts belong to the tool that asked for them.
CPanelComponent* CKrelSpotCutter::mNewLightOptionsComponent(CPanel* panel, int first_ident) {
  return new CKrelSpotCutterLightOptionsPanelComponent(panel, first_ident, this);
}
CPanelComponent* CKrelSpotCutter::mNewOperationOptionsComponent(CPanel* panel, int first_ident) {
  return new CKrelSpotCutterOperationOptionsPanelComponent(panel, first_ident, this);
}
CPanelComponent* CKrelSpotCutter::mNewWashOptionsComponent(CPanel* panel, int first_ident, CExcisionToolOptions*) {
  return new CKrelSpotCutterWashOptionsPanelComponent(panel, first_ident, this);
}
// Null means that this cutter offers no such part, so callers must be ready for it.
CPanelComponent* CKrelSpotCutter::mNewWashPositionComponent(CPanel*, int) { return nullptr; }
CPanelComponent* CKrelSpotCutter::mNewWellA1PositionComponent(CPanel*, int) { return nullptr; }
