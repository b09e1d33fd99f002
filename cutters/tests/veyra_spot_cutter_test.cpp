// The second cutter model against the simulated cutter (testing/
// veyra_cutter_sim.h) behind its real HID port on the in-process bus: the
// head it detects, what it refuses, where its moves take the simulated
// head, the plate carrier, and the faults of the cutter and the line as the
// user meets them.
#include "cutters/veyra_spot_cutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cutters/comm_port.h"
#include "cutters/cutter_settings.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_camera.h"
#include "cutters/camera_library.h"
#include "cutters/sbig_camera.h"
#include "cutters/veyra_commands.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_setup_block.h"
#include "cutters/veyra_status_page.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/panel_component.h"
#include "platform/headless.h"
#include "foundation/large_memory.h"
#include "shell/install_paths.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/pixel_images.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/window_registry.h"
#include "workset/scans/image_access.h"

namespace {

using veyra_sim::CVeyraCutterSim;

// Model 4, the head the simulator's switches report unless a test clears the bit.
constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
constexpr int kMembraneHead = CSpotCutterTypes::kModelStrenixMembraneHead;
// Stage y runs upwards while the simulated axis counts down from the top, so a cutter y becomes
// 306 minus ten times its value; x is only scaled. The simulated z and the syringe axis use the
// same 10 mm unit.
constexpr float kStageTopMm = 306;
constexpr float kMmPerCutterUnit = 10;
// Wells of a 96-well plate lie 9 mm apart.
constexpr float kWellPitchMm = 9;
// Row B, column 2 when the plate is filled by rows of 12.
constexpr int kWellB02 = 1 * 12 + 1;
// A fatal code of the cutter's table.
constexpr int kFatalCode = 2;
// The cutter's message as the user gets it, with the fatal code in front in parentheses. It has to
// agree with kFatalCode, since the test compares the whole text.
constexpr const char* kFatalDetail = "(2) Unable to move into X axis home sensor";
// The smallest pool the large memory manager accepts (the camera's images),
// and the time that passes between the test's inputs while the camera
// exposes.
constexpr std::size_t kImagePool = 104857600;
// 20000 steps of 20 ms give 400 seconds of window-layer time. The survey runs inside a single call
// that the test cannot interrupt, so all of that time is queued beforehand.
constexpr int kClockSteps = 20000;
constexpr uint32_t kClockStepMs = 20;

// The answers the test gives to the retry panel, each after an optional
// change to the bus.
struct RetryAnswer {
  // The device goes back on the bus before the panel's answer is returned, so the attempt that
  // follows already finds it.
  bool plug_first;
  // False stands for Cancel and ends the run.
  bool retry;
};

// Runs the cutter class against a simulator reached through the real HID port class. make() hands
// each cutter prompts that record what the user would see and answer from the fixture's queues,
// and a port on device_'s bus. Tests then compare the simulator's head, syringe, switches and
// received lines with what the cutter was asked to do. The simulator outlives the cutters, so
// switches, faults and plugging carry over from one case to the next unless a test sets them
// again.
class VeyraCutter : public cutter_test::CutterFolderTest {
 protected:
  void SetUp() override {
    CutterFolderTest::SetUp();
    // The lamp logs go to the installation folder.
    install_paths().install_dir = tmp_.mkdir("install");
  }

  // A cutter of the model on the simulated cutter, connected unless told.
  std::unique_ptr<CVeyraSpotCutter> make(int model, bool connect = true, bool simulate_camera = true) {
    // Built without connecting, because the prompts must be in place first: make_port is what
    // leads the connection to the simulated bus.
    auto cutter = std::make_unique<CVeyraSpotCutter>(model, false, simulate_camera, false);
    VeyraCutterPrompts& p = cutter->mPrompts();
    // Each call builds a new port on the same bus, so a reconnection after a lost device does not
    // depend on the old port object.
    p.make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_.mBus()); };
    // The message is recorded before on_attention_ runs. That hook plays the user who puts the
    // fault right, and the true returned afterwards is the press on Ready.
    p.attention = [this](const std::string& message, Gvrwin*) {
      attentions_.push_back(message);
      if (on_attention_) on_attention_(message);
      return true;
    };
    // Answers are used up from the front. With none left the panel is cancelled, so a run that
    // asks more often than the test planned ends instead of retrying for ever.
    p.retry = [this](const std::string& failure) {
      retry_texts_.push_back(failure);
      if (retry_answers_.empty()) return false;
      const RetryAnswer answer = retry_answers_.front();
      retry_answers_.erase(retry_answers_.begin());
      if (answer.plug_first) device_.mPlug();
      return answer.retry;
    };
    // The proposal is recorded even when load_answer_ makes the loading a cancelled one, so
    // proposals_ counts panels shown, not plates loaded.
    p.load_plates = [this](const VeyraCarrier& proposed, Gvrwin*) {
      proposals_.push_back(proposed);
      return load_answer_;
    };
    if (connect) cutter->mConnect(false, simulate_camera);
    // Taken after the connection, so the lines it sent are left out of sent(). With connect false
    // the mark lies before them, and a later mConnect() by the test is counted.
    first_line_ = sim_.mReceivedLines().size();
    return cutter;
  }
  // The cutters' settings name the driver's stand-in, set up with its
  // default camera (serial number "SIM0042", at 0 degrees).
  CameraSimControl use_camera_stand_in() {
    CSBIGCamera::mResetDriver();
    // The key goes into the gel head's section, so this serves cutters of that model. Call it
    // before making a cutter with a real camera, which needs the library's path.
    EXPECT_TRUE(write_file_text(cutter_settings_file_path(), "[" + std::string(kSecondModelGelHeadSection) + "]\n" +
                                                                 kCameraLibraryKey + " = " + GV_CAMERA_SIM_SBIG_PATH +
                                                                 "\n"));
    CameraSimControl sbig(GV_CAMERA_SIM_SBIG_PATH);
    sbig.setup(camera_sim_default_setup());
    return sbig;
  }
  // The membrane head has no switch of its own; it is the gel head bit being clear. Only that bit
  // changes, the doors, tray and bottles keep their state.
  void use_membrane_head() { sim_.mSwitches() &= uint16_t(~kVeyraSwitchGelHead); }

  // A copy of the lines received since first_line_. Tests move that mark forward to look at one
  // action alone.
  std::vector<std::string> sent() const {
    const auto& lines = sim_.mReceivedLines();
    return {lines.begin() + long(first_line_), lines.end()};
  }
  // Lines are compared whole, so "M107" does not count a line that merely begins with it.
  int count_sent(const std::string& line) const {
    int n = 0;
    for (const std::string& s : sent()) n += s == line;
    return n;
  }
  // The simulated head in stage millimetres (y upwards).
  CRealPoint head() { return {sim_.mX() * kMmPerCutterUnit, kStageTopMm - sim_.mY() * kMmPerCutterUnit}; }

  // The spot, tip, plate type and fill order are fixed, so tests differ only in well, carrier
  // position and material. Wells count from 0 along the rows: 13 is row 1, column 1, that is B02.
  static CutRequest cut_into(int well, int carrier_position, int material = CSpotCutterTypes::kMaterialFreeGel) {
    CutRequest r;
    r.position = CRealPoint(300, 150);
    r.material = material;
    r.tip = 1;
    r.plate_type = CSpotCutterTypes::kPlate96Well;
    r.carrier_position = carrier_position;
    r.fill_order = MTP_FILL_BY_ROWS;
    r.well = well;
    return r;
  }

  // Members are initialised in the order they are declared: the handler is built on sim_ and the
  // device on the handler, so these three lines must keep their order.
  CVeyraCutterSim sim_{veyra_sim::stage_travel_config()};
  veyra_sim::SimulatorOnTheBus handler_{sim_};
  VeyraInProcessDevice device_{handler_};
  std::vector<std::string> attentions_, retry_texts_;
  std::function<void(const std::string&)> on_attention_;
  std::vector<RetryAnswer> retry_answers_;
  std::vector<VeyraCarrier> proposals_;
  bool load_answer_ = true;
  std::size_t first_line_ = 0;
};

// In the two cases with a cutter on the bus the preferences name the other model, so only a
// reading of the switch can give the expected result. Without a cutter the preference decides, and
// the gel head stands in when there is none.
TEST_F(VeyraCutter, TheModelIsDetectedFromTheHeadSwitchElseTakenFromThePreferences) {
  const struct {
    const char* name;
    bool on_bus, gel_head;
    int preferred, expected;
  } cases[] = {
      {"gel head switch set", true, true, kMembraneHead, kGelHead},
      {"gel head switch clear", true, false, kGelHead, kMembraneHead},
      {"no cutter, preferences say 5", false, true, kMembraneHead, kMembraneHead},
      {"no cutter, preferences say 4", false, true, kGelHead, kGelHead},
      {"no cutter, no model preferred", false, true, CSpotCutterTypes::kModelNone, kGelHead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSpotCutterMiscSettings preferences;
    preferences.mLoad();
    preferences.mModel = c.preferred;
    // The detection is a static call that receives nothing but a port, so the preference has to
    // reach it through the stored settings.
    ASSERT_TRUE(preferences.mSave());
    // The bit is written both ways because the simulator is shared by the cases and would keep the
    // head of the one before.
    if (c.gel_head)
      sim_.mSwitches() |= kVeyraSwitchGelHead;
    else
      use_membrane_head();
    if (c.on_bus)
      device_.mPlug();
    else
      device_.mUnplug();
    EXPECT_EQ(CVeyraSpotCutter::sDetectModel(std::make_unique<CVeyraHIDCommPort>(device_.mBus())), c.expected);
  }
}

TEST_F(VeyraCutter, AHeadOtherThanTheModelsIsRefusedAndTheCutterStaysConnected) {
  const struct {
    int model;
    bool gel_head;
    // The text names the head that was found, not the one the model wants: a membrane cutter that
    // meets a gel head shows the gel head text.
    const char* text;
  } cases[] = {
      {kMembraneHead, true, kVeyraGelHeadText},
      {kGelHead, false, kVeyraMembraneHeadText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.gel_head)
      sim_.mSwitches() |= kVeyraSwitchGelHead;
    else
      use_membrane_head();
    // Left unconnected so that the refusal is thrown inside the try block below and not in make().
    auto cutter = make(c.model, false);
    try {
      cutter->mConnect(false, true);
      ADD_FAILURE() << "the cutter connected";
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), c.text);
    }
    // A refused connection gives its port up. The robot must still count as real, or later
    // commands would go to a simulation without the user knowing.
    EXPECT_FALSE(cutter->mHasPort());
    EXPECT_FALSE(cutter->mIsRobotSimulated()) << "a refused head made the robot simulated";
  }
}

// Two limits are tested apart. Wash, preload and eject together must fit into 0.92 ml, the load
// volume not being part of the sum; and the load may not exceed the eject. The third case adds up
// to only 0.11 ml, so it can fail by the second limit alone.
TEST_F(VeyraCutter, VolumesBeyondTheSyringeOrALoadAboveTheEjectAreRefused) {
  const struct {
    const char* name;
    float wash, preload, load, eject;
    const char* refusal;  // null: taken, the syringe filled
  } cases[] = {
      {"0.5 + 0.3 + 0.15 = 0.95 > 0.92 ml", 0.5f, 0.3f, 0.016f, 0.15f, kVeyraVolumesText},
      {"0.5 + 0.3 + 0.12 = 0.92 ml fits", 0.5f, 0.3f, 0.016f, 0.12f, nullptr},
      {"load above eject", 0.05f, 0.01f, 0.06f, 0.05f, kVeyraLoadVolumeText},
  };
  auto cutter = make(kGelHead);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The setter takes preload, load, eject, wash, while the table lists wash first.
    cutter->mVeyraSettings().mSetVolumes({c.preload, c.load, c.eject, c.wash}, CSpotCutterTypes::kMaterialFreeGel, 1);
    first_line_ = sim_.mReceivedLines().size();
    if (c.refusal) {
      try {
        cutter->mCheckVolumes(CSpotCutterTypes::kMaterialFreeGel, 1);
        ADD_FAILURE() << "taken";
      } catch (const CTLException& e) {
        EXPECT_STREQ(e.text(), c.refusal);
      }
      // The check comes before the refill, so refused volumes leave the syringe as it was.
      EXPECT_EQ(count_sent("M107"), 0) << "the syringe was filled";
    } else {
      EXPECT_NO_THROW(cutter->mCheckVolumes(CSpotCutterTypes::kMaterialFreeGel, 1));
      // The refill may still be under way when the check returns; the plunger is read only once
      // the cutter has finished.
      cutter->mLink().mWaitUntilDone(-1, false);
      // 1.422 cutter units are a plunger stroke of 14.22 mm.
      EXPECT_NEAR(sim_.mA(), 1.422f, 1e-4f) << "the syringe is not full";
    }
  }
}

TEST_F(VeyraCutter, ACutIntoB02BringsTheHeadOverTheWellOfTheCarrierPosition) {
  // Position 2 is where A1 was set; 1 lies 92.0496 mm left of it, 4
  // 143.256 mm lower, 3 both.
  const struct {
    int carrier;
    float dx, dy;
  } cases[] = {{2, 0, 0}, {1, -92.0496f, 0}, {3, -92.0496f, -143.256f}, {4, 0, -143.256f}};
  auto cutter = make(kGelHead);
  // Well A1 as set for carrier position 2. The other positions are expected at fixed offsets from
  // it: for position 3, B02 lies at x = A1 + 9 - 92.0496 = A1 - 83.0496 mm and y = A1 + 9 -
  // 143.256 = A1 - 134.256 mm.
  const CRealPoint a1 = cutter->mGetWellA1Position(CSpotCutterTypes::kPlate96Well);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.carrier);
    ASSERT_TRUE(cutter->mCutAndDeposit(cut_into(kWellB02, c.carrier)));
    const CRealPoint at = head();
    EXPECT_NEAR(at.m_x, a1.m_x + kWellPitchMm + c.dx, 0.01f);
    EXPECT_NEAR(at.m_y, a1.m_y + kWellPitchMm + c.dy, 0.01f);
    // The head must be back at transit height after the deposit, or the next sideways move would
    // drag the tip through the plate.
    EXPECT_NEAR(sim_.mZ() * kMmPerCutterUnit, cutter->mVeyraSettings().mHeightTransit, 0.01f)
        << "the head stayed in the well";
  }
  // Counted over all four cuts: no report was malformed and the cutter's buffer was not overrun,
  // whatever the positions came to.
  EXPECT_EQ(sim_.mOverflowBytes(), 0);
  EXPECT_EQ(sim_.mMalformedReports(), 0);
}

TEST_F(VeyraCutter, EveryProcedureEndsOverTheWellHavingDispensedTheEjectVolume) {
  const struct {
    const char* name;
    int model, material;
    bool wiggles;
  } cases[] = {
      {"free gel", kGelHead, CSpotCutterTypes::kMaterialFreeGel, false},
      {"backed gel", kGelHead, CSpotCutterTypes::kMaterialBackedGel, true},
      {"gel on glass", kGelHead, CSpotCutterTypes::kMaterialGlassGel, true},
      {"membrane", kMembraneHead, CSpotCutterTypes::kMaterialPVDF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The head must fit the model before make() connects, since a mismatch ends the connection.
    if (c.model == kMembraneHead)
      use_membrane_head();
    else
      sim_.mSwitches() |= kVeyraSwitchGelHead;
    auto cutter = make(c.model);
    CVeyraSpotCutterSettings& settings = cutter->mVeyraSettings();
    const CRealPoint a1 = cutter->mGetWellA1Position(CSpotCutterTypes::kPlate96Well);
    // The syringe starts full; the plug is drawn in with what the refill
    // left room for, so that the eject volume is what it lacks at the end.
    cutter->mFillSyringe(CVeyraSpotCutter::kSyringeFullMm, 0);
    // Counting starts after the refill, so the wiggle rate is looked for only among the lines of
    // the cut.
    first_line_ = sim_.mReceivedLines().size();
    ASSERT_TRUE(cutter->mCutAndDeposit(cut_into(kWellB02, 2, c.material)));
    EXPECT_NEAR(head().m_x, a1.m_x + kWellPitchMm, 0.01f);
    EXPECT_NEAR(head().m_y, a1.m_y + kWellPitchMm, 0.01f);
    // Millilitres become plunger millimetres in proportion to the full stroke. With 14.22 mm for
    // 0.92 ml, an eject of 0.05 ml leaves the plunger 0.05 * 14.22 / 0.92 = 0.773 mm short of
    // full.
    const float eject_mm =
        settings.mGetEjectVolume(c.material, 1) * CVeyraSpotCutter::kSyringeFullMm / CVeyraSpotCutter::kSyringeMl;
    EXPECT_NEAR(sim_.mA() * kMmPerCutterUnit, CVeyraSpotCutter::kSyringeFullMm - eject_mm, 0.01f);
    char wiggle_rate[32];
    // The factor 6 is 60 seconds over 10 mm per cutter unit, as feed rates are given per minute.
    // The line with this rate alone marks a wiggle, which only the two gels on a support are
    // expected to have.
    std::snprintf(wiggle_rate, sizeof wiggle_rate, "F%.3f", double(settings.mSpeedWiggle) * 6);
    EXPECT_EQ(count_sent(wiggle_rate) > 0, c.wiggles);
    EXPECT_FALSE(sim_.mStatusBits() & kVeyraStatusEjectionPin) << "the pin was left out";
  }
}

// Material 5 has no procedure. The cut still reports success and sends no line, so the Begin and
// End entries in the log are its only trace.
TEST_F(VeyraCutter, AnUnknownMaterialSendsNothingButIsLogged) {
  auto cutter = make(kGelHead);
  const std::string log_path = tmp_.path("cutter.log");
  cutter->mSetLogFile(std::fopen(log_path.c_str(), "w"));
  EXPECT_TRUE(cutter->mCutAndDeposit(cut_into(0, 2, 5)));
  // The log is taken from the cutter before the file is read, since text may sit in the stream's
  // buffer until then.
  cutter->mSetLogFile(nullptr);
  EXPECT_TRUE(sent().empty());
  const std::string log = read_file_text(log_path);
  EXPECT_NE(log.find("Begin mCutAndDeposit."), std::string::npos) << log;
  EXPECT_NE(log.find("End mCutAndDeposit."), std::string::npos) << log;
}

TEST_F(VeyraCutter, TheMembraneHeadWashesAtThreePositions16MmApartInTurn) {
  use_membrane_head();
  auto cutter = make(kMembraneHead);
  const float wash_x = cutter->mGetWashPosition().m_x;
  // The fourth wash returns to the first position, which shows that the cycle wraps after three.
  for (float offset : {0.0f, 16.0f, 32.0f, 0.0f}) {
    cutter->mWash(nullptr);
    cutter->mLink().mWaitUntilDone(-1, false);
    EXPECT_NEAR(head().m_x, wash_x + offset, 0.01f);
  }
}

TEST_F(VeyraCutter, HydrationSpraysStripsAbout17MmHighAndAnEmptyAreaSaysSo) {
  const struct {
    const char* name;
    // The corners are given as top, left, right, bottom with y upwards: (250, 300, 400, 150) is
    // 250 - 150 = 100 mm high and 100 mm wide.
    CRealRect area;
    int strips;            // -1: nothing hydrated
    const char* alert;     // the alert shown, or null
  } cases[] = {
      {"100 mm high: 100 / 17 = 5.88, 6 strips", CRealRect(250, 300, 400, 150), 6, nullptr},
      {"5 mm high: one strip still", CRealRect(205, 300, 400, 200), 1, nullptr},
      {"no area", CRealRect(), -1, kVeyraNoHydrationAreaText},
      {"left of the cutting area", CRealRect(250, 10, 100, 150), -1, kVeyraHydrationOutsideText},
  };
  auto cutter = make(kGelHead);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.alerts.clear();
    cutter->mSetHydrationArea(c.area);
    first_line_ = sim_.mReceivedLines().size();
    cutter->mHydrateStoredAreaIfSet();
    // Each strip refills the syringe once, and once more at the end.
    EXPECT_EQ(count_sent("M107"), c.strips < 0 ? 0 : c.strips + 1);
    if (c.alert) {
      ASSERT_EQ(alerts_.alerts.size(), 1u);
      // Alerts are recorded as text, a bar and the detail. Only the part before the bar is
      // compared.
      EXPECT_EQ(alerts_.alerts[0].substr(0, alerts_.alerts[0].find('|')), c.alert);
    } else {
      EXPECT_TRUE(alerts_.alerts.empty());
    }
  }
}

// Two independent clocks are tried around their limits. Hydration needs its mode on, a stored area
// and its 30 minutes passed; priming is due by its own clock even with hydration off and no area.
TEST_F(VeyraCutter, HydrationIsDueByItsClockWithAnAreaOrByThePrimeClock) {
  const int now = int(std::time(nullptr));
  constexpr int kMinute = 60;
  const CRealRect area(250, 300, 400, 150);
  const struct {
    const char* name;
    int mode;
    bool with_area;
    int hydrated_ago_min, primed_ago_min;
    bool due;
  } cases[] = {
      // Intervals: hydration 30 minutes, priming 720.
      {"hydrated 31 minutes ago", CVeyraSpotCutterSettings::kHydrationOn, true, 31, 0, true},
      {"hydrated 29 minutes ago", CVeyraSpotCutterSettings::kHydrationOn, true, 29, 0, false},
      {"hydration off", CVeyraSpotCutterSettings::kHydrationOff, true, 31, 0, false},
      {"no area", CVeyraSpotCutterSettings::kHydrationOn, false, 31, 0, false},
      {"primed 721 minutes ago", CVeyraSpotCutterSettings::kHydrationOff, false, 0, 721, true},
  };
  auto cutter = make(kGelHead);
  CVeyraSpotCutterSettings& s = cutter->mVeyraSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cutter->mSetHydrationArea(c.with_area ? area : CRealRect());
    s.mHydrationMode = c.mode;
    // Clocks hold seconds: 31 minutes are 1860 against a limit of 1800. The full minute on either
    // side of the limit keeps the time the test itself takes from changing the result.
    s.mHydrationClock = now - c.hydrated_ago_min * kMinute;
    s.mPrimeClock = now - c.primed_ago_min * kMinute;
    EXPECT_EQ(cutter->mIsHydrationDue(), c.due);
  }
}

TEST_F(VeyraCutter, ADueHydrationOrPrimingRunsAndAFailedOneIsPassedOnOnlyWhenAsked) {
  const int now = int(std::time(nullptr));
  // About 11.5 days in seconds, far beyond both the hydration and the priming interval.
  constexpr int kLongAgo = 1000000;
  const struct {
    const char* name;
    bool hydration_due, cutter_gone, rethrow;
    // A due hydration refills 6 + 1 + 1 = 8 times and a due priming 4 + 1 = 5 times. With the
    // cutter gone no line arrives, so the count is 0 whether the failure is passed on or not.
    int strips_or_cycles;  // refills sent, "M107"
    bool throws;
  } cases[] = {
      {"hydration due: 6 strips, the final refill, the syringe filled", true, false, false, 6 + 1 + 1, false},
      {"priming due: 4 cycles, the syringe filled", false, false, false, 4 + 1, false},
      {"the cutter gone, the failure kept quiet", true, true, false, 0, false},
      {"the cutter gone, the failure passed on", true, true, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Plugged in again because the case before may have left the device off the bus, and make()
    // connects at once.
    device_.mPlug();
    auto cutter = make(kGelHead);
    CVeyraSpotCutterSettings& s = cutter->mVeyraSettings();
    s.mHydrationMode =
        c.hydration_due ? CVeyraSpotCutterSettings::kHydrationOn : CVeyraSpotCutterSettings::kHydrationOff;
    cutter->mSetHydrationArea(CRealRect(250, 300, 400, 150));
    // Only one of the two clocks is overdue in each case, so the refills counted belong to that
    // action alone.
    s.mHydrationClock = c.hydration_due ? now - kLongAgo : now;
    s.mPrimeClock = c.hydration_due ? now : now - kLongAgo;
    first_line_ = sim_.mReceivedLines().size();
    if (c.cutter_gone) device_.mUnplug();
    if (c.throws) {
      EXPECT_THROW(cutter->mHydrateIfDue(c.rethrow), CTLIOException);
    } else {
      EXPECT_NO_THROW(cutter->mHydrateIfDue(c.rethrow));
    }
    EXPECT_EQ(count_sent("M107"), c.strips_or_cycles);
    // A failure kept quiet counts as a hydration, else it would be due
    // again at once; one passed on leaves the clock to the caller.
    EXPECT_EQ(s.mHydrationClock >= now, !c.throws);
  }
}

TEST_F(VeyraCutter, PrimingRunsFourSyringeCyclesAndStoresItsClock) {
  auto cutter = make(kGelHead);
  const int before = int(std::time(nullptr));
  cutter->mPrimePump();
  EXPECT_EQ(count_sent("M107"), 4);
  EXPECT_EQ(count_sent("M108"), 4);
  EXPECT_NEAR(sim_.mA(), 0, 1e-4f) << "the syringe was left filled";
  // A second settings object reads the section back, which shows that the clock was stored and not
  // just changed in the cutter's own copy.
  CVeyraSpotCutterSettings stored(kGelHead);
  stored.mReadSection();
  EXPECT_GE(stored.mPrimeClock, before) << "the prime clock was not saved";
}

TEST_F(VeyraCutter, ThePlateQueueFillsTheCarrierWithTheNextFourDistinctPlates) {
  auto cutter = make(kGelHead);
  std::vector<CMicroTiterPlate> plates;
  for (int i = 0; i < 5; ++i) plates.emplace_back(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  // The carrier takes the plates in ascending order of their identifiers.
  std::sort(plates.begin(), plates.end(),
            [](const CMicroTiterPlate& a, const CMicroTiterPlate& b) { return a.mId() < b.mId(); });
  // Indices into the sorted plates, so A has the lowest identifier and E the highest.
  enum { A, B, C, D, E };
  // A stands in the queue twice but takes one slot, so the four slots reach as far as D and leave
  // E for the next loading.
  const std::vector<CMicroTiterPlate> queue = {plates[A], plates[B], plates[A], plates[C], plates[D], plates[E]};
  auto id = [&](int plate) { return int(plates[std::size_t(plate)].mId()); };
  cutter->mSetPlateList(queue);
  EXPECT_TRUE(cutter->mSkipsPlateList());
  cutter->mPromptPlateLoad(plates[A], nullptr);
  ASSERT_EQ(proposals_.size(), 1u);
  const int expected_slots[] = {A, B, C, D};
  for (int slot = 0; slot < kVeyraCarrierPositions; ++slot) {
    EXPECT_TRUE(proposals_[0][std::size_t(slot)].m_inUse);
    EXPECT_EQ(int(proposals_[0][std::size_t(slot)].mId()), id(expected_slots[slot])) << "slot " << slot;
  }
  // Indexed by plate. Slots are not carrier positions: slot 0 is position 4, slot 1 position 2,
  // slot 2 position 3 and slot 3 position 1.
  const int expected_positions[] = {4, 2, 3, 1};
  for (int plate : {A, B, C, D}) EXPECT_EQ(cutter->mGetPlateCarrierPosition(id(plate)), expected_positions[plate]);
  // Position 0 means that the plate is not on the carrier.
  EXPECT_EQ(cutter->mGetPlateCarrierPosition(id(E)), 0);
  // A loaded plate asks nothing.
  cutter->mPromptPlateLoad(plates[C], nullptr);
  EXPECT_EQ(proposals_.size(), 1u);
  // The cursor stands at E: a cancelled loading keeps the carrier and
  // asks again for E.
  load_answer_ = false;
  EXPECT_THROW(cutter->mPromptPlateLoad(plates[E], nullptr), CTLCanceledException);
  EXPECT_EQ(cutter->mGetPlateCarrierPosition(id(A)), 4);
  load_answer_ = true;
  cutter->mPromptPlateLoad(plates[E], nullptr);
  // Three panels so far: the first loading, the cancelled one and its repeat. A cancelled loading
  // must not move the cursor, or E would be missing from the third proposal.
  ASSERT_EQ(proposals_.size(), 3u);
  EXPECT_EQ(int(proposals_[2][0].mId()), id(E));
  EXPECT_EQ(cutter->mGetPlateCarrierPosition(id(E)), 4);
  EXPECT_EQ(cutter->mGetPlateCarrierPosition(id(A)), 0) << "a plate the run is past stayed on the carrier";
  // The reset drops both the queue and what is on the carrier, so the next plate is asked for as
  // on a fresh run.
  cutter->mResetPlates();
  EXPECT_FALSE(cutter->mSkipsPlateList());
  EXPECT_FALSE(cutter->mIsPlateLoaded(id(E)));
  // Without a queue the plate asked for is proposed alone.
  cutter->mPromptPlateLoad(plates[B], nullptr);
  EXPECT_EQ(cutter->mGetPlateCarrierPosition(id(B)), 4);
}

TEST_F(VeyraCutter, TheCutterIsCheckedBeforeEachCutAndTheUserToldWhatToDo) {
  const struct {
    const char* name;
    // Some switches report trouble by being set and others by being clear, so each case has a mask
    // for either: "water low" sets its bit, "waste too high" clears one.
    uint16_t set, clear;
    const char* told;
  } cases[] = {
      {"water low", kVeyraSwitchBottleEmpty, 0, kVeyraWaterLowText},
      {"waste too high", 0, kVeyraSwitchWasteAcceptable, kVeyraWasteHighText},
      {"pause pressed", 0, kVeyraSwitchNotPaused, kVeyraPausePressedText},
      {"bottle door open", 0, kVeyraSwitchBottleDoorClosed, kVeyraBottleDoorOpenText},
      {"tray out", kVeyraSwitchTrayOut, 0, kVeyraTrayNotLatchedText},
  };
  auto cutter = make(kGelHead);
  const uint16_t normal = sim_.mSwitches();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    attentions_.clear();
    sim_.mSwitches() = uint16_t((normal | c.set) & ~c.clear);
    // The user puts it right and presses Ready.
    on_attention_ = [&](const std::string&) { sim_.mSwitches() = normal; };
    // The check has to read the switches again after the user's answer. Exactly one message shows
    // that it did and then went on.
    cutter->mCheckReady();
    EXPECT_EQ(attentions_, std::vector<std::string>{c.told});
  }
  // Off line: the pause button brings it back.
  attentions_.clear();
  // Being on line is a state of its own beside the switches, so the hook restores it with
  // mSetReady() and not by writing the switches.
  sim_.mSetReady(false);
  on_attention_ = [&](const std::string&) { sim_.mSetReady(true); };
  cutter->mCheckReady();
  EXPECT_EQ(attentions_, std::vector<std::string>{kVeyraNotReadyText});
  // The doors and the tray, before a placement.
  const struct {
    const char* name;
    uint16_t set, clear;
    const char* told;
  } doors[] = {
      {"main door open", kVeyraSwitchDoorOpen, 0, kVeyraMainDoorText},
      {"bottle door open", 0, kVeyraSwitchBottleDoorClosed, kVeyraBottleDoorText},
      {"tray out", kVeyraSwitchTrayOut, 0, kVeyraInsertTrayText},
  };
  for (const auto& c : doors) {
    SCOPED_TRACE(c.name);
    attentions_.clear();
    sim_.mSwitches() = uint16_t((normal | c.set) & ~c.clear);
    on_attention_ = [&](const std::string&) { sim_.mSwitches() = normal; };
    cutter->mCheckDoors(nullptr);
    EXPECT_EQ(attentions_, std::vector<std::string>{c.told});
  }
  // A rinse station that does not drain ends the check.
  sim_.mSwitches() = uint16_t(normal & ~kVeyraSwitchRinseEmpty);
  first_line_ = sim_.mReceivedLines().size();
  try {
    cutter->mCheckReady();
    ADD_FAILURE() << "the check passed";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), kVeyraRinseNotEmptyText);
  }
  // One M115 and one M116: the drain pump is stopped before the failure leaves the check, so the
  // error path must keep that pair together.
  EXPECT_EQ(count_sent("M115"), 1);
  EXPECT_EQ(count_sent("M116"), 1) << "the drain pump was left running";
}

TEST_F(VeyraCutter, CutterFaultsEndTheCutWithTheirMessage) {
  const struct {
    const char* name;
    std::function<void(CVeyraCutterSim&)> inject;
    const char* message;
    // A fatal code is worth one new initialisation before its detail is reported; a cutter that
    // stays busy runs into the time limit without any.
    int homes;  // re-initialisations the cut made
  } cases[] = {
      {"a persisting fatal code: one recovery, then its detail",
       [](CVeyraCutterSim& s) { s.mRaise(kFatalCode, true); }, kFatalDetail, 1},
      {"busy that never clears", [](CVeyraCutterSim& s) { s.mFaults().busy_forever = true; }, kVeyraTooLongText, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own simulator, as a fault that never clears would spoil the next one. The
    // cutter is declared last and so is destroyed first, while its bus still exists.
    CVeyraCutterSim sim(veyra_sim::stage_travel_config());
    veyra_sim::SimulatorOnTheBus handler(sim);
    VeyraInProcessDevice device(handler);
    auto cutter = std::make_unique<CVeyraSpotCutter>(kGelHead, false, true, false);
    cutter->mPrompts().make_port = [&] { return std::make_unique<CVeyraHIDCommPort>(device.mBus()); };
    cutter->mConnect(false, true);
    const std::size_t first = sim.mReceivedLines().size();
    // Injected after the connection, which has to succeed for the fault to meet the cut.
    c.inject(sim);
    try {
      cutter->mCutAndDeposit(cut_into(kWellB02, 2));
      ADD_FAILURE() << "the cut went on";
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), c.message);
    }
    int homes = 0;
    // A line holding only "^" starts a homing. Counting begins at first, as the connection may
    // send its own.
    for (std::size_t i = first; i < sim.mReceivedLines().size(); ++i) homes += sim.mReceivedLines()[i] == "^";
    EXPECT_EQ(homes, c.homes);
    EXPECT_FALSE(cutter->mIsRobotSimulated());
  }
}

TEST_F(VeyraCutter, ASetupBlockNeverReadyEndsTheConnectionWithItsCode) {
  sim_.mFaults().setup_never_ready = true;
  auto cutter = make(kGelHead, false);
  try {
    cutter->mConnect(false, true);
    ADD_FAILURE() << "connected";
  } catch (const CTLIOException& e) {
    EXPECT_STREQ(e.text(), "Unable to read the camera record from the cutter (1).");
  }
  // One question for one piece: the reading stops at the first piece that does not become ready
  // instead of working through the rest of the block.
  EXPECT_EQ(sim_.mPieceAsks(), 1) << "the reading went on past the piece that never came";
  EXPECT_FALSE(cutter->mHasPort());
  EXPECT_FALSE(cutter->mIsRobotSimulated());
}

TEST_F(VeyraCutter, ACutterGoneBetweenTwoSpotsIsRetriedUntilItAnswersOrTheUserCancels) {
  const struct {
    const char* name;
    // In the first case the first retry is made with the device still gone, so it fails and brings
    // up a second panel; the device is plugged in before that one is answered.
    std::vector<RetryAnswer> answers;
    bool continues;
    std::size_t panels;
  } cases[] = {
      {"retry while gone, then plugged in", {{false, true}, {true, true}}, true, 2},
      {"cancel", {{false, false}}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device_.mPlug();
    auto cutter = make(kGelHead);
    const CRealPoint a1 = cutter->mGetWellA1Position(CSpotCutterTypes::kPlate96Well);
    ASSERT_TRUE(cutter->mCutAndDeposit(cut_into(0, 2)));
    device_.mUnplug();
    std::string failure;
    try {
      cutter->mCutAndDeposit(cut_into(kWellB02, 2));
      ADD_FAILURE() << "a cut without a cutter went on";
    } catch (const CTLIOException& e) {
      failure = e.text();
    }
    retry_texts_.clear();
    retry_answers_ = c.answers;
    if (c.continues) {
      // Returns only when the cutter answers again; the run then repeats the same spot. On Cancel
      // it throws instead, so the caller cannot go on by accident.
      cutter->mHandleRunError(failure);
      ASSERT_TRUE(cutter->mCutAndDeposit(cut_into(kWellB02, 2)));
      EXPECT_NEAR(head().m_x, a1.m_x + kWellPitchMm, 0.01f);
      EXPECT_NEAR(head().m_y, a1.m_y + kWellPitchMm, 0.01f);
    } else {
      EXPECT_THROW(cutter->mHandleRunError(failure), CTLCanceledException);
      EXPECT_FALSE(cutter->mHasPort());
    }
    EXPECT_EQ(retry_texts_.size(), c.panels);
    if (!retry_texts_.empty()) {
      EXPECT_EQ(retry_texts_[0], failure);
    }
    // The first panel shows the failure of the cut, the second that of the reconnection, so the
    // user sees the latest reason.
    if (retry_texts_.size() > 1) {
      EXPECT_EQ(retry_texts_[1], kVeyraPortNotOpenText);
    }
    EXPECT_FALSE(cutter->mIsRobotSimulated()) << "a lost cutter became simulated";
  }
}

TEST_F(VeyraCutter, ALampIsOnWhenItsSensorSettlesAndLoggedOnceAWeek) {
  const struct {
    const char* name;
    int light, halogen;
    // A lamp counts as on only when its sensor reads light, so a halogen intensity of 0 is refused
    // although its command was sent.
    const char* refusal;  // null: on
    const char* log;      // the lamp's log file
    const char* command;
  } cases[] = {
      {"halogen at 75", CSpotCutterTypes::kLightGel, 75, nullptr, "SC_WhiteLightLog.txt", "S75"},
      {"halogen at 0 reads nothing", CSpotCutterTypes::kLightGel, 0, kVeyraHalogenZeroText, nullptr, "S0"},
      {"UV", CSpotCutterTypes::kLightUV, 75, nullptr, "SC_UVLightLog.txt", "M103"},
  };
  auto cutter = make(kGelHead);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cutter->mSetHalogenIntensity(c.halogen);
    first_line_ = sim_.mReceivedLines().size();
    try {
      cutter->mLightOn(c.light);
      EXPECT_EQ(c.refusal, nullptr) << "a dark lamp counted as on";
    } catch (const CTLException& e) {
      ASSERT_NE(c.refusal, nullptr) << e.text();
      EXPECT_STREQ(e.text(), c.refusal);
    }
    EXPECT_EQ(count_sent(c.command), 1);
    // The refused lamp has no log and was never on, so neither the second lighting nor the
    // switching off applies to it.
    if (!c.log) continue;
    // Lit again within the week: one line in the log.
    cutter->mLightOn(c.light);
    const std::string log = read_file_text(tmp_.path(std::string("install/") + c.log));
    // One line end after two lightings: the second falls within the week and adds nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    cutter->mLightOff(c.light, false);
  }
  EXPECT_EQ(sim_.mHalogen(), 0);
}

// Images need the large memory manager; the cutter its settings folder.
class VeyraImage : public gvtest::PixelImageTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    PixelImageTest::SetUp();
    set_up();
  }
  // Torn down in the reverse order of SetUp(), so the cutter's world goes while the image support
  // beneath it still stands.
  void TearDown() override {
    tear_down();
    PixelImageTest::TearDown();
  }
};

TEST_F(VeyraImage, TheCameraImageIsMirroredLeftToRight) {
  CVeyraSpotCutter cutter(kGelHead, true, true, false);
  for (bool sixteen_bit : {true, false}) {
    SCOPED_TRACE(sixteen_bit);
    // Each pixel has its own value, with rows 1 2 3 and 11 12 13. Mirrored they read 3 2 1 and 13
    // 12 11; a flip from top to bottom would put the elevens first.
    auto image = makeImage(3, 2, sixteen_bit, [](int x, int y) { return 10 * y + x + 1; });
    cutter.mTrimImage(*image);
    // The mirroring must release the buffer it worked on, whatever the pixel depth; the test then
    // claims it anew for reading.
    EXPECT_FALSE(image->mIsBufferClaimed());
    image->mClaimBuffer(ACCESS_READ);
    std::vector<int> rows;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        rows.push_back(sixteen_bit ? static_cast<uint16_t*>(image->mRow(y))[x]
                                   : static_cast<uint8_t*>(image->mRow(y))[x]);
    image->mReleaseBuffer(false);
    EXPECT_EQ(rows, std::vector<int>({3, 2, 1, 13, 12, 11}));
  }
}

TEST_F(VeyraCutter, TheOptionComponentsTakeTheCutterAsASecondModel) {
  CVeyraSpotCutter cutter(kGelHead, true, true, false);
  constexpr int kFirstIdent = 500;
  const std::function<CPanelComponent*()> makers[] = {
      [&] { return cutter.mNewLightOptionsComponent(nullptr, kFirstIdent); },
      [&] { return cutter.mNewOperationOptionsComponent(nullptr, kFirstIdent); },
      [&] { return cutter.mNewWashOptionsComponent(nullptr, kFirstIdent, nullptr); },
      [&] { return cutter.mNewWashPositionComponent(nullptr, kFirstIdent); },
      [&] { return cutter.mNewWellA1PositionComponent(nullptr, kFirstIdent); },
  };
  for (std::size_t i = 0; i < std::size(makers); ++i) {
    SCOPED_TRACE(i);
    // The caller owns the component it is given, so it is released here and its destruction is
    // exercised too.
    std::unique_ptr<CPanelComponent> component;
    EXPECT_NO_THROW(component.reset(makers[i]()));
    EXPECT_NE(component, nullptr);
  }
}

TEST_F(VeyraCutter, InValidationModeEveryCommandIsCapturedInTheInstallationFolder) {
  // Only the exact word "enable" turns the capture on; "enabled" stands for any near miss.
  for (const char* mode : {"enable", "enabled"}) {
    SCOPED_TRACE(mode);
    const std::string path = tmp_.path("install/SC_VeyraCommands.txt");
    std::remove(path.c_str());
    ScopedEnv validation("STRENIX_VALIDATION", std::string(mode));
    // The mode's answer is cached, so the cache is emptied after the variable changes, and again
    // below so that this answer does not reach a later test.
    skmenu_reset_cached_rules();
    {
      // The inner block ends the cutter's life before its capture file is examined.
      auto cutter = make(kGelHead);
      cutter->mMoveTo(CRealPoint(300, 150), true, true);
    }
    skmenu_reset_cached_rules();
    const bool captured = std::string(mode) == "enable";
    ASSERT_EQ(std::filesystem::exists(path), captured);
    const std::string text = captured ? read_file_text(path) : "";
    EXPECT_EQ(text.rfind("Connected on ", 0) == 0, captured) << text;
    // The target (300, 150) in cutter units: x is 300 / 10 = 30.000 and y is (306 - 150) / 10 =
    // 15.600. Each captured line ends with a carriage return.
    EXPECT_EQ(text.find("G1 X30.000 Y15.600\r") != std::string::npos, captured) << text;
  }
}

TEST_F(VeyraCutter, TheCreatorsCutterFindsTheCutterOnTheSystemsHidrawTree) {
  // The cutter as a process of its own on a sysfs tree, found as a real
  // one is: the membrane head, its identifier in memory.
  constexpr const char* kIdentifier = "VY-0042";
  use_membrane_head();
  std::snprintf(reinterpret_cast<char*>(sim_.mMemory() + kVeyraIdentifierAddress), kVeyraIdentifierChars + 1, "%s",
                kIdentifier);
  TempDir root("hidtree");
  // Set before the detection and the creator run, since both make their own port here and look for
  // the device under this root.
  ScopedEnv hid_root("GELVARA_HID_ROOT", root.root());
  VeyraHidDeviceProcess device(handler_, root.root());
  EXPECT_EQ(CVeyraSpotCutter::sDetectModel(), kMembraneHead);
  // The last argument asks the creator to connect, so the port is open without a call to
  // mConnect().
  std::unique_ptr<CSpotCutter> cutter = veyra_make_spot_cutter(kMembraneHead, false, true, true);
  ASSERT_NE(cutter, nullptr);
  auto* veyra = dynamic_cast<CVeyraSpotCutter*>(cutter.get());
  ASSERT_NE(veyra, nullptr);
  EXPECT_TRUE(veyra->mHasPort());
  EXPECT_EQ(cutter->mReadStoredIdentifier(), kIdentifier);
}

TEST_F(VeyraCutter, ACutsVolumeIsTheEjectVolumeOfTheGelHeadAndThePlug) {
  // A plug adds pi * r * r * 0.001 ml, with r 0.5 for tip 1 and 0.75 for tip 2. For the gel head
  // with tip 1 that is 0.05 + 0.000785 = 0.050785 ml. The membrane head contributes no eject
  // volume, so without a plug its cut is 0.
  const double pi = std::acos(-1.0);
  const struct {
    int model, tip;
    bool plug;
    double ml;
  } cases[] = {
      {kGelHead, 1, false, 0.05},
      {kGelHead, 1, true, 0.05 + pi * 0.5 * 0.5 * 0.001},
      {kGelHead, 2, true, 0.05 + pi * 0.75 * 0.75 * 0.001},
      {kMembraneHead, 2, false, 0},
      {kMembraneHead, 1, true, pi * 0.5 * 0.5 * 0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " tip " << c.tip << " plug " << c.plug);
    CVeyraSpotCutter cutter(c.model, true, true, false);
    EXPECT_NEAR(cutter.mGetCutVolume(CSpotCutterTypes::kMaterialFreeGel, c.tip, c.plug), c.ml, 1e-7);
  }
}

TEST_F(VeyraCutter, TheCreatorMakesModels4And5Only) {
  // The range reaches past both valid models, and the creator answers the others with null instead
  // of throwing.
  for (int model = 0; model <= 6; ++model) {
    auto cutter = veyra_make_spot_cutter(model, true, true, false);
    EXPECT_EQ(cutter != nullptr, model == kGelHead || model == kMembraneHead) << model;
  }
}

TEST_F(VeyraCutter, ALampProfileOfTwoPassesAppendsTwoLinesOfTwentyReadings) {
  auto cutter = make(kGelHead);
  std::filesystem::create_directories(cutter->mGetSettingsFolder());
  const std::string path = cutter->mGetSettingsFolder() + "/" + kVeyraProfileFileName;
  // A line already in the file shows that the test appends to earlier profiles and does not
  // replace them.
  ASSERT_TRUE(write_file_text(path, "earlier\n"));
  cutter->mPrompts().profile_passes = [](int& passes, Gvrwin*) {
    passes = 2;
    return true;
  };
  cutter->mLampProfileTest(nullptr);
  const std::string text = read_file_text(path);
  std::vector<std::string> lines;
  // Only text closed by a line end becomes a line, so an unfinished last pass would be missing
  // from the count.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_EQ(text.back(), '\n');
  for (int pass = 1; pass <= 2; ++pass) {
    const std::string& line = lines[std::size_t(pass)];
    std::vector<std::string> fields;
    // The last field has no tab after it, so find() gives npos and the loop ends there; at then
    // wraps to 0 but is not used again.
    for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
      end = line.find('\t', at);
      fields.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    }
    ASSERT_EQ(fields.size(), 2u + kVeyraProfileReadings) << line;
    EXPECT_EQ(fields[1], std::to_string(pass) + " of 2");
    // The simulated UV lamp reads the same all along the stage.
    for (std::size_t i = 2; i < fields.size(); ++i) EXPECT_EQ(fields[i], "900") << line;
  }
  // The lamp ends off, and the user learns where the profile went.
  EXPECT_EQ(sim_.mStatusBits() & kVeyraStatusUvLamp, 0);
  ASSERT_FALSE(alerts_.alerts.empty());
  EXPECT_EQ(alerts_.alerts.back(), std::string(kVeyraProfileAddedText) + "|" + path);
}

TEST_F(VeyraCutter, ASimulatedCutterHoldsTheCameraRecordOfTheLogDirectory) {
  const std::string logs = tmp_.mkdir("logs");
  ScopedEnv log_dir{"GELVARA_LOG_DIR", logs};
  VeyraCameraRecord stored{"CAM-77", 0, {{1, 2}}, {{3, 4}}, {{5, 6}, {7, 8}}};
  uint8_t block[kVeyraSetupBlockBytes] = {};
  veyra_store_camera_record(stored, block);
  struct Case {
    const char* name;
    bool present;
    const char* serial;
  };
  // The case without a file comes first, because the block written for the second stays in the
  // directory.
  for (const Case& c : std::vector<Case>{{"no file", false, kVeyraInvalidSerial}, {"a block", true, "CAM-77"}}) {
    if (c.present) {
      // Built from a pointer range because the block contains zero bytes, at which a plain C
      // string would end.
      ASSERT_TRUE(write_file_text(logs + "/badpix.dat", std::string(block, block + sizeof block)));
    }
    CVeyraSpotCutter cutter(kGelHead, true, true, false);
    cutter.mLoadCameraSpecification();
    EXPECT_EQ(cutter.mCameraRecord().serial, c.serial) << c.name;
    if (c.present) {
      // The defect lists are stored one after another, so the two entries of the last one come out
      // right only if the earlier ones were read at their proper length.
      EXPECT_EQ(cutter.mCameraRecord().hot, stored.hot);
    }
  }
}

TEST_F(VeyraCutter, TheCameraSurveyStoresTheScenesDefectivePixelsAndReportsThem) {
  // The driver's stand-in on an evenly lit stage with a planted pixel of
  // each kind; the sensor already reads 0 degrees.
  CameraSimControl sbig = use_camera_stand_in();
  const std::string scene_path = tmp_.path("stage.scene");
  ScopedEnv scene_env{gvtest::kStageSceneVariable, scene_path};
  ScopedEnv scale{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  gvtest::CutterScene scene;
  scene.falloff = 0;
  scene.sensors[0].bits = 16;
  // A rate per millisecond chosen so that bias + rate * exposure is just the saturation threshold
  // after the dark exposure. The pixel is thus found there, while shorter exposures leave it below
  // the threshold.
  scene.hot.push_back({900, 5, (kVeyraSaturationThreshold - scene.bias) / kVeyraDarkExposureMs});
  scene.saturated.push_back({400, 400, 0});
  scene.dead.push_back({1599, 0, 0});
  gvtest::writeCutterScene(scene_path, scene);
  // An earlier test may have left the manager running; it is started afresh with a pool of the
  // size the images need. A null from the setup means success.
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(kImagePool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  // The exposures pass on the window layer's clock, between inputs.
  for (int i = 0; i < kClockSteps; ++i) plat::headless::pause(kClockStepMs);

  auto cutter = make(kGelHead, true, false);
  std::filesystem::create_directories(cutter->mGetSettingsFolder());
  cutter->mCameraSpecificationTest(nullptr);
  // The frames' document windows (tests/veyra_survey_windows_test.cpp
  // looks at them) go before the next test's screen.
  gfx_close_all_windows();
  // The windows go before the pool that holds their images.
  qvm_shutdown();
  CSBIGCamera::mResetDriver();

  // The record lists dark, then saturated, then hot pixels, while the report further down prints
  // hot before saturated.
  const VeyraCameraRecord expected{"SIM0042", 0, {{1599, 0}}, {{400, 400}}, {{900, 5}}};
  EXPECT_EQ(cutter->mCameraRecord().dark, expected.dark);
  EXPECT_EQ(cutter->mCameraRecord().hot, expected.hot);
  EXPECT_EQ(cutter->mCameraRecord().saturated, expected.saturated);
  // The cutter holds it, and the report lists it.
  const VeyraCameraRecord held = veyra_load_camera_record(sim_.mSetupBlock());
  EXPECT_EQ(held.serial, expected.serial);
  EXPECT_EQ(held.hot, expected.hot);
  const std::string report = read_file_text(cutter->mGetSettingsFolder() + "/badpix_SIM0042.txt");
  EXPECT_NE(report.find("\nDark pixels\n1599\t0\n\nHot pixels\n900\t5\n\nSaturated pixels\n400\t400\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(sim_.mHalogen(), 0);
  ASSERT_FALSE(alerts_.alerts.empty());
  EXPECT_EQ(alerts_.alerts.back(), std::string(kVeyraReplaceLensText) + "|" + kVeyraApertureText);
}

// A calibration made with another camera, or at another setpoint, is
// discarded when the cutter connects.
TEST_F(VeyraCutter, TheStoredCameraRecordMustBeThatOfTheCameraAtTheSetpoint) {
  CameraSimControl sbig = use_camera_stand_in();
  struct Case {
    const char* serial;
    int16_t setpoint;
    bool matches;
  };
  // Asks a new simulated cutter each time, so the answer comes from the stored calibration and not
  // from what a connected cutter holds.
  const auto calibrated = [] {
    CVeyraSpotCutter cutter(kGelHead, true, true, false);
    uint32_t seconds = 0;
    return cutter.mGetCalibrationTime(&seconds);
  };
  for (const Case& c : std::vector<Case>{{"SIM0042", 0, true}, {"SIM0043", 0, false}, {"SIM0042", 3, false}}) {
    {
      // Stored again for each case, since a mismatch discards it. The check that follows makes
      // sure a later "not calibrated" is the work of the comparison.
      CVeyraSpotCutter stored(kGelHead, true, true, false);
      std::filesystem::create_directories(stored.mGetSettingsFolder());
      stored.mCalibration()->mSave(true);
    }
    ASSERT_TRUE(calibrated());
    // Cleared first, so nothing of the previous record remains behind the new one.
    std::fill(sim_.mSetupBlock(), sim_.mSetupBlock() + kVeyraSetupBlockBytes, 0);
    veyra_store_camera_record({c.serial, c.setpoint, {}, {}, {}}, sim_.mSetupBlock());
    auto cutter = make(kGelHead, true, false);
    EXPECT_EQ(cutter->mCheckCameraSpecification(), c.matches) << c.serial << " at " << c.setpoint;
    EXPECT_EQ(calibrated(), c.matches) << c.serial << " at " << c.setpoint;
  }
  // Nothing is stored: no camera matches.
  std::fill(sim_.mSetupBlock(), sim_.mSetupBlock() + kVeyraSetupBlockBytes, 0);
  // An empty block is a mismatch, not a reason to accept whichever camera is attached.
  EXPECT_FALSE(make(kGelHead, true, false)->mCheckCameraSpecification());
  CSBIGCamera::mResetDriver();
}

// A camera library that is not set is no success: the connection ends with
// its text, for the retry panel to show, and the camera is marked simulated
// for a retry that goes on without it; the robot stays real.
TEST_F(VeyraCutter, ACameraLibraryThatIsNotSetEndsTheConnectionWithItsText) {
  CSBIGCamera::mResetDriver();
  std::unique_ptr<CVeyraSpotCutter> cutter = make(kGelHead, false, false);
  // Stays in place if nothing is thrown, so the failing comparison says so plainly.
  std::string text = "(nothing thrown)";
  try {
    cutter->mConnect(false, false);
  } catch (const CTLException& e) {
    text = e.text();
  }
  EXPECT_NE(text.find("No camera library is set (CameraLibrary)."), std::string::npos) << text;
  // Only the camera changes to simulated. A retry can then go on without it, while the robot's
  // moves still go to the real cutter.
  EXPECT_TRUE(cutter->mIsCameraSimulated());
  EXPECT_FALSE(cutter->mIsRobotSimulated());
  CSBIGCamera::mResetDriver();
}

}  // namespace
