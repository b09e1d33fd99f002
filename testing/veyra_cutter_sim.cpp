/*
 * Plays a cutter at the far end of a report line. Host reports are checked and sorted by channel
 * into device commands, command text and reply requests; text is cut at carriage returns into
 * lines that wait in a byte-limited queue. No thread or timer runs here: mAdvance catches the
 * state up to the clock, and the calls that take text or read the head, the buffer or the busy
 * state run it first. A motion under way makes the queue wait, while other commands take effect at
 * once. The state in m has no lock, so calls must not overlap.
 */
#include "testing/veyra_cutter_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "cutters/cutter_clock.h"

namespace veyra_sim {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr double kUsPerMinute = 60e6;
constexpr uint64_t kUsPerMs = 1000;
// A line of just one of these characters and its carriage return bypasses the queue. mImmediate
// acts on three of them and ignores the others.
constexpr const char* kImmediateCommands = "~!@*^";
constexpr char kAcknowledge = '*', kStop = '!', kHome = '^';
constexpr char kFirmware[] = "2.10 ";
// Light sensor readings per unit of halogen intensity, and of a lit UV lamp.
constexpr uint16_t kHalogenLuxPerStep = 40;
constexpr uint16_t kUvLux = 900;

// Message codes for moves past an axis' travel: above it, below it.
struct TravelCodes {
  int above, below;
};
constexpr TravelCodes kXCodes{13, 14}, kYCodes{16, 17}, kZCodes{19, 20}, kACodes{21, 22};
constexpr int kUnknownCommand = 1;
// Cutter units (cm) to stage millimetres; a head this close to a depth
// (cm) counts as there.
constexpr double kMmPerUnit = 10;
constexpr float kDepthTolerance = 1e-4f;

// The status bits an M-code sets (first) or clears (second).
struct MCodeBits {
  const char* on;
  const char* off;
  uint16_t bit;
};
// mStart compares whole lines with these codes, so a code with anything after it on its line does
// not match.
constexpr MCodeBits kMCodeBits[] = {
    {"M103", "M104", kVeyraStatusUvLamp},     {"M105", "M106", kVeyraStatusSprayValve},
    {"M107", "M108", kVeyraStatusAspirateValve}, {"M111", "M112", kVeyraStatusEjectionPin},
    {"M115", "M116", kVeyraStatusDrainPump},  {"M117", "M118", kVeyraStatusDoorLock},
};
// Accepted without effect, so that they do not raise the unknown-command message.
constexpr const char* kSilentMCodes[] = {"M200", "M201", "M202", "M203", "M204", "M205", "M206",
                                         "M207", "M208", "M209", "M210", "M211", "M212"};

// The number after a letter of a command line ("X12.5"); false when the
// letter is missing or not followed by a number.
bool word(const std::string& line, char letter, float* value) {
  std::istringstream in(line);
  std::string token;
  while (in >> token) {
    if (token.size() < 2 || token[0] != letter) continue;
    char* end = nullptr;
    const float v = std::strtof(token.c_str() + 1, &end);
    // Trailing characters spoil the word: X12.5 gives 12.5, but X12.5Y3 gives false and leaves
    // *value alone.
    if (!end || *end != '\0') return false;
    *value = v;
    return true;
  }
  return false;
}

}  // namespace

CVeyraCutterSim::CVeyraCutterSim(Config config) { m.config = std::move(config); }

// Device time in microseconds. With a clock_rate of 10, 5 ms on the cutters' clock are 50,000 us
// here, so moves and dwells end ten times sooner.
uint64_t CVeyraCutterSim::mNowUs() const {
  return cutter_now_ms() * kUsPerMs * m.config.clock_rate;
}

// ---- the line ----

void CVeyraCutterSim::mReceiveReport(const uint8_t* report, size_t length) {
  if (length != size_t(kReportBytes)) {
    ++m.malformed;
    return;
  }
  const uint8_t id = report[0], channel = report[1];
  const size_t payload = size_t(report[2]) << 8 | report[3];
  // Each id has its own payload range, 0 to 60 bytes for the short one and 61 to 255 for the long
  // one, so a short payload under the long id is malformed too. The upper limit also keeps the
  // payload inside the report.
  const bool fits = (id == kShortReportId && payload <= size_t(kShortPayloadMax)) ||
                    (id == kLongReportId && payload > size_t(kShortPayloadMax) && payload <= size_t(kPayloadMax));
  if (!fits) {
    ++m.malformed;
    return;
  }
  const uint8_t* data = report + kPayloadOffset;
  switch (channel) {
    case kChannelDevice:
      mDeviceCommand(data, payload);
      break;
    case kChannelText:
      mTakeText(data, payload);
      break;
    case kChannelReply:
      // Counted before mReply looks at the faults, so a request that goes unanswered still counts.
      ++m.reply_requests;
      mReply();
      break;
    default:
      ++m.malformed;
  }
}

// The caller's buffer must have room for kReportBytes, as the whole report is copied.
bool CVeyraCutterSim::mTakeReport(uint8_t* report) {
  if (m.input.empty()) return false;
  std::memcpy(report, m.input.front().data(), kReportBytes);
  m.input.pop_front();
  return true;
}

void CVeyraCutterSim::mReply() {
  if (m.faults.no_reply) return;
  std::vector<uint8_t> report(kReportBytes, 0);
  report[0] = kInputReportId;
  uint8_t* reply = report.data() + kReplyOffset;
  switch (m.pending) {
    case State::kMemoryReply:
      std::memcpy(reply, m.pending_bytes, kVeyraReplyBytes);
      // Memory bytes go out once; the request after that gets a status page again.
      m.pending = State::kNoReply;
      break;
    case State::kPieceReply:
      // With piece_not_ready at 2, two requests get only this marker in the last reply byte and
      // the third gets the piece. The piece then stays pending, so the host can ask for it again.
      if (m.faults.setup_never_ready || m.piece_not_ready > 0) {
        --m.piece_not_ready;
        reply[kVeyraReplyBytes - 1] = kVeyraPieceNotReady;
      } else {
        std::memcpy(reply, m.pending_bytes, kVeyraReplyBytes);
      }
      break;
    case State::kNoReply:
      if (!m.faults.zero_page) mStatusPage(reply);
      break;
  }
  m.input.push_back(std::move(report));
}

// A command that is too short or names no valid piece is dropped, and a reply already pending
// stays as it was.
void CVeyraCutterSim::mDeviceCommand(const uint8_t* payload, size_t length) {
  if (length == 0) return;
  switch (payload[0]) {
    case kReadMemory: {
      if (length < 4) break;
      const size_t address = size_t(payload[1]) << 8 | payload[2];
      // The count is cut at the end of memory as well as at the reply size: a read at 0xFFFE
      // copies at most 2 bytes, and the rest of the reply stays zero.
      const size_t count = std::min<size_t>({payload[3], size_t(kVeyraReplyBytes), kMemoryBytes - address});
      std::memset(m.pending_bytes, 0, sizeof m.pending_bytes);
      std::memcpy(m.pending_bytes, m.memory.data() + address, count);
      m.pending = State::kMemoryReply;
      break;
    }
    case kPreparePiece:
      if (length < 2 || payload[1] >= kVeyraSetupPieces) break;
      ++m.piece_asks;
      std::memset(m.pending_bytes, 0, sizeof m.pending_bytes);
      // Copied now, so a setup block stored later does not change what this ask returns.
      std::memcpy(m.pending_bytes, m.setup_block + payload[1] * kVeyraSetupPieceBytes, kVeyraSetupPieceBytes);
      m.pending = State::kPieceReply;
      m.piece_not_ready = m.config.piece_not_ready_replies;
      break;
    case kPieceReceived:
      m.pending = State::kNoReply;
      break;
    case kStoreBlock:
      // The command byte, the padding, the block and one closing byte must add up exactly, or the
      // old block stays. The closing byte is not examined.
      if (length == size_t(1 + kStoreBlockPadding + kVeyraSetupBlockBytes + 1))
        std::memcpy(m.setup_block, payload + 1 + kStoreBlockPadding, kVeyraSetupBlockBytes);
      break;
    default:
      break;
  }
}

void CVeyraCutterSim::mTakeText(const uint8_t* text, size_t length) {
  m.text_reports.emplace_back(reinterpret_cast<const char*>(text), length);
  // Lines that have started by now give back their bytes first, so the overflow check below works
  // with the space free at this moment.
  mAdvance();
  for (size_t i = 0; i < length; ++i) {
    const char c = char(text[i]);
    // A line may be spread over several reports; its beginning waits here until the carriage
    // return arrives.
    m.partial_line += c;
    if (c != kCarriageReturn) continue;
    std::string line = std::exchange(m.partial_line, {});
    // Recorded before the buffer check, so lines that are then lost are listed too.
    m.received.push_back(line.substr(0, line.size() - 1));
    if (line.size() == 2 && std::strchr(kImmediateCommands, line[0])) {
      mImmediate(line[0]);
    } else if (m.buffered + int(line.size()) > m.config.input_buffer_bytes) {
      // A line that does not fit is lost whole. With 2040 of 2048 bytes in use, a line of 9 bytes
      // is dropped and one of 8 is kept, carriage returns included.
      m.overflow_bytes += int(line.size());
    } else {
      m.buffered += int(line.size());
      m.queue.push_back(std::move(line));
    }
  }
  mAdvance();
}

// ---- execution ----

CVeyraCutterSim::Axes CVeyraCutterSim::mCurrent(uint64_t now) const {
  const Motion& mo = m.motion;
  if (!mo.active) return m.position;
  // Equal start and end times, as in a move without a feed rate, would divide by zero below.
  if (now >= mo.end_us || mo.end_us == mo.start_us) return mo.to;
  // A move from X 0 to X 10 that lasts 1,000,000 us stands at X 2.5 after 250,000 us.
  const float t = float(double(now - mo.start_us) / double(mo.end_us - mo.start_us));
  auto mix = [t](float a, float b) { return a + (b - a) * t; };
  return {mix(mo.from.x, mo.to.x), mix(mo.from.y, mo.to.y), mix(mo.from.z, mo.to.z), mix(mo.from.a, mo.to.a)};
}

// Works on until something must wait: a motion not yet over, an empty queue or a hold. A command
// that starts no motion goes straight round the loop, so one call can run several lines.
void CVeyraCutterSim::mAdvance() {
  const uint64_t now = mNowUs();
  for (;;) {
    if (m.motion.active) {
      if (now < m.motion.end_us) return;
      // The pucks are updated once, from the motion's two end points, and not along the way.
      mMovePucks(m.motion.from, m.motion.to);
      m.position = m.motion.to;
      m.motion.active = false;
      if (m.queue.empty() || mHeld()) return;
      // The next command starts when this one ended.
      std::string line = std::move(m.queue.front());
      m.queue.pop_front();
      // A line gives back its buffer bytes when it starts, not when its move ends.
      m.buffered -= int(line.size());
      mStart(line, m.motion.end_us);
    } else {
      if (m.queue.empty() || mHeld()) return;
      std::string line = std::move(m.queue.front());
      m.queue.pop_front();
      m.buffered -= int(line.size());
      mStart(line, now);
    }
  }
}

void CVeyraCutterSim::mHoldAfterDeposits(DepositHold hold) {
  m.hold = std::move(hold);
  m.hold_told = false;
}

// A dispense is listed when its move starts, but mHeld is asked only between motions, so the
// deposit that reaches the limit is completed before the head stops.
int CVeyraCutterSim::mDeposits() const {
  return int(std::count_if(m.dispenses.begin(), m.dispenses.end(), [this](const Dispense& d) {
    return std::fabs(d.z - m.hold.eject_z) < kDepthTolerance;
  }));
}

bool CVeyraCutterSim::mHeld() {
  DepositHold& h = m.hold;
  if (h.deposits < 0 || mDeposits() < h.deposits) return false;
  if (h.released && h.released()) {
    // A negative count switches the hold off until mHoldAfterDeposits sets another.
    h.deposits = -1;
    return false;
  }
  if (!m.hold_told && h.held) h.held();
  m.hold_told = true;
  return true;
}

void CVeyraCutterSim::mAttachScene(gvtest::CutterScene* scene, const PuckContact& contact) {
  m.scene = scene;
  m.contact = contact;
}

void CVeyraCutterSim::mMovePucks(const Axes& from, const Axes& to) {
  if (!m.scene) return;
  const PuckContact& c = m.contact;
  auto stage_x = [](float x) { return double(x) * kMmPerUnit; };
  // The y axis is turned over: with a stage top of 306 mm, a cutter y of 10 cm is 306 - 100 = 206
  // mm.
  auto stage_y = [&c](float y) { return c.stage_top_mm - double(y) * kMmPerUnit; };
  // Z grows downwards. Dragging needs both ends of the motion at drag depth, while pressing needs
  // a descent that ends at placement depth.
  const bool dragging = from.z >= c.drag_z - kDepthTolerance && to.z >= c.drag_z - kDepthTolerance;
  const bool pressing = to.z >= c.press_z - kDepthTolerance && to.z > from.z;
  for (gvtest::SceneObject& puck : m.scene->objects) {
    if (puck.kind != gvtest::SceneObjectKind::Puck) continue;
    const double well_radius = (puck.well_mm > 0 ? puck.well_mm : c.well_diameter_mm) / 2;
    const bool in_well_before =
        std::hypot(stage_x(from.x) - puck.x_mm, stage_y(from.y) - puck.y_mm) <= well_radius;
    if (dragging && in_well_before && (from.x != to.x || from.y != to.y)) {
      puck.x_mm += stage_x(to.x) - stage_x(from.x);
      puck.y_mm += stage_y(to.y) - stage_y(from.y);
      ++m.puck_drags;
    }
    // Tested again because a drag may just have moved the puck.
    const bool in_well_after = std::hypot(stage_x(to.x) - puck.x_mm, stage_y(to.y) - puck.y_mm) <= well_radius;
    if (pressing && in_well_after) {
      puck.x_mm = stage_x(to.x);
      puck.y_mm = stage_y(to.y);
    }
  }
}

// The four axes count as one vector, plunger included, so they start and end together. A distance
// of 10 at 600 per minute takes 10 / 600 * 60e6 = 1,000,000 us. A feed rate of zero or less gives
// a move without duration.
void CVeyraCutterSim::mMove(const Axes& to, float feed_rate, uint64_t now) {
  const float distance = std::sqrt((to.x - m.position.x) * (to.x - m.position.x) +
                                   (to.y - m.position.y) * (to.y - m.position.y) +
                                   (to.z - m.position.z) * (to.z - m.position.z) +
                                   (to.a - m.position.a) * (to.a - m.position.a));
  const double us = feed_rate > 0 ? double(distance) / double(feed_rate) * kUsPerMinute : 0;
  m.motion = {m.position, to, now, now + uint64_t(us), true};
}

// Expects the line with its carriage return. The start time may lie in the past, when the line
// follows a move that ended between two calls of mAdvance.
void CVeyraCutterSim::mStart(const std::string& line_cr, uint64_t now) {
  const std::string line = line_cr.substr(0, line_cr.size() - 1);
  float value = 0;
  if (line.rfind("G1", 0) == 0) {
    Axes to = m.position;
    struct Axis {
      char letter;
      float* target;
      float current, travel;
      TravelCodes codes;
    } axes[] = {{'X', &to.x, m.position.x, m.config.x_travel, kXCodes},
                {'Y', &to.y, m.position.y, m.config.y_travel, kYCodes},
                {'Z', &to.z, m.position.z, m.config.z_travel, kZCodes},
                {'A', &to.a, m.position.a, m.config.a_travel, kACodes}};
    for (Axis& axis : axes) {
      if (!word(line, axis.letter, &value)) continue;
      // In relative mode at X 30, a word X12.5 gives 42.5, past a travel of 40, and raises code
      // 13. The early return drops the whole line, so axes already checked do not move either. The
      // small margin absorbs float rounding at the limits.
      const float target = m.relative ? axis.current + value : value;
      if (target > axis.travel + 1e-4f) return mRaise(axis.codes.above, false);
      if (target < -1e-4f) return mRaise(axis.codes.below, false);
      *axis.target = target;
    }
    if (to.a < m.position.a)
      m.dispenses.push_back({m.position.x, m.position.y, m.position.z, m.position.a, to.a});
    return mMove(to, m.feed_rate, now);
  }
  if (line == "G90" || line == "G91") {
    m.relative = line == "G91";
    return;
  }
  if (line == "G21" || line == "G20") {
    m.inch = line == "G20";
    return;
  }
  if (line.rfind("G4", 0) == 0 && word(line, 'P', &value)) {
    // A dwell is a motion that goes nowhere: P500 keeps the queue waiting for 500,000 us. With
    // equal end points mMovePucks leaves the pucks alone.
    m.motion = {m.position, m.position, now, now + uint64_t(double(value) * 1000.0), true};
    return;
  }
  if (line.size() > 1 && line[0] == 'F' && word(line, 'F', &value)) {
    m.feed_rate = value;
    return;
  }
  if (line.size() > 1 && line[0] == 'S' && word(line, 'S', &value)) {
    m.halogen = int(value);
    return;
  }
  for (const MCodeBits& code : kMCodeBits) {
    if (line == code.on) {
      m.devices |= code.bit;
      return;
    }
    if (line == code.off) {
      m.devices &= uint16_t(~code.bit);
      return;
    }
  }
  if (std::find(std::begin(kSilentMCodes), std::end(kSilentMCodes), line) != std::end(kSilentMCodes)) return;
  mRaise(kUnknownCommand, false);
}

void CVeyraCutterSim::mImmediate(char command) {
  switch (command) {
    case kAcknowledge:
      if (!m.message_persists) m.message = 0;
      break;
    case kStop:
      // The point reached must be read while the motion is still active; afterwards mCurrent would
      // return the place where the motion began.
      m.position = mCurrent(mNowUs());
      m.motion.active = false;
      m.queue.clear();
      m.buffered = 0;
      break;
    case kHome:
      m.position = mCurrent(mNowUs());
      m.queue.clear();
      m.buffered = 0;
      m.relative = false;
      // Homing replaces the motion under way and runs from the point reached to zero on all four
      // axes. Lines that arrive after it wait until it ends.
      mMove({}, m.config.home_feed_rate, mNowUs());
      break;
    default:
      break;
  }
}

// There is room for one message, so a new code replaces the one before.
void CVeyraCutterSim::mRaise(int code, bool persists) {
  m.message = code;
  m.message_persists = persists;
}

// ---- state ----

float CVeyraCutterSim::mX() {
  mAdvance();
  return mCurrent(mNowUs()).x;
}
float CVeyraCutterSim::mY() {
  mAdvance();
  return mCurrent(mNowUs()).y;
}
float CVeyraCutterSim::mZ() {
  mAdvance();
  return mCurrent(mNowUs()).z;
}
float CVeyraCutterSim::mA() {
  mAdvance();
  return mCurrent(mNowUs()).a;
}

uint16_t CVeyraCutterSim::mFreeBytes() {
  mAdvance();
  // Under this fault the whole buffer is reported free, whatever is queued.
  if (m.faults.busy_forever) return uint16_t(m.config.input_buffer_bytes);
  return uint16_t(m.config.input_buffer_bytes - m.buffered);
}

bool CVeyraCutterSim::mBusy() {
  mAdvance();
  return m.faults.busy_forever || m.motion.active || !m.queue.empty();
}

uint16_t CVeyraCutterSim::mStatusBits() {
  uint16_t bits = m.devices | kVeyraStatusCentimetres;
  if (mBusy()) bits |= kVeyraStatusBusy;
  if (m.ready) bits |= kVeyraStatusReady;
  if (!m.relative) bits |= kVeyraStatusAbsolute;
  if (m.halogen > 0) bits |= kVeyraStatusHalogen;
  return bits;
}

void CVeyraCutterSim::mStatusPage(uint8_t* page) {
  mAdvance();
  const Axes now = mCurrent(mNowUs());
  VeyraStatusPage p;
  // Only the page carries the offset; mX and the motions keep the true place.
  p.x = now.x + m.faults.reported_x_offset;
  p.y = now.y;
  p.z = now.z;
  p.a = now.a;
  p.free_bytes = mFreeBytes();
  p.message = int16_t(m.message);
  p.status = mStatusBits();
  // An intensity of 10 reads as 400, and a negative one as 0.
  p.halogen_lux = uint16_t(std::max(0, m.halogen) * kHalogenLuxPerStep);
  p.uv_lux = (m.devices & kVeyraStatusUvLamp) ? kUvLux : 0;
  p.switches = m.switches;
  std::memcpy(p.firmware, kFirmware, kVeyraFirmwareChars);
  veyra_encode_status_page(p, page);
}

}  // namespace veyra_sim
