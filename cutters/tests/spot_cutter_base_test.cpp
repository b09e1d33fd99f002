// The behaviour every cutter model shares, through a model that moves
// nowhere: the position checks, the image-to-stage mapping, the bad-pixel
// repair, the calibration state, the live count and the class functions
// over a temporary cutter.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/cutters_install.h"
#include "cutters/tests/test_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "shell/install_paths.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"
#include "window/services/app_services.h"
#include "workset/scans/image_access.h"

namespace {


using cutter_test::OffsetCalibration;
using cutter_test::TestCutter;

// A stage of 300 x 250 mm with a cutting area of 250 x 200 mm inside.
const CRealRect kStage(250, 0, 300, 0);
// The arguments run top, left, right, bottom, with y growing upwards: x goes from 20 to 270 and y
// from 10 to 210. Most expected numbers below derive from these four bounds.
const CRealRect kCutting(210, 20, 270, 10);
const CRealSize kCuttingSize(250, 200);
// The smallest pool the large memory manager accepts.
constexpr std::size_t kScanPool = 104857600;
// Any window will do as the placement: the alerts only record it.
Gvrwin* const kPlacement = reinterpret_cast<Gvrwin*>(0x1);

// The alert recorder, the temporary folder and prefer_model() come from the base fixture. Added
// here are two ways to get a cutter: cutter() makes one directly, while register_creator() makes
// the class functions of CSpotCutter build theirs from the same test model.
class SpotCutterBase : public cutter_test::CutterFolderTest {
 protected:
  // The camera flag stays at simulated; a test that needs a real camera passes its own flags to
  // mConnect().
  static std::unique_ptr<TestCutter> cutter(int model, bool simulated_robot = true) {
    return std::make_unique<TestCutter>(model, simulated_robot, true, kStage, kCutting, kCuttingSize);
  }
  // Cutters of the preferences' model come from the test model.
  void register_creator(unsigned ms_per_cut) {
    // The creator is called after this function has returned, so ms_per_cut is captured by value;
    // a reference would dangle.
    spot_cutter_set_creator([ms_per_cut](int model, bool robot, bool camera) -> std::unique_ptr<CSpotCutter> {
      auto c = std::make_unique<TestCutter>(model, robot, camera, kStage, kCutting, kCuttingSize);
      c->ms_per_cut = ms_per_cut;
      // Only the 96-well plate gets an origin. The well A1 queries rely on this to answer yes for
      // that plate and no for the 384-well one.
      c->settings.mMtp96Origin = {5, 6};
      c->mConnect(robot, camera);
      return c;
    });
  }
};

// Both checks take the placement as a switch: with one, a refusal raises an alert made of the
// general text and a detail, and with null the refusal is silent. The answer is the same either
// way.
TEST_F(SpotCutterBase, PositionChecksIncludeTheBoundsAndNameARefusedPoint) {
  auto c = cutter(CSpotCutterTypes::kModelStrenixGelHead);
  // Large enough to survive float rounding near 210, where neighbouring values lie about 0.000015
  // apart, yet small enough to vanish when the alert prints one decimal.
  const float hair = 0.001f;
  struct Case {
    CRealPoint position;
    bool in_gel_area, on_stage;
    const char* gel_detail;
  };
  // The rows walk outwards from the two opposite corners of the gel area to the far corner of the
  // stage and then past it. A point refused by a hair prints like the bound itself: 210.001
  // appears as 210.0, so the text alone doesn't show why it was refused.
  const std::vector<Case> cases = {
      {{20, 10}, true, true, nullptr},
      {{270, 210}, true, true, nullptr},
      {{20 - hair, 100}, false, true, "The specified position (20.0, 100.0) is outside the gel area."},
      {{100, 210 + hair}, false, true, "The specified position (100.0, 210.0) is outside the gel area."},
      {{300, 250}, false, true, "The specified position (300.0, 250.0) is outside the gel area."},
      {{300 + 1, 0}, false, false, "The specified position (301.0, 0.0) is outside the gel area."},
  };
  for (const Case& k : cases) {
    // The recorder keeps what earlier rows raised, and the comparison below expects exactly one
    // alert or none.
    alerts_.alerts.clear();
    EXPECT_EQ(c->mIsInsideGelArea(k.position, kPlacement), k.in_gel_area) << k.position.m_x << "," << k.position.m_y;
    if (k.gel_detail) {
      EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kPositionRefusedText) + "|" + k.gel_detail});
    } else {
      EXPECT_TRUE(alerts_.alerts.empty());
    }
    // Checked without a placement, so that the stage check can't add an alert of its own.
    EXPECT_EQ(c->mIsOnStage(k.position, nullptr), k.on_stage);
  }
  alerts_.alerts.clear();
  EXPECT_FALSE(c->mIsInsideGelArea({0, 0}, nullptr));
  EXPECT_TRUE(alerts_.alerts.empty()) << "without a placement nothing is shown";
  EXPECT_FALSE(c->mIsOnStage({-1, 0}, kPlacement));
  EXPECT_EQ(alerts_.alerts,
            std::vector<std::string>{std::string(kPositionRefusedText) + "|The specified position (-1.0, 0.0) is off the stage."});
}

// A calibration takes precedence over the model's own mapping. Without one, models 1 and 2 answer
// (0, 0), while models 3 to 5 stretch a 1600 x 1200 image over the cutting area with y turned
// round, since image rows run downwards and stage y upwards.
TEST_F(SpotCutterBase, ImagePointsMapByModelAndCalibration) {
  struct Case {
    int model;
    bool calibrated;
    CRealPoint image, stage;
  };
  // For (800, 600) on model 5, x is 20 + 800 * 250 / 1600 = 145 and y is 210 - 600 * 200 / 1200 =
  // 110. The calibrated rows add the offset (10, 20) to (100, 50); model 4's own mapping would
  // have given about (35.6, 201.7) there, so that row shows which path was taken.
  const std::vector<Case> cases = {
      {1, false, {800, 600}, {0, 0}},
      {2, false, {1600, 1200}, {0, 0}},
      {4, false, {0, 0}, {20, 210}},
      {4, false, {1600, 1200}, {270, 10}},
      {5, false, {800, 600}, {145, 110}},
      {3, false, {400, 300}, {82.5f, 160}},
      {1, true, {100, 50}, {110, 70}},
      {4, true, {100, 50}, {110, 70}},
  };
  for (const Case& k : cases) {
    auto c = cutter(k.model);
    if (k.calibrated) {
      auto calibration = std::make_unique<OffsetCalibration>();
      calibration->offset = {10, 20};
      c->mSetCalibration(std::move(calibration));
    }
    const CRealPoint got = c->mImageToStage(k.image);
    EXPECT_FLOAT_EQ(got.m_x, k.stage.m_x) << k.model << " " << k.image.m_x;
    EXPECT_FLOAT_EQ(got.m_y, k.stage.m_y) << k.model << " " << k.image.m_y;
  }
}

// A refusal can have two causes here: a real robot of model 1 or 2 without a calibration, or a
// mapped point outside the cutting area. The table keeps them apart by checking the answer and the
// alert text separately.
TEST_F(SpotCutterBase, AnUncalibratedFirstModelRefusesImagePositionsOnlyForARealRobot) {
  const std::string refused = std::string(kCutterNotCalibratedText) + "|";
  struct Case {
    int model;
    bool simulated_robot, calibrated, accepted;
    bool refused_uncalibrated;
  };
  const std::vector<Case> cases = {
      {1, false, false, false, true}, {2, false, false, false, true}, {1, true, false, true, false},
      {2, true, false, false, false},  // (0, 0) is outside this test's cutting area
      {1, false, true, true, false},  {4, false, false, true, false},
  };
  for (const Case& k : cases) {
    alerts_.alerts.clear();
    auto c = cutter(k.model, k.simulated_robot);
    // An uncalibrated model 1 maps the image point to (0, 0). Its cutting area is widened to start
    // there, so that the simulated robot's point is accepted and a refusal can only come from the
    // missing calibration.
    if (k.model == 1) c->mSetGeometry(kStage, CRealRect(210, 0, 270, 0), kCuttingSize);
    if (k.calibrated) {
      auto calibration = std::make_unique<OffsetCalibration>();
      // Brings (800, 600) to (100, 100), well inside the cutting area.
      calibration->offset = {-700, -500};
      c->mSetCalibration(std::move(calibration));
    }
    EXPECT_EQ(c->mCheckImagePosition({800, 600}, kPlacement), k.accepted) << k.model << " " << k.simulated_robot;
    // The refusal has an empty detail, hence the bare bar at the end of the expected text. The
    // simulated model 2 is refused as well, but for its position, so its alert must not match.
    EXPECT_EQ(!alerts_.alerts.empty() && alerts_.alerts[0] == refused, k.refused_uncalibrated) << k.model;
    EXPECT_TRUE(c->moves.empty()) << "a check moves nothing";
  }
}

TEST_F(SpotCutterBase, BadPixelsTakeTheMeanOfTheirNeighboursInsideTheImage) {
  // Points are given as x, y and pixels row by row. The mean takes the direct neighbours left,
  // right, above and below, not the diagonal ones: the corner gets (10 + 30) / 2 = 20 without the
  // 40, and the edge pixel (10 + 21 + 41) / 3 = 24. Without a neighbour the pixel keeps its value.
  // Pixels listed as fixed are replaced whatever they hold, those listed as hot only at 65535.
  struct Case {
    const char* what;
    uint32_t width, height;
    std::vector<Imgloc> fixed, hot;
    std::vector<uint16_t> before, after;
  };
  // Top value of a 16-bit scan: hot pixels at 65535 are replaced, others stay.
  const std::vector<Case> cases = {
      {"corner from two", 3, 2, {{0, 0}}, {}, {9, 10, 20, 30, 40, 50}, {20, 10, 20, 30, 40, 50}},
      {"edge from three", 3, 2, {{1, 0}}, {}, {10, 0, 21, 30, 41, 50}, {10, 24, 21, 30, 41, 50}},
      {"a 1 x 1 image keeps its pixel", 1, 1, {{0, 0}}, {}, {77}, {77}},
      {"entries outside are skipped", 2, 1, {{2, 0}, {-1, 0}, {0, 5}}, {}, {1, 2}, {1, 2}},
      {"hot only at the top", 3, 1, {}, {{0, 0}, {2, 0}}, {65535, 10, 65534}, {10, 10, 65534}},
  };
  // The scans' pixels come from the large memory manager.
  if (qvm_is_setup()) qvm_shutdown();
  // Must come before the first image claims its buffer. A null answer means success; otherwise it
  // is the reason, which the assertion prints.
  const char* why = qvm_setup(kScanPool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(why, nullptr) << why;
  for (const Case& k : cases) {
    auto c = cutter(CSpotCutterTypes::kModelStrenixGelHead);
    c->mBadPixels().fixed = k.fixed;
    c->mBadPixels().hot = k.hot;
    ImageAccess image(1, UNIT_COUNTS, CImageSize(k.width, k.height), CRealSize(1, 1));
    // Claiming answers 0 on success. The rows may only be touched between a claim and its release.
    ASSERT_EQ(image.mClaimBuffer(ACCESS_WRITE), 0) << k.what;
    for (uint32_t y = 0; y < k.height; ++y)
      for (uint32_t x = 0; x < k.width; ++x) static_cast<uint16_t*>(image.mRow(int(y)))[x] = k.before[y * k.width + x];
    // The test gives up its claim before the repair and takes a new one afterwards, so
    // mRepairBadPixels() meets an image nobody else holds.
    image.mReleaseBuffer(true);
    c->mRepairBadPixels(image);
    ASSERT_EQ(image.mClaimBuffer(ACCESS_READ), 0);
    std::vector<uint16_t> after;
    for (uint32_t y = 0; y < k.height; ++y)
      for (uint32_t x = 0; x < k.width; ++x) after.push_back(static_cast<uint16_t*>(image.mRow(int(y)))[x]);
    image.mReleaseBuffer(false);
    EXPECT_EQ(after, k.after) << k.what;
  }
  // The images live inside the loop body, so they are gone before the manager that supplies their
  // pixels shuts down.
  qvm_shutdown();
}

TEST_F(SpotCutterBase, IgnoringTheCalibrationHidesItAndTheLiveCountStaysAtZeroOrMore) {
  // The count belongs to the class and not to one cutter, so the test compares with the value
  // found at the start instead of assuming zero.
  const int before = CSpotCutterBase::sLiveCount();
  {
    auto c = cutter(CSpotCutterTypes::kModelKarvosta25);
    EXPECT_EQ(CSpotCutterBase::sLiveCount(), before + 1);
    EXPECT_FALSE(c->mIsCalibrated());
    EXPECT_EQ(c->mGetCalibrationStatus(), "Uncalibrated");
    auto calibration = std::make_unique<OffsetCalibration>();
    calibration->time = 1700000000;
    c->mSetCalibration(std::move(calibration));
    uint32_t seconds = 0;
    EXPECT_TRUE(c->mIsCalibrated());
    EXPECT_TRUE(c->mGetCalibrationTime(&seconds));
    EXPECT_EQ(seconds, 1700000000u);
    // The calibration stays attached; only the answers change. State, time and status text must
    // all turn together, or a caller could show a date for a calibration that isn't in use.
    c->mSetIgnoreCalibration(true);
    EXPECT_FALSE(c->mIsCalibrated());
    EXPECT_FALSE(c->mGetCalibrationTime(&seconds));
    EXPECT_EQ(c->mGetCalibrationStatus(), "Uncalibrated");
    EXPECT_EQ(c->mGetConnectionText(), " [connected to Karvosta (25 cm) (simulated)]");
  }
  EXPECT_EQ(CSpotCutterBase::sLiveCount(), before);
  EXPECT_GE(CSpotCutterBase::sLiveCount(), 0);
}

// The flags say what is simulated, so false is what opens a device: {false, true} opens one port
// and no camera. The cutters are built as simulated, and mConnect() overrides that, as
// mIsRobotSimulated() shows afterwards.
TEST_F(SpotCutterBase, ConnectingOpensOnlyWhatIsNotSimulatedAndTheCornerIsTopLeft) {
  struct Case {
    bool robot, camera;
    int ports, cameras;
  };
  for (const Case& k : std::vector<Case>{{true, true, 0, 0}, {false, true, 1, 0}, {true, false, 0, 1}, {false, false, 1, 1}}) {
    auto c = cutter(CSpotCutterTypes::kModelStrenixGelHead);
    c->mConnect(k.robot, k.camera);
    EXPECT_EQ(c->ports_opened, k.ports);
    EXPECT_EQ(c->cameras_opened, k.cameras);
    EXPECT_EQ(c->mIsRobotSimulated(), k.robot);
  }
  auto c = cutter(CSpotCutterTypes::kModelStrenixGelHead);
  c->mMoveToStageCorner(true);
  // Left edge 0 and top edge 250 belong to the stage; the cutting area's corner would be (20,
  // 210).
  EXPECT_EQ(c->moves, std::vector<CRealPoint>{CRealPoint(0, 250)});
}

TEST_F(SpotCutterBase, WithoutAModelOrACreatorNoCutterIsMade) {
  // This call has to precede register_creator(): it names a model, so the missing creator is the
  // cause of the exception. The later calls have a creator but no preferred model, and end in the
  // same text.
  EXPECT_EQ(thrown_text([] { CSpotCutter::sNewCutter(1, true, true); }), kCutterModelNotSetText);
  register_creator(12000);
  EXPECT_EQ(thrown_text([] { CSpotCutter::sCreateFromPreferences(true, true); }), kCutterModelNotSetText)
      << "no model in the preferences";
  EXPECT_EQ(thrown_text([] { CSpotCutter::sGetCuttingAreaOfModel(); }), kCutterModelNotSetText);
}

TEST_F(SpotCutterBase, ClassFunctionsAskATemporaryCutterOfThePreferredModel) {
  cutters_install_services();
  register_creator(12000);
  prefer_model(CSpotCutterTypes::kModelKarvosta25);
  EXPECT_EQ(CSpotCutter::sGetPreferredModel(), 1);
  const int before = CSpotCutterBase::sLiveCount();
  // The answer comes from a cutter built by the registered creator and dropped before the call
  // returns, which the live count confirms.
  EXPECT_EQ(CSpotCutter::sGetCuttingAreaOfModel(), kCutting);
  EXPECT_EQ(CSpotCutterBase::sLiveCount(), before) << "the temporary cutter is gone";
  EXPECT_TRUE(CSpotCutter::sIsWellA1PositionSetOfModel(CSpotCutterTypes::kPlate96Well));
  EXPECT_FALSE(CSpotCutter::sIsWellA1PositionSetOfModel(CSpotCutterTypes::kPlate384Well));
  EXPECT_FALSE(CSpotCutter::sIsWellA1PositionSetOfModel(7));
  char expected[64];
  // Ten cuts at the registered 12000 ms each make 120 seconds. The expected text goes through the
  // same formatter, so the test depends on the sum and not on the wording.
  fmt_duration(expected, sizeof expected, 120);
  EXPECT_EQ(CSpotCutter::sGetRunDurationText(10), expected);

  // The cutting area is 250 x 200 mm: as wide exceeds, a tenth less fits.
  struct Case {
    CRealSize size;
    bool exceeds;
  };
  // Reaching the limit on one side is enough: {250, 100} is refused for its width although its
  // height is only half of what is allowed.
  for (const Case& k : std::vector<Case>{{{250, 100}, true}, {{100, 200}, true}, {{249.9f, 199.9f}, false}}) {
    // Declared anew for each size, because a message left from an earlier refusal would spoil the
    // check that a fitting gel leaves it empty.
    std::string message;
    EXPECT_EQ(CSpotCutter::sExceedsCuttingArea(k.size, "gel 7", &message), k.exceeds) << k.size.m_width;
    EXPECT_EQ(message.empty(), !k.exceeds);
  }
  std::string message;
  CSpotCutter::sExceedsCuttingArea({250, 100}, "gel 7", &message);
  EXPECT_EQ(message,
            "The physical dimensions (250.0mm x 100.0mm) of (gel 7)\nare too large for the spot cutter.\n\n"
            "The spot cutter cutting area is: (250.0mm x 200.0mm)\n");
}

// With no preference the model is 0 and counts as uncalibrated. Model 5 counts as calibrated as
// soon as it is preferred, though no calibration has been saved here. The services pick up the new
// preference without being installed again.
TEST_F(SpotCutterBase, TheInstalledServicesAnswerFromTheSettingsFile) {
  cutters_install_services();
  EXPECT_EQ(app_cutter().mCutterModel(), 0);
  EXPECT_FALSE(spot_cutter_calibrated());
  prefer_model(CSpotCutterTypes::kModelStrenixMembraneHead);
  EXPECT_EQ(app_cutter().mCutterModel(), 5);
  EXPECT_TRUE(spot_cutter_calibrated());
  EXPECT_EQ(spot_cutter_preferred_model(), 5);
  EXPECT_EQ(std::string(CSpotCutter::sGetModelName(5)), "Strenix with Membrane Head");
  EXPECT_EQ(std::string(CSpotCutter::sGetModelName(9)), "Unknown cutter model");
}

TEST_F(SpotCutterBase, TheCommandLogEscapesWhatIsNotPrintable) {
  auto c = cutter(CSpotCutterTypes::kModelKarvosta25);
  // No log file is set yet, so this text must neither fail nor turn up in the file later.
  c->mLog("nothing without a log");
  const std::string path = tmp_.path("commands.log");
  c->mSetLogFile(std::fopen(path.c_str(), "w"));
  c->mLog("start");
  c->mLogReply(std::string("OK\r\x01", 4));
  // Detaching the file has to bring its text to disk: the test reads it back through a second
  // handle and never closes the first.
  c->mSetLogFile(nullptr);
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buffer[128] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  // Commands start at the margin and replies after four tabs. Unprintable bytes appear as
  // hexadecimal in angle brackets without a leading zero: carriage return, 13, becomes <D> and
  // byte 1 becomes <1>. The line end itself is written as is.
  EXPECT_EQ(std::string(buffer, n), "start\r\n\t\t\t\tOK<D><1>\r\n");
}

}  // namespace
