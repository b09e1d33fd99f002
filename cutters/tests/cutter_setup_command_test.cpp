// The "Spot Cutter Setup" command as the program's start-up list installs
// it: the wizard of the preferred model's family, or the message that no
// cutter is chosen.
#include "cutters/cutter_creation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/cutters_install.h"
#include "cutters/krel_setup_wizard.h"
#include "cutters/krel_spot_cutter.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_setup_wizard.h"
#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "testing/queued_commands.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"

namespace {

class CutterSetupCommand : public WindowTest, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    cutters_install_services();
    gvtest::recorded_commands().clear();
  }
  void TearDown() override {
    fun_table_register(nullptr, 0);
    tear_down();
    WindowTest::TearDown();
  }
  // The installed handlers of the three codes; the wizards recorded when asked.
  void register_table(bool record_wizards) {
    int count = 0;
    const SkelCommandHandler* rows = skel_added_command_handlers(&count);
    table_.clear();
    for (int i = 0; i < count; ++i) {
      const int32_t code = rows[i].code;
      if (code != CUTTER_CMD_SETUP && code != CUTTER_CMD_KARVOSTA_WIZARD && code != CUTTER_CMD_STRENIX_WIZARD) continue;
      const bool wizard = code != CUTTER_CMD_SETUP;
      table_.push_back({code, wizard && record_wizards ? &gvtest::record_command : rows[i].handler, 0, rows[i].flags, 0});
    }
    ASSERT_EQ(table_.size(), 3u);
    fun_table_register(table_.data(), int(table_.size()));
  }
  int run_setup() { return fun_exec_at_centre(CUTTER_CMD_SETUP, -1, nullptr); }

  std::vector<FunctionTableEntry> table_;
};

TEST_F(CutterSetupCommand, ThePreferredModelChoosesTheWizard) {
  register_table(true);
  struct Case {
    int model;
    int result;
    std::vector<int32_t> wizards;
    std::vector<std::string> alerts;
  };
  const std::string none = std::string(kNoCutterSelectedText) + "|";
  const std::vector<Case> cases = {
      {0, -1, {}, {none}},
      {1, 0, {CUTTER_CMD_KARVOSTA_WIZARD}, {}},
      {2, 0, {CUTTER_CMD_KARVOSTA_WIZARD}, {}},
      {3, 0, {CUTTER_CMD_STRENIX_WIZARD}, {}},
      {5, 0, {CUTTER_CMD_STRENIX_WIZARD}, {}},
      {6, -1, {}, {none}},
  };
  for (const Case& c : cases) {
    prefer_model(c.model);
    gvtest::recorded_commands().clear();
    alerts_.alerts.clear();
    EXPECT_EQ(run_setup(), c.result) << c.model;
    EXPECT_EQ(gvtest::recorded_commands(), c.wizards) << c.model;
    EXPECT_EQ(alerts_.alerts, c.alerts) << c.model;
  }
}

// The second model's wizard (6764) given a cutter of another kind: it says
// it cannot open the cutter and opens nothing.
TEST_F(CutterSetupCommand, TheSecondModelsWizardRefusesAnotherKindOfCutter) {
  register_table(false);
  spot_cutter_set_creator([](int model, bool robot, bool camera) -> std::unique_ptr<CSpotCutter> {
    return std::make_unique<cutter_test::TestCutter>(model, robot, camera, CRealRect(300, 0, 400, 0),
                                                     CRealRect(300, 0, 400, 0), CRealSize(400, 300));
  });
  for (int model : {4, 5}) {
    prefer_model(model);
    alerts_.alerts.clear();
    EXPECT_EQ(run_setup(), -1) << model;
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{std::string(kVeyraUnableToOpenText) + "|"}) << model;
    EXPECT_EQ(CVeyraSetupWizardPanel::sOpenWizard(), nullptr);
  }
}

// The Calibration Wizard (6763) refuses while a cutter of either model
// lives, held by one of its panels, and opens nothing.
TEST_F(CutterSetupCommand, TheCalibrationWizardRefusesWhileACutterLives) {
  register_table(false);
  prefer_model(CSpotCutterTypes::kModelKarvosta25);
  for (const int model : {CSpotCutterTypes::kModelKarvosta25, CSpotCutterTypes::kModelStrenixGelHead}) {
    SCOPED_TRACE(model);
    std::unique_ptr<CSpotCutter> held = cutters_make_cutter(model, true, true);
    ASSERT_NE(held, nullptr);
    alerts_.alerts.clear();
    EXPECT_EQ(fun_exec_at_centre(CUTTER_CMD_KARVOSTA_WIZARD, -1, nullptr), -1);
    EXPECT_EQ(alerts_.alerts, std::vector<std::string>{"Close all Spot Cutter dialogs before performing Setup.|"});
    EXPECT_EQ(CKrelSetupWizardPanel::sOpenWizard(), nullptr);
  }
}

}  // namespace
