// The second model's calibration panels as a user answers them on a real X
// server, the cutter over its HID port on the simulated cutter: the manual
// placement's "Place Calibration Target" for each target in turn, its head
// lowered over the target while the panel is up, "< Back" offered from the
// second target on and "Done" on the last; after the flat field and lens
// steps through the camera's stand-in (testing/camera_sim/) on the stage
// scene, the automatic placement's alert for 8 pucks and the failed
// robot step's "Would you like to retry this step?" answered No.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/pm_camera.h"
#include "cutters/sbig_camera.h"
#include "cutters/spot_cutter_calibration.h"
#include "cutters/tests/stage_images.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "panels/alert_panel.h"
#include "platform/dialogs.h"
#include "platform/png_writer.h"
#include "platform/surface.h"
#include "testing/calibration_stage.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/file_text.h"
#include "testing/modal_answer.h"
#include "testing/panel_x11_fixture.h"
#include "testing/scoped_env.h"
#include "testing/test_output.h"
#include "testing/veyra_simulated_cutter.h"
#include "testing/x11_driver.h"
#include "window/services/command_services.h"
#include "shell/install_paths.h"
#include "workset/items/workset_state.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/workset_fixture.h"

namespace {

using cutter_test::kHeadHoverMm;
using cutter_test::kMmPerCutterUnit;
using cutter_test::kSecondModelTargetsMarginMm;
using cutter_test::kSecondModelTargetsPerSide;

constexpr const char* kPlaceTargetTitle = "Place Calibration Target";
constexpr uint32_t kDeviceClockRate = 20;
// The alerts' windows carry the program's name.
constexpr const char* kProgramTitle = "Gelvara";
// An alert comes after the image's analysis, which a sanitized build takes
// minutes over.
constexpr double kAfterAnalysisSeconds = 300;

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
      stop_camera_world();
      veyra_.reset();
      tear_down();
    }
    ::X11Test::TearDown();
  }

  // ---- the camera's stand-in on the stage scene ----
  // The second model's camera as the cutter believes it, 0.25 mm a pixel,
  // rotated, distorted and darker towards the corners, 16 bits deep; the
  // cutter over the simulated cutter with its camera not simulated. False
  // (with the failure) when the world could not be made.
  bool start_camera_world() {
    workset_.install();
    // The recorded alerts, not the workset's commands.
    app_set_commands(&alerts_);
    scn_install_item_hooks();
    imaging_install_services();
    install_paths().install_dir = tmp_.mkdir("install");
    install_paths().user_folder = tmp_.mkdir("user");
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    const std::string text = "[" + std::string(kSecondModelGelHeadSection) + "]\n" + kCameraLibraryKey + " = " +
                             GV_CAMERA_SIM_SBIG_PATH + "\n";
    if (!write_file_text(cutter_settings_file_path(), text)) return false;
    sbig_.setup(setup_);
    if (qvm_is_setup()) qvm_shutdown();
    if (qvm_setup(cutter_test::kImagePool, tmp_.root().c_str(), nullptr, nullptr, nullptr, nullptr)) return false;
    camera_world_ = true;
    stage_.aim_second_model_camera(setup_, cutter_test::kSecondModelCameraXMm, cutter_test::kSecondModelCameraYMm);
    stage_.hang_second_model_camera();
    camera_veyra_ = cutter_test::connect_second_model_camera(rig_.device);
    return stage_.through_lens_step(*camera_veyra_, rig_.sim);
  }
  void stop_camera_world() {
    if (!camera_world_) return;
    rig_.sim.mAttachScene(nullptr, {});
    camera_veyra_.reset();
    ws_set_imaging_services(nullptr);
    ws_reset_state();
    qvm_shutdown();
    CSBIGCamera::mResetDriver();
    CPMCamera::mResetLibrary();
    workset_.uninstall();
    app_set_commands(&alerts_);
    camera_world_ = false;
  }
  // A puck at each place on the stage.
  void show_pucks(const std::vector<CRealPoint>& places) { stage_.show(cutter_test::calibration_pucks(places)); }
  // Where the only button of an alert lies: the alert laid out modeless
  // with these texts and buttons, under the program's name.
  struct AlertTwin {
    gvtest::ModalAnswer::Offset at;
    gvtest::ScreenBox size;
  };
  AlertTwin alert_button(const std::string& message, int icon, const std::string& detail,
                         const std::vector<std::string>& buttons, std::size_t chosen) {
    gvtest::X11Driver driver(xvfb.display());
    auto alert = std::make_unique<CAlertPanel>();
    alert->mSetMessage(message.c_str(), icon);
    alert->mSetDetail(detail.c_str());
    for (std::size_t i = 0; i < buttons.size(); ++i)
      alert->mAddButton(buttons[i].c_str(), alert_button_icon(buttons[i].c_str()), int(i), i == 0);
    alert->mShowCancel(false);
    alert->mShow(PNL_OPEN_MODELESS);
    serve(600);
    AlertTwin twin;
    twin.at = gvtest::ModalAnswer::sOffsetOf(driver, alert->mGetRecord(), ALERT_ID_FIRST_BUTTON + int32_t(chosen),
                                             kProgramTitle);
    if (std::optional<gvtest::ScreenWindow> w = driver.window(kProgramTitle)) twin.size = w->box;
    alert->mClose();
    alert.reset();
    serve(300);
    EXPECT_TRUE(driver.waitForNoWindow(kProgramTitle, 10));
    return twin;
  }

  std::vector<CRealPoint> targets() const { return cutter_test::second_model_targets(veyra_->mGetCuttingArea()); }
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
  wstest::WorksetEnv workset_;
  CameraSimSetup setup_ = camera_sim_default_setup();
  CameraSimControl sbig_{GV_CAMERA_SIM_SBIG_PATH};
  cutter_test::CalibrationStage stage_{tmp_.path("stage.scene")};
  std::unique_ptr<CVeyraSpotCutter> camera_veyra_;
  bool camera_world_ = false;
};

TEST_F(X11CalibrationSteps, ManualPlacementAsksForEachTargetWithBackFromTheSecondAndDoneOnTheLast) {
  GV_SKIP_WITHOUT_X11();
  using A = VeyraTargetAnswer;
  const std::vector<CRealPoint> places = targets();
  const int count = int(places.size());
  ASSERT_EQ(count, kSecondModelTargetsPerSide * kSecondModelTargetsPerSide);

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
  const float hover = (veyra_->mVeyraSettings().mHeightStage - kHeadHoverMm) / kMmPerCutterUnit;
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

namespace {

// After the flat field and lens steps: an automatic placement seeing 8
// pucks alerts and ends, moving none (10 are calibration_steps_test.cpp's); a robot step whose centre puck is
// missing keeps a snapshot with its failure and asks to retry, and No
// leaves the cutter uncalibrated.
TEST_F(X11CalibrationSteps, NinePucksWantedAndNoToTheRetryLeavesTheCutterUncalibrated) {
  GV_SKIP_WITHOUT_X11();
  ASSERT_TRUE(start_camera_world());
  CVeyraSpotCutter& veyra = *camera_veyra_;
  const std::vector<CRealPoint> places = targets();
  std::vector<CRealPoint> eight(places.begin(), places.end() - 1);

  // The alerts as panels of the window layer.
  CommandServices panels;
  app_set_commands(&panels);
  alert_install_hooks();
  constexpr const char* kNinePucks = "Unable to perform automatic calibration.\nCannot find 9 pucks.";
  constexpr const char* kCleanHoles = "Make sure that all the puck holes are clean and try again.";
  const AlertTwin ok = alert_button(kNinePucks, alert_kind_icon(ALERT_KIND_ERROR), kCleanHoles, {"OK"}, 0);
  for (const std::vector<CRealPoint>* laid : {&eight}) {
    SCOPED_TRACE(laid->size());
    show_pucks(*laid);
    // The acquisition's progress panel carries the same title: the alert
    // is told by its size.
    gvtest::ModalAnswers user(xvfb.display(), kProgramTitle, {ok.at}, nullptr, {ok.size}, kAfterAnalysisSeconds);
    bool cancelled = false;
    try {
      veyra.mPlaceCalibrationTargets(true, nullptr);
    } catch (const CTLCanceledException&) {
      cancelled = true;
    } catch (const CTLException& e) {
      ADD_FAILURE() << e.text();
    }
    user.join();
    EXPECT_EQ(user.answered(), 1u);
    EXPECT_TRUE(cancelled) << "ended quietly";
    EXPECT_EQ(rig_.sim.mPuckDrags(), 0);
  }

  // The robot step without the centre puck: what it says, first with the
  // answer scripted, then answered No on the panel.
  namespace fs = std::filesystem;
  auto snapshots = [] {
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(install_paths().user_folder))
      if (e.path().filename().string().rfind("SC_CalibFiles_", 0) == 0) found.push_back(e.path());
    return found;
  };
  std::vector<CRealPoint> without_centre = places;
  without_centre.erase(without_centre.begin() + 4);
  auto run_robot_step = [&] {
    show_pucks(without_centre);
    veyra.mReplaceCalibration().mMakeCalibrationPoints(veyra.mGetCuttingArea(), kSecondModelTargetsMarginMm,
                                                       kSecondModelTargetsPerSide, kSecondModelTargetsPerSide,
                                                       kCalibLayoutFullGrid);
    std::string failure;
    try {
      veyra.mRunRobotStep(places, true, nullptr);
    } catch (const CTLException& e) {
      failure = e.text();
    }
    return failure;
  };
  std::string asked;
  veyra.mPrompts().ask = [&](const std::string& message, const std::string&, bool, Gvrwin*) {
    asked = message;
    return false;
  };
  const std::string scripted = run_robot_step();
  ASSERT_NE(scripted, "");
  ASSERT_EQ(asked, scripted);
  veyra.mPrompts().ask = nullptr;

  const std::size_t before = snapshots().size();
  const AlertTwin no = alert_button(scripted, alert_kind_icon(ALERT_KIND_QUERY), "Would you like to retry this step?",
                                    {"Yes", "No"}, 1);
  gvtest::ModalAnswers user(xvfb.display(), kProgramTitle, {no.at}, nullptr, {no.size}, kAfterAnalysisSeconds);
  const std::string failure = run_robot_step();
  user.join();
  ASSERT_EQ(user.answered(), 1u);
  plat::writePng(gvtest::testOutputPath("calibration_retry_question.png"), user.shots().front());
  EXPECT_EQ(failure, scripted) << "No throws the failure on";
  EXPECT_FALSE(veyra.mIsCalibrated());
  EXPECT_EQ(std::make_unique<CSpotCutterCalibration>(&veyra)->mRecord().m_calibClock, 0) << "saved undated";
  const std::vector<fs::path> kept = snapshots();
  ASSERT_EQ(kept.size(), before + 1);
  bool with_message = false;
  for (const fs::path& folder : kept)
    with_message = with_message || read_file_text((folder / "errorMessage.txt").string()) == failure + "\n";
  EXPECT_TRUE(with_message);
  toolkit_dialog_hooks().alert = nullptr;
  toolkit_dialog_hooks().ask_yes_no = nullptr;
  app_set_commands(&alerts_);
}

}  // namespace
