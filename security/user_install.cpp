/*
 * Answers the window layer's questions about rights, logon and time-out by passing each to the
 * rights, logon or preference code. Nothing is stored here, so a changed preference counts from
 * the next call.
 */
#include "security/user_install.h"

#include <algorithm>


#include "security/logon_prompt.h"
#include "security/logon_timeout.h"
#include "security/rights.h"
#include "security/user_services.h"
#include "shell/preferences.h"
#include "window/services/app_services.h"
#include "window/windows/program_window.h"

int UserSecurityServices::mUserLevel(bool use_local_groups) { return cfr_user_level(use_local_groups); }

bool UserSecurityServices::mUserInGroup(int group, bool use_local_groups) {
  return cfr_current_user_in_group(group, use_local_groups);
}

void UserSecurityServices::mRereadRights() { cfr_reset_rights_cache(); }

bool UserSecurityServices::mSwitchUsers(void* session, int mode) {
  return cfr_logon_prompt(static_cast<LoginRecord*>(session), mode);
}

bool UserSecurityServices::mTimeoutEnabled() { return user_preferences().cfr.timeout_required != 0; }

// A time-out of no minutes would ask again at once after every logon.
int UserSecurityServices::mTimeoutMinutes() { return std::max(1, int(user_preferences().cfr.timeout_value)); }

void UserSecurityServices::mWatchInactivity(bool on) { logon_timeout_watch(on ? skel_program_window() : nullptr); }

void users_install_services() {
  // Static, because its address is handed to the window layer and must outlive this call.
  static UserSecurityServices services;
  app_set_security(&services);
  // Marked as open to guests, so that a user with the lowest rights can still see their own
  // account and groups.
  skel_add_command_handler({CMD_SHOW_USER_INFORMATION, &cfr_show_user_information, CFR_GUEST_OK});
}
