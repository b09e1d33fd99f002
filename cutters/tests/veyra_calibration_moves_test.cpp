// The second model's calibration moves against the simulated cutter behind
// its real HID port: lowering at the wash station and well A1, the well A1
// check, clearing the calibration, the reproducibility passes, and the
// pucks of the calibration target, which the simulated head drags and
// presses on a stage scene whose true puck positions the test reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/tests/test_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "shell/install_paths.h"
#include "window/services/command_services.h"
#include "testing/cutter_scene.h"
#include "testing/recorded_alerts.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"

namespace {

using veyra_sim::CVeyraCutterSim;

// Runs the cutter's calibration moves against a simulated machine and judges them by what the
// machine did. Commands leave the cutter through its HID port, cross an in-process device and
// reach the simulator, which records the lines and moves its head and the pucks of scene_. The way
// back for measurements is target_points, which turns the scene's positions into pixels that the
// cutter matches with the reference targets. A test calls make() first, since it installs the
// prompts, connects and attaches the scene, and then lays its pucks. Questions are answered from
// answers_ and kept in questions_.
constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;
constexpr int kMembraneHead = CSpotCutterTypes::kModelStrenixMembraneHead;
// Stage y and cutter y run in opposite directions: cutter Y 0 is stage y 306, so the head at home
// is at (0, 306) on the stage.
constexpr float kStageTopMm = 306;
constexpr float kMmPerCutterUnit = 10, kCutterUnitsPerMm = 0.1f;
// Where the test puts nine pucks: 40 mm apart around the cutting area's
// centre (cutting area x 238 to 585, y 0 to 300).
constexpr float kTargetPitchMm = 40;
// The middle of the cutting area: (238 + 585) / 2 = 411.5 and 300 / 2 = 150.
const CRealPoint kTargetCentre(411.5f, 150);
// Without a calibration the 1600 x 1200 image spans the cutting area.
constexpr float kPixelX = 347.0f / 1600, kPixelY = 300.0f / 1200;
// The image starts at this corner, so it is taken off a stage position before the division by the
// pixel size.
const CRealPoint kCuttingOrigin(238, 0);
// A puck's well: the head finds it from 1 mm off its centre.
constexpr double kWellMm = 2;

// The progress panel's Cancel pressed when the gauge reaches a count.
struct CancellingProgress : gvtest::RecordedAlerts {
  // With -1 no ordinary count matches and the run goes through; returning true is what tells the
  // caller to stop.
  int cancel_at = -1;
  bool mProgressCount(int done, int) override { return done == cancel_at; }
};

// One question as the cutter put it, kept so that a test can check its wording, its default answer
// and the order.
struct Question {
  std::string message, detail;
  bool default_yes;
};

// Owns the simulated machine and the scene, both of which have to outlive the cutter that make()
// returns. Tests therefore hold the cutter as a local.
class VeyraCalibrationMoves : public cutter_test::CutterFolderTest {
 protected:
  void SetUp() override {
    CutterFolderTest::SetUp();
    // An addition to the paths of the base fixture, which restores the whole structure afterwards.
    install_paths().install_dir = tmp_.mkdir("install");
  }

  // Returns a connected cutter of the given model. The membrane head needs the gel head's switch
  // bit cleared in the simulator before connecting; the bit stays cleared, so a test that goes on
  // to the gel head has to set it again.
  std::unique_ptr<CVeyraSpotCutter> make(int model = kGelHead) {
    if (model == kMembraneHead) sim_.mSwitches() &= uint16_t(~kVeyraSwitchGelHead);
    auto cutter = std::make_unique<CVeyraSpotCutter>(model, false, true, false);
    // The prompts are replaced before mConnect because the port comes from make_port, and a
    // question asked while connecting would otherwise not reach the test.
    VeyraCutterPrompts& p = cutter->mPrompts();
    p.make_port = [this] { return std::make_unique<CVeyraHIDCommPort>(device_.mBus()); };
    p.attention = [](const std::string&, Gvrwin*) { return true; };
    p.retry = [](const std::string&) { return false; };
    p.load_plates = [](const VeyraCarrier&, Gvrwin*) { return true; };
    p.ask = [this](const std::string& message, const std::string& detail, bool default_yes, Gvrwin*) {
      questions_.push_back({message, detail, default_yes});
      // Answers are used up from the front. When none is left the result is No, which also stands
      // for a dialog closed without an answer.
      const bool yes = !answers_.empty() && answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      return yes;
    };
    // The image analysis's measurement, taken from the scene's truth.
    p.target_points = [this](int count) {
      // Each position is taken relative to the cutting area, shifted by the camera offset and
      // divided by the pixel size. The centre target (411.5, 150) without an offset gives 173.5 /
      // 0.216875 = 800 and 150 / 0.25 = 600, the middle of the 1600 x 1200 image.
      std::vector<CRealPoint> points;
      for (const gvtest::SceneObject& o : scene_.objects) {
        // Stops at the number asked for; a scene with fewer objects gives fewer points.
        if (int(points.size()) == count) break;
        points.emplace_back((float(o.x_mm) - kCuttingOrigin.m_x + camera_offset_.m_x) / kPixelX,
                            (float(o.y_mm) - kCuttingOrigin.m_y + camera_offset_.m_y) / kPixelY);
      }
      return points;
    };
    cutter->mConnect(false, true);
    const CVeyraSpotCutterSettings& s = cutter->mVeyraSettings();
    // The simulator learns at which head heights a puck is dragged or pressed, in its own units of
    // 10 mm. It keeps the scene's address, so pucks laid after this call are seen too.
    sim_.mAttachScene(&scene_, {s.mHeightPuckDrag / kMmPerCutterUnit, s.mHeightPuckPlacement / kMmPerCutterUnit});
    // Lines sent while connecting are left out of later counts.
    first_line_ = sim_.mReceivedLines().size();
    return cutter;
  }

  // Nine targets of a 3 x 3 arrangement, and a puck beside each, off by
  // the given amount.
  std::vector<CRealPoint> lay_pucks(const std::vector<CRealPoint>& offsets) {
    // The returned points are the targets, not the places of the pucks. Index 0 is at (371.5,
    // 110), index 4 at the centre and index 8 at (451.5, 190).
    std::vector<CRealPoint> targets;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const CRealPoint t(kTargetCentre.m_x + kTargetPitchMm * float(int(i % 3) - 1),
                         kTargetCentre.m_y + kTargetPitchMm * float(int(i / 3) - 1));
      targets.push_back(t);
      gvtest::SceneObject puck;
      puck.kind = gvtest::SceneObjectKind::Puck;
      puck.x_mm = t.m_x + offsets[i].m_x;
      puck.y_mm = t.m_y + offsets[i].m_y;
      puck.diameter_mm = 12;
      puck.height_mm = 3;
      puck.well_mm = kWellMm;
      scene_.objects.push_back(puck);
    }
    return targets;
  }
  // Relies on pucks and targets having the same index, which holds when lay_pucks is called once
  // on an empty scene.
  double puck_error(std::size_t i, const CRealPoint& target) const {
    return std::hypot(scene_.objects[i].x_mm - target.m_x, scene_.objects[i].y_mm - target.m_y);
  }

  // The head's position in stage mm: x is only scaled, y is also turned round at the stage's top.
  CRealPoint head() { return {sim_.mX() * kMmPerCutterUnit, kStageTopMm - sim_.mY() * kMmPerCutterUnit}; }
  // Counts lines that match exactly since first_line_, so the number format has to be the one the
  // cutter sends.
  int count_sent(const std::string& line) const {
    int n = 0;
    const auto& lines = sim_.mReceivedLines();
    for (std::size_t i = first_line_; i < lines.size(); ++i) n += lines[i] == line;
    return n;
  }
  // The line for a height in mm: 23.5 mm is 2.35 cutter units and gives "G1 Z2.350".
  static std::string z_line(float mm) {
    char text[32];
    std::snprintf(text, sizeof text, "G1 Z%.3f", double(mm * kCutterUnitsPerMm));
    return text;
  }

  // The next two members refer to the one before them, so the order of declaration matters: the
  // simulator is made first and destroyed last.
  CVeyraCutterSim sim_{veyra_sim::stage_travel_config()};
  veyra_sim::SimulatorOnTheBus handler_{sim_};
  VeyraInProcessDevice device_{handler_};
  gvtest::CutterScene scene_;
  // In mm, added by target_points to what the camera sees; the pucks themselves stay where they
  // are.
  CRealPoint camera_offset_;
  std::vector<Question> questions_;
  std::vector<bool> answers_;
  std::size_t first_line_ = 0;
};

TEST_F(VeyraCalibrationMoves, TheHeadIsLoweredAtTheWashStationAndAtWellA1OfEachType) {
  auto cutter = make();
  CVeyraSpotCutterSettings& s = cutter->mVeyraSettings();
  // The tube position and the 384-well height are set before the table is built, because its rows
  // copy the settings as they are at that moment.
  s.mTube96Origin = CRealPoint(111, 149);
  s.mSetEjectHeight(CSpotCutterTypes::kPlate384Well, 23.5f);
  struct Case {
    const char* what;
    int plate_type;  // 0: the wash station
    CRealPoint at;
    float z;
  } cases[] = {
      {"wash station", 0, s.mWashOrigin, s.mHeightWash},
      {"96-well A1", CSpotCutterTypes::kPlate96Well, s.mMtp96Origin,
       s.mGetEjectHeight(CSpotCutterTypes::kPlate96Well)},
      {"384-well A1", CSpotCutterTypes::kPlate384Well, s.mMtp384Origin, 23.5f},
      {"96-tube A1", CSpotCutterTypes::kPlate96Tube, CRealPoint(111, 149),
       s.mGetEjectHeight(CSpotCutterTypes::kPlate96Tube)},
  };
  for (const Case& c : cases) {
    if (c.plate_type == 0) cutter->mLowerAtWashStation();
    else cutter->mLowerAtWellA1(c.plate_type);
    // The moves are only queued when the call returns. Without the wait the head would be read on
    // its way.
    cutter->mLink().mWaitUntilDone(-1, false);
    EXPECT_NEAR(head().m_x, c.at.m_x, 0.001) << c.what;
    EXPECT_NEAR(head().m_y, c.at.m_y, 0.001) << c.what;
    EXPECT_NEAR(sim_.mZ() * kMmPerCutterUnit, c.z, 0.001) << c.what;
  }
}

TEST_F(VeyraCalibrationMoves, TheWellA1CheckAsksAboutEachMissingTypeInTurnUntilOneIsNotPassedBy) {
  const char* k96 = "Missing Well A1 position for 96-well MTPs.";
  const char* k384 = "Missing Well A1 position for 384-well MTPs.";
  const char* kTubes = "Missing Well A1 position for 96-Tubes.";
  // The answers are given in the order of the questions, and asked lists the messages that have to
  // appear: Yes goes on to the next missing type, No ends the check with false.
  struct Case {
    const char* what;
    bool set_96, set_384, set_tubes;
    std::vector<bool> answers;
    bool result;
    std::vector<std::string> asked;
  } cases[] = {
      {"all set", true, true, true, {}, true, {}},
      {"No to the first missing", false, false, false, {false}, false, {k96}},
      {"Yes, then No", false, true, false, {true, false}, false, {k96, kTubes}},
      {"Yes to every missing one", true, false, false, {true, true}, true, {k384, kTubes}},
      {"closed without an answer", true, true, false, {}, false, {kTubes}},
  };
  auto cutter = make();
  const CRealPoint set(100, 150);
  for (const Case& c : cases) {
    CVeyraSpotCutterSettings& s = cutter->mVeyraSettings();
    // Covers three forms of a missing position: x of zero, y of zero and a default point. One zero
    // coordinate is enough.
    s.mMtp96Origin = c.set_96 ? set : CRealPoint(0, 150);
    s.mMtp384Origin = c.set_384 ? set : CRealPoint(100, 0);
    s.mTube96Origin = c.set_tubes ? set : CRealPoint();
    questions_.clear();
    answers_ = c.answers;
    // Asks nothing itself. A question from here would land in the same list and break the
    // comparison at the end of the row.
    EXPECT_EQ(cutter->mAreWellA1PositionsSet(), c.set_96 && c.set_384 && c.set_tubes) << c.what;
    EXPECT_EQ(cutter->mCheckWellA1Positions(nullptr), c.result) << c.what;
    std::vector<std::string> asked;
    for (const Question& q : questions_) {
      asked.push_back(q.message);
      EXPECT_EQ(q.detail, kVeyraMissingA1Detail) << c.what;
      EXPECT_FALSE(q.default_yes) << c.what;
    }
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

TEST_F(VeyraCalibrationMoves, TheCameraOffsetIsStoredFromNineTargetsAndClearedWithTheCalibration) {
  auto cutter = make();
  // Nine zero offsets: each puck lies exactly on its target, so any difference measured comes from
  // the camera offset alone.
  const std::vector<CRealPoint> targets = lay_pucks(std::vector<CRealPoint>(9));
  // The camera sees every target 2 mm right of and 1 mm below where the
  // head finds it.
  camera_offset_ = CRealPoint(2, -1);
  // The match offset leads from the measured point to the reference, (-2, 1), while the stored
  // camera offset has the opposite sign, (2, -1).
  cutter->mCalibrateCameraOffset(targets);
  ASSERT_TRUE(cutter->mLastMatch().valid);
  EXPECT_NEAR(cutter->mLastMatch().offset.m_x, -2, 0.01);
  EXPECT_NEAR(cutter->mLastMatch().offset.m_y, 1, 0.01);
  // A second settings object reads the section afresh, so the check covers what was stored and not
  // just what the cutter holds in memory.
  CVeyraSpotCutterSettings stored(kGelHead);
  stored.mReadSection();
  EXPECT_NEAR(stored.mGetCameraRobotOffset().m_x, 2, 0.01);
  EXPECT_NEAR(stored.mGetCameraRobotOffset().m_y, -1, 0.01);

  // Matched with the offset, every target lies on its reference, farthest
  // from the centre first.
  std::vector<VeyraTargetRecord> records = cutter->mOrderTargets(9);
  // The last argument applies the stored offset, so the 2 mm and 1 mm cancel out and the new match
  // offset is zero. In the earlier drag-free state it would be (-2, 1) again.
  cutter->mMatchTargets(records, targets, true);
  ASSERT_EQ(records.size(), 9u);
  for (const VeyraTargetRecord& r : records) {
    EXPECT_NEAR(r.stage.m_x, r.reference.m_x, 0.01);
    EXPECT_NEAR(r.stage.m_y, r.reference.m_y, 0.01);
  }
  // Target 4 is the centre of the arrangement, with distance zero, so it has to come last and
  // can't be first.
  EXPECT_FALSE(records.front().reference == targets[4]);
  EXPECT_TRUE(records.back().reference == targets[4]);
  EXPECT_NEAR(cutter->mLastMatch().offset.m_x, 0, 0.01);

  // No references: nothing matched, the last offset kept.
  const VeyraTargetMatch before = cutter->mLastMatch();
  // Emptied so that the list holds just the alert of the call below.
  alerts_.alerts.clear();
  cutter->mMatchTargets(records, {}, false);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kVeyraNoTargetsMatchedText) + "|"});
  EXPECT_TRUE(cutter->mLastMatch().valid);
  EXPECT_TRUE(cutter->mLastMatch().offset == before.offset);

  cutter->mClearCalibration();
  stored.mReadSection();
  EXPECT_FALSE(stored.mHasCameraRobotOffset());
  EXPECT_FALSE(cutter->mHasFlatFieldCalibration());
}

TEST_F(VeyraCalibrationMoves, OnlyPucksMoreThan1MmOffAreDraggedAndEveryOneEndsOnItsTarget) {
  auto cutter = make();
  // Four pucks are more than 1 mm off: three by 1.5 mm along one axis and the last by the square
  // root of 1.06² + 1.06², about 1.5 mm. The one at 0.8 mm is within the limit and is not dragged,
  // which is why the check below accepts errors up to 1 mm.
  const std::vector<CRealPoint> offsets = {{1.5f, 0}, {0, 0},     {0, -1.5f}, {0, 0},         {0.8f, 0},
                                           {0, 0},    {-1.5f, 0}, {0, 0},     {1.06f, 1.06f}};
  const std::vector<CRealPoint> targets = lay_pucks(offsets);
  std::vector<VeyraTargetRecord> records = cutter->mOrderTargets(9);
  cutter->mMatchTargets(records, targets, false);
  cutter->mAutoPositionPucks(records);
  int far_off = 0;
  for (const CRealPoint& o : offsets) far_off += std::hypot(o.m_x, o.m_y) > 1;
  EXPECT_EQ(sim_.mPuckDrags(), far_off);
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_LE(puck_error(i, targets[i]), 1.0) << "puck " << i;
  // Every one was pressed at the placement height, and the head is home.
  EXPECT_EQ(count_sent(z_line(cutter->mVeyraSettings().mHeightPuckPlacement)), int(targets.size()));
  EXPECT_NEAR(head().m_x, 0, 0.001);
  EXPECT_NEAR(head().m_y, kStageTopMm, 0.001);
}

TEST_F(VeyraCalibrationMoves, ACancelledPlacementLeavesTheRestOfThePucksWhereTheyAreAndTheHeadHome) {
  auto cutter = make();
  const std::vector<CRealPoint> targets = lay_pucks(std::vector<CRealPoint>(9, CRealPoint(0, 1.5f)));
  std::vector<VeyraTargetRecord> records = cutter->mOrderTargets(9);
  cutter->mMatchTargets(records, targets, false);
  CancellingProgress progress;
  // The gauge reaches 2 when two pucks are done, so two are dragged and seven of the nine stay 1.5
  // mm off.
  constexpr int kCancelAt = 2;
  progress.cancel_at = kCancelAt;
  app_set_commands(&progress);
  EXPECT_THROW(cutter->mAutoPositionPucks(records), CTLCanceledException);
  // The services must not keep pointing at progress, a local of this test. EXPECT_THROW catches
  // the exception here, so this line is reached.
  app_set_commands(&alerts_);
  EXPECT_EQ(sim_.mPuckDrags(), kCancelAt);
  int placed = 0, left = 0;
  // Sorts the pucks into those on target and those still at the original 1.5 mm. One left halfway
  // would fall in neither group, and the two counts below would not add up to nine.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    placed += puck_error(i, targets[i]) < 0.01;
    left += std::abs(puck_error(i, targets[i]) - 1.5) < 0.01;
  }
  EXPECT_EQ(placed, kCancelAt);
  EXPECT_EQ(left, int(targets.size()) - kCancelAt);
  // The exception does not skip the way home: the head has to be at (0, 306) as after a full run.
  EXPECT_NEAR(head().m_x, 0, 0.001);
  EXPECT_NEAR(head().m_y, kStageTopMm, 0.001);
}

TEST_F(VeyraCalibrationMoves, SeatingAndRefiningPressEveryPuckIntoPlaceAndEndAtHome) {
  auto cutter = make();
  const std::vector<CRealPoint> offsets(9, CRealPoint(0.5f, -0.5f));
  const std::vector<CRealPoint> targets = lay_pucks(offsets);
  // Two drags per puck, out and back, make 18 for the nine. The pucks start about 0.71 mm off and
  // need only stay within 1 mm here.
  cutter->mSeatPucks(targets);
  // Pushed 10 mm towards the centre and back, each puck is where it was.
  EXPECT_EQ(sim_.mPuckDrags(), 2 * int(targets.size()));
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_LE(puck_error(i, targets[i]), 1.0) << "puck " << i;

  // Counts start again, so the lines sent while seating do not mix with those of the refinement.
  first_line_ = sim_.mReceivedLines().size();
  cutter->mRefinePuckPlacement(targets);
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_LE(puck_error(i, targets[i]), 0.01) << "puck " << i;
  // The pucks in the order 2, 3, 8, 7, 4, 1, 0, 5, 6.
  std::vector<int> visited;
  const auto& lines = sim_.mReceivedLines();
  for (std::size_t l = first_line_; l < lines.size(); ++l) {
    float x = 0, y = 0;
    // Lines without both an X and a Y, such as the height moves, are passed over.
    if (std::sscanf(lines[l].c_str(), "G1 X%f Y%f", &x, &y) != 2) continue;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const bool here = std::abs(x * kMmPerCutterUnit - targets[i].m_x) < 0.01f &&
                        std::abs(kStageTopMm - y * kMmPerCutterUnit - targets[i].m_y) < 0.01f;
      // Several moves in a row to the same target count as one visit; coming back to it later
      // would be listed again.
      if (here && (visited.empty() || visited.back() != int(i))) visited.push_back(int(i));
    }
  }
  EXPECT_EQ(visited, (std::vector<int>{2, 3, 8, 7, 4, 1, 0, 5, 6}));
  const float placement = cutter->mVeyraSettings().mHeightPuckPlacement;
  // Five presses go down from the placement height in steps of 0.2 mm, so the last is 0.8 mm
  // lower. Each height has to be sent once for every puck.
  constexpr float kStep = 0.2f;
  for (int press = 0; press < 5; ++press)
    EXPECT_EQ(count_sent(z_line(placement - kStep * float(press))), int(targets.size())) << press;
  EXPECT_NEAR(head().m_y, kStageTopMm, 0.001);
  // A single target is refused with an exception rather than refined.
  EXPECT_THROW(cutter->mRefinePuckPlacement({targets[0]}), CTLException);
}

TEST_F(VeyraCalibrationMoves, ReproducibilityCutsTenTimesAtEachCornerOnlyWhenTheUserSaysYes) {
  // A row with yes false shows that declining sends no load move at all.
  struct Case {
    int model;
    bool yes;
    int material;
  } cases[] = {{kGelHead, false, CSpotCutterTypes::kMaterialFreeGel},
               {kGelHead, true, CSpotCutterTypes::kMaterialFreeGel},
               {kMembraneHead, true, CSpotCutterTypes::kMaterialPVDF}};
  for (const Case& c : cases) {
    std::unique_ptr<CVeyraSpotCutter> cutter = make(c.model);
    // Model 5's load height of tip 2 differs from the transit height.
    const float load = cutter->mVeyraSettings().mGetHeights(c.material, 2).load;
    questions_.clear();
    // Just one answer is supplied because the test expects one question; a second would get No and
    // fail the count.
    answers_ = {c.yes};
    cutter->mReproducibilityTest(nullptr);
    // Fatal on a wrong count, since the next lines read the first entry.
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].message, kVeyraReproducibilityQuestion);
    EXPECT_TRUE(questions_[0].default_yes);
    // Ten cuts at four corners make 40 moves to the load height. The count starts afresh in each
    // row because make() resets first_line_.
    EXPECT_EQ(count_sent(z_line(load)), c.yes ? 40 : 0) << c.model;
    if (c.yes) {
      EXPECT_NEAR(head().m_y, kStageTopMm, 0.001);
    }
    // The old cutter goes before the simulator's switch changes and before the next one connects
    // to the same device.
    cutter.reset();
    // Sets the bit that make() clears for the membrane head, so a following row finds the
    // simulator with its gel head again.
    sim_.mSwitches() |= kVeyraSwitchGelHead;
  }
}

}  // namespace
