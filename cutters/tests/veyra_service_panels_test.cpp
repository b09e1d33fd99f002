// The second model's service panels on the headless screen, each over the simulated
// cutter behind its real HID port and a camera stand-in: the commands'
// refusals, the puck placement test with its typed interval and report, the
// validation test's "Test completed." and the bulb test's file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cutters/cutters_install.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_service_panels.h"
#include "cutters/veyra_service_runs.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_tester_panel.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "reports/report.h"
#include "shell/install_paths.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/scoped_env.h"
#include "testing/veyra_simulated_cutter.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "testing/panel_fixture.h"

namespace {

// Stored in the preferences by the first test, because the validation command takes its model from
// there instead of using one of its own.
constexpr int kGelHead = CSpotCutterTypes::kModelStrenixGelHead;

// Each test hands a cutter from `make()` to a panel, drives the panel through `type()` and
// `press()`, and then reads the shown texts, the files, the alerts or the simulator. Paths,
// service steps, environment and open reports are global, so `TearDown()` must undo them before
// the next test.
class ServicePanels : public PanelTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    set_up();
    // The lamp logs go to the installation folder.
    install_paths().install_dir = tmp_.mkdir("install");
    log_dir_ = tmp_.mkdir("log");
    // Held by pointer so that its life ends at a chosen point in `TearDown()`, ahead of
    // `tear_down()`.
    log_env_ = std::make_unique<ScopedEnv>("GELVARA_LOG_DIR", log_dir_.c_str());
    // Stand-ins for the camera's part, so that the runs' moves and files
    // show alone.
    veyra_service_steps().make = [this](CVeyraSpotCutter&) {
      // A new camera is built on every call, but its pucks are counted in the fixture's `finds_`,
      // so the count carries on from one camera to the next.
      VeyraServiceCamera camera;
      camera.place_pucks = [] {
        std::vector<CRealPoint> p;
        for (int row = 0; row < 3; ++row)
          for (int col = 0; col < 3; ++col) p.emplace_back(371.5f + 40.0f * float(col), 110 + 40.0f * float(row));
        return p;
      };
      camera.find_pucks = [this](const std::string&) {
        std::vector<CalibrationPoint> found;
        for (int row = 0; row < 3; ++row)
          for (int col = 0; col < 3; ++col) {
            CalibrationPoint p;
            p.row = int16_t(row), p.col = int16_t(col);
            // Odd calls shift x by half a pixel: the first column is seen at 100 on the first call
            // and at 100.5 on the second. Two cycles therefore never see identical positions.
            p.cameraPt = CRealPoint(100.0f * float(col + 1) + 0.5f * float(finds_ % 2), 100.0f * float(row + 1));
            found.push_back(p);
          }
        ++finds_;
        return found;
      };
      camera.grid_points = [] {
        std::vector<CRealPoint> points;
        // Twelve points with x from 400 to 1060 and y cycling through 300, 340, 380 and 420, more
        // than the four the validation test asks for.
        for (int i = 0; i < 12; ++i) points.emplace_back(400 + 60.0f * float(i), 300 + 40.0f * float(i % 4));
        return points;
      };
      camera.optimize_exposure = [] { return 800u; };
      camera.raw_image = [] { return std::vector<uint16_t>{10, 20, 30}; };
      return camera;
    };
  }
  void TearDown() override {
    while (!CReport::mOpenReports().empty()) delete CReport::mOpenReports().back();
    // The installed step captures `this`, so it has to go before the fixture does. The report loop
    // above ends only because deleting a report takes it off the open list.
    veyra_service_steps_reset();
    log_env_.reset();
    tear_down();
    PanelTest::TearDown();
  }

  std::unique_ptr<CVeyraSpotCutter> make() { return rig_.make(); }

  template <class Panel>
  static void type(Panel& panel, int32_t ident, const char* text) {
    // A failed assertion here returns from this helper alone. The calling test goes on, so later
    // failures may merely follow from this one.
    pel* input = panel_find_pel(panel.mGetRecord(), ident);
    ASSERT_NE(input, nullptr) << ident;
    // As the text field edits: into the panel's buffer, the only copy.
    ASSERT_NE(input->text_address, nullptr) << ident;
    // The buffer is filled before the event is delivered, since the event carries just the ident
    // and the handler has to find the new text in place.
    service_show_text(&panel, ident, text);
    ptest::deliver(panel.mGetRecord(), CE_TEXT_RETURN, ident);
  }
  template <class Panel>
  static void press(Panel& panel, int32_t ident) {
    ptest::deliver(panel.mGetRecord(), CE_ACTION, ident);
  }

  veyra_sim::SimulatedCutter rig_;
  std::string log_dir_;
  std::unique_ptr<ScopedEnv> log_env_;
  // Counts camera searches. Zero after a refused start shows that the run never reached the
  // camera.
  int finds_ = 0;
};

TEST_F(ServicePanels, TheCommandsRefuseACutterThatIsNotOfTheSecondModel) {
  spot_cutter_set_creator([](int model, bool robot, bool camera) -> std::unique_ptr<CSpotCutter> {
    // A plain test cutter opens without trouble but is not a `CVeyraSpotCutter`, which is what the
    // three commands have to notice.
    return std::make_unique<cutter_test::TestCutter>(model, robot, camera, CRealRect(300, 0, 400, 0),
                                                     CRealRect(300, 0, 400, 0), CRealSize(400, 300));
  });
  const struct {
    int (*command)(CommandRecord*);
    const char* alert;
  } cases[] = {
      {&veyra_puck_test_command, "Unable to open spot cutter.|Unable to connect to Veyra cutter."},
      {&veyra_grid_test_command, "Unable to open spot cutter.|Unable to connect to Veyra cutter."},
      {&veyra_bulb_test_command, "Unable to open spot cutter.|Unable to connect to Veyra cutter."},
  };
  for (const auto& c : cases) {
    // The whole list is compared, so an alert left from the previous command would fail this case.
    alerts_.alerts.clear();
    EXPECT_EQ(c.command(nullptr), -1);
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{c.alert});
  }
  // The validation test takes the preferences' model and insists on a
  // calibrated cutter.
  cutters_install_services();
  // From here on the creator ignores the requested model and supplies the simulated second model,
  // so the next refusals come from later checks than the connection.
  spot_cutter_set_creator([this](int, bool, bool) -> std::unique_ptr<CSpotCutter> { return make(); });
  prefer_model(kGelHead);
  alerts_.alerts.clear();
  EXPECT_EQ(veyra_validation_command(nullptr), -1);
  EXPECT_EQ(alerts_.alerts,
            std::vector<std::string>{"Unable to perform validation test.|The spot cutter requires calibration."});
  // A test file that cannot be opened.
  install_paths().install_prm_dir = tmp_.path("missing");
  alerts_.alerts.clear();
  EXPECT_EQ(veyra_grid_test_command(nullptr), -1);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Unable to open spot cutter.|Unable to open test file.\n" +
                                                     tmp_.path("missing") + "/SC_GridAccuracyTest.xls"});
}

TEST_F(ServicePanels, ThePuckTestRefusesAZeroIntervalAndOpensItsReportAfterTheRun) {
  auto panel = std::make_unique<CVeyraPuckPlacementTest>(make());
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  // The file in the log folder under the cutter's identifier.
  EXPECT_EQ(std::filesystem::path(panel->mFilePath()).parent_path().string(), log_dir_);
  // `rfind` with position 0 matches at the start only, so this tests for a prefix. The rest of the
  // name varies.
  EXPECT_EQ(std::filesystem::path(panel->mFilePath()).filename().string().rfind("PuckPlacementTest_", 0), 0u);
  // The test never clicks these boxes: the homing line in the file and the report expected below
  // come from the defaults.
  EXPECT_TRUE(panel->mIsChecked(VPUCK_STANDARD));
  EXPECT_TRUE(panel->mIsChecked(VPUCK_HOMING));
  EXPECT_TRUE(panel->mIsChecked(VPUCK_REPORT));
  const pel* save = panel_find_pel(panel->mGetRecord(), VPUCK_SAVE_IMAGES);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(std::string(save->text), "Save image files (in " + log_dir_ + ")");
  type(*panel, VPUCK_CYCLES, "2");
  type(*panel, VPUCK_INTERVAL, "0");
  press(*panel, VPUCK_START);
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0].rfind("Invalid entry.|", 0), 0u) << alerts_.alerts[0];
  // The refusal comes before any work: no image was searched and no report opened. The same panel
  // can then be started again with a valid interval.
  EXPECT_EQ(finds_, 0);
  EXPECT_TRUE(CReport::mOpenReports().empty());
  type(*panel, VPUCK_INTERVAL, "5");
  press(*panel, VPUCK_START);
  settle();
  EXPECT_EQ(finds_, 2);
  EXPECT_EQ(panel->mRun().mResults().size(), 9u);
  // What the field draws: the buffer it was built on.
  const pel* rep = panel_find_pel(panel->mGetRecord(), VPUCK_REP);
  EXPECT_STREQ(rep->text_address, "2 of 2");
  ASSERT_EQ(CReport::mOpenReports().size(), 1u);
  EXPECT_EQ(CReport::mOpenReports()[0]->mGetTitle(), "Puck Placement Error Report");
  // Read while the panel is still open, so the run itself must have written its file out by now.
  const std::string text = read_file_text(panel->mFilePath());
  EXPECT_NE(text.find("Home heads every 5 repetitions\n"), std::string::npos) << text;
  EXPECT_NE(text.find("summary test 0\n"), std::string::npos) << text;
  panel.reset();
}

TEST_F(ServicePanels, TheValidationTestSaysTestCompletedAndTheBulbTestWritesItsFile) {
  // A raw pointer, because the panel frees itself on closing and a smart pointer would delete it
  // twice. It must not be used after the press on begin.
  auto* validation = new CVeyraValidationTest(make());
  validation->mShow(PNL_OPEN_MODELESS);
  settle();
  type(*validation, VVAL_POINTS, "4");
  EXPECT_EQ(validation->mOptions().points, 4);
  // Closing deletes the panel.
  press(*validation, VVAL_BEGIN);
  settle();
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Test completed.|"});

  auto bulb = std::make_unique<CVeyraBulbTest>(make());
  bulb->mShow(PNL_OPEN_MODELESS);
  settle();
  type(*bulb, VBULB_MAKER, "Osram");
  press(*bulb, VBULB_APPLY);
  // No `settle()` stands between the press and this read: the bulb test has to finish within the
  // press.
  const std::string text = read_file_text(bulb->mFilePath());
  EXPECT_EQ(text.rfind("\nOsram\tExpos=800\n", 0), 0u) << text;
  EXPECT_NE(text.find("Osram\t 20\t "), std::string::npos) << text;
  bulb.reset();
}

TEST_F(ServicePanels, TheDiagnosticToolShowsTheStatusPageRunsItsIterationsAndParksOnQuit) {
  auto* tool = new CVeyraTester(make());
  ASSERT_EQ(CVeyraTester::sOpen(), tool);
  tool->mShow(PNL_OPEN_MODELESS);
  settle();
  tool->mUpdateControls();
  char text[16];
  // The expected texts are built from the simulator's own state, so they hold whatever values it
  // starts with.
  std::snprintf(text, sizeof text, "0x%x", unsigned(rig_.sim.mSwitches()));
  EXPECT_EQ(tool->mShown(192), text);
  EXPECT_EQ(tool->mShown(168), std::to_string(rig_.sim.mFreeBytes()));
  std::snprintf(text, sizeof text, "%.f", double(rig_.sim.mX()));
  EXPECT_EQ(tool->mShown(158), text);
  const struct {
    const char* typed;
    const char* shown;
  } intensities[] = {{"150", "100"}, {"-5", "0"}, {"60", "60"}};
  for (const auto& c : intensities) {
    type(*tool, VTOOL_INTENSITY, c.typed);
    EXPECT_EQ(tool->mShown(VTOOL_INTENSITY), c.shown) << c.typed;
  }
  // Three iterations with the head test: two cycles test, the third stops.
  type(*tool, VTOOL_ITERATIONS, "3");
  press(*tool, VTOOL_HEAD);
  press(*tool, VTOOL_START);
  // Lines received before the start are left out of the pin count below.
  const size_t first = rig_.sim.mReceivedLines().size();
  // The result tells whether the tool is still open, not whether it is still iterating: it is true
  // even for the third cycle, which ends the iterations.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tool->mRunCycle());
  int pins = 0;
  for (size_t i = first; i < rig_.sim.mReceivedLines().size(); ++i) pins += rig_.sim.mReceivedLines()[i] == "M111";
  EXPECT_EQ(pins, 2);
  EXPECT_FALSE(tool->mCycle().mIsRunning());
  EXPECT_EQ(tool->mShown(VTOOL_COUNTER), "3");
  EXPECT_TRUE(tool->mShown(VTOOL_HEAD_TEXT).empty());
  // Quit parks the head at the stage's top left corner and closes the tool.
  press(*tool, VTOOL_MOVE);
  press(*tool, VTOOL_QUIT);
  // Quitting takes effect in the next cycle. The pointer is still valid for this call, but must
  // not be used after it returns false.
  EXPECT_FALSE(tool->mRunCycle());
  EXPECT_EQ(CVeyraTester::sOpen(), nullptr);
  EXPECT_NEAR(rig_.sim.mX(), 0, 1e-3);
  EXPECT_NEAR(rig_.sim.mY(), 0, 1e-3);
  // `front()` on an empty list would be undefined, but the streamed part is evaluated only when
  // the check fails.
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

}  // namespace
