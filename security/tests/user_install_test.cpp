// The start-up list's installer: the window layer's rights, logon and
// time-out questions reach this subsystem, and "Show User Information" is
// among the commands.
#include "security/user_install.h"

#include <gtest/gtest.h>

#include "security/current_user.h"
#include "security/rights.h"
#include "security/tests/user_fakes.h"
#include "security/user_services.h"
#include "shell/preferences.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace {

// Stands in for the window layer's alerts and keeps them, so that the test can compare what a
// command reported.
struct InfoAlerts : CommandServices {
  std::vector<std::pair<int, std::string>> shown;
  // The detail text and the window are dropped; the kind and the first text are kept in the order
  // of the calls.
  void mAlert(int kind, const char* message, const char*, Gvrwin*) override { shown.push_back({kind, message}); }
};

}  // namespace

TEST(UserInstall, TheWindowLayersQuestionsAndTheUserCommandAreOurs) {
  users_install_services();
  // The cast gives null unless the registered services are of this subsystem's class, which is how
  // the test tells that the installer ran.
  auto* services = dynamic_cast<UserSecurityServices*>(&app_security());
  ASSERT_NE(services, nullptr);
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  const SkelCommandHandler* info = nullptr;
  // The row is searched for by its code, so its place in the list does not matter.
  for (int i = 0; i < count; ++i)
    if (rows[i].code == CMD_SHOW_USER_INFORMATION) info = &rows[i];
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->flags, uint32_t(CFR_GUEST_OK));

  utest::FakeGroups groups;
  groups.named = {{"lab1", {"LRS_GUEST"}}};
  set_group_source(&groups);
  security_set_current_user({"lab1", ""});
  // The group source and the user have just changed, so rights worked out earlier must not answer
  // for them.
  cfr_reset_rights_cache();
  UserPreferences& prefs = user_preferences();
  const CfrPrefs saved = prefs.cfr;
  prefs.cfr.use_local_groups = 0;
  InfoAlerts alerts;
  app_set_commands(&alerts);
  EXPECT_EQ(info->handler(nullptr), 0);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].first, ALERT_INFO);
  EXPECT_EQ(alerts.shown[0].second, "Username:\nlab1\n----------\nFull Name:\nlab1\n----------\nGroup Membership:\n"
                                    "Is a member of LRS_GUEST\n");
  // Membership of LRS_GUEST alone opens a guest command and not a technician's.
  EXPECT_TRUE(cfr_command_allowed(CFR_GUEST_OK, false));
  EXPECT_FALSE(cfr_command_allowed(CFR_TECH_OK, false));

  // The time-out follows the regulated mode's preferences; no time-out is
  // shorter than a minute.
  for (auto [required, minutes, enabled, expected] : {std::tuple{1, 9, true, 9}, {0, 5, false, 5}, {1, 0, true, 1}}) {
    // The minutes are reported even when no time-out is required, as in the row 0, 5; the row 1, 0
    // shows zero raised to 1.
    prefs.cfr.timeout_required = int8_t(required);
    prefs.cfr.timeout_value = minutes;
    EXPECT_EQ(services->mTimeoutEnabled(), enabled);
    EXPECT_EQ(services->mTimeoutMinutes(), expected);
  }
  prefs.cfr = saved;
  // The alerts object is local to this test and must not stay registered after it returns.
  app_set_commands(nullptr);
  app_set_security(nullptr);
  identity_reset();
  security_current_user_reset();
  cfr_reset_rights_cache();
}
