/*
 * Answers rights questions by combining a command's flags or a wanted group with what the
 * registered security services report. Questions that need the administrator level have the rights
 * reread first.
 */
#include "window/services/security_services.h"
#include "window/services/service_slot.h"
#include "window/startup/module_state.h"

namespace {
// The security services registered.
struct SecurityServicesState {
  ServiceSlot<SecurityServices> security;
};
SecurityServicesState g_security_services;
}  // namespace

SecurityServices& app_security() { return g_security_services.security.get(); }
void app_set_security(SecurityServices* services) { g_security_services.security.set(services); }

bool cfr_allowed_for_level(uint32_t flags, int level) {
  if (flags & CFR_EVERYBODY) return true;
  // Must precede the comparisons below, since -1 would pass each <= test.
  if (level < 0) return false;
  // The first matching flag decides: with CFR_ADMIN_ONLY and CFR_GUEST_OK both set, only level 0
  // passes.
  if (flags & CFR_ADMIN_ONLY) return level == LRS_ADMINISTRATOR;
  if (flags & CFR_GUEST_OK) return level <= LRS_GUEST;
  if (flags & CFR_TECH_OK) return level <= LRS_TECH;
  return level <= LRS_USER;
}

bool cfr_command_allowed(uint32_t flags, bool use_local_groups) {
  if ((flags & CFR_ADMIN_ONLY) && !(flags & CFR_EVERYBODY)) app_security().mRereadRights();
  return cfr_allowed_for_level(flags, app_security().mUserLevel(use_local_groups));
}

bool cfr_user_has_level(int level, bool use_local_groups) {
  if (level == LRS_ADMINISTRATOR) app_security().mRereadRights();
  int own = app_security().mUserLevel(use_local_groups);
  // Lower numbers carry more rights: a user of level 1 satisfies a request for 2, but not for 0.
  return own >= 0 && own <= level;
}

bool cfr_user_in_group(int group, bool use_local_groups) {
  if (group == LRS_ADMINISTRATOR) app_security().mRereadRights();
  return app_security().mUserInGroup(group, use_local_groups);
}

bool cfr_switch_users(void* session, int mode) { return app_security().mSwitchUsers(session, mode); }

void security_services_reset() { reset_module_state(g_security_services); }
