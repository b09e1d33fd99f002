// The logon prompts on the headless screen: the dialog of each mode, its
// ways out (Done, Cancel, Escape, the close box, Exit), three wrong
// passwords, a switch of users and a signature, with a fake account check
// (PAM itself is tested in logon_pam_test.cpp).
#include "security/logon_prompt.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "panels/scroll_bars.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "panels/text_fields.h"
#include "security/current_user.h"
#include "security/logon_dialog.h"
#include "security/logon_failures.h"
#include "security/rights.h"
#include "security/tests/user_fakes.h"
#include "shell/preferences.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"

namespace {

struct AlertLog : CommandServices {
  std::vector<std::string> alerts;
  void mAlert(int, const char* message, const char*, Gvrwin*) override { alerts.push_back(message ? message : ""); }
};

// What one dialog gets: the name typed over the one shown (unless keep),
// the password typed, and the key that ends it.
struct Answer {
  std::string password;
  int key = plat::vk::Return;
  const char* name = nullptr;
};

// What each dialog showed.
struct Seen {
  std::string title, name, message;
  bool name_enabled = false, has_exit = false;
  int32_t focus = -1;
  std::string exit_text;
};

pel* find(int32_t ident) {
  pnl* p = atest::top_panel();
  return p ? pnl_find(p, ident) : nullptr;
}

// Answers the dialogs in turn, each once it is up with its password empty
// (the one before has gone).
void answer_in_turn(std::vector<Answer> answers, std::vector<Seen>* seen, std::size_t i = 0) {
  if (i >= answers.size()) return;
  atest::when(
      [] {
        pel* password = find(LOGON_ID_PASSWORD);
        return password && password->text_address && !password->text_address[0] && gfx_cursor_depth() > 0;
      },
      [answers, seen, i] {
        pnl* p = atest::top_panel();
        Seen s;
        s.title = p->title.value_or("");
        pel* name = find(LOGON_ID_NAME);
        s.name = name->text_address;
        s.name_enabled = !(name->state & PEL_DISABLED);
        if (pel* m = find(LOGON_ID_MESSAGE)) s.message = m->text ? m->text : "";
        if (pel* exit = find(LOGON_ID_EXIT)) {
          s.has_exit = true;
          s.exit_text = exit->text ? exit->text : "";
        }
        s.focus = p->focus ? p->focus->ident : -1;
        seen->push_back(s);
        const Answer& a = answers[i];
        if (a.name) std::snprintf(name->text_address, LOGON_MAX_NAME + 1, "%s", a.name);
        if (s.focus != LOGON_ID_PASSWORD) plat::headless::key(plat::vk::Tab);
        plat::headless::text(a.password);
        plat::headless::key(a.key);
        answer_in_turn(answers, seen, i + 1);
      });
}

class LogonPrompt : public PanelTest {
 protected:
  AlertLog alerts;
  utest::FakeCheck check;
  utest::FakeGroups groups;
  utest::LogSink auth, events;
  std::vector<Seen> seen;
  // The failures are counted in the user's state folder: a test's own.
  TempDir state{"logon"};
  ScopedEnv state_home{"XDG_STATE_HOME", state.root()};

  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
    textfield_install_hooks();
    textfield_reset();
    app_set_commands(&alerts);
    logon_set_account_check(&check);
    logon_set_auth_log(&auth);
    eventlog_set_sink(&events);
    set_group_source(&groups);
    security_set_current_user({"lab1", "Lab One"});
    check.passwords = {{"lab1", "secret"}, {"tech1", "tech pass"}, {"guest1", "guest pass"}};
    groups.named = {{"tech1", {"LRS_TECH"}}, {"guest1", {"LRS_GUEST"}}, {"lab1", {"LRS_USER"}}};
    app_flags_set(APP_CFR_MODE);
  }
  void TearDown() override {
    app_flags_clear(APP_CFR_MODE);
    eventlog_set_sink(nullptr);
    logon_reset();
    identity_reset();
    security_current_user_reset();
    cfr_reset_rights_cache();
    app_set_commands(nullptr);
    panel_text_hooks() = PanelTextHooks{};
    textfield_reset();
    PanelTest::TearDown();
  }

  bool run(int mode, std::vector<Answer> answers, LoginRecord* record = nullptr) {
    answer_in_turn(std::move(answers), &seen);
    bool ok = cfr_logon_prompt(record, mode);
    plat::headless::runUntilIdle();  // the last key's release
    return ok;
  }
};

}  // namespace

TEST_F(LogonPrompt, TheStartUpLogonProvesTheAccountsPasswordAndReadsTheRightsAgain) {
  EXPECT_EQ(cfr_user_level(false), LRS_USER);
  const int questions = groups.member_questions;
  LoginRecord record;
  EXPECT_TRUE(run(LOGON_MODE_STARTUP, {{"secret"}}, &record));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Login user");
  EXPECT_EQ(seen[0].message, "Please Log In");
  EXPECT_EQ(seen[0].name, "lab1");
  EXPECT_FALSE(seen[0].name_enabled);
  EXPECT_EQ(seen[0].focus, LOGON_ID_PASSWORD);
  EXPECT_FALSE(seen[0].has_exit);
  EXPECT_EQ(check.typed, std::vector<std::string>{"secret"}) << "typed into the secret field";
  EXPECT_TRUE(record.verified);
  EXPECT_EQ(record.user_name, "lab1");
  EXPECT_EQ(security_current_user().account, "lab1");
  EXPECT_TRUE(alerts.alerts.empty());
  EXPECT_TRUE(auth.lines.empty());
  EXPECT_EQ(cfr_user_level(false), LRS_USER);
  EXPECT_EQ(groups.member_questions, questions + 1) << "the rights were read again after the logon";
}

TEST_F(LogonPrompt, ThePasswordCannotBeCopiedOrCutToTheClipboard) {
  plat::setClipboardText("before");
  check.passwords["lab1"] = std::string(30, 's');
  atest::once_running([] {
    plat::headless::text(std::string(30, 's'));
    // A double click selects the word under it: the whole password.
    plat::headless::doubleClick(atest::middle_of(LOGON_ID_PASSWORD));
    plat::headless::key('C', plat::mod::Control);
    plat::headless::key('X', plat::mod::Control);
    plat::headless::key(plat::vk::Return);
  });
  EXPECT_TRUE(cfr_logon_prompt(nullptr, LOGON_MODE_STARTUP));
  plat::headless::runUntilIdle();
  EXPECT_EQ(plat::clipboardText(), "before");
  EXPECT_EQ(check.typed, std::vector<std::string>{std::string(30, 's')}) << "a cut would have emptied it";
}

TEST_F(LogonPrompt, CancelEscapeAndTheCloseBoxGiveUpWithoutACheck) {
  EXPECT_FALSE(run(LOGON_MODE_STARTUP, {{"secret", plat::vk::Escape}}));
  // Cancel by its button, once the dialog is up.
  atest::click_then(LOGON_ID_CANCEL);
  EXPECT_FALSE(cfr_logon_prompt(nullptr, LOGON_MODE_TIMEOUT));
  atest::once_running([] { plat::headless::close(atest::top_panel()->window->win->handle); });
  EXPECT_FALSE(cfr_logon_prompt(nullptr, LOGON_MODE_SIGNATURE));
  plat::headless::runUntilIdle();
  EXPECT_TRUE(check.users.empty());
  EXPECT_TRUE(auth.lines.empty()) << "giving up is no failed logon";
}

TEST_F(LogonPrompt, ThreeWrongPasswordsFailThePromptEachOneRecorded) {
  EXPECT_FALSE(run(LOGON_MODE_STARTUP, {{"guess 1"}, {"guess 2"}, {"guess 3"}}));
  // A fourth dialog would find no answer and starve the run.
  EXPECT_EQ(check.typed, (std::vector<std::string>{"guess 1", "guess 2", "guess 3"}));
  EXPECT_EQ(alerts.alerts, std::vector<std::string>(3, LOGON_WRONG_PASSWORD));
  ASSERT_EQ(auth.lines.size(), 3u);
  for (const utest::LogLine& l : auth.lines) {
    EXPECT_EQ(l.priority, LOG_AUTHPRIV | LOG_NOTICE);
    EXPECT_EQ(l.message, "logon failure for user lab1: authentication: wrong password");
  }
  ASSERT_EQ(events.lines.size(), 3u);
  EXPECT_EQ(events.lines[0].message, "\nLogin failure on startup.\ndomain:  username: lab1\n");
}

// Failures go on counting across prompts (the time-out logon among them)
// and starts: from the fourth in a row each try waits, twice as long each
// time; a proved password clears the count.
TEST_F(LogonPrompt, FailuresCountAcrossPromptsAndStartsAndThenCostTime) {
  auto waited = [this](int mode, std::vector<Answer> answers) {
    const uint64_t start = plat::headless::now();
    run(mode, std::move(answers));
    return plat::headless::now() - start;
  };
  // The clock moves by the waits alone (the dialogs take no time of it).
  EXPECT_LT(waited(LOGON_MODE_STARTUP, {{"guess 1"}, {"guess 2"}, {"guess 3"}}), LOGON_FIRST_DELAY_MS);
  EXPECT_EQ(logon_failures("lab1"), 3);
  const uint64_t timeout = waited(LOGON_MODE_TIMEOUT, {{"guess 4"}, {"guess 5"}, {"", plat::vk::Escape}});
  EXPECT_GE(timeout, 3 * LOGON_FIRST_DELAY_MS);
  EXPECT_LT(timeout, 4 * LOGON_FIRST_DELAY_MS);
  EXPECT_EQ(read_file_text(logon_failures_path()), "5\tlab1\n");

  // A start of the program reads what an earlier one left.
  ASSERT_TRUE(write_file_text(logon_failures_path(), "6\tlab1\n2\ttech1\n"));
  const uint64_t restart = waited(LOGON_MODE_STARTUP, {{"secret"}});
  EXPECT_GE(restart, 8 * LOGON_FIRST_DELAY_MS);
  EXPECT_LT(restart, 9 * LOGON_FIRST_DELAY_MS);
  EXPECT_EQ(read_file_text(logon_failures_path()), "2\ttech1\n") << "the proved account starts afresh";
  EXPECT_EQ(check.typed.size(), 6u);

  struct Case {
    int failures;
    uint32_t wait;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{3, 1000}, Case{4, 2000}, Case{7, 16000}, Case{8, 32000},
                        Case{50, 32000}, Case{1000, 32000}})
    EXPECT_EQ(logon_delay_ms(c.failures), c.wait) << c.failures;
}

// A name the name service does not know may be anything, a password typed
// into the name field among them: it is never logged nor kept, and all
// such names share one count.
TEST_F(LogonPrompt, ANameThatIsNoAccountIsNeverRecorded) {
  EXPECT_FALSE(run(LOGON_MODE_SWITCH, {{"x", plat::vk::Return, "secret"}, {"y", plat::vk::Return, "Tr0ub4dor&3"},
                                       {"tech pass", plat::vk::Return, "tech2"}}));
  ASSERT_EQ(auth.lines.size(), 3u);
  for (const utest::LogLine& l : auth.lines)
    EXPECT_EQ(l.message, "logon failure for user (unknown account): authentication: wrong password");
  ASSERT_EQ(events.lines.size(), 3u);
  EXPECT_EQ(events.lines[0].message, "\nLogin failure while switching users.\ndomain:  username: (unknown account)\n");
  EXPECT_EQ(read_file_text(logon_failures_path()), "3\t\n");
  EXPECT_EQ(logon_failures(logon_failure_account("another typo")), 3);
  EXPECT_EQ(logon_failures("tech1"), 0);
}

TEST_F(LogonPrompt, ASwitchOfUsersMakesTheNewAccountTheCurrentUser) {
  EXPECT_EQ(cfr_user_level(false), LRS_USER);
  LoginRecord record;
  EXPECT_TRUE(run(LOGON_MODE_SWITCH, {{"tech pass", plat::vk::Return, "tech1"}}, &record));
  EXPECT_TRUE(seen[0].name_enabled);
  EXPECT_EQ(seen[0].title, "Switch Users");
  EXPECT_EQ(check.users, std::vector<std::string>{"tech1"});
  EXPECT_EQ(security_current_user().account, "tech1");
  EXPECT_EQ(cfr_user_level(false), LRS_TECH) << "the rights follow the new user";
}

TEST_F(LogonPrompt, ASignatureNeedsATechnicianAndLeavesTheCurrentUser) {
  LoginRecord record;
  // A guest cannot sign: refused like a wrong password, and asked again.
  EXPECT_TRUE(run(LOGON_MODE_SIGNATURE,
                  {{"guest pass", plat::vk::Return, "guest1"}, {"tech pass", plat::vk::Return, "tech1"}}, &record));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "") << "the signer types his name";
  EXPECT_EQ(seen[0].focus, LOGON_ID_NAME);
  EXPECT_EQ(seen[0].title, "Authenticate User");
  EXPECT_EQ(seen[1].name, "guest1") << "the name typed stays";
  EXPECT_EQ(alerts.alerts, std::vector<std::string>{LOGON_SIGNER_TOO_LOW});
  ASSERT_EQ(auth.lines.size(), 1u);
  EXPECT_EQ(auth.lines[0].message, "logon failure for user guest1: the account may not sign");
  EXPECT_EQ(record.user_name, "tech1");
  EXPECT_EQ(security_current_user().account, "lab1");
}

TEST_F(LogonPrompt, TheTimeOutPromptOffersExitAndTakesLongPasswords) {
  const std::string long_password(100, 'p');
  check.passwords["lab1"] = long_password + "!";
  EXPECT_TRUE(run(LOGON_MODE_TIMEOUT, {{long_password + "!"}}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Relogin");
  EXPECT_EQ(seen[0].message, "The application has timed out.");
  EXPECT_FALSE(seen[0].name_enabled);
  EXPECT_TRUE(seen[0].has_exit);
  EXPECT_EQ(seen[0].exit_text, "Exit Gelvara");
  EXPECT_EQ(check.typed, std::vector<std::string>{long_password + "!"}) << "not cut to 20 characters";
}

int g_exits = 0;
int count_exit(CommandRecord*) {
  ++g_exits;
  return 0;
}

TEST_F(LogonPrompt, ExitLeavesTheProgramFromTheTimeOutPrompt) {
  FunctionTableEntry table[] = {{CMD_EXIT, count_exit, 0, CFR_EVERYBODY, 0}};
  fun_table_register(table, 1);
  g_exits = 0;
  atest::click_then(LOGON_ID_EXIT);
  EXPECT_FALSE(cfr_logon_prompt(nullptr, LOGON_MODE_TIMEOUT));
  plat::headless::runUntilIdle();
  EXPECT_EQ(g_exits, 1);
  EXPECT_TRUE(check.users.empty());
  fun_commands_reset();
}

// Run by logon_pam_test.cpp in a child under pam_wrapper: the prompt with
// PAM itself behind it.
TEST_F(LogonPrompt, PamChildThreeWrongPasswordsThenTheRightOne) {
  if (!utest::in_pam_child()) GTEST_SKIP() << "runs in the child of LogonPam under pam_wrapper";
  logon_set_account_check(nullptr);
  security_set_current_user({"alice", ""});
  groups.named["alice"] = {};
  EXPECT_FALSE(run(LOGON_MODE_STARTUP, {{"guess 1"}, {"guess 2"}, {"Right Horse"}}));
  ASSERT_EQ(auth.lines.size(), 3u);
  for (const utest::LogLine& l : auth.lines)
    EXPECT_EQ(l.message, "logon failure for user alice: authentication: Authentication failure");
  EXPECT_EQ(alerts.alerts.size(), 3u);
  LoginRecord record;
  EXPECT_TRUE(run(LOGON_MODE_STARTUP, {{utest::kPamRightPassword}}, &record));
  EXPECT_TRUE(record.verified);
  EXPECT_EQ(security_current_user().account, "alice");
}
