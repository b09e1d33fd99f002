// The second cutter model as a device: it takes the host's 320-byte output
// reports and answers reply requests with input reports, like the cutter
// on its USB HID line. It keeps the status page (free input bytes, busy and
// ready bits, doors, tray, bottles, rinse station, lamp sensors, the head
// switch), queues command lines in an input buffer of a given size and runs
// them with a motion model at the commanded feed rates, stores the setup
// block (answering "U" while a piece is not ready), serves memory reads and
// has a serial number. Its time is the cutters' clock (cutter_now_ms), so
// that on the headless window layer's clock a test's waits and the
// device's moves pass together without taking real time. It knows nothing
// of how reports travel: a test hands them over in process, a transport
// carries them for a program.
//
// Pucks (calibration targets with a well in their middle) lie on a stage
// scene it is given (testing/cutter_scene.h, stage millimetres with y up):
// a head lowered into a puck's well to the drag height carries the puck
// along on its moves, and one pressed in to the placement height centres
// the puck under itself.
//
// Faults it can be told to show: no answer to reply requests, pages of
// zeros, a message code (once or coming back after every acknowledgement),
// a busy bit that never clears, setup pieces that are never ready, a head
// that reports itself off where it was sent. It can also be held after a
// number of deposits until it is let go, so that a test can end its host
// between two cuts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "cutters/veyra_setup_block.h"
#include "testing/cutter_scene.h"
#include "cutters/veyra_status_page.h"

namespace veyra_sim {

constexpr int kReportBytes = 320;
// Output reports: id, channel, big-endian payload length, payload.
constexpr uint8_t kShortReportId = 1, kLongReportId = 5, kInputReportId = 2;
constexpr int kShortPayloadMax = 60, kPayloadMax = 255, kPayloadOffset = 4, kReplyOffset = 2;
enum : uint8_t { kChannelDevice = 0, kChannelText = 1, kChannelReply = 2 };
// Device commands.
enum : uint8_t { kReadMemory = 2, kPieceReceived = 0xF6, kPreparePiece = 0xF7, kStoreBlock = 0xF8 };
constexpr int kStoreBlockPadding = 8;
constexpr int kMemoryBytes = 0x10000;

struct Faults {
  bool no_reply = false;        // reply requests go unanswered
  bool zero_page = false;       // status pages of zeros
  bool busy_forever = false;    // the busy bit never clears, the free count never grows
  bool setup_never_ready = false;
  // Added to the head's X on the status page (cm): a head that slipped.
  float reported_x_offset = 0;
};

struct Config {
  uint16_t input_buffer_bytes = 2048;
  // Travel in cutter units (cm).
  float x_travel = 40.0f, y_travel = 31.0f, z_travel = 4.0f, a_travel = 1.422f;
  float home_feed_rate = 1200.0f;  // cm/min
  std::string serial = "VY00123";
  // Replies that answer "U" before a setup piece is ready.
  int piece_not_ready_replies = 2;
  // How many times faster than the cutters' clock the device's own time
  // runs: above 1 on a real clock (an X server's tests), where moves and
  // dwells at their true speed would take minutes.
  uint32_t clock_rate = 1;
};

// The travel of the second model's stage: 590 x 306 mm.
inline Config stage_travel_config() {
  Config config;
  config.x_travel = 59;
  config.y_travel = 30.6f;
  return config;
}

// A head that stops once it has made a number of deposits (dispenses at the
// eject height): the commands queued after them wait, the busy bit set and
// the free count kept, until `released` says so; `held` is told once when
// the hold begins. After the release the head runs on and is not held
// again.
struct DepositHold {
  int deposits = -1;  // negative: no hold
  float eject_z = 0;  // cutter units
  std::function<bool()> released;
  std::function<void()> held;
};

// How the head meets the pucks: depths in cutter units (cm, counting down
// from the top of travel), the well's diameter in mm of a puck that has
// none in the scene, and the stage top in mm (the stage's y is up, the
// cutter's down).
struct PuckContact {
  float drag_z = 0, press_z = 0;
  double well_diameter_mm = 2;
  double stage_top_mm = 306;
};

class CVeyraCutterSim {
 public:
  explicit CVeyraCutterSim(Config config = {});

  // ---- the line ----
  // One output report of the host.
  void mReceiveReport(const uint8_t* report, size_t length);
  // The next input report; false when none waits.
  bool mTakeReport(uint8_t* report);

  // ---- what it was sent ----
  // Every command line and immediate command, in order, without its
  // carriage return.
  const std::vector<std::string>& mReceivedLines() const { return m.received; }
  // The command text of each report, as it came.
  const std::vector<std::string>& mTextReports() const { return m.text_reports; }
  // Command bytes that found the input buffer full and were lost.
  int mOverflowBytes() const { return m.overflow_bytes; }
  // Reports with a wrong id, an id that does not fit the length, or a
  // length past the limit.
  int mMalformedReports() const { return m.malformed; }
  int mReplyRequests() const { return m.reply_requests; }
  int mPieceAsks() const { return m.piece_asks; }

  // ---- the device's state ----
  Faults& mFaults() { return m.faults; }
  // A message code on the pages until the host acknowledges it; a
  // persisting one comes back after every acknowledgement.
  void mRaise(int code, bool persists);
  void mSetReady(bool ready) { m.ready = ready; }
  uint16_t& mSwitches() { return m.switches; }
  uint8_t* mMemory() { return m.memory.data(); }
  uint8_t* mSetupBlock() { return m.setup_block; }
  const std::string& mSerialNumber() const { return m.config.serial; }
  // The head in cutter units, now.
  float mX();
  float mY();
  float mZ();
  float mA();
  uint16_t mFreeBytes();
  bool mBusy();
  int mHalogen() const { return m.halogen; }
  uint16_t mStatusBits();
  void mStatusPage(uint8_t* page);

  void mHoldAfterDeposits(DepositHold hold);
  // The dispenses made so far at the eject height of the hold.
  int mDeposits() const;

  // ---- the pucks on the stage ----
  // The scene whose pucks the head moves (not owned; null: none).
  void mAttachScene(gvtest::CutterScene* scene, const PuckContact& contact);
  // Moves that carried a puck along.
  int mPuckDrags() const { return m.puck_drags; }
  // Every move that drove the syringe's plunger towards empty (liquid out
  // of the tip), with where the head stood when it began (cutter units).
  struct Dispense {
    float x = 0, y = 0, z = 0, a_from = 0, a_to = 0;
  };
  const std::vector<Dispense>& mDispenses() const { return m.dispenses; }

 private:
  struct Axes {
    float x = 0, y = 0, z = 0, a = 0;
  };
  struct Motion {
    Axes from, to;
    uint64_t start_us = 0, end_us = 0;
    bool active = false;
  };

  uint64_t mNowUs() const;
  void mAdvance();
  Axes mCurrent(uint64_t now) const;
  void mStart(const std::string& line, uint64_t now);
  void mMove(const Axes& to, float feed_rate, uint64_t now);
  void mImmediate(char command);
  void mTakeText(const uint8_t* text, size_t length);
  void mDeviceCommand(const uint8_t* payload, size_t length);
  void mReply();
  void mMovePucks(const Axes& from, const Axes& to);
  // Whether the next queued command must wait for the hold's release.
  bool mHeld();

  struct State {
    Config config;
    Faults faults;
    std::vector<std::string> received, text_reports;
    std::string partial_line;
    std::deque<std::string> queue;
    int buffered = 0;
    int overflow_bytes = 0, malformed = 0, reply_requests = 0, piece_asks = 0;
    Motion motion;
    Axes position;
    float feed_rate = 600.0f;
    bool relative = false, inch = false;
    int message = 0;
    bool message_persists = false;
    bool ready = true;
    uint16_t switches = kVeyraSwitchNotPaused | kVeyraSwitchBottleDoorClosed | kVeyraSwitchWasteAcceptable |
                        kVeyraSwitchRinseEmpty | kVeyraSwitchGelHead;
    uint16_t devices = 0;  // the status bits of valves, pumps, pin, lamps
    int halogen = 0;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kMemoryBytes, 0);
    uint8_t setup_block[kVeyraSetupBlockBytes] = {};
    // The reply of the last device command: none, memory bytes (once) or a
    // setup piece (until received).
    enum { kNoReply, kMemoryReply, kPieceReply } pending = kNoReply;
    uint8_t pending_bytes[kVeyraReplyBytes] = {};
    int piece_not_ready = 0;
    std::deque<std::vector<uint8_t>> input;
    gvtest::CutterScene* scene = nullptr;
    PuckContact contact;
    int puck_drags = 0;
    std::vector<Dispense> dispenses;
    DepositHold hold;
    bool hold_told = false;
  } m;
};

}  // namespace veyra_sim
