// The main window's title with its modes, the mode bits from the
// preferences, the header band's registry, the live-panel registry and the
// tool-help states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/install_paths.h"
#include "shell/main_header.h"
#include "shell/preferences.h"
#include "window/commands/app_flags.h"
#include "window/services/app_services.h"

namespace {

struct LoggedIn : DatabaseServices {
  std::string mLoginName() override { return "ann@LabDB"; }
};

// The title is built from process-wide state: the mode bits, the preferences, the database
// services and the install paths. The fixture resets the first three on both sides of a case. It
// does not restore qualified_user_name, so a case that turns on APP_CFR_MODE sets its own account
// name.
class Title : public ::testing::Test {
 protected:
  void SetUp() override {
    app_flags_reset();
    user_preferences().mSetDefaults();
  }
  void TearDown() override {
    app_set_database(nullptr);
    app_flags_reset();
    user_preferences().mSetDefaults();
    prefs_free_paths();
  }
};

TEST_F(Title, CarriesTheModesThatHaveAMark) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture. They arrange their case
    // through globals and statics alone.
    void (*arrange)();
    const char* title;
  };
  const Case cases[] = {
      {"no modes", [] {}, "Gelvara - 8.0.1"},
      {"Secure Mode", [] { app_flags_set(APP_SECURE_MODE); }, "Gelvara - 8.0.1 (Secure)"},
      {"development mode", [] { app_flags_set(0x100); }, "Gelvara - 8.0.1 (DVLP)"},
      {"mouse configuration mode has no mark", [] {
         user_preferences().mouse.mouse_cnfg_mode = true;
         // The preference alone does not change the mode bits; this call carries it over. The case
         // therefore builds the title with the mouse configuration bit set and still expects no
         // mark.
         app_update_mode_flags();
       }, "Gelvara - 8.0.1"},
      {"the database server: its name and nobody logged in", [] {
         // The switch is kept per product, and this title looks at the APP_ID_GVR entry. Turning
         // on APP_ID_NB alone, as a later case does, adds nothing to the title.
         user_preferences().app.enable_db_server[APP_ID_GVR] = true;
         prefs_set_string(&user_preferences().server.db_server_host, "labdb");
       }, "Gelvara - 8.0.1 (labdb)  <not logged in>"},
      {"the database server's login", [] {
         user_preferences().app.enable_db_server[APP_ID_GVR] = true;
         prefs_set_string(&user_preferences().server.db_server_host, "labdb");
         // Static because the services keep being used after the lambda returns: the title is only
         // built once arrange() is done.
         static LoggedIn login;
         app_set_database(&login);
       }, "Gelvara - 8.0.1 (labdb)  <ann@LabDB>"},
      {"another product's database server counts not", [] {
         user_preferences().app.enable_db_server[APP_ID_NB] = true;
       }, "Gelvara - 8.0.1"},
      {"regulated mode names the account", [] {
         app_flags_set(APP_CFR_MODE);
         install_paths().qualified_user_name = "lab1_gelvara";
       }, "Gelvara - 8.0.1  - CFR Login: <<lab1_gelvara>>"},
      {"all of them, in order", [] {
         // The expected order is server name, Secure, DVLP, login, then the regulated account. The
         // server's name and its login are thus not neighbours once a mode mark is present.
         app_flags_set(APP_SECURE_MODE | 0x100 | APP_CFR_MODE);
         user_preferences().app.enable_db_server[APP_ID_GVR] = true;
         prefs_set_string(&user_preferences().server.db_server_host, "db");
         install_paths().qualified_user_name = "u_gelvara";
       }, "Gelvara - 8.0.1 (db) (Secure) (DVLP)  <not logged in>  - CFR Login: <<u_gelvara>>"},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp and TearDown once around the whole test, so the loop calls them
    // itself to keep one case's modes out of the next. The check is an EXPECT, so a failing case
    // still reaches its TearDown.
    SetUp();
    c.arrange();
    EXPECT_EQ(header_title_text(header_title_base()), c.title) << c.what;
    TearDown();
  }
}

TEST_F(Title, ModeBitsFollowThePreferencesAndLeaveTheOthers) {
  // These two bits have no preference in this test. They are set first to show that the update
  // touches only the bits it derives and does not rebuild the whole word.
  app_flags_set(APP_SECURE_MODE | APP_CFR_MODE);
  user_preferences().mouse.mouse_cnfg_mode = true;
  user_preferences().app.beta_test = true;
  app_update_mode_flags();
  EXPECT_EQ(app_flags(), uint32_t(APP_SECURE_MODE | APP_CFR_MODE | APP_MOUSE_CONFIG | APP_BETA_TEST));
  user_preferences().mouse.mouse_cnfg_mode = false;
  user_preferences().app.beta_test = false;
  // The update has to clear bits as well as set them; an update that only added bits would leave
  // the mouse and beta bits standing here.
  app_update_mode_flags();
  EXPECT_EQ(app_flags(), uint32_t(APP_SECURE_MODE | APP_CFR_MODE));
}

TEST(PanelRegistry, HoldsEachRecordOnceAndIteratesOverTheLive) {
  // Made-up addresses with no record behind them. They serve as values to compare, so registry
  // code that read through a pointer would crash this test.
  pnl* a = reinterpret_cast<pnl*>(0x1000);
  pnl* b = reinterpret_cast<pnl*>(0x2000);
  pnl* c = reinterpret_cast<pnl*>(0x3000);
  EXPECT_FALSE(panel_registry_contains(a)) << "no registry yet";
  EXPECT_EQ(panel_registry_add(nullptr), -1);
  EXPECT_EQ(panel_registry_add(a), 0);
  // A second add of the same record is refused with -1, as null is, so one remove is enough to
  // take a record out.
  EXPECT_EQ(panel_registry_add(a), -1);
  EXPECT_EQ(panel_registry_add(b), 0);
  EXPECT_EQ(panel_registry_add(c), 0);
  // The middle record goes, so the iteration below must step from a straight to c without a gap or
  // an early end.
  panel_registry_remove(b);
  EXPECT_FALSE(panel_registry_contains(b));
  EXPECT_FALSE(panel_registry_contains(nullptr));
  PanelRegistryIter it;
  EXPECT_EQ(it.mNext(), a);
  EXPECT_EQ(it.mNext(), c);
  EXPECT_EQ(it.mNext(), nullptr);
  EXPECT_EQ(it.mNext(true), a) << "restarted";
  panel_registry_free();
  EXPECT_FALSE(panel_registry_contains(a));
  // The iterator was made before the registry was freed. Restarting it must find nothing rather
  // than walk the old entries.
  EXPECT_EQ(it.mNext(true), nullptr);
}

// Records what the tool help does; shows succeed unless told otherwise.
struct RecordingTip : TipActions {
  std::vector<std::string> log;
  bool can_show = true;
  bool mShow() override {
    // A failed attempt is logged too, so a log tells a tip that was refused from one never tried.
    log.push_back(can_show ? "show" : "show failed");
    return can_show;
  }
  void mHide() override { log.push_back("hide"); }
  void mStartTimer(uint32_t id, uint32_t ms) override {
    // The id is written only when it is wrong. Expected logs stay short, and a timer under another
    // id still breaks the comparison.
    log.push_back("start " + std::to_string(ms) + (id == TIP_TIMER_ID ? "" : " with another id"));
  }
  void mStopTimer(uint32_t id) override { log.push_back(id == TIP_TIMER_ID ? "stop" : "stop another id"); }
};

class ToolHelp : public ::testing::Test {
 protected:
  void SetUp() override { user_preferences().mSetDefaults(); }  // dwell 1.5 s, persist 3 s
  ToolHelpState tip;
  RecordingTip actions;
  // All events of a test go through one state and one log, so later calls continue where earlier
  // ones stopped.
  void events(std::initializer_list<int> list) {
    for (int e : list) tip_event(&tip, &actions, e);
  }
};

TEST_F(ToolHelp, ATipWaitsForTheDwellTimeAndGoesWithAPress) {
  events({TIP_EVENT_HOVER});
  EXPECT_EQ(tip.state, TIP_WAITING);
  events({TIP_EVENT_TIMER});
  EXPECT_EQ(tip.state, TIP_SHOWN);
  events({TIP_EVENT_PRESS});
  EXPECT_EQ(tip.state, TIP_RECENTLY_HIDDEN);
  // Another element right after: its tip at once, without the dwell.
  events({TIP_EVENT_HOVER});
  EXPECT_EQ(tip.state, TIP_SHOWN);
  // By event: the hover starts the dwell (1.5 s gives 2000 ms); the timer stops it, shows the tip
  // and starts the persist time (3 s gives 3500 ms); the press stops, hides and starts 3500 ms
  // again; the second hover stops that timer and shows at once.
  EXPECT_EQ(actions.log, (std::vector<std::string>{"start 2000", "stop", "show", "start 3500", "stop", "hide",
                                                   "start 3500", "stop", "show", "start 3500"}));
}

TEST_F(ToolHelp, LeavingBeforeTheDwellTimeShowsNothing) {
  events({TIP_EVENT_HOVER, TIP_EVENT_STOP});
  EXPECT_EQ(tip.state, TIP_IDLE);
  // Hide is called although no tip was up, so an mHide has to cope with having nothing to hide.
  EXPECT_EQ(actions.log, (std::vector<std::string>{"start 2000", "stop", "hide"}));
  EXPECT_FALSE(tip.timer_running);
}

TEST_F(ToolHelp, EveryStateAnswersEveryEvent) {
  struct Case {
    int state, event, next;
  };
  const Case cases[] = {
      {TIP_IDLE, TIP_EVENT_STOP, TIP_IDLE},          {TIP_IDLE, TIP_EVENT_PRESS, TIP_IDLE},
      {TIP_IDLE, TIP_EVENT_TIMER, TIP_IDLE},         {TIP_IDLE, TIP_EVENT_HOVER, TIP_WAITING},
      {TIP_WAITING, TIP_EVENT_STOP, TIP_IDLE},       {TIP_WAITING, TIP_EVENT_PRESS, TIP_IDLE},
      {TIP_WAITING, TIP_EVENT_TIMER, TIP_SHOWN},     {TIP_WAITING, TIP_EVENT_HOVER, TIP_WAITING},
      {TIP_SHOWN, TIP_EVENT_STOP, TIP_IDLE},         {TIP_SHOWN, TIP_EVENT_PRESS, TIP_RECENTLY_HIDDEN},
      {TIP_SHOWN, TIP_EVENT_TIMER, TIP_RECENTLY_HIDDEN}, {TIP_SHOWN, TIP_EVENT_HOVER, TIP_SHOWN},
      {TIP_RECENTLY_HIDDEN, TIP_EVENT_STOP, TIP_IDLE}, {TIP_RECENTLY_HIDDEN, TIP_EVENT_PRESS, TIP_RECENTLY_HIDDEN},
      {TIP_RECENTLY_HIDDEN, TIP_EVENT_TIMER, TIP_IDLE}, {TIP_RECENTLY_HIDDEN, TIP_EVENT_HOVER, TIP_SHOWN},
  };
  for (const Case& c : cases) {
    // A fresh state is put straight into the row's starting state, so each of the sixteen pairs is
    // checked without the path that normally leads there.
    ToolHelpState t;
    t.state = c.state;
    RecordingTip a;
    tip_event(&t, &a, c.event);
    EXPECT_EQ(t.state, c.next) << "state " << c.state << " event " << c.event;
  }
  // A tip that cannot be shown leaves the waiting state idle.
  ToolHelpState t;
  t.state = TIP_WAITING;
  RecordingTip a;
  a.can_show = false;
  tip_event(&t, &a, TIP_EVENT_TIMER);
  EXPECT_EQ(t.state, TIP_IDLE);
  EXPECT_FALSE(t.timer_running);
}

// Two panels' tips run their timers under one fixed id on their own
// windows: no id is made from a record's address, which would not fit 32
// bits.
TEST_F(ToolHelp, TimersHaveOneFixedIdAndTheirIntervalsFromThePreferences) {
  // The results fit seconds turned into rounded milliseconds plus 500: 1.5 gives 1500 + 500, 0.4
  // ms rounds to 0 and leaves 500, 2499.6 ms rounds to 2500 and gives 3000. A negative time counts
  // as zero.
  EXPECT_EQ(tip_interval_ms(1.5), 2000u);
  EXPECT_EQ(tip_interval_ms(0.0004), 500u);
  EXPECT_EQ(tip_interval_ms(2.4996), 3000u);
  EXPECT_EQ(tip_interval_ms(-1), 500u);
  // Set after SetUp and before the hover, so the event must read the preference when the timer
  // starts: 250 + 500 = 750 ms.
  user_preferences().guide.tool_help_dwell = 0.25f;
  events({TIP_EVENT_HOVER});
  EXPECT_EQ(actions.log, std::vector<std::string>{"start 750"});
}

}  // namespace
