/*
 * Asks for the Secure Mode password, sets it the first time and changes the mode only after a
 * right entry. The switch works on the dialog's copy of the settings, while an entry is checked
 * against the live ones. A session remembers a proved password for one opening of the dialog; the
 * count of wrong entries is shared state that outlives it. Prompts and waits go through one
 * replaceable object.
 */
#include "security/secure_mode.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "panels/alert_panel.h"
#include "platform/message_queue.h"
#include "security/security_settings.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"

namespace {

constexpr int kPasswordEntry = 1;
constexpr int kSecretEntry = 1;
constexpr const char* kPasswordLabel = "Password";

struct SecureModeState {
  SecureModePrompts alerts;
  SecureModePrompts* prompts = nullptr;
  // Wrong entries since the last right one, across openings of the dialog.
  int wrong_entries = 0;
};
SecureModeState g_secure;

// Overwrites the characters before clearing, since clear alone leaves them in memory.
void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Wipes the typed text when it goes out of scope.
struct Typed {
  std::string text;
  ~Typed() { wipe(text); }
};

}  // namespace

bool SecureModePrompts::mAskPassword(const char* message, const char* detail, bool ok_icon, std::string* typed) {
  CAlertPanel alert(message, ALERT_ICON_ALERT, nullptr);
  alert.mSetDetail(detail);
  alert.mAddEntry(kPasswordEntry, kPasswordLabel, "", SECURE_PASSWORD_MAX, kSecretEntry);
  alert.mAddButton("OK", ok_icon ? ALERT_ICON_DONE : ALERT_ICON_NONE, 0, true);
  alert.mShowCancel(true);
  const bool done = alert.mRun() == 0;
  // The entry's buffer is the alert's; nothing typed outlives it.
  char* entry = const_cast<char*>(alert.mGetEntryText(kPasswordEntry));
  if (done && entry) typed->assign(entry);
  // Runs on cancel too, so an abandoned entry is wiped as well.
  if (entry) OPENSSL_cleanse(entry, std::char_traits<char>::length(entry));
  return done;
}

void SecureModePrompts::mWait(uint32_t milliseconds) { plat::sleepFor(milliseconds); }

SecureModePrompts& secure_mode_prompts() { return g_secure.prompts ? *g_secure.prompts : g_secure.alerts; }
// The pointer is only kept, not owned, so the object must live until another or null is set.
void secure_mode_set_prompts(SecureModePrompts* prompts) { g_secure.prompts = prompts; }

uint32_t secure_mode_next_delay() {
  // Six doublings reach the longest wait, 1000 << 6 = 64000; the bound also keeps the shift from
  // overflowing as the count grows.
  const int doublings = std::min(g_secure.wrong_entries, 6);
  return std::min(SECURE_FIRST_DELAY_MS << doublings, SECURE_LONGEST_DELAY_MS);
}

bool secure_mode_set_password(SecureModeSession& session, std::string* password) {
  SecureModePrompts& prompts = secure_mode_prompts();
  Typed first, second;
  for (;;) {
    if (!prompts.mAskPassword(SECURE_SET_MESSAGE, SECURE_SET_DETAIL, false, &first.text)) return false;
    if (!security_password_blank(first.text.c_str())) break;
    app_commands().mAlert(ALERT_ALERT, SECURE_REQUIRED, nullptr, nullptr);
  }
  if (!prompts.mAskPassword(SECURE_CONFIRM_MESSAGE, SECURE_CONFIRM_DETAIL, false, &second.text)) return false;
  if (first.text != second.text) {
    app_commands().mAlert(ALERT_ERROR, SECURE_MISMATCH_MESSAGE, SECURE_MISMATCH_DETAIL, nullptr);
    return false;
  }
  *password = first.text;
  // The live settings do not hold the new password yet, so a later switch in this opening relies
  // on this flag instead of a check.
  session.verified = true;
  return true;
}

bool secure_mode_check_password(SecureModeSession& session, const char* reason) {
  if (session.verified) return true;
  Typed typed;
  if (!secure_mode_prompts().mAskPassword(SECURE_CHECK_MESSAGE, reason, true, &typed.text)) return false;
  session.verified = security_settings().mMatches(typed.text.c_str());
  if (session.verified) {
    g_secure.wrong_entries = 0;
  } else {
    // Waits before counting: the first wrong entry costs 1000 ms, the second 2000.
    secure_mode_prompts().mWait(secure_mode_next_delay());
    ++g_secure.wrong_entries;
  }
  return session.verified;
}

bool secure_mode_switch(SecureModeSession& session, CSecuritySettings& edited, bool on) {
  if (!edited.mPasswordIsSet()) {
    Typed password;
    if (!secure_mode_set_password(session, &password.text)) return false;
    if (!edited.mSetPassword(password.text.c_str())) {
      // The password was not taken, so the proof that secure_mode_set_password noted is withdrawn.
      session.verified = false;
      return false;
    }
    edited.mSetMode(on);
    return true;
  }
  if (!secure_mode_check_password(session, SECURE_CHANGE_REASON)) {
    app_commands().mAlert(ALERT_ERROR, SECURE_WRONG_MESSAGE, SECURE_WRONG_DETAIL, nullptr);
    return false;
  }
  edited.mSetMode(on);
  return true;
}

void secure_mode_reset() { reset_module_state(g_secure); }
