// The logon prompts of the regulated mode: asked at start-up, after the
// inactivity time-out, before an electronic signature and for a switch of
// users, until a password is proved, the user gives up, or the tries run
// out.
#pragma once
#include <string>

#include "security/logon.h"

// Who asks (the prompt's mode).
enum : int {
  LOGON_MODE_SWITCH = 0,     // a switch of users
  LOGON_MODE_TIMEOUT = 1,    // the inactivity time-out
  LOGON_MODE_SIGNATURE = 2,  // an electronic signature
  LOGON_MODE_STARTUP = 3,    // start-up with "CFR login required"
};
// Wrong passwords one prompt takes before it fails; locking the account
// after repeated failures is PAM's.
constexpr int LOGON_MAX_TRIES = 3;

constexpr const char* LOGON_WRONG_PASSWORD = "Login Error: Incorrect username or password.";
constexpr const char* LOGON_SIGNER_TOO_LOW =
    "Login Error: Only an account with the rights of a technician or more may sign.";

// Shows the mode's prompt; true once an account was proved, with the record
// (when given) filled. Every success but a signature's makes the proved
// account the current user; every success reads the rights again. A
// signature needs an account with the rights of a technician or more.
bool cfr_logon_prompt(LoginRecord* record, int mode);

