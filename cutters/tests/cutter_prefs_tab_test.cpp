// The preferences' Spot Cutter tab with the cutters installed: the choice is
// kept in the cutters' settings file, and a save that fails is shown with
// the file's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutters/cutter_settings.h"
#include "cutters/cutters_install.h"
#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "panels/panel_base.h"
#include "shell/install_paths.h"
#include "shell/prefs_dialog.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/window_fixture.h"
#include "window/panels/panel_element_state.h"

namespace {

using prefs_dialog_test::PrefsWorld;

// Files the apply replaces before the cutter settings.
constexpr int kPreferenceFileWrites = 1;

class CutterPrefsTab : public WindowTest, public PrefsWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    cutter_misc_settings_reset();
    cutters_install_services();
  }
  void TearDown() override {
    cutters_uninstall_services();
    cutter_misc_settings_reset();
    file_inject_replace_failures(0);
    tear_down();
    panel_base_reset();
    WindowTest::TearDown();
  }
  // Chooses a model on the tab and presses OK.
  void choose(int32_t button, bool restart_answer_yes = true) {
    CSkelParamPrefs* d = open();
    show_tab(d, PREFS_TAB_CUTTER);
    press(d, button);
    alert_answers::answer_next(restart_answer_yes ? alert_answers::YES : alert_answers::NO);
    press(d, PREFS_OK);
  }
  static int stored_model() {
    CSettingsSection section(CSpotCutterMiscSettings::kSection, cutter_settings_file_path());
    return section.mLoad() ? section.mGetInt("kMiscCutterModel", -1) : -1;
  }
};

TEST_F(CutterPrefsTab, TheChosenModelIsKeptInTheSettingsFile) {
  ASSERT_FALSE(install_paths().install_prm_dir.empty());
  choose(PREFS_CUTTER_KARVOSTA_PLUS);
  EXPECT_EQ(prefs_open_dialog_panel(), nullptr);
  EXPECT_EQ(stored_model(), CUTTER_KARVOSTA_PLUS_30);
  EXPECT_TRUE(commands.alerts.empty());
  cutter_misc_settings_reset();
  CSpotCutterMiscSettings prefs;
  prefs.mLoad();
  EXPECT_EQ(prefs.mModel, CUTTER_KARVOSTA_PLUS_30);
}

TEST_F(CutterPrefsTab, AFailedSaveIsShownNamingTheFile) {
  // The user's preference file is written first; the cutter settings after.
  file_inject_replace_failures(1, kPreferenceFileWrites);
  choose(PREFS_CUTTER_STRENIX);
  file_inject_replace_failures(0);
  ASSERT_EQ(commands.alerts.size(), 1u);
  const std::string& shown = commands.alerts[0];
  EXPECT_EQ(shown.substr(0, shown.find('|')), PREFS_CUTTER_SAVE_FAILED_TEXT);
  EXPECT_NE(shown.find(kCutterSettingsFileName), std::string::npos) << shown;
  EXPECT_NE(stored_model(), CUTTER_STRENIX);
}

}  // namespace
