// The focus panel and the option components as a user sees them on a
// screen 800 pixels high: the focus panel's views of 400 x 400 and 400 x 66
// pixels with the live image of the stage, typed UV exposures and the
// seconds shown, a nudge beyond the stage's edge, the second model's
// hydration interval and wash volume as typed, and the first model's parts
// (backed gels on the larger robot only, the defaults, the tip motion range,
// the wash stations, the UV choice without the filter).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutters/camera_control.h"
#include "cutters/camera_focus_panel.h"
#include "cutters/camera_library.h"
#include "cutters/cutter_settings.h"
#include "cutters/krel_cutter_settings.h"
#include "cutters/krel_option_components.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/sbig_camera.h"
#include "cutters/spot_cutter_option_components.h"
#include "cutters/tests/focus_run.h"
#include "cutters/tests/options_cutter.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/tests/veyra_options_cutter.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_hid_comm_port.h"
#include "cutters/veyra_option_components.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_tip_height_panel.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "excision/excision_tool_options.h"
#include "panels/panel_base.h"
#include "panels/panel_builder.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/camera_sim_control.h"
#include "testing/cutter_scene.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "window/panels/panel_element_state.h"
#include "testing/scoped_env.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"
#include "testing/panel_x11_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

constexpr int kScreenHeight = 800;
// The identifier the parts are built from: an element is found at kFirst plus its offset, so each
// lookup below adds the two.
constexpr int32_t kFirst = 700;

// The panel tests' desktop on a screen 800 pixels high.
class X11Test : public ::X11Test, public cutter_test::FocusRun, public cutter_test::CutterWorld {
 protected:
  // The height is set before the base class starts the desktop, which would otherwise come up with
  // its own height.
  bool startDesktop() override {
    desktop.height = kScreenHeight;
    return ::X11Test::startDesktop();
  }
  void SetUp() override {
    ::X11Test::SetUp();
    // Without a usable X11 nothing more is set up, and TearDown makes the same test so that it
    // does not undo what was never done.
    if (skipped()) return;
    set_up();
    start_memory();
  }
  void TearDown() override {
    if (!skipped()) {
      // A host is still here when a failed ASSERT ended the test early. The part was made with a
      // pointer to its host, so it goes first, while the host is whole.
      if (host_) {
        host_->part.reset();
        delete host_;
      }
      stop_memory();
      tear_down();
    }
    ::X11Test::TearDown();
  }

  // A bare panel around one option component. The part must be set before the controls are built,
  // because mBuildControls uses it without a check.
  class Host : public CPanel {
   public:
    std::unique_ptr<CPanelComponent> part;
    void mBuildControls() override {
      PanelBuilder root(this);
      part->mBuildControls(root, ROW_NEW);
    }
  };
  // Owned by the test through a plain pointer. Whoever deletes it sets it to null or to a new host
  // at once, or TearDown would delete it a second time.
  Host* host_ = nullptr;
};

TEST_F(X11Test, TheFocusPanelShowsTheStageInViewsForAShortScreen) {
  GV_SKIP_WITHOUT_X11();
  make();
  // Pass 3 is shown as it stands.
  int side_w = 0, side_h = 0, hist_w = 0, hist_h = 0;
  // The sizes are measured while the panel is open and checked after the run. They start at 0, so
  // a callback that never ran fails the checks instead of passing unnoticed.
  during_pass(3, [&](CCameraFocusPanel& p) {
    serve(300);
    p.mGetControlWindowSize(FOCUS_IMAGE, &side_w, &side_h);
    p.mGetControlWindowSize(FOCUS_HISTOGRAM, &hist_w, &hist_h);
    const plat::Surface shot = screenshot("camera_focus_panel");
    EXPECT_EQ(shot.height(), kScreenHeight);
    press(p, FOCUS_DONE);
  });
  run(3000, 5000);
  EXPECT_EQ(side_w, 400);
  EXPECT_EQ(side_h, 400);
  EXPECT_EQ(hist_w, 400);
  EXPECT_EQ(hist_h, 66);
}

TEST_F(X11Test, TypedUvExposuresAndANudgeBeyondTheStageEdge) {
  GV_SKIP_WITHOUT_X11();
  auto cutter = std::make_unique<cutter_test::OptionsCutter>(300000);
  cutter->light = LIGHT_OPTION_UV;
  host_ = new Host;
  host_->part = std::make_unique<CStrenixLightOptionsPanelComponent>(host_, kFirst, cutter.get());
  host_->mShow(PNL_OPEN_MODELESS);
  serve(200);
  struct Case {
    const char* typed;
    unsigned stored;
    bool refused;
  };
  // Typed seconds against stored milliseconds. The order matters, since a refused entry keeps the
  // value stored before it: 0.0004 s would be 0.4 ms and 300.001 s would be 300001 ms, and both
  // leave the 1 ms of the first case.
  const std::vector<Case> cases = {{"0.001", 1, false}, {"0.0004", 1, true}, {"300.001", 1, true},
                                   {"0.999", 999, false}, {"1", 1000, false}, {"10", 10000, false}};
  // What the field shows after each entry: a refused text is replaced by the stored 0.001, and
  // accepted times come with three significant digits, as 0.999, 1.00 and 10.0.
  const std::vector<std::string> shown = {"0.001", "0.001", "0.001", "0.999", "1.00", "10.0"};
  for (size_t i = 0; i < cases.size(); ++i) {
    alerts_.alerts.clear();
    pel* input = panel_find_pel(host_->mGetRecord(), kFirst + LIGHT_OPTIONS_TIME);
    ASSERT_NE(input, nullptr);
    input->mSetText(cases[i].typed);
    // Setting the text only changes the field; the return event is what makes the part read, check
    // and store it.
    ptest::deliver(host_->mGetRecord(), CE_TEXT_RETURN, kFirst + LIGHT_OPTIONS_TIME);
    serve(50);
    EXPECT_EQ(cutter->uv_ms, cases[i].stored) << cases[i].typed;
    EXPECT_EQ(alerts_.alerts.size(), cases[i].refused ? 1u : 0u) << cases[i].typed;
    const pel* field = panel_find_pel(host_->mGetRecord(), kFirst + LIGHT_OPTIONS_TIME);
    EXPECT_STREQ(field->text, shown[i].c_str()) << cases[i].typed;
  }
  screenshot("cutter_light_options");
  // The part goes before the host, and host_ is emptied in case the test ends before the next host
  // is made.
  host_->part.reset();
  delete host_;
  host_ = nullptr;

  // The start is so near the edge that a single nudge to the right asks for 300.1, the position
  // that the alert names.
  cutter->wash = {299.95f, 100};
  host_ = new Host;
  host_->part = std::make_unique<CSpotCutterPositionPanelComponent>(
      host_, kFirst, cutter.get(), CSpotCutterPositionPanelComponent::kWashPosition);
  host_->mShow(PNL_OPEN_MODELESS);
  serve(200);
  host_->part->mUpdate();
  alerts_.alerts.clear();
  ptest::deliver(host_->mGetRecord(), CE_ACTION, kFirst + POSITION_NUDGE_RIGHT);
  serve(50);
  EXPECT_FLOAT_EQ(cutter->wash.m_x, 299.95f) << "nothing stored beyond the edge";
  EXPECT_TRUE(cutter->moves.empty()) << "and the head not moved";
  EXPECT_EQ(alerts_.alerts,
            std::vector<std::string>{"Unable to perform operation.|The specified position (300.1, 100.0) is off "
                                     "the stage."});
  screenshot("cutter_wash_position");
}

// The window layer's clock runs here as a real one: the second model's
// camera over its stand-in library exposes in real (scaled) time.
TEST_F(X11Test, TheSearchOverTheStandInCameraReadsTheFocusWindowOnly) {
  GV_SKIP_WITHOUT_X11();
  ScopedEnv scale("GELVARA_CUTTER_TIME_SCALE", "0.01");
  gvtest::CutterScene scene;
  // A bias would add counts that do not grow with the exposure, and a fall-off would make them
  // depend on the place. With both at 0 the signal is proportional to time: 300 counts at 10 ms,
  // 3000 at 100 ms.
  scene.bias = 0;
  scene.falloff = 0;
  const std::string scene_path = pool_.path("stage.scene");
  gvtest::writeCutterScene(scene_path, scene);
  ScopedEnv scene_env(gvtest::kStageSceneVariable, scene_path);
  write_file_text(cutter_settings_file_path(), "[" + std::string(kSecondModelGelHeadSection) + "]\n" +
                                                   kCameraLibraryKey + " = " + GV_CAMERA_SIM_SBIG_PATH + "\n");
  // The driver stays bound for the process, so a binding left by an earlier test would hide the
  // library path just written. The reset comes before the camera is made.
  CSBIGCamera::mResetDriver();
  const CameraSimControl sim(GV_CAMERA_SIM_SBIG_PATH);
  sim.setup(camera_sim_default_setup());
  {
    // The inner block ends the control and its camera before the driver is reset and the record is
    // read.
    CCameraControl control(std::make_unique<CSBIGCamera>(false), false);
    // 30 counts a millisecond: from 10 ms the search asks for 100 ms (3000).
    EXPECT_TRUE(control.mAutoExpose(3000, 5000));
    EXPECT_EQ(control.mGetExposureTime(), 100u);
  }
  CSBIGCamera::mResetDriver();
  std::vector<std::string> exposures, readouts;
  for (const std::string& line : sim.record()) {
    if (line.rfind("CC_START_EXPOSURE", 0) == 0) exposures.push_back(line);
    if (line.rfind("CC_START_READOUT", 0) == 0) readouts.push_back(line);
  }
  // The second number is the time in hundredths of a second: 10 ms is recorded as 1 and 100 ms as
  // 10. Two exposures are enough, one to measure and one at the time worked out from it.
  EXPECT_EQ(exposures, (std::vector<std::string>{"CC_START_EXPOSURE 0 1 0 1", "CC_START_EXPOSURE 0 10 0 1"}));
  // One readout for each exposure, both with the same window, so the first measurement does not
  // read the whole sensor either.
  EXPECT_EQ(readouts, std::vector<std::string>(2, "CC_START_READOUT 0 0 500 700 200 200"));
}

// The second model's hydration and wash volume parts as the user types into
// them: intervals of 1.5 and 25 minutes, wash volumes of 40, 600 and 120 µl.
TEST_F(X11Test, TheSecondModelsHydrationIntervalAndWashVolume) {
  GV_SKIP_WITHOUT_X11();
  auto cutter = std::make_unique<cutter_test::VeyraOptionsCutter>(CSpotCutterTypes::kModelStrenixGelHead);
  CVeyraSpotCutterSettings& settings = cutter->veyra_settings;
  // The mode is set before the part is shown, because the first check expects the box to be ticked
  // from the settings.
  settings.mHydrationMode = CVeyraSpotCutterSettings::kHydrationOn;
  cutter->has_area = true;
  // A new host with the part made for it.
  auto show = [&](const std::function<std::unique_ptr<CPanelComponent>(Host*)>& make) {
    if (host_) {
      host_->part.reset();
      delete host_;
    }
    host_ = new Host;
    host_->part = make(host_);
    host_->mShow(PNL_OPEN_MODELESS);
    serve(200);
    host_->part->mUpdate();
  };
  // An ASSERT inside a lambda leaves only the lambda: a missing field is recorded as a failure,
  // but the test goes on with the lines after the call.
  auto type = [&](int32_t offset, const char* text) {
    alerts_.alerts.clear();
    pel* input = panel_find_pel(host_->mGetRecord(), kFirst + offset);
    ASSERT_NE(input, nullptr);
    input->mSetText(text);
    ptest::deliver(host_->mGetRecord(), CE_TEXT_RETURN, kFirst + offset);
    serve(50);
  };
  // A missing element or a null text reads as "", so a comparison fails with a message instead of
  // crashing the test.
  auto field = [&](int32_t offset) {
    const pel* e = panel_find_pel(host_->mGetRecord(), kFirst + offset);
    return std::string(e && e->text ? e->text : "");
  };

  show([&](Host* host) {
    return std::make_unique<CVeyraSpotCutterOperationOptionsPanelComponent>(host, kFirst, cutter.get());
  });
  EXPECT_TRUE(host_->mIsChecked(kFirst + VEYRA_HYDRATION_ON));
  EXPECT_TRUE(host_->mIsEnabled(kFirst + VEYRA_HYDRATION_NOW));
  type(VEYRA_HYDRATION_INTERVAL, "1.5");
  // Alerts are recorded as the heading, a bar and the detail; this one has no detail, so the text
  // ends with the bar. The field then goes back to the interval still stored, 30.0.
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Hydration interval must be at least 2 minutes|"});
  EXPECT_EQ(field(VEYRA_HYDRATION_INTERVAL), "30.0");
  type(VEYRA_HYDRATION_INTERVAL, "25");
  EXPECT_TRUE(alerts_.alerts.empty());
  EXPECT_FLOAT_EQ(settings.mHydrationInterval, 25);
  EXPECT_EQ(field(VEYRA_HYDRATION_INTERVAL), "25.0");
  screenshot("veyra_hydration_options");

  CExcisionToolOptions options;
  options.mSetMaterial(CSpotCutterTypes::kMaterialFreeGel);
  options.mSetTipChoice(CExcisionToolOptions::kTip15);
  show([&](Host* host) {
    return std::make_unique<CVeyraSpotCutterWashOptionsPanelComponent>(host, kFirst, cutter.get(), &options);
  });
  EXPECT_EQ(field(VEYRA_WASH_VOLUME), "50.0");
  // One volume below the range and one above it; both leave the 50.0 in the field.
  for (const char* refused : {"40", "600"}) {
    type(VEYRA_WASH_VOLUME, refused);
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Invalid wash volume. (50ul - 500ul)|"}) << refused;
    EXPECT_EQ(field(VEYRA_WASH_VOLUME), "50.0") << refused;
  }
  type(VEYRA_WASH_VOLUME, "120");
  EXPECT_TRUE(alerts_.alerts.empty());
  // The typed microlitres are stored as a thousandth, so 120 becomes 0.12. The volume is read back
  // for glass gel although the options chose free gel: the entry is not tied to the chosen
  // material.
  EXPECT_FLOAT_EQ(settings.mGetWashVolume(CSpotCutterTypes::kMaterialGlassGel, 1), 0.12f);
  EXPECT_EQ(field(VEYRA_WASH_VOLUME), "120.0");
  screenshot("veyra_wash_options");
  host_->part.reset();
  delete host_;
  host_ = nullptr;
}

// ---- the first model's option parts ----

// The first model over the test's settings file, robot and camera
// simulated; the backed-gel cut stored on in the file.
std::unique_ptr<CKrelSpotCutter> krel_cutter(int model) {
  // The settings are saved before the cutter is made, since the tests expect it to start with the
  // stored 2.5 and the backed-gel cut.
  CKrelSpotCutterSettings stored;
  stored.mBackedGelCut = true;
  stored.mTipMotionRange = 2.5f;
  stored.mSave();
  return std::make_unique<CKrelSpotCutter>(model, true, true);
}

TEST_F(X11Test, FirstModelOperationOptionsFollowTheModelAndTheDefaults) {
  GV_SKIP_WITHOUT_X11();
  struct Case {
    int model;
    bool backed_enabled, backed_shown, range_enabled, longer_enabled;
    const char* range;
  };
  // Only the larger robot cuts backed gels: on model 1 the stored value is
  // neither shown nor editable.
  const std::vector<Case> cases = {{CSpotCutterTypes::kModelKarvosta25, false, false, false, false, ""},
                                   {CSpotCutterTypes::kModelKarvostaPlus30, true, true, true, false, "2.5"}};
  // Each turn makes its cutter through krel_cutter, which saves the settings again, so the buttons
  // pressed for one model do not alter what the next one starts with.
  for (const Case& c : cases) {
    auto cutter = krel_cutter(c.model);
    ASSERT_TRUE(cutter->mHasOperationOptions());
    host_ = new Host;
    // The cutter hands out a plain pointer, and the host's unique_ptr takes ownership of it.
    host_->part.reset(cutter->mNewOperationOptionsComponent(host_, kFirst));
    ASSERT_NE(host_->part, nullptr);
    EXPECT_EQ(host_->part->mLastIdent(), kFirst + KREL_OPERATION_LAST);
    host_->mShow(PNL_OPEN_MODELESS);
    serve(200);
    host_->part->mUpdate();
    EXPECT_EQ(host_->mIsEnabled(kFirst + KREL_OPERATION_BACKED_GEL), c.backed_enabled) << c.model;
    EXPECT_EQ(host_->mIsChecked(kFirst + KREL_OPERATION_BACKED_GEL), c.backed_shown) << c.model;
    EXPECT_EQ(host_->mIsEnabled(kFirst + KREL_OPERATION_RANGE), c.range_enabled) << c.model;
    EXPECT_EQ(host_->mIsEnabled(kFirst + KREL_OPERATION_CUT_LONGER), c.longer_enabled) << c.model;
    const pel* range = panel_find_pel(host_->mGetRecord(), kFirst + KREL_OPERATION_RANGE);
    ASSERT_NE(range, nullptr);
    EXPECT_STREQ(range->text ? range->text : "", c.range) << c.model;
    screenshot("krel_operation_options_" + std::to_string(c.model));

    // The defaults change the ejecting only, never the wash stations; a
    // check box stores at once.
    CKrelSpotCutterSettings& s = cutter->mKrelSettings();
    // A marker that neither set of defaults may clear; it is checked after both buttons were
    // pressed.
    s.mWashAtStation[2] = true;
    auto press = [&](int32_t offset) {
      ptest::deliver(host_->mGetRecord(), CE_ACTION, kFirst + offset);
      serve(30);
    };
    press(KREL_OPERATION_PVDF_DEFAULTS);
    // The backed-gel cut was saved as on, so on the larger robot its being off shows that the
    // button cleared it.
    EXPECT_TRUE(s.mDoubleEject && s.mSpinWhenEjecting && s.mSpinWhenCutting && !s.mCutLonger && !s.mBackedGelCut);
    EXPECT_TRUE(host_->mIsChecked(kFirst + KREL_OPERATION_DOUBLE_EJECT));
    press(KREL_OPERATION_GEL_DEFAULTS);
    EXPECT_FALSE(s.mDoubleEject || s.mSpinWhenEjecting);
    EXPECT_FALSE(host_->mIsChecked(kFirst + KREL_OPERATION_SPIN_EJECTING));
    EXPECT_TRUE(s.mWashAtStation[2]);
    // Ticking or clearing the box from code stores nothing by itself. The box is changed first,
    // and the action event then makes the part take over its state.
    host_->mSetChecked(kFirst + KREL_OPERATION_SPIN_CUTTING, false);
    press(KREL_OPERATION_SPIN_CUTTING);
    EXPECT_FALSE(s.mSpinWhenCutting);
    host_->part.reset();
    delete host_;
    host_ = nullptr;
  }
}

TEST_F(X11Test, FirstModelTipMotionRangeTakesZeroToFive) {
  GV_SKIP_WITHOUT_X11();
  auto cutter = krel_cutter(CSpotCutterTypes::kModelKarvostaPlus30);
  host_ = new Host;
  host_->part.reset(cutter->mNewOperationOptionsComponent(host_, kFirst));
  host_->mShow(PNL_OPEN_MODELESS);
  serve(200);
  host_->part->mUpdate();
  struct Case {
    const char* typed;
    float kept;
    bool refused;
    const char* shown;
  };
  // Each case starts from what the one before left: 5.01 keeps 5, -0.1 keeps 0 and the word keeps
  // 1.25. Both ends of the range are accepted. 1.25 lies exactly between two shown values and
  // appears as 1.2, while the setting keeps the full 1.25.
  const std::vector<Case> cases = {{"5", 5, false, "5.0"},    {"5.01", 5, true, "5.0"}, {"0", 0, false, "0.0"},
                                   {"-0.1", 0, true, "0.0"},  {"1.25", 1.25f, false, "1.2"},
                                   {"tip", 1.25f, true, "1.2"}};
  for (const Case& c : cases) {
    alerts_.alerts.clear();
    pel* input = panel_find_pel(host_->mGetRecord(), kFirst + KREL_OPERATION_RANGE);
    ASSERT_NE(input, nullptr);
    input->mSetText(c.typed);
    ptest::deliver(host_->mGetRecord(), CE_TEXT_RETURN, kFirst + KREL_OPERATION_RANGE);
    serve(30);
    EXPECT_FLOAT_EQ(cutter->mKrelSettings().mTipMotionRange, c.kept) << c.typed;
    EXPECT_EQ(alerts_.alerts, c.refused ? std::vector<std::string>{std::string("Invalid entry.|") +
                                                                   kTipRangeRefusedDetail}
                                        : std::vector<std::string>{})
        << c.typed;
    const pel* field = panel_find_pel(host_->mGetRecord(), kFirst + KREL_OPERATION_RANGE);
    EXPECT_STREQ(field->text, c.shown) << c.typed;
  }
}

TEST_F(X11Test, FirstModelWashStationsAndTheLightWithoutTheFilter) {
  GV_SKIP_WITHOUT_X11();
  auto cutter = krel_cutter(CSpotCutterTypes::kModelKarvosta25);
  host_ = new Host;
  // The first model's wash part is made without tool options, so it must manage with a null
  // pointer there.
  host_->part.reset(cutter->mNewWashOptionsComponent(host_, kFirst, nullptr));
  EXPECT_EQ(host_->part->mLastIdent(), kFirst + KREL_WASH_LAST);
  host_->mShow(PNL_OPEN_MODELESS);
  serve(200);
  // The station number is added to the first box's identifier, which relies on the four
  // identifiers following one another. Stations 3 and 0 are ticked, so the flags read true, false,
  // false, true.
  for (int station : {3, 0}) {
    host_->mSetChecked(kFirst + KREL_WASH_STATION_1 + station, true);
    ptest::deliver(host_->mGetRecord(), CE_ACTION, kFirst + KREL_WASH_STATION_1 + station);
  }
  serve(30);
  const bool* washes = cutter->mKrelSettings().mWashAtStation;
  EXPECT_EQ(std::vector<bool>(washes, washes + 4), (std::vector<bool>{true, false, false, true}));
  screenshot("krel_wash_options");
  host_->part.reset();
  delete host_;
  host_ = nullptr;

  // UV chosen while the filter was in; the filter taken out since.
  struct Case {
    bool filter;
    int32_t shown;
    bool uv_enabled, time_enabled;
  };
  const std::vector<Case> cases = {{true, LIGHT_OPTIONS_UV, true, true}, {false, LIGHT_OPTIONS_WHITE, false, false}};
  for (const Case& c : cases) {
    // UV is chosen before the filter's state is set, so the second case has UV chosen with no
    // filter in. The order of these two calls is what creates that state.
    cutter->mSetLightOption(LIGHT_OPTION_UV);
    cutter->mSetFilterInstalled(c.filter);
    host_ = new Host;
    host_->part.reset(cutter->mNewLightOptionsComponent(host_, kFirst));
    host_->mShow(PNL_OPEN_MODELESS);
    serve(200);
    host_->part->mUpdate();
    // Exactly one of the three choices may be ticked, so the other two are checked as well as the
    // expected one.
    for (int32_t radio : {LIGHT_OPTIONS_WHITE, LIGHT_OPTIONS_OFF, LIGHT_OPTIONS_UV})
      EXPECT_EQ(host_->mIsChecked(kFirst + radio), radio == c.shown) << c.filter << " " << radio;
    EXPECT_EQ(host_->mIsEnabled(kFirst + LIGHT_OPTIONS_UV), c.uv_enabled) << c.filter;
    EXPECT_EQ(host_->mIsEnabled(kFirst + LIGHT_OPTIONS_TIME_FRAME), c.time_enabled) << c.filter;
    // Without the filter the cutter itself answers white, not just the panel.
    EXPECT_EQ(cutter->mGetLightOption(), c.filter ? LIGHT_OPTION_UV : LIGHT_OPTION_WHITE);
    if (!c.filter) screenshot("krel_light_options_no_filter");
    host_->part.reset();
    delete host_;
    host_ = nullptr;
  }
}

TEST_F(X11Test, TheTipHeightPanelTakesTheHeadDownAtTheCentreAndHomeOnDone) {
  GV_SKIP_WITHOUT_X11();
  // The simulator, its bus handler and the device are declared before the cutter that talks to
  // them, so they are destroyed after it.
  veyra_sim::CVeyraCutterSim sim(veyra_sim::stage_travel_config());
  veyra_sim::SimulatorOnTheBus handler(sim);
  VeyraInProcessDevice device(handler);
  CVeyraSpotCutter cutter(CSpotCutterTypes::kModelStrenixGelHead, false, true, false);
  // The port maker must be in place before mConnect, so that the connection goes to the simulated
  // device.
  cutter.mPrompts().make_port = [&device] { return std::make_unique<CVeyraHIDCommPort>(device.mBus()); };
  cutter.mConnect(false, true);
  const CVeyraSpotCutterSettings& s = cutter.mVeyraSettings();
  // The simulator's positions times 10 are millimetres, and its y runs against the stage's: a
  // stage y of 150 is 306 - 150 = 156 mm, which is 15.6 in the simulator's units.
  constexpr float kMmPerUnit = 10, kStageTopMm = 306;
  const CRealPoint centre(411.5f, 150);
  auto panel = std::make_unique<CTipHeightPanel>(&cutter);
  panel->mShow(PNL_OPEN_MODELESS);
  serve(200);
  EXPECT_TRUE(panel->mIsChecked(TIP_HEIGHT_FREE_GEL));
  EXPECT_TRUE(panel->mIsChecked(TIP_HEIGHT_GEL_10));
  // Stored after the panel opened, and taken by the press; the membrane
  // tip takes the heights of tip size 2.
  constexpr float kGlassMidLoad = 17.3f;
  {
    // A separate settings object changes the stored section, while the cutter's own copy in s
    // keeps the old height. That is why the glass gel case below expects the constant and not a
    // value from s.
    CVeyraSpotCutterSettings stored(CSpotCutterTypes::kModelStrenixGelHead);
    stored.mReadSection();
    CVeyraSpotCutterSettings::Heights glass = stored.mGetHeights(CSpotCutterTypes::kMaterialGlassGel, 2);
    // If the stored height were already 17.3, the later check could not tell a fresh reading from
    // an old one.
    ASSERT_NE(glass.midLoad, kGlassMidLoad);
    glass.midLoad = kGlassMidLoad;
    stored.mSetHeights(glass, CSpotCutterTypes::kMaterialGlassGel, 2);
    stored.mWriteSection();
  }
  struct Case {
    int32_t material, tip, height;
    float mm;
  };
  // A 0 for material or tip means that nothing is pressed, so choices carry over: after the fourth
  // case glass gel and the membrane tip stay chosen to the end, as the checks after the loop
  // expect.
  const std::vector<Case> cases = {
      {0, 0, TIP_HEIGHT_TRANSIT, s.mHeightTransit},
      {0, 0, TIP_HEIGHT_PRELOAD, s.mGetHeights(CSpotCutterTypes::kMaterialFreeGel, 1).preload},
      {TIP_HEIGHT_BACKED_GEL, TIP_HEIGHT_GEL_15, TIP_HEIGHT_LOAD,
       s.mGetHeights(CSpotCutterTypes::kMaterialBackedGel, 2).load},
      {TIP_HEIGHT_GLASS_GEL, TIP_HEIGHT_MEMBRANE, TIP_HEIGHT_MID_LOAD, kGlassMidLoad},
      {0, 0, TIP_HEIGHT_EJECT, s.mGetEjectHeight(CSpotCutterTypes::kPlate96Well)},
      {0, 0, TIP_HEIGHT_WASH, s.mHeightWash},
      {0, 0, TIP_HEIGHT_PUCK_DRAG, s.mHeightPuckDrag},
      {0, 0, TIP_HEIGHT_PUCK_PLACEMENT, s.mHeightPuckPlacement},
  };
  for (const Case& c : cases) {
    for (int32_t choice : {c.material, c.tip})
      if (choice) ptest::deliver(panel->mGetRecord(), CE_ACTION, choice);
    ptest::deliver(panel->mGetRecord(), CE_ACTION, c.height);
    // The press starts a move; the position is read only once the head has come to rest.
    cutter.mLink().mWaitUntilDone(-1, false);
    EXPECT_NEAR(sim.mZ() * kMmPerUnit, c.mm, 0.001) << c.height;
    EXPECT_NEAR(sim.mX() * kMmPerUnit, centre.m_x, 0.001) << c.height;
    EXPECT_NEAR(kStageTopMm - sim.mY() * kMmPerUnit, centre.m_y, 0.001) << c.height;
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", double(c.mm));
    EXPECT_STREQ(panel->mHeightText(), shown) << c.height;
    const pel* text = panel_find_pel(panel->mGetRecord(), TIP_HEIGHT_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->text, shown) << c.height;
  }
  EXPECT_EQ(panel->mMaterial(), CSpotCutterTypes::kMaterialGlassGel);
  EXPECT_EQ(panel->mTipSize(), 2);
  EXPECT_TRUE(panel->mIsChecked(TIP_HEIGHT_GLASS_GEL));
  EXPECT_TRUE(panel->mIsChecked(TIP_HEIGHT_MEMBRANE));
  EXPECT_FALSE(panel->mIsChecked(TIP_HEIGHT_FREE_GEL));
  serve(200);
  screenshot("veyra_tip_height_panel");

  // A cutter that is gone: the alert with the cutter's failure.
  device.mUnplug();
  alerts_.alerts.clear();
  ptest::deliver(panel->mGetRecord(), CE_ACTION, TIP_HEIGHT_WASH);
  // An ASSERT, because the next lines index the first alert and would read past an empty list.
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0].rfind(std::string(kTipHeightFailedText) + "|", 0), 0u) << alerts_.alerts[0];
  // Longer than the fixed text and its bar, so a reason from the cutter must follow, whatever its
  // wording.
  EXPECT_GT(alerts_.alerts[0].size(), std::string(kTipHeightFailedText).size() + 1);

  // The device is back and the port is open again before Done is pressed, because Done has to move
  // the head.
  device.mPlug();
  cutter.mOpenPort();
  ptest::deliver(panel->mGetRecord(), CE_ACTION, TIP_HEIGHT_DONE);
  cutter.mLink().mWaitUntilDone(-1, false);
  EXPECT_NEAR(sim.mX() * kMmPerUnit, 0, 0.001);
  // Home is 0 on the simulator's y axis, which is 306 - 0 = 306 on the stage.
  EXPECT_NEAR(kStageTopMm - sim.mY() * kMmPerUnit, kStageTopMm, 0.001);
  // The panel holds a pointer to the cutter, so it goes while the cutter still exists.
  panel.reset();
}

}  // namespace
