/*
 * Holds one current user for the program in an optional: when it is empty, the next read fills it
 * from the process's account; a user that was set is returned unchanged.
 */
#include "security/current_user.h"

#include <optional>

#include "security/identity.h"

namespace {

struct CurrentUserState {
  std::optional<CurrentUser> user;
};
CurrentUserState g_current_user;

CurrentUser process_user() { return {user_account_name(), user_full_name()}; }

}  // namespace

// The reference points into the shared state, so a reset ends its validity.
const CurrentUser& security_current_user() {
  CurrentUserState& s = g_current_user;
  if (!s.user) s.user = process_user();
  return *s.user;
}

void security_set_current_user(const CurrentUser& user) { g_current_user.user = user; }

void security_current_user_reset() { g_current_user = CurrentUserState{}; }

std::string security_user_label(const CurrentUser& user) {
  if (user.full_name.empty() || user.full_name == user.account) return user.account;
  return user.full_name + " (" + user.account + ")";
}
