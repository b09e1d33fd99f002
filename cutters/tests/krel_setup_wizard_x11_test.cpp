// The first model's setup wizard as the user opens it: "Spot Cutter Setup"
// (6760) with the first model preferred runs the Calibration Wizard (6763),
// whose window shows the settings page; its robot is testing/krel_robot_sim
// on a pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_creation.h"
#include "cutters/cutters_install.h"
#include "cutters/krel_setup_wizard.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/robot_port_settings.h"
#include "cutters/tests/test_cutter.h"
#include "excision/spot_cutter.h"
#include "testing/krel_robot_sim.h"
#include "testing/panel_x11_fixture.h"
#include "testing/scoped_env.h"
#include "testing/serial_pty.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"

namespace {

constexpr int kModel1 = CSpotCutterTypes::kModelKarvosta25;

// Joins a real X11 window session with the cutters' settings world, so a menu command can be run
// end to end against the simulated robot.
class X11Wizards : public ::X11Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    ::X11Test::SetUp();
    // Without a display nothing below is set up, and TearDown makes the same check so that it does
    // not undo what never happened.
    if (skipped()) return;
    set_up();
    cutters_install_services();
    prefer_model(kModel1);
    // The port is found through the saved settings, so the pseudo-terminal's path must be stored
    // before a cutter connects.
    CSpotCutterRobotPortSettings line(kModel1);
    line.m_devicePath = pty_.slavePath();
    line.mSave();
    // Both simulation flags the caller asks for are ignored: the robot is driven for real over the
    // line, while the camera stays simulated.
    spot_cutter_set_creator([](int model, bool, bool) -> std::unique_ptr<CSpotCutter> {
      return std::make_unique<CKrelSpotCutter>(model, false, true);
    });
    // The cutters' two commands as the start-up list installs them.
    int count = 0;
    // Keeps just the two rows under test, so a command code outside them has no entry in the
    // registered table.
    const SkelCommandHandler* rows = skel_added_command_handlers(&count);
    for (int i = 0; i < count; ++i)
      if (rows[i].code == CUTTER_CMD_SETUP || rows[i].code == CUTTER_CMD_KARVOSTA_WIZARD)
        table_.push_back({rows[i].code, rows[i].handler, 0, rows[i].flags, 0});
    fun_table_register(table_.data(), int(table_.size()));
  }
  void TearDown() override {
    if (!skipped()) {
      // A wizard left open goes first, while its commands and the cutter settings still exist;
      // with none open this deletes null, which does nothing.
      delete CKrelSetupWizardPanel::sOpenWizard();
      fun_table_register(nullptr, 0);
      tear_down();
    }
    ::X11Test::TearDown();
  }

  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.03"};
  // Declared before the simulator, which is built on it and so is also destroyed before it.
  SerialPty pty_;
  gvtest::KrelRobotSim sim_{pty_, {}};
  std::vector<FunctionTableEntry> table_;
};

TEST_F(X11Wizards, SpotCutterSetupOpensTheCalibrationWizardOnItsSettingsPage) {
  GV_SKIP_WITHOUT_X11();
  // Checked first, since a missing handler would otherwise show up later as a wizard that did not
  // open.
  ASSERT_EQ(table_.size(), 2u);
  EXPECT_EQ(fun_exec_at_centre(CUTTER_CMD_SETUP, -1, nullptr), 0);
  settle();
  CKrelSetupWizardPanel* wizard = CKrelSetupWizardPanel::sOpenWizard();
  ASSERT_NE(wizard, nullptr);
  pnl* record = wizard->mGetRecord();
  ASSERT_TRUE(panel_is_live(record));
  EXPECT_NE(record->window, nullptr) << "shown in a window";
  EXPECT_EQ(wizard->mPageIdent(wizard->mCurrentPage()), KREL_PAGE_SETUP);
  EXPECT_TRUE(wizard->mIsControlShown(KREL_PAGE_SETUP + KREL_SETUP_TEST));
  EXPECT_TRUE(wizard->mIsControlShown(KREL_PAGE_SETUP + KREL_SETUP_MARGIN));
  EXPECT_FALSE(wizard->mIsControlShown(KREL_PAGE_FOCUS + 1)) << "one page at a time";
  EXPECT_TRUE(alerts_.alerts.empty());
}

}  // namespace
