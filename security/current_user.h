// The user the program works for: the account that started it or, in the
// regulated mode, the one that logged on last. Audit entries carry his name
// and the rights follow his groups.
#pragma once
#include <string>

struct CurrentUser {
  std::string account;    // the login name
  std::string full_name;  // from the account's GECOS field; may be empty
};

// Read on first use from the account the process runs as.
const CurrentUser& security_current_user();
void security_set_current_user(const CurrentUser& user);
// Forgets a user that was set: the next question reads the process's account.
void security_current_user_reset();
// "Full Name (account)", or the account alone when it has no full name:
// full names need not be unique, accounts are.
std::string security_user_label(const CurrentUser& user);
