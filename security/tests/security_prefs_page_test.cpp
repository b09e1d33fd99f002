// The Security tab of the Preferences dialog: the Secure Mode switch under
// application identity 1, its settings file written by "OK" and the mode
// bit and title that follow; the regulated-mode switches with their rights,
// their file in the fixed parameter directory and their event-log entries.
#include "security/security_prefs_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "security/current_user.h"
#include "security/identity.h"
#include "security/regulated_settings.h"
#include "security/rights.h"
#include "security/tests/secure_mode_fakes.h"
#include "security/tests/user_fakes.h"
#include "security/user_services.h"
#include "shell/prefs_pages.h"
#include "shell/tests/prefs_dialog_fixture.h"
#include "testing/file_text.h"
#include "testing/window_fixture.h"
#include "window/commands/app_flags.h"
#include "window/panels/panel_element_state.h"

namespace {

using prefs_dialog_test::PrefsWorld;

// The tests tick boxes and type into a live dialog, then compare four places: the dialog's edited
// copy, the program's preferences, the files on disk and the event log. Scripted prompts, fake
// groups and a log sink replace the real sources, so each test sets its own passwords and rights.
class SecurityPage : public WindowTest, public PrefsWorld {
 protected:
  // The rights cache is emptied last, once the fake groups and the user lab1 are in place, so that
  // no answer worked out for an earlier test's user carries over.
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    cfr_prefs_install();
    secure_mode_set_prompts(&prompts_);
    app_flags_reset();
    set_group_source(&groups_);
    app_set_security(&rights_);
    eventlog_set_sink(&log_);
    security_set_current_user({"lab1", "Lab One"});
    cfr_reset_rights_cache();
  }
  // The log and the rights services were handed addresses of this fixture's members. Both are set
  // to null here, while those members still exist, so that no global is left pointing at a
  // destroyed object.
  void TearDown() override {
    tear_down();
    eventlog_set_sink(nullptr);
    app_set_security(nullptr);
    identity_reset();
    security_current_user_reset();
    cfr_reset_rights_cache();
    prefs_pages_reset();
    secure_mode_reset();
    security_settings_reset();
    app_flags_reset();
    panel_base_reset();
    WindowTest::TearDown();
  }
  // Sets the box to its new state first and then delivers the press, so the page's handler finds
  // the state the user asked for. The handler may undo it, which is why tests read the box again
  // afterwards.
  static void tick(CSkelParamPrefs* d, int32_t ident, bool on) {
    panel_set_element_on(d->mGetRecord(), ident, on, false, false);
    press(d, ident);
  }
  // An element the page left out is found as null, so this tells absent from present; a disabled
  // box still counts as shown.
  static bool shows(CSkelParamPrefs* d, int32_t ident) { return panel_find_pel(d->mGetRecord(), ident) != nullptr; }
  std::string security_file() const { return install_paths().fixed_prm_dir + "/SECURITY.PRM"; }

  // Local and name-service groups get the same content, so the answer does not depend on which of
  // the two is consulted. The cache has to go as well, or the rights found before the change could
  // still be given.
  void make_administrator(bool on) {
    groups_.named = {{"lab1", {on ? "LRS_ADMINISTRATOR" : "LRS_USER"}}};
    groups_.local = groups_.named;
    cfr_reset_rights_cache();
  }
  std::string regulated_file() const { return regulated_settings_path(); }
  // Keeps the order of writing and drops ident and priority, so tests compare the texts alone.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const utest::LogLine& l : log_.lines) out.push_back(l.message);
    return out;
  }

  stest::ScriptedPrompts prompts_;
  utest::FakeGroups groups_;
  UserSecurityServices rights_;
  utest::LogSink log_;
};

TEST_F(SecurityPage, SecureModeIsSwitchedOnWithANewPasswordAndStoredHashedOnOk) {
  // Set before the dialog opens, because the application decides whether the page has the box at
  // all.
  security_settings_set_application(SECURE_MODE_APP_DEFAULT);
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  ASSERT_TRUE(shows(d, CFR_PAGE_SECURE_MODE));
  EXPECT_STREQ(panel_find_pel(d->mGetRecord(), CFR_PAGE_SECURE_MODE)->message, CFR_PAGE_SECURE_GUIDE);
  // Both entries are used up by the first tick: the new password and its repetition. A further
  // prompt would raise the count of 2 checked below.
  prompts_.entries = {std::string("gel lab 2026"), std::string("gel lab 2026")};
  tick(d, CFR_PAGE_SECURE_MODE, true);
  EXPECT_TRUE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE));
  EXPECT_FALSE(security_settings().mGetMode()) << "nothing reaches the program before OK";
  // Off and on again within the same opening asks for nothing more.
  tick(d, CFR_PAGE_SECURE_MODE, false);
  tick(d, CFR_PAGE_SECURE_MODE, true);
  EXPECT_EQ(prompts_.asked.size(), 2u);
  // press tells whether the dialog is still open, so false means that OK was accepted and the
  // dialog has closed.
  EXPECT_FALSE(press(d, PREFS_OK));

  EXPECT_TRUE(security_settings().mGetMode());
  EXPECT_TRUE(app_flags_test(APP_SECURE_MODE));
  // Read back through a section object of its own, so the checks see what is on disk and not the
  // settings in memory.
  CSettingsSection s(SECURITY_SETTINGS_SECTION, security_file());
  ASSERT_TRUE(s.mLoad());
  std::string stored;
  s.mGetString(SECURITY_PASSWORD_KEY, stored);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(stored.rfind("$y$", 0), 0u) << stored;
  EXPECT_TRUE(security_hash_matches(stored, "gel lab 2026"));
  // The default of -1 tells a missing key apart from a stored 0.
  EXPECT_EQ(s.mGetInt(SECURITY_MODE_KEY, -1), 1);

  // The next opening asks for the password; a wrong one leaves the box as
  // the settings are.
  d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  EXPECT_TRUE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE));
  // The wrong entry is the beginning of the right one, so a comparison that stopped at the shorter
  // length would wrongly accept it.
  prompts_.entries = {std::string("gel lab")};
  tick(d, CFR_PAGE_SECURE_MODE, false);
  EXPECT_TRUE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE)) << "a refused change is undone";
  // Alerts are recorded as message, bar, detail; an alert without a detail therefore ends in a
  // bare bar, as in the tests further down.
  EXPECT_EQ(commands.alerts.back(), std::string(SECURE_WRONG_MESSAGE) + "|" + SECURE_WRONG_DETAIL);
  prompts_.entries = {std::string("gel lab 2026")};
  tick(d, CFR_PAGE_SECURE_MODE, false);
  EXPECT_FALSE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_SECURE_MODE));
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_FALSE(app_flags_test(APP_SECURE_MODE));
}

TEST_F(SecurityPage, ThisProductOffersNoSecureModeAndWritesNoSecurityFile) {
  // OK is pressed in each round although nothing was changed: closing the page must not create the
  // settings file for an application without the switch.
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
  // Section and keys are spelled out here instead of taken from the constants, so the test also
  // fails if the names the reader looks for change.
  write_file_text(security_file(), "[USER_SECURITY_SETTINGS]\nSECURITY_PASSWORD = nop\nGMP_GLP_MODE = 1\n");
  security_settings_set_application(SECURE_MODE_APP_DATABASE);
  ASSERT_EQ(prefs_startup_services().mReadParameterFiles(), 0);
  EXPECT_TRUE(security_settings().mGetMode());
  EXPECT_TRUE(security_settings().mMatches("abc"));
}

TEST_F(SecurityPage, AnAdministratorTurnsTheRegulatedModeOnForTheNextStart) {
  make_administrator(true);
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  pnl* p = d->mGetRecord();
  EXPECT_FALSE(panel_element_is_on(p, CFR_PAGE_MODE));
  // These four depend on the mode: disabled while it is off, and enabled as soon as the edited
  // copy has it on, without waiting for OK.
  for (int32_t id : {CFR_PAGE_LOGIN, CFR_PAGE_TIMEOUT, CFR_PAGE_AUTOBACKUP, CFR_PAGE_TIMEOUT_VALUE})
    EXPECT_FALSE(d->mIsEnabled(id)) << id;
  tick(d, CFR_PAGE_MODE, true);
  EXPECT_EQ(d->mEdited().cfr.cfr_mode, 1);
  for (int32_t id : {CFR_PAGE_LOGIN, CFR_PAGE_TIMEOUT, CFR_PAGE_AUTOBACKUP, CFR_PAGE_TIMEOUT_VALUE})
    EXPECT_TRUE(d->mIsEnabled(id)) << id;
  type(d, CFR_PAGE_TIMEOUT_VALUE, "30");
  EXPECT_EQ(d->mEdited().cfr.timeout_value, 30);
  EXPECT_EQ(user_preferences().cfr.cfr_mode, 0) << "nothing reaches the program before OK";

  // The answer is queued before the press because the restart question is asked, and answered,
  // while OK is being handled.
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_EQ(questions(), (std::vector<std::string>{std::string(PREFS_RESTART_TEXT) + "\n" + PREFS_RESTART_DETAIL}));
  EXPECT_EQ(queued(), (std::vector<int32_t>{CMD_EXIT}));
  EXPECT_EQ(user_preferences().cfr.cfr_mode, 1);
  const std::string text = read_file_text(regulated_file());
  // The line end belongs to the searched text: without it, a time-out of 300 would also satisfy
  // the search for 30 below.
  EXPECT_NE(text.find("CFR mode = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CFR timeout value = 30\n"), std::string::npos) << text;
  // One entry for each changed setting, the mode before the time-out. The name and account are
  // those of the current user set in SetUp.
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "\n21 CFR Part 11 mode is now on. Changed by Lab One (lab1).",
                          "\n21 CFR Part 11 Inactivity time-out is now 30 minutes. Changed by Lab One (lab1)."}));

  // Only the start-up login: one entry and no restart.
  log_.lines.clear();
  alert_answers::shown().clear();
  d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  tick(d, CFR_PAGE_LOGIN, true);
  EXPECT_FALSE(press(d, PREFS_OK));
  EXPECT_TRUE(questions().empty());
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"\n21 CFR Part 11 Startup login mode is now on. Changed by Lab One (lab1)."}));
}

TEST_F(SecurityPage, AnyoneElseIsRefusedAndTheFileStaysAsItWas) {
  // The file exists beforehand, so that left alone can be told from written with new content.
  write_file_text(regulated_file(), "CFR mode = 0\n");
  const std::string before = read_file_text(regulated_file());
  make_administrator(false);
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  tick(d, CFR_PAGE_MODE, true);
  EXPECT_EQ(commands.alerts.back(), std::string(CFR_ADMIN_REQUIRED) + "|");
  EXPECT_FALSE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_MODE)) << "the box is unticked again";
  EXPECT_EQ(d->mEdited().cfr.cfr_mode, 0);
  // A changed time-out is put back as well.
  d->mEdited().cfr.timeout_value = 77;
  // Writing 77 straight into the edited copy leaves a pending difference when this tick is
  // refused. The refusal restores both the box's own setting and the time-out, which goes back
  // from 77 to the program's value.
  tick(d, CFR_PAGE_AUTOBACKUP, false);
  EXPECT_EQ(d->mEdited().cfr.timeout_value, user_preferences().cfr.timeout_value);
  EXPECT_TRUE(d->mEdited().cfr.autobackup_required);
  type(d, CFR_PAGE_TIMEOUT_VALUE, "60");
  EXPECT_EQ(d->mEdited().cfr.timeout_value, user_preferences().cfr.timeout_value);
  EXPECT_STREQ(panel_find_pel(d->mGetRecord(), CFR_PAGE_TIMEOUT_VALUE)->text, "5");
  // Whatever reaches OK, the file is not touched.
  d->mEdited().cfr.cfr_mode = 1;
  // With a Yes waiting, a restart question could not be what keeps the dialog open; the refusal
  // must come from the rights, which OK checks again by itself.
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_TRUE(press(d, PREFS_OK)) << "the dialog stays open";
  EXPECT_EQ(commands.alerts.back(), std::string(CFR_ADMIN_REQUIRED) + "|");
  EXPECT_EQ(read_file_text(regulated_file()), before);
  EXPECT_EQ(user_preferences().cfr.cfr_mode, 0);
  EXPECT_TRUE(logged().empty());
  EXPECT_FALSE(press(d, PREFS_OK)) << "with the copy put back, the rest applies";
  EXPECT_EQ(read_file_text(regulated_file()), before);
}

TEST_F(SecurityPage, TheTimeOutTakesWholeMinutesFromOneTo120) {
  make_administrator(true);
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  // 0 and 121 lie just outside the range, 12.5 shows that a fraction is refused and not cut to 12,
  // and an empty field is no number either. Each time both the copy and the field return to 5.
  for (const char* bad : {"0", "121", "abc", "12.5", ""}) {
    commands.alerts.clear();
    type(d, CFR_PAGE_TIMEOUT_VALUE, bad);
    EXPECT_EQ(commands.alerts, (std::vector<std::string>{"Please enter a numeric value\nbetween 1 and 120.|"})) << bad;
    EXPECT_EQ(d->mEdited().cfr.timeout_value, 5) << bad;
    EXPECT_STREQ(panel_find_pel(d->mGetRecord(), CFR_PAGE_TIMEOUT_VALUE)->text, "5") << bad;
  }
  // Both ends of the range are accepted, and so are blanks around the number; atoi skips the
  // leading blank and stops at the trailing one, giving 45.
  for (const char* good : {"1", "120", " 45 "}) {
    type(d, CFR_PAGE_TIMEOUT_VALUE, good);
    EXPECT_EQ(d->mEdited().cfr.timeout_value, std::atoi(good)) << good;
  }
}

TEST_F(SecurityPage, TheFixedDirectorysSettingsOverrideTheUsersFile) {
  write_file_text(regulated_file(), "CFR mode = 1\nCFR login required = 1\nCFR timeout value = 9\n");
  // 99 is itself a valid time-out, so it can lose to 9 only by precedence and not by the range
  // check.
  write_file_text(user_file(), read_file_text(user_file()) + "CFR mode = 0\nCFR timeout value = 99\n");
  ASSERT_EQ(prefs_startup_services().mReadParameterFiles(), 0);
  EXPECT_EQ(user_preferences().cfr.cfr_mode, 1);
  EXPECT_EQ(user_preferences().cfr.login_required, 1);
  EXPECT_EQ(user_preferences().cfr.timeout_value, 9);
}

// Only accounts of a directory service have domain groups to leave.
TEST_F(SecurityPage, ALocalAccountHasNoLocalGroupsBox) {
  for (const char* account : {"root", "gv-no-such-account"}) {
    security_set_current_user({account, ""});
    CSkelParamPrefs* d = open();
    // The expectation is computed from the machine's own accounts, so the test holds whether or
    // not the name is local there.
    const bool local = user_is_local_account(account);
    EXPECT_EQ(shows(d, CFR_PAGE_LOCAL_GROUPS), !local) << account;
    EXPECT_EQ(shows(d, CFR_PAGE_GROUPS_SEPARATOR), !local) << account;
    press(d, PREFS_CANCEL);
  }
}

// The database server and the regulated mode exclude each other; the
// groups' box needs an administrator like every other box.
TEST_F(SecurityPage, TheModeRefusesTheDatabaseServerAndTheGroupsBoxAnAdministrator) {
  // With administrator rights in place, the refusal below can come only from the database server.
  make_administrator(true);
  user_preferences().app.enable_db_server[APP_ID_GVR] = true;
  CSkelParamPrefs* d = open();
  show_tab(d, PREFS_TAB_SECURITY);
  tick(d, CFR_PAGE_MODE, true);
  EXPECT_EQ(commands.alerts.back(), std::string(CFR_DATABASE_CONFLICT) + "|");
  EXPECT_FALSE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_MODE));
  EXPECT_EQ(d->mEdited().cfr.cfr_mode, 0);
  press(d, PREFS_CANCEL);
  user_preferences().app.enable_db_server[APP_ID_GVR] = false;

  make_administrator(false);
  d = open();
  // The box is there only if lab1 is not a local account of the machine running the test.
  ASSERT_TRUE(shows(d, CFR_PAGE_LOCAL_GROUPS));
  tick(d, CFR_PAGE_LOCAL_GROUPS, true);
  EXPECT_EQ(commands.alerts.back(), std::string(CFR_ADMIN_REQUIRED) + "|");
  EXPECT_FALSE(panel_element_is_on(d->mGetRecord(), CFR_PAGE_LOCAL_GROUPS));
  EXPECT_EQ(d->mEdited().cfr.use_local_groups, 0);
  // The rights change while the dialog is open; the next tick asks for them anew, so no reopening
  // is needed.
  make_administrator(true);
  tick(d, CFR_PAGE_LOCAL_GROUPS, true);
  EXPECT_EQ(d->mEdited().cfr.use_local_groups, 1);
  // Preferences and log entries wait for the restart answer, so a No must leave both untouched
  // although the edited copy already holds the change.
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_TRUE(press(d, PREFS_OK)) << "a refused restart keeps the dialog open";
  EXPECT_EQ(user_preferences().cfr.use_local_groups, 0);
  EXPECT_TRUE(logged().empty());
  press(d, PREFS_CANCEL);
}

}  // namespace
