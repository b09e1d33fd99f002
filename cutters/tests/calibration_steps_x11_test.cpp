// The second model's calibration panels as a user answers them on a real X
// server, the cutter over its HID port on the simulated cutter: the manual
// placement's "Place Calibration Target" for each target in turn, its head
// lowered over the target while the panel is up, "< Back" offered from the
// second target on and "Done" on the last.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "testing/modal_answer.h"
#include "testing/panel_x11_fixture.h"
#include "testing/scoped_env.h"
#include "testing/test_output.h"
#include "testing/veyra_simulated_cutter.h"
#include "testing/x11_driver.h"

namespace {

constexpr const char* kPlaceTargetTitle = "Place Calibration Target";
constexpr float kTargetsMarginMm = 40;
constexpr int kTargetsPerSide = 3;
constexpr float kMmPerCutterUnit = 10;
// The head waits this far above the stage over the target.
constexpr float kHoverMm = 7;
constexpr uint32_t kDeviceClockRate = 20;

class X11CalibrationSteps : public ::X11Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    ::X11Test::SetUp();
    if (skipped()) return;
    set_up();
    veyra_ = rig_.make();
  }
  void TearDown() override {
    if (!skipped()) {
      veyra_.reset();
      tear_down();
    }
    ::X11Test::TearDown();
  }

  std::vector<CRealPoint> targets() const {
    CSpotCutterCalibration scratch;
    return scratch.mMakeCalibrationPoints(veyra_->mGetCuttingArea(), kTargetsMarginMm, kTargetsPerSide,
                                          kTargetsPerSide, kCalibLayoutFullGrid);
  }
  static std::string target_text(int number, int count) {
    return "Target " + std::to_string(number) + " of " + std::to_string(count) +
           "\n\nCenter the puck under the cutting head and press 'Next'";
  }

  // The panel of one target as the user meets it, laid out here modeless:
  // its buttons' names, its look and where each button lies.
  struct Twin {
    std::vector<std::string> buttons;
    std::vector<VeyraTargetAnswer> answers;
    std::vector<gvtest::ModalAnswer::Offset> at;
    plat::Surface look;
  };
  Twin twin(int index, int count) {
    gvtest::X11Driver driver(xvfb.display());
    VeyraTargetPanel target = veyra_target_placement_panel(target_text(index + 1, count), index > 0,
                                                           index + 1 == count);
    target.panel->mShow(PNL_OPEN_MODELESS);
    serve(600);
    Twin t;
    t.answers = target.answers;
    pnl* p = target.panel->mGetRecord();
    for (std::size_t i = 0; i < target.panel->mButtons().size(); ++i) {
      t.buttons.push_back(target.panel->mButtons()[i].name);
      t.at.push_back(gvtest::ModalAnswer::sOffsetOf(driver, p, ALERT_ID_FIRST_BUTTON + int32_t(i), kPlaceTargetTitle));
    }
    if (std::optional<gvtest::ScreenWindow> w = driver.window(kPlaceTargetTitle)) t.look = driver.windowPixels(*w);
    target.panel->mClose();
    target.panel.reset();
    serve(300);
    EXPECT_TRUE(driver.waitForNoWindow(kPlaceTargetTitle, 10));
    return t;
  }
  // Where the answer lies on the twin's panel.
  static gvtest::ModalAnswer::Offset button_of(const Twin& t, VeyraTargetAnswer answer) {
    for (std::size_t i = 0; i < t.answers.size(); ++i)
      if (t.answers[i] == answer) return t.at[i];
    ADD_FAILURE() << "the panel offers no such answer";
    return {};
  }

  // The simulated cutter's moves take their own time: its waits unscaled.
  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", std::nullopt};
  // The device's time 20 times the X server's, so that the head's moves
  // and the pucks' pressing pass in seconds.
  static veyra_sim::Config quick_device() {
    veyra_sim::Config config = veyra_sim::stage_travel_config();
    config.clock_rate = kDeviceClockRate;
    return config;
  }
  veyra_sim::SimulatedCutter rig_{quick_device()};
  std::unique_ptr<CVeyraSpotCutter> veyra_;
};

TEST_F(X11CalibrationSteps, ManualPlacementAsksForEachTargetWithBackFromTheSecondAndDoneOnTheLast) {
  GV_SKIP_WITHOUT_X11();
  using A = VeyraTargetAnswer;
  const std::vector<CRealPoint> places = targets();
  const int count = int(places.size());
  ASSERT_EQ(count, kTargetsPerSide * kTargetsPerSide);

  // Each target's panel: only "Next >" on the first, "< Back" and "Done" on
  // the last, "< Back" and "Next >" between.
  std::vector<Twin> twins;
  for (int i = 0; i < count; ++i) {
    twins.push_back(twin(i, count));
    SCOPED_TRACE(i);
    const std::vector<std::string> expected =
        i == 0 ? std::vector<std::string>{"Next >"}
               : std::vector<std::string>{"< Back", i + 1 == count ? "Done" : "Next >"};
    EXPECT_EQ(twins.back().buttons, expected);
    ASSERT_GT(twins.back().look.width(), 0) << "the twin's window is titled " << kPlaceTargetTitle;
  }

  // The user goes on to the second target, back to the first, then on to
  // the last and Done.
  struct Step {
    int target;
    A answer;
  };
  std::vector<Step> steps = {{0, A::Next}, {1, A::Back}};
  for (int i = 0; i + 1 < count; ++i) steps.push_back({i, A::Next});
  steps.push_back({count - 1, A::Done});
  std::vector<gvtest::ModalAnswer::Offset> clicks;
  for (const Step& s : steps) clicks.push_back(button_of(twins[std::size_t(s.target)], s.answer));

  // Where the head is while each panel is up (the cutter waits in the
  // panel's run, the simulator idle).
  const float stage_top = veyra_->mGetStageArea().m_top;
  std::vector<CRealPoint> heads(steps.size());
  std::vector<float> heights(steps.size());
  veyra_sim::CVeyraCutterSim& sim = rig_.sim;
  gvtest::ModalAnswers user(xvfb.display(), kPlaceTargetTitle, clicks, [&](std::size_t i) {
    heads[i] = CRealPoint(sim.mX() * kMmPerCutterUnit, stage_top - sim.mY() * kMmPerCutterUnit);
    heights[i] = sim.mZ();
  });
  int result = 0;
  std::string failure;
  try {
    result = veyra_->mPromptTargetPlacement(places, nullptr);
  } catch (const CTLException& e) {
    failure = e.text();
  }
  user.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(result, kVeyraPucksPlaced);
  ASSERT_EQ(user.answered(), steps.size());
  const float hover = (veyra_->mVeyraSettings().mHeightStage - kHoverMm) / kMmPerCutterUnit;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    const CRealPoint& place = places[std::size_t(s.target)];
    EXPECT_LT(std::hypot(heads[i].m_x - place.m_x, heads[i].m_y - place.m_y), 0.01)
        << "the head over target " << s.target + 1;
    EXPECT_NEAR(heights[i], hover, 1e-3);
    const Twin& t = twins[std::size_t(s.target)];
    EXPECT_TRUE(gvtest::samePixels(user.shots()[i], t.look)) << gvtest::differingPixels(user.shots()[i], t.look);
  }
  plat::writePng(gvtest::testOutputPath("calibration_target_first.png"), user.shots().front());
  plat::writePng(gvtest::testOutputPath("calibration_target_last.png"), user.shots().back());
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

}  // namespace
