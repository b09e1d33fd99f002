// The second model's setup wizard as the user opens it: "Spot Cutter Setup"
// (6760) with the second model preferred runs 6764, whose window shows the
// focus page over the simulated cutter behind its HID port.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cutters/cutter_creation.h"
#include "cutters/cutters_install.h"
#include "cutters/tests/test_cutter.h"
#include "cutters/veyra_setup_wizard.h"
#include "cutters/veyra_spot_cutter.h"
#include "excision/spot_cutter.h"
#include "testing/panel_x11_fixture.h"
#include "testing/scoped_env.h"
#include "testing/veyra_simulated_cutter.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"

namespace {

class X11VeyraWizard : public ::X11Test, public cutter_test::CutterWorld {
 protected:
  void SetUp() override {
    ::X11Test::SetUp();
    if (skipped()) return;
    set_up();
    cutters_install_services();
    prefer_model(CSpotCutterTypes::kModelStrenixGelHead);
    // A real robot is asked for as the generic model, whose head the
    // simulator's switches say is the gel head.
    spot_cutter_set_creator([this](int model, bool, bool) -> std::unique_ptr<CSpotCutter> {
      return rig_.make(model == CSpotCutterTypes::kModelStrenixGeneric ? CSpotCutterTypes::kModelStrenixGelHead
                                                                        : model);
    });
    int count = 0;
    const SkelCommandHandler* rows = skel_added_command_handlers(&count);
    for (int i = 0; i < count; ++i)
      if (rows[i].code == CUTTER_CMD_SETUP || rows[i].code == CUTTER_CMD_STRENIX_WIZARD)
        table_.push_back({rows[i].code, rows[i].handler, 0, rows[i].flags, 0});
    fun_table_register(table_.data(), int(table_.size()));
  }
  void TearDown() override {
    if (!skipped()) {
      delete CVeyraSetupWizardPanel::sOpenWizard();
      fun_table_register(nullptr, 0);
      tear_down();
    }
    ::X11Test::TearDown();
  }

  ScopedEnv scale_{"GELVARA_CUTTER_TIME_SCALE", "0.01"};
  veyra_sim::SimulatedCutter rig_;
  std::vector<FunctionTableEntry> table_;
};

TEST_F(X11VeyraWizard, SpotCutterSetupOpensTheStrenixWizardOnItsFocusPage) {
  GV_SKIP_WITHOUT_X11();
  ASSERT_EQ(table_.size(), 2u);
  EXPECT_EQ(fun_exec_at_centre(CUTTER_CMD_SETUP, -1, nullptr), 0);
  settle();
  CVeyraSetupWizardPanel* wizard = CVeyraSetupWizardPanel::sOpenWizard();
  ASSERT_NE(wizard, nullptr);
  ASSERT_TRUE(panel_is_live(wizard->mGetRecord()));
  EXPECT_NE(wizard->mGetRecord()->window, nullptr) << "shown in a window";
  EXPECT_EQ(wizard->mPageIdent(wizard->mCurrentPage()), VEYRA_PAGE_FOCUS);
  EXPECT_TRUE(wizard->mIsControlShown(VEYRA_PAGE_FOCUS + 1));
  EXPECT_FALSE(wizard->mIsControlShown(VEYRA_PAGE_HEIGHT + 1)) << "one page at a time";
  EXPECT_EQ(wizard->mModel(), CSpotCutterTypes::kModelStrenixGelHead);
  EXPECT_TRUE(alerts_.alerts.empty()) << alerts_.alerts.front();
}

}  // namespace
