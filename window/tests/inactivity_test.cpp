// The inactivity time-out of the regulated mode: the two command hooks ask
// for the password again once the time-out has passed since the last
// command; closing and exiting never wait for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/headless.h"
#include "testing/queued_commands.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/menus/native_menu.h"
#include "window/windows/event_routing.h"

namespace {

// A command like any other; Close and Exit are the ones that never wait.
constexpr int32_t kAnyCommand = 100;

struct TimeoutSecurity : wtest::FakeSecurity {
  bool enabled = true;
  bool logon_ok = true;
  std::vector<int> modes;
  int nested_result = 0;
  bool mTimeoutEnabled() override { return enabled; }
  int mTimeoutMinutes() override { return 2; }
  bool mSwitchUsers(void*, int mode) override {
    modes.push_back(mode);
    // Commands that the logon dialog would run meanwhile are refused.
    nested_result = fun_exec_cmd(kAnyCommand, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
    return logon_ok;
  }
};

class Inactivity : public ::testing::Test {
 protected:
  wtest::CommandFixture fx;
  TimeoutSecurity security;
  std::vector<FunctionTableEntry> table = {gvtest::recorded_command_row(kAnyCommand, 0),
                                           gvtest::recorded_command_row(CMD_CLOSE, 0),
                                           gvtest::recorded_command_row(CMD_EXIT, 0)};
  void SetUp() override {
    plat::headless::install({1000, 800});
    app_set_security(&security);
    fun_table_register(table.data(), static_cast<int>(table.size()));
    app_flags_set(APP_CFR_MODE);
    gfx_install_inactivity_hooks();
    gvtest::recorded_commands().clear();
  }
  void TearDown() override {
    gfx_remove_inactivity_hooks();
    app_set_security(nullptr);
  }
  int run(int32_t code) { return fun_exec_cmd(code, nullptr, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr); }
};

}  // namespace

TEST_F(Inactivity, TheFirstCommandAfterTheTimeOutAsksForThePassword) {
  plat::headless::advance(119 * 1000);
  EXPECT_EQ(run(kAnyCommand), 0);
  EXPECT_TRUE(security.modes.empty()) << "within the time-out";

  // Close, Close All and Exit neither ask nor count as activity.
  plat::headless::advance(120 * 1000);
  EXPECT_EQ(run(CMD_CLOSE), 0);
  EXPECT_TRUE(security.modes.empty());
  EXPECT_EQ(run(kAnyCommand), 0);
  EXPECT_EQ(security.modes, std::vector<int>{1});
  EXPECT_EQ(security.nested_result, -1) << "commands wait while the logon runs";

  // A failed logon refuses the command; the next one asks again.
  plat::headless::advance(120 * 1000);
  security.logon_ok = false;
  EXPECT_EQ(run(kAnyCommand), -1);
  EXPECT_EQ(run(kAnyCommand), -1);
  EXPECT_EQ(security.modes.size(), 3u);
  security.logon_ok = true;
  EXPECT_EQ(run(kAnyCommand), 0);
  EXPECT_EQ(run(kAnyCommand), 0);
  EXPECT_EQ(security.modes.size(), 4u) << "a good logon restarts the time-out";
  EXPECT_EQ(gvtest::recorded_commands(),
            (std::vector<int32_t>{kAnyCommand, CMD_CLOSE, kAnyCommand, kAnyCommand, kAnyCommand}));
}

TEST_F(Inactivity, NothingIsAskedOutsideTheRegulatedModeOrWithTheTimeOutOff) {
  plat::headless::advance(600 * 1000);
  security.enabled = false;
  EXPECT_EQ(run(kAnyCommand), 0);
  security.enabled = true;
  app_flags_clear(APP_CFR_MODE);
  plat::headless::advance(600 * 1000);
  EXPECT_EQ(run(kAnyCommand), 0);
  app_flags_set(APP_CFR_MODE);
  gfx_remove_inactivity_hooks();
  plat::headless::advance(600 * 1000);
  EXPECT_EQ(run(kAnyCommand), 0);
  EXPECT_TRUE(security.modes.empty());
}

TEST_F(Inactivity, InputRenewsTheActivityThroughTheRouterHooks) {
  RouterHooks& hooks = skel_router_hooks();
  ASSERT_EQ(hooks.inactivity_check, &gfx_inactivity_check);
  ASSERT_NE(hooks.renew_activity, nullptr);
  plat::headless::advance(100 * 1000);
  hooks.renew_activity();  // a key press after 100 s
  plat::headless::advance(100 * 1000);
  EXPECT_TRUE(hooks.inactivity_check());
  EXPECT_TRUE(security.modes.empty()) << "200 s since the command, 100 s since the input";
  plat::headless::advance(120 * 1000);
  security.logon_ok = false;
  EXPECT_FALSE(hooks.inactivity_check()) << "the input is refused after a failed logon";
  EXPECT_EQ(security.modes, std::vector<int>{1});
  gfx_remove_inactivity_hooks();
  EXPECT_EQ(hooks.inactivity_check, nullptr);
  EXPECT_EQ(hooks.renew_activity, nullptr);
}
