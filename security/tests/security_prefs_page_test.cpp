// The Security tab of the Preferences dialog: the Secure Mode switch under
// application identity 1, its settings file written by "OK" and the mode
// bit and title that follow; the regulated-mode switches with their rights,
// their file in the fixed parameter directory and their event-log entries.
#include "security/security_prefs_page.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "security/tests/secure_mode_fakes.h"
#include "shell/prefs_pages.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/file_text.h"
#include "testing/window_fixture.h"
#include "window/commands/app_flags.h"
#include "window/panels/panel_element_state.h"

namespace {

using prefs_dialog_test::PrefsWorld;

class SecurityPage : public WindowTest, public PrefsWorld {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    cfr_prefs_install();
    secure_mode_set_prompts(&prompts_);
    app_flags_reset();
  }
  void TearDown() override {
    tear_down();
    prefs_pages_reset();
    secure_mode_reset();
    security_settings_reset();
    app_flags_reset();
    panel_base_reset();
    WindowTest::TearDown();
  }
  static void tick(CSkelParamPrefs* d, int32_t ident, bool on) {
    panel_set_element_on(d->mGetRecord(), ident, on, false, false);
    press(d, ident);
  }
  static bool shows(CSkelParamPrefs* d, int32_t ident) { return panel_find_pel(d->mGetRecord(), ident) != nullptr; }
  std::string security_file() const { return install_paths().fixed_prm_dir + "/SECURITY.PRM"; }

  stest::ScriptedPrompts prompts_;
};

TEST_F(SecurityPage, SecureModeIsSwitchedOnWithANewPasswordAndStoredHashedOnOk) {
  security_settings_set_application(SECURE_MODE_APP_DEFAULT);
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  ASSERT_TRUE(shows(d, CFR_PAGE_SECURE_MODE));
  EXPECT_STREQ(panel_find_pel(d->mGetRecord(), CFR_PAGE_SECURE_MODE)->message, CFR_PAGE_SECURE_GUIDE);
  prompts_.entries = {std::string("gel lab 2026"), std::string("gel lab 2026")};
  tick(d, CFR_PAGE_SECURE_MODE, true);
  EXPECT_TRUE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE));
  EXPECT_FALSE(security_settings().mGetMode()) << "nothing reaches the program before OK";
  // Off and on again within the same opening asks for nothing more.
  tick(d, CFR_PAGE_SECURE_MODE, false);
  tick(d, CFR_PAGE_SECURE_MODE, true);
  EXPECT_EQ(prompts_.asked.size(), 2u);
  EXPECT_FALSE(press(d, PREFS_OK));

  EXPECT_TRUE(security_settings().mGetMode());
  EXPECT_TRUE(app_flags_test(APP_SECURE_MODE));
  CSettingsSection s(SECURITY_SETTINGS_SECTION, security_file());
  ASSERT_TRUE(s.mLoad());
  std::string stored;
  s.mGetString(SECURITY_PASSWORD_KEY, stored);
  EXPECT_EQ(stored.rfind("$y$", 0), 0u) << stored;
  EXPECT_TRUE(security_hash_matches(stored, "gel lab 2026"));
  EXPECT_EQ(s.mGetInt(SECURITY_MODE_KEY, -1), 1);

  // The next opening asks for the password; a wrong one leaves the box as
  // the settings are.
  d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  EXPECT_TRUE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE));
  prompts_.entries = {std::string("gel lab")};
  tick(d, CFR_PAGE_SECURE_MODE, false);
  EXPECT_TRUE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE)) << "a refused change is undone";
  EXPECT_EQ(commands.alerts.back(), std::string(SECURE_WRONG_MESSAGE) + "|" + SECURE_WRONG_DETAIL);
  prompts_.entries = {std::string("gel lab 2026")};
  tick(d, CFR_PAGE_SECURE_MODE, false);
  EXPECT_FALSE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE));
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_FALSE(app_flags_test(APP_SECURE_MODE));
}

TEST_F(SecurityPage, ThisProductOffersNoSecureModeAndWritesNoSecurityFile) {
  for (int application : {2, 256, 512}) {
    security_settings_set_application(application);
    CSkelParamPrefs* d = open();
    show_tab(d, PREFS_TAB_SECURITY);
    EXPECT_FALSE(shows(d, CFR_PAGE_SECURE_MODE)) << application;
    EXPECT_FALSE(shows(d, CFR_PAGE_SECURE_SEPARATOR)) << application;
    EXPECT_FALSE(press(d, PREFS_OK));
    EXPECT_FALSE(file_exists(security_file().c_str())) << application;
    EXPECT_FALSE(app_flags_test(APP_SECURE_MODE));
  }
}

// The start-up reads the settings once the preference files are read.
TEST_F(SecurityPage, TheStartUpReadsTheSettingsAfterThePreferenceFiles) {
  write_file_text(security_file(), "[USER_SECURITY_SETTINGS]\nSECURITY_PASSWORD = nop\nGMP_GLP_MODE = 1\n");
  security_settings_set_application(SECURE_MODE_APP_DATABASE);
  ASSERT_EQ(prefs_startup_services().mReadParameterFiles(), 0);
  EXPECT_TRUE(security_settings().mGetMode());
  EXPECT_TRUE(security_settings().mMatches("abc"));
}

}  // namespace
