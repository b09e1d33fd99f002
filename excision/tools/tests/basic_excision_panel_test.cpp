// The manual excision panel on a headless screen: one panel at a time, the
// calibration a real robot needs, which buttons the image and the requests
// make available, a click near a request replacing it and a press on it
// dragging it, the options locked once a request is cut, and the close
// question whose No keeps the panel open.
#include "excision/tools/basic_excision_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "excision/tools/pick_list_import_panel.h"
#include "excision/tools/tests/cutter_rigs.h"
#include "excision/tools/tests/manual_excision_world.h"
#include "excision/excision_option_components.h"
#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "cutters/spot_cutter_base.h"
#include "database/adapter_options.h"
#include "database/database_adapter.h"
#include "database/tests/lab_client_fixture.h"
#include "foundation/large_memory.h"
#include "shell/install_paths.h"
#include "testing/lab_server.h"
#include "testing/window_service_fakes.h"
#include "window/services/shell_services.h"
#include "workset/items/file_item.h"
#include "workset/services/database_adapter.h"
#include "workset/services/database_services.h"
#include "foundation/coordinates.h"
#include "panels/alert_panel.h"
#include "platform/dialogs.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "shell/mouse_buttons.h"
#include "testing/alert_answers.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/file_text.h"
#include "testing/scratch_mount.h"
#include "testing/shown_scans.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/graphics/cursors.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"
#include "workset/tests/windowed_fixture.h"

namespace {

using namespace manual_excision_test;

constexpr int kPeak = 1000, kPeakStep = 20;
constexpr int kScreenWidth = 1800, kScreenHeight = 1200;
// The cutter image reaches this far (pixels, stage millimetres) beyond the
// cutting area.
constexpr int kImageMargin = 20;

class BasicExcision : public wstest::WindowedWorksetTest, public ManualExcisionWorld {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    // The panel with its image area is wider than the fixture's screen.
    plat::headless::setScreenSize({kScreenWidth, kScreenHeight});
    set_up();
    set_up_excision();
  }
  void TearDown() override {
    delete CBasicExcisionPanel::sOpenPanel();
    tear_down();
    WindowedWorksetTest::TearDown();
  }

  int run(int32_t code) {
    CommandRecord r{};
    r.code = code;
    r.origin = FUN_ORIGIN_MENU;
    return basic_excision_command(&r);
  }
  // The rigs of both models, each made when asked.
  static std::vector<std::function<std::unique_ptr<cutter_rigs::Rig>()>> both_rigs() {
    return {[] { return std::make_unique<cutter_rigs::KrelRig>(); },
            [] { return std::make_unique<cutter_rigs::VeyraRig>(); }};
  }
  // The panel opened by the menu command on the rig's cutter, with a plain
  // cutter image covering the cutting area (image pixels are stage
  // millimetres under the rig's calibration), 96-well plates filled by rows.
  CBasicExcisionPanel* open_on(std::unique_ptr<cutter_rigs::Rig>& rig) {
    spot_cutter_set_creator([&rig](int, bool, bool) -> std::unique_ptr<CSpotCutter> {
      rig->connect(true);
      return rig->release();
    });
    alerts_.alerts.clear();
    if (run(CMD_BASIC_EXCISION) != 0) return nullptr;
    CBasicExcisionPanel* p = CBasicExcisionPanel::sOpenPanel();
    if (!p) return nullptr;
    settle();
    const CRealRect area = rig->cutter().mGetCuttingArea();
    const int side = int(std::max(area.m_right, area.m_top)) + kImageMargin;
    p->mSetCutterImage(gvtest::workset_item(gvtest::scan_of(side, side, 2, [](int, int) { return kBackground; }),
                                            "cutter image"),
                       true);
    p->mOptions().mSelectPlateType(MTP_TYPE_96_WELL);
    p->mOptions().mSetLoadingOrder(MTP_FILL_BY_ROWS);
    return p;
  }
  // The panel opened by the menu command with an image shown.
  // A hill falling by 20 a pixel from the peak pixel (Chebyshev distance)
  // over the background.
  CBasicExcisionPanel* open_with_image(int peak_x = -100, int peak_y = -100) {
    EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
    CBasicExcisionPanel* p = CBasicExcisionPanel::sOpenPanel();
    if (!p) return nullptr;
    settle();
    const auto value = [&](int x, int y) {
      const int d = std::max(std::abs(x - peak_x), std::abs(y - peak_y));
      return std::max(kBackground, kPeak - kPeakStep * d);
    };
    p->mSetCutterImage(gvtest::workset_item(gvtest::scan_of(kSide, kSide, 2, value), "cutter image"), true);
    p->mSetSnapToPeak(false);
    p->mUpdateControls();
    settle();
    return p;
  }
};

TEST_F(BasicExcision, OnePanelAtATimeAndARealRobotMustBeCalibrated) {
  ASSERT_EQ(run(CMD_BASIC_EXCISION), 0);
  CBasicExcisionPanel* first = CBasicExcisionPanel::sOpenPanel();
  ASSERT_NE(first, nullptr) << testing::PrintToString(alerts_.alerts);
  EXPECT_FALSE(first->mRobotSimulated());
  alerts_.alerts.clear();
  EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
  EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), first);
  EXPECT_EQ(made.size(), 1u) << "no second cutter is made";
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kBexDialogExistsText) + "|"});
  // Made directly, a second panel is refused before it makes a cutter.
  try {
    CBasicExcisionPanel second(true, CMD_BASIC_EXCISION);
    ADD_FAILURE() << "a second panel was made";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), kBexAlreadyOpenText);
  }
  EXPECT_EQ(made.size(), 1u);
  delete first;
  EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), nullptr);

  // Without a calibration the real robot is refused and no panel is left;
  // with Ctrl held the robot is simulated and the panel opens.
  calibrated = false;
  alerts_.alerts.clear();
  EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
  EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), nullptr);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kBexUnableText) + "|" + kCutterNotCalibratedText});
  plat::headless::keyDown(plat::vk::Control);
  settle();
  EXPECT_EQ(run(CMD_BASIC_EXCISION), 0);
  plat::headless::keyUp(plat::vk::Control);
  settle();
  CBasicExcisionPanel* simulated = CBasicExcisionPanel::sOpenPanel();
  ASSERT_NE(simulated, nullptr);
  EXPECT_TRUE(simulated->mRobotSimulated());
  EXPECT_TRUE(simulated->mCameraSimulated());
}

TEST_F(BasicExcision, TheButtonsFollowTheImageTheCutsAndTheWellVolume) {
  struct Case {
    const char* name;
    bool image;
    int requests;
    float volume;  // of one cut; the plates' wells hold far less than 1e6
    bool picks;    // Import, Data area, Export(.tif), Import(.csv)
    bool begin;
    bool cuts;     // Specify Cuts, Save, the image commands
    bool remove;
  };
  const Case cases[] = {
      {"no image", false, 0, 0, false, false, false, false},
      {"an image without cuts", true, 0, 0, true, false, true, false},
      {"cuts ready to run", true, 2, 0, false, true, true, true},
      {"cuts that overflow their wells", true, 2, 1e6f, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cut_volume = c.volume;
    CBasicExcisionPanel* p = nullptr;
    if (c.image) {
      p = open_with_image();
    } else {
      ASSERT_EQ(run(CMD_BASIC_EXCISION), 0);
      p = CBasicExcisionPanel::sOpenPanel();
      settle();
    }
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < c.requests; ++i) p->mRequests().mAddPointRequest(CRealPoint(50.0f + 60 * i, 150));
    p->mUpdateControls();
    EXPECT_EQ(p->mWellOverflow(), c.volume > 0 && c.requests > 0);
    for (int32_t ident : {BEX_IMPORT, BEX_DATA_AREA, BEX_EXPORT, BEX_IMPORT_CSV})
      EXPECT_EQ(p->mIsEnabled(ident), c.picks) << ident;
    EXPECT_EQ(p->mIsEnabled(BEX_BEGIN), c.begin);
    EXPECT_EQ(p->mIsEnabled(BEX_RUN_FRAME), c.begin);
    for (int32_t ident : {BEX_CUTS_FRAME, BEX_SAVE, BEX_IMAGE_COMMANDS, BEX_LABEL_CHOICE})
      EXPECT_EQ(p->mIsEnabled(ident), c.cuts) << ident;
    EXPECT_EQ(p->mIsEnabled(BEX_REMOVE_CUT), c.remove);
    EXPECT_TRUE(p->mIsEnabled(BEX_ACQUIRE_FRAME));
    EXPECT_TRUE(p->mIsEnabled(BEX_CLOSE));
    EXPECT_FALSE(p->mIsControlShown(BEX_PAUSE));
    EXPECT_EQ(std::string(p->mWellsText()), std::to_string(c.requests));
    EXPECT_EQ(std::string(p->mPlatesText()), c.requests ? "1" : "0");
    delete p;
  }
}

// What a click of "Add/move cut" adds: within the cut diameter (20 x the
// tip radius) of an un-cut request it replaces that request, farther away
// it adds one; a cut request is never replaced; with "Snap to peak" the cut
// moves to the local peak, and a click off the image adds nothing.
TEST_F(BasicExcision, AClickNearAnUncutRequestReplacesItAndSnapsToAPeak) {
  struct Case {
    const char* name;
    int32_t status;  // of the request at (100, 100)
    CRealPoint click;
    bool snap;
    std::vector<CRealPoint> after;
  };
  const Case cases[] = {
      // 8 units away: off the request (its cut radius is 5) but within 10.
      {"near an un-cut request", EXCISION_PLANNED, {108, 100}, false, {{200, 200}, {108, 100}}},
      {"at the cut diameter", EXCISION_PLANNED, {110, 100}, false, {{100, 100}, {200, 200}, {110, 100}}},
      {"near a cut request", EXCISION_CUT, {108, 100}, false, {{100, 100}, {200, 200}, {108, 100}}},
      {"off the image", EXCISION_PLANNED, {310, 100}, false, {{100, 100}, {200, 200}}},
      // The peak at pixel (152, 48) is the real point (152.5, 48.5).
      {"snapped to the peak", EXCISION_PLANNED, {150.5f, 50.5f}, true, {{100, 100}, {200, 200}, {152.5f, 48.5f}}},
      {"a peak out of reach", EXCISION_PLANNED, {146.5f, 50.5f}, true,
       {{100, 100}, {200, 200}, {146.5f, 50.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBasicExcisionPanel* p = open_with_image(152, 48);
    ASSERT_NE(p, nullptr);
    CExcisionRequestList& list = p->mRequests();
    list.mAddPointRequest(CRealPoint(100, 100)).mSetAllStatus(c.status);
    list.mAddPointRequest(CRealPoint(200, 200));
    p->mSetSnapToPeak(c.snap);
    alerts_.alerts.clear();
    p->mAddPointCut(c.click, p->mImageWindow());
    std::vector<CRealPoint> points;
    for (const auto& q : list.mRequests()) points.push_back(q->mGetPoint());
    EXPECT_EQ(points, c.after);
    EXPECT_TRUE(alerts_.alerts.empty()) << testing::PrintToString(alerts_.alerts);
    delete p;
  }
}

TEST_F(BasicExcision, TheOptionsAreLockedOnceARequestIsCutUntilANewGel) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  CExcisionRequest& q = p->mRequests().mAddPointRequest(CRealPoint(100, 100));
  p->mUpdateControls();
  EXPECT_TRUE(p->mIsEnabled(BEX_OPTIONS_FRAME));
  q.mSetAllStatus(EXCISION_CUT);
  p->mUpdateControls();
  EXPECT_FALSE(p->mIsEnabled(BEX_OPTIONS_FRAME));
  // Re-cut, it still counts as cut.
  q.mSetAllStatus(EXCISION_RECUT);
  p->mUpdateControls();
  EXPECT_FALSE(p->mIsEnabled(BEX_OPTIONS_FRAME));
  p->mNewGel();
  EXPECT_TRUE(p->mIsEnabled(BEX_OPTIONS_FRAME));
  EXPECT_EQ(p->mRequests().mCountRequests(), 0);
  EXPECT_FALSE(p->mHasImage());
}

TEST_F(BasicExcision, ClosingWithOnlyUncutRequestsAsksAndNoKeepsThePanel) {
  struct Case {
    const char* name;
    int32_t kind;  // the Close button, or the window's close
    int32_t ident;
  };
  for (const Case& c : {Case{"Close button", CE_ACTION, BEX_CLOSE}, Case{"window close", CE_QUIT, 0}}) {
    SCOPED_TRACE(c.name);
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr);
    p->mRequests().mAddPointRequest(CRealPoint(100, 100));
    alert_answers::shown().clear();
    alert_answers::answer_next(alert_answers::NO);
    ptest::deliver(p->mGetRecord(), c.kind, c.ident);
    EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), p);
    EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kBexCloseQuestion});
    // Yes, then No to saving the image: the panel goes.
    alert_answers::answer_next(alert_answers::YES);
    alert_answers::answer_next(alert_answers::NO, kBexSaveImageQuestion);
    ptest::deliver(p->mGetRecord(), c.kind, c.ident);
    settle();
    EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), nullptr);
    ASSERT_EQ(alert_answers::shown().size(), 3u);
    EXPECT_EQ(alert_answers::shown()[2].rfind(kBexSaveImageQuestion, 0), 0u);
  }
}

}  // namespace

namespace {

// "Plates" counts the plates the wells of the requests fill; a plate type
// the options do not name has no wells and counts none.
TEST_F(BasicExcision, PlatesCountTheWellsOfTheRequestsAndNoneWithoutAPlateType) {
  struct Case {
    int32_t plate_type;
    int requests;
    const char* plates;
  };
  const Case cases[] = {{MTP_TYPE_96_WELL, 1, "1"},  {MTP_TYPE_96_WELL, 96, "1"}, {MTP_TYPE_96_WELL, 97, "2"},
                        {MTP_TYPE_384_WELL, 97, "1"}, {0, 3, "0"},                 {0, 0, "0"}};
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plate_type) + " " + std::to_string(c.requests));
    p->mNewGel();
    p->mOptions().mSelectPlateType(c.plate_type);
    for (int i = 0; i < c.requests; ++i) p->mRequests().mAddPointRequest(CRealPoint(float(3 * (i % 90)), float(i)));
    p->mUpdateRunInfo();
    EXPECT_STREQ(p->mPlatesText(), c.plates);
    EXPECT_EQ(std::string(p->mWellsText()), std::to_string(c.requests));
  }
}

// While a run goes on, closing the window asks for a pause and leaves the
// panel as it is.
TEST_F(BasicExcision, ClosingDuringARunAsksForAPauseInstead) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  p->mRequests().mAddPointRequest(CRealPoint(100, 100));
  p->mSetRunning(true);
  p->mUpdateControls();
  EXPECT_FALSE(p->mIsEnabled(BEX_CLOSE));
  EXPECT_TRUE(p->mIsControlShown(BEX_PAUSE));
  alerts_.alerts.clear();
  ptest::deliver(p->mGetRecord(), CE_QUIT, 0);
  EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), p);
  EXPECT_TRUE(p->mPauseRequested());
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kBexPauseFirstText) + "|"});
  p->mSetRunning(false);
}

// The left button's tools: the panel's buttons assign them, the panel's
// commands clear a foreign tool from the button, and the commands without a
// panel say it must be running; a closed panel leaves none of its tools on
// the button.
TEST_F(BasicExcision, TheLeftButtonCarriesThePanelsToolsUntilItCloses) {
  std::vector<FunctionTableEntry> table;
  for (int32_t code : {2039, 2116, 2041, int32_t(CMD_BASIC_EXCISION_ADD_CUT), int32_t(CMD_BASIC_EXCISION_REMOVE_CUT),
                       int32_t(CMD_BASIC_EXCISION_HYDRATION_AREA), int32_t(CMD_BASIC_EXCISION_DATA_AREA)})
    table.push_back({code, &basic_excision_command, 0, 0, 0});
  fun_table_register(table.data(), int(table.size()));
  mouse_reset();

  // Without a panel every tool command is refused.
  for (int32_t code : {CMD_BASIC_EXCISION_ADD_CUT, CMD_BASIC_EXCISION_REMOVE_CUT, CMD_BASIC_EXCISION_HYDRATION_AREA,
                       CMD_BASIC_EXCISION_DATA_AREA}) {
    alerts_.alerts.clear();
    EXPECT_EQ(run(code), -1) << code;
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kBexMustRunText) + "|"}) << code;
  }

  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  const struct {
    int32_t button;
    int32_t code;
  } buttons[] = {{BEX_ADD_CUT, CMD_BASIC_EXCISION_ADD_CUT},
                 {BEX_REMOVE_CUT, CMD_BASIC_EXCISION_REMOVE_CUT},
                 {BEX_DATA_AREA, CMD_BASIC_EXCISION_DATA_AREA},
                 {BEX_ZOOM_TOOL, 2039},
                 {BEX_GRAB, 2116}};
  p->mRequests().mAddPointRequest(CRealPoint(100, 100));
  p->mUpdateControls();
  for (const auto& b : buttons) {
    ptest::deliver(p->mGetRecord(), CE_ACTION, b.button);
    EXPECT_EQ(mouse_get_button_command(0), b.code) << b.button;
  }
  // A command of the panel takes a foreign tool off the button.
  run(CMD_BASIC_EXCISION);
  EXPECT_EQ(mouse_get_button_command(0), 0);
  ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_ADD_CUT);
  EXPECT_EQ(mouse_get_button_command(0), CMD_BASIC_EXCISION_ADD_CUT);
  delete p;
  EXPECT_EQ(mouse_get_button_command(0), 0);
  mouse_reset();
  fun_commands_reset();
}

// Options changed in the panel reach the requests not yet touched: multiple
// cuts plan a box again, a new tip gives them its radius; a cut request
// keeps its plan.
TEST_F(BasicExcision, ChangedCutOptionsPlanTheUntouchedRequestsAgain) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  CExcisionRequest& open_box = p->mRequests().mAddBoxRequest(CRealRect(100, 40, 100, 40));
  CExcisionRequest& cut_box = p->mRequests().mAddBoxRequest(CRealRect(200, 140, 200, 140));
  cut_box.mSetAllStatus(EXCISION_CUT);
  ASSERT_EQ(open_box.mExcisions().size(), 1u);
  const int32_t multi = int32_t(BEX_CUT_OPTION_IDENTS) + CUT_OPTIONS_MULTI;
  p->mSetChecked(multi, true);
  ptest::deliver(p->mGetRecord(), CE_ACTION, multi);
  EXPECT_TRUE(p->mOptions().mGetMultipleCuts());
  EXPECT_EQ(int(open_box.mExcisions().size()), p->mOptions().mGetMaxCuts());
  EXPECT_EQ(cut_box.mExcisions().size(), 1u);
  EXPECT_EQ(std::string(p->mCutsText()), std::to_string(p->mOptions().mGetMaxCuts() + 1));
  ptest::deliver(p->mGetRecord(), CE_ACTION, int32_t(BEX_CUT_OPTION_IDENTS) + CUT_OPTIONS_TIP_15);
  EXPECT_FLOAT_EQ(p->mRequests().mGetTipRadiusMM(), 0.75f);
  EXPECT_FLOAT_EQ(open_box.mCutRadius(), 7.5f);
  EXPECT_FLOAT_EQ(cut_box.mCutRadius(), 5.0f);
}

// A new picture from the camera: un-cut requests are asked about, then the
// unsaved image, then whether the gel is new (the requests go) or the same
// (they stay for the new picture); No or Cancel keeps everything.
TEST_F(BasicExcision, AcquiringAskAboutUncutRequestsTheUnsavedImageAndANewGel) {
  struct Case {
    const char* name;
    std::vector<int> answers;  // uncut (Yes/No), save (Yes/No/Cancel), new gel (Yes/No)
    bool acquired;
    int requests_after;
  };
  constexpr int kCancel = 2;
  const Case cases[] = {
      {"No to the un-cut requests", {alert_answers::NO}, false, 1},
      {"Cancel at the unsaved image", {alert_answers::YES, kCancel}, false, 1},
      {"the same gel", {alert_answers::YES, alert_answers::NO, alert_answers::NO}, true, 1},
      {"a new gel", {alert_answers::YES, alert_answers::NO, alert_answers::YES}, true, 0},
  };
  pictures = [] {
    return gvtest::workset_item(gvtest::scan_of(kSide, kSide, 2, [](int, int) { return kBackground; }), "camera");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr);
    p->mRequests().mAddPointRequest(CRealPoint(100, 100));
    alert_answers::shown().clear();
    alert_answers::answer_in_turn(c.answers);
    p->mAcquireImage();
    settle();
    EXPECT_EQ(alert_answers::shown().size(), c.answers.size());
    if (!alert_answers::shown().empty()) {
      EXPECT_EQ(alert_answers::shown()[0].rfind(kBexUncutQuestion, 0), 0u);
    }
    ASSERT_TRUE(p->mHasImage());
    // The old item may be freed and its address given to the new one.
    EXPECT_EQ(p->mCutterImage()->mDisplayName().rfind(c.acquired ? "camera" : "cutter image", 0), 0u);
    EXPECT_EQ(p->mRequests().mCountRequests(), c.requests_after);
    delete p;
  }
}

// The image window's pointer: over an un-cut request the "Add/move cut"
// tool shows the drag cursor; a right press on an un-cut request asks to
// remove it and a Yes uses the press; a left press passes on.
TEST_F(BasicExcision, ThePointerOverTheImageShowsDragsAndRemovesOnTheRightButton) {
  FunctionTableEntry row{CMD_BASIC_EXCISION_ADD_CUT, &basic_excision_command, 0, 0, 0};
  fun_table_register(&row, 1);
  mouse_reset();
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  Gvrwin* w = p->mImageWindow();
  ASSERT_NE(w, nullptr);
  p->mRequests().mAddPointRequest(CRealPoint(100, 100));
  ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_ADD_CUT);
  auto event = [&](int32_t type, int16_t button, float x, float y) {
    PanelEvent e{};
    e.type = type;
    e.window = w;
    e.gc = w->gc;
    e.button = button;
    e.real = Crdloc{x, y};
    return e;
  };
  constexpr int32_t kDragCursor = 18;
  constexpr int16_t kLeft = 1, kRight = 3;
  PanelEvent over = event(PE_MOTION, 0, 103, 100);
  EXPECT_EQ(p->mOnImagePointerMotion(&over), HANDLER_GO_ON);
  EXPECT_EQ(w->default_cursor, kDragCursor);
  PanelEvent away = event(PE_MOTION, 0, 108, 100);
  p->mOnImagePointerMotion(&away);
  EXPECT_EQ(w->default_cursor, 0);

  PanelEvent left = event(PE_BUTTON_PRESS, kLeft, 100, 100);
  EXPECT_EQ(p->mOnImageRightButton(&left), HANDLER_GO_ON);
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO);
  PanelEvent right = event(PE_BUTTON_PRESS, kRight, 101, 100);
  EXPECT_EQ(p->mOnImageRightButton(&right), HANDLER_GO_ON);
  EXPECT_EQ(p->mRequests().mCountRequests(), 1);
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_NE(p->mOnImageRightButton(&right), HANDLER_GO_ON);
  EXPECT_EQ(p->mRequests().mCountRequests(), 0);
  EXPECT_EQ(alert_answers::shown(), (std::vector<std::string>{kExcisionRemoveQuestion, kExcisionRemoveQuestion}));
  delete p;
  mouse_reset();
  fun_commands_reset();
}

}  // namespace

namespace {

constexpr const char* kConfirmQuestion = "Confirm cuts?";
constexpr const char* kPausedQuestion = "Cut run is paused.";
constexpr int kResume = 0, kStop = 1;

// The run's robot and a request on a plate of the panel's list with the
// excisions at those points.
VolumeCutter& robot(CBasicExcisionPanel* p) { return *dynamic_cast<VolumeCutter*>(p->mCutter()); }

void add_plate(CExcisionRequestList& list, int number) {
  CMicroTiterPlate plate(list.mGetPlateType(), list.mGetFillOrder());
  plate.mSetPlateNumber(uint16_t(number));
  list.mAddPlate(plate);
}

CExcisionRequest& add_request(CExcisionRequestList& list, int plate, int well, const std::vector<CRealPoint>& cuts) {
  CExcisionRequest& r = list.mAddPointRequest(cuts.front());
  r.mRemoveAllExcisions();
  for (const CRealPoint& c : cuts) r.mAddExcision(c);
  r.mSetPlateNumber(uint16_t(plate));
  r.mSetWellNumber(uint16_t(well));
  return r;
}

std::vector<int32_t> statuses(const CExcisionRequest& r) {
  std::vector<int32_t> s;
  for (const CExcision& e : r.mExcisions()) s.push_back(e.m_status);
  return s;
}

// Plate 1 is cut before plate 2, with the robot sent home and plate 2
// asked for in between; the excision left of the cutting area keeps its
// status and the request reads "Un-cut"; the robot washes at the end.
TEST_F(BasicExcision, TheRunCutsPlateByPlateAndSkipsWhatLiesOutsideTheCuttingArea) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  CExcisionRequestList& list = p->mRequests();
  add_plate(list, 1);
  add_plate(list, 2);
  const CExcisionRequest& second = add_request(list, 2, 0, {CRealPoint(150, 150)});
  const CExcisionRequest& first = add_request(list, 1, 3, {CRealPoint(100, 100), CRealPoint(5, 150), CRealPoint(200, 100)});
  alert_answers::shown().clear();
  alert_answers::answer_next(alert_answers::NO, kConfirmQuestion);
  EXPECT_EQ(p->mRunCuts(), 0);
  settle();
  EXPECT_EQ(robot(p).calls, (std::vector<std::string>{"plate 1", "cut 100,100 well 3", "cut 200,100 well 3", "home",
                                                       "plate 2", "cut 150,150 well 0", "finish 1"}));
  EXPECT_EQ(statuses(first), (std::vector<int32_t>{EXCISION_CUT, EXCISION_PLANNED, EXCISION_CUT}));
  EXPECT_EQ(statuses(second), std::vector<int32_t>{EXCISION_CUT});
  EXPECT_STREQ(first.mGetStatusText(), "Un-cut");
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{std::string(kConfirmQuestion) +
                                                             "\nAcquire an image of the gel on the stage\nto check "
                                                             "whether re-cuts are needed?"});
  EXPECT_FALSE(p->mIsRunning());
  EXPECT_EQ(p->mRunCuts(), 0) << "a run with nothing left to cut still ends in order";
}

// Pause pressed during the first cut: Resume goes on with the next
// excision and asks for the confirmation; Stop ends the run there without
// it, the cut excision kept.
TEST_F(BasicExcision, PauseResumesOrStopsTheRun) {
  struct Case {
    int answer;
    std::vector<int32_t> statuses;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {kResume, {EXCISION_CUT, EXCISION_CUT, EXCISION_CUT}, {kPausedQuestion, kConfirmQuestion}},
      {kStop, {EXCISION_CUT, EXCISION_PLANNED, EXCISION_PLANNED}, {kPausedQuestion}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr);
    add_plate(p->mRequests(), 1);
    const CExcisionRequest& r =
        add_request(p->mRequests(), 1, 0, {CRealPoint(100, 100), CRealPoint(120, 100), CRealPoint(140, 100)});
    robot(p).after_cut = [p](int cut) {
      if (cut == 1) ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_PAUSE);
    };
    alert_answers::shown().clear();
    alert_answers::answer_next(c.answer, kPausedQuestion);
    if (c.answer == kResume) alert_answers::answer_next(alert_answers::NO, kConfirmQuestion);
    EXPECT_EQ(p->mRunCuts(), 0);
    settle();
    EXPECT_EQ(statuses(r), c.statuses);
    std::vector<std::string> messages;
    for (const std::string& s : alert_answers::shown()) messages.push_back(s.substr(0, s.find('\n')));
    EXPECT_EQ(messages, c.shown);
    EXPECT_EQ(robot(p).calls.back(), "finish 1");
    EXPECT_FALSE(p->mIsRunning());
    EXPECT_FALSE(p->mPauseRequested());
    delete p;
  }
}

// The excisions text as Python's csv module reads it: a line per request
// with its plate name, the row and column of its well (from 0; -1 -1
// without a well) and its status.
constexpr const char* kTextWells = R"(
import csv, sys
path = open(sys.argv[2]).read().strip()
with open(path, newline="") as f:
    rows = list(csv.reader(f, delimiter="\t"))
out = []
for r in rows[1:]:
    well = r[2]
    at = (ord(well[0]) - ord("A"), int(well[1:]) - 1) if well[:1].isalpha() else (-1, -1)
    out.append("%s|%d|%d|%s" % (r[0], at[0], at[1], r[5]))
open(sys.argv[3], "w").write("\n".join(out))
)";

// The run with each cutter model's simulator as the panel's cutter: three
// requests on the plate, the last beyond the cutting area's right edge.
// What the simulator deposited is, in order, one deposit in the well of
// each request the saved excisions text calls cut, and none for the one it
// calls un-cut.
TEST_F(BasicExcision, TheSimulatorsDepositIntoTheWellsTheExcisionsTextNames) {
  if (!pyrun::python_available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  TempDir dir("manual_run");
  const std::string script = dir.path("text_wells.py");
  ASSERT_TRUE(write_file_text(script, kTextWells));
  for (const auto& make : both_rigs()) {
    std::unique_ptr<cutter_rigs::Rig> rig = make();
    SCOPED_TRACE(rig->name());
    CBasicExcisionPanel* p = open_on(rig);
    ASSERT_NE(p, nullptr) << testing::PrintToString(alerts_.alerts);
    const CRealRect area = rig->cutter().mGetCuttingArea();
    p->mCutterImage()->mSetDirectory(dir.root());
    p->mCutterImage()->mSetFileName("stage.scn");
    CExcisionRequestList& list = p->mRequests();
    list.mApplyOptions(p->mOptions());
    CMicroTiterPlate run_plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
    run_plate.mSetPlateNumber(1);
    run_plate.mSetName("Run plate");
    list.mAddPlate(run_plate);
    const CRealPoint inside(area.m_left + 30, area.m_bottom + 30);
    add_request(list, 1, 5, {inside});
    add_request(list, 1, 0, {CRealPoint(inside.m_x + 40, inside.m_y + 20)});
    add_request(list, 1, 9, {CRealPoint(area.m_right + kImageMargin / 2, inside.m_y)});
    // Where the plate stood during the run (the run's end forgets the
    // plates), read when "Confirm cuts?" comes, which is then answered No.
    int carrier = -1;
    const int depth = gfx_cursor_depth();
    atest::when(
        [depth] {
          return gfx_cursor_depth() > depth && atest::alert_on_top() &&
                 alert_answers::message_on_top() == kConfirmQuestion;
        },
        [&] {
          carrier = rig->cutter().mGetPlateCarrierPosition(int(list.mPlates().front()->mId()));
          plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + alert_answers::NO));
        });
    EXPECT_EQ(p->mRunCuts(), 0);
    settle();
    EXPECT_GE(carrier, 0) << "no confirmation was asked for";
    EXPECT_TRUE(alerts_.alerts.empty()) << testing::PrintToString(alerts_.alerts);
    EXPECT_EQ(rig->prompts(), std::vector<std::string>{"Run plate"});
    const std::vector<CRealPoint> deposits = rig->deposits();

    const std::string text = p->mSaveExcisionsText();
    std::string read, why;
    ASSERT_EQ(pyrun::run(script, "wells", text, &read, &why), pyrun::kOk) << why;
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < read.size();) {
      const std::size_t end = std::min(read.find('\n', at), read.size());
      rows.push_back(read.substr(at, end - at));
      at = end + 1;
    }
    // Sorted by well for the run, the text lists the requests in that order.
    EXPECT_EQ(rows, (std::vector<std::string>{"Run plate|0|0|Cut", "Run plate|0|5|Cut", "Run plate|0|9|Un-cut"}));
    std::size_t next = 0;
    for (const std::string& row : rows) {
      SCOPED_TRACE(row);
      int r = -1, c = -1;
      char status[16] = "";
      ASSERT_EQ(std::sscanf(row.substr(row.find('|') + 1).c_str(), "%d|%d|%15s", &r, &c, status), 3);
      if (std::string(status) != "Cut") continue;
      ASSERT_LT(next, deposits.size());
      const CRealPoint well = rig->cutter().mGetWellPosition(MTP_TYPE_96_WELL, carrier, MTP_FILL_BY_ROWS,
                                                             mtp_well_index(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, r, c));
      EXPECT_NEAR(deposits[next].m_x, well.m_x, cutter_rigs::kDepositToleranceMm);
      EXPECT_NEAR(deposits[next].m_y, well.m_y, cutter_rigs::kDepositToleranceMm);
      ++next;
    }
    EXPECT_EQ(next, deposits.size()) << "a deposit the text does not name";
    delete p;
    settle();
  }
}

// The confirmation image opens in a window of its own; a second replaces
// it, the window closed by the user is forgotten (the next confirmation
// closes nothing of it), and the panel takes the window with it.
TEST_F(BasicExcision, TheConfirmationWindowIsReplacedForgottenWhenClosedAndGoesWithThePanel) {
  pictures = [] {
    return gvtest::workset_item(gvtest::scan_of(kSide, kSide, 2, [](int, int) { return kBackground; }), "camera");
  };
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  add_plate(p->mRequests(), 1);
  add_request(p->mRequests(), 1, 0, {CRealPoint(100, 100)});
  const auto live = [](Gvrwin* w) {
    const std::vector<Gvrwin*> all = gfx_window_list(false);
    return std::find(all.begin(), all.end(), w) != all.end();
  };
  const int windows = gfx_registered_count();
  p->mAcquireConfirmationImage();
  settle();
  Gvrwin* first = p->mConfirmationWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(live(first));
  const int with_one = gfx_registered_count();
  EXPECT_GT(with_one, windows);

  p->mAcquireConfirmationImage();
  settle();
  ASSERT_NE(p->mConfirmationWindow(), nullptr);
  EXPECT_EQ(gfx_registered_count(), with_one) << "the second replaces the first";

  gfx_close_window(p->mConfirmationWindow(), false);
  settle();
  EXPECT_EQ(p->mConfirmationWindow(), nullptr);
  EXPECT_EQ(gfx_registered_count(), windows);
  p->mAcquireConfirmationImage();
  settle();
  Gvrwin* last = p->mConfirmationWindow();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(gfx_registered_count(), with_one);

  delete p;
  settle();
  EXPECT_FALSE(live(last)) << "the confirmation window outlived the panel";
}

// The line lost during the second excision of a request: the first stays
// cut, the one in progress goes back to un-cut, the robot's error handling
// hears of it and the run ends without a wash or a confirmation.
TEST_F(BasicExcision, ALostLineReturnsOnlyTheExcisionInProgress) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  add_plate(p->mRequests(), 1);
  const CExcisionRequest& r = add_request(p->mRequests(), 1, 0, {CRealPoint(100, 100), CRealPoint(120, 100)});
  robot(p).fail_cut = 2;
  alert_answers::shown().clear();
  EXPECT_EQ(p->mRunCuts(), 0);
  settle();
  EXPECT_EQ(statuses(r), (std::vector<int32_t>{EXCISION_CUT, EXCISION_PLANNED}));
  EXPECT_EQ(robot(p).calls,
            (std::vector<std::string>{"plate 1", "cut 100,100 well 0", "error Serial line lost.", "finish 0"}));
  EXPECT_TRUE(alert_answers::shown().empty());
  EXPECT_FALSE(p->mIsRunning());
}

// The same against each cutter model's simulator, its line lost once the
// request's first excision is cut: one deposit, into the request's well;
// the first excision stays cut and the second planned, and the run comes
// to rest also when the user gives up connecting again (the second
// model's cutter offers it).
TEST_F(BasicExcision, ALineLostOnTheSimulatorsKeepsTheFirstExcisionCutAndItsOneDeposit) {
  // The moment comes after the first excision's moves, on the headless
  // clock: many looks.
  constexpr int kLooksThroughTheMoves = 100000;
  for (const auto& make : both_rigs()) {
    std::unique_ptr<cutter_rigs::Rig> rig = make();
    SCOPED_TRACE(rig->name());
    CBasicExcisionPanel* p = open_on(rig);
    ASSERT_NE(p, nullptr) << testing::PrintToString(alerts_.alerts);
    const CRealRect area = rig->cutter().mGetCuttingArea();
    CExcisionRequestList& list = p->mRequests();
    list.mApplyOptions(p->mOptions());
    CMicroTiterPlate run_plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
    run_plate.mSetPlateNumber(1);
    list.mAddPlate(run_plate);
    const CRealPoint inside(area.m_left + 30, area.m_bottom + 30);
    constexpr int kWell = 3;
    const CExcisionRequest& r = add_request(list, 1, kWell, {inside, CRealPoint(inside.m_x + 20, inside.m_y)});
    // Where the plate stands is read then too: the run's end forgets the
    // plates.
    int carrier = -1;
    atest::when([&r] { return r.mExcisions()[0].m_status == EXCISION_CUT; },
                [&] {
                  carrier = rig->cutter().mGetPlateCarrierPosition(int(list.mPlates().front()->mId()));
                  rig->lose_link();
                },
                kLooksThroughTheMoves);
    EXPECT_EQ(p->mRunCuts(), 0);
    settle();
    EXPECT_EQ(statuses(r), (std::vector<int32_t>{EXCISION_CUT, EXCISION_PLANNED}));
    EXPECT_FALSE(p->mIsRunning());
    const std::vector<CRealPoint> deposits = rig->deposits();
    ASSERT_EQ(deposits.size(), 1u);
    const CRealPoint well = rig->cutter().mGetWellPosition(MTP_TYPE_96_WELL, carrier, MTP_FILL_BY_ROWS, kWell);
    EXPECT_NEAR(deposits[0].m_x, well.m_x, cutter_rigs::kDepositToleranceMm);
    EXPECT_NEAR(deposits[0].m_y, well.m_y, cutter_rigs::kDepositToleranceMm);
    delete p;
    settle();
  }
}

// Begin/Resume with nothing new to cut says so and queues no run.
TEST_F(BasicExcision, BeginWithNothingNewToCutSaysSo) {
  struct Case {
    int32_t status;
    const char* shown;
  };
  for (const Case& c : {Case{EXCISION_CUT, "No new cut requests have been made.|Use the 'Add' tool to make more, "
                                            "or\nright-click on a cut to repeat it."},
                        Case{0, "No cut requests have been made.|Use the 'Add' tool to make some."}}) {
    SCOPED_TRACE(c.shown);
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr);
    CExcisionRequest& r = p->mRequests().mAddPointRequest(CRealPoint(100, 100));
    if (c.status)
      r.mSetAllStatus(c.status);
    else
      r.mRemoveAllExcisions();
    alerts_.alerts.clear();
    p->mBeginRun();
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{c.shown});
    EXPECT_FALSE(p->mIsRunning());
    EXPECT_TRUE(robot(p).calls.empty());
    delete p;
  }
}

// Begin/Resume with no plate type chosen (an options file whose plate is
// not offered) says that no plate was given and queues no run.
TEST_F(BasicExcision, BeginWithoutAPlateTypeSaysNoPlatesWereAssigned) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  p->mRequests().mAddPointRequest(CRealPoint(100, 100));
  p->mOptions().mSelectPlateType(MTP_TYPE_UNKNOWN);
  alerts_.alerts.clear();
  p->mBeginRun();
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Unable to begin run|No plates assigned."});
  EXPECT_FALSE(p->mIsRunning());
  EXPECT_TRUE(robot(p).calls.empty());
  delete p;
}

}  // namespace

namespace {

// Import(.csv) reads a Dravelle pick list and adds its spots as point
// requests with spot number, Mr and pI, one pixel apart per pixel of the
// list (y growing downwards) from the data area's corner; Import opens the dialog, which keeps the
// image from the pointer until it closes.
TEST_F(BasicExcision, ThePickListImportsAddRequestsAndTheDialogHoldsThePointer) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  TempDir dir("dravelle");
  const std::string path = dir.path("picks.csv");
  ASSERT_TRUE(write_file_text(path, "Spot,X,Y,Volume,Mr,pI\n"
                                    "S0,1,1,7,0,0\n"
                                    "S1,51,101,7,45000,6.5\n"
                                    "S2,151,201,7,30000,5.25\n"));
  // Pixel (1, 1) of the list lies on the data area's upper left corner.
  p->mSetDataArea(CRealRect(250, 20, 280, 20));
  std::vector<std::string> titles;
  p->mSetImportFileChooser([&](const std::string& title) {
    titles.push_back(title);
    return path;
  });
  alerts_.alerts.clear();
  ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_IMPORT_CSV);
  settle();
  EXPECT_EQ(titles, std::vector<std::string>{"Select Dravelle pick list file"});
  // The corner pixel lies just left of the cutting area: added, counted off
  // the gel.
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"1 cut is off the gel.|"});
  const auto& requests = p->mRequests().mRequests();
  ASSERT_EQ(requests.size(), 3u);
  struct Expected {
    const char* spot;
    float x, y, mr, pi;
  };
  const Expected expected[] = {{"S0", 20, 250, 0, 0}, {"S1", 70, 150, 45000, 6.5f}, {"S2", 170, 50, 30000, 5.25f}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].spot);
    EXPECT_EQ(requests[i]->mGetSpotNumber(), expected[i].spot);
    EXPECT_FLOAT_EQ(requests[i]->mGetCentre().m_x, expected[i].x);
    EXPECT_FLOAT_EQ(requests[i]->mGetCentre().m_y, expected[i].y);
    EXPECT_FLOAT_EQ(requests[i]->mGetSpotMr(), expected[i].mr);
    EXPECT_FLOAT_EQ(requests[i]->mGetSpotPI(), expected[i].pi);
  }
  EXPECT_STREQ(p->mCutsText(), "3");

  EXPECT_FALSE(p->mIgnoresPointer());
  ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_IMPORT);
  settle();
  EXPECT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles.back(), "Select pick list file");
  EXPECT_TRUE(p->mIgnoresPointer());
  // Cancel closes the dialog and gives the pointer back.
  pnl* dialog = atest::top_panel();
  ASSERT_NE(dialog, p->mGetRecord());
  ptest::deliver(dialog, CE_ACTION, PLI_CANCEL);
  settle();
  EXPECT_FALSE(p->mIgnoresPointer());
}

// The panel closed while its import dialog is open takes the dialog with it:
// no dialog is left drawing on the gone image window or importing into the
// gone list, and the program leaves the dialog's modal-command state.
TEST_F(BasicExcision, ClosingThePanelClosesItsImportDialog) {
  for (int32_t close : {int32_t(CE_ACTION), int32_t(CE_QUIT)}) {
    SCOPED_TRACE(close);
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr);
    TempDir dir("import_open");
    const std::string path = dir.path("picks.txt");
    ASSERT_TRUE(write_file_text(path, "1,10,10\n2,20,20\n"));
    p->mSetImportFileChooser([&](const std::string&) { return path; });
    ASSERT_FALSE(fun_commands_locked());
    ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_IMPORT);
    settle();
    ASSERT_NE(p->mImportPanel(), nullptr);
    EXPECT_TRUE(fun_commands_locked());
    const pnl* dialog = p->mImportPanel()->mGetRecord();
    ASSERT_NE(dialog, nullptr);
    // One dialog at a time.
    ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_IMPORT);
    settle();
    EXPECT_EQ(p->mImportPanel()->mGetRecord(), dialog);

    p->mRequests().mAddPointRequest(CRealPoint(100, 100));
    alert_answers::answer_next(alert_answers::YES, kBexCloseQuestion);
    alert_answers::answer_next(alert_answers::NO, kBexSaveImageQuestion);
    ptest::deliver(p->mGetRecord(), close, close == CE_ACTION ? BEX_CLOSE : 0);
    settle();
    EXPECT_EQ(CBasicExcisionPanel::sOpenPanel(), nullptr);
    EXPECT_FALSE(panel_is_live(dialog)) << "the import dialog outlived the panel";
    EXPECT_FALSE(fun_commands_locked());
  }
}

}  // namespace

namespace {

// The excisions text goes beside the cutter image under the image's name;
// a disk too full for it says "Unable to create text file." with the
// file's name and keeps the file written before.
TEST_F(BasicExcision, TheExcisionsTextGoesBesideTheImageAndAFullDiskKeepsTheOldOne) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  TempDir dir("cutter_image");
  const std::string folder = dir.mkdir("disk");
  p->mCutterImage()->mSetDirectory(folder);
  p->mCutterImage()->mSetFileName("gel 7.scn");
  CExcisionRequest& r = p->mRequests().mAddPointRequest(CRealPoint(1234, 567));
  r.mSetSpotNumber("a\"b");
  const std::string expected = folder + "/gel 7.xls";
  ASSERT_EQ(p->mSaveExcisionsText(), expected);
  const std::string first = read_file_text(expected);
  EXPECT_NE(first.find("\"n.a.\"\t\"n.a.\"\t\"n.a.\"\t123.4\t56.7\t\"Un-cut\"\t\"a\"\"b\"\t0.0\t0.00\r\n"),
            std::string::npos)
      << first;

  constexpr std::size_t kKilobytes = 64;
  ScratchMount disk(folder, kKilobytes);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  ASSERT_TRUE(write_file_text(expected, first));
  for (int i = 0; i < 50; ++i) p->mRequests().mAddPointRequest(CRealPoint(float(20 * i), 40)).mSetSpotNumber(std::string(200, 's'));
  ASSERT_TRUE(disk.fill());
  alerts_.alerts.clear();
  EXPECT_THROW(p->mSaveExcisionsText(), CTLCanceledException);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Unable to create text file.|" + expected});
  EXPECT_EQ(read_file_text(expected), first);
}

}  // namespace

namespace {

// Save writes the cutter image where the dialog says and the excisions
// text beside it, then tells both paths; the requests become the image's
// overlays, so the image is no longer modified.
TEST_F(BasicExcision, SaveWritesTheImageAndTheExcisionsTextBesideIt) {
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  TempDir dir("saved_cutter_image");
  p->mCutterImage()->mSetStorageKind(WS_STORE_FILE);
  add_plate(p->mRequests(), 1);
  add_request(p->mRequests(), 1, 0, {CRealPoint(1234, 567)}).mSetSpotNumber("S\t1");
  plat::DialogAnswer a;
  a.ok = true;
  a.directory = dir.root();
  a.names = {"stage.scn"};
  plat::scriptDialogAnswer(a);
  alert_answers::shown().clear();
  alert_answers::answer_next(0, "Save complete.");
  EXPECT_TRUE(p->mSave()) << testing::PrintToString(alerts_.alerts);
  settle();
  const std::string image = p->mCutterImage()->mGetFullPath();
  const std::string text = image.substr(0, image.rfind('.')) + ".xls";
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{"Save complete.\nImage file: " + image + "\nText file : " + text});
  EXPECT_EQ(access(image.c_str(), F_OK), 0) << image;
  const std::string written = read_file_text(text);
  EXPECT_NE(written.find("\"A01\"\t123.4\t56.7\t\"Un-cut\"\t\"S 1\"\t0.0\t0.00\r\n"), std::string::npos) << written;
  EXPECT_FALSE(p->mIsImageModified());
}

}  // namespace

namespace {

// The laboratory server's client as the program installs it, the user
// logged in; the server's Save As panel is answered by the test: the gel
// image of sample S2 on gel G2 of experiment 17 (the panel has its own
// tests in database/tests).
class LabSavingServices : public labtest::LoginServices {
 public:
  bool mServerEnabled() override { return true; }
  bool mLoggedIn() override { return db_client_state().loggedIn; }
  std::unique_ptr<WsServerAdapter> mCreateAdapter(bool connect) override { return DatabaseAdapter::sCreate(connect); }
  std::string mServerName() override { return DatabaseAdapter::sGetServerName(); }
  DBImageOptions mAdapterOptions() override {
    DBAdapterOptions options;
    return options.mValues().image;
  }
  bool mRunRenamePanel(DBRenameChoices& choices, Gvrwin*) override {
    titles.push_back(choices.title);
    choices.experiment = "17";
    choices.sample = "S2";
    choices.gel = "G2";
    return true;
  }
  std::vector<std::string> titles;
};

// The laboratory server of the database tests with the user logged in to
// it; the cutter image's mirror and the server's temporary files in the
// test's folder.
struct LabSaving {
  struct Shell : wtest::FakeShell {
    std::string dir;
    std::string mUserParameterDir() override { return dir; }
  };
  static constexpr std::size_t kScanPool = 104857600;

  LabSaving(const LabServerProcess& lab, TempDir& tmp) {
    shell.dir = tmp.mkdir("params");
    shell.prefs["db_server_host"] = "127.0.0.1";
    shell.prefs["db_server_port"] = std::to_string(lab.framedPort());
    shell.prefs["db_server_use_HTTP"] = "0";
    shell.prefs["tmp path"] = tmp.mkdir("labtmp");
    app_set_shell(&shell);
    if (qvm_is_setup()) qvm_shutdown();
    pool_failure = qvm_setup(kScanPool, tmp.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    folder = install_paths().user_folder;
    install_paths().user_folder = tmp.mkdir("user");
    db_client_state().mReset();
    db_options_reset();
    ws_set_database_services(&services);
    DatabaseAdapter::sSetLogin(labtest::kUser, labtest::kPassword, labtest::kDatabase, labtest::kStation);
    db_client_state().loggedIn = true;
  }
  ~LabSaving() {
    ws_set_database_services(nullptr);
    db_client_state().mReset();
    db_options_reset();
    install_paths().user_folder = folder;
    qvm_shutdown();
    app_set_shell(nullptr);
  }
  Shell shell;
  LabSavingServices services;
  const char* pool_failure = nullptr;
  std::string folder;
};

constexpr const char* kSavedInText = "Excisions saved in ";

// Logged in to the laboratory server, Save stores the cutter image there
// (as the image of the pair picked in the Save As panel, its marks with
// it) and says "Excisions saved in " and the server's name; no excisions
// text is written beside the image.
TEST_F(BasicExcision, SavingWhileLoggedInStoresTheImageOnTheLabServerWithoutAText) {
  TempDir dir("lab_save");
  const std::string seed = dir.path("seed.json");
  ASSERT_TRUE(write_file_text(seed, labtest::kSeed));
  START_LAB(lab, "--seed", seed);
  LabSaving saving(lab, dir);
  ASSERT_EQ(saving.pool_failure, nullptr) << saving.pool_failure;
  CBasicExcisionPanel* p = open_with_image();
  ASSERT_NE(p, nullptr);
  const std::string folder = dir.mkdir("images");
  p->mCutterImage()->mSetDirectory(folder);
  p->mCutterImage()->mSetFileName("stage.scn");
  p->mCutterImage()->mSetName("stage");
  add_plate(p->mRequests(), 1);
  add_request(p->mRequests(), 1, 0, {CRealPoint(1234, 567)});
  const std::size_t before = lab.logLines().size();
  alert_answers::shown().clear();
  alert_answers::answer_next(0, kSavedInText);
  EXPECT_TRUE(p->mSave()) << testing::PrintToString(alerts_.alerts);
  settle();
  EXPECT_TRUE(alerts_.alerts.empty()) << testing::PrintToString(alerts_.alerts);
  EXPECT_EQ(saving.services.titles, std::vector<std::string>{"Save cutter image"});
  EXPECT_EQ(alert_answers::shown(), std::vector<std::string>{kSavedInText + DatabaseAdapter::sGetServerName()});
  std::vector<std::string> log = lab.logLines();
  log.erase(log.begin(), log.begin() + long(std::min(before, log.size())));
  // The image's document, its gel image on the pair, and its picture.
  EXPECT_EQ(log, (std::vector<std::string>{"Get Document Info stage.gsc", "Get Document Info stage.gsc",
                                           "Add Document 17", "Add Gel Image stage (Raw 2-D Image)",
                                           "Get Document Info stage.jpg", "Add Document 17"}));
  bool on_pair = false;
  for (const std::string& r : LabServerProcess::lines(lab.recorded("requests.log")))
    on_pair |= r.find("Add Gel Image") != std::string::npos && r.find("gel_pk=\"G2\"") != std::string::npos &&
               r.find("sample_pk=\"S2\"") != std::string::npos;
  EXPECT_TRUE(on_pair) << "no Add Gel Image on gel G2 and sample S2";
  auto* stored = dynamic_cast<WsFileItem*>(p->mCutterImage());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->mGetServerExperimentKey(), "17");
  EXPECT_FALSE(stored->mGetServerDocumentKey().empty());
  EXPECT_FALSE(p->mIsImageModified()) << "the marks went with the image";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_NE(entry.path().extension(), ".xls") << entry.path();
}

// Export(.tif) writes the data area's pixels, or the whole image without
// one, as the TIFF file the user names; the cutter image stays whole.
TEST_F(BasicExcision, ExportWritesTheDataAreaAsATiffFile) {
  if (!pyrun::python_available()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  struct Case {
    CRealRect area;
    const char* size;
  };
  // The data area's edges lie on pixel centres 20 to 120 and 100 to 250:
  // both edge pixels are taken.
  const Case cases[] = {{CRealRect(), "300 300"}, {CRealRect(250.5f, 20.5f, 120.5f, 100.5f), "101 151"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr);
    p->mSetDataArea(c.area);
    TempDir dir("exported");
    plat::DialogAnswer a;
    a.ok = true;
    a.directory = dir.root();
    a.names = {"area.tif"};
    plat::scriptDialogAnswer(a);
    alerts_.alerts.clear();
    ptest::deliver(p->mGetRecord(), CE_ACTION, BEX_EXPORT);
    settle();
    EXPECT_TRUE(alerts_.alerts.empty()) << testing::PrintToString(alerts_.alerts);
    // The workset names the file with its version ("area v1.tif").
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root())) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].substr(written[0].size() - 4), ".tif");
    std::string size, why;
    ASSERT_EQ(pyrun::run(pyrun::source_file("testing/tiff_size.py"), "size", read_file_text(written[0]), &size, &why),
              pyrun::kOk)
        << why;
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(p->mImageAccess()->mPixelCounts().m_width, uint32_t(kSide));
    delete p;
  }
}

}  // namespace

namespace {

// A plate whose loading order or type differs from the options' is named
// in an alert that says which, and the run still goes on.
TEST_F(BasicExcision, PlatesThatDisagreeWithTheOptionsAreNamedButDoNotStopTheRun) {
  struct Case {
    bool other_order, other_type;
    const char* detail;
  };
  const Case cases[] = {
      {false, false, nullptr},
      {true, false, "Loading order disagrees with current setting.\n"},
      {false, true, "Plate type/size disagrees with current setting.\n"},
      {true, true, "Loading order disagrees with current setting.\nPlate type/size disagrees with current setting.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail ? c.detail : "agrees");
    CBasicExcisionPanel* p = open_with_image();
    ASSERT_NE(p, nullptr);
    CExcisionRequestList& list = p->mRequests();
    const int32_t type = list.mGetPlateType() + (c.other_type ? 1 : 0);
    const int32_t order = list.mGetFillOrder() + (c.other_order ? 1 : 0);
    CMicroTiterPlate plate(type, order);
    plate.mSetPlateNumber(1);
    plate.mSetName("MTP_9");
    list.mAddPlate(plate);
    list.mAddPointRequest(CRealPoint(100, 100));
    alerts_.alerts.clear();
    EXPECT_TRUE(p->mCheckRequests());
    if (c.detail)
      EXPECT_EQ(alerts_.alerts,
                std::vector<std::string>{std::string("Microtiter plate inconsistency.|Plate name: MTP_9\n") + c.detail});
    else
      EXPECT_TRUE(alerts_.alerts.empty());
    delete p;
  }
}

}  // namespace
