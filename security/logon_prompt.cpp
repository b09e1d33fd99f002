#include "security/logon_prompt.h"

#include <cstdint>
#include <string>

#include "foundation/debug_log.h"
#include "platform/message_queue.h"
#include "security/current_user.h"
#include "security/identity.h"
#include "security/logon_dialog.h"
#include "security/logon_failures.h"
#include "security/rights.h"
#include "shell/preferences.h"
#include "window/graphics/cursors.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/services/startup_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/program_window.h"

namespace {

struct PromptMode {
  const char* message;
  const char* title;
  const char* failure;
  bool name_editable;
  bool exit_button;
};

// By mode: 0 switch, 1 time-out, 2 signature, 3 start-up.
constexpr PromptMode kModes[] = {
    {"Please enter the information for the new user", "Switch Users", "Login failure while switching users.", true,
     false},
    {"The application has timed out.\nPlease enter your password.", "Relogin", "Login failure during timeout.",
     false, true},
    {"Enter password for electronic signature.", "Authenticate User", "Login failure during signature.", true,
     false},
    {"Please Log In", "Login user", "Login failure on startup.", false, false},
};
constexpr int kModeCount = int(sizeof kModes / sizeof kModes[0]);

bool local_groups() { return user_preferences().cfr.use_local_groups != 0; }

// The busy cursor while PAM works, which may take seconds on a wrong
// password.
struct BusyCursor {
  BusyCursor() { vgi_busy_cursor(); }
  ~BusyCursor() { gfx_pop_cursor(); }
};

void show_new_user() {
  app_startup().mUpdateTitle();
  if (Gvrwin* main = skel_program_window()) skel_redraw_all(main);
}

// One prompt; false when the user gave up or the tries ran out.
bool prompt(LoginRecord& record, int mode) {
  const PromptMode& m = kModes[mode];
  LogonDialogSetup setup;
  setup.user_name = mode == LOGON_MODE_SIGNATURE ? std::string() : security_current_user().account;
  setup.title = m.title;
  setup.message = m.message;
  setup.name_editable = m.name_editable;
  setup.show_exit = m.exit_button;
  for (int tries = 0; tries < LOGON_MAX_TRIES; ++tries) {
    CNewUserDialog dialog(setup);
    dialog.mRunModal(0);
    if (dialog.mResult() != LOGON_DIALOG_DONE) return false;
    const std::string user = dialog.mUserName(), domain = dialog.mDomain();
    // A name typed wrongly stays for the next try.
    setup.user_name = user;
    // Counted and logged under a name the name service knows, never under
    // whatever was typed.
    const std::string account = logon_failure_account(user);
    int result;
    {
      BusyCursor busy;
      // A run of failures goes on costing time however many prompts, time-
      // outs and starts it spans.
      if (const uint32_t wait = logon_delay_ms(logon_failures(account))) plat::sleepFor(wait);
      result = record.mLogon(domain, user, dialog.mPassword(), mode == LOGON_MODE_SWITCH);
      dialog.mWipePassword();
    }
    if (result == LOGON_PASSED) logon_note_success(account);
    if (result == LOGON_PASSED && mode == LOGON_MODE_SIGNATURE) {
      int level = cfr_account_level(record.user_name, local_groups());
      if (level < 0 || level > LRS_TECH) {
        record.verified = false;
        record.failure = "the account may not sign";
        app_commands().mAlert(ALERT_ERROR, LOGON_SIGNER_TOO_LOW, nullptr, nullptr);
        logon_report_failure(m.failure, domain, account, record.failure);
        continue;
      }
    }
    if (result == LOGON_PASSED) return true;
    if (result == LOGON_UNREACHABLE) {
      logon_report_failure(m.failure, domain, account, record.failure);
      return false;
    }
    logon_note_failure(account);
    app_commands().mAlert(ALERT_ERROR, LOGON_WRONG_PASSWORD, nullptr, nullptr);
    logon_report_failure(m.failure, domain, account, record.failure);
  }
  return false;
}

}  // namespace

bool cfr_logon_prompt(LoginRecord* out, int mode) {
  if (mode < 0 || mode >= kModeCount) return false;
  LoginRecord record;
  bool ok = false;
  try {
    ok = prompt(record, mode);
  } catch (...) {
    // A prompt that cannot go on fails; the caller refuses what it guarded.
    dbg_printf_logging("logon: the prompt ended by an error\n");
    ok = false;
  }
  if (!ok) return false;
  if (mode != LOGON_MODE_SIGNATURE) {
    const bool named = record.full_name != record.user_name;
    security_set_current_user({record.user_name, named ? record.full_name : std::string()});
    show_new_user();
  }
  // Whoever proved his password now, his groups count from now.
  cfr_reset_rights_cache();
  if (out) *out = record;
  return true;
}
