// The first cutter model against its robot on a pseudo-terminal
// (testing/krel_robot_sim.h): the bytes it sends, the waits it takes, how
// it reads the robot's replies, and what the user is told when the robot
// or the line fails.
#include "cutters/krel_spot_cutter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/krel_cutter_settings.h"
#include "cutters/robot_port_settings.h"
#include "cutters/tests/test_cutter.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/settings.h"
#include "platform/serial_port.h"
#include "testing/alert_answers.h"
#include "testing/krel_robot_sim.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "testing/window_fixture.h"

namespace {

using gvtest::KrelRobotSim;

// The cutters' waits are shortened: the 10 s reply time-out lasts 300 ms,
// long enough for the robot's thread to answer on a loaded machine.
constexpr const char* kTimeScale = "0.03";
constexpr int kModel1 = CSpotCutterTypes::kModelKarvosta25;
constexpr int kModel2 = CSpotCutterTypes::kModelKarvostaPlus30;
const std::string kEject = "\xA5\x9E\x80", kSpinOn = "\xA5\x9E\x81", kSpinOff = "\xA5\x9E\x82";
const std::string kLightOn = "\xA5\x9E\x87", kLightOff = "\xA5\x9E\x88", kOpening = "\xA5\x9E\x86";
const std::string kClosing = "\xA5\x9E\x85";
// Model 1's plotter unit (mm).
constexpr double kUnitMm = 0.01;

struct Pause {
  long ms;
  bool keep_alive;
  bool operator==(const Pause&) const = default;
};

// The model with its waits recorded; a wait that keeps the windows alive
// sleeps as a plain one (no windows in these tests).
class RecordingCutter : public CKrelSpotCutter {
 public:
  using CKrelSpotCutter::CKrelSpotCutter;
  using CKrelSpotCutter::mForgetHeadPosition;
  std::vector<Pause> pauses;

 protected:
  void mPause(long ms, bool keep_alive) override {
    pauses.push_back({ms, keep_alive});
    CKrelSpotCutter::mPause(ms, false);
  }
};

class KrelCutter : public cutter_test::CutterFolderTest {
 protected:
  void SetUp() override {
    CutterFolderTest::SetUp();
    krel_spot_cutter_reset();
    CSpotCutterRobotPortSettings line(kModel1);
    line.m_devicePath = pty_.slavePath();
    line.mSave();
  }
  void TearDown() override {
    krel_spot_cutter_reset();
    CutterFolderTest::TearDown();
  }

  // A connected cutter; the robot's record starts after the opening.
  std::unique_ptr<RecordingCutter> connect(int model = kModel1) {
    auto cutter = std::make_unique<RecordingCutter>(model, false, true);
    clear();
    return cutter;
  }
  static CutRequest request_at(const CRealPoint& position) {
    CutRequest r;
    r.position = position;
    r.plate_type = CSpotCutterTypes::kPlate96Well;
    r.fill_order = 1;
    r.well = 0;
    return r;
  }
  void clear() {
    sim_.sync();
    sim_.clearCommands();
  }
  std::vector<std::string> commands() {
    sim_.sync();
    return sim_.commands();
  }

  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", std::string(kTimeScale)};
  SerialPty pty_;
  KrelRobotSim sim_{pty_, {}};
};

TEST_F(KrelCutter, OpeningAsksTheAreaGoesHomeOpensAndWarmsTheLightOncePerProcess) {
  {
    auto first = std::make_unique<RecordingCutter>(kModel1, false, true);
    EXPECT_TRUE(first->mIsPortOpen());
    EXPECT_FALSE(first->mIsRobotSimulated());
  }
  const std::vector<std::string> opened = commands();
  const std::vector<std::string> expected_first = {"OH;", "PU;", "PA30500,20499;", "OA;", kOpening,
                                                   kLightOn, kLightOff,
                                                   // closing: home once more, checked, and the closing command
                                                   "PU;", "PA30500,20499;", "OA;", kClosing};
  EXPECT_EQ(opened, expected_first);
  clear();
  { RecordingCutter second(kModel1, false, true); }
  const std::vector<std::string> again = {"OH;", "PU;", "PA30500,20499;", "OA;", kOpening,
                                          "PU;", "PA30500,20499;", "OA;", kClosing};
  EXPECT_EQ(commands(), again);
  EXPECT_TRUE(sim_.protocolErrors().empty());
}

TEST_F(KrelCutter, MovesWriteFiveDigitUnitsAndWaitByDistance) {
  auto cutter = connect();
  cutter->mForgetHeadPosition();
  struct Row {
    CRealPoint to;
    const char* bytes;
    Pause wait;
  } rows[] = {
      {{100, 50}, "PA10000,05000;", {7000, true}},   // the first move of a line
      {{101, 50}, "PA10100,05000;", {250, false}},   // 1 mm: the shortest wait
      {{101, 150}, "PA10100,15000;", {1908, false}}, // 100 mm at 52.4 mm/s
      {{0, 0}, "PA00000,00000;", {3451, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    clear();
    cutter->pauses.clear();
    cutter->mMoveTo(row.to, false, true);
    EXPECT_EQ(commands(), std::vector<std::string>{row.bytes});
    EXPECT_EQ(cutter->pauses, std::vector<Pause>{row.wait});
  }
  // Off the stage: no bytes, no wait, the message line says why.
  clear();
  cutter->mMoveTo({306, 10}, true, true);
  EXPECT_TRUE(commands().empty());
}

TEST_F(KrelCutter, PositionRepliesAreReadAsUnitsOrRefused) {
  auto cutter = connect();
  struct Row {
    const char* reply;
    bool read;
    CRealPoint position;
  } rows[] = {
      {"1500,2000,0\r", true, {15, 20}},
      {"1500,2000\r", true, {15, 20}},
      {" 30500 , 20499 ,1,7\r", true, {305, 204.99f}},
      {"15?0,2000,0\r", false, {}},
      {"1500\r", false, {}},
      {",2000\r", false, {}},
      {"x,y\r", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    sim_.setNextReply(row.reply);
    if (row.read) {
      const CRealPoint p = cutter->mGetHeadPosition();
      EXPECT_NEAR(p.m_x, row.position.m_x, 1e-3);
      EXPECT_NEAR(p.m_y, row.position.m_y, 1e-3);
    } else {
      EXPECT_THROW(
          {
            try {
              cutter->mGetHeadPosition();
            } catch (const CTLIOException& e) {
              EXPECT_STREQ(e.text(), kCutterReadFailedText);
              throw;
            }
          },
          CTLIOException);
    }
  }
}

TEST_F(KrelCutter, TheCheckAllowsOneHundredthOfAMillimetre) {
  auto cutter = connect();
  struct Row {
    const char* reply;
    bool passes;
  } rows[] = {
      {"10000,5000,0\r", true}, {"10001,5000,0\r", true}, {"10000,4999,0\r", true},
      {"10002,5000,0\r", false}, {"10000,5002,0\r", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    alerts_.alerts.clear();
    sim_.setNextReply(row.reply);
    EXPECT_EQ(cutter->mVerifyPosition({100, 50}, nullptr), row.passes);
    if (row.passes) {
      EXPECT_TRUE(alerts_.alerts.empty());
    } else {
      ASSERT_EQ(alerts_.alerts.size(), 1u);
      EXPECT_EQ(alerts_.alerts[0].substr(0, alerts_.alerts[0].find('|')), kCutterUnableToProceedText);
    }
  }
  sim_.setNextReply("10002,5000,0\r");
  alerts_.alerts.clear();
  cutter->mVerifyPosition({100, 50}, nullptr);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Unable to proceed|Cutter unable to achieve desired position.\n"
                                                     "Requested: 100.00,50.00  Actual: 100.02,50.00"});
}

TEST_F(KrelCutter, AWholeCutAndDepositInOrder) {
  auto cutter = connect();
  const CRealPoint spot(120.5f, 80.25f);
  ASSERT_TRUE(cutter->mCutAndDeposit(request_at(spot)));
  const std::vector<std::string> expected = {
      // to the spot, checked
      "PU;", "PA12050,08025;", "OA;",
      // the cut: spin, down, up, stop spinning
      kSpinOn, "PD;", "PU;", kSpinOff,
      // to well A1, checked
      "PU;", "PA30360,11490;", "OA;",
      // the deposit, spinning while ejecting
      "PD;", kSpinOn, kEject, "PU;", kSpinOff, "PU;"};
  EXPECT_EQ(commands(), expected);
  EXPECT_TRUE(sim_.protocolErrors().empty());
  // The hole under the spot, the plug over well A1 of the settings.
  sim_.sync();
  const std::vector<KrelRobotSim::Point> holes = sim_.holes(), deposits = sim_.deposits();
  ASSERT_FALSE(holes.empty());
  EXPECT_NEAR(holes.front().x * kUnitMm, spot.m_x, 0.1);
  EXPECT_NEAR(holes.front().y * kUnitMm, spot.m_y, 0.1);
  ASSERT_EQ(deposits.size(), 1u);
  const CRealPoint well = cutter->mKrelSettings().mMtp96Origin;
  EXPECT_NEAR(deposits[0].x * kUnitMm, well.m_x, 0.1);
  EXPECT_NEAR(deposits[0].y * kUnitMm, well.m_y, 0.1);
  // Outside the cutting area: refused before any byte.
  clear();
  EXPECT_FALSE(cutter->mCutAndDeposit(request_at({230, 80})));
  EXPECT_TRUE(commands().empty());
}

TEST_F(KrelCutter, ThePlainCutSpinsAsTheOptionsSay) {
  auto cutter = connect();
  struct Row {
    const char* name;
    bool spin_when_cutting, no_spin_when_dropping, no_spin_when_lifting;
    std::vector<std::string> cut;  // between the checked spot and the move to the well
  } rows[] = {
      {"spinning", true, false, false, {kSpinOn, "PD;", "PU;", kSpinOff}},
      {"dropped before spinning", true, true, false, {"PD;", kSpinOn, "PU;", kSpinOff}},
      {"stopped before lifting", true, false, true, {kSpinOn, "PD;", kSpinOff, "PU;"}},
      {"not spinning", false, false, true, {"PD;", "PU;"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CKrelSpotCutterSettings& s = cutter->mKrelSettings();
    s.mSpinWhenCutting = row.spin_when_cutting;
    s.mNoSpinWhenDropping = row.no_spin_when_dropping;
    s.mNoSpinWhenLifting = row.no_spin_when_lifting;
    clear();
    ASSERT_TRUE(cutter->mCutAndDeposit(request_at({60, 70})));
    const std::vector<std::string> all = commands();
    const auto checked = std::find(all.begin(), all.end(), "OA;");
    const auto to_well = std::find(all.begin(), all.end(), "PA30360,11490;");
    ASSERT_TRUE(checked != all.end() && to_well != all.end() && checked < to_well - 1);
    // The move to the well raises the pen first.
    EXPECT_EQ(std::vector<std::string>(checked + 1, to_well - 1), row.cut);
  }
}

TEST_F(KrelCutter, BackedGelPatternsMoveAroundTheSpotUnlessKindFive) {
  auto cutter = connect();
  cutter->mKrelSettings().mBackedGelCut = true;
  const CRealPoint spot(100, 100);
  struct Row {
    int kind;
    std::vector<std::string> moves;  // between the pen going down and up
  } rows[] = {
      {0, {"PA09980,10000;", "PA10020,10000;", "PA10000,10000;", "PA10000,10000;"}},
      {1, {"PA09980,10020;", "PA10020,10020;", "PA09980,09980;", "PA10020,09980;", "PA10000,10000;",
           "PA10000,10000;"}},
      {2, {"PA10000,10000;", "PA09990,10010;", "PA09980,10000;", "PA10000,09980;", "PA10020,10000;",
           "PA10010,10010;", "PA10000,10000;"}},
      {5, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    cutter->mKrelSettings().mCutPatternKind = row.kind;
    ASSERT_TRUE(cutter->mCutAndDeposit(request_at(spot)));
    const std::vector<std::string> all = commands();
    std::vector<std::string> between;
    bool down = false;
    for (const std::string& c : all) {
      if (c == "PD;") down = true;
      else if (c == "PU;" && down) break;
      else if (down) between.push_back(c);
    }
    // Spinning starts before the pen goes down; what follows are the moves.
    EXPECT_EQ(between, row.moves);
    clear();
  }
}

TEST_F(KrelCutter, WashStationsLieAtTheModelsOffsets) {
  struct Row {
    int model;
    CRealPoint wash;
    int station;
    CRealPoint at;
  } rows[] = {
      {kModel2, {304, 203.5f}, 1, {304, 203.5f}},
      {kModel2, {304, 203.5f}, 2, {320, 203.5f}},
      {kModel2, {304, 203.5f}, 3, {304, 170.5f}},
      {kModel2, {304, 203.5f}, 4, {320, 170.5f}},
      {kModel1, {255, 185}, 4, {288, 169}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.station);
    CKrelSpotCutter cutter(row.model, true, true);
    cutter.mSetWashPosition(row.wash);
    const CRealPoint p = cutter.mGetWashStationPosition(row.station);
    EXPECT_NEAR(p.m_x, row.at.m_x, 1e-4);
    EXPECT_NEAR(p.m_y, row.at.m_y, 1e-4);
  }
}

TEST_F(KrelCutter, ASimulatedRobotCutsWithoutALineAndWaitsHalfASecondPerMove) {
  RecordingCutter cutter(kModel1, true, true);
  EXPECT_FALSE(cutter.mIsPortOpen());
  ASSERT_TRUE(cutter.mCutAndDeposit(request_at({50, 50})));
  EXPECT_EQ(cutter.pauses, (std::vector<Pause>{{500, false}, {500, false}}));
  cutter.mKrelSettings().mCutLonger = true;
  cutter.pauses.clear();
  ASSERT_TRUE(cutter.mCutAndDeposit(request_at({50, 50})));
  EXPECT_EQ(cutter.pauses, (std::vector<Pause>{{500, false}, {2200, false}, {500, false}}));
  EXPECT_THROW(cutter.mGetHeadPosition(), CTLIOException);
  // No port opened the line: nothing could reach the robot.
  EXPECT_TRUE(sim_.commands().empty());
}

TEST_F(KrelCutter, RobotFaultsReachTheUserAsTheirMessages) {
  struct Row {
    const char* name;
    KrelRobotSim::Fault fault;
    bool line_failure;  // a CTLIOException, not a refusal of the robot
    std::vector<std::string> texts;  // what the user may be told
    const char* alert;
  } rows[] = {
      {"no answer", KrelRobotSim::Fault::kNoAnswer, true, {kCutterReadFailedText}, nullptr},
      {"garbled", KrelRobotSim::Fault::kGarbledReply, true, {kCutterReadFailedText}, nullptr},
      {"truncated", KrelRobotSim::Fault::kTruncatedReply, true, {kCutterReadFailedText}, nullptr},
      {"stops short", KrelRobotSim::Fault::kStopShort, false, {kCutterMissedPositionText},
       kCutterUnableToProceedText},
      // The next write fails, or the next reply never comes when the robot
      // closed the line only after the write.
      {"hung up", KrelRobotSim::Fault::kHangUpAtPenDown, true, {kCutterWriteFailedText, kCutterReadFailedText},
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto cutter = connect();
    alerts_.alerts.clear();
    sim_.setFault(row.fault);
    std::string text = "(nothing thrown)";
    bool line_failure = false;
    try {
      cutter->mCutAndDeposit(request_at({100, 100}));
    } catch (const CTLIOException& e) {
      text = e.text();
      line_failure = true;
    } catch (const CTLException& e) {
      text = e.text();
    }
    EXPECT_NE(std::find(row.texts.begin(), row.texts.end(), text), row.texts.end()) << text;
    EXPECT_EQ(line_failure, row.line_failure);
    if (row.alert) {
      ASSERT_EQ(alerts_.alerts.size(), 1u);
      EXPECT_EQ(alerts_.alerts[0].substr(0, alerts_.alerts[0].find('|')), row.alert);
    }
    if (row.fault == KrelRobotSim::Fault::kHangUpAtPenDown) {
      EXPECT_TRUE(sim_.hungUp());
      cutter.reset();  // closing on a dead line fails quietly
      break;
    }
    sim_.setFault(KrelRobotSim::Fault::kNone);
  }
}

TEST_F(KrelCutter, AnOpeningThatFailsLeavesNoCutter) {
  struct Row {
    KrelRobotSim::Fault fault;
    const char* text;
  } rows[] = {
      {KrelRobotSim::Fault::kOffsetOrigin, kCutterOriginText},
      {KrelRobotSim::Fault::kNoAnswer, kCutterReadFailedText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    sim_.setFault(row.fault);
    std::string text = "(nothing thrown)";
    try {
      CKrelSpotCutter cutter(kModel1, false, true);
    } catch (const CTLException& e) {
      text = e.text();
    }
    EXPECT_EQ(text, row.text);
  }
}

}  // namespace

namespace {

using KrelSettings = cutter_test::CutterFolderTest;

// The plate the user is asked for, on the headless screen: Ready puts it
// on the stage, so that the run asks no more, whatever its id (the cut
// runs' plates take ids wider than 16 bits, which a loaded plate once kept
// cut short, asking for the same plate at every spot); Cancel and a reset
// leave no plate.
class KrelPlatePrompt : public WindowTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    alert_answers::shown().clear();
  }
  void TearDown() override {
    tear_down();
    WindowTest::TearDown();
  }
};

TEST_F(KrelPlatePrompt, ReadyLoadsThePlateAskedForAndCancelOrAResetNone) {
  constexpr int kReady = 0, kCancel = 1;
  constexpr const char* kAsked = "Microtiter plate is needed!";
  CKrelSpotCutter cutter(kModel1, true, true);
  CMicroTiterPlate first(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS), second(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  first.mSetName("MTP_001_Exp1_20060522143000");
  second.mSetName("MTP_002_Exp1_20060522143000");
  first.mGetId(true);
  second.mGetId(true);
  ASSERT_NE(first.mId(), second.mId());
  ASSERT_GT(first.mId(), INT16_MAX);
  auto loaded = [&](const CMicroTiterPlate& p) { return cutter.mIsPlateLoaded(int(p.mId())); };
  EXPECT_FALSE(loaded(first));

  alert_answers::answer_next(kReady, kAsked);
  cutter.mPromptPlateLoad(first, nullptr);
  EXPECT_TRUE(loaded(first));
  EXPECT_FALSE(loaded(second));
  alert_answers::answer_next(kReady, kAsked);
  cutter.mPromptPlateLoad(second, nullptr);
  EXPECT_TRUE(loaded(second));
  EXPECT_FALSE(loaded(first));

  alert_answers::answer_next(kCancel, kAsked);
  EXPECT_THROW(cutter.mPromptPlateLoad(first, nullptr), CTLCanceledException);
  EXPECT_FALSE(loaded(first));
  EXPECT_FALSE(loaded(second));
  alert_answers::answer_next(kReady, kAsked);
  cutter.mPromptPlateLoad(first, nullptr);
  cutter.mResetPlates();
  EXPECT_FALSE(loaded(first));
  ASSERT_EQ(alert_answers::shown().size(), 4u);
  EXPECT_NE(alert_answers::shown()[0].find("MTP_001_Exp1_20060522143000"), std::string::npos) << alert_answers::shown()[0];
}

TEST_F(KrelSettings, MissingKeysTakeTheModelsDefaultsAndTheDefaultButtonsSetTheirOptions) {
  CSettingsSection section(CKrelSpotCutterSettings::kSection, cutter_settings_file_path());
  section.mSetBool("kOptEjectTurn", false);
  section.mSetBool("kCutBackedGel", true);
  section.mSetBool("kOptWash3", true);
  section.mSetDouble("kCutPatternSize", 3.5);
  section.mSave();
  CKrelSpotCutterSettings settings;
  // Values a missing key must not keep.
  settings.mSpinWhenCutting = false;
  settings.mLeftMargin = 7;
  settings.mLoad();
  EXPECT_FALSE(settings.mSpinWhenEjecting);
  EXPECT_TRUE(settings.mSpinWhenCutting);
  EXPECT_EQ(settings.mLeftMargin, CKrelSpotCutterSettings::kDefaultLeftMargin);
  EXPECT_TRUE(settings.mBackedGelCut);
  EXPECT_FLOAT_EQ(settings.mTipMotionRange, 3.5f);
  EXPECT_EQ(std::vector<bool>(std::begin(settings.mWashAtStation), std::end(settings.mWashAtStation)),
            (std::vector<bool>{false, false, true, false}));

  struct Row {
    const char* name;
    void (CKrelSpotCutterSettings::*apply)();
    bool double_eject, spin_when_ejecting;
  } rows[] = {
      {"PVDF", &CKrelSpotCutterSettings::mSetPVDFDefaults, true, true},
      {"gel", &CKrelSpotCutterSettings::mSetGelDefaults, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    (settings.*row.apply)();
    EXPECT_EQ(settings.mDoubleEject, row.double_eject);
    EXPECT_EQ(settings.mSpinWhenEjecting, row.spin_when_ejecting);
    EXPECT_TRUE(settings.mSpinWhenCutting);
    EXPECT_FALSE(settings.mBackedGelCut);
    EXPECT_TRUE(settings.mWashAtStation[2]);  // the wash flags stay
  }
  // A save keeps what it wrote and the file's other keys.
  settings.mSave();
  CKrelSpotCutterSettings again;
  again.mLoad();
  EXPECT_FALSE(again.mDoubleEject);
  EXPECT_TRUE(again.mWashAtStation[2]);
}

// The robot's head on a clock of the test's: half way at half the time.
TEST(KrelRobotSimHead, MovesAtItsSetSpeed) {
  int64_t now_us = 0;
  SerialPty pty;
  KrelRobotSim::Options options;
  options.units_per_second = 1000;
  options.clock = [&now_us] { return now_us; };
  KrelRobotSim sim(pty, options);
  const std::string move = "PA03000,04000;";
  ASSERT_EQ(::write(pty.slaveWatch(), move.data(), move.size()), ssize_t(move.size()));
  // No port set the line raw, so the robot's answer to a sync would come
  // back changed: the test waits for the move to be taken instead.
  constexpr int kLooks = 20000;
  for (int look = 0; look < kLooks && sim.commands().empty(); ++look) ::usleep(1000);
  ASSERT_EQ(sim.commands(), std::vector<std::string>{move});
  struct Row {
    int64_t at_us;
    KrelRobotSim::Point expected;
  } rows[] = {{0, {0, 0}}, {2500000, {1500, 2000}}, {5000000, {3000, 4000}}, {9000000, {3000, 4000}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at_us);
    now_us = row.at_us;
    EXPECT_EQ(sim.head().position, row.expected);
  }
  EXPECT_TRUE(sim.protocolErrors().empty());
}

// A hold after the first deposit: the robot answers until the ejector has
// fired, then keeps every reply back, in order, until released, and
// answers as before after that.
TEST(KrelRobotSimHold, KeepsRepliesBackAfterTheDepositUntilReleased) {
  SerialPty pty;
  KrelRobotSim::Options options;
  options.hold_reply_after_deposits = 1;
  KrelRobotSim sim(pty, options);
  // The test's end of the line, raw as a port's.
  plat::SerialDevice port;
  std::string why;
  ASSERT_TRUE(port.mOpen(pty.slavePath(), {}, &why)) << why;
  const int line = port.mFd();
  auto say = [&](const std::string& bytes) {
    return ::write(line, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  };
  // A reply up to its CR; empty when none comes within the wait.
  auto answer = [&](int wait_ms) {
    std::string got;
    for (;;) {
      pollfd in = {line, POLLIN, 0};
      if (::poll(&in, 1, wait_ms) <= 0) return std::string();
      char c = 0;
      if (::read(line, &c, 1) != 1) continue;
      got += c;
      if (c == '\r') return got;
    }
  };
  constexpr int kReplyWaitMs = 20000;
  const std::string at_origin = "0,0,0\r";
  ASSERT_TRUE(say("OA;"));
  EXPECT_EQ(answer(kReplyWaitMs), at_origin) << "a hold before any deposit";
  ASSERT_TRUE(say(kEject + "OA;OA;"));
  constexpr int kLooks = 20000;
  for (int look = 0; look < kLooks && !sim.holding(); ++look) ::usleep(1000);
  ASSERT_TRUE(sim.holding());
  EXPECT_EQ(answer(0), "") << "a reply came through the hold";
  sim.release();
  EXPECT_FALSE(sim.holding());
  EXPECT_EQ(answer(kReplyWaitMs), at_origin);
  EXPECT_EQ(answer(kReplyWaitMs), at_origin) << "the reply queued behind the held one";
  ASSERT_TRUE(say(kEject + "OA;"));
  EXPECT_EQ(answer(kReplyWaitMs), at_origin) << "a second hold";
  EXPECT_FALSE(sim.holding());
  EXPECT_EQ(sim.deposits().size(), 2u);
  EXPECT_TRUE(sim.protocolErrors().empty());
}

}  // namespace
