// The Secure Mode switch of the Preferences dialog and its password: set
// twice when the mode is first switched on, asked for before any later
// change. One right entry serves the rest of the dialog's opening. Wrong
// entries are not limited in number, but each makes the next answer wait
// twice as long as the one before (from 1 s), so that guessing is slow.
#pragma once
#include <cstdint>
#include <string>

class CSecuritySettings;

constexpr const char* SECURE_SET_MESSAGE = "Enter Secure Mode Password";
constexpr const char* SECURE_SET_DETAIL = "This password will be required to change or disable Secure Mode.";
constexpr const char* SECURE_REQUIRED = "A password is required.";
constexpr const char* SECURE_CONFIRM_MESSAGE = "Confirm Secure Mode Password";
constexpr const char* SECURE_CONFIRM_DETAIL = "Enter password again.";
constexpr const char* SECURE_MISMATCH_MESSAGE = "Invalid Security Mode Mode Password";
constexpr const char* SECURE_MISMATCH_DETAIL = "The 2 passwords did not match.";
constexpr const char* SECURE_CHECK_MESSAGE = "Enter Security Mode Mode Password";
constexpr const char* SECURE_CHANGE_REASON = "This password is required to change secure mode.";
constexpr const char* SECURE_WRONG_MESSAGE = "Invalid Secure Mode Password";
constexpr const char* SECURE_WRONG_DETAIL = "Invalid password entered, You cannot change this setting.";
// The wait after the first wrong entry, and the longest.
constexpr uint32_t SECURE_FIRST_DELAY_MS = 1000;
constexpr uint32_t SECURE_LONGEST_DELAY_MS = 64000;

// The prompt of a password: a modal alert with the alert icon, one masked
// entry "Password", "OK" and "Cancel"; and the clock of the waits.
class SecureModePrompts {
 public:
  virtual ~SecureModePrompts() = default;
  // False when cancelled; otherwise the entry in *typed.
  virtual bool mAskPassword(const char* message, const char* detail, bool ok_icon, std::string* typed);
  virtual void mWait(uint32_t milliseconds);
};
// The registered prompts (the alerts when none is); null returns to them.
SecureModePrompts& secure_mode_prompts();
void secure_mode_set_prompts(SecureModePrompts* prompts);

// What one opening of the Preferences dialog knows: whether the password
// was proved during it.
struct SecureModeSession {
  bool verified = false;
};

// Asks for a new password twice; true with it in *password when both
// entries were the same.
bool secure_mode_set_password(SecureModeSession& session, std::string* password);
// Asks for the password of the live settings (unless proved already); true
// when the entry was the whole password.
bool secure_mode_check_password(SecureModeSession& session, const char* reason);
// The switch turned to `on` over the dialog's copy of the settings: a first
// password is set, or the password asked for; the copy's mode changes only
// when that succeeded. True when it did.
bool secure_mode_switch(SecureModeSession& session, CSecuritySettings& edited, bool on);
// The wait that the next wrong entry brings.
uint32_t secure_mode_next_delay();

// Back to the alerts and no wrong entries.
void secure_mode_reset();
