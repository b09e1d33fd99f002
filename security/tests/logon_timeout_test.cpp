// The time-out's timer on the headless clock: the relogon prompt comes up
// by itself once the time-out has passed since the last command or input,
// and not before.
#include "security/logon_timeout.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/window_fixture.h"
#include "window/commands/app_flags.h"
#include "window/menus/native_menu.h"
#include "window/services/security_services.h"

namespace {

struct TimeoutSecurity : SecurityServices {
  bool logon_ok = true;
  std::vector<int> modes;
  bool mTimeoutEnabled() override { return true; }
  int mTimeoutMinutes() override { return 2; }
  bool mSwitchUsers(void*, int mode) override {
    modes.push_back(mode);
    return logon_ok;
  }
};

class LogonTimeout : public WindowTest {
 protected:
  TimeoutSecurity security;
  Gvrwin* main = nullptr;
  void SetUp() override {
    WindowTest::SetUp();
    app_set_security(&security);
    app_flags_set(APP_CFR_MODE);
    main = window(10, 10, 300, 200);
    gfx_note_command_time();
    logon_timeout_watch(main);
  }
  void TearDown() override {
    logon_timeout_watch(nullptr);
    logon_timeout_reset();
    app_flags_clear(APP_CFR_MODE);
    app_set_security(nullptr);
    WindowTest::TearDown();
  }
  // Time passes with the program idle: due timers are served.
  void idle(uint32_t seconds) {
    for (uint32_t s = 0; s < seconds; s += 5) {
      plat::headless::advance(5000);
      settle();
    }
  }
};

}  // namespace

TEST_F(LogonTimeout, AnIdleProgramAsksForThePasswordAtTheTimeOut) {
  idle(115);
  EXPECT_TRUE(security.modes.empty()) << "within the time-out";
  idle(10);
  EXPECT_EQ(security.modes, std::vector<int>{1}) << "the relogon prompt, without a command";

  // A good logon starts the time-out again; input counts as activity.
  idle(60);
  gfx_note_command_time();
  idle(100);
  EXPECT_EQ(security.modes.size(), 1u) << "160 s since the logon, 100 s since the input";
  idle(25);
  EXPECT_EQ(security.modes.size(), 2u);

  // A prompt given up stops the timer: the next command or input asks.
  security.logon_ok = false;
  idle(125);
  EXPECT_EQ(security.modes.size(), 3u);
  idle(600);
  EXPECT_EQ(security.modes.size(), 3u);
}

TEST_F(LogonTimeout, NothingIsAskedOutsideTheRegulatedModeOrOnceTheWatchStops) {
  app_flags_clear(APP_CFR_MODE);
  idle(300);
  EXPECT_TRUE(security.modes.empty());
  app_flags_set(APP_CFR_MODE);
  gfx_note_command_time();
  logon_timeout_watch(nullptr);
  EXPECT_EQ(logon_timeout_window(), nullptr);
  idle(300);
  EXPECT_TRUE(security.modes.empty());
}
