// The second model's command layer against the simulated cutter: what the
// cutter receives for each command (conversions, clamps, the feed-rate
// cache, pieces of a batch, lines the port refuses), its message codes with
// what the user is shown and what is sent back, recovery from a fatal code
// (once, however long the fault lasts), flow control on a small input
// buffer, waits that end on an empty buffer or fail without progress, the
// pause at the cutter, and a cutter that only exists in simulation.
#include "cutters/veyra_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/veyra_status_page.h"
#include "foundation/exceptions.h"
#include "testing/thrown_text.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_link_fixture.h"
#include "testing/veyra_sim_port.h"

namespace veyra_sim {
namespace {

using Lines = std::vector<std::string>;

// Stands in the thrown column for an action that ends normally, so it has to equal what
// thrown_text returns then. Tests that branch on it wrap it in std::string, because comparing two
// const char pointers would compare addresses and not text.
constexpr const char* kNothingThrown = "(nothing thrown)";

// A command line of the given length with its carriage return.
std::string line_of(size_t length) { return std::string(length - 1, 'G') + "\r"; }

// One row of the table: prepare puts the simulated cutter in a state, action drives the link, and
// the remaining fields are the expected result. Entries in sent carry no carriage return and leave
// out the acknowledgement that attaching sends; alerts are written as title, a bar, then text.
struct SentCase {
  const char* name;
  std::function<void(CVeyraCutterSim&)> prepare;
  std::function<void(CVeyraCommandLink&)> action;
  Lines sent;
  const char* thrown;
  std::vector<std::string> alerts;
};

// Takes the fixture's default configuration, whose input buffer is large enough to pass for an
// idle cutter's; VeyraSmallBuffer further down is the variant with a tight one.
class VeyraSent : public VeyraLinkFixture {};

TEST_F(VeyraSent, EachCommandReachesTheCutterAsItsLines) {
  // Feed rates go out in centimetres per minute while callers give millimetres per second, hence
  // the factor 6: 50 mm/s is 3000 mm/min, or 300 cm/min, sent as F300.000.
  const float normal_feed = 50 * 6;
  char normal[32];
  std::snprintf(normal, sizeof normal, "F%.3f", double(normal_feed));
  // Lengths are divided by ten on their way to the cutter and y is turned over: stage point (100,
  // 50) becomes X 100 * 0.1 = 10.000 and Y (306 - 50) * 0.1 = 25.600. Clamping comes before the
  // conversion, so Z 55 is cut to 40 and sent as 4.000.
  const std::vector<SentCase> cases = {
      {"a code past the table uses its last row, with that row's code",
       [](CVeyraCutterSim& s) { s.mRaise(31, false); },
       [](CVeyraCommandLink& l) { l.mPollMessages(false); },
       {"*"}, kNothingThrown, {"Cutter Illegal Command Error|(25) Unknown error code from cutter"}},
      {"thrown, the same row gives the exception its detail",
       [](CVeyraCutterSim& s) { s.mRaise(31, false); },
       [](CVeyraCommandLink& l) { l.mPollMessages(true); },
       {"*"}, "(25) Unknown error code from cutter", {}},
      {"code 0 is no message", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) { l.mPollMessages(true); }, {}, kNothingThrown, {}},
      {"a negative code is no message", [](CVeyraCutterSim& s) { s.mRaise(-7, false); },
       [](CVeyraCommandLink& l) { l.mPollMessages(false); }, {}, kNothingThrown, {}},
      {"a warning is shown and the run goes on", [](CVeyraCutterSim& s) { s.mRaise(10, false); },
       [](CVeyraCommandLink& l) { l.mPollMessages(true); },
       {"*"}, kNothingThrown, {"Cutter Warning|(10) The halogen lamp light sensor is not working"}},
      {"a 300-byte line goes to the port whole and is refused", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) { l.mWriteText(line_of(300)); }, {}, "Unable to write to spot cutter.", {}},
      {"a 300-byte command is refused the same way", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) { l.mSendCommand(line_of(300)); }, {}, "Unable to write to spot cutter.", {}},
      {"in a batch the same feed rate is sent once", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) {
         // 10 mm/s gives F60.000 and 20 gives F120.000. The middle call matches the cached rate
         // and adds no line to the batch.
         l.mBeginBatch();
         l.mSetFeedRate(10);
         l.mSetFeedRate(10);
         l.mSetFeedRate(20);
         l.mEndBatch();
       },
       {"F60.000", "F120.000"}, kNothingThrown, {}},
      {"outside a batch every feed rate is sent", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) {
         // The second rate equals the cached one and still goes out: the cache suppresses lines
         // inside a batch, not here.
         l.mSetFeedRate(10);
         l.mSetFeedRate(10);
       },
       {"F60.000", "F60.000"}, kNothingThrown, {}},
      {"Z is clamped to its 40 mm travel", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) { l.mSetZ(55); }, {normal, "G1 Z4.000"}, kNothingThrown, {}},
      {"the syringe is clamped at 0", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) { l.mSetA(-3, 10); }, {"F60.000", "G1 A0.000"}, kNothingThrown, {}},
      {"a stage point goes in centimetres, y down from the stage top", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) { l.mMoveXYAtSpeed({100, 50}, 10, false); },
       {"F60.000", "G1 X10.000 Y25.600"}, kNothingThrown, {}},
      {"in a batch an unchanged Z is not sent again", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) {
         // Four calls at 10 mm/s share a single F line. The second Z equals the cached 12, and a
         // syringe shift of 0 leaves its position where the shift of 2 put it, so neither adds a
         // move.
         l.mBeginBatch();
         l.mSetZAtSpeed(12, 10);
         l.mSetZAtSpeed(12, 10);
         l.mShiftA(2, 10);
         l.mShiftA(0, 10);
         l.mEndBatch();
       },
       {"F60.000", "G1 Z1.200", "G1 A0.100"}, kNothingThrown, {}},
      {"device states 0 and 2 choose the first code", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) {
         // Even states pick the first code of a device's pair and odd ones the second, so state 3
         // on the door lock acts like state 1. The last two calls use indexes just outside the
         // device table, which are ignored without an exception.
         l.mSendMCode(kVeyraEjectionPin, 2);
         l.mSendMCode(kVeyraEjectionPin, 1);
         l.mSendMCode(kVeyraUvLamp, 0);
         l.mSendMCode(kVeyraDoorLock, 3);
         l.mSendMCode(kVeyraDeviceCount, 0);
         l.mSendMCode(-1, 0);
       },
       {"M111", "M112", "M103", "M118"}, kNothingThrown, {}},
      {"immediate commands outside the table send nothing", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) {
         // The count itself is one past the last valid index, so this and -1 probe both ends of
         // the table before a valid command shows that the link still sends.
         l.mSendImmediate(kVeyraImmediateCount);
         l.mSendImmediate(-1);
         l.mSendImmediate(kVeyraImmediateStop);
       },
       {"!"}, kNothingThrown, {}},
      {"a move past the cutter's travel ends the wait with its code", [](CVeyraCutterSim&) {},
       [](CVeyraCommandLink& l) { l.mMoveXYAtSpeed({500, 50}, 10, true); },
       {"F60.000", "G1 X50.000 Y25.600", "*"}, "(13) Current x move will exceed maximum travel", {}},
  };
  // A new cutter and link for each row keep cached positions, feed rates and raised codes from
  // leaking into the next one. The alert recorder belongs to the fixture and outlives the rows, so
  // it has to be emptied by hand.
  for (const SentCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLink cutter;
    alerts_.alerts.clear();
    // The link is already attached here, so a code raised now is met by the action under test and
    // not by the attaching.
    c.prepare(cutter.sim);
    EXPECT_EQ(thrown_text([&] { c.action(cutter.link); }), c.thrown);
    EXPECT_EQ(cutter.sent(), c.sent);
    EXPECT_EQ(alerts_.alerts, c.alerts);
    EXPECT_EQ(cutter.sim.mMalformedReports(), 0);
  }
}

// Lines are gathered into a piece while the total stays below 250 bytes, and a line is not split.
// 125 + 124 = 249 still fits in one piece, whereas 125 + 125 = 250 is one byte too many and goes
// as two.
TEST_F(VeyraSent, ABatchGoesInPiecesOfWholeLinesBelow250Bytes) {
  attach();
  const struct {
    std::vector<size_t> lines, pieces;
  } cases[] = {
      {{100, 100, 100}, {200, 100}},
      {{249}, {249}},
      {{125, 124, 10}, {249, 10}},
      {{125, 125}, {125, 125}},
  };
  for (const auto& c : cases) {
    // The link and simulator are shared by these cases, so the starting report is moved past what
    // earlier cases sent; otherwise report_sizes would count their pieces again.
    first_report_ = sim_.mTextReports().size();
    std::string text;
    for (size_t length : c.lines) text += line_of(length);
    link_.mWriteText(text);
    EXPECT_EQ(report_sizes(), c.pieces);
  }
}

// A line that already ends in a carriage return doesn't get a second one, so both G codes measure
// 4 bytes. An empty command is not dropped: it goes out as a lone carriage return of 1 byte.
TEST_F(VeyraSent, ALineTakesTheCarriageReturnItLacks) {
  attach();
  link_.mSendCommand("G90");
  link_.mSendCommand("G21\r");
  link_.mSendCommand("");
  EXPECT_EQ(report_sizes(), (std::vector<size_t>{4, 4, 1}));
  // The host's log also shows the acknowledgement sent while attaching, which report_sizes leaves
  // out; that is why it holds one entry more than the sizes above.
  EXPECT_EQ(host_.log, (Lines{"imm: *\r", "cmd: G90\r", "cmd: G21\r", "cmd: \r"}));
}

// Discarding also has to leave batch mode. If it only emptied the text, the halogen command that
// follows would be held back and neither check below would pass.
TEST_F(VeyraSent, ADiscardedBatchSendsNothing) {
  attach();
  link_.mBeginBatch();
  link_.mSetZ(10);
  link_.mDiscardBatch();
  link_.mSetHalogen(100);
  EXPECT_EQ(sent(), (Lines{"S100"}));
  EXPECT_EQ(sim_.mHalogen(), 100);
}

TEST_F(VeyraSent, TheHeadEndsWhereTheMovesSentIt) {
  attach();
  // Expected end point: X 120 * 0.1 = 12.0 and Y (306 - 80) * 0.1 = 22.6, both in centimetres.
  // Reading the head position back has to undo the scaling and the turned y axis to give (120, 80)
  // again.
  link_.mMoveXYAtSpeed({120, 80}, 100, true);
  link_.mSetZ(25);
  // The Z move is sent without waiting for it, so the simulator's position may be compared only
  // after this wait.
  link_.mWaitUntilDone(-1, false);
  EXPECT_NEAR(sim_.mX(), 12.0, 1e-4);
  EXPECT_NEAR(sim_.mY(), (306 - 80) * 0.1, 1e-4);
  EXPECT_NEAR(sim_.mZ(), 2.5, 1e-4);
  const CRealPoint head = link_.mReadHeadPosition();
  EXPECT_NEAR(head.m_x, 120, 1e-3);
  EXPECT_NEAR(head.m_y, 80, 1e-3);
}

TEST_F(VeyraSent, InitialisingHomesAndForgetsTheCaches) {
  attach();
  // Fills the Z and feed-rate caches first, so that finding -1 in them afterwards proves that
  // initialising cleared them.
  link_.mSetZ(10);
  link_.mSetFeedRate(10);
  link_.mInitialize(false);
  EXPECT_EQ(host_.homes, 1);
  EXPECT_EQ(sent(), (Lines{"F300.000", "G1 Z1.000", "F60.000", "^", "G90", "G21"}));
  EXPECT_EQ(host_.panels, (Lines{std::string("open: ") + kVeyraInitializingText, "close"}));
  // -1 lies outside the valid range of rates and positions, so it can't match a requested value
  // and a later command won't be skipped as unchanged. Homing invalidates what the link believed
  // about the head, which is why the position counts as unknown too.
  EXPECT_EQ(link_.mCachedFeedRate(), -1.0f);
  EXPECT_EQ(link_.mCachedZ(), -1.0f);
  EXPECT_EQ(link_.mCachedA(), -1.0f);
  EXPECT_FALSE(link_.mIsPositionKnown());
  EXPECT_FALSE(sim_.mBusy());
}

// ---- faults ----

struct FaultCase {
  const char* name;
  // Applied to a cutter that is already attached, so the fault first shows when the action talks
  // to it.
  std::function<void(CVeyraCutterSim&)> prepare;
  std::function<void(CVeyraCommandLink&)> action;
  const char* thrown;
  Lines sent;
  // Progress panels in the order the host saw them: an entry with the text for each opening and a
  // plain one for each closing, so that nesting and missing closes show up.
  Lines panels;
};

// Communication faults and illegal commands end in an exception at once, whereas a fatal code
// first runs the recovery and then still throws its own detail, so the caller learns that the
// command was not carried out.
TEST_F(VeyraSent, FaultsOfTheCutterEndWithWhatTheUserIsTold) {
  const std::string recovering = std::string("open: ") + kVeyraRecoveringText;
  const std::string initializing = std::string("open: ") + kVeyraInitializingText;
  // Order matters here: the cutter is acknowledged and stopped, the head goes up to Z 0 before it
  // travels to the X and Y origin, and homing and the mode codes come last. No feed rate is sent
  // along the way.
  const Lines recovery = {"*", "!", "G1 Z0.000", "*", "!", "G1 X0.000 Y0.000", "^", "G90", "G21"};
  Lines fatal_once = recovery;
  fatal_once.push_back("*");
  // The fault met again while homing: acknowledged, and the rest not sent.
  Lines fatal_twice(recovery.begin(), recovery.begin() + 7);
  // Keeps the first seven recovery lines, up to and including the homing command. The code met
  // there is acknowledged and ends the sequence, so the two mode codes are absent and no second
  // recovery starts.
  fatal_twice.push_back("*");
  const std::vector<FaultCase> cases = {
      {"no status page", [](CVeyraCutterSim& s) { s.mFaults().no_reply = true; },
       [](CVeyraCommandLink& l) { l.mPollMessages(true); }, "Unable to read status page.", {}, {}},
      {"a page of zeros", [](CVeyraCutterSim& s) { s.mFaults().zero_page = true; },
       [](CVeyraCommandLink& l) { l.mSetZ(3); }, "Status page is all nulls.", {}, {}},
      {"an illegal command", [](CVeyraCutterSim& s) { s.mRaise(19, false); },
       [](CVeyraCommandLink& l) { l.mSetZ(3); }, "(19) Current z move will exceed maximum travel", {"*"}, {}},
      {"a fatal code is recovered from once and still reported",
       [](CVeyraCutterSim& s) { s.mRaise(2, false); },
       [](CVeyraCommandLink& l) { l.mPollMessages(true); }, "(2) Unable to move into X axis home sensor",
       fatal_once, {recovering, initializing, "close", "close"}},
      {"a persisting fatal code ends the recovery with its detail",
       [](CVeyraCutterSim& s) { s.mRaise(12, true); },
       [](CVeyraCommandLink& l) { l.mPollMessages(true); },
       "(12) X encoder position does not match X motor position", fatal_twice,
       {recovering, initializing, "close", "close"}},
      {"busy that never clears", [](CVeyraCutterSim& s) { s.mFaults().busy_forever = true; },
       [](CVeyraCommandLink& l) { l.mWaitUntilDone(1000, false); },
       "Spot cutter took too long to complete command.", {}, {}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLink cutter;
    c.prepare(cutter.sim);
    EXPECT_EQ(thrown_text([&] { c.action(cutter.link); }), c.thrown);
    EXPECT_EQ(cutter.sent(), c.sent);
    // The initialising panel opens inside the recovering one, hence two closes at the end. The
    // persisting fault expects the same list, so both panels must also close when homing fails
    // with an exception.
    EXPECT_EQ(cutter.host.panels, c.panels);
  }
  // The alerts are not cleared between rows, so this one check covers the whole table: these
  // faults are thrown and not shown as well. The call to front() is evaluated only when the check
  // fails, when the list has an entry.
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

TEST_F(VeyraSent, TheLastMessageChoosesTheTitleOfAFailureOnce) {
  attach();
  sim_.mRaise(16, false);
  CTLException failure("Cut failed.");
  EXPECT_EQ(thrown_text([&] { link_.mPollMessages(true); }), "(16) Current y move will exceed maximum travel");
  // The link remembers the class of the last cutter message, and classifying uses it up: the first
  // call gets the illegal command title, the second falls back to the plain error title.
  link_.mClassifyMessage(failure, nullptr);
  link_.mClassifyMessage(failure, nullptr);
  sim_.mRaise(23, false);
  // A warning is shown and doesn't throw, even with true passed, but it is remembered as well; the
  // next failure therefore takes the warning title although its own text has nothing to do with
  // the lamp.
  link_.mPollMessages(true);
  link_.mClassifyMessage(failure, nullptr);
  EXPECT_EQ(alerts_.alerts, (Lines{"Cutter Illegal Command.|Cut failed.", "Cutter Error.|Cut failed.",
                                   "Cutter Warning|(23) The UV lamp light sensor is not working",
                                   "Cutter Warning.|Cut failed."}));
}

TEST_F(VeyraSent, APausedCutterWaitsForTheUser) {
  attach();
  sim_.mSetReady(false);
  // One answer is queued for two pauses. It lets the first command through, while the second pause
  // finds none left and is cancelled.
  host_.resume_answers = {true};
  link_.mSetHalogen(20);
  EXPECT_EQ(sent(), (Lines{"S20"}));
  sim_.mSetReady(false);
  EXPECT_THROW(link_.mSetHalogen(30), CTLCanceledException);
  // The question is put before the line is written, so a cancelled command leaves no trace at the
  // cutter: S30 is absent.
  EXPECT_EQ(sent(), (Lines{"S20"}));
  const std::string question = std::string(kVeyraPausedText) + "|" + kVeyraPausedDetail;
  EXPECT_EQ(host_.questions, (Lines{question, question}));
}

TEST_F(VeyraSent, ThePauseButtonStopsAWait) {
  attach();
  // The switch bit is inverted: set means running, so clearing it presses the pause button. The
  // cast is needed because ~ promotes its operand to int.
  sim_.mSwitches() &= uint16_t(~kVeyraSwitchNotPaused);
  EXPECT_THROW(link_.mWaitUntilDone(-1, true), CTLCanceledException);
  EXPECT_EQ(host_.questions.size(), 1u);
}

TEST_F(VeyraSent, InSimulationNothingReachesThePort) {
  // Set before attaching, so that even the null port handed over next is accepted.
  host_.simulated = true;
  link_.mAttachPort(nullptr);
  uint8_t page[kVeyraStatusPageBytes];
  // Fills the page with a nonzero pattern, so that an all-zero result can only come from the read
  // itself. On a real port such a page is an error; in simulation it is the normal answer and the
  // commands below must go through with it.
  std::fill(std::begin(page), std::end(page), uint8_t(0xAA));
  link_.mReadStatusPage(page);
  EXPECT_TRUE(veyra_page_is_all_zero(page));
  link_.mInitialize(false);
  link_.mMoveXYAtSpeed({10, 10}, 10, true);
  link_.mSendImmediate(kVeyraImmediateHome);
  link_.mWaitUntilDone(-1, false);
  EXPECT_EQ(link_.mCheckPosition({50, 50}), 0);
  EXPECT_EQ(sim_.mReplyRequests(), 0);
  EXPECT_TRUE(sim_.mReceivedLines().empty());
  // Simulated commands are still converted and logged by the host, for instance y 10 as (306 - 10)
  // * 0.1 = 29.600; what simulation leaves out is the write to the port and the status request.
  EXPECT_EQ(host_.log, (Lines{"imm: ^\r", "cmd: G90\r", "cmd: G21\r", "cmd: F60.000\r", "cmd: G1 X1.000 Y29.600\r",
                              "imm: ^\r"}));
}

// ---- flow control ----

class VeyraSmallBuffer : public VeyraLinkFixture {
 protected:
  // Small enough that the moves of the first test below can't all be in the buffer together, yet
  // larger than one batch piece of up to 249 bytes.
  static constexpr uint16_t kBufferBytes = 300;
  VeyraSmallBuffer() : VeyraLinkFixture(Config{.input_buffer_bytes = kBufferBytes}) {}
};

// Each move line takes 19 bytes with its carriage return, so forty of them need 760 bytes against
// a buffer of 300. The link has to wait for free space again and again, and an error in its count
// would show as overflow bytes or lost lines.
TEST_F(VeyraSmallBuffer, LinesWaitForRoomAndNoneIsLost) {
  attach();
  EXPECT_EQ(link_.mInitialFreeCount(), kBufferBytes);
  constexpr int kMoves = 40;
  Lines expected;
  link_.mSetFeedRate(10);
  expected.push_back("F60.000");
  for (int i = 1; i <= kMoves; ++i) {
    // Alternating targets make each line a real move and let a lost or swapped line show in the
    // comparison. The last index, 40, is even, so the head ends at 10 mm, or 1.0 cm.
    const float x = float(i % 2 ? 20 : 10);
    // This call takes y in the cutter's own direction, so 100 goes out as Y10.000 without being
    // subtracted from 306 as a stage point would be.
    link_.mMoveXY(x, 100);
    char line[48];
    std::snprintf(line, sizeof line, "G1 X%.3f Y10.000", double(x) * 0.1);
    expected.push_back(line);
  }
  link_.mWaitUntilDone(-1, false);
  EXPECT_EQ(sim_.mOverflowBytes(), 0);
  EXPECT_EQ(sent(), expected);
  EXPECT_NEAR(sim_.mX(), 1.0, 1e-4);
  EXPECT_FALSE(sim_.mBusy());
}

TEST_F(VeyraSmallBuffer, ABatchThatNeverFitsIsGivenUp) {
  attach();
  link_.mBeginBatch();
  for (int i = 0; i < 60; ++i) link_.mDwell(1);  // 360 bytes
  // The batch is held against the buffer as a whole before its first piece leaves. Its pieces
  // would fit one by one, but 360 bytes never fit in 300, so nothing is sent and no half batch is
  // left running.
  EXPECT_EQ(thrown_text([&] { link_.mEndBatch(); }), "Spot cutter is not accepting or processing commands.");
  EXPECT_TRUE(sent().empty());
  // Batch mode has to end even though sending threw; otherwise later commands would pile up in a
  // batch that nobody closes.
  EXPECT_FALSE(link_.mIsBatching());
}

TEST_F(VeyraSmallBuffer, AWaitWhoseFreeCountKeepsGrowingNeverTimesOut) {
  attach();
  // Dwells of 2 s one after the other: the buffer empties line by line,
  // each line well inside the 10 s without progress, all of them far past it.
  constexpr int kDwells = 14, kDwellMs = 2000, kTimeoutMs = 10000;
  // Batching queues the dwells together, so the wait below faces the full 14 * 2000 = 28000 ms,
  // nearly three times its limit. It passes only if the limit starts afresh whenever the free
  // count grows.
  link_.mBeginBatch();
  for (int i = 0; i < kDwells; ++i) link_.mDwell(kDwellMs);
  link_.mEndBatch();
  EXPECT_EQ(thrown_text([&] { link_.mWaitUntilDone(kTimeoutMs, false); }), kNothingThrown);
  EXPECT_FALSE(sim_.mBusy());
  EXPECT_EQ(sent().size(), size_t(kDwells));
}

}  // namespace
}  // namespace veyra_sim

namespace veyra_sim {
namespace {

// Checks the path both ways: a device's first code, chosen by states 0 and 2, must set its status
// bit, and the second, chosen by 1 and 3, must clear it.
TEST_F(VeyraSent, TheDevicesTheCommandsSwitchShowOnThePage) {
  attach();
  const struct {
    int device, state;
    uint16_t bit;
    bool on;
  } cases[] = {
      {kVeyraUvLamp, 0, kVeyraStatusUvLamp, true},          {kVeyraUvLamp, 1, kVeyraStatusUvLamp, false},
      {kVeyraSprayValve, 2, kVeyraStatusSprayValve, true},  {kVeyraEjectionPin, 2, kVeyraStatusEjectionPin, true},
      {kVeyraEjectionPin, 3, kVeyraStatusEjectionPin, false}, {kVeyraDrainPump, 0, kVeyraStatusDrainPump, true},
      {kVeyraDoorLock, 0, kVeyraStatusDoorLock, true},
  };
  for (const auto& c : cases) {
    link_.mSendMCode(c.device, c.state);
    // The code is only queued when the call returns; without this wait the page could still show
    // the device's earlier state.
    link_.mWaitUntilDone(-1, false);
    uint8_t page[kVeyraStatusPageBytes];
    link_.mReadStatusPage(page);
    const VeyraStatusPage fields = veyra_decode_status_page(page);
    EXPECT_EQ(bool(fields.status & c.bit), c.on) << c.device << " " << c.state;
    if (c.bit == kVeyraStatusUvLamp) {
      EXPECT_EQ(fields.uv_lux > 0, c.on);
    }
  }
  link_.mSetHalogen(75);
  link_.mWaitUntilDone(-1, false);
  uint8_t page[kVeyraStatusPageBytes];
  link_.mReadStatusPage(page);
  const VeyraStatusPage fields = veyra_decode_status_page(page);
  EXPECT_TRUE(fields.status & kVeyraStatusHalogen);
  EXPECT_GT(fields.halogen_lux, 0);
  EXPECT_TRUE(fields.switches & kVeyraSwitchGelHead);
  // The free count remembered from attaching is the reference for an empty buffer and must stay at
  // the full size after all these commands.
  EXPECT_EQ(link_.mInitialFreeCount(), Config{}.input_buffer_bytes);
  EXPECT_EQ(alerts_.alerts, Lines{});
}

}  // namespace
}  // namespace veyra_sim

namespace veyra_sim {
namespace {

TEST_F(VeyraSent, ASessionOpensOnlyOnAnIdleCutterWithTheModelsHead) {
  // A cleared bit stands for the membrane head; there is no separate switch for it.
  const auto membrane_head = [](CVeyraCutterSim& s) { s.mSwitches() &= uint16_t(~kVeyraSwitchGelHead); };
  const struct {
    const char* name;
    Config config;
    std::function<void(CVeyraCutterSim&)> prepare;
    int model;
    // A refused session is expected to have sent nothing: head, buffer and status page are checked
    // before the first acknowledgement. A waiting warning costs one acknowledgement more, ahead of
    // the two mode codes.
    const char* thrown;
    Lines sent;
    Lines alerts;
  } cases[] = {
      {"a gel head cutter", {}, [](CVeyraCutterSim&) {}, kVeyraGelHeadModel, kNothingThrown,
       {"*", "G90", "G21"}, {}},
      {"a membrane head cutter", {}, membrane_head, kVeyraMembraneHeadModel, kNothingThrown,
       {"*", "G90", "G21"}, {}},
      {"a warning waiting is shown first", {}, [](CVeyraCutterSim& s) { s.mRaise(11, false); },
       kVeyraGelHeadModel, kNothingThrown, {"*", "*", "G90", "G21"},
       {"Cutter Warning|(11) The halogen lamp cooling fan is not turning"}},
      {"the gel head on the membrane model", {}, [](CVeyraCutterSim&) {}, kVeyraMembraneHeadModel,
       kVeyraGelHeadText, {}, {}},
      {"the membrane head on the gel model", {}, membrane_head, kVeyraGelHeadModel, kVeyraMembraneHeadText, {}, {}},
      {"a free count below an idle cutter's", Config{.input_buffer_bytes = 1000}, [](CVeyraCutterSim&) {},
       kVeyraGelHeadModel, kVeyraBufferNotEmptyText, {}, {}},
      {"no status page", {}, [](CVeyraCutterSim& s) { s.mFaults().no_reply = true; }, kVeyraGelHeadModel,
       kVeyraReadFailedText, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand because opening the session must do the attaching itself, with the waiting
    // code or fault already in place.
    CVeyraCutterSim sim(c.config);
    RecordingHost host;
    host.sim = &sim;
    CVeyraCommandLink link(host);
    alerts_.alerts.clear();
    c.prepare(sim);
    EXPECT_EQ(thrown_text([&] { link.mOpenSession(std::make_unique<CSimPort>(sim), c.model); }), c.thrown);
    EXPECT_EQ(sim.mReceivedLines(), c.sent);
    EXPECT_EQ(alerts_.alerts, c.alerts);
    const bool opened = c.thrown == std::string(kNothingThrown);
    // The link keeps the port only after a successful opening. A failure must leave it without
    // one, and must not switch the host to simulation either.
    EXPECT_EQ(link.mPort() != nullptr, opened);
    EXPECT_FALSE(host.simulated);
    if (opened) {
      EXPECT_EQ(link.mInitialFreeCount(), c.config.input_buffer_bytes);
    }
  }
}

TEST(VeyraModel, TheHeadSwitchTellsTheModel) {
  const struct {
    const char* name;
    bool port, answers, gel_head;
    // The settings' model counts only when the cutter can't be asked. Where the head switch
    // answers, the rows give the opposite model in the settings to show that the switch wins; an
    // unknown number such as 3 falls back to the gel head.
    int settings_model, model;
  } cases[] = {
      {"gel head", true, true, true, kVeyraMembraneHeadModel, kVeyraGelHeadModel},
      {"membrane head", true, true, false, kVeyraGelHeadModel, kVeyraMembraneHeadModel},
      {"a silent cutter, the settings' membrane model", true, false, true, kVeyraMembraneHeadModel,
       kVeyraMembraneHeadModel},
      {"no cutter, another settings model", false, false, false, 3, kVeyraGelHeadModel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVeyraCutterSim sim;
    if (!c.gel_head) sim.mSwitches() &= uint16_t(~kVeyraSwitchGelHead);
    sim.mFaults().no_reply = !c.answers;
    CSimPort port(sim);
    EXPECT_EQ(veyra_detect_model(c.port ? &port : nullptr, c.settings_model), c.model);
  }
}

TEST_F(VeyraSent, AMoveAcrossTheStripAlongTheStageTopGoesFullyUp) {
  // The head starts at the cutter's origin: the stage's top left corner.
  const struct {
    const char* name;
    CRealPoint target;
    bool raise;
    Lines sent;
  } cases[] = {
      {"across the strip", {120, 300}, false, {"F300.000", "G1 Z0.000", "F300.000", "G1 X12.000 Y0.600"}},
      {"clear of it, raised", {10, 100}, true, {"F300.000", "G1 Z1.500", "F300.000", "G1 X1.000 Y20.600"}},
      {"clear of it", {10, 100}, false, {"F300.000", "G1 X1.000 Y20.600"}},
  };
  // The raise, where there is one, must come before the travel: Z 0.000 is fully up for the strip,
  // Z 1.500 the ordinary raised height. The feed rate appears twice because outside a batch it is
  // repeated for each move.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLink cutter;
    cutter.link.mMoveTo(c.target, c.raise, true);
    EXPECT_EQ(cutter.sent(), c.sent);
    EXPECT_NEAR(cutter.sim.mX(), c.target.m_x * 0.1, 1e-4);
    EXPECT_TRUE(cutter.link.mIsPositionKnown());
  }
}

}  // namespace
}  // namespace veyra_sim

namespace veyra_sim {
namespace {

TEST_F(VeyraSent, InTraceModeAHeadOffItsTargetIsAnError) {
  const struct {
    const char* name;
    // In centimetres, as the cutter reports it, while the error text is in millimetres: 0.009 is
    // 0.09 mm and passes, 0.05 is 0.5 mm and turns the reported 100 into 100.5.
    float offset_cm;
    const char* thrown;
  } cases[] = {
      {"on target", 0, kNothingThrown},
      {"inside the tolerance", 0.009f, kNothingThrown},
      {"half a millimetre off", 0.05f,
       "Head position error.\nRequested position = 100, 50\nReported position = 100.5, 50\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLink cutter;
    cutter.link.mSetTrace(true);
    // Stage point (0, 306) is the cutter's origin, which gives the estimate a known start and sets
    // the speed to 50 mm/s. The offset is added afterwards so that it affects the checked move.
    cutter.link.mMoveXYAtSpeed({0, 306}, 50, false);
    cutter.sim.mFaults().reported_x_offset = c.offset_cm;
    // From the stage's top left corner, 274.8 mm at the normal 50 mm/s.
    constexpr int kEstimateMs = 5497;
    cutter.link.mMoveXY(100, 306 - 50);
    int estimate = -1;
    // The check takes the stage point although the move was given in the cutter's y. Its result is
    // the travel time in milliseconds: the root of 100² + 256² is 274.84 mm, which at 50 mm/s
    // takes about 5497 ms.
    EXPECT_EQ(thrown_text([&] { estimate = cutter.link.mCheckPosition({100, 50}); }), c.thrown);
    if (c.thrown == std::string(kNothingThrown)) {
      EXPECT_EQ(estimate, kEstimateMs);
    }
  }
}

// X and the syringe share one G1 line, so they travel together. The syringe ends at the limit of
// its travel, and y keeps its 200 from the move before.
TEST_F(VeyraSent, ADispensingMoveTravelsInXWithTheSyringe) {
  attach();
  link_.mMoveXYAtSpeed({40, 200}, 50, true);
  link_.mMoveXA(80, 20);
  EXPECT_EQ(sent(), (Lines{"F300.000", "G1 X4.000 Y10.600", "F300.000", "G1 X8.000 A1.422"}));
  EXPECT_NEAR(sim_.mX(), 8.0, 1e-4);
  EXPECT_NEAR(sim_.mA(), 1.422, 1e-4);
  EXPECT_EQ(link_.mCachedA(), kVeyraATravelMm);
  EXPECT_EQ(link_.mLastPosition(), CRealPoint(80, 200));
}

}  // namespace
}  // namespace veyra_sim

namespace veyra_sim {
namespace {

TEST(VeyraLine, ALineGoneFailsEachCommandUntilItIsBack) {
  FreshLink cutter;
  cutter.port->fail_writes = true;
  // Setting Z reads the status page first, so a dead line shows up as a failed read. The immediate
  // command and the raw text below report a failed write instead.
  EXPECT_EQ(thrown_text([&] { cutter.link.mSetZ(3); }), kVeyraReadFailedText);
  EXPECT_EQ(thrown_text([&] { cutter.link.mSendImmediate(kVeyraImmediateStop); }), kVeyraWriteFailedText);
  EXPECT_EQ(thrown_text([&] { cutter.link.mWriteText("G90\r"); }), kVeyraWriteFailedText);
  EXPECT_TRUE(cutter.sent().empty());
  cutter.port->fail_writes = false;
  // The same link works again without being attached anew, and the commands that failed were not
  // kept to be sent late.
  cutter.link.mSetZ(3);
  EXPECT_EQ(cutter.sent(), (Lines{"F300.000", "G1 Z0.300"}));
}

}  // namespace
}  // namespace veyra_sim

namespace veyra_sim {
namespace {

TEST(VeyraLine, TheStoredIdentifierComesFromTheCuttersMemory) {
  const struct {
    const char* name;
    const char* memory;
    bool line_gone, port;
    const char* identifier;
  } cases[] = {
      {"ten characters", "VY-CUT-042", false, true, "VY-CUT-042"},
      {"more than ten", "VY-CUT-04277", false, true, "VY-CUT-042"},
      {"a shorter one ends at its terminator", "VY7", false, true, "VY7"},
      {"the line gone", "VY-CUT-042", true, true, kVeyraUnknownIdentifier},
      {"no port", "VY-CUT-042", false, false, kVeyraUnknownIdentifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLink cutter;
    // The terminator is not copied, so the short identifier ends at the zero byte already in the
    // simulator's memory. Of the twelve characters in the second row, the first ten are read.
    std::memcpy(cutter.sim.mMemory() + kVeyraIdentifierAddress, c.memory, std::strlen(c.memory));
    // Set once the link is attached, because attaching itself has to write to the cutter.
    cutter.port->fail_writes = c.line_gone;
    if (!c.port) cutter.link.mClosePort();
    EXPECT_EQ(cutter.link.mReadStoredIdentifier(), c.identifier);
  }
}

}  // namespace
}  // namespace veyra_sim
